/*
 * Downloads the setup program into the local application-data folder, starts it silently and ends
 * the process; any failure shows an error box and ends the process instead. Showing or activating
 * the window calls Indir once, which deletes the old target, opens a QSaveFile and sends a GET
 * request. The reply's readyRead signal goes to govdeAl and its finished signal to indirmeBitti.
 * govdeAl writes only unencoded 2xx bodies and updates the progress, while indirmeBitti checks
 * status, length and errors, commits the file and hands it to KurulumuBaslat. setSetupStarter can
 * replace how the setup is launched.
 */
#include "dosyaindir.h"

#include "gridexport.h"
#include "girisform.h"
#include "localenv.h"
#include "messages.h"
#include "process_end.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressBar>
#include <QSaveFile>
#include <QScreen>
#include <QShowEvent>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <climits>

#ifdef _WIN32
#include <qt_windows.h>
#include <shellapi.h>
#endif

namespace tarvik {

namespace {

// Holds the replaceable starter in a function-local static, built on first use; it stays empty
// until setSetupStarter installs one.
SetupStarter &setupStarter()
{
    static SetupStarter s;
    return s;
}

bool startSetup(const QString &path, const QStringList &args)
{
    // An installed starter takes precedence, and the platform launch is skipped entirely.
    if (setupStarter())
        return setupStarter()(path, args);
#ifdef _WIN32
    const QString file = QDir::toNativeSeparators(path);
    // Joins the arguments with single spaces into one parameter string, so {"/silent"} becomes
    // "/silent".
    const QString params = args.join(u' ');
    const auto r = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", reinterpret_cast<LPCWSTR>(file.utf16()),
                                                           reinterpret_cast<LPCWSTR>(params.utf16()), nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success with a value greater than 32; a value of 32 or less is an
    // error code.
    return r > 32;
#else
    // The desktop decides what runs a Windows setup program here; it takes no arguments this way.
    return shellOpen(path);
#endif
}

} // namespace

// Swaps the new starter in and returns the previous one; passing an empty function restores the
// platform default, because startSetup tests for emptiness.
SetupStarter setSetupStarter(SetupStarter starter)
{
    SetupStarter old = std::move(setupStarter());
    setupStarter() = std::move(starter);
    return old;
}

} // namespace tarvik

namespace {

// This one value is both the request's transfer timeout and the seconds shown in the timeout
// message (60000 / 1000 = 60).
constexpr int kSureMs = 60000; // connecting and every pause in the transfer

// Maps the reply's error to a message naming the host part of the URL; unlisted errors append Qt's
// own error text.
QString agHatasi(const QNetworkReply &r)
{
    const QString yer = r.url().authority();
    switch (r.error()) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("%1 bağlantıyı reddetti.").arg(yer);
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("%1 bulunamadı.").arg(yer);
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // the transfer timeout (nothing else cancels the reply)
        return QStringLiteral("%1 %2 saniye içinde yanıt vermedi.").arg(yer).arg(kSureMs / 1000);
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("%1 bağlantıyı kapattı.").arg(yer);
    default:
        return QStringLiteral("%1 ile bağlantı kurulamadı: %2").arg(yer, r.errorString());
    }
}

} // namespace

