// The server's database file at start and in its backups: a damaged file, an empty one or one that holds
// something else is refused with a clear message and its own exit code; `tarvik-server backup` copies a
// database the running server is writing, and a backup that fails leaves nothing behind; the write-ahead
// log does not grow for good.

#include "store/database.h"
#include "demo/demo.h"
#include "demo_login.h"
#include "server_process.h"
#include "servermethods.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include <csignal>
#include <sys/resource.h>

using namespace tarvik;

namespace {

// Exit codes expected of a refused start: 5 when the file is damaged, 6 when it is empty or is not
// this server's database; failed backups are expected to give 1 and backup usage errors 2, both
// checked further down.
constexpr int kExitDamaged = 5;
constexpr int kExitNotADatabase = 6;
constexpr int kDealerAccount = 100; // the demo dealer's own account

// The result of one server run; exitCode stays -1 when the run timed out or the process did not
// end normally, and after a timeout out and err are empty too.
struct ServerRun
{
    int exitCode = -1;
    QByteArray out, err;
};

// Runs tarvik-server to its end; `limitFileSize` keeps every file it writes below that many bytes.
ServerRun runServer(const QStringList &args, qint64 limitFileSize = 0)
{
    QProcess p;
    // The modifier runs in the child between fork and exec, so the file size limit binds only the
    // server and never the test process.
    if (limitFileSize > 0)
        p.setChildProcessModifier([limitFileSize] {
            // Soft and hard limits are set to the same value, so the child cannot raise the soft
            // limit past it again.
            const rlimit limit{static_cast<rlim_t>(limitFileSize), static_cast<rlim_t>(limitFileSize)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails with EFBIG instead of killing
        });
    p.start(QStringLiteral(TARVIK_SERVER_EXE), args);
    // A run that takes longer than 60 seconds is killed and reported as the default ServerRun,
    // whose -1 matches no expected exit code.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    // A crash is mapped to -1 rather than to exitCode, which could otherwise read as 0 and pass as
    // a clean exit.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(), p.readAllStandardError()};
}

// Starting a server on `db` with `extra` arguments, when the start is expected to be refused.
ServerRun startRefused(const QString &db, const QStringList &extra = {})
{
    // Port 0 on both listeners lets the system pick free ports; if a start that should be refused
    // succeeds, the run only ends at runServer's 60 second timeout and yields -1.
    return runServer(QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--http"),
                                 QStringLiteral("127.0.0.1:0"), QStringLiteral("--db"), db}
                     + extra);
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as "<missing>", so a comparison with the bytes taken
    // earlier still fails if the file vanished.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // WriteOnly truncates an existing file; the result is true only when the open succeeded and
    // every byte was written.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A real database of this server with a small demo catalogue; closed, so its log is in the file.
void makeDemoDatabase(const QString &path)
{
    server::Database db(path);
    server::seedDemo(db, 400);
}

// What SQLite says of the file at `path`, opened on its own: quick_check's verdict, the schema version
// and the number of basket lines of the demo dealer.
struct Opened
{
    // Each field keeps its default (empty, or -1) when the file did not open or its query failed,
    // so a test can tell a failed query from a count of zero.
    QString quickCheck;
    int version = -1;
    int basketLines = -1;
    QStringList tables;
};

Opened openCopy(const QString &path)
{
    Opened o;
    // A fresh connection name per call keeps each inspection on its own Qt connection, and the
    // removeDatabase below can never drop one in use elsewhere.
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // Opened read-only so that inspecting a backup copy cannot change it.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("PRAGMA quick_check")) && q.next())
                o.quickCheck = q.value(0).toString();
            if (q.exec(QStringLiteral("PRAGMA user_version")) && q.next())
                o.version = q.value(0).toInt();
            // Counts only the sepet rows of account 100, the one the writer thread in the backup
            // test adds to.
            if (q.exec(QStringLiteral("SELECT count(*) FROM sepet WHERE cari = %1").arg(kDealerAccount)) && q.next())
                o.basketLines = q.value(0).toInt();
            if (q.exec(QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'table'")))
                while (q.next())
                    o.tables << q.value(0).toString();
        }
    }
    // Called after the inner scope has destroyed both the query and the connection handle, which
    // Qt requires before a connection is removed.
    QSqlDatabase::removeDatabase(name);
    return o;
}

QStringList entries(const QString &folder)
{
    // Hidden entries are included so leftover temporary files are seen as well, and the list is
    // sorted by name so two listings can be compared as joined strings.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

std::unique_ptr<TSonucBilgisi> identity(int carino)
{
    auto b = std::make_unique<TSonucBilgisi>();
    // Only the account number is set on the identity passed to each SepetEkle2 call.
    b->setCARINO(carino);
    return b;
}

} // namespace

TEST(ServerDatabaseStart, ADamagedFileIsRefusedWithWhatQuickCheckReportsAndHowToRestore)
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("tarvik.db"));
    makeDemoDatabase(db);
    {
        // Garbage over a few pages in the middle of the file, past their first bytes (the page headers
        // stay plausible enough that only a check of the pages finds it).
        QFile f(db);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The code treats pages as 4096 bytes and needs more than 20 of them so that the three
        // pages hit are distinct and in the middle; with 60 pages it writes into pages 20, 30 and
        // 40.
        const qint64 pages = f.size() / 4096;
        ASSERT_GT(pages, 20);
        for (const qint64 page : {pages / 3, pages / 2, 2 * pages / 3}) {
            QByteArray garbage(2000, Qt::Uninitialized);
            for (char &c : garbage)
                c = static_cast<char>(QRandomGenerator::global()->bounded(256));
            // For page 30 the garbage covers bytes 122980 to 124979; since 100 + 2000 is below
            // 4096, every write stays inside its page.
            ASSERT_TRUE(f.seek(page * 4096 + 100));
            ASSERT_EQ(f.write(garbage), garbage.size());
        }
    }
    // The snapshot is taken after the damage, so the comparison below shows that the refused start
    // neither repaired nor touched the file.
    const QByteArray before = contents(db);

