// Order lists as people hand them over: pasted text of the shapes Excel, LibreOffice and e-mail give,
// .csv files in the two encodings Turkish Excel writes and Excel's "Unicode Text", .xlsx workbooks written
// by real writers (libxlsxwriter, the export's library, and openpyxl, which does not calculate), .ods
// spreadsheets laid out as LibreOffice writes them, and the old .xls refused with advice, read back line
// by line.

#include "quick_list.h"
#include "workbook_reader.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <xlsxwriter.h>
#include <zip.h>

using namespace tarvik;
using namespace Qt::Literals::StringLiterals;

namespace {

// Checks that order lists become code-and-quantity lines, each carrying its own source row, a
// problem text and, for formulas, the formula text. Pasted text goes through linesFromText, files
// through readListFile, and raw OpenDocument bytes through readOds. Each test builds its input in
// memory or in a QTemporaryDir, with libxlsxwriter, with an in-memory libzip archive for .ods, or
// with python and openpyxl when they are installed. The input is read back and compared with
// expectLines against Expected rows. Expected's ok defaults to true, so a row lists false only
// when the reader must attach a problem.
struct Expected
{
    QString code;
    double quantity;
    bool ok = true;
};

// Renders every line as "[source] code × quantity problem", so a failed expectation prints the
// whole reading rather than just the one field that differed.
std::string describe(const std::vector<ListLine> &lines)
{
    std::string out;
    for (const ListLine &l : lines)
        out += QStringLiteral("[%1] %2 × %3 %4\n").arg(l.source).arg(l.code).arg(l.quantity).arg(l.problem).toStdString();
    return out;
}

void expectLines(const std::vector<ListLine> &lines, const std::vector<Expected> &expected)
{
    // ASSERT only leaves this helper, not the calling test, so a size mismatch skips the per-line
    // checks that would otherwise index past the end.
    ASSERT_EQ(lines.size(), expected.size()) << describe(lines);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(lines[i].code, expected[i].code) << describe(lines);
        EXPECT_EQ(lines[i].quantity, expected[i].quantity) << describe(lines);
        // A line counts as good exactly when its problem text is empty; the problem's wording is
        // checked separately, through formulaProblem, where it matters.
        EXPECT_EQ(lines[i].problem.isEmpty(), expected[i].ok) << describe(lines);
    }
}

} // namespace

