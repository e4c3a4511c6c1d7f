// What the server publishes, as the main window shows it: the start-up sequence with its counters, news
// band and banners against a real tarvik-server, the sequence with the server down, the refresh after a
// notification, and what a chosen advert leads to.

#include "acilisreklam.h"
#include "demo_login.h"
#include "await.h"
#include "callback_channel.h"
#include "controls.h"
#include "form1.h"
#include "localenv.h"
#include "messages.h"
#include "remote_connection.h"
#include "server_process.h"
#include "servermethods.h"
#include "test_support_qt.h"
#include "test_support_widgets.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

QString caption(TForm1 &w, QWidget *page)
{
    const int i = w.sPageControl1->indexOf(page);
    return i < 0 ? QString() : w.sPageControl1->tabBar()->tabText(i);
}

QByteArray bmp(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 30));
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "BMP");
    return bytes;
}

QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(30, 30, 200));
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "PNG");
    return bytes;
}

class LocaleScope
{
public:
    explicit LocaleScope(const QLocale &l) { QLocale::setDefault(l); }
    ~LocaleScope() { QLocale::setDefault(previous_); }

private:
    QLocale previous_;
};

// Closes every advert window as it comes, counting them.
struct AdvertCloser
{
    int seen = 0;
    void answer()
    {
        answerNextModal([this](QWidget *w) {
            ++seen;
            static_cast<QDialog *>(w)->reject();
        });
    }
};

class PublishingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home_.isValid());
        tarvik::EnvironmentSources sources;
        sources.dataFolder = [dir = home_.path()] { return dir; };
        previousSources_ = tarvik::setEnvironmentSources(sources);
        previousPause_ = tarvik::setPauseFunction([](int) {}); // a failed connection check fails at once
    }
    void TearDown() override
    {
        if (window_)
            waitUntil([] { return tarvik::pendingBackgroundWork() == 0; }, 30000);
        window_.reset();
        server_.reset();
        tarvik::setPauseFunction(previousPause_);
        tarvik::setEnvironmentSources(previousSources_);
        qunsetenv("TARVIK_SERVER");
    }

    void startServer()
    {
        server_.emplace(QStringList{QStringLiteral("--db"), dbPath(), QStringLiteral("--demo"), QStringLiteral("--demo-stocks"),
                                    QStringLiteral("300"), QStringLiteral("--demo-user"), QStringLiteral("dealer")});
        ASSERT_NE(server_->port(), 0);
        qputenv("TARVIK_SERVER", server_->address().toUtf8());
    }
    QString dbPath() const { return home_.filePath(QStringLiteral("demo.db")); }

    TForm1 &window()
    {
        window_ = std::make_unique<TForm1>(false);
        TForm1 &w = *window_;
        demoGirisi(w.bagc); // as the login leaves the template
        if (server_) {
            tarvik::RemoteConnection c;
            tarvik::SunucuAyarla(c);
            demoGirisi(c);
            c.open();
            TServerMethods1Client proxy(c.DBXConnection());
            const TSonucBilgisi *kayit = proxy.BuyukGetir(BilgisayarIdAl());
            EXPECT_NE(kayit, nullptr);
            if (kayit)
                w.sbilgi.Kopyala(*kayit);
            c.close();
        }
        w.KullaniciTipiniUygula();
        w.resize(1400, 900);
        w.show();
        return w;
    }

    // The tab counters straight from the server.
    std::vector<QVariant> counters()
    {
        tarvik::RemoteConnection c;
        tarvik::SunucuAyarla(c);
        demoGirisi(c);
        c.open();
        TServerMethods1Client proxy(c.DBXConnection());
        auto kopya = std::make_unique<TSonucBilgisi>();
        kopya->Kopyala(window_->sbilgi);
        tarvik::TableReader *r = proxy.BalonGetir(std::move(kopya));
        std::vector<QVariant> values;
        if (r && r->next())
            for (int i = 0; i < 5; ++i)
                values.push_back(r->value(i));
        c.close();
        return values;
    }

    // Runs the server's publishing subcommand against the demo database.
    bool publish(const QStringList &args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QStringLiteral(TARVIK_SERVER_EXE), QStringList{QStringLiteral("publish"), QStringLiteral("--db"), dbPath()} + args);
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    bool notify()
    {
        QProcess p;
        p.start(QStringLiteral(TARVIK_SERVER_EXE),
                {QStringLiteral("notify"), QStringLiteral("--server"), server_->address(), QStringLiteral("--db"), dbPath(), QStringLiteral("{}")});
        return p.waitForFinished(30000) && p.exitCode() == 0;
    }

    QTemporaryDir home_;
    std::optional<ServerProcess> server_;
    std::unique_ptr<TForm1> window_;
    tarvik::EnvironmentSources previousSources_;
    tarvik::PauseFunction previousPause_;
};

} // namespace

