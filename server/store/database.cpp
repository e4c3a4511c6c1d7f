#include "store/database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlError>
#include <QTemporaryFile>
#include <QThread>
#include <QUuid>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvik::server {

namespace {

constexpr int kBusyTimeoutMs = 10000;

// The write-ahead log. SQLite copies it back into the database every kWalAutoCheckpointPages pages
// (a passive checkpoint: it never waits for readers) and starts it over from the beginning once everything
// is copied and no reader still uses it. The file keeps its size when it starts over; journal_size_limit
// cuts it back to kWalSizeLimit then, so a peak of writing does not keep a large file for good.
// Readers that keep overlapping (each one starting before the last ends) can hold the log back from ever
// starting over, and then it grows with every write. A commit that finds the log above kWalSizeLimit
// therefore runs a TRUNCATE checkpoint, which waits briefly for the readers on older snapshots to finish
// (new readers see the newest data and do not hold it back), and empties the file. This process's
// writers are queued on writers_ meanwhile; the wait is kWalTruncateWaitMs at most, after which the next
// commit above the limit tries again. Readers here are short (one request's queries), so it succeeds
// quickly in practice.
//
// Left to itself, that copying happens inside a commit: the writer whose commit reaches the page count
// copies the pages and syncs the database file before it returns, with every other writer queued behind
// it. The server runs a checkpointer thread instead that copies the log (passively, the same way) within
// kCheckpointDelay of a commit, so the log stays far below the page count and writers only append to it.
// The automatic checkpoint stays on as the fallback when the checkpointer falls behind. Each checkpoint
// syncs the log and the database file, on the disk the commits sync on too: one a second keeps those
// syncs few (at a hundred users the log grows by a few hundred pages a second).
constexpr int kWalAutoCheckpointPages = 1000;
constexpr std::chrono::milliseconds kCheckpointDelay{1000};
constexpr qint64 kWalSizeLimit = 64 * 1024 * 1024;
constexpr int kWalTruncateWaitMs = 1000;

// How much of the file a connection that serves bulk readers maps into memory (Database::cachedStatement).
constexpr char kReaderMmapPragma[] = "PRAGMA mmap_size=268435456";

void setSynchronous(sqlite3 *handle, const char *pragma)
{
    char *message = nullptr;
    if (sqlite3_exec(handle, pragma, nullptr, nullptr, &message) != SQLITE_OK) {
        const QString text = QString::fromUtf8(message ? message : sqlite3_errmsg(handle));
        sqlite3_free(message);
        throw DatabaseError(QStringLiteral("%1: %2").arg(QLatin1String(pragma), text));
    }
}

const QByteArray kSqliteHeader("SQLite format 3\0", 16);

QString lastError(const QSqlQuery &q)
{
    return q.lastError().text();
}

void closeConnection(const QString &name)
{
    if (!QSqlDatabase::contains(name))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// The connections this thread made; closed in this thread when it ends (a connection belongs to the
// thread that made it).
struct ThreadConnections
{
    std::vector<QString> names;
    // Statements kept prepared on these connections (Database::cachedStatement); finalized before their
    // connection closes, since SQLite does not close a connection with statements still open.
    struct CachedStatement
    {
        QString connection;
        std::string sql;
        sqlite3_stmt *statement = nullptr;
    };
    std::vector<CachedStatement> statements;

    void finalizeStatements(const QString &name)
    {
        std::erase_if(statements, [&](const CachedStatement &s) {
            if (s.connection != name)
                return false;
            sqlite3_finalize(s.statement);
            return true;
        });
    }
    void close(const QString &name)
    {
        finalizeStatements(name);
        closeConnection(name);
    }
    void closeAll()
    {
        for (const QString &name : names)
            close(name);
        names.clear();
        for (const CachedStatement &s : statements)
            sqlite3_finalize(s.statement);
        statements.clear();
    }
    ~ThreadConnections() { closeAll(); }
};

thread_local ThreadConnections threadConnections;

std::atomic<quint64> threadCounter{0};
thread_local const quint64 threadNumber = ++threadCounter;

} // namespace

Database::Database(QString location) : Database(location, standardMigrations()) {}

Database::Database(QString location, std::vector<Migration> migrations)
    : path_(std::move(location))
    , backend_(isPostgresLocation(path_) ? Backend::Postgres : Backend::Sqlite)
    , id_(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    if (backend_ == Backend::Postgres) {
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
            throw DatabaseError(QStringLiteral("the PostgreSQL driver of Qt is not installed (libqt6sql6-psql)"));
        connection();
        migratePostgres(migrations);
        return;
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        throw DatabaseError(QStringLiteral("the SQLite driver of Qt is not installed (libqt6sql6-sqlite)"));
    {
        QSqlQuery mode(connection());
        if (!mode.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !mode.next())
            throw DatabaseError(QStringLiteral("%1 is not a database the server can use: %2").arg(path_, lastError(mode)));
    }
    migrate(migrations);
    checkpointer_ = std::thread([this] { checkpointLoop(); });
}

Database::~Database()
{
    {
        const std::lock_guard lock(checkpointMutex_);
        stopping_ = true;
    }
    checkpointWake_.notify_one();
    if (checkpointer_.joinable())
        checkpointer_.join();
    // Threads that used the file have ended and closed theirs; this closes the current thread's and
    // forgets any other.
    const QString mine = connectionName();
    threadConnections.close(mine);
    std::erase(threadConnections.names, mine);
    for (const QString &name : QSqlDatabase::connectionNames())
        if (name.startsWith(id_))
            QSqlDatabase::removeDatabase(name);
}

void Database::closeThreadConnections()
{
    threadConnections.closeAll();
}

QString Database::connectionName() const
{
    return id_ + QLatin1Char('/') + QString::number(threadNumber);
}

QSqlDatabase Database::connection()
{
    const QString name = connectionName();
    if (QSqlDatabase::contains(name)) {
        if (backend_ != Backend::Postgres)
            return QSqlDatabase::database(name);
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            if (db.isOpen())
                return db;
        }
        // The database server dropped this connection (a restart, a fail-over, an administrator): the
        // call that found it broken has failed, this one connects afresh.
        qWarning("tarvik-server: the connection to %s was lost; connecting again", qPrintable(printableLocation(path_)));
        threadConnections.close(name);
        std::erase(threadConnections.names, name);
    }
    if (backend_ == Backend::Postgres) {
        QSqlDatabase db = openPostgres(name);
        threadConnections.names.push_back(name);
        return db;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path_);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
    if (!db.open())
        throw DatabaseError(QStringLiteral("cannot open %1: %2").arg(path_, db.lastError().text()));
    QSqlQuery q(db);
    for (const QString &pragma : {QStringLiteral("PRAGMA foreign_keys=ON"),
                                  QStringLiteral("PRAGMA wal_autocheckpoint=%1").arg(kWalAutoCheckpointPages),
                                  QStringLiteral("PRAGMA journal_size_limit=%1").arg(kWalSizeLimit)})
        if (!q.exec(pragma))
            throw DatabaseError(QStringLiteral("%1: %2").arg(pragma, lastError(q)));
    q.finish();
    threadConnections.names.push_back(name);
    return db;
}

QSqlQuery Database::exec(const QString &sql, const QVariantList &values)
{
    if (backend_ == Backend::Postgres)
        return execPostgres(sql, values);
    QSqlDatabase db = connection();
    QSqlQuery q(db);
    if (values.isEmpty()) {
        if (!q.exec(sql))
            throw DatabaseError(QStringLiteral("%1: %2").arg(sql, lastError(q)), q.lastError().nativeErrorCode());
        return q;
    }
    if (!q.prepare(sql))
        throw DatabaseError(QStringLiteral("%1: %2").arg(sql, lastError(q)), q.lastError().nativeErrorCode());
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec())
        throw DatabaseError(QStringLiteral("%1: %2").arg(sql, lastError(q)), q.lastError().nativeErrorCode());
    return q;
}

