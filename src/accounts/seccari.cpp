/*
 * Runs the account chooser. A search box and eight status buttons each load a list of accounts
 * from the server in the background into CARILER, which the grid shows, while a side panel shows
 * the fields of the focused row. Choosing a row writes its number, code and name into the identity
 * record and accepts the dialog. The row menu asks for PDF reports or opens the balances window.
 * CariSecimiAc first fetches the button counters in the background, then runs the dialog modally
 * and reports 1 when an account was chosen, 0 when it closed otherwise, and -1 when the counters
 * failed.
 */
#include "seccari.h"

#include "await.h"
#include "bakiyesiparisler.h"
#include "belge.h"
#include "controls.h"
#include "datagrid.h"
#include "errors.h"
#include "icons.h"
#include "localenv.h"
#include "memtable.h"
#include "messages.h"
#include "process_end.h"
#include "servermethods.h"
#include "tarihsec.h"

#include <QAction>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

using tarvik::DataGrid;
using tarvik::Show;

namespace {

// Each server call takes ownership of its identity record through a unique_ptr, so every call gets
// a fresh copy made with Kopyala and `bilgi` itself is left as it is.
std::unique_ptr<TSonucBilgisi> kopya(const TSonucBilgisi &bilgi)
{
    auto k = std::make_unique<TSonucBilgisi>();
    k->Kopyala(bilgi);
    return k;
}

// The pictures of the status buttons: a coloured disc with a sign, one per state.
QIcon durumDugmesiIcon(int n)
{
    // `n` indexes both tables, so it must be 0 to 7; the constructor passes each button's index in
    // `dugmeler`, so colours and signs follow the order of that table.
    static const QColor renkler[] = {QColor(96, 108, 124), QColor(3, 147, 208), QColor(46, 160, 67), QColor(31, 111, 235),
                                     QColor(120, 90, 200), QColor(230, 140, 20),  QColor(20, 150, 120), QColor(200, 60, 60)};
    static const char16_t *isaretler[] = {u"≡", u"S", u"Y", u"✓", u"G", u"½", u"H", u"➜"};
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(renkler[n]);
    p.drawEllipse(QRectF(2, 2, 28, 28));
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(16);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(2, 2, 28, 28), Qt::AlignCenter, QString::fromUtf16(isaretler[n]));
    return QIcon(pm);
}

QString metin(const tarvik::GridRow &row, const char *field)
{
    return row.text(QString::fromLatin1(field));
}

} // namespace

