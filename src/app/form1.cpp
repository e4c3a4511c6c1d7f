/*
 * Builds and runs the program's main window. The header holds the user, account and representative
 * labels and the general menu; the search bar holds one busy indicator per tab load; eight tabs
 * each hold a DataGrid bound to its table; the legend and the picture and news bands sit below. A
 * constructor call with login runs GirisYap, which ends the process when no login is made, then
 * the start-up loads and the notification channel. runTabLoad is the shared pattern for a tab's
 * background load: the grid is disabled and detached on the main thread, the load runs on a worker
 * through Baslat, and the Await continuation brings the grid back. Each general-menu window is
 * kept to one at a time by disabling its action until its flow ends.
 */
#include "form1.h"

#include "await.h"
#include "bakiyesiparisler.h"
#include "seccari.h"
#include "callback_channel.h"
#include "controls.h"
#include "datagrid.h"
#include "girisform.h"
#include "kullanicikayit.h"
#include "mailform.h"
#include "raporform.h"
#include "icons.h"
#include "localenv.h"
#include "look.h"
#include "messages.h"
#include "process_end.h"
#include "gridexport.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QPainter>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

using tarvik::CellKind;
using tarvik::DataGrid;
using tarvik::Show;

namespace {

const QString kBaslik = QStringLiteral("Tarvik Vidovevi B2B Programı");

// Pixel-sized, like the fixed heights of the panels it fills.
QFont tahoma(int pixels, bool bold)
{
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// A panel of fixed height; its caller gives it its layout.
QWidget *panel(QWidget *parent, int height)
{
    auto *w = new QWidget(parent);
    w->setFixedHeight(height);
    return w;
}

// A label whose text, where it does not fit its room, is broken at blanks over the lines there are and
// ends in "…", never cut without the mark; the whole text is then its tooltip (unless it has one of its
// own).
class SigdirilanEtiket : public QLabel
{
public:
    using QLabel::QLabel;
    // It gives way to its neighbours: a narrow window shortens its text rather than pushing them over.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
    // fitText measures the text against the contents rectangle with the label's word wrap; fits is
    // false when some of it would be cut.
    bool sigiyor() const
    {
        return tarvik::fitText(fontMetrics(), text(), contentsRect().size(), wordWrap(), false).fits;
    }

protected:
    void paintEvent(QPaintEvent *e) override
    {
        const bool sigar = sigiyor();
        // A tooltip set from outside is never overwritten. Only an empty one, or the one this
        // label set itself, is replaced.
        if (toolTip().isEmpty() || toolTip() == kendiIpucu_) {
            // Example: once the text fits again, the tooltip this label set is cleared; while the
            // text is shortened, the tooltip is the whole text.
            kendiIpucu_ = sigar ? QString() : text();
            setToolTip(kendiIpucu_);
        }
        if (sigar) {
            QLabel::paintEvent(e);
            return;
        }
        // Drawn with the label's own font, colour and alignment, so a shortened text looks like
        // QLabel's own.
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(foregroundRole()));
        tarvik::drawFittedText(p, contentsRect(), alignment(), text(), wordWrap(), false);
    }

private:
    QString kendiIpucu_; // the tooltip this label set itself: the whole text while it is shortened
};

// Fills the page with one grid, inside a 2 px margin. With highlight set, the selected row is
// light blue with black text.
DataGrid *gridIn(QWidget *page, const QString &name, bool highlight)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(2, 2, 2, 2);
    auto *grid = new DataGrid(page);
    grid->setObjectName(name);
    grid->setSkin(tarvik::GridSkin::Whiteprint);
    grid->setIndicatorColor(QColor(66, 66, 66));
    if (highlight)
        grid->setSelectionColors(QColor(210, 240, 249), Qt::black);
    layout->addWidget(grid);
    return grid;
}

} // namespace

