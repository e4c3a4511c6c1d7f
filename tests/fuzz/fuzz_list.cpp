// Order lists: the input's first byte chooses what the rest is. 0: a file as it came (.xlsx bytes when
// they look like a zip, else text); 1: pasted text; 2: the XML of a worksheet and, after the first NUL,
// of its shared strings, zipped here into a workbook so that the XML reading is reached past the zip's
// checksums. Whatever the input, reading ends with lines or a ListReadError, and every line holds what
// the list promises: a code of its own, a quantity whose problem is said.

#include "quick_list.h"

#include <zip.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

using namespace tarvik;

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_list: %s\n", what);
        std::abort();
    }
}

void checkLines(const std::vector<ListLine> &lines)
{
    check(static_cast<int>(lines.size()) <= kMaxListLines, "more lines than the limit");
    for (const ListLine &l : lines) {
        check(!l.code.isEmpty(), "a line without a code");
        check(l.code == l.code.trimmed(), "a code with blanks around it");
        check(std::isfinite(l.quantity), "a quantity that is not a number");
        if (l.problem.isEmpty())
            check(l.quantity >= 1 && l.quantity <= kMaxLineQuantity && l.quantity == std::trunc(l.quantity),
                  "a quantity out of range without a problem");
    }
}

QByteArray zipped(std::string_view sheet, std::string_view strings)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    check(buffer, "zip buffer");
    zip_source_keep(buffer);
    zip_t *z = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    check(z, "zip open");
    auto add = [z](const char *name, std::string_view bytes) {
        zip_source_t *s = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
        check(s && zip_file_add(z, name, s, ZIP_FL_OVERWRITE) >= 0, "zip add");
    };
    add("xl/worksheets/sheet1.xml", sheet);
    if (!strings.empty())
        add("xl/sharedStrings.xml", strings);
    check(zip_close(z) == 0, "zip close");
    QByteArray out;
    check(zip_source_open(buffer) == 0, "zip reopen");
    char chunk[4096];
    for (zip_int64_t n; (n = zip_source_read(buffer, chunk, sizeof chunk)) > 0;)
        out.append(chunk, static_cast<qsizetype>(n));
    zip_source_close(buffer);
    zip_source_free(buffer);
    zip_error_fini(&error);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    const QByteArray bytes(rest.data(), static_cast<qsizetype>(rest.size()));
    try {
        switch (data[0] % 3) {
        case 0:
            if (bytes.startsWith("PK")) {
                std::vector<int> sources;
                const auto rows = readXlsx(bytes, &sources);
                check(rows.size() == sources.size(), "rows and their numbers differ");
                checkLines(linesFromCells(rows, sources));
            } else {
                checkLines(linesFromText(decodeCsv(bytes)));
            }
            break;
        case 1: {
            const QString text = QString::fromUtf8(bytes);
            const auto rows = splitText(text);
            checkLines(linesFromCells(rows));
            break;
        }
        default: {
            const auto nul = rest.find('\0');
            const std::string_view sheet = rest.substr(0, nul);
            const std::string_view strings = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
            std::vector<int> sources;
            const auto rows = readXlsx(zipped(sheet, strings), &sources);
            check(rows.size() == sources.size(), "rows and their numbers differ");
            for (const Cells &r : rows)
                check(r.size() <= 256, "more columns than the limit");
            checkLines(linesFromCells(rows, sources));
        }
        }
    } catch (const ListReadError &) {
    }
    return 0;
}
