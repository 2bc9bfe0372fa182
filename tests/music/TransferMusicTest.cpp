// SPDX-License-Identifier: GPL-3.0-or-later
// The transfer of tracks into the computer's music library (the folder host)
// and the back-up of the device library into it: where each kind of track goes, as a table,
// a back-up checked end to end through the index and libplist, cancel and a
// track that has gone.
#include <functional>

#include <gtest/gtest.h>
#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include "AudioFixture.h"
#include "FolderMediaLibraryHost.h"
#include "MediaLibraryFixture.h"
#include "MusicLibraryHostServices.h"
#include "MusicTestDevice.h"
#include "Plist.h"
#include "QELCopyEndMessage.h"
#include "QELCopyOutcome.h"
#include "QELDeviceMediaLibrary.h"
#include "QELITunesLibrary.h"
#include "QELTagLib.h"
#include "QELTransferMusic.h"
#include "QELTransferMusicItemDetail.h"
#include "RecordingCopyDelegate.h"
#include "SafePath.h"
#include "TagTestSupport.h"
#include "WaitUntil.h"

namespace {

const QString kMp3 = QStringLiteral("/iTunes_Control/Music/F00/SONG.mp3");
const QString kM4a = QStringLiteral("/iTunes_Control/Music/F00/SONG.m4a");

// The items hold their tracks weakly, as the view's store does: the tests
// keep every track they queue alive here.
QList<TrackDetailPtr>& keptTracks()
{
    static QList<TrackDetailPtr> kept;
    return kept;
}

// Appends the track to keptTracks() before wrapping it, so the detail's reference still resolves
// when the job reaches the item. The playlist name is optional: an empty name queues the track for
// the library alone. The podcast case passes a name that the job must ignore.
QVariant item(const TrackDetailPtr& track, const QString& playlist = QString())
{
    keptTracks().append(track);
    QELTransferMusicItemDetail detail(track);
    detail.playlistName = playlist;
    return QVariant::fromValue(detail);
}

// Reads the library file that the host writes. If the read gives anything but a dictionary,
// toMap() returns an empty map, so later size checks fail instead of crashing.
QVariantMap libraryOf(const FolderMediaLibraryHost& host)
{
    return Plist::readFile(host.libraryFile()).toMap();
}

// Searches the Tracks dictionary for the first entry whose Name equals the given name, in key
// order. It returns an empty map when none matches, so any field read from the result is then
// empty.
QVariantMap trackNamed(const QVariantMap& library, const QString& name)
{
    const QVariantMap tracks = library.value(QStringLiteral("Tracks")).toMap();
    for (const QVariant& track : tracks)
        if (track.toMap().value(QStringLiteral("Name")).toString() == name)
            return track.toMap();
    return {};
}

// Searches the Playlists array by Name and returns an empty map when no playlist has that name.
// The podcast case relies on this to prove that no "Ignored" playlist was made.
QVariantMap playlistNamed(const QVariantMap& library, const QString& name)
{
    for (const QVariant& playlist : library.value(QStringLiteral("Playlists")).toList())
        if (playlist.toMap().value(QStringLiteral("Name")).toString() == name)
            return playlist.toMap();
    return {};
}

// Keeps the Track IDs in the order they are stored, so comparing with a QList checks order as well
// as membership. A playlist that is absent, or has no items, gives an empty list.
QList<qint64> itemsOf(const QVariantMap& playlist)
{
    QList<qint64> ids;
    for (const QVariant& item : playlist.value(QStringLiteral("Playlist Items")).toList())
        ids << item.toMap().value(QStringLiteral("Track ID")).toLongLong();
    return ids;
}

// Location holds a file URL; converting it back gives the local path. A track with no Location
// gives an empty string, which the tests assert against before they open the file.
QString localPathOf(const QVariantMap& track)
{
    return QUrl(track.value(QStringLiteral("Location")).toString()).toLocalFile();
}

class TransferMusicTest : public ::testing::Test {
public:
    // The kept list is static and shared by all tests, so clearing it here stops tracks from one
    // test staying alive into the next.
    void TearDown() override { keptTracks().clear(); }
    // Places the two fixture tracks and a green PNG cover on the device. The cover is the one the
    // artwork cases point at. The host is made last because it needs the scratch "Music" folder as
    // its media folder.
    void SetUp() override
    {
        ASSERT_TRUE(m_device.connect());
        ASSERT_TRUE(m_device.putFile(kMp3.mid(1), AudioFixture::silentMp3()));
        ASSERT_TRUE(m_device.putFile(kM4a.mid(1), AudioFixture::minimalM4a()));
        ASSERT_TRUE(m_device.putFile(QStringLiteral("iTunes_Control/Artwork/c.png"),
                                     TagTest::imageBytes("PNG", Qt::green)));
        m_music = m_device.scratch(QStringLiteral("Music"));
        makeHost();
    }

    // Uses the standard host services but replaces openFolder so that it records the folder
    // instead of opening it. The reveal test reads m_revealed to see what would have been opened.
    // The table test calls this again for each case, so no case's host has read an earlier case's
    // library.
    void makeHost()
    {
        FolderMediaLibraryHost::Services services = musicLibraryHostServices();
        services.openFolder = [this](const QString& folder) {
            m_revealed << folder;
            return true;
        };
        m_host = std::make_shared<FolderMediaLibraryHost>(m_music, services);
    }

