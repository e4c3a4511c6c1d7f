/*
 * Keeps the administration secret in a file beside the database and applies password change
 * requests stored in the giden table. ensureAdminSecret creates the file atomically with mode 0600
 * and fresh random hex, or falls back to readAdminSecret when the file already exists.
 * readAdminSecret refuses a file whose group or other permission bits are set before it reads the
 * content, and parseSecret checks that content. adminSecretMatches is the constant-time comparison
 * that Dispatcher::isAdminSecret uses against its stored secret. applyPasswordRequest does all its
 * checks and both updates in one Database transaction.
 */
#include "security/admin.h"

#include "store/database.h"
#include "security/passwords.h"
#include "net/rpc_server.h"

#include <sodium.h>

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvik::server {

namespace {

// Raw secret length in bytes; the file holds twice as many hex digits, so 32 bytes become 64
// characters plus a line end.
constexpr int kSecretBytes = 32;

QByteArray parseSecret(const QString &file, const QByteArray &content)
{
    // Trimming drops the line end that ensureAdminSecret writes. `hex` starts false for any other
    // length, so the loop below can never turn it true, and uppercase digits are rejected.
    const QByteArray secret = content.trimmed();
    bool hex = secret.size() == 2 * kSecretBytes;
    for (char c : secret)
        hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    if (!hex)
        throw AdminError(QStringLiteral("%1: not an admin secret (64 lowercase hex digits)").arg(file));
    return secret;
}

} // namespace

QString adminSecretFile(const QString &databaseFile)
{
    return databaseFile + QStringLiteral(".admin-key");
}

QByteArray readAdminSecret(const QString &file)
{
    // The permissions are checked with stat before the file is opened, so content is never read
    // from a file that others may read or change. Any group or other bit fails the check,
    // including an execute bit.
    const QByteArray path = QFile::encodeName(file);
    struct stat st = {};
    if (::stat(path.constData(), &st) != 0)
        throw AdminError(QStringLiteral("%1: %2").arg(file, QString::fromLocal8Bit(std::strerror(errno))));
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        throw AdminError(QStringLiteral("%1: others than its owner may read or change it; make it chmod 600").arg(file));
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw AdminError(QStringLiteral("%1: %2").arg(file, f.errorString()));
    // Reads at most 128 bytes, which is twice the digit count, and leaves the format check to
    // parseSecret.
    return parseSecret(file, f.read(4 * kSecretBytes));
}

QByteArray ensureAdminSecret(const QString &file)
{
    // sodium_init must succeed before randombytes_buf and sodium_memzero are used below.
    if (sodium_init() < 0)
        throw AdminError(QStringLiteral("libsodium could not be initialised"));
    const QByteArray path = QFile::encodeName(file);
    // O_EXCL makes creation atomic: when two processes start together, only one creates the file,
    // and the other gets EEXIST and reads the file instead.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return readAdminSecret(file);
        throw AdminError(QStringLiteral("%1: cannot make the admin secret: %2").arg(file, QString::fromLocal8Bit(std::strerror(errno))));
    }
    unsigned char raw[kSecretBytes];
    randombytes_buf(raw, sizeof raw);
    // sodium_bin2hex also writes a terminating NUL, so the buffer needs 65 bytes, and the raw
    // bytes are wiped as soon as they are encoded.
    char hex[2 * kSecretBytes + 1];
    sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
    sodium_memzero(raw, sizeof raw);
    QByteArray content(hex, 2 * kSecretBytes);
    content += '\n';
    // A short write counts as a failure, as does a failed close, because close can be where a
    // write error first shows up.
    const bool written = ::write(fd, content.constData(), static_cast<size_t>(content.size())) == content.size();
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(path.constData());
        throw AdminError(QStringLiteral("%1: cannot write the admin secret").arg(file));
    }
    // Returns the 64 digits without the line end, the same value readAdminSecret would give.
    return content.trimmed();
}

bool adminSecretMatches(const QByteArray &secret, std::string_view presented)
{
    // The length check comes first so that sodium_memcmp only ever compares equal lengths; only
    // the contents are compared in constant time, not the length.
    if (secret.isEmpty() || presented.size() != static_cast<std::size_t>(secret.size()))
        return false;
    return sodium_memcmp(secret.constData(), presented.data(), presented.size()) == 0;
}

bool Dispatcher::isAdminSecret(std::string_view presented) const
{
    return adminSecretMatches(adminSecret_, presented);
}

QString applyPasswordRequest(Database &db, std::int64_t requestNo)
{
    QString done;
    db.transaction([&](QSqlDatabase &) {
        // Each check below throws before the first UPDATE, so a refused request changes nothing.
        QSqlQuery q = db.exec(QStringLiteral("SELECT tur, kimlik, icerik FROM giden WHERE no = ?"), {static_cast<qint64>(requestNo)});
        if (!q.next())
            throw AdminError(QStringLiteral("no request %1 in the outbox").arg(requestNo));
        const QString kind = q.value(0).toString(), machine = q.value(1).toString();
        QJsonObject content = QJsonDocument::fromJson(q.value(2).toString().toUtf8()).object();
        // Releases the result set before further statements run on the same connection.
        q.finish();
        if (kind != QStringLiteral("şifre değiştirme"))
            throw AdminError(QStringLiteral("request %1 is a \"%2\", not a password change request").arg(requestNo).arg(kind));
        // An uygulandi key in the content marks the request as already applied, and its value is
        // the time it was applied; this prevents a second application.
        if (content.contains(QStringLiteral("uygulandi")))
            throw AdminError(QStringLiteral("request %1 was applied at %2").arg(requestNo).arg(content.value(QStringLiteral("uygulandi")).toString()));
        const QString hash = content.value(QStringLiteral("sifreOzeti")).toString();
        if (!isPasswordHash(hash))
            throw AdminError(QStringLiteral("request %1 carries no password hash").arg(requestNo));
        // The name is trimmed but the registered name is not, so apart from surrounding whitespace
        // the comparison is exact.
        const QString name = content.value(QStringLiteral("kullaniciadi")).toString().trimmed();
        // The user is found through the request's machine, not through the name, so a request can
        // only change the password of the user that machine is registered to.
        QSqlQuery u = db.exec(QStringLiteral("SELECT k.sirano, k.adi FROM makine m JOIN kullanici k ON k.sirano = m.kullanici WHERE m.kimlik = ?"),
                              {machine});
        if (!u.next())
            throw AdminError(QStringLiteral("request %1: machine %2 is not registered").arg(requestNo).arg(machine));
        const int user = u.value(0).toInt();
        const QString registered = u.value(1).toString();
        u.finish();
        if (registered != name)
            throw AdminError(QStringLiteral("request %1 names the user \"%2\", machine %3 belongs to \"%4\"").arg(requestNo).arg(name, machine, registered));
        db.exec(QStringLiteral("UPDATE kullanici SET sifre = ? WHERE sirano = ?"), {hash, user});
        const QString now = QDateTime::currentDateTime().toString(Qt::ISODate);
        // Stamps the request with the local time in ISO form and writes the content back as
        // compact JSON, so a later call for the same request is refused at the uygulandi check.
        content.insert(QStringLiteral("uygulandi"), now);
        db.exec(QStringLiteral("UPDATE giden SET icerik = ? WHERE no = ?"),
                {QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact)), static_cast<qint64>(requestNo)});
        done = QStringLiteral("request %1: the password of \"%2\" (machine %3) is changed").arg(requestNo).arg(registered, machine);
    });
    return done;
}

} // namespace tarvik::server
