#pragma once

// The threads that run the requests of every connection (private to the remote-call side).

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvik::server::rpc {

// A fixed number of threads taking tasks from one queue. A thread closes its database connections as it
// ends. Standard mutexes and condition variables, which the thread sanitizer sees through.
class WorkerPool
{
public:
    explicit WorkerPool(int threads);
    ~WorkerPool();

    void post(std::function<void()> task);
    // Drops what has not started, lets the running tasks end, joins the threads.
    void stop();

private:
    void work();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace tarvik::server::rpc
