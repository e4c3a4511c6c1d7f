// The documents behind the account statement's movements: which document a movement opens, the invoice
// window with its lines, header and totals, the collection window with a card payment's PDF receipt,
// against a real tarvik-server with its demo history; a receipt cut short on the way, a receipt the
// server does not have, and a server that cannot be reached.
//
// With TARVIK_BELGE_PNG set to a folder, a picture of each window is written there
// (scripts/screenshots.sh runs this under Xvfb for docs/screenshots/belgeler/).

#include "ayrinti_evrak.h"
#include "demo_login.h"
#include "await.h"
#include "datagrid.h"
#include "gridexport.h"
#include "localenv.h"
#include "look.h"
#include "relay_server.h"
#include "server_process.h"
#include "servermethods.h"
#include "test_support_qt.h"
#include "test_support_widgets.h"
#include "workbook_reader.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::Literals::StringLiterals;
using tarvik::DataGrid;
using tarvik::DbxType;

namespace {

const QString kMaske = u"#,###,##0.00"_s;

// Writes a PNG of `w` only when TARVIK_BELGE_PNG names a folder and `w` is not null; the folder is
// created if missing, and pending events are processed first so the grab shows the finished layout
// and paint.
void picture(QWidget *w, const char *name)
{
    const QString dir = qEnvironmentVariable("TARVIK_BELGE_PNG");
    if (dir.isEmpty() || !w)
        return;
    QDir().mkpath(dir);
    QApplication::processEvents();
    w->grab().save(QDir(dir).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
}

// Captions in the order visibleColumns() gives them; tests compare whole lists, so the order of
// the visible columns matters as much as their text.
QStringList visibleCaptions(const DataGrid &g)
{
    QStringList out;
    for (int c : g.visibleColumns())
        out << g.caption(c);
    return out;
}

// Controls of `w` (outside the grids' own parts) that a screen reader cannot name.
QStringList unnamedControls(QWidget *w)
{
    // Only buttons, labels, group boxes and grids are checked; each one without an accessible name
    // is listed as "ClassName objectName", so an empty result means every such control can be
    // named.
    QStringList out;
    for (QWidget *c : w->findChildren<QWidget *>()) {
        bool inGrid = false;
        // Walks up from the control to `w`, so any widget nested at any depth inside a DataGrid is
        // skipped; the grid itself is still checked.
        for (QWidget *p = c->parentWidget(); p && p != w; p = p->parentWidget())
            inGrid = inGrid || qobject_cast<DataGrid *>(p);
        if (inGrid || !(qobject_cast<QAbstractButton *>(c) || qobject_cast<QLabel *>(c) || qobject_cast<QGroupBox *>(c)
                        || qobject_cast<DataGrid *>(c)))
            continue;
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(c);
        if (!a || a->text(QAccessible::Name).trimmed().isEmpty())
            out << QString::fromLatin1(c->metaObject()->className()) + u' ' + c->objectName();
    }
    return out;
}

// Adds the field over all rows as doubles; an empty table gives 0. Used to predict a grid footer
// sum, which the test formats with kMaske before comparing.
double sumOf(const tarvik::DataTable &t, QStringView field)
{
    double s = 0;
    for (int r = 0; r < t.rowCount(); ++r)
        s += t.value(r, t.indexOf(field)).toDouble();
    return s;
}

} // namespace

// ---- without a server ---------------------------------------------------------------------------------------

TEST(DocumentsOffline, TheDocumentAMovementOpens)
{
    // Only the exact names map to a document: a change of case, an extra word, a leading or
    // trailing space, or an empty name gives Yok. "Tediye" opens the same collection window as
    // "Tahsilat".
    const struct
    {
        const char16_t *turadi;
        HareketBelgesi belge;
    } cases[] = {
        {u"Tahsilat", HareketBelgesi::Tahsilat},     {u"Tediye", HareketBelgesi::Tahsilat},
        {u"Satış Faturası", HareketBelgesi::Fatura}, {u"Fatura", HareketBelgesi::Fatura},
        {u"İade Faturası", HareketBelgesi::Fatura},  {u"Tahsilat Faturası", HareketBelgesi::Fatura},
        {u"tahsilat", HareketBelgesi::Yok},          {u"TAHSİLAT", HareketBelgesi::Yok},
        {u"Tahsilat Makbuzu", HareketBelgesi::Yok},  {u"fatura", HareketBelgesi::Yok},
        {u"Satış faturası", HareketBelgesi::Yok},    {u" Tediye", HareketBelgesi::Yok},
        {u"Tediye ", HareketBelgesi::Yok},           {u"Devir", HareketBelgesi::Yok},
        {u"", HareketBelgesi::Yok},
    };
    for (const auto &c : cases) {
        const QString t = QString::fromUtf16(c.turadi);
        EXPECT_EQ(EvrakTuru(t), c.belge) << t.toStdString();
    }
    // The numeric values of the enum are pinned as well as their mapping.
    EXPECT_EQ(static_cast<int>(HareketBelgesi::Yok), 0);
    EXPECT_EQ(static_cast<int>(HareketBelgesi::Tahsilat), 1);
    EXPECT_EQ(static_cast<int>(HareketBelgesi::Fatura), 2);
}

TEST(DocumentsOffline, TheWindowsColumnsButtonsAndNames)
{
    // Built without any data, so only the window's fixed setup is checked here.
    Tayrinti_fatura f;
    const DataGrid &g = *f.cxGrid1DBTableView1;
    EXPECT_EQ(f.windowTitle(), u"Evrak Ayrıntısı"_s);
    EXPECT_EQ(visibleCaptions(g), QStringList({u"Oem No"_s, u"Açıklama"_s, u"Finish Kod"_s, u"Marka"_s, u"Model"_s, u"Ana Grup"_s,
                                               u"Birim"_s, u"Miktar"_s, u"Birim Fiyat"_s, u"Tutar"_s, u"%İnd1 "_s, u"%İnd2"_s, u"Kdv"_s,
                                               u"İndirim Tutarı"_s, u"Masraf Toplamı"_s, u"Net Birim Fiyat"_s, u"Net Tutar"_s}));
    // Hidden by default, but isColumnOffered is true for each of these.
    for (const char *offered : {"OZELKOD", "BARKOD", "STOKHAR_HAREKETTARIHI", "EVRAKNO", "STOKHAR_VADE", "IRSALIYETIP2"}) {
        EXPECT_FALSE(g.isColumnVisible(QString::fromLatin1(offered))) << offered;
        EXPECT_TRUE(g.isColumnOffered(QString::fromLatin1(offered))) << offered;
    }
    // Hidden, and isColumnOffered is false for each of these as well.
    for (const char *hidden : {"STOKHAR_INDIRIM3", "STOKHAR_INDIRIM8", "STOKHAR_KURTL", "SATICIADI", "SIPARISTIPI", "IDNO"}) {
        EXPECT_FALSE(g.isColumnVisible(QString::fromLatin1(hidden))) << hidden;
        EXPECT_FALSE(g.isColumnOffered(QString::fromLatin1(hidden))) << hidden;
    }
    EXPECT_EQ(g.caption(g.columnIndex(u"STOKHAR_VADE"_s)), u"Vade(Gün)"_s);
    EXPECT_EQ(g.caption(g.columnIndex(u"SATICIADI"_s)), u"Satıcısı"_s);
    // No caption is set for BELGENO, so the field name is shown as it stands.
    EXPECT_EQ(g.caption(g.columnIndex(u"BELGENO"_s)), u"BELGENO"_s);
    // 17 is the number of visible captions listed above; the grid holds 63 columns in all.
    EXPECT_EQ(g.columnCount(), 17 + 14 + 32);
    EXPECT_EQ(g.rowHeight(), 40);
    EXPECT_FALSE(g.isGroupBoxVisible());
    EXPECT_EQ(f.Kapat->text(), u"Kapat"_s);
    EXPECT_EQ(f.Button2->text(), u"Excel Kaydet"_s);
    EXPECT_TRUE(f.geneltoplaml->font().bold());
    EXPECT_EQ(unnamedControls(&f), QStringList());

    Tayrinti_tahsilat t;
    const DataGrid &h = *t.cxGrid1DBTableView1;
    EXPECT_EQ(t.windowTitle(), u"Evrak Ayrıntı"_s);
    EXPECT_EQ(visibleCaptions(h), QStringList({u"Tarih"_s, u"Türü"_s, u"Cins"_s, u"Vade"_s, u"Tutar"_s, u"Açıklama"_s}));
    // fromUtf8 rather than fromLatin1 because one of the names below ("Döviz Tutar") has a
    // non-ASCII letter.
    for (const char *offered : {"EvrakNo", "Ref", "Saat"})
        EXPECT_TRUE(h.isColumnOffered(QString::fromUtf8(offered))) << offered;
    for (const char *hidden : {"Kur", "KurTL", "Döviz Tutar"}) {
        EXPECT_FALSE(h.isColumnVisible(QString::fromUtf8(hidden))) << hidden;
        EXPECT_FALSE(h.isColumnOffered(QString::fromUtf8(hidden))) << hidden;
    }
    EXPECT_EQ(h.rowHeight(), 40);
    EXPECT_EQ(t.size(), QSize(1064, 529));
    EXPECT_EQ(unnamedControls(&t), QStringList());
    // "PDF Al" for a card payment only.
    for (const int no : {0, -3, 1234, 0}) {
        t.OdemeNumarasiVer(no);
        EXPECT_EQ(t.belgeyaz->isVisibleTo(&t), no > 0) << no;
    }
    EXPECT_EQ(t.belgeyaz->text(), u"PDF Al"_s);
}

// ---- against the demo server --------------------------------------------------------------------------------

namespace {

// Each test starts its own demo server on a fresh database, routes the data and documents folders
// to temporary folders, swaps the pause and shell-opener hooks for test versions, logs bagc_ in
// and builds the order environment ortam_ the windows are opened with.
class Documents : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home_.isValid());
        ASSERT_TRUE(documents_.isValid());
        tarvik::EnvironmentSources sources;
        sources.dataFolder = [dir = home_.path()] { return dir; };
        sources.documentsFolder = [dir = documents_.path()] { return dir; };
        previousSources_ = tarvik::setEnvironmentSources(sources);
        // With a no-op pause, connection retries do not wait, so an unreachable server fails at
        // once.
        previousPause_ = tarvik::setPauseFunction([](int) {}); // a failed connection check fails at once
        // Records every file the code asks to open instead of opening it, and reports success.
        previousOpener_ = tarvik::setShellOpener([this](const QString &target) {
            opened_ << target;
            return true;
        });
        // Set only after all three hooks are replaced, so TearDown never restores hooks that were
        // not swapped (a failed ASSERT above would leave the saved previous values unset).
        started_ = true;
        // Demo database in home_ with 300 demo stocks and the demo user "dealer"; port 0 below
        // means the server did not start.
        server_.emplace(QStringList{u"--db"_s, home_.filePath(u"demo.db"_s), u"--demo"_s, u"--demo-stocks"_s, u"300"_s,
                                    u"--demo-user"_s, u"dealer"_s});
        ASSERT_NE(server_->port(), 0);
        // The server's address is published before bagc_ is configured and logged in, and removed
        // again in TearDown.
        qputenv("TARVIK_SERVER", server_->address().toUtf8());
        if (!qEnvironmentVariableIsEmpty("TARVIK_BELGE_PNG"))
            tarvik::applyZirconLook();
        tarvik::SunucuAyarla(bagc_);
        demoGirisi(bagc_);
        // The owner is shown at a known size because the collection window is expected to centre
        // on it.
        owner_.resize(1200, 800);
        owner_.show();
        ortam_.owner = &owner_;
        ortam_.bagc = &bagc_;
        ortam_.sbilgi.setCARINO(kCarino);
        // Records each busy on/off call; a well-behaved opener gives exactly {true, false}.
        ortam_.mesgul = [this](bool on) { busy_.push_back(on); };
    }
    void TearDown() override
    {
        // Background work is allowed to finish before the hooks are restored, so a late job still
        // sees the test's opener, pause and folders.
        quiet();
        if (started_) {
            tarvik::setShellOpener(previousOpener_);
            tarvik::setPauseFunction(previousPause_);
            tarvik::setEnvironmentSources(previousSources_);
        }
        qunsetenv("TARVIK_SERVER");
    }
    // True once no background work is pending, false if that takes longer than 30 s.
    static bool quiet() { return waitUntil([] { return tarvik::pendingBackgroundWork() == 0; }, 30000); }

    // A call of the test itself, on a connection of its own.
    template <class F>
    void direct(F f)
    {
        // A separate connection, configured and logged in like bagc_, so the test's own queries
        // never touch bagc_, ortam_ or busy_.
        tarvik::RemoteConnection c;
        tarvik::SunucuAyarla(c);
        demoGirisi(c);
        c.open();
        TServerMethods1Client proxy(c.DBXConnection());
        f(proxy);
        c.close();
    }
    // The first movement of account `carino` that opens `belge`; 0 when there is none.
    int movement(int carino, HareketBelgesi belge)
    {
        // Scans the statement rows in order and stops at the first match; 0 is returned when no
        // row matches.
        int found = 0;
        direct([&](TServerMethods1Client &p) {
            const tarvik::DataTable t = p.CariEkstreVer(carino)->table();
            for (int r = 0; r < t.rowCount() && !found; ++r)
                if (EvrakTuru(t.value(r, t.indexOf(u"TURADI")).toString()) == belge)
                    found = t.value(r, t.indexOf(u"IDNO")).toInt();
        });
        return found;
    }
    // The invoice of account `carino` with the most lines; 0 when it has none.
    int largestInvoice(int carino)
    {
        // Fetches the lines of every invoice in the statement; on a tie the earlier invoice is
        // kept because the comparison is strict.
        int found = 0, most = 0;
        direct([&](TServerMethods1Client &p) {
            const tarvik::DataTable t = p.CariEkstreVer(carino)->table();
            for (int r = 0; r < t.rowCount(); ++r) {
                if (EvrakTuru(t.value(r, t.indexOf(u"TURADI")).toString()) != HareketBelgesi::Fatura)
                    continue;
                const int idno = t.value(r, t.indexOf(u"IDNO")).toInt();
                if (const int lines = p.FaturaGetir(carino, idno)->table().rowCount(); lines > most) {
                    most = lines;
                    found = idno;
                }
            }
        });
        return found;
    }
    // A collection of any demo account with (or without) a card payment: its movement and payment number.
    std::pair<int, int> collection(bool cardPayment)
    {
        // Accounts 100 to 129 are searched in order; a positive SanalposSiranoVer result marks a
        // card payment. With cardPayment false a hit is {idno, 0}; no hit leaves {0, 0}.
        std::pair<int, int> found{0, 0};
        direct([&](TServerMethods1Client &p) {
            for (int carino = 100; carino < 130 && !found.first; ++carino) {
                const tarvik::DataTable t = p.CariEkstreVer(carino)->table();
                for (int r = 0; r < t.rowCount() && !found.first; ++r) {
                    if (EvrakTuru(t.value(r, t.indexOf(u"TURADI")).toString()) != HareketBelgesi::Tahsilat)
                        continue;
                    const int idno = t.value(r, t.indexOf(u"IDNO")).toInt();
                    const int sirano = p.SanalposSiranoVer(idno);
                    if ((sirano > 0) == cardPayment)
                        found = {idno, sirano};
                }
            }
        });
        return found;
    }
    // For example, payment 1234 gives "sanalposodeme1234.pdf" in the temporary documents folder.
    QString receiptFile(int sirano) const { return documents_.filePath(u"sanalposodeme%1.pdf"_s.arg(sirano)); }
    void pointAt(quint16 port)
    {
        // Redirects only bagc_ (and thus ortam_) to a local port, such as a relay or a port
        // nothing listens on; direct() is unaffected.
        bagc_.setHostName(u"127.0.0.1"_s);
        bagc_.setPort(QString::number(port));
    }

    static constexpr int kCarino = 100; // the demo dealer's account
    QWidget owner_;
    tarvik::RemoteConnection bagc_;
    // Carries owner_, bagc_, the account and the busy callback set up in SetUp.
    SiparisOrtami ortam_;
    std::vector<bool> busy_;
    QStringList opened_;
    QTemporaryDir documents_;
    std::optional<ServerProcess> server_;

