#include "security/access.h"

#include "store/database.h"
#include "methods/documents.h"
#include "errors.h"
#include "methods/server_methods.h"
#include "transfer_objects.h"

#include <QSqlQuery>

#include <cmath>

namespace tarvik::server {

namespace {

[[noreturn]] void deny(const QString &message)
{
    throw RemoteError(QStringLiteral("EAccessDenied"), message);
}

} // namespace

bool openWithoutLogin(MethodId method)
{
    return method == MethodId::BuyukGetir || method == MethodId::EchoString || method == MethodId::ReverseString;
}

void guardMethods(Dispatcher &d)
{
    for (int i = 0; i < kMethodCount; ++i) {
        const auto id = static_cast<MethodId>(i);
        const Handler *h = d.find(id);
        if (!h || openWithoutLogin(id))
            continue;
        d.add(id, [inner = *h](ServerCall &c) {
            if (!c.session().authenticated)
                throw RemoteError(QStringLiteral("EAuthenticationRequired"),
                                  QStringLiteral("%1 için oturum açılmış bir bağlantı gerekir: kullanıcı adı ve şifre gönderilmedi ya da geçersiz")
                                      .arg(QString::fromLatin1(c.method().name.data(), qsizetype(c.method().name.size()))));
            inner(c);
        });
    }
}

// ---- Scope ---------------------------------------------------------------------------------------------

Scope::Scope(const ServerCall &call, Database &db)
    : session_(call.session())
    , db_(db)
    , restricted_(!call.session().admin)
{
    // The login check stands before every handler that builds a scope; an anonymous session here means
    // a handler without it, and it may see nothing.
}

bool Scope::contains(int carino) const
{
    if (!restricted_)
        return true;
    if (!session_.authenticated || carino <= 0)
        return false;
    switch (session_.userType) {
    case 2: {
        QSqlQuery q = db_.exec(QStringLiteral("SELECT 1 FROM cari WHERE no = ?"), {carino});
        return q.next();
    }
    case 1: {
        QSqlQuery q = db_.exec(QStringLiteral("SELECT 1 FROM cari WHERE no = ? AND temsilci = ?"), {carino, session_.saticiNo});
        return session_.saticiNo != 0 && q.next();
    }
    default:
        return carino == session_.carino;
    }
}

void Scope::require(int carino) const
{
    if (!contains(carino))
        deny(QStringLiteral("Bu cariye erişim yetkiniz yok: %1").arg(carino));
}

void Scope::requirePricing(int carino) const
{
    if (carino != 0)
        require(carino);
}

QList<int> Scope::accounts() const
{
    QList<int> out;
    if (!session_.authenticated && restricted_)
        return out;
    QSqlQuery q = !restricted_ || session_.userType == 2
                      ? db_.exec(QStringLiteral("SELECT no FROM cari ORDER BY kod"))
                  : session_.userType == 1
                      ? db_.exec(QStringLiteral("SELECT no FROM cari WHERE temsilci = ? AND temsilci <> 0 ORDER BY kod"), {session_.saticiNo})
                      : db_.exec(QStringLiteral("SELECT no FROM cari WHERE no = ?"), {session_.carino});
    while (q.next())
        out << q.value(0).toInt();
    return out;
}

void Scope::requireOwner(const QString &sql, qlonglong key) const
{
    if (!restricted_)
        return;
    QSqlQuery q = db_.exec(sql, {key});
    if (!q.next())
        return; // names nothing: the method says so itself
    const int owner = q.value(0).toInt();
    q.finish();
    require(owner);
}

void Scope::requireBasketLine(int sirano) const
{
    requireOwner(QStringLiteral("SELECT cari FROM sepet WHERE sirano = ?"), sirano);
}

void Scope::requireOrder(qlonglong idno) const
{
    requireOwner(QStringLiteral("SELECT cari FROM siparis WHERE idno = ?"), idno);
}

void Scope::requireOrderLine(int sirano) const
{
    requireOwner(QStringLiteral("SELECT o.cari FROM siparis_satir l JOIN siparis o ON o.idno = l.siparis WHERE l.sirano = ?"), sirano);
}

void Scope::requireMovement(int idno) const
{
    requireOwner(QStringLiteral("SELECT cari FROM hareket WHERE idno = ?"), idno);
}

void Scope::requireReceipt(int sirano) const
{
    requireOwner(QStringLiteral("SELECT h.cari FROM sanalpos p JOIN hareket h ON h.idno = p.hareket WHERE p.sirano = ?"), sirano);
}

void Scope::requireMachine(const QString &machineId) const
{
    if (restricted_ && machineId.trimmed() != session_.machineId)
        deny(QStringLiteral("Bu bağlantı yalnızca kendi makine kimliği için işlem yapabilir"));
}

void Scope::requireUserType(std::initializer_list<int> types, const QString &what) const
{
    if (!restricted_)
        return;
    for (int t : types)
        if (session_.userType == t)
            return;
    deny(QStringLiteral("%1 için yetkiniz yok").arg(what));
}

int Scope::counterAccount(const TSonucBilgisi *identity) const
{
    const int claimed = identity ? identity->CARINO() : 0;
    if (!restricted_)
        return claimed;
    if (!representative())
        return session_.carino;
    if (claimed != 0)
        require(claimed);
    return claimed;
}

// ---- prices --------------------------------------------------------------------------------------------

double CataloguePrice::netUnit() const
{
    return lineAmounts(1, price, vat, rates).net;
}

CataloguePrice cataloguePrice(Database &db, int carino, int stokno)
{
    CataloguePrice p;
    {
        QSqlQuery s = db.exec(QStringLiteral("SELECT liste_fiyat, kamp_fiyat, kdv FROM stok WHERE no = ?"), {stokno});
        if (!s.next())
            throw RemoteError(QStringLiteral("EBasketError"), QStringLiteral("Stok bulunamadı: %1").arg(stokno));
        const double list = s.value(0).toDouble(), campaign = s.value(1).toDouble();
        p.campaign = campaign > 0;
        p.price = p.campaign ? campaign : list;
        p.vat = s.value(2).toDouble();
    }
    if (p.campaign || carino == 0)
        return p;
    QSqlQuery a = db.exec(QStringLiteral("SELECT isk1, isk2, isk3, isk4 FROM cari WHERE no = ?"), {carino});
    if (!a.next())
        throw RemoteError(QStringLiteral("EDatabaseError"), QStringLiteral("Cari bulunamadı: %1").arg(carino));
    for (int i = 0; i < 4; ++i)
        p.rates[i] = a.value(i).toDouble();
    return p;
}

void requireRepresentativePrice(Database &db, int carino, int stokno, double price, const double rates[4])
{
    if (!(std::isfinite(price) && price > 0 && price <= 1e9))
        throw RemoteError(QStringLiteral("EPriceError"), QStringLiteral("Geçersiz fiyat: %1").arg(price));
    const CataloguePrice floor = cataloguePrice(db, carino, stokno);
    const double net = lineAmounts(1, price, floor.vat, rates).net;
    const double minimum = floor.netUnit();
    if (net + 0.005 < minimum)
        throw RemoteError(QStringLiteral("EPriceError"),
                          QStringLiteral("Net fiyat %1 TL, bu cari için katalog net fiyatı %2 TL'nin altında olamaz")
                              .arg(turkishAmount(net), turkishAmount(minimum)));
}

} // namespace tarvik::server
