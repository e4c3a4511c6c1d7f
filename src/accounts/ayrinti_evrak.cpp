/*
 * Builds two modal detail dialogs: an invoice, showing its lines with totals and document details,
 * and a collection, showing its lines with an optional PDF receipt button. FaturaGoster and
 * TahsilatGoster clone the connection settings and mark the opener busy. They fetch the tables on
 * a worker through per-step cloned connections, then, back on the owner, either show the error or
 * fill a stack dialog and run it with exec(). Each dialog must get Doldur() before EnIyile(),
 * since EnIyile() formats and reads the loaded tables. The busy holder is released before exec(),
 * and the caller's callback runs once the dialog has closed or the error has been shown.
 */
#include "ayrinti_evrak.h"

#include "await.h"
#include "belge.h"
#include "datagrid.h"
#include "errors.h"
#include "gridexport.h"
#include "localenv.h"
#include "messages.h"
#include "servermethods.h"
#include "siparisdip.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

using tarvik::DataGrid;
using tarvik::Show;

HareketBelgesi EvrakTuru(const QString &turadi)
{
    // The two exact names are tested first; any other name containing "Fatura" (case-sensitive),
    // such as "Satış Faturası", is an invoice, and everything else is Yok.
    if (turadi == QStringLiteral("Tediye") || turadi == QStringLiteral("Tahsilat"))
        return HareketBelgesi::Tahsilat;
    if (turadi.contains(QStringLiteral("Fatura"), Qt::CaseSensitive))
        return HareketBelgesi::Fatura;
    return HareketBelgesi::Yok;
}

