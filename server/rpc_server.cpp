#include "rpc_server.h"

#include "database.h"

#include "errors.h"
#include "frame_socket.h"
#include "json_writer.h"
#include "notification_hub.h"

#include <QMutex>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <list>

namespace tarvik::server {

namespace {

constexpr int kHandshakeTimeoutMs = 10000;
constexpr int kPollMs = 200;
constexpr int kSendTimeoutMs = 60000;
constexpr int kNotifyTimeoutMs = 10000;
constexpr std::string_view kChannelName = "Lumaro";

QString qs(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

// The frames of one client connection, for the handlers that call back into the client.
class FrameChannel
{
public:
    FrameChannel(QTcpSocket &socket, const std::atomic<bool> &stopping)
        : socket_(socket), frames_(socket), stopping_(stopping)
    {
    }

    void send(const QByteArray &json) { frames_.send(FrameKind::Json, json, kSendTimeoutMs); }
    void sendStream(const QByteArray &bytes) { frames_.sendStream(bytes, kSendTimeoutMs); }

    // Next frame, or nullopt when the server is stopping or the peer went away.
    std::optional<Frame> next(int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!stopping_.load()) {
            if (socket_.state() != QAbstractSocket::ConnectedState && socket_.bytesAvailable() == 0)
                return std::nullopt;
            const int slice = timeoutMs < 0 ? kPollMs : static_cast<int>(std::min<qint64>(kPollMs, deadline.remainingTime()));
            if (auto f = frames_.tryReceive(slice))
                return f;
            if (timeoutMs >= 0 && deadline.hasExpired())
                throw ConnectionError(QStringLiteral("no frame within %1 ms").arg(timeoutMs));
        }
        return std::nullopt;
    }

    MessageParser &parser() { return parser_; }

    // False once the peer has gone (looks at the socket without waiting).
    bool alive()
    {
        if (socket_.state() == QAbstractSocket::ConnectedState)
            socket_.waitForReadyRead(0);
        return socket_.state() == QAbstractSocket::ConnectedState;
    }

private:
    QTcpSocket &socket_;
    FrameSocket frames_;
    MessageParser parser_;
    const std::atomic<bool> &stopping_;
};

// ---- ServerCall ------------------------------------------------------------------------------------------

ServerCall::ServerCall(ExecuteRequest request, FrameChannel *channel, const Session *session, QString presentedPassword)
    : request_(std::move(request))
    , values_(static_cast<std::size_t>(request_.method->ordinalCount()))
    , channel_(channel)
    , session_(session)
    , presentedPassword_(std::move(presentedPassword))
{
}

const Session &ServerCall::session() const
{
    static const Session anonymous;
    return session_ ? *session_ : anonymous;
}

int ServerCall::ordinal(std::string_view param) const
{
    const auto &params = request_.method->params;
    for (std::size_t i = 0; i < params.size(); ++i)
        if (params[i].name == param)
            return static_cast<int>(i);
    throw std::logic_error("no parameter " + std::string(param) + " in " + std::string(request_.method->name));
}

const Value &ServerCall::input(std::string_view param) const
{
    return request_.params[static_cast<std::size_t>(ordinal(param))];
}

QString ServerCall::string(std::string_view p) const { return std::get<QString>(input(p)); }
std::int32_t ServerCall::integer(std::string_view p) const { return std::get<std::int32_t>(input(p)); }
std::int64_t ServerCall::int64(std::string_view p) const { return std::get<std::int64_t>(input(p)); }
double ServerCall::number(std::string_view p) const { return std::get<double>(input(p)); }
bool ServerCall::boolean(std::string_view p) const { return std::get<bool>(input(p)); }

const TransferObject *ServerCall::object(std::string_view p) const
{
    const Value &v = input(p);
    if (auto o = std::get_if<std::unique_ptr<TransferObject>>(&v))
        return o->get();
    return nullptr;
}

void ServerCall::setOut(std::string_view param, Value value)
{
    values_[static_cast<std::size_t>(ordinal(param))] = std::move(value);
}

void ServerCall::setResult(Value value)
{
    values_[static_cast<std::size_t>(request_.method->resultOrdinal())] = std::move(value);
}

std::string ServerCall::callBack(std::string_view param, std::string_view argumentJson)
{
    const auto *cb = std::get_if<CallbackValue>(&input(param));
    if (!cb || !channel_)
        return "null";
    JsonWriter w;
    w.beginObject();
    w.key("op"); w.value("callback");
    w.key("id"); w.value(request_.id);
    w.key("callback"); w.value(cb->id);
    w.key("arg"); w.raw(argumentJson);
    w.endObject();
    channel_->send(w.data());
    auto f = channel_->next(kSendTimeoutMs);
    if (!f || f->kind != FrameKind::Json)
        throw ConnectionError(QStringLiteral("the client did not answer the callback"));
    Message m(channel_->parser(), f->payload);
    if (m.op() != "callback-result")
        throw ProtocolError(QStringLiteral("expected the callback's answer, got \"%1\"").arg(QString::fromStdString(m.op())));
    return m.rawField("result");
}

// ---- Dispatcher ------------------------------------------------------------------------------------------

void Dispatcher::add(MethodId method, Handler handler)
{
    handlers_[static_cast<std::size_t>(method)] = std::move(handler);
}

const Handler *Dispatcher::find(MethodId method) const
{
    const Handler &h = handlers_[static_cast<std::size_t>(method)];
    return h ? &h : nullptr;
}

Session Dispatcher::authenticate(const Credentials &credentials) const
{
    if (authenticator_)
        return authenticator_(credentials);
    Session s;
    s.machineId = credentials.machine.trimmed();
    return s;
}

// ---- connection thread -----------------------------------------------------------------------------------

namespace {

class ConnectionThread final : public QThread
{
public:
    ConnectionThread(qintptr descriptor, std::shared_ptr<const Dispatcher> dispatcher,
                     std::shared_ptr<NotificationHub> hub, const std::atomic<bool> &stopping,
                     std::shared_ptr<const QSslConfiguration> tls)
        : descriptor_(descriptor), dispatcher_(std::move(dispatcher)), hub_(std::move(hub)), stopping_(stopping)
        , tls_(std::move(tls))
    {
    }

