// The server's pictures and documents: the GIF writer against Qt's GIF reader, the generated pictures
// (decodable, the right size, the same bytes every time), the hex text form, and the PDFs read back with
// poppler's pdftotext / pdfinfo when those are installed.
//
// The pictures and documents draw text, which needs a QGuiApplication; under a plain QCoreApplication
// those tests check that the generators refuse with an exception and then skip.

#include "demo/artwork.h"
#include "methods/documents.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>

using namespace tarvik::server;

namespace {

// ---- helpers ----

quint32 lcg(quint32 &state)
{
    // Linear congruential step: the multiply and add wrap modulo 2^32 through unsigned overflow,
    // so a given seed always yields the same sequence.
    state = state * 1664525U + 1013904223U;
    return state >> 8;
}

// Fills a w×h image in row-major order, calling `pixel` with one shared generator state seeded at
// 12345. Noise images are therefore identical on every run, and each pixel depends on the order in
// which pixels are visited.
QImage makeImage(int w, int h, const std::function<QRgb(int, int, quint32 &)> &pixel)
{
    // ARGB32 keeps an alpha channel, so the fully transparent pixels of the "transparent holes"
    // case reach the encoder as transparent.
    QImage img(w, h, QImage::Format_ARGB32);
    quint32 state = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, pixel(x, y, state));
    return img;
}

// All frames Qt's reader gives for `bytes`, as ARGB32.
QList<QImage> decodeAll(const QByteArray &bytes, QByteArray *format = nullptr)
{
    // The buffer holds its own copy of the bytes and must be open for reading before the reader is
    // given it.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // No format is named, so the reader detects it from the content. `format` then reports what
    // the bytes actually are, e.g. "gif", "jpeg" or "bmp".
    QImageReader reader(&buffer);
    if (format)
        *format = reader.format();
    QList<QImage> frames;
    // Reads until the reader returns a null image. A still picture gives one frame and an animated
    // GIF gives one per frame; a frame that fails to decode ends the list early.
    for (;;) {
        QImage img = reader.read();
        if (img.isNull())
            break;
        // Every frame is converted to ARGB32 so that callers compare plain QRgb values whatever
        // format the reader produced.
        frames.append(img.convertToFormat(QImage::Format_ARGB32));
    }
    return frames;
}

// Pixel-exact comparison; fully transparent pixels compare by their alpha only.
::testing::AssertionResult samePixels(const QImage &expected, const QImage &actual)
{
    // Sizes are checked first; the pixel loop below indexes `a` with the bounds of `e`.
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure() << "size " << actual.width() << "x" << actual.height() << ", expected "
                                             << expected.width() << "x" << expected.height();
    // Converting both sides lets an Indexed8 palette image be compared with a decoded ARGB32 frame
    // value by value.
    const QImage e = expected.convertToFormat(QImage::Format_ARGB32);
    const QImage a = actual.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < e.height(); ++y)
        for (int x = 0; x < e.width(); ++x) {
            const QRgb pe = e.pixel(x, y), pa = a.pixel(x, y);
            // Only a pair of fully transparent pixels is skipped. If just one side is transparent,
            // the raw values differ and the mismatch is reported.
            if (qAlpha(pe) == 0 && qAlpha(pa) == 0)
                continue;
            // Stops at the first differing pixel and reports its coordinates and both values in
            // hex.
            if (pe != pa)
                return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") is " << std::hex << pa << ", expected " << pe;
        }
    return ::testing::AssertionSuccess();
}

// Counts distinct ARGB values. The round-trip test uses it to prove that a lossy case really has
// more than 256 colours.
int distinctColours(const QImage &img)
{
    QSet<QRgb> seen;
    const QImage a = img.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            seen.insert(a.pixel(x, y));
    return int(seen.size());
}

// GTEST_SKIP returns from the test body, so nothing after this macro runs when text cannot be
// drawn. The call site supplies the closing semicolon.
#define SKIP_WITHOUT_TEXT()                                                                                            \
    if (!canDrawText())                                                                                                \
    GTEST_SKIP() << "drawing text needs a QGuiApplication (run the tests with one on the offscreen platform)"

