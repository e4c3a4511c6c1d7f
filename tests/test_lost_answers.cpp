// A write whose answer was lost is not done twice: the request key of a write, the server's stored
// answers, the client's one retry over a new connection, and basket line numbers that are never given
// twice.

#include "store/database.h"
#include "demo_login.h"
#include "errors.h"
#include "frame.h"
#include "localenv.h"
#include "store/replay.h"
#include "server_process.h"
#include "servermethods.h"

#include <QMap>
#include <QMutex>
#include <QSemaphore>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <set>
#include <thread>

using namespace tarvik;

namespace {

constexpr int kDealerAccount = 100; // the demo dealer's own account
constexpr int kOtherAccount = 101;  // another account, which REP2 (type 2) may serve

// ---- the key on the wire -------------------------------------------------------------------------------

ExecuteRequest echoRequest(std::string key)
{
    ExecuteRequest r;
    r.id = 7;
    r.method = &methodInfo(MethodId::EchoString);
    r.params.emplace_back(QStringLiteral("x"));
    r.key = std::move(key);
    return r;
}

TEST(RequestKey, TravelsWithTheExecuteRequestAndIsAbsentWithoutOne)
{
    MessageParser parser;
    const std::string key = newRequestKey();
    EXPECT_EQ(key.size(), 32u);
    EXPECT_NE(key, newRequestKey());
    const QByteArray keyed = encodeExecute(echoRequest(key));
    EXPECT_EQ(Message(parser, keyed, false).request().key, key);
    const QByteArray plain = encodeExecute(echoRequest({}));
    EXPECT_FALSE(plain.contains("\"key\""));
    EXPECT_TRUE(Message(parser, plain, false).request().key.empty());
}

TEST(RequestKey, AMalformedKeyIsRefused)
{
    MessageParser parser;
    for (const char *frame : {R"({"op":"execute","id":1,"command":"TServerMethods1.EchoString","key":7,"params":["x"]})",
                              R"({"op":"execute","id":1,"command":"TServerMethods1.EchoString","key":"","params":["x"]})",
                              R"({"op":"execute","id":1,"command":"TServerMethods1.EchoString","key":"a b","params":["x"]})"}) {
        SCOPED_TRACE(frame);
        EXPECT_THROW(Message(parser, QByteArray(frame), false).request(), ConversionError);
    }
    EXPECT_THROW(encodeExecute(echoRequest(std::string(kMaxRequestKeyLength + 1, 'a'))), ConversionError);
}

TEST(RequestKey, TheWritesAreTheBasketOrdersBalancesAndMails)
{
    for (MethodId id : {MethodId::SepetEkle2, MethodId::SepetGuncelle2, MethodId::SepetSatirSil, MethodId::SepetHepsiniSil,
                        MethodId::SepetSecimGuncelle, MethodId::SiparisKaydet, MethodId::BakiyeDegistir, MethodId::BakiyeFiyatDegistir,
                        MethodId::BakiyeDuzenle, MethodId::MailGonserCari, MethodId::MailGonserCariNormal})
        EXPECT_TRUE(isWrite(id)) << methodInfo(id).name;
    for (MethodId id : {MethodId::SepetVer2, MethodId::BuyukGetir, MethodId::StokAraGetir, MethodId::OncekiSiparisler, MethodId::EchoString})
        EXPECT_FALSE(isWrite(id)) << methodInfo(id).name;
}

// ---- the answer cache on its own ----------------------------------------------------------------------

// A call of a write (SepetHepsiniSil unless told) for the cache, from machine `machine`; its handler is the test's.
struct CacheCall
{
    CacheCall(const std::string &key, const QString &machine, MethodId method = MethodId::SepetHepsiniSil)
    {
        session.authenticated = true;
        session.machineId = machine;
        ExecuteRequest r;
        r.method = &methodInfo(method);
        r.params.resize(static_cast<std::size_t>(r.method->paramCount()));
        r.key = key;
        call.emplace(std::move(r), nullptr, &session);
    }
    std::int32_t result() { return std::get<std::int32_t>(call->values().at(static_cast<std::size_t>(call->method().resultOrdinal()))); }
    server::Session session;
    std::optional<server::ServerCall> call;
};

TEST(AnswerCache, AKeySeenBeforeGetsTheFirstAnswerAndAFailedCallStoresNothing)
{
    server::AnswerCache cache;
    std::atomic<int> runs = 0;
    const server::Handler counting = [&](server::ServerCall &c) { c.setResult(std::int32_t(++runs)); };
    const server::Handler failing = [&](server::ServerCall &) {
        ++runs;
        throw RemoteError(QStringLiteral("EDatabaseError"), QStringLiteral("locked"));
    };

    CacheCall first("k1", QStringLiteral("M1")), again("k1", QStringLiteral("M1")), other("k2", QStringLiteral("M1")),
        elsewhere("k1", QStringLiteral("M2"));
    cache.run(*first.call, counting);
    cache.run(*again.call, counting);
    EXPECT_EQ(again.result(), 1);
    cache.run(*other.call, counting);
    EXPECT_EQ(other.result(), 2);
    cache.run(*elsewhere.call, counting); // keys are the machine's own
    EXPECT_EQ(elsewhere.result(), 3);

    CacheCall failed("k3", QStringLiteral("M1")), retried("k3", QStringLiteral("M1"));
    EXPECT_THROW(cache.run(*failed.call, failing), RemoteError);
    cache.run(*retried.call, counting);
    EXPECT_EQ(runs.load(), 5);
    EXPECT_EQ(retried.result(), 5);

    CacheCall mismatch("k1", QStringLiteral("M1"), MethodId::SepetSatirSil);
    try {
        cache.run(*mismatch.call, counting);
        ADD_FAILURE() << "a key given to another method was taken";
    } catch (const RemoteError &e) {
        EXPECT_EQ(e.className(), QStringLiteral("EDuplicateKey"));
    }
}

TEST(AnswerCache, ACallWithTheKeyOfARunningCallWaitsForItsAnswer)
{
    server::AnswerCache cache;
    QSemaphore entered, release;
    std::atomic<int> runs = 0;
    const server::Handler slow = [&](server::ServerCall &c) {
        const int n = ++runs;
        entered.release();
        release.acquire();
        c.setResult(std::int32_t(n));
    };
    CacheCall first("k", QStringLiteral("M")), second("k", QStringLiteral("M"));
    std::thread t([&] { cache.run(*first.call, slow); });
    entered.acquire();
    std::atomic<bool> answered = false;
    std::thread u([&] {
        cache.run(*second.call, slow);
        answered = true;
    });
    release.release(2); // the first call ends (and a second run of the handler, were there one, would too)
    t.join();
    u.join();
    EXPECT_TRUE(answered.load());
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(second.result(), 1);
}

TEST(AnswerCache, KeepsTheNewestKeysOfEachMachine)
{
    server::AnswerCache cache;
    int runs = 0;
    const server::Handler counting = [&](server::ServerCall &c) { c.setResult(std::int32_t(++runs)); };
    for (std::size_t i = 0; i <= server::AnswerCache::kPerMachine; ++i) {
        CacheCall c("k" + std::to_string(i), QStringLiteral("M"));
        cache.run(*c.call, counting);
    }
    EXPECT_EQ(cache.size(), server::AnswerCache::kPerMachine);
    CacheCall newest("k" + std::to_string(server::AnswerCache::kPerMachine), QStringLiteral("M")), oldest("k0", QStringLiteral("M"));
    cache.run(*newest.call, counting);
    EXPECT_EQ(newest.result(), int(server::AnswerCache::kPerMachine) + 1);
    cache.run(*oldest.call, counting); // forgotten: done again
    EXPECT_EQ(oldest.result(), int(server::AnswerCache::kPerMachine) + 2);
}

// ---- basket line numbers in a file made before they were kept apart ------------------------------------

TEST(BasketLineNumbers, AnOlderFileNumbersNewLinesPastEveryNumberUsed)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("eski.db"));
    std::vector<server::Migration> older;
    for (server::Migration &m : server::Database::standardMigrations())
        if (m.version <= 7)
            older.push_back(std::move(m));
    {
        server::Database db(path, older);
        db.exec(QStringLiteral("INSERT INTO cari (no, kod, adi) VALUES (100, '120.01.100', 'A'), (101, '120.01.101', 'B')"));
        db.exec(QStringLiteral("INSERT INTO stok (no, kod, adi, liste_fiyat) VALUES (1, 'S1', 'STOK', 10)"));
        db.exec(QStringLiteral("INSERT INTO sepet (sirano, cari, stok, miktar, birim_fiyat, kdv) VALUES (5, 100, 1, 2, 10, 20)"));
        db.exec(QStringLiteral("INSERT INTO siparis (idno, cari, teslim, kargo_turu, kargo_firma) VALUES (1, 100, 1, 1, 1)"));
        db.exec(QStringLiteral("INSERT INTO siparis_satir (siparis, stok, miktar, birim_fiyat, kdv, tarih, sepet_sirano)"
                               " VALUES (1, 1, 1, 10, 20, '2026-01-01', 9)"));
    }
    server::Database db(path);
    EXPECT_GE(db.schemaVersion(), 8);
    QSqlQuery kept = db.exec(QStringLiteral("SELECT sirano, miktar FROM sepet"));
    ASSERT_TRUE(kept.next());
    EXPECT_EQ(kept.value(0).toInt(), 5);
    EXPECT_EQ(kept.value(1).toDouble(), 2.0);
    kept.finish();
    const auto add = [&](int account) {
        return db.exec(QStringLiteral("INSERT INTO sepet (cari, stok, miktar, birim_fiyat, kdv) VALUES (?, 1, 1, 10, 20)"), {account})
            .lastInsertId()
            .toInt();
    };
    const int next = add(101);
    EXPECT_EQ(next, 10); // past the order line that came from line 9
    db.exec(QStringLiteral("DELETE FROM sepet WHERE sirano = ?"), {next});
    EXPECT_EQ(add(100), 11);
}