// tab.load runs on a worker; its true result means the connection failed and ends in the
// connection message. The flag travels in a shared context, because the worker sets it and the
// continuation reads it.
void runTabLoad(QObject *guard, TabLoad tab)
{
    struct Context
    {
        bool hata = false;
    };
    auto context = std::make_shared<Context>();
    if (tab.indicator)
        tab.indicator->show();
    // Before the worker starts, the grid is disabled, detached and held in an update. The
    // continuation alone undoes all three, so the user cannot act on the grid during the load.
    tab.grid->setEnabled(false);
    tab.grid->detach();
    tab.grid->beginUpdate();
    // The grid and the indicator are the window's: read on the main thread only, in the continuation.
    QPointer<DataGrid> grid(tab.grid);
    QPointer<tarvik::BusyIndicator> indicator(tab.indicator);
    Baslat([context, load = tab.load] { context->hata = load(); })
        ->Await(guard, [context, grid, indicator, extra = tab.extra, after = tab.after] {
            // An error of the load is shown by Await once the grid is back.
            if (!grid)
                return;
            // extra runs before the grid is attached again, and after runs once it is enabled. The
            // indicator is hidden, and any connection message shown, last.
            if (extra)
                extra();
            grid->attach();
            grid->endUpdate();
            grid->setEnabled(true);
            if (after)
                after();
            if (indicator)
                indicator->hide();
            if (context->hata)
                MesajGoster(kBaglantiKurulamiyor, MesajTuru::Hata, MesajDugmesi::Tamam, MesajDugmesi::Tamam);
        });
}

QString TForm1::webSitesi()
{
    return QUrl(WebAdresi).authority();
}

TForm1::TForm1(bool withLogin, QWidget *parent) : QMainWindow(parent)
{
    QCoreApplication::setApplicationName(QStringLiteral("Tarvik Vidovevi B2B"));
    setWindowTitle(kBaslik);
    // Message boxes get a 15-point font through the application's per-class font.
    QFont boxFont = QApplication::font();
    boxFont.setPointSize(15);
    QApplication::setFont(boxFont, "QMessageBox");
    setFont(tahoma(13, true));

    // The computer's name, user, local IP and ID go into the identity record before the login uses
    // it.
    sbilgi.setBilgiSayarAdi(BilgisayarAdiAl());
    sbilgi.setBilgisayarKullanici(KullaniciAdiAl());
    sbilgi.setIcip(YerelIpAl());
    sbilgi.setBILGISAYARID(BilgisayarIdAl());
    tarvik::SunucuAyarla(bagc);

    auto *central = new QWidget(this);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QWidget *Panel1 = panel(central, 100);
    buildHeader(Panel1);
    QWidget *Panel2 = panel(central, 35);
    buildSearchBar(Panel2);
    RxGIFAnimator2 = new tarvik::TGifResim(central);
    RxGIFAnimator2->setAccessibleName(QStringLiteral("Kampanya şeridi"));
    // Zero height: the campaign strip takes no room at the start.
    RxGIFAnimator2->setFixedHeight(0);
    RxGIFAnimator2->setAutoFillBackground(true);
    buildTabs();
    Panel3 = panel(central, 27);
    buildLegend(Panel3);
    Panel5 = panel(central, 40);
    auto *bottom = new QVBoxLayout(Panel5);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(0);
    // The picture band (hidden until the server publishes its picture) over the news band.
    RealTimeMarquee1 = new tarvik::Marquee(Panel5);
    RealTimeMarquee1->setAccessibleName(QStringLiteral("Resim bandı"));
    RealTimeMarquee1->setSpeed(1, 20);
    RealTimeMarquee1->hide();
    Image3 = new QLabel(Panel5);
    Image3->hide();
    bottom->addWidget(RealTimeMarquee1);
    kayanyazi = new tarvik::Marquee(Panel5);
    QFont band(QStringLiteral("Arial"));
    band.setPixelSize(24);
    kayanyazi->setFont(band);
    QPalette bp = kayanyazi->palette();
    bp.setColor(QPalette::Window, QColor(61, 65, 74));
    bp.setColor(QPalette::WindowText, QColor(255, 112, 49));
    kayanyazi->setPalette(bp);
    kayanyazi->setAutoFillBackground(true);
    kayanyazi->setSpacing(5);
    kayanyazi->setFixedHeight(40);
    bottom->addWidget(kayanyazi);
    column->addWidget(Panel1);
    column->addWidget(Panel2);
    column->addWidget(RxGIFAnimator2);
    // The tabs are the only part with a stretch, so they take all the height the fixed panels
    // leave.
    column->addWidget(sPageControl1, 1);
    column->addWidget(Panel3);
    column->addWidget(Panel5);
    setCentralWidget(central);
    // Runs after buildTabs, because it works on the grids that creates.
    declareColumns();
    buildStockSearch();
    buildBasketTab();
    baglaSekmeler();
    araedit->setFocus();

    // Without login the window is only built: nothing is loaded and no channel is opened.
    if (!withLogin)
        return;
    GirisYap();
    // A failed login clears Disip in GirisYap, so the start-up loads never run without one.
    if (sbilgi.Disip().trimmed().isEmpty())
        return; // the program has ended
    BaslangicYuklemeleri();
    BildirimKaydet();
}

