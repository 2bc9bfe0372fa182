// SPDX-License-Identifier: GPL-3.0-or-later
// Ringtones, voice memos and purchased artwork.
#include <functional>

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include "MediaExtrasFixture.h"
#include "MediaTestSupport.h"
#include "Plist.h"
#include "QELArtworkITunesPurchases.h"
#include "QELMediaLibraryReader.h"
#include "QELMediaLibraryRingtonesReader.h"
#include "QELMediaLibraryVoiceRecordingsReader.h"
#include "SQLiteDamage.h"

namespace {

using namespace MediaExtrasFixture;

// Reads nothing and reports success, so a test gets a library directory and an empty managed
// object context that the ringtone and voice memo readers can fill with their own playlists.
class EmptyReader : public QELMediaLibraryReader {
public:
    bool readMediaLibrary() override { return true; }

protected:
    using QELMediaLibraryReader::QELMediaLibraryReader;
    // Lets the base class's createWithLibraryDirectory<EmptyReader> template reach the constructor
    // it inherits, which stays protected here.
    friend class QELMediaLibraryReader;
};

// Walks the store's playlists in order and answers the first whose name matches, or null when
// there is none; the tests read null as "the reader added no such playlist".
PlaylistPtr playlistNamed(const QELMediaLibraryReader& reader, const char* name)
{
    for (const PlaylistPtr& p : reader.managedObjectContext()->playlists())
        if (p->name == QLatin1String(name))
            return p;
    return nullptr;
}

TEST(Ringtones, EntriesWithAGuidBecomeRingtoneTracks)
{
    QTemporaryDir dir;
    // Each entry gives file name, GUID, name, artist, album and total time; the second entry has a
    // null GUID, so only the first and third may become tracks.
    ASSERT_TRUE(writeRingtones(dir.filePath("Ringtones.plist"),
                               {{"Bell.m4r", "GUID-1", "Bell", "Me", "Tones", 12000},
                                {"NoGuid.m4r", QString(), "Lost", "", "", 1},
                                {"Chime.m4r", "GUID-2", "Chime", "", "", 3000}}));
    // The library directory is the temporary folder; nothing is read from it, since EmptyReader's
    // read does nothing.
    auto reader = QELMediaLibraryReader::createWithLibraryDirectory<EmptyReader>(dir.path());
    EXPECT_TRUE(QELMediaLibraryRingtonesReader().readRingtonesLibraryFromLocalPathIntoMediaLibrary(
        dir.filePath("Ringtones.plist"), reader.get()));
    const PlaylistPtr ringtones = playlistNamed(*reader, "Ringtones");
    ASSERT_TRUE(ringtones);
    EXPECT_EQ(ringtones->isLibraryType, true);
    EXPECT_EQ(ringtones->sortName, "Ringtones");
    // Bell comes before Chime and the GUID-less entry is absent; the GUID becomes the track's id.
    EXPECT_EQ(idsOf(ringtones->tracks()), (QStringList{"GUID-1", "GUID-2"}));
    const TrackDetail& bell = *ringtones->tracks().front();
    EXPECT_EQ(bell.path, "Bell.m4r");
    EXPECT_EQ(bell.trackName, "Bell");
    EXPECT_EQ(bell.artist, "Me");
    EXPECT_EQ(bell.album, "Tones");
    // The total time passes through unchanged: 12000 in the plist is 12000 on the track.
    EXPECT_EQ(bell.duration, 12000);
    EXPECT_EQ(bell.isRingtone, true);
    // A plist that does not exist makes the read answer false.
    EXPECT_FALSE(QELMediaLibraryRingtonesReader().readRingtonesLibraryFromLocalPathIntoMediaLibrary(
        dir.filePath("none.plist"), reader.get()));
}

// Every ringtone of the file is either listed or named in what the read says
// it went without; a list the reader cannot take apart is said, not taken
// for a device without ringtones.
TEST(Ringtones, EachEntryIsListedOrSaid)
{
    // Bell has a GUID and so can be listed; lost has only a name, so it must be named in the
    // message instead.
    const QVariantMap bell{{"GUID", "G1"}, {"Name", "Bell"}, {"Total Time", 3000}};
    const QVariantMap lost{{"Name", "Lost"}};
    // Each case gives the value of the root "Ringtones" key, the ids that should be listed and the
    // message the read should leave.
    const struct Case {
        const char* what;
        QVariant ringtones; // invalid: no "Ringtones" key
        QStringList listed;
        const char* said; // null: nothing to say
    } cases[] = {
        {"no list", QVariant(), {}, nullptr},
        {"an empty list", QVariantMap{}, {}, nullptr},
        {"an entry without a GUID",
         QVariantMap{{"Bell.m4r", bell}, {"Lost.m4r", lost}},
         {"G1"},
         "1 of 2 ringtones could not be read (no GUID): Lost.m4r"},
        {"an empty GUID",
         QVariantMap{{"Bell.m4r", bell}, {"Blank.m4r", QVariantMap{{"GUID", ""}}}},
         {"G1"},
         "1 of 2 ringtones could not be read (no GUID): Blank.m4r"},
        {"an entry that is no dictionary",
         QVariantMap{{"Bell.m4r", bell}, {"Odd.m4r", QStringLiteral("G2")}},
         {"G1"},
         "1 of 2 ringtones could not be read (no GUID): Odd.m4r"},
        {"a list that is an array",
         QVariantList{bell},
         {},
         "the ringtones could not be read: their list is not a dictionary"},
        {"a list that is a text",
         QStringLiteral("Bell.m4r"),
         {},
         "the ringtones could not be read: their list is not a dictionary"},
    };
    // Each case gets its own folder and reader, so a playlist from one case cannot show up in the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        // The root always holds "Version", and "Ringtones" only when the case gives a valid value;
        // that is how the "no list" case leaves the key out.
        QVariantMap root{{"Version", 1}};
        if (c.ringtones.isValid())
            root.insert(QStringLiteral("Ringtones"), c.ringtones);
        ASSERT_TRUE(Plist::writeFile(dir.filePath("Ringtones.plist"), root, Plist::Format::Binary));
        auto reader = QELMediaLibraryReader::createWithLibraryDirectory<EmptyReader>(dir.path());
        // Seeded with a non-empty text, so a case that expects no message proves the reader
        // cleared the out-parameter rather than leaving it as it was.
        QString said = QStringLiteral("unset");
        // The read answers true in every case, even for a list that is not a dictionary; trouble
        // comes back only through the message.
        EXPECT_TRUE(
            QELMediaLibraryRingtonesReader().readRingtonesLibraryFromLocalPathIntoMediaLibrary(
                dir.filePath("Ringtones.plist"), reader.get(), &said));
        const PlaylistPtr ringtones = playlistNamed(*reader, "Ringtones");
        // A missing playlist counts as no ids, so the "no list" and "an empty list" cases pass
        // whether or not an empty Ringtones playlist is made.
        EXPECT_EQ(ringtones ? idsOf(ringtones->tracks()) : QStringList(), c.listed);
        // In "1 of 2", the 1 is the number of entries left out and the 2 is all entries in the
        // list; after the colon come the names of those left out.
        EXPECT_EQ(said, c.said ? QString::fromUtf8(c.said) : QString());
    }
}

