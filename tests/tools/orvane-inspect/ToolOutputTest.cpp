// SPDX-License-Identifier: GPL-3.0-or-later
// The command-line tools whose output cannot be written (a full disk, an
// output closed from the start, a pipe whose reader has gone) say so on
// standard error, naming the cause, and end non-zero; a signal that ends one
// is said in one line.
#include <csignal>

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "BackupFixtures.h"
#include "Locations.h"
#include "ToolRun.h"

namespace {

const QString kUdid = QStringLiteral("output-checks");

// An unencrypted backup whose listing is some hundreds of KiB: several
// blocks of standard output, so a failure can come in the middle of a record.
void writeBackup()
{
    const QString folder = Locations::backupRoot() + QLatin1Char('/') + kUdid;
    if (QFileInfo::exists(folder + QStringLiteral("/Manifest.db")))
        return;
    ManifestDbBackupBuilder backup(folder);
    for (int i = 0; i < 3000; ++i)
        backup.file(QStringLiteral("MediaDomain"),
                    QStringLiteral("Media/DCIM/100APPLE/IMG_%1 with a long, long name.JPG").arg(i),
                    QByteArray::number(i));
    backup.file(QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"), "not read");
    backup.write();
}

struct Tool {
    const char* name;
    QString program;
    QStringList arguments;
};

QList<Tool> tools()
{
    const QString mobilebackup = backupToolPath();
    const QString inspect = QStringLiteral(ORVANE_INSPECT_PATH);
    return {
        {"orvane-mobilebackup", mobilebackup, {"--list", "--source", kUdid, "--target", kUdid}},
        {"orvane-mobilebackup", mobilebackup, {"--filename", "Library/SMS/sms.db", "-s", kUdid}},
        {"orvane-mobilebackup", mobilebackup, {"--version"}},
        {"orvane-inspect", inspect, {"lookups", "--backup", kUdid, "--domain", "MediaDomain"}},
        {"orvane-inspect", inspect, {"--version"}},
        {"orvane-demo-device", QStringLiteral(ORVANE_DEMO_DEVICE_TOOL), {"--version"}},
    };
}

} // namespace

TEST(ToolOutput, AnOutputThatCannotBeWrittenIsSaidWithItsCauseAndFails)
{
    writeBackup();
    const struct {
        BrokenOutput output;
        const char* cause;
    } outputs[] = {
        {BrokenOutput::FullDisk, "No space left on device"},
        {BrokenOutput::Closed, "Bad file descriptor"},
        {BrokenOutput::ReaderGoneQuiet, "Broken pipe"},
    };
    for (const Tool& tool : tools()) {
        // The same command with an output that works.
        const ToolRun good = runTool(tool.program, tool.arguments);
        ASSERT_EQ(good.exitCode, 0) << tool.arguments.join(' ').toStdString() << good.err.data();
        for (const auto& row : outputs) {
            SCOPED_TRACE(tool.arguments.join(' ').toStdString() + " / " + row.cause);
            const ToolRun run = runToolWithBrokenOutput(tool.program, tool.arguments, row.output);
            EXPECT_FALSE(run.crashed) << run.signal << run.err.constData();
            EXPECT_EQ(run.exitCode, 1) << run.err.constData();
            const QByteArray said =
                QByteArray(tool.name) + ": cannot write the output: " + row.cause + "\n";
            EXPECT_TRUE(run.err.contains(said)) << run.err.constData();
            EXPECT_EQ(run.err.count(": cannot write the output"), 1) << run.err.constData();
        }
    }
}

TEST(ToolOutput, APipeWhoseReaderHasGoneStopsTheToolWithOneLine)
{
    writeBackup();
    for (const Tool& tool : tools()) {
        SCOPED_TRACE(tool.arguments.join(' ').toStdString());
        const ToolRun run =
            runToolWithBrokenOutput(tool.program, tool.arguments, BrokenOutput::ReaderGone);
        EXPECT_EQ(run.signal, SIGPIPE) << run.exitCode << run.err.constData();
        EXPECT_EQ(run.err, QByteArray(tool.name) + ": stopped: its output was closed (SIGPIPE)\n");
    }
}

// An extraction stopped by Ctrl+C or a SIGTERM says so, once, and ends by
// the signal; the file at the target is left as it was.
TEST(ToolOutput, AnExtractionStoppedByASignalSaysSo)
{
    writeBackup();
    QTemporaryDir target;
    ASSERT_TRUE(target.isValid());
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("ORVANE_EXTRACT_TO"), target.path());
        extra.insert(QStringLiteral("ORVANE_BACKUP_SIGNAL_AT"),
                     QStringLiteral("extracting:%1").arg(signal));
        const ToolRun run =
            runTool(backupToolPath(), {"--extract", "Library/SMS/sms.db", "-s", kUdid}, extra);
        EXPECT_EQ(run.signal, signal) << run.exitCode << run.err.constData();
        EXPECT_EQ(run.err,
                  QByteArray("orvane-mobilebackup: stopped by ")
                      + (signal == SIGINT ? "SIGINT" : "SIGTERM") + "\n");
        EXPECT_TRUE(run.out.isEmpty()) << run.out.constData();
        EXPECT_EQ(
            QDir(target.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());
    }
}