TForm1::~TForm1()
{
    // The channel's thread calls into this window: stop it before anything else goes.
    channel_.reset();
    // Continuations still waiting (an ordering flow ends the basket's busy state when it goes) are
    // dropped while the window is whole.
    tarvik::dropContinuations(this);
    // So are those of the balances windows (each is the context of its own loads), whose opening holds
    // this window's busy state.
    qDeleteAll(findChildren<Tbakiyesiparisler *>());
}

void TForm1::buildHeader(QWidget *header)
{
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(6, 0, 6, 0);
    Image1 = new QLabel(header);
    Image1->setPixmap(tarvik::firmLogo(92));
    Image1->setFixedSize(100, 100);
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setAccessibleName(QStringLiteral("Tarvik"));
    auto *grid = new QWidget(header);
    auto *GridPanel1 = new QGridLayout(grid);
    GridPanel1->setContentsMargins(8, 6, 8, 6);
    // 1827 : 8173 gives the captions about 18 % of the width and the values about 82 %.
    GridPanel1->setColumnStretch(0, 1827);
    GridPanel1->setColumnStretch(1, 8173);
    const QString captions[] = {QStringLiteral("Kullanıcı: "), QStringLiteral("Firma: "), QStringLiteral("Temsilci: ")};
    // Pointers to the member pointers, so the loop creates the labels directly in the members.
    QLabel **values[] = {&kullanicilbl, &cariadilbl, &saticilbl};
    for (int r = 0; r < 3; ++r) {
        auto *caption = new QLabel(captions[r], grid);
        caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        *values[r] = new SigdirilanEtiket(grid);
        (*values[r])->setWordWrap(true);
        (*values[r])->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // Read by assistive technology as its value (a label without a name of its own is named by its
        // text), labelled by its caption.
        caption->setBuddy(*values[r]);
        for (QLabel *l : {caption, *values[r]}) {
            l->setFont(tahoma(13, true));
            l->setStyleSheet(QStringLiteral("color: black;"));
        }
        GridPanel1->addWidget(caption, r, 0);
        GridPanel1->addWidget(*values[r], r, 1);
    }
    GifResim1 = new tarvik::TGifResim(header);
    GifResim1->setFixedSize(409, 100);
    GifResim1->setAccessibleName(QStringLiteral("Kampanya"));
    Genelmenu = new QMenu(this);
    M1 = Genelmenu->addAction(QStringLiteral("Mail Gönder"));
    Genelmenu->addSeparator();
    N4 = Genelmenu->addAction(QStringLiteral("Şifre Değiştirme İsteği"));
    Genelmenu->addSeparator();
    httpwwwvesparcom1 = Genelmenu->addAction(webSitesi());
    Genelmenu->addSeparator();
    G1 = Genelmenu->addAction(QStringLiteral("Çıkış"));
    Genelmenu->addSeparator();
    R1 = Genelmenu->addAction(QStringLiteral("Raporlar"));
    // Shown again only for user types 1 and 2, in KullaniciTipiniUygula.
    R1->setVisible(false);
    Genelmenu->addSeparator();
    L1 = Genelmenu->addAction(QStringLiteral("Listeden Ekle"));
    connect(L1, &QAction::triggered, this, &TForm1::L1Click);
    connect(M1, &QAction::triggered, this, &TForm1::M1Click);
    connect(N4, &QAction::triggered, this, &TForm1::N4Click);
    connect(R1, &QAction::triggered, this, &TForm1::R1Click);
    connect(G1, &QAction::triggered, this, &TForm1::G1Click);
    connect(httpwwwvesparcom1, &QAction::triggered, this, &TForm1::httpwwwvesparcom1Click);
    Button3 = new QToolButton(header);
    Button3->setFixedSize(84, 94);
    Button3->setIcon(tarvik::menuIcon(48));
    Button3->setIconSize(QSize(48, 48));
    Button3->setMenu(Genelmenu);
    // The whole face opens the menu: the icon is what users click, not the thin arrow beside it.
    Button3->setPopupMode(QToolButton::InstantPopup);
    Button3->setAccessibleName(QStringLiteral("Menü"));
    Button3->setAccessibleDescription(QStringLiteral("Genel menüyü açar"));
    Button3->setToolTip(QStringLiteral("Menü"));
    row->addWidget(Image1);
    row->addWidget(grid, 1);
    row->addWidget(GifResim1);
    row->addWidget(Button3);
}

