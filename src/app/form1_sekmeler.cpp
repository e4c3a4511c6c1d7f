// The information tabs of the main window: new stocks, campaign stocks, announcements, previous orders and
// the account statement. Each tab reloads its list whenever it is shown (runTabLoad): the worker fills a
// SekmeYuku of its own and the main thread swaps the result into the tab's table before the grid is
// re-attached, so two loads of the same tab never fill one table at the same time and the last load to
// end leaves its rows on screen.

#include "form1.h"

#include "ayrinti_evrak.h"
#include "ayrinti_siparis.h"
#include "bakiyesiparisler.h"
#include "controls.h"
#include "datagrid.h"
#include "errors.h"
#include "hexcoz.h"
#include "icons.h"
#include "listeekle.h"
#include "look.h"
#include "money.h"
#include "servermethods.h"
#include "tumsiparisler.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <utility>

using tarvik::CellKind;
using tarvik::DataGrid;
using tarvik::Show;
using tarvik::SummaryKind;
using tarvik::ValueImage;

namespace {

// Caption suffix for the new-stocks tab; sayiBasligi puts the row count in front of it, so 125
// rows give "125=Yeni Stoklar".
const QString kYeniStoklar = QStringLiteral("=Yeni Stoklar");
// Caption suffix for the campaign tab, used the same way: 8 rows give "8=Kampanyalı".
const QString kKampanyali = QStringLiteral("=Kampanyalı");

// Sets the size in pixels rather than points and turns bold off, so the grid text keeps one height
// whatever the screen's resolution setting.
QFont yazi(const QString &family, int pixels)
{
    QFont f(family);
    f.setPixelSize(pixels);
    f.setBold(false);
    return f;
}

// What the five grids share: read-only (always), typing searches, filter buttons and the column menu in
// the headers, no group box, headers 40 px high.
void ortakGorunum(DataGrid *grid, const QString &name)
{
    // Each grid calls this first, and its own settings follow, so a grid can turn off what is
    // switched on here. The announcements grid does this.
    grid->setAccessibleName(name);
    grid->setIncrementalSearch(true);
    grid->setFilterButtons(true);
    grid->setGroupBoxVisible(false);
    grid->setHeaderHeight(40);
}

// The columns the new-stocks and campaign lists share up to the prices, in their order; the campaign
// list (`kampanya`) adds its picture flag after STOK_STOKNO and breaks its texts at word boundaries.
void stokKolonlari(DataGrid *g, bool kampanya)
{
    // Every column added through this helper wraps its text only in the campaign list. A null
    // caption becomes an empty string, so hidden helper columns such as STOK_STOKNO have no header
    // text.
    auto add = [g, kampanya](const char16_t *field, const char16_t *caption, Show show, int weight) {
        g->addColumn({.field = QString::fromUtf16(field), .caption = caption ? QString::fromUtf16(caption) : QString(), .show = show,
                      .weight = weight, .wordWrap = kampanya});
    };
    add(u"OEM1", u"Oem1", Show::No, 2);
    add(u"OEM2", u"Oem2", Show::No, 2);
    add(u"OEM3", u"Oem3", Show::No, 2);
    // Added directly rather than through add because it needs fitContent, which the helper never
    // sets.
    g->addColumn({.field = QStringLiteral("BARKOD"), .caption = QStringLiteral("Barkod"), .weight = 2, .wordWrap = kampanya, .fitContent = true});
    add(u"ADI", u"Açıklama", Show::Yes, 3);
    add(u"OEM4", u"Oem4", Show::No, 2);
    add(u"STOK_STOKNO", nullptr, Show::Hidden, 1);
    // Only the campaign grid gets this column, so every column after STOK_STOKNO stands one place
    // later there than in the new-stocks grid.
    if (kampanya)
        g->addColumn({.field = QStringLiteral("RESIM"), .caption = QStringLiteral("Resim"), .weight = 1, .kind = CellKind::Icons,
                      .icons = tarvik::resimListesi(), .alignment = Qt::AlignCenter});
    add(u"FINISHKOD", u"Finish Kod", Show::Yes, 2);
    add(u"URETICIKODU", u"Üretici Kod", Show::No, 2);
    add(u"BARKOD_BARKODNO", nullptr, Show::Hidden, 1);
    add(u"DIGERADI", u"Diğer Adı", Show::No, 3);
    add(u"DPKOD", nullptr, Show::Hidden, 2);
    add(u"OEMNO", u"Oem No", Show::No, 2);
    add(u"BIRIM", u"Birim", Show::Yes, 1);
    add(u"MARKA", u"Marka", Show::Yes, 2);
    add(u"MODEL", u"Model", Show::Yes, 2);
    add(u"ANAGRUP", u"Ana Grup", Show::No, 2);
    add(u"OZELKOD", u"Özel Kod", Show::No, 2);
    add(u"KALAN", nullptr, Show::Hidden, 1); // shown for user types 1 and 2
    add(u"PKOD", nullptr, Show::Hidden, 1);
    add(u"KDV", nullptr, Show::No, 1);
    add(u"ALINANSIPARIS", nullptr, Show::Hidden, 1); // shown for user types 1 and 2
    add(u"VERILENSIPARIS", nullptr, Show::Hidden, 1);
}

// Gives a cell's value as text. The double-click handlers use it for the ARAMA and TURADI fields.
QString satirMetni(const tarvik::GridRow &row, const QString &field)
{
    return row.value(field).toString();
}

} // namespace

