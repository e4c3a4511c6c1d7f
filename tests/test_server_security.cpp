// The server's access rules: every method refuses an anonymous connection and a
// user outside its scope, and what they are refused changes nothing; a dealer cannot set a price; a
// representative works within his accounts and over the catalogue's floor.

#include "connection.h"
#include "store/database.h"
#include "demo/demo.h"
#include "errors.h"
#include "server_process.h"
#include "servermethods.h"
#include "transfer_objects.h"

#include <QCryptographicHash>
#include <QDate>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

using namespace tarvik;

namespace {

// Account number of the demo dealer. Several SQL strings below write it out as the literal 100, so
// a change here needs the same change in each of those queries.
constexpr int kOwnerAccount = 100; // the demo user "dealer"
// The only account that the type3 session's lists and counters may show. The scope test compares
// returned CARINO values against it.
constexpr int kOtherAccount = 103; // the demo user "type3"

// A demo database with one machine per demo user, served with logins required.
class SecureServer
{
public:
    // Seeds the temporary database and registers a machine for each demo user. The inner braces
    // end the Database object's life before ServerProcess starts against the same file.
    SecureServer()
    {
        path_ = dir_.filePath(QStringLiteral("secure.db"));
        {
            server::Database db(path_);
            server::seedDemo(db, 400);
            for (const server::DemoUser &u : server::demoUsers())
                server::registerDemoMachine(db, QString::fromLatin1(u.role), machineOf(u.role));
        }
        // The server reads the file seeded above, given by --db. Every test in the suite talks to
        // this one process.
        process_ = std::make_unique<ServerProcess>(QStringList{QStringLiteral("--db"), path_});
    }
    // Gives for example "SEC-DEALER" for "dealer". Registration and connect() both use it, so the
    // machine a user logs in from is the one registered for him.
    static QString machineOf(const char *role) { return QStringLiteral("SEC-%1").arg(QString::fromLatin1(role).toUpper()); }

    // A connection as demo user `role`, or anonymous for an empty one.
    std::unique_ptr<TcpConnection> connect(const char *role) const
    {
        // Credentials must be set before open(); the tests then read whether the login succeeded
        // from session().authenticated.
        auto c = std::make_unique<TcpConnection>(QStringLiteral("127.0.0.1"), process_->port());
        // A null or empty role gives the anonymous branch. A role that matches no demo user leaves
        // the credentials unset.
        if (role && *role) {
            for (const server::DemoUser &u : server::demoUsers())
                if (qstrcmp(u.role, role) == 0)
                    c->setCredentials({QString::fromLatin1(u.name), QString::fromLatin1(u.password), machineOf(role)});
        } else {
            // Empty name and password. The tests expect this session to be unauthenticated.
            c->setCredentials({QString(), QString(), QStringLiteral("SEC-UNKNOWN")});
        }
        c->open();
        return c;
    }

    // Row count and a digest of every table's content, read beside the server.
    QByteArray checksum() const
    {
        // A fresh UUID names each Qt connection, so repeated calls never reuse a registered
        // connection name.
        const QString name = QUuid::createUuid().toString();
        QByteArray out;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path_);
            // Opened read-only, so taking the digest cannot itself change the file it compares.
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (!db.open())
                return "cannot open";
            QStringList tables;
            {
                // Tables are listed sorted by name, so two digests of the same content line up
                // table by table.
                QSqlQuery t(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"), db);
                while (t.next())
                    tables << t.value(0).toString();
            }
            for (const QString &table : tables) {
                QCryptographicHash h(QCryptographicHash::Sha1);
                int rows = 0;
                // The table name is quoted so that any name read from sqlite_master can be
                // selected.
                QSqlQuery q(QStringLiteral("SELECT * FROM \"%1\"").arg(table), db);
                while (q.next()) {
                    ++rows;
                    for (int i = 0; i < q.record().count(); ++i)
                        h.addData(QByteArray(q.value(i).toString().toUtf8() + '\x1f'));
                }
                // One line per table, such as "sepet:2:<sha1 hex>". Equal outputs mean every table
                // kept both its row count and its field texts.
                out += table.toUtf8() + ':' + QByteArray::number(rows) + ':' + h.result().toHex() + '\n';
            }
        }
        // The QSqlDatabase handle was destroyed with the inner scope, so the named connection can
        // now be removed without a live handle.
        QSqlDatabase::removeDatabase(name);
        return out;
    }