    const ServerRun r = startRefused(db);
    EXPECT_EQ(r.exitCode, kExitDamaged) << r.err.constData();
    EXPECT_FALSE(r.out.contains("listening"));
    EXPECT_TRUE(r.err.contains(QByteArray(QFile::encodeName(db) + " is damaged"))) << r.err.constData();
    EXPECT_TRUE(r.err.contains("quick_check reports:\n    ")) << r.err.constData(); // its lines follow
    EXPECT_TRUE(r.err.contains("PRAGMA integrity_check")) << r.err.constData();
    EXPECT_TRUE(r.err.contains("tarvik-server backup")) << r.err.constData();
    EXPECT_EQ(contents(db), before); // the refused start wrote nothing
    // --demo and --new-db do not make a damaged file acceptable.
    EXPECT_EQ(startRefused(db, {QStringLiteral("--new-db")}).exitCode, kExitDamaged);
}

TEST(ServerDatabaseStart, OnlyAMissingOrEmptyFileBecomesANewDatabaseAndNothingElseIsWrittenOver)
{
    QTemporaryDir dir;
    // Another program's SQLite file: sound, but not this server's.
    const QString foreign = dir.filePath(QStringLiteral("other.db"));
    {
        // The foreign file is made through its own named connection, which is removed once the
        // handle and query in the inner scope are gone.
        const QString name = QStringLiteral("other-program");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(foreign);
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE notes (text TEXT)")));
        }
        QSqlDatabase::removeDatabase(name);
    }
    const QStringList demo{QStringLiteral("--demo"), QStringLiteral("--demo-stocks"), QStringLiteral("300")};
    struct Case
    {
        const char *name;
        std::optional<QByteArray> content; // none: no file at the path
        QStringList extra;
        int exitCode; // 0: the server starts
        const char *message;
    };
    // An empty file is refused on its own but becomes a new database with --new-db or --demo,
    // while every non-empty file is refused whichever flag is given.
    const Case cases[] = {
        {"empty file", QByteArray(), {}, kExitNotADatabase, "is an empty file (0 bytes)"},
        {"empty file, --new-db", QByteArray(), {QStringLiteral("--new-db")}, 0, nullptr},
        {"empty file, --demo", QByteArray(), demo, 0, nullptr},
        {"text file", QByteArray("Sipariş listesi\n"), {}, kExitNotADatabase, "does not begin with SQLite's header"},
        {"text file, --new-db", QByteArray("Sipariş listesi\n"), {QStringLiteral("--new-db")}, kExitNotADatabase, "never writes over it"},
        {"text file, --demo", QByteArray("Sipariş listesi\n"), demo, kExitNotADatabase, "never writes over it"},
        {"half a header", QByteArray("SQLite"), {QStringLiteral("--new-db")}, kExitNotADatabase, "does not begin with SQLite's header"},
        {"another program's database", contents(foreign), {QStringLiteral("--new-db")}, kExitNotADatabase, "another program"},
        {"no file", std::nullopt, {}, 0, nullptr},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The pre-increment numbers the files from 1, so each case gets a path of its own,
        // case1.db to case9.db.
        const QString db = dir.filePath(QStringLiteral("case%1.db").arg(++n));
        // Nothing is written for the "no file" case, so the path does not exist when the server
        // starts.
        if (c.content) {
            ASSERT_TRUE(writeFile(db, *c.content));
        }
        if (c.exitCode != 0) {
            const ServerRun r = startRefused(db, c.extra);
            EXPECT_EQ(r.exitCode, c.exitCode) << r.err.constData();
            EXPECT_FALSE(r.out.contains("listening"));
            EXPECT_TRUE(r.err.contains(c.message)) << r.err.constData();
            // Dereferencing content is sound here because the one case without content expects
            // exit code 0 and takes the other branch.
            EXPECT_EQ(contents(db), *c.content);
            EXPECT_FALSE(QFile::exists(db + QStringLiteral("-wal")));
        } else {
            {
                // The server object lives only in this scope, so it is destroyed before openCopy
                // reads the file; a port of 0 means it never came up.
                ServerProcess server(QStringList{QStringLiteral("--db"), db} + c.extra);
                EXPECT_NE(server.port(), 0);
            }
            const Opened o = openCopy(db);
            EXPECT_EQ(o.quickCheck, QStringLiteral("ok"));
            // A new database and a demo one must both stand at the version of the last standard
            // migration.
            EXPECT_EQ(o.version, server::Database::standardMigrations().back().version);
        }
    }
}

