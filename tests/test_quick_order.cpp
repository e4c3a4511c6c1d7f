// Quick ordering against a real demo server, offscreen: a list pasted into "Listeden Ekle" or opened as a
// file and put into the basket, the barcode scanner mode, an earlier order ordered again, and the price breakdown that
// must add up to what the stock dialog and the basket show.

#include "await.h"
#include "controls.h"
#include "datagrid.h"
#include "demo_login.h"
#include "fiyatayrintisi.h"
#include "form1.h"
#include "hizlisiparis.h"
#include "listeekle.h"
#include "money.h"
#include "remote_connection.h"
#include "server_process.h"
#include "servermethods.h"
#include "stokayarinti.h"
#include "test_support_qt.h"
#include "test_support_widgets.h"
#include "workbook_reader.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace {

using namespace Qt::Literals::StringLiterals;

// With TARVIK_HIZLI_PNG set to a folder, a picture of `w` as it is now (docs/screenshots/hizli-siparis, made
// by scripts/screenshots.sh).
void picture(QWidget *w, const QString &name)
{
    const QString dir = qEnvironmentVariable("TARVIK_HIZLI_PNG");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    // Runs the event loop five times so that pending layout and paint events reach the widget
    // before it is grabbed; otherwise the picture can show a half-laid-out window.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    w->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

// Waits until tarvik::pendingBackgroundWork() reaches zero, or timeoutMs passes (60 s by default),
// and returns false on a timeout. The tests call it before reading the basket from the server, so
// that background adds have already arrived.
bool quiet(int timeoutMs = 60000)
{
    return waitUntil([] { return tarvik::pendingBackgroundWork() == 0; }, timeoutMs);
}

// A stock's codes as read from the demo database by stock(). A default Stock, with no 0 and empty
// texts, is what stock() returns when the row is missing or the file cannot be opened.
struct Stock
{
    int no = 0;
    QString barkod, oem1, uretici;
};

class QuickOrder : public ::testing::Test
{
protected:
    // Starts a server on a fresh SQLite file with demo data and 500 demo stocks; a port of 0 means
    // it did not start. TARVIK_SERVER is set before any window is made, so windows made later find
    // this server. The fixture then logs in its own connection and only then opens it, giving
    // proxy_ direct access to the basket.
    void SetUp() override
    {
        server_.emplace(QStringList{u"--db"_s, dbPath(), u"--demo"_s, u"--demo-stocks"_s, u"500"_s});
        ASSERT_NE(server_->port(), 0);
        qputenv("TARVIK_SERVER", server_->address().toUtf8());
        connection_ = std::make_unique<tarvik::TcpConnection>(u"127.0.0.1"_s, server_->port());
        demoGirisi(*connection_);
        connection_->open();
        proxy_ = std::make_unique<TServerMethods1Client>(connection_.get());
    }
    // Only the environment is undone here; the server and the temporary folder go when the
    // fixture's members are destroyed.
    void TearDown() override { qunsetenv("TARVIK_SERVER"); }

    QString dbPath() const { return dir_.filePath(u"demo.db"_s); }

    // Reads one stock's barcode, oem1 and maker code through a separate, named SQLite connection
    // to the server's own file.
    Stock stock(int no) const
    {
        Stock s;
        const QString name = u"quick-order-read"_s;
        {
            // The database and query live in this inner block so that both are gone before
            // removeDatabase; Qt requires no copy of the connection to be alive at that point.
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
            db.setDatabaseName(dbPath());
            if (db.open()) {
                QSqlQuery q(db);
                q.prepare(u"SELECT barkod, oem1, uretici_kodu FROM stok WHERE no = ?"_s);
                q.addBindValue(no);
                if (q.exec() && q.next())
                    s = {no, q.value(0).toString(), q.value(1).toString(), q.value(2).toString()};
            }
        }
        QSqlDatabase::removeDatabase(name);
        return s;
    }

    // stock → quantity, as the server holds the basket of account 100.
    std::map<int, double> basket()
    {
        // The server's basket for account 100, the same account that window() sets on the main
        // window.
        const tarvik::DataTable t = proxy_->SepetVer2(100);
        std::map<int, double> out;
        for (int r = 0; r < t.rowCount(); ++r) {
            // Each stock may have at most one basket line: adding a stock that is already in the
            // basket must raise that line's quantity, so a second line fails here.
            EXPECT_EQ(out.count(t.value(r, u"STOKNO").toInt()), 0u) << "two lines of one stock";
            out[t.value(r, u"STOKNO").toInt()] += t.value(r, u"MIKTAR").toDouble();
        }
        return out;
    }

    // Builds a main window logged in to the demo as account 100, row 1, customer type 0, so its
    // basket is the one basket() reads. The fixed size keeps pictures the same from run to run.
    std::unique_ptr<TForm1> window()
    {
        auto w = std::make_unique<TForm1>(false);
        demoGirisi(w->bagc);
        w->sbilgi.setADI(u"DEMO"_s);
        w->sbilgi.setCARINO(100);
        w->sbilgi.setSirano(1);
        w->sbilgi.setMusteriTipi(0);
        w->resize(1400, 900);
        w->show();
        return w;
    }

    // Counts the bitti signals that l emits after this call and waits up to 60 s for `runs` of
    // them. A signal emitted before the connection is made is not counted, so callers start the
    // work and then call this straight away.
    static bool ended(Tlisteekle &l, int runs)
    {
        int seen = 0;
        const auto c = QObject::connect(&l, &Tlisteekle::bitti, &l, [&seen] { ++seen; });
        const bool ok = waitUntil([&] { return seen >= runs; }, 60000);
        // Disconnecting before returning keeps the lambda, which holds a reference to the local
        // `seen`, from running after this frame is gone.
        QObject::disconnect(c);
        return ok;
    }

    // Used to seed and read the server's data directly, without going through any window.
    std::unique_ptr<TServerMethods1Client> proxy_;

private:
    // Holds demo.db, which both the server process and stock() open.
    QTemporaryDir dir_;
    std::optional<ServerProcess> server_;
    std::unique_ptr<tarvik::TcpConnection> connection_;
};

// Finds the item whose kaynak equals `source`, the item's line number in the pasted text or the
// sheet, counting the heading as 1. It returns null when there is none. The pointer points into
// kalemler(), so it is only good until that list changes.
const ListeKalemi *lineOf(const Tlisteekle &l, int source)
{
    for (const ListeKalemi &k : l.kalemler())
        if (k.kaynak == source)
            return &k;
    return nullptr;
}

} // namespace

