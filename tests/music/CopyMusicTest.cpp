// SPDX-License-Identifier: GPL-3.0-or-later
// The copy of tracks into a folder: names from the Copy-to-Mac preferences,
// hostile tags kept inside the folder, the overwrite rule, tags and covers
// written into untitled copies, the playlist file, failures and cancel.
#include <algorithm>
#include <cerrno>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include "AudioFixture.h"
#include "CopyFailure.h"
#include "LocalizedStrings.h"
#include "MusicTestDevice.h"
#include "Plist.h"
#include "QELCopyEndMessage.h"
#include "QELCopyMusic.h"
#include "QELCopyOutcome.h"
#include "QELDeviceInterface.h"
#include "QELPreferences.h"
#include "QELTagLib.h"
#include "RecordingCopyDelegate.h"
#include "SafePath.h"
#include "SimulatedDeviceBuilder.h"
#include "TagTestSupport.h"

namespace {

using Layout = QELCopyMusic::CopyLayout;

// Wraps each track pointer in a QVariant so the list fits the job's item queue, in the caller's
// order. That order is the copy order the delegate's item numbers and the playlist files later
// follow.
QVariantList queueOf(const QList<TrackDetailPtr>& tracks)
{
    QVariantList items;
    for (const TrackDetailPtr& track : tracks)
        items.append(QVariant::fromValue(track));
    return items;
}

// Builds a layout from the preference codes as plain numbers. In the names table below, folder
// code 1 gives the artist (or a non-empty album artist), 2 the album and 3 the genre. File-name
// code 1 gives the track number, 2 the track count, 3 the disc number, 5 the title, and 6, 7 and 8
// the artist, album and genre. A code of 0 gives nothing.
Layout layout(std::array<int, 3> levels, std::array<int, 3> segments)
{
    Layout l;
    l.folderLevels = levels;
    l.fileNameSegments = segments;
    return l;
}

// A file built by TagLib's writers, as the device holds it.
QByteArray taggedMp3(const QString& title)
{
    // The temporary folder goes away on return, so the bytes are read out before it does. The
    // result is a file with a title tag, which the copy keeps byte for byte.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.mp3"));
    TagTest::makeMp3(path, [&](TagLib::ID3v2::Tag& tag) { tag.setTitle(TagTest::unicode(title)); });
    return TagTest::fileBytes(path);
}

// Matches by a fixed name prefix. An empty result shows that no half-written temporary was left
// after a run, whether it succeeded or failed.
QStringList temporariesBelow(const QString& root)
{
    QStringList found;
    for (const QString& file : filesBelow(root))
        if (QFileInfo(file).fileName().startsWith(QLatin1String(".orvane-")))
            found << file;
    return found;
}

// Each test gets a connected simulated device, a fresh scratch folder as the copy's base and a job
// wired to a recording delegate. Tests that need a second run on the same job swap in a new
// delegate, so each delegate's calls belong to one run only.
class CopyMusicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An assertion in SetUp stops the test before any copy starts if the device does not
        // connect.
        ASSERT_TRUE(m_device.connect());
        m_base = m_device.scratch(QStringLiteral("Copied"));
        m_job.setDelegate(&m_delegate);
        m_job.setDeviceInteface(&m_device.device());
        m_job.setBaseCopyPath(m_base);
    }

    // Sets the playlist name on every call, so a run without one clears a name left by an earlier
    // run. With an empty name no playlist file is written, as the checks of the folder's entries
    // further down show.
    bool run(const QList<TrackDetailPtr>& tracks, const QString& playlist = QString())
    {
        m_job.setPlaylistName(playlist);
        m_job.setItemQueue(queueOf(tracks));
        m_job.startCopy();
        // Returns whether the delegate saw the end of the whole run. A false result fails the
        // ASSERT at each call site instead of letting later checks read a half-done run.
        return m_delegate.waitForAllItemsCopied();
    }

    // The builder makes reads of the two named device paths fail, each at the point its number
    // gives. BROKEN serves the failed-read tests and LATE serves the late-failing untitled track
    // at the end. Files at other paths read normally.
    MusicTestDevice m_device{[](SimulatedDeviceBuilder& builder) {
        builder.readError(QStringLiteral("/iTunes_Control/Music/F00/BROKEN.mp3"), 600);
        builder.readError(QStringLiteral("/iTunes_Control/Music/F00/LATE.mp3"), 150000);
    }};
    QString m_base;
    RecordingCopyDelegate m_delegate;
    QELCopyMusic m_job;
};

} // namespace

// relativePathForTrack is a pure function of the track and layout, so these cases need no device
// and no job.
TEST(CopyMusicNames, PreferenceCodesGiveTheRelativePath)
{
    auto song =
        makeTrack(QStringLiteral("123"), QStringLiteral("Song"), QStringLiteral("A"),
                  QStringLiteral("B"), 3, QStringLiteral("/iTunes_Control/Music/F00/X.m4a"));
    song->genre = QStringLiteral("Rock");
    song->trackCount = 12;
    song->discNumber = 1;
    // Each variant is a copy of the base track with one field changed, so each case differs from
    // "defaults" in exactly that field.
    TrackDetail noNumber = *song;
    noNumber.trackNumber.reset();
    TrackDetail emptyTitle = *song;
    emptyTitle.trackName = QStringLiteral("");
    TrackDetail albumArtist = *song;
    albumArtist.album_artist = QStringLiteral("Various");
    TrackDetail emptyAlbum = *song;
    emptyAlbum.album = QStringLiteral("");
    TrackDetail noExtension = *song;
    noExtension.path = QStringLiteral("/iTunes_Control/Music/F00/X");

    const struct {
        const char* name;
        TrackDetail track;
        Layout layout;
        QString expected;
    } cases[] = {
        {"defaults", *song, Layout{}, QStringLiteral("A/B/3-Song.m4a")},
        {"absent number skipped without separator", noNumber, Layout{},
         QStringLiteral("A/B/Song.m4a")},
        {"empty title", emptyTitle, Layout{}, QStringLiteral("A/B/3-.m4a")},
        {"all segments 0: the persistent ID", *song, layout({1, 2, 0}, {0, 0, 0}),
         QStringLiteral("A/B/123.m4a")},
        {"album artist names the folder", albumArtist, Layout{},
         QStringLiteral("Various/B/3-Song.m4a")},
        {"empty album adds no level", emptyAlbum, Layout{}, QStringLiteral("A/3-Song.m4a")},
        {"genre level and several segments", *song, layout({3, 0, 0}, {3, 1, 2}),
         QStringLiteral("Rock/1-3-12.m4a")},
        {"text segments", *song, layout({0, 0, 0}, {6, 7, 8}), QStringLiteral("A-B-Rock.m4a")},
        {"unknown codes name nothing", *song, layout({9, -1, 4}, {5, 42, 0}),
         QStringLiteral("Song.m4a")},
        {"no extension", noExtension, Layout{}, QStringLiteral("A/B/3-Song")},
    };
    // SCOPED_TRACE puts the case name into any failure message, since all cases share one EXPECT.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The "empty title" case keeps the separator ("3-.m4a") while an absent number drops it
        // ("Song.m4a"). An empty album drops the whole folder level instead of leaving an empty
        // component.
        EXPECT_EQ(QELCopyMusic::relativePathForTrack(c.track, c.layout), c.expected);
    }
}

