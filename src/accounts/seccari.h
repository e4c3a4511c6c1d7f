#pragma once
// "Cari Seçimi" (Tseccari): the sales representative's choice of the customer account to work for. The
// accounts are found by text or by the state of their baskets and orders (seven status buttons with their
// counts); the focused account's contact and balance data show beside the list; its reports come as PDF
// and its open order balances in the balances window. "Seç" (or a double-click) writes the account into
// the identity record and closes with OK; "Vazgeç" ends the program.
//
// Opened after a representative's login and by the main window's "Başka Cari Seç":
//
//   CariSecimiAc(this, bagc, sbilgi, [this](int sonuc) { ... });
//
// Every call runs in the background; while the list loads the window shows it is busy and a second
// search waits. The identity record must outlive the window.

#include "datatable.h"
#include "memtable.h"
#include "remote_connection.h"
#include "transfer_objects.h"

#include <QDate>
#include <QDialog>

#include <functional>
#include <memory>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class TServerMethods1Client;

namespace tarvik {
class BusyIndicator;
class DataGrid;
} // namespace tarvik

// The counts of the status buttons: the accounts with basket lines, and those with orders in each state.
struct CariSayilari
{
    std::int32_t sepet = 0;
    TTusSonuclari tus;
};

class Tseccari : public QDialog
{
    Q_OBJECT
public:
    // `bilgim` is the opener's identity record itself: a choice writes into it.
    Tseccari(QWidget *owner, const tarvik::RemoteConnection &bag, TSonucBilgisi &bilgim);
    ~Tseccari() override;

    std::unique_ptr<tarvik::RemoteConnection> bag; // the connection settings every call clones
    TSonucBilgisi &bilgim;
    tarvik::MemTable CARILER{QStringLiteral("CARILER")};

    QLineEdit *NEdit1; // the search text, in capitals as typed
    QToolButton *sBitBtn2, *sepettus, *alinditus, *onaylanditus, *goruldutus, *parcalihazirlandi, *hazirlanditus, *sevktus;
    tarvik::DataGrid *cxGrid1DBTableView1;
    QGroupBox *cariBilgileri;
    QLabel *carikod, *cariadi, *yetkili, *ozelkod, *anagrup, *altgrup, *adres, *vergi, *telefon, *fax, *gsm, *email, *indirim, *vade,
        *bakiye;
    QPushButton *Button1; // "Seç"
    QPushButton *Button2; // "Vazgeç"
    tarvik::BusyIndicator *yukleniyor;
    QMenu *PopupMenu1;
    QAction *C1, *B1, *CariAlSatTablosuSatcl1, *CariTopluAlacakVadeleri1;

    // The counters, fetched once before the window shows (SepetSayisi, TusSonuclariVer), on a worker.
    static CariSayilari SayilariGetir(const tarvik::RemoteConnection &ayar, const TSonucBilgisi &bilgi);
    // Their captions: the basket's count empty below 1, the six order counts always.
    void SayilariYaz(const CariSayilari &s);

    // The search text as sent: every dotless "ı" made "i", the blanks around it stripped.
    static QString AramaMetniDuzelt(const QString &metin);
    // The list by the search text (CariAra) and by a status (CariSepetVer, 1–7), in the background. A list
    // asked for while one loads is ignored. A failure keeps the list as it was and is shown.
    void CariAraListele(std::function<void()> sonra = {});
    void CariSepetListele(int n, std::function<void()> sonra = {});
    // "Seç" and a double-click: an account with CARINO above 0 goes into the identity record and the window
    // closes with OK; otherwise nothing happens.
    void CariSec();
    // An account report as PDF: saved as "rapor<report + account>.pdf" in the documents folder (created when
    // missing) and opened; when the desktop names no documents folder an error box says so and nothing is
    // requested. `bitti` runs in every case.
    void RaporAl(int rapor, std::int32_t carino, const QString &satici, const QDate &tarih1, const QDate &tarih2,
                 std::function<void()> bitti = {});
    void C1Click();
    void B1Click();
    void CariAlSatTablosuSatcl1Click();
    void CariTopluAlacakVadeleri1Click();
    void Button2Click();

    bool mesgulMu() const { return isler_ > 0; }
    // Lists loaded (for tests).
    int bitenListeler() const { return bitenListeler_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void listele(std::function<tarvik::DataTable(TServerMethods1Client &, std::unique_ptr<TSonucBilgisi>)> cagri,
                 std::function<void()> sonra);
    void mesgul(bool on);
    void DetayYaz();
    QLabel *detaySatiri(class QGridLayout *rows, int row, const QString &caption, Qt::Alignment alignment = Qt::AlignLeft);

    int isler_ = 0;
    int bitenListeler_ = 0;
};

// Opens the customer selection over `owner`: the counters load in the background, then the window shows
// modally. `bitti` gets 1 when an account was chosen (it is in `bilgim` now), 0 when the window was closed
// without a choice, -1 when the counters could not be loaded (the error has been shown; no window).
// "Vazgeç" ends the program. `bilgim` and `bag` must outlive the flow; nothing runs when `owner` is gone.
void CariSecimiAc(QWidget *owner, const tarvik::RemoteConnection &bag, TSonucBilgisi &bilgim, std::function<void(int sonuc)> bitti);
