// tarvik-server: the substitute application server.
//   tarvik-server [--listen HOST:PORT] [--http HOST:PORT] [--setup FILE] [--db FILE] [--client-version N]
//                 [--demo [--demo-user ROLE]] [--tls-cert FILE --tls-key FILE]
//       --tls-cert FILE --tls-key FILE: every connection on the call port is TLS with this PEM certificate
//       (chain) and unencrypted PEM key; without them plain TCP, served only on a loopback address
//       Every method but the login's wants a logged-in connection, each user is kept to the accounts of
//       his scope and the catalogue's prices (docs/server-contract.md, "Access")
//       --client-version N: the program version announced in the identity record (default 4); clients of
//       another version download the setup program
//   tarvik-server notify [--server HOST:PORT] [JSON]   makes the running server notify every registered
//                                                      client and prints how many answered true
//   tarvik-server publish --db FILE [--news TEXT] [--banner1|--banner2|--banner3 FILE|none]
//                 [--adverts-clear] [--advert TITLE ACTION PICTURE]...
//       changes what the server of that database publishes, in one transaction (see publish.h); clients
//       see it after `notify`
//   tarvik-server notify needs the admin secret: --db FILE reads the one beside the server's database
//       (FILE.admin-key, made by the server at its start), --secret FILE another copy of it
//   tarvik-server apply-password --db FILE --request N
//       applies the password change request N of the outbox (see `outbox`): the user gets the password he
//       asked for, the request is marked applied
//   tarvik-server outbox --db FILE
//       prints the outbox of that database (mails, password change requests, request forms), oldest first,
//       one JSON object a line; reads the file only
//   tarvik-server backup --db FILE [--to] COPY
//       copies the database consistently, also while the server runs (SQLite's online backup); the copy
//       appears at COPY only once complete and checked
//   publish, apply-password and outbox take a PostgreSQL database as --db postgresql://… too (the
//   database the servers share, holding their schema already); backup does not (pg_dump does that)
//   At start the server runs SQLite's quick_check on an existing --db FILE and refuses a damaged file
//   (exit 5), and a file that is not an SQLite database of this server or is empty (exit 6); --new-db (or
//   --demo) makes an empty file a new database. A missing FILE is created, as always.

#include "address.h"
#include "answer_memory.h"
#include "admin.h"
#include "copy_database.h"
#include "database.h"
#include "artwork.h"
#include "demo.h"
#include "web_site.h"
#include "localenv.h"
#include "errors.h"
#include "frame_socket.h"
#include "outbox_limits.h"
#include "notification_relay.h"
#include "publish.h"
#include "json_writer.h"
#include "rpc_server.h"
#include "server_methods.h"
#include "transport.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QJsonDocument>
#include <QSslSocket>
#include <QSocketNotifier>

#include <csignal>
#include <limits>
#include <memory>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

// Exit codes of a refused start besides 1 (any other failure) and 2 (wrong arguments).
constexpr int kExitDamagedDatabase = 5;
constexpr int kExitNotADatabase = 6;

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[1], &c, 1);
}

