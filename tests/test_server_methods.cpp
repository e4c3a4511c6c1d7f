// Every method the client calls, through the client's proxy, against a fresh demo server: the columns the
// windows bind and read, and the invariants that tie the methods together (counters and the lists they
// count, keys that travel from one result into later calls, amounts that meet on screen).
//
// The cases come in phases, one test each, on a demo server shared by the suite (ctest runs each phase in
// a process, and so on a server, of its own). A phase makes the state it needs first (an empty basket, an
// order sent) and its cases run in order, handing keys on; a failing phase leaves the others running.

#include "errors.h"
#include "demo_login.h"
#include "postgres_support.h"
#include "localenv.h"
#include "server_process.h"
#include "servermethods.h"

#include <QDate>
#include <QIODevice>
#include <QImage>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <set>

using namespace tarvik;

namespace {

// What the client calls, as its windows call it.
const std::set<std::string> kClientMethods = {
    "BuyukGetir", "StokAraGetir", "SepetVer2", "SepetEkle2", "SepetGuncelle2", "SepetSatirSil", "SepetHepsiniSil",
    "SepetSecimGuncelle", "CariVadeGunGecmismiBul", "TeslimVer", "KargoVer", "KargolarVer", "SiparisKaydet", "OncekiSiparisler",
    "SiparisAyrintisi2", "SiparisAytintisiDip", "TumSiparislerVer", "BakiyelerVer2", "BakiyeDuzenle", "BakiyeDegistir",
    "BakiyeFiyatDegistir", "CariEkstreVer", "FaturaGetir", "FaturaAltGetir", "Tahsilat", "SanalposSiranoVer", "SAnalPosPdfVer",
    "YenilerVer2", "KampanyaliVer2", "AcilisEkranlarVer2", "KayanYaziGetir", "BalonGetir", "BannerResimVer", "BannerResimVer2",
    "BannerResimVer3", "AcilisReklamAdet", "AcilisREklamVer", "ResimVer5", "CariAra", "CariSepetVer", "SepetSayisi",
    "TusSonuclariVer", "RaporGetir", "RaporAlinanSiparisler", "RaporEnCokSatilanStoklar", "MobilCariBilgisiGetir",
    "MailGonserCari", "MailGonserCariNormal"};

// Account number the dealer's identity record must carry (BuyukGetir checks its CARINO), and whose
// basket, orders, balances and statement every dealer case reads.
constexpr int kDealerAccount = 100; // the demo dealer's account
// Seller number put into representative() and sent as the seller by the representative's repricing
// call in SepetGuncelle2.
constexpr int kRepWithPricing = 3;  // REP2, user type 2: every account

// Checks that each named column exists and has the given type. The ASSERT_GE returns only from
// this helper, so a missing column ends this check, not the case that called it. The case goes on
// with its own expectations.
void expectColumns(const DataTable &t, std::initializer_list<std::pair<const char16_t *, DbxType>> columns)
{
    // The column name is printed with each failure so the report shows which column is missing or
    // has the wrong type.
    for (const auto &[name, type] : columns) {
        const int c = t.indexOf(name);
        ASSERT_GE(c, 0) << QString::fromUtf16(name).toStdString();
        EXPECT_EQ(t.column(c).type, type) << QString::fromUtf16(name).toStdString();
    }
}

// Adds one column over every row through DataTable::real. An empty table gives 0. FaturaAltGetir
// and Tahsilat compare these sums with the totals the server reports.
double sum(const DataTable &t, QStringView column)
{
    double s = 0;
    const int c = t.indexOf(column);
    for (int r = 0; r < t.rowCount(); ++r)
        s += t.real(r, c);
    return s;
}

// A null stream reads as an empty array. The size checks after it then compare the reported size
// with 0.
QByteArray readStream(QIODevice *stream)
{
    return stream ? stream->readAll() : QByteArray();
}

// Counts whole days from the fixed base date in the code to d. The base date itself gives 0, the
// day after gives 1, and earlier days give negative counts. The report methods take their period
// bounds in this form.
double dayCount(const QDate &d)
{
    return static_cast<double>(QDate(1899, 12, 30).daysTo(d));
}

// State shared by all cases of a suite. The proxies are borrowed from ServerMethods::Shared, which
// owns them. The integer keys start at 0 and are filled by one case for later ones to use.
struct Context
{
    // Null until SetUpTestSuite opens the dealer's connection. Every case dereferences it without
    // checking, so SetUp refuses to run a phase when set-up recorded an error.
    TServerMethods1Client *p = nullptr;    // the dealer, on this computer
    TServerMethods1Client *rep = nullptr;  // REP2 (type 2: every account, may reprice), on a machine of his
    TServerMethods1Client *rep1 = nullptr; // REP1 (type 1: his own customers), on a machine of his
    // This computer's id from BilgisayarIdAl. It is sent to BuyukGetir, MobilCariBilgisiGetir and
    // both mail methods.
    QString machine;
    // Either a file in the suite's temporary directory or the database made by TestPostgres.
    // outbox() and the machine registration open it directly, beside the server.
    QString dbPath;
    // Copy of the record BuyukGetir returned. me() and representative() start from it.
    TSonucBilgisi dealer;
    // Handed from case to case.
    int basketLine = 0, order = 0, invoice = 0, collection = 0, payment = 0;

