#pragma once
// "Mail Gönder" (Tmailform): a subject line and a message to the distributor. The message goes out with the
// contact data the server keeps for this machine's account (MobilCariBilgisiGetir by the machine identity,
// sent as they come) through MailGonserCariNormal, on a worker, while the window shows it is busy and can
// be neither sent again nor closed. The window stays open afterwards with the texts as they were.
//
// Opened by the main window's "Mail Gönder":
//
//   MailGonderAc(this, bagc, sbilgi);
//
// A subject or message over the limits of mail_limits.h is refused before anything is sent, with the
// limit in the warning.

#include "remote_connection.h"
#include "transfer_objects.h"

#include <QDialog>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tarvik {
class BusyIndicator;
}

class Tmailform : public QDialog
{
    Q_OBJECT
public:
    // `bagc` is cloned into `con`; `bilgi` is copied.
    Tmailform(QWidget *owner, const tarvik::RemoteConnection &bagc, const TSonucBilgisi &bilgi);
    ~Tmailform() override;

    // The window's own connection, used by one send at a time (the worker holds it while it runs).
    std::shared_ptr<tarvik::RemoteConnection> con;
    TSonucBilgisi Bilgim;

    QLabel *Label1, *Label2;
    QLineEdit *baslik;     // the subject, beside "Konu:"
    QPlainTextEdit *konu;  // the message, beside "Mail:"
    QPushButton *Button2;  // "Gönder"
    QPushButton *Button1;  // "Kapat"
    tarvik::BusyIndicator *yukleniyor;

    // The subject and message checks, in this order: empty subject, empty message, then each over its
    // limit. The first that fails selects its entry, focuses it, warns and gives false.
    bool Kontrol();
    // "Gönder": disables itself first, then Kontrol, then MailGonder on a worker; the answer is shown when
    // it has ended ("Mail Gönderildi !" or, after the cause, "Mail Göndermede Hata\r\nLütfen Tekrar
    // Deneyin !") and "Gönder" comes back.
    void Button2Click();
    // "Kapat" (disabled while sending).
    void Button1Click();

    // The worker part: opens `con` with the connection check (ConnectionError when it fails), fetches the
    // account's contact data by the machine identity, sends the mail and closes `con` on every path.
    // Any error propagates.
    static void MailGonder(tarvik::RemoteConnection &con, const QString &baslik, const QString &konu);

    // The message's hard lines (a soft line break of the entry counts as one), each as typed.
    static QStringList Satirlar(const QPlainTextEdit &edit);
    // The comma-text form of lines: joined with ","; a line with a blank, a control character, a comma or
    // a double quote goes between double quotes with its inner quotes doubled; others as they are.
    static QString VirgulMetni(const QStringList &satirlar);

    bool gonderiliyor() const { return gonderiliyor_; }
    // Sends that have ended, whatever their outcome (for tests).
    int bitenGonderimler() const { return bitenGonderimler_; }

    // Closing (Escape, the title bar, "Kapat") is refused while a send runs.
    void reject() override;

private:
    void mesgul(bool on);

    bool gonderiliyor_ = false;
    int bitenGonderimler_ = 0;
};

// What keeps a typed text from going out intact, as the warning that says so; empty when it can go. `ad` is
// the entry's name in the warning. Too long: over `sinir` (mail_limits.h), the limit in the text. Broken:
// half of a UTF-16 surrogate pair alone, which the wire could only replace.
QString MailMetniSorunu(const QString &ad, const QString &metin, qsizetype sinir, bool gonderilecekBicim = false);

// Opens the mail window over `owner` and returns at once; the window shows modally and is freed when
// closed, then `bitti` (may be empty) runs. Nothing happens when `owner` is gone before it opens.
void MailGonderAc(QWidget *owner, const tarvik::RemoteConnection &bagc, const TSonucBilgisi &sbilgi,
                  std::function<void()> bitti = {});
