// What keeps one client from making tarvik-server spend memory, disk or connections: the stock search
// term's size, the mail and request form rates, and the web site's guard (heads, bodies, time-outs and
// connection counts), against the real server process.

#include "demo_login.h"
#include "errors.h"
#include "localenv.h"
#include "server_process.h"
#include "servermethods.h"
#include "test_support_qt.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

using namespace tarvik;

namespace {

// A demo server with short web time-outs and few connections per address, so that the tests wait little.
class ServerLimits : public ::testing::Test
{
protected:
    // The three web time-outs are equal, so a single lower bound on the close time (kHeadTimeoutMs
    // - 300 ms) covers every slow or idle case below; kPerAddress is the number of web connections
    // one address may hold before the next is closed.
    static constexpr int kHeadTimeoutMs = 1500, kBodyTimeoutMs = 1500, kIdleTimeoutMs = 1500, kPerAddress = 4;

    static void SetUpTestSuite()
    {
        // The directory and the server are static and live for the whole suite, so every test
        // talks to the same process and database; TearDownTestSuite frees them.
        dir = new QTemporaryDir;
        const std::pair<const char *, int> env[] = {{"TARVIK_HTTP_HEADER_TIMEOUT_MS", kHeadTimeoutMs},
                                                    {"TARVIK_HTTP_BODY_TIMEOUT_MS", kBodyTimeoutMs},
                                                    {"TARVIK_HTTP_IDLE_TIMEOUT_MS", kIdleTimeoutMs},
                                                    {"TARVIK_HTTP_MAX_CONNECTIONS_PER_ADDRESS", kPerAddress}};
        // The variables are set only while the ServerProcess is constructed and are unset right
        // after, so the server started there sees them while the test process keeps none of them.
        for (const auto &[name, value] : env)
            qputenv(name, QByteArray::number(value));
        server = new ServerProcess({QStringLiteral("--db"), dbFile(), QStringLiteral("--demo"), QStringLiteral("--demo-stocks"),
                                    QStringLiteral("200")});
        for (const auto &[name, value] : env)
            qunsetenv(name);
    }
    static void TearDownTestSuite()
    {
        // The server is deleted before the directory that holds its database file.
        delete server;
        delete dir;
        server = nullptr;
        dir = nullptr;
    }
    void SetUp() override
    {
        // A server that did not come up fails each test here, not later at its first connection.
        ASSERT_NE(server->port(), 0);
        ASSERT_NE(server->httpPort(), 0);
    }

    static QString dbFile() { return dir->filePath(QStringLiteral("demo.db")); }

    static std::unique_ptr<TcpConnection> connect()
    {
        auto c = std::make_unique<TcpConnection>(QStringLiteral("127.0.0.1"), server->port());
        // demoGirisi is applied to the connection before open() is called.
        demoGirisi(*c);
        c->open();
        return c;
    }

