// SPDX-License-Identifier: GPL-3.0-or-later
// Libraries whose tables or columns are gone or renamed while the records
// are there: the read fails with the cause, or shows the rest and says what
// it went without; a table an older layout never had is no loss.
#include <functional>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QTemporaryDir>

#include "LibraryItdbFixture.h"
#include "MediaLibraryFixture.h"
#include "MediaTestSupport.h"
#include "QELDeviceMediaLibrary.h"

namespace {

// Runs SQL on a database the fixture wrote.
bool reshape(const QString& path, const char* sql)
{
    // Opens the file read-write and runs the SQL, which may hold several statements separated by
    // semicolons. Any SQLite error message is reported as a test failure and then freed. Returns
    // false if either the open or the run fails.
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr)
        == SQLITE_OK;
    char* error = nullptr;
    ok = ok && sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK;
    if (error) {
        ADD_FAILURE() << sql << ": " << error;
        sqlite3_free(error);
    }
    sqlite3_close(db);
    return ok;
}

// Three songs with pids 1 to 3 and one shared artist and album. The playlists are the library's
// own list, Library (100, holding all three and marked primary), plus Road (2, 1) and Gym (3).
// artworkToken picks the schema with the artwork_token tables.
MediaLibraryFixture mediaLibrary(bool artworkToken)
{
    MediaLibraryFixture f;
    f.schema.artworkToken = artworkToken;
    for (qint64 pid : {1, 2, 3}) {
        MediaLibraryFixture::Item it;
        it.pid = pid;
        it.title = QStringLiteral("Song %1").arg(pid);
        it.artist = QStringLiteral("Artist");
        it.album = QStringLiteral("Album");
        it.location = QStringLiteral("S%1.mp3").arg(pid);
        it.artworkPath = QStringLiteral("a%1.jpg").arg(pid);
        f.items << it;
    }
    MediaLibraryFixture::Container master;
    master.pid = 100;
    master.name = QStringLiteral("Library");
    master.items = {1, 2, 3};
    MediaLibraryFixture::Container road;
    road.pid = 101;
    road.name = QStringLiteral("Road");
    road.items = {2, 1};
    MediaLibraryFixture::Container gym;
    gym.pid = 102;
    gym.name = QStringLiteral("Gym");
    gym.items = {3};
    f.containers << master << road << gym;
    f.primaryContainer = 100;
    return f;
}

// The same three songs, here with genre Jazz and a play count of 4. Road is the only playlist.
LibraryItdbFixture libraryItdb()
{
    LibraryItdbFixture f;
    for (qint64 pid : {1, 2, 3}) {
        LibraryItdbFixture::Item it;
        it.pid = pid;
        it.title = QStringLiteral("Song %1").arg(pid);
        it.artist = QStringLiteral("Artist");
        it.album = QStringLiteral("Album");
        it.genre = QStringLiteral("Jazz");
        it.location = QStringLiteral("T%1.mp3").arg(pid);
        it.playCount = 4;
        f.items << it;
    }
    LibraryItdbFixture::Container road;
    road.pid = 101;
    road.name = QStringLiteral("Road");
    road.items = {2, 1};
    f.containers << road;
    return f;
}

// One row per layout tried. The file and sql fields say what is damaged; the rest says what the
// read must report and show.
struct Reshape {
    // The case's name, printed by PrintTo and used in gtest output.
    const char* what;
    bool itdb;         // the Library.itdb set, else MediaLibrary.sqlitedb
    bool artworkToken; // the MediaLibrary with the artwork_token tables
    const char* file;  // the file reshaped
    // A null value leaves the written database as it is.
    const char* sql;
    bool read;             // whether the read succeeds
    QStringList playlists; // the device's playlists listed (kind playlists aside)
    const char* said;      // part of the one warning or failure; null: none
    bool tracksWithFiles;  // every track has a path
};

// Lets gtest name a failing case by its description instead of dumping the raw bytes of the
// struct.
void PrintTo(const Reshape& c, std::ostream* os) { *os << c.what; }

