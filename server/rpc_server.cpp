#include "rpc_server.h"

#include "database.h"

#include "errors.h"
#include "frame.h"
#include "json_writer.h"
#include "notification_hub.h"
#include "table_columnar.h"

#include <QMetaObject>
#include <QPointer>
#include <QSslSocket>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvik::server {

namespace {

constexpr std::string_view kChannelName = "Lumaro";
// What Qt reads ahead from one socket: the rest waits in the kernel until the connection reads on.
constexpr qint64 kReadAhead = 256 * 1024;
// Frames that may wait while a request of the connection runs (a client speaks one request at a time).
constexpr std::size_t kMaxWaitingFrames = 4;
// Descriptors kept free for the database, the web site, logs and the accept that refuses.
constexpr int kDescriptorReserve = 256;
// A notification channel is probed by TCP keep-alive: idle seconds, interval, probes.
constexpr int kKeepIdleSec = 60, kKeepIntervalSec = 15, kKeepProbes = 4;

QString qs(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QByteArray frameBytes(FrameKind kind, const QByteArray &payload)
{
    return frameHeader(kind, payload.size()) + payload;
}

// A table frame in place at the end of `out`: the header, then the table in the columnar form.
void appendTableFrame(QByteArray &out, const DataTable &table)
{
    const qsizetype at = out.size();
    out.append(kFrameHeaderSize, '\0');
    appendColumnar(out, table);
    const QByteArray header = frameHeader(FrameKind::Table, out.size() - at - kFrameHeaderSize);
    std::memcpy(out.data() + at, header.constData(), kFrameHeaderSize);
}

void log(const QString &peer, const QString &what, const QString &className, const QString &message)
{
    qWarning("tarvik-server: connection %s: %s: %s: %s", qUtf8Printable(peer), qUtf8Printable(what), qUtf8Printable(className),
             qUtf8Printable(message));
}

// Raises the soft descriptor limit to the hard one; returns the soft limit then in force.
int raiseDescriptorLimit()
{
    rlimit l{};
    if (::getrlimit(RLIMIT_NOFILE, &l) != 0)
        return 1024;
    if (l.rlim_cur < l.rlim_max) {
        rlimit raised = l;
        raised.rlim_cur = l.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            l = raised;
    }
    return l.rlim_cur == RLIM_INFINITY ? 1 << 20 : static_cast<int>(std::min<rlim_t>(l.rlim_cur, 1 << 20));
}

bool isLoopback(const QHostAddress &a)
{
    return a.isLoopback() || (a.protocol() == QAbstractSocket::IPv6Protocol && QHostAddress(a.toIPv4Address()).isLoopback()
                              && a.toString().startsWith(QLatin1String("::ffff:")));
}

} // namespace

// The way a handler's call back into its client reaches the connection: `ask` sends the callback frame
// and waits for the client's answer ("callback-result"), whose result it returns as JSON.
class FrameChannel
{
public:
    virtual ~FrameChannel() = default;
    virtual std::string ask(const QByteArray &callbackJson) = 0;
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
    return channel_->ask(w.data());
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

// ---- the worker pool -------------------------------------------------------------------------------------

namespace {

// A fixed number of threads taking tasks from one queue. A thread closes its database connections as it
// ends. Standard mutexes and condition variables, which the thread sanitizer sees through.
class WorkerPool
{
public:
    explicit WorkerPool(int threads)
    {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this] { work(); });
    }
    ~WorkerPool() { stop(); }

    void post(std::function<void()> task)
    {
        // Signalled under the lock: stop() takes it after every post has finished with the condition.
        const std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        queue_.push_back(std::move(task));
        ready_.notify_one();
    }

