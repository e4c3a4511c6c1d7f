/*
 * Shows two server reports for a date period, the orders received and the stocks sold most, each
 * in its own tab with a grid that has summaries and can be exported to Excel. "Göster" runs getir
 * for the current tab. getir reads the period, copies the connection and the result record, and
 * marks the window busy through mesgul. On a worker it then calls the report over a cloned
 * connection and copies the answer into the fixed column layout of SiparisKolonlari or
 * StokKolonlari with SabitKolonlaraKopyala. The continuation loads those rows into the tab's
 * MemTable, which its grid shows. The mesgul_ flag is shared by both tabs, so only one load runs
 * at a time.
 */
#include "raporform.h"

#include "await.h"
#include "controls.h"
#include "datagrid.h"
#include "errors.h"
#include "gridexport.h"
#include "look.h"
#include "servermethods.h"
#include "tarihsec.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

using tarvik::DataColumn;
using tarvik::DataGrid;
using tarvik::DataTable;
using tarvik::DbxType;
using tarvik::Show;
using tarvik::SummaryKind;

namespace {

// Each server call takes its record by unique_ptr and owns it, so every call needs a fresh copy of
// the window's record.
std::unique_ptr<TSonucBilgisi> kopya(const TSonucBilgisi &bilgi)
{
    auto k = std::make_unique<TSonucBilgisi>();
    k->Kopyala(bilgi);
    return k;
}

bool sayiMi(DbxType t)
{
    return t == DbxType::Int32 || t == DbxType::Int64 || t == DbxType::Double;
}

// Whether a column of the answer can fill a column of the table: numbers from numbers, dates from dates
// (a time of day is dropped), texts from texts and numbers.
bool uyar(DbxType hedef, DbxType kaynak)
{
    // For example, a DateTime answer column may fill a Date column, and an Int32 one may fill a
    // Double or a WideString column, but a WideString never fills a number column. Every other
    // target type accepts only its own type.
    switch (hedef) {
    case DbxType::Int32:
    case DbxType::Int64:
    case DbxType::Double: return sayiMi(kaynak);
    case DbxType::Date: return kaynak == DbxType::Date || kaynak == DbxType::DateTime;
    case DbxType::WideString: return kaynak == DbxType::WideString || sayiMi(kaynak);
    default: return kaynak == hedef;
    }
}

// A text of at most `boy` UTF-16 units (0: any length), never ending in half a character.
QStringView kes(QStringView metin, int boy)
{
    // For example, with boy 3 and a four-unit text whose third unit is a high surrogate, at(2) is
    // that surrogate, so two units are kept rather than three ending in half a character.
    if (boy <= 0 || metin.size() <= boy)
        return metin;
    return metin.left(metin.at(boy - 1).isHighSurrogate() ? boy - 1 : boy);
}

QFont tahoma(int pixels)
{
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(pixels);
    return f;
}

// What both grids share: the skin, the group-by box above, the footer below, read-only rows.
void gridHazirla(DataGrid *g, const QString &ad)
{
    g->setAccessibleName(ad);
    g->setSkin(tarvik::GridSkin::VS2010);
    g->setGroupBoxVisible(true);
    g->setFocusRectVisible(false);
    g->setIncrementalSearch(true);
    g->setFooterVisible(true);
}

} // namespace

// ---- the tables ---------------------------------------------------------------------------------------------

