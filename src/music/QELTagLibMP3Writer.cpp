// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELTagLibMP3Writer.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <QFile>
#include <QFileInfo>

#include "QELImageData.h"
#include "QELTagLibMP3Reader.h"
#include "TagLibFileStream.h"
#include "TagLibSupport.h"

using TagLibSupport::Decoding;

namespace {

// The text a number frame holds, as the merges read it: none when it cannot be text.
QString heldNumberText(const TagLib::ID3v2::Tag& tag, const char* frameId)
{
    const TagLib::String value = QELTagLibMP3Reader::readMP3ValueForTag(tag, frameId);
    // An empty frame also counts as none, so the merge treats it like a missing frame.
    return value.isEmpty() ? QString() : TagLibSupport::fromTagLib(value, Decoding::Strict);
}

bool removeFirstPicture(TagLib::ID3v2::Tag& tag)
{
    const TagLib::ID3v2::FrameList& pictures = tag.frameList("APIC");
    if (pictures.isEmpty())
        return false;
    // The true argument makes TagLib delete the removed frame; only the first APIC goes, and later
    // pictures remain.
    tag.removeFrame(pictures.front(), true);
    return true;
}

} // namespace

// Reuses the first frame with that id, or else adds a UTF-8 text frame; setText replaces its whole
// text, so a TRCK holding "3/12" becomes exactly the new value.
void QELTagLibMP3Writer::writeValueToTagWithHandle(const char* frameId, TagLib::ID3v2::Tag& tag,
                                                   const QString& value)
{
    const TagLib::ByteVector id(frameId, 4);
    const TagLib::ID3v2::FrameList& frames = tag.frameList(id);
    TagLib::ID3v2::Frame* frame = frames.isEmpty() ? nullptr : frames.front();
    if (!frame) {
        auto* created = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
        tag.addFrame(created);
        frame = created;
    }
    frame->setText(TagLibSupport::toTagLib(value));
}

// Goes by extension only, not by content: anything other than png, bmp or gif, a missing extension
// included, is labelled JPEG.
QString QELTagLibMP3Writer::mimeTypeForImagePath(const QString& imagePath)
{
    const QString extension = QFileInfo(imagePath).suffix().toLower();
    if (extension == QLatin1String("png"))
        return QStringLiteral("image/png");
    if (extension == QLatin1String("bmp"))
        return QStringLiteral("image/bmp");
    if (extension == QLatin1String("gif"))
        return QStringLiteral("image/gif");
    return QStringLiteral("image/jpeg");
}

// Replaces the picture bytes of the first APIC frame in place, keeping its type; only when there
// is no such frame, or it is not a picture frame, is a new one of type Other added.
bool QELTagLibMP3Writer::addArtworkToTag(TagLib::ID3v2::Tag& tag, const QString& imagePath)
{
    const TagLib::ByteVector bytes = QELImageData::imageDataFromImageAtPath(imagePath);
    // An image that cannot be read gives empty bytes and leaves the tag untouched.
    if (bytes.isEmpty())
        return false;
    const TagLib::ID3v2::FrameList& pictures = tag.frameList("APIC");
    auto* picture = pictures.isEmpty()
        ? nullptr
        : dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(pictures.front());
    if (!picture) {
        picture = new TagLib::ID3v2::AttachedPictureFrame;
        picture->setType(TagLib::ID3v2::AttachedPictureFrame::Other);
        picture->setTextEncoding(TagLib::String::Latin1);
        tag.addFrame(picture);
    }
    picture->setPicture(bytes);
    picture->setMimeType(TagLibSupport::toTagLib(mimeTypeForImagePath(imagePath)));
    return true;
}

// The QIODevice is not used here: the write goes through the stream, and the stream commits only
// after TagLib has saved.
bool QELTagLibMP3Writer::writeTags(TagLibFileStream& stream, QIODevice&, const QELTagMap& map)
{
    const QString path = QFile::decodeName(stream.name());
    return TagLibSupport::guarded("Writing the ID3v2 tag of", path, false, [&] {
        TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
        if (!file.isValid() || !file.tag() || QELTagLibMP3Reader::hasTruncatedID3v2Tag(file))
            return false;
        // ID3v2Tag(true) creates an empty tag when the file has none, so a file with no tag yet
        // can still be written.
        TagLib::ID3v2::Tag& tag = *file.ID3v2Tag(true);
        if (!writeID3v2Tag(tag, *file.tag(), map, true))
            return false;
        return TagLibSupport::saveMPEGFile(file) && stream.commit();
    });
}