    QString media() const { return m_music; }
    // The files of the music folder but the program's index and playlists
    // and the earlier library a case prepared.
    QStringList tracksBelow() const
    {
        // The paths are relative to the media folder, as the filters and the expectations such as
        // "Band/Record/01 A.mp3" show.
        QStringList files = filesBelow(media());
        files.removeIf([](const QString& f) {
            return f == QLatin1String("Orvane Library.xml")
                || f.startsWith(QLatin1String("Playlists/"))
                || f == QLatin1String("iTunes/iTunes Library.xml");
        });
        return files;
    }

    // A library as another program left it, before the host reads it.
    void prepareLibrary(const QVariantMap& library)
    {
        // The library is written where tracksBelow() excludes it. A failing ASSERT here returns
        // only from this helper, not from the case that called it.
        QDir().mkpath(m_music + QStringLiteral("/iTunes"));
        ASSERT_TRUE(
            Plist::writeFile(m_music + QStringLiteral("/iTunes/iTunes Library.xml"), library));
    }

    // Makes a fresh job and delegate on every call, so the delegate's recorded order, ends and
    // outcome cover only this run. The old job is destroyed when it is replaced. The result is
    // what the delegate's wait reports, and callers assert on it. An item that fails does not make
    // it false, as the reveal test shows.
    bool run(const QVariantList& items)
    {
        m_job = std::make_unique<QELTransferMusic>();
        m_delegate = std::make_unique<RecordingCopyDelegate>();
        m_job->setDelegate(m_delegate.get());
        m_job->setDeviceInteface(&m_device.device());
        m_job->setMediaLibraryHost(m_host);
        m_job->setItemQueue(items);
        m_job->startCopy();
        return m_delegate->waitForAllItemsCopied();
    }

    MusicTestDevice m_device;
    QString m_music;
    QStringList m_revealed;
    // Shared because both the job and the test read the host: the job writes through it, and the
    // test reads its libraryFile().
    std::shared_ptr<FolderMediaLibraryHost> m_host;
    // A member rather than a local, so the device callback in the cancel test can reach the
    // running job and cancel it.
    std::unique_ptr<QELTransferMusic> m_job;
    std::unique_ptr<RecordingCopyDelegate> m_delegate;
};

// Every track made here has artist Band, album Record and track number 1, so its file lands at
// Band/Record/01 <title>.<ext>. The extension follows the device path, which defaults to the MP3
// fixture.
TrackDetailPtr song(const QString& id, const QString& title, const QString& path = kMp3)
{
    auto track = makeTrack(id, title, QStringLiteral("Band"), QStringLiteral("Record"), 1, path);
    track->genre = QStringLiteral("Rock");
    return track;
}

} // namespace

