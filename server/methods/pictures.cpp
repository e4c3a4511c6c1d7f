/*
 * Renders stock pictures as JPEG bytes, along with the drawing helpers they use. stockPictureJpeg
 * paints a white-to-grey canvas, one vector-drawn car part picked by the stock number, a brand
 * badge, the stock number and a name band, then encodes the image with jpeg. mix turns the stock
 * number into a repeatable accent colour, and drawPart folds any kind number onto one of the five
 * Part shapes. Text work needs a QGuiApplication (canDrawText, requireText). All rendering in
 * stockPictureJpeg runs under the single mutex from textRenderingLock. drawLogo draws with shapes
 * only, so it needs no fonts.
 */
#include "methods/pictures.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>
namespace tarvik::server {

namespace drawing {

// ---------------------------------------------------------------------------------------------------
// The distributor's colours.

void requireText(const char *what)
{
    // Throws ArtworkError naming the caller when the application object is not a QGuiApplication.
    // It must come before any font or metrics work.
    if (!canDrawText())
        throw ArtworkError(QString::fromLatin1(what)
                           + QStringLiteral(": yazı çizmek için QGuiApplication gerekir (sunucu ve testler"
                                            " \"offscreen\" platformuyla çalışır)"));
}

QFont uiFont(qreal pixelSize, QFont::Weight weight)
{
    // Fixed family with a sans-serif hint as fallback. The pixel size is rounded and kept at least
    // 1, so 0.4 becomes 1.
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(qMax(1, qRound(pixelSize)));
    f.setWeight(weight);
    return f;
}

// Draws `text` in `rect` (word-wrapped unless `wrap` is false) at the largest pixel size between maxPx
// and minPx that fits; when even minPx does not fit, one elided line at minPx.
void drawFitted(QPainter &p, const QRectF &rect, const QString &text, int maxPx, int minPx,
                QFont::Weight weight, int align, bool wrap)
{
    const int flags = align | (wrap ? int(Qt::TextWordWrap) : 0);
    // Steps down one pixel at a time, so the first size that fits is the largest. With 19 and 11
    // there are at most 9 tries. If maxPx is below minPx the loop never runs and the text goes
    // straight to the elided line.
    for (int px = maxPx; px >= minPx; --px) {
        const QFont f = uiFont(px, weight);
        const QFontMetricsF fm(f, p.device());
        const QRectF need = fm.boundingRect(rect, flags, text);
        // Half a pixel of slack absorbs fractional metric rounding at an exact fit.
        if (need.width() <= rect.width() + 0.5 && need.height() <= rect.height() + 0.5) {
            p.setFont(f);
            p.drawText(rect, flags, text);
            return;
        }
    }
    const QFont f = uiFont(minPx, weight);
    p.setFont(f);
    const QFontMetricsF fm(f, p.device());
    // The fallback drops word wrap and draws one line cut to the rect's width with an ellipsis.
    p.drawText(rect, align, fm.elidedText(text, Qt::ElideRight, rect.width()));
}

QImage canvas(int w, int h, const QColor &fill)
{
    // RGB32 has no alpha, so the fill colour becomes the opaque background.
    QImage image(w, h, QImage::Format_RGB32);
    image.setDotsPerMeterX(3780); // 96 dpi, whatever the screen says
    image.setDotsPerMeterY(3780);
    image.fill(fill);
    return image;
}

QByteArray encode(const QImage &image, const char *format, int quality)
{
    // Writes into an in-memory buffer. A negative quality leaves the writer's default.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    // A failed write throws ArtworkError naming the format and the writer's message, rather than
    // returning empty bytes.
    if (!writer.write(image))
        throw ArtworkError(QStringLiteral("Resim yazılamadı (%1): %2").arg(QString::fromLatin1(format), writer.errorString()));
    return bytes;
}

QByteArray jpeg(const QImage &image) { return encode(image, "jpg", 88); }

// A small deterministic mixer, so that a number picks colours and shapes the same way every time.
quint32 mix(quint32 x)
{
    // Each shift-xor and odd multiply spreads the bits, so neighbouring inputs such as 7 and 8
    // land on unrelated values. The arithmetic wraps modulo 2^32, and the function depends only on
    // its input.
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// ---------------------------------------------------------------------------------------------------
// Parts, drawn into a square box.

enum class Part { BrakeDisc, Gear, OilFilter, SparkPlug, Bearing };

// Steel greys of the parts; `lightness` in per cent.
QColor steel(int lightness) { return QColor::fromHsl(212, 28, std::clamp(lightness, 0, 100) * 255 / 100); }

void drawShadow(QPainter &p, const QRectF &box)
{
    // A flat ellipse under the box: 76% of its width, 10% of its height, near the bottom.
    const QRectF ellipse(box.left() + box.width() * 0.12, box.bottom() - box.height() * 0.06, box.width() * 0.76,
                         box.height() * 0.1);
    QRadialGradient g(ellipse.center(), ellipse.width() / 2);
    g.setColorAt(0, QColor(0, 0, 0, 70));
    g.setColorAt(1, QColor(0, 0, 0, 0));
    p.save();
    // Scaling y about the centre squashes a round radial gradient into the ellipse; save and
    // restore keep the transform local.
    p.translate(ellipse.center());
    p.scale(1, ellipse.height() / ellipse.width());
    p.translate(-ellipse.center());
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(ellipse.center(), ellipse.width() / 2, ellipse.width() / 2);
    p.restore();
}

void drawBrakeDisc(QPainter &p, const QRectF &box, const QColor &accent)
{
    const QPointF c = box.center();
    // Radius is 46% of the shorter side, and the highlight sits up and to the left of centre.
    const qreal r = qMin(box.width(), box.height()) * 0.46;
    QRadialGradient face(c - QPointF(r * 0.3, r * 0.35), r * 1.4);
    face.setColorAt(0, steel(88));
    face.setColorAt(0.6, steel(72));
    face.setColorAt(1, steel(52));
    p.setPen(QPen(steel(35), r * 0.02));
    p.setBrush(face);
    p.drawEllipse(c, r, r);
    // Machining rings of the friction face.
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 6; ++i) {
        p.setPen(QPen(QColor(255, 255, 255, i % 2 ? 40 : 25), r * 0.012));
        p.drawEllipse(c, r * (0.58 + 0.07 * i), r * (0.58 + 0.07 * i));
    }
    // Drilled holes in three staggered rings.
    p.setPen(Qt::NoPen);
    p.setBrush(steel(22));
    // Three rings of 12 holes, each ring turned 10° further, give 36 holes between 0.66r and
    // 0.86r.
    for (int ring = 0; ring < 3; ++ring) {
        const qreal rr = r * (0.66 + 0.1 * ring);
        for (int k = 0; k < 12; ++k) {
            const qreal a = qDegreesToRadians(30.0 * k + 10.0 * ring);
            p.drawEllipse(c + QPointF(qCos(a) * rr, qSin(a) * rr), r * 0.032, r * 0.032);
        }
    }
    // The hat, painted in the accent colour, with the bolt circle.
    QRadialGradient hat(c - QPointF(r * 0.12, r * 0.15), r * 0.6);
    hat.setColorAt(0, accent.lighter(135));
    hat.setColorAt(1, accent.darker(140));
    p.setPen(QPen(accent.darker(200), r * 0.015));
    p.setBrush(hat);
    p.drawEllipse(c, r * 0.46, r * 0.46);
    p.setPen(Qt::NoPen);
    p.setBrush(steel(30));
    for (int k = 0; k < 5; ++k) {
        // Five bolts, 72° apart, starting straight up at -90°.
        const qreal a = qDegreesToRadians(72.0 * k - 90.0);
        p.drawEllipse(c + QPointF(qCos(a) * r * 0.3, qSin(a) * r * 0.3), r * 0.055, r * 0.055);
    }
    // The centre bore is filled with the paper colour to look cut through.
    p.setBrush(kPaper);
    p.setPen(QPen(accent.darker(200), r * 0.015));
    p.drawEllipse(c, r * 0.15, r * 0.15);
}

void drawGear(QPainter &p, const QRectF &box, const QColor &accent)
{
    const QPointF c = box.center();
    const qreal r = qMin(box.width(), box.height()) * 0.46;
    const int teeth = 14;
    QPainterPath outline;
    // Each of the 14 teeth adds four points: a root at 0.8r, a flat tip at r from 18% to 45% of
    // the pitch, and a root again at 63%. The straight line to the next tooth's root closes the
    // gap.
    for (int t = 0; t < teeth; ++t) {
        const qreal a0 = 2 * M_PI * t / teeth;
        const qreal step = 2 * M_PI / teeth;
        const std::array<std::pair<qreal, qreal>, 4> pts{{{a0, r * 0.8}, {a0 + step * 0.18, r}, {a0 + step * 0.45, r}, {a0 + step * 0.63, r * 0.8}}};
        for (std::size_t i = 0; i < pts.size(); ++i) {
            const QPointF pt = c + QPointF(qCos(pts[i].first) * pts[i].second, qSin(pts[i].first) * pts[i].second);
            if (t == 0 && i == 0)
                outline.moveTo(pt);
            else
                outline.lineTo(pt);
        }
    }
    outline.closeSubpath();
    // Bore and lightening holes are cut out of the body.
    outline.addEllipse(c, r * 0.2, r * 0.2);
    for (int k = 0; k < 6; ++k) {
        const qreal a = qDegreesToRadians(60.0 * k + 30.0);
        outline.addEllipse(c + QPointF(qCos(a) * r * 0.52, qSin(a) * r * 0.52), r * 0.11, r * 0.11);
    }
    // Odd-even fill turns the bore and the six holes, added as extra subpaths, into real holes in
    // the body.
    outline.setFillRule(Qt::OddEvenFill);
    QLinearGradient body(box.topLeft(), box.bottomRight());
    body.setColorAt(0, steel(86));
    body.setColorAt(0.5, steel(66));
    body.setColorAt(1, steel(44));
    p.setPen(QPen(steel(30), r * 0.018));
    p.setBrush(body);
    p.drawPath(outline);
    // A hub ring in the accent colour.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(accent, r * 0.07));
    p.drawEllipse(c, r * 0.29, r * 0.29);
    // Keyway.
    p.setPen(Qt::NoPen);
    p.setBrush(kPaper);
    p.drawRect(QRectF(c.x() - r * 0.05, c.y() - r * 0.26, r * 0.1, r * 0.1));
}

void drawOilFilter(QPainter &p, const QRectF &box, const QColor &accent)
{
    // The body is 56% × 78% of the box, and the cap is 16% of the body's height.
    const qreal w = box.width() * 0.56, h = box.height() * 0.78;
    const QRectF body(box.center().x() - w / 2, box.top() + box.height() * 0.14, w, h);
    const qreal capH = h * 0.16;
    // The can: horizontal shading makes it round.
    QLinearGradient can(body.topLeft(), body.topRight());
    can.setColorAt(0, accent.darker(170));
    can.setColorAt(0.3, accent.lighter(125));
    can.setColorAt(0.55, accent);
    can.setColorAt(1, accent.darker(190));
    p.setPen(Qt::NoPen);
    p.setBrush(can);
    // The can starts 60% of the way down the cap, so the cap drawn next covers its top edge.
    p.drawRoundedRect(body.adjusted(0, capH * 0.6, 0, 0), w * 0.08, w * 0.08);
    // Wrench grip at the top: a ribbed steel cap.
    const QRectF cap(body.left() - w * 0.02, body.top(), w * 1.04, capH);
    QLinearGradient capShade(cap.topLeft(), cap.topRight());
    capShade.setColorAt(0, steel(35));
    capShade.setColorAt(0.35, steel(80));
    capShade.setColorAt(1, steel(30));
    p.setBrush(capShade);
    p.drawRoundedRect(cap, w * 0.05, w * 0.05);
    p.setPen(QPen(QColor(0, 0, 0, 70), qMax(1.0, w * 0.012)));
    // Fifteen lines split the cap into 16 ribs.
    for (int i = 1; i < 16; ++i) {
        const qreal x = cap.left() + cap.width() * i / 16.0;
        p.drawLine(QPointF(x, cap.top() + 2), QPointF(x, cap.bottom() - 2));
    }
    // Label band.
    const QRectF label(body.left(), body.top() + h * 0.42, w, h * 0.3);
    QLinearGradient band(label.topLeft(), label.topRight());
    band.setColorAt(0, QColor(200, 205, 212));
    band.setColorAt(0.3, Qt::white);
    band.setColorAt(1, QColor(185, 190, 198));
    p.setPen(Qt::NoPen);
    p.setBrush(band);
    p.drawRect(label);
    p.setBrush(kNavy);
    p.drawRect(QRectF(label.left(), label.top() + label.height() * 0.35, label.width(), label.height() * 0.3));
    p.setBrush(kOrange);
    p.drawRect(QRectF(label.left(), label.top() + label.height() * 0.72, label.width(), label.height() * 0.1));
    // Bottom seam.
    p.setBrush(QColor(0, 0, 0, 60));
    p.drawRect(QRectF(body.left(), body.bottom() - h * 0.05, w, h * 0.02));
}

void drawSparkPlug(QPainter &p, const QRectF &box, const QColor &accent)
{
    p.save();
    // The plug is drawn upright on a 100-unit grid about the box centre, then tilted 32° to the
    // left. Its y runs from -50 (terminal) to 47 (ground electrode).
    p.translate(box.center());
    p.rotate(-32);
    const qreal u = qMin(box.width(), box.height()) / 100.0; // drawn on a 100-unit grid, plug vertical
    auto rect = [u](qreal x, qreal y, qreal w, qreal h) { return QRectF(x * u, y * u, w * u, h * u); };
    p.setPen(Qt::NoPen);
    // Terminal.
    QLinearGradient term(rect(-4, 0, 8, 0).topLeft(), rect(-4, 0, 8, 0).topRight());
    term.setColorAt(0, steel(40));
    term.setColorAt(0.4, steel(85));
    term.setColorAt(1, steel(35));
    p.setBrush(term);
    p.drawRoundedRect(rect(-4, -50, 8, 9), u, u);
    // Ceramic insulator with ribs.
    QLinearGradient cer(rect(-9, 0, 18, 0).topLeft(), rect(-9, 0, 18, 0).topRight());
    cer.setColorAt(0, QColor(205, 208, 214));
    cer.setColorAt(0.35, Qt::white);
    cer.setColorAt(1, QColor(175, 180, 188));
    p.setBrush(cer);
    p.drawRoundedRect(rect(-8, -42, 16, 38), 3 * u, 3 * u);
    for (int i = 0; i < 5; ++i)
        p.drawRoundedRect(rect(-9.5, -40 + i * 5.2, 19, 2.6), u, u);
    p.setBrush(accent);
    p.drawRect(rect(-8, -14, 16, 3));
    // Hex nut.
    QLinearGradient hex(rect(-13, 0, 26, 0).topLeft(), rect(-13, 0, 26, 0).topRight());
    hex.setColorAt(0, steel(45));
    hex.setColorAt(0.33, steel(80));
    // Stops that nearly touch (0.33/0.34, 0.66/0.67) give hard edges that read as hex facets.
    hex.setColorAt(0.34, steel(62));
    hex.setColorAt(0.66, steel(70));
    hex.setColorAt(0.67, steel(50));
    hex.setColorAt(1, steel(35));
    p.setBrush(hex);
    p.drawRect(rect(-13, -4, 26, 14));
    // Thread.
    QLinearGradient thr(rect(-9, 0, 18, 0).topLeft(), rect(-9, 0, 18, 0).topRight());
    thr.setColorAt(0, steel(50));
    thr.setColorAt(0.4, steel(82));
    thr.setColorAt(1, steel(40));
    p.setBrush(thr);
    p.drawRect(rect(-9, 10, 18, 26));
    p.setPen(QPen(steel(32), 1.2 * u));
    for (int i = 0; i < 9; ++i)
        p.drawLine(QPointF(-9 * u, (12 + i * 2.8) * u), QPointF(9 * u, (10.5 + i * 2.8) * u));
    // Centre and ground electrodes.
    p.setPen(Qt::NoPen);
    p.setBrush(steel(60));
    p.drawRect(rect(-1.5, 36, 3, 6));
    p.setBrush(steel(38));
    QPainterPath ground;
    ground.moveTo(6 * u, 36 * u);
    ground.lineTo(9 * u, 36 * u);
    ground.lineTo(9 * u, 47 * u);
    ground.lineTo(-3 * u, 47 * u);
    ground.lineTo(-3 * u, 44 * u);
    ground.lineTo(6 * u, 44 * u);
    ground.closeSubpath();
    p.drawPath(ground);
    p.restore();
}

void drawBearing(QPainter &p, const QRectF &box, const QColor &accent)
{
    const QPointF c = box.center();
    const qreal r = qMin(box.width(), box.height()) * 0.45;
    // Draws an annulus between `outer` and `inner` with odd-even fill. The shade runs from
    // light+18 to light-25, and steel clamps the result to 0 to 100.
    auto ring = [&](qreal outer, qreal inner, int light) {
        QPainterPath path;
        path.addEllipse(c, outer, outer);
        path.addEllipse(c, inner, inner);
        path.setFillRule(Qt::OddEvenFill);
        QLinearGradient g(c - QPointF(outer, outer), c + QPointF(outer, outer));
        g.setColorAt(0, steel(light + 18));
        g.setColorAt(0.5, steel(light));
        g.setColorAt(1, steel(light - 25));
        p.setPen(QPen(steel(28), r * 0.015));
        p.setBrush(g);
        p.drawPath(path);
    };
    // Outer race from r to 0.78r, then the cage down to 0.5r, ten balls on the 0.64r circle, and
    // the inner race from 0.5r to 0.3r.
    ring(r, r * 0.78, 70);
    // Cage between the rings.
    p.setPen(Qt::NoPen);
    p.setBrush(accent.darker(150));
    {
        QPainterPath cage;
        cage.addEllipse(c, r * 0.78, r * 0.78);
        cage.addEllipse(c, r * 0.5, r * 0.5);
        cage.setFillRule(Qt::OddEvenFill);
        p.drawPath(cage);
    }
    const int balls = 10;
    for (int k = 0; k < balls; ++k) {
        const qreal a = 2 * M_PI * k / balls;
        const QPointF bc = c + QPointF(qCos(a), qSin(a)) * (r * 0.64);
        QRadialGradient g(bc - QPointF(r * 0.04, r * 0.04), r * 0.14);
        g.setColorAt(0, Qt::white);
        g.setColorAt(0.5, steel(70));
        g.setColorAt(1, steel(30));
        p.setBrush(g);
        p.drawEllipse(bc, r * 0.115, r * 0.115);
    }
    ring(r * 0.5, r * 0.3, 66);
    p.setPen(QPen(accent, r * 0.03));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, r * 0.4, r * 0.4);
}

void drawPart(QPainter &p, int kind, const QRectF &box, const QColor &accent, bool shadow)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The shadow goes first so the part covers it; save and restore keep the antialias hint from
    // leaking.
    if (shadow)
        drawShadow(p, box);
    // Folds any kind into the range: for example -1 gives kPartKinds - 1, and kPartKinds itself
    // gives 0.
    switch (static_cast<Part>(((kind % kPartKinds) + kPartKinds) % kPartKinds)) {
    case Part::BrakeDisc: drawBrakeDisc(p, box, accent); break;
    case Part::Gear: drawGear(p, box, accent); break;
    case Part::OilFilter: drawOilFilter(p, box, accent); break;
    case Part::SparkPlug: drawSparkPlug(p, box, accent); break;
    case Part::Bearing: drawBearing(p, box, accent); break;
    }
    p.restore();
}

