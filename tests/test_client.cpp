// The program's start: the login window, the request form and the main window shell, driven offscreen
// against a real tarvik-server. Message boxes are answered through the message seam, the decisions that
// end the program are recorded instead of ending the test.

#include "callback_channel.h"
#include "controls.h"
#include "datagrid.h"
#include "acilisreklam.h"
#include "await.h"
#include "demo_login.h"
#include "form1.h"
#include "kullanicikayit.h"
#include "girisform.h"
#include "seccari.h"
#include "inifile.h"
#include "localenv.h"
#include "process_end.h"
#include "remote_connection.h"
#include "request_form.h"
#include "server_process.h"
#include "gridexport.h"
#include "test_support_qt.h"
#include "test_support_widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QTimer>
#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

// A demo server for one role, the program's folder in a temporary directory, the program's exits
// recorded.
class ClientTest : public ::testing::Test
{
protected:
    // Points the program's data folder at this test's temporary directory and swaps the process
    // ender so that an exit only stores its code in exitCode. Both calls return the earlier
    // setting, and TearDown puts it back.
    void SetUp() override
    {
        // A temporary directory that could not be created stops the test here, before any setting
        // is changed.
        ASSERT_TRUE(home_.isValid());
        tarvik::EnvironmentSources sources;
        // The path is captured by value, so the source lambda does not depend on how long the call
        // frame lives.
        sources.dataFolder = [dir = home_.path()] { return dir; };
        previousSources_ = tarvik::setEnvironmentSources(sources);
        // The lambda captures this, and TearDown removes it before the fixture goes away. A test
        // therefore sees an exit only as exitCode holding a value.
        previousEnder_ = tarvik::setProcessEnder([this](int code) { exitCode = code; });
    }
    // Restores the two settings in the reverse order that SetUp changed them. It also clears the
    // variables that startServer set, so the next test does not reach for this test's server.
    void TearDown() override
    {
        tarvik::setProcessEnder(previousEnder_);
        tarvik::setEnvironmentSources(previousSources_);
        qunsetenv("TARVIK_SERVER");
        qunsetenv("TARVIK_WEB");
    }

    // Starts a demo server whose database lives in the temporary folder, with 300 demo stocks and
    // a demo user of the given role. emplace replaces any server started earlier in the same test,
    // as the login-decision loop does on each pass.
    void startServer(const char *role)
    {
        server_.emplace(QStringList{QStringLiteral("--db"), home_.filePath(QStringLiteral("demo.db")), QStringLiteral("--demo"),
                                    QStringLiteral("--demo-stocks"), QStringLiteral("300"), QStringLiteral("--demo-user"),
                                    QString::fromLatin1(role)});
        // A zero port means the server gave no port to connect to, and the environment is not
        // pointed at it.
        ASSERT_NE(server_->port(), 0);
        qputenv("TARVIK_SERVER", server_->address().toUtf8());
        qputenv("TARVIK_WEB", QStringLiteral("127.0.0.1:%1").arg(server_->httpPort()).toUtf8());
    }
    quint16 port() const { return server_->port(); }
    QString dbPath() const { return home_.filePath(QStringLiteral("demo.db")); }

