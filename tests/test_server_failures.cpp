// Failures inside the server, over a real loopback socket against the server library: whatever a handler
// throws comes back to the caller as an error with its class and message, and the connection serves on;
// the connection threads close their own database connections before they end.

#include "connection.h"
#include "store/database.h"
#include "errors.h"
#include "frame.h"
#include "net/notification_hub.h"
#include "protocol.h"
#include "net/rpc_server.h"
#include "servermethods.h"

#include <algorithm>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "test_support_qt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <new>
#include <stdexcept>

using namespace tarvik;
using namespace std::chrono_literals;

namespace {


// The messages Qt writes while it lives (the server's log goes through qWarning).
class CapturedMessages
{
public:
    CapturedMessages()
    {
        const std::lock_guard lock(mutex());
        lines().clear();
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            const std::lock_guard inner(mutex());
            lines() << text;
        });
    }
    ~CapturedMessages() { qInstallMessageHandler(previous_); }

    QStringList containing(const QString &part) const
    {
        const std::lock_guard lock(mutex());
        return lines().filter(part);
    }

private:
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    static QStringList &lines()
    {
        static QStringList l;
        return l;
    }
    QtMessageHandler previous_;
};

std::unique_ptr<TcpConnection> openTo(const server::RpcServer &server)
{
    auto c = std::make_unique<TcpConnection>(QStringLiteral("127.0.0.1"), server.port());
    c->open();
    return c;
}

TEST(ServerFailures, EveryKindOfFailureIsAnsweredAndTheConnectionServesOn)
{
    struct Case
    {
        const char *what;
        std::function<void(server::ServerCall &)> fail;
        QString className;
        QString message; // contained in the answer's message
    };
    const std::vector<Case> cases = {
        {"an error of the protocol's own", [](server::ServerCall &) { throw ServerError(QStringLiteral("ESepetKapali"), QStringLiteral("sepet kapalı")); },
         QStringLiteral("ESepetKapali"), QStringLiteral("sepet kapalı")},
        {"a database error", [](server::ServerCall &) { throw server::DatabaseError(QStringLiteral("disk dolu")); },
         QStringLiteral("EDatabaseError"), QStringLiteral("disk dolu")},
        {"a standard exception", [](server::ServerCall &) { throw std::out_of_range("sıra dışı"); }, QStringLiteral("Exception"),
         QStringLiteral("sıra dışı")},
        {"memory exhausted", [](server::ServerCall &) { throw std::bad_alloc(); }, QStringLiteral("Exception"), QStringLiteral("bad_alloc")},
        {"an argument read as the wrong kind", [](server::ServerCall &c) { c.string("bil"); }, QStringLiteral("Exception"),
         QStringLiteral("variant")},
        {"an out the method does not have", [](server::ServerCall &c) { c.setOut("yok", std::int32_t(1)); }, QStringLiteral("Exception"),
         QStringLiteral("no parameter yok in SepetSayisi")},
    };
    std::atomic<std::size_t> current{0};
    auto d = std::make_shared<server::Dispatcher>();
    d->add(MethodId::SepetSayisi, [&](server::ServerCall &c) { cases[current.load()].fail(c); });
    d->add(MethodId::KurlariAl, [](server::ServerCall &c) {
        c.setOut("usd", 34.5);
        c.setOut("eur", 36.25);
        c.setResult(std::int32_t(1));
    });
    server::RpcServer server(d);
    QString error;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0, &error)) << error.toStdString();

    const CapturedMessages log;
    whileServing([&] {
        auto c = openTo(server);
        TServerMethods1Client p(c.get());
        for (std::size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].what);
            current = i;
            try {
                p.SepetSayisi(std::make_unique<TSonucBilgisi>());
                ADD_FAILURE() << "no error came";
            } catch (const ServerError &e) {
                EXPECT_EQ(e.className(), cases[i].className);
                EXPECT_TRUE(e.message().contains(cases[i].message)) << e.message().toStdString();
            }
            // The same connection serves the next call.
            ASSERT_TRUE(c->isOpen());
            double usd = 0, eur = 0;
            EXPECT_EQ(p.KurlariAl(usd, eur), 1);
            EXPECT_EQ(usd, 34.5);
        }
    });
    // The unexpected failures are in the server's log with the method's name; the protocol's own errors
    // are answers, not failures of the server.
    EXPECT_EQ(log.containing(QStringLiteral("SepetSayisi: Exception")).size(), 4) << log.containing(QString()).join(u'\n').toStdString();
    EXPECT_EQ(log.containing(QStringLiteral("SepetSayisi: EDatabaseError: disk dolu")).size(), 1);
    EXPECT_TRUE(log.containing(QStringLiteral("sepet kapalı")).isEmpty());
}

