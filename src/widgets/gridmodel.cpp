/*
 * UnboundRows is a flat table of QVariant cells, with columns named by field, that can serve as a
 * source model. GridModel is a tree proxy over any source model. On each rebuild it maps the grid
 * columns to source columns by header name, keeps the source rows that pass every column filter,
 * and orders them by the grouping columns and then the sort column. It then splits that ordered
 * list into nested groups. Each QModelIndex carries as its internal pointer the Group that lists
 * its row: a group with child groups lists one row per child (two when group summaries exist, the
 * child's header and its footer), and a leaf lists its data rows. Structural source signals
 * rebuild everything, suspend() and resume() defer rebuilds, and dataChanged passes straight
 * through when it cannot move rows.
 */
#include "gridmodel.h"

#include "alanbasliklari.h"
#include "gridlogic.h"
#include "memtable.h"

#include <QCollator>
#include <QDateTime>
#include <QFont>
#include <QHash>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace tarvik {

// ---------------------------------------------------------------------------------------------------
// UnboundRows

UnboundRows::UnboundRows(QStringList fields, QObject *parent) : QAbstractTableModel(parent), fields_(std::move(fields))
{
}

// Resets the model and clears every existing row to null values of the new width, so no value
// carries over to a renamed or moved field.
void UnboundRows::setFields(const QStringList &fields)
{
    beginResetModel();
    fields_ = fields;
    for (auto &row : rows_)
        row.assign(static_cast<std::size_t>(fields_.size()), QVariant());
    endResetModel();
}

// A negative count means 0. Shrinking drops rows from the end and growing appends rows of nulls,
// each with the matching remove or insert notifications.
void UnboundRows::setRowCount(int rows)
{
    rows = std::max(0, rows);
    const int old = static_cast<int>(rows_.size());
    if (rows == old)
        return;
    if (rows < old) {
        beginRemoveRows(QModelIndex(), rows, old - 1);
        rows_.resize(static_cast<std::size_t>(rows));
        endRemoveRows();
    } else {
        beginInsertRows(QModelIndex(), old, rows - 1);
        rows_.resize(static_cast<std::size_t>(rows), std::vector<QVariant>(static_cast<std::size_t>(fields_.size())));
        endInsertRows();
    }
}

// Returns the index of the new last row.
int UnboundRows::appendRow()
{
    setRowCount(static_cast<int>(rows_.size()) + 1);
    return static_cast<int>(rows_.size()) - 1;
}

// The field must match exactly, because QStringList::indexOf is case-sensitive by default. An
// unknown field or row is ignored, and no signal is emitted.
void UnboundRows::setValue(int row, const QString &field, const QVariant &value)
{
    const int col = static_cast<int>(fields_.indexOf(field));
    if (row < 0 || row >= static_cast<int>(rows_.size()) || col < 0)
        return;
    rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = value;
    Q_EMIT dataChanged(index(row, col), index(row, col));
}

QVariant UnboundRows::value(int row, const QString &field) const
{
    const int col = static_cast<int>(fields_.indexOf(field));
    if (row < 0 || row >= static_cast<int>(rows_.size()) || col < 0)
        return {};
    return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
}

int UnboundRows::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int UnboundRows::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(fields_.size());
}

// DisplayRole hides byte arrays and prints doubles through plainFloatText; EditRole gives the
// stored value unchanged.
QVariant UnboundRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const QVariant &v = rows_[static_cast<std::size_t>(index.row())][static_cast<std::size_t>(index.column())];
    switch (role) {
    case Qt::DisplayRole:
        if (v.typeId() == QMetaType::QByteArray)
            return QString();
        if (v.typeId() == QMetaType::Double)
            return plainFloatText(v.toDouble());
        return v.toString();
    case Qt::EditRole: return v;
    default: return {};
    }
}

// The headers are the field names, which GridModel::sourceColumnOf matches case-insensitively.
QVariant UnboundRows::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= fields_.size())
        return {};
    return fields_.at(section);
}

// ---------------------------------------------------------------------------------------------------
// GridModel

// A group covers the rows order_[first, first + count). The root covers all rows.
struct GridModel::Group
{
    Group *parent = nullptr;
    int row = 0;    // its row among its parent's children (footer rows counted)
    int level = -1; // -1 for the root
    // Position in order_ of the group's first row; a group's rows are contiguous there.
    int first = 0;
    int count = 0;
    // The grouping column's text of the group's first row, used as the caption for all its rows.
    QString text;
    // Child groups in order, whose ranges are contiguous and cover this group's range; empty for a
    // leaf.
    std::vector<std::unique_ptr<Group>> groups;
    // The cache is cleared only when rebuild() replaces the groups.
    mutable std::vector<QString> footerTexts; // per grid column, filled on first use
};

// The model starts with an empty root, so index() and rowCount() work before any source is set.
GridModel::GridModel(QObject *parent) : QAbstractItemModel(parent), root_(std::make_unique<Group>())
{
}

