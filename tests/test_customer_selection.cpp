// The representatives' customer selection against a real tarvik-server with its demo accounts: the
// counters and the status lists, the search, the focused account's data, the choice reaching the identity
// record and the main window, the account reports as PDF, the account's open balances.
//
// With TARVIK_CARI_PNG set to a folder, pictures of the window and the date dialog are written there.

#include "await.h"
#include "demo_login.h"
#include "bakiyesiparisler.h"
#include "controls.h"
#include "datagrid.h"
#include "form1.h"
#include "gridexport.h"
#include "localenv.h"
#include "look.h"
#include "process_end.h"
#include "seccari.h"
#include "server_process.h"
#include "servermethods.h"
#include "tarihsec.h"
#include "test_support_qt.h"
#include "test_support_widgets.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <optional>

// Tests the representatives' customer selection dialog against a demo tarvik-server, and two of
// its helpers on their own. Each fixture test starts its own server in a temporary home, points
// the program's data and documents folders there, and builds the main window with identity account
// 100 before opening the selection. Expected values are read over a separate connection (direct)
// and compared with what the dialog, its grid and the main window show. Any message box shown
// fails a test, and the process ender is swapped so that an exit is recorded, not performed.
TEST(CustomerSelection, TheSearchTextAsSent)
{
    // Blanks around the text are trimmed and the dotless ı becomes i; empty or all-blank input
    // gives an empty string, and the other Turkish letters are left as they are.
    const std::pair<const char16_t *, const char16_t *> cases[] = {
        {u"  ÖZKAN OTO ", u"ÖZKAN OTO"}, {u"ıı", u"ii"}, {u" KIRIKKALE ı ", u"KIRIKKALE i"}, {u"", u""}, {u"  ", u""},
        {u"İŞÇĞÜ", u"İŞÇĞÜ"}, // no other letter changes
    };
    for (const auto &[typed, sent] : cases)
        EXPECT_EQ(Tseccari::AramaMetniDuzelt(QString::fromUtf16(typed)), QString::fromUtf16(sent)) << QString::fromUtf16(typed).toStdString();
    // GunSayisi counts days from the date in the first check, where it gives 0; the second check
    // pins a later count.
    EXPECT_DOUBLE_EQ(GunSayisi(QDate(1899, 12, 30)), 0);
    EXPECT_DOUBLE_EQ(GunSayisi(QDate(2026, 12, 13)), 46369);
}

namespace {

// Typed one key at a time, as a keyboard does (any letter, Turkish ones included).
void typeText(QWidget *w, const QString &text)
{
    // Each character goes in as a key press carrying its text, so the line edit's own input
    // handling applies; setText would skip it, and the uppercasing checked in statusAndSearch
    // would not happen.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
    }
}