// Runs a poppler tool; empty optional when it is not installed.
std::optional<QString> poppler(const QString &tool, const QStringList &args)
{
    // findExecutable searches PATH. An empty result means the tool is absent, which callers turn
    // into a skip.
    const QString exe = QStandardPaths::findExecutable(tool);
    if (exe.isEmpty())
        return std::nullopt;
    QProcess proc;
    proc.start(exe, args);
    // A missing tool gives nullopt, while a tool that runs but fails or takes over 60 s gives an
    // empty string. That difference lets callers skip in the first case and fail in the second.
    if (!proc.waitForFinished(60000) || proc.exitCode() != 0)
        return QString(); // a tool that fails gives no text, which the test then reports
    // Standard output is decoded as UTF-8, which matches the `-enc UTF-8` that text() passes to
    // pdftotext.
    return QString::fromUtf8(proc.readAllStandardOutput());
}

// Writes the PDF to doc.pdf in its own temporary folder, removed with the object. `dir` is
// declared before `path`, so it is constructed first, and the initializer of `path` relies on
// that.
struct PdfFile
{
    QTemporaryDir dir;
    QString path;
    explicit PdfFile(const QByteArray &bytes) : path(dir.filePath(QStringLiteral("doc.pdf")))
    {
        QFile f(path);
        // If the file cannot be opened, nothing is written; the poppler tools then fail on it and
        // yield empty text.
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    }
    // Page 0 extracts the whole document; a positive page adds -f and -l for that page alone. The
    // trailing "-" sends the text to standard output.
    std::optional<QString> text(int page = 0) const
    {
        QStringList args{QStringLiteral("-enc"), QStringLiteral("UTF-8")};
        if (page > 0)
            args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
        return poppler(QStringLiteral("pdftotext"), args << path << QStringLiteral("-"));
    }
    // Returns nullopt when pdfinfo is absent, -1 when its output has no "Pages:" line (as after a
    // failed run), and the page count otherwise.
    std::optional<int> pages() const
    {
        const auto info = poppler(QStringLiteral("pdfinfo"), {path});
        if (!info)
            return std::nullopt;
        // For an output line "Pages:   3" the capture is "3" and the result is 3.
        const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(*info);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }
};

// Checks only the PDF header and the end marker. trimmed() allows whitespace after %%EOF.
void expectPdfFrame(const QByteArray &pdf)
{
    EXPECT_TRUE(pdf.startsWith("%PDF-"));
    EXPECT_TRUE(pdf.trimmed().endsWith("%%EOF"));
}

} // namespace

// ------------------------------------------------------------------------------------------------------
// GIF writer

