// Every kind of value over a real loopback socket, against the server library with handlers made for the
// test: streams larger than one chunk, callbacks during a call, tables, JSON arrays, Double outs.

#include "connection.h"
#include "errors.h"
#include "frame_socket.h"
#include "net/rpc_server.h"
#include "servermethods.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>

#include "test_support_qt.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace tarvik;
using namespace std::chrono_literals;

namespace {


// Client-side callback for the call-back test. It keeps every argument in arrival order and always
// answers "true", so the server handler's count of "true" answers equals the number of callbacks
// it made.
class Recorder final : public RemoteCallback
{
public:
    using RemoteCallback::RemoteCallback;
    // Arguments in the order the server sent them. The callback test compares the whole vector, so
    // a lost, repeated or reordered callback fails it.
    std::vector<std::string> received;
    QByteArray Execute(std::string_view arg) override
    {
        // Copies the view into an owned std::string, so the text stays valid after Execute
        // returns.
        received.emplace_back(arg);
        return "true";
    }
};

// Deterministic filler that both the server handler and the test call with the same length. The
// expected bytes never travel with the answer, and each byte depends on its index, so the
// comparison checks order as well as length.
QByteArray pattern(qsizetype n)
{
    // Left uninitialized because the loop writes every byte.
    QByteArray b(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        b[i] = static_cast<char>((i * 131) ^ (i >> 11));
    return b;
}

} // namespace

class ValueKinds : public ::testing::Test
{
protected:
    // Registers one handler per method used below, then listens on loopback port 0 so the system
    // picks a free port, which open() reads back. Because the ASSERT is in SetUp, a failed listen
    // stops the test before any call is made.
    void SetUp() override
    {
        auto d = std::make_shared<server::Dispatcher>();
        d->add(MethodId::BelgeIndir2, [](server::ServerCall &c) {
            // Size is 3 MiB + 5 + sirano. The stream test passes sirano 2, giving 3145728 + 7 =
            // 3145735 bytes, which the client also reports through the "size" out.
            const QByteArray bytes = pattern(3 * 1024 * 1024 + 5 + c.integer("sirano"));
            c.setOut("size", std::int64_t(bytes.size()));
            // The file name comes from the object parameter, so it also proves the object arrived.
            // CARINO 77 gives "rapor-77.pdf".
            c.setOut("adi", QStringLiteral("rapor-%1.pdf").arg(c.objectAs<TSonucBilgisi>("bilgi")->CARINO()));
            c.setResult(StreamValue{bytes});
        });
        d->add(MethodId::DosyaIndir, [](server::ServerCall &c) {
            // An empty stream, so the client must hand back a zero-length device rather than null.
            c.setOut("size", std::int64_t(0));
            c.setResult(StreamValue{});
        });
        // Calls the "geri" callback nekadar times while this call is still open, passing
        // {"sayfa":i}, and counts the "true" answers. With nekadar 3 and a Recorder, the result is
        // 3.
        d->add(MethodId::MobilStokaraGeri, [](server::ServerCall &c) {
            int trues = 0;
            for (int i = 1; i <= c.integer("nekadar"); ++i)
                trues += c.callBack("geri", "{\"sayfa\":" + std::to_string(i) + "}") == "true";
            c.setResult(std::int32_t(trues));
        });
        d->add(MethodId::KurlariAl, [](server::ServerCall &c) {
            // Both values are compared with exact equality on the client, so the encoding must
            // give back the same double.
            c.setOut("usd", 34.1234);
            c.setOut("eur", 36.5);
            c.setResult(std::int32_t(1));
        });
        // A JSON array whose elements mix an object holding non-ASCII text and a bare number.
        d->add(MethodId::CarileriVer, [](server::ServerCall &c) { c.setResult(JsonText{R"([{"CARINO":120,"ADI":"ÖZ OTO"},2])"}); });
        d->add(MethodId::CariAra, [](server::ServerCall &c) {
            DataTable t;
            t.addColumn(QStringLiteral("CARINO"), DbxType::Int32);
            t.addColumn(QStringLiteral("CARIADI"), DbxType::WideString);
            // The first row echoes the argument, so "ÇAĞLAR" becomes "ÇAĞLAR OTO". The second row
            // has a null QVariant, which must reach the reader as an invalid value.
            t.appendRow({120, QString(c.string("aranan") + QStringLiteral(" OTO"))});
            t.appendRow({121, QVariant()});
            c.setResult(std::move(t));
        });
        // The test expects the class name "Exception" and this exact message on the client.
        d->add(MethodId::SepetSayisi, [](server::ServerCall &) { throw std::runtime_error("veritabanı kapalı"); });
        // Returns a string where the test expects the server to report "could not encode" instead
        // of sending an answer.
        d->add(MethodId::SepetVer2, [](server::ServerCall &c) { c.setResult(QStringLiteral("tablo değil")); });
        server_ = std::make_unique<server::RpcServer>(d);
        QString error;
        ASSERT_TRUE(server_->listen(QHostAddress::LocalHost, 0, &error)) << error.toStdString();
    }

