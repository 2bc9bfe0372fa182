// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELDeviceMediaLibrary.h"

#include <algorithm>
#include <exception>

#include <QFileInfo>
#include <QSet>

#include "Log.h"
#include "QELArtworkITunesPurchases.h"
#include "QELMediaLibraryITunesCDBConvertor.h"
#include "QELMediaLibraryITunesDBReader.h"
#include "QELMediaLibraryMediaLibrarySQLiteDBReader.h"
#include "QELMediaLibraryReader.h"
#include "QELMediaLibraryRingtonesReader.h"
#include "QELMediaLibrarySQLiteReader.h"
#include "QELMediaLibraryVoiceRecordingsReader.h"
#include "TextMatch.h"
#include "ThreadCheck.h"

namespace {

// True only for a regular file holding at least one byte. A missing path, a directory or a
// zero-length file gives false, so an empty backup database or Library.itdb is passed over rather
// than tried.
bool fileSizeAboveZero(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.size() > 0;
}

// Optional flags sort below NO, NO below YES; descending puts YES first.
int flagRank(const std::optional<bool>& flag) { return flag ? (*flag ? 2 : 1) : 0; }

// Null texts sort below any text; texts compare by character code.
int compareTexts(const QString& a, const QString& b)
{
    // A null text ranks below any other: both null gives 0, a null a alone gives -1, a null b
    // alone gives 1. An empty but non-null text is not null and goes on to the ordinary compare.
    if (a.isNull() || b.isNull())
        return (a.isNull() ? 0 : 1) - (b.isNull() ? 0 : 1);
    // Compares by UTF-16 code unit, so upper case sorts first: "Zed" comes before "abc".
    return a.compare(b, Qt::CaseSensitive);
}

} // namespace

// Only the folder is kept. Nothing is read until readMediaLibrary.
QELDeviceMediaLibrary::QELDeviceMediaLibrary(const QString& directoryContent)
    : _libraryDirectory(directoryContent)
{
}

QELDeviceMediaLibrary::~QELDeviceMediaLibrary() = default;

// The delegate receives the forwarded progress and playlist-name events and the single
// read-complete event that readMediaLibrary sends at its end.
void QELDeviceMediaLibrary::setDelegate(QELDeviceMediaLibraryEventsProtocol* delegate)
{
    _delegateObject = delegate;
}

// Hands out a copy of the shared pointer taken under the mutex. The caller keeps that reader alive
// even if close() or a new read replaces it meanwhile.
std::shared_ptr<QELMediaLibraryReader> QELDeviceMediaLibrary::_mediaLibraryReader() const
{
    std::lock_guard<std::mutex> guard(m_readerMutex);
    return m_reader;
}

// A null reader clears the held one; readMediaLibrary uses that to drop a reader whose read
// failed.
void QELDeviceMediaLibrary::set_mediaLibraryReader(
    const std::shared_ptr<QELMediaLibraryReader>& reader)
{
    std::lock_guard<std::mutex> guard(m_readerMutex);
    // A library closed during its read takes no reader any more; the read's
    // end closes what it made.
    if (m_closed) {
        // Parked until readMediaLibrary finishes, which closes every parked reader once the store
        // is no longer in use.
        if (reader)
            m_closeAfterRead.push_back(reader);
        return;
    }
    m_reader = reader;
}

// The store belongs to the current reader. It is null before any read, after a failed read and
// after close().
std::shared_ptr<QELMediaStore> QELDeviceMediaLibrary::managedObjectContext() const
{
    std::shared_ptr<QELMediaLibraryReader> reader = _mediaLibraryReader();
    return reader ? reader->managedObjectContext() : nullptr;
}

// With no reader held, the context is dropped without effect.
void QELDeviceMediaLibrary::setManagedObjectContext(const std::shared_ptr<QELMediaStore>& context)
{
    if (std::shared_ptr<QELMediaLibraryReader> reader = _mediaLibraryReader())
        reader->setManagedObjectContext(context);
}

QString QELDeviceMediaLibrary::readerName() const
{
    std::shared_ptr<QELMediaLibraryReader> reader = _mediaLibraryReader();
    return reader ? reader->readerName() : QString();
}

// Sets the flag and takes the reader under the lock, then cancels that reader after the lock is
// released.
void QELDeviceMediaLibrary::cancel()
{
    std::shared_ptr<QELMediaLibraryReader> reader;
    {
        // Sticky, so a reader that the read makes after this call (the next
        // database in the order of preference) starts cancelled too.
        std::lock_guard<std::mutex> guard(m_readerMutex);
        m_cancelled = true;
        reader = m_reader;
    }
    if (reader)
        reader->cancel();
}

