// The server's identity and catalogue methods on a seeded demo database, through the client's proxy.

#include "errors.h"
#include "demo_login.h"
#include "localenv.h"
#include "money.h"
#include "store/search_text.h"
#include "server_process.h"
#include "servermethods.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <thread>

using namespace tarvik;

namespace {

// Starts a server process on a fresh demo database in its own temporary directory, with the demo
// user set to the given role. Tests read and change that database through TCP connections it opens
// for them.
class DemoServer
{
public:
    // The argument list reads dir_ while server_ is being built. That works only because dir_ is
    // declared before server_, so the directory already exists when the process is given its
    // database path.
    explicit DemoServer(const char *role = "dealer")
        : role_(QString::fromLatin1(role))
        , server_({QStringLiteral("--db"), dir_.filePath(QStringLiteral("demo.db")), QStringLiteral("--demo"),
                   QStringLiteral("--demo-stocks"), QStringLiteral("3000"), QStringLiteral("--demo-user"), QString::fromLatin1(role)})
    {
    }
    quint16 port() const { return server_.port(); }
    QString databasePath() const { return dir_.filePath(QStringLiteral("demo.db")); }
    // Sets what the catalogue says: stocks' list prices (no campaign) at `vat` percent, and the discount
    // rates of `account`, written into the running server's database the way the distributor's own
    // system would.
    void setCatalogue(std::initializer_list<std::pair<int, double>> listPrices, int account, std::initializer_list<double> rates,
                      double vat = 18)
    {
        // Uses a connection name of its own, so this test connection never replaces Qt's default
        // connection or another named one.
        const QString name = QStringLiteral("catalogue");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(dir_.filePath(QStringLiteral("demo.db")));
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            // The running server has the same file open. The busy timeout makes these UPDATEs wait
            // up to 10000 ms for its locks instead of failing at once.
            q.exec(QStringLiteral("PRAGMA busy_timeout = 10000"));
            // Each listed stock gets its list price and the given VAT, and its campaign price is
            // zeroed. For example, {{10001, 100.0}} at vat 18 leaves stock 10001 at 100 with no
            // campaign.
            for (const auto &[stock, price] : listPrices) {
                q.prepare(QStringLiteral("UPDATE stok SET liste_fiyat = ?, kamp_fiyat = 0, kdv = ? WHERE no = ?"));
                q.addBindValue(price);
                q.addBindValue(vat);
                q.addBindValue(stock);
                // Exactly one row must change, so a stock number missing from the demo catalogue
                // fails the test here rather than leaving the price silently unset.
                ASSERT_TRUE(q.exec() && q.numRowsAffected() == 1) << stock;
            }
            std::vector<double> r(rates);
            // Rates beyond the ones given are filled with zeros, so the account always ends up
            // with four discount rates. For example, {10, 5} becomes 10, 5, 0, 0, and {} clears
            // all four.
            r.resize(4, 0.0);
            q.prepare(QStringLiteral("UPDATE cari SET isk1 = ?, isk2 = ?, isk3 = ?, isk4 = ? WHERE no = ?"));
            for (double v : r)
                q.addBindValue(v);
            q.addBindValue(account);
            ASSERT_TRUE(q.exec() && q.numRowsAffected() == 1) << account;
        }
        // The inner scope has already destroyed the QSqlDatabase and QSqlQuery handles, so
        // removing the connection here leaves no handle still using it.
        QSqlDatabase::removeDatabase(name);
    }
    // demoGirisi sets up the demo login for this server's role on the connection before open() is
    // called. Each call returns a new, independent connection.
    std::unique_ptr<TcpConnection> connect()
    {
        auto c = std::make_unique<TcpConnection>(QStringLiteral("127.0.0.1"), server_.port());
        demoGirisi(*c, role_);
        c->open();
        return c;
    }

private:
    // Declaration order matters here. Members are destroyed in reverse, so server_ goes before
    // dir_, and the directory holding demo.db outlives the process object that uses it.
    QString role_;
    QTemporaryDir dir_;
    ServerProcess server_;
};

// An identity record carrying only the account number. The methods under test take ownership of it
// through the unique_ptr.
std::unique_ptr<TSonucBilgisi> identity(int carino)
{
    auto b = std::make_unique<TSonucBilgisi>();
    b->setCARINO(carino);
    return b;
}

// The stock numbers of a result as a set, so two searches can be compared while ignoring row order
// and duplicate rows.
std::set<int> stockNumbers(const DataTable &t)
{
    std::set<int> out;
    const int c = t.indexOf(u"STOK_STOKNO");
    for (int r = 0; r < t.rowCount(); ++r)
        out.insert(static_cast<int>(t.integer(r, c)));
    return out;
}

} // namespace

TEST(ServerIdentity, TheRegisteredMachineGetsItsUsersRecord)
{
    // Each demo role with what its record must show: the user name, the customer type, and whether
    // an account number is set. The two representatives have no account of their own.
    for (const auto &[role, name, type, hasAccount] : {std::tuple{"dealer", "DEMO", 0, true}, std::tuple{"rep1", "REP1", 1, false},
                                                       std::tuple{"rep2", "REP2", 2, false}, std::tuple{"type4", "TYPE4", 4, true}}) {
        SCOPED_TRACE(role);
        DemoServer server(role);
        ASSERT_NE(server.port(), 0);
        auto c = server.connect();
        TServerMethods1Client p(c.get());
        // BuyukGetir is asked about this machine's own identifier. The connection logged in as the
        // role's user, so the record found is that user's.
        const TSonucBilgisi *b = p.BuyukGetir(BilgisayarIdAl());
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(b->Varmi());
        // Without --client-version the server announces version 4, both to a registered machine
        // and to a stranger below.
        EXPECT_EQ(b->Version(), 4);
        EXPECT_EQ(b->ADI(), QString::fromLatin1(name));
        EXPECT_EQ(b->SIFRE(), QStringLiteral("1234"));
        EXPECT_EQ(b->AKTIF(), 1);
        EXPECT_EQ(b->MusteriTipi(), type);
        EXPECT_EQ(b->CARINO() != 0, hasAccount);
        EXPECT_FALSE(b->SaticiAdi().isEmpty());
        EXPECT_GT(b->Sirano(), 0);

        // A second connection that presents an identifier no demo machine is registered under,
        // with an empty user and password.
        TcpConnection other(QStringLiteral("127.0.0.1"), server.port());
        other.setCredentials({QString(), QString(), QStringLiteral("00-00-5E-00-53-01")});
        other.open();
        TServerMethods1Client strangersProxy(&other); // owns the answer
        const TSonucBilgisi *stranger = strangersProxy.BuyukGetir(QStringLiteral("00-00-5E-00-53-01"));
        // An unregistered machine gets a record back, not an error or null. Varmi() is false and
        // the name is empty, while the version is still filled in.
        ASSERT_NE(stranger, nullptr); // an unknown machine is not a failed connection
        EXPECT_FALSE(stranger->Varmi());
        EXPECT_EQ(stranger->Version(), 4);
        EXPECT_TRUE(stranger->ADI().isEmpty());
    }
}

