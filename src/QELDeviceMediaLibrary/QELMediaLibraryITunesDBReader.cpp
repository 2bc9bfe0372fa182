// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELMediaLibraryITunesDBReader.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include <QFileInfo>

#include "DeviceTime.h"
#include "LocalizedStrings.h"
#include "Log.h"
#include "QELBinaryFileHandle.h"
#include "QELDeviceMediaLibrary.h"
#include "StoredGenre.h"
#include "ThreadCheck.h"

namespace {

// The value at offset 16 of a playlist item that heads a group of podcast episodes.
constexpr quint32 kPodcastGroupHeader = 256;

// The media kind of a song.
constexpr qint64 kAudioKind = 1;

// A length the file declares for a chunk fits when the chunk, from the bytes
// of it already read, stays inside the file.
bool fits(const QELBinaryFileHandle& handle, quint64 declared, quint64 readSoFar)
{
    // Comparing declared with readSoFar first keeps the unsigned subtraction from wrapping:
    // declared 100, readSoFar 16 and 50 bytes left give 84 > 50, so the chunk does not fit.
    return declared >= readSoFar && declared - readSoFar <= handle.bytesLeft();
}

// Skips forward; lengths were checked against the file before.
void skip(QELBinaryFileHandle& handle, qint64 count)
{
    while (count > 0) {
        // skipBytes takes an int, so a long skip goes in steps of at most 2^30 bytes: 2^31 + 5
        // becomes 2^30, 2^30 and 5.
        const int step = static_cast<int>(std::min<qint64>(count, 1 << 30));
        handle.skipBytes(step);
        count -= step;
    }
}

} // namespace

bool QELMediaLibraryITunesDBReader::fail(const QString& text)
{
    // Reports the failure as the read-complete event and returns false, so a caller can end with
    // "return fail(...)".
    _fireReadCompleteEventWithSuccessAndErrorInformation(false, text);
    return false;
}

bool QELMediaLibraryITunesDBReader::readMediaLibrary()
{
    assertNotOnGuiThread();
    if (_libraryDirectory.isEmpty())
        return fail(QStringLiteral("_libraryDirectory parameter not specified."));
    _fireReadProgressEventWithInfo(L("READINGMEDIALIBRARY"));
    const QString path = _libraryDirectory + QLatin1Char('/') + m_filePath;
    if (!QFileInfo(path).isFile())
        return fail(QStringLiteral("iTunesDB missing"));
    QELBinaryFileHandle handle(path);
    if (!handle.isOpen() || handle.readStringOfLength(4) != QLatin1String("mhbd"))
        return false;
    // The database header holds the tag, its length, 8 skipped bytes, a version and, at offset 20,
    // the count of sections; 24 bytes in all, hence the minimum checked below.
    const quint32 headerLength = handle.readUInt32();
    handle.skipBytes(8);
    handle.readUInt32(); // version
    qint32 sections = handle.readInt32();
    if (handle.hitEnd() || headerLength < 24 || headerLength > handle.size())
        return fail(QStringLiteral("mhsd header not found"));
    // The first section starts where the declared header ends, whatever lies between.
    handle.setPosition(headerLength);

    // Playlists stand in the type 3 section (podcasts grouped) and, in older
    // databases and those written by other programs, only in the type 2 one.
    // Type 2 is read when the file has no type 3.
    bool readPlaylistSection = false;
    std::optional<quint64> plainPlaylistSection;
    while (sections > 0 && !cancelRead()) {
        --sections;
        // With the byte count reset here, sectionHeader minus byteCount is the part of the section
        // header not yet read.
        handle.resetByteCount();
        if (handle.readStringOfLength(4) != QLatin1String("mhsd"))
            return fail(QStringLiteral("mhsd header not found"));
        const quint32 sectionHeader = handle.readUInt32();
        const quint32 sectionTotal = handle.readUInt32();
        const quint32 type = handle.readUInt32();
        // The 16 bytes of tag, header length, total and type are already read, so fits() checks
        // only the rest against the file.
        if (handle.hitEnd() || sectionHeader < 16 || !fits(handle, sectionHeader, 16))
            return fail(QStringLiteral("mhsd header not found"));
        skip(handle, sectionHeader - handle.byteCount());
        // Types 1 and 6 hold a track list; a damaged one fails the whole read.
        if (type == 1 || type == 6) {
            if (!_readMHLTFromHandleWithTotalSize(handle, sectionTotal))
                return fail(QStringLiteral("iTunesDB ReadiTunesDB_MHLT fails\r\n"));
        } else if (type == 3) {
            readPlaylistSection = true;
            _readMHLPFromHandle(handle);
        } else {
            // Only the first type 2 section is remembered, at the position just after its header
            // where its playlist list begins.
            if (type == 2 && !plainPlaylistSection)
                plainPlaylistSection = handle.position();
            if (!fits(handle, sectionTotal, handle.byteCount()))
                return fail(QStringLiteral("mhsd header not found"));
            // Every other section is passed over by its declared total.
            skip(handle, static_cast<qint64>(sectionTotal) - handle.byteCount());
        }
    }
    // The type 2 playlists are read only when no type 3 section was read, so no playlist is read
    // twice.
    if (!readPlaylistSection && plainPlaylistSection && !cancelRead()) {
        handle.setPosition(*plainPlaylistSection);
        _readMHLPFromHandle(handle);
    }
    handle.closeFile();
    QString error;
    // The store is saved before success is reported; a failed save reports failure with the
    // store's error text.
    if (!managedObjectContext()->save(&error))
        return fail(QStringLiteral("Failed to save managedObjectConext.\r\n%1").arg(error));
    _fireReadCompleteEventWithSuccessAndErrorInformation(true, QString());
    return true;
}