// Sets m_closed, and nothing shown here clears it. After this call makeReader returns null,
// readMediaLibrary returns false and set_mediaLibraryReader parks readers instead of holding them.
void QELDeviceMediaLibrary::close()
{
    std::shared_ptr<QELMediaLibraryReader> reader;
    {
        std::lock_guard<std::mutex> guard(m_readerMutex);
        reader = std::move(m_reader);
        m_reader.reset();
        m_closed = true;
        // A running read still fills the reader's store (this call may even
        // come from one of its events), so the store is closed when the read
        // ends, never under it. Nothing waits here: the GUI thread calls this
        // when a device leaves.
        if (m_reading) {
            m_cancelled = true;
            if (reader) {
                reader->cancel();
                m_closeAfterRead.push_back(std::move(reader));
            }
            return;
        }
    }
    // With no read running, the reader is closed here at once, outside the lock.
    if (reader)
        reader->close();
}

// Reads the folder and the cancel flag under the lock but builds the reader outside it. A closed
// library yields null before anything is made. A creation that yields null clears the held reader
// through set_mediaLibraryReader(nullptr).
template <class R> std::shared_ptr<R> QELDeviceMediaLibrary::makeReader()
{
    QString folder;
    bool cancelled = false;
    {
        std::lock_guard<std::mutex> guard(m_readerMutex);
        if (m_closed)
            return nullptr;
        folder = _libraryDirectory;
        cancelled = m_cancelled;
    }
    std::shared_ptr<R> reader(QELMediaLibraryReader::createWithLibraryDirectory<R>(folder));
    if (reader) {
        // With this object as its delegate, the reader's progress and playlist-name events come to
        // the On… methods below, which pass them on.
        reader->setDelegate(this);
        // A cancel() that arrived before this reader existed applies to it as well.
        if (cancelled)
            reader->cancel();
    }
    // If close() ran after the check above, this parks the reader for closing at the read's end
    // instead of holding it. The caller still receives it.
    set_mediaLibraryReader(reader);
    return reader;
}

// Any std::exception from the step is logged and recorded as a read failure under the label, and
// the step then counts as failed. Exceptions of other types are not caught here.
bool QELDeviceMediaLibrary::runGuarded(const char* label, const std::function<bool()>& step)
{
    try {
        return step();
    } catch (const std::exception& exception) {
        qCWarning(lcOrvane).noquote() << QStringLiteral("%1 : %2").arg(
            QString::fromLatin1(label), QString::fromUtf8(exception.what()));
        noteReadFailure(QString::fromLatin1(label), QString::fromUtf8(exception.what()));
    }
    return false;
}

// An empty reason is replaced, so ("iTunesDB", "") is recorded as "iTunesDB: it could not be
// read".
void QELDeviceMediaLibrary::noteReadFailure(const QString& file, const QString& reason)
{
    std::lock_guard<std::mutex> guard(m_readerMutex);
    m_readFailures.append(QStringLiteral("%1: %2").arg(
        file, reason.isEmpty() ? QStringLiteral("it could not be read") : reason));
}

void QELDeviceMediaLibrary::noteReadWarning(const QString& warning)
{
    std::lock_guard<std::mutex> guard(m_readerMutex);
    m_readWarnings.append(warning);
}

// Returns a copy taken under the lock, so a caller on another thread gets the whole list as it
// stood.
QStringList QELDeviceMediaLibrary::readWarnings() const
{
    std::lock_guard<std::mutex> guard(m_readerMutex);
    return m_readWarnings;
}

QStringList QELDeviceMediaLibrary::readFailures() const
{
    std::lock_guard<std::mutex> guard(m_readerMutex);
    return m_readFailures;
}

