// The information tabs of the main window (new stocks, campaign stocks, announcements, previous orders,
// account statement) against a real tarvik-server, and the pieces they are made of: the statement's running
// balance and the hexadecimal picture text.

#include "await.h"
#include "demo_login.h"
#include "ayrinti_evrak.h"
#include "datagrid.h"
#include "controls.h"
#include "errors.h"
#include "form1.h"
#include "hexcoz.h"
#include "look.h"
#include "localenv.h"
#include "relay_server.h"
#include "remote_connection.h"
#include "server_process.h"
#include "servermethods.h"
#include "test_support_qt.h"
#include "test_support_widgets.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <optional>

using tarvik::DataGrid;
using tarvik::DbxType;
using tarvik::MemTable;

// ---- pieces without a server ------------------------------------------------------------------------

TEST(HexCoz, PairsOfDigitsBecomeBytes)
{
    // Each case pairs a text with the bytes HexCoz must return. Two digits make one byte and
    // either letter case is accepted. An odd last digit stands alone, so "ABC" gives 0xAB and then
    // 0x0C. An empty text gives an empty array.
    const struct
    {
        const char *text;
        QByteArray bytes;
    } cases[] = {
        {"4A4b", QByteArray("\x4A\x4B", 2)},
        {"ABC", QByteArray("\xAB\x0C", 2)},
        {"", QByteArray()},
        {"0", QByteArray("\x00", 1)},
        {"ff00Fe", QByteArray("\xFF\x00\xFE", 3)},
        {"FFD8FFE0", QByteArray("\xFF\xD8\xFF\xE0", 4)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HexCoz(QString::fromLatin1(c.text)), c.bytes);
    }
}

// Each text holds at least one character outside 0-9, A-F and a-f: at the start, in the middle, at
// the end, as a space, a dash or a non-Latin letter. HexCoz must throw tarvik::ConversionError for
// it rather than return bytes.
TEST(HexCoz, ANonHexCharacterIsAConversionErrorThatNamesIt)
{
    for (const char16_t *text : {u"4G", u"G4", u"4A 4B", u"4A-", u"ğ1", u"ABCx"}) {
        const QString t = QString::fromUtf16(text);
        SCOPED_TRACE(t.toStdString());
        // A normal return from HexCoz fails the case. Only ConversionError is caught, so any other
        // exception ends the test with its own failure.
        try {
            HexCoz(t);
            ADD_FAILURE() << "no error";
        } catch (const tarvik::ConversionError &e) {
            // Only the start of the message is compared; the rest of it may differ from one text
            // to the next.
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Resim verisi çözülemedi"))) << e.message().toStdString();
        }
    }
}

// Each inner vector is one table. EkstreBakiyeHesapla must write the running sum of BORC minus
// ALACAK into BAKIYE, and into D "B" when that sum is positive, "A" when it is negative and a
// space at zero. First case: 100−0=100 "B", 100−40=60 "B", 60−60=0 " ".
TEST(Tabs, StatementRunningBalance)
{
    // A default QVariant stands for an amount the server left empty.
    const QVariant null;
    struct Row
    {
        QVariant borc, alacak;
        double bakiye;
        const char *d;
    };
    const std::vector<std::vector<Row>> cases = {
        {{100.0, 0.0, 100, "B"}, {0.0, 40.0, 60, "B"}, {0.0, 60.0, 0, " "}},
        {{0.0, 25.0, -25, "A"}},
        {{null, 10.0, -10, "A"}, {30.0, null, 20, "B"}, {null, null, 20, "B"}}, // empty amounts count as 0
        {{0.1, 0.0, 0.1, "B"}, {0.2, 0.0, 0.3, "B"}, {0.0, 0.3, 0, " "}},    // a money balance of 0,00 is 0
        {},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        // The column order matters to the assertions below: index 3 is BAKIYE and index 4 is D, a
        // one-character wide string.
        MemTable t(QStringLiteral("EKSTRE"));
        t.createTable({{QStringLiteral("CARINO"), DbxType::Int32},
                       {QStringLiteral("BORC"), DbxType::Double},
                       {QStringLiteral("ALACAK"), DbxType::Double},
                       {QStringLiteral("BAKIYE"), DbxType::Double},
                       {QStringLiteral("D"), DbxType::WideString, 1}});
        for (const Row &r : cases[i])
            t.appendRecord({7, r.borc, r.alacak, 999.0, QStringLiteral("X")}); // the server's values are overwritten
        // EkstreBakiyeHesapla is static and rewrites the given table in place.
        TForm1::EkstreBakiyeHesapla(t);
        // The computation adds and removes no rows.
        ASSERT_EQ(t.recordCount(), static_cast<int>(cases[i].size()));
        for (std::size_t r = 0; r < cases[i].size(); ++r) {
            SCOPED_TRACE(r);
            EXPECT_DOUBLE_EQ(t.value(static_cast<int>(r), 3).toDouble(), cases[i][r].bakiye);
            EXPECT_EQ(t.value(static_cast<int>(r), 4).toString(), QString::fromLatin1(cases[i][r].d));
        }
        // Afterwards the cursor stands on the first row, or at -1 when there are none, and the
        // table's controls are enabled again.
        EXPECT_EQ(t.recNo(), t.recordCount() ? 0 : -1);
        EXPECT_FALSE(t.controlsDisabled());
    }
}

