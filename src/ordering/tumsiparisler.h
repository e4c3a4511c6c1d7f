#pragma once
// The order movements "Sipariş Hareketleri" (Ttumsiparisler): the account's order lines with what was
// delivered and what remains, for one stock or, with stock number 0, for all. Read-only, with the grid's
// Excel copy. The main window opens it from the previous orders ("Tüm Siparişler", stock 0) and the
// stock list ("Siparişleri Göster", the focused stock):
//
//   TumSiparisleriGoster(siparisOrtami(), stokno);
//
// The lines are fetched in the background on the window's own connection clone, opened with one attempt;
// an error is shown and the window is not.

#include "datatable.h"
#include "memtable.h"
#include "remote_connection.h"
#include "stokayarinti.h"
#include "transfer_objects.h"

#include <QDialog>

#include <memory>

class QPushButton;

namespace tarvik {
class DataGrid;
}

class Ttumsiparisler : public QDialog
{
    Q_OBJECT
public:
    // `bilgi` is copied; the user-type rules are applied from it.
    Ttumsiparisler(QWidget *owner, const tarvik::RemoteConnection &bagc, const TSonucBilgisi &bilgi, std::int32_t stokno);
    ~Ttumsiparisler() override;

    std::unique_ptr<tarvik::RemoteConnection> bagim; // the window's own clone of the main connection
    TSonucBilgisi bilgi;
    std::int32_t stokno = 0;
    tarvik::MemTable bakiyesepet{QStringLiteral("bakiyesepet")};
    tarvik::DataGrid *cxGridDBTableView1;
    QPushButton *Button1; // "Kapat"
    QPushButton *Button2; // "Excel Kaydet"

    // The fetch, on any thread: TumSiparislerVer through a clone of `bagim`'s settings opened with one
    // attempt. Raises ConnectionError when the server cannot be reached, the call's error when it fails.
    static tarvik::DataTable Getir(const tarvik::RemoteConnection &ayar, std::int32_t carino, std::int32_t stokno);
    // The fetched lines into the list, numbers with the mask "#,###,##0.00".
    void Doldur(tarvik::DataTable satirlar);
    // At 50, 50, the screen's width less 100 and its height less 150.
    void Goster();
    void Button1Click();
    void Button2Click();
};

// Opens the order movements of stock `stokno` (0: all stocks) for the account of `o.sbilgi`. Returns at
// once; the opener is busy (o.mesgul) until the window is filled. `bitti` runs when it is all over.
void TumSiparisleriGoster(const SiparisOrtami &o, std::int32_t stokno, std::function<void()> bitti = {});