// Tries the databases in order of preference, and the first that reads becomes the held reader:
// MediaLibrary.sqlitedb, then MediaLibrary.sqlitedb.bak, then Library.itdb, then
// readITunesDatabases. Ringtones, voice memos, library types, names and device paths are then
// added to that reader's store.
bool QELDeviceMediaLibrary::readMediaLibrary()
{
    assertNotOnGuiThread();
    QString folder;
    {
        std::lock_guard<std::mutex> guard(m_readerMutex);
        folder = _libraryDirectory;
    }
    // An empty or missing folder returns false without any event to the delegate. The same holds
    // for a library already closed.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    // One read at a time: the held reader is dropped only once this read owns the lock.
    std::lock_guard<std::mutex> readLock(_readLibraryLock);
    {
        // m_reading makes a concurrent close() defer closing the store to the end of this read.
        // Failures and warnings start fresh for each read.
        std::lock_guard<std::mutex> guard(m_readerMutex);
        if (m_closed)
            return false;
        m_reading = true;
        m_readFailures.clear();
        m_readWarnings.clear();
    }
    // Drops the previous read's reader, so a query during this read finds no store rather than the
    // old one.
    set_mediaLibraryReader(nullptr);
    bool success = false;
    // Joins with a slash: folder "/tmp/lib" and "Library.itdb" give "/tmp/lib/Library.itdb".
    auto inFolder = [&folder](const char* name) {
        return folder + QLatin1Char('/') + QLatin1String(name);
    };

    // Reads one MediaLibrary.sqlitedb copy; a reader that failed is dropped.
    auto readSQLiteDB = [this](const char* name) {
        // The reader gets the bare file name, not the joined path.
        const bool read = runGuarded(name, [this, name] {
            auto reader = makeReader<QELMediaLibraryMediaLibrarySQLiteDBReader>();
            qCInfo(lcOrvane).noquote() << QStringLiteral("Using %1").arg(QLatin1String(name));
            if (!reader)
                return false;
            reader->setFilePath(QLatin1String(name));
            // Warnings are kept only from a read that succeeded. A failed read records the
            // reader's failure reason instead.
            if (reader->readMediaLibrary()) {
                for (const QString& warning : reader->warnings())
                    noteReadWarning(QStringLiteral("%1: %2").arg(QLatin1String(name), warning));
                return true;
            }
            noteReadFailure(QLatin1String(name), reader->failureReason());
            return false;
        });
        // A reader whose read failed or threw is not kept, so the next candidate starts with no
        // held reader.
        if (!read)
            set_mediaLibraryReader(nullptr);
        return read;
    };
    // The main file is tried whenever it exists, even when it is empty. The backup and
    // Library.itdb must hold at least one byte.
    if (QFileInfo::exists(inFolder("MediaLibrary.sqlitedb")))
        success = readSQLiteDB("MediaLibrary.sqlitedb");
    if (!success && fileSizeAboveZero(inFolder("MediaLibrary.sqlitedb.bak")))
        success = readSQLiteDB("MediaLibrary.sqlitedb.bak");
    if (!success && fileSizeAboveZero(inFolder("Library.itdb"))) {
        success = runGuarded("Library.itdb", [this] {
            auto reader = makeReader<QELMediaLibrarySQLiteReader>();
            if (!reader)
                return false;
            const bool read = reader->readMediaLibrary();
            qCInfo(lcOrvane) << "Using Library.itdb";
            if (!read)
                noteReadFailure(QStringLiteral("Library.itdb"), reader->failureReason());
            else
                for (const QString& warning : reader->warnings())
                    noteReadWarning(QStringLiteral("Library.itdb: ") + warning);
            return read;
        });
        if (!success)
            set_mediaLibraryReader(nullptr);
    }
    // The iTunes databases are the last resort, tried only when none of the SQLite files read.
    if (!success)
        success = readITunesDatabases(folder);

    // Fetched again because close() may have parked the reader during the read, in which case this
    // is null and the extras are skipped.
    std::shared_ptr<QELMediaLibraryReader> reader = _mediaLibraryReader();
    if (success && reader) {
        // Each extra step is guarded on its own. A step that throws adds a read failure, but the
        // read still counts as a success.
        addRingtonesAndVoiceMemos(folder, reader);
        runGuarded("Library types", [&reader] {
            reader->addLibraryTypes();
            return true;
        });
        runGuarded("Track names", [&reader] {
            nameUntitledTracks(*reader->managedObjectContext());
            return true;
        });
        runGuarded("Device paths", [this, &reader] {
            completeFromDevice(reader);
            return true;
        });
    }
    // Any failure leaves no reader held, so queries see no store.
    if (!success)
        set_mediaLibraryReader(nullptr);

    // A close() that came during the read happens now, once nothing uses the store.
    std::vector<std::shared_ptr<QELMediaLibraryReader>> toClose;
    {
        std::lock_guard<std::mutex> guard(m_readerMutex);
        m_reading = false;
        // A close() during the read turns the result into a failure even when a database was read.
        if (m_closed)
            success = false;
        // The swap empties the parked list under the lock, and each parked reader is closed after
        // the lock is released.
        toClose.swap(m_closeAfterRead);
    }
    for (const std::shared_ptr<QELMediaLibraryReader>& closed : toClose)
        closed->close();
    // Every read that got past the folder and closed checks ends with one event, success or not,
    // carrying an empty text.
    if (_delegateObject)
        _delegateObject->OnDeviceMediaLibaryReadCompleteEvent(
            DeviceMediaLibraryReadCompleteArguments(success, QString()));
    return success;
}