TEST(QuickList, PastedShapesBecomeCodesAndQuantities)
{
    struct Case
    {
        const char *name;
        QString text;
        std::vector<Expected> lines;
    };
    // In these cases the quantity range is 1 to 10000 inclusive: 0, -2 and 10001 are flagged,
    // 10000 passes, and 1.5 is flagged as not whole. "1.000,00" reads as 1000, with the dot as a
    // thousands group and the comma as the decimal mark. A heading row is skipped only when it has
    // no digits.
    const std::vector<Case> cases = {
        {"Excel's tabs with a heading row and a blank line", u"Parça No\tAdet\r\nBRK-1001\t3\r\n\r\nFLT-2002\t12\r\n"_s,
         {{u"BRK-1001"_s, 3}, {u"FLT-2002"_s, 12}}},
        {"semicolons with decimal commas", u"BRK-1001;2,00\nFLT-2002;1,5\n"_s, {{u"BRK-1001"_s, 2}, {u"FLT-2002"_s, 1.5, false}}},
        {"commas, a quoted code", u"BRK-1001,4\n\"OEM,77\",2\n"_s, {{u"BRK-1001"_s, 4}, {u"OEM,77"_s, 2}}},
        {"blanks: the last number is the quantity, the words before it the code", u"0 986 452 041 2\nBRK-1001   7\n"_s,
         {{u"0 986 452 041"_s, 2}, {u"BRK-1001"_s, 7}}},
        {"a code alone counts one", u"BRK-1001\n"_s, {{u"BRK-1001"_s, 1}}},
        {"code, description, quantity from an estimate", u"BRK-1001\tÖn fren balatası\t2\n"_s, {{u"BRK-1001"_s, 2}}},
        {"Excel's text mark and a byte-order mark", u"\uFEFF'08690001\t1\n"_s, {{u"08690001"_s, 1}}},
        {"quantities out of range or not whole", u"BRK-1001\t0\nBRK-1002\t10001\nBRK-1003\t-2\nBRK-1004\t10000\n"_s,
         {{u"BRK-1001"_s, 0, false}, {u"BRK-1002"_s, 10001, false}, {u"BRK-1003"_s, -2, false}, {u"BRK-1004"_s, 10000}}},
        {"a code too short to search", u"AB\t2\n"_s, {{u"AB"_s, 2, false}}},
        {"a first row with digits is data, not headings", u"BRK-1001\tFren\n"_s, {{u"BRK-1001"_s, 1}}},
        {"thousands grouped", u"BRK-1001;1.000,00\n"_s, {{u"BRK-1001"_s, 1000}}},
    };
    // SCOPED_TRACE tags every failure inside the loop with the case name, since all cases share
    // one expectLines call site.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectLines(linesFromText(c.text), c.lines);
    }
    // The line numbers are the text's own, blank lines and headings counted.
    const auto lines = linesFromText(u"Kod;Adet\n\nBRK-1001;1\n"_s);
    // "Kod;Adet" is skipped as headings and the blank second line is skipped too, yet BRK-1001
    // keeps source 3, its position in the pasted text.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].source, 3);
}

TEST(QuickList, TooLongAListIsRefused)
{
    QString text;
    // The loop runs from 0 to kMaxListLines inclusive, which builds one line more than the limit,
    // so the throw proves the limit itself is refused rather than merely large counts.
    for (int i = 0; i <= kMaxListLines; ++i)
        text += u"KOD%1\t1\n"_s.arg(i);
    EXPECT_THROW(linesFromText(text), ListReadError);
}

TEST(QuickList, CsvFilesInUtf8AndWindows1254ReadAlike)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The heading row is "Kod;Açıklama;Adet", so in both encodings the first line is dropped. Each
    // data line takes its quantity from the last column, past the description.
    const QString text = u"Kod;Açıklama;Adet\r\nBRK-1001;Fren balatası;5\r\nŞKL-3003;Ğ yağ keçesi;2\r\n"_s;
    // The same text as Turkish Excel saves it (Windows-1254), byte by byte.
    const QByteArray turkish("Kod;A\xE7\xFDklama;Adet\r\nBRK-1001;Fren balatas\xFD;5\r\n\xDEKL-3003;\xD0 ya\xF0 ke\xE7"
                             "esi;2\r\n");
    // Plain UTF-8, UTF-8 with a byte-order mark, and the legacy single-byte bytes must all yield
    // the same two lines, so the reader has to pick the encoding from the bytes alone.
    const std::vector<std::pair<QString, QByteArray>> files = {
        {u"utf8.csv"_s, text.toUtf8()},
        {u"bom.csv"_s, "\xEF\xBB\xBF" + text.toUtf8()},
        {u"excel.csv"_s, turkish},
    };
    for (const auto &[name, bytes] : files) {
        SCOPED_TRACE(name.toStdString());
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        // The file is closed before reading, so its bytes are flushed. The Turkish Ş in the second
        // code only survives if the encoding was detected correctly.
        expectLines(readListFile(f.fileName()), {{u"BRK-1001"_s, 5}, {u"ŞKL-3003"_s, 2}});
    }
}