sqlite3 *Database::sqliteHandle()
{
    const QSqlDatabase db = connection();
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        throw DatabaseError(QStringLiteral("the connection to %1 is not an SQLite connection").arg(path_));
    sqlite3 *raw = *static_cast<sqlite3 *const *>(handle.constData());
    if (!raw)
        throw DatabaseError(QStringLiteral("the connection to %1 is closed").arg(path_));
    return raw;
}

sqlite3_stmt *Database::cachedStatement(const char *sql)
{
    const QString name = connectionName();
    for (const ThreadConnections::CachedStatement &s : threadConnections.statements)
        if (s.connection == name && s.sql == sql)
            return s.statement;
    sqlite3 *raw = sqliteHandle();
    const bool firstOnConnection = std::none_of(threadConnections.statements.begin(), threadConnections.statements.end(),
                                                [&](const ThreadConnections::CachedStatement &s) { return s.connection == name; });
    if (firstOnConnection) {
        // Readers of many rows read the file through a memory map: pages come from the system's cache shared
        // by every connection, not copied into each connection's own small page cache. Best effort: without
        // it SQLite reads the pages as before.
        sqlite3_exec(raw, kReaderMmapPragma, nullptr, nullptr, nullptr);
    }
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v3(raw, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
        const QString error = QString::fromUtf8(sqlite3_errmsg(raw));
        sqlite3_finalize(statement);
        throw DatabaseError(QStringLiteral("%1: %2").arg(QString::fromUtf8(sql), error));
    }
    threadConnections.statements.push_back({name, sql, statement});
    return statement;
}