// First tries the expanded iTunesCDB, then the plain iTunesDB. Each attempt that fails clears the
// held reader before the next one.
bool QELDeviceMediaLibrary::readITunesDatabases(const QString& folder)
{
    // The iTunesCDB is expanded into a file of its own, so the device's own
    // iTunesDB stays; when the conversion or its read fails, that iTunesDB is
    // read instead.
    const QString cdb = folder + QStringLiteral("/iTunesCDB");
    const QString db = folder + QStringLiteral("/iTunesDB");
    bool success = false;
    if (QFileInfo::exists(cdb)) {
        success = runGuarded("iTunesCDB / iTunesDB", [this, &cdb] {
            // The expanded copy's path comes from the convertor, and the reader is handed only
            // that file's name.
            const QString converted = QELMediaLibraryITunesCDBConvertor::convertedPathFor(cdb);
            if (!QELMediaLibraryITunesCDBConvertor::ConvertITunesCDBToITunesDB(cdb, converted)) {
                qCWarning(lcOrvane) << "iTunesCDB could not be converted";
                // A failed conversion is recorded as a failure of its own, and no reader is made
                // for it.
                noteReadFailure(
                    QStringLiteral("iTunesCDB"),
                    QStringLiteral("it could not be expanded (not a compressed iTunesDB)"));
                return false;
            }
            auto reader = makeReader<QELMediaLibraryITunesDBReader>();
            qCInfo(lcOrvane) << "Using processed iTunesCDB";
            if (!reader)
                return false;
            reader->setFilePath(QFileInfo(converted).fileName());
            if (reader->readMediaLibrary())
                return true;
            noteReadFailure(QStringLiteral("iTunesCDB"), reader->failureReason());
            return false;
        });
        if (!success)
            set_mediaLibraryReader(nullptr);
    }
    // The plain iTunesDB is read when there is no iTunesCDB, or when its conversion or read
    // failed.
    if (!success && QFileInfo::exists(db)) {
        success = runGuarded("iTunesCDB / iTunesDB", [this] {
            auto reader = makeReader<QELMediaLibraryITunesDBReader>();
            qCInfo(lcOrvane) << "Using iTunesDB";
            if (!reader)
                return false;
            reader->setFilePath(QStringLiteral("iTunesDB"));
            if (reader->readMediaLibrary())
                return true;
            noteReadFailure(QStringLiteral("iTunesDB"), reader->failureReason());
            return false;
        });
        if (!success)
            set_mediaLibraryReader(nullptr);
    }
    return success;
}

// Both files are optional and both read into the given reader's store. Damage a reader reports
// becomes a warning, never a failure, and leaves the read's success as it is.
void QELDeviceMediaLibrary::addRingtonesAndVoiceMemos(
    const QString& folder, const std::shared_ptr<QELMediaLibraryReader>& reader)
{
    const QString ringtones = folder + QStringLiteral("/Ringtones.plist");
    if (QFileInfo::exists(ringtones)) {
        runGuarded("Ringtones.", [&] {
            QString damage;
            QELMediaLibraryRingtonesReader().readRingtonesLibraryFromLocalPathIntoMediaLibrary(
                ringtones, reader.get(), &damage);
            if (!damage.isEmpty())
                noteReadWarning(QStringLiteral("Ringtones.plist: ") + damage);
            return true;
        });
    }
    const QString recordings = folder + QStringLiteral("/Recordings.db");
    if (QFileInfo::exists(recordings)) {
        runGuarded("Recordings.", [&] {
            QString damage;
            QELMediaLibraryVoiceRecordingsReader().readRecordingsFromLocalPathIntoMediaLibrary(
                recordings, reader.get(), &damage);
            if (!damage.isEmpty())
                noteReadWarning(QStringLiteral("Recordings.db: ") + damage);
            return true;
        });
    }
}

