// Who a connection is: the credentials its handshake presents, the session the server settles from them,
// the identity record that never hands out a stored password, the schema step that hashes old plain
// passwords, and tarvik-call presenting credentials like the client.

#include "callback_channel.h"
#include "connection.h"
#include "store/database.h"
#include "demo_login.h"
#include "errors.h"
#include "frame_socket.h"
#include "localenv.h"
#include "security/passwords.h"
#include "remote_connection.h"
#include "server_process.h"
#include "methods/server_methods.h"
#include "servermethods.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <utility>
#include <vector>

using namespace tarvik;
using namespace Qt::StringLiterals;
using tarvik::server::Database;

namespace {

// A machine identity that AuthServer never registers, so wherever it is presented the server must
// treat the computer as unknown.
const QString kUnknownMachine = QStringLiteral("00-00-5E-00-53-01");

// A demo server whose database also registers a machine of its own for each demo user ("<NAME>-PC"),
// and an inactive user TYPE3 on "TYPE3-PC".
class AuthServer
{
public:
    // dir_ is declared before server_, so the temporary folder exists when server_'s arguments
    // name a file in it. The rows below are written after the server process has started, and the
    // tests expect logins on them to succeed.
    AuthServer()
        : server_({QStringLiteral("--db"), dir_.filePath(QStringLiteral("demo.db")), QStringLiteral("--demo"), QStringLiteral("--demo-stocks"),
                   QStringLiteral("50")})
    {
        Database db(dir_.filePath(QStringLiteral("demo.db")));
        // Gives each user one machine identity, its name followed by "-PC" and bound to its
        // sirano. For example, the user DEMO gets "DEMO-PC" and REP2 gets "REP2-PC".
        db.exec(QStringLiteral("INSERT INTO makine (kimlik, kullanici) SELECT adi || '-PC', sirano FROM kullanici"));
        // TYPE3 keeps its own machine and its password "1234". Only the aktif flag makes the
        // handshake refuse it.
        db.exec(QStringLiteral("UPDATE kullanici SET aktif = 0 WHERE adi = 'TYPE3'"));
    }
    quint16 port() const { return server_.port(); }
    QString address() const { return server_.address(); }
    // The same file the constructor opened, so tests can read or change the server's database
    // directly.
    QString dbPath() const { return dir_.filePath(QStringLiteral("demo.db")); }

private:
    // Declared first, so it is built before the server and destroyed after it. The server process
    // therefore ends before the folder that holds its database is removed.
    QTemporaryDir dir_;
    ServerProcess server_;
};

// Speaks frames on a bare socket and keeps every byte the server sent.
class RawSession
{
public:
    // Turns the credentials into the hello payload with encodeHello. The other constructor is used
    // when a test needs a hello it has built by hand, such as one carrying an admin field.
    RawSession(quint16 port, const Credentials &credentials) : RawSession(port, encodeHello(credentials)) {}
    // The whole handshake happens here: connect, send the hello as one JSON frame, then read the
    // first answer into welcome. Every later call therefore runs on a settled session.
    RawSession(quint16 port, const QByteArray &hello)
    {
        socket_.connectToHost(QStringLiteral("127.0.0.1"), port);
        socket_.waitForConnected(5000);
        frames_.send(FrameKind::Json, hello, 5000);
        welcome = receive();
    }
    // Blocks for up to 10 s for one frame. Its payload is appended to received, so tests can
    // search every byte of the session, the welcome included. A payload that is not a JSON object
    // yields an empty object.
    QJsonObject receive()
    {
        const Frame f = frames_.receive(10000);
        received += f.payload;
        return QJsonDocument::fromJson(f.payload).object();
    }
    // Sends one request and takes the next frame as its answer, so this expects exactly one reply
    // per request, in order.
    QJsonObject call(const QString &json)
    {
        frames_.send(FrameKind::Json, json.toUtf8(), 5000);
        return receive();
    }
    QJsonObject welcome;
    QByteArray received;

private:
    QTcpSocket socket_;
    FrameSocket frames_{socket_};
};

// Builds an execute request for TServerMethods1.BuyukGetir with the machine as its only parameter.
// For example, "DEMO-PC" becomes ...,"params":["DEMO-PC"]}.
QString buyukGetir(const QString &machine)
{
    return QStringLiteral(R"({"op":"execute","id":1,"command":"TServerMethods1.BuyukGetir","params":["%1"]})").arg(machine);
}

// Takes element 1 of the answer's "values" array and returns its "fields" object. A missing key or
// element falls through Qt's defaults to an empty object, so field checks then fail instead of
// crashing.
QJsonObject recordOf(const QJsonObject &answer)
{
    return answer.value(u"values").toArray().at(1).toObject().value(u"fields").toObject();
}

// The exit code starts at -1 so that a run which never filled it in cannot pass for success.
struct CallOutput
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Starts the tarvik-call executable named by TARVIK_CALL_EXE with the given environment and waits
// up to 30 s. It then collects the exit code and everything written to stdout and stderr.
CallOutput runCall(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TARVIK_CALL_EXE), args);
    p.waitForFinished(30000);
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

} // namespace