// Only builds the window; the manager is created here, but no request goes out until Indir runs.
Tdosyaindir::Tdosyaindir(QWidget *AOwner, int _y) : QDialog(AOwner)
{
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Dosya İndir"));
    setFixedSize(470, 260);

    sLabel1 = new QLabel(this);
    // MesajMetni uses CRLF line ends; they become plain newlines for the word-wrapped label.
    sLabel1->setText(MesajMetni(_y).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    sLabel1->setAlignment(Qt::AlignCenter);
    sLabel1->setWordWrap(true);
    QFont buyuk = font();
    buyuk.setPixelSize(20);
    buyuk.setBold(true);
    sLabel1->setFont(buyuk);

    auto *Panel1 = new QWidget(this);
    Panel1->setAutoFillBackground(true);
    QPalette pp = Panel1->palette();
    // darker(108) divides the brightness by 1.08, setting the panel slightly apart from the
    // window.
    pp.setColor(QPalette::Window, pp.color(QPalette::Window).darker(108));
    Panel1->setPalette(pp);
    bilgi = new QLabel(QStringLiteral("bilgi"), Panel1);
    QFont kalin = font();
    kalin.setBold(true);
    bilgi->setFont(kalin);
    ProgressBar1 = new QProgressBar(Panel1);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setAccessibleName(QStringLiteral("İndirilen"));
    bilgi->setAccessibleDescription(QStringLiteral("İndirme durumu"));

    auto *alt = new QVBoxLayout(Panel1);
    alt->setContentsMargins(10, 8, 10, 10);
    alt->setSpacing(6);
    alt->addWidget(bilgi);
    alt->addWidget(ProgressBar1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(sLabel1, 1);
    layout->addWidget(Panel1);

    adres = IndirmeAdresi();
    nam_ = new QNetworkAccessManager(this);
}

// Disconnects before aborting, so the finished signal that abort emits does not run indirmeBitti
// on an object being destroyed.
Tdosyaindir::~Tdosyaindir()
{
    if (cevap_) {
        cevap_->disconnect(this);
        cevap_->abort();
    }
}

// For example, y = 7 yields a last line of "Version: 7-" followed by kProgramVersion.
QString Tdosyaindir::MesajMetni(int y)
{
    return QStringLiteral("Tarvik Vidovevi B2B Programının\r\nYeni versiyonu indirilecektir\r\nLütfen Bekleyiniz...!\r\nVersion: ")
           + QString::number(y) + u'-' + QString::number(kProgramVersion);
}

// For example, 1048576 of 2097152 bytes gives "Bilgi: %50.00  İndirilen: 1.00/2.00 Mb" with the
// locale's decimal sign. A total of 0 shows 0% instead of dividing by zero, and without group
// separators 1536 MB stays "1536.00".
QString Tdosyaindir::IlerlemeMetni(qint64 alinan, qint64 toplam, const QLocale &locale)
{
    QLocale l(locale);
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    const auto mb = [&l](qint64 bayt) { return l.toString(double(bayt) / 1024.0 / 1024.0, 'f', 2); };
    const double yuzde = toplam > 0 ? double(alinan) / double(toplam) * 100.0 : 0.0;
    return QStringLiteral("Bilgi: %") + l.toString(yuzde, 'f', 2) + QStringLiteral("  İndirilen: ") + mb(alinan) + u'/' + mb(toplam)
           + QStringLiteral(" Mb");
}

// With an empty writable location this would resolve against the current directory, which is why
// Indir checks for emptiness first.
QString Tdosyaindir::HedefDosya()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).filePath(QStringLiteral("TarvikSetup.exe"));
}

QUrl Tdosyaindir::IndirmeAdresi()
{
    // Plain concatenation, so WebAdresi must end with a slash.
    return QUrl(WebAdresi + QStringLiteral("exe/TarvikSetup.exe"));
}

bool Tdosyaindir::event(QEvent *e)
{
    // Every activation calls Indir; the basladi flag turns all but the first call into no-ops.
    if (e->type() == QEvent::WindowActivate)
        Indir();
    return QDialog::event(e);
}

void Tdosyaindir::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Spontaneous shows, such as a restore by the window system, neither recentre the window nor
    // schedule another start.
    if (e->spontaneous())
        return;
    const QWidget *sahip = parentWidget() ? parentWidget()->window() : nullptr;
    // Centres the window over the owner's top-level frame, or else over the primary screen's free
    // area; with neither, the rectangle is invalid and the position is left alone.
    const QRect alan = sahip ? sahip->frameGeometry()
                             : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry() : QRect());
    if (alan.isValid())
        move(alan.center() - QPoint(width() / 2, height() / 2));
    // Also where no window manager activates the window: once it has painted.
    QTimer::singleShot(0, this, &Tdosyaindir::Indir);
}

// Escape and the close button both arrive here, and are ignored until bitir has set bitti_.
void Tdosyaindir::reject()
{
    if (bitti_)
        QDialog::reject();
}

