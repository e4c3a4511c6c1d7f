// The windows of sent orders: the order detail, the order movements and the open balances with their
// three changes, against a real tarvik-server with its demo history (partly delivered orders), and the
// pieces they share: the totals, the order taker's note, the columns each user type sees.
//
// With TARVIK_SIPARIS_PNG set to a folder, a picture of each window is written there
// (scripts/screenshots.sh runs this under Xvfb for docs/screenshots/).

#include "ayrinti_siparis.h"
#include "demo_login.h"
#include "await.h"
#include "bakiyesiparisler.h"
#include "controls.h"
#include "datagrid.h"
#include "form1.h"
#include "gridexport.h"
#include "localenv.h"
#include "look.h"
#include "server_process.h"
#include "servermethods.h"
#include "siparisdip.h"
#include "test_support_qt.h"
#include "test_support_widgets.h"
#include "tumsiparisler.h"
#include "workbook_reader.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <iostream>
#include <optional>

using namespace Qt::Literals::StringLiterals;
using tarvik::DataGrid;
using tarvik::DbxType;
using tarvik::MemTable;

namespace {

// Writes a PNG of the widget only when TARVIK_SIPARIS_PNG names a folder. Without it, or for a
// null widget, it returns at once, so every test runs the same with or without pictures.
void picture(QWidget *w, const char *name)
{
    const QString dir = qEnvironmentVariable("TARVIK_SIPARIS_PNG");
    if (dir.isEmpty() || !w)
        return;
    // mkpath also creates missing parent folders and does nothing to a folder that already exists.
    QDir().mkpath(dir);
    // Queued layout and paint events are handled first, so the grab shows what the test just set
    // up rather than the previous state.
    QApplication::processEvents();
    // The file is the given name plus ".png" inside that folder, so each call needs a distinct
    // name to keep its picture apart from the others.
    w->grab().save(QDir(dir).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
}

// Order lines: amount, discount and the line's own VAT amount.
struct Satir
{
    // QVariant rather than double lets a case give a null value for all three fields, as the case
    // after the rounding one does.
    QVariant tutar, indirim, vergi;
};

// Creates the three double columns TUTAR, INDIRIMTUTAR and VERGITUTARI and appends one record per
// Satir, in the given order. An empty vector leaves the table created but with no records. The
// same table is returned.
MemTable &lines(MemTable &t, const std::vector<Satir> &satirlar)
{
    t.createTable({{QStringLiteral("TUTAR"), DbxType::Double},
                   {QStringLiteral("INDIRIMTUTAR"), DbxType::Double},
                   {QStringLiteral("VERGITUTARI"), DbxType::Double}});
    for (const Satir &s : satirlar)
        t.appendRecord({s.tutar, s.indirim, s.vergi});
    return t;
}

// Captions of the columns the grid reports visible, looked up by each column's field name, in
// column order. Callers compare the whole list, so both the order and the absence of hidden
// columns are checked.
QStringList visibleCaptions(const DataGrid &g)
{
    QStringList out;
    for (int c = 0; c < g.columnCount(); ++c)
        if (g.isColumnVisible(g.column(c).field))
            out << g.caption(c);
    return out;
}

// Every shown caption is read whole in its column: no column is narrower than its caption's longest word
// with the header's padding, and, each column scrolled to in turn, the grid reports no caption that does
// not fit. True when the columns are wider than the grid, which then offers its horizontal scroll bar.
bool captionsReadWhole(const DataGrid &g)
{
    // The header's own font is used for measuring, because captions are drawn in it and not in the
    // cell font.
    const QHeaderView *h = g.view()->header();
    const QFontMetrics fm(h->font());
    // The horizontal bar is moved to each column in turn, so that the grid's report of unfit texts
    // covers a column while it is actually on screen.
    QScrollBar *bar = g.view()->horizontalScrollBar();
    int total = 0;
    for (int c : g.visibleColumns()) {
        const QString caption = g.caption(c);
        // Only visible columns add to the total, which is compared with the viewport width at the
        // end.
        total += h->sectionSize(c);
        int longest = 0;
        // A caption may wrap at its spaces, so only its widest single word has to fit. Split parts
        // that are empty, from doubled spaces, are skipped.
        for (const QString &word : caption.split(u' ', Qt::SkipEmptyParts))
            longest = std::max(longest, fm.horizontalAdvance(word));
        // The 8 px leave room for the header's padding. For example, a 60 px section can hold a
        // word at most 52 px wide.
        EXPECT_GE(h->sectionSize(c) - 8, longest) << caption.toStdString() << " is " << h->sectionSize(c) << " px wide";
        // sectionPosition is the column's offset from the first column. Setting the bar to it
        // brings the column's left edge into view, as far as the bar's maximum allows.
        bar->setValue(h->sectionPosition(c));
        // The scroll is applied and repainted before unfitTexts is read. Otherwise the report
        // would still describe the previous position.
        QApplication::processEvents();
        // Only a header entry for this very column fails. Cell texts and other columns' entries
        // are judged elsewhere or in their own turn.
        for (const DataGrid::UnfitText &u : g.unfitTexts())
            EXPECT_FALSE(u.part == DataGrid::UnfitText::Part::Header && u.column == c)
                << caption.toStdString() << " needs " << u.needed << " px, has " << u.available;
    }
    // The bar goes back to the start, so the caller and any picture see the grid as the user first
    // would.
    bar->setValue(0);
    const int shown = g.view()->viewport()->width();
    // Example: 1400 px of columns in a 1200 px viewport need a visible bar whose maximum is at
    // least 200.
    if (total > shown) {
        EXPECT_TRUE(bar->isVisible()) << total << " px of columns in " << shown;
        EXPECT_GE(bar->maximum(), total - shown);
    }
    // Callers use this to tell a grid that scrolls from one that fits. The expectations above do
    // the failing.
    return total > shown;
}

} // namespace

// ---- pieces without a server ------------------------------------------------------------------------------

TEST(OrderTotals, EveryLineCountsWithItsOwnVat)
{
    // A default-constructed QVariant is null. It stands for a line whose amount, discount and VAT
    // are all empty.
    const QVariant null;
    // Each case gives its lines, then the five expected texts in this order: total, discount, net,
    // VAT and grand total.
    const struct
    {
        std::vector<Satir> satirlar;
        const char *toplam, *indirim, *ara, *vergi, *genel;
    } cases[] = {
        {{{100.0, 0.0, 18.0}}, "100,00", "0,00", "100,00", "18,00", "118,00"}, // an 18 % line as ever
        {{{24263.17, 0.0, 4852.60}}, "24.263,17", "0,00", "24.263,17", "4.852,60", "29.115,77"}, // 20 %, as the basket
        {{{60.0, 10.0, 10.0}, {50.0, 0.0, 4.0}, {25.0, 0.0, 0.25}}, "135,00", "10,00", "125,00", "14,25", "139,25"}, // 20, 8 and 1 %
        {{{0.005, 0.0, 0.005}, {0.005, 0.0, 0.005}}, "0,02", "0,00", "0,02", "0,02", "00,04"}, // rounded after each addition
        {{{33.33, 0.0, 6.67}, {null, null, null}}, "33,33", "0,00", "33,33", "6,67", "40,00"}, // an empty amount counts 0
        {{{1234.5, 234.5, 200.0}}, "1.234,50", "234,50", "1.000,00", "200,00", "1.200,00"},
        {{}, "0,00", "0,00", "0,00", "0,00", "00,00"},
    };
    // SCOPED_TRACE adds the case's index to any failure inside the loop, so a failing row is known
    // by its position.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        MemTable t;
        lines(t, cases[i].satirlar);
        // Each case gets a fresh panel, so no label can keep a text from the case before.
        SiparisAltPanel panel;
        // The totals are computed from the table and written to the labels. Because the labels are
        // compared as text, the number format (dot for thousands, comma for decimals) is checked
        // along with the sums.
        panel.ToplamYaz(SiparisToplamiHesapla(t));
        EXPECT_EQ(panel.aratoplaml->text(), QString::fromUtf8(cases[i].toplam));
        EXPECT_EQ(panel.indiriml->text(), QString::fromUtf8(cases[i].indirim));
        EXPECT_EQ(panel.nettutarl->text(), QString::fromUtf8(cases[i].ara));
        EXPECT_EQ(panel.vergil->text(), QString::fromUtf8(cases[i].vergi));
        EXPECT_EQ(panel.geneltoplaml->text(), QString::fromUtf8(cases[i].genel));
    }
    // The grand total has two integer digits at least; the other totals do not.
    EXPECT_EQ(GenelToplamMetni(7.5), QStringLiteral("07,50"));
    // Worked case 3: amounts 60 + 50 + 25 = 135, less the discount of 10, gives a net of 125. VAT
    // 10 + 4 + 0.25 = 14.25 gives a grand total of 139.25. For 7.5 the grand total reads 07,50 but
    // the amount reads 7,50.
    EXPECT_EQ(TutarMetni(7.5), QStringLiteral("7,50"));
    // A table without the amounts, or not open, gives zeros.
    MemTable kapali;
    EXPECT_EQ(SiparisToplamiHesapla(kapali).genel, 0);
    MemTable eksik;
    // Only TUTAR exists, so even a line of 5 totals 0. The amount column alone is not enough for
    // any total.
    eksik.createTable({{QStringLiteral("TUTAR"), DbxType::Double}});
    eksik.appendRecord({5.0});
    EXPECT_EQ(SiparisToplamiHesapla(eksik).toplam, 0);
    // Lines that do not carry their VAT are taken at 18 percent of the net.
    MemTable vergisiz;
    vergisiz.createTable({{QStringLiteral("TUTAR"), DbxType::Double}, {QStringLiteral("INDIRIMTUTAR"), DbxType::Double}});
    vergisiz.appendRecord({1234.5, 234.5});
    EXPECT_EQ(SiparisToplamiHesapla(vergisiz).vergi, 180.0);
    EXPECT_EQ(SiparisToplamiHesapla(vergisiz).genel, 1180.0);
}