const std::vector<DataColumn> &Traporform::SiparisKolonlari()
{
    // Built once and kept for the program's life; getir's worker captures it by reference and
    // relies on that lifetime. The sizes are the limits kes applies to text columns; number and
    // date columns carry 0.
    static const std::vector<DataColumn> kolonlar = {
        {QStringLiteral("SATICIADI"), DbxType::WideString, 50}, {QStringLiteral("IDNO"), DbxType::Double, 0},
        {QStringLiteral("CARINO"), DbxType::Int32, 0},          {QStringLiteral("TARIH"), DbxType::Date, 0},
        {QStringLiteral("KUR"), DbxType::WideString, 5},        {QStringLiteral("KURTL"), DbxType::Double, 0},
        {QStringLiteral("VERENIDNO"), DbxType::Int32, 0},       {QStringLiteral("KARGO"), DbxType::WideString, 50},
        {QStringLiteral("TESLIM"), DbxType::WideString, 50},    {QStringLiteral("VEREN"), DbxType::WideString, 50},
        {QStringLiteral("CARIKOD"), DbxType::WideString, 25},   {QStringLiteral("CARIADI"), DbxType::WideString, 100},
        {QStringLiteral("DURUM"), DbxType::WideString, 100},    {QStringLiteral("KARGOADI"), DbxType::WideString, 50},
        {QStringLiteral("VERGI"), DbxType::Double, 0},          {QStringLiteral("NETTUTAR"), DbxType::Double, 0},
        {QStringLiteral("TUTAR"), DbxType::Double, 0},
    };
    return kolonlar;
}

const std::vector<DataColumn> &Traporform::StokKolonlari()
{
    static const std::vector<DataColumn> kolonlar = {
        {QStringLiteral("BARKOD"), DbxType::WideString, 50}, {QStringLiteral("KOD"), DbxType::WideString, 50},
        {QStringLiteral("ADI"), DbxType::WideString, 100},   {QStringLiteral("DEPARTMAN"), DbxType::WideString, 50},
        {QStringLiteral("MIKTAR"), DbxType::Double, 0},      {QStringLiteral("NETTUTAR"), DbxType::Double, 0},
        {QStringLiteral("TLVERGI"), DbxType::Double, 0},     {QStringLiteral("TUTAR"), DbxType::Double, 0},
    };
    return kolonlar;
}

DataTable Traporform::SabitKolonlaraKopyala(const QString &tablo, const std::vector<DataColumn> &kolonlar,
                                            const DataTable &gelen)
{
    // Every failure names the table first, as in "<table>: Field 'TUTAR' not found".
    const auto hata = [&tablo](const QString &metin) {
        return tarvik::DatabaseError(tablo + QStringLiteral(": ") + metin);
    };
    std::vector<int> kaynak;
    kaynak.reserve(kolonlar.size());
    // All columns are found and type-checked before anything is built, so a missing field or a
    // wrong type throws with no partial table. Extra answer columns are ignored, and the answer's
    // column order does not matter.
    for (const DataColumn &k : kolonlar) {
        const int c = gelen.indexOf(k.name);
        if (c < 0)
            throw hata(QStringLiteral("Field '%1' not found").arg(k.name));
        if (!uyar(k.type, gelen.column(c).type))
            throw hata(QStringLiteral("Type mismatch for field '%1', expecting: %2 actual: %3")
                           .arg(k.name, QLatin1String(tarvik::dbxTypeName(k.type)),
                                QLatin1String(tarvik::dbxTypeName(gelen.column(c).type))));
        kaynak.push_back(c);
    }
    DataTable t;
    for (const DataColumn &k : kolonlar)
        t.addColumn(k.name, k.type, k.size);
    t.reserveRows(gelen.rowCount());
    // The table is filled column by column, each column taking one value per answer row, so every
    // column receives exactly rowCount values; the row count is set once at the end.
    for (std::size_t i = 0; i < kolonlar.size(); ++i) {
        const int hedef = static_cast<int>(i), c = kaynak[i];
        const DbxType tur = kolonlar[i].type, kaynakTuru = gelen.column(c).type;
        for (int r = 0; r < gelen.rowCount(); ++r) {
            // A null stays null, whatever the column type.
            if (gelen.isNull(r, c)) {
                t.appendNull(hedef);
            } else if (tur == DbxType::Double) {
                t.appendReal(hedef, gelen.real(r, c));
            } else if (tur == DbxType::Int32 || tur == DbxType::Int64) {
                // A real source is rounded to the nearest integer, halves away from zero, so 2.5
                // becomes 3 and -2.5 becomes -3.
                const double v =
                    kaynakTuru == DbxType::Double ? std::round(gelen.real(r, c)) : double(gelen.integer(r, c));
                // The Int64 bound stays just under that type's maximum of about 9.22e18, so the
                // cast below cannot overflow; Int32 uses its own maximum. Both are tested on the
                // absolute value.
                const double ust = tur == DbxType::Int32 ? std::numeric_limits<std::int32_t>::max() : 9.2e18;
                // NaN, infinity or a value beyond the bound stops the whole copy, with the
                // offending value in the message.
                if (!std::isfinite(v) || std::abs(v) > ust)
                    throw hata(QStringLiteral("'%1' is not a valid value for field '%2'")
                                   .arg(gelen.value(r, c).toString(), kolonlar[i].name));
                t.appendInteger(hedef, static_cast<std::int64_t>(v));
            } else if (tur == DbxType::WideString) {
                // A text column holds its declared size at most, as the table's field does.
                const int boy = kolonlar[i].size;
                if (kaynakTuru == DbxType::WideString) {
                    t.appendText(hedef, kes(gelen.text(r, c), boy));
                } else {
                    const QVariant v = gelen.value(r, c);
                    // Reals become plain float text through plainFloatText and integers their
                    // QVariant text; either is then cut to the declared size.
                    const QString metin =
                        kaynakTuru == DbxType::Double ? tarvik::plainFloatText(v.toDouble()) : v.toString();
                    t.appendText(hedef, kes(metin, boy));
                }
            } else if (tur == DbxType::Date) {
                const QVariant v = gelen.value(r, c);
                // A DateTime keeps only its date; a Date passes as it is.
                t.appendVariant(hedef, kaynakTuru == DbxType::DateTime ? QVariant(v.toDateTime().date()) : v);
            } else {
                // Any other type passes through unchanged, which uyar allowed only when the source
                // type equals the target type.
                t.appendVariant(hedef, gelen.value(r, c));
            }
        }
    }
    t.setRowCount(gelen.rowCount());
    return t;
}