// The checks run in order: folder known, folder created, old file removed, save file opened. Any
// failure ends through the error box before a request is sent.
void Tdosyaindir::Indir()
{
    if (basladi)
        return;
    basladi = true;

    if (QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation).isEmpty()) {
        NetHTTPClient1RequestError(QStringLiteral("Yerel uygulama verisi klasörü bulunamadı."));
        return;
    }
    const QString hedef = HedefDosya();
    const QString klasor = QFileInfo(hedef).absolutePath();
    if (!QDir().mkpath(klasor)) {
        NetHTTPClient1RequestError(QStringLiteral("%1 klasörü oluşturulamadı.").arg(QDir::toNativeSeparators(klasor)));
        return;
    }
    // An old setup program is never started: it goes before anything is downloaded.
    QFile eski(hedef);
    // exists() follows links and reports false for a dangling one, so the link is checked
    // separately; otherwise it would keep occupying the name.
    if ((eski.exists() || QFileInfo(hedef).isSymLink()) && !eski.remove()) {
        NetHTTPClient1RequestError(
            QStringLiteral("Eski kurulum dosyası silinemedi: %1 (%2)").arg(QDir::toNativeSeparators(hedef), eski.errorString()));
        return;
    }
    // Written under a temporary name beside the target; renamed only when it came whole.
    dosya_ = std::make_unique<QSaveFile>(hedef);
    // The reason is read before reset, because it goes away with the QSaveFile.
    if (!dosya_->open(QIODevice::WriteOnly)) {
        const QString neden = dosya_->errorString();
        dosya_.reset();
        NetHTTPClient1RequestError(QStringLiteral("%1 yazılamıyor: %2").arg(QDir::toNativeSeparators(hedef), neden));
        return;
    }

    QNetworkRequest istek(adres);
    istek.setTransferTimeout(kSureMs);
    // Redirects are followed, except from HTTPS to HTTP.
    istek.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // With manual control, the manager's cookie jar is neither read nor filled for this request.
    istek.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    istek.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // Bypasses the cache so a stale setup program is never served.
    istek.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    istek.setRawHeader("Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,image/apng,*/*;q=0.8");
    // The file as it is, never compressed: the announced length is then that of the setup program, and the
    // bytes written are checked against it. (The network layer would decode a compressed body, but it
    // neither notices a compressed stream cut short nor one that is not what it says: a broken setup
    // program would be started.)
    istek.setRawHeader("Accept-Encoding", "identity");
    istek.setRawHeader("Accept-Language", "en-US,tr-TR;q=0.8,tr;q=0.6,en;q=0.4");
    istek.setRawHeader("User-Agent", "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                                     "Chrome/60.0.3112.32 Safari/537.36");
    // The reply belongs to nam_; cevap_ stays set until indirmeBitti clears it.
    cevap_ = nam_->get(istek);
    connect(cevap_, &QNetworkReply::readyRead, this, &Tdosyaindir::govdeAl);
    connect(cevap_, &QNetworkReply::finished, this, &Tdosyaindir::indirmeBitti);
}

void Tdosyaindir::NetHTTPClient1ReceiveData(qint64 alinan, qint64 toplam)
{
    // With an unknown length the label and bar keep their previous state.
    if (toplam <= 0)
        return;
    bilgi->setText(IlerlemeMetni(alinan, toplam, QLocale()));
    // The bar counts bytes; a file beyond its range is counted in larger steps.
    qint64 adim = 1;
    // For example, 5368709120 bytes exceeds INT_MAX (2147483647), so the step becomes 1024, giving
    // a maximum of 5242880 with the value in kilobytes.
    while (toplam / adim > INT_MAX)
        adim *= 1024;
    ProgressBar1->setMaximum(int(toplam / adim));
    // qMin keeps the bar full if more bytes arrive than were announced.
    ProgressBar1->setValue(int(qMin(alinan, toplam) / adim));
}

qint64 Tdosyaindir::duyurulanBoy() const
{
    const QVariant boy = cevap_ ? cevap_->header(QNetworkRequest::ContentLengthHeader) : QVariant();
    return boy.isValid() ? boy.toLongLong() : -1;
}

void Tdosyaindir::govdeAl()
{
    // The chunk is read before the status check, so bytes that are discarded do not stay buffered;
    // a status of 0 (not known yet) is discarded too.
    const QByteArray parca = cevap_->readAll();
    const int durum = cevap_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (durum < 200 || durum > 299 || !hata_.isEmpty() || !dosya_)
        return; // an error page is no setup program; the end of the reply reports it
    // Asked for the file as it is, a server that compresses it all the same sends what cannot be started.
    const QByteArray kodlama = cevap_->rawHeader("Content-Encoding").trimmed().toLower();
    if (!kodlama.isEmpty() && kodlama != "identity") {
        hata_ = QStringLiteral("Sunucu dosyayı sıkıştırılmış (%1) gönderdi.").arg(QString::fromLatin1(kodlama));
        cevap_->abort();
        return;
    }
    // A short write sets hata_ and aborts; the resulting finished signal lets indirmeBitti report
    // it.
    if (dosya_->write(parca) != parca.size()) {
        hata_ = QStringLiteral("%1 yazılamadı: %2").arg(QDir::toNativeSeparators(dosya_->fileName()), dosya_->errorString());
        cevap_->abort();
        return;
    }
    // yazilan_ counts only bytes actually written; indirmeBitti compares it with Content-Length.
    yazilan_ += parca.size();
    // The bar shows what has been written of the setup program, never the bytes of an error page.
    NetHTTPClient1ReceiveData(yazilan_, duyurulanBoy());
}

