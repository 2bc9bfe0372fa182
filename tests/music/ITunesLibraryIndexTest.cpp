// SPDX-License-Identifier: GPL-3.0-or-later
// The index of the computer's music library: what it answers for a track,
// which library files it refuses, and that questions never wait for a read.
#include <atomic>
#include <future>

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "AudioFixture.h"
#include "BinaryPlistBuilder.h"
#include "FolderMediaLibraryHost.h"
#include "Plist.h"
#include "QELITunesLibrary.h"
#include "WaitUntil.h"

namespace {

// Test delegate that records each read's outcome, so a test can wait for a read to finish and then
// check whether it succeeded.
class CountingDelegate : public QELITunesLibraryDelegate {
public:
    // Each finished read calls this once, whether it succeeded or failed; the success flag is
    // stored before the counter is raised.
    void OnITunesLibraryLoadCompleteWithArguments(
        const QELITunesLibraryReadCompleteArguments& arguments) override
    {
        lastSuccess = arguments.success();
        // Tests wait for this counter to reach a target rather than for a flag, because one
        // delegate is reused across several reads and its count keeps growing.
        ++events;
    }
    // Both fields are atomic because the test thread polls them while the reading side writes
    // them.
    std::atomic<int> events{0};
    std::atomic<bool> lastSuccess{false};
};

// A library with the keys the index reads; the first two entries share
// their texts but for letter case, the first one Remote.
QByteArray libraryXml()
{
    // Written by hand so the order of the entries in the file is known
    // (a QVariantMap would sort them by key).
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\"><dict><key>Major Version</key><integer>1</integer>"
        "<key>Tracks</key><dict>"
        "<key>20</key><dict><key>Track ID</key><integer>20</integer>"
        "<key>Name</key><string>Streamed</string><key>Artist</key><string>Band</string>"
        "<key>Album</key><string>Cloud</string><key>Track Type</key><string>Remote</string></dict>"
        "<key>3</key><dict><key>Track ID</key><integer>3</integer>"
        "<key>Name</key><string>STREAMED</string><key>Artist</key><string>band</string>"
        "<key>Album</key><string>cloud</string><key>Track Type</key><string>File</string></dict>"
        "<key>4</key><dict><key>Track ID</key><integer>4</integer>"
        "<key>Name</key><string>Caf\xc3\xa9 &amp; &lt;Bar&gt;</string>"
        "<key>Artist</key><string>\xc3\x89mile</string><key>Album</key><string>\xc3\x9c"
        "ber</string><key>Genre</key><string>Pop</string>"
        "<key>Track Type</key><string>File</string></dict>"
        "<key>5</key><dict><key>Track ID</key><integer>5</integer>"
        "<key>Name</key><string>No Album</string><key>Artist</key><string>Solo</string></dict>"
        "<key>6</key><string>not a track</string>"
        "</dict></dict></plist>\n");
}

// Fixture where every test gets its own temporary music folder and a host rooted there, so library
// files never leak between tests.
class ITunesLibraryIndexTest : public ::testing::Test {
protected:
    QString libraryFile() const
    {
        // The index looks for its file at this path below the music folder.
        return m_music.path() + QStringLiteral("/iTunes/iTunes Library.xml");
    }
    void write(const QByteArray& bytes)
    {
        // Creates the iTunes folder first because the write fails if the folder is missing;
        // ASSERT_TRUE here only ends this helper, not the calling test.
        QDir().mkpath(m_music.path() + QStringLiteral("/iTunes"));
        ASSERT_TRUE(AudioFixture::writeFile(libraryFile(), bytes));
    }
    bool read(QELITunesLibrary& library)
    {
        // The count is taken before the read starts so the wait matches this read's own event.
        // Without it, a delegate that already saw three events would satisfy a check for "any
        // event" at once.
        const int before = m_delegate.events;
        library.startReadingITunesLibrary();
        // Returns the wait's result so callers can assert that the read finished; it does not
        // report whether the read succeeded.
        return waitUntil([&] { return m_delegate.events.load() == before + 1; });
    }

    QTemporaryDir m_music;
    // This member is declared after m_music, so it is built after it, and the temporary folder's
    // path already exists when the host takes it.
    std::shared_ptr<FolderMediaLibraryHost> m_host =
        std::make_shared<FolderMediaLibraryHost>(m_music.path());
    CountingDelegate m_delegate;
};

} // namespace

