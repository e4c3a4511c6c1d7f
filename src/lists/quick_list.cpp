#include "quick_list.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>

#include <expat.h>
#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tarvik {

namespace {

bool isPlainNumber(QStringView cell)
{
    double ignored = 0;
    return parseNumber(cell, ignored);
}

// One line split on `separator`, with quoted cells read whole.
Cells splitQuoted(QStringView line, QChar separator)
{
    Cells cells;
    QString cell;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < line.size() && line[i + 1] == u'"') {
                    cell += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                cell += c;
            }
        } else if (c == u'"' && cell.trimmed().isEmpty()) {
            quoted = true;
            cell.clear();
        } else if (c == separator) {
            cells << cell;
            cell.clear();
        } else {
            cell += c;
        }
    }
    cells << cell;
    return cells;
}

Cells splitLine(QStringView line)
{
    if (line.contains(u'\t'))
        return splitQuoted(line, u'\t');
    if (line.contains(u';'))
        return splitQuoted(line, u';');
    if (line.contains(u',')) {
        const Cells byComma = splitQuoted(line, u',');
        bool numberAfterFirst = false;
        for (qsizetype i = 1; i < byComma.size(); ++i)
            numberAfterFirst = numberAfterFirst || isPlainNumber(byComma[i].trimmed());
        if (numberAfterFirst || line.contains(u'"'))
            return byComma;
    }
    // Blanks: the last word is the quantity when it is a number, the words before it the code.
    const QStringList words = line.toString().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (words.size() >= 2 && isPlainNumber(words.last()))
        return {words.mid(0, words.size() - 1).join(u' '), words.last()};
    return {line.toString()};
}

QString cleanCode(QString code)
{
    code = code.trimmed();
    if (code.size() >= 2 && code.front() == u'"' && code.back() == u'"')
        code = code.mid(1, code.size() - 2).trimmed();
    if (code.startsWith(u'\'')) // Excel's mark of a number kept as text
        code = code.mid(1).trimmed();
    return code.simplified();
}

// A cell as a spreadsheet writes a formula whose value it does not hold (Excel's text mark "'" before an
// "=" makes it a text).
bool isFormula(QStringView cell)
{
    return cell.trimmed().startsWith(u'=');
}

bool hasDigit(QStringView s)
{
    for (QChar c : s)
        if (c.isDigit())
            return true;
    return false;
}

} // namespace

bool parseNumber(QStringView text, double &value)
{
    QString t = text.trimmed().toString();
    t.remove(u' ');
    if (t.isEmpty() || t.size() > 32)
        return false;
    for (QChar c : t)
        if (!c.isDigit() && c != u'.' && c != u',' && c != u'-' && c != u'+')
            return false;
    const qsizetype dot = t.lastIndexOf(u'.'), comma = t.lastIndexOf(u',');
    if (dot >= 0 && comma >= 0) {
        // Both: the later one is the decimal separator, the other groups thousands.
        const QChar group = dot > comma ? u',' : u'.';
        t.remove(group);
        t.replace(u',', u'.');
    } else {
        t.replace(u',', u'.');
    }
    if (t.count(u'.') > 1)
        return false;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

QString quantityProblem(double quantity)
{
    if (quantity >= 1 && quantity <= kMaxLineQuantity && quantity == std::trunc(quantity))
        return {};
    return QStringLiteral("Adet 1 ile %1 arasında bir tam sayı olmalı").arg(kMaxLineQuantity);
}

std::vector<Cells> splitText(QStringView text)
{
    if (text.startsWith(QChar(0xFEFF)))
        text = text.mid(1);
    std::vector<Cells> rows;
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        const QStringView line = text.mid(start, end - start);
        rows.push_back(line.trimmed().isEmpty() ? Cells{} : splitLine(line));
        if (end < text.size() && text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n')
            ++end;
        start = end + 1;
        if (static_cast<int>(rows.size()) > kMaxListLines * 4)
            throw ListReadError(QStringLiteral("Liste çok uzun: en çok %1 satır olabilir.").arg(kMaxListLines));
    }
    // The line break after the last line makes no row of its own.
    while (!rows.empty() && rows.back().isEmpty())
        rows.pop_back();
    return rows;
}

std::vector<ListLine> linesFromCells(const std::vector<Cells> &rows, const std::vector<int> &sources)
{
    std::vector<ListLine> lines;
    bool first = true;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        Cells cells;
        for (const QString &c : rows[r])
            cells << cleanCode(c);
        qsizetype codeAt = 0;
        while (codeAt < cells.size() && cells[codeAt].isEmpty())
            ++codeAt;
        if (codeAt == cells.size())
            continue;
        ListLine line;
        line.source = r < sources.size() ? sources[r] : static_cast<int>(r) + 1;
        line.code = cells[codeAt];
        // A formula without its value: the code, or a cell where the quantity may have been.
        bool noValue = isFormula(rows[r][codeAt]);
        bool counted = false;
        qsizetype nonEmpty = 0;
        for (qsizetype i = codeAt; i < cells.size(); ++i)
            nonEmpty += cells[i].isEmpty() ? 0 : 1;
        for (qsizetype i = codeAt + 1; i < cells.size() && !counted && line.formula.isEmpty(); ++i) {
            double q = 0;
            if (isFormula(rows[r][i])) {
                noValue = true;
                line.formula = cells[i];
            } else if (parseNumber(cells[i], q)) {
                line.quantity = q;
                counted = true;
            }
        }
        const bool wasFirst = std::exchange(first, false);
        if (wasFirst && nonEmpty >= 2 && !counted && !noValue && !hasDigit(line.code))
            continue; // headings
        if (static_cast<int>(lines.size()) >= kMaxListLines)
            throw ListReadError(QStringLiteral("Liste çok uzun: en çok %1 satır olabilir.").arg(kMaxListLines));
        if (noValue)
            line.problem = formulaProblem();
        else if (codeKey(line.code).size() < 3)
            line.problem = QStringLiteral("Kod en az 3 harf ya da rakam olmalı");
        else
            line.problem = quantityProblem(line.quantity);
        lines.push_back(std::move(line));
    }
    return lines;
}

