/*
 * Builds PDF documents in memory: account reports and a card payment receipt, along with the
 * Turkish number and amount formatting they print. Each report builder turns AccountReportData
 * into a Report value (title, info pairs, summary figures, columns and styled rows). renderReport
 * then splits the rows over pages with paginate and draws every page through Pdf, a painter
 * wrapper that works in millimetres on an A4 page at 600 device units per inch. accountReportPdf
 * picks the builder from the report number, while cardPaymentReceiptPdf draws its single page
 * directly. Both drawing paths call requireText first and hold the lock from textRenderingLock()
 * until the finished bytes are returned.
 */
#include "methods/documents.h"

#include "methods/pictures.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <array>
#include <functional>
#include <memory>

namespace tarvik::server {

namespace {

// Fill and rule colours shared by the report tables and the receipt.
const QColor kRule(0xC9, 0xD2, 0xDC);
const QColor kStripe(0xF3, 0xF6, 0xF9);
const QColor kGroupFill(0xFD, 0xF0, 0xE2);
const QColor kTotalFill(0xE3, 0xEA, 0xF3);
const QColor kGreen(0x2E, 0x8B, 0x57);

constexpr int kResolution = 600; // device units per inch of the PDF painter
// Page size and margin in millimetres, matching the A4 portrait page set on the writer. The usable
// width is 210 − 2 × 15 = 180 mm, and every report's column widths add up to exactly that.
constexpr qreal kPageWidth = 210, kPageHeight = 297, kMargin = 15;

// Both return an empty string for an invalid date, so a missing date prints as a blank cell.
QString dateText(const QDate &d) { return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : QString(); }
QString dateTimeText(const QDateTime &d) { return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy HH:mm")) : QString(); }

// Every text in these documents uses this one family. The sans-serif hint lets font matching pick
// a similar face if that family is not available.
QFont docFont(qreal points, QFont::Weight weight = QFont::Normal)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(points);
    f.setWeight(weight);
    return f;
}

// Runs before any PDF work. When canDrawText() reports false, it throws DocumentError, and the
// message starts with the caller's name.
void requireText(const char *what)
{
    if (!canDrawText())
        throw DocumentError(QString::fromLatin1(what)
                            + QStringLiteral(": PDF yazmak için QGuiApplication gerekir (sunucu ve testler"
                                             " \"offscreen\" platformuyla çalışır)"));
}

// A PDF being written into memory, with millimetre helpers for the painter.
class Pdf
{
public:
    // Sets up the whole chain in order: the buffer opens for writing, the writer targets the
    // buffer, page and metadata are set, and only then does the painter begin. Zero page margins
    // put painter coordinates at the paper edge, so the mm helpers measure from the top-left
    // corner of the sheet. Throws DocumentError if the painter cannot start.
    explicit Pdf(const QString &title) : buffer_(&bytes_)
    {
        buffer_.open(QIODevice::WriteOnly);
        writer_ = std::make_unique<QPdfWriter>(&buffer_);
        writer_->setResolution(kResolution);
        writer_->setPageSize(QPageSize(QPageSize::A4));
        writer_->setPageOrientation(QPageLayout::Portrait);
        writer_->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        writer_->setTitle(title);
        writer_->setCreator(QStringLiteral("tarvik-server"));
        if (!painter.begin(writer_.get()))
            throw DocumentError(QStringLiteral("PDF başlatılamadı: %1").arg(title));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
    }

    // Ends the painter before dropping the writer, so the document is completed into the
    // still-open buffer. The buffer is closed only after that. The returned array holds the whole
    // PDF, and the object cannot draw afterwards.
    QByteArray finish()
    {
        painter.end();
        writer_.reset();
        buffer_.close();
        return bytes_;
    }

    // Starts the next page; the painter stays active and keeps drawing on the new page.
    void newPage() { writer_->newPage(); }

    // Converts millimetres to device units. One inch is 25.4 mm and 600 units, so the 15 mm margin
    // is 15 × 600 / 25.4 ≈ 354.3 units.
    static qreal mm(qreal v) { return v * kResolution / 25.4; }
    static QRectF mm(qreal x, qreal y, qreal w, qreal h) { return QRectF(mm(x), mm(y), mm(w), mm(h)); }
    static QPointF mmPoint(qreal x, qreal y) { return QPointF(mm(x), mm(y)); }

    // Metrics are taken against the writer, so widths are measured at the PDF's own resolution,
    // the same one drawText uses.
    QFontMetricsF metrics(const QFont &f) const { return QFontMetricsF(f, writer_.get()); }

    // Draws s inside a box given in millimetres. With elide on, the font shrinks in 0.25 pt steps
    // while the text is wider than the box, never going below minScale of the original size; any
    // text that still does not fit is cut with an ellipsis on the right. For example, 10 pt with
    // minScale 0.8 can reach 8.0 pt but not 7.75 pt. With elide off, the text is drawn unchanged,
    // so wrapping flags passed in align take effect.
    void text(qreal x, qreal y, qreal w, qreal h, const QString &s, const QFont &f, const QColor &c, int align,
              bool elide = true, qreal minScale = 0.8)
    {
        const QRectF r = mm(x, y, w, h);
        QFont font = f;
        if (elide) {
            // A text a little too long is set smaller (down to minScale of its size) before it is cut.
            const qreal smallest = f.pointSizeF() * minScale;
            while (font.pointSizeF() - 0.25 >= smallest && metrics(font).horizontalAdvance(s) > r.width())
                font.setPointSizeF(font.pointSizeF() - 0.25);
        }
        painter.setFont(font);
        painter.setPen(c);
        painter.drawText(r, align, elide ? metrics(font).elidedText(s, Qt::ElideRight, r.width()) : s);
    }
    void fill(qreal x, qreal y, qreal w, qreal h, const QColor &c) { painter.fillRect(mm(x, y, w, h), c); }
    // The pen width is given in millimetres and converted the same way as positions.
    void line(qreal x1, qreal y1, qreal x2, qreal y2, const QColor &c, qreal widthMm)
    {
        painter.setPen(QPen(c, mm(widthMm)));
        painter.drawLine(mmPoint(x1, y1), mmPoint(x2, y2));
    }
    // An invalid border colour draws no outline. The brush is reset afterwards so later drawing
    // does not inherit the fill.
    void roundedBox(qreal x, qreal y, qreal w, qreal h, qreal radius, const QColor &border, const QBrush &fillBrush,
                    qreal borderMm = 0.3)
    {
        painter.setPen(border.isValid() ? QPen(border, mm(borderMm)) : QPen(Qt::NoPen));
        painter.setBrush(fillBrush);
        painter.drawRoundedRect(mm(x, y, w, h), mm(radius), mm(radius));
        painter.setBrush(Qt::NoBrush);
    }

