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
//       changes what the server of that database publishes, in one transaction (see store/publish.h); clients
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
#include "security/admin.h"
#include "commands.h"
#include "store/database.h"
#include "methods/pictures.h"
#include "demo/demo.h"
#include "net/web_site.h"
#include "localenv.h"
#include "net/outbox_limits.h"
#include "net/notification_relay.h"
#include "net/rpc_server.h"
#include "methods/server_methods.h"
#include "transport.h"

#include <QGuiApplication>
#include <QJsonObject>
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
                         "       tarvik-server COMMAND --help  describes the options of a command\n"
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

} // namespace

int main(int argc, char **argv)
{
    tarvik::keepAnswerMemory(tarvik::kServerKeptMemory);
    // The maintenance commands: not a GUI application, which would take arguments such as -reverse for itself.
    if (argc > 1) {
        if (const tarvik::server::Command *command = tarvik::server::findCommand(QString::fromLocal8Bit(argv[1]))) {
            QCoreApplication app(argc, argv);
            return command->run(app.arguments().mid(2));
        }
    }
    // The pictures and documents are drawn with Qt's painter, which needs a (headless) GUI application.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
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
            if (const int refused = tarvik::server::checkDatabaseFile(db, newDb || demo))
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
