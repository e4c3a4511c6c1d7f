#include "stream_copy.h"

#include <QIODevice>
#include <QSaveFile>

namespace tarvik {

std::optional<QByteArray> readAnnounced(QIODevice *stream, std::int64_t expected, std::int64_t limit)
{
    if (!stream || expected <= 0 || expected > limit)
        return std::nullopt;
    if (!stream->isSequential())
        stream->seek(0);
    QByteArray bytes;
    char block[1024];
    for (;;) {
        const qint64 got = stream->read(block, sizeof block);
        if (got > 0)
            bytes.append(block, got);
        if (got < static_cast<qint64>(sizeof block) || bytes.size() > expected)
            break;
    }
    if (bytes.size() != expected)
        return std::nullopt;
    return bytes;
}

bool saveWhole(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    const auto fail = [&](const QString &why) {
        file.cancelWriting();
        if (error)
            *error = why;
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    if (file.write(bytes) != bytes.size())
        return fail(file.errorString());
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

} // namespace tarvik
