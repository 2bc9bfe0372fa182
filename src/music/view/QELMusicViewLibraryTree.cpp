// SPDX-License-Identifier: GPL-3.0-or-later
// The music view's library tree: the source list of playlists and its selection.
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
#include "LocalizedStrings.h"
#include "Log.h"
#include "MusicNotInLibraryReport.h"
#include "MusicViewModels.h"
#include "QELArtworkITunesPurchases.h"
#include "QELCopyHistory.h"
#include "QELCopyItemBeginEventArgs.h"
#include "QELCopyItemEndEventArgs.h"
#include "QELCopyMusic.h"
#include "QELDeviceCategoryContentViewDelegate.h"
#include "QELDeviceImageLibraryReader.h"
#include "QELDeviceInterface.h"
#include "QELDeviceMediaLibrary.h"
#include "QELITunesLibrary.h"
#include "QELMusicView.h"
#include "QELMusicViewParts.h"
#include "QELPreferences.h"
#include "QELTransferMusic.h"

using namespace MusicView;
using namespace MusicViewParts;

// --- Source list ---

void QELMusicView::RefreshSourceList()
{
    if (!m_mediaLibrary) {
        showNoMusicPage();
        return;
    }
    // Each call takes a new generation. applySourceList adopts the shared history and report lists
    // from any result, but lays out the page only for the result whose generation is still
    // current. So if two refreshes run close together, only the second one rebuilds the tree.
    const quint64 generation = ++m_sourceGeneration;
    const bool showICloud = QELPreferences::showItemsInICloud();
    // History creation is tried once per view. The flag is set here, before the worker runs, so a
    // failed attempt is not retried at later rebuilds.
    const bool makeHistory = !m_historyTried;
    m_historyTried = true;
    // The result starts out holding the view's current report lists and history, so the worker
    // reuses them instead of making new ones. It travels back to the GUI thread by a queued call.
    auto reports = std::make_shared<SourceResult>();
    reports->copied = m_itemsCopied;
    reports->notCopied = m_itemsNotCopied;
    reports->notInLibrary = m_notInITunes;
    reports->history = m_history;
    // A rebuild makes the NOTINITUNES list anew: it is computed again when chosen.
    m_report->cancel();
    // The NOTINITUNES report counts as not generated, so choosing it next computes it again.
    m_notInITunesGenerated = false;
    // The library and device pointers are captured when the call is made, so the worker keeps
    // using those even if the view's own members change meanwhile.
    m_workers.start([this, generation, showICloud, makeHistory, library = m_mediaLibrary,
                     device = deviceInterface(), result = reports] {
        result->generation = generation;
        // This runs only on the first attempt and only with a device. Otherwise result->history
        // stays the copy taken from m_history.
        if (makeHistory && device) {
            QString why;
            std::unique_ptr<QELCopyHistory> history =
                QELCopyHistory::create(device, kHistoryName, &why);
            // Marks an earlier connection could not put on the device were
            // kept on this computer: they go there now.
            if (history && history->hasRowsNotOnDevice()) {
                QString notWritten;
                // On failure, notWritten holds the reason. The marks stay on this computer and the
                // failure is only logged.
                if (history->CommitHistoryToDevice(&notWritten))
                    qCInfo(lcOrvane)
                        << "The copy marks kept on this computer are on the device now";
                else
                    qCWarning(lcOrvane).noquote()
                        << "The copy marks kept on this computer stay kept:" << notWritten;
            }
            // A failed creation reports its reason as historyFailure. An empty reason becomes "no
            // store", so applySourceList's isEmpty test still sees the failure.
            if (history)
                result->history = std::move(history);
            else
                result->historyFailure = why.isEmpty() ? QStringLiteral("no store") : why;
        }
        // An empty library skips the reports and the grouping, and applySourceList then shows the
        // no-music page.
        result->empty = library->isMediaLibraryEmpty(showICloud);
        if (!result->empty) {
            const std::shared_ptr<QELMediaStore> store = library->managedObjectContext();
            // The guard holds the store locked until the end of this block, covering the list
            // creation and track lookups below.
            auto guard = storeLock(store);
            // The three report lists are made once and reused at every rebuild.
            if (!result->copied) {
                result->copied = library->CreateNewUserDefinedPlaylistWithName(L("ITEMSCOPIED"));
                result->notCopied =
                    library->CreateNewUserDefinedPlaylistWithName(L("ITEMSNOTCOPIEDLIST"));
                result->notInLibrary =
                    library->CreateNewUserDefinedPlaylistWithName(L("NOTINITUNES"));
                for (const PlaylistPtr& report :
                     {result->copied, result->notCopied, result->notInLibrary}) {
                    // A creation that returned null is skipped here. The all-three test below then
                    // keeps the reports out of the tree.
                    if (report) {
                        report->isReportType = true;
                        report->playlistIconName = QStringLiteral("cat_smart_playlist");
                    }
                }
            }
            QList<PlaylistPtr> reportList;
            // The reports are filled only when all three exist. Copied gets the tracks whose IDs
            // the history lists, not-copied gets the tracks missing from those IDs, and
            // NOTINITUNES is emptied until its report fills it.
            if (result->copied && result->notCopied && result->notInLibrary) {
                // Without a history the ID list is empty, so Copied is given no IDs to look up.
                const QStringList copiedIDs =
                    result->history ? result->history->GetItemIDSetForCopiedItems() : QStringList();
                result->copied->setTracks(library->trackDetailsForPersistentIDs(copiedIDs));
                result->notCopied->setTracks(
                    library->trackDetailsForMissingPersistentIDs(copiedIDs));
                result->notInLibrary->setTracks({});
                reportList = {result->copied, result->notCopied, result->notInLibrary};
            }
            // groupPlaylists gets an empty report list whenever any of the three is missing.
            result->groups = groupPlaylists(library->playlists(), showICloud, reportList);
        }
        // The view's widgets and members are changed only in applySourceList, on the GUI thread.
        QMetaObject::invokeMethod(
            this, [this, result] { applySourceList(result); }, Qt::QueuedConnection);
    });
}

