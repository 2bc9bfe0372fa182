// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELMediaStore.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <QSet>
#include <QtEndian>

#include "DeviceTime.h"
#include "Log.h"
#include "QELSQLiteStatement.h"
#include "QELSQLiteTransaction.h"
#include "ThreadCheck.h"

namespace {

// One statement for each table; the store file is deleted before every read,
// so the tables are always made afresh.
const char* const kSchema[] = {
    "CREATE TABLE TrackDetail (id INTEGER PRIMARY KEY, persistentID TEXT, trackName TEXT, artist "
    "TEXT,"
    " album TEXT, album_artist TEXT, genre TEXT, composer TEXT, path TEXT, duration INTEGER, "
    "fileSize INTEGER,"
    " bitRate INTEGER, trackNumber INTEGER, trackCount INTEGER, discNumber INTEGER, discCount "
    "INTEGER,"
    " year INTEGER, seasonNumber INTEGER, playCount INTEGER, userRating INTEGER, dateCreated REAL,"
    " datePlayed REAL, descriptionLong TEXT, descriptionShort TEXT, podcastShowURL TEXT, mediaKind "
    "INTEGER,"
    " kindID INTEGER, songID INTEGER, artworkId INTEGER, artworkPath TEXT, trackProtection INTEGER,"
    " hasVideo INTEGER, isPodcast INTEGER, isITunesU INTEGER, isTVShow INTEGER, isAudiobook "
    "INTEGER,"
    " isHomeVideo INTEGER, isICloudStreaming INTEGER, isAppleMusic INTEGER, isRingtone INTEGER,"
    " isVoiceMemo INTEGER)",
    "CREATE TABLE Playlist (id INTEGER PRIMARY KEY, name TEXT, sortName TEXT, containerPID TEXT,"
    " distinguishedKind INTEGER, isLibraryType INTEGER, isMaster INTEGER NOT NULL DEFAULT 0,"
    " isHidden INTEGER NOT NULL DEFAULT 0, isUserDefined INTEGER, isReportType INTEGER, "
    "smartIsGenius INTEGER,"
    " smartIsDynamic INTEGER, smartIsMix INTEGER, doesSmartRequireSorting INTEGER, playlistIcon "
    "BLOB,"
    " playlistImageRelativePath TEXT)",
    // A playlist's members and a device-ordered playlist's positions are a
    // row per playlist, not per track: a library of 16,000 playlists holds
    // millions of them, and a row each made the save the larger part of a
    // read. `tracks` and `relationshipTracks` hold TrackDetail ids, `indexes`
    // the positions, each as 8 bytes little-endian (0: no track);
    // `persistentIDs` the ids one a line, all in the same order.
    "CREATE TABLE PlaylistTrack (playlist INTEGER PRIMARY KEY, tracks BLOB NOT NULL)",
    "CREATE TABLE PlaylistOrder (id INTEGER PRIMARY KEY, containerPID TEXT, indexes BLOB NOT NULL,"
    " persistentIDs TEXT NOT NULL, relationshipTracks BLOB NOT NULL)",
};

// Appends one value as 8 bytes, little-endian, which is the entry layout of every blob column in
// PlaylistTrack and PlaylistOrder. For example, 3 appends 03 00 00 00 00 00 00 00, so a blob of n
// entries is always 8·n bytes long.
void appendRow(QByteArray& rows, qint64 value)
{
    char bytes[8];
    qToLittleEndian(value, bytes);
    rows.append(bytes, sizeof bytes);
}

// An unset optional is stored as NULL, not 0, so an unknown value and a real zero stay distinct in
// the file.
void bindOptional(QELSQLiteStatement& s, int i, const std::optional<qint64>& v)
{
    if (v)
        s.bindInt64(i, *v);
    else
        s.bindNull(i);
}

// A known flag is stored as 1 or 0 and an unknown one as NULL: the three states an INTEGER flag
// column can hold.
void bindFlag(QELSQLiteStatement& s, int i, const std::optional<bool>& v)
{
    if (v)
        s.bindInt64(i, *v ? 1 : 0);
    else
        s.bindNull(i);
}

// An invalid QDateTime, meaning no date, is stored as NULL instead of a number of seconds.
void bindDate(QELSQLiteStatement& s, int i, const QDateTime& v)
{
    // Seconds since 2001-01-01 UTC, as the device databases count them.
    if (v.isValid())
        s.bindDouble(i, DeviceTime::toReferenceSeconds(v));
    else
        s.bindNull(i);
}

// One row of TrackDetail.
bool writeTrackRow(QELSQLiteStatement& s, qint64 row, const TrackDetailPtr& t)
{
    // Parameter positions 1 to 41 follow the placeholders of kInsertTrack and the column order of
    // TrackDetail in kSchema, so a new column means changing all three together. The caller
    // chooses the row id, so it can record it in rowOfTrack. The result is whatever execute()
    // answers for this one row.
    s.bindInt64(1, row);
    s.bindText(2, t->persistentID);
    s.bindText(3, t->trackName);
    s.bindText(4, t->artist);
    s.bindText(5, t->album);
    s.bindText(6, t->album_artist);
    s.bindText(7, t->genre);
    s.bindText(8, t->composer);
    s.bindText(9, t->path);
    bindOptional(s, 10, t->duration);
    bindOptional(s, 11, t->fileSize);
    bindOptional(s, 12, t->bitRate);
    bindOptional(s, 13, t->trackNumber);
    bindOptional(s, 14, t->trackCount);
    bindOptional(s, 15, t->discNumber);
    bindOptional(s, 16, t->discCount);
    bindOptional(s, 17, t->year);
    bindOptional(s, 18, t->seasonNumber);
    bindOptional(s, 19, t->playCount);
    bindOptional(s, 20, t->userRating);
    bindDate(s, 21, t->dateCreated);
    bindDate(s, 22, t->datePlayed);
    s.bindText(23, t->descriptionLong);
    s.bindText(24, t->descriptionShort);
    s.bindText(25, t->podcastShowURL);
    bindOptional(s, 26, t->mediaKind);
    bindOptional(s, 27, t->kindID);
    bindOptional(s, 28, t->songID);
    bindOptional(s, 29, t->artworkId);
    s.bindText(30, t->artworkPath);
    bindOptional(s, 31, t->trackProtection);
    bindFlag(s, 32, t->hasVideo);
    bindFlag(s, 33, t->isPodcast);
    bindFlag(s, 34, t->isITunesU);
    bindFlag(s, 35, t->isTVShow);
    bindFlag(s, 36, t->isAudiobook);
    bindFlag(s, 37, t->isHomeVideo);
    bindFlag(s, 38, t->isICloudStreaming);
    bindFlag(s, 39, t->isAppleMusic);
    bindFlag(s, 40, t->isRingtone);
    bindFlag(s, 41, t->isVoiceMemo);
    return s.execute();
}

// There is one numbered placeholder for each TrackDetail column, 41 in all, matching the bind
// positions in writeTrackRow.
const char* const kInsertTrack =
    "INSERT INTO TrackDetail VALUES "
    "(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20,"
    "?21,?22,?23,?24,?25,?26,?27,?28,?29,?30,?31,?32,?33,?34,?35,?36,?37,?38,?39,?40,?41)";

} // namespace