    // Waits for the thread to end; afterwards everything run() did is visible to the caller (QThread's own
    // wait is not seen by the thread sanitizer, the atomic's release and acquire are).
    void join()
    {
        wait();
        [[maybe_unused]] const bool ended = ended_.load(std::memory_order_acquire);
    }
    bool hasEnded() const { return ended_.load(std::memory_order_acquire); }

protected:
    void run() override
    {
        serveConnection();
        ended_.store(true, std::memory_order_release);
    }

private:
    void serveConnection()
    {
        // The database connections this thread made are its own to close, after every query of them is
        // gone (another thread, or this one after it has ended, would find them still in use).
        struct CloseConnections
        {
            ~CloseConnections() { Database::closeThreadConnections(); }
        } closeConnections;
        QSslSocket socket;
        if (!socket.setSocketDescriptor(descriptor_)) {
            qWarning("tarvik-server: cannot take a new connection: %s", qUtf8Printable(socket.errorString()));
            return;
        }
        socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        peer_ = socket.peerAddress().toString() + QLatin1Char(':') + QString::number(socket.peerPort());
        FrameChannel channel(socket, stopping_);
        if (tls_ && !startTls(socket, channel))
            return;
        // Nothing may leave the thread: a failure ends this connection alone, told to the peer when it
        // still listens, and logged.
        try {
            if (handshake(channel))
                serve(channel);
        } catch (const RemoteError &e) {
            // The connection is out of step or gone.
            endWith(channel, e.className(), e.message());
        } catch (const std::exception &e) {
            endWith(channel, QStringLiteral("Exception"), QString::fromUtf8(e.what()));
        }
        socket.disconnectFromHost();
        if (socket.state() != QAbstractSocket::UnconnectedState)
            socket.waitForDisconnected(1000);
    }

