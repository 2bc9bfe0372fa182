// SPDX-License-Identifier: GPL-3.0-or-later
// MediaLibrary.sqlitedb in the schema variants that the reader's probes tell
// apart, and the row rules of the reader.
#include <functional>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "MediaLibraryFixture.h"
#include "MediaTestSupport.h"
#include "QELDeviceMediaLibrary.h"
#include "QELMediaLibraryMediaLibrarySQLiteDBReader.h"
#include "SQLiteDamage.h"

namespace {

using Item = MediaLibraryFixture::Item;
using Container = MediaLibraryFixture::Container;

// Fills the fields every case needs; location becomes "F<pid>.mp3", so item 1 lives at "F1.mp3",
// and kind defaults to 1.
Item item(qint64 pid, const char* title, qint64 kind = 1)
{
    Item it;
    it.pid = pid;
    it.title = QString::fromUtf8(title);
    it.artist = QStringLiteral("Artist");
    it.album = QStringLiteral("Album");
    it.mediaKind = kind;
    it.location = QStringLiteral("F%1.mp3").arg(pid);
    return it;
}

// A container whose item list gives the pids in the order of its rows; duplicates are kept as
// given.
Container container(qint64 pid, const char* name, QList<qint64> items)
{
    Container c;
    c.pid = pid;
    c.name = QString::fromUtf8(name);
    c.items = items;
    return c;
}

// Reads a fixture with the reader alone; answers the store, or none.
struct ReadResult {
    // What readMediaLibrary answered.
    bool ok = false;
    // Held by shared_ptr, so the store outlives the reader that readFixture destroys on return.
    std::shared_ptr<QELMediaStore> store;
    // Collects the delegate's completions, playlist names, progress lines and errors so that tests
    // can count them.
    RecordingDelegate events;
    QString failure; // the reader's reason
    // Looks a track up by persistent id in the store; with no store it answers null.
    TrackDetailPtr track(const QString& id) const
    {
        return store ? store->firstTrackWithPersistentID(id) : nullptr;
    }
    // Answers the first playlist with the name, so when two share a name only the first is
    // reached.
    PlaylistPtr playlist(const QString& name) const
    {
        for (const PlaylistPtr& p : store->playlists())
            if (p->name == name)
                return p;
        return nullptr;
    }
};

// Writes the fixture as MediaLibrary.sqlitedb, applies the optional damage, builds the reader on
// the folder and runs before just ahead of the read, so cancellation and limits are already set
// when reading starts.
std::unique_ptr<ReadResult> readFixture(
    const MediaLibraryFixture& f, const std::function<void(QELMediaLibraryReader&)>& before = {},
    const std::function<bool(const QString& path)>& damage = {})
{
    auto result = std::make_unique<ReadResult>();
    // The folder is deleted on return; everything the tests check is copied into the result before
    // that happens.
    QTemporaryDir dir;
    QString error;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return from the function and can
    // only be used where it returns void.
    EXPECT_TRUE(f.write(dir.filePath(QStringLiteral("MediaLibrary.sqlitedb")), &error))
        << error.toStdString();
    if (damage) {
        EXPECT_TRUE(damage(dir.filePath(QStringLiteral("MediaLibrary.sqlitedb"))));
    }
    auto reader = QELMediaLibraryReader::createWithLibraryDirectory<
        QELMediaLibraryMediaLibrarySQLiteDBReader>(dir.path());
    EXPECT_TRUE(reader);
    // Without a reader the result keeps ok false and a null store.
    if (!reader)
        return result;
    reader->setDelegate(&result->events);
    // Only the file name is given here; the directory comes from createWithLibraryDirectory.
    reader->setFilePath(QStringLiteral("MediaLibrary.sqlitedb"));
    if (before)
        before(*reader);
    result->ok = reader->readMediaLibrary();
    result->store = reader->managedObjectContext();
    result->failure = reader->failureReason();
    return result;
}

// build sets the fixture's schema flags and rows; check inspects the finished read.
struct SchemaCase {
    const char* what;
    std::function<void(MediaLibraryFixture&)> build;
    std::function<void(const ReadResult&)> check;
};

class MediaLibrarySchemas : public ::testing::TestWithParam<SchemaCase> {};

// Every schema variant must read successfully; the case's own checks then decide what the probes
// allowed.
TEST_P(MediaLibrarySchemas, ReadAsTheProbesAllow)
{
    MediaLibraryFixture f;
    GetParam().build(f);
    auto result = readFixture(f);
    ASSERT_TRUE(result->ok);
    GetParam().check(*result);
}

const SchemaCase kSchemaCases[] = {
    {"is_podcast only in item",
     [](MediaLibraryFixture& f) {
         // The flag lives only in item, not in item_extra, and it is still read from there.
         f.schema.podcastInItemExtra = false;
         f.schema.podcastInItem = true;
         Item p = item(1, "Ep");
         p.isPodcast = 1;
         f.items << p << item(2, "Song");
     },
     [](const ReadResult& r) {
         EXPECT_EQ(r.track("1")->isPodcast, true);
         EXPECT_FALSE(isYes(r.track("2")->isPodcast));
     }},
    {"is_podcast nowhere: media kinds 4 and 6 still are podcasts",
     [](MediaLibraryFixture& f) {
         // With the flag in no table, item 1's flag is ignored and only media kinds 4 and 6 make a
         // podcast.
         f.schema.podcastInItemExtra = false;
         Item p = item(1, "Ep");
         p.isPodcast = 1;
         f.items << p << item(2, "Audio ep", 4) << item(3, "Video ep", 6);
     },
     [](const ReadResult& r) {
         EXPECT_FALSE(isYes(r.track("1")->isPodcast));
         EXPECT_TRUE(isYes(r.track("2")->isPodcast));
         EXPECT_TRUE(isYes(r.track("3")->isPodcast));
         EXPECT_TRUE(isYes(r.track("3")->hasVideo));
     }},
    {"iTunes U clears podcast",
     [](MediaLibraryFixture& f) {
         // With both flags set, the iTunes U flag wins and podcast becomes false, not unset.
         Item u = item(1, "Lecture");
         u.isPodcast = 1;
         u.isITunesU = 1;
         f.items << u;
     },
     [](const ReadResult& r) {
         EXPECT_EQ(r.track("1")->isPodcast, false);
         EXPECT_EQ(r.track("1")->isITunesU, true);
     }},
    {"is_itunes_u only in item",
     [](MediaLibraryFixture& f) {
         f.schema.iTunesUInItemExtra = false;
         f.schema.iTunesUInItem = true;
         Item u = item(1, "Lecture");
         u.isITunesU = 1;
         f.items << u;
     },
     [](const ReadResult& r) { EXPECT_EQ(r.track("1")->isITunesU, true); }},
    {"audiobook column",
     [](MediaLibraryFixture& f) {
         Item b = item(1, "Book");
         b.isAudiobook = 1;
         f.items << b << item(2, "Song");
     },
     [](const ReadResult& r) {
         EXPECT_EQ(r.track("1")->isAudiobook, true);
         // A track without the flag gets std::nullopt, not false.
         EXPECT_EQ(r.track("2")->isAudiobook, std::nullopt);
     }},
    {"no audiobook column, no item_playback: bit rate from item_extra",
     [](MediaLibraryFixture& f) {
         // Without the audiobook column the row's flag is lost, and without item_playback the bit
         // rate comes from item_extra.
         f.schema.audiobookColumn = false;
         f.schema.itemPlayback = false;
         Item s = item(1, "Song");
         s.bitRate = 256;
         s.isAudiobook = 1;
         f.items << s;
     },
     [](const ReadResult& r) {
         EXPECT_EQ(r.track("1")->bitRate, 256);
         EXPECT_EQ(r.track("1")->isAudiobook, std::nullopt);
     }},
    {"bit rate from item_playback",
     [](MediaLibraryFixture& f) {
         Item s = item(1, "Song");
         s.bitRate = 320;
         f.items << s;
     },
     [](const ReadResult& r) { EXPECT_EQ(r.track("1")->bitRate, 320); }},
    {"artwork cache id",
     [](MediaLibraryFixture& f) {
         Item s = item(1, "Song");
         s.artworkCacheID = 4242;
         f.items << s << item(2, "Bare");
     },
     [](const ReadResult& r) {
         EXPECT_EQ(r.track("1")->artworkId, 4242);
         // A track without a cache id gets std::nullopt.
         EXPECT_EQ(r.track("2")->artworkId, std::nullopt);
     }},
    {"no artwork cache id column",
     [](MediaLibraryFixture& f) {
         f.schema.artworkCacheID = false;
         f.items << item(1, "Song");
     },
     [](const ReadResult& r) { EXPECT_EQ(r.track("1")->artworkId, std::nullopt); }},
    {"item_artwork artwork path",
     [](MediaLibraryFixture& f) {
         // The stored artwork path is prefixed with the Originals folder; a track without an
         // artwork row is still kept, so the count stays at 2.
         f.schema.itemArtwork = true;
         Item s = item(1, "Song");
         s.artworkPath = QStringLiteral("ab/cd.jpg");
         f.items << s << item(2, "Bare");
     },
     [](const ReadResult& r) {
         EXPECT_EQ(r.track("1")->artworkPath,
                   QStringLiteral("iTunes_Control/iTunes/Artwork/Originals/ab/cd.jpg"));
         EXPECT_TRUE(r.track("2")->artworkPath.isNull());
         EXPECT_EQ(r.store->tracks().size(), 2u);
     }},
    {"item_artwork: tracks without artwork rows each stay, with their own fields",
     [](MediaLibraryFixture& f) {
         f.schema.itemArtwork = true;
         // Of the 36 items, only 7, 14, 21, 28 and 35 get artwork; the other 31 must each keep
         // their own title and get a null path, so no row may be dropped or take a neighbour's
         // fields.
         for (int i = 1; i <= 36; ++i) {
             Item s = item(i, "Song");
             s.title = QStringLiteral("Song %1").arg(i);
             if (i % 7 == 0) {
                 s.artworkPath = QStringLiteral("art/%1.jpg").arg(i);
             }
             f.items << s;
         }
     },
     [](const ReadResult& r) {
         ASSERT_EQ(r.store->tracks().size(), 36u);
         for (int i = 1; i <= 36; ++i) {
             const TrackDetailPtr t = r.track(QString::number(i));
             ASSERT_TRUE(t) << i;
             EXPECT_EQ(t->trackName, QStringLiteral("Song %1").arg(i));
             EXPECT_EQ(t->artworkPath.isNull(), i % 7 != 0) << i;
             if (i % 7 == 0) {
                 EXPECT_EQ(
                     t->artworkPath,
                     QStringLiteral("iTunes_Control/iTunes/Artwork/Originals/art/%1.jpg").arg(i));
             }
         }
     }},
    {"artwork_token artwork path",
     [](MediaLibraryFixture& f) {
         // The token scheme gives the same Originals prefix as item_artwork.
         f.schema.artworkToken = true;
         Item s = item(1, "Song");
         s.artworkPath = QStringLiteral("ef.jpg");
         f.items << s;
     },
     [](const ReadResult& r) {
         EXPECT_EQ(r.track("1")->artworkPath,
                   QStringLiteral("iTunes_Control/iTunes/Artwork/Originals/ef.jpg"));
     }},
    {"both artwork schemes: the reader still reads, by the token scheme",
     [](MediaLibraryFixture& f) {
         // Both schemes present: the read still succeeds, keeps both tracks and takes the path
         // from the token scheme.
         f.schema.artworkToken = true;
         f.schema.itemArtwork = true;
         Item s = item(1, "Song");
         s.artworkPath = QStringLiteral("gh.jpg");
         f.items << s << item(2, "Other");
     },
     [](const ReadResult& r) {
         EXPECT_EQ(r.store->tracks().size(), 2u);
         EXPECT_EQ(r.track("1")->artworkPath,
                   QStringLiteral("iTunes_Control/iTunes/Artwork/Originals/gh.jpg"));
     }},
    {"is_compilation in item, date_added instead of date_created",
     [](MediaLibraryFixture& f) {
         f.schema.compilationInItemExtra = false;
         f.schema.dateCreatedInItemExtra = false;
         Item s = item(1, "Song");
         // With date_created absent, date_added is read instead: 86400 gives 2 Jan 2001.
         s.dateAdded = 86400;
         f.items << s;
     },
     [](const ReadResult& r) {
         EXPECT_EQ(r.track("1")->dateCreated, QDateTime(QDate(2001, 1, 2), QTime(0, 0), Qt::UTC));
     }},
    {"dates since 2001; zero, tiny or negative ones are unknown, never 1 Jan 2001",
     [](MediaLibraryFixture& f) {
         // 86400 + 60 gives 00:01 on 2 Jan 2001; 3600 gives no date, so the cut-off lies above
         // 3600 s and at or below 86400 s.
         Item s = item(1, "Song");
         s.dateCreated = 86400;
         s.datePlayed = 86400 + 60;
         Item tiny = item(3, "Tiny");
         tiny.dateCreated = 3600;
         tiny.datePlayed = 60;
         Item negative = item(4, "Negative");
         negative.dateCreated = -5;
         negative.datePlayed = -86400;
         // Item 2 keeps the default dates and must come back with no dates at all.
         f.items << s << item(2, "New") << tiny << negative;
     },
     [](const ReadResult& r) {
         EXPECT_EQ(r.track("1")->dateCreated, QDateTime(QDate(2001, 1, 2), QTime(0, 0), Qt::UTC));
         EXPECT_EQ(r.track("1")->datePlayed, QDateTime(QDate(2001, 1, 2), QTime(0, 1), Qt::UTC));
         for (const char* id : {"2", "3", "4"}) {
             SCOPED_TRACE(id);
             EXPECT_FALSE(r.track(QString::fromLatin1(id))->dateCreated.isValid());
             EXPECT_FALSE(r.track(QString::fromLatin1(id))->datePlayed.isValid());
         }
     }},
    {"is_protected 2 is Apple Music, 1 is not; feed address for podcasts only",
     [](MediaLibraryFixture& f) {
         // Only is_protected 2 sets Apple Music, and 1 leaves it unset; the feed address survives
         // only on item 3, whose kind is 4, a podcast kind.
         Item a = item(1, "AM");
         a.isProtected = 2;
         Item b = item(2, "Bought");
         b.isProtected = 1;
         Item p = item(3, "Ep", 4);
         p.feedURL = QStringLiteral("https://example.com/feed");
         Item s = item(4, "Song");
         s.feedURL = QStringLiteral("https://example.com/x");
         f.items << a << b << p << s;
     },
     [](const ReadResult& r) {
         EXPECT_EQ(r.track("1")->isAppleMusic, true);
         EXPECT_EQ(r.track("2")->isAppleMusic, std::nullopt);
         EXPECT_EQ(r.track("3")->podcastShowURL, QStringLiteral("https://example.com/feed"));
         EXPECT_TRUE(r.track("4")->podcastShowURL.isNull());
     }},
    {"no item_store table",
     [](MediaLibraryFixture& f) {
         // Without item_store the protection value cannot be read, so even 2 leaves Apple Music
         // unset.
         f.schema.itemStore = false;
         Item a = item(1, "AM");
         a.isProtected = 2;
         f.items << a;
     },
     [](const ReadResult& r) { EXPECT_EQ(r.track("1")->isAppleMusic, std::nullopt); }},
    {"item_video rows only for videos: music is kept",
     [](MediaLibraryFixture& f) {
         // Kind 64 with an item_video row reads as a TV show with video; the song has no video row
         // and must still be kept, with season 0.
         Item v = item(1, "Episode", 64);
         v.videoRow = true;
         v.seasonNumber = 3;
         f.items << v << item(2, "Song");
     },
     [](const ReadResult& r) {
         ASSERT_TRUE(r.track("2"));
         EXPECT_EQ(r.track("1")->seasonNumber, 3);
         EXPECT_EQ(r.track("2")->seasonNumber, 0);
         EXPECT_TRUE(isYes(r.track("1")->isTVShow));
         EXPECT_TRUE(isYes(r.track("1")->hasVideo));
     }},
    {"no item_video table",
     [](MediaLibraryFixture& f) {
         f.schema.itemVideo = false;
         f.items << item(1, "Song");
     },
     [](const ReadResult& r) { EXPECT_EQ(r.track("1")->seasonNumber, 0); }},
    {"64-bit sizes, ids and durations",
     [](MediaLibraryFixture& f) {
         // The id, size and duration all lie beyond 32 bits, and the id is negative; it must come
         // back as its signed decimal text.
         Item v = item(-8000000000LL, "Long film", 2);
         v.fileSize = 6000000000LL;
         v.durationMs = 3000000000LL;
         f.items << v;
     },
     [](const ReadResult& r) {
         ASSERT_TRUE(r.track("-8000000000"));
         EXPECT_EQ(r.track("-8000000000")->fileSize, 6000000000LL);
         EXPECT_EQ(r.track("-8000000000")->duration, 3000000000LL);
     }},
    {"path joining, iCloud, protection and video extensions",
     [](MediaLibraryFixture& f) {
         // Item 1 joins the default base and location; item 2 has no location, so its path is the
         // base alone and it counts as iCloud; item 3 has an empty base, so its path is the
         // location, and .m4p sets protection 1; a base with CloudAssets counts as iCloud; .mov
         // sets video.
         Item a = item(1, "Joined");
         Item b = item(2, "Cloud");
         b.location = QString();
         Item c = item(3, "Bare");
         c.basePath = QStringLiteral("");
         c.location = QStringLiteral("only.m4p");
         Item d = item(4, "Assets");
         d.basePath = QStringLiteral("x/CloudAssets");
         Item e = item(5, "Clip");
         e.location = QStringLiteral("clip.mov");
         f.items << a << b << c << d << e;
     },
     [](const ReadResult& r) {
         EXPECT_EQ(r.track("1")->path, QStringLiteral("iTunes_Control/Music/F00/F1.mp3"));
         EXPECT_EQ(r.track("1")->isICloudStreaming, std::nullopt);
         EXPECT_EQ(r.track("2")->path, QStringLiteral("iTunes_Control/Music/F00"));
         EXPECT_EQ(r.track("2")->isICloudStreaming, true);
         EXPECT_EQ(r.track("3")->path, QStringLiteral("only.m4p"));
         EXPECT_EQ(r.track("3")->trackProtection, 1);
         EXPECT_EQ(r.track("4")->isICloudStreaming, true);
         EXPECT_EQ(r.track("5")->hasVideo, true);
         EXPECT_EQ(r.track("1")->hasVideo, std::nullopt);
     }},
    {"media kind 0 keeps only id, kind and path",
     [](MediaLibraryFixture& f) {
         // Kind 0 keeps id, kind and path; the title and year in the row are dropped and the flags
         // stay unset.
         Item z = item(1, "Zero", 0);
         z.year = 1999;
         f.items << z;
     },
     [](const ReadResult& r) {
         const TrackDetail& t = *r.track("1");
         EXPECT_TRUE(t.trackName.isNull());
         EXPECT_EQ(t.year, std::nullopt);
         EXPECT_EQ(t.mediaKind, 0);
         EXPECT_EQ(t.path, QStringLiteral("iTunes_Control/Music/F00/F1.mp3"));
         EXPECT_EQ(t.isITunesU, std::nullopt);
     }},
    {"artist falls back to album artist and back",
     [](MediaLibraryFixture& f) {
         // A null artist takes the album artist, and a null album artist takes the artist.
         Item a = item(1, "A");
         a.artist = QString();
         a.albumArtist = QStringLiteral("Band");
         Item b = item(2, "B");
         b.albumArtist = QString();
         f.items << a << b;
     },
     [](const ReadResult& r) {
         EXPECT_EQ(r.track("1")->artist, QStringLiteral("Band"));
         EXPECT_EQ(r.track("2")->album_artist, QStringLiteral("Artist"));
     }},
    {"non-ASCII and hostile texts are kept as they are",
     [](MediaLibraryFixture& f) {
         // Quotes, SQL words and non-ASCII text come back unchanged, while the text "(null)" as
         // genre is read as a null string.
         Item a = item(1, "Ünïcødé 日本 \"'; DROP TABLE item; --");
         a.genre = QStringLiteral("(null)");
         f.items << a;
         f.containers << container(10, "Liste « spéciale » \"x\"", {1});
     },
     [](const ReadResult& r) {
         EXPECT_EQ(r.track("1")->trackName,
                   QString::fromUtf8("Ünïcødé 日本 \"'; DROP TABLE item; --"));
         EXPECT_TRUE(r.track("1")->genre.isNull());
         EXPECT_TRUE(r.playlist(QString::fromUtf8("Liste « spéciale » \"x\"")));
     }},
    {"playlists: device order rows, empty and unmatched ones removed, 20-byte blob gives two ids",
     [](MediaLibraryFixture& f) {
         // The negative id uses all 64 bits, so it is read back as a signed value.
         f.items << item(1, "One") << item(2, "Two") << item(3, "Three")
                 << item(-5764607523034234880LL, "Negative");
         // Ordered repeats 1, Nothing is empty, Unmatched names only a missing pid and Signed
         // mixes a missing pid with real ones.
         f.containers << container(10, "Ordered", {3, 1, 2, 1}) << container(11, "Nothing", {})
                      << container(12, "Unmatched", {99})
                      << container(14, "Signed", {99, -5764607523034234880LL, 1});
         Container blob = container(13, "Blob", {});
         // Two 8-byte ids followed by 4 spare bytes make 20 bytes; 20 / 8 gives 2 whole ids, and
         // the 4 bytes left over are ignored.
         blob.rawItemData = MediaLibraryFixture::packIDs({2, 3}) + QByteArray(4, '\x7f');
         f.containers << blob;
     },
     [](const ReadResult& r) {
         ASSERT_TRUE(r.playlist("Ordered"));
         EXPECT_FALSE(r.playlist("Nothing"));
         EXPECT_FALSE(r.playlist("Unmatched"));
         // Four order rows but three members, since 1 is counted once.
         EXPECT_EQ(r.playlist("Ordered")->tracks().size(), 3);
         QStringList order;
         for (const auto& o : r.store->ordersForContainer("10"))
             order << o->persistentID;
         EXPECT_EQ(order, (QStringList{"3", "1", "2", "1"}));
         // Members in store order, each once; each position names its track.
         EXPECT_EQ(idsOf(r.playlist("Ordered")->tracks()), (QStringList{"1", "2", "3"}));
         for (const auto& o : r.store->ordersForContainer("10"))
             EXPECT_EQ(o->relationshipTrack, r.track(o->persistentID));
         const auto unmatched = r.store->ordersForContainer("12");
         ASSERT_EQ(unmatched.size(), 1);
         // The playlist is removed, but its order row stays, keeping the id 99 and no track.
         EXPECT_EQ(unmatched.at(0)->persistentID, "99");
         EXPECT_FALSE(unmatched.at(0)->relationshipTrack);
         ASSERT_TRUE(r.playlist("Signed"));
         EXPECT_EQ(idsOf(r.playlist("Signed")->tracks()),
                   (QStringList{"-5764607523034234880", "1"})); // the item rows' order
         QStringList signedOrder;
         for (const auto& o : r.store->ordersForContainer("14"))
             signedOrder << (o->relationshipTrack ? o->relationshipTrack->trackName
                                                  : o->persistentID);
         // The order rows keep the device order, with the unmatched 99 first.
         EXPECT_EQ(signedOrder, (QStringList{"99", "Negative", "One"}));
         ASSERT_TRUE(r.playlist("Blob"));
         EXPECT_EQ(idsOf(r.playlist("Blob")->tracks()), (QStringList{"2", "3"}));
     }},
    {"container rules: primary, hidden, folder, ignored and video smart lists skipped",
     [](MediaLibraryFixture& f) {
         f.items << item(1, "One");
         // Container 1 is the primary container, so Library is skipped.
         f.primaryContainer = 1;
         Container master = container(1, "Library", {1});
         Container hidden = container(2, "Hidden", {1});
         hidden.hidden = true;
         Container folder = container(3, "Folder", {1});
         folder.folder = true;
         Container ignored = container(4, "Ignored", {1});
         ignored.ignoredSyncing = true;
         Container video = container(5, "Videos", {1});
         // A smart list holding media type 4 is skipped, while type 1 is kept.
         video.dynamic = true;
         video.containedMediaType = 4;
         Container music = container(6, "Smart music", {1});
         music.dynamic = true;
         music.containedMediaType = 1;
         // Play order 7 is expected to set doesSmartRequireSorting, and the smart list gets no
         // order rows.
         music.playOrder = 7;
         Container genius = container(7, "Genius", {1});
         genius.genius = true;
         Container podcasts = container(8, "Podcasts list", {1});
         // Distinguished kind 11 makes a library-type playlist sorted as "Podcast".
         podcasts.distinguishedKind = 11;
         f.containers << master << hidden << folder << ignored << video << music << genius
                      << podcasts;
     },
     [](const ReadResult& r) {
         EXPECT_EQ(
             namesOf(QList<PlaylistPtr>(r.store->playlists().begin(), r.store->playlists().end())),
             (QStringList{"Smart music", "Genius", "Podcasts list"}));
         EXPECT_EQ(r.playlist("Smart music")->doesSmartRequireSorting, true);
         EXPECT_EQ(r.playlist("Smart music")->playlistIconName, "cat_smart_playlist");
         EXPECT_TRUE(r.store->ordersForContainer("6").isEmpty());
         EXPECT_EQ(r.playlist("Genius")->playlistIconName, "cat_genius_selection");
         EXPECT_EQ(r.store->ordersForContainer("7").size(), 1);
         EXPECT_EQ(r.playlist("Podcasts list")->isLibraryType, true);
         EXPECT_EQ(r.playlist("Podcasts list")->sortName, "Podcast");
     }},
    {"smart list without a media-type column is skipped",
     [](MediaLibraryFixture& f) {
         // Without the media-type column a smart list cannot be judged, so it is skipped; a plain
         // list is kept.
         f.schema.containedMediaType = false;
         f.schema.playOrder = false;
         f.items << item(1, "One");
         Container smart = container(5, "Smart", {1});
         smart.dynamic = true;
         f.containers << smart << container(6, "Plain", {1});
     },
     [](const ReadResult& r) {
         EXPECT_FALSE(r.playlist("Smart"));
         EXPECT_TRUE(r.playlist("Plain"));
     }},
    {"two playlists of one name are both kept",
     [](MediaLibraryFixture& f) {
         f.items << item(1, "One") << item(2, "Two");
         // Playlists are told apart by pid, not by name.
         f.containers << container(10, "Mix", {1}) << container(11, "Mix", {2});
     },
     [](const ReadResult& r) { EXPECT_EQ(r.store->playlists().size(), 2u); }},
    {"playlist artwork with the artwork_token scheme",
     [](MediaLibraryFixture& f) {
         f.schema.artworkToken = true;
         f.items << item(1, "One");
         Container c = container(10, "Art", {1});
         c.artworkPath = QStringLiteral("pl.jpg");
         f.containers << c;
     },
     [](const ReadResult& r) {
         // The playlist image path is kept as stored, without the Originals prefix that track
         // artwork gets.
         EXPECT_EQ(r.playlist("Art")->playlistImageRelativePath, "pl.jpg");
     }},
    {"no container tables: tracks without playlists",
     [](MediaLibraryFixture& f) {
         // Without container tables the read still succeeds, with tracks and no playlists.
         f.schema.containers = false;
         f.items << item(1, "One");
     },
     [](const ReadResult& r) {
         EXPECT_EQ(r.store->tracks().size(), 1u);
         EXPECT_TRUE(r.store->playlists().empty());
     }},
};

INSTANTIATE_TEST_SUITE_P(Variants, MediaLibrarySchemas, ::testing::ValuesIn(kSchemaCases));

// Each playlist name is reported in turn, and the list ends with an empty entry; there is exactly
// one completion and there are four progress lines.
TEST(MediaLibraryReader, SendsProgressPlaylistNamesAndOneCompletion)
{
    MediaLibraryFixture f;
    f.items << item(1, "One");
    f.containers << container(10, "First", {1}) << container(11, "Second", {1});
    auto r = readFixture(f);
    ASSERT_TRUE(r->ok);
    EXPECT_EQ(r->events.completions, QList<bool>{true});
    EXPECT_EQ(r->events.playlistNames, (QStringList{"First", "Second", ""}));
    EXPECT_EQ(r->events.progressLines.size(), 4);
}

TEST(MediaLibraryReader, CancelledBeforeTheRowsSavesAndSucceeds)
{
    MediaLibraryFixture f;
    f.items << item(1, "One");
    f.containers << container(10, "First", {1});
    // Cancelling before the read leaves no tracks but still saves and reports one successful
    // completion.
    auto r = readFixture(f, [](QELMediaLibraryReader& reader) { reader.cancel(); });
    EXPECT_TRUE(r->ok);
    EXPECT_TRUE(r->store->tracks().empty());
    EXPECT_EQ(r->events.completions, QList<bool>{true});
}

} // namespace

