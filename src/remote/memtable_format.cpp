// The number formats of the in-memory table's display: the display masks (NumberMask) and the toolkit's
// FormatFloat and FloatToStr under the Turkish number settings.

#include "memtable.h"

#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace tarvik {

namespace {

// Decimal separator, thousands separator and minus sign of the Turkish number settings.
struct Symbols
{
    char16_t decimal;
    char16_t group;
    char16_t minus;
};

const Symbols &symbols()
{
    static const Symbols s = [] {
        const QLocale tr(QLocale::Turkish, QLocale::Turkey);
        const auto first = [](const QString &text, char16_t fallback) {
            return text.size() == 1 ? text.at(0).unicode() : fallback;
        };
        return Symbols{first(tr.decimalPoint(), u','), first(tr.groupSeparator(), u'.'),
                       first(tr.negativeSign(), u'-')};
    }();
    return s;
}

// A non-negative number as significant decimal digits: value = 0.d1d2…dn × 10^point, no trailing zeros;
// n == 0 is zero.
struct Digits
{
    char d[32];
    int n = 0;
    int point = 0;

    void trim()
    {
        while (n > 0 && d[n - 1] == '0')
            --n;
    }
    char at(int i) const { return i >= 0 && i < n ? d[i] : '0'; }

    // Rounds to `decimals` places, halves away from zero.
    void round(int decimals)
    {
        const int keep = point + decimals;
        if (keep >= n)
            return;
        if (keep < 0) {
            n = 0;
            return;
        }
        const bool up = d[keep] >= '5';
        n = keep;
        if (up) {
            int i = n - 1;
            while (i >= 0 && d[i] == '9')
                --i;
            if (i < 0) {
                d[0] = '1';
                n = 1;
                ++point;
            } else {
                ++d[i];
                n = i + 1;
            }
        }
        trim();
    }
};

// The digits of a scientific text "d.ddde±xx".
Digits scientificDigits(const char *p, const char *end)
{
    Digits out;
    out.d[out.n++] = *p++;
    if (p < end && *p == '.')
        ++p;
    while (p < end && *p != 'e')
        out.d[out.n++] = *p++;
    int exp = 0;
    if (p < end)
        std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exp);
    out.point = exp + 1;
    out.trim();
    return out;
}

// The value at 15 significant digits (the precision a double always carries), as FloatToStr prints it.
Digits printedDigits(double v)
{
    v = std::fabs(v);
    if (v == 0 || !std::isfinite(v))
        return {};
    char buf[40];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
    return scientificDigits(buf, res.ptr);
}

// The digits a mask rounds: the printed 15 digits, so that the noise of arithmetic does not move a half
// (1.15 * 3 = 3.4499999999999997 rounds as 3.45); from 1e12 on, where 15 digits no longer reach the
// thousandths, the shortest text that reads back as the same double. The same digits as IkiHaneYuvarla
// (money.h) decides on, so a rounded amount and its display agree.
Digits maskDigits(double v)
{
    v = std::fabs(v);
    if (v == 0 || !std::isfinite(v))
        return {};
    char buf[40];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    Digits shortest = scientificDigits(buf, res.ptr);
    if (shortest.n > 15 && shortest.point - 1 < 12)
        return printedDigits(v);
    return shortest;
}

Digits digitsOf(std::int64_t v)
{
    Digits out;
    std::uint64_t u = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    char rev[24];
    int k = 0;
    while (u) {
        rev[k++] = static_cast<char>('0' + u % 10);
        u /= 10;
    }
    for (int i = 0; i < k; ++i)
        out.d[i] = rev[k - 1 - i];
    out.n = out.point = k;
    out.trim();
    return out;
}

// Output buffer for one formatted number: characters gather in a small array, spilled into the result
// when it fills up (only numbers of hundreds of digits do).
class Out
{
public:
    void put(char16_t c)
    {
        if (len_ == kSize)
            flush();
        buf_[len_++] = c;
    }
    void putDigit(char c) { put(static_cast<char16_t>(c)); }
    void put(const QString &s)
    {
        if (s.isEmpty())
            return;
        flush();
        result_ += s;
    }
    QString take()
    {
        flush();
        return std::move(result_);
    }

private:
    static constexpr int kSize = 64;

    void flush()
    {
        if (len_ == 0)
            return;
        if (result_.isEmpty())
            result_ = QString(reinterpret_cast<const QChar *>(buf_), len_);
        else
            result_.append(reinterpret_cast<const QChar *>(buf_), len_);
        len_ = 0;
    }

    char16_t buf_[kSize];
    int len_ = 0;
    QString result_;
};