void QELMusicView::applySourceList(const std::shared_ptr<SourceResult>& result)
{
    // Only the first history that arrives is adopted. The track model holds it weakly and answers
    // 0 once the history is gone.
    if (result->history && !m_history) {
        m_history = result->history;
        std::weak_ptr<QELCopyHistory> weak = m_history;
        m_trackModel->setHistoryAnswer([weak](const QString& id) -> qint64 {
            const std::shared_ptr<QELCopyHistory> history = weak.lock();
            return history ? history->GetCopyHistoryResultForItemWithID(id) : 0;
        });
    }
    if (!result->historyFailure.isEmpty())
        noteHistoryUnavailable(result->historyFailure);
    // The report lists are adopted from whichever result first carries them, even a stale one.
    if (result->copied && !m_itemsCopied) {
        m_itemsCopied = result->copied;
        m_itemsNotCopied = result->notCopied;
        m_notInITunes = result->notInLibrary;
    }
    // A stale result stops here, after its history and reports are adopted; the page and tree are
    // left to the newer result.
    if (result->generation != m_sourceGeneration)
        return;
    m_sourceApplied = result->generation;
    if (result->empty) {
        showNoMusicPage();
        return;
    }
    showContent();
    // The selection by playlist, kept across the rebuild.
    const QList<PlaylistPtr> before = selectedPlaylists();
    // While this flag is set, sourceSelectionChanged returns at once. The model reset and the
    // restored selection therefore do not refresh the tables mid-way; the explicit call at the end
    // does it once.
    m_applyingSelection = true;
    m_sourceModel->setGroups(result->groups);
    m_sourceList->expandAll();
    // Each row once: a row named twice in a selection is listed twice by
    // selectedIndexes(), and its tracks would be shown (and copied) twice.
    QItemSelection selection;
    QSet<QPersistentModelIndex> chosen;
    auto choose = [&](const QModelIndex& index) {
        if (index.isValid() && !chosen.contains(index)) {
            chosen.insert(index);
            selection.select(index, index);
        }
    };
    // Earlier choices are found again by playlist pointer. A playlist gone from the new groups
    // gives an invalid index and is dropped.
    for (const PlaylistPtr& playlist : before)
        choose(m_sourceModel->indexOf(playlist.get()));
    // Row 1: the first playlist under the first heading.
    const QModelIndex first = m_sourceModel->index(0, 0, m_sourceModel->index(0, 0));
    // The first playlist is added in every case, besides the kept ones. For example, a selection
    // of {B} becomes {B, first}.
    choose(first);
    m_sourceList->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // NoUpdate moves the current row without changing the selection just made.
    if (first.isValid())
        m_sourceList->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    m_applyingSelection = false;
    // The artwork area: a square in the left column when the panel shows.
    sourceSelectionChanged();
}

QList<PlaylistPtr> QELMusicView::playlistsOf(const QModelIndexList& rows) const
{
    // The sort key is the heading's row, then 0 for the heading itself or row+1 for a child. For
    // example, row 2 under heading 0 gives (0,3), heading 1 gives (1,0), and row 0 under heading 1
    // gives (1,1), sorting in that order.
    QList<QModelIndex> sorted = rows;
    // Row order: headings' rows first by heading, then by row within it.
    std::sort(sorted.begin(), sorted.end(), [](const QModelIndex& a, const QModelIndex& b) {
        const int ha = a.parent().isValid() ? a.parent().row() : a.row();
        const int hb = b.parent().isValid() ? b.parent().row() : b.row();
        if (ha != hb)
            return ha < hb;
        const int ra = a.parent().isValid() ? a.row() + 1 : 0;
        const int rb = b.parent().isValid() ? b.row() + 1 : 0;
        return ra < rb;
    });
    QList<PlaylistPtr> playlists;
    // Repeats are found by pointer, and the first one in sorted order is kept.
    QSet<const Playlist*> seen;
    for (const QModelIndex& index : sorted) {
        PlaylistPtr playlist = m_sourceModel->playlistAt(index);
        if (playlist && !seen.contains(playlist.get())) {
            seen.insert(playlist.get());
            playlists << playlist;
        }
    }
    return playlists;
}

