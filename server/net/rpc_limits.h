#pragma once

// The bookkeeping behind ServerLimits (private to the remote-call side): how many connections one server
// holds, from which addresses, and how much unfinished input they hold together. The time-outs are each
// connection's own (rpc_connection.h).

#include "net/rpc_server.h"

#include <QHostAddress>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>

namespace tarvik::server::rpc {

// Whether `address` is a loopback address, also as an IPv4-mapped IPv6 one: such connections (a local
// balancer, the tests) are not held to the limit per address.
bool isLoopback(const QHostAddress &address);

// Counted from the listener's thread (admit) and the connections' (release, addIncomplete).
class ConnectionBudget
{
public:
    // At listen: the connections allowed at once, from `limits` and the descriptor limit (the soft limit
    // raised to the hard one first), a reserve of descriptors kept free.
    void settle(const ServerLimits &limits);
    int maxConnections() const { return maxConnections_; }
    int maxPerAddress() const { return maxPerAddress_; }
    int connections() const { return connections_.load(); }

    // A new connection from the address `key`: true when it is counted in (release() it as it goes), false
    // when it is one too many, at all or from that address (unless `exempt`).
    bool admit(const QString &key, bool exempt);
    void release(const QString &key);

    // The unfinished input of all connections: adds `delta` bytes and returns the total then.
    std::int64_t addIncomplete(std::int64_t delta) { return incompleteBytes_.fetch_add(delta) + delta; }

    // Whether a refused connection is to be logged now: once in five seconds at most, so that a flood of
    // them does not flood the log. The listener's thread only.
    bool logRefusalNow();

private:
    int maxConnections_ = 0;
    int maxPerAddress_ = 256;
    std::atomic<std::int64_t> incompleteBytes_{0};
    std::atomic<int> connections_{0};
    std::mutex addressMutex_;
    std::map<QString, int> perAddress_;
    std::chrono::steady_clock::time_point lastRefusalLog_{};
};

} // namespace tarvik::server::rpc
