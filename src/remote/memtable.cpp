// The table itself: filling, the cursor, the fields, editing and the display. Finding columns and rows is
// in memtable_index.cpp, the number formats in memtable_format.cpp.

#include "memtable.h"
#include "memtable_p.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvik {

// Passes the fixed class name EDatabaseError to RemoteError with the message; fail() throws only
// this type.
DatabaseError::DatabaseError(const QString &message)
    : RemoteError(QStringLiteral("EDatabaseError"), message)
{
}

// ---------------------------------------------------------------------------------------------------------
// Conversions

namespace {

// Bool counts as an integer here, so toNumber reads true as 1 and false as 0, with integral set.
bool isIntegerMeta(int typeId)
{
    switch (typeId) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

// Text read as a number: Turkish separators first ("1.234,5"), then the C form ("1234.5").
bool parseNumber(QStringView text, double &out)
{
    // Trimming first keeps surrounding blanks from making both locales reject the text. When both
    // readings would accept a text, the Turkish one wins because it is tried first.
    const QStringView t = text.trimmed();
    if (t.isEmpty())
        return false;
    bool ok = false;
    // Built once on first use; a static local's initialisation is done only once, even with
    // several threads.
    static const QLocale tr(QLocale::Turkish, QLocale::Turkey);
    out = tr.toDouble(t, &ok);
    if (ok)
        return true;
    out = QLocale::c().toDouble(t, &ok);
    return ok;
}

} // namespace

namespace memtable_detail {

bool isNumberType(DbxType t)
{
    // Boolean counts as a number column alongside the three numeric types.
    return t == DbxType::Int32 || t == DbxType::Int64 || t == DbxType::Double || t == DbxType::Boolean;
}

// Returns false when v cannot be read as a number. integral is set, and asInt is meaningful, only
// for integer meta types and strings that read whole as an integer. Example: "42" gives asInt 42
// with integral true; "3,5" fails toLongLong and then reads as 3.5 in Turkish form, with integral
// false.
bool toNumber(const QVariant &v, double &out, bool &integral, std::int64_t &asInt)
{
    integral = false;
    if (isIntegerMeta(v.typeId())) {
        asInt = v.toLongLong();
        out = static_cast<double>(asInt);
        integral = true;
        return true;
    }
    // NaN and infinite doubles are refused here, not passed on.
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
        out = v.toDouble();
        return std::isfinite(out);
    }
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString();
        bool ok = false;
        // Trying the exact integer first keeps large values whole. "9007199254740993" keeps its
        // last digit in asInt, although out, being a double, cannot hold it.
        asInt = s.trimmed().toLongLong(&ok);
        if (ok) {
            out = static_cast<double>(asInt);
            integral = true;
            return true;
        }
        return parseNumber(s, out);
    }
    // Any other type falls back to QVariant's own conversion, and its success flag is returned.
    bool ok = false;
    out = v.toDouble(&ok);
    return ok;
}

} // namespace memtable_detail