TEST(Ringtones, EachRingtoneFindsItsOwnFolder)
{
    QList<TrackDetailPtr> tones;
    // One tone exists in the Ringtones folder, one does not, and one carries parent-directory
    // steps in its name.
    for (const char* name : {"InRingtones.m4r", "Bought.m4r", "../../escape.m4r"}) {
        auto t = std::make_shared<TrackDetail>();
        t->path = QString::fromLatin1(name);
        t->isRingtone = true;
        tones << t;
    }
    // The reader keeps its decision where it is told, not in the program's.
    const QString programs = QELMediaLibraryRingtonesReader::ringtoneBasePath();
    QELMediaLibraryRingtonesReader::BasePath basePath;
    // The reader records the folder it decides on in basePath, which the test owns, and not in
    // program-wide state.
    QELMediaLibraryRingtonesReader ringtones(&basePath);
    // The lambda is the only existence check: it answers true for the Ringtones copy of the first
    // tone alone, so the other tones fall back to /Purchases/.
    ringtones.resolveRingtonePaths(tones, [](const QString& path) {
        return path == QLatin1String("/iTunes_Control/Ringtones/InRingtones.m4r");
    });
    EXPECT_EQ(tones[0]->path, "/iTunes_Control/Ringtones/InRingtones.m4r");
    EXPECT_EQ(tones[1]->path, "/Purchases/Bought.m4r");
    // Only the last component of "../../escape.m4r" is kept, so the resolved path stays inside
    // /Purchases/.
    EXPECT_EQ(tones[2]->path, "/Purchases/escape.m4r");
    // In this case the recorded base is the Ringtones folder, where the first tone was found.
    EXPECT_EQ(basePath.value(), "/iTunes_Control/Ringtones/");
    EXPECT_EQ(ringtones.basePath(), "/iTunes_Control/Ringtones/");
    EXPECT_EQ(QELMediaLibraryRingtonesReader::ringtoneBasePath(), programs);
}