    // The settings file sits in a tarvik subfolder of the data folder. Tests check whether it
    // exists to learn if a login wrote it.
    QString iniPath() const { return home_.filePath(QStringLiteral("tarvik/ayar.ini")); }
    void writeIni(const QByteArray &bytes)
    {
        // The subfolder is created first because opening a QFile for writing does not create
        // missing folders.
        QDir().mkpath(home_.filePath(QStringLiteral("tarvik")));
        QFile f(iniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // A login window wired like the main window wires it, shown but not run modally.
    std::unique_ptr<Tgirisform> loginWindow()
    {
        // The server address is set on bagc before the window exists, so the window's login uses
        // it. bagim and Bilgim point at fixture members, which lets a test read the login's result
        // in bilgi after the window is gone.
        tarvik::SunucuAyarla(bagc);
        auto w = std::make_unique<Tgirisform>();
        w->bagim = &bagc;
        w->Bilgim = &bilgi;
        // CariSecimiAc is the hook behind the representative's account choice, which the rep2 test
        // answers through a modal.
        w->cariSecimi = CariSecimiAc;
        w->show();
        return w;
    }
    static void pressEnter(QWidget *w) { QTest::keyClick(w, Qt::Key_Return); }
    // The box is cleared first so that each call replaces its text. keyClicks sends real key
    // events, so the box's own handling applies, such as turning "demo" into "DEMO", which setText
    // would bypass.
    static void type(QLineEdit *e, const QString &text)
    {
        e->clear();
        QTest::keyClicks(e, text);
    }

    // Empty until the code under test ends the program. A test that runs several attempts resets
    // it between them.
    std::optional<int> exitCode;
    tarvik::RemoteConnection bagc;
    TSonucBilgisi bilgi;

private:
    // Each test gets its own folder, so the settings file and demo.db never carry over from
    // another test.
    QTemporaryDir home_;
    // Held as an optional so that tests that never call startServer run without a server.
    std::optional<ServerProcess> server_;
    tarvik::EnvironmentSources previousSources_;
    tarvik::ProcessEnder previousEnder_;
};


} // namespace

// Covers the whole round trip of the settings file: written on first start, read back, remember
// switched off, an unwritable path, and damaged contents.
TEST_F(ClientTest, RememberedLoginInAyarIni)
{
    {
        // First start: no file, empty boxes, remember ticked.
        Tgirisform w;
        EXPECT_TRUE(w.adi->text().isEmpty());
        EXPECT_TRUE(w.sifre->text().isEmpty());
        EXPECT_TRUE(w.benihatirla->isChecked());
        w.adi->setText(QStringLiteral("DEMO"));
        w.sifre->setText(QStringLiteral("1234"));
        w.AyarYaz();
    }
    IniFile ini(iniPath());
    ASSERT_TRUE(ini.load());
    EXPECT_EQ(ini.readString(QStringLiteral("kullanici"), QStringLiteral("isim")), QStringLiteral("DEMO"));
    EXPECT_EQ(ini.readString(QStringLiteral("kullanici"), QStringLiteral("sifre")), QStringLiteral("1234"));
    QFile raw(iniPath());
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    // This reads the raw bytes to check that the key with the dotless ı is stored as UTF-8 text,
    // not only that IniFile can read it back.
    EXPECT_TRUE(raw.readAll().contains(QStringLiteral("hatırla=1").toUtf8())); // the key as it is spelled, in UTF-8
    {
        Tgirisform w;
        EXPECT_EQ(w.adi->text(), QStringLiteral("DEMO"));
        EXPECT_EQ(w.sifre->text(), QStringLiteral("1234"));
        w.benihatirla->setChecked(false);
        w.AyarYaz();
    }
    {
        // Remember switched off: the file still holds the name, the boxes stay empty.
        Tgirisform w;
        EXPECT_FALSE(w.benihatirla->isChecked());
        EXPECT_TRUE(w.adi->text().isEmpty());
        EXPECT_TRUE(w.sifre->text().isEmpty());
    }
    {
        // A file that cannot be written is reported and the login goes on.
        QFile::remove(iniPath());
        // A folder at the file's path makes the write fail without touching permissions. It is
        // removed afterwards so the later steps can write the file again.
        QDir().mkpath(iniPath()); // a folder where the file should be
        // The boxes are recorded instead of shown, and the test counts them to check that exactly
        // one error was reported.
        RecordedBoxes boxes;
        Tgirisform w;
        w.AyarYaz();
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_TRUE(boxes.shown[0].text.startsWith(QStringLiteral("Giriş bilgileri kaydedilemedi")));
        QDir(iniPath()).removeRecursively();
    }
    // Three inputs that must each give the first-start state. The first is 10 bytes including
    // NULs, since the explicit length keeps them. The second has keys with no section header. The
    // third is 3 << 20 = 3,145,728 bytes of 'x'.
    for (const QByteArray &broken : {QByteArray("\x00\x01\x02garbage", 10), QByteArray("isim=ALI\nhatırla=0\n"), QByteArray(3 << 20, 'x')}) {
        // A damaged file, keys outside any section, an absurd size: the first-start state.
        writeIni(broken);
        Tgirisform w;
        EXPECT_TRUE(w.adi->text().isEmpty());
        EXPECT_TRUE(w.benihatirla->isChecked());
    }
}

// Enter moves through the boxes like the button does. An empty name or password gives a warning
// and leaves the button untouched, and a full pair starts the login.
TEST_F(ClientTest, EnterInTheBoxes)
{
    RecordedBoxes boxes;
    auto w = loginWindow();
    pressEnter(w->adi);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("Lütfen kullanıcı adını giriniz !"));
    EXPECT_EQ(boxes.shown[0].kind, MesajTuru::Uyari);
    EXPECT_EQ(boxes.shown[0].style, tarvik::BoxStyle::StandardWarning); // the toolkit's own warning dialog
    EXPECT_TRUE(w->Button1->isEnabled()); // nothing started
    EXPECT_EQ(w->Button1->text(), QStringLiteral("Giriş"));

