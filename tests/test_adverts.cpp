// The opening adverts window against a real tarvik-server with its demo adverts: the first advert on
// opening, paging within the adverts (buttons and keys, one load at a time), the keys that close the
// window, choosing an advert by its picture, and what a refusing server, a server that goes away and a
// picture in another format (PNG, GIF, or none Qt reads) leave on show.
//
// With TARVIK_REKLAM_PNG set to a folder, a picture of the window on its first advert is written there
// (scripts/screenshots.sh runs this under Xvfb for docs/screenshots/reklam/).

#include "acilisreklam.h"
#include "demo_login.h"
#include "await.h"
#include "controls.h"
#include "grid_test_support.h" // QString in failure messages
#include "hexcoz.h"
#include "localenv.h"
#include "look.h"
#include "relay_server.h"
#include "server_process.h"
#include "servermethods.h"
#include "test_support_qt.h"
#include "test_support_widgets.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

void picture(QWidget *w, const char *name)
{
    const QString dir = qEnvironmentVariable("TARVIK_REKLAM_PNG");
    if (dir.isEmpty() || !w)
        return;
    QDir().mkpath(dir);
    QApplication::processEvents();
    w->grab().save(QDir(dir).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
}

struct Reklam
{
    QString baslik, arama;
    QImage resim;
};

QString accessibleName(QWidget *w)
{
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name) : QString();
}

constexpr int kTimeout = 30000;

class Adverts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home_.isValid());
        tarvik::EnvironmentSources sources;
        sources.dataFolder = [dir = home_.path()] { return dir; };
        previousSources_ = tarvik::setEnvironmentSources(sources);
        previousPause_ = tarvik::setPauseFunction([](int) {}); // a failed connection check fails at once
        started_ = true;
        server_.emplace(QStringList{u"--db"_s, dbFile(), u"--demo"_s, u"--demo-stocks"_s, u"300"_s});
        ASSERT_NE(server_->port(), 0);
        qputenv("TARVIK_SERVER", server_->address().toUtf8());
        if (!qEnvironmentVariableIsEmpty("TARVIK_REKLAM_PNG"))
            tarvik::applyZirconLook();
        tarvik::SunucuAyarla(bagc_);
        demoGirisi(bagc_);
        bilgi_.setCARINO(100);
        owner_.resize(700, 560); // within the offscreen screen of 800 × 600
        owner_.move(40, 30);
        owner_.show();
        // What the server publishes, fetched by the test itself.
        tarvik::RemoteConnection c;
        tarvik::SunucuAyarla(c);
        demoGirisi(c);
        c.open();
        TServerMethods1Client proxy(c.DBXConnection());
        const int n = proxy.AcilisReklamAdet();
        for (int i = 0; i < n; ++i) {
            const TAcilisEkran *e = proxy.AcilisREklamVer(i);
            ASSERT_NE(e, nullptr);
            reklamlar_.push_back({e->Baslik(), e->Arama(), QImage::fromData(HexCoz(e->Resim()), "JPG")});
        }
        c.close();
        ASSERT_GE(reklamlar_.size(), 3u);
    }
    void TearDown() override
    {
        waitUntil([] { return tarvik::pendingBackgroundWork() == 0; }, kTimeout);
        if (started_)
            tarvik::setPauseFunction(previousPause_);
        if (started_)
            tarvik::setEnvironmentSources(previousSources_);
        qunsetenv("TARVIK_SERVER");
    }
    QString dbFile() const { return home_.filePath(u"demo.db"_s); }
    int adet() const { return int(reklamlar_.size()); }

    // The window on `ayar`, shown, once its first load has ended.
    std::unique_ptr<Tacilisreklam> ac(const tarvik::RemoteConnection &ayar)
    {
        auto w = std::make_unique<Tacilisreklam>(&owner_, ayar, bilgi_);
        w->show();
        EXPECT_TRUE(waitUntil([&] { return w->bitenYuklemeler() == 1; }, kTimeout));
        return w;
    }
    std::unique_ptr<Tacilisreklam> ac() { return ac(bagc_); }
    // Runs `adim` and waits for the load it starts.
    static void yukle(Tacilisreklam &w, const std::function<void()> &adim)
    {
        const int sonra = w.bitenYuklemeler() + 1;
        adim();
        ASSERT_TRUE(waitUntil([&] { return w.bitenYuklemeler() >= sonra; }, kTimeout));
    }
    // The window shows advert `sayfa` (from 1), whole.
    void gosteriyor(const Tacilisreklam &w, int sayfa)
    {
        SCOPED_TRACE(sayfa);
        const Reklam &r = reklamlar_.at(sayfa - 1);
        EXPECT_EQ(w.sirasi, sayfa);
        EXPECT_EQ(w.adet, adet());
        EXPECT_EQ(w.Label2->text(), u"%1 / %2"_s.arg(sayfa).arg(adet()));
        EXPECT_EQ(w.Label1->text(), r.baslik);
        EXPECT_EQ(w.arama, r.arama);
        ASSERT_FALSE(r.resim.isNull());
        EXPECT_EQ(w.cxImage1->resim(), r.resim);
        EXPECT_FALSE(w.yukleniyor());
        EXPECT_TRUE(w.Button1->isEnabled());
        EXPECT_TRUE(w.Button2->isEnabled());
        EXPECT_FALSE(w.gifstokara->isVisible());
    }

    QWidget owner_;
    tarvik::RemoteConnection bagc_;
    TSonucBilgisi bilgi_;
    std::vector<Reklam> reklamlar_;
    std::optional<ServerProcess> server_;

