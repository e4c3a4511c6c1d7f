/*
 * Provides stateless helpers for the grid: column widths by weight, with minimums, fitted into a
 * width or stretched to fill one. It also reads and compares QVariant values the way sorting and
 * value lists need, splits tab captions into a count and a title, and turns a display mask into an
 * Excel number format. GridModel relies on numericValue and sameValue for sort keys, summaries and
 * icon texts, and the exporter relies on excelNumberFormat.
 */
#include "gridlogic.h"

#include "memtable.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>

namespace tarvik {

// Weights {2,3,5} in a 530 px grid give a unit of (530 - 30) / 10 = 50 and widths {100,150,250}.
// The 30 px margin and the truncation rest are never handed out.
std::vector<int> weightedWidths(const std::vector<int> &weights, int gridWidth)
{
    long long sum = 0;
    for (int w : weights)
        sum += w;
    if (sum <= 0)
        return {};
    // Integer division truncates towards zero, as the rule wants; a grid narrower than the margin
    // gives 0 rather than a negative width.
    const long long unit = std::max(0LL, (static_cast<long long>(gridWidth) - 30) / sum);
    std::vector<int> widths;
    widths.reserve(weights.size());
    for (int w : weights)
        widths.push_back(static_cast<int>(w * unit));
    return widths;
}

// With weights {1,1}, minimums {200,0} and a 330 px grid, the first unit of 150 leaves column 0
// below 200, so it is floored. The remaining 300 - 200 = 100 then goes to column 1 alone, giving
// {200,100}. Negative weights and missing minimums count as 0.
std::vector<int> sharedWidths(const std::vector<int> &weights, const std::vector<int> &minimums, int gridWidth)
{
    const std::size_t n = weights.size();
    long long sum = 0;
    for (int w : weights)
        sum += std::max(0, w);
    if (sum <= 0)
        return {};
    auto minimum = [&](std::size_t i) { return i < minimums.size() ? std::max(0, minimums[i]) : 0; };
    std::vector<bool> floored(n, false);
    long long unit = 0;
    // Each round floors the columns whose share fell below their minimum; the others' unit can only
    // shrink, so the rounds end after at most n.
    for (;;) {
        // Floored columns take their minimums off the room first; the remaining weights share what
        // is left.
        long long rest = static_cast<long long>(gridWidth) - 30, shareWeights = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (floored[i])
                rest -= minimum(i);
            else
                shareWeights += std::max(0, weights[i]);
        }
        // When every column is floored, no weights remain and the unit is 0; a negative rest also
        // gives 0.
        unit = shareWeights > 0 ? std::max(0LL, rest / shareWeights) : 0;
        bool changed = false;
        for (std::size_t i = 0; i < n; ++i) {
            if (!floored[i] && std::max(0, weights[i]) * unit < minimum(i)) {
                floored[i] = true;
                changed = true;
            }
        }
        // A round that floors nobody is final. Every other round floors at least one more column,
        // so there are at most n + 1 rounds.
        if (!changed)
            break;
    }
    std::vector<int> widths;
    widths.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        widths.push_back(floored[i] ? minimum(i) : static_cast<int>(std::max(0, weights[i]) * unit));
    return widths;
}