// ---- a relay that loses answers ---------------------------------------------------------------------------

// Passes every frame between a client and the server on a thread of its own. After it passed an execute
// request of a command set to be cut, it drops the client's connection as soon as the server's answer
// comes, without passing it: the server did the work, the client never hears of it.
class CuttingRelay : public QThread
{
public:
    explicit CuttingRelay(quint16 serverPort) : serverPort_(serverPort)
    {
        start();
        ready_.acquire();
    }
    ~CuttingRelay() override
    {
        quit();
        wait();
    }

    quint16 port() const { return port_; }
    // The next `times` requests of `command` ("TServerMethods1.SepetEkle2") lose their answer.
    void cut(const QString &command, int times = 1)
    {
        QMutexLocker lock(&mutex_);
        cuts_[command] = times;
    }
    int requests(const QString &command)
    {
        QMutexLocker lock(&mutex_);
        return int(commands_.count(command));
    }
    std::atomic<int> connections = 0;
    std::atomic<int> answersLost = 0;

protected:
    void run() override
    {
        QTcpServer listener;
        listener.listen(QHostAddress::LocalHost, 0);
        port_ = listener.serverPort();
        QObject::connect(&listener, &QTcpServer::newConnection, &listener, [this, &listener] {
            while (QTcpSocket *client = listener.nextPendingConnection())
                relay(client);
        });
        ready_.release();
        exec();
    }

private:
    struct Pair
    {
        FrameDecoder decoder;
        MessageParser parser;
        bool loseAnswer = false;
    };

