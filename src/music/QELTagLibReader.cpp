// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELTagLibReader.h"

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/tag.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>

#include "TagLibSupport.h"

using TagLibSupport::Decoding;

void QELTagLibReader::readGenericTags(const TagLib::Tag& tag, QELTagMap& map)
{
    // Empty strings become null, so a field the tag leaves empty never overwrites the map.
    const auto text = [](const TagLib::String& value) {
        return value.isEmpty() ? QString()
                               : TagLibSupport::fromTagLib(value, Decoding::WithFallback);
    };
    if (const QString album = text(tag.album()); !album.isNull())
        map.setAlbumName(album);
    if (const QString artist = text(tag.artist()); !artist.isNull())
        map.setArtistName(artist);
    if (const QString comment = text(tag.comment()); !comment.isNull())
        map.setComment(comment);
    if (const QString genre = text(tag.genre()); !genre.isNull())
        map.setGenre(genre);
    // TagLib's Tag answers 0 for no year and no track number, so 0 leaves the map's value.
    if (const unsigned year = tag.year(); year != 0)
        map.setReleaseYear(static_cast<quint32>(year));
    if (const QString title = text(tag.title()); !title.isNull())
        map.setTrackName(title);
    if (const unsigned track = tag.track(); track != 0)
        map.setTrackNumber(static_cast<quint32>(track));
}

void QELTagLibReader::readCover(TagLib::File& file, QELTagMap& map)
{
    QByteArray data;
    QString mimeType;
    // Copies the picture's bytes and declared MIME type; each branch below calls it at most once.
    auto fromPicture = [&](const TagLib::ByteVector& bytes, const TagLib::String& type) {
        data = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
        mimeType = TagLibSupport::fromTagLib(type, Decoding::WithFallback);
    };
    auto fromFLACPictures = [&](const TagLib::List<TagLib::FLAC::Picture*>& pictures) {
        if (!pictures.isEmpty())
            fromPicture(pictures.front()->data(), pictures.front()->mimeType());
    };
    TagLib::ID3v2::Tag* id3 = nullptr;
    // One source is looked at: WAV and AIFF by their ID3v2 chunk, FLAC by its picture blocks, any
    // other file by a Xiph comment tag; a file matching none of them gives no cover.
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(&file))
        id3 = wav->hasID3v2Tag() ? wav->ID3v2Tag() : nullptr;
    else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(&file))
        id3 = aiff->hasID3v2Tag() ? aiff->tag() : nullptr;
    else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(&file))
        fromFLACPictures(flac->pictureList());
    else if (auto* xiph = dynamic_cast<TagLib::Ogg::XiphComment*>(file.tag()))
        fromFLACPictures(xiph->pictureList());
    if (id3) {
        // Only the first APIC frame is read, and only when it is an AttachedPictureFrame.
        const TagLib::ID3v2::FrameList& frames = id3->frameList("APIC");
        if (!frames.isEmpty()) {
            if (const auto* picture =
                    dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frames.front()))
                fromPicture(picture->picture(), picture->mimeType());
        }
    }
    // Bytes that do not decode are dropped along with their type, so the image, data, type and
    // state all agree that there is no cover.
    const QImage cover = data.isEmpty() ? QImage() : QImage::fromData(data);
    map.setArtwork(cover);
    map.setArtworkData(cover.isNull() ? QByteArray() : data);
    map.setArtworkMimeType(cover.isNull() ? QString() : mimeType);
    map.setArtworkState(cover.isNull() ? QELTagMap::kArtworkNone : QELTagMap::kArtworkEmbedded);
    // Set even when no cover was found, since the attempt itself happened.
    map.setArtworkAttempted(true);
}

QString QELTagLibReader::streamName(TagLib::IOStream& stream)
{
    // decodeName turns the stream's name, in the local 8-bit file name encoding, into a QString.
    return QFile::decodeName(stream.name());
}

bool QELTagLibReader::readTagsFromFileAtPath(const QString& path, QELTagMap& map)
{
    // Two handles on one file: the QFile for the byte checks, and a TagLib stream opened read-only
    // (the `true`) for parsing.
    QFile bytes(path);
    if (path.isEmpty() || !bytes.open(QIODevice::ReadOnly))
        return false;
    const QByteArray name = TagLibSupport::fileName(path);
    TagLib::FileStream stream(name.constData(), true);
    return readTags(stream, bytes, map);
}

bool QELTagLibReader::readTags(TagLib::IOStream& stream, QIODevice& bytes, QELTagMap& map)
{
    const QString path = streamName(stream);
    // TagLib opens some empty files (WAV) as valid ones without a tag of their own.
    if (bytes.size() <= 0)
        return false;
    return TagLibSupport::guarded("Reading the tags of", path, false, [&] {
        // A null FileRef means no format TagLib knows claimed the stream.
        TagLib::FileRef file(&stream, false);
        if (file.isNull() || !file.tag())
            return false;
        readGenericTags(*file.tag(), map);
        // The fields beyond the common ones, as each format's tag names them
        // (TPE2 of an ID3v2 chunk, ALBUMARTIST of a Xiph comment, ...).
        const TagLib::PropertyMap properties = file.file()->properties();
        // The first value of a key; an absent key or an empty list gives a null string, and the
        // isEmpty tests below also skip an empty first value.
        auto first = [&properties](const char* key) {
            const auto found = properties.find(key);
            return found == properties.end() || found->second.isEmpty()
                ? QString()
                : TagLibSupport::fromTagLib(found->second.front(), Decoding::WithFallback);
        };
        if (const QString albumArtist = first("ALBUMARTIST"); !albumArtist.isEmpty())
            map.setAlbumArtist(albumArtist);
        if (const QString composer = first("COMPOSER"); !composer.isEmpty())
            map.setComposer(composer);
        // Taken from the same open file after the fields, so a single open serves the whole read.
        readCover(*file.file(), map);
        return true;
    });
}