    type(w->adi, QStringLiteral("demo"));
    EXPECT_EQ(w->adi->text(), QStringLiteral("DEMO")); // typed letters become upper case
    pressEnter(w->adi);
    // Offscreen there may be no focused widget at all, so either the password box or no focus
    // counts as the focus moving on.
    EXPECT_TRUE(w->sifre->hasFocus() || QApplication::focusWidget() == nullptr);
    pressEnter(w->sifre);
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1].text, QStringLiteral("Lütfen kullanıcı şifresini giriniz !"));

    // With a password, Enter starts the login as the button does.
    type(w->sifre, QStringLiteral("1234"));
    pressEnter(w->sifre);
    EXPECT_FALSE(w->Button1->isEnabled());
    EXPECT_EQ(w->Button1->text(), QStringLiteral("Bağlanıyor..."));
    // No server here: the attempt ends with the connection error and the button back.
    EXPECT_TRUE(waitUntil([&] { return w->Button1->isEnabled(); }, 30000));
    EXPECT_EQ(w->Button1->text(), QStringLiteral("Giriş!"));
    EXPECT_EQ(boxes.shown.back().text, QStringLiteral("Bağlantı Kurulamadı !"));
    EXPECT_FALSE(QFile::exists(iniPath())); // written only when name and password matched
}

// TForm1(true) shows the login as its first modal, and answerNextModal inspects it while it is
// open. Closing it without a confirmed login must end the program with code 0.
TEST_F(ClientTest, TheLoginIsAWindowOfItsOwnAndEscapeKeepsItOpen)
{
    bool looked = false;
    answerNextModal([&](QWidget *dialog) {
        auto *login = qobject_cast<Tgirisform *>(dialog);
        ASSERT_NE(login, nullptr);
        looked = true;
        EXPECT_EQ(login->parentWidget(), nullptr); // the desktop's child: a taskbar entry of its own
        EXPECT_EQ(login->windowType(), Qt::Window);
        EXPECT_FALSE(login->windowFlags().testFlag(Qt::Tool));
        // Escape is sent to both boxes and to the dialog itself, because each could take the key.
        // None of them may close the window or end the program.
        for (QWidget *target : {static_cast<QWidget *>(login->adi), static_cast<QWidget *>(login->sifre), static_cast<QWidget *>(login)})
            QTest::keyClick(target, Qt::Key_Escape);
        QCoreApplication::processEvents();
        EXPECT_TRUE(login->isVisible());
        EXPECT_EQ(login->result(), 0);
        EXPECT_FALSE(exitCode.has_value());
        login->close(); // the title bar's close: not a confirmed login
    });
    TForm1 w(true);
    EXPECT_TRUE(looked);
    EXPECT_EQ(exitCode, std::optional<int>(0));
}