// Needs a device and is skipped once the read is cancelled or the library closed. The store's lock
// is held across the device calls, so queries wait until the paths and artwork are in place.
void QELDeviceMediaLibrary::completeFromDevice(const std::shared_ptr<QELMediaLibraryReader>& reader)
{
    {
        std::lock_guard<std::mutex> guard(m_readerMutex);
        // A device that left takes no more calls.
        if (!m_device || m_cancelled || m_closed)
            return;
    }
    std::shared_ptr<QELMediaStore> store = reader->managedObjectContext();
    if (!store)
        return;
    std::lock_guard<std::recursive_mutex> storeGuard(store->lock());
    // Ringtones.plist names bare files; where they lie is asked of the device.
    QList<TrackDetailPtr> ringtones;
    // Only tracks flagged as ringtones have their paths resolved through the device.
    for (const TrackDetailPtr& track : store->tracks()) {
        if (isYes(track->isRingtone))
            ringtones.append(track);
    }
    if (!ringtones.isEmpty())
        QELMediaLibraryRingtonesReader().resolveRingtonePaths(ringtones, *m_device);

    QELArtworkITunesPurchases::populateMusicLibraryWithPurchasedArtwork(m_device);
    // Artwork already set is kept. Only tracks with a path and no artwork get the
    // purchased-artwork lookup, and an empty answer leaves them unchanged.
    for (const TrackDetailPtr& track : store->tracks()) {
        if (!track->artworkPath.isEmpty() || track->path.isEmpty())
            continue;
        const QString artwork =
            QELArtworkITunesPurchases::getArtworkForPurchasedFileName(track->path);
        if (!artwork.isEmpty())
            track->artworkPath = artwork;
    }
}

// The readers' own read-complete events are ignored. The delegate hears of the read once, from
// readMediaLibrary, after the whole chain and its extras are done.
void QELDeviceMediaLibrary::OnDeviceMediaLibaryReadCompleteEvent(
    const DeviceMediaLibraryReadCompleteArguments&)
{
}

// Forwarded as is, on the thread the read runs on, never the GUI thread.
void QELDeviceMediaLibrary::OnDeviceMediaLibraryReadProgressEvent(const QString& progress)
{
    if (_delegateObject)
        _delegateObject->OnDeviceMediaLibraryReadProgressEvent(progress);
}

void QELDeviceMediaLibrary::OnDeviceMediaLibraryReadPlaylistName(const QString& name)
{
    if (_delegateObject)
        _delegateObject->OnDeviceMediaLibraryReadPlaylistName(name);
}

// ---- Queries ----

bool QELDeviceMediaLibrary::isPlaylistsToBeSorted(const Playlist& playlist)
{
    // True means the playlist keeps the device's own order. Every one of the five flags must be
    // off: not a library type, master, hidden, user-defined or a smart playlist needing sorting.
    return !isYes(playlist.isLibraryType) && !playlist.isMaster && !playlist.isHidden
        && !isYes(playlist.isUserDefined) && !isYes(playlist.doesSmartRequireSorting);
}

std::function<bool(const TrackDetail&)> QELDeviceMediaLibrary::_searchPredicate(
    const QString& criteria)
{
    // The criteria are folded once. A track passes when its folded name, album or artist contains
    // the folded text.
    const QString needle = TextMatch::fold(criteria);
    return [needle](const TrackDetail& track) {
        return track.foldedTrackName().contains(needle) || track.foldedAlbum().contains(needle)
            || track.foldedArtist().contains(needle);
    };
}

void QELDeviceMediaLibrary::nameUntitledTracks(QELMediaStore& store)
{
    // A file without a title (a WAV or an untagged MP3 put on by another
    // program) is still the user's: it is listed and copied under its file
    // name rather than dropped as blank.
    std::lock_guard<std::recursive_mutex> guard(store.lock());
    // Skips null tracks, tracks with a real title, tracks without a path and iCloud streaming
    // tracks. A title made only of spaces counts as no title.
    for (const TrackDetailPtr& track : store.tracks()) {
        if (!track || !track->trackName.trimmed().isEmpty() || track->path.isEmpty()
            || isYes(track->isICloudStreaming))
            continue;
        // The file name without its last suffix: "a/b/Take One.wav" becomes "Take One" and
        // "a/song.live.mp3" becomes "song.live".
        const QString name = QFileInfo(track->path).completeBaseName();
        if (!name.isEmpty())
            track->trackName = name;
    }
}

void QELDeviceMediaLibrary::_removeBlankTracks(QList<TrackDetailPtr>& tracks)
{
    // Drops null pointers and tracks whose IsNil() is true.
    tracks.removeIf([](const TrackDetailPtr& track) { return !track || track->IsNil(); });
}