// Every hostile text is tried in three layouts, with all tag fields and the file extension filled
// with it at once. The checks are that the path is relative and safe, each component is a plain
// name within the byte limit, and no control characters are left.
TEST(CopyMusicNames, HostileTagsStayInsideTheFolder)
{
    // Holds two control characters and a newline, all of which must be gone from every component.
    const QString control = QStringLiteral("a") + QChar(0x1) + QChar(0x1b) + QStringLiteral("\nb");
    // 300 copies of a two-byte UTF-8 character make 600 bytes, which a component has to be cut
    // down to stay within SafePath::kDefaultMaxBytes.
    const QString longText(300, QChar(0x00e9));
    const struct {
        const char* name;
        QString text;
    } hostile[] = {
        {"slash", QStringLiteral("Up/Down")},
        {"dot dot", QStringLiteral("..")},
        {"climbing", QStringLiteral("../../x")},
        {"absolute", QStringLiteral("/etc/passwd")},
        {"control characters", control},
        {"300 characters", longText},
        {"empty", QStringLiteral("")},
        {"non-ASCII", QString::fromUtf8("Björk – 東京 🎵")},
        {"windows names", QStringLiteral("a:b*c?\"<>|\\d")},
    };
    for (const auto& h : hostile) {
        SCOPED_TRACE(h.name);
        // The second layout uses every folder level and three text segments. The third layout has
        // no folders and only the title, so the whole path is a single component.
        for (const Layout& l :
             {Layout{}, layout({1, 2, 3}, {5, 6, 7}), layout({0, 0, 0}, {5, 0, 0})}) {
            // The extension also comes from the hostile text, so the file name's suffix has to be
            // made safe too.
            auto track = makeTrack(QStringLiteral("-77"), h.text, h.text, h.text, 1,
                                   QStringLiteral("/iTunes_Control/Music/F00/X.") + h.text);
            track->genre = h.text;
            const QString relative = QELCopyMusic::relativePathForTrack(*track, l);
            // Even an empty title, artist and album together must give some name, never an empty
            // path.
            ASSERT_FALSE(relative.isEmpty());
            EXPECT_TRUE(SafePath::isSafeRelativePath(relative)) << relative.toStdString();
            for (const QString& component : relative.split(QLatin1Char('/'))) {
                EXPECT_TRUE(SafePath::isPlainName(component)) << component.toStdString();
                // The limit is counted in UTF-8 bytes, not in characters.
                EXPECT_LE(component.toUtf8().size(), SafePath::kDefaultMaxBytes);
                for (QChar c : component)
                    EXPECT_FALSE(c.category() == QChar::Other_Control);
            }
        }
    }
    // Non-ASCII text is kept as it is.
    auto track =
        makeTrack(QStringLiteral("5"), QString::fromUtf8("Café"), QString::fromUtf8("Björk"),
                  QString::fromUtf8("東京"), 2, QStringLiteral("/a/b.mp3"));
    // Letters outside ASCII, including CJK, pass through unchanged, and the default layout gives
    // artist/album/number-title.
    EXPECT_EQ(QELCopyMusic::relativePathForTrack(*track, Layout{}),
              QString::fromUtf8("Björk/東京/2-Café.mp3"));
    // The slash of a tag becomes part of one name, never a folder.
    track->artist = QStringLiteral("AC/DC");
    // Turning the slash into an underscore keeps "AC/DC" as one folder instead of two.
    EXPECT_EQ(QELCopyMusic::relativePathForTrack(*track, Layout{}),
              QString::fromUtf8("AC_DC/東京/2-Café.mp3"));
}

