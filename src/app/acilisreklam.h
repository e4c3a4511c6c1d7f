#pragma once
// The opening adverts "Duyurular" (Tacilisreklam): the pictures with titles the distributor publishes,
// one at a time, paged with the arrow buttons or the Left and Right keys. The main window shows it
// modally after start-up and after every server notification; it opens it without a nested event loop
// and acts on the choice when the window has finished:
//
//   reklam_ = new Tacilisreklam(this, bagc, sbilgi);
//   connect(reklam_, &QDialog::finished, ...)   // Accepted: act on arama ("#KAMPANYA#", "#YENİ#", a search)
//   reklam_->setWindowModality(Qt::ApplicationModal); reklam_->show();
//
// A click on the picture chooses the advert (Accepted) when it leads somewhere; "Kapat" and any key but
// Left and Right close it without a choice (Rejected). Each advert is fetched in the background on the
// window's own connection settings; one page load runs at a time.

#include "remote_connection.h"
#include "transfer_objects.h"

#include <QDialog>
#include <QImage>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>

class QLabel;
class QPushButton;
class QSlider;

namespace tarvik {
class BusyIndicator;
}

// The advert's picture: drawn whole within the control (a smaller one centred at its own size), scaled
// about its middle by the zoom. Read-only; a left click is reported.
class ReklamResmi : public QWidget
{
    Q_OBJECT
public:
    explicit ReklamResmi(QWidget *parent = nullptr);

    // A null image empties the control. A new picture starts at 100 %.
    void setResim(const QImage &resim);
    const QImage &resim() const { return resim_; }
    bool hasResim() const { return !resim_.isNull(); }
    // The advert had a picture that could not be read: a plain placeholder saying so.
    void setOkunamadi();
    bool okunamadi() const { return okunamadi_; }
    static inline const QString kOkunamadiMetni = QStringLiteral("Resim gösterilemiyor");

    // Zoom in percent, 100 to 400.
    static constexpr int kZoomEn = 100, kZoomEnCok = 400;
    int zoom() const { return zoom_; }
    void setZoom(int percent);

    // Where the picture is drawn now (outside the control's rectangle where it is zoomed in).
    QRect resimAlani() const;

Q_SIGNALS:
    void clicked();
    void zoomChanged(int percent);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QImage resim_;
    bool okunamadi_ = false;
    int zoom_ = kZoomEn;
    bool pressed_ = false;
};

class Tacilisreklam : public QDialog
{
    Q_OBJECT
public:
    // Takes its own copy of the connection settings (`con`) and of the identity record (`Bilgim`) and
    // starts loading the first advert.
    Tacilisreklam(QWidget *owner, const tarvik::RemoteConnection &bag, const TSonucBilgisi &bilgi);
    ~Tacilisreklam() override;

    std::int32_t adet = 0;   // number of adverts, as last reported by the server
    std::shared_ptr<const tarvik::RemoteConnection> con; // the window's own connection settings
    TSonucBilgisi Bilgim;
    std::int32_t sirasi = 1; // the advert on show (or loading), counted from 1
    QString arama;           // action text of the advert on show

    QLabel *Label1;            // the advert's title
    ReklamResmi *cxImage1;     // the advert's picture, 600 × 400
    QPushButton *Button1;      // previous (icon only, "Önceki")
    QPushButton *Button2;      // next (icon only, "Sonraki")
    tarvik::BusyIndicator *gifstokara; // shown while an advert loads
    QLabel *Label2;            // "2 / 5"
    QSlider *yakinlastirma;    // the picture's zoom, beside the page label; disabled without a picture
    QPushButton *Button1xxx;   // "Kapat"

    // Fetches advert `i` (from 1) in the background and shows it: the buttons are disabled and the
    // indicator shown until it has ended, whatever the outcome. A failed connection check shows the
    // connection error and an error of a call is shown with its class and message; either way the
    // advert on show stays, and with it `sirasi` and the page label. Does nothing while a load runs.
    void REsimGoster(int i);
    void Button1Click(); // previous, unless on the first advert
    void Button2Click(); // next, unless on the last advert
    void cxImage1Click(); // Accepted when `arama` holds more than blanks, else Rejected
    // Left: previous; Right: next; a modifier key alone: nothing; any other key: Rejected. True when the
    // key was taken.
    bool FormKeyDown(int key);
    void Button1xxxClick(); // Rejected

    bool yukleniyor() const { return yukleniyor_; }
    // Page loads that have ended, whatever their outcome.
    int bitenYuklemeler() const { return bitenYuklemeler_; }
    // Centred on the owner's window, kept on its screen; each time the window is shown.
    void setVisible(bool visible) override;

Q_SIGNALS:
    // A page load has ended (after its boxes, if any, were answered).
    void sayfaGeldi();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void SayfaYaz();
    void SahibinOrtasinaYerlestir();
    bool yukleniyor_ = false;
    int gosterilen_ = 0; // the advert on show; 0 before the first has come
    int bitenYuklemeler_ = 0;
};
