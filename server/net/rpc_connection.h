#pragma once

// One connection of the call port (private to the remote-call side). It lives on one of the listener's
// event-loop threads; its requests run on the worker pool, whose answers come back to it through its Link.
//
// A connection's life: the handshake (rpc_handshake.cpp: TLS when the server speaks it, the client's
// "hello", its credentials checked on a worker, the "welcome"), then requests one at a time ("execute",
// and "notify-all" from an administrative connection), or, after "register", a notification channel that
// carries the server's notifications and the client's answers. Every wait is bounded by a deadline of
// ServerLimits; a failure ends the connection with an error frame when the client still listens.

#include "net/rpc_server_internal.h"

#include "protocol.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class QSslSocket;
class QTcpSocket;

namespace tarvik::server::rpc {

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
    // Takes the accepted socket `descriptor` from `address`, counted in by Shared::budget (released as
    // the connection goes). The connection deletes itself when it ends.
    Connection(Shared &shared, qintptr descriptor, QString address, QObject *parent);
    ~Connection() override;

    // Takes the socket and begins the handshake (rpc_handshake.cpp).
    void start();
    // The server stops: the socket goes at once.
    void closeNow();

    // Posted back from the workers:
    // the handshake's outcome: the session settled and the welcome that tells it the client.
    void authenticated(const Session &session, const QByteArray &welcome);
    // the answer of the request that ran: out it goes, and the connection reads on.
    void answered(const QByteArray &bytes);
    // a handler's call back into the client; `answer` gets the client's "callback-result".
    void sendCallback(const QByteArray &framed, std::shared_ptr<std::promise<std::string>> answer);
    // a notification waits for the channel.
    void pump();

private:
    enum class State { TlsWait, TlsHandshake, Hello, Authenticating, Serving, Channel, Closed };

    // The handshake (rpc_handshake.cpp).
    void onReadyRead();
    void hello(const Message &m);

    // Frames and requests.
    void readFrames();
    bool account(std::int64_t announced);
    void take(Frame f);
    void drain();
    void handle(Frame f);
    void execute(ExecuteRequest request);
    void broadcast(const std::string &argumentJson);
    void becomeChannel(const QString &client);

    // Writing, failing, ending, and the deadlines.
    void write(const QByteArray &bytes);
    void onWritten();
    void fail(const QString &className, const QString &message, bool logIt = true);
    void finish();
    void rearm();
    void onTimer();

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

} // namespace tarvik::server::rpc