QString decodeCsv(const QByteArray &bytes)
{
    // Excel's "Unicode Text" (and Notepad's "Unicode"): UTF-16 after its byte-order mark.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        return utf16(bytes.mid(2));
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text;
    QStringDecoder turkish("windows-1254");
    if (turkish.isValid())
        return turkish(bytes);
    // Without the system's converters: Windows-1254 is Latin-1 but for six letters (and the C1 range).
    QString latin = QString::fromLatin1(bytes);
    static const std::pair<char16_t, char16_t> differ[] = {{0xD0, u'Ğ'}, {0xDD, u'İ'}, {0xDE, u'Ş'},
                                                           {0xF0, u'ğ'}, {0xFD, u'ı'}, {0xFE, u'ş'}};
    for (QChar &c : latin)
        for (const auto &[from, to] : differ)
            if (c.unicode() == from)
                c = QChar(to);
    return latin;
}

// ---- .xlsx ----------------------------------------------------------------------------------------------

namespace {

constexpr qint64 kMaxPartBytes = qint64(64) << 20;
constexpr int kMaxColumns = 256;

struct ZipArchive
{
    zip_t *zip = nullptr;
    ~ZipArchive()
    {
        if (zip)
            zip_discard(zip);
    }

    bool has(const QString &name) const { return zip_name_locate(zip, name.toUtf8().constData(), 0) >= 0; }

    QByteArray read(const QString &name) const
    {
        const QByteArray n = name.toUtf8();
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat(zip, n.constData(), 0, &st) != 0)
            throw ListReadError(QStringLiteral("Çalışma kitabında %1 bölümü yok.").arg(name));
        if ((st.valid & ZIP_STAT_SIZE) && st.size > static_cast<zip_uint64_t>(kMaxPartBytes))
            throw ListReadError(QStringLiteral("Çalışma kitabının %1 bölümü çok büyük.").arg(name));
        std::unique_ptr<zip_file_t, int (*)(zip_file_t *)> f(zip_fopen(zip, n.constData(), 0), zip_fclose);
        if (!f)
            throw ListReadError(QStringLiteral("Çalışma kitabının %1 bölümü açılamadı: %2").arg(name, QString::fromUtf8(zip_strerror(zip))));
        QByteArray out;
        char buffer[65536];
        for (;;) {
            const zip_int64_t got = zip_fread(f.get(), buffer, sizeof buffer);
            if (got < 0)
                throw ListReadError(QStringLiteral("Çalışma kitabının %1 bölümü bozuk: %2").arg(name, QString::fromUtf8(zip_file_strerror(f.get()))));
            if (got == 0)
                break;
            if (out.size() + got > kMaxPartBytes)
                throw ListReadError(QStringLiteral("Çalışma kitabının %1 bölümü çok büyük.").arg(name));
            out.append(buffer, static_cast<qsizetype>(got));
        }
        return out;
    }
};

