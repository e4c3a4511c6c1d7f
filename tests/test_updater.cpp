// The update window "Dosya İndir" downloading the setup program from the real tarvik-server's web site
// (--setup FILE) and from small stub web servers that misbehave: only a whole 2xx body is saved as
// TarvikSetup.exe and started with "/silent"; everything else is an error box, nothing saved, nothing
// started; the program ends with 0 either way. The application-data folder is a temporary one
// (XDG_DATA_HOME), the setup start and the end of the process are recorded.
//
// With TARVIK_GUNCELLEME_PNG set to a folder, a picture of the window in the middle of a download is
// written there.

#include "dosyaindir.h"
#include "girisform.h"
#include "localenv.h"
#include "look.h"
#include "process_end.h"
#include "remote_connection.h"
#include "server_process.h"
#include "test_support_qt.h"
#include "test_support_widgets.h"
#include "transfer_objects.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

TEST(Updater, MessageAndProgressTexts)
{
    EXPECT_EQ(Tdosyaindir::MesajMetni(5),
              QStringLiteral("Tarvik Vidovevi B2B Programının\r\nYeni versiyonu indirilecektir\r\nLütfen Bekleyiniz...!\r\nVersion: 5-4"));
    EXPECT_TRUE(Tdosyaindir::MesajMetni(3).endsWith(QStringLiteral("\r\nVersion: 3-4")));

    const QLocale tr(QLocale::Turkish, QLocale::Turkey), c(QLocale::C);
    const struct
    {
        qint64 alinan, toplam;
        const QLocale &locale;
        const char16_t *metin;
    } cases[] = {
        {1 << 20, 2 << 20, tr, u"Bilgi: %50,00  İndirilen: 1,00/2,00 Mb"},
        {1 << 20, 2 << 20, c, u"Bilgi: %50.00  İndirilen: 1.00/2.00 Mb"},
        {0, 3 << 20, tr, u"Bilgi: %0,00  İndirilen: 0,00/3,00 Mb"},
        {1000, 3000, tr, u"Bilgi: %33,33  İndirilen: 0,00/0,00 Mb"},
        {qint64(1536) << 20, qint64(1536) << 20, tr, u"Bilgi: %100,00  İndirilen: 1536,00/1536,00 Mb"}, // no thousands dot
    };
    for (const auto &k : cases)
        EXPECT_EQ(Tdosyaindir::IlerlemeMetni(k.alinan, k.toplam, k.locale), QString::fromUtf16(k.metin));

    for (int y : {5, 3}) {
        Tdosyaindir w(nullptr, y);
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Dosya İndir"));
        EXPECT_EQ(w.sLabel1->text(), QString(Tdosyaindir::MesajMetni(y)).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        EXPECT_TRUE(w.sLabel1->wordWrap());
        EXPECT_EQ(w.bilgi->text(), QStringLiteral("bilgi"));
        EXPECT_TRUE(w.bilgi->font().bold());
        EXPECT_FALSE(w.basladi);
        EXPECT_EQ(w.bag, nullptr);
        EXPECT_TRUE(w.windowFlags().testFlag(Qt::Tool));
        for (QWidget *control : std::initializer_list<QWidget *>{w.sLabel1, w.bilgi, w.ProgressBar1}) {
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(control);
            ASSERT_NE(a, nullptr);
            EXPECT_FALSE(a->text(QAccessible::Name).trimmed().isEmpty()) << control->metaObject()->className();
        }
    }
}

// A web server of one canned answer: reads a request, writes `answer` whole (or what `answerTo` makes of
// the request) and closes the connection. What the client sent is kept.
class StubWebServer
{
public:
    explicit StubWebServer(QByteArray answer) : StubWebServer([answer](const QByteArray &) { return answer; }) {}
    explicit StubWebServer(std::function<QByteArray(const QByteArray &request)> answerTo) : answerTo_(std::move(answerTo))
    {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket *s = server_.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    const QByteArray request = s->property("request").toByteArray() + s->readAll();
                    s->setProperty("request", request);
                    if (!request.contains("\r\n\r\n") || s->property("answered").toBool())
                        return;
                    requests.push_back(request);
                    s->setProperty("answered", true);
                    s->write(answerTo_(request));
                    s->disconnectFromHost();
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/exe/TarvikSetup.exe").arg(server_.serverPort())); }
    std::vector<QByteArray> requests;

private:
    std::function<QByteArray(const QByteArray &)> answerTo_;
    QTcpServer server_;
};

// `bytes` in the gzip format (RFC 1952), as a web server compresses a download.
QByteArray gzipped(const QByteArray &bytes)
{
    // qCompress: a 4-byte length, the zlib header (2 bytes), the deflate stream, the Adler-32 (4 bytes).
    const QByteArray z = qCompress(bytes, 9);
    const QByteArray deflate = z.mid(4 + 2, z.size() - 4 - 2 - 4);
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xffffffffu;
    const auto le32 = [](quint32 v) {
        QByteArray b(4, Qt::Uninitialized);
        for (int i = 0; i < 4; ++i)
            b[i] = char((v >> (8 * i)) & 0xff);
        return b;
    };
    return QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10) + deflate + le32(crc) + le32(quint32(bytes.size()));
}

// The value of header `name` in an HTTP request head (case-insensitive name), empty when absent.
QByteArray headerOf(const QByteArray &request, const QByteArray &name)
{
    for (const QByteArray &line : request.left(request.indexOf("\r\n\r\n")).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

// Whether an Accept-Encoding value offers `coding` (with a weight above 0).
bool offers(const QByteArray &acceptEncoding, const QByteArray &coding)
{
    for (const QByteArray &item : acceptEncoding.split(',')) {
        const QList<QByteArray> parts = item.split(';');
        if (parts[0].trimmed().compare(coding, Qt::CaseInsensitive) != 0)
            continue;
        const qsizetype q = parts.size() > 1 ? parts[1].indexOf("q=") : -1;
        return q < 0 || parts[1].mid(q + 2).trimmed().toDouble() > 0;
    }
    return false;
}

QByteArray randomBytes(qsizetype size)
{
    QByteArray b(size, Qt::Uninitialized);
    QRandomGenerator gen(20240611);
    for (char &c : b)
        c = char(gen.generate() & 0xff);
    return b;
}

// The application-data folder in a temporary directory, the setup start and the end of the process
// recorded, message boxes recorded.
class UpdaterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(data_.isValid() && work_.isValid());
        previousDataHome_ = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", data_.path().toUtf8());
        previousWeb_ = WebAdresi;
        previousPicture_ = ResimAdresi;
        previousEnder_ = tarvik::setProcessEnder([this](int code) { exitCodes.push_back(code); });
        previousStarter_ = tarvik::setSetupStarter([this](const QString &path, const QStringList &args) {
            QFile f(path);
            const auto *modal = qobject_cast<Tdosyaindir *>(QApplication::activeModalWidget());
            started.push_back({path, args, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(), modal ? modal->sLabel1->text() : QString()});
            return true;
        });
        target = Tdosyaindir::HedefDosya();
        ASSERT_TRUE(target.startsWith(data_.path() + u'/')) << target.toStdString();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(target).absolutePath()));
    }
    void TearDown() override
    {
        tarvik::setSetupStarter(std::move(previousStarter_));
        tarvik::setProcessEnder(std::move(previousEnder_));
        WebAdresi = previousWeb_;
        ResimAdresi = previousPicture_;
        qunsetenv("TARVIK_WEB");
        if (previousDataHome_.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", previousDataHome_);
    }

    // The web address of a real server's site, as the login sets it.
    static void useWebSite(const ServerProcess &server)
    {
        qputenv("TARVIK_WEB", QStringLiteral("127.0.0.1:%1").arg(server.httpPort()).toUtf8());
        AdresleriAyarla();
    }

    QString setupFile(const QByteArray &bytes)
    {
        const QString path = work_.filePath(QStringLiteral("setup.bin"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        return path;
    }
    void oldSetupProgram()
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("an older setup program");
    }
    // What the folder of the setup program holds.
    QStringList folder() const
    {
        return QDir(QFileInfo(target).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Shows the window (from `url` when given) and waits until it has ended the program.
    void run(Tdosyaindir &w, const QUrl &url = {})
    {
        if (url.isValid())
            w.adres = url;
        w.show();
        EXPECT_TRUE(waitUntil([&] { return !exitCodes.empty(); }, 60000));
        EXPECT_TRUE(w.basladi);
    }

    struct Start
    {
        QString path;
        QStringList args;
        QByteArray bytes;
        QString modalWindow; // the message of the update window shown modally at the start, if any
    };
    std::vector<Start> started;
    std::vector<int> exitCodes;
    QString target;

private:
    QTemporaryDir data_, work_;
    QByteArray previousDataHome_;
    QString previousWeb_, previousPicture_;
    tarvik::ProcessEnder previousEnder_;
    tarvik::SetupStarter previousStarter_;
};

TEST_F(UpdaterTest, TheWholeSetupProgramIsStartedSilently)
{
    const QByteArray setup = randomBytes(2'500'000);
    ServerProcess server({QStringLiteral("--setup"), setupFile(setup)});
    ASSERT_NE(server.httpPort(), 0);
    useWebSite(server);
    oldSetupProgram();

    RecordedBoxes boxes;
    Tdosyaindir w(nullptr, 5);
    EXPECT_EQ(w.adres, QUrl(QStringLiteral("http://127.0.0.1:%1/exe/TarvikSetup.exe").arg(server.httpPort())));
    w.show();
    w.close(); // closing does not stop it
    EXPECT_TRUE(w.isVisible());
    run(w);

    EXPECT_TRUE(boxes.shown.empty()) << (boxes.shown.empty() ? "" : boxes.shown[0].text.toStdString());
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].path, target);
    EXPECT_EQ(started[0].args, QStringList{QStringLiteral("/silent")});
    EXPECT_TRUE(started[0].bytes == setup) << "the setup program started is not the one served";
    EXPECT_EQ(folder(), QStringList{QStringLiteral("TarvikSetup.exe")});
    EXPECT_EQ(w.bilgi->text(), Tdosyaindir::IlerlemeMetni(setup.size(), setup.size(), QLocale()));
    EXPECT_EQ(w.ProgressBar1->maximum(), setup.size());
    EXPECT_EQ(w.ProgressBar1->value(), setup.size());
    EXPECT_FALSE(w.isVisible()); // only because the end of the process was recorded
}

// A redirect is followed without its cookie; the request carries the browser's headers; an answer
// without a length keeps the progress label and is saved whole.
TEST_F(UpdaterTest, ARedirectAndAnAnswerWithoutLength)
{
    const QByteArray setup = randomBytes(300'000);
    StubWebServer file("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n" + setup);
    StubWebServer redirect("HTTP/1.1 302 Found\r\nSet-Cookie: oturum=1; Path=/\r\nLocation: " + file.url().toEncoded()
                           + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");

    RecordedBoxes boxes;
    Tdosyaindir w(nullptr, 3);
    run(w, redirect.url());

    EXPECT_TRUE(boxes.shown.empty()) << (boxes.shown.empty() ? "" : boxes.shown[0].text.toStdString());
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    ASSERT_EQ(started.size(), 1u);
    EXPECT_TRUE(started[0].bytes == setup);
    EXPECT_EQ(w.bilgi->text(), QStringLiteral("bilgi"));
    EXPECT_EQ(w.ProgressBar1->value(), 0);
    ASSERT_EQ(redirect.requests.size(), 1u);
    ASSERT_EQ(file.requests.size(), 1u);
    const QByteArray &request = file.requests[0];
    EXPECT_TRUE(request.startsWith("GET /exe/TarvikSetup.exe HTTP/1.1\r\n")) << request.constData();
    for (const char *header :
         {"Accept: text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,image/apng,*/*;q=0.8\r\n",
          "Accept-Encoding: identity\r\n", "Accept-Language: en-US,tr-TR;q=0.8,tr;q=0.6,en;q=0.4\r\n",
          "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/60.0.3112.32 "
          "Safari/537.36\r\n"})
        EXPECT_TRUE(request.contains(header)) << header << "\nnot in\n" << request.constData();
    EXPECT_FALSE(request.toLower().contains("cookie")) << request.constData();
}

// A web server that compresses the download when the client offers to take it compressed (as most do for
// a file they do not know to be compressed already): the update asks for the file as it is and gets it
// whole, checked against its announced length; the setup program started is the file itself.
TEST_F(UpdaterTest, AServerThatCompressesWhenAskedSendsTheSetupProgramPlain)
{
    const QByteArray setup = QByteArray("MZ") + QByteArray(600'000, 'A') + randomBytes(400'000); // compresses well
    StubWebServer site([&](const QByteArray &request) {
        const bool gzip = offers(headerOf(request, "Accept-Encoding"), "gzip");
        QByteArray answer("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n");
        if (gzip)
            answer.append("Content-Encoding: gzip\r\nVary: Accept-Encoding\r\n");
        const QByteArray body = gzip ? gzipped(setup) : setup;
        answer.append("Content-Length: ").append(QByteArray::number(body.size())).append("\r\n\r\n").append(body);
        return answer;
    });
    ASSERT_LT(gzipped(setup).size(), setup.size() * 3 / 4);
    oldSetupProgram();

    RecordedBoxes boxes;
    Tdosyaindir w(nullptr, 5);
    run(w, site.url());

    EXPECT_TRUE(boxes.shown.empty()) << (boxes.shown.empty() ? "" : boxes.shown[0].text.toStdString());
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    ASSERT_EQ(site.requests.size(), 1u);
    EXPECT_FALSE(offers(headerOf(site.requests[0], "Accept-Encoding"), "gzip")) << site.requests[0].constData();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].path, target);
    EXPECT_EQ(started[0].bytes.size(), setup.size());
    EXPECT_TRUE(started[0].bytes == setup) << "the setup program started is not the one served";
    EXPECT_EQ(folder(), QStringList{QStringLiteral("TarvikSetup.exe")});
    EXPECT_EQ(w.bilgi->text(), Tdosyaindir::IlerlemeMetni(setup.size(), setup.size(), QLocale()));
    EXPECT_EQ(w.ProgressBar1->value(), setup.size());
}

// Whatever goes wrong: the error box with what happened, nothing saved (an old setup program gone
// too), nothing started, the program ended with 0. The bar and its label show only the bytes of the setup
// program written before that, never those of an error page or of a body that cannot be used.
TEST_F(UpdaterTest, AFailedDownloadSavesAndStartsNothing)
{
    StubWebServer truncated("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 2097152\r\n\r\n"
                            + randomBytes(1 << 20));
    const QByteArray gzip = gzipped(randomBytes(1 << 20));
    StubWebServer compressed("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + QByteArray::number(gzip.size())
                             + "\r\n\r\n" + gzip);
    StubWebServer empty("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    std::optional<ServerProcess> bare; // a web site without a setup program
    const QString none = QStringLiteral("bilgi");
    const struct
    {
        const char *what;
        std::function<QUrl()> url;
        const char16_t *reason;
        qint64 shown, total; // what the bar shows (0 of 0: nothing), and its label
    } cases[] = {
        {"server without a setup program",
         [&] {
             bare.emplace();
             EXPECT_NE(bare->httpPort(), 0);
             return QUrl(QStringLiteral("http://127.0.0.1:%1/exe/TarvikSetup.exe").arg(bare->httpPort()));
         },
         u"Sunucu dosyayı vermedi: HTTP 404 Not Found", 0, 0},
        {"body cut short", [&] { return truncated.url(); },
         u"Dosya yarım geldi: 2097152 baytın 1048576 baytı alındıktan sonra bağlantı kesildi.", 1 << 20, 2 << 20},
        {"empty body", [&] { return empty.url(); }, u"Sunucu boş bir dosya gönderdi.", 0, 0},
        {"compressed although not asked for", [&] { return compressed.url(); }, u"Sunucu dosyayı sıkıştırılmış (gzip) gönderdi.", 0, 0},
        {"nothing listening",
         [] { return QUrl(QStringLiteral("http://127.0.0.1:%1/exe/TarvikSetup.exe").arg(ServerProcess::freePort())); },
         u"bağlantıyı reddetti.", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        started.clear();
        exitCodes.clear();
        oldSetupProgram();
        RecordedBoxes boxes;
        {
            Tdosyaindir w(nullptr, 5);
            run(w, c.url());
            EXPECT_EQ(w.ProgressBar1->value(), c.shown);
            EXPECT_EQ(c.total > 0 ? w.ProgressBar1->maximum() : 0, c.total);
            EXPECT_EQ(w.bilgi->text(), c.total > 0 ? Tdosyaindir::IlerlemeMetni(c.shown, c.total, QLocale()) : none);
        }
        EXPECT_EQ(exitCodes, std::vector<int>{0});
        EXPECT_TRUE(started.empty());
        EXPECT_EQ(folder(), QStringList{});
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].kind, MesajTuru::Hata);
        EXPECT_EQ(boxes.shown[0].buttons, MesajDugmeleri(MesajDugmesi::Tamam));
        EXPECT_TRUE(boxes.shown[0].text.startsWith(QStringLiteral("Hata Oluştu !\r\nHata: "))) << boxes.shown[0].text.toStdString();
        EXPECT_TRUE(boxes.shown[0].text.endsWith(QString::fromUtf16(c.reason))) << boxes.shown[0].text.toStdString();
    }
}

// A server that announces version 5: the login opens the update window modally, which downloads the
// setup program from the server's site, starts it and ends the program.
TEST_F(UpdaterTest, TheLoginOpensTheUpdateForAnotherVersion)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray setup = randomBytes(200'000);
    ServerProcess server({QStringLiteral("--db"), home.filePath(QStringLiteral("demo.db")), QStringLiteral("--demo"),
                          QStringLiteral("--demo-stocks"), QStringLiteral("300"), QStringLiteral("--demo-user"), QStringLiteral("dealer"),
                          QStringLiteral("--client-version"), QStringLiteral("5"), QStringLiteral("--setup"), setupFile(setup)});
    ASSERT_NE(server.port(), 0);
    qputenv("TARVIK_SERVER", server.address().toUtf8());
    qputenv("TARVIK_WEB", QStringLiteral("127.0.0.1:%1").arg(server.httpPort()).toUtf8());
    tarvik::EnvironmentSources sources;
    sources.dataFolder = [dir = home.path()] { return dir; };
    struct Restore
    {
        tarvik::EnvironmentSources sources;
        ~Restore()
        {
            tarvik::setEnvironmentSources(std::move(sources));
            qunsetenv("TARVIK_SERVER");
        }
    } restore{tarvik::setEnvironmentSources(sources)};

    tarvik::RemoteConnection bagc;
    tarvik::SunucuAyarla(bagc);
    TSonucBilgisi bilgi;
    Tgirisform login;
    login.bagim = &bagc;
    login.Bilgim = &bilgi;
    login.show();
    login.adi->setText(QStringLiteral("DEMO"));
    login.sifre->setText(QStringLiteral("1234"));
    RecordedBoxes boxes;
    login.Button1->click();
    EXPECT_TRUE(waitUntil([&] { return !exitCodes.empty(); }, 60000));
    EXPECT_EQ(bilgi.Version(), 5);
    EXPECT_TRUE(boxes.shown.empty()) << (boxes.shown.empty() ? "" : boxes.shown[0].text.toStdString());
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].args, QStringList{QStringLiteral("/silent")});
    EXPECT_TRUE(started[0].bytes == setup);
    EXPECT_TRUE(started[0].modalWindow.endsWith(QStringLiteral("\nVersion: 5-4"))) << started[0].modalWindow.toStdString();
}

