/*
 * Dialog for a password change request: firm and user entries, which BilgiGetir prefills from the
 * server by computer ID. Kontrol validates them, and SifreIstegiGonder mails them through
 * MailGonserCari. Both server calls run on a worker through the dialog's own connection clone,
 * opened and closed by AcikBaglanti. The busy state is a counter, so a load and a send can
 * overlap. gonderildi_ keeps "Gönder" off after a successful send until an entry changes. Closing
 * abandons a pending load through its context object yukleme_, but a pending send still reports
 * over the owner.
 */
#include "kullanicikayit.h"

#include "await.h"
#include "controls.h"
#include "errors.h"
#include "localenv.h"
#include "mail_limits.h"
#include "mailform.h"
#include "messages.h"
#include "servermethods.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kIstekBasligi = QStringLiteral("Şifre Değiştirme İsteği");
const QString kGonderildiIpucu = QStringLiteral("İsteğiniz gönderildi. Yeni bir istek için bilgilerden birini değiştiriniz.");

// Opens `con` with the connection check (silently: the continuation tells) and closes it when the call is
// over, whichever way it ends.
class AcikBaglanti
{
public:
    // A failed check throws, so the worker ends and the continuation receives a ConnectionError
    // instead of running the call.
    explicit AcikBaglanti(tarvik::RemoteConnection &con) : con_(con)
    {
        if (!BaglantiKontrol(con_, 0))
            throw tarvik::ConnectionError(QStringLiteral("no connection to %1:%2").arg(con_.HostName(), con_.Port()));
    }
    // Closes on every exit from the worker's scope, including when the server call throws.
    ~AcikBaglanti() { con_.close(); }
    AcikBaglanti(const AcikBaglanti &) = delete;
    AcikBaglanti &operator=(const AcikBaglanti &) = delete;
    tarvik::TcpConnection *baglanti() const { return con_.DBXConnection(); }

private:
    tarvik::RemoteConnection &con_;
};

// The buddy lets the label's mnemonic move focus to its entry.
QLabel *etiket(const QString &metin, QWidget *parent, QLineEdit *buddy)
{
    auto *l = new QLabel(metin, parent);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setBuddy(buddy);
    return l;
}

} // namespace

QLineEdit *Tkullanicikayit::giris(const QString &ad)
{
    auto *e = new QLineEdit(this);
    e->setAccessibleName(ad);
    e->setMinimumWidth(150);
    return e;
}