// ---- layout and wiring ------------------------------------------------------------------------------

void TForm1::baglaSekmeler()
{
    // New stocks.
    DataGrid *yeni = cxGridDBTableView5;
    ortakGorunum(yeni, QStringLiteral("Yeni Stoklar"));
    yeni->setFont(yazi(QStringLiteral("Tahoma"), 13));
    yeni->setRowSelect(true);
    yeni->setRowHeight(40);
    stokKolonlari(yeni, false);
    // This FIYAT column starts hidden and has its own caption. The campaign grid uses the FIYAT
    // field as its visible campaign price instead.
    yeni->addColumn({.field = QStringLiteral("FIYAT"), .caption = QStringLiteral("Liste Fiyatı2"), .show = Show::No, .weight = 2});
    yeni->addColumn({.field = QStringLiteral("K"), .caption = QStringLiteral("Kampanyalı"), .weight = 1, .kind = CellKind::Icons,
                     .icons = tarvik::bayrakListesi(), .alignment = Qt::AlignCenter});
    yeni->addColumn({.field = QStringLiteral("LISTEFIYAT1"), .caption = QStringLiteral("Liste Fiyatı"), .weight = 2});
    yeni->addColumn({.field = QStringLiteral("KAMPFIYAT"), .caption = QStringLiteral("Kampanyalı Fiyatı"), .weight = 2});
    yeni->addColumn({.field = QStringLiteral("INDIRIMYAZI"), .caption = QStringLiteral("Indirim Oran"), .weight = 2, .alignment = Qt::AlignCenter,
                     .fitContent = true});
    yeni->addColumn({.field = QStringLiteral("INDIRIM"), .caption = QStringLiteral("İndirim Oran"), .show = Show::Hidden, .weight = 1});
    yeni->addColumn({.field = QStringLiteral("NETFIYAT"), .caption = QStringLiteral("Net Fiyatı"), .weight = 2});
    yeni->addColumn({.field = QStringLiteral("KDVDAHIL"), .caption = QStringLiteral("KDV Dahil Fiyat"), .weight = 2});
    yeni->setFooterVisible(true);
    // The footer counts rows by the OEM1 column. It is hidden by default, but it exists in both
    // stock grids because stokKolonlari always adds it.
    yeni->setFooterSummaries({{SummaryKind::Count, QStringLiteral("OEM1")}});
    // Column widths are fitted again on every resize of the grid.
    connect(yeni, &DataGrid::resized, this, [yeni] { KolonGenislikAyarla(yeni); });
    // A double click hands the focused row's STOK_STOKNO to SepeteEkleSekmeden with false. The
    // campaign grid passes true.
    connect(yeni, &DataGrid::doubleClicked, this, &TForm1::cxGridDBTableView5DblClick);

    // Campaign stocks: the list price is ESKIFIYAT, the campaign price FIYAT.
    DataGrid *kamp = cxGridDBTableViewkampanyali;
    ortakGorunum(kamp, QStringLiteral("Kampanyalı Stoklar"));
    kamp->setFont(yazi(QStringLiteral("Arial"), 11));
    kamp->setRowSelect(true);
    kamp->setRowHeight(40);
    stokKolonlari(kamp, true);
    kamp->addColumn({.field = QStringLiteral("ESKIFIYAT"), .caption = QStringLiteral("Liste Fiyatı"), .weight = 2, .wordWrap = true});
    kamp->addColumn({.field = QStringLiteral("FIYAT"), .caption = QStringLiteral("Kampanyalı Fiyatı"), .weight = 2, .wordWrap = true});
    kamp->addColumn({.field = QStringLiteral("Y"), .caption = QStringLiteral("Yeni"), .weight = 1, .kind = CellKind::Icons,
                     .icons = tarvik::bayrakListesi(), .alignment = Qt::AlignCenter});
    kamp->addColumn({.field = QStringLiteral("K"), .caption = QStringLiteral("Kampanyalı"), .weight = 1, .kind = CellKind::Icons,
                     .icons = tarvik::bayrakListesi(), .alignment = Qt::AlignCenter});
    kamp->addColumn({.field = QStringLiteral("INDIRIM"), .caption = QStringLiteral("İndirim Oran"), .show = Show::Hidden, .weight = 1});
    kamp->addColumn({.field = QStringLiteral("INDIRIMYAZI"), .caption = QStringLiteral("İndirim Oran"), .weight = 2,
                     .alignment = Qt::AlignCenter, .wordWrap = true, .fitContent = true});
    kamp->addColumn({.field = QStringLiteral("NETFIYAT"), .caption = QStringLiteral("Net Fiyatı"), .weight = 2, .wordWrap = true});
    kamp->addColumn({.field = QStringLiteral("KDVDAHIL"), .caption = QStringLiteral("KDV Dahil Fiyat"), .weight = 2, .wordWrap = true});
    kamp->addColumn({.field = QStringLiteral("DURUM"), .caption = QStringLiteral("Durum"), .weight = 1, .kind = CellKind::Icons,
                     .icons = tarvik::durumListesi(), .alignment = Qt::AlignCenter});
    kamp->setFooterVisible(true);
    kamp->setFooterSummaries({{SummaryKind::Count, QStringLiteral("OEM1")}});
    // Unlike the new-stocks grid, widths are refitted on resize only while the grid is enabled. A
    // resize while it is disabled leaves the widths as they are.
    connect(kamp, &DataGrid::resized, this, [kamp] {
        if (kamp->isEnabled())
            KolonGenislikAyarla(kamp);
    });
    connect(kamp, &DataGrid::doubleClicked, this, &TForm1::cxGridDBTableViewkampanyaliDblClick);

    // Announcements: one large picture per row, nothing for the user to rearrange.
    DataGrid *duyuru = cxGridduyuruBandedDuyuru;
    ortakGorunum(duyuru, QStringLiteral("Duyurular"));
    // The calls from here on override what ortakGorunum switched on, such as filter buttons and
    // typing searches. They must stay after it, or those features come back.
    duyuru->setHeaderVisible(false);
    duyuru->setIndicatorWidth(0);
    // Each row is tall enough for one announcement picture. Pixel scrolling moves through these
    // tall rows smoothly rather than a whole row at a time.
    duyuru->setRowHeight(405);
    duyuru->setPixelScrolling(true);
    duyuru->setSortingEnabled(false);
    duyuru->setFilterButtons(false);
    duyuru->setIncrementalSearch(false);
    duyuru->setColumnsMovable(false);
    duyuru->setColumnsSizable(false);
    duyuru->setFocusRectVisible(false);
    // The picture column is fixed at 605 px, and the width is set again after the columns are
    // added. BASLIK and ARAMA stay hidden, but they hold the values the double-click handler
    // reads.
    duyuru->addColumn({.field = QStringLiteral("RESIM"), .caption = QStringLiteral("Duyuru"), .fixed = true, .kind = CellKind::Picture,
                       .width = 605});
    duyuru->addColumn({.field = QStringLiteral("BASLIK"), .caption = QStringLiteral("Başlık"), .show = Show::Hidden});
    duyuru->addColumn({.field = QStringLiteral("ARAMA"), .caption = QStringLiteral("Arama"), .show = Show::Hidden});
    duyuru->setColumnWidth(QStringLiteral("RESIM"), 605);
    connect(duyuru, &DataGrid::doubleClicked, this, &TForm1::cxGridduyuruBandedDuyuruDblClick);

    // Previous orders: widths fitted after each load.
    DataGrid *onceki = cxGridDBTableView2;
    ortakGorunum(onceki, QStringLiteral("Önceki Siparişler"));
    onceki->setFont(yazi(QStringLiteral("Tahoma"), 13));
    onceki->setRowHeight(40);
    onceki->setFocusRectVisible(false);
    {
        // The columns are added in the order of this array. A null caption gives an empty header,
        // as in stokKolonlari.
        const struct
        {
            const char16_t *field, *caption;
            Show show;
        } kolonlar[] = {
            {u"CARINO", nullptr, Show::Hidden},   {u"IDNO", u"Sipariş No", Show::Yes},  {u"TARIH", u"Tarih", Show::Yes},
            {u"KUR", u"Kur", Show::Hidden},       {u"KURTL", u"Kur TL", Show::Hidden},  {u"VERENIDNO", nullptr, Show::Hidden},
            {u"KARGO", u"Kargo Türü", Show::Yes}, {u"TESLIM", u"Teslim", Show::Yes},    {u"VEREN", u"Veren", Show::Yes},
            {u"CARIKOD", u"Cari Kod", Show::No},  {u"CARIADI", u"Cari Adı", Show::No},  {u"VERGI", u"Vergi Tutarı", Show::Yes},
            {u"NETTUTAR", u"Net Tutar", Show::Yes}, {u"TUTAR", u"Tutar", Show::Yes},    {u"DURUM", u"Durum", Show::Yes},
            {u"KARGOADI", u"Kargo Adı", Show::Yes},
        };
        for (const auto &k : kolonlar)
            onceki->addColumn({.field = QString::fromUtf16(k.field), .caption = k.caption ? QString::fromUtf16(k.caption) : QString(),
                               .show = k.show});
        // Notes on several lines: their own line breaks kept, long lines broken at blanks, "…" when more follows.
        onceki->addColumn({.field = QStringLiteral("VERENINNOTU"), .caption = QStringLiteral("Verenin Notu"), .wordWrap = true, .multiLine = true});
        onceki->addColumn({.field = QStringLiteral("ALANNOTU"), .caption = QStringLiteral("Alanın Notu"), .wordWrap = true, .multiLine = true});
    }
    // The actions are kept in members because pencereAcilisi enables and disables S1,
    // SipariBakiyeleriniz1, T1 and H1 while an order window is loading.
    poponceki = new QMenu(this);
    poponceki->setObjectName(QStringLiteral("poponceki"));
    poponceki->setAccessibleName(QStringLiteral("Önceki Siparişler Menüsü"));
    S1 = poponceki->addAction(QStringLiteral("Siparişi İncele"));
    poponceki->addSeparator();
    SipariBakiyeleriniz1 = poponceki->addAction(QStringLiteral("Sipariş Bakiyeleriniz"));
    poponceki->addSeparator();
    T1 = poponceki->addAction(QStringLiteral("Tüm Siparişler"));
    poponceki->addSeparator();
    SiparisiTekrarla1 = poponceki->addAction(QStringLiteral("Siparişi Tekrarla"));
    connect(S1, &QAction::triggered, this, &TForm1::S1Click);
    connect(SipariBakiyeleriniz1, &QAction::triggered, this, &TForm1::SipariBakiyeleriniz1Click);
    connect(T1, &QAction::triggered, this, &TForm1::T1Click);
    connect(SiparisiTekrarla1, &QAction::triggered, this, &TForm1::SiparisiTekrarla1Click);
    // The menu opens on a row. Siparişi İncele and a double click both reach S1Click.
    onceki->setRowMenu(poponceki);
    connect(onceki, &DataGrid::doubleClicked, this, &TForm1::cxGridDBTableView2DblClick);

    // Account statement: the server's row order is kept (the running balance depends on it).
    DataGrid *ekstre = cxGridDBTableView4;
    ortakGorunum(ekstre, QStringLiteral("Cari Ekstre"));
    ekstre->setFont(yazi(QStringLiteral("Tahoma"), 15));
    ekstre->setRowHeight(40);
    ekstre->setFocusRectVisible(false);
    ekstre->setSortingEnabled(false);
    {
        // Amounts and the balance are right-aligned, texts left-aligned, and the one-letter D
        // column is centred.
        const Qt::Alignment sol = Qt::AlignLeft, sag = Qt::AlignRight;
        const struct
        {
            const char16_t *field, *caption;
            Show show;
            Qt::Alignment alignment;
        } kolonlar[] = {
            {u"CARINO", nullptr, Show::Hidden, sol}, {u"TARIH", u"Tarih", Show::Yes, sol},
            {u"TURADI", u"Tür Adı", Show::Yes, sol}, {u"EVRAK", u"Evrak No", Show::Yes, sol},
            {u"BORC", u"Borç", Show::Yes, sag},      {u"ALACAK", u"Alacak", Show::Yes, sag},
            {u"KUR", u"Kur", Show::Yes, sol},        {u"BAKIYE", u"Bakiye", Show::Yes, sag},
            {u"D", nullptr, Show::Yes, Qt::AlignCenter}, {u"IDNO", nullptr, Show::Hidden, sol},
            {u"ACIKLAMA", u"Açıklama", Show::Yes, sol},
        };
        for (const auto &k : kolonlar)
            ekstre->addColumn({.field = QString::fromUtf16(k.field), .caption = k.caption ? QString::fromUtf16(k.caption) : QString(),
                               .show = k.show, .alignment = k.alignment});
    }
    ekstre->setFooterVisible(true);
    // The footer sums BORC and ALACAK over all rows. BAKIYE gets no footer sum because each of its
    // cells already holds a running total.
    ekstre->setFooterSummaries({{SummaryKind::Sum, QStringLiteral("BORC")}, {SummaryKind::Sum, QStringLiteral("ALACAK")}});
    popekstre = new QMenu(this);
    popekstre->setObjectName(QStringLiteral("popekstre"));
    popekstre->setAccessibleName(QStringLiteral("Cari Ekstre Menüsü"));
    H1 = popekstre->addAction(QStringLiteral("Hareket İncele"));
    connect(H1, &QAction::triggered, this, &TForm1::H1Click);
    ekstre->setRowMenu(popekstre);
    connect(ekstre, &DataGrid::doubleClicked, this, &TForm1::cxGridDBTableView4DblClick);

    // Every change of tab goes through sekmeDegisti, so a tab's list is reloaded each time it is
    // selected.
    connect(sPageControl1, &QTabWidget::currentChanged, this, &TForm1::sekmeDegisti);
}

