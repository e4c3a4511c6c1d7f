/*
 * Confirms and sends the basket's selected lines as an order. SepetGonder drives the flow: it
 * checks that a line is selected, starts a SiparisAkisi and locks the send button, then loads the
 * delivery and cargo-type choices in the background. It then shows TONAYSIP modally and passes the
 * chosen ids and note to SiparisGonder, which calls SiparisKaydet on a connection clone. Inside
 * TONAYSIP, picking a cargo type loads that type's companies in the background. The Evet button
 * accepts only once a delivery state, a type and a company are all chosen. The flow and the button
 * lock live in shared pointers captured by each callback, so they last until the last callback has
 * run.
 */
#include "onaysip.h"

#include "await.h"
#include "controls.h"
#include "errors.h"
#include "messages.h"
#include "servermethods.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <memory>

namespace {

void uyar(const QString &metin)
{
    MesajGoster(metin, MesajTuru::Uyari, MesajDugmesi::Tamam, MesajDugmesi::Tamam);
}

// Gives a bold fixed-pitch font of the given pixel size. The families are tried in order, with the
// system fixed font's own family last as the fallback.
QFont sabitAralikli(int piksel)
{
    // Named fixed-pitch families first: the desktop's "monospace" may be a font that does not say it is
    // fixed-pitch (Noto Sans Mono), and then the summary's colons no longer line up.
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono"), f.family()});
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    f.setPixelSize(piksel);
    f.setBold(true);
    return f;
}

} // namespace

// True when any row's SEC value converts to the integer 1. A closed or empty table, or one without
// a SEC column, gives false, and so does a value that fails to convert (for example an empty
// string).
bool SeciliVarmi(const tarvik::MemTable &sepet)
{
    if (!sepet.isOpen() || sepet.recordCount() == 0)
        return false;
    const int sec = sepet.fieldIndex(u"SEC");
    if (sec < 0)
        return false;
    for (int r = 0; r < sepet.recordCount(); ++r) {
        bool ok = false;
        if (sepet.value(r, sec).toInt(&ok) == 1 && ok)
            return true;
    }
    return false;
}

// Like SeciliVarmi, but it also tells the user when nothing is selected, so callers can just
// return on false.
bool GonderilecekVarmi(const tarvik::MemTable &sepet)
{
    if (SeciliVarmi(sepet))
        return true;
    MesajGoster(QStringLiteral("Gönderilecek Parça Yok "), MesajTuru::Uyari, MesajDugmesi::Tamam, MesajDugmesi::Tamam);
    return false;
}

// ---------------------------------------------------------------------------------------------------
// TONAYSIP

