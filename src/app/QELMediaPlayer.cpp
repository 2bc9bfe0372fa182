/*
 * Plays a queue of media items through a backend and reports status, progress and the end of the
 * queue to a delegate. Local items are played from their own paths. When isIOSDevice() is true,
 * each item is first copied into a preview cache on a worker thread, and the next copy begins as
 * soon as a track starts loading. Otherwise the item paths are joined onto the device's mount
 * point. Copy completions come back on the player's thread and are matched against the current
 * CacheJob and m_queueGeneration, so stale copies are deleted rather than played. A timer polls
 * the backend for progress while tracks play.
 */
#include "QELMediaPlayer.h"

#include <chrono>
#include <thread>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>

#include "Clock.h"
#include "LocalizedStrings.h"
#include "Locations.h"
#include "Log.h"
#include "MediaPreviewCache.h"
#include "QELMediaPlayerDelegate.h"
#include "QELMediaPlayerProgressEventArgs.h"
#include "QELMediaPlayerSource.h"
#include "QELQtMediaPlayerBackend.h"
#include "QELTimeFormatter.h"

namespace {
// Interval for progress reports, scaled through Clock::scaledMs.
constexpr int kProgressIntervalMs = 1000;
} // namespace

// One copy of a device file into the cache. Its cancel flag is its own: it
// never touches another copy or the device's copy jobs. Shared by the player
// and the worker thread, which the player joins before it goes.
struct QELMediaPlayer::CacheJob {
    QELMediaPlayerItem item;
    // The queue generation when the copy began; _cacheFinished compares it with the current one.
    quint64 generation = 0;
    // Atomic because the worker reads it while the main thread sets it; it is handed by reference
    // to the copy call so the copy can stop early.
    std::atomic<bool> cancel{false};
    // Set when the copy is cancelled to be made again from the start.
    bool restartWhenDone = false;
};

// A null backend is replaced by the Qt backend before the signals are connected, so the
// connections always reach the backend actually used.
QELMediaPlayer::QELMediaPlayer(std::shared_ptr<QELMediaPlayerSource> deviceInterface,
                               std::unique_ptr<QELMediaPlayerBackend> backend, QObject* parent)
    : QObject(parent)
    , m_deviceInterface(std::move(deviceInterface))
    , m_backend(std::move(backend))
    , m_timeFormatter([](qint64 ms) { return QELTimeFormatter().stringForObjectValue(ms); })
{
    if (!m_backend) {
        auto qt = std::make_unique<QELQtMediaPlayerBackend>();
        qt->showVideoInWindowOfItsOwn();
        m_backend = std::move(qt);
    }
    connect(m_backend.get(), &QELMediaPlayerBackend::loaded, this,
            &QELMediaPlayer::handleMovieLoaded);
    connect(m_backend.get(), &QELMediaPlayerBackend::failed, this,
            &QELMediaPlayer::handleMovieFailed);
    connect(m_backend.get(), &QELMediaPlayerBackend::ended, this,
            &QELMediaPlayer::_moviePlayComplete);
    connect(&m_playBackProgressTimer, &QTimer::timeout, this,
            &QELMediaPlayer::_progressTimerWorker);
}

QELMediaPlayer::~QELMediaPlayer()
{
    // Cancelling first lets a running copy stop early instead of finishing before the join
    // returns.
    if (m_cacheJob)
        m_cacheJob->cancel = true;
    // The copy thread calls into the device interface, which its owner may
    // destroy as soon as the player is gone. The thread never waits for this one.
    m_cacheThreads.stopAndJoinAll();
}

void QELMediaPlayer::setDeviceInterface(std::shared_ptr<QELMediaPlayerSource> deviceInterface)
{
    m_deviceInterface = std::move(deviceInterface);
}

bool QELMediaPlayer::isIOSDevice() const
{
    // False when there is no device interface.
    return m_deviceInterface && m_deviceInterface->connectedDeviceOperatingSystem() == 1;
}

void QELMediaPlayer::status(const QString& first, const QString& second)
{
    if (m_delegate)
        m_delegate->OnStatusInformationEventAndSecondLine(first, second);
}

QString QELMediaPlayer::cachePathForDevicePath(const QString& devicePath)
{
    return mediaPreviewCachePath(devicePath);
}

