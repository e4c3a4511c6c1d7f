#include "bakiyesiparisler.h"

#include "await.h"
#include "bakiyedialoglari.h"
#include "controls.h"
#include "datagrid.h"
#include "errors.h"
#include "gridexport.h"
#include "icons.h"
#include "messages.h"
#include "servermethods.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

std::unique_ptr<TSonucBilgisi> kopya(const TSonucBilgisi &bilgi)
{
    auto k = std::make_unique<TSonucBilgisi>();
    k->Kopyala(bilgi);
    return k;
}

// What a dialog says of a change that failed: the server's refusal in its own words, any other failure
// as the error display would say it.
QString redMetni(std::exception_ptr hata)
{
    try {
        std::rethrow_exception(hata);
    } catch (const tarvik::ServerError &e) {
        return e.message();
    } catch (...) {
        return tarvik::errorText(std::current_exception());
    }
}

} // namespace

Tbakiyesiparisler::Tbakiyesiparisler(QWidget *owner, const tarvik::RemoteConnection &bagc, const TSonucBilgisi &bilgi_, bool gomulu_)
    : QDialog(owner), bagim(bagc.clone()), gomulu(gomulu_)
{
    bilgi.Kopyala(bilgi_);
    setWindowTitle(QStringLiteral("Bakiye Siparişler"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    if (gomulu)
        setWindowFlags(Qt::Widget); // a part of the tab: no frame, no window of its own
    else
        setSizeGripEnabled(true);
    setAccessibleName(QStringLiteral("Bakiye Siparişler"));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(gomulu ? 0 : 6, gomulu ? 0 : 6, gomulu ? 0 : 6, gomulu ? 0 : 6);
    column->setSpacing(4);
    cxGridDBTableView1 = new tarvik::DataGrid(this);
    cxGridDBTableView1->setObjectName(QStringLiteral("cxGridDBTableView1"));
    SiparisGridiHazirla(cxGridDBTableView1, SiparisListesi::Bakiyeler, QStringLiteral("Bakiye Siparişler"));
    SiparisKolonlariniUygula(cxGridDBTableView1, SiparisListesi::Bakiyeler, bilgi.MusteriTipi(), gomulu);
    cxGridDBTableView1->setTable(&bakiyesepet);

    auto *serit = new QHBoxLayout;
    serit->setContentsMargins(0, 0, 0, 0);
    // In the tab the main window's legend right below explains the icons: one legend, and the room to
    // the list.
    if (!gomulu)
        serit->addWidget(tarvik::durumAciklamasi(this), 1);
    else
        serit->addStretch(1);
    yukleniyor = new tarvik::BusyIndicator(this);
    yukleniyor->setFixedSize(24, 24);
    yukleniyor->setAccessibleName(QStringLiteral("Yükleniyor"));
    yukleniyor->hide();
    serit->addWidget(yukleniyor);

    alt = new SiparisAltPanel(this);
    if (gomulu)
        alt->Button1->hide();
    column->addWidget(cxGridDBTableView1, 1);
    column->addLayout(serit);
    column->addWidget(alt);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->setAccessibleName(QStringLiteral("Bakiye Menüsü"));
    B1 = PopupMenu1->addAction(QStringLiteral("Bakiyeyi Sil"));
    PopupMenu1->addSeparator();
    B2 = PopupMenu1->addAction(QStringLiteral("Bakiye Değiştir"));
    PopupMenu1->addSeparator();
    F1 = PopupMenu1->addAction(QStringLiteral("Fiyat Değiştir"));
    F1->setVisible(bilgi.MusteriTipi() == 2);
    cxGridDBTableView1->setRowMenu(PopupMenu1);

    connect(B1, &QAction::triggered, this, &Tbakiyesiparisler::B1Click);
    connect(B2, &QAction::triggered, this, &Tbakiyesiparisler::B2Click);
    connect(F1, &QAction::triggered, this, &Tbakiyesiparisler::F1Click);
    connect(alt->Button1, &QPushButton::clicked, this, &Tbakiyesiparisler::Button1Click);
    connect(alt->Button2, &QPushButton::clicked, this, &Tbakiyesiparisler::Button2Click);
    connect(cxGridDBTableView1, &tarvik::DataGrid::resized, this, &Tbakiyesiparisler::cxGrid2Resize);
    connect(cxGridDBTableView1, &tarvik::DataGrid::focusedRecordChanged, this, &Tbakiyesiparisler::odakDegisti);
}

Tbakiyesiparisler::~Tbakiyesiparisler()
{
    // Late answers are dropped while the window is whole; then the grid lets go of the table.
    tarvik::dropContinuations(this);
    cxGridDBTableView1->setTable(nullptr);
}

void Tbakiyesiparisler::mesgul(bool on)
{
    isler_ += on ? 1 : -1;
    const bool m = isler_ > 0;
    yukleniyor->setVisible(m);
    cxGridDBTableView1->setEnabled(!m);
    for (QAction *a : {B1, B2, F1})
        a->setEnabled(!m);
    alt->Button2->setEnabled(!m);
}

// ---- loading --------------------------------------------------------------------------------------------

void Tbakiyesiparisler::BakiyeAlalim(std::function<void(bool)> sonra)
{
    if (mesgulMu()) {
        if (sonra)
            sonra(false);
        return;
    }
    mesgul(true);
    auto tablo = std::make_shared<tarvik::DataTable>();
    Baslat([ayar = bagim, tablo, carino = bilgi.CARINO()] {
        *tablo = tarvik::withCloneOnce(*ayar, [&](tarvik::TcpConnection &c) {
            TServerMethods1Client proxy(&c);
            const tarvik::TableReader *satirlar = proxy.BakiyelerVer2(carino);
            if (!satirlar)
                throw tarvik::ConversionError(QStringLiteral("Sipariş bakiyeleri için tablo gelmedi."));
            return satirlar->table();
        });
    })->Await(this, [this, tablo, sonra](std::exception_ptr hata) {
        mesgul(false);
        if (hata) {
            tarvik::showError(hata);
            if (sonra)
                sonra(false);
            return;
        }
        bakiyesepet.disableControls();
        bakiyesepet.assignDataPacket(std::move(*tablo));
        SayiBicimiAyarla(bakiyesepet);
        bakiyesepet.enableControls();
        ++bitenYuklemeler_;
        dipIdno_ = -1; // the footer of the focused line is fetched again
        ToplamHesapla();
        odakDegisti();
        cxGrid2Resize();
        if (sonra)
            sonra(true);
    });
}

void Tbakiyesiparisler::Goster()
{
    SiparisPenceresiYerlestir(this);
}

void Tbakiyesiparisler::ToplamHesapla()
{
    alt->ToplamYaz(SiparisToplamiHesapla(bakiyesepet));
    DipYaz();
}

void Tbakiyesiparisler::DipYaz()
{
    alt->DipYaz(asagi, false);
}

void Tbakiyesiparisler::odakDegisti()
{
    if (mesgulMu())
        return; // the load ends with the focused line's footer
    const tarvik::GridRow row = cxGridDBTableView1->focusedRecord();
    if (!row.isValid()) {
        if (bakiyesepet.recordCount() == 0 && dipIdno_ != 0) {
            // No line: no order to describe.
            dipIdno_ = 0;
            ++dipIstegi_;
            asagi.Kopyala(TSiparisDipAyrinti());
            DipYaz();
        }
        return;
    }
    const std::int32_t idno = row.value(QStringLiteral("IDNO")).toInt();
    if (idno == dipIdno_)
        return; // another line of the same order
    DipGetir(idno);
}

void Tbakiyesiparisler::DipGetir(std::int32_t idno)
{
    dipIdno_ = idno;
    const int istek = ++dipIstegi_;
    auto dip = std::make_shared<TSiparisDipAyrinti>();
    Baslat([ayar = bagim, dip, idno] {
        tarvik::withCloneOnce(*ayar, [&](tarvik::TcpConnection &c) {
            TServerMethods1Client proxy(&c);
            if (const TSiparisDipAyrinti *d = proxy.SiparisAytintisiDip(0, idno))
                dip->Kopyala(*d);
        });
    })->Await(this, [this, dip, istek](std::exception_ptr hata) {
        if (istek != dipIstegi_)
            return; // the focus has moved on: a later request answers
        if (hata) {
            dipIdno_ = -1; // asked again when the line is focused again
            tarvik::showError(hata);
            return;
        }
        asagi.Kopyala(*dip);
        DipYaz();
        ++yazilanDipler_;
    });
}

void Tbakiyesiparisler::cxGrid2Resize()
{
    tarvik::KolonGenislikAyarla(*cxGridDBTableView1);
}

// ---- the changes ----------------------------------------------------------------------------------------

bool Tbakiyesiparisler::odaktakiSatir(BakiyeSatiri &satir)
{
    if (mesgulMu())
        return false;
    const tarvik::GridRow row = cxGridDBTableView1->focusedRecord();
    if (!row.isValid() || row.sourceRow() >= bakiyesepet.recordCount())
        return false;
    try {
        bakiyesepet.setRecNo(row.sourceRow());
        satir = BakiyeSatiriOku(bakiyesepet);
    } catch (const std::exception &) {
        // A value the line should carry as a number does not read as one: nothing is sent.
        MesajGoster(QStringLiteral("Seçili bakiye satırı okunamadı: satırdaki bir sayı değeri geçersiz. Liste yenilenip tekrar "
                                   "deneyebilirsiniz."),
                    MesajTuru::Hata, MesajDugmesi::Tamam, MesajDugmesi::Tamam);
        return false;
    }
    return true;
}

void Tbakiyesiparisler::B1Click()
{
    BakiyeSatiri satir;
    if (!odaktakiSatir(satir))
        return;
    if (MesajGoster(QStringLiteral("Sipariş Bakiyesini Silmek İstiyor musunuz ?"), MesajTuru::Soru, MesajDugmesi::Evet | MesajDugmesi::Hayir,
                    MesajDugmesi::Hayir)
        != mrYes)
        return;
    BakiyeSil(satir);
}

void Tbakiyesiparisler::B2Click()
{
    BakiyeSatiri satir;
    if (!odaktakiSatir(satir))
        return;
    if (MesajGoster(QStringLiteral("Sipariş Bakiyesini Değiştirmek İstiyor musunuz ?"), MesajTuru::Soru,
                    MesajDugmesi::Evet | MesajDugmesi::Hayir, MesajDugmesi::Evet)
        != mrYes)
        return;
    // Sent from the open dialog: it closes when the server took the new balance.
    Tbakiyedegistir d(this);
    d.Doldur(satir, bilgi.MusteriTipi());
    d.gonder = [this, &d, satir] {
        const int yeni = d.yeniBakiye();
        if (yeni < 1) { // the box never holds less than 1
            d.Reddedildi(QStringLiteral("Yeni bakiye en az 1 olmalıdır."));
            return;
        }
        YeniBakiyeYaz(satir, yeni, {}, &d);
    };
    d.exec();
}

void Tbakiyesiparisler::F1Click()
{
    if (bilgi.MusteriTipi() != 2)
        return;
    BakiyeSatiri satir;
    if (!odaktakiSatir(satir))
        return;
    // Sent from the open dialog: a price the server refuses is said there, and what was typed stays.
    Tfiyatdegistir d(this);
    d.Doldur(satir.birimFiyat, satir.indirim1, satir.kdv);
    d.gonder = [this, &d, satir] { BakiyeFiyatiYaz(satir, d._fiyat->value(), d._iskonto->value(), {}, &d); };
    d.exec();
}

void Tbakiyesiparisler::degisiklikGonder(std::function<void(tarvik::TcpConnection &)> cagri, const QString &onay,
                                         std::function<void(bool)> bitti, DegisiklikDialogu *dialog)
{
    QPointer<DegisiklikDialogu> d(dialog);
    if (mesgulMu()) {
        if (d)
            d->Reddedildi(QStringLiteral("Liste yükleniyor; biraz sonra tekrar deneyin."));
        if (bitti)
            bitti(false);
        return;
    }
    mesgul(true);
    Baslat([ayar = bagim, cagri = std::move(cagri)] { tarvik::withCloneOnce(*ayar, cagri); })
        ->Await(this, [this, onay, bitti, d](std::exception_ptr hata) {
            mesgul(false);
            if (hata) {
                if (d)
                    d->Reddedildi(redMetni(hata)); // the dialog stays open with what was typed
                else
                    tarvik::showError(hata);
                if (bitti)
                    bitti(false);
                return;
            }
            if (d)
                d->Alindi();
            Q_EMIT bakiyelerDegisti();
            BakiyeAlalim([onay, bitti](bool yuklendi) {
                if (yuklendi && !onay.isEmpty())
                    MesajGoster(onay, MesajTuru::Bilgi, MesajDugmesi::Tamam, MesajDugmesi::Tamam);
                if (bitti)
                    bitti(yuklendi);
            });
        });
}

void Tbakiyesiparisler::BakiyeSil(const BakiyeSatiri &s, std::function<void(bool)> bitti)
{
    degisiklikGonder(
        [k = std::shared_ptr<const TSonucBilgisi>(kopya(bilgi)), s](tarvik::TcpConnection &c) {
            TServerMethods1Client(&c).BakiyeDuzenle(kopya(*k), s.stokno, s.sirano, s.stokharNo, s.miktar, s.kalan, s.barkod);
        },
        QString(), std::move(bitti));
}

void Tbakiyesiparisler::YeniBakiyeYaz(const BakiyeSatiri &s, int yeniBakiye, std::function<void(bool)> bitti, DegisiklikDialogu *dialog)
{
    degisiklikGonder(
        [k = std::shared_ptr<const TSonucBilgisi>(kopya(bilgi)), s, yeniBakiye](tarvik::TcpConnection &c) {
            TServerMethods1Client(&c).BakiyeDegistir(kopya(*k), s.stokno, s.sirano, s.stokharNo, yeniBakiye, yeniBakiye, s.barkod);
        },
        QStringLiteral("Bakiye Değiştirildi !"), std::move(bitti), dialog);
}

void Tbakiyesiparisler::BakiyeFiyatiYaz(const BakiyeSatiri &s, double fiyat, double iskonto, std::function<void(bool)> bitti,
                                         DegisiklikDialogu *dialog)
{
    degisiklikGonder(
        [k = std::shared_ptr<const TSonucBilgisi>(kopya(bilgi)), s, fiyat, iskonto](tarvik::TcpConnection &c) {
            TServerMethods1Client(&c).BakiyeFiyatDegistir(kopya(*k), 0, s.sirano, s.stokharNo, s.miktar, s.miktar, s.barkod, fiyat,
                                                         iskonto);
        },
        QStringLiteral("Fiyat Değiştirildi !"), std::move(bitti), dialog);
}

void Tbakiyesiparisler::Button1Click()
{
    close();
}

void Tbakiyesiparisler::reject()
{
    if (!gomulu)
        QDialog::reject();
}

void Tbakiyesiparisler::Button2Click()
{
    tarvik::excelKaydet(*cxGridDBTableView1, this);
}

// ---- the modal window -----------------------------------------------------------------------------------

void BakiyeleriGoster(const SiparisOrtami &o, std::function<void()> bitti, std::function<void(Tbakiyesiparisler &)> hazirla)
{
    if (!o.owner || !o.bagc)
        return;
    // The window is the context of its own load: freed with its owner, it drops the late answer.
    auto *w = new Tbakiyesiparisler(o.owner, *o.bagc, o.sbilgi);
    auto mesgul = MesgulTutucu::Basla(o.mesgul);
    w->BakiyeAlalim([w, mesgul, bitti, hazirla](bool yuklendi) mutable {
        if (yuklendi) {
            w->Goster();
            if (hazirla)
                hazirla(*w);
            mesgul.reset();
            w->exec();
        }
        w->deleteLater();
        mesgul.reset();
        if (bitti)
            bitti();
    });
}