namespace {

const QString kParaMaskesi = QStringLiteral("#,###,##0.00");

QFont tahoma(int pixels, bool bold = false)
{
    // The size is set in pixels, not points, so the text keeps the same pixel height on any
    // screen's DPI setting.
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// What both document grids share: read-only (as every grid), typing searches, filter buttons in the
// headers, no group box, a footer, rows and header 40 px, the "VS2010" skin.
void EvrakGridiHazirla(DataGrid *g, const QString &accessibleName)
{
    g->setObjectName(QStringLiteral("cxGrid1DBTableView1"));
    g->setAccessibleName(accessibleName);
    g->setSkin(tarvik::GridSkin::VS2010);
    g->setFont(tahoma(13));
    g->setIncrementalSearch(true);
    g->setFilterButtons(true);
    g->setGroupBoxVisible(false);
    g->setFooterVisible(true);
    g->setRowHeight(40);
    g->setHeaderHeight(40);
}

// One column: field, caption (none: the field's name is the header), how it is shown, its weight in the
// width rule, whether its text is read whole.
struct Kolon
{
    const char16_t *field;
    const char16_t *caption;
    Show show = Show::Yes;
    int weight = 1;
    bool fit = false;
    bool wrap = false;
};

void ekle(DataGrid *g, std::initializer_list<Kolon> kolonlar)
{
    // The Kolon fields are positional in the lists below (field, caption, show, weight, fit,
    // wrap), while addColumn is filled by name. A null caption becomes an empty QString, so the
    // grid heads the column with the field name.
    for (const Kolon &k : kolonlar)
        g->addColumn({.field = QString::fromUtf16(k.field), .caption = k.caption ? QString::fromUtf16(k.caption) : QString(),
                      .show = k.show, .weight = k.weight, .wordWrap = k.wrap, .fitContent = k.fit});
}

void faturaKolonlari(DataGrid *g)
{
    // Shown at opening, in this order.
    ekle(g, {{u"OEMNO", u"Oem No", Show::Yes, 2, true},
             {u"STOKADI", u"Açıklama", Show::Yes, 4, false, true},
             {u"FINISHKOD", u"Finish Kod", Show::Yes, 2, true},
             {u"MARKA", u"Marka", Show::Yes, 2},
             {u"MODEL", u"Model", Show::Yes, 2},
             {u"ANAGRUP", u"Ana Grup", Show::Yes, 2},
             {u"BIRIM", u"Birim"},
             {u"STOKHAR_MIKTAR", u"Miktar"},
             {u"STOKHAR_TLBIRIMFIYATI", u"Birim Fiyat"},
             {u"STOKHAR_TLTUTAR", u"Tutar"},
             {u"STOKHAR_INDIRIM1", u"%İnd1 "},
             {u"STOKHAR_INDIRIM2", u"%İnd2"},
             {u"KDV", u"Kdv"},
             {u"STOKHAR_TOPLAMINDIRIM", u"İndirim Tutarı"},
             {u"STOKHAR_TOPLAMMASRAF", u"Masraf Toplamı"},
             {u"STOKHAR_NETTLBIRIMFIYATI", u"Net Birim Fiyat"},
             {u"STOKHAR_NETTLTUTAR", u"Net Tutar"}});
    // Hidden, offered in the column menu.
    ekle(g, {{u"OZELKOD", u"Özel Kod", Show::No},
             {u"BARKOD", u"Barkod", Show::No, 2, true},
             {u"STOKHAR_HAREKETTARIHI", u"Tarih", Show::No},
             {u"STOKHAR_HAREKETTIPI2", u"Türü", Show::No},
             {u"EVRAKNO", u"Evrak No", Show::No, 1, true},
             {u"STOKHAR_TLVERGI", u"Vergi", Show::No},
             {u"IRSALIYEEVRAKNO", u"İrsaliye No", Show::No, 1, true},
             {u"STOKHAR_IRSTARIHI", u"İrsaliye Tarihi", Show::No},
             {u"SATIRACIKLMASI", u"Açıklama", Show::No},
             {u"STOKHAR_SAAT", u"Saat", Show::No},
             {u"STOKHAR_VADE", u"Vade(Gün)", Show::No},
             {u"SIPARISEVRAKNO", u"Sipariş EvrakNo", Show::No, 1, true},
             {u"SIPARISTARIHI", u"Sipariş Tarihi", Show::No},
             {u"IRSALIYETIP2", u"İrsaliye Tipi", Show::No}});
    // Hidden, not offered.
    ekle(g, {{u"STOKHAR_INDIRIM3", u"%İnd3", Show::Hidden},
             {u"STOKHAR_INDIRIM4", u"%İnd4", Show::Hidden},
             {u"STOKHAR_INDIRIM5", u"%İnd5", Show::Hidden},
             {u"STOKHAR_INDIRIM6", u"%İnd6", Show::Hidden},
             {u"STOKHAR_INDIRIM7", u"%İnd7", Show::Hidden},
             {u"STOKHAR_INDIRIM8", u"%İnd8", Show::Hidden},
             {u"STOKHAR_DOVIZBIRIMFIYATI", u"Döviz Birim Fiyat", Show::Hidden},
             {u"STOKHAR_DOVIZVERGI", u"Döviz Vergi", Show::Hidden},
             {u"STOKHAR_DOVIZTUTAR", u"Döviz Tutar", Show::Hidden},
             {u"STOKHAR_PARTI", u"Parti", Show::Hidden},
             {u"STOKHAR_BEDEN", u"Beden", Show::Hidden},
             {u"STOKHAR_RENK", u"Renk", Show::Hidden},
             {u"STOKHAR_MASRAF1", u"%Masraf1", Show::Hidden},
             {u"STOKHAR_MASRAF2", u"%Masraf2", Show::Hidden},
             {u"STOKHAR_DOVIZTOPLAMINDIRIM", u"Döviz İndirim Tutar", Show::Hidden},
             {u"STOKHAR_DOVIZTOPLAMMASRAF", u"Döviz Masraf Tutarı", Show::Hidden},
             {u"STOKHAR_NETDOVIZBIRIMFIYATI", u"Net Döviz Birim Fiyat", Show::Hidden},
             {u"STOKHAR_NETDOVIZTUTAR", u"Net Döviz Tutar", Show::Hidden},
             {u"STOKHAR_KURTL", u"KurTL", Show::Hidden},
             {u"SATICIADI", u"Satıcısı", Show::Hidden},
             {u"SIPARISTIPI", nullptr, Show::Hidden},
             {u"IRSALIYETIPINO", nullptr, Show::Hidden},
             {u"STOKCARIKOD", nullptr, Show::Hidden},
             {u"SUBE_NO", nullptr, Show::Hidden},
             {u"STOKHAR_CARINO", nullptr, Show::Hidden},
             {u"KUR_KURSIMGE", nullptr, Show::Hidden},
             {u"URETICIKODU", nullptr, Show::Hidden},
             {u"DPKOD", nullptr, Show::Hidden},
             {u"ENADI", nullptr, Show::Hidden},
             {u"PKOD", nullptr, Show::Hidden},
             {u"BELGENO", nullptr, Show::Hidden},
             {u"IDNO", nullptr, Show::Hidden}});
    // The footer shows the number of lines (counted on OEMNO) and the total quantity.
    g->setFooterSummaries({{tarvik::SummaryKind::Count, QStringLiteral("OEMNO")},
                           {tarvik::SummaryKind::Sum, QStringLiteral("STOKHAR_MIKTAR")}});
}

void tahsilatKolonlari(DataGrid *g)
{
    // No captions: the headers are the field names.
    ekle(g, {{u"Tarih", nullptr},
             {u"Türü", nullptr, Show::Yes, 2},
             {u"Cins", nullptr, Show::Yes, 2},
             {u"EvrakNo", nullptr, Show::No, 2, true},
             {u"Vade", nullptr},
             {u"Tutar", nullptr, Show::Yes, 2},
             {u"Kur", nullptr, Show::Hidden},
             {u"KurTL", nullptr, Show::Hidden},
             {u"Açıklama", nullptr, Show::Yes, 4, false, true},
             {u"Döviz Tutar", nullptr, Show::Hidden},
             {u"Ref", nullptr, Show::No, 2, true},
             {u"Saat", nullptr, Show::No}});
}

// A caption label and its value label in `rows` at row `r`; the value is read by its caption.
QLabel *satir(QGridLayout *rows, int r, const QString &baslik, QWidget *parent, Qt::Alignment hizalama, bool kalin = false)
{
    auto *caption = new QLabel(baslik, parent);
    caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto *value = new QLabel(parent);
    value->setTextFormat(Qt::PlainText);
    value->setAlignment(hizalama | Qt::AlignVCenter);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The caption minus its last character, its colon, so "Tarih:" names its value "Tarih".
    value->setAccessibleName(baslik.chopped(1));
    caption->setBuddy(value);
    if (kalin) {
        caption->setFont(tahoma(15, true));
        value->setFont(tahoma(15, true));
    }
    rows->addWidget(caption, r, 0);
    rows->addWidget(value, r, 1);
    return value;
}

QPushButton *dugme(const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setMinimumSize(130, 36);
    // Not auto-default, so pressing Enter in the dialog does not press whichever button last had
    // focus.
    b->setAutoDefault(false);
    return b;
}

// The amount in a column of `t`'s current row with the money mask; empty when the column is missing.
QString tutarYazisi(const tarvik::MemTable &t, QStringView field)
{
    if (!t.isOpen() || !t.hasField(field))
        return {};
    // formatFloat applies the mask; a value that does not convert falls back to the column's raw
    // text instead of an empty label.
    try {
        return tarvik::formatFloat(t.fieldDouble(field), kParaMaskesi);
    } catch (const tarvik::ConversionError &) {
        return t.fieldText(field); // not a number: shown as it came
    }
}

// A column of `t`'s current row as the grid shows it; empty when the column is missing.
QString gorunen(const tarvik::MemTable &t, QStringView field)
{
    return t.isOpen() && t.hasField(field) ? t.fieldDisplayText(field) : QString();
}

void yukle(tarvik::MemTable &t, tarvik::DataTable satirlar)
{
    // The new rows are assigned between disableControls() and enableControls(), so attached
    // controls pick up the loaded packet when it is re-enabled.
    t.disableControls();
    t.assignDataPacket(std::move(satirlar));
    t.enableControls();
}

} // namespace

// ---- the invoice ------------------------------------------------------------------------------------------

Tayrinti_fatura::Tayrinti_fatura(QWidget *owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Evrak Ayrıntısı"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setSizeGripEnabled(true);
    setFont(tahoma(13));
    resize(1284, 602);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);

