// Tables in the columnar form (table frames): the same tables as the JSON form, a stable layout, and
// every malformed frame refused before anything is allocated for it.

#include "errors.h"
#include "frame.h"
#include "protocol.h"
#include "table_columnar.h"
#include "table_json.h"
#include "test_support.h"

#include <QDate>
#include <QDateTime>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace tarvik;

namespace {

DataTable everyType()
{
    DataTable t;
    t.addColumn(QStringLiteral("ADI"), DbxType::WideString, 60);
    t.addColumn(QStringLiteral("STOKNO"), DbxType::Int32);
    t.addColumn(QStringLiteral("BUYUK"), DbxType::Int64);
    t.addColumn(QStringLiteral("FIYAT"), DbxType::Double);
    t.addColumn(QStringLiteral("AKTIF"), DbxType::Boolean);
    t.addColumn(QStringLiteral("TARIH"), DbxType::Date);
    t.addColumn(QStringLiteral("ZAMAN"), DbxType::DateTime);
    t.appendRow({QStringLiteral("ığüşöçİĞÜŞÖÇ \"tırnak\" \\ \t 😀"), -2147483647 - 1, qlonglong(std::numeric_limits<qint64>::max()),
                 -0.000123, true, QDate(2026, 12, 11), QDateTime(QDate(2026, 12, 11), QTime(14, 5, 9, 123))});
    t.appendRow({});
    t.appendRow({QString(), 2147483647, qlonglong(std::numeric_limits<qint64>::min()), -0.0, false, QDate(1901, 3, 1),
                 QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59, 999))});
    // A byte order mark, a character outside the BMP at the end, a lone surrogate (written as U+FFFD by
    // both forms), an empty text that is not null.
    t.appendRow({QString(QString(QChar(0xFEFF)) + QStringLiteral("BOM ile")), 0, qlonglong(0), 1e21, true, QDate(9999, 12, 31),
                 QDateTime(QDate(2400, 2, 29), QTime(0, 0))});
    t.appendRow({QStringLiteral("𝄞"), 1, qlonglong(1), 5e-324, false, QVariant(), QVariant()});
    t.appendRow({QStringLiteral(""), 1, qlonglong(1), 0.1, false, QVariant(), QVariant()});
    return t;
}

// A 10,000-row table of stock-list shape: mostly ASCII codes, Turkish names, every tenth cell null.
DataTable stockLike(int rows)
{
    DataTable t;
    t.addColumn(QStringLiteral("STOK_STOKNO"), DbxType::Int32);
    t.addColumn(QStringLiteral("URETICIKODU"), DbxType::WideString);
    t.addColumn(QStringLiteral("ADI"), DbxType::WideString);
    t.addColumn(QStringLiteral("KAMPFIYAT"), DbxType::Double);
    for (int r = 0; r < rows; ++r)
        t.appendRow({r, QStringLiteral("0 986 %1").arg(r), r % 10 == 3 ? QVariant() : QStringLiteral("FREN BALATASI ÖN SOL %1").arg(r),
                     r % 10 == 0 ? QVariant(r * 0.25) : QVariant()});
    return t;
}

} // namespace

