#pragma once

// Tables in the columnar form: one binary frame per table, column after column, numbers as typed
// little-endian arrays, text as UTF-8 with offsets, null flags as bitmaps (docs/protocol.md, "Tables in
// the columnar form"). A client that asks for it at the handshake receives its answers' tables so; the
// JSON form stays for every other client and for debugging.
//
//   "TCT1"  u32 columns  u32 rows
//   per column:  u8 type  u32 size  u16 name length  name (UTF-8)
//   per column, in the same order:
//     null bitmap: ceil(rows / 8) bytes, bit r % 8 of byte r / 8 set for a null cell
//     Boolean: rows × u8 (0/1)      Int32: rows × i32     Int64: rows × i64     Double: rows × f64
//     Date: rows × i64 Julian day   DateTime: rows × i64 wall-clock milliseconds since 1970-01-01T00:00
//     WideString: (rows + 1) × u32 byte offsets (the first 0, never decreasing), then the UTF-8 bytes
//   Null cells hold 0 or an empty text. Nothing follows the last column.

#include "datatable.h"

#include <QByteArray>

#include <cstddef>

namespace tarvik {

// Whether `table` can travel in the columnar form: every column of a type above (tables with blobs,
// JSON values or nested tables travel as JSON).
bool canTravelColumnar(const DataTable &table);

// Appends the columnar form of `table` to `out`. ConversionError for a table that cannot travel so, or
// over the limits of table_json.h.
void appendColumnar(QByteArray &out, const DataTable &table);
QByteArray tableToColumnar(const DataTable &table);

// Reads a table in the columnar form. Every length and offset is checked against the bytes there before
// anything is allocated for it; text must be valid UTF-8 and every cell must start on a character.
// ProtocolError naming what is wrong otherwise.
DataTable tableFromColumnar(const char *data, std::size_t size);
inline DataTable tableFromColumnar(const QByteArray &bytes)
{
    return tableFromColumnar(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace tarvik
