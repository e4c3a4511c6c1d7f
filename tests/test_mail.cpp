// The mail window and the password change request window against a real tarvik-server with its demo
// dealer: what reaches the server's outbox (read with `tarvik-server outbox`), the request's pre-fill and
// its checks, one request for a double click, the text limits on both sides, texts that arrive intact,
// and a server that cannot be reached.
//
// With TARVIK_MAIL_PNG set to a folder, pictures of both windows filled in are written there
// (scripts/screenshots.sh runs this under Xvfb for docs/screenshots/mail/).

#include "await.h"
#include "demo_login.h"
#include "grid_test_support.h" // QString in failure messages
#include "kullanicikayit.h"
#include "localenv.h"
#include "relay_server.h"
#include "look.h"
#include "mail_limits.h"
#include "mailform.h"
#include "server_process.h"
#include "servermethods.h"
#include "test_support_qt.h"
#include "test_support_widgets.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

// The box text the mail window shows after a send that failed. AServerThatCannotBeReached expects
// it as the second box, after kBaglantiKurulamiyor. The \r\n is part of the text that is compared.
const QString kMailHatasi = u"Mail Göndermede Hata\r\nLütfen Tekrar Deneyin !"_s;

// Saves a PNG of `w` as `<name>.png` in the folder named by TARVIK_MAIL_PNG, creating the folder
// when needed. Nothing happens when the variable is unset or `w` is null, so a normal test run
// writes no files.
void picture(QWidget *w, const char *name)
{
    const QString dir = qEnvironmentVariable("TARVIK_MAIL_PNG");
    if (dir.isEmpty() || !w)
        return;
    QDir().mkpath(dir);
    // Lets pending layout and paint events run, so the grab shows the window as filled in rather
    // than before its last update.
    QApplication::processEvents();
    w->grab().save(QDir(dir).filePath(QString::fromLatin1(name) + u".png"_s));
}

// Controls of `w` that a screen reader cannot name.
QStringList unnamedControls(QWidget *w)
{
    QStringList out;
    for (QWidget *c : w->findChildren<QWidget *>()) {
        // Only buttons, line edits, plain text edits, group boxes and labels are checked.
        // Containers and the inner widgets of these controls have no name of their own and are
        // skipped.
        if (!(qobject_cast<QAbstractButton *>(c) || qobject_cast<QLineEdit *>(c) || qobject_cast<QPlainTextEdit *>(c)
              || qobject_cast<QGroupBox *>(c) || qobject_cast<QLabel *>(c)))
            continue;
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(c);
        // A control counts as unnamed when it has no accessible interface or its name is blank
        // after trimming. It is listed as class name plus object name, so a failure message points
        // at the control.
        if (!a || a->text(QAccessible::Name).trimmed().isEmpty())
            out << QString::fromLatin1(c->metaObject()->className()) + u' ' + c->objectName();
    }
    return out;
}

// The control Tab moves the focus to from `w`.
QWidget *nextTabStop(QWidget *w)
{
    // Qt's focus chain is circular, so the walk starts after `w` and stops when it comes back to
    // `w`. The first widget that takes Tab focus and is enabled and visible in `w`'s window is the
    // one Tab would reach. nullptr means no other stop exists.
    for (QWidget *n = w->nextInFocusChain(); n && n != w; n = n->nextInFocusChain())
        if ((n->focusPolicy() & Qt::TabFocus) && n->isEnabled() && n->isVisibleTo(w->window()))
            return n;
    return nullptr;
}

// Flattens the recorded boxes into text/kind pairs. A whole sequence of boxes can then be compared
// with one EXPECT_EQ and printed in full when it differs.
std::vector<std::pair<QString, MesajTuru>> shown(const RecordedBoxes &boxes)
{
    std::vector<std::pair<QString, MesajTuru>> out;
    for (const tarvik::MessageRequest &r : boxes.shown)
        out.emplace_back(r.text, r.kind);
    return out;
}

// ---- without a server ---------------------------------------------------------------------------------------

TEST(MailOffline, TheCommaTextOfTheMessage)
{
    // Each case holds the lines as typed and the exact string VirgulMetni must return. Traced:
    // {"5\" jant"} becomes "\"5\"\" jant\"", so the field is wrapped in quotes and its inner quote
    // doubled. {"a", "", "b"} becomes a,,b, so an empty line is an empty field. A trailing empty
    // line leaves a trailing comma. Fields with a comma, space, quote, tab or NUL are quoted.
    // "tek", "a;b'c" and the Turkish letters are not quoted.
    const struct
    {
        QStringList lines;
        QString sent;
    } cases[] = {
        {{u"Merhaba, dünya"_s, u"Teşekkürler"_s}, u"\"Merhaba, dünya\",Teşekkürler"_s},
        {{u"tek"_s}, u"tek"_s},
        {{u"a"_s, QString(), u"b"_s}, u"a,,b"_s},
        {{u"5\" jant"_s}, u"\"5\"\" jant\""_s},
        {{u"\"alıntı\""_s}, u"\"\"\"alıntı\"\"\""_s},
        {{u"sekme\there"_s, u"İŞÇĞÜÖıi"_s}, u"\"sekme\there\",İŞÇĞÜÖıi"_s},
        {{u"a;b'c"_s, u"ş"_s, QString()}, u"a;b'c,ş,"_s},
        {{QString(u"n\0l"_s)}, QString(u"\"n\0l\""_s)},
    };
    // The lines joined with '|' label a failing case.
    for (const auto &c : cases)
        EXPECT_EQ(Tmailform::VirgulMetni(c.lines), c.sent) << c.lines.join(u'|').toStdString();

    // Hard lines as typed; a soft line break of the entry is a line of its own.
    QPlainTextEdit e;
    // Three hard lines give three entries. The empty middle line is kept, and the spaces around
    // "üç" are not trimmed.
    e.setPlainText(u"bir, iki\n\n  üç  "_s);
    EXPECT_EQ(Tmailform::Satirlar(e), QStringList({u"bir, iki"_s, QString(), u"  üç  "_s}));
    // QPlainTextEdit stores a soft line break as U+2028 (LineSeparator). Satirlar splits there
    // too, so "a", separator, "b" gives two lines.
    e.setPlainText(u"a"_s + QChar(QChar::LineSeparator) + u"b"_s);
    EXPECT_EQ(Tmailform::Satirlar(e), QStringList({u"a"_s, u"b"_s}));
}