void TForm1::buildSearchBar(QWidget *bar)
{
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(4);
    Image2 = new QLabel(bar);
    Image2->setPixmap(tarvik::searchPicture(26));
    araedit = new QLineEdit(bar);
    araedit->setPlaceholderText(QStringLiteral("Stok kodu, OEM no, barkod veya stok adı"));
    araedit->setAccessibleName(QStringLiteral("Stok Ara"));
    araedit->setMinimumWidth(180);
    araedit->setMaximumWidth(520);
    SpeedButton2 = new QToolButton(bar);
    SpeedButton2->setText(QStringLiteral("Ara"));
    SpeedButton2->setToolTip(QStringLiteral("Ara"));
    SpeedButton1 = new QToolButton(bar);
    SpeedButton1->setText(QStringLiteral("Temizle"));
    SpeedButton1->setToolTip(QStringLiteral("Temizle"));
    taramaTus = new QToolButton(bar);
    taramaTus->setText(QStringLiteral("Okuyucu"));
    taramaTus->setCheckable(true);
    taramaTus->setToolTip(QStringLiteral("Barkod okuyucu modu: okutulan her kod sepete 1 adet eklenir"));
    taramaTus->setAccessibleName(QStringLiteral("Okuyucu"));
    taramaTus->setAccessibleDescription(taramaTus->toolTip());
    taramaSonucu = new SigdirilanEtiket(bar);
    taramaSonucu->setAccessibleName(QStringLiteral("Okutma sonucu"));
    taramaSonucu->setTextInteractionFlags(Qt::TextSelectableByMouse);
    taramaSonucu->setMinimumWidth(0);
    musteritus = new QPushButton(QStringLiteral("Başka Cari Seç"), bar);
    // Shown only for user types 1 and 2.
    musteritus->setVisible(false);
    connect(musteritus, &QPushButton::clicked, this, &TForm1::musteritusClick);
    row->addWidget(Image2);
    row->addWidget(araedit, 1);
    row->addWidget(SpeedButton2);
    row->addWidget(SpeedButton1);
    row->addWidget(taramaTus);
    row->addWidget(musteritus);
    // Eight indicators, all hidden, side by side in this order after the buttons. Each tab load
    // shows its own.
    tarvik::BusyIndicator **indicators[] = {&gifstokara, &gifyeniler, &gifkampanyali, &gifduyuru, &gifoncekiler, &gifekstre, &gifsepet, &gifbakiye};
    for (tarvik::BusyIndicator **i : indicators) {
        *i = new tarvik::BusyIndicator(bar);
        (*i)->setFixedSize(32, 33);
        (*i)->hide();
        row->addWidget(*i);
    }
    // The scan result takes the rest of the row. Its minimum width is 0, so a narrow window
    // shortens its text.
    row->addWidget(taramaSonucu, 1);
}