// A hand-written peer stands in for the server. It greets the client correctly and then fails
// every call, so the test sees how the client reports a server-side error.
TEST_F(ClientTest, AFetchErrorComesInAPlainBoxBeforeTheConnectionError)
{
    // A peer that shakes hands and answers every call with a server error: the fetch fails with its text.
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost));
    // Frames a JSON object. The first four bytes hold the compact JSON's length in big-endian
    // order, the fifth stays 'J', and the JSON follows. For example, a 20-byte body gets the
    // header 00 00 00 14 'J'.
    auto frame = [](const QJsonObject &o) {
        const QByteArray json = QJsonDocument(o).toJson(QJsonDocument::Compact);
        QByteArray f(5, 'J');
        qToBigEndian<quint32>(quint32(json.size()), f.data());
        f.append(json);
        return f;
    };
    QObject::connect(&peer, &QTcpServer::newConnection, &peer, [&peer, frame] {
        while (QTcpSocket *s = peer.nextPendingConnection()) {
            // The buffer is shared per socket so that a frame split across several readyRead
            // signals is put back together.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(s, &QTcpSocket::readyRead, s, [s, buffer, frame] {
                *buffer += s->readAll();
                // Frames are handled one at a time while a whole header is present. A body that
                // has not fully arrived returns and waits for the next readyRead.
                while (buffer->size() >= 5) {
                    const quint32 n = qFromBigEndian<quint32>(buffer->constData());
                    if (buffer->size() < qsizetype(5 + n))
                        return;
                    const QJsonObject in = QJsonDocument::fromJson(buffer->mid(5, n)).object();
                    buffer->remove(0, 5 + n);
                    // Only the handshake gets a welcome. Every other request gets an error
                    // carrying the request's own id, so the client can match the answer to its
                    // call.
                    if (in.value(u"op").toString() == u"hello")
                        s->write(frame({{u"op"_s, u"welcome"_s}, {u"protocol"_s, u"tarvik-rpc"_s}, {u"version"_s, 1}, {u"server"_s, u"peer"_s}}));
                    else
                        s->write(frame({{u"op"_s, u"error"_s}, {u"id"_s, in.value(u"id")}, {u"class"_s, u"EDatabaseError"_s},
                                        {u"message"_s, u"disk I/O error"_s}}));
                }
            });
        }
    });
    qputenv("TARVIK_SERVER", QStringLiteral("127.0.0.1:%1").arg(peer.serverPort()).toUtf8());
    RecordedBoxes boxes;
    auto w = loginWindow();
    type(w->adi, QStringLiteral("DEMO"));
    type(w->sifre, QStringLiteral("1234"));
    QTest::mouseClick(w->Button1, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return w->Button1->isEnabled(); }, 60000));
    // Two boxes are expected in order: first a plain box with the server's message, then the usual
    // connection error marked as an error.
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[0].style, tarvik::BoxStyle::Plain);
    EXPECT_TRUE(boxes.shown[0].text.contains(u"disk I/O error"_s)) << boxes.shown[0].text.toStdString();
    EXPECT_EQ(boxes.shown[1].text, QStringLiteral("Bağlantı Kurulamadı !"));
    EXPECT_EQ(boxes.shown[1].kind, MesajTuru::Hata);
}

// Runs a correct and a wrong password for the dealer, plus the two other roles. An accepted login
// must record the user type and the machine fields and write the settings file.
TEST_F(ClientTest, LoginDecisionsAgainstTheServer)
{
    struct Case
    {
        const char *role, *name, *password;
        bool accepted;
        int type;
    };
    for (const Case &c : {Case{"dealer", "DEMO", "1234", true, 0}, Case{"dealer", "DEMO", "9999", false, 0},
                          Case{"type3", "TYPE3", "1234", true, 3}, Case{"type4", "TYPE4", "1234", true, 4}}) {
        SCOPED_TRACE(std::string(c.role) + "/" + c.password);
        // Each case starts a fresh server for its role. The emplace in startServer replaces the
        // previous case's server.
        startServer(c.role);
        RecordedBoxes boxes;
        auto w = loginWindow();
        type(w->adi, QString::fromLatin1(c.name));
        type(w->sifre, QString::fromLatin1(c.password));
        QTest::mouseClick(w->Button1, Qt::LeftButton);
        // The wait ends on whichever outcome comes first: acceptance, or the button enabled again
        // after a refusal.
        ASSERT_TRUE(waitUntil([&] { return w->result() == QDialog::Accepted || w->Button1->isEnabled(); }, 30000));
        EXPECT_EQ(w->result() == QDialog::Accepted, c.accepted);
        EXPECT_FALSE(exitCode.has_value());
        if (c.accepted) {
            EXPECT_TRUE(boxes.shown.empty());
            EXPECT_EQ(bilgi.MusteriTipi(), c.type);
            EXPECT_EQ(bilgi.Disip(), QStringLiteral("127.0.0.1")); // the machine fields are this computer's
            EXPECT_EQ(bilgi.BILGISAYARID(), BilgisayarIdAl());
            EXPECT_TRUE(QFile::exists(iniPath()));
        } else {
            ASSERT_EQ(boxes.shown.size(), 1u);
            EXPECT_EQ(boxes.shown[0].text, QStringLiteral("Kullanıcı Adı ve Şifre Hatalı Lütfen Tekrar Deneyiniz !"));
            EXPECT_EQ(w->Button1->text(), QStringLiteral("Giriş!"));
        }
    }
}

