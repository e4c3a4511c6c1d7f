#include "net/rpc_limits.h"

#include <algorithm>

#include <sys/resource.h>

namespace tarvik::server::rpc {

namespace {

// Descriptors kept free for the database, the web site, logs and the accept that refuses.
constexpr int kDescriptorReserve = 256;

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

} // namespace

bool isLoopback(const QHostAddress &a)
{
    return a.isLoopback() || (a.protocol() == QAbstractSocket::IPv6Protocol && QHostAddress(a.toIPv4Address()).isLoopback()
                              && a.toString().startsWith(QLatin1String("::ffff:")));
}

void ConnectionBudget::settle(const ServerLimits &limits)
{
    const int descriptors = raiseDescriptorLimit();
    // A reserve of descriptors stays free (a quarter of a small limit).
    const int byDescriptors = std::max(16, descriptors - std::min(kDescriptorReserve, descriptors / 4));
    maxConnections_ = limits.maxConnections > 0 ? std::min(limits.maxConnections, byDescriptors) : byDescriptors;
    maxPerAddress_ = limits.maxPerAddress;
}

bool ConnectionBudget::admit(const QString &key, bool exempt)
{
    if (connections_.load() >= maxConnections_)
        return false;
    const std::lock_guard lock(addressMutex_);
    int &count = perAddress_[key];
    const bool admitted = exempt || count < maxPerAddress_;
    if (admitted) {
        ++count;
        connections_.fetch_add(1);
    }
    if (count == 0)
        perAddress_.erase(key);
    return admitted;
}

void ConnectionBudget::release(const QString &key)
{
    connections_.fetch_sub(1);
    const std::lock_guard lock(addressMutex_);
    auto it = perAddress_.find(key);
    if (it != perAddress_.end() && --it->second <= 0)
        perAddress_.erase(it);
}

bool ConnectionBudget::logRefusalNow()
{
    const auto now = std::chrono::steady_clock::now();
    if (now - lastRefusalLog_ <= std::chrono::seconds(5))
        return false;
    lastRefusalLog_ = now;
    return true;
}

} // namespace tarvik::server::rpc
