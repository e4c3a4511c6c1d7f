// TLS on the call port: the server with a certificate speaks TLS only, the client verifies it against the
// certificate it was given (or the system's trust store), plain TCP stays on loopback addresses, and the
// login's credentials never travel unencrypted to any other address.

#include "await.h"
#include "callback_channel.h"
#include "connection.h"
#include "demo_login.h"
#include "errors.h"
#include "remote_connection.h"
#include "server_process.h"
#include "servermethods.h"
#include "test_support_qt.h"
#include "transport.h"

#include <QProcess>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvik;

namespace {

using Mode = TlsSettings::Mode;

// A self-signed certificate for 127.0.0.1 and localhost and its key, made with the openssl program.
bool makeCertificate(const QString &cert, const QString &key, QString *error)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
             QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"),
             QStringLiteral("-subj"), QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
             QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QString::fromLocal8Bit(p.readAll());
        return false;
    }
    return true;
}

// A demo server whose call port speaks TLS with a fresh certificate; a second certificate of the same
// names that the server does not hold.
class TlsServer
{
public:
    static bool available(QString *why)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty()) {
            *why = QStringLiteral("the openssl program is not installed (Debian package openssl): no certificate to test with");
            return false;
        }
        if (!QSslSocket::supportsSsl()) {
            *why = QStringLiteral("Qt has no TLS backend here");
            return false;
        }
        return true;
    }

    TlsServer()
    {
        QString error;
        certificatesMade_ = makeCertificate(cert(), dir_.filePath(QStringLiteral("key.pem")), &error)
                            && makeCertificate(wrongCert(), dir_.filePath(QStringLiteral("wrong-key.pem")), &error);
        EXPECT_TRUE(certificatesMade_) << error.toStdString();
        if (certificatesMade_)
            server_ = std::make_unique<ServerProcess>(
                QStringList{QStringLiteral("--db"), db(), QStringLiteral("--demo"), QStringLiteral("--demo-stocks"),
                            QStringLiteral("50"), QStringLiteral("--tls-cert"), cert(), QStringLiteral("--tls-key"), dir_.filePath(QStringLiteral("key.pem"))});
    }
    bool up() const { return server_ && server_->port() != 0; }
    quint16 port() const { return server_->port(); }
    QString address() const { return server_->address(); }
    QString cert() const { return dir_.filePath(QStringLiteral("cert.pem")); }
    QString db() const { return dir_.filePath(QStringLiteral("demo.db")); }
    QString wrongCert() const { return dir_.filePath(QStringLiteral("wrong-cert.pem")); }

    RemoteConnection connection(const TlsSettings &tls, const QString &host = QStringLiteral("127.0.0.1")) const
    {
        RemoteConnection c;
        c.setHostName(host);
        c.setPort(QString::number(port()));
        c.setTlsSettings(tls);
        demoGirisi(c);
        return c;
    }

private:
    QTemporaryDir dir_;
    bool certificatesMade_ = false;
    std::unique_ptr<ServerProcess> server_;
};

#define REQUIRE_TLS_TOOLS()                                                                                                                \
    do {                                                                                                                                   \
        QString why;                                                                                                                       \
        if (!TlsServer::available(&why))                                                                                                   \
            GTEST_SKIP() << why.toStdString();                                                                                             \
    } while (false)

// What opening `c` raised, as class and message; empty when it opened.
QString openFailure(RemoteConnection &c)
{
    try {
        c.open();
    } catch (const RemoteError &e) {
        return e.className() + QStringLiteral(": ") + e.message();
    }
    return {};
}

} // namespace

