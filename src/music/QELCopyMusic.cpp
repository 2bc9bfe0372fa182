// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELCopyMusic.h"

#include <algorithm>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <QUrl>

#include "AtomicFile.h"
#include "AtomicFileBatch.h"
#include "CopyFailure.h"
#include "DeviceTrackFile.h"
#include "Locations.h"
#include "Log.h"
#include "M3u8Playlist.h"
#include "MusicArtwork.h"
#include "OrderedDictionary.h"
#include "QELCopyDelegate.h"
#include "QELCopyItemBeginEventArgs.h"
#include "QELCopyItemEndEventArgs.h"
#include "QELDeviceInterface.h"
#include "QELPreferences.h"
#include "QELTagLib.h"
#include "QELTagLibWriter.h"
#include "SafePath.h"
#include "TagLibSupport.h"
#include "ThreadCheck.h"

namespace {

// Notes why `folder` could not be made, so that the end tells the real cause.
void noteWhyFolderCannotBeMade(const QString& folder)
{
    CopyFailures::note(CopyFailures::whyFolderCannotBeMade(folder));
}

// Asks the kernel to start writing a finished copy to the disk without
// waiting for it: the disk then works while the next tracks are fetched, and
// the one sync at the end of the run has little left to wait for. Nothing
// depends on it; the sync at the end still makes every file last.
void startWritingToDisk(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::close(fd);
}

using DeviceTrackFile::deviceFileSize;
using DeviceTrackFile::extensionOf;
using DeviceTrackFile::nameRules;

std::optional<QString> present(const QString& text)
{
    return text.isNull() ? std::nullopt : std::optional<QString>(text);
}

std::optional<QString> present(const std::optional<qint64>& number)
{
    return number ? std::optional<QString>(QString::number(*number)) : std::nullopt;
}

std::optional<double> asDouble(const std::optional<qint64>& number)
{
    return number ? std::optional<double>(double(*number)) : std::nullopt;
}

// The name of a copy without its extension, cut so a number still fits.
QString fileStem(const TrackDetail& track, const QELCopyMusic::CopyLayout& layout,
                 const QString& extension)
{
    QString name;
    for (int i = 0; i < 3; ++i) {
        const int code = layout.fileNameSegments[size_t(i)];
        if (code <= 0)
            continue;
        const std::optional<QString> value =
            QELCopyMusic::_getFileNameComponentForIndexFromTrckDetail(code, track);
        if (!value)
            continue;
        if (!name.isEmpty())
            name += QLatin1Char('-');
        name += *value;
    }
    const SafePath::NameRules rules = DeviceTrackFile::stemRules(extension);
    // No segment, or only ones that make no name ("..", control characters):
    // the persistent ID keeps the copy apart from every other track.
    QString stem = SafePath::fileName(name, track.persistentID, rules);
    if (stem.isEmpty())
        stem = QStringLiteral("Track");
    return stem;
}

QStringList folderComponents(const TrackDetail& track, const QELCopyMusic::CopyLayout& layout)
{
    QStringList components;
    for (int i = 0; i < 3; ++i) {
        const int code = layout.folderLevels[size_t(i)];
        if (code <= 0)
            continue;
        const std::optional<QString> value =
            QELCopyMusic::_getFolderComponentForIndexFromTrckDetail(code, track);
        if (!value || value->isEmpty())
            continue;
        // A value that gives no name ("..", only control characters) adds no level.
        const QString safe = SafePath::fileName(*value, nameRules());
        if (!safe.isEmpty())
            components.append(safe);
    }
    return components;
}

QString withExtension(const QString& stem, const QString& extension)
{
    return extension.isEmpty() ? stem : stem + QLatin1Char('.') + extension;
}

} // namespace

// What one run works with: taken when it starts, so a later change of the
// preferences or a new run never changes a running one. The fields below
// `cancel` are touched by one worker at a time (tracks never overlap), and
// read by the main thread only after the run's end was posted.
struct QELCopyMusic::Run {
    // A run dropped before its end (the job went with a track posted) keeps
    // what it copied: the batch would otherwise take the files back.
    ~Run()
    {
        if (!batch.placedFiles().isEmpty())
            batch.commit();
    }

    std::atomic<bool> cancel{false};
    // A newer run took over: this one sends nothing more.
    std::atomic<bool> replaced{false};
    QString base;
    QString playlistName;
    CopyLayout layout;