int usage(const char *error)
{
    if (error)
        std::fprintf(stderr, "tarvik-server: %s\n", error);
    std::fprintf(stderr, "usage: tarvik-server [--listen HOST:PORT] [--http HOST:PORT] [--setup FILE] [--db FILE|postgresql://…]\n"
                         "                     [--admin-key FILE]\n"
                         "                     [--client-version N] [--demo [--demo-user dealer|rep1|rep2|type3|type4]]\n"
                         "                     [--tls-cert FILE --tls-key FILE] [--new-db] [--max-connections N]\n"
                         "                     [--max-per-address N] [--handshake-timeout S] [--idle-timeout S]\n"
                         "                     [--frame-timeout S] [--send-timeout S]\n"
                         "       tarvik-server notify [--server HOST:PORT] [--tls-ca FILE] [JSON]\n"
                         "       tarvik-server publish --db FILE|postgresql://… [--news TEXT] [--banner1 FILE|none]\n"
                         "                     [--banner2 FILE|none] [--banner3 FILE|none] [--adverts-clear]\n"
                         "                     [--advert TITLE ACTION PICTURE]...\n"
                         "       tarvik-server outbox --db FILE|postgresql://…\n"
                         "       tarvik-server apply-password --db FILE|postgresql://… --request N\n"
                         "       tarvik-server backup --db FILE [--to] COPY\n"
                         "       tarvik-server migrate --from FILE --to postgresql://USER@HOST:PORT/NAME\n"
                         "  notify              needs the admin secret: --db FILE (its FILE.admin-key, made by the\n"
                         "                      server) or --secret FILE\n"
                         "  --db                an SQLite file, or a PostgreSQL database as a postgresql:// address or a\n"
                         "                      libpq connection string; several servers may share a PostgreSQL database\n"
                         "  --admin-key FILE    the admin secret (default: beside an SQLite file, FILE.admin-key;\n"
                         "                      for PostgreSQL tarvik-server.admin-key in the working folder)\n"
                         "  apply-password      sets the password a password change request of the outbox asked for\n"
                         "  --client-version N  program version the clients are to run (default 4)\n"
                         "  --max-connections N call connections open at once (default: the descriptor limit less a reserve)\n"
                         "  --max-per-address N call connections from one address (default 256; loopback exempt)\n"
                         "  --handshake-timeout, --idle-timeout, --frame-timeout, --send-timeout S  seconds (defaults\n"
                         "                      10, 300, 30, 60): to the welcome, between requests, for a frame begun,\n"
                         "                      for the client to take an answer\n"
                         "  --tls-cert, --tls-key  PEM certificate and key: the call port speaks TLS only; without\n"
                         "                      them plain TCP, allowed on a loopback --listen address only\n"
                         "  publish             changes the news text (\"\" withdraws it), the banners (none withdraws\n"
                         "                      one) and the adverts (--adverts-clear removes all, each --advert adds\n"
                         "                      one; ACTION #KAMPANYA#, #YENİ#, a search text or \"\") in the database\n"
                         "                      in one transaction; then `notify` makes clients refresh\n"
                         "  outbox              prints what waits for the distributor's people, oldest first, one line\n"
                         "                      each: {\"no\",\"zaman\",\"tur\",\"kimlik\",\"icerik\"}; reads the file only\n"
                         "  backup              copies the database consistently, also while the server runs; COPY\n"
                         "                      appears only once complete and checked (exit 1 and nothing written\n"
                         "                      on failure); restore by putting a copy in FILE's place, server stopped\n"
                         "  --db FILE           checked with SQLite's quick_check at start; a missing FILE is created\n"
                         "  --new-db            an empty (0-byte) FILE becomes a new database (--demo does too)\n"
                         "  exit codes          0 stopped, 1 failure, 2 wrong arguments, 3 notify failed,\n"
                         "                      5 damaged database, 6 not a database or an empty file (--new-db)\n");
    return 2;
}

// A whole number from 0 to INT_MAX, written in decimal digits only.
bool parseVersion(const QString &text, int *value)
{
    if (text.isEmpty() || text.size() > 10)
        return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok);
    if (!ok || v > std::numeric_limits<int>::max())
        return false;
    *value = static_cast<int>(v);
    return true;
}

// tarvik-server publish: see publish.h. Exit 0 with a one-line account of the change, 2 for wrong
// arguments, 1 when a file or the database refuses; in both failures nothing has changed.
int publish(const QStringList &args)
{
    tarvik::server::PublishRequest request;
    const QString wrong = tarvik::server::parsePublishArguments(args, &request);
    if (!wrong.isEmpty())
        return usage(qPrintable(wrong));
    try {
        tarvik::server::readPublishedPictures(request);
        const std::unique_ptr<tarvik::server::Database> db = tarvik::server::openPublishedDatabase(request.database);
        const QString done = tarvik::server::applyPublish(*db, request);
        std::printf("%s\n", qPrintable(done));
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tarvik-server: publish: %s; nothing changed\n", e.what());
        return 1;
    }
}