// A representative must pick an account before the login is accepted. Closing the choice without a
// pick ends the program with code 0 instead.
TEST_F(ClientTest, ARepresentativeChoosesTheAccountOrTheProgramEnds)
{
    startServer("rep2");
    for (const bool choose : {true, false}) {
        SCOPED_TRACE(choose);
        // Cleared because the second pass follows a pass whose outcome also goes through exitCode.
        exitCode.reset();
        RecordedBoxes boxes;
        auto w = loginWindow();
        type(w->adi, QStringLiteral("REP2"));
        type(w->sifre, QStringLiteral("1234"));
        answerNextModal([choose](QWidget *dialog) {
            auto *d = qobject_cast<Tseccari *>(dialog);
            ASSERT_NE(d, nullptr);
            if (!choose) {
                d->reject(); // closed by its title bar: no choice
                return;
            }
            // The button starts the list load. The account can only be chosen once the first list
            // has finished loading.
            d->sBitBtn2->click();
            ASSERT_TRUE(waitUntil([d] { return d->bitenListeler() == 1; }, 30000));
            d->CariSec();
        });
        QTest::mouseClick(w->Button1, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return w->result() == QDialog::Accepted || exitCode.has_value(); }, 30000));
        if (choose) {
            EXPECT_EQ(w->result(), QDialog::Accepted);
            EXPECT_GT(bilgi.CARINO(), 0);
            EXPECT_FALSE(bilgi.CariAdi().isEmpty());
        } else {
            EXPECT_EQ(exitCode, 0);
            EXPECT_NE(w->result(), QDialog::Accepted);
        }
    }
}

// A disk serial unknown to the server makes the login open the request form and then end the
// program. The form must open before the exit.
TEST_F(ClientTest, AnUnknownMachineGetsTheRequestFormAndTheProgramEnds)
{
    startServer("dealer");
    // This computer, as another machine that the server does not know.
    tarvik::EnvironmentSources stranger;
    stranger.diskSerial = [] { return QStringLiteral("UNKNOWN-DISK-42"); };
    // Only the disk serial is replaced here. The earlier sources are kept and put back once the
    // login has ended.
    const tarvik::EnvironmentSources before = tarvik::setEnvironmentSources(stranger);
    RecordedBoxes boxes;
    auto w = loginWindow();
    EXPECT_EQ(w->idsi, QStringLiteral("UNKNOWN-DISK-42"));
    type(w->adi, QStringLiteral("DEMO"));
    type(w->sifre, QStringLiteral("1234"));
    // The form's window with its embedded browser has a test of its own (test_request_form.cpp); here
    // the login's side: which window, with what title and address, and the program's end after it.
    int opened = 0;
    QWidget *owner = nullptr;
    QString address, caption;
    // Puts the earlier form opener back on every exit from the test, including an ASSERT that
    // returns early.
    struct Restore
    {
        tarvik::RequestFormOpener previous;
        ~Restore() { tarvik::setRequestFormOpener(std::move(previous)); }
    } restore{tarvik::setRequestFormOpener([&](QWidget *o, const QString &title, const QString &a) {
        ++opened;
        owner = o;
        caption = title;
        address = a;
        // Checked inside the opener because the order matters: the exit must come after the form,
        // not before it.
        EXPECT_FALSE(exitCode.has_value()) << "the program ended before the form closed";
    })};
    QTest::mouseClick(w->Button1, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return exitCode.has_value(); }, 60000));
    tarvik::setEnvironmentSources(before);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(owner, w.get());
    EXPECT_TRUE(address.startsWith(QStringLiteral("http://127.0.0.1:")));
    EXPECT_TRUE(address.contains(QStringLiteral("/formmailgonder.aspx?carino=0&kullanici= &id=")));
    EXPECT_TRUE(address.endsWith(QStringLiteral("&id=UNKNOWN-DISK-42")));
    EXPECT_EQ(caption, QStringLiteral("Tarvik Vidovevi B2B İstek Formu"));
    EXPECT_TRUE(boxes.shown.empty());
}