void TForm1::buildTabs()
{
    // Tabs 50 px high and at least 120 px wide, in as many rows as the window's width needs.
    auto *pages = new tarvik::PageControl(this);
    pages->setTabMetrics(50, 120);
    sPageControl1 = pages;
    sPageControl1->setIconSize(QSize(32, 32));
    sPageControl1->setDocumentMode(false);
    const struct
    {
        QWidget **page;
        const char16_t *caption;
        tarvik::TabIcon icon;
    } tabs[] = {
        {&sstoklistesi, u"Stok Listesi", tarvik::TabIcon::Stok},
        {&ssepet, u"Sepet", tarvik::TabIcon::Sepet},
        {&sonceki, u"Önceki Siparişler", tarvik::TabIcon::Onceki},
        {&sccariekstre, u"Cari Ekstre", tarvik::TabIcon::Ekstre},
        {&syeniler, u"Yeni Stoklar", tarvik::TabIcon::Yeni},
        {&skampanyali, u"Kampanyalı Stoklar", tarvik::TabIcon::Kampanya},
        {&sTabSheetduyuru, u"Duyurular", tarvik::TabIcon::Duyuru},
        {&sTabbakiyeler, u"Bakiyeler", tarvik::TabIcon::Bakiye},
    };
    for (const auto &t : tabs) {
        *t.page = new QWidget(sPageControl1);
        // The tab is added with an empty caption; setTabCaption then sets the caption on the tab
        // bar.
        const int i = sPageControl1->addTab(*t.page, tarvik::tabIcon(t.icon), QString());
        tarvik::setTabCaption(sPageControl1->tabBar(), i, QString::fromUtf16(t.caption));
    }
    cxGrid1DBTableView1 = gridIn(sstoklistesi, QStringLiteral("cxGrid1DBTableView1"), true);
    cxGridDBTableView1 = gridIn(ssepet, QStringLiteral("cxGridDBTableView1"), false);
    cxGridDBTableView2 = gridIn(sonceki, QStringLiteral("cxGridDBTableView2"), false);
    cxGridDBTableView4 = gridIn(sccariekstre, QStringLiteral("cxGridDBTableView4"), true);
    cxGridDBTableView5 = gridIn(syeniler, QStringLiteral("cxGridDBTableView5"), true);
    cxGridDBTableViewkampanyali = gridIn(skampanyali, QStringLiteral("cxGridDBTableViewkampanyali"), true);
    cxGridduyuruBandedDuyuru = gridIn(sTabSheetduyuru, QStringLiteral("cxGridduyuruBandedDuyuru"), false);
    cxGrid1DBTableView1->setTable(&stok);
    cxGridDBTableView1->setTable(&sepet);
    cxGridDBTableView2->setTable(&ONCEKILER);
    cxGridDBTableView4->setTable(&EKSTRE);
    cxGridDBTableView5->setTable(&YENILER);
    cxGridDBTableViewkampanyali->setTable(&kampstok);
    // The announcements grid has no table: it takes unbound rows with these three columns.
    cxGridduyuruBandedDuyuru->useUnboundRows({QStringLiteral("RESIM"), QStringLiteral("BASLIK"), QStringLiteral("ARAMA")});
}

void TForm1::buildLegend(QWidget *legend)
{
    auto *row = new QHBoxLayout(legend);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(tarvik::durumAciklamasi(legend));
}

// The columns the user-type rules act on; their lists declare the rest of their columns.
void TForm1::declareColumns()
{
    // The stock list here; the new-stocks and campaign lists with the information tabs (baglaSekmeler).
    declareStockColumns();
    declareBasketColumns();
}

void TForm1::GirisYap()
{
    int result = 0;
    {
        Tgirisform giris(nullptr); // a window of its own: the desktop is its parent
        giris.bagim = &bagc;
        giris.Bilgim = &sbilgi;
        // The login window gets the customer selection to open after a representative's login.
        giris.cariSecimi = CariSecimiAc;
        result = giris.exec();
    }
    // The login counts only when accepted with a non-blank Disip. Disip is cleared otherwise, so
    // the constructor stops after this call.
    if (result != QDialog::Accepted || sbilgi.Disip().trimmed().isEmpty()) {
        sbilgi.setDisip(QString());
        tarvik::endProcess(0);
        return;
    }
    KullaniciTipiniUygula();
}

void TForm1::KullaniciTipiniUygula()
{
    // Offered before shown, and hidden before withdrawn.
    auto showAndOffer = [](DataGrid *g, const QString &field) {
        g->setColumnOffered(field, true);
        g->setColumnVisible(field, true);
    };
    auto hideAndWithdraw = [](DataGrid *g, const QString &field) {
        g->setColumnVisible(field, false);
        g->setColumnOffered(field, false);
    };
    const QString kalan = QStringLiteral("KALAN");
    // Types 1 and 2 get the account button, KALAN in four grids, the order columns in three, and
    // the reports item. Type 3 loses the basket grid's DURUM column. Type 4 loses the campaign tab
    // and the campaign price columns. Any other type changes nothing.
    switch (sbilgi.MusteriTipi()) {
    case 1:
    case 2:
        musteritus->setVisible(true);
        for (DataGrid *g : {cxGrid1DBTableView1, cxGridDBTableViewkampanyali, cxGridDBTableView1, cxGridDBTableView5})
            showAndOffer(g, kalan);
        for (DataGrid *g : {cxGrid1DBTableView1, cxGridDBTableView5, cxGridDBTableViewkampanyali}) {
            showAndOffer(g, QStringLiteral("ALINANSIPARIS"));
            showAndOffer(g, QStringLiteral("VERILENSIPARIS"));
        }
        R1->setVisible(true);
        break;
    case 3:
        hideAndWithdraw(cxGridDBTableView1, QStringLiteral("DURUM"));
        R1->setVisible(false);
        break;
    case 4:
        // indexOf gives −1 once the tab is gone, so a repeated call removes nothing.
        if (const int i = sPageControl1->indexOf(skampanyali); i >= 0)
            sPageControl1->removeTab(i);
        for (DataGrid *g : {cxGrid1DBTableView1, cxGridDBTableView5}) {
            hideAndWithdraw(g, QStringLiteral("KAMPFIYAT"));
            hideAndWithdraw(g, QStringLiteral("K"));
        }
        R1->setVisible(false);
        break;
    default:
        break;
    }
}

