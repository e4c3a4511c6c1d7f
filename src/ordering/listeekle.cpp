#include "listeekle.h"

#include "await.h"
#include "controls.h"
#include "datagrid.h"
#include "errors.h"
#include "fiyatayrintisi.h"
#include "messages.h"
#include "remote_connection.h"
#include "servermethods.h"
#include "siparisdip.h"

#include <QAction>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

using tarvik::DataGrid;
using tarvik::Show;

namespace {

// How many look-ups run at once: enough to hide the round trips, few enough not to crowd the server.
constexpr int kParalelArama = 4;

Tlisteekle::DosyaSecici &dosyaSecici()
{
    static Tlisteekle::DosyaSecici secici = [](QWidget *parent) {
        QString baslangic = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        return QFileDialog::getOpenFileName(parent, QStringLiteral("Liste Aç"), baslangic,
                                            QStringLiteral("Listeler (*.xlsx *.ods *.csv *.txt *.xls);;Excel (*.xlsx *.xls);;LibreOffice (*.ods);;CSV (*.csv);;"
                                                           "Metin (*.txt)"));
    };
    return secici;
}

// The open window of each opener.
QHash<QObject *, QPointer<Tlisteekle>> &acikPencereler()
{
    static QHash<QObject *, QPointer<Tlisteekle>> p;
    return p;
}

bool bekliyorMu(const ListeKalemi &k)
{
    return k.durum == ListeDurumu::Bulundu || (k.durum == ListeDurumu::Eklenemedi && k.stok());
}

} // namespace

Tlisteekle::DosyaSecici Tlisteekle::setDosyaSecici(DosyaSecici secici)
{
    DosyaSecici eski = std::move(dosyaSecici());
    dosyaSecici() = std::move(secici);
    return eski;
}

