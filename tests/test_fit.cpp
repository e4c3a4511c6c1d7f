// Nothing a dealer reads is cut off: the real main window against a demo server at the screen widths of
// the dealers' machines (1152, 1153 and 1366 pixels), checked cell by cell with the grids' own report of
// the texts that do not fit, and the tab strip tab by tab. Each width runs in a process of its own whose
// offscreen screen has that width (the column-width rule reads the screen). With TARVIK_FIT_PNG set to a
// folder, a picture of every checked window is saved there:
//   TARVIK_FIT_PNG=/tmp/fit build/tests/tarvik_client_tests --gtest_filter='Fit.*'
// The same file holds what else of the window's look a test can see: the header read by a screen
// reader, the basket's totals keeping their height.

#include "await.h"
#include "demo_login.h"
#include "datagrid.h"
#include "form1.h"
#include "localenv.h"
#include "look.h"
#include "remote_connection.h"
#include "server_process.h"
#include "servermethods.h"
#include "test_support_qt.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <sstream>

using tarvik::DataGrid;

namespace {

const int kWidths[] = {1152, 1153, 1366};
const char *const kChildWidth = "TARVIK_FIT_SCREEN";

QString partName(DataGrid::UnfitText::Part p)
{
    switch (p) {
    case DataGrid::UnfitText::Part::Header: return QStringLiteral("başlık");
    case DataGrid::UnfitText::Part::Cell: return QStringLiteral("hücre");
    case DataGrid::UnfitText::Part::Footer: return QStringLiteral("alt toplam");
    }
    return {};
}

std::string describe(const DataGrid::UnfitText &u)
{
    std::ostringstream s;
    s << partName(u.part).toStdString() << " " << u.caption.toStdString() << " (" << u.field.toStdString() << ")";
    if (u.rowIndex >= 0)
        s << " row " << u.rowIndex;
    s << ": \"" << u.text.toStdString() << "\" needs " << u.needed << " px, has " << u.available;
    return s.str();
}

// The grid's texts that do not fit: none of the columns read whole (numbers, dates, barcodes, rates),
// whether in a cell, the footer or the caption of such a column; a caption of running text may end in
// "…" (it is never cut without the mark), and those are listed in the output.
void expectEverythingReadable(const DataGrid *grid, const QString &what)
{
    SCOPED_TRACE(what.toStdString());
    ASSERT_GT(grid->model()->rowCount(), 0) << "nothing to check";
    int checked = 0;
    for (int c : grid->visibleColumns())
        checked += grid->isFixedContent(c) ? 1 : 0;
    EXPECT_GT(checked, 2) << "too few columns read whole to check";
    for (const DataGrid::UnfitText &u : grid->unfitTexts()) {
        if (u.fixedContent && u.part != DataGrid::UnfitText::Part::Header)
            ADD_FAILURE() << "cut: " << describe(u);
        else
            std::cout << "  elided (" << what.toStdString() << "): " << describe(u) << "\n";
    }
    // Every visible column lies inside the grid: nothing runs past its right edge.
    const QTreeView *view = grid->view();
    for (int c : grid->visibleColumns()) {
        const int right = view->header()->sectionViewportPosition(c) + view->header()->sectionSize(c);
        EXPECT_LE(right, view->viewport()->width()) << grid->caption(c).toStdString() << " runs past the grid";
    }
}

void savePicture(QWidget *w, const QString &name)
{
    const QString dir = qEnvironmentVariable("TARVIK_FIT_PNG");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    w->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

// The main window of the demo dealer as the login leaves it, of user type `type`, filling the screen.
std::unique_ptr<TForm1> mainWindow(int type)
{
    auto w = std::make_unique<TForm1>(false);
    demoGirisi(w->bagc); // as the login leaves the template
    tarvik::RemoteConnection c;
    tarvik::SunucuAyarla(c);
    demoGirisi(c);
    c.open();
    TServerMethods1Client proxy(c.DBXConnection());
    const TSonucBilgisi *kayit = proxy.BuyukGetir(BilgisayarIdAl());
    EXPECT_NE(kayit, nullptr);
    if (kayit)
        w->sbilgi.Kopyala(*kayit);
    c.close();
    w->sbilgi.setMusteriTipi(type);
    w->KullaniciTipiniUygula();
    w->AnaBilgiAl();
    w->setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    w->showMaximized();
    const int width = QGuiApplication::primaryScreen()->availableGeometry().width();
    EXPECT_TRUE(waitUntil([&] { return w->isVisible() && w->width() == width; })) << "window " << w->width() << " px wide";
    return w;
}

// Lets queued work (the grids' width rules, layouts) run.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void searchStocks(TForm1 &w, const QString &text)
{
    w.araedit->setText(text);
    w.SpeedButton2->click();
    ASSERT_TRUE(waitUntil([&] { return w.araedit->isEnabled(); }, 60000));
    settle();
    ASSERT_GT(w.stok.recordCount(), 0) << text.toStdString();
}

void checkStockList(int width, int type, const QString &name)
{
    RecordedBoxes boxes;
    auto w = mainWindow(type);
    searchStocks(*w, QStringLiteral("FREN"));
    const bool narrow = w->width() < 1153;
    EXPECT_EQ(w->cxGrid1DBTableView1->isColumnVisible(QStringLiteral("Fiyat Bilgisi")), narrow);
    if (type == 1) {
        EXPECT_TRUE(w->cxGrid1DBTableView1->isColumnVisible(QStringLiteral("KALAN")));
    }
    expectEverythingReadable(w->cxGrid1DBTableView1, name);
    savePicture(w.get(), QStringLiteral("fit-%1-%2").arg(width).arg(name));
    EXPECT_TRUE(boxes.shown.empty());
    waitUntil([] { return tarvik::pendingBackgroundWork() == 0; }, 30000);
}

void fillBasket(int lines)
{
    tarvik::RemoteConnection c;
    tarvik::SunucuAyarla(c);
    demoGirisi(c);
    c.open();
    TServerMethods1Client proxy(c.DBXConnection());
    auto identity = [] {
        auto b = std::make_unique<TSonucBilgisi>();
        b->setCARINO(100);
        b->setSirano(1);
        return b;
    };
    const tarvik::DataTable stocks = proxy.StokAraGetir(QStringLiteral("FREN"), identity());
    ASSERT_GE(stocks.rowCount(), lines);
    // Large quantities and prices, so that amounts and their sum have thousands.
    for (int i = 0; i < lines; ++i) {
        const int stokno = stocks.value(i, u"STOK_STOKNO").toInt();
        ASSERT_EQ(proxy.SepetEkle2(identity(), 100, stokno, QString(), QString(), 125 + 37 * i, 20, 1234.56 + 311.17 * i, 10, 1,
                                   0, 0, 0, 0),
                  1);
    }
    c.close();
}

void checkBasket(int width)
{
    RecordedBoxes boxes;
    auto w = mainWindow(0);
    w->sPageControl1->setCurrentWidget(w->ssepet);
    ASSERT_TRUE(waitUntil([&] { return w->cxGridDBTableView1->isEnabled() && w->bitenUyarilar() >= 1; }, 60000));
    settle();
    // Every line selected: the totals show the largest sums.
    w->Button4->click();
    ASSERT_TRUE(waitUntil([] { return tarvik::pendingBackgroundWork() == 0; }, 60000));
    settle();
    EXPECT_FALSE(w->cxGridDBTableView1->footerText(QStringLiteral("NETTUTAR")).isEmpty());
    expectEverythingReadable(w->cxGridDBTableView1, QStringLiteral("sepet"));
    for (QLabel *l : {w->aratoplaml, w->indiriml, w->nettutarl, w->vergil, w->geneltoplaml}) {
        if (l->isVisibleTo(w.get())) {
            EXPECT_GE(l->contentsRect().width(), l->fontMetrics().horizontalAdvance(l->text())) << l->text().toStdString();
        }
    }
    savePicture(w.get(), QStringLiteral("fit-%1-sepet").arg(width));
    waitUntil([] { return tarvik::pendingBackgroundWork() == 0; }, 30000);
    EXPECT_TRUE(boxes.shown.empty());
}

// The new-stock and campaign lists, whose widths follow the same rule as the basket's.
void checkInformationTabs(int width)
{
    RecordedBoxes boxes;
    auto w = mainWindow(0);
    const std::tuple<QWidget *, DataGrid *, const char *> tabs[] = {
        {w->syeniler, w->cxGridDBTableView5, "yeni-stoklar"},
        {w->skampanyali, w->cxGridDBTableViewkampanyali, "kampanyali"},
    };
    for (const auto &[page, grid, name] : tabs) {
        const int loads = w->bitenSekmeYuklemeleri();
        w->sPageControl1->setCurrentWidget(page);
        ASSERT_TRUE(waitUntil([&] { return w->bitenSekmeYuklemeleri() > loads; }, 60000)) << name;
        settle();
        expectEverythingReadable(grid, QString::fromLatin1(name));
        savePicture(w.get(), QStringLiteral("fit-%1-%2").arg(width).arg(QString::fromLatin1(name)));
    }
    waitUntil([] { return tarvik::pendingBackgroundWork() == 0; }, 30000);
    EXPECT_TRUE(boxes.shown.empty());
}

// The tab strip: every tab in the strip (none behind scroll arrows), its title whole on one line, its
// badge inside the tab beside the icon and clear of the title, and no tab moving when badges come.
void checkTabs(int width)
{
    RecordedBoxes boxes;
    auto w = mainWindow(0);
    settle();
    auto *bar = qobject_cast<tarvik::WrappingTabBar *>(w->sPageControl1->tabBar());
    ASSERT_NE(bar, nullptr) << "the tab control wraps its tabs";
    // The counters' captions as the server's first answer writes them, without counts, then with.
    const std::pair<QWidget *, const char16_t *> titles[] = {
        {w->ssepet, u"Sepet"},       {w->syeniler, u"Yeni Stoklar"},     {w->skampanyali, u"Kampanyalı"},
        {w->sTabSheetduyuru, u"Duyurular"}, {w->sTabbakiyeler, u"Bakiyeler"},
    };
    const int counts[] = {12, 1500, 48, 3, 7};
    for (const auto &[page, title] : titles)
        tarvik::setTabCaption(bar, w->sPageControl1->indexOf(page), u"0=" + QString::fromUtf16(title));
    settle();
    std::vector<QRect> before;
    for (int i = 0; i < bar->count(); ++i)
        before.push_back(bar->tabRectAt(i));
    for (std::size_t k = 0; k < std::size(titles); ++k)
        tarvik::setTabCaption(bar, w->sPageControl1->indexOf(titles[k].first),
                              QString::number(counts[k]) + u'=' + QString::fromUtf16(titles[k].second));
    w->sPageControl1->setCurrentWidget(w->sTabbakiyeler); // the last tab, selected, with its badge
    settle();
    const QRect strip = bar->rect();
    const QFontMetrics fm(bar->font());
    for (int i = 0; i < bar->count(); ++i) {
        SCOPED_TRACE(bar->tabText(i).toStdString());
        const QRect r = bar->tabRectAt(i);
        EXPECT_EQ(r, before[static_cast<std::size_t>(i)]) << "the tab moved when the badges came";
        EXPECT_TRUE(strip.contains(r)) << "tab outside the strip";
        const tarvik::TabLabelLayout l = bar->labelLayout(i);
        EXPECT_TRUE(r.contains(l.icon));
        EXPECT_LE(l.title.height(), fm.height()) << "title broken over lines";
        EXPECT_TRUE(l.textArea.contains(l.title)) << "title cut";
        if (!l.badgeText.isEmpty()) {
            EXPECT_TRUE(r.contains(l.badge)) << "badge cut";
            EXPECT_FALSE(l.badge.intersects(l.title)) << "badge over the title";
            EXPECT_FALSE(l.badge.intersects(l.icon)) << "badge over the icon";
        }
    }
    EXPECT_FALSE(bar->labelLayout(w->sPageControl1->indexOf(w->sTabbakiyeler)).badgeText.isEmpty());
    EXPECT_GE(w->sPageControl1->currentWidget()->mapTo(w.get(), QPoint(0, 0)).y(),
              bar->mapTo(w.get(), QPoint(0, bar->sizeHint().height())).y())
        << "the pages start below the last row of tabs";
    savePicture(w.get(), QStringLiteral("fit-%1-sekmeler").arg(width));
    waitUntil([] { return tarvik::pendingBackgroundWork() == 0; }, 30000);
}

// One width, in a process whose screen has that width.
void checkAtThisWidth()
{
    const int width = qEnvironmentVariableIntValue(kChildWidth);
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().width(), width) << "the screen is not as asked";
    if (!qEnvironmentVariableIsEmpty("TARVIK_FIT_PNG"))
        tarvik::applyZirconLook(); // pictures as the program looks
    {
        SCOPED_TRACE("dealer's stock list");
        checkStockList(width, 0, QStringLiteral("stok-bayi"));
    }
    {
        SCOPED_TRACE("representative's stock list");
        checkStockList(width, 1, QStringLiteral("stok-temsilci"));
    }
    {
        SCOPED_TRACE("basket");
        checkBasket(width);
    }
    {
        SCOPED_TRACE("new stocks and campaign stocks");
        checkInformationTabs(width);
    }
    {
        SCOPED_TRACE("tabs");
        checkTabs(width);
    }
}

} // namespace