// The connection settings are cloned, so the dialog owns its own copy; `bilgim` is initialised
// from the caller's record, which is passed by reference.
Tseccari::Tseccari(QWidget *owner, const tarvik::RemoteConnection &bag_, TSonucBilgisi &bilgim_)
    : QDialog(owner), bag(bag_.clone()), bilgim(bilgim_)
{
    setWindowTitle(QStringLiteral("Cari Seçimi"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setSizeGripEnabled(true);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(13);
    setFont(tahoma);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);

    // The search box and the status buttons.
    auto *ust = new QHBoxLayout;
    auto *araBaslik = new QLabel(QStringLiteral("Ara:"), this);
    NEdit1 = new QLineEdit(this);
    NEdit1->setAccessibleName(QStringLiteral("Cari Ara"));
    NEdit1->setPlaceholderText(QStringLiteral("Cari kodu veya adı"));
    NEdit1->setMinimumWidth(240);
    araBaslik->setBuddy(NEdit1);
    ust->addWidget(araBaslik);
    ust->addWidget(NEdit1, 1);
    // Pairs each button member with its tooltip; the loop below writes each new button through the
    // pointer, so the members are set before the connects further down use them.
    const struct
    {
        QToolButton **button;
        const char16_t *hint;
    } dugmeler[] = {
        {&sBitBtn2, u"Tüm Carileri Listeler"},
        {&sepettus, u"Sipariş sepetinde \r\nstok olan carileri listeler."},
        {&alinditus, u"Yeni Alınan \r\nSiparişleri Listeler"},
        {&onaylanditus, u"Onaylanan Siparişler"},
        {&goruldutus, u"Görülen Siparişler"},
        {&parcalihazirlandi, u"Eksik Hazırlanan siparişler"},
        {&hazirlanditus, u"Hazırlanan Siparişler"},
        {&sevktus, u"Sevk Edilen Siparişler"},
    };
    // 8 is the size of `dugmeler`, and `i` is also the icon index.
    for (int i = 0; i < 8; ++i) {
        auto *b = *dugmeler[i].button = new QToolButton(this);
        const QString ipucu = QString::fromUtf16(dugmeler[i].hint);
        b->setToolTip(ipucu);
        // The accessible name is the tooltip with " \r\n" turned into one space, e.g. "Yeni Alınan
        // \r\nSiparişleri Listeler" becomes "Yeni Alınan Siparişleri Listeler".
        b->setAccessibleName(QString(ipucu).replace(QStringLiteral(" \r\n"), QStringLiteral(" ")));
        b->setIcon(durumDugmesiIcon(i));
        b->setIconSize(QSize(32, 32));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setMinimumSize(64, 60);
        b->setAutoRaise(false);
        ust->addWidget(b);
    }
    yukleniyor = new tarvik::BusyIndicator(this);
    yukleniyor->setFixedSize(28, 28);
    yukleniyor->setAccessibleName(QStringLiteral("Yükleniyor"));
    yukleniyor->hide();
    ust->addWidget(yukleniyor);

    // The list and, beside it, the focused account.
    auto *bolme = new QSplitter(Qt::Horizontal, this);
    cxGrid1DBTableView1 = new DataGrid(bolme);
    DataGrid *g = cxGrid1DBTableView1;
    g->setObjectName(QStringLiteral("cxGrid1DBTableView1"));
    g->setAccessibleName(QStringLiteral("Cariler"));
    g->setSkin(tarvik::GridSkin::VS2010);
    g->setIncrementalSearch(true);
    g->setGroupBoxVisible(false);
    g->setFocusRectVisible(false);
    for (const char *f : {"CARIKOD", "CARIADI", "SATICISI", "TLBAKIYE", "DURUM", "SEPET", "ALINDI", "ONAYLANDI", "GORULDU", "HAZIRLANDI",
                          "PARCALIHAZIRLANDI"})
        g->addColumn({.field = QString::fromLatin1(f), .fitContent = std::strcmp(f, "CARIKOD") == 0});
    // Hidden columns still carry the values that DetayYaz, CariSec and the menu read from the
    // focused row, such as CARINO, the addresses and the phones.
    for (const char *f : {"CARINO", "OZELKOD", "KOD1", "KOD2", "KOD3", "KOD4", "KOD5", "TEL1", "TEL2", "ILCE", "IL", "GSM", "YETKILI",
                          "INDIRIM", "VADE", "VADEKONTROLGUN", "VADEKONTROLAY", "VERGIDAIRESI", "VERGINO", "ADRES1", "ADRES2", "ANAGRUP",
                          "ALTGRUP", "FAX1", "FAX2", "EMAIL"})
        g->addColumn({.field = QString::fromLatin1(f), .show = Show::No});
    g->setFooterVisible(true);
    g->setFooterSummaries({{tarvik::SummaryKind::Count, QStringLiteral("CARIKOD")}});
    // The grid shows CARILER from here on; the destructor detaches it.
    g->setTable(&CARILER);

    cariBilgileri = new QGroupBox(QStringLiteral("Cari Bilgileri"), bolme);
    auto *rows = new QGridLayout(cariBilgileri);
    rows->setVerticalSpacing(6);
    int r = 0;
    carikod = detaySatiri(rows, r++, QStringLiteral("CariKod:"));
    cariadi = detaySatiri(rows, r++, QStringLiteral("Cari Adı:"));
    yetkili = detaySatiri(rows, r++, QStringLiteral("Yetkili:"));
    ozelkod = detaySatiri(rows, r++, QStringLiteral("Özel Kod:"));
    anagrup = detaySatiri(rows, r++, QStringLiteral("Ana Grup:"));
    altgrup = detaySatiri(rows, r++, QStringLiteral("Alt Grup:"));
    adres = detaySatiri(rows, r++, QStringLiteral("Adres:"));
    vergi = detaySatiri(rows, r++, QStringLiteral("Vergi D.:"));
    telefon = detaySatiri(rows, r++, QStringLiteral("Telefon:"));
    fax = detaySatiri(rows, r++, QStringLiteral("Fax:"));
    gsm = detaySatiri(rows, r++, QStringLiteral("Gsm:"));
    email = detaySatiri(rows, r++, QStringLiteral("E-mail:"));
    indirim = detaySatiri(rows, r++, QStringLiteral("İndirim %:"));
    vade = detaySatiri(rows, r++, QStringLiteral("Vade (Gün):"));
    bakiye = detaySatiri(rows, r++, QStringLiteral("Bakiye:"), Qt::AlignRight);
    rows->setRowStretch(r, 1);
    rows->setColumnStretch(1, 1);
    cariBilgileri->setMinimumWidth(320);
    // Stays hidden until DetayYaz finds a focused row.
    cariBilgileri->hide();
    bolme->addWidget(g);
    bolme->addWidget(cariBilgileri);
    bolme->setStretchFactor(0, 3);
    bolme->setStretchFactor(1, 1);
    bolme->setChildrenCollapsible(false);

    Button1 = new QPushButton(QStringLiteral("Seç"), this);
    Button2 = new QPushButton(QStringLiteral("Vazgeç"), this);
    auto *alt = new QHBoxLayout;
    alt->addStretch();
    for (QPushButton *b : {Button1, Button2}) {
        b->setMinimumSize(120, 36);
        // With no auto-default button, Enter in the search box runs the search through
        // returnPressed and does not press Seç or Vazgeç.
        b->setAutoDefault(false);
        alt->addWidget(b);
    }
    column->addLayout(ust);
    column->addWidget(bolme, 1);
    column->addLayout(alt);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->setAccessibleName(QStringLiteral("Cari Menüsü"));
    C1 = PopupMenu1->addAction(QStringLiteral("Cari Özeti Göster"));
    PopupMenu1->addSeparator();
    B1 = PopupMenu1->addAction(QStringLiteral("Bakiyelerini Göster"));
    PopupMenu1->addSeparator();
    CariAlSatTablosuSatcl1 = PopupMenu1->addAction(QStringLiteral("Cari Alış Satış Tablosu (Satıcılı)"));
    CariTopluAlacakVadeleri1 = PopupMenu1->addAction(QStringLiteral("Cari Toplu Alacak Vadeleri"));
    g->setRowMenu(PopupMenu1);

    // Typed letters become capitals as they are typed.
    connect(NEdit1, &QLineEdit::textEdited, this, [this](const QString &t) {
        const QString buyuk = t.toUpper();
        // Returning when nothing changed avoids rewriting the text; setText does not emit
        // textEdited, so the handler does not call itself.
        if (buyuk == t)
            return;
        const int imlec = NEdit1->cursorPosition();
        NEdit1->setText(buyuk);
        NEdit1->setCursorPosition(imlec);
    });
    // After a search or a full list the text is selected, so the next typing replaces it.
    const auto odakAramada = [this] {
        NEdit1->selectAll();
        NEdit1->setFocus();
    };
    connect(NEdit1, &QLineEdit::returnPressed, this, [this, odakAramada] { CariAraListele(odakAramada); });
    connect(sBitBtn2, &QToolButton::clicked, this, [this, odakAramada] {
        // Checked before clearing, so a click during a load neither empties the box nor starts a
        // second load; the emptied box then searches with an empty text.
        if (mesgulMu())
            return;
        NEdit1->clear();
        CariAraListele(odakAramada);
    });
    connect(sepettus, &QToolButton::clicked, this, [this, odakAramada] { CariSepetListele(1, odakAramada); });
    // Statuses 2 to 7 go to CariSepetListele with no follow-up, so focus is not moved back to the
    // search box; the basket button uses 1.
    const std::pair<QToolButton *, int> durumlar[] = {{alinditus, 2},         {onaylanditus, 3},  {goruldutus, 4},
                                                      {parcalihazirlandi, 5}, {hazirlanditus, 6}, {sevktus, 7}};
    for (const auto &[b, n] : durumlar)
        connect(b, &QToolButton::clicked, this, [this, n = n] { CariSepetListele(n); });
    // Changing the focused row refreshes the panel; a double-click and Seç both choose.
    connect(g, &DataGrid::focusedRecordChanged, this, &Tseccari::DetayYaz);
    connect(g, &DataGrid::doubleClicked, this, &Tseccari::CariSec);
    connect(Button1, &QPushButton::clicked, this, &Tseccari::CariSec);
    connect(Button2, &QPushButton::clicked, this, &Tseccari::Button2Click);
    connect(C1, &QAction::triggered, this, &Tseccari::C1Click);
    connect(B1, &QAction::triggered, this, &Tseccari::B1Click);
    connect(CariAlSatTablosuSatcl1, &QAction::triggered, this, &Tseccari::CariAlSatTablosuSatcl1Click);
    connect(CariTopluAlacakVadeleri1, &QAction::triggered, this, &Tseccari::CariTopluAlacakVadeleri1Click);
    NEdit1->setFocus();
}

Tseccari::~Tseccari()
{
    // Drops pending Await continuations first, so none runs on a half-destroyed dialog. The grid
    // is a child widget deleted after the CARILER member is gone, so it is detached from the table
    // before that.
    tarvik::dropContinuations(this);
    cxGrid1DBTableView1->setTable(nullptr);
}

// Adds a caption and a bold, selectable, plain-text value label in row `row` and returns the value
// label. Plain text keeps server data from being read as rich text. The accessible name drops the
// caption's last character, e.g. "Adres:" gives "Adres".
QLabel *Tseccari::detaySatiri(QGridLayout *rows, int row, const QString &caption, Qt::Alignment alignment)
{
    auto *baslik = new QLabel(caption, cariBilgileri);
    baslik->setAlignment(Qt::AlignRight | Qt::AlignTop);
    auto *deger = new QLabel(cariBilgileri);
    deger->setTextFormat(Qt::PlainText);
    deger->setWordWrap(true);
    deger->setAlignment(alignment | Qt::AlignTop);
    deger->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont f = deger->font();
    f.setBold(true);
    deger->setFont(f);
    deger->setAccessibleName(caption.chopped(1));
    baslik->setBuddy(deger);
    rows->addWidget(baslik, row, 0);
    rows->addWidget(deger, row, 1);
    return deger;
}

void Tseccari::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only the show that comes from show() or exec() sizes the window, not one the window system
    // sends.
    if (event->spontaneous())
        return;
    if (const QScreen *s = screen()) {
        const QRect a = s->availableGeometry();
        // 50 pixels inside the available area on each side, never below the minimum size hint: an
        // area of 1920x1040 gives 1820x940 at left+50, top+50.
        setGeometry(a.left() + 50, a.top() + 50, std::max(a.width() - 100, minimumSizeHint().width()),
                    std::max(a.height() - 100, minimumSizeHint().height()));
    }
}