// ---- the tabs against the demo server ------------------------------------------------------------------

namespace {

// Each test gets its own temporary data folder, its own server process with a demo database of 300
// stocks and the user "dealer", and a logged-in, shown main window. The expected counts are
// fetched from the server over a separate connection before the window loads any tab.
class TabsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An ASSERT inside SetUp stops the test before its body runs.
        ASSERT_TRUE(home_.isValid());
        tarvik::EnvironmentSources sources;
        // The data folder is pointed at the temporary folder. The previous sources are kept so
        // TearDown can put them back.
        sources.dataFolder = [dir = home_.path()] { return dir; };
        previousSources_ = tarvik::setEnvironmentSources(sources);
        previousPause_ = tarvik::setPauseFunction([](int) {}); // a failed connection check fails at once
        server_.emplace(QStringList{QStringLiteral("--db"), home_.filePath(QStringLiteral("demo.db")), QStringLiteral("--demo"),
                                    QStringLiteral("--demo-stocks"), QStringLiteral("300"), QStringLiteral("--demo-user"),
                                    QStringLiteral("dealer")});
        // A port of 0 means the server process is not listening.
        ASSERT_NE(server_->port(), 0);
        // The server's address is handed over through TARVIK_SERVER. TearDown unsets it again.
        qputenv("TARVIK_SERVER", server_->address().toUtf8());
        if (!qEnvironmentVariableIsEmpty("TARVIK_SEKME_PNG"))
            tarvik::applyZirconLook(); // pictures as the program looks
        window_ = std::make_unique<TForm1>(false);
        TForm1 &w = *window_;
        demoGirisi(w.bagc);
        {
            // The identity record the login would have fetched for this computer.
            tarvik::RemoteConnection c;
            // This connection is set up the same way as the window's, so it reaches the same
            // server with the same login.
            tarvik::SunucuAyarla(c);
            demoGirisi(c);
            c.open();
            TServerMethods1Client proxy(c.DBXConnection());
            // The identity record is copied into w.sbilgi before this connection closes.
            const TSonucBilgisi *kayit = proxy.BuyukGetir(BilgisayarIdAl());
            ASSERT_NE(kayit, nullptr);
            w.sbilgi.Kopyala(*kayit);
            // These counts are the expected results. Because they are read from the server, the
            // assertions follow whatever the demo database holds, not fixed numbers.
            yeniler_ = proxy.YenilerVer2(w.sbilgi.CARINO()).rowCount();
            kampanyali_ = proxy.KampanyaliVer2(w.sbilgi.CARINO(), w.sbilgi.MusteriTipi()).rowCount();
            oncekiler_ = proxy.OncekiSiparisler(w.sbilgi.CARINO())->table().rowCount();
            const tarvik::DataTable ekstre = proxy.CariEkstreVer(w.sbilgi.CARINO())->table();
            ekstre_ = ekstre.rowCount();
            // ekstreBakiye_ sums BORC minus ALACAK over all rows; the window's last BAKIYE must
            // match it.
            for (int r = 0; r < ekstre.rowCount(); ++r)
                ekstreBakiye_ += ekstre.real(r, ekstre.indexOf(u"BORC")) - ekstre.real(r, ekstre.indexOf(u"ALACAK"));
            duyurular_ = static_cast<int>(proxy.AcilisEkranlarVer2()->Ekranlar().size());
            c.close();
        }
        // The user type is applied first, then the main information is fetched, then the window is
        // shown. The fixed size keeps the grabbed pictures alike.
        w.KullaniciTipiniUygula();
        w.AnaBilgiAl();
        w.resize(1500, 950);
        w.show();
    }
    // The steps run in reverse order of SetUp: background work ends, the window is destroyed, and
    // then the pause function, environment sources and variable are restored.
    void TearDown() override
    {
        // Loads still running end before the window goes.
        if (window_)
            waitUntil([] { return tarvik::pendingBackgroundWork() == 0; }, 30000);
        window_.reset();
        tarvik::setPauseFunction(previousPause_);
        tarvik::setEnvironmentSources(previousSources_);
        qunsetenv("TARVIK_SERVER");
    }

    // Destroying the ServerProcess stops the server, so later loads find nothing listening.
    // serverPort must not be called after this.
    void stopServer() { server_.reset(); }
    quint16 serverPort() const { return server_->port(); }

    // Runs `start` and waits until `loads` more tab loads have ended.
    bool loaded(const std::function<void()> &start, int loads = 1)
    {
        // The target is taken before start() runs, so a load that ends inside start() still
        // counts. Loads that ended earlier in the test are not counted toward it.
        const int target = window_->bitenSekmeYuklemeleri() + loads;
        start();
        // Capturing by reference holds, since waitUntil returns before target goes out of scope.
        return waitUntil([&] { return window_->bitenSekmeYuklemeleri() >= target; }, 30000);
    }
    // Qt signals no change when the page is already current. Tests therefore switch to
    // sstoklistesi first whenever the page may already be showing.
    bool showTab(QWidget *page)
    {
        return loaded([&] { window_->sPageControl1->setCurrentWidget(page); });
    }
    QString caption(QWidget *page) const
    {
        return window_->sPageControl1->tabBar()->tabText(window_->sPageControl1->indexOf(page));
    }
    // With TARVIK_SEKME_PNG set to a folder, a picture of the window as it is now (docs/screenshots/sekme-*.png:
    // TARVIK_SEKME_PNG=docs/screenshots build/tests/tarvik_client_tests --gtest_filter=TabsTest.Each*).
    void grab(const QString &name)
    {
        // Without the variable nothing is saved, so ordinary runs write no pictures.
        const QString dir = qEnvironmentVariable("TARVIK_SEKME_PNG");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        // Pending paint events run first, so the picture shows the current state.
        QApplication::processEvents();
        window_->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
    }

    std::unique_ptr<TForm1> window_;
    // Row counts read straight from the server in SetUp, against which each tab's table is
    // checked.
    int yeniler_ = 0, kampanyali_ = 0, oncekiler_ = 0, ekstre_ = 0, duyurular_ = 0;
    double ekstreBakiye_ = 0;

