#pragma once

// The server's storage: one SQLite file, opened in WAL mode with foreign keys on, one connection per
// thread (a connection thread of the server never shares its connection), a versioned schema brought up
// to date at open, and every write inside a transaction.

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tarvik::server {

class DatabaseError : public std::runtime_error
{
public:
    explicit DatabaseError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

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
};

class Database
{
public:
    // Opens (creating when missing) the file and applies the migrations it has not seen yet.
    // DatabaseError when the file cannot be opened, is not a database, or is newer than this server.
    explicit Database(QString path, std::vector<Migration> migrations = standardMigrations());
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    const QString &path() const { return path_; }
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

    // Prepares and runs one statement with positional values; DatabaseError on failure.
    QSqlQuery exec(const QString &sql, const QVariantList &values = {});

    // SQLite's own handle of this thread's connection, for readers that step through many rows without a
    // QVariant per cell. It belongs to the connection: valid on this thread until the connection closes.
    sqlite3 *sqliteHandle();
    // `sql` prepared once on this thread's connection and kept there until the connection closes, so that
    // frequent statements are not compiled again on every call. Use it through a StatementUse, which resets
    // it when done. DatabaseError when it does not compile.
    sqlite3_stmt *cachedStatement(const char *sql);

    static std::vector<Migration> standardMigrations();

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

    // Waits until the commit numbered `commit` is on the disk, syncing the log itself when no other writer is.
    void waitDurable(std::uint64_t commit);
    int syncLog();

    QString path_;
    QString id_;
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