GridModel::~GridModel() = default;

// Old connections are dropped first, so a previous source no longer triggers rebuilds. Structural
// changes rebuild, and dataChanged goes through sourceDataChanged, which can avoid a rebuild.
void GridModel::setSource(QAbstractItemModel *source)
{
    for (const auto &c : sourceConnections_)
        disconnect(c);
    sourceConnections_.clear();
    source_ = source;
    if (source_) {
        auto changed = [this] { sourceChanged(); };
        sourceConnections_ = {
            connect(source_, &QAbstractItemModel::modelReset, this, changed),
            connect(source_, &QAbstractItemModel::rowsInserted, this, changed),
            connect(source_, &QAbstractItemModel::rowsRemoved, this, changed),
            connect(source_, &QAbstractItemModel::rowsMoved, this, changed),
            connect(source_, &QAbstractItemModel::columnsInserted, this, changed),
            connect(source_, &QAbstractItemModel::columnsRemoved, this, changed),
            connect(source_, &QAbstractItemModel::layoutChanged, this, changed),
            connect(source_, &QAbstractItemModel::headerDataChanged, this, changed),
            connect(source_, &QAbstractItemModel::dataChanged, this, &GridModel::sourceDataChanged),
            connect(source_, &QObject::destroyed, this, [this] {
                // The source's own connections go with the source, so the list is only emptied.
                source_ = nullptr;
                sourceConnections_.clear();
                invalidate();
            }),
        };
    }
    // Rebuilds, or marks dirty while suspended, even for a null source, which leaves an empty
    // model.
    invalidate();
}

// The vector is not owned: it must outlive this model, and columnsChanged() must run after it
// changes.
void GridModel::setColumns(const std::vector<GridColumn> *columns)
{
    columns_ = columns;
    columnsChanged();
}

// Filters are kept by position and new columns get empty ones. A sort column or grouping column
// past the new end is dropped.
void GridModel::columnsChanged()
{
    const std::size_t n = columns_ ? columns_->size() : 0;
    filters_.resize(n);
    if (sortColumn_ >= static_cast<int>(n))
        sortColumn_ = -1;
    std::erase_if(grouping_, [n](int c) { return c >= static_cast<int>(n); });
    invalidate();
}

