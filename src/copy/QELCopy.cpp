#include "QELCopy.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "Clock.h"
#include "CopyFailure.h"
#include "ExitCleanup.h"
#include "FolderMediaLibraryHost.h"
#include "Log.h"
#include "QELCopyDelegate.h"
#include "QELCopyItemBeginEventArgs.h"
#include "QELITunesInformation.h"
#include "RunningJobs.h"

namespace {

// Copied are at most the items that neither failed nor were rightly left
// out: a failure counted beside the queue (pages lost when they were saved
// at the end) must not leave a left-out item counted as a copy.
void capCopied(QELCopyOutcome& outcome)
{
    const quint64 notCopied =
        quint64(outcome.failed) + outcome.goneItems + outcome.passedOver + outcome.skippedItems;
    const quint32 room = notCopied < outcome.itemCount ? quint32(outcome.itemCount - notCopied) : 0;
    outcome.copied = std::min(outcome.copied, room);
}

// How often a run's progress may wake the main thread: a bar drawn more often
// than this looks no smoother.
constexpr std::chrono::milliseconds kProgressInterval(50);

qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The job and run of the worker running on this thread, if any.
thread_local const QELCopy* t_workerJob = nullptr;
thread_local quint64 t_workerRun = 0;

// The folder of a library file named by an "iTunesRecentDatabases" entry (a
// URL, or an absolute path); empty when the entry names no absolute path.
QString folderOfLibraryFile(const QString& entry)
{
    QString path;
    if (QDir::isAbsolutePath(entry)) {
        path = entry;
    } else {
        const QUrl url(entry, QUrl::TolerantMode);
        if (!url.isValid())
            return {};
        path = url.isLocalFile() ? url.toLocalFile() : url.path(QUrl::FullyDecoded);
    }
    if (!QDir::isAbsolutePath(path))
        return {};
    return QFileInfo(QDir::cleanPath(path)).path();
}

} // namespace

QELCopy::QELCopy(QObject* parent)
    : QObject(parent)
{
}

QELCopy::~QELCopy() { stopWorkers(); }

void QELCopy::stopWorkers()
{
    // The run's end will never be delivered now: a run still going did not finish.
    RunningJobs::instance().ended(this, false);
    m_cancel = true;
    ++m_run;
    m_workers.stopAndJoinAll();
}

QVariantList QELCopy::itemQueue() const
{
    std::lock_guard lock(m_mutex);
    return m_itemQueue;
}

void QELCopy::setItemQueue(const QVariantList& items)
{
    std::lock_guard lock(m_mutex);
    m_itemQueue = items;
    m_itemCount = static_cast<quint32>(
        std::min<qsizetype>(items.size(), std::numeric_limits<quint32>::max()));
    m_itemNumber = 0;
}

void QELCopy::setMediaLibraryHost(std::shared_ptr<MediaLibraryHost> host)
{
    std::lock_guard lock(m_mutex);
    m_host = std::move(host);
    m_iTunesLibraryBasePath.clear();
}

std::shared_ptr<MediaLibraryHost> QELCopy::mediaLibraryHost()
{
    std::lock_guard lock(m_mutex);
    if (!m_host)
        m_host = std::make_shared<FolderMediaLibraryHost>();
    return m_host;
}

void QELCopy::startCopy()
{
    RunningJobs::instance().started(
        this, [this] { cancelCopy(); }, baseCopyPath());
    ++m_run;
    m_cancel = false;
    m_userCancelled = false;
    m_stopped = false;
    m_deviceGone = false;
    m_failedItemCount = 0;
    m_failedItems = 0;
    m_failedOutsideItems = 0;
    m_currentItemFailed = false;
    m_passedOver = 0;
    m_skippedItems = 0;
    m_currentItemSkipped = false;
    m_firstFailure = int(CopyFailure::None);
    m_copiedCount = -1;
    m_goneItems = 0;
    m_lostItems = 0;
    m_runBytes = 0;
    m_bytesBeforeItem = 0;
    m_itemBytes = 0;
    m_itemBytesMoved = 0;
    {
        std::lock_guard lock(m_mutex);
        m_passedOverReason.clear();
        m_skipped.clear();
        m_missingParts.clear();
        m_madeFolders.clear();
        m_failureFolder.clear();
        m_itemFiles.clear();
        m_itemArgs = QELCopyItemBeginEventArgs();
    }
    m_workers.reapFinished();
}

