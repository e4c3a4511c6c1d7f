#include "table_columnar.h"

#include "errors.h"
#include "table_json.h"

#include <QDate>
#include <QDateTime>

#include <simdjson.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace tarvik {

namespace {

constexpr char kMagic[4] = {'T', 'C', 'T', '1'};
constexpr std::int64_t kUnixEpochJulianDay = 2440588; // 1970-01-01
constexpr std::int64_t kMsPerDay = 86'400'000;
// Dates and times carry the years 1 to 9999, as the JSON form writes and reads them ("yyyy-MM-dd").
const std::int64_t kFirstDay = QDate(1, 1, 1).toJulianDay();
const std::int64_t kLastDay = QDate(9999, 12, 31).toJulianDay();
bool dayInRange(std::int64_t julianDay) { return julianDay >= kFirstDay && julianDay <= kLastDay; }

bool travels(DbxType t)
{
    switch (t) {
    case DbxType::Boolean:
    case DbxType::Int32:
    case DbxType::Int64:
    case DbxType::Double:
    case DbxType::Date:
    case DbxType::DateTime:
    case DbxType::WideString:
        return true;
    default:
        return false;
    }
}

// Fixed-size cells of a type, in bytes (0: text).
int cellWidth(DbxType t)
{
    switch (t) {
    case DbxType::Boolean: return 1;
    case DbxType::Int32: return 4;
    case DbxType::WideString: return 0;
    default: return 8;
    }
}

template<typename T>
T byteSwapped(T v)
{
    if constexpr (std::endian::native == std::endian::little || sizeof(T) == 1) {
        return v;
    } else {
        unsigned char b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        for (std::size_t i = 0; i < sizeof(T) / 2; ++i)
            std::swap(b[i], b[sizeof(T) - 1 - i]);
        std::memcpy(&v, b, sizeof(T));
        return v;
    }
}

// Appends into a QByteArray through a cursor, growing it by doubling; the size is set once at the end.
class Writer
{
public:
    explicit Writer(QByteArray &out) : out_(out), pos_(out.size()) {}
    ~Writer() { out_.resize(pos_); }

    char *room(qsizetype n)
    {
        if (pos_ + n > out_.size())
            out_.resize(std::max({pos_ + n, out_.size() * 2, out_.capacity()}));
        return out_.data() + pos_;
    }
    void advance(qsizetype n) { pos_ += n; }
    qsizetype pos() const { return pos_; }
    char *at(qsizetype p) { return out_.data() + p; }

    template<typename T>
    void put(T v)
    {
        v = byteSwapped(v);
        std::memcpy(room(sizeof v), &v, sizeof v);
        pos_ += static_cast<qsizetype>(sizeof v);
    }
    void bytes(const char *p, qsizetype n)
    {
        if (n > 0) // p may be null for nothing to copy
            std::memcpy(room(n), p, static_cast<std::size_t>(n));
        pos_ += n;
    }

private:
    QByteArray &out_;
    qsizetype pos_;
};

// Narrows `n` UTF-16 units to bytes at `o`; true when every unit was ASCII (the bytes are then the text in
// UTF-8), false otherwise (the bytes are to be thrown away).
bool narrowAscii(const char16_t *s, qsizetype n, char *o)
{
    qsizetype i = 0;
    unsigned any = 0;
#if defined(__SSE2__)
    __m128i high = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i + 8));
        high = _mm_or_si128(high, _mm_or_si128(a, b));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o + i), _mm_packus_epi16(a, b));
    }
    // Any unit at or above 0x80 has a bit set outside the low seven.
    any = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(high, _mm_set1_epi16(static_cast<short>(0xFF80))), _mm_setzero_si128())));
    any = any == 0xFFFF ? 0 : 0x80;
#endif
    for (; i < n; ++i) {
        any |= s[i];
        o[i] = static_cast<char>(s[i]);
    }
    return any < 0x80;
}