    cxGrid1DBTableView1 = new DataGrid(this);
    EvrakGridiHazirla(cxGrid1DBTableView1, QStringLiteral("Fatura Satırları"));
    faturaKolonlari(cxGrid1DBTableView1);
    cxGrid1DBTableView1->setTable(&fatura);
    // Every resize of the grid re-runs the width rule, so the weighted columns keep sharing the
    // new width.
    connect(cxGrid1DBTableView1, &DataGrid::resized, this, &Tayrinti_fatura::SutunGenislikleriniAyarla);

    auto *bilgi = new QGroupBox(QStringLiteral("Evrak Bilgileri"), this);
    auto *bilgiRows = new QGridLayout(bilgi);
    bilgiRows->setVerticalSpacing(4);
    tarihl = satir(bilgiRows, 0, QStringLiteral("Tarih:"), bilgi, Qt::AlignLeft);
    cinsl = satir(bilgiRows, 1, QStringLiteral("Evrak Cinsi:"), bilgi, Qt::AlignLeft);
    temsilcil = satir(bilgiRows, 2, QStringLiteral("Temsilci:"), bilgi, Qt::AlignLeft);
    evraknol = satir(bilgiRows, 3, QStringLiteral("Evrak No:"), bilgi, Qt::AlignLeft);
    vadel = satir(bilgiRows, 4, QStringLiteral("Vade (Gün):"), bilgi, Qt::AlignLeft);
    for (QLabel *l : {tarihl, cinsl, temsilcil, evraknol, vadel}) {
        l->setFont(tahoma(13, true));
        l->setMinimumWidth(220);
    }
    // The value column takes the spare width in the details box, and the caption column stays at
    // its natural size.
    bilgiRows->setColumnStretch(1, 1);

