// Identity and catalogue methods: BuyukGetir, StokAraGetir.

#include "security/access.h"
#include "methods/pictures.h"
#include "store/database.h"
#include "errors.h"
#include "money.h"
#include "security/passwords.h"
#include "store/search_text.h"
#include "methods/server_methods.h"
#include "transfer_objects.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik::server {

namespace {

constexpr int kSearchLimit = 20000;

struct Rates
{
    double r[4] = {0, 0, 0, 0};
};

// The discount rates of an account; 0 (no account chosen yet) has none. An unknown account is an error.
Rates accountRates(Database &db, int carino)
{
    Rates rates;
    if (carino == 0)
        return rates;
    QSqlQuery q = db.exec(QStringLiteral("SELECT isk1, isk2, isk3, isk4 FROM cari WHERE no = ?"), {carino});
    if (!q.next())
        throw RemoteError(QStringLiteral("EDatabaseError"), QStringLiteral("Cari bulunamadı: %1").arg(carino));
    for (int i = 0; i < 4; ++i)
        rates.r[i] = q.value(i).toDouble();
    return rates;
}

DataTable stockListColumns()
{
    DataTable t;
    const struct
    {
        const char *name;
        DbxType type;
    } columns[] = {
        {"DURUM", DbxType::Int32}, {"OEM1", DbxType::WideString}, {"OEM2", DbxType::WideString}, {"OEM3", DbxType::WideString},
        {"BARKOD", DbxType::WideString}, {"ADI", DbxType::WideString}, {"OEM4", DbxType::WideString},
        {"STOK_STOKNO", DbxType::Int32}, {"FINISHKOD", DbxType::WideString}, {"URETICIKODU", DbxType::WideString},
        {"RESIM", DbxType::Int32}, {"BARKOD_BARKODNO", DbxType::Int32}, {"DIGERADI", DbxType::WideString},
        {"DPKOD", DbxType::WideString}, {"OEMNO", DbxType::WideString}, {"BIRIM", DbxType::WideString},
        {"MARKA", DbxType::WideString}, {"MODEL", DbxType::WideString}, {"ANAGRUP", DbxType::WideString},
        {"OZELKOD", DbxType::WideString}, {"KALAN", DbxType::Double}, {"PKOD", DbxType::WideString},
        {"KDV", DbxType::Double}, {"ALINANSIPARIS", DbxType::Double}, {"VERILENSIPARIS", DbxType::Double},
        {"LISTEFIYAT1", DbxType::Double}, {"KAMPFIYAT", DbxType::Double}, {"FIYAT", DbxType::Double},
        {"Y", DbxType::Int32}, {"K", DbxType::Int32}, {"INDIRIMYAZI", DbxType::WideString},
        {"NETFIYAT", DbxType::Double}, {"KDVDAHIL", DbxType::Double}, {"IND1", DbxType::Double},
        {"IND2", DbxType::Double}, {"IND3", DbxType::Double}, {"IND4", DbxType::Double},
        // The new-stocks and campaign lists read the first rate as INDIRIM and the list price as ESKIFIYAT.
        {"INDIRIM", DbxType::Double}, {"ESKIFIYAT", DbxType::Double},
    };
    for (const auto &c : columns)
        t.addColumn(QString::fromLatin1(c.name), c.type);
    return t;
}

// The stored columns of the stock list, in the order of its first 26 columns, then the campaign price and
// the new-stock flag; the statements below select them from `stok s`.
#define TARVIK_STOCK_LIST_COLUMNS                                                                                     \
    "SELECT s.durum, s.oem1, s.oem2, s.oem3, s.barkod, s.adi, s.oem4, s.no, s.finish_kod, s.uretici_kodu, s.resim,"   \
    "       s.barkod_no, s.diger_adi, s.dpkod, s.oem_no, s.birim, s.marka, s.model, s.ana_grup, s.ozel_kod,"          \
    "       s.kalan, s.pkod, s.kdv, s.alinan_siparis, s.verilen_siparis, s.liste_fiyat, s.kamp_fiyat, s.yeni"
// The search: the full-text index gives the stocks (in rowid order), each read by its key. The order of the
// list is made afterwards (see stockList), which saves SQLite's sorter copying every row once more.
constexpr char kSearchSql[] = TARVIK_STOCK_LIST_COLUMNS " FROM stok_ara a JOIN stok s ON s.no = a.rowid WHERE stok_ara MATCH ?1";
// The same on PostgreSQL, whose trigram indexes serve containment: followed by StockSearchTerms::likeCondition.
constexpr char kSearchSqlPostgres[] = TARVIK_STOCK_LIST_COLUMNS " FROM stok_ara a JOIN stok s ON s.no = a.rowid WHERE ";
constexpr char kNewSql[] = TARVIK_STOCK_LIST_COLUMNS " FROM stok s WHERE s.yeni = 1";
constexpr char kCampaignSql[] = TARVIK_STOCK_LIST_COLUMNS " FROM stok s WHERE s.kamp_fiyat > 0";
#undef TARVIK_STOCK_LIST_COLUMNS

constexpr int kStoredColumns = 28;
constexpr int kAdiColumn = 5, kNoColumn = 7, kKdvColumn = 22, kListColumn = 25, kCampaignColumn = 26, kYeniColumn = 27;

// One selected column as read, before the rows are put in order: the cells in the order SQLite gave them.
struct SourceColumn
{
    enum Kind { Integer, Real, Text } kind = Text;
    std::vector<std::uint8_t> null;
    std::vector<std::int64_t> ints;
    std::vector<double> reals;
    std::string bytes; // Text: every cell's UTF-8, one after another
    std::vector<std::uint32_t> start, length;

