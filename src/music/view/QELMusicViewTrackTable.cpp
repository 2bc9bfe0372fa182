// SPDX-License-Identifier: GPL-3.0-or-later
// The music view's track table: the browse lists, the search and the context menus.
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

// --- Browsing ---

void QELMusicView::search(const QString& text)
{
    m_searchString = text;
    RefreshBrowseTables();
}

void QELMusicView::browseSelectionChanged()
{
    // applyBrowse sets this flag while it puts back the lists' selections, so the selection
    // changes it makes itself start no refresh and no loop of refreshes.
    if (m_applyingSelection)
        return;
    RefreshBrowseTables();
}

void QELMusicView::RefreshBrowseTables()
{
    // Without a media library there is nothing to query, and the lists and table keep what they
    // show.
    if (!m_mediaLibrary)
        return;
    const QList<PlaylistPtr> playlists = selectedPlaylists();
    // Choosing the NOTINITUNES playlist before its report has run starts the report instead of a
    // listing. notInITunesReportFinished marks it generated and calls this method again, which
    // then lists it.
    if (m_notInITunes && !m_notInITunesGenerated
        && std::any_of(playlists.begin(), playlists.end(),
                       [this](const PlaylistPtr& p) { return p == m_notInITunes; })) {
        startNotInITunesReport();
        return;
    }
    // The report page is still shown, but the NOTINITUNES list is not in the choice or is already
    // generated: the running report is cancelled and the listing returns.
    if (m_right->currentWidget() == m_reportPage) {
        // Another playlist was chosen while the report ran: it stops, not generated.
        m_report->cancel();
        showListing();
    }
    BrowseRequest request;
    request.playlists = playlists;
    request.search = m_searchString;
    // selectedValues gives an empty list when the summary row 0 is among the selected rows, so
    // choosing it clears that filter.
    request.genres = selectedValues(m_genreList, m_genreModel);
    request.artists = selectedValues(m_artistList, m_artistModel);
    request.albums = selectedValues(m_albumList, m_albumModel);
    request.includingICloud = showingICloudItems();
    // The user's sort stays while the same playlists are listed (a search,
    // a genre, artist or album chosen); other playlists start in their own order.
    if (m_userSortColumn >= 0 && playlists != m_userSortPlaylists)
        m_userSortColumn = -1;
    if (m_userSortColumn >= 0) {
        request.sortKey = m_trackModel->sortKey(m_userSortColumn);
        request.sortColumn = m_userSortColumn;
        request.sortOrder = m_userSortOrder;
    }
    // The worker checks m_browseWanted between its queries, and applyBrowse checks
    // m_browseGeneration, so only the newest refresh reaches the screen.
    const quint64 generation = ++m_browseGeneration;
    m_browseWanted->store(generation);
    // The request is captured by value and the library by shared pointer, so the worker reads
    // nothing of the view while it runs.
    m_workers.start([this, generation, request, library = m_mediaLibrary, wanted = m_browseWanted] {
        auto result = std::make_shared<BrowseResult>();
        result->generation = generation;
        const QString& search = request.search;
        const bool iCloud = request.includingICloud;
        // The queries take the store's one lock in turn: a refresh that a newer
        // one overtook (a search typed on) stops between them.
        auto overtaken = [&] { return wanted->load() != generation; };
        // Each list narrows the next: genres, then artists within the kept genres, then albums
        // within both, then tracks within all three.
        result->genres = library->genresInPlaylistsWithCriteriaIncludingICloudItems(
            request.playlists, search, iCloud);
        if (overtaken())
            return;
        // Only wanted values found past row 0 survive. For example, wanted {"Jazz", "Rock"}
        // against genres {summary, "Rock"} keeps {"Rock"}. A vanished value falls out of the
        // filter for the later queries too.
        result->selectedGenres = keptSelection(request.genres, result->genres);
        // filterOf turns an empty selection into nullopt, which means no filter on that field.
        result->artists = library->artistsInPlaylistsWithGenresWithCriteriaIncludingICloudItems(
            request.playlists, filterOf(result->selectedGenres), search, iCloud);
        if (overtaken())
            return;
        result->selectedArtists = keptSelection(request.artists, result->artists);
        result->albums =
            library->albumsInPlaylistsWithGenresAndArtistsWithCriteriaIncludingICloudItems(
                request.playlists, filterOf(result->selectedGenres),
                filterOf(result->selectedArtists), search, iCloud);
        if (overtaken())
            return;
        result->selectedAlbums = keptSelection(request.albums, result->albums);
        result->tracks =
            library
                ->trackDetailsForPlaylistsWithGenresAndArtistsAndAlbumsWithCriteriaIncludingICloudItems(
                    request.playlists, filterOf(result->selectedGenres),
                    filterOf(result->selectedArtists), filterOf(result->selectedAlbums), search,
                    iCloud);
        // A playlist in the device's order keeps it; anything else is sorted.
        result->deviceOrder = !request.playlists.isEmpty()
            && QELDeviceMediaLibrary::isPlaylistsToBeSorted(*request.playlists.constFirst());
        if (overtaken())
            return;
        // A user sort overrides both the device's order and the default order.
        if (request.sortKey) {
            result->tracks =
                TrackTableModel::sortedTracks(result->tracks, request.sortKey, request.sortOrder);
            result->sortColumn = request.sortColumn;
            result->sortOrder = request.sortOrder;
        } else if (!result->deviceOrder) {
            sortByDefaultOrder(result->tracks);
        }
        // The result is handed to applyBrowse through a queued call, on the view's own thread.
        QMetaObject::invokeMethod(
            this, [this, result] { applyBrowse(result); }, Qt::QueuedConnection);
    });
}