    // Returns the first column of the first row as an int. It returns 0 when the query yields no
    // row, and also when that value is NULL, as min() over an empty set gives.
    int scalar(const QString &sql) const
    {
        const QString name = QUuid::createUuid().toString();
        int v = 0;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path_);
            db.open();
            QSqlQuery q(sql, db);
            // The test's ASSERT_GT checks rely on this 0 to detect a thing the demo data lacks.
            v = q.next() ? q.value(0).toInt() : 0;
        }
        QSqlDatabase::removeDatabase(name);
        return v;
    }

private:
    // Members are destroyed in reverse order, so process_ goes first and the directory holding the
    // database file goes last.
    QTemporaryDir dir_;
    QString path_;
    std::unique_ptr<ServerProcess> process_;
};

// Builds the identity argument most calls take. The tests pass sirano 1 for dealers, 2 for rep1
// and 3 for rep2 or a forged user, always with the account given.
std::unique_ptr<TSonucBilgisi> identity(int carino, int sirano = 1)
{
    auto b = std::make_unique<TSonucBilgisi>();
    b->setCARINO(carino);
    b->setSirano(sirano);
    return b;
}

double dayCount(const QDate &d)
{
    return static_cast<double>(QDate(1899, 12, 30).daysTo(d));
}

// What a call came to: served, or refused with its error class.
QString outcome(const std::function<void()> &call)
{
    // Only ServerError is turned into its class name, such as "EAccessDenied". Any other exception
    // escapes and fails the test.
    try {
        call();
        return QStringLiteral("served");
    } catch (const ServerError &e) {
        return e.className();
    }
}

// The owner's things the calls name, looked up in the database.
struct Things
{
    // All fields stay 0 until the first test reads them from the database. That test asserts that
    // nine of them are positive.
    int stock = 0, basketLine = 0, spareLine = 0, order = 0, orderLine = 0, orderLineBasket = 0, invoice = 0, collection = 0,
        receipt = 0, receiptMovement = 0, teslim = 0, kargoTur = 0, kargoFirma = 0;
    QString ownerMachine;
};

// Expected result of one caller in a row. Refused means EAccessDenied for both columns.
enum Expect { Refused, Served };

// One method under test, identified by name, with the expected result for each signed-in caller
// and the call to make.
struct Row
{
    // Used as the scoped trace and checked for duplicates, so each row must carry a distinct name.
    const char *method;
    Expect other;   // called by another account's dealer
    Expect owner;   // called by the owner
    // The machine argument is the caller's own machine name. Only BuyukGetir uses it; the other
    // rows that take a machine pass the owner's.
    std::function<void(TServerMethods1Client &, const Things &, const QString &machine)> call;
};

// Filler for every text argument, long enough to be non-empty.
const QString kText = QStringLiteral("x");

