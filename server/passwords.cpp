#include "passwords.h"

#include <sodium.h>

#include <stdexcept>

namespace tarvik::server {

namespace {

void initialise()
{
    // Thread-safe and idempotent: 0 the first time, 1 afterwards, -1 when the library cannot work.
    static const int ready = sodium_init();
    if (ready < 0)
        throw std::runtime_error("libsodium could not be initialised");
}

} // namespace

QString hashPassword(const QString &plain)
{
    initialise();
    const QByteArray utf8 = plain.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()),
                              crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                              crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw std::runtime_error("not enough memory to hash a password");
    return QString::fromLatin1(out);
}

bool verifyPassword(const QString &stored, const QString &plain)
{
    if (!isPasswordHash(stored))
        return false;
    initialise();
    const QByteArray hash = stored.toLatin1();
    const QByteArray utf8 = plain.toUtf8();
    if (hash.size() >= crypto_pwhash_STRBYTES)
        return false;
    return crypto_pwhash_str_verify(hash.constData(), utf8.constData(), static_cast<unsigned long long>(utf8.size())) == 0;
}

bool isPasswordHash(const QString &stored)
{
    return stored.startsWith(QLatin1String(crypto_pwhash_argon2id_STRPREFIX));
}

} // namespace tarvik::server