namespace {

using memtable_detail::toNumber;

// The negated comparison also catches NaN, since any comparison with NaN is false. The bound lies
// below the int64 limit, so llround cannot overflow. It rounds halves away from zero: 2.5 gives 3
// and -2.5 gives -3.
std::int64_t roundToInteger(double v)
{
    if (!(std::fabs(v) < 9.2e18))
        throw ConversionError(QStringLiteral("%1 is not a valid integer value").arg(plainFloatText(v)));
    return std::llround(v);
}

QString dateText(const QDate &d)
{
    // An invalid date prints as an empty string, like a null cell.
    return d.isValid() ? d.toString(u"dd.MM.yyyy") : QString();
}

QString dateTimeText(const QDateTime &dt)
{
    if (!dt.isValid())
        return {};
    // A value at exactly midnight prints as the date alone, the same text a Date column shows.
    if (dt.time() == QTime(0, 0))
        return dateText(dt.date());
    return dt.toString(u"dd.MM.yyyy HH:mm:ss");
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// MemTable

MemTable::MemTable(QString name) : name_(std::move(name)) {}

// Iterates over a copy, so that a listener removing itself inside tableDestroyed cannot disturb
// the loop.
MemTable::~MemTable()
{
    const auto listeners = listeners_;
    for (MemTableListener *l : listeners)
        l->tableDestroyed();
}

// Prefixes the table name only when it is set, so a nameless table throws the bare message.
void MemTable::fail(const QString &message) const
{
    throw DatabaseError(name_.isEmpty() ? message : name_ + QStringLiteral(": ") + message);
}

void MemTable::requireOpen() const
{
    // Only Inactive counts as closed; Browse, Edit and Insert all pass.
    if (state_ == State::Inactive)
        fail(QStringLiteral("Cannot perform this operation on a closed dataset"));
}


// --- Opening and filling ---------------------------------------------------------------------------------

void MemTable::replace(DataTable &&table, bool keepMasks)
{
    // Listeners hear of the reset before anything changes. Any pending edit is dropped next, since
    // pending_ and touched_ are sized to the old column count.
    notify([](MemTableListener *l) { l->tableAboutToBeReset(); });
    dropEdit();
    table_ = std::move(table);
    hashNames();
    // The row map built by deleteRow belongs to the old rows and no longer applies.
    map_.clear();
    // Also returns the memory that a long map held.
    map_.shrink_to_fit();
    mapped_ = false;
    // Only emptyTable keeps the masks, because its columns are unchanged. The resize below then
    // gives every column of the new table exactly one entry.
    if (!keepMasks)
        masks_.clear();
    masks_.resize(static_cast<std::size_t>(table_.columnCount()));
    state_ = State::Browse;
    resetCursor();
    notify([](MemTableListener *l) { l->tableReset(); });
}

void MemTable::resetCursor()
{
    // An empty table gets row_ -1 with both bof_ and eof_ true. Otherwise the cursor is on row 0,
    // with bof_ true and eof_ false.
    const int n = recordCount();
    row_ = n > 0 ? 0 : -1;
    bof_ = true;
    eof_ = n == 0;
}

void MemTable::close()
{
    // Closing a closed table does nothing and notifies no listener.
    if (state_ == State::Inactive)
        return;
    notify([](MemTableListener *l) { l->tableAboutToBeReset(); });
    dropEdit();
    table_ = DataTable();
    nameHashes_.clear();
    // Assigning an empty vector frees the map's storage along with its entries.
    map_ = {};
    mapped_ = false;
    masks_.clear();
    state_ = State::Inactive;
    row_ = -1;
    eof_ = bof_ = true;
    notify([](MemTableListener *l) { l->tableReset(); });
}

void MemTable::createTable(const std::vector<DataColumn> &columns)
{
    DataTable t;
    for (const DataColumn &c : columns)
        t.addColumn(c.name, c.type, c.size);
    replace(std::move(t), false);
}

void MemTable::assignDataPacket(DataTable packet)
{
    replace(std::move(packet), false);
}

void MemTable::copyFrom(const DataTable &table)
{
    // Copies the table, so the caller's own table stays untouched.
    replace(DataTable(table), false);
}

void MemTable::copyFrom(const TableReader &reader)
{
    copyFrom(reader.table());
}

void MemTable::emptyTable()
{
    requireOpen();
    // Rebuilds the same column names, types and sizes with no rows. Passing true keeps the display
    // masks.
    DataTable t;
    for (int c = 0; c < table_.columnCount(); ++c) {
        const DataColumn &info = table_.column(c);
        t.addColumn(info.name, info.type, info.size);
    }
    replace(std::move(t), true);
}

// --- Cursor ----------------------------------------------------------------------------------------------

void MemTable::browseMode()
{
    // Throws on a closed table, so every cursor move does too. A pending edit is posted if any
    // field was set, and otherwise discarded.
    requireOpen();
    if (state_ == State::Edit || state_ == State::Insert) {
        if (modified_)
            post();
        else
            cancel();
    }
}

void MemTable::first()
{
    browseMode();
    resetCursor();
}

void MemTable::last()
{
    browseMode();
    // On an empty table row_ becomes -1 with both flags true. Otherwise the cursor sits on the
    // last row with eof_ true.
    const int n = recordCount();
    row_ = n - 1;
    eof_ = true;
    bof_ = n == 0;
}

void MemTable::next()
{
    browseMode();
    const int n = recordCount();
    // At the last row the cursor stays put and only eof_ is set. With 3 rows and row_ at 2, row_
    // stays 2 and eof_ becomes true.
    if (row_ + 1 < n) {
        ++row_;
        bof_ = eof_ = false;
    } else {
        eof_ = true;
    }
}

void MemTable::prior()
{
    browseMode();
    // At row 0, or at -1 on an empty table, only bof_ is set and row_ is left as it is.
    if (row_ > 0) {
        --row_;
        bof_ = eof_ = false;
    } else {
        bof_ = true;
    }
}

void MemTable::setRecNo(int row)
{
    browseMode();
    // browseMode has already posted any pending edit before the row number is checked, so a
    // rejected number still commits that edit.
    if (row < 0 || row >= recordCount())
        fail(QStringLiteral("Record %1 out of range (%2 records)").arg(row).arg(recordCount()));
    row_ = row;
    bof_ = eof_ = false;
}


// --- Fields of the current row ---------------------------------------------------------------------------

QVariant MemTable::field(int col) const
{
    requireOpen();
    if (col < 0 || col >= columnCount())
        fail(QStringLiteral("Field index %1 out of range").arg(col));
    const auto c = static_cast<std::size_t>(col);
    // In Insert every column comes from pending_, and an untouched one is an invalid QVariant. In
    // Edit only the columns set so far do; the rest read the stored row.
    if (state_ == State::Insert || (state_ == State::Edit && touched_[c]))
        return pending_[c];
    // An empty table, with row_ at -1, reads as an invalid QVariant.
    if (row_ < 0)
        return {};
    return table_.value(physical(row_), col);
}

bool MemTable::fieldIsNull(int col) const
{
    // Invalid and null variants both count as null.
    const QVariant v = field(col);
    return !v.isValid() || v.isNull();
}

QString MemTable::cellText(const QVariant &v, int col, bool masked) const
{
    if (!v.isValid() || v.isNull())
        return {};
    // Masks apply only when masked is set, and only Int32, Int64 and Double columns use them.
    const NumberMask *mask = masked ? maskOf(col) : nullptr;
    switch (table_.column(col).type) {
    case DbxType::Int32:
    case DbxType::Int64:
        return mask ? formatInteger(v.toLongLong(), *mask) : QString::number(v.toLongLong());
    case DbxType::Double:
        return mask ? formatFloat(v.toDouble(), *mask) : plainFloatText(v.toDouble());
    case DbxType::Boolean: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case DbxType::Date: return dateText(v.toDate());
    case DbxType::DateTime: return dateTimeText(v.toDateTime());
    case DbxType::BinaryBlob: return QStringLiteral("(BLOB)");
    case DbxType::Table: return QStringLiteral("(DATASET)");
    case DbxType::JsonValue: return QString::fromUtf8(v.toByteArray());
    default: return v.toString();
    }
}

// The fast path is limited to Browse, because in Edit or Insert a pending value may differ from
// the buffer. An out-of-range col skips it and reaches field(), which throws.
QString MemTable::fieldText(int col) const
{
    // Text cells of the current row straight from the column buffer.
    if (state_ == State::Browse && row_ >= 0 && col >= 0 && col < columnCount()
        && table_.column(col).type == DbxType::WideString)
        return table_.text(physical(row_), col).toString();
    return cellText(field(col), col, false);
}

QString MemTable::fieldDisplayText(int col) const
{
    return cellText(field(col), col, true);
}

double MemTable::fieldDouble(int col) const
{
    // The fast path is taken only in Browse, for numeric and Boolean columns; it reads the stored
    // row directly, without a QVariant.
    if (state_ == State::Browse && row_ >= 0 && col >= 0 && col < columnCount()) {
        const int p = physical(row_);
        const DbxType t = table_.column(col).type;
        if (t == DbxType::Double || t == DbxType::Int32 || t == DbxType::Int64 || t == DbxType::Boolean)
            return table_.real(p, col);
    }
    // Null reads as 0, and so does a blank string. Any other text that is not a number throws
    // ConversionError.
    const QVariant v = field(col);
    if (!v.isValid() || v.isNull())
        return 0;
    double d = 0;
    bool integral = false;
    std::int64_t i = 0;
    if (!toNumber(v, d, integral, i)) {
        if (v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty())
            return 0;
        throw ConversionError(QStringLiteral("'%1' is not a valid floating point value").arg(v.toString()));
    }
    return d;
}

std::int64_t MemTable::fieldInt64(int col) const
{
    // A Double column reads null as 0 and otherwise rounds the value half away from zero, so 2.5
    // becomes 3.
    if (state_ == State::Browse && row_ >= 0 && col >= 0 && col < columnCount()) {
        const int p = physical(row_);
        const DbxType t = table_.column(col).type;
        if (t == DbxType::Int32 || t == DbxType::Int64 || t == DbxType::Boolean)
            return table_.integer(p, col);
        if (t == DbxType::Double)
            return table_.isNull(p, col) ? 0 : roundToInteger(table_.real(p, col));
    }
    const QVariant v = field(col);
    if (!v.isValid() || v.isNull())
        return 0;
    double d = 0;
    bool integral = false;
    std::int64_t i = 0;
    if (!toNumber(v, d, integral, i)) {
        if (v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty())
            return 0;
        throw ConversionError(QStringLiteral("'%1' is not a valid integer value").arg(v.toString()));
    }
    // A value that came as an integer is returned exactly. Any other value is rounded, and one
    // beyond ±9.2e18 throws.
    return integral ? i : roundToInteger(d);
}

// --- Editing ---------------------------------------------------------------------------------------------

void MemTable::startEdit(State state)
{
    // Every column starts untouched with an invalid value, and the row counts as unmodified until
    // setField runs.
    const auto n = static_cast<std::size_t>(columnCount());
    pending_.assign(n, QVariant());
    touched_.assign(n, 0);
    modified_ = false;
    state_ = state;
}

// The state changes only from Edit or Insert, so replace and close can call this in Browse or
// Inactive without altering the state.
void MemTable::dropEdit()
{
    pending_.clear();
    touched_.clear();
    modified_ = false;
    if (state_ == State::Edit || state_ == State::Insert)
        state_ = State::Browse;
}

void MemTable::edit()
{
    requireOpen();
    if (state_ == State::Edit || state_ == State::Insert)
        return;
    // Editing an empty table starts an insert instead, since there is no row to edit.
    if (recordCount() == 0) {
        append();
        return;
    }
    startEdit(State::Edit);
}

void MemTable::append()
{
    // Any earlier edit is committed or dropped first. row_ stays where it was until post appends
    // the new row.
    browseMode();
    startEdit(State::Insert);
    bof_ = eof_ = false;
}

void MemTable::setField(int col, const QVariant &value)
{
    requireOpen();
    if (state_ != State::Edit && state_ != State::Insert)
        fail(QStringLiteral("Dataset not in edit or insert mode"));
    if (col < 0 || col >= columnCount())
        fail(QStringLiteral("Field index %1 out of range").arg(col));
    const DataColumn &info = table_.column(col);
    QVariant v;
    // An invalid or null value is stored as an invalid QVariant; it is still marked touched, so
    // posting writes a null.
    if (value.isValid() && !value.isNull()) {
        // Builds the error only when a conversion fails.
        const auto bad = [&]() {
            return ConversionError(QStringLiteral("'%1' is not a valid value for field '%2'")
                                       .arg(value.toString(), info.name));
        };
        double d = 0;
        bool integral = false;
        std::int64_t i = 0;
        switch (info.type) {
        case DbxType::Int32:
        case DbxType::Int64: {
            if (!toNumber(value, d, integral, i))
                throw bad();
            // For example "2,5" into an Int32 column fails toLongLong, reads as 2.5 in Turkish
            // form and rounds to 3. Then 3000000000 is refused for Int32 but kept for Int64.
            const std::int64_t n = integral ? i : roundToInteger(d);
            if (info.type == DbxType::Int32) {
                if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
                    throw bad();
                v = static_cast<int>(n);
            } else {
                v = static_cast<qlonglong>(n);
            }
            break;
        }
        case DbxType::Double:
            if (!toNumber(value, d, integral, i))
                throw bad();
            v = d;
            break;
        case DbxType::Boolean:
            // Text is accepted as true or false in any letter case, or as 1 or 0, with blanks
            // trimmed. Any other text throws, and other types go through toBool.
            if (value.typeId() == QMetaType::QString) {
                const QString s = value.toString().trimmed();
                if (s.compare(u"true", Qt::CaseInsensitive) == 0 || s == u"1")
                    v = true;
                else if (s.compare(u"false", Qt::CaseInsensitive) == 0 || s == u"0")
                    v = false;
                else
                    throw bad();
            } else {
                v = value.toBool();
            }
            break;
        case DbxType::WideString:
            // Floating values become text through plainFloatText, so they carry the Turkish
            // decimal separator rather than QVariant's C form.
            if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
                v = plainFloatText(value.toDouble());
            else
                v = value.toString();
            break;
        case DbxType::Date: {
            // Text is read as dd.MM.yyyy first; if that fails, QVariant's own date conversion gets
            // a second try.
            QDate dt = value.typeId() == QMetaType::QString
                           ? QDate::fromString(value.toString().trimmed(), u"dd.MM.yyyy")
                           : value.toDate();
            if (!dt.isValid())
                dt = value.toDate();
            if (!dt.isValid())
                throw bad();
            v = dt;
            break;
        }
        case DbxType::DateTime: {
            // The order tried is QVariant's conversion, then dd.MM.yyyy HH:mm:ss, then dd.MM.yyyy
            // at midnight. These are the same two forms dateTimeText prints, so displayed text
            // reads back.
            QDateTime dt = value.toDateTime();
            if (!dt.isValid() && value.typeId() == QMetaType::QString)
                dt = QDateTime::fromString(value.toString().trimmed(), u"dd.MM.yyyy HH:mm:ss");
            if (!dt.isValid() && value.typeId() == QMetaType::QString)
                dt = QDateTime(QDate::fromString(value.toString().trimmed(), u"dd.MM.yyyy"), QTime(0, 0));
            if (!dt.isValid())
                throw bad();
            v = dt;
            break;
        }
        case DbxType::BinaryBlob:
        case DbxType::JsonValue: v = value.toByteArray(); break;
        default: v = value; break;
        }
    }
    const auto c = static_cast<std::size_t>(col);
    pending_[c] = std::move(v);
    touched_[c] = 1;
    modified_ = true;
}

void MemTable::post()
{
    // Only touched columns are written to the stored row. Listeners are told after dropEdit, so
    // they see Browse state. In Browse, post does nothing.
    if (state_ == State::Edit) {
        const int row = row_;
        const int p = physical(row);
        for (std::size_t c = 0; c < touched_.size(); ++c)
            if (touched_[c])
                table_.setValue(p, static_cast<int>(c), pending_[c]);
        dropEdit();
        notify([row](MemTableListener *l) { l->rowChanged(row); });
    } else if (state_ == State::Insert) {
        // The new row's index is the record count before appending; listeners hear of it before
        // the data changes.
        const int row = recordCount();
        notify([row](MemTableListener *l) { l->rowAboutToBeAppended(row); });
        // pending_ is moved out first because dropEdit clears it.
        std::vector<QVariant> values = std::move(pending_);
        dropEdit();
        table_.appendRow(values);
        // Once the row map is in use, the new physical row must be added to it, or it would stay
        // hidden; it becomes the last visible row.
        if (mapped_)
            map_.push_back(table_.rowCount() - 1);
        row_ = row;
        bof_ = eof_ = false;
        notify([](MemTableListener *l) { l->rowAppended(); });
    }
}

void MemTable::cancel()
{
    dropEdit();
}

void MemTable::appendRecord(const std::vector<QVariant> &values)
{
    // If setField throws on a value, the table is left in Insert with the fields set so far.
    append();
    const int n = std::min(columnCount(), static_cast<int>(values.size()));
    for (int c = 0; c < n; ++c)
        setField(c, values[static_cast<std::size_t>(c)]);
    modified_ = true;
    post();
}

void MemTable::deleteRow()
{
    requireOpen();
    // Deleting during an insert only discards the unposted row.
    if (state_ == State::Insert) {
        cancel();
        return;
    }
    // A pending Edit is discarded, not posted.
    dropEdit();
    const int n = recordCount();
    if (n == 0 || row_ < 0)
        fail(QStringLiteral("Cannot perform this operation on an empty dataset"));
    const int row = row_;
    notify([row](MemTableListener *l) { l->rowAboutToBeRemoved(row); });
    // The first delete builds an identity map of physical row indexes. From then on rows are
    // hidden by erasing their map entries.
    if (!mapped_) {
        map_.resize(static_cast<std::size_t>(n));
        for (int r = 0; r < n; ++r)
            map_[static_cast<std::size_t>(r)] = r;
        mapped_ = true;
    }
    map_.erase(map_.begin() + row);
    // Deleted rows stay in table_ until they outnumber the live ones.
    const int dead = table_.rowCount() - static_cast<int>(map_.size());
    // For example, 100 physical rows with 36 live leaves 64 dead, more than 36, so compact runs.
    // With 60 live, the 40 dead rows stay.
    if (dead >= 64 && dead > static_cast<int>(map_.size()))
        compact();
    const int left = recordCount();
    // The cursor keeps its index, so the following row slides under it. Deleting the last row
    // moves the cursor to the new last row, and an empty table gets -1 with both flags true.
    row_ = std::min(row, left - 1);
    bof_ = eof_ = left == 0;
    notify([](MemTableListener *l) { l->rowRemoved(); });
}


// --- Display ---------------------------------------------------------------------------------------------

const NumberMask *MemTable::maskOf(int col) const
{
    const auto c = static_cast<std::size_t>(col);
    // An unparsed or empty mask counts as no mask, so the plain formatting is used.
    if (c >= masks_.size() || masks_[c].parsed.isEmpty())
        return nullptr;
    return &masks_[c].parsed;
}

QString MemTable::displayText(int row, int col) const
{
    // row is a visible row index and is not range-checked here. This reads stored data regardless
    // of state, ignoring pending edits, and applies masks only to Double, Int32 and Int64.
    const int p = physical(row);
    if (table_.isNull(p, col))
        return {};
    const NumberMask *mask = maskOf(col);
    switch (table_.column(col).type) {
    case DbxType::WideString: return table_.text(p, col).toString();
    case DbxType::Double: return mask ? formatFloat(table_.real(p, col), *mask) : plainFloatText(table_.real(p, col));
    case DbxType::Int32:
    case DbxType::Int64:
        return mask ? formatInteger(table_.integer(p, col), *mask) : QString::number(table_.integer(p, col));
    default: return cellText(table_.value(p, col), col, true);
    }
}

void MemTable::setDisplayMask(int col, const QString &mask)
{
    if (col < 0 || col >= columnCount())
        fail(QStringLiteral("Field index %1 out of range").arg(col));
    // masks_ has one entry per column after replace, so the index is valid here. An unchanged mask
    // text skips reparsing and notification.
    Mask &m = masks_[static_cast<std::size_t>(col)];
    if (m.text == mask)
        return;
    m.text = mask;
    m.parsed = NumberMask::parse(mask);
    notify([col](MemTableListener *l) { l->displayChanged(col); });
}

QString MemTable::displayMask(int col) const
{
    const auto c = static_cast<std::size_t>(col);
    // On a closed table masks_ is empty, so every column reads as an empty mask.
    return c < masks_.size() ? masks_[c].text : QString();
}

// --- Display-update suspension and listeners -------------------------------------------------------------

void MemTable::disableControls()
{
    // Calls nest: only the first suspends listeners, and only the matching last enableControls
    // resumes them. Disabling twice and enabling once leaves updates suspended.
    if (disabled_++ == 0)
        for (MemTableListener *l : listeners_)
            l->updatesSuspended();
}

void MemTable::enableControls()
{
    // Extra enable calls are ignored, so the counter never goes below zero.
    if (disabled_ == 0)
        return;
    if (--disabled_ == 0)
        for (std::size_t i = 0; i < listeners_.size(); ++i)
            listeners_[i]->updatesResumed();
}

void MemTable::addListener(MemTableListener *listener)
{
    // Null and duplicate pointers are ignored. The table keeps raw pointers and deletes none of
    // them.
    if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
        listeners_.push_back(listener);
}

void MemTable::removeListener(MemTableListener *listener)
{
    // Removing a pointer that is not registered does nothing.
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

} // namespace tarvik

// ---------------------------------------------------------------------------------------------------------
// Helpers for the program's tables

void SayiBicimiAyarla(tarvik::MemTable &table)
{
    // Every Double column shows two decimals with grouping. For example, 1234567.891 shows as
    // 1.234.567,89 with the Turkish separators, and 0.5 as 0,50.
    static const QString mask = QStringLiteral("#,###,##0.00");
    for (int c = 0; c < table.columnCount(); ++c)
        if (table.columnType(c) == tarvik::DbxType::Double)
            table.setDisplayMask(c, mask);
}

bool VeriVarmi(const tarvik::MemTable &table)
{
    // A closed table and an empty one both count as having no data.
    return table.isOpen() && table.recordCount() > 0;
}

bool SeciliVarmi(tarvik::MemTable &table)
{
    if (!VeriVarmi(table))
        return false;
    // This moves the cursor and, through first(), posts any pending edit. It stops on the first
    // selected row, or on the last row with eof true.
    const int sec = table.fieldIndex(u"SEC");
    if (sec < 0)
        static_cast<void>(table.field(u"SEC")); // raises "Field 'SEC' not found"
    // In a text column only a trimmed "1" counts as selected. In any other column the value must
    // read as 1.0, and a non-number there throws ConversionError.
    const bool text = table.columnType(sec) == tarvik::DbxType::WideString;
    table.first();
    // next() at the last row sets eof without moving, so the last row is checked before the loop
    // ends.
    while (!table.eof()) {
        if (!table.fieldIsNull(sec)
            && (text ? table.fieldText(sec).trimmed() == u"1" : table.fieldDouble(sec) == 1.0))
            return true;
        table.next();
    }
    return false;
}