// Each case opens a fresh connection, so each handshake is settled alone. A refused handshake
// still gets a welcome, with authenticated false and an empty user, userType 0 and carino 0.
TEST(ServerAuthentication, TheHandshakeSettlesTheSessionOnce)
{
    AuthServer server;
    ASSERT_NE(server.port(), 0);
    const struct
    {
        const char *what;
        Credentials presented;
        bool authenticated;
        int userType, carino;
    } cases[] = {
        {"dealer, right password", {u"DEMO"_s, u"1234"_s, u"DEMO-PC"_s}, true, 0, 100},
        {"representative, right password", {u"REP2"_s, u"1234"_s, u"REP2-PC"_s}, true, 2, 0},
        {"wrong password", {u"DEMO"_s, u"12345"_s, u"DEMO-PC"_s}, false, 0, 0},
        {"password with a trailing blank", {u"DEMO"_s, u"1234 "_s, u"DEMO-PC"_s}, false, 0, 0},
        {"another user's name on this machine", {u"REP1"_s, u"1234"_s, u"DEMO-PC"_s}, false, 0, 0},
        {"no credentials", {QString(), QString(), u"DEMO-PC"_s}, false, 0, 0},
        {"no machine", {u"DEMO"_s, u"1234"_s, QString()}, false, 0, 0},
        {"unknown machine", {u"DEMO"_s, u"1234"_s, kUnknownMachine}, false, 0, 0},
        {"inactive user", {u"TYPE3"_s, u"1234"_s, u"TYPE3-PC"_s}, false, 0, 0},
    };
    // The trailing-blank case shows the password is compared as sent, not trimmed. The REP1 case
    // shows the machine's own user must be the one logging in.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RawSession s(server.port(), c.presented);
        EXPECT_EQ(s.welcome.value(u"op").toString(), u"welcome"_s);
        EXPECT_EQ(s.welcome.value(u"authenticated").toBool(), c.authenticated);
        // The user name comes back only when the session is authenticated, and as presented.
        EXPECT_EQ(s.welcome.value(u"user").toString(), c.authenticated ? c.presented.user : QString());
        EXPECT_EQ(s.welcome.value(u"userType").toInt(), c.userType);
        EXPECT_EQ(s.welcome.value(u"carino").toInt(), c.carino);
        // userNo and saticiNo are positive exactly when the login succeeded. A refused session
        // carries no user numbers.
        EXPECT_EQ(s.welcome.value(u"userNo").toInt() > 0, c.authenticated);
        EXPECT_EQ(s.welcome.value(u"saticiNo").toInt() > 0, c.authenticated);
        // The connection serves on either way.
        EXPECT_EQ(s.call(uR"({"op":"execute","id":2,"command":"TServerMethods1.EchoString","params":["x"]})"_s).value(u"op").toString(),
                  u"result"_s);
    }
}

