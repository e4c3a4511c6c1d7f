// The basket tab of the main window, offscreen, against a real demo server.

#include "await.h"
#include "demo_login.h"
#include "controls.h"
#include "datagrid.h"
#include "form1.h"
#include "onaysip.h"
#include "gridexport.h"
#include "look.h"
#include "relay_server.h"
#include "remote_connection.h"
#include "server_process.h"
#include "servermethods.h"
#include "stokayarinti.h"
#include "test_support_qt.h"
#include "test_support_widgets.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QRadioButton>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace {

// Until every background call has continued (or the time is up).
bool quiet(int timeoutMs = 30000)
{
    return waitUntil([] { return tarvik::pendingBackgroundWork() == 0; }, timeoutMs);
}

// Spins the event loop for `ms` and returns the longest gap between two of its turns: how long the window
// could not have painted or answered.
qint64 longestStall(int ms)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    }
    return longest;
}

tarvik::DataTable basketLines(std::initializer_list<std::tuple<int, double, double, double>> lines)
{
    tarvik::DataTable t;
    t.addColumn(QStringLiteral("SEC"), tarvik::DbxType::Int32);
    t.addColumn(QStringLiteral("TUTAR"), tarvik::DbxType::Double);
    t.addColumn(QStringLiteral("INDIRIMTUTAR"), tarvik::DbxType::Double);
    t.addColumn(QStringLiteral("VERGITUTARI"), tarvik::DbxType::Double);
    for (const auto &[sec, tutar, indirim, vergi] : lines)
        t.appendRow({sec, tutar, indirim, vergi});
    return t;
}

} // namespace

TEST(BasketTotals, SelectedLinesRoundedAfterEveryLine)
{
    struct Case
    {
        const char *what;
        tarvik::DataTable lines;
        double toplam, indirim, ara, vergi, genel;
    };
    const Case cases[] = {
        {"nothing selected", basketLines({{0, 100, 10, 18}, {0, 50, 0, 9}}), 0, 0, 0, 0, 0},
        {"selected only", basketLines({{1, 100, 10, 18}, {0, 50, 0, 9}}), 100, 10, 90, 18, 108},
        // Three half-cents: rounded after each line 0.01, 0.02 → 0.02… gives 0.03, not the 0.02 of one rounding.
        {"rounded per line", basketLines({{1, 0.005, 0, 0.005}, {1, 0.005, 0, 0.005}, {1, 0.005, 0, 0.005}}), 0.03, 0, 0.03, 0.03, 0.06},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        tarvik::MemTable t;
        t.assignDataPacket(c.lines);
        const TForm1::SepetToplami s = TForm1::SepetToplamiHesapla(t);
        EXPECT_DOUBLE_EQ(s.toplam, c.toplam);
        EXPECT_DOUBLE_EQ(s.indirim, c.indirim);
        EXPECT_DOUBLE_EQ(s.ara, c.ara);
        EXPECT_DOUBLE_EQ(s.vergi, c.vergi);
        EXPECT_DOUBLE_EQ(s.genel, c.genel);
    }
}

TEST(BasketTotals, RowsOfOneOrLessAreHidden)
{
    TForm1 w(false);
    w.show();
    for (const auto &[indirim, vergi, showsIndirim, showsVergi] :
         {std::tuple{1.0, 1.0, false, false}, std::tuple{1.01, 0.5, true, false}, std::tuple{0.0, 1.01, false, true}}) {
        SCOPED_TRACE(indirim);
        w.sepet.assignDataPacket(basketLines({{1, 10, indirim, vergi}}));
        w.SepetToplamHesapla();
        EXPECT_EQ(w.indiriml->isVisibleTo(w.ssepet), showsIndirim);
        EXPECT_EQ(w.indirimCaption->isVisibleTo(w.ssepet), showsIndirim);
        EXPECT_EQ(w.vergil->isVisibleTo(w.ssepet), showsVergi);
        EXPECT_EQ(w.vergiCaption->isVisibleTo(w.ssepet), showsVergi);
    }
    w.sepet.assignDataPacket(basketLines({}));
    w.SepetToplamHesapla();
    EXPECT_EQ(w.geneltoplaml->text(), QStringLiteral("0,00"));
}