void TForm1::AnaBilgiAl()
{
    kullanicilbl->setText(sbilgi.ADI());
    cariadilbl->setText(sbilgi.CariAdi());
    // One line for the representative: name, then phone, then mail.
    saticilbl->setText(sbilgi.SaticiAdi() + QStringLiteral(" Telefonu: ") + sbilgi.SaticiTelefon() + QStringLiteral(" email: ")
                       + sbilgi.SaticiMail());
}

void TForm1::BildirimKaydet()
{
    // Opened after the login, on the login connection's host, port, credentials and TLS settings.
    // The destructor stops it first.
    channel_ = std::make_unique<tarvik::CallbackChannelManager>();
    channel_->DSHostname = bagc.HostName();
    channel_->DSPort = bagc.Port();
    channel_->credentials = bagc.credentials(); // the channel's connection is the logged-in user's too
    channel_->tls = bagc.tlsSettings();
    channel_->RegisterCallback(std::make_shared<TGeriBildirim>(channel_->ChannelName, [this] { GeriBildirimAlQue(); }));
}

void TForm1::KolonGenislikAyarla(DataGrid *grid)
{
    tarvik::KolonGenislikAyarla(*grid);
}

void TForm1::genelMenuPenceresi(QAction *giris, const std::function<void(std::function<void()>)> &ac)
{
    // The action stays disabled while its window is open. The flow's bitti callback enables it
    // again.
    if (!giris->isEnabled())
        return; // its window is opening or open
    giris->setEnabled(false);
    ac([this, giris] { giris->setEnabled(true); });
}

void TForm1::M1Click()
{
    genelMenuPenceresi(M1, [this](std::function<void()> bitti) { MailGonderAc(this, bagc, sbilgi, std::move(bitti)); });
}

void TForm1::N4Click()
{
    genelMenuPenceresi(N4, [this](std::function<void()> bitti) { SifreDegistirmeIstegiAc(this, bagc, sbilgi, std::move(bitti)); });
}

void TForm1::R1Click()
{
    // Modal to this window from the start: the menu cannot open a second one.
    RaporlariAc(this, bagc, sbilgi);
}

void TForm1::G1Click()
{
    // Goes through closeEvent, which asks first.
    close();
}

void TForm1::musteritusClick()
{
    BaskaCariSec();
}

void TForm1::BaskaCariSec(std::function<void()> bitti)
{
    // The disabled button is the guard against a second selection.
    if (!musteritus->isEnabled())
        return; // a selection is opening
    musteritus->setEnabled(false);
    CariSecimiAc(this, bagc, sbilgi, [this, bitti](int sonuc) {
        musteritus->setEnabled(true);
        // Both a choice (1) and a close without one (0) refresh the window. Only −1, where the
        // counters failed and no window opened, skips the refresh.
        if (sonuc >= 0) {
            AnaBilgiAl();
            SepetYenile();
            BalonYaz(); // the counters are the new account's
            // The stock list belonged to the previous account, so it is emptied and its tab's
            // caption reset.
            if (stok.isOpen())
                stok.emptyTable();
            tarvik::setTabCaption(sPageControl1->tabBar(), sPageControl1->indexOf(sstoklistesi), QStringLiteral("0=Stok Listesi"));
            sPageControl1->setCurrentWidget(sstoklistesi);
            araedit->selectAll();
            araedit->setFocus();
        }
        // bitti runs whatever the outcome.
        if (bitti)
            bitti();
    });
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // The close is always refused here. Only "Evet" ends the program, through endProcess; "Hayır"
    // leaves the window open.
    event->ignore();
    if (MesajGoster(QStringLiteral("Programdan Çıkmak İstiyor musunuz ?"), MesajTuru::Soru, MesajDugmesi::Evet | MesajDugmesi::Hayir,
                    MesajDugmesi::Evet)
        == mrYes)
        tarvik::endProcess(0);
}

void TForm1::httpwwwvesparcom1Click()
{
    tarvik::shellOpen(QStringLiteral("http://") + httpwwwvesparcom1->text() + u'/');
    araedit->selectAll();
    araedit->setFocus();
}
