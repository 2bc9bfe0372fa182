// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELTagLibMP3Reader.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <QFileInfo>

#include "TagLibSupport.h"

using TagLibSupport::Decoding;

namespace {

// NSString's boolValue: after white space, a sign and leading zeros, "Y",
// "y", "T", "t" or a digit 1 to 9.
bool flagValue(const QString& text)
{
    // Examples: " +007" skips the space, the sign and the zeros and reaches '7', giving true; "-1"
    // gives true; "no" gives false.
    qsizetype at = 0;
    while (at < text.size() && text.at(at).isSpace())
        ++at;
    if (at < text.size() && (text.at(at) == QLatin1Char('+') || text.at(at) == QLatin1Char('-')))
        ++at;
    while (at < text.size() && text.at(at) == QLatin1Char('0'))
        ++at;
    // A text of only white space, a sign and zeros, such as "000", has nothing left to test and
    // answers false.
    if (at >= text.size())
        return false;
    const QChar first = text.at(at);
    return first == QLatin1Char('Y') || first == QLatin1Char('y') || first == QLatin1Char('T')
        || first == QLatin1Char('t') || (first >= QLatin1Char('1') && first <= QLatin1Char('9'));
}

} // namespace

TagLib::String QELTagLibMP3Reader::readMP3ValueForTag(const TagLib::ID3v2::Tag& tag,
                                                      const char* frameId)
{
    // frameId must point to at least four bytes; only the first four are used.
    const TagLib::ID3v2::FrameList& frames = tag.frameList(TagLib::ByteVector(frameId, 4));
    if (frames.isEmpty())
        return TagLib::String();
    // Only the first frame with that id counts; any later duplicates are ignored.
    return frames.front()->toString();
}

// data and mimeType are written only when the image decodes, so on a null result they keep
// whatever the caller put in them.
QImage QELTagLibMP3Reader::readMP3CoverImageForTag(const TagLib::ID3v2::Tag& tag, QByteArray* data,
                                                   QString* mimeType)
{
    const TagLib::ID3v2::FrameList& frames = tag.frameList("APIC");
    if (frames.isEmpty())
        return {};
    const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frames.front());
    if (!picture)
        return {};
    const TagLib::ByteVector bytes = picture->picture();
    // One copy both decodes the image and, when asked for, goes out through data.
    const QByteArray copy(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QImage image = QImage::fromData(copy);
    if (image.isNull())
        return {};
    if (data)
        *data = copy;
    if (mimeType) {
        *mimeType = TagLibSupport::fromTagLib(picture->mimeType(), Decoding::WithFallback);
        // A frame with an empty MIME type falls back to a type sniffed from the picture bytes.
        if (mimeType->isEmpty())
            *mimeType = TagLibSupport::sniffedImageMimeType(copy);
    }
    return image;
}

bool QELTagLibMP3Reader::TagDoesContainCoverImage(const TagLib::ID3v2::Tag& tag)
{
    return !tag.frameList("APIC").isEmpty();
}

bool QELTagLibMP3Reader::hasTruncatedID3v2Tag(TagLib::MPEG::File& file)
{
    if (!file.hasID3v2Tag())
        return false;
    const TagLib::ID3v2::Header* header = file.ID3v2Tag()->header();
    // The full tag size from the header is compared with the file length: a tag that claims 5000
    // bytes in a 4000-byte file counts as truncated.
    return header && static_cast<qint64>(header->completeTagSize()) > file.length();
}

bool QELTagLibMP3Reader::readTags(TagLib::IOStream& stream, QIODevice& bytes, QELTagMap& map)
{
    const QString path = streamName(stream);
    // TagLib searches an MPEG file for its tag up to the first frame: a file
    // of another kind, or a huge one with no frame near its start, is not
    // handed to it.
    if (TagLibSupport::audioKindOf(bytes, QFileInfo(path).suffix())
        != TagLibSupport::AudioKind::MP3)
        return false;
    return TagLibSupport::guarded("Reading the ID3v2 tag of", path, false, [&] {
        // One open serves the common fields too: it is the file a FileRef opens for an MPEG file.
        TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
        if (!file.isValid() || !file.tag())
            return false;
        // A truncated tag is refused before any field is taken from it, common ones included.
        if (hasTruncatedID3v2Tag(file))
            return false;
        readGenericTags(*file.tag(), map);
        // The common fields are already in the map at this point, so a file with only an ID3v1 tag
        // keeps them even though the answer is false.
        if (!file.hasID3v2Tag())
            return false;
        const TagLib::ID3v2::Tag& tag = *file.ID3v2Tag();
        // An empty frame text becomes a null QString, so each check below skips that field instead
        // of setting an empty value.
        const auto text = [&tag](const char* id, Decoding decoding) {
            const TagLib::String value = readMP3ValueForTag(tag, id);
            return value.isEmpty() ? QString() : TagLibSupport::fromTagLib(value, decoding);
        };

        if (const QString albumArtist = text("TPE2", Decoding::WithFallback); !albumArtist.isNull())
            map.setAlbumArtist(albumArtist);
        // Only the total is taken from TRCK, because the track number came in with the common
        // fields: "3/12" gives a total of 12, and "3" gives none.
        if (const QString track = text("TRCK", Decoding::Strict); !track.isNull()) {
            const TagLibSupport::SlashParts parts = TagLibSupport::splitAtLastSlash(track);
            if (parts.hasSlash)
                map.setTrackTotal(TagLibSupport::integerValue(parts.after));
        }
        // TPOS "1/2" sets disc number 1 and total 2; a plain "2" sets only the number.
        if (const QString disc = text("TPOS", Decoding::Strict); !disc.isNull()) {
            const TagLibSupport::SlashParts parts = TagLibSupport::splitAtLastSlash(disc);
            if (parts.hasSlash) {
                map.setDiscNumber(TagLibSupport::integerValue(parts.before));
                map.setDiscTotal(TagLibSupport::integerValue(parts.after));
            } else {
                map.setDiscNumber(TagLibSupport::integerValue(disc));
            }
        }
        if (const QString composer = text("TCOM", Decoding::WithFallback); !composer.isNull())
            map.setComposer(composer);
        if (const QString grouping = text("TIT1", Decoding::WithFallback); !grouping.isNull())
            map.setGrouping(grouping);
        // flagValue decides the flag, so "1" or "true" sets it and "0" clears it.
        if (const QString compilation = text("TCMP", Decoding::Strict); !compilation.isNull())
            map.setCompilation(flagValue(compilation));

        QByteArray data;
        QString mimeType;
        const QImage cover = readMP3CoverImageForTag(tag, &data, &mimeType);
        // The artwork fields are set even without a picture: a null cover leaves the data empty,
        // drops the MIME type and marks kArtworkNone.
        map.setArtwork(cover);
        map.setArtworkData(data);
        map.setArtworkMimeType(cover.isNull() ? QString() : mimeType);
        map.setArtworkState(cover.isNull() ? QELTagMap::kArtworkNone : QELTagMap::kArtworkEmbedded);
        // Attempted is set on every path that gets this far, with or without a cover.
        map.setArtworkAttempted(true);
        return true;
    });
}