TEST(ServerAuthentication, TheIdentityRecordNeverCarriesTheStoredPassword)
{
    AuthServer server;
    ASSERT_NE(server.port(), 0);
    QString storedHash;
    {
        Database db(server.dbPath());
        QSqlQuery q = db.exec(QStringLiteral("SELECT sifre FROM kullanici WHERE adi = 'DEMO'"));
        ASSERT_TRUE(q.next());
        storedHash = q.value(0).toString();
    }
    // The demo passwords are stored as Argon2id strings, so a leak of the stored value would be
    // recognisable by this prefix.
    ASSERT_TRUE(storedHash.startsWith(u"$argon2id$"));
    // Keeps the text after the last '$', which is the hash itself. A test for it also catches a
    // leak that drops the "$argon2id$" prefix.
    const QByteArray hashPart = storedHash.section(u'$', -1).toUtf8(); // the hash itself, without its parameters
    // FSIFRE echoes the presented password only when it matched. It is "" after a wrong password
    // and "*" when none was sent. The inactive TYPE3 still gets its record, even though its
    // handshake is refused.
    const struct
    {
        const char *what;
        Credentials presented;
        bool known;
        const char *adi, *sifre;
    } cases[] = {
        {"right password", {u"DEMO"_s, u"1234"_s, u"DEMO-PC"_s}, true, "DEMO", "1234"},
        {"wrong password", {u"DEMO"_s, u"4321"_s, u"DEMO-PC"_s}, true, "", ""},
        {"no password", {u"DEMO"_s, QString(), u"DEMO-PC"_s}, true, "", "*"},
        {"no credentials at all", {QString(), QString(), u"DEMO-PC"_s}, true, "", "*"},
        {"inactive user, right password", {u"TYPE3"_s, u"1234"_s, u"TYPE3-PC"_s}, true, "TYPE3", "1234"},
        {"unknown machine", {u"DEMO"_s, u"1234"_s, kUnknownMachine}, false, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RawSession s(server.port(), c.presented);
        // Asks only for the machine that this connection presented; asking for another machine is
        // refused, as the next test shows.
        const QJsonObject answer = s.call(buyukGetir(c.presented.machine));
        ASSERT_EQ(answer.value(u"op").toString(), u"result"_s) << QJsonDocument(answer).toJson().constData();
        const QJsonObject r = recordOf(answer);
        EXPECT_EQ(r.value(u"FVarmi").toBool(), c.known);
        EXPECT_EQ(r.value(u"FADI").toString(), QString::fromLatin1(c.adi));
        EXPECT_EQ(r.value(u"FSIFRE").toString(), QString::fromLatin1(c.sifre));
        EXPECT_EQ(r.value(u"FVersion").toInt(), 4);
        // Only what the client showed itself comes back: never the hash, never an unverified password.
        EXPECT_FALSE(s.received.contains("argon2"));
        // received holds the welcome too, so neither the handshake nor the answer may carry the
        // stored hash.
        EXPECT_FALSE(s.received.contains(hashPart));
        // A presented password that the answer does not echo must appear nowhere in the session.
        // For "4321" the expected FSIFRE is "", so that password is checked. For the right "1234"
        // it is echoed, so the check is skipped.
        if (QString::fromLatin1(c.sifre) != c.presented.password && !c.presented.password.isEmpty()) {
            EXPECT_FALSE(s.received.contains(c.presented.password.toUtf8()));
        }
        // This holds for the wrong-password, no-password and no-credentials cases. The machine is
        // known, but no user detail (account number, seller name) is revealed.
        if (c.known && QLatin1String(c.adi).isEmpty()) {
            EXPECT_EQ(r.value(u"FCARINO").toInt(), 0); // nothing of the user without the password
            EXPECT_EQ(r.value(u"FSaticiAdi").toString(), QString());
        }
    }
}

// Both a logged-in dealer and an anonymous connection are refused another machine's record. This
// covers both a registered one (REP1-PC) and an unknown one. The client proxy surfaces the refusal
// as a ServerError.
TEST(ServerAuthentication, TheIdentityRecordOfAnotherMachineIsRefused)
{
    AuthServer server;
    ASSERT_NE(server.port(), 0);
    // An empty Credentials has no user, password or machine, so this is the anonymous case.
    for (const Credentials &presented : {Credentials{u"DEMO"_s, u"1234"_s, u"DEMO-PC"_s}, Credentials{}}) {
        TcpConnection c(QStringLiteral("127.0.0.1"), server.port());
        c.setCredentials(presented);
        c.open();
        TServerMethods1Client p(&c);
        for (const QString &other : {u"REP1-PC"_s, kUnknownMachine}) {
            SCOPED_TRACE(other.toStdString());
            try {
                p.BuyukGetir(other);
                ADD_FAILURE() << "another machine's record was handed out";
            } catch (const ServerError &e) {
                EXPECT_EQ(e.className(), u"EAccessDenied"_s);
                EXPECT_TRUE(e.message().contains(u"machine identity this connection presented")) << e.message().toStdString();
            }
        }
    }
}

// The client's connection component carries the login's name and password and the machine; its clones
// and the notification channel present them in their handshake.
TEST(ServerAuthentication, TheConnectionItsClonesAndTheChannelPresentTheCredentials)
{
    // A bare listener that never answers stands in for the server. That way the test sees exactly
    // the hello each component sends.
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost, 0));
    // Accepts one connection and returns its first frame decoded, or an empty object if nothing
    // connects within 10 s. The socket is closed when the unique_ptr goes out of scope.
    const auto firstFrame = [&peer] {
        if (!peer.waitForNewConnection(10000))
            return QJsonObject();
        std::unique_ptr<QTcpSocket> s(peer.nextPendingConnection());
        FrameSocket frames(*s);
        const Frame f = frames.receive(10000);
        return QJsonDocument::fromJson(f.payload).object();
    };

    RemoteConnection bagc;
    bagc.setHostName(QStringLiteral("127.0.0.1"));
    bagc.setPort(QString::number(peer.serverPort()));
    // A short timeout, because the listener never answers the hello and the clone's open must fail
    // soon.
    bagc.setConnectTimeout(300);
    EXPECT_EQ(bagc.DSAuthenticationUser(), QString());
    bagc.setDSAuthenticationUser(QStringLiteral("DEMO"));
    bagc.setDSAuthenticationPassword(QStringLiteral("ŞİFRE 1"));
    // The clone copies the name and password into its params and its credentials. Its machine
    // stays empty because none was set on bagc.
    const auto clone = bagc.clone();
    EXPECT_EQ(clone->param(QStringLiteral("DSAuthenticationUser")), u"DEMO"_s);
    EXPECT_EQ(clone->param(QStringLiteral("DSAuthenticationPassword")), u"ŞİFRE 1"_s);
    EXPECT_EQ(clone->credentials(), (Credentials{u"DEMO"_s, u"ŞİFRE 1"_s, QString()}));

    // open blocks waiting for a welcome that never comes, so it runs on its own thread while this
    // thread accepts and reads the hello. The RemoteError from the timeout is expected and
    // ignored.
    std::thread opener([&clone] {
        try {
            clone->open(); // the peer never answers: the attempt times out
        } catch (const RemoteError &) {
        }
    });
    const QJsonObject hello = firstFrame();
    // Joined only after the hello was read; joining first would leave the hello unread.
    opener.join();
    EXPECT_EQ(hello.value(u"op").toString(), u"hello"_s);
    EXPECT_EQ(hello.value(u"version").toInt(), 1);
    EXPECT_EQ(hello.value(u"user").toString(), u"DEMO"_s);
    EXPECT_EQ(hello.value(u"password").toString(), u"ŞİFRE 1"_s);
    EXPECT_EQ(hello.value(u"machine").toString(), BilgisayarIdAl()); // this computer's when none is set

    // The channel gets the connection's credentials with the machine overridden. This shows it
    // presents the machine it is given, not this computer's.
    CallbackChannelManager manager;
    manager.DSHostname = QStringLiteral("127.0.0.1");
    manager.DSPort = bagc.Port();
    manager.credentials = bagc.credentials();
    manager.credentials.machine = QStringLiteral("ANOTHER-PC");
    // Registering a callback makes the manager connect, so the next frame the listener accepts is
    // the channel's hello. stop() ends the channel afterwards.
    manager.RegisterCallback(std::make_shared<TGeriBildirim>(manager.ChannelName, [] {}));
    const QJsonObject channelHello = firstFrame();
    manager.stop();
    EXPECT_EQ(channelHello.value(u"user").toString(), u"DEMO"_s);
    EXPECT_EQ(channelHello.value(u"password").toString(), u"ŞİFRE 1"_s);
    EXPECT_EQ(channelHello.value(u"machine").toString(), u"ANOTHER-PC"_s);

    // Without credentials the hello is the anonymous one of version 1.
    EXPECT_FALSE(QJsonDocument::fromJson(encodeHello()).object().contains(u"user"));
}

