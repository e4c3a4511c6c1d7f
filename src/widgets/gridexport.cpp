/*
 * Writes a DataGrid to an .xlsx workbook through libxlsxwriter, and provides the save-dialog and
 * shell-open hooks around it. exportGridToExcel reserves a temporary name beside the target and
 * lets a Writer fill one worksheet from the grid's model: the header, every row of the group tree,
 * then the footer. It then closes the workbook, sets the file's permissions and renames it over
 * the target. excelKaydet chains askSaveFileName, excelDosyaAdi and exportGridToExcel, and shows
 * any error in a message box. The save dialog and the shell opener are each a replaceable
 * std::function held in a function-local static; when it is empty, the real QFileDialog or
 * QDesktopServices is used.
 */
#include "gridexport.h"

#include "datagrid.h"
#include "gridlogic.h"
#include "memtable.h"
#include "messages.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QTemporaryFile>
#include <QTreeView>
#include <QStandardPaths>
#include <QUrl>

#include <xlsxwriter.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

namespace tarvik {

namespace {

// Fills one worksheet of a workbook it does not own: construct it, call write() once, then close
// the workbook. Sheet column i holds grid column columns_[i], so sheet and grid indexes differ
// whenever a column is hidden or holds pictures.
class Writer
{
public:
    // Every shared format is added once here, before any cell is written. Cells later refer to
    // these pointers, and the workbook owns them.
    Writer(const DataGrid &grid, lxw_workbook *wb) : grid_(grid), wb_(wb)
    {
        sheet_ = workbook_add_worksheet(wb_, "Sayfa1");
        bold_ = workbook_add_format(wb_);
        format_set_bold(bold_);
        header_ = workbook_add_format(wb_);
        format_set_bold(header_);
        format_set_bg_color(header_, 0xDDE3EA);
        format_set_bottom(header_, LXW_BORDER_THIN);
        date_ = workbook_add_format(wb_);
        format_set_num_format(date_, "dd.mm.yyyy");
        dateTime_ = workbook_add_format(wb_);
        format_set_num_format(dateTime_, "dd.mm.yyyy hh:mm:ss");
        // The order follows visibleColumns(), so the sheet keeps the on-screen order; picture
        // columns get no sheet column at all.
        for (int c : grid.visibleColumns())
            if (grid.column(c).kind != CellKind::Picture)
                columns_.push_back(c);
    }

    // Returns the first libxlsxwriter error met, or LXW_NO_ERROR. The data rows stop at the first
    // failure, while the header and footer writes go on but keep that first error.
    lxw_error write()
    {
        GridModel *m = grid_.model();
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            check(worksheet_write_string(sheet_, 0, col(i), utf8(grid_.caption(columns_[i])), header_));
            const int px = grid_.view()->header()->sectionSize(columns_[i]);
            // The width in characters comes from the header's pixel width at about 7 px a
            // character: 140 px gives 20, 21 px is raised to 6, and 700 px is capped at 80.
            worksheet_set_column(sheet_, col(i), col(i), std::clamp(px / 7.0, 6.0, 80.0), nullptr);
        }
        // Freezes row 0 so the header stays in sight while scrolling.
        worksheet_freeze_panes(sheet_, 1, 0);
        // Row 0 is the header. Data starts right below it, and row_ advances once per written grid
        // row.
        row_ = 1;
        writeChildren(m, QModelIndex());
        // The footer: its summaries under their columns.
        bool any = false;
        // The footer row is written only when at least one exported column shows footer text;
        // otherwise the sheet ends after the last data row.
        for (std::size_t i = 0; i < columns_.size(); ++i)
            any = any || !m->footerText(columns_[i]).isEmpty();
        if (any) {
            for (std::size_t i = 0; i < columns_.size(); ++i)
                writeSummaries(m->summariesUnder(columns_[i]), i);
            ++row_;
        }
        return error_;
    }

private:
    static lxw_col_t col(std::size_t i) { return static_cast<lxw_col_t>(i); }

    // The returned pointer lives in held_ and is overwritten by the next call, so it must be used
    // before utf8() is called again.
    const char *utf8(const QString &s)
    {
        held_ = s.toUtf8();
        return held_.constData();
    }

    // Keeps only the first error; later failures do not replace it, so the reported reason is the
    // earliest one.
    void check(lxw_error e)
    {
        if (e != LXW_NO_ERROR && error_ == LXW_NO_ERROR)
            error_ = e;
    }

    // Finds the field's display mask in the grid's table through the source column whose header
    // matches the field. It is empty when there is no table or the source has no such column.
    QString fieldMask(const QString &field) const
    {
        const int sc = grid_.model()->sourceColumnOf(field);
        return grid_.table() && sc >= 0 && sc < grid_.table()->columnCount() ? grid_.table()->displayMask(sc) : QString();
    }