Tlisteekle::Tlisteekle(const SiparisOrtami &o) : QDialog(o.owner), o_(o)
{
    setWindowTitle(QStringLiteral("Listeden Ekle"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setSizeGripEnabled(true);
    resize(1100, 720);

    auto *yardim = new QLabel(QStringLiteral("Her satıra bir kod ve adet yazın ya da Excel'den yapıştırın (sekme, noktalı virgül, virgül "
                                             "veya boşlukla ayrılmış; boşlukla ayrılmışsa son sayı adettir). Adet yoksa 1 alınır."),
                              this);
    yardim->setWordWrap(true);
    liste = new QPlainTextEdit(this);
    liste->setObjectName(QStringLiteral("liste"));
    liste->setAccessibleName(QStringLiteral("Liste"));
    liste->setPlaceholderText(QStringLiteral("BRK-1001\t2\nFLT-2002;4\n0 986 452 041 1"));
    liste->setTabChangesFocus(false);
    liste->setMaximumHeight(150);
    yardim->setBuddy(liste);

    DosyaAcTus = new QPushButton(QStringLiteral("Dosya Aç..."), this);
    OnizleTus = new QPushButton(QStringLiteral("Önizle"), this);
    auto *ust = new QHBoxLayout;
    ust->addWidget(liste, 1);
    auto *ustTuslar = new QVBoxLayout;
    ustTuslar->addWidget(OnizleTus);
    ustTuslar->addWidget(DosyaAcTus);
    ustTuslar->addStretch();
    ust->addLayout(ustTuslar);

    onizleme = new DataGrid(this);
    onizleme->setObjectName(QStringLiteral("onizleme"));
    onizleme->setAccessibleName(QStringLiteral("Önizleme"));
    onizleme->setFilterButtons(false);
    onizleme->setGroupBoxVisible(false);
    onizleme->setFooterVisible(false);
    auto kolon = [this](const char16_t *alan, const char16_t *baslik, int agirlik, Show goster = Show::Yes) {
        onizleme->addColumn({.field = QString::fromUtf16(alan), .caption = QString::fromUtf16(baslik), .show = goster, .weight = agirlik,
                             .wordWrap = true});
    };
    kolon(u"SIRA", u"Sıra", 0, Show::Hidden);
    kolon(u"SATIR", u"Satır", 1);
    kolon(u"KOD", u"Kod", 2);
    kolon(u"ADET", u"Adet", 1);
    kolon(u"DURUM", u"Durum", 3);
    kolon(u"BARKOD", u"Barkod", 2);
    kolon(u"ADI", u"Açıklama", 3);
    kolon(u"MARKA", u"Marka", 2);
    kolon(u"FIYAT", u"Birim Fiyat", 1);
    kolon(u"INDIRIMYAZI", u"İndirim Oran", 2);
    satirlar.createTable({{QStringLiteral("SIRA"), tarvik::DbxType::Int32},
                          {QStringLiteral("SATIR"), tarvik::DbxType::Int32},
                          {QStringLiteral("KOD"), tarvik::DbxType::WideString},
                          {QStringLiteral("ADET"), tarvik::DbxType::Double},
                          {QStringLiteral("DURUM"), tarvik::DbxType::WideString},
                          {QStringLiteral("BARKOD"), tarvik::DbxType::WideString},
                          {QStringLiteral("ADI"), tarvik::DbxType::WideString},
                          {QStringLiteral("MARKA"), tarvik::DbxType::WideString},
                          {QStringLiteral("FIYAT"), tarvik::DbxType::Double},
                          {QStringLiteral("INDIRIMYAZI"), tarvik::DbxType::WideString}});
    satirlar.setDisplayMask(u"FIYAT", QStringLiteral("#,###,##0.00"));
    satirlar.setDisplayMask(u"ADET", QStringLiteral("#,##0.##"));
    onizleme->setTable(&satirlar);
    connect(onizleme, &DataGrid::resized, this, [this] { onizleme->applyWeights(); });
    connect(onizleme, &DataGrid::doubleClicked, this, [this](const QString &) { ciftTiklama(); });
    connect(onizleme, &DataGrid::focusedRecordChanged, this, [this](int) { dugmeleriAyarla(); });
    onizleme->view()->installEventFilter(this);

    satirMenusu = new QMenu(this);
    AdaySecA = satirMenusu->addAction(QStringLiteral("Aday Seç..."));
    DuzeltA = satirMenusu->addAction(QStringLiteral("Satırı Düzelt..."));
    FiyatA = satirMenusu->addAction(QStringLiteral("Fiyat Ayrıntısı"));
    satirMenusu->addSeparator();
    KaldirA = satirMenusu->addAction(QStringLiteral("Satırı Kaldır"));
    KaldirA->setShortcut(QKeySequence::Delete);
    onizleme->setRowMenu(satirMenusu);
    connect(AdaySecA, &QAction::triggered, this, [this] { adayPenceresi(odaktakiKalem()); });
    connect(DuzeltA, &QAction::triggered, this, [this] { duzeltmePenceresi(odaktakiKalem()); });
    connect(FiyatA, &QAction::triggered, this, [this] { fiyatAyrintisi(odaktakiKalem()); });
    connect(KaldirA, &QAction::triggered, this, [this] { SatirKaldir(odaktakiKalem()); });

    ilerleme = new QProgressBar(this);
    ilerleme->setAccessibleName(QStringLiteral("İlerleme"));
    ilerleme->setTextVisible(true);
    ilerleme->hide();
    IptalTus = new QPushButton(QStringLiteral("İptal"), this);
    IptalTus->hide();
    ozet = new QLabel(this);
    ozet->setObjectName(QStringLiteral("ozet"));
    ozet->setAccessibleName(QStringLiteral("Özet"));
    ozet->setWordWrap(true);
    ozet->setTextInteractionFlags(Qt::TextSelectableByMouse);
    SepeteEkleTus = new QPushButton(QStringLiteral("Sepete Ekle"), this);
    KapatTus = new QPushButton(QStringLiteral("Kapat"), this);
    for (QPushButton *b : {DosyaAcTus, OnizleTus, SepeteEkleTus, IptalTus, KapatTus}) {
        b->setAutoDefault(false);
        b->setMinimumSize(120, 32);
    }
    auto *alt = new QHBoxLayout;
    alt->addWidget(ozet, 1);
    alt->addWidget(ilerleme, 1);
    alt->addWidget(IptalTus);
    alt->addWidget(SepeteEkleTus);
    alt->addWidget(KapatTus);

    auto *kolonlar = new QVBoxLayout(this);
    kolonlar->addWidget(yardim);
    kolonlar->addLayout(ust);
    kolonlar->addWidget(onizleme, 1);
    kolonlar->addLayout(alt);

    connect(OnizleTus, &QPushButton::clicked, this, &Tlisteekle::OnizleClick);
    connect(DosyaAcTus, &QPushButton::clicked, this, &Tlisteekle::DosyaAcClick);
    connect(SepeteEkleTus, &QPushButton::clicked, this, &Tlisteekle::SepeteEkleClick);
    connect(IptalTus, &QPushButton::clicked, this, &Tlisteekle::IptalClick);
    connect(KapatTus, &QPushButton::clicked, this, &QDialog::close);
    dugmeleriAyarla();
}

Tlisteekle::~Tlisteekle()
{
    if (is_)
        is_->iptal = true; // the run ends at its next line; its outcome is dropped with this window
    tarvik::dropContinuations(this);
    onizleme->setTable(nullptr);
}

void Tlisteekle::closeEvent(QCloseEvent *e)
{
    if (is_)
        is_->iptal = true;
    QDialog::closeEvent(e);
}

bool Tlisteekle::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == onizleme->view() && e->type() == QEvent::KeyPress) {
        const auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_Delete && !calisiyor()) {
            SatirKaldir(odaktakiKalem());
            return true;
        }
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && !calisiyor()) {
            ciftTiklama();
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

int Tlisteekle::odaktakiKalem() const
{
    const tarvik::GridRow r = onizleme->focusedRecord();
    if (!r.isValid())
        return -1;
    const int i = r.value(QStringLiteral("SIRA")).toInt();
    return i >= 0 && i < static_cast<int>(kalemler_.size()) ? i : -1;
}

void Tlisteekle::tabloyuDoldur()
{
    const int odak = odaktakiKalem();
    satirlar.disableControls();
    satirlar.emptyTable();
    for (std::size_t i = 0; i < kalemler_.size(); ++i) {
        const ListeKalemi &k = kalemler_[i];
        const StokSatiri *s = k.stok();
        satirlar.appendRecord({static_cast<int>(i), k.kaynak, k.kod, k.miktar, DurumMetni(k), s ? s->barkod : QString(), s ? s->adi : QString(),
                               s ? s->marka : QString(), s ? QVariant(s->fiyat) : QVariant(), s ? s->indirimyazi : QString()});
    }
    satirlar.enableControls();
    if (odak >= 0)
        onizleme->focusSourceRow(std::min(odak, satirlar.recordCount() - 1));

    int bulundu = 0, aday = 0, yok = 0, duzelt = 0, eklendi = 0, eklenemedi = 0;
    for (const ListeKalemi &k : kalemler_) {
        switch (k.durum) {
        case ListeDurumu::Bulundu: ++bulundu; break;
        case ListeDurumu::AdaySecilecek: ++aday; break;
        case ListeDurumu::Bulunamadi:
        case ListeDurumu::Aranamadi: ++yok; break;
        case ListeDurumu::Duzeltilmeli: ++duzelt; break;
        case ListeDurumu::Eklendi: ++eklendi; break;
        case ListeDurumu::Eklenemedi: ++eklenemedi; break;
        case ListeDurumu::Bekliyor: break;
        }
    }
    QStringList parcalar;
    auto ekle = [&](int n, const QString &ne) {
        if (n > 0)
            parcalar << QStringLiteral("%1 %2").arg(n).arg(ne);
    };
    ekle(bulundu, QStringLiteral("eklenmeye hazır"));
    ekle(aday, QStringLiteral("aday seçilecek"));
    ekle(yok, QStringLiteral("bulunamadı"));
    ekle(duzelt, QStringLiteral("düzeltilecek"));
    ekle(eklendi, QStringLiteral("sepette"));
    ekle(eklenemedi, QStringLiteral("eklenemedi"));
    QString metin = QStringLiteral("%1 satır").arg(kalemler_.size());
    if (!parcalar.isEmpty())
        metin += QStringLiteral(": ") + parcalar.join(QStringLiteral(", "));
    if (!rapor_.isEmpty())
        metin = rapor_ + QStringLiteral("\n") + metin;
    ozet->setText(metin);
    dugmeleriAyarla();
}

void Tlisteekle::dugmeleriAyarla()
{
    const bool bos = !calisiyor();
    const bool eklenecek = std::any_of(kalemler_.begin(), kalemler_.end(), bekliyorMu);
    SepeteEkleTus->setEnabled(bos && eklenecek);
    OnizleTus->setEnabled(bos);
    DosyaAcTus->setEnabled(bos);
    liste->setReadOnly(!bos);
    const int i = odaktakiKalem();
    const ListeKalemi *k = i >= 0 ? &kalemler_[static_cast<std::size_t>(i)] : nullptr;
    const bool degisebilir = bos && k && k->durum != ListeDurumu::Eklendi;
    AdaySecA->setEnabled(degisebilir && k->adaylar.size() > 0);
    DuzeltA->setEnabled(degisebilir);
    KaldirA->setEnabled(bos && k);
    FiyatA->setEnabled(k && k->stok());
    IptalTus->setVisible(!bos);
    ilerleme->setVisible(!bos);
}

void Tlisteekle::OnizleClick()
{
    if (calisiyor())
        return;
    // The same text again after a cancel or a failed look-up: only the lines not looked up go again, and
    // what the user chose or fixed stays.
    if (liste->toPlainText() == onizlenenMetin_
        && std::any_of(kalemler_.begin(), kalemler_.end(),
                       [](const ListeKalemi &k) { return k.durum == ListeDurumu::Bekliyor || k.durum == ListeDurumu::Aranamadi; })) {
        for (ListeKalemi &k : kalemler_)
            if (k.durum == ListeDurumu::Aranamadi)
                k.durum = ListeDurumu::Bekliyor;
        rapor_.clear();
        tabloyuDoldur();
        cozumle();
        return;
    }
    std::vector<tarvik::ListLine> okunan;
    try {
        okunan = tarvik::linesFromText(liste->toPlainText());
    } catch (const tarvik::ListReadError &e) {
        MesajGoster(e.message(), MesajTuru::Uyari, MesajDugmesi::Tamam, MesajDugmesi::Tamam);
        return;
    }
    if (okunan.empty()) {
        MesajGoster(QStringLiteral("Listede kod yok: her satıra bir kod ve adet yazın."), MesajTuru::Uyari, MesajDugmesi::Tamam,
                    MesajDugmesi::Tamam);
        return;
    }
    std::vector<ListeKalemi> yeni;
    for (const tarvik::ListLine &l : okunan)
        yeni.push_back(ListeKalemi::Listeden(l));
    KalemleriYukle(std::move(yeni));
    onizlenenMetin_ = liste->toPlainText();
}

void Tlisteekle::KalemleriYukle(std::vector<ListeKalemi> kalemler)
{
    if (calisiyor())
        return;
    kalemler_ = std::move(kalemler);
    rapor_.clear();
    tabloyuDoldur();
    cozumle();
}

bool Tlisteekle::DosyaYukle(const QString &yol)
{
    if (calisiyor())
        return false;
    std::vector<tarvik::ListLine> okunan;
    try {
        okunan = tarvik::readListFile(yol);
    } catch (const tarvik::ListReadError &e) {
        MesajGoster(e.message(), MesajTuru::Hata, MesajDugmesi::Tamam, MesajDugmesi::Tamam);
        return false;
    }
    if (okunan.empty()) {
        MesajGoster(QStringLiteral("Dosyada kod bulunamadı."), MesajTuru::Uyari, MesajDugmesi::Tamam, MesajDugmesi::Tamam);
        return false;
    }
    // The file's lines as text too, so that the user sees and may change what was read.
    QStringList metin;
    std::vector<ListeKalemi> yeni;
    for (const tarvik::ListLine &l : okunan) {
        // A quantity whose formula has no value stays that formula, so that the text reads as the same problem.
        metin << QStringLiteral("%1\t%2").arg(l.code, l.formula.isEmpty() ? QStringLiteral("%1").arg(l.quantity) : l.formula);
        yeni.push_back(ListeKalemi::Listeden(l));
    }
    liste->setPlainText(metin.join(u'\n'));
    KalemleriYukle(std::move(yeni));
    onizlenenMetin_ = liste->toPlainText();
    return true;
}

void Tlisteekle::DosyaAcClick()
{
    const QString yol = dosyaSecici() ? dosyaSecici()(this) : QString();
    if (!yol.isEmpty())
        DosyaYukle(yol);
}

void Tlisteekle::cozumle()
{
    if (!o_.bagc || calisiyor())
        return;
    auto st = std::make_shared<ListeIsi>();
    auto kalemler = std::make_shared<std::vector<ListeKalemi>>(kalemler_);
    st->toplam = static_cast<int>(std::count_if(kalemler->begin(), kalemler->end(), [](const ListeKalemi &k) { return k.durum == ListeDurumu::Bekliyor; }));
    if (st->toplam == 0) {
        Q_EMIT bitti();
        return;
    }
    is_ = st;
    ilerleme->setRange(0, st->toplam);
    ilerleme->setValue(0);
    ilerleme->setFormat(QStringLiteral("Aranıyor: %v / %m"));
    auto *saat = new QTimer(this);
    connect(saat, &QTimer::timeout, this, [this, st] { ilerleme->setValue(st->biten.load()); });
    saat->start(100);
    dugmeleriAyarla();
    auto ayar = std::shared_ptr<const tarvik::RemoteConnection>(o_.bagc->clone());
    auto bilgi = std::make_shared<TSonucBilgisi>();
    bilgi->Kopyala(o_.sbilgi);
    Baslat([ayar, bilgi, kalemler, st] { KodlariCoz(*ayar, *bilgi, *kalemler, *st, kParalelArama); })
        ->Await(this, [this, kalemler, st, saat](std::exception_ptr hata) {
            saat->deleteLater();
            is_.reset();
            kalemler_ = std::move(*kalemler);
            if (st->iptal)
                rapor_ = QStringLiteral("Arama iptal edildi; kalan satırlar için yeniden Önizle'ye basın.");
            tabloyuDoldur();
            tarvik::showError(hata);
            Q_EMIT bitti();
        });
}

void Tlisteekle::SepeteEkleClick()
{
    if (!o_.bagc || calisiyor())
        return;
    auto st = std::make_shared<ListeIsi>();
    auto kalemler = std::make_shared<std::vector<ListeKalemi>>(kalemler_);
    st->toplam = static_cast<int>(std::count_if(kalemler->begin(), kalemler->end(), bekliyorMu));
    if (st->toplam == 0)
        return;
    is_ = st;
    ilerleme->setRange(0, st->toplam);
    ilerleme->setValue(0);
    ilerleme->setFormat(QStringLiteral("Ekleniyor: %v / %m"));
    auto *saat = new QTimer(this);
    connect(saat, &QTimer::timeout, this, [this, st] { ilerleme->setValue(st->biten.load()); });
    saat->start(100);
    dugmeleriAyarla();
    auto ayar = std::shared_ptr<const tarvik::RemoteConnection>(o_.bagc->clone());
    auto bilgi = std::make_shared<TSonucBilgisi>();
    bilgi->Kopyala(o_.sbilgi);
    auto rapor = std::make_shared<EklemeRaporu>();
    auto mesgul = MesgulTutucu::Basla(o_.mesgul);
    Baslat([ayar, bilgi, kalemler, st, rapor] { *rapor = ListeyiSepeteEkle(*ayar, *bilgi, *kalemler, *st); })
        ->Await(this, [this, kalemler, st, saat, rapor, mesgul](std::exception_ptr hata) mutable {
            saat->deleteLater();
            is_.reset();
            kalemler_ = std::move(*kalemler);
            if (hata) {
                rapor_ = QStringLiteral("Sepete eklenemedi: ") + tarvik::errorText(hata);
            } else {
                rapor_ = QStringLiteral("%1 satır sepete eklendi.").arg(rapor->eklenen);
                if (rapor->basarisiz > 0)
                    rapor_ += QStringLiteral(" %1 satır eklenemedi (nedeni satırında); yeniden Sepete Ekle yalnız onları gönderir.").arg(rapor->basarisiz);
                if (rapor->kalan > 0)
                    rapor_ += QStringLiteral(" İptal edildi: %1 satır gönderilmedi.").arg(rapor->kalan);
            }
            tabloyuDoldur();
            auto son = [this, hata, mesgul]() mutable {
                mesgul.reset();
                tarvik::showError(hata);
                Q_EMIT bitti();
            };
            if (!hata && rapor->eklenen > 0 && o_.SepetYenile) {
                QPointer<Tlisteekle> ben(this);
                o_.SepetYenile([ben, son](bool) mutable {
                    if (ben)
                        son();
                });
            } else {
                son();
            }
        });
}

void Tlisteekle::IptalClick()
{
    if (is_)
        is_->iptal = true;
}

void Tlisteekle::AdaySec(int i, int aday)
{
    if (calisiyor() || i < 0 || i >= static_cast<int>(kalemler_.size()))
        return;
    ListeKalemi &k = kalemler_[static_cast<std::size_t>(i)];
    if (k.durum == ListeDurumu::Eklendi || aday < 0 || aday >= static_cast<int>(k.adaylar.size()))
        return;
    k.secilen = aday;
    k.durum = ListeDurumu::Bulundu;
    k.aciklama = QStringLiteral("elle seçildi");
    tabloyuDoldur();
}

void Tlisteekle::SatirDuzelt(int i, const QString &kod, double miktar)
{
    if (calisiyor() || i < 0 || i >= static_cast<int>(kalemler_.size()))
        return;
    ListeKalemi &k = kalemler_[static_cast<std::size_t>(i)];
    if (k.durum == ListeDurumu::Eklendi)
        return;
    const QString yeniKod = kod.simplified();
    const bool ayniStok = k.stok() && tarvik::codeKey(yeniKod) == tarvik::codeKey(k.kod) && k.durum != ListeDurumu::Aranamadi;
    k.kod = yeniKod;
    k.miktar = miktar;
    k.sorun = tarvik::codeKey(yeniKod).size() < 3 ? QStringLiteral("Kod en az 3 harf ya da rakam olmalı") : tarvik::quantityProblem(miktar);
    if (!k.sorun.isEmpty()) {
        k.durum = ListeDurumu::Duzeltilmeli;
    } else if (ayniStok) {
        // Only the quantity changed: the stock found stays.
        k.durum = ListeDurumu::Bulundu;
        k.beklenenSepetMiktari = -1;
    } else {
        k.durum = ListeDurumu::Bekliyor;
        k.oncekiStokno = 0;
        k.adaylar.clear();
        k.secilen = -1;
        k.aciklama.clear();
    }
    tabloyuDoldur();
    cozumle();
}

void Tlisteekle::SatirKaldir(int i)
{
    if (calisiyor() || i < 0 || i >= static_cast<int>(kalemler_.size()))
        return;
    kalemler_.erase(kalemler_.begin() + i);
    tabloyuDoldur();
}

void Tlisteekle::ciftTiklama()
{
    const int i = odaktakiKalem();
    if (i < 0 || calisiyor())
        return;
    const ListeKalemi &k = kalemler_[static_cast<std::size_t>(i)];
    if (k.durum == ListeDurumu::AdaySecilecek)
        adayPenceresi(i);
    else if (k.durum != ListeDurumu::Eklendi)
        duzeltmePenceresi(i);
}

void Tlisteekle::adayPenceresi(int i)
{
    if (i < 0 || calisiyor() || kalemler_[static_cast<std::size_t>(i)].adaylar.empty())
        return;
    const ListeKalemi k = kalemler_[static_cast<std::size_t>(i)];
    QDialog d(this);
    d.setWindowTitle(QStringLiteral("Aday Seç: %1").arg(k.kod));
    d.resize(900, 420);
    tarvik::MemTable tablo(QStringLiteral("adaylar"));
    tablo.createTable({{QStringLiteral("SIRA"), tarvik::DbxType::Int32},
                       {QStringLiteral("BARKOD"), tarvik::DbxType::WideString},
                       {QStringLiteral("ADI"), tarvik::DbxType::WideString},
                       {QStringLiteral("MARKA"), tarvik::DbxType::WideString},
                       {QStringLiteral("MODEL"), tarvik::DbxType::WideString},
                       {QStringLiteral("FIYAT"), tarvik::DbxType::Double},
                       {QStringLiteral("INDIRIMYAZI"), tarvik::DbxType::WideString}});
    tablo.setDisplayMask(u"FIYAT", QStringLiteral("#,###,##0.00"));
    for (std::size_t a = 0; a < k.adaylar.size(); ++a) {
        const StokSatiri &s = k.adaylar[a];
        tablo.appendRecord({static_cast<int>(a), s.barkod, s.adi, s.marka, s.model, s.fiyat, s.indirimyazi});
    }
    auto *grid = new DataGrid(&d);
    grid->setAccessibleName(QStringLiteral("Adaylar"));
    grid->setFilterButtons(false);
    grid->addColumn({.field = QStringLiteral("SIRA"), .show = Show::Hidden});
    grid->addColumn({.field = QStringLiteral("BARKOD"), .caption = QStringLiteral("Barkod"), .weight = 2});
    grid->addColumn({.field = QStringLiteral("ADI"), .caption = QStringLiteral("Açıklama"), .weight = 4, .wordWrap = true});
    grid->addColumn({.field = QStringLiteral("MARKA"), .caption = QStringLiteral("Marka"), .weight = 2});
    grid->addColumn({.field = QStringLiteral("MODEL"), .caption = QStringLiteral("Model"), .weight = 2});
    grid->addColumn({.field = QStringLiteral("FIYAT"), .caption = QStringLiteral("Fiyat"), .weight = 1});
    grid->addColumn({.field = QStringLiteral("INDIRIMYAZI"), .caption = QStringLiteral("İndirim Oran"), .weight = 2});
    grid->setTable(&tablo);
    connect(grid, &DataGrid::resized, &d, [grid] { grid->applyWeights(); });
    auto *tuslar = new QDialogButtonBox(&d);
    QPushButton *sec = tuslar->addButton(QStringLiteral("Seç"), QDialogButtonBox::AcceptRole);
    tuslar->addButton(QStringLiteral("Vazgeç"), QDialogButtonBox::RejectRole);
    connect(tuslar, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    connect(tuslar, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    connect(grid, &DataGrid::doubleClicked, &d, [&d](const QString &) { d.accept(); });
    sec->setDefault(true);
    auto *l = new QVBoxLayout(&d);
    l->addWidget(new QLabel(QStringLiteral("\"%1\" için bulunan stoklardan birini seçin:").arg(k.kod), &d));
    l->addWidget(grid, 1);
    l->addWidget(tuslar);
    grid->focusSourceRow(k.secilen >= 0 ? k.secilen : 0);
    const bool tamam = d.exec() == QDialog::Accepted;
    const tarvik::GridRow r = grid->focusedRecord();
    grid->setTable(nullptr);
    if (tamam && r.isValid())
        AdaySec(i, r.value(QStringLiteral("SIRA")).toInt());
}

void Tlisteekle::duzeltmePenceresi(int i)
{
    if (i < 0 || calisiyor() || kalemler_[static_cast<std::size_t>(i)].durum == ListeDurumu::Eklendi)
        return;
    const ListeKalemi k = kalemler_[static_cast<std::size_t>(i)];
    QDialog d(this);
    d.setWindowTitle(QStringLiteral("Satırı Düzelt"));
    auto *kod = new QLineEdit(k.kod, &d);
    kod->setAccessibleName(QStringLiteral("Kod"));
    auto *adet = new tarvik::SpinBox(&d);
    adet->setRange(1, tarvik::kMaxLineQuantity);
    adet->setValue(static_cast<int>(std::clamp(k.miktar, 1.0, double(tarvik::kMaxLineQuantity))));
    adet->setAccessibleName(QStringLiteral("Adet"));
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Kod:"), kod);
    form->addRow(QStringLiteral("Adet:"), adet);
    auto *tuslar = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    tuslar->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Tamam"));
    tuslar->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Vazgeç"));
    connect(tuslar, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    connect(tuslar, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    connect(adet, &tarvik::SpinBox::enterPressed, &d, &QDialog::accept);
    auto *l = new QVBoxLayout(&d);
    l->addLayout(form);
    l->addWidget(tuslar);
    kod->selectAll();
    if (d.exec() == QDialog::Accepted)
        SatirDuzelt(i, kod->text(), adet->value());
}

void Tlisteekle::fiyatAyrintisi(int i)
{
    if (i < 0)
        return;
    const ListeKalemi &k = kalemler_[static_cast<std::size_t>(i)];
    const StokSatiri *s = k.stok();
    if (!s)
        return;
    FiyatAyrintisiGoster(this, *s, tarvik::quantityProblem(k.miktar).isEmpty() ? k.miktar : 1);
}

Tlisteekle *ListedenEkleAc(const SiparisOrtami &o, std::vector<ListeKalemi> kalemler)
{
    if (!o.owner)
        return nullptr;
    QPointer<Tlisteekle> &acik = acikPencereler()[o.owner];
    if (!acik) {
        acik = new Tlisteekle(o);
        acik->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(acik.data(), &QObject::destroyed, o.owner, [owner = o.owner] { acikPencereler().remove(owner); });
    }
    acik->show();
    acik->raise();
    acik->activateWindow();
    if (!kalemler.empty() && !acik->calisiyor()) {
        // The lines as text too, as a file's are: what the preview shows can be read and changed there.
        QStringList metin;
        for (const ListeKalemi &k : kalemler)
            metin << QStringLiteral("%1\t%2").arg(k.kod).arg(k.miktar);
        acik->liste->setPlainText(metin.join(u'\n'));
        acik->KalemleriYukle(std::move(kalemler));
        acik->onizlenenMetin_ = acik->liste->toPlainText();
    }
    return acik;
}

void SiparisiTekrarla(const SiparisOrtami &o, std::int32_t idno)
{
    if (!o.owner || !o.bagc)
        return;
    auto ayar = std::shared_ptr<const tarvik::RemoteConnection>(o.bagc->clone());
    auto satirlar = std::make_shared<tarvik::DataTable>();
    auto mesgul = MesgulTutucu::Basla(o.mesgul);
    Baslat([ayar, satirlar, carino = o.sbilgi.CARINO(), idno] {
        *satirlar = tarvik::withClone(*ayar, [&](tarvik::TcpConnection &c) {
            TServerMethods1Client proxy(&c); // owns the table it returns
            const tarvik::TableReader *t = proxy.SiparisAyrintisi2(carino, idno);
            if (!t)
                throw tarvik::ConversionError(QStringLiteral("Siparişin satırları gelmedi."));
            return t->table();
        });
    })->Await(o.owner, [o, satirlar, mesgul, idno](std::exception_ptr hata) mutable {
        mesgul.reset();
        if (hata) {
            tarvik::showError(hata);
            return;
        }
        std::vector<ListeKalemi> kalemler = SiparisKalemleri(*satirlar);
        if (kalemler.empty()) {
            MesajGoster(QStringLiteral("%1 numaralı siparişte satır yok.").arg(idno), MesajTuru::Bilgi, MesajDugmesi::Tamam, MesajDugmesi::Tamam);
            return;
        }
        Tlisteekle *w = ListedenEkleAc(o, std::move(kalemler));
        if (w)
            w->setWindowTitle(QStringLiteral("Siparişi Tekrarla: %1").arg(idno));
    });
}