TEST(ServerAuthentication, TheSchemaStepHashesPlainPasswordsInPlace)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("old.db"));
    // Keeps the migrations below version 7 and asserts the last one left is 6. The old database is
    // thus built with plain-text passwords, before the step that hashes them.
    std::vector<tarvik::server::Migration> before = Database::standardMigrations();
    while (!before.empty() && before.back().version >= 7)
        before.pop_back();
    ASSERT_EQ(before.back().version, 6);
    {
        Database old(file, before);
        // One plain password and one empty password, so the step must handle the empty value too.
        old.exec(QStringLiteral("INSERT INTO kullanici (sirano, adi, sifre, tip) VALUES (1, 'ALİ', 'GİZLİ', 0), (2, 'VELİ', '', 1)"));
    }
    // Opening with the full list applies the remaining steps to the old file.
    Database db(file);
    EXPECT_EQ(db.schemaVersion(), Database::standardMigrations().back().version);
    QSqlQuery q = db.exec(QStringLiteral("SELECT adi, sifre FROM kullanici ORDER BY sirano"));
    ASSERT_TRUE(q.next());
    EXPECT_TRUE(tarvik::server::isPasswordHash(q.value(1).toString())) << q.value(1).toString().toStdString();
    EXPECT_TRUE(tarvik::server::verifyPassword(q.value(1).toString(), u"GİZLİ"_s));
    EXPECT_FALSE(tarvik::server::verifyPassword(q.value(1).toString(), u"GIZLI"_s));
    ASSERT_TRUE(q.next());
    // The empty password is hashed as well, so it matches only an empty presented password and not
    // a blank.
    EXPECT_TRUE(tarvik::server::verifyPassword(q.value(1).toString(), QString()));
    EXPECT_FALSE(tarvik::server::verifyPassword(q.value(1).toString(), u" "_s));
    // A stored value that is not a hash never verifies, even against the identical text.
    EXPECT_FALSE(tarvik::server::verifyPassword(u"GİZLİ"_s, u"GİZLİ"_s)); // a plain text is no hash
}