private:
    QTemporaryDir home_;
    tarvik::EnvironmentSources previousSources_;
    tarvik::PauseFunction previousPause_;
    tarvik::ShellOpener previousOpener_;
    bool started_ = false;
};

} // namespace

TEST_F(Documents, AnInvoiceOpensWithItsLinesHeaderAndTotals)
{
    RecordedBoxes boxes;
    // The invoice with the most lines is chosen so the grid, footers and mask checks have as much
    // data as possible.
    const int idno = largestInvoice(kCarino);
    ASSERT_GT(idno, 0);
    tarvik::DataTable satirlar, toplam;
    // The expected lines and totals are read straight from the server, independent of the window.
    direct([&](TServerMethods1Client &p) {
        satirlar = p.FaturaGetir(kCarino, idno)->table();
        toplam = p.FaturaAltGetir(idno)->table();
    });
    ASSERT_GT(satirlar.rowCount(), 0);
    ASSERT_EQ(toplam.rowCount(), 1);
    const auto satir0 = [&](QStringView field) { return satirlar.value(0, satirlar.indexOf(field)); };
    // Formats a totals field with the money mask, the same way the expected label text is built.
    const auto tutar = [&](QStringView field) { return tarvik::formatFloat(toplam.value(0, toplam.indexOf(field)).toDouble(), kMaske); };

    QTemporaryDir out;
    const QString excel = out.filePath(u"fatura.xlsx"_s);
    bool seen = false, done = false;
    {
        // The handler runs while the modal window is shown; all window checks happen inside it,
        // and it closes the window at the end.
        ExpectModal window([&](QWidget *win) {
            auto *f = qobject_cast<Tayrinti_fatura *>(win);
            ASSERT_NE(f, nullptr);
            seen = true;
            // Busy was switched on when loading began and off before the window appeared.
            EXPECT_EQ(busy_, (std::vector<bool>{true, false})); // the opener is not busy while the window is open
            EXPECT_EQ(f->fatura.recordCount(), satirlar.rowCount());
            // The totals come from the totals table, not from the lines.
            EXPECT_EQ(f->toplaml->text(), tutar(u"TOPLAM"));
            EXPECT_EQ(f->indiriml->text(), tutar(u"TOPLAMINDIRIM"));
            EXPECT_EQ(f->aratoplaml->text(), tutar(u"MATRAH"));
            EXPECT_EQ(f->vergil->text(), tutar(u"KDVTUTAR"));
            EXPECT_EQ(f->geneltoplaml->text(), tutar(u"KDVDAHIL"));
            EXPECT_TRUE(f->geneltoplaml->text().contains(u','));
            // The header: the first line as the grid shows it.
            EXPECT_EQ(f->tarihl->text(), satir0(u"STOKHAR_HAREKETTARIHI").toDate().toString(u"dd.MM.yyyy"_s));
            EXPECT_EQ(f->cinsl->text(), satir0(u"STOKHAR_HAREKETTIPI2").toString());
            EXPECT_EQ(f->temsilcil->text(), satir0(u"SATICIADI").toString());
            EXPECT_EQ(f->evraknol->text(), satir0(u"EVRAKNO").toString());
            EXPECT_EQ(f->vadel->text(), QString::number(satir0(u"STOKHAR_VADE").toInt()));
            EXPECT_FALSE(f->evraknol->text().isEmpty());
            // The money mask on the floating-point columns only.
            int masked = 0;
            // Every Double column must carry kMaske and every other column no mask; more than 10
            // such columns are expected.
            for (int c = 0; c < f->fatura.columnCount(); ++c) {
                const bool dbl = f->fatura.columnType(c) == DbxType::Double;
                masked += dbl;
                EXPECT_EQ(f->fatura.displayMask(c), dbl ? kMaske : QString()) << f->fatura.column(c).name.toStdString();
            }
            EXPECT_GT(masked, 10);
            const DataGrid &g = *f->cxGrid1DBTableView1;
            // The trailing space in this caption is kept, both in the grid and in the exported
            // workbook.
            EXPECT_EQ(visibleCaptions(g).at(10), u"%İnd1 "_s);
            // The OEMNO footer counts the lines; the quantity footer is their sum, formatted with
            // the money mask.
            EXPECT_EQ(g.footerText(u"OEMNO"_s), QString::number(satirlar.rowCount()));
            EXPECT_EQ(g.footerText(u"STOKHAR_MIKTAR"_s), tarvik::formatFloat(sumOf(satirlar, u"STOKHAR_MIKTAR"), kMaske));
            // 40 px from the screen's left, its width less 80, its height less 150.
            const QRect s = f->screen()->geometry();
            EXPECT_EQ(f->geometry().left(), s.left() + 40);
            EXPECT_EQ(f->width(), std::max(s.width() - 80, f->minimumSizeHint().width()));
            EXPECT_EQ(f->height(), std::max(s.height() - 150, f->minimumSizeHint().height()));
            picture(f, "fatura");
            // On a screen 1600 px wide every number, code and date is read whole.
            f->resize(1520, 850);
            QApplication::processEvents();
            for (const DataGrid::UnfitText &u : g.unfitTexts())
                EXPECT_FALSE(u.fixedContent) << u.field.toStdString() << " " << u.text.toStdString();
            // The save dialog is replaced by one that checks the filter and returns the temporary
            // path; the previous hook is restored right after the click.
            const auto previous = tarvik::setSaveFileDialog([&](QWidget *, const QString &, const QString &filter) {
                EXPECT_EQ(filter, u"Excel|*.xls*"_s);
                return excel;
            });
            f->Button2->click();
            tarvik::setSaveFileDialog(previous);
            f->Kapat->click();
        });
        // Returns before the window opens; the window appears later from the event loop, and
        // `done` is set after it closes.
        FaturaGoster(ortam_, idno, [&] { done = true; });
        EXPECT_EQ(busy_, std::vector<bool>{true}); // returns at once, the opener busy
        ASSERT_TRUE(window.wait(30000));
    }
    ASSERT_TRUE(seen);
    ASSERT_TRUE(waitUntil([&] { return done; }, 30000));
    EXPECT_EQ(busy_, (std::vector<bool>{true, false}));
    // No message box may appear on the whole successful path.
    EXPECT_TRUE(boxes.shown.empty());
    ASSERT_TRUE(QFile::exists(excel));

    // The window checks above run even without Python; only the workbook check is skipped.
    const QString python = pythonWithOpenpyxl();
    if (python.isEmpty())
        GTEST_SKIP() << "python3 with openpyxl is not installed (scripts/deps.sh --tests)";
    const QJsonArray rows = readWorkbook(python, excel);
    // One captions row, one row per invoice line and one footer row.
    ASSERT_EQ(rows.size(), satirlar.rowCount() + 2); // captions, lines, footer
    const QJsonArray captions = rows[0].toArray();
    ASSERT_EQ(captions.size(), 17);
    // Each cell entry is an array; the test reads the caption text from index 1.
    EXPECT_EQ(captions[0].toArray()[1].toString(), u"Oem No"_s);
    EXPECT_EQ(captions[10].toArray()[1].toString(), u"%İnd1 "_s);
    EXPECT_EQ(captions[16].toArray()[1].toString(), u"Net Tutar"_s);
}

