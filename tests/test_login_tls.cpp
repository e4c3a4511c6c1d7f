// The login against a server whose call port speaks TLS: with the server's certificate to trust
// (TARVIK_TLS_CA, or sunucu.pem in the program's folder) it logs in; with another certificate it says why
// it could not connect, and so do the windows that open their own connections.

#include "ayrinti_evrak.h"
#include "ayrinti_siparis.h"
#include "demo_login.h"
#include "girisform.h"
#include "localenv.h"
#include "process_end.h"
#include "remote_connection.h"
#include "server_process.h"
#include "test_support_qt.h"
#include "test_support_widgets.h"
#include "transfer_objects.h"

#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QTimer>
#include <QProcess>
#include <QPushButton>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

bool makeCertificate(const QString &cert, const QString &key)
{
    QProcess p;
    p.start(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
             QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"),
             QStringLiteral("-subj"), QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
             QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

TEST(LoginTls, TheLoginTrustsTheConfiguredCertificateAndSaysWhyAnotherFails)
{
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty() || !QSslSocket::supportsSsl())
        GTEST_SKIP() << "the openssl program (Debian package openssl) or Qt's TLS backend is missing: no TLS server to log in to";
    QTemporaryDir home;
    tarvik::EnvironmentSources sources;
    sources.dataFolder = [dir = home.path()] { return dir; };
    const tarvik::EnvironmentSources previousSources = tarvik::setEnvironmentSources(sources);
    std::optional<int> exitCode;
    const tarvik::ProcessEnder previousEnder = tarvik::setProcessEnder([&](int code) { exitCode = code; });
    const QString cert = home.filePath(QStringLiteral("cert.pem")), wrong = home.filePath(QStringLiteral("wrong.pem"));
    ASSERT_TRUE(makeCertificate(cert, home.filePath(QStringLiteral("key.pem"))));
    ASSERT_TRUE(makeCertificate(wrong, home.filePath(QStringLiteral("wrong-key.pem"))));
    ServerProcess server({QStringLiteral("--db"), home.filePath(QStringLiteral("demo.db")), QStringLiteral("--demo"), QStringLiteral("--demo-stocks"),
                          QStringLiteral("50"), QStringLiteral("--tls-cert"), cert, QStringLiteral("--tls-key"), home.filePath(QStringLiteral("key.pem"))});
    ASSERT_NE(server.port(), 0);
    qputenv("TARVIK_SERVER", server.address().toUtf8());

    // The certificate to trust from TARVIK_TLS_CA, or from sunucu.pem in the program's folder.
    const QString inFolder = AyarKlasoruAl() + QStringLiteral("/sunucu.pem");
    const struct
    {
        const char *name;
        QString variable;
        bool fileInFolder, trusted;
    } cases[] = {{"variable", cert, false, true}, {"another certificate", wrong, false, false}, {"program's folder", QString(), true, true},
                 {"the variable wins", wrong, true, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const bool trusted = c.trusted;
        if (c.variable.isEmpty())
            qunsetenv("TARVIK_TLS_CA");
        else
            qputenv("TARVIK_TLS_CA", c.variable.toUtf8());
        QFile::remove(inFolder);
        if (c.fileInFolder) {
            ASSERT_TRUE(QFile::copy(cert, inFolder));
        }
        tarvik::RemoteConnection bagc;
        TSonucBilgisi bilgi;
        tarvik::SunucuAyarla(bagc);
        RecordedBoxes boxes;
        Tgirisform w;
        w.bagim = &bagc;
        w.Bilgim = &bilgi;
        w.show();
        w.adi->setText(QStringLiteral("DEMO"));
        w.sifre->setText(QStringLiteral("1234"));
        QTest::mouseClick(w.Button1, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return w.result() == QDialog::Accepted || w.Button1->isEnabled(); }, 30000));
        EXPECT_EQ(w.result() == QDialog::Accepted, trusted);
        if (trusted) {
            EXPECT_TRUE(boxes.shown.empty());
        } else {
            // What happened, then the login's own connection message.
            ASSERT_EQ(boxes.shown.size(), 2u);
            EXPECT_TRUE(boxes.shown[0].text.startsWith(QStringLiteral("ETransportSecurity: the server at 127.0.0.1:"))) << boxes.shown[0].text.toStdString();
            EXPECT_TRUE(boxes.shown[0].text.contains(QStringLiteral("could not be verified"))) << boxes.shown[0].text.toStdString();
            EXPECT_EQ(boxes.shown[1].text, QStringLiteral("Bağlantı Kurulamadı !"));
        }
    }
    EXPECT_FALSE(exitCode.has_value());
    qunsetenv("TARVIK_TLS_CA");
    qunsetenv("TARVIK_SERVER");
    tarvik::setProcessEnder(previousEnder);
    tarvik::setEnvironmentSources(previousSources);
}