TEST(OrderTotals, TheSellersNoteOnlyWhenItIsNotBlank)
{
    // Each case gives our message, the seller's note, and the text expected in the note box.
    const struct
    {
        // The cases show several rules. A note of only spaces counts as blank. A non-blank note
        // keeps its own spaces. An empty message leaves the separator first, with no newline
        // before it. A message that already ends in a newline gets no second one.
        const char16_t *bizim, *satici, *beklenen;
    } cases[] = {
        {u"Yarın sevk edilir", u"", u"Yarın sevk edilir"},
        {u"Yarın sevk edilir", u"   ", u"Yarın sevk edilir"},
        {u"Yarın sevk edilir", u" Fatura ayrı ", u"Yarın sevk edilir\n----------------------\nSatıcı Notu:\n Fatura ayrı "},
        {u"", u"Kargo ücretsiz", u"----------------------\nSatıcı Notu:\nKargo ücretsiz"},
        {u"İki\nsatır\n", u"Not", u"İki\nsatır\n----------------------\nSatıcı Notu:\nNot"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.satici).toStdString());
        // The joining function is checked on its own first, then through the panel's DipYaz, so
        // both paths give the same text.
        EXPECT_EQ(AlaninNotu(QString::fromUtf16(c.bizim), QString::fromUtf16(c.satici)), QString::fromUtf16(c.beklenen));
        TSiparisDipAyrinti dip;
        dip.setBizimMesaj(QString::fromUtf16(c.bizim));
        dip.setSaticiNotu(QString::fromUtf16(c.satici));
        // The state and cargo fields are filled too, to show that DipYaz writes them whichever way
        // the note is joined.
        dip.setDurumu(QStringLiteral("Sevk Edildi"));
        dip.setKargo(QStringLiteral("A & B Kargo"));
        SiparisAltPanel panel;
        panel.DipYaz(dip, true);
        EXPECT_EQ(panel._bizim->toPlainText(), QString::fromUtf16(c.beklenen));
        EXPECT_EQ(panel._sipdurun->text(), QStringLiteral("Sevk Edildi"));
        EXPECT_EQ(panel._kargo->text(), QStringLiteral("A & B Kargo"));
        panel.DipYaz(dip, false); // the balances window shows the message alone
        EXPECT_EQ(panel._bizim->toPlainText(), QString::fromUtf16(c.bizim));
    }
}

TEST(OrderColumns, TheDetailShowsItsColumnsInOrder)
{
    // The detail window is only constructed here. Its column set does not depend on any loaded
    // data.
    Tayrinti_siparis w;
    const DataGrid &g = *w.cxGridDBTableView1;
    EXPECT_EQ(visibleCaptions(g), QStringList({u"Sipariş Tarihi"_s, u"Barkod"_s, u"FinishKod"_s, u"OEMNo"_s, u"Stok Açıklama"_s, u"Miktar"_s,
                                               u"Birim Fiyat"_s, u"Tutar"_s, u"İn.Oranı%"_s, u"Net Fiyat"_s, u"KDV"_s, u"Vergi Tutarı"_s,
                                               u"Net Tutar"_s, u"Veren"_s, u"Teslim Edilen"_s, u"Kalan Bakiye"_s}));
    // "Offered" means the field is listed in the column menu, so the user can show it even though
    // it starts hidden.
    for (const char *offered : {"SIPARISNO", "TARIH", "INDIRIMORANI1", "KUR", "MARKA", "PKOD"})
        EXPECT_TRUE(g.isColumnOffered(QString::fromLatin1(offered))) << offered;
    // These fields are never offered, so they cannot be shown through the column menu.
    for (const char *hidden : {"SIRANO", "IDNO", "INDIRIMTUTAR", "STOK_STOKNO", "CARIADI"})
        EXPECT_FALSE(g.isColumnOffered(QString::fromLatin1(hidden))) << hidden;
    // The alignment, the STOKADI weight of 3 and the 40 px rows are fixed properties of this grid,
    // checked as plain values.
    EXPECT_EQ(g.column(g.columnIndex(QStringLiteral("INDIRIMYAZI"))).alignment, Qt::AlignCenter);
    EXPECT_EQ(g.column(g.columnIndex(QStringLiteral("STOKADI"))).weight, 3);
    EXPECT_EQ(g.rowHeight(), 40);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Sipariş Ayrıntısı"));
}

