// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELTagLib.h"

#include <taglib/fileref.h>
#include <taglib/mpegfile.h>

#include <QFileInfo>
#include <QStringList>

#include "Log.h"
#include "QELTagLibMP3Reader.h"
#include "QELTagLibMP3Writer.h"
#include "QELTagLibMP4Reader.h"
#include "QELTagLibMP4Writer.h"
#include "TagFileEdit.h"
#include "TagLibFileStream.h"
#include "TagLibSupport.h"

using TagLibSupport::AudioKind;

namespace {

// Extensions TagLib opens by name alone; a file of one of them whose bytes
// are another kind's (or that has no frame near its start) is not given to
// TagLib at all, so it neither searches a huge file nor misreads one.
bool namesKnownKind(const QString& path)
{
    static const QStringList known = {
        QStringLiteral("mp3"),  QStringLiteral("m4a"),  QStringLiteral("mp4"),
        QStringLiteral("m4p"),  QStringLiteral("m4b"),  QStringLiteral("wav"),
        QStringLiteral("aif"),  QStringLiteral("aiff"), QStringLiteral("aifc"),
        QStringLiteral("flac"), QStringLiteral("ogg"),  QStringLiteral("oga"),
        QStringLiteral("opus")};
    // The suffix is lower-cased before the lookup, so "Track.FLAC" counts as known.
    return known.contains(QFileInfo(path).suffix().toLower());
}

} // namespace

// Chooses by extension alone, since each reader checks the bytes itself: "song.MP3" lowers to
// "mp3" and gets the MP3 reader, while "a.m4b" falls through to the common reader even though
// namesKnownKind lists m4b.
std::unique_ptr<QELTagLibReader> QELTagLib::readerForPath(const QString& path)
{
    // By the name: each reader checks the bytes itself.
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == QLatin1String("mp3"))
        return std::make_unique<QELTagLibMP3Reader>();
    if (extension == QLatin1String("mp4") || extension == QLatin1String("m4a")
        || extension == QLatin1String("m4p"))
        return std::make_unique<QELTagLibMP4Reader>();
    return std::make_unique<QELTagLibReader>();
}

// Chooses by the kind audioKindOf reports rather than by the bare extension as readerForPath does;
// an Unknown kind is passed on to writerFor as it is.
std::unique_ptr<QELTagLibWriter> QELTagLib::writerForPath(const QString& path)
{
    return QELTagLibWriter::writerFor(TagLibSupport::audioKindOf(path));
}

bool QELTagLib::canWriteTagsOfFileAtPath(const QString& path)
{
    return TagLibSupport::audioKindOf(path) != AudioKind::Unknown;
}

// Writes in place and then checks the written file against its kind and the map's track name;
// saveTagsToFileAtPath runs it on a copy, so a failed check leaves the original alone.
bool QELTagLib::writeTagsAndReadBack(const QString& path, const QELTagMap& map)
{
    const AudioKind kind = TagLibSupport::audioKindOf(path);
    if (kind == AudioKind::Unknown)
        return false;
    if (!QELTagLibWriter::writerFor(kind)->writeTagsToFileAtPath(path, map))
        return false;
    // A non-empty problem text means the read-back disagreed; the write has already gone through
    // at this point, so only the false result tells the caller.
    const QString problem = TagLibSupport::writtenFileProblem(path, kind, map.TrackName());
    if (!problem.isEmpty()) {
        qCWarning(lcOrvane) << "The retagged copy of" << path << "is not sound:" << problem;
        return false;
    }
    return true;
}

// An empty path, or a known extension whose bytes are not that kind, gives an empty map without
// TagLib opening the file.
QELTagMap QELTagLib::loadTagsFromFileAtPath(const QString& path) const
{
    QELTagMap map;
    if (path.isEmpty())
        return map;
    // A name outside the known list skips the content check, so "x.wma" reaches the common reader
    // whatever its bytes are.
    if (namesKnownKind(path) && TagLibSupport::audioKindOf(path) == AudioKind::Unknown)
        return map;
    // The reader's bool result is dropped; the map is returned as the reader left it.
    readerForPath(path)->readTagsFromFileAtPath(path, map);
    return map;
}

// Follows loadTagsFromFileAtPath over a range reader, but answers nothing only when a byte read
// failed, so the caller can tell a failed read from a file without tags.
std::optional<QELTagMap> QELTagLib::loadTagsFromRanges(const QString& name, qint64 length,
                                                       const DeviceFileRangeRead& read)
{
    QELTagMap map;
    // Bad arguments give an empty map, not nothing, because no read took place that could have
    // failed.
    if (name.isEmpty() || length < 0 || !read)
        return map;
    TagLibSupport::RangeDevice bytes(length, read);
    // A known extension with foreign bytes gives an empty map, unless reading the bytes to check
    // the kind failed, which gives nothing.
    if (namesKnownKind(name)
        && TagLibSupport::audioKindOf(bytes, QFileInfo(name).suffix()) == AudioKind::Unknown)
        return bytes.failed() ? std::nullopt : std::optional<QELTagMap>(map);
    // Kept as a local so the pointer handed to the stream stays valid for as long as the stream
    // exists.
    const QByteArray native = TagLibSupport::fileName(name);
    TagLibFileStream stream(native.constData(), length, read);
    // The reader gets both views of the same ranges; a failure in either voids the whole map, so a
    // partly read tag is never returned.
    readerForPath(name)->readTags(stream, bytes, map);
    if (stream.failed() || bytes.failed())
        return std::nullopt;
    return map;
}

