#include "tumsiparisler.h"

#include "await.h"
#include "datagrid.h"
#include "errors.h"
#include "gridexport.h"
#include "servermethods.h"
#include "siparisdip.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

Ttumsiparisler::Ttumsiparisler(QWidget *owner, const tarvik::RemoteConnection &bagc, const TSonucBilgisi &bilgi_, std::int32_t stokno_)
    : QDialog(owner), bagim(bagc.clone()), stokno(stokno_)
{
    bilgi.Kopyala(bilgi_);
    setWindowTitle(QStringLiteral("Sipariş Hareketleri"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setSizeGripEnabled(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    cxGridDBTableView1 = new tarvik::DataGrid(this);
    cxGridDBTableView1->setObjectName(QStringLiteral("cxGridDBTableView1"));
    SiparisGridiHazirla(cxGridDBTableView1, SiparisListesi::Hareketler, QStringLiteral("Sipariş Hareketleri"));
    SiparisKolonlariniUygula(cxGridDBTableView1, SiparisListesi::Hareketler, bilgi.MusteriTipi());
    cxGridDBTableView1->setTable(&bakiyesepet);
    // The columns share the grid's width, each read whole where it is a number or a code.
    connect(cxGridDBTableView1, &tarvik::DataGrid::resized, this, [this] { cxGridDBTableView1->applyWeights(); });
    Button2 = new QPushButton(QStringLiteral("Excel Kaydet"), this);
    Button1 = new QPushButton(QStringLiteral("Kapat"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton *b : {Button2, Button1}) {
        b->setMinimumSize(130, 36);
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    column->addWidget(cxGridDBTableView1, 1);
    column->addLayout(buttons);
    connect(Button1, &QPushButton::clicked, this, &Ttumsiparisler::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &Ttumsiparisler::Button2Click);
}

Ttumsiparisler::~Ttumsiparisler()
{
    cxGridDBTableView1->setTable(nullptr);
}

tarvik::DataTable Ttumsiparisler::Getir(const tarvik::RemoteConnection &ayar, std::int32_t carino, std::int32_t stokno)
{
    return tarvik::withCloneOnce(ayar, [&](tarvik::TcpConnection &c) {
        TServerMethods1Client proxy(&c);
        const tarvik::TableReader *satirlar = proxy.TumSiparislerVer(carino, stokno);
        if (!satirlar)
            throw tarvik::ConversionError(QStringLiteral("Sipariş hareketleri için tablo gelmedi."));
        return satirlar->table();
    });
}

void Ttumsiparisler::Doldur(tarvik::DataTable satirlar)
{
    bakiyesepet.disableControls();
    bakiyesepet.assignDataPacket(std::move(satirlar));
    SayiBicimiAyarla(bakiyesepet);
    bakiyesepet.enableControls();
}

void Ttumsiparisler::Goster()
{
    SiparisPenceresiYerlestir(this, 50);
}

void Ttumsiparisler::Button1Click()
{
    close();
}

void Ttumsiparisler::Button2Click()
{
    tarvik::excelKaydet(*cxGridDBTableView1, this);
}

void TumSiparisleriGoster(const SiparisOrtami &o, std::int32_t stokno, std::function<void()> bitti)
{
    if (!o.owner || !o.bagc)
        return;
    auto ayar = std::shared_ptr<const tarvik::RemoteConnection>(o.bagc->clone());
    auto satirlar = std::make_shared<tarvik::DataTable>();
    const TSonucBilgisi bilgi = o.sbilgi;
    auto mesgul = MesgulTutucu::Basla(o.mesgul);
    QWidget *owner = o.owner;
    Baslat([ayar, satirlar, carino = bilgi.CARINO(), stokno] { *satirlar = Ttumsiparisler::Getir(*ayar, carino, stokno); })
        ->Await(owner, [owner, ayar, satirlar, bilgi, stokno, mesgul, bitti](std::exception_ptr hata) mutable {
            if (hata) {
                tarvik::showError(hata);
            } else {
                Ttumsiparisler w(owner, *ayar, bilgi, stokno);
                w.Doldur(std::move(*satirlar));
                w.Goster();
                mesgul.reset();
                w.exec();
            }
            if (bitti)
                bitti();
        });
}
