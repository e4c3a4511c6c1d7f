#pragma once
// The stock dialog "Sepete Ekle" and the add-to-basket flow around it.
//
// The main window opens the dialog from a row of the stock list (`stok`), the new stocks (`YENILER`), the
// campaign stocks (`kampstok`) or a basket line (`sepet`):
//
//   StokSec(siparisOrtami(), StokKaynagi::StokListesi, stok, stokno, sepet);  // double-click on a list row
//   SepetSatirDegistir(siparisOrtami(), sepet, sirano);                        // "Satır Değiştir" on the basket
//
// A stock that already has a basket line always opens the dialog on that line and changes it. The row's
// values are read once, before anything else happens, so a list reloaded meanwhile does not change what
// is sent.
//
// The flows call the server in the background (Baslat/Await, with the opener as the context): the
// basket reload before the dialog when the basket is not loaded yet, the picture of a new-stocks or
// campaign row before the dialog shows, the add or change after it closed, the reload after that. The
// functions return at once; the opener stays responsive and shows its busy state (SiparisOrtami::mesgul)
// until the flow has ended. One flow runs at a time: a second one started meanwhile is ignored.

#include "memtable.h"
#include "remote_connection.h"
#include "transfer_objects.h"
#include "tutarlar.h"

#include <QDialog>
#include <QImage>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace tarvik {
class CurrencyBox;
class SpinBox;
} // namespace tarvik

// What an action of the ordering windows needs from the main window.
struct SiparisOrtami
{
    // The opener: dialogs are centred on it, and it is the context of the flow's continuations (a flow
    // without one does nothing). The tables handed to a flow must live as long as it.
    QWidget *owner = nullptr;
    tarvik::RemoteConnection *bagc = nullptr; // the template connection; each call opens a clone of it
    TSonucBilgisi sbilgi;                      // a copy of the identity record, taken when the action starts
    // Reloads the basket (the basket tab's reload), then calls `sonra` with true when it was reloaded.
    std::function<void(std::function<void(bool yenilendi)> sonra)> SepetYenile;
    // A flow starts (true) and has ended (false): the opener shows that it is busy and keeps what would
    // change the basket meanwhile disabled.
    std::function<void(bool)> mesgul;
};

// The one ordering flow that runs, held by the flow's continuations: made by Basla (null while another
// flow runs), it ends the opener's busy state and lets the next flow start when the last continuation
// holding it has run or been dropped.
class SiparisAkisi
{
public:
    static std::shared_ptr<SiparisAkisi> Basla(const SiparisOrtami &o);
    ~SiparisAkisi();
    SiparisAkisi(const SiparisAkisi &) = delete;
    SiparisAkisi &operator=(const SiparisAkisi &) = delete;
    static bool suruyor();

private:
    explicit SiparisAkisi(std::function<void(bool)> mesgul);
    std::function<void(bool)> mesgul_;
};

// Where the dialog's row comes from.
enum class StokKaynagi { StokListesi, Yeniler, Kampanyali, Sepet };

// The values of one source row that the dialog shows and the send uses.
struct StokSatiri
{
    StokKaynagi kaynak = StokKaynagi::StokListesi;
    std::int32_t stokno = 0; // STOK_STOKNO; for a basket line its STOKNO
    std::int32_t sirano = 0; // basket line number SIRANO (basket lines only)
    QString barkod, adi, marka, finishkod, model, indirimyazi;
    double kdv = 0, fiyat = 0, ind1 = 0, ind2 = 0, ind3 = 0, ind4 = 0;
    std::int32_t k = 0;      // campaign flag of the lists: 0 normal price, above 0 campaign price
    double miktar = 1;       // MIKTAR of a basket line
    double listeFiyati = 0;    // LISTEFIYAT1 of a list row when the list has it
    double kampanyaFiyati = 0; // KAMPFIYAT of a list row: above 0 when the stock has a campaign price
};

// Reads the current row of a list or of the basket. Raises DatabaseError when a column is missing.
StokSatiri StokSatiriOku(const tarvik::MemTable &tablo, StokKaynagi kaynak);

// The quantity box's text as a quantity: a whole number from 1 to 10000. False for anything else.
bool AdetOku(const QString &metin, double &miktar);

// The picture area of the dialog: the picture centred and scaled to fit, keeping its proportions; a drawn
// placeholder until a picture is set.
class ResimAlani : public QWidget
{
public:
    explicit ResimAlani(QWidget *parent = nullptr);
    void setResim(const QImage &resim);
    bool hasPicture() const { return !resim_.isNull(); }
    const QImage &resim() const { return resim_; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QImage resim_;
};

class Tstokayarinti : public QDialog
{
    Q_OBJECT
public:
    explicit Tstokayarinti(QWidget *owner = nullptr);
    ~Tstokayarinti() override;

