#pragma once
// Lists of parts to order as people hand them over: text pasted from a spreadsheet or an e-mail, a .csv
// or .txt file (Excel's "Unicode Text" too), an .xlsx or .ods workbook. Each becomes lines of a code and
// a quantity. Nothing here talks to the server;
// bad input gives lines that say what is wrong with them, or a ListReadError for a file that cannot be
// read at all.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <stdexcept>
#include <vector>

namespace tarvik {

class ListReadError : public std::runtime_error
{
public:
    explicit ListReadError(const QString &message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString &message() const { return message_; }

private:
    QString message_;
};

// The most lines a list may have; the rest of a longer one is refused.
inline constexpr int kMaxListLines = 5000;
// The largest quantity of one line, as the stock dialog allows.
inline constexpr int kMaxLineQuantity = 10000;

struct ListLine
{
    int source = 0;    // the line's number in the text, or its row number in the sheet (from 1)
    QString code;      // as given, without the blanks, quotes and Excel's text mark around it
    double quantity = 1;
    QString problem;   // why the line cannot be ordered as it is; empty when it can
    // The formula, from its "=", that the quantity was to come from when the file holds no value for it
    // (the problem then says so; written back as the line's text, it reads as the same problem).
    QString formula;
};

// The problem of a line whose code or quantity is a formula the file holds no value for (a workbook
// written by a program that does not calculate, a .csv saved with formulas).
inline const QString &formulaProblem()
{
    static const QString p = QStringLiteral("Formülün değeri yok; dosyayı Excel'de açıp kaydedin");
    return p;
}

using Cells = QStringList;

// Pasted text as rows of cells, one row per line (a row's `source` is its index + 1). A line is split on
// tabs when it has one (Excel, LibreOffice), else on semicolons (Turkish .csv), else on commas when a
// cell after the first is a plain number or the line has quotes, else on blanks: the last word is the
// quantity when it is a number and the words before it the code ("0 986 452 041 2"). Quoted cells as a
// .csv writes them ("a;b", "" for a quote) are read whole. A byte-order mark at the start is dropped.
std::vector<Cells> splitText(QStringView text);

// Rows of cells as lines. The first non-empty cell of a row is the code, the first number after it the
// quantity (1 when there is none). A cell that starts with "=" is a formula without its value (a text
// that starts so is given as Excel marks it, "'="): as the code, or met before the quantity, the line
// has formulaProblem(). Empty rows are skipped, and so is a first row that reads as headings
// (two cells or more, no number after the first, no digit in the first: "Parça No;Adet"). Raises
// ListReadError beyond kMaxListLines lines.
std::vector<ListLine> linesFromCells(const std::vector<Cells> &rows, const std::vector<int> &sources = {});
inline std::vector<ListLine> linesFromText(QStringView text) { return linesFromCells(splitText(text)); }

// A number as people write it: "3", "3,00", "3.0", "1.250,5", "1,250.5". False for anything else.
bool parseNumber(QStringView text, double &value);
// What is wrong with a quantity: empty when it is a whole number from 1 to kMaxLineQuantity.
QString quantityProblem(double quantity);

// The text of a .csv or .txt file: UTF-16 with its byte-order mark (Excel's "Unicode Text", little or big
// endian), UTF-8 (with or without its byte-order mark) when the bytes are valid UTF-8, else Windows-1254
// (Turkish Excel's own).
QString decodeCsv(const QByteArray &bytes);

// The sheet the user sees of an .xlsx workbook (a zip of XML parts) as rows of cell texts, each row with
// its row number in `sources`: the active sheet when it is a visible worksheet, else the first visible
// worksheet. Shared, inline and formula texts are read; numbers are written without an exponent when
// they are whole (a barcode stored as a number stays its digits); a formula without a value is given as
// "=" and its formula, a text that starts with "=" as "'=…" (see linesFromCells). Raises ListReadError
// for anything that is not a workbook it can read, or one too large (64 MiB per part, kMaxListLines
// rows, 256 columns).
std::vector<Cells> readXlsx(const QByteArray &workbook, std::vector<int> *sources = nullptr);
// The same of an OpenDocument spreadsheet (.ods, LibreOffice's own): the active table when it is shown,
// else the first shown one. Repeated rows and cells are read as many times as they count, within the
// limits above (empty ones are only counted).
std::vector<Cells> readOds(const QByteArray &spreadsheet, std::vector<int> *sources = nullptr);

// A list file's bytes as lines, by what they are: an .xlsx or .ods workbook (a zip), an old Excel file
// (.xls, refused with the advice to save it as .xlsx), else text (.csv, .txt). `fileName` names the file
// in messages. Raises ListReadError when they cannot be read.
std::vector<ListLine> readListBytes(const QByteArray &bytes, const QString &fileName);
// The file at `path` by readListBytes. Raises ListReadError when it cannot be read.
std::vector<ListLine> readListFile(const QString &path);

// The search box's key filter: the Turkish letters to their plain forms (ğ→g, ı→I, İ→I…), then upper case.
QString foldSearchText(QStringView typed);
// A code for comparing: folded, and letters and digits only ("0 986-452.041" and "0986452041" are one).
QString codeKey(QStringView code);

} // namespace tarvik