// Does nothing unless TARVIK_CARI_PNG names a folder and the widget exists; the folder is created
// when missing.
void picture(QWidget *w, const char *name)
{
    const QString dir = qEnvironmentVariable("TARVIK_CARI_PNG");
    if (dir.isEmpty() || !w)
        return;
    QDir().mkpath(dir);
    // Pending layout and paint events are handled first, so that the grab shows the widget as it
    // is now.
    QApplication::processEvents();
    w->grab().save(QDir(dir).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
}

// Shares the server, the window and the swapped environment among the steps of one test; TearDown
// puts back what start replaced.
class CustomerSelectionTest : public ::testing::Test
{
protected:
    // The server runs with the role as its demo user and 300 demo stocks; its address goes into
    // TARVIK_SERVER before TForm1 is built, so the window connects to this server.
    void start(const char *role)
    {
        role_ = QString::fromLatin1(role);
        ASSERT_TRUE(home_.isValid() && documents_.isValid());
        tarvik::EnvironmentSources sources;
        sources.dataFolder = [dir = home_.path()] { return dir; };
        sources.documentsFolder = [dir = documents_.path()] { return dir; };
        previousSources_ = tarvik::setEnvironmentSources(sources);
        // Records the exit code, so that a test can check that "Vazgeç" ends the program while the
        // test binary keeps running.
        previousEnder_ = tarvik::setProcessEnder([this](int code) { exitCode_ = code; });
        server_.emplace(QStringList{QStringLiteral("--db"), home_.filePath(QStringLiteral("demo.db")), QStringLiteral("--demo"),
                                    QStringLiteral("--demo-stocks"), QStringLiteral("300"), QStringLiteral("--demo-user"),
                                    QString::fromLatin1(role)});
        ASSERT_NE(server_->port(), 0);
        qputenv("TARVIK_SERVER", server_->address().toUtf8());
        if (!qEnvironmentVariableIsEmpty("TARVIK_CARI_PNG"))
            tarvik::applyZirconLook();
        window_ = std::make_unique<TForm1>(false);
        demoGirisi(window_->bagc, role_); // as the login leaves the template
        // The identity record is loaded from the server for this computer, then its account is set
        // to 100; later tests compare against that number.
        direct([&](TServerMethods1Client &p) { window_->sbilgi.Kopyala(*p.BuyukGetir(BilgisayarIdAl())); });
        window_->sbilgi.setCARINO(100); // the account the selection at login chose
        window_->KullaniciTipiniUygula();
        window_->AnaBilgiAl();
        window_->resize(1400, 900);
        window_->show();
        started_ = true;
    }
    void TearDown() override
    {
        // Lets background work finish before the window is destroyed.
        if (window_)
            waitUntil([] { return tarvik::pendingBackgroundWork() == 0; }, 30000);
        window_.reset();
        // The old ender and environment sources are put back only when start ran to its end.
        if (started_) {
            tarvik::setProcessEnder(previousEnder_);
            tarvik::setEnvironmentSources(previousSources_);
        }
        qunsetenv("TARVIK_SERVER");
    }
    // Opens a connection of its own, logged in as the same role, so that expected values come
    // straight from the server and not through the window; the connection is closed after f
    // returns.
    template <class F>
    void direct(F f)
    {
        tarvik::RemoteConnection c;
        tarvik::SunucuAyarla(c);
        demoGirisi(c, role_);
        c.open();
        TServerMethods1Client proxy(c.DBXConnection());
        f(proxy);
        c.close();
    }
    // Each call gets its own copy of the window's identity record.
    std::unique_ptr<TSonucBilgisi> identity() const
    {
        auto k = std::make_unique<TSonucBilgisi>();
        k->Kopyala(window_->sbilgi);
        return k;
    }
    // Runs `inside` on the customer selection opened by "Başka Cari Seç", and waits until it is over.
    void withSelection(const std::function<void(Tseccari &)> &inside)
    {
        bool over = false;
        {
            ExpectModal selection([&](QWidget *w) {
                auto *s = qobject_cast<Tseccari *>(w);
                ASSERT_NE(s, nullptr);
                inside(*s);
                if (s->isVisible())
                    s->reject();
            });
            window_->BaskaCariSec([&] { over = true; });
            ASSERT_TRUE(selection.wait(30000));
        }
        ASSERT_TRUE(waitUntil([&] { return over && tarvik::pendingBackgroundWork() == 0; }, 30000));
    }
    void statusAndSearch(const char *role);
    // The target is counted before start, so that a list finished earlier cannot end the wait:
    // with 3 finished lists, the wait lasts until the 4th finishes and the dialog is no longer
    // busy.
    static bool listed(Tseccari &s, const std::function<void()> &start)
    {
        const int target = s.bitenListeler() + 1;
        start();
        return waitUntil([&] { return s.bitenListeler() >= target && !s.mesgulMu(); }, 30000);
    }

    std::unique_ptr<TForm1> window_;
    // start replaces this with the role it is given.
    QString role_ = QStringLiteral("dealer");
    // Stays empty unless the process ender is called.
    std::optional<int> exitCode_;
    // Report PDFs are written in this folder (see the report test).
    QTemporaryDir documents_;

private:
    QTemporaryDir home_;
    std::optional<ServerProcess> server_;
    tarvik::EnvironmentSources previousSources_;
    tarvik::ProcessEnder previousEnder_;
    bool started_ = false;
};

} // namespace