private:
    QTemporaryDir home_;
    tarvik::EnvironmentSources previousSources_;
    tarvik::PauseFunction previousPause_;
    bool started_ = false;
};

} // namespace

TEST_F(Adverts, OpensOnTheFirstAdvert)
{
    auto w = std::make_unique<Tacilisreklam>(&owner_, bagc_, bilgi_);
    // Loading: the paging buttons wait, the indicator turns.
    EXPECT_TRUE(w->yukleniyor());
    EXPECT_FALSE(w->Button1->isEnabled());
    EXPECT_FALSE(w->Button2->isEnabled());
    EXPECT_TRUE(w->gifstokara->isVisibleTo(w.get()));
    EXPECT_EQ(w->sirasi, 1);
    EXPECT_EQ(w->Bilgim.CARINO(), 100);
    w->show();
    ASSERT_TRUE(waitUntil([&] { return w->bitenYuklemeler() == 1; }, kTimeout));
    gosteriyor(*w, 1);
    EXPECT_EQ(reklamlar_[0].resim.size(), QSize(600, 400));
    picture(w.get(), "acilis-reklam");

    // The window and its parts.
    EXPECT_EQ(w->size(), QSize(606, 480));
    EXPECT_EQ(w->cxImage1->size(), QSize(600, 400));
    EXPECT_EQ(w->cxImage1->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_LE((w->geometry().center() - owner_.geometry().center()).manhattanLength(), 2);
    EXPECT_EQ(w->Button1xxx->text(), u"Kapat"_s);
    const std::pair<QPushButton *, QString> oklar[] = {{w->Button1, u"Önceki"_s}, {w->Button2, u"Sonraki"_s}};
    for (const auto &[b, ipucu] : oklar) {
        EXPECT_TRUE(b->text().isEmpty());
        EXPECT_FALSE(b->icon().isNull());
        EXPECT_EQ(b->toolTip(), ipucu);
        EXPECT_EQ(b->accessibleDescription(), ipucu);
        EXPECT_EQ(accessibleName(b), ipucu);
    }
    for (QWidget *c : w->findChildren<QWidget *>()) {
        EXPECT_EQ(c->focusPolicy() & Qt::TabFocus, 0) << c->metaObject()->className(); // Tab skips them all
        if (c->metaObject() == &QWidget::staticMetaObject)
            continue; // a bare panel
        EXPECT_FALSE(accessibleName(c).trimmed().isEmpty()) << c->metaObject()->className() << ' ' << c->objectName().toStdString();
    }
    EXPECT_EQ(accessibleName(w->cxImage1), u"Reklam"_s);
    EXPECT_EQ(accessibleName(w->Label1), reklamlar_[0].baslik);
    EXPECT_EQ(accessibleName(w->Label2), u"Sayfa 1 / %1"_s.arg(adet()));

    // The zoom slider under the picture scales it about its middle.
    EXPECT_TRUE(w->yakinlastirma->isEnabled());
    const QRect butun = w->cxImage1->resimAlani();
    EXPECT_EQ(butun, QRect(0, 0, 600, 400));
    w->cxImage1->setZoom(200);
    EXPECT_EQ(w->cxImage1->resimAlani(), QRect(-300, -200, 1200, 800));
    EXPECT_EQ(w->yakinlastirma->value(), 200);
    w->yakinlastirma->setValue(150);
    EXPECT_EQ(w->cxImage1->resimAlani(), QRect(-150, -100, 900, 600));
    // The next advert starts whole.
    yukle(*w, [&] { w->Button2Click(); });
    EXPECT_EQ(w->cxImage1->zoom(), 100);
    EXPECT_EQ(w->yakinlastirma->value(), 100);
    EXPECT_EQ(w->cxImage1->resimAlani(), butun);
}

// Paging within 1 … N, by the buttons and the arrow keys (sent to the window and to its controls): the
// page label moves at once, the advert follows; nothing moves past either end, and a paging key or
// click while a page loads starts no second load.
TEST_F(Adverts, PagingStaysWithinTheAdverts)
{
    auto w = ac();
    ASSERT_EQ(w->sirasi, 1);
    const auto tikla = [&](QPushButton *b) { return [&w, b] { b->click(); }; };
    const auto tus = [&](QWidget *hedef, Qt::Key key) { return [hedef, key] { QTest::keyClick(hedef, key); }; };
    struct Adim
    {
        const char *what;
        std::function<void()> act;
        int sayfa;  // the page after it
        bool yukler; // whether it loads
    };
    std::vector<Adim> adimlar = {
        {"previous on the first page", tikla(w->Button1), 1, false},
        {"Left on the first page", tus(w.get(), Qt::Key_Left), 1, false},
        {"next", tikla(w->Button2), 2, true},
        {"Right at the window", tus(w.get(), Qt::Key_Right), 3, true},
        {"Left at the picture", tus(w->cxImage1, Qt::Key_Left), 2, true},
        {"previous", tikla(w->Button1), 1, true},
    };
    for (int s = 2; s <= adet(); ++s)
        adimlar.push_back({"Right at the next button", tus(w->Button2, Qt::Key_Right), s, true});
    adimlar.push_back({"next on the last page", tikla(w->Button2), adet(), false});
    adimlar.push_back({"Right on the last page", tus(w.get(), Qt::Key_Right), adet(), false});

    for (const Adim &a : adimlar) {
        SCOPED_TRACE(a.what);
        const int once = w->bitenYuklemeler();
        a.act();
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->sirasi, a.sayfa);
        if (a.yukler) {
            EXPECT_EQ(w->Label2->text(), u"%1 / %2"_s.arg(a.sayfa).arg(adet())); // at once
            EXPECT_TRUE(w->yukleniyor());
            EXPECT_FALSE(w->Button1->isEnabled());
            EXPECT_FALSE(w->Button2->isEnabled());
            EXPECT_TRUE(w->gifstokara->isVisible());
            // Paging while the page loads changes nothing.
            QTest::keyClick(w.get(), Qt::Key_Right);
            QTest::keyClick(w.get(), Qt::Key_Left);
            w->Button2Click();
            w->Button1Click();
            EXPECT_EQ(w->sirasi, a.sayfa);
            ASSERT_TRUE(waitUntil([&] { return w->bitenYuklemeler() > once; }, kTimeout));
            ASSERT_TRUE(waitUntil([] { return tarvik::pendingBackgroundWork() == 0; }, kTimeout));
            EXPECT_EQ(w->bitenYuklemeler(), once + 1);
        } else {
            EXPECT_FALSE(w->yukleniyor());
            EXPECT_EQ(tarvik::pendingBackgroundWork(), 0);
            QApplication::processEvents();
            EXPECT_EQ(w->bitenYuklemeler(), once);
        }
        gosteriyor(*w, a.sayfa);
    }
}