    // The cell format of a display mask, bold or not; nullptr for plain cells.
    lxw_format *maskFormat(const QString &mask, bool bold)
    {
        const QString excel = excelNumberFormat(mask);
        // A plain cell needs no format; nullptr leaves libxlsxwriter's default format.
        if (excel.isEmpty() && !bold)
            return nullptr;
        // The cache key is the Excel format text, with a marker appended for bold. So "#,##0.00"
        // plain and "#,##0.00" bold are two formats, and each combination is created once per
        // workbook.
        const QString key = QString(excel + (bold ? u"\x01bold" : u""));
        auto it = formats_.find(key);
        if (it == formats_.end()) {
            lxw_format *f = workbook_add_format(wb_);
            if (!excel.isEmpty())
                format_set_num_format(f, utf8(excel));
            if (bold)
                format_set_bold(f);
            it = formats_.emplace(key, f).first;
        }
        return it->second;
    }

    // Takes a grid column index, not a sheet index, and reads the mask of that column's field.
    lxw_format *numberFormat(int column) { return maskFormat(fieldMask(grid_.column(column).field), false); }

    // A footer cell: one summary as a number in its mask's format (a count as a whole number), several
    // as their texts one per line.
    void writeSummaries(const std::vector<GridModel::SummaryCell> &cells, std::size_t i)
    {
        // With exactly one summary the cell stays numeric. A count never takes the field's mask,
        // and a summary's own mask wins over the field's mask.
        if (cells.size() == 1) {
            const GridSummary &s = cells.front().summary;
            const QString mask = s.kind == SummaryKind::Count ? QString() : (s.mask.isEmpty() ? fieldMask(s.field) : s.mask);
            check(worksheet_write_number(sheet_, row_, col(i), cells.front().value, maskFormat(mask, true)));
        } else if (!cells.empty()) {
            QStringList lines;
            for (const GridModel::SummaryCell &c : cells)
                lines.append(c.text);
            check(worksheet_write_string(sheet_, row_, col(i), utf8(lines.join(u'\n')), bold_));
        }
    }

    // `i` is the sheet column; the grid column is looked up through columns_.
    void writeCell(int sourceRow, std::size_t i)
    {
        const int c = columns_[i];
        const GridColumn &gc = grid_.column(c);
        const GridModel *m = grid_.model();
        // Icon and custom columns export the text the grid shows rather than the raw value; for
        // icon columns that is the matching icon's name.
        if (gc.kind == CellKind::Icons || gc.kind == CellKind::Custom) {
            const QString t = m->text(sourceRow, c);
            if (!t.isEmpty())
                check(worksheet_write_string(sheet_, row_, col(i), utf8(t), nullptr));
            return;
        }
        const QVariant v = m->value(sourceRow, c);
        // A null or invalid value leaves the cell empty rather than writing 0 or an empty string.
        if (!v.isValid() || v.isNull())
            return;
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        // All integer and floating types are written as doubles and formatted by the column's
        // display mask.
        case QMetaType::Float: check(worksheet_write_number(sheet_, row_, col(i), v.toDouble(), numberFormat(c))); return;
        case QMetaType::Bool: check(worksheet_write_boolean(sheet_, row_, col(i), v.toBool() ? 1 : 0, nullptr)); return;
        case QMetaType::QDate:
        // A QDate converts to a QDateTime at midnight, so it takes the date-only format; a
        // QDateTime exactly at midnight is written date-only as well. Milliseconds go into the
        // seconds as a fraction: 30 s 250 ms becomes 30.25.
        case QMetaType::QDateTime: {
            const QDateTime dt = v.toDateTime();
            lxw_datetime x{dt.date().year(), dt.date().month(), dt.date().day(), dt.time().hour(), dt.time().minute(),
                           dt.time().second() + dt.time().msec() / 1000.0};
            const bool midnight = dt.time() == QTime(0, 0);
            check(worksheet_write_datetime(sheet_, row_, col(i), &x, midnight ? date_ : dateTime_));
            return;
        }
        // Byte arrays are skipped and their cells stay empty.
        case QMetaType::QByteArray: return;
        // Any other type, strings included, is written as the grid's displayed text and skipped
        // when that text is empty.
        default: {
            const QString t = m->text(sourceRow, c);
            if (!t.isEmpty())
                check(worksheet_write_string(sheet_, row_, col(i), utf8(t), nullptr));
        }
        }
    }