    // One value of the running server's database, read beside it.
    static QVariant dbValue(const QString &sql)
    {
        // Stays invalid when the database cannot be opened or the query yields no row.
        QVariant value;
        {
            // The handle lives in this inner scope so that it is gone before removeDatabase;
            // otherwise Qt would find the connection still in use.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("limits"));
            db.setDatabaseName(dbFile());
            // Read-only, with a busy time-out of 10 s, so a read beside the running server waits
            // out its write locks rather than failing at once.
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=10000"));
            if (db.open()) {
                QSqlQuery q(sql, db);
                if (q.next())
                    value = q.value(0);
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("limits"));
        return value;
    }

    // The server's resident memory in KiB.
    static qint64 serverRssKiB()
    {
        // Linux only: -1 comes back when the status file cannot be read or has no VmRSS line.
        QFile status(QStringLiteral("/proc/%1/status").arg(server->process().processId()));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n')) {
            // A line like "VmRSS:   12345 kB" gives "12345": mid(6) drops "VmRSS:", and the first
            // space-separated token of the trimmed rest is the number.
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
        return -1;
    }

    // Static inline, so the suite's static set-up, tear-down and helpers share one directory and
    // one server.
    static inline QTemporaryDir *dir = nullptr;
    static inline ServerProcess *server = nullptr;
};

// A raw connection to the web site, from `from` (any address of 127/8 reaches the server).
std::unique_ptr<QTcpSocket> webSocket(quint16 port, const QString &from = QStringLiteral("127.0.0.1"))
{
    auto s = std::make_unique<QTcpSocket>();
    s->bind(QHostAddress(from));
    s->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    EXPECT_TRUE(s->waitForConnected(5000)) << qPrintable(s->errorString());
    return s;
}

// Whether the server process has taken in (accepted) the connection of `s`: the kernel's record of the
// server's end of it (/proc/net/tcp) names a socket the process holds.
bool serverHolds(qint64 pid, quint16 serverPort, const QTcpSocket &s)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // /proc/net/tcp writes ports as four upper-case hex digits after a colon: port 8080 becomes
    // ":1F90". Only the IPv4 table is read.
    const QByteArray local = QByteArray(":") + QByteArray::number(serverPort, 16).toUpper().rightJustified(4, '0');
    const QByteArray remote = QByteArray(":") + QByteArray::number(s.localPort(), 16).toUpper().rightJustified(4, '0');
    QByteArray inode;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        // Field 1 is the local address, 2 the remote and 9 the inode; the server's end of this
        // connection has the server port locally and the client's port remotely. When more than
        // one row matches, the last one wins.
        if (f.size() > 9 && f[1].endsWith(local) && f[2].endsWith(remote))
            inode = f[9];
    }
    // No matching row, or inode 0, means no socket that a process could hold.
    if (inode.isEmpty() || inode == "0")
        return false;
    const std::string target = "socket:[" + inode.toStdString() + "]";
    std::error_code error;
    // Each open descriptor of the process is a symlink such as "socket:[12345]"; an unreadable fd
    // directory gives an empty walk and so false.
    for (const auto &fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(fd.path(), unreadable).string() == target)
            return true;
    }
    return false;
}

struct Outcome
{
    // Stays 0 when the head never fully arrived, or arrived without all the body its
    // Content-Length promised.
    int status = 0;       // 0: no answer
    QByteArray body;
    bool closed = false;  // the server closed the connection
    qint64 elapsedMs = 0; // until the answer and the close (or the wait's end)
};

// Waits up to `timeoutMs` for an answer (its head and Content-Length bytes of body) and, with
// `untilClosed`, for the server to close the connection as well.
Outcome await(QTcpSocket &s, int timeoutMs, bool untilClosed)
{
    QElapsedTimer clock;
    clock.start();
    QByteArray data;
    Outcome o;
    waitUntil([&] {
        data += s.readAll();
        o.closed = s.state() == QAbstractSocket::UnconnectedState;
        // The head ends at the first blank line; until then no status is read.
        const qsizetype split = data.indexOf("\r\n\r\n");
        if (split >= 0 && o.status == 0) {
            // Bytes 9-11 of "HTTP/1.1 200 OK" are "200".
            o.status = data.mid(9, 3).toInt();
            const qsizetype at = data.toLower().indexOf("content-length:");
            // The header is searched for case-insensitively and counts only if it lies inside the
            // head; 15 is the length of "content-length:". Without it the body is taken as empty.
            const qsizetype length = at >= 0 && at < split ? data.mid(at + 15, data.indexOf("\r\n", at) - at - 15).trimmed().toLongLong() : 0;
            if (data.size() >= split + 4 + length)
                o.body = data.mid(split + 4, length);
            else
                o.status = 0;
        }
        // Ends on the close, or, without untilClosed, as soon as a whole answer is in; on time-out
        // the Outcome holds what was seen by then.
        return o.closed || (o.status != 0 && !untilClosed);
    }, timeoutMs);
    o.elapsedMs = clock.elapsed();
    return o;
}

// By default this waits for the server to close the connection, not just for the answer.
Outcome exchange(quint16 port, const QByteArray &request, int timeoutMs = 5000, bool untilClosed = true)
{
    auto s = webSocket(port);
    s->write(request);
    s->flush();
    return await(*s, timeoutMs, untilClosed);
}

} // namespace