void TForm1::sekmeDegisti(int index)
{
    // gosterilenSekme_ still holds the previous page at this point. That is how leaving the
    // balances tab is detected before it is overwritten.
    QWidget *page = sPageControl1->widget(index);
    // Leaving the balances tab deletes its widget, so its late answers are dropped. Selecting that
    // tab again builds a new widget in sTabbakiyelerShow.
    if (gosterilenSekme_ == sTabbakiyeler && page != sTabbakiyeler)
        sTabbakiyelerHide();
    // Pages not listed below are only recorded here and start no load.
    gosterilenSekme_ = page;
    if (page == syeniler)
        syenilerShow();
    else if (page == skampanyali)
        skampanyaliShow();
    else if (page == sTabSheetduyuru)
        sTabSheetduyuruShow();
    else if (page == sonceki)
        soncekiShow();
    else if (page == sccariekstre)
        sccariekstreShow();
    else if (page == ssepet)
        ssepetShow();
    else if (page == sTabbakiyeler)
        sTabbakiyelerShow();
}

// ---- the loads ------------------------------------------------------------------------------------

namespace {

// A load's own clone of the connection and the identity values as they are now.
std::shared_ptr<SekmeYuku> yeniYuk(const TForm1 &w)
{
    // The worker reads only this object. Carino and the customer type are copied now, so a change
    // to sbilgi while the load runs does not affect it.
    auto yuk = std::make_shared<SekmeYuku>();
    yuk->baglanti = w.bagc.clone();
    yuk->carino = w.sbilgi.CARINO();
    yuk->musteriTipi = w.sbilgi.MusteriTipi();
    return yuk;
}

void sayiBasligi(QTabWidget *tabs, QWidget *page, int count, const QString &title)
{
    // indexOf gives -1 for a page that is not in the tab widget. The caption is then left
    // unchanged.
    const int i = tabs->indexOf(page);
    if (i >= 0)
        tarvik::setTabCaption(tabs->tabBar(), i, QString::number(count) + title);
}

} // namespace

