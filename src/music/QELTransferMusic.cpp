// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELTransferMusic.h"

#include <algorithm>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include "AtomicFile.h"
#include "AtomicFileBatch.h"
#include "CopyFailure.h"
#include "DeviceTrackFile.h"
#include "ImageDetail.h"
#include "Log.h"
#include "MusicArtwork.h"
#include "PlaylistOrder.h"
#include "QELArtworkITunesPurchases.h"
#include "QELCopyDelegate.h"
#include "QELCopyItemBeginEventArgs.h"
#include "QELCopyItemEndEventArgs.h"
#include "QELCopyMusic.h"
#include "QELDeviceImageLibraryReader.h"
#include "QELDeviceInterface.h"
#include "QELDeviceMediaLibrary.h"
#include "QELImageUtilities.h"
#include "QELMediaStore.h"
#include "QELTag.h"
#include "QELTagLib.h"
#include "QELTagMap.h"
#include "QELTransferMusicItemDetail.h"
#include "SafePath.h"
#include "ThreadCheck.h"

namespace {

using Host = MediaLibraryHost;

using DeviceTrackFile::deviceFileSize;
using DeviceTrackFile::extensionOf;
using DeviceTrackFile::nameRules;

// A track counts as local unless isYes holds for its iCloud-streaming or Apple Music flag; only
// local tracks become transfer items.
bool isLocal(const TrackDetail& track)
{
    return !isYes(track.isICloudStreaming) && !isYes(track.isAppleMusic);
}

// The default order of a track list: artist, album, disc, track number.
bool defaultOrder(const TrackDetailPtr& a, const TrackDetailPtr& b)
{
    // Artist decides first through a locale-aware compare; only a tie falls through to album, then
    // disc, then track number.
    const int artist = QString::localeAwareCompare(a->artistForList(), b->artistForList());
    if (artist != 0)
        return artist < 0;
    const int album = QString::localeAwareCompare(a->album, b->album);
    if (album != 0)
        return album < 0;
    // An absent disc number counts as 0, so on one album a track without one sorts before disc 1:
    // disc values 0 and 2 give 0 < 2.
    if (a->discNumber.value_or(0) != b->discNumber.value_or(0))
        return a->discNumber.value_or(0) < b->discNumber.value_or(0);
    // Tracks equal on all four keys compare false both ways, so std::stable_sort keeps them in the
    // order they arrived.
    return a->trackNumber.value_or(0) < b->trackNumber.value_or(0);
}

// A library track is the device track when it is a file track with the same
// name, artist, album and track number; an absent device value matches any
// present one.
bool matches(const Host::Track& candidate, const TrackDetail& track)
{
    // A null device string matches any library value, but an empty non-null one must equal it
    // exactly.
    auto same = [](const QString& device, const QString& library) {
        return device.isNull() || device == library;
    };
    // Only file tracks qualify; the track number is compared exactly, an absent device number
    // taken as 0.
    return candidate.isFileTrack && same(track.trackName, candidate.name)
        && same(track.artist, candidate.artist) && same(track.album, candidate.album)
        && candidate.trackNumber == track.trackNumber.value_or(0);
}

// Scans in list order and answers the first match, so later duplicates in the library are never
// seen.
std::optional<Host::TrackId> firstMatch(const QList<Host::Track>& tracks, const TrackDetail& track)
{
    for (const Host::Track& candidate : tracks)
        if (matches(candidate, track))
            return candidate.id;
    return std::nullopt;
}

} // namespace

// The state of one startCopy call, held through shared_ptr by the GUI thread and each worker, so a
// worker of a replaced run still has a live Run to check.
struct QELTransferMusic::Run {
    // Set by cancelCopy, by the destructor or by a newer startCopy; also handed to the device copy
    // as its cancel flag, so a file being fetched stops too.
    std::atomic<bool> cancel{false};
    // Once set, this run's callbacks return without starting items or calling the delegate: a
    // newer run or the destructor owns the job now.
    std::atomic<bool> replaced{false};
    // prepared, mediaFolder and claimedPaths are touched only inside transfer and copyAndAdd,
    // which run one item at a time on workers.
    bool prepared = false;
    QString mediaFolder;
    // Paths handed out in this run, so two tracks with the same computed name never get the same
    // file.
    QSet<QString> claimedPaths;
    // The library file is written once a run, at its end (or its cancel),
    // not once a track: the tracks' files are whole on disk either way.
    std::atomic<bool> unwritten{false};
};