namespace {

TEST(MediaLibrarySQLiteDBLimits, ALibraryOverTheLimitIsTooLargeAndAHugeFieldIsCut)
{
    MediaLibraryFixture f;
    for (int i = 1; i <= 5; ++i)
        f.items << item(i, "Song");
    // A 200 KiB title, 204800 characters.
    f.items[0].title = QString(200 * 1024, QLatin1Char('x'));
    auto limited = readFixture(f, [](QELMediaLibraryReader& r) {
        // A limit of 4 tracks against 5 items fails the whole read with a "too large" error and a
        // failed completion.
        static_cast<QELMediaLibraryMediaLibrarySQLiteDBReader&>(r).setMaxTracks(4);
    });
    EXPECT_FALSE(limited->ok);
    EXPECT_EQ(limited->events.completions, QList<bool>{false});
    ASSERT_FALSE(limited->events.errors.isEmpty());
    EXPECT_TRUE(limited->events.errors.constLast().contains(QStringLiteral("too large")));

    auto read = readFixture(f);
    ASSERT_TRUE(read->ok);
    EXPECT_EQ(read->store->tracks().size(), 5u);
    const QString title = read->track(QStringLiteral("1"))->trackName;
    // Cut to at most 64 KiB; the + 1 leaves room for the U+2026 ellipsis that marks the cut.
    EXPECT_LE(title.size(), 64 * 1024 + 1);
    EXPECT_TRUE(title.endsWith(QChar(0x2026)));
}

} // namespace

