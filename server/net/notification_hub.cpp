/*
 * Sends a notification out to subscribers and collects their answers. broadcast queues one copy
 * per subscriber, all sharing one Tally, and waits on that Tally until every copy is settled or
 * the time runs out. A consumer takes copies with Subscriber::next and answers through the Tally's
 * settle. A dropped subscriber has its waiting copies settled as unanswered, so no broadcast waits
 * on it. Locks are taken in the order hub, then subscriber, then tally.
 */
#include "net/notification_hub.h"

#include <algorithm>
#include <chrono>

namespace tarvik::server {

// Records one answer. The call that brings waiting to zero wakes the broadcast.
void NotificationHub::Tally::settle(bool answeredTrueNow)
{
    const std::lock_guard lock(mutex);
    if (answeredTrueNow)
        ++answeredTrue;
    if (--waiting == 0)
        done.notify_all();
}

// A negative timeout waits without limit. Once the subscriber is dropped, the result is nullopt
// even if the wait was cut short.
std::optional<NotificationHub::Notification> NotificationHub::Subscriber::next(int timeoutMs)
{
    std::unique_lock lock(mutex_);
    const auto ready = [this] { return dropped_ || !queue_.empty(); };
    if (timeoutMs < 0)
        ready_.wait(lock, ready);
    else
        ready_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    if (dropped_ || queue_.empty())
        return std::nullopt;
    Notification n = std::move(queue_.front());
    queue_.pop_front();
    // Lowers the byte count by the size of the text taken, clamped so it never falls below zero.
    queuedBytes_ -= std::min(queuedBytes_, n.argumentJson.size());
    return n;
}

bool NotificationHub::Subscriber::dropped()
{
    const std::lock_guard lock(mutex_);
    return dropped_;
}

std::shared_ptr<NotificationHub::Subscriber> NotificationHub::subscribe(const QString &clientId, std::function<void()> wake)
{
    auto s = std::make_shared<Subscriber>(clientId, std::move(wake));
    const std::lock_guard lock(mutex_);
    for (auto it = subscribers_.begin(); it != subscribers_.end();) {
        // An empty clientId never replaces anyone, so several subscribers without an id can
        // coexist.
        if (!clientId.isEmpty() && (*it)->clientId() == clientId) {
            unsubscribeLocked(*it);
            it = subscribers_.erase(it);
        } else {
            ++it;
        }
    }
    subscribers_.push_back(s);
    return s;
}

// The caller must hold the hub mutex and remove `s` from the list itself. This marks it dropped,
// settles each queued copy as false, and wakes both a thread blocked in next and the wake
// callback.
void NotificationHub::unsubscribeLocked(const std::shared_ptr<Subscriber> &s)
{
    const std::lock_guard lock(s->mutex_);
    s->dropped_ = true;
    // What was queued for it will not be answered.
    for (Notification &n : s->queue_)
        n.tally->settle(false);
    s->queue_.clear();
    s->queuedBytes_ = 0;
    s->ready_.notify_all();
    if (s->wake_)
        s->wake_();
}

void NotificationHub::unsubscribe(const std::shared_ptr<Subscriber> &subscriber)
{
    const std::lock_guard lock(mutex_);
    auto it = std::find(subscribers_.begin(), subscribers_.end(), subscriber);
    if (it != subscribers_.end()) {
        unsubscribeLocked(*it);
        subscribers_.erase(it);
    }
}

NotificationHub::Result NotificationHub::broadcast(const std::string &argumentJson, int timeoutMs)
{
    auto tally = std::make_shared<Tally>();
    int sent = 0;
    {
        const std::lock_guard lock(mutex_);
        // Starts at the number of subscribers and is lowered for each one dropped below, so only
        // copies that were actually queued are waited for.
        tally->waiting = static_cast<int>(subscribers_.size());
        for (auto it = subscribers_.begin(); it != subscribers_.end();) {
            const std::shared_ptr<Subscriber> s = *it;
            {
                const std::lock_guard sl(s->mutex_);
                // A subscriber with 16 copies waiting, or whose waiting text plus this one would
                // pass 4 MiB, is dropped instead of fed.
                if (s->queue_.size() < kMaxQueued && s->queuedBytes_ + argumentJson.size() <= kMaxQueuedBytes) {
                    s->queue_.push_back(Notification{argumentJson, tally});
                    s->queuedBytes_ += argumentJson.size();
                    s->ready_.notify_all();
                    if (s->wake_)
                        s->wake_();
                    ++sent;
                    ++it;
                    continue;
                }
            }
            // It takes nothing: dropped, with what waited for it, and this one counts as unanswered.
            unsubscribeLocked(s);
            it = subscribers_.erase(it);
            const std::lock_guard tl(tally->mutex);
            --tally->waiting;
        }
    }
    // The wait starts after the hub mutex is released, so subscribers can settle and others can
    // subscribe in the meantime.
    std::unique_lock lock(tally->mutex);
    const auto allAnswered = [&tally] { return tally->waiting <= 0; };
    if (timeoutMs < 0)
        tally->done.wait(lock, allAnswered);
    else
        tally->done.wait_for(lock, std::chrono::milliseconds(timeoutMs), allAnswered);
    // Answers that arrive after a time-out are not counted in this result.
    return Result{sent, tally->answeredTrue};
}

int NotificationHub::subscriberCount()
{
    const std::lock_guard lock(mutex_);
    return static_cast<int>(subscribers_.size());
}

} // namespace tarvik::server
