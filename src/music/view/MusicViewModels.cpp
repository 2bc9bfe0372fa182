// SPDX-License-Identifier: GPL-3.0-or-later
#include "MusicViewModels.h"

#include <algorithm>
#include <utility>

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "DurationText.h"
#include "LocaleTime.h"
#include "LocalizedStrings.h"
#include "PlainText.h"

namespace MusicView {

namespace {

// Keeps one QIcon per resource path in a function-local static hash, so the table's repeated
// data() calls do not rebuild the same SVG icon. The hash gains one entry per distinct path and is
// never emptied.
QIcon cachedIcon(const QString& resource)
{
    static QHash<QString, QIcon> icons;
    auto found = icons.find(resource);
    if (found == icons.end())
        found = icons.insert(resource, QIcon(resource));
    return *found;
}

QString durationText(std::optional<qint64> milliseconds)
{
    // An unknown length shows nothing; a known one, even of nothing, its time.
    return milliseconds ? DurationText::fromMilliseconds(*milliseconds) : QString();
}

QString dateText(const QDateTime& date) { return LocaleTime::shortDateTime(date); }

// Texts the table shows empty, as the device's own "nothing" values.
QString shownText(const QString& text)
{
    // The match is exact and case-sensitive: "(NULL)", " 0" or "00" are still shown as written,
    // and any other text passes through unchanged.
    if (text == QLatin1String("(null)") || text == QLatin1String("0"))
        return {};
    return text;
}

// Case-insensitive, so "abba" and "ABBA" compare as 0 and the sort goes on to the next key.
int compareText(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseInsensitive);
}

} // namespace

// A null track counts as not local. Otherwise a track is local unless isYes holds for its
// iCloud-streaming flag or for its Apple Music flag.
bool isLocalTrack(const TrackDetail* track)
{
    return track && !isYes(track->isICloudStreaming) && !isYes(track->isAppleMusic);
}

// Keeps the incoming order. The reserve uses the full input size as an upper bound, since the
// filter can only shrink the list.
QList<TrackDetailPtr> localTracks(const QList<TrackDetailPtr>& tracks)
{
    QList<TrackDetailPtr> local;
    local.reserve(tracks.size());
    for (const TrackDetailPtr& track : tracks) {
        if (isLocalTrack(track.get()))
            local << track;
    }
    return local;
}

// Sorts by artist, then album (both case-insensitive), then disc number, then track number. The
// sort is stable, so tracks equal on all four keep the order they arrived in.
void sortByDefaultOrder(QList<TrackDetailPtr>& tracks)
{
    std::stable_sort(tracks.begin(), tracks.end(),
                     [](const TrackDetailPtr& a, const TrackDetailPtr& b) {
                         // Only a nonzero comparison decides; equal text falls through to the next
                         // key.
                         if (int c = compareText(a->artist, b->artist))
                             return c < 0;
                         if (int c = compareText(a->album, b->album))
                             return c < 0;
                         // An unset number sorts first, as a missing value does.
                         if (a->discNumber != b->discNumber)
                             return a->discNumber < b->discNumber;
                         return a->trackNumber < b->trackNumber;
                     });
}

// The TRACKCOUNT text takes the count and a plural suffix: 1 gets an empty suffix, while 0 or 2
// get "s". The selection part is appended only when at least one track is selected, e.g. (120, 0)
// yields only the count text.
QString trackCountText(qsizetype listed, qsizetype selected)
{
    QString text = LocalizedStrings::text(QStringLiteral("TRACKCOUNT"))
                       .arg(listed)
                       .arg(listed == 1 ? QString() : QStringLiteral("s"));
    if (selected > 0)
        text += LocalizedStrings::text(QStringLiteral("SELECTEDTRACKCOUNT")).arg(selected);
    return text;
}