TEST(BasketTotals, TheDescriptionOfADeletedLine)
{
    EXPECT_EQ(TForm1::SilmeAciklamasi(QStringLiteral("X1"), QStringLiteral("Filtre")), QStringLiteral("X1-Filtre"));
    EXPECT_EQ(TForm1::SilmeAciklamasi(QString(), QStringLiteral("Filtre")), QStringLiteral("-Filtre"));
}

class BasketTab : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server_.emplace(QStringList{QStringLiteral("--db"), dir_.filePath(QStringLiteral("demo.db")), QStringLiteral("--demo"),
                                    QStringLiteral("--demo-stocks"), QStringLiteral("500")});
        ASSERT_NE(server_->port(), 0);
        qputenv("TARVIK_SERVER", server_->address().toUtf8());
        connection_ = std::make_unique<tarvik::TcpConnection>(QStringLiteral("127.0.0.1"), server_->port());
        demoGirisi(*connection_);
        connection_->open();
        proxy_ = std::make_unique<TServerMethods1Client>(connection_.get());
    }
    void TearDown() override { qunsetenv("TARVIK_SERVER"); }

    std::unique_ptr<TSonucBilgisi> identity() const
    {
        auto b = std::make_unique<TSonucBilgisi>();
        b->setCARINO(100);
        b->setSirano(1);
        return b;
    }
    // A line of `stokno` at list price `fiyat` (the catalogue is made to say so) with the account's 10 %.
    void add(int stokno, double miktar, double fiyat)
    {
        ASSERT_TRUE(demo_db::setListPrice(dbPath(), stokno, fiyat));
        ASSERT_TRUE(demo_db::setAccountRates(dbPath(), 100, 10));
        ASSERT_EQ(proxy_->SepetEkle2(identity(), 100, stokno, QString(), QString(), miktar, 20, fiyat, 10, 1, 0, 0, 0, 0), 1);
    }
    std::vector<int> serverSelections()
    {
        const tarvik::DataTable t = proxy_->SepetVer2(100);
        std::vector<int> out;
        for (int r = 0; r < t.rowCount(); ++r)
            out.push_back(t.value(r, u"SEC").toInt());
        return out;
    }
    static QString caption(TForm1 &w) { return w.sPageControl1->tabBar()->accessibleTabName(w.sPageControl1->indexOf(w.ssepet)); }
    // The main window of the demo dealer, its basket tab shown and loaded.
    std::unique_ptr<TForm1> basketWindow()
    {
        auto w = std::make_unique<TForm1>(false);
        demoGirisi(w->bagc);
        w->sbilgi.setADI(QStringLiteral("DEMO"));
        w->sbilgi.setCARINO(100);
        w->sbilgi.setSirano(1);
        w->resize(1400, 900);
        w->show();
        w->sPageControl1->setCurrentWidget(w->ssepet);
        waitUntil([&] { return w->cxGridDBTableView1->isEnabled() && w->bitenUyarilar() == 1; }, 30000);
        return w;
    }
    quint16 serverPort() const { return server_->port(); }
    // The window's ticks, line by line in the server's order of SIRANO.
    static std::map<int, int> ticks(const tarvik::MemTable &t)
    {
        std::map<int, int> out;
        for (int r = 0; r < t.recordCount(); ++r)
            out[t.value(r, t.fieldIndex(u"SIRANO")).toInt()] = t.value(r, t.fieldIndex(u"SEC")).toInt();
        return out;
    }
    std::map<int, int> serverTicks()
    {
        const tarvik::DataTable t = proxy_->SepetVer2(100);
        std::map<int, int> out;
        for (int r = 0; r < t.rowCount(); ++r)
            out[t.value(r, u"SIRANO").toInt()] = t.value(r, u"SEC").toInt();
        return out;
    }

    std::unique_ptr<TServerMethods1Client> proxy_;

    QString dbPath() const { return dir_.filePath(QStringLiteral("demo.db")); }

private:
    QTemporaryDir dir_;
    std::optional<ServerProcess> server_;
    std::unique_ptr<tarvik::TcpConnection> connection_;
};