// Each row prepares the media folder, queues items, runs one transfer and checks the library read
// back. All rows share the loop at the end.
TEST_F(TransferMusicTest, EachKindOfTrackGoesWhereItBelongs)
{
    // prepare may be empty and is then skipped. items runs after prepare, so item() adds to
    // keptTracks at run time. check receives the library as it was parsed from the host's file.
    struct Case {
        const char* name;
        std::function<void(TransferMusicTest&)> prepare;
        std::function<QVariantList()> items;
        std::function<void(TransferMusicTest&, const QVariantMap& library)> check;
    };
    const std::vector<Case> cases = {
        {"a podcast goes into the podcasts playlist, filed under Podcasts",
         {},
         [] {
             // The album becomes the podcast's Series. The path Podcasts/Band/The Show/01 Episode
             // 1.mp3 shows track number 1 padded to two digits. The "Ignored" playlist name must
             // not produce a playlist.
             auto t = song(QStringLiteral("1"), QStringLiteral("Episode 1"));
             t->isPodcast = true;
             t->album = QStringLiteral("The Show");
             t->descriptionLong = QStringLiteral("Long words");
             return QVariantList{item(t, QStringLiteral("Ignored"))};
         },
         [](TransferMusicTest& test, const QVariantMap& library) {
             const QVariantMap track = trackNamed(library, QStringLiteral("Episode 1"));
             EXPECT_EQ(track.value(QStringLiteral("Genre")).toString(), QStringLiteral("Podcast"));
             EXPECT_EQ(track.value(QStringLiteral("Series")).toString(),
                       QStringLiteral("The Show"));
             EXPECT_EQ(track.value(QStringLiteral("Long Description")).toString(),
                       QStringLiteral("Long words"));
             EXPECT_EQ(localPathOf(track),
                       test.media() + QStringLiteral("/Podcasts/Band/The Show/01 Episode 1.mp3"));
             EXPECT_EQ(itemsOf(playlistNamed(library, QStringLiteral("Podcasts"))),
                       QList<qint64>{track.value(QStringLiteral("Track ID")).toLongLong()});
             EXPECT_TRUE(playlistNamed(library, QStringLiteral("Ignored")).isEmpty());
         }},
        {"a new playlist is made once, first of the user playlists, and reused",
         [](TransferMusicTest& test) {
             // The earlier library has a master list with ID 1 and a user playlist "Older" with ID
             // 2. Afterwards the order Library, Podcasts, Trip, Older shows that the Podcasts list
             // and the new playlist are placed before existing user playlists.
             test.prepareLibrary(QVariantMap{
                 {QStringLiteral("Tracks"), QVariantMap()},
                 {QStringLiteral("Playlists"),
                  QVariantList{QVariantMap{{QStringLiteral("Name"), QStringLiteral("Library")},
                                           {QStringLiteral("Master"), true},
                                           {QStringLiteral("Playlist ID"), 1}},
                               QVariantMap{{QStringLiteral("Name"), QStringLiteral("Older")},
                                           {QStringLiteral("Playlist ID"), 2}}}}});
         },
         [] {
             // Both items name "Trip". The second must reuse the playlist made for the first, so
             // Trip ends with two items and appears only once in the names.
             return QVariantList{
                 item(song(QStringLiteral("1"), QStringLiteral("A")), QStringLiteral("Trip")),
                 item(song(QStringLiteral("2"), QStringLiteral("B"), kM4a),
                      QStringLiteral("Trip"))};
         },
         [](TransferMusicTest&, const QVariantMap& library) {
             QStringList names;
             for (const QVariant& p : library.value(QStringLiteral("Playlists")).toList())
                 names << p.toMap().value(QStringLiteral("Name")).toString();
             EXPECT_EQ(names, (QStringList{"Library", "Podcasts", "Trip", "Older"}));
             EXPECT_EQ(itemsOf(playlistNamed(library, QStringLiteral("Trip"))).size(), 2);
             EXPECT_EQ(itemsOf(playlistNamed(library, QStringLiteral("Library"))).size(), 2);
         }},
        {"a smart playlist's name puts the track into the library only",
         [](TransferMusicTest& test) {
             // "Clever" carries a Smart Info value, which marks it as a smart playlist. A track
             // queued for it must reach the master list only, leaving Clever without items.
             test.prepareLibrary(QVariantMap{
                 {QStringLiteral("Tracks"), QVariantMap()},
                 {QStringLiteral("Playlists"),
                  QVariantList{QVariantMap{{QStringLiteral("Name"), QStringLiteral("Library")},
                                           {QStringLiteral("Master"), true},
                                           {QStringLiteral("Playlist ID"), 1}},
                               QVariantMap{{QStringLiteral("Name"), QStringLiteral("Clever")},
                                           {QStringLiteral("Playlist ID"), 2},
                                           {QStringLiteral("Smart Info"), QByteArray("x")}}}}});
         },
         [] {
             return QVariantList{
                 item(song(QStringLiteral("1"), QStringLiteral("A")), QStringLiteral("Clever"))};
         },
         [](TransferMusicTest&, const QVariantMap& library) {
             EXPECT_TRUE(itemsOf(playlistNamed(library, QStringLiteral("Clever"))).isEmpty());
             EXPECT_EQ(itemsOf(playlistNamed(library, QStringLiteral("Library"))).size(), 1);
         }},
        {"a library track is put into the playlist, no file copied",
         [](TransferMusicTest& test) {
             // Puts a file at the exact path a new "A" would take. The library entry with ID 7
             // matches the track on name, artist, album and number, and its type is File.
             const QString existing = test.media() + QStringLiteral("/Band/Record/01 A.mp3");
             QDir().mkpath(QFileInfo(existing).path());
             AudioFixture::writeFile(existing, "already");
             test.prepareLibrary(QVariantMap{
                 {QStringLiteral("Tracks"),
                  QVariantMap{{QStringLiteral("7"),
                               QVariantMap{{QStringLiteral("Track ID"), 7},
                                           {QStringLiteral("Name"), QStringLiteral("A")},
                                           {QStringLiteral("Artist"), QStringLiteral("Band")},
                                           {QStringLiteral("Album"), QStringLiteral("Record")},
                                           {QStringLiteral("Track Number"), 1},
                                           {QStringLiteral("Track Type"), QStringLiteral("File")},
                                           {QStringLiteral("Location"),
                                            QUrl::fromLocalFile(existing).toString()}}}}},
                 {QStringLiteral("Playlists"),
                  QVariantList{
                      QVariantMap{{QStringLiteral("Name"), QStringLiteral("Library")},
                                  {QStringLiteral("Master"), true},
                                  {QStringLiteral("Playlist ID"), 1},
                                  {QStringLiteral("Playlist Items"),
                                   QVariantList{QVariantMap{{QStringLiteral("Track ID"), 7}}}}}}}});
         },
         [] {
             return QVariantList{
                 item(song(QStringLiteral("1"), QStringLiteral("A")), QStringLiteral("Mix"))};
         },
         [](TransferMusicTest& test, const QVariantMap& library) {
             // Still one track, the existing ID 7 placed into "Mix", and only the prepared file
             // below the folder: nothing is copied or added.
             EXPECT_EQ(library.value(QStringLiteral("Tracks")).toMap().size(), 1);
             EXPECT_EQ(itemsOf(playlistNamed(library, QStringLiteral("Mix"))), QList<qint64>{7});
             EXPECT_EQ(test.tracksBelow(), QStringList{"Band/Record/01 A.mp3"});
         }},
        {"a remote track of the same name is no match: the file is copied",
         [](TransferMusicTest& test) {
             // The same name, artist, album and number as the queued track, but with type Remote
             // and no Location. The check expects two tracks and a copied file, so such an entry
             // is not taken as a match.
             test.prepareLibrary(QVariantMap{
                 {QStringLiteral("Tracks"),
                  QVariantMap{
                      {QStringLiteral("3"),
                       QVariantMap{{QStringLiteral("Track ID"), 3},
                                   {QStringLiteral("Name"), QStringLiteral("A")},
                                   {QStringLiteral("Artist"), QStringLiteral("Band")},
                                   {QStringLiteral("Album"), QStringLiteral("Record")},
                                   {QStringLiteral("Track Number"), 1},
                                   {QStringLiteral("Track Type"), QStringLiteral("Remote")}}}}},
                 {QStringLiteral("Playlists"),
                  QVariantList{
                      QVariantMap{{QStringLiteral("Name"), QStringLiteral("Library")},
                                  {QStringLiteral("Master"), true},
                                  {QStringLiteral("Playlist ID"), 1},
                                  {QStringLiteral("Playlist Items"),
                                   QVariantList{QVariantMap{{QStringLiteral("Track ID"), 3}}}}}}}});
         },
         [] { return QVariantList{item(song(QStringLiteral("1"), QStringLiteral("A")))}; },
         [](TransferMusicTest& test, const QVariantMap& library) {
             EXPECT_EQ(library.value(QStringLiteral("Tracks")).toMap().size(), 2);
             EXPECT_EQ(test.tracksBelow(), QStringList{"Band/Record/01 A.mp3"});
         }},
        {"the cover on the device goes into the added file",
         {},
         [] {
             // The artwork path is the green PNG placed on the device in SetUp. The check reads
             // the embedded cover back from the copied file and looks at its first pixel.
             auto t = song(QStringLiteral("1"), QStringLiteral("Covered"), kM4a);
             t->artworkPath = QStringLiteral("/iTunes_Control/Artwork/c.png");
             return QVariantList{item(t)};
         },
         [](TransferMusicTest&, const QVariantMap& library) {
             const QVariantMap track = trackNamed(library, QStringLiteral("Covered"));
             EXPECT_EQ(track.value(QStringLiteral("Artwork Count")).toLongLong(), 1);
             const QELTagMap tags = QELTagLib().loadTagsFromFileAtPath(localPathOf(track));
             EXPECT_EQ(tags.ArtworkState(), QELTagMap::kArtworkEmbedded);
             EXPECT_EQ(tags.Artwork().pixelColor(0, 0), QColor(Qt::green));
         }},
        {"a ringtone is stored as .m4r",
         {},
         [] {
             // The source is the M4A fixture. The expected file takes the .m4r extension and sits
             // under Ringtones/.
             auto t = song(QStringLiteral("1"), QStringLiteral("Ring"), kM4a);
             t->isRingtone = true;
             return QVariantList{item(t)};
         },
         [](TransferMusicTest& test, const QVariantMap& library) {
             EXPECT_EQ(localPathOf(trackNamed(library, QStringLiteral("Ring"))),
                       test.media() + QStringLiteral("/Ringtones/Band/Record/01 Ring.m4r"));
         }},
        {"video kinds: a music video and a TV episode",
         {},
         [] {
             // The clip must be flagged as a Music Video and filed under Videos/. The episode must
             // be flagged as a TV Show, with the artist as Series, track number 4 as Episode Order
             // and season 2, and filed under TV Shows/.
             auto clip = song(QStringLiteral("1"), QStringLiteral("Clip"), kM4a);
             clip->hasVideo = true;
             clip->mediaKind = 32;
             auto episode = song(QStringLiteral("2"), QStringLiteral("Pilot"), kM4a);
             episode->hasVideo = true;
             episode->isTVShow = true;
             episode->mediaKind = 64;
             episode->trackNumber = 4;
             episode->seasonNumber = 2;
             // A bit rate is set so that the check can show it is not written out as BPM.
             episode->bitRate = 256;
             return QVariantList{item(clip), item(episode)};
         },
         [](TransferMusicTest& test, const QVariantMap& library) {
             const QVariantMap clip = trackNamed(library, QStringLiteral("Clip"));
             EXPECT_TRUE(clip.value(QStringLiteral("Music Video")).toBool());
             EXPECT_TRUE(localPathOf(clip).startsWith(test.media() + QStringLiteral("/Videos/")));
             const QVariantMap episode = trackNamed(library, QStringLiteral("Pilot"));
             EXPECT_TRUE(episode.value(QStringLiteral("TV Show")).toBool());
             EXPECT_EQ(episode.value(QStringLiteral("Series")).toString(), QStringLiteral("Band"));
             EXPECT_EQ(episode.value(QStringLiteral("Episode Order")).toLongLong(), 4);
             EXPECT_EQ(episode.value(QStringLiteral("Season")).toLongLong(), 2);
             // A bit rate is no tempo.
             EXPECT_FALSE(episode.contains(QStringLiteral("BPM")));
             EXPECT_TRUE(
                 localPathOf(episode).startsWith(test.media() + QStringLiteral("/TV Shows/")));
         }},
        {"a stranger's file of the same name and another size is left alone",
         [](TransferMusicTest& test) {
             // A file already sits at the target path, with a different size from the fixture. The
             // new track goes to "01 A (1).mp3", the suffix placed before the extension, and the
             // stranger's bytes stay as they were.
             const QString stranger = test.media() + QStringLiteral("/Band/Record/01 A.mp3");
             QDir().mkpath(QFileInfo(stranger).path());
             AudioFixture::writeFile(stranger, "not this track");
         },
         [] { return QVariantList{item(song(QStringLiteral("1"), QStringLiteral("A")))}; },
         [](TransferMusicTest& test, const QVariantMap& library) {
             EXPECT_EQ(readLocal(test.media() + QStringLiteral("/Band/Record/01 A.mp3")),
                       QByteArray("not this track"));
             EXPECT_EQ(localPathOf(trackNamed(library, QStringLiteral("A"))),
                       test.media() + QStringLiteral("/Band/Record/01 A (1).mp3"));
         }},
        {"hostile names stay inside the media folder",
         {},
         [] {
             // The title climbs with "../", the artist holds a slash and the album is "..". The
             // second track has an empty title, an absolute artist and an album with a control
             // character. Both still have to be added.
             auto t = makeTrack(QStringLiteral("5"), QStringLiteral("../../x"),
                                QStringLiteral("Up/Down"), QStringLiteral(".."), 1, kMp3);
             auto u = makeTrack(QStringLiteral("6"), QString(), QStringLiteral("/etc"),
                                QStringLiteral("a") + QChar(0x7), 2, kMp3);
             return QVariantList{item(t), item(u)};
         },
         [](TransferMusicTest& test, const QVariantMap& library) {
             const QVariantMap tracks = library.value(QStringLiteral("Tracks")).toMap();
             // Both tracks must be in the library, and SafePath::isInside must hold for each
             // stored location. The streamed path names the offender when it does not.
             EXPECT_EQ(tracks.size(), 2);
             for (const QVariant& track : tracks)
                 EXPECT_TRUE(SafePath::isInside(test.media(), localPathOf(track.toMap())))
                     << localPathOf(track.toMap()).toStdString();
         }},
    };
    // Each row wipes and recreates the music folder and remakes the host, so files, the library
    // and the recorded reveals never carry into the next row. SCOPED_TRACE tags every failure with
    // the row's name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(m_music).removeRecursively();
        QDir().mkpath(m_music);
        makeHost();
        if (c.prepare)
            c.prepare(*this);
        // An ASSERT failure here ends the whole test, so later rows do not run after a row whose
        // transfer did not finish.
        ASSERT_TRUE(run(c.items()));
        for (const auto& end : m_delegate->ends())
            EXPECT_TRUE(end.statusOK) << end.itemDescription.toStdString();
        // The delegate must have seen exactly one copy type for the run, and its value must be 1.
        EXPECT_EQ(m_delegate->copyTypes(), std::vector<int>{1});
        QString error;
        // The error text is kept so that a parse failure is reported. The type check makes sure
        // the top level is a dictionary before the row's check reads from it.
        const QVariant library = Plist::readFile(m_host->libraryFile(), &error);
        ASSERT_EQ(library.typeId(), QMetaType::QVariantMap) << error.toStdString();
        c.check(*this, library.toMap());
    }
}