    // Drops what has not started, lets the running tasks end, joins the threads.
    void stop()
    {
        {
            const std::lock_guard lock(mutex_);
            if (stopping_ && threads_.empty())
                return;
            stopping_ = true;
            queue_.clear();
        }
        ready_.notify_all();
        for (std::thread &t : threads_)
            t.join();
        threads_.clear();
    }

private:
    void work()
    {
        struct CloseConnections
        {
            ~CloseConnections() { Database::closeThreadConnections(); }
        } closeConnections;
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (stopping_)
                    return;
                task = std::move(queue_.front());
                queue_.pop_front();
            }
            try {
                task();
            } catch (const std::exception &e) {
                qWarning("tarvik-server: a request's work failed: %s", e.what());
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace

// ---- connections -----------------------------------------------------------------------------------------

namespace {

struct Shared
{
    std::shared_ptr<const Dispatcher> dispatcher;
    std::shared_ptr<NotificationHub> hub = std::make_shared<NotificationHub>();
    // Hands a broadcast to the other servers on the same database too (RpcServer::setBroadcastRelay).
    std::function<void(const std::string &)> relay;
    ServerLimits limits;
    int maxConnections = 0;
    std::shared_ptr<const QSslConfiguration> tls;
    std::unique_ptr<WorkerPool> pool;
    std::atomic<std::int64_t> incompleteBytes{0};
    std::atomic<int> connections{0};
    std::mutex addressMutex;
    std::map<QString, int> perAddress;

    void release(const QString &address)
    {
        connections.fetch_sub(1);
        const std::lock_guard lock(addressMutex);
        auto it = perAddress.find(address);
        if (it != perAddress.end() && --it->second <= 0)
            perAddress.erase(it);
    }
};

// The way from other threads to a connection while it lives: posting goes through the lock, and the
// connection clears the target under the same lock as it goes, so nothing is posted to a deleted object.
struct Link
{
    std::mutex mutex;
    QObject *target = nullptr;
};

class Connection;

template<class F, class C = Connection>
bool postTo(const std::shared_ptr<Link> &link, F f)
{
    const std::lock_guard lock(link->mutex);
    if (!link->target)
        return false;
    QObject *target = link->target;
    QMetaObject::invokeMethod(target, [target, f = std::move(f)]() mutable { f(*static_cast<C *>(target)); },
                              Qt::QueuedConnection);
    return true;
}

// A handler's call back into its client, from a worker thread.
class CallbackPort final : public FrameChannel
{
public:
    CallbackPort(std::shared_ptr<Link> link, int timeoutMs) : link_(std::move(link)), timeoutMs_(timeoutMs) {}
    std::string ask(const QByteArray &callbackJson) override;

private:
    std::shared_ptr<Link> link_;
    int timeoutMs_;
};

class Connection final : public QObject
{
public:
    Connection(Shared &shared, qintptr descriptor, QString address, QObject *parent)
        : QObject(parent), sh_(shared), descriptor_(descriptor), address_(std::move(address)), link_(std::make_shared<Link>())
    {
        link_->target = this;
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::CoarseTimer);
        connect(&timer_, &QTimer::timeout, this, [this] { onTimer(); });
    }

    ~Connection() override
    {
        {
            const std::lock_guard lock(link_->mutex);
            link_->target = nullptr;
        }
        account(0);
        if (callbackAnswer_)
            callbackAnswer_->set_exception(std::make_exception_ptr(ConnectionError(QStringLiteral("the connection was closed"))));
        if (awaiting_)
            awaiting_->tally->settle(false);
        if (subscriber_)
            sh_.hub->unsubscribe(subscriber_);
        sh_.release(address_);
    }

    void start()
    {
        // A TLS socket only where TLS is spoken: a plain one costs a fraction of its memory.
        if (sh_.tls)
            socket_ = ssl_ = new QSslSocket(this);
        else
            socket_ = new QTcpSocket(this);
        if (!socket_->setSocketDescriptor(descriptor_)) {
            qWarning("tarvik-server: cannot take a new connection: %s", qUtf8Printable(socket_->errorString()));
            ::close(static_cast<int>(descriptor_));
            deleteLater();
            return;
        }
        socket_->setReadBufferSize(kReadAhead);
        socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        peer_ = socket_->peerAddress().toString() + QLatin1Char(':') + QString::number(socket_->peerPort());
        connect(socket_, &QIODevice::readyRead, this, [this] { onReadyRead(); });
        connect(socket_, &QIODevice::bytesWritten, this, [this] { onWritten(); });
        connect(socket_, &QAbstractSocket::disconnected, this, [this] { finish(); });
        if (ssl_)
            connect(ssl_, &QSslSocket::encrypted, this, [this] {
                state_ = State::Hello;
                onReadyRead();
            });
        connect(socket_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
            if (state_ == State::TlsHandshake)
                log(peer_, QStringLiteral("refused"), QStringLiteral("ETransportSecurity"), QStringLiteral("TLS handshake failed: ") + socket_->errorString());
            if (e != QAbstractSocket::RemoteHostClosedError || socket_->state() == QAbstractSocket::UnconnectedState)
                finish();
        });
        state_ = sh_.tls ? State::TlsWait : State::Hello;
        handshakeDeadline_.setRemainingTime(sh_.limits.handshakeTimeoutMs);
        rearm();
        if (socket_->bytesAvailable() > 0)
            onReadyRead();
    }

    // The server stops: the socket goes at once.
    void closeNow()
    {
        if (socket_)
            socket_->abort();
        finish();
    }

    // The answer of the request that ran: out it goes, and the connection reads on.
    void answered(const QByteArray &bytes)
    {
        if (state_ == State::Closed)
            return;
        busy_ = false;
        write(bytes);
        idleDeadline_.setRemainingTime(sh_.limits.idleTimeoutMs);
        drain();
    }

    void authenticated(const Session &session, const QByteArray &welcome)
    {
        if (state_ == State::Closed)
            return;
        session_ = session;
        busy_ = false;
        state_ = State::Serving;
        handshakeDeadline_ = QDeadlineTimer(QDeadlineTimer::Forever);
        write(welcome);
        idleDeadline_.setRemainingTime(sh_.limits.idleTimeoutMs);
        drain();
    }

    void sendCallback(const QByteArray &framed, std::shared_ptr<std::promise<std::string>> answer)
    {
        if (state_ == State::Closed) {
            answer->set_exception(std::make_exception_ptr(ConnectionError(QStringLiteral("the connection was closed"))));
            return;
        }
        callbackAnswer_ = std::move(answer);
        write(framed);
    }

    void pump()
    {
        if (state_ != State::Channel || awaiting_ || !subscriber_)
            return;
        std::optional<NotificationHub::Notification> n = subscriber_->next(0);
        if (!n) {
            if (subscriber_->dropped())
                fail(QStringLiteral("ENotificationQueue"), QStringLiteral("the notifications were not taken in time"), false);
            return;
        }
        JsonWriter w;
        w.beginObject();
        w.key("op"); w.value("notify");
        w.key("seq"); w.value(++seq_);
        w.key("arg"); w.raw(n->argumentJson);
        w.endObject();
        awaiting_ = std::move(n);
        notifyDeadline_.setRemainingTime(sh_.limits.notifyTimeoutMs);
        write(frameBytes(FrameKind::Json, w.data()));
    }

private:
    enum class State { TlsWait, TlsHandshake, Hello, Authenticating, Serving, Channel, Closed };

    void onReadyRead()
    {
        if (state_ == State::Closed || state_ == State::TlsHandshake)
            return;
        if (state_ == State::TlsWait) {
            char first = 0;
            if (socket_->peek(&first, 1) != 1)
                return;
            if (first != 0x16) { // a frame's first byte is its length's high byte, never a TLS record's
                fail(QStringLiteral("ETransportSecurity"), QStringLiteral("this server accepts TLS connections only"));
                return;
            }
            state_ = State::TlsHandshake;
            ssl_->setSslConfiguration(*sh_.tls);
            ssl_->startServerEncryption();
            return;
        }
        readFrames();
    }

    // Feeds what has arrived to the decoder and handles the frames, as long as the connection may take
    // them; what it may not take yet stays in the socket.
    void readFrames()
    {
        try {
            while (state_ != State::Closed && waiting_.size() < kMaxWaitingFrames && socket_->bytesAvailable() > 0) {
                const QByteArray chunk = socket_->read(64 * 1024);
                const char *data = chunk.constData();
                std::size_t left = static_cast<std::size_t>(chunk.size());
                while (left > 0 && state_ != State::Closed) {
                    const std::size_t used = decoder_.feed(data, left);
                    data += used;
                    left -= used;
                    if (!account(decoder_.announced()))
                        return;
                    if (std::optional<Frame> f = decoder_.take()) {
                        account(0);
                        frameDeadline_ = QDeadlineTimer(QDeadlineTimer::Forever);
                        take(std::move(*f));
                    } else if (!decoder_.idle() && frameDeadline_.isForever()) {
                        frameDeadline_.setRemainingTime(sh_.limits.frameTimeoutMs);
                    }
                }
            }
        } catch (const RemoteError &e) { // a broken frame: the stream is out of step
            fail(e.className(), e.message());
            return;
        }
        rearm();
    }

    // Counts what the frame being received holds into the server's budget for unfinished input.
    bool account(std::int64_t announced)
    {
        if (announced == held_)
            return true;
        const std::int64_t total = sh_.incompleteBytes.fetch_add(announced - held_) + (announced - held_);
        held_ = announced;
        if (announced > 0 && total > sh_.limits.maxIncompleteFrameBytes) {
            fail(QStringLiteral("EServerBusy"), QStringLiteral("the server holds too much unfinished input now; try again later"));
            return false;
        }
        return true;
    }

    void take(Frame f)
    {
        if (busy_) {
            // While a request runs only its callback's answer is expected; the rest waits its turn.
            if (callbackAnswer_ && f.kind == FrameKind::Json) {
                Message m(parser_, f.payload);
                if (m.op() == "callback-result") {
                    auto answer = std::move(callbackAnswer_);
                    callbackAnswer_.reset();
                    answer->set_value(m.rawField("result"));
                    return;
                }
            }
            waiting_.push_back(std::move(f));
            return;
        }
        handle(std::move(f));
    }

    // Handles the frames that waited, until a request runs again.
    void drain()
    {
        while (!busy_ && state_ != State::Closed && !waiting_.empty()) {
            Frame f = std::move(waiting_.front());
            waiting_.pop_front();
            handle(std::move(f));
        }
        if (!busy_ && state_ != State::Closed)
            readFrames();
        rearm();
    }

    void handle(Frame f)
    {
        if (f.kind != FrameKind::Json) {
            fail(QStringLiteral("EProtocolError"), state_ == State::Hello ? QStringLiteral("the connection must start with \"hello\"")
                                                                          : QStringLiteral("a binary frame arrived where a request was expected"));
            return;
        }
        std::int64_t id = -1;
        try {
            Message m(parser_, f.payload);
            id = m.id();
            switch (state_) {
            case State::Hello:
                hello(m);
                return;
            case State::Channel:
                if (m.op() == "notify-result" && awaiting_ && m.rawField("seq") == std::to_string(seq_)) {
                    awaiting_->tally->settle(m.rawField("result") == "true");
                    awaiting_.reset();
                    notifyDeadline_ = QDeadlineTimer(QDeadlineTimer::Forever);
                    pump();
                }
                return;
            case State::Serving:
                break;
            default:
                return;
            }
            if (m.op() == "execute") {
                execute(m.request());
            } else if (m.op() == "register") {
                if (m.stringField("channel") != kChannelName)
                    throw ProtocolError(QStringLiteral("no channel \"%1\" here").arg(QString::fromStdString(m.stringField("channel"))));
                becomeChannel(QString::fromStdString(m.stringField("client")));
            } else if (m.op() == "notify-all") {
                // A broadcast reaches every client: only from an administrative connection.
                if (!session_.admin)
                    throw RemoteError(QStringLiteral("EAccessDenied"), QStringLiteral("notify-all needs an administrative connection"));
                broadcast(m.rawField("arg"));
            } else {
                throw ProtocolError(QStringLiteral("unexpected \"%1\" message").arg(QString::fromStdString(m.op())));
            }
        } catch (const RemoteError &e) {
            // The message was read whole: the stream is in step, the connection serves on.
            if (state_ == State::Hello)
                fail(e.className(), e.message());
            else
                write(frameBytes(FrameKind::Json, encodeError(id, e.className(), e.message())));
        } catch (const std::exception &e) {
            log(peer_, QStringLiteral("a request failed"), QStringLiteral("Exception"), QString::fromUtf8(e.what()));
            write(frameBytes(FrameKind::Json, encodeError(id, QStringLiteral("Exception"), QString::fromUtf8(e.what()))));
        }
    }

    void hello(const Message &m)
    {
        if (m.op() != "hello")
            throw ProtocolError(QStringLiteral("the connection must start with \"hello\", not \"%1\"").arg(QString::fromStdString(m.op())));
        if (m.version() != kProtocolVersion) {
            fail(QStringLiteral("EProtocolVersion"), QStringLiteral("protocol version %1 is not supported; this server speaks version %2")
                                                         .arg(m.version()).arg(kProtocolVersion),
                 false);
            return;
        }
        // The password is verified on a worker (it is slow on purpose); the connection waits for it.
        state_ = State::Authenticating;
        busy_ = true;
        const Credentials presented = m.credentials();
        password_ = presented.password;
        tableForm_ = m.tableForm();
        const std::string admin = m.stringField("admin");
        auto dispatcher = sh_.dispatcher;
        sh_.pool->post([link = link_, dispatcher, presented, admin, tables = tableForm_] {
            Session s = dispatcher->authenticate(presented);
            s.admin = dispatcher->isAdminSecret(admin);
            WelcomeSession told;
            if (s.authenticated)
                told = {true, s.userName, s.userNo, s.userType, s.carino, s.saticiNo};
            const QByteArray welcome = frameBytes(FrameKind::Json, encodeWelcome("tarvik-server", told, tables));
            postTo(link, [s, welcome](Connection &c) { c.authenticated(s, welcome); });
        });
    }

    void execute(ExecuteRequest request)
    {
        const MethodInfo &method = *request.method;
        const Handler *handler = sh_.dispatcher->find(method.id);
        if (!handler) {
            write(frameBytes(FrameKind::Json, encodeError(request.id, QStringLiteral("ENotImplemented"),
                                                          QStringLiteral("%1 is not yet served by this server").arg(qs(method.command)))));
            return;
        }
        busy_ = true;
        idleDeadline_ = QDeadlineTimer(QDeadlineTimer::Forever);
        auto session = std::make_shared<const Session>(session_);
        auto port = std::make_shared<CallbackPort>(link_, sh_.limits.sendTimeoutMs);
        auto req = std::make_shared<ExecuteRequest>(std::move(request));
        sh_.pool->post([link = link_, dispatcher = sh_.dispatcher, session, port, req, password = password_, peer = peer_, tables = tableForm_] {
            const QByteArray bytes = run(*dispatcher, *req, session.get(), port.get(), password, peer, tables);
            postTo(link, [bytes](Connection &c) { c.answered(bytes); });
        });
    }

    // Runs one request on a worker: the frames of its answer, or of its error.
    static QByteArray run(const Dispatcher &dispatcher, ExecuteRequest &request, const Session *session, FrameChannel *port,
                          const QString &password, const QString &peer, TableForm tableForm)
    {
        const MethodInfo &method = *request.method;
        const std::int64_t id = request.id;
        const Handler *handler = dispatcher.find(method.id);
        ServerCall call(std::move(request), port, session, password);
        try {
            (*handler)(call);
        } catch (const RemoteError &e) {
            return frameBytes(FrameKind::Json, encodeError(id, e.className(), e.message()));
        } catch (const DatabaseError &e) {
            log(peer, qs(method.name), QStringLiteral("EDatabaseError"), QString::fromUtf8(e.what()));
            return frameBytes(FrameKind::Json, encodeError(id, QStringLiteral("EDatabaseError"), QString::fromUtf8(e.what())));
        } catch (const std::exception &e) {
            log(peer, qs(method.name), QStringLiteral("Exception"), QString::fromUtf8(e.what()));
            return frameBytes(FrameKind::Json, encodeError(id, QStringLiteral("Exception"), QString::fromUtf8(e.what())));
        }
        try {
            std::vector<const QByteArray *> streams;
            std::vector<const DataTable *> tables;
            QByteArray out = frameBytes(FrameKind::Json, encodeResult(id, method, call.values(), &streams,
                                                                      tableForm == TableForm::Columnar ? &tables : nullptr));
            for (const DataTable *t : tables)
                appendTableFrame(out, *t);
            for (const QByteArray *s : streams)
                for (qsizetype at = 0; at < s->size(); at += kStreamChunk)
                    out += frameBytes(FrameKind::Binary, s->mid(at, kStreamChunk));
            return out;
        } catch (const RemoteError &e) {
            return frameBytes(FrameKind::Json, encodeError(id, e.className(), QStringLiteral("the server could not encode its answer: ") + e.message()));
        } catch (const std::exception &e) {
            log(peer, qs(method.name), QStringLiteral("Exception"), QStringLiteral("encoding the answer: ") + QString::fromUtf8(e.what()));
            return frameBytes(FrameKind::Json, encodeError(id, QStringLiteral("Exception"),
                                                           QStringLiteral("the server could not encode its answer: ") + QString::fromUtf8(e.what())));
        }
    }

    void broadcast(const std::string &argumentJson)
    {
        busy_ = true;
        idleDeadline_ = QDeadlineTimer(QDeadlineTimer::Forever);
        sh_.pool->post([link = link_, hub = sh_.hub, relay = sh_.relay, argumentJson, timeout = sh_.limits.notifyTimeoutMs] {
            if (relay) {
                try {
                    relay(argumentJson);
                } catch (const std::exception &e) {
                    qWarning("tarvik-server: the notification reaches this server's clients only: %s", e.what());
                }
            }
            const NotificationHub::Result r = hub->broadcast(argumentJson, timeout);
            JsonWriter w;
            w.beginObject();
            w.key("op"); w.value("notified");
            w.key("sent"); w.value(r.sent);
            w.key("answered"); w.value(r.answeredTrue);
            w.endObject();
            const QByteArray bytes = frameBytes(FrameKind::Json, w.data());
            postTo(link, [bytes](Connection &c) { c.answered(bytes); });
        });
    }

    // From now on the connection carries notifications to the client and its answers. It is kept alive
    // by TCP keep-alive probes rather than timed out for idleness.
    void becomeChannel(const QString &client)
    {
        state_ = State::Channel;
        idleDeadline_ = QDeadlineTimer(QDeadlineTimer::Forever);
        const int fd = static_cast<int>(socket_->socketDescriptor());
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdleSec, sizeof kKeepIdleSec);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepIntervalSec, sizeof kKeepIntervalSec);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepProbes, sizeof kKeepProbes);
        JsonWriter ack;
        ack.beginObject();
        ack.key("op"); ack.value("registered");
        ack.key("channel"); ack.value(kChannelName);
        ack.endObject();
        write(frameBytes(FrameKind::Json, ack.data()));
        subscriber_ = sh_.hub->subscribe(client, [link = link_] { postTo(link, [](Connection &c) { c.pump(); }); });
        pump();
    }

    void write(const QByteArray &bytes)
    {
        if (state_ == State::Closed || bytes.isEmpty())
            return;
        if (socket_->bytesToWrite() == 0)
            sendDeadline_.setRemainingTime(sh_.limits.sendTimeoutMs);
        socket_->write(bytes);
        rearm();
    }

    void onWritten()
    {
        if (state_ == State::Closed)
            return;
        if (socket_->bytesToWrite() == 0)
            sendDeadline_ = QDeadlineTimer(QDeadlineTimer::Forever);
        else
            sendDeadline_.setRemainingTime(sh_.limits.sendTimeoutMs); // it moves: the client reads
        rearm();
    }

    // Ends the connection on a failure: logged, and told to the peer when it still listens.
    void fail(const QString &className, const QString &message, bool logIt = true)
    {
        if (state_ == State::Closed)
            return;
        if (logIt)
            log(peer_, QStringLiteral("closed after a failure"), className, message);
        if (state_ != State::TlsHandshake && socket_->state() == QAbstractSocket::ConnectedState)
            socket_->write(frameBytes(FrameKind::Json, encodeError(-1, className, message)));
        closing_ = true;
        closeDeadline_.setRemainingTime(1000);
        waiting_.clear();
        socket_->disconnectFromHost(); // after what is written has gone; the deadline aborts a reader that stalls
        if (socket_->state() == QAbstractSocket::UnconnectedState)
            finish();
        else
            rearm();
    }

    void finish()
    {
        if (state_ == State::Closed)
            return;
        state_ = State::Closed;
        timer_.stop();
        if (socket_ && socket_->state() != QAbstractSocket::UnconnectedState)
            socket_->abort();
        deleteLater();
    }

    void rearm()
    {
        if (state_ == State::Closed)
            return;
        qint64 next = -1;
        const auto consider = [&next](const QDeadlineTimer &d) {
            if (d.isForever())
                return;
            const qint64 left = std::max<qint64>(0, d.remainingTime());
            next = next < 0 ? left : std::min(next, left);
        };
        consider(handshakeDeadline_);
        consider(frameDeadline_);
        consider(sendDeadline_);
        consider(notifyDeadline_);
        consider(closeDeadline_);
        if (state_ == State::Serving && !busy_ && decoder_.idle() && waiting_.empty())
            consider(idleDeadline_);
        if (next < 0)
            timer_.stop();
        else
            timer_.start(static_cast<int>(std::min<qint64>(next + 1, std::numeric_limits<int>::max())));
    }

    void onTimer()
    {
        if (state_ == State::Closed)
            return;
        const auto expired = [](const QDeadlineTimer &d) { return !d.isForever() && d.hasExpired(); };
        if (closing_ && expired(closeDeadline_)) {
            finish();
        } else if (expired(sendDeadline_)) {
            log(peer_, QStringLiteral("closed"), QStringLiteral("ESendTimeout"),
                QStringLiteral("the client took nothing of the answer for %1 ms").arg(sh_.limits.sendTimeoutMs));
            finish();
        } else if (expired(handshakeDeadline_)) {
            log(peer_, QStringLiteral("closed"), QStringLiteral("EHandshakeTimeout"),
                QStringLiteral("no handshake within %1 ms").arg(sh_.limits.handshakeTimeoutMs));
            finish();
        } else if (expired(frameDeadline_)) {
            fail(QStringLiteral("EFrameTimeout"), QStringLiteral("a frame did not arrive whole within %1 ms").arg(sh_.limits.frameTimeoutMs));
        } else if (expired(notifyDeadline_)) {
            fail(QStringLiteral("ENotifyTimeout"), QStringLiteral("a notification was not answered within %1 ms").arg(sh_.limits.notifyTimeoutMs));
        } else if (state_ == State::Serving && !busy_ && decoder_.idle() && waiting_.empty() && expired(idleDeadline_)) {
            finish(); // idle for long: an ordinary end, the client opens another connection when it needs one
        } else {
            rearm();
        }
    }

    Shared &sh_;
    qintptr descriptor_;
    QString address_;
    QString peer_;
    std::shared_ptr<Link> link_;
    QTcpSocket *socket_ = nullptr;
    QSslSocket *ssl_ = nullptr; // the same socket when the server speaks TLS
    FrameDecoder decoder_;
    MessageParser parser_;
    State state_ = State::Hello;
    Session session_;
    QString password_;
    // The form the client asked its answers' tables in (and was granted in the welcome).
    TableForm tableForm_ = TableForm::Json;
    bool busy_ = false;
    bool closing_ = false;
    std::deque<Frame> waiting_;
    std::int64_t held_ = 0;
    QTimer timer_;
    // Forever: not running.
    QDeadlineTimer handshakeDeadline_{QDeadlineTimer::Forever}, frameDeadline_{QDeadlineTimer::Forever},
        sendDeadline_{QDeadlineTimer::Forever}, idleDeadline_{QDeadlineTimer::Forever}, notifyDeadline_{QDeadlineTimer::Forever},
        closeDeadline_{QDeadlineTimer::Forever};
    std::shared_ptr<std::promise<std::string>> callbackAnswer_;
    std::shared_ptr<NotificationHub::Subscriber> subscriber_;
    std::optional<NotificationHub::Notification> awaiting_;
    std::int64_t seq_ = 0;
};

