#pragma once

// The demo's pictures the server publishes: the three banners, the opening adverts and the announcements,
// drawn with the pieces of methods/pictures.h (same input, same bytes on the same machine). Drawing text
// needs a QGuiApplication (ArtworkError without one); the GIF encoder needs no fonts and works under a
// plain QCoreApplication.

#include "methods/pictures.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

namespace tarvik::server {

// Picture sizes, as the client's controls show them.
inline constexpr int kHeaderBannerWidth = 409, kHeaderBannerHeight = 100;   // banner 1 (GifResim1)
inline constexpr int kStripBannerWidth = 900, kStripBannerHeight = 40;      // banner 2 (strip under the search bar)
inline constexpr int kBandBannerWidth = 1200, kBandBannerHeight = 50;       // banner 3 (scrolling band, BMP)
inline constexpr int kAdvertWidth = 600, kAdvertHeight = 400;               // adverts and announcements

// Banner 1 (the header banner, 409 × 100) or 2 (the strip, 900 × 40) as an animated GIF89a.
// Any other number: ArtworkError.
QByteArray bannerGif(int which, const QString &text);

// Banner 3, the picture band at the bottom, as a Windows bitmap.
QByteArray bannerBmp(const QString &text);

// Opening advert / announcement number `no` (from 0; the colour scheme and the picture follow it) as JPEG.
QByteArray advertJpeg(int no, const QString &title);
QByteArray announcementJpeg(int no, const QString &title);

// ---- GIF89a writer (Qt reads GIF but does not write it) ----

// Reduces `frames` (all of one size) to one shared palette of at most 256 entries and gives each frame as
// an Indexed8 image with that colour table. When the frames hold 256 distinct colours or fewer the palette
// is exact; otherwise a median cut picks the entries and every pixel takes its nearest entry. Pixels with
// alpha below 128 become one fully transparent entry (qRgba(0, 0, 0, 0)), always the last of the table.
QList<QImage> gifQuantise(const QList<QImage> &frames);

// Encodes the frames as a GIF89a: a global colour table from gifQuantise, LZW-compressed image data with
// growing code sizes and a clear code whenever the code table is full. More than one frame makes an
// endlessly looping animation; frame i stays delaysCs[i] hundredths of a second (100 when the list is
// shorter). After the first frame only the rectangle that changed is stored (when no frame has transparent
// pixels). ArtworkError for no frames, an empty frame, frames of different sizes or a side above 65535.
QByteArray gifEncode(const QList<QImage> &frames, const QList<int> &delaysCs = {});
inline QByteArray gifEncode(const QImage &image) { return gifEncode(QList<QImage>{image}); }

} // namespace tarvik::server
