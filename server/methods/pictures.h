#pragma once

// The pictures production draws: a stock's picture when it has none of its own, the distributor's mark
// and colours the documents share, the hex text the opening-screen objects carry a picture in. Everything
// is drawn by code, so the same input always gives the same bytes (on the same machine: the text goes
// through the installed fonts). The demo's banners and adverts (demo/artwork.h) are drawn with the same
// pieces (namespace drawing).
//
// Drawing text needs a QGuiApplication (Qt's font database lives in the platform integration; the server
// and the tests run it on the "offscreen" platform). Without one the generators that draw text throw
// ArtworkError instead of letting Qt abort the process. The hex text needs no fonts.

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QMutex>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <stdexcept>

class QPainter;

namespace tarvik::server {

class ArtworkError : public std::runtime_error
{
public:
    explicit ArtworkError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// The distributor's colours, shared by the pictures and the documents.
inline const QColor kNavy(0x0B, 0x25, 0x45);
inline const QColor kBlue(0x13, 0x3C, 0x6E);
inline const QColor kOrange(0xF2, 0x8C, 0x28);
inline const QColor kInk(0x1B, 0x26, 0x35);
inline const QColor kGrey(0x6B, 0x77, 0x85);

// Picture size of a stock, as the client's controls show it.
inline constexpr int kStockPictureWidth = 400, kStockPictureHeight = 300;

// True when text can be drawn (a QGuiApplication with its platform integration exists).
bool canDrawText();

// Every picture or document with text is drawn under this lock: the connection threads of the server may
// ask for them at the same time, and the font machinery underneath is not ours to trust with that.
QMutex &textRenderingLock();

// JPEG of a stylised part (the shape follows the stock number) with the brand and the name.
QByteArray stockPictureJpeg(int stokNo, const QString &name, const QString &brand);

// The distributor's mark (an orange cog around a white T on dark blue), drawn with shapes only; the
// documents use it too.
void drawCompanyLogo(QPainter &painter, const QPointF &centre, qreal radius);

// The form the opening-screen objects carry a picture in: two upper-case hex digits per byte, nothing between.
QString toHexText(const QByteArray &bytes);

// The pieces the pictures are drawn with.
namespace drawing {

inline const QColor kSky(0x2A, 0x6F, 0xB8);
inline const QColor kOrangeDark(0xC9, 0x62, 0x0B);
inline const QColor kPaper(0xF4, 0xF6, 0xF9);

inline const QString kCompany = QStringLiteral("TARVİK");
inline const QString kCompanyLine = QStringLiteral("Otomotiv Yedek Parça");

// ArtworkError naming `what` when no text can be drawn.
void requireText(const char *what);

QFont uiFont(qreal pixelSize, QFont::Weight weight = QFont::Normal);

// Draws `text` in `rect` (word-wrapped unless `wrap` is false) at the largest pixel size between maxPx
// and minPx that fits; when even minPx does not fit, one elided line at minPx.
void drawFitted(QPainter &p, const QRectF &rect, const QString &text, int maxPx, int minPx, QFont::Weight weight,
                int align, bool wrap = true);

// An RGB32 image of w × h at 96 dpi filled with `fill`.
QImage canvas(int w, int h, const QColor &fill);

// The image in `format` (quality when not negative); ArtworkError when it cannot be written.
QByteArray encode(const QImage &image, const char *format, int quality = -1);
QByteArray jpeg(const QImage &image);

// A small deterministic mixer, so that a number picks colours and shapes the same way every time.
quint32 mix(quint32 x);

// A part (brake disc, gear, oil filter, spark plug, bearing by `kind` modulo kPartKinds) in a square box.
inline constexpr int kPartKinds = 5;
void drawPart(QPainter &p, int kind, const QRectF &box, const QColor &accent, bool shadow = true);

void drawLogo(QPainter &p, const QPointF &c, qreal r);

} // namespace drawing

} // namespace tarvik::server