// All catalogue tests share one dealer-role server, started once per suite. The tests only read,
// so their order does not affect what they see.
class ServerCatalogue : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { server = new DemoServer(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    // Opens a new connection for each search and asks as account 100 unless told otherwise. The
    // connection is closed when the function returns.
    DataTable search(const QString &term, int carino = 100)
    {
        auto c = server->connect();
        TServerMethods1Client p(c.get());
        return p.StokAraGetir(term, identity(carino));
    }
    static DemoServer *server;
};

DemoServer *ServerCatalogue::server = nullptr;

TEST_F(ServerCatalogue, EveryColumnOfTheStockListWithCoherentPrices)
{
    // Every row of a broad search is checked, and the ASSERT_GT above 10 makes sure there are
    // enough rows for the check to mean something.
    const DataTable t = search(QStringLiteral("FREN"));
    ASSERT_GT(t.rowCount(), 10);
    const char *columns[] = {"DURUM", "OEM1", "OEM2", "OEM3", "BARKOD", "ADI", "OEM4", "STOK_STOKNO", "FINISHKOD", "URETICIKODU",
                             "RESIM", "BARKOD_BARKODNO", "DIGERADI", "DPKOD", "OEMNO", "BIRIM", "MARKA", "MODEL", "ANAGRUP",
                             "OZELKOD", "KALAN", "PKOD", "KDV", "ALINANSIPARIS", "VERILENSIPARIS", "LISTEFIYAT1", "KAMPFIYAT",
                             "FIYAT", "Y", "K", "INDIRIMYAZI", "NETFIYAT", "KDVDAHIL", "IND1", "IND2", "IND3", "IND4"};
    for (const char *name : columns)
        EXPECT_GE(t.indexOf(QString::fromLatin1(name)), 0) << name;
    auto col = [&](const char *n) { return t.indexOf(QString::fromLatin1(n)); };
    for (int r = 0; r < t.rowCount(); ++r) {
        SCOPED_TRACE(r);
        EXPECT_TRUE(t.text(r, col("ADI")).contains(u"FREN") || t.text(r, col("MARKA")).contains(u"FREN"));
        // A row counts as a campaign row when K is positive. The two EXPECT_EQ checks below tie
        // this flag to a positive KAMPFIYAT and pick which price FIYAT must equal.
        const bool campaign = t.integer(r, col("K")) > 0;
        EXPECT_EQ(campaign, t.real(r, col("KAMPFIYAT")) > 0);
        EXPECT_EQ(t.real(r, col("FIYAT")), campaign ? t.real(r, col("KAMPFIYAT")) : t.real(r, col("LISTEFIYAT1")));
        // Rebuilds the net price by applying each positive rate in turn to what is left. For
        // example, FIYAT 100 with IND1 10 and IND2 5 gives 100 → 90 → 85.5, and only the final
        // result is rounded.
        double net = t.real(r, col("FIYAT"));
        for (const char *ind : {"IND1", "IND2", "IND3", "IND4"})
            if (t.real(r, col(ind)) > 0)
                net -= net * t.real(r, col(ind)) / 100;
        EXPECT_DOUBLE_EQ(t.real(r, col("NETFIYAT")), IkiHaneYuvarla(net));
        // The gross price is worked out from the already rounded NETFIYAT. For example, 85.5 at
        // KDV 18 gives 100.89.
        EXPECT_DOUBLE_EQ(t.real(r, col("KDVDAHIL")), IkiHaneYuvarla(t.real(r, col("NETFIYAT")) * (1 + t.real(r, col("KDV")) / 100)));
        const auto durum = t.integer(r, col("DURUM"));
        EXPECT_TRUE(durum >= 0 && durum <= 5);
    }
}

TEST_F(ServerCatalogue, FindsAStockByAnyOfItsCodesWhateverTheBlanksAndCase)
{
    // The first BUJİ hit provides the codes that are searched for below. Its stock number is what
    // each later search must find again.
    const DataTable t = search(QStringLiteral("BUJİ"));
    ASSERT_GT(t.rowCount(), 0);
    const int no = static_cast<int>(t.integer(0, t.indexOf(u"STOK_STOKNO")));
    // Strips the blanks, lowercases each character, puts a dash before every third character and
    // pads both ends. For example, "AB 12C" becomes "  ab-12c ".
    auto mangle = [](QString code) -> QString {
        code.remove(u' ');
        QString out;
        for (qsizetype i = 0; i < code.size(); ++i)
            out += (i % 3 == 2 ? QStringLiteral("-") : QString()) + code[i].toLower();
        return QStringLiteral("  ") + out + QStringLiteral(" ");
    };
    // Each of these code columns, searched both as stored and in mangled form, must lead back to
    // the same stock. An empty code fails the ASSERT first.
    for (const char *column : {"BARKOD", "URETICIKODU", "OEM1", "OEMNO"}) {
        SCOPED_TRACE(column);
        const QString code = t.value(0, QString::fromLatin1(column)).toString();
        ASSERT_FALSE(code.isEmpty());
        EXPECT_TRUE(stockNumbers(search(code)).contains(no)) << code.toStdString();
        EXPECT_TRUE(stockNumbers(search(mangle(code))).contains(no)) << mangle(code).toStdString();
    }
}

TEST_F(ServerCatalogue, NamesMatchWordByWordIgnoringCaseAndTurkishLetters)
{
    // The word set found for "FREN BALATASI" is the reference. Lowercase with a dotless ı,
    // reversed word order and mixed case must all give the same stocks.
    const std::set<int> exact = stockNumbers(search(QStringLiteral("FREN BALATASI")));
    ASSERT_FALSE(exact.empty());
    EXPECT_EQ(stockNumbers(search(QStringLiteral("fren balatası"))), exact);
    EXPECT_EQ(stockNumbers(search(QStringLiteral("BALATASI FREN"))), exact);
    EXPECT_EQ(stockNumbers(search(QStringLiteral("FREN BALATASI"))), stockNumbers(search(QStringLiteral("Fren Balatasi"))));
    EXPECT_EQ(search(QStringLiteral("ZZZQQQ")).rowCount(), 0);
    // A two-letter term finds nothing, yet the result still carries the full column list.
    const DataTable shortTerm = search(QStringLiteral("ab"));
    EXPECT_EQ(shortTerm.rowCount(), 0);
    EXPECT_GE(shortTerm.indexOf(u"IND1"), 0); // an empty result still has its columns
}

// The lists come ordered by name, then stock number, exactly as SQLite's ORDER BY sorts them: names
// compared byte by byte (Turkish letters after Z), equal names by number. Checked against the database
// itself for searches of a few rows up to the whole catalogue, and for the new-stock and campaign lists.
TEST_F(ServerCatalogue, ListsComeInTheOrderOfNameThenNumber)
{
    // The expected order comes straight from the database file, opened read-only under its own
    // connection name while the shared server keeps running.
    const QString name = QStringLiteral("order-reference");
    std::map<QString, std::vector<std::pair<QString, int>>> expected;
    // The "yeni" and "kampanya" entries are labels. Their reference rows come from the SQL filter
    // instead of a text search, and below they select YenilerVer2 and KampanyaliVer2.
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("FREN"), QString()}, {QStringLiteral("BUJİ"), QString()}, {QStringLiteral("ön sol"), QString()},
        {QStringLiteral("869"), QString()}, {QStringLiteral("POMPASI"), QString()},
        {QStringLiteral("yeni"), QStringLiteral("WHERE s.yeni = 1")}, {QStringLiteral("kampanya"), QStringLiteral("WHERE s.kamp_fiyat > 0")},
    };
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(server->databasePath());
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        ASSERT_TRUE(db.open());
        for (const auto &[term, filter] : cases) {
            QSqlQuery q(db);
            // Text searches go through the same stockSearchQuery the server builds, matched
            // against stok_ara and joined to stok by rowid, so both sides run the same full-text
            // query.
            if (filter.isEmpty()) {
                q.prepare(QStringLiteral("SELECT s.adi, s.no FROM stok s JOIN stok_ara a ON a.rowid = s.no"
                                         " WHERE stok_ara MATCH ? ORDER BY s.adi, s.no"));
                q.addBindValue(server::stockSearchQuery(term));
            } else {
                q.prepare(QStringLiteral("SELECT s.adi, s.no FROM stok s %1 ORDER BY s.adi, s.no").arg(filter));
            }
            ASSERT_TRUE(q.exec()) << term.toStdString();
            while (q.next())
                expected[term].emplace_back(q.value(0).toString(), q.value(1).toInt());
        }
    }
    QSqlDatabase::removeDatabase(name);

    auto c = server->connect();
    TServerMethods1Client p(c.get());
    for (const auto &[term, filter] : cases) {
        SCOPED_TRACE(term.toStdString());
        // The label picks which list is fetched: the new-stock list, the campaign list, or a stock
        // search as account 100.
        const DataTable t = term == u"yeni" ? p.YenilerVer2(100)
                            : term == u"kampanya" ? p.KampanyaliVer2(100, 0)
                                                  : p.StokAraGetir(term, identity(100));
        const std::vector<std::pair<QString, int>> &want = expected[term];
        // Needs at least two rows, otherwise there would be no order to check.
        ASSERT_GT(want.size(), 1u);
        ASSERT_EQ(t.rowCount(), static_cast<int>(want.size()));
        const int adi = t.indexOf(u"ADI"), no = t.indexOf(u"STOK_STOKNO");
        int sameNameRuns = 0;
        for (int r = 0; r < t.rowCount(); ++r) {
            ASSERT_EQ(t.text(r, adi).toString(), want[static_cast<std::size_t>(r)].first) << r;
            ASSERT_EQ(t.integer(r, no), want[static_cast<std::size_t>(r)].second) << r;
            // Counts adjacent rows with equal names. This shows that the tie-break on stock number
            // was actually exercised.
            sameNameRuns += r > 0 && t.text(r, adi) == t.text(r - 1, adi);
        }
        if (term == u"869") { // every stock: the catalogue repeats names, and has Turkish letters in them
            EXPECT_GT(sameNameRuns, 0);
        }
    }
}