// With widths {100,200,100}, flexible {no,yes,yes}, minimums {0,150,0} and 300 available, the
// flexible share of 200 gives column 1 about 133. That is below 150, so column 1 is floored, and
// the remaining 300 - 100 - 150 = 50 goes to column 2, giving {100,150,50}.
std::vector<int> fittedWidths(const std::vector<int> &widths, const std::vector<int> &minimums,
                              const std::vector<bool> &flexible, int available)
{
    const std::size_t n = widths.size();
    long long total = 0;
    for (int w : widths)
        total += w;
    std::vector<int> out = widths;
    if (total <= available)
        return out;
    // A minimum above the column's own width is lowered to that width, so fitting never widens a
    // column.
    auto minimum = [&](std::size_t i) { return std::min(widths[i], i < minimums.size() ? std::max(0, minimums[i]) : 0); };
    auto isFlexible = [&](std::size_t i) { return i < flexible.size() && flexible[i]; };
    std::vector<bool> floored(n, false);
    for (;;) {
        long long room = available, shrinking = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (!isFlexible(i))
                room -= widths[i];
            else if (floored[i])
                room -= minimum(i);
            else
                shrinking += widths[i];
        }
        bool changed = false;
        for (std::size_t i = 0; i < n; ++i) {
            if (!isFlexible(i) || floored[i])
                continue;
            // Integer division truncates, so the flexible columns may end a few pixels short of
            // `available`.
            const long long w = shrinking > 0 ? std::max(0LL, room) * widths[i] / shrinking : 0;
            out[i] = static_cast<int>(std::min<long long>(w, widths[i]));
            if (out[i] < minimum(i)) {
                floored[i] = true;
                changed = true;
            }
        }
        if (!changed)
            break;
    }
    // Floored flexible columns get their minimums here, since out[] may still hold a value scaled
    // in the last round.
    for (std::size_t i = 0; i < n; ++i)
        if (isFlexible(i) && floored[i])
            out[i] = minimum(i);
    return out;
}

// Widths {1,2,1} with 101 available give 25, 50 and 25, which use 100, and the last column takes
// the spare pixel: {25,50,26}. The sum is exact only when no width was raised to `minimum`.
std::vector<int> stretchedWidths(const std::vector<int> &widths, int available, int minimum)
{
    std::vector<int> out;
    if (widths.empty())
        return out;
    long long total = 0;
    for (int w : widths)
        total += std::max(1, w);
    int used = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        int w = static_cast<int>(static_cast<long long>(std::max(1, widths[i])) * available / total);
        w = std::max(minimum, w);
        out.push_back(w);
        used += w;
    }
    out.back() = std::max(minimum, out.back() + available - used);
    return out;
}

bool numericValue(const QVariant &v, double *out)
{
    // A bool reads as 0 or 1. *out is written only when the function returns true.
    if (!v.isValid() || v.isNull())
        return false;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
    case QMetaType::Short:
    case QMetaType::UShort: *out = v.toDouble(); return true;
    case QMetaType::QString: {
        const QString t = v.toString().trimmed();
        if (t.isEmpty())
            return false;
        bool ok = false;
        // The C locale is tried first, so "1.5" reads through it; text it rejects is tried again
        // with the Turkish locale, whose decimal separator is a comma.
        double d = QLocale::c().toDouble(t, &ok);
        if (!ok)
            d = QLocale(QLocale::Turkish, QLocale::Turkey).toDouble(t, &ok);
        if (ok)
            *out = d;
        return ok;
    }
    default: return false;
    }
}

