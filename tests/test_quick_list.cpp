// Order lists as people hand them over: pasted text of the shapes Excel, LibreOffice and e-mail give,
// .csv files in the two encodings Turkish Excel writes, and .xlsx workbooks written by a real writer
// (libxlsxwriter, the export's library), read back line by line.

#include "quick_list.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <xlsxwriter.h>

using namespace tarvik;
using namespace Qt::Literals::StringLiterals;

namespace {

struct Expected
{
    QString code;
    double quantity;
    bool ok = true;
};

std::string describe(const std::vector<ListLine> &lines)
{
    std::string out;
    for (const ListLine &l : lines)
        out += QStringLiteral("[%1] %2 × %3 %4\n").arg(l.source).arg(l.code).arg(l.quantity).arg(l.problem).toStdString();
    return out;
}

void expectLines(const std::vector<ListLine> &lines, const std::vector<Expected> &expected)
{
    ASSERT_EQ(lines.size(), expected.size()) << describe(lines);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(lines[i].code, expected[i].code) << describe(lines);
        EXPECT_EQ(lines[i].quantity, expected[i].quantity) << describe(lines);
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
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectLines(linesFromText(c.text), c.lines);
    }
    // The line numbers are the text's own, blank lines and headings counted.
    const auto lines = linesFromText(u"Kod;Adet\n\nBRK-1001;1\n"_s);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].source, 3);
}

TEST(QuickList, TooLongAListIsRefused)
{
    QString text;
    for (int i = 0; i <= kMaxListLines; ++i)
        text += u"KOD%1\t1\n"_s.arg(i);
    EXPECT_THROW(linesFromText(text), ListReadError);
}

TEST(QuickList, CsvFilesInUtf8AndWindows1254ReadAlike)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString text = u"Kod;Açıklama;Adet\r\nBRK-1001;Fren balatası;5\r\nŞKL-3003;Ğ yağ keçesi;2\r\n"_s;
    // The same text as Turkish Excel saves it (Windows-1254), byte by byte.
    const QByteArray turkish("Kod;A\xE7\xFDklama;Adet\r\nBRK-1001;Fren balatas\xFD;5\r\n\xDEKL-3003;\xD0 ya\xF0 ke\xE7"
                             "esi;2\r\n");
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
        expectLines(readListFile(f.fileName()), {{u"BRK-1001"_s, 5}, {u"ŞKL-3003"_s, 2}});
    }
}

TEST(QuickList, AWorkbookReadsBackItsFirstSheet)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray path = dir.filePath(u"liste.xlsx"_s).toUtf8();
    lxw_workbook *wb = workbook_new(path.constData());
    lxw_worksheet *first = workbook_add_worksheet(wb, "Sipariş");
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
            ADD_FAILURE() << "read";
        } catch (const ListReadError &e) {
            EXPECT_FALSE(e.message().isEmpty());
        }
    }
    EXPECT_THROW(readListFile(dir.filePath(u"yok.csv"_s)), ListReadError);
}

TEST(QuickList, CodesCompareFoldedAndWithoutPunctuation)
{
    EXPECT_EQ(foldSearchText(u"ğüşöçı iİ"), u"GUSOCI II"_s);
    EXPECT_EQ(codeKey(u"0 986-452.041"), codeKey(u"0986452041"));
    EXPECT_EQ(codeKey(u"şkl-3003"), u"SKL3003"_s);
}