// ---- pieces without a server ----------------------------------------------------------------------

TEST_F(PublishingTest, CountersBecomeCountCaptions)
{
    LocaleScope turkish(QLocale(QLocale::Turkish, QLocale::Turkey));
    const struct
    {
        double value;
        const char *text;
    } numbers[] = {{2.5, "2,5"}, {3, "3"}, {0, "0"}, {1234567, "1234567"}, {0.1 + 0.2, "0,3"}, {12.125, "12,125"}};
    for (const auto &n : numbers)
        EXPECT_EQ(TForm1::GenelSayi(n.value), QString::fromUtf8(n.text)) << n.value;

    TForm1 &w = window();
    w.BalonlariYaz(3, 0, 12, 5, 2.5);
    EXPECT_EQ(caption(w, w.ssepet), QStringLiteral("3=Sepet"));
    EXPECT_EQ(caption(w, w.syeniler), QStringLiteral("0=Yeni Stoklar"));
    EXPECT_EQ(caption(w, w.skampanyali), QStringLiteral("12=Kampanyalı"));
    EXPECT_EQ(caption(w, w.sTabSheetduyuru), QStringLiteral("5=Duyurular"));
    // Not a whole number: the painter shows the title alone.
    EXPECT_EQ(caption(w, w.sTabbakiyeler), QStringLiteral("2,5=Bakiyeler"));
    const int i = w.sPageControl1->indexOf(w.sTabbakiyeler);
    EXPECT_EQ(w.sPageControl1->tabBar()->accessibleTabName(i), QStringLiteral("Bakiyeler"));
    w.sPageControl1->tabBar()->grab(); // painting a caption it cannot read does not fail
}

TEST_F(PublishingTest, TheNewsBandAndTheBannerPictures)
{
    TForm1 &w = window();
    w.KayanYaziYaz(QStringLiteral("<b>Aralık</b> kampanyası başladı"));
    EXPECT_EQ(w.kayanyazi->itemCount(), 1);
    EXPECT_EQ(w.kayanyazi->plainText(), QStringLiteral("Aralık kampanyası başladı"));
    EXPECT_TRUE(w.kayanyazi->isActive());
    w.KayanYaziYaz(QStringLiteral("   "));
    EXPECT_EQ(w.kayanyazi->itemCount(), 0); // blanks leave the band empty

    // The bottom band: a bitmap of more than 10 bytes scrolls over the news band.
    const QByteArray band = bmp(300, 30);
    w.AltBantUygula(band.left(10));
    EXPECT_FALSE(w.RealTimeMarquee1->isVisibleTo(&w));
    EXPECT_EQ(w.Panel5->height(), 40);
    w.AltBantUygula(png(300, 30)); // not a bitmap: nothing changes
    EXPECT_FALSE(w.RealTimeMarquee1->isVisibleTo(&w));
    w.AltBantUygula(band);
    EXPECT_TRUE(w.RealTimeMarquee1->isVisibleTo(&w));
    EXPECT_TRUE(w.RealTimeMarquee1->isActive());
    EXPECT_EQ(w.RealTimeMarquee1->height(), 30);
    EXPECT_EQ(w.Panel5->maximumHeight(), 70);
    w.AltBantUygula(QByteArray()); // withdrawn
    EXPECT_EQ(w.Panel5->maximumHeight(), 40);

    // The strip takes GIFs only and is 0 px high without one.
    w.SeritBanneriUygula(png(500, 40));
    EXPECT_EQ(w.RxGIFAnimator2->maximumHeight(), 0);
    EXPECT_FALSE(w.RxGIFAnimator2->hasPicture());

    // The header banner takes any picture; one nobody reads leaves it hidden.
    w.BaslikBanneriUygula(png(409, 100));
    EXPECT_TRUE(w.GifResim1->isVisibleTo(&w));
    EXPECT_FALSE(w.GifResim1->isGif());
    w.BaslikBanneriUygula(QByteArray("not a picture at all"));
    EXPECT_FALSE(w.GifResim1->isVisibleTo(&w));
}