QELTransferMusic::QELTransferMusic(QObject* parent)
    : QELCopy(parent)
{
}

QELTransferMusic::~QELTransferMusic()
{
    {
        // Marking replaced as well as cancel before stopWorkers keeps a finishing worker from
        // posting the next item or calling the delegate on a dying object.
        std::lock_guard lock(m_mutex);
        if (m_run) {
            m_run->cancel = true;
            m_run->replaced = true;
        }
    }
    stopWorkers();
}

void QELTransferMusic::cancelCopy()
{
    {
        // Only the current run is flagged, under the mutex, before the base class cancels its own
        // state.
        std::lock_guard lock(m_mutex);
        if (m_run)
            m_run->cancel = true;
    }
    QELCopy::cancelCopy();
}

QString QELTransferMusic::kindFolderForTrack(const TrackDetail& track)
{
    // The order of checks decides a track with several flags: a podcast with video goes to
    // "Podcasts", a TV show with video to "TV Shows", not "Videos".
    if (isYes(track.isPodcast))
        return QStringLiteral("Podcasts");
    if (isYes(track.isITunesU))
        return QStringLiteral("iTunes U");
    if (isYes(track.isVoiceMemo))
        return QStringLiteral("Voice Memos");
    if (isYes(track.isTVShow))
        return QStringLiteral("TV Shows");
    if (isYes(track.hasVideo))
        return QStringLiteral("Videos");
    if (isYes(track.isRingtone))
        return QStringLiteral("Ringtones");
    return QStringLiteral("Music");
}

MediaLibraryHost::TrackProperties QELTransferMusic::propertiesForTrack(const TrackDetail& track)
{
    Host::TrackProperties p;
    // A null device name becomes an empty string, so name is always set; the other text fields
    // stay unset when the device has none.
    p.name = track.trackName.isNull() ? QStringLiteral("") : track.trackName;
    if (!track.artist.isNull())
        p.artist = track.artist;
    // Album artist falls back to the artist when the device gives none.
    if (!track.album_artist.isNull())
        p.albumArtist = track.album_artist;
    else if (!track.artist.isNull())
        p.albumArtist = track.artist;
    // A podcast's album also becomes its show.
    if (isYes(track.isPodcast) && !track.album.isNull())
        p.show = track.album;
    if (!track.album.isNull())
        p.album = track.album;
    // Only a track that has a genre gets one: "Podcast" for podcasts and for mediaKind 4, else the
    // device's own.
    if (!track.genre.isNull())
        p.genre = isYes(track.isPodcast) || track.mediaKind == 4 ? QStringLiteral("Podcast")
                                                                 : track.genre;
    p.discCount = track.discCount;
    p.discNumber = track.discNumber;
    p.trackCount = track.trackCount;
    p.trackNumber = track.trackNumber;
    // The length the playlists' "#EXTINF" lines give players.
    if (track.duration && *track.duration > 0)
        p.totalTime = track.duration;
    // No tempo: the device knows the bit rate, which is none.
    if (!track.descriptionLong.isNull())
        p.longDescription = track.descriptionLong;
    if (!track.descriptionShort.isNull())
        p.objectDescription = track.descriptionShort;
    p.seasonNumber = track.seasonNumber;
    // Video kind is set only for video tracks; a mediaKind outside 2, 64 and 32, or none at all,
    // gives VideoKind::None.
    if (isYes(track.hasVideo)) {
        switch (track.mediaKind.value_or(0)) {
        case 2:
            p.videoKind = Host::VideoKind::Movie;
            break;
        case 64:
            // A TV show's show comes from the artist, replacing any podcast show set above, and
            // its episode number from the track number.
            p.videoKind = Host::VideoKind::TVShow;
            if (!track.artist.isNull())
                p.show = track.artist;
            p.episodeNumber = track.trackNumber;
            break;
        case 32:
            p.videoKind = Host::VideoKind::MusicVideo;
            break;
        default:
            p.videoKind = Host::VideoKind::None;
            break;
        }
    }
    return p;
}

