#include "bakiyedialoglari.h"
// The dialogs of an open order balance: "Bakiye Değiştir" and "Fiyat Değiştir".

#include "controls.h"
#include "memtable.h"
#include "messages.h"
#include "money.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

namespace {

const QString kParaMaskesi = QStringLiteral(",0.00 TL;-,0.00 TL");
// A discount rate is a percentage, not money: "12,50".
const QString kOranMaskesi = QStringLiteral("0.00");
const QString kNetMaskesi = QStringLiteral("#,###,##00.00");
// "Bakiye Değiştir" keeps this width; its height follows its contents.
constexpr int kBakiyeGenislik = 460;
constexpr int kKutuGenislik = 170;
// The room of a spin box's arrows and its text margin.
constexpr int kOkGenislik = 22;

// A column the table does not have reads as 0 or empty text.
QString metin(const tarvik::MemTable &t, QStringView alan)
{
    const int c = t.fieldIndex(alan);
    return c < 0 ? QString() : t.fieldDisplayText(c);
}

double sayi(const tarvik::MemTable &t, QStringView alan)
{
    const int c = t.fieldIndex(alan);
    return c < 0 ? 0.0 : t.fieldDouble(c);
}

std::int32_t tamSayi(const tarvik::MemTable &t, QStringView alan)
{
    const int c = t.fieldIndex(alan);
    return c < 0 ? 0 : t.fieldInt(c);
}

// A caption of a row: right-aligned, its text the name of the control it belongs to.
QLabel *baslikEtiketi(const QString &yazi, QWidget *parent)
{
    auto *l = new QLabel(yazi, parent);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

// The caption without its closing colon, as a control's accessible name.
QString adOlarak(const QString &baslik)
{
    return baslik.endsWith(u':') ? baslik.chopped(1) : baslik;
}

// A value shown next to a caption: bold, selectable, named after the caption.
QLabel *degerEtiketi(QLabel *baslik, QWidget *parent, const char *nesneAdi)
{
    auto *l = new QLabel(parent);
    QFont kalin = l->font();
    kalin.setBold(true);
    l->setFont(kalin);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setObjectName(QString::fromLatin1(nesneAdi));
    l->setAccessibleName(adOlarak(baslik->text()));
    baslik->setBuddy(l);
    return l;
}

QPushButton *tus(const QString &yazi, QWidget *parent, const char *nesneAdi)
{
    auto *b = new QPushButton(yazi, parent);
    b->setObjectName(QString::fromLatin1(nesneAdi));
    // Enter belongs to the boxes, never to a button that happens to be the default.
    b->setAutoDefault(false);
    b->setDefault(false);
    b->setMinimumSize(120, 34);
    return b;
}

QFrame *panel(QWidget *parent, const char *nesneAdi)
{
    auto *f = new QFrame(parent);
    f->setFrameShape(QFrame::StyledPanel);
    f->setObjectName(QString::fromLatin1(nesneAdi));
    return f;
}

QHBoxLayout *tuslar(QPushButton *tamam, QPushButton *vazgec)
{
    auto *h = new QHBoxLayout;
    h->addStretch();
    h->addWidget(tamam);
    h->addWidget(vazgec);
    return h;
}

// Centres a dialog on the window of its owner (a dialog without one stays where the system put it).
void sahibineOrtala(QDialog *d)
{
    if (QWidget *p = d->parentWidget()) {
        const QRect g = p->window()->geometry();
        d->move(g.center() - QPoint(d->width() / 2, d->height() / 2));
    }
}

// A box's value, 0 when it is no finite number.
double kutuDegeri(const tarvik::CurrencyBox *k)
{
    const double v = k->value();
    return std::isfinite(v) ? v : 0.0;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Reading the row

BakiyeSatiri BakiyeSatiriOku(const tarvik::MemTable &t)
{
    BakiyeSatiri s;
    s.idno = tamSayi(t, u"IDNO");
    s.stokno = tamSayi(t, u"STOK_STOKNO");
    s.sirano = tamSayi(t, u"SIRANO");
    s.stokharNo = tamSayi(t, u"STOKHAR_NO");
    s.miktar = sayi(t, u"MIKTAR");
    s.kalan = sayi(t, u"KALAN");
    s.teslimEdilen = sayi(t, u"TESLIMEDILEN");
    s.birimFiyat = sayi(t, u"BIRIMFIYAT");
    s.indirim1 = sayi(t, u"INDIRIMORANI1");
    s.kdv = sayi(t, u"KDV");
    s.barkod = metin(t, u"BARKOD");
    s.aciklama = metin(t, u"ACIKLAMA");
    s.finishkod = metin(t, u"FINISHKOD");
    s.marka = metin(t, u"MARKA");
    s.model = metin(t, u"MODEL");
    s.eldeki = metin(t, u"ELDEKI");
    return s;
}

// ---------------------------------------------------------------------------------------------------
// DegisiklikDialogu

void DegisiklikDialogu::Onayla()
{
    if (gonderiliyor_)
        return;
    if (!gonder) {
        accept();
        return;
    }
    gonderiliyor_ = true;
    kontrolleriAc(false);
    gonder();
}

void DegisiklikDialogu::Alindi()
{
    gonderiliyor_ = false;
    kontrolleriAc(true);
    accept();
}

void DegisiklikDialogu::Reddedildi(const QString &metin)
{
    gonderiliyor_ = false;
    kontrolleriAc(true);
    MesajGoster(metin, MesajTuru::Uyari, MesajDugmesi::Tamam, MesajDugmesi::Tamam);
    odakla();
}

void DegisiklikDialogu::reject()
{
    // What is being sent gets its answer first: the dialog does not go before it knows.
    if (!gonderiliyor_)
        QDialog::reject();
}

// ---------------------------------------------------------------------------------------------------
// Tbakiyedegistir

Tbakiyedegistir::Tbakiyedegistir(QWidget *owner) : DegisiklikDialogu(owner)
{
    setWindowTitle(QStringLiteral("Bakiye Değiştir"));
    setObjectName(QStringLiteral("bakiyedegistir"));

    // The line: what it is.
    QFrame *kimlik = panel(this, "Panel1");
    auto *kg = new QGridLayout(kimlik);
    kg->setHorizontalSpacing(10);
    kg->setVerticalSpacing(4);
    {
        QLabel **degerler[] = {&barkod, &adi, &finishkod, &marka, &model};
        const char16_t *basliklar[] = {u"Barkod:", u"Açıklama:", u"Finish Kod:", u"Marka:", u"Model:"};
        const char *adlar[] = {"barkod", "adi", "finishkod", "marka", "model"};
        for (int i = 0; i < 5; ++i) {
            QLabel *baslik = baslikEtiketi(QString::fromUtf16(basliklar[i]), kimlik);
            *degerler[i] = degerEtiketi(baslik, kimlik, adlar[i]);
            (*degerler[i])->setWordWrap(true);
            // A description on two lines keeps its caption on the first one.
            baslik->setAlignment(Qt::AlignRight | Qt::AlignTop);
            (*degerler[i])->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            kg->addWidget(baslik, i, 0);
            kg->addWidget(*degerler[i], i, 1);
        }
    }
    kg->setColumnStretch(1, 1);

    // The quantities and the new balance.
    QFrame *miktarlar = panel(this, "Panel2");
    auto *mg = new QGridLayout(miktarlar);
    mg->setHorizontalSpacing(10);
    mg->setVerticalSpacing(6);
    {
        QLabel **degerler[] = {&alinansiparis, &teslimedilen, &elimizde, &eskibakiye};
        const char16_t *basliklar[] = {u"Alınan sipariş:", u"Teslim Edilen:", u"Elimizde:", u"Eski bakiye:"};
        const char *adlar[] = {"alinansiparis", "teslimedilen", "elimizde", "eskibakiye"};
        for (int i = 0; i < 4; ++i) {
            QLabel *baslik = baslikEtiketi(QString::fromUtf16(basliklar[i]), miktarlar);
            *degerler[i] = degerEtiketi(baslik, miktarlar, adlar[i]);
            (*degerler[i])->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            (*degerler[i])->setFixedWidth(kKutuGenislik);
            (*degerler[i])->setMinimumHeight(22);
            // The digits end where those of the box below end, left of its arrows.
            (*degerler[i])->setContentsMargins(0, 0, kOkGenislik, 0);
            mg->addWidget(baslik, i, 0);
            mg->addWidget(*degerler[i], i, 1);
            if (degerler[i] == &elimizde) {
                elimizdeBaslik = baslik;
                elimizdeBaslik->setObjectName(QStringLiteral("elimizdeBaslik"));
            }
        }
    }
    auto *yeniBaslik = baslikEtiketi(QStringLiteral("Yeni bakiye:"), miktarlar);
    adet = new tarvik::SpinBox(miktarlar);
    adet->setObjectName(QStringLiteral("adet"));
    adet->setRange(1, 1000);
    adet->setValue(1);
    // A text that is no value in the range (an emptied box) reads as the nearest one, 1 for an empty box,
    // never as the last value the user had typed and removed.
    adet->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    adet->setAlignment(Qt::AlignRight);
    adet->setFixedWidth(kKutuGenislik);
    adet->setMinimumHeight(28);
    adet->setAccessibleName(adOlarak(yeniBaslik->text()));
    yeniBaslik->setBuddy(adet);
    mg->addWidget(yeniBaslik, 4, 0);
    mg->addWidget(adet, 4, 1);
    mg->setColumnStretch(0, 1);

    Button1 = tus(QStringLiteral("Değiştir"), this, "Button1");
    Button2 = tus(QStringLiteral("Vazgeç"), this, "Button2");
    connect(Button1, &QPushButton::clicked, this, &Tbakiyedegistir::Onayla);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    connect(adet, &tarvik::SpinBox::enterPressed, this, &Tbakiyedegistir::adetKeyDown);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    layout->addWidget(kimlik);
    layout->addWidget(miktarlar);
    layout->addLayout(tuslar(Button1, Button2));

    setTabOrder(adet, Button1);
    setTabOrder(Button1, Button2);
    adet->setFocus();
    boyutAyarla();
}

void Tbakiyedegistir::Doldur(const BakiyeSatiri &s, std::int32_t musteriTipi)
{
    barkod->setText(s.barkod);
    adi->setText(s.aciklama);
    finishkod->setText(s.finishkod);
    marka->setText(s.marka);
    model->setText(s.model);
    alinansiparis->setText(tarvik::plainFloatText(s.miktar));
    teslimedilen->setText(tarvik::plainFloatText(s.teslimEdilen));
    eskibakiye->setText(tarvik::plainFloatText(s.kalan));
    elimizde->setText(s.eldeki);
    // A customer does not see the stock at hand.
    const bool eldekiGorunur = musteriTipi != 0;
    elimizdeBaslik->setVisible(eldekiGorunur);
    elimizde->setVisible(eldekiGorunur);
    adet->setValue(1);
    adet->selectAll();
    boyutAyarla();
}

int Tbakiyedegistir::yeniBakiye() const
{
    return adet->value();
}

void Tbakiyedegistir::adetKeyDown()
{
    // The box has read its text before it reported Enter.
    if (adet->value() > 0)
        Onayla();
}

void Tbakiyedegistir::kontrolleriAc(bool acik)
{
    adet->setEnabled(acik);
    Button1->setEnabled(acik);
    Button2->setEnabled(acik);
}

void Tbakiyedegistir::odakla()
{
    adet->setFocus();
    adet->selectAll();
}

void Tbakiyedegistir::boyutAyarla()
{
    QLayout *l = layout();
    l->activate();
    const int h = l->hasHeightForWidth() ? l->totalHeightForWidth(kBakiyeGenislik) : l->totalSizeHint().height();
    setFixedSize(kBakiyeGenislik, std::max(h, l->totalMinimumSize().height()));
}

void Tbakiyedegistir::showEvent(QShowEvent *e)
{
    boyutAyarla();
    QDialog::showEvent(e);
    sahibineOrtala(this);
    adet->setFocus();
    adet->selectAll();
}

// ---------------------------------------------------------------------------------------------------
// Tfiyatdegistir

Tfiyatdegistir::Tfiyatdegistir(QWidget *owner) : DegisiklikDialogu(owner)
{
    setWindowTitle(QStringLiteral("Fiyat Değiştir"));
    setObjectName(QStringLiteral("fiyatdegistir"));
    setSizeGripEnabled(true);

    QFrame *kutu = panel(this, "Panel1");
    auto *g = new QGridLayout(kutu);
    g->setHorizontalSpacing(10);
    g->setVerticalSpacing(8);

    auto *fiyatBaslik = baslikEtiketi(QStringLiteral("Fiyat:"), kutu);
    _fiyat = new tarvik::CurrencyBox(kutu);
    _fiyat->setObjectName(QStringLiteral("_fiyat"));
    auto *iskontoBaslik = baslikEtiketi(QStringLiteral("İndirim Oranı %:"), kutu);
    _iskonto = new tarvik::CurrencyBox(kutu);
    _iskonto->setObjectName(QStringLiteral("_iskonto"));
    _iskonto->setMaximum(100);
    _fiyat->setDisplayMask(kParaMaskesi);
    _iskonto->setDisplayMask(kOranMaskesi);
    for (auto [baslik, k] : {std::pair{fiyatBaslik, _fiyat}, std::pair{iskontoBaslik, _iskonto}}) {
        k->setFixedWidth(kKutuGenislik);
        k->setMinimumHeight(28);
        k->setAccessibleName(adOlarak(baslik->text()));
        baslik->setBuddy(k);
        k->installEventFilter(this);
    }

    auto *netBaslik = baslikEtiketi(QStringLiteral("Net Fiyat:"), kutu);
    LBLNET = degerEtiketi(netBaslik, kutu, "LBLNET");
    auto *kdvBaslik = baslikEtiketi(QStringLiteral("KDV Dahil Fiyat:"), kutu);
    LABELKDV = degerEtiketi(kdvBaslik, kutu, "LABELKDV");
    for (QLabel *l : {LBLNET, LABELKDV}) {
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setFixedWidth(kKutuGenislik);
        l->setMinimumHeight(28);
        l->setContentsMargins(0, 0, 6, 0);
    }

    QLabel *basliklar[] = {fiyatBaslik, iskontoBaslik, netBaslik, kdvBaslik};
    QWidget *degerler[] = {_fiyat, _iskonto, LBLNET, LABELKDV};
    for (int i = 0; i < 4; ++i) {
        g->addWidget(basliklar[i], i, 0);
        g->addWidget(degerler[i], i, 1);
    }
    g->setColumnStretch(0, 1);

    Button1 = tus(QStringLiteral("Değiştir"), this, "Button1");
    Button2 = tus(QStringLiteral("Vazgeç"), this, "Button2");
    connect(Button1, &QPushButton::clicked, this, &Tfiyatdegistir::Onayla);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    layout->addWidget(kutu);
    layout->addStretch();
    layout->addLayout(tuslar(Button1, Button2));

    setTabOrder(_fiyat, _iskonto);
    setTabOrder(_iskonto, Button1);
    setTabOrder(Button1, Button2);
    resize(432, 246);
    NetHesapla();
}

void Tfiyatdegistir::Doldur(double fiyat, double iskonto, double kdvOrani)
{
    _fiyat->setValue(fiyat);
    _iskonto->setValue(iskonto);
    kdvOrani_ = std::isfinite(kdvOrani) ? kdvOrani : 0.0;
    NetHesapla();
}

double Tfiyatdegistir::NetFiyat(double fiyat, double oran)
{
    return oran > 0 ? fiyat - oran * fiyat / 100 : fiyat;
}

double Tfiyatdegistir::KdvDahilFiyat(double net, double kdvOrani)
{
    return IkiHaneYuvarla(IkiHaneYuvarla(net) * (kdvOrani / 100 + 1));
}

void Tfiyatdegistir::NetHesapla()
{
    const double net = NetFiyat(kutuDegeri(_fiyat), kutuDegeri(_iskonto));
    LBLNET->setText(tarvik::formatFloat(net, kNetMaskesi));
    LABELKDV->setText(tarvik::formatFloat(KdvDahilFiyat(net, kdvOrani_), kNetMaskesi));
}

void Tfiyatdegistir::kontrolleriAc(bool acik)
{
    for (QWidget *w : std::initializer_list<QWidget *>{_fiyat, _iskonto, Button1, Button2})
        w->setEnabled(acik);
}

void Tfiyatdegistir::odakla()
{
    _fiyat->setFocus();
    _fiyat->selectAll();
}

bool Tfiyatdegistir::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyRelease && (watched == _fiyat || watched == _iskonto))
        NetHesapla();
    return QDialog::eventFilter(watched, event);
}

void Tfiyatdegistir::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    sahibineOrtala(this);
}