void TForm1::syenilerShow()
{
    auto yuk = yeniYuk(*this);
    // The worker step fills only yuk. The second lambda moves the result into the shared table,
    // and the third refits the columns and counts the finished load in bitenSekmeYuklemeleri_.
    runTabLoad(this, {gifyeniler, cxGridDBTableView5, [yuk] {
                          YenileriGetir(*yuk);
                          return false;
                      },
                      [this, yuk] {
                          // geldi is set only as the last step of a worker that succeeded. After
                          // an exception it stays false, and YENILER keeps its previous rows.
                          if (!yuk->geldi)
                              return;
                          // The rows are moved out of yuk->tablo, so yuk no longer holds them
                          // afterwards.
                          YENILER.assignDataPacket(std::move(yuk->tablo));
                          SayiBicimiAyarla(YENILER);
                          // The count is taken after the assignment, so the caption shows the new
                          // number of rows.
                          sayiBasligi(sPageControl1, syeniler, YENILER.recordCount(), kYeniStoklar);
                      },
                      [this] {
                          KolonGenislikAyarla(cxGridDBTableView5);
                          ++bitenSekmeYuklemeleri_;
                      }});
}

void TForm1::skampanyaliShow()
{
    auto yuk = yeniYuk(*this);
    runTabLoad(this, {gifkampanyali, cxGridDBTableViewkampanyali, [yuk] {
                          KampanyalilariGetir(*yuk);
                          return false;
                      },
                      [this, yuk] {
                          if (!yuk->geldi)
                              return;
                          kampstok.assignDataPacket(std::move(yuk->tablo));
                          // Same pattern as the new-stocks tab. Here the caption is set before the
                          // number format is applied, which has no effect on the count.
                          sayiBasligi(sPageControl1, skampanyali, kampstok.recordCount(), kKampanyali);
                          SayiBicimiAyarla(kampstok);
                      },
                      [this] {
                          KolonGenislikAyarla(cxGridDBTableViewkampanyali);
                          ++bitenSekmeYuklemeleri_;
                      }});
}

