/*
 * Builds the pieces the sent-order windows share: the grid columns, the totals, the bottom panel,
 * a busy-state holder and the window placement. SiparisGridiHazirla declares a list's columns in
 * four passes: the shown ones, the offered ones of that list, the common offered ones, then the
 * hidden fields. It also sets up the footer. SiparisKolonlariniUygula then shows or withdraws the
 * user-type columns, so it only has an effect once those columns exist. SiparisToplamiHesapla
 * turns a table's lines into a SiparisToplami, which SiparisAltPanel::ToplamYaz formats with
 * TutarMetni and GenelToplamMetni; DipYaz fills the footer labels and the two memos.
 */
#include "siparisdip.h"

#include "datagrid.h"
#include "icons.h"
#include "memtable.h"
#include "money.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

using tarvik::CellKind;
using tarvik::DataGrid;
using tarvik::Show;

namespace {

// The size is set in pixels, not points; the grids, the panel and its bold values all take their
// font from here.
QFont tahoma(int pixels, bool bold = false)
{
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// One column of the lists: field, caption (none: the field's name is the header), how it is shown, its
// weight in the width rule.
struct Kolon
{
    // Fields and captions are UTF-16 pointers so the lists below can be written as u"" literals;
    // every list in this file leaves the weight at 1.
    const char16_t *field;
    const char16_t *caption;
    Show show;
    int weight = 1;
};

// The shown columns the three lists share, in their order. The discount column differs: the detail and
// the balances show the discount text, the movements the first rate.
void gosterilenler(DataGrid *g, SiparisListesi liste)
{
    // Covers the plain shown columns; `fit` asks the grid to fit the column to its content, and a
    // null caption becomes an empty QString.
    const auto add = [g](const char16_t *field, const char16_t *caption, int weight, bool fit = false) {
        g->addColumn({.field = QString::fromUtf16(field), .caption = caption ? QString::fromUtf16(caption) : QString(), .weight = weight,
                      .fitContent = fit});
    };
    add(u"VERILISTARIHI", u"Sipariş Tarihi", 1);
    add(u"BARKOD", u"Barkod", 2, true);
    add(u"FINISHKOD", u"FinishKod", 2, true);
    add(u"OEMNO", u"OEMNo", 2, true);
    // Added directly because it alone wraps its text, which `add` cannot request.
    g->addColumn({.field = QStringLiteral("STOKADI"), .caption = QStringLiteral("Stok Açıklama"), .weight = 3, .wordWrap = true});
    add(u"MIKTAR", u"Miktar", 1);
    add(u"BIRIMFIYAT", u"Birim Fiyat", 1);
    add(u"TUTAR", u"Tutar", 1);
    // The movements show the numeric first rate; the other two lists show the text column, centred
    // and fitted.
    if (liste == SiparisListesi::Hareketler)
        add(u"INDIRIMORANI1", u"İn.Oranı%", 2);
    else
        g->addColumn({.field = QStringLiteral("INDIRIMYAZI"), .caption = QStringLiteral("İn.Oranı%"), .weight = 2,
                      .alignment = Qt::AlignCenter, .fitContent = true});
    add(u"NETBIRIMFIYAT", u"Net Fiyat", 1);
    add(u"KDV", nullptr, 1);
    add(u"VERGITUTARI", u"Vergi Tutarı", 1);
    add(u"NETTUTAR", u"Net Tutar", 1);
    add(u"VEREN", u"Veren", 1);
    add(u"TESLIMEDILEN", u"Teslim Edilen", 1);
    add(u"KALAN", u"Kalan Bakiye", 1);
    // The icon column exists only in the movements and the balances; whether it is shown is
    // decided later by SiparisKolonlariniUygula (every type but 3).
    if (liste != SiparisListesi::Ayrinti)
        g->addColumn({.field = QStringLiteral("DURUM"), .caption = QStringLiteral("Durum"), .weight = 1, .kind = CellKind::Icons,
                      .icons = tarvik::durumListesi(), .alignment = Qt::AlignCenter});
}

// Only field, caption, show mode and weight are passed, so these columns take the grid's defaults
// for alignment, fitting and kind.
void ekle(DataGrid *g, std::initializer_list<Kolon> kolonlar)
{
    for (const Kolon &k : kolonlar)
        g->addColumn({.field = QString::fromUtf16(k.field), .caption = k.caption ? QString::fromUtf16(k.caption) : QString(),
                      .show = k.show, .weight = k.weight});
}

// The descriptive columns every list offers in its column menu, after those it offers of its own.
void sunulanlar(DataGrid *g)
{
    // Each entry is Show::No: offered in the column menu but not shown at first.
    ekle(g, {{u"KUR", u"Kur", Show::No},
             {u"SAAT", u"Saat", Show::No},
             {u"ACIKLAMA", u"Açıklama", Show::No},
             {u"OEM1", nullptr, Show::No},
             {u"OEM2", nullptr, Show::No},
             {u"OEM3", nullptr, Show::No},
             {u"OEM4", nullptr, Show::No},
             {u"DIGERADI", nullptr, Show::No},
             {u"DPKOD", nullptr, Show::No},
             {u"MARKA", u"Marka", Show::No},
             {u"MODEL", u"Model", Show::No},
             {u"ANAGRUP", u"Ana Grup", Show::No},
             {u"OZELKOD", u"Özel Kod", Show::No},
             {u"PKOD", nullptr, Show::No}});
}

} // namespace

// Columns appear in the order they are added: setup first, then the shown columns, the list's own
// offered ones, the common offered ones and last the hidden fields.
void SiparisGridiHazirla(DataGrid *g, SiparisListesi liste, const QString &accessibleName)
{
    g->setAccessibleName(accessibleName);
    g->setSkin(tarvik::GridSkin::Whiteprint);
    g->setIndicatorColor(QColor(66, 66, 66));
    g->setFont(tahoma(13));
    g->setIncrementalSearch(true);
    g->setFilterButtons(true);
    g->setGroupBoxVisible(false);
    g->setFocusRectVisible(false);
    // The movements keep the grid's default row and header heights.
    if (liste != SiparisListesi::Hareketler) {
        g->setRowHeight(40);
        g->setHeaderHeight(40);
    }

    gosterilenler(g, liste);
    switch (liste) {
    case SiparisListesi::Ayrinti:
        // The detail shows the discount as text, so it offers the four separate rates here.
        ekle(g, {{u"SIPARISNO", u"Sipariş No", Show::No},
                 {u"TARIH", u"Tarih", Show::No},
                 {u"INDIRIMORANI1", u"İn.Oranı%", Show::No},
                 {u"INDIRIMORANI2", nullptr, Show::No},
                 {u"INDIRIMORANI3", nullptr, Show::No},
                 {u"INDIRIMORANI4", nullptr, Show::No}});
        sunulanlar(g);
        // Hidden columns carry fields of the data that are neither shown nor offered in the menu.
        ekle(g, {{u"SIRANO", nullptr, Show::Hidden},
                 {u"CARINO", nullptr, Show::Hidden},
                 {u"AKTAR", nullptr, Show::Hidden},
                 {u"STOKNO", nullptr, Show::Hidden},
                 {u"INDIRIMTUTAR", u"İndirim Tutar", Show::Hidden},
                 {u"KURTL", nullptr, Show::Hidden},
                 {u"VERENIDNO", nullptr, Show::Hidden},
                 {u"TESLIMID", nullptr, Show::Hidden},
                 {u"KARGOID", nullptr, Show::Hidden},
                 {u"IDNO", nullptr, Show::Hidden},
                 {u"VERENSIRANO", nullptr, Show::Hidden},
                 {u"CARIKOD", u"Cari Kod", Show::Hidden},
                 {u"CARIADI", u"Cari Adı", Show::Hidden},
                 {u"STOK_STOKNO", nullptr, Show::Hidden},
                 {u"URETICIKODU", nullptr, Show::Hidden},
                 {u"TESLIM", nullptr, Show::Hidden},
                 {u"KARGO", nullptr, Show::Hidden}});
        break;
    case SiparisListesi::Hareketler:
        ekle(g, {{u"ELDEKI", u"Eldeki", Show::Hidden}, // shown for user types 1 and 2
                 {u"TARIH", u"Tarih", Show::No}});
        sunulanlar(g);
        ekle(g, {{u"SIRANO", nullptr, Show::Hidden},
                 {u"SIPARISNO", u"Sipariş No", Show::Hidden},
                 {u"AKTAR", nullptr, Show::Hidden},
                 {u"STOKNO", nullptr, Show::Hidden},
                 {u"ILKFIYAT", u"İlk Fiyat", Show::Hidden},
                 {u"INDIRIMORANI2", nullptr, Show::Hidden},
                 {u"INDIRIMORANI3", nullptr, Show::Hidden},
                 {u"INDIRIMTUTAR", u"İndirim Tutar", Show::Hidden},
                 {u"KURTL", nullptr, Show::Hidden},
                 {u"VERENIDNO", nullptr, Show::Hidden},
                 {u"TESLIMID", nullptr, Show::Hidden},
                 {u"KARGOID", nullptr, Show::Hidden},
                 {u"IDNO", nullptr, Show::Hidden},
                 {u"VERENSIRANO", nullptr, Show::Hidden},
                 {u"CARIKOD", u"Cari Kod", Show::Hidden},
                 {u"CARIADI", u"Cari Adı", Show::Hidden},
                 {u"STOK_STOKNO", nullptr, Show::Hidden},
                 {u"URETICIKODU", nullptr, Show::Hidden},
                 {u"TESLIM", nullptr, Show::Hidden},
                 {u"KARGO", nullptr, Show::Hidden},
                 {u"STOKHAR_NO", nullptr, Show::Hidden},
                 {u"ALINANSIPARIS", nullptr, Show::Hidden},
                 {u"VERILENSIPARIS", nullptr, Show::Hidden}});
        break;
    case SiparisListesi::Bakiyeler:
        // By user type (SiparisKolonlariniUygula): the first price for type 2, the quantity on hand for
        // types 1 and 2, the stock's order quantities for types 1 and 2 in the embedded list.
        ekle(g, {{u"ILKFIYAT", u"İlk Fiyat", Show::Hidden},
                 {u"ELDEKI", u"Eldeki", Show::Hidden},
                 {u"ALINANSIPARIS", nullptr, Show::Hidden},
                 {u"VERILENSIPARIS", nullptr, Show::Hidden},
                 {u"TARIH", u"Tarih", Show::No},
                 {u"INDIRIMORANI1", u"İn.Oranı%", Show::No},
                 {u"INDIRIMORANI2", nullptr, Show::No},
                 {u"INDIRIMORANI3", nullptr, Show::No},
                 {u"INDIRIMORANI4", nullptr, Show::No}});
        sunulanlar(g);
        ekle(g, {{u"SIRANO", nullptr, Show::Hidden},
                 {u"SIPARISNO", u"Sipariş No", Show::Hidden},
                 {u"AKTAR", nullptr, Show::Hidden},
                 {u"STOKNO", nullptr, Show::Hidden},
                 {u"INDIRIMTUTAR", u"İndirim Tutar", Show::Hidden},
                 {u"KURTL", nullptr, Show::Hidden},
                 {u"VERENIDNO", nullptr, Show::Hidden},
                 {u"TESLIMID", nullptr, Show::Hidden},
                 {u"KARGOID", nullptr, Show::Hidden},
                 {u"IDNO", nullptr, Show::Hidden},
                 {u"VERENSIRANO", nullptr, Show::Hidden},
                 {u"CARIKOD", u"Cari Kod", Show::Hidden},
                 {u"CARIADI", u"Cari Adı", Show::Hidden},
                 {u"STOK_STOKNO", nullptr, Show::Hidden},
                 {u"URETICIKODU", nullptr, Show::Hidden},
                 {u"TESLIM", nullptr, Show::Hidden},
                 {u"KARGO", nullptr, Show::Hidden},
                 {u"STOKHAR_NO", nullptr, Show::Hidden}});
        break;
    }

    // The count under VERILISTARIHI gives the number of lines; quantities and remaining balances
    // are summed.
    g->setFooterVisible(true);
    g->setFooterSummaries({{tarvik::SummaryKind::Count, QStringLiteral("VERILISTARIHI")},
                           {tarvik::SummaryKind::Sum, QStringLiteral("MIKTAR")},
                           {tarvik::SummaryKind::Sum, QStringLiteral("KALAN")}});
}

// Example: balances, type 2, not embedded: ELDEKI, DURUM and ILKFIYAT are shown, and both
// order-quantity columns are hidden. Type 3: all five are hidden. The detail is never changed.
void SiparisKolonlariniUygula(DataGrid *g, SiparisListesi liste, std::int32_t musteriTipi, bool gomulu)
{
    const auto goster = [g](const QString &field, bool on) {
        // A column the list does not declare is skipped quietly, so calling this before
        // SiparisGridiHazirla changes nothing.
        if (g->columnIndex(field) < 0)
            return;
        // Offered before shown, withdrawn after hidden: the column menu never lists a column the user
        // could not see.
        if (on)
            g->setColumnOffered(field, true);
        g->setColumnVisible(field, on);
        if (!on)
            g->setColumnOffered(field, false);
    };
    const bool temsilci = musteriTipi == 1 || musteriTipi == 2;
    if (liste == SiparisListesi::Ayrinti)
        return;
    goster(QStringLiteral("ELDEKI"), temsilci);
    goster(QStringLiteral("DURUM"), musteriTipi != 3);
    if (liste == SiparisListesi::Bakiyeler) {
        goster(QStringLiteral("ILKFIYAT"), musteriTipi == 2);
        goster(QStringLiteral("ALINANSIPARIS"), temsilci && gomulu);
        goster(QStringLiteral("VERILENSIPARIS"), temsilci && gomulu);
    }
}

SiparisToplami SiparisToplamiHesapla(const tarvik::MemTable &t)
{
    SiparisToplami s;
    if (!t.isOpen())
        return s;
    // Without either of these columns the result stays all zeros.
    const int tutar = t.fieldIndex(u"TUTAR"), indirim = t.fieldIndex(u"INDIRIMTUTAR");
    if (tutar < 0 || indirim < 0)
        return s;
    // VERGITUTARI is optional: when present, each line's own VAT is summed; when absent, the VAT
    // is derived from the net at the fixed rate.
    const int vergi = t.fieldIndex(u"VERGITUTARI");
    for (int r = 0; r < t.recordCount(); ++r) {
        // Rounding after every line keeps the running sum at two decimals, the same way the basket
        // adds it.
        s.toplam = IkiHaneYuvarla(s.toplam + t.value(r, tutar).toDouble());
        s.indirim = IkiHaneYuvarla(s.indirim + t.value(r, indirim).toDouble());
        if (vergi >= 0)
            s.vergi = IkiHaneYuvarla(s.vergi + t.value(r, vergi).toDouble());
    }
    s.ara = IkiHaneYuvarla(s.toplam - s.indirim);
    // Example without VERGITUTARI: TUTAR 100 and 50, INDIRIMTUTAR 10 and 0 give toplam 150,
    // indirim 10 and ara 140. Then vergi = 165.20 − 140 = 25.20 and genel 165.20.
    if (vergi < 0)
        s.vergi = IkiHaneYuvarla(s.ara * kSabitKdvCarpani) - s.ara;
    s.genel = IkiHaneYuvarla(s.ara + s.vergi);
    return s;
}

QString TutarMetni(double tutar)
{
    return tarvik::formatFloat(tutar, u"#,###,##0.00");
}

QString GenelToplamMetni(double tutar)
{
    return tarvik::formatFloat(tutar, u"#,###,##00.00");
}

// Example: "Tamam" with the note "acele" gives "Tamam", the separator, "Satıcı Notu:" and "acele"
// on four lines. An empty message starts directly with the separator, and a blank note returns the
// message unchanged.
QString AlaninNotu(const QString &bizimMesaj, const QString &saticiNotu)
{
    if (saticiNotu.trimmed().isEmpty())
        return bizimMesaj;
    QString metin = bizimMesaj;
    if (!metin.isEmpty() && !metin.endsWith(u'\n'))
        metin += u'\n';
    return metin + QStringLiteral("----------------------\nSatıcı Notu:\n") + saticiNotu;
}

// ---- the bottom panel ---------------------------------------------------------------------------------

SiparisAltPanel::SiparisAltPanel(QWidget *parent) : QWidget(parent)
{
    setFont(tahoma(13));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 0);
    row->setSpacing(8);