void drawLogo(QPainter &p, const QPointF &c, qreal r)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath cog;
    const int teeth = 10;
    // Twenty points alternate between r and 0.86r, each drawn as a flat segment π/10 wide, giving
    // ten teeth.
    for (int t = 0; t < teeth * 2; ++t) {
        const qreal a = M_PI * t / teeth;
        const qreal rr = t % 2 ? r * 0.86 : r;
        const qreal half = M_PI / teeth * 0.5;
        const QPointF p0 = c + QPointF(qCos(a - half), qSin(a - half)) * rr;
        const QPointF p1 = c + QPointF(qCos(a + half), qSin(a + half)) * rr;
        if (t == 0)
            cog.moveTo(p0);
        else
            cog.lineTo(p0);
        cog.lineTo(p1);
    }
    cog.closeSubpath();
    QRadialGradient g(c - QPointF(r * 0.3, r * 0.3), r * 1.3);
    g.setColorAt(0, kOrange.lighter(120));
    g.setColorAt(1, kOrangeDark);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(cog);
    p.setBrush(kNavy);
    p.drawEllipse(c, r * 0.68, r * 0.68);
    // The T, as two bars (no font needed).
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(c.x() - r * 0.42, c.y() - r * 0.4, r * 0.84, r * 0.2), r * 0.04, r * 0.04);
    p.drawRoundedRect(QRectF(c.x() - r * 0.11, c.y() - r * 0.3, r * 0.22, r * 0.72), r * 0.04, r * 0.04);
    p.restore();
}

} // namespace drawing

