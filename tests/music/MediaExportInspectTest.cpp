// SPDX-License-Identifier: GPL-3.0-or-later
// `orvane-inspect media FOLDER --export DIR [--playlist NAME]` over a
// device's file system: the tracks copied as the Copy-to-Mac job copies them.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "AudioFixture.h"
#include "MediaLibraryFixture.h"
#include "Plist.h"
#include "ToolRun.h"

namespace {

// Runs the inspect tool with the "media" subcommand placed before the caller's arguments.
ToolRun inspect(const QStringList& arguments)
{
    return runTool(QStringLiteral(ORVANE_INSPECT_PATH),
                   QStringList{QStringLiteral("media")} + arguments);
}

// A device's file system: the media database and the files it names, one
// of them missing.
QString makeDevice(const QString& root)
{
    // Three items share artist Band and album Record and differ in pid, title, track number and
    // file; only the first two files are written below, so "Gone" names a file that is missing.
    MediaLibraryFixture library;
    MediaLibraryFixture::Item one;
    one.pid = 11;
    one.title = QStringLiteral("First");
    one.artist = QStringLiteral("Band");
    one.album = QStringLiteral("Record");
    one.trackNumber = 1;
    one.location = QStringLiteral("AAAA.mp3");
    MediaLibraryFixture::Item two = one;
    two.pid = 12;
    two.title = QStringLiteral("Second");
    two.trackNumber = 2;
    two.location = QStringLiteral("BBBB.m4a");
    MediaLibraryFixture::Item gone = one;
    gone.pid = 13;
    gone.title = QStringLiteral("Gone");
    gone.trackNumber = 3;
    gone.location = QStringLiteral("CCCC.mp3");
    library.items = {one, two, gone};
    MediaLibraryFixture::Container list;
    list.pid = 50;
    list.name = QStringLiteral("Road & <Trip>");
    // The playlist lists pid 12 before 11, the opposite of track order, so the export test can
    // tell playlist order from track order.
    list.items = {12, 11};
    library.containers = {list};
    // The database path below the device root; the tool finds the tracks from this file.
    QDir().mkpath(root + QStringLiteral("/iTunes_Control/iTunes"));
    QString error;
    EXPECT_TRUE(library.write(root + QStringLiteral("/iTunes_Control/iTunes/MediaLibrary.sqlitedb"),
                              &error))
        << error.toStdString();
    // Both existing files go into F00; CCCC.mp3 is never written there.
    const QString music = root + QStringLiteral("/iTunes_Control/Music/F00/");
    QDir().mkpath(music);
    EXPECT_TRUE(
        AudioFixture::writeFile(music + QStringLiteral("AAAA.mp3"), AudioFixture::silentMp3()));
    EXPECT_TRUE(
        AudioFixture::writeFile(music + QStringLiteral("BBBB.m4a"), AudioFixture::minimalM4a()));
    return root;
}

// Turns a JSON array into strings; values that are not strings become empty strings.
QStringList texts(const QJsonArray& array)
{
    QStringList list;
    for (const QJsonValue& value : array)
        list << value.toString();
    return list;
}

} // namespace

TEST(MediaExportInspect, CopiesEveryTrackAndCountsTheOnesThatFailed)
{
    QTemporaryDir dir;
    const QString device = makeDevice(dir.filePath(QStringLiteral("device")));
    const QString out = dir.filePath(QStringLiteral("out"));
    // Exports every track with no --playlist.
    const ToolRun run = inspect({device, QStringLiteral("--export"), out});
    // The JSON tells what was written; the exit code and the error line that
    // not all was, and why.
    ASSERT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_EQ(run.err.trimmed().toStdString(),
              "orvane-inspect: the tracks into " + out.toStdString()
                  + ": 2 of 3 items copied: 1 item could not be copied: the file is missing on "
                    "the device");
    // The listing still has all three tracks, the missing one included.
    EXPECT_EQ(run.json().value(QStringLiteral("tracks")).toArray().size(), 3);
    const QJsonObject exported = run.json().value(QStringLiteral("export")).toObject();
    EXPECT_EQ(exported.value(QStringLiteral("copied")).toInt(), 2);
    EXPECT_EQ(exported.value(QStringLiteral("failed")).toInt(), 1);
    QStringList files = texts(exported.value(QStringLiteral("files")).toArray());
    // Sorted because this test does not fix the copy order; the playlist test below does.
    files.sort();
    // Each copy is named Artist/Album/TrackNumber-Title with the source file's extension.
    EXPECT_EQ(files, (QStringList{"Band/Record/1-First.mp3", "Band/Record/2-Second.m4a"}));
    for (const QString& file : files)
        EXPECT_TRUE(QFileInfo(out + QLatin1Char('/') + file).isFile());
}

