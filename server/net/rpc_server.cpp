// The listener of the call port: accepts the connections, refuses those past the limits, and hands each
// to one of a few event-loop threads, where it lives (rpc_connection.h). The pieces of this side are
// listed in rpc_server_internal.h.

#include "net/rpc_server.h"

#include "net/rpc_connection.h"
#include "net/rpc_server_internal.h"

#include <QMetaObject>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace tarvik::server {

using rpc::Connection;
using rpc::Shared;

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
        shared_.budget.settle(shared_.limits);
        const int cores = std::max(1, QThread::idealThreadCount());
        if (!shared_.pool)
            shared_.pool = std::make_unique<rpc::WorkerPool>(shared_.limits.workers > 0 ? shared_.limits.workers : std::max(8, 4 * cores));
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

    int connectionCount() const { return shared_.budget.connections(); }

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
        const bool refused = loops_.empty() || !shared_.budget.admit(key, rpc::isLoopback(address));
        if (refused) {
            // Closed at once: the client sees the connection end; the others go on.
            ::close(static_cast<int>(descriptor));
            if (shared_.budget.logRefusalNow())
                qWarning("tarvik-server: a connection from %s refused: %d connections open (at most %d, %d per address)",
                         qUtf8Printable(key), shared_.budget.connections(), shared_.budget.maxConnections(), shared_.budget.maxPerAddress());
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