TEST_F(ITunesLibraryIndexTest, AnswersPresentRemoteOrAbsentIgnoringLetterCase)
{
    // Asks a question before the first read to show that an unread index answers 0 even when the
    // file is already on disk.
    write(libraryXml());
    QELITunesLibrary library(m_host);
    library.setDelegate(&m_delegate);
    // Before any read, nothing is present.
    EXPECT_EQ(library.IsTrackPresentWithTitleArtistAlbumGenreTotalTime(
                  QStringLiteral("Streamed"), QStringLiteral("Band"), QStringLiteral("Cloud")),
              0);
    ASSERT_TRUE(read(library));
    EXPECT_TRUE(m_delegate.lastSuccess);
    EXPECT_TRUE(library.isLibraryReadSuccessful());
    // The Tracks dictionary has five keys, but key 6 holds a string rather than a dictionary, so
    // only four tracks are counted.
    EXPECT_EQ(library.trackCount(), 4);

    // A null QString stands for a field that was not given; the cases below treat it differently
    // from an empty string "".
    const QString none;
    const struct {
        const char* name;
        QString title, artist, album, genre;
        // In these cases 0 means no match, 1 means a matching entry, and 2 means the matching
        // entry is the Remote one.
        int expected;
    } cases[] = {
        // The first entry of the file decides between the two spellings.
        {"remote first", "streamed", "BAND", "Cloud", none, 2},
        {"case differs only", QString::fromUtf8("CAFÉ & <BAR>"), QString::fromUtf8("émile"),
         QString::fromUtf8("über"), none, 1},
        {"accents are not ignored", QStringLiteral("Cafe & <Bar>"), QString::fromUtf8("Émile"),
         QString::fromUtf8("Über"), none, 0},
        {"genre is not compared", QString::fromUtf8("Café & <Bar>"), QString::fromUtf8("Émile"),
         QString::fromUtf8("Über"), QStringLiteral("Rock"), 1},
        {"another album", "Streamed", "Band", "Other", none, 0},
        {"an absent album is not asked", "No Album", "Solo", none, none, 1},
        {"an entry without the album does not match a given one", "No Album", "Solo", "", none, 0},
        {"an empty album is a given one", "Streamed", "Band", "", none, 0},
        {"nothing given: the first entry", none, none, none, none, 2},
        {"title only", QString::fromUtf8("café & <bar>"), none, none, none, 1},
    };
    // SCOPED_TRACE adds the case name to any failure, so one loop can report which row failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(library.IsTrackPresentWithTitleArtistAlbumGenreTotalTime(c.title, c.artist,
                                                                           c.album, c.genre),
                  c.expected);
    }
}