// The given conditions are all required. A nullopt list sets no condition on its field, while a
// list given empty lets nothing pass. hasFilters reports whether any condition was added, and with
// none the returned filter passes every track.
QELDeviceMediaLibrary::Filter QELDeviceMediaLibrary::makeFilter(
    const std::optional<QStringList>& genres, const std::optional<QStringList>& artists,
    const std::optional<QStringList>& albums, const QString& criteria, bool includingICloudItems,
    bool* hasFilters)
{
    std::vector<Filter> filters;
    // A list that was given filters even when it is empty: then nothing passes.
    if (genres) {
        const QSet<QString> set(genres->begin(), genres->end());
        // A track with a null genre never passes, whatever the list holds.
        filters.push_back(
            [set](const TrackDetail& t) { return !t.genre.isNull() && set.contains(t.genre); });
    }
    if (artists) {
        const QSet<QString> set(artists->begin(), artists->end());
        filters.push_back([set](const TrackDetail& t) {
            // Artists are matched on the listing name, the same text the artist column shows.
            const QString listing = t.getArtistForListing();
            return !listing.isNull() && set.contains(listing);
        });
    }
    if (albums) {
        const QSet<QString> set(albums->begin(), albums->end());
        filters.push_back(
            [set](const TrackDetail& t) { return !t.album.isNull() && set.contains(t.album); });
    }
    if (!criteria.isEmpty())
        filters.push_back(_searchPredicate(criteria));
    if (!includingICloudItems)
        filters.push_back([](const TrackDetail& t) { return !isYes(t.isICloudStreaming); });
    if (hasFilters)
        *hasFilters = !filters.empty();
    // Checks run in the order added, genre, artist, album, search and then iCloud, and stop at the
    // first that fails.
    return [filters = std::move(filters)](const TrackDetail& t) {
        for (const Filter& filter : filters) {
            if (!filter(t))
                return false;
        }
        return true;
    };
}

// Returns a copy of the store's list taken under its lock. The list shares the track objects
// themselves.
QList<TrackDetailPtr> QELDeviceMediaLibrary::getAllTracks()
{
    std::shared_ptr<QELMediaStore> store = managedObjectContext();
    if (!store)
        return {};
    std::lock_guard<std::recursive_mutex> guard(store->lock());
    QList<TrackDetailPtr> tracks(store->tracks().begin(), store->tracks().end());
    _removeBlankTracks(tracks);
    return tracks;
}

bool QELDeviceMediaLibrary::isMediaLibraryEmpty(bool includingICloudItems)
{
    QList<TrackDetailPtr> tracks = getAllTracks();
    // iCloud streaming tracks count toward the library only when they are included.
    if (!includingICloudItems && !tracks.isEmpty())
        tracks.removeIf([](const TrackDetailPtr& t) { return isYes(t->isICloudStreaming); });
    return tracks.isEmpty();
}

// Returns the shown playlists, with hidden and master ones left out. The sort is stable, so
// playlists equal in every key keep store order.
QList<PlaylistPtr> QELDeviceMediaLibrary::playlists()
{
    std::shared_ptr<QELMediaStore> store = managedObjectContext();
    if (!store)
        return {};
    std::lock_guard<std::recursive_mutex> guard(store->lock());
    QList<PlaylistPtr> result;
    for (const PlaylistPtr& playlist : store->playlists()) {
        if (!playlist->isHidden && !playlist->isMaster)
            result.append(playlist);
    }
    // Keys in turn are library type, genius, dynamic and mix, each YES before NO before unset,
    // then the sort name, then the name.
    std::stable_sort(result.begin(), result.end(), [](const PlaylistPtr& a, const PlaylistPtr& b) {
        const int keysA[] = {flagRank(a->isLibraryType), flagRank(a->smartIsGenius),
                             flagRank(a->smartIsDynamic), flagRank(a->smartIsMix)};
        const int keysB[] = {flagRank(b->isLibraryType), flagRank(b->smartIsGenius),
                             flagRank(b->smartIsDynamic), flagRank(b->smartIsMix)};
        // With keys A {2,0,0,0} and B {1,2,0,0}, index 0 already differs and 2 > 1, so A is listed
        // first whatever the names.
        for (int i = 0; i < 4; ++i) {
            if (keysA[i] != keysB[i])
                return keysA[i] > keysB[i];
        }
        // A null sort name comes before any set one. Equal sort names fall back to the name.
        if (const int bySortName = compareTexts(a->sortName, b->sortName))
            return bySortName < 0;
        return compareTexts(a->name, b->name) < 0;
    });
    return result;
}