TEST(ServerFailures, ConnectionThreadsCloseTheirOwnDatabaseConnections)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto db = std::make_shared<server::Database>(dir.filePath(QStringLiteral("db.sqlite")));
    // The names in a settled order: the registry is a hash, whose order may change as it grows and shrinks.
    const auto connectionNames = [] {
        std::vector<std::string> names;
        for (const QString &name : QSqlDatabase::connectionNames())
            names.push_back(name.toStdString());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> before = connectionNames();
    auto d = std::make_shared<server::Dispatcher>();
    // A read and a write on the connection thread's own connection, a query object alive at the end of it.
    d->add(MethodId::KurlariAl, [db](server::ServerCall &c) {
        db->transaction([&](QSqlDatabase &) { db->exec(QStringLiteral("PRAGMA user_version")); });
        QSqlQuery q = db->exec(QStringLiteral("SELECT 34.5"));
        c.setOut("usd", q.next() ? q.value(0).toDouble() : 0.0);
        c.setOut("eur", 0.0);
        c.setResult(std::int32_t(1));
    });
    const CapturedMessages log;
    std::vector<std::string> leftAfterStop;
    {
        server::RpcServer server(d);
        QString error;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0, &error)) << error.toStdString();
        // The clients stay connected while this thread stops the server: their threads end on the stop,
        // and once stop() has returned every database connection of theirs is closed. (Standard futures
        // hand over between the threads, which the thread sanitizer sees through.)
        std::promise<void> connected, stopped;
        auto clients = std::async(std::launch::async, [&] {
            std::vector<std::unique_ptr<TcpConnection>> open;
            for (int i = 0; i < 8; ++i) {
                open.push_back(openTo(server));
                TServerMethods1Client p(open.back().get());
                double usd = 0, eur = 0;
                EXPECT_EQ(p.KurlariAl(usd, eur), 1);
                EXPECT_EQ(usd, 34.5);
            }
            connected.set_value();
            stopped.get_future().wait();
        });
        const std::future<void> isConnected = connected.get_future();
        while (isConnected.wait_for(0ms) != std::future_status::ready && clients.wait_for(0ms) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        server.stop();
        leftAfterStop = connectionNames();
        // The checkpoint thread's connection belongs to the Database, which outlives the server here.
        std::erase(leftAfterStop, db->checkpointConnectionName().toStdString());
        stopped.set_value();
        clients.get();
    }
    EXPECT_EQ(leftAfterStop, before);
    db.reset();
    EXPECT_TRUE(log.containing(QStringLiteral("still in use")).isEmpty()) << log.containing(QStringLiteral("still in use")).join(u'\n').toStdString();
}

} // namespace

// ---- connections as a resource -----------------------------------------------------------------------

namespace {

// A raw client of the call port, for connections that misbehave on purpose.
struct RawClient
{
    QTcpSocket socket;
    explicit RawClient(quint16 port)
    {
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        socket.waitForConnected(5000);
    }
    void send(const QByteArray &bytes)
    {
        socket.write(bytes);
        socket.waitForBytesWritten(5000);
    }
    // Milliseconds until the server closed the connection (-1: still open after `ms`).
    qint64 closedAfter(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (socket.state() == QAbstractSocket::UnconnectedState)
                return t.elapsed();
            socket.waitForReadyRead(20);
            socket.readAll();
        }
        return socket.state() == QAbstractSocket::UnconnectedState ? t.elapsed() : -1;
    }
};

QByteArray jsonFrame(const QByteArray &json)
{
    return frameHeader(FrameKind::Json, json.size()) + json;
}

} // namespace