// Each row gives what the main window shows for one user type. Types 1 and 2 get everything. Type
// 4 loses the campaign tab and campaign prices. Type 3 loses the basket's DURUM column.
TEST_F(ClientTest, UserTypeRulesShapeTheMainWindow)
{
    struct Expect
    {
        int type;
        bool otherAccount, reports, campaignTab, kalanShown, kampFiyatShown, basketDurumOffered;
    };
    for (const Expect &e : {Expect{2, true, true, true, true, true, true}, Expect{1, true, true, true, true, true, true},
                            Expect{4, false, false, false, false, false, true}, Expect{3, false, false, true, false, true, false},
                            Expect{0, false, false, true, false, true, true}, Expect{5, false, false, true, false, true, true}}) {
        SCOPED_TRACE(e.type);
        TForm1 w(false);
        w.sbilgi.setMusteriTipi(e.type);
        w.KullaniciTipiniUygula();
        // The window is never shown, so isVisibleTo tells whether the button would be visible in
        // it.
        EXPECT_EQ(w.musteritus->isVisibleTo(&w), e.otherAccount);
        EXPECT_EQ(w.R1->isVisible(), e.reports);
        // The campaign tab is taken out of the page control rather than hidden, so indexOf gives
        // -1 for types that lack it.
        EXPECT_EQ(w.sPageControl1->indexOf(w.skampanyali) >= 0, e.campaignTab);
        for (tarvik::DataGrid *g : {w.cxGrid1DBTableView1, w.cxGridDBTableViewkampanyali, w.cxGridDBTableView1, w.cxGridDBTableView5}) {
            EXPECT_EQ(g->isColumnVisible(QStringLiteral("KALAN")), e.kalanShown) << g->objectName().toStdString();
            EXPECT_EQ(g->isColumnOffered(QStringLiteral("KALAN")), e.kalanShown) << g->objectName().toStdString();
        }
        EXPECT_EQ(w.cxGrid1DBTableView1->isColumnVisible(QStringLiteral("ALINANSIPARIS")), e.kalanShown);
        for (tarvik::DataGrid *g : {w.cxGrid1DBTableView1, w.cxGridDBTableView5}) {
            EXPECT_EQ(g->isColumnVisible(QStringLiteral("KAMPFIYAT")), e.kampFiyatShown);
            EXPECT_EQ(g->isColumnOffered(QStringLiteral("K")), e.kampFiyatShown);
        }
        EXPECT_EQ(w.cxGridDBTableView1->isColumnOffered(QStringLiteral("DURUM")), e.basketDurumOffered);
        EXPECT_EQ(w.cxGridDBTableView1->isColumnVisible(QStringLiteral("DURUM")), e.basketDurumOffered);
    }
}

TEST_F(ClientTest, TheCloseQuestion)
{
    TForm1 w(false);
    w.show();
    {
        // RecordedBoxes answers the question with No. The window must stay open and the program
        // must not end.
        RecordedBoxes no(mrNo);
        w.close();
        ASSERT_EQ(no.shown.size(), 1u);
        EXPECT_EQ(no.shown[0].text, QStringLiteral("Programdan Çıkmak İstiyor musunuz ?"));
        EXPECT_EQ(no.shown[0].kind, MesajTuru::Soru);
        EXPECT_EQ(no.shown[0].defaultButton, MesajDugmesi::Evet);
        EXPECT_TRUE(w.isVisible());
        EXPECT_FALSE(exitCode.has_value());
    }
    {
        RecordedBoxes yes(mrYes);
        // The answer here is Yes. The menu's exit asks the same question once, and the exit code
        // is 0.
        w.G1->trigger(); // "Çıkış" asks the same
        EXPECT_EQ(yes.shown.size(), 1u);
        EXPECT_EQ(exitCode, 0);
    }
}