TEST(VoiceMemos, RowsBecomeVoiceMemosOfOnePlaylist)
{
    QTemporaryDir dir;
    const QString db = dir.filePath("Recordings.db");
    // Each row gives path, duration in seconds, name, date in seconds since 2001 and id; the first
    // id is 2^53 + 1, which a double cannot hold exactly.
    ASSERT_TRUE(writeRecordings(
        db,
        {{"/var/mobile/Media/Recordings/a.m4a", 12.7, "Lecture", 86400, 9007199254740993LL},
         {"/var/mobile/Media/Recordings/b.m4a", 3, "", 2 * 86400, 0},
         {"", 1, QString(), 0, 5},
         // A time an hour after 2001 was never set: no date, not "1 Jan 2001".
         {"/var/mobile/Media/Recordings/d.m4a", 2, "", 3600, 6}}));
    auto reader = QELMediaLibraryReader::createWithLibraryDirectory<EmptyReader>(dir.path());
    ASSERT_TRUE(QELMediaLibraryVoiceRecordingsReader().readRecordingsFromLocalPathIntoMediaLibrary(
        db, reader.get()));
    const PlaylistPtr memos = playlistNamed(*reader, "Voice Memos");
    ASSERT_TRUE(memos);
    EXPECT_EQ(memos->sortName, "VoiceRecording");
    ASSERT_EQ(memos->tracks().size(), 4);
    const TrackDetail& a = *memos->tracks()[0];
    // The device prefix up to and including "Media/" is removed from the stored path.
    EXPECT_EQ(a.path, "Recordings/a.m4a");
    EXPECT_EQ(a.persistentID, "9007199254740993"); // all 64 bits
    // A duration of 12.7 s becomes 12000 ms: the fraction is dropped before the value is scaled to
    // milliseconds.
    EXPECT_EQ(a.duration, 12000);
    EXPECT_EQ(a.trackName, "Lecture");
    // Track number is the 1-based position of the row, and track count is the number of rows, 4
    // here.
    EXPECT_EQ(a.trackNumber, 1);
    EXPECT_EQ(a.trackCount, 4);
    EXPECT_EQ(a.genre, "Voice Memo");
    EXPECT_EQ(a.album, "Voice Memos");
    // 86400 seconds after the 2001 epoch gives 2 Jan 2001 00:00 UTC.
    EXPECT_EQ(a.dateCreated, QDateTime(QDate(2001, 1, 2), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(a.isVoiceMemo, true);
    const TrackDetail& b = *memos->tracks()[1];
    // An id of 0 leaves the persistent id null.
    EXPECT_TRUE(b.persistentID.isNull());
    // An empty name is replaced with a title of some kind, and that title is not built from the
    // path, since it holds no slash.
    EXPECT_FALSE(b.trackName.isEmpty());
    EXPECT_FALSE(b.trackName.contains('/'));
    const TrackDetail& c = *memos->tracks()[2];
    // A null name with an empty path stays empty, and a date of 0 gives no date.
    EXPECT_TRUE(c.trackName.isEmpty());
    EXPECT_EQ(c.path, "");
    EXPECT_FALSE(c.dateCreated.isValid());
    const TrackDetail& d = *memos->tracks()[3];
    EXPECT_FALSE(d.dateCreated.isValid());
    // Because 3600 gives no date, the generated title cannot hold a 2001 date either.
    EXPECT_FALSE(d.trackName.contains(QStringLiteral("2001")));
}

TEST(VoiceMemos, WithoutAnIdColumnTheIdsAreSubstituted)
{
    QTemporaryDir dir;
    const QString db = dir.filePath("Recordings.db");
    ASSERT_TRUE(writeRecordings(
        db, {{"a", 1, "A", 0, std::nullopt}, {"b", 1, "B", 0, std::nullopt}}, false));
    auto reader = QELMediaLibraryReader::createWithLibraryDirectory<EmptyReader>(dir.path());
    ASSERT_TRUE(QELMediaLibraryVoiceRecordingsReader().readRecordingsFromLocalPathIntoMediaLibrary(
        db, reader.get()));
    // The ids are a fixed base with the row index 0, then 1, added to it.
    EXPECT_EQ(idsOf(playlistNamed(*reader, "Voice Memos")->tracks()),
              (QStringList{"20090500000", "20090500001"}));
}

TEST(VoiceMemos, MissingEmptyOrForeignDatabasesAddNothing)
{
    QTemporaryDir dir;
    auto reader = QELMediaLibraryReader::createWithLibraryDirectory<EmptyReader>(dir.path());
    // One reader and one memo reader serve all three files, so the final check covers all of them
    // together.
    QELMediaLibraryVoiceRecordingsReader memos;
    EXPECT_FALSE(
        memos.readRecordingsFromLocalPathIntoMediaLibrary(dir.filePath("none.db"), reader.get()));
    // A database with the table but no rows also answers false: false means no memos were added,
    // not only that the file failed.
    ASSERT_TRUE(writeRecordings(dir.filePath("empty.db"), {}));
    EXPECT_FALSE(
        memos.readRecordingsFromLocalPathIntoMediaLibrary(dir.filePath("empty.db"), reader.get()));
    QFile junk(dir.filePath("junk.db"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // 2048 bytes of 'j' carry no SQLite header, so the file cannot open as a database.
    junk.write(QByteArray(2048, 'j'));
    junk.close();
    EXPECT_FALSE(
        memos.readRecordingsFromLocalPathIntoMediaLibrary(dir.filePath("junk.db"), reader.get()));
    EXPECT_TRUE(reader->managedObjectContext()->playlists().empty());
}

// A Recordings.db or Ringtones.plist that is there but cannot be read says
// why, adding nothing; one that merely holds none says nothing.
TEST(VoiceMemosAndRingtones, DamageIsSaidAndAbsenceIsNot)
{
    QTemporaryDir dir;
    // Two good rows, with ids 1 and 2, which each damaged case starts from.
    const QList<Recording> two{{"a", 1, "A", 0, 1}, {"b", 1, "B", 0, 2}};
    struct Case {
        const char* what;
        std::function<bool(const QString& path)> damage;
        const char* reason; // null: no damage to say
    } cases[] = {
        {"no rows", [](const QString& path) { return writeRecordings(path, {}); }, nullptr},
        {"cut to its header",
         [&two](const QString& path) {
             // Keeps only the first 100 bytes, which is the size of the SQLite file header, so
             // none of the table pages survive.
             return writeRecordings(path, two) && SQLiteDamage::truncateTo(path, 100);
         },
         "the voice memos could not be read"},
        {"memos behind a function the file may not run",
         [&two](const QString& path) {
             // The message the reader gives is expected to name load_extension.
             return writeRecordings(path, two)
                 && SQLiteDamage::callUnsafeFunction(path, QStringLiteral("ZRECORDING"));
         },
         "load_extension"},
        {"memos without their table",
         [&two](const QString& path) {
             return writeRecordings(path, two)
                 && SQLiteDamage::reshape(path, QStringLiteral("DROP TABLE ZRECORDING"));
         },
         "the file has no table of recordings (ZRECORDING)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case writes its own file, named after its description, into the one shared folder.
        const QString db = dir.filePath(QString::fromLatin1(c.what) + QStringLiteral(".db"));
        ASSERT_TRUE(c.damage(db));
        auto reader = QELMediaLibraryReader::createWithLibraryDirectory<EmptyReader>(dir.path());
        // Seeded so the "no rows" case shows that the reader set the message to empty and did not
        // leave it untouched.
        QString damage = QStringLiteral("unset");
        EXPECT_FALSE(
            QELMediaLibraryVoiceRecordingsReader().readRecordingsFromLocalPathIntoMediaLibrary(
                db, reader.get(), &damage));
        // Reasons are matched as substrings, because the reader's message may carry more text
        // around them.
        if (c.reason)
            EXPECT_TRUE(damage.contains(QLatin1String(c.reason))) << damage.toStdString();
        else
            EXPECT_TRUE(damage.isEmpty()) << damage.toStdString();
        // Every case fails without adding a playlist, damaged or not.
        EXPECT_TRUE(reader->managedObjectContext()->playlists().empty());
    }

    const QString plist = dir.filePath("Ringtones.plist");
    ASSERT_TRUE(writeRingtones(plist, {{"Bell.m4r", "G1", "Bell", "Me", "Tones", 3000}}));
    // Cuts the plist to half its size; the return value of the read is not checked, only its
    // message and the empty store.
    ASSERT_TRUE(SQLiteDamage::truncateTo(plist, QFileInfo(plist).size() / 2));
    auto reader = QELMediaLibraryReader::createWithLibraryDirectory<EmptyReader>(dir.path());
    QString damage;
    QELMediaLibraryRingtonesReader().readRingtonesLibraryFromLocalPathIntoMediaLibrary(
        plist, reader.get(), &damage);
    EXPECT_TRUE(damage.contains(QLatin1String("the ringtones could not be read")))
        << damage.toStdString();
    EXPECT_TRUE(reader->managedObjectContext()->playlists().empty());
}

TEST(PurchasedArtwork, LooksUpByFileName)
{
    QTemporaryDir dir;
    const QString plist = dir.filePath("StorePurchasesInfo.plist");
    // song.m4a is listed twice; the later entry, art/newer.jpg, is the one a lookup should find.
    ASSERT_TRUE(writeStorePurchases(plist,
                                    {{"song.m4a", "art/song.jpg"},
                                     {"noart.m4a", QString()},
                                     {"sub/dir.m4a", "art/dir.jpg"},
                                     {"song.m4a", "art/newer.jpg"}}));
    QELArtworkITunesPurchases::populateFromLocalCopy(plist);
    // A full path is matched by its file name, and the answer is given under /Purchases/.
    EXPECT_EQ(QELArtworkITunesPurchases::getArtworkForPurchasedFileName("/Purchases/song.m4a"),
              "/Purchases/art/newer.jpg");
    EXPECT_TRUE(QELArtworkITunesPurchases::getArtworkForPurchasedFileName("noart.m4a").isNull());
    // The key is stored as written, "sub/dir.m4a", so the bare file name finds nothing.
    EXPECT_TRUE(QELArtworkITunesPurchases::getArtworkForPurchasedFileName("dir.m4a").isNull());
    // The purchase table is static and shared by every caller; after this call it is empty, so
    // song.m4a no longer resolves and later tests start with no purchases.
    QELArtworkITunesPurchases::populateMusicLibraryWithPurchasedArtwork(nullptr);
    EXPECT_TRUE(QELArtworkITunesPurchases::getArtworkForPurchasedFileName("song.m4a").isNull());
}

} // namespace

namespace {

// Every icon a reader gives a playlist ships with the program.
TEST(PlaylistIcons, EveryIconTheReadersNameLoads)
{
    // The names the readers give playlists as icons; each must load from the program's own data.
    for (const char* name :
         {"cat_music", "cat_playlist", "cat_smart_playlist", "cat_genius_selection", "cat_podcast",
          "cat_itunesu", "cat_video_film", "cat_tv", "cat_books", "cat_ringtones", "cat_recording",
          "cat_shopping_bag", "cat_shappong_bag"}) {
        SCOPED_TRACE(name);
        const QByteArray data = QELMediaLibraryReader::playlistIconData(QString::fromLatin1(name));
        // A PNG whose header chunk says 32 x 32 pixels.
        ASSERT_GE(data.size(), 24);
        EXPECT_TRUE(data.startsWith("\x89PNG\r\n\x1a\n"));
        // The chunk type sits at offset 12, just after the 8-byte signature and the 4-byte length.
        EXPECT_EQ(data.mid(12, 4), QByteArray("IHDR"));
        // Width and height follow as two big-endian 32-bit values.
        EXPECT_EQ(data.mid(16, 8), QByteArray::fromHex("0000002000000020"));
    }
    // An unknown name gives empty data and not a placeholder image.
    EXPECT_TRUE(QELMediaLibraryReader::playlistIconData(QStringLiteral("no_such_icon")).isEmpty());
}

} // namespace