TEST_F(TransferMusicTest, RevealsTheLibraryOnlyWhenTheLastItemSucceeds)
{
    // A single item that succeeds: the media folder is revealed once.
    ASSERT_TRUE(run({item(song(QStringLiteral("1"), QStringLiteral("A")))}));
    EXPECT_EQ(m_revealed, QStringList{media()});
    m_revealed.clear();
    // The second item's device path was never placed on the device, so that item fails. Because
    // the last item failed, nothing is revealed, yet run() still returns true and one failure is
    // counted.
    ASSERT_TRUE(run({item(song(QStringLiteral("2"), QStringLiteral("B"))),
                     item(song(QStringLiteral("3"), QStringLiteral("Gone"),
                               QStringLiteral("/iTunes_Control/Music/F00/NONE.mp3")))}));
    EXPECT_TRUE(m_revealed.isEmpty());
    EXPECT_EQ(m_job->failedItemCount(), 1u);
}

TEST_F(TransferMusicTest, ATrackThatHasGoneFailsItsItemAndTheRunGoesOn)
{
    // This detail is built directly instead of through item(), so keptTracks does not hold its
    // track.
    auto gone = song(QStringLiteral("1"), QStringLiteral("Gone"));
    QELTransferMusicItemDetail goneItem(gone);
    QVariantList items{QVariant::fromValue(goneItem),
                       item(song(QStringLiteral("2"), QStringLiteral("Kept")))};
    // Dropping the only strong reference lets the item's reference expire before the run starts.
    gone.reset();
    ASSERT_TRUE(run(items));
    // The gone item still gets a begin and an end, with an empty description, and the next item
    // runs after it.
    EXPECT_EQ(m_delegate->order(),
              (QStringList{"begin ", "end ", "begin Kept", "end Kept", "all done"}));
    const auto ends = m_delegate->ends();
    EXPECT_FALSE(ends[0].statusOK);
    EXPECT_TRUE(ends[1].statusOK);
}

