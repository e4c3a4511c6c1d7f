#pragma once

// What the window benchmarks share: the median of the rounds, the machine's load average as
// /proc/loadavg gives it, the process's resident memory from /proc/self/status, and a watch of the main
// thread (a zero-interval timer whose longest gap between two turns is the longest time the window
// could not have answered the user).

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace tarvik::bench {

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

inline double worst(const std::vector<double> &v)
{
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

// "0.52 0.61 0.70" (1, 5 and 15 minutes), or "unknown".
inline QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() >= 3 ? QString::fromLatin1(parts[0] + ' ' + parts[1] + ' ' + parts[2]) : QStringLiteral("unknown");
}

// A "Vm…:" line of /proc/self/status in MiB (VmRSS: resident now, VmHWM: the resident peak); -1 when absent.
inline double procStatusMiB(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(prefix)) {
            const QByteArray kb = line.mid(prefix.size()).trimmed().split(' ').value(0);
            return kb.toDouble() / 1024.0;
        }
    return -1;
}

// The longest gap between two turns of the main thread's event loop, from start() until stop().
class StallWatch
{
public:
    StallWatch()
    {
        ticker_.setInterval(0);
        QObject::connect(&ticker_, &QTimer::timeout, &ticker_, [this] { turn(); });
    }
    void start()
    {
        longest_ = 0;
        clock_.start();
        last_ = 0;
        ticker_.start();
    }
    // Counts the time since the last turn as a gap (work that ran without giving the loop a turn).
    void turn()
    {
        const qint64 now = clock_.nsecsElapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }
    // Stops and returns the longest gap in milliseconds, the time since the last turn counted.
    double stop()
    {
        turn();
        ticker_.stop();
        return longest_ / 1e6;
    }

private:
    QTimer ticker_;
    QElapsedTimer clock_;
    qint64 last_ = 0, longest_ = 0;
};

} // namespace tarvik::bench