TEST_F(ServerLimits, SearchTermsBeyondTheLimitsAreRefusedWithTheirReason)
{
    auto c = connect();
    TServerMethods1Client p(c.get());
    const TSonucBilgisi *me = p.BuyukGetir(BilgisayarIdAl());
    ASSERT_TRUE(me && me->CARINO() > 0);
    const int carino = me->CARINO();
    auto search = [&](const QString &term) {
        auto bilgi = std::make_unique<TSonucBilgisi>();
        bilgi->setCARINO(carino);
        return TServerMethods1Client(c.get()).StokAraGetir(term, std::move(bilgi)).rowCount();
    };
    // A word of a stock's name: the normal search that must still be served.
    const QString word = dbValue(QStringLiteral("SELECT adi FROM stok WHERE length(adi) > 6 LIMIT 1")).toString().section(u' ', 0, 0);
    // Guards the served case: a missing stock name would leave an empty or trivially short term.
    ASSERT_GE(word.size(), 3);

    QStringList many;
    // 100,000 words make a term far past 200 characters, so its refusal ends with the character
    // reason, not the word count.
    for (int i = 0; i < 100000; ++i)
        many << QStringLiteral("kelime%1").arg(i % 97);
    QStringList twelve(12, QStringLiteral("abcdefghijklmno")), thirteen(13, QStringLiteral("ab"));
    // 12 words of 15 letters with 11 spaces are 191 characters; padding with x to exactly 200
    // lengthens the last word and keeps 12 words, the largest term both limits allow.
    const QString twelveAt200 = twelve.join(u' ').leftJustified(200, u'x');
    ASSERT_EQ(twelveAt200.size(), 200);

    const struct
    {
        const char *name;
        QString term;
        const char *detail; // the end of the refusal's message; nullptr: served
    } cases[] = {
        {"201 characters", QString(201, u'a'), "aranan metin 201 karakter."},
        {"100,000 words", many.join(u' '), "karakter."},
        {"13 short words", thirteen.join(u' '), "aranan metin 13 kelime."},
        {"13 words joined by punctuation", thirteen.join(u'-'), "aranan metin 13 kelime."},
        {"12 words in 200 characters", twelveAt200, nullptr},
        {"a word of a stock's name", word, nullptr},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        if (!k.detail) {
            EXPECT_NO_THROW(search(k.term));
            continue;
        }
        try {
            search(k.term);
            ADD_FAILURE() << "served";
        } catch (const RemoteError &e) {
            EXPECT_EQ(e.className(), QStringLiteral("ESearchTerm"));
            const QString &message = e.message();
            // Every refusal carries the shared limits text and ends with the detail of the limit
            // broken.
            EXPECT_TRUE(message.startsWith(QStringLiteral("Arama metni en fazla 200 karakter ve 12 kelime olabilir"))) << e.what();
            EXPECT_TRUE(message.endsWith(QString::fromUtf8(k.detail))) << e.what();
        }
    }
    // After all the refusals the same connection still answers a normal search with rows.
    EXPECT_GT(search(word), 0);
}