TEST_F(TransferMusicTest, CancelStopsTheRunAndTheLibraryListsEveryFileAdded)
{
    // Three files of 9 MiB each, named B1 to B3, are placed on the device.
    const QByteArray big(9 * 1024 * 1024, 'x');
    QVariantList items;
    for (int i = 1; i <= 3; ++i) {
        const QString path = QStringLiteral("/iTunes_Control/Music/F00/B%1.mp3").arg(i);
        ASSERT_TRUE(m_device.putFile(path.mid(1), big));
        items << item(song(QString::number(i), QStringLiteral("B%1").arg(i), path));
        // The track can be locked because item() just kept it. Giving B2 its own album means any
        // folder it left behind would appear as Band/Second, which the check rules out.
        if (i == 2)
            items.back().value<QELTransferMusicItemDetail>().trackDetail.lock()->album =
                QStringLiteral("Second");
    }
    // Cancels as the device is asked for B2's file. By then B1 is finished and B2 has begun.
    m_device.setOnCommunicating([this](const QString& devicePath) {
        if (devicePath.endsWith(QLatin1String("B2.mp3")))
            m_job->cancelCopy();
    });
    ASSERT_TRUE(run(items));
    // The track in hand is abandoned, not failed: no end of its own, no
    // failure counted, and no folder of its own left behind.
    EXPECT_EQ(m_delegate->order(), (QStringList{"begin B1", "end B1", "begin B2", "all done"}));
    // Only B1's entry and B1's file remain, and B3 never begins.
    const QVariantMap library = libraryOf(*m_host);
    EXPECT_EQ(library.value(QStringLiteral("Tracks")).toMap().size(), 1);
    EXPECT_EQ(tracksBelow(), QStringList{"Band/Record/01 B1.mp3"});
    EXPECT_FALSE(QFileInfo::exists(media() + QStringLiteral("/Band/Second")));
    const QELCopyOutcome outcome = m_delegate->lastOutcome();
    // The fallback title passed in is not what comes back once the run was cancelled. The outcome
    // counts 1 of 3 as copied, with no detail text and no failure.
    EXPECT_EQ(QELCopyEndMessage::title(outcome, QStringLiteral("Copy complete")),
              "Copy cancelled: 1 of 3 copied");
    EXPECT_EQ(QELCopyEndMessage::detail(outcome), QString());
    EXPECT_EQ(m_job->failedItemCount(), 0u);
}