// The window in the middle of a download, as a user sees it (only with TARVIK_GUNCELLEME_PNG).
TEST_F(UpdaterTest, Picture)
{
    const QString dir = qEnvironmentVariable("TARVIK_GUNCELLEME_PNG");
    if (dir.isEmpty())
        GTEST_SKIP() << "TARVIK_GUNCELLEME_PNG not set";
    tarvik::applyZirconLook();
    // As a user with Turkish settings sees it.
    const QLocale previousLocale;
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    struct RestoreLocale
    {
        QLocale locale;
        ~RestoreLocale() { QLocale::setDefault(locale); }
    } restoreLocale{previousLocale};
    // Half of the file in small pieces (the network layer reports progress at most every 100 ms), then a
    // pause long enough to take the picture.
    const QByteArray setup = randomBytes(2 << 20);
    constexpr qsizetype kPiece = 64 << 10;
    QTcpServer slow;
    ASSERT_TRUE(slow.listen(QHostAddress::LocalHost, 0));
    QPointer<QTcpSocket> socket;
    qsizetype sent = 0;
    QTimer trickle;
    trickle.setInterval(40);
    QObject::connect(&trickle, &QTimer::timeout, &trickle, [&] {
        if (!socket || sent >= setup.size() / 2)
            return;
        socket->write(setup.mid(sent, kPiece));
        sent += kPiece;
    });
    QObject::connect(&slow, &QTcpServer::newConnection, &slow, [&] {
        socket = slow.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [&] {
            socket->readAll();
            socket->write(QByteArray("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(setup.size()) + "\r\n\r\n"));
            trickle.start();
        });
    });
    QWidget owner;
    owner.resize(700, 600);
    owner.show();
    RecordedBoxes boxes;
    Tdosyaindir w(&owner, 5);
    w.adres = QUrl(QStringLiteral("http://127.0.0.1:%1/exe/TarvikSetup.exe").arg(slow.serverPort()));
    w.show();
    ASSERT_TRUE(waitUntil([&] { return sent >= setup.size() / 2 && w.ProgressBar1->value() > 0; }, 20000));
    // Time for the last progress reports (at most one per 100 ms) to reach the window: only the picture
    // depends on it, and no state says when the last one has come.
    waitUntil([] { return false; }, 500);
    QDir().mkpath(dir);
    EXPECT_TRUE(w.grab().save(QDir(dir).filePath(QStringLiteral("dosya-indir.png"))));
    trickle.stop();
    socket->write(setup.mid(sent));
    socket->disconnectFromHost();
    EXPECT_TRUE(waitUntil([&] { return !exitCodes.empty(); }, 30000));
    EXPECT_EQ(started.size(), 1u);
}

} // namespace
