// Excel export read back with a real reader (python3 with openpyxl), the save dialog seam, failed
// writes that leave nothing behind, and the shell's "open" seam.

#include "gridexport.h"
#include "grid_test_support.h"
#include "test_support_qt.h"
#include "workbook_reader.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tarvik;
using namespace Qt::Literals::StringLiterals;

namespace {

struct ExportGrid
{
    MemTable table{u"sepet"_s};
    DataGrid grid;
    ExportGrid()
    {
        gridtest::fillOrders(table);
        grid.setTable(&table);
        grid.addColumn({.field = u"SATICIADI"_s, .caption = u"Satıcı"_s, .show = Show::No});
        grid.addColumn({.field = u"ADI"_s, .caption = u"Açıklama"_s});
        grid.addColumn({.field = u"MIKTAR"_s, .caption = u"Miktar"_s});
        grid.addColumn({.field = u"TUTAR"_s, .caption = u"Tutar"_s});
        grid.addColumn({.field = u"TARIH"_s, .caption = u"Tarih"_s});
        grid.addColumn({.field = u"DURUM"_s, .caption = u"Durum"_s, .kind = CellKind::Icons,
                        .icons = gridtest::statusIcons()});
        grid.addColumn({.field = u"BARKOD"_s, .caption = u"Barkod"_s, .show = Show::No});
    }
};

QStringList texts(const QJsonArray &row)
{
    QStringList out;
    for (const QJsonValue &c : row)
        out.append(c.toArray().at(1).toString());
    return out;
}

QStringList types(const QJsonArray &row)
{
    QStringList out;
    for (const QJsonValue &c : row)
        out.append(c.toArray().at(0).toString());
    return out;
}

} // namespace

TEST(ExcelExport, ReadBackShowsTheSameCells)
{
    const QString python = pythonWithOpenpyxl();
    if (python.isEmpty())
        GTEST_SKIP() << "python3 with openpyxl is not installed (scripts/deps.sh --tests)";
    QTemporaryDir dir;
    ExportGrid g;
    g.grid.setFilter(u"ADI"_s, {ColumnFilter::NonBlanks, {}});
    g.grid.sortBy(u"TUTAR"_s, Qt::DescendingOrder);
    const QString path = dir.filePath(u"sepet.xlsx"_s);
    QString error;
    ASSERT_TRUE(exportGridToExcel(g.grid, path, &error)) << error.toStdString();
    const QJsonArray rows = readWorkbook(python, path);
    ASSERT_EQ(rows.size(), 9); // header + 8 rows
    EXPECT_EQ(texts(rows[0].toArray()), (QStringList{u"Açıklama"_s, u"Miktar"_s, u"Tutar"_s, u"Tarih"_s, u"Durum"_s}));
    // The first row on screen is the largest amount: DEBRİYAJ SETİ, 1, 5100, 06.03.2024, Tedarik Sürecinde.
    const QJsonArray first = rows[1].toArray();
    EXPECT_EQ(types(first), (QStringList{u"s"_s, u"n"_s, u"n"_s, u"d"_s, u"s"_s}));
    EXPECT_EQ(texts(first), (QStringList{u"DEBRİYAJ SETİ"_s, u"1.0"_s, u"5100.0"_s, u"2024-03-06 00:00:00"_s,
                                         u"Tedarik Sürecinde"_s}));
    EXPECT_EQ(first.at(2).toArray().at(2).toString(), u"#,##0.00"_s); // the column's mask as number format
    EXPECT_EQ(first.at(3).toArray().at(2).toString(), u"dd.mm.yyyy"_s);
    // The null amount sorts last and is an empty cell.
    const QJsonArray last = rows[8].toArray();
    EXPECT_EQ(texts(last).first(), u"POLEN FİLTRESİ"_s);
    EXPECT_EQ(types(last).at(2), QString());
}

