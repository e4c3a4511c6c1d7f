#include "fiyatayrintisi.h"

#include "datagrid.h"
#include "money.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString yuzde(double oran)
{
    return QStringLiteral("%") + QLocale().toString(oran, 'g', 6);
}

} // namespace

std::vector<Tfiyatayrintisi::Satir> Tfiyatayrintisi::Satirlar(const FiyatAyrintisi &a)
{
    std::vector<Satir> s;
    if (a.listeFiyati > 0)
        s.push_back({QStringLiteral("Liste Fiyatı"), QString(), a.listeFiyati});
    if (a.kampanyaFiyati > 0)
        s.push_back({QStringLiteral("Kampanyalı Fiyat"), QStringLiteral("liste fiyatı yerine"), a.kampanyaFiyati});
    s.push_back({QStringLiteral("Birim Fiyat"), QString(), a.birimFiyat});
    s.push_back({QStringLiteral("Adet"), QLocale().toString(a.adet, 'g', 10), QVariant()});
    s.push_back({QStringLiteral("Brüt Tutar"), QStringLiteral("Birim Fiyat × Adet"), a.brut});
    int n = 0;
    for (const FiyatAyrintisi::Indirim &i : a.indirimler)
        s.push_back({QStringLiteral("%1. İndirim").arg(++n), yuzde(i.oran) + QStringLiteral(" (kalan tutardan)"), -i.tutar});
    if (!a.indirimler.empty())
        s.push_back({QStringLiteral("İndirim Toplamı"), QString(), -IkiHaneYuvarla(a.indirim)});
    s.push_back({QStringLiteral("Net Tutar"), QString(), a.net});
    s.push_back({QStringLiteral("Net Birim Fiyat"), QStringLiteral("Net Tutar ÷ Adet"), a.netBirimFiyat});
    s.push_back({QStringLiteral("KDV Dahil Birim Fiyat"), QStringLiteral("Net Birim Fiyat + KDV ") + yuzde(a.kdvOrani), a.kdvDahilBirimFiyat});
    s.push_back({QStringLiteral("KDV Tutarı"), yuzde(a.kdvOrani), a.kdvTutari});
    s.push_back({QStringLiteral("Genel Tutar"), QStringLiteral("KDV Dahil Birim Fiyat × Adet"), a.genelTutar});
    return s;
}

Tfiyatayrintisi::Tfiyatayrintisi(QWidget *owner, const FiyatAyrintisi &a, const QString &baslik) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Fiyat Ayrıntısı: ") + baslik);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(620, 480);
    tablo.createTable({{QStringLiteral("KALEM"), tarvik::DbxType::WideString},
                       {QStringLiteral("ORAN"), tarvik::DbxType::WideString},
                       {QStringLiteral("TUTAR"), tarvik::DbxType::Double}});
    tablo.setDisplayMask(u"TUTAR", QStringLiteral("#,###,##0.00"));
    for (const Satir &s : Satirlar(a))
        tablo.appendRecord({s.kalem, s.oran, s.tutar});
    kalemler = new tarvik::DataGrid(this);
    kalemler->setObjectName(QStringLiteral("kalemler"));
    kalemler->setAccessibleName(QStringLiteral("Fiyat Ayrıntısı"));
    kalemler->setFilterButtons(false);
    kalemler->setSortingEnabled(false);
    kalemler->addColumn({.field = QStringLiteral("KALEM"), .caption = QStringLiteral("Kalem"), .weight = 3});
    kalemler->addColumn({.field = QStringLiteral("ORAN"), .caption = QStringLiteral("Oran / Hesap"), .weight = 4});
    kalemler->addColumn({.field = QStringLiteral("TUTAR"), .caption = QStringLiteral("Tutar"), .weight = 2});
    kalemler->setTable(&tablo);
    connect(kalemler, &tarvik::DataGrid::resized, this, [this] { kalemler->applyWeights(); });
    KapatTus = new QPushButton(QStringLiteral("Kapat"), this);
    KapatTus->setDefault(true);
    connect(KapatTus, &QPushButton::clicked, this, &QDialog::accept);
    auto *tuslar = new QHBoxLayout;
    tuslar->addStretch();
    tuslar->addWidget(KapatTus);
    auto *l = new QVBoxLayout(this);
    l->addWidget(kalemler, 1);
    l->addLayout(tuslar);
}

Tfiyatayrintisi::~Tfiyatayrintisi()
{
    kalemler->setTable(nullptr);
}

FiyatAyrintisi FiyatAyrintisiOf(const StokSatiri &s, double miktar)
{
    const bool kampanya = s.k > 0 || s.kampanyaFiyati > 0;
    return FiyatAyrintisiHesapla(s.fiyat, miktar, s.kdv, s.ind1, s.ind2, s.ind3, s.ind4, s.listeFiyati, kampanya ? s.kampanyaFiyati : 0);
}

void FiyatAyrintisiGoster(QWidget *owner, const StokSatiri &s, double miktar)
{
    Tfiyatayrintisi d(owner, FiyatAyrintisiOf(s, miktar), s.barkod.isEmpty() ? s.adi : s.barkod + QStringLiteral(" – ") + s.adi);
    d.exec();
}