    // Builds a fresh copy on each call. The server calls take the record as a std::unique_ptr, so
    // each call needs its own.
    std::unique_ptr<TSonucBilgisi> me() const
    {
        auto b = std::make_unique<TSonucBilgisi>();
        b->Kopyala(dealer);
        return b;
    }
    // The dealer's record with seller number kRepWithPricing and customer type 2. CariAra changes
    // the seller number to 2 to act as REP1.
    std::unique_ptr<TSonucBilgisi> representative() const
    {
        auto b = me();
        b->setSirano(kRepWithPricing);
        b->setMusteriTipi(2);
        return b;
    }
    // The dealer's account statement as a table. Cases compare its rows with invoices and
    // collections.
    DataTable statement() const { return p->CariEkstreVer(kDealerAccount)->table(); }
    // Counts rows of giden whose tur equals kind, through a connection of its own named
    // "outbox-check". It returns -1 when the database does not open or the query fails. In that
    // case both counts of a mail case are -1 and the before + 1 expectation fails.
    int outbox(const QString &kind) const
    {
        QSqlDatabase db = demo_db::open(QStringLiteral("outbox-check"), dbPath);
        int n = -1;
        if (db.isOpen()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT count(*) FROM giden WHERE tur = ?"));
            q.addBindValue(kind);
            if (q.exec() && q.next())
                n = q.value(0).toInt();
        }
        // The handle is dropped first because QSqlDatabase::removeDatabase warns and leaves the
        // connection in use while a QSqlDatabase still refers to it.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("outbox-check"));
        return n;
    }
};

using Case = std::pair<const char *, std::function<void(Context &)>>;

// Maps each client method name to its check. The table is built once. The order here means
// nothing; phases() chooses which cases run together and in what order.
const std::vector<Case> &cases()
{
    static const std::vector<Case> table = {
        {"BuyukGetir",
         [](Context &x) {
             const TSonucBilgisi *b = x.p->BuyukGetir(x.machine);
             ASSERT_NE(b, nullptr);
             EXPECT_TRUE(b->Varmi());
             EXPECT_EQ(b->Version(), 4);
             EXPECT_EQ(b->CARINO(), kDealerAccount);
             // Copies the record so that me() reflects the server's current answer for this
             // computer.
             x.dealer.Kopyala(*b);
         }},
        {"StokAraGetir",
         [](Context &x) {
             const DataTable t = x.p->StokAraGetir(QStringLiteral("FREN BALATASI"), x.me());
             ASSERT_GT(t.rowCount(), 0);
             expectColumns(t, {{u"STOK_STOKNO", DbxType::Int32}, {u"IND1", DbxType::Double}, {u"IND4", DbxType::Double},
                               {u"K", DbxType::Int32}, {u"Y", DbxType::Int32}, {u"INDIRIMYAZI", DbxType::WideString},
                               {u"KDVDAHIL", DbxType::Double}, {u"FIYAT", DbxType::Double}, {u"DURUM", DbxType::Int32}});
         }},
        {"YenilerVer2", [](Context &x) { EXPECT_GT(x.p->YenilerVer2(kDealerAccount).rowCount(), 0); }},
        {"KampanyaliVer2", [](Context &x) { EXPECT_GT(x.p->KampanyaliVer2(kDealerAccount, 4).rowCount(), 0); }},
        {"ResimVer5",
         [](Context &x) {
             // Size starts at -1 so the equality below shows the server set it.
             std::int64_t size = -1;
             QByteArray jpeg;
             // Tries stocks 10001 to 10009 and stops at the first one with a picture. If none has
             // a picture, jpeg stays empty and the image check fails.
             for (int stok = 10001; stok < 10010 && jpeg.isEmpty(); ++stok)
                 jpeg = readStream(x.p->ResimVer5(stok, size));
             EXPECT_EQ(size, jpeg.size());
             EXPECT_FALSE(QImage::fromData(jpeg, "JPEG").isNull());
         }},
        {"SepetEkle2",
         [](Context &x) {
             // Adds stocks 10005 and 10006. Each call must return 1. SepetVer2 then expects
             // exactly these two lines, so the basket must start empty; the Basket phase's
             // emptyBasket makes sure it does.
             EXPECT_EQ(x.p->SepetEkle2(x.me(), kDealerAccount, 10005, QString(), QString(), 2, 20, 100, 10, x.dealer.Sirano(), 0, 0, 0, 0), 1);
             EXPECT_EQ(x.p->SepetEkle2(x.me(), kDealerAccount, 10006, QString(), QString(), 1, 20, 50, 0, x.dealer.Sirano(), 0, 0, 0, 0), 1);
         }},
        {"SepetVer2",
         [](Context &x) {
             const DataTable t = x.p->SepetVer2(kDealerAccount);
             // ASSERT_EQ ends this case if the basket does not hold exactly two lines. Without it,
             // the row reads below would run on the wrong table.
             ASSERT_EQ(t.rowCount(), 2);
             expectColumns(t, {{u"SIRANO", DbxType::Int32}, {u"STOKNO", DbxType::Int32}, {u"SEC", DbxType::Int32},
                               {u"MIKTAR", DbxType::Double}, {u"TUTAR", DbxType::Double}, {u"INDIRIMTUTAR", DbxType::Double},
                               {u"NETTUTAR", DbxType::Double}, {u"VERGITUTARI", DbxType::Double}});
             // On every line the net amount is the gross amount less the discount, to half a cent.
             for (int r = 0; r < t.rowCount(); ++r)
                 EXPECT_NEAR(t.value(r, u"TUTAR").toDouble() - t.value(r, u"INDIRIMTUTAR").toDouble(), t.value(r, u"NETTUTAR").toDouble(), 0.005);
             // Keeps the first line's SIRANO. SepetGuncelle2 and SepetSecimGuncelle address that
             // line by it.
             x.basketLine = static_cast<int>(t.integer(0, t.indexOf(u"SIRANO")));
         }},
        {"SepetGuncelle2",
         [](Context &x) {
             // Finds the saved line in a two-line basket: row 0 if its SIRANO matches, otherwise
             // row 1. This works only while the basket holds exactly two lines.
             auto row = [&](const DataTable &t) { return t.value(0, u"SIRANO").toInt() == x.basketLine ? 0 : 1; };
             const DataTable before = x.p->SepetVer2(kDealerAccount);
             // The catalogue's unit price for the line. The dealer's update must leave it
             // unchanged.
             const double stored = before.value(row(before), u"BIRIMFIYAT").toDouble();
             // The dealer changes the quantity; the price he sends is not his to set.
             x.p->SepetGuncelle2(x.me(), kDealerAccount, 10005, QString(), QString(), 3, 20, 90, 10, x.dealer.Sirano(), x.basketLine, 0, 0, 0);
             // A quantity of 3 must be stored, while the price of 90 sent with it must be ignored.
             DataTable t = x.p->SepetVer2(kDealerAccount);
             EXPECT_EQ(t.value(row(t), u"MIKTAR").toDouble(), 3);
             EXPECT_EQ(t.value(row(t), u"BIRIMFIYAT").toDouble(), stored);
             // A representative may type a price over the catalogue's.
             const double higher = std::round(stored * 150) / 100;
             // Same line through REP2's connection, with kRepWithPricing as the seller. Quantity 4
             // and the typed price must both be stored.
             x.rep->SepetGuncelle2(x.me(), kDealerAccount, 10005, QString(), QString(), 4, 20, higher, 10, kRepWithPricing, x.basketLine, 0, 0, 0);
             t = x.p->SepetVer2(kDealerAccount);
             EXPECT_EQ(t.value(row(t), u"MIKTAR").toDouble(), 4);
             EXPECT_EQ(t.value(row(t), u"BIRIMFIYAT").toDouble(), higher);
         }},
        {"SepetSecimGuncelle",
         [](Context &x) {
             // Clears the selection, then sets it again, so the final state is selected. The loop
             // then expects every line selected, including the line this case never touched.
             x.p->SepetSecimGuncelle(x.basketLine, 0);
             x.p->SepetSecimGuncelle(x.basketLine, 1);
             const DataTable t = x.p->SepetVer2(kDealerAccount);
             for (int r = 0; r < t.rowCount(); ++r)
                 EXPECT_EQ(t.value(r, u"SEC").toInt(), 1);
         }},
        {"CariVadeGunGecmismiBul",
         [](Context &x) {
             // Shown as it comes; an account that owes nothing past its term gets no warning.
             const QString warning = x.p->CariVadeGunGecmismiBul(kDealerAccount);
             // Either no warning or one containing the expected phrase. The server's text is not
             // otherwise checked.
             EXPECT_TRUE(warning.isEmpty() || warning.contains(QStringLiteral("Vadesi geçmiş")));
         }},
        {"TeslimVer", [](Context &x) { EXPECT_GE(x.p->TeslimVer()->table().rowCount(), 2); }},
        {"KargoVer", [](Context &x) { EXPECT_GE(x.p->KargoVer()->table().rowCount(), 1); }},
        {"KargolarVer",
         [](Context &x) {
             // Checks only that the columns exist and have the right types. An empty list still
             // passes.
             const DataTable t = x.p->KargolarVer(1)->table();
             expectColumns(t, {{u"ADI", DbxType::WideString}, {u"SIRANO", DbxType::Int32}, {u"UYARI", DbxType::WideString}});
         }},
        {"SiparisKaydet",
         [](Context &x) {
             // Number of earlier orders, taken before sending. The count must grow by exactly one.
             const int before = x.p->OncekiSiparisler(kDealerAccount)->table().rowCount();
             // Sends the basket that basketOfTwo filled. "Deneme" is the message
             // SiparisAytintisiDip must give back later.
             EXPECT_TRUE(x.p->SiparisKaydet(x.me(), kDealerAccount, 2, 1, QStringLiteral("Deneme"), x.dealer.Sirano(), 1));
             // Sending the order empties the basket.
             EXPECT_EQ(x.p->SepetVer2(kDealerAccount).rowCount(), 0);
             EXPECT_EQ(x.p->OncekiSiparisler(kDealerAccount)->table().rowCount(), before + 1);
         }},
        {"OncekiSiparisler",
         [](Context &x) {
             const DataTable t = x.p->OncekiSiparisler(kDealerAccount)->table();
             expectColumns(t, {{u"IDNO", DbxType::Int32}, {u"TUTAR", DbxType::Double}, {u"NETTUTAR", DbxType::Double},
                               {u"VERGI", DbxType::Double}, {u"DURUM", DbxType::WideString}});
             // Keeps row 0's IDNO. This relies on the newest order coming first. The next three
             // cases read the order just sent through it.
             x.order = static_cast<int>(t.integer(0, t.indexOf(u"IDNO"))); // the newest first
         }},
        {"SiparisAyrintisi2",
         [](Context &x) {
             const DataTable t = x.p->SiparisAyrintisi2(kDealerAccount, x.order)->table();
             // Two lines, the same count as the basket it was made from.
             EXPECT_EQ(t.rowCount(), 2);
             expectColumns(t, {{u"STOKHAR_NO", DbxType::Int32}, {u"KALAN", DbxType::Double}, {u"ILKFIYAT", DbxType::Double}});
         }},
        {"SiparisAytintisiDip",
         [](Context &x) { EXPECT_EQ(x.p->SiparisAytintisiDip(0, x.order)->SizinMesaj(), QStringLiteral("Deneme")); }},
        {"TumSiparislerVer", [](Context &x) { EXPECT_GE(x.p->TumSiparislerVer(kDealerAccount, 10005)->table().rowCount(), 1); }},
        {"BakiyelerVer2",
         [](Context &x) {
             const DataTable t = x.p->BakiyelerVer2(kDealerAccount)->table();
             // orderSent gave this phase an order of two lines, so at least two balances are open.
             ASSERT_GE(t.rowCount(), 2); // at least the order just sent
             const DataTable orders = x.p->OncekiSiparisler(kDealerAccount)->table();
             // The IDNOs of the dealer's orders. Every open balance must point to one of them.
             std::set<qint64> orderNumbers;
             for (int r = 0; r < orders.rowCount(); ++r)
                 orderNumbers.insert(orders.integer(r, orders.indexOf(u"IDNO")));
             std::set<std::pair<qint64, qint64>> keys;
             for (int r = 0; r < t.rowCount(); ++r) {
                 EXPECT_GT(t.value(r, u"KALAN").toDouble(), 0);
                 EXPECT_TRUE(orderNumbers.count(t.integer(r, t.indexOf(u"IDNO"))));
                 keys.insert({t.integer(r, t.indexOf(u"SIRANO")), t.integer(r, t.indexOf(u"STOKHAR_NO"))});
             }
             // If two rows shared the (SIRANO, STOKHAR_NO) pair, the set would hold fewer entries
             // than the table has rows.
             EXPECT_EQ(keys.size(), std::size_t(t.rowCount())); // the pair identifies the line
         }},
        {"BakiyeDegistir",
         [](Context &x) {
             const DataTable t = x.p->BakiyelerVer2(kDealerAccount)->table();
             // Every step of this case works on row 0's line, looked up again by its STOKHAR_NO
             // after the change.
             const int line = static_cast<int>(t.integer(0, t.indexOf(u"STOKHAR_NO")));
             // At most what is still open of the line: ordered less delivered.
             const double open = t.value(0, u"MIKTAR").toDouble() - t.value(0, u"TESLIMEDILEN").toDouble();
             // Sends the same value in both quantity arguments. The remaining balance is read back
             // from KALAN.
             const auto change = [&](double n) {
                 x.p->BakiyeDegistir(x.me(), t.value(0, u"STOK_STOKNO").toInt(), t.value(0, u"SIRANO").toInt(), line, n, n,
                                     t.value(0, u"BARKOD").toString());
             };
             // One more than is open must be refused with ServerError, before the accepted call
             // changes anything.
             EXPECT_THROW(change(open + 1), ServerError);
             change(open);
             const DataTable after = x.p->BakiyelerVer2(kDealerAccount)->table();
             for (int r = 0; r < after.rowCount(); ++r)
                 if (after.integer(r, after.indexOf(u"STOKHAR_NO")) == line) {
                     // Only the changed line is checked. The other rows may have any balance.
                     EXPECT_EQ(after.value(r, u"KALAN").toDouble(), open);
                 }
         }},
        {"BakiyeFiyatDegistir",
         [](Context &x) {
             const DataTable t = x.p->BakiyelerVer2(kDealerAccount)->table();
             const int line = static_cast<int>(t.integer(0, t.indexOf(u"STOKHAR_NO")));
             // The first price and the balance are kept to check that repricing changes neither of
             // them.
             const double first = t.value(0, u"ILKFIYAT").toDouble(), kalan = t.value(0, u"KALAN").toDouble();
             // Twice the price at 12.5 %: over the catalogue's net price whatever the line's other rates.
             const double price = std::round(t.value(0, u"BIRIMFIYAT").toDouble() * 200) / 100;
             // Only a representative of type 2 reprices a balance.
             EXPECT_THROW(x.p->BakiyeFiyatDegistir(x.me(), 0, t.value(0, u"SIRANO").toInt(), line, t.value(0, u"MIKTAR").toDouble(),
                                                   t.value(0, u"MIKTAR").toDouble(), t.value(0, u"BARKOD").toString(), price, 12.5),
                          ServerError);
             // The same request through REP2's connection and a type-2 record must succeed.
             x.rep->BakiyeFiyatDegistir(x.representative(), 0, t.value(0, u"SIRANO").toInt(), line, t.value(0, u"MIKTAR").toDouble(),
                                        t.value(0, u"MIKTAR").toDouble(), t.value(0, u"BARKOD").toString(), price, 12.5);
             const DataTable after = x.p->BakiyelerVer2(kDealerAccount)->table();
             // Row 0 must still be the same line. Otherwise the checks below would compare another
             // line's values.
             ASSERT_EQ(after.integer(0, after.indexOf(u"STOKHAR_NO")), line);
             EXPECT_EQ(after.value(0, u"BIRIMFIYAT").toDouble(), price);
             EXPECT_EQ(after.value(0, u"INDIRIMORANI1").toDouble(), 12.5);
             EXPECT_EQ(after.value(0, u"ILKFIYAT").toDouble(), first);
             // MIKTAR was sent in both quantity arguments, yet KALAN must keep the value it had
             // before the call.
             EXPECT_EQ(after.value(0, u"KALAN").toDouble(), kalan); // the quantity sent as Bakiye is not the balance
         }},
        {"BakiyeDuzenle",
         [](Context &x) {
             const DataTable t = x.p->BakiyelerVer2(kDealerAccount)->table();
             // Closes row 0's line with its whole ordered quantity and remaining balance. The list
             // must lose exactly that row.
             x.p->BakiyeDuzenle(x.me(), t.value(0, u"STOK_STOKNO").toInt(), t.value(0, u"SIRANO").toInt(),
                                t.value(0, u"STOKHAR_NO").toInt(), t.value(0, u"MIKTAR").toDouble(), t.value(0, u"KALAN").toDouble(),
                                t.value(0, u"BARKOD").toString());
             EXPECT_EQ(x.p->BakiyelerVer2(kDealerAccount)->table().rowCount(), t.rowCount() - 1);
             // A closed balance cannot be closed again.
             EXPECT_THROW(x.p->BakiyeDuzenle(x.me(), 0, t.value(0, u"SIRANO").toInt(), t.value(0, u"STOKHAR_NO").toInt(), 1, 1, QString()),
                          ServerError);
         }},
        {"CariEkstreVer",
         [](Context &x) {
             const DataTable t = x.statement();
             // At least four rows. The scan below must find both an invoice and a collection among
             // them.
             ASSERT_GT(t.rowCount(), 3);
             expectColumns(t, {{u"CARINO", DbxType::Int32}, {u"TARIH", DbxType::Date}, {u"TURADI", DbxType::WideString},
                               {u"EVRAK", DbxType::WideString}, {u"BORC", DbxType::Double}, {u"ALACAK", DbxType::Double},
                               {u"KUR", DbxType::WideString}, {u"BAKIYE", DbxType::Double}, {u"D", DbxType::WideString},
                               {u"IDNO", DbxType::Int32}, {u"ACIKLAMA", DbxType::WideString}});
             // A null QDate orders before every valid date, so the first row always passes the
             // order check.
             QDate last;
             for (int r = 0; r < t.rowCount(); ++r) {
                 // Both amounts are present on every row, because the client adds them up.
                 EXPECT_FALSE(t.isNull(r, t.indexOf(u"BORC")) || t.isNull(r, t.indexOf(u"ALACAK")));
                 const QDate d = t.value(r, u"TARIH").toDate();
                 EXPECT_LE(last, d); // oldest first: the client adds up in this order
                 last = d;
                 const QString kind = t.value(r, u"TURADI").toString();
                 const int idno = t.value(r, u"IDNO").toInt();
                 // Keeps the first, and so the oldest, invoice and collection. Later matches do
                 // not overwrite a key once it is set.
                 if (kind.contains(QStringLiteral("Fatura")) && !x.invoice)
                     x.invoice = idno;
                 if (kind == QStringLiteral("Tahsilat") && !x.collection)
                     x.collection = idno;
             }
             // The following cases use these keys, so the statement must hold one of each.
             EXPECT_GT(x.invoice, 0);
             EXPECT_GT(x.collection, 0);
         }},
        {"FaturaGetir",
         [](Context &x) {
             const DataTable t = x.p->FaturaGetir(kDealerAccount, x.invoice)->table();
             ASSERT_GT(t.rowCount(), 0);
             expectColumns(t, {{u"STOKHAR_HAREKETTARIHI", DbxType::Date}, {u"STOKHAR_HAREKETTIPI2", DbxType::WideString},
                               {u"SATICIADI", DbxType::WideString}, {u"EVRAKNO", DbxType::WideString}, {u"STOKHAR_VADE", DbxType::Int32},
                               {u"STOKHAR_MIKTAR", DbxType::Double}, {u"STOKHAR_NETTLTUTAR", DbxType::Double},
                               {u"SATIRACIKLMASI", DbxType::WideString}, {u"STOKHAR_INDIRIM8", DbxType::Double}});
             // Header fields repeat on every line, so each line must carry the first line's
             // EVRAKNO.
             for (int r = 1; r < t.rowCount(); ++r) // every line carries the same header values
                 EXPECT_EQ(t.value(r, u"EVRAKNO"), t.value(0, u"EVRAKNO"));
             // The same invoice asked for under the next account number must be refused.
             EXPECT_THROW(x.p->FaturaGetir(kDealerAccount + 1, x.invoice), ServerError); // another account's invoice
         }},
        {"FaturaAltGetir",
         [](Context &x) {
             const DataTable t = x.p->FaturaAltGetir(x.invoice)->table();
             // The invoice totals come as a single row.
             ASSERT_EQ(t.rowCount(), 1);
             const DataTable lines = x.p->FaturaGetir(kDealerAccount, x.invoice)->table();
             // The total is the sum of the lines' TL amounts, within two cents, to allow rounding
             // on each line.
             EXPECT_NEAR(t.real(0, t.indexOf(u"TOPLAM")), sum(lines, u"STOKHAR_TLTUTAR"), 0.02);
             // The tax base is the total less the discount, and the amount with VAT is the base
             // plus the VAT. Each holds to half a cent.
             EXPECT_NEAR(t.real(0, t.indexOf(u"MATRAH")), t.real(0, t.indexOf(u"TOPLAM")) - t.real(0, t.indexOf(u"TOPLAMINDIRIM")), 0.005);
             EXPECT_NEAR(t.real(0, t.indexOf(u"KDVDAHIL")), t.real(0, t.indexOf(u"MATRAH")) + t.real(0, t.indexOf(u"KDVTUTAR")), 0.005);
             // The statement debits what the invoice comes to.
             const DataTable s = x.statement();
             for (int r = 0; r < s.rowCount(); ++r)
                 if (s.value(r, u"IDNO").toInt() == x.invoice) {
                     // Exact up to a few units in the last place. The statement row must carry the
                     // very amount the invoice totals report.
                     EXPECT_DOUBLE_EQ(s.value(r, u"BORC").toDouble(), t.real(0, t.indexOf(u"KDVDAHIL")));
                 }
         }},
        {"Tahsilat",
         [](Context &x) {
             const DataTable t = x.p->Tahsilat(x.collection)->table();
             ASSERT_GT(t.rowCount(), 0);
             // The column names carry Turkish letters and spaces and must match exactly as
             // written.
             expectColumns(t, {{u"Tarih", DbxType::Date}, {u"Türü", DbxType::WideString}, {u"Cins", DbxType::WideString},
                               {u"EvrakNo", DbxType::WideString}, {u"Vade", DbxType::Date}, {u"Tutar", DbxType::Double},
                               {u"Kur", DbxType::WideString}, {u"KurTL", DbxType::Double}, {u"Açıklama", DbxType::WideString},
                               {u"Döviz Tutar", DbxType::Double}, {u"Ref", DbxType::WideString}, {u"Saat", DbxType::WideString}});
             const DataTable s = x.statement();
             for (int r = 0; r < s.rowCount(); ++r)
                 if (s.value(r, u"IDNO").toInt() == x.collection) {
                     // The statement credits the collection with the sum of all its lines' Tutar.
                     EXPECT_DOUBLE_EQ(s.value(r, u"ALACAK").toDouble(), sum(t, u"Tutar"));
                 }
         }},
        {"SanalposSiranoVer",
         [](Context &x) {
             // Card collections have a receipt, the others none.
             for (int account = 100; account < 130 && !x.payment; ++account) {
                 const DataTable s = x.p->CariEkstreVer(account)->table();
                 for (int r = 0; r < s.rowCount() && !x.payment; ++r) {
                     if (s.value(r, u"TURADI").toString() != QStringLiteral("Tahsilat"))
                         continue;
                     const int idno = s.value(r, u"IDNO").toInt();
                     // For every collection passed on the way, a receipt number must exist exactly
                     // when its first line is of the "Kredi Kartı" kind.
                     const int payment = x.p->SanalposSiranoVer(idno);
                     const DataTable lines = x.p->Tahsilat(idno)->table();
                     EXPECT_EQ(payment > 0, lines.value(0, u"Türü").toString() == QStringLiteral("Kredi Kartı"));
                     // Assigned even when the number is 0, so the scan goes on until a receipt is
                     // found.
                     x.payment = payment;
                 }
             }
             EXPECT_GT(x.payment, 0);
             // An id with no collection behind it gives 0, not an error.
             EXPECT_EQ(x.p->SanalposSiranoVer(987654), 0);
         }},
        {"SAnalPosPdfVer",
         [](Context &x) {
             std::int64_t size = -1;
             // The receipt found by SanalposSiranoVer. If that case found none, x.payment is 0 and
             // this call asks for receipt 0.
             const QByteArray pdf = readStream(x.p->SAnalPosPdfVer(x.payment, size));
             EXPECT_EQ(size, pdf.size());
             // Checks the PDF file signature at the start of the data.
             EXPECT_TRUE(pdf.startsWith("%PDF-"));
             // An unknown receipt gives an empty stream with a size of 0, not an error.
             EXPECT_TRUE(readStream(x.p->SAnalPosPdfVer(987654, size)).isEmpty());
             EXPECT_EQ(size, 0);
         }},
        {"KayanYaziGetir", [](Context &x) { EXPECT_FALSE(x.p->KayanYaziGetir().trimmed().isEmpty()); }},
        {"BannerResimVer",
         [](Context &x) {
             std::int64_t size = -1;
             const QByteArray gif = readStream(x.p->BannerResimVer(size));
             EXPECT_EQ(size, gif.size());
             // The start of the data must be the GIF89a signature.
             EXPECT_TRUE(gif.startsWith("GIF89a"));
         }},
        {"BannerResimVer2",
         [](Context &x) {
             std::int64_t size = -1;
             const QByteArray gif = readStream(x.p->BannerResimVer2(size));
             EXPECT_EQ(size, gif.size());
             EXPECT_TRUE(gif.startsWith("GIF89a"));
         }},
        {"BannerResimVer3",
         [](Context &x) {
             std::int64_t size = -1;
             const QByteArray bmp = readStream(x.p->BannerResimVer3(size));
             EXPECT_EQ(size, bmp.size());
             // "BM" begins a BMP file. Decoding the image checks the rest.
             EXPECT_TRUE(bmp.startsWith("BM"));
             EXPECT_FALSE(QImage::fromData(bmp, "BMP").isNull());
         }},
        {"AcilisEkranlarVer2",
         [](Context &x) {
             const TAcilisEkranlariki *all = x.p->AcilisEkranlarVer2();
             ASSERT_NE(all, nullptr);
             // The count is fixed by the demo data. AcilisReklamAdet must report the same number.
             EXPECT_EQ(all->Ekranlar().size(), 8u); // three adverts and five announcements
             for (const auto &e : all->Ekranlar()) {
                 // Resim is hex text. QByteArray::fromHex skips characters that are not hex
                 // digits, so the length check below catches any stray character.
                 const QByteArray picture = QByteArray::fromHex(e->Resim().toLatin1());
                 EXPECT_EQ(picture.size() * 2, e->Resim().size()); // whole pairs of hex digits
                 EXPECT_FALSE(QImage::fromData(picture, "JPEG").isNull());
             }
         }},
        {"AcilisReklamAdet", [](Context &x) { EXPECT_EQ(x.p->AcilisReklamAdet(), 8); }},
        {"AcilisREklamVer",
         [](Context &x) {
             const TAcilisEkranlariki *all = x.p->AcilisEkranlarVer2();
             // Each index below the count must give the same screen as the matching entry of the
             // full list, checked by title and picture.
             const int count = x.p->AcilisReklamAdet();
             std::set<QString> actions;
             for (int i = 0; i < count; ++i) {
                 const TAcilisEkran *e = x.p->AcilisREklamVer(i);
                 ASSERT_NE(e, nullptr);
                 EXPECT_EQ(e->Baslik(), all->Ekranlar()[std::size_t(i)]->Baslik());
                 EXPECT_EQ(e->Resim(), all->Ekranlar()[std::size_t(i)]->Resim());
                 // Collects every screen's Arama value. Both tags checked below must appear among
                 // them.
                 actions.insert(e->Arama());
             }
             EXPECT_TRUE(actions.count(QStringLiteral("#KAMPANYA#")) && actions.count(QStringLiteral("#YENİ#")));
             // Indexes past either end give a screen with no picture, not a null pointer or an
             // error.
             EXPECT_TRUE(x.p->AcilisREklamVer(count)->Resim().isEmpty()); // out of range: an empty screen
             EXPECT_TRUE(x.p->AcilisREklamVer(-1)->Resim().isEmpty());
         }},
        {"BalonGetir",
         [](Context &x) {
             // Adds a line, so the basket count the balloon reports is not zero. The basket is
             // empty here because this phase has no prepare function and the order sent in
             // Balances emptied it.
             x.p->SepetEkle2(x.me(), kDealerAccount, 10007, QString(), QString(), 1, 20, 10, 0, x.dealer.Sirano(), 0, 0, 0, 0);
             const DataTable t = x.p->BalonGetir(x.me())->table();
             ASSERT_EQ(t.rowCount(), 1);
             // The balloon row has five counters, read by position: basket lines, new items,
             // campaign items, opening screens and open balances.
             ASSERT_EQ(t.columnCount(), 5);
             EXPECT_EQ(t.integer(0, 0), x.p->SepetVer2(kDealerAccount).rowCount());
             EXPECT_EQ(t.integer(0, 1), x.p->YenilerVer2(kDealerAccount).rowCount());
             // The campaign counter matches KampanyaliVer2 called with 0.
             EXPECT_EQ(t.integer(0, 2), x.p->KampanyaliVer2(kDealerAccount, 0).rowCount());
             EXPECT_EQ(t.integer(0, 3), x.p->AcilisReklamAdet());
             // The balance counter comes as a real number. It must equal the number of open
             // balance lines and have no fraction.
             EXPECT_EQ(t.real(0, 4), x.p->BakiyelerVer2(kDealerAccount)->table().rowCount());
             EXPECT_EQ(t.real(0, 4), std::floor(t.real(0, 4))); // a whole number the tab can show
         }},
        {"CariAra",
         [](Context &x) {
             // REP2's empty search returns every account, 30 in the demo data.
             const DataTable all = x.rep->CariAra(x.representative(), QString())->table();
             EXPECT_EQ(all.rowCount(), 30);
             expectColumns(all, {{u"CARIKOD", DbxType::WideString}, {u"CARIADI", DbxType::WideString}, {u"SATICISI", DbxType::WideString},
                                 {u"TLBAKIYE", DbxType::Double}, {u"DURUM", DbxType::WideString}, {u"SEPET", DbxType::Int32},
                                 {u"CARINO", DbxType::Int32}, {u"INDIRIM", DbxType::Double}, {u"VADE", DbxType::Int32},
                                 {u"EMAIL", DbxType::WideString}, {u"PARCALIHAZIRLANDI", DbxType::Int32}});
             // Case and Turkish letters do not matter; the client sends "ı" as "i".
             const DataTable found = x.rep->CariAra(x.representative(), QStringLiteral("ozkan oto"))->table();
             ASSERT_GT(found.rowCount(), 0);
             EXPECT_TRUE(found.value(0, u"CARIADI").toString().startsWith(QStringLiteral("ÖZKAN OTO")));
             // A representative of type 1 sees only his accounts; a dealer only his own, whoever the
             // identity record claims he is.
             auto rep1 = x.representative();
             // A representative's record renumbered to seller 2 and sent on REP1's connection. It
             // must see some accounts, but not all 30.
             rep1->setSirano(2);
             const int his = x.rep1->CariAra(std::move(rep1), QString())->table().rowCount();
             EXPECT_GT(his, 0);
             EXPECT_LT(his, 30);
             // The dealer's connection sending a representative's record still gets only the
             // dealer's own account.
             const DataTable own = x.p->CariAra(x.representative(), QString())->table();
             ASSERT_EQ(own.rowCount(), 1);
             EXPECT_EQ(own.value(0, u"CARINO").toInt(), kDealerAccount);
         }},
        {"CariSepetVer",
         [](Context &x) {
             // Filter 1 lists accounts with basket lines. After basketOfOne, only the dealer has
             // any.
             const DataTable t = x.rep->CariSepetVer(x.representative(), 1)->table();
             ASSERT_EQ(t.rowCount(), 1); // only the dealer has basket lines now
             EXPECT_EQ(t.value(0, u"CARINO").toInt(), kDealerAccount);
             // Filter 8 is refused. TusSonuclariVer below uses filters 2 to 7.
             EXPECT_THROW(x.rep->CariSepetVer(x.representative(), 8), ServerError);
         }},
        {"SepetSayisi", [](Context &x) { EXPECT_EQ(x.rep->SepetSayisi(x.representative()), x.rep->CariSepetVer(x.representative(), 1)->table().rowCount()); }},
        {"TusSonuclariVer",
         [](Context &x) {
             const TTusSonuclari *t = x.rep->TusSonuclariVer(x.representative());
             ASSERT_NE(t, nullptr);
             // Pairs each counter with the CariSepetVer filter whose row count it must equal. The
             // filter is printed with a failure.
             const std::pair<int, int> counts[] = {{t->Alindi(), 2}, {t->Onaylandi(), 3}, {t->Goruldu(), 4},
                                                   {t->ParcaliHazirlandi(), 5}, {t->Hazirlandi(), 6}, {t->SevkEdildi(), 7}};
             for (const auto &[count, filter] : counts)
                 EXPECT_EQ(count, x.rep->CariSepetVer(x.representative(), filter)->table().rowCount()) << filter;
             // The demo data holds shipped orders, so at least this counter is above zero.
             EXPECT_GT(t->SevkEdildi(), 0);
         }},
        {"RaporGetir",
         [](Context &x) {
             // Today's day count, the upper bound of every period asked for below.
             const double today = dayCount(QDate::currentDate());
             // The all-accounts receivables (account 0) are a representative's report.
             for (const auto &[report, account, rep, from] : {std::tuple{6, kDealerAccount, QStringLiteral("MEHMET KAYA"), today},
                                                              std::tuple{7, kDealerAccount, QStringLiteral("MEHMET KAYA"), today - 365},
                                                              std::tuple{6, 0, QStringLiteral("."), today}}) {
                 std::int64_t size = -1;
                 // The all-accounts run goes through REP2's connection. The dealer's runs go
                 // through his own.
                 TServerMethods1Client *asker = account == 0 ? x.rep : x.p;
                 const QByteArray pdf = readStream(asker->RaporGetir(report, report, x.dealer.Sirano(), account, rep, from, today, size));
                 EXPECT_EQ(size, pdf.size()) << report;
                 EXPECT_TRUE(pdf.startsWith("%PDF-")) << report;
             }
             std::int64_t size = -1;
             // The all-accounts report on the dealer's connection is refused.
             EXPECT_THROW(x.p->RaporGetir(6, 6, 1, 0, QStringLiteral("."), today, today, size), ServerError); // not the dealer's
             // Report 5 is refused for the dealer.
             EXPECT_THROW(x.p->RaporGetir(5, 5, 1, kDealerAccount, QString(), today, today, size), ServerError);
             // A period start of 1e12 days is refused instead of being read as a date.
             EXPECT_THROW(x.p->RaporGetir(6, 6, 1, kDealerAccount, QString(), 1e12, today, size), ServerError); // not a date
         }},
        {"RaporAlinanSiparisler",
         [](Context &x) {
             const QDate today = QDate::currentDate();
             // REP2's orders over the last 365 days. The demo data plus orderSent give more than
             // 30.
             const DataTable t = x.rep->RaporAlinanSiparisler(x.representative(), dayCount(today.addDays(-365)), dayCount(today))->table();
             ASSERT_GT(t.rowCount(), 30);
             expectColumns(t, {{u"SATICIADI", DbxType::WideString}, {u"IDNO", DbxType::Double}, {u"CARINO", DbxType::Int32},
                               {u"TARIH", DbxType::Date}, {u"KARGOADI", DbxType::WideString}, {u"TUTAR", DbxType::Double}});
             // Only what was taken in the period: the last week is part of the year.
             const DataTable week = x.rep->RaporAlinanSiparisler(x.representative(), dayCount(today.addDays(-7)), dayCount(today))->table();
             EXPECT_LT(week.rowCount(), t.rowCount());
             // The order orderSent placed today falls in the last week.
             EXPECT_GE(week.rowCount(), 1); // the order sent above
         }},
        {"RaporEnCokSatilanStoklar",
         [](Context &x) {
             const QDate today = QDate::currentDate();
             const DataTable t = x.rep->RaporEnCokSatilanStoklar(x.representative(), dayCount(today.addDays(-365)), dayCount(today))->table();
             ASSERT_GT(t.rowCount(), 10);
             expectColumns(t, {{u"BARKOD", DbxType::WideString}, {u"KOD", DbxType::WideString}, {u"ADI", DbxType::WideString},
                               {u"DEPARTMAN", DbxType::WideString}, {u"MIKTAR", DbxType::Double}, {u"NETTUTAR", DbxType::Double},
                               {u"TLVERGI", DbxType::Double}, {u"TUTAR", DbxType::Double}});
             for (int r = 1; r < t.rowCount(); ++r)
                 EXPECT_GE(t.real(r - 1, t.indexOf(u"MIKTAR")), t.real(r, t.indexOf(u"MIKTAR"))); // best sellers first
         }},
        {"MobilCariBilgisiGetir",
         [](Context &x) {
             // The dealer's details looked up by this computer's id. The name must match the
             // identity record.
             const TMobilCariBilgisi *m = x.p->MobilCariBilgisiGetir(0, x.machine);
             ASSERT_NE(m, nullptr);
             EXPECT_EQ(m->CARIADI(), x.dealer.CariAdi());
             EXPECT_FALSE(m->ADRES1().isEmpty());
             EXPECT_FALSE(m->SEHIR().isEmpty());
             // Another machine's data is not this connection's to read.
             EXPECT_THROW(x.p->MobilCariBilgisiGetir(0, QStringLiteral("unknown")), ServerError);
         }},
        {"MailGonserCariNormal",
         [](Context &x) {
             const int before = x.outbox(QStringLiteral("mail"));
             // Sends a message with a few fields filled and the rest empty. The only effect
             // checked is one new "mail" row in the outbox.
             x.p->MailGonserCariNormal(x.machine, QStringLiteral("Konu"), QStringLiteral("FİRMA"), QString(), QString(), QString(), QString(),
                                       QString(), QString(), QString(), QString(), QString(), QStringLiteral("DEMO"), QString(), QString(),
                                       QString(), QStringLiteral("\"Merhaba, dünya\",Tesekkurler"));
             EXPECT_EQ(x.outbox(QStringLiteral("mail")), before + 1);
         }},
        {"MailGonserCari",
         [](Context &x) {
             // Counted by the kind this request writes. That kind differs from the one
             // MailGonserCariNormal uses.
             const int before = x.outbox(QStringLiteral("şifre değiştirme"));
             x.p->MailGonserCari(x.machine, QStringLiteral("Şifre Değiştirme İsteği"), QStringLiteral("FİRMA"), QStringLiteral("ADRES"),
                                 QString(), QStringLiteral("İLÇE"), QStringLiteral("ŞEHİR"), QStringLiteral("0312"), QString(), QString(),
                                 QString(), QStringLiteral("YETKİLİ"), QStringLiteral("DEMO"), QStringLiteral("yeniSifre"),
                                 QStringLiteral("a@b.example"), QString());
             EXPECT_EQ(x.outbox(QStringLiteral("şifre değiştirme")), before + 1);
         }},
        {"SepetSatirSil",
         [](Context &x) {
             const DataTable t = x.p->SepetVer2(kDealerAccount);
             // basketOfOne left exactly one line. Deleting it by its SIRANO must empty the basket.
             ASSERT_EQ(t.rowCount(), 1);
             x.p->SepetSatirSil(x.me(), t.value(0, u"SIRANO").toInt(), QString());
             EXPECT_EQ(x.p->SepetVer2(kDealerAccount).rowCount(), 0);
         }},
        {"SepetHepsiniSil",
         [](Context &x) {
             // Adds a line so the basket is not already empty before SepetHepsiniSil clears
             // everything.
             x.p->SepetEkle2(x.me(), kDealerAccount, 10008, QString(), QString(), 1, 20, 10, 0, x.dealer.Sirano(), 0, 0, 0, 0);
             x.p->SepetHepsiniSil(x.me());
             EXPECT_EQ(x.p->SepetVer2(kDealerAccount).rowCount(), 0);
         }},
    };
    return table;
}

// ---- State a phase starts from ------------------------------------------------------------------

void emptyBasket(Context &x)
{
    // Clears the dealer's basket. The ASSERT_EQ stops the phase in runPhase when a line remains.
    x.p->SepetHepsiniSil(x.me());
    ASSERT_EQ(x.p->SepetVer2(kDealerAccount).rowCount(), 0);
}

// The two lines the basket cases add.
void basketOfTwo(Context &x)
{
    // Adds the same two lines the SepetEkle2 case adds, so the Order phase sees the two-line
    // basket and the two-line order that case makes.
    emptyBasket(x);
    ASSERT_EQ(x.p->SepetEkle2(x.me(), kDealerAccount, 10005, QString(), QString(), 2, 20, 100, 10, x.dealer.Sirano(), 0, 0, 0, 0), 1);
    ASSERT_EQ(x.p->SepetEkle2(x.me(), kDealerAccount, 10006, QString(), QString(), 1, 20, 50, 0, x.dealer.Sirano(), 0, 0, 0, 0), 1);
}

void basketOfOne(Context &x)
{
    // One line of stock 10007. CariSepetVer, SepetSayisi and SepetSatirSil count on exactly one
    // basket line.
    emptyBasket(x);
    ASSERT_EQ(x.p->SepetEkle2(x.me(), kDealerAccount, 10007, QString(), QString(), 1, 20, 10, 0, x.dealer.Sirano(), 0, 0, 0, 0), 1);
}

// An order of the two lines, sent today.
void orderSent(Context &x)
{
    // Sending the order empties the basket again. It leaves an order of two lines with the message
    // "Deneme", which the balance and report cases need.
    basketOfTwo(x);
    ASSERT_TRUE(x.p->SiparisKaydet(x.me(), kDealerAccount, 2, 1, QStringLiteral("Deneme"), x.dealer.Sirano(), 1));
}

// A named group of cases run in the listed order. A null prepare means the phase starts from the
// demo data and whatever earlier tests left.
struct Phase
{
    // Looked up by runPhase with the string each TEST_F passes.
    const char *name;
    void (*prepare)(Context &);
    // Names of entries in cases(). A name missing from that table makes runPhase fail.
    std::vector<std::string> methods;
};

const std::vector<Phase> &phases()
{
    // Each method appears in exactly one phase, which the table check test enforces. Within a
    // phase, cases that produce keys come before the cases that use them.
    static const std::vector<Phase> table = {
        {"Catalogue", nullptr, {"BuyukGetir", "StokAraGetir", "YenilerVer2", "KampanyaliVer2", "ResimVer5"}},
        {"Basket", emptyBasket, {"SepetEkle2", "SepetVer2", "SepetGuncelle2", "SepetSecimGuncelle", "CariVadeGunGecmismiBul"}},
        {"Order", basketOfTwo,
         {"TeslimVer", "KargoVer", "KargolarVer", "SiparisKaydet", "OncekiSiparisler", "SiparisAyrintisi2", "SiparisAytintisiDip",
          "TumSiparislerVer"}},
        {"Balances", orderSent, {"BakiyelerVer2", "BakiyeDegistir", "BakiyeFiyatDegistir", "BakiyeDuzenle"}},
        {"Statement", nullptr, {"CariEkstreVer", "FaturaGetir", "FaturaAltGetir", "Tahsilat", "SanalposSiranoVer", "SAnalPosPdfVer"}},
        {"Publishing", nullptr,
         {"KayanYaziGetir", "BannerResimVer", "BannerResimVer2", "BannerResimVer3", "AcilisEkranlarVer2", "AcilisReklamAdet",
          "AcilisREklamVer", "BalonGetir"}},
        {"Representatives", basketOfOne, {"CariAra", "CariSepetVer", "SepetSayisi", "TusSonuclariVer"}},
        {"Reports", orderSent, {"RaporGetir", "RaporAlinanSiparisler", "RaporEnCokSatilanStoklar"}},
        {"Mail", nullptr, {"MobilCariBilgisiGetir", "MailGonserCariNormal", "MailGonserCari"}},
        {"BasketDeletion", basketOfOne, {"SepetSatirSil", "SepetHepsiniSil"}},
    };
    return table;
}

// One demo server for the suite, with the dealer's connection and the context the phases share.
class ServerMethods : public ::testing::Test
{
protected:
    // Everything the suite keeps alive between tests. Members are destroyed in reverse order of
    // declaration, so the proxies go before their connections, the connections before the server
    // process, and the temporary directory last.
    struct Shared
    {
        QTemporaryDir dir;
        std::optional<ServerProcess> server;
        std::unique_ptr<TcpConnection> connection, repConnection, rep1Connection;
        std::unique_ptr<TServerMethods1Client> proxy, repProxy, rep1Proxy;
        Context x;
        // Set-up failures are kept here and reported by SetUp for each test, as the suite set-up
        // has no test to fail in.
        std::string error;
        // Tests are skipped when PostgreSQL is missing, or failed when TestPostgres::required()
        // says it must be present.
        std::string unavailable; // no PostgreSQL to run on
    };