void QELCopy::deviceDeparted()
{
    if (!RunningJobs::instance().isRunning(this))
        return;
    qCWarning(lcOrvane) << "The device left during a copy, after" << m_itemNumber.load() << "of"
                        << m_itemCount.load() << "items";
    m_deviceGone = true;
    if (!CopyFailures::stopsTheRun(static_cast<CopyFailure>(m_firstFailure.load())))
        m_firstFailure = int(CopyFailure::DeviceDisconnected);
    m_stopped = true;
    // As a cancel stops it: at its next item, or inside a file at its next block.
    cancelCopy();
    m_userCancelled = false;
}

QELCopyOutcome QELCopy::outcome() const
{
    QELCopyOutcome outcome;
    outcome.itemCount = m_itemCount + m_failedOutsideItems;
    outcome.failed = m_failedItems + m_failedOutsideItems;
    outcome.passedOver = m_passedOver;
    outcome.skippedItems = m_skippedItems;
    outcome.firstFailure = static_cast<CopyFailure>(m_firstFailure.load());
    outcome.stopped = m_stopped;
    outcome.cancelled = m_userCancelled && !outcome.stopped;
    outcome.goneItems = m_goneItems;
    {
        std::lock_guard lock(m_mutex);
        outcome.passedOverReason = m_passedOverReason;
        outcome.skipped = m_skipped;
        outcome.missingParts = m_missingParts;
        outcome.folder = m_failureFolder.isEmpty() ? m_baseCopyPath : m_failureFolder;
    }
    // The item in hand when the user cancelled counts as copied unless the
    // cancel cut it short (its partial file is gone) or it had failed.
    quint32 finished = m_itemNumber;
    if (finished > 0 && m_cancel && !m_currentItemFailed && !m_currentItemSkipped
        && (m_deviceGone ? CopyFailures::last() != CopyFailure::None
                         : !outcome.stopped && CopyFailures::last() == CopyFailure::Cancelled))
        --finished;
    outcome.failed += m_lostItems;
    const quint32 notCopied =
        outcome.failed + outcome.goneItems + outcome.passedOver + outcome.skippedItems;
    outcome.copied = finished > notCopied ? finished - notCopied : 0;
    if (const qint64 placed = m_copiedCount; placed >= 0)
        outcome.copied = quint32(placed);
    // A job that counts failures without taking items from the queue (a
    // folder it cannot use counts them all).
    outcome.failed =
        std::max(outcome.failed, std::min(m_failedItemCount.load(), outcome.itemCount));
    capCopied(outcome);
    return outcome;
}

QString QELCopy::baseCopyPath() const
{
    std::lock_guard lock(m_mutex);
    return m_baseCopyPath;
}

void QELCopy::setBaseCopyPath(const QString& path)
{
    std::lock_guard lock(m_mutex);
    m_baseCopyPath = path;
}

std::optional<QVariant> QELCopy::_getNextItemFromQueue()
{
    QVariant item;
    quint32 number = 0;
    {
        std::lock_guard lock(m_mutex);
        // Checked under the lock: a view that cancels and then sets a new
        // queue must never see a worker of the old run take an item of the
        // new one.
        if (m_cancel || callersRun() != m_run || m_itemQueue.isEmpty())
            return std::nullopt;
        item = m_itemQueue.takeFirst();
        number = ++m_itemNumber;
        // The item before is done with, whatever became of it.
        m_bytesBeforeItem += m_itemBytes.exchange(0);
        m_itemBytesMoved = 0;
        // The reason noted for an item is that item's own.
        m_currentItemFailed = false;
        m_currentItemSkipped = false;
        CopyFailures::clear();
    }
    if (m_itemTakenHook)
        m_itemTakenHook(number);
    return item;
}

void QELCopy::setItemTakenHook(ItemTakenHook hook) { m_itemTakenHook = std::move(hook); }

bool QELCopy::_isCancelled() const { return m_cancel || callersRun() != m_run; }

quint64 QELCopy::callersRun() const { return t_workerJob == this ? t_workerRun : m_run.load(); }

