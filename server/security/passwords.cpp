/*
 * Hashes and verifies Argon2id passwords with libsodium and puts a per-process cache in front of
 * login verification. verifyPassword limits how many verifications run at once with a counting
 * semaphore and counts every run. verifyLogin first looks up a key built from the machine, the
 * user, the stored hash and a keyed digest of the plain password. On a miss it either waits for a
 * verification another thread is already running for the same key, or runs the verification itself
 * and hands the result to any waiters through a shared future. LoginCache is a function-local
 * static object whose single mutex guards both of its maps.
 */
#include "security/passwords.h"

#include <sodium.h>

#include <QByteArray>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <semaphore>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

namespace tarvik::server {

namespace {

void initialise()
{
    // Thread-safe and idempotent: 0 the first time, 1 afterwards, -1 when the library cannot work.
    static const int ready = sodium_init();
    if (ready < 0)
        throw std::runtime_error("libsodium could not be initialised");
}

// Relaxed ordering is enough because the counter is only a tally and orders no other data.
std::atomic<std::uint64_t> verifications{0};
std::counting_semaphore<kConcurrentVerifications> verificationSlots{kConcurrentVerifications};

using Clock = std::chrono::steady_clock;

class LoginCache
{
public:
    // The key is drawn when the cache is built, so digests differ from one process run to the next
    // and no entry can survive the process.
    LoginCache()
    {
        initialise();
        crypto_generichash_keygen(key_);
    }
    ~LoginCache() { sodium_memzero(key_, sizeof key_); }

    QByteArray keyOf(const QString &machine, const QString &user, const QString &stored, const QString &plain) const
    {
        const QByteArray utf8 = plain.toUtf8();
        unsigned char digest[crypto_generichash_BYTES];
        crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char *>(utf8.constData()),
                           static_cast<unsigned long long>(utf8.size()), key_, sizeof key_);
        // The NUL separators keep the fields apart: machine "ab" with user "c" gives a different
        // key from machine "a" with user "bc". Because the stored hash is part of the key, a
        // changed password finds no old entry.
        QByteArray k = machine.toUtf8();
        k += '\0';
        k += user.toUtf8();
        k += '\0';
        k += stored.toLatin1();
        k += '\0';
        k += QByteArray(reinterpret_cast<const char *>(digest), sizeof digest);
        return k;
    }

    bool contains(const QByteArray &k)
    {
        const std::lock_guard lock(mutex_);
        const auto it = entries_.find(k);
        if (it == entries_.end())
            return false;
        // Expired entries are only dropped lazily, when a lookup or a full add comes across them.
        if (it->second <= Clock::now()) {
            entries_.erase(it);
            return false;
        }
        return true;
    }

    void add(QByteArray k)
    {
        const std::lock_guard lock(mutex_);
        const Clock::time_point now = Clock::now();
        // Eviction only happens when the cache is full and `k` is new; re-adding a key that is
        // already present just moves its expiry forward. For example, with 1024 live entries, the
        // one with the earliest expiry is removed, so the cache holds 1024 again after the insert.
        if (entries_.size() >= static_cast<std::size_t>(kLoginCacheEntries) && !entries_.contains(k)) {
            std::erase_if(entries_, [now](const auto &e) { return e.second <= now; });
            if (entries_.size() >= static_cast<std::size_t>(kLoginCacheEntries))
                entries_.erase(std::min_element(entries_.begin(), entries_.end(),
                                                [](const auto &a, const auto &b) { return a.second < b.second; }));
        }
        entries_[std::move(k)] = now + std::chrono::seconds(kLoginCacheSeconds);
    }

    // The verification of `k` already running on another thread, to wait for; or none, and then the caller
    // is the one to verify and must call finish(k, ...) afterwards.
    std::optional<std::shared_future<bool>> joinOrLead(const QByteArray &k)
    {
        const std::lock_guard lock(mutex_);
        const auto it = running_.find(k);
        if (it != running_.end())
            return it->second.future;
        Running r;
        // The future is shared so that any number of waiting threads can call get() on the same
        // result.
        r.future = r.promise.get_future().share();
        running_.emplace(k, std::move(r));
        return std::nullopt;
    }