TEST(ServerAuthentication, ALoginIsVerifiedOnceAndRememberedOnlyWhileItsPasswordStands)
{
    QTemporaryDir dir;
    Database db(dir.filePath(QStringLiteral("logins.db")));
    // Stored as an Argon2id hash, with the machine ALI-PC bound to user 1, so authenticateSession
    // can succeed.
    db.exec(QStringLiteral("INSERT INTO kullanici (sirano, adi, sifre, tip) VALUES (1, 'ALİ', ?, 0)"), {server::hashPassword(u"GİZLİ"_s)});
    db.exec(QStringLiteral("INSERT INTO makine (kimlik, kullanici) VALUES ('ALI-PC', 1)"));
    // Each step: the stored password changed first (when given), the login, whether it is let in and
    // whether it cost an Argon2id verification.
    const struct
    {
        const char *what;
        const char16_t *newPassword;
        Credentials presented;
        bool authenticated, verified;
    } steps[] = {
        {"the first login", nullptr, {u"ALİ"_s, u"GİZLİ"_s, u"ALI-PC"_s}, true, true},
        {"the same login again", nullptr, {u"ALİ"_s, u"GİZLİ"_s, u"ALI-PC"_s}, true, false},
        {"a wrong password", nullptr, {u"ALİ"_s, u"GIZLI"_s, u"ALI-PC"_s}, false, true},
        {"the wrong password again", nullptr, {u"ALİ"_s, u"GIZLI"_s, u"ALI-PC"_s}, false, true},
        {"the old password after a change", u"YENİ", {u"ALİ"_s, u"GİZLİ"_s, u"ALI-PC"_s}, false, true},
        {"the new password", nullptr, {u"ALİ"_s, u"YENİ"_s, u"ALI-PC"_s}, true, true},
        {"the new password again", nullptr, {u"ALİ"_s, u"YENİ"_s, u"ALI-PC"_s}, true, false},
        {"the old password once more", nullptr, {u"ALİ"_s, u"GİZLİ"_s, u"ALI-PC"_s}, false, true},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        if (step.newPassword)
            db.exec(QStringLiteral("UPDATE kullanici SET sifre = ? WHERE sirano = 1"), {server::hashPassword(QString::fromUtf16(step.newPassword))});
        // passwordVerifications is a running count of Argon2id verifications. The difference shows
        // how many this one login cost.
        const std::uint64_t before = server::passwordVerifications();
        const server::Session s = server::authenticateSession(db, step.presented);
        // A repeat of an accepted login costs nothing, and a wrong password is never remembered.
        // After the stored hash changes, both the old and the new password cost a verification
        // again.
        EXPECT_EQ(s.authenticated, step.authenticated);
        EXPECT_EQ(server::passwordVerifications() - before, step.verified ? 1U : 0U);
    }
}

