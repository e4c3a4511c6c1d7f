#pragma once

// Answers kept for writes whose answer may have been lost. A client gives every write (isWrite in
// protocol.h) a fresh request key and, when the connection drops before the answer came, sends the same
// call with the same key once more over a new connection. The server keeps the answer of each keyed write
// per machine identity; a call whose key it has served already gets that stored answer (result and outs)
// and the handler does not run again: the basket line is not added twice, the order not saved twice.
//
//   - A call with the key of a call still running waits for that one to end (at most kWait), then
//     answers as it did; after the wait it is refused with ERequestInProgress.
//   - A handler that fails stores nothing: its transaction rolled back, so running it again for the
//     retry is what the first call should have done. A waiting call then runs the handler itself.
//   - The same key with another method is refused (EDuplicateKey): a key names one call.
//   - Bounded: the newest kPerMachine keys of a machine, none older than kMaxAge, at most kTotal in
//     all (the oldest go first). Memory only: a restarted server has forgotten every key.
//   - Servers that share a PostgreSQL database share the keys too: a write records its key in its own
//     commit and its answer right after (table istek_anahtari), so a retry that reaches another server,
//     even after the first one is gone, gets the first answer. A retry that finds the key recorded but
//     not yet answered waits for the answer (at most kSharedWait), then is refused with
//     ERequestInProgress. Recorded keys older than kMaxAge are deleted as new ones come.

#include "net/rpc_server.h"

#include <chrono>
#include <memory>

namespace tarvik::server {

class Database;

class AnswerCache
{
public:
    static constexpr std::size_t kPerMachine = 256;
    static constexpr std::size_t kTotal = 16384;
    static constexpr std::chrono::milliseconds kMaxAge{10 * 60 * 1000};
    static constexpr std::chrono::milliseconds kWait{2 * 60 * 1000};
    static constexpr std::chrono::milliseconds kSharedWait{30 * 1000};

    // `database`: the keys are shared through it when it is a PostgreSQL database.
    explicit AnswerCache(std::shared_ptr<Database> database = nullptr);
    ~AnswerCache();
    AnswerCache(const AnswerCache &) = delete;
    AnswerCache &operator=(const AnswerCache &) = delete;

    // Runs `handler` for `call` unless the call's key was served already for its machine (then the
    // stored values are put into the call). A call without a key simply runs.
    void run(ServerCall &call, const Handler &handler);

    // How many keys are kept now (running calls included).
    std::size_t size() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Puts `cache` in front of the handler of every write of `dispatcher` (isWrite). Called before the login
// check is put in front (guardMethods), so that a call is checked before any stored answer is handed out.
void rememberAnswers(Dispatcher &dispatcher, std::shared_ptr<AnswerCache> cache);

} // namespace tarvik::server
