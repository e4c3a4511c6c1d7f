#pragma once

// The server's administration: the admin secret that lets `tarvik-server notify` broadcast, and applying a
// user's password change request from the outbox.
//
// The secret lives beside the database in "<database>.admin-key": 32 random bytes as 64 lowercase hex
// digits and a line end, readable and writable by the server's user only (mode 0600). The server makes it
// at its start when it is missing; a hello that presents it ("admin") makes an administrative connection.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace tarvik::server {

class Database;

class AdminError : public std::runtime_error
{
public:
    explicit AdminError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

QString adminSecretFile(const QString &databaseFile);

// The secret in `file`, made first when the file is missing. AdminError when it cannot be made or read,
// when the file holds no such secret, or when others than its owner may read it.
QByteArray ensureAdminSecret(const QString &file);
// The secret in `file`; AdminError as above, and when the file is missing.
QByteArray readAdminSecret(const QString &file);

// Whether `presented` is `secret`, compared in constant time. Never true for an empty secret.
bool adminSecretMatches(const QByteArray &secret, std::string_view presented);

// Applies the password change request `requestNo` of the outbox: the user registered on the request's
// machine, under the user name the request names, gets the requested password (its hash); the request is
// marked applied ("uygulandi", the time). One transaction. AdminError for a missing request, one that is
// not a password change request, one already applied, and a machine or user that does not match.
// Returns what was done, for the operator.
QString applyPasswordRequest(Database &db, std::int64_t requestNo);

} // namespace tarvik::server