// ---- counters -------------------------------------------------------------------------------------------

CariSayilari Tseccari::SayilariGetir(const tarvik::RemoteConnection &ayar, const TSonucBilgisi &bilgi)
{
    // Runs in the background from CariSecimiAc; each call opens its own cloned connection once. An
    // exception from either call leaves this function and reaches the caller's Await.
    CariSayilari s;
    tarvik::withCloneOnce(ayar, [&](tarvik::TcpConnection &c) { s.sepet = TServerMethods1Client(&c).SepetSayisi(kopya(bilgi)); });
    tarvik::withCloneOnce(ayar, [&](tarvik::TcpConnection &c) {
        TServerMethods1Client proxy(&c);
        // A null answer leaves `s.tus` as default-constructed.
        if (const TTusSonuclari *t = proxy.TusSonuclariVer(kopya(bilgi)))
            s.tus.Kopyala(*t);
    });
    return s;
}

void Tseccari::SayilariYaz(const CariSayilari &s)
{
    // A basket count below 1 leaves the button without a number; the status buttons show every
    // count, 0 included.
    sepettus->setText(s.sepet < 1 ? QString() : QString::number(s.sepet));
    alinditus->setText(QString::number(s.tus.Alindi()));
    onaylanditus->setText(QString::number(s.tus.Onaylandi()));
    goruldutus->setText(QString::number(s.tus.Goruldu()));
    parcalihazirlandi->setText(QString::number(s.tus.ParcaliHazirlandi()));
    hazirlanditus->setText(QString::number(s.tus.Hazirlandi()));
    sevktus->setText(QString::number(s.tus.SevkEdildi()));
}