TONAYSIP::TONAYSIP(QWidget *owner, tarvik::RemoteConnection &_c, const QString &mesaj, const TSonucBilgisi &_sbilgi,
                   const QString &_toplam, const OnayListeleri &listeler)
    : QDialog(owner), bagc(_c), toplam(_toplam)
{
    sbilgi.Kopyala(_sbilgi);
    setWindowFlags(Qt::Dialog | Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Sipariş Onay"));
    setObjectName(QStringLiteral("ONAYSIP"));
    resize(894, 526);

    teslimbox = new QGroupBox(QStringLiteral("Teslim Durumu"), this);
    new QHBoxLayout(teslimbox);
    teslimDugmeleri_ = new QButtonGroup(this);
    boxkargo = new QGroupBox(QStringLiteral("Kargo Türleri"), this);
    new QHBoxLayout(boxkargo);
    turDugmeleri_ = new QButtonGroup(this);
    // Each click on a cargo type reloads that type's companies into kargo and kargocombo.
    connect(turDugmeleri_, &QButtonGroup::buttonClicked, this, [this] { boxkargoClick(); });

    kargoGrubu = new QGroupBox(QStringLiteral("Kargo"), this);
    kargocombo = new QComboBox(kargoGrubu);
    kargocombo->setAccessibleName(QStringLiteral("Kargo"));
    kargocombo->setMinimumHeight(28);
    uyarikargo = new QLabel(kargoGrubu);
    uyarikargo->setWordWrap(true);
    uyarikargo->setAccessibleName(QStringLiteral("Kargo Uyarısı"));
    uyarikargo->setStyleSheet(QStringLiteral("color: rgb(170, 60, 0); font-weight: bold;"));
    // Shown and hidden by mesgul while company loads run.
    yukleniyor = new tarvik::BusyIndicator(kargoGrubu);
    yukleniyor->setAccessibleName(QStringLiteral("Kargolar yükleniyor"));
    yukleniyor->hide();
    auto *kl = new QVBoxLayout(kargoGrubu);
    auto *satir = new QHBoxLayout;
    satir->addWidget(kargocombo, 1);
    satir->addWidget(yukleniyor);
    kl->addLayout(satir);
    kl->addWidget(uyarikargo);
    // Choosing a company shows that company's UYARI text under the combo.
    connect(kargocombo, &QComboBox::currentIndexChanged, this, [this] { kargocomboChange(); });

    mesajGrubu = new QGroupBox(QStringLiteral("Mesaj"), this);
    aciklamagir = new QPlainTextEdit(mesajGrubu);
    aciklamagir->setAccessibleName(QStringLiteral("Mesaj"));
    aciklamagir->setTabChangesFocus(true);
    QFont kalin = aciklamagir->font();
    kalin.setBold(true);
    aciklamagir->setFont(kalin);
    auto *ml = new QVBoxLayout(mesajGrubu);
    ml->addWidget(aciklamagir);

    Label2 = new QLabel(this);
    Label2->setFont(sabitAralikli(16));
    Label2->setTextFormat(Qt::PlainText);
    Label2->setAccessibleName(QStringLiteral("Sipariş Özeti"));
    Label3 = new QLabel(this);
    Label3->setFont(sabitAralikli(16));
    Label3->setTextFormat(Qt::PlainText);
    Label3->setWordWrap(true);
    Label3->setStyleSheet(QStringLiteral("color: red;")); // keeps its colour whatever the style
    Label3->setAccessibleName(QStringLiteral("Bakiye Uyarısı"));
    Label1 = new QLabel(QStringLiteral("Yukarıda bilgileri verilen siparişi onaylıyor musunuz ?"), this);
    QFont soru = font();
    soru.setPixelSize(20);
    soru.setBold(true);
    Label1->setFont(soru);
    Label1->setAlignment(Qt::AlignCenter);

    Button1 = new QPushButton(QStringLiteral("Evet"), this);
    Button2 = new QPushButton(QStringLiteral("Hayır"), this);
    for (QPushButton *b : {Button1, Button2}) {
        // With both buttons not auto-default, Enter inside the dialog does not press Evet on its
        // own.
        b->setAutoDefault(false);
        b->setMinimumSize(140, 38);
    }
    connect(Button1, &QPushButton::clicked, this, &TONAYSIP::Button1Click);
    // Hayır rejects at once, while Evet first checks the choices in Button1Click.
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    // Choices on the left, one above the other, as the order is made; the note fills the right.
    for (QGroupBox *g : {teslimbox, boxkargo, kargoGrubu})
        g->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    uyarikargo->setMinimumHeight(36);
    uyarikargo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto *secimler = new QGridLayout;
    secimler->setVerticalSpacing(8);
    secimler->addWidget(teslimbox, 0, 0);
    secimler->addWidget(boxkargo, 1, 0);
    secimler->addWidget(kargoGrubu, 2, 0);
    // The note spans rows 0–3 of column 1. Row 3 takes the spare height, so the three choice boxes
    // stay packed at the top, and the columns share the width 3:2.
    secimler->addWidget(mesajGrubu, 0, 1, 4, 1);
    secimler->setRowStretch(3, 1);
    secimler->setColumnStretch(0, 3);
    secimler->setColumnStretch(1, 2);
    auto *tuslar = new QHBoxLayout;
    tuslar->addWidget(Button1);
    tuslar->addStretch();
    tuslar->addWidget(Button2);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->addLayout(secimler, 1);
    layout->addSpacing(6);
    layout->addWidget(Label2);
    layout->addWidget(Label3);
    layout->addStretch();
    layout->addWidget(Label1);
    layout->addSpacing(6);
    layout->addLayout(tuslar);

    // Needs every widget above to exist, because it fills the labels, the combo and the radio
    // groups.
    Ac(mesaj, listeler);
}

TONAYSIP::~TONAYSIP() = default;

// The labels are padded to nine characters before the colon ("Kullanıcı", "Cari" plus five spaces,
// "Tutar" plus four), so with the fixed-pitch font the colons line up.
QString TONAYSIP::Ozet(const QString &kullanici, const QString &cari, const QString &tutar)
{
    return QString(u"Kullanıcı: " + kullanici + u"\r\n" + u"Cari     : " + cari + u"\r\n" + u"Tutar    : " + tutar);
}

// Keeps `liste` and `idler` in step: the radio button at index i stands for idler[i].
// teslimIndex/kargoTuruIndex return that index, and Button1Click maps it back to the id.
void TONAYSIP::secenekEkle(QGroupBox *grup, QButtonGroup *dugmeler, std::vector<QRadioButton *> &liste, std::vector<std::int32_t> &idler,
                           std::int32_t id, const QString &metin)
{
    auto *r = new QRadioButton(metin, grup);
    dugmeler->addButton(r);
    grup->layout()->addWidget(r);
    liste.push_back(r);
    idler.push_back(id);
}

void TONAYSIP::Ac(const QString &mesaj, const OnayListeleri &listeler)
{
    Label3->setText(mesaj);
    Label2->setText(Ozet(sbilgi.ADI(), sbilgi.CariAdi(), toplam));
    // The columns are read by position later: 0 is ADI (the combo text), 1 is SIRANO (it becomes
    // KN) and 2 is UYARI (the warning).
    kargo.createTable({{QStringLiteral("ADI"), tarvik::DbxType::WideString},
                       {QStringLiteral("SIRANO"), tarvik::DbxType::Int32},
                       {QStringLiteral("UYARI"), tarvik::DbxType::WideString}});
    // A blank first entry at index 0 means "no company chosen", and Button1Click treats it that
    // way.
    kargocombo->addItem(QStringLiteral(" "));
    for (const auto &[id, metin] : listeler.teslim)
        secenekEkle(teslimbox, teslimDugmeleri_, teslim_, teslimId_, id, metin);
    // Preselects the second delivery option when there are two or more, otherwise the only one.
    // For example, with three options index 1 is checked.
    if (!teslim_.empty())
        teslim_[teslim_.size() > 1 ? 1 : 0]->setChecked(true);
    // No cargo type is preselected, so no companies load until the user clicks a type.
    for (const auto &[id, metin] : listeler.kargo)
        secenekEkle(boxkargo, turDugmeleri_, turler_, turId_, id, metin);
}

// Calls `sonra` once with the result: the lists on success; empty lists when the callback never
// ran (no server), so the window still opens; nullopt when a call failed after connecting. The
// error, if any, is shown first.
void OnayListeleriYukle(QObject *context, const tarvik::RemoteConnection &bagc, std::function<void(std::optional<OnayListeleri>)> sonra)
{
    auto ayar = std::shared_ptr<const tarvik::RemoteConnection>(bagc.clone());
    struct Yuk
    {
        bool baglandi = false;
        OnayListeleri listeler;
    };
    auto yuk = std::make_shared<Yuk>();
    Baslat([ayar, yuk] {
        tarvik::withClone(*ayar, [&](tarvik::TcpConnection &c) {
            // This is set as the first step inside the callback, so after a failure it tells
            // "could not connect" apart from "TeslimVer/KargoVer threw".
            yuk->baglandi = true;
            TServerMethods1Client proxy(&c);
            // Column 0 is the id, column 1 the text.
            if (tarvik::TableReader *r = proxy.TeslimVer()) {
                while (r->next())
                    yuk->listeler.teslim.emplace_back(r->value(0).toInt(), r->value(1).toString());
            }
            if (tarvik::TableReader *r = proxy.KargoVer()) {
                while (r->next())
                    yuk->listeler.kargo.emplace_back(r->value(0).toInt(), r->value(1).toString());
            }
        });
    })->Await(context, [yuk, sonra](std::exception_ptr hata) {
        tarvik::showError(hata);
        if (!hata)
            sonra(std::move(yuk->listeler));
        else if (!yuk->baglandi)
            sonra(OnayListeleri{}); // no server: the window opens with nothing to choose
        else
            sonra(std::nullopt); // TeslimVer or KargoVer failed: no window
    });
}

// The position of the checked delivery radio button in teslim_ order; -1 when none is checked.
int TONAYSIP::teslimIndex() const
{
    for (std::size_t i = 0; i < teslim_.size(); ++i)
        if (teslim_[i]->isChecked())
            return static_cast<int>(i);
    return -1;
}

int TONAYSIP::kargoTuruIndex() const
{
    for (std::size_t i = 0; i < turler_.size(); ++i)
        if (turler_[i]->isChecked())
            return static_cast<int>(i);
    return -1;
}

// Turns every line end into CRLF. Existing CRLFs are first reduced to LF so they are not doubled:
// "a\r\nb\nc" becomes "a\nb\nc", then "a\r\nb\r\nc".
QString TONAYSIP::aciklama() const
{
    QString t = aciklamagir->toPlainText();
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(u'\n', QStringLiteral("\r\n"));
    return t;
}

// Counts running company loads, so calls must come in true/false pairs. With two overlapping loads
// the count goes 1, 2, 1, 0, and the type box, the combo and Evet come back only at 0.
void TONAYSIP::mesgul(bool m)
{
    yuklemeler_ += m ? 1 : -1;
    const bool bos = yuklemeler_ == 0;
    yukleniyor->setVisible(!bos);
    boxkargo->setEnabled(bos);
    kargocombo->setEnabled(bos);
    Button1->setEnabled(bos);
}

// The warning is cleared first. While a load runs, a new type click does nothing, so the list
// keeps matching the load that is still running.
void TONAYSIP::boxkargoClick()
{
    uyarikargo->clear();
    const int i = kargoTuruIndex();
    if (i < 0 || yukluyor())
        return;
    auto ayar = std::shared_ptr<const tarvik::RemoteConnection>(bagc.clone());
    const std::int32_t tur = turId_[static_cast<std::size_t>(i)];
    // Rows are gathered in a shared vector on the worker. kargo and the combo are touched only in
    // the completion callback.
    auto satirlar = std::make_shared<std::vector<std::vector<QVariant>>>();
    mesgul(true);
    Baslat([ayar, tur, satirlar] {
        tarvik::withClone(*ayar, [&](tarvik::TcpConnection &c) {
            TServerMethods1Client proxy(&c); // owns the reader
            tarvik::TableReader *r = proxy.KargolarVer(tur);
            while (r && r->next())
                satirlar->push_back({r->value(u"ADI"), r->value(u"SIRANO"), r->value(u"UYARI")});
        });
    })->Await(this, [this, satirlar](std::exception_ptr hata) {
        mesgul(false);
        if (hata) {
            tarvik::showError(hata); // the list keeps what it had
            return;
        }
        kargo.emptyTable();
        for (const std::vector<QVariant> &s : *satirlar)
            kargo.appendRecord(s);
        {
            // Blocks the combo's signals so that clear() and each addItem do not run
            // kargocomboChange mid-rebuild.
            const QSignalBlocker sus(kargocombo);
            kargocombo->clear();
            kargocombo->addItem(QStringLiteral(" "));
            for (int r = 0; r < kargo.recordCount(); ++r)
                kargocombo->addItem(kargo.value(r, 0).toString());
            kargocombo->setCurrentIndex(0);
        }
        // Blank plus exactly one company gives count 2, and that company is selected. Otherwise
        // the blank stays selected and kargocomboChange clears the warning, because " " matches no
        // row.
        if (kargocombo->count() == 2)
            kargocombo->setCurrentIndex(1); // runs kargocomboChange
        else
            kargocomboChange();
    });
}

// The first row whose ADI equals the combo text supplies the warning. No match, as for the blank
// entry, leaves the warning empty.
void TONAYSIP::kargocomboChange()
{
    const QString secilen = kargocombo->currentText();
    for (int r = 0; r < kargo.recordCount(); ++r) {
        if (kargo.value(r, 0).toString() == secilen) {
            uyarikargo->setText(kargo.value(r, 2).toString());
            return;
        }
    }
    uyarikargo->clear();
}

// Checks in a fixed order: delivery state, cargo type, company. It stops at the first one missing
// and warns about it. The company row is found by name, and its first match gives KN from SIRANO.
void TONAYSIP::Button1Click()
{
    if (yukluyor())
        return; // the companies are still coming
    const int t = teslimIndex();
    if (t < 0) {
        uyar(QStringLiteral("Lütfen Teslim Durumu Seçiniz !"));
        return;
    }
    const int k = kargoTuruIndex();
    if (k < 0) {
        uyar(QStringLiteral("Lütfen Kargo Türünü Seçiniz !"));
        return;
    }
    int firma = -1;
    // Index 0 is the blank placeholder and never counts as a company.
    if (kargocombo->currentIndex() > 0) {
        const QString secilen = kargocombo->currentText();
        for (int r = 0; r < kargo.recordCount(); ++r) {
            if (kargo.value(r, 0).toString() == secilen) {
                firma = r;
                break;
            }
        }
    }
    if (firma < 0) {
        uyar(QStringLiteral("Lütfen Kargo  Seçiniz !"));
        kargocombo->setFocus();
        return;
    }
    KN = kargo.value(firma, 1).toInt();
    td = teslimId_[static_cast<std::size_t>(t)];
    kt = turId_[static_cast<std::size_t>(k)];
    Button1->setEnabled(false); // a second click of a double click finds it closed and disabled
    accept();
}

// ---------------------------------------------------------------------------------------------------
// Sending

void SiparisGonder(const SiparisOrtami &o, std::int32_t KN, std::int32_t kt, std::int32_t td, const QString &aciklama,
                   std::function<void(const GonderimSonucu &)> sonra)
{
    // Without a connection or an owner, `sonra` gets a default-constructed result at once and
    // nothing runs in the background.
    if (!o.bagc || !o.owner) {
        if (sonra)
            sonra(GonderimSonucu{});
        return;
    }
    auto ayar = std::shared_ptr<const tarvik::RemoteConnection>(o.bagc->clone());
    auto bilgi = std::make_shared<TSonucBilgisi>();
    bilgi->Kopyala(o.sbilgi);
    auto sonuc = std::make_shared<GonderimSonucu>();
    Baslat([ayar, bilgi, KN, kt, td, aciklama, sonuc] {
        // kabul is what SiparisKaydet returns through withClone. It stays unset if the callback
        // never runs or throws.
        sonuc->kabul = tarvik::withClone(*ayar, [&](tarvik::TcpConnection &c) {
            sonuc->baglandi = true;
            // SiparisKaydet takes its own copy of the account info, while `bilgi` itself is still
            // read for CARINO and Sirano.
            auto kopya = std::make_unique<TSonucBilgisi>();
            kopya->Kopyala(*bilgi);
            return TServerMethods1Client(&c).SiparisKaydet(std::move(kopya), bilgi->CARINO(), td, kt, aciklama, bilgi->Sirano(), KN);
        });
    })->Await(o.owner, [sonuc, sonra](std::exception_ptr hata) {
        // The exception is stored in the result, not shown here. The caller decides by baglandi,
        // hata and kabul.
        sonuc->hata = hata;
        if (sonra)
            sonra(*sonuc);
    });
}

namespace {

// Keeps a button disabled for as long as a flow holds it; enables it again only when it was enabled.
class TusKilidi
{
public:
    // Records whether the button was enabled before disabling it. For example, a button that was
    // already disabled stays disabled after the lock goes.
    explicit TusKilidi(QAbstractButton *tus) : tus_(tus), acikti_(tus && tus->isEnabled())
    {
        if (tus_)
            tus_->setEnabled(false);
    }
    ~TusKilidi()
    {
        if (tus_ && acikti_)
            tus_->setEnabled(true);
    }

private:
    // QPointer lets the destructor skip a button that was deleted while the flow ran.
    QPointer<QAbstractButton> tus_;
    bool acikti_;
};

void hataliGonderim()
{
    MesajGoster(QStringLiteral("Sipariş Göndermede Hata"), MesajTuru::Hata, MesajDugmesi::Tamam, MesajDugmesi::Tamam);
}

} // namespace

// `bitti` is called exactly once on every path, with true only when the server accepted the order.
void SepetGonder(const SiparisOrtami &o, const tarvik::MemTable &sepet, const QString &uyari, const QString &toplam,
                 QAbstractButton *gonderTusu, std::function<void(bool)> bitti)
{
    auto son = [bitti](bool gonderildi) {
        if (bitti)
            bitti(gonderildi);
    };
    if (!o.bagc || !o.owner)
        return son(false);
    std::shared_ptr<SiparisAkisi> akis = SiparisAkisi::Basla(o);
    // Basla gives null while a flow is already running, so a second click ends here without
    // touching the button.
    if (!akis)
        return son(false); // a flow runs: this call is the second click
    // Taken before the selection check. On that early return the lock is destroyed with this scope
    // and the button comes back.
    auto kilit = std::make_shared<TusKilidi>(gonderTusu);
    if (!GonderilecekVarmi(sepet))
        return son(false);
    // The callbacks capture `akis` and `kilit`, which keeps the flow and the disabled button alive
    // across the whole background chain.
    OnayListeleriYukle(o.owner, *o.bagc, [o, uyari, toplam, akis, kilit, son](std::optional<OnayListeleri> listeler) {
        if (!listeler)
            return son(false);
        std::int32_t KN = 0, kt = 0, td = 0;
        QString not_;
        {
            // The dialog lives in this inner scope. Its values are copied out, and it is destroyed
            // before sending starts.
            TONAYSIP onay(o.owner, *o.bagc, uyari, o.sbilgi, toplam, *listeler);
            if (onay.exec() != QDialog::Accepted)
                return son(false);
            KN = onay.KN;
            kt = onay.kt;
            td = onay.td;
            not_ = onay.aciklama();
        }
        SiparisGonder(o, KN, kt, td, not_, [o, akis, kilit, son](const GonderimSonucu &r) {
            // No connection means nothing was sent: the error is shown, then the generic failure
            // message.
            if (!r.baglandi) {
                // No server: nothing was sent.
                tarvik::showError(r.hata);
                hataliGonderim();
                return son(false);
            }
            if (r.hata) {
                // Whether the order was made is unknown: show the basket as the server has it, then the error.
                const std::exception_ptr hata = r.hata;
                if (!o.SepetYenile) {
                    tarvik::showError(hata);
                    return son(false);
                }
                // The error is shown only after the basket has been refreshed, so it appears over
                // the basket as the server now has it.
                o.SepetYenile([hata, akis, kilit, son](bool) {
                    tarvik::showError(hata);
                    son(false);
                });
                return;
            }
            // A clean call that returned false: the basket is not refreshed.
            if (!r.kabul) {
                hataliGonderim(); // the basket stays as it was
                return son(false);
            }
            MesajGoster(QStringLiteral("Siparişiniz Gönderildi !"), MesajTuru::Bilgi, MesajDugmesi::Tamam, MesajDugmesi::Tamam);
            if (!o.SepetYenile)
                return son(true);
            // `son(true)` waits for the refresh, so `bitti` sees the basket as it is after the
            // order.
            o.SepetYenile([akis, kilit, son](bool) { son(true); });
        });
    });
}