    void relay(QTcpSocket *client)
    {
        auto *upstream = new QTcpSocket(client);
        upstream->connectToHost(QHostAddress::LocalHost, serverPort_);
        if (!upstream->waitForConnected(5000)) {
            client->abort();
            return;
        }
        ++connections;
        auto pair = std::make_shared<Pair>();
        QObject::connect(upstream, &QTcpSocket::readyRead, client, [this, client, upstream, pair] {
            const QByteArray bytes = upstream->readAll();
            if (pair->loseAnswer) {
                pair->loseAnswer = false;
                ++answersLost;
                client->abort();
                upstream->abort();
                return;
            }
            client->write(bytes);
        });
        QObject::connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
        QObject::connect(client, &QTcpSocket::readyRead, client, [this, client, upstream, pair] {
            const QByteArray bytes = client->readAll();
            std::size_t at = 0;
            while (at < static_cast<std::size_t>(bytes.size())) {
                at += pair->decoder.feed(bytes.constData() + at, static_cast<std::size_t>(bytes.size()) - at);
                while (std::optional<Frame> f = pair->decoder.take()) {
                    if (f->kind == FrameKind::Json) {
                        Message m(pair->parser, f->payload);
                        if (m.op() == "execute") {
                            const QString command = QString::fromStdString(m.stringField("command"));
                            QMutexLocker lock(&mutex_);
                            commands_ << command;
                            if (cuts_.value(command) > 0) {
                                --cuts_[command];
                                pair->loseAnswer = true;
                            }
                        }
                    }
                    upstream->write(frameHeader(f->kind, f->payload.size()) + f->payload);
                }
            }
        });
    }