TEST(OrderColumns, WhatEachUserTypeSees)
{
    // One row per user type 0 to 4, giving which columns it sees and whether it may change prices.
    const struct
    {
        int tip;
        bool eldeki, durum, ilkFiyat, fiyatDegistir;
    } cases[] = {
        {0, false, true, false, false},
        {1, true, true, false, false},
        {2, true, true, true, true},
        {3, false, false, false, false},
        {4, false, true, false, false},
    };
    // This connection is never opened in the test. Only what the windows build on construction is
    // checked.
    const tarvik::RemoteConnection bagc;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tip);
        TSonucBilgisi bilgi;
        bilgi.setMusteriTipi(c.tip);
        // Visible and offered must agree, so a column hidden from a user type is also absent from
        // that type's column menu.
        const auto sees = [](const DataGrid &g, const char *field, bool expected) {
            const QString f = QString::fromLatin1(field);
            EXPECT_EQ(g.isColumnVisible(f), expected) << field;
            EXPECT_EQ(g.isColumnOffered(f), expected) << field << " in the column menu";
        };
        Ttumsiparisler hareketler(nullptr, bagc, bilgi, 0);
        sees(*hareketler.cxGridDBTableView1, "ELDEKI", c.eldeki);
        sees(*hareketler.cxGridDBTableView1, "DURUM", c.durum);
        // ILKFIYAT is never seen in the movements window, whatever the type. In the balances it
        // depends on the type.
        sees(*hareketler.cxGridDBTableView1, "ILKFIYAT", false);
        for (const bool gomulu : {false, true}) {
            SCOPED_TRACE(gomulu ? "embedded" : "modal");
            // The fourth argument builds the balances window either embedded in a tab or as a
            // modal window. Each type is checked both ways.
            Tbakiyesiparisler bakiyeler(nullptr, bagc, bilgi, gomulu);
            const DataGrid &g = *bakiyeler.cxGridDBTableView1;
            sees(g, "ELDEKI", c.eldeki);
            sees(g, "DURUM", c.durum);
            sees(g, "ILKFIYAT", c.ilkFiyat);
            sees(g, "ALINANSIPARIS", c.eldeki && gomulu); // the representatives' types, embedded only
            sees(g, "VERILENSIPARIS", c.eldeki && gomulu);
            // F1 is the price change action. It is visible only where fiyatDegistir is true, which
            // here means type 2.
            EXPECT_EQ(bakiyeler.F1->isVisible(), c.fiyatDegistir);
            EXPECT_EQ(bakiyeler.alt->Button1->isVisibleTo(&bakiyeler), !gomulu); // no "Kapat" in the tab
        }
    }
}

// A focused line whose numbers do not read as numbers: each of the three changes says so once, sends
// nothing and leaves the window as it was.
TEST(OrderColumns, ALineThatDoesNotReadAsNumbersIsOneMessage)
{
    const tarvik::RemoteConnection bagc;
    TSonucBilgisi bilgi;
    bilgi.setMusteriTipi(2); // "Fiyat Değiştir" too
    Tbakiyesiparisler b(nullptr, bagc, bilgi, true);
    // MIKTAR, KALAN and BIRIMFIYAT are text columns, so the line can hold values that do not
    // convert to numbers.
    b.bakiyesepet.createTable({{QStringLiteral("IDNO"), DbxType::Int32},
                               {QStringLiteral("STOKHAR_NO"), DbxType::Int32},
                               {QStringLiteral("BARKOD"), DbxType::WideString},
                               {QStringLiteral("MIKTAR"), DbxType::WideString},
                               {QStringLiteral("KALAN"), DbxType::WideString},
                               {QStringLiteral("BIRIMFIYAT"), DbxType::WideString}});
    // One record with IDNO 7 and STOKHAR_NO 11, followed by three texts that do not read as
    // numbers.
    b.bakiyesepet.appendRecord({7, 11, QStringLiteral("869"), QStringLiteral("sekiz"), QStringLiteral("-"), QStringLiteral("yok")});
    b.resize(900, 600);
    b.show();
    // All three actions work on the focused line, so row 0 has to be focused first. The ASSERT
    // stops the test if the grid refuses.
    ASSERT_TRUE(b.cxGridDBTableView1->focusSourceRow(0));
    for (QAction *a : {b.B1, b.B2, b.F1}) {
        SCOPED_TRACE(a->text().toStdString());
        // Every box is recorded and answered No. Exactly one box of kind Hata must come, so the
        // line is rejected before any question could be asked.
        RecordedBoxes boxes(mrNo);
        EXPECT_NO_THROW(a->trigger());
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].kind, MesajTuru::Hata);
        EXPECT_TRUE(boxes.shown[0].text.startsWith(QStringLiteral("Seçili bakiye satırı okunamadı"))) << boxes.shown[0].text.toStdString();
        // mesgulMu being false means no request was started for the line.
        EXPECT_FALSE(b.mesgulMu()); // nothing sent
        EXPECT_TRUE(b.isVisible());
        // The action stays enabled, so the user can try again once the line is valid.
        EXPECT_TRUE(a->isEnabled());
    }
}

// ---- against the demo server ------------------------------------------------------------------------------

namespace {

// Each test calls start first. It creates a demo server in a temporary folder, then a main window
// logged in as the given role. TearDown undoes the environment and pause changes only if start ran
// to its end.
class OrderWindows : public ::testing::Test
{
protected:
    // An ASSERT failing here returns from start alone. started_ is set only on the last line, and
    // the test body goes on with whatever was built.
    void start(const char *role)
    {
        role_ = QString::fromLatin1(role);
        ASSERT_TRUE(home_.isValid());
        tarvik::EnvironmentSources sources;
        // The client's data folder is the temporary folder, so files written by the client are
        // removed with it.
        sources.dataFolder = [dir = home_.path()] { return dir; };
        // The previous sources and pause function are kept so TearDown can put them back for later
        // tests.
        previousSources_ = tarvik::setEnvironmentSources(sources);
        previousPause_ = tarvik::setPauseFunction([](int) {}); // a failed connection check fails at once
        // The server gets demo.db in the temporary folder, the demo history, 300 demo stocks and
        // the role as its demo user.
        server_.emplace(QStringList{QStringLiteral("--db"), home_.filePath(QStringLiteral("demo.db")), QStringLiteral("--demo"),
                                    QStringLiteral("--demo-stocks"), QStringLiteral("300"), QStringLiteral("--demo-user"),
                                    QString::fromLatin1(role)});
        // A port of 0 means the server process did not come up.
        ASSERT_NE(server_->port(), 0);
        // TARVIK_SERVER tells the client where the server is. TearDown unsets it.
        qputenv("TARVIK_SERVER", server_->address().toUtf8());
        // The look is applied only when pictures are being written, so plain runs keep the default
        // style.
        if (!qEnvironmentVariableIsEmpty("TARVIK_SIPARIS_PNG"))
            tarvik::applyZirconLook();
        window_ = std::make_unique<TForm1>(false);
        demoGirisi(window_->bagc, role_); // as the login leaves the template
        // The user's record is fetched on a connection of the test's own and copied into the
        // window's sbilgi.
        direct([&](TServerMethods1Client &p) {
            const TSonucBilgisi *kayit = p.BuyukGetir(BilgisayarIdAl());
            ASSERT_NE(kayit, nullptr);
            window_->sbilgi.Kopyala(*kayit);
        });
        if (window_->sbilgi.CARINO() == 0)
            window_->sbilgi.setCARINO(100); // a representative works for the account the customer selection chose
        // The user type and the main data are applied only after sbilgi holds the server's record
        // and an account number.
        window_->KullaniciTipiniUygula();
        window_->AnaBilgiAl();
        // A fixed 1500 by 950 size gives the window the same layout on every run.
        window_->resize(1500, 950);
        window_->show();
        started_ = true;
    }
    void TearDown() override
    {
        // The test first waits for background work to end, so no work finishes against a window
        // that has been destroyed. The result is ignored because teardown goes on regardless.
        if (window_)
            quiet();
        window_.reset();
        if (started_) {
            tarvik::setPauseFunction(previousPause_);
            tarvik::setEnvironmentSources(previousSources_);
        }
        qunsetenv("TARVIK_SERVER");
    }
    // True once no background work is pending. False after 30 s without that.
    static bool quiet() { return waitUntil([] { return tarvik::pendingBackgroundWork() == 0; }, 30000); }
    // Resetting the optional destroys the ServerProcess mid-test, which is how the server-down
    // test loses its server.
    void stopServer() { server_.reset(); }