    static void SetUpTestSuite()
    {
        // Allocated before any early return, so SetUp always finds a Shared to read errors from.
        shared_ = new Shared;
        Shared &s = *shared_;
        QStringList store;
        if (postgres_) {
            if (const std::string &why = TestPostgres::instance().unavailable(); !why.empty()) {
                s.unavailable = why;
                return;
            }
            try {
                // A PostgreSQL database made for this suite. It replaces the file path used
                // otherwise.
                s.x.dbPath = TestPostgres::instance().makeDatabase(QStringLiteral("methods"));
            } catch (const std::exception &e) {
                s.error = e.what();
                return;
            }
            // The admin secret cannot lie beside a PostgreSQL database.
            store << QStringLiteral("--admin-key") << s.dir.filePath(QStringLiteral("admin-key"));
        } else {
            s.x.dbPath = s.dir.filePath(QStringLiteral("demo.db"));
        }
        // Starts the server on the chosen database with demo data, adding the admin-key option
        // only for PostgreSQL.
        s.server.emplace(QStringList{QStringLiteral("--db"), s.x.dbPath, QStringLiteral("--demo"), QStringLiteral("--demo-stocks"),
                                     QStringLiteral("3000")}
                         + store);
        // Port 0 means the process never started listening, and every test then fails in SetUp.
        if (s.server->port() == 0) {
            s.error = "the demo server did not start";
            return;
        }
        s.x.machine = BilgisayarIdAl();
        try {
            s.connection = std::make_unique<TcpConnection>(QStringLiteral("127.0.0.1"), s.server->port());
            // demoGirisi sets up the dealer's demo login before the connection opens.
            demoGirisi(*s.connection);
            s.connection->open();
            s.proxy = std::make_unique<TServerMethods1Client>(s.connection.get());
            s.x.p = s.proxy.get();
            // The same call the BuyukGetir case makes. If this computer is unknown, nothing after
            // it can run.
            const TSonucBilgisi *b = s.x.p->BuyukGetir(s.x.machine);
            if (!b || !b->Varmi())
                s.error = "the demo server does not know this computer";
            else
                s.x.dealer.Kopyala(*b);
            // The representatives work on machines of their own.
            for (const auto &[role, connection, proxy, into] : {std::tuple{"rep2", &s.repConnection, &s.repProxy, &s.x.rep},
                                                                std::tuple{"rep1", &s.rep1Connection, &s.rep1Proxy, &s.x.rep1}}) {
                const QString machine = QStringLiteral("TEST-%1").arg(QString::fromLatin1(role).toUpper());
                if (!demo_db::registerMachine(s.x.dbPath, machine, QString::fromLatin1(role))) {
                    s.error = "cannot register the representatives' machines";
                    return;
                }
                *connection = std::make_unique<TcpConnection>(QStringLiteral("127.0.0.1"), s.server->port());
                tarvik::Credentials k = demoCredentials(QString::fromLatin1(role));
                k.machine = machine;
                (*connection)->setCredentials(k);
                (*connection)->open();
                *proxy = std::make_unique<TServerMethods1Client>(connection->get());
                *into = proxy->get();
            }
        } catch (const RemoteError &e) {
            // Only RemoteError is caught. Any other exception escapes the suite set-up.
            s.error = std::string("the dealer's connection: ") + e.what();
        }
    }