StatementUse::~StatementUse()
{
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

bool StatementUse::step()
{
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw DatabaseError(QStringLiteral("%1: %2").arg(QString::fromUtf8(sqlite3_sql(statement_)),
                                                     QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(statement_)))));
}

void Database::transaction(const std::function<void(QSqlDatabase &)> &work)
{
    if (backend_ == Backend::Postgres)
        transactionPostgres(work);
    else
        transactionSqlite(work);
}

void Database::transactionSqlite(const std::function<void(QSqlDatabase &)> &work)
{
    std::uint64_t number = 0;
    {
        const std::lock_guard writer(writers_);
        QSqlDatabase db = connection();
        sqlite3 *handle = sqliteHandle();
        // The commit appends to the log without waiting for the disk; waitDurable() below syncs it. Every
        // other statement of this connection (a write outside transaction()) keeps syncing itself.
        setSynchronous(handle, "PRAGMA synchronous=NORMAL");
        const auto restore = qScopeGuard([&] {
            if (sqlite3_exec(handle, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr) != SQLITE_OK)
                qWarning("cannot set PRAGMA synchronous=FULL again: %s", sqlite3_errmsg(handle));
        });
        QSqlQuery begin(db);
        if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
            throw DatabaseError(QStringLiteral("cannot start a transaction: %1").arg(lastError(begin)));
        try {
            work(db);
        } catch (...) {
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            throw;
        }
        QSqlQuery commit(db);
        if (!commit.exec(QStringLiteral("COMMIT"))) {
            const QString error = lastError(commit);
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            throw DatabaseError(QStringLiteral("cannot commit: %1").arg(error));
        }
        {
            const std::lock_guard lock(durableMutex_);
            number = ++committed_;
        }
        if (QFileInfo(path_ + QStringLiteral("-wal")).size() > kWalSizeLimit)
            truncateWal(db);
    }
    commitDone();
    waitDurable(number);
}