    // A call of the test itself, on a connection of its own.
    template <class F>
    void direct(F f)
    {
        // Each call opens its own connection with the same role and closes it afterwards. The
        // window's connection and state are left untouched.
        tarvik::RemoteConnection c;
        tarvik::SunucuAyarla(c);
        demoGirisi(c, role_);
        c.open();
        TServerMethods1Client proxy(c.DBXConnection());
        f(proxy);
        // close runs even when an ASSERT inside f has failed, because such an ASSERT returns only
        // from f.
        c.close();
    }
    // The server's balance lines for the window's account, fetched directly, so the expected
    // numbers do not come from the window under test.
    tarvik::DataTable serverBalances()
    {
        tarvik::DataTable t;
        direct([&](TServerMethods1Client &p) { t = p.BakiyelerVer2(window_->sbilgi.CARINO())->table(); });
        return t;
    }
    // The balance line of order line `stokharNo` on the server; -1 when it has none open.
    static int rowOf(const tarvik::DataTable &t, int stokharNo)
    {
        // This is a linear search that returns the first match. The column index is looked up
        // again on each row.
        for (int r = 0; r < t.rowCount(); ++r)
            if (t.value(r, t.indexOf(u"STOKHAR_NO")).toInt() == stokharNo)
                return r;
        return -1;
    }
    bool showPreviousOrders()
    {
        // The target is the count of finished tab loads plus one. Switching to the tab starts a
        // load, and success means at least one more load finished within 30 s.
        const int target = window_->bitenSekmeYuklemeleri() + 1;
        window_->sPageControl1->setCurrentWidget(window_->sonceki);
        return waitUntil([&] { return window_->bitenSekmeYuklemeleri() >= target; }, 30000);
    }
    // Shows the "Bakiyeler" tab and waits until its window has loaded; null when it did not.
    Tbakiyesiparisler *showBalances()
    {
        window_->sPageControl1->setCurrentWidget(window_->sTabbakiyeler);
        // Null when the background work did not settle.
        if (!quiet())
            return nullptr;
        // The window counts only when it has exactly one finished load and is visible.
        Tbakiyesiparisler *b = window_->bakiyePenceresi();
        return b && b->bitenYuklemeler() == 1 && b->isVisible() ? b : nullptr;
    }

    std::unique_ptr<TForm1> window_;
    // Overwritten by start with the role the test asks for.
    QString role_ = QStringLiteral("dealer");
    QString dbPath() const { return home_.filePath(QStringLiteral("demo.db")); }

private:
    // The temporary folder holds demo.db and the client's data. It is removed with the fixture.
    QTemporaryDir home_;
    // Kept optional so stopServer can end the process before the fixture goes away.
    std::optional<ServerProcess> server_;
    tarvik::EnvironmentSources previousSources_;
    tarvik::PauseFunction previousPause_;
    // Set only at the end of start. TearDown checks it before restoring the previous sources and
    // pause function.
    bool started_ = false;
};

} // namespace

TEST_F(OrderWindows, APreviousOrderOpensWithItsLinesTotalsAndFooter)
{
    start("dealer");
    TForm1 &w = *window_;
    // With no answer given, every box is only recorded. The test expects none at the end.
    RecordedBoxes boxes;
    ASSERT_TRUE(showPreviousOrders());
    ASSERT_GT(w.ONCEKILER.recordCount(), 0);
    // The order examined is the one focused in the previous-orders grid.
    const int idno = w.cxGridDBTableView2->focusedRecord().value(QStringLiteral("IDNO")).toInt();
    tarvik::DataTable satirlar;
    TSiparisDipAyrinti dip;
    // The expected lines and footer are fetched directly from the server, separately from what the
    // window loads.
    direct([&](TServerMethods1Client &p) {
        satirlar = p.SiparisAyrintisi2(w.sbilgi.CARINO(), idno)->table();
        dip.Kopyala(*p.SiparisAytintisiDip(0, idno));
    });
    ASSERT_GT(satirlar.rowCount(), 0);
    MemTable beklenen;
    beklenen.copyFrom(satirlar);
    // The expected totals come from the same function the panel uses, applied to the server's own
    // lines.
    const SiparisToplami toplam = SiparisToplamiHesapla(beklenen);

    QTemporaryDir out;
    const QString excel = out.filePath(QStringLiteral("siparis.xlsx"));
    bool seen = false;
    {
        // These checks run inside the detail window's modal loop. Clicking Button1 closes the
        // window and ends that loop.
        ExpectModal detail([&](QWidget *win) {
            auto *d = qobject_cast<Tayrinti_siparis *>(win);
            ASSERT_NE(d, nullptr);
            seen = true;
            EXPECT_FALSE(w.pencereAciliyor()); // the opener is not busy while the window is open
            EXPECT_EQ(d->sepet.recordCount(), satirlar.rowCount());
            EXPECT_EQ(d->sepet.displayMask(d->sepet.fieldIndex(u"TUTAR")), QStringLiteral("#,###,##0.00"));
            EXPECT_EQ(d->alt->aratoplaml->text(), TutarMetni(toplam.toplam));
            EXPECT_EQ(d->alt->vergil->text(), TutarMetni(toplam.vergi));
            EXPECT_EQ(d->alt->geneltoplaml->text(), GenelToplamMetni(toplam.genel));
            EXPECT_EQ(d->alt->_sipdurun->text(), dip.Durumu());
            EXPECT_EQ(d->alt->_kargo->text(), dip.Kargo());
            EXPECT_EQ(d->alt->_veren->text(), dip.Veren());
            EXPECT_EQ(d->alt->_bizim->toPlainText(), AlaninNotu(dip.BizimMesaj(), dip.SaticiNotu()));
            // The footer under VERILISTARIHI shows the number of lines.
            EXPECT_EQ(d->cxGridDBTableView1->footerText(QStringLiteral("VERILISTARIHI")), QString::number(satirlar.rowCount()));
            // 50 px from the screen's left, the screen's width less 100 and its height less 150.
            const QRect s = d->screen()->geometry();
            EXPECT_EQ(d->geometry().left(), s.left() + 50);
            // The max with minimumSizeHint means the window is never smaller than its hint, even
            // on a small screen.
            EXPECT_EQ(d->width(), std::max(s.width() - 100, d->minimumSizeHint().width()));
            EXPECT_EQ(d->height(), std::max(s.height() - 150, d->minimumSizeHint().height()));
            picture(d, "siparis-ayrintisi");
            // The save dialog is replaced by one that returns the temporary path and checks the
            // filter. The previous dialog is restored straight after the export.
            const auto previous = tarvik::setSaveFileDialog([&](QWidget *, const QString &, const QString &filter) {
                EXPECT_EQ(filter, QStringLiteral("Excel|*.xls*"));
                return excel;
            });
            // Button2 writes the Excel file. Button1 then closes the window.
            d->alt->Button2->click();
            tarvik::setSaveFileDialog(previous);
            d->alt->Button1->click();
        });
        // Opening is asynchronous. Right after the call, the opener reports itself busy, S1 is
        // disabled and the animation shows.
        w.cxGridDBTableView2DblClick(); // the double-click does what "Siparişi İncele" does
        EXPECT_TRUE(w.pencereAciliyor());
        EXPECT_FALSE(w.S1->isEnabled());
        EXPECT_TRUE(w.gifoncekiler->isVisibleTo(&w));
        // The ASSERT fails if no detail window was answered within 30 s.
        ASSERT_TRUE(detail.wait(30000));
    }
    ASSERT_TRUE(seen);
    // Once the work has settled, the busy state, S1 and the animation are all back as before.
    ASSERT_TRUE(quiet());
    EXPECT_FALSE(w.pencereAciliyor());
    EXPECT_TRUE(w.S1->isEnabled());
    EXPECT_FALSE(w.gifoncekiler->isVisibleTo(&w));
    EXPECT_TRUE(boxes.shown.empty());

    const QString python = pythonWithOpenpyxl();
    if (python.isEmpty())
        GTEST_SKIP() << "python3 with openpyxl is not installed (scripts/deps.sh --tests)";
    const QJsonArray rows = readWorkbook(python, excel);
    // The workbook must hold at least the caption row and one row per line.
    ASSERT_GE(rows.size(), satirlar.rowCount() + 1); // captions, lines, footer
    // Each cell is read here as a pair whose element 1 is the text. Columns 0 and 4 carry the same
    // captions as the detail grid's first and fifth visible columns.
    EXPECT_EQ(rows[0].toArray()[0].toArray()[1].toString(), QStringLiteral("Sipariş Tarihi"));
    EXPECT_EQ(rows[0].toArray()[4].toArray()[1].toString(), QStringLiteral("Stok Açıklama"));
}