    // Deleting Shared closes the proxies and connections, stops the server and removes the
    // temporary directory.
    static void TearDownTestSuite()
    {
        delete shared_;
        shared_ = nullptr;
    }

    void SetUp() override
    {
        // Guards against a test running without the suite set-up having run.
        ASSERT_NE(shared_, nullptr);
        if (!shared_->unavailable.empty()) {
            if (TestPostgres::required())
                FAIL() << shared_->unavailable;
            GTEST_SKIP() << shared_->unavailable;
        }
        // A recorded set-up error fails every test at this point, before any case dereferences a
        // null proxy.
        ASSERT_TRUE(shared_->error.empty()) << shared_->error;
        // Only the dealer's connection is reopened. The representatives' connections are used as
        // they are.
        if (!shared_->connection->isOpen())
            shared_->connection->open(); // an earlier phase's failure may have closed it
    }

    // Runs the phase's prepare function, then each case in turn. A RemoteError in one case becomes
    // a non-fatal failure, so later cases still run. A fatal assertion inside a case ends only
    // that case's lambda.
    static void runPhase(const char *name)
    {
        const auto phase = std::find_if(phases().begin(), phases().end(), [name](const Phase &p) { return std::string_view(p.name) == name; });
        // A phase name with no entry in the table fails the test here.
        ASSERT_NE(phase, phases().end()) << name;
        Context &x = shared_->x;
        if (phase->prepare) {
            SCOPED_TRACE("the state the phase starts from");
            try {
                phase->prepare(x);
            } catch (const RemoteError &e) {
                FAIL() << e.what();
            }
            // A failed prepare ends the phase before any case runs on the wrong state.
            if (::testing::Test::HasFatalFailure())
                return;
        }
        for (const std::string &method : phase->methods) {
            const auto c = std::find_if(cases().begin(), cases().end(), [&](const Case &k) { return method == k.first; });
            // A method name with no case in the table ends the phase here.
            ASSERT_NE(c, cases().end()) << method;
            // Each failure inside the case is reported with the method's name.
            SCOPED_TRACE(method);
            try {
                c->second(x);
            } catch (const RemoteError &e) {
                ADD_FAILURE() << method << ": " << e.what();
            }
        }
    }