void Database::waitDurable(std::uint64_t commit)
{
    std::unique_lock lock(durableMutex_);
    durableWake_.wait(lock, [&] { return durable_ >= commit || !syncing_; });
    if (durable_ >= commit)
        return;
    // This writer syncs for every commit made up to now; those who commit meanwhile wait for it, then
    // one of them syncs for all of them.
    syncing_ = true;
    const std::uint64_t covered = committed_;
    lock.unlock();
    const int error = syncLog();
    lock.lock();
    syncing_ = false;
    ++syncs_;
    if (error == 0)
        durable_ = std::max(durable_, covered);
    lock.unlock();
    durableWake_.notify_all();
    if (error != 0)
        throw DatabaseError(QStringLiteral("the write-ahead log %1-wal could not be synced to the disk: %2")
                                .arg(path_, QString::fromLocal8Bit(std::strerror(error))));
}

int Database::syncLog()
{
    const QString log = path_ + QStringLiteral("-wal");
    if (logSyncForTests_)
        return logSyncForTests_(log);
    // A descriptor of our own, opened afresh: the log is the same file for as long as a connection is open,
    // and fdatasync of any descriptor of it writes everything written to it by SQLite's.
    const int fd = ::open(QFile::encodeName(log).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // The log only goes away when the last connection closes, after copying everything into the
        // database file: sync that instead.
        if (errno != ENOENT)
            return errno;
        const int db = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_CLOEXEC);
        if (db < 0)
            return errno;
        const int rc = ::fdatasync(db) == 0 ? 0 : errno;
        ::close(db);
        return rc;
    }
    const int rc = ::fdatasync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return rc;
}

std::uint64_t Database::commits() const
{
    const std::lock_guard lock(durableMutex_);
    return committed_;
}

std::uint64_t Database::logSyncs() const
{
    const std::lock_guard lock(durableMutex_);
    return syncs_;
}

void Database::setLogSyncForTests(std::function<int(const QString &)> sync)
{
    const std::lock_guard lock(durableMutex_);
    logSyncForTests_ = std::move(sync);
}

void Database::commitDone()
{
    {
        const std::lock_guard lock(checkpointMutex_);
        checkpointPending_ = true;
    }
    checkpointWake_.notify_one();
}

void Database::checkpointLoop()
{
    try {
        std::unique_lock lock(checkpointMutex_);
        checkpointConnection_ = connectionName(); // named before it is made
        for (;;) {
            checkpointWake_.wait(lock, [this] { return stopping_ || checkpointPending_; });
            if (stopping_)
                break;
            // The commits of the next moment go into the same checkpoint.
            if (checkpointWake_.wait_for(lock, kCheckpointDelay, [this] { return stopping_; }))
                break;
            checkpointPending_ = false;
            lock.unlock();
            {
                // PASSIVE: copies what no reader still needs, never waits for readers or writers (and never
                // calls the busy handler); what it leaves is copied by a later round. Best effort: the data
                // are safe in the log either way.
                QSqlQuery q(connection());
                q.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
            }
            lock.lock();
        }
    } catch (const std::exception &e) {
        // Without it the automatic checkpoint of the commits does the copying.
        qWarning("tarvik-server: the checkpoint thread of %s stopped: %s", qPrintable(path_), e.what());
    }
    closeThreadConnections();
}

QString Database::checkpointConnectionName() const
{
    const std::lock_guard lock(checkpointMutex_);
    return checkpointConnection_;
}

void Database::truncateWal(QSqlDatabase &db)
{
    // Best effort: a checkpoint that cannot finish now (a reader still on an old snapshot) reports busy
    // and is tried again by a later commit; the data are safe in the log either way.
    QSqlQuery q(db);
    q.exec(QStringLiteral("PRAGMA busy_timeout=%1").arg(kWalTruncateWaitMs));
    q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    q.finish();
    q.exec(QStringLiteral("PRAGMA busy_timeout=%1").arg(kBusyTimeoutMs));
}

int Database::schemaVersion()
{
    if (backend_ == Backend::Postgres) {
        {
            QSqlQuery known = exec(QStringLiteral("SELECT to_regclass('tarvik_schema') IS NOT NULL"));
            if (!known.next() || !known.value(0).toBool())
                return 0;
        }
        QSqlQuery q = exec(QStringLiteral("SELECT max(version) FROM tarvik_schema"));
        return q.next() ? q.value(0).toInt() : 0;
    }
    QSqlQuery q = exec(QStringLiteral("PRAGMA user_version"));
    const int version = q.next() ? q.value(0).toInt() : 0;
    q.finish();
    return version;
}

