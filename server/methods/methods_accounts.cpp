// Accounts and documents: CariEkstreVer, FaturaGetir, FaturaAltGetir, Tahsilat, SanalposSiranoVer,
// SAnalPosPdfVer, CariVadeGunGecmismiBul; the representative's account list: CariAra, CariSepetVer,
// SepetSayisi, TusSonuclariVer; reports: RaporGetir, RaporAlinanSiparisler, RaporEnCokSatilanStoklar;
// mail: MobilCariBilgisiGetir, MailGonserCariNormal, MailGonserCari.

#include "security/access.h"
#include "store/database.h"
#include "methods/documents.h"
#include "errors.h"
#include "methods/ledger.h"
#include "mail_limits.h"
#include "money.h"
#include "net/outbox_limits.h"
#include "security/passwords.h"
#include "net/rate_limit.h"
#include "store/search_text.h"
#include "methods/server_methods.h"
#include "transfer_objects.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QStringList>

#include <algorithm>
#include <map>

namespace tarvik::server {

namespace {

// Every refusal in this file reaches the client as an EAccountError with the given message. Being
// [[noreturn]], it can end a branch without a return.
[[noreturn]] void refuse(const QString &message)
{
    throw RemoteError(QStringLiteral("EAccountError"), message);
}

QDateTime stamp(const QVariant &text)
{
    // Expects a full ISO timestamp; any other text gives an invalid QDateTime.
    return QDateTime::fromString(text.toString(), Qt::ISODate);
}

QDate day(const QVariant &text)
{
    // Keeps only the first ten characters (yyyy-MM-dd), so a stored timestamp still yields its
    // day. This is the same prefix the queries compare with substr(tarih, 1, 10).
    return QDate::fromString(text.toString().left(10), Qt::ISODate);
}

// ---- the account statement and its documents ----

DataTable statement(Database &db, int carino)
{
    // appendRow below fills these columns by position, so the two lists must change together.
    const ColumnSpec columns[] = {{"CARINO", DbxType::Int32},  {"TARIH", DbxType::Date},      {"TURADI", DbxType::WideString},
                              {"EVRAK", DbxType::WideString}, {"BORC", DbxType::Double},   {"ALACAK", DbxType::Double},
                              {"KUR", DbxType::WideString},  {"BAKIYE", DbxType::Double},   {"D", DbxType::WideString},
                              {"IDNO", DbxType::Int32},      {"ACIKLAMA", DbxType::WideString}};
    DataTable t = tableOf(columns);
    QSqlQuery q = db.exec(QStringLiteral("SELECT tarih, tur, evrak, borc, alacak, idno, aciklama FROM hareket WHERE cari = ?"
                                         " ORDER BY tarih, idno"),
                          {carino});
    double balance = 0;
    while (q.next()) {
        const double borc = q.value(3).toDouble(), alacak = q.value(4).toDouble();
        // The balance runs over all of the account's movements, oldest first, and is rounded at
        // each row. Example: a debit of 100 then a credit of 30 gives rows showing 100 and 70,
        // both on side B. A negative balance shows A and exactly 0 shows a blank.
        balance = IkiHaneYuvarla(balance + borc - alacak);
        const QString side = balance > 0 ? QStringLiteral("B") : balance < 0 ? QStringLiteral("A") : QStringLiteral(" ");
        t.appendRow({carino, day(q.value(0)), q.value(1), q.value(2), borc, alacak, QStringLiteral("TL"), balance, side, q.value(5),
                     q.value(6)});
    }
    return t;
}

// Returns the lines of one invoice movement. Because the query requires h.cari = carino, a
// movement of another account yields an empty table, which FaturaGetir reports as not found.
DataTable invoiceLines(Database &db, int carino, int idno)
{
    // Every value in the appendRow below is matched to this list by position, so a column added
    // here needs a value at the same place there.
    const ColumnSpec columns[] = {
        {"OEMNO", DbxType::WideString}, {"STOKADI", DbxType::WideString}, {"FINISHKOD", DbxType::WideString},
        {"MARKA", DbxType::WideString}, {"MODEL", DbxType::WideString}, {"ANAGRUP", DbxType::WideString},
        {"BIRIM", DbxType::WideString}, {"STOKHAR_MIKTAR", DbxType::Double}, {"STOKHAR_TLBIRIMFIYATI", DbxType::Double},
        {"STOKHAR_TLTUTAR", DbxType::Double}, {"STOKHAR_INDIRIM1", DbxType::Double}, {"STOKHAR_INDIRIM2", DbxType::Double},
        {"KDV", DbxType::Double}, {"STOKHAR_TOPLAMINDIRIM", DbxType::Double}, {"STOKHAR_TOPLAMMASRAF", DbxType::Double},
        {"STOKHAR_NETTLBIRIMFIYATI", DbxType::Double}, {"STOKHAR_NETTLTUTAR", DbxType::Double}, {"OZELKOD", DbxType::WideString},
        {"BARKOD", DbxType::WideString}, {"STOKHAR_HAREKETTARIHI", DbxType::Date}, {"STOKHAR_HAREKETTIPI2", DbxType::WideString},
        {"EVRAKNO", DbxType::WideString}, {"STOKHAR_TLVERGI", DbxType::Double}, {"IRSALIYEEVRAKNO", DbxType::WideString},
        {"STOKHAR_IRSTARIHI", DbxType::Date}, {"SATIRACIKLMASI", DbxType::WideString}, {"STOKHAR_SAAT", DbxType::WideString},
        {"STOKHAR_VADE", DbxType::Int32}, {"SIPARISEVRAKNO", DbxType::WideString}, {"SIPARISTARIHI", DbxType::Date},
        {"IRSALIYETIP2", DbxType::WideString}, {"STOKHAR_INDIRIM3", DbxType::Double}, {"STOKHAR_INDIRIM4", DbxType::Double},
        {"STOKHAR_INDIRIM5", DbxType::Double}, {"STOKHAR_INDIRIM6", DbxType::Double}, {"STOKHAR_INDIRIM7", DbxType::Double},
        {"STOKHAR_INDIRIM8", DbxType::Double}, {"STOKHAR_DOVIZBIRIMFIYATI", DbxType::Double}, {"STOKHAR_DOVIZVERGI", DbxType::Double},
        {"STOKHAR_DOVIZTUTAR", DbxType::Double}, {"STOKHAR_PARTI", DbxType::WideString}, {"STOKHAR_BEDEN", DbxType::WideString},
        {"STOKHAR_RENK", DbxType::WideString}, {"STOKHAR_MASRAF1", DbxType::Double}, {"STOKHAR_MASRAF2", DbxType::Double},
        {"STOKHAR_DOVIZTOPLAMINDIRIM", DbxType::Double}, {"STOKHAR_DOVIZTOPLAMMASRAF", DbxType::Double},
        {"STOKHAR_NETDOVIZBIRIMFIYATI", DbxType::Double}, {"STOKHAR_NETDOVIZTUTAR", DbxType::Double}, {"STOKHAR_KURTL", DbxType::Double},
        {"SATICIADI", DbxType::WideString}, {"SIPARISTIPI", DbxType::Int32}, {"IRSALIYETIPINO", DbxType::Int32},
        {"STOKCARIKOD", DbxType::WideString}, {"SUBE_NO", DbxType::Int32}, {"STOKHAR_CARINO", DbxType::Int32},
        {"KUR_KURSIMGE", DbxType::WideString}, {"URETICIKODU", DbxType::WideString}, {"DPKOD", DbxType::WideString},
        {"ENADI", DbxType::WideString}, {"PKOD", DbxType::WideString}, {"BELGENO", DbxType::WideString}, {"IDNO", DbxType::Int32},
    };
    DataTable t = tableOf(columns);
    QSqlQuery q = db.exec(QStringLiteral(
        "SELECT s.oem_no, s.adi, s.finish_kod, s.marka, s.model, s.ana_grup, s.birim, f.miktar, f.birim_fiyat, f.isk1, f.isk2,"
        "       f.isk3, f.isk4, f.kdv, s.ozel_kod, s.barkod, h.tarih, h.tur, h.evrak, f.irsaliye, h.vade_gun, o.idno, o.tarih,"
        "       coalesce(r.adi, ''), c.kod, s.uretici_kodu, s.dpkod, s.diger_adi, s.pkod, f.sirano"
        "  FROM hareket h JOIN fatura_satir f ON f.fatura = h.idno JOIN stok s ON s.no = f.stok JOIN cari c ON c.no = h.cari"
        "  LEFT JOIN siparis o ON o.idno = h.siparis LEFT JOIN temsilci r ON r.no = h.temsilci"
        " WHERE h.idno = ? AND h.cari = ? ORDER BY f.sirano"),
        {idno, carino});
    while (q.next()) {
        const double miktar = q.value(7).toDouble(), fiyat = q.value(8).toDouble(), kdv = q.value(13).toDouble();
        const double rates[4] = {q.value(9).toDouble(), q.value(10).toDouble(), q.value(11).toDouble(), q.value(12).toDouble()};
        // lineAmounts is the same function invoiceTotals uses. It turns quantity, price, VAT rate
        // and four discount rates into gross, discount, net, net unit price and VAT.
        const LineAmounts a = lineAmounts(miktar, fiyat, kdv, rates);
        const QDateTime when = stamp(q.value(16));
        const bool ordered = !q.value(21).isNull();
        // Example: order idno 42 → SP000042. An invoice with no order gets an empty number, and
        // its own date stands as the order date.
        const QString orderNo = ordered ? QStringLiteral("SP%1").arg(q.value(21).toInt(), 6, 10, QLatin1Char('0')) : QString();
        const QDate orderDate = ordered ? day(q.value(22)) : when.date();
        // The first two discount rates fill INDIRIM1 and INDIRIM2, rates 3 and 4 fill INDIRIM3 and
        // INDIRIM4, and INDIRIM5 to 8 are 0. The movement's evrak fills both EVRAKNO and BELGENO,
        // IDNO carries the line's sirano, and the line's hour comes from the movement's timestamp.
        t.appendRow({q.value(0), q.value(1), q.value(2), q.value(3), q.value(4), q.value(5), q.value(6), miktar, fiyat,
                     IkiHaneYuvarla(a.gross), rates[0], rates[1], kdv, IkiHaneYuvarla(a.discount), 0.0, a.netUnit,
                     IkiHaneYuvarla(a.net), q.value(14), q.value(15), when.date(), q.value(17), q.value(18), IkiHaneYuvarla(a.vat),
                     q.value(19), when.date(), QString(), when.time().toString(QStringLiteral("HH:mm")), q.value(20), orderNo, orderDate,
                     QStringLiteral("Satış İrsaliyesi"), rates[2], rates[3], 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, QString(), QString(),
                     QString(), 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, q.value(23), 1, 1, q.value(24), 1, carino, QStringLiteral("TL"),
                     q.value(25), q.value(26), q.value(27), q.value(28), q.value(18), q.value(29)});
    }
    return t;
}

DataTable collectionLines(Database &db, int idno)
{
    DataTable t;
    // Several names contain Turkish letters, so they are kept as UTF-16 literals and converted
    // with fromUtf16.
    const std::pair<const char16_t *, DbxType> columns[] = {
        {u"Tarih", DbxType::Date},      {u"Türü", DbxType::WideString}, {u"Cins", DbxType::WideString},
        {u"EvrakNo", DbxType::WideString}, {u"Vade", DbxType::Date},    {u"Tutar", DbxType::Double},
        {u"Kur", DbxType::WideString},  {u"KurTL", DbxType::Double},    {u"Açıklama", DbxType::WideString},
        {u"Döviz Tutar", DbxType::Double}, {u"Ref", DbxType::WideString}, {u"Saat", DbxType::WideString}};
    for (const auto &[name, type] : columns)
        t.addColumn(QString::fromUtf16(name), type);
    QSqlQuery q = db.exec(QStringLiteral("SELECT h.tarih, t.turu, t.cins, t.evrak, t.vade, t.tutar, t.aciklama, t.ref, t.saat"
                                         "  FROM hareket h JOIN tahsilat_satir t ON t.hareket = h.idno WHERE h.idno = ? ORDER BY t.sirano"),
                          {idno});
    // One row per payment line of the collection, in line order. Each amount is in TL at rate 1,
    // with no foreign-currency amount.
    while (q.next())
        t.appendRow({day(q.value(0)), q.value(1), q.value(2), q.value(3), day(q.value(4)), q.value(5), QStringLiteral("TL"), 1.0,
                     q.value(6), 0.0, q.value(7), q.value(8)});
    return t;
}

QByteArray receiptPdf(Database &db, int sirano)
{
    // Inner joins mean a payment record whose movement or account row is missing also reads as not
    // found.
    QSqlQuery q = db.exec(QStringLiteral("SELECT p.zaman, c.kod, c.adi, p.tutar, p.kart_sahibi, p.kart_no, p.taksit, p.onay_kodu, h.aciklama"
                                         "  FROM sanalpos p JOIN hareket h ON h.idno = p.hareket JOIN cari c ON c.no = h.cari"
                                         " WHERE p.sirano = ?"),
                          {sirano});
    if (!q.next())
        return {};
    ReceiptData r;
    r.receiptNo = sirano;
    r.date = stamp(q.value(0));
    r.accountCode = q.value(1).toString();
    r.accountName = q.value(2).toString();
    r.amount = q.value(3).toDouble();
    r.cardHolder = q.value(4).toString();
    r.maskedCardNumber = q.value(5).toString();
    r.installments = q.value(6).toInt();
    r.authorisationCode = q.value(7).toString();
    r.description = q.value(8).toString();
    // Releases the result set before the PDF is drawn, since the drawing needs nothing more from
    // the database.
    q.finish();
    return cardPaymentReceiptPdf(r);
}

QString overdueWarning(Database &db, int carino)
{
    // Ages the account as of today. Only the amount past its due date counts, not what is still
    // within its term.
    const double overdue = ageReceivable(db, carino, QDate::currentDate()).overdue();
    if (overdue < 0.01)
        return {};
    return QStringLiteral("Vadesi geçmiş %1 TL bakiyeniz bulunmaktadır. Lütfen ödemenizi yapınız.").arg(turkishAmount(overdue));
}

// ---- the account list of the customer selection ----

// Order states (siparis.durum): 0 Alındı, 1 Görüldü, 2 Onaylandı, 3 Hazırlandı, 4 Parçalı Hazırlandı, 5 Sevk Edildi.
// The selection window's filters 2…7 in that window's order.
int stateOfFilter(int n)
{
    // Maps a filter to siparis.durum. Example: filter 3 lists approved orders (state 2) and filter
    // 4 seen ones (state 1). Filter 1 and any number outside 2…7 give -1.
    switch (n) {
    case 2: return 0;
    case 3: return 2;
    case 4: return 1;
    case 5: return 4;
    case 6: return 3;
    case 7: return 5;
    default: return -1;
    }
}

// Per account: its basket line count and its order counts, indexed by siparis.durum 0…5.
struct AccountCounts
{
    int basket = 0;
    int states[6] = {};
};

std::map<int, AccountCounts> accountCounts(Database &db)
{
    // Two grouped queries count every account at once, however many accounts a list shows. An
    // account with neither basket lines nor orders has no entry.
    std::map<int, AccountCounts> out;
    {
        QSqlQuery q = db.exec(QStringLiteral("SELECT cari, count(*) FROM sepet GROUP BY cari"));
        while (q.next())
            out[q.value(0).toInt()].basket = q.value(1).toInt();
    }
    QSqlQuery q = db.exec(QStringLiteral("SELECT cari, durum, count(*) FROM siparis GROUP BY cari, durum"));
    while (q.next())
        if (const int s = q.value(1).toInt(); s >= 0 && s <= 5)
            out[q.value(0).toInt()].states[s] = q.value(2).toInt();
    return out;
}

// Accounts of `accounts` that filter `n` lists (1: basket lines; 2…7: orders in that state).
QList<int> filtered(Database &db, const QList<int> &accounts, int n)
{
    const int state = stateOfFilter(n);
    // Filter 1 has no state but is valid. Any other number without a state is refused.
    if (n != 1 && state < 0)
        refuse(QStringLiteral("Geçersiz liste numarası: %1").arg(n));
    const auto counts = accountCounts(db);
    QList<int> out;
    for (int a : accounts) {
        const auto it = counts.find(a);
        // Accounts without counts are dropped, and the rest keep the order of `accounts`.
        if (it != counts.end() && (n == 1 ? it->second.basket : it->second.states[state]) > 0)
            out << a;
    }
    return out;
}

DataTable accountList(Database &db, const QList<int> &accounts)
{
    // appendRow below fills these columns by position.
    const ColumnSpec columns[] = {
        {"CARIKOD", DbxType::WideString}, {"CARIADI", DbxType::WideString}, {"SATICISI", DbxType::WideString},
        {"TLBAKIYE", DbxType::Double}, {"DURUM", DbxType::WideString}, {"SEPET", DbxType::Int32}, {"ALINDI", DbxType::Int32},
        {"ONAYLANDI", DbxType::Int32}, {"GORULDU", DbxType::Int32}, {"HAZIRLANDI", DbxType::Int32},
        {"PARCALIHAZIRLANDI", DbxType::Int32}, {"CARINO", DbxType::Int32}, {"OZELKOD", DbxType::WideString},
        {"KOD1", DbxType::WideString}, {"KOD2", DbxType::WideString}, {"KOD3", DbxType::WideString}, {"KOD4", DbxType::WideString},
        {"KOD5", DbxType::WideString}, {"TEL1", DbxType::WideString}, {"TEL2", DbxType::WideString}, {"ILCE", DbxType::WideString},
        {"IL", DbxType::WideString}, {"GSM", DbxType::WideString}, {"YETKILI", DbxType::WideString}, {"INDIRIM", DbxType::Double},
        {"VADE", DbxType::Int32}, {"VADEKONTROLGUN", DbxType::Int32}, {"VADEKONTROLAY", DbxType::Int32},
        {"VERGIDAIRESI", DbxType::WideString}, {"VERGINO", DbxType::WideString}, {"ADRES1", DbxType::WideString},
        {"ADRES2", DbxType::WideString}, {"ANAGRUP", DbxType::WideString}, {"ALTGRUP", DbxType::WideString},
        {"FAX1", DbxType::WideString}, {"FAX2", DbxType::WideString}, {"EMAIL", DbxType::WideString},
    };
    DataTable t = tableOf(columns);
    const auto counts = accountCounts(db);
    // Accounts come out in the given order. Each costs one query for its row plus accountBalance's
    // query.
    for (int a : accounts) {
        QSqlQuery q = db.exec(QStringLiteral(
            "SELECT c.kod, c.adi, coalesce(r.adi, ''), c.ozel_kod, c.tel1, c.tel2, c.ilce, c.sehir, c.gsm, c.yetkili, c.isk1,"
            "       c.vade_gun, c.vergi_dairesi, c.vergi_no, c.adres1, c.adres2, c.ana_grup, c.alt_grup, c.fax1, c.fax2, c.email"
            "  FROM cari c LEFT JOIN temsilci r ON r.no = c.temsilci WHERE c.no = ?"),
            {a});
        if (!q.next())
            continue;
        const double balance = accountBalance(db, a);
        const auto it = counts.find(a);
        const AccountCounts n = it != counts.end() ? it->second : AccountCounts{};
        // TLBAKIYE carries the size of the balance and DURUM its side. Example: −250 → 250 with A;
        // 0 → 0 with an empty DURUM. The order counts go out as ALINDI, ONAYLANDI, GORULDU,
        // HAZIRLANDI and PARCALIHAZIRLANDI, that is states 0, 2, 1, 3 and 4. Shipped orders (state
        // 5) have no column. The account's vade_gun fills both VADE and VADEKONTROLGUN, and
        // VADEKONTROLAY is 0.
        t.appendRow({q.value(0), q.value(1), q.value(2), std::abs(balance),
                     balance > 0 ? QStringLiteral("B") : balance < 0 ? QStringLiteral("A") : QString(), n.basket, n.states[0],
                     n.states[2], n.states[1], n.states[3], n.states[4], a, q.value(3), QString(), QString(), QString(), QString(),
                     QString(), q.value(4), q.value(5), q.value(6), q.value(7), q.value(8), q.value(9), q.value(10), q.value(11),
                     q.value(11), 0, q.value(12), q.value(13), q.value(14), q.value(15), q.value(16), q.value(17), q.value(18),
                     q.value(19), q.value(20)});
    }
    return t;
}

// ---- reports ----

QByteArray accountReport(Database &db, const ServerCall &c, const Scope &scope)
{
    // Only reports 6 and 7 exist. Any other number is refused before scope checks or queries.
    const int report = c.integer("raporno"), carino = c.integer("carino");
    if (report != 6 && report != 7)
        refuse(QStringLiteral("Rapor bulunamadı: %1").arg(report));
    // An account's report for its scope; every account's receivables for representatives only, each
    // seeing the accounts of their scope.
    if (carino != 0)
        scope.require(carino);
    else
        scope.requireUserType({1, 2}, QStringLiteral("Tüm carilerin raporu"));
    // Empty when the scope is unrestricted, and then never consulted.
    const QList<int> inScope = scope.restricted() ? scope.accounts() : QList<int>();
    AccountReportData d;
    d.section = c.integer("bolum");
    // A restricted scope takes the user number from its session; otherwise the client's idno is
    // printed.
    d.userNo = scope.restricted() ? scope.session().userNo : c.integer("idno");
    d.accountNo = carino;
    d.representative = c.string("saticiadi").trimmed();
    // Both parameters must be valid day counts or the call fails with EConvertError. A period
    // given backwards is swapped, so dateFrom ≤ dateTo from here on.
    d.dateFrom = dateFromDayCount(c.number("tarih1"));
    d.dateTo = dateFromDayCount(c.number("tarih2"));
    if (d.dateTo < d.dateFrom)
        std::swap(d.dateFrom, d.dateTo);
    d.printedAt = QDateTime::currentDateTime();
    if (carino != 0) {
        // requireAccount runs before the lookup, so the unchecked a.next() below has a row to
        // read.
        requireAccount(db, carino);
        QSqlQuery a = db.exec(QStringLiteral("SELECT kod, adi FROM cari WHERE no = ?"), {carino});
        a.next();
        d.accountCode = a.value(0).toString();
        d.accountName = a.value(1).toString();
    }
    if (report == 6 && carino == 0) {
        // Every account (of one representative when a name is given), by due date on the chosen day.
        const bool all = d.representative.isEmpty() || d.representative == QLatin1String(".");
        // Ordered by representative name, with accounts that have none first, then by code. This
        // gives the PDF its lines already grouped by representative.
        QSqlQuery q = db.exec(QStringLiteral("SELECT c.no, c.kod, c.adi, coalesce(r.adi, '') FROM cari c LEFT JOIN temsilci r ON r.no = c.temsilci"
                                             " ORDER BY r.adi NULLS FIRST, c.kod"));
        std::vector<std::pair<int, ReceivableLine>> rows;
        // Any name other than empty or "." must equal the representative's name exactly after
        // trimming.
        while (q.next())
            if (all || q.value(3).toString() == d.representative)
                rows.push_back({q.value(0).toInt(), {q.value(1).toString(), q.value(2).toString(), q.value(3).toString()}});
        // Ends the account query before ageReceivable runs its own queries for each account.
        q.finish();
        for (auto &[no, line] : rows) {
            // A restricted user sees only the accounts of their scope, even when every
            // representative was asked for.
            if (scope.restricted() && !inScope.contains(no))
                continue;
            const Ageing a = ageReceivable(db, no, d.dateTo);
            // Accounts owing less than one kuruş in total as of dateTo are left out of the report.
            if (a.total() < 0.01)
                continue;
            line.notDue = a.notDue;
            line.days1to30 = a.days1to30;
            line.days31to60 = a.days31to60;
            line.days61to90 = a.days61to90;
            line.over90 = a.over90;
            d.receivables.push_back(line);
        }
    } else if (report == 6) {
        // The account's year up to the chosen day, with what it brought from the year before.
        const QDate from(d.dateTo.year(), 1, 1);
        // Making both dates equal is how the PDF is told to print an "as of" day instead of a
        // period.
        d.dateFrom = d.dateTo;
        d.openingBalance = accountBalance(db, carino, from.addDays(-1));
        QSqlQuery q = db.exec(QStringLiteral("SELECT tarih, tur, evrak, aciklama, borc, alacak FROM hareket"
                                             " WHERE cari = ? AND substr(tarih, 1, 10) BETWEEN ? AND ? ORDER BY tarih, idno"),
                              {carino, from.toString(Qt::ISODate), d.dateTo.toString(Qt::ISODate)});
        while (q.next())
            d.movements.push_back({day(q.value(0)), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                                   q.value(4).toDouble(), q.value(5).toDouble()});
    } else {
        // The account's invoices in the period, by the representative who made them.
        QSqlQuery q = db.exec(QStringLiteral("SELECT coalesce(r.adi, ''), h.tarih, h.tur, h.evrak, h.aciklama, h.borc, h.alacak"
                                             "  FROM hareket h LEFT JOIN temsilci r ON r.no = h.temsilci"
                                             " WHERE h.cari = ? AND lower(h.tur) LIKE '%fatura%' AND substr(h.tarih, 1, 10) BETWEEN ? AND ?"
                                             " ORDER BY r.adi NULLS FIRST, h.tarih, h.idno"),
                              {carino, d.dateFrom.toString(Qt::ISODate), d.dateTo.toString(Qt::ISODate)});
        while (q.next())
            d.trades.push_back({q.value(0).toString(), day(q.value(1)), q.value(2).toString(), q.value(3).toString(), q.value(4).toString(),
                                q.value(5).toDouble(), q.value(6).toDouble()});
    }
    // Throws DocumentError if the PDF cannot be drawn.
    return accountReportPdf(report, d);
}

// A report column with the width of its texts, which the client's tables declare alike.
struct ReportColumn
{
    const char *name;
    DbxType type;
    // Left 0 for the numeric and date columns below.
    int size = 0;
};
// Takes the array by reference so N is deduced from the column list. Each column's size is passed
// to addColumn.
template<std::size_t N>
DataTable reportTable(const ReportColumn (&columns)[N])
{
    DataTable t;
    for (const ReportColumn &c : columns)
        t.addColumn(QString::fromLatin1(c.name), c.type, c.size);
    return t;
}

// The accounts of the period reports: for a representative (user types 1 and 2) every account, since the
// reports set the representatives side by side; for anyone else the accounts they may see.
QList<int> reportAccounts(Database &db, const TSonucBilgisi *identity)
{
    // Called first even for representatives, so a missing identity record or an unknown or
    // inactive user is still refused.
    QList<int> accounts = visibleAccounts(db, identity);
    QSqlQuery user = db.exec(QStringLiteral("SELECT tip FROM kullanici WHERE sirano = ?"), {identity->Sirano()});
    const int type = user.next() ? user.value(0).toInt() : 0;
    user.finish();
    // Only user types 1 and 2 widen the list; anyone else keeps the accounts visibleAccounts gave.
    if (type != 1 && type != 2)
        return accounts;
    accounts.clear();
    // Every account, in code order, so the reports can set the representatives side by side.
    QSqlQuery q = db.exec(QStringLiteral("SELECT no FROM cari ORDER BY kod"));
    while (q.next())
        accounts << q.value(0).toInt();
    return accounts;
}

// Orders of the user's accounts taken between two days (both included).
DataTable ordersTaken(Database &db, const QList<int> &accounts, const QDate &from, const QDate &to)
{
    const ReportColumn columns[] = {{"SATICIADI", DbxType::WideString, 50}, {"IDNO", DbxType::Double},
                                    {"CARINO", DbxType::Int32},              {"TARIH", DbxType::Date},
                                    {"KUR", DbxType::WideString, 5},         {"KURTL", DbxType::Double},
                                    {"VERENIDNO", DbxType::Int32},           {"KARGO", DbxType::WideString, 50},
                                    {"TESLIM", DbxType::WideString, 50},     {"VEREN", DbxType::WideString, 50},
                                    {"CARIKOD", DbxType::WideString, 25},    {"CARIADI", DbxType::WideString, 100},
                                    {"DURUM", DbxType::WideString, 100},     {"KARGOADI", DbxType::WideString, 50},
                                    {"VERGI", DbxType::Double},              {"NETTUTAR", DbxType::Double},
                                    {"TUTAR", DbxType::Double}};
    DataTable t = reportTable(columns);
    for (int a : accounts) {
        // The order totals are read once per account and then looked up by order idno. An order
        // with no totals gets zeros.
        const std::map<qlonglong, OrderTotals> totals = orderTotals(db, a);
        // The delivery, cargo type and cargo firm use inner joins, so an order missing any of them
        // is not listed. The representative and the user who placed the order are optional.
        QSqlQuery q = db.exec(QStringLiteral(
            "SELECT coalesce(r.adi, ''), o.idno, o.tarih, coalesce(o.veren, 0), kt.adi, ts.adi, coalesce(k.adi, ''), c.kod, c.adi,"
            "       o.durum, kf.adi"
            "  FROM siparis o JOIN cari c ON c.no = o.cari LEFT JOIN temsilci r ON r.no = c.temsilci"
            "  JOIN teslim_sekli ts ON ts.no = o.teslim JOIN kargo_turu kt ON kt.no = o.kargo_turu"
            "  JOIN kargo_firma kf ON kf.no = o.kargo_firma LEFT JOIN kullanici k ON k.sirano = o.veren"
            " WHERE o.cari = ? AND substr(o.tarih, 1, 10) BETWEEN ? AND ? ORDER BY o.idno"),
            {a, from.toString(Qt::ISODate), to.toString(Qt::ISODate)});
        while (q.next()) {
            const auto it = totals.find(q.value(1).toLongLong());
            const OrderTotals sum = it != totals.end() ? it->second : OrderTotals{};
            // IDNO goes out as a double because its column is declared Double. Rounding happens
            // here, once per order.
            t.appendRow({q.value(0), q.value(1).toDouble(), a, day(q.value(2)), QStringLiteral("TL"), 1.0, q.value(3), q.value(4), q.value(5),
                         q.value(6), q.value(7), q.value(8), orderStateText(q.value(9).toInt()), q.value(10),
                         IkiHaneYuvarla(sum.vergi), IkiHaneYuvarla(sum.net), IkiHaneYuvarla(sum.tutar)});
        }
    }
    return t;
}

// Stocks ordered by the user's accounts between two days, the most sold first.
DataTable stocksSold(Database &db, const QList<int> &accounts, const QDate &from, const QDate &to)
{
    const ReportColumn columns[] = {{"BARKOD", DbxType::WideString, 50},    {"KOD", DbxType::WideString, 50},
                                    {"ADI", DbxType::WideString, 100},      {"DEPARTMAN", DbxType::WideString, 50},
                                    {"MIKTAR", DbxType::Double},            {"NETTUTAR", DbxType::Double},
                                    {"TLVERGI", DbxType::Double},           {"TUTAR", DbxType::Double}};
    struct Sold
    {
        QString barkod, kod, adi, departman;
        double miktar = 0, net = 0, vergi = 0, tutar = 0;
    };
    // Keyed by stock number, so each stock's lines from all accounts and orders add up into one
    // row.
    std::map<int, Sold> sold;
    for (int a : accounts) {
        QSqlQuery q = db.exec(QStringLiteral(
            "SELECT s.no, s.barkod, s.kod, s.adi, s.ana_grup, l.miktar, l.birim_fiyat, l.kdv, l.isk1, l.isk2, l.isk3, l.isk4"
            "  FROM siparis o JOIN siparis_satir l ON l.siparis = o.idno JOIN stok s ON s.no = l.stok"
            " WHERE o.cari = ? AND substr(o.tarih, 1, 10) BETWEEN ? AND ?"),
            {a, from.toString(Qt::ISODate), to.toString(Qt::ISODate)});
        while (q.next()) {
            // The descriptive fields are rewritten on each line of the same stock with the same
            // values.
            Sold &s = sold[q.value(0).toInt()];
            s.barkod = q.value(1).toString();
            s.kod = q.value(2).toString();
            s.adi = q.value(3).toString();
            s.departman = q.value(4).toString();
            const double rates[4] = {q.value(8).toDouble(), q.value(9).toDouble(), q.value(10).toDouble(), q.value(11).toDouble()};
            // The money is summed unrounded and rounded once per stock when the table is filled.
            const LineAmounts x = lineAmounts(q.value(5).toDouble(), q.value(6).toDouble(), q.value(7).toDouble(), rates);
            s.miktar += q.value(5).toDouble();
            s.net += x.net;
            s.vergi += x.vat;
            s.tutar += x.gross;
        }
    }
    // The pointers stay valid because the map is not changed after this.
    std::vector<const Sold *> order;
    for (const auto &[no, s] : sold)
        order.push_back(&s);
    // The stable sort keeps stock-number order among equal quantities. Example: stock 9 with
    // quantity 8, stock 3 with 5 and stock 7 with 5 → 9, 3, 7.
    std::stable_sort(order.begin(), order.end(), [](const Sold *a, const Sold *b) { return a->miktar > b->miktar; });
    DataTable t = reportTable(columns);
    for (const Sold *s : order)
        t.appendRow({s->barkod, s->kod, s->adi, s->departman, s->miktar, IkiHaneYuvarla(s->net), IkiHaneYuvarla(s->vergi),
                     IkiHaneYuvarla(s->tutar)});
    return t;
}

// The accounts a user's lists, counters and reports cover. A logged-in user's come from the session
// (security/access.h), whatever the identity record says; otherwise from the record's user (`visibleAccounts`,
// and for the period reports `reportAccounts`).
QList<int> accountsOfUser(Database &db, const ServerCall &c, const char *identity, bool report)
{
    // A restricted scope answers alone and the identity record is not read.
    const Scope scope(c, db);
    if (scope.restricted())
        return scope.accounts();
    // The caller gives the parameter name of the identity record: "bil" for the account lists,
    // "bilgi" for the period reports.
    const TSonucBilgisi *record = c.objectAs<TSonucBilgisi>(identity);
    return report ? reportAccounts(db, record) : visibleAccounts(db, record);
}

// ---- mail ----

// Lines of a message sent in comma-text form: commas outside double quotes separate the lines, a quoted
// line has its inner quotes doubled.
QStringList commaTextLines(const QString &text)
{
    // Example: a,"b,""c""",d → a | b,"c" | d. A quote opens quoting only at the start of a line.
    // After a quoted part, further quotes in that line are plain characters.
    QStringList lines;
    QString current;
    bool quoted = false, wasQuoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (quoted) {
            if (ch == u'"') {
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    current += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                current += ch;
            }
        } else if (ch == u'"' && current.isEmpty() && !wasQuoted) {
            quoted = wasQuoted = true;
        } else if (ch == u',') {
            lines << current;
            current.clear();
            wasQuoted = false;
        } else {
            current += ch;
        }
    }
    // Non-empty text always ends with one more line, which is empty after a trailing comma: "a," →
    // "a", "". Empty text gives no lines.
    if (!text.isEmpty())
        lines << current;
    return lines;
}

void fileInOutbox(Database &db, const QString &kind, const QString &machine, const QJsonObject &content)
{
    const QByteArray json = QJsonDocument(content).toJson(QJsonDocument::Compact);
    // The room check uses the compact JSON size and runs before anything is written. If there is
    // no room, nothing is filed.
    requireOutboxRoom(db, json.size());
    // The row is written inside a transaction of its own.
    db.transaction([&](QSqlDatabase &) {
        db.exec(QStringLiteral("INSERT INTO giden (tur, kimlik, icerik) VALUES (?, ?, ?)"), {kind, machine, QString::fromUtf8(json)});
    });
}

// One more mail of the connection's machine, or ELimit when it has filed its share of the minute or the
// day. Called once the mail's texts are known to be within their limits, so a refused text costs nothing.
void countMail(RateLimiter &limiter, const ServerCall &c)
{
    QString machine = c.session().machineId;
    // Without a session machine, the client's idsi is counted, trimmed.
    if (machine.isEmpty())
        machine = c.string("idsi").trimmed();
    // admit counts this mail when it lets it through.
    if (limiter.admit(machine))
        return;
    qWarning("mail of machine %s refused: more than %d a minute or %d a day", qUtf8Printable(machine), limiter.perMinute(),
             limiter.perDay());
    throw RemoteError(QStringLiteral("ELimit"),
                      QStringLiteral("Bu bilgisayardan dakikada en fazla %1, günde en fazla %2 mesaj gönderilebilir. "
                                     "Lütfen daha sonra yeniden deneyin.")
                          .arg(limiter.perMinute())
                          .arg(limiter.perDay()));
}

// The texts of a mail or request, each as it came (quotes, line breaks, control characters and all: the
// outbox keeps them as JSON strings). A text over its limit refuses the whole call before anything is filed.
QJsonObject mailFields(const ServerCall &c, std::initializer_list<const char *> names)
{
    QJsonObject o;
    for (const char *name : names) {
        const QString value = c.string(name);
        const bool message = qstrcmp(name, "konu") == 0;
        // "konu", the message itself, has the message limit; every other field has the field
        // limit. Size is measured in UTF-16 code units.
        const qsizetype limit = message ? kMailMetniSiniri : kMailAlanSiniri;
        if (value.size() > limit)
            refuse(QStringLiteral("'%1' en fazla %2 karakter olabilir; gelen metin %3 karakter")
                       .arg(QString::fromLatin1(name))
                       .arg(limit)
                       .arg(value.size()));
        o.insert(QString::fromLatin1(name), value);
    }
    return o;
}

} // namespace