QList<PlaylistPtr> QELMusicView::selectedPlaylists() const
{
    return playlistsOf(m_sourceList->selectionModel()->selectedIndexes());
}

void QELMusicView::sourceSelectionChanged()
{
    if (m_applyingSelection)
        return;
    QItemSelectionModel* selection = m_sourceList->selectionModel();
    const QModelIndexList rows = selection->selectedIndexes();
    // With nothing selected, the tables keep what they were showing.
    if (rows.isEmpty())
        return;
    // A heading other than REPORTS stands for every playlist under it.
    QItemSelection replaced;
    bool headingChosen = false;
    for (const QModelIndex& index : rows) {
        if (!m_sourceModel->isHeading(index))
            continue;
        headingChosen = true;
        if (m_sourceModel->headingKey(index) == kReports)
            continue;
        const int children = m_sourceModel->rowCount(index);
        if (children > 0)
            replaced.select(m_sourceModel->index(0, 0, index),
                            m_sourceModel->index(children - 1, 0, index));
    }
    // Plain rows stay next to the expanded ones. The flag stops this re-selection from re-entering
    // this method.
    if (headingChosen) {
        for (const QModelIndex& index : rows) {
            if (!m_sourceModel->isHeading(index))
                replaced.select(index, index);
        }
        m_applyingSelection = true;
        selection->select(replaced, QItemSelectionModel::ClearAndSelect);
        m_applyingSelection = false;
    }
    // A report made over a library that has changed since (or could not be
    // read) is made again at its next choice.
    if (m_notInITunesStale) {
        // Staleness becomes "not generated", which later code checks.
        m_notInITunesStale = false;
        m_notInITunesGenerated = false;
    }
    const QList<PlaylistPtr> playlists = selectedPlaylists();
    // Leaving NOTINITUNES out of the selection calls reportLeft.
    if (!playlists.contains(m_notInITunes))
        reportLeft();
    bool reportChosen = false;
    for (const PlaylistPtr& playlist : playlists) {
        if (isYes(playlist->isReportType))
            reportChosen = true;
    }
    // Artwork follows the list only when following is on, the panel shows and no track row is
    // selected. It uses the first playlist's image, or none.
    if (m_artworkFollowsSelection && isArtworkPanelShown()
        && m_trackTable->selectionModel()->selectedRows().isEmpty()) {
        if (!playlists.isEmpty() && !playlists.constFirst()->playlistImageRelativePath.isEmpty())
            _showArtworkForPlaylist(playlists.constFirst());
        else
            _showNoArtwork();
    }
    // The copied and not-copied lists are brought up to date when chosen;
    // NOTINITUNES alone starts its report at once.
    const bool historyList =
        std::any_of(playlists.begin(), playlists.end(), [this](const PlaylistPtr& p) {
            return p == m_itemsCopied || p == m_itemsNotCopied;
        });
    // The history lists are rebuilt when one of them is chosen. Every other choice, NOTINITUNES
    // included, goes through RefreshBrowseTables.
    if (reportChosen && historyList && m_itemsCopied)
        _updateDynamicPlaylists();
    else
        RefreshBrowseTables();
}

// Each name selects its first match in heading-then-row order. If any name has no match, it
// returns false and leaves the selection unchanged.
bool QELMusicView::selectPlaylistsNamed(const QStringList& names)
{
    QItemSelection selection;
    for (const QString& name : names) {
        bool found = false;
        for (int h = 0; h < m_sourceModel->rowCount(); ++h) {
            const QModelIndex heading = m_sourceModel->index(h, 0);
            for (int row = 0; row < m_sourceModel->rowCount(heading); ++row) {
                const QModelIndex index = m_sourceModel->index(row, 0, heading);
                const PlaylistPtr playlist = m_sourceModel->playlistAt(index);
                // Once a match is found, later playlists of the same name are passed over, but the
                // scan still runs to the end.
                if (!found && playlist && playlist->name == name) {
                    selection.select(index, index);
                    found = true;
                }
            }
        }
        if (!found)
            return false;
    }
    m_sourceList->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    return true;
}

bool QELMusicView::selectHeading(const QString& key)
{
    const QModelIndex heading = m_sourceModel->headingIndex(key);
    // An unknown key selects nothing and returns false.
    if (!heading.isValid())
        return false;
    m_sourceList->selectionModel()->select(heading, QItemSelectionModel::ClearAndSelect);
    return true;
}

bool QELMusicView::selectBrowseValue(QListView* list, const QString& value)
{
    // The list's model must be a BrowseListModel, because the cast is not checked.
    const auto* model = static_cast<const BrowseListModel*>(list->model());
    // An exact match is needed, and the first row holding the value is selected.
    const qsizetype row = model->values().indexOf(value);
    if (row < 0)
        return false;
    list->selectionModel()->select(model->index(int(row)), QItemSelectionModel::ClearAndSelect);
    return true;
}

void QELMusicView::checkboxViewMusicInCloudClicked()
{
    // The preference is stored first because RefreshSourceList reads it when taking its setting.
    QELPreferences::setShowItemsInICloud(m_iCloudCheckBox->isChecked());
    RefreshSourceList();
}