// ---- lists ----------------------------------------------------------------------------------------------

QString Tseccari::AramaMetniDuzelt(const QString &metin)
{
    // Turns dotless ı into i and trims, e.g. "  ılık " gives "ilik".
    QString s = metin;
    s.replace(u'ı', u'i');
    return s.trimmed();
}

void Tseccari::mesgul(bool on)
{
    // A counter, not a flag: a list load and the balances window can both be busy, and the
    // controls come back only when every `on` has had its `off` (two on and one off still leaves
    // 1). The search box stays enabled.
    isler_ += on ? 1 : -1;
    const bool m = isler_ > 0;
    yukleniyor->setVisible(m);
    cxGrid1DBTableView1->setEnabled(!m);
    for (QToolButton *b : {sBitBtn2, sepettus, alinditus, onaylanditus, goruldutus, parcalihazirlandi, hazirlanditus, sevktus})
        b->setEnabled(!m);
}

// Loads a list in the background and swaps it into CARILER. A call while busy returns at once
// without running `sonra`. Settings and identity are copied into shared pointers, so the
// background task never touches the dialog.
void Tseccari::listele(std::function<tarvik::DataTable(TServerMethods1Client &, std::unique_ptr<TSonucBilgisi>)> cagri,
                       std::function<void()> sonra)
{
    if (mesgulMu())
        return;
    mesgul(true);
    // Shared, so the background task fills the same table that the continuation reads.
    auto tablo = std::make_shared<tarvik::DataTable>();
    auto ayar = std::shared_ptr<const tarvik::RemoteConnection>(bag->clone());
    auto k = std::shared_ptr<const TSonucBilgisi>(kopya(bilgim));
    Baslat([ayar, k, cagri, tablo] {
        *tablo = tarvik::withCloneOnce(*ayar, [&](tarvik::TcpConnection &c) {
            TServerMethods1Client proxy(&c);
            return cagri(proxy, kopya(*k));
        });
    })->Await(this, [this, tablo, sonra](std::exception_ptr hata) {
        mesgul(false);
        if (hata) {
            tarvik::showError(hata); // the list stays as it was
        } else {
            // The new packet is assigned and its number format set while the controls are
            // disabled, then the grid is fitted and the first row focused.
            CARILER.disableControls();
            CARILER.assignDataPacket(std::move(*tablo));
            SayiBicimiAyarla(CARILER);
            CARILER.enableControls();
            cxGrid1DBTableView1->bestFit();
            // For an empty list no row is focused, so DetayYaz hides the panel.
            if (CARILER.recordCount() > 0)
                cxGrid1DBTableView1->focusRowIndex(0);
            DetayYaz();
            // Counts only successful loads.
            ++bitenListeler_;
        }
        // `sonra` runs after an error as well as after success.
        if (sonra)
            sonra();
    });
}