TEST(TransportChoice, PlainOnlyToLoopbackAndCredentialsNeverInTheClearElsewhere)
{
    const QString ca = QStringLiteral("/etc/tarvik/ca.pem");
    const struct
    {
        const char *host;
        Mode mode;
        QString caFile;
        Transport expected;
    } rows[] = {
        {"127.0.0.1", Mode::Auto, {}, Transport::Plain},
        {"127.5.6.7", Mode::Auto, {}, Transport::Plain},
        {"localhost", Mode::Auto, {}, Transport::Plain},
        {"LOCALHOST", Mode::Auto, {}, Transport::Plain},
        {"::1", Mode::Auto, {}, Transport::Plain},
        {"127.0.0.1", Mode::Auto, ca, Transport::Tls},     // a configured certificate means TLS
        {"127.0.0.1", Mode::Tls, {}, Transport::Tls},
        {"127.0.0.1", Mode::Plain, ca, Transport::Plain},  // asked for, on loopback
        {"192.168.1.10", Mode::Auto, {}, Transport::Tls},  // remote: TLS against the system's store
        {"sunucu.example.com", Mode::Auto, {}, Transport::Tls},
        {"localhost.example.com", Mode::Auto, {}, Transport::Tls},
        {"0.0.0.0", Mode::Auto, {}, Transport::Tls},
        {"2001:db8::1", Mode::Auto, {}, Transport::Tls},
        {"192.168.1.10", Mode::Plain, {}, Transport::Refused},
        {"sunucu.example.com", Mode::Plain, ca, Transport::Refused},
        {"127.0.0.1.example.com", Mode::Plain, {}, Transport::Refused},
        {"0.0.0.0", Mode::Plain, {}, Transport::Refused},
        {"", Mode::Plain, {}, Transport::Refused},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.host);
        EXPECT_EQ(chooseTransport(QString::fromLatin1(row.host), TlsSettings{row.mode, row.caFile}), row.expected);
    }

    // A refused plain connection fails before anything is sent, and says why (not the connection text).
    TcpConnection c(QStringLiteral("192.0.2.1"), 9090);
    c.setCredentials(demoCredentials());
    c.setTlsSettings({Mode::Plain, {}});
    try {
        c.open();
        FAIL() << "opened";
    } catch (const TransportSecurityError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("192.0.2.1:9090"))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("unencrypted"))) << e.message().toStdString();
        EXPECT_NE(errorText(std::current_exception()), kBaglantiKurulamiyor);
        EXPECT_TRUE(errorText(std::current_exception()).startsWith(QStringLiteral("ETransportSecurity: ")));
    }
}

