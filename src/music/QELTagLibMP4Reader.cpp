// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELTagLibMP4Reader.h"

#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4item.h>

#include "TagLibSupport.h"

using TagLibSupport::Decoding;

namespace {

// Looks the key up exactly; a missing item and one TagLib marks invalid both come back as null, so
// callers test a single pointer.
const TagLib::MP4::Item* findItem(const TagLib::MP4::ItemMap& items, const TagLib::String& key)
{
    const auto found = items.find(key);
    return found == items.end() || !found->second.isValid() ? nullptr : &found->second;
}

// The name taken byte for byte as Latin-1, without the "x" rule of itemKey, for names such as
// "trkn", "disk" and "cpil".
TagLib::String plainKey(const QString& name)
{
    return TagLib::String(name.toLatin1().toStdString(), TagLib::String::Latin1);
}

QString coverMimeType(const TagLib::MP4::CoverArt& cover, const QByteArray& data)
{
    // The format the cover declares wins; the bytes are sniffed only for Unknown or a value this
    // switch does not list.
    switch (cover.format()) {
    case TagLib::MP4::CoverArt::JPEG:
        return QStringLiteral("image/jpeg");
    case TagLib::MP4::CoverArt::PNG:
        return QStringLiteral("image/png");
    case TagLib::MP4::CoverArt::BMP:
        return QStringLiteral("image/bmp");
    case TagLib::MP4::CoverArt::GIF:
        return QStringLiteral("image/gif");
    case TagLib::MP4::CoverArt::Unknown:
        break;
    }
    return TagLibSupport::sniffedImageMimeType(data);
}

} // namespace

TagLib::String QELTagLibMP4Reader::itemKey(const QString& name)
{
    // Latin-1 construction turns each byte into one character, so "xwrt" becomes the
    // four-character key 0xA9 'w' 'r' 't' while "aART" passes unchanged; any name starting with
    // "x" gets the swap.
    QByteArray bytes = name.toUtf8();
    if (bytes.startsWith('x'))
        bytes[0] = char(0xA9);
    return TagLib::String(bytes.toStdString(), TagLib::String::Latin1);
}

TagLib::String QELTagLibMP4Reader::readMP4TextValueForAtom(const QString& name,
                                                           const TagLib::MP4::ItemMap& items)
{
    const TagLib::MP4::Item* item = findItem(items, itemKey(name));
    if (!item)
        return TagLib::String();
    // An item with no texts answers the same empty string as a missing one, which callers read as
    // absent.
    const TagLib::StringList texts = item->toStringList();
    return texts.isEmpty() ? TagLib::String() : texts.front();
}

unsigned QELTagLibMP4Reader::readMP4BoolValueForAtom(const QString& name,
                                                     const TagLib::MP4::ItemMap& items)
{
    const TagLib::MP4::Item* item = findItem(items, plainKey(name));
    // A missing or invalid item reads as 0, the same as a stored false.
    return item && item->toBool() ? 1 : 0;
}

TagLib::String QELTagLibMP4Reader::readMP4UIntPairForAtom(const QString& name,
                                                          const TagLib::MP4::ItemMap& items)
{
    const TagLib::MP4::Item* item = findItem(items, plainKey(name));
    if (!item)
        return TagLib::String();
    const TagLib::MP4::Item::IntPair pair = item->toIntPair();
    // A zero first number drops the total with it: (0, 12) gives the empty string, (5, 0) gives
    // "5" and (5, 12) gives "5/12".
    if (pair.first == 0)
        return TagLib::String();
    TagLib::String text = TagLib::String::number(pair.first);
    if (pair.second != 0)
        text += "/" + TagLib::String::number(pair.second);
    return text;
}

