#include "commands.h"

#include "address.h"
#include "security/admin.h"
#include "store/copy_database.h"
#include "store/database.h"
#include "errors.h"
#include "frame_socket.h"
#include "json_writer.h"
#include "protocol.h"
#include "store/publish.h"
#include "transport.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QSslSocket>

#include <cstdio>
#include <memory>

namespace tarvik::server {

namespace {

// One command's options: its parser with `--help`, and its errors worded as the server's others, with
// the command's usage after them.
class CommandLine
{
public:
    CommandLine(const char *command, const char *usage, const QString &description) : command_(command), usage_(usage)
    {
        parser_.setApplicationDescription(description);
        parser_.addHelpOption();
    }

    QCommandLineParser &parser() { return parser_; }

    void add(const QString &name, const QString &description, const QString &valueName = {})
    {
        parser_.addOption(QCommandLineOption(name, description, valueName));
    }

    // Reads `args`: true to go on; false when the command ends here, with `*exitCode` 0 after the help
    // (on stdout) and 2 after what is wrong (on stderr).
    bool parse(const QStringList &args, int *exitCode)
    {
        if (!parser_.parse(QStringList{QString::fromLatin1(command_)} + args)) {
            const QStringList unknown = parser_.unknownOptionNames();
            *exitCode = unknown.isEmpty() ? wrong(parser_.errorText())
                                          : wrong(QStringLiteral("unknown argument %1%2").arg(unknown.first().size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), unknown.first()));
            return false;
        }
        if (parser_.isSet(QStringLiteral("help")) || parser_.isSet(QStringLiteral("help-all"))) {
            QString help = parser_.helpText();
            // The parser names the program as it was started; the command is part of the name here.
            const QString program = QCoreApplication::arguments().constFirst();
            if (const qsizetype at = help.indexOf(program); at >= 0)
                help.replace(at, program.size(), QStringLiteral("tarvik-server ") + QString::fromLatin1(command_));
            std::fputs(qPrintable(help), stdout);
            *exitCode = 0;
            return false;
        }
        return true;
    }

    // The one value of the option `name`: empty when it is not given; `*twice` set when it is given more
    // than once.
    QString single(const QString &name, bool *twice) const
    {
        const QStringList values = parser_.values(name);
        if (values.size() > 1)
            *twice = true;
        return values.isEmpty() ? QString() : values.first();
    }

