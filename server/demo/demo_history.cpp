// The demo distributor's last year: orders with their deliveries, the invoices of what was delivered,
// collections (some by card through the virtual POS), and what the main window publishes.

#include "demo/artwork.h"
#include "demo/demo.h"
#include "demo/demo_random.h"
#include "methods/ledger.h"
#include "methods/server_methods.h"

#include <QDateTime>
#include <QSqlQuery>

#include <algorithm>
#include <vector>

namespace tarvik::server {

namespace {

QString iso(const QDateTime &t)
{
    return t.toString(Qt::ISODate);
}

// One account as the history needs it: number, representative (0 when none), payment term in days,
// the user who places its orders (0 when none) and its discount rates.
struct Account
{
    int no = 0, representative = 0, term = 30, user = 0;
    // The two discount rates, isk1 and isk2, applied to every non-campaign order line of the
    // account.
    double rates[2] = {};
};

std::vector<Account> accounts(Database &db)
{
    std::vector<Account> out;
    // The user is the account's own lowest-numbered user; failing that, the lowest-numbered user
    // of type 1 or 2 under the same representative; failing both, 0. The user is column 5 but the
    // fourth struct member, so value(5) is read before the rates.
    QSqlQuery q = db.exec(QStringLiteral(
        "SELECT c.no, coalesce(c.temsilci, 0), c.vade_gun, c.isk1, c.isk2,"
        "       coalesce((SELECT sirano FROM kullanici WHERE cari = c.no ORDER BY sirano LIMIT 1),"
        "                (SELECT sirano FROM kullanici WHERE temsilci = c.temsilci AND tip IN (1, 2) ORDER BY sirano LIMIT 1), 0)"
        "  FROM cari c ORDER BY c.no"));
    while (q.next())
        out.push_back({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt(), q.value(5).toInt(),
                       {q.value(3).toDouble(), q.value(4).toDouble()}});
    return out;
}

QVariant orNull(int v)
{
    // Turns 0 into SQL NULL, so optional reference columns such as the representative or the
    // ordering user hold NULL rather than a key 0.
    return v ? QVariant(v) : QVariant();
}

// Inserts one row and gives its new key `key` (RETURNING, which both SQLite and PostgreSQL read).
qlonglong insert(Database &db, const char *key, const QString &sql, const QVariantList &values)
{
    QSqlQuery q = db.exec(sql + QStringLiteral(" RETURNING ") + QLatin1String(key), values);
    // Throws DatabaseError when the statement yields no row, so a caller never goes on without the
    // new key.
    if (!q.next())
        throw DatabaseError(QStringLiteral("%1: no key returned").arg(sql));
    return q.value(0).toLongLong();
}

struct Line
{
    // Key of the siparis_satir row, kept so each invoice line can point back to its order line.
    qlonglong sirano;
    int stok;
    double miktar, delivered, price, kdv, rates[2];
};

// One order of `a` taken at `when`, its state following its age; the delivered part is invoiced.
void seedOrder(Database &db, Random &r, const Account &a, const QDateTime &when, const QDate &today, int stocks, int &invoiceNo)
{
    const qint64 age = when.date().daysTo(today);
    const int tur = 1 + r.below(3);
    // Cargo type 1 uses firm 1 or 2, type 2 firm 3, type 3 firm 4.
    const int firma = tur == 1 ? 1 + r.below(2) : tur == 2 ? 3 : 4;
    const bool partial = r.below(4) == 0;
    int state;
    // Over 30 days the order is shipped (5). From 8 to 30 days it is prepared, and partly prepared
    // (4) for the one order in four drawn as partial. Up to 7 days the state is age/3 capped at 2,
    // so ages 0–2 give 0, 3–5 give 1 and 6–7 give 2.
    if (age > 30)
        state = 5;                                 // Sevk Edildi
    else if (age > 7)
        state = partial ? 4 : 3;                   // Parçalı Hazırlandı / Hazırlandı
    else
        state = std::min<int>(2, static_cast<int>(age) / 3); // Alındı, Görüldü, Onaylandı
    // Two of the five notes are empty, so about two orders in five carry no note.
    static const char16_t *notes[] = {u"", u"", u"Acil lütfen.", u"Cuma gününe kadar gönderiniz.", u"Eksik parça olursa haber veriniz."};
    // The taker's reply is filled only once the order is approved, state 2 or more.
    const qlonglong idno = insert(db, "idno", QStringLiteral("INSERT INTO siparis (cari, tarih, teslim, kargo_turu, kargo_firma, veren, verenin_notu,"
                                                     " alanin_notu, durum) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                                  {a.no, iso(when), 1 + r.below(3), tur, firma, orNull(a.user), QString::fromUtf16(notes[r.below(5)]),
                                   state >= 2 ? QStringLiteral("Siparişiniz onaylanmıştır.") : QStringLiteral(""), state});
    std::vector<Line> lines;
    // Two to six lines, over stock numbers 10001 to 10000+stocks; a number without a stok row is
    // skipped, so an order can end with fewer lines or none.
    const int count = 2 + r.below(5);
    for (int i = 0; i < count; ++i) {
        const int stok = 10001 + r.below(stocks);
        QSqlQuery s = db.exec(QStringLiteral("SELECT liste_fiyat, kamp_fiyat, kdv FROM stok WHERE no = ?"), {stok});
        if (!s.next())
            continue;
        // The campaign price is used only when the stock has one and a coin toss allows it, and
        // such a line carries no account discounts.
        const bool campaign = s.value(1).toDouble() > 0 && r.below(2) == 0;
        Line l{0, stok, double(1 + r.below(10)), 0, campaign ? s.value(1).toDouble() : s.value(0).toDouble(), s.value(2).toDouble(),
               {campaign ? 0 : a.rates[0], campaign ? 0 : a.rates[1]}};
        // Releases the price query's result before the next statement runs.
        s.finish();
        // A shipped order delivers everything, but a partial one delivers half, rounded down, on a
        // coin toss. A partly prepared order delivers half or nothing, and earlier states deliver
        // nothing. Quantity 7 gives 3; quantity 1 gives 0, leaving that line uninvoiced.
        if (state == 5)
            l.delivered = partial && r.below(2) ? std::floor(l.miktar / 2) : l.miktar;
        else if (state == 4)
            l.delivered = r.below(2) ? std::floor(l.miktar / 2) : 0;
        l.sirano = insert(db, "sirano", QStringLiteral("INSERT INTO siparis_satir (siparis, stok, miktar, teslim_edilen, birim_fiyat, kdv, isk1, isk2,"
                                             " kampanya, veren, tarih) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                          {idno, stok, l.miktar, l.delivered, l.price, l.kdv, l.rates[0], l.rates[1], campaign ? 1 : 0,
                           orNull(a.user), iso(when)});
        lines.push_back(l);
    }
    // What was delivered is invoiced a day or three later.
    if (std::none_of(lines.begin(), lines.end(), [](const Line &l) { return l.delivered > 0; }))
        return;
    // The invoice falls 1 to 3 days after the order and is pulled back to today when that would
    // pass it. The hour is then redrawn between 9:00 and 16:59, so the 17:30 never survives.
    QDateTime invoiced = when.addDays(1 + r.below(3));
    if (invoiced.date() > today)
        invoiced = QDateTime(today, QTime(17, 30));
    invoiced.setTime(QTime(9 + r.below(8), r.below(60)));
    // The counter is shared by all accounts and raised before use: 41 becomes 42 and gives TVF,
    // the invoice year, then 000042. The waybill text of the lines reuses the same number.
    const QString evrak = QStringLiteral("TVF%1%2").arg(invoiced.date().year()).arg(++invoiceNo, 6, 10, QLatin1Char('0'));
    const qlonglong fatura = insert(db, "idno", QStringLiteral("INSERT INTO hareket (cari, tarih, tur, evrak, aciklama, vade_gun, temsilci, siparis)"
                                                       " VALUES (?, ?, 'Satış Faturası', ?, ?, ?, ?, ?)"),
                                    {a.no, iso(invoiced), evrak, QStringLiteral("SP%1 nolu siparişin faturası").arg(idno, 6, 10, QLatin1Char('0')),
                                     a.term, orNull(a.representative), idno});
    // Only delivered lines are invoiced, at the delivered quantity with the order line's price,
    // VAT and discounts.
    for (const Line &l : lines)
        if (l.delivered > 0)
            db.exec(QStringLiteral("INSERT INTO fatura_satir (fatura, stok, siparis_satir, miktar, birim_fiyat, kdv, isk1, isk2, irsaliye)"
                                   " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                    {fatura, l.stok, l.sirano, l.delivered, l.price, l.kdv, l.rates[0], l.rates[1],
                     QStringLiteral("IRS%1").arg(invoiceNo, 6, 10, QLatin1Char('0'))});
    // The debit is set only after the lines exist, because invoiceTotals reads them; the
    // VAT-inclusive total becomes what the account owes.
    db.exec(QStringLiteral("UPDATE hareket SET borc = ? WHERE idno = ?"), {invoiceTotals(db, fatura).kdvDahil, fatura});
}

void seedCollection(Database &db, Random &r, const Account &a, const QDateTime &when, double amount, int &receiptNo, int &posNo)
{
    // The drawn kind indexes this table: 0 cash, 1 card, 2 cheque, 3 transfer. The branches below
    // test those numbers.
    static const char16_t *kinds[] = {u"Nakit", u"Kredi Kartı", u"Çek", u"Havale"};
    const int kind = r.below(4);
    const QString turu = QString::fromUtf16(kinds[kind]);
    // Receipt numbers follow the invoice scheme, with prefix TM and a counter of their own.
    const QString evrak = QStringLiteral("TM%1%2").arg(when.date().year()).arg(++receiptNo, 6, 10, QLatin1Char('0'));
    const qlonglong hareket = insert(db, "idno", QStringLiteral("INSERT INTO hareket (cari, tarih, tur, evrak, alacak, aciklama, temsilci)"
                                                        " VALUES (?, ?, 'Tahsilat', ?, ?, ?, ?)"),
                                     {a.no, iso(when), evrak, amount, QString(turu + QStringLiteral(" tahsilatı")), orNull(a.representative)});
    // A cheque falls due 30, 45, 60 or 75 days later; every other kind is due on the day.
    const QDate due = kind == 2 ? when.date().addDays(30 + 15 * r.below(4)) : when.date();
    db.exec(QStringLiteral("INSERT INTO tahsilat_satir (hareket, turu, cins, evrak, vade, tutar, aciklama, ref, saat)"
                           " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {hareket, turu, kind == 2 ? QStringLiteral("Müşteri Çeki") : QStringLiteral("TL"), evrak, due.toString(Qt::ISODate), amount,
             kind == 1 ? QStringLiteral("Sanal POS ile ödeme") : QStringLiteral("Cari hesaba mahsuben"),
             kind == 3 ? QStringLiteral("EFT%1").arg(r.digits(8)) : QStringLiteral(""), when.time().toString(QStringLiteral("HH:mm"))});
    // A card payment also gets a virtual POS row under the same movement. It carries the next POS
    // number, a masked card showing four drawn digits, three instalments one time in three
    // (otherwise one) and a six-digit approval code.
    if (kind == 1) {
        static const char16_t *holders[] = {u"AHMET YILMAZ", u"FATMA ŞAHİN", u"MUSTAFA ÇELİK", u"ZEYNEP KOÇ", u"HÜSEYİN ARSLAN"};
        db.exec(QStringLiteral("INSERT INTO sanalpos (sirano, hareket, zaman, kart_sahibi, kart_no, taksit, onay_kodu, tutar)"
                               " VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                {++posNo, hareket, iso(when), QString::fromUtf16(holders[r.below(5)]),
                 QStringLiteral("**** **** **** %1").arg(r.digits(4)), r.below(3) == 0 ? 3 : 1, r.digits(6), amount});
    }
}

void seedPublishing(Database &db)
{
    // The news text is stored as HTML markup.
    db.exec(QStringLiteral("INSERT INTO yayin (anahtar, metin) VALUES ('kayan_yazi', ?)"),
            {QStringLiteral("<b>TARVİK</b> — Aralık kampanyası başladı: seçili fren ve filtre ürünlerinde "
                            "<font color=\"#c00000\"><b>%15 indirim</b></font>. &nbsp;&nbsp;•&nbsp;&nbsp; "
                            "Saat 15:00'e kadar verilen siparişler aynı gün kargoda. &nbsp;&nbsp;•&nbsp;&nbsp; "
                            "Yeni stoklar için &quot;Yeni Stoklar&quot; sekmesine bakınız.")});
    db.exec(QStringLiteral("INSERT INTO yayin (anahtar, resim) VALUES ('banner1', ?), ('banner2', ?), ('banner3', ?)"),
            {bannerGif(1, QStringLiteral("Aralık kampanyası")), bannerGif(2, QStringLiteral("Aynı gün kargo · Yeni stoklar her hafta")),
             bannerBmp(QStringLiteral("TARVİK — Güvenilir yedek parça"))});
    // Three adverts that lead somewhere, then five announcements.
    const struct
    {
        bool advert;
        const char16_t *title, *action;
    } screens[] = {
        {true, u"Aralık Kampanyası", u"#KAMPANYA#"},
        {true, u"Bu Haftanın Yeni Ürünleri", u"#YENİ#"},
        {true, u"Fren Balatalarında Fırsat", u"FREN BALATASI"},
        {false, u"Yılbaşı Çalışma Saatleri", u""},
        {false, u"Yeni Depomuz Açıldı", u""},
        {false, u"Kargo Anlaşması Yenilendi", u""},
        {false, u"Bayi Toplantısı 20 Ocak'ta", u""},
        {false, u"Fiyat Listesi Güncellendi", u""},
    };
    // sira numbers all eight screens from 1 to 8, while adverts and announcements each number
    // their pictures from 0.
    int sira = 0, advert = 0, announcement = 0;
    for (const auto &s : screens) {
        const QString title = QString::fromUtf16(s.title);
        db.exec(QStringLiteral("INSERT INTO ekran (sira, tur, baslik, arama, resim) VALUES (?, ?, ?, ?, ?)"),
                {++sira, s.advert ? QStringLiteral("reklam") : QStringLiteral("duyuru"), title, QString::fromUtf16(s.action),
                 s.advert ? advertJpeg(advert++, title) : announcementJpeg(announcement++, title)});
    }
}

} // namespace

void seedDemoHistory(Database &db, int stocks, quint64 seed, const QDate &today)
{
    // The history draws from a generator derived from the seed, so the same seed and the same
    // today give the same history.
    Random r(seed ^ 0x5EED0F0A11ULL);
    const QDate start = today.addDays(-365);
    // posNo starts at 1000, so the first POS row is 1001; the other counters give 1 first.
    int invoiceNo = 0, receiptNo = 0, posNo = 1000;
    for (const Account &a : accounts(db)) {
        // What the account brought from the year before.
        const double carried = 1000.0 * r.below(25);
        if (carried > 0)
            db.exec(QStringLiteral("INSERT INTO hareket (cari, tarih, tur, evrak, borc, aciklama, vade_gun, temsilci)"
                                   " VALUES (?, ?, 'Devir', 'DEVİR', ?, 'Önceki yıldan devir', 0, ?)"),
                    {a.no, iso(QDateTime(start, QTime(8, 0))), carried, orNull(a.representative)});
        std::vector<QDateTime> orders;
        // Five to twelve orders fall on days 1 to 365 after the start, between 8:00 and 17:59.
        // They are sorted so an account's orders, and the invoice numbers they take, come in date
        // order.
        const int count = 5 + r.below(8);
        for (int i = 0; i < count; ++i)
            orders.push_back(QDateTime(start.addDays(1 + r.below(365)), QTime(8 + r.below(10), r.below(60))));
        std::sort(orders.begin(), orders.end());
        for (const QDateTime &when : orders)
            seedOrder(db, r, a, when, today, stocks, invoiceNo);
        // Collections about once a month; the account pays most of what it owes then, rarely all of it.
        for (QDate d = start.addDays(20 + r.below(15)); d <= today; d = d.addDays(25 + r.below(15))) {
            // Collection dates begin 20 to 34 days after the start and follow every 25 to 39 days.
            // Each one reads what accountBalance gives for that day, once all of the account's
            // orders are in.
            const double owed = accountBalance(db, a.no, d);
            // Balances under 100 are skipped, and so is one date in five.
            if (owed < 100 || r.below(5) == 0)
                continue;
            // The share is 55 to 100 percent: owing 8000 with a draw of 25 gives 0.80 and a
            // collection of 6400. Paying everything needs the top draw, one chance in 46.
            const double share = (55 + r.below(46)) / 100.0;
            seedCollection(db, r, a, QDateTime(d, QTime(10 + r.below(7), r.below(60))), std::round(owed * share), receiptNo, posNo);
        }
        // Now and then the distributor pays an account back (a returned overpayment).
        if (r.below(6) == 0) {
            // A refund of 250 on a day up to 199 days back, at 14:00, is booked as a debit with a
            // transfer line. Its document number is TD followed by the account number.
            const QDateTime when(today.addDays(-r.below(200)), QTime(14, 0));
            const qlonglong h = insert(db, "idno", QStringLiteral("INSERT INTO hareket (cari, tarih, tur, evrak, borc, aciklama, temsilci)"
                                                          " VALUES (?, ?, 'Tediye', ?, ?, 'Fazla ödeme iadesi', ?)"),
                                       {a.no, iso(when), QStringLiteral("TD%1").arg(a.no), 250.0, orNull(a.representative)});
            db.exec(QStringLiteral("INSERT INTO tahsilat_satir (hareket, turu, cins, evrak, vade, tutar, aciklama, saat)"
                                   " VALUES (?, 'Havale', 'TL', ?, ?, 250, 'Fazla ödeme iadesi', '14:00')"),
                    {h, QStringLiteral("TD%1").arg(a.no), when.date().toString(Qt::ISODate)});
        }
    }
    // The published texts and pictures are written once, after every account.
    seedPublishing(db);
}

} // namespace tarvik::server