TEST_F(ClientTest, EveryEntryHasItsWindow)
{
    TForm1 w(false);
    // A hidden entry is disabled, so R1 is shown first to test only that it has a window.
    w.R1->setVisible(true); // as the user-type rules show it to representatives (a hidden entry is disabled)
    EXPECT_TRUE(w.musteritus->isEnabled());
    for (QAction *a : {w.M1, w.N4, w.R1, w.G1, w.httpwwwvesparcom1, w.S2, w.S1, w.SipariBakiyeleriniz1, w.T1, w.B1, w.S3, w.H1})
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
}

// Each entry opens its modal window once. The entry is disabled while the window is open, and
// triggering it again then opens nothing more.
TEST_F(ClientTest, TheGeneralMenuOpensItsWindows)
{
    startServer("dealer");
    TForm1 w(false);
    // Connects to the demo server and logs in, because the windows these entries open fetch data
    // when they open.
    tarvik::SunucuAyarla(w.bagc);
    demoGirisi(w.bagc);
    w.show();
    const struct
    {
        QAction *entry;
        const char *window;
    } entries[] = {{w.M1, "Tmailform"}, {w.N4, "Tkullanicikayit"}};
    for (const auto &e : entries) {
        SCOPED_TRACE(e.window);
        std::string opened;
        bool waitedWhileOpen = false;
        ExpectModal answer([&](QWidget *modal) {
            opened = modal->metaObject()->className();
            // Read while the modal is open. The entry must already be disabled, which is what
            // blocks a second window.
            waitedWhileOpen = !e.entry->isEnabled();
            e.entry->trigger(); // a second trigger while it is open opens nothing more
            // Let the request window finish its pre-fill before closing it, so the next entry starts clean.
            if (auto *request = qobject_cast<Tkullanicikayit *>(modal))
                waitUntil([request] { return !request->mesgulMu(); }, 20000);
            static_cast<QDialog *>(modal)->reject();
        });
        e.entry->trigger();
        e.entry->trigger(); // twice before it shows: one window
        ASSERT_TRUE(answer.wait(20000));
        EXPECT_EQ(opened, e.window);
        EXPECT_TRUE(waitedWhileOpen);
        EXPECT_TRUE(waitUntil([&] { return e.entry->isEnabled(); }, 20000));
        // Waits until no background work is left so the next entry starts with nothing still
        // running from the previous window.
        EXPECT_TRUE(waitUntil([] { return tarvik::pendingBackgroundWork() == 0; }, 20000));
    }
    // "Raporlar" opens the reports window modal to the main window.
    std::string reports;
    ExpectModal answer([&](QWidget *modal) {
        reports = modal->metaObject()->className();
        modal->close();
    });
    w.R1->setVisible(true); // shown to representatives
    w.R1->trigger();
    ASSERT_TRUE(answer.wait(20000));
    EXPECT_EQ(reports, "Traporform");
}

TEST_F(ClientTest, HeaderAndWebLink)
{
    TForm1 w(false);
    w.sbilgi.setADI(QStringLiteral("DEMO"));
    w.sbilgi.setCariAdi(QStringLiteral("ÖZKAN OTO"));
    w.sbilgi.setSaticiAdi(QStringLiteral("MEHMET KAYA"));
    w.sbilgi.setSaticiTelefon(QStringLiteral("0532"));
    w.sbilgi.setSaticiMail(QStringLiteral("m@k"));
    w.AnaBilgiAl();
    EXPECT_EQ(w.kullanicilbl->text(), QStringLiteral("DEMO"));
    EXPECT_EQ(w.cariadilbl->text(), QStringLiteral("ÖZKAN OTO"));
    // The representative's line joins the name, phone and email with the labels "Telefonu:" and
    // "email:".
    EXPECT_EQ(w.saticilbl->text(), QStringLiteral("MEHMET KAYA Telefonu: 0532 email: m@k"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Tarvik Vidovevi B2B Programı"));

    QList<QUrl> opened;
    // Captures the address instead of opening a browser. The returned previous opener is put back
    // right after the trigger.
    const auto previous = tarvik::setShellOpener([&](const QString &target) {
        opened << QUrl(target);
        return true;
    });
    w.araedit->setText(QStringLiteral("FREN"));
    w.httpwwwvesparcom1->trigger();
    tarvik::setShellOpener(previous);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].scheme(), QStringLiteral("http"));
    EXPECT_EQ(opened[0].path(), QStringLiteral("/"));
    // After the link opens, the search text is left selected.
    EXPECT_EQ(w.araedit->selectedText(), QStringLiteral("FREN"));
}