// Returns the first grid column whose field matches case-insensitively, or -1 when there are no
// columns.
int GridModel::columnOf(const QString &field) const
{
    if (!columns_)
        return -1;
    for (std::size_t i = 0; i < columns_->size(); ++i)
        if ((*columns_)[i].field.compare(field, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

// Matches against the source's header text, ignoring case. An empty field or no source gives -1.
int GridModel::sourceColumnOf(const QString &field) const
{
    if (!source_ || field.isEmpty())
        return -1;
    const int n = source_->columnCount();
    for (int c = 0; c < n; ++c)
        if (source_->headerData(c, Qt::Horizontal).toString().compare(field, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

// sourceCols_ runs parallel to the grid columns. A field the source lacks maps to -1, and its
// values read as null.
void GridModel::resolveColumns()
{
    sourceCols_.clear();
    if (!columns_)
        return;
    for (const GridColumn &c : *columns_)
        sourceCols_.push_back(sourceColumnOf(c.field));
}

// A column of -1 turns sorting off, and rebuild() then adds no sort key.
void GridModel::setSort(int column, Qt::SortOrder order)
{
    sortColumn_ = column;
    sortOrder_ = order;
    invalidate();
}

// Out-of-range columns are ignored without a rebuild.
void GridModel::setFilter(int column, const ColumnFilter &filter)
{
    if (column < 0 || column >= static_cast<int>(filters_.size()))
        return;
    filters_[static_cast<std::size_t>(column)] = filter;
    invalidate();
}

ColumnFilter GridModel::filter(int column) const
{
    if (column < 0 || column >= static_cast<int>(filters_.size()))
        return {};
    return filters_[static_cast<std::size_t>(column)];
}

// With no active filter there is nothing to rebuild.
void GridModel::clearFilters()
{
    if (!hasFilters())
        return;
    for (auto &f : filters_)
        f = ColumnFilter();
    invalidate();
}

bool GridModel::hasFilters() const
{
    return std::any_of(filters_.begin(), filters_.end(), [](const ColumnFilter &f) { return f.isActive(); });
}

// Each active filter adds its column caption and condition, in column order, and the parts are
// joined by the conjunction in the code.
QString GridModel::filterDescription() const
{
    QStringList parts;
    for (std::size_t i = 0; i < filters_.size(); ++i) {
        const ColumnFilter &f = filters_[i];
        if (!f.isActive())
            continue;
        const QString caption = headerData(static_cast<int>(i), Qt::Horizontal).toString();
        switch (f.kind) {
        case ColumnFilter::Equals: parts.append(QString(caption + u" = " + f.text)); break;
        case ColumnFilter::Blanks: parts.append(QString(caption + u" boş")); break;
        case ColumnFilter::NonBlanks: parts.append(QString(caption + u" boş değil")); break;
        case ColumnFilter::None: break;
        }
    }
    return parts.join(QStringLiteral(" ve "));
}

void GridModel::setGrouping(const std::vector<int> &columns)
{
    grouping_ = columns;
    invalidate();
}

// Group summaries change the row layout, since each group gets a footer row, so the tree is
// rebuilt.
void GridModel::setGroupSummaries(std::vector<GridSummary> summaries)
{
    groupSummaries_ = std::move(summaries);
    invalidate();
}

// Only the grid footer's texts depend on these, so the signal alone suffices and no rebuild is
// needed.
void GridModel::setFooterSummaries(std::vector<GridSummary> summaries)
{
    footer_ = std::move(summaries);
    Q_EMIT summariesChanged();
}

// Calls nest; each suspend() needs one resume().
void GridModel::suspend()
{
    ++suspended_;
}

void GridModel::resume()
{
    // An unmatched resume() is ignored, so the counter never goes negative.
    if (suspended_ == 0)
        return;
    if (--suspended_ == 0 && dirty_)
        rebuild();
}

void GridModel::sourceChanged()
{
    invalidate();
}

void GridModel::sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    // A change in a column nothing is sorted, filtered or grouped by keeps the rows where they are.
    bool shaping = !groupSummaries_.empty();
    // Any group summary forces a rebuild, because group footer texts are cached per Group and only
    // a rebuild replaces them. Otherwise only grid columns whose source column lies inside the
    // changed range are checked.
    for (std::size_t i = 0; i < sourceCols_.size() && !shaping; ++i) {
        const int sc = sourceCols_[i];
        if (sc < topLeft.column() || sc > bottomRight.column())
            continue;
        const int col = static_cast<int>(i);
        shaping = col == sortColumn_ || filters_[i].isActive()
                  || std::find(grouping_.begin(), grouping_.end(), col) != grouping_.end();
    }
    // While suspended, the change is only recorded; the rebuild at resume() covers it.
    if (shaping || suspended_ > 0) {
        invalidate();
        return;
    }
    const int last = columnCount() - 1;
    // A change to more than 65 rows rebuilds: rows 0 to 64 still pass through, while rows 0 to 65
    // rebuild.
    if (bottomRight.row() - topLeft.row() > 64) {
        // A whole column changed (a display mask): one rebuild is cheaper for the view than a
        // dataChanged over every row, whose rectangles it would unite one by one.
        invalidate();
        return;
    }
    for (int r = topLeft.row(); r <= bottomRight.row() && last >= 0; ++r) {
        // Source rows that are filtered out have no index here and are skipped. Each visible row
        // is reported across all its grid columns.
        const QModelIndex first = indexOfSourceRow(r, 0);
        if (first.isValid())
            Q_EMIT dataChanged(first, first.siblingAtColumn(last));
    }
    // The grid footer's sums may include the changed values, so summaries are announced again.
    Q_EMIT summariesChanged();
}

// Every shaping setter goes through here, so a suspended model rebuilds at most once on resume().
void GridModel::invalidate()
{
    if (suspended_ > 0) {
        dirty_ = true;
        return;
    }
    rebuild();
}

int GridModel::sourceRowCount() const
{
    return source_ ? source_->rowCount() : 0;
}

// Gives the raw EditRole value; unknown grid columns and fields the source lacks give null.
QVariant GridModel::value(int sourceRow, int column) const
{
    if (!source_ || column < 0 || column >= static_cast<int>(sourceCols_.size()))
        return {};
    const int sc = sourceCols_[static_cast<std::size_t>(column)];
    if (sc < 0)
        return {};
    return source_->data(source_->index(sourceRow, sc), Qt::EditRole);
}

// This is the text the grid shows and the filters compare. A column's textOf callback, given the
// row object from rowOf_, wins. Icon columns give the name of the first icon whose value equals
// the cell by sameValue; anything else gives the source's display text.
QString GridModel::text(int sourceRow, int column) const
{
    if (!source_ || !columns_ || column < 0 || column >= static_cast<int>(sourceCols_.size()))
        return {};
    const GridColumn &c = (*columns_)[static_cast<std::size_t>(column)];
    if (c.textOf && rowOf_)
        return c.textOf(rowOf_(sourceRow));
    const int sc = sourceCols_[static_cast<std::size_t>(column)];
    if (sc < 0)
        return {};
    const QModelIndex si = source_->index(sourceRow, sc);
    if (c.kind == CellKind::Icons) {
        const QVariant v = source_->data(si, Qt::EditRole);
        for (const ValueImage &vi : c.icons)
            if (sameValue(vi.value, v))
                return vi.name;
    }
    return source_->data(si, Qt::DisplayRole).toString();
}

// Reads any source field, whether or not a grid column shows it.
QVariant GridModel::fieldValue(int sourceRow, const QString &field) const
{
    const int sc = sourceColumnOf(field);
    if (sc < 0 || sourceRow < 0 || sourceRow >= sourceRowCount())
        return {};
    return source_->data(source_->index(sourceRow, sc), Qt::EditRole);
}

// Prefers the grid column's text (icon names, textOf) and falls back to the source display text
// for a field no grid column shows.
QString GridModel::fieldText(int sourceRow, const QString &field) const
{
    const int col = columnOf(field);
    if (col >= 0 && sourceRow >= 0 && sourceRow < sourceRowCount())
        return text(sourceRow, col);
    const int sc = sourceColumnOf(field);
    if (sc < 0 || sourceRow < 0 || sourceRow >= sourceRowCount())
        return {};
    return source_->data(source_->index(sourceRow, sc), Qt::DisplayRole).toString();
}

// Every active filter must hold, so filters combine with AND. skipColumn leaves one column's
// filter out, which lets filterValues list a column's values as if its own filter were off. Equals
// compares exact text; the blank tests trim whitespace first.
bool GridModel::passes(int sourceRow, int skipColumn) const
{
    for (std::size_t i = 0; i < filters_.size(); ++i) {
        const ColumnFilter &f = filters_[i];
        if (!f.isActive() || static_cast<int>(i) == skipColumn)
            continue;
        const QString t = text(sourceRow, static_cast<int>(i));
        switch (f.kind) {
        case ColumnFilter::Equals:
            if (t != f.text)
                return false;
            break;
        case ColumnFilter::Blanks:
            if (!t.trimmed().isEmpty())
                return false;
            break;
        case ColumnFilter::NonBlanks:
            if (t.trimmed().isEmpty())
                return false;
            break;
        case ColumnFilter::None: break;
        }
    }
    return true;
}

// One number per row that orders the rows as the column's values do: the value itself for numbers and
// dates, the rank among the distinct texts (Turkish collation, without regard to case) for text; null
// is lowest.
std::vector<double> GridModel::sortKeys(int column, const std::vector<int> &rows) const
{
    // Negative infinity puts nulls, and values that read as no number, below every real key; a
    // descending sort puts them last.
    constexpr double nullKey = -std::numeric_limits<double>::infinity();
    std::vector<double> keys(rows.size(), nullKey);
    std::vector<QVariant> values;
    values.reserve(rows.size());
    // The column counts as numeric unless some non-null value is a string or a byte array. One
    // text value switches the whole column to ranking by text.
    bool numeric = true;
    for (int r : rows) {
        values.push_back(value(r, column));
        const QVariant &v = values.back();
        if (!v.isValid() || v.isNull())
            continue;
        const int t = v.typeId();
        if (t == QMetaType::QString || t == QMetaType::QByteArray)
            numeric = false;
    }
    if (numeric) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            const QVariant &v = values[i];
            if (!v.isValid() || v.isNull())
                continue;
            double d = 0;
            // A date becomes milliseconds from its Julian day. A date-time becomes its epoch
            // milliseconds, shifted by a constant onto the same scale, so a column mixing both
            // orders by time.
            if (v.typeId() == QMetaType::QDate)
                keys[i] = static_cast<double>(v.toDate().toJulianDay()) * 86400000.0;
            else if (v.typeId() == QMetaType::QDateTime)
                keys[i] = static_cast<double>(v.toDateTime().toMSecsSinceEpoch()) + 2440588.0 * 86400000.0;
            else if (numericValue(v, &d))
                keys[i] = d;
        }
        return keys;
    }
    QHash<QString, int> ids;
    std::vector<QString> distinct;
    std::vector<int> idOf(values.size(), -1);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const QVariant &v = values[i];
        if (!v.isValid() || v.isNull())
            continue;
        // Doubles are turned into text through plainFloatText, as UnboundRows displays them.
        const QString t = v.typeId() == QMetaType::Double ? plainFloatText(v.toDouble()) : v.toString();
        auto it = ids.constFind(t);
        if (it == ids.cend()) {
            it = ids.insert(t, static_cast<int>(distinct.size()));
            distinct.push_back(t);
        }
        idOf[i] = it.value();
    }
    // Each distinct text is collated once into a sort key, instead of being collated again for
    // every pair of rows.
    QCollator collator{QLocale(QLocale::Turkish, QLocale::Turkey)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<QCollatorSortKey> sk;
    sk.reserve(distinct.size());
    for (const QString &t : distinct)
        sk.push_back(collator.sortKey(t));
    std::vector<int> perm(distinct.size());
    std::iota(perm.begin(), perm.end(), 0);
    std::sort(perm.begin(), perm.end(), [&](int a, int b) {
        const int c = sk[static_cast<std::size_t>(a)].compare(sk[static_cast<std::size_t>(b)]);
        // Texts the collator holds equal are ordered by raw text only to settle their order; they
        // still get the same rank below.
        return c != 0 ? c < 0 : distinct[static_cast<std::size_t>(a)] < distinct[static_cast<std::size_t>(b)];
    });
    std::vector<double> rank(distinct.size());
    double r = 0;
    for (std::size_t i = 0; i < perm.size(); ++i) {
        // The rank rises only where collation keys differ, so "Ali" and "ali" share a rank and
        // fall into one group. Without numeric mode, "10" ranks before "9".
        if (i > 0 && sk[static_cast<std::size_t>(perm[i])].compare(sk[static_cast<std::size_t>(perm[i - 1])]) != 0)
            ++r;
        rank[static_cast<std::size_t>(perm[i])] = r;
    }
    for (std::size_t i = 0; i < values.size(); ++i)
        if (idOf[i] >= 0)
            keys[i] = rank[static_cast<std::size_t>(idOf[i])];
    return keys;
}

void GridModel::rebuild()
{
    // Cleared first, since this rebuild covers every change recorded so far.
    dirty_ = false;
    // This is a full reset, so every index handed out before it becomes invalid.
    beginResetModel();
    resolveColumns();
    root_ = std::make_unique<Group>();
    order_.clear();
    const int n = sourceRowCount();
    const bool filtering = hasFilters();
    order_.reserve(static_cast<std::size_t>(n));
    // Filtering is skipped entirely when no filter is active.
    for (int r = 0; r < n; ++r)
        if (!filtering || passes(r, -1))
            order_.push_back(r);

    // Sort keys: the grouping columns (ascending), then the sort column.
    std::vector<int> keyColumns = grouping_;
    // Grouping columns always sort ascending; only the sort column follows sortOrder_.
    std::vector<bool> descending(grouping_.size(), false);
    if (sortColumn_ >= 0) {
        keyColumns.push_back(sortColumn_);
        descending.push_back(sortOrder_ == Qt::DescendingOrder);
    }
    std::vector<std::vector<double>> keys;
    for (int c : keyColumns)
        keys.push_back(sortKeys(c, order_));
    if (!keys.empty()) {
        std::vector<int> perm(order_.size());
        std::iota(perm.begin(), perm.end(), 0);
        // Keys compare level by level. stable_sort keeps source order among rows equal in every
        // key, so with no sort column the rows of one group stay in source order.
        std::stable_sort(perm.begin(), perm.end(), [&](int a, int b) {
            for (std::size_t k = 0; k < keys.size(); ++k) {
                const double x = keys[k][static_cast<std::size_t>(a)], y = keys[k][static_cast<std::size_t>(b)];
                if (x != y)
                    return descending[k] ? y < x : x < y;
            }
            return false;
        });
        std::vector<int> sorted(order_.size());
        for (std::size_t i = 0; i < perm.size(); ++i)
            sorted[i] = order_[static_cast<std::size_t>(perm[i])];
        order_.swap(sorted);
        // The keys are permuted the same way, so keys[k][i] belongs to order_[i]; buildGroups
        // relies on this when it scans runs.
        for (auto &k : keys) {
            std::vector<double> reordered(k.size());
            for (std::size_t i = 0; i < perm.size(); ++i)
                reordered[i] = k[static_cast<std::size_t>(perm[i])];
            k.swap(reordered);
        }
    }
    // posOf_ spans all source rows, and filtered-out rows keep -1.
    posOf_.assign(static_cast<std::size_t>(n), -1);
    for (std::size_t i = 0; i < order_.size(); ++i)
        posOf_[static_cast<std::size_t>(order_[i])] = static_cast<int>(i);
    root_->count = static_cast<int>(order_.size());
    // With no grouping, the root stays a leaf that lists all filtered rows.
    buildGroups(root_.get(), 0, keys);
    endResetModel();
    Q_EMIT summariesChanged();
}

void GridModel::buildGroups(Group *node, int level, const std::vector<std::vector<double>> &keys)
{
    // Recursion ends below the last grouping level, and the groups there are leaves.
    if (level >= static_cast<int>(grouping_.size()))
        return;
    const std::vector<double> &k = keys[static_cast<std::size_t>(level)];
    const int column = grouping_[static_cast<std::size_t>(level)];
    const int end = node->first + node->count;
    int start = node->first;
    while (start < end) {
        // A run of equal keys at this level forms one group: keys {1,1,2} at positions 0 to 2 give
        // the groups (first 0, count 2) and (first 2, count 1).
        int stop = start + 1;
        while (stop < end && k[static_cast<std::size_t>(stop)] == k[static_cast<std::size_t>(start)])
            ++stop;
        auto g = std::make_unique<Group>();
        g->parent = node;
        g->level = level;
        g->first = start;
        g->count = stop - start;
        // The caption is the first row's text. Rows with equal keys but differently cased texts
        // appear under this one caption.
        g->text = text(order_[static_cast<std::size_t>(start)], column);
        node->groups.push_back(std::move(g));
        start = stop;
    }
    // Rows are numbered with the parent's stride: with group summaries, groups take the even rows
    // and each group's footer takes the odd row after it.
    const int s = stride(node);
    for (std::size_t i = 0; i < node->groups.size(); ++i) {
        node->groups[i]->row = static_cast<int>(i) * s;
        buildGroups(node->groups[i].get(), level + 1, keys);
    }
}

// Leaves list data rows directly, so the stride matters only for groups with child groups.
int GridModel::stride(const Group *g) const
{
    return !g->groups.empty() && !groupSummaries_.empty() ? 2 : 1;
}

const GridModel::Group *GridModel::groupAt(const Group *parent, int row) const
{
    if (!parent || parent->groups.empty())
        return nullptr;
    // Maps a row back to its group: with stride 2, row 2 (the header) and row 3 (its footer) both
    // give group 1.
    const std::size_t i = static_cast<std::size_t>(row / stride(parent));
    return i < parent->groups.size() ? parent->groups[i].get() : nullptr;
}

QModelIndex GridModel::groupIndex(const Group *g) const
{
    if (!g || g == root_.get())
        return {};
    // A group's index lives in its parent, with its row there and the parent as internal pointer.
    return createIndex(g->row, 0, const_cast<Group *>(g->parent));
}

GridModel::RowKind GridModel::rowKind(const QModelIndex &index) const
{
    // A leaf lists data rows; any other group lists group rows, plus footer rows at odd positions
    // when the stride is 2.
    const auto *p = static_cast<const Group *>(index.internalPointer());
    if (!index.isValid() || !p || p->groups.empty())
        return RowKind::Data;
    return stride(p) == 2 && index.row() % 2 == 1 ? RowKind::Footer : RowKind::Group;
}

int GridModel::sourceRow(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this || rowKind(index) != RowKind::Data)
        return -1;
    const auto *p = static_cast<const Group *>(index.internalPointer());
    // A data row's position in order_ is the leaf's first position plus the row.
    const int pos = p->first + index.row();
    return pos >= 0 && pos < static_cast<int>(order_.size()) ? order_[static_cast<std::size_t>(pos)] : -1;
}

QModelIndex GridModel::indexOfSourceRow(int sourceRow, int column) const
{
    if (sourceRow < 0 || sourceRow >= static_cast<int>(posOf_.size()))
        return {};
    const int pos = posOf_[static_cast<std::size_t>(sourceRow)];
    if (pos < 0)
        return {};
    const Group *node = root_.get();
    // Descends by position, picking the last child whose first is not above pos; children cover
    // the parent's range in order, so that child contains pos. With children starting at 0, 4 and
    // 9, pos 6 picks the second child.
    while (!node->groups.empty()) {
        const auto &gs = node->groups;
        auto g = std::upper_bound(gs.begin(), gs.end(), pos, [](int p, const std::unique_ptr<Group> &x) {
            return p < x->first;
        });
        node = (g - 1)->get();
    }
    // Lands on the leaf, where the row is the offset within it.
    return createIndex(pos - node->first, column, const_cast<Group *>(node));
}

// Collects the distinct non-blank texts of the column among all source rows that pass every other
// filter. They are then sorted with the collator's numeric mode, which puts "2" before "10".
QStringList GridModel::filterValues(int column) const
{
    QStringList out;
    QSet<QString> seen;
    const int n = sourceRowCount();
    for (int r = 0; r < n; ++r) {
        if (!passes(r, column))
            continue;
        const QString t = text(r, column);
        if (!t.trimmed().isEmpty() && !seen.contains(t)) {
            seen.insert(t);
            out.append(t);
        }
    }
    QCollator collator{QLocale(QLocale::Turkish, QLocale::Turkey)};
    collator.setNumericMode(true);
    std::sort(out.begin(), out.end(), collator);
    return out;
}

// Count is the range's row count. Every other kind sums the values numericValue can read and skips
// the rest, and a field the source lacks sums to 0. The range is positions in order_, so
// filtered-out rows never count.
double GridModel::summaryOver(const GridSummary &s, int first, int count) const
{
    if (s.kind == SummaryKind::Count)
        return count;
    const int sc = sourceColumnOf(s.field);
    if (sc < 0)
        return 0;
    double sum = 0;
    for (int i = first; i < first + count; ++i) {
        double d = 0;
        if (numericValue(source_->data(source_->index(order_[static_cast<std::size_t>(i)], sc), Qt::EditRole), &d))
            sum += d;
    }
    return sum;
}

double GridModel::summaryValue(const GridSummary &summary) const
{
    return summaryOver(summary, 0, static_cast<int>(order_.size()));
}

// Counts print as whole numbers. Otherwise the summary's own mask formats the value, then the
// source column's mask from maskOf_, and plainFloatText when there is neither.
QString GridModel::summaryText(const GridSummary &s, int first, int count) const
{
    const double v = summaryOver(s, first, count);
    if (s.kind == SummaryKind::Count)
        return QString::number(static_cast<long long>(v));
    QString mask = s.mask;
    if (mask.isEmpty() && maskOf_) {
        const int sc = sourceColumnOf(s.field);
        if (sc >= 0)
            mask = maskOf_(sc);
    }
    return mask.isEmpty() ? plainFloatText(v) : formatFloat(v, mask);
}

namespace {

// A summary sits under the column named by its `column`, or by its field when `column` is empty.
// Names match case-insensitively, and a column without a field takes no summary.
bool under(const GridSummary &s, const GridColumn &c)
{
    const QString &target = s.column.isEmpty() ? s.field : s.column;
    return !c.field.isEmpty() && target.compare(c.field, Qt::CaseInsensitive) == 0;
}

} // namespace

// Recomputed on each call from the grid footer summaries over all filtered rows; several summaries
// give several lines.
QString GridModel::footerText(int column) const
{
    if (!columns_ || column < 0 || column >= static_cast<int>(columns_->size()))
        return {};
    QStringList lines;
    for (const GridSummary &s : footer_)
        if (under(s, (*columns_)[static_cast<std::size_t>(column)]))
            lines.append(summaryText(s, 0, static_cast<int>(order_.size())));
    return lines.join(u'\n');
}

// Without a group footer index, gives the grid footer's summaries over all filtered rows; with
// one, gives the group summaries over that group's range. An index from another model, or of
// another row kind, gives nothing.
std::vector<GridModel::SummaryCell> GridModel::summariesUnder(int column, const QModelIndex &groupFooterRow) const
{
    std::vector<SummaryCell> out;
    if (!columns_ || column < 0 || column >= static_cast<int>(columns_->size()))
        return out;
    int first = 0, count = static_cast<int>(order_.size());
    const std::vector<GridSummary> *list = &footer_;
    if (groupFooterRow.isValid()) {
        if (groupFooterRow.model() != this || rowKind(groupFooterRow) != RowKind::Footer)
            return out;
        const Group *g = groupAt(static_cast<const Group *>(groupFooterRow.internalPointer()), groupFooterRow.row());
        if (!g)
            return out;
        first = g->first;
        count = g->count;
        list = &groupSummaries_;
    }
    for (const GridSummary &s : *list)
        if (under(s, (*columns_)[static_cast<std::size_t>(column)]))
            out.push_back({s, summaryOver(s, first, count), summaryText(s, first, count)});
    return out;
}

// Fills the cache for every column on first use, so the other cells of the same footer row need no
// further computing.
QString GridModel::groupFooterText(const Group *g, int column) const
{
    if (!columns_ || column < 0 || column >= static_cast<int>(columns_->size()))
        return {};
    if (g->footerTexts.empty()) {
        g->footerTexts.resize(columns_->size());
        for (std::size_t c = 0; c < columns_->size(); ++c) {
            QStringList lines;
            for (const GridSummary &s : groupSummaries_)
                if (under(s, (*columns_)[c]))
                    lines.append(summaryText(s, g->first, g->count));
            g->footerTexts[c] = lines.join(u'\n');
        }
    }
    return g->footerTexts[static_cast<std::size_t>(column)];
}

// Searches the filtered order from position `from`, wrapping around: with 5 rows and from 3 it
// checks 3, 4, 0, 1, 2. It returns a position in order_, not a model row, and an empty prefix
// finds nothing.
int GridModel::findPrefix(int column, const QString &prefix, int from) const
{
    const int n = static_cast<int>(order_.size());
    if (n == 0 || prefix.isEmpty())
        return -1;
    from = std::clamp(from, 0, n - 1);
    for (int i = 0; i < n; ++i) {
        const int pos = (from + i) % n;
        if (text(order_[static_cast<std::size_t>(pos)], column).startsWith(prefix, Qt::CaseInsensitive))
            return pos;
    }
    return -1;
}

// Gives the texts of the group and its ancestors, outermost first; empty for rows that are not
// group rows.
QStringList GridModel::groupPath(const QModelIndex &index) const
{
    QStringList path;
    if (rowKind(index) != RowKind::Group)
        return path;
    for (const Group *g = groupAt(static_cast<const Group *>(index.internalPointer()), index.row());
         g && g != root_.get(); g = g->parent)
        path.prepend(g->text);
    return path;
}

// Checking against rowCount(parent) means only group rows in column 0 can have children. Each new
// index points at the group that lists it.
QModelIndex GridModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= columnCount() || row >= rowCount(parent))
        return {};
    const Group *p = root_.get();
    if (parent.isValid()) {
        p = groupAt(static_cast<const Group *>(parent.internalPointer()), parent.row());
        if (!p)
            return {};
    }
    return createIndex(row, column, const_cast<Group *>(p));
}

