// SPDX-License-Identifier: GPL-3.0-or-later
// The media store and the base reader: store set-up and fallback, kind
// playlists, the listing artist, blank tracks, life after close.
#include <stdexcept>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include "Locations.h"
#include "MediaTestSupport.h"
#include "QELDeviceMediaLibrary.h"
#include "QELMediaLibraryReader.h"

namespace {

// A reader whose "database" is a list of tracks made in code.
class ListReader : public QELMediaLibraryReader {
public:
    // Copies each listed track, in list order, into an object made by the base reader, then
    // returns whatever the store's save returns. The later tests rely on rows being numbered in
    // this order, so tracks 10, 20 and 30 become rows 1, 2 and 3.
    bool readMediaLibrary() override
    {
        for (const TrackDetail& t : tracks)
            *_createNewTrackDetailObject() = t;
        return managedObjectContext()->save();
    }
    // Tests fill this list before calling readMediaLibrary. An empty list saves a store with no
    // tracks.
    QList<TrackDetail> tracks;

protected:
    using QELMediaLibraryReader::QELMediaLibraryReader;
    // Lets QELMediaLibraryReader reach the protected constructor inherited above, which the tests
    // use through createWithLibraryDirectory<ListReader>.
    friend class QELMediaLibraryReader;
};

// Builds a track whose name is "T" followed by its id. For example, track("4", 2) gives id "4",
// name "T4" and kind 2, while std::nullopt leaves the kind unset.
TrackDetail track(const char* id, std::optional<qint64> kind)
{
    TrackDetail t;
    t.persistentID = QString::fromLatin1(id);
    t.trackName = QStringLiteral("T") + t.persistentID;
    t.mediaKind = kind;
    return t;
}

QStringList kindPlaylist(const std::shared_ptr<QELMediaStore>& store, const char* name)
{
    for (const PlaylistPtr& p : store->playlists())
        if (p->name == QLatin1String(name))
            return idsOf(p->tracks());
    return {QStringLiteral("<none>")};
}

// Kind 1 goes to Music, and also to All Videos when hasVideo is set. Kind 8 or the isAudiobook
// flag goes to Audiobooks, so track 3 lands in both Music and Audiobooks. Kind 2 goes to Movies.
// An unset kind, even on a ringtone, goes nowhere.
TEST(MediaStore, KindPlaylistsTakeTheirTracksAndAbsentKindsMakeNone)
{
    auto reader = QELMediaLibraryReader::createWithLibraryDirectory<ListReader>(QStringLiteral("/tmp"));
    ASSERT_TRUE(reader);
    TrackDetail musicVideo = track("1", 1);
    musicVideo.hasVideo = true;
    TrackDetail book = track("2", 8);
    TrackDetail flaggedBook = track("3", 1);
    flaggedBook.isAudiobook = true;
    TrackDetail movie = track("4", 2);
    TrackDetail unflagged = track("5", std::nullopt);
    TrackDetail ringtone = track("6", std::nullopt);
    ringtone.isRingtone = true;
    TrackDetail notPodcast = track("7", 4);
    notPodcast.isPodcast = false;
    reader->tracks = {musicVideo, book, flaggedBook, movie, unflagged, ringtone, notPodcast};
    ASSERT_TRUE(reader->readMediaLibrary());
    // Runs after the read has saved the tracks, because the kind playlists are built from what the
    // store already holds.
    reader->addLibraryTypes();
    const auto store = reader->managedObjectContext();
    EXPECT_EQ(kindPlaylist(store, "Music"), (QStringList{"1", "3"}));
    EXPECT_EQ(kindPlaylist(store, "All Videos"), QStringList{"1"});
    EXPECT_EQ(kindPlaylist(store, "Audiobooks"), (QStringList{"2", "3"}));
    EXPECT_EQ(kindPlaylist(store, "Movies"), QStringList{"4"});
    // Track 7 has kind 4 but isPodcast is false, and no Podcasts playlist is made. Kinds with no
    // tracks make no playlist at all rather than an empty one.
    EXPECT_EQ(kindPlaylist(store, "Podcasts"), QStringList{"<none>"});
    EXPECT_EQ(kindPlaylist(store, "TV Shows"), QStringList{"<none>"});
    EXPECT_EQ(kindPlaylist(store, "iTunesU"), QStringList{"<none>"});
    // Every playlist made by addLibraryTypes is marked as a library type and is not one to be
    // sorted.
    for (const PlaylistPtr& p : store->playlists()) {
        EXPECT_EQ(p->isLibraryType, true);
        EXPECT_FALSE(QELDeviceMediaLibrary::isPlaylistsToBeSorted(*p));
    }
}

TEST(MediaStore, ListingArtistAndBlankTracks)
{
    // The album artist wins when it has text. An empty or null album artist falls back to the
    // artist, and a null artist with an album artist still gives the album artist. Both listing
    // methods must agree on every case.
    struct Case { QString artist; QString albumArtist; QString listing; };
    const Case cases[] = {
        {"Artist", "Album Artist", "Album Artist"},
        {"Artist", "", "Artist"},
        {"Artist", QString(), "Artist"},
        {QString(), "Album Artist", "Album Artist"},
    };
    for (const Case& c : cases) {
        TrackDetail t;
        t.artist = c.artist;
        t.album_artist = c.albumArtist;
        EXPECT_EQ(t.getArtistForListing(), c.listing);
        EXPECT_EQ(t.artistForList(), c.listing);
    }
    // A default track is nil, and setting the artist to an empty string keeps it nil. A title
    // alone is enough to make it non-nil.
    TrackDetail blank;
    EXPECT_TRUE(blank.IsNil());
    blank.artist = QStringLiteral("");
    EXPECT_TRUE(blank.IsNil());
    blank.trackName = QStringLiteral("Only a title");
    EXPECT_FALSE(blank.IsNil());
}

// Junk is written at the store path before the reader exists. The reader must still come up with a
// file-backed store, and a title shaped like SQL must come back word for word, because values are
// bound rather than pasted into statements.
TEST(MediaStore, LeftoverStoreIsDeletedAndSaveWritesBoundValues)
{
    const QString file = QELMediaLibraryReader::storeFilePath();
    ASSERT_FALSE(file.isEmpty());
    {
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("left over from an earlier run");
    }
    auto reader = QELMediaLibraryReader::createWithLibraryDirectory<ListReader>(QStringLiteral("/tmp"));
    ASSERT_TRUE(reader);
    EXPECT_FALSE(reader->managedObjectContext()->isInMemory());
    TrackDetail hostile = track("1", 1);
    hostile.trackName = QStringLiteral("'); DROP TABLE TrackDetail; --");
    reader->tracks = {hostile};
    ASSERT_TRUE(reader->readMediaLibrary());

    // The store file is opened read-only with plain SQLite, so the checks see what was really
    // written, apart from the store's own objects.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT trackName, mediaKind, isPodcast FROM TrackDetail", -1, &s, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "'); DROP TABLE TrackDetail; --");
    EXPECT_EQ(sqlite3_column_int(s, 1), 1);
    EXPECT_EQ(sqlite3_column_type(s, 2), SQLITE_NULL);   // a flag never set stays NULL
    sqlite3_finalize(s);
    sqlite3_close(db);
}

// Members and positions are saved a row per playlist: the ids of the rows of
// TrackDetail (8 bytes little-endian each, 0 for none) in the playlist's order.
TEST(MediaStore, SaveWritesARowPerPlaylistForMembersAndPositions)
{
    auto reader =
        QELMediaLibraryReader::createWithLibraryDirectory<ListReader>(QStringLiteral("/tmp"));
    ASSERT_TRUE(reader);
    // These tracks become rows 1, 2 and 3 in list order, which is what the expected blobs count
    // on.
    reader->tracks = {track("10", 1), track("20", 1), track("30", 1)};
    ASSERT_TRUE(reader->readMediaLibrary());
    const std::shared_ptr<QELMediaStore> store = reader->managedObjectContext();
    const std::vector<TrackDetailPtr> tracks = store->tracks();
    // The playlists become rows 1 (A), 2 (Empty) and 3 (B). Row 2 has no tracks, so no
    // PlaylistTrack row is written for it.
    const PlaylistPtr first = store->insertPlaylist();
    first->containerPID = QStringLiteral("A");
    first->setTracks({tracks[2], tracks[0]});
    store->insertPlaylist()->containerPID = QStringLiteral("Empty");
    const PlaylistPtr second = store->insertPlaylist();
    second->containerPID = QStringLiteral("B");
    second->setTracks({tracks[1]});
    // Adds one order row. A null track is allowed and is saved as position 0.
    auto add = [&store](const char* container, qint64 index, const char* id,
                        const TrackDetailPtr& t) {
        PlaylistOrderPtr order = store->insertPlaylistOrder();
        order->containerPID = QString::fromLatin1(container);
        order->index = index;
        order->persistentID = QString::fromLatin1(id);
        order->relationshipTrack = t;
    };
    // Order rows are added out of index order and across two containers. Container A's rows get
    // indexes 1, 0 and 2, and the saved row must list them sorted as 0, 1, 2.
    add("A", 1, "10", tracks[0]);
    add("B", 0, "20", tracks[1]);
    add("A", 0, "30", tracks[2]);
    add("A", 2, "99", nullptr);
    ASSERT_TRUE(store->save());

    // Splits a blob into 8-byte little-endian values, ignoring any tail shorter than 8 bytes. A
    // zero-length blob gives an empty list.
    const auto rows = [](const void* blob, int bytes) {
        QList<qint64> values;
        for (int at = 0; at + 8 <= bytes; at += 8)
            values << qFromLittleEndian<qint64>(static_cast<const char*>(blob) + at);
        return values;
    };
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(QELMediaLibraryReader::storeFilePath()).constData(),
                              &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT playlist, tracks FROM PlaylistTrack ORDER BY playlist",
                                 -1, &s, nullptr),
              SQLITE_OK);
    QList<QList<qint64>> members;
    QList<qint64> playlistRows;
    while (sqlite3_step(s) == SQLITE_ROW) {
        playlistRows << sqlite3_column_int64(s, 0);
        members << rows(sqlite3_column_blob(s, 1), sqlite3_column_bytes(s, 1));
    }
    sqlite3_finalize(s);
    EXPECT_EQ(playlistRows, (QList<qint64>{1, 3})); // the empty playlist has none
    // A was given tracks[2] and tracks[0], so its blob holds rows 3 and 1 in that order. B holds
    // row 2.
    EXPECT_EQ(members, (QList<QList<qint64>>{{3, 1}, {2}}));

    // Each container gets one saved row that gathers all of its order rows: A first, then B.
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT containerPID, indexes, persistentIDs, relationshipTracks"
                                 " FROM PlaylistOrder ORDER BY id",
                                 -1, &s, nullptr),
              SQLITE_OK);
    QStringList containers;
    QList<QList<qint64>> indexes;
    QStringList ids;
    QList<QList<qint64>> positions;
    while (sqlite3_step(s) == SQLITE_ROW) {
        containers << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        indexes << rows(sqlite3_column_blob(s, 1), sqlite3_column_bytes(s, 1));
        ids << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 2)));
        positions << rows(sqlite3_column_blob(s, 3), sqlite3_column_bytes(s, 3));
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    EXPECT_EQ(containers, (QStringList{"A", "B"}));
    EXPECT_EQ(indexes, (QList<QList<qint64>>{{0, 1, 2}, {0}}));
    // Sorted by index, A's ids are 30, 10 and 99, each ended by a newline.
    EXPECT_EQ(ids, (QStringList{"30\n10\n99\n", "20\n"}));
    // Ids 30 and 10 point to rows 3 and 1, and id 99 had no track, so it is saved as 0.
    EXPECT_EQ(positions, (QList<QList<qint64>>{{3, 1, 0}, {2}}));
}

