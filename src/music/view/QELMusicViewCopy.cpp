// SPDX-License-Identifier: GPL-3.0-or-later
// The music view's copy and transfer: the requests, the jobs and their events.
#include <algorithm>
#include <climits>

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEasingCurve>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "Clock.h"
#include "CopyFailure.h"
#include "LocalizedStrings.h"
#include "Log.h"
#include "MusicNotInLibraryReport.h"
#include "MusicViewModels.h"
#include "QELArtworkITunesPurchases.h"
#include "QELCopyHistory.h"
#include "QELCopyItemEndEventArgs.h"
#include "QELCopyMusic.h"
#include "QELCopyOutcome.h"
#include "QELDeviceCategoryContentViewDelegate.h"
#include "QELDeviceImageLibraryReader.h"
#include "QELDeviceInterface.h"
#include "QELDeviceMediaLibrary.h"
#include "QELITunesLibrary.h"
#include "QELMusicView.h"
#include "QELMusicViewParts.h"
#include "QELPreferences.h"
#include "QELTransferMusic.h"
#include "RunningJobs.h"

using namespace MusicView;
using namespace MusicViewParts;

// --- Requests ---

QELCopyMusic* QELMusicView::copyMusic()
{
    if (!m_copyMusic) {
        m_copyMusic = m_makeCopyJob();
        reportCopyJob(
            m_copyMusic.get(), L("COPYINGTOMAC"),
            [this](int copyType, quint32 notCopied, const QELCopyOutcome& outcome) {
                copyJobEnded(copyType, notCopied, outcome);
            },
            [this](const QELCopyItemEndEventArgs& args) { copyItemEnded(args); });
        m_copyMusic->setDeviceInteface(deviceInterface());
        m_copyMusic->setDeviceImageLibrary(m_artworkLibrary.get());
    }
    return m_copyMusic.get();
}

QELTransferMusic* QELMusicView::transferMusic()
{
    if (!m_transferMusic) {
        m_transferMusic = m_makeTransferJob();
        reportCopyJob(
            m_transferMusic.get(), L("COPYINGTOITUNES"),
            [this](int copyType, quint32 notCopied, const QELCopyOutcome& outcome) {
                copyJobEnded(copyType, notCopied, outcome);
            },
            [this](const QELCopyItemEndEventArgs& args) { copyItemEnded(args); });
        m_transferMusic->setDeviceInteface(deviceInterface());
        m_transferMusic->setDeviceImageLibrary(m_artworkLibrary.get());
        // The library the index reads is the one tracks go into.
        if (m_iTunesLibrary && m_iTunesLibrary->host())
            m_transferMusic->setMediaLibraryHost(m_iTunesLibrary->host());
    }
    return m_transferMusic.get();
}

void QELMusicView::RequestCopy()
{
    // Also from the list's own menu: a list not read has nothing to copy.
    if (!answers(Copy))
        return;
    QELCopyMusic* job = copyMusic();
    // The folder as the preferences hold it now, not as they were at the first copy.
    job->setBaseCopyPath(QELPreferences::CopyToMacSaveFolder());
    const QList<PlaylistPtr> playlists = selectedPlaylists();
    QString name;
    if (!playlists.isEmpty() && !isYes(playlists.constFirst()->isLibraryType))
        name = playlists.constFirst()->name;
    job->setPlaylistName(name);
    if (QELPreferences::ShowSetCopyLocationBeforeCopy()) {
        m_saveLocationField->setText(QELPreferences::CopyToMacSaveFolder());
        m_saveLocationShowAgain->setChecked(true);
        m_saveLocationPanel->open();
        return;
    }
    startCopyOf(localTracks(_getSelectedTracks()));
}

void QELMusicView::startCopyOf(const QList<TrackDetailPtr>& tracks)
{
    QVariantList items;
    items.reserve(tracks.size());
    for (const TrackDetailPtr& track : tracks)
        items << QVariant::fromValue(track);
    runCopyJob(copyMusic(), items);
}

void QELMusicView::saveLocationBrowseButtonClicked()
{
    const QString folder = m_chooseFolder(m_saveLocationPanel, m_saveLocationField->text());
    if (!folder.isEmpty() && !retired())
        m_saveLocationField->setText(folder);
}

void QELMusicView::saveLocationContinueButtonClicked()
{
    const QString folder = m_saveLocationField->text().trimmed();
    {
        QSettings settings(QStringLiteral("Orvane"), QStringLiteral("Orvane"));
        // An emptied field would send the copies nowhere in particular.
        if (!folder.isEmpty())
            settings.setValue(QELPreferences::kCopyToMacSaveFolder, folder);
    }
    QELPreferences::setShowSetCopyLocationBeforeCopy(m_saveLocationShowAgain->isChecked());
    m_saveLocationPanel->hide();
    QELCopyMusic* job = copyMusic();
    job->setBaseCopyPath(QELPreferences::CopyToMacSaveFolder());
    startCopyOf(localTracks(_getSelectedTracks()));
}