    // The TLS handshake of a new connection. A client that starts in plain TCP (a frame's first byte is
    // the high byte of its length, never a TLS record's 0x16) is told in plain why it is refused.
    bool startTls(QSslSocket &socket, FrameChannel &channel)
    {
        QDeadlineTimer deadline(kHandshakeTimeoutMs);
        while (socket.bytesAvailable() == 0 && !stopping_.load() && !deadline.hasExpired()
               && socket.state() == QAbstractSocket::ConnectedState)
            socket.waitForReadyRead(static_cast<int>(std::min<qint64>(kPollMs, deadline.remainingTime())));
        char first = 0;
        if (socket.peek(&first, 1) != 1)
            return false; // gone, silent or the server is stopping
        if (first != 0x16) {
            endWith(channel, QStringLiteral("ETransportSecurity"), QStringLiteral("this server accepts TLS connections only"));
            return false;
        }
        socket.setSslConfiguration(*tls_);
        socket.startServerEncryption();
        if (socket.waitForEncrypted(static_cast<int>(std::max<qint64>(1, deadline.remainingTime()))))
            return true;
        log(QStringLiteral("refused"), QStringLiteral("ETransportSecurity"), QStringLiteral("TLS handshake failed: ") + socket.errorString());
        return false;
    }

    void log(const QString &what, const QString &className, const QString &message) const
    {
        qWarning("tarvik-server: connection %s: %s: %s: %s", qUtf8Printable(peer_), qUtf8Printable(what),
                 qUtf8Printable(className), qUtf8Printable(message));
    }

    // Ends the connection on a failure: logged, and sent to the peer as an error when it still listens.
    void endWith(FrameChannel &channel, const QString &className, const QString &message)
    {
        log(QStringLiteral("closed after a failure"), className, message);
        try {
            channel.send(encodeError(-1, className, message));
        } catch (const RemoteError &e) {
            // Usually a ConnectionError: the peer is gone.
            log(QStringLiteral("the failure could not be sent"), e.className(), e.message());
        } catch (const std::exception &e) {
            log(QStringLiteral("the failure could not be sent"), QStringLiteral("Exception"), QString::fromUtf8(e.what()));
        }
    }

    bool handshake(FrameChannel &channel)
    {
        auto f = channel.next(kHandshakeTimeoutMs);
        if (!f)
            return false;
        if (f->kind != FrameKind::Json)
            throw ProtocolError(QStringLiteral("the connection must start with \"hello\""));
        Message m(channel.parser(), f->payload);
        if (m.op() != "hello")
            throw ProtocolError(QStringLiteral("the connection must start with \"hello\", not \"%1\"").arg(QString::fromStdString(m.op())));
        if (m.version() != kProtocolVersion) {
            channel.send(encodeError(-1, QStringLiteral("EProtocolVersion"),
                                     QStringLiteral("protocol version %1 is not supported; this server speaks version %2")
                                         .arg(m.version()).arg(kProtocolVersion)));
            return false;
        }
        // Verified once here; every call of the connection reads the result.
        const Credentials presented = m.credentials();
        session_ = dispatcher_->authenticate(presented);
        presentedPassword_ = presented.password;
        session_.admin = dispatcher_->isAdminSecret(m.stringField("admin"));
        WelcomeSession told;
        if (session_.authenticated)
            told = {true, session_.userName, session_.userNo, session_.userType, session_.carino, session_.saticiNo};
        channel.send(encodeWelcome("tarvik-server", told));
        return true;
    }