// Tracks saved on the store's own thread while they are read end up as the
// same rows as a save at the end; a read abandoned part-way keeps none of
// them and the next save writes every track.
TEST(MediaStore, TracksSavedWhileReadAreTheRowsOfOneSave)
{
    // With publishTracks called whenever i is a multiple of 700, it runs 8 times, at 0, 700 and so
    // on up to 4900, interleaved with the inserts.
    constexpr int kTracks = 5000;
    const auto rowsOf = [](const char* sql) {
        sqlite3* db = nullptr;
        QStringList rows;
        if (sqlite3_open_v2(QFile::encodeName(QELMediaLibraryReader::storeFilePath()).constData(),
                            &db, SQLITE_OPEN_READONLY, nullptr)
            != SQLITE_OK)
            return QStringList{"cannot open"};
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW)
            rows << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
        sqlite3_close(db);
        return rows;
    };
    // The first pass saves through to the end. The second pass stops the background saving first,
    // and the final save must still write every track.
    for (const bool abandoned : {false, true}) {
        SCOPED_TRACE(abandoned ? "abandoned" : "saved");
        auto reader =
            QELMediaLibraryReader::createWithLibraryDirectory<ListReader>(QStringLiteral("/tmp"));
        ASSERT_TRUE(reader);
        const std::shared_ptr<QELMediaStore> store = reader->managedObjectContext();
        store->startSavingTracks();
        QStringList ids;
        for (int i = 0; i < kTracks; ++i) {
            if (i % 700 == 0)
                store->publishTracks();
            *store->insertTrack() = track(QByteArray::number(i).constData(), 1);
            ids << QString::number(i);
        }
        if (abandoned)
            store->stopSavingTracks();
        const PlaylistPtr playlist = store->insertPlaylist();
        // The playlist holds the last and the first track. Track i becomes row i + 1, so the blob
        // is row 5000 followed by row 1, each 8 bytes little-endian.
        playlist->setTracks({store->tracks()[kTracks - 1], store->tracks()[0]});
        ASSERT_TRUE(store->save());
        // Both passes must give the ids "0" to "4999" in insertion order, with no gaps and no
        // duplicates.
        EXPECT_EQ(rowsOf("SELECT persistentID FROM TrackDetail ORDER BY id"), ids);
        EXPECT_EQ(rowsOf("SELECT hex(tracks) FROM PlaylistTrack"),
                  QStringList{"8813000000000000"
                              "0100000000000000"});
    }
}