// UTF-16 to UTF-8 at `out`, which has room for 3 bytes per unit; returns the bytes written. A lone
// surrogate becomes U+FFFD, as Qt's own conversion makes it.
qsizetype toUtf8(const char16_t *s, qsizetype n, char *out)
{
    char *o = out;
    qsizetype i = 0;
    while (i < n) {
        // Four ASCII units at a time.
        if (i + 4 <= n) {
            std::uint64_t w;
            std::memcpy(&w, s + i, 8);
            if ((w & 0xFF80FF80FF80FF80ULL) == 0) {
                o[0] = static_cast<char>(s[i]);
                o[1] = static_cast<char>(s[i + 1]);
                o[2] = static_cast<char>(s[i + 2]);
                o[3] = static_cast<char>(s[i + 3]);
                o += 4;
                i += 4;
                continue;
            }
        }
        const char32_t u = s[i++];
        if (u < 0x80) {
            *o++ = static_cast<char>(u);
        } else if (u < 0x800) {
            *o++ = static_cast<char>(0xC0 | (u >> 6));
            *o++ = static_cast<char>(0x80 | (u & 0x3F));
        } else if (u >= 0xD800 && u <= 0xDBFF && i < n && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
            const char32_t c = 0x10000 + ((u - 0xD800) << 10) + (s[i++] - 0xDC00);
            *o++ = static_cast<char>(0xF0 | (c >> 18));
            *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            const char32_t c = (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u;
            *o++ = static_cast<char>(0xE0 | (c >> 12));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return o - out;
}

void writeNulls(Writer &w, const std::vector<std::uint8_t> &null, int rows)
{
    const qsizetype n = (rows + 7) / 8;
    char *b = w.room(n);
    const int whole = rows / 8;
    for (int i = 0; i < whole; ++i) {
        // Eight flags of 0 or 1, one per byte, gathered into the bits of one byte.
        std::uint64_t flags;
        std::memcpy(&flags, null.data() + 8 * i, 8);
        if constexpr (std::endian::native == std::endian::big)
            flags = byteSwapped(flags);
        b[i] = static_cast<char>((flags * 0x0102040810204080ULL) >> 56);
    }
    if (whole < n) {
        b[whole] = 0;
        for (int r = 8 * whole; r < rows; ++r)
            if (null[static_cast<std::size_t>(r)])
                b[whole] = static_cast<char>(b[whole] | (1 << (r % 8)));
    }
    w.advance(n);
}

// A column whose cells lie one after another from the start of its buffer (as a table that was filled
// and not edited has them) and are all ASCII: the bytes are the buffer narrowed in one step, the offsets
// the cells' starts. False, with nothing written, for any other column.
bool writeAsciiRun(Writer &w, const DataTable::ColumnCells &cells, int rows, qsizetype offsets)
{
    qsizetype run = 0;
    for (int r = 0; r < rows; ++r) {
        const auto i = static_cast<std::size_t>(r);
        if (cells.start[i] != run && cells.length[i] != 0)
            return false;
        run += cells.length[i];
    }
    if (run > std::numeric_limits<std::uint32_t>::max())
        return false;
    if (!narrowAscii(reinterpret_cast<const char16_t *>(cells.text.constData()), run, w.room(run)))
        return false;
    w.advance(run);
    std::uint32_t at = 0;
    std::memcpy(w.at(offsets), &at, 4);
    for (int r = 0; r < rows; ++r) {
        at += static_cast<std::uint32_t>(cells.length[static_cast<std::size_t>(r)]);
        const std::uint32_t le = byteSwapped(at);
        std::memcpy(w.at(offsets + 4 * (r + 1)), &le, 4);
    }
    return true;
}

void writeText(Writer &w, const DataTable::ColumnCells &cells, int rows, const QString &name)
{
    const qsizetype offsets = w.pos();
    w.room(qsizetype(rows + 1) * 4);
    w.advance(qsizetype(rows + 1) * 4);
    if (writeAsciiRun(w, cells, rows, offsets))
        return;
    const qsizetype base = w.pos();
    const auto *text = reinterpret_cast<const char16_t *>(cells.text.constData());
    std::uint32_t at = 0;
    std::memcpy(w.at(offsets), &at, 4);
    for (int r = 0; r < rows; ++r) {
        const auto i = static_cast<std::size_t>(r);
        if (!cells.null[i] && cells.length[i] > 0) {
            const qsizetype len = cells.length[i];
            char *o = w.room(len * 3);
            w.advance(narrowAscii(text + cells.start[i], len, o) ? len : toUtf8(text + cells.start[i], len, o));
        }
        const qsizetype total = w.pos() - base;
        if (total > std::numeric_limits<std::uint32_t>::max())
            throw ConversionError(QStringLiteral("column %1 holds more text than a table can carry").arg(name));
        at = byteSwapped(static_cast<std::uint32_t>(total));
        std::memcpy(w.at(offsets + 4 * (r + 1)), &at, 4);
    }
}

std::int64_t dateCell(const QVariant &v, bool &null, const QString &name)
{
    const QDate d = v.toDate();
    null = !d.isValid();
    if (!null && !dayInRange(d.toJulianDay()))
        throw ConversionError(QStringLiteral("column %1 holds the date %2, outside the years 1 to 9999").arg(name, d.toString(Qt::ISODate)));
    return null ? 0 : d.toJulianDay();
}

std::int64_t dateTimeCell(const QVariant &v, bool &null, const QString &name)
{
    const QDateTime dt = v.toDateTime();
    null = !dt.isValid();
    if (null)
        return 0;
    if (!dayInRange(dt.date().toJulianDay()))
        throw ConversionError(QStringLiteral("column %1 holds a date and time outside the years 1 to 9999").arg(name));
    const std::int64_t days = dt.date().toJulianDay() - kUnixEpochJulianDay;
    return days * kMsPerDay + dt.time().msecsSinceStartOfDay();
}

// Dates and times: their null flags may grow (an invalid date travels as null), so the bitmap is
// written after the values were looked at.
void writeDates(Writer &w, const DataTable::ColumnCells &cells, int rows, DbxType type, const QString &name)
{
    std::vector<std::uint8_t> null(cells.null);
    std::vector<std::int64_t> values(static_cast<std::size_t>(rows), 0);
    for (int r = 0; r < rows; ++r) {
        const auto i = static_cast<std::size_t>(r);
        if (null[i])
            continue;
        bool isNull = false;
        values[i] = type == DbxType::Date ? dateCell(cells.other[i], isNull, name) : dateTimeCell(cells.other[i], isNull, name);
        null[i] = isNull ? 1 : 0;
    }
    writeNulls(w, null, rows);
    for (std::int64_t v : values)
        w.put(v);
}

void writeColumn(Writer &w, const DataTable &t, int c)
{
    const DataTable::ColumnCells &cells = t.cells(c);
    const DbxType type = t.column(c).type;
    const int rows = t.rowCount();
    if (type == DbxType::Date || type == DbxType::DateTime)
        return writeDates(w, cells, rows, type, t.column(c).name);
    writeNulls(w, cells.null, rows);
    switch (type) {
    case DbxType::Boolean: {
        char *b = w.room(rows);
        for (int r = 0; r < rows; ++r)
            b[r] = cells.null[static_cast<std::size_t>(r)] || cells.ints[static_cast<std::size_t>(r)] == 0 ? 0 : 1;
        w.advance(rows);
        return;
    }
    case DbxType::Int32: {
        char *b = w.room(qsizetype(rows) * 4);
        for (int r = 0; r < rows; ++r) {
            const auto i = static_cast<std::size_t>(r);
            const auto v = byteSwapped(static_cast<std::int32_t>(cells.null[i] ? 0 : cells.ints[i]));
            std::memcpy(b + 4 * r, &v, 4);
        }
        w.advance(qsizetype(rows) * 4);
        return;
    }
    case DbxType::Int64: {
        char *b = w.room(qsizetype(rows) * 8);
        for (int r = 0; r < rows; ++r) {
            const auto i = static_cast<std::size_t>(r);
            const auto v = byteSwapped(cells.null[i] ? std::int64_t(0) : cells.ints[i]);
            std::memcpy(b + 8 * r, &v, 8);
        }
        w.advance(qsizetype(rows) * 8);
        return;
    }
    case DbxType::Double: {
        char *b = w.room(qsizetype(rows) * 8);
        for (int r = 0; r < rows; ++r) {
            const auto i = static_cast<std::size_t>(r);
            const double d = cells.null[i] ? 0.0 : cells.reals[i];
            if (!std::isfinite(d)) // as in the JSON form: a NaN or an infinity is no amount
                throw ConversionError(QStringLiteral("column %1: row %2 holds %3, which cannot travel")
                                          .arg(t.column(c).name).arg(r).arg(d));
            const auto v = byteSwapped(d);
            std::memcpy(b + 8 * r, &v, 8);
        }
        w.advance(qsizetype(rows) * 8);
        return;
    }
    case DbxType::WideString: return writeText(w, cells, rows, t.column(c).name);
    default: break;
    }
    throw ConversionError(QStringLiteral("column %1 of type %2 cannot travel in the columnar form")
                              .arg(t.column(c).name, QLatin1String(dbxTypeName(type))));
}

// ---- reading ----

class Reader
{
public:
    Reader(const char *data, std::size_t size) : p_(data), end_(data + size) {}

    std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }
    // `n` bytes from here, which must be there.
    const char *take(std::size_t n, const char *what)
    {
        if (n > left())
            throw ProtocolError(QStringLiteral("a columnar table ends inside %1 (%2 bytes needed, %3 left)")
                                    .arg(QLatin1String(what)).arg(n).arg(left()));
        const char *at = p_;
        p_ += n;
        return at;
    }
    template<typename T>
    T get(const char *what)
    {
        T v;
        std::memcpy(&v, take(sizeof v, what), sizeof v);
        return byteSwapped(v);
    }

private:
    const char *p_;
    const char *end_;
};

template<typename T>
T cellAt(const char *base, std::size_t r)
{
    T v;
    std::memcpy(&v, base + r * sizeof(T), sizeof v);
    return byteSwapped(v);
}

// UTF-8 that was checked as valid, to UTF-16 at `out` (room for one unit per byte); returns the units
// written. No checks: validate_utf8 made them.
qsizetype fromValidUtf8(const unsigned char *p, std::size_t n, char16_t *out)
{
    char16_t *o = out;
    std::size_t i = 0;
    while (i < n) {
#if defined(__SSE2__)
        if (i + 16 <= n) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
            if (_mm_movemask_epi8(v) == 0) {
                const __m128i zero = _mm_setzero_si128();
                _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_unpacklo_epi8(v, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 8), _mm_unpackhi_epi8(v, zero));
                o += 16;
                i += 16;
                continue;
            }
        }
#endif
        if (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            if ((w & 0x8080808080808080ULL) == 0) {
                for (int k = 0; k < 8; ++k)
                    o[k] = p[i + static_cast<std::size_t>(k)];
                o += 8;
                i += 8;
                continue;
            }
        }
        const unsigned c = p[i];
        if (c < 0x80) {
            *o++ = static_cast<char16_t>(c);
            i += 1;
        } else if (c < 0xE0) {
            *o++ = static_cast<char16_t>(((c & 0x1F) << 6) | (p[i + 1] & 0x3F));
            i += 2;
        } else if (c < 0xF0) {
            *o++ = static_cast<char16_t>(((c & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F));
            i += 3;
        } else {
            const std::uint32_t cp = (((c & 0x07) << 18) | ((p[i + 1] & 0x3Fu) << 12) | ((p[i + 2] & 0x3Fu) << 6) | (p[i + 3] & 0x3Fu)) - 0x10000;
            *o++ = static_cast<char16_t>(0xD800 + (cp >> 10));
            *o++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
            i += 4;
        }
    }
    return o - out;
}

bool isAscii(const char *p, std::size_t n)
{
    std::uint64_t any = 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        any |= w;
    }
    for (; i < n; ++i)
        any |= static_cast<unsigned char>(p[i]);
    return (any & 0x8080808080808080ULL) == 0;
}

