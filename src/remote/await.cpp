#include "await.h"

#include "errors.h"
#include "messages.h"
#include "remote_connection.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <cstdlib>
#include <cxxabi.h>
#include <mutex>
#include <typeinfo>

namespace tarvik {

namespace {

std::atomic<int> pendingRuns{0};

// Counts a run from Await until both its work and its continuation (run or dropped) have let go of it.
struct PendingRun
{
    PendingRun() { pendingRuns.fetch_add(1); }
    ~PendingRun() { pendingRuns.fetch_sub(1); }
    PendingRun(const PendingRun &) = delete;
    PendingRun &operator=(const PendingRun &) = delete;
};

QString typeName(const std::type_info *type)
{
    if (!type)
        return QStringLiteral("?");
    int status = 0;
    char *readable = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    const QString name = QString::fromLatin1(status == 0 && readable ? readable : type->name());
    std::free(readable);
    return name;
}

// The hand-over between the main thread and the pool thread, on one lock of the standard library for all
// runs (held for an instant each time): everything the caller prepared before the start is seen by X,
// everything X wrote (and its error) is seen by Y. Qt's queue gives the same order; the lock makes it
// visible to tools that check threads, too. One lock at a known address, so that no thread has to read
// a pointer someone else wrote before it has taken the lock.
std::mutex handOffLock;

struct HandOff
{
    std::exception_ptr error; // guarded by handOffLock

    static void publish() { const std::lock_guard guard(handOffLock); }
    void give(std::exception_ptr e)
    {
        const std::lock_guard guard(handOffLock);
        error = std::move(e);
    }
    std::exception_ptr take()
    {
        const std::lock_guard guard(handOffLock);
        return error;
    }
};

// X on the pool thread: takes the hand-over, runs, gives its error back, then lets the watcher know.
class AwaitTask final : public QRunnable
{
public:
    AwaitTask(std::function<void()> work, std::shared_ptr<QPromise<void>> promise, std::shared_ptr<HandOff> handOff,
              std::shared_ptr<PendingRun> pending)
        : pending_(std::move(pending)), work_(std::move(work)), promise_(std::move(promise)), handOff_(std::move(handOff))
    {
        setAutoDelete(true);
    }

    void run() override
    {
        HandOff::publish(); // before any member is read
        std::exception_ptr error;
        try {
            work_();
        } catch (...) {
            // Kept whatever it is; errorText names its class.
            error = std::current_exception();
        }
        work_ = nullptr; // X's captures go as soon as it has ended
        handOff_->give(error);
        promise_->finish();
    }

private:
    std::shared_ptr<PendingRun> pending_; // first: the run counts until everything else has gone
    std::function<void()> work_;
    std::shared_ptr<QPromise<void>> promise_;
    std::shared_ptr<HandOff> handOff_;
};

} // namespace

QThreadPool *networkPool()
{
    // Never deleted: threads still blocked on a dead server when the program ends must not hold up its end.
    static QThreadPool *const pool = [] {
        auto *p = new QThreadPool;
        p->setObjectName(QStringLiteral("tarvik-network"));
        p->setMaxThreadCount(kNetworkThreads);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return pool;
}

const QString kWatcherName = QStringLiteral("tarvik-await");

void dropContinuations(QObject *context)
{
    if (!context)
        return;
    const QList<QFutureWatcherBase *> watchers = context->findChildren<QFutureWatcherBase *>(kWatcherName, Qt::FindDirectChildrenOnly);
    for (QFutureWatcherBase *w : watchers)
        delete w;
}

int pendingBackgroundWork()
{
    return pendingRuns.load();
}

QString errorText(std::exception_ptr error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const TransportSecurityError &e) {
        // Refused for its security (an unverified server, plain TCP refused): what happened is the news.
        return e.className() + QStringLiteral(": ") + e.message();
    } catch (const ConnectionError &) {
        return kBaglantiKurulamiyor;
    } catch (const RemoteError &e) {
        return e.className() + QStringLiteral(": ") + e.message();
    } catch (const std::exception &e) {
        return typeName(&typeid(e)) + QStringLiteral(": ") + QString::fromLocal8Bit(e.what());
    } catch (...) {
        // Not a std::exception: its type is all there is to tell.
        return typeName(abi::__cxa_current_exception_type());
    }
}

void showError(std::exception_ptr error)
{
    if (error)
        showApplicationError(errorText(error));
}

bool isConnectionError(std::exception_ptr error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const ConnectionError &) {
        return true;
    } catch (...) {
        return false; // any other kind; the error itself stays with the caller
    }
}

} // namespace tarvik

void TAwait::Await(QObject *context, std::function<void()> continuation)
{
    Await(context, [continuation = std::move(continuation)](std::exception_ptr error) {
        // Nothing may escape into the event loop: an error of Y is shown like one of X, Y's first.
        std::exception_ptr own;
        try {
            if (continuation)
                continuation();
        } catch (const std::exception &) {
            own = std::current_exception();
        }
        tarvik::showError(own);
        tarvik::showError(error);
    });
}

void TAwait::Await(QObject *context, std::function<void(std::exception_ptr)> continuation)
{
    Q_ASSERT(context);
    Q_ASSERT(context->thread() == QThread::currentThread());
    auto pending = std::make_shared<tarvik::PendingRun>();
    auto promise = std::make_shared<QPromise<void>>();
    auto handOff = std::make_shared<tarvik::HandOff>();

    // The watcher lives in the context's thread as its child: when the context goes, the watcher and the
    // connection holding Y go with it, and the finished signal that X's end posts is never delivered.
    // Qt guards the hand-over between the pool thread and a watcher being destroyed.
    auto *watcher = new QFutureWatcher<void>(context);
    watcher->setObjectName(tarvik::kWatcherName);
    // What Y holds, in one struct so that the run stops counting only after Y's captures have gone, whether
    // Y runs or is dropped with its context.
    struct Held
    {
        std::shared_ptr<tarvik::PendingRun> pending; // first: destroyed last
        std::shared_ptr<tarvik::HandOff> handOff;
        std::function<void(std::exception_ptr)> proc;
    };
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, held = Held{pending, handOff, std::move(continuation)}]() {
                         watcher->disconnect();
                         watcher->deleteLater();
                         const std::exception_ptr error = held.handOff->take();
                         try {
                             if (held.proc)
                                 held.proc(error);
                         } catch (const std::exception &) {
                             tarvik::showError(std::current_exception());
                         }
                     });
    watcher->setFuture(promise->future());
    promise->start();
    // Built whole before the hand-over, and passed to the pool as a pointer: the pool thread reads nothing
    // the main thread wrote after it.
    auto *task = new tarvik::AwaitTask(FAsync, promise, handOff, pending);
    tarvik::HandOff::publish();
    tarvik::networkPool()->start(task);
}

std::shared_ptr<IAwait> Baslat(std::function<void()> work)
{
    return std::make_shared<TAwait>(std::move(work));
}
