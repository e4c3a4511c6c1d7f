#pragma once

// Answering modal windows in widget tests without blocking, within the test that expects them.
//
//   ExpectModal confirm([](QWidget *w) { static_cast<TONAYSIP *>(w)->Button1->click(); });
//   SepetGonder(...);            // opens the window; the answer closes it; the call returns
//   // end of scope: the test fails here when no window came
//
// answerNextModal(answer) is the same for the rest of the current test: the window must come before the
// test ends, or the test fails; a pending answer never reaches a later test's windows.
//
// A modal window that comes while no answer is pending is closed after a short grace (a test that
// answers its windows itself has them closed by then) and fails the test at once; so does an answered
// window that stays open long after its answer. A test never blocks until the run's time-out.

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include "test_support_qt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvik::test {

class ModalWatch
{
public:
    // A modal window nobody expects is closed after this long.
    static constexpr int kUnexpectedGraceMs = 5000;
    // An answered window may stay open this long (its answer may wait for a page or a server first).
    static constexpr int kAnsweredLimitMs = 90000;
    static constexpr int kPollMs = 20;

    struct Pending
    {
        std::function<void(QWidget *)> answer;
        std::string origin;
        bool answered = false;
    };

    static ModalWatch &instance()
    {
        static ModalWatch watch;
        return watch;
    }

    std::shared_ptr<Pending> expect(std::function<void(QWidget *)> answer, std::string origin)
    {
        start();
        auto p = std::make_shared<Pending>(Pending{std::move(answer), std::move(origin)});
        pending_.push_back(p);
        return p;
    }

    void forget(const std::shared_ptr<Pending> &p) { std::erase(pending_, p); }

    // The end of a test: every answer still pending fails it, and none is carried over.
    void endOfTest()
    {
        for (const std::shared_ptr<Pending> &p : pending_)
            ADD_FAILURE() << "no modal window came for the answer given by " << p->origin;
        pending_.clear();
        std::erase_if(answered_, [](const Answered &a) { return !a.window || !a.window->isVisible(); });
        unexpected_ = nullptr;
    }

    void start()
    {
        if (timer_ || !qApp)
            return;
        timer_ = new QTimer(qApp);
        timer_->setInterval(kPollMs);
        QObject::connect(timer_, &QTimer::timeout, timer_, [this] { poll(); });
        timer_->start();
    }

private:
    struct Answered
    {
        QPointer<QWidget> window;
        QDeadlineTimer limit;
    };

    static std::string describe(QWidget *w)
    {
        return std::string(w->metaObject()->className()) + " \"" + w->windowTitle().toStdString() + '"';
    }

    static void close(QWidget *w)
    {
        if (auto *d = qobject_cast<QDialog *>(w))
            d->reject();
        else
            w->close();
    }

    // Runs on the timer, also inside a modal window's own event loop (and re-entered from an answer that
    // opens another modal window): state is settled before an answer runs.
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        std::erase_if(answered_, [](const Answered &a) { return !a.window || !a.window->isVisible(); });
        const auto known = std::find_if(answered_.begin(), answered_.end(), [modal](const Answered &a) { return a.window == modal; });
        if (known != answered_.end()) {
            if (known->limit.hasExpired()) {
                answered_.erase(known);
                ADD_FAILURE() << "the modal window " << describe(modal) << " stayed open "
                              << kAnsweredLimitMs / 1000 << " s after its answer; closed";
                close(modal);
            }
            return;
        }
        if (!pending_.empty()) {
            const std::shared_ptr<Pending> p = pending_.front();
            pending_.erase(pending_.begin());
            p->answered = true;
            answered_.push_back(Answered{modal, QDeadlineTimer(kAnsweredLimitMs)});
            unexpected_ = nullptr;
            const std::function<void(QWidget *)> answer = p->answer;
            answer(modal);
            return;
        }
        // Only a window that blocks the test (its own event loop runs) can hang it.
        if (QThread::currentThread()->loopLevel() == 0)
            return;
        if (unexpected_ != modal) {
            unexpected_ = modal;
            unexpectedSince_ = QDeadlineTimer(kUnexpectedGraceMs);
            return;
        }
        if (unexpectedSince_.hasExpired()) {
            unexpected_ = nullptr;
            ADD_FAILURE() << "a modal window came that the test did not expect: " << describe(modal) << "; closed";
            close(modal);
        }
    }

    QTimer *timer_ = nullptr;
    std::vector<std::shared_ptr<Pending>> pending_;
    std::vector<Answered> answered_;
    QPointer<QWidget> unexpected_;
    QDeadlineTimer unexpectedSince_;
};

// Starts the watch with each test and settles pending answers at its end (before the result is printed).
class ModalWatchListener final : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo &) override { ModalWatch::instance().start(); }
    void OnTestEnd(const ::testing::TestInfo &) override { ModalWatch::instance().endOfTest(); }
};

inline const bool kModalWatchInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ModalWatchListener);
    return true;
}();

} // namespace tarvik::test

// Answers the next modal window shown while it lives with `answer` (called from inside the window's own
// event loop, so the call that opened the window returns once `answer` has closed it). At the end of its
// scope the test fails when no window came.
class ExpectModal
{
public:
    explicit ExpectModal(std::function<void(QWidget *)> answer, std::string what = "ExpectModal")
        : pending_(tarvik::test::ModalWatch::instance().expect(std::move(answer), std::move(what)))
    {
    }
    ~ExpectModal()
    {
        tarvik::test::ModalWatch::instance().forget(pending_);
        if (!pending_->answered)
            ADD_FAILURE() << "no modal window came for " << pending_->origin;
    }
    ExpectModal(const ExpectModal &) = delete;
    ExpectModal &operator=(const ExpectModal &) = delete;

    bool answered() const { return pending_->answered; }
    // Spins the event loop until the window has come and been answered, up to `timeoutMs`; a wait that
    // runs out says which window it waited for.
    WaitResult wait(int timeoutMs = 10000, const std::source_location &where = std::source_location::current()) const
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!pending_->answered && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (pending_->answered)
            return {true, {}};
        return {false, waitedFor(timeoutMs, ("the modal window of " + pending_->origin).c_str(), where)};
    }

private:
    std::shared_ptr<tarvik::test::ModalWatch::Pending> pending_;
};

// Answers the next modal window that is shown with `answer`; the window must come before the current test
// ends, or the test fails.
inline void answerNextModal(std::function<void(QWidget *)> answer)
{
    tarvik::test::ModalWatch::instance().expect(std::move(answer), "answerNextModal");
}