// The search terms in their second form, plain containment on the index's two texts (what a store without
// SQLite's full-text search runs), find exactly the stocks the full-text query finds.
TEST_F(ServerCatalogue, TheContainsFormOfATermFindsWhatTheFullTextQueryFinds)
{
    // The second reference connection has its own name, so it does not clash with the one the
    // ordering test removed.
    const QString name = QStringLiteral("contains-reference");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(server->databasePath());
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        ASSERT_TRUE(db.open());
        // Runs a query with positional values and collects the first column as a set of rowids.
        // Prepare or exec failures are recorded but still return what was read.
        auto stocks = [&](const QString &sql, const QStringList &values) {
            QSqlQuery q(db);
            EXPECT_TRUE(q.prepare(sql)) << sql.toStdString();
            for (const QString &v : values)
                q.addBindValue(v);
            EXPECT_TRUE(q.exec()) << sql.toStdString();
            std::set<qint64> found;
            while (q.next())
                found.insert(q.value(0).toLongLong());
            return found;
        };
        // The terms cover single and multiple words, codes with blanks, a two-letter term that
        // makes the terms empty, and a repeated word.
        for (const QString &term : {QStringLiteral("FREN"), QStringLiteral("fren balatası"), QStringLiteral("BUJİ"), QStringLiteral("ön sol"),
                                    QStringLiteral("869"), QStringLiteral("0 986"), QStringLiteral("POMPASI su"), QStringLiteral("F07"),
                                    QStringLiteral("ab"), QStringLiteral("balata balata")}) {
            SCOPED_TRACE(term.toStdString());
            const server::StockSearchTerms t = server::StockSearchTerms::of(term);
            // When the terms come out empty the full-text query is not run, and the contains form
            // must then find nothing as well.
            const std::set<qint64> byIndex = t.isEmpty() ? std::set<qint64>()
                                                         : stocks(QStringLiteral("SELECT rowid FROM stok_ara WHERE stok_ara MATCH ?"), {t.toFts5()});
            // The LIKE condition is built over the kodlar and adlar columns. Its values are bound
            // in the order likeValues gives them.
            const std::set<qint64> byContains =
                stocks(QStringLiteral("SELECT rowid FROM stok_ara WHERE ") + t.likeCondition(QStringLiteral("kodlar"), QStringLiteral("adlar")),
                       t.likeValues());
            EXPECT_EQ(byContains, byIndex);
            // Every term except the too-short "ab" must find something, so an agreement of two
            // empty sets cannot pass by accident.
            if (term != u"ab") {
                EXPECT_FALSE(byIndex.empty());
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
}

TEST_F(ServerCatalogue, NewAndCampaignListsCarryTheStockListColumns)
{
    auto c = server->connect();
    TServerMethods1Client p(c.get());
    // Both lists are asked for as account 100. The second KampanyaliVer2 argument is passed as 0
    // here and in the ordering test.
    const DataTable yeni = p.YenilerVer2(100);
    const DataTable kamp = p.KampanyaliVer2(100, 0);
    ASSERT_GT(yeni.rowCount(), 0);
    ASSERT_GT(kamp.rowCount(), 0);
    for (int r = 0; r < yeni.rowCount(); ++r)
        EXPECT_EQ(yeni.integer(r, yeni.indexOf(u"Y")), 1);
    for (int r = 0; r < kamp.rowCount(); ++r) {
        EXPECT_EQ(kamp.integer(r, kamp.indexOf(u"K")), 1);
        EXPECT_EQ(kamp.real(r, kamp.indexOf(u"FIYAT")), kamp.real(r, kamp.indexOf(u"KAMPFIYAT")));
        // A campaign row's price must be below its ESKIFIYAT, which checks that the campaign price
        // really lowers the price.
        EXPECT_LT(kamp.real(r, kamp.indexOf(u"FIYAT")), kamp.real(r, kamp.indexOf(u"ESKIFIYAT")));
    }
    for (const DataTable *t : {&yeni, &kamp})
        for (const char *col : {"STOK_STOKNO", "IND1", "INDIRIM", "INDIRIMYAZI", "NETFIYAT", "KDVDAHIL", "DURUM", "RESIM"})
            EXPECT_GE(t->indexOf(QString::fromLatin1(col)), 0) << col;
    // An account number the demo database does not have is refused with a ServerError rather than
    // an empty list.
    EXPECT_THROW(p.YenilerVer2(424242), ServerError);
}

TEST_F(ServerCatalogue, PicturesComeAsJpegStreamsWithTheirLength)
{
    const DataTable t = search(QStringLiteral("FREN"));
    int with = 0, without = 0;
    // Stops as soon as one stock with a picture and one without have been found. A value of 0 in
    // with or without means that kind has not been seen yet.
    for (int r = 0; r < t.rowCount() && (!with || !without); ++r)
        (t.integer(r, t.indexOf(u"RESIM")) ? with : without) = static_cast<int>(t.integer(r, t.indexOf(u"STOK_STOKNO")));
    ASSERT_TRUE(with && without);
    auto c = server->connect();
    TServerMethods1Client p(c.get());
    // ResimVer5 writes the stream length through this reference. It starts at -1 so that a call
    // which never sets it cannot pass.
    std::int64_t boy = -1;
    QIODevice *picture = p.ResimVer5(with, boy);
    ASSERT_NE(picture, nullptr);
    const QByteArray bytes = picture->readAll();
    EXPECT_EQ(bytes.size(), boy);
    EXPECT_TRUE(bytes.startsWith("\xFF\xD8"));
    // The same length variable is reused. For a stock without a picture both the reported length
    // and the stream size must be 0.
    QIODevice *none = p.ResimVer5(without, boy);
    EXPECT_EQ(boy, 0);
    EXPECT_EQ(none->size(), 0);
}

TEST_F(ServerCatalogue, HostileTermsAndUnknownAccounts)
{
    // The row count before the odd terms is compared again afterwards, which shows the catalogue
    // is unchanged and the server still answers.
    const int before = search(QStringLiteral("FİLTRE")).rowCount();
    // Terms with SQL quoting, full-text operators, column filters and LIKE wildcards must each
    // come back as a result, whether empty or not, and never as an error.
    for (const char *term : {"'; DROP TABLE stok; --", "\"", "* OR 1=1", "kodlar:\"1\" OR", "NEAR(a b)", "%_%"})
        EXPECT_NO_THROW(search(QString::fromUtf8(term))) << term;
    // A term past the search's limits is refused with its reason; the server goes on.
    EXPECT_THROW(search(QString(5000, u'Ş')), ServerError);
    EXPECT_EQ(search(QStringLiteral("FİLTRE")).rowCount(), before);
    // An unknown account must throw, and the server's message must name the account number.
    try {
        search(QStringLiteral("FİLTRE"), 999999);
        ADD_FAILURE() << "an unknown account was accepted";
    } catch (const ServerError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("999999")));
    }
}

// ---- basket ----

namespace {

// One basket row read from SepetVer2, with fields in the same order as the braced initialiser in
// lines().
struct BasketLine
{
    int sirano, stokno, sec;
    double miktar, fiyat, tutar, indirim, net, vergi, netBirim;
};

std::vector<BasketLine> lines(const DataTable &t)
{
    std::vector<BasketLine> out;
    auto c = [&](const char *n) { return t.indexOf(QString::fromLatin1(n)); };
    // int() truncates the integer columns. The remaining fields are read as reals in the struct's
    // order: quantity, unit price, gross, discount, net, tax and net unit price.
    for (int r = 0; r < t.rowCount(); ++r)
        out.push_back({int(t.integer(r, c("SIRANO"))), int(t.integer(r, c("STOKNO"))), int(t.integer(r, c("SEC"))),
                       t.real(r, c("MIKTAR")), t.real(r, c("BIRIMFIYAT")), t.real(r, c("TUTAR")), t.real(r, c("INDIRIMTUTAR")),
                       t.real(r, c("NETTUTAR")), t.real(r, c("VERGITUTARI")), t.real(r, c("NETBIRIMFIYAT"))});
    return out;
}

} // namespace

// As REP2 (type 2, every account), who may work on any account's basket and type a price over the
// catalogue's floor.
class ServerBasket : public ::testing::Test
{
protected:
    // Every basket test gets its own server and database, built before SetUp, so baskets never
    // carry over from one test to the next.
    void SetUp() override
    {
        ASSERT_NE(server.port(), 0);
        conn = server.connect();
        p = std::make_unique<TServerMethods1Client>(conn.get());
    }
    // Adds a line for the given account with code "869", unit "PARÇA" and 18 percent VAT. The
    // basket tests expect 1 when the add succeeds.
    int add(int stokno, double miktar, double fiyat, double ind1 = 0, double ind2 = 0, int carino = 101)
    {
        return p->SepetEkle2(identity(carino), carino, stokno, QStringLiteral("869"), QStringLiteral("PARÇA"), miktar, 18, fiyat, ind1, 1, 0,
                             ind2, 0, 0);
    }
    DemoServer server{"rep2"};
    std::unique_ptr<TcpConnection> conn;
    std::unique_ptr<TServerMethods1Client> p;
};

TEST_F(ServerBasket, AnAddedLineShowsUpWithTheDialogsAmounts)
{
    // Stock 10001 is set at 100 and account 101 at 10 then 5 percent, so the line's amounts below
    // follow from the catalogue.
    server.setCatalogue({{10001, 100.0}}, 101, {10, 5});
    ASSERT_EQ(add(10001, 3, 100.0, 10, 5), 1);
    const auto b = lines(p->SepetVer2(101));
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].stokno, 10001);
    EXPECT_EQ(b[0].miktar, 3);
    EXPECT_DOUBLE_EQ(b[0].tutar, 300.0);
    // 3 × 100 = 300. Taking 10 percent off gives 270, then 5 percent off gives 256.5, so the
    // discount is 43.5 and the net unit price is 85.5.
    EXPECT_DOUBLE_EQ(b[0].indirim, 43.5);           // 10 then 5 percent
    EXPECT_DOUBLE_EQ(b[0].net, 256.5);
    EXPECT_DOUBLE_EQ(b[0].net + b[0].vergi, 302.67); // 3 × 100.89
    EXPECT_DOUBLE_EQ(b[0].netBirim, 85.5);
    auto representative = identity(101);
    // Sirano 3 is what makes SepetSayisi count the baskets of every account rather than only
    // 101's.
    representative->setSirano(3); // REP2 sees every account
    EXPECT_EQ(p->SepetSayisi(std::move(representative)), 1); // accounts with basket lines
    EXPECT_EQ(p->SepetVer2(102).rowCount(), 0); // another account's basket is its own

    // The same stock again adds to its line.
    ASSERT_EQ(add(10001, 2, 100.0, 10, 5), 1);
    // Adding 2 more of stock 10001 to the existing 3 merges into the same line, giving 5, and no
    // second line appears.
    const auto again = lines(p->SepetVer2(101));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].miktar, 5);
}