Tkullanicikayit::Tkullanicikayit(QWidget *owner, const tarvik::RemoteConnection &bagc, const TSonucBilgisi &bilgi)
    : QDialog(owner), con(bagc.clone())
{
    Bilgim.Kopyala(bilgi);
    setWindowTitle(kIstekBasligi);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    // Selectable so the user can copy the ID the server identifies this computer by.
    lblid = new QLabel(QStringLiteral("Bilgisayar ID: ") + BilgisayarIdAl(), this);
    lblid->setTextFormat(Qt::PlainText);
    lblid->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont kalin = lblid->font();
    kalin.setBold(true);
    lblid->setFont(kalin);

    // The entries in tab order: the firm's, then the user's.
    firmaadi = giris(QStringLiteral("Firma Adı"));
    adres1 = giris(QStringLiteral("Adres"));
    adres2 = giris(QStringLiteral("Adres2"));
    ilce = giris(QStringLiteral("İlçe"));
    sehir = giris(QStringLiteral("Şehir"));
    telefon = giris(QStringLiteral("Telefon"));
    fax = giris(QStringLiteral("Fax"));
    vd = giris(QStringLiteral("Vergi Dairesi"));
    vn = giris(QStringLiteral("Vergi No"));
    yetkili = giris(QStringLiteral("Yetkili"));
    kullaniciadi = giris(QStringLiteral("Kullanıcı Adı"));
    sifre = giris(QStringLiteral("Şifre")); // plain text: the user sees the password they ask for
    mail = giris(QStringLiteral("Mail"));
    kargoambar = giris(QStringLiteral("Kargo Ambar"));

    auto *firma = new QGroupBox(QStringLiteral("Firma Bilgileri"), this);
    auto *f = new QGridLayout(firma);
    // In two-entry rows the left entry gets 2 parts and the right 3 of the spare width; single
    // rows span both columns.
    f->setColumnStretch(1, 2);
    f->setColumnStretch(2, 3);
    const auto tek = [&](int satir, const QString &metin, QLineEdit *e) {
        f->addWidget(etiket(metin, firma, e), satir, 0);
        f->addWidget(e, satir, 1, 1, 2);
    };
    const auto cift = [&](int satir, const QString &metin, QLineEdit *sol, QLineEdit *sag) {
        f->addWidget(etiket(metin, firma, sol), satir, 0);
        f->addWidget(sol, satir, 1);
        f->addWidget(sag, satir, 2);
    };
    tek(0, QStringLiteral("Firma Adı:"), firmaadi);
    tek(1, QStringLiteral("Adres:"), adres1);
    tek(2, QStringLiteral("Adres2:"), adres2);
    cift(3, QStringLiteral("İlçe/Şehir:"), ilce, sehir);
    cift(4, QStringLiteral("Telefon/Fax:"), telefon, fax);
    cift(5, QStringLiteral("Vergi Dairesi / No:"), vd, vn);
    tek(6, QStringLiteral("Yetkili:"), yetkili);

    auto *kullanici = new QGroupBox(QStringLiteral("Kullanıcı Bilgileri"), this);
    auto *k = new QGridLayout(kullanici);
    k->setColumnStretch(1, 1);
    int satir = 0;
    for (const auto &[metin, e] : {std::pair{QStringLiteral("Kullanıcı Adı:"), kullaniciadi}, std::pair{QStringLiteral("Şifre:"), sifre},
                                   std::pair{QStringLiteral("Mail:"), mail}, std::pair{QStringLiteral("Kargo Ambar:"), kargoambar}}) {
        k->addWidget(etiket(metin, kullanici, e), satir, 0);
        k->addWidget(e, satir, 1);
        ++satir;
    }
    // Both groups' labels take the width of the longest, so the entries start in one column.
    const int etiketGenisligi = QFontMetrics(font()).horizontalAdvance(QStringLiteral("Vergi Dairesi / No:")) + 8;
    f->setColumnMinimumWidth(0, etiketGenisligi);
    k->setColumnMinimumWidth(0, etiketGenisligi);

    yukleniyor = new tarvik::BusyIndicator(this);
    yukleniyor->setFixedSize(24, 24);
    yukleniyor->setAccessibleName(QStringLiteral("Bekleniyor"));
    yukleniyor->hide();
    Button2 = new QPushButton(QStringLiteral("Gönder"), this);
    Button1 = new QPushButton(QStringLiteral("Kapat"), this);
    for (QPushButton *b : {Button2, Button1}) {
        b->setAutoDefault(false);
        b->setMinimumSize(110, 32);
    }
    auto *alt = new QHBoxLayout;
    alt->addWidget(yukleniyor);
    alt->addStretch();
    alt->addWidget(Button2);
    alt->addWidget(Button1);

    auto *column = new QVBoxLayout(this);
    column->addWidget(lblid);
    column->addWidget(firma);
    column->addWidget(kullanici);
    column->addStretch();
    column->addLayout(alt);

    // Tab order follows alanlar(), then Gönder, then Kapat.
    QWidget *onceki = nullptr;
    for (const Alan &a : alanlar()) {
        if (onceki)
            setTabOrder(onceki, a.edit);
        onceki = a.edit;
    }
    setTabOrder(onceki, Button2);
    setTabOrder(Button2, Button1);

    kullaniciadi->setText(Bilgim.ADI());
    firmaadi->setText(Bilgim.CariAdi());
    // At least 600 px wide; the height stays the layout's own.
    resize(std::max(sizeHint().width(), 600), sizeHint().height());

    for (const Alan &a : alanlar())
        connect(a.edit, &QLineEdit::textChanged, this, [this] {
            // Edits only matter after a successful send. The first change clears the flag and
            // re-enables Gönder unless a load or send is still running.
            if (!gonderildi_)
                return;
            gonderildi_ = false;
            Button2->setEnabled(!mesgulMu());
            Button2->setToolTip(QString());
        });
    connect(Button2, &QPushButton::clicked, this, &Tkullanicikayit::Button2Click);
    connect(Button1, &QPushButton::clicked, this, &Tkullanicikayit::Button1Click);
    firmaadi->setFocus();
}

Tkullanicikayit::~Tkullanicikayit()
{
    tarvik::dropContinuations(this);
}