    auto *tutar = new QGroupBox(this);
    tutar->setAccessibleName(QStringLiteral("Toplamlar"));
    auto *tutarRows = new QGridLayout(tutar);
    tutarRows->setVerticalSpacing(4);
    toplaml = satir(tutarRows, 0, QStringLiteral("Toplam:"), tutar, Qt::AlignRight);
    indiriml = satir(tutarRows, 1, QStringLiteral("İndirim Toplam:"), tutar, Qt::AlignRight);
    aratoplaml = satir(tutarRows, 2, QStringLiteral("Ara Toplam:"), tutar, Qt::AlignRight);
    vergil = satir(tutarRows, 3, QStringLiteral("Vergi:"), tutar, Qt::AlignRight);
    geneltoplaml = satir(tutarRows, 4, QStringLiteral("Genel Toplam:"), tutar, Qt::AlignRight, true);
    for (QLabel *l : {toplaml, indiriml, aratoplaml, vergil, geneltoplaml})
        l->setMinimumWidth(150);

    Kapat = dugme(QStringLiteral("Kapat"), this);
    Button2 = dugme(QStringLiteral("Excel Kaydet"), this);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(Kapat);
    buttons->addWidget(Button2);
    buttons->addStretch();

    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    // The details box takes three parts of the spare width, a gap takes two and the totals box
    // two; the buttons keep their own width.
    bottom->addWidget(bilgi, 3);
    bottom->addStretch(2);
    bottom->addWidget(tutar, 2);
    bottom->addLayout(buttons);

