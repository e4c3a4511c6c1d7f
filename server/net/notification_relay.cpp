/*
 * Runs a dedicated thread with its own PostgreSQL connection that listens on kChannel. Every
 * kCheckMs it probes that connection with SELECT 1 and reconnects when the probe fails. publish
 * sends each local broadcast through pg_notify, prefixed with this process's random origin and a
 * space. received strips that prefix and passes on only payloads from other origins to deliver.
 * The constructor blocks until the thread's first connection attempt has finished, whether it
 * succeeded or not. The destructor ends the thread's loop and waits while the thread closes its
 * connection.
 */
#include "net/notification_relay.h"

#include "store/database.h"

#include <QEventLoop>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace tarvik::server {

namespace {

// How often the listener makes sure its connection is still there.
constexpr int kCheckMs = 5000;

} // namespace

struct NotificationRelay::Impl
{
    std::shared_ptr<Database> database;
    Deliver deliver;
    // Published notifications carry it, so that a server leaves its own to its own broadcast.
    const QString origin = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Written by the relay thread and read by listening() from any thread.
    std::atomic<bool> listening{false};
    std::mutex mutex;
    std::condition_variable firstTry;
    // Guarded by mutex. It becomes true after the first connection attempt and releases the
    // waiting constructor.
    bool tried = false;
    std::unique_ptr<QThread> thread;

    void run();
    void received(const QVariant &payload);
};

void NotificationRelay::Impl::received(const QVariant &payload)
{
    const QString text = payload.toString();
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    // The payload must be "origin text", split at the first space. One with no space, one starting
    // with a space, or one with this server's origin is ignored.
    if (blank <= 0 || text.left(blank) == origin)
        return;
    // An exception from deliver is logged here and does not propagate out of this call into the
    // relay thread's event loop.
    try {
        deliver(text.mid(blank + 1).toStdString());
    } catch (const std::exception &e) {
        qWarning("tarvik-server: a notification of another server was not delivered: %s", e.what());
    }
}

void NotificationRelay::Impl::run()
{
    // QSqlDatabase keeps connections by name, and the origin makes this name unique to this
    // process.
    const QString name = QStringLiteral("relay-") + origin;
    QObject context;
    QTimer check;
    auto connect = [&] {
        try {
            // A former connection under this name is closed and removed, so each attempt opens a
            // fresh one.
            if (QSqlDatabase::contains(name)) {
                QSqlDatabase::database(name, false).close();
                QSqlDatabase::removeDatabase(name);
            }
            QSqlDatabase db = openPostgresConnection(database->path(), name);
            if (!db.driver()->subscribeToNotification(QString::fromLatin1(kChannel)))
                throw DatabaseError(QStringLiteral("cannot listen on the channel %1: %2")
                                        .arg(QString::fromLatin1(kChannel), db.driver()->lastError().text()));
            QObject::connect(db.driver(), &QSqlDriver::notification, &context,
                             [this](const QString &, QSqlDriver::NotificationSource, const QVariant &payload) { received(payload); });
            if (!listening.exchange(true))
                qInfo("tarvik-server: listening for the other servers' notifications on %s", qPrintable(printableLocation(database->path())));
        } catch (const std::exception &e) {
            // Failures are logged only on the first attempt or right after a working connection
            // was lost, not on every retry.
            if (listening.exchange(false) || !tried)
                qWarning("tarvik-server: the other servers' notifications do not reach this one's clients: %s; trying again",
                         e.what());
        }
        {
            const std::lock_guard lock(mutex);
            tried = true;
        }
        // Notified after every attempt, though only the first one matters to the constructor.
        firstTry.notify_all();
    };
    connect();
    QObject::connect(&check, &QTimer::timeout, &context, [&] {
        bool alive = false;
        if (QSqlDatabase::contains(name)) {
            QSqlQuery q(QSqlDatabase::database(name, false));
            // Without an open connection the probe fails, and that failure drives the reconnect.
            alive = q.exec(QStringLiteral("SELECT 1"));
        }
        if (!alive) {
            if (listening.exchange(false))
                qWarning("tarvik-server: lost the connection that listens for the other servers' notifications; connecting again");
            connect();
        }
    });
    check.start(kCheckMs);
    // Once the loop ends, the cleanup below runs on the same thread that opened the connection.
    QEventLoop loop; // ended by QThread::quit()
    loop.exec();
    check.stop();
    if (QSqlDatabase::contains(name)) {
        {
            // db is scoped so that its handle is released before removeDatabase.
            QSqlDatabase db = QSqlDatabase::database(name, false);
            if (db.isOpen())
                db.driver()->unsubscribeFromNotification(QString::fromLatin1(kChannel));
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    listening = false;
}

NotificationRelay::NotificationRelay(std::shared_ptr<Database> database, Deliver deliver) : d(std::make_unique<Impl>())
{
    d->database = std::move(database);
    d->deliver = std::move(deliver);
    // The thread gets the raw Impl pointer. The destructor waits for the thread before d is freed.
    d->thread.reset(QThread::create([impl = d.get()] { impl->run(); }));
    d->thread->setObjectName(QStringLiteral("notification relay"));
    d->thread->start();
    std::unique_lock lock(d->mutex);
    // Blocks until run has made its first attempt.
    d->firstTry.wait(lock, [this] { return d->tried; });
}

NotificationRelay::~NotificationRelay()
{
    d->thread->quit();
    d->thread->wait();
}

void NotificationRelay::publish(const std::string &argumentJson)
{
    // The wire format is "origin argumentJson", the form that received splits apart again.
    const QString payload = d->origin + QLatin1Char(' ') + QString::fromStdString(argumentJson);
    const qsizetype bytes = payload.toUtf8().size();
    // The limit is measured in UTF-8 bytes: a 7999-byte payload passes, and 8000 throws before
    // anything is sent.
    if (bytes > kMaxPayload)
        throw DatabaseError(QStringLiteral("the notification is %1 bytes; PostgreSQL carries at most %2 to the other servers")
                                .arg(bytes)
                                .arg(kMaxPayload));
    // The channel name is written into the SQL text, while the payload is bound as a parameter.
    d->database->exec(QStringLiteral("SELECT pg_notify('%1', ?)").arg(QLatin1String(kChannel)), {payload});
}

bool NotificationRelay::listening() const
{
    return d->listening;
}

} // namespace tarvik::server
