#include "transport.h"

#include "errors.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

#include <stdexcept>

namespace tarvik {

TlsSettings defaultTlsSettings()
{
    TlsSettings s;
    s.caFile = qEnvironmentVariable("TARVIK_TLS_CA");
    const QString mode = qEnvironmentVariable("TARVIK_TLS").trimmed().toLower();
    if (mode == QLatin1String("on"))
        s.mode = TlsSettings::Mode::Tls;
    else if (mode == QLatin1String("off"))
        s.mode = TlsSettings::Mode::Plain;
    return s;
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

Transport chooseTransport(const QString &host, const TlsSettings &settings)
{
    switch (settings.mode) {
    case TlsSettings::Mode::Tls:
        return Transport::Tls;
    case TlsSettings::Mode::Plain:
        return isLoopbackHost(host) ? Transport::Plain : Transport::Refused;
    case TlsSettings::Mode::Auto:
        break;
    }
    return settings.caFile.isEmpty() && isLoopbackHost(host) ? Transport::Plain : Transport::Tls;
}

namespace {

QString where(const QString &host, quint16 port)
{
    return host + QLatin1Char(':') + QString::number(port);
}

int remaining(const QDeadlineTimer &deadline)
{
    return static_cast<int>(std::max<qint64>(0, deadline.remainingTime()));
}

} // namespace

void connectSocket(QSslSocket &socket, const QString &host, quint16 port, const TlsSettings &settings, int timeoutMs)
{
    const Transport transport = chooseTransport(host, settings);
    if (transport == Transport::Refused)
        throw TransportSecurityError(QStringLiteral("a plain connection to %1 is refused: the login's credentials travel "
                                                    "unencrypted only to this computer (a loopback address); use TLS")
                                         .arg(where(host, port)));
    QDeadlineTimer deadline(timeoutMs);
    if (transport == Transport::Plain) {
        socket.connectToHost(host, port);
        if (!socket.waitForConnected(timeoutMs))
            throw ConnectionError(QStringLiteral("cannot connect to %1: %2").arg(where(host, port), socket.errorString()));
        return;
    }
    if (!QSslSocket::supportsSsl())
        throw TransportSecurityError(QStringLiteral("TLS is not available to this program (no TLS backend of Qt could load; "
                                                    "the OpenSSL 3 library libssl3 is needed)"));
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    if (!settings.caFile.isEmpty()) {
        QFile file(settings.caFile);
        if (!file.open(QIODevice::ReadOnly))
            throw TransportSecurityError(QStringLiteral("the certificate to trust for the server cannot be read from %1: %2")
                                             .arg(settings.caFile, file.errorString()));
        const QList<QSslCertificate> trusted = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
        if (trusted.isEmpty())
            throw TransportSecurityError(QStringLiteral("%1 holds no PEM certificate to trust for the server").arg(settings.caFile));
        // Exactly these: the system's store is not consulted.
        config.setCaCertificates(trusted);
    }
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    config.setProtocol(QSsl::TlsV1_2OrLater);
    socket.setSslConfiguration(config);
    socket.connectToHostEncrypted(host, port);
    if (!socket.waitForConnected(timeoutMs))
        throw ConnectionError(QStringLiteral("cannot connect to %1: %2").arg(where(host, port), socket.errorString()));
    if (socket.waitForEncrypted(remaining(deadline)))
        return;
    const QList<QSslError> errors = socket.sslHandshakeErrors();
    if (!errors.isEmpty()) {
        QStringList texts;
        for (const QSslError &e : errors)
            texts << e.errorString();
        texts.removeDuplicates();
        throw TransportSecurityError(QStringLiteral("the server at %1 could not be verified: %2%3")
                                         .arg(where(host, port), texts.join(QStringLiteral("; ")),
                                              settings.caFile.isEmpty() ? QStringLiteral(" (checked against the system's trust store)")
                                                                        : QStringLiteral(" (checked against %1)").arg(settings.caFile)));
    }
    if (socket.error() == QAbstractSocket::SslHandshakeFailedError || socket.error() == QAbstractSocket::SslInternalError
        || socket.error() == QAbstractSocket::SslInvalidUserDataError)
        throw TransportSecurityError(QStringLiteral("the TLS handshake with %1 failed: %2 (does the server speak TLS?)")
                                         .arg(where(host, port), socket.errorString()));
    if (deadline.hasExpired())
        throw ConnectionError(QStringLiteral("no TLS handshake with %1 within %2 ms").arg(where(host, port)).arg(timeoutMs));
    throw ConnectionError(QStringLiteral("the TLS handshake with %1 broke off: %2").arg(where(host, port), socket.errorString()));
}

QSslConfiguration serverTlsConfiguration(const QString &certFile, const QString &keyFile)
{
    const auto read = [](const QString &name, const char *what) {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(QStringLiteral("cannot read the TLS %1 %2: %3").arg(QLatin1String(what), name, file.errorString()).toStdString());
        return file.readAll();
    };
    const QList<QSslCertificate> chain = QSslCertificate::fromData(read(certFile, "certificate"), QSsl::Pem);
    if (chain.isEmpty())
        throw std::runtime_error(QStringLiteral("%1 holds no PEM certificate").arg(certFile).toStdString());
    const QByteArray keyPem = read(keyFile, "key");
    QSslKey key;
    for (QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        key = QSslKey(keyPem, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull())
            break;
    }
    if (key.isNull())
        throw std::runtime_error(QStringLiteral("%1 holds no unencrypted PEM private key (RSA or EC)").arg(keyFile).toStdString());
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificateChain(chain);
    config.setPrivateKey(key);
    config.setPeerVerifyMode(QSslSocket::VerifyNone); // clients authenticate in the handshake, not by certificate
    config.setProtocol(QSsl::TlsV1_2OrLater);
    return config;
}

} // namespace tarvik
