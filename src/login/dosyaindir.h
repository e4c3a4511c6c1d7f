#pragma once
// The update window "Dosya İndir": the login opens it when the server expects another program version.
// It downloads the setup program from the web server (WebAdresi + "exe/TarvikSetup.exe"), saves it in the
// user's local application-data folder, starts it silently and ends the program. There is no way back:
// the window ends either by starting the setup or by an error box, and the process ends with 0 after
// either.
//
// Only a complete setup program is ever started: the body of a 2xx answer is written to a temporary
// file beside the target and takes the name TarvikSetup.exe only when it came whole (as long as the
// server announced); an old file of that name is deleted before the download starts. The file is asked
// for as it is (Accept-Encoding: identity), so a web server that compresses downloads sends it plain. An
// HTTP error status, a refused or timed-out connection, a body cut short, a body compressed all the same
// or a failed write end in the error box. The progress bar counts the bytes of the setup program written,
// nothing else.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class QLabel;
class QLocale;
class QNetworkAccessManager;
class QNetworkReply;
class QProgressBar;
class QSaveFile;
class QWidget;

namespace tarvik {
class RemoteConnection;

// Starts the downloaded setup program with its arguments; true when the system took the request. The
// default opens the file through the desktop (on Windows the shell's "open" with the parameters); tests
// install one that records the call. Returns the starter it replaces (empty for the default).
using SetupStarter = std::function<bool(const QString &path, const QStringList &args)>;
SetupStarter setSetupStarter(SetupStarter starter);
} // namespace tarvik

class Tdosyaindir : public QDialog
{
    Q_OBJECT
public:
    // AOwner: the login window; _y: the version the server announced.
    Tdosyaindir(QWidget *AOwner, int _y);
    ~Tdosyaindir() override;

    // The download has been started (a later activation does nothing).
    bool basladi = false;
    // Set by the login to its connection; the download does not use it.
    tarvik::RemoteConnection *bag = nullptr;
    // Where the setup program comes from.
    QUrl adres;

    QLabel *sLabel1;
    QLabel *bilgi;
    QProgressBar *ProgressBar1;

    // Starts the download once.
    void Indir();
    // Starts the setup program at `path` silently and ends the program.
    void KurulumuBaslat(const QString &path);

    // The message: "Tarvik Vidovevi B2B Programının\r\nYeni versiyonu indirilecektir\r\nLütfen
    // Bekleyiniz...!\r\nVersion: <y>-4".
    static QString MesajMetni(int y);
    // The progress text: "Bilgi: %50,00  İndirilen: 1,00/2,00 Mb" (numbers in the locale's decimal form).
    static QString IlerlemeMetni(qint64 alinan, qint64 toplam, const QLocale &locale);
    // The setup program's place: <local application data>/TarvikSetup.exe.
    static QString HedefDosya();
    // The download address on the web server of WebAdresi.
    static QUrl IndirmeAdresi();

public Q_SLOTS:
    // The window cannot be closed while the download runs (it goes on regardless).
    void reject() override;

protected:
    bool event(QEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    // The progress label and bar for `alinan` bytes of the setup program written of `toplam`; nothing when
    // the total is not known (0 or less).
    void NetHTTPClient1ReceiveData(qint64 alinan, qint64 toplam);
    // The length the server announced for the setup program; -1 when it announced none.
    qint64 duyurulanBoy() const;
    // The error box "Hata Oluştu !\r\nHata: <reason>", then the end of the program.
    void NetHTTPClient1RequestError(const QString &hata);
    void govdeAl();
    void indirmeBitti();
    void bitir();

    QNetworkAccessManager *nam_;
    QNetworkReply *cevap_ = nullptr;
    std::unique_ptr<QSaveFile> dosya_;
    qint64 yazilan_ = 0;
    QString hata_;        // a failure seen before the reply ended (a failed write, an encoded body)
    bool bitti_ = false;  // the window has done its work (only tests see it afterwards)
};