// A connection takes its tables in the columnar form unless it asks for JSON; both bring the same tables,
// dates and times included.
TEST_F(ServerBasket, BothTableFormsBringTheSameTables)
{
    // Two lines, so the table comparisons cover more than one row.
    server.setCatalogue({{10001, 100.0}, {10002, 12.5}}, 101, {10, 5});
    add(10001, 3, 100.0, 10, 5);
    add(10002, 1, 12.5);
    // A connection that never asked for a form gets the columnar one.
    EXPECT_EQ(conn->agreedTableForm(), TableForm::Columnar);
    auto json = server.connect();
    // The form is chosen before open(), so the server agrees to JSON on this second connection.
    json->setTableForm(TableForm::Json);
    json->open();
    EXPECT_EQ(json->agreedTableForm(), TableForm::Json);
    TServerMethods1Client q(json.get());

    const DataTable basket = p->SepetVer2(101);
    ASSERT_EQ(basket.rowCount(), 2);
    ASSERT_GE(basket.indexOf(u"VERILISTARIHI"), 0);
    // DataTable equality compares every cell, including the VERILISTARIHI date column, across the
    // two forms.
    EXPECT_EQ(basket, q.SepetVer2(101));
    const DataTable stocks = p->StokAraGetir(QStringLiteral("FREN"), identity(101));
    ASSERT_GT(stocks.rowCount(), 10);
    EXPECT_EQ(stocks, q.StokAraGetir(QStringLiteral("FREN"), identity(101)));
    EXPECT_EQ(p->StokAraGetir(QStringLiteral("YOKBOYLEBIRPARCA"), identity(101)).rowCount(), 0);
}

TEST_F(ServerBasket, ChangeSelectDeleteAndEmpty)
{
    // No rates for account 101, so each line's gross is simply quantity times price.
    server.setCatalogue({{10001, 50}, {10002, 75}, {10003, 20}}, 101, {});
    add(10001, 1, 50);
    add(10002, 2, 75);
    add(10003, 4, 20);
    auto b = lines(p->SepetVer2(101));
    ASSERT_EQ(b.size(), 3u);

    // The line is picked by its sirano, b[1].sirano, and the stock argument is 0. Quantity 7 at 80
    // then gives a gross of 560.
    p->SepetGuncelle2(identity(101), 101, 0, QStringLiteral("869"), QStringLiteral("PARÇA"), 7, 18, 80, 0, 1, b[1].sirano, 0, 0, 0);
    // Clears the selection of the third line. The first line keeps the selection of 1 it was added
    // with.
    p->SepetSecimGuncelle(b[2].sirano, 0);
    b = lines(p->SepetVer2(101));
    EXPECT_EQ(b[1].miktar, 7);
    EXPECT_EQ(b[1].fiyat, 80);
    EXPECT_DOUBLE_EQ(b[1].tutar, 560);
    EXPECT_EQ(b[2].sec, 0);
    EXPECT_EQ(b[0].sec, 1);

    p->SepetSatirSil(identity(101), b[0].sirano, QStringLiteral("869-PARÇA"));
    EXPECT_EQ(p->SepetVer2(101).rowCount(), 2);
    // Account 102 cannot delete a line that belongs to account 101's basket.
    EXPECT_THROW(p->SepetSatirSil(identity(102), b[1].sirano, QString()), ServerError); // not that account's line
    // SepetHepsiniSil returns how many lines it removed: the two left after the single delete.
    EXPECT_EQ(p->SepetHepsiniSil(identity(101)), 2);
    EXPECT_EQ(p->SepetVer2(101).rowCount(), 0);
}

TEST_F(ServerBasket, BadValuesAreRefusedAndChangeNothing)
{
    // The one good line whose quantity must survive every refused call unchanged.
    add(10001, 1, 50);
    const struct
    {
        const char *name;
        std::function<void()> call;
    } cases[] = {
        {"zero quantity", [&] { add(10002, 0, 10); }},
        {"negative quantity", [&] { add(10002, -5, 10); }},
        {"fractional quantity", [&] { add(10002, 1.5, 10); }},
        {"absurd quantity", [&] { add(10002, 1e9, 10); }},
        {"negative price", [&] { add(10002, 1, -10); }},
        {"rate over 100", [&] { add(10002, 1, 10, 150); }},
        {"unknown stock", [&] { add(999999, 1, 10); }},
        {"unknown account", [&] { add(10002, 1, 10, 0, 0, 424242); }},
        {"unknown line", [&] { p->SepetSecimGuncelle(987654, 1); }},
        {"selection not 0 or 1", [&] { p->SepetSecimGuncelle(lines(p->SepetVer2(101))[0].sirano, 2); }},
        {"basket of an unknown account", [&] { p->SepetVer2(424242); }},
    };
    // Each case must be refused with a ServerError. The check after the loop shows that none of
    // them touched the basket.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(c.call(), ServerError);
    }
    const auto b = lines(p->SepetVer2(101));
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].miktar, 1);
}

TEST_F(ServerBasket, TwoClientsAddingAtOnceLoseNothing)
{
    // Each worker has its own connection and account 103's basket. First it adds 40 stocks of its
    // own, then 40 that both workers share.
    auto worker = [&](int firstStock) {
        auto c = server.connect();
        TServerMethods1Client q(c.get());
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(q.SepetEkle2(identity(103), 103, firstStock + i, QString(), QString(), 1, 18, 10, 0, 1, 0, 0, 0, 0), 1);
        for (int i = 0; i < 40; ++i) // the same stocks again: each line grows, none is doubled
            EXPECT_EQ(q.SepetEkle2(identity(103), 103, 10001 + i, QString(), QString(), 1, 18, 10, 0, 1, 0, 0, 0, 0), 1);
    };
    // Stocks 10001–10040 end at 3 each (two from worker a, one from worker b) and 10041–10080 at 1
    // each. That gives 80 lines and 40 × 3 + 40 × 1 = 160 pieces.
    std::thread a(worker, 10001), b(worker, 10041);
    a.join();
    b.join();
    const auto all = lines(p->SepetVer2(103));
    ASSERT_EQ(all.size(), 80u);
    double total = 0;
    for (const auto &l : all)
        total += l.miktar;
    EXPECT_EQ(total, 160);
}

// ---- ordering ----

class ServerOrders : public ServerBasket
{
protected:
    // By default an order for account 101 with delivery 2, type 1, company 2 and a two-line note
    // containing Turkish letters. send() returns SiparisKaydet's answer.
    bool send(int carino = 101, int teslim = 2, int tur = 1, int firma = 2, const QString &note = QStringLiteral("Acil lütfen.\r\nTeşekkürler"))
    {
        return p->SiparisKaydet(identity(carino), carino, teslim, tur, note, 1, firma);
    }
};

TEST_F(ServerOrders, ReferenceListsForTheConfirmationWindow)
{
    // Reads the delivery list as a stream. The two next() calls move onto the second row, whose
    // second column is the checked text.
    TableReader *teslim = p->TeslimVer();
    ASSERT_TRUE(teslim && teslim->next() && teslim->next());
    EXPECT_EQ(teslim->value(1).toString(), QStringLiteral("Kargo ile Gönderilsin")); // the usual choice is second
    EXPECT_EQ(p->KargoVer()->table().rowCount(), 3);
    const DataTable firms = p->KargolarVer(1)->table();
    ASSERT_EQ(firms.rowCount(), 2);
    for (const char *c : {"ADI", "SIRANO", "UYARI"})
        EXPECT_GE(firms.indexOf(QString::fromLatin1(c)), 0);
    // A cargo type that does not exist gives an empty list, not an error.
    EXPECT_EQ(p->KargolarVer(99)->table().rowCount(), 0);
}

