#pragma once

// The remote-call side's own parts, private to it (rpc_server.h is what the rest of the server uses):
//   rpc_server.cpp      the listener: RpcServer, accepting and handing connections to the event loops
//   rpc_connection.*    one connection: reading frames, running its requests, a notification channel
//   rpc_handshake.cpp   the start of a connection: TLS, "hello", the authentication, "welcome"
//   rpc_worker_pool.*   the threads that run the requests
//   rpc_limits.*        the bookkeeping behind ServerLimits: connections at once, per address, input held
//   rpc_dispatch.cpp    ServerCall and the Dispatcher, as the handlers see them
// This header holds what they share: the server's state every connection reaches, and a few helpers.

#include "net/rpc_limits.h"
#include "net/rpc_server.h"
#include "net/rpc_worker_pool.h"

#include "frame.h"
#include "net/notification_hub.h"

#include <QByteArray>
#include <QSslConfiguration>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tarvik::server {

// The way a handler's call back into its client reaches the connection: `ask` sends the callback frame
// and waits for the client's answer ("callback-result"), whose result it returns as JSON.
class FrameChannel
{
public:
    virtual ~FrameChannel() = default;
    virtual std::string ask(const QByteArray &callbackJson) = 0;
};

namespace rpc {

inline QString qs(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

inline QByteArray frameBytes(FrameKind kind, const QByteArray &payload)
{
    return frameHeader(kind, payload.size()) + payload;
}

// A line in the server's log about the connection with `peer`.
void log(const QString &peer, const QString &what, const QString &className, const QString &message);

// What the listener and every connection of one server share. The listener owns it; it outlives the
// connections (RpcServer::stop ends them first).
struct Shared
{
    std::shared_ptr<const Dispatcher> dispatcher;
    std::shared_ptr<NotificationHub> hub = std::make_shared<NotificationHub>();
    // Hands a broadcast to the other servers on the same database too (RpcServer::setBroadcastRelay).
    std::function<void(const std::string &)> relay;
    ServerLimits limits;
    std::shared_ptr<const QSslConfiguration> tls;
    std::unique_ptr<WorkerPool> pool;
    ConnectionBudget budget;
};

} // namespace rpc

} // namespace tarvik::server
