// Finding in a table: its columns by name (a hash per name), its rows through the row map that deletions
// leave (compacted once the deleted rows outnumber the live ones), and a row by value (locate).

#include "memtable.h"
#include "memtable_p.h"

#include <QDate>
#include <QDateTime>

#include <cmath>

namespace tarvik {

using memtable_detail::isNumberType;
using memtable_detail::toNumber;

// --- Columns by name -------------------------------------------------------------------------------------

// FNV-1a over the name with ASCII letters in lower case. A name with other characters hashes to 0, which
// matches every name: case folding outside ASCII is left to the full comparison.
std::uint32_t MemTable::nameHash(QStringView name)
{
    std::uint32_t h = 2166136261u;
    for (const QChar ch : name) {
        char16_t c = ch.unicode();
        if (c >= 0x80)
            return 0;
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + (u'a' - u'A'));
        h = (h ^ c) * 16777619u;
    }
    return h | 1u;
}

void MemTable::hashNames()
{
    nameHashes_.resize(static_cast<std::size_t>(table_.columnCount()));
    for (int c = 0; c < table_.columnCount(); ++c)
        nameHashes_[static_cast<std::size_t>(c)] = nameHash(table_.column(c).name);
}

int MemTable::fieldIndex(QStringView name) const
{
    const std::uint32_t h = nameHash(name);
    const int n = table_.columnCount();
    for (int c = 0; c < n; ++c) {
        const std::uint32_t ch = nameHashes_[static_cast<std::size_t>(c)];
        if (h != 0 && ch != 0 && ch != h)
            continue;
        const QString &col = table_.column(c).name;
        if (col.size() == name.size() && (col == name || name.compare(col, Qt::CaseInsensitive) == 0))
            return c;
    }
    return -1;
}

int MemTable::requireField(QStringView name) const
{
    const int c = fieldIndex(name);
    if (c < 0)
        fail(QStringLiteral("Field '%1' not found").arg(name));
    return c;
}

// --- The row map -----------------------------------------------------------------------------------------

int MemTable::recordCount() const
{
    return mapped_ ? static_cast<int>(map_.size()) : table_.rowCount();
}

// Rebuilds table_ with the live rows only, column by column through the typed builders.
void MemTable::compact()
{
    DataTable t;
    const int cols = table_.columnCount();
    const int rows = recordCount();
    for (int c = 0; c < cols; ++c) {
        const DataColumn &info = table_.column(c);
        t.addColumn(info.name, info.type, info.size);
    }
    t.reserveRows(rows);
    for (int c = 0; c < cols; ++c) {
        const DbxType type = table_.column(c).type;
        for (int r = 0; r < rows; ++r) {
            const int p = physical(r);
            if (table_.isNull(p, c)) {
                t.appendNull(c);
                continue;
            }
            switch (type) {
            case DbxType::Int32:
            case DbxType::Int64:
            case DbxType::Boolean: t.appendInteger(c, table_.integer(p, c)); break;
            case DbxType::Double: t.appendReal(c, table_.real(p, c)); break;
            case DbxType::WideString: t.appendText(c, table_.text(p, c)); break;
            default: t.appendVariant(c, table_.value(p, c)); break;
            }
        }
    }
    t.setRowCount(rows);
    table_ = std::move(t);
    map_ = {};
    mapped_ = false;
}

// --- Rows by value ---------------------------------------------------------------------------------------

bool MemTable::locate(QStringView columnName, const QVariant &value, Qt::CaseSensitivity cs)
{
    const int c = requireField(columnName);
    browseMode();
    const int n = recordCount();
    const DbxType type = table_.column(c).type;
    int found = -1;

    if (!value.isValid() || value.isNull()) {
        for (int r = 0; r < n && found < 0; ++r)
            if (table_.isNull(physical(r), c))
                found = r;
    } else if (isNumberType(type)) {
        double target = 0;
        bool integral = false;
        std::int64_t targetInt = 0;
        if (!toNumber(value, target, integral, targetInt))
            return false;
        if (type == DbxType::Double) {
            for (int r = 0; r < n && found < 0; ++r) {
                const int p = physical(r);
                if (!table_.isNull(p, c) && table_.real(p, c) == target)
                    found = r;
            }
        } else {
            if (!integral) {
                if (target != std::trunc(target) || !(std::fabs(target) < 9.2e18))
                    return false;
                targetInt = static_cast<std::int64_t>(target);
            }
            if (type == DbxType::Boolean)
                targetInt = targetInt != 0 ? 1 : 0; // any non-zero number finds true
            for (int r = 0; r < n && found < 0; ++r) {
                const int p = physical(r);
                if (!table_.isNull(p, c) && table_.integer(p, c) == targetInt)
                    found = r;
            }
        }
    } else if (type == DbxType::WideString) {
        QString target;
        if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
            target = plainFloatText(value.toDouble());
        else
            target = value.toString();
        for (int r = 0; r < n && found < 0; ++r) {
            const int p = physical(r);
            if (table_.isNull(p, c))
                continue;
            const QStringView cell = table_.text(p, c);
            if (cell.size() == target.size() && cell.compare(target, cs) == 0)
                found = r;
        }
    } else {
        QVariant target;
        switch (type) {
        case DbxType::Date: target = value.toDate(); break;
        case DbxType::DateTime: target = value.toDateTime(); break;
        case DbxType::BinaryBlob:
        case DbxType::JsonValue: target = value.toByteArray(); break;
        default: target = value; break;
        }
        for (int r = 0; r < n && found < 0; ++r) {
            const int p = physical(r);
            if (!table_.isNull(p, c) && table_.value(p, c) == target)
                found = r;
        }
    }
    if (found < 0)
        return false;
    row_ = found;
    bof_ = eof_ = false;
    return true;
}

} // namespace tarvik