// A copy into the library carries the tags a copy to a folder writes into a
// file without a title, read back through TagLib: a number without its total
// stands alone; the cover is the device's. The same tracks a second time are
// there already.
TEST_F(TransferMusicTest, ACopyIntoTheLibraryCarriesTheDevicesTags)
{
    // Three containers get the same tags. Track 3 comes with a total of 0, disc 1 of 2, and the
    // green cover. The IDs run from 801 to 803 and the titles from "Untitled 1" to "Untitled 3".
    const struct {
        const char* file;
        QByteArray bytes;
    } kinds[] = {
        {"U1.mp3", AudioFixture::silentMp3()},
        {"U2.m4a", AudioFixture::minimalM4a()},
        {"U3.flac", AudioFixture::silentFlac()},
    };
    QVariantList items;
    int number = 0;
    for (const auto& kind : kinds) {
        const QString path =
            QStringLiteral("/iTunes_Control/Music/F03/%1").arg(QLatin1String(kind.file));
        ASSERT_TRUE(m_device.putFile(path.mid(1), kind.bytes));
        ++number;
        auto track =
            makeTrack(QString::number(800 + number), QStringLiteral("Untitled %1").arg(number),
                      QStringLiteral("Singer"), QStringLiteral("Album"), 3, path);
        track->album_artist = QStringLiteral("The Band");
        track->genre = QStringLiteral("Jazz");
        track->year = 2011;
        track->trackCount = 0; // not known
        track->discNumber = 1;
        track->discCount = 2;
        track->artworkPath = QStringLiteral("/iTunes_Control/Artwork/c.png");
        // All three items share one cover path and one album. Only the title, ID and device file
        // differ.
        items << item(track);
    }
    ASSERT_TRUE(run(items));
    const QVariantMap library = libraryOf(*m_host);
    for (int i = 1; i <= number; ++i) {
        SCOPED_TRACE(kinds[i - 1].file);
        const QString file = localPathOf(trackNamed(library, QStringLiteral("Untitled %1").arg(i)));
        ASSERT_FALSE(file.isEmpty());
        const QELTagMap tags = QELTagLib().loadTagsFromFileAtPath(file);
        EXPECT_EQ(tags.TrackName(), QStringLiteral("Untitled %1").arg(i));
        EXPECT_EQ(tags.ArtistName(), QStringLiteral("Singer"));
        EXPECT_EQ(tags.AlbumName(), QStringLiteral("Album"));
        EXPECT_EQ(tags.AlbumArtist(), QStringLiteral("The Band"));
        EXPECT_EQ(tags.Genre(), QStringLiteral("Jazz"));
        EXPECT_EQ(tags.ReleaseYear(), std::optional<double>(2011));
        EXPECT_EQ(tags.TrackNumber(), std::optional<double>(3));
        // Passes when there is no track total, or when the total reads as 0.
        EXPECT_FALSE(tags.TrackTotal().has_value() && *tags.TrackTotal() != 0);
        if (QFileInfo(file).suffix() == QLatin1String("flac")) {
            // The fields as TagLib reads them from the Xiph comment.
            TagLib::FileRef ref(QFile::encodeName(file).constData());
            ASSERT_FALSE(ref.isNull());
            const TagLib::PropertyMap fields = ref.file()->properties();
            EXPECT_EQ(fields["TRACKNUMBER"].toString().to8Bit(true), "3");
            EXPECT_FALSE(fields.contains("TRACKTOTAL"));
            EXPECT_EQ(fields["DISCNUMBER"].toString().to8Bit(true), "1");
            EXPECT_EQ(fields["DISCTOTAL"].toString().to8Bit(true), "2");
        } else {
            // For the other containers the disc number and total are read through QELTagMap.
            EXPECT_EQ(tags.DiscNumber(), std::optional<double>(1));
            EXPECT_EQ(tags.DiscTotal(), std::optional<double>(2));
        }
        EXPECT_EQ(tags.ArtworkState(), QELTagMap::kArtworkEmbedded);
        EXPECT_EQ(tags.Artwork().pixelColor(0, 0), QColor(Qt::green));
        if (QFileInfo(file).suffix() == QLatin1String("mp3")) {
            // The frame as a player reads it: "3", not "3/0".
            TagLib::MPEG::File mp3(QFile::encodeName(file).constData());
            ASSERT_NE(mp3.ID3v2Tag(), nullptr);
            const TagLib::ID3v2::FrameList frames = mp3.ID3v2Tag()->frameListMap()["TRCK"];
            ASSERT_FALSE(frames.isEmpty());
            EXPECT_EQ(frames.front()->toString().to8Bit(true), "3");
        }
    }
    // The first run copies all three tracks.
    EXPECT_EQ(m_delegate->lastOutcome().copied, quint32(number));

    // The same items again: the tracks are still alive because TearDown has not run yet. Nothing
    // is copied, the run still counts as finished rightly, the detail reports three tracks already
    // there, and the library keeps three entries.
    ASSERT_TRUE(run(items));
    const QELCopyOutcome again = m_delegate->lastOutcome();
    EXPECT_EQ(again.copied, 0u);
    EXPECT_TRUE(again.finishedRightly());
    EXPECT_EQ(QELCopyEndMessage::detail(again),
              "3 tracks were there already and were left as they were.");
    EXPECT_EQ(libraryOf(*m_host).value(QStringLiteral("Tracks")).toMap().size(), number);
}