void Tseccari::CariAraListele(std::function<void()> sonra)
{
    // The box is read when the call is made and captured by value, so later typing does not change
    // the running search.
    const QString aranan = AramaMetniDuzelt(NEdit1->text());
    listele(
        [aranan](TServerMethods1Client &p, std::unique_ptr<TSonucBilgisi> k) {
            const tarvik::TableReader *t = p.CariAra(std::move(k), aranan);
            // A missing table becomes an error that Await hands to showError, so the list keeps
            // its rows.
            if (!t)
                throw tarvik::ConversionError(QStringLiteral("Cari listesi için tablo gelmedi."));
            return t->table();
        },
        std::move(sonra));
}

void Tseccari::CariSepetListele(int n, std::function<void()> sonra)
{
    listele(
        [n](TServerMethods1Client &p, std::unique_ptr<TSonucBilgisi> k) {
            // `n` is 1 for the basket and 2 to 7 for the statuses set in the constructor.
            const tarvik::TableReader *t = p.CariSepetVer(std::move(k), n);
            if (!t)
                throw tarvik::ConversionError(QStringLiteral("Cari listesi için tablo gelmedi."));
            return t->table();
        },
        std::move(sonra));
}

void Tseccari::DetayYaz()
{
    const tarvik::GridRow row = cxGrid1DBTableView1->focusedRecord();
    // With no focused row, e.g. after an empty list, the panel is hidden.
    if (!row.isValid()) {
        cariBilgileri->hide();
        return;
    }
    // Values on several lines: the lines that are empty are left out.
    const auto satirlar = [](std::initializer_list<QString> parcalar) {
        QStringList l;
        for (const QString &p : parcalar)
            if (!p.trimmed().isEmpty())
                l << p;
        return l.join(u'\n');
    };
    carikod->setText(metin(row, "CARIKOD"));
    cariadi->setText(metin(row, "CARIADI"));
    yetkili->setText(metin(row, "YETKILI"));
    ozelkod->setText(metin(row, "OZELKOD"));
    anagrup->setText(metin(row, "ANAGRUP"));
    altgrup->setText(metin(row, "ALTGRUP"));
    const QString ilce = metin(row, "ILCE"), il = metin(row, "IL");
    adres->setText(satirlar({metin(row, "ADRES1"), metin(row, "ADRES2"), ilce.isEmpty() && il.isEmpty() ? QString() : ilce + u'/' + il}));
    // Always joined with '/', so two empty values show "/".
    vergi->setText(metin(row, "VERGIDAIRESI") + u'/' + metin(row, "VERGINO"));
    telefon->setText(satirlar({metin(row, "TEL1"), metin(row, "TEL2")}));
    fax->setText(satirlar({metin(row, "FAX1"), metin(row, "FAX2")}));
    gsm->setText(metin(row, "GSM"));
    email->setText(metin(row, "EMAIL"));
    indirim->setText(metin(row, "INDIRIM"));
    vade->setText(metin(row, "VADE"));
    // TLBAKIYE formatted with two decimals and thousands groups, followed by DURUM.
    bakiye->setText(tarvik::formatFloat(row.value(QStringLiteral("TLBAKIYE")).toDouble(), u"#,###,##0.00") + u' ' + metin(row, "DURUM"));
    cariBilgileri->show();
}