std::optional<DeviceFilePieces> QELTagLib::writeTagsToRanges(const QString& name, qint64 length,
                                                             const DeviceFileRangeRead& read,
                                                             const QELTagMap& map)
{
    // Here bad arguments or an Unknown kind give nothing, since there is no write to record.
    if (name.isEmpty() || length < 0 || !read)
        return std::nullopt;
    TagLibSupport::RangeDevice bytes(length, read);
    const AudioKind kind = TagLibSupport::audioKindOf(bytes, QFileInfo(name).suffix());
    if (kind == AudioKind::Unknown)
        return std::nullopt;
    const QByteArray native = TagLibSupport::fileName(name);
    TagLibFileStream stream(native.constData(), length, read);
    // A stream that failed while the writer still answered true is refused as well.
    if (!QELTagLibWriter::writerFor(kind)->writeTags(stream, bytes, map) || stream.failed())
        return std::nullopt;
    // The result is the stream's record of the written content as pieces; no file is written here.
    return stream.contentPieces();
}

bool QELTagLib::saveTagsToFileAtPath(const QString& path, const QELTagMap& map,
                                     AtomicFileBatch* batch) const
{
    if (path.isEmpty())
        return false;
    if (!canWriteTagsOfFileAtPath(path))
        return false;
    // editInCopy hands the lambda a copy of path, and writeTagsAndReadBack's answer on that copy
    // decides whether the copy is used.
    return TagFileEdit::editInCopy(
        path, [&](const QString& copy) { return writeTagsAndReadBack(copy, map); }, batch);
}

// Only MP3 and MP4 have their own artwork write; every other writable kind goes through a full
// save with a map that holds just the image path and the embed state.
bool QELTagLib::addArtwokImageToFileAtPath(const QString& path, const QString& imagePath) const
{
    if (path.isEmpty() || imagePath.isEmpty())
        return false;
    const AudioKind kind = TagLibSupport::audioKindOf(path);
    if (kind == AudioKind::Unknown)
        return false;
    if (kind != AudioKind::MP3 && kind != AudioKind::MP4) {
        QELTagMap map;
        map.setArtworkPath(imagePath);
        map.setArtworkState(QELTagMap::kArtworkEmbed);
        return saveTagsToFileAtPath(path, map);
    }
    const std::unique_ptr<QELTagLibWriter> writer = writerForPath(path);
    // The copy is checked without a track name, unlike in writeTagsAndReadBack.
    return TagFileEdit::editInCopy(path, [&](const QString& copy) {
        return writer->addArtworkToFileAtPath(copy, imagePath)
            && TagLibSupport::writtenFileProblem(copy, kind).isEmpty();
    });
}

// No kind check is made here: writerForPath gets whatever kind the path has, and the copy is not
// checked afterwards.
bool QELTagLib::removeArtworkImageFromFileAtPath(const QString& path) const
{
    if (path.isEmpty())
        return false;
    const std::unique_ptr<QELTagLibWriter> writer = writerForPath(path);
    return TagFileEdit::editInCopy(
        path, [&](const QString& copy) { return writer->removeArtworkFromFileAtPath(copy); });
}

// The cheap checks come first (size, kind from the first bytes, MP4 atoms), so TagLib only opens
// files that passed them; guarded gives false as its fallback answer.
bool QELTagLib::canOpenFileAtPath(const QString& path)
{
    // QFileInfo reports size 0 for a missing file, so a missing file is refused here too.
    if (path.isEmpty() || QFileInfo(path).size() <= 0)
        return false;
    const AudioKind kind = TagLibSupport::audioKindOf(path);
    if (namesKnownKind(path) && kind == AudioKind::Unknown)
        return false;
    if (kind == AudioKind::MP4 && !TagLibSupport::mp4AtomsFitFile(path))
        return false;
    return TagLibSupport::guarded("Opening", path, false, [&] {
        const QByteArray name = TagLibSupport::fileName(path);
        // The false argument tells FileRef to skip the audio properties and read only the tag.
        const TagLib::FileRef file(name.constData(), false);
        // An empty tag still passes; only a null file or a missing tag object fails.
        if (file.isNull() || !file.tag())
            return false;
        // TagLib takes any bytes for an MPEG file; one with neither a tag nor a frame is none.
        auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file.file());
        // The kind check made sure a frame is near the start (or the file is
        // short), so TagLib's own search for one ends soon.
        return !mpeg
            || (!QELTagLibMP3Reader::hasTruncatedID3v2Tag(*mpeg)
                && (mpeg->hasID3v2Tag() || mpeg->hasID3v1Tag() || mpeg->hasAPETag()
                    || mpeg->firstFrameOffset() >= 0));
    });
}