TEST_F(QuickOrder, APastedListIsPreviewedFixedAndAddedExactlyOnce)
{
    // Stock 10004 is seeded into the basket below. The list then adds 1 more of it, so the
    // expected total is 2 + 1 = 3.
    const Stock a = stock(10001), b = stock(10003), c = stock(10004), d = stock(10010);
    ASSERT_FALSE(a.barkod.isEmpty());
    // Already in the basket: the list raises this line instead of making a second one.
    auto bilgi = std::make_unique<TSonucBilgisi>();
    bilgi->setCARINO(100);
    bilgi->setSirano(1);
    // Seeds a quantity of 2 of stock 10004; the call returns 1 on success.
    ASSERT_EQ(proxy_->SepetEkle2(std::move(bilgi), 100, 10004, QString(), QString(), 2, 20, 0, 0, 1, 0, 0, 0, 0), 1);

    RecordedBoxes boxes;
    auto w = window();
    Tlisteekle l(w->siparisOrtami());
    l.show();
    // As copied from a spreadsheet: a heading, tabs, an OEM number written without its blanks, a maker
    // code with a semicolon and a decimal comma, a name that matches many stocks, a code that is nowhere,
    // a code too short.
    QString oemPacked = b.oem1;
    // The OEM number goes in without its blanks, so the look-up has to match it with the blanks
    // removed.
    oemPacked.remove(u' ');
    // Seven text lines: the heading (1), a's barcode ×2 (2), the packed OEM ×3 (3), c's maker code
    // ×1 written with a semicolon and "1,00" (4), BUJİ ×4 (5), an unknown code (6), and the
    // too-short "AB" (7).
    l.liste->setPlainText(u"Parça No\tAdet\n%1\t2\n%2\t3\n%3;1,00\nBUJİ\t4\nYOK-000000\t1\nAB\t1\n"_s.arg(a.barkod, oemPacked, c.uretici));
    l.OnizleClick();
    ASSERT_TRUE(ended(l, 1));
    // The heading makes no item, so seven text lines give six items.
    ASSERT_EQ(l.kalemler().size(), 6u);
    const struct
    {
        int source;
        ListeDurumu state;
        int stock;
    } expected[] = {{2, ListeDurumu::Bulundu, 10001}, {3, ListeDurumu::Bulundu, 10003}, {4, ListeDurumu::Bulundu, 10004},
                    {5, ListeDurumu::AdaySecilecek, 0}, {6, ListeDurumu::Bulunamadi, 0}, {7, ListeDurumu::Duzeltilmeli, 0}};
    for (const auto &e : expected) {
        SCOPED_TRACE(e.source);
        const ListeKalemi *k = lineOf(l, e.source);
        ASSERT_TRUE(k);
        EXPECT_EQ(k->durum, e.state) << DurumMetni(*k).toStdString();
        if (e.stock) {
            // stok() can be null, so the check guards against it instead of crashing.
            EXPECT_EQ(k->stok() ? k->stok()->stokno : 0, e.stock);
        }
    }
    EXPECT_EQ(DurumMetni(*lineOf(l, 6)), u"bulunamadı"_s);
    EXPECT_GT(lineOf(l, 5)->adaylar.size(), 1u);
    EXPECT_EQ(l.satirlar.recordCount(), 6);
    picture(&l, u"1-onizleme"_s);

    // The user chooses a candidate, fixes the code that was not found, removes the short one.
    const auto index = [&](int source) { return static_cast<int>(lineOf(l, source) - l.kalemler().data()); };
    // Which stock candidate 0 is depends on the demo data, so it is read back and added to `want`
    // afterwards.
    l.AdaySec(index(5), 0);
    const int chosen = lineOf(l, 5)->stok()->stokno;
    l.SatirDuzelt(index(6), d.barkod, 5);
    ASSERT_TRUE(ended(l, 1));
    EXPECT_EQ(lineOf(l, 6)->durum, ListeDurumu::Bulundu);
    l.SatirKaldir(index(7));
    ASSERT_EQ(l.kalemler().size(), 5u);
    EXPECT_TRUE(l.SepeteEkleTus->isEnabled());

    // ended() waits for the dialog's own run to finish; quiet() then waits until the background
    // work has reached the server, before the basket is read.
    l.SepeteEkleClick();
    ASSERT_TRUE(ended(l, 1));
    ASSERT_TRUE(quiet());
    // Expected quantities are 2 and 3 from the list, 2 + 1 for 10004 and 5 for the corrected line.
    // The `+=` adds the chosen 4 to a stock already in the map if the candidate happens to be one
    // of these.
    std::map<int, double> want = {{10001, 2}, {10003, 3}, {10004, 3}, {10010, 5}};
    want[chosen] += 4;
    EXPECT_EQ(basket(), want);
    EXPECT_TRUE(l.rapor().startsWith(u"5 satır sepete eklendi."_s)) << l.rapor().toStdString();
    for (const ListeKalemi &k : l.kalemler())
        EXPECT_EQ(k.durum, ListeDurumu::Eklendi);
    // Once every item is Eklendi, nothing is left to send and the button turns off.
    EXPECT_FALSE(l.SepeteEkleTus->isEnabled());
    picture(&l, u"2-sepete-eklendi"_s);
    // The main window's basket followed.
    EXPECT_EQ(w->sepet.recordCount(), static_cast<int>(want.size()));
    // Pressing again sends nothing.
    l.SepeteEkleClick();
    // A second press must leave the basket exactly as it was.
    ASSERT_TRUE(quiet());
    EXPECT_EQ(basket(), want);
    // gtest builds the streamed message only when the check fails, so front() is only called when
    // a box was actually shown.
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front().text.toStdString();
}