void runStepCode(const Migration &m, QSqlDatabase &db)
{
    if (!m.code)
        return;
    try {
        m.code(db);
    } catch (const std::exception &e) {
        throw DatabaseError(QStringLiteral("schema step %1 (%2) failed: %3")
                                .arg(m.version).arg(QString::fromUtf8(m.description), QString::fromUtf8(e.what())));
    }
}

void Database::migrate(const std::vector<Migration> &migrations)
{
    const int current = schemaVersion();
    const int newest = migrations.empty() ? 0 : migrations.back().version;
    if (current > newest)
        throw DatabaseError(QStringLiteral("%1 has schema version %2; this server knows up to %3").arg(path_).arg(current).arg(newest));
    for (const Migration &m : migrations) {
        if (m.version <= current)
            continue;
        transaction([&](QSqlDatabase &db) {
            for (const char *statement : m.statements) {
                QSqlQuery q(db);
                if (!q.exec(QString::fromUtf8(statement)))
                    throw DatabaseError(QStringLiteral("schema step %1 (%2) failed: %3")
                                            .arg(m.version).arg(QString::fromUtf8(m.description), lastError(q)));
            }
            runStepCode(m, db);
            // The version travels in the file header, inside the same transaction as the step.
            QSqlQuery v(db);
            if (!v.exec(QStringLiteral("PRAGMA user_version=%1").arg(m.version)))
                throw DatabaseError(lastError(v));
        });
    }
}