private:
    // server_ is declared after home_, so it is destroyed first: the server process ends before
    // its database folder is removed.
    QTemporaryDir home_;
    // An optional lets the server start in SetUp once the folder exists, and lets stopServer end
    // it early.
    std::optional<ServerProcess> server_;
    tarvik::EnvironmentSources previousSources_;
    tarvik::PauseFunction previousPause_;
};

} // namespace

// Each tab is shown in turn and checked against the counts from SetUp: caption, columns, menus,
// footers and masks. Two tabs are then shown again to check their rows are replaced, not added.
TEST_F(TabsTest, EachTabShowsTheServersList)
{
    TForm1 &w = *window_;
    // RecordedBoxes takes every message box instead of showing it. The last line requires that
    // none came.
    RecordedBoxes boxes;
    ASSERT_GT(yeniler_, 0);
    ASSERT_GT(kampanyali_, 0);
    ASSERT_GT(oncekiler_, 0);
    // More than one statement row, so the running balance is checked across rows.
    ASSERT_GT(ekstre_, 1);

    // New stocks: the count caption, the footer count under OEM1 once it is shown.
    ASSERT_TRUE(showTab(w.syeniler));
    EXPECT_EQ(w.YENILER.recordCount(), yeniler_);
    EXPECT_EQ(static_cast<int>(w.cxGridDBTableView5->rowsInOrder().size()), yeniler_);
    EXPECT_EQ(caption(w.syeniler), QString::number(yeniler_) + QStringLiteral("=Yeni Stoklar"));
    EXPECT_TRUE(w.cxGridDBTableView5->isEnabled());
    // The busy indicator is hidden once the load has ended.
    EXPECT_FALSE(w.gifyeniler->isVisibleTo(&w));
    EXPECT_EQ(w.YENILER.displayMask(w.YENILER.fieldIndex(u"NETFIYAT")), QStringLiteral("#,###,##0.00"));
    EXPECT_TRUE(w.cxGridDBTableView5->isColumnVisible(QStringLiteral("K")));
    // OEM1 starts hidden but is offered for the user to show; STOK_STOKNO is not offered at all.
    EXPECT_FALSE(w.cxGridDBTableView5->isColumnVisible(QStringLiteral("OEM1")));
    EXPECT_TRUE(w.cxGridDBTableView5->isColumnOffered(QStringLiteral("OEM1")));
    EXPECT_FALSE(w.cxGridDBTableView5->isColumnOffered(QStringLiteral("STOK_STOKNO")));
    grab(QStringLiteral("sekme-yeni-stoklar"));
    w.cxGridDBTableView5->setColumnVisible(QStringLiteral("OEM1"), true);
    EXPECT_EQ(w.cxGridDBTableView5->footerText(QStringLiteral("OEM1")), QString::number(yeniler_));
    // Hidden again, so the grid is left as the load made it.
    w.cxGridDBTableView5->setColumnVisible(QStringLiteral("OEM1"), false);

    ASSERT_TRUE(showTab(w.skampanyali));
    EXPECT_EQ(w.kampstok.recordCount(), kampanyali_);
    EXPECT_EQ(caption(w.skampanyali), QString::number(kampanyali_) + QStringLiteral("=Kampanyalı"));
    EXPECT_TRUE(w.cxGridDBTableViewkampanyali->isEnabled());
    grab(QStringLiteral("sekme-kampanyali"));

    // Previous orders: fitted to their content, the notes at 200 px.
    ASSERT_TRUE(showTab(w.sonceki));
    EXPECT_EQ(w.ONCEKILER.recordCount(), oncekiler_);
    EXPECT_EQ(w.cxGridDBTableView2->columnWidth(QStringLiteral("VERENINNOTU")), 200);
    EXPECT_EQ(w.cxGridDBTableView2->columnWidth(QStringLiteral("ALANNOTU")), 200);
    // Only the two note columns have a fixed width. A KARGOADI wider than 60 px shows the other
    // columns were fitted.
    EXPECT_GT(w.cxGridDBTableView2->columnWidth(QStringLiteral("KARGOADI")), 60);
    EXPECT_EQ(w.cxGridDBTableView2->rowMenu(), w.poponceki);
    // Separators become "-", so a menu's layout is compared as a single list.
    const auto entries = [](QMenu *menu) {
        QStringList texts;
        for (const QAction *a : menu->actions())
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return texts;
    };
    EXPECT_EQ(entries(w.poponceki), QStringList({QStringLiteral("Siparişi İncele"), QStringLiteral("-"), QStringLiteral("Sipariş Bakiyeleriniz"),
                                                 QStringLiteral("-"), QStringLiteral("Tüm Siparişler"), QStringLiteral("-"),
                                                 QStringLiteral("Siparişi Tekrarla")}));
    EXPECT_EQ(entries(w.popekstre), QStringList({QStringLiteral("Hareket İncele")}));
    grab(QStringLiteral("sekme-onceki-siparisler"));

    // Statement: the running balance in the server's order, which a header click does not change.
    ASSERT_TRUE(showTab(w.sccariekstre));
    ASSERT_EQ(w.EKSTRE.recordCount(), ekstre_);
    const int bakiye = w.EKSTRE.fieldIndex(u"BAKIYE"), d = w.EKSTRE.fieldIndex(u"D");
    // The last row's balance is the total of the whole statement.
    const double son = w.EKSTRE.value(ekstre_ - 1, bakiye).toDouble();
    // A tolerance of 0.005 allows for rounding to money precision.
    EXPECT_NEAR(son, ekstreBakiye_, 0.005);
    EXPECT_EQ(w.EKSTRE.value(ekstre_ - 1, d).toString(), son > 0 ? QStringLiteral("B") : son < 0 ? QStringLiteral("A") : QStringLiteral(" "));
    EXPECT_FALSE(w.cxGridDBTableView4->isSortingEnabled());
    EXPECT_EQ(w.EKSTRE.displayMask(bakiye), QStringLiteral("#,###,##0.00"));
    QHeaderView *header = w.cxGridDBTableView4->view()->header();
    const int borc = w.cxGridDBTableView4->columnIndex(QStringLiteral("BORC"));
    // This clicks 10 px into the BORC header section. With sorting disabled, the rows must stay in
    // source order 0..n-1.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(borc) + 10, header->height() / 2));
    std::vector<int> inOrder(static_cast<std::size_t>(ekstre_));
    std::iota(inOrder.begin(), inOrder.end(), 0);
    EXPECT_EQ(w.cxGridDBTableView4->rowsInOrder(), inOrder);
    double borcToplam = 0, alacakToplam = 0;
    for (int r = 0; r < ekstre_; ++r) {
        borcToplam += w.EKSTRE.value(r, w.EKSTRE.fieldIndex(u"BORC")).toDouble();
        alacakToplam += w.EKSTRE.value(r, w.EKSTRE.fieldIndex(u"ALACAK")).toDouble();
    }
    // Footers hold the column totals, formatted with the same mask as the cells.
    EXPECT_EQ(w.cxGridDBTableView4->footerText(QStringLiteral("BORC")), tarvik::formatFloat(borcToplam, u"#,###,##0.00"));
    EXPECT_EQ(w.cxGridDBTableView4->footerText(QStringLiteral("ALACAK")), tarvik::formatFloat(alacakToplam, u"#,###,##0.00"));
    EXPECT_EQ(w.cxGridDBTableView4->rowMenu(), w.popekstre);
    grab(QStringLiteral("sekme-cari-ekstre"));

    // Announcements: one 605 × 405 picture per row, decoded from the hexadecimal text.
    ASSERT_TRUE(showTab(w.sTabSheetduyuru));
    // The announcements are held as unbound rows, not in a MemTable.
    tarvik::UnboundRows *rows = w.cxGridduyuruBandedDuyuru->unboundRows();
    ASSERT_EQ(rows->rowCount(), duyurular_);
    // AnnouncementActions overwrites row 1 and needs row 0's action, so more than two rows are
    // required.
    ASSERT_GT(duyurular_, 2);
    // RESIM holds the bytes decoded from the hexadecimal text, and QImage must recognise them as a
    // picture.
    const QImage resim = QImage::fromData(rows->value(0, QStringLiteral("RESIM")).toByteArray());
    EXPECT_FALSE(resim.isNull());
    EXPECT_EQ(rows->value(0, QStringLiteral("ARAMA")).toString(), QStringLiteral("#KAMPANYA#"));
    EXPECT_FALSE(rows->value(0, QStringLiteral("BASLIK")).toString().isEmpty());
    // The row height and the RESIM column width match the picture size.
    EXPECT_EQ(w.cxGridduyuruBandedDuyuru->rowHeight(), 405);
    EXPECT_EQ(w.cxGridduyuruBandedDuyuru->columnWidth(QStringLiteral("RESIM")), 605);
    grab(QStringLiteral("sekme-duyurular"));

    // Shown again, each tab loads again and still holds the server's rows once.
    ASSERT_TRUE(showTab(w.syeniler));
    EXPECT_EQ(w.YENILER.recordCount(), yeniler_);
    ASSERT_TRUE(showTab(w.sTabSheetduyuru));
    // rows is the same UnboundRows object as before; a reload refills it rather than appending to
    // it.
    EXPECT_EQ(rows->rowCount(), duyurular_);
    EXPECT_TRUE(boxes.shown.empty());
}