// selectedRows is taken by value so it can be filtered and sorted here without touching the
// caller's list. Three cases follow. With no selection the whole list plays. With one selected
// row, playback runs from that row to the end. With several, exactly those rows play, in row
// order.
QList<TrackDetailPtr> playbackList(const QList<TrackDetailPtr>& listed, QList<int> selectedRows)
{
    // Rows outside the listing are dropped first. For a listing of 5 tracks and rows {4, 1, 9},
    // row 9 goes and {1, 4} remain after the sort.
    selectedRows.erase(std::remove_if(selectedRows.begin(), selectedRows.end(),
                                      [&](int row) { return row < 0 || row >= listed.size(); }),
                       selectedRows.end());
    std::sort(selectedRows.begin(), selectedRows.end());
    QList<TrackDetailPtr> chosen;
    // An empty selection also covers a selection whose every row was out of range.
    if (selectedRows.isEmpty()) {
        chosen = listed;
    } else if (selectedRows.size() == 1) {
        // mid() takes the selected row and all after it. For 5 listed tracks and row 3 this gives
        // rows 3 and 4, so playback continues past the chosen track.
        chosen = listed.mid(selectedRows.constFirst());
    } else {
        for (int row : selectedRows)
            chosen << listed.at(row);
    }
    // The local filter runs after the rows are chosen. A single selected non-local row therefore
    // still yields the local tracks that follow it, while a non-local track inside a multi-row
    // selection is simply left out.
    return localTracks(chosen);
}

// Picks the status icon by precedence. Being the playing track wins at once. Otherwise the history
// code (2, then 1) takes priority over the index answer (1, then 2). The iCloud flag and then the
// Apple Music flag overwrite whatever was chosen, so Apple Music wins over everything but Playing.
// Example: a track with history 2 and the iCloud flag set shows ICloud, not Copied.
StatusIcon statusIcon(const TrackDetail& track, const QString& playingID, qint64 historyCode,
                      int indexAnswer)
{
    // An empty playing ID never matches, so a track whose own persistent ID is empty is not shown
    // as playing when nothing plays.
    if (!playingID.isEmpty() && track.persistentID == playingID)
        return StatusIcon::Playing;
    StatusIcon icon = StatusIcon::None;
    // A history code or index answer other than the values tested leaves the icon at None.
    if (historyCode == 2)
        icon = StatusIcon::Copied;
    else if (historyCode == 1)
        icon = StatusIcon::CopyFailed;
    else if (indexAnswer == 1)
        icon = StatusIcon::InLibrary;
    else if (indexAnswer == 2)
        icon = StatusIcon::InLibraryRemotely;
    if (isYes(track.isICloudStreaming))
        icon = StatusIcon::ICloud;
    if (isYes(track.isAppleMusic))
        icon = StatusIcon::AppleMusic;
    return icon;
}

// Maps each icon to its resource path. None maps to an empty string, which callers take as "no
// decoration".
QString statusIconResource(StatusIcon icon)
{
    switch (icon) {
    case StatusIcon::None:
        return {};
    case StatusIcon::Playing:
        return QStringLiteral(":/music/speaker_playing.svg");
    case StatusIcon::Copied:
        return QStringLiteral(":/music/greenchecknew.svg");
    case StatusIcon::CopyFailed:
        return QStringLiteral(":/music/redcrossnew.svg");
    case StatusIcon::InLibrary:
        return QStringLiteral(":/music/iniTunesNote.svg");
    case StatusIcon::InLibraryRemotely:
        return QStringLiteral(":/music/inItunesCloudIcon3.svg");
    case StatusIcon::ICloud:
        return QStringLiteral(":/music/iCloud16.svg");
    case StatusIcon::AppleMusic:
        return QStringLiteral(":/music/LockAppleMusic.svg");
    }
    // Reached only for a value outside the enumerators handled by the switch.
    return {};
}

// Only the five multiples of 20 from 20 to 100 have an image. The value divided by 20 picks the
// file, so 60 gives ratings_3. No rating, 0, or an in-between value such as 50 gives an empty
// string.
QString ratingIconResource(std::optional<qint64> rating)
{
    if (!rating)
        return {};
    switch (*rating) {
    case 20:
    case 40:
    case 60:
    case 80:
    case 100:
        return QStringLiteral(":/music/ratings_%1.svg").arg(*rating / 20);
    default:
        return {};
    }
}