TEST(ArtworkGif, RoundTripThroughQtReader)
{
    // One image to round-trip. `pixel` draws it, and the generator state lets noise cases draw
    // pseudo-random colours.
    struct Case
    {
        const char *name;
        int w, h;
        std::function<QRgb(int, int, quint32 &)> pixel;
        bool exact; // 256 colours or fewer: the palette must keep every colour
    };
    // In "256 colours of noise" every colour is fixed by v = lcg % 256, so there are at most 256
    // colours and exact holds. In "transparent holes", pixels within distance 10 of (20,15) are
    // transparent and the rest take x/4 ∈ 0..9 times y/5 ∈ 0..5, at most 60 colours. Odd, wide and
    // tall sizes exercise row handling.
    const std::vector<Case> cases{
        {"1x1", 1, 1, [](int, int, quint32 &) { return qRgb(10, 200, 30); }, true},
        {"2 colours", 7, 5, [](int x, int y, quint32 &) { return (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0); }, true},
        {"4 colours", 16, 16, [](int x, int y, quint32 &) { return qRgb(x / 8 * 255, y / 8 * 255, 0); }, true},
        {"5 colours (3-bit table)", 9, 9, [](int x, int y, quint32 &) { return qRgb((x * y) % 5 * 60, 0, 90); }, true},
        {"200 colours, odd size", 37, 23, [](int x, int y, quint32 &) { return qRgb((x * 23 + y) % 200, 7, 99); }, true},
        {"256 colours of noise", 128, 128, [](int, int, quint32 &s) { const int v = int(lcg(s) % 256); return qRgb(v, 255 - v, v / 2); }, true},
        {"wide strip of noise", 2000, 3, [](int, int, quint32 &s) { const int v = int(lcg(s) % 256); return qRgb(v, v, 255 - v); }, true},
        {"tall", 1, 500, [](int, int y, quint32 &) { return qRgb(y % 256, 0, 0); }, true},
        {">256 colours, gradient", 300, 200, [](int x, int y, quint32 &) { return qRgb(x * 255 / 299, y * 255 / 199, (x * y) % 256); }, false},
        {">256 colours, noise", 97, 61, [](int, int, quint32 &s) { return QRgb(0xFF000000U | (lcg(s) & 0xFFFFFF)); }, false},
        {"transparent holes", 40, 30,
         [](int x, int y, quint32 &) { return (x - 20) * (x - 20) + (y - 15) * (y - 15) < 100 ? qRgba(0, 0, 0, 0) : qRgb(x / 4 * 25, y / 5 * 40, 200); },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage source = makeImage(c.w, c.h, c.pixel);
        // gifQuantise works on a list of frames; a single-image list gives a single quantised
        // frame.
        const QImage quantised = gifQuantise({source}).front();
        ASSERT_EQ(quantised.format(), QImage::Format_Indexed8);
        EXPECT_LE(quantised.colorCount(), 256);
        // Where the source fits a palette, quantising must change no visible pixel. Otherwise the
        // test only confirms that the source exceeds 256 colours, so approximation was
        // unavoidable.
        if (c.exact) {
            EXPECT_TRUE(samePixels(source, quantised));
        } else {
            EXPECT_GT(distinctColours(source), 256);
        }

        const QByteArray gif = gifEncode(source);
        // A GIF89a signature at the start and the ';' trailer byte at the end.
        EXPECT_TRUE(gif.startsWith("GIF89a"));
        EXPECT_TRUE(gif.endsWith(';'));
        QByteArray format;
        const QList<QImage> frames = decodeAll(gif, &format);
        EXPECT_EQ(format, "gif");
        ASSERT_EQ(frames.size(), 1);
        // The decoded frame is compared with the quantised image rather than the source, so lossy
        // cases are checked exactly too: the encoder must write precisely the palette choice
        // gifQuantise made.
        EXPECT_TRUE(samePixels(quantised, frames.front()));
        // A second encoding of the same image must give identical bytes.
        EXPECT_EQ(gifEncode(source), gif) << "not deterministic";
    }
}

TEST(ArtworkGif, AnimationStoresChangesAndTimes)
{
    // Three frames over one background; frame 2 changes a small square, frame 3 is frame 2 again.
    const QImage base = makeImage(120, 50, [](int x, int y, quint32 &) { return qRgb(x * 2, y * 5, 128); });
    // Copy of the background with a 15×10 orange square at x 30–44, y 10–19.
    QImage second = base;
    for (int y = 10; y < 20; ++y)
        for (int x = 30; x < 45; ++x)
            second.setPixel(x, y, qRgb(255, 140, 0));
    // The third frame equals the second, so it changes no pixel relative to its predecessor.
    const QList<QImage> frames{base, second, second};
    // GIF delays count hundredths of a second; below, the reader reports them in milliseconds, so
    // 50 becomes 500.
    const QList<int> delays{50, 7, 120};
    const QByteArray gif = gifEncode(frames, delays);
    // Each frame is quantised separately, giving the exact pixels each decoded frame must match.
    const QList<QImage> quantised = gifQuantise(frames);

    QBuffer buffer;
    buffer.setData(gif);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    EXPECT_TRUE(reader.supportsAnimation());
    // All three frames must be stored, including the unchanged third one, so that its delay
    // survives.
    EXPECT_EQ(reader.imageCount(), 3);
    EXPECT_EQ(reader.loopCount(), -1); // for ever
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QImage frame = reader.read();
        ASSERT_FALSE(frame.isNull()) << reader.errorString().toStdString();
        EXPECT_TRUE(samePixels(quantised[i], frame));
        EXPECT_EQ(reader.nextImageDelay(), delays[i] * 10); // how long the frame just read stays
    }
    // Storing only what changed: the same three full frames would be much larger.
    QByteArray full = gifEncode(QList<QImage>{base});
    // Three full frames would be about three times `full`. The bound allows one and a half, e.g.
    // at most 15000 bytes if `full` is 10000.
    EXPECT_LT(gif.size(), full.size() + full.size() / 2);
}

