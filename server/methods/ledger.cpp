/*
 * Computes account figures from the database: the totals of an invoice from its lines, an
 * account's balance up to a day, how much of an account's open debit is overdue and by how long,
 * the account numbers a user record may see, and the date of a day count. Each function runs its
 * own queries on the Database it is given and keeps no state between calls. Money is rounded to
 * two places with IkiHaneYuvarla as it is summed rather than once at the end.
 */
#include "methods/ledger.h"

#include "store/database.h"
#include "errors.h"
#include "money.h"
#include "methods/server_methods.h"
#include "transfer_objects.h"

#include <QSqlQuery>

#include <cmath>
#include <deque>

namespace tarvik::server {

InvoiceTotals invoiceTotals(Database &db, qlonglong invoice)
{
    InvoiceTotals t;
    QSqlQuery q = db.exec(QStringLiteral("SELECT miktar, birim_fiyat, kdv, isk1, isk2, isk3, isk4 FROM fatura_satir WHERE fatura = ?"),
                          {invoice});
    // Each running total is rounded again after each line is added, so the totals match a column
    // of already rounded figures.
    while (q.next()) {
        const double rates[4] = {q.value(3).toDouble(), q.value(4).toDouble(), q.value(5).toDouble(), q.value(6).toDouble()};
        const LineAmounts a = lineAmounts(q.value(0).toDouble(), q.value(1).toDouble(), q.value(2).toDouble(), rates);
        // The lines' own figures, as the invoice lists them: the tax base is the sum of the lines' nets.
        t.toplam = IkiHaneYuvarla(t.toplam + a.gross);
        t.indirim = IkiHaneYuvarla(t.indirim + a.discount);
        t.matrah = IkiHaneYuvarla(t.matrah + a.net);
        t.kdv = IkiHaneYuvarla(t.kdv + a.vat);
    }
    // Built from the rounded matrah and kdv, so KDV dahil is exactly the sum of the two figures
    // shown above it.
    t.kdvDahil = IkiHaneYuvarla(t.matrah + t.kdv);
    return t;
}

double accountBalance(Database &db, int carino, const QDate &upTo)
{
    QSqlQuery q = upTo.isValid()
                      ? db.exec(QStringLiteral("SELECT coalesce(sum(borc), 0.0) - coalesce(sum(alacak), 0.0) FROM hareket WHERE cari = ? AND substr(tarih, 1, 10) <= ?"),
                                {carino, upTo.toString(Qt::ISODate)})
                      : db.exec(QStringLiteral("SELECT coalesce(sum(borc), 0.0) - coalesce(sum(alacak), 0.0) FROM hareket WHERE cari = ?"), {carino});
    // An aggregate always yields one row; without one the balance reads as 0.
    return q.next() ? IkiHaneYuvarla(q.value(0).toDouble()) : 0.0;
}

Ageing ageReceivable(Database &db, int carino, const QDate &asOf)
{
    struct Debit
    {
        QDate due;
        double open;
    };
    std::deque<Debit> debits;
    double credit = 0;
    QSqlQuery q = db.exec(QStringLiteral("SELECT tarih, borc, alacak, vade_gun FROM hareket WHERE cari = ? AND substr(tarih, 1, 10) <= ?"
                                         " ORDER BY tarih, idno"),
                          {carino, asOf.toString(Qt::ISODate)});
    while (q.next()) {
        const QDate day = QDate::fromString(q.value(0).toString().left(10), Qt::ISODate);
        if (const double borc = q.value(1).toDouble(); borc > 0)
            debits.push_back({day.addDays(q.value(3).toInt()), borc});
        credit += q.value(2).toDouble();
        // Credits pay the oldest debits first; what is left over waits for the next debit.
        while (credit > 0 && !debits.empty()) {
            const double paid = std::min(credit, debits.front().open);
            debits.front().open -= paid;
            credit -= paid;
            // A remainder under half a kuruş counts as paid, so floating-point dust never leaves a
            // debit in the queue.
            if (debits.front().open < 0.005)
                debits.pop_front();
        }
    }
    Ageing a;
    for (const Debit &d : debits) {
        const qint64 late = d.due.daysTo(asOf);
        // late is the number of days from the due date to asOf. Example: due on 1 March with asOf
        // 15 April gives 45, which lands in days31to60. A due date on or after asOf gives notDue.
        double &bucket = late <= 0 ? a.notDue : late <= 30 ? a.days1to30 : late <= 60 ? a.days31to60 : late <= 90 ? a.days61to90 : a.over90;
        bucket += d.open;
    }
    for (double *v : {&a.notDue, &a.days1to30, &a.days31to60, &a.days61to90, &a.over90})
        *v = IkiHaneYuvarla(*v);
    return a;
}

QList<int> visibleAccounts(Database &db, const TSonucBilgisi *identity)
{
    if (!identity)
        throw RemoteError(QStringLiteral("EAccountError"), QStringLiteral("Kimlik bilgisi gönderilmedi"));
    QSqlQuery user = db.exec(QStringLiteral("SELECT tip, coalesce(cari, 0), coalesce(temsilci, 0) FROM kullanici WHERE sirano = ? AND aktif = 1"),
                             {identity->Sirano()});
    if (!user.next())
        throw RemoteError(QStringLiteral("EAccountError"), QStringLiteral("Kullanıcı bulunamadı: %1").arg(identity->Sirano()));
    const int type = user.value(0).toInt(), own = user.value(1).toInt(), rep = user.value(2).toInt();
    // Ends the user query before the account query runs on the same database.
    user.finish();
    QSqlQuery q = type == 2   ? db.exec(QStringLiteral("SELECT no FROM cari ORDER BY kod"))
                  : type == 1 ? db.exec(QStringLiteral("SELECT no FROM cari WHERE temsilci = ? ORDER BY kod"), {rep})
                              : db.exec(QStringLiteral("SELECT no FROM cari WHERE no = ?"), {own});
    QList<int> out;
    while (q.next())
        out << q.value(0).toInt();
    return out;
}

QDate dateFromDayCount(double days)
{
    // 1 January 1900 … 31 December 9999.
    if (!std::isfinite(days) || days < 2 || days >= 2958466)
        throw RemoteError(QStringLiteral("EConvertError"), QStringLiteral("Geçersiz tarih: %1").arg(days));
    // The fraction is the time of day and floor drops it. Example: 2.9 → 30 December 1899 + 2 days
    // = 1 January 1900.
    return QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(days)));
}

} // namespace tarvik::server