TEST_F(OrderWindows, TheMovementsOfAllStocksAndOfTheFocusedStock)
{
    start("rep1");
    TForm1 &w = *window_;
    RecordedBoxes boxes;
    tarvik::DataTable hepsi;
    // Stock number 0 asks for every line of the account.
    direct([&](TServerMethods1Client &p) { hepsi = p.TumSiparislerVer(w.sbilgi.CARINO(), 0)->table(); });
    ASSERT_GT(hepsi.rowCount(), 0);

    // "Tüm Siparişler": stock number 0, every line of the account.
    ASSERT_TRUE(showPreviousOrders());
    {
        ExpectModal movements([&](QWidget *win) {
            auto *t = qobject_cast<Ttumsiparisler *>(win);
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->stokno, 0);
            EXPECT_EQ(t->windowTitle(), QStringLiteral("Sipariş Hareketleri"));
            EXPECT_EQ(t->bakiyesepet.recordCount(), hepsi.rowCount());
            EXPECT_TRUE(t->cxGridDBTableView1->isColumnVisible(QStringLiteral("ELDEKI")));
            // The movements window opens 50 px right of and 50 px below its screen's top left
            // corner.
            EXPECT_EQ(t->geometry().topLeft(), t->screen()->geometry().topLeft() + QPoint(50, 50));
            picture(t, "siparis-hareketleri");
            t->Button1->click();
        });
        w.T1->trigger();
        ASSERT_TRUE(movements.wait(30000));
    }
    ASSERT_TRUE(quiet());

    // "Siparişleri Göster" in the stock list: the focused stock's STOK_STOKNO.
    const QString barkod = hepsi.value(0, hepsi.indexOf(u"BARKOD")).toString();
    // The first line's barcode and stock number choose the stock to search for.
    const int stokno = hepsi.value(0, hepsi.indexOf(u"STOK_STOKNO")).toInt();
    w.StokAramasiYap(barkod);
    // The search is finished when the search field is enabled again and the stock list has
    // records.
    ASSERT_TRUE(waitUntil([&] { return w.araedit->isEnabled() && w.stok.recordCount() > 0; }, 30000));
    ASSERT_TRUE(w.stok.locate(u"STOK_STOKNO", stokno));
    // S3 works on the focused stock row, so the located record is focused in the grid first.
    ASSERT_TRUE(w.cxGrid1DBTableView1->focusSourceRow(w.stok.recNo()));
    int lines = 0;
    // Each comparison adds 1 when it is true, giving the number of lines of that stock.
    for (int r = 0; r < hepsi.rowCount(); ++r)
        lines += hepsi.value(r, hepsi.indexOf(u"STOK_STOKNO")).toInt() == stokno;
    {
        ExpectModal movements([&](QWidget *win) {
            auto *t = qobject_cast<Ttumsiparisler *>(win);
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->stokno, stokno);
            EXPECT_EQ(t->bakiyesepet.recordCount(), lines);
            t->Button1->click();
        });
        w.S3->trigger();
        ASSERT_TRUE(movements.wait(30000));
    }
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(OrderWindows, TheBalancesTabIsBuiltOnEveryShowWithTheServersLines)
{
    start("dealer");
    TForm1 &w = *window_;
    RecordedBoxes boxes;
    const tarvik::DataTable once = serverBalances();
    // At least two lines are needed, so one can be closed and one will still be listed.
    ASSERT_GT(once.rowCount(), 1) << "the demo history has open balances";
    Tbakiyesiparisler *ilk = showBalances();
    ASSERT_NE(ilk, nullptr);
    EXPECT_EQ(ilk->bakiyesepet.recordCount(), once.rowCount());
    EXPECT_EQ(ilk->parentWidget(), w.sTabbakiyeler);
    EXPECT_FALSE(ilk->alt->Button1->isVisibleTo(ilk));
    // The footer is written once, for the line focused after loading.
    EXPECT_TRUE(waitUntil([&] { return ilk->yazilanDipler() == 1; }));
    EXPECT_FALSE(ilk->alt->_sipdurun->text().isEmpty()); // the focused line's order
    QTest::keyClick(ilk->cxGridDBTableView1->view(), Qt::Key_Escape); // Escape leaves the tab as it is
    EXPECT_TRUE(ilk->isVisible());
    picture(&w, "bakiyeler-sekmesi");

    // Away: the window goes. A balance closed meanwhile is not listed when the tab comes back.
    QPointer<Tbakiyesiparisler> gone(ilk);
    w.sPageControl1->setCurrentWidget(w.sstoklistesi);
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(w.bakiyePenceresi(), nullptr);
    // Reads a field of the first balance line from the server's table.
    const auto id = [&](const char16_t *c) { return once.value(0, once.indexOf(QStringView(c))); };
    direct([&](TServerMethods1Client &p) {
        auto k = std::make_unique<TSonucBilgisi>();
        k->Kopyala(w.sbilgi);
        // The first line's keys and figures are sent directly, closing that balance while the tab
        // is away.
        p.BakiyeDuzenle(std::move(k), id(u"STOK_STOKNO").toInt(), id(u"SIRANO").toInt(), id(u"STOKHAR_NO").toInt(),
                        id(u"MIKTAR").toDouble(), id(u"KALAN").toDouble(), id(u"BARKOD").toString());
    });
    Tbakiyesiparisler *ikinci = showBalances();
    ASSERT_NE(ikinci, nullptr);
    // The newly built window lists one line fewer than before.
    EXPECT_EQ(ikinci->bakiyesepet.recordCount(), once.rowCount() - 1);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(OrderWindows, TheRepresentativesCaptionsAreReadWholeOnNarrowScreens)
{
    // User type 2 sees the most columns of the balances: 21 of them.
    start("rep2");
    TForm1 &w = *window_;
    Tbakiyesiparisler *b = showBalances();
    ASSERT_NE(b, nullptr);
    DataGrid &g = *b->cxGridDBTableView1;
    // User type 2 sees 21 of the balance columns.
    EXPECT_EQ(g.visibleColumns().size(), 21U);
    for (const int screen : {1366, 1000}) {
        SCOPED_TRACE(screen);
        w.resize(screen, 768);
        QApplication::processEvents();
        // The column widths are set for a screen of the given width. Resizing the window alone
        // does not do this.
        tarvik::KolonGenislikAyarla(g, screen); // as on a screen of that width
        QApplication::processEvents();
        const bool scrolls = captionsReadWhole(g);
        // At 1000 px the 21 columns cannot fit, so the grid has to scroll.
        if (screen == 1000) {
            EXPECT_TRUE(scrolls) << "21 columns fit in 1000 px";
        }
        // The printed line is only for reading in the log. It checks nothing.
        std::cout << screen << " px: " << (scrolls ? "scrolls" : "fits") << "\n";
        // Amounts and codes are read whole too, in every column on screen (the one at the right edge is
        // scrolled to).
        const QHeaderView *h = g.view()->header();
        for (const DataGrid::UnfitText &u : g.unfitTexts()) {
            // The column's right edge in the viewport. Example: a column starting at 900 px and
            // 120 px wide ends at 1020 in a 1000 px viewport. It is only partly on screen, so it
            // is excused.
            const int right = h->sectionViewportPosition(u.column) + h->sectionSize(u.column);
            const bool whole = right <= g.view()->viewport()->width();
            // Only fixed content, such as amounts and codes, fails when it is cut off while its
            // column is wholly on screen.
            EXPECT_FALSE(u.fixedContent && whole) << u.caption.toStdString() << ": " << u.text.toStdString();
        }
    }
    if (!qEnvironmentVariableIsEmpty("TARVIK_SIPARIS_PNG")) {
        w.resize(1366, 768);
        QApplication::processEvents();
        tarvik::KolonGenislikAyarla(g, 1366);
        picture(&w, "bakiyeler-temsilci-1366");
    }

    // The order movements of all stocks, as wide as the window opens on a 1366 px screen (50 px margins).
    tarvik::DataTable hepsi;
    direct([&](TServerMethods1Client &p) { hepsi = p.TumSiparislerVer(w.sbilgi.CARINO(), 0)->table(); });
    ASSERT_GT(hepsi.rowCount(), 0);
    // The window is built and filled directly with Doldur, without its own load.
    Ttumsiparisler t(&w, w.bagc, w.sbilgi, 0);
    t.Doldur(std::move(hepsi));
    // The size is 1266 by 618, the 1366 by 768 screen less the same margins the detail window
    // keeps.
    t.resize(1366 - 100, 768 - 150);
    t.show();
    QApplication::processEvents();
    // Captions are judged only once the grid carries its width rule.
    ASSERT_TRUE(t.cxGridDBTableView1->hasWidthRule());
    // The return value is not needed here. Only the per-column expectations inside count.
    captionsReadWhole(*t.cxGridDBTableView1);
    picture(&t, "siparis-hareketleri-temsilci-1366");
}

TEST_F(OrderWindows, DeletingChangingAndRepricingABalance)
{
    start("rep2");
    TForm1 &w = *window_;
    // Reads the balances tab's text, which carries the balance count before "=Bakiyeler".
    const auto counter = [&] { return w.sPageControl1->tabBar()->tabText(w.sPageControl1->indexOf(w.sTabbakiyeler)); };
    // BalonYaz updates the counter in the background, and the test waits for it to settle.
    w.BalonYaz();
    ASSERT_TRUE(quiet());
    EXPECT_EQ(counter(), QString::number(serverBalances().rowCount()) + QStringLiteral("=Bakiyeler"));
    Tbakiyesiparisler *b = showBalances();
    ASSERT_NE(b, nullptr);
    ASSERT_GT(b->bakiyesepet.recordCount(), 2);
    ASSERT_TRUE(b->F1->isVisible());
    // Focuses a row and returns its STOKHAR_NO. Balance lines are matched on the server by that
    // number.
    const auto focusLine = [&](int row) -> int {
        b->cxGridDBTableView1->focusSourceRow(row);
        return b->bakiyesepet.value(row, b->bakiyesepet.fieldIndex(u"STOKHAR_NO")).toInt();
    };
    const auto number = [&](int row, const char16_t *field) { return b->bakiyesepet.value(row, b->bakiyesepet.fieldIndex(field)).toDouble(); };

    // "Bakiyeyi Sil" answered No: nothing is sent.
    int line = focusLine(0);
    {
        // Any box is answered No. Only the question may come, so the line must still be on the
        // server.
        RecordedBoxes no(mrNo);
        b->B1->trigger();
        ASSERT_TRUE(quiet());
        ASSERT_EQ(no.shown.size(), 1u);
        EXPECT_EQ(no.shown[0].text, QStringLiteral("Sipariş Bakiyesini Silmek İstiyor musunuz ?"));
        EXPECT_EQ(no.shown[0].kind, MesajTuru::Soru);
        EXPECT_EQ(no.shown[0].defaultButton, MesajDugmesi::Hayir);
        EXPECT_GE(rowOf(serverBalances(), line), 0);
    }
    // Answered Yes: the balance is closed on the server, the list reloaded, nothing confirmed.
    {
        RecordedBoxes yes(mrYes);
        // Exactly one reload must follow the deletion. It is counted from the loads done so far.
        const int loads = b->bitenYuklemeler();
        b->B1->trigger();
        // While the request runs, the window is busy and the change action is disabled, so a
        // second change cannot start.
        EXPECT_TRUE(b->mesgulMu());
        EXPECT_FALSE(b->B2->isEnabled());
        ASSERT_TRUE(quiet());
        EXPECT_EQ(b->bitenYuklemeler(), loads + 1);
        // Only the question is shown. No confirmation follows a deletion.
        ASSERT_EQ(yes.shown.size(), 1u);
        EXPECT_EQ(rowOf(serverBalances(), line), -1);
        EXPECT_EQ(b->bakiyesepet.recordCount(), serverBalances().rowCount());
        // The counter follows: one line fewer.
        EXPECT_EQ(counter(), QString::number(b->bakiyesepet.recordCount()) + QStringLiteral("=Bakiyeler"));
    }

    // "Bakiye Değiştir": the question defaults to Yes; the box starts at 1; the number is the new balance,
    // at most what is still open of the line (ordered less delivered).
    int row = -1;
    for (int r = 0; r < b->bakiyesepet.recordCount() && row < 0; ++r)
        if (number(r, u"MIKTAR") - number(r, u"TESLIMEDILEN") >= 3)
            row = r;
    ASSERT_GE(row, 0) << "a line with three or more still open";
    const int open = static_cast<int>(number(row, u"MIKTAR") - number(row, u"TESLIMEDILEN"));
    line = focusLine(row);
    {
        RecordedBoxes yes(mrYes);
        ExpectModal dialog([&](QWidget *win) {
            auto *d = qobject_cast<Tbakiyedegistir *>(win);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->adet->value(), 1);
            EXPECT_TRUE(d->elimizde->isVisibleTo(d)); // a representative sees what is on hand
            picture(d, "bakiye-degistir");
            // Above the order: the server says so, the dialog stays with what was typed, nothing changes.
            d->adet->setValue(open + 1);
            d->Button1->click();
            // The second box is the server's warning. The first box was the question.
            ASSERT_TRUE(waitUntil([&] { return yes.shown.size() == 2u; }, 30000));
            EXPECT_TRUE(d->isVisible());
            EXPECT_EQ(d->adet->value(), open + 1);
            // The warning must be worded, not a raw error text.
            EXPECT_FALSE(yes.shown[1].text.contains(QStringLiteral("Error")));
            EXPECT_TRUE(yes.shown[1].text.contains(QStringLiteral("bakiye en çok %1 olabilir").arg(open))) << yes.shown[1].text.toStdString();
            EXPECT_EQ(yes.shown[1].kind, MesajTuru::Uyari);
            // 3 is within what is open, because the line was chosen with at least 3 open.
            d->adet->setValue(3);
            d->Button1->click();
        });
        b->B2->trigger();
        ASSERT_TRUE(dialog.wait(30000));
        ASSERT_TRUE(quiet());
        // Three boxes in order: the question, the warning and the confirmation.
        ASSERT_EQ(yes.shown.size(), 3u);
        EXPECT_EQ(yes.shown[0].text, QStringLiteral("Sipariş Bakiyesini Değiştirmek İstiyor musunuz ?"));
        EXPECT_EQ(yes.shown[0].defaultButton, MesajDugmesi::Evet);
        EXPECT_EQ(yes.shown[2].text, QStringLiteral("Bakiye Değiştirildi !"));
        EXPECT_EQ(yes.shown[2].kind, MesajTuru::Bilgi);
        const tarvik::DataTable t = serverBalances();
        ASSERT_GE(rowOf(t, line), 0);
        EXPECT_EQ(t.value(rowOf(t, line), t.indexOf(u"KALAN")).toDouble(), 3);
        // The window has reloaded, so the line is found again and shows the new KALAN.
        ASSERT_TRUE(b->bakiyesepet.locate(u"STOKHAR_NO", line)); // reloaded
        EXPECT_EQ(b->bakiyesepet.fieldDouble(u"KALAN"), 3);
    }

    // "Fiyat Değiştir" (type 2): the line's figures at once; the typed price and rate, the net and the
    // price with the line's own VAT as typed. The server takes a price over the catalogue's net price: the
    // catalogue is made to ask for less. A price under it is refused in words, and the dialog stays.
    line = focusLine(1);
    // The catalogue price of the second line's stock is set to 100, which fixes the limit the
    // server checks prices against.
    ASSERT_TRUE(demo_db::setListPrice(dbPath(), b->bakiyesepet.value(1, b->bakiyesepet.fieldIndex(u"STOK_STOKNO")).toInt(), 100));
    const double kdv = number(1, u"KDV");
    // The net shown at once comes from the line's own price and rate. It is formatted with two
    // integer digits at least.
    const QString netOnce = tarvik::formatFloat(Tfiyatdegistir::NetFiyat(number(1, u"BIRIMFIYAT"), number(1, u"INDIRIMORANI1")),
                                                QStringLiteral("#,###,##00.00"));
    {
        RecordedBoxes ok(mrOk);
        ExpectModal dialog([&](QWidget *win) {
            auto *d = qobject_cast<Tfiyatdegistir *>(win);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->LBLNET->text(), netOnce);
            EXPECT_EQ(d->kdvOrani(), kdv);
            EXPECT_FALSE(d->_iskonto->text().contains(QStringLiteral("TL")));
            d->_fiyat->setFocus();
            d->_fiyat->selectAll();
            // Price 20 less 10 % is a net of 18, which is under the catalogue's net, so the server
            // refuses it.
            QTest::keyClicks(d->_fiyat, QStringLiteral("20"));
            d->_iskonto->setFocus();
            d->_iskonto->selectAll();
            QTest::keyClicks(d->_iskonto, QStringLiteral("10"));
            d->Button1->click();
            ASSERT_TRUE(waitUntil([&] { return ok.shown.size() == 1u; }, 30000));
            EXPECT_TRUE(d->isVisible());
            EXPECT_TRUE(ok.shown[0].text.startsWith(QStringLiteral("Net fiyat 18,00 TL"))) << ok.shown[0].text.toStdString();
            EXPECT_FALSE(ok.shown[0].text.contains(QStringLiteral("EPriceError")));
            // After the refusal, the typed price and rate stay in the dialog.
            EXPECT_EQ(d->_fiyat->value(), 20.0);
            EXPECT_EQ(d->_iskonto->value(), 10.0);
            d->_fiyat->setFocus();
            d->_fiyat->selectAll();
            // Price 200 less 10 % is a net of 180. The labels update as the digits are typed.
            QTest::keyClicks(d->_fiyat, QStringLiteral("200"));
            EXPECT_EQ(d->LBLNET->text(), QStringLiteral("180,00"));
            EXPECT_EQ(d->LABELKDV->text(), tarvik::formatFloat(Tfiyatdegistir::KdvDahilFiyat(180, kdv), QStringLiteral("#,###,##00.00")));
            picture(d, "fiyat-degistir");
            d->Button1->click();
        });
        b->F1->trigger();
        ASSERT_TRUE(dialog.wait(30000));
        ASSERT_TRUE(quiet());
        // Two boxes: the refusal and then the confirmation.
        ASSERT_EQ(ok.shown.size(), 2u);
        EXPECT_EQ(ok.shown[1].text, QStringLiteral("Fiyat Değiştirildi !"));
        const tarvik::DataTable t = serverBalances();
        ASSERT_GE(rowOf(t, line), 0);
        // The server stores the typed price and rate, not the net.
        EXPECT_EQ(t.value(rowOf(t, line), t.indexOf(u"BIRIMFIYAT")).toDouble(), 200);
        EXPECT_EQ(t.value(rowOf(t, line), t.indexOf(u"INDIRIMORANI1")).toDouble(), 10);
        ASSERT_TRUE(b->bakiyesepet.locate(u"STOKHAR_NO", line));
        EXPECT_EQ(b->bakiyesepet.fieldDouble(u"BIRIMFIYAT"), 200);
    }
}