TEST(ServerAuthentication, LoginsArrivingTogetherShareOneVerification)
{
    // A login not remembered yet (a machine of its own), presented by eight connections at the same moment:
    // one Argon2id verification lets all of them in; a wrong password lets none in.
    const QString stored = server::hashPassword(u"GİZLİ"_s);
    // A fresh machine identity for each run, so no login remembered earlier in this process can
    // serve these logins.
    const QString machine = u"TOGETHER-%1"_s.arg(QUuid::createUuid().toString(QUuid::Id128));
    // The wrong password comes first. Since wrong attempts are not remembered, the right one still
    // needs its own verification, which is counted.
    for (const auto &[password, expected] : {std::pair{u"GIZLI"_s, false}, std::pair{u"GİZLİ"_s, true}}) {
        SCOPED_TRACE(password.toStdString());
        constexpr int kLogins = 8;
        // Each thread waits at the latch until all eight have arrived, so the logins really arrive
        // together.
        std::latch start(kLogins);
        std::atomic<int> letIn{0};
        const std::uint64_t before = server::passwordVerifications();
        std::vector<std::thread> threads;
        for (int i = 0; i < kLogins; ++i)
            threads.emplace_back([&] {
                start.arrive_and_wait();
                // letIn is atomic because all eight threads add to it at once.
                letIn += server::verifyLogin(machine, u"ALİ"_s, stored, password) ? 1 : 0;
            });
        for (std::thread &t : threads)
            t.join();
        EXPECT_EQ(letIn.load(), expected ? kLogins : 0);
        if (expected) {
            EXPECT_EQ(server::passwordVerifications() - before, 1U);
        }
    }
}