TEST(ArtworkGif, RefusesWhatItCannotWrite)
{
    const QImage small(4, 4, QImage::Format_RGB32);
    // 70000 exceeds the 16-bit width field of a GIF (at most 65535). The other cases cover no
    // frames, a null image and frames whose sizes disagree.
    const std::vector<std::pair<const char *, QList<QImage>>> cases{
        {"no frames", {}},
        {"empty image", {QImage()}},
        {"frames of different sizes", {small, QImage(5, 4, QImage::Format_RGB32)}},
        {"too wide", {QImage(70000, 1, QImage::Format_Indexed8)}},
    };
    for (const auto &[name, frames] : cases) {
        SCOPED_TRACE(name);
        // Every refusal must be an ArtworkError, not empty or partial output.
        EXPECT_THROW(gifEncode(frames), ArtworkError);
    }
}

// ------------------------------------------------------------------------------------------------------
// Hex text and the generated pictures

TEST(ArtworkHex, TwoUpperCaseDigitsPerByte)
{
    // Each byte becomes two upper-case digits with its leading zero kept: 0x0A gives "0A", and an
    // empty input gives empty text.
    const std::vector<std::pair<QByteArray, QString>> cases{
        {QByteArray(), QString()},
        {QByteArray(1, '\0'), QStringLiteral("00")},
        {QByteArray("JK"), QStringLiteral("4A4B")},
        {QByteArray("\xff\x0a\xbc", 3), QStringLiteral("FF0ABC")},
    };
    for (const auto &[bytes, hex] : cases)
        EXPECT_EQ(toHexText(bytes), hex);

    const QByteArray gif = gifEncode(makeImage(20, 20, [](int x, int y, quint32 &) { return qRgb(x * 12, y * 12, 0); }));
    const QString hex = toHexText(gif);
    // Exactly two characters per byte, all of them upper-case hex digits, and decoding the text
    // gives the GIF back unchanged.
    EXPECT_EQ(hex.size(), 2 * gif.size());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]+$")).match(hex).hasMatch());
    EXPECT_EQ(QByteArray::fromHex(hex.toLatin1()), gif);
}

TEST(ArtworkPictures, DecodeAtTheirSizesAndRepeatByteForByte)
{
    // Contains Turkish letters outside Latin-1 (ı, ğ, ş, İ and others), which the drawn text must
    // handle.
    const QString turkish = QStringLiteral("Fren Diski Ön ığüşöçİĞÜŞÖÇ");
    struct Case
    {
        const char *name;
        std::function<QByteArray()> make;
        std::function<QByteArray()> other; // a different input must give different bytes
        QByteArray format;
        int w, h;
        bool animated;
    };
    // Each case's `other` changes one input: a number, a text, or the text repeated five times
    // instead of six. Different bytes then show that this input reaches the picture.
    const std::vector<Case> cases{
        {"stock picture", [&] { return stockPictureJpeg(1001, turkish, QStringLiteral("BOŞÇELİK")); },
         [&] { return stockPictureJpeg(1002, turkish, QStringLiteral("BOŞÇELİK")); }, "jpeg", kStockPictureWidth, kStockPictureHeight, false},
        {"stock picture, long name",
         [&] { return stockPictureJpeg(7, turkish.repeated(6), QString()); },
         [&] { return stockPictureJpeg(7, turkish.repeated(5), QString()); }, "jpeg", kStockPictureWidth, kStockPictureHeight, false},
        {"header banner", [&] { return bannerGif(1, QStringLiteral("Güvenilir parça, hızlı teslimat")); },
         [&] { return bannerGif(1, QStringLiteral("Başka bir yazı")); }, "gif", kHeaderBannerWidth, kHeaderBannerHeight, true},
        {"strip banner", [&] { return bannerGif(2, QStringLiteral("Kampanyalı ürünlerde %20'ye varan indirim")); },
         [&] { return bannerGif(2, QStringLiteral("Yeni ürünler")); }, "gif", kStripBannerWidth, kStripBannerHeight, true},
        {"picture band", [&] { return bannerBmp(QStringLiteral("Şanzıman · Fren · Süspansiyon")); },
         [&] { return bannerBmp(QStringLiteral("Yağ filtresi")); }, "bmp", kBandBannerWidth, kBandBannerHeight, false},
        {"advert", [&] { return advertJpeg(0, QStringLiteral("Kış Bakım Kampanyası")); },
         [&] { return advertJpeg(1, QStringLiteral("Kış Bakım Kampanyası")); }, "jpeg", kAdvertWidth, kAdvertHeight, false},
        {"announcement", [&] { return announcementJpeg(2, QStringLiteral("Bayram tatilinde depo kapalıdır")); },
         [&] { return announcementJpeg(2, QStringLiteral("Yeni fiyat listesi yayında")); }, "jpeg", kAdvertWidth, kAdvertHeight, false},
    };
    // Under a plain QCoreApplication every generator must still refuse with ArtworkError before
    // the test skips, so that path is checked in every run.
    if (!canDrawText()) {
        for (const Case &c : cases)
            EXPECT_THROW(c.make(), ArtworkError) << c.name;
        GTEST_SKIP() << "drawing text needs a QGuiApplication";
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = c.make();
        ASSERT_FALSE(bytes.isEmpty());
        // Making the same picture twice must give identical bytes.
        EXPECT_EQ(c.make(), bytes) << "not deterministic";
        EXPECT_NE(c.other(), bytes);
        QByteArray format;
        const QList<QImage> frames = decodeAll(bytes, &format);
        EXPECT_EQ(format, c.format);
        ASSERT_FALSE(frames.isEmpty());
        EXPECT_EQ(frames.front().size(), QSize(c.w, c.h));
        // Only the GIF banners must decode to more than one frame; JPEG and BMP give one.
        EXPECT_EQ(frames.size() > 1, c.animated);
        // Expected signature by format: GIF89a, "BM" for BMP, and the JPEG start-of-image marker.
        const char *magic = c.format == "gif" ? "GIF89a" : c.format == "bmp" ? "BM" : "\xFF\xD8\xFF";
        EXPECT_TRUE(bytes.startsWith(magic));
    }
}