TEST_F(BasketTab, ShowsTheServersBasketWithItsTotalsAndWarning)
{
    add(10001, 2, 100);
    add(10002, 1, 50);
    add(10003, 3, 10);
    RecordedBoxes boxes;
    auto w = basketWindow();
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(w->sepet.recordCount(), 3);
    EXPECT_EQ(caption(*w), QStringLiteral("Sepet (3)"));
    // 2×100 + 50 + 3×10 = 280, 10 % off = 28, VAT 20 % of 252.
    EXPECT_EQ(w->aratoplaml->text(), QStringLiteral("280,00"));
    EXPECT_EQ(w->indiriml->text(), QStringLiteral("28,00"));
    EXPECT_EQ(w->nettutarl->text(), QStringLiteral("252,00"));
    EXPECT_EQ(w->vergil->text(), QStringLiteral("50,40"));
    EXPECT_EQ(w->geneltoplaml->text(), QStringLiteral("302,40"));
    EXPECT_EQ(w->lbluyarbakiye->text(), proxy_->CariVadeGunGecmismiBul(100)); // shown as the server sends it
    EXPECT_EQ(w->cxGridDBTableView1->footerText(QStringLiteral("MIKTAR")), QStringLiteral("6,00"));
}

TEST_F(BasketTab, SelectionGoesToTheServerLineByLine)
{
    add(10001, 1, 100);
    add(10002, 1, 100);
    RecordedBoxes boxes;
    auto w = basketWindow();
    w->Button5->click(); // "Seçimleri Kaldır"
    EXPECT_FALSE(w->cxGridDBTableView1->isEnabled()); // while the selection goes to the server
    ASSERT_TRUE(quiet());
    EXPECT_TRUE(w->cxGridDBTableView1->isEnabled());
    EXPECT_EQ(serverSelections(), (std::vector<int>{0, 0}));
    EXPECT_EQ(w->geneltoplaml->text(), QStringLiteral("0,00"));

    // A double-click on the "Seç" cell toggles that line; on another cell it opens the line instead.
    ASSERT_TRUE(w->cxGridDBTableView1->focusRowIndex(0));
    const int sirano = w->cxGridDBTableView1->focusedRecord().value(QStringLiteral("SIRANO")).toInt();
    w->cxGridDBTableView1DblClick(QStringLiteral("Seç"));
    ASSERT_TRUE(quiet());
    const tarvik::DataTable after = proxy_->SepetVer2(100);
    for (int r = 0; r < after.rowCount(); ++r) {
        EXPECT_EQ(after.value(r, u"SEC").toInt(), after.value(r, u"SIRANO").toInt() == sirano ? 1 : 0);
    }
    // On another cell: the stock dialog on that line (closed with "Vazgeç": nothing changes).
    QString opened;
    answerNextModal([&opened](QWidget *modal) {
        if (auto *d = qobject_cast<Tstokayarinti *>(modal)) {
            opened = d->adi->text();
            d->ParcaliTus2->click();
        }
    });
    w->cxGridDBTableView1DblClick(QStringLiteral("Barkod"));
    ASSERT_TRUE(quiet());
    EXPECT_FALSE(opened.isEmpty());
    EXPECT_EQ(serverSelections().size(), 2u);

    w->Button4->click(); // "Hepsini Seç"
    ASSERT_TRUE(quiet());
    EXPECT_EQ(serverSelections(), (std::vector<int>{1, 1}));
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(BasketTab, HepsiniSecStoresEveryLineOnOneConnection)
{
    add(10001, 1, 100);
    add(10002, 1, 100);
    add(10003, 1, 100);
    RefusingRelay relay(serverPort());
    qputenv("TARVIK_SERVER", relay.address().toUtf8());
    RecordedBoxes boxes;
    auto w = basketWindow();
    ASSERT_EQ(w->sepet.recordCount(), 3);
    const int before = relay.connections;
    relay.commands.clear();
    w->Button5->click();
    ASSERT_TRUE(quiet());
    EXPECT_EQ(relay.connections, before + 1);
    EXPECT_EQ(relay.commands, QStringList(3, QStringLiteral("TServerMethods1.SepetSecimGuncelle")));
    EXPECT_EQ(serverSelections(), (std::vector<int>{0, 0, 0}));
    EXPECT_TRUE(boxes.shown.empty());
}

// A server that refuses to store a selection: the window's ticks follow the server again, the refusal is
// shown once, and "Gönder" orders exactly the lines the window shows ticked.
TEST_F(BasketTab, ARefusedSelectionLeavesTheServersTicksAndOrdersNothingElse)
{
    add(10001, 1, 100);
    add(10002, 1, 50);
    add(10003, 1, 10);
    {
        // Line one selected on the server, the others not.
        const tarvik::DataTable t = proxy_->SepetVer2(100);
        for (int r = 0; r < t.rowCount(); ++r)
            proxy_->SepetSecimGuncelle(t.value(r, u"SIRANO").toInt(), r == 0 ? 1 : 0);
    }
    RefusingRelay relay(serverPort());
    qputenv("TARVIK_SERVER", relay.address().toUtf8());
    auto w = basketWindow();
    const std::map<int, int> start = serverTicks();
    ASSERT_EQ(ticks(w->sepet), start);
    const QString startTotal = w->geneltoplaml->text();
    ASSERT_NE(startTotal, QStringLiteral("0,00"));
    relay.refused << QStringLiteral("TServerMethods1.SepetSecimGuncelle");

    const struct
    {
        const char *what;
        std::function<void()> act;
    } actions[] = {
        {"un-tick the selected line",
         [&] {
             ASSERT_TRUE(w->sepet.locate(u"SEC", 1));
             ASSERT_TRUE(w->cxGridDBTableView1->focusSourceRow(w->sepet.recNo()));
             w->cxGridDBTableView1DblClick(QStringLiteral("Seç"));
         }},
        {"tick another line",
         [&] {
             ASSERT_TRUE(w->sepet.locate(u"SEC", 0));
             ASSERT_TRUE(w->cxGridDBTableView1->focusSourceRow(w->sepet.recNo()));
             w->cxGridDBTableView1DblClick(QStringLiteral("Seç"));
         }},
        {"Hepsini Seç", [&] { w->Button4->click(); }},
        {"Seçimleri Kaldır", [&] { w->Button5->click(); }},
    };
    for (const auto &a : actions) {
        SCOPED_TRACE(a.what);
        RecordedBoxes boxes;
        const int refusalsBefore = relay.refusals;
        a.act();
        EXPECT_NE(ticks(w->sepet), start); // the click shows at once…
        ASSERT_TRUE(quiet());
        EXPECT_GT(relay.refusals, refusalsBefore);
        EXPECT_EQ(ticks(w->sepet), start); // …and the server's ticks are back once it refused
        EXPECT_EQ(serverTicks(), start);
        ASSERT_EQ(boxes.shown.size(), 1u); // the refusal, once, with the server's class and message
        EXPECT_EQ(boxes.shown[0].kind, MesajTuru::Hata);
        EXPECT_EQ(boxes.shown[0].text, relay.errorClass + QStringLiteral(": ") + relay.errorMessage);
        EXPECT_TRUE(w->cxGridDBTableView1->isEnabled());
        EXPECT_EQ(w->geneltoplaml->text(), startTotal);
    }

    // "Gönder": the confirmation shows the total of the ticked line, and only that line is ordered.
    RecordedBoxes boxes;
    QString total;
    ExpectModal confirm([&](QWidget *modal) {
        auto *c = qobject_cast<TONAYSIP *>(modal);
        ASSERT_NE(c, nullptr);
        total = c->toplam;
        c->kargoTurleri()[1]->click(); // one company: chosen once it has come
        ASSERT_TRUE(waitUntil([&] { return !c->yukluyor(); }));
        c->Button1->click();
    });
    w->Button1->click();
    ASSERT_TRUE(confirm.wait(30000));
    ASSERT_TRUE(quiet());
    EXPECT_EQ(total, startTotal);
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_EQ(boxes.shown.back().text, QStringLiteral("Siparişiniz Gönderildi !"));
    std::map<int, int> left = start;
    std::erase_if(left, [](const auto &line) { return line.second == 1; });
    EXPECT_EQ(serverTicks(), left); // the unticked lines are still in the basket
    EXPECT_EQ(ticks(w->sepet), left);
}

// Against a server that takes the connection and never answers, the basket keeps painting and answering
// while its calls wait, and the calls that would start a second run wait with them.
TEST_F(BasketTab, ASilentServerFreezesNothing)
{
    add(10001, 1, 100);
    add(10002, 1, 100);
    auto w = basketWindow();
    ASSERT_EQ(w->sepet.recordCount(), 2);
    SilentServer silent;
    w->bagc.setHostName(QStringLiteral("127.0.0.1"));
    w->bagc.setPort(QString::number(silent.port()));
    w->bagc.setConnectTimeout(150);
    const tarvik::PauseFunction pause = tarvik::setPauseFunction([](int) {});
    const struct
    {
        const char *what;
        std::function<void()> act;
        int attempts; // connection attempts: the call's and the reload's after its failure
    } actions[] = {
        {"a tick", [&] { ASSERT_TRUE(w->cxGridDBTableView1->focusRowIndex(0)); w->cxGridDBTableView1DblClick(QStringLiteral("Seç")); }, 22},
        {"Hepsini Seç", [&] { w->Button4->click(); }, 22}, // one connection for both lines
        {"Gönder", [&] { w->Button1->click(); }, 11},      // the reload before the confirmation
    };
    for (const auto &a : actions) {
        SCOPED_TRACE(a.what);
        RecordedBoxes boxes(mrNo);
        const int accepted = silent.accepted;
        a.act();
        EXPECT_TRUE(w->gifsepet->isVisibleTo(w.get()));
        EXPECT_FALSE(w->cxGridDBTableView1->isEnabled());
        EXPECT_FALSE(w->Button1->isEnabled());
        EXPECT_FALSE(w->Button4->isEnabled());
        EXPECT_LT(longestStall(400), 300); // far under the check's 1.6 s
        w->close(); // the close question comes at once (answered No)
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, QStringLiteral("Programdan Çıkmak İstiyor musunuz ?"));
        ASSERT_TRUE(quiet());
        EXPECT_TRUE(waitUntil([&] { return silent.accepted - accepted >= a.attempts; }, 5000));
        EXPECT_EQ(silent.accepted - accepted, a.attempts);
        ASSERT_EQ(boxes.shown.size(), 2u); // one error box, with the connection text
        EXPECT_EQ(boxes.shown[1].text, kBaglantiKurulamiyor);
        EXPECT_TRUE(w->cxGridDBTableView1->isEnabled());
        EXPECT_FALSE(w->gifsepet->isVisibleTo(w.get()));
    }
    tarvik::setPauseFunction(pause);
}