TEST_F(TransferMusicTest, ABackUpGivesTheLayoutWithEveryTrackOncePerPlaylistInDeviceOrder)
{
    // The device's media database: a playlist in device order, a second one
    // sharing a track, a genius list and an iCloud-only track.
    MediaLibraryFixture fixture;
    // Four items with pids 100 to 103, titles T0 to T3 and track numbers 1 to 4. The even ones
    // point at SONG.mp3 and the odd one at SONG.m4a, the two files placed in SetUp. T3 has no
    // location, so it is the iCloud-only track.
    for (int i = 0; i < 4; ++i) {
        MediaLibraryFixture::Item entry;
        entry.pid = 100 + i;
        entry.title = QStringLiteral("T%1").arg(i);
        entry.artist = QStringLiteral("Band");
        entry.album = QStringLiteral("Record");
        entry.trackNumber = i + 1;
        entry.location = i == 3 ? QString()
            : i % 2             ? QStringLiteral("SONG.m4a")
                                : QStringLiteral("SONG.mp3");
        fixture.items << entry;
    }
    // The order T2, T0, T1 differs from pid order, so the queue must follow the playlist. The
    // name's "&", "<" and ">" exercise both the XML and the playlist file name.
    MediaLibraryFixture::Container road;
    road.pid = 900;
    road.name = QStringLiteral("Road & <Trip>");
    road.items = {102, 100, 101};
    MediaLibraryFixture::Container second;
    second.pid = 901;
    second.name = QStringLiteral("Second");
    second.items = {101};
    MediaLibraryFixture::Container genius;
    genius.pid = 902;
    genius.name = QStringLiteral("Genius");
    genius.items = {100};
    // Flagged as a genius list, so its single track must not bring a third playlist entry into the
    // queue.
    genius.genius = true;
    fixture.containers = {road, second, genius};
    const QString folder = m_device.scratch(QStringLiteral("store"));
    QString error;
    // The store is written into a device scratch folder, which the device library then reads from.
    ASSERT_TRUE(fixture.write(folder + QStringLiteral("/MediaLibrary.sqlitedb"), &error))
        << error.toStdString();
    QELDeviceMediaLibrary library(folder);
    ASSERT_TRUE(library.readMediaLibrary());

    // The second argument is passed as false, and the expected queue below is what that call gives
    // for this store.
    const QVariantList items = QELTransferMusic::itemsForBackUp(library, false);
    QStringList queued;
    for (const QVariant& v : items) {
        const auto detail = v.value<QELTransferMusicItemDetail>();
        // Each entry is recorded as "title@playlist", so an empty playlist name shows as a bare
        // "@".
        queued << detail.trackDetail.lock()->trackName + QLatin1Char('@') + detail.playlistName;
    }
    // Playlist by playlist, in the order the store lists them (the reader's
    // library-kind list first, with no playlist name); the device's order
    // within a playlist that keeps it; no genius list, no iCloud-only track.
    EXPECT_EQ(queued,
              (QStringList{"T0@", "T1@", "T2@", "T2@Road & <Trip>", "T0@Road & <Trip>",
                           "T1@Road & <Trip>", "T1@Second"}));

    ASSERT_TRUE(run(items));
    for (const auto& end : m_delegate->ends())
        EXPECT_TRUE(end.statusOK) << end.itemDescription.toStdString();

    // The real layout; each track once in the library and once per playlist it is in.
    EXPECT_EQ(
        tracksBelow(),
        (QStringList{"Band/Record/01 T0.mp3", "Band/Record/02 T1.m4a", "Band/Record/03 T2.mp3"}));
    const QVariantMap xml = Plist::readFile(m_host->libraryFile(), &error).toMap();
    ASSERT_FALSE(xml.isEmpty()) << error.toStdString();
    const QVariantMap entries = xml.value(QStringLiteral("Tracks")).toMap();
    // Three entries: T2 and T0 are not added twice for being in several playlists, and T3 is never
    // added.
    ASSERT_EQ(entries.size(), 3);
    auto idOf = [&](const QString& name) {
        return trackNamed(xml, name).value(QStringLiteral("Track ID")).toLongLong();
    };
    // The playlist keeps the device's order. "Second" reuses T1's existing ID, and the master list
    // holds all three tracks.
    EXPECT_EQ(itemsOf(playlistNamed(xml, QStringLiteral("Road & <Trip>"))),
              (QList<qint64>{idOf("T2"), idOf("T0"), idOf("T1")}));
    EXPECT_EQ(itemsOf(playlistNamed(xml, QStringLiteral("Second"))), QList<qint64>{idOf("T1")});
    EXPECT_EQ(itemsOf(playlistNamed(xml, QStringLiteral("Library"))).size(), 3);
    const QVariantMap t0 = trackNamed(xml, QStringLiteral("T0"));
    // A Persistent ID of 16 characters, type File and a valid Date Added are expected on each
    // added track; T0 stands in for all of them here.
    EXPECT_EQ(t0.value(QStringLiteral("Persistent ID")).toString().size(), 16);
    EXPECT_EQ(t0.value(QStringLiteral("Track Type")).toString(), QStringLiteral("File"));
    EXPECT_TRUE(t0.value(QStringLiteral("Date Added")).toDateTime().isValid());

    // Each playlist is an .m3u8 file a player opens: its paths, relative to
    // it, name the transferred files in the device's order.
    QFile m3u(media() + QStringLiteral("/Playlists/Road & <Trip>.m3u8"));
    ASSERT_TRUE(m3u.open(QIODevice::ReadOnly));
    // Seven lines: the #EXTM3U header, then an #EXTINF line and a path for each of the three
    // tracks.
    const QStringList lines =
        QString::fromUtf8(m3u.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], QStringLiteral("#EXTM3U"));
    EXPECT_EQ(lines[1], QStringLiteral("#EXTINF:-1,Band - T2"));
    const QStringList expected{"Band/Record/03 T2.mp3", "Band/Record/01 T0.mp3",
                               "Band/Record/02 T1.m4a"};
    for (int i = 0; i < 3; ++i) {
        // The playlists folder sits one level below the media folder, so every path starts with
        // "../". cleanPath must then resolve it to the transferred file.
        EXPECT_TRUE(lines[2 + 2 * i].startsWith(QLatin1String("../"))) << i;
        EXPECT_EQ(QDir::cleanPath(media() + QStringLiteral("/Playlists/") + lines[2 + 2 * i]),
                  media() + QLatin1Char('/') + expected[i]);
    }

    // The index, read by a host made afresh as after a restart, answers the
    // not-in-library report: every added track answers 1.
    QELITunesLibrary index(std::make_shared<FolderMediaLibraryHost>(m_music));
    // The flags are atomic because waitUntil polls them while the load may complete on another
    // thread.
    struct Done : QELITunesLibraryDelegate {
        void OnITunesLibraryLoadCompleteWithArguments(
            const QELITunesLibraryReadCompleteArguments& a) override
        {
            success = a.success();
            done = true;
        }
        std::atomic<bool> done{false};
        std::atomic<bool> success{false};
    } done;
    index.setDelegate(&done);
    index.startReadingITunesLibrary();
    ASSERT_TRUE(waitUntil([&] { return done.done.load(); }));
    EXPECT_TRUE(done.success);
    // Each of T0 to T2, looked up by title, artist and album, must answer 1.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(
            index.IsTrackPresentWithTitleArtistAlbumGenreTotalTime(
                QStringLiteral("T%1").arg(i), QStringLiteral("Band"), QStringLiteral("Record")),
            1);
    index.stop();

    // Again: nothing is copied twice and nothing is added twice.
    ASSERT_TRUE(run(items));
    // A second run leaves three library entries and three files.
    EXPECT_EQ(libraryOf(*m_host).value(QStringLiteral("Tracks")).toMap().size(), 3);
    EXPECT_EQ(tracksBelow().size(), 3);
}

