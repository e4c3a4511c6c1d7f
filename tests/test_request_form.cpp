// The request form in its embedded browser: a computer the server does not know logs in, the login
// opens the form window on the server's page, the page loads, "Kapat" closes it and the program ends.
// The one test binary that links QtWebEngine (the login's decision alone is tested in test_client.cpp).

#include "formistekyeni.h"
#include "girisform.h"
#include "localenv.h"
#include "process_end.h"
#include "remote_connection.h"
#include "request_form.h"
#include "server_process.h"
#include "test_support_qt.h"
#include "test_support_widgets.h"
#include "transfer_objects.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(RequestForm, AnUnknownMachineGetsTheFormPageAndTheProgramEnds)
{
#if defined(__SANITIZE_ADDRESS__)
    // The embedded browser (Chromium) does not start under the address sanitizer; the normal build runs this.
    GTEST_SKIP() << "the embedded browser does not run under the address sanitizer";
#endif
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ServerProcess server({QStringLiteral("--db"), home.filePath(QStringLiteral("demo.db")), QStringLiteral("--demo"),
                          QStringLiteral("--demo-stocks"), QStringLiteral("300"), QStringLiteral("--demo-user"),
                          QStringLiteral("dealer")});
    ASSERT_NE(server.port(), 0);
    qputenv("TARVIK_SERVER", server.address().toUtf8());
    qputenv("TARVIK_WEB", QStringLiteral("127.0.0.1:%1").arg(server.httpPort()).toUtf8());

    // This computer, as another machine that the server does not know; the program's folder in `home`.
    tarvik::EnvironmentSources stranger;
    stranger.diskSerial = [] { return QStringLiteral("UNKNOWN-DISK-42"); };
    stranger.dataFolder = [dir = home.path()] { return dir; };
    std::optional<int> exitCode;
    struct Restore
    {
        tarvik::EnvironmentSources sources;
        tarvik::ProcessEnder ender;
        tarvik::RequestFormOpener opener;
        ~Restore()
        {
            tarvik::setRequestFormOpener(std::move(opener));
            tarvik::setProcessEnder(std::move(ender));
            tarvik::setEnvironmentSources(std::move(sources));
            qunsetenv("TARVIK_SERVER");
            qunsetenv("TARVIK_WEB");
        }
    } restore{tarvik::setEnvironmentSources(stranger), tarvik::setProcessEnder([&](int code) { exitCode = code; }),
              tarvik::setRequestFormOpener({})};
    tarvik::installRequestFormWindow(); // as the program does at start

    tarvik::RemoteConnection bagc;
    TSonucBilgisi bilgi;
    tarvik::SunucuAyarla(bagc);
    Tgirisform w;
    w.bagim = &bagc;
    w.Bilgim = &bilgi;
    w.show();
    EXPECT_EQ(w.idsi, QStringLiteral("UNKNOWN-DISK-42"));
    w.adi->clear();
    QTest::keyClicks(w.adi, QStringLiteral("DEMO"));
    w.sifre->clear();
    QTest::keyClicks(w.sifre, QStringLiteral("1234"));

    RecordedBoxes boxes;
    QString address, page, caption;
    {
        ExpectModal form([&](QWidget *dialog) {
            auto *f = qobject_cast<Tformistekyeni *>(dialog);
            ASSERT_NE(f, nullptr) << "another window came: " << dialog->metaObject()->className();
            address = f->sitem->url().toString();
            caption = f->windowTitle();
            // The server's form page loads in the embedded browser; "Kapat" once it has.
            QObject::connect(f->sitem, &QWebEngineView::loadFinished, f, [f, &page](bool ok) {
                page = ok ? f->sitem->title() : QStringLiteral("(yüklenemedi)");
                f->Button1->click();
            });
        });
        QTest::mouseClick(w.Button1, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return exitCode.has_value(); }, 60000));
    }
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(address.contains(QStringLiteral("formmailgonder.aspx?carino=0&kullanici=")));
    EXPECT_TRUE(address.endsWith(QStringLiteral("&id=UNKNOWN-DISK-42")));
    EXPECT_EQ(caption, QStringLiteral("Tarvik Vidovevi B2B İstek Formu"));
    EXPECT_FALSE(page.isEmpty());
    EXPECT_NE(page, QStringLiteral("(yüklenemedi)"));
    EXPECT_TRUE(boxes.shown.empty());
}

} // namespace
