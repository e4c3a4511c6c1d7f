#include "stokayarinti.h"

#include "await.h"
#include "controls.h"
#include "errors.h"
#include "fiyatayrintisi.h"
#include "localenv.h"
#include "messages.h"
#include "servermethods.h"
#include "stream_copy.h"
#include "tutarlar.h"

#include <QApplication>
#include <QEventLoop>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

std::atomic<int> Tstokayarinti::indirmeler_{0};

namespace {

// A body shorter than this is no picture (the handler's "no picture" answers are short).
constexpr qsizetype kEnAzResimBoyu = 1200;
// A picture larger than this is not taken into memory.
constexpr qint64 kEnCokResimBoyu = 20 * 1024 * 1024;
constexpr int kIndirmeSuresiMs = 20000;

const QString kUyariAdet = QStringLiteral("Adet geçerli bir sayı değil.\r\nLütfen 1 ile 10000 arasında bir tam sayı giriniz !");

QString metin(const tarvik::MemTable &t, QStringView alan)
{
    return t.fieldDisplayText(alan);
}

bool temsilci(std::int32_t musteriTipi)
{
    return musteriTipi == 1 || musteriTipi == 2;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Reading rows

StokSatiri StokSatiriOku(const tarvik::MemTable &t, StokKaynagi kaynak)
{
    StokSatiri s;
    s.kaynak = kaynak;
    s.barkod = metin(t, u"BARKOD");
    s.marka = metin(t, u"MARKA");
    s.finishkod = metin(t, u"FINISHKOD");
    s.model = metin(t, u"MODEL");
    s.indirimyazi = metin(t, u"INDIRIMYAZI");
    s.kdv = t.fieldDouble(u"KDV");
    if (kaynak == StokKaynagi::Sepet) {
        s.stokno = t.fieldInt(u"STOKNO");
        s.sirano = t.fieldInt(u"SIRANO");
        s.adi = metin(t, u"STOKADI");
        s.fiyat = t.fieldDouble(u"BIRIMFIYAT");
        s.ind1 = t.fieldDouble(u"INDIRIMORANI1");
        s.ind2 = t.fieldDouble(u"INDIRIMORANI2");
        s.ind3 = t.fieldDouble(u"INDIRIMORANI3");
        s.ind4 = t.fieldDouble(u"INDIRIMORANI4");
        s.miktar = t.fieldDouble(u"MIKTAR");
    } else {
        s.stokno = t.fieldInt(u"STOK_STOKNO");
        s.adi = metin(t, u"ADI");
        s.fiyat = t.fieldDouble(u"FIYAT");
        s.ind1 = t.fieldDouble(u"IND1");
        s.ind2 = t.fieldDouble(u"IND2");
        s.ind3 = t.fieldDouble(u"IND3");
        s.ind4 = t.fieldDouble(u"IND4");
        s.k = t.fieldInt(u"K");
        if (t.hasField(u"LISTEFIYAT1"))
            s.listeFiyati = t.fieldDouble(u"LISTEFIYAT1");
        if (t.hasField(u"KAMPFIYAT"))
            s.kampanyaFiyati = t.fieldDouble(u"KAMPFIYAT");
    }
    return s;
}

bool AdetOku(const QString &text, double &miktar)
{
    bool ok = false;
    const QString t = text.trimmed();
    const int n = t.toInt(&ok);
    if (!ok || n < 1 || n > 10000)
        return false;
    miktar = n;
    return true;
}

// ---------------------------------------------------------------------------------------------------
// ResimAlani

ResimAlani::ResimAlani(QWidget *parent) : QWidget(parent)
{
    setMinimumSize(200, 160);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAccessibleName(QStringLiteral("Stok Resmi"));
}

void ResimAlani::setResim(const QImage &resim)
{
    resim_ = resim;
    setAccessibleDescription(resim_.isNull() ? QString() : QStringLiteral("%1 × %2").arg(resim_.width()).arg(resim_.height()));
    update();
}

void ResimAlani::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect r = rect().adjusted(4, 4, -4, -4);
    if (!resim_.isNull()) {
        QSize s = resim_.size();
        s.scale(r.size(), Qt::KeepAspectRatio);
        if (resim_.width() <= r.width() && resim_.height() <= r.height())
            s = resim_.size(); // a small picture is centred at its own size, not blown up
        const QRect hedef(r.x() + (r.width() - s.width()) / 2, r.y() + (r.height() - s.height()) / 2, s.width(), s.height());
        p.drawImage(hedef, resim_);
        return;
    }
    // Placeholder: a framed part outline with the note that there is no picture.
    p.setPen(QPen(QColor(190, 198, 208), 1, Qt::DashLine));
    p.drawRoundedRect(r, 6, 6);
    const int side = std::min(r.width(), r.height()) / 3;
    const QPoint c = r.center() - QPoint(0, 14);
    p.setPen(QPen(QColor(160, 170, 182), 3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, side / 2, side / 2);
    p.drawEllipse(c, side / 6, side / 6);
    for (int i = 0; i < 8; ++i) {
        p.save();
        p.translate(c);
        p.rotate(i * 45.0);
        p.drawLine(0, -side / 2, 0, -side / 2 - side / 8);
        p.restore();
    }
    QFont f = font();
    f.setPixelSize(14);
    p.setFont(f);
    p.setPen(QColor(120, 130, 142));
    p.drawText(QRect(r.left(), c.y() + side / 2 + side / 8 + 6, r.width(), 24), Qt::AlignCenter, QStringLiteral("Resim Yok"));
}

// ---------------------------------------------------------------------------------------------------
// Tstokayarinti

Tstokayarinti::Tstokayarinti(QWidget *owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Sepete Ekle"));
    setObjectName(QStringLiteral("stokayarinti"));
    resize(550, 631);

    // Identity panel.
    auto *kimlik = new QFrame(this);
    kimlik->setFrameShape(QFrame::StyledPanel);
    kimlik->setObjectName(QStringLiteral("Panel1"));
    auto *kg = new QGridLayout(kimlik);
    kg->setHorizontalSpacing(10);
    kg->setVerticalSpacing(4);
    QLabel **degerler[] = {&barkod, &adi, &finishkod, &marka, &model};
    const char16_t *basliklar[] = {u"Barkod:", u"Açıklama:", u"Finish Kod:", u"Marka:", u"Model:"};
    QFont kalin = font();
    kalin.setBold(true);
    for (int i = 0; i < 5; ++i) {
        auto *baslik = new QLabel(QString::fromUtf16(basliklar[i]), kimlik);
        baslik->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        *degerler[i] = new QLabel(kimlik);
        (*degerler[i])->setFont(kalin);
        (*degerler[i])->setTextInteractionFlags(Qt::TextSelectableByMouse);
        (*degerler[i])->setWordWrap(true);
        (*degerler[i])->setAccessibleName(QString::fromUtf16(basliklar[i]));
        kg->addWidget(baslik, i, 0);
        kg->addWidget(*degerler[i], i, 1);
    }
    kg->setColumnStretch(1, 1);

    Image1 = new ResimAlani(this);

    // Quantity and amounts.
    auto *tutarlar = new QGridLayout;
    tutarlar->setHorizontalSpacing(10);
    tutarlar->setVerticalSpacing(6);
    auto *adetBaslik = new QLabel(QStringLiteral("Adet:"), this);
    adet = new tarvik::SpinBox(this);
    adet->setRange(1, 10000);
    adet->setValue(1);
    adet->setAlignment(Qt::AlignRight);
    adetBaslik->setBuddy(adet);
    Label2 = new QLabel(QStringLiteral("Fiyat:"), this);
    birimfiyat = new tarvik::CurrencyBox(this);
    birimfiyat->setReadOnly(true);
    Label2->setBuddy(birimfiyat);
    indirimoran = new QLabel(QStringLiteral("İndirim:"), this);
    indtutar = new tarvik::CurrencyBox(this);
    indirimoran->setBuddy(indtutar);
    auto *kdvBaslik = new QLabel(QStringLiteral("KDV Dahil:"), this);
    kdvdahiltutar = new tarvik::CurrencyBox(this);
    kdvBaslik->setBuddy(kdvdahiltutar);
    auto *tutarBaslik = new QLabel(QStringLiteral("Tutar:"), this);
    geneltutar = new tarvik::CurrencyBox(this);
    tutarBaslik->setBuddy(geneltutar);
    for (tarvik::CurrencyBox *k : {indtutar, kdvdahiltutar, geneltutar})
        k->setReadOnly(true);
    QLabel *basliklar2[] = {adetBaslik, Label2, indirimoran, kdvBaslik, tutarBaslik};
    QWidget *kutular[] = {adet, birimfiyat, indtutar, kdvdahiltutar, geneltutar};
    for (int i = 0; i < 5; ++i) {
        basliklar2[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        kutular[i]->setMinimumHeight(28);
        kutular[i]->setFixedWidth(170);
        tutarlar->addWidget(basliklar2[i], i, 0);
        tutarlar->addWidget(kutular[i], i, 1);
    }
    tutarlar->setColumnStretch(0, 1);

    ParcaliTus1 = new QPushButton(QStringLiteral("Sipariş ekle"), this);
    ParcaliTus2 = new QPushButton(QStringLiteral("Vazgeç"), this);
    for (QPushButton *b : {ParcaliTus1, ParcaliTus2}) {
        b->setAutoDefault(false);
        b->setDefault(false);
        b->setMinimumSize(130, 36);
    }
    connect(ParcaliTus1, &QPushButton::clicked, this, &Tstokayarinti::ParcaliTus1Click);
    connect(ParcaliTus2, &QPushButton::clicked, this, &QDialog::reject);
    FiyatAyrintisiTus = new QPushButton(QStringLiteral("Fiyat Ayrıntısı"), this);
    FiyatAyrintisiTus->setAutoDefault(false);
    FiyatAyrintisiTus->setMinimumSize(130, 36);
    FiyatAyrintisiTus->setToolTip(QStringLiteral("Fiyatın liste fiyatından satır tutarına adım adım nasıl hesaplandığı"));
    connect(FiyatAyrintisiTus, &QPushButton::clicked, this, &Tstokayarinti::FiyatAyrintisiClick);
    auto *tuslar = new QHBoxLayout;
    tuslar->addWidget(FiyatAyrintisiTus);
    tuslar->addStretch();
    tuslar->addWidget(ParcaliTus1);
    tuslar->addWidget(ParcaliTus2);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(kimlik);
    layout->addWidget(Image1, 1);
    layout->addLayout(tutarlar);
    layout->addLayout(tuslar);

    // Recomputation: quantity changes, key releases in the money boxes.
    connect(adet, &QSpinBox::valueChanged, this, [this] {
        adetMetni_ = adet->cleanText();
        TutarlariHesapla();
    });
    connect(adet->findChild<QLineEdit *>(), &QLineEdit::textEdited, this, [this](const QString &t) { adetMetni_ = t; });
    for (tarvik::CurrencyBox *k : {birimfiyat, indtutar, kdvdahiltutar, geneltutar})
        k->installEventFilter(this);
    adet->installEventFilter(this);
    if (QLineEdit *e = adet->findChild<QLineEdit *>())
        e->installEventFilter(this);
    adet->setFocus();
}

Tstokayarinti::~Tstokayarinti() = default;

void Tstokayarinti::Doldur(const StokSatiri &s, std::int32_t musteriTipi)
{
    barkod->setText(s.barkod);
    adi->setText(s.adi);
    marka->setText(s.marka);
    finishkod->setText(s.finishkod);
    model->setText(s.model);
    kdvoran = s.kdv;
    listeFiyati_ = s.listeFiyati;
    kampanyaFiyati_ = s.k > 0 || s.kaynak == StokKaynagi::Kampanyali ? s.kampanyaFiyati : 0;
    bool fiyatDegisir = temsilci(musteriTipi);
    double fiyat = 0;
    switch (s.kaynak) {
    case StokKaynagi::StokListesi:
        _stokno = s.stokno;
        if (s.k >= 0) {
            fiyat = s.fiyat;
            ind1 = s.ind1;
            ind2 = s.ind2;
            ind3 = s.ind3;
            ind4 = s.ind4;
        }
        if (s.k == 0) {
            indirimoran->setText(QString(u"İndirim: %" + s.indirimyazi));
        } else if (s.k > 0) {
            indirimoran->setText(QString(u"Kampanyalı " + s.indirimyazi));
            Label2->setText(QStringLiteral("Kampanyalı Fiyat:"));
        }
        break;
    case StokKaynagi::Yeniler:
        fiyat = s.fiyat;
        if (s.k > 0) {
            indirimoran->setText(QString(u"Kampanyalı " + s.indirimyazi));
            Label2->setText(QStringLiteral("Kampanyalı Fiyat:"));
        } else {
            indirimoran->setText(QString(u"İndirim:  % " + s.indirimyazi));
        }
        break;
    case StokKaynagi::Kampanyali:
        fiyat = s.fiyat;
        fiyatDegisir = false;
        indirimoran->setText(QString(u"Kampanyalı " + s.indirimyazi));
        Label2->setText(QStringLiteral("Kampanyalı Fiyat:"));
        break;
    case StokKaynagi::Sepet:
        _stokno = s.stokno;
        fiyat = s.fiyat;
        ind1 = s.ind1;
        ind2 = s.ind2;
        ind3 = s.ind3;
        ind4 = s.ind4;
        indirimoran->setText(QString(u"İndirim: %" + s.indirimyazi));
        {
            const double m = std::round(s.miktar);
            adet->setValue(std::isfinite(m) ? static_cast<int>(std::clamp(m, 1.0, 10000.0)) : 1);
        }
        break;
    }
    birimfiyat->setValue(fiyat);
    birimfiyat->setReadOnly(!fiyatDegisir);
    birimfiyat->setFocusPolicy(fiyatDegisir ? Qt::StrongFocus : Qt::ClickFocus);
    adetMetni_ = adet->cleanText();
    TutarlariHesapla();
}

void Tstokayarinti::TutarlariHesapla()
{
    const SatirTutarlari t = SatirTutarlariHesapla(birimfiyat->value(), adet->value(), kdvoran, ind1, ind2, ind3, ind4);
    indtutar->setValue(t.indtutar);
    kdvdahiltutar->setValue(t.kdvdahiltutar);
    geneltutar->setValue(t.geneltutar);
}

FiyatAyrintisi Tstokayarinti::fiyatAyrintisi() const
{
    return FiyatAyrintisiHesapla(birimfiyat->value(), adet->value(), kdvoran, ind1, ind2, ind3, ind4, listeFiyati_, kampanyaFiyati_);
}

void Tstokayarinti::FiyatAyrintisiClick()
{
    Tfiyatayrintisi d(this, fiyatAyrintisi(), barkod->text() + QStringLiteral(" – ") + adi->text());
    d.exec();
}

void Tstokayarinti::ParcaliTus1Click()
{
    double m = 0;
    if (!AdetOku(adetMetni_, m)) {
        MesajGoster(kUyariAdet, MesajTuru::Uyari, MesajDugmesi::Tamam, MesajDugmesi::Tamam);
        adet->setFocus();
        adet->selectAll();
        return;
    }
    miktar_ = m;
    accept();
}

QByteArray Tstokayarinti::GosterYeni(const QString &adres)
{
    QNetworkAccessManager nam;
    QNetworkRequest istek{QUrl(adres)};
    istek.setTransferTimeout(kIndirmeSuresiMs);
    std::unique_ptr<QNetworkReply> cevap(nam.get(istek));
    QEventLoop dongu;
    QObject::connect(cevap.get(), &QNetworkReply::finished, &dongu, &QEventLoop::quit);
    QObject::connect(cevap.get(), &QNetworkReply::downloadProgress, &dongu, [&cevap](qint64 alinan, qint64) {
        if (alinan > kEnCokResimBoyu)
            cevap->abort();
    });
    if (!cevap->isFinished())
        dongu.exec();
    // Only a success answers with a picture: the body of a 404 or a 500 is the server's error page.
    const int durum = cevap->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (cevap->error() != QNetworkReply::NoError || durum < 200 || durum > 299)
        return {};
    return cevap->readAll();
}

void Tstokayarinti::ResimGoster()
{
    // The address is read here, on the main thread; the task gets its own copy.
    const QString adres = ResimAdresi + QString::number(_stokno);
    auto govde = std::make_shared<QByteArray>();
    // Counted from the start until the task and its continuation have ended (or the continuation was
    // dropped with the dialog).
    struct Sayac
    {
        Sayac() { indirmeler_.fetch_add(1); }
        ~Sayac() { indirmeler_.fetch_sub(1); }
    };
    auto sayac = std::make_shared<Sayac>();
    Baslat([adres, govde, sayac] {
        // A failed download leaves the placeholder (or the earlier picture): GosterYeni answers empty.
        *govde = GosterYeni(adres);
    })->Await(this, [this, govde, sayac](std::exception_ptr hata) {
        if (hata || govde->size() < kEnAzResimBoyu)
            return; // no picture came
        const QImage resim = QImage::fromData(*govde);
        if (!resim.isNull())
            Image1->setResim(resim);
    });
}

bool Tstokayarinti::event(QEvent *e)
{
    if (e->type() == QEvent::WindowActivate) {
        TutarlariHesapla();
        ResimGoster();
        adet->selectAll();
    }
    return QDialog::event(e);
}

void Tstokayarinti::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (QWidget *p = parentWidget()) {
        const QRect g = p->window()->geometry();
        move(g.center() - QPoint(width() / 2, height() / 2));
    }
    TutarlariHesapla();
    adet->setFocus();
}

bool Tstokayarinti::eventFilter(QObject *watched, QEvent *e)
{
    const bool adetKutusu = watched == adet || watched == adet->findChild<QLineEdit *>();
    if (e->type() == QEvent::KeyPress) {
        const auto *k = static_cast<QKeyEvent *>(e);
        const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
        if (enter && adetKutusu) {
            ParcaliTus1Click();
            return true;
        }
        if (enter && watched == birimfiyat)
            return true; // Enter in the price box does nothing
    }
    if (e->type() == QEvent::KeyRelease && !adetKutusu)
        TutarlariHesapla();
    return QDialog::eventFilter(watched, e);
}

// ---------------------------------------------------------------------------------------------------
// The flow

namespace {

bool akisSuruyor = false;

} // namespace

std::shared_ptr<SiparisAkisi> SiparisAkisi::Basla(const SiparisOrtami &o)
{
    if (akisSuruyor || !o.owner)
        return nullptr;
    return std::shared_ptr<SiparisAkisi>(new SiparisAkisi(o.mesgul));
}

SiparisAkisi::SiparisAkisi(std::function<void(bool)> mesgul) : mesgul_(std::move(mesgul))
{
    akisSuruyor = true;
    if (mesgul_)
        mesgul_(true);
}

SiparisAkisi::~SiparisAkisi()
{
    akisSuruyor = false;
    if (mesgul_)
        mesgul_(false);
}

bool SiparisAkisi::suruyor()
{
    return akisSuruyor;
}

namespace {

using Akis = std::shared_ptr<SiparisAkisi>;

std::shared_ptr<const tarvik::RemoteConnection> ayarlar(const tarvik::RemoteConnection &bagc)
{
    return std::shared_ptr<const tarvik::RemoteConnection>(bagc.clone());
}

// ResimVer5's picture, read on a worker: the stream in 1024-byte blocks, kept only when the byte count is
// the one the server reported and the bytes are a JPEG.
QImage ResimVer5Oku(const tarvik::RemoteConnection &ayar, std::int32_t stokno)
{
    return tarvik::withClone(ayar, [stokno](tarvik::TcpConnection &c) {
        TServerMethods1Client proxy(&c);
        std::int64_t boy = 0;
        QIODevice *akis = proxy.ResimVer5(stokno, boy);
        const std::optional<QByteArray> bayt = tarvik::readAnnounced(akis, boy, kEnCokResimBoyu);
        if (!bayt)
            return QImage();
        return QImage::fromData(*bayt, "JPEG");
    });
}

// Opens the dialog on `satir`, after the picture of a new-stocks or campaign row has come, and hands the
// quantity and price of an OK close to `tamam`. The dialog is gone when `tamam` runs.
void dialogAc(const SiparisOrtami &o, const StokSatiri &satir, Akis akis, std::function<void(double miktar, double fiyat)> tamam)
{
    auto goster = [o, satir, akis, tamam](const QImage &resim) {
        double miktar = 0, fiyat = 0;
        {
            Tstokayarinti d(o.owner);
            d.Doldur(satir, o.sbilgi.MusteriTipi());
            if (!resim.isNull())
                d.Image1->setResim(resim);
            if (d.exec() != QDialog::Accepted)
                return;
            fiyat = d.birimfiyat->value();
            if (!AdetOku(d.adetMetni(), miktar)) {
                MesajGoster(kUyariAdet, MesajTuru::Uyari, MesajDugmesi::Tamam, MesajDugmesi::Tamam);
                return;
            }
        }
        tamam(miktar, fiyat);
    };
    if ((satir.kaynak == StokKaynagi::Yeniler || satir.kaynak == StokKaynagi::Kampanyali) && o.bagc)
        ResimYukle(o.owner, *o.bagc, satir.stokno, goster);
    else
        goster(QImage());
}

void listedenEkle(const SiparisOrtami &o, const StokSatiri &satir, Akis akis)
{
    dialogAc(o, satir, akis, [o, satir, akis](double miktar, double) {
        // The flow ends when the add (and its reload) has ended.
        SepeteEkle(o, satir, miktar, [akis](std::int32_t) {});
    });
}

void satirDegistir(const SiparisOrtami &o, tarvik::MemTable &sepet, std::int32_t sirano, Akis akis)
{
    if (!sepet.isOpen() || !sepet.locate(u"SIRANO", sirano))
        return;
    const StokSatiri satir = StokSatiriOku(sepet, StokKaynagi::Sepet);
    dialogAc(o, satir, akis, [o, satir, akis](double miktar, double fiyat) {
        SatirGuncelle(o, satir, miktar, fiyat, [akis](std::int32_t) {});
    });
}

// Reads the row of `stokno` from a list, then the dialog and the add.
void listeden(const SiparisOrtami &o, StokKaynagi kaynak, tarvik::MemTable &liste, std::int32_t stokno)
{
    try {
        if (!liste.isOpen() || liste.recordCount() == 0)
            return;
        if (liste.fieldInt(u"STOK_STOKNO") != stokno && !liste.locate(u"STOK_STOKNO", stokno))
            return;
        const StokSatiri satir = StokSatiriOku(liste, kaynak);
        if (Akis akis = SiparisAkisi::Basla(o))
            listedenEkle(o, satir, akis);
    } catch (const std::exception &) {
        tarvik::showError(std::current_exception());
    }
}

} // namespace

void StokSec(const SiparisOrtami &o, StokKaynagi kaynak, tarvik::MemTable &liste, std::int32_t stokno, tarvik::MemTable &sepet)
{
    try {
        if (!liste.isOpen() || !liste.locate(u"STOK_STOKNO", stokno))
            return;
        const StokSatiri satir = StokSatiriOku(liste, kaynak);
        Akis akis = SiparisAkisi::Basla(o);
        if (!akis)
            return;
        // After the basket is known: its line of the stock, else the add from the list. A failed reload
        // has shown its error; the add is offered all the same.
        auto devam = [o, satir, &sepet, akis](bool) {
            try {
                if (sepet.isOpen() && sepet.recordCount() > 0 && sepet.locate(u"STOKNO", satir.stokno))
                    satirDegistir(o, sepet, sepet.fieldInt(u"SIRANO"), akis);
                else
                    listedenEkle(o, satir, akis);
            } catch (const std::exception &) {
                tarvik::showError(std::current_exception());
            }
        };
        if (!sepet.isOpen() && o.SepetYenile)
            o.SepetYenile(devam);
        else
            devam(true);
    } catch (const std::exception &) {
        tarvik::showError(std::current_exception());
    }
}

void StokListesindenEkle(const SiparisOrtami &o, tarvik::MemTable &stok, std::int32_t stokno)
{
    listeden(o, StokKaynagi::StokListesi, stok, stokno);
}

void YenilerdenEkle(const SiparisOrtami &o, tarvik::MemTable &yeniler, std::int32_t stokno)
{
    listeden(o, StokKaynagi::Yeniler, yeniler, stokno);
}

void KampanyalidanEkle(const SiparisOrtami &o, tarvik::MemTable &kampstok, std::int32_t stokno)
{
    listeden(o, StokKaynagi::Kampanyali, kampstok, stokno);
}

void SepetSatirDegistir(const SiparisOrtami &o, tarvik::MemTable &sepet, std::int32_t sirano)
{
    try {
        if (Akis akis = SiparisAkisi::Basla(o))
            satirDegistir(o, sepet, sirano, akis);
    } catch (const std::exception &) {
        tarvik::showError(std::current_exception());
    }
}

void SepeteEkle(const SiparisOrtami &o, const StokSatiri &s, double miktar, std::function<void(std::int32_t)> bitti)
{
    if (!o.bagc || !o.owner) {
        if (bitti)
            bitti(-1);
        return;
    }
    auto ayar = ayarlar(*o.bagc);
    auto bilgi = std::make_shared<TSonucBilgisi>();
    bilgi->Kopyala(o.sbilgi);
    auto sonuc = std::make_shared<std::int32_t>(-1);
    Baslat([ayar, bilgi, s, miktar, sonuc] {
        *sonuc = tarvik::withClone(*ayar, [&](tarvik::TcpConnection &c) {
            auto kopya = std::make_unique<TSonucBilgisi>();
            kopya->Kopyala(*bilgi);
            return TServerMethods1Client(&c).SepetEkle2(std::move(kopya), bilgi->CARINO(), s.stokno, s.barkod, s.adi, miktar,
                                                        std::round(s.kdv), s.fiyat, s.ind1, bilgi->Sirano(), s.k, s.ind2, s.ind3, s.ind4);
        });
    })->Await(o.owner, [o, sonuc, bitti](std::exception_ptr hata) {
        // A connection that failed, or an error of the call: shown, nothing reloaded.
        tarvik::showError(hata);
        if (*sonuc == 1 && o.SepetYenile) {
            o.SepetYenile([sonuc, bitti](bool) {
                if (bitti)
                    bitti(*sonuc);
            });
            return;
        }
        if (bitti)
            bitti(*sonuc);
    });
}

void SatirGuncelle(const SiparisOrtami &o, const StokSatiri &s, double miktar, double fiyat, std::function<void(std::int32_t)> bitti)
{
    if (!o.bagc || !o.owner) {
        if (bitti)
            bitti(-1);
        return;
    }
    auto ayar = ayarlar(*o.bagc);
    auto bilgi = std::make_shared<TSonucBilgisi>();
    bilgi->Kopyala(o.sbilgi);
    struct Sonuc
    {
        bool baglandi = false;
        std::int32_t deger = -1;
    };
    auto sonuc = std::make_shared<Sonuc>();
    Baslat([ayar, bilgi, s, miktar, fiyat, sonuc] {
        sonuc->deger = tarvik::withClone(*ayar, [&](tarvik::TcpConnection &c) {
            sonuc->baglandi = true;
            auto kopya = std::make_unique<TSonucBilgisi>();
            kopya->Kopyala(*bilgi);
            return TServerMethods1Client(&c).SepetGuncelle2(std::move(kopya), bilgi->CARINO(), 0, s.barkod, s.adi, miktar, std::round(s.kdv),
                                                            fiyat, s.ind1, bilgi->Sirano(), s.sirano, s.ind2, s.ind3, s.ind4);
        });
    })->Await(o.owner, [o, sonuc, bitti](std::exception_ptr hata) {
        if (!sonuc->baglandi || !o.SepetYenile) {
            tarvik::showError(hata); // no connection: nothing was sent, nothing to reload
            if (bitti)
                bitti(sonuc->deger);
            return;
        }
        // Whether a change that failed arrived is unknown: the basket is reloaded all the same, then the
        // error shown.
        o.SepetYenile([sonuc, bitti, hata](bool) {
            tarvik::showError(hata);
            if (bitti)
                bitti(sonuc->deger);
        });
    });
}

void ResimYukle(QObject *context, const tarvik::RemoteConnection &bagc, std::int32_t stokno, std::function<void(const QImage &)> sonra)
{
    auto ayar = ayarlar(bagc);
    auto resim = std::make_shared<QImage>();
    Baslat([ayar, stokno, resim] { *resim = ResimVer5Oku(*ayar, stokno); })
        ->Await(context, [resim, sonra](std::exception_ptr hata) {
            if (tarvik::isConnectionError(hata))
                tarvik::showError(hata);
            else if (hata)
                tarvik::showPlainMessage(tarvik::errorText(hata)); // "class: message"
            if (sonra)
                sonra(*resim);
        });
}