// tarvik-server outbox: the rows of the outbox (`giden`) as JSON lines, the content as the object it was
// filed as. Opens the file read-only (a PostgreSQL database in a read-only session), so a running server
// is not disturbed and nothing is ever created or migrated. Exit 0, 2 for wrong arguments, 1 when the file
// cannot be read as this server's database.
int outbox(const QStringList &args)
{
    QString file;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--db") && i + 1 < args.size() && file.isEmpty())
            file = args[++i];
        else
            return usage(qPrintable(QStringLiteral("unknown argument %1").arg(args[i])));
    }
    if (file.isEmpty())
        return usage("outbox needs --db FILE");
    const bool postgres = tarvik::server::isPostgresLocation(file);
    if (!postgres && !QFileInfo(file).isFile()) {
        std::fprintf(stderr, "tarvik-server: outbox: %s: no such database\n", qPrintable(file));
        return 1;
    }
    const QString connection = QStringLiteral("outbox");
    QString problem;
    {
        QSqlDatabase db;
        if (postgres) {
            try {
                db = tarvik::server::openPostgresConnection(file, connection);
            } catch (const std::exception &e) {
                std::fprintf(stderr, "tarvik-server: outbox: %s\n", e.what());
                return 1;
            }
            // Reads only, in a read-only transaction: nothing is written whatever the statement.
            QSqlQuery(db).exec(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"));
        } else {
            db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(file);
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=10000"));
        }
        QSqlQuery q(db);
        if (!db.isOpen() && !db.open()) {
            problem = db.lastError().text();
        } else if (!q.exec(QStringLiteral("SELECT no, zaman, tur, kimlik, icerik FROM giden ORDER BY no"))) {
            problem = q.lastError().text();
        } else {
            while (q.next()) {
                tarvik::JsonWriter line;
                line.beginObject();
                line.key("no"); line.value(static_cast<std::int64_t>(q.value(0).toLongLong()));
                line.key("zaman"); line.value(q.value(1).toString());
                line.key("tur"); line.value(q.value(2).toString());
                line.key("kimlik"); line.value(q.value(3).toString());
                line.key("icerik");
                const QByteArray content = q.value(4).toString().toUtf8();
                QJsonParseError error;
                const QJsonDocument parsed = QJsonDocument::fromJson(content, &error);
                if (error.error == QJsonParseError::NoError && parsed.isObject())
                    line.raw(std::string_view(content.constData(), static_cast<std::size_t>(content.size())));
                else
                    line.value(q.value(4).toString());
                line.endObject();
                const QByteArray text = line.data() + '\n';
                std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
            }
        }
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "tarvik-server: outbox: %s: %s\n", qPrintable(tarvik::server::printableLocation(file)),
                     qPrintable(problem));
        return 1;
    }
    return 0;
}

// tarvik-server apply-password: applies a password change request of the outbox. Exit 0, 2 for wrong
// arguments, 1 when the request cannot be applied (nothing changed then).
int applyPassword(const QStringList &args)
{
    QString file;
    qint64 request = 0;
    for (qsizetype i = 0; i < args.size(); ++i) {
        bool ok = true;
        if (args[i] == QLatin1String("--db") && i + 1 < args.size() && file.isEmpty())
            file = args[++i];
        else if (args[i] == QLatin1String("--request") && i + 1 < args.size() && request == 0)
            request = args[++i].toLongLong(&ok);
        else
            return usage(qPrintable(QStringLiteral("unknown argument %1").arg(args[i])));
        if (!ok || request < 0)
            return usage("--request needs the request's number (outbox's \"no\")");
    }
    if (file.isEmpty() || request <= 0)
        return usage("apply-password needs --db FILE and --request N");
    try {
        const std::unique_ptr<tarvik::server::Database> db = tarvik::server::openPublishedDatabase(file);
        std::printf("%s\n", qPrintable(tarvik::server::applyPasswordRequest(*db, request)));
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tarvik-server: apply-password: %s; nothing changed\n", e.what());
        return 1;
    }
}