// An expat parse of one part; `Handler` gets start(name, attributes), end(name) and text(utf8, size).
template <class Handler>
void parseXml(const QByteArray &xml, const QString &part, Handler &h)
{
    struct Context
    {
        Handler *h;
        XML_Parser parser;
        bool doctype = false;
    };
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, void (*)(XML_Parser)> parser(XML_ParserCreate("UTF-8"), XML_ParserFree);
    if (!parser)
        throw ListReadError(QStringLiteral("Çalışma kitabı okunamadı: bellek yetmedi."));
    Context ctx{&h, parser.get()};
    XML_SetUserData(parser.get(), &ctx);
    XML_SetElementHandler(
        parser.get(),
        [](void *d, const XML_Char *name, const XML_Char **attrs) { static_cast<Context *>(d)->h->start(name, attrs); },
        [](void *d, const XML_Char *name) { static_cast<Context *>(d)->h->end(name); });
    XML_SetCharacterDataHandler(parser.get(), [](void *d, const XML_Char *s, int len) { static_cast<Context *>(d)->h->text(s, len); });
    // A workbook never declares a document type; one that does is refused before its entities are read.
    XML_SetStartDoctypeDeclHandler(parser.get(), [](void *d, const XML_Char *, const XML_Char *, const XML_Char *, int) {
        auto *c = static_cast<Context *>(d);
        c->doctype = true;
        XML_StopParser(c->parser, XML_FALSE);
    });
    const XML_Status status = XML_Parse(parser.get(), xml.constData(), static_cast<int>(xml.size()), XML_TRUE);
    if (ctx.doctype)
        throw ListReadError(QStringLiteral("Çalışma kitabının %1 bölümü bir belge türü tanımlıyor; okunmadı.").arg(part));
    if (h.failed())
        throw ListReadError(h.failure());
    if (status != XML_STATUS_OK)
        throw ListReadError(QStringLiteral("Çalışma kitabının %1 bölümü okunamadı: %2 (satır %3)")
                                .arg(part, QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(parser.get()))))
                                .arg(XML_GetCurrentLineNumber(parser.get())));
}