TEST(ArtworkPictures, SameBytesFromWorkerThreads)
{
    // Kind 3 is refused with ArtworkError before the skip check, so this holds with or without
    // text drawing.
    EXPECT_THROW(bannerGif(3, QStringLiteral("yok")), ArtworkError);
    SKIP_WITHOUT_TEXT();
    const QByteArray here = stockPictureJpeg(42, QStringLiteral("Amortisör Ön Sağ"), QStringLiteral("ÇİFTÇİ"));
    // The server makes pictures and documents on its connection threads, several at once.
    QByteArray there, again;
    QByteArray pdf;
    // Two threads draw the same picture at the same time as the test thread's result is compared,
    // and one of them also writes a receipt PDF, so picture and document generation overlap.
    std::thread worker([&] { there = stockPictureJpeg(42, QStringLiteral("Amortisör Ön Sağ"), QStringLiteral("ÇİFTÇİ")); });
    std::thread other([&] {
        again = stockPictureJpeg(42, QStringLiteral("Amortisör Ön Sağ"), QStringLiteral("ÇİFTÇİ"));
        ReceiptData r;
        r.receiptNo = 7;
        r.amount = 10;
        pdf = cardPaymentReceiptPdf(r);
    });
    // Both threads are joined before their captured results are read; until then only the threads
    // write them.
    worker.join();
    other.join();
    EXPECT_EQ(there, here);
    EXPECT_EQ(again, here);
    EXPECT_TRUE(pdf.startsWith("%PDF-"));
}

// ------------------------------------------------------------------------------------------------------
// Documents

