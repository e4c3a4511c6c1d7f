#pragma once

// Downloads that come as a stream result with their length announced as an out value (pictures, PDF
// receipts and reports): the copy of the stream and the safe save of what came.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

class QIODevice;

namespace tarvik {

// Reads `stream` in blocks of 1024 bytes until a read brings fewer than 1024 (a stream whose length is a
// multiple of 1024 ends on a read of 0) and returns the bytes only when their count is exactly `expected`.
// Nothing when `expected` is 0 or less, above `limit`, when the stream is null, or when more or fewer bytes
// came than announced. Reading stops as soon as more bytes than announced have come.
std::optional<QByteArray> readAnnounced(QIODevice *stream, std::int64_t expected, std::int64_t limit = 256 * 1024 * 1024);

// Writes `bytes` to `path` whole or not at all: into a temporary file beside it, renamed over `path` only
// when every byte is written. On failure `path` is as it was, no temporary file stays behind, `error` (if
// given) says why, and false is returned.
bool saveWhole(const QString &path, const QByteArray &bytes, QString *error = nullptr);

} // namespace tarvik
