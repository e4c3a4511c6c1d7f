#include "ayrinti_siparis.h"

#include "await.h"
#include "datagrid.h"
#include "errors.h"
#include "gridexport.h"
#include "messages.h"
#include "servermethods.h"

#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

Tayrinti_siparis::Tayrinti_siparis(QWidget *owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Sipariş Ayrıntısı"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setSizeGripEnabled(true);
    resize(1284, 602);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    cxGridDBTableView1 = new tarvik::DataGrid(this);
    cxGridDBTableView1->setObjectName(QStringLiteral("cxGridDBTableView1"));
    SiparisGridiHazirla(cxGridDBTableView1, SiparisListesi::Ayrinti, QStringLiteral("Sipariş Satırları"));
    cxGridDBTableView1->setTable(&sepet);
    alt = new SiparisAltPanel(this);
    column->addWidget(cxGridDBTableView1, 1);
    column->addWidget(alt);
    connect(cxGridDBTableView1, &tarvik::DataGrid::resized, this, &Tayrinti_siparis::SutunGenislikleriniAyarla);
    connect(alt->Button1, &QPushButton::clicked, this, &Tayrinti_siparis::Button1Click);
    connect(alt->Button2, &QPushButton::clicked, this, &Tayrinti_siparis::Button2Click);
    Button3 = new QPushButton(QStringLiteral("Siparişi Tekrarla"), alt);
    Button3->setToolTip(QStringLiteral("Bu siparişin satırlarını bugünün fiyatlarıyla yeniden sepete ekler"));
    Button3->setMinimumSize(130, 40);
    Button3->setAutoDefault(false);
    Button3->hide();
    alt->tuslar->insertWidget(2, Button3);
    connect(Button3, &QPushButton::clicked, this, &Tayrinti_siparis::Button3Click);
}

void Tayrinti_siparis::Button3Click()
{
    done(kTekrarla);
}

Tayrinti_siparis::~Tayrinti_siparis()
{
    // The grid lets go of the table before the table goes.
    cxGridDBTableView1->setTable(nullptr);
}

void Tayrinti_siparis::SepetHesapla()
{
    sepet.disableControls();
    const SiparisToplami t = SiparisToplamiHesapla(sepet);
    alt->ToplamYaz(t);
    sepet.enableControls();
    DipBilgileriYaz();
}

void Tayrinti_siparis::DipBilgileriYaz()
{
    alt->DipYaz(asagi, true);
    SiparisPenceresiYerlestir(this);
}

void Tayrinti_siparis::SutunGenislikleriniAyarla()
{
    cxGridDBTableView1->applyWeights();
}

void Tayrinti_siparis::Button1Click()
{
    close();
}

void Tayrinti_siparis::Button2Click()
{
    tarvik::excelKaydet(*cxGridDBTableView1, this);
}

// ---- fetching ---------------------------------------------------------------------------------------------

namespace {

// The clone of one step, opened with the check; empty when the check failed.
std::optional<tarvik::ClonedConnection> &ac(std::optional<tarvik::ClonedConnection> &c, const tarvik::RemoteConnection &ayar)
{
    try {
        c.emplace(ayar);
    } catch (const tarvik::TransportSecurityError &) {
        throw; // refused for its security: what happened is shown, not the connection text
    } catch (const tarvik::ConnectionError &) {
        c.reset(); // the step is skipped; its caller says so
    }
    return c;
}

} // namespace

bool SiparisSatirlariGetir(const tarvik::RemoteConnection &ayar, std::int32_t carino, std::int32_t idno, tarvik::DataTable &hedef)
{
    std::optional<tarvik::ClonedConnection> c;
    if (!ac(c, ayar))
        return false;
    TServerMethods1Client proxy(&c->connection());
    const tarvik::TableReader *satirlar = proxy.SiparisAyrintisi2(carino, idno);
    if (!satirlar)
        throw tarvik::ConversionError(QStringLiteral("Sipariş satırları için tablo gelmedi."));
    hedef = satirlar->table();
    return true;
}

bool SiparisDipGetir(const tarvik::RemoteConnection &ayar, std::int32_t idno, TSiparisDipAyrinti &hedef)
{
    std::optional<tarvik::ClonedConnection> c;
    if (!ac(c, ayar))
        return false;
    TServerMethods1Client proxy(&c->connection());
    if (const TSiparisDipAyrinti *dip = proxy.SiparisAytintisiDip(0, idno))
        hedef.Kopyala(*dip);
    return true;
}

void SiparisAyrintisiGoster(const SiparisOrtami &o, std::int32_t idno, std::function<void()> bitti,
                            std::function<void(std::vector<ListeKalemi>)> tekrarla)
{
    if (!o.owner || !o.bagc)
        return;
    struct Yuk
    {
        bool satirlar = false, dip = false;
        tarvik::DataTable tablo;
        TSiparisDipAyrinti asagi;
    };
    auto yuk = std::make_shared<Yuk>();
    auto ayar = std::shared_ptr<const tarvik::RemoteConnection>(o.bagc->clone());
    const std::int32_t carino = o.sbilgi.CARINO();
    auto mesgul = MesgulTutucu::Basla(o.mesgul);
    QWidget *owner = o.owner;
    Baslat([yuk, ayar, carino, idno] {
        yuk->satirlar = SiparisSatirlariGetir(*ayar, carino, idno, yuk->tablo);
        yuk->dip = SiparisDipGetir(*ayar, idno, yuk->asagi);
    })->Await(owner, [owner, yuk, mesgul, bitti, tekrarla](std::exception_ptr hata) mutable {
        if (hata) {
            tarvik::showError(hata);
        } else {
            for (const bool geldi : {yuk->satirlar, yuk->dip})
                if (!geldi)
                    MesajGoster(kBaglantiKurulamiyor, MesajTuru::Hata, MesajDugmesi::Tamam, MesajDugmesi::Tamam);
            Tayrinti_siparis w(owner);
            std::vector<ListeKalemi> kalemler;
            if (yuk->satirlar)
                kalemler = SiparisKalemleri(yuk->tablo);
            w.Button3->setVisible(static_cast<bool>(tekrarla));
            w.Button3->setEnabled(!kalemler.empty());
            if (yuk->satirlar) {
                w.sepet.disableControls();
                w.sepet.assignDataPacket(std::move(yuk->tablo));
                SayiBicimiAyarla(w.sepet);
                w.sepet.enableControls();
            }
            if (yuk->dip)
                w.asagi.Kopyala(yuk->asagi);
            w.SepetHesapla();
            mesgul.reset(); // the opener is not busy while the window is open
            if (w.exec() == Tayrinti_siparis::kTekrarla && tekrarla)
                tekrarla(std::move(kalemler));
        }
        if (bitti)
            bitti();
    });
}