TEST(MailOffline, TheLimitsAndTheirWarnings)
{
    // A text of exactly kMailAlanSiniri characters gives an empty string, meaning no problem. One
    // more character gives the warning, whose numbers show the limit is 500 and the length 501.
    EXPECT_EQ(MailMetniSorunu(u"Konu"_s, QString(tarvik::kMailAlanSiniri, u'ş'), tarvik::kMailAlanSiniri), QString());
    EXPECT_EQ(MailMetniSorunu(u"Konu"_s, QString(tarvik::kMailAlanSiniri + 1, u'ş'), tarvik::kMailAlanSiniri),
              u"Konu en fazla 500 karakter olabilir (yazılan 501 karakter). Lütfen kısaltınız."_s);
    // The fourth argument switches the wording of the count. The numbers use a dot as the
    // thousands separator: kMailMetniSiniri + 345 = 20000 + 345, printed as 20.345.
    EXPECT_EQ(MailMetniSorunu(u"Mail"_s, QString(tarvik::kMailMetniSiniri + 345, u'a'), tarvik::kMailMetniSiniri, true),
              u"Mail en fazla 20.000 karakter olabilir (gönderilecek metin 20.345 karakter). Lütfen kısaltınız."_s);
    // A lone high surrogate (0xD800) cannot be sent as text. It is reported as a broken character
    // rather than counted against the limit.
    EXPECT_EQ(MailMetniSorunu(u"Yetkili"_s, u"a"_s + QChar(0xD800) + u"b"_s, tarvik::kMailAlanSiniri),
              u"Yetkili gönderilemeyen bir karakter içeriyor. Lütfen düzeltiniz."_s);
    // The emoji is a complete surrogate pair. It passes, as do quotes and \r\n.
    EXPECT_EQ(MailMetniSorunu(u"Konu"_s, u"😀 ve \"tırnak\"\r\n"_s, tarvik::kMailAlanSiniri), QString()); // a pair is whole
}

TEST(MailOffline, TheWindowsCaptionsOrderAndNames)
{
    // A connection that is never opened: building either window needs no server.
    tarvik::RemoteConnection bagc;
    TSonucBilgisi bilgi;
    Tmailform m(nullptr, bagc, bilgi);
    EXPECT_EQ(m.windowTitle(), u"Mail Gönder"_s);
    EXPECT_EQ(m.Label1->text(), u"Konu:"_s);
    EXPECT_EQ(m.Label2->text(), u"Mail:"_s);
    // "Konu:" is the buddy of the single-line `baslik`, and "Mail:" is the buddy of the plain-text
    // `konu`. The buddy gives each entry its accessible name and the label's shortcut target.
    EXPECT_EQ(m.Label1->buddy(), m.baslik);
    EXPECT_EQ(m.Label2->buddy(), m.konu);
    EXPECT_EQ(m.Button2->text(), u"Gönder"_s);
    EXPECT_EQ(m.Button1->text(), u"Kapat"_s);
    // Focus starts in `baslik`, and Tab then goes `baslik`, `konu`, Gönder, Kapat.
    EXPECT_EQ(m.focusWidget(), m.baslik);
    EXPECT_EQ(nextTabStop(m.baslik), m.konu);
    EXPECT_EQ(nextTabStop(m.konu), m.Button2);
    EXPECT_EQ(nextTabStop(m.Button2), m.Button1);
    EXPECT_EQ(unnamedControls(&m), QStringList());

    // The user name and firm name are set before Tkullanicikayit is constructed, because the
    // checks below expect them already shown in `kullaniciadi` and `firmaadi`.
    bilgi.setADI(u"DEMO"_s);
    bilgi.setCariAdi(u"ÖZKAN OTO YEDEK PARÇA"_s);
    Tkullanicikayit k(nullptr, bagc, bilgi);
    EXPECT_EQ(k.windowTitle(), u"Şifre Değiştirme İsteği"_s);
    EXPECT_EQ(k.lblid->text(), u"Bilgisayar ID: "_s + BilgisayarIdAl());
    EXPECT_EQ(k.firmaadi->text(), u"ÖZKAN OTO YEDEK PARÇA"_s);
    EXPECT_EQ(k.kullaniciadi->text(), u"DEMO"_s);
    // Normal echo mode: the wanted password is shown as typed, not masked.
    EXPECT_EQ(k.sifre->echoMode(), QLineEdit::Normal);
    // Firm name first, cargo depot last, then the buttons.
    const std::vector<Tkullanicikayit::Alan> alanlar = k.alanlar();
    // alanlar() lists the 14 entries in tab order. The loop checks that Tab from each entry
    // reaches the next one.
    ASSERT_EQ(alanlar.size(), 14u);
    for (std::size_t i = 0; i + 1 < alanlar.size(); ++i)
        EXPECT_EQ(nextTabStop(alanlar[i].edit), alanlar[i + 1].edit) << alanlar[i].ad.toStdString();
    EXPECT_EQ(alanlar.front().edit, k.firmaadi);
    EXPECT_EQ(alanlar.back().edit, k.kargoambar);
    EXPECT_EQ(nextTabStop(k.kargoambar), k.Button2);
    EXPECT_EQ(nextTabStop(k.Button2), k.Button1);
    // Only labels with a buddy are collected, in findChildren order. 11 labels cover 14 entries
    // because "İlçe/Şehir", "Telefon/Fax" and "Vergi Dairesi / No" each label two: 11 + 3 = 14.
    QStringList labels;
    for (QLabel *l : k.findChildren<QLabel *>())
        if (l->buddy())
            labels << l->text();
    EXPECT_EQ(labels, QStringList({u"Firma Adı:"_s, u"Adres:"_s, u"Adres2:"_s, u"İlçe/Şehir:"_s, u"Telefon/Fax:"_s, u"Vergi Dairesi / No:"_s,
                                   u"Yetkili:"_s, u"Kullanıcı Adı:"_s, u"Şifre:"_s, u"Mail:"_s, u"Kargo Ambar:"_s}));
    EXPECT_EQ(unnamedControls(&k), QStringList());
}

// ---- against the demo server --------------------------------------------------------------------------------