void Tdosyaindir::indirmeBitti()
{
    // A copy is kept because cevap_ is cleared below; a finished signal arriving with cevap_
    // already null does nothing.
    QNetworkReply *cevap = cevap_;
    if (!cevap)
        return;
    // Bytes still buffered when the reply finishes are written first, so the length check counts
    // them.
    if (hata_.isEmpty() && cevap->bytesAvailable() > 0)
        govdeAl();
    // Cleared before reporting, so the destructor and duyurulanBoy no longer touch the reply;
    // deleteLater is used because this runs inside its signal.
    cevap_ = nullptr;
    cevap->deleteLater();

    // An earlier hata_ wins. For a 2xx answer, a length mismatch is reported before a network
    // error, so a cut transfer of 600 out of 1000 bytes names both numbers.
    QString hata = hata_;
    const int durum = cevap->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant duyurulan = cevap->header(QNetworkRequest::ContentLengthHeader);
    if (hata.isEmpty()) {
        if (durum >= 200 && durum <= 299) {
            if (duyurulan.isValid() && yazilan_ != duyurulan.toLongLong())
                hata = QStringLiteral("Dosya yarım geldi: %1 baytın %2 baytı alındıktan sonra bağlantı kesildi.")
                           .arg(QString::number(duyurulan.toLongLong()), QString::number(yazilan_));
            else if (cevap->error() != QNetworkReply::NoError)
                hata = agHatasi(*cevap);
            else if (yazilan_ == 0)
                hata = QStringLiteral("Sunucu boş bir dosya gönderdi.");
        } else if (durum != 0) {
            // trimmed drops the trailing space that an empty reason phrase leaves, so "HTTP 404 "
            // becomes "HTTP 404".
            hata = QStringLiteral("Sunucu dosyayı vermedi: HTTP %1 %2")
                       .arg(QString::number(durum), cevap->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString())
                       .trimmed();
        } else {
            // Status 0 means no HTTP answer arrived at all, for example a refused connection, an
            // unknown host or a timeout.
            hata = agHatasi(*cevap);
        }
    }
    if (!hata.isEmpty()) {
        dosya_.reset(); // never committed: the temporary file goes, no TarvikSetup.exe
        NetHTTPClient1RequestError(hata);
        return;
    }
    // fileName gives the target name, not the temporary one; it is taken before the reset.
    const QString hedef = dosya_->fileName();
    // commit renames the temporary file to TarvikSetup.exe; this happens only after every check
    // above has passed.
    if (!dosya_->commit()) {
        const QString neden = dosya_->errorString();
        dosya_.reset();
        NetHTTPClient1RequestError(QStringLiteral("%1 kaydedilemedi: %2").arg(QDir::toNativeSeparators(hedef), neden));
        return;
    }
    dosya_.reset();
    KurulumuBaslat(hedef);
}

void Tdosyaindir::KurulumuBaslat(const QString &path)
{
    // The default launcher outside Windows drops the "/silent" argument.
    if (!tarvik::startSetup(path, {QStringLiteral("/silent")})) {
        NetHTTPClient1RequestError(QStringLiteral("Kurulum programı başlatılamadı: %1").arg(QDir::toNativeSeparators(path)));
        return;
    }
    tarvik::endProcess(0);
    bitir();
}

void Tdosyaindir::NetHTTPClient1RequestError(const QString &hata)
{
    // The modal box blocks until it is acknowledged, so the user reads the reason before the
    // process ends.
    MesajGoster(QStringLiteral("Hata Oluştu !\r\nHata: ") + hata, MesajTuru::Hata, MesajDugmesi::Tamam, MesajDugmesi::Tamam);
    tarvik::endProcess(0);
    bitir();
}

void Tdosyaindir::bitir()
{
    // Reached only where the end of the process is recorded instead (tests): the modal call returns.
    bitti_ = true;
    // done bypasses reject and makes the exec call in the login return Rejected.
    done(QDialog::Rejected);
}
