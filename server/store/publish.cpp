/*
 * Publishes news text, up to three banners and screen adverts into a server database, then returns
 * a one-line summary of what changed. readPublishedPictures must run first: it loads each picture
 * file into its bytes, which applyPublish writes as they are. openPublishedDatabase probes the
 * location (a SQLite file or a PostgreSQL address) on a separate, uniquely named connection. It
 * opens the Database only if the schema is already this server's. applyPublish does every write in
 * one transaction, so a failed size check leaves nothing changed.
 */
#include "store/publish.h"

#include "frame.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QUuid>

namespace tarvik::server {

namespace {

// Index i here names request.banners[i]; the names are the anahtar keys of the banner rows in
// yayin.
const char *const kBannerKeys[3] = {"banner1", "banner2", "banner3"};

// The announcements tab gets every screen in one answer, its picture as hexadecimal text (two characters a
// byte); the screens together must stay within one frame. Titles and actions are counted as if every
// character were escaped, with room for each screen's marshal form.
constexpr qint64 kScreenOverhead = 512;
// 64 KiB of the frame is held back for everything in the answer other than the screens.
constexpr qint64 kScreensBudget = kMaxFramePayload - 64 * 1024;

QString sizeText(qint64 bytes)
{
    return QStringLiteral("%1 bytes").arg(bytes);
}

// The size is checked twice, from the file's metadata and from the bytes actually read. An empty
// file is refused because withdrawal is requested by "none", not by an empty picture.
void readPicture(PublishedPicture &p)
{
    const QFileInfo info(p.file);
    if (!info.exists())
        throw PublishInputError(QStringLiteral("%1: no such file").arg(p.file));
    if (!info.isFile())
        throw PublishInputError(QStringLiteral("%1: not a regular file").arg(p.file));
    if (info.size() > kMaxPublishedPicture)
        throw PublishInputError(QStringLiteral("%1: %2, more than the %3 a picture may have")
                                    .arg(p.file, sizeText(info.size()), sizeText(kMaxPublishedPicture)));
    QFile f(p.file);
    if (!f.open(QIODevice::ReadOnly))
        throw PublishInputError(QStringLiteral("%1: cannot read: %2").arg(p.file, f.errorString()));
    // One byte more than allowed tells a file that grew since it was looked at.
    p.bytes = f.read(kMaxPublishedPicture + 1);
    if (f.error() != QFileDevice::NoError)
        throw PublishInputError(QStringLiteral("%1: cannot read: %2").arg(p.file, f.errorString()));
    if (p.bytes.size() > kMaxPublishedPicture)
        throw PublishInputError(QStringLiteral("%1: more than the %2 a picture may have").arg(p.file, sizeText(kMaxPublishedPicture)));
    if (p.bytes.isEmpty())
        throw PublishInputError(QStringLiteral("%1: the file is empty (\"none\" withdraws a banner)").arg(p.file));
}

// Gives 0 when the query returns no row; the count and coalesce queries used here always return
// one.
qint64 scalar(Database &db, const QString &sql)
{
    QSqlQuery q = db.exec(sql);
    return q.next() ? q.value(0).toLongLong() : 0;
}

} // namespace

// Banners left unset or marked for withdrawal are skipped; every advert needs a picture.
void readPublishedPictures(PublishRequest &request)
{
    for (auto &b : request.banners)
        if (b && !b->withdraw)
            readPicture(b->picture);
    for (auto &a : request.adverts)
        readPicture(a.picture);
}

namespace {

// A PostgreSQL database is brought to this server's schema by the server only: the maintenance commands
// take one that has it already, so that a wrong address never fills another program's database.
void requireServerSchemaOnPostgres(const QString &location)
{
    // A fresh UUID in the name keeps the probe apart from any other connection Qt has registered
    // under a name. openPostgresConnection removes it again itself if connecting fails.
    const QString probeName = QStringLiteral("publish-probe-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString problem;
    {
        QSqlDatabase probe = openPostgresConnection(location, probeName); // removed again when it cannot connect
        QSqlQuery q(probe);
        // The table must exist and hold a version of at least 1. An empty table gives a NULL max,
        // which toInt reads as 0 and so is refused.
        if (!q.exec(QStringLiteral("SELECT to_regclass('tarvik_schema') IS NOT NULL")) || !q.next())
            problem = QStringLiteral("%1: cannot read: %2").arg(printableLocation(location), q.lastError().text());
        else if (!q.value(0).toBool())
            problem = QStringLiteral("%1: not a tarvik-server database").arg(printableLocation(location));
        else if (!q.exec(QStringLiteral("SELECT max(version) FROM tarvik_schema")) || !q.next()
                 || q.value(0).toInt() < 1)
            problem = QStringLiteral("%1: not a tarvik-server database").arg(printableLocation(location));
        // The query and the connection handle are released before removeDatabase, which Qt warns
        // about while a connection is still in use.
        q = QSqlQuery();
        probe.close();
    }
    QSqlDatabase::removeDatabase(probeName);
    if (!problem.isEmpty())
        throw PublishInputError(problem);
}

} // namespace

std::unique_ptr<Database> openPublishedDatabase(const QString &path)
{
    // Only the schema table is checked here, before the Database is built.
    if (isPostgresLocation(path)) {
        requireServerSchemaOnPostgres(path);
        return std::make_unique<Database>(path);
    }
    const QFileInfo info(path);
    if (!info.exists())
        throw PublishInputError(QStringLiteral("%1: no such database").arg(path));
    if (!info.isFile())
        throw PublishInputError(QStringLiteral("%1: not a regular file").arg(path));
    // Look before opening for writing: opening brings the schema up to date, which must not happen to a
    // file that is not this server's. The server's schema has a version above 0.
    const QString probeName = QStringLiteral("publish-probe-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString problem;
    {
        QSqlDatabase probe = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), probeName);
        probe.setDatabaseName(path);
        // Read-only, so the probe can neither create nor change the file; it waits up to 10000 ms
        // while another process holds a lock.
        probe.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=10000"));
        if (!probe.open()) {
            problem = QStringLiteral("%1: cannot open: %2").arg(path, probe.lastError().text());
        } else {
            QSqlQuery q(probe);
            // A SQLite file nobody has versioned reads 0 here and is refused, as is a file that is
            // not a database at all.
            if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
                problem = QStringLiteral("%1: not a database: %2").arg(path, q.lastError().text());
            else if (q.value(0).toInt() < 1)
                problem = QStringLiteral("%1: not a tarvik-server database").arg(path);
        }
        probe.close();
    }
    QSqlDatabase::removeDatabase(probeName);
    if (!problem.isEmpty())
        throw PublishInputError(problem);
    return std::make_unique<Database>(path);
}

QString applyPublish(Database &db, const PublishRequest &request)
{
    QStringList changes;
    // A throw from any step, such as the size check below, rolls back the news and banner writes
    // made before it.
    db.transaction([&](QSqlDatabase &) {
        if (request.news) {
            db.exec(QStringLiteral("INSERT INTO yayin (anahtar, metin) VALUES ('kayan_yazi', ?)"
                                   " ON CONFLICT(anahtar) DO UPDATE SET metin = excluded.metin"),
                    {*request.news});
            // Whitespace-only text is stored as given, but the summary reports it as withdrawn.
            changes << (request.news->trimmed().isEmpty() ? QStringLiteral("news withdrawn")
                                                           : QStringLiteral("news text of %1 characters").arg(request.news->size()));
        }
        for (int i = 0; i < 3; ++i) {
            const auto &b = request.banners[i];
            if (!b)
                continue;
            const QString key = QString::fromLatin1(kBannerKeys[i]);
            if (b->withdraw) {
                db.exec(QStringLiteral("DELETE FROM yayin WHERE anahtar = ?"), {key});
                changes << QStringLiteral("%1 withdrawn").arg(key);
            } else {
                db.exec(QStringLiteral("INSERT INTO yayin (anahtar, resim) VALUES (?, ?)"
                                       " ON CONFLICT(anahtar) DO UPDATE SET resim = excluded.resim"),
                        {key, b->picture.bytes});
                changes << QStringLiteral("%1 %2").arg(key, sizeText(b->picture.bytes.size()));
            }
        }
        // When clearing, the rows are counted before the delete so the summary can report how many
        // were removed.
        if (request.clearAdverts || !request.adverts.empty()) {
            qint64 removed = 0;
            if (request.clearAdverts) {
                removed = scalar(db, QStringLiteral("SELECT count(*) FROM ekran"));
                db.exec(QStringLiteral("DELETE FROM ekran"));
            }
            // Numbering continues after the highest sira. With an existing maximum of 4, two new
            // adverts get 5 and 6; after clearing, they start at 1.
            qint64 sira = scalar(db, QStringLiteral("SELECT coalesce(max(sira), 0) FROM ekran"));
            for (const auto &a : request.adverts) {
                // An advert without an action is an announcement: it only informs.
                const bool leads = !a.action.trimmed().isEmpty();
                db.exec(QStringLiteral("INSERT INTO ekran (sira, tur, baslik, arama, resim) VALUES (?, ?, ?, ?, ?)"),
                        {++sira, leads ? QStringLiteral("reklam") : QStringLiteral("duyuru"), a.title, a.action, a.picture.bytes});
            }
            // Text lengths in bytes of UTF-8: SQLite counts a text's bytes as a blob's, PostgreSQL has octet_length.
            const QString bytes = db.backend() == Backend::Postgres ? QStringLiteral("octet_length(%1)")
                                                                    : QStringLiteral("length(CAST(%1 AS BLOB))");
            // Estimates the whole answer over every row of ekran, including rows that were already
            // there. Each picture byte costs 2 characters of hex and each text byte 6, plus
            // kScreenOverhead per screen. One screen with a 1000-byte picture, a 10-byte title and
            // no action: 2000 + 60 + 512 = 2572.
            const qint64 answer = scalar(
                db,
                QStringLiteral("SELECT coalesce(sum(2 * length(resim) + 6 * (%1 + %2)), 0) + %3 * count(*) FROM ekran")
                    .arg(bytes.arg(QStringLiteral("baslik")), bytes.arg(QStringLiteral("arama")))
                    .arg(kScreenOverhead));
            if (answer > kScreensBudget)
                throw PublishInputError(QStringLiteral("the adverts together would need an answer of about %1; one answer carries "
                                                       "at most %2 (pictures travel as text of twice their size): use smaller pictures")
                                            .arg(sizeText(answer), sizeText(kScreensBudget)));
            // Counted after the inserts, so the total includes both kept and new screens.
            const qint64 total = scalar(db, QStringLiteral("SELECT count(*) FROM ekran"));
            changes << QStringLiteral("adverts: %1 removed, %2 added, %3 in all").arg(removed).arg(request.adverts.size()).arg(total);
        }
    });
    // printableLocation hides any password in a PostgreSQL address before it goes into the
    // summary.
    return QStringLiteral("published in %1: %2").arg(printableLocation(db.path()), changes.join(QStringLiteral("; ")));
}

} // namespace tarvik::server
