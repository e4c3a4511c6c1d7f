// Tables: the input is JSON text read as a table. A table that was read is written, read back and
// compared (JSON has no NaN, and doubles are written in the shortest form that reads back the same, so
// the tables must be equal); the second text must equal the first. A table that can travel in the
// columnar form comes back from it equal too.

#include "fuzz_common.h"
#include "table_checks.h"

#include "datatable.h"
#include "errors.h"
#include "table_columnar.h"
#include "table_json.h"

#include <QVariant>

#include <cstdint>
#include <string_view>
#include <vector>

using namespace tarvik;
using tarvik::fuzz::check;
using tarvik::fuzz::fail;
using tarvik::fuzz::checkAccessors;
using tarvik::fuzz::checkRebuilt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);

    DataTable table;
    try {
        table = tableFromJson(text);
    } catch (const RemoteError &) {
        return 0;
    }
    check(table.columnCount() <= kMaxTableColumns, "more columns than the limit");
    check(table.rowCount() <= kMaxTableRows, "more rows than the limit");
    for (int c = 0; c < table.columnCount(); ++c)
        check(table.cellCount(c) == static_cast<std::size_t>(table.rowCount()), "column length differs from the row count");
    checkAccessors(table);
    checkRebuilt(table);

    QByteArray first;
    try {
        first = tableToJson(table);
    } catch (const RemoteError &e) {
        fail("tableToJson() refuses a table that tableFromJson() made", text, e.what());
    }
    DataTable back;
    try {
        back = tableFromJson(fuzz::view(first));
    } catch (const RemoteError &e) {
        fail("tableToJson() wrote text that tableFromJson() refuses", fuzz::view(first), e.what());
    }
    check(back == table, "table differs after a round trip", text, fuzz::view(first));

    QByteArray second;
    try {
        second = tableToJson(back);
    } catch (const RemoteError &e) {
        fail("tableToJson() refuses a table read from its own text", fuzz::view(first), e.what());
    }
    check(first == second, "table text differs after a round trip", fuzz::view(first), fuzz::view(second));

    // The columnar form carries the same table.
    if (canTravelColumnar(table)) {
        QByteArray columnar;
        try {
            columnar = tableToColumnar(table);
        } catch (const RemoteError &e) {
            fail("tableToColumnar() refuses a table that tableFromJson() made", text, e.what());
        }
        DataTable fromColumnar;
        try {
            fromColumnar = tableFromColumnar(columnar);
        } catch (const RemoteError &e) {
            fail("tableFromColumnar() refuses what tableToColumnar() wrote", text, e.what());
        }
        check(fromColumnar == table, "table differs after the columnar form", text);
    }
    return 0;
}