// Children of the root have no parent; any other row's parent is the index of the group that lists
// it.
QModelIndex GridModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    return groupIndex(static_cast<const Group *>(child.internalPointer()));
}

int GridModel::rowCount(const QModelIndex &parent) const
{
    const Group *g = root_.get();
    if (parent.isValid()) {
        if (parent.column() != 0 || rowKind(parent) != RowKind::Group)
            return 0;
        g = groupAt(static_cast<const Group *>(parent.internalPointer()), parent.row());
        if (!g)
            return 0;
    }
    // A leaf lists its data rows; any other group lists its children times the stride.
    return g->groups.empty() ? g->count : static_cast<int>(g->groups.size()) * stride(g);
}

int GridModel::columnCount(const QModelIndex &) const
{
    return columns_ ? static_cast<int>(columns_->size()) : 0;
}

// Derived from rowCount(), so it always agrees with index().
bool GridModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

QVariant GridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !columns_ || index.column() >= static_cast<int>(columns_->size()))
        return {};
    const GridColumn &col = (*columns_)[static_cast<std::size_t>(index.column())];
    const RowKind kind = rowKind(index);
    // RowKindRole is answered for every row, before the row kind decides the rest.
    if (role == RowKindRole)
        return static_cast<int>(kind);
    const auto *p = static_cast<const Group *>(index.internalPointer());
    if (kind != RowKind::Data) {
        const Group *g = groupAt(p, index.row());
        if (!g)
            return {};
        switch (role) {
        case GroupLevelRole: return g->level;
        // Group and footer rows have no source row.
        case SourceRowRole: return -1;
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            if (kind == RowKind::Group) {
                // Every column carries the text: the row is drawn spanned from its first visible column,
                // whichever that is.
                const int gc = grouping_[static_cast<std::size_t>(g->level)];
                return QString(headerData(gc, Qt::Horizontal).toString() + u": " + g->text);
            }
            // A footer cell shows the group's summaries under its column, from the group's cache.
            return groupFooterText(g, index.column());
        case Qt::FontRole:
            if (kind == RowKind::Group) {
                QFont f;
                f.setBold(true);
                return f;
            }
            return {};
        case Qt::TextAlignmentRole:
            // Group captions align left and footer summaries align right.
            return kind == RowKind::Group ? QVariant((Qt::AlignLeft | Qt::AlignVCenter).toInt())
                                          : QVariant((Qt::AlignRight | Qt::AlignVCenter).toInt());
        default: return {};
        }
    }
    const int src = sourceRow(index);
    if (src < 0)
        return {};
    switch (role) {
    case RawValueRole: return value(src, index.column());
    case SourceRowRole: return src;
    // Data rows report the number of grouping levels as their level.
    case GroupLevelRole: return static_cast<int>(grouping_.size());
    case Qt::DisplayRole:
        switch (col.kind) {
        case CellKind::Text:
        // Only text and custom columns give DisplayRole text; every other kind gives an empty
        // string.
        case CellKind::Custom: return text(src, index.column());
        default: return QString();
        }
    // Check boxes and pictures get spoken words; other kinds give their grid text.
    case Qt::AccessibleTextRole:
        switch (col.kind) {
        case CellKind::CheckBox:
            return sameValue(value(src, index.column()), col.checkedValue) ? QStringLiteral("Seçili")
                                                                           : QStringLiteral("Seçili değil");
        case CellKind::Picture: {
            const QVariant v = value(src, index.column());
            return v.isValid() && !v.isNull() ? QStringLiteral("Resim") : QString();
        }
        default: return text(src, index.column());
        }
    case Qt::CheckStateRole:
        // A cell is checked when it equals checkedValue by sameValue, so "1", 1 and true all match
        // a checkedValue of 1.
        if (col.kind == CellKind::CheckBox)
            return sameValue(value(src, index.column()), col.checkedValue) ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::TextAlignmentRole: {
        // The column's own horizontal alignment wins. Without one, numbers align right and
        // everything else aligns left, numeric text included; vcenter picks the vertical
        // alignment.
        Qt::Alignment h = col.alignment & Qt::AlignHorizontal_Mask;
        if (!h) {
            double d = 0;
            const QVariant v = value(src, index.column());
            h = v.typeId() != QMetaType::QString && numericValue(v, &d) ? Qt::AlignRight : Qt::AlignLeft;
        }
        return QVariant((h | (col.vcenter ? Qt::AlignVCenter : Qt::AlignTop)).toInt());
    }
    default: return {};
    }
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || !columns_ || section < 0 || section >= static_cast<int>(columns_->size()))
        return {};
    // Display and accessible text both come from captionOf.
    const GridColumn &c = (*columns_)[static_cast<std::size_t>(section)];
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return captionOf(c);
    return {};
}

Qt::ItemFlags GridModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    switch (rowKind(index)) {
    // Footer rows cannot be selected, and data rows never have children.
    case RowKind::Data: return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    case RowKind::Group: return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    case RowKind::Footer: return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    }
    return Qt::NoItemFlags;
}

} // namespace tarvik
