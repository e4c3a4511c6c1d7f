/*
 * Shows the start-up adverts one page at a time. REsimGoster runs the fetch on a worker through
 * Baslat: it clones the connection, asks for the count and for advert i−1, decodes the hexadecimal
 * picture and reads it into a QImage, all into a shared ReklamYuku. The Await continuation, on the
 * main thread, copies that load into the title, the ReklamResmi control, the zoom slider, arama
 * and the page label. yukleniyor_ lets only one load run at a time, and gosterilen_ keeps the last
 * advert that arrived, so a failed load falls back to it. Keys reach FormKeyDown through an event
 * filter on the window and its children.
 */
#include "acilisreklam.h"

#include "await.h"
#include "controls.h"
#include "errors.h"
#include "hexcoz.h"
#include "icons.h"
#include "messages.h"
#include "servermethods.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace {

// The window's 606 × 480 size is built from these: 3 px free on each side of the 600 px picture,
// and 10 + 19 + 10 + 400 + 41 = 480 in height.
constexpr int kResimGenislik = 600, kResimYukseklik = 400;

// The size is set in pixels, not points, so the layout's fixed heights fit the text.
QFont tahoma(int pixels, bool bold = false)
{
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// The arrows of the paging buttons: a chevron pointing left or right.
QIcon okIcon(bool sola)
{
    // Drawn on a 24 px transparent square. The two chevrons mirror each other about x = 12: 15 ↔ 9
    // and 8 ↔ 16.
    const int side = 24;
    QPixmap pm(side, side);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(38, 50, 56), 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath path;
    if (sola) {
        path.moveTo(15, 5);
        path.lineTo(8, 12);
        path.lineTo(15, 19);
    } else {
        path.moveTo(9, 5);
        path.lineTo(16, 12);
        path.lineTo(9, 19);
    }
    p.drawPath(path);
    return QIcon(pm);
}

// Key_unknown counts as a modifier here, so a key Qt cannot name does not close the window.
bool yalnizDegistirici(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_unknown:
        return true;
    default:
        return false;
    }
}

// What one page load hands over from the worker thread.
struct ReklamYuku
{
    bool baglandi = false; // the connection check passed
    // The advert count the server reported during this load.
    std::int32_t adet = 0;
    // Copied out of the proxy's advert on the worker, so nothing from the proxy is used after it
    // is gone.
    QString baslik, arama;
    QImage resim;           // null when the advert has no picture or its bytes are no picture Qt reads
    bool okunamadi = false; // there were bytes, but no picture could be read from them
};

} // namespace

// ---- the picture ----------------------------------------------------------------------------------------------

ReklamResmi::ReklamResmi(QWidget *parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Reklam"));
    setFocusPolicy(Qt::NoFocus);
}

void ReklamResmi::setResim(const QImage &resim)
{
    resim_ = resim;
    // Cleared so a new picture replaces the placeholder. setOkunamadi sets the flag again after
    // this call.
    okunamadi_ = false;
    setAccessibleDescription(resim_.isNull() ? QString() : QStringLiteral("%1 × %2").arg(resim_.width()).arg(resim_.height()));
    // Every new picture starts at 100 %. setZoom emits zoomChanged only if the zoom was something
    // else.
    setZoom(kZoomEn);
    update();
}

void ReklamResmi::setOkunamadi()
{
    // Order matters: setResim clears the flag and the description, so both are set after it.
    setResim(QImage());
    okunamadi_ = true;
    setAccessibleDescription(kOkunamadiMetni);
    update();
}

void ReklamResmi::setZoom(int percent)
{
    // Example: 450 becomes 400 and 50 becomes 100. An unchanged value returns without a signal,
    // which ends the loop with the slider.
    percent = std::clamp(percent, kZoomEn, kZoomEnCok);
    if (percent == zoom_)
        return;
    zoom_ = percent;
    update();
    Q_EMIT zoomChanged(zoom_);
}