// ---- choosing ----------------------------------------------------------------------------------------------

void Tseccari::CariSec()
{
    // Needs a focused row with CARINO above 0; otherwise nothing happens and the dialog stays
    // open.
    const tarvik::GridRow row = cxGrid1DBTableView1->focusedRecord();
    if (!row.isValid())
        return;
    const std::int32_t carino = row.value(QStringLiteral("CARINO")).toInt();
    if (carino <= 0)
        return;
    bilgim.setCARINO(carino);
    bilgim.setcarikod(metin(row, "CARIKOD"));
    bilgim.setCariAdi(metin(row, "CARIADI"));
    // Makes exec return Accepted, which CariSecimiAc reports as 1.
    accept();
}

void Tseccari::Button2Click()
{
    // Ends the whole process with code 0 and does not reject the dialog.
    tarvik::endProcess(0);
}

// ---- reports and balances -----------------------------------------------------------------------------------

void Tseccari::RaporAl(int rapor, std::int32_t carino, const QString &satici, const QDate &tarih1, const QDate &tarih2,
                       std::function<void()> bitti)
{
    // The name comes from the sum of report and account numbers: report 6 with account 120 gives
    // "rapor126.pdf".
    const QString dosya = BelgeYolu(QStringLiteral("rapor") + QString::number(rapor + carino) + QStringLiteral(".pdf"));
    if (dosya.isEmpty()) { // never a file at the root of the disk
        BelgelerKlasoruYok(QStringLiteral("rapor"));
        // `bitti` runs even when no file could be made.
        if (bitti)
            bitti();
        return;
    }
    const std::int32_t sirano = bilgim.Sirano();
    // The dates go to the server as the day counts from GunSayisi. BelgeAl gets its own clone of
    // the settings, and `bitti` runs whatever the BelgeSonucu is.
    const double t1 = GunSayisi(tarih1), t2 = GunSayisi(tarih2);
    BelgeAl(this, std::shared_ptr<const tarvik::RemoteConnection>(bag->clone()), dosya,
            [=](TServerMethods1Client &p, std::int64_t &boy) { return p.RaporGetir(rapor, rapor, sirano, carino, satici, t1, t2, boy); },
            [bitti](BelgeSonucu) {
                if (bitti)
                    bitti();
            });
}

void Tseccari::C1Click()
{
    const tarvik::GridRow row = cxGrid1DBTableView1->focusedRecord();
    // Needs an account with CARINO above 0. The date dialog is opened with `false`, and its one
    // date is sent as both ends of report 6.
    if (!row.isValid() || row.value(QStringLiteral("CARINO")).toInt() <= 0)
        return;
    const std::int32_t carino = row.value(QStringLiteral("CARINO")).toInt();
    const QString satici = metin(row, "SATICISI");
    Ttarihsec d(this, false);
    if (d.exec() != QDialog::Accepted)
        return;
    RaporAl(6, carino, satici, d.tarih1(), d.tarih1());
}