QVariantList QELTransferMusic::itemsForTransferOfTracksWithinPlaylists(
    QELDeviceMediaLibrary& library, const QList<TrackDetailPtr>& tracks,
    const QList<PlaylistPtr>& playlists)
{
    // Keyed by pointer: a playlist member counts only when it is the very object passed in
    // `tracks`, not an equal copy.
    QSet<const TrackDetail*> chosen;
    for (const TrackDetailPtr& track : tracks)
        if (track && isLocal(*track))
            chosen.insert(track.get());
    QVariantList items;
    if (chosen.isEmpty())
        return items;
    // The store may be null; a sorted playlist then falls back to the default order in the else
    // branch.
    const std::shared_ptr<QELMediaStore> store = library.managedObjectContext();
    for (const PlaylistPtr& playlist : playlists) {
        if (!playlist)
            continue;
        QList<TrackDetailPtr> members;
        for (const TrackDetailPtr& track : playlist->tracks())
            if (track && chosen.contains(track.get()))
                members.append(track);
        if (QELDeviceMediaLibrary::isPlaylistsToBeSorted(*playlist) && store) {
            // The device's order, from its order rows.
            QList<PlaylistOrderPtr> orders;
            {
                // The store's lock is held only while the order rows are read, not while they are
                // sorted.
                std::lock_guard guard(store->lock());
                orders = store->ordersForContainer(playlist->containerPID);
            }
            // Sorted by index; rows with the same index keep the store's order.
            std::stable_sort(orders.begin(), orders.end(),
                             [](const PlaylistOrderPtr& a, const PlaylistOrderPtr& b) {
                                 return a->index < b->index;
                             });
            QList<TrackDetailPtr> ordered;
            // A row counts only when its track is a member not yet placed, so a track the rows
            // list twice yields one item.
            for (const PlaylistOrderPtr& order : std::as_const(orders))
                if (order->relationshipTrack && members.contains(order->relationshipTrack)
                    && !ordered.contains(order->relationshipTrack))
                    ordered.append(order->relationshipTrack);
            // A member the order rows leave out still goes, after the others.
            QList<TrackDetailPtr> rest;
            for (const TrackDetailPtr& track : std::as_const(members))
                if (!ordered.contains(track))
                    rest.append(track);
            std::stable_sort(rest.begin(), rest.end(), defaultOrder);
            // Example: members A, B, C with rows giving C then A end as C, A, B, B sorted among
            // the leftovers by the default order.
            members = ordered + rest;
        } else {
            std::stable_sort(members.begin(), members.end(), defaultOrder);
        }
        // Library-kind and program-made lists give items without a playlist name, so transfer adds
        // those tracks to the library playlist only.
        const bool unnamed = isYes(playlist->isLibraryType) || isYes(playlist->isUserDefined);
        for (const TrackDetailPtr& track : std::as_const(members)) {
            QELTransferMusicItemDetail item(track);
            if (!unnamed)
                item.playlistName = playlist->name;
            items.append(QVariant::fromValue(item));
        }
    }
    return items;
}

QVariantList QELTransferMusic::itemsForBackUp(QELDeviceMediaLibrary& library,
                                              bool includingICloudItems)
{
    // The device's own playlists, in the order the music view lists them.
    QList<PlaylistPtr> own;
    // Keeps the device's own playlists: user-defined, genius, dynamic and report lists are
    // dropped, library-kind ones kept.
    for (const PlaylistPtr& playlist : library.playlists())
        if (!isYes(playlist->isUserDefined) && !isYes(playlist->smartIsGenius)
            && !isYes(playlist->smartIsDynamic) && !isYes(playlist->isReportType))
            own.append(playlist);
    // No genre, artist or album and an empty criteria string are passed, so only the playlists and
    // the iCloud choice select tracks.
    const QList<TrackDetailPtr> tracks =
        library
            .trackDetailsForPlaylistsWithGenresAndArtistsAndAlbumsWithCriteriaIncludingICloudItems(
                own, std::nullopt, std::nullopt, std::nullopt, QString(), includingICloudItems);
    return itemsForTransferOfTracksWithinPlaylists(library, tracks, own);
}