class Mail : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The temporary folder becomes the data folder, so anything the code under test writes
        // there goes away with the fixture.
        ASSERT_TRUE(home_.isValid());
        tarvik::EnvironmentSources sources;
        sources.dataFolder = [dir = home_.path()] { return dir; };
        previousSources_ = tarvik::setEnvironmentSources(sources);
        previousPause_ = tarvik::setPauseFunction([](int) {}); // a failed connection check fails at once
        // Set only after the environment sources and pause function have been replaced. If the
        // ASSERT above fails first, TearDown restores nothing that was never replaced.
        started_ = true;
        // A fresh demo database in the temporary folder, with 50 demo stocks and the demo user
        // "dealer". port() being non-zero shows the server came up.
        server_.emplace(QStringList{u"--db"_s, dbFile(), u"--demo"_s, u"--demo-stocks"_s, u"50"_s, u"--demo-user"_s, u"dealer"_s});
        ASSERT_NE(server_->port(), 0);
        // Client code that reads TARVIK_SERVER finds this server. TearDown removes the variable
        // again.
        qputenv("TARVIK_SERVER", server_->address().toUtf8());
        // The Zircon look is applied only when pictures are taken, so normal runs use the default
        // style.
        if (!qEnvironmentVariableIsEmpty("TARVIK_MAIL_PNG"))
            tarvik::applyZirconLook();
        // `bagc_` is the logged-in connection the windows under test use.
        tarvik::SunucuAyarla(bagc_);
        demoGirisi(bagc_);
        // Through a separate connection, the identity record and the firm record for this machine
        // are fetched. The tests compare pre-fills and outbox rows against them.
        direct([&](TServerMethods1Client &p) {
            sbilgi_.Kopyala(*p.BuyukGetir(BilgisayarIdAl()));
            cari_.Kopyala(*p.MobilCariBilgisiGetir(0, BilgisayarIdAl()));
        });
        // A non-empty firm name keeps the outbox comparisons from passing on empty values.
        ASSERT_FALSE(cari_.CARIADI().isEmpty());
        // `owner_` is a shown parent for the windows, so they open over a visible owner.
        owner_.resize(1000, 700);
        owner_.show();
    }
    void TearDown() override
    {
        // Waits up to 30 s for background work to drain, so no late callback runs against a
        // torn-down fixture or the restored pause and sources.
        waitUntil([] { return tarvik::pendingBackgroundWork() == 0; }, 30000);
        if (started_) {
            tarvik::setPauseFunction(previousPause_);
            tarvik::setEnvironmentSources(previousSources_);
        }
        qunsetenv("TARVIK_SERVER");
    }
    QString dbFile() const { return home_.filePath(u"demo.db"_s); }

    template <class F>
    void direct(F f)
    {
        // Each call gets its own connection, logged in, opened and closed around `f`. An exception
        // thrown inside `f` propagates to the caller, which the refusal test relies on.
        tarvik::RemoteConnection c;
        tarvik::SunucuAyarla(c);
        demoGirisi(c);
        c.open();
        TServerMethods1Client proxy(c.DBXConnection());
        f(proxy);
        c.close();
    }

    // The outbox as the operator sees it.
    std::vector<QJsonObject> outbox(const QString &kind = {}) const
    {
        QProcess p;
        // Runs the server executable's `outbox` command on the same database file the running
        // server uses.
        p.start(QStringLiteral(TARVIK_SERVER_EXE), {u"outbox"_s, u"--db"_s, dbFile()});
        std::vector<QJsonObject> rows;
        // A timeout or non-zero exit is recorded as a failure and gives no rows, so the size
        // checks in the callers fail too.
        if (!p.waitForFinished(30000) || p.exitCode() != 0) {
            ADD_FAILURE() << "tarvik-server outbox failed: " << p.readAllStandardError().toStdString();
            return rows;
        }
        // Each non-empty output line is one JSON object, and rows keep the output order. Tests
        // index rows[0] and rows[1] in the order they sent them.
        for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
            if (line.isEmpty())
                continue;
            QJsonParseError error;
            const QJsonDocument d = QJsonDocument::fromJson(line, &error);
            EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
            // An empty `kind` keeps every row. Otherwise only rows whose "tur" equals it are kept,
            // e.g. "mail" or "şifre değiştirme".
            if (kind.isEmpty() || d.object().value(u"tur").toString() == kind)
                rows.push_back(d.object());
        }
        return rows;
    }

    // True once no background work is pending, within 30 s. Used after repeated clicks so that any
    // extra send would have finished before the counts are read.
    static bool quiet() { return waitUntil([] { return tarvik::pendingBackgroundWork() == 0; }, 30000); }

    // The request window with every entry filled as a user would, the cargo depot left empty.
    static void fill(Tkullanicikayit &k)
    {
        // Only the three entries the pre-fill leaves empty are set. The password mixes case, a
        // quote and a comma; the login check at the end of the prefill test relies on this.
        k.yetkili->setText(u"Ayşe Çınar"_s);
        k.sifre->setText(u"Yeni\"Şifre, 2027"_s);
        k.mail->setText(u"ayse@ozkan-oto.example"_s);
    }

    QWidget owner_;
    // Logged in by SetUp and shared by every window a test opens.
    tarvik::RemoteConnection bagc_;
    TSonucBilgisi sbilgi_;
    TMobilCariBilgisi cari_;
    // Optional so the server starts in SetUp after the data folder is in place, and stops with the
    // fixture.
    std::optional<ServerProcess> server_;

private:
    // Removed with the fixture, taking the database and data folder with it.
    QTemporaryDir home_;
    tarvik::EnvironmentSources previousSources_;
    tarvik::PauseFunction previousPause_;
    bool started_ = false;
};