// The local part of an element or attribute name ("x:row" → "row").
std::string_view local(const char *name)
{
    std::string_view n(name);
    const auto colon = n.rfind(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

const char *attribute(const char **attrs, std::string_view name)
{
    for (int i = 0; attrs[i]; i += 2)
        if (local(attrs[i]) == name)
            return attrs[i + 1];
    return nullptr;
}

struct HandlerBase
{
    QString error;
    bool failed() const { return !error.isEmpty(); }
    const QString &failure() const { return error; }
};

// The sheets of workbook.xml in their order (relation id, hidden) and the active one's index.
struct WorkbookHandler : HandlerBase
{
    struct Sheet
    {
        QString id;
        bool hidden = false;
    };
    std::vector<Sheet> sheets;
    int activeTab = 0;
    bool viewSeen = false;
    void start(const char *name, const char **attrs)
    {
        const auto n = local(name);
        if (n == "sheet") {
            if (sheets.size() >= 4096) // Excel's own limit is far lower
                return;
            const char *id = attribute(attrs, "id");
            const char *state = attribute(attrs, "state");
            sheets.push_back({id ? QString::fromUtf8(id) : QString(), state && std::string_view(state) != "visible"});
        } else if (n == "workbookView" && !std::exchange(viewSeen, true)) {
            if (const char *tab = attribute(attrs, "activeTab"))
                activeTab = std::atoi(tab);
        }
    }
    void end(const char *) {}
    void text(const char *, int) {}
};

struct RelationsHandler : HandlerBase
{
    struct Target
    {
        QString path;
        bool worksheet = false; // not a chart sheet, a dialog sheet or a macro sheet
    };
    QHash<QString, Target> targets;
    void start(const char *name, const char **attrs)
    {
        if (local(name) != "Relationship")
            return;
        const char *id = attribute(attrs, "Id"), *target = attribute(attrs, "Target"), *type = attribute(attrs, "Type");
        if (id && target)
            targets.insert(QString::fromUtf8(id), {QString::fromUtf8(target), type && std::string_view(type).ends_with("/worksheet")});
    }
    void end(const char *) {}
    void text(const char *, int) {}
};

// Each <si> as its text: the <t> runs, without the phonetic runs (<rPh>).
struct SharedStringsHandler : HandlerBase
{
    QStringList strings;
    QByteArray current;
    int phonetic = 0;
    bool inText = false;
    void start(const char *name, const char **)
    {
        const auto n = local(name);
        if (n == "si")
            current.clear();
        else if (n == "rPh")
            ++phonetic;
        else if (n == "t")
            inText = true;
    }
    void end(const char *name)
    {
        const auto n = local(name);
        if (n == "si") {
            if (strings.size() >= kMaxListLines * kMaxColumns)
                error = QStringLiteral("Çalışma kitabında çok fazla metin var.");
            strings << QString::fromUtf8(current);
        } else if (n == "rPh") {
            --phonetic;
        } else if (n == "t") {
            inText = false;
        }
    }
    void text(const char *s, int len)
    {
        if (inText && phonetic == 0)
            current.append(s, len);
    }
};

// Column index of a cell reference ("C7" → 2); -1 when it has no letters.
int columnOf(const char *ref)
{
    int col = 0, letters = 0;
    for (; *ref; ++ref) {
        const char c = *ref;
        if (c >= 'A' && c <= 'Z')
            col = col * 26 + (c - 'A' + 1);
        else if (c >= 'a' && c <= 'z')
            col = col * 26 + (c - 'a' + 1);
        else
            break;
        if (++letters > 3)
            return kMaxColumns + 1;
    }
    return letters ? col - 1 : -1;
}

QString numberText(const QString &v)
{
    bool ok = false;
    const double d = v.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return v.trimmed();
    if (d == std::trunc(d) && std::fabs(d) < 1e15)
        return QString::number(static_cast<qint64>(d));
    return QString::number(d, 'g', 15);
}

struct SheetHandler : HandlerBase
{
    const QStringList *shared = nullptr;
    std::vector<Cells> rows;
    std::vector<int> sources;
    int rowNumber = 0;
    Cells row;
    bool inRow = false;
    int column = -1;
    QByteArray type;
    QByteArray value;
    QByteArray formula;
    bool hasFormula = false, hasValue = false;
    bool collecting = false, collectingFormula = false;
    bool inCell = false;
    int inlineDepth = 0;

    void start(const char *name, const char **attrs)
    {
        const auto n = local(name);
        if (n == "row") {
            const char *r = attribute(attrs, "r");
            const int given = r ? std::atoi(r) : 0;
            rowNumber = given > rowNumber ? given : rowNumber + 1;
            row.clear();
            inRow = true;
            column = -1;
        } else if (n == "c" && inRow) {
            const char *ref = attribute(attrs, "r");
            const int at = ref ? columnOf(ref) : -1;
            column = at >= 0 ? at : column + 1;
            const char *t = attribute(attrs, "t");
            type = t ? QByteArray(t) : QByteArray();
            value.clear();
            formula.clear();
            hasFormula = hasValue = false;
            inCell = true;
        } else if (inCell && n == "f") {
            hasFormula = collectingFormula = true;
        } else if (inCell && (n == "v" || (n == "t" && inlineDepth > 0))) {
            hasValue = hasValue || n == "v";
            collecting = true;
        } else if (inCell && n == "is") {
            ++inlineDepth;
        } else if (inCell && n == "rPh") {
            ++inlineDepth; // phonetic runs of an inline string are not its text
            collecting = false;
        }
    }

    void end(const char *name)
    {
        const auto n = local(name);
        if (n == "v" || n == "t") {
            collecting = false;
        } else if (n == "f") {
            collectingFormula = false;
        } else if (n == "is" || n == "rPh") {
            --inlineDepth;
        } else if (n == "c" && inCell) {
            inCell = false;
            if (column < 0 || column >= kMaxColumns)
                return;
            QString text;
            const QString raw = QString::fromUtf8(value);
            const bool textType = type == "s" || type == "inlineStr" || type == "str";
            // No value, or an empty one where only a text may be empty.
            const bool unvalued = hasFormula && (!hasValue || (raw.isEmpty() && !textType));
            if (unvalued) {
                // Written by a program that does not calculate: the formula as Excel shows it.
                text = QStringLiteral("=") + QString::fromUtf8(formula);
            } else if (type == "s") {
                bool ok = false;
                const int index = raw.trimmed().toInt(&ok);
                if (!ok || index < 0 || !shared || index >= shared->size()) {
                    error = QStringLiteral("Çalışma kitabının satır %1 hücresi olmayan bir metne bakıyor.").arg(rowNumber);
                    return;
                }
                text = shared->at(index);
            } else if (type == "inlineStr" || type == "str" || type == "e") {
                text = raw;
            } else if (type == "b") {
                text = raw.trimmed() == u"1" ? QStringLiteral("1") : QStringLiteral("0");
            } else {
                text = numberText(raw);
            }
            if (textType && !unvalued && text.trimmed().startsWith(u'='))
                text.prepend(u'\''); // a text, not a formula
            while (row.size() <= column)
                row << QString();
            row[column] = text;
        } else if (n == "row" && inRow) {
            inRow = false;
            bool empty = true;
            for (const QString &c : row)
                empty = empty && c.trimmed().isEmpty();
            if (empty)
                return;
            if (static_cast<int>(rows.size()) >= kMaxListLines) {
                error = QStringLiteral("Liste çok uzun: en çok %1 satır olabilir.").arg(kMaxListLines);
                return;
            }
            rows.push_back(row);
            sources.push_back(rowNumber);
        }
    }

    void text(const char *s, int len)
    {
        QByteArray *into = collecting && inlineDepth <= 1 ? &value : collectingFormula ? &formula : nullptr;
        if (!into)
            return;
        if (into->size() + len > (1 << 20)) {
            error = QStringLiteral("Çalışma kitabının satır %1 hücresi çok uzun.").arg(rowNumber);
            return;
        }
        into->append(s, len);
    }
};

QString normalisePath(QString target)
{
    if (target.startsWith(u'/'))
        return target.mid(1);
    QString path = QStringLiteral("xl/") + target;
    // "xl/../x" and "xl/./x" as a zip stores them
    QStringList parts;
    for (const QString &p : path.split(u'/')) {
        if (p == u"..") {
            if (!parts.isEmpty())
                parts.removeLast();
        } else if (p != u"." && !p.isEmpty()) {
            parts << p;
        }
    }
    return parts.join(u'/');
}

// The zip of a workbook; `kind` names it in the message when the bytes are none.
void openZip(ZipArchive &archive, const QByteArray &bytes, const QString &kind)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_buffer_create(bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        throw ListReadError(QStringLiteral("Çalışma kitabı okunamadı: bellek yetmedi."));
    }
    archive.zip = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive.zip) {
        zip_source_free(source);
        const QString why = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw ListReadError(QStringLiteral("Dosya bir %1 değil: %2").arg(kind, why));
    }
    zip_error_fini(&error);
}