    // What is wrong with the arguments on stderr, then how the command is used; returns the exit code 2.
    int wrong(const QString &message) const
    {
        std::fprintf(stderr, "tarvik-server: %s\nusage: tarvik-server %s\n       tarvik-server %s --help  describes the options\n",
                     qPrintable(message), usage_, command_);
        return kExitWrongArguments;
    }

private:
    const char *command_;
    const char *usage_;
    QCommandLineParser parser_;
};

// ---- publish ---------------------------------------------------------------------------------------------

// The options that take a value: what follows one is its value, even when it reads "--advert".
bool publishOptionTakesValue(const QString &arg)
{
    return arg == QLatin1String("--db") || arg == QLatin1String("--news") || arg == QLatin1String("--banner1")
        || arg == QLatin1String("--banner2") || arg == QLatin1String("--banner3");
}

// Every "--advert TITLE ACTION PICTURE" taken out of `args`, in their order, as QCommandLineParser takes one
// value an option. Returns what is wrong, or an empty text.
QString takeAdverts(QStringList &args, std::vector<PublishRequest::Advert> *adverts)
{
    for (qsizetype i = 0; i < args.size();) {
        const QString &a = args[i];
        if (a == QLatin1String("--"))
            break; // the rest are no options
        if (publishOptionTakesValue(a)) {
            i += 2;
        } else if (a == QLatin1String("--advert")) {
            if (i + 3 >= args.size())
                return QStringLiteral("--advert needs TITLE ACTION PICTURE");
            PublishRequest::Advert ad{args[i + 1], args[i + 2], {args[i + 3], {}}};
            if (ad.picture.file.isEmpty())
                return QStringLiteral("--advert needs a PICTURE file");
            adverts->push_back(std::move(ad));
            args.remove(i, 4);
        } else {
            ++i;
        }
    }
    return {};
}

// tarvik-server publish: see store/publish.h. Exit 0 with a one-line account of the change, 2 for wrong
// arguments, 1 when a file or the database refuses; in both failures nothing has changed.
int publish(const QStringList &arguments)
{
    CommandLine line("publish",
                     "publish --db FILE|postgresql://… [--news TEXT] [--banner1 FILE|none]\n"
                     "                     [--banner2 FILE|none] [--banner3 FILE|none] [--adverts-clear]\n"
                     "                     [--advert TITLE ACTION PICTURE]...",
                     QStringLiteral("Changes what the server of the database publishes, in one transaction, or nothing when\n"
                                    "anything is wrong; then `tarvik-server notify` makes the clients show it."));
    line.add(QStringLiteral("db"), QStringLiteral("The running server's database: an SQLite file or a PostgreSQL database."),
             QStringLiteral("FILE|postgresql://…"));
    line.add(QStringLiteral("news"), QStringLiteral("The scrolling news text; \"\" withdraws it."), QStringLiteral("TEXT"));
    for (int i = 1; i <= 3; ++i)
        line.add(QStringLiteral("banner%1").arg(i), QStringLiteral("Banner %1 from a picture file; none withdraws it.").arg(i),
                 QStringLiteral("FILE|none"));
    line.add(QStringLiteral("adverts-clear"), QStringLiteral("Removes every opening screen: adverts and announcements."));
    line.add(QStringLiteral("advert"),
             QStringLiteral("Appends an opening advert (three values; may be given again): its TITLE, its ACTION (#KAMPANYA#, #YENİ#, "
                            "a search text or \"\") and its PICTURE file."),
             QStringLiteral("TITLE ACTION PICTURE"));

    PublishRequest request;
    QStringList args = arguments;
    if (const QString wrong = takeAdverts(args, &request.adverts); !wrong.isEmpty())
        return line.wrong(wrong);
    int exitCode = 0;
    if (!line.parse(args, &exitCode))
        return exitCode;
    const QCommandLineParser &p = line.parser();
    if (!p.positionalArguments().isEmpty())
        return line.wrong(QStringLiteral("unknown argument %1").arg(p.positionalArguments().first()));
    if (p.isSet(QStringLiteral("advert"))) // only as --advert=…, which gives one value of three
        return line.wrong(QStringLiteral("--advert needs TITLE ACTION PICTURE"));
    const QStringList databases = p.values(QStringLiteral("db"));
    if (databases.contains(QString()))
        return line.wrong(QStringLiteral("--db needs a FILE"));
    request.database = p.value(QStringLiteral("db"));
    if (const QStringList news = p.values(QStringLiteral("news")); news.size() > 1)
        return line.wrong(QStringLiteral("--news is given twice"));
    else if (news.size() == 1)
        request.news = news.first();
    for (int i = 0; i < 3; ++i) {
        const QString option = QStringLiteral("banner%1").arg(i + 1);
        const QStringList values = p.values(option);
        if (values.isEmpty())
            continue;
        if (values.size() > 1)
            return line.wrong(QStringLiteral("--%1 is given twice").arg(option));
        if (values.first().isEmpty())
            return line.wrong(QStringLiteral("--%1 needs a FILE or none").arg(option));
        PublishRequest::Banner b;
        if (values.first() == QLatin1String("none"))
            b.withdraw = true;
        else
            b.picture.file = values.first();
        request.banners[i] = b;
    }
    request.clearAdverts = p.isSet(QStringLiteral("adverts-clear"));
    if (request.database.isEmpty())
        return line.wrong(QStringLiteral("publish needs --db FILE, the running server's database"));
    const bool anyBanner = request.banners[0] || request.banners[1] || request.banners[2];
    if (!request.news && !anyBanner && !request.clearAdverts && request.adverts.empty())
        return line.wrong(QStringLiteral("publish: nothing to change"));

    try {
        readPublishedPictures(request);
        const std::unique_ptr<Database> db = openPublishedDatabase(request.database);
        const QString done = applyPublish(*db, request);
        std::printf("%s\n", qPrintable(done));
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tarvik-server: publish: %s; nothing changed\n", e.what());
        return 1;
    }
}

// ---- outbox ----------------------------------------------------------------------------------------------

// tarvik-server outbox: the rows of the outbox (`giden`) as JSON lines, the content as the object it was
// filed as. Opens the file read-only (a PostgreSQL database in a read-only session), so a running server
// is not disturbed and nothing is ever created or migrated. Exit 0, 2 for wrong arguments, 1 when the file
// cannot be read as this server's database.
int outbox(const QStringList &args)
{
    CommandLine line("outbox", "outbox --db FILE|postgresql://…",
                     QStringLiteral("Prints what waits for the distributor's people (mails, password change requests,\n"
                                    "request forms), oldest first, one JSON object a line:\n"
                                    "{\"no\",\"zaman\",\"tur\",\"kimlik\",\"icerik\"}. Reads the database only."));
    line.add(QStringLiteral("db"), QStringLiteral("The server's database: an SQLite file or a PostgreSQL database."),
             QStringLiteral("FILE|postgresql://…"));
    int exitCode = 0;
    if (!line.parse(args, &exitCode))
        return exitCode;
    const QCommandLineParser &p = line.parser();
    if (!p.positionalArguments().isEmpty())
        return line.wrong(QStringLiteral("unknown argument %1").arg(p.positionalArguments().first()));
    bool twice = false;
    const QString file = line.single(QStringLiteral("db"), &twice);
    if (twice)
        return line.wrong(QStringLiteral("--db is given twice"));
    if (file.isEmpty())
        return line.wrong(QStringLiteral("outbox needs --db FILE"));

    const bool postgres = isPostgresLocation(file);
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
                db = openPostgresConnection(file, connection);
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
                JsonWriter out;
                out.beginObject();
                out.key("no"); out.value(static_cast<std::int64_t>(q.value(0).toLongLong()));
                out.key("zaman"); out.value(q.value(1).toString());
                out.key("tur"); out.value(q.value(2).toString());
                out.key("kimlik"); out.value(q.value(3).toString());
                out.key("icerik");
                const QByteArray content = q.value(4).toString().toUtf8();
                QJsonParseError error;
                const QJsonDocument parsed = QJsonDocument::fromJson(content, &error);
                if (error.error == QJsonParseError::NoError && parsed.isObject())
                    out.raw(std::string_view(content.constData(), static_cast<std::size_t>(content.size())));
                else
                    out.value(q.value(4).toString());
                out.endObject();
                const QByteArray text = out.data() + '\n';
                std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
            }
        }
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "tarvik-server: outbox: %s: %s\n", qPrintable(printableLocation(file)), qPrintable(problem));
        return 1;
    }
    return 0;
}