std::shared_ptr<QELMediaStore> QELMediaStore::open(const QString& filePath)
{
    assertNotOnGuiThread();
    // The store is made with new because the constructor is private. A failed openStore gives the
    // caller a null pointer, not a half-opened store.
    std::shared_ptr<QELMediaStore> store(new QELMediaStore());
    if (!store->openStore(filePath))
        return nullptr;
    return store;
}

QELMediaStore::QELMediaStore() = default;

QELMediaStore::~QELMediaStore()
{
    // The saver thread writes through this connection's handle, so it has to be stopped and joined
    // before close() takes the connection away.
    stopSavingTracks();
    close();
}

QStringList QELMediaStore::schemaStatements() const
{
    QStringList statements;
    // The schema statements are plain ASCII, so a Latin-1 conversion keeps them unchanged.
    for (const char* statement : kSchema)
        statements.append(QString::fromLatin1(statement));
    return statements;
}

TrackDetailPtr QELMediaStore::insertTrack()
{
    // The new track is not indexed here. indexNewTracks files it under whatever persistentID it
    // holds at the next query, which is why the ID has to be set right after insertion.
    m_tracks.push_back(std::make_shared<TrackDetail>());
    return m_tracks.back();
}

void QELMediaStore::addTracks(const QList<TrackDetailPtr>& tracks)
{
    // Only the shared pointers are appended. The tracks are indexed lazily like inserted ones, and
    // handed to a saver thread at the next publishTracks().
    m_tracks.insert(m_tracks.end(), tracks.begin(), tracks.end());
}