class ReshapedLibraries : public ::testing::TestWithParam<Reshape> {};

// Writes the fixture into a temporary folder and damages the named file. Then it reads the library
// and checks the success flag. There must be exactly one message, starting with the database name
// and ": " and containing the expected text, or no message at all. After a successful read it also
// checks the tracks and the playlists.
TEST_P(ReshapedLibraries, FailWithTheCauseOrSayWhatIsMissing)
{
    const Reshape& c = GetParam();
    QTemporaryDir dir;
    QString error;
    // The Library.itdb set is written as several files into the folder, while
    // MediaLibrary.sqlitedb is one file.
    const bool written = c.itdb
        ? libraryItdb().write(dir.path(), &error)
        : mediaLibrary(c.artworkToken)
              .write(dir.filePath(QStringLiteral("MediaLibrary.sqlitedb")), &error);
    ASSERT_TRUE(written) << error.toStdString();
    // A null sql leaves the written database untouched.
    if (c.sql) {
        ASSERT_TRUE(reshape(dir.filePath(QString::fromLatin1(c.file)), c.sql));
    }

    QELDeviceMediaLibrary library(dir.path());
    RecordingDelegate events;
    library.setDelegate(&events);
    ASSERT_EQ(library.readMediaLibrary(), c.read)
        << library.readFailures().join(QLatin1Char('\n')).toStdString();
    // Notes come from the warnings when the read succeeds and from the failures when it does not.
    const QStringList said = c.read ? library.readWarnings() : library.readFailures();
    if (c.said) {
        ASSERT_EQ(said.size(), 1) << said.join(QLatin1Char('\n')).toStdString();
        const QString database =
            c.itdb ? QStringLiteral("Library.itdb") : QStringLiteral("MediaLibrary.sqlitedb");
        EXPECT_TRUE(said.front().startsWith(database + QStringLiteral(": ")))
            << said.front().toStdString();
        EXPECT_TRUE(said.front().contains(QString::fromUtf8(c.said))) << said.front().toStdString();
    } else {
        EXPECT_TRUE(said.isEmpty()) << said.join(QLatin1Char('\n')).toStdString();
    }
    // A failed read leaves no tracks or playlists to check.
    if (!c.read)
        return;
    QStringList titles;
    for (const TrackDetailPtr& t : library.getAllTracks()) {
        titles << t->trackName;
        // Only checked where the case expects every track to have a file. When Locations.itdb's
        // location table is gone, the paths may be empty.
        if (c.tracksWithFiles) {
            EXPECT_FALSE(t->path.isEmpty()) << t->trackName.toStdString();
        }
    }
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"Song 1", "Song 2", "Song 3"}));
    QStringList playlists;
    // Kind playlists are marked as library types and skipped, so only the device's own playlists
    // are compared.
    for (const PlaylistPtr& p : library.playlists())
        if (!isYes(p->isLibraryType))
            playlists << p->name;
    playlists.sort();
    EXPECT_EQ(playlists, c.playlists);
    library.close();
}

// Road and Gym. The library's own playlist, Library, is left out while db_info can tell it apart.
const QStringList kBoth{"Gym", "Road"};