// Bumping the generation makes a copy started for the previous queue start nothing when it
// finishes.
void QELMediaPlayer::setPlayQueue(const QList<QELMediaPlayerItem>& queue)
{
    m_playQueue = queue;
    ++m_queueGeneration;
}

void QELMediaPlayer::clearPlayQueueWithStop(bool stopPlayback)
{
    // Without stopPlayback the backend keeps playing what it has; only the queue and the player's
    // record of items are dropped.
    if (stopPlayback) {
        stop();
        m_playBackProgressTimer.stop();
        if (m_delegate)
            m_delegate->OnPlaybackQueueCompleted();
    }
    m_currentTrackDetail.reset();
    m_cachedTrackDetail.reset();
    m_cachedPath.clear();
    m_playQueue.clear();
    ++m_queueGeneration;
    // A copy still running belongs to the old queue: it is cut short, and its
    // completion (which still reports the end of caching) starts nothing.
    if (m_cacheJob)
        m_cacheJob->cancel = true;
}

void QELMediaPlayer::play()
{
    // Set first: an item that cannot be played clears it again.
    m_isPlaying = true;
    // With a current track the backend resumes; otherwise the next item is fetched from the queue.
    if (m_currentTrackDetail)
        m_backend->play();
    else
        _playNextItemInQueue();
}

void QELMediaPlayer::pause()
{
    m_isPlaying = false;
    m_backend->pause();
}

void QELMediaPlayer::next()
{
    // Stopping first removes the current cached file and clears the current track, which
    // _playNextItemInQueue needs before it takes the cached item.
    stop();
    _playNextItemInQueue();
}

void QELMediaPlayer::stop()
{
    m_backend->pause();
    m_backend->unload();
    m_waitingForMovie = false;
    m_currentTrackDetail.reset();
    m_isPlaying = false;
    // Only a cached copy is removed; local files and files on the mounted device are never deleted
    // here.
    if (isIOSDevice() && !m_isPlayingLocal && !m_currentPlaybackPath.isEmpty())
        QFile::remove(m_currentPlaybackPath);
}

void QELMediaPlayer::setPlaybackVolume(double volume)
{
    // Stored on the 0–100 scale and given to the backend on a 0–1 scale: 75 becomes 0.75.
    m_playbackVolume = volume;
    if (m_backend->hasMovie())
        m_backend->setVolume(static_cast<float>(volume / 100.0));
}

std::optional<QELMediaPlayerItem> QELMediaPlayer::_getNextItemFromQueue()
{
    if (m_playQueue.isEmpty())
        return std::nullopt;
    return m_playQueue.takeFirst();
}

void QELMediaPlayer::_playNextItemInQueue()
{
    // The cached detail counts too, because on a device that needs copying the next item may
    // already have left the queue and be copying.
    if (!m_cachedTrackDetail && m_playQueue.isEmpty()) {
        m_currentTrackDetail.reset();
        m_isPlaying = false;
        m_playBackProgressTimer.stop();
        if (m_delegate)
            m_delegate->OnPlaybackQueueCompleted();
        return;
    }

    QString file;
    if (m_isPlayingLocal) {
        m_currentTrackDetail = _getNextItemFromQueue();
        if (m_currentTrackDetail)
            file = m_currentTrackDetail->path;
    } else if (isIOSDevice()) {
        // Nothing copied yet: the next item is taken and copied, and _cacheComplete starts it.
        if (!m_cachedTrackDetail) {
            m_cachedPath.clear();
            status(L("PREPARINGTOPLAY"), L("PLEASEWAIT"));
            if (auto item = _getNextItemFromQueue())
                _cacheNextItem(*item);
            return;
        }
        // The cached item is still copying. Say A plays and B copies when next() is called: A is
        // stopped, B's copy is cancelled and marked to restart, and B is played when the new copy
        // completes, since no track is current.
        if (m_cacheJob) {
            status(L("PREPARINGTOPLAY"), L("PLEASEWAIT"));
            _cancelCurrentCacheOperation();
            return;
        }
        // The copy is ready. Clearing the cached detail lets the next call start another copy.
        file = m_cachedPath;
        m_currentTrackDetail = m_cachedTrackDetail;
        m_cachedTrackDetail.reset();
    } else {
        m_currentTrackDetail = _getNextItemFromQueue();
        const QString mountPoint =
            m_deviceInterface ? m_deviceInterface->standardDeviceBasePath() : QString();
        if (m_currentTrackDetail && !mountPoint.isEmpty()) {
            // The device's path is confined to the mount point.
            const QString root = QDir::cleanPath(mountPoint);
            const QString joined =
                QDir::cleanPath(root + QLatin1Char('/') + m_currentTrackDetail->path);
            if (joined.startsWith(root + QLatin1Char('/'))) {
                file = joined;
            } else {
                qCWarning(lcOrvane)
                    << "Preview: a track path leaves the device's folder; not played";
                // Nothing plays: the play button must not stay a pause sign.
                m_currentTrackDetail.reset();
                m_isPlaying = false;
                status(L("ERRORPLAYING"), QString());
            }
        }
    }
    if (!file.isEmpty())
        _startPlaybackOfFile(file);
}