// Example: a 1200×600 picture in the 600×400 control is scaled down to 600×300. At 200 % it
// becomes 1200×600, with its corner at (−300, −100), so its middle stays on the control's centre.
// A 300×200 picture at 100 % stays 300×200, with its corner at (150, 100).
QRect ReklamResmi::resimAlani() const
{
    if (resim_.isNull())
        return {};
    QSize s = resim_.size();
    if (s.width() > width() || s.height() > height())
        s.scale(size(), Qt::KeepAspectRatio);
    s *= zoom() / 100.0;
    return QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s);
}

void ReklamResmi::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Base));
    if (okunamadi_) {
        // A plain frame with a picture sign and a line of text where the picture would be.
        p.setRenderHint(QPainter::Antialiasing);
        // The placeholder frame is inset 40 px on each side of the control.
        const QRect alan = rect().adjusted(40, 40, -40, -40);
        p.setPen(QPen(QColor(190, 196, 204), 2, Qt::DashLine));
        p.setBrush(QColor(245, 246, 248));
        p.drawRoundedRect(alan, 8, 8);
        // The 72×56 picture sign sits centred, slightly above the middle. The text goes 12 px
        // below it.
        const QRect isaret(alan.center().x() - 36, alan.center().y() - 50, 72, 56);
        p.setPen(QPen(QColor(150, 158, 168), 3));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(isaret, 6, 6);
        p.drawEllipse(QPoint(isaret.left() + 20, isaret.top() + 17), 6, 6);
        const QPoint dag[] = {{isaret.left() + 6, isaret.bottom() - 6},
                              {isaret.left() + 28, isaret.top() + 28},
                              {isaret.left() + 42, isaret.top() + 40},
                              {isaret.left() + 52, isaret.top() + 30},
                              {isaret.right() - 6, isaret.bottom() - 6}};
        p.drawPolyline(dag, 5);
        p.setPen(QColor(96, 104, 114));
        p.drawText(QRect(alan.left(), isaret.bottom() + 12, alan.width(), 30), Qt::AlignHCenter | Qt::AlignTop, kOkunamadiMetni);
        return;
    }
    if (resim_.isNull())
        return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // A zoomed picture is larger than the control; the clip keeps it inside.
    p.setClipRect(rect());
    p.drawImage(resimAlani(), resim_);
}

void ReklamResmi::mousePressEvent(QMouseEvent *event)
{
    // Only a left press is remembered. The release must also be left and inside the control, so
    // dragging off cancels the click.
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void ReklamResmi::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    if (click)
        Q_EMIT clicked();
}

// ---- the window -----------------------------------------------------------------------------------------------