// Sorts the device playlists into the sidebar's groups, in one pass. Null entries are skipped.
// With iCloud items hidden, a playlist is dropped when none of its tracks is local, and that
// includes a playlist with no tracks at all. The first matching flag decides the group: library,
// then genius, then report type. Report-type playlists from the input are discarded, because the
// Reports group is filled from the reports argument instead. Everything else goes to the other
// playlists.
SourceGroups groupPlaylists(const QList<PlaylistPtr>& playlists, bool showICloudItems,
                            const QList<PlaylistPtr>& reports)
{
    QList<PlaylistPtr> library;
    QList<PlaylistPtr> genius;
    QList<PlaylistPtr> others;
    for (const PlaylistPtr& playlist : playlists) {
        if (!playlist)
            continue;
        if (!showICloudItems) {
            // any_of over an empty list is false, so an empty playlist is hidden together with the
            // streaming-only ones.
            const QList<TrackDetailPtr>& tracks = playlist->tracks();
            const bool anyLocal =
                std::any_of(tracks.begin(), tracks.end(),
                            [](const TrackDetailPtr& track) { return isLocalTrack(track.get()); });
            if (!anyLocal)
                continue;
        }
        if (isYes(playlist->isLibraryType))
            library << playlist;
        else if (isYes(playlist->smartIsGenius))
            genius << playlist;
        else if (isYes(playlist->isReportType))
            continue;
        else
            others << playlist;
    }
    SourceGroups groups;
    // Library and Reports are always the first two headings. Playlists and then Genius follow, but
    // only when they have members. This heading order is the row order of SourceListModel's top
    // level.
    groups.headings = {kLibrary, kReports};
    if (!others.isEmpty()) {
        groups.headings << kPlaylists;
        groups.children.insert(kPlaylists, others);
    }
    if (!genius.isEmpty()) {
        groups.headings << kGenius;
        groups.children.insert(kGenius, genius);
    }
    // Library and Reports always get an entry in children, possibly an empty list, so their
    // headings show with no playlists beneath them.
    groups.children.insert(kLibrary, library);
    groups.children.insert(kReports, reports);
    return groups;
}

// --- SourceListModel ---
// A heading's index carries 0 as its id, a playlist's the row of its heading
// plus one.

SourceListModel::SourceListModel(QObject* parent)
    : QAbstractItemModel(parent)
{
}

// A full reset: every index the model handed out before becomes invalid, and views drop their
// selections.
void SourceListModel::setGroups(SourceGroups groups)
{
    beginResetModel();
    m_groups = std::move(groups);
    endResetModel();
}

// An invalid index is never a heading. Only top-level rows carry the id 0 (see index()).
bool SourceListModel::isHeading(const QModelIndex& index) const
{
    return index.isValid() && index.internalId() == 0;
}

QString SourceListModel::headingKey(const QModelIndex& index) const
{
    // value() gives an empty string for a row with no heading.
    return isHeading(index) ? m_groups.headings.value(index.row()) : QString();
}

// The id minus one gives the heading row. For example, id 3 means heading row 2, and its key
// selects the child list that index.row() reads. A heading index or an out-of-range row yields a
// null pointer.
PlaylistPtr SourceListModel::playlistAt(const QModelIndex& index) const
{
    if (!index.isValid() || index.internalId() == 0)
        return nullptr;
    const QString key = m_groups.headings.value(int(index.internalId()) - 1);
    return m_groups.children.value(key).value(index.row());
}

// An unknown key yields an invalid index.
QModelIndex SourceListModel::headingIndex(const QString& key) const
{
    const int row = int(m_groups.headings.indexOf(key));
    return row < 0 ? QModelIndex() : index(row, 0);
}

// Searches heading by heading, comparing pointers, and returns the first match. A playlist listed
// under two headings is found under the earlier one. A playlist that is not listed gives an
// invalid index.
QModelIndex SourceListModel::indexOf(const Playlist* playlist) const
{
    for (int h = 0; h < m_groups.headings.size(); ++h) {
        const QList<PlaylistPtr> children = m_groups.children.value(m_groups.headings.at(h));
        for (int row = 0; row < children.size(); ++row) {
            if (children.at(row).get() == playlist)
                return index(row, 0, index(h, 0));
        }
    }
    return {};
}