void readText(Reader &in, DataTable::ColumnCells &cells, std::size_t rows, const QString &name)
{
    const char *offsetBytes = in.take((rows + 1) * 4, "text offsets");
    const auto offset = [&](std::size_t r) { return cellAt<std::uint32_t>(offsetBytes, r); };
    if (offset(0) != 0)
        throw ProtocolError(QStringLiteral("column %1: the first text offset is not 0").arg(name));
    for (std::size_t r = 0; r < rows; ++r)
        if (offset(r + 1) < offset(r))
            throw ProtocolError(QStringLiteral("column %1: text offsets go back at row %2").arg(name).arg(r));
    const std::size_t length = offset(rows);
    const char *bytes = in.take(length, "text");
    if (!simdjson::validate_utf8(bytes, length))
        throw ProtocolError(QStringLiteral("column %1: the text is not valid UTF-8").arg(name));
    cells.start.resize(rows);
    cells.length.resize(rows);
    if (isAscii(bytes, length)) {
        cells.text = QString::fromLatin1(bytes, static_cast<qsizetype>(length));
        for (std::size_t r = 0; r < rows; ++r) {
            cells.start[r] = offset(r);
            cells.length[r] = static_cast<int>(offset(r + 1) - offset(r));
        }
    } else {
        // Each cell must start on a character; then every cell is valid UTF-8 on its own.
        for (std::size_t r = 0; r < rows; ++r) {
            const std::uint32_t o = offset(r);
            if (o < length && (static_cast<unsigned char>(bytes[o]) & 0xC0) == 0x80)
                throw ProtocolError(QStringLiteral("column %1: row %2 starts inside a character").arg(name).arg(r));
        }
        // UTF-16 never needs more units than UTF-8 has bytes.
        cells.text.resize(static_cast<qsizetype>(length));
        auto *out = reinterpret_cast<char16_t *>(cells.text.data());
        const auto *utf8 = reinterpret_cast<const unsigned char *>(bytes);
        qsizetype units = 0;
        for (std::size_t r = 0; r < rows; ++r) {
            cells.start[r] = units;
            units += fromValidUtf8(utf8 + offset(r), offset(r + 1) - offset(r), out + units);
            cells.length[r] = static_cast<int>(units - cells.start[r]);
        }
        cells.text.resize(units);
    }
    for (std::size_t r = 0; r < rows; ++r)
        if (cells.null[r] && cells.length[r] != 0)
            throw ProtocolError(QStringLiteral("column %1: null row %2 carries text").arg(name).arg(r));
}