QString formatDigits(Digits dg, bool negative, const NumberMask &mask)
{
    const NumberMask::Section *sec = &mask.sections[0];
    bool sign = negative;
    if (negative && mask.sectionCount >= 2) {
        sec = &mask.sections[1];
        sign = false;
    }
    dg.round(sec->maxFrac);
    if (dg.n == 0) {
        sign = false;
        if (mask.sectionCount >= 3)
            sec = &mask.sections[2];
        else if (negative && mask.sectionCount >= 2)
            sec = &mask.sections[0];
    }

    const Symbols &sym = symbols();
    Out out;
    out.put(sec->prefix);
    if (sign)
        out.put(sym.minus);
    const int intDigits = std::max(dg.n > 0 ? dg.point : 0, sec->minInt);
    const int first = (dg.n > 0 ? dg.point : 0) - intDigits; // index of the first integer digit shown
    for (int i = 0; i < intDigits; ++i) {
        if (sec->group && i > 0 && (intDigits - i) % 3 == 0)
            out.put(sym.group);
        out.putDigit(dg.at(first + i));
    }
    const int significantFrac = dg.n > 0 ? std::max(0, dg.n - dg.point) : 0;
    const int fracDigits = std::max(sec->minFrac, std::min(sec->maxFrac, significantFrac));
    if (fracDigits > 0) {
        out.put(sym.decimal);
        for (int j = 0; j < fracDigits; ++j)
            out.putDigit(dg.at(dg.point + j));
    }
    out.put(sec->suffix);
    return out.take();
}

} // namespace

NumberMask NumberMask::parse(QStringView mask)
{
    NumberMask m;
    if (mask.isEmpty())
        return m;
    qsizetype i = 0;
    while (m.sectionCount < 3) {
        Section &s = m.sections[m.sectionCount++];
        bool inFrac = false;
        bool seenPlaceholder = false;
        bool seenZero = false;
        int intFromZero = 0;
        QString literal;
        for (; i < mask.size() && mask[i] != u';'; ++i) {
            const QChar c = mask[i];
            if (c == u'"' || c == u'\'') {
                const qsizetype end = mask.indexOf(c, i + 1);
                const qsizetype stop = end < 0 ? mask.size() : end;
                literal += mask.mid(i + 1, stop - i - 1);
                i = stop < mask.size() ? stop : stop - 1;
                continue;
            }
            if (c == u'0' || c == u'#') {
                if (!seenPlaceholder) {
                    s.prefix = literal;
                    literal.clear();
                    seenPlaceholder = true;
                } else if (!literal.isEmpty()) {
                    literal.clear(); // text between placeholders is not shown
                }
                if (inFrac) {
                    ++s.maxFrac;
                    if (c == u'0')
                        s.minFrac = s.maxFrac;
                } else {
                    seenZero = seenZero || c == u'0';
                    if (seenZero)
                        ++intFromZero;
                }
                continue;
            }
            if (c == u'.' && !inFrac) {
                inFrac = true;
                if (!seenPlaceholder) {
                    s.prefix = literal;
                    literal.clear();
                    seenPlaceholder = true;
                }
                continue;
            }
            if (c == u',' && !inFrac && seenPlaceholder) {
                s.group = true;
                continue;
            }
            if (c == u',' && !inFrac) {
                // A comma before the first placeholder (",0.00 TL") asks for thousands separators as
                // well, when a placeholder follows in the section.
                qsizetype end = mask.indexOf(u';', i);
                if (end < 0)
                    end = mask.size();
                const QStringView rest = mask.mid(i + 1, end - i - 1);
                if (rest.contains(u'0') || rest.contains(u'#')) {
                    s.group = true;
                    continue;
                }
            }
            literal += c;
        }
        s.minInt = intFromZero;
        if (seenPlaceholder)
            s.suffix = literal;
        else
            s.prefix = literal;
        if (i >= mask.size())
            break;
        ++i; // the ';'
    }
    return m;
}

QString formatFloat(double value, const NumberMask &mask)
{
    if (mask.isEmpty())
        return plainFloatText(value);
    if (!std::isfinite(value))
        return plainFloatText(value);
    return formatDigits(maskDigits(value), value < 0, mask);
}

QString formatFloat(double value, QStringView mask)
{
    return formatFloat(value, NumberMask::parse(mask));
}

QString formatInteger(std::int64_t value, const NumberMask &mask)
{
    if (mask.isEmpty())
        return QString::number(value);
    return formatDigits(digitsOf(value), value < 0, mask);
}

QString plainFloatText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    const Digits dg = printedDigits(value);
    if (dg.n == 0)
        return QStringLiteral("0");
    const Symbols &sym = symbols();
    Out out;
    if (value < 0)
        out.put(sym.minus);
    const int exp = dg.point - 1;
    if (exp >= -5 && exp < 15) {
        if (dg.point <= 0) {
            out.putDigit('0');
            out.put(sym.decimal);
            for (int i = dg.point; i < 0; ++i)
                out.putDigit('0');
            for (int i = 0; i < dg.n; ++i)
                out.putDigit(dg.d[i]);
        } else {
            for (int i = 0; i < dg.point; ++i)
                out.putDigit(dg.at(i));
            if (dg.n > dg.point) {
                out.put(sym.decimal);
                for (int i = dg.point; i < dg.n; ++i)
                    out.putDigit(dg.d[i]);
            }
        }
    } else {
        out.putDigit(dg.d[0]);
        if (dg.n > 1) {
            out.put(sym.decimal);
            for (int i = 1; i < dg.n; ++i)
                out.putDigit(dg.d[i]);
        }
        out.put(u'E');
        if (exp < 0)
            out.put(sym.minus);
        char e[8];
        const auto res = std::to_chars(e, e + sizeof e, exp < 0 ? -exp : exp);
        for (const char *p = e; p < res.ptr; ++p)
            out.putDigit(*p);
    }
    return out.take();
}

} // namespace tarvik