// ---- .ods ----

// A count as a table writes it ("table:number-columns-repeated"): 1 when missing or not a count, at most
// `most` (a hostile file may say two billion).
qint64 repeatCount(const char *text, qint64 most)
{
    if (!text)
        return 1;
    char *end = nullptr;
    const long long n = std::strtoll(text, &end, 10);
    if (end == text || n < 1)
        return 1;
    return n > most ? most : n;
}

// Row numbers go at most this far (a spreadsheet has about a million rows), so that a hostile count keeps
// them well inside an int; rows past it are still read, numbered so.
constexpr qint64 kMaxRowNumber = qint64(1) << 24;

// The active table's name in settings.xml ("ActiveTable" of the first view).
struct OdsSettingsHandler : HandlerBase
{
    QByteArray active;
    bool inActive = false, seen = false;
    void start(const char *name, const char **attrs)
    {
        if (local(name) != "config-item" || seen)
            return;
        const char *n = attribute(attrs, "name");
        inActive = n && std::string_view(n) == "ActiveTable";
    }
    void end(const char *name)
    {
        if (local(name) == "config-item" && inActive) {
            inActive = false;
            seen = true;
        }
    }
    void text(const char *s, int len)
    {
        if (inActive && active.size() + len <= 4096)
            active.append(s, len);
    }
};

// The tables of content.xml in their order, each with whether it is shown (its automatic style's
// table:display, which comes before the body).
struct OdsTablesHandler : HandlerBase
{
    struct Table
    {
        QByteArray name;
        bool hidden = false;
    };
    QHash<QByteArray, bool> hiddenStyles;
    QByteArray style; // the table style being read
    std::vector<Table> tables;
    int tableDepth = 0;
    void start(const char *name, const char **attrs)
    {
        const auto n = local(name);
        if (n == "style") {
            const char *family = attribute(attrs, "family"), *styleName = attribute(attrs, "name");
            style = family && std::string_view(family) == "table" && styleName ? QByteArray(styleName) : QByteArray();
        } else if (n == "table-properties" && !style.isEmpty()) {
            const char *display = attribute(attrs, "display");
            if (display && std::string_view(display) == "false" && hiddenStyles.size() < 100000)
                hiddenStyles.insert(style, true);
        } else if (n == "table") {
            if (tableDepth++ == 0 && tables.size() < 100000) {
                const char *tableName = attribute(attrs, "name"), *tableStyle = attribute(attrs, "style-name");
                tables.push_back({tableName ? QByteArray(tableName) : QByteArray(),
                                  tableStyle && hiddenStyles.value(QByteArray(tableStyle))});
            }
        }
    }
    void end(const char *name)
    {
        const auto n = local(name);
        if (n == "style")
            style.clear();
        else if (n == "table")
            --tableDepth;
    }
    void text(const char *, int) {}
};