// Gathers the distinct non-empty values of the passing tracks across all given playlists, sorts
// them by code unit and puts a total line first. Three genres give "All (3 genres)" and one gives
// "All (1 genre)". With no store there is only "All (0 …s)".
QStringList QELDeviceMediaLibrary::browseColumn(
    const QList<PlaylistPtr>& playlists, const Filter& filter,
    const std::function<QString(const TrackDetail&)>& value, const char* noun)
{
    QSet<QString> values;
    std::shared_ptr<QELMediaStore> store = managedObjectContext();
    if (store) {
        std::lock_guard<std::recursive_mutex> guard(store->lock());
        for (const PlaylistPtr& playlist : playlists) {
            if (!playlist)
                continue;
            for (const TrackDetailPtr& track : playlist->tracks()) {
                if (!filter(*track))
                    continue;
                const QString text = value(*track);
                if (!text.isEmpty())
                    values.insert(text);
            }
        }
    }
    QStringList sorted(values.begin(), values.end());
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseSensitive) < 0;
    });
    const qsizetype count = sorted.size();
    sorted.prepend(
        QStringLiteral("All (%1 %2%3)")
            .arg(count)
            .arg(QString::fromLatin1(noun), count == 1 ? QString() : QStringLiteral("s")));
    return sorted;
}

QStringList QELDeviceMediaLibrary::genresInPlaylistsWithCriteriaIncludingICloudItems(
    const QList<PlaylistPtr>& playlists, const QString& criteria, bool includingICloudItems)
{
    const Filter filter = makeFilter(std::nullopt, std::nullopt, std::nullopt, criteria,
                                     includingICloudItems, nullptr);
    return browseColumn(
        playlists, filter,
        [](const TrackDetail& t) {
            // The literal "(null)" genre is treated as no genre and left out of the column.
            return t.genre == QLatin1String("(null)") ? QString() : t.genre;
        },
        "genre");
}

QStringList QELDeviceMediaLibrary::artistsInPlaylistsWithGenresWithCriteriaIncludingICloudItems(
    const QList<PlaylistPtr>& playlists, const std::optional<QStringList>& genres,
    const QString& criteria, bool includingICloudItems)
{
    const Filter filter =
        makeFilter(genres, std::nullopt, std::nullopt, criteria, includingICloudItems, nullptr);
    return browseColumn(
        playlists, filter,
        [](const TrackDetail& t) {
            // A track without an artist is not listed, whatever its album artist.
            return t.artist.isEmpty() ? QString() : t.getArtistForListing();
        },
        "artist");
}

QStringList QELDeviceMediaLibrary::
    albumsInPlaylistsWithGenresAndArtistsWithCriteriaIncludingICloudItems(
        const QList<PlaylistPtr>& playlists, const std::optional<QStringList>& genres,
        const std::optional<QStringList>& artists, const QString& criteria,
        bool includingICloudItems)
{
    const Filter filter =
        makeFilter(genres, artists, std::nullopt, criteria, includingICloudItems, nullptr);
    // Tracks with an empty album are left out by browseColumn's empty check.
    return browseColumn(
        playlists, filter, [](const TrackDetail& t) { return t.album; }, "album");
}