    quint16 serverPort_;
    std::atomic<quint16> port_ = 0;
    QSemaphore ready_;
    QMutex mutex_;
    QMap<QString, int> cuts_;
    QStringList commands_;
};

// ---- against a real server ---------------------------------------------------------------------------

class LostAnswers : public ::testing::Test
{
protected:
    struct Shared
    {
        QTemporaryDir dir;
        std::optional<ServerProcess> server;
        QString dbPath;
    };

    static void SetUpTestSuite()
    {
        shared_ = new Shared;
        shared_->dbPath = shared_->dir.filePath(QStringLiteral("demo.db"));
        shared_->server.emplace(QStringList{QStringLiteral("--db"), shared_->dbPath, QStringLiteral("--demo"),
                                            QStringLiteral("--demo-stocks"), QStringLiteral("300")});
    }
    static void TearDownTestSuite()
    {
        delete shared_;
        shared_ = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(shared_->server->port(), 0) << "the demo server did not start";
        dealer = connect(shared_->server->port());
        p.emplace(dealer.get());
        p->SepetHepsiniSil(me());
        ASSERT_EQ(p->SepetVer2(kDealerAccount).rowCount(), 0);
    }

    static std::unique_ptr<TcpConnection> connect(quint16 port, const QString &role = QStringLiteral("dealer"))
    {
        auto c = std::make_unique<TcpConnection>(QStringLiteral("127.0.0.1"), port);
        Credentials k = demoCredentials(role);
        if (role != QLatin1String("dealer")) {
            k.machine = QStringLiteral("TEST-%1").arg(role.toUpper());
            EXPECT_TRUE(demo_db::registerMachine(shared_->dbPath, k.machine, role));
        }
        c->setCredentials(k);
        c->open();
        return c;
    }

    static std::unique_ptr<TSonucBilgisi> me(int account = kDealerAccount)
    {
        auto b = std::make_unique<TSonucBilgisi>();
        b->setCARINO(account);
        return b;
    }

    static std::vector<Value> addition(int stock, double quantity)
    {
        std::vector<Value> v;
        v.emplace_back(std::unique_ptr<TransferObject>(me()));
        v.emplace_back(std::int32_t(kDealerAccount));
        v.emplace_back(std::int32_t(stock));
        v.emplace_back(QString());
        v.emplace_back(QString());
        v.emplace_back(quantity);
        v.emplace_back(20.0);
        v.emplace_back(10.0);
        v.emplace_back(0.0);
        v.emplace_back(std::int32_t(0));
        v.emplace_back(std::int32_t(0));
        v.emplace_back(0.0);
        v.emplace_back(0.0);
        v.emplace_back(0.0);
        return v;
    }

    static std::vector<Value> order()
    {
        std::vector<Value> v;
        v.emplace_back(std::unique_ptr<TransferObject>(me()));
        v.emplace_back(std::int32_t(kDealerAccount));
        v.emplace_back(std::int32_t(2));
        v.emplace_back(std::int32_t(1));
        v.emplace_back(QStringLiteral("Deneme"));
        v.emplace_back(std::int32_t(0));
        v.emplace_back(std::int32_t(1));
        return v;
    }

    // One call with the key given (not one the connection makes up); its result value.
    static Value send(TcpConnection &c, MethodId method, std::vector<Value> params, const std::string &key)
    {
        ExecuteRequest r;
        r.method = &methodInfo(method);
        r.params = std::move(params);
        r.key = key;
        ExecuteResult answer = c.execute(std::move(r));
        return std::move(answer.values.at(static_cast<std::size_t>(methodInfo(method).resultOrdinal())));
    }