// The rows of table number `wanted` (from 0) of content.xml.
struct OdsSheetHandler : HandlerBase
{
    int wanted = 0;
    int tableIndex = -1;
    int tableDepth = 0;
    bool inTable = false; // in the wanted table, outside any table within it
    std::vector<Cells> rows;
    std::vector<int> sources;
    qint64 rowNumber = 0; // of the last row read
    qint64 rowRepeat = 1;
    Cells row;
    bool inRow = false;
    qint64 column = 0; // where the next cell goes
    // The cell being read.
    int cellDepth = 0; // elements open inside it, the cell itself counted
    qint64 cellRepeat = 1;
    QByteArray valueType, value, formula, content;
    bool inParagraph = false;
    int paragraphs = 0;
    int paragraphDepth = 0;

    void addText(const char *s, qsizetype len)
    {
        if (content.size() + len > (1 << 20)) {
            error = QStringLiteral("Çalışma kitabının satır %1 hücresi çok uzun.").arg(rowNumber + 1);
            return;
        }
        content.append(s, len);
    }

    void start(const char *name, const char **attrs)
    {
        const auto n = local(name);
        if (n == "table") {
            if (++tableDepth == 1)
                ++tableIndex;
            inTable = tableDepth == 1 && tableIndex == wanted;
            return;
        }
        if (!inTable)
            return;
        if (cellDepth > 0) {
            ++cellDepth;
            if (n == "p" && cellDepth == 2) {
                inParagraph = true;
                paragraphDepth = cellDepth;
                if (paragraphs++ > 0)
                    addText("\n", 1);
            } else if (inParagraph && n == "s") {
                const qint64 spaces = repeatCount(attribute(attrs, "c"), 1024);
                addText(QByteArray(spaces, ' ').constData(), spaces);
            } else if (inParagraph && n == "tab") {
                addText("\t", 1);
            } else if (inParagraph && n == "line-break") {
                addText("\n", 1);
            }
            return;
        }
        if (n == "table-row") {
            inRow = true;
            row.clear();
            column = 0;
            rowRepeat = repeatCount(attribute(attrs, "number-rows-repeated"), kMaxRowNumber);
        } else if (inRow && (n == "table-cell" || n == "covered-table-cell")) {
            cellDepth = 1;
            cellRepeat = repeatCount(attribute(attrs, "number-columns-repeated"), kMaxColumns);
            const char *type = attribute(attrs, "value-type");
            valueType = type ? QByteArray(type) : QByteArray();
            const char *v = attribute(attrs, "value");
            value = v ? QByteArray(v) : QByteArray();
            const char *f = attribute(attrs, "formula");
            formula = f ? QByteArray(f) : QByteArray();
            content.clear();
            paragraphs = 0;
            inParagraph = false;
        }
    }

    void end(const char *name)
    {
        const auto n = local(name);
        if (n == "table") {
            --tableDepth;
            inTable = tableDepth == 1 && tableIndex == wanted;
            return;
        }
        if (!inTable)
            return;
        if (cellDepth > 1) {
            if (inParagraph && cellDepth == paragraphDepth)
                inParagraph = false;
            --cellDepth;
            return;
        }
        if (cellDepth == 1) {
            cellDepth = 0;
            endCell();
        } else if (n == "table-row" && inRow) {
            inRow = false;
            endRow();
        }
    }

    void endCell()
    {
        QString cell;
        const bool number = valueType == "float" || valueType == "percentage" || valueType == "currency";
        if (!formula.isEmpty() && (valueType.isEmpty() || (number && value.isEmpty()))) {
            // A formula the file holds no value for: as Excel shows it ("of:=[.A1]*2" → "=[.A1]*2").
            const QString f = QString::fromUtf8(formula);
            const qsizetype eq = f.indexOf(u'=');
            cell = eq >= 0 && eq <= 8 ? f.mid(eq) : QStringLiteral("=") + f;
        } else if (number && !value.isEmpty()) {
            cell = numberText(QString::fromUtf8(value));
        } else {
            cell = QString::fromUtf8(content);
            if (cell.trimmed().startsWith(u'='))
                cell.prepend(u'\''); // a text, not a formula
        }
        for (qint64 i = 0; i < cellRepeat && column < kMaxColumns; ++i, ++column) {
            if (cell.isEmpty())
                continue;
            while (row.size() <= column)
                row << QString();
            row[column] = cell;
        }
    }