    // Each call makes a new, separately opened connection to this server.
    std::unique_ptr<TcpConnection> open()
    {
        auto c = std::make_unique<TcpConnection>(QStringLiteral("127.0.0.1"), server_->port());
        c->open();
        return c;
    }

    std::unique_ptr<server::RpcServer> server_;
};

TEST_F(ValueKinds, StreamsArriveWholeAcrossSeveralChunks)
{
    whileServing([&] {
        auto c = open();
        TServerMethods1Client p(c.get());
        auto bilgi = std::make_unique<TSonucBilgisi>();
        bilgi->setCARINO(77);
        std::int64_t size = 0;
        QString name;
        // sirano 2 makes the server send 3145735 bytes.
        QIODevice *s = p.BelgeIndir2(2, size, name, std::move(bilgi));
        EXPECT_EQ(size, 3 * 1024 * 1024 + 7);
        EXPECT_EQ(name, QStringLiteral("rapor-77.pdf"));
        // Rebuilds the same pattern locally and compares every byte.
        EXPECT_EQ(s->readAll(), pattern(size));

        // Starts at -1 so the check proves the out value was written.
        std::int64_t none = -1;
        QIODevice *empty = p.DosyaIndir(none);
        EXPECT_EQ(none, 0);
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(empty->size(), 0);
    });
}

TEST_F(ValueKinds, TheServerCallsBackWhileTheMethodRuns)
{
    whileServing([&] {
        auto c = open();
        TServerMethods1Client p(c.get());
        auto geri = std::make_shared<Recorder>(QStringLiteral("geri"));
        // The 3 is nekadar; the result is the number of "true" answers from the Recorder.
        EXPECT_EQ(p.MobilStokaraGeri(QStringLiteral("FİLTRE"), nullptr, 0, 3, geri), 3);
        EXPECT_EQ(geri->received, (std::vector<std::string>{R"({"sayfa":1})", R"({"sayfa":2})", R"({"sayfa":3})"}));
    });
}

TEST_F(ValueKinds, DoublesTablesAndJsonArrays)
{
    whileServing([&] {
        auto c = open();
        TServerMethods1Client p(c.get());
        double usd = 0, eur = 0;
        EXPECT_EQ(p.KurlariAl(usd, eur), 1);
        EXPECT_EQ(usd, 34.1234);
        EXPECT_EQ(eur, 36.5);

        TableReader *r = p.CariAra(std::make_unique<TSonucBilgisi>(), QStringLiteral("ÇAĞLAR"));
        // The short-circuit keeps a null reader from being dereferenced.
        ASSERT_TRUE(r && r->next());
        EXPECT_EQ(r->value(u"CARIADI").toString(), QStringLiteral("ÇAĞLAR OTO"));
        ASSERT_TRUE(r->next());
        // The null cell of the second row comes back as an invalid QVariant.
        EXPECT_FALSE(r->value(u"CARIADI").isValid());
        EXPECT_FALSE(r->next());

        const QJsonArray *a = p.CarileriVer();
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->size(), 2);
        EXPECT_EQ(a->at(0).toObject().value(u"ADI").toString(), QStringLiteral("ÖZ OTO"));
    });
}