void QELTransferMusic::startCopy()
{
    // A new run takes over from any earlier one, whose cancel and replaced flags stop its worker
    // from going on or reporting.
    auto run = std::make_shared<Run>();
    {
        std::lock_guard lock(m_mutex);
        if (m_run) {
            m_run->cancel = true;
            m_run->replaced = true;
        }
        m_run = run;
    }
    // Before the first item: the end of the run reads it.
    _copyType = 1;
    QELCopy::startCopy();
    // The bar follows the tracks' bytes when the library knows every size.
    quint64 bytes = 0;
    bool sized = true;
    for (const QVariant& queued : itemQueue()) {
        const TrackDetailPtr track = queued.value<QELTransferMusicItemDetail>().trackDetail.lock();
        sized = sized && track && track->fileSize && *track->fileSize >= 0;
        if (sized)
            bytes += static_cast<quint64>(*track->fileSize);
    }
    _setRunByteCount(sized ? bytes : 0);
    // An empty queue finishes at once: no worker starts and nothing is marked unwritten, so the
    // library is not written.
    if (itemQueue().isEmpty()) {
        _callAllItemsCopiedDelegate();
        return;
    }
    _startTransferOfNextTrack(run);
}

void QELTransferMusic::_startTransferOfNextTrack(const std::shared_ptr<Run>& run)
{
    // A replaced run stops silently; a cancelled or exhausted one still finishes, which writes the
    // library when a track changed it.
    if (run->replaced)
        return;
    if (run->cancel || _isCancelled()) {
        finishRun(run);
        return;
    }
    const std::optional<QVariant> next = _getNextItemFromQueue();
    if (!next) {
        finishRun(run);
        return;
    }
    const QELTransferMusicItemDetail item = next->value<QELTransferMusicItemDetail>();
    const TrackDetailPtr track = item.trackDetail.lock();
    // A negative size is clamped to 0, and a track gone from the library counts 0 bytes.
    _setItemByteCount(
        track && track->fileSize ? static_cast<quint64>(std::max<qint64>(*track->fileSize, 0)) : 0);
    if (QELCopyDelegate* d = delegate()) {
        QELCopyItemBeginEventArgs args;
        args.setItemDescription(track ? track->trackName : QString());
        args.setSenderClass(typeid(QELTransferMusic));
        d->OnItemCopyBeginEvent(_itemBeginArgs(args));
    }
    // The worker holds run and item by value, so both outlive this call.
    _startWorker([this, run, item] { _transferTrack(run, item); });
}

void QELTransferMusic::finishRun(const std::shared_ptr<Run>& run)
{
    // The library file is written on a worker, never on the GUI thread.
    if (run->unwritten.load()) {
        // The delegate hears of the end only after the write, so whoever listens sees the library
        // already saved.
        _startWorker([this, run] {
            writeLibrary(*run);
            _callAllItemsCopiedDelegate();
        });
        return;
    }
    _callAllItemsCopiedDelegate();
}

bool QELTransferMusic::writeLibrary(Run& run)
{
    // exchange(false) lets only one caller write: when the last transfer and finishRun both try,
    // the second answers true without writing.
    if (!run.unwritten.exchange(false))
        return true;
    const std::shared_ptr<Host> host = mediaLibraryHost();
    // A missing host counts as a failed write.
    if (host && host->flush())
        return true;
    qCWarning(lcOrvane) << "The music library's index could not be written";
    return false;
}

void QELTransferMusic::_currentTrackProcessed(const std::shared_ptr<Run>& run)
{
    if (run->replaced)
        return;
    // With items left and no cancel, the next one is posted to this object's thread, so each item
    // starts from the main thread and not from this worker.
    if (!run->cancel && !_isCancelled() && !itemQueue().isEmpty()) {
        QMetaObject::invokeMethod(
            this, [this, run] { _startTransferOfNextTrack(run); }, Qt::QueuedConnection);
        return;
    }
    // Otherwise the run ends here, on the worker: library written, then the delegate told.
    writeLibrary(*run);
    _callAllItemsCopiedDelegate();
}

