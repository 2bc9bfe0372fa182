// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <vector>

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "Playlist.h"
#include "PlaylistOrder.h"
#include "QELSQLiteStore.h"
#include "TrackDetail.h"

// The media store: the tracks, playlists and playlist positions of one read,
// held in memory as shared objects (so views and jobs keep them after the
// store is closed) and written to the SQLite file "medialibrary.sqlite" by
// save(), one table per entity, every value bound. Nothing in the program
// reads that file back (the queries answer from memory): it is the read's
// record on disk, so a playlist's members and positions are one row per
// playlist there, not one per track.
//
// A reader fills the store on its worker thread without locking; afterwards
// every query takes lock() for its duration (re-entrant for its thread).
class QELMediaStore : public QELSQLiteStore {
public:
    // Opens the store file with journal_mode OFF; when SQLite cannot keep a
    // store there, an in-memory database takes its place. Answers none when
    // neither could be set up. An empty path goes straight to memory.
    static std::shared_ptr<QELMediaStore> open(const QString& filePath);
    ~QELMediaStore() override;

    TrackDetailPtr insertTrack();
    // Adds tracks made outside the store, for a reader that adds a whole
    // read or nothing.
    void addTracks(const QList<TrackDetailPtr>& tracks);
    PlaylistPtr insertPlaylist();
    PlaylistOrderPtr insertPlaylistOrder();
    void deletePlaylist(const PlaylistPtr& playlist);

    // Every object of the store, in the order of insertion.
    const std::vector<TrackDetailPtr>& tracks() const { return m_tracks; }
    const std::vector<PlaylistPtr>& playlists() const { return m_playlists; }
    const std::vector<PlaylistOrderPtr>& playlistOrders() const { return m_orders; }

    // Tracks whose persistentID is one of `ids`, in store order, each once.
    // Relies on a track's persistentID being set right after its insertion.
    QList<TrackDetailPtr> tracksWithPersistentIDs(const QStringList& ids);
    // The first track of the store with this persistentID, or none.
    TrackDetailPtr firstTrackWithPersistentID(const QString& id);
    // The order rows of one playlist, by ascending index. The rows are
    // indexed by playlist once, when a query first needs them, so a query
    // costs what it answers, not the whole table.
    QList<PlaylistOrderPtr> ordersForContainer(const QString& containerPID) const;

    // Writes the whole content to the database. False (with a reason) when
    // SQLite refused. close() leaves the objects valid for whoever holds them.
    bool save(QString* error = nullptr);

    // For a reader of many tracks: from here until save() the tracks are
    // written on a thread of their own while the reader reads on. Each
    // publishTracks() hands over the tracks added since, every one of them
    // complete and left as it is until save(); save() hands over the rest
    // and waits for them. A read that ends without save() calls
    // stopSavingTracks(), which waits for the thread and keeps nothing.
    void startSavingTracks();
    void publishTracks();
    void stopSavingTracks();

protected:
    QStringList schemaStatements() const override;

private:
    QELMediaStore();
    struct TrackSaver;
    std::unique_ptr<TrackSaver> m_saver;
    size_t m_published = 0;
    void indexNewTracks();
    // The order rows of one container, sorted by index when asked for.
    struct OrderGroup {
        QString containerPID;
        QList<PlaylistOrderPtr> orders;
    };
    void indexNewOrders() const;
    static const QList<PlaylistOrderPtr>& sortedByIndex(OrderGroup& group);
    std::vector<TrackDetailPtr> m_tracks;
    std::vector<PlaylistPtr> m_playlists;
    std::vector<PlaylistOrderPtr> m_orders;
    QHash<QString, QList<int>> m_positionsByID;
    size_t m_indexedTracks = 0;
    // By the container's first row, and the place of each container there.
    mutable std::vector<OrderGroup> m_orderGroups;
    mutable QHash<QString, size_t> m_groupOfContainer;
    mutable size_t m_indexedOrders = 0;
};
