// Background work: X on a thread of the network pool, then Y on the thread of a context object; errors of
// X shown after Y with a text by their kind; Y dropped when the context is gone.

#include "await.h"
#include "errors.h"
#include "remote_connection.h"
#include "test_support_qt.h"

#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <semaphore>

namespace {

bool quiet()
{
    return waitUntil([] { return tarvik::pendingBackgroundWork() == 0; });
}

} // namespace

TEST(Await, CapturedStateLivesUntilTheContinuationHasRun)
{
    QObject context;
    struct State
    {
        std::vector<int> loaded;
    };
    auto state = std::make_shared<State>();
    std::weak_ptr<State> watch = state;
    bool sawTheWork = false;
    Baslat([state] { state->loaded = {1, 2, 3}; })->Await(&context, [state, &sawTheWork] { sawTheWork = state->loaded.size() == 3; });
    state.reset(); // the caller's frame is gone at once; X and Y keep what they captured
    ASSERT_TRUE(waitUntil([&] { return watch.expired(); }));
    EXPECT_TRUE(sawTheWork);
    EXPECT_TRUE(quiet());
}

TEST(Await, WorkRunsOnTheNetworkPoolAndTheContinuationOnTheContextsThread)
{
    QObject context;
    QThread *work = nullptr, *cont = nullptr;
    bool done = false, sawWork = false, onNetworkPool = false;
    std::vector<int> loaded;
    Baslat([&] {
        work = QThread::currentThread();
        onNetworkPool = tarvik::networkPool()->activeThreadCount() > 0;
        loaded = {1, 2, 3};
    })->Await(&context, [&] {
        cont = QThread::currentThread();
        sawWork = loaded.size() == 3;
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_NE(work, QThread::currentThread());
    EXPECT_TRUE(onNetworkPool);
    EXPECT_EQ(cont, QThread::currentThread());
    EXPECT_TRUE(sawWork);
}

TEST(Await, AnErrorInTheWorkIsShownAfterTheContinuationRanWithItsClassAndMessage)
{
    QObject context;
    std::vector<std::string> events;
    RecordedBoxes boxes;
    Baslat([&] {
        throw tarvik::ServerError(QStringLiteral("EDatabaseError"), QStringLiteral("Tablo kilitli"));
    })->Await(&context, [&] {
        events.push_back("Y");
        EXPECT_TRUE(boxes.shown.empty()); // not yet
    });
    ASSERT_TRUE(waitUntil([&] { return !boxes.shown.empty(); }));
    EXPECT_EQ(events, std::vector<std::string>{"Y"});
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, MesajTuru::Hata);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("EDatabaseError: Tablo kilitli"));
}

TEST(Await, TheTextOfAnErrorDependsOnItsKind)
{
    const auto text = [](auto error) { return tarvik::errorText(std::make_exception_ptr(error)); };
    // A connection that failed: the connection text alone, whatever the transport said.
    EXPECT_EQ(text(tarvik::ConnectionError(QStringLiteral("cannot connect to 10.0.0.1:9090: Connection refused"))), kBaglantiKurulamiyor);
    // What the server raised: its class and its message, both.
    EXPECT_EQ(text(tarvik::ServerError(QStringLiteral("EDatabaseError"), QStringLiteral("Tablo kilitli"))),
              QStringLiteral("EDatabaseError: Tablo kilitli"));
    EXPECT_EQ(text(tarvik::ConversionError(QStringLiteral("Resim verisi çözülemedi"))), QStringLiteral("EConversionError: Resim verisi çözülemedi"));
    EXPECT_EQ(text(std::runtime_error("disk dolu")), QStringLiteral("std::runtime_error: disk dolu"));
    EXPECT_EQ(text(42), QStringLiteral("int")); // no message to show: its type at least
    EXPECT_TRUE(tarvik::errorText(nullptr).isEmpty());
    EXPECT_TRUE(tarvik::isConnectionError(std::make_exception_ptr(tarvik::ConnectionError(QStringLiteral("x")))));
    EXPECT_FALSE(tarvik::isConnectionError(std::make_exception_ptr(tarvik::ServerError(QStringLiteral("E"), QStringLiteral("x")))));
    EXPECT_FALSE(tarvik::isConnectionError(nullptr));
}