Tacilisreklam::Tacilisreklam(QWidget *owner, const tarvik::RemoteConnection &bag, const TSonucBilgisi &bilgi)
    : QDialog(owner), con(bag.clone())
{
    // The window keeps its own copy of the identity record.
    Bilgim.Kopyala(bilgi);
    setWindowTitle(QStringLiteral("Duyurular"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setFont(tahoma(13));
    setFixedSize(606, 480);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(tahoma(15, true));
    Label1->setTextFormat(Qt::PlainText);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setFixedHeight(19);
    Label1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed); // a long title never widens the window
    Label1->setAccessibleName(QStringLiteral("Başlık"));
    column->addSpacing(10);
    column->addWidget(Label1);
    column->addSpacing(10);

    cxImage1 = new ReklamResmi(this);
    cxImage1->setObjectName(QStringLiteral("cxImage1"));
    cxImage1->setFixedSize(kResimGenislik, kResimYukseklik);
    column->addWidget(cxImage1, 0, Qt::AlignHCenter);

    auto *Panel1xx = new QWidget(this);
    Panel1xx->setObjectName(QStringLiteral("Panel1xx"));
    Panel1xx->setFixedHeight(41);
    auto *row = new QHBoxLayout(Panel1xx);
    row->setContentsMargins(3, 4, 6, 4);
    row->setSpacing(4);
    // Both arrow buttons come from one table, so they differ only in direction and hint.
    const struct
    {
        QPushButton **button;
        const char16_t *hint;
        bool sola;
    } oklar[] = {{&Button1, u"Önceki", true}, {&Button2, u"Sonraki", false}};
    for (const auto &o : oklar) {
        auto *b = *o.button = new QPushButton(Panel1xx);
        const QString ipucu = QString::fromUtf16(o.hint);
        b->setIcon(okIcon(o.sola));
        b->setIconSize(QSize(24, 24));
        b->setFixedSize(44, 33);
        b->setToolTip(ipucu);
        b->setAccessibleName(ipucu);
        b->setAccessibleDescription(ipucu);
        row->addWidget(b);
    }
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2->setObjectName(QStringLiteral("Button2"));

    gifstokara = new tarvik::BusyIndicator(Panel1xx);
    gifstokara->setObjectName(QStringLiteral("gifstokara"));
    gifstokara->setFixedSize(35, 33);
    QSizePolicy yer = gifstokara->sizePolicy();
    yer.setRetainSizeWhenHidden(true); // the page label stays where it is
    gifstokara->setSizePolicy(yer);
    gifstokara->hide();
    row->addWidget(gifstokara);

    Label2 = new QLabel(Panel1xx);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setFont(tahoma(14, true));
    Label2->setTextFormat(Qt::PlainText);
    Label2->setMinimumWidth(80);
    Label2->setAccessibleName(QStringLiteral("Sayfa"));
    row->addWidget(Label2);
    row->addStretch();

    auto *buyutec = new QLabel(Panel1xx);
    buyutec->setPixmap(tarvik::searchPicture(16));
    buyutec->setToolTip(QStringLiteral("Yakınlaştır"));
    buyutec->setAccessibleName(QStringLiteral("Yakınlaştırma"));
    yakinlastirma = new QSlider(Qt::Horizontal, Panel1xx);
    yakinlastirma->setObjectName(QStringLiteral("yakinlastirma"));
    // The slider's range is the control's zoom range, so values pass between them unchanged.
    yakinlastirma->setRange(ReklamResmi::kZoomEn, ReklamResmi::kZoomEnCok);
    yakinlastirma->setSingleStep(10);
    yakinlastirma->setPageStep(50);
    yakinlastirma->setFocusPolicy(Qt::NoFocus);
    yakinlastirma->setToolTip(QStringLiteral("Yakınlaştır"));
    yakinlastirma->setAccessibleName(QStringLiteral("Yakınlaştırma"));
    yakinlastirma->setFixedWidth(120);
    // Disabled until an advert with a picture arrives (see the continuation in REsimGoster).
    yakinlastirma->setEnabled(false);
    buyutec->setBuddy(yakinlastirma);
    row->addWidget(buyutec);
    row->addWidget(yakinlastirma);
    row->addSpacing(12);

    Button1xxx = new QPushButton(QStringLiteral("Kapat"), Panel1xx);
    Button1xxx->setObjectName(QStringLiteral("Button1xxx"));
    Button1xxx->setFixedSize(100, 33);
    row->addWidget(Button1xxx);
    column->addWidget(Panel1xx);

    // The Tab key skips the buttons, and no control takes a key: the window sees every key first.
    for (QPushButton *b : {Button1, Button2, Button1xxx}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    // Only the widgets that exist at this point get the filter. eventFilter also checks that the
    // target is this window or lies inside it.
    installEventFilter(this);
    for (QWidget *w : findChildren<QWidget *>())
        w->installEventFilter(this);

    connect(Button1, &QPushButton::clicked, this, &Tacilisreklam::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &Tacilisreklam::Button2Click);
    connect(Button1xxx, &QPushButton::clicked, this, &Tacilisreklam::Button1xxxClick);
    connect(cxImage1, &ReklamResmi::clicked, this, &Tacilisreklam::cxImage1Click);
    // A two-way link. It does not loop, because setZoom ignores an unchanged value and QSlider
    // emits nothing when its value stays the same.
    connect(yakinlastirma, &QSlider::valueChanged, cxImage1, &ReklamResmi::setZoom);
    connect(cxImage1, &ReklamResmi::zoomChanged, yakinlastirma, &QSlider::setValue);

    // The first load starts inside the constructor, before the window is shown.
    sirasi = 1;
    REsimGoster(1);
}

Tacilisreklam::~Tacilisreklam() = default;

void Tacilisreklam::setVisible(bool visible)
{
    // Centred only when going from hidden to shown, so showing the window again does not move a
    // window the user has moved.
    if (visible && !isVisible())
        SahibinOrtasinaYerlestir();
    QDialog::setVisible(visible);
}

void Tacilisreklam::SahibinOrtasinaYerlestir()
{
    // The owner's top-level window. Without an owner, the window's position is left as it is.
    QWidget *sahip = parentWidget() ? parentWidget()->window() : nullptr;
    if (!sahip)
        return;
    QRect r(QPoint(), size());
    r.moveCenter(sahip->geometry().center());
    if (QScreen *screen = sahip->screen()) {
        const QRect a = screen->availableGeometry();
        // Example: the screen's available width is 0–1919 and the owner's centre is at x = 1900,
        // so left = 1597, which is clamped to 1920 − 606 = 1314. std::max keeps the upper bound at
        // or above the lower one for a window wider than the screen; it then sits at the screen's
        // left edge.
        r.moveLeft(std::clamp(r.left(), a.left(), std::max(a.left(), a.right() + 1 - r.width())));
        r.moveTop(std::clamp(r.top(), a.top(), std::max(a.top(), a.bottom() + 1 - r.height())));
    }
    setGeometry(r);
}

void Tacilisreklam::SayfaYaz()
{
    // For example "2 / 5", the advert on show out of the server's count.
    const QString sayfa = QString::number(sirasi) + QStringLiteral(" / ") + QString::number(adet);
    Label2->setText(sayfa);
    Label2->setAccessibleName(QStringLiteral("Sayfa ") + sayfa);
}

void Tacilisreklam::REsimGoster(int i)
{
    // A call while a load runs is dropped. The paging handlers check yukleniyor_ before they
    // change sirasi.
    if (yukleniyor_)
        return;
    yukleniyor_ = true;
    Button1->setEnabled(false);
    Button2->setEnabled(false);
    gifstokara->show();

    // The worker writes the load and the continuation reads it only after the worker has ended.
    // The capture shares the window's connection settings with the worker.
    auto yuk = std::make_shared<ReklamYuku>();
    Baslat([yuk, ayar = con, i] {
        std::optional<tarvik::ClonedConnection> c;
        try {
            c.emplace(*ayar);
        } catch (const tarvik::TransportSecurityError &) {
            throw; // refused for its security: what happened is shown, not the connection text
        } catch (const tarvik::ConnectionError &) {
            return; // the check failed: the window says so, the advert on show stays
        }
        // Any exception after this point reaches the continuation as `hata`.
        yuk->baglandi = true;
        TServerMethods1Client proxy(&c->connection());
        // The count is asked again on every load, so adet follows the server.
        yuk->adet = proxy.AcilisReklamAdet();
        // The server counts its adverts from 0. The advert is the proxy's: its values are copied out.
        if (const TAcilisEkran *e = proxy.AcilisREklamVer(i - 1)) {
            yuk->baslik = e->Baslik();
            yuk->arama = e->Arama();
            const QByteArray bytes = HexCoz(e->Resim()); // a picture that is no hexadecimal text fails the load
            // An advert without picture bytes leaves the image null and okunamadi false, so the
            // control is emptied instead of showing the placeholder.
            if (!bytes.isEmpty()) {
                // JPEG, PNG, GIF (its first frame), BMP…: whatever Qt reads, told by the bytes themselves.
                yuk->resim = QImage::fromData(bytes);
                yuk->okunamadi = yuk->resim.isNull();
            }
        }
    })->Await(this, [this, yuk, i](std::exception_ptr hata) {
        // The page counts as arrived only if nothing was thrown and the connection check passed. A
        // null advert from the server still counts and shows an empty title and picture.
        const bool geldi = !hata && yuk->baglandi;
        if (geldi) {
            adet = yuk->adet;
            Label1->setText(yuk->baslik);
            Label1->setAccessibleName(yuk->baslik.trimmed().isEmpty() ? QStringLiteral("Başlık") : yuk->baslik);
            if (yuk->okunamadi)
                cxImage1->setOkunamadi();
            else
                cxImage1->setResim(yuk->resim);
            // Set after the picture, because setResim has reset the zoom to 100 %.
            yakinlastirma->setValue(cxImage1->zoom());
            yakinlastirma->setEnabled(cxImage1->hasResim());
            arama = yuk->arama;
            // sirasi and gosterilen_ change only when a page has arrived.
            sirasi = i;
            gosterilen_ = i;
            SayfaYaz();
        } else if (gosterilen_ > 0) {
            // The advert on show stays, and the page label with it.
            sirasi = gosterilen_;
            SayfaYaz();
        } else {
            // No advert has ever arrived, so paging restarts from the first.
            sirasi = 1;
        }
        // The busy state ends before any error box. sayfaGeldi follows only after the box returns.
        Button1->setEnabled(true);
        Button2->setEnabled(true);
        gifstokara->hide();
        yukleniyor_ = false;
        if (hata)
            tarvik::showError(hata);
        else if (!yuk->baglandi)
            MesajGoster(kBaglantiKurulamiyor, MesajTuru::Hata, MesajDugmesi::Tamam, MesajDugmesi::Tamam);
        ++bitenYuklemeler_;
        Q_EMIT sayfaGeldi();
    });
}

void Tacilisreklam::Button1Click()
{
    // Checked before the decrement, so sirasi never moves while a load runs or below 1.
    if (yukleniyor_ || sirasi <= 1)
        return;
    --sirasi;
    REsimGoster(sirasi);
    // The new page number shows at once while the advert loads. A failed load puts it back.
    SayfaYaz();
}

void Tacilisreklam::Button2Click()
{
    // Never past the last advert the server reported (none before the first page has come).
    if (yukleniyor_ || sirasi >= adet)
        return;
    ++sirasi;
    REsimGoster(sirasi);
    SayfaYaz();
}

void Tacilisreklam::cxImage1Click()
{
    // An advert whose action text is blank only closes the window.
    if (arama.trimmed().isEmpty())
        reject();
    else
        accept();
}

// Its result goes back through eventFilter: true stops the key there, and false lets it go on to
// the widget.
bool Tacilisreklam::FormKeyDown(int key)
{
    switch (key) {
    case Qt::Key_Left:
        Button1Click();
        return true;
    case Qt::Key_Right:
        Button2Click();
        return true;
    default:
        if (yalnizDegistirici(key))
            return false; // Shift, Ctrl, Alt… on their own close nothing (Alt+Tab leaves the window open)
        reject();
        return true;
    }
}

void Tacilisreklam::Button1xxxClick()
{
    reject();
}

bool Tacilisreklam::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *w = qobject_cast<QWidget *>(watched);
        // Keys aimed at objects outside this window go on to QDialog's handling.
        if (w && (w == this || isAncestorOf(w)))
            return FormKeyDown(static_cast<QKeyEvent *>(event)->key());
    }
    return QDialog::eventFilter(watched, event);
}