TEST(ServerDatabaseBackup, ACopyMadeWhileTheServerWritesOpensPassesTheCheckAndHoldsWhatWasWritten)
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("demo.db"));
    ServerProcess server({QStringLiteral("--db"), db, QStringLiteral("--demo"), QStringLiteral("--demo-stocks"), QStringLiteral("500")});
    ASSERT_NE(server.port(), 0);

    // stop ends the writer early; added counts only inserts that returned 1, and the main thread
    // reads it to time each copy.
    std::atomic<bool> stop{false};
    std::atomic<int> added{0};
    std::thread writer([&] {
        TcpConnection c(QStringLiteral("127.0.0.1"), server.port());
        demoGirisi(c);
        c.open();
        TServerMethods1Client p(&c);
        // At most 400 calls, each with a different third argument, from 10001 up to 10400.
        for (int i = 0; !stop && i < 400; ++i) {
            EXPECT_EQ(p.SepetEkle2(identity(kDealerAccount), kDealerAccount, 10001 + i, QString(), QString(), 1, 18, 10, 0, 1, 0, 0, 0, 0), 1);
            ++added;
        }
    });
    const QString copy = dir.filePath(QStringLiteral("yedek.db"));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Rounds 0, 1 and 2 wait for 10, 20 and 30 inserts; the cap of 400 ends the wait if the
        // writer has already finished.
        while (added < 10 * (round + 1) && added < 400) // each copy taken in the middle of the writing
            std::this_thread::yield();
        // Every round writes to the same path, so each backup replaces the copy made the round
        // before.
        const ServerRun r = runServer({QStringLiteral("backup"), QStringLiteral("--db"), db, QStringLiteral("--to"), copy});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_TRUE(r.out.contains("pages copied to")) << r.out.constData();
        const Opened o = openCopy(copy);
        EXPECT_EQ(o.quickCheck, QStringLiteral("ok"));
        EXPECT_EQ(o.version, server::Database::standardMigrations().back().version);
        for (const char *table : {"stok", "cari", "sepet", "siparis", "kullanici", "makine"})
            EXPECT_TRUE(o.tables.contains(QLatin1String(table))) << table;
        // While writing goes on, the count depends on timing; only the -1 of a failed query is
        // ruled out.
        EXPECT_GE(o.basketLines, 0);
    }
    stop = true;
    writer.join();
    // At least 10 inserts must have completed, so the first copy was taken with rows already
    // written.
    EXPECT_GE(added.load(), 10);

    // Once the writing stops, a copy holds every line written, and the positional form of the copy's name works.
    const ServerRun r = runServer({QStringLiteral("backup"), QStringLiteral("--db"), db, copy});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    // The writer has joined, so this copy must hold exactly as many of account 100's lines as
    // inserts were confirmed.
    EXPECT_EQ(openCopy(copy).basketLines, added.load());
    // No file with ".partial-" in its name may remain in the folder after a backup.
    for (const QString &name : entries(dir.path()))
        EXPECT_FALSE(name.contains(QLatin1String(".partial-"))) << qPrintable(name);
    // The server serves on, and the copy starts a server of its own.
    TcpConnection c(QStringLiteral("127.0.0.1"), server.port());
    demoGirisi(c);
    c.open();
    TServerMethods1Client p(&c);
    // 10499 is a value the writer never used, since it stopped at 10400 at the latest.
    EXPECT_EQ(p.SepetEkle2(identity(kDealerAccount), kDealerAccount, 10499, QString(), QString(), 1, 18, 10, 0, 1, 0, 0, 0, 0), 1);
    // The restored server runs beside the original one, on the copy alone.
    ServerProcess restored({QStringLiteral("--db"), copy});
    EXPECT_NE(restored.port(), 0);
}