void QELMusicView::applyBrowse(const std::shared_ptr<BrowseResult>& result)
{
    // A result overtaken by a newer refresh after its worker's last check is dropped here.
    if (result->generation != m_browseGeneration)
        return;
    m_browseApplied = result->generation;
    m_applyingSelection = true;
    // Puts the values into the model and selects the kept ones. When none were kept, the summary
    // row 0 is selected. ClearAndSelect replaces whatever was selected before.
    auto restore = [](QListView* list, BrowseListModel* model, const QStringList& values,
                      const QStringList& selected) {
        model->setValues(values);
        QItemSelection selection;
        for (const QString& value : selected) {
            // Each kept value was found at an index above 0 in these same values, so its row
            // exists.
            const QModelIndex index = model->index(int(values.indexOf(value)));
            selection.select(index, index);
        }
        if (selection.isEmpty() && !values.isEmpty())
            selection.select(model->index(0), model->index(0));
        list->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    };
    restore(m_genreList, m_genreModel, result->genres, result->selectedGenres);
    restore(m_artistList, m_artistModel, result->artists, result->selectedArtists);
    restore(m_albumList, m_albumModel, result->albums, result->selectedAlbums);
    // An identical track list is not set again; the model is only told that statuses may have
    // changed.
    if (result->tracks != m_trackModel->tracks())
        m_trackModel->setTracks(result->tracks);
    else
        m_trackModel->statusChanged();
    // The user's order shows on its column, the default order on the artist
    // column; the device's order shows none.
    if (result->sortColumn >= 0)
        m_trackTable->horizontalHeader()->setSortIndicator(result->sortColumn, result->sortOrder);
    else
        m_trackTable->horizontalHeader()->setSortIndicator(
            result->deviceOrder ? -1 : int(TrackTableModel::ArtistColumn), Qt::AscendingOrder);
    m_applyingSelection = false;
    updateTrackCountLabel();
    if (delegate())
        delegate()->OnMediaViewChanged();
}

void QELMusicView::sortTracksByColumn(int column, Qt::SortOrder order)
{
    // A column outside the model's range is ignored and leaves the previous user sort in place.
    if (column < 0 || column >= TrackTableModel::ColumnCount)
        return;
    // The user's choice, kept for the listings of these playlists to come.
    m_userSortColumn = column;
    m_userSortOrder = order;
    // RefreshBrowseTables keeps using this sort only while selectedPlaylists() equals what is
    // recorded here.
    m_userSortPlaylists = selectedPlaylists();
    // With no rows, the choice is only recorded and applies to the next listing.
    if (m_trackModel->rowCount() == 0)
        return;
    // 50,000 keys and their sort take longer than a frame: on a worker.
    const quint64 generation = ++m_sortGeneration;
    // Both generations are captured: a sort started before a newer sort or a new listing does not
    // overwrite its order.
    const quint64 browse = m_browseGeneration;
    // Decremented in the queued reply whether or not the sorted order is applied.
    ++m_pendingJobs;
    // The tracks are copied into the worker when it starts, so later changes to the model do not
    // reach this sort.
    m_workers.start([this, generation, browse, order, tracks = m_trackModel->tracks(),
                     key = m_trackModel->sortKey(column)] {
        const QList<TrackDetailPtr> sorted = TrackTableModel::sortedTracks(tracks, key, order);
        QMetaObject::invokeMethod(
            this,
            [this, generation, browse, sorted] {
                --m_pendingJobs;
                // A newer sort or listing wins.
                if (generation == m_sortGeneration && browse == m_browseGeneration)
                    m_trackModel->applyOrder(sorted);
            },
            Qt::QueuedConnection);
    });
}