TEST_F(ServerOrders, TheSelectedLinesBecomeAnOrderSeenEverywhere)
{
    // The gross is 300 + 80 + 15. After 10 then 5 percent, the net of 10001 is 256.5 and of 10002
    // is 68.4, since 80 → 72 → 68.4.
    server.setCatalogue({{10001, 100}, {10002, 40}, {10003, 15}}, 101, {10, 5});
    add(10001, 3, 100, 10, 5);
    add(10002, 2, 40);
    add(10003, 1, 15);
    // The catalogue's prices and the account's rates, 10 then 5 percent, on every line.
    const auto basket = lines(p->SepetVer2(101));
    // Only the first two lines stay selected, so the order takes them and the 10003 line is left
    // in the basket.
    p->SepetSecimGuncelle(basket[2].sirano, 0);
    // The demo accounts have a year of orders already.
    const int ordersBefore = p->OncekiSiparisler(101)->table().rowCount();
    const int linesBefore = p->TumSiparislerVer(101, 0)->table().rowCount();
    const int stockLinesBefore = p->TumSiparislerVer(101, 10002)->table().rowCount();
    const int otherBefore = p->TumSiparislerVer(102, 0)->table().rowCount();

    ASSERT_TRUE(send());
    const auto left = lines(p->SepetVer2(101));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].stokno, 10003);

    const DataTable orders = p->OncekiSiparisler(101)->table();
    ASSERT_EQ(orders.rowCount(), ordersBefore + 1); // the newest first
    const int idno = static_cast<int>(orders.integer(0, orders.indexOf(u"IDNO")));
    // Only the selected lines are totalled: 300 + 80 = 380 gross, with the unselected 15 left out.
    EXPECT_DOUBLE_EQ(orders.real(0, orders.indexOf(u"TUTAR")), 380.0);
    EXPECT_DOUBLE_EQ(orders.real(0, orders.indexOf(u"NETTUTAR")), 256.5 + 68.4);
    EXPECT_EQ(orders.value(0, u"DURUM").toString(), QStringLiteral("Alındı"));
    EXPECT_EQ(orders.value(0, u"TESLIM").toString(), QStringLiteral("Kargo ile Gönderilsin"));
    EXPECT_EQ(orders.value(0, u"KARGO").toString(), QStringLiteral("Alıcı Ödemeli"));
    EXPECT_EQ(orders.value(0, u"KARGOADI").toString(), QStringLiteral("ANADOLU HIZLI TAŞIMA"));
    EXPECT_EQ(orders.value(0, u"VERENINNOTU").toString(), QStringLiteral("Acil lütfen.\r\nTeşekkürler"));

    const DataTable detail = p->SiparisAyrintisi2(101, idno)->table();
    ASSERT_EQ(detail.rowCount(), 2);
    const std::map<int, double> quantities = {{10001, 3}, {10002, 2}};
    for (int r = 0; r < detail.rowCount(); ++r) {
        const int stok = static_cast<int>(detail.integer(r, detail.indexOf(u"STOKNO")));
        EXPECT_EQ(detail.integer(r, detail.indexOf(u"STOK_STOKNO")), stok);
        EXPECT_EQ(detail.real(r, detail.indexOf(u"MIKTAR")), quantities.at(stok));
        EXPECT_EQ(detail.real(r, detail.indexOf(u"KALAN")), quantities.at(stok)); // nothing delivered yet
        EXPECT_EQ(detail.real(r, detail.indexOf(u"TESLIMEDILEN")), 0);
        EXPECT_EQ(detail.integer(r, detail.indexOf(u"IDNO")), idno);
        EXPECT_EQ(detail.value(r, u"TESLIM").toString(), QStringLiteral("Kargo ile Gönderilsin"));
        EXPECT_FALSE(detail.isNull(r, detail.indexOf(u"ELDEKI")));
    }

    // Asked with 0 as the first argument. An unknown order number gets a footer with empty fields
    // instead of an error.
    const TSiparisDipAyrinti *dip = p->SiparisAytintisiDip(0, idno);
    ASSERT_NE(dip, nullptr);
    EXPECT_EQ(dip->Durumu(), QStringLiteral("Alındı"));
    EXPECT_EQ(dip->KargoCinsi(), QStringLiteral("Alıcı Ödemeli"));
    EXPECT_EQ(dip->Kargo(), QStringLiteral("ANADOLU HIZLI TAŞIMA"));
    EXPECT_EQ(dip->SizinMesaj(), QStringLiteral("Acil lütfen.\r\nTeşekkürler"));
    EXPECT_EQ(dip->Veren(), QStringLiteral("REP2")); // the one who gave it: the session's user
    EXPECT_TRUE(p->SiparisAytintisiDip(0, 987654)->Durumu().isEmpty()); // unknown: an empty footer

    // With stock 10002 given, only the new order's 10002 line is added. With 0, both of its lines
    // are. Account 102's count does not change.
    EXPECT_EQ(p->TumSiparislerVer(101, 10002)->table().rowCount(), stockLinesBefore + 1);
    EXPECT_EQ(p->TumSiparislerVer(101, 0)->table().rowCount(), linesBefore + 2);
    EXPECT_EQ(p->TumSiparislerVer(102, 0)->table().rowCount(), otherBefore);
    EXPECT_THROW(p->SiparisAyrintisi2(102, idno), ServerError); // another account's order
}

TEST_F(ServerOrders, NothingSelectedOrBadChoicesSendNothing)
{
    // Each call below must leave both the order list and the basket as they were.
    const int ordersBefore = p->OncekiSiparisler(101)->table().rowCount();
    EXPECT_FALSE(send()); // empty basket
    add(10001, 1, 10);
    p->SepetSecimGuncelle(lines(p->SepetVer2(101))[0].sirano, 0);
    EXPECT_FALSE(send()); // nothing selected
    p->SepetSecimGuncelle(lines(p->SepetVer2(101))[0].sirano, 1);
    // Company 4 is refused for cargo type 1, while company 2 is accepted in the other tests.
    EXPECT_THROW(send(101, 2, 1, 4), ServerError);  // a company of another cargo type
    EXPECT_THROW(send(101, 9, 1, 2), ServerError);  // unknown delivery mode
    EXPECT_THROW(send(424242), ServerError);        // unknown account
    EXPECT_THROW(send(101, 2, 1, 2, QString(5000, u'x')), ServerError);
    EXPECT_EQ(p->OncekiSiparisler(101)->table().rowCount(), ordersBefore);
    EXPECT_EQ(p->SepetVer2(101).rowCount(), 1);
}

// Lines at several VAT rates, one of them with a net rounded up (12.35 less 10 % is 11.115): each line is
// to the kuruş, the basket's sums add up, and the order keeps the basket's VAT and totals wherever it is
// listed.
TEST_F(ServerOrders, MixedVatRatesAddUpToTheKurusFromTheBasketToTheOrder)
{
    // Each call sets its own stocks' VAT and sets account 101's rates to {10} again. This gives
    // stocks at 20, 10, 18 and 1 percent.
    server.setCatalogue({{10001, 12.35}, {10002, 1234.56}, {10003, 987.65}}, 101, {10}, 20);
    server.setCatalogue({{10004, 45.67}}, 101, {10}, 10);
    server.setCatalogue({{10005, 100}}, 101, {10}, 18);
    server.setCatalogue({{10006, 19.99}}, 101, {10}, 1);
    const struct
    {
        int stok;
        double adet, fiyat;
    } added[] = {{10001, 1, 12.35}, {10002, 3, 1234.56}, {10003, 7, 987.65}, {10004, 2, 45.67}, {10005, 1, 100}, {10006, 5, 19.99}};
    // Each line is added with a 10 percent rate of its own, at the catalogue's price.
    for (const auto &a : added)
        ASSERT_EQ(add(a.stok, a.adet, a.fiyat, 10), 1);
    const auto basket = lines(p->SepetVer2(101));
    ASSERT_EQ(basket.size(), std::size(added));
    // The basket adds as its totals panel does: rounded after each line.
    double tutar = 0, indirim = 0, net = 0, vergi = 0;
    // Each line's figures are already at two decimals, and the line's discount equals its rounded
    // gross minus its net.
    for (const BasketLine &l : basket) {
        SCOPED_TRACE(l.stokno);
        EXPECT_EQ(l.tutar, IkiHaneYuvarla(l.tutar));
        EXPECT_EQ(l.indirim, IkiHaneYuvarla(l.tutar - l.net)); // the discount the line's figures show
        EXPECT_EQ(l.vergi, IkiHaneYuvarla(l.vergi));
        // The running sums are rounded after every line, not once at the end.
        tutar = IkiHaneYuvarla(tutar + l.tutar);
        indirim = IkiHaneYuvarla(indirim + l.indirim);
        net = IkiHaneYuvarla(net + l.net);
        vergi = IkiHaneYuvarla(vergi + l.vergi);
    }
    // 12.35 less 10 percent is 11.115, which the server must round up to 11.12. The discount shown
    // is then 12.35 − 11.12 = 1.23.
    EXPECT_EQ(basket[0].net, 11.12);
    EXPECT_EQ(basket[0].indirim, 1.23);
    EXPECT_EQ(IkiHaneYuvarla(tutar - indirim), net); // "Ara Toplam" is the sum of "Net Tutar"

    // The order's VAT, net and gross must equal the basket's sums, and so must the sums of its
    // detail lines.
    ASSERT_TRUE(send());
    const DataTable orders = p->OncekiSiparisler(101)->table();
    EXPECT_EQ(orders.real(0, orders.indexOf(u"VERGI")), vergi);
    EXPECT_EQ(orders.real(0, orders.indexOf(u"NETTUTAR")), net);
    EXPECT_EQ(orders.real(0, orders.indexOf(u"TUTAR")), tutar);
    const int idno = static_cast<int>(orders.integer(0, orders.indexOf(u"IDNO")));
    const DataTable detail = p->SiparisAyrintisi2(101, idno)->table();
    double detailVergi = 0, detailIndirim = 0;
    for (int r = 0; r < detail.rowCount(); ++r) {
        detailVergi = IkiHaneYuvarla(detailVergi + detail.real(r, detail.indexOf(u"VERGITUTARI")));
        detailIndirim = IkiHaneYuvarla(detailIndirim + detail.real(r, detail.indexOf(u"INDIRIMTUTAR")));
    }
    EXPECT_EQ(detailVergi, vergi);
    EXPECT_EQ(detailIndirim, indirim);
}