// Order rows are indexed by playlist when first asked for; rows added after
// that query are still found, sorted by index, equal indexes in insertion order.
TEST(MediaStore, OrderRowsOfAPlaylistFollowEveryInsertion)
{
    // Covers orders asked for before and after further inserts, ties on an index, and a container
    // that has no rows.
    auto reader =
        QELMediaLibraryReader::createWithLibraryDirectory<ListReader>(QStringLiteral("/tmp"));
    ASSERT_TRUE(reader);
    const std::shared_ptr<QELMediaStore> store = reader->managedObjectContext();
    auto add = [&store](const char* container, qint64 index, const char* id) {
        PlaylistOrderPtr order = store->insertPlaylistOrder();
        order->containerPID = QString::fromLatin1(container);
        order->index = index;
        order->persistentID = QString::fromLatin1(id);
    };
    auto idsIn = [&store](const char* container) {
        QStringList ids;
        for (const PlaylistOrderPtr& order :
             store->ordersForContainer(QString::fromLatin1(container)))
            ids << order->persistentID;
        return ids;
    };
    add("A", 2, "a2");
    add("B", 0, "b0");
    add("A", 0, "a0");
    add("A", 1, "a1-first");
    // This first query is the one that builds the per-playlist index. The inserts that follow must
    // still show up in it.
    EXPECT_EQ(idsIn("A"), (QStringList{"a0", "a1-first", "a2"}));
    add("A", 1, "a1-second");
    add("A", 3, "a3");
    add("C", 0, "c0");
    // a1-second has the same index as a1-first and was added later, so it comes right after it.
    EXPECT_EQ(idsIn("A"), (QStringList{"a0", "a1-first", "a1-second", "a2", "a3"}));
    EXPECT_EQ(idsIn("B"), QStringList{"b0"});
    EXPECT_EQ(idsIn("C"), QStringList{"c0"});
    // A container with no order rows gives an empty list, not an error.
    EXPECT_TRUE(idsIn("none").isEmpty());
}