    double quantityOf(int stock)
    {
        const DataTable t = p->SepetVer2(kDealerAccount);
        double q = 0;
        int lines = 0;
        for (int r = 0; r < t.rowCount(); ++r)
            if (t.integer(r, t.indexOf(u"STOKNO")) == stock) {
                q += t.real(r, t.indexOf(u"MIKTAR"));
                ++lines;
            }
        EXPECT_LE(lines, 1);
        return q;
    }
    int orders() { return p->OncekiSiparisler(kDealerAccount)->table().rowCount(); }

    std::unique_ptr<TcpConnection> dealer;
    std::optional<TServerMethods1Client> p;
    static Shared *shared_;
};

LostAnswers::Shared *LostAnswers::shared_ = nullptr;

} // namespace

TEST_F(LostAnswers, AnAdditionSentTwiceWithOneKeyAddsOnce)
{
    const std::string key = newRequestKey();
    EXPECT_EQ(std::get<std::int32_t>(send(*dealer, MethodId::SepetEkle2, addition(10005, 2), key)), 1);
    EXPECT_EQ(std::get<std::int32_t>(send(*dealer, MethodId::SepetEkle2, addition(10005, 2), key)), 1);
    EXPECT_EQ(quantityOf(10005), 2.0);
    // The same key on a new connection of the same machine is the same call.
    auto again = connect(shared_->server->port());
    EXPECT_EQ(std::get<std::int32_t>(send(*again, MethodId::SepetEkle2, addition(10005, 2), key)), 1);
    EXPECT_EQ(quantityOf(10005), 2.0);
    // Another key is another addition.
    EXPECT_EQ(std::get<std::int32_t>(send(*dealer, MethodId::SepetEkle2, addition(10005, 2), newRequestKey())), 1);
    EXPECT_EQ(quantityOf(10005), 4.0);
}

TEST_F(LostAnswers, AnOrderSentTwiceWithOneKeyIsSavedOnceAndAnsweredAlike)
{
    ASSERT_EQ(p->SepetEkle2(me(), kDealerAccount, 10006, QString(), QString(), 1, 20, 10, 0, 0, 0, 0, 0, 0), 1);
    const int before = orders();
    const std::string key = newRequestKey();
    const Value first = send(*dealer, MethodId::SiparisKaydet, order(), key);
    const Value second = send(*dealer, MethodId::SiparisKaydet, order(), key);
    EXPECT_TRUE(std::get<bool>(first));
    EXPECT_EQ(std::get<bool>(second), std::get<bool>(first));
    EXPECT_EQ(orders(), before + 1);
    // Done again under another key: the basket is empty now, so nothing is accepted.
    EXPECT_FALSE(std::get<bool>(send(*dealer, MethodId::SiparisKaydet, order(), newRequestKey())));
    EXPECT_EQ(orders(), before + 1);
}

TEST_F(LostAnswers, AKeyIsOneCallOfOneMethod)
{
    const std::string key = newRequestKey();
    send(*dealer, MethodId::SepetEkle2, addition(10005, 1), key);
    try {
        send(*dealer, MethodId::SiparisKaydet, order(), key);
        ADD_FAILURE() << "the order was taken under the key of an addition";
    } catch (const ServerError &e) {
        EXPECT_EQ(e.className(), QStringLiteral("EDuplicateKey"));
    }
    EXPECT_TRUE(dealer->isOpen());
}