// Each tab's show handler is called three times in a row, so its loads overlap. Once all three
// loads have ended, the table must hold the server's rows exactly once.
TEST_F(TabsTest, OverlappingLoadsOfATabEndWithOneConsistentTable)
{
    TForm1 &w = *window_;
    RecordedBoxes boxes;
    const struct
    {
        const char *name;
        std::function<void()> show;
        std::function<int()> rows;
        int expected;
    } tabs[] = {
        {"yeniler", [&] { w.syenilerShow(); }, [&] { return w.YENILER.recordCount(); }, yeniler_},
        {"kampanyali", [&] { w.skampanyaliShow(); }, [&] { return w.kampstok.recordCount(); }, kampanyali_},
        {"oncekiler", [&] { w.soncekiShow(); }, [&] { return w.ONCEKILER.recordCount(); }, oncekiler_},
        {"ekstre", [&] { w.sccariekstreShow(); }, [&] { return w.EKSTRE.recordCount(); }, ekstre_},
        {"duyurular", [&] { w.sTabSheetduyuruShow(); }, [&] { return w.cxGridduyuruBandedDuyuru->unboundRows()->rowCount(); }, duyurular_},
    };
    for (const auto &t : tabs) {
        SCOPED_TRACE(t.name);
        // The second show starts while the first load still runs.
        ASSERT_TRUE(loaded(
            [&] {
                t.show();
                t.show();
                t.show();
            },
            3));
        EXPECT_EQ(t.rows(), t.expected);
    }
    EXPECT_EQ(caption(w.syeniler), QString::number(yeniler_) + QStringLiteral("=Yeni Stoklar"));
    EXPECT_EQ(static_cast<int>(w.cxGridDBTableView5->rowsInOrder().size()), yeniler_);
    EXPECT_NEAR(w.EKSTRE.value(ekstre_ - 1, w.EKSTRE.fieldIndex(u"BAKIYE")).toDouble(), ekstreBakiye_, 0.005);
    // After overlapping loads each grid must report both isEnabled and isAttached. The grid's name
    // is printed on failure.
    for (DataGrid *g : {w.cxGridDBTableView5, w.cxGridDBTableViewkampanyali, w.cxGridDBTableView2, w.cxGridDBTableView4})
        EXPECT_TRUE(g->isEnabled() && g->isAttached()) << g->objectName().toStdString();
    EXPECT_TRUE(boxes.shown.empty());
}