void QELTransferMusic::_transferTrack(const std::shared_ptr<Run>& run,
                                      const QELTransferMusicItemDetail& item)
{
    QELCopyItemEndEventArgs end;
    const TrackDetailPtr track = item.trackDetail.lock();
    if (track) {
        end.setItemId(track->persistentID);
        end.setItemDescription(track->trackName);
        bool alreadyThere = false;
        // The end's status is transfer's answer; alreadyThere tells a success that changed nothing
        // from one that copied.
        end.setStatusOK(transfer(*run, *track, item.playlistName, &alreadyThere));
        // A track found already in its playlist is reported as skipped under that key, and still
        // gets its end event.
        if (end.statusOK() && alreadyThere)
            _itemSkipped("TRACKSALREADYINLIBRARY");
    } else {
        // A track gone from the library gets no id or description, and transfer is not called for
        // it.
        qCInfo(lcOrvane) << "A track to transfer has gone from the media library";
    }
    // After a replace no count or delegate call follows: the newer run owns the job.
    if (run->replaced)
        return;
    // A track that a cancel cut short is abandoned, not failed: its partial
    // file is gone, it is not counted as copied, and its mark stays as it was.
    if (track && !end.statusOK() && (run->cancel || _isCancelled())) {
        CopyFailures::note(CopyFailure::Cancelled);
        _currentTrackProcessed(run);
        return;
    }
    if (!end.statusOK())
        _itemCouldNotBeCopied();
    // Always before the next item is posted: whoever records the end sees
    // every item of the run before its end.
    if (QELCopyDelegate* d = delegate())
        d->OnItemCopyEndEvent(end);
    _currentTrackProcessed(run);
}

bool QELTransferMusic::transfer(Run& run, const TrackDetail& track, const QString& playlistName,
                                bool* alreadyThere)
{
    assertNotOnGuiThread();
    const std::shared_ptr<Host> host = mediaLibraryHost();
    // The first item of a run prepares the library and fixes the media folder, falling back to the
    // iTunes library path when the host names none; later items reuse both.
    if (!run.prepared) {
        // The first transfer makes the library it goes into.
        host->prepareLibrary();
        run.mediaFolder = host->mediaFolder();
        if (run.mediaFolder.isEmpty())
            run.mediaFolder = _getITunesLibraryPath();
        run.prepared = true;
    }
    _waitIfITUnesInterfaceBlocking();

    std::optional<Host::PlaylistId> library;
    std::optional<Host::PlaylistId> target;
    // Without a library source, library and target stay empty: no match is looked for, and
    // copyAndAdd adds with no target.
    if (host->hasLibrarySource()) {
        library = host->libraryPlaylist();
        // A podcast goes to the podcasts playlist whatever playlist name the item carries.
        if (isYes(track.isPodcast)) {
            target = host->podcastsPlaylist();
        } else if (!playlistName.isEmpty()) {
            target = host->userPlaylistNamed(playlistName);
            if (!target)
                target = host->createUserPlaylist(playlistName);
            // A smart playlist found or made under that name is swapped for the library playlist.
            if (target && host->isSmart(*target))
                target = library;
        }
    }
    // The last item of the run writes the library; the others leave it to it.
    auto written = [this, &run] {
        run.unwritten = true;
        if (itemQueue().isEmpty() || run.cancel || _isCancelled())
            return writeLibrary(run);
        return true;
    };
    // Already in the target: success with nothing copied and no properties touched.
    if (target && firstMatch(host->tracks(*target), track)) {
        *alreadyThere = true;
        return written();
    }

    std::optional<Host::TrackId> added;
    const std::optional<Host::TrackId> inLibrary =
        library ? firstMatch(host->tracks(*library), track) : std::nullopt;
    // In the library but with another target, the track is only duplicated into it; its plays and
    // rating are not updated on this path.
    if (inLibrary && target && target != library)
        return host->duplicate(*inLibrary, *target) && written();
    if (inLibrary) {
        added = inLibrary;
        // Only its plays and rating are brought up to date.
        *alreadyThere = true;
    } else {
        // A copied track gets the device's properties, then a cover only when the host gives it
        // none of its own.
        added = copyAndAdd(run, *host, track, target);
        if (added) {
            host->setProperties(*added, propertiesForTrack(track));
            if (!host->hasArtwork(*added))
                setCover(*host, *added, track);
        }
    }
    if (!added) {
        // A failure still runs written, so the last item writes the changes earlier items deferred
        // even when it fails itself.
        written();
        return false;
    }
    Host::TrackProperties played;
    played.playedCount = track.playCount;
    played.rating = track.userRating;
    // An invalid date leaves the library's played date as it was.
    if (track.datePlayed.isValid())
        played.playedDate = track.datePlayed;
    host->setProperties(*added, played);
    const bool ok = written();
    // The library playlist is revealed once, after the last item succeeds.
    if (ok && library && itemQueue().isEmpty())
        host->reveal(*library);
    return ok;
}