// ---- the window ------------------------------------------------------------------------------------------------

Traporform::Traporform(QWidget *owner, const tarvik::RemoteConnection &bagc, const TSonucBilgisi &sbilgi_)
    : QDialog(owner), bag(bagc.clone())
{
    // The connection is cloned into bag and the record copied, so the window never shares the
    // opener's instances.
    sbilgi.Kopyala(sbilgi_);
    setWindowTitle(QStringLiteral("Raporlar"));
    setAccessibleName(QStringLiteral("Raporlar"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowMinMaxButtonsHint, true);
    setSizeGripEnabled(true);
    setFont(tahoma(13));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(6);

    // The period, "Göster", the busy sign; "Excel Kaydet" at the right.
    auto *ust = new QHBoxLayout;
    Label1 = new QLabel(QStringLiteral("Tarihler"), this);
    tarih1 = new tarvik::DatePicker(this);
    tarih2 = new tarvik::DatePicker(this);
    tarih1->setObjectName(QStringLiteral("tarih1"));
    tarih2->setObjectName(QStringLiteral("tarih2"));
    // Both pickers start on today, so the first "Göster" asks for a single day.
    const QDate bugun = QDate::currentDate();
    for (tarvik::DatePicker *p : {tarih1, tarih2}) {
        p->setDate(bugun);
        p->setMinimumWidth(130);
    }
    Label1->setBuddy(tarih1);
    tarih1->setAccessibleName(QStringLiteral("Başlangıç tarihi"));
    tarih2->setAccessibleName(QStringLiteral("Bitiş tarihi"));
    Button1 = new QPushButton(QStringLiteral("Göster"), this);
    excelButon = new QPushButton(QStringLiteral("Excel Kaydet"), this);
    for (QPushButton *b : {Button1, excelButon}) {
        b->setMinimumSize(110, 30);
        b->setAutoDefault(false);
    }
    yukleniyor = new tarvik::BusyIndicator(this);
    yukleniyor->setFixedSize(24, 24);
    yukleniyor->setAccessibleName(QStringLiteral("Yükleniyor"));
    yukleniyor->hide();
    ust->addWidget(Label1);
    ust->addWidget(tarih1);
    ust->addWidget(tarih2);
    ust->addWidget(Button1);
    ust->addWidget(yukleniyor);
    ust->addStretch(1);
    ust->addWidget(excelButon);
    column->addLayout(ust);

    sPageControl1 = new QTabWidget(this);
    sPageControl1->setAccessibleName(QStringLiteral("Raporlar"));
    sPageControl1->setDocumentMode(false);
    alinanSiparisler = new QWidget;
    satilanStoklar = new QWidget;
    sPageControl1->addTab(alinanSiparisler, QStringLiteral("Alınan Siparişler"));
    sPageControl1->addTab(satilanStoklar, QStringLiteral("Satılan Stoklar"));
    column->addWidget(sPageControl1, 1);

    // The received orders: by representative, one line each until opened, with the amount and the count.
    siparis.createTable(SiparisKolonlari());
    // The number format is set on the freshly created table, and again after each load in getir.
    SayiBicimiAyarla(siparis);
    cxGrid1DBTableView1 = new DataGrid(alinanSiparisler);
    cxGrid1DBTableView1->setObjectName(QStringLiteral("cxGrid1DBTableView1"));
    DataGrid *g = cxGrid1DBTableView1;
    gridHazirla(g, QStringLiteral("Alınan Siparişler"));
    // Listed in display order, which differs from the table's own order. SATICIADI is hidden, and
    // the rows are grouped by it below.
    const std::pair<const char *, Show> siparisKolonlari[] = {
        {"SATICIADI", Show::No}, {"TARIH", Show::Yes},    {"IDNO", Show::No},     {"VERGI", Show::Yes},
        {"NETTUTAR", Show::Yes}, {"TUTAR", Show::Yes},    {"CARINO", Show::No},   {"KUR", Show::No},
        {"KURTL", Show::No},     {"VERENIDNO", Show::No}, {"KARGO", Show::Yes},   {"TESLIM", Show::Yes},
        {"VEREN", Show::Yes},    {"CARIKOD", Show::Yes},  {"CARIADI", Show::Yes}, {"DURUM", Show::Yes},
        {"KARGOADI", Show::Yes},
    };
    // Only CARIKOD is sized to its content.
    for (const auto &[alan, goster] : siparisKolonlari)
        g->addColumn({.field = QString::fromLatin1(alan), .show = goster, .fitContent = qstrcmp(alan, "CARIKOD") == 0});
    // The same two summaries, the sum of TUTAR and the count of TARIH, go in the footer and in
    // each group row. A collapsed representative therefore shows its amount and its order count.
    const std::vector<tarvik::GridSummary> toplamlar = {{SummaryKind::Sum, QStringLiteral("TUTAR")},
                                                        {SummaryKind::Count, QStringLiteral("TARIH")}};
    g->setFooterSummaries(toplamlar);
    g->setGroupSummaries(toplamlar);
    g->setTable(&siparis);
    // getir's collapseAll folds this grouping into one line per representative.
    g->groupBy({QStringLiteral("SATICIADI")});
    auto *sayfa1 = new QVBoxLayout(alinanSiparisler);
    sayfa1->setContentsMargins(4, 4, 4, 4);
    sayfa1->addWidget(g);

    // The sold stocks, the most sold first as the server sends them, with the sums of their amounts.
    stok.createTable(StokKolonlari());
    SayiBicimiAyarla(stok);
    cxGrid2DBTableView1 = new DataGrid(satilanStoklar);
    cxGrid2DBTableView1->setObjectName(QStringLiteral("cxGrid2DBTableView1"));
    g = cxGrid2DBTableView1;
    gridHazirla(g, QStringLiteral("Satılan Stoklar"));
    // The stock grid has no row indicator column.
    g->setIndicatorWidth(0);
    for (const char *alan : {"BARKOD", "KOD", "ADI", "DEPARTMAN", "MIKTAR", "NETTUTAR", "TLVERGI", "TUTAR"})
        g->addColumn({.field = QString::fromLatin1(alan),
                      .fitContent = qstrcmp(alan, "BARKOD") == 0 || qstrcmp(alan, "KOD") == 0});
    g->setFooterSummaries({{SummaryKind::Sum, QStringLiteral("MIKTAR")},
                           {SummaryKind::Sum, QStringLiteral("NETTUTAR")},
                           {SummaryKind::Sum, QStringLiteral("TLVERGI")},
                           {SummaryKind::Sum, QStringLiteral("TUTAR")}});
    g->setTable(&stok);
    auto *sayfa2 = new QVBoxLayout(satilanStoklar);
    sayfa2->setContentsMargins(4, 4, 4, 4);
    sayfa2->addWidget(g);

    // Each column as wide as its texts within the grid's width, again when the grid is resized, until the
    // user sizes a column by hand. The date is the first column shown, where an opened representative's
    // rows are indented by a level for the group and one of their own: it keeps room for both beside a
    // whole date (the width rule measures the text alone).
    const QFontMetrics fm(cxGrid1DBTableView1->view()->font());
    const int tarihGenisligi =
        fm.horizontalAdvance(QStringLiteral("00.00.0000")) + 16 + 2 * cxGrid1DBTableView1->view()->indentation();
    for (DataGrid *grid : {cxGrid1DBTableView1, cxGrid2DBTableView1}) {
        // The stock grid captures 0, so only the order grid gets its date width set again after
        // each fit.
        const auto sigdir = [grid, tarih = grid == cxGrid1DBTableView1 ? tarihGenisligi : 0] {
            grid->fitToWidth();
            if (tarih > 0)
                grid->setColumnWidth(QStringLiteral("TARIH"), tarih);
        };
        sigdir();
        // Fires on every resize, but refits only while hasWidthRule holds.
        connect(grid, &DataGrid::resized, grid, [grid, sigdir] {
            if (grid->hasWidthRule())
                sigdir();
        });
    }
    connect(Button1, &QPushButton::clicked, this, &Traporform::Button1Click);
    connect(excelButon, &QPushButton::clicked, this, &Traporform::excelKaydetClick);
    // The orders tab is shown first.
    sPageControl1->setCurrentWidget(alinanSiparisler);
}

Traporform::~Traporform()
{
    // Late answers are dropped while the window is whole; then the grids let go of the tables.
    tarvik::dropContinuations(this);
    cxGrid1DBTableView1->setTable(nullptr);
    cxGrid2DBTableView1->setTable(nullptr);
}

void Traporform::mesgul(bool on, DataGrid *grid)
{
    // The flag covers both tabs, but only the grid being loaded is disabled. Both buttons go off,
    // so neither a second load nor an export can start.
    mesgul_ = on;
    yukleniyor->setVisible(on);
    Button1->setEnabled(!on);
    excelButon->setEnabled(!on);
    grid->setEnabled(!on);
}

void Traporform::Button1Click()
{
    // The current tab decides which report loads; any other page does nothing.
    if (sPageControl1->currentWidget() == alinanSiparisler)
        AlinanSiparisleriGetir();
    else if (sPageControl1->currentWidget() == satilanStoklar)
        SatilanStoklariGetir();
}

void Traporform::AlinanSiparisleriGetir(std::function<void(bool)> bitti)
{
    getir(
        siparis, cxGrid1DBTableView1, SiparisKolonlari(),
        [](TServerMethods1Client &p, std::unique_ptr<TSonucBilgisi> k, double t1, double t2) {
            return p.RaporAlinanSiparisler(std::move(k), t1, t2);
        },
        std::move(bitti));
}

void Traporform::SatilanStoklariGetir(std::function<void(bool)> bitti)
{
    getir(
        stok, cxGrid2DBTableView1, StokKolonlari(),
        [](TServerMethods1Client &p, std::unique_ptr<TSonucBilgisi> k, double t1, double t2) {
            return p.RaporEnCokSatilanStoklar(std::move(k), t1, t2);
        },
        std::move(bitti));
}

void Traporform::getir(tarvik::MemTable &tablo, DataGrid *grid, const std::vector<DataColumn> &kolonlar, Cagri cagri,
                       std::function<void(bool)> bitti)
{
    // A request while another load runs is refused at once: bitti gets false and the table is left
    // as it is.
    if (mesgul_) {
        if (bitti)
            bitti(false);
        return;
    }
    // Whole days, the start first, as the pickers show them; the server decides what a reversed period means.
    const double t1 = GunSayisi(tarih1->day()), t2 = GunSayisi(tarih2->day());
    // The worker gets its own clone of the connection settings and its own copy of the record, so
    // nothing it reads belongs to the window.
    auto ayar = std::shared_ptr<const tarvik::RemoteConnection>(bag->clone());
    auto k = std::shared_ptr<const TSonucBilgisi>(kopya(sbilgi));
    // The rows come back through this shared table, which the continuation moves into the
    // MemTable.
    auto satirlar = std::make_shared<DataTable>();
    const QString ad = tablo.name();
    mesgul(true, grid);
    Baslat([ayar, k, satirlar, ad, &kolonlar, cagri = std::move(cagri), t1, t2] {
        *satirlar = tarvik::withClone(*ayar, [&](tarvik::TcpConnection &c) {
            TServerMethods1Client proxy(&c);
            // A null reader means the server sent no table; the load stops with a ConversionError
            // that names the table.
            const tarvik::TableReader *r = cagri(proxy, kopya(*k), t1, t2);
            if (!r)
                throw tarvik::ConversionError(ad + QStringLiteral(": rapor için tablo gelmedi."));
            // Copied out while the proxy, which owns the reader, is still there.
            return SabitKolonlaraKopyala(ad, kolonlar, r->table());
        });
    })->Await(this, [this, &tablo, grid, satirlar, bitti](std::exception_ptr hata) {
        // Busy ends first on every path, so a failed load leaves the window usable with its
        // previous rows.
        mesgul(false, grid);
        if (hata) {
            tarvik::showError(hata); // the list keeps what it had
            if (bitti)
                bitti(false);
            return;
        }
        const bool stoklar = &tablo == &stok;
        // Controls are off while the packet replaces the rows and come back on afterwards, so the
        // grid refreshes once.
        tablo.disableControls();
        tablo.assignDataPacket(std::move(*satirlar));
        SayiBicimiAyarla(tablo);
        // Only the stock list moves to its first row, and an empty answer skips both that and the
        // focus.
        if (stoklar && tablo.recordCount() > 0)
            tablo.first();
        tablo.enableControls();
        // Collapsing leaves each representative of the order grid as one line.
        grid->collapseAll();
        if (stoklar && tablo.recordCount() > 0)
            grid->focusRowIndex(0);
        if (bitti)
            bitti(true);
    });
}

void Traporform::excelKaydetClick()
{
    // Any page other than the stocks exports the orders grid.
    DataGrid *g = sPageControl1->currentWidget() == satilanStoklar ? cxGrid2DBTableView1 : cxGrid1DBTableView1;
    tarvik::excelKaydet(*g, this);
}

// ---- opening ----------------------------------------------------------------------------------------------------

void RaporlariAc(QWidget *owner, const tarvik::RemoteConnection &bagc, const TSonucBilgisi &sbilgi)
{
    // Modal without a loop of its own: the opener's call returns, the window lives until it is closed.
    auto *w = new Traporform(owner, bagc, sbilgi);
    // Qt frees the window when it closes; the opener does not.
    w->setAttribute(Qt::WA_DeleteOnClose);
    // Application modal without exec: the rest of the program is blocked, while the opener's call
    // has already returned.
    w->setWindowModality(Qt::ApplicationModal);
    // The screen's whole room also as the window's normal size, so that it fills the screen where nothing
    // maximises windows.
    if (const QScreen *s = owner ? owner->screen() : QGuiApplication::primaryScreen())
        w->setGeometry(s->availableGeometry());
    // Maximised after the geometry is set, so where maximising is ignored, the screen-sized
    // geometry remains.
    w->setWindowState(w->windowState() | Qt::WindowMaximized);
    w->show();
}
