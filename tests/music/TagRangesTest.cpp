// SPDX-License-Identifier: GPL-3.0-or-later
// Tags written into a file read by range, as a copy off the device is made:
// the copy holds the same bytes as the edit of a whole local copy, for every
// kind, and a file that cannot be read whole gives no edit.
#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "AudioFixture.h"
#include "DeviceTrackFile.h"
#include "QELTagLib.h"
#include "TagTestSupport.h"

using namespace TagTest;

namespace {

// A reader of `bytes` that counts its calls and fails every read that
// reaches `failAt` (as a device does past a bad block).
DeviceFileRangeRead readerOf(const QByteArray& bytes, qint64 failAt = -1, int* calls = nullptr)
{
    // The lambda captures `bytes` by value, so the returned reader stays valid after the caller's
    // array is gone. It answers like a device: any range outside the bytes fails, and so does any
    // read whose end passes `failAt`. For example, with `failAt` 100, a read at offset 90 of size
    // 20 fails, while one at offset 0 of size 100 succeeds.
    return [bytes, failAt, calls](char* into, qint64 offset, qint64 size) {
        // The count comes before any check, so refused reads are counted too, and the cache tests
        // see every fetch the cache makes.
        if (calls)
            ++*calls;
        // A read past the end fails. The case where the device says it is longer than it is relies
        // on this.
        if (offset < 0 || size < 0 || offset + size > bytes.size())
            return false;
        // A `failAt` of -1 turns this check off; 0 makes every read of at least one byte fail.
        if (failAt >= 0 && offset + size > failAt)
            return false;
        // A zero-size read at the very end passes the bounds check and copies nothing.
        std::memcpy(into, bytes.constData() + offset, size_t(size));
        return true;
    };
}

// Rebuilds the file an edit describes by joining its pieces in order. A piece with a negative
// `deviceOffset` brings its own bytes; any other piece names a span of `original` to copy. For
// example, a piece of ten new bytes and then the piece {offset 4, length 6} over "0123456789" give
// the ten bytes followed by "456789".
QByteArray assembled(const QByteArray& original, const DeviceFilePieces& pieces)
{
    QByteArray out;
    for (const DeviceFilePiece& piece : pieces) {
        if (piece.deviceOffset < 0) {
            // A piece that brings its own bytes must hold exactly as many as its length claims.
            EXPECT_EQ(piece.bytes.size(), piece.length);
            out += piece.bytes;
        } else {
            // A span kept from the device must lie wholly inside the original file.
            EXPECT_LE(piece.deviceOffset + piece.length, original.size());
            out += original.mid(piece.deviceOffset, piece.length);
        }
    }
    return out;
}

// The temporary dir and its file are deleted on return, so only the bytes leave. Saving both ID3v1
// and ID3v2 puts tags at both ends of the file, so a range reader must fetch from the start and
// from the end.
QByteArray taggedMp3(int frames)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.mp3"));
    AudioFixture::writeFile(path, AudioFixture::silentMp3(frames));
    TagLib::MPEG::File file(QFile::encodeName(path).constData(), false);
    file.ID3v2Tag(true)->setArtist("Held Artist");
    addTextFrame(*file.ID3v2Tag(), "TRCK", "3/9");
    addPicture(*file.ID3v2Tag(), imageBytes("PNG", Qt::blue), "image/png");
    file.ID3v1Tag(true)->setAlbum("Held Album");
    file.save(TagLib::MPEG::File::ID3v1 | TagLib::MPEG::File::ID3v2);
    return fileBytes(path);
}

struct Kind {
    const char* name;
    QByteArray bytes;
};

std::vector<Kind> corpus()
{
    // The byte pattern does not repeat over short spans, so audio copied from the wrong offset
    // shows up as a mismatch.
    QByteArray audio(300 * 1024, '\0');
    for (qsizetype i = 0; i < audio.size(); ++i)
        audio[i] = char(i * 7 % 251);
    return {
        {"plain.mp3", AudioFixture::silentMp3()},
        // Frames across several of the reader's blocks, with every tag kind.
        {"tagged.mp3", taggedMp3(600)},
        {"minimal.m4a", AudioFixture::minimalM4a()},
        {"moov-first.m4a", AudioFixture::m4aWithChunkOffsets(audio, false, false)},
        {"moov-last.m4a", AudioFixture::m4aWithChunkOffsets(audio, true, false)},
        {"co64.m4a", AudioFixture::m4aWithChunkOffsets(audio, false, true)},
        {"silence.wav", AudioFixture::silentWav(801)},
        {"silence.aiff", AudioFixture::silentAiff(801)},
        {"silence.flac", AudioFixture::silentFlac()},
        {"vorbis.ogg", AudioFixture::minimalOggVorbis()},
    };
}