// Builds a two-level tree in column 0 only. A top-level row is a heading with id 0. A child gets
// its heading's row plus one as its id, so the id is never 0 and the heading can be recovered in
// parent(). A parent that is itself a playlist, or a row past the heading's children, yields an
// invalid index.
QModelIndex SourceListModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row < m_groups.headings.size() ? createIndex(row, 0, quintptr(0)) : QModelIndex();
    if (!isHeading(parent))
        return {};
    const QString key = m_groups.headings.value(parent.row());
    if (row >= m_groups.children.value(key).size())
        return {};
    return createIndex(row, 0, quintptr(parent.row() + 1));
}

// The parent's row is recovered from the child's id, e.g. id 1 gives heading row 0. Headings have
// no parent.
QModelIndex SourceListModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == 0)
        return {};
    return createIndex(int(child.internalId()) - 1, 0, quintptr(0));
}

// Headings' children are counted; playlist rows and other columns have none.
int SourceListModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(m_groups.headings.size());
    if (parent.column() != 0 || !isHeading(parent))
        return 0;
    return int(m_groups.children.value(m_groups.headings.value(parent.row())).size());
}

int SourceListModel::columnCount(const QModelIndex&) const { return 1; }

// Headings and playlists answer different roles. A heading shows its key's localized text in upper
// case, in a bold font at 85% of the default point size, with a fixed grey brush. A playlist shows
// its name, a plain-text tooltip, and an icon.
QVariant SourceListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (isHeading(index)) {
        const QString key = headingKey(index);
        switch (role) {
        case Qt::DisplayRole:
            return LocalizedStrings::text(key).toUpper();
        case Qt::FontRole: {
            QFont font;
            font.setBold(true);
            font.setPointSizeF(font.pointSizeF() * 0.85);
            return font;
        }
        case Qt::ForegroundRole:
            return QBrush(QColor(0x70, 0x78, 0x84));
        case IsHeadingRole:
            return true;
        case HeadingKeyRole:
            return key;
        default:
            return {};
        }
    }
    const PlaylistPtr playlist = playlistAt(index);
    if (!playlist)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return playlist->name;
    case Qt::ToolTipRole:
        return PlainText::toolTip(playlist->name);
    case Qt::DecorationRole: {
        // The playlist's own icon bytes are decoded with QImage::fromData. Empty or undecodable
        // bytes fall back to the shared generic playlist icon.
        if (!playlist->playlistIcon.isEmpty()) {
            const QImage image = QImage::fromData(playlist->playlistIcon);
            if (!image.isNull())
                return QIcon(QPixmap::fromImage(image));
        }
        return cachedIcon(QStringLiteral(":/music/playlist.svg"));
    }
    case IsHeadingRole:
        return false;
    default:
        return {};
    }
}

// Headings are as selectable as playlists; any valid index is enabled and selectable.
Qt::ItemFlags SourceListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// --- BrowseListModel ---

BrowseListModel::BrowseListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

// An equal list returns without a reset, so the view keeps its selection and scroll position. Any
// change resets the model and drops the selection.
void BrowseListModel::setValues(const QStringList& values)
{
    if (values == m_values)
        return;
    beginResetModel();
    m_values = values;
    endResetModel();
}

int BrowseListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_values.size());
}

QVariant BrowseListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_values.size())
        return {};
    if (role == Qt::DisplayRole)
        return m_values.at(index.row());
    if (role == Qt::ToolTipRole)
        return PlainText::toolTip(m_values.at(index.row()));
    // The first row, whatever it holds, is drawn bold.
    if (role == Qt::FontRole && index.row() == 0) {
        QFont font;
        font.setBold(true);
        return font;
    }
    return {};
}

// --- TrackTableModel ---