// Builds the 48 rows that the first test counts. The report dates run from one year before today
// to today.
std::vector<Row> table()
{
    const double d1 = dayCount(QDate::currentDate().addYears(-1)), d2 = dayCount(QDate::currentDate());
    // Copied into each lambda that captures it. The lambda is mutable so it can pass its own copy
    // where the call takes a modifiable size.
    std::int64_t size = 0;
    return {
        {"BuyukGetir", Served, Served, [](auto &p, auto &, auto &machine) { p.BuyukGetir(machine); }},
        {"StokAraGetir", Refused, Served, [](auto &p, auto &, auto &) { p.StokAraGetir(QStringLiteral("FREN"), identity(kOwnerAccount)); }},
        {"YenilerVer2", Refused, Served, [](auto &p, auto &, auto &) { p.YenilerVer2(kOwnerAccount); }},
        {"KampanyaliVer2", Refused, Served, [](auto &p, auto &, auto &) { p.KampanyaliVer2(kOwnerAccount, 0); }},
        {"ResimVer5", Served, Served, [size](auto &p, auto &x, auto &) mutable { p.ResimVer5(x.stock, size); }},
        {"SepetVer2", Refused, Served, [](auto &p, auto &, auto &) { p.SepetVer2(kOwnerAccount); }},
        {"SepetEkle2", Refused, Served,
         [](auto &p, auto &x, auto &) { p.SepetEkle2(identity(kOwnerAccount), kOwnerAccount, x.stock + 1, kText, kText, 1, 20, 0.01, 0, 1, 0, 0, 0, 0); }},
        {"SepetGuncelle2", Refused, Served,
         [](auto &p, auto &x, auto &) { p.SepetGuncelle2(identity(kOwnerAccount), kOwnerAccount, 0, kText, kText, 2, 20, 0.01, 0, 1, x.basketLine, 0, 0, 0); }},
        {"SepetSecimGuncelle", Refused, Served, [](auto &p, auto &x, auto &) { p.SepetSecimGuncelle(x.basketLine, 1); }},
        {"SepetSatirSil", Refused, Served, [](auto &p, auto &x, auto &) { p.SepetSatirSil(identity(kOwnerAccount), x.spareLine, kText); }},
        {"CariVadeGunGecmismiBul", Refused, Served, [](auto &p, auto &, auto &) { p.CariVadeGunGecmismiBul(kOwnerAccount); }},
        {"TeslimVer", Served, Served, [](auto &p, auto &, auto &) { p.TeslimVer(); }},
        {"KargoVer", Served, Served, [](auto &p, auto &, auto &) { p.KargoVer(); }},
        {"KargolarVer", Served, Served, [](auto &p, auto &x, auto &) { p.KargolarVer(x.kargoTur); }},
        {"SiparisKaydet", Refused, Served,
         [](auto &p, auto &x, auto &) { p.SiparisKaydet(identity(kOwnerAccount), kOwnerAccount, x.teslim, x.kargoTur, kText, 1, x.kargoFirma); }},
        {"SepetHepsiniSil", Refused, Served, [](auto &p, auto &, auto &) { p.SepetHepsiniSil(identity(kOwnerAccount)); }},
        {"OncekiSiparisler", Refused, Served, [](auto &p, auto &, auto &) { p.OncekiSiparisler(kOwnerAccount); }},
        {"SiparisAyrintisi2", Refused, Served, [](auto &p, auto &x, auto &) { p.SiparisAyrintisi2(kOwnerAccount, x.order); }},
        {"SiparisAytintisiDip", Refused, Served, [](auto &p, auto &x, auto &) { p.SiparisAytintisiDip(0, x.order); }},
        {"TumSiparislerVer", Refused, Served, [](auto &p, auto &, auto &) { p.TumSiparislerVer(kOwnerAccount, 0); }},
        {"BakiyelerVer2", Refused, Served, [](auto &p, auto &, auto &) { p.BakiyelerVer2(kOwnerAccount); }},
        {"BakiyeDegistir", Refused, Served,
         [](auto &p, auto &x, auto &) { p.BakiyeDegistir(identity(kOwnerAccount), 0, x.orderLineBasket, x.orderLine, 1, 1, kText); }},
        // Repricing is for representatives with pricing rights only: the owning dealer is refused too.
        {"BakiyeFiyatDegistir", Refused, Refused,
         [](auto &p, auto &x, auto &) { p.BakiyeFiyatDegistir(identity(kOwnerAccount), 0, x.orderLineBasket, x.orderLine, 1, 1, kText, 0, 0); }},
        {"BakiyeDuzenle", Refused, Served,
         [](auto &p, auto &x, auto &) { p.BakiyeDuzenle(identity(kOwnerAccount), 0, x.orderLineBasket, x.orderLine, 1, 1, kText); }},
        {"CariEkstreVer", Refused, Served, [](auto &p, auto &, auto &) { p.CariEkstreVer(kOwnerAccount); }},
        {"FaturaGetir", Refused, Served, [](auto &p, auto &x, auto &) { p.FaturaGetir(kOwnerAccount, x.invoice); }},
        {"FaturaAltGetir", Refused, Served, [](auto &p, auto &x, auto &) { p.FaturaAltGetir(x.invoice); }},
        {"Tahsilat", Refused, Served, [](auto &p, auto &x, auto &) { p.Tahsilat(x.collection); }},
        {"SanalposSiranoVer", Refused, Served, [](auto &p, auto &x, auto &) { p.SanalposSiranoVer(x.receiptMovement); }},
        {"SAnalPosPdfVer", Refused, Served, [size](auto &p, auto &x, auto &) mutable { p.SAnalPosPdfVer(x.receipt, size); }},
        // Lists of the user's own accounts: served, from the session (a dealer sees his own account).
        {"CariAra", Served, Served, [](auto &p, auto &, auto &) { p.CariAra(identity(kOwnerAccount, 3), QString()); }},
        {"CariSepetVer", Served, Served, [](auto &p, auto &, auto &) { p.CariSepetVer(identity(kOwnerAccount, 3), 1); }},
        {"SepetSayisi", Served, Served, [](auto &p, auto &, auto &) { p.SepetSayisi(identity(kOwnerAccount, 3)); }},
        {"TusSonuclariVer", Served, Served, [](auto &p, auto &, auto &) { p.TusSonuclariVer(identity(kOwnerAccount, 3)); }},
        {"KayanYaziGetir", Served, Served, [](auto &p, auto &, auto &) { p.KayanYaziGetir(); }},
        {"BalonGetir", Served, Served, [](auto &p, auto &, auto &) { p.BalonGetir(identity(kOwnerAccount)); }},
        {"BannerResimVer", Served, Served, [size](auto &p, auto &, auto &) mutable { p.BannerResimVer(size); }},
        {"BannerResimVer2", Served, Served, [size](auto &p, auto &, auto &) mutable { p.BannerResimVer2(size); }},
        {"BannerResimVer3", Served, Served, [size](auto &p, auto &, auto &) mutable { p.BannerResimVer3(size); }},
        {"AcilisReklamAdet", Served, Served, [](auto &p, auto &, auto &) { p.AcilisReklamAdet(); }},
        {"AcilisREklamVer", Served, Served, [](auto &p, auto &, auto &) { p.AcilisREklamVer(0); }},
        {"AcilisEkranlarVer2", Served, Served, [](auto &p, auto &, auto &) { p.AcilisEkranlarVer2(); }},
        {"RaporGetir", Refused, Served,
         [size, d1, d2](auto &p, auto &, auto &) mutable { p.RaporGetir(6, 0, 1, kOwnerAccount, QString(), d1, d2, size); }},
        {"RaporAlinanSiparisler", Served, Served, [d1, d2](auto &p, auto &, auto &) { p.RaporAlinanSiparisler(identity(kOwnerAccount, 3), d1, d2); }},
        {"RaporEnCokSatilanStoklar", Served, Served,
         [d1, d2](auto &p, auto &, auto &) { p.RaporEnCokSatilanStoklar(identity(kOwnerAccount, 3), d1, d2); }},
        {"MobilCariBilgisiGetir", Refused, Served, [](auto &p, auto &x, auto &) { p.MobilCariBilgisiGetir(1, x.ownerMachine); }},
        {"MailGonserCariNormal", Refused, Served,
         [](auto &p, auto &x, auto &) {
             // Even the anonymous and other-account calls name the owner's machine. A refusal must
             // therefore come from the session, not from the argument.
             p.MailGonserCariNormal(x.ownerMachine, kText, kText, kText, kText, kText, kText, kText, kText, kText, kText, kText, kText,
                                    kText, kText, kText, kText);
         }},
        {"MailGonserCari", Refused, Served,
         [](auto &p, auto &x, auto &) {
             // As above: the owner's machine with an outsider's session must still be refused.
             p.MailGonserCari(x.ownerMachine, kText, kText, kText, kText, kText, kText, kText, kText, kText, kText, kText, kText, kText,
                              kText, kText);
         }},
    };
}

