/*
 * Sends a subject and a message from the "Mail Gönder" window to the server on a worker thread and
 * reports the outcome in message boxes. Kontrol checks the entries through MailMetniSorunu,
 * measuring the message in the comma-text form that Satirlar and VirgulMetni produce. Button2Click
 * copies both texts, marks the window busy through mesgul, and runs the static MailGonder on the
 * window's shared connection. The gonderiliyor_ flag set by mesgul is what Button1Click and reject
 * check, so the window cannot close until the worker's answer has cleared it. MailGonderAc builds
 * and runs the window later, from the event loop.
 */
#include "mailform.h"

#include "await.h"
#include "controls.h"
#include "errors.h"
#include "localenv.h"
#include "mail_limits.h"
#include "messages.h"
#include "servermethods.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Every validation warning goes through here, as a warning box with only an OK button.
void uyar(const QString &metin)
{
    MesajGoster(metin, MesajTuru::Uyari, MesajDugmesi::Tamam, MesajDugmesi::Tamam);
}

// Closes a connection when the call is over, whichever way it ends.
struct Kapatici
{
    // A reference, so the connection must outlive the guard; in MailGonder it is the caller's
    // connection.
    tarvik::RemoteConnection &con;
    ~Kapatici() { con.close(); }
};

} // namespace

// The length test comes first, so an overlong text that also holds a lone surrogate reports only
// its length. The numbers use Turkish digit grouping, so a limit of 1000 reads "1.000". With
// gonderilecekBicim set, the actual count is labelled as the text to be sent rather than as the
// typed text.
QString MailMetniSorunu(const QString &ad, const QString &metin, qsizetype sinir, bool gonderilecekBicim)
{
    const QLocale tr(QLocale::Turkish, QLocale::Turkey);
    if (metin.size() > sinir)
        return QStringLiteral("%1 en fazla %2 karakter olabilir (%3 %4 karakter). Lütfen kısaltınız.")
            .arg(ad, tr.toString(static_cast<qlonglong>(sinir)),
                 gonderilecekBicim ? QStringLiteral("gönderilecek metin") : QStringLiteral("yazılan"),
                 tr.toString(static_cast<qlonglong>(metin.size())));
    if (!metin.isValidUtf16())
        return QStringLiteral("%1 gönderilemeyen bir karakter içeriyor. Lütfen düzeltiniz.").arg(ad);
    return {};
}

