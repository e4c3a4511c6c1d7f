#pragma once
// The open balances "Bakiye Siparişler" (Tbakiyesiparisler): the account's order lines that still wait to
// be delivered, the footer of the focused line's order, the totals, and the three changes of a balance:
// "Bakiyeyi Sil" (nothing more is delivered), "Bakiye Değiştir" (a new balance quantity) and, for user
// type 2, "Fiyat Değiştir" (a new price and discount for the rest). Each change is one call, then the list
// is reloaded.
//
// Shown three ways: embedded in the main window's "Bakiyeler" tab (built on every show, freed on every
// hide), as a modal window from "Sipariş Bakiyeleriniz" (BakiyeleriGoster), and for another account from
// the customer selection (which makes the window with that account's identity record and loads it).
//
// Every call runs in the background on a clone of the connection settings, opened with one attempt. While
// the list loads or a change is sent, the window is busy: its indicator turns, the list and its menu wait,
// and a second change cannot start. An error is shown through the application's error display; a failed
// load leaves the window unshown, a failed change neither reloads nor confirms. "Bakiye Değiştir" and
// "Fiyat Değiştir" send from their open dialog: a change the server refuses is said in its words in the
// dialog, which stays open with what was typed. A focused line that cannot be read is one error message.

#include "bakiyedialoglari.h"
#include "memtable.h"
#include "remote_connection.h"
#include "siparisdip.h"
#include "stokayarinti.h"
#include "transfer_objects.h"

#include <QDialog>

#include <functional>
#include <memory>

class QAction;
class QMenu;

namespace tarvik {
class BusyIndicator;
class DataGrid;
} // namespace tarvik

class Tbakiyesiparisler : public QDialog
{
    Q_OBJECT
public:
    // `bilgi` is copied (its account is the one listed). `gomulu`: the window goes into a tab of the main
    // window (no frame, no "Kapat", and for user types 1 and 2 the stock's order quantities as well).
    Tbakiyesiparisler(QWidget *owner, const tarvik::RemoteConnection &bagc, const TSonucBilgisi &bilgi, bool gomulu = false);
    ~Tbakiyesiparisler() override;

    std::shared_ptr<const tarvik::RemoteConnection> bagim; // the connection settings every call clones
    TSonucBilgisi bilgi;
    TSiparisDipAyrinti asagi; // the footer of the focused line's order
    tarvik::MemTable bakiyesepet{QStringLiteral("bakiyesepet")};
    const bool gomulu;

    tarvik::DataGrid *cxGridDBTableView1;
    SiparisAltPanel *alt;
    tarvik::BusyIndicator *yukleniyor;
    QMenu *PopupMenu1;
    QAction *B1; // "Bakiyeyi Sil"
    QAction *B2; // "Bakiye Değiştir"
    QAction *F1; // "Fiyat Değiştir", user type 2 only

    // Loads the list (BakiyelerVer2) in the background, then the totals and the focused line's footer;
    // `sonra` gets true when the list was loaded (false after an error, which has been shown). A load
    // asked for while the window is busy is ignored (`sonra` gets false).
    void BakiyeAlalim(std::function<void(bool yuklendi)> sonra = {});
    // 50 px from the screen's left, the screen's width less 100 and its height less 150.
    void Goster();
    // The totals of every line, as the order detail counts them, then DipYaz.
    void ToplamHesapla();
    // The footer record into the labels and memos (without the seller's note).
    void DipYaz();
    // Fetches the footer of order `idno` in the background; the answer of the latest request is shown.
    void DipGetir(std::int32_t idno);

    void B1Click();
    void B2Click();
    void F1Click();
    // The changes, sent in the background; each reloads the list when the server took it.
    // `dialog` (may be null): the open dialog the values came from; it closes when the server took the
    // change and shows the refusal otherwise (DegisiklikDialogu), instead of the error display.
    void BakiyeSil(const BakiyeSatiri &satir, std::function<void(bool)> bitti = {});
    void YeniBakiyeYaz(const BakiyeSatiri &satir, int yeniBakiye, std::function<void(bool)> bitti = {},
                       DegisiklikDialogu *dialog = nullptr);
    void BakiyeFiyatiYaz(const BakiyeSatiri &satir, double fiyat, double iskonto, std::function<void(bool)> bitti = {},
                         DegisiklikDialogu *dialog = nullptr);
    void cxGrid2Resize();
    void Button1Click();
    void Button2Click();

    bool mesgulMu() const { return isler_ > 0; }
    // Loads of the list that have ended, and footers shown (for tests).
    int bitenYuklemeler() const { return bitenYuklemeler_; }
    int yazilanDipler() const { return yazilanDipler_; }

    // Escape closes the modal window; in the tab it does nothing (the tab hides the window, not the user).
    void reject() override;

Q_SIGNALS:
    // A change was taken by the server (the list is being reloaded): what counts the account's balances
    // (the main window's "Bakiyeler" counter) is out of date.
    void bakiyelerDegisti();

private:
    void mesgul(bool on);
    void odakDegisti();
    bool odaktakiSatir(BakiyeSatiri &satir);
    // Runs `cagri` on a clone in the background while the window is busy; on success reloads the list
    // and then shows `onay` (when not empty); `bitti` gets true when the change and the reload went through.
    // With `dialog`, an error goes to the dialog rather than to the error display.
    void degisiklikGonder(std::function<void(tarvik::TcpConnection &)> cagri, const QString &onay, std::function<void(bool)> bitti,
                          DegisiklikDialogu *dialog = nullptr);

    int isler_ = 0;
    int dipIstegi_ = 0;          // number of the latest footer request
    std::int32_t dipIdno_ = -1;  // the order whose footer was asked for last; -1 after a load
    int bitenYuklemeler_ = 0;
    int yazilanDipler_ = 0;
};

// "Sipariş Bakiyeleriniz": the modal balances window of the account of `o.sbilgi`. Returns at once; the
// opener is busy (o.mesgul) until the list has loaded, then the window is shown and freed when closed.
// A failed load shows its error and no window. `hazirla` (may be empty) adjusts the loaded window right
// before it shows (the customer selection shows more columns, maximised). `bitti` runs when it is all over.
void BakiyeleriGoster(const SiparisOrtami &o, std::function<void()> bitti = {}, std::function<void(Tbakiyesiparisler &)> hazirla = {});