    static Shared *shared_;
    // Read by SetUpTestSuite to choose the database. It is set only while the PostgreSQL suite is
    // being set up.
    static inline bool postgres_ = false;
};

ServerMethods::Shared *ServerMethods::shared_ = nullptr;

// The same phases against a server on PostgreSQL.
class ServerMethodsOnPostgres : public ServerMethods
{
protected:
    // Sets the flag before the shared set-up reads it, then runs the same set-up with its own
    // Shared.
    static void SetUpTestSuite()
    {
        postgres_ = true;
        ServerMethods::SetUpTestSuite();
    }
    static void TearDownTestSuite()
    {
        ServerMethods::TearDownTestSuite();
        // Resets the flag so the other suite, if it runs later in the same process, starts on a
        // file database.
        postgres_ = false;
    }
};

} // namespace

// Checks that the case table, the client's list of methods and the phases all agree.
TEST_F(ServerMethods, TheTableNamesEveryMethodTheClientCallsOnce)
{
    std::set<std::string> named;
    for (const auto &[name, check] : cases())
        EXPECT_TRUE(named.insert(name).second) << name;
    EXPECT_EQ(named, kClientMethods);
    // Catches an entry lost from or added to the client's list itself.
    EXPECT_EQ(kClientMethods.size(), 48u);
    // Every case runs in exactly one phase.
    std::multiset<std::string> phased;
    for (const Phase &p : phases())
        phased.insert(p.methods.begin(), p.methods.end());
    // A multiset, so a method placed in two phases, or left out of every phase, makes the two
    // sides differ.
    EXPECT_EQ(phased, std::multiset<std::string>(named.begin(), named.end()));
}