TEST(QuickList, AWorkbookReadsBackItsFirstSheet)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // libxlsxwriter takes a narrow path, so the temporary path is passed as UTF-8 and turned back
    // with fromUtf8 for readListFile.
    const QByteArray path = dir.filePath(u"liste.xlsx"_s).toUtf8();
    lxw_workbook *wb = workbook_new(path.constData());
    lxw_worksheet *first = workbook_add_worksheet(wb, "Sipariş");
    // The second sheet holds "NOT-THIS"; since only three lines are expected, its content must
    // never reach the result.
    lxw_worksheet *second = workbook_add_worksheet(wb, "Diğer");
    worksheet_write_string(first, 0, 0, "Parça No", nullptr);
    worksheet_write_string(first, 0, 1, "Açıklama", nullptr);
    worksheet_write_string(first, 0, 2, "Adet", nullptr);
    worksheet_write_string(first, 1, 0, "BRK-1001", nullptr);
    worksheet_write_string(first, 1, 1, "Fren balatası", nullptr);
    worksheet_write_number(first, 1, 2, 3, nullptr);
    // A barcode typed as a number, a quantity by formula, a row left empty, a code with Turkish letters.
    worksheet_write_number(first, 3, 0, 8690000000001.0, nullptr);
    worksheet_write_formula_num(first, 3, 2, "=1+1", nullptr, 2);
    worksheet_write_string(first, 4, 0, "ŞKL-3003", nullptr);
    worksheet_write_number(first, 4, 2, 1.5, nullptr);
    worksheet_write_string(second, 0, 0, "NOT-THIS", nullptr);
    ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);

    const auto lines = readListFile(QString::fromUtf8(path));
    expectLines(lines, {{u"BRK-1001"_s, 3}, {u"8690000000001"_s, 2}, {u"ŞKL-3003"_s, 1.5, false}});
    // libxlsxwriter rows are zero-based, so the barcode written at row 3 is the sheet's row 4, and
    // the empty row is counted.
    EXPECT_EQ(lines[1].source, 4); // the sheet's own row number
}

TEST(QuickList, FilesThatAreNoListSayWhy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Bad
    {
        const char *name;
        QByteArray bytes;
    };
    // One file is named as a workbook but is no readable archive; the other is binary data with
    // NUL bytes under a .csv name. Each must raise ListReadError with a non-empty message rather
    // than yield lines.
    const std::vector<Bad> bad = {
        {"bozuk.xlsx", "PK\x03\x04 this is no zip"},
        {"resim.csv", QByteArray("\x89PNG\r\n\x1a\n\0\0\0", 11)},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.name);
        QFile f(dir.filePath(QString::fromLatin1(b.name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(b.bytes);
        f.close();
        try {
            readListFile(f.fileName());
            // ADD_FAILURE instead of EXPECT_THROW, so that the caught exception's message can be
            // inspected in the catch.
            ADD_FAILURE() << "read";
        } catch (const ListReadError &e) {
            EXPECT_FALSE(e.message().isEmpty());
        }
    }
    // A path that does not exist is also reported through ListReadError, not by returning an empty
    // list.
    EXPECT_THROW(readListFile(dir.filePath(u"yok.csv"_s)), ListReadError);
}

TEST(QuickList, CodesCompareFoldedAndWithoutPunctuation)
{
    // Both the dotless ı and the dotted İ fold to a plain I, and the other Turkish letters fold to
    // their unaccented capitals.
    EXPECT_EQ(foldSearchText(u"ğüşöçı iİ"), u"GUSOCI II"_s);
    // Blanks, hyphens and dots are dropped, so a code typed with any grouping matches the bare
    // digits.
    EXPECT_EQ(codeKey(u"0 986-452.041"), codeKey(u"0986452041"));
    EXPECT_EQ(codeKey(u"şkl-3003"), u"SKL3003"_s);
}

namespace {

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile f(dir.filePath(name));
    // QFile closes when it goes out of scope at the return, so the bytes are on disk by the time
    // the caller opens the returned name.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
}

// A zip of named parts, the first one stored as OpenDocument wants its "mimetype".
QByteArray zipOf(const std::vector<std::pair<const char *, QByteArray>> &parts)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    // Keeping an extra reference lets the buffer survive zip_close, which releases the archive's
    // own hold on its source; the finished archive is then read back from it.
    zip_source_keep(buffer);
    zip_t *z = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    EXPECT_NE(z, nullptr);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // With a free flag of 0, libzip does not own these bytes. They are read at zip_close, so
        // the QByteArrays in parts must live until then, which they do for the whole call.
        zip_source_t *s = zip_source_buffer(z, parts[i].second.constData(), static_cast<zip_uint64_t>(parts[i].second.size()), 0);
        const zip_int64_t at = zip_file_add(z, parts[i].first, s, ZIP_FL_OVERWRITE);
        EXPECT_GE(at, 0);
        // Only the first part is stored uncompressed; ods always places "mimetype" first to match
        // that.
        if (i == 0)
            zip_set_file_compression(z, static_cast<zip_uint64_t>(at), ZIP_CM_STORE, 0);
    }
    EXPECT_EQ(zip_close(z), 0);
    QByteArray out;
    EXPECT_EQ(zip_source_open(buffer), 0);
    char chunk[4096];
    // Reads the finished archive in 4096-byte chunks until zip_source_read returns 0 at the end,
    // or a negative value on error.
    for (zip_int64_t n; (n = zip_source_read(buffer, chunk, sizeof chunk)) > 0;)
        out.append(chunk, static_cast<qsizetype>(n));
    zip_source_close(buffer);
    zip_source_free(buffer);
    zip_error_fini(&error);
    return out;
}