void readColumn(Reader &in, DataTable &t, int c, std::size_t rows)
{
    const DbxType type = t.column(c).type;
    const QString &name = t.column(c).name;
    DataTable::ColumnCells cells;
    const char *bitmap = in.take((rows + 7) / 8, "a null bitmap");
    // Eight flags at a time: a byte of the bitmap spread into eight bytes of 0 or 1.
    static const auto spread = [] {
        std::array<std::array<std::uint8_t, 8>, 256> flags{};
        for (int b = 0; b < 256; ++b)
            for (int k = 0; k < 8; ++k)
                flags[static_cast<std::size_t>(b)][static_cast<std::size_t>(k)] = static_cast<std::uint8_t>((b >> k) & 1);
        return flags;
    }();
    cells.null.resize((rows + 7) / 8 * 8);
    for (std::size_t i = 0; i < (rows + 7) / 8; ++i)
        std::memcpy(cells.null.data() + 8 * i, spread[static_cast<unsigned char>(bitmap[i])].data(), 8);
    cells.null.resize(rows);
    if (type == DbxType::WideString) {
        readText(in, cells, rows, name);
    } else {
        const char *values = in.take(rows * static_cast<std::size_t>(cellWidth(type)), "a column's values");
        switch (type) {
        case DbxType::Boolean:
            cells.ints.resize(rows);
            for (std::size_t r = 0; r < rows; ++r) {
                const auto b = static_cast<unsigned char>(values[r]);
                if (b > 1)
                    throw ProtocolError(QStringLiteral("column %1: row %2 is no Boolean").arg(name).arg(r));
                cells.ints[r] = cells.null[r] ? 0 : b;
            }
            break;
        case DbxType::Int32:
            cells.ints.resize(rows);
            for (std::size_t r = 0; r < rows; ++r)
                cells.ints[r] = cells.null[r] ? 0 : cellAt<std::int32_t>(values, r);
            break;
        case DbxType::Int64:
            cells.ints.resize(rows);
            for (std::size_t r = 0; r < rows; ++r)
                cells.ints[r] = cells.null[r] ? 0 : cellAt<std::int64_t>(values, r);
            break;
        case DbxType::Double:
            cells.reals.resize(rows);
            if constexpr (std::endian::native == std::endian::little) {
                if (rows > 0) // an empty vector's data() may be null
                    std::memcpy(cells.reals.data(), values, rows * 8);
            } else {
                for (std::size_t r = 0; r < rows; ++r)
                    cells.reals[r] = cellAt<double>(values, r);
            }
            for (std::size_t r = 0; r < rows; ++r) {
                if (cells.null[r])
                    cells.reals[r] = 0;
                else if (!std::isfinite(cells.reals[r]))
                    throw ProtocolError(QStringLiteral("column %1: row %2 is no finite number").arg(name).arg(r));
            }
            break;
        case DbxType::Date:
            cells.other.resize(rows);
            for (std::size_t r = 0; r < rows; ++r) {
                if (cells.null[r])
                    continue;
                const std::int64_t day = cellAt<std::int64_t>(values, r);
                const QDate d = dayInRange(day) ? QDate::fromJulianDay(day) : QDate();
                if (!d.isValid())
                    throw ProtocolError(QStringLiteral("column %1: row %2 is no date").arg(name).arg(r));
                cells.other[r] = d;
            }
            break;
        case DbxType::DateTime:
            cells.other.resize(rows);
            for (std::size_t r = 0; r < rows; ++r) {
                if (cells.null[r])
                    continue;
                const std::int64_t ms = cellAt<std::int64_t>(values, r);
                std::int64_t days = ms / kMsPerDay;
                std::int64_t inDay = ms % kMsPerDay;
                if (inDay < 0) {
                    inDay += kMsPerDay;
                    --days;
                }
                const QDate d = dayInRange(days + kUnixEpochJulianDay) ? QDate::fromJulianDay(days + kUnixEpochJulianDay) : QDate();
                if (!d.isValid())
                    throw ProtocolError(QStringLiteral("column %1: row %2 is no date and time").arg(name).arg(r));
                cells.other[r] = QDateTime(d, QTime::fromMSecsSinceStartOfDay(static_cast<int>(inDay)));
            }
            break;
        default:
            break;
        }
    }
    t.loadColumn(c, std::move(cells));
}

} // namespace