TEST_F(QuickOrder, AFailingLineSaysWhyTheRestGoOnAndARetryNeverDoubles)
{
    auto w = window();
    // ListeyiSepeteEkle is called directly with the window's connection settings, without the
    // dialog.
    const tarvik::RemoteConnection &ayar = w->bagc;
    TSonucBilgisi bilgi;
    bilgi.setCARINO(100);
    bilgi.setSirano(1);

    // Four found lines for stocks 10020 to 10023, each with a quantity of 2 and a single
    // candidate. secilen = 0 makes stok() resolve to that candidate.
    std::vector<ListeKalemi> lines(4);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        lines[i].kaynak = static_cast<int>(i) + 1;
        lines[i].miktar = 2;
        lines[i].durum = ListeDurumu::Bulundu;
        lines[i].adaylar = {StokSatiri{}};
        lines[i].secilen = 0;
        lines[i].adaylar[0].stokno = 10020 + static_cast<int>(i);
        lines[i].adaylar[0].kdv = 20;
    }
    lines[1].adaylar[0].stokno = 999999; // no such stock: the server refuses it
    // An add whose answer was lost, though it arrived: the basket already holds it.
    ASSERT_EQ(proxy_->SepetEkle2(std::make_unique<TSonucBilgisi>(bilgi), 100, 10023, QString(), QString(), 2, 20, 0, 0, 1, 0, 0, 0, 0), 1);
    lines[3].durum = ListeDurumu::Eklenemedi;
    lines[3].beklenenSepetMiktari = 2;

    ListeIsi is;
    // `is` is the same work state across both calls.
    EklemeRaporu r = ListeyiSepeteEkle(ayar, bilgi, lines, is);
    EXPECT_EQ(r.eklenen, 3);
    EXPECT_EQ(r.basarisiz, 1);
    EXPECT_EQ(lines[1].durum, ListeDurumu::Eklenemedi);
    EXPECT_FALSE(lines[1].aciklama.isEmpty());
    EXPECT_EQ(lines[3].durum, ListeDurumu::Eklendi);
    const std::map<int, double> want = {{10020, 2}, {10022, 2}, {10023, 2}};
    EXPECT_EQ(basket(), want);

    // Again: only the failed line is sent, and it fails again; nothing else moves.
    r = ListeyiSepeteEkle(ayar, bilgi, lines, is);
    EXPECT_EQ(r.eklenen, 0);
    EXPECT_EQ(r.basarisiz, 1);
    EXPECT_EQ(basket(), want);
}

