#pragma once
// The documents behind the movements of the account statement: the invoice "Evrak Ayrıntısı"
// (Tayrinti_fatura: its lines, header data and totals) and the collection "Evrak Ayrıntı"
// (Tayrinti_tahsilat: its lines and, for a card payment, the receipt as a PDF). The main window opens
// them from the statement ("Hareket İncele", a double-click on a movement):
//
//   switch (EvrakTuru(turadi)) {
//   case HareketBelgesi::Fatura: FaturaGoster(siparisOrtami(), idno); break;
//   case HareketBelgesi::Tahsilat: TahsilatGoster(siparisOrtami(), idno); break;
//   case HareketBelgesi::Yok: break;
//   }
//
// Everything is fetched in the background while the opener shows its busy state; the window is filled,
// then shown modally and freed. Both windows are read-only and copy their grid to Excel.

#include "datatable.h"
#include "memtable.h"
#include "remote_connection.h"
#include "stokayarinti.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace tarvik {
class DataGrid;
}

// The document a statement movement opens, by its type name.
enum class HareketBelgesi { Yok = 0, Tahsilat = 1, Fatura = 2 };

// "Tahsilat" and "Tediye" (exactly) open the collection; any other name containing "Fatura" (case
// counts) the invoice; anything else nothing.
HareketBelgesi EvrakTuru(const QString &turadi);

// ---- the invoice ------------------------------------------------------------------------------------------

class Tayrinti_fatura : public QDialog
{
    Q_OBJECT
public:
    explicit Tayrinti_fatura(QWidget *owner = nullptr);
    ~Tayrinti_fatura() override;

    tarvik::MemTable fatura{QStringLiteral("fatura")}; // the invoice lines, in the grid
    tarvik::MemTable alt{QStringLiteral("alt")};       // the invoice totals; its current row is read
    tarvik::DataGrid *cxGrid1DBTableView1;

    // "Evrak Bilgileri": the invoice's date, kind, representative, number and term.
    QLabel *tarihl, *cinsl, *temsilcil, *evraknol, *vadel;
    // The totals: "Toplam:", "İndirim Toplam:", "Ara Toplam:", "Vergi:", "Genel Toplam:".
    QLabel *toplaml, *indiriml, *aratoplaml, *vergil, *geneltoplaml;
    QPushButton *Kapat;   // "Kapat"
    QPushButton *Button2; // "Excel Kaydet"

    // The loaded rows into the tables (display updates suspended meanwhile).
    void Doldur(tarvik::DataTable satirlar, tarvik::DataTable toplamlar);
    // The columns fitted to their content within the grid's width (in one update bracket), then
    // EvrakBilgisiYaz.
    void EnIyile();
    // The totals from alt's current row and the header from fatura's (as the grid shows them), the
    // window's place (40 px from the screen's left, its width less 80, its height less 150) and the
    // money mask "#,###,##0.00" on fatura's floating-point columns.
    void EvrakBilgisiYaz();
    void SutunGenislikleriniAyarla();
    void KapatClick();
    void Button2Click();
};

// ---- the collection ---------------------------------------------------------------------------------------

class Tayrinti_tahsilat : public QDialog
{
    Q_OBJECT
public:
    explicit Tayrinti_tahsilat(QWidget *owner = nullptr);
    ~Tayrinti_tahsilat() override;

    tarvik::MemTable TAH{QStringLiteral("TAH")}; // the collection lines, in the grid
    // The connection settings "PDF Al" opens its own connection with; set by the opener.
    std::shared_ptr<const tarvik::RemoteConnection> con;
    // The card payment of the collection; above 0 when its receipt exists.
    std::int32_t sirano = 0;
    tarvik::DataGrid *cxGrid1DBTableView1;
    QPushButton *belgeyaz; // "PDF Al", only for a card payment
    QPushButton *Kapat;    // "Kapat"
    QPushButton *Button2;  // "Excel Kaydet"

    // The loaded rows into TAH (display updates suspended meanwhile).
    void Doldur(tarvik::DataTable satirlar);
    // The money mask on TAH's floating-point columns.
    void EnIyile();
    // Centred on the opener's window, kept on its screen.
    void SahibinOrtasinaYerlestir();
    // The payment number; "PDF Al" is shown only when it is above 0.
    void OdemeNumarasiVer(std::int32_t no);
    // The receipt's file: the documents folder, "/sanalposodeme", the payment number, ".pdf"; empty
    // when the documents folder is unknown.
    QString BelgeDosyasi() const;
    // "PDF Al": the receipt saved under BelgeDosyasi() (an older one deleted first) and opened. The
    // button stays disabled until the download has ended.
    void belgeyazClick();
    void KapatClick();
    void Button2Click();
    // Downloads that have ended, whatever their outcome.
    int bitenIndirmeler() const { return bitenIndirmeler_; }

private:
    int bitenIndirmeler_ = 0;
};

// ---- loading, on any thread ---------------------------------------------------------------------------------

// Each is one step through a clone of `ayar` opened with the connection check. False when the check
// failed (nothing else happened); the call's own errors propagate.
// The invoice lines of movement `idno` of account `carino`.
bool FaturaAl(const tarvik::RemoteConnection &ayar, std::int32_t carino, std::int32_t idno, tarvik::DataTable &hedef);
// The invoice's totals.
bool FaturaAltAl(const tarvik::RemoteConnection &ayar, std::int32_t idno, tarvik::DataTable &hedef);
// The collection lines and, on the same connection, the card payment's number (0: none).
bool TahsilatAl(const tarvik::RemoteConnection &ayar, std::int32_t idno, tarvik::DataTable &hedef, std::int32_t &sirano);

// ---- the flows ----------------------------------------------------------------------------------------------

// Opens the invoice of movement `idno` of the account of `o.sbilgi`. Returns at once; the opener is busy
// (o.mesgul) until the window is open. Both loads are tried; each whose connection check failed shows the
// connection error, and then the window is not shown. An error of a call is shown and the window is not.
// `bitti` runs when it is all over.
void FaturaGoster(const SiparisOrtami &o, std::int32_t idno, std::function<void()> bitti = {});

// Opens the collection of movement `idno`. Returns at once; the opener is busy until the window is open.
// When the connection check fails the connection error is shown and the window opens with no lines and
// without "PDF Al"; an error of a call is shown and the window is not. `bitti` runs when it is all over.
void TahsilatGoster(const SiparisOrtami &o, std::int32_t idno, std::function<void()> bitti = {});