    void read(sqlite3_stmt *st, int c)
    {
        const bool isNull = sqlite3_column_type(st, c) == SQLITE_NULL;
        null.push_back(isNull ? 1 : 0);
        switch (kind) {
        case Integer: ints.push_back(isNull ? 0 : sqlite3_column_int64(st, c)); break;
        case Real: reals.push_back(isNull ? 0 : sqlite3_column_double(st, c)); break;
        case Text: {
            const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st, c));
            const int n = p ? sqlite3_column_bytes(st, c) : 0;
            start.push_back(static_cast<std::uint32_t>(bytes.size()));
            length.push_back(static_cast<std::uint32_t>(n));
            bytes.append(p ? p : "", static_cast<std::size_t>(n));
            break;
        }
        }
    }
    // The same from a value of Qt's driver (PostgreSQL).
    void read(const QVariant &v)
    {
        const bool isNull = v.isNull();
        null.push_back(isNull ? 1 : 0);
        switch (kind) {
        case Integer: ints.push_back(isNull ? 0 : v.toLongLong()); break;
        case Real: reals.push_back(isNull ? 0 : v.toDouble()); break;
        case Text: {
            const QByteArray utf8 = isNull ? QByteArray() : v.toString().toUtf8();
            start.push_back(static_cast<std::uint32_t>(bytes.size()));
            length.push_back(static_cast<std::uint32_t>(utf8.size()));
            bytes.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
            break;
        }
        }
    }
    // Empties the column for the next statement; the buffers stay for it unless they grew unusually large.
    void clear()
    {
        constexpr std::size_t kKeptBytes = 8u << 20, kKeptCells = 100000;
        if (bytes.capacity() > kKeptBytes)
            std::string().swap(bytes);
        if (null.capacity() > kKeptCells) {
            std::vector<std::uint8_t>().swap(null);
            std::vector<std::int64_t>().swap(ints);
            std::vector<double>().swap(reals);
            std::vector<std::uint32_t>().swap(start);
            std::vector<std::uint32_t>().swap(length);
        }
        null.clear();
        ints.clear();
        reals.clear();
        bytes.clear();
        start.clear();
        length.clear();
    }
    std::string_view text(std::size_t row) const { return std::string_view(bytes).substr(start[row], length[row]); }
    double real(std::size_t row) const { return kind == Real ? reals[row] : static_cast<double>(ints[row]); }
};