TEST_F(Mail, TheMailArrivesWithTheServersContactDataAndItsTextIntact)
{
    RecordedBoxes boxes;
    Tmailform w(&owner_, bagc_, sbilgi_);
    w.show();
    // Leading and trailing spaces, quotes, a dash, Turkish letters and an emoji. The row must hold
    // the subject exactly as typed, untrimmed.
    const QString konuBasligi = u"  \"Fren\" balata, 'ön' — İŞÇĞÜÖ ıi 😀 "_s;
    const QStringList satirlar = {u"Merhaba,"_s, QString(), u"5\" jant \"özel\" sipariş"_s, u"\tsekmeli ve sonda boşluk "_s,
                                  u"ŞİMDİDEN TEŞEKKÜRLER"_s};
    w.baslik->setText(konuBasligi);
    w.konu->setPlainText(satirlar.join(u'\n'));
    picture(&w, "mail-gonder");
    // Starts the send in the background. The checks right after run while it is still under way.
    w.Button2->click();
    // Sending: neither sent again nor closed.
    EXPECT_TRUE(w.gonderiliyor());
    EXPECT_FALSE(w.Button2->isEnabled());
    EXPECT_FALSE(w.Button1->isEnabled());
    // A reject (Escape or the title bar) while sending is ignored: the window stays visible.
    w.reject();
    EXPECT_TRUE(w.isVisible());
    // bitenGonderimler counts finished sends, successful or not, so 1 means the first send has
    // completed.
    ASSERT_TRUE(waitUntil([&] { return w.bitenGonderimler() == 1; }, 30000));
    EXPECT_EQ(shown(boxes), (std::vector<std::pair<QString, MesajTuru>>{{u"Mail Gönderildi !"_s, MesajTuru::Bilgi}}));
    EXPECT_TRUE(w.Button2->isEnabled());
    EXPECT_TRUE(w.Button1->isEnabled());
    EXPECT_EQ(w.baslik->text(), konuBasligi); // kept for another send

    // One mail row, filed under this machine's ID as "kimlik".
    std::vector<QJsonObject> rows = outbox(u"mail"_s);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].value(u"kimlik").toString(), BilgisayarIdAl());
    const QJsonObject m = rows[0].value(u"icerik").toObject();
    // The window only has a subject and a message, yet the row carries firm, address, phone, tax
    // and user fields equal to the server's firm record. "kargoambar" stays empty, and "konu"
    // holds the VirgulMetni form of the lines.
    const std::pair<const char *, QString> expected[] = {
        {"idsi", BilgisayarIdAl()},       {"baslik", konuBasligi},         {"firmaadi", cari_.CARIADI()},
        {"adres1", cari_.ADRES1()},       {"adres2", cari_.ADRES2()},      {"ilce", cari_.ILCE()},
        {"sehir", cari_.SEHIR()},         {"telefon", cari_.TEL1()},       {"fax", cari_.FAX1()},
        {"vd", cari_.VERGIDAIRESI()},     {"vn", cari_.VERGINO()},         {"yetkili", cari_.YETKILI()},
        {"kullaniciadi", cari_.KULLANICIADI()}, {"mail", cari_.MAIL()},    {"kargoambar", QString()},
        {"konu", Tmailform::VirgulMetni(satirlar)},
    };
    for (const auto &[key, value] : expected)
        EXPECT_EQ(m.value(QString::fromLatin1(key)).toString(), value) << key;
    // Non-empty address and phone keep the field comparisons from matching two empty strings.
    EXPECT_FALSE(cari_.ADRES1().isEmpty());
    EXPECT_FALSE(cari_.TEL1().isEmpty());
    QStringList arrived;
    // Besides the joined text, the row keeps the lines one by one. They must equal the typed
    // lines, tab, inner quotes and trailing space included.
    for (const QJsonValue &v : m.value(u"satirlar").toArray())
        arrived << v.toString();
    EXPECT_EQ(arrived, satirlar);

    // A second send from the same window goes through its connection again.
    w.konu->setPlainText(u"İkinci mesaj"_s);
    w.Button2->click();
    ASSERT_TRUE(waitUntil([&] { return w.bitenGonderimler() == 2; }, 30000));
    rows = outbox(u"mail"_s);
    ASSERT_EQ(rows.size(), 2u);
    // One line containing a space is quoted by VirgulMetni, so "konu" is "\"İkinci mesaj\"" while
    // "satirlar" holds the bare line.
    EXPECT_EQ(rows[1].value(u"icerik").toObject().value(u"konu").toString(), u"\"İkinci mesaj\""_s);
    EXPECT_EQ(rows[1].value(u"icerik").toObject().value(u"satirlar").toArray(), QJsonArray({u"İkinci mesaj"_s}));
    // One info box for each of the two sends.
    EXPECT_EQ(boxes.shown.size(), 2u);
}

TEST_F(Mail, EmptyOrTooLongTextsAreRefusedBeforeSending)
{
    // 20000 'a', a line break and 'b' become 20000 'a', a comma and 'b' when sent: 20002
    // characters, as the expected warning states.
    const QString longMessage = QString(tarvik::kMailMetniSiniri, u'a') + u"\nb"_s; // 20002 as sent
    const struct
    {
        QString baslik, konu;
        QString warning;
        // Whether focus must land on the subject (`baslik`) or on the message (`konu`) after the
        // warning.
        bool subjectFocused;
    } cases[] = {
        {u"   "_s, u"mesaj"_s, u"Lütfen Başlık Giriniz !"_s, true},
        {u"Konu"_s, u"  \n\n \t "_s, u"Lütfen Konu Giriniz !"_s, false},
        {QString(tarvik::kMailAlanSiniri + 1, u'K'), u"mesaj"_s,
         u"Konu en fazla 500 karakter olabilir (yazılan 501 karakter). Lütfen kısaltınız."_s, true},
        {u"Konu"_s, longMessage, u"Mail en fazla 20.000 karakter olabilir (gönderilecek metin 20.002 karakter). Lütfen kısaltınız."_s,
         false},
        {u"Konu"_s + QChar(0xDC00), u"mesaj"_s, u"Konu gönderilemeyen bir karakter içeriyor. Lütfen düzeltiniz."_s, true},
    };
    Tmailform w(&owner_, bagc_, sbilgi_);
    w.show();
    // A fresh RecordedBoxes per case holds only the boxes of that click.
    for (const auto &c : cases) {
        RecordedBoxes boxes;
        w.baslik->setText(c.baslik);
        w.konu->setPlainText(c.konu);
        w.Button2->click();
        EXPECT_EQ(shown(boxes), (std::vector<std::pair<QString, MesajTuru>>{{c.warning, MesajTuru::Uyari}})) << c.warning.toStdString();
        EXPECT_EQ(w.focusWidget(), c.subjectFocused ? static_cast<QWidget *>(w.baslik) : w.konu) << c.warning.toStdString();
        // Refused before sending: Gönder stays enabled and no send is under way.
        EXPECT_TRUE(w.Button2->isEnabled());
        EXPECT_FALSE(w.gonderiliyor());
    }
    // The subject and the message at their limits go.
    {
        RecordedBoxes boxes;
        // Exactly at both limits. One line of plain 'a' is sent unquoted, so the message is
        // exactly 20000 characters.
        w.baslik->setText(QString(tarvik::kMailAlanSiniri, u'K'));
        w.konu->setPlainText(QString(tarvik::kMailMetniSiniri, u'a'));
        w.Button2->click();
        ASSERT_TRUE(waitUntil([&] { return w.bitenGonderimler() == 1; }, 30000));
        EXPECT_EQ(shown(boxes), (std::vector<std::pair<QString, MesajTuru>>{{u"Mail Gönderildi !"_s, MesajTuru::Bilgi}}));
    }
    // Only the at-limit send reached the outbox; the refused cases never left the window.
    EXPECT_EQ(outbox(u"mail"_s).size(), 1u);
}