    // Set by the opener (Doldur sets them from the row).
    double kdvoran = 0;
    double ind1 = 0, ind2 = 0, ind3 = 0, ind4 = 0;
    std::int32_t _stokno = 0; // the picture request's stock number; 0 when the opener does not set it

    QLabel *barkod, *adi, *finishkod, *marka, *model;
    ResimAlani *Image1;
    tarvik::SpinBox *adet;
    QLabel *Label2;
    tarvik::CurrencyBox *birimfiyat;
    QLabel *indirimoran;
    tarvik::CurrencyBox *indtutar, *kdvdahiltutar, *geneltutar;
    QPushButton *ParcaliTus1; // "Sipariş ekle"
    QPushButton *ParcaliTus2; // "Vazgeç"
    QPushButton *FiyatAyrintisiTus; // "Fiyat Ayrıntısı"

    // Fills labels, rates, price and quantity from a row, after its source; the price box is editable for
    // the representative types 1 and 2 except on campaign rows.
    void Doldur(const StokSatiri &satir, std::int32_t musteriTipi);

    // Recomputes the discount, the VAT-inclusive unit price and the line total.
    void TutarlariHesapla();
    // Every step of the price as the dialog stands (its price, quantity, VAT and rates, and the row's list
    // and campaign prices); "Fiyat Ayrıntısı" shows it.
    FiyatAyrintisi fiyatAyrintisi() const;
    void FiyatAyrintisiClick();
    // Starts the picture download of `_stokno` on a pool thread; the last one to finish wins, and one that
    // ends after the dialog is gone is dropped.
    void ResimGoster();
    // The download itself (runs on a pool thread): the body of a GET answered with a success status;
    // empty on any failure, an error status (404, 500…) included.
    static QByteArray GosterYeni(const QString &adres);

    // "Sipariş ekle" and Enter in the quantity box: closes with OK when the quantity is a whole number
    // from 1 to 10000, otherwise says so and stays open.
    void ParcaliTus1Click();
    // The quantity of an OK close.
    double miktar() const { return miktar_; }
    // The quantity box's text as the user left it (a box cleared by the user stays empty here even when
    // the box puts its last value back on leaving).
    QString adetMetni() const { return adetMetni_; }

    // Picture downloads started and not yet finished, in every dialog (for tests).
    static int suranIndirmeler() { return indirmeler_.load(); }

protected:
    bool event(QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    double miktar_ = 0;
    double listeFiyati_ = 0, kampanyaFiyati_ = 0;
    QString adetMetni_ = QStringLiteral("1");
    static std::atomic<int> indirmeler_;
};

// --- The flow of the main window. Each returns at once; see the top of this file.

// A double-click on a row of the stock list, the new stocks or the campaign stocks, for stock `stokno`:
// positions `liste` on the stock, loads the basket when it is not loaded yet, and opens the change of the
// stock's basket line when it has one, else the add from the list.
void StokSec(const SiparisOrtami &o, StokKaynagi kaynak, tarvik::MemTable &liste, std::int32_t stokno, tarvik::MemTable &sepet);

// The dialog on the current row of a list, then SepeteEkle on OK.
void StokListesindenEkle(const SiparisOrtami &o, tarvik::MemTable &stok, std::int32_t stokno);
void YenilerdenEkle(const SiparisOrtami &o, tarvik::MemTable &yeniler, std::int32_t stokno);
void KampanyalidanEkle(const SiparisOrtami &o, tarvik::MemTable &kampstok, std::int32_t stokno);

// The dialog on basket line `sirano`, then SatirGuncelle on OK.
void SepetSatirDegistir(const SiparisOrtami &o, tarvik::MemTable &sepet, std::int32_t sirano);

// Sends a new line built from a list row (its price and rates, never a price typed in the dialog); reloads
// the basket when the server answers 1. `bitti` gets the server's answer, or -1 when none came (the error
// has been shown).
void SepeteEkle(const SiparisOrtami &o, const StokSatiri &satir, double miktar, std::function<void(std::int32_t)> bitti = {});

// Sends the change of a basket line with the dialog's quantity and price, then reloads the basket (also
// after an error of the call, which is shown after the reload). `bitti` gets the server's answer, or -1.
void SatirGuncelle(const SiparisOrtami &o, const StokSatiri &satir, double miktar, double fiyat,
                   std::function<void(std::int32_t)> bitti = {});

// Loads the stock picture from ResimVer5 in the background and hands it to `sonra` on the thread of
// `context` (dropped when `context` is gone): only a JPEG whose byte count is the reported one; a null
// picture otherwise. A failed connection shows the connection error, an error of the call a plain box
// with its class name and message, before `sonra` runs.
void ResimYukle(QObject *context, const tarvik::RemoteConnection &bagc, std::int32_t stokno, std::function<void(const QImage &)> sonra);