// Both representative types: the counters, each status list, the search.
void CustomerSelectionTest::statusAndSearch(const char *role)
{
    {
        start(role);
        RecordedBoxes boxes;
        std::int32_t sepet = 0;
        TTusSonuclari tus;
        // The counters are read from the server before the dialog opens, so the buttons can be
        // checked against them.
        direct([&](TServerMethods1Client &p) {
            sepet = p.SepetSayisi(identity());
            tus.Kopyala(*p.TusSonuclariVer(identity()));
        });
        withSelection([&](Tseccari &s) {
            EXPECT_EQ(s.windowTitle(), QStringLiteral("Cari Seçimi"));
            EXPECT_TRUE(s.cariBilgileri->isHidden()); // no account focused yet
            // The basket button shows no text for zero lines, and the count otherwise.
            EXPECT_EQ(s.sepettus->text(), sepet < 1 ? QString() : QString::number(sepet));
            EXPECT_EQ(s.sepettus->toolTip(), QStringLiteral("Sipariş sepetinde \r\nstok olan carileri listeler."));
            // Each status button is paired with the count its list must have; the basket button is
            // paired with the basket count.
            const std::pair<QToolButton *, std::int32_t> buttons[] = {
                {s.sepettus, sepet},           {s.alinditus, tus.Alindi()},         {s.onaylanditus, tus.Onaylandi()},
                {s.goruldutus, tus.Goruldu()}, {s.parcalihazirlandi, tus.ParcaliHazirlandi()}, {s.hazirlanditus, tus.Hazirlandi()},
                {s.sevktus, tus.SevkEdildi()},
            };
            for (const auto &[button, count] : buttons) {
                SCOPED_TRACE(button->toolTip().toStdString());
                // The basket button's text is checked above, as it is empty for zero.
                if (button != s.sepettus) {
                    EXPECT_EQ(button->text(), QString::number(count));
                }
                // The account panel is shown only when the list has at least one account.
                ASSERT_TRUE(listed(s, [button = button] { button->click(); }));
                EXPECT_EQ(s.CARILER.recordCount(), count);
                EXPECT_EQ(s.cariBilgileri->isVisible(), count > 0);
            }
            // Every account, then a search with a dotless i and blanks around it.
            ASSERT_TRUE(listed(s, [&] { s.sBitBtn2->click(); }));
            // Listing every account leaves the search box empty.
            EXPECT_TRUE(s.NEdit1->text().isEmpty());
            ASSERT_GT(s.CARILER.recordCount(), 1);
            // The footer of the CARIKOD column shows the number of listed accounts.
            EXPECT_EQ(s.cxGrid1DBTableView1->footerText(QStringLiteral("CARIKOD")), QString::number(s.CARILER.recordCount()));
            picture(&s, "cari-secimi");
            // The search part is the first word of the first account's name; the expected row
            // count comes from the server's own search for it.
            const QString ad = s.CARILER.value(0, s.CARILER.fieldIndex(u"CARIADI")).toString();
            const QString parca = ad.section(u' ', 0, 0);
            int found = 0;
            direct([&](TServerMethods1Client &p) { found = p.CariAra(identity(), parca)->table().rowCount(); });
            s.NEdit1->setFocus();
            // Typed in lower case with blanks around it. The box shows it in upper case with the
            // blanks kept, so the trimming has to happen when the text is sent.
            typeText(s.NEdit1, QStringLiteral("  ") + parca.toLower() + QStringLiteral(" "));
            EXPECT_EQ(s.NEdit1->text(), QStringLiteral("  ") + parca.toLower().toUpper() + QStringLiteral(" "));
            ASSERT_TRUE(listed(s, [&] { QTest::keyClick(s.NEdit1, Qt::Key_Return); }));
            EXPECT_EQ(s.CARILER.recordCount(), found);
            // The account code label follows the grid's focused row.
            EXPECT_EQ(s.carikod->text(), s.cxGrid1DBTableView1->focusedRecord().text(QStringLiteral("CARIKOD")));
            // Nothing found: no account to describe.
            s.NEdit1->setText(QStringLiteral("YOKBÖYLEBİRCARİ"));
            // A name that matches nothing must give an empty list and hide the account panel.
            ASSERT_TRUE(listed(s, [&] { QTest::keyClick(s.NEdit1, Qt::Key_Return); }));
            EXPECT_EQ(s.CARILER.recordCount(), 0);
            EXPECT_TRUE(s.cariBilgileri->isHidden());
        });
        // Any message box shown during the test is reported as a failure.
        for (const auto &b : boxes.shown)
        ADD_FAILURE() << "box: " << b.text.toStdString();
        EXPECT_FALSE(exitCode_.has_value());
    }
}