// A title is folded for search once, and again after it changed.
TEST(MediaStore, SearchFollowsAnEditedTitle)
{
    // The search ignores case and accents, so "CAFE" matches "Café". When the title is edited, the
    // match must follow the new text rather than a result folded earlier.
    TrackDetail t = track("1", 1);
    t.trackName = QStringLiteral("Caf\u00e9 del Mar");
    const auto cafe = QELDeviceMediaLibrary::_searchPredicate(QStringLiteral("CAFE"));
    const auto sea = QELDeviceMediaLibrary::_searchPredicate(QStringLiteral("sea"));
    EXPECT_TRUE(cafe(t));
    EXPECT_FALSE(sea(t));
    t.trackName = QStringLiteral("Seaside");
    EXPECT_FALSE(cafe(t));
    EXPECT_TRUE(sea(t));
    t.trackName.clear();
    t.album = QStringLiteral("By the sea");
    // Search also looks at the album, so an empty title with a matching album still matches.
    EXPECT_TRUE(sea(t));
    // A null query matches every track.
    EXPECT_TRUE(QELDeviceMediaLibrary::_searchPredicate(QString())(t));
}

TEST(MediaStore, FallsBackToMemoryWhenTheFileCannotHoldAStore)
{
    const QString file = QELMediaLibraryReader::storeFilePath();
    QFile::remove(file);
    // A folder in the file's place means no store file can be opened there.
    ASSERT_TRUE(QDir().mkpath(file));   // a folder where the store file should be
    auto reader = QELMediaLibraryReader::createWithLibraryDirectory<ListReader>(QStringLiteral("/tmp"));
    // The folder is removed before the asserts, so a failing assert cannot leave it behind for
    // later tests that use the same path.
    QDir(file).removeRecursively();
    ASSERT_TRUE(reader);
    // The reader must still be created, falling back to a store held in memory. Reads and saves
    // against it must work as usual.
    EXPECT_TRUE(reader->managedObjectContext()->isInMemory());
    reader->tracks = {track("1", 1)};
    EXPECT_TRUE(reader->readMediaLibrary());
    EXPECT_EQ(reader->managedObjectContext()->tracks().size(), 1u);
}