TEST(MediaExportInspect, APlaylistIsCopiedInItsOrderWithItsPlaylistFile)
{
    QTemporaryDir dir;
    const QString device = makeDevice(dir.filePath(QStringLiteral("device")));
    const QString out = dir.filePath(QStringLiteral("out"));
    // The playlist name holds "&", "<" and ">" so the tool's name matching and file naming are
    // both tested.
    const ToolRun run = inspect({device, QStringLiteral("--export"), out,
                                 QStringLiteral("--playlist"), QStringLiteral("Road & <Trip>")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject exported = run.json().value(QStringLiteral("export")).toObject();
    EXPECT_EQ(exported.value(QStringLiteral("copied")).toInt(), 2);
    EXPECT_EQ(exported.value(QStringLiteral("failed")).toInt(), 0);
    EXPECT_EQ(
        texts(exported.value(QStringLiteral("files")).toArray()),
        (QStringList{"Band/Record/2-Second.m4a", "Band/Record/1-First.mp3", "Road & _Trip_.xml"}));
    const QVariantMap playlist =
        Plist::readFile(out + QStringLiteral("/Road & _Trip_.xml")).toMap();
    QList<qint64> ids;
    // Reads Playlists[0]["Playlist Items"]. A missing key gives an empty list, so a malformed file
    // makes the comparison fail rather than crash.
    for (const QVariant& item : playlist.value(QStringLiteral("Playlists"))
                                    .toList()
                                    .value(0)
                                    .toMap()
                                    .value(QStringLiteral("Playlist Items"))
                                    .toList())
        ids << item.toMap().value(QStringLiteral("Track ID")).toLongLong();
    // The playlist file keeps the device pids as track IDs, in playlist order.
    EXPECT_EQ(ids, (QList<qint64>{12, 11}));
}

TEST(MediaExportInspect, RefusesWhatItCannotExport)
{
    QTemporaryDir dir;
    const QString device = makeDevice(dir.filePath(QStringLiteral("device")));
    const struct {
        const char* name;
        QStringList arguments;
    } cases[] = {
        {"no such playlist",
         {device, QStringLiteral("--export"), dir.filePath(QStringLiteral("o1")),
          QStringLiteral("--playlist"), QStringLiteral("Nope")}},
        {"playlist without export",
         {device, QStringLiteral("--playlist"), QStringLiteral("Road & <Trip>")}},
        {"a folder of copies holds no tracks",
         {device + QStringLiteral("/iTunes_Control/iTunes"), QStringLiteral("--export"),
          dir.filePath(QStringLiteral("o2"))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = inspect(c.arguments);
        // Exit code 2 marks a refusal, unlike 1 for an export that ran but copied only some items.
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.startsWith("orvane-inspect: ")) << run.err.toStdString();
    }
}

TEST(MediaExportInspect, ADeviceFolderWithoutExportIsListedOnly)
{
    QTemporaryDir dir;
    const QString device = makeDevice(dir.filePath(QStringLiteral("device")));
    const ToolRun run = inspect({device});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.json().value(QStringLiteral("tracks")).toArray().size(), 3);
    // Without --export the JSON lists the tracks and has no "export" object.
    EXPECT_FALSE(run.json().contains(QStringLiteral("export")));
}