TEST_F(ValueKinds, HandlerFailuresBecomeServerErrors)
{
    whileServing([&] {
        auto c = open();
        TServerMethods1Client p(c.get());
        try {
            p.SepetSayisi(std::make_unique<TSonucBilgisi>());
            ADD_FAILURE();
        } catch (const ServerError &e) {
            EXPECT_EQ(e.className(), QStringLiteral("Exception"));
            EXPECT_EQ(e.message(), QStringLiteral("veritabanı kapalı"));
        }
        // A handler that answers with the wrong kind is caught by the server, not sent half-made.
        try {
            p.SepetVer2(1);
            ADD_FAILURE();
        } catch (const ServerError &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("could not encode"))) << e.message().toStdString();
        }
        // Neither failure closes the connection.
        EXPECT_TRUE(c->isOpen());
    });
}

TEST_F(ValueKinds, ClonesAreIndependentConnections)
{
    whileServing([&] {
        auto a = open();
        auto b = a->clone();
        // A clone copies the settings but starts closed.
        EXPECT_FALSE(b->isOpen());
        b->open();
        TServerMethods1Client pa(a.get()), pb(b.get());
        double u1 = 0, e1 = 0, u2 = 0, e2 = 0;
        pa.KurlariAl(u1, e1);
        a->close();
        // b still works after a is closed.
        pb.KurlariAl(u2, e2);
        EXPECT_EQ(u1, u2);
        // Calling through the closed connection raises ConnectionError.
        EXPECT_THROW(pa.KurlariAl(u1, e1), ConnectionError);
    });
}

// A peer that answers with a stream and hangs up half-way: the call fails and no partial stream is given.
TEST(TruncatedAnswers, AStreamCutShortFailsTheCallAndHandsOverNothing)
{
    // Hands the port chosen in the peer thread to the test thread; get() blocks until listen has
    // run.
    std::promise<quint16> portPromise;
    // A hand-written peer on its own thread, because the client call blocks the test thread.
    std::thread peer([&] {
        QTcpServer listener;
        listener.listen(QHostAddress::LocalHost, 0);
        portPromise.set_value(listener.serverPort());
        // If no client arrives within 10 s the thread returns and the test fails on its own
        // expectations.
        if (!listener.waitForNewConnection(10000))
            return;
        QTcpSocket *s = listener.nextPendingConnection();
        FrameSocket frames(*s);
        frames.receive(5000); // hello
        frames.send(FrameKind::Json, encodeWelcome("kesik"), 5000);
        frames.receive(5000); // execute
        // Announces a 100-byte stream.
        frames.send(FrameKind::Json, R"({"op":"result","id":1,"values":[100,{"stream":100}]})", 5000);
        // Only 40 of the announced 100 bytes are sent before hanging up.
        frames.send(FrameKind::Binary, QByteArray(40, 'x'), 5000);
        s->disconnectFromHost();
        // Blocks until the frames and the close have gone out, before the socket is destroyed at
        // thread end.
        if (s->state() != QAbstractSocket::UnconnectedState)
            s->waitForDisconnected(5000);
    });
    TcpConnection c(QStringLiteral("127.0.0.1"), portPromise.get_future().get());
    c.open();
    TServerMethods1Client p(&c);
    std::int64_t size = 0;
    EXPECT_THROW(p.DosyaIndir(size), ConnectionError);
    // The out stays 0, so a failed call sets no outs.
    EXPECT_EQ(size, 0);
    EXPECT_FALSE(c.isOpen());
    // Joined last, after the client has seen the hang-up.
    peer.join();
}
