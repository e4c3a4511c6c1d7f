// Order lists: the input's first byte chooses what the rest is. 0: a file as it came (a zip as .xlsx or
// .ods, an old .xls refused, else text in any of its encodings); 1: pasted text; 2: the XML of a worksheet
// and, after the first NUL, of its shared strings, zipped here into a workbook so that the XML reading is
// reached past the zip's checksums; 3: the same of an .ods, its content.xml and, after the first NUL, its
// settings.xml. Whatever the input, reading ends with lines or a ListReadError, and every line holds what
// the list promises: a code of its own, a quantity whose problem is said.

#include "quick_list.h"

#include <zip.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <utility>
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

QByteArray zipped(std::initializer_list<std::pair<const char *, std::string_view>> parts)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    check(buffer, "zip buffer");
    zip_source_keep(buffer);
    zip_t *z = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    check(z, "zip open");
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto &[name, bytes] = *(parts.begin() + i);
        if (bytes.empty() && i + 1 == parts.size())
            continue; // the part after the NUL, when there is none
        zip_source_t *s = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
        check(s && zip_file_add(z, name, s, ZIP_FL_OVERWRITE) >= 0, "zip add");
    }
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

void checkSheet(const std::vector<Cells> &rows, const std::vector<int> &sources)
{
    check(rows.size() == sources.size(), "rows and their numbers differ");
    for (const Cells &r : rows)
        check(r.size() <= 256, "more columns than the limit");
    checkLines(linesFromCells(rows, sources));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    const QByteArray bytes(rest.data(), static_cast<qsizetype>(rest.size()));
    try {
        switch (data[0] % 4) {
        case 0:
            checkLines(readListBytes(bytes, QStringLiteral("liste")));
            break;
        case 1: {
            const QString text = QString::fromUtf8(bytes);
            const auto rows = splitText(text);
            checkLines(linesFromCells(rows));
            break;
        }
        case 2:
        case 3: {
            const auto nul = rest.find('\0');
            const std::string_view first = rest.substr(0, nul);
            const std::string_view second = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
            std::vector<int> sources;
            const auto rows = data[0] % 4 == 2
                ? readXlsx(zipped({{"xl/worksheets/sheet1.xml", first}, {"xl/sharedStrings.xml", second}}), &sources)
                : readOds(zipped({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                                  {"content.xml", first},
                                  {"settings.xml", second}}),
                          &sources);
            checkSheet(rows, sources);
        }
        }
    } catch (const ListReadError &) {
    }
    return 0;
}