void QELCopy::_startWorker(std::function<void()> work)
{
    const quint64 run = m_run;
    m_workers.start([this, run, work = std::move(work)] {
        t_workerJob = this;
        t_workerRun = run;
        CopyFailures::setThreadCancelFlag(&m_cancel);
        CopyByteMeter::setThreadMeter(this);
        try {
            work();
        } catch (...) {
            _callAllItemsCopiedDelegate(); // so the view does not wait for the run forever
            t_workerJob = nullptr;
            CopyFailures::setThreadCancelFlag(nullptr);
            CopyByteMeter::setThreadMeter(nullptr);
            throw; // logged by the worker list
        }
        t_workerJob = nullptr;
        CopyFailures::setThreadCancelFlag(nullptr);
        CopyByteMeter::setThreadMeter(nullptr);
    });
}

void QELCopy::_itemCouldNotBeCopied()
{
    const CopyFailure noted = CopyFailures::last();
    _itemCouldNotBeCopied(noted == CopyFailure::None ? CopyFailure::Failed : noted);
}

void QELCopy::_itemCouldNotBeCopied(CopyFailure reason)
{
    if (callersRun() != m_run)
        return;
    ++m_failedItemCount;
    // A failure before the first item (an entry a folder listing could not
    // read) is one more thing not copied, beside the items of the queue.
    if (m_itemNumber == 0)
        ++m_failedOutsideItems;
    else if (!m_currentItemFailed.exchange(true))
        ++m_failedItems;
    int none = int(CopyFailure::None);
    m_firstFailure.compare_exchange_strong(none, int(reason));
    if (CopyFailures::stopsTheRun(reason)) {
        qCWarning(lcOrvane) << "The copy stops after" << m_itemNumber.load() << "of"
                            << m_itemCount.load() << "items: the disk or the device is full, "
                            << "or the device is gone";
        // A disk that is full stays full, a device that left stays away:
        // every further item would fail too.
        if (!CopyFailures::stopsTheRun(static_cast<CopyFailure>(m_firstFailure.load())))
            m_firstFailure = int(reason);
        m_stopped = true;
        m_cancel = true;
    }
}

void QELCopy::_itemsPassedOver(quint32 count, const QString& reason)
{
    if (callersRun() != m_run || count == 0)
        return;
    m_passedOver += count;
    std::lock_guard lock(m_mutex);
    if (m_passedOverReason.isEmpty())
        m_passedOverReason = reason;
}

void QELCopy::_itemSkipped(const char* countedKey)
{
    if (callersRun() != m_run)
        return;
    if (!m_currentItemSkipped.exchange(true))
        ++m_skippedItems;
    _partsSkipped(1, countedKey);
}

void QELCopy::_itemsSkipped(quint32 count, const char* countedKey)
{
    if (callersRun() != m_run || count == 0)
        return;
    m_skippedItems += count;
    _partsSkipped(count, countedKey);
}

void QELCopy::_setCopiedCount(quint32 count)
{
    if (callersRun() == m_run)
        m_copiedCount = count;
}

void QELCopy::_partsSkipped(quint32 count, const char* countedKey)
{
    if (callersRun() != m_run || count == 0)
        return;
    const QString key = QString::fromLatin1(countedKey);
    std::lock_guard lock(m_mutex);
    for (auto& [kind, n] : m_skipped) {
        if (kind == key) {
            n += count;
            return;
        }
    }
    m_skipped.append({key, count});
}

void QELCopy::_partsMissing(const QString& text)
{
    if (callersRun() != m_run || text.isEmpty())
        return;
    std::lock_guard lock(m_mutex);
    m_missingParts.append(text);
}

bool QELCopy::_destinationUsable(const QString& folder)
{
    // A folder that went missing (a disk unplugged) is told, not made anew
    // somewhere the user did not choose.
    const CopyFailure problem = CopyFailures::checkFolder(folder);
    if (problem == CopyFailure::None) {
        // What a copy cut short by a kill left behind goes now: only files
        // of runs that have ended, in the folders they noted.
        ExitCleanup::removeAbandonedTemporaries();
        return true;
    }
    qCWarning(lcOrvane) << "Nothing copied, the folder cannot be used:" << folder;
    _destinationFailed(problem);
    return false;
}

