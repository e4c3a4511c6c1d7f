#pragma once
// Sending the basket as an order: the "Gönder" flow of the basket tab and the confirmation window
// "Sipariş Onay" (TONAYSIP), where the user chooses the delivery mode, the cargo type, the cargo company
// and writes a note.
//
// The basket tab's "Gönder" button reloads the basket and then calls
//
//   SepetGonder(siparisOrtami(), sepet, lbluyarbakiye->text(), geneltoplaml->text());
//
// The flow runs in the background like the stock dialog's (stokayarinti.h): the delivery modes and
// cargo types load before the window shows, the cargo companies while it is open (its indicator turns,
// its choices wait; Escape closes it and drops the late answer), the order is sent after it closed. One
// flow at a time, so a double click sends one order.

#include "memtable.h"
#include "remote_connection.h"
#include "stokayarinti.h"
#include "transfer_objects.h"

#include <QDialog>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

// True when the basket is loaded and at least one of its lines is selected (SEC = 1).
bool SeciliVarmi(const tarvik::MemTable &sepet);

// The check of "Gönder" before anything opens: without a selected line the warning
// "Gönderilecek Parça Yok " is shown and false returned.
bool GonderilecekVarmi(const tarvik::MemTable &sepet);

namespace tarvik {
class BusyIndicator;
}

// What the window offers, as the server lists it: (id, text) of each delivery mode and cargo type.
struct OnayListeleri
{
    std::vector<std::pair<std::int32_t, QString>> teslim, kargo;
};

// Loads the delivery modes (TeslimVer) and the cargo types (KargoVer) on one clone of `bagc` in the
// background, then calls `sonra` on the thread of `context` (dropped when it is gone). When the server
// cannot be reached the connection error is shown and `sonra` gets empty lists (the window then offers
// nothing but "Hayır"); when a call fails its error is shown and `sonra` gets nothing: the window does
// not open.
void OnayListeleriYukle(QObject *context, const tarvik::RemoteConnection &bagc, std::function<void(std::optional<OnayListeleri>)> sonra);

class TONAYSIP : public QDialog
{
    Q_OBJECT
public:
    // Creates and fills the window (Ac): the summary, the warning, the delivery modes of `listeler` (the
    // second one preselected) and its cargo types. `_c` must outlive the window; the identity record is
    // copied.
    TONAYSIP(QWidget *owner, tarvik::RemoteConnection &_c, const QString &mesaj, const TSonucBilgisi &_sbilgi, const QString &_toplam,
             const OnayListeleri &listeler);
    ~TONAYSIP() override;

    tarvik::RemoteConnection &bagc;
    TSonucBilgisi sbilgi;
    QString toplam;
    std::int32_t td = 0; // delivery mode id
    std::int32_t kt = 0; // cargo type id
    std::int32_t KN = 0; // cargo company SIRANO
    tarvik::MemTable kargo{QStringLiteral("kargo")};

    QGroupBox *teslimbox;
    QGroupBox *boxkargo;
    QGroupBox *kargoGrubu;
    QComboBox *kargocombo;
    QLabel *uyarikargo;
    QGroupBox *mesajGrubu;
    QPlainTextEdit *aciklamagir;
    QLabel *Label2; // summary
    QLabel *Label3; // overdue-balance warning
    QLabel *Label1; // the question
    QPushButton *Button1; // "Evet"
    QPushButton *Button2; // "Hayır"
    tarvik::BusyIndicator *yukleniyor; // turns while the cargo companies load

    // The radio items of the two groups, in server order, and the id each carries.
    const std::vector<QRadioButton *> &teslimSecenekleri() const { return teslim_; }
    const std::vector<QRadioButton *> &kargoTurleri() const { return turler_; }
    // Index of the checked item; -1 when none is.
    int teslimIndex() const;
    int kargoTuruIndex() const;

    // The note as sent: the memo's lines joined by CR LF.
    QString aciklama() const;

    // Loads the companies of the chosen cargo type in the background; meanwhile the choices and "Evet"
    // wait. A failure keeps the list as it was and is shown.
    void boxkargoClick();
    void kargocomboChange();
    void Button1Click();
    // True while the cargo companies load.
    bool yukluyor() const { return yuklemeler_ > 0; }

    // The summary's three lines for a user, an account and a total.
    static QString Ozet(const QString &kullanici, const QString &cari, const QString &tutar);

private:
    void Ac(const QString &mesaj, const OnayListeleri &listeler);
    void mesgul(bool m);
    void secenekEkle(QGroupBox *grup, QButtonGroup *dugmeler, std::vector<QRadioButton *> &liste, std::vector<std::int32_t> &idler,
                     std::int32_t id, const QString &metin);

    QButtonGroup *teslimDugmeleri_;
    QButtonGroup *turDugmeleri_;
    std::vector<QRadioButton *> teslim_, turler_;
    std::vector<std::int32_t> teslimId_, turId_;
    int yuklemeler_ = 0;
};

// What became of an order sent with SiparisGonder.
struct GonderimSonucu
{
    bool baglandi = false;     // the server was reached (else `hata` is the connection error)
    bool kabul = false;        // SiparisKaydet's answer: the server accepted the order
    std::exception_ptr hata;   // an error of the connection or of the call; whether the order was made is then unknown
};

// Sends the order in the background: SiparisKaydet with the cargo company `KN`, the cargo type `kt`, the
// delivery `td` and the note; then `sonra` on the opener's thread. Shows nothing.
void SiparisGonder(const SiparisOrtami &o, std::int32_t KN, std::int32_t kt, std::int32_t td, const QString &aciklama,
                   std::function<void(const GonderimSonucu &)> sonra);

// "Gönder": the check, the confirmation window, the send, its message and the basket reload. `gonderTusu`
// (may be null) stays disabled until the flow has ended; a flow already running ignores a second call
// (whose `bitti` gets false at once). `bitti` gets true when an order was sent.
void SepetGonder(const SiparisOrtami &o, const tarvik::MemTable &sepet, const QString &uyari, const QString &toplam,
                 QAbstractButton *gonderTusu = nullptr, std::function<void(bool gonderildi)> bitti = {});