// The expected values show how the text is read: text that reads as a decimal number is taken as
// decimal ("123" gives 123), and otherwise it is read as hexadecimal, with or without 0x and after
// leading spaces ("1A" gives 26). Zero, empty or unreadable text gives no ID.
TEST(CopyMusicNames, TrackIdsAreExactSixtyFourBitNumbers)
{
    const struct {
        const char* text;
        std::optional<qint64> id;
    } cases[] = {
        {"123", 123},
        {"-5", -5},
        {"1A", 26},
        {"0x1a", 26},
        {" 1A", 26},
        {"0", std::nullopt},
        {"", std::nullopt},
        {"xyz", std::nullopt},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        // Beyond 32 bits, no saturation; beyond the signed range, the bits as they stand.
        {"1FFFFFFFF", 0x1FFFFFFFFLL},
        {"FEDCBA9876543210", static_cast<qint64>(0xFEDCBA9876543210ULL)},
        {"FEDCBA9876543211", static_cast<qint64>(0xFEDCBA9876543211ULL)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The last two hex cases go past the signed range. They come back as the same 64 bits read
        // as a negative qint64, not clamped to the maximum.
        EXPECT_EQ(QELCopyMusic::trackIdFromPersistentID(QString::fromLatin1(c.text)), c.id);
    }
}

// Three kinds of track meet in one run: an MP3 whose file already has a title, an M4A with no
// title tag that gets the track's tags and cover, and a WAV with no artist, album or duration.
// Both playlist files are checked in full.
TEST_F(CopyMusicTest, CopiesTracksWithTagsCoverAndAPlaylistFile)
{
    // A titled MP3, whose tags stay as they are, and untitled M4A and WAV files.
    const QByteArray titled = taggedMp3(QStringLiteral("Own Title"));
    ASSERT_TRUE(m_device.putFile(QStringLiteral("iTunes_Control/Music/F00/AAAA.mp3"), titled));
    ASSERT_TRUE(m_device.putFile(QStringLiteral("iTunes_Control/Music/F00/BBBB.m4a"),
                                 AudioFixture::minimalM4a()));
    ASSERT_TRUE(m_device.putFile(QStringLiteral("iTunes_Control/Music/F00/CCCC.wav"),
                                 AudioFixture::silentWav()));
    // The cover is plain blue, so reading back the colour of pixel (0, 0) proves this image was
    // embedded.
    const QByteArray cover = TagTest::imageBytes("PNG", Qt::blue);
    ASSERT_TRUE(m_device.putFile(QStringLiteral("iTunes_Control/Artwork/cover.png"), cover));

    auto one = makeTrack(QStringLiteral("101"), QStringLiteral("Device Title"),
                         QStringLiteral("Artist & Co"), QStringLiteral("Album <1>"), 1,
                         QStringLiteral("/iTunes_Control/Music/F00/AAAA.mp3"));
    auto two = makeTrack(QStringLiteral("1A"), QString::fromUtf8("Zwei # ünï"),
                         QStringLiteral("Artist & Co"), QStringLiteral("Album <1>"), 2,
                         QStringLiteral("/iTunes_Control/Music/F00/BBBB.m4a"));
    // An empty album artist is expected to be written to the tag as the artist and left out of the
    // playlist entry. Both checks appear further down.
    two->album_artist = QStringLiteral("");
    two->genre = QStringLiteral("Jazz");
    two->year = 1999;
    two->composer = QStringLiteral("Comp");
    two->trackCount = 9;
    two->discNumber = 1;
    two->discCount = 2;
    two->playCount = 4;
    two->artworkPath = QStringLiteral("/iTunes_Control/Artwork/cover.png");
    // No artist, no album and no track number: the only folder is the album artist, and the file
    // name is the bare title.
    auto three = makeTrack(QStringLiteral("-3"), QStringLiteral("Three"), QString(), QString(),
                           std::nullopt, QStringLiteral("/iTunes_Control/Music/F00/CCCC.wav"));
    three->album_artist = QStringLiteral("Only Album Artist");
    // Durations are in milliseconds. The M3U8 lines further down show 65000 as 65 and 185900 as
    // 185, so the seconds are cut off, not rounded.
    one->duration = 65000;
    two->duration = 185900;

    const QString playlist = QString::fromUtf8("Mix & <Best> #1 ünï");
    // The playlist name has '&', '#', angle brackets and letters outside ASCII, so that escaping
    // in the XML and in the file name is tested.
    ASSERT_TRUE(run({one, two, three}, playlist));

    // Begins on the main thread, ends on the workers, one end of the run.
    const auto begins = m_delegate.begins();
    // Item numbers start at 1 and the count is the queue's length.
    ASSERT_EQ(begins.size(), 3u);
    for (quint32 i = 0; i < 3; ++i) {
        EXPECT_TRUE(begins[i].onMainThread);
        EXPECT_EQ(begins[i].itemNumber, i + 1);
        EXPECT_EQ(begins[i].itemCount, 3u);
        // The sender is the job's own class, not a worker type.
        EXPECT_EQ(begins[i].senderClass, std::type_index(typeid(QELCopyMusic)));
    }
    const auto ends = m_delegate.ends();
    ASSERT_EQ(ends.size(), 3u);
    for (const auto& end : ends) {
        EXPECT_TRUE(end.statusOK) << end.itemDescription.toStdString();
        EXPECT_FALSE(end.onMainThread);
    }
    EXPECT_EQ(ends[1].itemId, QStringLiteral("1A"));
    // A single copy type is reported for the whole run.
    EXPECT_EQ(m_delegate.copyTypes(), std::vector<int>{0});
    EXPECT_EQ(m_job.failedItemCount(), 0u);

    // '<' and '>' in the album become '_' in the folder name, while '&' and '#' are kept.
    const QString first = m_base + QStringLiteral("/Artist & Co/Album _1_/1-Device Title.mp3");
    const QString second = m_base + QString::fromUtf8("/Artist & Co/Album _1_/2-Zwei # ünï.m4a");
    const QString third = m_base + QStringLiteral("/Only Album Artist/Three.wav");
    EXPECT_EQ(m_job.copiedFiles(), (QStringList{first, second, third}));

    // A file with a title is the device's file, byte for byte.
    EXPECT_EQ(readLocal(first), titled);

    // An untitled copy carries the track's tags and the cover, read back from the file.
    const QELTagMap tags = QELTagLib().loadTagsFromFileAtPath(second);
    EXPECT_EQ(tags.TrackName(), QString::fromUtf8("Zwei # ünï"));
    EXPECT_EQ(tags.ArtistName(), QStringLiteral("Artist & Co"));
    // The album artist was set empty on the track, and the tag holds the artist instead.
    EXPECT_EQ(tags.AlbumArtist(), QStringLiteral("Artist & Co"));
    EXPECT_EQ(tags.AlbumName(), QStringLiteral("Album <1>"));
    EXPECT_EQ(tags.Genre(), QStringLiteral("Jazz"));
    EXPECT_EQ(tags.Composer(), QStringLiteral("Comp"));
    EXPECT_EQ(tags.ReleaseYear(), std::optional<double>(1999));
    EXPECT_EQ(tags.TrackNumber(), std::optional<double>(2));
    EXPECT_EQ(tags.TrackTotal(), std::optional<double>(9));
    EXPECT_EQ(tags.DiscNumber(), std::optional<double>(1));
    EXPECT_EQ(tags.DiscTotal(), std::optional<double>(2));
    // "Embedded" is the state the reader reports when a picture is in the file.
    EXPECT_EQ(tags.ArtworkState(), QELTagMap::kArtworkEmbedded);
    EXPECT_FALSE(tags.Artwork().isNull());
    EXPECT_EQ(tags.Artwork().pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(QELTagLib().loadTagsFromFileAtPath(third).TrackName(), QStringLiteral("Three"));

    // The playlist file is a property list that lists every copied track, in copy order.
    const QString playlistPath = m_base + QString::fromUtf8("/Mix & _Best_ #1 ünï.xml");
    // The playlist file sits directly in the base folder, named after the playlist with '<' and
    // '>' replaced like a file name.
    EXPECT_EQ(m_job.playlistFilePath(), playlistPath);
    QString error;
    const QVariantMap root = Plist::readFile(playlistPath, &error).toMap();
    ASSERT_FALSE(root.isEmpty()) << error.toStdString();
    const QVariantMap tracks = root.value(QStringLiteral("Tracks")).toMap();
    ASSERT_EQ(tracks.size(), 3);
    // Tracks are keyed by their decimal ID, so the persistent ID "1A" appears under "26".
    const QVariantMap entry = tracks.value(QStringLiteral("26")).toMap();
    EXPECT_EQ(entry.value(QStringLiteral("Track ID")).toLongLong(), 26);
    EXPECT_EQ(entry.value(QStringLiteral("Name")).toString(), QString::fromUtf8("Zwei # ünï"));
    EXPECT_EQ(entry.value(QStringLiteral("Album")).toString(), QStringLiteral("Album <1>"));
    // The empty album artist is left out of the entry, while the WAV's non-empty one is written,
    // as the check two statements down shows.
    EXPECT_FALSE(entry.contains(QStringLiteral("Album Artist")));
    EXPECT_EQ(entry.value(QStringLiteral("Play Count")).toLongLong(), 4);
    EXPECT_EQ(entry.value(QStringLiteral("Year")).toLongLong(), 1999);
    // StrictMode rejects a loosely encoded URL, so '#', spaces and non-ASCII letters in the path
    // must be percent-encoded properly for it to parse and map back to the file.
    const QUrl location(entry.value(QStringLiteral("Location")).toString(), QUrl::StrictMode);
    EXPECT_TRUE(location.isValid());
    EXPECT_EQ(location.toLocalFile(), second);
    EXPECT_EQ(tracks.value(QStringLiteral("-3")).toMap().value(QStringLiteral("Album Artist")),
              QStringLiteral("Only Album Artist"));
    const QVariantList playlists = root.value(QStringLiteral("Playlists")).toList();
    ASSERT_EQ(playlists.size(), 1);
    const QVariantMap list = playlists.first().toMap();
    EXPECT_EQ(list.value(QStringLiteral("Name")).toString(), playlist);
    // Exactly one playlist, marked as listing all items.
    EXPECT_EQ(list.value(QStringLiteral("All Items")).toLongLong(), 1);
    QList<qint64> ids;
    for (const QVariant& item : list.value(QStringLiteral("Playlist Items")).toList())
        ids << item.toMap().value(QStringLiteral("Track ID")).toLongLong();
    // The items keep the copy order, and "-3" is read as the decimal -3, not as hex.
    EXPECT_EQ(ids, (QList<qint64>{101, 26, -3}));

    // Beside it, the same playlist as players on Linux read it: UTF-8, each
    // track's length and name, its path relative to the playlist.
    const QString m3u8 = m_base + QString::fromUtf8("/Mix & _Best_ #1 ünï.m3u8");
    // Empty parts are skipped, so a trailing newline does not add an empty line.
    const QStringList lines =
        QString::fromUtf8(readLocal(m3u8)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Each #EXTINF gives the whole seconds and "artist - title", or -1 and the bare title when
    // there is no duration or artist. The path under it is relative to the playlist's folder.
    EXPECT_EQ(lines,
              (QStringList{QStringLiteral("#EXTM3U"),
                           QStringLiteral("#EXTINF:65,Artist & Co - Device Title"),
                           QStringLiteral("Artist & Co/Album _1_/1-Device Title.mp3"),
                           QString::fromUtf8("#EXTINF:185,Artist & Co - Zwei # ünï"),
                           QString::fromUtf8("Artist & Co/Album _1_/2-Zwei # ünï.m4a"),
                           QStringLiteral("#EXTINF:-1,Three"),
                           QStringLiteral("Only Album Artist/Three.wav")}));
    // Every second line from index 2 on is a path. Each must resolve to an existing file when
    // taken relative to the playlist's folder.
    for (int i = 2; i < lines.size(); i += 2)
        EXPECT_TRUE(QFileInfo(QFileInfo(m3u8).dir().filePath(lines[i])).isFile()) << i;
    // The retagging of the untitled copies left no temporaries behind.
    EXPECT_TRUE(temporariesBelow(m_base).isEmpty());
}

// Three outcomes in one run: a good track, a read that fails partway through, and a device path
// with no file at all.
TEST_F(CopyMusicTest, AFailedReadLeavesNoFileAndIsCountedNotListed)
{
    // Titled: the copy is the device's file as it stands.
    ASSERT_TRUE(m_device.putFile(QStringLiteral("iTunes_Control/Music/F00/GOOD.mp3"),
                                 taggedMp3(QStringLiteral("Good"))));
    ASSERT_TRUE(m_device.putFile(QStringLiteral("iTunes_Control/Music/F00/BROKEN.mp3"),
                                 AudioFixture::silentMp3(20)));
    auto good =
        makeTrack(QStringLiteral("1"), QStringLiteral("Good"), QStringLiteral("A"),
                  QStringLiteral("B"), 1, QStringLiteral("/iTunes_Control/Music/F00/GOOD.mp3"));
    auto broken =
        makeTrack(QStringLiteral("2"), QStringLiteral("Broken"), QStringLiteral("A"),
                  QStringLiteral("B"), 2, QStringLiteral("/iTunes_Control/Music/F00/BROKEN.mp3"));
    auto missing =
        makeTrack(QStringLiteral("3"), QStringLiteral("Missing"), QStringLiteral("A"),
                  QStringLiteral("B"), 3, QStringLiteral("/iTunes_Control/Music/F00/NONE.mp3"));
    // The run still ends normally even though two of its items failed.
    ASSERT_TRUE(run({good, broken, missing}, QStringLiteral("P")));

    const auto ends = m_delegate.ends();
    ASSERT_EQ(ends.size(), 3u);
    EXPECT_TRUE(ends[0].statusOK);
    EXPECT_FALSE(ends[1].statusOK);
    EXPECT_FALSE(ends[2].statusOK);
    // Failures are counted, but failed files are kept out of the folder, the copied list and both
    // playlists.
    EXPECT_EQ(m_job.failedItemCount(), 2u);
    // filesBelow gives paths relative to the root in sorted order, so the playlists come after
    // "A/…".
    EXPECT_EQ(filesBelow(m_base), (QStringList{"A/B/1-Good.mp3", "P.m3u8", "P.xml"}));

    const QVariantMap root = Plist::readFile(m_base + QStringLiteral("/P.xml")).toMap();
    // Only the good track's ID is a key in the Tracks table.
    EXPECT_EQ(root.value(QStringLiteral("Tracks")).toMap().keys(), QStringList{"1"});
    // Neither playlist names a file that is not there.
    EXPECT_EQ(readLocal(m_base + QStringLiteral("/P.m3u8")),
              QByteArray("#EXTM3U\n#EXTINF:-1,A - Good\nA/B/1-Good.mp3\n"));
}

// A folder that takes no files ends the run at once with its cause, never as
// "a read or a write failed" once per track.
TEST_F(CopyMusicTest, AReadOnlyFolderCopiesNothingAndSaysWhy)
{
    // Titled: the copy is the device's file as it stands.
    ASSERT_TRUE(m_device.putFile(QStringLiteral("iTunes_Control/Music/F00/GOOD.mp3"),
                                 taggedMp3(QStringLiteral("Good"))));
    // All three tracks point at the same device file. Only their names differ, so none of them
    // would be "there already".
    QList<TrackDetailPtr> tracks;
    for (int i = 1; i <= 3; ++i)
        tracks << makeTrack(QString::number(i), QStringLiteral("Good %1").arg(i),
                            QStringLiteral("A"), QStringLiteral("B"), i,
                            QStringLiteral("/iTunes_Control/Music/F00/GOOD.mp3"));
    {
        // The injected error lasts for this scope only, so later tests write normally again.
        const CopyFailures::ScopedInjectedWriteFailure readOnly(EROFS);
        ASSERT_TRUE(run(tracks));
    }
    // The outcome holds the counts that the end message is built from.
    const QELCopyOutcome outcome = m_job.outcome();
    EXPECT_EQ(outcome.copied, 0u);
    EXPECT_EQ(outcome.failed, 3u);
    EXPECT_FALSE(QELCopyEndMessage::somethingCopied(outcome));
    EXPECT_EQ(QELCopyEndMessage::heading(outcome), L("NOTHINGCOPIED"));
    // The cause and the folder appear once in the detail, covering all three items.
    EXPECT_EQ(QELCopyEndMessage::detail(outcome),
              QString("3 items could not be copied: the folder %1 is read-only").arg(m_base));
    // Not even a folder or playlist file is created.
    EXPECT_EQ(filesBelow(m_base), QStringList());
    // Told before the first track is read.
    EXPECT_TRUE(m_delegate.ends().empty());
}

// Cancelling in the middle of a read has to drop the partial second file, the third track and the
// playlist, and the outcome must say the run was cancelled, not failed.
TEST_F(CopyMusicTest, CancelDuringTheSecondTrackStopsItsFileAndTheRun)
{
    // Three blocks of the device's 4 MiB reads: the cancel lands between them.
    const QByteArray big(9 * 1024 * 1024, 'x');
    // The file is 9 MiB and the reads are 4 MiB, so each file takes three reads: 4, 4 and 1 MiB.
    QList<TrackDetailPtr> tracks;
    for (int i = 1; i <= 3; ++i) {
        const QString path = QStringLiteral("/iTunes_Control/Music/F00/T%1.mp3").arg(i);
        ASSERT_TRUE(m_device.putFile(path.mid(1), big));
        // The second track is of an album (and an artist) of its own.
        tracks << makeTrack(QString::number(i), QStringLiteral("T%1").arg(i),
                            i == 2 ? QStringLiteral("Other") : QStringLiteral("A"),
                            i == 2 ? QStringLiteral("C") : QStringLiteral("B"), i, path);
    }
    // The device's hook fires when it starts working on a path. For T2 it cancels while that track
    // is still being read.
    m_device.setOnCommunicating([this](const QString& devicePath) {
        if (devicePath.endsWith(QLatin1String("T2.mp3")))
            m_job.cancelCopy();
    });
    // A cancelled run still reports its end, so this wait still succeeds.
    ASSERT_TRUE(run(tracks, QStringLiteral("P")));
    // The track in hand is abandoned, not failed: no end of its own (its
    // mark in the history stays as it was).
    EXPECT_EQ(m_delegate.order(), (QStringList{"begin T1", "end T1", "begin T2", "all done"}));
    const auto ends = m_delegate.ends();
    EXPECT_TRUE(ends[0].statusOK);
    // No third file, no partial second one, no playlist file, and no
    // folder made for the second.
    EXPECT_EQ(filesBelow(m_base), QStringList{"A/B/1-T1.mp3"});
    // Only the "A" folder of the first track exists. The second track's "Other" folder was never
    // made, so folders are created only as a file is actually written.
    EXPECT_EQ(QDir(m_base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"A"});
    const QELCopyOutcome outcome = m_delegate.lastOutcome();
    // The fallback text is replaced by a cancelled title counting the copied items against the
    // queue.
    EXPECT_EQ(QELCopyEndMessage::title(outcome, QStringLiteral("Copy complete")),
              "Copy cancelled: 1 of 3 copied");
    EXPECT_EQ(QELCopyEndMessage::detail(outcome), QString());
    // The abandoned track is not counted as failed.
    EXPECT_EQ(m_job.failedItemCount(), 0u);
}

// A track whose file the device cannot give leaves no folder behind, and
// tracks copied a second time are told as there already.
TEST_F(CopyMusicTest, AFailedTrackMakesNoFolderAndACopyAgainIsThereAlready)
{
    // The track that fails reads a file whose read is set up to fail, under artist "Gone" and
    // album "Never".
    ASSERT_TRUE(m_device.putFile(QStringLiteral("iTunes_Control/Music/F00/BROKEN.mp3"),
                                 QByteArray(4000, 'b')));
    // Titled: the copy is the device's file as it stands.
    ASSERT_TRUE(m_device.putFile(QStringLiteral("iTunes_Control/Music/F00/GOOD.mp3"),
                                 taggedMp3(QStringLiteral("Good"))));
    const QList<TrackDetailPtr> tracks = {
        makeTrack(QStringLiteral("1"), QStringLiteral("Good"), QStringLiteral("A"),
                  QStringLiteral("B"), 1, QStringLiteral("/iTunes_Control/Music/F00/GOOD.mp3")),
        makeTrack(QStringLiteral("2"), QStringLiteral("Broken"), QStringLiteral("Gone"),
                  QStringLiteral("Never"), 1,
                  QStringLiteral("/iTunes_Control/Music/F00/BROKEN.mp3")),
    };
    // No playlist name, so no playlist file appears in the entries checked next.
    ASSERT_TRUE(run(tracks));
    // "Gone/Never" was never created, because a failed track leaves no folder.
    EXPECT_EQ(QDir(m_base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"A"});
    EXPECT_EQ(QELCopyEndMessage::title(m_delegate.lastOutcome(), QStringLiteral("Copy complete")),
              "1 of 2 items copied");

    // Runs the already-copied track again on the same job and delegate. The overwrite preference
    // is left at its value from earlier, and the existing file has the same size.
    ASSERT_TRUE(run({tracks.first()}));
    // The delegate now holds a second end of a run, and the checks below read that one.
    ASSERT_TRUE(m_delegate.waitForAllItemsCopied(2));
    const QELCopyOutcome again = m_delegate.lastOutcome();
    EXPECT_EQ(again.copied, 0u);
    EXPECT_TRUE(again.finishedRightly());
    // A file that was already there is not counted as copied, but the run still finished rightly.
    EXPECT_EQ(QELCopyEndMessage::detail(again),
              "1 track was there already and was left as it was.");
    EXPECT_EQ(filesBelow(m_base), QStringList{"A/B/1-Good.mp3"});
}

// With every track's size known, the bar follows bytes: inside the 9 MiB
// track too, and it ends full; one track without a size leaves it counting
// items.
TEST_F(CopyMusicTest, TheBarFollowsTheTracksBytesWhenEverySizeIsKnown)
{
    // One 9 MiB track between two small ones means the bytes have to grow inside that track, not
    // only at its end.
    const QByteArray big(9 * 1024 * 1024, 'x');
    const QByteArray small(1000, 's');
    QList<TrackDetailPtr> tracks;
    for (int i = 1; i <= 3; ++i) {
        const QString path = QStringLiteral("/iTunes_Control/Music/F00/S%1.mp3").arg(i);
        const QByteArray& bytes = i == 2 ? big : small;
        ASSERT_TRUE(m_device.putFile(path.mid(1), bytes));
        tracks << makeTrack(QString::number(i), QStringLiteral("S%1").arg(i), QStringLiteral("A"),
                            QStringLiteral("B"), i, path);
        // Giving every track its size is what lets the progress bar count bytes instead of items.
        tracks.back()->fileSize = bytes.size();
    }
    ASSERT_TRUE(run(tracks));
    // 2 × 1000 + 9437184 = 9439184 bytes in all. The two bounds passed next, 1000 and 9438184, are
    // where the big track's bytes begin and end in that running total.
    const quint64 total = quint64(2 * small.size() + big.size());
    EXPECT_GE(m_delegate.expectBytesGrowTo(total, 2, quint64(small.size()),
                                           quint64(small.size() + big.size())),
              1);
    EXPECT_EQ(m_delegate.begins().size(), 3u);

    // One unknown size is enough to turn the whole run back to counting items.
    tracks.front()->fileSize.reset();
    QDir(m_base).removeRecursively();
    // Byte steps from the first run stay in the delegate, so only those recorded after this point
    // are checked.
    const size_t before = m_delegate.byteSteps().size();
    // Calls the job directly instead of run(), leaving the playlist name cleared by the first run.
    // The folder was emptied first so nothing counts as there already.
    m_job.setItemQueue(queueOf(tracks));
    m_job.startCopy();
    ASSERT_TRUE(m_delegate.waitForAllItemsCopied(2));
    const auto second = m_delegate.byteSteps();
    ASSERT_GT(second.size(), before);
    // Every step of this run carries 0 bytes, since progress now counts items.
    for (size_t i = before; i < second.size(); ++i)
        EXPECT_EQ(second[i].byteCount, 0u);
}

// Four combinations of the overwrite preference and the size of the existing file. A same-size
// file with overwrite off is kept and counted, a different size gets a numbered copy beside it,
// and with overwrite on the file is replaced.
TEST_F(CopyMusicTest, ExistingFilesFollowTheOverwriteRule)
{
    const QByteArray device = AudioFixture::silentMp3(4);
    ASSERT_TRUE(m_device.putFile(QStringLiteral("iTunes_Control/Music/F00/S.mp3"), device));
    // Both sets of fake bytes differ from the device file. Only their length matters, since the
    // rule compares sizes.
    const QByteArray sameSize(device.size(), 'o');
    const QByteArray otherSize(device.size() + 10, 'o');
    const struct {
        const char* name;
        bool overwrite;
        QByteArray existing;
        QStringList files;       // below A/B
        QByteArray keptAtTarget; // what "1.mp3" holds afterwards
    } cases[] = {
        {"off, same size: kept and counted", false, sameSize, {"1.mp3"}, sameSize},
        {"off, other size: copied beside it", false, otherSize, {"1 (1).mp3", "1.mp3"}, otherSize},
        {"on, same size: replaced", true, sameSize, {"1.mp3"}, QByteArray()},
        {"on, other size: replaced", true, otherSize, {"1.mp3"}, QByteArray()},
    };
    // Each case starts from an empty base holding only the existing file at A/B/1.mp3.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(m_base).removeRecursively();
        QDir().mkpath(m_base + QStringLiteral("/A/B"));
        const QString target = m_base + QStringLiteral("/A/B/1.mp3");
        ASSERT_TRUE(AudioFixture::writeFile(target, c.existing));
        // The preference is read from QSettings on each start, so setting it here before startCopy
        // takes effect for this case.
        QSettings().setValue(QELPreferences::kCopyToMacOverwriteFiles, c.overwrite);
        // A fresh delegate per case means ends() holds only this case's single item.
        RecordingCopyDelegate delegate;
        m_job.setDelegate(&delegate);
        m_job.setPlaylistName(QString());
        m_job.setItemQueue(queueOf(
            {makeTrack(QStringLiteral("9"), QString(), QStringLiteral("A"), QStringLiteral("B"), 1,
                       QStringLiteral("/iTunes_Control/Music/F00/S.mp3"))}));
        // An untitled track: a copy made now gets tags, a kept file never does.
        m_job.startCopy();
        ASSERT_TRUE(delegate.waitForAllItemsCopied());
        ASSERT_EQ(delegate.ends().size(), 1u);
        EXPECT_TRUE(delegate.ends()[0].statusOK);
        // The title is a null QString and the name comes out as "1.mp3" with no separator. The
        // names table's empty "" title gave "3-.m4a".
        EXPECT_EQ(filesBelow(m_base + QStringLiteral("/A/B")), c.files);
        // The user's file is never retagged; the copy made now is.
        if (!c.keptAtTarget.isEmpty()) {
            // A kept file still holds the bytes it had before: it was neither copied over nor
            // retagged.
            EXPECT_EQ(readLocal(target), c.keptAtTarget);
        } else {
            // A replaced file is the new copy, so it holds the track's artist tag.
            EXPECT_EQ(QELTagLib().loadTagsFromFileAtPath(target).ArtistName(), QStringLiteral("A"));
        }
        // The numbered file beside the kept one is the new copy and is retagged.
        if (c.files.size() == 2) {
            EXPECT_EQ(QELTagLib()
                          .loadTagsFromFileAtPath(m_base + QStringLiteral("/A/B/1 (1).mp3"))
                          .ArtistName(),
                      QStringLiteral("A"));
        }
    }
}

// The same hostile texts go through a real copy: every file stays under the base, no two tracks
// share a path, and the playlist cannot climb out of the folder.
TEST_F(CopyMusicTest, EveryHostileTagLandsInsideTheChosenFolder)
{
    ASSERT_TRUE(m_device.putFile(QStringLiteral("iTunes_Control/Music/F00/H.m4a"),
                                 AudioFixture::minimalM4a()));
    const QStringList texts = {QStringLiteral("Up/Down"),      QStringLiteral(".."),
                               QStringLiteral("../../x"),      QStringLiteral("a") + QChar(0x7),
                               QString(300, QLatin1Char('z')), QStringLiteral(""),
                               QString::fromUtf8("Ünïcødé")};
    QList<TrackDetailPtr> tracks;
    int id = 1;
    for (const QString& text : texts) {
        auto track = makeTrack(QString::number(id++), text, text, text, 1,
                               QStringLiteral("/iTunes_Control/Music/F00/H.m4a"));
        track->genre = text;
        tracks << track;
    }
    // Folder level three set to the genre code adds a third hostile component to each path.
    QSettings().setValue(QELPreferences::kCopyToMacFolderLevelThree, 3);
    // A playlist name of "../../escape" must still put both playlist files directly in the base
    // folder.
    ASSERT_TRUE(run(tracks, QStringLiteral("../../escape")));
    for (const auto& end : m_delegate.ends())
        EXPECT_TRUE(end.statusOK);
    const QStringList copied = m_job.copiedFiles();
    EXPECT_EQ(copied.size(), texts.size());
    // Seven distinct paths, although several texts clean up to similar names.
    EXPECT_EQ(QSet<QString>(copied.begin(), copied.end()).size(), texts.size());
    for (const QString& file : copied)
        EXPECT_TRUE(SafePath::isInside(m_base, file)) << file.toStdString();
    EXPECT_TRUE(SafePath::isInside(m_base, m_job.playlistFilePath()));
    // The playlist file sits in the base itself, not in a folder below it.
    EXPECT_EQ(QFileInfo(m_job.playlistFilePath()).path(), m_base);
    // The seven tracks and the two playlist files, with nothing written elsewhere.
    EXPECT_EQ(filesBelow(m_base).size(), texts.size() + 2); // the .xml and .m3u8 playlists
    // The hostile texts are in the file's tags as they were.
    EXPECT_EQ(QELTagLib().loadTagsFromFileAtPath(copied.at(2)).TrackName(),
              QStringLiteral("../../x"));
}

// An existing playlist file or a player's numbered one is never replaced while overwrite is off.
// Both new playlist files then take the first number that neither name already uses.
TEST_F(CopyMusicTest, PlaylistFileKeepsAnExistingOneUnlessOverwriteIsOn)
{
    ASSERT_TRUE(m_device.putFile(QStringLiteral("iTunes_Control/Music/F00/S.mp3"),
                                 AudioFixture::silentMp3()));
    const QString existing = m_base + QStringLiteral("/List.xml");
    // A plain-text "List.xml" counts as someone else's file.
    ASSERT_TRUE(AudioFixture::writeFile(existing, "mine"));
    auto track =
        makeTrack(QStringLiteral("5"), QStringLiteral("S"), QStringLiteral("A"),
                  QStringLiteral("B"), 1, QStringLiteral("/iTunes_Control/Music/F00/S.mp3"));
    // A player's own "List (1).m3u8" is no one's to replace either.
    ASSERT_TRUE(AudioFixture::writeFile(m_base + QStringLiteral("/List (1).m3u8"), "theirs"));
    // "List (1).m3u8" is taken, so the pair skips to "(2)" for both the .xml and the .m3u8,
    // keeping their names matched.
    ASSERT_TRUE(run({track}, QStringLiteral("List")));
    EXPECT_EQ(readLocal(existing), QByteArray("mine"));
    EXPECT_EQ(readLocal(m_base + QStringLiteral("/List (1).m3u8")), QByteArray("theirs"));
    // playlistFilePath names the .xml file of the pair.
    EXPECT_EQ(m_job.playlistFilePath(), m_base + QStringLiteral("/List (2).xml"));
    EXPECT_TRUE(readLocal(m_base + QStringLiteral("/List (2).m3u8")).startsWith("#EXTM3U\n"));

    // The second run reuses the playlist name "List", since it goes through startCopy and not
    // run().
    QSettings().setValue(QELPreferences::kCopyToMacOverwriteFiles, true);
    RecordingCopyDelegate again;
    m_job.setDelegate(&again);
    m_job.setItemQueue(queueOf({track}));
    m_job.startCopy();
    ASSERT_TRUE(again.waitForAllItemsCopied());
    // With overwrite on, the file named after the playlist is replaced and holds a real property
    // list.
    EXPECT_EQ(m_job.playlistFilePath(), existing);
    EXPECT_TRUE(Plist::readFile(existing).toMap().contains(QStringLiteral("Tracks")));
}

// Duplicate, zero, empty and above-the-signed-range persistent IDs must each still give the
// playlist its own entry.
TEST_F(CopyMusicTest, TrackIdsInThePlaylistNeverLoseAnEntry)
{
    ASSERT_TRUE(m_device.putFile(QStringLiteral("iTunes_Control/Music/F00/S.mp3"),
                                 AudioFixture::silentMp3()));
    QList<TrackDetailPtr> tracks;
    // Expected IDs: the first "7" keeps 7. The second "7", the "0", the "8" (8 is taken by then)
    // and the "" get fresh IDs 8, 9, 10 and 11 in order. The hex value keeps its 64 bits.
    const QStringList ids = {"7", "7", "0", "8", "", "FEDCBA9876543210"};
    for (int i = 0; i < ids.size(); ++i)
        tracks << makeTrack(ids[i], QStringLiteral("T%1").arg(i), QStringLiteral("A"),
                            QStringLiteral("B"), i + 1,
                            QStringLiteral("/iTunes_Control/Music/F00/S.mp3"));
    // All six tracks read the same device file, but their titles differ, so each is a separate
    // copy.
    ASSERT_TRUE(run(tracks, QStringLiteral("P")));
    const QVariantMap root = Plist::readFile(m_job.playlistFilePath()).toMap();
    const QVariantMap table = root.value(QStringLiteral("Tracks")).toMap();
    QList<qint64> items;
    for (const QVariant& item : root.value(QStringLiteral("Playlists"))
                                    .toList()
                                    .value(0)
                                    .toMap()
                                    .value(QStringLiteral("Playlist Items"))
                                    .toList())
        items << item.toMap().value(QStringLiteral("Track ID")).toLongLong();
    EXPECT_EQ(items, (QList<qint64>{7, 8, 9, 10, 11, static_cast<qint64>(0xFEDCBA9876543210ULL)}));
    // One Tracks entry per queued track, none lost to an ID collision.
    EXPECT_EQ(table.size(), ids.size());
    for (qint64 id : items)
        EXPECT_EQ(
            table.value(QString::number(id)).toMap().value(QStringLiteral("Track ID")).toLongLong(),
            id);
}

// An empty queue and an empty base path each end with "all done" alone, so a caller waiting for
// the end is never left waiting.
TEST_F(CopyMusicTest, NothingToDoStillEndsTheRun)
{
    // No begin and no item end for an empty queue.
    ASSERT_TRUE(run({}));
    EXPECT_EQ(m_delegate.order(), QStringList{"all done"});

    RecordingCopyDelegate noFolder;
    m_job.setDelegate(&noFolder);
    // With no base folder no item starts, even though the queue has a track.
    m_job.setBaseCopyPath(QString());
    m_job.setItemQueue(queueOf({makeTrack(QStringLiteral("1"), QStringLiteral("T"), QString(),
                                          QString(), 1, QStringLiteral("/x.mp3"))}));
    m_job.startCopy();
    ASSERT_TRUE(noFolder.waitForAllItemsCopied());
    EXPECT_EQ(noFolder.order(), QStringList{"all done"});
}

// A run where every track fails still writes the .xml playlist file, as a valid property list with
// no items.
TEST_F(CopyMusicTest, AFailedPlaylistStillListsOnlyWhatWasCopiedAsAValidFile)
{
    // Every track fails: the playlist file is still a property list, with an empty list.
    auto missing = makeTrack(QStringLiteral("3"), QStringLiteral("Missing"), QStringLiteral("A"),
                             QStringLiteral("B"), 3, QStringLiteral("/nothing.mp3"));
    // The path has no file on the device, so the only track fails.
    ASSERT_TRUE(run({missing}, QStringLiteral("Empty")));
    EXPECT_EQ(m_job.failedItemCount(), 1u);
    QString error;
    const QVariantMap root = Plist::readFile(m_base + QStringLiteral("/Empty.xml"), &error).toMap();
    // An empty map here means the read failed, and the error text says why.
    ASSERT_FALSE(root.isEmpty()) << error.toStdString();
    EXPECT_TRUE(root.value(QStringLiteral("Playlists"))
                    .toList()
                    .value(0)
                    .toMap()
                    .value(QStringLiteral("Playlist Items"))
                    .toList()
                    .isEmpty());
}

// A copied track moved out of the folder while the copy goes on (at the
// 4th of 6, through the job's own hook) takes no other track with it: the
// others and the playlist stay, the end counts what is in the folder and
// tells what went.
TEST_F(CopyMusicTest, ATrackMovedAwayDuringTheCopyTakesNoOtherWithIt)
{
    // All six tracks read the same device file into six different names.
    ASSERT_TRUE(m_device.putFile(QStringLiteral("iTunes_Control/Music/F00/S.mp3"),
                                 AudioFixture::silentMp3()));
    QList<TrackDetailPtr> tracks;
    for (int i = 1; i <= 6; ++i)
        tracks << makeTrack(QString::number(i), QStringLiteral("T%1").arg(i), QStringLiteral("A"),
                            QStringLiteral("B"), i,
                            QStringLiteral("/iTunes_Control/Music/F00/S.mp3"));
    QTemporaryDir away;
    // The hook runs as the job takes an item. At the fourth item the second track's copy is moved
    // out of the folder into another temporary folder.
    m_job.setItemTakenHook([&](quint32 item) {
        if (item == 4)
            QFile::rename(m_base + "/A/B/2-T2.mp3", away.filePath("2-T2.mp3"));
    });
    // The run still succeeds, and the playlists are written from what is in the folder at the end.
    ASSERT_TRUE(run(tracks, QStringLiteral("Mix")));
    EXPECT_EQ(filesBelow(m_base),
              (QStringList{"A/B/1-T1.mp3", "A/B/3-T3.mp3", "A/B/4-T4.mp3", "A/B/5-T5.mp3",
                           "A/B/6-T6.mp3", "Mix.m3u8", "Mix.xml"}));
    EXPECT_TRUE(QFileInfo(away.filePath("2-T2.mp3")).isFile());
    const QELCopyOutcome outcome = m_delegate.lastOutcome();
    EXPECT_EQ(outcome.copied, 5u);
    // The moved file counts as gone, not as failed, and is dropped from the copied count.
    EXPECT_EQ(outcome.goneItems, 1u);
    // The top line counts the five files still there against the six queued.
    EXPECT_EQ(QELCopyEndMessage::topLine(outcome, "All"), "5 of 6 items copied");
    EXPECT_EQ(QELCopyEndMessage::detail(outcome),
              "1 item was moved or removed from the folder during the copy");
    // The playlists and the job's list name only what is in the folder.
    const QString m3u8 = QString::fromUtf8(readLocal(m_base + QStringLiteral("/Mix.m3u8")));
    // The .mp3 count of 5 shows that none of the others were dropped along with the moved file.
    EXPECT_FALSE(m3u8.contains(QStringLiteral("2-T2"))) << m3u8.toStdString();
    EXPECT_EQ(m3u8.count(QStringLiteral(".mp3")), 5) << m3u8.toStdString();
    const QVariantMap root = Plist::readFile(m_base + QStringLiteral("/Mix.xml")).toMap();
    EXPECT_EQ(root.value(QStringLiteral("Tracks")).toMap().keys(),
              (QStringList{"1", "3", "4", "5", "6"}));
    EXPECT_EQ(root.value(QStringLiteral("Playlists"))
                  .toList()
                  .value(0)
                  .toMap()
                  .value(QStringLiteral("Playlist Items"))
                  .toList()
                  .size(),
              5);
    EXPECT_EQ(m_job.copiedFiles().size(), 5);
    EXPECT_FALSE(m_job.copiedFiles().contains(m_base + QStringLiteral("/A/B/2-T2.mp3")));
}

// Destroying the job after its first item ends, with the second still waiting on this thread's
// event queue, keeps the first copy and starts no second.
TEST_F(CopyMusicTest, AJobThatGoesBetweenTracksKeepsWhatItCopied)
{
    ASSERT_TRUE(m_device.putFile(QStringLiteral("iTunes_Control/Music/F00/S.mp3"),
                                 AudioFixture::silentMp3()));
    // A job of its own, so it can be destroyed mid-run without touching the fixture's job.
    auto job = std::make_unique<QELCopyMusic>();
    RecordingCopyDelegate delegate;
    job->setDelegate(&delegate);
    job->setDeviceInteface(&m_device.device());
    job->setBaseCopyPath(m_base);
    QList<TrackDetailPtr> tracks;
    for (int i = 1; i <= 2; ++i)
        tracks << makeTrack(QString::number(i), QStringLiteral("T%1").arg(i), QStringLiteral("A"),
                            QStringLiteral("B"), i,
                            QStringLiteral("/iTunes_Control/Music/F00/S.mp3"));
    job->setItemQueue(queueOf(tracks));
    job->startCopy();
    // Without handling events: the second track stays posted to this thread.
    ASSERT_TRUE(delegate.recorder().waitFor([](const auto& calls) {
        // The wait only watches the recorded calls. The event loop is not run, so the posted
        // second track does not start.
        return std::any_of(calls.begin(), calls.end(), [](const auto& call) {
            return call.kind == RecordingCopyDelegate::Call::Kind::ItemEnd;
        });
    }));
    // The second track never runs, so only T1's file exists.
    job.reset();
    EXPECT_EQ(filesBelow(m_base), QStringList{"A/B/1-T1.mp3"});
}

// Every kind the writers know goes through the copy with its tags and the
// cover in its own tag, and its framing still holds (checked without
// TagLib); a file whose bytes are not what its name says is copied as it is.
TEST_F(CopyMusicTest, EveryAudioKindKeepsItsFramingAndCarriesTagsAndCover)
{
    // A red cover distinct from the other tests, checked by the colour of pixel (0, 0).
    const QByteArray cover = TagTest::imageBytes("PNG", Qt::red);
    ASSERT_TRUE(m_device.putFile(QStringLiteral("iTunes_Control/Artwork/red.png"), cover));
    const struct {
        const char* file;
        QByteArray bytes;
    } kinds[] = {
        {"K1.mp3", AudioFixture::silentMp3()},    {"K2.m4a", AudioFixture::minimalM4a()},
        {"K3.wav", AudioFixture::silentWav(801)}, {"K4.aiff", AudioFixture::silentAiff(801)},
        {"K5.flac", AudioFixture::silentFlac()},  {"K6.ogg", AudioFixture::minimalOggVorbis()},
        {"K7.mp3", AudioFixture::silentWav()}, // a WAV named as an MP3
    };
    QList<TrackDetailPtr> tracks;
    int number = 0;
    for (const auto& kind : kinds) {
        // Checks that each fixture's framing is sound before the copy, so any problem found
        // afterwards comes from the copy.
        ASSERT_EQ(AudioFixture::containerProblem(kind.bytes), QString()) << kind.file;
        const QString devicePath =
            QStringLiteral("/iTunes_Control/Music/F01/%1").arg(QLatin1String(kind.file));
        ASSERT_TRUE(m_device.putFile(devicePath.mid(1), kind.bytes));
        ++number;
        auto track =
            makeTrack(QString::number(500 + number), QStringLiteral("Song %1").arg(number),
                      QStringLiteral("Band"), QStringLiteral("Record"), number, devicePath);
        track->album_artist = QStringLiteral("Band & Friends");
        track->artworkPath = QStringLiteral("/iTunes_Control/Artwork/red.png");
        tracks << track;
    }
    ASSERT_TRUE(run(tracks));
    const QStringList copied = m_job.copiedFiles();
    // Seven kinds in, seven files out, in queue order, so index i matches kinds[i].
    ASSERT_EQ(copied.size(), qsizetype(std::size(kinds)));
    for (qsizetype i = 0; i < copied.size(); ++i) {
        SCOPED_TRACE(copied[i].toStdString());
        const QByteArray bytes = readLocal(copied[i]);
        // The last kind is WAV bytes under an .mp3 name. The tag writers leave it alone, and its
        // bytes must match the device file exactly.
        if (i == copied.size() - 1) {
            EXPECT_EQ(bytes, kinds[i].bytes); // unknown to the writers: untouched
            continue;
        }
        // The framing must still hold after the tags and cover were written in.
        EXPECT_EQ(AudioFixture::containerProblem(bytes), QString());
        const QELTagMap tags = QELTagLib().loadTagsFromFileAtPath(copied[i]);
        EXPECT_EQ(tags.TrackName(), QStringLiteral("Song %1").arg(i + 1));
        EXPECT_EQ(tags.ArtistName(), QStringLiteral("Band"));
        EXPECT_EQ(tags.AlbumName(), QStringLiteral("Record"));
        EXPECT_EQ(tags.AlbumArtist(), QStringLiteral("Band & Friends"));
        EXPECT_EQ(tags.ArtworkState(), QELTagMap::kArtworkEmbedded);
        EXPECT_EQ(tags.Artwork().pixelColor(0, 0), QColor(Qt::red));
    }
}

// A file that already has a title keeps its own tags, but a missing cover is still added.
TEST_F(CopyMusicTest, ATitledFileWithoutACoverGetsTheCoverAndKeepsItsTags)
{
    ASSERT_TRUE(m_device.putFile(QStringLiteral("iTunes_Control/Music/F00/TTTT.mp3"),
                                 taggedMp3(QStringLiteral("Own Title"))));
    ASSERT_TRUE(m_device.putFile(QStringLiteral("iTunes_Control/Artwork/g.png"),
                                 TagTest::imageBytes("PNG", Qt::green)));
    auto track =
        makeTrack(QStringLiteral("77"), QStringLiteral("Device Title"), QStringLiteral("A"),
                  QStringLiteral("B"), 1, QStringLiteral("/iTunes_Control/Music/F00/TTTT.mp3"));
    track->artworkPath = QStringLiteral("/iTunes_Control/Artwork/g.png");
    // The device track has an artist "A", but none is written.
    ASSERT_TRUE(run({track}));
    ASSERT_EQ(m_job.copiedFiles().size(), 1);
    const QELTagMap tags = QELTagLib().loadTagsFromFileAtPath(m_job.copiedFiles().front());
    EXPECT_EQ(tags.TrackName(), QStringLiteral("Own Title"));
    // The artist stays null: a file with a title gets only the cover, none of the track's fields.
    EXPECT_TRUE(tags.ArtistName().isNull());
    EXPECT_EQ(tags.Artwork().pixelColor(0, 0), QColor(Qt::green));
}

// The copy of an untitled track is written once with its tags and cover in
// place, and holds exactly the bytes the edit of a whole local copy leaves:
// every kind, an MP4 whose audio moves (its chunk offsets follow) or stays.
TEST_F(CopyMusicTest, RetaggedCopiesHoldTheBytesOfAnEditedWholeCopy)
{
    // The cover is placed both on the device for the job and locally, for building the expected
    // file by the old route.
    const QByteArray cover = TagTest::imageBytes("PNG", Qt::red);
    ASSERT_TRUE(m_device.putFile(QStringLiteral("iTunes_Control/Artwork/red.png"), cover));
    const QString localCover = m_device.scratch(QStringLiteral("Expected")) + "/cover.png";
    ASSERT_TRUE(AudioFixture::writeFile(localCover, cover));
    // A repeating byte pattern (i % 241) makes the audio recognisable, so the chunk check below
    // can find it after the audio has moved.
    QByteArray audio(200 * 1024, '\0');
    for (qsizetype i = 0; i < audio.size(); ++i)
        audio[i] = char(i % 241);
    // Three MP4 builds, made by different flags, cover an audio chunk that moves when tags are
    // written and one that stays.
    const struct {
        const char* file;
        QByteArray bytes;
    } kinds[] = {
        {"R1.mp3", AudioFixture::silentMp3(400)},
        {"R2.m4a", AudioFixture::m4aWithChunkOffsets(audio, false, false)},
        {"R3.m4a", AudioFixture::m4aWithChunkOffsets(audio, true, false)},
        {"R4.m4a", AudioFixture::m4aWithChunkOffsets(audio, false, true)},
        {"R5.wav", AudioFixture::silentWav(801)},
        {"R6.aiff", AudioFixture::silentAiff(801)},
        {"R7.flac", AudioFixture::silentFlac()},
        {"R8.ogg", AudioFixture::minimalOggVorbis()},
    };
    QList<TrackDetailPtr> tracks;
    int number = 0;
    for (const auto& kind : kinds) {
        const QString devicePath =
            QStringLiteral("/iTunes_Control/Music/F02/%1").arg(QLatin1String(kind.file));
        ASSERT_TRUE(m_device.putFile(devicePath.mid(1), kind.bytes));
        ++number;
        auto track =
            makeTrack(QString::number(700 + number), QStringLiteral("Song %1").arg(number),
                      QStringLiteral("Band"), QStringLiteral("Record"), number, devicePath);
        track->album_artist = QStringLiteral("Band & Friends");
        track->artworkPath = QStringLiteral("/iTunes_Control/Artwork/red.png");
        tracks << track;
    }
    ASSERT_TRUE(run(tracks));
    // Copies come out in queue order, so copied[i] pairs with kinds[i] and tracks[i].
    const QStringList copied = m_job.copiedFiles();
    ASSERT_EQ(copied.size(), qsizetype(std::size(kinds)));
    for (qsizetype i = 0; i < copied.size(); ++i) {
        SCOPED_TRACE(kinds[i].file);
        // The edit as it was made before: a whole copy, then its tags.
        const QString expected = m_device.scratch(QStringLiteral("Expected")) + QLatin1Char('/')
            + QLatin1String(kinds[i].file);
        // Builds the reference: a full copy of the device bytes, tagged afterwards with the same
        // fields and cover, then compared with the job's copy.
        ASSERT_TRUE(AudioFixture::writeFile(expected, kinds[i].bytes));
        QELTagMap map = QELTagLib().loadTagsFromFileAtPath(expected);
        map.setTrackName(tracks[i]->trackName);
        map.setAlbumName(QStringLiteral("Record"));
        map.setArtistName(QStringLiteral("Band"));
        map.setAlbumArtist(QStringLiteral("Band & Friends"));
        map.setTrackNumber(double(i + 1));
        map.setArtworkPath(localCover);
        map.setArtworkState(QELTagMap::kArtworkEmbed);
        // The reference is written and read back by the same writer the job uses, so any byte
        // difference comes from how the copy was made.
        ASSERT_TRUE(QELTagLib::writeTagsAndReadBack(expected, map));
        const QByteArray bytes = readLocal(copied[i]);
        // The copy must differ from the device file, proving the tags were written, and must equal
        // the reference byte for byte.
        EXPECT_NE(bytes, kinds[i].bytes);
        EXPECT_EQ(bytes, readLocal(expected));
        // A negative offset skips the check. Otherwise the first chunk offset must point at the
        // start of the audio, so the offsets were moved along with the data.
        if (const qint64 chunk = AudioFixture::m4aFirstChunkOffset(bytes); chunk >= 0) {
            EXPECT_EQ(bytes.mid(chunk, 32), audio.left(32));
        }
    }
    // Writing in place left no temporaries.
    EXPECT_TRUE(temporariesBelow(m_base).isEmpty());
}

// An untitled track whose device file fails to read past its first blocks:
// the tags read its end, so no edit is made, and the copy as it stands fails
// too; nothing is left, not even a temporary, and the track counts as not
// copied.
TEST_F(CopyMusicTest, AReadFailingLateInAnUntitledTrackLeavesNothing)
{
    // The device file is long enough for the read error set up for LATE.mp3 to fall after the
    // first blocks.
    ASSERT_TRUE(m_device.putFile(QStringLiteral("iTunes_Control/Music/F00/LATE.mp3"),
                                 AudioFixture::silentMp3(600)));
    auto late =
        makeTrack(QStringLiteral("9"), QStringLiteral("Late"), QStringLiteral("A"),
                  QStringLiteral("B"), 9, QStringLiteral("/iTunes_Control/Music/F00/LATE.mp3"));
    // Neither the tag edit nor a plain copy can succeed, so the track must fail, with nothing left
    // behind.
    ASSERT_TRUE(run({late}));
    const auto ends = m_delegate.ends();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_FALSE(ends[0].statusOK);
    EXPECT_EQ(m_job.failedItemCount(), 1u);
    EXPECT_TRUE(m_job.copiedFiles().isEmpty());
    // Neither a file nor a folder nor a temporary is left behind.
    EXPECT_TRUE(filesBelow(m_base).isEmpty());
    EXPECT_TRUE(temporariesBelow(m_base).isEmpty());
}