QImage QELTagLibMP4Reader::readMP4CoverImageFromItemListMap(const TagLib::MP4::ItemMap& items,
                                                            QByteArray* data, QString* mimeType)
{
    const TagLib::MP4::Item* item = findItem(items, "covr");
    if (!item)
        return {};
    const TagLib::MP4::CoverArtList covers = item->toCoverArtList();
    if (covers.isEmpty())
        return {};
    const TagLib::ByteVector bytes = covers.front().data();
    const QByteArray copy(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QImage image = QImage::fromData(copy);
    // Bytes Qt cannot decode count as no cover, and `data` and `mimeType` are then left as the
    // caller had them.
    if (image.isNull())
        return {};
    if (data)
        *data = copy;
    if (mimeType)
        *mimeType = coverMimeType(covers.front(), copy);
    return image;
}

bool QELTagLibMP4Reader::ItemListMapDoesContainCoverImage(const TagLib::MP4::ItemMap& items)
{
    const TagLib::MP4::Item* item = findItem(items, "covr");
    // Unlike readMP4CoverImageFromItemListMap, this answers true for a cover whose bytes would not
    // decode.
    return item && !item->toCoverArtList().isEmpty();
}

bool QELTagLibMP4Reader::readTags(TagLib::IOStream& stream, QIODevice& bytes, QELTagMap& map)
{
    return TagLibSupport::guarded("Reading the MP4 items of", streamName(stream), false, [&] {
        if (!TagLibSupport::mp4AtomsFitFile(bytes))
            return false;
        // One open serves the common fields too: it is the file a FileRef opens for MP4.
        TagLib::MP4::File file(&stream, false);
        if (!file.isValid() || !file.tag())
            return false;
        // The common fields reach the map before the item check, so a file with no items still
        // fills them although the read answers false.
        readGenericTags(*file.tag(), map);
        const TagLib::MP4::ItemMap& items = file.tag()->itemMap();
        if (items.isEmpty())
            return false;
        // Empty values become null strings, so each field below is set only when its item holds
        // text and otherwise keeps what the map held.
        const auto text = [](const TagLib::String& value, Decoding decoding) {
            return value.isEmpty() ? QString() : TagLibSupport::fromTagLib(value, decoding);
        };

        if (const QString albumArtist = text(readMP4TextValueForAtom(QStringLiteral("aART"), items),
                                             Decoding::WithFallback);
            !albumArtist.isNull())
            map.setAlbumArtist(albumArtist);
        // The total is taken only when the map already has a track number; "5/12" sets the total
        // to 12, while "5" leaves it alone.
        if (map.TrackNumber()) {
            const QString track =
                text(readMP4UIntPairForAtom(QStringLiteral("trkn"), items), Decoding::Strict);
            const TagLibSupport::SlashParts parts = TagLibSupport::splitAtLastSlash(track);
            if (parts.hasSlash)
                map.setTrackTotal(TagLibSupport::integerValue(parts.after));
        }
        // Both disc fields come from "disk": "2/3" sets number 2 and total 3, "2" sets only the
        // number.
        if (const QString disc =
                text(readMP4UIntPairForAtom(QStringLiteral("disk"), items), Decoding::Strict);
            !disc.isNull()) {
            const TagLibSupport::SlashParts parts = TagLibSupport::splitAtLastSlash(disc);
            if (parts.hasSlash) {
                map.setDiscNumber(TagLibSupport::integerValue(parts.before));
                map.setDiscTotal(TagLibSupport::integerValue(parts.after));
            } else {
                map.setDiscNumber(TagLibSupport::integerValue(disc));
            }
        }
        if (const QString composer = text(readMP4TextValueForAtom(QStringLiteral("xwrt"), items),
                                          Decoding::WithFallback);
            !composer.isNull())
            map.setComposer(composer);
        if (const QString grouping = text(readMP4TextValueForAtom(QStringLiteral("xgrp"), items),
                                          Decoding::WithFallback);
            !grouping.isNull())
            map.setGrouping(grouping);
        // Always written: a file without "cpil" sets the flag to false rather than leaving it as
        // it was.
        map.setCompilation(readMP4BoolValueForAtom(QStringLiteral("cpil"), items) != 0);

        // Both start empty and are filled only along with a decodable cover, so a file without one
        // clears the artwork data and type the map held.
        QByteArray data;
        QString mimeType;
        const QImage cover = readMP4CoverImageFromItemListMap(items, &data, &mimeType);
        map.setArtwork(cover);
        map.setArtworkData(data);
        map.setArtworkMimeType(cover.isNull() ? QString() : mimeType);
        map.setArtworkState(cover.isNull() ? QELTagMap::kArtworkNone : QELTagMap::kArtworkEmbedded);
        map.setArtworkAttempted(true);
        return true;
    });
}