    void finish(const QByteArray &k, bool verified, std::exception_ptr failure)
    {
        const std::lock_guard lock(mutex_);
        const auto it = running_.find(k);
        // A missing entry is ignored. The entry is erased after its promise is set, so a caller
        // that arrives later either hits the cache or leads a new verification.
        if (it == running_.end())
            return;
        if (failure)
            it->second.promise.set_exception(failure);
        else
            it->second.promise.set_value(verified);
        running_.erase(it);
    }

private:
    struct Running
    {
        std::promise<bool> promise;
        std::shared_future<bool> future;
    };
    struct Hash
    {
        // Hashes the array's bytes through std::string_view, so equal contents always land in the
        // same bucket.
        std::size_t operator()(const QByteArray &b) const { return std::hash<std::string_view>{}(std::string_view(b.constData(), static_cast<std::size_t>(b.size()))); }
    };
    unsigned char key_[crypto_generichash_KEYBYTES];
    std::mutex mutex_;
    std::unordered_map<QByteArray, Clock::time_point, Hash> entries_;
    std::unordered_map<QByteArray, Running, Hash> running_;
};

LoginCache &loginCache()
{
    static LoginCache cache;
    return cache;
}

} // namespace

QString hashPassword(const QString &plain)
{
    initialise();
    const QByteArray utf8 = plain.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    // Uses libsodium's interactive limits with Argon2id version 1.3 and a fresh salt; the result
    // is a NUL-terminated ASCII string.
    if (crypto_pwhash_str_alg(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()),
                              crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                              crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw std::runtime_error("not enough memory to hash a password");
    return QString::fromLatin1(out);
}

bool verifyPassword(const QString &stored, const QString &plain)
{
    if (!isPasswordHash(stored))
        return false;
    initialise();
    const QByteArray hash = stored.toLatin1();
    const QByteArray utf8 = plain.toUtf8();
    // A string that would not fit in crypto_pwhash_STRBYTES, which includes the terminating NUL,
    // cannot be a valid hash; it is refused before a semaphore slot is taken.
    if (hash.size() >= crypto_pwhash_STRBYTES)
        return false;
    // Blocks while three verifications are running. The Release guard returns the slot even when
    // the verification throws.
    verificationSlots.acquire();
    struct Release
    {
        ~Release() { verificationSlots.release(); }
    } release;
    // Counted before the verification runs, so mismatches are counted as well; cache hits in
    // verifyLogin never reach this line.
    verifications.fetch_add(1, std::memory_order_relaxed);
    return crypto_pwhash_str_verify(hash.constData(), utf8.constData(), static_cast<unsigned long long>(utf8.size())) == 0;
}

bool verifyLogin(const QString &machine, const QString &user, const QString &stored, const QString &plain)
{
    if (!isPasswordHash(stored))
        return false;
    LoginCache &cache = loginCache();
    QByteArray k = cache.keyOf(machine, user, stored, plain);
    // A hit skips both Argon2id and the semaphore.
    if (cache.contains(k))
        return true;
    // Connections that arrive together with the same login (many at once when a remembered login
    // expires) wait for the one verification already running instead of each running their own: they
    // would only queue for the slots, and each holds 64 MiB while it runs.
    if (const auto running = cache.joinOrLead(k))
        return running->get();
    bool verified = false;
    try {
        verified = verifyPassword(stored, plain);
    } catch (const std::exception &) {
        cache.finish(k, false, std::current_exception());
        throw;
    }
    if (verified)
        cache.add(k);
    cache.finish(k, verified, nullptr);
    return verified;
}

std::uint64_t passwordVerifications()
{
    return verifications.load(std::memory_order_relaxed);
}

bool isPasswordHash(const QString &stored)
{
    // Only the prefix is checked here; libsodium parses the rest of the string during
    // verification.
    return stored.startsWith(QLatin1String(crypto_pwhash_argon2id_STRPREFIX));
}

} // namespace tarvik::server