// A new balance may be at most what is still open of the line: ordered less delivered. Above it the server
// refuses in words and nothing changes.
TEST_F(ServerOrders, ABalanceAboveWhatIsStillOpenIsRefused)
{
    server.setCatalogue({{10001, 100}}, 101, {});
    // A fresh order of 8, so a line with 8 open and 0 delivered exists for stock 10001.
    ASSERT_EQ(add(10001, 8, 100), 1);
    ASSERT_TRUE(send());
    const DataTable open = p->BakiyelerVer2(101)->table();
    int row = -1;
    // The account has earlier orders, so the line is found by stock 10001 and quantity 8. If
    // several match, the last one wins.
    for (int r = 0; r < open.rowCount(); ++r)
        if (open.integer(r, open.indexOf(u"STOK_STOKNO")) == 10001 && open.real(r, open.indexOf(u"MIKTAR")) == 8)
            row = r;
    ASSERT_GE(row, 0);
    const int stokno = 10001, sirano = static_cast<int>(open.integer(row, open.indexOf(u"SIRANO")));
    const int line = static_cast<int>(open.integer(row, open.indexOf(u"STOKHAR_NO")));
    // Reads the line's KALAN again from a fresh BakiyelerVer2 call, or -1 if the line is gone.
    const auto kalan = [&] {
        const DataTable t = p->BakiyelerVer2(101)->table();
        for (int r = 0; r < t.rowCount(); ++r)
            if (t.integer(r, t.indexOf(u"STOKHAR_NO")) == line)
                return t.real(r, t.indexOf(u"KALAN"));
        return -1.0;
    };
    // Passes the new balance twice, together with the stock, the order's sirano and the line's
    // STOKHAR_NO.
    const auto change = [&](double balance) {
        return p->BakiyeDegistir(identity(101), stokno, sirano, line, balance, balance, QStringLiteral("869"));
    };
    // A refusal must come as an EOrderError whose message holds the given words. A call that goes
    // through is recorded as a failure.
    const auto refused = [&](double balance, const QString &words) {
        SCOPED_TRACE(balance);
        try {
            change(balance);
            ADD_FAILURE() << "taken";
        } catch (const ServerError &e) {
            EXPECT_EQ(e.className(), QStringLiteral("EOrderError"));
            EXPECT_TRUE(e.message().contains(words)) << e.message().toStdString();
        }
    };
    // Ordered 8, delivered 0, so at most 8 may stay open. Both 50 and 9 are over that and leave
    // KALAN at 8.
    refused(50, QStringLiteral("bakiye en çok 8 olabilir"));
    refused(9, QStringLiteral("Yeni bakiye 9 olamaz: siparişte 8 adet var, 0 adet teslim edildi"));
    EXPECT_EQ(kalan(), 8);
    change(3);
    EXPECT_EQ(kalan(), 3);
    change(8); // back up to the whole open quantity
    EXPECT_EQ(kalan(), 8);

    // Three delivered: five are open.
    {
        // Marks 3 of the 8 as delivered by writing the database directly. The order line is picked
        // by its sirano, which is the STOKHAR_NO read above.
        QSqlDatabase db = demo_db::open(QStringLiteral("delivered"), server.databasePath());
        ASSERT_TRUE(db.isOpen());
        QSqlQuery q(db);
        q.prepare(QStringLiteral("UPDATE siparis_satir SET teslim_edilen = 3, kalan = 5 WHERE sirano = ?"));
        q.addBindValue(line);
        ASSERT_TRUE(q.exec() && q.numRowsAffected() == 1);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("delivered"));
    // Now 8 − 3 = 5 is the most that may stay open, so 6 is refused and 5 is accepted.
    refused(6, QStringLiteral("3 adet teslim edildi; bakiye en çok 5 olabilir"));
    EXPECT_EQ(kalan(), 5);
    change(5);
    EXPECT_EQ(kalan(), 5);
}

// Every demo invoice comes to what its own lines show: "Toplam", "İndirim Toplam", "Ara Toplam" and "Vergi"
// are the sums of the lines' "Tutar", "İndirim Tutarı", "Net Tutar" and "Vergi", and each line's net is its
// gross less its discount.
TEST_F(ServerBasket, EveryInvoiceAddsUpToItsOwnLines)
{
    int invoices = 0;
    // Walks accounts 100 to 129. REP2 may read every account's statement and invoices.
    for (int carino = 100; carino < 130; ++carino) {
        const DataTable statement = p->CariEkstreVer(carino)->table();
        for (int r = 0; r < statement.rowCount(); ++r) {
            // Only statement rows whose TURADI contains "Fatura" are invoices. Every other row is
            // skipped.
            if (!statement.value(r, u"TURADI").toString().contains(QStringLiteral("Fatura")))
                continue;
            const int idno = statement.value(r, u"IDNO").toInt();
            SCOPED_TRACE(testing::Message() << "account " << carino << " invoice " << idno);
            const DataTable lines = p->FaturaGetir(carino, idno)->table();
            const DataTable alt = p->FaturaAltGetir(idno)->table();
            // Every invoice has exactly one footer row.
            ASSERT_EQ(alt.rowCount(), 1);
            double toplam = 0, indirim = 0, net = 0, vergi = 0;
            for (int l = 0; l < lines.rowCount(); ++l) {
                const double t = lines.real(l, lines.indexOf(u"STOKHAR_TLTUTAR")), i = lines.real(l, lines.indexOf(u"STOKHAR_TOPLAMINDIRIM"));
                const double n = lines.real(l, lines.indexOf(u"STOKHAR_NETTLTUTAR"));
                // For each line, rounded gross minus discount must equal its net. The four sums
                // are rounded after every line.
                EXPECT_EQ(IkiHaneYuvarla(t - i), n);
                toplam = IkiHaneYuvarla(toplam + t);
                indirim = IkiHaneYuvarla(indirim + i);
                net = IkiHaneYuvarla(net + n);
                vergi = IkiHaneYuvarla(vergi + lines.real(l, lines.indexOf(u"STOKHAR_TLVERGI")));
            }
            EXPECT_EQ(alt.real(0, alt.indexOf(u"TOPLAM")), toplam);
            EXPECT_EQ(alt.real(0, alt.indexOf(u"TOPLAMINDIRIM")), indirim);
            EXPECT_EQ(alt.real(0, alt.indexOf(u"MATRAH")), net);
            EXPECT_EQ(alt.real(0, alt.indexOf(u"KDVTUTAR")), vergi);
            EXPECT_EQ(alt.real(0, alt.indexOf(u"KDVDAHIL")), IkiHaneYuvarla(net + vergi));
            // The statement's BORC for the invoice equals the footer's KDVDAHIL, which is net plus
            // VAT rounded.
            EXPECT_EQ(statement.value(r, u"BORC").toDouble(), alt.real(0, alt.indexOf(u"KDVDAHIL"))); // what the statement debits
            ++invoices;
        }
    }
    // More than 20 invoices must have been checked, so a run that found none or only a few fails.
    EXPECT_GT(invoices, 20);
}

// An order save cut short by the server dying leaves the whole order or none of it.
constexpr int kDealerAccount = 100; // the demo dealer's own account