TEST_F(OrderWindows, WithTheServerDownAnErrorAndNoWindow)
{
    start("dealer");
    TForm1 &w = *window_;
    ASSERT_TRUE(showPreviousOrders());
    // The server stops only after the previous orders have loaded, so later calls fail on a
    // connection that was working.
    stopServer();

    // Both entries must say the connection failed, open no window and stay enabled.
    for (QAction *entry : {w.T1, w.SipariBakiyeleriniz1}) {
        SCOPED_TRACE(entry->text().toStdString());
        RecordedBoxes boxes;
        entry->trigger();
        ASSERT_TRUE(quiet()); // an unexpected window would fail the test
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, kBaglantiKurulamiyor);
        EXPECT_TRUE(entry->isEnabled());
    }
    {
        RecordedBoxes boxes;
        // Switching to the tab tries to load the balances, which fails with the same single
        // message.
        w.sPageControl1->setCurrentWidget(w.sTabbakiyeler);
        ASSERT_TRUE(quiet());
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, kBaglantiKurulamiyor);
        EXPECT_EQ(w.bakiyePenceresi(), nullptr); // the tab stays empty
        EXPECT_FALSE(w.gifbakiye->isVisibleTo(&w));
    }
    // The detail opens anyway: each of its two steps says the connection failed and leaves its part empty.
    {
        RecordedBoxes boxes;
        // The detail window still opens. By the time it shows, both steps have reported the
        // failure, and its totals read zero.
        ExpectModal detail([&](QWidget *win) {
            auto *d = qobject_cast<Tayrinti_siparis *>(win);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->sepet.recordCount(), 0);
            EXPECT_EQ(d->alt->geneltoplaml->text(), QStringLiteral("00,00"));
            EXPECT_TRUE(d->alt->_sipdurun->text().isEmpty());
            EXPECT_EQ(boxes.shown.size(), 2u);
            d->reject();
        });
        w.S1->trigger();
        // 60 s rather than 30, because two connection attempts fail in turn before the window is
        // answered.
        ASSERT_TRUE(detail.wait(60000));
        for (const auto &box : boxes.shown)
            EXPECT_EQ(box.text, kBaglantiKurulamiyor);
    }
}