TEST_F(Adverts, AnyOtherKeyClosesWithoutAChoice)
{
    auto w = ac();
    const struct
    {
        const char *what;
        Qt::Key key;
        bool kapar;
        bool cocuga; // sent to a control rather than the window
    } cases[] = {
        {"Escape", Qt::Key_Escape, true, false},   {"Return", Qt::Key_Return, true, false},
        {"Enter", Qt::Key_Enter, true, false},     {"a letter", Qt::Key_A, true, false},
        {"Ç", Qt::Key_Ccedilla, true, false},      {"Space at Kapat", Qt::Key_Space, true, true},
        {"Return at Kapat", Qt::Key_Return, true, true}, {"Tab", Qt::Key_Tab, true, false},
        {"F5", Qt::Key_F5, true, false},           {"Shift alone", Qt::Key_Shift, false, false},
        {"Alt alone", Qt::Key_Alt, false, true},   {"Left", Qt::Key_Left, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        w->setResult(-1);
        w->show();
        QTest::keyClick(c.cocuga ? static_cast<QWidget *>(w->Button1xxx) : w.get(), c.key);
        if (c.kapar) {
            EXPECT_EQ(w->result(), QDialog::Rejected);
            EXPECT_FALSE(w->isVisible());
        } else {
            EXPECT_EQ(w->result(), -1);
            EXPECT_TRUE(w->isVisible());
        }
        ASSERT_TRUE(waitUntil([] { return tarvik::pendingBackgroundWork() == 0; }, kTimeout));
    }
    EXPECT_EQ(w->sirasi, 1);
}

// A click on the picture chooses the advert when it leads somewhere; "Kapat" never chooses.
TEST_F(Adverts, ThePictureChoosesAnAdvertThatLeadsSomewhere)
{
    int bos = 0, dolu = 0; // a page whose action is blank, one whose action is not
    for (int i = adet(); i >= 1; --i)
        (reklamlar_[i - 1].arama.trimmed().isEmpty() ? bos : dolu) = i;
    ASSERT_GT(bos, 0);
    ASSERT_GT(dolu, 0);
    auto w = ac();
    const auto sayfayaGit = [&](int sayfa) {
        while (w->sirasi < sayfa)
            yukle(*w, [&] { w->Button2Click(); });
        while (w->sirasi > sayfa)
            yukle(*w, [&] { w->Button1Click(); });
        gosteriyor(*w, sayfa);
    };
    const auto resmeTikla = [&] { QTest::mouseClick(w->cxImage1, Qt::LeftButton, {}, QPoint(150, 120)); };
    const struct
    {
        const char *what;
        int sayfa;
        std::function<void()> act;
        int sonuc; // -1: still open
    } cases[] = {
        {"an advert that leads somewhere", dolu, resmeTikla, QDialog::Accepted},
        {"an advert with a blank action", bos, resmeTikla, QDialog::Rejected},
        {"an action of blanks", dolu,
         [&] {
             const QString arama = w->arama;
             w->arama = u" \t "_s;
             resmeTikla();
             w->arama = arama;
         },
         QDialog::Rejected},
        {"the zoom slider", dolu, [&] { QTest::mouseClick(w->yakinlastirma, Qt::LeftButton); }, -1},
        {"Kapat", dolu, [&] { w->Button1xxx->click(); }, QDialog::Rejected},
        {"the right button on the picture", dolu, [&] { QTest::mouseClick(w->cxImage1, Qt::RightButton); }, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sayfayaGit(c.sayfa);
        w->setResult(-1);
        w->show();
        c.act();
        EXPECT_EQ(w->result(), c.sonuc);
        EXPECT_EQ(w->isVisible(), c.sonuc == -1);
        if (c.sonuc == QDialog::Accepted) {
            EXPECT_EQ(w->arama, reklamlar_[c.sayfa - 1].arama); // what the opener acts on
        }
    }
    // The zoom slider moved the zoom, it did not choose.
    EXPECT_GT(w->cxImage1->zoom(), 100);
}

// A server that refuses the advert, a server that has gone away: the box says which, the advert on
// show stays with its page, and the buttons work again.
TEST_F(Adverts, FailuresLeaveTheAdvertOnShow)
{
    RefusingRelay relay(server_->port());
    tarvik::RemoteConnection viaRelay;
    viaRelay.setHostName(u"127.0.0.1"_s);
    viaRelay.setPort(QString::number(relay.port()));
    demoGirisi(viaRelay);
    auto w = ac(viaRelay);
    gosteriyor(*w, 1);
    {
        RecordedBoxes boxes;
        relay.refused.insert(u"TServerMethods1.AcilisREklamVer"_s);
        yukle(*w, [&] { w->Button2Click(); });
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, relay.errorClass + u": "_s + relay.errorMessage);
        EXPECT_EQ(boxes.shown[0].kind, MesajTuru::Hata);
        gosteriyor(*w, 1);
        relay.refused.clear();
    }
    auto direkt = ac();
    yukle(*direkt, [&] { direkt->Button2Click(); });
    gosteriyor(*direkt, 2);
    server_.reset();
    for (Tacilisreklam *p : {w.get(), direkt.get()}) {
        SCOPED_TRACE(p == w.get() ? "through the relay" : "direct");
        RecordedBoxes boxes;
        const int sayfa = p->sirasi;
        yukle(*p, [&] { QTest::keyClick(p, Qt::Key_Right); });
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, kBaglantiKurulamiyor);
        EXPECT_EQ(boxes.shown[0].kind, MesajTuru::Hata);
        gosteriyor(*p, sayfa);
    }

    // Opened with no server: the box, an empty window, and nothing to page to.
    RecordedBoxes boxes;
    auto bos = ac();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, kBaglantiKurulamiyor);
    EXPECT_EQ(bos->adet, 0);
    EXPECT_EQ(bos->sirasi, 1);
    EXPECT_TRUE(bos->Label2->text().isEmpty());
    EXPECT_FALSE(bos->cxImage1->hasResim());
    EXPECT_TRUE(bos->Button1->isEnabled());
    EXPECT_TRUE(bos->Button2->isEnabled());
    EXPECT_FALSE(bos->gifstokara->isVisible());
    bos->Button2Click();
    QTest::keyClick(bos.get(), Qt::Key_Right);
    EXPECT_FALSE(bos->yukleniyor());
    EXPECT_EQ(tarvik::pendingBackgroundWork(), 0);
    EXPECT_EQ(bos->sirasi, 1);
}