TEST(Documents, TurkishAmountsWordsAndCardNumbers)
{
    // Dot groups thousands, comma separates two decimals, and values are rounded: 0.999 carries to
    // "1,00", and -0.001 rounds to zero and shows no minus sign.
    const std::vector<std::pair<double, QString>> amounts{
        {0, QStringLiteral("0,00")},           {-0.001, QStringLiteral("0,00")},
        {1234.5, QStringLiteral("1.234,50")},  {-98765.432, QStringLiteral("-98.765,43")},
        {1000000, QStringLiteral("1.000.000,00")}, {0.999, QStringLiteral("1,00")},
    };
    for (const auto &[v, text] : amounts)
        EXPECT_EQ(turkishAmount(v), text) << v;

    // A thousand group of one reads "bin", not "bir bin", as in 1234.5 and 2001999. The kuruş part
    // is omitted when it is zero. 46.96 must give exactly 96 kuruş despite floating-point
    // representation.
    const std::vector<std::pair<double, QString>> words{
        {0, QStringLiteral("sıfır Türk lirası")},
        {1, QStringLiteral("bir Türk lirası")},
        {1234.5, QStringLiteral("bin iki yüz otuz dört Türk lirası elli kuruş")},
        {100100.01, QStringLiteral("yüz bin yüz Türk lirası bir kuruş")},
        {2001999, QStringLiteral("iki milyon bin dokuz yüz doksan dokuz Türk lirası")},
        {46.96, QStringLiteral("kırk altı Türk lirası doksan altı kuruş")},
    };
    for (const auto &[v, text] : words)
        EXPECT_EQ(amountInWords(v), text) << v;

    // Only the last four digits stay visible, in four groups of four. A shorter input is padded
    // with stars on the left ("12" gives "**12"), an empty one gives all stars, and already masked
    // input comes back unchanged.
    const std::vector<std::pair<QString, QString>> cards{
        {QStringLiteral("4543 1234 5678 9012"), QStringLiteral("**** **** **** 9012")},
        {QStringLiteral("**** **** **** 1234"), QStringLiteral("**** **** **** 1234")},
        {QStringLiteral("12"), QStringLiteral("**** **** **** **12")},
        {QString(), QStringLiteral("**** **** **** ****")},
    };
    for (const auto &[in, out] : cards)
        EXPECT_EQ(maskCardNumber(in), out);
}

// Any report number other than 6 or 7, including -6, must throw DocumentError naming that number
// and containing "rapor". A document made instead is reported as a failure.
TEST(Documents, OnlyReportsSixAndSeven)
{
    for (int no : {0, 1, 5, 8, -6}) {
        try {
            // Default data is enough, as the number alone is refused.
            accountReportPdf(no, AccountReportData());
            ADD_FAILURE() << "report " << no << " made";
        } catch (const DocumentError &e) {
            const QString message = QString::fromStdString(e.what());
            EXPECT_TRUE(message.contains(QString::number(no))) << e.what();
            EXPECT_TRUE(message.contains(QStringLiteral("rapor"))) << e.what();
        }
    }
}

namespace {

// The amount 1234.5 is the one the receipt case expects as "1.234,50 TL" and in words, and the
// description carries Turkish letters for pdftotext to return.
ReceiptData sampleReceipt()
{
    ReceiptData r;
    r.receiptNo = 1234;
    r.date = QDateTime(QDate(2026, 3, 14), QTime(15, 42));
    r.accountCode = QStringLiteral("120.01.105");
    r.accountName = QStringLiteral("GÜNEŞ OTO ÇIKMA PARÇA LTD. ŞTİ.");
    r.amount = 1234.5;
    r.cardHolder = QStringLiteral("İSMAİL ŞAHİNOĞLU");
    // Given with all digits, while the receipt is expected to show "**** **** **** 1234", so the
    // document masks the number itself.
    r.maskedCardNumber = QStringLiteral("4543 1234 5678 1234");
    r.installments = 3;
    r.authorisationCode = QStringLiteral("A1B2C3");
    r.description = QStringLiteral("Mart ayı fatura ödemesi ığüşöçİĞÜŞÖÇ");
    return r;
}

// Builds `rows` movements, receivables and trades, one of each per index. Account number 0 is what
// the tests use for the every-account layout.
AccountReportData sampleReport(int accountNo, int rows)
{
    AccountReportData d;
    d.section = 6;
    d.userNo = 3;
    d.accountNo = accountNo;
    d.accountCode = QStringLiteral("120.01.105");
    d.accountName = QStringLiteral("GÜNEŞ OTO ÇIKMA PARÇA LTD. ŞTİ.");
    d.representative = QStringLiteral("AYŞE DEMİR");
    d.dateFrom = QDate(2026, 1, 1);
    d.dateTo = QDate(2026, 3, 31);
    d.printedAt = QDateTime(QDate(2026, 4, 1), QTime(9, 30));
    d.openingBalance = 1500;
    const QStringList reps{QStringLiteral("MEHMET KAYA"), QStringLiteral("AYŞE DEMİR"), QStringLiteral("CAN ÖZTÜRK")};
    for (int i = 0; i < rows; ++i) {
        // Dates cycle through the first 90 days from dateFrom.
        const QDate day = d.dateFrom.addDays(i % 90);
        // Every third row (i % 3 == 2) is a collection or return, not a sale. For example i = 0
        // and 1 are sales and i = 2 is a collection of 2500.
        const bool sale = i % 3 != 2;
        // A sale's debit is 1000.25 + i, so row 0 gives the "1.000,25" expected in report 6. The
        // zero-padded document numbers (EVR00001, EVR00002, …) are unique per row.
        d.movements.push_back({day, sale ? QStringLiteral("Satış Faturası") : QStringLiteral("Tahsilat"),
                               QStringLiteral("EVR%1").arg(i + 1, 5, 10, QLatin1Char('0')), QStringLiteral("Şubat siparişi İğne"),
                               sale ? 1000.25 + i : 0.0, sale ? 0.0 : 2500.0});
        // Receivable codes 120.01.100 onwards are unique per row, and the representative changes
        // every 7 rows, cycling through three names.
        d.receivables.push_back({QStringLiteral("120.01.%1").arg(100 + i), QStringLiteral("CARİ %1 ÇAĞDAŞ").arg(i + 1),
                                 reps[(i / 7) % 3], 1000, i % 2 ? 250.5 : 0.0, 0, i % 5 ? 0.0 : 75.0, i % 11 ? 0.0 : 10.0});
        // Sales trade 500 and returns 120. For report 7 with 6 rows, i = 0, 1, 3 and 4 are sales:
        // 4 × 500 gives the expected "2.000,00".
        d.trades.push_back({reps[(i / 9) % 3], day, sale ? QStringLiteral("Satış Faturası") : QStringLiteral("Alış İade"),
                            QStringLiteral("EVR%1").arg(i + 1, 5, 10, QLatin1Char('0')), QStringLiteral("Dönem işlemi"),
                            sale ? 500.0 : 0, sale ? 0 : 120.0});
    }
    return d;
}

} // namespace