TEST(ServerDatabaseBackup, ABackupThatCannotBeMadeLeavesNothingBehind)
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("tarvik.db"));
    makeDemoDatabase(db);
    const QString notes = dir.filePath(QStringLiteral("notes.txt"));
    ASSERT_TRUE(writeFile(notes, "Yedekler pazartesi alınır.\n"));
    // An older copy, which a failed backup must leave as it was.
    const QString older = dir.filePath(QStringLiteral("older.db"));
    {
        // The source of older lives in a folder of its own, so dir holds only tarvik.db, notes.txt
        // and older.db.
        QTemporaryDir small;
        makeDemoDatabase(small.filePath(QStringLiteral("small.db")));
        ASSERT_EQ(runServer({QStringLiteral("backup"), QStringLiteral("--db"), small.filePath(QStringLiteral("small.db")), older}).exitCode, 0);
    }
    struct Case
    {
        const char *name;
        QStringList args;
        const char *message;
        qint64 limitFileSize = 0;
    };
    const Case cases[] = {
        {"a folder that is a file", {QStringLiteral("--db"), db, QStringLiteral("--to"), notes + QStringLiteral("/copy.db")}, "no such folder"},
        {"a folder nobody may write in", {QStringLiteral("--db"), db, QStringLiteral("--to"), QStringLiteral("/proc/tarvik-copy.db")}, "cannot write in"},
        {"no room for the whole copy", {QStringLiteral("--db"), db, QStringLiteral("--to"), older}, "failed", 64 * 1024},
        {"the database itself", {QStringLiteral("--db"), db, QStringLiteral("--to"), db}, "the database itself"},
        {"the database's log", {QStringLiteral("--db"), db, QStringLiteral("--to"), db + QStringLiteral("-wal")}, "the database itself"},
        {"a file of something else", {QStringLiteral("--db"), db, QStringLiteral("--to"), notes}, "not overwritten"},
        {"a folder", {QStringLiteral("--db"), db, QStringLiteral("--to"), dir.path()}, "is a folder"},
        {"no such database", {QStringLiteral("--db"), dir.filePath(QStringLiteral("none.db")), QStringLiteral("--to"), dir.filePath(QStringLiteral("c.db"))},
         "no such database"},
        {"a file that is no database", {QStringLiteral("--db"), notes, QStringLiteral("--to"), dir.filePath(QStringLiteral("c.db"))}, "not an SQLite database"},
    };
    // Taken after all setup; every case must leave the same listing and the same bytes in the
    // three files.
    const QStringList before = entries(dir.path());
    const QByteArray dbBefore = contents(db), olderBefore = contents(older), notesBefore = contents(notes);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ServerRun r = runServer(QStringList{QStringLiteral("backup")} + c.args, c.limitFileSize);
        EXPECT_EQ(r.exitCode, 1) << r.err.constData();
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.constData();
        EXPECT_TRUE(r.err.contains("no copy made")) << r.err.constData();
        EXPECT_EQ(entries(dir.path()).join(u' '), before.join(u' '));
        EXPECT_EQ(contents(db), dbBefore);
        EXPECT_EQ(contents(older), olderBefore);
        EXPECT_EQ(contents(notes), notesBefore);
    }
    // A backup given only --db, or only --to, must end with 2, apart from the 1 of a failed copy.
    EXPECT_EQ(runServer({QStringLiteral("backup"), QStringLiteral("--db"), db}).exitCode, 2);
    EXPECT_EQ(runServer({QStringLiteral("backup"), QStringLiteral("--to"), older}).exitCode, 2);
}