    void endRow()
    {
        bool empty = true;
        for (const QString &c : row)
            empty = empty && c.trimmed().isEmpty();
        if (empty) {
            rowNumber = std::min(rowNumber + rowRepeat, kMaxRowNumber);
            return;
        }
        for (qint64 i = 0; i < rowRepeat; ++i) {
            if (static_cast<int>(rows.size()) >= kMaxListLines) {
                error = QStringLiteral("Liste çok uzun: en çok %1 satır olabilir.").arg(kMaxListLines);
                return;
            }
            rowNumber = std::min(rowNumber + 1, kMaxRowNumber);
            rows.push_back(row);
            sources.push_back(static_cast<int>(rowNumber));
        }
    }

    void text(const char *s, int len)
    {
        if (inParagraph)
            addText(s, len);
    }
};

// Whether a zip is an OpenDocument file (its content in content.xml) rather than an .xlsx; by the name
// when it is no zip that opens.
bool isOpenDocument(const QByteArray &bytes, const QString &suffix)
{
    try {
        ZipArchive archive;
        openZip(archive, bytes, QString());
        return archive.has(QStringLiteral("content.xml")) && !archive.has(QStringLiteral("xl/workbook.xml"))
            && !archive.has(QStringLiteral("[Content_Types].xml"));
    } catch (const ListReadError &) {
        return suffix == u"ods";
    }
}

} // namespace

std::vector<Cells> readXlsx(const QByteArray &workbook, std::vector<int> *sources)
{
    ZipArchive archive;
    openZip(archive, workbook, QStringLiteral("Excel çalışma kitabı (.xlsx)"));

    QString sheetPath = QStringLiteral("xl/worksheets/sheet1.xml");
    if (archive.has(QStringLiteral("xl/workbook.xml")) && archive.has(QStringLiteral("xl/_rels/workbook.xml.rels"))) {
        WorkbookHandler book;
        parseXml(archive.read(QStringLiteral("xl/workbook.xml")), QStringLiteral("xl/workbook.xml"), book);
        RelationsHandler rels;
        parseXml(archive.read(QStringLiteral("xl/_rels/workbook.xml.rels")), QStringLiteral("xl/_rels/workbook.xml.rels"), rels);
        // The sheet the user sees: the active one when it is a visible worksheet (Excel keeps it so), else
        // the first visible worksheet, else the first worksheet.
        auto worksheet = [&](std::size_t i) { return rels.targets.value(book.sheets[i].id).worksheet; };
        std::optional<std::size_t> chosen;
        const auto active = static_cast<std::size_t>(book.activeTab);
        if (book.activeTab >= 0 && active < book.sheets.size() && !book.sheets[active].hidden && worksheet(active))
            chosen = active;
        for (std::size_t i = 0; i < book.sheets.size() && !chosen; ++i)
            if (!book.sheets[i].hidden && worksheet(i))
                chosen = i;
        for (std::size_t i = 0; i < book.sheets.size() && !chosen; ++i)
            if (worksheet(i))
                chosen = i;
        const QString target = chosen ? rels.targets.value(book.sheets[*chosen].id).path : QString();
        if (!target.isEmpty())
            sheetPath = normalisePath(target);
    }
    if (!archive.has(sheetPath))
        throw ListReadError(QStringLiteral("Çalışma kitabında okunacak bir sayfa yok."));

    SharedStringsHandler strings;
    if (archive.has(QStringLiteral("xl/sharedStrings.xml")))
        parseXml(archive.read(QStringLiteral("xl/sharedStrings.xml")), QStringLiteral("xl/sharedStrings.xml"), strings);
    SheetHandler sheet;
    sheet.shared = &strings.strings;
    parseXml(archive.read(sheetPath), sheetPath, sheet);
    if (sources)
        *sources = std::move(sheet.sources);
    return std::move(sheet.rows);
}

