// The basket on the server: SepetVer2, SepetEkle2, SepetGuncelle2, SepetSatirSil, SepetHepsiniSil,
// SepetSecimGuncelle.

#include "security/access.h"
#include "store/database.h"
#include "errors.h"
#include "money.h"
#include "methods/server_methods.h"
#include "transfer_objects.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace tarvik::server {

namespace {

// Every rejection in the basket methods goes through here as a RemoteError of kind EBasketError;
// being noreturn, it can end a check without a following return.
[[noreturn]] void refuse(const QString &message)
{
    throw RemoteError(QStringLiteral("EBasketError"), message);
}


// Takes the account number from the result-info object sent under `param`; a call without that
// object is refused rather than read as account 0.
int accountOf(const ServerCall &c, std::string_view param)
{
    const TSonucBilgisi *b = c.objectAs<TSonucBilgisi>(param);
    if (!b)
        refuse(QStringLiteral("Kimlik bilgisi gönderilmedi"));
    return b->CARINO();
}

// The values a basket line is made of, checked before anything is written.
struct LineInput
{
    // After readLine: miktar is a whole number from 1 to 10000, fiyat is from 0 to 1e9, and kdv
    // and each of the four rates are from 0 to 100.
    double miktar, kdv, fiyat, rates[4];
};

// All seven numbers are read first, then checked. Each test is written as `!(x >= lo && x <= hi)`
// so that NaN fails it, since every comparison with NaN is false. A miktar of 2.5 is in range but
// fails the floor test.
LineInput readLine(const ServerCall &c)
{
    LineInput in{c.number("miktar"), c.number("kdv"), c.number("fiyat"), {c.number("ind1"), c.number("ind2"), c.number("ind3"), c.number("ind4")}};
    if (!(in.miktar >= 1 && in.miktar <= 10000) || in.miktar != std::floor(in.miktar))
        refuse(QStringLiteral("Miktar 1 ile 10000 arasında tam sayı olmalıdır: %1").arg(in.miktar));
    if (!(in.fiyat >= 0 && in.fiyat <= 1e9))
        refuse(QStringLiteral("Geçersiz fiyat: %1").arg(in.fiyat));
    if (!(in.kdv >= 0 && in.kdv <= 100))
        refuse(QStringLiteral("Geçersiz KDV oranı: %1").arg(in.kdv));
    for (double r : in.rates)
        if (!(r >= 0 && r <= 100))
            refuse(QStringLiteral("Geçersiz indirim oranı: %1").arg(r));
    return in;
}

// Account user 0 stands for "nobody" and gives a null QVariant, so veren is stored as NULL. Any
// other number must exist in kullanici or the call is refused.
QVariant userOrNull(Database &db, int sirano)
{
    if (sirano == 0)
        return {};
    QSqlQuery q = db.exec(QStringLiteral("SELECT 1 FROM kullanici WHERE sirano = ?"), {sirano});
    if (!q.next())
        refuse(QStringLiteral("Kullanıcı bulunamadı: %1").arg(sirano));
    return sirano;
}

// The basket's columns, in the order the basket grid lists them.
constexpr ColumnSpec kBasketColumns[] = {
    {"SEC", DbxType::Int32}, {"VERILISTARIHI", DbxType::DateTime}, {"SIRANO", DbxType::Int32}, {"SIPARISNO", DbxType::Int32},
    {"CARINO", DbxType::Int32}, {"TARIH", DbxType::Date}, {"AKTAR", DbxType::Int32}, {"STOKNO", DbxType::Int32},
    {"BARKOD", DbxType::WideString}, {"FINISHKOD", DbxType::WideString}, {"OEMNO", DbxType::WideString},
    {"STOKADI", DbxType::WideString}, {"MIKTAR", DbxType::Double}, {"BIRIMFIYAT", DbxType::Double}, {"TUTAR", DbxType::Double},
    {"INDIRIMYAZI", DbxType::WideString}, {"INDIRIMORANI1", DbxType::Double}, {"INDIRIMORANI2", DbxType::Double},
    {"INDIRIMORANI3", DbxType::Double}, {"INDIRIMORANI4", DbxType::Double}, {"INDIRIMTUTAR", DbxType::Double},
    {"NETBIRIMFIYAT", DbxType::Double}, {"KDV", DbxType::Double}, {"VERGITUTARI", DbxType::Double}, {"NETTUTAR", DbxType::Double},
    {"KUR", DbxType::WideString}, {"KURTL", DbxType::Double}, {"VERENIDNO", DbxType::Int32}, {"SAAT", DbxType::WideString},
    {"TESLIMID", DbxType::Int32}, {"KARGOID", DbxType::Int32}, {"ACIKLAMA", DbxType::WideString}, {"IDNO", DbxType::Int32},
    {"VERENSIRANO", DbxType::Int32}, {"VEREN", DbxType::WideString}, {"CARIKOD", DbxType::WideString},
    {"CARIADI", DbxType::WideString}, {"OEM1", DbxType::WideString}, {"OEM2", DbxType::WideString}, {"OEM3", DbxType::WideString},
    {"OEM4", DbxType::WideString}, {"STOK_STOKNO", DbxType::Int32}, {"URETICIKODU", DbxType::WideString},
    {"DIGERADI", DbxType::WideString}, {"DPKOD", DbxType::WideString}, {"MARKA", DbxType::WideString},
    {"MODEL", DbxType::WideString}, {"ANAGRUP", DbxType::WideString}, {"OZELKOD", DbxType::WideString},
    {"PKOD", DbxType::WideString}, {"DURUM", DbxType::Int32}, {"KALAN", DbxType::Double},
};

} // namespace

