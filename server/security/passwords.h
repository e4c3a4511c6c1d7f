#pragma once

// Users' passwords as the server keeps them: Argon2id hashes in libsodium's self-describing text form
// ("$argon2id$v=19$m=…,t=…,p=…$salt$hash"), with a random salt per hash. The plain password never lands
// in the database.

#include <QString>

#include <cstdint>

namespace tarvik::server {

// The cost of a new hash: libsodium's interactive level (2 passes over 64 MiB), a verification of a few
// tens of milliseconds, paid at a connection's handshake unless verifyLogin remembers the login.
QString hashPassword(const QString &plain);

// True when `plain` is the password `stored` was made from. False for anything that is not such a hash.
// At most kConcurrentVerifications run at once (each takes 64 MiB); further callers wait their turn.
bool verifyPassword(const QString &stored, const QString &plain);
inline constexpr int kConcurrentVerifications = 3;

// verifyPassword for a login of `user` on `machine`, remembering a success for kLoginCacheSeconds: the
// client opens a connection per call, and each would otherwise pay a whole verification. An entry is
// keyed by the machine, the user, the stored hash (a changed password matches no entry) and a keyed
// hash of the presented password (a key drawn at random per process; the password itself is not kept).
// Failures are never remembered. At most kLoginCacheEntries are kept; the one closest to expiry goes.
bool verifyLogin(const QString &machine, const QString &user, const QString &stored, const QString &plain);
inline constexpr int kLoginCacheSeconds = 600;
inline constexpr int kLoginCacheEntries = 1024;

// How many Argon2id verifications this process has run (tests read it).
std::uint64_t passwordVerifications();

// True when `stored` is a hash this server made (and not, say, a plain password of an old database).
bool isPasswordHash(const QString &stored);

} // namespace tarvik::server