Tmailform::Tmailform(QWidget *owner, const tarvik::RemoteConnection &bagc, const TSonucBilgisi &bilgi)
    : QDialog(owner), con(bagc.clone())
{
    Bilgim.Kopyala(bilgi);
    setWindowTitle(QStringLiteral("Mail Gönder"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setSizeGripEnabled(true);
    resize(640, 440);

    Label1 = new QLabel(QStringLiteral("Konu:"), this);
    baslik = new QLineEdit(this);
    baslik->setAccessibleName(QStringLiteral("Konu"));
    Label1->setBuddy(baslik);
    Label2 = new QLabel(QStringLiteral("Mail:"), this);
    konu = new QPlainTextEdit(this);
    konu->setAccessibleName(QStringLiteral("Mail"));
    // No wrapping, so each visual line is a line break the user typed, and both scroll bars stay
    // visible for long lines.
    konu->setLineWrapMode(QPlainTextEdit::NoWrap);
    konu->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    konu->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    konu->setTabChangesFocus(true);
    Label2->setBuddy(konu);
    for (QLabel *l : {Label1, Label2})
        l->setAlignment(Qt::AlignRight | Qt::AlignTop);
    // Overrides the top alignment just set, for the label beside the one-line subject; the message
    // label stays at the top of its tall entry.
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto *alanlar = new QGridLayout;
    alanlar->addWidget(Label1, 0, 0);
    alanlar->addWidget(baslik, 0, 1);
    alanlar->addWidget(Label2, 1, 0);
    alanlar->addWidget(konu, 1, 1);
    // The message row and the entry column take all extra space when the window is resized.
    alanlar->setRowStretch(1, 1);
    alanlar->setColumnStretch(1, 1);
    alanlar->setVerticalSpacing(8);

    yukleniyor = new tarvik::BusyIndicator(this);
    yukleniyor->setFixedSize(24, 24);
    yukleniyor->setAccessibleName(QStringLiteral("Gönderiliyor"));
    yukleniyor->hide();
    Button2 = new QPushButton(QStringLiteral("Gönder"), this);
    Button1 = new QPushButton(QStringLiteral("Kapat"), this);
    for (QPushButton *b : {Button2, Button1}) {
        // Neither button is auto-default, so Enter in the subject does not press one by itself.
        b->setAutoDefault(false);
        b->setMinimumSize(110, 32);
    }
    auto *alt = new QHBoxLayout;
    alt->addWidget(yukleniyor);
    alt->addStretch();
    alt->addWidget(Button2);
    alt->addWidget(Button1);

    auto *column = new QVBoxLayout(this);
    column->addLayout(alanlar, 1);
    column->addLayout(alt);

    setTabOrder(baslik, konu);
    setTabOrder(konu, Button2);
    setTabOrder(Button2, Button1);
    connect(Button2, &QPushButton::clicked, this, &Tmailform::Button2Click);
    connect(Button1, &QPushButton::clicked, this, &Tmailform::Button1Click);
    baslik->setFocus();
}

Tmailform::~Tmailform()
{
    // Continuations awaited with this window as context are dropped before its widgets go.
    tarvik::dropContinuations(this);
}

QStringList Tmailform::Satirlar(const QPlainTextEdit &edit)
{
    QStringList satirlar;
    // Each text block is a paragraph. A soft line break inside one appears as QChar::LineSeparator
    // and is split out, so a block "a", soft break, "b" yields the two lines "a" and "b". An empty
    // document still has one block and gives one empty line.
    for (QTextBlock b = edit.document()->begin(); b.isValid(); b = b.next())
        satirlar += b.text().split(QChar::LineSeparator);
    return satirlar;
}

QString Tmailform::VirgulMetni(const QStringList &satirlar)
{
    QString metin;
    for (qsizetype i = 0; i < satirlar.size(); ++i) {
        if (i > 0)
            metin += u',';
        const QString &s = satirlar[i];
        // Quoting is decided per line: any character up to and including space (tabs and low
        // controls too), a comma, a double quote, or a control-category character.
        const bool tirnak = std::any_of(s.begin(), s.end(), [](QChar c) {
            return c.unicode() <= u' ' || c == u',' || c == u'"' || c.category() == QChar::Other_Control;
        });
        if (!tirnak) {
            metin += s;
            continue;
        }
        metin += u'"';
        // For example, the lines Tamam, Merhaba dünya and a"b become Tamam,"Merhaba dünya","a""b".
        // An empty line adds nothing between its commas.
        metin += QString(s).replace(QStringLiteral("\""), QStringLiteral("\"\""));
        metin += u'"';
    }
    return metin;
}

bool Tmailform::Kontrol()
{
    const auto reddet = [](QLineEdit *e, const QString &mesaj) {
        e->selectAll();
        e->setFocus();
        uyar(mesaj);
        return false;
    };
    const auto reddetMetin = [this](const QString &mesaj) {
        konu->selectAll();
        konu->setFocus();
        uyar(mesaj);
        return false;
    };
    // Emptiness is tested on trimmed text, so a subject of only spaces counts as empty; the limit
    // below is measured on the text as typed.
    if (baslik->text().trimmed().isEmpty())
        return reddet(baslik, QStringLiteral("Lütfen Başlık Giriniz !"));
    if (konu->toPlainText().trimmed().isEmpty())
        return reddetMetin(QStringLiteral("Lütfen Konu Giriniz !"));
    if (const QString s = MailMetniSorunu(QStringLiteral("Konu"), baslik->text(), tarvik::kMailAlanSiniri); !s.isEmpty())
        return reddet(baslik, s);
    // The message is measured in the form that is sent, so quotes, doubled inner quotes and
    // joining commas all count toward kMailMetniSiniri.
    if (const QString s = MailMetniSorunu(QStringLiteral("Mail"), VirgulMetni(Satirlar(*konu)), tarvik::kMailMetniSiniri, true);
        !s.isEmpty())
        return reddetMetin(s);
    return true;
}

void Tmailform::mesgul(bool on)
{
    gonderiliyor_ = on;
    // Both buttons go off together while busy; Button1Click and reject also check the flag, which
    // covers Escape and the title bar.
    Button2->setEnabled(!on);
    Button1->setEnabled(!on);
    yukleniyor->setVisible(on);
}

void Tmailform::Button2Click()
{
    // Returns early for a click while a send runs, or one that arrives after the button was
    // already disabled.
    if (gonderiliyor_ || !Button2->isEnabled())
        return;
    // Off before anything else: a second click already queued finds it disabled.
    Button2->setEnabled(false);
    if (!Kontrol()) {
        Button2->setEnabled(true);
        return;
    }
    // The texts are captured by value before the worker starts, so later edits in the window do
    // not change what is sent.
    const QString b = baslik->text();
    const QString k = VirgulMetni(Satirlar(*konu));
    mesgul(true);
    // The worker holds its own shared reference, which keeps the connection alive for the whole
    // call.
    const std::shared_ptr<tarvik::RemoteConnection> c = con;
    Baslat([c, b, k] { MailGonder(*c, b, k); })->Await(this, [this](std::exception_ptr hata) {
        if (hata) {
            // What went wrong first (the connection text, or the server's class and message), then the
            // window's own failure message.
            tarvik::showError(hata);
            MesajGoster(QStringLiteral("Mail Göndermede Hata\r\nLütfen Tekrar Deneyin !"), MesajTuru::Hata, MesajDugmesi::Tamam,
                        MesajDugmesi::Tamam);
        } else {
            MesajGoster(QStringLiteral("Mail Gönderildi !"), MesajTuru::Bilgi, MesajDugmesi::Tamam, MesajDugmesi::Tamam);
        }
        // Busy ends only after the message boxes are dismissed, and the counter moves on both
        // outcomes.
        mesgul(false);
        ++bitenGonderimler_;
    });
}

void Tmailform::Button1Click()
{
    if (!gonderiliyor_)
        reject();
}

void Tmailform::reject()
{
    if (!gonderiliyor_)
        QDialog::reject();
}

void Tmailform::MailGonder(tarvik::RemoteConnection &con, const QString &baslik, const QString &konu)
{
    // A failed check throws before the guard exists, so only a passed check is followed by the
    // close.
    if (!BaglantiKontrol(con, 0))
        throw tarvik::ConnectionError(QStringLiteral("no connection to %1:%2").arg(con.HostName(), con.Port()));
    // From here on, the connection is closed whether the send returns or throws.
    Kapatici kapat{con};
    const QString idsi = BilgisayarIdAl();
    TServerMethods1Client bilgiCagrisi(con.DBXConnection());
    // When the server returns no record, this default-constructed one is used, so every contact
    // field goes out empty and null is never dereferenced.
    const TMobilCariBilgisi bos;
    const TMobilCariBilgisi *cari = bilgiCagrisi.MobilCariBilgisiGetir(0, idsi);
    if (!cari)
        cari = &bos;
    TServerMethods1Client gonderme(con.DBXConnection());
    // The cargo depot argument goes as an empty string, and the message text goes last.
    gonderme.MailGonserCariNormal(idsi, baslik, cari->CARIADI(), cari->ADRES1(), cari->ADRES2(), cari->ILCE(), cari->SEHIR(), cari->TEL1(),
                                  cari->FAX1(), cari->VERGIDAIRESI(), cari->VERGINO(), cari->YETKILI(), cari->KULLANICIADI(),
                                  cari->SIFRE(), cari->MAIL(), QString(), konu);
}

void MailGonderAc(QWidget *owner, const tarvik::RemoteConnection &bagc, const TSonucBilgisi &sbilgi, std::function<void()> bitti)
{
    // A null owner opens nothing, and bitti never runs.
    if (!owner)
        return;
    // The connection and the record are copied now into shared holders, so the deferred call does
    // not depend on the caller's arguments still existing.
    auto ayar = std::shared_ptr<const tarvik::RemoteConnection>(bagc.clone());
    auto bilgi = std::make_shared<TSonucBilgisi>();
    bilgi->Kopyala(sbilgi);
    // Opens from the event loop: the caller returns at once. Freed with its owner, the window is gone
    // before the late call, which then does nothing.
    QTimer::singleShot(0, owner, [owner, ayar, bilgi, bitti] {
        // Guarded pointers, because exec runs a nested loop during which the owner, and the window
        // with it, may be deleted.
        const QPointer<QWidget> sahip = owner;
        QPointer<Tmailform> w = new Tmailform(owner, *ayar, *bilgi);
        w->exec();
        // The window is freed later only if it still exists, and bitti runs only while the owner
        // is alive.
        if (w)
            w->deleteLater();
        if (sahip && bitti)
            bitti();
    });
}