TEST(ServerTls, TheTrustedClientCallsWithCredentialsAndTheNotificationChannelWorks)
{
    REQUIRE_TLS_TOOLS();
    TlsServer server;
    ASSERT_TRUE(server.up());
    for (const QString &host : {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")}) {
        SCOPED_TRACE(host.toStdString());
        RemoteConnection c = server.connection({Mode::Auto, server.cert()}, host);
        ASSERT_EQ(openFailure(c), QString());
        EXPECT_TRUE(c.DBXConnection()->session().authenticated);
        EXPECT_EQ(TServerMethods1Client(c.DBXConnection()).EchoString(QStringLiteral("şifreli ğ")), QStringLiteral("şifreli ğ"));
        // A clone keeps the settings, as the windows' background calls use them.
        EXPECT_EQ(withClone(c, [](TcpConnection &t) { return TServerMethods1Client(&t).EchoString(QStringLiteral("x")); }), QStringLiteral("x"));
    }

    CallbackChannelManager manager;
    manager.DSPort = QString::number(server.port());
    manager.credentials = demoCredentials();
    manager.tls = {Mode::Auto, server.cert()};
    manager.reconnectDelayMs = 100;
    QObject guard;
    int refreshes = 0;
    manager.RegisterCallback(std::make_shared<TGeriBildirim>(manager.ChannelName, [&] { queueTo(&guard, [&] { ++refreshes; }); }));
    ASSERT_TRUE(waitUntil([&] { return manager.registered(); }, 20000));
    // Broadcasting is administrative: notify presents the admin secret beside the server's database.
    QProcess notify;
    notify.start(QStringLiteral(TARVIK_SERVER_EXE), {QStringLiteral("notify"), QStringLiteral("--server"), server.address(), QStringLiteral("--tls-ca"),
                                                     server.cert(), QStringLiteral("--db"), server.db(), QStringLiteral("{}")});
    ASSERT_TRUE(notify.waitForFinished(30000));
    EXPECT_EQ(notify.exitCode(), 0) << notify.readAllStandardError().constData();
    EXPECT_EQ(notify.readAllStandardOutput().trimmed(), "1");
    EXPECT_TRUE(waitUntil([&] { return refreshes == 1; }));
    manager.stop();
}

TEST(ServerTls, ClientsThatCannotVerifyOrSpeakPlainAreRefusedWithTheReason)
{
    REQUIRE_TLS_TOOLS();
    TlsServer server;
    ASSERT_TRUE(server.up());
    const struct
    {
        const char *what;
        TlsSettings tls;
        const char *says;
    } rows[] = {
        {"another certificate", {Mode::Auto, server.wrongCert()}, "could not be verified"},
        {"no certificate: the system's trust store", {Mode::Tls, {}}, "system's trust store"},
        {"plain TCP to the TLS port", {Mode::Auto, {}}, "accepts TLS connections only"},
        {"a missing certificate file", {Mode::Auto, server.cert() + QStringLiteral(".none")}, "cannot be read"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        RemoteConnection c = server.connection(row.tls);
        const QString failure = openFailure(c);
        EXPECT_TRUE(failure.startsWith(QStringLiteral("ETransportSecurity: "))) << failure.toStdString();
        EXPECT_TRUE(failure.contains(QLatin1String(row.says))) << failure.toStdString();
        EXPECT_FALSE(c.Connected());

        // The windows' calls: no eleven attempts, and the reason reaches the error display.
        int pauses = 0;
        const PauseFunction previous = setPauseFunction([&](int) { ++pauses; });
        try {
            withClone(c, [](TcpConnection &t) { return TServerMethods1Client(&t).EchoString(QStringLiteral("x")); });
            ADD_FAILURE() << "called";
        } catch (const TransportSecurityError &) {
            EXPECT_TRUE(errorText(std::current_exception()).contains(QLatin1String(row.says)));
        }
        setPauseFunction(previous);
        EXPECT_EQ(pauses, 0);
    }
    // The server still serves the trusted client after all that.
    RemoteConnection good = server.connection({Mode::Auto, server.cert()});
    EXPECT_EQ(openFailure(good), QString());
}

TEST(ServerTls, ATlsClientToAPlainServerFailsCleanly)
{
    REQUIRE_TLS_TOOLS();
    ServerProcess plain;
    ASSERT_NE(plain.port(), 0);
    TcpConnection c(QStringLiteral("127.0.0.1"), plain.port());
    c.setTlsSettings({Mode::Tls, {}});
    try {
        c.open();
        FAIL() << "opened";
    } catch (const TransportSecurityError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("TLS handshake"))) << e.message().toStdString();
    }
    EXPECT_FALSE(c.isOpen());
}

TEST(ServerTls, TheServerRefusesPlainTcpOffLoopbackAndBadTlsOptions)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("none.pem"));
    const struct
    {
        QStringList args;
        int exitCode;
        const char *says;
    } rows[] = {
        {{QStringLiteral("--listen"), QStringLiteral("0.0.0.0:0")}, 2, "loopback"},
        {{QStringLiteral("--listen"), QStringLiteral("[::]:0")}, 2, "loopback"},
        {{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--tls-cert"), missing}, 2, "go together"},
        {{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--tls-cert"), missing, QStringLiteral("--tls-key"), missing}, 1,
         "cannot read the TLS certificate"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.args.join(QLatin1Char(' ')).toStdString());
        QProcess p;
        p.start(QStringLiteral(TARVIK_SERVER_EXE), row.args + QStringList{QStringLiteral("--http"), QStringLiteral("127.0.0.1:0")});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), row.exitCode);
        const QByteArray err = p.readAllStandardError();
        EXPECT_TRUE(err.contains(row.says)) << err.constData();
        EXPECT_FALSE(p.readAllStandardOutput().contains("listening on"));
    }
}
