/*
 * Runs posted tasks on a fixed set of threads that share one queue, guarded by one mutex and woken
 * through one condition variable. post() appends to the queue, and each work() loop takes tasks
 * from its front until stop() sets the stopping flag, empties the queue and joins every thread;
 * after that post() drops new tasks.
 */
#include "net/rpc_worker_pool.h"

#include "store/database.h"

#include <QtGlobal>

#include <exception>

namespace tarvik::server::rpc {

WorkerPool::WorkerPool(int threads)
{
    for (int i = 0; i < threads; ++i)
        threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool()
{
    stop();
}

void WorkerPool::post(std::function<void()> task)
{
    // Signalled under the lock: stop() takes it after every post has finished with the condition.
    const std::lock_guard lock(mutex_);
    if (stopping_)
        return;
    queue_.push_back(std::move(task));
    ready_.notify_one();
}

void WorkerPool::stop()
{
    {
        const std::lock_guard lock(mutex_);
        // A second stop(), as from the destructor after an explicit one, finds the threads already
        // joined and cleared, and returns.
        if (stopping_ && threads_.empty())
            return;
        stopping_ = true;
        queue_.clear();
    }
    ready_.notify_all();
    for (std::thread &t : threads_)
        t.join();
    threads_.clear();
}

void WorkerPool::work()
{
    struct CloseConnections
    {
        // Runs as work() returns, so each worker thread closes its own database connections before
        // it ends.
        ~CloseConnections() { Database::closeThreadConnections(); }
    } closeConnections;
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Checked before the queue, so once stopping is set no further task starts, even one
            // still queued.
            if (stopping_)
                return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            task();
        } catch (const std::exception &e) {
            // A std::exception from a task is logged and the thread takes the next task.
            qWarning("tarvik-server: a request's work failed: %s", e.what());
        }
    }
}

} // namespace tarvik::server::rpc
