#pragma once
// "Şifre Değiştirme İsteği" (Tkullanicikayit): the firm and user data of this machine's account, with the
// password the user wants, sent to the distributor as a password change request (MailGonserCari). The firm
// name and user name come from the identity record; the address, phone, fax and tax data from the server's
// record of this machine (MobilCariBilgisiGetir by the machine identity), loaded in the background while
// the window already shows; the contact person, the password, the mail address and the cargo depot are
// the user's.
//
// Opened by the main window's "Şifre Değiştirme İsteği":
//
//   SifreDegistirmeIstegiAc(this, bagc, sbilgi);

#include "remote_connection.h"
#include "transfer_objects.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tarvik {
class BusyIndicator;
}

class Tkullanicikayit : public QDialog
{
    Q_OBJECT
public:
    // `bagc` is cloned into `con`; `bilgi` is copied into `Bilgim`. The entries from the identity record
    // are filled here; BilgiGetir fills the rest.
    Tkullanicikayit(QWidget *owner, const tarvik::RemoteConnection &bagc, const TSonucBilgisi &bilgi);
    ~Tkullanicikayit() override;

    std::shared_ptr<tarvik::RemoteConnection> con; // the window's own connection, one call at a time
    TSonucBilgisi Bilgim;

    QLabel *lblid; // "Bilgisayar ID: " and the machine identity
    QLineEdit *firmaadi, *adres1, *adres2, *ilce, *sehir, *telefon, *fax, *vd, *vn, *yetkili;
    QLineEdit *kullaniciadi, *sifre, *mail, *kargoambar;
    QPushButton *Button2; // "Gönder"
    QPushButton *Button1; // "Kapat"
    tarvik::BusyIndicator *yukleniyor;

    // The server's part of the entries, in the background: the address, phone, fax and tax entries wait
    // (read-only) and "Gönder" is disabled until the answer; a connection that cannot be opened shows the
    // connection message, a server's error its class and message, and the entries keep what they have.
    // The window can be closed meanwhile: the load is then abandoned, its answer never shown.
    void BilgiGetir();
    // The required entries empty (trimmed) in their order, then every entry over its limit: the first
    // that fails gets its text selected and the focus, a warning says why, and the result is false.
    bool Kontrol();
    // The request, in the background: machine identity, "Şifre Değiştirme İsteği" and the entries as
    // typed. "İsteğiniz Gönderildi!" when the server took it, and "Gönder" stays disabled until an entry
    // changes (the same request is not filed twice); the connection message or the server's error
    // otherwise. The window stays open; closed meanwhile, the request still goes and its outcome is told
    // over the owner.
    void SifreIstegiGonder();
    // "Gönder": disables itself first, then Kontrol, then SifreIstegiGonder.
    void Button2Click();
    // "Kapat": closes with Cancel, at any time.
    void Button1Click();

    // The entries in tab order with the names their warnings use.
    struct Alan
    {
        QLineEdit *edit;
        QString ad;
    };
    std::vector<Alan> alanlar() const;

    bool mesgulMu() const { return isler_ > 0; }
    // Loads and sends that have ended, whatever their outcome (for tests).
    int bitenYuklemeler() const { return bitenYuklemeler_; }
    int bitenGonderimler() const { return bitenGonderimler_; }

    // Every way of closing (Escape, the title bar, "Kapat") ends here: a load under way is abandoned.
    void done(int r) override;

private:
    void mesgul(bool on);
    void yuklemeyiBirak();
    QLineEdit *giris(const QString &ad);

    int isler_ = 0;
    bool yukleniyor_ = false;
    bool gonderildi_ = false;          // the entries as they are have been sent
    QPointer<QObject> yukleme_;         // the context of the load under way
    int bitenYuklemeler_ = 0;
    int bitenGonderimler_ = 0;
};

// Opens the request window over `owner` and returns at once: the window shows modally with the identity
// record's entries while the server's part loads, and is freed when closed; then `bitti` (may be empty)
// runs. Nothing happens when `owner` is gone before it opens.
void SifreDegistirmeIstegiAc(QWidget *owner, const tarvik::RemoteConnection &bagc, const TSonucBilgisi &sbilgi,
                             std::function<void()> bitti = {});