TEST_F(QuickOrder, AListFileIsReadAsTheUserSeesItAndAnOldExcelFileSaysWhatToDo)
{
    // An empty result means no suitable Python was found, and the test is skipped.
    const QString python = pythonWithOpenpyxl();
    if (python.isEmpty())
        GTEST_SKIP() << "python3 with openpyxl is not installed (scripts/deps.sh --tests)";
    // hiddenStock's barcode goes only on the hidden sheet; if that sheet were read, it would add
    // another item.
    const Stock a = stock(10001), hiddenStock = stock(10003);
    ASSERT_FALSE(a.barkod.isEmpty());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A workbook as a program that does not calculate writes it: a hidden first sheet, the list on the
    // active second one, a quantity by formula without its value.
    const QString path = dir.filePath(u"liste.xlsx"_s);
    QProcess p;
    // argv[1] is the output path, argv[2] a's barcode and argv[3] the hidden barcode. The second,
    // active sheet holds a heading and two rows: a quantity of 2, and a formula saved with no
    // computed value.
    p.start(python, {u"-c"_s, uR"PY(
import sys, openpyxl
wb = openpyxl.Workbook()
wb.active.append([sys.argv[3], 9])
wb.active.sheet_state = "hidden"
ws = wb.create_sheet("Sipariş")
ws.append(["Parça No", "Adet"])
ws.append([sys.argv[2], 2])
ws.append([sys.argv[2], "=1+1"])
wb.active = 1
wb.save(sys.argv[1])
)PY"_s, path, a.barkod, hiddenStock.barkod});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

    RecordedBoxes boxes;
    auto w = window();
    Tlisteekle l(w->siparisOrtami());
    l.show();
    ASSERT_TRUE(l.DosyaYukle(path));
    ASSERT_TRUE(ended(l, 1));
    // The sheet's heading row is skipped, so its two data rows become items 2 and 3.
    ASSERT_EQ(l.kalemler().size(), 2u);
    EXPECT_EQ(lineOf(l, 2)->durum, ListeDurumu::Bulundu) << DurumMetni(*lineOf(l, 2)).toStdString();
    EXPECT_EQ(lineOf(l, 2)->kod, a.barkod);
    EXPECT_EQ(lineOf(l, 3)->durum, ListeDurumu::Duzeltilmeli);
    EXPECT_EQ(DurumMetni(*lineOf(l, 3)), u"Düzeltiniz: "_s + tarvik::formulaProblem());
    // The text shows the formula, so that previewing it again keeps the problem instead of a quantity 1.
    EXPECT_TRUE(l.liste->toPlainText().contains(u"\t=1+1"_s)) << l.liste->toPlainText().toStdString();
    picture(&l, u"10-dosyadan-formul"_s);
    // Previewing again reads the text box, which still holds "=1+1", so the item stays
    // Duzeltilmeli instead of becoming a quantity.
    l.OnizleClick();
    ASSERT_TRUE(ended(l, 1));
    ASSERT_EQ(l.kalemler().size(), 2u);
    EXPECT_EQ(l.kalemler()[1].durum, ListeDurumu::Duzeltilmeli);
    EXPECT_EQ(l.kalemler()[1].sorun, tarvik::formulaProblem());
    EXPECT_TRUE(boxes.shown.empty());

    // Excel 97-2003's file: refused with what to do, the list as it was.
    QFile xls(dir.filePath(u"eski.xls"_s));
    ASSERT_TRUE(xls.open(QIODevice::WriteOnly));
    // 512 bytes in all: the eight given bytes followed by 504 zeros.
    xls.write(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(504, '\0'));
    xls.close();
    // The refusal shows exactly one box and leaves the two items untouched.
    EXPECT_FALSE(l.DosyaYukle(xls.fileName()));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, u"Eski Excel biçimi (.xls) okunamıyor; dosyayı Excel'de .xlsx olarak kaydedip yeniden deneyin."_s);
    EXPECT_EQ(l.kalemler().size(), 2u);
}