std::string CallbackPort::ask(const QByteArray &callbackJson)
{
    auto answer = std::make_shared<std::promise<std::string>>();
    std::future<std::string> future = answer->get_future();
    const QByteArray bytes = frameBytes(FrameKind::Json, callbackJson);
    if (!postTo(link_, [bytes, answer](Connection &c) { c.sendCallback(bytes, answer); }))
        throw ConnectionError(QStringLiteral("the client has gone"));
    if (future.wait_for(std::chrono::milliseconds(timeoutMs_)) != std::future_status::ready)
        throw ConnectionError(QStringLiteral("the client did not answer the callback"));
    return future.get();
}

} // namespace

// ---- the listener ----------------------------------------------------------------------------------------

class RpcServer::Listener final : public QTcpServer
{
public:
    explicit Listener(std::shared_ptr<const Dispatcher> dispatcher)
    {
        shared_.dispatcher = std::move(dispatcher);
        // Out of descriptors Qt pauses accepting; it resumes a moment later, when some may be back.
        connect(this, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
            if (!paused_) {
                paused_ = true;
                qWarning("tarvik-server: cannot accept a connection now (%s); trying again shortly", qUtf8Printable(errorString()));
            }
            QTimer::singleShot(200, this, [this] {
                paused_ = false;
                if (isListening())
                    resumeAccepting();
            });
        });
    }
    ~Listener() override { stopAll(); }

    bool start(const QHostAddress &address, quint16 port)
    {
        const int descriptors = raiseDescriptorLimit();
        // A reserve of descriptors stays free (a quarter of a small limit).
        const int byDescriptors = std::max(16, descriptors - std::min(kDescriptorReserve, descriptors / 4));
        shared_.maxConnections = shared_.limits.maxConnections > 0 ? std::min(shared_.limits.maxConnections, byDescriptors) : byDescriptors;
        const int cores = std::max(1, QThread::idealThreadCount());
        if (!shared_.pool)
            shared_.pool = std::make_unique<WorkerPool>(shared_.limits.workers > 0 ? shared_.limits.workers : std::max(8, 4 * cores));
        if (loops_.empty()) {
            const int n = shared_.limits.loops > 0 ? shared_.limits.loops : std::clamp(cores, 1, 4);
            for (int i = 0; i < n; ++i) {
                auto loop = std::make_unique<Loop>();
                loop->thread.setObjectName(QStringLiteral("tarvik-loop-%1").arg(i));
                loop->anchor = new QObject;
                loop->anchor->moveToThread(&loop->thread);
                loop->thread.start();
                loops_.push_back(std::move(loop));
            }
        }
        // A deep accept queue rides out a burst of new connections (the kernel caps it at somaxconn).
        setListenBacklogSize(4096);
        return listen(address, port);
    }

    void stopAll()
    {
        close();
        // Every connection goes; a request still running ends on its worker and its answer is dropped.
        for (auto &loop : loops_) {
            QObject *anchor = loop->anchor;
            QMetaObject::invokeMethod(
                anchor,
                [anchor] {
                    for (Connection *c : anchor->findChildren<Connection *>(Qt::FindDirectChildrenOnly))
                        c->closeNow();
                },
                Qt::BlockingQueuedConnection);
        }
        if (shared_.pool)
            shared_.pool->stop();
        for (auto &loop : loops_) {
            QObject *anchor = loop->anchor;
            // The connections' deferred deletes, then the anchor itself, on their own thread.
            QMetaObject::invokeMethod(anchor, [anchor] { delete anchor; }, Qt::BlockingQueuedConnection);
            loop->thread.quit();
            loop->thread.wait();
        }
        loops_.clear();
    }

    int connectionCount() const { return shared_.connections.load(); }

    Shared shared_;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        QHostAddress address;
        if (::getpeername(static_cast<int>(descriptor), reinterpret_cast<sockaddr *>(&peer), &length) == 0)
            address.setAddress(reinterpret_cast<const sockaddr *>(&peer));
        const QString key = address.toString();
        const bool exempt = isLoopback(address);
        bool refused = loops_.empty() || shared_.connections.load() >= shared_.maxConnections;
        if (!refused) {
            const std::lock_guard lock(shared_.addressMutex);
            int &count = shared_.perAddress[key];
            if (!exempt && count >= shared_.limits.maxPerAddress) {
                refused = true;
            } else {
                ++count;
                shared_.connections.fetch_add(1);
            }
            if (count == 0)
                shared_.perAddress.erase(key);
        }
        if (refused) {
            // Closed at once: the client sees the connection end; the others go on.
            ::close(static_cast<int>(descriptor));
            const auto now = std::chrono::steady_clock::now();
            if (now - lastRefusalLog_ > std::chrono::seconds(5)) {
                lastRefusalLog_ = now;
                qWarning("tarvik-server: a connection from %s refused: %d connections open (at most %d, %d per address)",
                         qUtf8Printable(key), shared_.connections.load(), shared_.maxConnections, shared_.limits.maxPerAddress);
            }
            return;
        }
        QObject *anchor = loops_[next_++ % loops_.size()]->anchor;
        Shared *shared = &shared_;
        QMetaObject::invokeMethod(anchor, [shared, descriptor, key, anchor] { (new Connection(*shared, descriptor, key, anchor))->start(); },
                                  Qt::QueuedConnection);
    }