TEST(ServerAuthentication, OnlyTheAdminSecretBroadcasts)
{
    AuthServer server;
    ASSERT_NE(server.port(), 0);
    // The secret beside the database: 64 hex digits, for its owner's eyes only.
    const QString secretFile = server.dbPath() + u".admin-key"_s;
    QFile f(secretFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray secret = f.readAll().trimmed();
    EXPECT_EQ(secret.size(), 64);
    // toHex writes lowercase and fromHex skips characters that are not hex digits. The round trip
    // therefore matches only if all 64 characters are lowercase hex digits.
    EXPECT_EQ(QByteArray::fromHex(secret).toHex(), secret);
    // The file may carry no group or other permission bits at all.
    EXPECT_FALSE(QFileInfo(secretFile).permissions()
                 & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeGroup | QFile::ExeOther));

    // A null admin omits the field. QByteArray("") is not null, so it sends an empty secret and
    // gives its own case.
    const auto hello = [](const Credentials &credentials, const QByteArray &admin) {
        QJsonObject h = QJsonDocument::fromJson(encodeHello(credentials)).object();
        if (!admin.isNull())
            h.insert(u"admin"_s, QString::fromLatin1(admin));
        return QJsonDocument(h).toJson(QJsonDocument::Compact);
    };
    const Credentials dealer{u"DEMO"_s, u"1234"_s, u"DEMO-PC"_s};
    QByteArray wrong = secret;
    // Changes the character at index 10 to another hex digit ('a' becomes 'b', anything else
    // becomes 'a'). The length and hex form stay the same and only the value is wrong.
    wrong[10] = wrong[10] == 'a' ? 'b' : 'a';
    const struct
    {
        const char *what;
        QByteArray hello;
        bool served;
    } cases[] = {
        {"anonymous", hello({}, QByteArray()), false},
        {"the demo dealer", hello(dealer, QByteArray()), false},
        {"an empty secret", hello({}, QByteArray("")), false},
        {"a wrong secret", hello(dealer, wrong), false},
        {"the secret cut short", hello({}, secret.left(63)), false},
        {"the secret", hello({}, secret), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RawSession s(server.port(), c.hello);
        // Even the dealer's valid login cannot broadcast. notify-all is answered "notified" only
        // for the exact secret and EAccessDenied otherwise.
        const QJsonObject answer = s.call(uR"({"op":"notify-all","arg":{}})"_s);
        EXPECT_EQ(answer.value(u"op").toString(), c.served ? u"notified"_s : u"error"_s);
        if (!c.served) {
            EXPECT_EQ(answer.value(u"class").toString(), u"EAccessDenied"_s);
        }
    }

    // 'tarvik-server notify' reads the secret beside the database, or the file given.
    QTemporaryDir dir;
    const QString wrongFile = dir.filePath(u"wrong.key"_s);
    {
        QFile w(wrongFile);
        ASSERT_TRUE(w.open(QIODevice::WriteOnly));
        w.write(wrong + '\n');
        // Owner-only permissions, like the server's own file, so only the secret's content differs
        // from a valid one.
        w.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    // The exit codes are 2 when no secret is given, 3 when the server refuses the secret, 1 when
    // the secret file cannot be read, and 0 when the notification was sent.
    const struct
    {
        const char *what;
        QStringList args;
        int exitCode;
    } runs[] = {
        {"without a secret", {}, 2},
        {"a wrong secret", {u"--secret"_s, wrongFile}, 3},
        {"a missing secret file", {u"--secret"_s, dir.filePath(u"none"_s)}, 1},
        {"the database's secret", {u"--db"_s, server.dbPath()}, 0},
        {"the secret file", {u"--secret"_s, secretFile}, 0},
    };
    for (const auto &r : runs) {
        SCOPED_TRACE(r.what);
        QProcess p;
        // The command is notify, then the server, then the case's options, and last the JSON
        // argument "{}".
        p.start(QStringLiteral(TARVIK_SERVER_EXE), QStringList{u"notify"_s, u"--server"_s, server.address()} + r.args + QStringList{u"{}"_s});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), r.exitCode) << p.readAllStandardError().constData();
    }
}

