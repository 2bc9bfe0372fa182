// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELTagLibMP4Writer.h"

#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4item.h>
#include <taglib/mp4tag.h>

#include <QFile>
#include <QFileInfo>

#include "QELImageData.h"
#include "QELTagLibMP4Reader.h"
#include "TagLibFileStream.h"
#include "TagLibSupport.h"

namespace {

TagLib::MP4::Item textItem(const QString& text)
{
    return TagLib::MP4::Item(TagLib::StringList(TagLibSupport::toTagLib(text)));
}

// The pair an item holds, as the merges read it.
QString heldPairText(const TagLib::MP4::Tag& tag, const char* name)
{
    // The reader's "n" or "n/m" text; an empty result stands for a missing pair or a zero first
    // number.
    return TagLibSupport::fromTagLib(
        QELTagLibMP4Reader::readMP4UIntPairForAtom(QString::fromLatin1(name), tag.itemMap()),
        TagLibSupport::Decoding::Strict);
}

} // namespace

void QELTagLibMP4Writer::writeItemToAtom(const QString& name, TagLib::MP4::Tag& tag,
                                         const TagLib::MP4::Item& item)
{
    // itemKey applies, so "xwrt" lands under the key that begins with 0xA9; setItem replaces
    // whatever that key held.
    tag.setItem(QELTagLibMP4Reader::itemKey(name), item);
}

int QELTagLibMP4Writer::coverFormatForImagePath(const QString& imagePath)
{
    // The suffix is compared in lower case, so "Cover.JPG" gives JPEG; a path without a suffix
    // gives Unknown.
    const QString extension = QFileInfo(imagePath).suffix().toLower();
    if (extension == QLatin1String("jpeg") || extension == QLatin1String("jpg"))
        return TagLib::MP4::CoverArt::JPEG;
    if (extension == QLatin1String("png"))
        return TagLib::MP4::CoverArt::PNG;
    if (extension == QLatin1String("bmp"))
        return TagLib::MP4::CoverArt::BMP;
    if (extension == QLatin1String("gif"))
        return TagLib::MP4::CoverArt::GIF;
    return TagLib::MP4::CoverArt::Unknown;
}

bool QELTagLibMP4Writer::writeArtworkToTag(TagLib::MP4::Tag& tag, const QString& imagePath)
{
    const TagLib::ByteVector bytes = QELImageData::imageDataFromImageAtPath(imagePath);
    if (bytes.isEmpty())
        return false;
    // The single cover replaces every cover "covr" held before.
    TagLib::MP4::CoverArtList covers;
    covers.append(TagLib::MP4::CoverArt(
        static_cast<TagLib::MP4::CoverArt::Format>(coverFormatForImagePath(imagePath)), bytes));
    tag.setItem("covr", TagLib::MP4::Item(covers));
    return true;
}

bool QELTagLibMP4Writer::writeTags(TagLibFileStream& stream, QIODevice& bytes, const QELTagMap& map)
{
    const QString path = QFile::decodeName(stream.name());
    return TagLibSupport::guarded("Writing the MP4 items of", path, false, [&] {
        // The atom check reads `bytes` before TagLib parses the stream, so a file that fails it is
        // never opened.
        if (!TagLibSupport::mp4AtomsFitFile(bytes))
            return false;
        TagLib::MP4::File file(&stream, false);
        if (!file.isValid() || !file.tag())
            return false;
        TagLib::MP4::Tag& tag = *file.tag();
        // Taken before the common fields go in: setting the track number
        // alone rewrites "trkn" as (number, 0) and would drop the total.
        const QString heldTrack = heldPairText(tag, "trkn");
        const QString heldDisc = heldPairText(tag, "disk");
        writeGenericTags(tag, map);

        if (!map.AlbumArtist().isNull())
            writeItemToAtom(QStringLiteral("aART"), tag, textItem(map.AlbumArtist()));
        // When the merge of the map's number and total with the held text yields no pair, "trkn"
        // stays as writeGenericTags left it; the same holds for "disk" below.
        if (const auto track =
                TagLibSupport::mergedNumberPair(map.TrackNumber(), map.TrackTotal(), heldTrack))
            writeItemToAtom(QStringLiteral("trkn"), tag,
                            TagLib::MP4::Item(track->first, track->second));
        if (const auto disc =
                TagLibSupport::mergedNumberPair(map.DiscNumber(), map.DiscTotal(), heldDisc))
            writeItemToAtom(QStringLiteral("disk"), tag,
                            TagLib::MP4::Item(disc->first, disc->second));
        if (!map.Composer().isNull())
            writeItemToAtom(QStringLiteral("xwrt"), tag, textItem(map.Composer()));
        if (!map.Grouping().isNull())
            writeItemToAtom(QStringLiteral("xgrp"), tag, textItem(map.Grouping()));
        // An optional flag: a map that never set it leaves "cpil" alone, while a false one is
        // written as false.
        if (map.Compilation())
            writeItemToAtom(QStringLiteral("cpil"), tag, TagLib::MP4::Item(*map.Compilation()));

        // Remove deletes every cover; Embed or EmbedToo with a path replaces them; any other state
        // or an empty path keeps the file's covers, as does an image that cannot be read, and the
        // save still goes ahead.
        if (map.ArtworkState() == QELTagMap::kArtworkRemove)
            tag.removeItem("covr");
        else if (!map.ArtworkPath().isEmpty()
                 && (map.ArtworkState() == QELTagMap::kArtworkEmbed
                     || map.ArtworkState() == QELTagMap::kArtworkEmbedToo))
            writeArtworkToTag(tag, map.ArtworkPath());
        // The stream is committed only after a successful save.
        return file.save() && stream.commit();
    });
}

bool QELTagLibMP4Writer::addArtworkToFileAtPath(const QString& path, const QString& imagePath)
{
    return TagLibSupport::guarded("Adding a cover to", path, false, [&] {
        // An empty image path fails before the file is checked or opened.
        if (imagePath.isEmpty() || !TagLibSupport::mp4AtomsFitFile(path))
            return false;
        const QByteArray name = TagLibSupport::fileName(path);
        // This call is given no stream, so it opens its own on the file's name and commits it
        // after the save as writeTags does.
        TagLibFileStream stream(name.constData());
        TagLib::MP4::File file(&stream, false);
        if (!file.isValid() || !file.tag() || !writeArtworkToTag(*file.tag(), imagePath))
            return false;
        return file.save() && stream.commit();
    });
}

bool QELTagLibMP4Writer::removeArtworkFromFileAtPath(const QString& path)
{
    return TagLibSupport::guarded("Removing the cover of", path, false, [&] {
        if (!TagLibSupport::mp4AtomsFitFile(path))
            return false;
        const QByteArray name = TagLibSupport::fileName(path);
        TagLibFileStream stream(name.constData());
        TagLib::MP4::File file(&stream, false);
        if (!file.isValid() || !file.tag())
            return false;
        // A file without "covr" is still saved, and the call answers true when that succeeds.
        file.tag()->removeItem("covr");
        return file.save() && stream.commit();
    });
}