TEST_F(CustomerSelectionTest, TheStatusButtonsListWhatTheirCountersSayForRep1)
{
    statusAndSearch("rep1");
}

TEST_F(CustomerSelectionTest, TheStatusButtonsListWhatTheirCountersSayForRep2)
{
    statusAndSearch("rep2");
}

TEST_F(CustomerSelectionTest, AChosenAccountReachesTheIdentityRecordTheHeaderAndTheBasket)
{
    start("rep2");
    TForm1 &w = *window_;
    RecordedBoxes boxes;
    // Another account of the representative, with a line in its basket.
    std::int32_t carino = 0;
    QString cariadi;
    // Takes the first account in the unfiltered search that is not the current one (100).
    direct([&](TServerMethods1Client &p) {
        const tarvik::DataTable t = p.CariAra(identity(), QString())->table();
        for (int r = 0; r < t.rowCount() && carino == 0; ++r) {
            if (t.value(r, t.indexOf(u"CARINO")).toInt() != w.sbilgi.CARINO()) {
                carino = t.value(r, t.indexOf(u"CARINO")).toInt();
                cariadi = t.value(r, t.indexOf(u"CARIADI")).toString();
            }
        }
        ASSERT_GT(carino, 0);
        // Puts exactly one line into that account's basket, so it appears in the basket list.
        ASSERT_EQ(p.SepetEkle2(identity(), carino, 10001, QString(), QString(), 2, 20, 100, 10, 1, 0, 0, 0, 0), 1);
    });
    // Fills the stock list first, so that emptying it after the choice can be seen.
    w.araedit->setText(QStringLiteral("FREN"));
    w.SpeedButton2->click();
    ASSERT_TRUE(waitUntil([&] { return w.araedit->isEnabled() && w.stok.recordCount() > 0; }, 30000));
    withSelection([&](Tseccari &s) {
        EXPECT_FALSE(s.sepettus->text().isEmpty());
        ASSERT_TRUE(listed(s, [&] { s.sepettus->click(); })); // the accounts with basket lines
        // The row is found in the source data first, then focused in the grid by its record
        // number; the detail labels follow the focus.
        ASSERT_TRUE(s.CARILER.locate(u"CARINO", carino));
        ASSERT_TRUE(s.cxGrid1DBTableView1->focusSourceRow(s.CARILER.recNo()));
        EXPECT_EQ(s.cariadi->text(), cariadi);
        const tarvik::GridRow row = s.cxGrid1DBTableView1->focusedRecord();
        // The balance label ends with a blank and the row's DURUM value.
        EXPECT_TRUE(s.bakiye->text().endsWith(QStringLiteral(" ") + row.text(QStringLiteral("DURUM"))));
        s.Button1->click();
        EXPECT_EQ(s.result(), QDialog::Accepted);
    });
    EXPECT_EQ(w.sbilgi.CARINO(), carino);
    EXPECT_EQ(w.sbilgi.CariAdi(), cariadi);
    EXPECT_EQ(w.cariadilbl->text(), cariadi);
    // The basket is the account's, the stock list emptied and in front.
    int lines = 0;
    // The server's basket lines for the chosen account; the window's basket must match them.
    direct([&](TServerMethods1Client &p) { lines = p.SepetVer2(carino).rowCount(); });
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(w.sepet.recordCount(), lines);
    EXPECT_EQ(w.stok.recordCount(), 0);
    EXPECT_EQ(w.sPageControl1->currentWidget(), w.sstoklistesi);
    // The tab title carries the row count in front of "=".
    EXPECT_EQ(w.sPageControl1->tabBar()->tabText(w.sPageControl1->indexOf(w.sstoklistesi)), QStringLiteral("0=Stok Listesi"));
    EXPECT_EQ(w.focusWidget(), w.araedit); // the search box has the focus whenever the window has it
    for (const auto &b : boxes.shown)
        ADD_FAILURE() << "box: " << b.text.toStdString();

    // Closed without a choice: the account stays, the basket is reloaded all the same.
    withSelection([](Tseccari &s) { s.reject(); });
    // A rejected dialog leaves the chosen account in the record.
    EXPECT_EQ(w.sbilgi.CARINO(), carino);
    EXPECT_FALSE(exitCode_.has_value());
    // "Vazgeç" ends the program.
    withSelection([](Tseccari &s) { s.Button2->click(); });
    EXPECT_EQ(exitCode_, 0);
}

