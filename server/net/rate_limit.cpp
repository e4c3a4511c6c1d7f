/*
 * Counts admissions per key in fixed minute and day windows, kept in one hash map guarded by a
 * mutex, and builds keys for client addresses. admit creates a key's window the first time it sees
 * the key. Before adding a key it prunes day-expired keys once the table reaches nextPrune_, and
 * it refuses new keys past kMaxKeys.
 */
#include "net/rate_limit.h"

#include <algorithm>

namespace tarvik::server {

using namespace std::chrono_literals;

RateLimiter::RateLimiter(int perMinute, int perDay) : perMinute_(perMinute), perDay_(perDay) {}

bool RateLimiter::admit(const QString &key, Clock::time_point now)
{
    const std::lock_guard lock(mutex_);
    auto it = windows_.find(key);
    if (it == windows_.end()) {
        if (windows_.size() >= nextPrune_)
            prune(now);
        if (windows_.size() >= kMaxKeys)
            return false;
        it = windows_.emplace(key, Window{now, now, 0, 0}).first;
    }
    Window &w = it->second;
    if (now - w.dayStart >= 24h) {
        w.dayStart = now;
        w.dayCount = 0;
    }
    if (now - w.minuteStart >= 1min) {
        w.minuteStart = now;
        w.minuteCount = 0;
    }
    // Both windows reset before this check, so a refused call counts nothing. With perMinute 5,
    // the sixth call within one minute returns false.
    if (w.minuteCount >= perMinute_ || w.dayCount >= perDay_)
        return false;
    ++w.minuteCount;
    ++w.dayCount;
    return true;
}

void RateLimiter::prune(Clock::time_point now)
{
    for (auto it = windows_.begin(); it != windows_.end();) {
        if (now - it->second.dayStart >= 24h)
            it = windows_.erase(it);
        else
            ++it;
    }
    // Pruning again only once the table has doubled keeps the cost per admission constant.
    nextPrune_ = std::max<std::size_t>(4096, windows_.size() * 2);
}

QString addressKey(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4)
        return QHostAddress(v4).toString();
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return address.toString();
    Q_IPV6ADDR bytes = address.toIPv6Address();
    // Zeroing the low 8 bytes keeps only the /64 prefix, so every address in one prefix shares a
    // key.
    std::fill(bytes.c + 8, bytes.c + 16, quint8(0));
    return QHostAddress(bytes).toString() + QStringLiteral("/64");
}

} // namespace tarvik::server
