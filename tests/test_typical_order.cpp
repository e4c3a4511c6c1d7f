// The typical order, as a dealer makes it: the real program against a real tarvik-server with its demo
// data — log in, search, double-click a stock, set the quantity, add, open the basket, select the line,
// "Gönder", choose the delivery, the cargo type and company, "Evet" — then the order is among the
// previous orders and the line has left the basket.
//
// With TARVIK_ORDER_PNG_DIR set, a picture of every step is written there (scripts/screenshots.sh runs
// this under Xvfb for docs/screenshots/siparis/).
//
// The same order on PostgreSQL: two servers share one database; the dealer orders in a window whose server
// is A while a second window of his, on server B, gets the notification sent through A and lists the new
// order. With TARVIK_IKI_SUNUCU_PNG set, pictures of both windows at the end are written there.

#include "await.h"
#include "callback_channel.h"
#include "controls.h"
#include "datagrid.h"
#include "acilisreklam.h"
#include "form1.h"
#include "girisform.h"
#include "localenv.h"
#include "look.h"
#include "onaysip.h"
#include "postgres_support.h"
#include "process_end.h"
#include "server_process.h"
#include "stokayarinti.h"
#include "test_support_qt.h"
#include "test_support_widgets.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// Until every background call of the window has continued.
bool quiet()
{
    return waitUntil([] { return tarvik::pendingBackgroundWork() == 0 && !SiparisAkisi::suruyor(); }, 30000);
}