// Every tab is loaded while the server runs, so each holds rows. The server is then stopped and
// each tab shown again.
TEST_F(TabsTest, AFailedLoadShowsTheBoxOnceAndKeepsTheRows)
{
    TForm1 &w = *window_;
    const struct
    {
        const char *name;
        QWidget *page;
        DataGrid *grid;
        tarvik::BusyIndicator *indicator;
        std::function<int()> rows;
    } tabs[] = {
        {"yeniler", w.syeniler, w.cxGridDBTableView5, w.gifyeniler, [&] { return w.YENILER.recordCount(); }},
        {"oncekiler", w.sonceki, w.cxGridDBTableView2, w.gifoncekiler, [&] { return w.ONCEKILER.recordCount(); }},
        {"ekstre", w.sccariekstre, w.cxGridDBTableView4, w.gifekstre, [&] { return w.EKSTRE.recordCount(); }},
        {"duyurular", w.sTabSheetduyuru, w.cxGridduyuruBandedDuyuru, w.gifduyuru,
         [&] { return w.cxGridduyuruBandedDuyuru->unboundRows()->rowCount(); }},
    };
    std::vector<int> before;
    for (const auto &t : tabs) {
        ASSERT_TRUE(showTab(t.page)) << t.name;
        before.push_back(t.rows());
        ASSERT_GT(before.back(), 0) << t.name;
    }
    // Switching away first makes every showTab below a real change of tab.
    w.sPageControl1->setCurrentWidget(w.sstoklistesi);
    stopServer();
    std::size_t i = 0;
    for (const auto &t : tabs) {
        SCOPED_TRACE(t.name);
        RecordedBoxes boxes;
        ASSERT_TRUE(showTab(t.page));
        // Exactly one box per failed load: an error of kind Hata with the kBaglantiKurulamiyor
        // text.
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, kBaglantiKurulamiyor);
        EXPECT_EQ(boxes.shown[0].kind, MesajTuru::Hata);
        EXPECT_TRUE(t.grid->isEnabled());
        EXPECT_FALSE(t.indicator->isVisibleTo(&w));
        // i advances in step with tabs, in the same order in which before was filled.
        EXPECT_EQ(t.rows(), before[i++]); // the previous rows stay
    }
    EXPECT_EQ(caption(w.syeniler), QString::number(yeniler_) + QStringLiteral("=Yeni Stoklar"));
}

