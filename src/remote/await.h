#pragma once

// Background work: X runs on a thread of the network pool; when it has ended, Y runs on the thread of a
// context object (the main thread for a window). Y is dropped, unrun, when the context has been
// destroyed before X ended: a window that is closed never sees the late answer of its call.
//
//   Baslat([load] { load->packet = Getir(*load); })->Await(this, [this, load] { Goster(*load); });
//
// The two continuation forms:
//
//   ->Await(context, [..] { .. })                        an error of X is shown after Y has run, through
//                                                        the application's one error display;
//   ->Await(context, [..](std::exception_ptr hata) { .. }) Y receives X's error (null when X ended
//                                                        normally) and decides when to show it
//                                                        (tarvik::showError).
//
// The text of an error depends on its kind (tarvik::errorText): a ConnectionError shows the connection
// text "Bağlantı Kurulamıyor Lütfen Tekrar Deneyin ...!", a server's error its class name and message.
//
// X must touch nothing but its own captured state (no window, no QPointer): it may still run when the
// window is long gone. Y may use the window freely. X's captures are released on the pool thread, Y's
// on the context's thread. Several runs may overlap; their continuations run in the order their X ended.
//
// Network work runs on tarvik::networkPool(), a pool of its own with room for many blocked calls, never
// on QThreadPool::globalInstance() (sized to the processor count): loads waiting on a dead server do
// not hold up anything else.

#include <QString>

#include <exception>
#include <functional>
#include <memory>

class QObject;
class QThreadPool;

class IAwait
{
public:
    virtual ~IAwait() = default;
    // Starts X and returns at once. `context` must live in the calling thread.
    virtual void Await(QObject *context, std::function<void()> continuation) = 0;
    virtual void Await(QObject *context, std::function<void(std::exception_ptr)> continuation) = 0;
};

class TAwait final : public IAwait
{
public:
    explicit TAwait(std::function<void()> work) : FAsync(std::move(work)) {}
    void Await(QObject *context, std::function<void()> continuation) override;
    void Await(QObject *context, std::function<void(std::exception_ptr)> continuation) override;

private:
    const std::function<void()> FAsync;
};

// Wraps X; nothing runs until Await. A TAwait is used for one Await.
std::shared_ptr<IAwait> Baslat(std::function<void()> work);

namespace tarvik {

// The pool every piece of network work runs on: up to kNetworkThreads threads, idle ones end after 30 s.
inline constexpr int kNetworkThreads = 32;
QThreadPool *networkPool();

// Drops, now, the continuations still waiting for `context` (which must live in the calling thread): what
// they hold is released while the caller is whole. A window whose continuations hold something that calls
// back into it (a busy state to end) calls this first in its destructor.
void dropContinuations(QObject *context);

// Runs started by Await whose work is still running or whose continuation has neither run nor been
// dropped yet. For tests and benchmarks that wait until a window is quiet.
int pendingBackgroundWork();

// The text shown for an error: the connection text for a ConnectionError ("class: message" for a
// TransportSecurityError, a refusal for security that retrying does not mend), "class: message" for any other
// error of the remote layer (the server's class and message for a ServerError), the C++ class and
// message for anything else.
QString errorText(std::exception_ptr error);

// Shows `error` through the application's one error display (showApplicationError); nothing for a null
// error. Main thread only.
void showError(std::exception_ptr error);

// True when `error` is a ConnectionError: the server could not be reached or the connection broke.
bool isConnectionError(std::exception_ptr error);

} // namespace tarvik