TEST(MediaStore, ObjectsOutliveTheClosedStore)
{
    auto reader = QELMediaLibraryReader::createWithLibraryDirectory<ListReader>(QStringLiteral("/tmp"));
    reader->tracks = {track("1", 1)};
    ASSERT_TRUE(reader->readMediaLibrary());
    reader->addLibraryTypes();
    const TrackDetailPtr kept = reader->managedObjectContext()->tracks().front();
    // With a single kind-1 track, the only kind playlist made is Music, so front() is that
    // playlist.
    const PlaylistPtr music = reader->managedObjectContext()->playlists().front();
    // The objects are shared pointers, so they survive both close and the destruction of the
    // reader. The playlist still points at the very same track object.
    reader->close();
    reader.reset();
    EXPECT_EQ(kept->trackName, QStringLiteral("T1"));
    EXPECT_EQ(music->tracks().front(), kept);
}

TEST(MediaStore, BaseReaderIsAbstract)
{
    // Bare does not override readMediaLibrary, so the call reaches the base method, which throws
    // std::logic_error with this exact message.
    class Bare : public QELMediaLibraryReader {
    public:
        Bare() : QELMediaLibraryReader(QStringLiteral("/tmp")) {}
    };
    Bare bare;
    try {
        bare.readMediaLibrary();
        FAIL() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "readMediaLibrary : This is an abstract method and should be overridden");
    }
}

// cancel sets a flag that cancelRead reports from then on. It starts false.
TEST(MediaStore, CancelStaysSet)
{
    auto reader = QELMediaLibraryReader::createWithLibraryDirectory<ListReader>(QStringLiteral("/tmp"));
    EXPECT_FALSE(reader->cancelRead());
    reader->cancel();
    EXPECT_TRUE(reader->cancelRead());
}

} // namespace