using namespace drawing;

// ---------------------------------------------------------------------------------------------------

bool canDrawText()
{
    // False when there is no application object at all, since qobject_cast of null is null.
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

QMutex &textRenderingLock()
{
    // Created once on first call and shared by every caller.
    static QMutex lock;
    return lock;
}

void drawCompanyLogo(QPainter &painter, const QPointF &centre, qreal radius)
{
    drawLogo(painter, centre, radius);
}

QString toHexText(const QByteArray &bytes)
{
    // Two upper-case hex digits per byte; empty bytes give an empty string.
    return QString::fromLatin1(bytes.toHex().toUpper());
}

// ---------------------------------------------------------------------------------------------------
// The pictures.

QByteArray stockPictureJpeg(int stokNo, const QString &name, const QString &brand)
{
    // The check comes before the lock. The locker holds the mutex for all the painting and the
    // encoding until return.
    requireText("stockPictureJpeg");
    QMutexLocker locker(&textRenderingLock());
    // The same stock number always gets the same one of the four accents.
    const quint32 h = mix(quint32(stokNo));
    static const std::array<QColor, 4> accents{kOrange, kSky, QColor(0xC0, 0x39, 0x2B), QColor(0x2E, 0x8B, 0x57)};
    const QColor accent = accents[h % accents.size()];

    QImage image = canvas(kStockPictureWidth, kStockPictureHeight, Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient bg(0, 0, 0, kStockPictureHeight);
    bg.setColorAt(0, Qt::white);
    bg.setColorAt(1, QColor(0xE6, 0xEB, 0xF2));
    p.fillRect(image.rect(), bg);

    // The part kind also comes from the stock number, so a given stock always shows the same part
    // in the same 190-pixel box.
    drawPart(p, stokNo % kPartKinds, QRectF(105, 34, 190, 190), accent);

    // Brand badge, top left.
    const QString brandText = brand.trimmed().isEmpty() ? QStringLiteral("MARKASIZ") : brand.trimmed();
    const QFont badgeFont = uiFont(15, QFont::Bold);
    const QFontMetricsF bfm(badgeFont, &image);
    // The brand is cut to 170 px, and the badge is sized to the cut text plus 22 px of padding.
    const QString shownBrand = bfm.elidedText(brandText, Qt::ElideRight, 170);
    const QRectF badge(12, 12, bfm.horizontalAdvance(shownBrand) + 22, 28);
    p.setPen(Qt::NoPen);
    p.setBrush(kNavy);
    p.drawRoundedRect(badge, 6, 6);
    p.setBrush(kOrange);
    p.drawRoundedRect(QRectF(badge.left(), badge.bottom() - 4, badge.width(), 4), 2, 2);
    p.setPen(Qt::white);
    p.setFont(badgeFont);
    // Lifting the text 3 px keeps it clear of the 4-px orange strip at the badge's foot.
    p.drawText(badge.adjusted(0, 0, 0, -3), Qt::AlignCenter, shownBrand);

    // Stock number, top right.
    p.setPen(kGrey);
    p.setFont(uiFont(12));
    p.drawText(QRectF(200, 14, 188, 24), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Stok No: %1").arg(stokNo));

    // Name band at the bottom.
    p.fillRect(QRectF(0, 236, kStockPictureWidth, 64), kNavy);
    p.fillRect(QRectF(0, 236, kStockPictureWidth, 3), kOrange);
    p.setPen(Qt::white);
    // The name is fitted between 19 and 11 px; when even 11 px is too big, drawFitted draws one
    // elided line.
    drawFitted(p, QRectF(14, 242, kStockPictureWidth - 28, 52), name.trimmed(), 19, 11, QFont::Bold, Qt::AlignCenter);
    // Painting must end before the image is encoded.
    p.end();
    return jpeg(image);
}
} // namespace tarvik::server