// One SecureServer serves the whole suite, so database changes made by one test are still there in
// the next. The tests empty the baskets they fill.
class ServerSecurity : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite, so the seeding and server start are paid once.
    static void SetUpTestSuite() { server = new SecureServer(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    static SecureServer *server;
};
// Null outside the suite's lifetime, since the teardown resets it after deleting.
SecureServer *ServerSecurity::server = nullptr;

} // namespace

// For each of the 48 methods, checks that an anonymous session is refused, checks the other
// account's dealer against the row's expectation, and checks the owner.
TEST_F(ServerSecurity, EveryMethodRefusesStrangersAndServesItsOwner)
{
    // An empty role gives the anonymous connection.
    auto anonymous = server->connect("");
    auto other = server->connect("type3");
    auto owner = server->connect("dealer");
    ASSERT_FALSE(anonymous->session().authenticated);
    ASSERT_TRUE(other->session().authenticated);
    ASSERT_TRUE(owner->session().authenticated);
    // One client per session: pa anonymous, po the other account's dealer, pw the owner.
    TServerMethods1Client pa(anonymous.get()), po(other.get()), pw(owner.get());

    // The owner's things: two basket lines, an order with an open balance, an invoice, a collection with
    // a card receipt (made so when the demo left the account none).
    Things x;
    x.ownerMachine = SecureServer::machineOf("dealer");
    // The stock numbers min(no), min(no)+1 and min(no)+2 are used, so the seed must make at least
    // the lowest three numbers exist.
    x.stock = server->scalar(QStringLiteral("SELECT min(no) FROM stok"));
    // A return of 1 means the line was added. Two lines are needed because one of them is deleted
    // by the SepetSatirSil row.
    ASSERT_EQ(pw.SepetEkle2(identity(kOwnerAccount), kOwnerAccount, x.stock, kText, kText, 1, 20, 1, 0, 1, 0, 0, 0, 0), 1);
    ASSERT_EQ(pw.SepetEkle2(identity(kOwnerAccount), kOwnerAccount, x.stock + 2, kText, kText, 1, 20, 1, 0, 1, 0, 0, 0, 0), 1);
    x.basketLine = server->scalar(QStringLiteral("SELECT min(sirano) FROM sepet WHERE cari = 100"));
    x.spareLine = server->scalar(QStringLiteral("SELECT max(sirano) FROM sepet WHERE cari = 100"));
    // Takes the owner's first order line that still has a remainder: kalan when set, else miktar
    // minus teslim_edilen. The balance rows need an open quantity.
    x.orderLine = server->scalar(QStringLiteral("SELECT l.sirano FROM siparis_satir l JOIN siparis o ON o.idno = l.siparis WHERE o.cari = 100"
                                                " AND coalesce(l.kalan, l.miktar - l.teslim_edilen) > 0 ORDER BY l.sirano LIMIT 1"));
    // Falls back to the line's own number when it has no sepet_sirano.
    x.orderLineBasket = server->scalar(QStringLiteral("SELECT coalesce(sepet_sirano, sirano) FROM siparis_satir WHERE sirano = %1").arg(x.orderLine));
    x.order = server->scalar(QStringLiteral("SELECT siparis FROM siparis_satir WHERE sirano = %1").arg(x.orderLine));
    x.invoice = server->scalar(QStringLiteral("SELECT min(h.idno) FROM hareket h JOIN fatura_satir f ON f.fatura = h.idno WHERE h.cari = 100"));
    x.collection = server->scalar(QStringLiteral("SELECT min(h.idno) FROM hareket h JOIN tahsilat_satir t ON t.hareket = h.idno WHERE h.cari = 100"));
    x.receipt = server->scalar(QStringLiteral("SELECT min(p.sirano) FROM sanalpos p JOIN hareket h ON h.idno = p.hareket WHERE h.cari = 100"));
    x.receiptMovement = server->scalar(QStringLiteral("SELECT hareket FROM sanalpos WHERE sirano = %1").arg(x.receipt));
    x.teslim = server->scalar(QStringLiteral("SELECT min(no) FROM teslim_sekli"));
    x.kargoFirma = server->scalar(QStringLiteral("SELECT min(no) FROM kargo_firma"));
    // Takes the tur of the chosen firm, so KargolarVer and SiparisKaydet get a matching firm and
    // tur.
    x.kargoTur = server->scalar(QStringLiteral("SELECT tur FROM kargo_firma WHERE no = %1").arg(x.kargoFirma));
    for (int v : {x.basketLine, x.spareLine, x.order, x.orderLine, x.invoice, x.collection, x.receipt, x.teslim, x.kargoFirma})
        ASSERT_GT(v, 0) << "the demo account lacks something the table names";
    ASSERT_NE(x.basketLine, x.spareLine);

    const std::vector<Row> rows = table();
    std::set<std::string> names;
    for (const Row &r : rows)
        names.insert(r.method);
    // Adding or removing a row means changing both counts. The set catches a name entered twice.
    ASSERT_EQ(rows.size(), 48u);
    ASSERT_EQ(names.size(), 48u);

    // Rows run in table order. Each owner call sees what earlier owner calls left, so moving a row
    // can change what later rows find.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.method);
        // Taken before the anonymous call, so the comparison after the other account's call covers
        // both refusals.
        const QByteArray before = server->checksum();
        const QString a = outcome([&] { r.call(pa, x, QStringLiteral("SEC-UNKNOWN")); });
        if (qstrcmp(r.method, "BuyukGetir") == 0)
            EXPECT_EQ(a, QStringLiteral("served")); // the login's record of an unknown machine
        else
            EXPECT_EQ(a, QStringLiteral("EAuthenticationRequired"));
        // The other account's dealer calls with his own machine name but the owner's account
        // numbers and things.
        const QString o = outcome([&] { r.call(po, x, SecureServer::machineOf("type3")); });
        EXPECT_EQ(o, r.other == Served ? QStringLiteral("served") : QStringLiteral("EAccessDenied"));
        // Compared only when the other call is refused. A served call, such as BuyukGetir's login
        // record, may legitimately write.
        if (r.other == Refused) {
            EXPECT_EQ(server->checksum(), before) << "a refused call changed the database";
        }
        // The owner comes last so that his calls, which may change or delete things, cannot alter
        // what the outsiders were tested against.
        const QString w = outcome([&] { r.call(pw, x, x.ownerMachine); });
        EXPECT_EQ(w, r.owner == Served ? QStringLiteral("served") : QStringLiteral("EAccessDenied"));
    }
}

