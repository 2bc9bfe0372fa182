/*
 * Tests a media-library host that keeps its library as a property-list index in a music folder and
 * writes user playlists as M3U8 files into a "Playlists" folder there. It reads its folder choices
 * and recent files through QSettings. FolderHost clears the three settings keys the host reads
 * once each test ends. FolderLibrary adds a temporary music folder and helpers that write, read
 * and parse files in it. Most tests build a host on that folder, change the library through
 * prepareLibrary, createUserPlaylist, addFile, duplicate or add, and check the index and playlist
 * files on disk, often through a second host made on the same folder afterwards.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include "FolderMediaLibraryHost.h"
#include "Plist.h"
#include "TestEnvironment.h"

namespace {

class FolderHost : public ::testing::Test {
protected:
    // gtest runs TearDown even after a failed assertion has ended the test body, so a value set in
    // one test never reaches the next. The overwrite key used further down is not among these and
    // is removed by its own tests.
    void TearDown() override
    {
        QSettings settings;
        settings.remove(QLatin1String(FolderMediaLibraryHost::kRecentDatabasesKey));
        settings.remove(QLatin1String(FolderMediaLibraryHost::kLibraryLocationKey));
        settings.remove(QLatin1String(FolderMediaLibraryHost::kMusicFolderKey));
    }
};

// The host has no process of its own: it never reports running, and a quit succeeds.
TEST_F(FolderHost, NeverRunsAndAcceptsQuit)
{
    FolderMediaLibraryHost host;
    EXPECT_FALSE(host.isRunning());
    EXPECT_TRUE(host.quit());
    EXPECT_FALSE(host.isRunning());
}

// Values set after the host was made are seen, so the host reads these settings at each call
// rather than when it is built.
TEST_F(FolderHost, ReadsItsTwoSettings)
{
    FolderMediaLibraryHost host;
    EXPECT_TRUE(host.recentDatabases().isEmpty());
    EXPECT_TRUE(host.libraryLocation().isEmpty());

    const QStringList recent{QStringLiteral("file:///a/iTunes%20Library.xml"),
                             QStringLiteral("file:///b/x.xml")};
    QSettings().setValue(QLatin1String(FolderMediaLibraryHost::kRecentDatabasesKey), recent);
    QSettings().setValue(QLatin1String(FolderMediaLibraryHost::kLibraryLocationKey),
                         QStringLiteral("/srv/music"));
    EXPECT_EQ(host.recentDatabases(), recent);
    EXPECT_EQ(host.libraryLocation(), QStringLiteral("/srv/music"));
}

// The trailing slash of "/srv/songs/" is dropped. The media folder and the index file path are
// derived from the chosen folder. A relative value such as "songs" falls back to the home folder's
// Music.
TEST_F(FolderHost, MusicFolderIsTheUsersOrTheGivenOne)
{
    EXPECT_EQ(FolderMediaLibraryHost().musicFolder(),
              TestEnvironment::home() + QStringLiteral("/Music"));
    EXPECT_EQ(FolderMediaLibraryHost(QStringLiteral("/tmp/x")).musicFolder(),
              QStringLiteral("/tmp/x"));
    // The folder chosen in the preferences wins over the desktop's; a
    // relative path names no folder.
    QSettings().setValue(QLatin1String(FolderMediaLibraryHost::kMusicFolderKey),
                         QStringLiteral("/srv/songs/"));
    EXPECT_EQ(FolderMediaLibraryHost().musicFolder(), QStringLiteral("/srv/songs"));
    EXPECT_EQ(FolderMediaLibraryHost().mediaFolder(), QStringLiteral("/srv/songs"));
    EXPECT_EQ(FolderMediaLibraryHost().libraryFile(),
              QStringLiteral("/srv/songs/Orvane Library.xml"));
    QSettings().setValue(QLatin1String(FolderMediaLibraryHost::kMusicFolderKey),
                         QStringLiteral("songs"));
    EXPECT_EQ(FolderMediaLibraryHost().musicFolder(),
              TestEnvironment::home() + QStringLiteral("/Music"));
}

} // namespace

namespace {

// Each test gets a fresh temporary music folder, which is removed along with the fixture.
class FolderLibrary : public FolderHost {
protected:
    QString file(const QString& relative) const
    {
        return m_music.path() + QLatin1Char('/') + relative;
    }
    // Creates any missing parent folders first. It returns false when opening fails or when fewer
    // bytes were written than given.
    bool write(const QString& relative, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(file(relative)).path());
        QFile out(file(relative));
        return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
    }
    QVariantMap library() const
    {
        return Plist::readFile(file(QStringLiteral("Orvane Library.xml"))).toMap();
    }
    // A missing file reads as empty, the same as an empty file.
    QByteArray bytes(const QString& relative) const
    {
        QFile in(file(relative));
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    QTemporaryDir m_music;
};

// Returns the names in index order; a playlist without a Name entry gives an empty string.
QStringList playlistNames(const QVariantMap& library)
{
    QStringList names;
    for (const QVariant& playlist : library.value(QStringLiteral("Playlists")).toList())
        names << playlist.toMap().value(QStringLiteral("Name")).toString();
    return names;
}

} // namespace

// The host counts as having a library source even before any index exists. prepareLibrary then
// creates the index and nothing else in the user's folder.
TEST_F(FolderLibrary, APreparedLibraryHasItsFoldersAndTheLibraryAndPodcastsPlaylists)
{
    FolderMediaLibraryHost host(m_music.path());
    EXPECT_TRUE(host.hasLibrarySource());
    ASSERT_TRUE(host.prepareLibrary());
    // Nothing but the index: the music folder is the user's own.
    EXPECT_EQ(
        QDir(m_music.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList{QStringLiteral("Orvane Library.xml")});
    const QVariantMap xml = library();
    EXPECT_EQ(playlistNames(xml), (QStringList{"Library", "Podcasts"}));
    // The first playlist is the master "Library", which is not visible; the second is flagged as
    // the podcasts playlist. The two ids must differ.
    const QVariantMap master = xml.value(QStringLiteral("Playlists")).toList().value(0).toMap();
    EXPECT_TRUE(master.value(QStringLiteral("Master")).toBool());
    EXPECT_FALSE(master.value(QStringLiteral("Visible")).toBool());
    EXPECT_TRUE(xml.value(QStringLiteral("Playlists"))
                    .toList()
                    .value(1)
                    .toMap()
                    .value(QStringLiteral("Podcasts"))
                    .toBool());
    ASSERT_TRUE(host.libraryPlaylist());
    ASSERT_TRUE(host.podcastsPlaylist());
    EXPECT_NE(*host.libraryPlaylist(), *host.podcastsPlaylist());
}

TEST_F(FolderLibrary, AddedFilesAreListedWithAnEncodedLocationOnceEach)
{
    FolderMediaLibraryHost host(m_music.path());
    // The path holds a space, '&', '%', '#' and non-ASCII characters. All of them must be
    // percent-encoded in the Location URL, or strict parsing would not give the path back.
    const QString media = QStringLiteral("iTunes/iTunes Media/Music/A & B/50% #1 ünï.mp3");
    ASSERT_TRUE(write(media, "mp3"));
    ASSERT_TRUE(host.prepareLibrary());
    const auto first = host.createUserPlaylist(QStringLiteral("One"));
    const auto second = host.createUserPlaylist(QStringLiteral("Two"));
    ASSERT_TRUE(first && second);
    const auto track = host.addFile(file(media), *first);
    ASSERT_TRUE(track);
    // Adding the same file again, with or without a playlist, returns the existing track instead
    // of a second entry.
    EXPECT_EQ(host.addFile(file(media), std::nullopt), track);
    EXPECT_TRUE(host.duplicate(*track, *second));
    // The duplicate is made twice on purpose: the loop below expects "Two" to hold the track only
    // once.
    EXPECT_TRUE(host.duplicate(*track, *second));
    ASSERT_TRUE(host.flush());

    const QVariantMap xml = library();
    // The newest user playlist comes first.
    EXPECT_EQ(playlistNames(xml), (QStringList{"Library", "Podcasts", "Two", "One"}));
    const QVariantMap tracks = xml.value(QStringLiteral("Tracks")).toMap();
    ASSERT_EQ(tracks.size(), 1);
    const QVariantMap entry = tracks.first().toMap();
    const QString location = entry.value(QStringLiteral("Location")).toString();
    EXPECT_FALSE(location.contains(QLatin1Char(' ')));
    EXPECT_FALSE(location.contains(QLatin1Char('#')));
    EXPECT_EQ(QUrl(location, QUrl::StrictMode).toLocalFile(), file(media));
    EXPECT_EQ(entry.value(QStringLiteral("Track Type")).toString(), QStringLiteral("File"));
    EXPECT_EQ(entry.value(QStringLiteral("Persistent ID")).toString().size(), 16);
    for (const QVariant& playlist : xml.value(QStringLiteral("Playlists")).toList()) {
        const QVariantMap p = playlist.toMap();
        // The track went into "One" through addFile and into "Two" through duplicate. The master
        // list holds it too, so every playlist except "Podcasts" has one item.
        const int expected = p.value(QStringLiteral("Name")) == QStringLiteral("Podcasts") ? 0 : 1;
        EXPECT_EQ(p.value(QStringLiteral("Playlist Items")).toList().size(), expected)
            << p.value(QStringLiteral("Name")).toString().toStdString();
    }
}

TEST_F(FolderLibrary, AnIndexThatIsNoPropertyListIsNeverOverwritten)
{
    // The contents are an HTML page, a bare XML declaration and bytes that start like a binary
    // property list. None of them parses as a library, so the host refuses to prepare or change
    // anything. flush still succeeds, and the file keeps its bytes.
    for (const QByteArray& text :
         {QByteArray("<html>mine</html>"), QByteArray("<?xml"), QByteArray("bplist00\xff\xff")}) {
        SCOPED_TRACE(text.toStdString());
        ASSERT_TRUE(write(QStringLiteral("Orvane Library.xml"), text));
        FolderMediaLibraryHost host(m_music.path());
        EXPECT_FALSE(host.hasLibrarySource());
        EXPECT_FALSE(host.prepareLibrary());
        EXPECT_FALSE(host.createUserPlaylist(QStringLiteral("X")));
        EXPECT_TRUE(host.flush());
        EXPECT_EQ(bytes(QStringLiteral("Orvane Library.xml")), text);
    }
}

// The earlier library file under the "iTunes" folder cannot be parsed. The host still finds a
// source, starts its own empty index, and leaves that file exactly as it was.
TEST_F(FolderLibrary, AnUnreadableEarlierLibraryIsLeftAloneAndANewIndexBegins)
{
    ASSERT_TRUE(write(QStringLiteral("iTunes/iTunes Library.xml"), "<html>mine</html>"));
    FolderMediaLibraryHost host(m_music.path());
    EXPECT_TRUE(host.hasLibrarySource());
    ASSERT_TRUE(host.prepareLibrary());
    EXPECT_EQ(playlistNames(library()), (QStringList{"Library", "Podcasts"}));
    EXPECT_EQ(bytes(QStringLiteral("iTunes/iTunes Library.xml")), QByteArray("<html>mine</html>"));
}

TEST_F(FolderLibrary, PlaylistsAreM3u8FilesWithPathsRelativeToThem)
{
    const QStringList media{QStringLiteral("Ünï & Co/Best #1/01 Fïrst.mp3"),
                            QStringLiteral("Other/Album/02 Second.flac")};
    for (const QString& relative : media)
        ASSERT_TRUE(write(relative, "audio"));
    FolderMediaLibraryHost host(m_music.path());
    // A hostile name: a slash, a line break and dots stay inside "Playlists".
    const auto playlist = host.createUserPlaylist(QStringLiteral("../Road/Trip\n"));
    ASSERT_TRUE(playlist);
    for (const QString& relative : media) {
        const auto track = host.addFile(file(relative), *playlist);
        ASSERT_TRUE(track);
        MediaLibraryHost::TrackProperties properties;
        // The name drops the leading "01 " and gets "\nX" appended. The EXTINF lines show "Fïrst
        // X", so the line break is written as a space.
        properties.name = QFileInfo(relative).completeBaseName().mid(3) + QStringLiteral("\nX");
        properties.artist = relative.section(QLatin1Char('/'), 0, 0);
        // The first track's length is known (in milliseconds), the second's not.
        if (relative == media.first())
            properties.totalTime = 185900;
        ASSERT_TRUE(host.setProperties(*track, properties));
    }
    ASSERT_TRUE(host.flush());

    const QDir playlists(file(QStringLiteral("Playlists")));
    const QStringList files = playlists.entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1) << files.join(QLatin1Char(',')).toStdString();
    ASSERT_TRUE(files.first().endsWith(QLatin1String(".m3u8")));
    EXPECT_TRUE(QDir(m_music.path()).entryList({QStringLiteral("*.m3u8")}).isEmpty());
    const QStringList lines = QString::fromUtf8(bytes(QStringLiteral("Playlists/") + files.first()))
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The five non-empty lines are the header, then an EXTINF line and a path for each of the two
    // tracks. The paths sit at indexes 2 and 4.
    ASSERT_EQ(lines.size(), 5) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("#EXTM3U"));
    EXPECT_EQ(lines[1], QStringLiteral("#EXTINF:185,Ünï & Co - Fïrst X"));
    EXPECT_EQ(lines[3], QStringLiteral("#EXTINF:-1,Other - Second X"));
    for (int i = 0; i < media.size(); ++i) {
        const QString line = lines[2 + 2 * i];
        EXPECT_TRUE(QDir::isRelativePath(line)) << line.toStdString();
        EXPECT_EQ(QDir::cleanPath(playlists.filePath(line)), file(media[i]));
    }

    // Only a playlist that changed is written again.
    const QString written = playlists.filePath(files.first());
    // The playlist file is deleted and only the library gets a new track, which is added to no
    // playlist. After the flush the file is still missing, which shows that an unchanged playlist
    // is not written again.
    ASSERT_TRUE(QFile::remove(written));
    ASSERT_TRUE(write(QStringLiteral("Loose.mp3"), "x"));
    ASSERT_TRUE(host.addFile(file(QStringLiteral("Loose.mp3")), std::nullopt));
    ASSERT_TRUE(host.flush());
    EXPECT_FALSE(QFileInfo::exists(written));
}

TEST_F(FolderLibrary, TheIndexSurvivesARestartAndAnsersForBooks)
{
    ASSERT_TRUE(write(QStringLiteral("Books/Tale.epub"), "PK"));
    ASSERT_TRUE(write(QStringLiteral("A/B/01 Song.mp3"), "mp3"));
    {
        FolderMediaLibraryHost host(m_music.path());
        ASSERT_TRUE(host.add(file(QStringLiteral("Books/Tale.epub"))));
        ASSERT_TRUE(host.add(file(QStringLiteral("A/B/01 Song.mp3")), QStringLiteral("Mine")));
    }
    FolderMediaLibraryHost again(m_music.path());
    EXPECT_EQ(again.indexFile(), file(QStringLiteral("Orvane Library.xml")));
    // Only the .epub counts as a book. A track's name comes from its file's base name, "01 Song".
    EXPECT_TRUE(again.holdsBookNamed(QStringLiteral("Tale")));
    EXPECT_FALSE(again.holdsBookNamed(QStringLiteral("01 Song")));
    const auto all = again.libraryPlaylist();
    ASSERT_TRUE(all);
    EXPECT_EQ(again.tracks(*all).size(), 2);
    const auto mine = again.userPlaylistNamed(QStringLiteral("Mine"));
    ASSERT_TRUE(mine);
    ASSERT_EQ(again.tracks(*mine).size(), 1);
    EXPECT_EQ(again.tracks(*mine).first().name, QStringLiteral("01 Song"));
}

TEST_F(FolderLibrary, AnEarlierLibraryIsReadAndKeptAsItWas)
{
    const QString song = QStringLiteral("iTunes/iTunes Media/Music/Old/Album/Old Song.m4a");
    ASSERT_TRUE(write(song, "m4a"));
    // The earlier library is written in the same property-list shape: one track with id 7, the
    // master playlist, and a user playlist "Kept" that lists it.
    const QVariantMap track{
        {QStringLiteral("Track ID"), 7},
        {QStringLiteral("Name"), QStringLiteral("Old Song")},
        {QStringLiteral("Artist"), QStringLiteral("Old")},
        {QStringLiteral("Kind"), QStringLiteral("AAC audio file")},
        {QStringLiteral("Track Type"), QStringLiteral("File")},
        {QStringLiteral("Location"), QUrl::fromLocalFile(file(song)).toString(QUrl::FullyEncoded)}};
    const QVariantList items{QVariantMap{{QStringLiteral("Track ID"), 7}}};
    const QVariantMap old{
        {QStringLiteral("Major Version"), 1},
        {QStringLiteral("Tracks"), QVariantMap{{QStringLiteral("7"), track}}},
        {QStringLiteral("Playlists"),
         QVariantList{QVariantMap{{QStringLiteral("Name"), QStringLiteral("Library")},
                                  {QStringLiteral("Master"), true},
                                  {QStringLiteral("Playlist ID"), 1},
                                  {QStringLiteral("Playlist Items"), items}},
                      QVariantMap{{QStringLiteral("Name"), QStringLiteral("Kept")},
                                  {QStringLiteral("Playlist ID"), 2},
                                  {QStringLiteral("Playlist Items"), items}}}}};
    ASSERT_TRUE(Plist::writeFile(file(QStringLiteral("iTunes/iTunes Library.xml")), old));
    const QByteArray before = bytes(QStringLiteral("iTunes/iTunes Library.xml"));

    FolderMediaLibraryHost host(m_music.path());
    // The host uses the earlier file as its index until the first change.
    EXPECT_EQ(host.indexFile(), file(QStringLiteral("iTunes/iTunes Library.xml")));
    const auto all = host.libraryPlaylist();
    ASSERT_TRUE(all);
    ASSERT_EQ(host.tracks(*all).size(), 1);
    EXPECT_EQ(host.tracks(*all).first().artist, QStringLiteral("Old"));
    ASSERT_TRUE(write(QStringLiteral("New/Album/01 New.mp3"), "mp3"));
    ASSERT_TRUE(host.add(file(QStringLiteral("New/Album/01 New.mp3")), QStringLiteral("Kept")));

    EXPECT_EQ(bytes(QStringLiteral("iTunes/iTunes Library.xml")), before);
    EXPECT_EQ(host.indexFile(), file(QStringLiteral("Orvane Library.xml")));
    EXPECT_EQ(library().value(QStringLiteral("Tracks")).toMap().size(), 2);
    const QStringList lines = QString::fromUtf8(bytes(QStringLiteral("Playlists/Kept.m3u8")))
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(QDir::cleanPath(file(QStringLiteral("Playlists/")) + lines[2]), file(song));
    EXPECT_EQ(QDir::cleanPath(file(QStringLiteral("Playlists/")) + lines[4]),
              file(QStringLiteral("New/Album/01 New.mp3")));
}

// Neither host sees the other's changes in memory. Both tracks must still end up in the index, and
// only one playlist "P" may exist, holding both tracks. A host that wrote from a stale copy would
// lose the other host's entry.
TEST_F(FolderLibrary, TwoHostsOnOneLibraryLoseNoEntry)
{
    ASSERT_TRUE(write(QStringLiteral("iTunes/iTunes Media/a.mp3"), "a"));
    ASSERT_TRUE(write(QStringLiteral("iTunes/iTunes Media/b.mp3"), "bb"));
    FolderMediaLibraryHost one(m_music.path());
    FolderMediaLibraryHost two(m_music.path());
    ASSERT_TRUE(one.add(file(QStringLiteral("iTunes/iTunes Media/a.mp3"))));
    ASSERT_TRUE(two.add(file(QStringLiteral("iTunes/iTunes Media/b.mp3")), QStringLiteral("P")));
    ASSERT_TRUE(one.add(file(QStringLiteral("iTunes/iTunes Media/a.mp3")), QStringLiteral("P")));
    const QVariantMap xml = library();
    EXPECT_EQ(xml.value(QStringLiteral("Tracks")).toMap().size(), 2);
    for (const QVariant& playlist : xml.value(QStringLiteral("Playlists")).toList()) {
        if (playlist.toMap().value(QStringLiteral("Name")) == QStringLiteral("P")) {
            EXPECT_EQ(playlist.toMap().value(QStringLiteral("Playlist Items")).toList().size(), 2);
        }
    }
    EXPECT_EQ(playlistNames(xml).count(QStringLiteral("P")), 1);
}

// A playlist file found in "Playlists" (the user's own list, another
// player's) is never written over unless overwriting is on: the playlist takes
// a numbered name and keeps it, also after a restart, and two playlists of one
// name never share a file.
TEST_F(FolderLibrary, APlaylistFileFoundThereIsKeptUnlessOverwritingIsOn)
{
    const QStringList songs{QStringLiteral("A/1.mp3"), QStringLiteral("A/2.mp3"),
                            QStringLiteral("A/3.mp3")};
    for (const QString& song : songs)
        ASSERT_TRUE(write(song, "audio"));
    ASSERT_TRUE(write(QStringLiteral("Playlists/Road Trip.m3u8"), "mine"));
    // Counts the lines of a playlist file that contain ".mp3". A missing file reads as empty and
    // counts 0, as does "mine".
    const auto entries = [this](const QString& name) {
        return QString::fromUtf8(bytes(QStringLiteral("Playlists/") + name))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
            .filter(QStringLiteral(".mp3"))
            .size();
    };
    {
        FolderMediaLibraryHost host(m_music.path());
        const auto trip = host.createUserPlaylist(QStringLiteral("Road Trip"));
        // A second playlist with the same name gets its own numbered file, just as the first does
        // beside the user's "Road Trip.m3u8".
        const auto again = host.createUserPlaylist(QStringLiteral("Road Trip"));
        ASSERT_TRUE(trip && again);
        ASSERT_TRUE(host.addFile(file(songs[0]), *trip));
        ASSERT_TRUE(host.addFile(file(songs[1]), *again));
        ASSERT_TRUE(host.flush());
        ASSERT_TRUE(host.addFile(file(songs[1]), *trip));
        ASSERT_TRUE(host.flush());
    }
    // The test does not fix which numbered file belongs to which playlist, so it sums both. That
    // gives 3 after the first run (songs 1 and 2 in one, song 2 in the other) and 4 after song 3
    // is added.
    const auto both = [&] {
        return entries(QStringLiteral("Road Trip (1).m3u8"))
            + entries(QStringLiteral("Road Trip (2).m3u8"));
    };
    EXPECT_EQ(bytes(QStringLiteral("Playlists/Road Trip.m3u8")), QByteArray("mine"));
    EXPECT_EQ(both(), 3);
    {
        // A later run finds its own file through the index.
        FolderMediaLibraryHost host(m_music.path());
        const auto trip = host.userPlaylistNamed(QStringLiteral("Road Trip"));
        ASSERT_TRUE(trip);
        ASSERT_TRUE(host.addFile(file(songs[2]), *trip));
        ASSERT_TRUE(host.flush());
    }
    EXPECT_EQ(both(), 4);
    // The three files are the user's and the two numbered ones; the later run made no new file.
    EXPECT_EQ(QDir(file(QStringLiteral("Playlists"))).entryList(QDir::Files).size(), 3);
    EXPECT_EQ(bytes(QStringLiteral("Playlists/Road Trip.m3u8")), QByteArray("mine"));

    // With overwriting on, a file of the playlist's name is replaced.
    ASSERT_TRUE(write(QStringLiteral("Playlists/Mix.m3u8"), "theirs"));
    // This key is not among those that TearDown clears, so the test removes it itself after the
    // block.
    QSettings().setValue(QStringLiteral("CopyToMacOverwriteFiles"), true);
    {
        FolderMediaLibraryHost host(m_music.path());
        const auto mix = host.createUserPlaylist(QStringLiteral("Mix"));
        ASSERT_TRUE(mix);
        ASSERT_TRUE(host.addFile(file(songs[0]), *mix));
        ASSERT_TRUE(host.flush());
    }
    QSettings().remove(QStringLiteral("CopyToMacOverwriteFiles"));
    // With overwriting on, "theirs" is replaced by the playlist's own list of one song.
    EXPECT_EQ(entries(QStringLiteral("Mix.m3u8")), 1);
    EXPECT_EQ(bytes(QStringLiteral("Playlists/Road Trip.m3u8")), QByteArray("mine"));
}

// An index from before the playlist files were named in it: the file its
// host wrote under the playlist's title is that playlist's, so a change
// updates it instead of leaving it stale beside a numbered copy; a second
// playlist of that title still never shares it, also with overwriting on.
TEST_F(FolderLibrary, APlaylistOfAnOlderIndexKeepsTheFileItsHostWrote)
{
    const QStringList songs{QStringLiteral("A/1.mp3"), QStringLiteral("A/2.mp3")};
    for (const QString& song : songs)
        ASSERT_TRUE(write(song, "audio"));
    const QString index = file(QLatin1String(FolderMediaLibraryHost::kIndexFileName));
    // Both rounds start from an empty "Playlists" folder and no index, so the first round leaves
    // nothing behind for the second.
    for (const bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite);
        QDir(file(QStringLiteral("Playlists"))).removeRecursively();
        QFile::remove(index);
        {
            FolderMediaLibraryHost host(m_music.path());
            const auto trip = host.createUserPlaylist(QStringLiteral("Road Trip"));
            ASSERT_TRUE(trip);
            ASSERT_TRUE(host.addFile(file(songs[0]), *trip));
            ASSERT_TRUE(host.flush());
        }
        ASSERT_TRUE(QFileInfo::exists(file(QStringLiteral("Playlists/Road Trip.m3u8"))));
        // The older host wrote the same index without the playlist's file.
        QByteArray older = bytes(QLatin1String(FolderMediaLibraryHost::kIndexFileName));
        const qsizetype key = older.indexOf("<key>Playlist File</key>");
        ASSERT_GE(key, 0);
        // Cuts from the key through the end of the closing tag of its value; 9 is the length of
        // "</string>". If the key is at 100 and "</string>" at 150, then 150 + 9 − 100 = 59 bytes
        // go.
        older.remove(key, older.indexOf("</string>", key) + 9 - key);
        ASSERT_EQ(older.indexOf("Playlist File"), -1);
        ASSERT_TRUE(write(QLatin1String(FolderMediaLibraryHost::kIndexFileName), older));

        if (overwrite)
            QSettings().setValue(QStringLiteral("CopyToMacOverwriteFiles"), true);
        {
            FolderMediaLibraryHost host(m_music.path());
            const auto trip = host.userPlaylistNamed(QStringLiteral("Road Trip"));
            ASSERT_TRUE(trip);
            // The new playlist of the same name must take "Road Trip (1).m3u8", even with
            // overwriting on. Meanwhile the old one keeps updating the file its host wrote.
            const auto other = host.createUserPlaylist(QStringLiteral("Road Trip"));
            ASSERT_TRUE(other);
            ASSERT_TRUE(host.addFile(file(songs[1]), *trip));
            ASSERT_TRUE(host.addFile(file(songs[1]), *other));
            ASSERT_TRUE(host.flush());
        }
        QSettings().remove(QStringLiteral("CopyToMacOverwriteFiles"));
        const QByteArray own = bytes(QStringLiteral("Playlists/Road Trip.m3u8"));
        EXPECT_TRUE(own.contains("1.mp3") && own.contains("2.mp3")) << own.constData();
        const QByteArray numbered = bytes(QStringLiteral("Playlists/Road Trip (1).m3u8"));
        EXPECT_TRUE(!numbered.contains("1.mp3") && numbered.contains("2.mp3"))
            << numbered.constData();
        // Only the original file and the numbered one exist, so no stale copy was left beside
        // them.
        EXPECT_EQ(QDir(file(QStringLiteral("Playlists"))).entryList(QDir::Files).size(), 2);
    }
}