TEST(ServerConnections, EachTimeOutClosesItsConnectionAndTheOthersGoOn)
{
    auto d = std::make_shared<server::Dispatcher>();
    d->add(MethodId::KurlariAl, [](server::ServerCall &c) {
        c.setOut("usd", 34.5);
        c.setOut("eur", 36.25);
        c.setResult(std::int32_t(1));
    });
    server::RpcServer server(d);
    server::ServerLimits limits;
    limits.handshakeTimeoutMs = 300;
    limits.idleTimeoutMs = 300;
    limits.frameTimeoutMs = 300;
    server.setLimits(limits);
    QString error;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0, &error)) << error.toStdString();
    const quint16 port = server.port();
    const QByteArray hello = jsonFrame(encodeHello());
    whileServing([&] {
        const struct
        {
            const char *name;
            std::function<void(RawClient &)> act;
        } cases[] = {
            {"silent: no handshake", [](RawClient &) {}},
            {"idle after the handshake", [&](RawClient &c) { c.send(hello); }},
            {"a frame sent in part",
             [&](RawClient &c) {
                 c.send(hello);
                 c.send(frameHeader(FrameKind::Json, 1000) + QByteArray(10, '{'));
             }},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            RawClient raw(port);
            c.act(raw);
            const qint64 ms = raw.closedAfter(5000);
            EXPECT_GE(ms, 0) << "still open";
            EXPECT_LT(ms, 2000);
        }
        // A client that keeps calling is never idle for long: it is served throughout.
        TcpConnection c(QStringLiteral("127.0.0.1"), port);
        c.open();
        TServerMethods1Client p(&c);
        for (int i = 0; i < 5; ++i) {
            double usd = 0, eur = 0;
            EXPECT_EQ(p.KurlariAl(usd, eur), 1);
            QThread::msleep(100); // the pause between calls is what is tested: shorter than the idle time-out
        }
    });
}

TEST(ServerConnections, PastTheLimitANewConnectionIsClosedAndTheOpenOnesGoOn)
{
    auto d = std::make_shared<server::Dispatcher>();
    d->add(MethodId::KurlariAl, [](server::ServerCall &c) {
        c.setOut("usd", 1.0);
        c.setOut("eur", 2.0);
        c.setResult(std::int32_t(1));
    });
    server::RpcServer server(d);
    server::ServerLimits limits;
    limits.maxConnections = 2;
    server.setLimits(limits);
    QString error;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0, &error)) << error.toStdString();
    const quint16 port = server.port();
    whileServing([&] {
        auto first = std::make_unique<TcpConnection>(QStringLiteral("127.0.0.1"), port);
        first->open();
        auto second = std::make_unique<TcpConnection>(QStringLiteral("127.0.0.1"), port);
        second->open();
        RawClient third(port);
        EXPECT_GE(third.closedAfter(3000), 0); // refused: closed at once
        double usd = 0, eur = 0;
        EXPECT_EQ(TServerMethods1Client(first.get()).KurlariAl(usd, eur), 1);
        EXPECT_EQ(TServerMethods1Client(second.get()).KurlariAl(usd, eur), 1);
        // A place given back is taken again.
        second.reset();
        EXPECT_TRUE(pollUntil([&] { return server.connectionCount() <= 1; }, 10000, "the server to count the closed connection out"));
        TcpConnection again(QStringLiteral("127.0.0.1"), port);
        again.open();
        EXPECT_EQ(TServerMethods1Client(&again).KurlariAl(usd, eur), 1);
    });
    EXPECT_LE(server.connectionCount(), 2);
}

TEST(ServerConnections, ASubscriberThatTakesNoNotificationsIsDroppedNotFedForever)
{
    server::NotificationHub hub;
    int wakes = 0;
    const auto silent = hub.subscribe(QStringLiteral("sessiz"), [&] { ++wakes; });
    const auto taker = hub.subscribe(QStringLiteral("alan"));
    for (std::size_t i = 0; i <= server::NotificationHub::kMaxQueued; ++i) {
        hub.broadcast("{}", 0);
        taker->next(0); // the other one takes its notifications
    }
    EXPECT_TRUE(silent->dropped());
    EXPECT_FALSE(taker->dropped());
    EXPECT_EQ(hub.subscriberCount(), 1);
    EXPECT_GT(wakes, 0); // its connection was told, and ends
}
