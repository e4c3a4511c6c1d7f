// What the server publishes, in the main window: the start-up sequence (header, news band, the three
// banners, the advert count, the tab counters, then the opening adverts), run after the login and again
// after every server notification.
//
// Each step fetches in the background with a clone of its own and applies what came on the main thread;
// the steps follow one another, so the window stays usable while a slow or unreachable server is tried.

#include "acilisreklam.h"
#include "await.h"
#include "callback_channel.h"
#include "controls.h"
#include "errors.h"
#include "form1.h"
#include "look.h"
#include "messages.h"
#include "servermethods.h"
#include "stream_copy.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QTabBar>
#include <QTabWidget>

#include <optional>

namespace {

// A banner larger than this is no banner: it is not taken.
constexpr std::int64_t kBannerSiniri = 16 * 1024 * 1024;
// The picture band shows bitmaps of more than this many bytes.
constexpr qsizetype kAltBantEnAz = 10;


// The end of a step: a failed connection check shows its box and the sequence goes on; an error the step
// does not let through is dropped; what is left goes to `sonra` (or, without one, is shown). `sonra` is
// taken by value: it starts the next step, whose registration may release the continuation that holds
// the caller's copy.
void adimBitti(std::exception_ptr hata, bool hataKacar, TForm1::AdimSonu sonra)
{
    if (tarvik::isConnectionError(hata)) {
        // The connection text, or what a refusal for security said.
        MesajGoster(tarvik::errorText(hata), MesajTuru::Hata, MesajDugmesi::Tamam, MesajDugmesi::Tamam);
        hata = nullptr;
    } else if (hata && !hataKacar) {
        qWarning("tarvik: a published picture or count could not be fetched: %s", qPrintable(tarvik::errorText(hata)));
        hata = nullptr;
    }
    if (sonra)
        sonra(hata);
    else
        tarvik::showError(hata);
}

std::int32_t tamSayi(const tarvik::TableReader &r, int column)
{
    bool ok = false;
    const int v = r.value(column).toInt(&ok);
    if (!ok)
        throw tarvik::ConversionError(QStringLiteral("Could not convert variant of type (%1) into type (Integer)").arg(QString::fromLatin1(r.value(column).typeName())));
    return v;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// The sequence

void TForm1::startupSequence(bool bildirim)
{
    if (siraCalisiyor_) {
        // One more run after this one takes whatever changed in between.
        siraTekrar_ = true;
        return;
    }
    siraCalisiyor_ = true;
    AnaBilgiAl(); // from the identity record alone
    sonrakiAdim(0, bildirim);
}

void TForm1::sonrakiAdim(std::size_t adim, bool bildirim)
{
    AdimSonu devam = [this, adim, bildirim](std::exception_ptr kacan) {
        if (kacan)
            sirayiBitir(bildirim, kacan); // the rest of the steps are skipped
        else
            sonrakiAdim(adim + 1, bildirim);
    };
    // The steps in their order.
    switch (adim) {
    case 0: KayanYaziAl(std::move(devam)); break;
    case 1: BannerREsimAl(std::move(devam)); break;
    case 2: BannerREsimAlUst(std::move(devam)); break;
    case 3: BannerREsimAlAlt(std::move(devam)); break;
    case 4: AcilisReklamAdetAl(std::move(devam)); break;
    case 5: BalonYaz(std::move(devam)); break;
    default: sirayiBitir(bildirim, nullptr); break;
    }
}

void TForm1::sirayiBitir(bool bildirim, std::exception_ptr kacan)
{
    if (!bildirim && isMinimized()) {
        showMaximized();
        activateWindow();
    }
    siraCalisiyor_ = false;
    AcilisReklamGoster();
    ++startupRuns_;
    Q_EMIT startupFinished();
    tarvik::showError(kacan);
    if (siraTekrar_) {
        siraTekrar_ = false;
        startupSequence(true);
    }
}

void TForm1::BaslangicYuklemeleri()
{
    startupSequence(false);
}

void TForm1::GeriBildirimAlQue()
{
    // Called on the channel's thread, which the window stops before it goes; the queued job is dropped
    // with the window.
    tarvik::queueTo(this, [this] { startupSequence(true); });
}

// ---------------------------------------------------------------------------------------------------
// News band

void TForm1::KayanYaziAl(AdimSonu sonra)
{
    auto ayar = std::shared_ptr<tarvik::RemoteConnection>(bagc.clone());
    auto metin = std::make_shared<QString>();
    Baslat([ayar, metin] {
        *metin = tarvik::withClone(*ayar, [](tarvik::TcpConnection &c) { return TServerMethods1Client(&c).KayanYaziGetir(); });
    })->Await(this, [this, metin, sonra](std::exception_ptr hata) {
        if (!hata)
            KayanYaziYaz(*metin);
        adimBitti(hata, true, sonra);
    });
}

void TForm1::KayanYaziYaz(const QString &metin)
{
    kayanyazi->stop();
    kayanyazi->clear();
    if (!metin.trimmed().isEmpty())
        kayanyazi->addText(metin, tarvik::Marquee::Style::Html);
    kayanyazi->start();
}

// ---------------------------------------------------------------------------------------------------
// Banners

void TForm1::bannerAdimi(QByteArray (*cagri)(tarvik::TcpConnection &, std::int64_t &), void (TForm1::*uygula)(const QByteArray &),
                         AdimSonu sonra)
{
    auto ayar = std::shared_ptr<tarvik::RemoteConnection>(bagc.clone());
    // Empty bytes: nothing published. Nothing at all: the transfer did not come whole.
    auto resim = std::make_shared<std::optional<QByteArray>>();
    Baslat([ayar, resim, cagri] {
        tarvik::withClone(*ayar, [&](tarvik::TcpConnection &c) {
            std::int64_t boyut = 0;
            QByteArray gelen = cagri(c, boyut);
            if (boyut == 0)
                *resim = QByteArray();
            else if (boyut > 0 && gelen.size() == boyut)
                *resim = std::move(gelen);
        });
    })->Await(this, [this, resim, uygula, sonra](std::exception_ptr hata) {
        if (!hata && *resim)
            (this->*uygula)(**resim);
        adimBitti(hata, false, sonra);
    });
}

namespace {

// The stream of a banner method, read in blocks against its announced size; bytes only when whole.
template <QIODevice *(TServerMethods1Client::*Yontem)(std::int64_t &)>
QByteArray bannerGetir(tarvik::TcpConnection &c, std::int64_t &boyut)
{
    TServerMethods1Client proxy(&c);
    QIODevice *akis = (proxy.*Yontem)(boyut);
    if (boyut <= 0)
        return {};
    if (akis)
        akis->seek(0);
    std::optional<QByteArray> bytes = tarvik::readAnnounced(akis, boyut, kBannerSiniri);
    if (!bytes)
        boyut = -1; // not whole: nothing changes
    return bytes.value_or(QByteArray());
}

} // namespace

void TForm1::BannerREsimAl(AdimSonu sonra)
{
    bannerAdimi(&bannerGetir<&TServerMethods1Client::BannerResimVer>, &TForm1::BaslikBanneriUygula, std::move(sonra));
}

void TForm1::BannerREsimAlUst(AdimSonu sonra)
{
    bannerAdimi(&bannerGetir<&TServerMethods1Client::BannerResimVer2>, &TForm1::SeritBanneriUygula, std::move(sonra));
}

void TForm1::BannerREsimAlAlt(AdimSonu sonra)
{
    bannerAdimi(&bannerGetir<&TServerMethods1Client::BannerResimVer3>, &TForm1::AltBantUygula, std::move(sonra));
}

void TForm1::BaslikBanneriUygula(const QByteArray &resim)
{
    if (resim.isEmpty())
        return; // nothing published: the picture on show stays
    GifResim1->GizleDurdur();
    if (GifResim1->loadPicture(resim))
        GifResim1->GosterAnim();
    // A picture in a format nobody reads leaves the banner hidden, as it was during the load.
}

void TForm1::SeritBanneriUygula(const QByteArray &resim)
{
    if (resim.isEmpty()) {
        RxGIFAnimator2->GizleDurdur();
        RxGIFAnimator2->clearPicture();
        RxGIFAnimator2->setFixedHeight(0);
        return;
    }
    // The strip takes GIF pictures only; anything else leaves it as it was.
    if (!resim.startsWith("GIF87a") && !resim.startsWith("GIF89a"))
        return;
    QBuffer kaynak;
    kaynak.setData(resim);
    kaynak.open(QIODevice::ReadOnly);
    if (!QImageReader(&kaynak, "gif").canRead())
        return;
    RxGIFAnimator2->GizleDurdur();
    RxGIFAnimator2->loadPicture(resim);
    RxGIFAnimator2->setFixedHeight(RxGIFAnimator2->pictureSize().height());
    RxGIFAnimator2->GosterAnim();
}

void TForm1::AltBantUygula(const QByteArray &resim)
{
    if (resim.isEmpty()) {
        RealTimeMarquee1->stop();
        RealTimeMarquee1->hide();
        Panel5->setFixedHeight(40); // the news band only
        return;
    }
    if (resim.size() <= kAltBantEnAz)
        return;
    const QImage bitmap = QImage::fromData(resim, "BMP");
    if (bitmap.isNull())
        return; // not a bitmap: the band stays as it was
    Image3->setPixmap(QPixmap::fromImage(bitmap));
    RealTimeMarquee1->stop();
    RealTimeMarquee1->clear();
    RealTimeMarquee1->addDrawnItem(bitmap.width(), [this](QPainter &p, const QRect &r) {
        const QPixmap pm = Image3->pixmap();
        p.drawPixmap(r.topLeft(), pm);
    });
    RealTimeMarquee1->setFixedHeight(bitmap.height());
    RealTimeMarquee1->show();
    RealTimeMarquee1->start();
    Panel5->setFixedHeight(bitmap.height() + 40);
}

// ---------------------------------------------------------------------------------------------------
// Opening adverts

void TForm1::AcilisReklamAdetAl(AdimSonu sonra)
{
    _acilisadet = 0;
    auto ayar = std::shared_ptr<tarvik::RemoteConnection>(bagc.clone());
    auto adet = std::make_shared<std::int32_t>(0);
    Baslat([ayar, adet] {
        *adet = tarvik::withClone(*ayar, [](tarvik::TcpConnection &c) { return TServerMethods1Client(&c).AcilisReklamAdet(); });
    })->Await(this, [this, adet, sonra](std::exception_ptr hata) {
        if (!hata) {
            _acilisadet = *adet;
            if (const int i = sPageControl1->indexOf(sTabSheetduyuru); i >= 0)
                tarvik::setTabCaption(sPageControl1->tabBar(), i, QString::number(*adet) + QStringLiteral("=Duyurular"));
        }
        adimBitti(hata, false, sonra);
    });
}

Tacilisreklam *TForm1::acilisReklami() const
{
    return reklam_;
}

void TForm1::AcilisReklamGoster()
{
    if (_acilisadet == 0 || reklam_)
        return; // no adverts, or their window is open already
    reklam_ = new Tacilisreklam(this, bagc, sbilgi);
    connect(reklam_, &QDialog::finished, this, [this](int sonuc) {
        Tacilisreklam *w = std::exchange(reklam_, nullptr);
        const QString arama = w->arama;
        w->deleteLater();
        if (sonuc == QDialog::Accepted)
            AcilisReklamEylemi(arama);
    });
    reklam_->setWindowModality(Qt::ApplicationModal);
    reklam_->show();
}

void TForm1::AcilisReklamEylemi(const QString &arama)
{
    if (arama == QStringLiteral("#KAMPANYA#")) {
        if (sPageControl1->indexOf(skampanyali) >= 0)
            sPageControl1->setCurrentWidget(skampanyali);
    } else if (arama == QStringLiteral("#YENİ#")) {
        sPageControl1->setCurrentWidget(syeniler);
    } else {
        StokAramasiYap(arama);
    }
}

// ---------------------------------------------------------------------------------------------------
// Tab counters

QString TForm1::GenelSayi(double value)
{
    QLocale yerel;
    yerel.setNumberOptions(QLocale::OmitGroupSeparator);
    return yerel.toString(value, 'g', 15);
}

void TForm1::BalonlariYaz(std::int32_t sepetAdet, std::int32_t yeniAdet, std::int32_t kampanyaAdet, std::int32_t duyuruAdet, double bakiye)
{
    QTabBar *bar = sPageControl1->tabBar();
    const struct
    {
        QWidget *sekme;
        QString baslik;
    } yazilar[] = {
        {ssepet, QString::number(sepetAdet) + QStringLiteral("=Sepet")},
        {syeniler, QString::number(yeniAdet) + QStringLiteral("=Yeni Stoklar")},
        {skampanyali, QString::number(kampanyaAdet) + QStringLiteral("=Kampanyalı")},
        {sTabSheetduyuru, QString::number(duyuruAdet) + QStringLiteral("=Duyurular")},
        {sTabbakiyeler, GenelSayi(bakiye) + QStringLiteral("=Bakiyeler")},
    };
    for (const auto &y : yazilar)
        if (const int i = sPageControl1->indexOf(y.sekme); i >= 0)
            tarvik::setTabCaption(bar, i, y.baslik);
}

void TForm1::BalonYaz(AdimSonu sonra)
{
    auto ayar = std::shared_ptr<tarvik::RemoteConnection>(bagc.clone());
    auto bilgi = std::make_shared<TSonucBilgisi>();
    bilgi->Kopyala(sbilgi);
    struct Satir
    {
        std::int32_t sepet, yeni, kampanya, duyuru;
        double bakiye;
    };
    auto satirlar = std::make_shared<std::vector<Satir>>();
    Baslat([ayar, bilgi, satirlar] {
        tarvik::withClone(*ayar, [&](tarvik::TcpConnection &c) {
            auto kopya = std::make_unique<TSonucBilgisi>();
            kopya->Kopyala(*bilgi);
            TServerMethods1Client proxy(&c);
            tarvik::TableReader *r = proxy.BalonGetir(std::move(kopya));
            while (r && r->next()) {
                bool ok = false;
                const double bakiye = r->value(4).toDouble(&ok);
                if (!ok)
                    throw tarvik::ConversionError(QStringLiteral("Could not convert variant of type (%1) into type (Double)").arg(QString::fromLatin1(r->value(4).typeName())));
                satirlar->push_back({tamSayi(*r, 0), tamSayi(*r, 1), tamSayi(*r, 2), tamSayi(*r, 3), bakiye});
            }
        });
    })->Await(this, [this, satirlar, sonra](std::exception_ptr hata) {
        if (!hata)
            for (const Satir &s : *satirlar)
                BalonlariYaz(s.sepet, s.yeni, s.kampanya, s.duyuru, s.bakiye);
        adimBitti(hata, true, sonra);
    });
}