TEST_F(TabsTest, AnnouncementActions)
{
    TForm1 &w = *window_;
    RecordedBoxes boxes;
    ASSERT_TRUE(showTab(w.sTabSheetduyuru));
    DataGrid *grid = w.cxGridduyuruBandedDuyuru;
    tarvik::UnboundRows *rows = grid->unboundRows();
    ASSERT_GT(rows->rowCount(), 1);

    // A double-click on the first announcement ("#KAMPANYA#") opens the campaign tab, which loads.
    QTreeView *view = grid->view();
    // The rectangle of row 0's RESIM cell; it is invalid when the row is not laid out.
    const QRect first = view->visualRect(grid->model()->index(0, grid->columnIndex(QStringLiteral("RESIM"))));
    ASSERT_TRUE(first.isValid());
    // A real double-click on the viewport, so the click reaches the handler the same way a user's
    // would.
    ASSERT_TRUE(loaded([&] { QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, first.center()); }));
    EXPECT_EQ(w.sPageControl1->currentWidget(), w.skampanyali);
    EXPECT_EQ(w.kampstok.recordCount(), kampanyali_);

    const struct
    {
        const char16_t *action;
        QWidget *page; // the tab shown afterwards
        const char16_t *search; // the search box afterwards
    } cases[] = {
        {u"#KAMPANYA#", w.skampanyali, u"ÖNCE"},
        {u"#YENİ#", w.syeniler, u"ÖNCE"},
        {u"ab", w.sstoklistesi, u"ab"},                 // a search text, however short
        {u"#kampanya#", w.sstoklistesi, u"#kampanya#"}, // compared exactly: a search
        {u"#YENI#", w.sstoklistesi, u"#YENI#"},
        {u"fren balatası ön", w.sstoklistesi, u"fren balatası ön"}, // searched as written, not through the typing filter
        {u"   ", w.sonceki, u"ÖNCE"}, // blank: nothing
        {u"", w.sonceki, u"ÖNCE"},
    };
    for (const auto &c : cases) {
        const QString action = QString::fromUtf16(c.action);
        SCOPED_TRACE(action.toStdString());
        // The search an earlier case started has ended (a search box that waits takes no new search).
        ASSERT_TRUE(waitUntil([&] { return w.araedit->isEnabled(); }, 30000));
        // Every case starts from sonceki with its load ended.
        w.sPageControl1->setCurrentWidget(w.sstoklistesi);
        ASSERT_TRUE(showTab(w.sonceki));
        // "ÖNCE" marks the search box: cases that start no search must leave it unchanged.
        w.araedit->setText(QStringLiteral("ÖNCE"));
        // Only row 1's ARAMA is overwritten, so row 0 keeps its own action.
        rows->setValue(1, QStringLiteral("ARAMA"), action);
        // Selecting row 1 makes the double-click handler act on the action just written.
        ASSERT_TRUE(grid->focusSourceRow(1));
        // Only the cases that open a tab end a tab load. A search goes to sstoklistesi and a blank
        // action stays on sonceki; neither ends a tab load, so loaded would wait in vain.
        const bool loads = c.page != w.sonceki && c.page != w.sstoklistesi;
        if (loads) {
            ASSERT_TRUE(loaded([&] { w.cxGridduyuruBandedDuyuruDblClick(); }));
        } else {
            w.cxGridduyuruBandedDuyuruDblClick();
        }
        EXPECT_EQ(w.sPageControl1->currentWidget(), c.page);
        EXPECT_EQ(w.araedit->text(), QString::fromUtf16(c.search));
    }
}

