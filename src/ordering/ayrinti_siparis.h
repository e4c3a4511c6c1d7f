#pragma once
// The order detail "Sipariş Ayrıntısı" (Tayrinti_siparis): the lines of one sent order with their totals
// and the order's footer, read-only, with the grid's Excel copy. The main window opens it from the
// previous orders ("Siparişi İncele", a double-click on an order):
//
//   SiparisAyrintisiGoster(siparisOrtami(), idno);
//
// The lines and the footer are fetched in the background (the opener shows its busy state meanwhile);
// the window is filled, then shown modally and freed.

#include "datatable.h"
#include "memtable.h"
#include "remote_connection.h"
#include "hizlisiparis.h"
#include "siparisdip.h"
#include "stokayarinti.h"
#include "transfer_objects.h"

#include <QDialog>

namespace tarvik {
class DataGrid;
}

class Tayrinti_siparis : public QDialog
{
    Q_OBJECT
public:
    explicit Tayrinti_siparis(QWidget *owner = nullptr);
    ~Tayrinti_siparis() override;

    tarvik::MemTable sepet{QStringLiteral("sepet")};
    TSiparisDipAyrinti asagi; // the order's footer; empty until filled
    tarvik::DataGrid *cxGridDBTableView1;
    SiparisAltPanel *alt;
    QPushButton *Button3; // "Siparişi Tekrarla": shown when the opener can take the lines
    // The result of a close by "Siparişi Tekrarla".
    static constexpr int kTekrarla = 2;

    // The totals of every line (TUTAR, INDIRIMTUTAR; the VAT at 18 %), then DipBilgileriYaz.
    void SepetHesapla();
    // The footer into the labels and memos (with the seller's note), then the window's place and size:
    // 50 px from the screen's left, the screen's width less 100 and its height less 150.
    void DipBilgileriYaz();
    // Each visible column: its weight's share of the grid's width.
    void SutunGenislikleriniAyarla();
    void Button1Click(); // "Kapat"
    void Button2Click(); // "Excel Kaydet"
    void Button3Click(); // "Siparişi Tekrarla": closes with kTekrarla
};

// One step of the fetch, on any thread, through a clone of `ayar` opened with the connection check. False
// when the check failed (nothing else happened); the call's own errors propagate.
bool SiparisSatirlariGetir(const tarvik::RemoteConnection &ayar, std::int32_t carino, std::int32_t idno, tarvik::DataTable &hedef);
// The footer is asked for with the account number 0: the order number alone names it.
bool SiparisDipGetir(const tarvik::RemoteConnection &ayar, std::int32_t idno, TSiparisDipAyrinti &hedef);

// Opens the detail of order `idno` of the account of `o.sbilgi`. Returns at once: the two steps run in the
// background while the opener is busy (o.mesgul). A step whose connection check failed shows the
// connection error and leaves its part empty (the window still opens); an error of a call is shown and
// the window is not. `bitti` runs when it is all over.
// With `tekrarla`, the window offers "Siparişi Tekrarla": it closes and hands the order's lines over.
void SiparisAyrintisiGoster(const SiparisOrtami &o, std::int32_t idno, std::function<void()> bitti = {},
                            std::function<void(std::vector<ListeKalemi>)> tekrarla = {});