    // The run's files: each placed once whole, all synced to disk at the
    // run's end (one sync for the run costs a fraction of one per file).
    AtomicFileBatch batch;
    QSet<QString> claimedPaths; // case-folded targets handed out this run
    // The playlist's tracks in the order copied; the files are written at
    // the run's end, of the tracks whose copies are still there then.
    struct PlaylistEntry {
        QString target;
        qint64 trackId = 0;
        OrderedDictionary entry;
        qint64 seconds = -1;
        QString artist;
        QString title;
    };
    std::vector<PlaylistEntry> playlistEntries;
    QSet<qint64> usedTrackIds;
    std::optional<qint64> largestTrackId;

    mutable std::mutex resultMutex;
    QStringList copiedFiles;
    QString playlistFile;
};

QELCopyMusic::CopyLayout QELCopyMusic::CopyLayout::fromPreferences()
{
    CopyLayout layout;
    layout.folderLevels = {QELPreferences::CopyToMacFolderLevelOne(),
                           QELPreferences::CopyToMacFolderLevelTwo(),
                           QELPreferences::CopyToMacFolderLevelThree()};
    layout.fileNameSegments = {QELPreferences::CopyToMacFileNameSegmentOne(),
                               QELPreferences::CopyToMacFileNameSegmentTwo(),
                               QELPreferences::CopyToMacFileNameSegmentThree()};
    layout.overwriteFiles = QELPreferences::CopyToMacOverwriteFiles();
    return layout;
}

QELCopyMusic::QELCopyMusic(QObject* parent)
    : QELCopy(parent)
{
}

QELCopyMusic::~QELCopyMusic()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_run) {
            m_run->cancel = true;
            m_run->replaced = true;
        }
    }
    stopWorkers();
}

QString QELCopyMusic::playlistName() const
{
    std::lock_guard lock(m_mutex);
    return m_playlistName;
}

void QELCopyMusic::setPlaylistName(const QString& name)
{
    std::lock_guard lock(m_mutex);
    m_playlistName = name;
}

QStringList QELCopyMusic::copiedFiles() const
{
    std::lock_guard lock(m_mutex);
    if (!m_run)
        return {};
    std::lock_guard results(m_run->resultMutex);
    return m_run->copiedFiles;
}

QString QELCopyMusic::playlistFilePath() const
{
    std::lock_guard lock(m_mutex);
    if (!m_run)
        return {};
    std::lock_guard results(m_run->resultMutex);
    return m_run->playlistFile;
}

void QELCopyMusic::setCopyLayout(const std::optional<CopyLayout>& layout)
{
    std::lock_guard lock(m_mutex);
    m_layout = layout;
}

void QELCopyMusic::cancelCopy()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_run)
            m_run->cancel = true;
    }
    QELCopy::cancelCopy();
}

std::optional<QString> QELCopyMusic::_getFolderComponentForIndexFromTrckDetail(
    int code, const TrackDetail& track)
{
    switch (code) {
    case 1: {
        // The listing artist exists as soon as either artist does.
        if (track.artist.isNull() && track.album_artist.isNull())
            return std::nullopt;
        return track.artistForList();
    }
    case 2:
        return present(track.album);
    case 3:
        return present(track.genre);
    default:
        return std::nullopt;
    }
}

std::optional<QString> QELCopyMusic::_getFileNameComponentForIndexFromTrckDetail(
    int code, const TrackDetail& track)
{
    switch (code) {
    case 1:
        return present(track.trackNumber);
    case 2:
        return present(track.trackCount);
    case 3:
        return present(track.discNumber);
    case 4:
        return present(track.discCount);
    case 5:
        return present(track.trackName);
    case 6:
    case 7:
    case 8:
        return _getFolderComponentForIndexFromTrckDetail(code - 5, track);
    default:
        return std::nullopt;
    }
}

QString QELCopyMusic::relativePathForTrack(const TrackDetail& track, const CopyLayout& layout)
{
    const QString extension = extensionOf(track.path);
    QStringList components = folderComponents(track, layout);
    components.append(withExtension(fileStem(track, layout, extension), extension));
    return components.join(QLatin1Char('/'));
}