// A picture of a window into `dir`, when a folder is given.
void picture(const QString &dir, QWidget *w, const char *name)
{
    if (dir.isEmpty() || !w)
        return;
    QDir().mkpath(dir);
    QApplication::processEvents();
    w->grab().save(QDir(dir).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
}

// The process's data folder and process end for one test, given back at its end.
class ClientScope
{
public:
    ClientScope()
    {
        tarvik::EnvironmentSources sources;
        sources.dataFolder = [dir = home_.path()] { return dir; };
        previousSources_ = tarvik::setEnvironmentSources(sources);
        previousEnder_ = tarvik::setProcessEnder([this](int code) { exitCode = code; });
    }
    ~ClientScope()
    {
        waitUntil([] { return tarvik::pendingBackgroundWork() == 0; }, 30000);
        tarvik::setProcessEnder(previousEnder_);
        tarvik::setEnvironmentSources(previousSources_);
        qunsetenv("TARVIK_SERVER");
        qunsetenv("TARVIK_WEB");
    }
    ClientScope(const ClientScope &) = delete;
    ClientScope &operator=(const ClientScope &) = delete;

    QString path(const char *name) const { return home_.filePath(QString::fromLatin1(name)); }
    std::optional<int> exitCode;

private:
    QTemporaryDir home_;
    tarvik::EnvironmentSources previousSources_;
    tarvik::ProcessEnder previousEnder_;
};

// Closes every opening-adverts window as it comes ("Kapat"), counting them.
struct AdvertCloser
{
    int seen = 0;
    void answer()
    {
        answerNextModal([this](QWidget *modal) {
            auto *adverts = qobject_cast<Tacilisreklam *>(modal);
            if (!adverts)
                return;
            ++seen;
            adverts->Button1xxx->click();
        });
    }
};

// 1. The main window made as the program makes it, against TARVIK_SERVER: the login shows while it is
// made and the demo dealer logs in; the start-up loads run and their opening adverts are closed.
void openAsDealer(std::unique_ptr<TForm1> &w, const ClientScope &scope, const QString &pictures)
{
    bool loginSeen = false;
    answerNextModal([&](QWidget *modal) {
        auto *login = qobject_cast<Tgirisform *>(modal);
        if (!login)
            return;
        loginSeen = true;
        QTest::keyClicks(login->adi, QStringLiteral("demo"));
        QTest::keyClick(login->adi, Qt::Key_Return);
        QTest::keyClicks(login->sifre, QStringLiteral("1234"));
        picture(pictures, login, "1-giris");
        QTest::keyClick(login->sifre, Qt::Key_Return);
    });
    w = std::make_unique<TForm1>();
    ASSERT_TRUE(loginSeen);
    ASSERT_FALSE(scope.exitCode.has_value());
    AdvertCloser adverts;
    adverts.answer();
    w->resize(1500, 950);
    w->show();
    ASSERT_TRUE(waitUntil([&] { return w->startupRuns() == 1 && adverts.seen == 1 && !w->acilisReklami(); }, 30000));
    EXPECT_EQ(w->kullanicilbl->text(), QStringLiteral("DEMO"));
    ASSERT_GT(w->sbilgi.CARINO(), 0);
}

// 2–5. Search, a stock with quantity 3 into the basket, only that line selected, "Gönder" with the usual
// delivery, a cargo type and company and `note`, "Evet". The line has left the basket.
void placeTypicalOrder(TForm1 &w, const QString &note, const QString &pictures)
{
    // 2. Search.
    QTest::keyClicks(w.araedit, QStringLiteral("fren balatasi"));
    QTest::keyClick(w.araedit, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return w.araedit->isEnabled(); }, 30000));
    ASSERT_GT(w.stok.recordCount(), 0);
    picture(pictures, &w, "2-arama");

    // 3. Double-click a stock, quantity 3, "Sipariş ekle".
    ASSERT_TRUE(w.cxGrid1DBTableView1->focusRowIndex(0));
    const int stokno = w.cxGrid1DBTableView1->focusedRecord().value(QStringLiteral("STOK_STOKNO")).toInt();
    bool dialogSeen = false;
    answerNextModal([&](QWidget *modal) {
        auto *d = qobject_cast<Tstokayarinti *>(modal);
        if (!d)
            return;
        dialogSeen = true;
        d->adet->setValue(3);
        picture(pictures, d, "3-stok-penceresi");
        QTest::mouseClick(d->ParcaliTus1, Qt::LeftButton);
    });
    w.cxGrid1DBTableView1DblClick(); // the basket loads first, then the dialog shows
    ASSERT_TRUE(quiet());
    ASSERT_TRUE(dialogSeen);
    ASSERT_TRUE(w.sepet.isOpen());
    ASSERT_TRUE(w.sepet.locate(u"STOKNO", stokno));
    EXPECT_EQ(w.sepet.fieldDouble(u"MIKTAR"), 3.0);

    // 4. The basket: only this line selected.
    w.sPageControl1->setCurrentWidget(w.ssepet);
    ASSERT_TRUE(waitUntil([&] { return w.cxGridDBTableView1->isEnabled() && w.bitenUyarilar() >= 1; }, 30000));
    w.Button5->click();
    ASSERT_TRUE(quiet());
    for (int r = 0; r < w.sepet.recordCount(); ++r) {
        w.cxGridDBTableView1->focusRowIndex(r);
        if (w.cxGridDBTableView1->focusedRecord().value(QStringLiteral("STOKNO")).toInt() == stokno) {
            w.cxGridDBTableView1DblClick(QStringLiteral("Seç"));
            break;
        }
    }
    ASSERT_TRUE(quiet());
    picture(pictures, &w, "4-sepet");
    ASSERT_NE(w.geneltoplaml->text(), QStringLiteral("0,00"));

    // 5. "Gönder": delivery (the usual one is chosen already), cargo type and company, "Evet".
    RecordedBoxes boxes;
    bool confirmSeen = false;
    answerNextModal([&](QWidget *modal) {
        auto *c = qobject_cast<TONAYSIP *>(modal);
        if (!c)
            return;
        confirmSeen = true;
        ASSERT_GE(c->teslimIndex(), 0);
        ASSERT_FALSE(c->kargoTurleri().empty());
        c->kargoTurleri()[0]->click();
        ASSERT_TRUE(waitUntil([c] { return !c->yukluyor(); }));
        ASSERT_GT(c->kargocombo->count(), 1);
        c->kargocombo->setCurrentIndex(1);
        c->aciklamagir->setPlainText(note);
        picture(pictures, c, "5-onay");
        QTest::mouseClick(c->Button1, Qt::LeftButton);
    });
    w.Button1->click(); // the basket reloads, the window shows, the order goes, the basket reloads
    ASSERT_TRUE(waitUntil([&] { return confirmSeen; }, 30000));
    ASSERT_TRUE(quiet());
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_EQ(boxes.shown.back().text, QStringLiteral("Siparişiniz Gönderildi !"));
    EXPECT_FALSE(w.sepet.locate(u"STOKNO", stokno)); // the sent line has left the basket
}

// 6. The previous-orders tab shown; its newest order is one just taken ("Alındı") with `note`.
void expectNewestOrder(TForm1 &w, const QString &note)
{
    w.sPageControl1->setCurrentWidget(w.sonceki);
    ASSERT_TRUE(waitUntil(
        [&] { return w.ONCEKILER.isOpen() && w.cxGridDBTableView2->isEnabled() && w.ONCEKILER.recordCount() > 0; },
        30000));
    int newest = 0;
    for (int r = 0; r < w.ONCEKILER.recordCount(); ++r)
        newest = std::max(newest, w.ONCEKILER.value(r, w.ONCEKILER.fieldIndex(u"IDNO")).toInt());
    ASSERT_TRUE(w.ONCEKILER.locate(u"IDNO", newest));
    EXPECT_EQ(w.ONCEKILER.fieldText(u"DURUM"), QStringLiteral("Alındı"));
    EXPECT_EQ(w.ONCEKILER.fieldText(u"VERENINNOTU"), note);
}

} // namespace