TEST(QuickOrderOffline, AServerThatCannotBeReachedEndsTheLookUpsWithItsReason)
{
    tarvik::RemoteConnection ayar;
    ayar.setHostName(u"127.0.0.1"_s);
    // A free port has no server behind it, so every connection attempt fails.
    ayar.setPort(QString::number(ServerProcess::freePort()));
    TSonucBilgisi bilgi;
    std::vector<ListeKalemi> lines;
    for (int i = 0; i < 20; ++i)
        lines.push_back(ListeKalemi::Listeden({.source = i + 1, .code = u"KOD-%1"_s.arg(i)}));
    ListeIsi is;
    KodlariCoz(ayar, bilgi, lines, is, 4);
    // Every line counts as finished even though each look-up fails, so the run ends instead of
    // hanging.
    EXPECT_EQ(is.biten.load(), 20);
    for (const ListeKalemi &k : lines) {
        EXPECT_EQ(k.durum, ListeDurumu::Aranamadi);
        EXPECT_EQ(k.aciklama, kBaglantiKurulamiyor);
    }
}

TEST_F(QuickOrder, ScannedCodesGoInOneByOneAndAnUnknownOneSoundsDifferent)
{
    RecordedBoxes boxes;
    std::vector<tarvik::Ses> sounds;
    const tarvik::SesCalici previous = tarvik::setSesCalici([&](tarvik::Ses s) { sounds.push_back(s); });
    auto w = window();
    const Stock a = stock(10002);
    w->taramaTus->click();
    ASSERT_TRUE(w->taramaModu());
    w->activateWindow();
    w->araedit->setFocus();
    // The same barcode scanned twice must make one basket line with a quantity of 2; the unknown
    // code adds nothing.
    for (const QString &code : {a.barkod, a.barkod, u"YOK-123456"_s}) {
        // Waiting for the finished-scan count to rise by one keeps each scan from overlapping the
        // next.
        const int before = w->bitenTaramalar();
        QTest::keyClicks(w->araedit, code);
        QTest::keyClick(w->araedit, Qt::Key_Return);
        // The field is empty right after Enter, before the scan has finished, so the next code can
        // be typed at once.
        EXPECT_TRUE(w->araedit->text().isEmpty());
        ASSERT_TRUE(waitUntil([&] { return w->bitenTaramalar() == before + 1; }, 30000));
    }
    ASSERT_TRUE(quiet());
    tarvik::setSesCalici(previous);
    EXPECT_EQ(sounds, (std::vector<tarvik::Ses>{tarvik::Ses::Eklendi, tarvik::Ses::Eklendi, tarvik::Ses::Bilinmiyor}));
    EXPECT_EQ(basket(), (std::map<int, double>{{10002, 2}}));
    EXPECT_EQ(w->taramaSonucu->text(), u"Bilinmeyen kod: YOK-123456"_s);
    w->sPageControl1->setCurrentWidget(w->ssepet);
    ASSERT_TRUE(quiet());
    picture(w.get(), u"3-okuyucu"_s);
    EXPECT_TRUE(boxes.shown.empty()); // nothing modal: the next scan goes on at once
    EXPECT_EQ(w->sepet.recordCount(), 1);
    // Out of the mode, Enter searches again.
    w->taramaTus->click();
    EXPECT_FALSE(w->taramaModu());
}

