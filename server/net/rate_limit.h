#pragma once

// Limits on how often one sender may file something: a count per minute and a count per day for each key
// (a machine identity, a client address). Used by the mail methods and the web site's request form so
// that one client cannot fill the outbox.

#include <QHostAddress>
#include <QString>

#include <chrono>
#include <mutex>
#include <unordered_map>

namespace tarvik::server {

class RateLimiter
{
public:
    using Clock = std::chrono::steady_clock;

    RateLimiter(int perMinute, int perDay);

    // Counts one more for `key` and returns true, or returns false (counting nothing) when the key has had
    // its minute's or its day's share already. Windows are fixed: a minute and a day from the key's first
    // admission in them. Safe to call from several threads.
    bool admit(const QString &key, Clock::time_point now = Clock::now());

    int perMinute() const { return perMinute_; }
    int perDay() const { return perDay_; }

    // Keys kept at most; past it a new key is refused until old ones expire (a flood of invented keys
    // must not grow the table without end).
    static constexpr std::size_t kMaxKeys = 100000;

private:
    struct Window
    {
        Clock::time_point minuteStart, dayStart;
        int minuteCount = 0, dayCount = 0;
    };
    void prune(Clock::time_point now);

    const int perMinute_, perDay_;
    std::mutex mutex_;
    std::unordered_map<QString, Window> windows_;
    std::size_t nextPrune_ = 4096;
};

// The key of a client address for per-address limits: an IPv4 address (also one mapped into IPv6) as
// itself, an IPv6 address by its /64 prefix (one host usually holds the whole prefix).
QString addressKey(const QHostAddress &address);

} // namespace tarvik::server