TEST_F(Documents, ACardPaymentGivesItsReceiptAsAPdf)
{
    RecordedBoxes boxes;
    // A card payment is needed so the window shows "PDF Al".
    const auto [idno, sirano] = collection(true);
    ASSERT_GT(idno, 0) << "the demo history has no card payment";
    tarvik::DataTable satirlar;
    direct([&](TServerMethods1Client &p) { satirlar = p.Tahsilat(idno)->table(); });
    const QString dosya = receiptFile(sirano);
    {
        // The stale file has the same name as the receipt, so it must be removed before the
        // download and never opened.
        QFile stale(dosya); // an older receipt of the same name is never shown
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("eski makbuz");
    }
    bool seen = false, done = false;
    {
        ExpectModal window([&](QWidget *win) {
            auto *t = qobject_cast<Tayrinti_tahsilat *>(win);
            ASSERT_NE(t, nullptr);
            seen = true;
            EXPECT_EQ(busy_, (std::vector<bool>{true, false}));
            EXPECT_EQ(t->sirano, sirano);
            EXPECT_EQ(t->TAH.recordCount(), satirlar.rowCount());
            // The money mask is on Tutar only; the date column has none.
            EXPECT_EQ(t->TAH.displayMask(t->TAH.fieldIndex(u"Tutar")), kMaske);
            EXPECT_EQ(t->TAH.displayMask(t->TAH.fieldIndex(u"Tarih")), QString());
            EXPECT_EQ(t->size(), QSize(1064, 529));
            // Centred on the opener, where the screen has room for it there.
            QRect centred(QPoint(), t->size());
            centred.moveCenter(owner_.geometry().center());
            if (t->screen()->availableGeometry().contains(centred)) {
                EXPECT_EQ(t->geometry(), centred);
            } else {
                EXPECT_TRUE(t->screen()->availableGeometry().contains(t->geometry().topLeft()));
            }
            ASSERT_TRUE(t->belgeyaz->isVisible());
            picture(t, "tahsilat");
            // The first click removes the stale file at once and disables the button; the second
            // click on the disabled button and the direct belgeyazClick call must not start
            // another download.
            t->belgeyaz->click();
            EXPECT_FALSE(QFile::exists(dosya)); // the stale file went at once
            EXPECT_FALSE(t->belgeyaz->isEnabled()); // one download at a time
            t->belgeyaz->click();
            t->belgeyazClick();
            // Exactly one download finishes and the button is enabled again afterwards.
            EXPECT_TRUE(waitUntil([&] { return t->bitenIndirmeler() == 1 && t->belgeyaz->isEnabled(); }, 30000));
            t->Kapat->click();
        });
        TahsilatGoster(ortam_, idno, [&] { done = true; });
        ASSERT_TRUE(window.wait(30000));
    }
    ASSERT_TRUE(seen);
    ASSERT_TRUE(waitUntil([&] { return done; }, 30000));
    EXPECT_TRUE(boxes.shown.empty());
    // The receipt is opened once, at its own path, which also shows that the later clicks did
    // nothing.
    ASSERT_EQ(opened_, QStringList{dosya}); // once: the second click did nothing
    QFile pdf(dosya);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5).startsWith("%PDF"));
    pdf.close();

    // pdftotext is optional; "-" makes it write the text to standard output.
    const QString pdftotext = QStandardPaths::findExecutable(u"pdftotext"_s);
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    QProcess p;
    p.start(pdftotext, {dosya, u"-"_s});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(text.contains(u"TAHSİLAT MAKBUZU"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::number(sirano))) << text.toStdString();
}