TEST_F(PublishingTest, WhatAChosenAdvertLeadsTo)
{
    TForm1 &w = window();
    w.AcilisReklamEylemi(QStringLiteral("#KAMPANYA#"));
    EXPECT_EQ(w.sPageControl1->currentWidget(), w.skampanyali);
    w.AcilisReklamEylemi(QStringLiteral("#YENİ#"));
    EXPECT_EQ(w.sPageControl1->currentWidget(), w.syeniler);
    RecordedBoxes boxes; // no server here: the search's failure is recorded, not shown
    w.AcilisReklamEylemi(QStringLiteral("FREN BALATA"));
    EXPECT_EQ(w.araedit->text(), QStringLiteral("FREN BALATA"));
    EXPECT_EQ(w.sPageControl1->currentWidget(), w.sstoklistesi);
    EXPECT_TRUE(waitUntil([] { return tarvik::pendingBackgroundWork() == 0; }, 30000));
}

// ---- against the server -----------------------------------------------------------------------------

TEST_F(PublishingTest, TheStartUpSequenceFillsTheWindow)
{
    startServer();
    TForm1 &w = window();
    AdvertCloser adverts;
    adverts.answer();
    RecordedBoxes boxes;
    // The window as it stands when it says the sequence has ended: every step's result already applied.
    struct AtTheEnd
    {
        int ends = 0, runs = -1, adverts = -1;
        QString sepet, bakiyeler, news;
        bool banner = false, strip = false, band = false, advertWindow = false;
    } end;
    QObject::connect(&w, &TForm1::startupFinished, &w, [&] {
        ++end.ends;
        end.runs = w.startupRuns();
        end.sepet = caption(w, w.ssepet);
        end.bakiyeler = caption(w, w.sTabbakiyeler);
        end.news = w.kayanyazi->plainText().trimmed();
        end.banner = w.GifResim1->isGif();
        end.strip = w.RxGIFAnimator2->maximumHeight() > 0;
        end.band = w.RealTimeMarquee1->isVisibleTo(&w);
        end.adverts = w._acilisadet;
        end.advertWindow = w.acilisReklami() != nullptr;
    });
    w.BaslangicYuklemeleri();
    ASSERT_TRUE(waitUntil([&] { return end.ends == 1; }, 30000));
    EXPECT_EQ(end.runs, 1);
    EXPECT_TRUE(boxes.shown.empty());

    const std::vector<QVariant> c = counters();
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(caption(w, w.ssepet), QString::number(c[0].toInt()) + QStringLiteral("=Sepet"));
    EXPECT_EQ(caption(w, w.syeniler), QString::number(c[1].toInt()) + QStringLiteral("=Yeni Stoklar"));
    EXPECT_EQ(caption(w, w.skampanyali), QString::number(c[2].toInt()) + QStringLiteral("=Kampanyalı"));
    EXPECT_EQ(caption(w, w.sTabSheetduyuru), QString::number(c[3].toInt()) + QStringLiteral("=Duyurular"));
    EXPECT_EQ(caption(w, w.sTabbakiyeler), TForm1::GenelSayi(c[4].toDouble()) + QStringLiteral("=Bakiyeler"));
    EXPECT_GT(w._acilisadet, 0);

    // The demo publishes an animated header banner, a GIF strip and a bitmap band.
    EXPECT_TRUE(w.GifResim1->isGif());
    EXPECT_TRUE(w.GifResim1->isAnimating());
    EXPECT_GT(w.RxGIFAnimator2->maximumHeight(), 0);
    EXPECT_EQ(w.RxGIFAnimator2->maximumHeight(), w.RxGIFAnimator2->pictureSize().height());
    EXPECT_TRUE(w.RxGIFAnimator2->isAnimating());
    EXPECT_TRUE(w.RealTimeMarquee1->isVisibleTo(&w));
    EXPECT_EQ(w.Panel5->maximumHeight(), w.RealTimeMarquee1->maximumHeight() + 40);
    EXPECT_FALSE(w.kayanyazi->plainText().trimmed().isEmpty());
    // All of it was there when the end was signalled, the advert window already offered.
    EXPECT_EQ(end.sepet, caption(w, w.ssepet));
    EXPECT_EQ(end.bakiyeler, caption(w, w.sTabbakiyeler));
    EXPECT_EQ(end.news, w.kayanyazi->plainText().trimmed());
    EXPECT_TRUE(end.banner);
    EXPECT_TRUE(end.strip);
    EXPECT_TRUE(end.band);
    EXPECT_EQ(end.adverts, w._acilisadet);
    EXPECT_TRUE(end.advertWindow);
    // The adverts were offered once.
    EXPECT_TRUE(waitUntil([&] { return adverts.seen == 1 && !w.acilisReklami(); }, 30000));
}