QString TrackTableModel::columnIdentifier(int column)
{
    // Maps each column to a fixed string identifier. An unknown column gives an empty string.
    switch (column) {
    case StatusColumn:
        return QStringLiteral("dynamicStatusColumn");
    case NameColumn:
        return QStringLiteral("trackNameColumn");
    case TimeColumn:
        return QStringLiteral("durationColumn");
    case ArtistColumn:
        return QStringLiteral("artistColumn");
    case AlbumColumn:
        return QStringLiteral("albumColumn");
    case GenreColumn:
        return QStringLiteral("genreColumn");
    case RatingColumn:
        return QStringLiteral("ratingsColumn");
    case PlayCountColumn:
        return QStringLiteral("playCountColumn");
    case DateAddedColumn:
        return QStringLiteral("dateAddedColumn");
    case DatePlayedColumn:
        return QStringLiteral("datePlayedColumn");
    case BitRateColumn:
        return QStringLiteral("bitRateColumn");
    default:
        return {};
    }
}

TrackTableModel::TrackTableModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

// A full reset. The view connects modelReset to its trackListReplaced handler, so every
// replacement of the list reaches it.
void TrackTableModel::setTracks(QList<TrackDetailPtr> tracks)
{
    beginResetModel();
    m_tracks = std::move(tracks);
    endResetModel();
}

// A row out of range gives a null pointer.
TrackDetailPtr TrackTableModel::trackAt(int row) const { return m_tracks.value(row); }

// An unchanged ID emits nothing. A new one refreshes the status column, because the Playing icon
// moves.
void TrackTableModel::setPlayingID(const QString& persistentID)
{
    if (persistentID == m_playingID)
        return;
    m_playingID = persistentID;
    statusChanged();
}

// Replacing the answer refreshes the status column, since the history codes decide the Copied and
// CopyFailed icons.
void TrackTableModel::setHistoryAnswer(std::function<qint64(const QString&)> answer)
{
    m_history = std::move(answer);
    statusChanged();
}

// Same as for history: a new index answer can change InLibrary icons on every row.
void TrackTableModel::setIndexAnswer(std::function<int(const TrackDetail&)> answer)
{
    m_index = std::move(answer);
    statusChanged();
}

// Signals the whole status column for both the decoration and the sort value. An empty list emits
// nothing, because index(-1, ...) would be invalid.
void TrackTableModel::statusChanged()
{
    if (!m_tracks.isEmpty())
        emit dataChanged(index(0, StatusColumn), index(int(m_tracks.size()) - 1, StatusColumn),
                         {Qt::DecorationRole, SortRole});
}

// Without a history answer the code is 0. The index answer is skipped when statusIcon would ignore
// it anyway, that is, when a history code is set or the track is the playing one. Without an index
// answer, 0 is passed, which selects no icon.
StatusIcon TrackTableModel::statusOf(const TrackDetail& track) const
{
    const qint64 history = m_history ? m_history(track.persistentID) : 0;
    // The index is asked only when its answer can show.
    const bool asksIndex =
        history == 0 && (m_playingID.isEmpty() || track.persistentID != m_playingID);
    const int inLibrary = asksIndex && m_index ? m_index(track) : 0;
    return statusIcon(track, m_playingID, history, inLibrary);
}

// For ordinary columns the key captures only the column number and calls the static rawSortValue,
// so it reads nothing of the model. For the status column it captures the playing ID and both
// answers by value, so later changes to the model's members do not affect a key already handed
// out.
std::function<QVariant(const TrackDetail&)> TrackTableModel::sortKey(int column) const
{
    if (column != StatusColumn)
        return [column](const TrackDetail& track) { return rawSortValue(track, column); };
    // Copies of the answers, which any thread may ask.
    return [playing = m_playingID, history = m_history, index = m_index](const TrackDetail& track) {
        // The same precedence rule as statusOf, applied to the captured copies.
        const qint64 code = history ? history(track.persistentID) : 0;
        const bool asksIndex = code == 0 && (playing.isEmpty() || track.persistentID != playing);
        return QVariant(
            int(statusIcon(track, playing, code, asksIndex && index ? index(track) : 0)));
    };
}

