#pragma once

// The server's storage: one SQLite file, opened in WAL mode with foreign keys on, or a PostgreSQL
// database that several server processes may share. One connection per thread (a connection thread of the
// server never shares its connection), a versioned schema brought up to date at open (the same steps on
// both, PostgreSQL's read through postgresStatements()), and every write inside a transaction.

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

class QSqlDriver;
struct sqlite3;
struct sqlite3_stmt;

namespace tarvik::server {

class DatabaseError : public std::runtime_error
{
public:
    explicit DatabaseError(const QString &message, QString state = {})
        : std::runtime_error(message.toStdString()), state_(std::move(state))
    {
    }
    // PostgreSQL's SQLSTATE of the failed statement (empty for SQLite and for failures of our own).
    const QString &state() const { return state_; }

private:
    QString state_;
};

enum class Backend { Sqlite, Postgres };

// The request key of the write this thread runs, on a database that several servers share: the write's
// first transaction records the key (table istek_anahtari) in the same commit, so that a retry of the
// write that reaches another server finds it even when the first server is gone. Set for the length of
// a write by RequestKeyScope.
struct RequestKeyClaim
{
    QString machine, key, method;
    bool recorded = false; // a transaction committed with the key
    bool taken = false;    // another call had recorded the key first: that one's answer counts
};

class RequestKeyScope
{
public:
    explicit RequestKeyScope(RequestKeyClaim *claim);
    ~RequestKeyScope();
    RequestKeyScope(const RequestKeyScope &) = delete;
    RequestKeyScope &operator=(const RequestKeyScope &) = delete;
    static RequestKeyClaim *current();

private:
    RequestKeyClaim *previous_;
};

// A location names a PostgreSQL database when it is a postgresql:// (or postgres://) address or a libpq
// connection string of key=value pairs; anything else is an SQLite file.
bool isPostgresLocation(const QString &location);
// The location with any password in it replaced by "***", for messages and logs.
QString printableLocation(const QString &location);
// `sql` with each `?` outside quotes replaced by the driver's literal of the next value (DatabaseError when
// the counts differ): what Database::exec runs on PostgreSQL.
QString postgresStatementWithValues(const QSqlDriver *driver, const QString &sql, const QVariantList &values);
// A connection of Qt's PostgreSQL driver named `name` to `location`, open, its session in this computer's
// time zone; DatabaseError when it cannot connect. Removing it is the caller's.
QSqlDatabase openPostgresConnection(const QString &location, const QString &name);

// What a look at a database file found, made before the server opens it for writing. Reads the file only.
struct FileInspection
{
    enum class State {
        Missing,      // nothing at the path: opening it creates a new database
        Empty,        // a file of 0 bytes
        Sound,        // an SQLite database of this server (or a new one) that passes quick_check
        Damaged,      // an SQLite database that fails quick_check, or whose pages SQLite calls malformed
        NotADatabase, // something else: no SQLite header, a folder, or another program's SQLite database
        Unreadable,   // the file could not be read (permissions, I/O)
    };
    State state = State::Missing;
    // quick_check's first lines for a damaged file; what was found instead, or why it could not be read.
    QStringList report;
};

// Looks at `path`: header, then SQLite's `PRAGMA quick_check` on a read-only connection (so a damaged file is
// not written to, and a running server is not disturbed). At most `reportLines` lines of faults are kept.
FileInspection inspectDatabaseFile(const QString &path, int reportLines = 8);

// Copies the database `source` with SQLite's online backup: a consistent snapshot even while a server
// reads and writes it. The copy is written to a temporary file beside `copy`, checked with quick_check and
// only then renamed to `copy` (replacing an older copy there). Refuses a `copy` that is the database itself
// or one of its side files, a folder, or a file holding something other than an SQLite database. Returns
// the number of pages copied; DatabaseError otherwise, with nothing left beside `copy`.
int backupDatabase(const QString &source, const QString &copy);

// One step of the schema: applied once, in order, inside a transaction, and recorded. `code`, when set,
// runs after the statements in the same transaction (for changes SQL alone cannot make); it raises to
// roll the step back.
struct Migration
{
    int version;
    const char *description;
    std::vector<const char *> statements;
    std::function<void(QSqlDatabase &)> code = {};
    // What PostgreSQL runs instead of `statements`, where SQLite's way of making the change does not carry
    // over (the statements are still read through postgresStatements()).
    std::optional<std::vector<const char *>> postgres = {};
};

// Runs a step's `code` (when it has one) on `db`; its failure becomes a DatabaseError naming the step.
void runStepCode(const Migration &m, QSqlDatabase &db);

// One schema statement written for SQLite as PostgreSQL runs it: integer keys become identity columns,
// INTEGER BIGINT, REAL DOUBLE PRECISION, BLOB BYTEA, TEXT compares byte by byte (COLLATE "C", as SQLite's
// BINARY), SQLite's strftime defaults PostgreSQL's to_char, and the trigram full-text table a table of the
// same columns (keyed by `rowid`) with pg_trgm indexes. Several statements where one does not do.
QStringList postgresStatements(const QString &sqlite);

class Database
{
public:
    // Opens (creating when missing) the file, or connects to the PostgreSQL database, and applies the
    // migrations it has not seen yet. DatabaseError when it cannot be opened, is not a database, or is newer
    // than this server.
    explicit Database(QString location);
    Database(QString location, std::vector<Migration> migrations);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // The file, or the PostgreSQL location as given (it may hold a password: printableLocation()).
    const QString &path() const { return path_; }
    Backend backend() const { return backend_; }
    // The schema version the file is at.
    int schemaVersion();