PlaylistPtr QELMediaStore::insertPlaylist()
{
    m_playlists.push_back(std::make_shared<Playlist>());
    return m_playlists.back();
}

PlaylistOrderPtr QELMediaStore::insertPlaylistOrder()
{
    // Rows are grouped by containerPID lazily, at the next ordersForContainer() or save(), so
    // containerPID must be set before then.
    m_orders.push_back(std::make_shared<PlaylistOrder>());
    return m_orders.back();
}

void QELMediaStore::deletePlaylist(const PlaylistPtr& playlist)
{
    // The readers drop an empty playlist just after making it: it is the last
    // one (each playlist is made once, by insertPlaylist), and a library of
    // thousands of empty playlists is not searched for each of them.
    if (!m_playlists.empty() && m_playlists.back() == playlist) {
        m_playlists.pop_back();
        return;
    }
    // For a playlist that is not the last one, erase-remove scans the whole list and drops every
    // entry that holds this pointer.
    m_playlists.erase(std::remove(m_playlists.begin(), m_playlists.end(), playlist),
                      m_playlists.end());
}

void QELMediaStore::indexNewTracks()
{
    // m_indexedTracks marks how far m_tracks has been indexed, so each call hashes only the tracks
    // added since, and repeated queries during a read stay linear overall. A duplicated
    // persistentID keeps every position in insertion order: tracks A, B, A give "A" → [0, 2].
    // Tracks are never removed, so stored positions stay valid.
    for (; m_indexedTracks < m_tracks.size(); ++m_indexedTracks)
        m_positionsByID[m_tracks[m_indexedTracks]->persistentID].append(
            static_cast<int>(m_indexedTracks));
}

QList<TrackDetailPtr> QELMediaStore::tracksWithPersistentIDs(const QStringList& ids)
{
    // The positions of every match are gathered, then sorted and deduplicated, so the result
    // follows store order with each track once. For example, ids ["B", "A", "B"] with A → [0, 2]
    // and B → [1] collect [1, 0, 2, 1], which becomes [0, 1, 2]. Unknown ids add nothing.
    indexNewTracks();
    std::vector<int> positions;
    positions.reserve(static_cast<size_t>(ids.size()));
    for (const QString& id : ids) {
        auto it = m_positionsByID.constFind(id);
        if (it != m_positionsByID.constEnd())
            positions.insert(positions.end(), it->begin(), it->end());
    }
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    QList<TrackDetailPtr> result;
    result.reserve(static_cast<qsizetype>(positions.size()));
    for (int position : positions)
        result.append(m_tracks[static_cast<size_t>(position)]);
    return result;
}

TrackDetailPtr QELMediaStore::firstTrackWithPersistentID(const QString& id)
{
    indexNewTracks();
    auto it = m_positionsByID.constFind(id);
    if (it == m_positionsByID.constEnd() || it->isEmpty())
        return nullptr;
    // Position lists grow in insertion order, so first() is the earliest track inserted with this
    // ID.
    return m_tracks[static_cast<size_t>(it->first())];
}

void QELMediaStore::indexNewOrders() const
{
    // A reader adds a playlist's rows one after another: the row before
    // usually names the same container, which spares hashing its id again.
    size_t group = m_orderGroups.size();
    // This is const but fills the mutable group members. Rows added since the last call join their
    // container's group, and a group is made the first time a containerPID appears, so groups
    // follow first appearance, which is the order save() writes them in. `group` starts past the
    // end, so the first row always looks the hash up. Containers X, X, Y, X hash at rows 1, 3 and
    // 4 only, and X ends with rows 1, 2 and 4.
    for (; m_indexedOrders < m_orders.size(); ++m_indexedOrders) {
        const PlaylistOrderPtr& order = m_orders[m_indexedOrders];
        if (group == m_orderGroups.size()
            || m_orderGroups[group].containerPID != order->containerPID) {
            auto it = m_groupOfContainer.constFind(order->containerPID);
            if (it != m_groupOfContainer.constEnd()) {
                group = *it;
            } else {
                group = m_orderGroups.size();
                m_groupOfContainer.insert(order->containerPID, group);
                m_orderGroups.push_back({order->containerPID, {}});
            }
        }
        m_orderGroups[group].orders.append(order);
    }
}