void QELMediaPlayer::_cacheNextItem(const QELMediaPlayerItem& item)
{
    // Replacing m_cacheJob makes any older job's completion be ignored, because completions are
    // matched by identity.
    auto job = std::make_shared<CacheJob>();
    job->item = item;
    job->generation = m_queueGeneration;
    m_cacheJob = job;
    m_cachedTrackDetail = item;
    if (m_delegate)
        m_delegate->OnCachingStatusEvent(true);

    const QString path = cachePathForDevicePath(item.path);
    // The worker holds its own reference to the source, so setDeviceInterface cannot release it
    // mid-copy.
    std::shared_ptr<QELMediaPlayerSource> source = m_deviceInterface;
    QPointer<QELMediaPlayer> self(this);
    m_cacheThreads.start([self, job, source, path] {
        bool ok = false;
        if (source && !path.isEmpty()) {
            // A leftover file at the cache path is removed first; a partial file is removed on
            // failure or cancel.
            QFile::remove(path);
            ok = source->copyFileFromDeviceAtToLocalPath(job->item.path, path, job->cancel);
            if (!ok || job->cancel)
                QFile::remove(path);
        }
        // An empty result means the copy failed or was cancelled.
        const QString result = ok && !job->cancel ? path : QString();
        // The completion is handed back to the player's thread. If the player is gone by then, the
        // copied file is removed instead.
        QMetaObject::invokeMethod(
            self.data(),
            [self, job, result] {
                if (self)
                    self->_cacheFinished(job, result);
                else if (!result.isEmpty())
                    QFile::remove(result);
            },
            Qt::QueuedConnection);
        // No receiver left: the copy is not wanted any more.
        if (!self && !result.isEmpty())
            QFile::remove(result);
    });
}

void QELMediaPlayer::_cacheFinished(const std::shared_ptr<CacheJob>& job, const QString& path)
{
    // There are three filters, in order: a replaced job, a changed queue, and a restart request.
    if (job != m_cacheJob) {
        // A newer copy replaced this one: its file is not wanted.
        if (!path.isEmpty())
            QFile::remove(path);
        return;
    }
    // Reset before the later checks, so OnCachingStatusEvent(false) is sent for the current job
    // even when its file is discarded.
    m_cacheJob.reset();
    if (m_delegate)
        m_delegate->OnCachingStatusEvent(false);
    if (job->generation != m_queueGeneration) {
        // The queue was cleared or replaced meanwhile: start nothing of it.
        if (!path.isEmpty())
            QFile::remove(path);
        return;
    }
    if (job->restartWhenDone) {
        // Cancelled to be copied again from the start; that copy starts it.
        if (!path.isEmpty())
            QFile::remove(path);
        // The restarted copy gets the current generation and becomes the new m_cacheJob.
        _cacheNextItem(job->item);
        return;
    }
    _cacheComplete(path);
}