    // The order's footer: caption and value rows. Values are plain text (an "&" in a cargo company's name
    // is shown as it is).
    auto *bilgi = new QGroupBox(QStringLiteral("Sipariş Bilgileri"), this);
    auto *bilgiRows = new QGridLayout(bilgi);
    bilgiRows->setVerticalSpacing(4);
    // The caption table and the member-pointer table are parallel, so the loop creates each value
    // label and stores it in its member at once.
    const char16_t *basliklar[] = {u"Sipariş Durumu:", u"Teslim Cinsi:", u"Kargo Cinsi:", u"Kargo:", u"Veren:"};
    QLabel **degerler[] = {&_sipdurun, &_teslimcinsi, &_kargocinsi, &_kargo, &_veren};
    for (int r = 0; r < 5; ++r) {
        auto *baslik = new QLabel(QString::fromUtf16(basliklar[r]), bilgi);
        baslik->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QLabel *deger = *degerler[r] = new QLabel(bilgi);
        deger->setTextFormat(Qt::PlainText);
        deger->setFont(tahoma(13, true));
        deger->setMinimumWidth(180);
        deger->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // The accessible name is the caption without its trailing colon, and the buddy ties the
        // caption to its value.
        deger->setAccessibleName(baslik->text().chopped(1));
        baslik->setBuddy(deger);
        bilgiRows->addWidget(baslik, r, 0);
        bilgiRows->addWidget(deger, r, 1);
    }
    // Only the value column stretches, so the captions keep their width.
    bilgiRows->setColumnStretch(1, 1);