namespace {

// A library whose item pages point back at one another holds billions of
// rows to a count that walks the table in one step: the count stops one
// past what the file could hold and says so. A library whose items never
// answer fails at its first statement, once: the count that failed is not
// passed over for the item query to spend the budget a second time.
TEST(MediaLibrarySQLiteDBLimits, ADamagedOrSlowLibraryFailsAtItsFirstStatementAndSaysWhy)
{
    // 3000 items give the count and the item query enough rows to walk.
    MediaLibraryFixture f;
    for (int i = 1; i <= 3000; ++i)
        f.items << item(i, "Song");
    const struct {
        const char* name;
        std::function<bool(const QString&)> damage;
        const char* reason;
    } cases[] = {
        {"item pages that repeat",
         [](const QString& p) {
             return SQLiteDamage::repeatRows(p, QStringLiteral("item"), 3, 500);
         },
         "the items could not be counted: a query answered more rows than the file could hold"},
        {"items that never answer",
         [](const QString& p) {
             return SQLiteDamage::slowDown(p, QStringLiteral("item"), 1'000'000'000'000);
         },
         "the items could not be counted: a query ran past its time limit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = readFixture(
            f,
            [](QELMediaLibraryReader& reader) {
                // A 300 ms budget per step, small enough for the slowed-down table to run past it.
                static_cast<QELMediaLibraryMediaLibrarySQLiteDBReader&>(reader).setStepBudget(
                    std::chrono::milliseconds(300));
            },
            c.damage);
        EXPECT_FALSE(r->ok);
        EXPECT_EQ(r->events.completions, QList<bool>{false});
        // Exactly one error: once the count fails, the item query is not run.
        ASSERT_EQ(r->events.errors.size(), 1);
        EXPECT_TRUE(r->events.errors.constFirst().contains(QLatin1String(c.reason)))
            << r->events.errors.constFirst().toStdString();
        // The reader's failure reason carries the same text as the delegate's error.
        EXPECT_TRUE(r->failure.contains(QLatin1String(c.reason))) << r->failure.toStdString();
    }
}

} // namespace