TEST(TypicalOrder, FromLoginToThePreviousOrders)
{
    ClientScope scope;
    const QString pictures = qEnvironmentVariable("TARVIK_ORDER_PNG_DIR");
    if (!pictures.isEmpty())
        tarvik::applyZirconLook(); // the pictures show the program as it looks
    ServerProcess server({QStringLiteral("--db"), scope.path("demo.db"), QStringLiteral("--demo"),
                          QStringLiteral("--demo-stocks"), QStringLiteral("2000"), QStringLiteral("--demo-user"),
                          QStringLiteral("dealer")});
    ASSERT_NE(server.port(), 0);
    qputenv("TARVIK_SERVER", server.address().toUtf8());
    qputenv("TARVIK_WEB", QStringLiteral("127.0.0.1:%1").arg(server.httpPort()).toUtf8());

    std::unique_ptr<TForm1> w;
    openAsDealer(w, scope, pictures);
    if (HasFatalFailure())
        return;
    const int ordersBefore = w->ONCEKILER.isOpen() ? w->ONCEKILER.recordCount() : -1;
    placeTypicalOrder(*w, QStringLiteral("Uçtan uca sipariş"), pictures);
    if (HasFatalFailure())
        return;
    expectNewestOrder(*w, QStringLiteral("Uçtan uca sipariş"));
    EXPECT_NE(w->ONCEKILER.recordCount(), ordersBefore);
    picture(pictures, w.get(), "6-onceki-siparisler");
}

TEST(TypicalOrderOnPostgres, OrderedThroughOneServerSeenInAWindowOnAnother)
{
    TARVIK_NEED_POSTGRES();
    ClientScope scope;
    const QString pictures = qEnvironmentVariable("TARVIK_IKI_SUNUCU_PNG");
    if (!pictures.isEmpty())
        tarvik::applyZirconLook();
    const QString database = TestPostgres::instance().makeDatabase(QStringLiteral("two_windows"));
    const QString key = scope.path("admin-key");
    ServerProcess a({QStringLiteral("--db"), database, QStringLiteral("--admin-key"), key, QStringLiteral("--demo"),
                     QStringLiteral("--demo-stocks"), QStringLiteral("2000"), QStringLiteral("--demo-user"),
                     QStringLiteral("dealer")});
    ASSERT_NE(a.port(), 0);
    ServerProcess b({QStringLiteral("--db"), database, QStringLiteral("--admin-key"), key});
    ASSERT_NE(b.port(), 0);
    qputenv("TARVIK_WEB", QStringLiteral("127.0.0.1:%1").arg(a.httpPort()).toUtf8());

    // A dealer's window on `server`, once it listens on that server's notification channel.
    const auto openOn = [&scope](const ServerProcess &server, std::unique_ptr<TForm1> &w) {
        qputenv("TARVIK_SERVER", server.address().toUtf8());
        openAsDealer(w, scope, QString());
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(waitUntil([&] { return w->channel() && w->channel()->registered(); }, 20000));
    };
    // The dealer's window on B, then the typical order in a window on A.
    std::unique_ptr<TForm1> onB, onA;
    openOn(b, onB);
    if (HasFatalFailure())
        return;
    openOn(a, onA);
    if (HasFatalFailure())
        return;
    const QString note = QStringLiteral("A sunucusundan");
    placeTypicalOrder(*onA, note, QString());
    if (HasFatalFailure())
        return;

    // The distributor notifies through A: both windows run their start-up loads again (and close the
    // adverts that come with them), and the window on B lists the order sent through A.
    AdvertCloser adverts;
    adverts.answer();
    adverts.answer();
    QProcess notify;
    notify.start(QStringLiteral(TARVIK_SERVER_EXE),
                 {QStringLiteral("notify"), QStringLiteral("--server"), a.address(), QStringLiteral("--secret"), key,
                  QStringLiteral("{}")});
    ASSERT_TRUE(notify.waitForFinished(30000));
    ASSERT_EQ(notify.exitCode(), 0) << notify.readAllStandardError().constData();
    ASSERT_TRUE(
        waitUntil([&] { return onA->startupRuns() == 2 && onB->startupRuns() == 2 && adverts.seen == 2; }, 30000))
        << "runs on A " << onA->startupRuns() << ", on B " << onB->startupRuns() << ", adverts " << adverts.seen;
    ASSERT_TRUE(quiet());
    expectNewestOrder(*onB, note);
    expectNewestOrder(*onA, note);
    picture(pictures, onA.get(), "a-sunucusunda-siparis");
    picture(pictures, onB.get(), "b-sunucusunda-ayni-siparis");
}