// Lines at 20, 10, 18 and 1 percent VAT, one of them with a net rounded up (12.35 less 10 % is 11.115): the
// basket, the previous-orders list and the order detail show the same VAT and grand total to the kuruş,
// and the basket's "Ara Toplam" is the sum of its "Net Tutar".
TEST_F(OrderWindows, TheBasketTheOrderListAndTheOrderDetailAgreeToTheKurus)
{
    start("dealer");
    TForm1 &w = *window_;
    RecordedBoxes boxes;
    const struct
    {
        int stok;
        double fiyat, kdv, adet;
    } satirlar[] = {{10001, 12.35, 20, 1}, {10002, 1234.56, 20, 3}, {10003, 987.65, 20, 7},
                    {10004, 45.67, 10, 2},  {10005, 100, 18, 1},     {10006, 19.99, 1, 5}};
    const int carino = w.sbilgi.CARINO();
    // All of the account's rates are set to 10 %, the same rate sent with each basket line below.
    ASSERT_TRUE(demo_db::setAccountRates(dbPath(), carino, 10));
    for (const auto &s : satirlar) {
        ASSERT_TRUE(demo_db::setListPrice(dbPath(), s.stok, s.fiyat));
        // Each stock's VAT rate is set in the database, so the server and the client use the same
        // rates.
        ASSERT_TRUE(demo_db::exec(dbPath(), QStringLiteral("UPDATE stok SET kdv = ? WHERE no = ?"), {s.kdv, s.stok}));
    }
    // Each call takes ownership of its record, so every call gets a fresh copy of sbilgi.
    const auto kimlik = [&] {
        auto k = std::make_unique<TSonucBilgisi>();
        k->Kopyala(w.sbilgi);
        return k;
    };
    direct([&](TServerMethods1Client &p) {
        // The basket is emptied first, so only these six lines are counted. Each addition must
        // return 1.
        p.SepetHepsiniSil(kimlik());
        for (const auto &s : satirlar)
            ASSERT_EQ(p.SepetEkle2(kimlik(), carino, s.stok, QString(), QString(), s.adet, s.kdv, s.fiyat, 10, w.sbilgi.Sirano(), 0, 0, 0, 0), 1);
    });
    bool yuklendi = false;
    // The callback gets true when the basket reload succeeded.
    w.SepetYenile([&](bool ok) { yuklendi = ok; });
    ASSERT_TRUE(quiet());
    ASSERT_TRUE(yuklendi);
    ASSERT_EQ(w.sepet.recordCount(), int(std::size(satirlar)));
    // The basket's totals are computed and read from its labels. They are the figures both other
    // windows must match.
    w.SepetToplamHesapla();
    const QString vergi = w.vergil->text(), genel = w.geneltoplaml->text(), ara = w.nettutarl->text();
    // The basket's "Ara Toplam" is the footer sum of its NETTUTAR column.
    EXPECT_EQ(ara, w.cxGridDBTableView1->footerText(QStringLiteral("NETTUTAR")));

    // The basket is saved as an order on a connection of the test's own.
    direct([&](TServerMethods1Client &p) { ASSERT_TRUE(p.SiparisKaydet(kimlik(), carino, 2, 1, QStringLiteral("KDV"), w.sbilgi.Sirano(), 2)); });
    ASSERT_TRUE(showPreviousOrders());
    int idno = 0;
    // The saved order is the newest one, taken here as the highest IDNO in the list.
    for (int r = 0; r < w.ONCEKILER.recordCount(); ++r)
        idno = std::max(idno, w.ONCEKILER.value(r, w.ONCEKILER.fieldIndex(u"IDNO")).toInt());
    ASSERT_TRUE(w.ONCEKILER.locate(u"IDNO", idno));
    // The list's VAT and net amounts, formatted like the basket's, must match the basket's texts
    // exactly.
    EXPECT_EQ(TutarMetni(w.ONCEKILER.fieldDouble(u"VERGI")), vergi);
    EXPECT_EQ(TutarMetni(w.ONCEKILER.fieldDouble(u"NETTUTAR")), ara);

    bool seen = false;
    {
        ExpectModal detail([&](QWidget *win) {
            auto *d = qobject_cast<Tayrinti_siparis *>(win);
            ASSERT_NE(d, nullptr);
            seen = true;
            EXPECT_EQ(d->sepet.recordCount(), int(std::size(satirlar)));
            EXPECT_EQ(d->alt->nettutarl->text(), ara);
            EXPECT_EQ(d->alt->vergil->text(), vergi);
            EXPECT_EQ(d->alt->geneltoplaml->text(), genel);
            d->alt->Button1->click();
        });
        // Opens the detail for that order directly, without going through the grid's focus.
        w.SiparisAyrintisiAc(idno);
        ASSERT_TRUE(detail.wait(30000));
    }
    ASSERT_TRUE(seen);
    // Any box at all is a failure here. Each one is reported with its text.
    for (const auto &b : boxes.shown)
        ADD_FAILURE() << "box: " << b.text.toStdString();
}