TEST(Await, AnErrorInTheContinuationIsShownToo)
{
    QObject context;
    RecordedBoxes boxes;
    Baslat([] {})->Await(&context, [] { throw std::runtime_error("devam hatası"); });
    ASSERT_TRUE(waitUntil([&] { return !boxes.shown.empty(); }));
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("std::runtime_error: devam hatası"));
}

TEST(Await, AnythingThrownOnThePoolIsKeptAndNamed)
{
    // Not a std::exception: it must not reach std::terminate on the pool thread.
    QObject context;
    RecordedBoxes boxes;
    bool continued = false;
    Baslat([] { throw 7; })->Await(&context, [&] { continued = true; });
    ASSERT_TRUE(waitUntil([&] { return !boxes.shown.empty(); }));
    EXPECT_TRUE(continued);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("int"));
}

TEST(Await, TheContinuationThatTakesTheErrorDecidesWhatIsShown)
{
    QObject context;
    RecordedBoxes boxes;
    std::exception_ptr seen;
    bool done = false, cleanRun = false;
    Baslat([] { throw tarvik::ConnectionError(QStringLiteral("refused")); })->Await(&context, [&](std::exception_ptr e) {
        seen = e;
        done = true;
    });
    Baslat([] {})->Await(&context, [&](std::exception_ptr e) { cleanRun = !e; });
    ASSERT_TRUE(waitUntil([&] { return done && cleanRun; }));
    EXPECT_TRUE(quiet());
    EXPECT_TRUE(tarvik::isConnectionError(seen));
    EXPECT_TRUE(boxes.shown.empty()); // nothing shown behind its back
}

TEST(Await, AContinuationWhoseContextIsGoneIsDroppedWithItsError)
{
    RecordedBoxes boxes;
    std::binary_semaphore release(0);
    bool ran = false;
    auto context = std::make_unique<QObject>();
    auto state = std::make_shared<int>(0);
    std::weak_ptr<int> watch = state;
    Baslat([&release, state] {
        release.acquire();
        throw tarvik::ServerError(QStringLiteral("EGecikme"), QStringLiteral("geç kaldı"));
    })->Await(context.get(), [&ran, state] { ran = true; });
    state.reset();
    context.reset(); // the window closes while its call still runs
    release.release();
    ASSERT_TRUE(quiet());
    EXPECT_TRUE(watch.expired());
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(boxes.shown.empty());

    // Dropped on request, too: the continuation's captures go at once, while the context is whole.
    QObject window;
    std::binary_semaphore hold(0);
    auto held = std::make_shared<int>(1);
    std::weak_ptr<int> heldWatch = held;
    Baslat([&hold] { hold.acquire(); })->Await(&window, [held, &ran] { ran = true; });
    held.reset();
    EXPECT_FALSE(heldWatch.expired());
    tarvik::dropContinuations(&window);
    EXPECT_TRUE(heldWatch.expired());
    hold.release();
    ASSERT_TRUE(quiet());
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

TEST(Await, RunsOverlapAndContinuationsFollowTheOrderTheWorkEnded)
{
    // The first run's work waits until the second run's continuation has run: both works overlap, and
    // the second ends first.
    QObject context;
    std::latch secondContinued(1);
    std::vector<int> order;
    Baslat([&] { secondContinued.wait(); })->Await(&context, [&] { order.push_back(1); });
    Baslat([] {})->Await(&context, [&] {
        order.push_back(2);
        secondContinued.count_down();
    });
    ASSERT_TRUE(waitUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
}

TEST(Await, BlockedCallsDoNotHoldUpOtherWork)
{
    // More calls hang (on a dead server, say) than the machine has processors; a short piece of work
    // started after them still runs at once.
    QObject context;
    const int blocked = std::max(8, QThread::idealThreadCount() * 2);
    ASSERT_LT(blocked, tarvik::kNetworkThreads);
    std::counting_semaphore<64> release(0);
    std::atomic<int> waiting{0};
    for (int i = 0; i < blocked; ++i)
        Baslat([&] {
            ++waiting;
            release.acquire();
        })->Await(&context, [] {});
    ASSERT_TRUE(waitUntil([&] { return waiting.load() == blocked; }, 5000)); // all of them hold a thread
    bool quick = false;
    Baslat([] {})->Await(&context, [&] { quick = true; });
    EXPECT_TRUE(waitUntil([&] { return quick; }, 5000));
    release.release(blocked);
    EXPECT_TRUE(quiet());
}