// Losing item, item_extra, album, item_artist or genre fails the read. Losing playlist, artwork,
// location or statistics tables keeps the tracks and gives one warning. Tables that an older
// layout never had, such as location_kind_map or both container tables dropped together, give no
// note at all.
const Reshape kReshapes[] = {
    // MediaLibrary.sqlitedb
    {"intact", false, false, "MediaLibrary.sqlitedb", nullptr, true, kBoth, nullptr, true},
    {"no location_kind_map, as older systems", false, false, "MediaLibrary.sqlitedb",
     "DROP TABLE location_kind_map", true, kBoth, nullptr, true},
    {"no playlist tables at all, as older systems",
     false,
     false,
     "MediaLibrary.sqlitedb",
     "DROP TABLE container; DROP TABLE container_items",
     true,
     {},
     nullptr,
     true},
    {"container gone, its items there",
     false,
     false,
     "MediaLibrary.sqlitedb",
     "DROP TABLE container",
     true,
     {},
     "the playlists could not be read: no such table: container",
     true},
    {"container_items gone",
     false,
     false,
     "MediaLibrary.sqlitedb",
     "DROP TABLE container_items",
     true,
     {},
     "the playlists could not be read: no such table: container_items",
     true},
    {"a container column renamed",
     false,
     false,
     "MediaLibrary.sqlitedb",
     "ALTER TABLE container RENAME COLUMN is_hidden TO hidden",
     true,
     {},
     "the playlists could not be read: no such column: c.is_hidden",
     true},
    {"db_info gone: the library's own list shows among the playlists",
     false,
     false,
     "MediaLibrary.sqlitedb",
     "DROP TABLE db_info",
     true,
     {"Gym", "Library", "Road"},
     "the library's own playlist could not be told from the others",
     true},
    {"artwork gone beside artwork_token: the playlists stay", false, true, "MediaLibrary.sqlitedb",
     "DROP TABLE artwork", true, kBoth, "the artwork could not be read: no such table: artwork",
     true},
    {"item gone",
     false,
     false,
     "MediaLibrary.sqlitedb",
     "DROP TABLE item",
     false,
     {},
     "no such table: item",
     true},
    {"item_extra gone",
     false,
     false,
     "MediaLibrary.sqlitedb",
     "DROP TABLE item_extra",
     false,
     {},
     "no such table: item_extra",
     true},
    {"album gone",
     false,
     false,
     "MediaLibrary.sqlitedb",
     "DROP TABLE album",
     false,
     {},
     "no such table: album",
     true},
    {"item_artist gone",
     false,
     false,
     "MediaLibrary.sqlitedb",
     "DROP TABLE item_artist",
     false,
     {},
     "no such table: item_artist",
     true},
    {"genre gone",
     false,
     false,
     "MediaLibrary.sqlitedb",
     "DROP TABLE genre",
     false,
     {},
     "no such table: genre",
     true},
    {"a title column renamed",
     false,
     false,
     "MediaLibrary.sqlitedb",
     "ALTER TABLE item_extra RENAME COLUMN title TO name",
     false,
     {},
     "no such column: ie.title",
     true},

    // The Library.itdb set
    {"Library.itdb intact", true, false, "Library.itdb", nullptr, true, {"Road"}, nullptr, true},
    {"genre_map gone: the items' own genres",
     true,
     false,
     "Library.itdb",
     "DROP TABLE genre_map",
     true,
     {"Road"},
     nullptr,
     true},
    {"Library.itdb container gone, its members there",
     true,
     false,
     "Library.itdb",
     "DROP TABLE container",
     true,
     {},
     "the playlists could not be read: no such table: container",
     true},
    {"Library.itdb item_to_container gone: its playlist listed empty",
     true,
     false,
     "Library.itdb",
     "DROP TABLE item_to_container",
     true,
     {"Road"},
     "the playlists' tracks could not be read: no such table: item_to_container",
     true},
    {"Library.itdb item gone while Locations.itdb places its files",
     true,
     false,
     "Library.itdb",
     "DROP TABLE item",
     false,
     {},
     "no such table: item",
     true},
    {"Locations.itdb location gone",
     true,
     false,
     "Locations.itdb",
     "DROP TABLE location",
     true,
     {"Road"},
     "the tracks' files could not be found (Locations.itdb): no such table: location",
     false},
    {"Dynamic.itdb item_stats gone",
     true,
     false,
     "Dynamic.itdb",
     "DROP TABLE item_stats",
     true,
     {"Road"},
     "the play statistics could not be read (Dynamic.itdb): no such table: item_stats",
     true},
};

// Runs the test once for each row of kReshapes, named by its description.
INSTANTIATE_TEST_SUITE_P(Layouts, ReshapedLibraries, ::testing::ValuesIn(kReshapes));

} // namespace