void TForm1::sTabSheetduyuruShow()
{
    auto yuk = yeniYuk(*this);
    runTabLoad(this, {gifduyuru, cxGridduyuruBandedDuyuru, [yuk] {
                          DuyurulariGetir(*yuk);
                          return false;
                      },
                      [this, yuk] {
                          if (!yuk->geldi)
                              return;
                          // Announcements are held as unbound rows, not as a table. They are
                          // cleared and rebuilt, so an empty list from the server leaves the grid
                          // empty.
                          tarvik::UnboundRows *rows = cxGridduyuruBandedDuyuru->unboundRows();
                          rows->clear();
                          for (const SekmeYuku::Duyuru &d : yuk->duyurular) {
                              const int r = rows->appendRow();
                              // A row without a picture leaves RESIM unset rather than storing an
                              // empty picture.
                              if (!d.resim.isEmpty())
                                  rows->setValue(r, QStringLiteral("RESIM"), d.resim);
                              rows->setValue(r, QStringLiteral("ARAMA"), d.arama);
                              rows->setValue(r, QStringLiteral("BASLIK"), d.baslik);
                          }
                      },
                      [this] { ++bitenSekmeYuklemeleri_; }});
}

void TForm1::soncekiShow()
{
    auto yuk = yeniYuk(*this);
    runTabLoad(this, {gifoncekiler, cxGridDBTableView2, [yuk] {
                          OncekileriGetir(*yuk);
                          return false;
                      },
                      [this, yuk] {
                          if (!yuk->geldi)
                              return;
                          ONCEKILER.assignDataPacket(std::move(yuk->tablo));
                          SayiBicimiAyarla(ONCEKILER);
                      },
                      [this] {
                          // bestFit runs first. Setting the two note columns to 200 px afterwards
                          // keeps long notes from widening them; in the reverse order bestFit
                          // would undo the 200.
                          cxGridDBTableView2->bestFit();
                          cxGridDBTableView2->setColumnWidth(QStringLiteral("VERENINNOTU"), 200);
                          cxGridDBTableView2->setColumnWidth(QStringLiteral("ALANNOTU"), 200);
                          ++bitenSekmeYuklemeleri_;
                      }});
}