TEST_F(Mail, TheServerRefusesTooLongTextsAndKeepsAnyTextIntact)
{
    const QString machine = BilgisayarIdAl();
    // 501 'Ş' and 20001 'ğ' are each two bytes in UTF-8. The server's counts in the messages below
    // are 501 and 20001, so it counts characters, not bytes.
    const QString over(tarvik::kMailAlanSiniri + 1, u'Ş');
    const QString overMessage(tarvik::kMailMetniSiniri + 1, u'ğ');
    const struct
    {
        const char *what;
        std::function<void(TServerMethods1Client &)> call;
        QString message;
    } refused[] = {
        {"message",
         [&](TServerMethods1Client &p) {
             // Calls the server directly, past the window's own checks, with empty contact fields
             // and the over-long message last.
             p.MailGonserCariNormal(machine, u"Konu"_s, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, overMessage);
         },
         u"'konu' en fazla 20000 karakter olabilir; gelen metin 20001 karakter"_s},
        {"subject",
         [&](TServerMethods1Client &p) { p.MailGonserCariNormal(machine, over, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, u"m"_s); },
         u"'baslik' en fazla 500 karakter olabilir; gelen metin 501 karakter"_s},
        {"wanted password",
         [&](TServerMethods1Client &p) {
             // A password change request whose wanted password is one character over the field
             // limit.
             p.MailGonserCari(machine, u"Şifre Değiştirme İsteği"_s, u"F"_s, u"A"_s, {}, u"İ"_s, u"Ş"_s, u"T"_s, {}, {}, {}, u"Y"_s, u"demo"_s,
                              over, u"m@x.example"_s, {});
         },
         u"'sifre' en fazla 500 karakter olabilir; gelen metin 501 karakter"_s},
    };
    // Every call must throw a ServerError of class EAccountError whose message names the field and
    // both counts. Returning normally is a failure.
    for (const auto &c : refused) {
        try {
            direct(c.call);
            ADD_FAILURE() << c.what << ": taken";
        } catch (const tarvik::ServerError &e) {
            EXPECT_EQ(e.className(), u"EAccountError"_s) << c.what;
            EXPECT_EQ(e.message(), c.message) << c.what;
        }
    }
    // None of the refused calls left a row of any kind.
    EXPECT_TRUE(outbox().empty());

    // At the limit, and any text: quotes, line breaks, tabs, NUL, Turkish letters, a pair of surrogates.
    const QString odd = QString(u"\"a\",\r\nb\tç\0Ğ 😀 \\ '"_s);
    const QString atLimit(tarvik::kMailMetniSiniri, u'ğ');
    direct([&](TServerMethods1Client &p) {
        // `odd` as both subject and firm name, with a message of exactly 20000 characters.
        p.MailGonserCariNormal(machine, odd, odd, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, atLimit);
        // `odd` as firm name and as wanted password, with a cargo depot of exactly kMailAlanSiniri
        // characters.
        p.MailGonserCari(machine, u"Şifre Değiştirme İsteği"_s, odd, u"A"_s, {}, u"İ"_s, u"Ş"_s, u"T"_s, {}, {}, {}, u"Y"_s, u"demo"_s, odd,
                         u"m@x.example"_s, QString(tarvik::kMailAlanSiniri, u'K'));
    });
    const std::vector<QJsonObject> rows = outbox();
    ASSERT_EQ(rows.size(), 2u);
    // Rows come back in send order: the mail first, then the request.
    const QJsonObject mail = rows[0].value(u"icerik").toObject(), request = rows[1].value(u"icerik").toObject();
    EXPECT_EQ(mail.value(u"baslik").toString(), odd);
    EXPECT_EQ(mail.value(u"firmaadi").toString(), odd);
    EXPECT_EQ(mail.value(u"konu").toString(), atLimit);
    EXPECT_EQ(request.value(u"firmaadi").toString(), odd);
    // The wanted password is not stored under "sifre"; only a non-empty "sifreOzeti" is.
    EXPECT_FALSE(request.contains(u"sifre"_s));
    EXPECT_FALSE(request.value(u"sifreOzeti"_s).toString().isEmpty());
    EXPECT_EQ(request.value(u"kargoambar").toString().size(), tarvik::kMailAlanSiniri);
}

TEST_F(Mail, ADoubleClickSendsOneMailAndOneRequest)
{
    RecordedBoxes boxes;
    Tmailform m(&owner_, bagc_, sbilgi_);
    m.show();
    m.baslik->setText(u"Konu"_s);
    m.konu->setPlainText(u"Bir kez"_s);
    // Two single clicks and a double click while the first send runs. Gönder is disabled once
    // sending starts, so only one send may result.
    QTest::mouseClick(m.Button2, Qt::LeftButton);
    QTest::mouseClick(m.Button2, Qt::LeftButton);
    QTest::mouseDClick(m.Button2, Qt::LeftButton);
    // Waiting for all background work makes any late duplicate send show up in the counts below.
    ASSERT_TRUE(quiet());
    EXPECT_EQ(m.bitenGonderimler(), 1);

    Tkullanicikayit k(&owner_, bagc_, sbilgi_);
    k.show();
    // BilgiGetir starts the pre-fill load, and bitenYuklemeler counts finished loads. The entries
    // are typed only after the load is over.
    k.BilgiGetir();
    ASSERT_TRUE(waitUntil([&] { return k.bitenYuklemeler() == 1; }, 30000));
    fill(k);
    QTest::mouseClick(k.Button2, Qt::LeftButton);
    QTest::mouseClick(k.Button2, Qt::LeftButton);
    QTest::mouseDClick(k.Button2, Qt::LeftButton);
    ASSERT_TRUE(quiet());
    EXPECT_EQ(k.bitenGonderimler(), 1);

    EXPECT_EQ(shown(boxes), (std::vector<std::pair<QString, MesajTuru>>{{u"Mail Gönderildi !"_s, MesajTuru::Bilgi},
                                                                         {u"İsteğiniz Gönderildi!"_s, MesajTuru::Bilgi}}));
    EXPECT_EQ(outbox(u"mail"_s).size(), 1u);
    EXPECT_EQ(outbox(u"şifre değiştirme"_s).size(), 1u);
}

