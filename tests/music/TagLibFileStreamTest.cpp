// SPDX-License-Identifier: GPL-3.0-or-later
// The writers' file stream keeps TagLib's edits as pieces and writes them at
// its commit: whatever it is asked, the file ends as TagLib's own stream
// leaves it, and a failed read or write fails the commit.
#include <cerrno>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <taglib/tbytevector.h>
#include <taglib/tfilestream.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include "AudioFixture.h"
#include "CopyFailure.h"
#include "QELTagLibMP3Writer.h"
#include "QELTagMap.h"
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
        EXPECT_EQ(stream.tell(), reference.tell());
        EXPECT_EQ(stream.length(), reference.length());
        EXPECT_TRUE(stream.commit());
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

// A run of the calls TagLib makes while saving (seeks, reads, writes past
// the end, inserts, removals, truncation) reads the same bytes on the way and
// leaves the same file as TagLib's own stream, whatever the order.
TEST(TagLibFileStreamScript, ReadsAndEndsAsTagLibsOwnStreamDoes)
{
    for (unsigned seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE(seed);
        QTemporaryDir dir;
        const QString ours = dir.filePath(QStringLiteral("ours.m4a"));
        const QString theirs = dir.filePath(QStringLiteral("theirs.m4a"));
        std::mt19937 random(seed);
        const QByteArray original = patterned(long(random() % (kMiB + 3000)));
        ASSERT_TRUE(writeFile(ours, original));
        ASSERT_TRUE(writeFile(theirs, original));
        {
            TagLibFileStream stream(QFile::encodeName(ours).constData());
            TagLib::FileStream reference(QFile::encodeName(theirs).constData());
            TagLib::IOStream& a = stream;
            TagLib::IOStream& b = reference;
            for (int step = 0; step < 24; ++step) {
                SCOPED_TRACE(step);
                const auto at = static_cast<unsigned long>(
                    random() % static_cast<unsigned long>(b.length() + 200));
                const unsigned long size =
                    random() % 5 == 0 ? random() % (kMiB / 2) : random() % 700;
                const TagLib::ByteVector data(static_cast<unsigned int>(size),
                                              char('a' + step % 26));
                const unsigned long other = random() % 900;
                switch (random() % 6) {
                case 0:
                    a.insert(data, at, other);
                    b.insert(data, at, other);
                    break;
                case 1:
                    a.removeBlock(at, other);
                    b.removeBlock(at, other);
                    break;
                case 2:
                    a.seek(long(at));
                    b.seek(long(at));
                    a.writeBlock(data);
                    b.writeBlock(data);
                    break;
                case 3:
                    a.truncate(long(at));
                    b.truncate(long(at));
                    break;
                case 4:
                    a.seek(-long(other), TagLib::IOStream::End);
                    b.seek(-long(other), TagLib::IOStream::End);
                    break;
                default: {
                    a.seek(long(at));
                    b.seek(long(at));
                    const TagLib::ByteVector got = a.readBlock(size);
                    EXPECT_TRUE(got == b.readBlock(size));
                    break;
                }
                }
                ASSERT_EQ(a.tell(), b.tell());
                ASSERT_EQ(a.length(), b.length());
            }
            EXPECT_TRUE(stream.commit());
        }
        EXPECT_TRUE(readFile(ours) == readFile(theirs));
    }
}

// Nothing written past the end (an empty block, an empty insert) leaves the
// file as it is, as TagLib's own stream does: no zeros added after the audio.
TEST(TagLibFileStreamScript, AnEmptyWritePastTheEndAddsNothing)
{
    const std::vector<std::pair<const char*, void (*)(TagLib::IOStream&)>> calls = {
        {"writeBlock",
         [](TagLib::IOStream& s) {
             s.seek(1500);
             s.writeBlock(TagLib::ByteVector());
         }},
        {"insert", [](TagLib::IOStream& s) { s.insert(TagLib::ByteVector(), 1500, 0); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        QTemporaryDir dir;
        const QString ours = dir.filePath(QStringLiteral("ours.mp3"));
        const QString theirs = dir.filePath(QStringLiteral("theirs.mp3"));
        ASSERT_TRUE(writeFile(ours, patterned(1000)));
        ASSERT_TRUE(writeFile(theirs, patterned(1000)));
        {
            TagLibFileStream stream(QFile::encodeName(ours).constData());
            TagLib::FileStream reference(QFile::encodeName(theirs).constData());
            call(stream);
            call(reference);
            EXPECT_EQ(stream.length(), reference.length());
            EXPECT_EQ(stream.tell(), reference.tell());
            EXPECT_TRUE(stream.commit());
        }
        EXPECT_TRUE(readFile(ours) == readFile(theirs));
    }
}

// A disk that fills up while the edit is written, or a file that shrinks
// under the edit, fails the commit: never a track cut short or with a tag
// over half of its audio reported as written.
TEST(TagLibFileStreamFailures, FailTheCommit)
{
    struct Case {
        const char* name;
        unsigned long replace; // the size of the tag the data replaces
        bool shrinkFirst;      // the file is cut short by someone else first
    };
    for (const Case& c :
         {Case{"GrowingTagDiskFull", 0, false}, Case{"SameSizeTagDiskFull", 4096, false},
          Case{"FileCutShortUnderTheEdit", 0, true}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("track.mp3"));
        const QByteArray original = patterned(3 * kMiB);
        ASSERT_TRUE(writeFile(path, original));
        TagLibFileStream stream(QFile::encodeName(path).constData());
        QByteArray expected = original;
        if (c.shrinkFirst) {
            expected = original.left(kMiB);
            ASSERT_TRUE(QFile::resize(path, kMiB));
        }
        stream.insert(TagLib::ByteVector(4096, 'T'), 0, c.replace);
        {
            std::optional<CopyFailures::ScopedInjectedWriteFailure> full;
            if (!c.shrinkFirst)
                full.emplace(ENOSPC, 1000);
            EXPECT_FALSE(stream.commit());
        }
        // Refused before the first byte moved.
        EXPECT_TRUE(readFile(path) == expected);
    }
}

// The writer reports a tag it could not write as not written.
TEST(TagLibFileStreamFailures, WriterAnswersFalseWhenTheDiskIsFull)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("untitled.mp3"));
    QByteArray audio;
    while (audio.size() < 2 * kMiB)
        audio += AudioFixture::silentMp3(64);
    ASSERT_TRUE(AudioFixture::writeFile(path, audio));
    QELTagMap map;
    map.setTrackName(QStringLiteral("A title that needs a new tag"));
    {
        const CopyFailures::ScopedInjectedWriteFailure full(ENOSPC, 100);
        EXPECT_FALSE(QELTagLibMP3Writer().writeTagsToFileAtPath(path, map));
    }
    EXPECT_TRUE(readFile(path) == audio);
    EXPECT_TRUE(QELTagLibMP3Writer().writeTagsToFileAtPath(path, map));
    EXPECT_GT(readFile(path).size(), audio.size());
}

} // namespace