TEST(Documents, PdfsCarryTheirTurkishTexts)
{
    struct Case
    {
        const char *name;
        std::function<QByteArray()> make;
        QStringList expected;
    };
    const std::vector<Case> cases{
        {"receipt", [] { return cardPaymentReceiptPdf(sampleReceipt()); },
         {QStringLiteral("TAHSİLAT MAKBUZU"), QStringLiteral("Sanal POS Dekontu"), QStringLiteral("1.234,50 TL"),
          QStringLiteral("**** **** **** 1234"), QStringLiteral("3 taksit"), QStringLiteral("A1B2C3"),
          QStringLiteral("İSMAİL ŞAHİNOĞLU"), QStringLiteral("GÜNEŞ OTO ÇIKMA"), QStringLiteral("ığüşöçİĞÜŞÖÇ"),
          QStringLiteral("bin iki yüz otuz dört Türk lirası elli kuruş"), QStringLiteral("14.03.2026 15:42")}},
        {"report 6, one account", [] { return accountReportPdf(6, sampleReport(105, 5)); },
         {QStringLiteral("CARİ ÖZETİ"), QStringLiteral("01.01.2026 – 31.03.2026"), QStringLiteral("GÜNEŞ OTO ÇIKMA"),
          QStringLiteral("Borç"), QStringLiteral("Alacak"), QStringLiteral("Devreden"), QStringLiteral("1.000,25"),
          QStringLiteral("AYŞE DEMİR"), QStringLiteral("Sayfa 1 / 1")}},
        {"report 6, every account", [] {
             // Account 0 with nine receivables gives the every-account layout, where "Genel Toplam
             // (9 cari)" is expected. dateTo equals dateFrom, so a single-day "itibarıyla" heading
             // is expected.
             AccountReportData d = sampleReport(0, 9);
             d.representative = QStringLiteral(".");
             d.dateTo = d.dateFrom;
             return accountReportPdf(6, d);
         },
         {QStringLiteral("CARİ TOPLU ALACAK VADELERİ"), QStringLiteral("01.01.2026 tarihi itibarıyla"),
          QStringLiteral("Vadesi Gelmemiş"), QStringLiteral("Satıcı: MEHMET KAYA"), QStringLiteral("CARİ 3 ÇAĞDAŞ"),
          QStringLiteral("Tümü"), QStringLiteral("Genel Toplam (9 cari)"), QStringLiteral("Sayfa 1 / 1")}},
        {"report 7", [] { return accountReportPdf(7, sampleReport(105, 6)); },
         {QStringLiteral("CARİ ALIŞ SATIŞ TABLOSU (SATICILI)"), QStringLiteral("Satış"), QStringLiteral("Alış İade"),
          QStringLiteral("Satıcı: MEHMET KAYA"), QStringLiteral("Genel Toplam"), QStringLiteral("2.000,00"), QStringLiteral("Sayfa 1 / 1")}},
        {"report 6 without movements", [] { return accountReportPdf(6, sampleReport(105, 0)); },
         {QStringLiteral("Bu dönemde cari hareket yok."), QStringLiteral("1.500,00")}},
    };
    // As with the pictures, without a QGuiApplication each document must throw DocumentError
    // before the test skips.
    if (!canDrawText()) {
        for (const Case &c : cases)
            EXPECT_THROW(c.make(), DocumentError) << c.name;
        GTEST_SKIP() << "writing PDFs needs a QGuiApplication";
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray pdf = c.make();
        expectPdfFrame(pdf);
        const PdfFile file(pdf);
        const auto text = file.text();
        // A missing pdftotext skips the whole test, including the remaining cases. A tool that
        // runs but yields no text fails the contains checks instead.
        if (!text)
            GTEST_SKIP() << "pdftotext is not installed";
        // pdftotext breaks lines where the layout does; compare with single blanks.
        const QString flat = text->simplified();
        for (const QString &s : c.expected)
            EXPECT_TRUE(flat.contains(s)) << "missing: " << s.toStdString() << "\n" << flat.toStdString();
        // Every short case must fit on one page. If pdftotext is present but pdfinfo is not,
        // nullopt fails this comparison.
        EXPECT_EQ(file.pages(), 1);
    }
}