TEST_F(Mail, TheRequestWindowOpensPrefilledAndSendsTheEntriesAsTyped)
{
    RecordedBoxes boxes;
    bool over = false;
    {
        // The lambda runs once the modal window opened by SifreDegistirmeIstegiAc is shown.
        // Closing the window ends the modal run.
        ExpectModal window([&](QWidget *win) {
            auto *k = qobject_cast<Tkullanicikayit *>(win);
            ASSERT_NE(k, nullptr);
            ASSERT_TRUE(waitUntil([&] { return k->bitenYuklemeler() == 1; }, 30000));
            EXPECT_EQ(k->lblid->text(), u"Bilgisayar ID: "_s + BilgisayarIdAl());
            // The firm name and user name come from the identity record and the address fields
            // from the firm record. Yetkili, password, mail and cargo depot start empty even
            // though the firm record has a YETKILI, and every entry can be edited.
            const std::pair<QLineEdit *, QString> prefilled[] = {
                {k->firmaadi, sbilgi_.CariAdi()}, {k->adres1, cari_.ADRES1()},      {k->adres2, cari_.ADRES2()},
                {k->ilce, cari_.ILCE()},          {k->sehir, cari_.SEHIR()},        {k->telefon, cari_.TEL1()},
                {k->fax, cari_.FAX1()},           {k->vd, cari_.VERGIDAIRESI()},    {k->vn, cari_.VERGINO()},
                {k->yetkili, QString()},          {k->kullaniciadi, sbilgi_.ADI()}, {k->sifre, QString()},
                {k->mail, QString()},             {k->kargoambar, QString()},
            };
            for (const auto &[e, value] : prefilled) {
                EXPECT_EQ(e->text(), value) << e->accessibleName().toStdString();
                EXPECT_FALSE(e->isReadOnly()) << e->accessibleName().toStdString();
            }
            EXPECT_TRUE(k->Button2->isEnabled());
            EXPECT_TRUE(shown(boxes).empty());

            // The checks of empty entries, in their order; blanks count as empty. Nothing is sent.
            const struct
            {
                QLineEdit *entry;
                QString warning;
            } empty[] = {
                {k->firmaadi, u"Firma Adı boş olamaz !"_s}, {k->adres1, u"Adres boş olamaz !"_s},
                {k->ilce, u"İlçe Adı boş olamaz !"_s},      {k->sehir, u"Şehir Adı boş olamaz !"_s},
                {k->telefon, u"Telefon  boş olamaz !"_s},   {k->yetkili, u"Yetkili  boş olamaz !"_s},
                {k->kullaniciadi, u"Kullanıcı  boş olamaz !"_s}, {k->sifre, u"Şifre  boş olamaz !"_s},
                {k->mail, u"Mail  boş olamaz !"_s},
            };
            // Filling first means each click fails only on the entry blanked in that round. The
            // entry is restored afterwards, so the next check reaches its own entry.
            fill(*k);
            for (const auto &c : empty) {
                const QString kept = c.entry->text();
                c.entry->setText(u"   "_s);
                boxes.shown.clear();
                k->Button2->click();
                EXPECT_EQ(shown(boxes), (std::vector<std::pair<QString, MesajTuru>>{{c.warning, MesajTuru::Uyari}}));
                EXPECT_EQ(k->focusWidget(), c.entry) << c.warning.toStdString();
                // The refused blanks are selected in the focused entry, ready to be typed over.
                EXPECT_EQ(c.entry->selectedText(), u"   "_s) << c.warning.toStdString();
                EXPECT_TRUE(k->Button2->isEnabled());
                c.entry->setText(kept);
            }
            // An entry over its limit, then one with a broken character.
            boxes.shown.clear();
            k->vn->setText(QString(tarvik::kMailAlanSiniri + 1, u'9'));
            k->Button2->click();
            EXPECT_EQ(shown(boxes), (std::vector<std::pair<QString, MesajTuru>>{
                                        {u"Vergi No en fazla 500 karakter olabilir (yazılan 501 karakter). Lütfen kısaltınız."_s,
                                         MesajTuru::Uyari}}));
            EXPECT_EQ(k->focusWidget(), k->vn);
            // vn gets back its pre-filled value, so the final send carries the firm record's tax
            // number.
            k->vn->setText(cari_.VERGINO());
            // None of the refused clicks counted as a send.
            EXPECT_EQ(k->bitenGonderimler(), 0);

            // Everything filled, the cargo depot empty: sent as typed; the window stays open.
            boxes.shown.clear();
            picture(k, "sifre-degistirme-istegi");
            k->Button2->click();
            // Gönder is disabled while the request is on its way.
            EXPECT_FALSE(k->Button2->isEnabled());
            EXPECT_TRUE(k->Button1->isEnabled()); // the window can always be closed
            ASSERT_TRUE(waitUntil([&] { return k->bitenGonderimler() == 1; }, 30000));
            EXPECT_EQ(shown(boxes), (std::vector<std::pair<QString, MesajTuru>>{{u"İsteğiniz Gönderildi!"_s, MesajTuru::Bilgi}}));
            EXPECT_TRUE(k->isVisible());
            // Closing the window ends the modal run, which lets window.wait return.
            k->Button1->click();
        });
        SifreDegistirmeIstegiAc(&owner_, bagc_, sbilgi_, [&] { over = true; });
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr); // the opener returned before the window showed
        // Waits until the lambda has run to its end inside the modal window.
        ASSERT_TRUE(window.wait(30000));
    }
    // The callback given to the opener runs once the window has closed.
    ASSERT_TRUE(waitUntil([&] { return over; }, 30000));

    const std::vector<QJsonObject> rows = outbox(u"şifre değiştirme"_s);
    ASSERT_EQ(rows.size(), 1u);
    const QJsonObject r = rows[0].value(u"icerik").toObject();
    // "baslik" is fixed by the window. The firm and user names come from the identity record, and
    // the other fields are as typed or pre-filled.
    const std::pair<const char *, QString> expected[] = {
        {"idsi", BilgisayarIdAl()},         {"baslik", u"Şifre Değiştirme İsteği"_s}, {"firmaadi", sbilgi_.CariAdi()},
        {"adres1", cari_.ADRES1()},         {"adres2", cari_.ADRES2()},               {"ilce", cari_.ILCE()},
        {"sehir", cari_.SEHIR()},           {"telefon", cari_.TEL1()},                {"fax", cari_.FAX1()},
        {"vd", cari_.VERGIDAIRESI()},       {"vn", cari_.VERGINO()},                  {"yetkili", u"Ayşe Çınar"_s},
        {"kullaniciadi", sbilgi_.ADI()},    {"mail", u"ayse@ozkan-oto.example"_s},     {"kargoambar", QString()},
    };
    for (const auto &[key, value] : expected)
        EXPECT_EQ(r.value(QString::fromLatin1(key)).toString(), value) << key;

    // The wanted password is kept only as its hash; the operator applies the request, once.
    EXPECT_FALSE(r.contains(u"sifre"_s));
    // The hash is an argon2id string, recognised by its "$argon2id$" prefix.
    EXPECT_TRUE(r.value(u"sifreOzeti"_s).toString().startsWith(u"$argon2id$"_s));
    // A plain mail is sent so there is a mail row whose number apply-password can be tried with.
    direct([&](TServerMethods1Client &p) {
        p.MailGonserCariNormal(BilgisayarIdAl(), u"Konu"_s, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, u"m"_s);
    });
    // Runs the server's `apply-password` command for one outbox number and returns its exit code,
    // or -1 if it did not finish within 30 s.
    const auto apply = [&](qint64 no) {
        QProcess p;
        p.start(QStringLiteral(TARVIK_SERVER_EXE), {u"apply-password"_s, u"--db"_s, dbFile(), u"--request"_s, QString::number(no)});
        return p.waitForFinished(30000) ? p.exitCode() : -1;
    };
    // Whether the login's comparison lets `password` in: the identity record answers it back only when right.
    const auto loginTakes = [&](const QString &password) {
        tarvik::RemoteConnection c;
        tarvik::SunucuAyarla(c);
        c.setDSAuthenticationUser(sbilgi_.ADI());
        c.setDSAuthenticationPassword(password);
        c.open();
        TServerMethods1Client p(c.DBXConnection());
        // The connection logs in as the user with `password`. The record's SIFRE equals it only
        // when the login was accepted.
        const bool taken = p.BuyukGetir(BilgisayarIdAl())->SIFRE() == password;
        c.close();
        return taken;
    };
    // "no" is the outbox row number that apply-password takes.
    const qint64 request = rows[0].value(u"no"_s).toInteger(), mail = outbox(u"mail"_s).at(0).value(u"no"_s).toInteger();
    // Exit code 1 for a mail row, a number with no row, and a request applied already. Exit code 0
    // only for the first apply of the request.
    EXPECT_EQ(apply(mail), 1);          // not a password change request
    EXPECT_EQ(apply(request + 100), 1); // no such request
    // Before the request is applied, the demo password "1234" still logs in.
    EXPECT_TRUE(loginTakes(u"1234"_s));
    EXPECT_EQ(apply(request), 0);
    EXPECT_EQ(apply(request), 1);       // applied already
    // After applying, the request row carries a non-empty "uygulandi".
    EXPECT_FALSE(outbox(u"şifre değiştirme"_s).at(0).value(u"icerik"_s).toObject().value(u"uygulandi"_s).toString().isEmpty());
    // As the login box types it: in upper case.
    EXPECT_TRUE(loginTakes(u"Yeni\"Şifre, 2027"_s.toUpper()));
    // Once the new password is applied, the old one no longer logs in.
    EXPECT_FALSE(loginTakes(u"1234"_s));
}