// The stock-list rows that `sql` (one of the statements above; `match` the full-text query of kSearchSql)
// selects, in the order of ADI then stock number and at most kSearchLimit of them, priced for an account:
// FIYAT is the campaign price when there is one (K 1, no discounts), else the list price with the account's
// rates. The rows are read with SQLite's own interface straight into typed columns, without a QVariant per
// cell; the order is SQLite's `ORDER BY s.adi, s.no` (names compared byte by byte, as its BINARY collation
// does).
DataTable stockList(Database &db, const Rates &rates, const char *sql, const StockSearchTerms *terms = nullptr)
{
    DataTable t = stockListColumns();
    // The rows as read, kept per thread from one call to the next: a large search then reuses the memory of
    // the last one instead of growing fresh buffers (and touching fresh pages) every time.
    thread_local std::vector<SourceColumn> source(kStoredColumns);
    struct Emptied
    {
        std::vector<SourceColumn> &columns;
        ~Emptied()
        {
            for (SourceColumn &c : columns)
                c.clear();
        }
    } emptied{source};
    for (int c = 0; c < kStoredColumns; ++c) {
        const DbxType type = c < 26 ? t.column(c).type : (c == kCampaignColumn ? DbxType::Double : DbxType::Int32);
        source[c].kind = type == DbxType::WideString ? SourceColumn::Text
                         : type == DbxType::Double   ? SourceColumn::Real
                                                     : SourceColumn::Integer;
    }

    std::size_t count = 0;
    if (db.backend() == Backend::Postgres) {
        QString portable = QString::fromLatin1(sql);
        QVariantList values;
        if (terms) {
            portable = QString::fromLatin1(kSearchSqlPostgres) + terms->likeCondition(QStringLiteral("a.kodlar"), QStringLiteral("a.adlar"));
            for (const QString &v : terms->likeValues())
                values << v;
        }
        QSqlQuery q = db.exec(portable, values);
        while (q.next()) {
            for (int c = 0; c < kStoredColumns; ++c)
                source[c].read(q.value(c));
            ++count;
        }
    } else {
        const QByteArray matchUtf8 = terms ? terms->toFts5().toUtf8() : QByteArray(); // outlives the statement's use
        StatementUse st(db.cachedStatement(sql));
        if (sqlite3_bind_parameter_count(st.get()) > 0) {
            sqlite3_bind_text(st.get(), 1, matchUtf8.constData(), static_cast<int>(matchUtf8.size()), SQLITE_STATIC);
        }
        while (st.step()) {
            for (int c = 0; c < kStoredColumns; ++c)
                source[c].read(st.get(), c);
            ++count;
        }
    }

    // The order: ADI (a missing one first), then the stock number.
    struct Key
    {
        std::string_view adi;
        std::int64_t no;
        std::uint32_t row;
        bool adiNull;
    };
    thread_local std::vector<Key> keys;
    keys.resize(count);
    const SourceColumn &adi = source[kAdiColumn], &no = source[kNoColumn];
    for (std::size_t r = 0; r < count; ++r)
        keys[r] = Key{adi.text(r), no.ints[r], static_cast<std::uint32_t>(r), adi.null[r] != 0};
    std::sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) {
        if (a.adiNull != b.adiNull)
            return a.adiNull;
        if (const int d = a.adi.compare(b.adi))
            return d < 0;
        return a.no < b.no;
    });
    const std::size_t rows = std::min(count, static_cast<std::size_t>(kSearchLimit));
    t.reserveRows(static_cast<int>(rows));

    // The stored columns, a column at a time in the list's order.
    for (int c = 0; c < 26; ++c) {
        const SourceColumn &s = source[c];
        if (s.kind == SourceColumn::Text) {
            qsizetype bytes = 0;
            for (std::size_t i = 0; i < rows; ++i)
                bytes += s.length[keys[i].row];
            t.reserveText(c, bytes);
        }
        for (std::size_t i = 0; i < rows; ++i) {
            const std::size_t r = keys[i].row;
            if (s.null[r]) {
                t.appendNull(c);
                continue;
            }
            switch (s.kind) {
            case SourceColumn::Integer: t.appendInteger(c, s.ints[r]); break;
            case SourceColumn::Real: t.appendReal(c, s.reals[r]); break;
            case SourceColumn::Text: t.appendUtf8(c, s.bytes.data() + s.start[r], s.length[r]); break;
            }
        }
    }

    // The prices for the account.
    const Rates none;
    const QString campaignText = discountText(none.r, true, QStringLiteral("Fiyat"));
    const QString ratesText = discountText(rates.r, false, QString());
    for (std::size_t i = 0; i < rows; ++i) {
        const std::size_t r = keys[i].row;
        const double list = source[kListColumn].real(r);
        const double campaign = source[kCampaignColumn].real(r);
        const bool k = campaign > 0;
        const double price = k ? campaign : list;
        const Rates &applied = k ? none : rates;
        const LineAmounts unit = lineAmounts(1, price, source[kKdvColumn].real(r), applied.r);
        t.appendReal(26, campaign);                                          // KAMPFIYAT
        t.appendReal(27, price);                                             // FIYAT
        t.appendInteger(28, static_cast<int>(source[kYeniColumn].ints[r]));  // Y
        t.appendInteger(29, k ? 1 : 0);                                      // K
        t.appendText(30, k ? campaignText : ratesText);                      // INDIRIMYAZI
        t.appendReal(31, unit.net);                                          // NETFIYAT
        t.appendReal(32, unit.total);                                        // KDVDAHIL
        for (int j = 0; j < 4; ++j)
            t.appendReal(33 + j, applied.r[j]);                              // IND1..IND4
        t.appendReal(37, applied.r[0]);                                      // INDIRIM
        t.appendReal(38, list);                                              // ESKIFIYAT
    }
    t.setRowCount(static_cast<int>(rows));
    return t;
}

} // namespace

