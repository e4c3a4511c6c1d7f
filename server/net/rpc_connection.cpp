/*
 * Drives one call-port connection on its event-loop thread. Bytes are decoded into frames, and
 * JSON messages are handled according to the connection's state. An "execute" or "notify-all" runs
 * on the worker pool, and its answer comes back through the Link. The answer is written out, and
 * only then are the waiting frames drained. One request runs at a time; frames arriving meanwhile
 * queue in waiting_. The one exception is a callback's answer, which goes straight to the worker's
 * promise. After "register" the connection pumps hub notifications one at a time instead. Every
 * wait is a QDeadlineTimer, and rearm points the single timer at the nearest one.
 */
#include "net/rpc_connection.h"

#include "store/database.h"

#include "errors.h"
#include "json_writer.h"
#include "table_columnar.h"

#include <QSslSocket>
#include <QTcpSocket>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace tarvik::server::rpc {

namespace {

// The only channel name "register" accepts; it is also echoed in the "registered" acknowledgement.
constexpr std::string_view kChannelName = "Lumaro";
// Frames that may wait while a request of the connection runs (a client speaks one request at a time).
constexpr std::size_t kMaxWaitingFrames = 4;
// A notification channel is probed by TCP keep-alive: idle seconds, interval, probes.
constexpr int kKeepIdleSec = 60, kKeepIntervalSec = 15, kKeepProbes = 4;

// A table frame in place at the end of `out`: the header, then the table in the columnar form.
void appendTableFrame(QByteArray &out, const DataTable &table)
{
    // The header's size field needs the payload length, which is known only after appendColumnar.
    // So a zeroed header is reserved first and overwritten in place. `at` keeps the offset because
    // earlier frames may already fill `out`.
    const qsizetype at = out.size();
    out.append(kFrameHeaderSize, '\0');
    appendColumnar(out, table);
    const QByteArray header = frameHeader(FrameKind::Table, out.size() - at - kFrameHeaderSize);
    std::memcpy(out.data() + at, header.constData(), kFrameHeaderSize);
}

// Runs one request on a worker: the frames of its answer, or of its error.
QByteArray runRequest(const Dispatcher &dispatcher, ExecuteRequest &request, const Session *session, FrameChannel *port,
                      const QString &password, const QString &peer, TableForm tableForm)
{
    const MethodInfo &method = *request.method;
    // The id is copied before the request is moved into the ServerCall below. The method reference
    // stays valid because the MethodInfo it points to is not moved.
    const std::int64_t id = request.id;
    // execute posts only requests whose handler it found, so the dereference below has a handler.
    const Handler *handler = dispatcher.find(method.id);
    ServerCall call(std::move(request), port, session, password);
    // A RemoteError is the handler's own answer to the client and is not logged. Database and
    // other errors are logged with the peer and method name before they become error frames.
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
    // Encoding is a second stage, so its failures are reported as failures of the answer, not of
    // the method.
    try {
        std::vector<const QByteArray *> streams;
        std::vector<const DataTable *> tables;
        // encodeResult collects the stream values. It collects the table values only when the
        // client was granted columnar tables; these go in the frames that follow the JSON answer.
        QByteArray out = frameBytes(FrameKind::Json, encodeResult(id, method, call.values(), &streams,
                                                                  tableForm == TableForm::Columnar ? &tables : nullptr));
        for (const DataTable *t : tables)
            appendTableFrame(out, *t);
        // Each stream goes out as Binary frames of at most kStreamChunk bytes. A stream of two and
        // a half chunks gives two full frames and one half frame; an empty stream gives none.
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

} // namespace

// Writes one warning line per logged failure, with all four parts in UTF-8.
void log(const QString &peer, const QString &what, const QString &className, const QString &message)
{
    qWarning("tarvik-server: connection %s: %s: %s: %s", qUtf8Printable(peer), qUtf8Printable(what), qUtf8Printable(className),
             qUtf8Printable(message));
}

// ---- the connection's life -------------------------------------------------------------------------------

Connection::Connection(Shared &shared, qintptr descriptor, QString address, QObject *parent)
    : QObject(parent), sh_(shared), descriptor_(descriptor), address_(std::move(address)), link_(std::make_shared<Link>())
{
    // The Link lets workers post back to this object; the destructor clears the target under the
    // Link's lock.
    link_->target = this;
    // One single-shot timer serves all the deadlines; rearm restarts it for the nearest one.
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::CoarseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { onTimer(); });
}

Connection::~Connection()
{
    {
        // The target is cleared first, so no worker can post to the object being destroyed while
        // the rest is undone.
        const std::lock_guard lock(link_->mutex);
        link_->target = nullptr;
    }
    // account(0) gives this connection's unfinished-frame bytes back to the shared budget.
    account(0);
    // A worker waiting in CallbackPort::ask gets a ConnectionError now instead of waiting out its
    // timeout.
    if (callbackAnswer_)
        callbackAnswer_->set_exception(std::make_exception_ptr(ConnectionError(QStringLiteral("the connection was closed"))));
    // A notification still unanswered is settled as not answered true in its broadcast's tally.
    if (awaiting_)
        awaiting_->tally->settle(false);
    if (subscriber_)
        sh_.hub->unsubscribe(subscriber_);
    sh_.budget.release(address_);
}

// The server stops: the socket goes at once.
void Connection::closeNow()
{
    // abort drops any unsent data; finish then marks the connection Closed and schedules its
    // deletion.
    if (socket_)
        socket_->abort();
    finish();
}

// ---- frames and requests ---------------------------------------------------------------------------------

// Feeds what has arrived to the decoder and handles the frames, as long as the connection may take
// them; what it may not take yet stays in the socket.
void Connection::readFrames()
{
    try {
        // Reading stops while kMaxWaitingFrames frames wait, which leaves the rest in the socket
        // so a client cannot queue without bound. drain calls readFrames again once the queue
        // empties.
        while (state_ != State::Closed && waiting_.size() < kMaxWaitingFrames && socket_->bytesAvailable() > 0) {
            const QByteArray chunk = socket_->read(64 * 1024);
            const char *data = chunk.constData();
            std::size_t left = static_cast<std::size_t>(chunk.size());
            while (left > 0 && state_ != State::Closed) {
                // feed returns how many bytes it used, and the inner loop feeds the remainder
                // until the chunk is spent.
                const std::size_t used = decoder_.feed(data, left);
                data += used;
                left -= used;
                // announced() is the size the current frame announced. When counting it pushes the
                // shared budget too high, account has already failed the connection.
                if (!account(decoder_.announced()))
                    return;
                if (std::optional<Frame> f = decoder_.take()) {
                    // A whole frame no longer counts as unfinished input, and the frame deadline
                    // stops.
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
    // rearm takes in a frame deadline that was just started or stopped.
    rearm();
}

// Counts what the frame being received holds into the server's budget for unfinished input.
bool Connection::account(std::int64_t announced)
{
    // held_ is what this connection has already counted in, and only the difference is added.
    // Calling with the same value costs nothing, and account(0) gives all of it back. For example,
    // with 1000 held and 5000 announced, 4000 is added and the new total is checked.
    if (announced == held_)
        return true;
    const std::int64_t total = sh_.budget.addIncomplete(announced - held_);
    held_ = announced;
    // Only a nonzero announcement can fail; going back to zero never fails, whatever the total.
    if (announced > 0 && total > sh_.limits.maxIncompleteFrameBytes) {
        fail(QStringLiteral("EServerBusy"), QStringLiteral("the server holds too much unfinished input now; try again later"));
        return false;
    }
    return true;
}

void Connection::take(Frame f)
{
    if (busy_) {
        // While a request runs only its callback's answer is expected; the rest waits its turn.
        if (callbackAnswer_ && f.kind == FrameKind::Json) {
            Message m(parser_, f.payload);
            if (m.op() == "callback-result") {
                // callbackAnswer_ is cleared before set_value, so a second callback-result is
                // queued as an ordinary frame rather than answering twice.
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
void Connection::drain()
{
    // handle may start a request (busy_) or fail the connection, and either stops the loop. Frames
    // still queued wait for the next answer.
    while (!busy_ && state_ != State::Closed && !waiting_.empty()) {
        Frame f = std::move(waiting_.front());
        waiting_.pop_front();
        handle(std::move(f));
    }
    if (!busy_ && state_ != State::Closed)
        readFrames();
    rearm();
}

void Connection::handle(Frame f)
{
    // A binary frame from the client is never accepted here. The connection ends, with a message
    // chosen by state.
    if (f.kind != FrameKind::Json) {
        fail(QStringLiteral("EProtocolError"), state_ == State::Hello ? QStringLiteral("the connection must start with \"hello\"")
                                                                      : QStringLiteral("a binary frame arrived where a request was expected"));
        return;
    }
    // Stays -1 when the message's id cannot be read, and the error frame then carries -1.
    std::int64_t id = -1;
    try {
        Message m(parser_, f.payload);
        id = m.id();
        switch (state_) {
        case State::Hello:
            hello(m);
            return;
        case State::Channel:
            // Only the answer to the notification in flight counts, and it is matched by seq as
            // raw JSON text: seq_ 3 must come back as 3. Other messages on a channel are ignored.
            if (m.op() == "notify-result" && awaiting_ && m.rawField("seq") == std::to_string(seq_)) {
                awaiting_->tally->settle(m.rawField("result") == "true");
                awaiting_.reset();
                notifyDeadline_ = QDeadlineTimer(QDeadlineTimer::Forever);
                // The next notification goes out only after this one has settled.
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
        // Other exceptions are logged as well, but they are still answered on a connection that
        // stays open.
        log(peer_, QStringLiteral("a request failed"), QStringLiteral("Exception"), QString::fromUtf8(e.what()));
        write(frameBytes(FrameKind::Json, encodeError(id, QStringLiteral("Exception"), QString::fromUtf8(e.what()))));
    }
}

// The answer of the request that ran: out it goes, and the connection reads on.
void Connection::answered(const QByteArray &bytes)
{
    // The Link is cleared only in the destructor, which deleteLater runs later. So answers can
    // still arrive after finish, and they are dropped here.
    if (state_ == State::Closed)
        return;
    busy_ = false;
    write(bytes);
    // The idle clock restarts from the answer, not from the request.
    idleDeadline_.setRemainingTime(sh_.limits.idleTimeoutMs);
    drain();
}

void Connection::execute(ExecuteRequest request)
{
    const MethodInfo &method = *request.method;
    const Handler *handler = sh_.dispatcher->find(method.id);
    // A method without a handler is answered at once, and the connection stays free for the next
    // request.
    if (!handler) {
        write(frameBytes(FrameKind::Json, encodeError(request.id, QStringLiteral("ENotImplemented"),
                                                      QStringLiteral("%1 is not yet served by this server").arg(qs(method.command)))));
        return;
    }
    busy_ = true;
    idleDeadline_ = QDeadlineTimer(QDeadlineTimer::Forever);
    // The worker gets its own copy of the session and shares ownership of the request and the
    // port. None of them depends on the connection staying alive.
    auto session = std::make_shared<const Session>(session_);
    // A callback waits for the client's answer for at most sendTimeoutMs.
    auto port = std::make_shared<CallbackPort>(link_, sh_.limits.sendTimeoutMs);
    auto req = std::make_shared<ExecuteRequest>(std::move(request));
    sh_.pool->post([link = link_, dispatcher = sh_.dispatcher, session, port, req, password = password_, peer = peer_, tables = tableForm_] {
        const QByteArray bytes = runRequest(*dispatcher, *req, session.get(), port.get(), password, peer, tables);
        // postTo returns false once the connection has gone, and the answer is then dropped.
        postTo(link, [bytes](Connection &c) { c.answered(bytes); });
    });
}

void Connection::sendCallback(const QByteArray &framed, std::shared_ptr<std::promise<std::string>> answer)
{
    // Posted from a worker. When the connection has already closed, the worker is released with an
    // error instead of waiting out its timeout.
    if (state_ == State::Closed) {
        answer->set_exception(std::make_exception_ptr(ConnectionError(QStringLiteral("the connection was closed"))));
        return;
    }
    // At most one callback is pending, because one request runs at a time and its worker blocks in
    // ask until answered.
    callbackAnswer_ = std::move(answer);
    write(framed);
}

void Connection::broadcast(const std::string &argumentJson)
{
    // Marked busy like a request, so frames wait until the "notified" answer comes back through
    // answered.
    busy_ = true;
    idleDeadline_ = QDeadlineTimer(QDeadlineTimer::Forever);
    sh_.pool->post([link = link_, hub = sh_.hub, relay = sh_.relay, argumentJson, timeout = sh_.limits.notifyTimeoutMs] {
        // A relay failure only narrows the broadcast to this server's hub; the local broadcast
        // below still runs.
        if (relay) {
            try {
                relay(argumentJson);
            } catch (const std::exception &e) {
                qWarning("tarvik-server: the notification reaches this server's clients only: %s", e.what());
            }
        }
        // The hub's broadcast is given the notify timeout. Its result reports how many channels
        // were sent the notification and how many answered true.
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

// ---- the notification channel ----------------------------------------------------------------------------

// From now on the connection carries notifications to the client and its answers. It is kept alive
// by TCP keep-alive probes rather than timed out for idleness.
void Connection::becomeChannel(const QString &client)
{
    state_ = State::Channel;
    idleDeadline_ = QDeadlineTimer(QDeadlineTimer::Forever);
    // A channel has no idle timeout. With 60 s idle, a 15 s interval and 4 probes, a silent peer
    // is dropped about 60 + 4 × 15 = 120 s after traffic stops.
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
    // The acknowledgement is written before subscribing, so it precedes any notification.
    write(frameBytes(FrameKind::Json, ack.data()));
    // The hub's callback only posts a pump through the Link, so pump always runs on this
    // connection's thread.
    subscriber_ = sh_.hub->subscribe(client, [link = link_] { postTo(link, [](Connection &c) { c.pump(); }); });
    pump();
}

void Connection::pump()
{
    // One notification is in flight at a time; the next waits in the subscriber until
    // notify-result settles this one.
    if (state_ != State::Channel || awaiting_ || !subscriber_)
        return;
    // next(0) asks for a notification with a zero wait.
    std::optional<NotificationHub::Notification> n = subscriber_->next(0);
    if (!n) {
        // Nothing waiting but some dropped means this client fell behind. The channel then ends
        // without a log line.
        if (subscriber_->dropped())
            fail(QStringLiteral("ENotificationQueue"), QStringLiteral("the notifications were not taken in time"), false);
        return;
    }
    JsonWriter w;
    w.beginObject();
    w.key("op"); w.value("notify");
    // seq_ starts at 0, so the first notification carries seq 1, and its notify-result must echo
    // that value.
    w.key("seq"); w.value(++seq_);
    w.key("arg"); w.raw(n->argumentJson);
    w.endObject();
    awaiting_ = std::move(n);
    notifyDeadline_.setRemainingTime(sh_.limits.notifyTimeoutMs);
    write(frameBytes(FrameKind::Json, w.data()));
}

// ---- writing, failing, ending, the deadlines -------------------------------------------------------------

void Connection::write(const QByteArray &bytes)
{
    // Empty writes are skipped so that they start no send deadline.
    if (state_ == State::Closed || bytes.isEmpty())
        return;
    // The send deadline starts only when nothing was pending. While data is pending, onWritten
    // restarts it each time the client takes bytes. The deadline therefore measures time without
    // progress, not the whole send.
    if (socket_->bytesToWrite() == 0)
        sendDeadline_.setRemainingTime(sh_.limits.sendTimeoutMs);
    socket_->write(bytes);
    rearm();
}

void Connection::onWritten()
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
void Connection::fail(const QString &className, const QString &message, bool logIt)
{
    if (state_ == State::Closed)
        return;
    if (logIt)
        log(peer_, QStringLiteral("closed after a failure"), className, message);
    // No error frame is written during the TLS handshake, or when the socket is no longer
    // connected.
    if (state_ != State::TlsHandshake && socket_->state() == QAbstractSocket::ConnectedState)
        socket_->write(frameBytes(FrameKind::Json, encodeError(-1, className, message)));
    closing_ = true;
    // Closing waits up to 1000 ms for what is written to go out; onTimer then calls finish.
    closeDeadline_.setRemainingTime(1000);
    // Queued frames are dropped, so nothing more is handled.
    waiting_.clear();
    socket_->disconnectFromHost(); // after what is written has gone; the deadline aborts a reader that stalls
    // A socket that is already unconnected is finished at once rather than waiting for the close
    // deadline.
    if (socket_->state() == QAbstractSocket::UnconnectedState)
        finish();
    else
        rearm();
}

void Connection::finish()
{
    if (state_ == State::Closed)
        return;
    // Closed is set first, so every method that checks it does nothing from here on. The object is
    // deleted from its thread's event loop.
    state_ = State::Closed;
    timer_.stop();
    if (socket_ && socket_->state() != QAbstractSocket::UnconnectedState)
        socket_->abort();
    deleteLater();
}

void Connection::rearm()
{
    if (state_ == State::Closed)
        return;
    // next stays -1 while no deadline runs. An expired deadline counts as 0, so the timer fires at
    // once.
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
    // The idle deadline counts only when nothing is in progress: no request, no half-read frame
    // and no queued frame.
    if (state_ == State::Serving && !busy_ && decoder_.idle() && waiting_.empty())
        consider(idleDeadline_);
    // The timer gets one extra millisecond and is capped to fit an int. For example, 250 ms left
    // on the frame deadline and 900 ms on the send deadline gives a 251 ms timer.
    if (next < 0)
        timer_.stop();
    else
        timer_.start(static_cast<int>(std::min<qint64>(next + 1, std::numeric_limits<int>::max())));
}

void Connection::onTimer()
{
    if (state_ == State::Closed)
        return;
    // The checks run in a fixed order, and at most one acts per firing. The close, send and
    // handshake timeouts call finish without an error frame; the frame and notify timeouts go
    // through fail, which sends one.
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
        // An early firing only rearms.
        rearm();
    }
}

std::string CallbackPort::ask(const QByteArray &callbackJson)
{
    // Runs on a worker. The frame is posted to the connection, then this thread blocks until
    // callback-result sets the promise, the connection sets an error, or timeoutMs_ passes.
    auto answer = std::make_shared<std::promise<std::string>>();
    std::future<std::string> future = answer->get_future();
    const QByteArray bytes = frameBytes(FrameKind::Json, callbackJson);
    if (!postTo(link_, [bytes, answer](Connection &c) { c.sendCallback(bytes, answer); }))
        throw ConnectionError(QStringLiteral("the client has gone"));
    if (future.wait_for(std::chrono::milliseconds(timeoutMs_)) != std::future_status::ready)
        throw ConnectionError(QStringLiteral("the client did not answer the callback"));
    return future.get();
}

} // namespace tarvik::server::rpc