// Checks that the session, not the arguments, decides whose accounts appear in lists, reports and
// counters.
TEST_F(ServerSecurity, ListsCountersAndReportsTakeTheScopeFromTheSession)
{
    auto other = server->connect("type3");
    TServerMethods1Client p(other.get());
    // A forged user number (REP2 sees every account) and account number change nothing.
    TableReader *found = p.CariAra(identity(kOwnerAccount, 3), QString());
    // A null reader would mean the call returned no table at all.
    ASSERT_NE(found, nullptr);
    const DataTable accounts = found->table();
    // Exactly one row, the session's own account, though the identity names account 100 and user
    // 3.
    ASSERT_EQ(accounts.rowCount(), 1);
    EXPECT_EQ(accounts.value(0, u"CARINO").toInt(), kOtherAccount);
    // Starting at day 2 takes in every order up to today. Each row must belong to the session's
    // account.
    const DataTable taken = p.RaporAlinanSiparisler(identity(kOwnerAccount, 3), 2, dayCount(QDate::currentDate()))->table();
    for (int r = 0; r < taken.rowCount(); ++r)
        EXPECT_EQ(taken.value(r, u"CARINO").toInt(), kOtherAccount);
    // The basket counter must equal the database's line count for 103, not for the forged 100.
    const DataTable counters = p.BalonGetir(identity(kOwnerAccount))->table();
    EXPECT_EQ(counters.value(0, u"SEPET").toInt(),
              server->scalar(QStringLiteral("SELECT count(*) FROM sepet WHERE cari = %1").arg(kOtherAccount)));
}