// An advert chosen while a search runs (the search box waits): its search is not dropped but runs when
// that search has ended; of two handed over meanwhile, the last runs.
TEST_F(TabsTest, AnAdvertsSearchWaitsForTheRunningSearch)
{
    TForm1 &w = *window_;
    RecordedBoxes boxes;
    // Counts the rows the server returns for a search over a fresh connection, so the window's
    // result can be compared with it.
    const auto rowsFor = [&](const QString &text) {
        tarvik::RemoteConnection c;
        tarvik::SunucuAyarla(c);
        demoGirisi(c);
        c.open();
        auto bilgi = std::make_unique<TSonucBilgisi>();
        bilgi->Kopyala(w.sbilgi);
        const int n = TServerMethods1Client(c.DBXConnection()).StokAraGetir(text, std::move(bilgi)).rowCount();
        c.close();
        return n;
    };
    const int fren = rowsFor(QStringLiteral("FREN")), balata = rowsFor(QStringLiteral("BALATA"));
    ASSERT_GT(balata, 0);
    // With equal counts there would be no telling which search the window's list came from.
    ASSERT_NE(fren, balata) << "the two searches cannot be told apart";

    // First a single advert during the search, then AMORTİSÖR and BALATA during it, of which only
    // BALATA may run.
    for (const bool twice : {false, true}) {
        SCOPED_TRACE(twice ? "two adverts meanwhile" : "one advert meanwhile");
        // Each round starts idle: the search box enabled and no search waiting.
        ASSERT_TRUE(waitUntil([&] { return w.araedit->isEnabled() && !w.bekleyenArama(); }, 30000));
        w.StokAramasiYap(QStringLiteral("FREN"));
        // A disabled search box shows FREN still runs, so the adverts arrive during it.
        ASSERT_FALSE(w.araedit->isEnabled()) << "the search runs";
        if (twice)
            w.AcilisReklamEylemi(QStringLiteral("AMORTİSÖR"));
        w.AcilisReklamEylemi(QStringLiteral("BALATA")); // an advert's action: a search text
        // The advert's search is held in bekleyenArama, not dropped.
        ASSERT_TRUE(w.bekleyenArama().has_value());
        // The first search ends, then the advert's runs and ends.
        ASSERT_TRUE(waitUntil([&] { return w.araedit->isEnabled() && !w.bekleyenArama() && w.araedit->text() == QStringLiteral("BALATA"); },
                              30000));
        // All background work must have ended before the list is counted, so stok holds its final
        // result.
        ASSERT_TRUE(waitUntil([&] { return w.araedit->isEnabled() && tarvik::pendingBackgroundWork() == 0; }, 30000));
        EXPECT_EQ(w.araedit->text(), QStringLiteral("BALATA"));
        EXPECT_EQ(w.stok.recordCount(), balata);
        EXPECT_EQ(w.sPageControl1->currentWidget(), w.sstoklistesi);
    }
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(TabsTest, AServerErrorOfALoadIsShownAsTheServerSaidIt)
{
    TForm1 &w = *window_;
    // RefusingRelay sits between the window and the server and refuses the three named methods.
    // Only the window's connection is pointed at it.
    RefusingRelay relay(serverPort());
    relay.refused = {QStringLiteral("TServerMethods1.OncekiSiparisler"), QStringLiteral("TServerMethods1.CariEkstreVer"),
                     QStringLiteral("TServerMethods1.YenilerVer2")};
    w.bagc.setPort(QString::number(relay.port()));
    for (QWidget *page : {w.sonceki, w.sccariekstre, w.syeniler}) {
        SCOPED_TRACE(page->objectName().toStdString());
        RecordedBoxes boxes;
        ASSERT_TRUE(showTab(page));
        ASSERT_TRUE(waitUntil([&] { return !boxes.shown.empty(); }));
        ASSERT_EQ(boxes.shown.size(), 1u);
        // The box repeats the server's error as given: its class, a colon and a space, then its
        // message.
        EXPECT_EQ(boxes.shown[0].text, relay.errorClass + QStringLiteral(": ") + relay.errorMessage);
        // Switching away makes the next showTab a real change of tab.
        w.sPageControl1->setCurrentWidget(w.sstoklistesi);
    }
    // Three refused calls over three tab loads.
    EXPECT_EQ(relay.refusals, 3);
}

// Tab loads that hang on a server that never answers leave the window painting and a search through a
// working server runs meanwhile: the loads wait on the network pool, not on the processors' pool.
TEST_F(TabsTest, LoadsHangingOnASilentServerStallNothing)
{
    TForm1 &w = *window_;
    SilentServer silent;
    const QString workingPort = w.bagc.Port();
    w.bagc.setPort(QString::number(silent.port()));
    w.bagc.setConnectTimeout(800);
    RecordedBoxes boxes;
    // More hanging loads than the machine has processors.
    const int loads = std::max(4, QThread::idealThreadCount() + 2);
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    // spin processes events for ms milliseconds and records the longest gap between two passes.
    // That gap shows how long the GUI thread was kept from painting.
    const auto spin = [&](int ms) {
        const qint64 until = clock.elapsed() + ms;
        while (clock.elapsed() < until) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            longest = std::max(longest, clock.elapsed() - last);
            last = clock.elapsed();
        }
    };
    for (int i = 0; i < loads; ++i) {
        // Alternating pages makes every step a real change of tab.
        w.sPageControl1->setCurrentWidget(i % 2 ? w.syeniler : w.skampanyali); // each switch starts a load
        spin(20);
    }
    // accepted counts the connections the silent server took: every load has reached it.
    EXPECT_TRUE(waitUntil([&] { return silent.accepted >= loads; }, 5000));
    EXPECT_FALSE(w.cxGridDBTableView5->isEnabled()); // still waiting
    EXPECT_TRUE(w.gifyeniler->isVisibleTo(&w));

    // The working port and the default connect timeout are restored, so the search goes to the
    // real server.
    w.bagc.setPort(workingPort);
    w.bagc.setConnectTimeout(tarvik::TcpConnection::kDefaultConnectTimeoutMs);
    w.araedit->setText(QStringLiteral("FREN"));
    w.SpeedButton2->click();
    // Restarted after the click, so the time spent inside click() itself is not counted as a gap.
    last = clock.elapsed();
    // The 10 s bound counts from clock.start(), not from the click.
    while (!w.araedit->isEnabled() && clock.elapsed() < 10000)
        spin(10);
    EXPECT_TRUE(w.araedit->isEnabled()); // the search came back while the loads still wait
    EXPECT_GT(w.stok.recordCount(), 0);
    EXPECT_FALSE(w.cxGridDBTableView5->isEnabled());
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_LT(longest, 300); // far under the time the calls wait
    // The hanging loads end with one connection box each.
    ASSERT_TRUE(waitUntil([] { return tarvik::pendingBackgroundWork() == 0; }, 60000));
    // One box per hanging load, once each has given up.
    EXPECT_EQ(static_cast<int>(boxes.shown.size()), loads);
    for (const auto &b : boxes.shown)
        EXPECT_EQ(b.text, kBaglantiKurulamiyor);
    EXPECT_TRUE(w.cxGridDBTableView5->isEnabled());
}