TEST(ExcelExport, GroupsAreWrittenExpandedWithTheirFooters)
{
    const QString python = pythonWithOpenpyxl();
    if (python.isEmpty())
        GTEST_SKIP() << "python3 with openpyxl is not installed (scripts/deps.sh --tests)";
    QTemporaryDir dir;
    ExportGrid g;
    g.grid.setGroupBoxVisible(true);
    g.grid.setGroupSummaries({{SummaryKind::Sum, u"TUTAR"_s}});
    g.grid.setFooterSummaries({{SummaryKind::Count, u"ADI"_s}, {SummaryKind::Sum, u"TUTAR"_s}});
    g.grid.groupBy({u"SATICIADI"_s});
    g.grid.show();
    g.grid.collapseAll(); // collapsed on screen, expanded in the workbook
    const QString path = dir.filePath(u"rapor.xlsx"_s);
    ASSERT_TRUE(exportGridToExcel(g.grid, path));
    const QJsonArray rows = readWorkbook(python, path);
    QStringList firstCells;
    for (const QJsonValue &r : rows)
        firstCells.append(r.toArray().at(0).toArray().at(1).toString());
    EXPECT_EQ(firstCells, (QStringList{u"Açıklama"_s, u"Satıcı: AHMET"_s, u"FREN BALATASI ÖN"_s, u"YAĞ FİLTRESİ"_s,
                                       u"DEBRİYAJ SETİ"_s, QString(), u"Satıcı: ÇAĞLA"_s, u"HAVA FİLTRESİ"_s,
                                       u"POLEN FİLTRESİ"_s, QString(), u"Satıcı: ZEYNEP"_s, u"ŞARJ DİNAMOSU"_s,
                                       u"BUJİ TAKIMI"_s, u"AMORTİSÖR ARKA"_s, QString(), u"8.0"_s})); // the count, as a number
    // AHMET's group footer and the footer: numbers in the column's format, the count a whole number.
    const QJsonArray ahmet = rows[5].toArray().at(2).toArray(), total = rows[15].toArray().at(2).toArray();
    EXPECT_EQ(ahmet.at(0).toString(), u"n"_s);
    EXPECT_DOUBLE_EQ(ahmet.at(1).toString().toDouble(), 6448.75);
    EXPECT_EQ(ahmet.at(2).toString(), u"#,##0.00"_s);
    EXPECT_EQ(total.at(0).toString(), u"n"_s);
    EXPECT_DOUBLE_EQ(total.at(1).toString().toDouble(), 14349.90);
    EXPECT_EQ(rows[15].toArray().at(0).toArray().at(0).toString(), u"n"_s);
}

TEST(ExcelExport, SaveDialogSeamAndFailedWritesLeaveNothing)
{
    RecordedBoxes boxes;
    QTemporaryDir dir;
    ExportGrid g;
    QStringList filters;
    QString answer;
    const SaveFileDialog previous = setSaveFileDialog([&](QWidget *, const QString &, const QString &filter) {
        filters.append(filter);
        return answer;
    });

    // Cancelled: nothing written, no box.
    EXPECT_FALSE(excelKaydet(g.grid));
    EXPECT_EQ(filters, QStringList{u"Excel|*.xls*"_s});
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // A name without a suffix gets .xlsx.
    answer = dir.filePath(u"sepet"_s);
    EXPECT_TRUE(excelKaydet(g.grid));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(u"sepet.xlsx"_s)));
    EXPECT_TRUE(boxes.shown.empty());

    // A target that cannot be replaced (a directory of that name), and one in a missing directory:
    // an error box each, and no half-written or temporary file anywhere.
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"klasor.xlsx"_s));
    for (const QString &target : {dir.filePath(u"klasor.xlsx"_s), dir.filePath(u"yok/sepet.xlsx"_s)}) {
        SCOPED_TRACE(target.toStdString());
        answer = target;
        boxes.shown.clear();
        EXPECT_FALSE(excelKaydet(g.grid));
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].kind, MesajTuru::Hata);
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot),
              (QStringList{u"klasor.xlsx"_s, u"sepet.xlsx"_s}));
    EXPECT_TRUE(QDir(dir.filePath(u"klasor.xlsx"_s)).isEmpty());
    setSaveFileDialog(previous);
}

TEST(ExcelExport, QtFilterFromTheWindowsForm)
{
    EXPECT_EQ(qtFileFilter(u"Excel|*.xls*"_s), u"Excel (*.xls*)"_s);
    EXPECT_EQ(qtFileFilter(u"PDF|*.pdf|Hepsi|*.*"_s), u"PDF (*.pdf);;Hepsi (*.*)"_s);
}

TEST(ShellOpen, GoesThroughTheSeam)
{
    QStringList opened;
    const ShellOpener previous = setShellOpener([&](const QString &t) {
        opened.append(t);
        return true;
    });
    EXPECT_TRUE(shellOpen(u"http://www.example.com/"_s));
    EXPECT_TRUE(shellOpen(u"/tmp/rapor126.pdf"_s));
    EXPECT_EQ(opened, (QStringList{u"http://www.example.com/"_s, u"/tmp/rapor126.pdf"_s}));
    setShellOpener(previous);
}