    // The lambda writes the new editor into the member passed by reference and returns its box for
    // the row layout.
    auto memo = [this](const QString &title, QPlainTextEdit *&edit) {
        auto *box = new QGroupBox(title, this);
        auto *l = new QVBoxLayout(box);
        edit = new QPlainTextEdit(box);
        edit->setAccessibleName(title.chopped(1));
        // Tab moves the focus to the next widget instead of inserting a tab character into the
        // memo.
        edit->setTabChangesFocus(true);
        // As high as the footer's rows beside it, no higher: the room above is the list's.
        edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
        edit->setMinimumHeight(60);
        l->addWidget(edit);
        return box;
    };
    QGroupBox *sizinBox = memo(QStringLiteral("Mesajınız:"), _sizin);
    QGroupBox *bizimBox = memo(QStringLiteral("Siparişi Alanın Notu:"), _bizim);

    auto *tutar = new QGroupBox(QStringLiteral("Tutar"), this);
    auto *tutarRows = new QGridLayout(tutar);
    tutarRows->setVerticalSpacing(4);
    const char16_t *toplamlar[] = {u"Toplam:", u"İndirim Toplam:", u"Ara Toplam:", u"Vergi:", u"Genel Toplam:"};
    // The members are filled in row order, so aratoplaml holds "Toplam", nettutarl "Ara Toplam"
    // and geneltoplaml "Genel Toplam"; ToplamYaz writes them in the same order.
    QLabel **toplamDegerleri[] = {&aratoplaml, &indiriml, &nettutarl, &vergil, &geneltoplaml};
    for (int r = 0; r < 5; ++r) {
        auto *baslik = new QLabel(QString::fromUtf16(toplamlar[r]), tutar);
        QLabel *deger = *toplamDegerleri[r] = new QLabel(tutar);
        deger->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        deger->setMinimumWidth(130);
        deger->setAccessibleName(baslik->text().chopped(1));
        baslik->setBuddy(deger);
        tutarRows->addWidget(baslik, r, 0);
        tutarRows->addWidget(deger, r, 1);
    }
    geneltoplaml->setFont(tahoma(16, true));