// tarvik-server backup: a consistent copy of the database, made with SQLite's online backup so a running
// server goes on reading and writing meanwhile. Exit 0 with a line saying what was copied, 2 for wrong
// arguments, 1 when no copy was made (nothing is left at COPY then; an older copy there stays as it was).
int backup(const QStringList &args)
{
    QString file, copy;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--db") && i + 1 < args.size() && file.isEmpty())
            file = args[++i];
        else if (args[i] == QLatin1String("--to") && i + 1 < args.size() && copy.isEmpty())
            copy = args[++i];
        else if (!args[i].startsWith(QLatin1String("--")) && copy.isEmpty())
            copy = args[i];
        else
            return usage(qPrintable(QStringLiteral("unknown argument %1").arg(args[i])));
    }
    if (file.isEmpty() || copy.isEmpty())
        return usage("backup needs --db FILE and the copy's name: --to COPY");
    try {
        const int pages = tarvik::server::backupDatabase(file, copy);
        std::printf("%s: %d pages copied to %s\n", qPrintable(file), pages, qPrintable(copy));
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tarvik-server: backup: %s; no copy made\n", e.what());
        return 1;
    }
}

// The look at an existing database file before the server opens it for writing: 0 when it may be opened,
// else the exit code, with what was found and what to do on stderr.
int checkDatabaseFile(const QString &file, bool mayUseEmptyFile)
{
    using State = tarvik::server::FileInspection::State;
    const tarvik::server::FileInspection found = tarvik::server::inspectDatabaseFile(file);
    const QByteArray name = QFile::encodeName(file);
    switch (found.state) {
    case State::Missing:
    case State::Sound:
        return 0;
    case State::Empty:
        if (mayUseEmptyFile)
            return 0;
        std::fprintf(stderr, "tarvik-server: %s is an empty file (0 bytes), not a database; the server does not start on it.\n"
                             "  Give --new-db to make a new database in it, or --db the path of the database.\n",
                     name.constData());
        return kExitNotADatabase;
    case State::NotADatabase:
        std::fprintf(stderr, "tarvik-server: %s is not a database of this server: %s.\n"
                             "  The server does not start on it and never writes over it; check the path given to --db.\n",
                     name.constData(), qPrintable(found.report.join(QStringLiteral("; "))));
        return kExitNotADatabase;
    case State::Damaged: {
        std::fprintf(stderr, "tarvik-server: %s is damaged; the server does not start on it. SQLite's quick_check reports:\n", name.constData());
        for (const QString &line : found.report)
            std::fprintf(stderr, "    %s\n", qPrintable(line));
        std::fprintf(stderr, "  To see every fault:  sqlite3 %s \"PRAGMA integrity_check\"\n"
                             "  To restore: move the damaged file aside (with %s-wal and %s-shm when they exist), put the\n"
                             "  latest backup (made with `tarvik-server backup --db %s --to COPY`) in its place, start again.\n",
                     name.constData(), name.constData(), name.constData(), name.constData());
        return kExitDamagedDatabase;
    }
    case State::Unreadable:
        std::fprintf(stderr, "tarvik-server: cannot check %s: %s\n", name.constData(), qPrintable(found.report.join(QStringLiteral("; "))));
        return 1;
    }
    return 1;
}

// The hello of an administrative connection: the anonymous one with the admin secret.
QByteArray adminHello(const QByteArray &secret)
{
    QJsonObject hello = QJsonDocument::fromJson(tarvik::encodeHello()).object();
    hello.insert(QStringLiteral("admin"), QString::fromLatin1(secret));
    return QJsonDocument(hello).toJson(QJsonDocument::Compact);
}