class TagRanges : public ::testing::Test {
protected:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

} // namespace

// Every kind in the corpus meets every map. Each pass rewrites the same path, so no pass sees the
// result of an earlier one.
TEST_F(TagRanges, WriteTheBytesAnEditOfAWholeCopyLeaves)
{
    const QString cover = path(QStringLiteral("cover.png"));
    ASSERT_TRUE(AudioFixture::writeFile(cover, imageBytes("PNG", Qt::red)));
    QELTagMap titled;
    titled.setTrackName(QStringLiteral("Song ÄΩ"));
    titled.setArtistName(QStringLiteral("Band"));
    titled.setAlbumName(QStringLiteral("Record"));
    titled.setAlbumArtist(QStringLiteral("Band & Friends"));
    titled.setTrackNumber(4);
    titled.setDiscNumber(1);
    titled.setArtworkState(QELTagMap::kArtworkNone);
    QELTagMap withCover = titled;
    withCover.setArtworkPath(cover);
    withCover.setArtworkState(QELTagMap::kArtworkEmbed);
    QELTagMap coverOnly;
    coverOnly.setArtworkPath(cover);
    coverOnly.setArtworkState(QELTagMap::kArtworkEmbed);
    // Text alone, text with a cover, and a cover alone: the last is the case some writers refuse.
    const std::pair<const char*, QELTagMap> maps[] = {
        {"titled", titled}, {"with cover", withCover}, {"cover only", coverOnly}};

    for (const Kind& kind : corpus()) {
        for (const auto& [mapName, map] : maps) {
            SCOPED_TRACE(std::string(kind.name) + ", " + mapName);
            const QString name = path(QLatin1String(kind.name));
            ASSERT_TRUE(AudioFixture::writeFile(name, kind.bytes));
            const qint64 size = kind.bytes.size();
            // The reader is wrapped in the cache, as a copy off the device reads it, so the cache
            // is also under test here.
            const DeviceFileRangeRead read =
                DeviceTrackFile::cachedRangeRead(size, readerOf(kind.bytes));

            // What is read by range is what is read of the file.
            const QELTagMap fromFile = QELTagLib().loadTagsFromFileAtPath(name);
            const std::optional<QELTagMap> ranges = QELTagLib::loadTagsFromRanges(name, size, read);
            ASSERT_TRUE(ranges.has_value());
            const QELTagMap& fromRanges = *ranges;
            EXPECT_EQ(fromRanges.TrackName(), fromFile.TrackName());
            EXPECT_EQ(fromRanges.ArtistName(), fromFile.ArtistName());
            EXPECT_EQ(fromRanges.AlbumName(), fromFile.AlbumName());
            EXPECT_EQ(fromRanges.TrackTotal(), fromFile.TrackTotal());
            EXPECT_EQ(fromRanges.ArtworkData(), fromFile.ArtworkData());

            const std::optional<DeviceFilePieces> pieces =
                QELTagLib::writeTagsToRanges(name, size, read, map);
            // The writers refuse alike (an MP3 left with no tag but a cover).
            const bool wrote = QELTagLib::writeTagsAndReadBack(name, map);
            // The range writer gives pieces exactly when the whole-file writer succeeds.
            ASSERT_EQ(pieces.has_value(), wrote);
            if (!wrote)
                continue;
            const QByteArray written = fileBytes(name);
            // The pieces applied to the untouched original must equal, byte for byte, the file the
            // whole-file edit left.
            EXPECT_EQ(assembled(kind.bytes, *pieces), written);
            EXPECT_EQ(AudioFixture::containerProblem(written), QString());
            // The chunk offsets still name the audio, wherever it moved.
            if (const qint64 chunk = AudioFixture::m4aFirstChunkOffset(written); chunk >= 0) {
                // Entry 3 of the corpus is `moov-first.m4a`, whose audio takes its last 300 KiB.
                // The first 64 bytes of that audio must sit where the edited file's first chunk
                // offset points.
                EXPECT_EQ(written.mid(chunk, 64), corpus()[3].bytes.right(300 * 1024).left(64));
            }
        }
    }
}