void Tseccari::CariAlSatTablosuSatcl1Click()
{
    const tarvik::GridRow row = cxGrid1DBTableView1->focusedRecord();
    // The row's CARINO is only checked here; the range from the date dialog opened with `true`
    // goes to report 7.
    if (!row.isValid() || row.value(QStringLiteral("CARINO")).toInt() <= 0)
        return;
    const QString satici = metin(row, "SATICISI");
    Ttarihsec d(this, true);
    if (d.exec() != QDialog::Accepted)
        return;
    // The identity record's account, not the row's: the table of the account being worked for.
    RaporAl(7, bilgim.CARINO(), satici, d.tarih1(), d.tarih2());
}

void Tseccari::CariTopluAlacakVadeleri1Click()
{
    Ttarihsec d(this, false);
    if (d.exec() != QDialog::Accepted)
        return;
    // Needs no row: account 0, with the record's ADI as seller when MusteriTipi is 1 and "."
    // otherwise.
    RaporAl(6, 0, bilgim.MusteriTipi() == 1 ? bilgim.ADI() : QStringLiteral("."), d.tarih1(), d.tarih1());
}

void Tseccari::B1Click()
{
    const tarvik::GridRow row = cxGrid1DBTableView1->focusedRecord();
    if (!row.isValid())
        return;
    TSonucBilgisi hesap;
    hesap.Kopyala(bilgim);
    // Works on a copy of the identity record with the row's CARINO; `bilgim` itself is not
    // changed.
    hesap.setCARINO(row.value(QStringLiteral("CARINO")).toInt());
    // The busy callback feeds the counter, so the list and buttons stay disabled while the
    // balances window works.
    SiparisOrtami o{this, bag.get(), hesap, {}, [this](bool m) { mesgul(m); }};
    // ILKFIYAT and F1 are shown only for MusteriTipi 2; the three stock columns are always offered
    // and made visible, and the window opens maximised.
    const bool fiyat = bilgim.MusteriTipi() == 2;
    BakiyeleriGoster(o, {}, [fiyat](Tbakiyesiparisler &w) {
        DataGrid *g = w.cxGridDBTableView1;
        QStringList alanlar{QStringLiteral("ELDEKI"), QStringLiteral("ALINANSIPARIS"), QStringLiteral("VERILENSIPARIS")};
        if (fiyat)
            alanlar << QStringLiteral("ILKFIYAT");
        for (const QString &f : alanlar) {
            g->setColumnOffered(f, true);
            g->setColumnVisible(f, true);
        }
        w.F1->setVisible(fiyat);
        w.setWindowState(w.windowState() | Qt::WindowMaximized);
    });
}

// ---- the flow ---------------------------------------------------------------------------------------------------

void CariSecimiAc(QWidget *owner, const tarvik::RemoteConnection &bag, TSonucBilgisi &bilgim, std::function<void(int)> bitti)
{
    // The settings and identity are copied for the background task, while the caller's record is
    // kept by address; it must still exist when the counters arrive, since the dialog writes the
    // choice into it.
    auto ayar = std::shared_ptr<const tarvik::RemoteConnection>(bag.clone());
    auto k = std::shared_ptr<const TSonucBilgisi>(kopya(bilgim));
    auto sayilar = std::make_shared<CariSayilari>();
    TSonucBilgisi *kayit = &bilgim;
    // Await on `owner` runs the rest on the GUI thread once the counters are in.
    Baslat([ayar, k, sayilar] { *sayilar = Tseccari::SayilariGetir(*ayar, *k); })
        ->Await(owner, [owner, ayar, kayit, sayilar, bitti](std::exception_ptr hata) {
            if (hata) {
                tarvik::showError(hata);
                // On a failed fetch no dialog opens and `bitti` gets -1.
                if (bitti)
                    bitti(-1);
                return;
            }
            int sonuc = 0;
            {
                // The dialog lives in its own block, so it is destroyed before `bitti` runs; exec
                // is modal, and the result is 1 for Accepted and 0 otherwise.
                Tseccari w(owner, *ayar, *kayit);
                w.SayilariYaz(*sayilar);
                sonuc = w.exec() == QDialog::Accepted ? 1 : 0;
            }
            if (bitti)
                bitti(sonuc);
        });
}