bool QELMediaLibraryITunesDBReader::_readMHLTFromHandleWithTotalSize(QELBinaryFileHandle& handle,
                                                                     quint32)
{
    _fireReadProgressEventWithInfo(L("READINGTRACKINFORMATION"));
    handle.resetByteCount();
    if (handle.readStringOfLength(4) != QLatin1String("mhlt"))
        return fail(QStringLiteral("mhlt check fail\r\n"));
    const quint32 headerLength = handle.readUInt32();
    // The track count is the third field of the list header; a count larger than the records
    // present fails below.
    const quint32 trackCount = handle.readUInt32();
    if (handle.hitEnd() || !fits(handle, headerLength, handle.byteCount()))
        return fail(QStringLiteral("mhlt check fail\r\n"));
    skip(handle, static_cast<qint64>(headerLength) - handle.byteCount());

    for (quint32 i = 0; i < trackCount; ++i) {
        handle.resetByteCount();
        // A count larger than the records present meets the end of the file
        // (or the next section) here and fails like any damaged record.
        if (handle.readStringOfLength(4) != QLatin1String("mhit"))
            return fail(QStringLiteral("mhit check fail\r\n"));
        const quint32 recordHeader = handle.readUInt32();
        const quint32 recordTotal = handle.readUInt32();
        const quint32 dataObjects = handle.readUInt32();
        // The fixed fields read below end at offset 120 of the record (songID at 16 through the
        // 8-byte value at 112), so shorter headers are refused.
        if (handle.hitEnd() || recordHeader < 120 || recordTotal < recordHeader
            || !fits(handle, recordTotal, 16))
            return fail(QStringLiteral("mhit check fail\r\n"));
        TrackDetailPtr track = _createNewTrackDetailObject();
        TrackDetail& t = *track;
        const quint32 songID = handle.readUInt32();
        t.songID = songID;
        // A track's persistentID is the decimal text of its songID, which is how playlist items
        // find it later.
        t.persistentID = QString::number(songID);
        handle.skipBytes(11);
        // After songID and 11 skipped bytes, the rating is the byte at offset 31.
        t.userRating = handle.readByte();
        // iPods keep the file's last change here and the time the track was
        // added at offset 104; this one stands in only where that is 0.
        const quint32 modified = handle.readUInt32();
        t.fileSize = handle.readUInt32();
        t.duration = handle.readUInt32();
        t.trackNumber = handle.readUInt32();
        t.trackCount = handle.readUInt32();
        t.year = handle.readUInt32();
        t.bitRate = handle.readUInt32();
        handle.skipBytes(20);
        t.playCount = handle.readUInt32();
        handle.skipBytes(4);
        const quint32 played = handle.readUInt32();
        // 0, or a few seconds or days after 1904, is a time never set.
        t.datePlayed = DeviceTime::knownMacHfsDate(played);
        handle.skipBytes(12);
        const quint32 added = handle.readUInt32();
        // The added time at offset 104 is used; when it is 0 the modified time at offset 32 stands
        // in.
        t.dateCreated = DeviceTime::knownMacHfsDate(added != 0 ? added : modified);
        handle.skipBytes(4);
        handle.readInt64();
        // The media kind sits at offset 208 of every header that reaches it
        // (244 and 328 bytes as well as the 356 and longer ones); the
        // artwork id at 352 only in the longest.
        if (recordHeader >= 212) {
            handle.skipBytes(88);
            const quint32 kind = handle.readUInt32();
            t.mediaKind = kind;
            // Kinds 32, 64, 2, 6 and 1024 mark video, 4 a podcast and 64 also a TV show; any other
            // kind sets only mediaKind.
            if (kind == 32 || kind == 64 || kind == 2 || kind == 6 || kind == 1024)
                t.hasVideo = true;
            if (kind == 4)
                t.isPodcast = true;
            if (kind == 64)
                t.isTVShow = true;
            if (recordHeader >= 356) {
                // From offset 212 a 140-byte skip reaches the artwork id at 352, which needs a
                // header of at least 356 bytes.
                handle.skipBytes(140);
                t.artworkId = handle.readUInt32();
            }
        } else {
            // Headers too short to hold a kind (160 bytes in the databases of
            // the early audio-only iPods) are songs.
            t.mediaKind = kAudioKind;
        }
        // The unread rest of the header is skipped: a 244-byte header read to 212 skips 32 more.
        if (handle.byteCount() < recordHeader)
            skip(handle, static_cast<qint64>(recordHeader) - handle.byteCount());
        // runningTotal adds up the header and each data object, so what remains of recordTotal
        // after them can be skipped.
        quint64 runningTotal = handle.byteCount();
        // The first track with a songID is the one playlists find; a later record with the same
        // songID is still created but not mapped.
        if (!m_tracksBySongID.contains(songID))
            m_tracksBySongID.insert(songID, track);

        for (quint32 d = 0; d < dataObjects; ++d) {
            handle.resetByteCount();
            if (handle.readStringOfLength(4) != QLatin1String("mhod"))
                return fail(QStringLiteral("mhod check fail\r\n"));
            handle.skipBytes(4);
            const quint32 total = handle.readUInt32();
            const quint32 type = handle.readUInt32();
            if (handle.hitEnd() || total < 16 || !fits(handle, total, 16))
                return fail(QStringLiteral("mhod check fail\r\n"));
            // Data object types outside this list are skipped whole by their total length.
            static const quint32 readTypes[] = {1, 2, 3, 4, 5, 6, 8, 12, 13, 14, 15, 22};
            if (std::find(std::begin(readTypes), std::end(readTypes), type)
                == std::end(readTypes)) {
                skip(handle, static_cast<qint64>(total) - 16);
            } else {
                QString text;
                // Type 15 holds plain text after a 24-byte header; the other types hold UTF-16
                // text after a 40-byte header, so a total of 60 gives 20 bytes, 10 characters.
                if (type == 15) {
                    if (total < 24)
                        return fail(QStringLiteral("mhod check fail\r\n"));
                    handle.skipBytes(8);
                    text = handle.readStringOfLength(static_cast<int>(total - 24));
                } else {
                    if (total < 40)
                        return fail(QStringLiteral("mhod check fail\r\n"));
                    handle.skipBytes(24);
                    text = handle.readUTF16StringOfLength(static_cast<int>(total - 40));
                }
                switch (type) {
                case 1:
                    t.trackName = text;
                    break;
                case 2:
                    // The device stores paths with colons, so ":iPod_Control:Music:F00:A.mp3"
                    // becomes "/iPod_Control/Music/F00/A.mp3".
                    t.path = text.replace(QLatin1Char(':'), QLatin1Char('/'));
                    break;
                case 3:
                    t.album = text;
                    break;
                case 4:
                    t.artist = text;
                    break;
                case 5:
                    t.genre = StoredGenre::name(text);
                    break;
                case 12:
                    t.composer = text;
                    break;
                case 14:
                    t.descriptionLong = text;
                    break;
                case 15:
                    t.podcastShowURL = text;
                    break;
                case 22:
                    t.album_artist = text;
                    break;
                default:
                    break; // 6, 8 and 13 are read and dropped
                }
                // Bytes after the text up to the object's declared total are skipped so the next
                // object starts aligned.
                if (handle.byteCount() < total)
                    skip(handle, static_cast<qint64>(total) - handle.byteCount());
            }
            // A text that ran past the end of the file fails here.
            if (handle.hitEnd())
                return fail(QStringLiteral("mhod check fail\r\n"));
            runningTotal += handle.byteCount();
        }
        // Bytes of the record beyond its header and data objects are skipped after a check that
        // they stay inside the file.
        if (runningTotal < recordTotal) {
            if (!fits(handle, recordTotal, runningTotal))
                return fail(QStringLiteral("mhit check fail\r\n"));
            skip(handle, static_cast<qint64>(recordTotal - runningTotal));
        }
    }
    return true;
}