// After "İsteğiniz Gönderildi!" the same request is not filed again: "Gönder" stays disabled, whatever is
// clicked, until an entry changes; a changed request goes as a second one. A send that failed leaves
// "Gönder" enabled for another try.
TEST_F(Mail, ARequestSentIsNotSentAgainUntilAnEntryChanges)
{
    RecordedBoxes boxes;
    Tkullanicikayit k(&owner_, bagc_, sbilgi_);
    k.show();
    k.BilgiGetir();
    ASSERT_TRUE(waitUntil([&] { return k.bitenYuklemeler() == 1; }, 30000));
    fill(k);
    k.Button2->click();
    ASSERT_TRUE(waitUntil([&] { return k.bitenGonderimler() == 1; }, 30000));
    EXPECT_EQ(shown(boxes), (std::vector<std::pair<QString, MesajTuru>>{{u"İsteğiniz Gönderildi!"_s, MesajTuru::Bilgi}}));
    EXPECT_FALSE(k.Button2->isEnabled());
    EXPECT_TRUE(k.Button1->isEnabled());
    EXPECT_FALSE(k.Button2->toolTip().isEmpty()); // says why
    picture(&k, "sifre-istegi-gonderildi");
    // Both a click on the disabled button and a direct call of Button2Click. No second row
    // appears, so the slot itself refuses a repeat as well as the disabled button.
    QTest::mouseClick(k.Button2, Qt::LeftButton);
    k.Button2Click();
    ASSERT_TRUE(quiet());
    EXPECT_EQ(k.bitenGonderimler(), 1);
    EXPECT_EQ(outbox(u"şifre değiştirme"_s).size(), 1u);

    // A changed entry: the request goes again, as it now reads.
    k.kargoambar->setFocus();
    // Typing into any entry makes the request differ from the one sent. Gönder is enabled again
    // and its tooltip cleared.
    QTest::keyClicks(k.kargoambar, u"Aras"_s);
    EXPECT_TRUE(k.Button2->isEnabled());
    EXPECT_TRUE(k.Button2->toolTip().isEmpty());
    k.Button2->click();
    ASSERT_TRUE(waitUntil([&] { return k.bitenGonderimler() == 2; }, 30000));
    EXPECT_FALSE(k.Button2->isEnabled());
    const std::vector<QJsonObject> rows = outbox(u"şifre değiştirme"_s);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].value(u"icerik").toObject().value(u"kargoambar").toString(), u"Aras"_s);

    // A send that did not go: "Gönder" is there for another try.
    k.con->setPort(QString::number(ServerProcess::freePort()));
    k.mail->setText(u"ayse@ozkan.example"_s);
    boxes.shown.clear();
    k.Button2->click();
    ASSERT_TRUE(waitUntil([&] { return k.bitenGonderimler() == 3; }, 30000));
    // A failed send counts as finished (3) and shows only the connection error.
    EXPECT_EQ(shown(boxes), (std::vector<std::pair<QString, MesajTuru>>{{kBaglantiKurulamiyor, MesajTuru::Hata}}));
    EXPECT_TRUE(k.Button2->isEnabled());
}