    void serve(FrameChannel &channel)
    {
        while (auto f = channel.next(-1)) {
            if (f->kind != FrameKind::Json)
                throw ProtocolError(QStringLiteral("a binary frame arrived where a request was expected"));
            std::int64_t id = -1;
            try {
                Message m(channel.parser(), f->payload);
                id = m.id();
                if (m.op() == "execute") {
                    execute(channel, m.request());
                } else if (m.op() == "register") {
                    if (m.stringField("channel") != kChannelName)
                        throw ProtocolError(QStringLiteral("no channel \"%1\" here").arg(QString::fromStdString(m.stringField("channel"))));
                    const QString client = QString::fromStdString(m.stringField("client"));
                    serveChannel(channel, client);
                    return;
                } else if (m.op() == "notify-all") {
                    // A broadcast reaches every client: only from an administrative connection.
                    if (!session_.admin)
                        throw RemoteError(QStringLiteral("EAccessDenied"), QStringLiteral("notify-all needs an administrative connection"));
                    const NotificationHub::Result r = hub_->broadcast(m.rawField("arg"), kNotifyTimeoutMs);
                    JsonWriter w;
                    w.beginObject();
                    w.key("op"); w.value("notified");
                    w.key("sent"); w.value(r.sent);
                    w.key("answered"); w.value(r.answeredTrue);
                    w.endObject();
                    channel.send(w.data());
                } else {
                    throw ProtocolError(QStringLiteral("unexpected \"%1\" message").arg(QString::fromStdString(m.op())));
                }
            } catch (const ConnectionError &) {
                throw;
            } catch (const RemoteError &e) {
                channel.send(encodeError(id, e.className(), e.message()));
            } catch (const std::exception &e) {
                // The message was read whole: the stream is in step, the connection serves on.
                log(QStringLiteral("a request failed"), QStringLiteral("Exception"), QString::fromUtf8(e.what()));
                channel.send(encodeError(id, QStringLiteral("Exception"), QString::fromUtf8(e.what())));
            }
        }
    }

    // A registered notification channel: from now on this connection only carries notifications to
    // the client and its answers.
    void serveChannel(FrameChannel &channel, const QString &client)
    {
        const std::shared_ptr<NotificationHub::Subscriber> me = hub_->subscribe(client);
        struct Leave
        {
            NotificationHub &hub;
            const std::shared_ptr<NotificationHub::Subscriber> &me;
            ~Leave() { hub.unsubscribe(me); }
        } leave{*hub_, me};
        JsonWriter ack;
        ack.beginObject();
        ack.key("op"); ack.value("registered");
        ack.key("channel"); ack.value(kChannelName);
        ack.endObject();
        channel.send(ack.data());

        std::int64_t seq = 0;
        while (!stopping_.load()) {
            std::optional<NotificationHub::Notification> n = me->next(kPollMs);
            if (!n) {
                if (me->dropped() || !channel.alive())
                    return;
                continue;
            }
            bool answeredTrue = false;
            try {
                JsonWriter w;
                w.beginObject();
                w.key("op"); w.value("notify");
                w.key("seq"); w.value(++seq);
                w.key("arg"); w.raw(n->argumentJson);
                w.endObject();
                channel.send(w.data());
                while (auto f = channel.next(kNotifyTimeoutMs)) {
                    if (f->kind != FrameKind::Json)
                        continue;
                    Message m(channel.parser(), f->payload);
                    if (m.op() == "notify-result" && m.rawField("seq") == std::to_string(seq)) {
                        answeredTrue = m.rawField("result") == "true";
                        break;
                    }
                }
            } catch (...) {
                n->tally->settle(false);
                throw;
            }
            n->tally->settle(answeredTrue);
        }
    }

