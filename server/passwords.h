#pragma once

// Users' passwords as the server keeps them: Argon2id hashes in libsodium's self-describing text form
// ("$argon2id$v=19$m=…,t=…,p=…$salt$hash"), with a random salt per hash. The plain password never lands
// in the database.

#include <QString>

namespace tarvik::server {

// The cost of a new hash: libsodium's interactive level (2 passes over 64 MiB), a verification of a few
// tens of milliseconds, paid once per connection at the handshake.
QString hashPassword(const QString &plain);

// True when `plain` is the password `stored` was made from. False for anything that is not such a hash.
bool verifyPassword(const QString &stored, const QString &plain);

// True when `stored` is a hash this server made (and not, say, a plain password of an old database).
bool isPasswordHash(const QString &stored);

} // namespace tarvik::server