QString rateText(double r)
{
    return r == std::floor(r) ? QString::number(static_cast<qint64>(r)) : QString::number(r, 'f', 1).replace(u'.', u',');
}

QString discountText(const double rates[4], bool campaign, const QString &campaignText)
{
    if (campaign)
        return campaignText;
    QStringList shown;
    for (int i = 0; i < 4; ++i)
        if (rates[i] > 0)
            shown << rateText(rates[i]);
    return shown.isEmpty() ? QStringLiteral("0") : shown.join(u'+');
}

void requireAccount(Database &db, int carino)
{
    QSqlQuery q = db.exec(QStringLiteral("SELECT 1 FROM cari WHERE no = ?"), {carino});
    if (!q.next())
        throw RemoteError(QStringLiteral("EDatabaseError"), QStringLiteral("Cari bulunamadı: %1").arg(carino));
}

Session authenticateSession(Database &db, const Credentials &credentials)
{
    Session s;
    s.machineId = credentials.machine.trimmed();
    if (s.machineId.isEmpty() || credentials.user.isEmpty())
        return s;
    QSqlQuery q = db.exec(QStringLiteral(
        "SELECT k.sirano, k.adi, k.sifre, k.aktif, k.tip, coalesce(k.cari, 0), coalesce(k.temsilci, c.temsilci, 0)"
        "  FROM makine m JOIN kullanici k ON k.sirano = m.kullanici LEFT JOIN cari c ON c.no = k.cari"
        " WHERE m.kimlik = ?"),
        {s.machineId});
    if (!q.next())
        return s;
    const QString name = q.value(1).toString();
    const QString hash = q.value(2).toString();
    const bool active = q.value(3).toInt() == 1;
    const int sirano = q.value(0).toInt(), type = q.value(4).toInt(), carino = q.value(5).toInt(), satici = q.value(6).toInt();
    q.finish();
    // The name as the login compares it: exactly.
    if (name != credentials.user || !verifyLogin(s.machineId, name, hash, credentials.password))
        return s;
    s.passwordVerified = true;
    if (!active)
        return s;
    s.authenticated = true;
    s.userName = name;
    s.userNo = sirano;
    s.userType = type;
    s.carino = carino;
    s.saticiNo = satici;
    return s;
}

