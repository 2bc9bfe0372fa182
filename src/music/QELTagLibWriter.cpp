// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELTagLibWriter.h"

#include <functional>

#include <taglib/aifffile.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/oggfile.h>
#include <taglib/tag.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <QFile>
#include <QFileInfo>

#include "QELImageData.h"
#include "QELTagLibMP3Writer.h"
#include "QELTagLibMP4Writer.h"
#include "TagLibFileStream.h"
#include "TagLibSupport.h"

using TagLibSupport::toTagLib;

void QELTagLibWriter::writeGenericTags(TagLib::Tag& tag, const QELTagMap& map)
{
    // Null strings are skipped, while an empty but non-null string is written and so clears that
    // field in the file.
    if (!map.AlbumName().isNull())
        tag.setAlbum(toTagLib(map.AlbumName()));
    if (!map.ArtistName().isNull())
        tag.setArtist(toTagLib(map.ArtistName()));
    if (!map.Comment().isNull())
        tag.setComment(toTagLib(map.Comment()));
    if (!map.Genre().isNull())
        tag.setGenre(toTagLib(map.Genre()));
    // Year and track number are optionals: absent ones keep the file's value, and present ones
    // pass through uint32Value.
    if (map.ReleaseYear())
        tag.setYear(TagLibSupport::uint32Value(*map.ReleaseYear()));
    if (!map.TrackName().isNull())
        tag.setTitle(toTagLib(map.TrackName()));
    if (map.TrackNumber())
        tag.setTrack(TagLibSupport::uint32Value(*map.TrackNumber()));
}

namespace {

using TagLibSupport::AudioKind;

void setXiphField(TagLib::Ogg::XiphComment& tag, const char* key, const QString& value)
{
    // The `true` replaces every value the key held with this single one.
    tag.addField(key, toTagLib(value), true);
}

// The number goes through uint32Value first; 3 gives "3".
QString numberText(double number) { return QString::number(TagLibSupport::uint32Value(number)); }

// The map's fields into a Xiph comment (FLAC, Ogg), the cover handed to
// `addPicture` (each format keeps its pictures in its own way).
bool writeXiphComment(TagLib::Ogg::XiphComment& tag, const QELTagMap& map,
                      const std::function<void(TagLib::FLAC::Picture*)>& addPicture,
                      const std::function<void()>& removePictures)
{
    // The common fields go in first, then the Xiph keys that the common tag has no setter for.
    QELTagLibWriter::writeCommonTags(tag, map);
    if (!map.AlbumArtist().isNull())
        setXiphField(tag, "ALBUMARTIST", map.AlbumArtist());
    if (!map.Composer().isNull())
        setXiphField(tag, "COMPOSER", map.Composer());
    if (!map.Grouping().isNull())
        setXiphField(tag, "GROUPING", map.Grouping());
    if (map.TrackTotal())
        setXiphField(tag, "TRACKTOTAL", numberText(*map.TrackTotal()));
    if (map.DiscNumber())
        setXiphField(tag, "DISCNUMBER", numberText(*map.DiscNumber()));
    if (map.DiscTotal())
        setXiphField(tag, "DISCTOTAL", numberText(*map.DiscTotal()));
    // Written as "1" or "0" whenever the map holds the flag, so a false replaces a stored "1".
    if (map.Compilation())
        setXiphField(tag, "COMPILATION",
                     *map.Compilation() ? QStringLiteral("1") : QStringLiteral("0"));
    if (map.ArtworkState() == QELTagMap::kArtworkRemove) {
        removePictures();
    } else if (!map.ArtworkPath().isEmpty()
               && (map.ArtworkState() == QELTagMap::kArtworkEmbed
                   || map.ArtworkState() == QELTagMap::kArtworkEmbedToo)) {
        const TagLib::ByteVector bytes = QELImageData::imageDataFromImageAtPath(map.ArtworkPath());
        // Old pictures are removed only once new bytes are in hand, so an image that cannot be
        // read leaves the file's pictures in place.
        if (!bytes.isEmpty()) {
            removePictures();
            // Handed to addPicture; under TagLib's rules, the FLAC file or Xiph comment that
            // receives it becomes its owner.
            auto* picture = new TagLib::FLAC::Picture;
            picture->setType(TagLib::FLAC::Picture::FrontCover);
            picture->setMimeType(
                toTagLib(QELTagLibMP3Writer::mimeTypeForImagePath(map.ArtworkPath())));
            picture->setData(bytes);
            addPicture(picture);
        }
    }
    // Always true; a failure can only show up in the save that follows.
    return true;
}

} // namespace