// An order, an invoice and a collection opened against a server whose certificate is not the trusted
// one: the box says why (not the text of a connection that could not be made), and no window opens.
TEST(LoginTls, TheDocumentWindowsSayWhyTheServerWasRefused)
{
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty() || !QSslSocket::supportsSsl())
        GTEST_SKIP() << "the openssl program (Debian package openssl) or Qt's TLS backend is missing";
    QTemporaryDir home;
    const QString cert = home.filePath(QStringLiteral("cert.pem")), wrong = home.filePath(QStringLiteral("wrong.pem"));
    ASSERT_TRUE(makeCertificate(cert, home.filePath(QStringLiteral("key.pem"))));
    ASSERT_TRUE(makeCertificate(wrong, home.filePath(QStringLiteral("wrong-key.pem"))));
    ServerProcess server({QStringLiteral("--db"), home.filePath(QStringLiteral("demo.db")), QStringLiteral("--demo"), QStringLiteral("--demo-stocks"),
                          QStringLiteral("50"), QStringLiteral("--tls-cert"), cert, QStringLiteral("--tls-key"), home.filePath(QStringLiteral("key.pem"))});
    ASSERT_NE(server.port(), 0);
    qputenv("TARVIK_SERVER", server.address().toUtf8());
    qputenv("TARVIK_TLS_CA", wrong.toUtf8());
    tarvik::RemoteConnection bagc;
    tarvik::SunucuAyarla(bagc);
    demoGirisi(bagc);
    QWidget owner;
    owner.show();
    SiparisOrtami o;
    o.owner = &owner;
    o.bagc = &bagc;
    o.sbilgi.setCARINO(100);
    int windows = 0; // a window that opened after all is counted and closed
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &look, [&] {
        if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            ++windows;
            d->reject();
        }
    });
    look.start(20);
    const struct
    {
        const char *name;
        std::function<void(std::function<void()>)> open;
    } flows[] = {
        {"order", [&](std::function<void()> done) { SiparisAyrintisiGoster(o, 1, std::move(done)); }},
        {"invoice", [&](std::function<void()> done) { FaturaGoster(o, 1, std::move(done)); }},
        {"collection", [&](std::function<void()> done) { TahsilatGoster(o, 1, std::move(done)); }},
    };
    for (const auto &f : flows) {
        SCOPED_TRACE(f.name);
        RecordedBoxes boxes;
        bool ended = false;
        f.open([&] { ended = true; });
        ASSERT_TRUE(waitUntil([&] { return ended; }, 30000));
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_TRUE(boxes.shown[0].text.startsWith(QStringLiteral("ETransportSecurity: "))) << boxes.shown[0].text.toStdString();
        EXPECT_TRUE(boxes.shown[0].text.contains(QStringLiteral("could not be verified"))) << boxes.shown[0].text.toStdString();
    }
    EXPECT_EQ(windows, 0);
    qunsetenv("TARVIK_TLS_CA");
    qunsetenv("TARVIK_SERVER");
}