TEST_F(QuickOrder, AnEarlierOrderComesBackAtTodaysPricesWithVanishedStocksMarked)
{
    // Order 2 of account 100, with at least two lines.
    const tarvik::TableReader *order = proxy_->SiparisAyrintisi2(100, 2);
    ASSERT_TRUE(order);
    const tarvik::DataTable lines = order->table();
    ASSERT_GE(lines.rowCount(), 2);
    const int gone = lines.value(0, u"STOKNO").toInt();
    // The first line's stock leaves the catalogue: no search finds it any more.
    ASSERT_TRUE(demo_db::exec(dbPath(), u"DELETE FROM stok_ara WHERE rowid = ?"_s, {gone}));
    // The second line's stock now lists at 777, which the repeated order has to show.
    ASSERT_TRUE(demo_db::setListPrice(dbPath(), lines.value(1, u"STOKNO").toInt(), 777));

    RecordedBoxes boxes;
    auto w = window();
    SiparisiTekrarla(w->siparisOrtami(), 2);
    Tlisteekle *l = nullptr;
    // The dialog appears asynchronously; the wait also stops if a box is shown instead, and that
    // box's text is reported on failure.
    ASSERT_TRUE(waitUntil([&] { return (l = w->findChild<Tlisteekle *>()) != nullptr || !boxes.shown.empty(); }, 30000));
    ASSERT_TRUE(l) << boxes.shown.front().text.toStdString();
    // Waits until the run has ended and the second item has left Bekliyor, so every item has its
    // result.
    ASSERT_TRUE(waitUntil([&] { return !l->calisiyor() && !l->kalemler().empty() && l->kalemler()[1].durum != ListeDurumu::Bekliyor; }, 60000));
    ASSERT_EQ(static_cast<int>(l->kalemler().size()), lines.rowCount());
    EXPECT_EQ(l->windowTitle(), u"Siparişi Tekrarla: 2"_s);
    EXPECT_NE(l->kalemler()[0].durum, ListeDurumu::Bulundu);
    EXPECT_TRUE(DurumMetni(l->kalemler()[0]).contains(u"artık yok"_s)) << DurumMetni(l->kalemler()[0]).toStdString();
    for (int r = 1; r < lines.rowCount(); ++r) {
        const ListeKalemi &k = l->kalemler()[static_cast<std::size_t>(r)];
        ASSERT_EQ(k.durum, ListeDurumu::Bulundu) << r;
        EXPECT_EQ(k.stok()->stokno, lines.value(r, u"STOKNO").toInt());
        EXPECT_EQ(k.miktar, lines.value(r, u"MIKTAR").toDouble());
    }
    EXPECT_EQ(l->kalemler()[1].stok()->fiyat, 777); // today's price, not the order's
    EXPECT_TRUE(boxes.shown.empty());
    picture(l, u"4-siparisi-tekrarla"_s);
    l->close();
}