// One table of content.xml as LibreOffice writes it: columns and the rows below the data repeated to the
// sheet's end (16384 × 1048576).
QByteArray odsTable(const char *name, const char *style, const QByteArray &rows)
{
    // The closing row repeats a blank row 1048570 times whatever rows precede it. A reader that
    // expands blank repeats literally would blow up here, so this padding is part of what the
    // tests check.
    return QByteArray("<table:table table:name=\"") + name + "\" table:style-name=\"" + style
        + "\"><table:table-column table:style-name=\"co1\" table:number-columns-repeated=\"16384\" "
          "table:default-cell-style-name=\"Default\"/>"
        + rows
        + "<table:table-row table:style-name=\"ro1\" table:number-rows-repeated=\"1048570\"><table:table-cell "
          "table:number-columns-repeated=\"16384\"/></table:table-row></table:table>";
}

QByteArray odsCell(const char *text)
{
    return QByteArray("<table:table-cell office:value-type=\"string\" calcext:value-type=\"string\"><text:p>") + text
        + "</text:p></table:table-cell>";
}

QByteArray odsNumber(const char *value)
{
    return QByteArray("<table:table-cell office:value-type=\"float\" office:value=\"") + value + "\" calcext:value-type=\"float\"><text:p>"
        + value + "</text:p></table:table-cell>";
}

QByteArray odsRow(const QByteArray &cells, const char *extra = "")
{
    // `extra` lets a caller add attributes such as number-rows-repeated. Every row ends in 16380
    // repeated empty cells that the reader must not turn into data.
    return QByteArray("<table:table-row table:style-name=\"ro1\"") + extra + ">" + cells
        + "<table:table-cell table:number-columns-repeated=\"16380\"/></table:table-row>";
}