// Sorts a copy of the list, taken by value, and returns it. Each row's key is computed once and
// paired with its track. A stable sort on the pairs then keeps equal keys in their incoming order,
// and the tracks are written back over the same list in sorted order.
QList<TrackDetailPtr> TrackTableModel::sortedTracks(
    QList<TrackDetailPtr> tracks, const std::function<QVariant(const TrackDetail&)>& key,
    Qt::SortOrder order)
{
    // Keys once per row, not once per comparison.
    std::vector<std::pair<QVariant, TrackDetailPtr>> keyed;
    // One pair per track. The size is known, so the vector never reallocates while it is filled.
    keyed.reserve(size_t(tracks.size()));
    // as_const keeps the range-for from detaching the implicitly shared list.
    for (const TrackDetailPtr& track : std::as_const(tracks))
        keyed.emplace_back(key(*track), track);
    std::stable_sort(keyed.begin(), keyed.end(), [order](const auto& a, const auto& b) {
        // QVariant::compare reports Unordered when a value is invalid or the two types cannot be
        // compared.
        const QPartialOrdering c = QVariant::compare(a.first, b.first);
        if (c == QPartialOrdering::Unordered) {
            // An unset value sorts before every set one.
            const bool aSet = a.first.isValid();
            // Unset values come first ascending and last descending. Example: keys 5, unset, 3
            // sort ascending to unset, 3, 5, and descending to 5, 3, unset. Two unset keys, or two
            // set but incomparable ones, compare as equal, and the stable sort keeps their order.
            const bool bSet = b.first.isValid();
            // In descending order a set value goes before an unset one, mirroring the ascending
            // case.
            return order == Qt::AscendingOrder ? (!aSet && bSet) : (aSet && !bSet);
        }
        return order == Qt::AscendingOrder ? c == QPartialOrdering::Less
                                           : c == QPartialOrdering::Greater;
    });
    // keyed has exactly as many entries as tracks, so every index written here exists.
    for (size_t i = 0; i < keyed.size(); ++i)
        tracks[qsizetype(i)] = std::move(keyed[i].second);
    return tracks;
}

// Installs a reordering of the current tracks while keeping persistent indexes, and with them the
// view's selection and current cell, on the same tracks. A list of a different size is refused
// with false, and no signal is sent. Each persistent index's track pointer is noted before the
// swap. The new list is then mapped from pointer to row, and each index moves to its track's new
// row in the same column.
bool TrackTableModel::applyOrder(const QList<TrackDetailPtr>& sorted)
{
    if (sorted.size() != m_tracks.size())
        return false;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The persistent indexes must be read between layoutAboutToBeChanged and layoutChanged. Views
    // store theirs during the first signal.
    const QModelIndexList before = persistentIndexList();
    QList<const TrackDetail*> oldRows;
    for (const QModelIndex& index : before)
        oldRows << m_tracks.value(index.row()).get();
    m_tracks = sorted;
    QHash<const TrackDetail*, int> newRow;
    for (qsizetype i = 0; i < m_tracks.size(); ++i)
        newRow.insert(m_tracks.at(i).get(), int(i));
    QModelIndexList after;
    for (qsizetype i = 0; i < before.size(); ++i)
        after << index(newRow.value(oldRows.at(i), before.at(i).row()), before.at(i).column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    return true;
}

// An out-of-range column or an empty list is ignored. Otherwise it sorts on the calling thread and
// applies the result.
void TrackTableModel::sortByColumn(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= ColumnCount || m_tracks.isEmpty())
        return;
    applyOrder(sortedTracks(m_tracks, sortKey(column), order));
}

int TrackTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_tracks.size());
}

int TrackTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// The status value is worked out from the model's current answers at the time of the call, not
// from a captured copy.
QVariant TrackTableModel::sortValue(const TrackDetail& track, int column) const
{
    if (column == StatusColumn)
        return int(statusOf(track));
    return rawSortValue(track, column);
}

