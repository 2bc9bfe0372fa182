// SPDX-License-Identifier: GPL-3.0-or-later
// orvane-inspect over a backup of the demo device with the computer's cache
// folder on a disk with little room: each subcommand asks for several files
// (a database, its pictures database, the pictures and attachments of its
// items, the address book and preferences that name its people), and the
// room left decides which of them fit. Whatever the room, a
// run either reads and writes everything a run with room reads and writes,
// or fails naming the full disk; a file the disk could not take is never
// told as one the backup lacks.
#include <functional>

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include "BackupFixtures.h"
#include "Locations.h"
#include "Plist.h"
#include "SmallDisk.h"
#include "ToolRun.h"

namespace {

ToolRun inspect(const QStringList& arguments, const QList<std::pair<QString, QString>>& extra = {})
{
    return runTool(QStringLiteral(ORVANE_INSPECT_PATH), arguments, extra);
}

// Every file below a folder with its bytes, by relative path.
QMap<QString, QByteArray> tree(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        files.insert(QDir(folder).relativeFilePath(path),
                     file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable"));
    }
    return files;
}

// The demo device written and backed up by the backup tool; its UDID.
QString backUpDemoDevice(const QString& work)
{
    const QString device = work + QStringLiteral("/demo");
    const ToolRun written = runTool(QStringLiteral(ORVANE_DEMO_DEVICE_TOOL), {device});
    EXPECT_EQ(written.exitCode, 0) << written.output().constData();
    const QString udid = Plist::readFile(device + QStringLiteral("/device.plist"))
                             .toMap()
                             .value(QStringLiteral("UniqueDeviceID"))
                             .toString();
    QDir(Locations::backupRoot() + QLatin1Char('/') + udid).removeRecursively();
    QProcessEnvironment devices;
    devices.insert(QStringLiteral("ORVANE_SIMULATED_DEVICES"), device);
    const ToolRun backup = runBackupTool({"--backup", "--target", udid}, devices);
    EXPECT_EQ(backup.exitCode, 0) << backup.output().constData();
    return udid;
}

struct Caller {
    const char* subcommand;
    bool exporting;
    // What the run with room has that a run cut short would lack: the
    // pictures and attachments of the items, not only the items.
    std::function<void(const ToolRun& run, const QString& exported)> checkWhole;
};

TEST(InspectLookupCallersOnASmallDisk, AFileTheDiskCouldNotTakeIsNeverToldAsAbsent)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString udid = backUpDemoDevice(dir.path());
    ASSERT_FALSE(udid.isEmpty());
    const Caller callers[] = {
        {"notes", false, {}},
        {"notes", true,
         [](const ToolRun&, const QString& exported) {
             EXPECT_TRUE(QFileInfo::exists(exported + "/Lisbon trip - Attachments/1.jpeg"));
         }},
        {"contacts", false,
         [](const ToolRun& run, const QString&) {
             // Five of the demo people have a picture.
             EXPECT_EQ(run.out.count("\"imageBytes\": null"), run.out.count("\"imageBytes\"") - 5)
                 << run.out.constData();
         }},
        {"contacts", true,
         [](const ToolRun&, const QString& exported) {
             int photos = 0;
             for (const QByteArray& card : tree(exported))
                 photos += card.contains("PHOTO") ? 1 : 0;
             EXPECT_EQ(photos, 5);
         }},
        // The database, then the address book, the messages preferences and
        // the global preferences that name its people and read their numbers.
        {"calls", false, {}},
        {"messages", false, {}},
        {"voicemail", false, {}},
        {"voicemail", true, {}},
    };
    for (const Caller& caller : callers) {
        SCOPED_TRACE(caller.subcommand);
        SCOPED_TRACE(caller.exporting ? "export" : "listing");
        const QString wholeExport = dir.filePath(
            QStringLiteral("whole-%1-%2").arg(caller.subcommand).arg(caller.exporting));
        QStringList arguments{caller.subcommand, "--backup", udid};
        const ToolRun whole = inspect(
            arguments + (caller.exporting ? QStringList{"--export", wholeExport} : QStringList()));
        ASSERT_EQ(whole.exitCode, 0) << whole.err.constData();
        EXPECT_FALSE(whole.err.contains("missing on the device")) << whole.err.constData();
        EXPECT_FALSE(whole.err.contains("could not")) << whole.err.constData();
        if (caller.checkWhole)
            caller.checkWhole(whole, wholeExport);
        const QMap<QString, QByteArray> wholeFiles = tree(wholeExport);
        // Steps fine enough that the room where the database fits and its
        // pictures database, or a picture, does not is met.
        int cut = 0;
        for (qint64 room = 0; room <= 256 * 1024; room += 4 * 1024) {
            SCOPED_TRACE(room);
            const QString cache = dir.filePath(QStringLiteral("cache-%1-%2-%3")
                                                   .arg(caller.subcommand)
                                                   .arg(caller.exporting)
                                                   .arg(room));
            SmallDisk disk(cache, 1024 * 1024);
            if (!disk.mounted())
                GTEST_SKIP() << SmallDisk::kNotMounted;
            ASSERT_TRUE(disk.fillLeaving(room));
            const QString exported = dir.filePath(QStringLiteral("export-%1-%2-%3")
                                                      .arg(caller.subcommand)
                                                      .arg(caller.exporting)
                                                      .arg(room));
            const ToolRun run = inspect(
                arguments + (caller.exporting ? QStringList{"--export", exported} : QStringList()),
                {{QStringLiteral("XDG_CACHE_HOME"), cache}});
            if (run.exitCode == 0) {
                EXPECT_EQ(run.out, whole.out);
                EXPECT_EQ(run.err, whole.err);
                if (caller.exporting) {
                    EXPECT_EQ(tree(exported), wholeFiles);
                }
                continue;
            }
            ++cut;
            EXPECT_EQ(run.exitCode, 1) << run.err.constData();
            EXPECT_FALSE(run.crashed);
            EXPECT_TRUE(run.err.contains("The disk holding " + QFile::encodeName(cache)))
                << run.err.constData();
            EXPECT_FALSE(run.err.contains("missing on the device")) << run.err.constData();
            EXPECT_FALSE(run.err.contains("not in the backup")) << run.err.constData();
        }
        // The smallest rooms leave no run whole.
        EXPECT_GT(cut, 0);
    }
}

} // namespace
