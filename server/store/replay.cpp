#include "store/replay.h"

#include "store/database.h"
#include "errors.h"
#include "marshal.h"
#include "protocol.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QThread>

#include <atomic>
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

// The answered values (the result and the outs) as JSON, for a database shared with other servers: an
// array of [ordinal, kind, value]. Empty when one of them is not a plain value (nothing stored then).
QString encodeAnswered(const MethodInfo &m, const std::vector<Value> &values)
{
    QJsonArray out;
    for (int i = 0; i < m.ordinalCount() && i < static_cast<int>(values.size()); ++i) {
        if (i != m.resultOrdinal() && !m.params[static_cast<std::size_t>(i)].out)
            continue;
        const Value &v = values[static_cast<std::size_t>(i)];
        QJsonArray cell{i};
        if (std::holds_alternative<std::monostate>(v))
            cell << QStringLiteral("n") << QJsonValue();
        else if (const auto *s = std::get_if<QString>(&v))
            cell << QStringLiteral("s") << *s;
        else if (const auto *i32 = std::get_if<std::int32_t>(&v))
            cell << QStringLiteral("i") << *i32;
        else if (const auto *i64 = std::get_if<std::int64_t>(&v))
            cell << QStringLiteral("l") << QString::number(*i64);
        else if (const auto *d = std::get_if<double>(&v))
            cell << QStringLiteral("d") << QString::number(*d, 'g', 17);
        else if (const auto *b = std::get_if<bool>(&v))
            cell << QStringLiteral("b") << *b;
        else
            return {};
        out << cell;
    }
    return QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Compact));
}

bool decodeAnswered(const MethodInfo &m, const QString &json, std::vector<Value> &values)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    if (!doc.isArray() || static_cast<int>(values.size()) != m.ordinalCount())
        return false;
    std::vector<std::pair<int, Value>> decoded;
    for (const QJsonValue &c : doc.array()) {
        const QJsonArray cell = c.toArray();
        const int i = cell.at(0).toInt(-1);
        if (cell.size() != 3 || i < 0 || i >= m.ordinalCount())
            return false;
        const QString kind = cell.at(1).toString();
        const QJsonValue v = cell.at(2);
        if (kind == u"n")
            decoded.emplace_back(i, std::monostate());
        else if (kind == u"s")
            decoded.emplace_back(i, v.toString());
        else if (kind == u"i")
            decoded.emplace_back(i, static_cast<std::int32_t>(v.toInt()));
        else if (kind == u"l")
            decoded.emplace_back(i, static_cast<std::int64_t>(v.toString().toLongLong()));
        else if (kind == u"d")
            decoded.emplace_back(i, v.toString().toDouble());
        else if (kind == u"b")
            decoded.emplace_back(i, v.toBool());
        else
            return false;
    }
    for (auto &[i, v] : decoded)
        values[static_cast<std::size_t>(i)] = std::move(v);
    return true;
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

    std::shared_ptr<Database> shared; // a PostgreSQL database shared with other servers, or null
    std::atomic<std::uint64_t> storedShared{0};

    // The answer another call of this key gave, from the shared database, into `call`: false when the key
    // is not recorded there. A key recorded without its answer yet is waited for (the first call is
    // still running, here or on another server).
    bool fromShared(ServerCall &call, const QString &machine, const std::string &key)
    {
        const QString method = methodName(call.method());
        const auto deadline = Clock::now() + kSharedWait;
        for (;;) {
            QSqlQuery q = shared->exec(QStringLiteral("SELECT yontem, cevap FROM istek_anahtari WHERE makine = ? AND anahtar = ?"),
                                       {machine, QString::fromStdString(key)});
            if (!q.next())
                return false;
            if (q.value(0).toString() != method)
                throw RemoteError(QStringLiteral("EDuplicateKey"), QStringLiteral("the request key of this %1 call was given to a %2 call before")
                                                                       .arg(method, q.value(0).toString()));
            if (!q.value(1).isNull()) {
                if (!decodeAnswered(call.method(), q.value(1).toString(), call.values()))
                    throw RemoteError(QStringLiteral("EDatabaseError"), QStringLiteral("the stored answer of this %1 call cannot be read").arg(method));
                return true;
            }
            q.finish();
            if (Clock::now() > deadline)
                throw RemoteError(QStringLiteral("ERequestInProgress"),
                                  QStringLiteral("the first %1 call with this request key has not ended yet").arg(method));
            QThread::msleep(100);
        }
    }

    // Stores the answer of a write done here for the other servers (best effort: without it a retry
    // there waits and is refused, it never does the write again).
    void toShared(ServerCall &call, const QString &machine, const std::string &key)
    {
        const QString answer = encodeAnswered(call.method(), call.values());
        if (answer.isEmpty())
            return;
        try {
            const qint64 now = QDateTime::currentSecsSinceEpoch();
            shared->exec(QStringLiteral("INSERT INTO istek_anahtari (makine, anahtar, yontem, cevap, zaman) VALUES (?, ?, ?, ?, ?)"
                                        " ON CONFLICT (makine, anahtar) DO UPDATE SET cevap = excluded.cevap"),
                         {machine, QString::fromStdString(key), methodName(call.method()), answer, now});
            if (storedShared.fetch_add(1) % 256 == 0)
                shared->exec(QStringLiteral("DELETE FROM istek_anahtari WHERE zaman < ?"),
                             {now - std::chrono::duration_cast<std::chrono::seconds>(kMaxAge).count()});
        } catch (const std::exception &e) {
            qWarning("tarvik-server: the answer of a %s call was not kept for the other servers: %s", qPrintable(methodName(call.method())),
                     e.what());
        }
    }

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

AnswerCache::AnswerCache(std::shared_ptr<Database> database) : d(std::make_unique<Impl>())
{
    if (database && database->backend() == Backend::Postgres)
        d->shared = std::move(database);
}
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
    const auto abandon = [&] {
        std::lock_guard lock(d->mutex);
        mine->abandoned = true;
        auto e = d->find(machine, key);
        if (e == mine)
            d->erase(machine, key, mine->seq);
        d->changed.notify_all();
    };
    RequestKeyClaim claim{machine, QString::fromStdString(key), methodName(call.method())};
    bool answered = false;
    try {
        // On a shared database another server may have done this write already.
        answered = d->shared && d->fromShared(call, machine, key);
        if (!answered) {
            const RequestKeyScope scope(d->shared ? &claim : nullptr);
            try {
                handler(call);
            } catch (const std::exception &) {
                // Another server's call of this key got its write in first: its answer is this one's.
                if (!claim.taken)
                    throw;
                answered = d->fromShared(call, machine, key);
                if (!answered)
                    throw;
            }
        }
    } catch (...) {
        // Nothing is stored for a failed call: its transaction rolled back, a retry does the work anew.
        abandon();
        throw;
    }
    if (d->shared && !answered)
        d->toShared(call, machine, key);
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