TEST(Fit, NothingADealerReadsIsCutAtTheirScreenWidths)
{
    if (qEnvironmentVariableIsSet(kChildWidth)) {
        checkAtThisWidth();
        return;
    }
    QTemporaryDir dir;
    ServerProcess server({QStringLiteral("--db"), dir.filePath(QStringLiteral("demo.db")), QStringLiteral("--demo"),
                          QStringLiteral("--demo-stocks"), QStringLiteral("2000"), QStringLiteral("--demo-user"),
                          QStringLiteral("dealer")});
    ASSERT_NE(server.port(), 0);
    qputenv("TARVIK_SERVER", server.address().toUtf8());
    fillBasket(6);
    qunsetenv("TARVIK_SERVER");
    for (int width : kWidths) {
        SCOPED_TRACE(width);
        // The offscreen platform's screen of this width, 768 high as a laptop's.
        const QString config = dir.filePath(QStringLiteral("screen-%1.json").arg(width));
        QFile f(config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // No window frame: the maximised window is as wide as the screen.
        f.write(QStringLiteral(R"({"windowFrameMargins": false,
                                   "screens": [{"name": "fit", "x": 0, "y": 0, "width": %1, "height": 768,
                                                "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                    .arg(width)
                    .toUtf8());
        f.close();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
        env.insert(QString::fromLatin1(kChildWidth), QString::number(width));
        env.insert(QStringLiteral("TARVIK_SERVER"), server.address());
        env.insert(QStringLiteral("HOME"), dir.path()); // the child's own settings and documents
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=Fit.NothingADealerReadsIsCutAtTheirScreenWidths")});
        ASSERT_TRUE(child.waitForStarted(10000));
        ASSERT_TRUE(child.waitForFinished(95000)) << "no end at " << width;
        const QByteArray out = child.readAll();
        std::cout << "---- " << width << " px\n" << out.toStdString();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << "faults at " << width << " px (above)";
    }
}

TEST(WindowLook, HeaderValuesAreReadByTheirValueAndLabelledByTheirCaption)
{
    TForm1 w(false);
    w.sbilgi.setADI(QStringLiteral("AHMET YILMAZ"));
    w.sbilgi.setCariAdi(QStringLiteral("YILMAZ OTO YEDEK PARÇA"));
    w.sbilgi.setSaticiAdi(QStringLiteral("MEHMET"));
    w.sbilgi.setSaticiTelefon(QStringLiteral("0555 000 00 00"));
    w.sbilgi.setSaticiMail(QStringLiteral("mehmet@example.com"));
    w.AnaBilgiAl();
    w.show();
    const std::pair<QLabel *, const char16_t *> labels[] = {
        {w.kullanicilbl, u"Kullanıcı: "}, {w.cariadilbl, u"Firma: "}, {w.saticilbl, u"Temsilci: "}};
    for (const auto &[label, caption] : labels) {
        SCOPED_TRACE(label->text().toStdString());
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(label);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(QAccessible::Name), label->text());
        EXPECT_FALSE(label->text().isEmpty());
        bool labelled = false;
        for (const auto &[other, relation] : a->relations(QAccessible::Label))
            labelled = labelled || (other && other->text(QAccessible::Name) == QString::fromUtf16(caption));
        EXPECT_TRUE(labelled) << "not labelled by its caption";
    }
    EXPECT_TRUE(w.saticilbl->text().contains(QStringLiteral("mehmet@example.com")));
}

TEST(WindowLook, BasketTotalsKeepTheirHeightWhenRowsHide)
{
    TForm1 w(false);
    w.resize(1366, 768);
    w.show();
    w.sPageControl1->setCurrentWidget(w.ssepet);
    auto *bilgi = w.ssepet->findChild<QGroupBox *>();
    ASSERT_NE(bilgi, nullptr);
    auto lines = [](double indirim, double vergi) {
        tarvik::DataTable t;
        t.addColumn(QStringLiteral("SEC"), tarvik::DbxType::Int32);
        t.addColumn(QStringLiteral("TUTAR"), tarvik::DbxType::Double);
        t.addColumn(QStringLiteral("INDIRIMTUTAR"), tarvik::DbxType::Double);
        t.addColumn(QStringLiteral("VERGITUTARI"), tarvik::DbxType::Double);
        t.appendRow({1, 1000.0, indirim, vergi});
        return t;
    };
    w.sepet.assignDataPacket(lines(50, 180));
    w.SepetToplamHesapla();
    settle();
    ASSERT_TRUE(w.indiriml->isVisibleTo(w.ssepet));
    const int height = bilgi->height();
    const QRect total = w.geneltoplaml->geometry();
    for (const auto &[indirim, vergi] : {std::pair{0.0, 180.0}, std::pair{50.0, 0.0}, std::pair{0.0, 0.0}, std::pair{50.0, 180.0}}) {
        SCOPED_TRACE(indirim + vergi);
        w.sepet.assignDataPacket(lines(indirim, vergi));
        w.SepetToplamHesapla();
        settle();
        EXPECT_EQ(w.indiriml->isVisibleTo(w.ssepet), indirim > 1);
        EXPECT_EQ(bilgi->height(), height);
        EXPECT_EQ(w.geneltoplaml->geometry(), total); // "Genel Toplam" stays where it was
    }
}
