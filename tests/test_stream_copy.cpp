// Stream downloads: the copy in 1024-byte blocks against the announced length, and saving whole or not
// at all.

#include "stream_copy.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(StreamCopy, OnlyTheAnnouncedLengthIsTaken)
{
    const struct
    {
        int sent;
        std::int64_t announced;
        bool taken;
    } cases[] = {
        {1000, 1000, true},  {2048, 2048, true}, // a multiple of 1024 ends on a read of 0
        {1, 1, true},        {900, 1000, false}, // truncated
        {1025, 1024, false}, // more than announced
        {0, 0, false},       {10, 0, false},     {10, -1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.sent << " of " << c.announced);
        QByteArray bytes(c.sent, '\0');
        for (int i = 0; i < c.sent; ++i)
            bytes[i] = static_cast<char>(i * 7);
        QBuffer stream(&bytes);
        stream.open(QIODevice::ReadOnly);
        stream.seek(c.sent / 2); // the copy starts at the beginning
        const std::optional<QByteArray> got = tarvik::readAnnounced(&stream, c.announced);
        ASSERT_EQ(got.has_value(), c.taken);
        if (got) {
            EXPECT_EQ(*got, bytes);
        }
    }
    EXPECT_FALSE(tarvik::readAnnounced(nullptr, 10));
    QByteArray big(2000, 'x');
    QBuffer stream(&big);
    stream.open(QIODevice::ReadOnly);
    EXPECT_FALSE(tarvik::readAnnounced(&stream, 2000, 1500)); // above the limit
}

TEST(StreamCopy, SavedWholeOrNotAtAll)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("belge.pdf"));
    ASSERT_TRUE(tarvik::saveWhole(path, QByteArrayLiteral("%PDF-1.4 new")));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArrayLiteral("%PDF-1.4 new"));
    f.close();
    // A folder that does not exist: nothing written, the reason given.
    QString error;
    EXPECT_FALSE(tarvik::saveWhole(dir.filePath(QStringLiteral("yok/belge.pdf")), QByteArrayLiteral("x"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("belge.pdf")});
}
