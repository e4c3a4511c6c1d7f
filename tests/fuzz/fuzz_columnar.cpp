// Tables in the columnar form: the input is a table frame's payload. A table that was read is written and
// read back equal, and its second writing equals its first (the first may differ from the input only
// where the input carried values the form ignores, in null cells). It also travels as JSON equal, unless
// it holds a number JSON cannot write (NaN, infinity).

#include "fuzz_common.h"
#include "table_checks.h"

#include "datatable.h"
#include "errors.h"
#include "table_columnar.h"
#include "table_json.h"

#include <cmath>
#include <cstdint>

using namespace tarvik;
using tarvik::fuzz::check;
using tarvik::fuzz::fail;

namespace {

bool allFinite(const DataTable &t)
{
    for (int c = 0; c < t.columnCount(); ++c)
        if (t.column(c).type == DbxType::Double)
            for (int r = 0; r < t.rowCount(); ++r)
                if (!std::isfinite(t.real(r, c)))
                    return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    DataTable table;
    try {
        table = tableFromColumnar(reinterpret_cast<const char *>(data), size);
    } catch (const RemoteError &) {
        return 0;
    }
    check(table.columnCount() <= kMaxTableColumns, "more columns than the limit");
    check(table.rowCount() <= kMaxTableRows, "more rows than the limit");
    for (int c = 0; c < table.columnCount(); ++c)
        check(table.cellCount(c) == static_cast<std::size_t>(table.rowCount()), "column length differs from the row count");
    fuzz::checkAccessors(table);
    fuzz::checkRebuilt(table);

    QByteArray first;
    try {
        first = tableToColumnar(table);
    } catch (const RemoteError &e) {
        fail("tableToColumnar() refuses a table that tableFromColumnar() made", {}, e.what());
    }
    DataTable back;
    try {
        back = tableFromColumnar(first);
    } catch (const RemoteError &e) {
        fail("tableFromColumnar() refuses what tableToColumnar() wrote", {}, e.what());
    }
    check(back == table, "table differs after a round trip");
    check(tableToColumnar(back) == first, "the columnar form differs after a round trip");

    if (allFinite(table)) {
        DataTable fromJson;
        try {
            fromJson = tableFromJson(fuzz::view(tableToJson(table)));
        } catch (const RemoteError &e) {
            fail("the JSON form refuses a table the columnar form carries", {}, e.what());
        }
        check(fromJson == table, "table differs after the JSON form");
    }
    return 0;
}