// ---- apply-password --------------------------------------------------------------------------------------

// tarvik-server apply-password: applies a password change request of the outbox. Exit 0, 2 for wrong
// arguments, 1 when the request cannot be applied (nothing changed then).
int applyPassword(const QStringList &args)
{
    CommandLine line("apply-password", "apply-password --db FILE|postgresql://… --request N",
                     QStringLiteral("Applies the password change request N of the outbox: the user gets the password he\n"
                                    "asked for, and the request is marked applied."));
    line.add(QStringLiteral("db"), QStringLiteral("The server's database: an SQLite file or a PostgreSQL database."),
             QStringLiteral("FILE|postgresql://…"));
    line.add(QStringLiteral("request"), QStringLiteral("The request's number (\"no\" in `tarvik-server outbox`)."), QStringLiteral("N"));
    int exitCode = 0;
    if (!line.parse(args, &exitCode))
        return exitCode;
    const QCommandLineParser &p = line.parser();
    if (!p.positionalArguments().isEmpty())
        return line.wrong(QStringLiteral("unknown argument %1").arg(p.positionalArguments().first()));
    bool twice = false;
    const QString file = line.single(QStringLiteral("db"), &twice);
    const QString requestText = line.single(QStringLiteral("request"), &twice);
    if (twice)
        return line.wrong(QStringLiteral("--db and --request are given once each"));
    qint64 request = 0;
    if (!requestText.isNull()) {
        bool ok = false;
        request = requestText.toLongLong(&ok);
        if (!ok || request < 0)
            return line.wrong(QStringLiteral("--request needs the request's number (outbox's \"no\")"));
    }
    if (file.isEmpty() || request <= 0)
        return line.wrong(QStringLiteral("apply-password needs --db FILE and --request N"));

    try {
        const std::unique_ptr<Database> db = openPublishedDatabase(file);
        std::printf("%s\n", qPrintable(applyPasswordRequest(*db, request)));
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tarvik-server: apply-password: %s; nothing changed\n", e.what());
        return 1;
    }
}

