// SPDX-License-Identifier: GPL-3.0-or-later
// The writers' file stream moves the bytes after a changed tag in large
// blocks: whatever it is asked, the file ends as TagLib's own stream leaves it.
#include <gtest/gtest.h>
#include <taglib/tbytevector.h>
#include <taglib/tfilestream.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include "TagLibFileStream.h"

namespace {

constexpr long kMiB = 1024 * 1024;

QByteArray patterned(long size)
{
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7919 + i / 251) & 0xFF);
    return bytes;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Edit {
    const char* name;
    long fileSize;
    bool remove; // removeBlock(start, replace) instead of insert
    unsigned long start;
    unsigned long replace;
    long dataSize;
};

class TagLibFileStreamEdits : public ::testing::TestWithParam<Edit> {};

TEST_P(TagLibFileStreamEdits, LeaveTheFileAsTagLibsOwnStreamDoes)
{
    const Edit& edit = GetParam();
    QTemporaryDir dir;
    const QString ours = dir.filePath(QStringLiteral("ours.mp3"));
    const QString theirs = dir.filePath(QStringLiteral("theirs.mp3"));
    const QByteArray original = patterned(edit.fileSize);
    ASSERT_TRUE(writeFile(ours, original));
    ASSERT_TRUE(writeFile(theirs, original));
    const QByteArray data(static_cast<qsizetype>(edit.dataSize), 'T');
    const TagLib::ByteVector vector(data.constData(), static_cast<unsigned int>(data.size()));
    {
        TagLibFileStream stream(QFile::encodeName(ours).constData());
        TagLib::FileStream reference(QFile::encodeName(theirs).constData());
        ASSERT_TRUE(stream.isOpen() && !stream.readOnly());
        if (edit.remove) {
            stream.removeBlock(edit.start, edit.replace);
            reference.removeBlock(edit.start, edit.replace);
        } else {
            stream.insert(vector, edit.start, edit.replace);
            reference.insert(vector, edit.start, edit.replace);
        }
    }
    const QByteArray expected = readFile(theirs);
    const QByteArray written = readFile(ours);
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
}

INSTANTIATE_TEST_SUITE_P(Edits, TagLibFileStreamEdits,
                         ::testing::Values(
                             // A tag that grows: the whole file moves back.
                             Edit{"NewTagAtTheStart", 5 * kMiB + 123, false, 0, 0, 4096},
                             Edit{"TagGrowsPastABlock", 3 * kMiB, false, 0, 1000, kMiB + 17},
                             Edit{"GrowsInTheMiddle", 2 * kMiB + 5, false, kMiB - 3, 10, 300},
                             Edit{"FileOfExactlyOneBlock", kMiB, false, 0, 0, 1},
                             Edit{"SmallFile", 300, false, 10, 5, 50},
                             Edit{"EmptyFile", 0, false, 0, 0, 64},
                             Edit{"ReplacedPastTheEnd", 100, false, 90, 50, 80},
                             // A tag written over the same room, or one that shrinks.
                             Edit{"SameSizeInPlace", 2 * kMiB, false, 0, 4096, 4096},
                             Edit{"TagShrinks", 3 * kMiB + 9, false, 0, 8192, 100},
                             Edit{"RemovesABlock", 4 * kMiB + 1, true, 2, kMiB + 3, 0},
                             Edit{"RemovesTheTail", 2 * kMiB, true, kMiB, 3 * kMiB, 0}),
                         [](const ::testing::TestParamInfo<Edit>& info) {
                             return info.param.name;
                         });

} // namespace