std::optional<qint64> QELCopyMusic::trackIdFromPersistentID(const QString& persistentID)
{
    const QString text = persistentID.trimmed();
    bool ok = false;
    const qint64 decimal = text.toLongLong(&ok, 10);
    if (ok)
        return decimal == 0 ? std::nullopt : std::optional<qint64>(decimal);
    QString hex = text;
    if (hex.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        hex = hex.mid(2);
    const quint64 value = hex.toULongLong(&ok, 16);
    if (!ok || value == 0)
        return std::nullopt;
    // All 64 bits as they stand: two IDs never meet by rounding or saturation.
    return static_cast<qint64>(value);
}

void QELCopyMusic::startCopy()
{
    auto run = std::make_shared<Run>();
    run->base = baseCopyPath();
    {
        std::lock_guard lock(m_mutex);
        run->layout = m_layout ? *m_layout : CopyLayout::fromPreferences();
        run->playlistName = m_playlistName;
        if (m_run) {
            m_run->cancel = true;
            m_run->replaced = true;
        }
        m_run = run;
    }
    // Before the first track: the end of the run reads it.
    _copyType = 0;
    QELCopy::startCopy();
    // The bar follows the tracks' bytes when the library knows every size.
    quint64 bytes = 0;
    bool sized = true;
    for (const QVariant& item : itemQueue()) {
        const TrackDetailPtr track = item.value<TrackDetailPtr>();
        sized = sized && track && track->fileSize && *track->fileSize >= 0;
        if (sized)
            bytes += static_cast<quint64>(*track->fileSize);
    }
    _setRunByteCount(sized ? bytes : 0);
    if (run->base.isEmpty() || itemQueue().isEmpty()) {
        // Nothing to do still ends the run, so the view never waits for it.
        if (run->base.isEmpty() && !itemQueue().isEmpty())
            qCWarning(lcOrvane) << "No folder to copy the tracks into";
        _callAllItemsCopiedDelegate();
        return;
    }
    _startCopyOfNextTrack(run);
}

void QELCopyMusic::_startCopyOfNextTrack(const std::shared_ptr<Run>& run)
{
    // The end of the run syncs its files: never on this thread.
    if (run->replaced || run->cancel || _isCancelled()) {
        _startWorker([this, run] { finishRun(run); });
        return;
    }
    std::optional<QVariant> item = _getNextItemFromQueue();
    if (!item) {
        _startWorker([this, run] { finishRun(run); });
        return;
    }
    TrackDetailPtr track = item->value<TrackDetailPtr>();
    _setItemByteCount(
        track && track->fileSize ? static_cast<quint64>(std::max<qint64>(*track->fileSize, 0)) : 0);
    if (QELCopyDelegate* d = delegate()) {
        QELCopyItemBeginEventArgs args;
        args.setItemDescription(track ? track->trackName : QString());
        args.setSenderClass(typeid(QELCopyMusic));
        d->OnItemCopyBeginEvent(_itemBeginArgs(args));
    }
    _startWorker([this, run, track] { _copyTrack(run, track); });
}

void QELCopyMusic::_copyTrack(const std::shared_ptr<Run>& run, const TrackDetailPtr& track)
{
    // A chosen folder that cannot take files (read-only, its disk gone) is
    // told once, as the other copies tell it, not as one failure per track. A
    // folder not made yet is made with the first track.
    if (itemNumber() == 1 && !run->replaced && QFileInfo::exists(run->base)
        && !_destinationUsable(run->base)) {
        finishRun(run);
        return;
    }
    QELCopyItemEndEventArgs end;
    QString target;
    _itemFilesBegin(run->batch);
    if (track) {
        end.setItemDescription(track->trackName);
        end.setItemId(track->persistentID);
        end.setStatusOK(copyTrackFile(*run, *track, &target));
    } else {
        qCWarning(lcOrvane) << "A queued item of the music copy is no track";
    }
    if (run->replaced) {
        finishRun(run);
        return;
    }
    // A track that a cancel cut short is abandoned, not failed: its partial
    // file is gone, it is not counted as copied, and its mark stays as it was.
    if (track && !end.statusOK() && (run->cancel || _isCancelled())) {
        CopyFailures::note(CopyFailure::Cancelled);
        finishRun(run);
        return;
    }
    if (!end.statusOK())
        _itemCouldNotBeCopied();
    if (QELCopyDelegate* d = delegate())
        d->OnItemCopyEndEvent(end);
    // A track that was not copied has no file for the playlist to name.
    if (track && end.statusOK() && !run->playlistName.isEmpty())
        addPlaylistEntry(*run, *track, target);

    if (!run->cancel && !_isCancelled() && !itemQueue().isEmpty()) {
        QMetaObject::invokeMethod(
            this, [this, run] { _startCopyOfNextTrack(run); }, Qt::QueuedConnection);
        return;
    }
    finishRun(run);
}

void QELCopyMusic::finishRun(const std::shared_ptr<Run>& run)
{
    if (run->replaced) {
        run->batch.commit();
        return;
    }
    // The tracks reach the disk first: a copy another program moved away
    // meanwhile, or one the disk refused, is neither counted nor listed.
    if (!_commitRunFiles(run->batch)) {
        QSet<QString> lost;
        for (const AtomicFileBatch::Lost& file : run->batch.lost())
            lost.insert(file.target);
        std::lock_guard results(run->resultMutex);
        for (const QString& target : std::as_const(lost))
            run->copiedFiles.removeAll(target);
        std::erase_if(run->playlistEntries,
                      [&lost](const Run::PlaylistEntry& e) { return lost.contains(e.target); });
    }
    // A cancelled run writes no playlist: it would list only part of it.
    if (!run->cancel && !_isCancelled() && !run->playlistName.isEmpty()) {
        OrderedDictionary tracks;
        QVariantList itemIds;
        // The same playlist for the players of the desktop, beside the XML one.
        M3u8Playlist m3u8;
        for (const Run::PlaylistEntry& e : run->playlistEntries) {
            tracks.setObjectForKey(QVariant::fromValue(e.entry), QString::number(e.trackId));
            itemIds.append(QVariantMap{{QStringLiteral("Track ID"), e.trackId}});
            m3u8.addTrack(QDir(run->base).relativeFilePath(e.target), e.seconds, e.artist, e.title);
        }
        OrderedDictionary playlist;
        playlist.setObjectForKey(run->playlistName, QStringLiteral("Name"));
        playlist.setObjectForKey(true, QStringLiteral("All Items"));
        playlist.setObjectForKey(itemIds, QStringLiteral("Playlist Items"));
        OrderedDictionary root;
        root.setObjectForKey(QVariant::fromValue(tracks), QStringLiteral("Tracks"));
        root.setObjectForKey(QVariantList{QVariant::fromValue(playlist)},
                             QStringLiteral("Playlists"));

        // The .m3u8 file has the .xml file's name: a run that must not
        // overwrite takes a name free for both.
        auto m3u8PathOf = [](const QString& xml) {
            return xml.chopped(4) + QStringLiteral(".m3u8");
        };
        QString path;
        if (run->layout.overwriteFiles) {
            const QString name =
                SafePath::fileName(run->playlistName, QStringLiteral("Playlist"), [] {
                    SafePath::NameRules rules = nameRules();
                    rules.maxBytes -= 5;
                    return rules;
                }());
            path = run->base + QLatin1Char('/') + name + QStringLiteral(".xml");
        } else {
            // Both: a name whose .m3u8 is taken is passed over, not handed out again.
            SafePath::UniqueNamer namer(run->base, SafePath::Numbering::Parenthesised,
                                        SafePath::Taken::Both, [] {
                                            SafePath::NameRules rules = nameRules();
                                            rules.maxBytes -= 1; // ".m3u8" is longer than ".xml"
                                            return rules;
                                        }());
            do {
                path = namer.claimPath(run->playlistName, QStringLiteral("xml"),
                                       QStringLiteral("Playlist"));
            } while (!path.isEmpty() && QFileInfo(m3u8PathOf(path)).exists());
        }
        QString error;
        if (path.isEmpty() || !QDir().mkpath(run->base)
            || !run->batch.write(path, root.propertyListData(), &error)) {
            qCWarning(lcOrvane) << "Error saving XML file for playlist" << path << error;
        } else {
            {
                std::lock_guard results(run->resultMutex);
                run->playlistFile = path;
            }
            if (!run->batch.write(m3u8PathOf(path), m3u8.bytes(), &error))
                qCWarning(lcOrvane)
                    << "The playlist" << m3u8PathOf(path) << "could not be written:" << error;
        }
        // The playlist is no item: one that went is no copy lost.
        error.clear();
        if (!run->batch.commit(&error)) {
            qCWarning(lcOrvane).noquote() << "The playlist did not reach the disk:" << error;
            std::lock_guard results(run->resultMutex);
            for (const AtomicFileBatch::Lost& file : run->batch.lost())
                if (file.target == run->playlistFile)
                    run->playlistFile.clear();
        }
    }
    _callAllItemsCopiedDelegate();
}

bool QELCopyMusic::copyTrackFile(Run& run, const TrackDetail& track, QString* targetOut)
{
    assertNotOnGuiThread();
    QELDeviceInterface* device = _deviceInterface;
    if (!device || track.path.isEmpty()) {
        qCWarning(lcOrvane) << "Not copied, no device file:" << track.trackName;
        return false;
    }
    const QString extension = extensionOf(track.path);
    const QStringList components = folderComponents(track, run.layout);
    const QString folder = components.isEmpty()
        ? run.base
        : run.base + QLatin1Char('/') + components.join(QLatin1Char('/'));
    const QString stem = fileStem(track, run.layout, extension);
    const qint64 deviceSize = deviceFileSize(*device, track.path);

    // Folders made for a track that is then not written (a failed read, a
    // cancel) do not stay empty.
    for (const QString& made : DeviceTrackFile::missingFolders(folder))
        if (made.size() > QDir::cleanPath(QFileInfo(run.base).absoluteFilePath()).size())
            _madeFolder(made);
    // Judged before and after the folders are made: a link in the chosen
    // folder must not lead the copy elsewhere.
    if (!QDir().mkpath(run.base) || !SafePath::isInside(run.base, folder) || !QDir().mkpath(folder)
        || !SafePath::isInside(run.base, folder)) {
        qCWarning(lcOrvane) << "Not copied, cannot make the folder inside the chosen one:"
                            << folder;
        noteWhyFolderCannotBeMade(folder);
        return false;
    }

    // A name that this run gave out is another track's; a file that is
    // there already is replaced only with overwrite on, kept as this track's
    // copy only when it has the device file's size, else passed by.
    bool alreadyThere = false;
    const QString target =
        DeviceTrackFile::claimPath(run.claimedPaths, folder, stem, extension, deviceSize,
                                   run.layout.overwriteFiles, &alreadyThere);
    if (target.isEmpty()) {
        qCWarning(lcOrvane) << "Not copied, no free name in" << folder << "for" << stem;
        return false;
    }
    *targetOut = target;
    if (alreadyThere) {
        // Told at the end as there already, not as copied.
        _itemSkipped("TRACKSALREADYTHERE");
        std::lock_guard results(run.resultMutex);
        run.copiedFiles.append(target);
        return true;
    }

    // TagLib tells the kinds apart by the extension, so the copy keeps it.
    const QString temporary = AtomicFile::temporaryPathFor(target)
        + (extension.isEmpty() ? QString() : QLatin1Char('.') + extension);
    auto fetch = [&] {
        if (!device->copyFileFromDeviceAtToLocalPath(track.path, temporary, &run.cancel))
            return false;
        if (deviceSize >= 0 && QFileInfo(temporary).size() != deviceSize) {
            qCWarning(lcOrvane) << "Not copied, the copy of" << track.path << "is"
                                << QFileInfo(temporary).size() << "bytes, not" << deviceSize;
            QFile::remove(temporary);
            return false;
        }
        return true;
    };

    // Tags and cover, written as the copy is made: TagLib reads what it needs
    // of the device file by range and its edit is recorded, and the copy is
    // then written once, the device's bytes with the edit in place. Only a
    // file this run makes is ever changed; its tags only when it carries no
    // title, its cover (the one the view shows) only when it has none. A kind
    // the writers do not know is copied as it is, and a retagged copy that
    // does not read back whole gives way to the device's own file.
    TagLibSupport::AudioKind kind = TagLibSupport::AudioKind::Unknown;
    bool retagged = false;
    QString writtenTitle;
    const DeviceFilePlan plan =
        [&](qint64 size, const DeviceFileRangeRead& deviceRead) -> std::optional<DeviceFilePieces> {
        // A file that changed since it was measured is copied whole and judged by its size.
        if (deviceSize >= 0 && size != deviceSize)
            return std::nullopt;
        try {
            const DeviceFileRangeRead read = DeviceTrackFile::cachedRangeRead(size, deviceRead);
            TagLibSupport::RangeDevice bytes(size, read);
            kind = TagLibSupport::audioKindOf(bytes, extension);
            if (kind == TagLibSupport::AudioKind::Unknown)
                return std::nullopt;
            const std::optional<QELTagMap> readTags =
                QELTagLib::loadTagsFromRanges(temporary, size, read);
            if (!readTags) {
                // Tags that could not be read are not written over: the
                // track is copied as it stands.
                qCWarning(lcOrvane)
                    << "Tags of" << target << "could not be read; copied as they are";
                return std::nullopt;
            }
            const QELTagMap& held = *readTags;
            QELTagMap map;
            bool write = false;
            if (held.TrackName().isEmpty()) {
                map = held;
                fillTagsFromTrack(map, track);
                write = true;
            }
            map.setArtworkState(QELTagMap::kArtworkNone);
            if (held.Artwork().isNull()) {
                const QString cover = coverFileForTrack(track, run.cancel);
                if (!cover.isEmpty()) {
                    map.setArtworkPath(cover);
                    map.setArtworkState(QELTagMap::kArtworkEmbed);
                    write = true;
                }
            }
            if (!write)
                return std::nullopt;
            std::optional<DeviceFilePieces> pieces =
                QELTagLib::writeTagsToRanges(temporary, size, read, map);
            if (!pieces) {
                qCWarning(lcOrvane) << "Failed to save tags to copied file" << target;
                return std::nullopt;
            }
            retagged = true;
            writtenTitle = map.TrackName();
            return pieces;
        } catch (const std::exception& e) {
            qCWarning(lcOrvane) << "Tags of" << target << "not written:" << e.what();
            retagged = false;
            return std::nullopt;
        }
    };
    const bool copied =
        device->copyFileFromDeviceAtToLocalPathInPieces(track.path, temporary, plan, &run.cancel);
    bool whole = copied;
    if (copied && retagged) {
        const QString problem = TagLibSupport::writtenFileProblem(temporary, kind, writtenTitle);
        if (!problem.isEmpty()) {
            qCWarning(lcOrvane) << "The retagged copy of" << temporary
                                << "is not sound:" << problem;
            qCWarning(lcOrvane) << "Failed to save tags to copied file" << target;
            QFile::remove(temporary);
            whole = fetch();
        }
    } else if (copied && deviceSize >= 0 && QFileInfo(temporary).size() != deviceSize) {
        qCWarning(lcOrvane) << "Not copied, the copy of" << track.path << "is"
                            << QFileInfo(temporary).size() << "bytes, not" << deviceSize;
        whole = false;
    }
    if (!whole) {
        QFile::remove(temporary);
        if (!run.cancel)
            qCWarning(lcOrvane) << "Not copied, the device file could not be read:" << track.path;
        return false;
    }

    if (run.cancel && !QFileInfo(temporary).isFile())
        return false;
    startWritingToDisk(temporary);
    QString error;
    if (!run.batch.place(temporary, target, &error)) {
        qCWarning(lcOrvane) << "Not copied, the copy could not be put in place:" << error;
        QFile::remove(temporary);
        return false;
    }
    std::lock_guard results(run.resultMutex);
    run.copiedFiles.append(target);
    return true;
}

void QELCopyMusic::fillTagsFromTrack(QELTagMap& map, const TrackDetail& track)
{
    auto nonEmpty = [](const QString& text) { return !text.isEmpty(); };
    if (nonEmpty(track.trackName))
        map.setTrackName(track.trackName);
    if (nonEmpty(track.album))
        map.setAlbumName(track.album);
    const QString artist = nonEmpty(track.artist) ? track.artist : track.album_artist;
    if (nonEmpty(artist))
        map.setArtistName(artist);
    const QString albumArtist = nonEmpty(track.album_artist) ? track.album_artist : track.artist;
    if (nonEmpty(albumArtist))
        map.setAlbumArtist(albumArtist);
    if (nonEmpty(track.genre))
        map.setGenre(track.genre);
    if (track.year && *track.year != 0)
        map.setReleaseYear(double(*track.year));
    if (nonEmpty(track.composer))
        map.setComposer(track.composer);
    // 0 is the database's "not known": a number without its total is
    // written alone ("3", not "3/0").
    auto known = [](const std::optional<qint64>& number) {
        return number && *number > 0 ? asDouble(number) : std::nullopt;
    };
    map.setTrackNumber(known(track.trackNumber));
    map.setTrackTotal(known(track.trackCount));
    map.setDiscNumber(known(track.discNumber));
    map.setDiscTotal(known(track.discCount));
}

QString QELCopyMusic::coverFileForTrack(const TrackDetail& track, const std::atomic<bool>& cancel)
{
    QELDeviceInterface* device = _deviceInterface;
    if (!device)
        return {};
    const QString cache = Locations::temporaryFolder() + QStringLiteral("/artwork");
    // The track's own cover file is taken as its bytes stand. Keyed by the
    // whole device path: two covers of one file name in different folders
    // are different covers.
    if (!track.artworkPath.isEmpty() && device->fileExistsAtPath(track.artworkPath)) {
        const QString e = extensionOf(track.artworkPath);
        const QString cover = cache + QLatin1Char('/')
            + QString::fromLatin1(QCryptographicHash::hash(track.artworkPath.toUtf8(),
                                                           QCryptographicHash::Sha1)
                                      .toHex())
            + (e.isEmpty() ? QString() : QLatin1Char('.') + e);
        if (!QFileInfo::exists(cover) && QDir().mkpath(cache))
            device->copyFileFromDeviceAtToLocalPath(track.artworkPath, cover, &cancel);
        if (QFileInfo(cover).isFile() && !QImage(cover).isNull())
            return cover;
    }
    // Else the picture the view shows: the artwork database's image by
    // artwork id or persistent id, or the store purchase's artwork.
    const MusicArtwork::Result found = MusicArtwork::forTrack(track, device, _imageLibrary);
    if (found.image.isNull())
        return {};
    const QString cover = cache + QLatin1Char('/')
        + QString::fromLatin1(QCryptographicHash::hash(
                                  (track.persistentID + QLatin1Char('/')
                                   + QString::number(track.artworkId.value_or(0)))
                                      .toUtf8(),
                                  QCryptographicHash::Sha1)
                                  .toHex())
        + QStringLiteral(".png");
    if (QFileInfo(cover).isFile() || (QDir().mkpath(cache) && found.image.save(cover, "PNG")))
        return cover;
    return {};
}

void QELCopyMusic::addPlaylistEntry(Run& run, const TrackDetail& track, const QString& target)
{
    std::optional<qint64> trackId = trackIdFromPersistentID(track.persistentID);
    // Two tracks never share an entry: a missing or taken ID gets the next
    // number above the largest one used.
    if (!trackId || run.usedTrackIds.contains(*trackId)) {
        qint64 next = run.largestTrackId ? *run.largestTrackId : 0;
        do {
            next = next == std::numeric_limits<qint64>::max() ? 1 : next + 1;
        } while (run.usedTrackIds.contains(next));
        trackId = next;
    }
    run.usedTrackIds.insert(*trackId);
    run.largestTrackId = std::max(run.largestTrackId.value_or(*trackId), *trackId);

    OrderedDictionary entry;
    auto setText = [&](const QString& value, const char* key) {
        if (!value.isEmpty())
            entry.setObjectForKey(value, QLatin1String(key));
    };
    auto setNumber = [&](const std::optional<qint64>& value, const char* key) {
        if (value)
            entry.setObjectForKey(*value, QLatin1String(key));
    };
    entry.setObjectForKey(*trackId, QStringLiteral("Track ID"));
    setText(track.trackName, "Name");
    setText(track.artist, "Artist");
    setText(track.album, "Album");
    setText(track.album_artist, "Album Artist");
    entry.setObjectForKey(QUrl::fromLocalFile(target).toString(QUrl::FullyEncoded),
                          QStringLiteral("Location"));
    setText(track.genre, "Genre");
    setNumber(track.discNumber, "Disc Number");
    setNumber(track.discCount, "Disc Count");
    setNumber(track.trackNumber, "Track Number");
    setNumber(track.trackCount, "Track Count");
    setNumber(track.year, "Year");
    setNumber(track.playCount, "Play Count");
    run.playlistEntries.push_back(
        {target, *trackId, entry,
         track.duration && *track.duration >= 0 ? *track.duration / 1000 : -1, track.artist,
         track.trackName});
}