// ---- backup ----------------------------------------------------------------------------------------------

// tarvik-server backup: a consistent copy of the database, made with SQLite's online backup so a running
// server goes on reading and writing meanwhile. Exit 0 with a line saying what was copied, 2 for wrong
// arguments (and for a PostgreSQL database, which has its own tools for that), 1 when no copy was made
// (nothing is left at COPY then; an older copy there stays as it was).
int backup(const QStringList &args)
{
    CommandLine line("backup", "backup --db FILE [--to] COPY",
                     QStringLiteral("Copies the database consistently, also while the server runs; COPY appears only once\n"
                                    "complete and checked (exit 1 and nothing written on failure). Restore by putting a\n"
                                    "copy in FILE's place, the server stopped. A PostgreSQL database is backed up with its\n"
                                    "own tools (pg_dump, or a replica)."));
    line.add(QStringLiteral("db"), QStringLiteral("The server's SQLite database file."), QStringLiteral("FILE"));
    line.add(QStringLiteral("to"), QStringLiteral("The copy's file name (may be given without --to)."), QStringLiteral("COPY"));
    line.parser().addPositionalArgument(QStringLiteral("COPY"), QStringLiteral("The copy's file name, as --to gives it."), QStringLiteral("[COPY]"));
    int exitCode = 0;
    if (!line.parse(args, &exitCode))
        return exitCode;
    const QCommandLineParser &p = line.parser();
    bool twice = false;
    const QString file = line.single(QStringLiteral("db"), &twice);
    if (twice)
        return line.wrong(QStringLiteral("--db is given twice"));
    if (isPostgresLocation(file)) {
        std::fprintf(stderr, "tarvik-server: backup copies an SQLite file; back a PostgreSQL database up with its own tools "
                             "(pg_dump, or a replica), see docs/postgresql.md\n");
        return kExitWrongArguments;
    }
    const QStringList copies = p.values(QStringLiteral("to")) + p.positionalArguments();
    if (copies.size() > 1)
        return line.wrong(QStringLiteral("backup makes one copy: COPY is given twice"));
    const QString copy = copies.isEmpty() ? QString() : copies.first();
    if (file.isEmpty() || copy.isEmpty())
        return line.wrong(QStringLiteral("backup needs --db FILE and the copy's name: --to COPY"));

    try {
        const int pages = backupDatabase(file, copy);
        std::printf("%s: %d pages copied to %s\n", qPrintable(file), pages, qPrintable(copy));
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tarvik-server: backup: %s; no copy made\n", e.what());
        return 1;
    }
}

// ---- notify ----------------------------------------------------------------------------------------------