// Checks that the price, rates and tax a dealer sends are replaced by the catalogue's and
// account's values.
TEST_F(ServerSecurity, ADealersForgedPriceIsIgnored)
{
    auto owner = server->connect("dealer");
    TServerMethods1Client p(owner.get());
    // Starts from an empty basket, so the line added below is row 0 and the only row.
    p.SepetHepsiniSil(identity(kOwnerAccount));
    // Picks a stock with kamp_fiyat 0, so the expected price is the plain liste_fiyat.
    const int stock = server->scalar(QStringLiteral("SELECT min(no) FROM stok WHERE kamp_fiyat = 0"));
    // The numbers sent include a one-cent price and 99s, none of which the expectations below
    // accept.
    ASSERT_EQ(p.SepetEkle2(identity(kOwnerAccount), kOwnerAccount, stock, kText, kText, 2, 1, 0.01, 99, 1, 1, 99, 99, 99), 1);
    DataTable basket = p.SepetVer2(kOwnerAccount);
    ASSERT_EQ(basket.rowCount(), 1);
    // scalar() returns an int, so the price is read in cents and divided back. For example 12.344
    // rounds to 1234 and gives 12.34.
    const double listPrice = server->scalar(QStringLiteral("SELECT CAST(round(liste_fiyat * 100) AS INTEGER) FROM stok WHERE no = %1").arg(stock)) / 100.0;
    // A half-cent tolerance absorbs the rounding to cents.
    EXPECT_NEAR(basket.value(0, u"BIRIMFIYAT").toDouble(), listPrice, 0.005);
    EXPECT_EQ(basket.value(0, u"INDIRIMORANI1").toDouble(), server->scalar(QStringLiteral("SELECT isk1 FROM cari WHERE no = 100")));
    EXPECT_EQ(basket.value(0, u"KDV").toDouble(), 20.0);
    // A changed line keeps its price and rates; only the quantity is the dealer's.
    const int line = basket.value(0, u"SIRANO").toInt();
    // Sends price 0 and rates of 100. Only the quantity 3 is expected to be taken.
    p.SepetGuncelle2(identity(kOwnerAccount), kOwnerAccount, 0, kText, kText, 3, 0, 0.0, 100, 1, line, 100, 100, 100);
    basket = p.SepetVer2(kOwnerAccount);
    EXPECT_NEAR(basket.value(0, u"BIRIMFIYAT").toDouble(), listPrice, 0.005);
    EXPECT_EQ(basket.value(0, u"MIKTAR").toDouble(), 3);
    EXPECT_EQ(basket.value(0, u"KDV").toDouble(), 20.0);
    // Leaves the owner's basket empty for later tests on the shared server.
    p.SepetHepsiniSil(identity(kOwnerAccount));
}