namespace {

bool isNull(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

// Doubles go through plainFloatText, the same text UnboundRows displays for them.
QString textOf(const QVariant &v)
{
    if (v.typeId() == QMetaType::Double)
        return plainFloatText(v.toDouble());
    return v.toString();
}

} // namespace

bool sameValue(const QVariant &a, const QVariant &b)
{
    // Null equals null and nothing else.
    if (isNull(a) || isNull(b))
        return isNull(a) && isNull(b);
    double x = 0, y = 0;
    // The numeric test comes first, so the text "1" equals the number 1. Texts are compared,
    // case-sensitively, only when one side is not a number.
    if (numericValue(a, &x) && numericValue(b, &y))
        return x == y;
    return textOf(a) == textOf(b);
}

int compareValues(const QVariant &a, const QVariant &b)
{
    const bool na = isNull(a), nb = isNull(b);
    // Nulls order before every other value.
    if (na || nb)
        return na == nb ? 0 : (na ? -1 : 1);
    double x = 0, y = 0;
    // Text values are never compared as numbers here, so "10" sorts before "9". sameValue, by
    // contrast, reads numeric text as a number.
    const bool textA = a.typeId() == QMetaType::QString, textB = b.typeId() == QMetaType::QString;
    if (!textA && !textB && numericValue(a, &x) && numericValue(b, &y))
        return x < y ? -1 : (x > y ? 1 : 0);
    // A pair of dates is compared first. A date against a date-time is compared as two date-times,
    // the date taken at its midnight.
    if (a.typeId() == QMetaType::QDate && b.typeId() == QMetaType::QDate) {
        const QDate p = a.toDate(), q = b.toDate();
        return p < q ? -1 : (q < p ? 1 : 0);
    }
    if ((a.typeId() == QMetaType::QDateTime || a.typeId() == QMetaType::QDate)
        && (b.typeId() == QMetaType::QDateTime || b.typeId() == QMetaType::QDate)) {
        const QDateTime p = a.toDateTime(), q = b.toDateTime();
        return p < q ? -1 : (q < p ? 1 : 0);
    }
    // Everything else, including a number against a string, falls back to case-insensitive text
    // comparison.
    return QString::compare(textOf(a), textOf(b), Qt::CaseInsensitive);
}

// Only the first '=' splits, so "2=a=b" gives the title "a=b". A caption without '=' is kept
// whole, even beyond 100 characters.
TabCaption parseTabCaption(QStringView caption)
{
    TabCaption out;
    const qsizetype eq = caption.indexOf(u'=');
    if (eq < 0) {
        out.baslik = caption.toString();
        return out;
    }
    out.baslik = caption.mid(eq + 1).left(100).toString();
    bool ok = false;
    const int n = caption.left(eq).toInt(&ok, 10);
    out.sayi = ok ? n : 0;
    return out;
}

QString tabBadge(const TabCaption &caption)
{
    return caption.sayi > 0 ? QString(u'(' + QString::number(caption.sayi) + u')') : QString();
}

namespace {

// Empty text gives nothing rather than a pair of quotes, so a section without a prefix or suffix
// adds no quotes. Embedded quotes are doubled.
QString quoted(const QString &text)
{
    if (text.isEmpty())
        return {};
    QString t = text;
    t.replace(u'"', QStringLiteral("\"\""));
    return QString(u'"' + t + u'"');
}

QString excelSection(const NumberMask::Section &s)
{
    QString digits;
    // With grouping the digit run has at least four places so that a comma fits: minInt 1 gives
    // "###0", then "#,##0"; minInt 5 gives "00000", then "00,000".
    if (s.group) {
        const int len = std::max(4, s.minInt);
        QString plain;
        for (int i = 0; i < len; ++i)
            plain.append(i >= len - s.minInt ? u'0' : u'#');
        for (int i = 0; i < plain.size(); ++i) {
            const int fromRight = static_cast<int>(plain.size()) - i;
            digits.append(plain[i]);
            // A comma follows a digit when the number of digits still to its right is a positive
            // multiple of three.
            if (fromRight > 1 && (fromRight - 1) % 3 == 0)
                digits.append(u',');
        }
    } else {
        // Without grouping the run is minInt zeros, or a single '#' when no integer digit is
        // required.
        digits = s.minInt > 0 ? QString(s.minInt, u'0') : QStringLiteral("#");
    }
    // The fraction is minFrac required zeros followed by optional '#' up to maxFrac: minFrac 1 and
    // maxFrac 3 give ".0##".
    if (s.maxFrac > 0)
        digits += u'.' + QString(s.minFrac, u'0') + QString(s.maxFrac - s.minFrac, u'#');
    return quoted(s.prefix) + digits + quoted(s.suffix);
}

} // namespace

// Each section of the parsed mask becomes one Excel section, joined with ';' in the same order.
QString excelNumberFormat(QStringView displayMask)
{
    const NumberMask mask = NumberMask::parse(displayMask);
    if (mask.isEmpty())
        return {};
    QStringList sections;
    for (int i = 0; i < mask.sectionCount; ++i)
        sections.append(excelSection(mask.sections[i]));
    return sections.join(u';');
}

} // namespace tarvik