TEST_F(PublishingTest, WithTheServerDownEachFetchingStepSaysSoOnce)
{
    TForm1 &w = window(); // TARVIK_SERVER points nowhere reachable
    qputenv("TARVIK_SERVER", QStringLiteral("127.0.0.1:%1").arg(ServerProcess::freePort()).toUtf8());
    tarvik::SunucuAyarla(w.bagc);
    demoGirisi(w.bagc);
    RecordedBoxes boxes;
    int ends = 0;
    std::size_t boxesAtTheEnd = 0;
    QObject::connect(&w, &TForm1::startupFinished, &w, [&] {
        ++ends;
        boxesAtTheEnd = boxes.shown.size();
    });
    w.BaslangicYuklemeleri();
    ASSERT_TRUE(waitUntil([&] { return w.startupRuns() == 1; }, 60000));
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(boxesAtTheEnd, 6u); // every step had failed and said so before the end was signalled
    ASSERT_EQ(boxes.shown.size(), 6u);
    for (const auto &b : boxes.shown)
        EXPECT_EQ(b.text, kBaglantiKurulamiyor);
    EXPECT_EQ(w._acilisadet, 0);
    EXPECT_EQ(w.acilisReklami(), nullptr); // no adverts offered
    EXPECT_EQ(caption(w, w.ssepet), QStringLiteral("Sepet"));
}

TEST_F(PublishingTest, ANotificationBringsWhatTheServerNowPublishes)
{
    startServer();
    TForm1 &w = window();
    AdvertCloser adverts;
    adverts.answer();
    w.BaslangicYuklemeleri();
    ASSERT_TRUE(waitUntil([&] { return w.startupRuns() == 1 && adverts.seen == 1; }, 30000));
    w.BildirimKaydet();
    ASSERT_TRUE(waitUntil([&] { return w.channel()->registered(); }, 20000));

    // The distributor changes the news and withdraws the strip and the band.
    ASSERT_TRUE(publish({QStringLiteral("--news"), QStringLiteral("<i>Yeni</i> fiyat listesi yayında"), QStringLiteral("--banner2"),
                         QStringLiteral("none"), QStringLiteral("--banner3"), QStringLiteral("none")}));
    adverts.answer();
    int ends = 0;
    QString newsAtTheEnd;
    QObject::connect(&w, &TForm1::startupFinished, &w, [&] {
        ++ends;
        newsAtTheEnd = w.kayanyazi->plainText();
    });
    ASSERT_TRUE(notify());
    ASSERT_TRUE(waitUntil([&] { return w.startupRuns() == 2; }, 30000));
    EXPECT_EQ(newsAtTheEnd, QStringLiteral("Yeni fiyat listesi yayında"));
    EXPECT_EQ(w.kayanyazi->plainText(), QStringLiteral("Yeni fiyat listesi yayında"));
    EXPECT_EQ(w.RxGIFAnimator2->maximumHeight(), 0);
    EXPECT_EQ(w.Panel5->maximumHeight(), 40);
    EXPECT_TRUE(w.GifResim1->isGif()); // the header banner keeps its picture
    // The adverts are offered again after the notification; the sequence ran once for it.
    EXPECT_TRUE(waitUntil([&] { return adverts.seen == 2; }, 30000));
    QTest::qWait(300); // a quiet spell is what is tested: no further run follows the one notification
    EXPECT_EQ(w.startupRuns(), 2);
    EXPECT_EQ(ends, 1); // one end signalled for the one run after the notification
}
