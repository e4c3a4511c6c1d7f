/*
 * Copies every known table of an SQLite file into PostgreSQL and proves the copy equal by
 * comparing checksums. describe reads each table's columns, their kinds and the ordering key. The
 * copy refuses any table it does not know and any target whose business tables already hold rows.
 * Then, in one target transaction, it empties the tables in reverse order, inserts every row
 * converted to its column's kind, and compares each table's row count and SHA-256 checksum as
 * computed by checksum(). tableChecksum computes that same checksum on either backend, reading
 * PostgreSQL's columns and key from its catalogs. renumberAfterLoad runs only after the
 * transaction has returned without throwing.
 */
#include "store/copy_database.h"

#include "store/database.h"

#include <QCryptographicHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <vector>

namespace tarvik::server {

namespace {

// The tables in the order their references allow (a table after those it refers to). A table the file
// has and this list does not is refused: the copy would leave it behind.
const char *const kTables[] = {
    "server_info", "temsilci", "cari",  "kullanici", "makine",         "stok",           "stok_ara", "teslim_sekli", "kargo_turu",
    "kargo_firma", "sepet",    "siparis", "siparis_satir", "giden", "hareket", "fatura_satir", "tahsilat_satir", "sanalpos",
    "ekran",       "yayin",   "istek_anahtari",
};
// Tables whose rows say something: the target must have none of them.
const char *const kBusinessTables[] = {"cari", "stok", "sepet", "siparis", "hareket", "kullanici"};

// The forms a cell is brought to, both for hashing and for binding on insert, so that both stores
// produce the same text for the same value.
enum class Kind { Integer, Real, Text, Blob };

struct Column
{
    QString name;
    Kind kind;
};

struct Table
{
    QString name;
    // The column order here is the select order, which checksum relies on when it pairs each value
    // with its kind by index.
    std::vector<Column> columns;
    QStringList key; // the columns the rows are ordered by
};

// The columns of `name` as the SQLite file declares them (the full-text table's key is its rowid).
Table describe(Database &file, const QString &name)
{
    Table t{name, {}, {}};
    // Column 1 of table_info is the name, column 2 the declared type, and column 5 the position in
    // the primary key, which is 0 for a column outside it; an unknown table gives no rows.
    QSqlQuery info = file.exec(QStringLiteral("PRAGMA table_info(%1)").arg(name));
    std::vector<std::pair<int, QString>> keyParts;
    while (info.next()) {
        const QString type = info.value(2).toString().toUpper();
        // "INT" anywhere in the type gives Integer (for example BIGINT or INTEGER). Any type that
        // is not caught by the INT, REAL or BLOB tests, including an empty one, is treated as
        // text.
        const Kind kind = type.contains(QLatin1String("INT"))    ? Kind::Integer
                          : type.contains(QLatin1String("REAL")) ? Kind::Real
                          : type.contains(QLatin1String("BLOB")) ? Kind::Blob
                                                                 : Kind::Text;
        t.columns.push_back({info.value(1).toString(), kind});
        if (info.value(5).toInt() > 0)
            keyParts.emplace_back(info.value(5).toInt(), info.value(1).toString());
    }
    if (t.columns.empty())
        throw DatabaseError(QStringLiteral("the file has no table %1").arg(name));
    // Sorting by key position restores the declared key order: (2,"b") and (1,"a") give "a, b".
    std::sort(keyParts.begin(), keyParts.end());
    for (const auto &[order, column] : keyParts)
        t.key << column;
    if (name == u"stok_ara") {
        // rowid is not listed by table_info. Putting it first makes it column 0 for both the
        // select and the insert.
        t.columns.insert(t.columns.begin(), Column{QStringLiteral("rowid"), Kind::Integer});
        t.key = QStringList{QStringLiteral("rowid")};
    }
    // Without a primary key, rows are ordered by every column; rows equal in every column hash the
    // same whichever comes first.
    if (t.key.isEmpty())
        for (const Column &c : t.columns)
            t.key << c.name;
    return t;
}

QString columnList(const Table &t)
{
    QStringList names;
    for (const Column &c : t.columns)
        names << c.name;
    return names.join(QStringLiteral(", "));
}

// One cell as the checksum reads it: the same text for the same value on both stores.
void addCell(QCryptographicHash &hash, const QVariant &v, Kind kind)
{
    if (v.isNull()) {
        // A null hashes as "N|", while an empty text hashes as "T|", so the two never collide.
        hash.addData("N|");
        return;
    }
    QByteArray text;
    switch (kind) {
    case Kind::Integer: text = QByteArray("I") + QByteArray::number(v.toLongLong()); break;
    // Seventeen significant digits are enough to reproduce any double exactly, so equal doubles
    // print the same text on both stores.
    case Kind::Real: text = QByteArray("R") + QByteArray::number(v.toDouble(), 'g', 17); break;
    // Hex encoding keeps separators inside a value from colliding with the ones added here: the
    // text "a|" hashes as "T617c|".
    case Kind::Text: text = QByteArray("T") + v.toString().toUtf8().toHex(); break;
    case Kind::Blob: text = QByteArray("B") + v.toByteArray().toHex(); break;
    }
    text += '|';
    hash.addData(text);
}

CopiedTable checksum(Database &db, const Table &t)
{
    CopiedTable out{t.name, 0, {}};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QSqlQuery q(db.connection());
    // Forward-only, so rows are stepped through without being kept by the query.
    q.setForwardOnly(true);
    // The ORDER BY on the key makes both stores hash their rows in the same order, whatever order
    // they store them in.
    const QString sql = QStringLiteral("SELECT %1 FROM %2 ORDER BY %3").arg(columnList(t), t.name, t.key.join(QStringLiteral(", ")));
    if (!q.exec(sql))
        throw DatabaseError(QStringLiteral("%1: %2").arg(sql, q.lastError().text()), q.lastError().nativeErrorCode());
    while (q.next()) {
        for (std::size_t c = 0; c < t.columns.size(); ++c)
            addCell(hash, q.value(static_cast<int>(c)), t.columns[c].kind);
        hash.addData("\n");
        ++out.rows;
    }
    // 32 digest bytes become 64 hex characters.
    out.checksum = QString::fromLatin1(hash.result().toHex());
    return out;
}

} // namespace

CopiedTable tableChecksum(Database &db, const QString &table)
{
    // The column kinds come from the table as PostgreSQL or SQLite declares it; both name the same columns.
    if (db.backend() == Backend::Sqlite)
        return checksum(db, describe(db, table));
    Table t{table, {}, {}};
    QSqlQuery info = db.exec(QStringLiteral("SELECT column_name, data_type FROM information_schema.columns"
                                            " WHERE table_schema = current_schema() AND table_name = ? ORDER BY ordinal_position"),
                             {table});
    while (info.next()) {
        const QString type = info.value(1).toString();
        // bigint and integer map to Integer, double precision to Real and bytea to Blob; every
        // other type is hashed as text.
        t.columns.push_back({info.value(0).toString(), type == u"bigint" || type == u"integer" ? Kind::Integer
                                                       : type == u"double precision"            ? Kind::Real
                                                       : type == u"bytea"                       ? Kind::Blob
                                                                                                : Kind::Text});
    }
    // The primary key columns come from the table's primary index; the CAST to regclass resolves
    // the table name in the current search path.
    QSqlQuery key = db.exec(QStringLiteral("SELECT a.attname FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid"
                                           " AND a.attnum = ANY(i.indkey) WHERE i.indrelid = CAST(? AS regclass) AND i.indisprimary"),
                            {table});
    while (key.next())
        t.key << key.value(0).toString();
    // Same fallback as describe: without a primary key, rows are ordered by every column.
    if (t.key.isEmpty())
        for (const Column &c : t.columns)
            t.key << c.name;
    return checksum(db, t);
}

std::vector<CopiedTable> copySqliteToPostgres(const QString &file, const QString &postgres)
{
    // Only an SQLite file as the source and a PostgreSQL location as the target are accepted.
    if (isPostgresLocation(file) || !isPostgresLocation(postgres))
        throw DatabaseError(QStringLiteral("migrate copies an SQLite file into a PostgreSQL database"));
    // Constructing each Database runs its schema steps, so the source is brought up to date and
    // the target gets this server's tables before any row is copied.
    Database source(file);
    Database target(postgres);

    std::vector<Table> tables;
    {
        QStringList known;
        for (const char *name : kTables) {
            known << QString::fromLatin1(name);
            // describe throws when a listed table is missing, so the file must hold every table in
            // kTables.
            tables.push_back(describe(source, QString::fromLatin1(name)));
        }
        // SQLite's own sqlite_ tables and names beginning stok_ara_ are left out of the
        // unknown-table check.
        QSqlQuery all = source.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"
                                                   " AND name NOT LIKE 'stok_ara_%'"));
        while (all.next())
            if (!known.contains(all.value(0).toString()))
                throw DatabaseError(QStringLiteral("the file has a table this server does not copy: %1").arg(all.value(0).toString()));
    }
    // Checked before the transaction starts: a single row in any of these tables refuses the whole
    // copy.
    for (const char *name : kBusinessTables) {
        QSqlQuery q = target.exec(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(name)));
        if (q.next() && q.value(0).toLongLong() > 0)
            throw DatabaseError(QStringLiteral("%1 already holds data (table %2): migrate copies into an empty database only")
                                    .arg(printableLocation(postgres), QLatin1String(name)));
    }

    std::vector<CopiedTable> copied;
    target.transaction([&](QSqlDatabase &db) {
        // What the schema steps put in (the delivery modes, the creation time) gives way to the file's.
        for (auto t = tables.rbegin(); t != tables.rend(); ++t)
            target.exec(QStringLiteral("DELETE FROM %1").arg(t->name));
        for (const Table &t : tables) {
            QStringList marks;
            for (std::size_t c = 0; c < t.columns.size(); ++c)
                marks << QStringLiteral("?");
            QSqlQuery insert(db);
            // One placeholder per column, prepared once and reused for every row of the table.
            const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(t.name, columnList(t), marks.join(QStringLiteral(", ")));
            if (!insert.prepare(sql))
                throw DatabaseError(QStringLiteral("%1: %2").arg(sql, insert.lastError().text()), insert.lastError().nativeErrorCode());
            QSqlQuery rows(source.connection());
            rows.setForwardOnly(true);
            // No ORDER BY is needed here, because the checksums below order the rows themselves.
            if (!rows.exec(QStringLiteral("SELECT %1 FROM %2").arg(columnList(t), t.name)))
                throw DatabaseError(rows.lastError().text());
            while (rows.next()) {
                for (std::size_t c = 0; c < t.columns.size(); ++c) {
                    QVariant v = rows.value(static_cast<int>(c));
                    // SQLite keeps what a column was given; the target wants the column's own kind.
                    if (!v.isNull()) {
                        switch (t.columns[c].kind) {
                        // For example, an INTEGER column that SQLite holds as the text "42" is
                        // bound as the number 42.
                        case Kind::Integer: v = v.toLongLong(); break;
                        case Kind::Real: v = v.toDouble(); break;
                        case Kind::Text: v = v.toString(); break;
                        case Kind::Blob: v = v.toByteArray(); break;
                        }
                    }
                    insert.bindValue(static_cast<int>(c), v);
                }
                if (!insert.exec())
                    throw DatabaseError(QStringLiteral("%1: %2").arg(sql, insert.lastError().text()), insert.lastError().nativeErrorCode());
            }
        }
        // Inside the transaction: a copy that does not come out equal is never committed.
        for (const Table &t : tables) {
            // The source checksum is taken with the same Table description, so both sides read the
            // same columns in the same order.
            const CopiedTable from = checksum(source, t);
            const CopiedTable to = checksum(target, t);
            if (from.rows != to.rows || from.checksum != to.checksum)
                throw DatabaseError(QStringLiteral("table %1 did not copy equal: %2 rows in the file, %3 in the copy%4")
                                        .arg(t.name)
                                        .arg(from.rows)
                                        .arg(to.rows)
                                        .arg(from.rows == to.rows ? QStringLiteral(" with other values") : QString()));
            // The figures returned are the source's, one entry per table in kTables order.
            copied.push_back(from);
        }
    });
    target.renumberAfterLoad();
    return copied;
}

} // namespace tarvik::server
