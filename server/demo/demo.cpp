/*
 * Seeds the demo database and maintains its stock search index. seedDemo runs only while stok is
 * empty and, inside one transaction, adds reference rows, accounts, users, generated stock rows
 * and history, all drawn from one Random built from the given seed. insertUsers and
 * registerDemoMachine both derive a user's sirano from its position in demoUsers(), so the two
 * must keep walking that list in the same order. Each stock row gets a matching stok_ara row from
 * indexStock, which is also called on its own to refresh one stock.
 */
#include "demo/demo.h"

#include "demo/demo_random.h"
#include "security/passwords.h"
#include "store/search_text.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <array>
#include <cmath>

namespace tarvik::server {

namespace {

using Names = std::array<const char16_t *, 12>;

// Invented brands: none of them is a real maker.
constexpr std::array<const char16_t *, 10> kBrands = {u"KARTALPAR", u"DEMİRFREN", u"ASLANFİLTRE", u"MAVİYOL", u"TUNAPAR",
                                                      u"EFESTEK", u"KUZEYOTO", u"YILDIZPAR", u"BOZKURT", u"SELÇUKSAN"};
constexpr std::array<const char16_t *, 10> kModels = {u"K-1400 BENZİNLİ", u"K-1600 DİZEL", u"TX 2.0", u"VANA 1.3",
                                                      u"ARAS 1.5 DCİ", u"PERGE 1.6", u"TOROS 2.2 TDİ", u"MERT 1.2",
                                                      u"ZEFİR 1.4 T", u"ÇINAR 1.9"};
// One part kind: its name, the group stored as ana_grup, and the range that list prices are drawn
// from.
struct Part
{
    const char16_t *name;
    const char16_t *group;
    int minPrice;
    int maxPrice;
};
constexpr std::array<Part, 24> kParts = {{
    {u"FREN BALATASI", u"FREN SİSTEMİ", 300, 1800}, {u"FREN DİSKİ", u"FREN SİSTEMİ", 600, 3500},
    {u"YAĞ FİLTRESİ", u"FİLTRE", 80, 450}, {u"HAVA FİLTRESİ", u"FİLTRE", 120, 650},
    {u"POLEN FİLTRESİ", u"FİLTRE", 90, 500}, {u"YAKIT FİLTRESİ", u"FİLTRE", 150, 900},
    {u"BUJİ", u"ATEŞLEME", 60, 400}, {u"TRİGER SETİ", u"MOTOR", 1500, 7000},
    {u"DEBRİYAJ SETİ", u"ŞANZIMAN", 2500, 12000}, {u"AMORTİSÖR", u"SÜSPANSİYON", 900, 4500},
    {u"ROTİL", u"SÜSPANSİYON", 250, 1200}, {u"ROT BAŞI", u"DİREKSİYON", 200, 1100},
    {u"SU POMPASI", u"SOĞUTMA", 700, 3200}, {u"TERMOSTAT", u"SOĞUTMA", 200, 900},
    {u"RADYATÖR", u"SOĞUTMA", 1800, 8000}, {u"FAR AMPULÜ H7", u"ELEKTRİK", 50, 350},
    {u"SİLECEK SÜPÜRGESİ", u"AKSESUAR", 100, 600}, {u"ŞARJ DİNAMOSU", u"ELEKTRİK", 3000, 14000},
    {u"MARŞ MOTORU", u"ELEKTRİK", 2500, 11000}, {u"EGZOZ SUSTURUCU", u"EGZOZ", 900, 5000},
    {u"V KAYIŞI", u"MOTOR", 120, 700}, {u"AKS KÖRÜĞÜ", u"AKTARMA", 150, 800},
    {u"TEKER RULMANI", u"AKTARMA", 400, 2400}, {u"SALINCAK", u"SÜSPANSİYON", 800, 4200},
}};
// Appended to the names of parts that fit one side, as chosen in insertStocks.
constexpr std::array<const char16_t *, 6> kSides = {u"ÖN", u"ARKA", u"ÖN SOL", u"ÖN SAĞ", u"ARKA SOL", u"ARKA SAĞ"};
constexpr std::array<const char16_t *, 12> kCities = {u"İSTANBUL", u"ANKARA", u"İZMİR", u"BURSA", u"KONYA", u"ADANA",
                                                      u"GAZİANTEP", u"KAYSERİ", u"ESKİŞEHİR", u"SAMSUN", u"TRABZON", u"DİYARBAKIR"};
constexpr std::array<const char16_t *, 12> kFirms = {u"ÖZKAN OTO YEDEK PARÇA", u"GÜNEŞ OTOMOTİV", u"ÇELİK OTO", u"YILMAZ MOTOR",
                                                     u"ŞAHİN OTO SANAYİ", u"DOĞAN YEDEK PARÇA", u"AKSOY OTOMOTİV", u"KARA OTO",
                                                     u"ERTÜRK OTO MARKET", u"POLAT YEDEK PARÇA", u"AYDIN OTO", u"KOÇAK OTOMOTİV"};

// Turns a zero-terminated UTF-16 literal from the tables into a QString.
QString s(const char16_t *t)
{
    return QString::fromUtf16(t);
}

// Rounds to two decimals, e.g. 3.14159 → 314.159 → 314 → 3.14.
double cents(double v)
{
    return std::round(v * 100.0) / 100.0;
}

// An EAN-13 with a valid check digit.
QString ean13(Random &r)
{
    // "869" plus nine drawn digits gives the twelve data digits. They are weighted 1, 3, 1, 3… by
    // position. The outer % 10 turns a sum ending in 0 into check digit 0 rather than 10; a sum of
    // 87 gives (10 − 7) % 10 = 3.
    QString d = QStringLiteral("869") + r.digits(9);
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += (d[i].unicode() - u'0') * (i % 2 ? 3 : 1);
    return d + QChar(u'0' + (10 - sum % 10) % 10);
}

// Three temsilci rows numbered 1 to 3, which the cari and kullanici rows point at.
void insertReference(Database &db)
{
    const struct
    {
        int no;
        const char16_t *name, *phone, *mail;
    } reps[] = {{1, u"MEHMET KAYA", u"0532 111 22 33", u"mehmet.kaya@tarvik.example"},
                {2, u"AYŞE DEMİR", u"0533 222 33 44", u"ayse.demir@tarvik.example"},
                {3, u"CAN ÖZTÜRK", u"0535 333 44 55", u"can.ozturk@tarvik.example"}};
    for (const auto &r : reps)
        db.exec(QStringLiteral("INSERT INTO temsilci (no, adi, telefon, mail) VALUES (?, ?, ?, ?)"),
                {r.no, s(r.name), s(r.phone), s(r.mail)});
}

void insertAccounts(Database &db, Random &r)
{
    // Thirty accounts numbered 100 to 129. The first twelve take the firm names in order; later
    // ones reuse a name with the city added, e.g. i = 12 gives the first firm plus its city, so
    // names stay distinct.
    for (int i = 0; i < 30; ++i) {
        const int no = 100 + i;
        const QString city = s(r.pick(kCities));
        const QString name = s(kFirms[static_cast<std::size_t>(i % 12)]) + (i >= 12 ? QStringLiteral(" %1").arg(city) : QString())
                             + QStringLiteral(" LTD. ŞTİ.");
        // isk1 is a multiple of 5 from 0 to 20. isk2 is 0, 2.5 or 5, and only when isk1 is not 0.
        const double isk1 = 5.0 * r.below(5);
        const double isk2 = isk1 > 0 ? 2.5 * r.below(3) : 0;
        db.exec(QStringLiteral("INSERT INTO cari (no, kod, adi, temsilci, yetkili, adres1, ilce, sehir, tel1, gsm, email,"
                               " vergi_dairesi, vergi_no, ana_grup, vade_gun, isk1, isk2)"
                               " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {no, QStringLiteral("120.01.%1").arg(no, 3, 10, QLatin1Char('0')), name, 1 + i % 3,
                 QStringLiteral("YETKİLİ %1").arg(i + 1), QStringLiteral("SANAYİ SİTESİ %1. BLOK NO:%2").arg(1 + r.below(20)).arg(1 + r.below(90)),
                 QStringLiteral("MERKEZ"), city, QStringLiteral("0 (2%1) %2").arg(r.digits(2), r.digits(7)),
                 QStringLiteral("05%1").arg(r.digits(9)), QStringLiteral("cari%1@bayi.example").arg(no), city,
                 r.digits(10), QStringLiteral("BAYİ"), 30 + 15 * r.below(4), isk1, isk2});
    }
}

// sirano is the 1-based position in demoUsers(). Types 1 and 2 get no cari, and temsilci 1 for
// sirano 2, else 2. Every other type gets cari 100 + sirano − 1 and temsilci 1, e.g. sirano 4 →
// cari 103.
void insertUsers(Database &db)
{
    int sirano = 1;
    for (const DemoUser &u : demoUsers()) {
        const bool rep = u.type == 1 || u.type == 2;
        db.exec(QStringLiteral("INSERT INTO kullanici (sirano, adi, sifre, aktif, tip, cari, temsilci, mail) VALUES (?, ?, ?, 1, ?, ?, ?, ?)"),
                {sirano, QString::fromLatin1(u.name), hashPassword(QString::fromLatin1(u.password)), u.type,
                 rep ? QVariant() : QVariant(100 + sirano - 1), rep ? QVariant(sirano == 2 ? 1 : 2) : QVariant(1),
                 QStringLiteral("%1@bayi.example").arg(QString::fromLatin1(u.name).toLower())});
        ++sirano;
    }
}

// One prepared statement is reused for every row; stock numbers start at 10001.
void insertStocks(Database &db, Random &r, int count)
{
    QSqlQuery q(db.connection());
    q.prepare(QStringLiteral(
        "INSERT INTO stok (no, kod, adi, diger_adi, marka, model, ana_grup, alt_grup, ozel_kod, finish_kod, uretici_kodu,"
        " oem1, oem2, oem3, oem4, oem_no, barkod, barkod_no, birim, kdv, liste_fiyat, kamp_fiyat, durum, kalan,"
        " alinan_siparis, verilen_siparis, resim, yeni, pkod, dpkod)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    for (int i = 0; i < count; ++i) {
        const int no = 10001 + i;
        const Part &p = r.pick(kParts);
        const QString brand = s(r.pick(kBrands));
        // Prefix tests, so "ROT" covers both ROTİL and ROT BAŞI.
        const bool sided = QStringView(s(p.name)).startsWith(u"FREN") || QStringView(s(p.name)).startsWith(u"AMORT")
                           || QStringView(s(p.name)).startsWith(u"SALIN") || QStringView(s(p.name)).startsWith(u"ROT");
        const QString name = s(p.name) + (sided ? QStringLiteral(" ") + s(r.pick(kSides)) : QString());
        const QString makerCode = QStringLiteral("%1 %2 %3").arg(r.digits(1), r.digits(3), r.digits(3));
        // The price is the minimum plus a whole amount below the span, plus drawn cents. For a
        // 60–400 part, 60 + 123 + 45/100 gives 183.45.
        const double list = cents(p.minPrice + r.below(p.maxPrice - p.minPrice) + r.below(100) / 100.0);
        const bool campaign = r.below(12) == 0;
        const int roll = r.below(100);
        // The roll is split by cutoffs: below 70 → 1, 70–77 → 0, 78–83 → 3, 84–89 → 2, 90–94 → 4,
        // the rest → 5. Only durum 1 gets a nonzero kalan.
        const int durum = roll < 70 ? 1 : roll < 78 ? 0 : roll < 84 ? 3 : roll < 90 ? 2 : roll < 95 ? 4 : 5;
        // Order must match the 30 columns of the INSERT. barkod_no repeats the stock number, and
        // the campaign price is 85 % of list or 0.
        const QVariantList values = {
            no, QStringLiteral("%1-%2").arg(brand.left(3), r.digits(6)), name,
            QStringLiteral("%1 %2").arg(s(p.name), s(r.pick(kModels))), brand, s(r.pick(kModels)), s(p.group),
            QString(), r.below(4) == 0 ? QStringLiteral("ÖZEL") : QString(), QStringLiteral("F%1").arg(r.digits(4)), makerCode,
            QStringLiteral("%1 %2 %3").arg(r.digits(3), r.digits(3), r.digits(3)),
            r.below(2) ? QStringLiteral("%1.%2.%3").arg(r.digits(2), r.digits(3), r.digits(2)) : QString(),
            r.below(3) == 0 ? QStringLiteral("A %1 %2").arg(r.digits(3), r.digits(3)) : QString(), QString(),
            QStringLiteral("%1%2").arg(r.digits(5), QChar(u'A' + r.below(26))), ean13(r), no, QStringLiteral("ADET"), 20.0,
            list, campaign ? cents(list * 0.85) : 0.0, durum, durum == 1 ? double(1 + r.below(250)) : 0.0,
            double(r.below(20)), double(r.below(40)), r.below(4) ? 1 : 0, r.below(40) == 0 ? 1 : 0,
            QStringLiteral("P%1").arg(r.digits(3)), QStringLiteral("DP%1").arg(r.digits(3))};
        for (int v = 0; v < values.size(); ++v) {
            // An empty text is stored as '' (a null QString would bind NULL).
            const bool emptyText = values[v].typeId() == QMetaType::QString && values[v].toString().isNull();
            q.bindValue(v, emptyText ? QVariant(QStringLiteral("")) : values[v]);
        }
        // A failing row throws with its stock number, leaving the rest of the transaction
        // unfinished.
        if (!q.exec())
            throw DatabaseError(QStringLiteral("seeding stock %1 failed: %2").arg(no).arg(q.lastError().text()));
        indexStock(db, no);
    }
}

} // namespace

// The order here fixes each user's sirano for insertUsers and registerDemoMachine.
const std::vector<DemoUser> &demoUsers()
{
    static const std::vector<DemoUser> users = {
        {"dealer", "DEMO", "1234", 0}, {"rep1", "REP1", "1234", 1}, {"rep2", "REP2", "1234", 2},
        {"type3", "TYPE3", "1234", 3}, {"type4", "TYPE4", "1234", 4},
    };
    return users;
}

// Rebuilds the stok_ara row whose rowid is the stock number. The first nine columns are codes
// passed through codeKey, and codes whose key is empty are dropped. The last four are names passed
// through nameKey and kept even when empty. An unknown stock number leaves stok_ara untouched.
void indexStock(Database &db, int stockNo)
{
    QSqlQuery q = db.exec(QStringLiteral("SELECT kod, barkod, oem1, oem2, oem3, oem4, oem_no, uretici_kodu, finish_kod,"
                                         " adi, diger_adi, marka, model FROM stok WHERE no = ?"),
                          {stockNo});
    if (!q.next())
        return;
    QStringList codes, names;
    for (int c = 0; c < 9; ++c)
        if (const QString k = codeKey(q.value(c).toString()); !k.isEmpty())
            codes << k;
    for (int c = 9; c < 13; ++c)
        names << nameKey(q.value(c).toString());
    // Finishes the SELECT before the same connection writes to stok_ara.
    q.finish();
    // Delete then insert, so re-indexing a stock replaces its row instead of adding a second one.
    db.exec(QStringLiteral("DELETE FROM stok_ara WHERE rowid = ?"), {stockNo});
    db.exec(QStringLiteral("INSERT INTO stok_ara (rowid, kodlar, adlar) VALUES (?, ?, ?)"),
            {stockNo, codes.join(u' '), names.join(u' ')});
}

// Any existing stok row makes this a no-op, so repeated starts do not duplicate the data. The
// inner block ends the count query before the transaction opens.
void seedDemo(Database &db, int stocks, quint64 seed)
{
    {
        QSqlQuery q = db.exec(QStringLiteral("SELECT count(*) FROM stok"));
        if (q.next() && q.value(0).toInt() > 0)
            return;
    }
    Random r(seed);
    db.transaction([&](QSqlDatabase &) {
        insertReference(db);
        insertAccounts(db, r);
        insertUsers(db);
        insertStocks(db, r, stocks);
        seedDemoHistory(db, stocks, seed, QDate::currentDate());
    });
    // Runs after the transaction, once all seeded rows are in place.
    db.renumberAfterLoad();
}

// Counts sirano exactly as insertUsers does. The first user whose role matches gets the machine,
// and a known machine is moved to that user. An unknown role writes nothing and returns false.
bool registerDemoMachine(Database &db, const QString &role, const QString &machineId)
{
    int sirano = 1;
    for (const DemoUser &u : demoUsers()) {
        if (role == QLatin1String(u.role)) {
            db.transaction([&](QSqlDatabase &) {
                db.exec(QStringLiteral("INSERT INTO makine (kimlik, kullanici) VALUES (?, ?)"
                                       " ON CONFLICT(kimlik) DO UPDATE SET kullanici = excluded.kullanici"),
                        {machineId, sirano});
            });
            return true;
        }
        ++sirano;
    }
    return false;
}

} // namespace tarvik::server