// The order is the contract: SifreIstegiGonder passes these texts to MailGonserCari by index 0–13,
// and the constructor sets the tab order from it.
std::vector<Tkullanicikayit::Alan> Tkullanicikayit::alanlar() const
{
    return {{firmaadi, QStringLiteral("Firma Adı")},
            {adres1, QStringLiteral("Adres")},
            {adres2, QStringLiteral("Adres2")},
            {ilce, QStringLiteral("İlçe")},
            {sehir, QStringLiteral("Şehir")},
            {telefon, QStringLiteral("Telefon")},
            {fax, QStringLiteral("Fax")},
            {vd, QStringLiteral("Vergi Dairesi")},
            {vn, QStringLiteral("Vergi No")},
            {yetkili, QStringLiteral("Yetkili")},
            {kullaniciadi, QStringLiteral("Kullanıcı Adı")},
            {sifre, QStringLiteral("Şifre")},
            {mail, QStringLiteral("Mail")},
            {kargoambar, QStringLiteral("Kargo Ambar")}};
}

void Tkullanicikayit::mesgul(bool on)
{
    // Counted, not set: a load and a send overlapping take isler_ 0→1→2→1→0. The window stays busy
    // until both have ended.
    isler_ += on ? 1 : -1;
    const bool m = isler_ > 0;
    yukleniyor->setVisible(m);
    // After a successful send Gönder stays off with the hint, even once idle.
    Button2->setEnabled(!m && !gonderildi_);
    Button2->setToolTip(gonderildi_ ? kGonderildiIpucu : QString());
    // The server's entries wait for its answer; what the user types meanwhile is not overwritten.
    for (QLineEdit *e : {adres1, adres2, ilce, sehir, telefon, fax, vd, vn})
        e->setReadOnly(yukleniyor_);
}

void Tkullanicikayit::BilgiGetir()
{
    if (mesgulMu())
        return;
    yukleniyor_ = true;
    mesgul(true);
    // The worker holds its own reference, so the connection outlives a window freed before the
    // call ends.
    const std::shared_ptr<tarvik::RemoteConnection> c = con;
    // Filled on the worker and read by the continuation. A null answer leaves it
    // default-constructed, and those values are then written into the entries.
    auto cari = std::make_shared<TMobilCariBilgisi>();
    // The answer belongs to this load only: closing the window abandons it (yuklemeyiBirak).
    yukleme_ = new QObject(this);
    Baslat([c, cari] {
        AcikBaglanti acik(*c);
        TServerMethods1Client proxy(acik.baglanti());
        if (const TMobilCariBilgisi *m = proxy.MobilCariBilgisiGetir(0, BilgisayarIdAl()))
            cari->Kopyala(*m);
    })->Await(yukleme_, [this, cari](std::exception_ptr hata) {
        yukleme_.data()->deleteLater(); // not here: this runs on its signal
        yukleme_ = nullptr;
        yukleniyor_ = false;
        if (!hata) {
            adres1->setText(cari->ADRES1());
            adres2->setText(cari->ADRES2());
            ilce->setText(cari->ILCE());
            sehir->setText(cari->SEHIR());
            telefon->setText(cari->TEL1());
            fax->setText(cari->FAX1());
            vd->setText(cari->VERGIDAIRESI());
            vn->setText(cari->VERGINO());
        }
        mesgul(false);
        // Counted whatever the outcome, after the busy state is released.
        ++bitenYuklemeler_;
        tarvik::showError(hata);
    });
}

bool Tkullanicikayit::Kontrol()
{
    // Selects and focuses the entry before the modal warning, so the user lands on the field to
    // correct.
    const auto reddet = [](QLineEdit *e, const QString &mesaj) {
        e->selectAll();
        e->setFocus();
        MesajGoster(mesaj, MesajTuru::Uyari, MesajDugmesi::Tamam, MesajDugmesi::Tamam);
        return false;
    };
    const std::pair<QLineEdit *, const char16_t *> gerekli[] = {
        {firmaadi, u"Firma Adı boş olamaz !"},  {adres1, u"Adres boş olamaz !"},   {ilce, u"İlçe Adı boş olamaz !"},
        {sehir, u"Şehir Adı boş olamaz !"},     {telefon, u"Telefon  boş olamaz !"}, {yetkili, u"Yetkili  boş olamaz !"},
        {kullaniciadi, u"Kullanıcı  boş olamaz !"}, {sifre, u"Şifre  boş olamaz !"},   {mail, u"Mail  boş olamaz !"},
    };
    // Whitespace-only counts as empty. The first empty required entry in this order is reported;
    // Adres2, Fax, Vergi Dairesi, Vergi No and Kargo Ambar may be empty.
    for (const auto &[e, mesaj] : gerekli)
        if (e->text().trimmed().isEmpty())
            return reddet(e, QString::fromUtf16(mesaj));
    // Then every entry, optional ones included, goes through MailMetniSorunu with kMailAlanSiniri;
    // a non-empty result is the message shown.
    for (const Alan &a : alanlar())
        if (const QString s = MailMetniSorunu(a.ad, a.edit->text(), tarvik::kMailAlanSiniri); !s.isEmpty())
            return reddet(a.edit, s);
    return true;
}