// 3 × 100 = 300 gross; 10 % is 30, leaving 270; 5 % of 270 is 13.50, so the discount is 43.50 and
// the net is 256.50, or 85.50 a piece. VAT is 18 % of 256.50 = 46.17, giving 302.67 in total, and
// 85.50 × 1.18 = 100.89.
TEST(PriceBreakdown, StepsAddUpToTheDialogsFigures)
{
    // The worked example: 3 × 100.00, 10 % and 5 %, 18 % VAT.
    const FiyatAyrintisi a = FiyatAyrintisiHesapla(100, 3, 18, 10, 5, 0, 0);
    ASSERT_EQ(a.indirimler.size(), 2u);
    EXPECT_EQ(a.indirimler[0].tutar, 30.00);
    EXPECT_EQ(a.indirimler[1].tutar, 13.50);
    EXPECT_EQ(a.brut, 300.00);
    EXPECT_EQ(IkiHaneYuvarla(a.indirim), 43.50);
    EXPECT_EQ(a.net, 256.50);
    EXPECT_EQ(a.netBirimFiyat, 85.50);
    EXPECT_EQ(a.kdvDahilBirimFiyat, 100.89);
    EXPECT_EQ(a.genelTutar, 302.67);
    EXPECT_EQ(a.kdvTutari, 46.17);

    // Every breakdown adds up, to the cent, over awkward prices and rates.
    for (const double price : {0.01, 12.34, 99.99, 1234.56})
        for (const double qty : {1.0, 3.0, 7.0, 10000.0})
            for (const auto &rates : std::vector<std::array<double, 4>>{{0, 0, 0, 0}, {10, 5, 0, 0}, {33.3, 0, 12.5, 7}, {-5, 100, 0, 0}}) {
                // Each case is compared with SatirTutarlariHesapla, which gives the figures the
                // stock dialog shows. The rates include a negative one and a 100 % one.
                const FiyatAyrintisi b = FiyatAyrintisiHesapla(price, qty, 20, rates[0], rates[1], rates[2], rates[3]);
                const SatirTutarlari dialog = SatirTutarlariHesapla(price, qty, 20, rates[0], rates[1], rates[2], rates[3]);
                // The discount steps are summed with rounding after each step, so gross minus that
                // sum must equal net to the cent.
                double steps = 0;
                for (const auto &s : b.indirimler)
                    steps = IkiHaneYuvarla(steps + s.tutar);
                SCOPED_TRACE(testing::Message() << price << " x " << qty << " rates " << rates[0] << "," << rates[1]);
                EXPECT_EQ(IkiHaneYuvarla(b.brut - steps), b.net);
                EXPECT_EQ(IkiHaneYuvarla(b.net + b.kdvTutari), b.genelTutar);
                EXPECT_EQ(b.genelTutar, dialog.geneltutar);
                EXPECT_EQ(b.kdvDahilBirimFiyat, dialog.kdvdahiltutar);
                EXPECT_EQ(b.indirim, dialog.indtutar);
            }
}