// tarvik-server notify: asks the running server to send `json` to every registered client.
int notify(const QStringList &args)
{
    QString host;
    quint16 port = 0;
    tarvik::defaultServer(&host, &port);
    QByteArray json = "{}";
    QString secretFile;
    tarvik::TlsSettings tls = tarvik::defaultTlsSettings();
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--server") && i + 1 < args.size()) {
            if (!tarvik::parseHostPort(args[++i], &host, &port))
                return usage("--server needs HOST:PORT");
        } else if (args[i] == QLatin1String("--tls-ca") && i + 1 < args.size()) {
            tls.caFile = args[++i];
        } else if (args[i] == QLatin1String("--db") && i + 1 < args.size() && secretFile.isEmpty()) {
            secretFile = tarvik::server::adminSecretFile(args[++i]);
        } else if (args[i] == QLatin1String("--secret") && i + 1 < args.size() && secretFile.isEmpty()) {
            secretFile = args[++i];
        } else if (json == "{}" && !args[i].startsWith(QLatin1String("--"))) {
            json = args[i].toUtf8();
        } else {
            return usage(qPrintable(QStringLiteral("unknown argument %1").arg(args[i])));
        }
    }
    QJsonParseError error;
    QJsonDocument::fromJson("[" + json + "]", &error);
    if (error.error != QJsonParseError::NoError)
        return usage("the notification must be one JSON value");
    if (secretFile.isEmpty())
        return usage("notify needs the admin secret: --db FILE (the server's database) or --secret FILE");
    QByteArray secret;
    try {
        secret = tarvik::server::readAdminSecret(secretFile);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tarvik-server: notify: %s\n", e.what());
        return 1;
    }

    QSslSocket socket;
    try {
        tarvik::connectSocket(socket, host, port, tls, 5000);
        tarvik::FrameSocket frames(socket);
        tarvik::MessageParser parser;
        frames.send(tarvik::FrameKind::Json, adminHello(secret), 5000);
        tarvik::Frame welcome = frames.receive(5000);
        tarvik::Message w(parser, welcome.payload);
        if (w.op() != "welcome")
            throw tarvik::ProtocolError(w.errorMessage());
        tarvik::JsonWriter request;
        request.beginObject();
        request.key("op"); request.value("notify-all");
        request.key("arg"); request.raw(std::string_view(json.constData(), static_cast<std::size_t>(json.size())));
        request.endObject();
        frames.send(tarvik::FrameKind::Json, request.data(), 5000);
        tarvik::Frame answer = frames.receive(30000);
        tarvik::Message a(parser, answer.payload);
        if (a.op() != "notified")
            throw tarvik::ProtocolError(a.errorClass() + QStringLiteral(": ") + a.errorMessage());
        std::printf("%s\n", a.rawField("answered").c_str());
        return 0;
    } catch (const tarvik::RemoteError &e) {
        std::fprintf(stderr, "tarvik-server: %s\n", qPrintable(e.message()));
        return 3;
    }
}

} // namespace

// tarvik-server migrate: the SQLite file copied into an empty PostgreSQL database, checked table by table
// before the copy commits. Exit 0 with a line per table, 2 for wrong arguments, 1 when nothing was copied
// (the file is missing, damaged or not this server's, the target is not empty, or the copy did not come
// out equal).
int migrate(const QStringList &args)
{
    QString from, to;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--from") && i + 1 < args.size() && from.isEmpty())
            from = args[++i];
        else if (args[i] == QLatin1String("--to") && i + 1 < args.size() && to.isEmpty())
            to = args[++i];
        else
            return usage(qPrintable(QStringLiteral("unknown argument %1").arg(args[i])));
    }
    if (from.isEmpty() || to.isEmpty() || tarvik::server::isPostgresLocation(from) || !tarvik::server::isPostgresLocation(to))
        return usage("migrate needs --from FILE (an SQLite database) and --to postgresql://USER@HOST:PORT/NAME");
    if (!QFileInfo(from).isFile()) {
        std::fprintf(stderr, "tarvik-server: migrate: %s: no such database; nothing copied\n", qPrintable(from));
        return 1;
    }
    if (checkDatabaseFile(from, false) != 0)
        return 1;
    try {
        const auto tables = tarvik::server::copySqliteToPostgres(from, to);
        qint64 rows = 0;
        for (const auto &t : tables) {
            std::printf("%-16s %9lld rows  sha256 %s  equal\n", qPrintable(t.name), static_cast<long long>(t.rows), qPrintable(t.checksum));
            rows += t.rows;
        }
        std::printf("%s: %lld rows in %zu tables copied to %s\n", qPrintable(from), static_cast<long long>(rows), tables.size(),
                    qPrintable(tarvik::server::printableLocation(to)));
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tarvik-server: migrate: %s; nothing copied\n", e.what());
        return 1;
    }
}