// A notification sent to the registered window runs the start-up steps exactly once more. The
// sequence ends with the opening adverts dialog, which the test rejects.
TEST_F(ClientTest, ANotificationRunsTheStartUpStepsAgainOnce)
{
    startServer("dealer");
    TForm1 w(false);
    demoGirisi(w.bagc);
    w.show();
    bool advertsSeen = false;
    answerNextModal([&](QWidget *modal) {
        advertsSeen = qobject_cast<Tacilisreklam *>(modal) != nullptr;
        static_cast<QDialog *>(modal)->reject();
    });
    w.BildirimKaydet();
    // The notification can only reach the window after its callback channel has registered with
    // the server.
    ASSERT_TRUE(waitUntil([&] { return w.channel()->registered(); }, 20000));
    QProcess notify;
    // Runs the server's notify command against the same database with an empty JSON payload. It
    // prints 1, the number of windows that answered.
    notify.start(QStringLiteral(TARVIK_SERVER_EXE),
                 {QStringLiteral("notify"), QStringLiteral("--server"), QStringLiteral("127.0.0.1:%1").arg(port()), QStringLiteral("--db"), dbPath(),
                  QStringLiteral("{}")});
    ASSERT_TRUE(notify.waitForFinished(20000));
    EXPECT_EQ(notify.readAllStandardOutput().trimmed(), "1"); // this window answered
    EXPECT_TRUE(waitUntil([&] { return w.startupRuns() == 1; }, 20000));
    // The sequence ends by offering the demo's opening adverts.
    EXPECT_TRUE(waitUntil([&] { return advertsSeen; }, 20000));
}

// Runs the tab-load pattern twice, once with the load succeeding and once with it failing. Both
// runs must end with the grid enabled and attached again and the indicator hidden.
TEST_F(ClientTest, TheTabLoadPattern)
{
    TForm1 w(false);
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        RecordedBoxes boxes;
        bool extraSawDetached = false, done = false;
        runTabLoad(&w, {w.gifyeniler, w.cxGridDBTableView5,
                        [fails] { return fails; },
                        [&] {
                            // Records whether the grid was still detached when the extra steps
                            // ran, proving they come before the table is shown again.
                            extraSawDetached = !w.cxGridDBTableView5->isAttached();
                            done = true;
                        }});
        // While the load runs: indicator on, grid disabled and detached.
        EXPECT_TRUE(w.gifyeniler->isVisibleTo(&w));
        EXPECT_FALSE(w.cxGridDBTableView5->isEnabled());
        EXPECT_FALSE(w.cxGridDBTableView5->isAttached());
        ASSERT_TRUE(waitUntil([&] { return done && w.cxGridDBTableView5->isEnabled(); }));
        EXPECT_TRUE(extraSawDetached); // the extra steps run before the table is shown again
        EXPECT_TRUE(w.cxGridDBTableView5->isAttached());
        EXPECT_FALSE(w.gifyeniler->isVisibleTo(&w));
        // Only the failing load shows a box, and that box is the connection message.
        ASSERT_EQ(boxes.shown.size(), fails ? 1u : 0u);
        if (fails) {
            EXPECT_EQ(boxes.shown[0].text, kBaglantiKurulamiyor);
        }
    }
}

// Runs the built client with --version. It must exit with 0 and print only "4".
TEST(ClientProgram, VersionFlag)
{
    QProcess p;
    p.start(QStringLiteral(TARVIK_CLIENT_EXE), {QStringLiteral("--version")});
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_EQ(p.readAllStandardOutput().trimmed(), "4");
}