    // Walks the model, not the view: every group is written expanded.
    void writeChildren(GridModel *m, const QModelIndex &parent)
    {
        // rowCount() and index() walk the GridModel tree, so the recursion follows group nesting.
        // The loop stops as soon as an error is recorded.
        const int n = m->rowCount(parent);
        for (int r = 0; r < n && error_ == LXW_NO_ERROR; ++r) {
            const QModelIndex idx = m->index(r, 0, parent);
            switch (m->rowKind(idx)) {
            case GridModel::RowKind::Data: {
                // sourceRow() maps the model position back to the source row that value() and
                // text() expect.
                const int src = m->sourceRow(idx);
                for (std::size_t i = 0; i < columns_.size(); ++i)
                    writeCell(src, i);
                ++row_;
                break;
            }
            case GridModel::RowKind::Group:
                // The group caption goes in the first sheet column, in bold; it is the model's
                // column-0 display text, the grouping column's caption and the value. The group's
                // rows follow directly below.
                if (!columns_.empty())
                    check(worksheet_write_string(sheet_, row_, 0, utf8(idx.data().toString()), bold_));
                ++row_;
                writeChildren(m, idx);
                break;
            case GridModel::RowKind::Footer:
                // The index of this footer row's cell tells summariesUnder which group's range to
                // sum, using the group summaries rather than the grid footer's.
                for (std::size_t i = 0; i < columns_.size(); ++i)
                    writeSummaries(m->summariesUnder(columns_[i], m->index(r, columns_[i], parent)), i);
                ++row_;
                break;
            }
        }
    }

    // Held by reference, so the grid must outlive the Writer.
    const DataGrid &grid_;
    lxw_workbook *wb_;
    lxw_worksheet *sheet_ = nullptr;
    lxw_format *bold_ = nullptr;
    lxw_format *header_ = nullptr;
    lxw_format *date_ = nullptr;
    lxw_format *dateTime_ = nullptr;
    // Maps maskFormat's key to its format, so equal masks share one format.
    std::map<QString, lxw_format *> formats_;
    // Holds the grid column index of each sheet column, in sheet order.
    std::vector<int> columns_;
    // The next sheet row to write.
    lxw_row_t row_ = 0;
    lxw_error error_ = LXW_NO_ERROR;
    // Backing storage for the pointer utf8() returns.
    QByteArray held_;
};

// Created on first use. It holds the installed dialog function and stays empty until
// setSaveFileDialog installs one.
SaveFileDialog &saveDialog()
{
    static SaveFileDialog d;
    return d;
}

// Created on first use. It holds the installed opener and stays empty until setShellOpener
// installs one.
ShellOpener &shellOpener()
{
    static ShellOpener o;
    return o;
}

} // namespace