// Registers this file's methods on the dispatcher. Each handler keeps its own copy of the shared
// database pointer.
void addAccounts(Dispatcher &d, const std::shared_ptr<Database> &db)
{
    d.add(MethodId::CariEkstreVer, [db](ServerCall &c) {
        const int carino = c.integer("carino");
        // The caller's scope is checked before the account's existence.
        Scope(c, *db).require(carino);
        requireAccount(*db, carino);
        c.setResult(statement(*db, carino));
    });

    d.add(MethodId::FaturaGetir, [db](ServerCall &c) {
        const int carino = c.integer("carino"), idno = c.integer("idnosu");
        Scope(c, *db).require(carino);
        DataTable t = invoiceLines(*db, carino, idno);
        // An empty table means the movement is not an invoice of this account or it has no lines.
        if (t.rowCount() == 0)
            refuse(QStringLiteral("Fatura bulunamadı: %1").arg(idno));
        c.setResult(std::move(t));
    });

    d.add(MethodId::FaturaAltGetir, [db](ServerCall &c) {
        const int idno = c.integer("idnosu");
        // Only the movement has to be in scope here; the account number is not asked for.
        Scope(c, *db).requireMovement(idno);
        {
            // Without this check, a movement with no invoice lines would return a row of zero
            // totals.
            QSqlQuery q = db->exec(QStringLiteral("SELECT 1 FROM fatura_satir WHERE fatura = ? LIMIT 1"), {idno});
            if (!q.next())
                refuse(QStringLiteral("Fatura bulunamadı: %1").arg(idno));
        }
        const InvoiceTotals s = invoiceTotals(*db, idno);
        const ColumnSpec columns[] = {{"TOPLAM", DbxType::Double}, {"TOPLAMINDIRIM", DbxType::Double}, {"MATRAH", DbxType::Double},
                                  {"KDVTUTAR", DbxType::Double}, {"KDVDAHIL", DbxType::Double}};
        DataTable t = tableOf(columns);
        t.appendRow({s.toplam, s.indirim, s.matrah, s.kdv, s.kdvDahil});
        c.setResult(std::move(t));
    });

    d.add(MethodId::Tahsilat, [db](ServerCall &c) {
        const int idno = c.integer("idnosu");
        Scope(c, *db).requireMovement(idno);
        DataTable t = collectionLines(*db, idno);
        if (t.rowCount() == 0)
            refuse(QStringLiteral("Tahsilat bulunamadı: %1").arg(idno));
        c.setResult(std::move(t));
    });

    d.add(MethodId::SanalposSiranoVer, [db](ServerCall &c) {
        Scope(c, *db).requireMovement(c.integer("idnosu"));
        QSqlQuery q = db->exec(QStringLiteral("SELECT sirano FROM sanalpos WHERE hareket = ?"), {c.integer("idnosu")});
        // 0 when the movement has no virtual POS record.
        c.setResult(std::int32_t(q.next() ? q.value(0).toInt() : 0));
    });

    d.add(MethodId::SAnalPosPdfVer, [db](ServerCall &c) {
        // The number is checked against the caller's scope before the record is read.
        Scope(c, *db).requireReceipt(c.integer("sirano"));
        const QByteArray pdf = receiptPdf(*db, c.integer("sirano"));
        // The size goes out in "boy"; an unknown number gives 0 and an empty stream.
        c.setOut("boy", std::int64_t(pdf.size()));
        c.setResult(StreamValue{pdf});
    });

    d.add(MethodId::CariVadeGunGecmismiBul, [db](ServerCall &c) {
        const int carino = c.integer("carino");
        Scope(c, *db).require(carino);
        requireAccount(*db, carino);
        c.setResult(overdueWarning(*db, carino));
    });

    d.add(MethodId::CariAra, [db](ServerCall &c) {
        const QList<int> visible = accountsOfUser(*db, c, "bil", false);
        const QString term = c.string("aranan");
        // Terms over 200 characters are refused before any account is read.
        if (term.size() > 200)
            refuse(QStringLiteral("Aranan metin çok uzun"));
        // A term that folds to nothing lists every visible account without querying them.
        const QString key = foldText(term).simplified();
        QList<int> found;
        for (int a : visible) {
            if (key.isEmpty()) {
                found << a;
                continue;
            }
            QSqlQuery q = db->exec(QStringLiteral("SELECT kod, adi FROM cari WHERE no = ?"), {a});
            // The term is matched as a substring of the folded code and name joined by a space, so
            // it may span both, e.g. a code followed by the start of the name.
            if (q.next() && foldText(QString(q.value(0).toString() + u' ' + q.value(1).toString())).simplified().contains(key))
                found << a;
        }
        c.setResult(accountList(*db, found));
    });

    d.add(MethodId::CariSepetVer, [db](ServerCall &c) {
        const QList<int> visible = accountsOfUser(*db, c, "bil", false);
        // The list number comes from the client; filtered refuses any number other than 1…7.
        c.setResult(accountList(*db, filtered(*db, visible, c.integer("n"))));
    });

    d.add(MethodId::SepetSayisi, [db](ServerCall &c) {
        const QList<int> visible = accountsOfUser(*db, c, "bil", false);
        // Counts accounts that have basket lines, not the lines themselves.
        c.setResult(std::int32_t(filtered(*db, visible, 1).size()));
    });

    d.add(MethodId::TusSonuclariVer, [db](ServerCall &c) {
        const QList<int> visible = accountsOfUser(*db, c, "bil", false);
        auto t = std::make_unique<TTusSonuclari>();
        // Each counter calls filtered, which reruns accountCounts' two queries, so this method
        // runs twelve grouped queries. ONAYLANDI comes from filter 3 (state 2) and GORULDU from
        // filter 4 (state 1).
        t->setAlindi(std::int32_t(filtered(*db, visible, 2).size()));
        t->setOnaylandi(std::int32_t(filtered(*db, visible, 3).size()));
        t->setGoruldu(std::int32_t(filtered(*db, visible, 4).size()));
        t->setParcaliHazirlandi(std::int32_t(filtered(*db, visible, 5).size()));
        t->setHazirlandi(std::int32_t(filtered(*db, visible, 6).size()));
        t->setSevkEdildi(std::int32_t(filtered(*db, visible, 7).size()));
        c.setResult(std::unique_ptr<TransferObject>(std::move(t)));
    });

    d.add(MethodId::RaporGetir, [db](ServerCall &c) {
        // accountReport checks the report number and the scope before it reads anything.
        const QByteArray pdf = accountReport(*db, c, Scope(c, *db));
        // Unlike the receipt's "boy", this method returns the size in "size".
        c.setOut("size", std::int64_t(pdf.size()));
        c.setResult(StreamValue{pdf});
    });

    d.add(MethodId::RaporAlinanSiparisler, [db](ServerCall &c) {
        const QList<int> visible = accountsOfUser(*db, c, "bilgi", true);
        // The dates are used as given: with tarih1 after tarih2, BETWEEN matches no order.
        c.setResult(ordersTaken(*db, visible, dateFromDayCount(c.number("tarih1")), dateFromDayCount(c.number("tarih2"))));
    });

    d.add(MethodId::RaporEnCokSatilanStoklar, [db](ServerCall &c) {
        const QList<int> visible = accountsOfUser(*db, c, "bilgi", true);
        c.setResult(stocksSold(*db, visible, dateFromDayCount(c.number("tarih1")), dateFromDayCount(c.number("tarih2"))));
    });

    // The contact data of the account this machine belongs to; empty fields for an unknown machine.
    d.add(MethodId::MobilCariBilgisiGetir, [db](ServerCall &c) {
        auto m = std::make_unique<TMobilCariBilgisi>();
        const QString machine = c.string("_idsi").trimmed();
        // The machine must pass the scope check before anything of it is read.
        Scope(c, *db).requireMachine(machine);
        m->setBILGISAYARID(machine);
        // The account comes through a left join, so a user without an account still gets a row
        // with his own name and mail. The representative is the account's, or the user's own when
        // the account has none.
        QSqlQuery q = db->exec(QStringLiteral(
            "SELECT k.adi, k.mail, c.no, c.kod, c.adi, c.adres1, c.adres2, c.ilce, c.sehir, c.ulke, c.tel1, c.tel2, c.gsm, c.fax1,"
            "       c.fax2, c.email, c.vergi_dairesi, c.vergi_no, c.yetkili, c.ana_grup, c.alt_grup, c.ozel_kod,"
            "       coalesce(r.adi, ''), coalesce(r.telefon, ''), coalesce(r.mail, '')"
            "  FROM makine m JOIN kullanici k ON k.sirano = m.kullanici LEFT JOIN cari c ON c.no = k.cari"
            "  LEFT JOIN temsilci r ON r.no = coalesce(c.temsilci, k.temsilci)"
            " WHERE m.kimlik = ?"),
            {machine});
        if (q.next()) {
            m->setKULLANICIADI(q.value(0).toString());
            m->setMAIL(q.value(1).toString());
            // A user with no account reads as 0 here.
            const int carino = q.value(2).toInt();
            m->setCARINO(carino);
            m->setCARIKOD(q.value(3).toString());
            m->setCARIADI(q.value(4).toString());
            m->setADRES1(q.value(5).toString());
            m->setADRES2(q.value(6).toString());
            m->setILCE(q.value(7).toString());
            m->setSEHIR(q.value(8).toString());
            m->setULKE(q.value(9).toString());
            m->setTEL1(q.value(10).toString());
            m->setTEL2(q.value(11).toString());
            m->setGSM(q.value(12).toString());
            m->setFAX1(q.value(13).toString());
            m->setFAX2(q.value(14).toString());
            m->setEMAIL(q.value(15).toString());
            m->setVERGIDAIRESI(q.value(16).toString());
            m->setVERGINO(q.value(17).toString());
            m->setYETKILI(q.value(18).toString());
            m->setAnaGrup(q.value(19).toString());
            m->setAltGrup(q.value(20).toString());
            m->setOzelKod(q.value(21).toString());
            m->setSATICIADI(q.value(22).toString());
            m->setSATICITELEFON(q.value(23).toString());
            m->setSATICIMAIL(q.value(24).toString());
            q.finish();
            // Debit, credit and balance are filled only for a real account; otherwise they keep
            // the object's defaults.
            if (carino > 0) {
                QSqlQuery s = db->exec(QStringLiteral("SELECT coalesce(sum(borc), 0.0), coalesce(sum(alacak), 0.0) FROM hareket WHERE cari = ?"), {carino});
                if (s.next()) {
                    m->setTLBORC(IkiHaneYuvarla(s.value(0).toDouble()));
                    m->setTLALACAK(IkiHaneYuvarla(s.value(1).toDouble()));
                    // The balance comes from the unrounded sums and is rounded once.
                    m->setTLBAKIYE(IkiHaneYuvarla(s.value(0).toDouble() - s.value(1).toDouble()));
                }
            }
            // The password stays on the server: a mail to the distributor has no use for it.
        }
        c.setResult(std::unique_ptr<TransferObject>(std::move(m)));
    });

    // Both mail methods share one count per machine.
    auto mails = std::make_shared<RateLimiter>(kMailsPerMinute, kMailsPerDay);
    d.add(MethodId::MailGonserCariNormal, [db, mails](ServerCall &c) {
        Scope(c, *db).requireMachine(c.string("idsi"));
        // Validates every text against its limit before the mail is counted or filed.
        QJsonObject mail = mailFields(c, {"idsi", "baslik", "firmaadi", "adres1", "adres2", "ilce", "sehir", "telefon", "fax", "vd",
                                          "vn", "yetkili", "kullaniciadi", "sifre", "mail", "kargoambar", "konu"});
        // Counted only after validation, so a refused text uses none of the machine's share.
        countMail(*mails, c);
        // The password field is dropped from the filed mail.
        mail.remove(QStringLiteral("sifre"));
        // Adds the lines of konu as an array; konu itself stays in the mail as it came.
        mail.insert(QStringLiteral("satirlar"), QJsonArray::fromStringList(commaTextLines(c.string("konu"))));
        // Filed under the trimmed machine id.
        fileInOutbox(*db, QStringLiteral("mail"), c.string("idsi").trimmed(), mail);
        c.setResult(std::int32_t(1));
    });

    // A password change request: filed for the distributor's people, who apply it ('tarvik-server
    // apply-password'). The wanted password is kept only as its hash ("sifreOzeti"), made of the text the
    // login box will type for it: upper case, as the login box turns every letter.
    d.add(MethodId::MailGonserCari, [db, mails](ServerCall &c) {
        Scope(c, *db).requireMachine(c.string("idsi"));
        QJsonObject request = mailFields(c, {"idsi", "baslik", "firmaadi", "adres1", "adres2", "ilce", "sehir", "telefon", "fax",
                                             "vd", "vn", "yetkili", "kullaniciadi", "sifre", "mail", "kargoambar"});
        // Blank names or passwords are refused before counting, so they use none of the machine's
        // share.
        if (c.string("kullaniciadi").trimmed().isEmpty() || c.string("sifre").trimmed().isEmpty())
            refuse(QStringLiteral("Kullanıcı adı ve yeni şifre boş olamaz"));
        countMail(*mails, c);
        // The plain password is dropped before the request is filed, leaving only its hash.
        request.remove(QStringLiteral("sifre"));
        // Example: a wanted password "abc1" is hashed as "ABC1".
        request.insert(QStringLiteral("sifreOzeti"), hashPassword(c.string("sifre").toUpper()));
        // Filed under a kind of its own, separate from ordinary mails, with the trimmed machine
        // id.
        fileInOutbox(*db, QStringLiteral("şifre değiştirme"), c.string("idsi").trimmed(), request);
        c.setResult(std::int32_t(1));
    });
}

} // namespace tarvik::server