TEST_F(Documents, ACollectionWithoutCardPaymentHasNoPdf)
{
    RecordedBoxes boxes;
    // A collection with no card payment: no payment number and so no "PDF Al".
    const auto [idno, sirano] = collection(false);
    ASSERT_GT(idno, 0);
    EXPECT_EQ(sirano, 0);
    bool seen = false;
    {
        ExpectModal window([&](QWidget *win) {
            auto *t = qobject_cast<Tayrinti_tahsilat *>(win);
            ASSERT_NE(t, nullptr);
            seen = true;
            EXPECT_GT(t->TAH.recordCount(), 0);
            EXPECT_EQ(t->sirano, 0);
            EXPECT_FALSE(t->belgeyaz->isVisible());
            picture(t, "tahsilat-nakit");
            t->Kapat->click();
        });
        // Called without a completion callback.
        TahsilatGoster(ortam_, idno);
        ASSERT_TRUE(window.wait(30000));
    }
    EXPECT_TRUE(seen);
    EXPECT_TRUE(boxes.shown.empty());
}

// What "PDF Al" leaves behind when the receipt does not come whole: an older file of the same name is
// gone, nothing is saved and nothing is opened.
TEST_F(Documents, AReceiptThatDoesNotComeWholeIsNotSaved)
{
    // Any card payment will do; only its payment number is used.
    const auto [idno, sirano] = collection(true);
    ASSERT_GT(sirano, 0);
    // The relay forwards to the real server but cuts 100 bytes from replies to SAnalPosPdfVer.
    RefusingRelay relay(server_->port());
    relay.shortened.insert(u"TServerMethods1.SAnalPosPdfVer"_s, 100);
    const struct
    {
        const char *what;
        int sirano;
        quint16 port;
        const char16_t *box; // the start of the box shown
    } cases[] = {
        {"100 bytes short", sirano, relay.port(), u"Belge eksik geldi"},
        {"no such receipt (length 0)", 987654, server_->port(), u"Sunucuda bu belge yok"},
        {"server down", sirano, ServerProcess::freePort(), u"Bağlantı Kurulamıyor"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RecordedBoxes boxes;
        opened_.clear();
        // A fresh window per case, whose connection is cloned from bagc_ after pointAt, so it uses
        // that case's port.
        Tayrinti_tahsilat t(&owner_);
        t.OdemeNumarasiVer(c.sirano);
        pointAt(c.port);
        t.con = std::shared_ptr<const tarvik::RemoteConnection>(bagc_.clone());
        const QString dosya = receiptFile(c.sirano);
        {
            QFile stale(dosya);
            ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
            stale.write("%PDF-1.4 eski makbuz");
        }
        // The click handler is called directly; the button is not shown in this window.
        t.belgeyazClick();
        ASSERT_TRUE(waitUntil([&] { return t.bitenIndirmeler() == 1; }, 30000));
        EXPECT_TRUE(t.belgeyaz->isEnabled());
        EXPECT_FALSE(QFile::exists(dosya));
        // The documents folder must be empty: the stale file is removed and no partial file is
        // left.
        EXPECT_EQ(QDir(documents_.path()).entryList(QDir::Files), QStringList()); // no partial file either
        EXPECT_TRUE(opened_.isEmpty());
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_TRUE(boxes.shown[0].text.startsWith(QString::fromUtf16(c.box))) << boxes.shown[0].text.toStdString();
    }
    // Only the first case goes through the relay, so one shortened reply is expected.
    EXPECT_EQ(relay.shortenings, 1);
}

// A desktop account without its documents folder: "PDF Al" makes the folder the desktop names for documents
// and saves the receipt there. With no documents folder named at all, the window says so and saves nothing.
TEST_F(Documents, AReceiptWithoutADocumentsFolder)
{
    const auto [idno, sirano] = collection(true);
    ASSERT_GT(sirano, 0);
    QTemporaryDir home; // a new account: no Documents in it
    ASSERT_TRUE(home.isValid());
    // Saves HOME, XDG_CONFIG_HOME and the environment sources (installing empty sources in their
    // place) and restores all three when the test ends, even after a failed ASSERT; isNull tells
    // an unset variable from an empty one.
    struct Environment
    {
        QByteArray home = qgetenv("HOME"), config = qgetenv("XDG_CONFIG_HOME");
        tarvik::EnvironmentSources sources = tarvik::setEnvironmentSources({});
        ~Environment()
        {
            qputenv("HOME", home);
            if (config.isNull())
                qunsetenv("XDG_CONFIG_HOME");
            else
                qputenv("XDG_CONFIG_HOME", config);
            tarvik::setEnvironmentSources(sources);
        }
    } restore;
    // With XDG_CONFIG_HOME unset and HOME pointing at the new account, Qt's documents location
    // becomes HOME/Documents, which does not exist yet.
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    ASSERT_EQ(documents, home.filePath(u"Documents"_s));
    ASSERT_FALSE(QFileInfo::exists(documents));

    const QString name = u"sanalposodeme%1.pdf"_s.arg(sirano);
    const struct
    {
        const char *what;
        // An empty function leaves the default (desktop) documents folder in use; a function
        // returning an empty string names no folder at all.
        std::function<QString()> documentsFolder; // empty: the desktop's
        QString saved;                            // empty: nothing saved
        QString box;                              // empty: none
    } cases[] = {
        {"no Documents yet", {}, QDir(documents).filePath(name), {}},
        {"no documents folder named", [] { return QString(); }, {}, u"Belgeler klasörü bulunamadı; makbuz kaydedilemedi."_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the saved sources and replaces only the documents folder.
        tarvik::EnvironmentSources sources = restore.sources;
        sources.documentsFolder = c.documentsFolder;
        tarvik::setEnvironmentSources(sources);
        RecordedBoxes boxes;
        opened_.clear();
        Tayrinti_tahsilat t(&owner_);
        t.OdemeNumarasiVer(sirano);
        t.con = std::shared_ptr<const tarvik::RemoteConnection>(bagc_.clone());
        t.belgeyazClick();
        // Waits for all background work, not just a finished download count, before checking.
        ASSERT_TRUE(quiet());
        EXPECT_TRUE(t.belgeyaz->isEnabled());
        if (c.saved.isEmpty()) {
            EXPECT_TRUE(opened_.isEmpty());
            // With no folder named, the receipt must not land at the file-system root under its
            // bare name either.
            EXPECT_FALSE(QFileInfo::exists(u"/"_s + name));
        } else {
            EXPECT_EQ(opened_, QStringList{c.saved});
            QFile pdf(c.saved);
            EXPECT_TRUE(pdf.open(QIODevice::ReadOnly) && pdf.read(5).startsWith("%PDF")) << c.saved.toStdString();
        }
        QStringList texts;
        for (const tarvik::MessageRequest &b : boxes.shown)
            texts << b.text;
        // The exact box texts, joined with "|" for the failure message.
        EXPECT_EQ(texts, c.box.isEmpty() ? QStringList() : QStringList{c.box}) << texts.join(u'|').toStdString();
    }
}

TEST_F(Documents, WithTheServerDownTheInvoiceStaysClosedAndTheCollectionOpensEmpty)
{
    // direct() uses its own connection, so these lookups reach the server; pointAt below redirects
    // only bagc_.
    const int fatura = movement(kCarino, HareketBelgesi::Fatura);
    const auto [tahsilat, sirano] = collection(true);
    ASSERT_GT(fatura, 0);
    ASSERT_GT(sirano, 0);
    // A free port has nothing listening, so every load through bagc_ fails to connect.
    pointAt(ServerProcess::freePort());

    {
        // Both loads tried, each failure told; the window is not shown.
        RecordedBoxes boxes;
        bool done = false;
        FaturaGoster(ortam_, fatura, [&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }, 30000));
        // Two loads were tried and each failure gave its own error box.
        ASSERT_EQ(boxes.shown.size(), 2u);
        for (const tarvik::MessageRequest &b : boxes.shown) {
            EXPECT_EQ(b.text, kBaglantiKurulamiyor);
            EXPECT_EQ(b.kind, MesajTuru::Hata);
        }
        // No invoice window was created under the owner.
        EXPECT_TRUE(owner_.findChildren<Tayrinti_fatura *>().isEmpty());
        EXPECT_EQ(busy_, (std::vector<bool>{true, false}));
    }
    // Cleared so the collection part is checked on its own.
    busy_.clear();
    {
        // One box, then the window with no lines and without "PDF Al".
        RecordedBoxes boxes;
        bool seen = false, done = false;
        {
            ExpectModal window([&](QWidget *win) {
                auto *t = qobject_cast<Tayrinti_tahsilat *>(win);
                ASSERT_NE(t, nullptr);
                seen = true;
                // The failure box is shown before the empty window appears.
                EXPECT_EQ(boxes.shown.size(), 1u);
                EXPECT_EQ(t->TAH.recordCount(), 0);
                EXPECT_EQ(t->sirano, 0);
                EXPECT_FALSE(t->belgeyaz->isVisible());
                t->Kapat->click();
            });
            TahsilatGoster(ortam_, tahsilat, [&] { done = true; });
            ASSERT_TRUE(window.wait(30000));
        }
        ASSERT_TRUE(seen);
        ASSERT_TRUE(waitUntil([&] { return done; }, 30000));
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, kBaglantiKurulamiyor);
        EXPECT_EQ(busy_, (std::vector<bool>{true, false}));
    }
}

// 99999999 is taken as an id the demo server has no movement for.
TEST_F(Documents, AMovementTheServerDoesNotKnowOpensNothing)
{
    // The server refuses: its error is shown and no window opens.
    for (const bool invoice : {true, false}) {
        SCOPED_TRACE(invoice ? "invoice" : "collection");
        RecordedBoxes boxes;
        bool done = false;
        if (invoice)
            FaturaGoster(ortam_, 99999999, [&] { done = true; });
        else
            TahsilatGoster(ortam_, 99999999, [&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }, 30000));
        ASSERT_EQ(boxes.shown.size(), 1u);
        // The server's error text, which must name the id, is the one box shown.
        EXPECT_TRUE(boxes.shown[0].text.contains(u"99999999"_s)) << boxes.shown[0].text.toStdString();
        // No dialog of any kind is left under the owner.
        EXPECT_TRUE(owner_.findChildren<QDialog *>().isEmpty());
    }
}