const QList<PlaylistOrderPtr>& QELMediaStore::sortedByIndex(OrderGroup& group)
{
    // Sorted in place once; readers add a playlist's rows in their order, so
    // this is usually a check.
    const auto byIndex = [](const PlaylistOrderPtr& a, const PlaylistOrderPtr& b) {
        return a->index < b->index;
    };
    // stable_sort keeps insertion order among rows that share an index. Because the group is
    // sorted in place, later calls pay only for the is_sorted check.
    if (!std::is_sorted(group.orders.cbegin(), group.orders.cend(), byIndex))
        std::stable_sort(group.orders.begin(), group.orders.end(), byIndex);
    return group.orders;
}

QList<PlaylistOrderPtr> QELMediaStore::ordersForContainer(const QString& containerPID) const
{
    indexNewOrders();
    auto it = m_groupOfContainer.constFind(containerPID);
    if (it == m_groupOfContainer.constEnd())
        return {};
    // The group's list is returned by value, and an unknown container gives an empty list. Sorting
    // here changes mutable state, so a const query can reorder a group.
    return sortedByIndex(m_orderGroups[*it]);
}

// The thread that writes the tracks while a reader reads, and what it
// answers when it ends.
struct QELMediaStore::TrackSaver {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    // Tracks handed over by publishTracks() and not yet taken. The thread swaps the whole backlog
    // out in one go.
    std::vector<TrackDetailPtr> published; // not yet written
    // Set by finish(): the thread writes whatever is still published, commits, and ends.
    bool noMore = false;
    // Set by stopSavingTracks(): the thread returns at once, pending tracks unwritten, without
    // commit and without touching ok or error.
    bool abandoned = false;
    // The thread's answer, read once it has ended.
    bool ok = true;
    QString error;
    // The TrackDetail row id each written track received. save() uses it to turn playlist members
    // and relationship tracks into row numbers.
    QHash<const TrackDetail*, qint64> rowOfTrack;

    // Waits for the thread and takes its answer.
    void finish(TrackSaver& from)
    {
        {
            // noMore is set under the mutex so the thread's wait predicate cannot miss it between
            // its check and its sleep.
            std::lock_guard lock(from.mutex);
            from.noMore = true;
        }
        from.wake.notify_one();
        if (from.thread.joinable())
            from.thread.join();
        // These fields are read only after join(), which orders them after the thread's last
        // writes, so no lock is needed here.
        ok = from.ok;
        error = from.error;
        rowOfTrack = std::move(from.rowOfTrack);
    }
};

void QELMediaStore::startSavingTracks()
{
    assertNotOnGuiThread();
    // Nothing happens when a saver is already running or the store has no open database.
    if (m_saver || !handle())
        return;
    m_saver = std::make_unique<TrackSaver>();
    // Every track already in the store is handed over at the start; m_published counts how many
    // have been handed over so far.
    m_published = m_tracks.size();
    TrackSaver& saver = *m_saver;
    saver.published.assign(m_tracks.begin(), m_tracks.end());
    // The lambda captures `this` and a reference to the saver; both outlive the thread, because
    // every path that drops m_saver joins the thread first.
    saver.thread = std::thread([this, &saver] {
        // The connection is this thread's until save() or stopSavingTracks()
        // has waited for it; the store's lock stays free for queries.
        sqlite3* db = handle();
        QELSQLiteTransaction transaction(db);
        QString reason;
        bool ok = transaction.isActive();
        if (!ok)
            reason = transaction.error();
        // One transaction covers clearing the old rows and every insert, so the table is replaced
        // as a whole or, on failure, not committed.
        if (ok && !run(QStringLiteral("DELETE FROM TrackDetail"), {}, &reason))
            ok = false;
        QELSQLiteStatement s = prepare(QString::fromLatin1(kInsertTrack));
        if (ok && !s.isPrepared()) {
            ok = false;
            reason = s.errorMessage();
        }
        qint64 row = 0;
        std::vector<TrackDetailPtr> batch;
        for (;;) {
            {
                std::unique_lock lock(saver.mutex);
                saver.wake.wait(lock, [&saver] {
                    return !saver.published.empty() || saver.noMore || saver.abandoned;
                });
                // Abandonment is checked before the backlog, so stopSavingTracks() never waits for
                // pending tracks to be written.
                if (saver.abandoned)
                    return;
                // The loop ends only once the backlog is empty, so every track published before
                // finish() is written.
                if (saver.published.empty() && saver.noMore)
                    break;
                // batch is empty here (it is cleared after each round), so the swap leaves the
                // publisher an empty vector. The rows are written outside the lock, so
                // publishTracks() never waits on SQLite.
                batch.swap(saver.published);
            }
            for (const TrackDetailPtr& t : batch) {
                // After a failure, later batches are still taken but not written, so the thread
                // keeps answering until noMore and reports the first error.
                if (!ok)
                    break;
                // Rows are numbered from 1 in publication order, which is m_tracks order, the same
                // numbering save() uses when it writes tracks itself.
                ++row;
                saver.rowOfTrack.insert(t.get(), row);
                if (!writeTrackRow(s, row, t)) {
                    ok = false;
                    reason = s.errorMessage();
                }
            }
            batch.clear();
        }
        // Only a run with no failure commits, and a failed commit becomes the answer.
        if (ok && !transaction.commit()) {
            ok = false;
            reason = transaction.error();
        }
        saver.ok = ok;
        saver.error = reason;
    });
}