// An advert whose picture cannot be read shows its title and a placeholder, and still leads somewhere.
TEST_F(Adverts, APictureThatIsNoJpegLeavesThePictureEmpty)
{
    int dolu = 0;
    for (int i = adet(); i >= 1; --i)
        if (!reklamlar_[i - 1].arama.trimmed().isEmpty())
            dolu = i;
    ASSERT_GT(dolu, 0);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"adverts-edit"_s);
        db.setDatabaseName(dbFile());
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.prepare(u"UPDATE ekran SET resim = ? WHERE sira = (SELECT sira FROM ekran ORDER BY sira LIMIT 1 OFFSET ?)"_s));
        q.addBindValue(QByteArray("GIF89a, or anything but a JPEG"));
        q.addBindValue(dolu - 1);
        ASSERT_TRUE(q.exec());
        EXPECT_EQ(q.numRowsAffected(), 1);
        db.close();
    }
    QSqlDatabase::removeDatabase(u"adverts-edit"_s);

    auto w = ac();
    while (w->sirasi < dolu)
        yukle(*w, [&] { w->Button2Click(); });
    EXPECT_EQ(w->Label1->text(), reklamlar_[dolu - 1].baslik);
    EXPECT_EQ(w->Label2->text(), u"%1 / %2"_s.arg(dolu).arg(adet()));
    EXPECT_FALSE(w->cxImage1->hasResim());
    EXPECT_TRUE(w->cxImage1->okunamadi()); // a placeholder says so
    EXPECT_FALSE(w->yakinlastirma->isEnabled());
    EXPECT_TRUE(w->Button2->isEnabled());
    w->show();
    QTest::mouseClick(w->cxImage1, Qt::LeftButton, {}, QPoint(300, 200));
    EXPECT_EQ(w->result(), QDialog::Accepted);
}