void QELCopy::_destinationFailed(CopyFailure why)
{
    if (callersRun() != m_run)
        return;
    m_firstFailure = int(why);
    m_stopped = true;
    m_cancel = true;
    // None of the run's items could be copied.
    m_failedItemCount = std::max(m_failedItemCount.load(), m_itemCount.load());
}

void QELCopy::_madeFolder(const QString& folder)
{
    std::lock_guard lock(m_mutex);
    m_madeFolders.append(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
}

void QELCopy::_setFailureFolder(const QString& folder)
{
    if (callersRun() != m_run)
        return;
    std::lock_guard lock(m_mutex);
    m_failureFolder = folder;
}

void QELCopy::_itemFilesBegin(const AtomicFileBatch& batch, bool ofItem)
{
    if (callersRun() != m_run)
        return;
    std::lock_guard lock(m_mutex);
    m_itemFiles.emplace_back(batch.placedCount(), ofItem ? m_itemNumber.load() : 0);
}

bool QELCopy::_commitRunFiles(AtomicFileBatch& batch)
{
    QString error;
    const bool committed = batch.commit(&error);
    if (committed)
        return true;
    qCWarning(lcOrvane).noquote() << "Not every copied file reached the disk:" << error;
    if (callersRun() != m_run)
        return false;
    std::vector<std::pair<qsizetype, quint32>> starts;
    {
        std::lock_guard lock(m_mutex);
        starts.swap(m_itemFiles);
    }
    // Each item is counted once, however many of its files went.
    QList<quint32> counted;
    for (const AtomicFileBatch::Lost& file : batch.lost()) {
        qCWarning(lcOrvane).noquote() << "A copied file is not in the folder:" << file.error;
        const auto after = std::upper_bound(
            starts.begin(), starts.end(), file.index,
            [](qsizetype index, const auto& start) { return index < start.first; });
        const quint32 item = after == starts.begin() ? 0 : std::prev(after)->second;
        if (item == 0 || counted.contains(item))
            continue;
        counted.append(item);
        if (file.failure == CopyFailure::MovedAway) {
            ++m_goneItems;
            continue;
        }
        ++m_lostItems;
        int none = int(CopyFailure::None);
        m_firstFailure.compare_exchange_strong(none, int(file.failure));
    }
    return false;
}

bool QELCopy::_initiateITunesApplication()
{
    mediaLibraryHost();
    return !_getITunesLibraryPath().isEmpty();
}

QString QELCopy::_getITunesLibraryPath()
{
    const std::shared_ptr<MediaLibraryHost> host = mediaLibraryHost();
    {
        std::lock_guard lock(m_mutex);
        if (!m_iTunesLibraryBasePath.isEmpty())
            return m_iTunesLibraryBasePath;
    }

    QString folder;
    const QStringList recent = host->recentDatabases();
    if (!recent.isEmpty()) {
        // Each entry that names a library file replaces the one before it.
        for (const QString& entry : recent) {
            const QString libraryFolder = folderOfLibraryFile(entry);
            if (!libraryFolder.isEmpty())
                folder = libraryFolder + QStringLiteral("/iTunes Media");
        }
    } else {
        // The media folder inside the library folder, as in the branch above.
        folder = QELITunesInformation::iTunesLibraryBasePath(*host);
        if (!folder.isEmpty())
            folder += QStringLiteral("/iTunes Media");
    }

    std::lock_guard lock(m_mutex);
    m_iTunesLibraryBasePath = folder;
    return folder;
}

void QELCopy::_setRunByteCount(quint64 bytes)
{
    if (callersRun() == m_run)
        m_runBytes = bytes;
}

void QELCopy::_setItemByteCount(quint64 bytes)
{
    if (callersRun() == m_run)
        m_itemBytes = bytes;
}

quint64 QELCopy::bytesCopied() const
{
    const quint64 total = m_runBytes;
    const quint64 done = m_bytesBeforeItem + std::min(m_itemBytesMoved.load(), m_itemBytes.load());
    return std::min(done, total);
}

void QELCopy::bytesMoved(quint64 bytes)
{
    if (m_runBytes == 0 || _isCancelled())
        return;
    m_itemBytesMoved += bytes;
    const qint64 now = steadyMs();
    qint64 last = m_lastProgressPost;
    if (now - last < Clock::scaled(kProgressInterval).count())
        return;
    // One worker posts per interval even if several copy at once.
    if (m_lastProgressPost.compare_exchange_strong(last, now))
        postProgress(bytesCopied());
}

void QELCopy::postProgress(quint64 bytes)
{
    QELCopyItemBeginEventArgs args;
    {
        std::lock_guard lock(m_mutex);
        args = m_itemArgs;
    }
    // Bytes before any item's start (a run whose items were all passed over)
    // belong to no item the receiver was told of.
    if (args.itemCount() == 0)
        return;
    args.setBytesCopied(bytes);
    args.setByteCount(m_runBytes);
    args.setProgressStep(true);
    const quint64 run = callersRun();
    QMetaObject::invokeMethod(
        this,
        [this, args, run] {
            // A cancelled run tells nothing more until its end: the panel
            // says it is stopping.
            if (run != m_run || m_cancel || !m_delegate)
                return;
            m_delegate->OnItemCopyProgressEvent(args);
        },
        Qt::QueuedConnection);
}

QELCopyItemBeginEventArgs QELCopy::_itemBeginArgs(QELCopyItemBeginEventArgs args)
{
    args.setItemNumber(m_itemNumber);
    args.setItemCount(m_itemCount);
    if (m_runBytes > 0) {
        args.setBytesCopied(bytesCopied());
        args.setByteCount(m_runBytes);
    }
    if (callersRun() == m_run) {
        std::lock_guard lock(m_mutex);
        m_itemArgs = args;
        m_lastProgressPost = steadyMs();
    }
    return args;
}

void QELCopy::_callOnItemCopyBeginEventWith(QELCopyItemBeginEventArgs args)
{
    args = _itemBeginArgs(args);
    const quint64 run = callersRun();
    QMetaObject::invokeMethod(
        this, [this, args, run] { _workerOnItemCopyBeginEvent(args, run); }, Qt::QueuedConnection);
}

void QELCopy::_workerOnItemCopyBeginEvent(const QELCopyItemBeginEventArgs& args, quint64 run)
{
    if (run != m_run || !m_delegate)
        return;
    m_delegate->OnItemCopyBeginEvent(args);
}

void QELCopy::_callAllItemsCopiedDelegate()
{
    const int copyType = _copyType;
    const quint64 run = callersRun();
    const quint32 notCopied = m_failedItemCount;
    QStringList made;
    if (run == m_run) {
        std::lock_guard lock(m_mutex);
        made.swap(m_madeFolders);
    }
    // The deepest first, so that a folder emptied of empty folders goes too;
    // rmdir removes only what is empty.
    std::sort(made.begin(), made.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& folder : std::as_const(made))
        QDir().rmdir(folder);
    const QELCopyOutcome result = outcome();
    // A run that went through all its items ends its bar full, whatever the
    // items' own fates were.
    if (run == m_run && m_runBytes > 0 && !m_cancel && m_itemNumber > 0)
        postProgress(m_runBytes);
    QMetaObject::invokeMethod(
        this,
        [this, copyType, run, notCopied, result] {
            _workerOnAllItemsCopied(copyType, run, notCopied, result);
        },
        Qt::QueuedConnection);
}

void QELCopy::_workerOnAllItemsCopied(int copyType, quint64 run, quint32 notCopied,
                                      const QELCopyOutcome& result)
{
    if (run != m_run)
        return;
    QELCopyOutcome outcome = result;
    // A job that counts failures without taking items from the queue.
    outcome.failed = std::max(outcome.failed, std::min(notCopied, outcome.itemCount));
    capCopied(outcome);
    // Off the list before the receiver hears of it: a window waiting to quit
    // must not wait for a job that has ended, nor quit over one that did not
    // finish (a run given nothing to do has nothing left undone).
    RunningJobs::instance().ended(this, outcome.itemCount == 0 || outcome.finishedRightly());
    if (!m_delegate)
        return;
    m_delegate->OnAllItemsCopiedEventWithOutcome(copyType, notCopied, outcome);
}