void QELMediaStore::publishTracks()
{
    // This is a no-op without a saver or without new tracks. With m_published at 100 and 250
    // tracks, it appends the last 150 pointers and sets m_published to 250.
    if (!m_saver || m_published >= m_tracks.size())
        return;
    {
        std::lock_guard lock(m_saver->mutex);
        m_saver->published.insert(m_saver->published.end(),
                                  m_tracks.begin() + static_cast<std::ptrdiff_t>(m_published),
                                  m_tracks.end());
    }
    m_published = m_tracks.size();
    // The thread is woken after the lock is released, so it does not wake only to block on the
    // mutex.
    m_saver->wake.notify_one();
}

void QELMediaStore::stopSavingTracks()
{
    // Safe to call when nothing is saving, as the destructor does.
    if (!m_saver)
        return;
    {
        std::lock_guard lock(m_saver->mutex);
        m_saver->abandoned = true;
    }
    m_saver->wake.notify_one();
    if (m_saver->thread.joinable())
        m_saver->thread.join();
    // Resetting discards the thread's answer and its rowOfTrack, so the tracks it wrote are not
    // used by a later save().
    m_saver.reset();
}

bool QELMediaStore::save(QString* error)
{
    assertNotOnGuiThread();
    auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    // The tracks a reader had saved while it read are written when the
    // thread that writes them has written the last of them (it takes the
    // lock for its statements: it is waited for before the lock is taken).
    TrackSaver saved;
    // tracksSaved decides whether TrackDetail is written here or was already written by the saver
    // thread.
    const bool tracksSaved = m_saver != nullptr;
    if (tracksSaved) {
        // Tracks added since the last publish are handed over first, so finish() waits for every
        // track.
        publishTracks();
        saved.finish(*m_saver);
        m_saver.reset();
        // When the thread failed, nothing else is written and its reason is returned.
        if (!saved.ok)
            return fail(saved.error);
    }
    std::lock_guard<std::recursive_mutex> guard(lock());
    sqlite3* db = handle();
    if (!db)
        return fail(QStringLiteral("the store is closed"));
    QELSQLiteTransaction transaction(db);
    if (!transaction.isActive())
        return fail(transaction.error());
    QString reason;
    for (const char* table : {"PlaylistOrder", "PlaylistTrack", "Playlist", "TrackDetail"}) {
        // TrackDetail is skipped when the saver thread has already replaced it and committed in
        // its own transaction.
        if (tracksSaved && qstrcmp(table, "TrackDetail") == 0)
            continue;
        if (!run(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)), {}, &reason))
            return fail(reason);
    }
    bool ok = true;
    QHash<const TrackDetail*, qint64> rowOfTrack;
    if (tracksSaved) {
        rowOfTrack = std::move(saved.rowOfTrack);
    } else {
        // Without a saver, tracks are numbered from 1 in m_tracks order, just as the thread
        // numbers them, and each pointer is mapped to its row.
        rowOfTrack.reserve(static_cast<qsizetype>(m_tracks.size()));
        QELSQLiteStatement s = prepare(QString::fromLatin1(kInsertTrack));
        ok = s.isPrepared();
        qint64 row = 0;
        for (const TrackDetailPtr& t : m_tracks) {
            if (!ok)
                break;
            ++row;
            rowOfTrack.insert(t.get(), row);
            ok = writeTrackRow(s, row, t);
        }
    }
    if (ok) {
        QELSQLiteStatement s =
            prepare(QStringLiteral("INSERT INTO Playlist VALUES "
                                   "(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16)"));
        QELSQLiteStatement members =
            prepare(QStringLiteral("INSERT INTO PlaylistTrack VALUES (?1,?2)"));
        ok = s.isPrepared() && members.isPrepared();
        qint64 row = 0;
        QByteArray trackRows;
        // Playlists get row ids from 1 in m_playlists order. Each member becomes its TrackDetail
        // row, and a track missing from rowOfTrack becomes 0. Members at rows 5 and 2 give a
        // 16-byte blob: 05 then seven zeros, 02 then seven zeros.
        for (const PlaylistPtr& p : m_playlists) {
            if (!ok)
                break;
            ++row;
            s.bindInt64(1, row);
            s.bindText(2, p->name);
            s.bindText(3, p->sortName);
            s.bindText(4, p->containerPID);
            bindOptional(s, 5, p->distinguishedKind);
            bindFlag(s, 6, p->isLibraryType);
            s.bindInt64(7, p->isMaster ? 1 : 0);
            s.bindInt64(8, p->isHidden ? 1 : 0);
            bindFlag(s, 9, p->isUserDefined);
            bindFlag(s, 10, p->isReportType);
            bindFlag(s, 11, p->smartIsGenius);
            bindFlag(s, 12, p->smartIsDynamic);
            bindFlag(s, 13, p->smartIsMix);
            bindFlag(s, 14, p->doesSmartRequireSorting);
            if (p->playlistIcon.isEmpty())
                s.bindNull(15);
            else
                s.bindBlob(15, p->playlistIcon);
            s.bindText(16, p->playlistImageRelativePath);
            ok = s.execute();
            // A playlist with no tracks gets no PlaylistTrack row. After a failure, the loop ends
            // at its next check.
            if (!ok || p->tracks().isEmpty())
                continue;
            trackRows.resize(0);
            for (const TrackDetailPtr& t : p->tracks())
                appendRow(trackRows, rowOfTrack.value(t.get()));
            members.bindInt64(1, row);
            members.bindBlob(2, trackRows);
            ok = members.execute();
        }
    }
    if (ok) {
        // Rows added since the last query are grouped first, so every order row reaches some
        // group.
        indexNewOrders();
        QELSQLiteStatement s =
            prepare(QStringLiteral("INSERT INTO PlaylistOrder VALUES (?1,?2,?3,?4,?5)"));
        ok = s.isPrepared();
        qint64 row = 0;
        QByteArray indexes;
        QString ids;
        QByteArray trackRows;
        // One row per container, in order of first appearance. The three columns list the
        // container's rows in the same ascending-index order. Rows (index 2, "a", track row 7) and
        // (index 5, "b", no track) give indexes 02…/05…, ids "a\nb\n" and tracks 07…/00….
        for (OrderGroup& group : m_orderGroups) {
            if (!ok)
                break;
            indexes.resize(0);
            ids.resize(0);
            trackRows.resize(0);
            for (const PlaylistOrderPtr& o : sortedByIndex(group)) {
                appendRow(indexes, o->index);
                ids.append(o->persistentID);
                ids.append(QLatin1Char('\n'));
                const TrackDetail* track = o->relationshipTrack.get();
                appendRow(trackRows, track ? rowOfTrack.value(track) : 0);
            }
            s.bindInt64(1, ++row);
            s.bindText(2, group.containerPID);
            s.bindBlob(3, indexes);
            s.bindText(4, ids);
            s.bindBlob(5, trackRows);
            ok = s.execute();
        }
    }
    if (!ok)
        return fail(lastError());
    if (!transaction.commit())
        return fail(transaction.error());
    return true;
}