TEST_F(TagRanges, ReadOnlyWhatTheTagsNeed)
{
    // A 5 MiB MP3: the tags are at its ends, the audio between is never fetched.
    const QByteArray bytes = taggedMp3(12000);
    const QString name = path(QStringLiteral("big.mp3"));
    int calls = 0;
    qint64 fetched = 0;
    // Wraps a fresh counting reader for each call. `fetched` sums the sizes the cache asks for,
    // including its own block fills, so it measures the device traffic.
    const DeviceFileRangeRead counting = [&](char* into, qint64 offset, qint64 size) {
        fetched += size;
        return readerOf(bytes, -1, &calls)(into, offset, size);
    };
    const DeviceFileRangeRead read = DeviceTrackFile::cachedRangeRead(bytes.size(), counting);
    QELTagMap map;
    map.setTrackName(QStringLiteral("Fetched"));
    EXPECT_EQ(
        QELTagLib::loadTagsFromRanges(name, bytes.size(), read).value_or(QELTagMap()).ArtistName(),
        QStringLiteral("Held Artist"));
    ASSERT_TRUE(QELTagLib::writeTagsToRanges(name, bytes.size(), read, map));
    // Less than an eighth of the file was fetched and fewer than 40 fetches were made, across both
    // the read and the write.
    EXPECT_LT(fetched, bytes.size() / 8);
    EXPECT_LT(calls, 40);
}

TEST_F(TagRanges, AFileThatCannotBeReadWholeGivesNoEdit)
{
    const QByteArray bytes = taggedMp3(1200);
    const QString name = path(QStringLiteral("cut.mp3"));
    QELTagMap map;
    map.setTrackName(QStringLiteral("Never"));
    const struct {
        const char* name;
        qint64 failAt;
        qint64 length;
        // An empty file holds no tags, so reading it succeeds with an empty map; a reading failure
        // gives no map at all.
        bool readFails; // the tags could not be read, as against a file without any
    } cases[] = {
        {"reads fail past the middle", bytes.size() / 2, bytes.size(), true},
        {"reads fail from the start", 0, bytes.size(), true},
        {"the device says it is longer than it is", -1, bytes.size() + 4096, true},
        {"empty", -1, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own cache, so blocks fetched in one case cannot answer reads in
        // another.
        const DeviceFileRangeRead read =
            DeviceTrackFile::cachedRangeRead(c.length, readerOf(bytes, c.failAt));
        // Every case refuses the write, including the empty file, which has nothing to edit.
        EXPECT_FALSE(QELTagLib::writeTagsToRanges(name, c.length, read, map));
        const std::optional<QELTagMap> held = QELTagLib::loadTagsFromRanges(name, c.length, read);
        EXPECT_EQ(held.has_value(), !c.readFails);
        // A map that is returned must still carry no title; the title set in `map` must never leak
        // into it.
        EXPECT_TRUE(!held || held->TrackName().isEmpty());
    }
}

TEST(TagRangesCache, AnswersEveryReadAsTheFileHoldsIt)
{
    QByteArray bytes(300 * 1024 + 17, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 13 % 253);
    int calls = 0;
    const DeviceFileRangeRead read =
        DeviceTrackFile::cachedRangeRead(bytes.size(), readerOf(bytes, -1, &calls));
    // The table covers reads at the start, reads across block edges, one large read, the last
    // byte, a read one byte past the end, a negative offset, and a zero-size read, which succeeds.
    const struct {
        qint64 offset;
        qint64 size;
        bool ok;
    } reads[] = {
        {0, 10, true},
        {65530, 20, true},
        {bytes.size() - 128, 128, true},
        {100, 200 * 1024, true},
        {bytes.size() - 1, 1, true},
        {bytes.size() - 1, 2, false},
        {-1, 4, false},
        {0, 0, true},
        {5, 10, true},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(r.offset);
        // At least one byte is allocated, so `data()` points at a real buffer even for a zero-size
        // read.
        QByteArray into(std::max<qint64>(r.size, 1), 'x');
        ASSERT_EQ(read(into.data(), r.offset, r.size), r.ok);
        if (r.ok) {
            // Only the first `size` bytes are compared; the 'x' padding left after them is
            // ignored.
            EXPECT_EQ(into.left(r.size), bytes.mid(r.offset, r.size));
        }
    }
    // The small reads near one another came from few fetches.
    EXPECT_LE(calls, 6);
}