namespace {

struct SqliteCloser
{
    void operator()(sqlite3 *db) const { sqlite3_close_v2(db); }
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;

struct StatementFinalizer
{
    void operator()(sqlite3_stmt *s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Opens `path` with SQLite's C interface; the error text of SQLite when it cannot.
SqliteHandle openSqlite(const QString &path, int flags, QString *error)
{
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, flags, nullptr);
    SqliteHandle db(raw);
    if (rc != SQLITE_OK) {
        *error = db ? QString::fromUtf8(sqlite3_errmsg(db.get())) : QString::fromUtf8(sqlite3_errstr(rc));
        return nullptr;
    }
    sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
    return db;
}

// The rows of a pragma with one text column, split into lines; `rc` gets SQLite's result code (SQLITE_DONE
// when all rows were read).
QStringList pragmaLines(sqlite3 *db, const char *sql, int *rc)
{
    QStringList lines;
    sqlite3_stmt *raw = nullptr;
    *rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    const Statement statement(raw);
    if (*rc != SQLITE_OK)
        return lines;
    while ((*rc = sqlite3_step(raw)) == SQLITE_ROW) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(raw, 0));
        lines += QString::fromUtf8(text ? text : "").split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    return lines;
}

// The result of quick_check on an open connection: empty when it says ok, else what it reported (or the
// error that stopped it). `malformed` tells a fault of the file from a failure to read it.
QStringList quickCheck(sqlite3 *db, int maxErrors, bool *malformed)
{
    int rc = SQLITE_OK;
    const QByteArray sql = "PRAGMA quick_check(" + QByteArray::number(maxErrors) + ")";
    QStringList lines = pragmaLines(db, sql.constData(), &rc);
    *malformed = false;
    if (rc != SQLITE_DONE) {
        const int primary = sqlite3_extended_errcode(db) & 0xff;
        *malformed = primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
        lines.append(QString::fromUtf8(sqlite3_errmsg(db)));
        return lines;
    }
    if (lines == QStringList{QStringLiteral("ok")})
        return {};
    *malformed = true;
    return lines;
}

// A path's side files, which belong to the database as much as the file itself.
QStringList sideFiles(const QString &path)
{
    return {path + QStringLiteral("-wal"), path + QStringLiteral("-shm"), path + QStringLiteral("-journal")};
}

bool sameFile(const QString &a, const QString &b)
{
    struct stat sa = {}, sb = {};
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0 || ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Makes a rename inside `folder` durable.
void syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

FileInspection inspectDatabaseFile(const QString &path, int reportLines)
{
    using State = FileInspection::State;
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return {State::Missing, {}};
    if (info.isDir())
        return {State::NotADatabase, {QStringLiteral("it is a folder")}};
    if (!info.isFile())
        return {State::NotADatabase, {QStringLiteral("it is not a regular file")}};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {State::Unreadable, {file.errorString()}};
    const QByteArray header = file.read(100);
    if (header.isEmpty() && file.size() == 0)
        return {State::Empty, {QStringLiteral("it is empty (0 bytes)")}};
    if (!header.startsWith(kSqliteHeader))
        return {State::NotADatabase, {QStringLiteral("it does not begin with SQLite's header (%1 bytes of something else)").arg(file.size())}};
    file.close();

    QString error;
    const SqliteHandle db = openSqlite(path, SQLITE_OPEN_READONLY, &error);
    if (!db)
        return {State::Unreadable, {error}};
    bool malformed = false;
    QStringList faults = quickCheck(db.get(), 100, &malformed);
    if (!faults.isEmpty()) {
        if (faults.size() > reportLines) {
            const qsizetype more = faults.size() - reportLines;
            faults.resize(reportLines);
            faults.append(QStringLiteral("(%1 more lines)").arg(more));
        }
        return {malformed ? State::Damaged : State::Unreadable, faults};
    }
    // A sound SQLite file of another program: this server's schema has a version above 0, and bringing
    // such a file "up to date" would add this server's tables to someone else's data.
    int rc = SQLITE_OK;
    const QStringList version = pragmaLines(db.get(), "PRAGMA user_version", &rc);
    const QStringList tables = pragmaLines(db.get(), "SELECT count(*) FROM sqlite_schema", &rc);
    if (version == QStringList{QStringLiteral("0")} && !tables.isEmpty() && tables.first() != QLatin1String("0"))
        return {State::NotADatabase, {QStringLiteral("it is an SQLite database of another program (it has tables but no schema version of this server)")}};
    return {State::Sound, {}};
}

int backupDatabase(const QString &source, const QString &copy)
{
    const QFileInfo from(source);
    if (!from.isFile())
        throw DatabaseError(QStringLiteral("%1: no such database").arg(source));
    {
        QFile f(source);
        if (!f.open(QIODevice::ReadOnly))
            throw DatabaseError(QStringLiteral("%1: %2").arg(source, f.errorString()));
        if (!f.read(16).startsWith(kSqliteHeader))
            throw DatabaseError(QStringLiteral("%1 is not an SQLite database").arg(source));
    }
    const QFileInfo to(copy);
    const QString target = to.absoluteFilePath();
    if (sameFile(source, copy) || sideFiles(from.absoluteFilePath()).contains(target)
        || (from.exists() && to.exists() && from.canonicalFilePath() == to.canonicalFilePath()))
        throw DatabaseError(QStringLiteral("%1 is the database itself (or one of its files); the copy goes elsewhere").arg(copy));
    if (to.isDir())
        throw DatabaseError(QStringLiteral("%1 is a folder; give the copy's file name").arg(copy));
    if (to.exists()) {
        QFile f(copy);
        if (!f.open(QIODevice::ReadOnly))
            throw DatabaseError(QStringLiteral("%1: %2").arg(copy, f.errorString()));
        if (f.size() > 0 && !f.read(16).startsWith(kSqliteHeader))
            throw DatabaseError(QStringLiteral("%1 holds something other than a database; it is not overwritten").arg(copy));
    }
    // A log left beside an older copy would be read into the new one.
    const auto checkNoLog = [&] {
        if (QFileInfo(copy + QStringLiteral("-wal")).size() > 0)
            throw DatabaseError(QStringLiteral("%1-wal exists: %1 is in use or was not closed cleanly; give another name for the copy").arg(copy));
    };
    checkNoLog();
    const QString folder = to.absolutePath();
    if (!QFileInfo(folder).isDir())
        throw DatabaseError(QStringLiteral("%1: no such folder").arg(folder));

    QTemporaryFile partial(folder + QLatin1Char('/') + to.fileName() + QStringLiteral(".partial-XXXXXX"));
    if (!partial.open())
        throw DatabaseError(QStringLiteral("cannot write in %1: %2").arg(folder, partial.errorString()));
    partial.close();
    const QString partialName = partial.fileName();
    // Whatever happens below, nothing of the partial copy stays (the file itself goes with `partial`).
    struct SideFilesRemover
    {
        QString name;
        ~SideFilesRemover()
        {
            for (const QString &f : sideFiles(name))
                QFile::remove(f);
        }
    } removeSideFiles{partialName};

    QString error;
    // Read and write where allowed, though only read: the last connection to close a database in WAL mode
    // removes its log and index files, which a read-only one would leave behind when no server runs.
    const SqliteHandle src = openSqlite(source, SQLITE_OPEN_READWRITE, &error);
    if (!src)
        throw DatabaseError(QStringLiteral("cannot open %1: %2").arg(source, error));
    SqliteHandle dst = openSqlite(partialName, SQLITE_OPEN_READWRITE, &error);
    if (!dst)
        throw DatabaseError(QStringLiteral("cannot write %1: %2").arg(partialName, error));

    sqlite3_backup *backup = sqlite3_backup_init(dst.get(), "main", src.get(), "main");
    if (!backup)
        throw DatabaseError(QStringLiteral("cannot start the backup of %1: %2").arg(source, QString::fromUtf8(sqlite3_errmsg(dst.get()))));
    // All pages in one step, inside one read transaction of the source: a snapshot that the server's
    // writes (which go to its log meanwhile) cannot change. Copying in slices would start over after each
    // write of another connection, and might never finish under load. Busy or locked only happens while
    // another connection recovers the log; it is waited out.
    int rc = SQLITE_OK;
    for (int attempt = 0; attempt < 100; ++attempt) {
        rc = sqlite3_backup_step(backup, -1);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const int pages = sqlite3_backup_pagecount(backup);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        const int code = sqlite3_extended_errcode(dst.get());
        const QString why = code != SQLITE_OK ? QString::fromUtf8(sqlite3_errmsg(dst.get())) : QString::fromUtf8(sqlite3_errstr(rc));
        throw DatabaseError(QStringLiteral("the backup of %1 failed: %2").arg(source, why));
    }
    bool malformed = false;
    const QStringList faults = quickCheck(dst.get(), 8, &malformed);
    if (!faults.isEmpty())
        throw DatabaseError(QStringLiteral("the copy of %1 does not pass quick_check: %2").arg(source, faults.join(QStringLiteral("; "))));
    // Closing the last connection copies a log the check may have made into the file and removes it.
    if (sqlite3_close(dst.release()) != SQLITE_OK)
        throw DatabaseError(QStringLiteral("cannot close the copy %1").arg(partialName));
    if (QFileInfo(partialName + QStringLiteral("-wal")).size() > 0)
        throw DatabaseError(QStringLiteral("the copy %1 kept a log; not renamed").arg(partialName));
    {
        // Its pages were synced by SQLite's commit; the file's own metadata too before it gets its name.
        QFile f(partialName);
        if (!f.open(QIODevice::ReadWrite) || ::fsync(f.handle()) != 0)
            throw DatabaseError(QStringLiteral("cannot write %1 to the disk").arg(partialName));
    }
    checkNoLog();
    if (::rename(QFile::encodeName(partialName).constData(), QFile::encodeName(copy).constData()) != 0)
        throw DatabaseError(QStringLiteral("cannot rename %1 to %2: %3").arg(partialName, copy, QString::fromLocal8Bit(std::strerror(errno))));
    partial.setAutoRemove(false);
    syncFolder(folder);
    return pages;
}

} // namespace tarvik::server