void QELMusicView::saveLocationButtonCancelClicked() { m_saveLocationPanel->hide(); }

void QELMusicView::RequestTransfer()
{
    _transferTracksWithinPlaylists(_getSelectedTracks(), selectedPlaylists());
}

void QELMusicView::_transferTracksWithinPlaylists(const QList<TrackDetailPtr>& tracks,
                                                  const QList<PlaylistPtr>& playlists)
{
    const QList<TrackDetailPtr> local = localTracks(tracks);
    if (local.isEmpty() || !m_mediaLibrary || !answers(Transfer))
        return;
    transferMusic();
    // The device's order comes from the store: read on a worker.
    ++m_pendingJobs;
    queuingTransferStarted();
    m_workers.start([this, local, playlists, library = m_mediaLibrary] {
        const QVariantList items =
            QELTransferMusic::itemsForTransferOfTracksWithinPlaylists(*library, local, playlists);
        QMetaObject::invokeMethod(
            this,
            [this, items] {
                --m_pendingJobs;
                startTransferJob(items);
            },
            Qt::QueuedConnection);
    });
}

void QELMusicView::queuingTransferStarted()
{
    if (m_queuingTransfers++ == 0)
        m_queuedTransferCancelled = false;
}

void QELMusicView::startTransferJob(const QVariantList& items)
{
    QELTransferMusic* job = transferMusic();
    runCopyJob(job, items);
    // A cancel that came while the items were queued stops the job before its
    // first item, so that it ends as cancelled rather than running on.
    if (--m_queuingTransfers == 0 && m_queuedTransferCancelled)
        job->cancelCopy();
}

void QELMusicView::RequestBackUp()
{
    if (!m_mediaLibrary || !answers(BackUp))
        return;
    // Building the queue of a large library takes a while: the panel offers
    // the cancel from the start.
    if (delegate())
        delegate()->OnCopyStepEvent(L("PREPARINGFORBACKUP"), QString());
    transferMusic();
    // The queue is built on a worker; the job is filled and started here.
    ++m_pendingJobs;
    queuingTransferStarted();
    m_workers.start([this, library = m_mediaLibrary, iCloud = showingICloudItems()] {
        const QVariantList items = QELTransferMusic::itemsForBackUp(*library, iCloud);
        QMetaObject::invokeMethod(
            this,
            [this, items] {
                --m_pendingJobs;
                startTransferJob(items);
            },
            Qt::QueuedConnection);
    });
}

void QELMusicView::RequestCancelCopy()
{
    if (m_queuingTransfers > 0)
        m_queuedTransferCancelled = true;
    cancelCopyJobs();
}

void QELMusicView::copyItemEnded(const QELCopyItemEndEventArgs& args)
{
    // On the job's worker: the history writes its file here, off the GUI
    // thread; the lists follow on the GUI thread.
    const QString id = args.itemId();
    const bool ok = args.statusOK();
    QMetaObject::invokeMethod(
        this,
        [this, id, ok] {
            if (!m_history)
                return;
            ++m_pendingJobs;
            runHistoryJob([this, history = m_history, id, ok] {
                history->RecordCopyHistoryForItemWithSucess(id, ok);
                QMetaObject::invokeMethod(
                    this, [this] { _historyJobDone(); }, Qt::QueuedConnection);
            });
        },
        Qt::QueuedConnection);
}

void QELMusicView::copyJobEnded(int copyType, quint32 notCopied, const QELCopyOutcome& outcome)
{
    // The history goes to the device before a quit that waits for this copy
    // lets the device go: it is on the running jobs from the copy's end until
    // it is written (or dropped with the view).
    std::shared_ptr<void> registration;
    if (m_history) {
        const QString kind = CopyFailures::deviceKind();
        registration = std::shared_ptr<void>(new char, [](void* key) {
            RunningJobs::instance().ended(key);
            delete static_cast<char*>(key);
        });
        RunningJobs::instance().startedEndWork(registration.get(),
                                               L("COPYHISTORYBEINGWRITTEN").arg(kind),
                                               L("COPYHISTORYNOTWRITTENATQUIT").arg(kind));
    }
    // Queued now, not from the event loop: the item ends before this event
    // have queued their marks already, and a departure may retire the view
    // before another hop comes back to it, which would drop the write.
    commitHistory(std::move(registration));
    ++m_pendingJobs;
    QMetaObject::invokeMethod(
        this,
        [this] {
            --m_pendingJobs;
            _updateDynamicPlaylists();
            // A Copy to Music changed the computer's library: the report
            // of what it lacks is made anew when it is chosen next.
            m_notInITunesStale = true;
        },
        Qt::QueuedConnection);
    if (delegate())
        delegate()->OnAllItemsCopiedEventWithOutcome(copyType, notCopied, outcome);
}