// The hello of an administrative connection: the anonymous one with the admin secret.
QByteArray adminHello(const QByteArray &secret)
{
    QJsonObject hello = QJsonDocument::fromJson(encodeHello()).object();
    hello.insert(QStringLiteral("admin"), QString::fromLatin1(secret));
    return QJsonDocument(hello).toJson(QJsonDocument::Compact);
}

// tarvik-server notify: asks the running server to send `json` to every registered client. Exit 0 with
// how many answered true, 2 for wrong arguments, 1 when the admin secret cannot be read, 3 when the server
// cannot be reached or refuses.
int notify(const QStringList &args)
{
    CommandLine line("notify", "notify [--server HOST:PORT] [--tls-ca FILE] --db FILE | --secret FILE [JSON]",
                     QStringLiteral("Makes the running server send a notification to every registered client and prints\n"
                                    "how many answered true. It needs the admin secret the server made beside its database."));
    line.add(QStringLiteral("server"), QStringLiteral("The running server's call port (default: the client's server)."),
             QStringLiteral("HOST:PORT"));
    line.add(QStringLiteral("tls-ca"), QStringLiteral("The certificate to trust for the server instead of the system's store."),
             QStringLiteral("FILE"));
    line.add(QStringLiteral("db"), QStringLiteral("The server's database: the admin secret is read from FILE.admin-key beside it."),
             QStringLiteral("FILE"));
    line.add(QStringLiteral("secret"), QStringLiteral("A copy of the admin secret elsewhere."), QStringLiteral("FILE"));
    line.parser().addPositionalArgument(QStringLiteral("JSON"), QStringLiteral("The notification: one JSON value (default {})."),
                                        QStringLiteral("[JSON]"));
    int exitCode = 0;
    if (!line.parse(args, &exitCode))
        return exitCode;
    const QCommandLineParser &p = line.parser();

    QString host;
    quint16 port = 0;
    defaultServer(&host, &port);
    for (const QString &server : p.values(QStringLiteral("server")))
        if (!parseHostPort(server, &host, &port))
            return line.wrong(QStringLiteral("--server needs HOST:PORT"));
    TlsSettings tls = defaultTlsSettings();
    if (p.isSet(QStringLiteral("tls-ca")))
        tls.caFile = p.value(QStringLiteral("tls-ca"));
    const QStringList databases = p.values(QStringLiteral("db")), secrets = p.values(QStringLiteral("secret"));
    if (databases.size() + secrets.size() > 1)
        return line.wrong(QStringLiteral("notify takes the admin secret once: --db FILE or --secret FILE"));
    const QString secretFile = !databases.isEmpty() ? adminSecretFile(databases.first()) : secrets.value(0);
    if (p.positionalArguments().size() > 1)
        return line.wrong(QStringLiteral("unknown argument %1").arg(p.positionalArguments().at(1)));
    const QByteArray json = p.positionalArguments().isEmpty() ? QByteArray("{}") : p.positionalArguments().first().toUtf8();
    QJsonParseError error;
    QJsonDocument::fromJson("[" + json + "]", &error);
    if (error.error != QJsonParseError::NoError)
        return line.wrong(QStringLiteral("the notification must be one JSON value"));
    if (secretFile.isEmpty())
        return line.wrong(QStringLiteral("notify needs the admin secret: --db FILE (the server's database) or --secret FILE"));
    QByteArray secret;
    try {
        secret = readAdminSecret(secretFile);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tarvik-server: notify: %s\n", e.what());
        return 1;
    }

    QSslSocket socket;
    try {
        connectSocket(socket, host, port, tls, 5000);
        FrameSocket frames(socket);
        MessageParser parser;
        frames.send(FrameKind::Json, adminHello(secret), 5000);
        Frame welcome = frames.receive(5000);
        Message w(parser, welcome.payload);
        if (w.op() != "welcome")
            throw ProtocolError(w.errorMessage());
        JsonWriter request;
        request.beginObject();
        request.key("op"); request.value("notify-all");
        request.key("arg"); request.raw(std::string_view(json.constData(), static_cast<std::size_t>(json.size())));
        request.endObject();
        frames.send(FrameKind::Json, request.data(), 5000);
        Frame answer = frames.receive(30000);
        Message a(parser, answer.payload);
        if (a.op() != "notified")
            throw ProtocolError(a.errorClass() + QStringLiteral(": ") + a.errorMessage());
        std::printf("%s\n", a.rawField("answered").c_str());
        return 0;
    } catch (const RemoteError &e) {
        std::fprintf(stderr, "tarvik-server: %s\n", qPrintable(e.message()));
        return kExitNotifyFailed;
    }
}