bool QELTagLibMP3Writer::writeID3v2Tag(TagLib::ID3v2::Tag& tag, TagLib::Tag& common,
                                       const QELTagMap& map, bool refuseEmpty)
{
    {
        // Taken before the common fields go in: setting the track number
        // alone rewrites TRCK as that number and would drop the total.
        const QString heldTrack = heldNumberText(tag, "TRCK");
        const QString heldDisc = heldNumberText(tag, "TPOS");
        writeGenericTags(common, map);
        // Checked after the common fields went in, so the write fails only when the common write
        // left the ID3v2 tag with nothing, rather than saving a file without a tag.
        if (refuseEmpty && tag.isEmpty())
            return false;

        if (!map.AlbumArtist().isNull())
            writeValueToTagWithHandle("TPE2", tag, map.AlbumArtist());
        // When the merge gives nothing, TRCK stays as the common write set it.
        if (const auto track =
                TagLibSupport::mergedNumberText(map.TrackNumber(), map.TrackTotal(), heldTrack))
            writeValueToTagWithHandle("TRCK", tag, *track);
        if (const auto disc =
                TagLibSupport::mergedNumberText(map.DiscNumber(), map.DiscTotal(), heldDisc))
            writeValueToTagWithHandle("TPOS", tag, *disc);
        if (!map.Composer().isNull())
            writeValueToTagWithHandle("TCOM", tag, map.Composer());
        if (!map.Grouping().isNull())
            writeValueToTagWithHandle("TIT1", tag, map.Grouping());
        // TCMP is written only when the optional holds a value; false writes "0" rather than
        // removing the frame.
        if (map.Compilation())
            writeValueToTagWithHandle(
                "TCMP", tag, *map.Compilation() ? QStringLiteral("1") : QStringLiteral("0"));

        // Remove takes precedence over any path; an embed needs both a path and one of the two
        // embed states, and an image that cannot be read is ignored, leaving the old picture in
        // place.
        if (map.ArtworkState() == QELTagMap::kArtworkRemove)
            removeFirstPicture(tag);
        else if (!map.ArtworkPath().isEmpty()
                 && (map.ArtworkState() == QELTagMap::kArtworkEmbed
                     || map.ArtworkState() == QELTagMap::kArtworkEmbedToo))
            addArtworkToTag(tag, map.ArtworkPath());
        return true;
    }
}

bool QELTagLibMP3Writer::addArtworkToFileAtPath(const QString& path, const QString& imagePath)
{
    return TagLibSupport::guarded("Adding a picture to", path, false, [&] {
        const QByteArray name = TagLibSupport::fileName(path);
        TagLibFileStream stream(name.constData());
        TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
        // A file without a tag gets one for its cover.
        if (!file.isValid() || imagePath.isEmpty()
            || QELTagLibMP3Reader::hasTruncatedID3v2Tag(file))
            return false;
        // The file is saved only if the image was read; an empty imagePath was already refused
        // before the image is looked at.
        if (!addArtworkToTag(*file.ID3v2Tag(true), imagePath))
            return false;
        return TagLibSupport::saveMPEGFile(file) && stream.commit();
    });
}

bool QELTagLibMP3Writer::removeArtworkFromFileAtPath(const QString& path)
{
    return TagLibSupport::guarded("Removing the picture of", path, false, [&] {
        const QByteArray name = TagLibSupport::fileName(path);
        TagLibFileStream stream(name.constData());
        TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
        if (!file.isValid() || !file.hasID3v2Tag()
            || QELTagLibMP3Reader::hasTruncatedID3v2Tag(file))
            return false;
        // The result is ignored, so a tag with no picture is still saved; a file with no ID3v2 tag
        // at all was refused above.
        removeFirstPicture(*file.ID3v2Tag());
        return TagLibSupport::saveMPEGFile(file) && stream.commit();
    });
}