void addIdentityAndCatalogue(Dispatcher &d, const std::shared_ptr<Database> &db, const ServerOptions &options)
{
    // The identity record of the connection's own machine. The stored password never leaves the server:
    // `FSIFRE` is the password the connection presented when it verified, and a text unequal to it when
    // not (the client compares the two and says "wrong name or password"); a record whose password did
    // not verify carries nothing of its user. An unknown machine gets the record that leads to the
    // request form.
    d.add(MethodId::BuyukGetir, [db, version = options.clientVersion](ServerCall &c) {
        const QString id = c.string("idsi").trimmed();
        const Session &session = c.session();
        if (id != session.machineId)
            throw RemoteError(QStringLiteral("EAccessDenied"),
                              QStringLiteral("BuyukGetir answers only for the machine identity this connection presented"));
        auto b = std::make_unique<TSonucBilgisi>();
        b->setBILGISAYARID(id);
        b->setVersion(version);
        QSqlQuery q = db->exec(QStringLiteral(
            "SELECT k.sirano, k.adi, k.aktif, k.tip, k.mail, coalesce(c.no, 0), coalesce(c.kod, ''), coalesce(c.adi, ''),"
            "       coalesce(t.no, 0), coalesce(t.adi, ''), coalesce(t.telefon, ''), coalesce(t.mail, '')"
            "  FROM makine m JOIN kullanici k ON k.sirano = m.kullanici"
            "  LEFT JOIN cari c ON c.no = k.cari"
            "  LEFT JOIN temsilci t ON t.no = coalesce(k.temsilci, c.temsilci)"
            " WHERE m.kimlik = ?"),
            {id});
        if (q.next()) {
            b->setVarmi(true);
            if (!session.passwordVerified) {
                const QString presented = c.presentedPassword();
                b->setSIFRE(presented.isEmpty() ? QStringLiteral("*") : QString());
                b->setAKTIF(0);
            } else {
                b->setSirano(q.value(0).toInt());
                b->setADI(q.value(1).toString());
                b->setSIFRE(c.presentedPassword());
                b->setAKTIF(q.value(2).toInt());
                b->setMusteriTipi(q.value(3).toInt());
                b->setKullanicimail(q.value(4).toString());
                b->setCARINO(q.value(5).toInt());
                b->setcarikod(q.value(6).toString());
                b->setCariAdi(q.value(7).toString());
                b->setSaticiNo(q.value(8).toInt());
                b->setSaticiAdi(q.value(9).toString());
                b->setSaticiTelefon(q.value(10).toString());
                b->setSaticiMail(q.value(11).toString());
            }
        }
        c.setResult(std::unique_ptr<TransferObject>(std::move(b)));
    });

    d.add(MethodId::StokAraGetir, [db](ServerCall &c) {
        const TSonucBilgisi *bilgi = c.objectAs<TSonucBilgisi>("bilgi");
        Scope(c, *db).requirePricing(bilgi ? bilgi->CARINO() : 0);
        const Rates rates = accountRates(*db, bilgi ? bilgi->CARINO() : 0);
        const QString term = c.string("kod").trimmed();
        if (const QString problem = stockSearchTermProblem(term); !problem.isEmpty())
            throw RemoteError(QStringLiteral("ESearchTerm"), problem);
        const StockSearchTerms terms = StockSearchTerms::of(term);
        if (terms.isEmpty()) {
            c.setResult(stockListColumns());
            return;
        }
        c.setResult(stockList(*db, rates, kSearchSql, &terms));
    });

    // The stock's picture as a JPEG stream with its length; length 0 and no bytes when it has none.
    d.add(MethodId::ResimVer5, [db](ServerCall &c) {
        QSqlQuery q = db->exec(QStringLiteral("SELECT adi, marka FROM stok WHERE no = ? AND resim <> 0"), {c.integer("stokno")});
        QByteArray jpeg;
        if (q.next())
            jpeg = stockPictureJpeg(c.integer("stokno"), q.value(0).toString(), q.value(1).toString());
        c.setOut("boy", std::int64_t(jpeg.size()));
        c.setResult(StreamValue{jpeg});
    });

    d.add(MethodId::YenilerVer2, [db](ServerCall &c) {
        Scope(c, *db).requirePricing(c.integer("carino"));
        c.setResult(stockList(*db, accountRates(*db, c.integer("carino")), kNewSql));
    });

    d.add(MethodId::KampanyaliVer2, [db](ServerCall &c) {
        Scope(c, *db).requirePricing(c.integer("cario"));
        c.setResult(stockList(*db, accountRates(*db, c.integer("cario")), kCampaignSql));
    });
}

} // namespace tarvik::server