std::optional<MediaLibraryHost::TrackId> QELTransferMusic::copyAndAdd(
    Run& run, MediaLibraryHost& host, const TrackDetail& track,
    std::optional<MediaLibraryHost::PlaylistId> target)
{
    QELDeviceInterface* device = _deviceInterface;
    if (run.mediaFolder.isEmpty() || !device || track.path.isEmpty()) {
        qCWarning(lcOrvane) << "Not transferred, no media folder or no device file:"
                            << track.trackName;
        return std::nullopt;
    }
    // Music lies at the top as the desktop's players expect; other kinds keep
    // a folder of their own so they do not mix with the albums.
    const QString kind = kindFolderForTrack(track);
    QString folder = run.mediaFolder;
    if (kind != QLatin1String("Music"))
        folder += QLatin1Char('/') + kind;
    // Artist, then album, each made a safe file name, an empty one adding no level: kind
    // "Podcasts", artist "X" and no album give <media>/Podcasts/X.
    for (const QString& level : {track.artistForList(), track.album}) {
        const QString safe = level.isEmpty() ? QString() : SafePath::fileName(level, nameRules());
        if (!safe.isEmpty())
            folder += QLatin1Char('/') + safe;
    }
    // Folders made for a track that is then not written (a failed read, a
    // cancel) do not stay empty.
    const QString mediaFolder = QDir::cleanPath(QFileInfo(run.mediaFolder).absoluteFilePath());
    // Only folders longer than the cleaned media folder are recorded, so the media folder itself
    // is never among them.
    for (const QString& made : DeviceTrackFile::missingFolders(folder))
        if (made.size() > mediaFolder.size())
            _madeFolder(made);
    // The folder is checked against the media folder both before and after mkpath makes it; any
    // failure refuses the track before a byte is fetched.
    if (!QDir().mkpath(run.mediaFolder) || !SafePath::isInside(run.mediaFolder, folder)
        || !QDir().mkpath(folder) || !SafePath::isInside(run.mediaFolder, folder)) {
        qCWarning(lcOrvane) << "Not transferred, its folder would leave the media folder:"
                            << folder;
        return std::nullopt;
    }
    // A ringtone gets "m4r" whatever the device file's extension.
    const QString extension =
        isYes(track.isRingtone) ? QStringLiteral("m4r") : extensionOf(track.path);
    const SafePath::NameRules rules = DeviceTrackFile::stemRules(extension);
    // "NN Title": the number keeps an album's files in its order.
    const QString number = track.trackNumber.value_or(0) > 0
        ? QStringLiteral("%1 ").arg(*track.trackNumber, 2, 10, QLatin1Char('0'))
        : QString();
    // An empty or blank title gives an empty name, so the number plus persistent id is passed for
    // SafePath to use in its place; if the result is still empty, "Track" is used.
    QString stem = SafePath::fileName(
        track.trackName.trimmed().isEmpty() ? QString() : number + track.trackName,
        number + track.persistentID, rules);
    if (stem.isEmpty())
        stem = QStringLiteral("Track");
    // The device size may be negative when unknown; the fetch then skips its size check.
    const qint64 deviceSize = deviceFileSize(*device, track.path);

    // A file already there is this track's only when it has the device
    // file's size; a stranger's file is never written into.
    bool alreadyThere = false;
    const QString path = DeviceTrackFile::claimPath(run.claimedPaths, folder, stem, extension,
                                                    deviceSize, false, &alreadyThere);
    // An empty path means no name could be claimed, and the track is given up.
    if (path.isEmpty())
        return std::nullopt;

    if (!alreadyThere) {
        // The extension is appended to the temporary name so tag code that judges a file by its
        // extension sees the right kind.
        const QString temporary = AtomicFile::temporaryPathFor(path)
            + (extension.isEmpty() ? QString() : QLatin1Char('.') + extension);
        // The fetch counts only when the copy finishes and, when the device size is known, the
        // sizes agree; any failure removes the partial copy, and a cancel logs nothing.
        auto fetch = [&] {
            if (device->copyFileFromDeviceAtToLocalPath(track.path, temporary, &run.cancel)
                && (deviceSize < 0 || QFileInfo(temporary).size() == deviceSize))
                return true;
            QFile::remove(temporary);
            if (!run.cancel)
                qCWarning(lcOrvane)
                    << "Not transferred, the device file could not be read:" << track.path;
            return false;
        };
        if (!fetch())
            return std::nullopt;
        // The copy carries the tags a copy to a folder gives a file without
        // a title: the players of the library read the files, not its index.
        if (!tagCopy(temporary, track)) {
            qCWarning(lcOrvane) << "Failed to save tags to copied file" << path;
            QFile::remove(temporary);
            // A failed tag write may have damaged the copy, so it is fetched again and placed
            // untagged.
            if (!fetch())
                return std::nullopt;
        }
        // Frames the library reads, written into the copy before it is placed.
        if (!track.album_artist.isEmpty() || !track.artist.isEmpty())
            QELTag::writeAlbumArtistToFile(track, temporary);
        if (isYes(track.isPodcast))
            QELTag::handleFileForPodcastToITunesWithDetails(temporary, track);
        // Synced before the library names it.
        AtomicFileBatch batch;
        QString error;
        // Place and commit both must succeed; otherwise the temporary copy is removed and nothing
        // is added.
        if (!batch.place(temporary, path, &error) || !batch.commit(&error)) {
            qCWarning(lcOrvane) << "Not transferred, the copy could not be put in place:" << error;
            QFile::remove(temporary);
            return std::nullopt;
        }
    }
    // A file found already there is added too, without being copied or retagged.
    const std::optional<Host::TrackId> added = host.addFile(path, target);
    if (!added)
        qCWarning(lcOrvane) << "The music library did not take" << path;
    return added;
}