TEST(ServerAuthentication, TarvikCallPresentsCredentialsLikeTheClient)
{
    AuthServer server;
    ASSERT_NE(server.port(), 0);
    const QString s = server.address();
    // withEnv supplies the user and password through the environment. plain removes both, so
    // values set on the machine running the tests cannot leak into the cases.
    QProcessEnvironment withEnv = QProcessEnvironment::systemEnvironment();
    withEnv.insert(QStringLiteral("TARVIK_USER"), QStringLiteral("DEMO"));
    withEnv.insert(QStringLiteral("TARVIK_PASSWORD"), QStringLiteral("1234"));
    QProcessEnvironment plain = QProcessEnvironment::systemEnvironment();
    plain.remove(QStringLiteral("TARVIK_USER"));
    plain.remove(QStringLiteral("TARVIK_PASSWORD"));
    // The mixed case takes the user DEMO from the environment and the password 0000 from the
    // option. It is refused, and the call still exits 0 but runs anonymously, so FSIFRE is "".
    const struct
    {
        const char *what;
        QStringList args;
        QProcessEnvironment env;
        int code;
        const char *sifre;  // FSIFRE of the answer, when the call succeeds
        const char *err;    // on stderr
    } cases[] = {
        {"options", {u"--user"_s, u"DEMO"_s, u"--password"_s, u"1234"_s, u"--machine"_s, u"DEMO-PC"_s}, plain, 0, "1234", ""},
        {"environment", {u"--machine"_s, u"DEMO-PC"_s}, withEnv, 0, "1234", ""},
        {"options win over the environment", {u"--password"_s, u"0000"_s, u"--machine"_s, u"DEMO-PC"_s}, withEnv, 0, "", "did not accept user \"DEMO\""},
        {"wrong password", {u"--user"_s, u"DEMO"_s, u"--password"_s, u"1"_s, u"--machine"_s, u"DEMO-PC"_s}, plain, 0, "", "runs anonymously"},
        {"anonymous", {u"--machine"_s, u"DEMO-PC"_s}, plain, 0, "*", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The arguments are the server, the case's options, then the method name and its argument
        // as JSON text ("\"DEMO-PC\"").
        const CallOutput r = runCall(QStringList{u"--server"_s, s} + c.args + QStringList{u"BuyukGetir"_s, u"\"DEMO-PC\""_s}, c.env);
        ASSERT_EQ(r.exitCode, c.code) << r.err.constData();
        EXPECT_TRUE(r.err.contains(c.err)) << r.err.constData();
        // The identity record sits under response.result.fields in tarvik-call's output.
        const QJsonObject record = QJsonDocument::fromJson(r.out).object().value(u"response").toObject().value(u"result").toObject().value(u"fields").toObject();
        EXPECT_TRUE(record.value(u"FVarmi").toBool()) << r.out.constData();
        EXPECT_EQ(record.value(u"FSIFRE").toString(), QString::fromLatin1(c.sifre));
        EXPECT_FALSE(r.out.contains("argon2"));
    }
    // Another machine's identity than the one presented: the server's refusal, exit code 4.
    const CallOutput refused = runCall({u"--server"_s, s, u"--user"_s, u"DEMO"_s, u"--password"_s, u"1234"_s, u"--machine"_s,
                                        u"DEMO-PC"_s, u"BuyukGetir"_s, u"\"REP1-PC\""_s},
                                       plain);
    // A refusal by the server is exit code 4, distinct from the usage code 2 below.
    EXPECT_EQ(refused.exitCode, 4);
    EXPECT_TRUE(refused.err.contains("EAccessDenied")) << refused.err.constData();
    // With no --server at all, a blank machine identity alone gives usage exit code 2.
    const CallOutput usage = runCall({u"--machine"_s, u" "_s, u"EchoString"_s, u"\"x\""_s}, plain);
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_TRUE(usage.err.contains("--machine needs a machine identity")) << usage.err.constData();
}