void TForm1::sccariekstreShow()
{
    auto yuk = yeniYuk(*this);
    runTabLoad(this, {gifekstre, cxGridDBTableView4, [yuk] {
                          EkstreGetir(*yuk);
                          return false;
                      },
                      [this, yuk] {
                          if (!yuk->geldi)
                              return;
                          EKSTRE.assignDataPacket(std::move(yuk->tablo));
                          // The balance must be computed after the new rows are in EKSTRE, because
                          // it writes BAKIYE and D into those rows.
                          EkstreBakiyeHesapla();
                          SayiBicimiAyarla(EKSTRE);
                      },
                      [this] {
                          cxGridDBTableView4->bestFit();
                          ++bitenSekmeYuklemeleri_;
                      }});
}

// The load steps run on a worker thread and touch nothing but their SekmeYuku. Their errors are not
// caught: they reach the error display once the grid has been restored, and the tab keeps what it showed.

void TForm1::YenileriGetir(SekmeYuku &yuk)
{
    // geldi is set only after the assignment. If the call throws, the apply step sees false and
    // leaves YENILER untouched.
    yuk.tablo = tarvik::withClone(*yuk.baglanti, [&](tarvik::TcpConnection &c) { return TServerMethods1Client(&c).YenilerVer2(yuk.carino); });
    yuk.geldi = true;
}

void TForm1::KampanyalilariGetir(SekmeYuku &yuk)
{
    yuk.tablo = tarvik::withClone(*yuk.baglanti, [&](tarvik::TcpConnection &c) {
        // Unlike the new-stocks call, the campaign call also sends the customer type copied into
        // yuk.
        return TServerMethods1Client(&c).KampanyaliVer2(yuk.carino, yuk.musteriTipi);
    });
    yuk.geldi = true;
}

void TForm1::DuyurulariGetir(SekmeYuku &yuk)
{
    yuk.duyurular = tarvik::withClone(*yuk.baglanti, [](tarvik::TcpConnection &c) {
        TServerMethods1Client proxy(&c);
        // A null answer yields an empty list. geldi is still set, so the announcements grid is
        // cleared.
        const TAcilisEkranlariki *ekranlar = proxy.AcilisEkranlarVer2();
        std::vector<SekmeYuku::Duyuru> duyurular;
        if (ekranlar) {
            for (const std::shared_ptr<TAcilisEkran> &e : ekranlar->Ekranlar()) {
                // Null entries are skipped and add no row.
                if (!e)
                    continue;
                // A picture that is no hexadecimal text fails the whole load (ConversionError).
                duyurular.push_back({e->Resim().isEmpty() ? QByteArray() : HexCoz(e->Resim()), e->Baslik(), e->Arama()});
            }
        }
        return duyurular;
    });
    yuk.geldi = true;
}

void TForm1::OncekileriGetir(SekmeYuku &yuk)
{
    yuk.tablo = tarvik::withClone(*yuk.baglanti, [&](tarvik::TcpConnection &c) {
        TServerMethods1Client proxy(&c);
        const tarvik::TableReader *reader = proxy.OncekiSiparisler(yuk.carino);
        // A missing table becomes a ConversionError, so geldi stays false and ONCEKILER keeps its
        // rows.
        if (!reader)
            throw tarvik::ConversionError(QStringLiteral("Önceki siparişler için tablo gelmedi."));
        return reader->table();
    });
    yuk.geldi = true;
}

void TForm1::EkstreGetir(SekmeYuku &yuk)
{
    yuk.tablo = tarvik::withClone(*yuk.baglanti, [&](tarvik::TcpConnection &c) {
        TServerMethods1Client proxy(&c);
        const tarvik::TableReader *reader = proxy.CariEkstreVer(yuk.carino);
        if (!reader)
            throw tarvik::ConversionError(QStringLiteral("Cari ekstre için tablo gelmedi."));
        return reader->table();
    });
    // The running balance needs the movements' amounts and a number column and a text column to write
    // into; a statement without them is a failed load.
    const tarvik::DataTable &t = yuk.tablo;
    // Accepts Double, Int32 or Int64. A missing column counts as not numeric.
    const auto numeric = [&t](const char16_t *name) {
        const int c = t.indexOf(QStringView(name));
        if (c < 0)
            return false;
        const tarvik::DbxType type = t.column(c).type;
        return type == tarvik::DbxType::Double || type == tarvik::DbxType::Int32 || type == tarvik::DbxType::Int64;
    };
    const int d = t.indexOf(u"D");
    const int bakiye = t.indexOf(u"BAKIYE");
    // BAKIYE must be Double and D WideString because EkstreBakiyeHesapla writes a double and a
    // string into them. The check runs before geldi is set, so a table that fails it never
    // replaces EKSTRE.
    if (!numeric(u"BORC") || !numeric(u"ALACAK") || bakiye < 0 || t.column(bakiye).type != tarvik::DbxType::Double || d < 0
        || t.column(d).type != tarvik::DbxType::WideString)
        throw tarvik::ConversionError(
            QStringLiteral("Cari ekstrede BORC, ALACAK (sayı), BAKIYE (ondalıklı sayı) ve D (metin) sütunları olmalı."));
    yuk.geldi = true;
}