TEST_F(ServerLimits, MailsAndRequestFormsPastTheirRateAreRefusedAndEarlierOnesKept)
{
    auto c = connect();
    const QString machine = BilgisayarIdAl();
    auto mail = [&](int i) {
        TServerMethods1Client(c.get()).MailGonserCariNormal(machine, QStringLiteral("Konu %1").arg(i), {}, {}, {}, {}, {}, {}, {}, {},
                                                            {}, {}, {}, {}, {}, {}, QStringLiteral("Mesaj %1").arg(i));
    };
    for (int i = 1; i <= 5; ++i)
        ASSERT_NO_THROW(mail(i)) << i;
    // Returns false when the call succeeds; an exception of any other type is not caught here.
    const auto refusedWithELimit = [](const std::function<void()> &call) {
        try {
            call();
        } catch (const RemoteError &e) {
            EXPECT_EQ(e.className(), QStringLiteral("ELimit"));
            EXPECT_TRUE(e.message().contains(QStringLiteral("dakikada en fazla 5, günde en fazla 50 mesaj"))) << e.what();
            return true;
        }
        return false;
    };
    EXPECT_TRUE(refusedWithELimit([&] { mail(6); }));
    // The password change request shares the machine's count.
    EXPECT_TRUE(refusedWithELimit([&] {
        TServerMethods1Client(c.get()).MailGonserCari(machine, QStringLiteral("Şifre Değiştirme İsteği"), QStringLiteral("F"), {}, {},
                                                      {}, {}, {}, {}, {}, {}, {}, QStringLiteral("DEMO"), QStringLiteral("YENI"), {}, {});
    }));
    // Only the five accepted mails are stored, and the earliest stored one is the first sent.
    EXPECT_EQ(dbValue(QStringLiteral("SELECT count(*) FROM giden WHERE tur = 'mail'")).toInt(), 5);
    EXPECT_TRUE(dbValue(QStringLiteral("SELECT icerik FROM giden WHERE tur = 'mail' ORDER BY no LIMIT 1")).toString().contains(
        QStringLiteral("Mesaj 1")));

    // The request form: three a minute from one address, the fourth shows the form again.
    const QByteArray form = "firma=Oto&telefon=0312";
    auto post = [&](const QByteArray &id) {
        // Each form gets its own id; with untilClosed false the exchange returns as soon as the
        // answer is complete.
        return exchange(server->httpPort(), "POST /formmailgonder.aspx?carino=0&kullanici=%20&id=" + id
                                                + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                                  "Content-Length: " + QByteArray::number(form.size()) + "\r\n\r\n" + form,
                        5000, false);
    };
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(post("FORM-" + QByteArray::number(i)).status, 200) << i;
    const Outcome refused = post("FORM-4");
    EXPECT_EQ(refused.status, 429);
    EXPECT_TRUE(QString::fromUtf8(refused.body).contains(QStringLiteral("çok fazla istek")));
    EXPECT_EQ(dbValue(QStringLiteral("SELECT count(*) FROM giden WHERE tur = 'istek formu'")).toInt(), 3);
}