bool QELTransferMusic::tagCopy(const QString& file, const TrackDetail& track)
{
    // A kind whose tags cannot be written is not a failure: the copy goes as fetched.
    if (!QELTagLib::canWriteTagsOfFileAtPath(file))
        return true; // a kind whose tags are not written goes as it is
    const QELTagMap held = QELTagLib().loadTagsFromFileAtPath(file);
    // A copy with its own title keeps all its tags; only a titleless one is filled from the
    // device.
    if (!held.TrackName().isEmpty())
        return true; // the file's own tags stay
    QELTagMap map = held;
    QELCopyMusic::fillTagsFromTrack(map, track);
    map.setArtworkState(QELTagMap::kArtworkNone);
    // The answer decides copyAndAdd's path: false makes it remove this copy and fetch a fresh one.
    return QELTagLib::writeTagsAndReadBack(file, map);
}

void QELTransferMusic::setCover(MediaLibraryHost& host, MediaLibraryHost::TrackId id,
                                const TrackDetail& track)
{
    QELDeviceInterface* device = _deviceInterface;
    if (!device)
        return;
    QByteArray image;
    // A purchase's own artwork is tried first, then the track's artwork path on the device.
    QString imagePath = QELArtworkITunesPurchases::getArtworkForPurchasedFileName(track.path);
    if (imagePath.isEmpty())
        imagePath = track.artworkPath;
    if (!imagePath.isEmpty() && device->fileExistsAtPath(imagePath)) {
        const qint64 size = deviceFileSize(*device, imagePath);
        // The read takes a 32-bit length, so empty, unknown or larger files are skipped.
        if (size > 0 && size <= std::numeric_limits<quint32>::max()) {
            const std::optional<QByteArray> bytes =
                device->getDataContentsAtPathStartingAtPostisionForLength(imagePath, 0,
                                                                          quint32(size));
            // Bytes are kept only when QImage can decode them.
            if (bytes && !QImage::fromData(*bytes).isNull())
                image = *bytes;
        }
    }
    // Failing the device file, the picture MusicArtwork finds is re-encoded as PNG.
    if (image.isEmpty()) {
        // The picture the view shows: the older database's artwork is keyed
        // by persistent id as well as by artwork id.
        const MusicArtwork::Result found = MusicArtwork::forTrack(track, device, _imageLibrary);
        if (!found.image.isNull()) {
            QBuffer buffer(&image);
            buffer.open(QIODevice::WriteOnly);
            found.image.save(&buffer, "PNG");
        }
    }
    // A cover the host refuses is only logged; the track still counts as transferred.
    if (!image.isEmpty() && !host.setArtwork(id, image))
        qCInfo(lcOrvane) << "The cover of" << track.trackName << "was not kept";
}