// In one process, tests run in the order they are defined here. Without ctest, a phase with no
// prepare function starts from what the phases above it left.
TEST_F(ServerMethods, Catalogue) { runPhase("Catalogue"); }
TEST_F(ServerMethods, Basket) { runPhase("Basket"); }
TEST_F(ServerMethods, Order) { runPhase("Order"); }
TEST_F(ServerMethods, Balances) { runPhase("Balances"); }
TEST_F(ServerMethods, Statement) { runPhase("Statement"); }
TEST_F(ServerMethods, Publishing) { runPhase("Publishing"); }
TEST_F(ServerMethods, Representatives) { runPhase("Representatives"); }
TEST_F(ServerMethods, Reports) { runPhase("Reports"); }
TEST_F(ServerMethods, Mail) { runPhase("Mail"); }
TEST_F(ServerMethods, BasketDeletion) { runPhase("BasketDeletion"); }

// The same phases run again on PostgreSQL. They are skipped or failed in SetUp when no PostgreSQL
// server is available.
TEST_F(ServerMethodsOnPostgres, Catalogue) { runPhase("Catalogue"); }
TEST_F(ServerMethodsOnPostgres, Basket) { runPhase("Basket"); }
TEST_F(ServerMethodsOnPostgres, Order) { runPhase("Order"); }
TEST_F(ServerMethodsOnPostgres, Balances) { runPhase("Balances"); }
TEST_F(ServerMethodsOnPostgres, Statement) { runPhase("Statement"); }
TEST_F(ServerMethodsOnPostgres, Publishing) { runPhase("Publishing"); }
TEST_F(ServerMethodsOnPostgres, Representatives) { runPhase("Representatives"); }
TEST_F(ServerMethodsOnPostgres, Reports) { runPhase("Reports"); }
TEST_F(ServerMethodsOnPostgres, Mail) { runPhase("Mail"); }
TEST_F(ServerMethodsOnPostgres, BasketDeletion) { runPhase("BasketDeletion"); }