// Every kind the writers know goes into the library with its album artist
// and the cover in its own tag, its framing whole (checked without TagLib);
// a file whose bytes are not what its name says goes in untouched.
TEST_F(TransferMusicTest, EveryAudioKindKeepsItsFramingAndCarriesItsCover)
{
    // Six containers, plus a WAV stored under an .mp3 name. That last entry must be copied byte
    // for byte and not tagged.
    const struct {
        const char* file;
        QByteArray bytes;
    } kinds[] = {
        {"K1.mp3", AudioFixture::silentMp3()},    {"K2.m4a", AudioFixture::minimalM4a()},
        {"K3.wav", AudioFixture::silentWav()},    {"K4.aiff", AudioFixture::silentAiff()},
        {"K5.flac", AudioFixture::silentFlac()},  {"K6.ogg", AudioFixture::minimalOggVorbis()},
        {"K7.mp3", AudioFixture::silentWav(400)}, // a WAV named as an MP3
    };
    QVariantList items;
    int number = 0;
    for (const auto& kind : kinds) {
        const QString path =
            QStringLiteral("/iTunes_Control/Music/F02/%1").arg(QLatin1String(kind.file));
        ASSERT_TRUE(m_device.putFile(path.mid(1), kind.bytes));
        ++number;
        auto track =
            song(QString::number(700 + number), QStringLiteral("Kind %1").arg(number), path);
        // Each track has the green cover and, through song(), the album artist source "Band".
        track->artworkPath = QStringLiteral("/iTunes_Control/Artwork/c.png");
        items << item(track);
    }
    ASSERT_TRUE(run(items));
    for (const auto& end : m_delegate->ends())
        EXPECT_TRUE(end.statusOK) << end.itemDescription.toStdString();
    const QVariantMap library = libraryOf(*m_host);
    for (int i = 1; i <= number; ++i) {
        SCOPED_TRACE(i);
        const QString file = localPathOf(trackNamed(library, QStringLiteral("Kind %1").arg(i)));
        ASSERT_FALSE(file.isEmpty());
        const QByteArray bytes = TagTest::fileBytes(file);
        // The last kind is the mislabelled WAV, so its copy is compared with the source bytes and
        // the tag checks are skipped.
        if (i == number) {
            EXPECT_EQ(bytes, kinds[i - 1].bytes);
            continue;
        }
        // An empty string from containerProblem means the file's framing is whole. It is checked
        // from the bytes, before TagLib opens the file.
        EXPECT_EQ(AudioFixture::containerProblem(bytes), QString());
        const QELTagMap tags = QELTagLib().loadTagsFromFileAtPath(file);
        // An MP3 without a tag gets no album artist (its tags stay as they
        // were), but it does get its cover.
        if (i != 1) {
            EXPECT_EQ(tags.AlbumArtist(), QStringLiteral("Band"));
        }
        // Every real kind, the untagged MP3 included, gets the green cover embedded.
        EXPECT_EQ(tags.ArtworkState(), QELTagMap::kArtworkEmbedded);
        EXPECT_EQ(tags.Artwork().pixelColor(0, 0), QColor(Qt::green));
    }
}