void QELTagLibWriter::writeCommonTags(TagLib::Tag& tag, const QELTagMap& map)
{
    // Gives writeXiphComment, which lives outside the class, the same generic write.
    writeGenericTags(tag, map);
}

bool QELTagLibWriter::writeTagsToFileAtPath(const QString& path, const QELTagMap& map)
{
    // The QFile is opened read-only and serves only the kind check; the write goes through the
    // TagLibFileStream.
    QFile bytes(path);
    if (path.isEmpty() || !bytes.open(QIODevice::ReadOnly))
        return false;
    const QByteArray name = TagLibSupport::fileName(path);
    TagLibFileStream stream(name.constData());
    return writeTags(stream, bytes, map);
}

bool QELTagLibWriter::writeTags(TagLibFileStream& stream, QIODevice& bytes, const QELTagMap& map)
{
    const QString path = QFile::decodeName(stream.name());
    // Each kind through its own tag; a kind this writer does not know is
    // never opened for writing (TagLib would take a WAV named .mp3 for MPEG
    // and put an ID3v2 block into its RIFF data).
    const AudioKind kind = TagLibSupport::audioKindOf(bytes, QFileInfo(path).suffix());
    return TagLibSupport::guarded("Writing the tags of", path, false, [&] {
        switch (kind) {
        case AudioKind::WAV: {
            TagLib::RIFF::WAV::File file(&stream, false);
            if (!file.isValid())
                return false;
            // The INFO list gets the common fields too, for players that read only it.
            writeGenericTags(*file.InfoTag(), map);
            // The ID3v2 chunk serves as both the ID3v2 tag and the common tag; with refuseEmpty
            // off, a chunk left empty does not fail the write.
            if (!QELTagLibMP3Writer::writeID3v2Tag(*file.ID3v2Tag(), *file.ID3v2Tag(), map, false))
                return false;
            return file.save() && stream.commit();
        }
        case AudioKind::AIFF: {
            TagLib::RIFF::AIFF::File file(&stream, false);
            if (!file.isValid() || !file.tag())
                return false;
            // The AIFF file's tag() is its ID3v2 tag, which here also stands in as the common tag.
            if (!QELTagLibMP3Writer::writeID3v2Tag(*file.tag(), *file.tag(), map, false))
                return false;
            return file.save() && stream.commit();
        }
        case AudioKind::FLAC: {
            TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
            if (!file.isValid())
                return false;
            // xiphComment(true) creates a comment when the file has none; the result of
            // writeXiphComment is not checked, since it is always true.
            writeXiphComment(
                *file.xiphComment(true), map,
                [&file](TagLib::FLAC::Picture* picture) { file.addPicture(picture); },
                [&file] { file.removePictures(); });
            return file.save() && stream.commit();
        }
        case AudioKind::Ogg: {
            // The FileRef owns the Ogg file, so the pointers taken below stay valid through the
            // save while `ref` lives.
            const TagLib::FileRef ref(&stream, false);
            // Both casts give null for a file that is not Ogg or has no Xiph comment, and then
            // nothing is written.
            auto* ogg = ref.isNull() ? nullptr : dynamic_cast<TagLib::Ogg::File*>(ref.file());
            auto* tag = ogg ? dynamic_cast<TagLib::Ogg::XiphComment*>(ogg->tag()) : nullptr;
            if (!tag)
                return false;
            writeXiphComment(
                *tag, map, [tag](TagLib::FLAC::Picture* picture) { tag->addPicture(picture); },
                [tag] { tag->removeAllPictures(); });
            return ogg->save() && stream.commit();
        }
        case AudioKind::MP3:
        case AudioKind::MP4:
            // Their own writers handle them; reached only by a direct call.
            return writerFor(kind)->writeTags(stream, bytes, map);
        case AudioKind::Unknown:
            // An unrecognised kind ends in false without any file being opened.
            break;
        }
        return false;
    });
}

std::unique_ptr<QELTagLibWriter> QELTagLibWriter::writerFor(TagLibSupport::AudioKind kind)
{
    // WAV, AIFF, FLAC, Ogg and Unknown get the base writer, whose writeTags switch handles each of
    // them.
    switch (kind) {
    case AudioKind::MP3:
        return std::make_unique<QELTagLibMP3Writer>();
    case AudioKind::MP4:
        return std::make_unique<QELTagLibMP4Writer>();
    default:
        break;
    }
    return std::make_unique<QELTagLibWriter>();
}

// The base writer changes no artwork by path; the kinds it handles change covers only through
// writeTags and the map's artwork state.
bool QELTagLibWriter::addArtworkToFileAtPath(const QString&, const QString&) { return false; }

bool QELTagLibWriter::removeArtworkFromFileAtPath(const QString&) { return false; }