// An .ods of `tables` (content.xml's body), with table styles ta1 hidden and ta2 shown, and settings.xml
// naming `active` when it is given.
QByteArray ods(const QByteArray &tables, const char *active)
{
    const QByteArray content =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\" office:version=\"1.3\">"
        "<office:automatic-styles>"
        "<style:style style:name=\"ta1\" style:family=\"table\" style:master-page-name=\"Default\"><style:table-properties "
        "table:display=\"false\" style:writing-mode=\"lr-tb\"/></style:style>"
        "<style:style style:name=\"ta2\" style:family=\"table\" style:master-page-name=\"Default\"><style:table-properties "
        "table:display=\"true\" style:writing-mode=\"lr-tb\"/></style:style>"
        "</office:automatic-styles><office:body><office:spreadsheet>"
        "<table:calculation-settings table:automatic-find-labels=\"false\"/>"
        + tables + "</office:spreadsheet></office:body></office:document-content>";
    // The manifest always lists settings.xml, even when `active` is null and that part is left
    // out; the no-settings case reads that way.
    const QByteArray manifest =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest:manifest "
        "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.3\">"
        "<manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.3\" "
        "manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
        "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
        "<manifest:file-entry manifest:full-path=\"settings.xml\" manifest:media-type=\"text/xml\"/>"
        "</manifest:manifest>";
    std::vector<std::pair<const char *, QByteArray>> parts = {
        {"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
        {"content.xml", content},
        {"META-INF/manifest.xml", manifest},
    };
    // The settings also carry a Tables entry named "Gizli" with no bearing on which table is
    // active, so the reader must take the ActiveTable item rather than the first named table.
    if (active)
        parts.push_back({"settings.xml",
                         QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-settings "
                                    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                                    "xmlns:config=\"urn:oasis:names:tc:opendocument:xmlns:config:1.0\" office:version=\"1.3\">"
                                    "<office:settings><config:config-item-set config:name=\"ooo:view-settings\">"
                                    "<config:config-item-map-indexed config:name=\"Views\"><config:config-item-map-entry>"
                                    "<config:config-item config:name=\"ViewId\" config:type=\"string\">view1</config:config-item>"
                                    "<config:config-item-map-named config:name=\"Tables\"><config:config-item-map-entry "
                                    "config:name=\"Gizli\"><config:config-item config:name=\"CursorPositionX\" "
                                    "config:type=\"int\">0</config:config-item></config:config-item-map-entry>"
                                    "</config:config-item-map-named>"
                                    "<config:config-item config:name=\"ActiveTable\" config:type=\"string\">")
                             + active
                             + "</config:config-item></config:config-item-map-entry></config:config-item-map-indexed>"
                               "</config:config-item-set></office:settings></office:document-settings>"});
    return zipOf(parts);
}

} // namespace

TEST(QuickList, ExcelsUnicodeTextReadsInEitherByteOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // "Unicode Text" as Excel saves it: a byte-order mark, tabs, CRLF, a quoted cell where a tab is in it.
    const QString text = u"Parça No\tAçıklama\tAdet\r\nBRK-1001\tFren balatası\t5\r\nŞKL-3003\t\"Ğ yağ\tkeçesi\"\t2\r\n"_s;
    // Each QChar is one UTF-16 code unit, so splitting it into low and high bytes in either order
    // yields the two byte orders after their marks.
    QByteArray le("\xFF\xFE"), be("\xFE\xFF");
    for (QChar c : text) {
        le.append(static_cast<char>(c.unicode() & 0xFF)).append(static_cast<char>(c.unicode() >> 8));
        be.append(static_cast<char>(c.unicode() >> 8)).append(static_cast<char>(c.unicode() & 0xFF));
    }
    for (const auto &[name, bytes] : {std::pair{u"unicode-le.txt"_s, le}, std::pair{u"unicode-be.txt"_s, be}}) {
        SCOPED_TRACE(name.toStdString());
        const auto lines = readListFile(writeFile(dir, name, bytes));
        expectLines(lines, {{u"BRK-1001"_s, 5}, {u"ŞKL-3003"_s, 2}});
        EXPECT_EQ(lines[1].source, 3);
    }
    // UTF-16 that holds a NUL character is no text either.
    EXPECT_THROW(readListFile(writeFile(dir, u"nul.txt"_s, QByteArray("\xFF\xFE" "A\0\0\0B\0", 8))), ListReadError);
}