std::vector<Cells> readOds(const QByteArray &spreadsheet, std::vector<int> *sources)
{
    ZipArchive archive;
    openZip(archive, spreadsheet, QStringLiteral("OpenDocument hesap tablosu (.ods)"));
    if (archive.has(QStringLiteral("mimetype"))) {
        const QByteArray type = archive.read(QStringLiteral("mimetype")).trimmed();
        if (!type.startsWith("application/vnd.oasis.opendocument.spreadsheet"))
            throw ListReadError(QStringLiteral("Dosya bir hesap tablosu değil."));
    }
    const QString contentPart = QStringLiteral("content.xml");
    if (!archive.has(contentPart))
        throw ListReadError(QStringLiteral("Çalışma kitabında okunacak bir sayfa yok."));
    QByteArray active;
    if (archive.has(QStringLiteral("settings.xml"))) {
        OdsSettingsHandler settings;
        parseXml(archive.read(QStringLiteral("settings.xml")), QStringLiteral("settings.xml"), settings);
        active = settings.active.trimmed();
    }
    const QByteArray content = archive.read(contentPart);
    OdsTablesHandler tables;
    parseXml(content, contentPart, tables);
    // The table the user sees: the active one when it is shown, else the first shown one, else the first.
    std::optional<std::size_t> chosen;
    for (std::size_t i = 0; i < tables.tables.size() && !chosen && !active.isEmpty(); ++i)
        if (tables.tables[i].name == active && !tables.tables[i].hidden)
            chosen = i;
    for (std::size_t i = 0; i < tables.tables.size() && !chosen; ++i)
        if (!tables.tables[i].hidden)
            chosen = i;
    if (!chosen && !tables.tables.empty())
        chosen = 0;
    if (!chosen)
        throw ListReadError(QStringLiteral("Çalışma kitabında okunacak bir sayfa yok."));
    OdsSheetHandler sheet;
    sheet.wanted = static_cast<int>(*chosen);
    parseXml(content, contentPart, sheet);
    if (sources)
        *sources = std::move(sheet.sources);
    return std::move(sheet.rows);
}

std::vector<ListLine> readListBytes(const QByteArray &bytes, const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    // An OLE2 compound file: Excel 97-2003's .xls, or an .xlsx locked with a password (Excel wraps it so).
    if (bytes.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) {
        if (bytes.contains(QByteArray("E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0", 32)))
            throw ListReadError(QStringLiteral("%1 parola ile korunuyor; Excel'de parolasını kaldırıp kaydedin ve yeniden deneyin.").arg(fileName));
        throw ListReadError(QStringLiteral("Eski Excel biçimi (.xls) okunamıyor; dosyayı Excel'de .xlsx olarak kaydedip yeniden deneyin."));
    }
    if (suffix == u"xlsx" || suffix == u"ods" || bytes.startsWith("PK\x03\x04")) {
        std::vector<int> rowsAt;
        std::vector<Cells> rows;
        rows = isOpenDocument(bytes, suffix) ? readOds(bytes, &rowsAt) : readXlsx(bytes, &rowsAt);
        return linesFromCells(rows, rowsAt);
    }
    const QString text = decodeCsv(bytes);
    if (text.contains(QChar(0)) || (!bytes.startsWith("\xFF\xFE") && !bytes.startsWith("\xFE\xFF") && bytes.contains('\0')))
        throw ListReadError(QStringLiteral("%1 bir metin ya da Excel dosyası değil.").arg(fileName));
    return linesFromText(text);
}

std::vector<ListLine> readListFile(const QString &path)
{
    QFile f(path);
    const QString name = QFileInfo(path).fileName();
    if (!f.open(QIODevice::ReadOnly))
        throw ListReadError(QStringLiteral("%1 açılamadı: %2").arg(name, f.errorString()));
    if (f.size() > kMaxPartBytes)
        throw ListReadError(QStringLiteral("%1 bir sipariş listesi için çok büyük.").arg(name));
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw ListReadError(QStringLiteral("%1 okunamadı: %2").arg(name, f.errorString()));
    return readListBytes(bytes, name);
}

QString foldSearchText(QStringView typed)
{
    static const std::pair<char16_t, char16_t> letters[] = {{u'ğ', u'g'}, {u'ü', u'u'}, {u'ş', u's'}, {u'ö', u'o'},
                                                            {u'ç', u'c'}, {u'Ğ', u'G'}, {u'Ü', u'U'}, {u'Ş', u'S'},
                                                            {u'İ', u'I'}, {u'Ö', u'O'}, {u'Ç', u'C'}, {u'ı', u'I'}};
    QString out = typed.toString();
    for (QChar &c : out) {
        for (const auto &[from, to] : letters) {
            if (c == QChar(from)) {
                c = QChar(to);
                break;
            }
        }
    }
    return out.toUpper();
}

QString codeKey(QStringView code)
{
    const QString folded = foldSearchText(code);
    QString key;
    key.reserve(folded.size());
    for (QChar c : folded)
        if (c.isLetterOrNumber())
            key += c;
    return key;
}

} // namespace tarvik
