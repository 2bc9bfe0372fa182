// SPDX-License-Identifier: GPL-3.0-or-later
// The binary iTunesDB: track records, data objects, sections and playlists.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "ITunesDBWriter.h"
#include "MediaTestSupport.h"
#include "QELDeviceMediaLibrary.h"
#include "QELMediaLibraryITunesDBReader.h"

namespace {

using Track = ITunesDBWriter::Track;
using Playlist_ = ITunesDBWriter::Playlist;

// Builds a track whose persistent ID the reader reports as the decimal form of `id` (101 reads
// back as "101"). Its colon-separated device path reads back with slashes, so
// ":iPod_Control:Music:F00:T101.mp3" becomes "/iPod_Control/Music/F00/T101.mp3".
Track song(quint32 id, const char* title)
{
    Track t;
    t.id = id;
    t.title = QString::fromUtf8(title);
    t.artist = QStringLiteral("Artist");
    t.album = QStringLiteral("Album");
    t.path = QStringLiteral(":iPod_Control:Music:F00:T%1.mp3").arg(id);
    return t;
}

// Every item is given 1 as its second field, the value at offset 28 that the tests treat as
// membership. `dataObjects` defaults to 3, and the tests pass 4 to 7 to get the other playlist
// kinds.
Playlist_ list(const char* title, QList<quint32> ids, quint32 dataObjects = 3)
{
    Playlist_ p;
    p.title = QString::fromUtf8(title);
    p.dataObjects = dataObjects;
    for (quint32 id : ids)
        p.items.append({id, 1});
    return p;
}

// Holds one read's outcome: the success flag, the store the reader filled and the delegate events
// it recorded. The helpers look tracks, playlists and playlist orders up in that store by
// persistent ID, name or container.
struct DBRead {
    bool ok = false;
    std::shared_ptr<QELMediaStore> store;
    // Lives inside a heap-held DBRead, so the address passed to `setDelegate` stays fixed for the
    // whole read.
    RecordingDelegate events;
    TrackDetailPtr track(const char* id) const
    {
        // Persistent IDs are the decimal song IDs the writer stored. Callers dereference the
        // result after checking or asserting on it.
        return store->firstTrackWithPersistentID(QString::fromLatin1(id));
    }
    PlaylistPtr playlist(const QString& name) const
    {
        // Linear search by exact name, so the first of several playlists with the same name wins.
        // Returns null when none matches, which is how tests check that a playlist was dropped.
        for (const PlaylistPtr& p : store->playlists())
            if (p->name == name)
                return p;
        return nullptr;
    }
    QStringList playlistNames() const
    {
        // Names come back in the store's playlist order, which the tests compare as the database's
        // order after dropped playlists are removed.
        return namesOf(QList<PlaylistPtr>(store->playlists().begin(), store->playlists().end()));
    }
    QStringList order(const QString& container) const
    {
        // Collects the persistent IDs in the container's stored order. This can include IDs that
        // never joined the playlist's track set, such as group headers or absent tracks.
        QStringList ids;
        for (const PlaylistOrderPtr& o : store->ordersForContainer(container))
            ids << o->persistentID;
        return ids;
    }
};

// `withKinds`: the kind playlists (Music, Movies, ...) made afterwards, as
// the media library makes them after the read.
std::unique_ptr<DBRead> readBytes(const QByteArray& bytes, bool withKinds = false)
{
    // Writes the bytes as a file named iTunesDB in a fresh temporary directory. It then runs the
    // reader on that directory and, when asked, adds the kind playlists once the read is done.
    auto r = std::make_unique<DBRead>();
    // The directory is removed when this function returns, so everything later checks must already
    // be in the store that is kept in `r`.
    QTemporaryDir dir;
    QFile file(dir.filePath("iTunesDB"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    auto reader = QELMediaLibraryReader::createWithLibraryDirectory<QELMediaLibraryITunesDBReader>(
        dir.path());
    reader->setDelegate(&r->events);
    // Adding kinds only after the read matches the order the media library uses, and the kind
    // playlists are built from the tracks already read.
    r->ok = reader->readMediaLibrary();
    if (withKinds)
        reader->addLibraryTypes();
    // Only the store outlives the reader, through its shared pointer.
    r->store = reader->managedObjectContext();
    return r;
}

// Genres kept as ID3v1 codes are read by their names (TagLib's list); any
// other text stays as the device has it.
TEST(ITunesDBReader, ReadsGenreCodesByTheirNames)
{
    struct Case {
        const char* stored;
        const char* read;
    };
    // Each stored text is paired with the text the reader must produce. A single leading code is
    // replaced by its name, and a name written after it is dropped. With two codes, "(17)(18)"
    // reads as "Rock", so the first one wins. Codes outside the list, unclosed parentheses, empty
    // parentheses and negative numbers stay verbatim. A doubled opening parenthesis keeps one.
    const Case cases[] = {
        {"(17)", "Rock"},
        {"(17)Rock", "Rock"},
        {"(0)Blues", "Blues"},
        {"(0)", "Blues"},
        {"(12)", "Other"},
        {"(17)(18)", "Rock"},
        {"(9)Heavy Metal", "Heavy Metal"},
        {"(RX)", "Remix"},
        {"(CR)", "Cover"},
        {"((Live)", "(Live)"},
        {"(Live)", "(Live)"},
        {"(255)", "(255)"},
        {"(999)", "(999)"},
        {"(17", "(17"},
        {"Jazz", "Jazz"},
        {"17", "17"},
        {"(null)", "(null)"},
        {"()", "()"},
        {"(-1)", "(-1)"},
    };
    ITunesDBWriter w;
    // IDs 200, 201, … line up with the table's rows so the second loop can find each case's track
    // again.
    int id = 200;
    for (const Case& c : cases) {
        Track t = song(id++, "Song");
        t.genre = QString::fromUtf8(c.stored);
        w.tracks.append(t);
    }
    auto r = readBytes(w.build());
    ASSERT_TRUE(r->ok);
    id = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const TrackDetailPtr t = r->track(QByteArray::number(id++).constData());
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->genre, QString::fromUtf8(c.read));
    }
}

TEST(ITunesDBReader, ReadsTrackRecordsAndTheirDataObjects)
{
    ITunesDBWriter w;
    // One track fills every field. The rest each test one header length or one media kind.
    Track full = song(101, "Ünïcode title");
    full.genre = QStringLiteral("Jazz");
    full.composer = QStringLiteral("Composer");
    full.descriptionLong = QStringLiteral("Long text");
    full.albumArtist = QStringLiteral("Album Artist");
    full.podcastURL = QByteArray("http://example.com/feed.xml");
    full.rating = 80;
    full.dateAdded = 3326659200u; // 2009-06-01
    // The largest 32-bit time, 4294967295 seconds after 1904 (about 136 years), must still read as
    // a date and lands in 2040.
    full.lastPlayed = 0xFFFFFFFF;
    // Four billion bytes is above the signed 32-bit maximum, so the size must be read unsigned.
    full.fileSize = 4000000000u;
    full.durationMs = 215000;
    full.trackNumber = 3;
    full.trackCount = 12;
    full.year = 1999;
    full.bitRate = 256;
    full.playCount = 9;
    full.mediaKind = 64;
    full.artworkID = 777;
    // Extra data objects of types the reader does not map. They must not disturb the fields it
    // does read.
    full.extraTypes = {7, 16, 6};
    Track old = song(102, "Old header");
    // A 244-byte header still holds the media kind but ends before the artwork ID, so that ID must
    // stay unset.
    old.headerLength = 244;
    old.mediaKind = 2;
    old.artworkID = 55; // beyond a 244-byte header: never read
    Track shortest = song(104, "Shortest header");
    // A 156-byte header holds no media kind. The reader falls back to kind 1, and `hasVideo` stays
    // unset.
    shortest.headerLength = 156;
    shortest.mediaKind = 2;
    Track podcast = song(103, "Episode");
    podcast.mediaKind = 4;
    w.tracks = {full, old, podcast, shortest};
    auto r = readBytes(w.build());
    ASSERT_TRUE(r->ok);
    ASSERT_EQ(r->store->tracks().size(), 4u);

    const TrackDetail& t = *r->track("101");
    EXPECT_EQ(t.songID, 101);
    EXPECT_EQ(t.trackName, QString::fromUtf8("Ünïcode title"));
    EXPECT_EQ(t.path, "/iPod_Control/Music/F00/T101.mp3");
    EXPECT_EQ(t.album, "Album");
    EXPECT_EQ(t.artist, "Artist");
    EXPECT_EQ(t.genre, "Jazz");
    EXPECT_EQ(t.composer, "Composer");
    EXPECT_EQ(t.descriptionLong, "Long text");
    EXPECT_EQ(t.album_artist, "Album Artist");
    EXPECT_EQ(t.podcastShowURL, "http://example.com/feed.xml");
    EXPECT_EQ(t.userRating, 80);
    EXPECT_EQ(t.dateCreated, QDateTime(QDate(2009, 6, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(t.datePlayed,
              QDateTime(QDate(1904, 1, 1), QTime(0, 0), Qt::UTC).addSecs(4294967295LL));
    EXPECT_EQ(t.datePlayed.date().year(), 2040);
    EXPECT_EQ(t.fileSize, 4000000000LL);
    EXPECT_EQ(t.duration, 215000);
    EXPECT_EQ(t.trackNumber, 3);
    EXPECT_EQ(t.trackCount, 12);
    EXPECT_EQ(t.year, 1999);
    EXPECT_EQ(t.bitRate, 256);
    EXPECT_EQ(t.playCount, 9);
    EXPECT_EQ(t.mediaKind, 64);
    // Kind 64 is expected to set both `hasVideo` and `isTVShow`.
    EXPECT_EQ(t.hasVideo, true);
    EXPECT_EQ(t.isTVShow, true);
    EXPECT_EQ(t.artworkId, 777);

    const TrackDetail& o = *r->track("102");
    EXPECT_EQ(o.trackName, "Old header"); // data objects found after the 244-byte header
    EXPECT_EQ(o.mediaKind, 2);            // the kind is inside a 244-byte header too
    EXPECT_EQ(o.hasVideo, true);
    EXPECT_EQ(o.artworkId, std::nullopt);
    const TrackDetail& oldest = *r->track("104");
    EXPECT_EQ(oldest.trackName, "Shortest header");
    EXPECT_EQ(oldest.mediaKind, 1); // a header without a kind: a song
    EXPECT_EQ(oldest.hasVideo, std::nullopt);
    // Track 102 keeps the writer's default added time, which the reader must read as unknown.
    EXPECT_FALSE(o.dateCreated.isValid());
    EXPECT_EQ(r->track("103")->isPodcast, true);
    // Exactly one completion, reported as success.
    EXPECT_EQ(r->events.completions, QList<bool>{true});
}

// A time an iPod never set (0, or seconds or days after 1904) is no date:
// the "Date added" and "Last played" columns stay blank, never "1 Jan 1904".
TEST(ITunesDBReader, TimesNeverSetAreUnknownNever1904)
{
    // Each raw time is written as both the added and the last-played time, and both fields must
    // read back the same. An invalid QDateTime means the column stays blank.
    const struct {
        quint32 stored;
        QDateTime date; // invalid: unknown
    } cases[] = {
        {0, {}},
        {60, {}},          // 1 Jan 1904 00:01
        {18470580, {}},    // 3 Aug 1904 18:43
        {2082844800u, {}}, // 1 Jan 1970
        {2082844800u + 86400, QDateTime(QDate(1970, 1, 2), QTime(0, 0), Qt::UTC)},
        {3326659200u, QDateTime(QDate(2009, 6, 1), QTime(0, 0), Qt::UTC)},
    };
    ITunesDBWriter w;
    quint32 id = 200;
    for (const auto& c : cases) {
        Track t = song(id++, "Song");
        t.dateAdded = c.stored;
        t.lastPlayed = c.stored;
        w.tracks.append(t);
    }
    auto r = readBytes(w.build());
    ASSERT_TRUE(r->ok);
    id = 200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        const TrackDetail& t = *r->track(QByteArray::number(id++).constData());
        EXPECT_EQ(t.dateCreated, c.date);
        EXPECT_EQ(t.datePlayed, c.date);
        EXPECT_EQ(t.dateCreated.isValid(), c.date.isValid());
    }
}

// An iPod keeps the time a track was added at offset 104 and rewrites the
// time at offset 32 whenever the file changes (a re-sync, new tags).
TEST(ITunesDBReader, DateAddedIsTheAddedTimeAndTheFilesChangeOnlyWhereThatIsZero)
{
    const QDateTime june2009(QDate(2009, 6, 1), QTime(0, 0), Qt::UTC);
    const QDateTime march2012(QDate(2012, 3, 1), QTime(0, 0), Qt::UTC);
    const quint32 june2009Hfs = 3326659200u;
    // 1 June 2009 to 1 March 2012 is 1004 days, so this is 3326659200 + 1004 × 86400 = 3413404800,
    // which still fits in 32 bits.
    const quint32 march2012Hfs = june2009Hfs + quint32(june2009.daysTo(march2012)) * 86400u;
    ITunesDBWriter w;
    Track retagged = song(301, "Retagged later");
    retagged.dateAdded = june2009Hfs;
    retagged.dateModified = march2012Hfs;
    Track noAdded = song(302, "Written by a program that leaves 104 empty");
    noAdded.dateAdded = 0;
    noAdded.dateModified = march2012Hfs;
    Track neither = song(303, "Neither");
    neither.dateAdded = 0;
    neither.dateModified = 0;
    Track oldest = song(304, "Early iPod");
    oldest.headerLength = 156;
    oldest.dateAdded = june2009Hfs;
    oldest.dateModified = march2012Hfs;
    w.tracks = {retagged, noAdded, neither, oldest};
    auto r = readBytes(w.build());
    ASSERT_TRUE(r->ok);
    // With both times set, the added time wins even though the modified time is later.
    EXPECT_EQ(r->track("301")->dateCreated, june2009);
    // With the added time at 0, the modified time is used instead.
    EXPECT_EQ(r->track("302")->dateCreated, march2012);
    // With both at 0, the date is unknown, never 1904.
    EXPECT_FALSE(r->track("303")->dateCreated.isValid());
    // A 156-byte header still reaches offset 104, so the added time is found even in the shortest
    // header.
    EXPECT_EQ(r->track("304")->dateCreated, june2009);
}

TEST(ITunesDBReader, SkipsOtherSectionsAndReadsTrackSectionsOfType6)
{
    ITunesDBWriter w;
    // Tracks go into a type-6 section, and sections of types 2, 4 and 5 come before the playlists.
    // The reader must step over those by their lengths and still find the playlist section after
    // them.
    w.trackSectionType = 6;
    w.extraSectionTypes = {2, 4, 5};
    w.tracks = {song(1, "One"), song(2, "Two")};
    w.playlists = {list("After skipped sections", {2, 1})};
    auto r = readBytes(w.build());
    ASSERT_TRUE(r->ok);
    EXPECT_EQ(r->store->tracks().size(), 2u);
    ASSERT_TRUE(r->playlist("After skipped sections"));
    // The order keeps the playlist's own sequence (2 then 1), not the track section's.
    EXPECT_EQ(r->order(r->playlist("After skipped sections")->containerPID),
              (QStringList{"2", "1"}));
}

TEST(ITunesDBReader, ReadsPlaylistsByKind)
{
    ITunesDBWriter w;
    w.tracks = {song(1, "One"), song(2, "Two"), song(3, "Three")};
    Playlist_ master = list("Library", {1, 2, 3});
    master.master = true;
    Playlist_ withNonMember = list("Plain", {3, 1, 2});
    // The middle item gets 0 at offset 28, yet it still joins because it names an existing track.
    withNonMember.items[1].member = 0;
    // A title with a no-break space between the two words is hidden and marks its tracks as iTunes
    // U. The same words with a plain space are an ordinary playlist.
    const QString nbsp = QStringLiteral("iTunes") + QChar(0x00A0) + QStringLiteral("U");
    Playlist_ iTunesU = list("", {2});
    iTunesU.title = nbsp;
    w.playlists = {master,
                   list("Empty", {}),
                   withNonMember,
                   list("Mix", {1}, 4),
                   list("Smart", {2}, 5),
                   list("Genius", {3}, 6),
                   list("Odd kind", {1}, 7),
                   iTunesU,
                   list("iTunes U", {1})};
    auto r = readBytes(w.build());
    ASSERT_TRUE(r->ok);
    EXPECT_EQ(r->playlistNames(),
              (QStringList{"Library", "Plain", "Smart", "Genius", "Odd kind", nbsp, "iTunes U"}));

    const PlaylistPtr lib = r->playlist("Library");
    EXPECT_TRUE(lib->isMaster);
    // The master playlist is kept and flagged, but it gets no tracks and no order of its own.
    EXPECT_TRUE(lib->tracks().isEmpty());
    EXPECT_TRUE(r->order(lib->containerPID).isEmpty());
    EXPECT_EQ(lib->containerPID, "1");

    const PlaylistPtr plain = r->playlist("Plain");
    // Container numbers are given in database order before dropping, so "Plain" is third.
    EXPECT_EQ(plain->containerPID, "3"); // the dropped "Empty" still took number 2
    EXPECT_EQ(idsOf(plain->tracks()),
              (QStringList{"1", "2", "3"})); // 0 at offset 28, but it names a track
    EXPECT_EQ(r->order("3"), (QStringList{"3", "1", "2"}));
    EXPECT_EQ(plain->playlistIconName, "cat_playlist");

    EXPECT_EQ(r->playlist("Smart")->smartIsDynamic, true);
    EXPECT_EQ(r->playlist("Genius")->smartIsGenius, true);
    EXPECT_EQ(r->playlist("Genius")->playlistIconName, "cat_genius_selection");
    const PlaylistPtr odd = r->playlist("Odd kind");
    EXPECT_TRUE(odd->playlistIconName.isEmpty());
    EXPECT_EQ(odd->smartIsDynamic, std::nullopt);
    EXPECT_EQ(odd->smartIsGenius, std::nullopt);

    EXPECT_TRUE(r->playlist(nbsp)->isHidden);
    EXPECT_EQ(r->track("2")->isITunesU, true);
    // Membership in the hidden playlist is expected to give track 2 media kind 4.
    EXPECT_EQ(r->track("2")->mediaKind, 4);
    EXPECT_FALSE(r->playlist("iTunes U")->isHidden);
    EXPECT_EQ(r->track("1")->isITunesU, std::nullopt);
    // The delegate records seven empty names, and the dropped "Empty" is still reported by name.
    EXPECT_EQ(r->events.playlistNames.count(QString()), 7);
    EXPECT_TRUE(r->events.playlistNames.contains("Empty"));
}

TEST(ITunesDBReader, SmartPlaylistsOfOtherIPodWritersKeepTheirTracks)
{
    ITunesDBWriter w;
    w.tracks = {song(1, "One"), song(2, "Two"), song(3, "Three")};
    Playlist_ master = list("Library", {1, 2, 3});
    master.master = true;
    Playlist_ smart = list("Recently added", {3, 1}, 4);
    // With these data object types, a kind-4 playlist is read as a dynamic smart playlist and
    // kept. The plain "Mix" of the same kind, with default objects, is still dropped.
    smart.objectTypes = {50, 51, 100};
    for (ITunesDBWriter::Item& item : smart.items)
        item.member = 0; // these writers leave offset 28 empty
    w.playlists = {master, smart, list("Mix", {2}, 4)};
    auto r = readBytes(w.build());
    ASSERT_TRUE(r->ok);
    EXPECT_EQ(r->playlistNames(), (QStringList{"Library", "Recently added"}));
    const PlaylistPtr kept = r->playlist("Recently added");
    EXPECT_EQ(kept->smartIsDynamic, true);
    EXPECT_EQ(kept->smartIsMix, std::nullopt);
    EXPECT_EQ(kept->playlistIconName, "cat_smart_playlist");
    EXPECT_EQ(idsOf(kept->tracks()).size(), 2);
    EXPECT_EQ(r->order(kept->containerPID), (QStringList{"3", "1"}));
}

TEST(ITunesDBReader, PlaylistsAreReadFromTheTypeTwoSectionWhenThereIsNoTypeThree)
{
    struct Case {
        const char* what;
        QList<quint32> sections;
    };
    // Each case sets the order of playlist sections. Playlists must be read exactly once: from
    // type 3 when it is present, whatever its position, and from type 2 only when there is no type
    // 3. A read from both would double "Road".
    const Case cases[] = {
        {"type 2 only, as older databases have", {2}},
        {"type 3 then type 2: read once, from type 3", {3, 2}},
        {"type 2 then type 3: read once, from type 3", {2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ITunesDBWriter w;
        w.tracks = {song(1, "One"), song(2, "Two")};
        Playlist_ master = list("Library", {1, 2});
        master.master = true;
        w.playlists = {master, list("Road", {2, 1})};
        w.playlistSectionTypes = c.sections;
        auto r = readBytes(w.build());
        ASSERT_TRUE(r->ok);
        EXPECT_EQ(r->playlistNames(), (QStringList{"Library", "Road"}));
        ASSERT_TRUE(r->playlist("Road"));
        EXPECT_EQ(r->order(r->playlist("Road")->containerPID), (QStringList{"2", "1"}));
        // A single successful completion per case, also when a section is skipped.
        EXPECT_EQ(r->events.completions, QList<bool>{true});
    }
}

// The database of an early iPod: 160-byte track headers without a kind, and
// a master playlist without data objects (no title), its items right after
// its header.
TEST(ITunesDBReader, AnEarlyIPodsSongsAreMusicAndItsUntitledMasterIsTheLibrary)
{
    struct Case {
        const char* what;
        bool playlistAfterMaster;
        bool emptyMaster;
    };
    const Case cases[] = {
        {"the master alone, as such an iPod holds it", false, false},
        {"a playlist after the master", true, false},
        {"a playlist after an empty master", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ITunesDBWriter w;
        for (quint32 id = 1; id <= 3; ++id) {
            Track t = song(id, "Song");
            // A 160-byte header has no media kind, so these read as songs. With `withKinds` set,
            // that puts them in the Music kind playlist.
            t.headerLength = 160;
            w.tracks.append(t);
        }
        Playlist_ master = list("", c.emptyMaster ? QList<quint32>{} : QList<quint32>{1, 2, 3});
        master.master = true;
        // An untitled master has no data objects, so its items must be found right after its
        // header. The playlist that follows must still be reached from there.
        master.untitled = true;
        w.playlists = {master};
        if (c.playlistAfterMaster)
            w.playlists.append(list("Road", {3, 1}));
        w.playlistSectionTypes = {2};
        // Passing `true` builds the kind playlists, which is what makes "Music" exist.
        auto r = readBytes(w.build(), true);
        ASSERT_TRUE(r->ok);
        const PlaylistPtr music = r->playlist(QStringLiteral("Music"));
        ASSERT_TRUE(music);
        QStringList songs = idsOf(music->tracks());
        songs.sort();
        EXPECT_EQ(songs, (QStringList{"1", "2", "3"}));
        EXPECT_TRUE(isYes(music->isLibraryType));
        // An empty playlist is dropped, as every playlist without items is.
        const PlaylistPtr library = r->playlist(QString());
        // The untitled master is looked up by its empty name. It exists only when it has items,
        // because an itemless master is dropped like any other playlist.
        ASSERT_EQ(library != nullptr, !c.emptyMaster);
        if (library) {
            EXPECT_TRUE(library->isMaster);
            EXPECT_TRUE(library->tracks().isEmpty());
        }
        EXPECT_EQ(r->playlist(QStringLiteral("Road")) != nullptr, c.playlistAfterMaster);
        if (c.playlistAfterMaster) {
            EXPECT_EQ(r->order(r->playlist(QStringLiteral("Road"))->containerPID),
                      (QStringList{"3", "1"}));
        }
        EXPECT_EQ(r->events.completions, QList<bool>{true});
    }
}

TEST(ITunesDBReader, PlaylistItemsJoinByOffset28OrByNamingATrack)
{
    using Item = ITunesDBWriter::Item;
    // A value of 256 in the third item field marks a podcast group header, which appears in the
    // order but never joins the track set.
    constexpr quint32 kGroupHeader = 256;
    const quint32 added = 0xD5A3B2C1; // iTunes writes the time the item was added
    struct Case {
        const char* what;
        QList<Item> items;
        QStringList tracks;
        QStringList order;
    };
    // Each case gives items as track ID, offset-28 value and, optionally, the group-header value.
    // It also gives the sorted set of tracks that join and the full stored order. An ID with no
    // track (9) stays in the order but cannot join, whatever offset 28 holds.
    const std::vector<Case> cases = {
        {"iTunes writes a time at offset 28",
         {{2, added}, {1, added}, {9, added}},
         {"1", "2"},
         {"2", "1", "9"}},
        {"other writers leave offset 28 at 0",
         {{3, 0}, {1, 0}, {2, 0}},
         {"1", "2", "3"},
         {"3", "1", "2"}},
        {"0 at offset 28 and no such track", {{9, 0}, {2, 0}}, {"2"}, {"9", "2"}},
        {"podcast group headers never join",
         {{1, added, kGroupHeader}, {2, 0}, {3, 0, kGroupHeader}, {4, added}},
         {"2", "4"},
         {"1", "2", "3", "4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ITunesDBWriter w;
        w.tracks = {song(1, "One"), song(2, "Two"), song(3, "Three"), song(4, "Four")};
        Playlist_ master = list("Library", {1, 2, 3, 4});
        master.master = true;
        Playlist_ tested = list("Tested", {});
        tested.items = c.items;
        w.playlists = {master, tested};
        auto r = readBytes(w.build());
        ASSERT_TRUE(r->ok);
        const PlaylistPtr playlist = r->playlist("Tested");
        ASSERT_TRUE(playlist);
        QStringList ids = idsOf(playlist->tracks());
        ids.sort();
        EXPECT_EQ(ids, c.tracks);
        EXPECT_EQ(r->order(playlist->containerPID), c.order);
        // The master's tracks are never attached, whatever its items say.
        EXPECT_TRUE(r->playlist("Library")->tracks().isEmpty());
    }
}

// As the widespread Linux library writes an iPod's database: every item with 0
// at offset 28, podcasts under group headers.
TEST(ITunesDBReader, ReadsEveryPlaylistOfAnIPodManagedOnLinux)
{
    ITunesDBWriter w;
    for (quint32 id = 1; id <= 6; ++id)
        w.tracks.append(song(id, "Song"));
    // Sets offset 28 to 0 on every item, so each item can join only by naming an existing track.
    auto zeroAt28 = [](const char* title, QList<quint32> ids) {
        Playlist_ p = list(title, ids);
        for (ITunesDBWriter::Item& item : p.items)
            item.member = 0;
        return p;
    };
    Playlist_ master = zeroAt28("Library", {1, 2, 3, 4, 5, 6});
    master.master = true;
    Playlist_ podcasts = zeroAt28("Podcasts", {});
    // ID 1000 names no track and is a group header. Items 5 and 6 follow it and must still join.
    podcasts.items = {{1000, 0, 256}, {5, 0}, {6, 0}};
    w.playlists = {master, zeroAt28("Morning", {2, 1}), zeroAt28("Evening", {3, 4, 2}), podcasts};
    auto r = readBytes(w.build());
    ASSERT_TRUE(r->ok);
    EXPECT_EQ(r->playlistNames(), (QStringList{"Library", "Morning", "Evening", "Podcasts"}));
    QStringList morning = idsOf(r->playlist("Morning")->tracks());
    morning.sort();
    EXPECT_EQ(morning, (QStringList{"1", "2"}));
    EXPECT_EQ(r->order(r->playlist("Morning")->containerPID), (QStringList{"2", "1"}));
    // "Evening" shows that a track already in "Morning" (2) can also join another playlist.
    EXPECT_EQ(r->playlist("Evening")->tracks().size(), 3);
    QStringList episodes = idsOf(r->playlist("Podcasts")->tracks());
    episodes.sort();
    EXPECT_EQ(episodes, (QStringList{"5", "6"}));
    EXPECT_TRUE(r->playlist("Library")->tracks().isEmpty());
}

TEST(ITunesDBReader, FailuresAreReportedWithTheirTexts)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        QString error;
    };
    ITunesDBWriter w;
    w.tracks = {song(1, "One")};
    const QByteArray good = w.build();
    QByteArray badSection = good;
    // The test expects offset 104 of the writer's output to hold the first section's tag, so
    // "xxxx" there makes the reader stop at that section.
    badSection.replace(104, 4, "xxxx");
    QByteArray badTrackList = good;
    // The test expects the track list's tag 96 bytes further on. The expected text, trailing CR LF
    // included, is the reader's own message.
    badTrackList.replace(104 + 96, 4, "mhlx");
    const std::vector<Case> cases = {
        {"section tag", badSection, "mhsd header not found"},
        {"track list tag", badTrackList, "iTunesDB ReadiTunesDB_MHLT fails\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = readBytes(c.bytes);
        EXPECT_FALSE(r->ok);
        ASSERT_FALSE(r->events.errors.isEmpty());
        // Only the last error is compared, so earlier messages, if any, may differ.
        EXPECT_EQ(r->events.errors.last(), c.error);
    }
    // Bytes that do not start like a database give failure with no completion event at all.
    auto notDB = readBytes(QByteArray("mhbx and more"));
    EXPECT_FALSE(notDB->ok);
    EXPECT_TRUE(notDB->events.completions.isEmpty());

    QTemporaryDir empty;
    auto reader = QELMediaLibraryReader::createWithLibraryDirectory<QELMediaLibraryITunesDBReader>(
        empty.path());
    RecordingDelegate events;
    reader->setDelegate(&events);
    EXPECT_FALSE(reader->readMediaLibrary());
    // An empty directory yields exactly one error, for the missing file.
    EXPECT_EQ(events.errors, QStringList{"iTunesDB missing"});
}

} // namespace