// All four rounds use the same database file. A new server process each round finds the orders of
// the rounds before.
TEST(ServerOrderAtomicity, AKilledServerLeavesAllOrNothing)
{
    QTemporaryDir dir;
    const QStringList args = {QStringLiteral("--db"), dir.filePath(QStringLiteral("demo.db")), QStringLiteral("--demo"),
                              QStringLiteral("--demo-stocks"), QStringLiteral("200")};
    constexpr int kLines = 60;
    int wholeOrders = 0;
    // Filled only in round 0, before any save of this test, so later rounds can tell their own
    // orders from the demo's.
    std::set<qint64> history; // the demo account's orders before the test's saves
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // Each round starts its own server, empties the dealer's basket and adds 60 lines of
        // stocks 10001–10060.
        auto server = std::make_unique<ServerProcess>(args);
        ASSERT_NE(server->port(), 0);
        {
            TcpConnection c(QStringLiteral("127.0.0.1"), server->port());
            demoGirisi(c);
            c.open();
            TServerMethods1Client p(&c);
            if (round == 0) {
                const DataTable before = p.OncekiSiparisler(kDealerAccount)->table();
                for (int r = 0; r < before.rowCount(); ++r)
                    history.insert(before.integer(r, before.indexOf(u"IDNO")));
            }
            p.SepetHepsiniSil(identity(kDealerAccount));
            for (int i = 0; i < kLines; ++i)
                p.SepetEkle2(identity(kDealerAccount), kDealerAccount, 10001 + i, QString(), QString(), 1, 18, 10, 0, 1, 0, 0, 0, 0);
        }
        const quint16 port = server->port();
        // The save runs on its own thread and connection so the main thread can kill the process
        // while the call is in progress.
        std::thread sender([port] {
            try {
                TcpConnection c(QStringLiteral("127.0.0.1"), port);
                demoGirisi(c);
                c.open();
                // A call cut off by the kill ends in RemoteError. The thread catches it, so join()
                // always returns.
                TServerMethods1Client(&c).SiparisKaydet(identity(kDealerAccount), kDealerAccount, 2, 1, QStringLiteral("yarıda"), 1, 1);
            } catch (const RemoteError &) {
                // the server died under the call
            }
        });
        // The kill races the save. It may land before, during or after the write, so the checks
        // below accept either a whole order or none.
        if (round > 0) // round 0 lets the save finish; the others kill it as early as they can
            server->process().kill();
        sender.join();
        // The killed process's object is released before a new server opens the same database
        // file.
        server.reset();

        ServerProcess again(args);
        TcpConnection c(QStringLiteral("127.0.0.1"), again.port());
        demoGirisi(c);
        c.open();
        TServerMethods1Client p(&c);
        const int inBasket = p.SepetVer2(kDealerAccount).rowCount();
        const DataTable orders = p.OncekiSiparisler(kDealerAccount)->table();
        int ordered = 0;
        // Orders from round 0's history are skipped. Every other order must hold all 60 lines.
        for (int r = 0; r < orders.rowCount(); ++r) {
            if (history.count(orders.integer(r, orders.indexOf(u"IDNO"))))
                continue;
            const int lineCount = p.SiparisAyrintisi2(kDealerAccount, static_cast<int>(orders.integer(r, orders.indexOf(u"IDNO"))))->table().rowCount();
            EXPECT_EQ(lineCount, kLines); // never part of an order
            ordered += lineCount;
        }
        // Orders seen so far come from earlier whole rounds, plus this round's 60 lines if its
        // basket came back empty.
        EXPECT_EQ(ordered, wholeOrders * kLines + (inBasket == 0 ? kLines : 0));
        // The basket holds either none of the 60 lines or all of them, never part.
        EXPECT_TRUE(inBasket == 0 || inBasket == kLines) << inBasket;
        if (inBasket == 0)
            ++wholeOrders;
        // The order count grows by exactly one for each round whose save went through.
        EXPECT_EQ(orders.rowCount(), static_cast<int>(history.size()) + wholeOrders);
    }
    EXPECT_GE(wholeOrders, 1); // round 0 at least
}

// ---- the web site of the running server ----

namespace {

// One HTTP/1.0 exchange over a plain socket: status line and body.
std::pair<QByteArray, QByteArray> http(quint16 port, const QByteArray &request)
{
    // Returns an empty status and body if the connection does not succeed within 5 s.
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!s.waitForConnected(5000))
        return {};
    s.write(request);
    s.waitForBytesWritten(5000);
    // Read until the headers and Content-Length bytes of body are in (the server may keep the connection).
    QByteArray reply;
    qsizetype split = -1, length = -1;
    // Keeps reading while data arrives within 5 s or bytes are still buffered. Without a
    // Content-Length it reads until the server closes the connection or goes quiet.
    while (s.waitForReadyRead(5000) || s.bytesAvailable() > 0) {
        reply += s.readAll();
        if (split < 0 && (split = reply.indexOf("\r\n\r\n")) >= 0) {
            // The header name is searched case-insensitively, and only when it lies before the
            // blank line, so body text cannot be read as a header.
            const qsizetype at = reply.toLower().indexOf("content-length:");
            // 15 is the length of "content-length:". For example, "Content-Length: 4\r\n" gives 4.
            length = at >= 0 && at < split ? reply.mid(at + 15, reply.indexOf("\r\n", at) - at - 15).trimmed().toLongLong() : -1;
        }
        // For example, with split at 38 and a length of 4, reading stops once the reply holds 38 +
        // 4 + 4 = 46 bytes.
        if (split >= 0 && length >= 0 && reply.size() >= split + 4 + length)
            break;
    }
    // The status line is everything up to the first CRLF. Without a blank line the body is empty.
    return {reply.left(reply.indexOf("\r\n")), split < 0 ? QByteArray() : reply.mid(split + 4)};
}

} // namespace

TEST(ServerWebSite, PicturesAndTheRequestFormReachTheDatabase)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("demo.db"));
    ServerProcess server({QStringLiteral("--db"), file, QStringLiteral("--demo"), QStringLiteral("--demo-stocks"), QStringLiteral("50")});
    ASSERT_NE(server.httpPort(), 0);

    // A stock that has a picture.
    int withPicture = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("webtest"));
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        // The stock to fetch is taken from the file itself, through a separate connection that is
        // closed before the requests.
        QSqlQuery q(QStringLiteral("SELECT no FROM stok WHERE resim = 1 LIMIT 1"), db);
        ASSERT_TRUE(q.next());
        withPicture = q.value(0).toInt();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("webtest"));

    const auto [status, body] = http(server.httpPort(), "GET /resimgoster.ashx?id=" + QByteArray::number(withPicture) + " HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(status.contains("200")) << status.constData();
    // A picture must be larger than 1200 bytes to count.
    EXPECT_GT(body.size(), 1200); // the client ignores anything smaller
    EXPECT_TRUE(body.startsWith("\xFF\xD8")) << "not a JPEG";
    // An id with no stock behind it is answered with 404.
    EXPECT_TRUE(http(server.httpPort(), "GET /resimgoster.ashx?id=99999999 HTTP/1.0\r\n\r\n").first.contains("404"));

    const QByteArray form = "firma=%C3%96Z+OTO&telefon=0532+111+22+33&not=Merhaba";
    // carino, kullanici and id come in the query string and the form in the body. Content-Length
    // is computed from the form so the server reads exactly that many bytes.
    const auto posted = http(server.httpPort(), "POST /formmailgonder.aspx?carino=0&kullanici=%20&id=ABC-123 HTTP/1.0\r\n"
                                                "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                                                    + QByteArray::number(form.size()) + "\r\n\r\n" + form);
    EXPECT_TRUE(posted.first.contains("200")) << posted.first.constData();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("webtest2"));
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        // The saved message must carry the query string's id in kimlik and the decoded form text
        // in icerik.
        QSqlQuery q(QStringLiteral("SELECT tur, kimlik, icerik FROM giden"), db);
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(1).toString(), QStringLiteral("ABC-123"));
        EXPECT_TRUE(q.value(2).toString().contains(QStringLiteral("ÖZ OTO")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("webtest2"));
}

// What the server announces and publishes, set from outside: the client version of the identity record, and
// `tarvik-server publish` changing the news, the banners and the adverts of a running server.

namespace {

// exitCode stays -1 when the command did not finish in time or did not exit normally.
struct CommandRun
{
    int exitCode = -1;
    QByteArray out, err;
};

// Waits up to 30 s. On timeout the default CommandRun, with an exit code of -1 and no output, is
// returned.
CommandRun runServerCommand(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(TARVIK_SERVER_EXE), args);
    if (!p.waitForFinished(30000))
        return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(), p.readAllStandardError()};
}

// Returns the file's path, or an empty string if it could not be opened or fully written.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile f(dir.filePath(name));
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return {};
    return f.fileName();
}

// A file of `size` zero bytes, made without writing them.
QString sparseFile(const QTemporaryDir &dir, const QString &name, qint64 size)
{
    // resize() sets the length without writing the bytes.
    QFile f(dir.filePath(name));
    if (!f.open(QIODevice::WriteOnly) || !f.resize(size))
        return {};
    return f.fileName();
}

// A null stream reads as an empty byte array, so comparisons need no separate null check.
QByteArray readAll(QIODevice *stream)
{
    return stream ? stream->readAll() : QByteArray();
}

} // namespace

TEST(ServerIdentity, TheClientVersionOptionIsTheVersionOfTheIdentityRecord)
{
    QTemporaryDir dir;
    // 7 and 0 are both valid. Each version gets its own database file, and no --demo is given, so
    // the machine is unregistered and only the version is checked.
    for (const int version : {7, 0}) {
        SCOPED_TRACE(version);
        ServerProcess server({QStringLiteral("--db"), dir.filePath(QStringLiteral("v%1.db").arg(version)), QStringLiteral("--client-version"),
                              QString::number(version)});
        ASSERT_NE(server.port(), 0);
        TcpConnection c(QStringLiteral("127.0.0.1"), server.port());
        c.setCredentials({QString(), QString(), QStringLiteral("00-00-5E-00-53-01")});
        c.open();
        TServerMethods1Client p(&c);
        const TSonucBilgisi *b = p.BuyukGetir(QStringLiteral("00-00-5E-00-53-01"));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->Version(), version);
    }
    // Refused values: negative, not a number, a fraction, one past the largest int, an empty
    // value, and a missing value.
    for (const QStringList &bad : {QStringList{QStringLiteral("-1")}, QStringList{QStringLiteral("abc")}, QStringList{QStringLiteral("4.5")},
                                   QStringList{QStringLiteral("2147483648")}, QStringList{QString()}, QStringList{}}) {
        SCOPED_TRACE(bad.join(u' ').toStdString());
        const CommandRun r = runServerCommand(QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--http"),
                                                          QStringLiteral("127.0.0.1:0"), QStringLiteral("--client-version")}
                                              + bad);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.contains("--client-version needs a whole number")) << r.err.constData();
        // The process exits with 2 before it prints that it is listening.
        EXPECT_FALSE(r.out.contains("listening"));
    }
}