LineAmounts lineAmounts(double quantity, double price, double vat, const double rates[4])
{
    LineAmounts a;
    const double gross = price * quantity;
    double w = gross;
    for (int i = 0; i < 4; ++i)
        if (rates[i] > 0)
            w -= w * rates[i] / 100.0;
    a.net = IkiHaneYuvarla(w);
    a.gross = IkiHaneYuvarla(gross);
    // What the line's own figures show: its gross less its net, to the kuruş. Summed over a list, gross
    // less discount then comes to the sum of the nets (a discount taken before the net's rounding would
    // be a kuruş off that sum whenever the net was rounded up).
    a.discount = IkiHaneYuvarla(a.gross - a.net);
    // A quantity of 0 gives a unit price of 0 instead of dividing by zero.
    a.netUnit = quantity != 0 ? IkiHaneYuvarla(a.net / quantity) : 0;
    // VAT is added to the rounded unit price and then multiplied out. The tax is the total less
    // the net, so net plus vat equals the total to the kuruş.
    const double vatUnit = IkiHaneYuvarla(a.netUnit * (vat / 100.0 + 1));
    a.total = IkiHaneYuvarla(vatUnit * quantity);
    a.vat = IkiHaneYuvarla(a.total - a.net);
    return a;
}

// Registers the six basket handlers on the dispatcher. Each handler keeps its own copy of the
// shared database pointer.
void addBasket(Dispatcher &d, const std::shared_ptr<Database> &db)
{
    // The amounts are not stored. Each line's gross, discount, net and VAT are worked out again
    // from its stored quantity, price, VAT and rates as it is read, and the lines come ordered by
    // sirano.
    d.add(MethodId::SepetVer2, [db](ServerCall &c) {
        const int carino = c.integer("carino");
        // The scope check runs before requireAccount, so a caller outside the account is refused
        // before being told whether the account exists.
        Scope(c, *db).require(carino);
        requireAccount(*db, carino);
        DataTable t = tableOf(kBasketColumns);
        QSqlQuery q = db->exec(QStringLiteral(
            "SELECT b.sec, b.tarih, b.sirano, b.cari, b.stok, s.barkod, s.finish_kod, s.oem_no, s.adi, b.miktar, b.birim_fiyat,"
            "       b.isk1, b.isk2, b.isk3, b.isk4, b.kdv, coalesce(b.veren, 0), coalesce(k.adi, ''), c.kod, c.adi,"
            "       s.oem1, s.oem2, s.oem3, s.oem4, s.uretici_kodu, s.diger_adi, s.dpkod, s.marka, s.model, s.ana_grup,"
            "       s.ozel_kod, s.pkod, s.durum, s.kalan, b.kampanya"
            "  FROM sepet b JOIN stok s ON s.no = b.stok JOIN cari c ON c.no = b.cari LEFT JOIN kullanici k ON k.sirano = b.veren"
            " WHERE b.cari = ? ORDER BY b.sirano"),
            {carino});
        while (q.next()) {
            // The stored ISO timestamp supplies three columns: VERILISTARIHI, its date for TARIH,
            // and its HH:mm for SAAT.
            const QDateTime when = QDateTime::fromString(q.value(1).toString(), Qt::ISODate);
            const double rates[4] = {q.value(11).toDouble(), q.value(12).toDouble(), q.value(13).toDouble(), q.value(14).toDouble()};
            const double miktar = q.value(9).toDouble(), fiyat = q.value(10).toDouble(), kdv = q.value(15).toDouble();
            const LineAmounts a = lineAmounts(miktar, fiyat, kdv, rates);
            const int sirano = q.value(2).toInt();
            // Values follow kBasketColumns. Fields the basket does not keep get fixed values:
            // SIPARISNO, AKTAR, TESLIMID and KARGOID are 0, KUR is "TL" at KURTL 1, and ACIKLAMA
            // is empty. sirano is repeated as IDNO, the giver's number fills both VERENIDNO and
            // VERENSIRANO, and the stock number is repeated as STOK_STOKNO.
            t.appendRow({q.value(0), when, sirano, 0, q.value(3), when.date(), 0, q.value(4), q.value(5), q.value(6), q.value(7),
                         q.value(8), miktar, fiyat, a.gross,
                         discountText(rates, q.value(34).toInt() > 0, QStringLiteral("Kampanyalı")),
                         rates[0], rates[1], rates[2], rates[3], a.discount, a.netUnit, kdv, a.vat, a.net, QStringLiteral("TL"), 1.0,
                         q.value(16), when.time().toString(QStringLiteral("HH:mm")), 0, 0, QStringLiteral(""), sirano, q.value(16),
                         q.value(17), q.value(18), q.value(19), q.value(20), q.value(21), q.value(22), q.value(23), q.value(4),
                         q.value(24), q.value(25), q.value(26), q.value(27), q.value(28), q.value(29), q.value(30), q.value(31),
                         q.value(32), q.value(33)});
        }
        c.setResult(std::move(t));
    });

    // A user's new line takes the catalogue's price, VAT and discount rates for the account, whatever the
    // caller sent; the one who gave it is the session's user.
    d.add(MethodId::SepetEkle2, [db](ServerCall &c) {
        const Scope scope(c, *db);
        const int carino = c.integer("carino");
        const int stokno = c.integer("stokno");
        scope.require(carino);
        // The caller's figures are checked even when a restricted scope then replaces price, VAT
        // and rates with the catalogue's.
        LineInput in = readLine(c);
        bool campaign = c.integer("k") > 0;
        // The account check, catalogue lookup, stock check and the write all run inside one
        // db->transaction call, and any refuse in it throws out of that call.
        db->transaction([&](QSqlDatabase &) {
            requireAccount(*db, carino);
            if (scope.restricted()) {
                const CataloguePrice p = cataloguePrice(*db, carino, stokno);
                in.fiyat = p.price;
                in.kdv = p.vat;
                std::copy(std::begin(p.rates), std::end(p.rates), std::begin(in.rates));
                campaign = p.campaign;
            }
            // Under a restricted scope the giver is the session's user, whatever verenid says.
            // Otherwise it is verenid, where 0 stores NULL.
            const QVariant veren = userOrNull(*db, scope.restricted() ? scope.session().userNo : c.integer("verenid"));
            {
                QSqlQuery s = db->exec(QStringLiteral("SELECT 1 FROM stok WHERE no = ?"), {stokno});
                if (!s.next())
                    refuse(QStringLiteral("Stok bulunamadı: %1").arg(stokno));
            }
            // The same stock again adds to its line rather than making a second one.
            QSqlQuery existing = db->exec(QStringLiteral("SELECT sirano, miktar FROM sepet WHERE cari = ? AND stok = ?"), {carino, stokno});
            // Adding the same stock again only raises the quantity. The line's stored price,
            // rates, campaign flag and giver stay as they were. Example: 9000 in the basket plus
            // 1500 makes 10500, which is refused.
            if (existing.next()) {
                const int sirano = existing.value(0).toInt();
                const double total = existing.value(1).toDouble() + in.miktar;
                // Releases the SELECT before the UPDATE writes to the same table.
                existing.finish();
                if (total > 10000)
                    refuse(QStringLiteral("Sepetteki miktar 10000'i aşamaz"));
                db->exec(QStringLiteral("UPDATE sepet SET miktar = ? WHERE sirano = ?"), {total, sirano});
                return;
            }
            existing.finish();
            db->exec(QStringLiteral("INSERT INTO sepet (cari, stok, miktar, birim_fiyat, kdv, isk1, isk2, isk3, isk4, kampanya, veren)"
                                    " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                     {carino, stokno, in.miktar, in.fiyat, in.kdv, in.rates[0], in.rates[1], in.rates[2], in.rates[3],
                      campaign ? 1 : 0, veren});
        });
        // Success always answers 1; every failure arrives as a RemoteError instead.
        c.setResult(std::int32_t(1));
    });

    // A changed line takes the caller's quantity. Its VAT and discount rates stay the stored ones for a
    // user; its price too, unless a representative typed one within the floor (security/access.h).
    d.add(MethodId::SepetGuncelle2, [db](ServerCall &c) {
        const Scope scope(c, *db);
        const int carino = c.integer("carino");
        const int sirano = c.integer("_sepetsirano");
        scope.require(carino);
        LineInput in = readLine(c);
        db->transaction([&](QSqlDatabase &) {
            // An unrestricted caller's quantity, price, VAT and rates are all written as sent.
            if (scope.restricted()) {
                // The line must belong to the given account. Otherwise the restricted caller is
                // refused here, before anything is written.
                QSqlQuery line = db->exec(QStringLiteral("SELECT stok, birim_fiyat, kdv, isk1, isk2, isk3, isk4 FROM sepet"
                                                         " WHERE sirano = ? AND cari = ?"),
                                          {sirano, carino});
                if (!line.next())
                    refuse(QStringLiteral("Sepet satırı bulunamadı: %1").arg(sirano));
                const int stokno = line.value(0).toInt();
                const double stored = line.value(1).toDouble();
                in.kdv = line.value(2).toDouble();
                for (int i = 0; i < 4; ++i)
                    in.rates[i] = line.value(3 + i).toDouble();
                line.finish();
                // A non-representative always keeps the stored price. A representative resending
                // the stored price skips the floor check, while a different price is checked by
                // requireRepresentativePrice against the stored rates.
                if (!scope.representative() || in.fiyat == stored)
                    in.fiyat = stored;
                else
                    requireRepresentativePrice(*db, carino, stokno, in.fiyat, in.rates);
            }
            QSqlQuery q = db->exec(QStringLiteral("UPDATE sepet SET miktar = ?, birim_fiyat = ?, kdv = ?, isk1 = ?, isk2 = ?, isk3 = ?, isk4 = ?"
                                                  " WHERE sirano = ? AND cari = ?"),
                                   {in.miktar, in.fiyat, in.kdv, in.rates[0], in.rates[1], in.rates[2], in.rates[3], sirano, carino});
            // Matching on both sirano and cari means a line of another account, or one that is
            // gone, updates nothing and is refused.
            if (q.numRowsAffected() != 1)
                refuse(QStringLiteral("Sepet satırı bulunamadı: %1").arg(sirano));
        });
        c.setResult(std::int32_t(1));
    });

    // The account comes from the 'bilgi' object. Both the account and the line are checked against
    // the scope before deleting, and the delete must match exactly one line of that account.
    d.add(MethodId::SepetSatirSil, [db](ServerCall &c) {
        const int carino = accountOf(c, "bilgi");
        const int sirano = c.integer("satirno");
        const Scope scope(c, *db);
        scope.require(carino);
        scope.requireBasketLine(sirano);
        db->transaction([&](QSqlDatabase &) {
            QSqlQuery q = db->exec(QStringLiteral("DELETE FROM sepet WHERE sirano = ? AND cari = ?"), {sirano, carino});
            if (q.numRowsAffected() != 1)
                refuse(QStringLiteral("Sepet satırı bulunamadı: %1").arg(sirano));
        });
        c.setResult(std::int32_t(1));
    });

    // Answers the number of lines deleted, which is 0 for an empty basket. requireAccount makes an
    // unknown account an error rather than a 0.
    d.add(MethodId::SepetHepsiniSil, [db](ServerCall &c) {
        const int carino = accountOf(c, "bilgi");
        Scope(c, *db).require(carino);
        int removed = 0;
        db->transaction([&](QSqlDatabase &) {
            requireAccount(*db, carino);
            removed = db->exec(QStringLiteral("DELETE FROM sepet WHERE cari = ?"), {carino}).numRowsAffected();
        });
        c.setResult(std::int32_t(removed));
    });

    // Works from the line number alone, with no account, and the scope checks the line. secim must
    // be 0 or 1. Unlike the other handlers, this one sets no result.
    d.add(MethodId::SepetSecimGuncelle, [db](ServerCall &c) {
        const int sirano = c.integer("sirano");
        const int secim = c.integer("secim");
        Scope(c, *db).requireBasketLine(sirano);
        if (secim != 0 && secim != 1)
            refuse(QStringLiteral("Seçim 0 ya da 1 olmalıdır: %1").arg(secim));
        db->transaction([&](QSqlDatabase &) {
            if (db->exec(QStringLiteral("UPDATE sepet SET sec = ? WHERE sirano = ?"), {secim, sirano}).numRowsAffected() != 1)
                refuse(QStringLiteral("Sepet satırı bulunamadı: %1").arg(sirano));
        });
    });
}

} // namespace tarvik::server