    void execute(FrameChannel &channel, ExecuteRequest request)
    {
        const MethodInfo &method = *request.method;
        const Handler *handler = dispatcher_->find(method.id);
        const std::int64_t id = request.id;
        if (!handler) {
            channel.send(encodeError(id, QStringLiteral("ENotImplemented"),
                                     QStringLiteral("%1 is not yet served by this server").arg(qs(method.command))));
            return;
        }
        ServerCall call(std::move(request), &channel, &session_, presentedPassword_);
        try {
            (*handler)(call);
        } catch (const RemoteError &e) {
            channel.send(encodeError(id, e.className(), e.message()));
            return;
        } catch (const DatabaseError &e) {
            log(qs(method.name), QStringLiteral("EDatabaseError"), QString::fromUtf8(e.what()));
            channel.send(encodeError(id, QStringLiteral("EDatabaseError"), QString::fromUtf8(e.what())));
            return;
        } catch (const std::exception &e) {
            log(qs(method.name), QStringLiteral("Exception"), QString::fromUtf8(e.what()));
            channel.send(encodeError(id, QStringLiteral("Exception"), QString::fromUtf8(e.what())));
            return;
        }
        std::vector<const QByteArray *> streams;
        QByteArray answer;
        try {
            answer = encodeResult(id, method, call.values(), &streams);
        } catch (const RemoteError &e) {
            channel.send(encodeError(id, e.className(), QStringLiteral("the server could not encode its answer: ") + e.message()));
            return;
        } catch (const std::exception &e) {
            log(qs(method.name), QStringLiteral("Exception"), QStringLiteral("encoding the answer: ") + QString::fromUtf8(e.what()));
            channel.send(encodeError(id, QStringLiteral("Exception"), QStringLiteral("the server could not encode its answer: ") + QString::fromUtf8(e.what())));
            return;
        }
        channel.send(answer);
        for (const QByteArray *s : streams)
            channel.sendStream(*s);
    }

    qintptr descriptor_;
    Session session_;
    QString presentedPassword_;
    std::atomic<bool> ended_{false};
    QString peer_;
    std::shared_ptr<const Dispatcher> dispatcher_;
    std::shared_ptr<NotificationHub> hub_;
    const std::atomic<bool> &stopping_;
    std::shared_ptr<const QSslConfiguration> tls_;
};

} // namespace

class RpcServer::Listener final : public QTcpServer
{
public:
    explicit Listener(std::shared_ptr<const Dispatcher> dispatcher) : dispatcher_(std::move(dispatcher)) {}
    ~Listener() override { stopAll(); }

    bool start(const QHostAddress &address, quint16 port)
    {
        stopping_.store(false);
        return listen(address, port);
    }

    void stopAll()
    {
        close();
        stopping_.store(true);
        for (auto &t : threads_)
            t->join();
        threads_.clear();
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        threads_.remove_if([](const std::unique_ptr<ConnectionThread> &t) {
            if (!t->hasEnded())
                return false;
            t->join();
            return true;
        });
        auto thread = std::make_unique<ConnectionThread>(descriptor, dispatcher_, hub_, stopping_, tls_);
        thread->start();
        threads_.push_back(std::move(thread));
    }

private:
    std::shared_ptr<const Dispatcher> dispatcher_;
    std::shared_ptr<NotificationHub> hub_ = std::make_shared<NotificationHub>();
    std::atomic<bool> stopping_{false};

public:
    std::shared_ptr<const QSslConfiguration> tls_;

private:
    std::list<std::unique_ptr<ConnectionThread>> threads_;
};

RpcServer::RpcServer(std::shared_ptr<const Dispatcher> dispatcher)
    : listener_(std::make_unique<Listener>(std::move(dispatcher)))
{
}

RpcServer::~RpcServer() = default;

void RpcServer::setTls(const QSslConfiguration &config)
{
    listener_->tls_ = std::make_shared<const QSslConfiguration>(config);
}

bool RpcServer::listen(const QHostAddress &address, quint16 port, QString *error)
{
    if (listener_->start(address, port))
        return true;
    if (error)
        *error = listener_->errorString();
    return false;
}

QHostAddress RpcServer::address() const
{
    return listener_->serverAddress();
}

quint16 RpcServer::port() const
{
    return listener_->serverPort();
}

void RpcServer::stop()
{
    listener_->stopAll();
}

} // namespace tarvik::server