private:
    struct Loop
    {
        QThread thread;
        QObject *anchor = nullptr;
    };
    std::vector<std::unique_ptr<Loop>> loops_;
    std::size_t next_ = 0;
    bool paused_ = false;
    std::chrono::steady_clock::time_point lastRefusalLog_{};
};

RpcServer::RpcServer(std::shared_ptr<const Dispatcher> dispatcher)
    : listener_(std::make_unique<Listener>(std::move(dispatcher)))
{
}

RpcServer::~RpcServer() = default;

void RpcServer::setLimits(const ServerLimits &limits)
{
    listener_->shared_.limits = limits;
}

void RpcServer::setBroadcastRelay(std::function<void(const std::string &)> relay)
{
    listener_->shared_.relay = std::move(relay);
}

void RpcServer::deliver(const std::string &argumentJson)
{
    Shared &sh = listener_->shared_;
    if (!sh.pool)
        return; // not listening: nobody to deliver to
    sh.pool->post([hub = sh.hub, argumentJson, timeout = sh.limits.notifyTimeoutMs] { hub->broadcast(argumentJson, timeout); });
}

void RpcServer::setTls(const QSslConfiguration &config)
{
    listener_->shared_.tls = std::make_shared<const QSslConfiguration>(config);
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

int RpcServer::connectionCount() const
{
    return listener_->connectionCount();
}

} // namespace tarvik::server