namespace {

// The texts that repeat across a library's items (artist, album, genre,
// composer) are held once and shared by every track that has them: a
// library of a million items holds no million copies of its few albums.
TEST(MediaLibrarySQLiteDBLimits, TextsThatRepeatAcrossItemsAreHeldOnce)
{
    MediaLibraryFixture f;
    for (int i = 1; i <= 3; ++i) {
        Item it = item(i, "Song");
        it.genre = QStringLiteral("Genre");
        it.composer = QStringLiteral("Composer");
        f.items << it;
    }
    auto r = readFixture(f);
    ASSERT_TRUE(r->ok);
    // Both lookups must succeed before their texts can be compared.
    const TrackDetailPtr first = r->track(QStringLiteral("1"));
    const TrackDetailPtr third = r->track(QStringLiteral("3"));
    ASSERT_TRUE(first && third);
    EXPECT_EQ(first->album, QStringLiteral("Album"));
    // isSharedWith checks that the two QStrings point at the same data, not only that they hold
    // equal text.
    EXPECT_TRUE(first->album.isSharedWith(third->album));
    EXPECT_TRUE(first->artist.isSharedWith(third->artist));
    EXPECT_TRUE(first->genre.isSharedWith(third->genre));
    EXPECT_TRUE(first->composer.isSharedWith(third->composer));
}

} // namespace