TEST_F(QuickOrder, TheBreakdownOfACampaignStockAndOfABasketLineIsWhatTheyShow)
{
    // A campaign stock of the demo, as the stock list gives it to the dialog.
    const tarvik::DataTable found = [&] {
        // A stock search for "BUJI" as account 100 sees it.
        auto b = std::make_unique<TSonucBilgisi>();
        b->setCARINO(100);
        return proxy_->StokAraGetir(u"BUJI"_s, std::move(b));
    }();
    // Takes the first row whose K column is positive; StokSatiriOku must then give it a campaign
    // price.
    int campaignRow = -1;
    for (int r = 0; r < found.rowCount() && campaignRow < 0; ++r)
        if (found.value(r, u"K").toInt() > 0)
            campaignRow = r;
    ASSERT_GE(campaignRow, 0);
    const StokSatiri s = StokSatiriOku(found, campaignRow);
    ASSERT_GT(s.kampanyaFiyati, 0);
    // Fills the dialog from the row, sets a quantity of 4 and recomputes before reading its
    // fields.
    Tstokayarinti dialog;
    dialog.Doldur(s, 0);
    dialog.adet->setValue(4);
    dialog.TutarlariHesapla();
    const FiyatAyrintisi a = dialog.fiyatAyrintisi();
    // The breakdown starts from the row's LISTEFIYAT1, but its unit price is the campaign price.
    EXPECT_EQ(a.listeFiyati, found.value(campaignRow, u"LISTEFIYAT1").toDouble());
    EXPECT_EQ(a.kampanyaFiyati, s.kampanyaFiyati);
    EXPECT_EQ(a.birimFiyat, s.kampanyaFiyati);
    EXPECT_EQ(IkiHaneYuvarla(a.indirim), IkiHaneYuvarla(dialog.indtutar->value()));
    EXPECT_EQ(a.kdvDahilBirimFiyat, dialog.kdvdahiltutar->value());
    EXPECT_EQ(a.genelTutar, dialog.geneltutar->value());
    // The first two rows name the list and campaign prices, and the last row's amount is the
    // dialog's total.
    const auto rows = Tfiyatayrintisi::Satirlar(a);
    EXPECT_EQ(rows[0].kalem, u"Liste Fiyatı"_s);
    EXPECT_EQ(rows[1].kalem, u"Kampanyalı Fiyat"_s);
    EXPECT_EQ(rows.back().tutar.toDouble(), dialog.geneltutar->value());
    {
        // The view lives only in this block, so it is destroyed before the basket part.
        Tfiyatayrintisi view(nullptr, a, s.barkod);
        view.show();
        EXPECT_EQ(view.tablo.recordCount(), static_cast<int>(rows.size()));
        picture(&view, u"5-fiyat-ayrintisi-kampanya"_s);
        dialog.show();
        picture(&dialog, u"6-stok-penceresi"_s);
    }

    // A basket line with the account's rates: the breakdown's figures are the basket's columns.
    ASSERT_TRUE(demo_db::setListPrice(dbPath(), 10030, 123.45));
    ASSERT_TRUE(demo_db::setAccountRates(dbPath(), 100, 12.5, 3));
    auto b = std::make_unique<TSonucBilgisi>();
    b->setCARINO(100);
    b->setSirano(1);
    // Adds 7 of stock 10030 to the basket at the new price.
    ASSERT_EQ(proxy_->SepetEkle2(std::move(b), 100, 10030, QString(), QString(), 7, 20, 0, 0, 1, 0, 0, 0, 0), 1);
    tarvik::MemTable sepet;
    // locate makes 10030's line the current record, which StokSatiriOku then reads as a basket
    // line.
    sepet.assignDataPacket(proxy_->SepetVer2(100));
    ASSERT_TRUE(sepet.locate(u"STOKNO", 10030));
    const StokSatiri line = StokSatiriOku(sepet, StokKaynagi::Sepet);
    // The breakdown is computed from the basket line's own quantity and compared with the basket's
    // columns.
    const FiyatAyrintisi c = FiyatAyrintisiOf(line, line.miktar);
    EXPECT_EQ(c.brut, IkiHaneYuvarla(sepet.fieldDouble(u"TUTAR")));
    EXPECT_EQ(IkiHaneYuvarla(c.indirim), IkiHaneYuvarla(sepet.fieldDouble(u"INDIRIMTUTAR")));
    EXPECT_EQ(c.netBirimFiyat, sepet.fieldDouble(u"NETBIRIMFIYAT"));
    EXPECT_EQ(c.net, sepet.fieldDouble(u"NETTUTAR"));
    EXPECT_EQ(c.kdvTutari, IkiHaneYuvarla(sepet.fieldDouble(u"VERGITUTARI")));
    ASSERT_EQ(c.indirimler.size(), 2u);
}