TEST(QuickList, AWorkbookIsReadFromTheSheetTheUserSees)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case
    {
        const char *name;
        // Sheet i also holds quantity i+1, so the expected quantity is recovered from the last
        // digit of the expected code.
        std::vector<bool> hidden; // per sheet; sheet i holds the code KOD-i
        int activate;             // -1: none (the first)
        QString code;
    };
    const std::vector<Case> cases = {
        {"a hidden first sheet, the second active", {true, false, false}, 1, u"KOD-1"_s},
        {"the third of three active", {false, false, false}, 2, u"KOD-2"_s},
        {"a hidden sheet, a later one active", {false, true, false}, 2, u"KOD-2"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray path = dir.filePath(QString::fromLatin1(c.name) + u".xlsx"_s).toUtf8();
        lxw_workbook *wb = workbook_new(path.constData());
        std::vector<lxw_worksheet *> sheets;
        for (std::size_t i = 0; i < c.hidden.size(); ++i) {
            lxw_worksheet *ws = workbook_add_worksheet(wb, nullptr);
            worksheet_write_string(ws, 0, 0, QStringLiteral("KOD-%1").arg(i).toUtf8().constData(), nullptr);
            worksheet_write_number(ws, 0, 1, static_cast<double>(i + 1), nullptr);
            sheets.push_back(ws);
        }
        // worksheet_activate runs before any worksheet_hide, since libxlsxwriter refuses to hide
        // the active sheet. With activate -1, the first sheet stays active.
        if (c.activate >= 0)
            worksheet_activate(sheets[static_cast<std::size_t>(c.activate)]);
        for (std::size_t i = 0; i < c.hidden.size(); ++i)
            if (c.hidden[i])
                worksheet_hide(sheets[i]);
        ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
        // digitValue of the code's last character gives the sheet index; for "KOD-2" at is 2 and
        // the expected quantity is 3.
        const int at = c.code.back().digitValue();
        expectLines(readListFile(QString::fromUtf8(path)), {{c.code, static_cast<double>(at + 1)}});
    }

    // A hidden sheet left active (libxlsxwriter will not write one; openpyxl does): the first visible one.
    const QString python = pythonWithOpenpyxl();
    // GTEST_SKIP here ends the test after the libxlsxwriter cases have already run and passed.
    if (python.isEmpty())
        GTEST_SKIP() << "python3 with openpyxl is not installed (scripts/deps.sh --tests)";
    const QString path = dir.filePath(u"gizli-etkin.xlsx"_s);
    QProcess p;
    // The script makes sheet 0 hidden and also active, then adds a visible sheet with KOD-1. The
    // reader must skip the hidden active sheet and fall to the first visible one.
    p.start(python, {u"-c"_s, uR"PY(
import sys, openpyxl
wb = openpyxl.Workbook()
wb.active.append(["KOD-0", 1])
wb.active.sheet_state = "hidden"
wb.create_sheet().append(["KOD-1", 2])
wb.active = 0
wb.save(sys.argv[1])
)PY"_s, path});
    // waitForFinished returns false on a timeout or a failed start, which stops the test before an
    // unwritten file is read.
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    expectLines(readListFile(path), {{u"KOD-1"_s, 2}});
}

TEST(QuickList, AFormulaWithoutItsValueIsALineProblem)
{
    const QString python = pythonWithOpenpyxl();
    if (python.isEmpty())
        GTEST_SKIP() << "python3 with openpyxl is not installed (scripts/deps.sh --tests)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // openpyxl writes formulas without calculating them, as many programs that make lists do.
    const QString path = dir.filePath(u"formul.xlsx"_s);
    QProcess p;
    p.start(python, {u"-c"_s, uR"PY(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.append(["Parça No", "Adet", "Tutar"])
ws.append(["BRK-1001", "=2*3"])
ws.append(["FLT-2002", 4, "=B3*10"])
ws.append(['=CONCATENATE("ŞKL-","3003")', 2])
ws.append(["=metin", 1])
ws["A5"].data_type = "s"
wb.save(sys.argv[1])
)PY"_s, path});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

    const auto lines = readListFile(path);
    // The quantity by formula and the code by formula have no value; a formula after the quantity does
    // not matter; a text that starts with "=" is a code.
    expectLines(lines, {{u"BRK-1001"_s, 1, false}, {u"FLT-2002"_s, 4}, {u"=CONCATENATE(\"ŞKL-\",\"3003\")"_s, 2, false}, {u"=metin"_s, 1}});
    EXPECT_EQ(lines[0].problem, formulaProblem());
    // The line keeps the unevaluated formula in its own field, separately from the problem text.
    EXPECT_EQ(lines[0].formula, u"=2*3"_s);
    EXPECT_EQ(lines[2].problem, formulaProblem());

    // The same in text: a .csv saved with its formulas, and the line as the window writes it back.
    for (const QString &text : {u"BRK-1001;=B2*2\n"_s, u"BRK-1001\t=2*3"_s, u"=A2&B2\t3"_s}) {
        SCOPED_TRACE(text.toStdString());
        const auto again = linesFromText(text);
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(again[0].problem, formulaProblem());
    }
    // Excel's text mark keeps an "=" a text.
    expectLines(linesFromText(u"'=BRK-1001\t2"_s), {{u"=BRK-1001"_s, 2}});
}

TEST(QuickList, AnOdsSpreadsheetIsReadFromTheTableTheUserSees)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The tables come in the order hidden "Gizli", shown "İlk", shown "Sipariş", so the fallback
    // to the first shown table lands on İlk, never on Gizli.
    const QByteArray hidden = odsTable("Gizli", "ta1", odsRow(odsCell("NOT-THIS") + odsNumber("5")));
    const QByteArray first = odsTable("İlk", "ta2", odsRow(odsCell("FIRST-SHOWN") + odsNumber("7")));
    const QByteArray order = odsTable(
        "Sipariş", "ta2",
        odsRow(odsCell("Parça No") + odsCell("Adet"))
            // A merged cell and the cell it covers, a comment that is no part of the text.
            + odsRow(odsCell("BRK-1001") + odsNumber("3")
                     + "<table:table-cell office:value-type=\"string\" table:number-columns-spanned=\"2\"><office:annotation>"
                       "<text:p>not this</text:p></office:annotation><text:p>birleşik</text:p></table:table-cell>"
                       "<table:covered-table-cell/>")
            + "<table:table-row table:style-name=\"ro1\"><table:table-cell table:number-columns-repeated=\"16384\"/></table:table-row>"
            // A barcode kept as a number, a quantity by formula with its value.
            + odsRow(odsNumber("8690000000001")
                     + "<table:table-cell table:formula=\"of:=2*3\" office:value-type=\"float\" office:value=\"6\" "
                       "calcext:value-type=\"float\"><text:p>6</text:p></table:table-cell>")
            // Blanks kept as LibreOffice writes them, a row repeated.
            + odsRow(odsCell("ŞKL <text:s/>3003") + odsNumber("2"), " table:number-rows-repeated=\"2\"")
            // A formula the file holds no value for.
            + odsRow(odsCell("FLT-2002") + "<table:table-cell table:formula=\"of:=[.B2]*2\"/>"));
    const QByteArray tables = hidden + first + order;
    // The rows are numbered headings 1, BRK-1001 2, blank 3, barcode 4, repeated ŞKL 5 and 6, and
    // FLT-2002 7. The repeated row therefore appears twice.
    const std::vector<Expected> orderLines = {
        {u"BRK-1001"_s, 3}, {u"8690000000001"_s, 6}, {u"ŞKL 3003"_s, 2}, {u"ŞKL 3003"_s, 2}, {u"FLT-2002"_s, 1, false}};
    struct Case
    {
        const char *name;
        const char *active;
        std::vector<Expected> lines;
    };
    const std::vector<Case> cases = {
        {"the active table", "Sipariş", orderLines},
        {"no settings: the first shown table", nullptr, {{u"FIRST-SHOWN"_s, 7}}},
        {"the active table hidden: the first shown one", "Gizli", {{u"FIRST-SHOWN"_s, 7}}},
        {"an active table that is not there", "Yok", {{u"FIRST-SHOWN"_s, 7}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto lines = readListFile(writeFile(dir, u"liste.ods"_s, ods(tables, c.active)));
        expectLines(lines, c.lines);
        // Only the active-table case has five lines, so the source and formula checks run for it
        // alone.
        if (c.lines.size() == orderLines.size()) {
            EXPECT_EQ(lines[1].source, 4); // the table's own row numbers
            EXPECT_EQ(lines[3].source, 6);
            EXPECT_EQ(lines[4].formula, u"=[.B2]*2"_s);
        }
    }
    // The kind is in the file, not in its name.
    expectLines(readListFile(writeFile(dir, u"liste.xlsx"_s, ods(tables, "Sipariş"))), orderLines);

    // Counts a hostile file inflates: a row repeated two billion times, cells repeated as often.
    const QByteArray inflated[] = {
        odsTable("A", "ta2", odsRow(odsCell("BRK-1001"), " table:number-rows-repeated=\"2000000000\"")),
        odsTable("A", "ta2",
                 "<table:table-row table:number-rows-repeated=\"2000000000\"><table:table-cell table:number-columns-repeated=\"2000000000\"/>"
                 "</table:table-row>"
                 + odsRow(odsCell("BRK-1001") + "<table:table-cell table:number-columns-repeated=\"2000000000\"><text:p>7</text:p></table:table-cell>")),
    };
    // Two billion repeats of a row holding a code would exceed the line limit, so the reader
    // throws rather than build them.
    EXPECT_THROW(readOds(ods(inflated[0], nullptr)), ListReadError);
    std::vector<int> sources;
    // The blank row's huge repeat adds only to the row count. The repeated "7" cell is cut at 256
    // cells, and the data row's source lands beyond 1000000, counting the blank repeat.
    const auto rows = readOds(ods(inflated[1], nullptr), &sources);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].size(), 256);
    EXPECT_GT(sources[0], 1000000);
}

TEST(QuickList, OldAndLockedExcelFilesSayWhatToDo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray ole("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0\0\0\0\0\0\0", 16);
    struct Case
    {
        const char *name;
        QByteArray bytes;
        QString message;
    };
    // The 16-byte header is followed by padding and the name Workbook in UTF-16, which gives the
    // old-format advice. The header alone under a .csv name gives the same advice, since the
    // content decides. The EncryptedPackage stream name gives the password advice, which names the
    // file.
    const std::vector<Case> cases = {
        {"eski.xls", ole + QByteArray(496, '\0') + QByteArray("W\0o\0r\0k\0b\0o\0o\0k\0", 16),
         u"Eski Excel biçimi (.xls) okunamıyor; dosyayı Excel'de .xlsx olarak kaydedip yeniden deneyin."_s},
        {"adsiz.csv", ole, u"Eski Excel biçimi (.xls) okunamıyor; dosyayı Excel'de .xlsx olarak kaydedip yeniden deneyin."_s},
        {"kilitli.xlsx", ole + QByteArray("E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0", 32),
         u"kilitli.xlsx parola ile korunuyor; Excel'de parolasını kaldırıp kaydedin ve yeniden deneyin."_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            readListFile(writeFile(dir, QString::fromLatin1(c.name), c.bytes));
            ADD_FAILURE() << "read";
        } catch (const ListReadError &e) {
            // The messages are compared in full, so any change to their wording must be made in
            // the expectations too.
            EXPECT_EQ(e.message(), c.message);
        }
    }
}