    // This thread's connection (made on first use). A thread that used any Database calls
    // closeThreadConnections() before it ends; the thread that destroys the Database has its own closed then.
    QSqlDatabase connection();

    // Closes every connection the calling thread made, to any Database. Called by a thread at its end, once
    // its queries are gone: Qt removes a connection only in the thread that made it, and only when no copy
    // of it is left (else it warns that the connection is still in use and drops it half-way). Threads that
    // do not call it have theirs closed when they exit.
    static void closeThreadConnections();

    // Runs `work` inside BEGIN IMMEDIATE … COMMIT on this thread's connection; an exception rolls back
    // and propagates. Writers of this process queue on a lock, in turn, instead of polling SQLite's
    // busy handler (which under many writers starves some of them into a time-out); readers never wait. Queries made
    // inside must be finished (or gone) before `work` returns, or the commit fails.
    //
    // A transaction returns only once its commit is on the disk, but it does not hold the writers' turn
    // while the disk syncs: the commit itself writes the log without a sync, the writer gives up its turn,
    // and then one writer syncs the log for every commit made so far while the others that committed
    // meanwhile wait for that one sync (group commit). DatabaseError when the sync fails: the commit may
    // then not have reached the disk.
    void transaction(const std::function<void(QSqlDatabase &)> &work);

    // Commits made by transaction() and syncs of the log made for them, for tests and benchmarks.
    std::uint64_t commits() const;
    std::uint64_t logSyncs() const;
    // Replaces the sync of the log (tests only): returns 0 or an errno value.
    void setLogSyncForTests(std::function<int(const QString &logPath)> sync);

    // Prepares and runs one statement with positional values; DatabaseError on failure. On PostgreSQL a
    // query (SELECT) outside a transaction that finds this thread's connection dropped by the database
    // server (a restart, a fail-over) is sent once more on a new connection; any other statement fails then,
    // as it may have been carried out, and the thread's next call connects afresh.
    QSqlQuery exec(const QString &sql, const QVariantList &values = {});

    // After rows were written with their own key values (the demo, a copy from another database): the
    // numbers PostgreSQL gives new rows start past the highest key of each table. Nothing to do for SQLite,
    // which numbers past the highest row anyway.
    void renumberAfterLoad();

    // SQLite's own handle of this thread's connection (DatabaseError on PostgreSQL), for readers that step through many rows without a
    // QVariant per cell. It belongs to the connection: valid on this thread until the connection closes.
    sqlite3 *sqliteHandle();
    // `sql` prepared once on this thread's connection and kept there until the connection closes, so that
    // frequent statements are not compiled again on every call. Use it through a StatementUse, which resets
    // it when done. DatabaseError when it does not compile.
    sqlite3_stmt *cachedStatement(const char *sql);

    static std::vector<Migration> standardMigrations();
    // How many times transaction() ran its work again after PostgreSQL found it in conflict with another
    // transaction (serialization failure or deadlock), for tests.
    std::uint64_t retries() const;

    // The name of the connection the checkpoint thread keeps to this file (empty until that thread has
    // started); it lives as long as the Database, not as long as a connection thread.
    QString checkpointConnectionName() const;

private:
    QString connectionName() const;

    std::recursive_mutex writers_;
    void truncateWal(QSqlDatabase &db);
    // Copies the log back into the database on a thread of its own, shortly after commits, so that the
    // copying (and its syncs) is not done by a writer inside its commit while the other writers queue.
    void checkpointLoop();
    void commitDone();
    void migrate(const std::vector<Migration> &migrations);
    void migratePostgres(const std::vector<Migration> &migrations);
    void transactionSqlite(const std::function<void(QSqlDatabase &)> &work);
    void transactionPostgres(const std::function<void(QSqlDatabase &)> &work);
    QSqlDatabase openPostgres(const QString &name);
    QSqlQuery execPostgres(const QString &sql, const QVariantList &values);

    // Waits until the commit numbered `commit` is on the disk, syncing the log itself when no other writer is.
    void waitDurable(std::uint64_t commit);
    int syncLog();

    QString path_;
    Backend backend_ = Backend::Sqlite;
    QString id_;
    std::atomic<std::uint64_t> retries_{0};
    mutable std::mutex durableMutex_;
    std::condition_variable durableWake_;
    std::uint64_t committed_ = 0; // commits made, numbered in commit order (taken under writers_)
    std::uint64_t durable_ = 0;   // the highest commit number known to be on the disk
    std::uint64_t syncs_ = 0;
    bool syncing_ = false;
    std::function<int(const QString &)> logSyncForTests_;
    mutable std::mutex checkpointMutex_;
    std::condition_variable checkpointWake_;
    QString checkpointConnection_; // taken under checkpointMutex_
    bool checkpointPending_ = false;
    bool stopping_ = false;
    std::thread checkpointer_;
};

// One run of a statement from Database::cachedStatement: bind with sqlite3_bind_*, step(), read with
// sqlite3_column_*; the statement is reset and its values cleared when this goes, so it holds no read
// snapshot open afterwards and is ready for the next use.
class StatementUse
{
public:
    explicit StatementUse(sqlite3_stmt *statement) : statement_(statement) {}
    ~StatementUse();
    StatementUse(const StatementUse &) = delete;
    StatementUse &operator=(const StatementUse &) = delete;

    sqlite3_stmt *get() const { return statement_; }
    // The next row: true when there is one, false at the end; DatabaseError when SQLite fails.
    bool step();

private:
    sqlite3_stmt *statement_;
};

} // namespace tarvik::server