    Button1 = new QPushButton(QStringLiteral("Kapat"), this);
    Button2 = new QPushButton(QStringLiteral("Excel Kaydet"), this);
    auto *buttons = tuslar = new QVBoxLayout;
    for (QPushButton *b : {Button1, Button2}) {
        b->setMinimumSize(130, 40);
        // With auto-default off, neither button becomes the default button of a dialog holding the
        // panel when it gets the focus.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch();

    // The stretch factors 3:3:3:2 share the width among the footer, the two memos and the totals;
    // the buttons keep their own size.
    row->addWidget(bilgi, 3);
    row->addWidget(sizinBox, 3);
    row->addWidget(bizimBox, 3);
    row->addWidget(tutar, 2);
    row->addLayout(buttons);
    // The height is fixed from the finished layout, so it must come after every widget is added;
    // the memos' ignored vertical policy keeps them from raising it.
    setFixedHeight(sizeHint().height());
    // An empty SiparisToplami shows zeros in every total until the first real totals arrive.
    ToplamYaz({});
}

void SiparisAltPanel::ToplamYaz(const SiparisToplami &t)
{
    aratoplaml->setText(TutarMetni(t.toplam));
    indiriml->setText(TutarMetni(t.indirim));
    nettutarl->setText(TutarMetni(t.ara));
    vergil->setText(TutarMetni(t.vergi));
    geneltoplaml->setText(GenelToplamMetni(t.genel));
}

// setPlainText replaces anything typed into the memos since the last call.
void SiparisAltPanel::DipYaz(const TSiparisDipAyrinti &dip, bool saticiNotu)
{
    _sipdurun->setText(dip.Durumu());
    _teslimcinsi->setText(dip.TeslimCinsi());
    _kargocinsi->setText(dip.KargoCinsi());
    _kargo->setText(dip.Kargo());
    _veren->setText(dip.Veren());
    _sizin->setPlainText(dip.SizinMesaj());
    _bizim->setPlainText(saticiNotu ? AlaninNotu(dip.BizimMesaj(), dip.SaticiNotu()) : dip.BizimMesaj());
}

// ---- flows ----------------------------------------------------------------------------------------------

std::shared_ptr<MesgulTutucu> MesgulTutucu::Basla(std::function<void(bool)> mesgul)
{
    // The busy state turns on before the holder exists; a null function is skipped both here and
    // in the destructor. The pointer is made with `new` because the constructor is private, which
    // std::make_shared cannot reach.
    if (mesgul)
        mesgul(true);
    return std::shared_ptr<MesgulTutucu>(new MesgulTutucu(std::move(mesgul)));
}

// Runs when the last shared_ptr copy is released, whether the continuation holding it ran or was
// dropped, so the busy state ends exactly once.
MesgulTutucu::~MesgulTutucu()
{
    if (mesgul_)
        mesgul_(false);
}

// Example on a 1920×1080 screen at the origin with a negative top: width 1820, height 930, x 50, y
// (1080 − 930) / 2 = 75. With top 20, y is 20. The 200 px floor keeps a tiny screen from giving a
// zero or negative size, and a widget without a screen is left where it is.
void SiparisPenceresiYerlestir(QWidget *w, int top)
{
    QScreen *screen = w->screen();
    if (!screen)
        return;
    const QRect s = screen->geometry();
    const int width = std::max(s.width() - 100, 200), height = std::max(s.height() - 150, 200);
    const int y = top >= 0 ? s.top() + top : s.top() + (s.height() - height) / 2;
    w->setGeometry(s.left() + 50, y, width, height);
}