// The picture is read from what its bytes are: a PNG and a GIF show as a JPEG does; bytes that are no
// picture Qt reads show a plain placeholder that says so (and the advert still has its title).
TEST_F(Adverts, PngAndGifPicturesShowAndAnUnknownOneShowsAPlaceholder)
{
    ASSERT_GE(adet(), 3);
    QImage png(30, 20, QImage::Format_RGB32);
    png.fill(QColor(0, 0, 255));
    QByteArray pngBytes;
    {
        QBuffer b(&pngBytes);
        ASSERT_TRUE(b.open(QIODevice::WriteOnly));
        ASSERT_TRUE(png.save(&b, "PNG"));
    }
    // A GIF of one red pixel (Qt reads GIF but does not write it).
    const QByteArray gifBytes("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00"
                              ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                              35);
    const struct
    {
        const char *what;
        QByteArray bytes;
        QSize size; // empty: the placeholder
        QColor color;
    } cases[] = {
        {"PNG", pngBytes, QSize(30, 20), QColor(0, 0, 255)},
        {"GIF", gifBytes, QSize(1, 1), QColor(255, 0, 0)},
        {"no picture", QByteArray("%PDF-1.4 no picture at all"), QSize(), QColor()},
    };
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"adverts-formats"_s);
        db.setDatabaseName(dbFile());
        ASSERT_TRUE(db.open());
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            QSqlQuery q(db);
            ASSERT_TRUE(q.prepare(u"UPDATE ekran SET resim = ? WHERE sira = (SELECT sira FROM ekran ORDER BY sira LIMIT 1 OFFSET ?)"_s));
            q.addBindValue(cases[i].bytes);
            q.addBindValue(int(i));
            ASSERT_TRUE(q.exec());
            EXPECT_EQ(q.numRowsAffected(), 1);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(u"adverts-formats"_s);

    auto w = ac();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.what);
        if (i > 0)
            yukle(*w, [&] { w->Button2Click(); });
        ASSERT_EQ(w->sirasi, int(i) + 1);
        EXPECT_EQ(w->Label1->text(), reklamlar_[i].baslik);
        if (c.size.isValid()) {
            ASSERT_TRUE(w->cxImage1->hasResim());
            EXPECT_EQ(w->cxImage1->resim().size(), c.size);
            EXPECT_EQ(w->cxImage1->resim().pixelColor(0, 0), c.color);
            EXPECT_FALSE(w->cxImage1->okunamadi());
            EXPECT_TRUE(w->yakinlastirma->isEnabled());
        } else {
            EXPECT_FALSE(w->cxImage1->hasResim());
            EXPECT_TRUE(w->cxImage1->okunamadi());
            EXPECT_EQ(w->cxImage1->accessibleDescription(), ReklamResmi::kOkunamadiMetni);
            EXPECT_FALSE(w->yakinlastirma->isEnabled());
            // The placeholder is drawn: the control is not one plain colour.
            const QImage shown = w->cxImage1->grab().toImage();
            const QRgb corner = shown.pixel(2, 2);
            int other = 0;
            for (int y = 0; y < shown.height(); y += 4)
                for (int x = 0; x < shown.width(); x += 4)
                    other += shown.pixel(x, y) != corner;
            EXPECT_GT(other, 100);
        }
    }
    // A picture that is read again after the placeholder replaces it.
    yukle(*w, [&] { w->Button1Click(); });
    EXPECT_TRUE(w->cxImage1->hasResim());
    EXPECT_FALSE(w->cxImage1->okunamadi());
}