TEST_F(TabsTest, AStatementMovementOpensItsDocument)
{
    TForm1 &w = *window_;
    RecordedBoxes boxes;
    ASSERT_TRUE(showTab(w.sccariekstre));
    const struct
    {
        const char16_t *turadi;
        const char *window;
        bool doubleClick;
    } cases[] = {{u"Fatura", "Tayrinti_fatura", false}, {u"Tahsilat", "Tayrinti_tahsilat", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.window);
        int row = -1;
        // Takes the first statement row whose TURADI gives the same EvrakTuru as the case's name;
        // the comparison goes through EvrakTuru, not through the text.
        for (int r = 0; r < w.EKSTRE.recordCount() && row < 0; ++r)
            if (EvrakTuru(w.EKSTRE.value(r, w.EKSTRE.fieldIndex(u"TURADI")).toString()) == EvrakTuru(QString::fromUtf16(c.turadi)))
                row = r;
        ASSERT_GE(row, 0);
        ASSERT_TRUE(w.cxGridDBTableView4->focusSourceRow(row));
        {
            // The answer checks which document window came and rejects it. When this scope ends at
            // the closing brace, an expectation that no window met fails the test.
            ExpectModal document([&](QWidget *d) {
                EXPECT_STREQ(d->metaObject()->className(), c.window);
                static_cast<QDialog *>(d)->reject();
            });
            // One case uses the H1 action and the other the grid's double-click handler, so both
            // ways in are covered.
            if (c.doubleClick)
                w.cxGridDBTableView4DblClick();
            else
                w.H1->trigger();
            // H1 is disabled as soon as the document is asked for, before its window comes.
            EXPECT_FALSE(w.H1->isEnabled()); // one document at a time
            ASSERT_TRUE(document.wait(30000));
        }
        ASSERT_TRUE(waitUntil([] { return tarvik::pendingBackgroundWork() == 0; }, 30000));
        // H1 is enabled again only once the background work has ended.
        EXPECT_TRUE(w.H1->isEnabled());
    }
    EXPECT_TRUE(boxes.shown.empty());
}