TEST(Columnar, TablesComeBackAsTheJsonFormBringsThem)
{
    const DataTable lone = [] {
        DataTable t;
        t.addColumn(QStringLiteral("S"), DbxType::WideString);
        t.appendRow({QString(QString(QChar(0xD800)) + QStringLiteral("x"))});
        return t;
    }();
    const DataTable noColumns;
    const DataTable noRows = [] {
        DataTable t;
        t.addColumn(QStringLiteral("ADI"), DbxType::WideString);
        t.addColumn(QStringLiteral("FIYAT"), DbxType::Double);
        return t;
    }();
    const struct
    {
        const char *name;
        DataTable table;
    } cases[] = {
        {"every type with nulls", everyType()},
        {"a lone surrogate", lone},
        {"no columns", noColumns},
        {"no rows", noRows},
        {"10,000 stock rows", stockLike(10000)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(canTravelColumnar(c.table));
        const DataTable viaColumnar = tableFromColumnar(tableToColumnar(c.table));
        const DataTable viaJson = tableFromJson(view(tableToJson(c.table)));
        EXPECT_EQ(viaColumnar, viaJson);
        for (int col = 0; col < c.table.columnCount(); ++col)
            for (int r = 0; r < c.table.rowCount(); ++r)
                EXPECT_EQ(viaColumnar.value(r, col), viaJson.value(r, col)) << r << "," << col;
        EXPECT_EQ(viaColumnar.rowCount(), c.table.rowCount());
        for (int col = 0; col < c.table.columnCount(); ++col) {
            EXPECT_EQ(viaColumnar.column(col).size, c.table.column(col).size);
            for (int r = 0; r < c.table.rowCount(); ++r) {
                if (c.table.column(col).type == DbxType::Double && !c.table.isNull(r, col)) {
                    EXPECT_EQ(std::signbit(viaColumnar.real(r, col)), std::signbit(c.table.real(r, col)));
                }
            }
        }
    }
    // Texts exactly as they were, apart from the lone surrogate both forms replace.
    const DataTable back = tableFromColumnar(tableToColumnar(everyType()));
    EXPECT_EQ(back, everyType());
    EXPECT_EQ(back.text(3, 0).front(), QChar(0xFEFF));
    EXPECT_FALSE(back.isNull(5, 0));
    EXPECT_TRUE(back.isNull(1, 0));
    EXPECT_EQ(tableFromColumnar(tableToColumnar(lone)).text(0, 0), QStringLiteral("\uFFFDx"));
}

// The layout documented in docs/protocol.md, written by hand outside this program.
TEST(Columnar, ReadsTheDocumentedLayout)
{
    const DataTable t = tableFromColumnar(readTestData("columnar_all_types.bin"));
    ASSERT_EQ(t.columnCount(), 8);
    ASSERT_EQ(t.rowCount(), 3);
    EXPECT_EQ(t.value(0, 0), QVariant(1));
    EXPECT_TRUE(t.isNull(1, 0));
    EXPECT_EQ(t.value(2, 0), QVariant(-7));
    EXPECT_EQ(t.value(0, 1), QVariant(qlonglong(1) << 40));
    EXPECT_EQ(t.value(1, 2), QVariant(false));
    EXPECT_TRUE(t.isNull(2, 2));
    EXPECT_EQ(t.value(0, 3), QVariant(12.5));
    EXPECT_EQ(t.value(2, 4), QVariant(QDate(1970, 1, 1)));
    EXPECT_EQ(t.value(2, 5), QVariant(QDateTime(QDate(1969, 12, 30), QTime(23, 59, 59, 999))));
    EXPECT_EQ(t.value(0, 6), QVariant(QStringLiteral("FREN BALATASI ÖN SOL")));
    EXPECT_EQ(t.value(2, 6), QVariant(QStringLiteral("ŞARJ DİNAMOSU 🚗")));
    EXPECT_EQ(t.column(6).size, 60);
    EXPECT_EQ(t.value(1, 7), QVariant(QString()));
    EXPECT_FALSE(t.isNull(1, 7));
    EXPECT_TRUE(t.isNull(2, 7));
    EXPECT_EQ(tableToColumnar(t), readTestData("columnar_all_types.bin"));
}

TEST(Columnar, MalformedFramesAreRefused)
{
    const QByteArray good = tableToColumnar(everyType());
    // Every cut of a good frame is refused, whatever its length.
    for (qsizetype n = 0; n < good.size(); ++n)
        EXPECT_THROW(tableFromColumnar(good.constData(), static_cast<std::size_t>(n)), ProtocolError) << n;

    const auto u32 = [](std::uint32_t v) -> QByteArray { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
    const auto header = [&](std::uint32_t columns, std::uint32_t rows) -> QByteArray { return QByteArray("TCT1") + u32(columns) + u32(rows); };
    const auto column = [&](DbxType type, const QByteArray &name) -> QByteArray {
        const std::uint16_t len = static_cast<std::uint16_t>(name.size());
        return QByteArray(1, char(type)) + u32(0) + QByteArray(reinterpret_cast<const char *>(&len), 2) + name;
    };
    const auto text = [&](std::vector<std::uint32_t> offsets, const QByteArray &bytes, char nulls = 0) -> QByteArray {
        QByteArray b(1, nulls);
        for (std::uint32_t o : offsets)
            b += u32(o);
        return b + bytes;
    };
    const struct
    {
        const char *name;
        QByteArray frame;
        const char *message;
    } cases[] = {
        {"another magic", QByteArray("TCT2") + u32(0) + u32(0), "must start with TCT1"},
        {"rows past the limit", header(1, kMaxTableRows + 1), "rows exceed the limit"},
        {"columns past the limit", header(kMaxTableColumns + 1, 0), "columns exceed the limit"},
        {"many rows announced, few bytes", header(1, 1'000'000) + column(DbxType::Double, "A") + QByteArray(16, 0), "ends inside"},
        {"rows without columns", header(0, 5), "without columns"},
        {"a blob column", header(1, 0) + column(DbxType::BinaryBlob, "A"), "does not carry"},
        {"an unknown type", header(1, 0) + column(DbxType(99), "A"), "does not carry"},
        {"names used twice", header(2, 0) + column(DbxType::Int32, "A") + column(DbxType::Int32, "a"), "used twice"},
        {"the reserved name", header(1, 0) + column(DbxType::Int32, "table"), "reserved"},
        {"a name that is not UTF-8", header(1, 0) + column(DbxType::Int32, "\xC3"), "not valid UTF-8"},
        {"offsets going back", header(1, 2) + column(DbxType::WideString, "A") + text({0, 3, 2}, "abc"), "go back"},
        {"a first offset past 0", header(1, 1) + column(DbxType::WideString, "A") + text({1, 3}, "abc"), "first text offset"},
        {"text that is not UTF-8", header(1, 1) + column(DbxType::WideString, "A") + text({0, 2}, "\xC3\x28"), "not valid UTF-8"},
        {"a cell inside a character", header(1, 2) + column(DbxType::WideString, "A") + text({0, 1, 2}, "\xC3\xB6"), "inside a character"},
        {"a null cell with text", header(1, 1) + column(DbxType::WideString, "A") + text({0, 1}, "x", 1), "carries text"},
        {"a Boolean of 2", header(1, 1) + column(DbxType::Boolean, "A") + QByteArray(1, 0) + QByteArray(1, 2), "no Boolean"},
        {"a date after the year 9999", header(1, 1) + column(DbxType::Date, "A") + QByteArray(1, 0) + QByteArray("\x00\x00\x00\x10\x00\x00\x00\x00", 8), "no date"},
        {"a NaN amount", header(1, 1) + column(DbxType::Double, "A") + QByteArray(1, 0) + QByteArray("\x00\x00\x00\x00\x00\x00\xF8\x7F", 8), "no finite number"},
        {"an infinite amount", header(1, 1) + column(DbxType::Double, "A") + QByteArray(1, 0) + QByteArray("\x00\x00\x00\x00\x00\x00\xF0\xFF", 8), "no finite number"},
        {"bytes after the last column", header(1, 1) + column(DbxType::Boolean, "A") + QByteArray(1, 0) + QByteArray(1, 1) + "x", "follow the last column"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            tableFromColumnar(c.frame);
            ADD_FAILURE() << "accepted";
        } catch (const ProtocolError &e) {
            EXPECT_NE(e.message().indexOf(QString::fromUtf8(c.message)), -1) << e.message().toStdString();
        }
    }
}

TEST(Columnar, TablesItCannotCarryTravelAsJsonInTheSameAnswer)
{
    DataTable picture;
    picture.addColumn(QStringLiteral("RESIM"), DbxType::BinaryBlob);
    picture.appendRow({QByteArray("\x89PNG", 4)});
    EXPECT_FALSE(canTravelColumnar(picture));
    EXPECT_THROW(tableToColumnar(picture), ConversionError);

    // What the JSON form cannot write, the columnar form does not write either, and nothing is left behind.
    DataTable amounts;
    amounts.addColumn(QStringLiteral("FIYAT"), DbxType::Double);
    amounts.appendRow({std::numeric_limits<double>::quiet_NaN()});
    QByteArray out("kept");
    EXPECT_THROW(appendColumnar(out, amounts), ConversionError);
    EXPECT_EQ(out, QByteArray("kept"));

    // An answer with one table of each kind: the stock list goes in a table frame, the other inside the JSON.
    const MethodInfo &m = methodInfo(MethodId::StokAraGetir);
    for (const DataTable &t : {stockLike(3), picture}) {
        std::vector<Value> values(static_cast<std::size_t>(m.ordinalCount()));
        values[static_cast<std::size_t>(m.resultOrdinal())] = t;
        std::vector<const QByteArray *> streams;
        std::vector<const DataTable *> tables;
        const QByteArray json = encodeResult(7, m, values, &streams, &tables);
        const bool columnar = canTravelColumnar(t);
        EXPECT_EQ(tables.size(), columnar ? 1u : 0u);
        MessageParser parser;
        Message message(parser, json, false);
        std::vector<std::pair<int, std::int64_t>> announced;
        ExecuteResult r = message.result(m, nullptr, &announced);
        EXPECT_EQ(announced.size(), columnar ? 1u : 0u);
        if (columnar) {
            EXPECT_EQ(announced[0], std::make_pair(m.resultOrdinal(), std::int64_t(3)));
            // A client that did not ask for the columnar form refuses such an answer.
            EXPECT_THROW(message.result(m, nullptr), ProtocolError);
        } else {
            EXPECT_EQ(std::get<DataTable>(r.values[static_cast<std::size_t>(m.resultOrdinal())]), t);
        }
    }
}