TEST_F(ITunesLibraryIndexTest, FilesWithoutTracksFailTheReadAndAnswerNothing)
{
    // Each row is a library file that should fail to read.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"no Tracks", Plist::serialize(QVariantMap{{QStringLiteral("Playlists"), QVariantList()}})},
        {"Tracks is no dictionary",
         Plist::serialize(QVariantMap{{QStringLiteral("Tracks"), QStringLiteral("x")}})},
        {"not a property list", QByteArrayLiteral("<html><body>no</body></html>")},
        {"a property list that is no dictionary", Plist::serialize(QVariantList{1, 2})},
        {"truncated", libraryXml().left(300)},
        {"empty", QByteArray()},
        // A few hundred bytes whose shared references would unfold into
        // millions of values (gigabytes past 30 levels): refused unread.
        {"shared references that multiply",
         [] {
             // Builds a binary property list that reuses earlier objects. Each array holds the
             // previous level twice, so after 22 levels the chain unfolds to 2^22 = 4,194,304
             // integers while the file stores only 23 objects for it.
             BinaryPlistBuilder b;
             int level = b.integer(1);
             for (int i = 0; i < 22; ++i)
                 level = b.array({level, level});
             // The large value sits under an extra key of a valid-looking track, so the file is
             // only refused if every value is unfolded or counted, not just the known keys.
             const int track = b.dict({{b.ascii("Name"), b.ascii("x")}, {b.ascii("Extra"), level}});
             return b.build(b.dict({{b.ascii("Tracks"), b.dict({{b.ascii("1"), track}})}}));
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case first reads the good library successfully, so the later check shows that a bad
        // file clears an index that held tracks rather than just leaving an empty one empty.
        write(libraryXml());
        QELITunesLibrary library(m_host);
        library.setDelegate(&m_delegate);
        ASSERT_TRUE(read(library));
        ASSERT_TRUE(library.isLibraryReadSuccessful());
        // Overwrites the same path, so the second read sees only the bad bytes.
        write(c.bytes);
        ASSERT_TRUE(read(library));
        EXPECT_FALSE(m_delegate.lastSuccess);
        EXPECT_FALSE(library.isLibraryReadSuccessful());
        // With nothing given, the good index answers 2 (see "nothing given: the first entry"), so
        // 0 here shows that no old entry survived the failed read.
        EXPECT_EQ(library.IsTrackPresentWithTitleArtistAlbumGenreTotalTime(QString(), QString(),
                                                                           QString()),
                  0);
    }

    // No library file at all: one failure event.
    QDir(m_music.path()).removeRecursively();
    // The folder is gone, including the temporary directory itself. The delegate keeps its count
    // from the loop, and read() waits only for one more event.
    QELITunesLibrary library(m_host);
    library.setDelegate(&m_delegate);
    ASSERT_TRUE(read(library));
    EXPECT_FALSE(m_delegate.lastSuccess);
}

namespace {

// A host whose library lookup, made by the reading thread, waits until the
// test lets it go on: a read that is under way for as long as the test wants.
class HeldHost : public FolderMediaLibraryHost {
public:
    using FolderMediaLibraryHost::FolderMediaLibraryHost;
    // Runs on the reading thread. When hold is set, it marks that it has entered and then blocks
    // until the test releases it or kTestWaitLimit passes, so a stuck test still ends.
    QString libraryLocation() const override
    {
        if (hold) {
            entered.store(true);
            released.wait_for(kTestWaitLimit);
        }
        return FolderMediaLibraryHost::libraryLocation();
    }
    // Set by the test thread before the second read; until then, lookups pass straight through.
    std::atomic<bool> hold{false};
    // Mutable because it is written from the const override.
    mutable std::atomic<bool> entered{false};
    std::promise<void> release;
    // Shared future so the const method can wait on it; the promise is fulfilled once, by the
    // test.
    std::shared_future<void> released = release.get_future().share();
};

} // namespace

TEST_F(ITunesLibraryIndexTest, QuestionsDuringAReadAreAnsweredFromTheLastIndexAtOnce)
{
    write(libraryXml());
    auto host = std::make_shared<HeldHost>(m_music.path());
    QELITunesLibrary library(host);
    library.setDelegate(&m_delegate);
    ASSERT_TRUE(read(library));

    // The first read builds an index. The second read is then held inside the host lookup, so any
    // answer below must come from the first index.
    host->hold = true;
    library.startReadingITunesLibrary();
    // Waits until the reading thread is actually inside the lookup before asking, so the question
    // really overlaps the read.
    ASSERT_TRUE(waitUntil([&] { return host->entered.load(); }));
    // Asks from another thread so a blocked call shows up as a timeout rather than a hung test.
    auto answer = std::async(std::launch::async, [&] {
        return library.IsTrackPresentWithTitleArtistAlbumGenreTotalTime(
            QStringLiteral("No Album"), QStringLiteral("Solo"), QString());
    });
    const bool answered = answer.wait_for(kTestWaitLimit) == std::future_status::ready;
    // Releases the read before the assertion, so a failed assertion, which leaves the test at
    // once, does not leave the reader waiting out the full limit.
    host->release.set_value();
    ASSERT_TRUE(answered);
    // Answer 1 matches the untitled-album entry "No Album" by "Solo" from the first index.
    EXPECT_EQ(answer.get(), 1);
    // Two events: the first read and the one that was held.
    EXPECT_TRUE(waitUntil([&] { return m_delegate.events.load() == 2; }));
}

TEST_F(ITunesLibraryIndexTest, ALibraryWrittenByTheFolderHostIsRead)
{
    // The host's own writer and this reader agree on the layout.
    const QString media = m_music.path() + QStringLiteral("/iTunes/iTunes Media/Music/a.mp3");
    // The media file sits under the iTunes Media/Music layout below the music folder that the host
    // is rooted at.
    QDir().mkpath(QFileInfo(media).path());
    ASSERT_TRUE(AudioFixture::writeFile(media, AudioFixture::silentMp3()));
    // The host records the added file in the library file that the index then reads.
    ASSERT_TRUE(m_host->add(media));
    QELITunesLibrary library(m_host);
    library.setDelegate(&m_delegate);
    ASSERT_TRUE(read(library));
    EXPECT_TRUE(m_delegate.lastSuccess);
    EXPECT_EQ(library.trackCount(), 1);
    // With the one added file the index holds one track, found by title alone.
    EXPECT_EQ(library.IsTrackPresentWithTitleArtistAlbumGenreTotalTime(QStringLiteral("A"),
                                                                       QString(), QString()),
              1);
}