// The backup copies an SQLite file; a PostgreSQL database has its own tools for that.
int refusePostgresBackup(const QStringList &args)
{
    const qsizetype at = args.indexOf(QStringLiteral("--db"));
    if (at < 0 || at + 1 >= args.size() || !tarvik::server::isPostgresLocation(args[at + 1]))
        return 0;
    std::fprintf(stderr,
                 "tarvik-server: backup copies an SQLite file; back a PostgreSQL database up with its own tools "
                 "(pg_dump, or a replica), see docs/postgresql.md\n");
    return 2;
}

int main(int argc, char **argv)
{
    tarvik::keepAnswerMemory(tarvik::kServerKeptMemory);
    if (argc > 1 && std::string_view(argv[1]) == "backup") {
        QCoreApplication app(argc, argv);
        if (const int refused = refusePostgresBackup(app.arguments().mid(2)))
            return refused;
    }
    if (argc > 1 && std::string_view(argv[1]) == "publish") {
        // Not a GUI application: that one would take arguments such as -reverse for itself.
        QCoreApplication app(argc, argv);
        return publish(app.arguments().mid(2));
    }
    if (argc > 1 && std::string_view(argv[1]) == "apply-password") {
        QCoreApplication app(argc, argv);
        return applyPassword(app.arguments().mid(2));
    }
    if (argc > 1 && std::string_view(argv[1]) == "outbox") {
        QCoreApplication app(argc, argv);
        return outbox(app.arguments().mid(2));
    }
    if (argc > 1 && std::string_view(argv[1]) == "migrate") {
        QCoreApplication app(argc, argv);
        return migrate(app.arguments().mid(2));
    }
    if (argc > 1 && std::string_view(argv[1]) == "backup") {
        QCoreApplication app(argc, argv);
        return backup(app.arguments().mid(2));
    }
    // The pictures and documents are drawn with Qt's painter, which needs a (headless) GUI application.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc > 1 && std::string_view(argv[1]) == "notify")
        return notify(app.arguments().mid(2));
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 9090;
    QString db;
    QString httpHost = QStringLiteral("127.0.0.1");
    quint16 httpPort = 8080;
    QString setupFile;
    bool demo = false;
    bool newDb = false;
    QString demoUser;
    tarvik::server::ServerLimits limits;
    int demoStocks = 20000;
    tarvik::server::ServerOptions options;
    QString tlsCert, tlsKey;
    QString adminKey;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--listen") && i + 1 < args.size()) {
            if (!tarvik::parseHostPort(args[++i], &host, &port))
                return usage("--listen needs HOST:PORT");
        } else if (a == QLatin1String("--http") && i + 1 < args.size()) {
            if (!tarvik::parseHostPort(args[++i], &httpHost, &httpPort))
                return usage("--http needs HOST:PORT");
        } else if (a == QLatin1String("--setup") && i + 1 < args.size()) {
            setupFile = args[++i];
        } else if (a == QLatin1String("--db") && i + 1 < args.size()) {
            db = args[++i];
        } else if (a == QLatin1String("--admin-key") && i + 1 < args.size()) {
            adminKey = args[++i];
        } else if (a == QLatin1String("--client-version")) {
            if (i + 1 >= args.size() || !parseVersion(args[++i], &options.clientVersion))
                return usage("--client-version needs a whole number from 0 to 2147483647");
        } else if ((a == QLatin1String("--tls-cert") || a == QLatin1String("--tls-key")) && i + 1 < args.size()) {
            (a == QLatin1String("--tls-cert") ? tlsCert : tlsKey) = args[++i];
        } else if (a == QLatin1String("--max-connections") || a == QLatin1String("--max-per-address")) {
            bool ok = false;
            const int n = i + 1 < args.size() ? args[++i].toInt(&ok) : 0;
            if (!ok || n < 1)
                return usage("--max-connections and --max-per-address need a whole number of at least 1");
            (a == QLatin1String("--max-connections") ? limits.maxConnections : limits.maxPerAddress) = n;
        } else if (a == QLatin1String("--handshake-timeout") || a == QLatin1String("--idle-timeout") || a == QLatin1String("--frame-timeout")
                   || a == QLatin1String("--send-timeout")) {
            bool ok = false;
            const double seconds = i + 1 < args.size() ? args[++i].toDouble(&ok) : 0;
            if (!ok || !(seconds >= 0.1 && seconds <= 86400))
                return usage("a time-out needs seconds from 0.1 to 86400");
            const int ms = static_cast<int>(seconds * 1000);
            if (a == QLatin1String("--handshake-timeout"))
                limits.handshakeTimeoutMs = ms;
            else if (a == QLatin1String("--idle-timeout"))
                limits.idleTimeoutMs = ms;
            else if (a == QLatin1String("--frame-timeout"))
                limits.frameTimeoutMs = ms;
            else
                limits.sendTimeoutMs = ms;
        } else if (a == QLatin1String("--demo")) {
            demo = true;
        } else if (a == QLatin1String("--new-db")) {
            newDb = true;
        } else if (a == QLatin1String("--demo-user") && i + 1 < args.size()) {
            demoUser = args[++i];
        } else if (a == QLatin1String("--demo-stocks") && i + 1 < args.size()) {
            demoStocks = args[++i].toInt();
            if (demoStocks < 1 || demoStocks > 1000000)
                return usage("--demo-stocks needs a number from 1 to 1000000");
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            usage(nullptr);
            return 0;
        } else {
            return usage(qPrintable(QStringLiteral("unknown argument %1").arg(a)));
        }
    }
    QHostAddress address;
    if (!address.setAddress(host)) {
        if (host == QLatin1String("localhost"))
            address = QHostAddress(QHostAddress::LocalHost);
        else
            return usage("--listen needs a numeric address");
    }
    // The handshake carries passwords: unencrypted only where nobody else listens.
    if (tlsCert.isEmpty() != tlsKey.isEmpty())
        return usage("--tls-cert and --tls-key go together");
    if (tlsCert.isEmpty() && !address.isLoopback())
        return usage(qPrintable(QStringLiteral("plain TCP is served on a loopback address only; give --tls-cert FILE and "
                                               "--tls-key FILE to listen on %1").arg(host)));
    QSslConfiguration tls;
    if (!tlsCert.isEmpty()) {
        if (!QSslSocket::supportsSsl()) {
            std::fprintf(stderr, "tarvik-server: TLS is not available (no TLS backend of Qt could load; libssl3 is needed)\n");
            return 1;
        }
        try {
            tls = tarvik::serverTlsConfiguration(tlsCert, tlsKey);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "tarvik-server: %s\n", e.what());
            return 1;
        }
    }

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return 1;
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    if (demo && db.isEmpty())
        db = QStringLiteral("tarvik-demo.db");
    if (!demoUser.isEmpty() && !demo)
        return usage("--demo-user goes with --demo");
    if (newDb && db.isEmpty())
        return usage("--new-db goes with --db FILE");
    std::shared_ptr<tarvik::server::Database> database;
    const bool postgres = tarvik::server::isPostgresLocation(db);
    if (!db.isEmpty()) {
        if (!postgres)
            if (const int refused = checkDatabaseFile(db, newDb || demo))
                return refused;
        try {
            database = std::make_shared<tarvik::server::Database>(db);
            if (demo) {
                tarvik::server::seedDemo(*database, demoStocks);
                const QString role = demoUser.isEmpty() ? QStringLiteral("dealer") : demoUser;
                const QString machine = BilgisayarIdAl();
                if (!tarvik::server::registerDemoMachine(*database, role, machine))
                    return usage("--demo-user takes dealer, rep1, rep2, type3 or type4");
                std::fprintf(stderr, "tarvik-server: demo data in %s; this computer (%s) logs in as the demo user '%s'\n",
                             qPrintable(tarvik::server::printableLocation(db)), qPrintable(machine), qPrintable(role));
            }
        } catch (const std::exception &e) {
            std::fprintf(stderr, "tarvik-server: %s\n", e.what());
            return 1;
        }
    }

    // The admin secret beside the database: made at the first start, read at every other.
    if (database) {
        try {
            if (adminKey.isEmpty())
                adminKey = postgres ? QStringLiteral("tarvik-server.admin-key") : tarvik::server::adminSecretFile(db);
            options.adminSecret = tarvik::server::ensureAdminSecret(adminKey);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "tarvik-server: %s\n", e.what());
            return 1;
        }
    }

    QHostAddress httpAddress;
    if (!httpAddress.setAddress(httpHost)) {
        if (httpHost != QLatin1String("localhost"))
            return usage("--http needs a numeric address");
        httpAddress = QHostAddress(QHostAddress::LocalHost);
    }

    tarvik::server::RpcServer server(tarvik::server::makeDispatcher(database, options));
    tarvik::server::WebSite web(
        [database](int stokNo) -> std::optional<QByteArray> {
            if (!database)
                return std::nullopt;
            QSqlQuery q = database->exec(QStringLiteral("SELECT adi, marka FROM stok WHERE no = ? AND resim <> 0"), {stokNo});
            if (!q.next())
                return std::nullopt;
            return tarvik::server::stockPictureJpeg(stokNo, q.value(0).toString(), q.value(1).toString());
        },
        [database](const tarvik::server::RequestForm &f) {
            if (!database)
                throw std::runtime_error("no database to keep the request in");
            const QJsonObject form{{QStringLiteral("firma"), f.companyName}, {QStringLiteral("yetkili"), f.contactPerson},
                                   {QStringLiteral("telefon"), f.phone},     {QStringLiteral("eposta"), f.email},
                                   {QStringLiteral("sehir"), f.city},        {QStringLiteral("adres"), f.address},
                                   {QStringLiteral("vergidairesi"), f.taxOffice}, {QStringLiteral("vergino"), f.taxNumber},
                                   {QStringLiteral("not"), f.note},          {QStringLiteral("adresip"), f.remoteAddress}};
            const QByteArray json = QJsonDocument(form).toJson(QJsonDocument::Compact);
            tarvik::server::requireOutboxRoom(*database, json.size()); // a full outbox takes no more
            database->transaction([&](QSqlDatabase &) {
                database->exec(QStringLiteral("INSERT INTO giden (tur, kimlik, icerik) VALUES ('istek formu', ?, ?)"),
                               {f.machineId, QString::fromUtf8(json)});
            });
        },
        setupFile);
    server.setLimits(limits);
    // On PostgreSQL other servers may share the database: their broadcasts reach this one's clients too.
    std::shared_ptr<tarvik::server::NotificationRelay> relay;
    if (postgres && database) {
        relay = std::make_shared<tarvik::server::NotificationRelay>(database, [&server](const std::string &json) { server.deliver(json); });
        server.setBroadcastRelay([weak = std::weak_ptr(relay)](const std::string &json) {
            if (const auto r = weak.lock())
                r->publish(json);
        });
    }
    if (!tlsCert.isEmpty())
        server.setTls(tls);
    QString error;
    if (!server.listen(address, port, &error)) {
        std::fprintf(stderr, "tarvik-server: cannot listen on %s:%u: %s\n", qPrintable(host), unsigned(port), qPrintable(error));
        return 1;
    }
    if (!web.listen(httpAddress, httpPort, &error)) {
        std::fprintf(stderr, "tarvik-server: cannot serve the web site on %s:%u: %s\n", qPrintable(httpHost), unsigned(httpPort), qPrintable(error));
        return 1;
    }
    std::printf("listening on %s:%u\n", qPrintable(server.address().toString()), unsigned(server.port()));
    std::printf("http on %s:%u\n", qPrintable(web.address().toString()), unsigned(web.port()));
    std::fflush(stdout);
    const int rc = app.exec();
    server.stop();
    if (relay)
        relay.reset(); // its listener delivers to the server: it ends first
    return rc;
}