void TForm1::EkstreBakiyeHesapla()
{
    EkstreBakiyeHesapla(EKSTRE);
}

// BAKIYE := the balance after the row, Σ(BORC − ALACAK) from the first row in table order; D := "B" while
// the account owes, "A" while it is owed, a blank at 0. An empty amount counts as 0. The sum is kept at
// whole cents, as every money total of the program, so that a balance that is 0,00 on screen is 0 here.
void TForm1::EkstreBakiyeHesapla(tarvik::MemTable &tablo)
{
    // A closed table, or one without any of the four fields, is left as it is, with no error.
    if (!tablo.isOpen())
        return;
    const int borc = tablo.fieldIndex(u"BORC"), alacak = tablo.fieldIndex(u"ALACAK");
    const int bakiye = tablo.fieldIndex(u"BAKIYE"), d = tablo.fieldIndex(u"D");
    if (borc < 0 || alacak < 0 || bakiye < 0 || d < 0)
        return;
    // Paired with enableControls at the end, so the views attached to the table are not updated
    // row by row while every row is edited.
    tablo.disableControls();
    double r = 0;
    tablo.first();
    while (!tablo.eof()) {
        // Each step is rounded to two places. With rows BORC 100, ALACAK 0, then BORC 0, ALACAK
        // 100, then ALACAK 30,50, r goes 100 (D "B"), 0 (D " "), −30,50 (D "A").
        r = IkiHaneYuvarla(r + (tablo.field(borc).toDouble() - tablo.field(alacak).toDouble()));
        tablo.edit();
        tablo.setField(bakiye, r);
        tablo.setField(d, r > 0 ? QStringLiteral("B") : r < 0 ? QStringLiteral("A") : QStringLiteral(" "));
        tablo.post();
        tablo.next();
    }
    // The cursor is left on the first row, where it stood after the load.
    tablo.first();
    tablo.enableControls();
}

// ---- row actions ------------------------------------------------------------------------------------

void TForm1::cxGridDBTableView5DblClick()
{
    // An empty grid or a grid with no focused row gives an invalid row, and nothing happens.
    const tarvik::GridRow row = cxGridDBTableView5->focusedRecord();
    if (row.isValid())
        SepeteEkleSekmeden(row.value(QStringLiteral("STOK_STOKNO")).toInt(), false);
}

void TForm1::cxGridDBTableViewkampanyaliDblClick()
{
    const tarvik::GridRow row = cxGridDBTableViewkampanyali->focusedRecord();
    if (row.isValid())
        SepeteEkleSekmeden(row.value(QStringLiteral("STOK_STOKNO")).toInt(), true);
}

void TForm1::cxGridduyuruBandedDuyuruDblClick()
{
    const tarvik::GridRow row = cxGridduyuruBandedDuyuru->focusedRecord();
    if (!row.isValid())
        return;
    // A text of blanks only does nothing. The two markers below are compared untrimmed, so they
    // must match exactly.
    const QString arama = satirMetni(row, QStringLiteral("ARAMA"));
    if (arama.trimmed().isEmpty())
        return;
    // setCurrentWidget fires currentChanged, so the chosen tab goes through sekmeDegisti and loads
    // its list.
    if (arama == QStringLiteral("#KAMPANYA#"))
        sPageControl1->setCurrentWidget(skampanyali);
    else if (arama == QStringLiteral("#YENİ#"))
        sPageControl1->setCurrentWidget(syeniler);
    else
        StokAramasiYap(arama);
}

void TForm1::cxGridDBTableView2DblClick()
{
    // A double click does the same as the Siparişi İncele menu entry.
    S1Click();
}

void TForm1::S1Click()
{
    const tarvik::GridRow row = cxGridDBTableView2->focusedRecord();
    if (row.isValid())
        SiparisAyrintisiAc(row.value(QStringLiteral("IDNO")).toInt());
}

void TForm1::SipariBakiyeleriniz1Click()
{
    SiparisBakiyeleriAc();
}

void TForm1::T1Click()
{
    // Stock number 0 opens the list of all orders with the previous-orders indicator. See
    // TumSiparislerAc.
    TumSiparislerAc(0);
}

void TForm1::SiparisiTekrarla1Click()
{
    const tarvik::GridRow row = cxGridDBTableView2->focusedRecord();
    // Uses the focused order's IDNO, with siparisOrtami rather than pencereOrtami.
    if (row.isValid())
        SiparisiTekrarla(siparisOrtami(), row.value(QStringLiteral("IDNO")).toInt());
}

void TForm1::cxGridDBTableView4DblClick()
{
    H1Click();
}