    column->addWidget(cxGrid1DBTableView1, 1);
    column->addLayout(bottom);
    connect(Kapat, &QPushButton::clicked, this, &Tayrinti_fatura::KapatClick);
    connect(Button2, &QPushButton::clicked, this, &Tayrinti_fatura::Button2Click);
}

Tayrinti_fatura::~Tayrinti_fatura()
{
    // The grid lets go of the table before the table goes.
    cxGrid1DBTableView1->setTable(nullptr);
}

void Tayrinti_fatura::Doldur(tarvik::DataTable satirlar, tarvik::DataTable toplamlar)
{
    // Lines go to fatura (the grid's table), and the single totals row goes to alt, which only
    // EvrakBilgisiYaz reads.
    yukle(fatura, std::move(satirlar));
    yukle(alt, std::move(toplamlar));
}

void Tayrinti_fatura::EnIyile()
{
    // The width pass runs inside beginUpdate/endUpdate, so the grid redraws once after all columns
    // are sized.
    cxGrid1DBTableView1->beginUpdate();
    SutunGenislikleriniAyarla();
    cxGrid1DBTableView1->endUpdate();
    EvrakBilgisiYaz();
}

void Tayrinti_fatura::EvrakBilgisiYaz()
{
    // Totals come from alt's current row and the document details from fatura's current row, so
    // both tables must be loaded first. A closed table or a missing column leaves its label empty.
    toplaml->setText(tutarYazisi(alt, u"TOPLAM"));
    indiriml->setText(tutarYazisi(alt, u"TOPLAMINDIRIM"));
    aratoplaml->setText(tutarYazisi(alt, u"MATRAH"));
    vergil->setText(tutarYazisi(alt, u"KDVTUTAR"));
    geneltoplaml->setText(tutarYazisi(alt, u"KDVDAHIL"));

    tarihl->setText(gorunen(fatura, u"STOKHAR_HAREKETTARIHI"));
    cinsl->setText(gorunen(fatura, u"STOKHAR_HAREKETTIPI2"));
    temsilcil->setText(gorunen(fatura, u"SATICIADI"));
    evraknol->setText(gorunen(fatura, u"EVRAKNO"));
    vadel->setText(gorunen(fatura, u"STOKHAR_VADE"));

    if (QScreen *screen = this->screen()) {
        const QRect s = screen->geometry();
        const QSize least = minimumSizeHint();
        // The dialog fills the screen less 80 px across and 150 px down, but never below its
        // minimum size hint. Example: on 1920×1080 at the origin it becomes 1840×930 at (40, 75).
        const int width = std::max(s.width() - 80, least.width()), height = std::max(s.height() - 150, least.height());
        setGeometry(s.left() + 40, s.top() + std::max(0, (s.height() - height) / 2), width, height);
    }

    // SayiBicimiAyarla is only applied to an open table; without lines the grid is left
    // unformatted.
    if (fatura.isOpen())
        SayiBicimiAyarla(fatura);
}

void Tayrinti_fatura::SutunGenislikleriniAyarla()
{
    // Every amount, code and date read whole; the description and the names share what is left.
    cxGrid1DBTableView1->applyWeights();
}

void Tayrinti_fatura::KapatClick()
{
    close();
}

void Tayrinti_fatura::Button2Click()
{
    tarvik::excelKaydet(*cxGrid1DBTableView1, this);
}

// ---- the collection ---------------------------------------------------------------------------------------

