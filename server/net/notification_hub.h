#pragma once

// Registered notification channels and the broadcast to them. Every registered connection is a
// subscriber of its own; a broadcast queues the notification to each and waits for their answers. A
// subscriber's queue is bounded: one that does not take its notifications is dropped, not fed forever.
// Standard mutexes and condition variables: the thread sanitizer sees through them (it does not see into
// Qt's wait conditions, whose waits re-take the mutex inside Qt).

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tarvik::server {

class NotificationHub
{
public:
    // Counts the answers of one broadcast.
    struct Tally
    {
        std::mutex mutex;
        std::condition_variable done;
        int waiting = 0;
        int answeredTrue = 0;
        void settle(bool answeredTrueNow);
    };

    struct Notification
    {
        std::string argumentJson;
        std::shared_ptr<Tally> tally;
    };

    // Notifications a subscriber may have waiting; the next one drops it.
    static constexpr std::size_t kMaxQueued = 16;
    // Bytes of notification text a subscriber may have waiting.
    static constexpr std::size_t kMaxQueuedBytes = 4 * 1024 * 1024;

    class Subscriber
    {
    public:
        explicit Subscriber(QString clientId, std::function<void()> wake = {}) : clientId_(std::move(clientId)), wake_(std::move(wake)) {}
        const QString &clientId() const { return clientId_; }
        // The next notification, or nullopt after `timeoutMs` or once the subscriber was dropped.
        std::optional<Notification> next(int timeoutMs);
        bool dropped();

    private:
        friend class NotificationHub;
        QString clientId_;
        std::function<void()> wake_; // called (under the locks) when something was queued or it was dropped
        std::size_t queuedBytes_ = 0;
        std::mutex mutex_;
        std::condition_variable ready_;
        std::deque<Notification> queue_;
        bool dropped_ = false;
    };

    // A new subscriber. A former registration of the same client (a reconnect) is dropped; other
    // clients' registrations are never touched, whatever their manager id.
    // `wake` is called whenever a notification was queued for it or it was dropped.
    std::shared_ptr<Subscriber> subscribe(const QString &clientId, std::function<void()> wake = {});
    void unsubscribe(const std::shared_ptr<Subscriber> &subscriber);

    struct Result
    {
        int sent = 0;
        int answeredTrue = 0;
    };
    // Sends `argumentJson` to every subscriber and waits up to `timeoutMs` for their answers.
    Result broadcast(const std::string &argumentJson, int timeoutMs);

    int subscriberCount();

private:
    static void unsubscribeLocked(const std::shared_ptr<Subscriber> &subscriber);

    std::mutex mutex_;
    std::vector<std::shared_ptr<Subscriber>> subscribers_;
};

} // namespace tarvik::server