void Tkullanicikayit::SifreIstegiGonder()
{
    if (mesgulMu())
        return;
    mesgul(true);
    const std::shared_ptr<tarvik::RemoteConnection> c = con;
    QStringList metinler;
    // The texts are copied on the GUI thread before the worker starts; edits made after the click
    // do not reach the server.
    for (const Alan &a : alanlar())
        metinler << a.edit->text();
    // The outcome is told even when the window was closed (and freed) meanwhile: over its owner.
    QObject *baglam = parentWidget() ? static_cast<QObject *>(parentWidget()) : this;
    Baslat([c, metinler] {
        AcikBaglanti acik(*c);
        TServerMethods1Client proxy(acik.baglanti());
        const QStringList &m = metinler;
        proxy.MailGonserCari(BilgisayarIdAl(), kIstekBasligi, m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11],
                             m[12], m[13]);
    })->Await(baglam, [pencere = QPointer<Tkullanicikayit>(this)](std::exception_ptr hata) {
        if (pencere) {
            // Sent: the same request is not sent again until an entry changes.
            pencere->gonderildi_ = !hata;
            pencere->mesgul(false);
            ++pencere->bitenGonderimler_;
        }
        // Shown in either case, even when the window is gone.
        if (hata)
            tarvik::showError(hata);
        else
            MesajGoster(QStringLiteral("İsteğiniz Gönderildi!"), MesajTuru::Bilgi, MesajDugmesi::Tamam, MesajDugmesi::Tamam);
    });
}

void Tkullanicikayit::Button2Click()
{
    if (mesgulMu() || !Button2->isEnabled())
        return;
    // Off before anything else: a second click already queued finds it disabled.
    Button2->setEnabled(false);
    // Kontrol runs a modal message box on failure, so the button stays off during it and is
    // re-enabled only when validation rejects.
    if (!Kontrol()) {
        Button2->setEnabled(true);
        return;
    }
    SifreIstegiGonder();
}

void Tkullanicikayit::Button1Click()
{
    done(mrCancel);
}

// Abandons a pending load before closing, so its answer cannot fill or unlock a closed window.
void Tkullanicikayit::done(int r)
{
    yuklemeyiBirak();
    QDialog::done(r);
}

void Tkullanicikayit::yuklemeyiBirak()
{
    // Without a pending load there is nothing to release; a second call is harmless.
    if (!yukleme_)
        return;
    // Its worker ends on its own (on the window's connection, which it holds); its answer is dropped unseen.
    delete yukleme_;
    yukleniyor_ = false;
    // Balances the mesgul(true) of BilgiGetir, since its continuation, which would have done that,
    // no longer runs; bitenYuklemeler_ is not counted.
    mesgul(false);
}

// A null owner opens nothing and never calls `bitti`. The settings and result data are copied, so
// the caller's objects need not outlive the call.
void SifreDegistirmeIstegiAc(QWidget *owner, const tarvik::RemoteConnection &bagc, const TSonucBilgisi &sbilgi,
                             std::function<void()> bitti)
{
    if (!owner)
        return;
    auto ayar = std::shared_ptr<const tarvik::RemoteConnection>(bagc.clone());
    auto bilgi = std::make_shared<TSonucBilgisi>();
    bilgi->Kopyala(sbilgi);
    // Opens from the event loop: the caller returns at once. Freed with its owner, the window is gone
    // before the late call, which then does nothing.
    QTimer::singleShot(0, owner, [owner, ayar, bilgi, bitti] {
        // exec runs a nested event loop in which the owner can be freed; `bitti` then runs only if
        // the owner still exists.
        const QPointer<QWidget> sahip = owner;
        QPointer<Tkullanicikayit> w = new Tkullanicikayit(owner, *ayar, *bilgi);
        w->BilgiGetir();
        w->exec();
        // The window may already be gone with its owner; otherwise it is freed later, after exec
        // has returned.
        if (w)
            w->deleteLater();
        if (sahip && bitti)
            bitti();
    });
}