// Checks rep1's reach over accounts, rep1's floor on typed prices, and repricing of balances,
// which only rep2 may do.
TEST_F(ServerSecurity, ARepresentativeWorksWithinHisAccountsAndOverTheFloor)
{
    // REP1 looks after the accounts of representative 1; REP2 (pricing rights) after every account.
    const int mine = server->scalar(QStringLiteral("SELECT min(no) FROM cari WHERE temsilci = 1"));
    // An account with another temsilci value, which rep1 must not reach.
    const int notMine = server->scalar(QStringLiteral("SELECT min(no) FROM cari WHERE temsilci <> 1"));
    auto rep1 = server->connect("rep1");
    TServerMethods1Client p(rep1.get());
    // Each case pairs an account with the outcome expected for both SepetVer2 and CariEkstreVer.
    const struct
    {
        int account;
        const char *expected;
    } cases[] = {{mine, "served"}, {notMine, "EAccessDenied"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.account);
        EXPECT_EQ(outcome([&] { p.SepetVer2(c.account); }), QString::fromLatin1(c.expected));
        EXPECT_EQ(outcome([&] { p.CariEkstreVer(c.account); }), QString::fromLatin1(c.expected));
    }
    // Identity account 0 still lists rep1's accounts, so the list follows the session.
    const DataTable listed = p.CariAra(identity(0, 3), QString())->table();
    EXPECT_EQ(listed.rowCount(), server->scalar(QStringLiteral("SELECT count(*) FROM cari WHERE temsilci = 1")));

    // A representative's typed price: at or over the catalogue's net for the account, never below.
    const int stock = server->scalar(QStringLiteral("SELECT min(no) FROM stok WHERE kamp_fiyat = 0"));
    // Sirano 2 is rep1's identity here. The basket is emptied first so the new line is row 0.
    p.SepetHepsiniSil(identity(mine, 2));
    ASSERT_EQ(p.SepetEkle2(identity(mine, 2), mine, stock, kText, kText, 1, 20, 0.01, 0, 2, 0, 0, 0, 0), 1);
    DataTable basket = p.SepetVer2(mine);
    const int line = basket.value(0, u"SIRANO").toInt();
    // The price the server stored for the new line is the floor the later changes are measured
    // against.
    const double price = basket.value(0, u"BIRIMFIYAT").toDouble();
    const double r1 = basket.value(0, u"INDIRIMORANI1").toDouble(), r2 = basket.value(0, u"INDIRIMORANI2").toDouble();
    // Resends the stored rates r1 and r2, so only the typed price differs between calls.
    const auto change = [&](double newPrice) {
        return outcome([&] { p.SepetGuncelle2(identity(mine, 2), mine, 0, kText, kText, 1, 20, newPrice, r1, 2, line, r2, 0, 0); });
    };
    // Ten over the floor is served, and the next line checks that it was stored.
    EXPECT_EQ(change(price + 10), QStringLiteral("served"));
    EXPECT_NEAR(p.SepetVer2(mine).value(0, u"BIRIMFIYAT").toDouble(), price + 10, 0.001);
    // Taken after the accepted change, so it shows that the two refused prices leave the database
    // as it was.
    const QByteArray before = server->checksum();
    EXPECT_EQ(change(price / 2), QStringLiteral("EPriceError"));
    EXPECT_EQ(change(0), QStringLiteral("EPriceError"));
    EXPECT_EQ(server->checksum(), before);
    // A price equal to the floor is served, so the floor itself is allowed.
    EXPECT_EQ(change(price), QStringLiteral("served"));
    p.SepetHepsiniSil(identity(mine, 2));

    // The balance repricing is REP2's: within the floor it is taken, below it refused.
    auto rep2 = server->connect("rep2");
    TServerMethods1Client q(rep2.get());
    // The first open order line of an account other than 100, so rep2 works on someone else's
    // balance.
    const int account = server->scalar(QStringLiteral("SELECT o.cari FROM siparis_satir l JOIN siparis o ON o.idno = l.siparis"
                                                      " WHERE coalesce(l.kalan, l.miktar - l.teslim_edilen) > 0 AND o.cari <> 100 ORDER BY l.sirano LIMIT 1"));
    const DataTable balances = q.BakiyelerVer2(account)->table();
    ASSERT_GT(balances.rowCount(), 0);
    // STOKHAR_NO gives the order line and SIRANO the basket line that BakiyeFiyatDegistir takes.
    const int orderLine = balances.value(0, u"STOKHAR_NO").toInt(), basketLine = balances.value(0, u"SIRANO").toInt();
    const int stok = balances.value(0, u"STOKNO").toInt();
    // List price in cents plus one, for example 1234 + 1 giving 12.35, one cent above the
    // catalogue.
    const double list = server->scalar(QStringLiteral("SELECT CAST(round(liste_fiyat * 100) AS INTEGER) + 1 FROM stok WHERE no = %1").arg(stok)) / 100.0;
    const auto reprice = [&](double newPrice, double rate) {
        return outcome([&] { q.BakiyeFiyatDegistir(identity(account, 3), 0, basketLine, orderLine, 1, 1, kText, newPrice, rate); });
    };
    // A price above list with rate 0 is within the floor and served.
    EXPECT_EQ(reprice(list, 0), QStringLiteral("served"));
    EXPECT_EQ(reprice(0.01, 0), QStringLiteral("EPriceError"));
    // The same price with rate 100 is refused, so the floor check takes the rate into account, not
    // the typed price alone.
    EXPECT_EQ(reprice(list, 100), QStringLiteral("EPriceError"));
    EXPECT_EQ(outcome([&] { p.BakiyeFiyatDegistir(identity(account, 2), 0, basketLine, orderLine, 1, 1, kText, list, 0); }),
              QStringLiteral("EAccessDenied")); // REP1 has no pricing rights
}