void QELMusicView::trackSelectionChanged()
{
    // The cover follows the selection only when that mode is on and the panel is visible.
    // Otherwise the selection changes only the count label.
    if (m_artworkFollowsSelection && isArtworkPanelShown()) {
        // A selection gone takes its cover along, even where the playlist's
        // own picture cannot stand in.
        if (selectedTrackRows().isEmpty())
            clearArtwork();
        _showArtworkForSelectedItems();
    }
    updateTrackCountLabel();
}

void QELMusicView::trackListReplaced()
{
    // A new list drops the selection without a word from the selection
    // model: the cover of a track that was selected must not stay.
    trackSelectionChanged();
}

QList<int> QELMusicView::selectedTrackRows() const
{
    QList<int> rows;
    for (const QModelIndex& index : m_trackTable->selectionModel()->selectedRows())
        rows << index.row();
    // selectedRows comes in selection order. Sorting gives rows in table order, so for example
    // rows 7, 2, 5 become 2, 5, 7.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void QELMusicView::updateTrackCountLabel()
{
    // Built from the table's row count and the number of selected rows.
    m_trackCountLabel->setText(
        MusicView::trackCountText(m_trackModel->rowCount(), selectedTrackRows().size()));
}

QString QELMusicView::trackCountText() const { return m_trackCountLabel->text(); }
QList<TrackDetailPtr> QELMusicView::trackDetails() const { return m_trackModel->tracks(); }
QStringList QELMusicView::genres() const { return m_genreModel->values(); }
QStringList QELMusicView::artists() const { return m_artistModel->values(); }
QStringList QELMusicView::albums() const { return m_albumModel->values(); }

QList<TrackDetailPtr> QELMusicView::_getSelectedTracks() const
{
    const QList<int> rows = selectedTrackRows();
    // With no row selected, every listed track counts as selected.
    if (rows.isEmpty())
        return m_trackModel->tracks();
    QList<TrackDetailPtr> tracks;
    for (int row : rows)
        tracks << m_trackModel->trackAt(row);
    return tracks;
}

QList<TrackDetailPtr> QELMusicView::mediaListForPlayback()
{
    // playbackList receives the whole listing and the sorted selected rows.
    return playbackList(m_trackModel->tracks(), selectedTrackRows());
}

void QELMusicView::SetCurrentlyPlayingTrackDetail(const std::optional<QELMediaPlayerItem>& track)
{
    m_playing = track;
    // When nothing is playing, the ID is empty and the model gets an empty playing ID.
    m_playingID = track ? track->persistentID : QString();
    m_trackModel->setPlayingID(m_playingID);
    // The playing track's cover is shown only when the artwork does not follow the selection and
    // the panel is visible.
    if (!m_artworkFollowsSelection && isArtworkPanelShown())
        _showArtworkForCurrentlyPlayingItem();
}

// --- Context menus ---

void QELMusicView::copySelectedTracks()
{
    // With no row selected, nothing is asked for.
    if (!selectedTrackRows().isEmpty())
        RequestCopy();
}

void QELMusicView::copyAllTracks()
{
    // The selection is cleared first. With no row selected, _getSelectedTracks returns every
    // listed track.
    m_trackTable->clearSelection();
    RequestCopy();
}

void QELMusicView::transferSelectedTracks()
{
    if (!selectedTrackRows().isEmpty())
        RequestTransfer();
}

void QELMusicView::transferAllTracks()
{
    m_trackTable->clearSelection();
    RequestTransfer();
}

void QELMusicView::trackContextMenu(const QPoint& position)
{
    QMenu* menu = contextMenu();
    const bool selected = !selectedTrackRows().isEmpty();
    // The "selected" entries are disabled when no row is selected; the "all" entries always stay
    // enabled.
    menu->addAction(L("COPYSELECTEDTRACKS"), this, [this] { copySelectedTracks(); })
        ->setEnabled(selected);
    menu->addAction(L("COPYALLTRACKS"), this, [this] { copyAllTracks(); });
    menu->addSeparator();
    menu->addAction(L("TRANSFERSELECTEDTRACKS"), this, [this] { transferSelectedTracks(); })
        ->setEnabled(selected);
    menu->addAction(L("TRANSFERALLTRACKS"), this, [this] { transferAllTracks(); });
    // The position comes in the viewport's coordinates and is mapped to the screen for the popup.
    menu->popup(m_trackTable->viewport()->mapToGlobal(position));
}

void QELMusicView::sourceContextMenu(const QPoint& position)
{
    // Without a chosen playlist, no menu appears.
    if (selectedPlaylists().isEmpty())
        return;
    QMenu* menu = contextMenu();
    menu->addAction(L("COPYPLAYLIST"), this, [this] { copyPlaylist(); });
    menu->addAction(L("TRANSFERPLAYLIST"), this, [this] { transferPlaylist(); });
    menu->popup(m_sourceList->viewport()->mapToGlobal(position));
}