bool canTravelColumnar(const DataTable &table)
{
    for (int c = 0; c < table.columnCount(); ++c)
        if (!travels(table.column(c).type))
            return false;
    return true;
}

void appendColumnar(QByteArray &out, const DataTable &t)
{
    if (t.columnCount() > kMaxTableColumns)
        throw ConversionError(QStringLiteral("a table of %1 columns exceeds the limit of %2").arg(t.columnCount()).arg(kMaxTableColumns));
    if (t.rowCount() > kMaxTableRows)
        throw ConversionError(QStringLiteral("a table of %1 rows exceeds the limit of %2").arg(t.rowCount()).arg(kMaxTableRows));
    const qsizetype start = out.size();
    // Room for all of it at once, guessing a byte per character of text and an eighth more for the letters
    // that take two: growing a buffer of megabytes step by step would copy it again and again.
    qsizetype hint = 12;
    const qsizetype rows = t.rowCount();
    for (int c = 0; c < t.columnCount(); ++c) {
        hint += 7 + t.column(c).name.size() * 3 + (rows + 7) / 8;
        if (t.column(c).type == DbxType::WideString) {
            qsizetype units = 0;
            for (int len : t.cells(c).length)
                units += len;
            hint += (rows + 1) * 4 + units + units / 8;
        } else {
            hint += rows * cellWidth(t.column(c).type);
        }
    }
    out.reserve(start + hint);
    try {
        Writer w(out);
        w.bytes(kMagic, 4);
        w.put(static_cast<std::uint32_t>(t.columnCount()));
        // A table without columns has no rows to carry, as in the JSON form.
        w.put(static_cast<std::uint32_t>(t.columnCount() == 0 ? 0 : t.rowCount()));
        for (int c = 0; c < t.columnCount(); ++c) {
            const DataColumn &col = t.column(c);
            if (!travels(col.type))
                throw ConversionError(QStringLiteral("column %1 of type %2 cannot travel in the columnar form")
                                          .arg(col.name, QLatin1String(dbxTypeName(col.type))));
            if (col.name.compare(QLatin1String("table"), Qt::CaseInsensitive) == 0 || t.indexOf(col.name) != c)
                throw ConversionError(QStringLiteral("column name %1 is used twice or reserved").arg(col.name));
            const QByteArray name = col.name.toUtf8();
            if (name.size() > std::numeric_limits<std::uint16_t>::max())
                throw ConversionError(QStringLiteral("a column name of %1 bytes is too long").arg(name.size()));
            w.put(static_cast<std::uint8_t>(col.type));
            w.put(static_cast<std::uint32_t>(std::max(col.size, 0)));
            w.put(static_cast<std::uint16_t>(name.size()));
            w.bytes(name.constData(), name.size());
        }
        for (int c = 0; c < t.columnCount(); ++c)
            writeColumn(w, t, c);
    } catch (...) {
        out.resize(start); // nothing half-written stays behind; the error goes on to the caller
        throw;
    }
}

