#pragma once

// tarvik-server publish (its options in commands.cpp): changes what a server publishes (the news text, the three banners, the opening
// adverts) by writing its database file, all of it in one transaction or nothing. Safe while the server
// runs: the file is in WAL mode, so the server's readers never wait and see the change on their next call
// (the publishing methods read the tables on every call and keep nothing); the write queues behind a
// write of the server through SQLite's busy timeout. Clients see it after their next refresh, which
// `tarvik-server notify` asks for.
//
// It works on the file, not over the server's port: whoever may change what every client shows must be
// able to write the server's database, not merely reach its port. On PostgreSQL it writes the database
// the servers share (which must hold their schema already), in one transaction as well.

#include "store/database.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tarvik::server {

// The largest picture taken from a file.
inline constexpr qint64 kMaxPublishedPicture = 8 * 1024 * 1024;

// Input that cannot be published: a file missing, unreadable, empty or too large, a database that is not
// this server's, adverts too large together. Nothing has been changed when it is raised.
class PublishInputError : public std::runtime_error
{
public:
    explicit PublishInputError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

struct PublishedPicture
{
    QString file;
    QByteArray bytes; // filled by readPublishedPictures
};

struct PublishRequest
{
    QString database;
    std::optional<QString> news;                  // an empty text withdraws the news
    // The three banners (banner1, banner2, banner3): not given, withdrawn ("none"), or a picture.
    struct Banner
    {
        bool withdraw = false;
        PublishedPicture picture;
    };
    std::optional<Banner> banners[3];
    bool clearAdverts = false;                    // every screen goes: adverts and announcements alike
    struct Advert
    {
        QString title, action;
        PublishedPicture picture;
    };
    std::vector<Advert> adverts;                  // appended after the screens that stay, in this order
};

// Reads every picture file of the request. PublishInputError for a file that is missing, not a regular
// file, unreadable, empty or larger than kMaxPublishedPicture.
void readPublishedPictures(PublishRequest &request);

// Opens the database of the request: a file, which must exist and be this server's, or a PostgreSQL
// database that holds this server's schema (PublishInputError otherwise; DatabaseError when the database
// fails). A file that is some other SQLite database, or another program's PostgreSQL database, is left
// untouched. The maintenance commands that change the database (publish, apply-password) open it so.
std::unique_ptr<Database> openPublishedDatabase(const QString &path);

// Writes the request in one transaction and returns a one-line account of what changed. PublishInputError
// (nothing written) when the screens would no longer fit the one answer that carries all of them.
QString applyPublish(Database &db, const PublishRequest &request);

} // namespace tarvik::server