// ---- migrate ---------------------------------------------------------------------------------------------

// tarvik-server migrate: the SQLite file copied into an empty PostgreSQL database, checked table by table
// before the copy commits. Exit 0 with a line per table, 2 for wrong arguments, 1 when nothing was copied
// (the file is missing, damaged or not this server's, the target is not empty, or the copy did not come
// out equal).
int migrate(const QStringList &args)
{
    CommandLine line("migrate", "migrate --from FILE --to postgresql://USER@HOST:PORT/NAME",
                     QStringLiteral("Copies the SQLite database into an empty PostgreSQL database in one transaction that\n"
                                    "commits only when every table's row count and checksum agree; a line per table."));
    line.add(QStringLiteral("from"), QStringLiteral("The server's SQLite database file."), QStringLiteral("FILE"));
    line.add(QStringLiteral("to"), QStringLiteral("The empty PostgreSQL database: a postgresql:// address or a libpq connection string."),
             QStringLiteral("postgresql://USER@HOST:PORT/NAME"));
    int exitCode = 0;
    if (!line.parse(args, &exitCode))
        return exitCode;
    const QCommandLineParser &p = line.parser();
    if (!p.positionalArguments().isEmpty())
        return line.wrong(QStringLiteral("unknown argument %1").arg(p.positionalArguments().first()));
    bool twice = false;
    const QString from = line.single(QStringLiteral("from"), &twice);
    const QString to = line.single(QStringLiteral("to"), &twice);
    if (twice)
        return line.wrong(QStringLiteral("--from and --to are given once each"));
    if (from.isEmpty() || to.isEmpty() || isPostgresLocation(from) || !isPostgresLocation(to))
        return line.wrong(QStringLiteral("migrate needs --from FILE (an SQLite database) and --to postgresql://USER@HOST:PORT/NAME"));

    if (!QFileInfo(from).isFile()) {
        std::fprintf(stderr, "tarvik-server: migrate: %s: no such database; nothing copied\n", qPrintable(from));
        return 1;
    }
    if (checkDatabaseFile(from, false) != 0)
        return 1;
    try {
        const auto tables = copySqliteToPostgres(from, to);
        qint64 rows = 0;
        for (const auto &t : tables) {
            std::printf("%-16s %9lld rows  sha256 %s  equal\n", qPrintable(t.name), static_cast<long long>(t.rows), qPrintable(t.checksum));
            rows += t.rows;
        }
        std::printf("%s: %lld rows in %zu tables copied to %s\n", qPrintable(from), static_cast<long long>(rows), tables.size(),
                    qPrintable(printableLocation(to)));
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tarvik-server: migrate: %s; nothing copied\n", e.what());
        return 1;
    }
}

const Command kCommands[] = {
    {"notify", notify}, {"publish", publish}, {"outbox", outbox}, {"apply-password", applyPassword}, {"backup", backup}, {"migrate", migrate},
};

} // namespace

const Command *findCommand(QStringView name)
{
    for (const Command &c : kCommands)
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

int checkDatabaseFile(const QString &file, bool mayUseEmptyFile)
{
    using State = FileInspection::State;
    const FileInspection found = inspectDatabaseFile(file);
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

} // namespace tarvik::server
