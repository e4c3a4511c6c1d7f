#pragma once
// The login window: asks for the user name and password, fetches the identity record the server keeps
// for this computer (BuyukGetir) on a worker thread and compares them with it. Result 1 (Accepted)
// when the login is confirmed; the decisions that end the program (Vazgeç, an unknown machine, a
// customer selection closed without a choice) end it on the spot.

#include <QDialog>
#include <QString>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TSonucBilgisi;

namespace tarvik {
class BusyIndicator;
class RemoteConnection;
} // namespace tarvik

// This program's version: a server that announces another one gets the update.
inline constexpr int kProgramVersion = 4;

class Tgirisform : public QDialog
{
    Q_OBJECT
public:
    explicit Tgirisform(QWidget *owner = nullptr);
    ~Tgirisform() override;

    // Set by the main window before showing: its template connection and its identity record (the
    // record itself: the login writes into it).
    tarvik::RemoteConnection *bagim = nullptr;
    TSonucBilgisi *Bilgim = nullptr;
    // The customer selection a representative makes after logging in (the main window gives its own):
    // it writes the account into the record and reports 1 when one was chosen, 0 when the window closed
    // without a choice, -1 when it could not open (its error has been shown). Without one, a
    // representative cannot log in.
    using CariSecimi = std::function<void(QWidget *owner, tarvik::RemoteConnection &bag, TSonucBilgisi &bilgi,
                                          std::function<void(int sonuc)> bitti)>;
    CariSecimi cariSecimi;

    // The machine identity of this computer.
    QString idsi;

    QLabel *Label1;
    QLabel *Label2;
    QLineEdit *adi;
    QLineEdit *sifre;
    QCheckBox *benihatirla;
    QPushButton *Button1;
    QPushButton *Button2;
    tarvik::BusyIndicator *RxGIFAnimator1;
    QLabel *RxLabel1;

    void AyarOku();
    void AyarYaz();
    void Button1Click();
    void Button2Click();
    void Devamet(const QString &adres);

    // The path of ayar.ini.
    static QString ayarDosyasi();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Fetch;
    void degerlendir(const Fetch &fetch);
    void GuncellemeAc();
    // Opens the customer selection: a choice confirms the login, a window closed without one ends the
    // program, a selection that could not open leaves the login open.
    void CariSecimiAc();
    void IstekFormuAc(const QString &webAdresi);
    void adiSec();
};
