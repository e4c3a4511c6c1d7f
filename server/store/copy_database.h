#pragma once

// Copies this server's SQLite database into a PostgreSQL database (tarvik-server migrate): every table,
// row for row with its keys, in one transaction on the target that commits only when every table's row
// count and checksum agree with the file's. A target that already holds accounts, stocks, baskets or
// orders is refused, so nothing is ever mixed or overwritten.

#include <QString>
#include <QStringList>

#include <vector>

namespace tarvik::server {

struct CopiedTable
{
    QString name;
    qint64 rows = 0;
    QString checksum; // SHA-256 of the rows in key order, the same on both sides
};

// Throws DatabaseError (nothing written then) when a side cannot be opened, the target is not empty, a
// table of the file is unknown to this server, or the copy does not come out equal.
std::vector<CopiedTable> copySqliteToPostgres(const QString &file, const QString &postgres);

// The checksum of a table as copySqliteToPostgres computes it, on either store (for tests).
class Database;
CopiedTable tableChecksum(Database &db, const QString &table);

} // namespace tarvik::server