TEST(ExcelExport, TheWorkbookIsAnXlsxUnderANameEndingInXlsx)
{
    const struct
    {
        const char16_t *chosen, *written;
    } cases[] = {
        {u"/d/sepet", u"/d/sepet.xlsx"},         {u"/d/sepet.xlsx", u"/d/sepet.xlsx"},
        {u"/d/sepet.XLSX", u"/d/sepet.XLSX"},    {u"/d/sepet.xls", u"/d/sepet.xlsx"},
        {u"/d/sepet.XLS", u"/d/sepet.xlsx"},     {u"/d/sepet.xlsm", u"/d/sepet.xlsx"},
        {u"/d/rapor.2024", u"/d/rapor.2024.xlsx"}, {u"/d/sepet.", u"/d/sepet.xlsx"},
        {u"/d.x/sepet", u"/d.x/sepet.xlsx"},     {u"/d/sepet.xls.xls", u"/d/sepet.xls.xlsx"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(excelDosyaAdi(QString::fromUtf16(c.chosen)), QString::fromUtf16(c.written));

    // Through "Excel Kaydet": a typed ".xls" gives an .xlsx and nothing under the typed name.
    RecordedBoxes boxes;
    QTemporaryDir dir;
    ExportGrid g;
    const SaveFileDialog previous = setSaveFileDialog([&](QWidget *, const QString &, const QString &) {
        return dir.filePath(u"sepet.xls"_s);
    });
    EXPECT_TRUE(excelKaydet(g.grid));
    setSaveFileDialog(previous);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"sepet.xlsx"_s});
    QFile f(dir.filePath(u"sepet.xlsx"_s));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(4).startsWith("PK")); // an Office Open XML package
    EXPECT_TRUE(boxes.shown.empty());
}

TEST(ExcelExport, FilesGetTheUsersUsualPermissions)
{
    QTemporaryDir dir;
    ExportGrid g;
    for (const mode_t mask : {mode_t(022), mode_t(027), mode_t(077)}) {
        SCOPED_TRACE(mask);
        const mode_t before = ::umask(mask);
        const QString path = dir.filePath(QString(u"sepet" + QString::number(mask, 8) + u".xlsx"));
        ASSERT_TRUE(exportGridToExcel(g.grid, path));
        ::umask(before);
        struct stat st{};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    }
}

TEST(ExcelExport, TheFooterIsWrittenAsNumbers)
{
    const QString python = pythonWithOpenpyxl();
    if (python.isEmpty())
        GTEST_SKIP() << "python3 with openpyxl is not installed (scripts/deps.sh --tests)";
    QTemporaryDir dir;
    ExportGrid g;
    g.grid.setFooterSummaries({{SummaryKind::Count, u"ADI"_s}, {SummaryKind::Sum, u"MIKTAR"_s}, {SummaryKind::Sum, u"TUTAR"_s},
                               {SummaryKind::Sum, u"MIKTAR"_s, u"TARIH"_s, u"#,##0"_s}});
    const QString path = dir.filePath(u"sepet.xlsx"_s);
    ASSERT_TRUE(exportGridToExcel(g.grid, path));
    const QJsonArray rows = readWorkbook(python, path);
    ASSERT_EQ(rows.size(), 10); // header, 8 rows, footer
    const QJsonArray footer = rows[9].toArray();
    // Açıklama: the count; Miktar, Tutar: sums in the columns' format; Tarih: a sum with a mask of its own.
    EXPECT_EQ(types(footer).mid(0, 4), (QStringList{u"n"_s, u"n"_s, u"n"_s, u"n"_s}));
    EXPECT_EQ(texts(footer).mid(0, 4), (QStringList{u"8.0"_s, u"29.0"_s, u"14349.9"_s, u"29.0"_s}));
    EXPECT_EQ(footer.at(0).toArray().at(2).toString(), u"General"_s);
    EXPECT_EQ(footer.at(2).toArray().at(2).toString(), u"#,##0.00"_s);
    EXPECT_EQ(footer.at(3).toArray().at(2).toString(), u"#,##0"_s);
}

TEST(ExcelExport, TheSaveDialogStartsInTheDocumentsFolder)
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString expected = QFileInfo(documents).isDir() ? documents : QDir::homePath();
    EXPECT_EQ(saveDialogDirectory(), expected);
    const std::unique_ptr<QFileDialog> dialog = createSaveDialog(nullptr, u"Kaydet"_s, u"Excel|*.xls*"_s);
    EXPECT_EQ(QDir(dialog->directory()).absolutePath(), QDir(expected).absolutePath());
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->nameFilters(), QStringList{u"Excel (*.xls*)"_s});
    EXPECT_EQ(dialog->windowTitle(), u"Kaydet"_s);
}