TEST(ServerPublishing, PublishChangesWhatTheRunningServerServesOrNothing)
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("demo.db"));
    ServerProcess server({QStringLiteral("--db"), db, QStringLiteral("--demo"), QStringLiteral("--demo-stocks"), QStringLiteral("50")});
    ASSERT_NE(server.port(), 0);
    TcpConnection c(QStringLiteral("127.0.0.1"), server.port());
    demoGirisi(c);
    c.open();
    TServerMethods1Client p(&c);
    std::int64_t size = -1;
    // The first banner and the 8 adverts before publishing show what a run that changes nothing
    // must leave in place.
    const QByteArray header = readAll(p.BannerResimVer(size));
    ASSERT_FALSE(header.isEmpty());
    ASSERT_EQ(p.AcilisReklamAdet(), 8);

    // Any bytes are published as they are; the client decides what it can show.
    const QByteArray band = "BM" + QByteArray(60, '\x07'), first = "\xFF\xD8 first advert", second = "\xFF\xD8 second advert";
    // The banner file is "BM" plus 60 bytes, 62 in all, which the command reports as "banner3 62
    // bytes".
    const QString bandFile = writeFile(dir, QStringLiteral("band.bmp"), band);
    const QString firstFile = writeFile(dir, QStringLiteral("first.jpg"), first);
    const QString secondFile = writeFile(dir, QStringLiteral("second.jpg"), second);
    const QString news = QStringLiteral("<b>Kış kampanyası</b> başladı: ığüşöçİĞÜŞÖÇ");
    // One run sets the news, withdraws banner2 with "none", replaces banner3, and clears the
    // adverts before adding two. The second advert has an empty action.
    const CommandRun published = runServerCommand({QStringLiteral("publish"), QStringLiteral("--db"), db, QStringLiteral("--news"), news,
                                                   QStringLiteral("--banner2"), QStringLiteral("none"), QStringLiteral("--banner3"), bandFile,
                                                   QStringLiteral("--adverts-clear"), QStringLiteral("--advert"), QStringLiteral("Kış Kampanyası"),
                                                   QStringLiteral("#KAMPANYA#"), firstFile, QStringLiteral("--advert"),
                                                   QStringLiteral("Depomuz Taşındı"), QString(), secondFile});
    ASSERT_EQ(published.exitCode, 0) << published.err.constData();
    // The report says what was changed: the news text's length in characters, 8 adverts removed
    // and 2 added.
    EXPECT_EQ(QString::fromUtf8(published.out),
              QStringLiteral("published in %1: news text of %2 characters; banner2 withdrawn; banner3 62 bytes; adverts: 8 removed, 2 added, 2 in all\n")
                  .arg(db)
                  .arg(news.size()));

    // What the server serves on its next calls, on the connection it already had.
    const auto expectPublished = [&] {
        // The already open connection p sees the new news without reconnecting.
        EXPECT_EQ(p.KayanYaziGetir(), news);
        std::int64_t n = -1;
        // The first banner was not named in the command, so it is served byte for byte as before.
        EXPECT_EQ(readAll(p.BannerResimVer(n)), header); // not named: unchanged
        EXPECT_EQ(n, header.size());
        // The withdrawn banner2 comes back as an empty stream with a length of 0.
        EXPECT_TRUE(readAll(p.BannerResimVer2(n)).isEmpty());
        EXPECT_EQ(n, 0);
        EXPECT_EQ(readAll(p.BannerResimVer3(n)), band);
        EXPECT_EQ(n, band.size());
        ASSERT_EQ(p.AcilisReklamAdet(), 2);
        const struct
        {
            QString title, action;
            QByteArray picture;
        } adverts[] = {{QStringLiteral("Kış Kampanyası"), QStringLiteral("#KAMPANYA#"), first}, {QStringLiteral("Depomuz Taşındı"), QString(), second}};
        const TAcilisEkranlariki *all = p.AcilisEkranlarVer2();
        ASSERT_NE(all, nullptr);
        ASSERT_EQ(all->Ekranlar().size(), 2u);
        for (int i = 0; i < 2; ++i) {
            const TAcilisEkran *e = p.AcilisREklamVer(i);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->Baslik(), adverts[i].title);
            EXPECT_EQ(e->Arama(), adverts[i].action);
            // An advert's picture comes as hex text and is decoded back to the published bytes.
            EXPECT_EQ(QByteArray::fromHex(e->Resim().toLatin1()), adverts[i].picture);
            EXPECT_EQ(all->Ekranlar()[std::size_t(i)]->Baslik(), adverts[i].title);
        }
        // Cell (0, 3) of BalonGetir's first row follows the number of adverts, now 2.
        EXPECT_EQ(p.BalonGetir(identity(100))->table().integer(0, 3), 2); // the announcements' counter follows
    };
    // Checked once now, and again after the refused commands, to show that they wrote nothing.
    expectPublished();

    // Refused: nothing of what the command asks for is written, not even its good parts.
    const QString empty = writeFile(dir, QStringLiteral("empty.gif"), QByteArray());
    // One byte over the 8388608-byte limit for a picture.
    const QString huge = sparseFile(dir, QStringLiteral("huge.gif"), 8 * 1024 * 1024 + 1);
    // 5 MiB is within the limit alone, but two such adverts together are too large.
    const QString large = sparseFile(dir, QStringLiteral("large.jpg"), 5 * 1024 * 1024);
    const QString good = QStringLiteral("--news"), goodText = QStringLiteral("BOZUK");
    // Every refused case also asks for --news BOZUK. The news staying unchanged shows the good
    // part was dropped along with the bad.
    const struct
    {
        QStringList args;
        int exitCode;
        const char *error;
    } refused[] = {
        {{good, goodText, QStringLiteral("--banner1"), dir.filePath(QStringLiteral("missing.gif"))}, 1, "missing.gif: no such file"},
        {{good, goodText, QStringLiteral("--banner1"), empty}, 1, "the file is empty"},
        {{good, goodText, QStringLiteral("--banner1"), huge}, 1, "more than the 8388608 bytes a picture may have"},
        {{good, goodText, QStringLiteral("--advert"), QStringLiteral("T"), QString(), dir.path()}, 1, "not a regular file"},
        // Written, then found too large together for the one answer that carries every advert: rolled back.
        {{good, goodText, QStringLiteral("--adverts-clear"), QStringLiteral("--advert"), QStringLiteral("A"), QString(), large,
          QStringLiteral("--advert"), QStringLiteral("B"), QString(), large},
         1, "use smaller pictures"},
        {{good, goodText, QStringLiteral("--banner4"), bandFile}, 2, "unknown argument --banner4"},
        {{good, goodText, QStringLiteral("--advert"), QStringLiteral("T"), QString()}, 2, "--advert needs TITLE ACTION PICTURE"},
        {{good, goodText, good, goodText}, 2, "--news is given twice"},
        {{}, 2, "nothing to change"},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.args.join(u' ').toStdString());
        const CommandRun run = runServerCommand(QStringList{QStringLiteral("publish"), QStringLiteral("--db"), db} + r.args);
        // Exit code 1 is for files that cannot be used, 2 for bad arguments. A refused command
        // prints nothing to standard output.
        EXPECT_EQ(run.exitCode, r.exitCode);
        EXPECT_TRUE(run.err.contains(r.error)) << run.err.constData();
        EXPECT_TRUE(run.out.isEmpty()) << run.out.constData();
    }
    // Errors about the database itself: --db missing, a file that is not a database, and a path
    // with no file. The path case must not create the file.
    for (const auto &[args, error] : {std::pair{QStringList{good, goodText}, "publish needs --db FILE"},
                                      std::pair{QStringList{QStringLiteral("--db"), bandFile, good, goodText}, "not a database"},
                                      std::pair{QStringList{QStringLiteral("--db"), dir.filePath(QStringLiteral("none.db")), good, goodText},
                                                "no such database"}}) {
        SCOPED_TRACE(error);
        const CommandRun run = runServerCommand(QStringList{QStringLiteral("publish")} + args);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_TRUE(run.err.contains(error)) << run.err.constData();
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("none.db"))));
    // Same state as after the successful publish.
    expectPublished();

    // An empty text withdraws the news.
    const CommandRun withdrawn = runServerCommand({QStringLiteral("publish"), QStringLiteral("--db"), db, QStringLiteral("--news"), QString()});
    ASSERT_EQ(withdrawn.exitCode, 0) << withdrawn.err.constData();
    // An empty --news value withdraws the news, and the report says so in place of a character
    // count.
    EXPECT_EQ(withdrawn.out, "published in " + db.toUtf8() + ": news withdrawn\n");
    EXPECT_TRUE(p.KayanYaziGetir().isEmpty());
}