TEST_F(ServerLimits, OversizedRequestsAreRefusedAfterTheirHeadWithoutReadingTheBody)
{
    const QByteArray form = "/formmailgonder.aspx?carino=0&kullanici=%20&id=X";
    const struct
    {
        const char *name;
        QByteArray request;
        int status;
    } cases[] = {
        {"form body over 64 KiB", "POST " + form + " HTTP/1.1\r\nHost: x\r\nContent-Length: 65537\r\n\r\n", 413},
        {"GET with a body", "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\n", 413},
        {"body of unknown length", "POST " + form + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", 411},
        {"head over 8 KiB", "GET / HTTP/1.1\r\nHost: x\r\nX-Pad: " + QByteArray(9000, 'a') + "\r\n\r\n", 431},
        {"not HTTP", "HELLO\r\n\r\n", 400},
        {"two lengths", "POST " + form + " HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", 400},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        const Outcome o = exchange(server->httpPort(), k.request);
        EXPECT_EQ(o.status, k.status);
        EXPECT_TRUE(o.closed);
    }

    // 100 MB announced: the answer comes before any of it is sent, and the server does not take it in.
    const qint64 before = serverRssKiB();
    ASSERT_GT(before, 0);
    auto s = webSocket(server->httpPort());
    // Only the head is sent: 104857600 bytes is 100 MiB announced.
    s->write("POST " + form + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 104857600\r\n\r\n");
    // The answer comes on the head alone. Then the client sends the body anyway; the server cuts the
    // connection long before 100 MB went through. (Read first: a reset from the cut would drop an answer
    // still unread.)
    const QByteArray chunk(1024 * 1024, 'x');
    QByteArray answer;
    QElapsedTimer headWait;
    headWait.start();
    // The answer is read before any body is sent, since a reset from the server's cut could
    // discard an unread answer.
    while (!answer.contains("\r\n\r\n") && headWait.elapsed() < 5000)
        if (s->waitForReadyRead(100))
            answer += s->readAll();
    int offered = 0;
    QElapsedTimer clock;
    clock.start();
    // Writes 1 MiB chunks while fewer than two are queued, stopping at 100 MiB, on disconnection
    // or after 20 s; offered counts chunks handed to the socket, not bytes the server received.
    while (offered < 100 && s->state() == QAbstractSocket::ConnectedState && clock.elapsed() < 20000) {
        if (s->bytesToWrite() < 2 * chunk.size()) {
            s->write(chunk);
            ++offered;
        }
        s->waitForBytesWritten(100);
        answer += s->readAll();
    }
    answer += s->readAll();
    EXPECT_LT(offered, 100);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 413 ")) << answer.left(100).constData();
    std::printf("100 MB announced: %d MB offered before the close\n", offered);
    EXPECT_TRUE(waitUntil([&] { return s->state() == QAbstractSocket::UnconnectedState; }, 10000)) << "still connected";
    const qint64 after = serverRssKiB();
    std::printf("server memory: %lld KiB before, %lld KiB after\n", static_cast<long long>(before), static_cast<long long>(after));
    // The server's resident memory may grow by less than 16 MiB (16 * 1024 KiB), far below the 100
    // MiB announced.
    EXPECT_LT(after - before, 16 * 1024) << before << " KiB before, " << after << " KiB after";

    // The site still answers.
    EXPECT_EQ(exchange(server->httpPort(), "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 5000, false).status, 200);
}

TEST_F(ServerLimits, SlowOrIdleConnectionsAreClosedAfterTheirTimeOut)
{
    const QByteArray form = "/formmailgonder.aspx?carino=0&kullanici=%20&id=X";
    const struct
    {
        const char *name;
        QByteArray sent;
        // 0 for a close with no answer at all; the kept-alive case gets its 200 first and is then
        // closed for being idle.
        int status; // the answer before the close
    } cases[] = {
        {"nothing sent", "", 0},
        {"head never finished", "GET / HTTP/1.1\r\nHost: x\r\n", 408},
        {"body never finished", "POST " + form + " HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nfirma=", 408},
        {"kept alive and idle", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", 200},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        auto s = webSocket(server->httpPort());
        s->write(k.sent);
        s->flush();
        const Outcome o = await(*s, 10000, true);
        EXPECT_TRUE(o.closed);
        EXPECT_EQ(o.status, k.status);
        EXPECT_GE(o.elapsedMs, kHeadTimeoutMs - 300);
    }
}

TEST_F(ServerLimits, ConnectionsPastTheLimitOfAnAddressAreClosedAtOnce)
{
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < kPerAddress; ++i)
        held.push_back(webSocket(server->httpPort()));
    const qint64 pid = server->process().processId();
    // Wait until the process has accepted all of them; a connection still queued in the kernel
    // would not count against the limit, and the extra one could then be served.
    ASSERT_TRUE(waitUntil([&] { return std::ranges::all_of(held, [&](const auto &h) { return serverHolds(pid, server->httpPort(), *h); }); },
                          10000, "the server to take in the connections up to the limit"));

    auto extra = webSocket(server->httpPort());
    extra->write("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    const Outcome refused = await(*extra, 1000, true);
    EXPECT_TRUE(refused.closed);
    // Closed within a second without any answer, while the held connections stay open.
    EXPECT_EQ(refused.status, 0);
    for (const auto &h : held)
        EXPECT_EQ(h->state(), QAbstractSocket::ConnectedState);

    // Another address is served meanwhile, and so are calls on the call port.
    auto other = webSocket(server->httpPort(), QStringLiteral("127.0.0.2"));
    other->write("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(await(*other, 5000, false).status, 200);
    auto c = connect();
    TServerMethods1Client proxy(c.get()); // owns the record it answers
    const TSonucBilgisi *me = proxy.BuyukGetir(BilgisayarIdAl());
    EXPECT_TRUE(me && me->Varmi());

    // Once they are closed, the address is served again.
    held.clear();
    // The server counts the closed connections out after a delay, so the request is retried until
    // one is answered with 200 within 5 s.
    EXPECT_TRUE(waitUntil([&] { return exchange(server->httpPort(), "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 5000, false).status == 200;
    }, 5000));
}