TEST_F(LostAnswers, TheClientSendsAWriteAgainWhenItsAnswerIsLost)
{
    CuttingRelay relay(shared_->server->port());
    TcpConnection c(QStringLiteral("127.0.0.1"), relay.port());
    demoGirisi(c);
    c.open();
    TServerMethods1Client viaRelay(&c);

    relay.cut(QStringLiteral("TServerMethods1.SepetEkle2"));
    EXPECT_EQ(viaRelay.SepetEkle2(me(), kDealerAccount, 10007, QString(), QString(), 3, 20, 10, 0, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(relay.answersLost.load(), 1);
    EXPECT_EQ(relay.requests(QStringLiteral("TServerMethods1.SepetEkle2")), 2);
    EXPECT_EQ(relay.connections.load(), 2);
    EXPECT_EQ(c.retries(), 1);
    EXPECT_EQ(quantityOf(10007), 3.0);

    const int before = orders();
    relay.cut(QStringLiteral("TServerMethods1.SiparisKaydet"));
    EXPECT_TRUE(viaRelay.SiparisKaydet(me(), kDealerAccount, 2, 1, QStringLiteral("Deneme"), 0, 1));
    EXPECT_EQ(relay.answersLost.load(), 2);
    EXPECT_EQ(c.retries(), 2);
    EXPECT_EQ(orders(), before + 1);
    EXPECT_EQ(quantityOf(10007), 0.0);

    // Lost twice: the call fails as a connection failure, and the work is still done once.
    relay.cut(QStringLiteral("TServerMethods1.SepetEkle2"), 2);
    EXPECT_THROW(viaRelay.SepetEkle2(me(), kDealerAccount, 10008, QString(), QString(), 1, 20, 10, 0, 0, 0, 0, 0, 0), ConnectionError);
    EXPECT_EQ(quantityOf(10008), 1.0);
}

TEST_F(LostAnswers, AReadIsNotSentAgain)
{
    CuttingRelay relay(shared_->server->port());
    TcpConnection c(QStringLiteral("127.0.0.1"), relay.port());
    demoGirisi(c);
    c.open();
    relay.cut(QStringLiteral("TServerMethods1.SepetVer2"));
    EXPECT_THROW(TServerMethods1Client(&c).SepetVer2(kDealerAccount), ConnectionError);
    EXPECT_EQ(relay.requests(QStringLiteral("TServerMethods1.SepetVer2")), 1);
    EXPECT_EQ(relay.connections.load(), 1);
    EXPECT_EQ(c.retries(), 0);
    EXPECT_FALSE(c.isOpen());
}

TEST_F(LostAnswers, BasketLineNumbersAreNeverGivenTwice)
{
    auto repConnection = connect(shared_->server->port(), QStringLiteral("rep2"));
    TServerMethods1Client rep(repConnection.get());
    rep.SepetHepsiniSil(me(kOtherAccount));
    const auto lines = [](TServerMethods1Client &proxy, int account) {
        std::vector<int> out;
        const DataTable t = proxy.SepetVer2(account);
        for (int r = 0; r < t.rowCount(); ++r)
            out.push_back(int(t.integer(r, t.indexOf(u"SIRANO"))));
        return out;
    };
    std::set<int> seen;
    // A deleted line, an ordered line, lines of two accounts: every new line gets a number of its own.
    ASSERT_EQ(p->SepetEkle2(me(), kDealerAccount, 10005, QString(), QString(), 1, 20, 10, 0, 0, 0, 0, 0, 0), 1);
    int line = lines(*p, kDealerAccount).at(0);
    seen.insert(line);
    ASSERT_EQ(p->SepetSatirSil(me(), line, QString()), 1);
    ASSERT_EQ(rep.SepetEkle2(me(kOtherAccount), kOtherAccount, 10005, QString(), QString(), 1, 20, 10, 0, 0, 0, 0, 0, 0), 1);
    line = lines(rep, kOtherAccount).at(0);
    EXPECT_TRUE(seen.insert(line).second) << line;
    ASSERT_EQ(rep.SepetSatirSil(me(kOtherAccount), line, QString()), 1);
    ASSERT_EQ(p->SepetEkle2(me(), kDealerAccount, 10006, QString(), QString(), 1, 20, 10, 0, 0, 0, 0, 0, 0), 1);
    line = lines(*p, kDealerAccount).at(0);
    EXPECT_TRUE(seen.insert(line).second) << line;
    ASSERT_TRUE(p->SiparisKaydet(me(), kDealerAccount, 2, 1, QStringLiteral("Deneme"), 0, 1));
    ASSERT_EQ(rep.SepetEkle2(me(kOtherAccount), kOtherAccount, 10006, QString(), QString(), 1, 20, 10, 0, 0, 0, 0, 0, 0), 1);
    line = lines(rep, kOtherAccount).at(0);
    EXPECT_TRUE(seen.insert(line).second) << line;
    rep.SepetHepsiniSil(me(kOtherAccount));
}