void QELMediaPlayer::_cacheComplete(const QString& path)
{
    if (path.isEmpty()) {
        // A failed copy stops playback and reports an error; it does not move on to the next item
        // by itself.
        stop();
        // Forget the item that failed, so that the next play moves on.
        m_cachedTrackDetail.reset();
        m_cachedPath.clear();
        status(L("ERRORPLAYING"), QString());
        return;
    }
    m_cachedPath = path;
    // While a track is current, the copy waits in m_cachedPath and m_cachedTrackDetail until
    // _playNextItemInQueue takes it; otherwise it plays at once.
    if (!m_currentTrackDetail) {
        m_currentTrackDetail = m_cachedTrackDetail;
        m_cachedTrackDetail.reset();
        _startPlaybackOfFile(path);
    }
}

void QELMediaPlayer::_cancelCurrentCacheOperation()
{
    // Sets flags only; the worker notices cancel and _cacheFinished does the restart.
    if (!m_cacheJob)
        return;
    m_cacheJob->restartWhenDone = true;
    m_cacheJob->cancel = true;
}

void QELMediaPlayer::_startPlaybackOfFile(const QString& path)
{
    // handleMovieLoaded acts only while this flag is set, so a load signal arriving after stop()
    // is ignored.
    m_waitingForMovie = true;
    m_backend->load(path);
    m_currentPlaybackPath = path;
    // The next copy starts as soon as a track is loading, and only when none is running, so at
    // most one copy runs at a time.
    if (isIOSDevice() && !m_isPlayingLocal && !m_playQueue.isEmpty() && !m_cacheJob) {
        if (auto item = _getNextItemFromQueue())
            _cacheNextItem(*item);
    }
}

void QELMediaPlayer::handleMovieLoaded()
{
    if (!m_waitingForMovie)
        return;
    m_waitingForMovie = false;
    // The stored volume is applied to each newly loaded movie, because setPlaybackVolume only
    // reaches a movie that is already loaded.
    if (m_playbackVolume)
        m_backend->setVolume(static_cast<float>(*m_playbackVolume / 100.0));
    m_backend->play();
    m_isPlaying = true;
    // Started once and kept running between tracks; it stops only when the queue ends or is
    // cleared with a stop.
    if (!m_playBackProgressTimer.isActive())
        m_playBackProgressTimer.start(Clock::scaledMs(kProgressIntervalMs));
    if (m_delegate && m_currentTrackDetail)
        m_delegate->OnStartPlaybackEventWithTrackDetails(*m_currentTrackDetail);
}

// A failure does not advance to the next item; the queue stays where it is.
void QELMediaPlayer::handleMovieFailed(const QString& reason)
{
    m_waitingForMovie = false;
    qCWarning(lcOrvane).noquote() << m_currentPlaybackPath;
    qCWarning(lcOrvane).noquote() << QStringLiteral("Playback failure - %1").arg(reason);
    m_backend->unload();
    // Nothing plays: the play button must not stay a pause sign.
    m_isPlaying = false;
    status(L("ERRORPLAYING"), L("REASONFORPLAYBACKFAILURE").arg(reason));
}

void QELMediaPlayer::_moviePlayComplete()
{
    // A finished track's cached copy is removed in the device case before the next item is
    // started.
    if (!m_currentPlaybackPath.isEmpty() && isIOSDevice() && !m_isPlayingLocal)
        QFile::remove(m_currentPlaybackPath);
    m_currentTrackDetail.reset();
    _playNextItemInQueue();
}

void QELMediaPlayer::_progressTimerWorker()
{
    // Without a movie, both times are 0.
    const qint64 current = m_backend->hasMovie() ? m_backend->currentTime() : 0;
    const qint64 duration = m_backend->hasMovie() ? m_backend->duration() : 0;
    QELMediaPlayerProgressEventArgs args(current, duration);
    if (m_currentTrackDetail) {
        args.setTrackName(m_currentTrackDetail->trackName);
        args.setArtist(m_currentTrackDetail->artist);
        args.setPersistentID(m_currentTrackDetail->persistentID);
    }
    if (m_timeFormatter) {
        args.setTimeCurrent(m_timeFormatter(current));
        // Clamped at 0, so a current time of 1500 past a duration of 1200 shows 0 remaining rather
        // than a negative value.
        args.setTimeRemaining(m_timeFormatter(std::max<qint64>(0, duration - current)));
    }
    if (m_delegate)
        m_delegate->OnPlaybackProgress(args);
}
