#pragma once

// Waiting without sleeping: spin the event loop until a condition holds or a deadline passes.

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <source_location>
#include <string>
#include <thread>
#include <utility>

// What waitUntil found: true when the condition held in time. Under ASSERT_TRUE / EXPECT_TRUE a wait that
// ran out says what it waited for and where.
class WaitResult
{
public:
    WaitResult(bool ok, std::string failure) : ok_(ok), failure_(std::move(failure)) {}
    operator bool() const { return ok_; }
    operator ::testing::AssertionResult() const
    {
        return ok_ ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << failure_;
    }

private:
    bool ok_;
    std::string failure_;
};

inline std::string waitedFor(int timeoutMs, const char *what, const std::source_location &where)
{
    return "waited " + std::to_string(timeoutMs) + " ms for " + (what ? std::string(what) : std::string("the condition"))
           + " (" + where.file_name() + ":" + std::to_string(where.line()) + "), in vain";
}

// Spins the event loop until `condition` holds or `timeoutMs` pass; `what` names what is waited for.
inline WaitResult waitUntil(const std::function<bool()> &condition, int timeoutMs = 10000, const char *what = nullptr,
                            const std::source_location &where = std::source_location::current())
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return {false, waitedFor(timeoutMs, what, where)};
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return {true, {}};
}

// waitUntil for a thread without an event loop (the work of whileServing): checks `condition` every few
// milliseconds until it holds or `timeoutMs` pass.
inline WaitResult pollUntil(const std::function<bool()> &condition, int timeoutMs = 10000, const char *what = nullptr,
                            const std::source_location &where = std::source_location::current())
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return {false, waitedFor(timeoutMs, what, where)};
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {true, {}};
}

// Runs `work` on a thread of its own while this thread serves the listening socket. Work that has not
// ended within `timeoutMs` fails the test with what it waited for; the program then ends, since the
// work still runs on this test's data.
template<class F>
auto whileServing(F work, int timeoutMs = 120000, const char *what = nullptr,
                  const std::source_location &where = std::source_location::current())
{
    auto future = std::async(std::launch::async, std::move(work));
    QDeadlineTimer deadline(timeoutMs);
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        if (deadline.hasExpired()) {
            const std::string message = "whileServing: " + waitedFor(timeoutMs, what ? what : "the work to end", where);
            ADD_FAILURE() << message;
            std::fprintf(stderr, "%s\n", message.c_str());
            std::fflush(nullptr);
            std::abort();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return future.get();
}

// Records every message box instead of showing it, answering with `answer`.
#include "messages.h"

#include <vector>

class RecordedBoxes
{
public:
    explicit RecordedBoxes(int answer = mrOk)
    {
        previous_ = tarvik::setMessagePresenter([this, answer](const tarvik::MessageRequest &r) {
            shown.push_back(r);
            return answer;
        });
    }
    ~RecordedBoxes() { tarvik::setMessagePresenter(std::move(previous_)); }
    std::vector<tarvik::MessageRequest> shown;

private:
    tarvik::MessagePresenter previous_;
};