// Text keys are lowercased, so the sort ignores case. Missing numbers and invalid dates give an
// invalid QVariant, which sortedTracks puts first in ascending order. The status column and
// unknown columns give invalid values, which all compare equal.
QVariant TrackTableModel::rawSortValue(const TrackDetail& track, int column)
{
    auto number = [](const std::optional<qint64>& value) {
        return value ? QVariant(*value) : QVariant();
    };
    switch (column) {
    case NameColumn:
        return track.trackName.toLower();
    case TimeColumn:
        return number(track.duration);
    case ArtistColumn:
        return track.artist.toLower();
    case AlbumColumn:
        return track.album.toLower();
    case GenreColumn:
        return track.genre.toLower();
    case RatingColumn:
        return number(track.userRating);
    case PlayCountColumn:
        return number(track.playCount);
    case DateAddedColumn:
        return track.dateCreated.isValid() ? QVariant(track.dateCreated) : QVariant();
    case DatePlayedColumn:
        return track.datePlayed.isValid() ? QVariant(track.datePlayed) : QVariant();
    case BitRateColumn:
        return number(track.bitRate);
    default:
        return {};
    }
}

// Serves each cell by role. A row past the list answers nothing. Non-local tracks get a grey text
// brush; local ones keep the view's default colour.
QVariant TrackTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_tracks.size())
        return {};
    const TrackDetail& track = *m_tracks.at(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case NameColumn:
            return shownText(track.trackName);
        case TimeColumn:
            return durationText(track.duration);
        case ArtistColumn:
            return shownText(track.artist);
        case AlbumColumn:
            return shownText(track.album);
        case GenreColumn:
            return shownText(track.genre);
        case PlayCountColumn:
            // Both a missing count and a count of 0 show blank, as does a bit rate of 0 below. A
            // bit rate of 256 shows as "256 kbps".
            return track.playCount && *track.playCount != 0 ? QString::number(*track.playCount)
                                                            : QString();
        case DateAddedColumn:
            return dateText(track.dateCreated);
        case DatePlayedColumn:
            return dateText(track.datePlayed);
        case BitRateColumn:
            return track.bitRate && *track.bitRate != 0
                ? QStringLiteral("%1 kbps").arg(*track.bitRate)
                : QString();
        default:
            return {};
        }
    // Only the status and rating columns carry icons. An empty resource path becomes an invalid
    // QVariant, so the cell stays bare.
    case Qt::DecorationRole:
        if (column == StatusColumn) {
            const QString resource = statusIconResource(statusOf(track));
            return resource.isEmpty() ? QVariant() : QVariant(cachedIcon(resource));
        }
        if (column == RatingColumn) {
            const QString resource = ratingIconResource(track.userRating);
            return resource.isEmpty() ? QVariant() : QVariant(cachedIcon(resource));
        }
        return {};
    case Qt::ForegroundRole:
        return isLocalTrack(&track) ? QVariant() : QVariant(QBrush(QColor(0x99, 0x99, 0x99)));
    case Qt::ToolTipRole:
        // Only the name column has a tooltip.
        return column == NameColumn ? QVariant(PlainText::toolTip(track.trackName)) : QVariant();
    case SortRole:
        return sortValue(track, column);
    default:
        return {};
    }
}

// Only horizontal display text is given. The status column's header is deliberately blank, and
// unknown sections give nothing.
QVariant TrackTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case StatusColumn:
        return QString();
    case NameColumn:
        return LocalizedStrings::text(QStringLiteral("MUSICCOLUMNNAME"));
    case TimeColumn:
        return LocalizedStrings::text(QStringLiteral("MUSICCOLUMNTIME"));
    case ArtistColumn:
        return LocalizedStrings::text(QStringLiteral("MUSICCOLUMNARTIST"));
    case AlbumColumn:
        return LocalizedStrings::text(QStringLiteral("MUSICCOLUMNALBUM"));
    case GenreColumn:
        return LocalizedStrings::text(QStringLiteral("MUSICCOLUMNGENRE"));
    case RatingColumn:
        return LocalizedStrings::text(QStringLiteral("MUSICCOLUMNRATING"));
    case PlayCountColumn:
        return LocalizedStrings::text(QStringLiteral("MUSICCOLUMNPLAYS"));
    case DateAddedColumn:
        return LocalizedStrings::text(QStringLiteral("MUSICCOLUMNDATEADDED"));
    case DatePlayedColumn:
        return LocalizedStrings::text(QStringLiteral("MUSICCOLUMNLASTPLAYED"));
    case BitRateColumn:
        return LocalizedStrings::text(QStringLiteral("MUSICCOLUMNBITRATE"));
    default:
        return {};
    }
}

} // namespace MusicView