void TForm1::H1Click()
{
    // Passes IDNO, TURADI and CARINO from the focused row. HareketIncele chooses the window from
    // TURADI.
    const tarvik::GridRow row = cxGridDBTableView4->focusedRecord();
    if (row.isValid())
        HareketIncele(row.value(QStringLiteral("IDNO")).toInt(), satirMetni(row, QStringLiteral("TURADI")),
                      row.value(QStringLiteral("CARINO")).toInt());
}

// ---- hand-offs --------------------------------------------------------------------------------------

SiparisOrtami TForm1::pencereOrtami(tarvik::BusyIndicator *gosterge)
{
    // The callback passes the indicator on to pencereAcilisi. The window being opened calls it
    // with true when loading starts and with false when it ends.
    return SiparisOrtami{this, &bagc, sbilgi, {}, [this, gosterge](bool basladi) { pencereAcilisi(gosterge, basladi); }};
}

// While an order window loads, its indicator turns and the entries that open order windows wait; the
// hand-offs ignore a second request meanwhile.
void TForm1::pencereAcilisi(tarvik::BusyIndicator *gosterge, bool basladi)
{
    // A count, not a flag. Two windows starting give 2, and one ending gives 1, so the actions
    // stay disabled until the count is back to 0.
    pencereAcilislari_ += basladi ? 1 : -1;
    const bool serbest = pencereAcilislari_ == 0;
    // A null indicator is allowed; then only the actions change.
    if (gosterge)
        gosterge->setVisible(!serbest);
    for (QAction *a : {S1, SipariBakiyeleriniz1, T1, B1, S3, H1})
        a->setEnabled(serbest);
}

void TForm1::SiparisAyrintisiAc(int idno)
{
    // pencereAciliyor turns a second request away while another window is loading. Items chosen in
    // the detail window go on to ListedenEkleAc.
    if (!pencereAciliyor())
        SiparisAyrintisiGoster(pencereOrtami(gifoncekiler), idno, {},
                               [this](std::vector<ListeKalemi> kalemler) { ListedenEkleAc(siparisOrtami(), std::move(kalemler)); });
}

void TForm1::SiparisBakiyeleriAc()
{
    if (!pencereAciliyor())
        BakiyeleriGoster(pencereOrtami(gifoncekiler), {}, [this](Tbakiyesiparisler &w) { bakiyeSayaciniBagla(w); });
}

void TForm1::TumSiparislerAc(int stokno)
{
    // A non-zero stock number turns the stock-search indicator instead of the previous-orders one.
    if (!pencereAciliyor())
        TumSiparisleriGoster(pencereOrtami(stokno ? gifstokara : gifoncekiler), stokno);
}

// ---- the "Bakiyeler" tab ----------------------------------------------------------------------------

void TForm1::sTabbakiyelerShow()
{
    // Any previous widget is deleted first, so the tab holds at most one Tbakiyesiparisler at a
    // time.
    sTabbakiyelerHide();
    // The layout is created only on the first visit. Later visits reuse it.
    if (!sTabbakiyeler->layout()) {
        auto *l = new QVBoxLayout(sTabbakiyeler);
        l->setContentsMargins(0, 0, 0, 0);
    }
    auto *w = new Tbakiyesiparisler(sTabbakiyeler, bagc, sbilgi, true);
    w->setObjectName(QStringLiteral("bakiyesiparisler"));
    bakiyeSayaciniBagla(*w);
    // The widget stays hidden until BakiyeAlalim reports that loading succeeded.
    w->hide();
    sTabbakiyeler->layout()->addWidget(w);
    bakiyePenceresi_ = w;
    gifbakiye->show();
    w->BakiyeAlalim([this, w](bool yuklendi) {
        gifbakiye->hide();
        if (yuklendi) {
            w->show();
            return;
        }
        // Not loaded: the tab stays empty.
        if (bakiyePenceresi_ == w)
            bakiyePenceresi_ = nullptr;
        // deleteLater rather than delete, because this code runs inside the widget's own callback.
        w->deleteLater();
    });
}

void TForm1::sTabbakiyelerHide()
{
    if (!bakiyePenceresi_)
        return;
    gifbakiye->hide();
    // The member is cleared before the delete, so bakiyePenceresi() never returns a widget that is
    // being destroyed.
    delete std::exchange(bakiyePenceresi_, nullptr); // drops its late answers
}

Tbakiyesiparisler *TForm1::bakiyePenceresi() const
{
    return bakiyePenceresi_;
}

void TForm1::bakiyeSayaciniBagla(Tbakiyesiparisler &w)
{
    // A balance closed, changed or repriced: the counters come again from the server.
    connect(&w, &Tbakiyesiparisler::bakiyelerDegisti, this, [this] { BalonYaz(); });
}

void TForm1::HareketIncele(int idno, const QString &turadi, int)
{
    if (pencereAciliyor())
        return;
    // EvrakTuru maps TURADI to a document kind. Yok opens nothing, and the click is ignored.
    switch (EvrakTuru(turadi)) {
    case HareketBelgesi::Tahsilat:
        TahsilatGoster(pencereOrtami(gifekstre), idno);
        break;
    case HareketBelgesi::Fatura:
        FaturaGoster(pencereOrtami(gifekstre), idno);
        break;
    case HareketBelgesi::Yok:
        break;
    }
}