// The window shown without its own modal loop, so that the test answers the windows it opens.
TEST_F(CustomerSelectionTest, AnAccountReportComesAsAPdfThatNamesTheAccountAndThePeriod)
{
    start("rep1");
    RecordedBoxes boxes;
    QStringList opened;
    // Paths handed to the shell are recorded instead of opened.
    const auto previousOpener = tarvik::setShellOpener([&](const QString &target) {
        opened << target;
        return true;
    });
    // Built and shown directly, so no modal loop runs and the test can answer the date dialog
    // itself.
    Tseccari s(window_.get(), window_->bagc, window_->sbilgi);
    s.show();
    ASSERT_TRUE(listed(s, [&] { s.sBitBtn2->click(); }));
    const tarvik::GridRow row = s.cxGrid1DBTableView1->focusedRecord();
    const std::int32_t carino = row.value(QStringLiteral("CARINO")).toInt();
    const QString cariadi = row.text(QStringLiteral("CARIADI"));
    {
        // The date dialog starts at today with a single date picker; the test sets a date and
        // confirms it.
        ExpectModal dates([](QWidget *d) {
            auto *t = qobject_cast<Ttarihsec *>(d);
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->DateTimePicker1->day(), QDate::currentDate());
            EXPECT_FALSE(t->DateTimePicker2->isVisibleTo(t)); // one date
            picture(t, "tarih-sec");
            t->DateTimePicker1->setDate(QDate(2026, 11, 30));
            t->Button1->click();
        });
        s.C1->trigger();
    }
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty() && tarvik::pendingBackgroundWork() == 0; }, 30000));
    // Dates not confirmed: nothing is requested.
    {
        // Rejecting the date dialog must start no request and open no file.
        ExpectModal dates([](QWidget *d) { static_cast<QDialog *>(d)->reject(); });
        s.CariAlSatTablosuSatcl1->trigger();
    }
    ASSERT_TRUE(waitUntil([] { return tarvik::pendingBackgroundWork() == 0; }, 30000));
    tarvik::setShellOpener(previousOpener);
    ASSERT_EQ(opened.size(), 1);
    // The file name is the report number plus the account number: for account 100 it is
    // rapor106.pdf, in the test's documents folder.
    EXPECT_EQ(opened[0], QDir(documents_.path()).filePath(QStringLiteral("rapor%1.pdf").arg(6 + carino)));
    QFile pdf(opened[0]);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // Checks the PDF header bytes.
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
    pdf.close();
    for (const auto &b : boxes.shown)
        ADD_FAILURE() << "box: " << b.text.toStdString();
    // The text checks need pdftotext, and the test is skipped without it.
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext is not installed (poppler-utils)";
    QProcess p;
    p.start(pdftotext, {QStringLiteral("-layout"), opened[0], QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(text.contains(cariadi, Qt::CaseInsensitive)) << text.left(600).toStdString();
    // The chosen date appears in the report in day.month.year form.
    EXPECT_TRUE(text.contains(QStringLiteral("30.11.2026"))) << text.left(600).toStdString();
}

// A desktop account without its documents folder: the report makes the folder the desktop names for
// documents and is saved there. With no documents folder named at all, an error box says so and nothing is
// written (never a file at the root of the disk).
TEST_F(CustomerSelectionTest, AReportWithoutADocumentsFolder)
{
    start("rep1");
    QTemporaryDir home; // a new account: no Documents in it
    ASSERT_TRUE(home.isValid());
    QStringList opened;
    // Restores HOME, XDG_CONFIG_HOME, the environment sources and the shell opener when the test
    // leaves, even after a failed ASSERT. isNull tells an unset variable from an empty one, so an
    // unset variable is unset again.
    struct Environment
    {
        QByteArray home = qgetenv("HOME"), config = qgetenv("XDG_CONFIG_HOME");
        // Clears the sources and keeps the fixture's, which each case below starts from.
        tarvik::EnvironmentSources sources = tarvik::setEnvironmentSources({});
        tarvik::ShellOpener opener;
        ~Environment()
        {
            qputenv("HOME", home);
            if (config.isNull())
                qunsetenv("XDG_CONFIG_HOME");
            else
                qputenv("XDG_CONFIG_HOME", config);
            tarvik::setEnvironmentSources(sources);
            tarvik::setShellOpener(opener);
        }
    } restore;
    restore.opener = tarvik::setShellOpener([&](const QString &target) {
        opened << target;
        return true;
    });
    // With HOME in an empty folder and XDG_CONFIG_HOME unset, Qt's documents location is
    // HOME/Documents, which does not exist yet.
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    ASSERT_EQ(documents, home.filePath(QStringLiteral("Documents")));
    ASSERT_FALSE(QFileInfo::exists(documents));

    Tseccari s(window_.get(), window_->bagc, window_->sbilgi);
    s.show();
    ASSERT_TRUE(listed(s, [&] { s.sBitBtn2->click(); }));
    const tarvik::GridRow row = s.cxGrid1DBTableView1->focusedRecord();
    const std::int32_t carino = row.value(QStringLiteral("CARINO")).toInt();
    const QString name = QStringLiteral("rapor%1.pdf").arg(6 + carino);
    // The report must never be written here.
    const QString atRoot = QStringLiteral("/") + name;
    ASSERT_FALSE(QFileInfo::exists(atRoot));
    // An empty documentsFolder function leaves the choice to the desktop's location; one that
    // returns an empty string names no folder at all.
    const struct
    {
        const char *what;
        std::function<QString()> documentsFolder; // empty: the desktop's
        QString saved;                            // empty: nothing saved
        QString box;                              // empty: none
    } cases[] = {
        {"no Documents yet", {}, QDir(documents).filePath(name), {}},
        {"no documents folder named", [] { return QString(); }, {}, QStringLiteral("Belgeler klasörü bulunamadı; rapor kaydedilemedi.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the fixture's sources and changes only the documents folder.
        tarvik::EnvironmentSources sources = restore.sources;
        sources.documentsFolder = c.documentsFolder;
        tarvik::setEnvironmentSources(sources);
        RecordedBoxes boxes;
        opened.clear();
        bool done = false;
        // Asks for report 6 directly, with the same date as both ends of the period, and waits for
        // its completion callback.
        s.RaporAl(6, carino, row.text(QStringLiteral("SATICISI")), QDate(2026, 11, 30), QDate(2026, 11, 30), [&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done && tarvik::pendingBackgroundWork() == 0; }, 30000));
        if (c.saved.isEmpty()) {
            EXPECT_TRUE(opened.isEmpty());
            EXPECT_FALSE(QFileInfo::exists(atRoot));
            QFile::remove(atRoot);
        } else {
            EXPECT_EQ(opened, QStringList{c.saved});
            QFile pdf(c.saved);
            EXPECT_TRUE(pdf.open(QIODevice::ReadOnly) && pdf.read(5).startsWith("%PDF")) << c.saved.toStdString();
        }
        QStringList texts;
        for (const auto &b : boxes.shown)
            texts << b.text;
        // The boxes shown must be exactly the one expected, or none.
        EXPECT_EQ(texts, c.box.isEmpty() ? QStringList() : QStringList{c.box}) << texts.join(u'|').toStdString();
    }
}

TEST_F(CustomerSelectionTest, TheOpenBalancesOfAnAccount)
{
    start("rep2");
    RecordedBoxes boxes;
    Tseccari s(window_.get(), window_->bagc, window_->sbilgi);
    s.show();
    // Lists the accounts behind the "alındı" counter; at least one is needed for the focused row.
    ASSERT_TRUE(listed(s, [&] { s.alinditus->click(); }));
    ASSERT_GT(s.CARILER.recordCount(), 0);
    const std::int32_t carino = s.cxGrid1DBTableView1->focusedRecord().value(QStringLiteral("CARINO")).toInt();
    int open = 0;
    // The number of open balance rows the dialog must show for the focused account.
    direct([&](TServerMethods1Client &p) { open = p.BakiyelerVer2(carino)->table().rowCount(); });
    {
        // The balances dialog must be for the focused account, show all of its rows and these
        // columns, and open maximized; its bottom button closes it.
        ExpectModal balances([&](QWidget *w) {
            auto *b = qobject_cast<Tbakiyesiparisler *>(w);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->bilgi.CARINO(), carino);
            EXPECT_EQ(b->bakiyesepet.recordCount(), open);
            for (const char *f : {"ELDEKI", "ALINANSIPARIS", "VERILENSIPARIS", "ILKFIYAT"})
                EXPECT_TRUE(b->cxGridDBTableView1->isColumnVisible(QString::fromLatin1(f))) << f;
            EXPECT_TRUE(b->F1->isVisible());
            EXPECT_TRUE(b->windowState() & Qt::WindowMaximized);
            b->alt->Button1->click();
        });
        s.B1->trigger();
        ASSERT_TRUE(balances.wait(30000));
    }
    ASSERT_TRUE(waitUntil([] { return tarvik::pendingBackgroundWork() == 0; }, 30000));
    EXPECT_EQ(window_->sbilgi.CARINO(), 100); // nothing chosen: the record is as it was
    for (const auto &b : boxes.shown)
        ADD_FAILURE() << "box: " << b.text.toStdString();
}

// After "Başka Cari Seç" the tab counters are the chosen account's: its open balances, not those of the
// account before.
TEST_F(CustomerSelectionTest, TheCountersFollowTheChosenAccount)
{
    start("rep2");
    TForm1 &w = *window_;
    RecordedBoxes boxes;
    // Reads the balances tab's title, which has the form "count=Bakiyeler".
    const auto counter = [&] { return w.sPageControl1->tabBar()->tabText(w.sPageControl1->indexOf(w.sTabbakiyeler)); };
    // Asks the server for the account's open balance rows; the result is -1 if the call never set
    // it.
    const auto open = [&](int carino) {
        int n = -1;
        direct([&](TServerMethods1Client &p) { n = p.BakiyelerVer2(carino)->table().rowCount(); });
        return n;
    };
    // Refreshes the tab counters and waits for the refresh to finish.
    w.BalonYaz();
    ASSERT_TRUE(waitUntil([] { return tarvik::pendingBackgroundWork() == 0; }, 30000));
    const int before = open(w.sbilgi.CARINO());
    EXPECT_EQ(counter(), QString::number(before) + QStringLiteral("=Bakiyeler"));
    // An account whose count of open balances differs.
    std::int32_t carino = 0;
    // Picks an account whose count differs from the current one, so a counter left unchanged would
    // fail the check below.
    direct([&](TServerMethods1Client &p) {
        const tarvik::DataTable t = p.CariAra(identity(), QString())->table();
        for (int r = 0; r < t.rowCount() && carino == 0; ++r) {
            const int c = t.value(r, t.indexOf(u"CARINO")).toInt();
            if (c != w.sbilgi.CARINO() && p.BakiyelerVer2(c)->table().rowCount() != before)
                carino = c;
        }
    });
    ASSERT_GT(carino, 0);
    withSelection([&](Tseccari &s) {
        ASSERT_TRUE(listed(s, [&] { s.sBitBtn2->click(); })); // every account
        ASSERT_TRUE(s.CARILER.locate(u"CARINO", carino));
        ASSERT_TRUE(s.cxGrid1DBTableView1->focusSourceRow(s.CARILER.recNo()));
        s.Button1->click();
    });
    ASSERT_EQ(w.sbilgi.CARINO(), carino);
    // The counter must now match the chosen account's open balances.
    EXPECT_EQ(counter(), QString::number(open(carino)) + QStringLiteral("=Bakiyeler"));
    for (const auto &b : boxes.shown)
        ADD_FAILURE() << "box: " << b.text.toStdString();
}