    // Public so callers can use the raw painter for logos, rotation and clipping, which the
    // helpers do not cover.
    QPainter painter;

private:
    // Declared before buffer_, which is constructed with its address. writer_ comes last, so it is
    // destroyed before the buffer it writes into.
    QByteArray bytes_;
    QBuffer buffer_;
    std::unique_ptr<QPdfWriter> writer_;
};

// ---------------------------------------------------------------------------------------------------
// Reports: a title, an information block, summary figures and one table that flows over pages.

enum class RowStyle { Normal, Group, Subtotal, Total, Note };

// One table column: width in millimetres and a horizontal Qt alignment. Vertical centring is added
// when the column is drawn.
struct Column
{
    QString title;
    qreal width; // mm
    int align;
};

struct Row
{
    RowStyle style = RowStyle::Normal;
    QStringList cells; // Group and Note rows: one text across the table
};

// One summary card on the first page: the label on top, the value in large bold type, and accent
// as a coloured bar on the card's left edge.
struct Figure
{
    QString label;
    QString value;
    QColor accent;
};

// Everything renderReport needs, with every value already formatted as text; nothing is computed
// while drawing. info is laid out two pairs per line.
struct Report
{
    QString title;
    QString period;
    QList<std::pair<QString, QString>> info;
    QList<Figure> figures;
    QList<Column> columns;
    std::vector<Row> rows;
    QString footer;
};

// Row heights in millimetres. paginate and renderReport both use these, so a change here moves
// both the page breaks and the drawn positions together.
qreal rowHeight(RowStyle s)
{
    switch (s) {
    case RowStyle::Normal: return 5.6;
    case RowStyle::Group: return 6.6;
    case RowStyle::Subtotal: return 6.0;
    case RowStyle::Total: return 7.0;
    case RowStyle::Note: return 8.0;
    }
    return 5.6;
}

constexpr qreal kHeaderBottom = 38;      // page header: company and title
constexpr qreal kFirstPageExtra = 40;    // information block and figures, first page only
constexpr qreal kTableHeader = 8.5;
// The footer rule sits at 283 mm, and paginate keeps rows a further 3 mm above it.
constexpr qreal kFooterTop = kPageHeight - 14;

// One printed page of the table: a half-open range of row indices. When the page begins inside a
// group, continuedGroup holds the index of that group's title row.
struct Page
{
    std::size_t first, last;     // rows [first, last)
    int continuedGroup = -1;     // a group that runs on from the page before: its title row, repeated
};

// Splits the rows over pages. A group title never ends a page; a page that starts inside a group
// repeats the group's title first ("(devam)").
std::vector<Page> paginate(const std::vector<Row> &rows)
{
    // The do/while always produces at least one page, even for an empty row list, so the header
    // and footer are still printed.
    std::vector<Page> pages;
    std::size_t i = 0;
    int openGroup = -1;
    do {
        // Rows start below the page header, then the first-page block (or a 4 mm gap on later
        // pages), then the table header: 38 + 40 + 8.5 = 86.5 mm on page one and 50.5 mm after.
        // With the 280 mm limit, room is 193.5 mm and then 229.5 mm, which is 34 and then 40
        // normal rows of 5.6 mm.
        const qreal top = kHeaderBottom + (pages.empty() ? kFirstPageExtra : 4) + kTableHeader;
        const qreal room = kFooterTop - 3 - top;
        Page page{i, i, -1};
        qreal used = 0;
        // A page that opens inside a group reserves space for the repeated title, unless its first
        // row is itself a new group title. With the reserved title, a following page takes 39
        // normal rows instead of 40.
        if (openGroup >= 0 && i < rows.size() && rows[i].style != RowStyle::Group) {
            page.continuedGroup = openGroup;
            used += rowHeight(RowStyle::Group);
        }
        // Fills the page greedily, in row order, until the next row would cross the limit.
        while (i < rows.size() && used + rowHeight(rows[i].style) <= room) {
            used += rowHeight(rows[i].style);
            ++i;
        }
        // A group title that would be the last row on the page moves to the next page. This
        // happens only when at least one other row stays behind, so the move never leaves a page
        // empty.
        if (i < rows.size() && i > page.first + 1 && rows[i - 1].style == RowStyle::Group)
            --i;
        if (i == page.first && i < rows.size())
            ++i; // cannot happen with these heights; keeps the loop finite all the same
        page.last = i;
        // Replays this page's rows to know whether the next page starts inside a group. A title
        // opens a group, a Subtotal or Total closes it, and Normal or Note rows leave it
        // unchanged.
        for (std::size_t k = page.first; k < page.last; ++k) {
            if (rows[k].style == RowStyle::Group)
                openGroup = int(k);
            else if (rows[k].style == RowStyle::Subtotal || rows[k].style == RowStyle::Total)
                openGroup = -1;
        }
        pages.push_back(page);
    } while (i < rows.size());
    return pages;
}

// Drawn on every page: the company block at the top, a two-tone rule at 26 mm, then the report
// title and period just above kHeaderBottom. The logo goes through the raw painter in device
// units, so its centre and size are converted with mmPoint and mm.
void drawPageHeader(Pdf &pdf, const Report &r, const CompanyInfo &company)
{
    QPainter &p = pdf.painter;
    const qreal width = kPageWidth - 2 * kMargin;
    // The distributor: mark, name, address; the web address on the right.
    drawCompanyLogo(p, Pdf::mmPoint(kMargin + 7, 17), Pdf::mm(7));
    pdf.text(kMargin + 17, 9.5, 125, 6, company.name, docFont(10, QFont::Bold), kNavy, Qt::AlignLeft | Qt::AlignVCenter);
    pdf.text(kMargin + 17, 15.5, 125, 4.2, company.address, docFont(7), kGrey, Qt::AlignLeft | Qt::AlignVCenter);
    pdf.text(kMargin + 17, 19.7, 125, 4.2,
             QStringLiteral("Tel: %1 · V.D.: %2 %3").arg(company.phone, company.taxOffice, company.taxNo), docFont(7), kGrey,
             Qt::AlignLeft | Qt::AlignVCenter);
    pdf.text(kPageWidth - kMargin - 45, 9.5, 45, 6, company.web, docFont(7.5), kGrey, Qt::AlignRight | Qt::AlignVCenter);
    pdf.fill(kMargin, 26, width, 0.9, kOrange);
    pdf.fill(kMargin, 26.9, width, 0.3, kNavy);
    // The report: title on the left, the period on the right.
    pdf.text(kMargin, 28.5, width - 60, 8, r.title, docFont(13, QFont::Bold), kNavy, Qt::AlignLeft | Qt::AlignVCenter);
    pdf.text(kPageWidth - kMargin - 60, 28.5, 60, 8, r.period, docFont(9, QFont::Bold), kInk, Qt::AlignRight | Qt::AlignVCenter);
}

// Fills the 40 mm band below the header on page one only. It draws a 14 mm box with the info
// pairs, then the figure cards from 56 mm to 72 mm, leaving room before the table header at 78 mm.
void drawFirstPageBlock(Pdf &pdf, const Report &r)
{
    const qreal top = kHeaderBottom + 1;
    const qreal width = kPageWidth - 2 * kMargin;
    // Information: label / value pairs in two columns.
    pdf.roundedBox(kMargin, top, width, 14, 1.5, kRule, QBrush(Qt::white));
    for (qsizetype i = 0; i < r.info.size(); ++i) {
        // Pairs alternate between the left and right halves and move down 4.8 mm every two, so
        // index 2 starts the second line. The 14 mm box holds two lines, which is the four pairs
        // each builder here supplies.
        const qreal x = kMargin + 3 + (i % 2) * (width / 2);
        const qreal y = top + 2 + (i / 2) * 4.8;
        pdf.text(x, y, 24, 4.6, r.info[i].first, docFont(7.5, QFont::Bold), kGrey, Qt::AlignLeft | Qt::AlignVCenter);
        pdf.text(x + 24, y, width / 2 - 30, 4.6, r.info[i].second, docFont(8), kInk, Qt::AlignLeft | Qt::AlignVCenter);
    }
    // Figures: small cards side by side.
    const qsizetype n = std::max<qsizetype>(1, r.figures.size());
    const qreal gap = 3;
    const qreal cardW = (width - gap * qreal(n - 1)) / qreal(n);
    for (qsizetype i = 0; i < r.figures.size(); ++i) {
        const qreal x = kMargin + qreal(i) * (cardW + gap);
        const qreal y = top + 17;
        pdf.roundedBox(x, y, cardW, 16, 1.5, kRule, QBrush(QColor(0xFA, 0xFB, 0xFD)));
        pdf.fill(x, y + 1.5, 1.1, 13, r.figures[i].accent);
        pdf.text(x + 4, y + 1.5, cardW - 6, 5, r.figures[i].label, docFont(7.5), kGrey, Qt::AlignLeft | Qt::AlignVCenter);
        pdf.text(x + 4, y + 7, cardW - 6, 7, r.figures[i].value, docFont(12, QFont::Bold), kInk, Qt::AlignLeft | Qt::AlignVCenter);
    }
}

// Header cells wrap instead of shrinking because elide is off, so a long column title takes two
// lines in the 8.5 mm band rather than being cut.
void drawTableHeader(Pdf &pdf, const Report &r, qreal y)
{
    const qreal width = kPageWidth - 2 * kMargin;
    pdf.fill(kMargin, y, width, kTableHeader, kNavy);
    qreal x = kMargin;
    for (const Column &c : r.columns) {
        pdf.text(x + 1.2, y, c.width - 2.4, kTableHeader, c.title, docFont(7.2, QFont::Bold), Qt::white,
                 c.align | Qt::AlignVCenter | Qt::TextWordWrap, false);
        x += c.width;
    }
}

// Background, font and ink depend on the row style. Group and Note rows draw one text across the
// table and return early; the other styles fall through to the per-column loop.
void drawRow(Pdf &pdf, const Report &r, const Row &row, qreal y, bool stripe)
{
    const qreal width = kPageWidth - 2 * kMargin;
    const qreal h = rowHeight(row.style);
    QFont font = docFont(7.5);
    QColor ink = kInk;
    switch (row.style) {
    case RowStyle::Normal:
        // Only alternate Normal rows get the stripe; renderReport decides which ones.
        if (stripe)
            pdf.fill(kMargin, y, width, h, kStripe);
        break;
    case RowStyle::Group:
        // The 0.8 mm inset leaves a gap above each group band, so it stands apart from the row
        // before it.
        pdf.fill(kMargin, y + 0.8, width, h - 0.8, kGroupFill);
        pdf.fill(kMargin, y + 0.8, 1.2, h - 0.8, kOrange);
        pdf.text(kMargin + 3, y + 0.8, width - 6, h - 0.8, row.cells.value(0), docFont(8, QFont::Bold), kNavy,
                 Qt::AlignLeft | Qt::AlignVCenter);
        return;
    case RowStyle::Note:
        pdf.text(kMargin, y, width, h, row.cells.value(0), docFont(8.5), kGrey, Qt::AlignCenter);
        return;
    case RowStyle::Subtotal:
        // Subtotals get a thin rule along their top and bold cells. Totals get a filled band under
        // a heavier rule, plus a larger bold font.
        pdf.line(kMargin, y + 0.3, kMargin + width, y + 0.3, kRule, 0.3);
        font = docFont(7.5, QFont::Bold);
        break;
    case RowStyle::Total:
        pdf.fill(kMargin, y + 0.5, width, h - 0.5, kTotalFill);
        pdf.line(kMargin, y + 0.5, kMargin + width, y + 0.5, kNavy, 0.4);
        font = docFont(8, QFont::Bold);
        ink = kNavy;
        break;
    }
    qreal x = kMargin;
    // Cells are matched to columns by index, and a row with fewer cells gets empty text through
    // value(). Right-aligned columns may shrink to 55 % of the size, so a 7.5 pt amount can go
    // down to 4.25 pt. Other columns stop at 92 %, which is 7.0 pt.
    for (qsizetype i = 0; i < r.columns.size(); ++i) {
        const Column &c = r.columns[i];
        // Amounts (right-aligned) are never cut: they shrink instead.
        pdf.text(x + 1.2, y, c.width - 2.4, h, row.cells.value(i), font, ink, c.align | Qt::AlignVCenter, true,
                 c.align & Qt::AlignRight ? 0.55 : 0.92);
        x += c.width;
    }
}

// Prints the report footer on the left and the page count on the right. Pages are counted from 1,
// so renderReport passes pg + 1.
void drawFooter(Pdf &pdf, const Report &r, int page, int pages)
{
    pdf.line(kMargin, kFooterTop, kPageWidth - kMargin, kFooterTop, kRule, 0.3);
    pdf.text(kMargin, kFooterTop + 1, 140, 5, r.footer, docFont(7), kGrey, Qt::AlignLeft | Qt::AlignVCenter);
    pdf.text(kPageWidth - kMargin - 40, kFooterTop + 1, 40, 5, QStringLiteral("Sayfa %1 / %2").arg(page).arg(pages),
             docFont(7.5, QFont::Bold), kNavy, Qt::AlignRight | Qt::AlignVCenter);
}

// Throws before drawing if text cannot be drawn, then holds the text-rendering lock for the whole
// document. For each page it draws the header, the first-page block on page one, the table header,
// any repeated group title, the page's rows and the footer. The y positions here must match the
// tops paginate assumed (86.5 mm on page one, 50.5 mm after), or rows would run into the footer.
QByteArray renderReport(const Report &r, const CompanyInfo &company)
{
    requireText("accountReportPdf");
    QMutexLocker locker(&textRenderingLock());
    Pdf pdf(r.title);
    const auto pages = paginate(r.rows);
    for (std::size_t pg = 0; pg < pages.size(); ++pg) {
        if (pg > 0)
            pdf.newPage();
        drawPageHeader(pdf, r, company);
        // On later pages there is a 4 mm gap under the header, the same 4 used in paginate.
        qreal y = kHeaderBottom + 4;
        if (pg == 0) {
            drawFirstPageBlock(pdf, r);
            y = kHeaderBottom + kFirstPageExtra;
        }
        drawTableHeader(pdf, r, y);
        y += kTableHeader;
        // Stripes restart on every page.
        bool stripe = false;
        if (pages[pg].continuedGroup >= 0) {
            // Works on a copy of the title row, so "(devam)" is added only to the repeated copy
            // and the source row keeps its text. The repeat is never striped.
            Row again = r.rows[std::size_t(pages[pg].continuedGroup)];
            again.cells[0] += QStringLiteral(" (devam)");
            drawRow(pdf, r, again, y, false);
            y += rowHeight(RowStyle::Group);
        }
        for (std::size_t i = pages[pg].first; i < pages[pg].last; ++i) {
            const Row &row = r.rows[i];
            // Any non-Normal row restarts the pattern, so the first Normal row after a title or
            // subtotal is unstriped.
            if (row.style != RowStyle::Normal)
                stripe = false;
            drawRow(pdf, r, row, y, stripe);
            if (row.style == RowStyle::Normal)
                stripe = !stripe;
            y += rowHeight(row.style);
        }
        drawFooter(pdf, r, int(pg + 1), int(pages.size()));
    }
    return pdf.finish();
}

// Hides amounts under half a cent, so empty debit, credit or aging cells stay blank instead of
// showing 0,00.
QString blankIfZero(double v) { return std::abs(v) < 0.005 ? QString() : turkishAmount(v); }

// Orders the dates if they are given in reverse. Both missing gives an empty period. One missing,
// or both equal, gives a single "as of" date; otherwise the result is a from–to range.
QString period(const AccountReportData &d)
{
    QDate from = d.dateFrom, to = d.dateTo;
    if (from.isValid() && to.isValid() && from > to)
        std::swap(from, to);
    if (!from.isValid() && !to.isValid())
        return QString();
    if (!from.isValid() || !to.isValid() || from == to)
        return QStringLiteral("%1 tarihi itibarıyla").arg(dateText(from.isValid() ? from : to));
    return QStringLiteral("%1 – %2").arg(dateText(from), dateText(to));
}

// A blank name or a lone dot means no representative filter and is shown as "Tümü".
QString representativeText(const QString &name)
{
    const QString t = name.trimmed();
    return t.isEmpty() || t == QStringLiteral(".") ? QStringLiteral("Tümü") : t;
}

// Report 6 with user 12 and a valid print time gives "Rapor 6 · Kullanıcı 12 · Hazırlanma: "
// followed by that time. The user part is skipped for zero or negative numbers.
QString footerText(int reportNo, const AccountReportData &d)
{
    QString s = QStringLiteral("Rapor %1").arg(reportNo);
    if (d.userNo > 0)
        s += QStringLiteral(" · Kullanıcı %1").arg(d.userNo);
    if (d.printedAt.isValid())
        s += QStringLiteral(" · Hazırlanma: %1").arg(dateTimeText(d.printedAt));
    return s;
}

// Balance as shown on statements: the amount without its sign, and B (the account owes) or A.
QString balanceSide(double v) { return v > 0.005 ? QStringLiteral("B") : v < -0.005 ? QStringLiteral("A") : QString(); }

// Builds the single-account statement. It adds an optional carry-over row, one row per movement
// showing the running balance after it, a note when there are no movements, and a total row. For
// example, an opening balance of 100 followed by a movement with debit 50 and credit 200 leaves
// 100 + 50 − 200 = −50, printed as 50,00 with side A.
Report statementReport(const AccountReportData &d)
{
    Report r;
    r.title = QStringLiteral("CARİ ÖZETİ");
    r.period = period(d);
    r.info = {{QStringLiteral("Cari Kodu"), d.accountCode},
              {QStringLiteral("Satıcı"), representativeText(d.representative)},
              {QStringLiteral("Cari Adı"), d.accountName},
              {QStringLiteral("Dönem"), r.period}};
    // Short aliases for the alignment flags. The column widths below add up to 180 mm, the usable
    // page width.
    constexpr int R = Qt::AlignRight, L = Qt::AlignLeft, C = Qt::AlignHCenter;
    r.columns = {{QStringLiteral("Tarih"), 18, L},     {QStringLiteral("Tür"), 26, L},
                 {QStringLiteral("Evrak No"), 22, L},  {QStringLiteral("Açıklama"), 41, L},
                 {QStringLiteral("Borç"), 21.5, R},    {QStringLiteral("Alacak"), 21.5, R},
                 {QStringLiteral("Bakiye"), 22, R},    {QStringLiteral("B/A"), 8, C}};
    // The running balance starts from the opening balance, while the debit and credit totals count
    // only this period's movements.
    double balance = d.openingBalance, debit = 0, credit = 0;
    // The carry-over row appears only for a non-zero opening balance. Its date is blank when the
    // period is a single day, because an invalid QDate formats to an empty string.
    if (std::abs(d.openingBalance) >= 0.005)
        r.rows.push_back({RowStyle::Normal,
                          {dateText(d.dateFrom != d.dateTo ? d.dateFrom : QDate()), QStringLiteral("Devir"), QString(),
                           QStringLiteral("Önceki dönemden devreden"), QString(), QString(), turkishAmount(std::abs(balance)),
                           balanceSide(balance)}});
    for (const StatementLine &m : d.movements) {
        balance += m.debit - m.credit;
        debit += m.debit;
        credit += m.credit;
        r.rows.push_back({RowStyle::Normal,
                          {dateText(m.date), m.kind, m.document, m.description, blankIfZero(m.debit), blankIfZero(m.credit),
                           turkishAmount(std::abs(balance)), balanceSide(balance)}});
    }
    if (d.movements.empty())
        r.rows.push_back({RowStyle::Note, {QStringLiteral("Bu dönemde cari hareket yok.")}});
    // The total row shows the closing balance, which is the running balance after the last
    // movement, so it equals the last movement row's Bakiye cell.
    r.rows.push_back({RowStyle::Total,
                      {QString(), QStringLiteral("Toplam"), QString(), QStringLiteral("%1 hareket").arg(d.movements.size()),
                       turkishAmount(debit), turkishAmount(credit), turkishAmount(std::abs(balance)), balanceSide(balance)}});
    const QString side = balanceSide(balance);
    // The first card shows the opening balance with its side. The last card's caption follows the
    // closing side: A, B, or the plain caption for a zero balance.
    r.figures = {{QStringLiteral("Devreden"), turkishAmount(std::abs(d.openingBalance)) + QStringLiteral(" ") + balanceSide(d.openingBalance), kGrey},
                 {QStringLiteral("Toplam Borç"), turkishAmount(debit), kBlue},
                 {QStringLiteral("Toplam Alacak"), turkishAmount(credit), kGreen},
                 {side.isEmpty() ? QStringLiteral("Bakiye")
                  : side == QStringLiteral("A") ? QStringLiteral("Bakiye (Alacaklı)") : QStringLiteral("Bakiye (Borçlu)"),
                  turkishAmount(std::abs(balance)) + QStringLiteral(" TL"), kOrange}};
    // The statement and the receivables report both carry report number 6 in the footer.
    r.footer = footerText(6, d);
    return r;
}

// Keeps the representatives in the order they first appear.
template<typename Line>
std::vector<std::pair<QString, std::vector<const Line *>>> byRepresentative(const std::vector<Line> &lines)
{
    // Groups lines by trimmed representative name, with blank names gathered under one
    // placeholder. where maps a name to its index in groups, so each line is placed with one
    // lookup; groups keep first-appearance order and lines keep input order inside each group. The
    // stored pointers point into lines and are valid only while that vector lives.
    std::vector<std::pair<QString, std::vector<const Line *>>> groups;
    QHash<QString, std::size_t> where;
    for (const Line &l : lines) {
        const QString name = l.representative.trimmed().isEmpty() ? QStringLiteral("Satıcı belirtilmemiş") : l.representative.trimmed();
        auto it = where.find(name);
        if (it == where.end()) {
            it = where.insert(name, groups.size());
            groups.push_back({name, {}});
        }
        groups[*it].second.push_back(&l);
    }
    return groups;
}

// Aging report across accounts: one group per representative with a row per account, a subtotal
// per group and a grand total. Each six-element array holds the five age buckets followed by their
// sum, in column order.
Report receivablesReport(const AccountReportData &d)
{
    Report r;
    r.title = QStringLiteral("CARİ TOPLU ALACAK VADELERİ");
    r.period = period(d);
    constexpr int R = Qt::AlignRight, L = Qt::AlignLeft;
    r.columns = {{QStringLiteral("Cari Kodu"), 20, L},   {QStringLiteral("Cari Adı"), 40, L},
                 {QStringLiteral("Vadesi Gelmemiş"), 20, R}, {QStringLiteral("1-30 Gün"), 20, R},
                 {QStringLiteral("31-60 Gün"), 20, R},   {QStringLiteral("61-90 Gün"), 20, R},
                 {QStringLiteral("90+ Gün"), 20, R},     {QStringLiteral("Toplam"), 20, R}};
    std::array<double, 6> grand{};
    for (const auto &[name, lines] : byRepresentative(d.receivables)) {
        r.rows.push_back({RowStyle::Group, {QStringLiteral("Satıcı: %1").arg(name)}});
        std::array<double, 6> sub{};
        for (const ReceivableLine *l : lines) {
            // v[5] is the row total of the five buckets: 100 not yet due plus 40 overdue 1–30 days
            // gives 140. Only this total is printed when it is zero; the bucket cells go blank
            // instead.
            const std::array<double, 6> v{l->notDue, l->days1to30, l->days31to60, l->days61to90, l->over90,
                                          l->notDue + l->days1to30 + l->days31to60 + l->days61to90 + l->over90};
            for (std::size_t k = 0; k < v.size(); ++k)
                sub[k] += v[k];
            r.rows.push_back({RowStyle::Normal,
                              {l->accountCode, l->accountName, blankIfZero(v[0]), blankIfZero(v[1]), blankIfZero(v[2]),
                               blankIfZero(v[3]), blankIfZero(v[4]), turkishAmount(v[5])}});
        }
        // The grand totals are sums of the subtotals, so they agree with the printed group rows.
        for (std::size_t k = 0; k < sub.size(); ++k)
            grand[k] += sub[k];
        r.rows.push_back({RowStyle::Subtotal,
                          {QString(), QStringLiteral("Ara Toplam (%1 cari)").arg(lines.size()), turkishAmount(sub[0]),
                           turkishAmount(sub[1]), turkishAmount(sub[2]), turkishAmount(sub[3]), turkishAmount(sub[4]),
                           turkishAmount(sub[5])}});
    }
    // With no lines the loop adds nothing, so this note and an all-zero grand total are the only
    // rows.
    if (d.receivables.empty())
        r.rows.push_back({RowStyle::Note, {QStringLiteral("Açık alacak yok.")}});
    r.rows.push_back({RowStyle::Total,
                      {QString(), QStringLiteral("Genel Toplam (%1 cari)").arg(d.receivables.size()), turkishAmount(grand[0]),
                       turkishAmount(grand[1]), turkishAmount(grand[2]), turkishAmount(grand[3]), turkishAmount(grand[4]),
                       turkishAmount(grand[5])}});
    // Overdue covers every bucket except "not yet due", which is indices 1 to 4.
    const double overdue = grand[1] + grand[2] + grand[3] + grand[4];
    r.info = {{QStringLiteral("Tarih"), r.period},
              {QStringLiteral("Satıcı"), representativeText(d.representative)},
              {QStringLiteral("Cari Sayısı"), QString::number(d.receivables.size())},
              {QStringLiteral("Vade Dilimi"), QStringLiteral("vade tarihinden bu yana geçen gün")}};
    r.figures = {{QStringLiteral("Toplam Alacak"), turkishAmount(grand[5]) + QStringLiteral(" TL"), kNavy},
                 {QStringLiteral("Vadesi Gelmemiş"), turkishAmount(grand[0]), kGreen},
                 {QStringLiteral("Vadesi Geçmiş"), turkishAmount(overdue), kOrange},
                 {QStringLiteral("90 Günü Aşan"), turkishAmount(grand[4]), QColor(0xC0, 0x39, 0x2B)}};
    r.footer = footerText(6, d);
    return r;
}

// Sales and purchases per representative. Each group's subtotal and the grand total also show the
// document count and net sales minus purchases.
Report tradeReport(const AccountReportData &d)
{
    Report r;
    r.title = QStringLiteral("CARİ ALIŞ SATIŞ TABLOSU (SATICILI)");
    r.period = period(d);
    constexpr int R = Qt::AlignRight, L = Qt::AlignLeft;
    r.columns = {{QStringLiteral("Tarih"), 19, L},    {QStringLiteral("Tür"), 28, L},  {QStringLiteral("Evrak No"), 24, L},
                 {QStringLiteral("Açıklama"), 61, L}, {QStringLiteral("Satış"), 24, R}, {QStringLiteral("Alış"), 24, R}};
    double sales = 0, purchases = 0;
    for (const auto &[name, lines] : byRepresentative(d.trades)) {
        r.rows.push_back({RowStyle::Group, {QStringLiteral("Satıcı: %1").arg(name)}});
        double s = 0, pu = 0;
        for (const TradeLine *l : lines) {
            s += l->sale;
            pu += l->purchase;
            r.rows.push_back({RowStyle::Normal,
                              {dateText(l->date), l->kind, l->document, l->description, blankIfZero(l->sale), blankIfZero(l->purchase)}});
        }
        sales += s;
        purchases += pu;
        // Net is s − pu, so 1000 sold and 400 bought shows net 600,00, with both totals in their
        // own columns.
        r.rows.push_back({RowStyle::Subtotal,
                          {QString(), QStringLiteral("Ara Toplam"), QString(),
                           QStringLiteral("%1 belge · net %2").arg(lines.size()).arg(turkishAmount(s - pu)), turkishAmount(s),
                           turkishAmount(pu)}});
    }
    if (d.trades.empty())
        r.rows.push_back({RowStyle::Note, {QStringLiteral("Bu dönemde alış ya da satış belgesi yok.")}});
    r.rows.push_back({RowStyle::Total,
                      {QString(), QStringLiteral("Genel Toplam"), QString(),
                       QStringLiteral("%1 belge · net %2").arg(d.trades.size()).arg(turkishAmount(sales - purchases)),
                       turkishAmount(sales), turkishAmount(purchases)}});
    r.info = {{QStringLiteral("Cari Kodu"), d.accountCode},
              {QStringLiteral("Satıcı"), representativeText(d.representative)},
              {QStringLiteral("Cari Adı"), d.accountName},
              {QStringLiteral("Dönem"), r.period}};
    r.figures = {{QStringLiteral("Toplam Satış"), turkishAmount(sales), kBlue},
                 {QStringLiteral("Toplam Alış"), turkishAmount(purchases), kGreen},
                 {QStringLiteral("Net (Satış − Alış)"), turkishAmount(sales - purchases) + QStringLiteral(" TL"), kOrange},
                 {QStringLiteral("Belge Sayısı"), QString::number(d.trades.size()), kGrey}};
    r.footer = footerText(7, d);
    return r;
}

// ---- Numbers in words ----

QString belowThousand(int n)
{
    // Spells 1–999 digit by digit from hundreds through tens to ones. A zero digit adds nothing,
    // so 0 gives an empty string. A single hundred is the bare "yüz", and only 2 to 9 hundreds get
    // a digit word: 215 becomes "iki yüz on beş" and 100 becomes "yüz".
    static const char16_t *const ones[] = {u"", u"bir", u"iki", u"üç", u"dört", u"beş", u"altı", u"yedi", u"sekiz", u"dokuz"};
    static const char16_t *const tens[] = {u"", u"on", u"yirmi", u"otuz", u"kırk", u"elli", u"altmış", u"yetmiş", u"seksen", u"doksan"};
    QStringList words;
    const int h = n / 100, t = n / 10 % 10, o = n % 10;
    if (h > 1)
        words << QString::fromUtf16(ones[h]);
    if (h > 0)
        words << QStringLiteral("yüz");
    if (t > 0)
        words << QString::fromUtf16(tens[t]);
    if (o > 0)
        words << QString::fromUtf16(ones[o]);
    return words.join(QLatin1Char(' '));
}

// Splits the number into three-digit groups from the right, skips zero groups and adds the scale
// word after each group. Words are prepended, so the largest group comes first: 1002030 gives "bir
// milyon iki bin otuz". Only five scales exist, and the loop stops after the fifth.
QString integerInWords(qint64 n)
{
    if (n == 0)
        return QStringLiteral("sıfır");
    static const char16_t *const scales[] = {u"", u"bin", u"milyon", u"milyar", u"trilyon"};
    QStringList parts;
    for (int scale = 0; n > 0 && scale < 5; ++scale, n /= 1000) {
        const int group = int(n % 1000);
        if (group == 0)
            continue;
        QString words = (scale == 1 && group == 1) ? QString() : belowThousand(group); // "bin", never "bir bin"
        if (scale > 0)
            words += (words.isEmpty() ? QString() : QStringLiteral(" ")) + QString::fromUtf16(scales[scale]);
        parts.prepend(words);
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace

// Formats with two decimals in the Turkish locale, with a dot for thousands and a comma for
// decimals: 1234.5 becomes "1.234,50". Values within half a cent of zero become exactly 0 first,
// so −0.001 prints as 0,00 rather than -0,00.
QString turkishAmount(double value)
{
    if (std::abs(value) < 0.005)
        value = 0;
    return QLocale(QLocale::Turkish, QLocale::Turkey).toString(value, 'f', 2);
}

// Keeps only the digits and shows the last four after three masked groups. Fewer than four digits
// are padded with '*' on the left, so "12" gives "**** **** **** **12", and an input with no
// digits gives all stars.
QString maskCardNumber(const QString &cardNumber)
{
    QString digits;
    for (const QChar c : cardNumber)
        if (c.isDigit())
            digits += c;
    return QStringLiteral("**** **** **** ") + digits.right(4).rightJustified(4, QLatin1Char('*'));
}

// Rounds the absolute value to whole kuruş first: 12.5 becomes 1250, which reads "on iki Türk
// lirası elli kuruş". The kuruş part is added only when it is non-zero, and a negative amount is
// spelled like its absolute value.
QString amountInWords(double amount)
{
    const qint64 cents = std::llround(std::abs(amount) * 100);
    QString s = integerInWords(cents / 100) + QStringLiteral(" Türk lirası");
    if (cents % 100)
        s += QStringLiteral(" ") + integerInWords(cents % 100) + QStringLiteral(" kuruş");
    return s;
}

// Dispatches by report number. 6 gives the receivables aging report when accountNo is 0 and the
// account statement otherwise; 7 gives the trade table. Any other number throws DocumentError
// listing the available reports.
QByteArray accountReportPdf(int reportNo, const AccountReportData &data)
{
    if (reportNo == 6)
        return renderReport(data.accountNo == 0 ? receivablesReport(data) : statementReport(data), data.company);
    if (reportNo == 7)
        return renderReport(tradeReport(data), data.company);
    throw DocumentError(QStringLiteral("%1 numaralı rapor tanımlı değil; hazırlanabilen raporlar: 6 (Cari Özeti,"
                                       " cari 0 ile Cari Toplu Alacak Vadeleri) ve 7 (Cari Alış Satış Tablosu)")
                            .arg(reportNo));
}

// Draws a one-page receipt directly, without Report or paginate. Positions are fixed in
// millimetres from the top edge. The details table starts at 133 mm and takes 9 rows of 7 mm, so
// the description box ends at 229 mm and the signature lines sit at 255 mm, above the foot rule at
// 263 mm.
QByteArray cardPaymentReceiptPdf(const ReceiptData &d)
{
    requireText("cardPaymentReceiptPdf");
    QMutexLocker locker(&textRenderingLock());
    Pdf pdf(QStringLiteral("Tahsilat Makbuzu %1").arg(d.receiptNo));
    QPainter &p = pdf.painter;
    const qreal width = kPageWidth - 2 * kMargin;
    const CompanyInfo &c = d.company;

    // Header band.
    pdf.fill(0, 0, kPageWidth, 42, kNavy);
    pdf.fill(0, 42, kPageWidth, 1.6, kOrange);
    drawCompanyLogo(p, Pdf::mmPoint(kMargin + 11, 21), Pdf::mm(11));
    pdf.text(kMargin + 27, 9, 110, 9, QStringLiteral("TAHSİLAT MAKBUZU"), docFont(20, QFont::Bold), Qt::white,
             Qt::AlignLeft | Qt::AlignVCenter);
    pdf.text(kMargin + 27, 19, 110, 6, QStringLiteral("Sanal POS Dekontu · Kredi Kartı ile Tahsilat"), docFont(10), kOrange,
             Qt::AlignLeft | Qt::AlignVCenter);
    pdf.text(kMargin + 27, 27, 110, 5, c.name, docFont(7.5), QColor(0xC8, 0xD3, 0xE0), Qt::AlignLeft | Qt::AlignVCenter);
    pdf.text(kPageWidth - kMargin - 50, 9, 50, 5, QStringLiteral("Makbuz No"), docFont(8), QColor(0xC8, 0xD3, 0xE0),
             Qt::AlignRight | Qt::AlignVCenter);
    pdf.text(kPageWidth - kMargin - 50, 14, 50, 8, QString::number(d.receiptNo), docFont(16, QFont::Bold), Qt::white,
             Qt::AlignRight | Qt::AlignVCenter);
    pdf.text(kPageWidth - kMargin - 50, 23, 50, 5, QStringLiteral("İşlem Tarihi"), docFont(8), QColor(0xC8, 0xD3, 0xE0),
             Qt::AlignRight | Qt::AlignVCenter);
    pdf.text(kPageWidth - kMargin - 50, 28, 50, 6, dateTimeText(d.date), docFont(10, QFont::Bold), Qt::white,
             Qt::AlignRight | Qt::AlignVCenter);

    // Issuer and payer.
    qreal y = 52;
    // Captures y by reference, so each call draws at the current y (52 mm for both blocks). The
    // first line is larger and bold, and each following line steps down 4.8 mm.
    auto block = [&](qreal x, qreal w, const QString &caption, const QStringList &lines) {
        pdf.text(x, y, w, 5, caption, docFont(8, QFont::Bold), kOrange, Qt::AlignLeft | Qt::AlignVCenter);
        pdf.line(x, y + 5.5, x + w, y + 5.5, kRule, 0.3);
        for (qsizetype i = 0; i < lines.size(); ++i)
            pdf.text(x, y + 7 + qreal(i) * 4.8, w, 4.8, lines[i], docFont(i == 0 ? 9 : 8, i == 0 ? QFont::Bold : QFont::Normal),
                     kInk, Qt::AlignLeft | Qt::AlignVCenter);
    };
    block(kMargin, width / 2 - 5, QStringLiteral("TAHSİL EDEN"),
          {c.name, c.address, QStringLiteral("Tel: %1").arg(c.phone),
           QStringLiteral("V.D.: %1 · V.No: %2").arg(c.taxOffice, c.taxNo)});
    block(kMargin + width / 2 + 5, width / 2 - 5, QStringLiteral("ÖDEYEN CARİ"),
          {d.accountName, QStringLiteral("Cari Kodu: %1").arg(d.accountCode),
           QStringLiteral("Kart Sahibi: %1").arg(d.cardHolder)});

    // The amount.
    y = 88;
    pdf.roundedBox(kMargin, y, width, 30, 2.5, kOrange, QBrush(QColor(0xFE, 0xF6, 0xEC)), 0.6);
    pdf.text(kMargin + 6, y + 3, 80, 6, QStringLiteral("Tahsil Edilen Tutar"), docFont(9), kGrey, Qt::AlignLeft | Qt::AlignVCenter);
    pdf.text(kMargin + 6, y + 9, width - 12, 12, turkishAmount(d.amount) + QStringLiteral(" ") + d.currency,
             docFont(22, QFont::Bold), kNavy, Qt::AlignLeft | Qt::AlignVCenter);
    // The amount in words is spelled only when the currency is TL; for any other currency the line
    // is drawn empty.
    const QString words = d.currency.trimmed() == QStringLiteral("TL")
                              ? QStringLiteral("Yalnız: %1").arg(amountInWords(d.amount))
                              : QString();
    pdf.text(kMargin + 6, y + 22, width - 12, 5.5, words, docFont(8.5), kInk, Qt::AlignLeft | Qt::AlignVCenter);
    // "Onaylandı" stamp.
    p.save();
    p.translate(Pdf::mmPoint(kPageWidth - kMargin - 28, y + 13));
    p.rotate(-8);
    p.setPen(QPen(kGreen, Pdf::mm(0.7)));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(-Pdf::mm(21), -Pdf::mm(6), Pdf::mm(42), Pdf::mm(12)), Pdf::mm(2), Pdf::mm(2));
    p.setFont(docFont(13, QFont::Bold));
    p.drawText(QRectF(-Pdf::mm(21), -Pdf::mm(6), Pdf::mm(42), Pdf::mm(12)), Qt::AlignCenter, QStringLiteral("ONAYLANDI"));
    p.restore();

    // Details of the card payment.
    y = 126;
    pdf.text(kMargin, y, width, 6, QStringLiteral("İŞLEM BİLGİLERİ"), docFont(8, QFont::Bold), kOrange, Qt::AlignLeft | Qt::AlignVCenter);
    y += 7;
    // One installment or fewer prints as a single charge.
    const QString installments = d.installments <= 1 ? QStringLiteral("Tek çekim")
                                                     : QStringLiteral("%1 taksit").arg(d.installments);
    // Label and value pairs drawn as a striped table. The card number goes through maskCardNumber,
    // so at most its last four digits are printed.
    const QList<std::pair<QString, QString>> rows{
        {QStringLiteral("Makbuz (Sanal POS) No"), QString::number(d.receiptNo)},
        {QStringLiteral("İşlem Tarihi"), dateTimeText(d.date)},
        {QStringLiteral("Cari Kodu"), d.accountCode},
        {QStringLiteral("Cari Adı"), d.accountName},
        {QStringLiteral("Kart Sahibi"), d.cardHolder},
        {QStringLiteral("Kart Numarası"), maskCardNumber(d.maskedCardNumber)},
        {QStringLiteral("Taksit"), installments},
        {QStringLiteral("Onay (Provizyon) Kodu"), d.authorisationCode},
        {QStringLiteral("Tutar"), turkishAmount(d.amount) + QStringLiteral(" ") + d.currency},
    };
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // Even rows get the stripe, starting with the first.
        if (i % 2 == 0)
            pdf.fill(kMargin, y, width, 7, kStripe);
        pdf.text(kMargin + 3, y, 55, 7, rows[i].first, docFont(8.5), kGrey, Qt::AlignLeft | Qt::AlignVCenter);
        pdf.text(kMargin + 60, y, width - 63, 7, rows[i].second, docFont(9, QFont::Bold), kInk, Qt::AlignLeft | Qt::AlignVCenter);
        y += 7;
    }
    // Description: may run over several lines.
    y += 4;
    pdf.text(kMargin, y, width, 6, QStringLiteral("AÇIKLAMA"), docFont(8, QFont::Bold), kOrange, Qt::AlignLeft | Qt::AlignVCenter);
    y += 7;
    pdf.roundedBox(kMargin, y, width, 22, 1.5, kRule, QBrush(Qt::white));
    {
        // A blank description prints a dash, so the box never looks forgotten.
        const QString text = d.description.trimmed().isEmpty() ? QStringLiteral("—") : d.description.trimmed();
        const QFont f = docFont(9);
        const QRectF box = Pdf::mm(kMargin + 3, y + 2, width - 6, 18);
        // Fit the description into its box; what does not fit is cut at the last whole line.
        p.save();
        // The clip limits drawing to the text box, and restore removes it so later drawing is not
        // clipped.
        p.setClipRect(box);
        p.setFont(f);
        p.setPen(kInk);
        p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
        p.restore();
    }
    y += 30;

    // Signatures.
    const qreal sigW = 60;
    // Two signature lines, one on each side, each 60 mm wide and set 5 mm in from the margin.
    for (int i = 0; i < 2; ++i) {
        const qreal x = i == 0 ? kMargin + 5 : kPageWidth - kMargin - 5 - sigW;
        pdf.line(x, y + 18, x + sigW, y + 18, kInk, 0.3);
        pdf.text(x, y + 19, sigW, 5, i == 0 ? QStringLiteral("Tahsil Eden") : QStringLiteral("Kaşe / İmza"), docFont(8), kGrey,
                 Qt::AlignHCenter | Qt::AlignVCenter);
    }

    // Notes at the foot of the page.
    const qreal foot = kPageHeight - 34;
    pdf.line(kMargin, foot, kPageWidth - kMargin, foot, kRule, 0.3);
    const QString note = QStringLiteral(
        "Bu makbuz, sanal POS üzerinden kredi kartı ile yapılan ödemenin tahsilat belgesidir. Tutar, cari hesabınıza "
        "alacak olarak işlenmiştir. Kart numarasının yalnızca son dört hanesi gösterilir; kart bilgileri saklanmaz. "
        "Taksitli işlemlerde taksit tutarları kartınızın ekstresine bankanızca yansıtılır.");
    // Drawn with the raw painter so the note can wrap over several lines in a 16 mm box; Pdf::text
    // with its default elide would cut it to one line.
    p.setFont(docFont(7.5));
    p.setPen(kGrey);
    p.drawText(Pdf::mm(kMargin, foot + 2, width, 16), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, note);
    // Contact line centred at the same height as the report footers, 14 mm above the bottom edge.
    pdf.text(kMargin, kPageHeight - 14, width, 5,
             c.name + QStringLiteral(" · ") + c.phone + QStringLiteral(" · ") + c.web, docFont(7), kNavy,
             Qt::AlignHCenter | Qt::AlignVCenter);
    // finish completes the PDF, and the lock is released when the function returns.
    return pdf.finish();
}

} // namespace tarvik::server