QByteArray tableToColumnar(const DataTable &table)
{
    QByteArray out;
    appendColumnar(out, table);
    return out;
}

DataTable tableFromColumnar(const char *data, std::size_t size)
{
    Reader in(data, size);
    if (std::memcmp(in.take(4, "the header"), kMagic, 4) != 0)
        throw ProtocolError(QStringLiteral("a columnar table must start with TCT1"));
    const auto columns = in.get<std::uint32_t>("the header");
    const auto rows = in.get<std::uint32_t>("the header");
    if (columns > static_cast<std::uint32_t>(kMaxTableColumns))
        throw ProtocolError(QStringLiteral("%1 columns exceed the limit of %2").arg(columns).arg(kMaxTableColumns));
    if (rows > static_cast<std::uint32_t>(kMaxTableRows))
        throw ProtocolError(QStringLiteral("%1 rows exceed the limit of %2").arg(rows).arg(kMaxTableRows));
    if (columns == 0 && rows != 0)
        throw ProtocolError(QStringLiteral("a table without columns cannot have %1 rows").arg(rows));
    DataTable t;
    for (std::uint32_t c = 0; c < columns; ++c) {
        const int type = in.get<std::uint8_t>("a column description");
        const auto declared = in.get<std::uint32_t>("a column description");
        const auto nameLength = in.get<std::uint16_t>("a column description");
        const char *nameBytes = in.take(nameLength, "a column name");
        if (!simdjson::validate_utf8(nameBytes, nameLength))
            throw ProtocolError(QStringLiteral("column %1: its name is not valid UTF-8").arg(c));
        const QString name = QString::fromUtf8(nameBytes, nameLength);
        if (!isKnownDbxType(type) || !travels(static_cast<DbxType>(type)))
            throw ProtocolError(QStringLiteral("column %1 has type %2, which the columnar form does not carry").arg(name).arg(type));
        if (name.compare(QLatin1String("table"), Qt::CaseInsensitive) == 0 || t.indexOf(name) >= 0)
            throw ProtocolError(QStringLiteral("column name %1 is used twice or reserved").arg(name));
        t.addColumn(name, static_cast<DbxType>(type), static_cast<int>(std::min<std::uint32_t>(declared, INT32_MAX)));
    }
    for (int c = 0; c < t.columnCount(); ++c)
        readColumn(in, t, c, rows);
    if (in.left() != 0)
        throw ProtocolError(QStringLiteral("%1 bytes follow the last column of a columnar table").arg(in.left()));
    t.setRowCount(static_cast<int>(rows));
    return t;
}

} // namespace tarvik