TEST(ServerDatabaseLog, TheLogIsCutBackOnceAReaderThatHeldItBackHasEnded)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tarvik.db"));
    // A database built from one custom migration, version 1, that only creates table b, in place
    // of the standard migrations.
    server::Database db(path, {{1, "blobs", {"CREATE TABLE b (x BLOB)"}}});
    {
        QSqlQuery q = db.exec(QStringLiteral("PRAGMA wal_autocheckpoint"));
        ASSERT_TRUE(q.next());
        // A positive page count shows that automatic checkpoints are enabled on the server's
        // connection.
        EXPECT_GT(q.value(0).toInt(), 0);
    }
    // The three 25 MiB blobs below add up to 75 MiB of log, which is more than this 64 MiB limit.
    constexpr qint64 kLimit = 64 * 1024 * 1024;
    const QString name = QStringLiteral("long-reader");
    {
        // A reader on an old snapshot while more than the limit is written: the log must grow meanwhile.
        QSqlDatabase reader = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        reader.setDatabaseName(path);
        ASSERT_TRUE(reader.open());
        QSqlQuery r(reader);
        // BEGIN followed by a read pins the reader to its snapshot, so the log cannot be reset
        // while the blobs are written.
        ASSERT_TRUE(r.exec(QStringLiteral("BEGIN")));
        ASSERT_TRUE(r.exec(QStringLiteral("SELECT count(*) FROM b")) && r.next());
        for (int i = 0; i < 3; ++i)
            db.transaction([&](QSqlDatabase &) { db.exec(QStringLiteral("INSERT INTO b VALUES (zeroblob(25 * 1024 * 1024))")); });
        EXPECT_GT(QFileInfo(path + QStringLiteral("-wal")).size(), kLimit);
        // finish releases the SELECT so that the COMMIT can end the read transaction.
        r.finish();
        ASSERT_TRUE(r.exec(QStringLiteral("COMMIT")));
    }
    QSqlDatabase::removeDatabase(name);
    // With no reader left, this small write is expected to bring the log back to at most the
    // limit.
    db.transaction([&](QSqlDatabase &) { db.exec(QStringLiteral("INSERT INTO b VALUES (1)")); });
    EXPECT_LE(QFileInfo(path + QStringLiteral("-wal")).size(), kLimit);
    QSqlQuery count = db.exec(QStringLiteral("SELECT count(*) FROM b"));
    ASSERT_TRUE(count.next());
    // Four rows in all: the three blobs and the 1 just inserted.
    EXPECT_EQ(count.value(0).toInt(), 4);
}