Tayrinti_tahsilat::Tayrinti_tahsilat(QWidget *owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Evrak Ayrıntı"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setSizeGripEnabled(true);
    setFont(tahoma(13));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);

    cxGrid1DBTableView1 = new DataGrid(this);
    EvrakGridiHazirla(cxGrid1DBTableView1, QStringLiteral("Tahsilat Satırları"));
    tahsilatKolonlari(cxGrid1DBTableView1);
    cxGrid1DBTableView1->setTable(&TAH);
    // Unlike the invoice, the width rule is applied directly from a lambda, with no separate slot.
    connect(cxGrid1DBTableView1, &DataGrid::resized, this, [this] { cxGrid1DBTableView1->applyWeights(); });

    belgeyaz = dugme(QStringLiteral("PDF Al"), this);
    belgeyaz->setVisible(false); // for a card payment only
    Button2 = dugme(QStringLiteral("Excel Kaydet"), this);
    Kapat = dugme(QStringLiteral("Kapat"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(belgeyaz);
    buttons->addStretch();
    buttons->addWidget(Button2);
    buttons->addWidget(Kapat);

    column->addWidget(cxGrid1DBTableView1, 1);
    column->addLayout(buttons);
    connect(belgeyaz, &QPushButton::clicked, this, &Tayrinti_tahsilat::belgeyazClick);
    connect(Kapat, &QPushButton::clicked, this, &Tayrinti_tahsilat::KapatClick);
    connect(Button2, &QPushButton::clicked, this, &Tayrinti_tahsilat::Button2Click);
    // The default size is set after the layout is built; SahibinOrtasinaYerlestir centres this
    // size later.
    resize(1064, 529);
}

Tayrinti_tahsilat::~Tayrinti_tahsilat()
{
    cxGrid1DBTableView1->setTable(nullptr);
}

void Tayrinti_tahsilat::Doldur(tarvik::DataTable satirlar)
{
    yukle(TAH, std::move(satirlar));
}

void Tayrinti_tahsilat::EnIyile()
{
    // Number formats are only applied when rows were loaded; a failed fetch leaves TAH closed.
    if (TAH.isOpen())
        SayiBicimiAyarla(TAH);
}

void Tayrinti_tahsilat::SahibinOrtasinaYerlestir()
{
    // The owner is the top-level window of the parent; without a parent the dialog keeps the
    // position the window system gives it.
    QWidget *sahip = parentWidget() ? parentWidget()->window() : nullptr;
    if (!sahip)
        return;
    QRect r(QPoint(), size());
    r.moveCenter(sahip->geometry().center());
    if (QScreen *screen = sahip->screen()) {
        const QRect a = screen->availableGeometry();
        // QRect's right() and bottom() are inclusive, hence the +1. The max() keeps clamp's low
        // bound no higher than its high bound when the dialog is larger than the screen, pinning
        // it to the top-left corner. Example: available 0..1919 and width 1064 lets left range
        // over 0..856.
        r.moveLeft(std::clamp(r.left(), a.left(), std::max(a.left(), a.right() + 1 - r.width())));
        r.moveTop(std::clamp(r.top(), a.top(), std::max(a.top(), a.bottom() + 1 - r.height())));
    }
    setGeometry(r);
}

void Tayrinti_tahsilat::OdemeNumarasiVer(std::int32_t no)
{
    sirano = no;
    // The PDF button appears only for a positive card payment number; 0 (also passed when the
    // fetch failed) hides it.
    belgeyaz->setVisible(sirano > 0);
}

QString Tayrinti_tahsilat::BelgeDosyasi() const
{
    // Example: number 17 asks BelgeYolu for "sanalposodeme17.pdf"; an empty result means there is
    // no documents folder.
    return BelgeYolu(QStringLiteral("sanalposodeme") + QString::number(sirano) + QStringLiteral(".pdf"));
}

void Tayrinti_tahsilat::belgeyazClick()
{
    // Nothing happens without a payment number or connection, or while a download is running,
    // which the disabled button marks.
    if (sirano <= 0 || !con || !belgeyaz->isEnabled())
        return;
    const QString dosya = BelgeDosyasi();
    if (dosya.isEmpty()) {
        BelgelerKlasoruYok(QStringLiteral("makbuz"));
        return;
    }
    // The button stays disabled until the download reports back, so repeated clicks cannot start a
    // second one.
    belgeyaz->setEnabled(false);
    // The number is copied so the request uses the value at the time of the click.
    const std::int32_t no = sirano;
    BelgeAl(
        this, con, dosya, [no](TServerMethods1Client &proxy, std::int64_t &boy) { return proxy.SAnalPosPdfVer(no, boy); },
        [this](BelgeSonucu) {
            // Re-enabled whatever the result, and the finished download is counted in
            // bitenIndirmeler_.
            belgeyaz->setEnabled(true);
            ++bitenIndirmeler_;
        });
}

void Tayrinti_tahsilat::KapatClick()
{
    close();
}

void Tayrinti_tahsilat::Button2Click()
{
    tarvik::excelKaydet(*cxGrid1DBTableView1, this);
}

// ---- loading ----------------------------------------------------------------------------------------------

namespace {

// The clone of one step, opened with the check; empty when the check failed.
std::optional<tarvik::ClonedConnection> &ac(std::optional<tarvik::ClonedConnection> &c, const tarvik::RemoteConnection &ayar)
{
    try {
        // Opens a fresh clone from the settings. Only ConnectionError is turned into an empty
        // optional; any other exception leaves this function. The same optional is returned so the
        // caller can test it in the if.
        c.emplace(ayar);
    } catch (const tarvik::TransportSecurityError &) {
        throw; // refused for its security: what happened is shown, not the connection text
    } catch (const tarvik::ConnectionError &) {
        c.reset(); // the step is skipped; its caller says so
    }
    return c;
}

const tarvik::TableReader &gelen(const tarvik::TableReader *t, const QString &ne)
{
    // A missing reader becomes a ConversionError naming the table, so the flow reports it through
    // its error path, not as a missing connection.
    if (!t)
        throw tarvik::ConversionError(ne + QStringLiteral(" için tablo gelmedi."));
    return *t;
}

} // namespace

bool FaturaAl(const tarvik::RemoteConnection &ayar, std::int32_t carino, std::int32_t idno, tarvik::DataTable &hedef)
{
    std::optional<tarvik::ClonedConnection> c;
    // False means only that the connection could not be opened; any other failure is thrown to the
    // worker.
    if (!ac(c, ayar))
        return false;
    TServerMethods1Client proxy(&c->connection());
    // The table is copied out into hedef while the proxy and the clone are still alive; both go at
    // the end of this function.
    hedef = gelen(proxy.FaturaGetir(carino, idno), QStringLiteral("Fatura satırları")).table();
    return true;
}

bool FaturaAltAl(const tarvik::RemoteConnection &ayar, std::int32_t idno, tarvik::DataTable &hedef)
{
    std::optional<tarvik::ClonedConnection> c;
    if (!ac(c, ayar))
        return false;
    TServerMethods1Client proxy(&c->connection());
    // Same pattern as FaturaAl, on a connection of its own, for the single totals row.
    hedef = gelen(proxy.FaturaAltGetir(idno), QStringLiteral("Fatura toplamları")).table();
    return true;
}

bool TahsilatAl(const tarvik::RemoteConnection &ayar, std::int32_t idno, tarvik::DataTable &hedef, std::int32_t &sirano)
{
    std::optional<tarvik::ClonedConnection> c;
    if (!ac(c, ayar))
        return false;
    TServerMethods1Client proxy(&c->connection());
    const tarvik::TableReader *satirlar = proxy.Tahsilat(idno);
    sirano = proxy.SanalposSiranoVer(idno); // the reader stays the proxy's until it goes
    // The reader is turned into a table only now, after the second call, while the proxy still
    // owns it.
    hedef = gelen(satirlar, QStringLiteral("Tahsilat satırları")).table();
    return true;
}

// ---- the flows ----------------------------------------------------------------------------------------------

void FaturaGoster(const SiparisOrtami &o, std::int32_t idno, std::function<void()> bitti)
{
    // Without an owner or connection settings, nothing is fetched and bitti is not called.
    if (!o.owner || !o.bagc)
        return;
    struct Yuk
    {
        bool satirlar = false, toplamlar = false;
        tarvik::DataTable fatura, alt;
    };
    // Shared by the worker lambda and the owner-side callback, which reads the results only after
    // the worker has finished.
    auto yuk = std::make_shared<Yuk>();
    // The worker works on its own clone of the settings, never on o.bagc.
    auto ayar = std::shared_ptr<const tarvik::RemoteConnection>(o.bagc->clone());
    const std::int32_t carino = o.sbilgi.CARINO();
    // The opener is marked busy from here until the holder is reset; the callback keeps it alive.
    auto mesgul = MesgulTutucu::Basla(o.mesgul);
    QWidget *owner = o.owner;
    Baslat([yuk, ayar, carino, idno] {
        // Both steps, whatever became of the first.
        yuk->satirlar = FaturaAl(*ayar, carino, idno, yuk->fatura);
        yuk->toplamlar = FaturaAltAl(*ayar, idno, yuk->alt);
    })->Await(owner, [owner, yuk, mesgul, bitti](std::exception_ptr hata) mutable {
        if (hata) {
            tarvik::showError(hata);
        } else {
            // One message per failed step, so two messages when both failed.
            for (const bool geldi : {yuk->satirlar, yuk->toplamlar})
                if (!geldi)
                    MesajGoster(kBaglantiKurulamiyor, MesajTuru::Hata, MesajDugmesi::Tamam, MesajDugmesi::Tamam);
            // A table that could not be loaded leaves the invoice unshown.
            if (yuk->satirlar && yuk->toplamlar) {
                // The dialog lives on the stack and is shown modally; it is destroyed as the
                // callback's branch ends.
                Tayrinti_fatura w(owner);
                w.Doldur(std::move(yuk->fatura), std::move(yuk->alt));
                w.EnIyile();
                mesgul.reset(); // the opener is not busy while the window is open
                w.exec();
            }
        }
        // A second reset after the one before exec() does nothing more; this one covers the error
        // and failed-load paths.
        mesgul.reset();
        // Called on every path that reaches the callback: after an error, after a failed load, or
        // once the dialog has closed.
        if (bitti)
            bitti();
    });
}

void TahsilatGoster(const SiparisOrtami &o, std::int32_t idno, std::function<void()> bitti)
{
    if (!o.owner || !o.bagc)
        return;
    struct Yuk
    {
        bool geldi = false;
        tarvik::DataTable satirlar;
        std::int32_t sirano = 0;
    };
    auto yuk = std::make_shared<Yuk>();
    auto ayar = std::shared_ptr<const tarvik::RemoteConnection>(o.bagc->clone());
    auto mesgul = MesgulTutucu::Basla(o.mesgul);
    QWidget *owner = o.owner;
    Baslat([yuk, ayar, idno] { yuk->geldi = TahsilatAl(*ayar, idno, yuk->satirlar, yuk->sirano); })
        ->Await(owner, [owner, yuk, ayar, mesgul, bitti](std::exception_ptr hata) mutable {
            if (hata) {
                tarvik::showError(hata);
            } else {
                // Unlike the invoice, the dialog still opens after a failed fetch, with an empty
                // grid and no PDF button.
                if (!yuk->geldi)
                    MesajGoster(kBaglantiKurulamiyor, MesajTuru::Hata, MesajDugmesi::Tamam, MesajDugmesi::Tamam);
                Tayrinti_tahsilat w(owner);
                if (yuk->geldi)
                    w.Doldur(std::move(yuk->satirlar));
                w.EnIyile();
                w.OdemeNumarasiVer(yuk->geldi ? yuk->sirano : 0);
                // The dialog shares the settings clone; belgeyazClick refuses to download without
                // it.
                w.con = ayar;
                w.SahibinOrtasinaYerlestir();
                mesgul.reset();
                w.exec();
            }
            mesgul.reset();
            if (bitti)
                bitti();
        });
}