// A nullopt playlist list means every shown playlist. A playlist in device order with no search
// yields its tracks through the store's order entries for its container, so the device order is
// kept and an entry can repeat a track. Any other playlist yields its passing tracks in playlist
// order.
QList<TrackDetailPtr> QELDeviceMediaLibrary::
    trackDetailsForPlaylistsWithGenresAndArtistsAndAlbumsWithCriteriaIncludingICloudItems(
        const std::optional<QList<PlaylistPtr>>& playlists,
        const std::optional<QStringList>& genres, const std::optional<QStringList>& artists,
        const std::optional<QStringList>& albums, const QString& criteria,
        bool includingICloudItems)
{
    std::shared_ptr<QELMediaStore> store = managedObjectContext();
    if (!store)
        return {};
    std::lock_guard<std::recursive_mutex> guard(store->lock());
    bool hasFilters = false;
    const Filter filter =
        makeFilter(genres, artists, albums, criteria, includingICloudItems, &hasFilters);
    // Playlists are appended one after another, so a track in two selected playlists appears
    // twice.
    const QList<PlaylistPtr> selected = playlists ? *playlists : this->playlists();
    QList<TrackDetailPtr> result;
    for (const PlaylistPtr& playlist : selected) {
        if (!playlist)
            continue;
        // The ids of the passing tracks matter only to a playlist in device order.
        const bool deviceOrder = isPlaylistsToBeSorted(*playlist) && criteria.isEmpty();
        QList<TrackDetailPtr> tracks;
        QSet<const TrackDetail*> passed;
        for (const TrackDetailPtr& track : playlist->tracks()) {
            // With no filters, every track of the playlist is taken.
            if (!hasFilters || filter(*track)) {
                tracks.append(track);
                // The set of passing tracks is needed only when filters exist and device order is
                // used.
                if (deviceOrder && hasFilters)
                    passed.insert(track.get());
            }
        }
        // A playlist with no passing tracks adds nothing, and its order entries are not read.
        if (tracks.isEmpty())
            continue;
        if (deviceOrder) {
            // A position passes when its id is one of the passing tracks'.
            // Its own track passing says so at once; only otherwise are the
            // ids of the passing tracks gathered and compared.
            std::optional<QSet<QString>> ids;
            for (const PlaylistOrderPtr& order :
                 store->ordersForContainer(playlist->containerPID)) {
                const TrackDetail* track = order->relationshipTrack.get();
                if (!track)
                    continue;
                // Fast test: the entry's own track passed, or with no filters belongs to the
                // playlist, and carries the entry's id.
                bool passes = (hasFilters ? passed.contains(track) : playlist->hasTrack(track))
                    && track->persistentID == order->persistentID;
                // Otherwise the entry's id is compared with the passing tracks' ids, gathered once
                // per playlist. An entry whose track is not in the playlist still passes when its
                // id equals a passing track's id.
                if (!passes) {
                    if (!ids) {
                        ids.emplace();
                        for (const TrackDetailPtr& t : std::as_const(tracks))
                            ids->insert(t->persistentID);
                    }
                    passes = ids->contains(order->persistentID);
                }
                if (passes)
                    result.append(order->relationshipTrack);
            }
        } else {
            result.append(tracks);
        }
    }
    return result;
}

QList<TrackDetailPtr> QELDeviceMediaLibrary::trackDetailsForPersistentIDs(
    const std::optional<QStringList>& persistentIDs)
{
    // nullopt gives an empty list and not every track. With no store the list is also empty.
    if (!persistentIDs)
        return {};
    std::shared_ptr<QELMediaStore> store = managedObjectContext();
    if (!store)
        return {};
    std::lock_guard<std::recursive_mutex> guard(store->lock());
    // Through the store's index of ids: in store order, each track once.
    QList<TrackDetailPtr> result = store->tracksWithPersistentIDs(*persistentIDs);
    _removeBlankTracks(result);
    return result;
}

// Returns the non-blank tracks whose ids are absent from the list. An empty list therefore gives
// all of them, while nullopt gives none.
QList<TrackDetailPtr> QELDeviceMediaLibrary::trackDetailsForMissingPersistentIDs(
    const std::optional<QStringList>& persistentIDs)
{
    if (!persistentIDs)
        return {};
    std::shared_ptr<QELMediaStore> store = managedObjectContext();
    if (!store)
        return {};
    std::lock_guard<std::recursive_mutex> guard(store->lock());
    const QSet<QString> known(persistentIDs->begin(), persistentIDs->end());
    QList<TrackDetailPtr> result;
    for (const TrackDetailPtr& track : store->tracks()) {
        if (!known.contains(track->persistentID))
            result.append(track);
    }
    _removeBlankTracks(result);
    return result;
}

// Null when no reader or store is held. Otherwise this is the store's first track with that id.
TrackDetailPtr QELDeviceMediaLibrary::trackDetailForPersistentID(const QString& persistentID)
{
    std::shared_ptr<QELMediaStore> store = managedObjectContext();
    if (!store)
        return nullptr;
    std::lock_guard<std::recursive_mutex> guard(store->lock());
    return store->firstTrackWithPersistentID(persistentID);
}

// The new playlist lives in the current store and is null without one. Because it is user-defined
// and neither master nor hidden, playlists() lists it, and its tracks come back in playlist order
// rather than through order entries.
PlaylistPtr QELDeviceMediaLibrary::CreateNewUserDefinedPlaylistWithName(const QString& name)
{
    std::shared_ptr<QELMediaStore> store = managedObjectContext();
    if (!store)
        return nullptr;
    std::lock_guard<std::recursive_mutex> guard(store->lock());
    PlaylistPtr playlist = store->insertPlaylist();
    playlist->name = name;
    playlist->isUserDefined = true;
    playlist->playlistIconName = QStringLiteral("info");
    playlist->playlistIcon = QELMediaLibraryReader::playlistIconData(QStringLiteral("info"));
    return playlist;
}