TEST_F(BasketTab, DeletingALineAndTheWholeBasket)
{
    add(10001, 1, 100);
    add(10002, 1, 100);
    auto w = basketWindow();
    ASSERT_TRUE(w->cxGridDBTableView1->focusRowIndex(0));
    {
        RecordedBoxes no(mrNo);
        w->SatrSil1Click();
        ASSERT_EQ(no.shown.size(), 1u);
        EXPECT_EQ(no.shown[0].text, QStringLiteral("Satırı silmek istiyor musunuz "));
        EXPECT_EQ(no.shown[0].defaultButton, MesajDugmesi::Hayir);
        EXPECT_EQ(serverSelections().size(), 2u);
    }
    {
        RecordedBoxes yes(mrYes);
        w->SatrSil1Click();
        ASSERT_TRUE(quiet());
        ASSERT_EQ(yes.shown.size(), 2u);
        EXPECT_EQ(yes.shown[1].text, QStringLiteral("Satır silindi !"));
        EXPECT_EQ(serverSelections().size(), 1u);
        EXPECT_EQ(w->sepet.recordCount(), 1);
        EXPECT_EQ(caption(*w), QStringLiteral("Sepet (1)"));
    }
    {
        RecordedBoxes cancel(mrCancel); // the question closed with the window's button
        w->HepsiniSil1Click();
        EXPECT_EQ(serverSelections().size(), 1u);
    }
    {
        RecordedBoxes yes(mrYes);
        w->HepsiniSil1Click();
        ASSERT_TRUE(quiet());
        ASSERT_EQ(yes.shown.size(), 2u);
        EXPECT_EQ(yes.shown[0].text, QStringLiteral("Tüm Sepeti Silmek İstiyor musunuz "));
        EXPECT_EQ(yes.shown[1].text, QStringLiteral("Sepet Silindi !"));
        EXPECT_TRUE(serverSelections().empty());
        EXPECT_EQ(caption(*w), QStringLiteral("Sepet"));
    }
}

TEST_F(BasketTab, ExcelCopyOfTheBasket)
{
    add(10001, 1, 100);
    auto w = basketWindow();
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("sepet.xlsx"));
    const auto previous = tarvik::setSaveFileDialog([&](QWidget *, const QString &, const QString &filter) {
        EXPECT_TRUE(filter.contains(QStringLiteral("xls")));
        return file;
    });
    w->Button2->click();
    tarvik::setSaveFileDialog(previous);
    EXPECT_TRUE(QFile::exists(file));
}