// While the pre-fill waits for a server that is down or never answers, the request window closes at once
// by "Kapat", Escape or its title bar; the load is abandoned: nothing of it is shown afterwards.
TEST_F(Mail, TheRequestWindowClosesWhileItsPrefillWaits)
{
    // Accepts connections and counts them in `accepted`, but never answers, so a load against it
    // keeps waiting.
    SilentServer silent;
    const quint16 down = ServerProcess::freePort();
    // A failed attempt waits a little, as the real check does, so that the load is still under way.
    const tarvik::PauseFunction pause = tarvik::setPauseFunction([](int) { QThread::msleep(150); });
    // Restores the fixture's pause function when the test leaves scope, including through an early
    // ASSERT return.
    struct RestorePause
    {
        tarvik::PauseFunction pause;
        ~RestorePause() { tarvik::setPauseFunction(pause); }
    } restore{pause};
    const struct
    {
        const char *what;
        quint16 port;
        std::function<void(Tkullanicikayit &)> close;
    } cases[] = {
        {"server down, Kapat", down, [](Tkullanicikayit &k) { QTest::mouseClick(k.Button1, Qt::LeftButton); }},
        {"server down, Escape", down, [](Tkullanicikayit &k) { QTest::keyClick(&k, Qt::Key_Escape); }},
        {"silent server, title bar", silent.port(), [](Tkullanicikayit &k) { k.close(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RecordedBoxes boxes;
        tarvik::RemoteConnection con;
        con.setHostName(u"127.0.0.1"_s);
        con.setPort(QString::number(c.port));
        // 300 ms connect timeout for each attempt.
        con.setConnectTimeout(300);
        Tkullanicikayit k(&owner_, con, sbilgi_);
        k.show();
        k.activateWindow();
        k.BilgiGetir();
        // mesgulMu true: the pre-fill load is still under way when the window is closed.
        ASSERT_TRUE(k.mesgulMu());
        EXPECT_TRUE(k.Button1->isEnabled());
        c.close(k);
        // Hidden at once, without waiting for the load.
        EXPECT_FALSE(k.isVisible());
        ASSERT_TRUE(quiet());
        EXPECT_TRUE(shown(boxes).empty()) << boxes.shown.front().text.toStdString();
        // The abandoned load is never counted. The firm entry keeps the name from the identity
        // record given at construction.
        EXPECT_EQ(k.bitenYuklemeler(), 0); // its answer never reached the window
        EXPECT_EQ(k.firmaadi->text(), sbilgi_.CariAdi());
    }
    // At least one load did reach the silent server, so that case really closed while waiting on
    // it.
    EXPECT_GE(silent.accepted, 1);

    // Opened by the main window's entry: closed during the load, it is gone at once.
    RecordedBoxes boxes;
    tarvik::RemoteConnection con;
    con.setHostName(u"127.0.0.1"_s);
    con.setPort(QString::number(silent.port()));
    con.setConnectTimeout(300);
    // A snapshot of `accepted`, so the lambda waits for a connection made by this window's load.
    const int accepted = silent.accepted;
    bool over = false;
    {
        ExpectModal window([&](QWidget *win) {
            auto *k = qobject_cast<Tkullanicikayit *>(win);
            ASSERT_NE(k, nullptr);
            // A new accepted connection shows the pre-fill load has reached the silent server and
            // is waiting.
            EXPECT_TRUE(waitUntil([&] { return silent.accepted > accepted; }, 5000));
            EXPECT_TRUE(k->mesgulMu());
            k->Button1->click();
            if (k->isVisible()) { // refused: closed once the load is over, so that the test goes on
                ADD_FAILURE() << "the window did not close while its pre-fill waited";
                waitUntil([&] { return !k->mesgulMu(); }, 60000);
                // mrCancel ends the modal run so window.wait can return.
                k->done(mrCancel);
            }
        });
        SifreDegistirmeIstegiAc(&owner_, con, sbilgi_, [&] { over = true; });
        ASSERT_TRUE(window.wait(30000));
    }
    // Only 1 s is allowed: the callback must follow the close at once, not the end of the load.
    EXPECT_TRUE(waitUntil([&] { return over; }, 1000));
    ASSERT_TRUE(quiet());
    EXPECT_TRUE(shown(boxes).empty());
}

// Closed (and freed) while its request is on the way: the request still goes, and its outcome is told.
TEST_F(Mail, ARequestWindowClosedWhileSendingStillTellsTheOutcome)
{
    RecordedBoxes boxes;
    // On the heap so the window can be deleted while its send is still under way.
    auto *k = new Tkullanicikayit(&owner_, bagc_, sbilgi_);
    k->show();
    k->BilgiGetir();
    ASSERT_TRUE(waitUntil([&] { return k->bitenYuklemeler() == 1; }, 30000));
    fill(*k);
    k->Button2->click();
    ASSERT_TRUE(k->mesgulMu());
    k->Button1->click();
    EXPECT_FALSE(k->isVisible());
    // The window is freed before the send completes.
    delete k;
    ASSERT_TRUE(quiet());
    // The outcome box still appears and the request reaches the outbox: the send finishes without
    // the window.
    EXPECT_EQ(shown(boxes), (std::vector<std::pair<QString, MesajTuru>>{{u"İsteğiniz Gönderildi!"_s, MesajTuru::Bilgi}}));
    EXPECT_EQ(outbox(u"şifre değiştirme"_s).size(), 1u);
}

TEST_F(Mail, AServerThatCannotBeReached)
{
    RecordedBoxes boxes;
    tarvik::RemoteConnection dead;
    dead.setHostName(u"127.0.0.1"_s);
    // A free port with no listener: every connection attempt fails.
    dead.setPort(QString::number(ServerProcess::freePort()));

    Tmailform m(&owner_, dead, sbilgi_);
    m.show();
    m.baslik->setText(u"Konu"_s);
    m.konu->setPlainText(u"Mesaj"_s);
    m.Button2->click();
    ASSERT_TRUE(waitUntil([&] { return m.bitenGonderimler() == 1; }, 30000));
    // First the connection error, then the mail window's own error box.
    EXPECT_EQ(shown(boxes), (std::vector<std::pair<QString, MesajTuru>>{{kBaglantiKurulamiyor, MesajTuru::Hata},
                                                                         {kMailHatasi, MesajTuru::Hata}}));
    EXPECT_TRUE(m.Button2->isEnabled());
    // The typed message is kept for another try.
    EXPECT_EQ(m.konu->toPlainText(), u"Mesaj"_s);

    // The request window keeps the identity record's entries, and a send says the same.
    boxes.shown.clear();
    Tkullanicikayit k(&owner_, dead, sbilgi_);
    k.show();
    k.BilgiGetir();
    // The load finishes (counted) even though it failed. Only the entries taken from the identity
    // record are filled.
    ASSERT_TRUE(waitUntil([&] { return k.bitenYuklemeler() == 1; }, 30000));
    EXPECT_EQ(k.firmaadi->text(), sbilgi_.CariAdi());
    EXPECT_EQ(k.kullaniciadi->text(), sbilgi_.ADI());
    EXPECT_EQ(k.adres1->text(), QString());
    EXPECT_FALSE(k.adres1->isReadOnly());
    // The required entries left empty by the failed load are filled, so the checks pass and the
    // send is attempted.
    for (QLineEdit *e : {k.adres1, k.ilce, k.sehir, k.telefon})
        e->setText(u"x"_s);
    fill(k);
    k.Button2->click();
    ASSERT_TRUE(waitUntil([&] { return k.bitenGonderimler() == 1; }, 30000));
    // One connection error from the failed load and one from the send; the boxes were cleared
    // before the window opened.
    EXPECT_EQ(shown(boxes), (std::vector<std::pair<QString, MesajTuru>>{{kBaglantiKurulamiyor, MesajTuru::Hata},
                                                                         {kBaglantiKurulamiyor, MesajTuru::Hata}}));
    // Nothing of any kind reached the outbox.
    EXPECT_TRUE(outbox().empty());
}

TEST_F(Mail, TheMailOpenerReturnsAtOnceAndShowsTheWindowModally)
{
    bool over = false, seen = false;
    {
        ExpectModal window([&](QWidget *win) {
            auto *m = qobject_cast<Tmailform *>(win);
            ASSERT_NE(m, nullptr);
            seen = true;
            EXPECT_EQ(m->focusWidget(), m->baslik);
            m->Button1->click();
        });
        // MailGonderAc returns before the modal window runs its lambda, so `seen` is still false
        // here.
        MailGonderAc(&owner_, bagc_, sbilgi_, [&] { over = true; });
        EXPECT_FALSE(seen);
        ASSERT_TRUE(window.wait(30000));
    }
    // The callback runs after the window has been closed with Kapat.
    EXPECT_TRUE(waitUntil([&] { return over; }, 10000));
}

} // namespace
