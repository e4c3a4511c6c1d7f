#include "replay.h"

#include "errors.h"
#include "marshal.h"
#include "protocol.h"

#include <QHash>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace tarvik::server {

namespace {

using Clock = std::chrono::steady_clock;

// A stored answer's own copy of a value (the call's values go on to be encoded and freed).
Value copyValue(const Value &v)
{
    return std::visit(
        [](const auto &x) -> Value {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::unique_ptr<TransferObject>>) {
                if (!x)
                    return std::unique_ptr<TransferObject>();
                const QByteArray json = marshal(x.get());
                return unmarshal(std::string_view(json.constData(), static_cast<std::size_t>(json.size())), &x->classInfo());
            } else {
                return x;
            }
        },
        v);
}

std::vector<Value> copyValues(const std::vector<Value> &values)
{
    std::vector<Value> out;
    out.reserve(values.size());
    for (const Value &v : values)
        out.push_back(copyValue(v));
    return out;
}

QString methodName(const MethodInfo &m)
{
    return QString::fromLatin1(m.name.data(), qsizetype(m.name.size()));
}

} // namespace

struct AnswerCache::Impl
{
    struct Entry
    {
        MethodId method;
        std::uint64_t seq;
        bool done = false;
        bool abandoned = false; // the handler failed: nothing stored, a waiting call runs it itself
        std::vector<Value> values;
    };
    struct Machine
    {
        std::unordered_map<std::string, std::shared_ptr<Entry>> keys;
        std::deque<std::pair<std::uint64_t, std::string>> order; // oldest first
    };
    struct Stamp
    {
        std::uint64_t seq;
        Clock::time_point when;
        QString machine;
        std::string key;
    };

    mutable std::mutex mutex;
    std::condition_variable changed;
    QHash<QString, Machine> machines;
    std::deque<Stamp> all; // oldest first; may name entries already gone
    std::size_t count = 0;
    std::uint64_t nextSeq = 0;

    std::shared_ptr<Entry> find(const QString &machine, const std::string &key)
    {
        auto m = machines.find(machine);
        if (m == machines.end())
            return nullptr;
        auto e = m->keys.find(key);
        return e == m->keys.end() ? nullptr : e->second;
    }

    // Forgets the entry of `key` when it is still the one numbered `seq`.
    void erase(const QString &machine, const std::string &key, std::uint64_t seq)
    {
        auto m = machines.find(machine);
        if (m == machines.end())
            return;
        auto e = m->keys.find(key);
        if (e != m->keys.end() && e->second->seq == seq) {
            m->keys.erase(e);
            --count;
        }
        while (!m->order.empty() && !m->keys.contains(m->order.front().second))
            m->order.pop_front();
        if (m->keys.empty() && m->order.empty())
            machines.erase(m);
    }

    void prune(Clock::time_point now)
    {
        while (!all.empty() && (count > kTotal || all.size() > 2 * kTotal || now - all.front().when > kMaxAge)) {
            const Stamp s = std::move(all.front());
            all.pop_front();
            erase(s.machine, s.key, s.seq);
        }
    }

    std::shared_ptr<Entry> insert(const QString &machine, const std::string &key, MethodId method, Clock::time_point now)
    {
        auto e = std::make_shared<Entry>(Entry{method, ++nextSeq});
        Machine &m = machines[machine];
        m.keys.emplace(key, e);
        m.order.emplace_back(e->seq, key);
        all.push_back(Stamp{e->seq, now, machine, key});
        ++count;
        while (m.order.size() > kPerMachine) {
            auto [seq, oldest] = m.order.front();
            m.order.pop_front();
            auto k = m.keys.find(oldest);
            if (k != m.keys.end() && k->second->seq == seq) {
                m.keys.erase(k);
                --count;
            }
        }
        prune(now);
        return e;
    }
};

AnswerCache::AnswerCache() : d(std::make_unique<Impl>()) {}
AnswerCache::~AnswerCache() = default;

std::size_t AnswerCache::size() const
{
    std::lock_guard lock(d->mutex);
    return d->count;
}

void AnswerCache::run(ServerCall &call, const Handler &handler)
{
    const std::string &key = call.requestKey();
    if (key.empty()) {
        handler(call);
        return;
    }
    const QString machine = call.session().machineId;
    const MethodId method = call.method().id;
    std::shared_ptr<Impl::Entry> mine;
    {
        std::unique_lock lock(d->mutex);
        const auto deadline = Clock::now() + kWait;
        for (;;) {
            const auto now = Clock::now();
            d->prune(now);
            std::shared_ptr<Impl::Entry> e = d->find(machine, key);
            if (!e) {
                mine = d->insert(machine, key, method, now);
                break;
            }
            if (e->method != method)
                throw RemoteError(QStringLiteral("EDuplicateKey"),
                                  QStringLiteral("the request key of this %1 call was given to a %2 call before")
                                      .arg(methodName(call.method()), methodName(methodInfo(e->method))));
            if (!d->changed.wait_until(lock, deadline, [&] { return e->done || e->abandoned; }))
                throw RemoteError(QStringLiteral("ERequestInProgress"),
                                  QStringLiteral("the first %1 call with this request key has not ended yet").arg(methodName(call.method())));
            if (e->done) {
                call.values() = copyValues(e->values);
                return;
            }
            // The first call failed and stored nothing: this one does the work (unless another waiter
            // already took it on; then it waits for that one).
        }
    }
    try {
        handler(call);
    } catch (...) {
        // Nothing is stored for a failed call: its transaction rolled back, a retry does the work anew.
        std::lock_guard lock(d->mutex);
        mine->abandoned = true;
        auto e = d->find(machine, key);
        if (e == mine)
            d->erase(machine, key, mine->seq);
        d->changed.notify_all();
        throw;
    }
    std::vector<Value> stored;
    bool kept = true;
    try {
        stored = copyValues(call.values());
    } catch (const std::exception &) {
        // The work is done and the call answers as it is; only a retry of it would do it again.
        kept = false;
    }
    std::lock_guard lock(d->mutex);
    if (kept) {
        mine->values = std::move(stored);
        mine->done = true;
    } else {
        mine->abandoned = true;
        if (d->find(machine, key) == mine)
            d->erase(machine, key, mine->seq);
    }
    d->changed.notify_all();
}

void rememberAnswers(Dispatcher &dispatcher, std::shared_ptr<AnswerCache> cache)
{
    for (int i = 0; i < kMethodCount; ++i) {
        const auto id = static_cast<MethodId>(i);
        const Handler *h = dispatcher.find(id);
        if (!h || !isWrite(id))
            continue;
        dispatcher.add(id, [inner = *h, cache](ServerCall &c) { cache->run(c, inner); });
    }
}

} // namespace tarvik::server