// The steps run in this order so that only the final rename touches the target. Any earlier
// failure returns false, with the reason in *error when a pointer is given.
bool exportGridToExcel(const DataGrid &grid, const QString &path, QString *error)
{
    // Stores the reason only when the caller passed a pointer, and always yields false, so each
    // failure is a single return.
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const QFileInfo target(path);
    // The temporary file reserves a unique name beside the target; the workbook is written under it.
    QTemporaryFile tmp(QDir(target.absolutePath()).filePath(QString(u'.' + target.fileName() + u".XXXXXX")));
    // open() creates the file, with the XXXXXX replaced to make the name unique. Failure here, for
    // example no write access to the folder, ends the export.
    if (!tmp.open())
        return fail(QString(u"Dosya yazılamıyor: " + target.absoluteFilePath() + u" (" + tmp.errorString() + u')'));
    // encodeName gives the name in the file system's encoding, as libxlsxwriter and the C
    // functions below need.
    const QByteArray tmpName = QFile::encodeName(tmp.fileName());
    // Closed so that libxlsxwriter can create and write the file by name. The QTemporaryFile
    // object still owns the name and deletes it on destruction while auto-remove is on.
    tmp.close();
    // workbook_new returns null when it fails.
    lxw_workbook *wb = workbook_new(tmpName.constData());
    if (!wb)
        return fail(QString(u"Çalışma kitabı oluşturulamadı: " + target.absoluteFilePath()));
    Writer writer(grid, wb);
    // The write result is taken before closing. Closing still runs after a write error, so the
    // workbook is freed either way.
    const lxw_error written = writer.write();
    const lxw_error closed = workbook_close(wb); // frees the workbook in every case
    if (written != LXW_NO_ERROR || closed != LXW_NO_ERROR) {
        // The write error is reported in preference to the close error, since it happened first.
        const lxw_error e = written != LXW_NO_ERROR ? written : closed;
        return fail(QString(u"Excel dosyası yazılamadı: " + QString::fromUtf8(lxw_strerror(e))));
    }
    // The temporary file is the user's alone; the workbook gets the permissions of any new file of the
    // user (read and write as the umask allows).
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The umask can only be read by setting it, so it is set to 0 and put back at once. 0666 &
    // ~mask is the mode a new file would get: a mask of 022 gives 0644.
    if (::chmod(tmpName.constData(), 0666 & ~mask) != 0)
        return fail(QString(u"Dosya izinleri ayarlanamadı: " + target.absoluteFilePath() + u" (" + QString::fromLocal8Bit(std::strerror(errno)) + u')'));
    // rename() replaces the target in one step; until here the target is untouched.
    if (std::rename(tmpName.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        return fail(QString(u"Dosya yazılamıyor: " + target.absoluteFilePath()));
    // After the rename the temporary name no longer exists, and turning auto-remove off keeps the
    // destructor from deleting it. Every earlier return leaves auto-remove on, so the temporary
    // file is deleted on those paths.
    tmp.setAutoRemove(false);
    return true;
}

// "rapor.XLS" becomes "rapor.xlsx", "rapor." becomes "rapor.xlsx", and "rapor.csv" becomes
// "rapor.csv.xlsx".
QString excelDosyaAdi(const QString &chosen)
{
    QString path = chosen;
    // Trailing dots go first, so "rapor.xlsx." counts as ending in .xlsx.
    while (path.endsWith(u'.'))
        path.chop(1);
    const QString suffix = QFileInfo(path).suffix();
    // The comparison ignores case, so "Rapor.XLSX" is returned unchanged, keeping its case.
    if (suffix.compare(u"xlsx", Qt::CaseInsensitive) == 0)
        return path;
    // An older Excel name (".xls", ".xlsm" …) is replaced: the workbook is an .xlsx and says so, so
    // Excel opens it without a warning about its extension.
    if (suffix.startsWith(u"xls", Qt::CaseInsensitive))
        path.chop(suffix.size() + 1);
    return path + QStringLiteral(".xlsx");
}

// Falls back to the home folder when the documents location is empty or is not an existing folder.
QString saveDialogDirectory()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

// The caller owns the returned dialog, which is not yet shown. AcceptSave with AnyFile lets the
// user type a name that does not exist yet.
std::unique_ptr<QFileDialog> createSaveDialog(QWidget *parent, const QString &title, const QString &filter)
{
    auto dialog = std::make_unique<QFileDialog>(parent, title, saveDialogDirectory(), qtFileFilter(filter));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    return dialog;
}

// Parts are taken in pairs, an odd last part is dropped, and ';' between patterns becomes a space:
// "Excel|*.xls;*.xlsx|All|*" gives "Excel (*.xls *.xlsx);;All (*)".
QString qtFileFilter(const QString &filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        out.append(QString(parts[i] + u" (" + QString(parts[i + 1]).replace(u';', u' ') + u')'));
    return out.join(QStringLiteral(";;"));
}

// Moves the installed function out before assigning, so the caller gets it back and can restore it
// later.
SaveFileDialog setSaveFileDialog(SaveFileDialog dialog)
{
    SaveFileDialog old = std::move(saveDialog());
    saveDialog() = std::move(dialog);
    return old;
}

// An installed function answers instead of the real dialog, so nothing modal opens.
QString askSaveFileName(QWidget *parent, const QString &title, const QString &filter)
{
    if (saveDialog())
        return saveDialog()(parent, title, filter);
    const std::unique_ptr<QFileDialog> dialog = createSaveDialog(parent, title, filter);
    // A rejected dialog or an empty selection gives an empty name, which callers treat as
    // cancelled.
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return {};
    return dialog->selectedFiles().constFirst();
}

bool excelKaydet(const DataGrid &grid, QWidget *parent)
{
    // The pattern accepts any suffix starting with .xls; excelDosyaAdi then turns the name into an
    // .xlsx name.
    QString path = askSaveFileName(parent, QStringLiteral("Kaydet"), QStringLiteral("Excel|*.xls*"));
    if (path.isEmpty())
        return false;
    path = excelDosyaAdi(path);
    QString error;
    if (!exportGridToExcel(grid, path, &error)) {
        MesajGoster(error, MesajTuru::Hata, MesajDugmesi::Tamam, MesajDugmesi::Tamam);
        return false;
    }
    return true;
}

ShellOpener setShellOpener(ShellOpener opener)
{
    ShellOpener old = std::move(shellOpener());
    shellOpener() = std::move(opener);
    return old;
}

// An installed opener takes precedence over the system.
bool shellOpen(const QString &target)
{
    if (shellOpener())
        return shellOpener()(target);
    // An existing path opens as a local-file URL; anything else goes through QUrl::fromUserInput
    // as a typed address.
    const QUrl url = QFileInfo::exists(target) ? QUrl::fromLocalFile(target) : QUrl::fromUserInput(target);
    return QDesktopServices::openUrl(url);
}

} // namespace tarvik