bool QELMediaLibraryITunesDBReader::hasSmartRulesAhead(QELBinaryFileHandle& handle)
{
    // Looks at the data objects before the first item without consuming them.
    constexpr quint32 kSmartPreferences = 50;
    constexpr quint32 kSmartRules = 51;
    const quint64 start = handle.position();
    bool found = false;
    // At most 16 data objects are scanned, each needing at least its 16-byte header in the file.
    for (int n = 0; n < 16 && handle.bytesLeft() >= 16; ++n) {
        if (handle.readStringOfLength(4) != QLatin1String("mhod"))
            break;
        handle.skipBytes(4);
        const quint32 total = handle.readUInt32();
        const quint32 type = handle.readUInt32();
        // Only the type is needed; finding smart preferences or rules ends the scan.
        if (type == kSmartPreferences || type == kSmartRules) {
            found = true;
            break;
        }
        // A length too short or running past the file ends the scan as not found.
        if (total < 16 || total - 16 > handle.bytesLeft())
            break;
        skip(handle, static_cast<qint64>(total) - 16);
    }
    // The position is restored in every case, so the caller reads the same objects itself.
    handle.setPosition(start);
    return found;
}

bool QELMediaLibraryITunesDBReader::_readMHLPFromHandle(QELBinaryFileHandle& handle)
{
    // A cancelled read stops here without reporting a failure; what was read is kept.
    if (cancelRead())
        return true;
    std::shared_ptr<QELMediaStore> store = managedObjectContext();
    _fireReadProgressEventWithInfo(L("READINGPLAYLISTS"));
    handle.resetByteCount();
    if (handle.readStringOfLength(4) != QLatin1String("mhlp"))
        return fail(QStringLiteral("mhlp check fail\r\n"));
    const quint32 listHeader = handle.readUInt32();
    const quint32 playlistCount = handle.readUInt32();
    if (handle.hitEnd() || !fits(handle, listHeader, handle.byteCount()))
        return fail(QStringLiteral("mhlp check fail\r\n"));
    skip(handle, static_cast<qint64>(listHeader) - handle.byteCount());
    handle.resetByteCount();
    // Playlists are numbered 1, 2, 3 in file order; that number is the containerPID their order
    // entries share.
    qint64 containerCounter = 1;
    // The name compared below uses a no-break space between "iTunes" and "U".
    static const QString iTunesU = QStringLiteral("iTunes") + QChar(0x00A0) + QStringLiteral("U");

    for (quint32 p = 0; p < playlistCount && !cancelRead(); ++p) {
        handle.resetByteCount();
        if (handle.readStringOfLength(4) != QLatin1String("mhyp"))
            return fail(QStringLiteral("mhyp check fail\r\n"));
        PlaylistPtr playlist = _createNewPlaylistObject();
        playlist->containerPID = QString::number(containerCounter++);
        const quint32 headerLength = handle.readUInt32();
        const quint32 totalLength = handle.readUInt32();
        const quint32 dataObjects = handle.readUInt32();
        const quint32 itemCount = handle.readUInt32();
        const quint32 flags = handle.readUInt32();
        // The five fields after the tag end at offset 24, hence the minimum header length.
        if (handle.hitEnd() || headerLength < 24 || totalLength < headerLength
            || !fits(handle, headerLength, 24)) {
            // The playlist is deleted before the failure so no half-read playlist stays in the
            // store.
            store->deletePlaylist(playlist);
            return fail(QStringLiteral("mhyp check fail\r\n"));
        }
        // Bit 0 of the flags marks the master playlist.
        playlist->isMaster = (flags & 1) != 0;
        skip(handle, static_cast<qint64>(headerLength) - handle.byteCount());
        // headerBytes is the full header length, used with titleBytes to work out what remains of
        // the playlist.
        const quint32 headerBytes = handle.byteCount();
        handle.resetByteCount();

        const quint64 afterHeader = handle.position();
        const QString firstTag = handle.readStringOfLength(4);
        quint32 titleBytes = 0;
        if (firstTag == QLatin1String("mhod")) {
            // The title object's length field sits at offset 28 and its UTF-16 text at offset 40.
            handle.skipBytes(24);
            const quint32 titleLength = handle.readUInt32();
            handle.skipBytes(8);
            if (handle.hitEnd() || titleLength > handle.bytesLeft()) {
                store->deletePlaylist(playlist);
                return false;
            }
            playlist->name = handle.readUTF16StringOfLength(static_cast<int>(titleLength));
            _firePlaylistName(playlist->name);
            // titleBytes is 40 plus the text length: a 12-byte length gives 52.
            titleBytes = handle.byteCount();
        } else if (firstTag == QLatin1String("mhip") || dataObjects == 0) {
            // A playlist without data objects has no title: its items (or the
            // next playlist) follow the header. Older iPods write their master
            // playlist, the whole library, so; the playlists after it are
            // read all the same.
            handle.setPosition(afterHeader);
            // Rewinding puts the tag just read back in front of the item loop; titleBytes stays 0.
            handle.resetByteCount();
        } else {
            store->deletePlaylist(playlist);
            return false;
        }

        // Four data objects are an iTunes mix, or a smart playlist written by
        // other iPod programs (title, smart preferences, smart rules, view
        // settings) whose items are its tracks: the rules tell them apart.
        const bool smartRules = dataObjects == 4 && hasSmartRulesAhead(handle);

        // The count of data objects picks the kind and icon: 3 plain, 4 mix or smart, 5 smart, 6
        // genius; any other count is only logged.
        switch (dataObjects) {
        case 3:
            setPlaylistIcon(*playlist, QStringLiteral("cat_playlist"));
            break;
        case 4:
            if (smartRules)
                playlist->smartIsDynamic = true;
            else
                playlist->smartIsMix = true;
            setPlaylistIcon(*playlist, QStringLiteral("cat_smart_playlist"));
            break;
        case 5:
            playlist->smartIsDynamic = true;
            setPlaylistIcon(*playlist, QStringLiteral("cat_smart_playlist"));
            break;
        case 6:
            playlist->smartIsGenius = true;
            setPlaylistIcon(*playlist, QStringLiteral("cat_genius_selection"));
            break;
        default:
            qCInfo(lcOrvane).noquote()
                << QStringLiteral("Playlist type %1 named %2").arg(dataObjects).arg(playlist->name);
            break;
        }

        // Empty playlists and mixes are skipped and never kept: with a total of 500, a 108-byte
        // header and a 52-byte title, 340 bytes are skipped.
        if (itemCount == 0 || playlist->smartIsMix.has_value()) {
            const qint64 rest = static_cast<qint64>(totalLength) - headerBytes - titleBytes;
            if (rest > 0) {
                if (static_cast<quint64>(rest) > handle.bytesLeft()) {
                    store->deletePlaylist(playlist);
                    return fail(QStringLiteral("mhyp check fail\r\n"));
                }
                skip(handle, rest);
            }
            store->deletePlaylist(playlist);
            continue;
        }

        // Playlists that keep the device's order get an order entry for each item.
        const bool ordered = QELDeviceMediaLibrary::isPlaylistsToBeSorted(*playlist);
        QList<quint32> songIDs;
        qint64 orderIndex = 0;
        quint32 items = 0;
        // Only item records count toward itemCount; data objects between them are skipped without
        // counting.
        while (items < itemCount) {
            handle.resetByteCount();
            const QString tag = handle.readStringOfLength(4);
            if (tag != QLatin1String("mhod") && tag != QLatin1String("mhip"))
                return fail(QStringLiteral("mhod / mhip check fail\r\n"));
            const quint32 chunkHeader = handle.readUInt32();
            const quint32 chunkTotal = handle.readUInt32();
            if (handle.hitEnd())
                return fail(QStringLiteral("mhod / mhip check fail\r\n"));
            if (tag == QLatin1String("mhod")) {
                // Three 4-byte fields of the object are read, so fits() measures its total from
                // 12.
                if (!fits(handle, chunkTotal, 12))
                    return fail(QStringLiteral("mhod / mhip check fail\r\n"));
                skip(handle, static_cast<qint64>(chunkTotal) - 12);
                continue;
            }
            ++items;
            // The item fields read below end at offset 32 (grouping at 16, songID at 24, added
            // time at 28), hence the minimum header.
            if (chunkHeader < 32 || !fits(handle, chunkHeader, 12))
                return fail(QStringLiteral("mhod / mhip check fail\r\n"));
            handle.skipBytes(4);
            const quint32 podcastGrouping = handle.readUInt32();
            handle.skipBytes(4);
            const quint32 songID = handle.readUInt32();
            const quint32 addedTime = handle.readUInt32();
            // The rest of the item header is skipped so the item's own data object, if any, comes
            // next.
            skip(handle, static_cast<qint64>(chunkHeader) - handle.byteCount());
            // iTunes writes the time an item was added at offset 28; other iPod
            // writers leave 0 there, so an item that names a track read above is a
            // member too. A podcast group header names its group, never a track.
            if (podcastGrouping != kPodcastGroupHeader
                && (addedTime != 0 || m_tracksBySongID.contains(songID)))
                songIDs.append(songID);
            handle.resetByteCount();
            // A data object directly after an item belongs to it and is skipped by its total.
            if (handle.readStringOfLength(4) == QLatin1String("mhod")) {
                handle.skipBytes(4);
                const quint32 childTotal = handle.readUInt32();
                if (handle.hitEnd() || !fits(handle, childTotal, 12))
                    return fail(QStringLiteral("mhod / mhip check fail\r\n"));
                skip(handle, static_cast<qint64>(childTotal) - 12);
            }
            if (ordered) {
                PlaylistOrderPtr order = _createNewPlaylistOrderObject();
                order->containerPID = playlist->containerPID;
                order->index = orderIndex;
                // Without a matching track the order entry keeps the songID text as its
                // persistentID and has no track.
                order->persistentID = QString::number(songID);
                if (TrackDetailPtr track = m_tracksBySongID.value(songID)) {
                    order->persistentID = track->persistentID;
                    order->relationshipTrack = track;
                }
            }
            // The index advances for every item, also those not kept as members, so each index is
            // the item's place in the file.
            ++orderIndex;
        }
        // The master playlist's items are not added as its tracks.
        if (!playlist->isMaster) {
            QStringList ids;
            ids.reserve(songIDs.size());
            // A track's persistentID is the decimal text of its songID.
            for (quint32 id : songIDs)
                ids.append(QString::number(id));
            playlist->addTracks(store->tracksWithPersistentIDs(ids));
        }
        // The tracks of the playlist with this name are marked as iTunes U with media kind 4, and
        // the playlist is hidden.
        if (playlist->name == iTunesU) {
            for (const TrackDetailPtr& track : playlist->tracks()) {
                track->isITunesU = true;
                track->mediaKind = 4;
            }
            playlist->isHidden = true;
        }
        // An empty name is reported after each playlist whose items were read.
        _firePlaylistName(QStringLiteral(""));
    }
    return true;
}