TEST(Documents, LongReportsFlowOverNumberedPages)
{
    SKIP_WITHOUT_TEXT();
    // 160 rows must spread over at least three pages.
    const int rows = 160;
    const std::vector<std::pair<int, AccountReportData>> cases{
        {6, sampleReport(105, rows)},
        {6, sampleReport(0, rows)},
        {7, sampleReport(105, rows)},
    };
    for (const auto &[no, data] : cases) {
        SCOPED_TRACE(::testing::Message() << "report " << no << " account " << data.accountNo);
        const QByteArray pdf = accountReportPdf(no, data);
        expectPdfFrame(pdf);
        const PdfFile file(pdf);
        const auto pages = file.pages();
        // Needs pdfinfo for the page count; without it the test skips.
        if (!pages)
            GTEST_SKIP() << "pdfinfo is not installed";
        EXPECT_GE(*pages, 3);
        QString all;
        // Pages are extracted one at a time, so each page's footer and column titles are checked
        // on that page alone.
        for (int page = 1; page <= *pages; ++page) {
            const QString text = file.text(page).value_or(QString()).simplified();
            // Each page's footer must name its own number and the total.
            EXPECT_TRUE(text.contains(QStringLiteral("Sayfa %1 / %2").arg(page).arg(*pages))) << "page " << page;
            // Column titles must repeat on every page: the receivables heading for account 0, the
            // movement column otherwise.
            EXPECT_TRUE(text.contains(data.accountNo == 0 ? QStringLiteral("Vadesi Gelmemiş") : QStringLiteral("Açıklama")))
                << "column titles missing on page " << page;
            EXPECT_TRUE(text.contains(data.company.name)) << "page header missing on page " << page;
            // The text of all pages is collected so that each row can be counted across page
            // breaks.
            all += text + QLatin1Char('\n');
        }
        // Every row made it, once.
        for (int i = 0; i < rows; ++i) {
            // Each row has a unique key. For the every-account report, the trailing blank requires
            // the code to end where the key ends.
            const QString key = data.accountNo == 0 ? QStringLiteral("120.01.%1 ").arg(100 + i)
                                                    : QStringLiteral("EVR%1").arg(i + 1, 5, 10, QLatin1Char('0'));
            // Exactly once: a row dropped at a page break, or repeated on the next page, fails
            // here.
            EXPECT_EQ(all.count(key), 1) << key.toStdString();
        }
    }
}
