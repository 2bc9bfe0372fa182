// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "BackupFixtures.h"
#include "EncryptedBackupWriter.h"
#include "Locations.h"

// The backup tool on a disk that fills up: a small tmpfs mounted, in a mount
// namespace of the test's own (unshare), over the folder the tool writes
// into, so that its writes and idevicebackup2's fail with ENOSPC for real.
namespace {

class FullDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_work.isValid());
        ASSERT_TRUE(QDir().mkpath(out()));
        ASSERT_TRUE(QDir().mkpath(Locations::backupRoot()));
    }

    QString out() const { return m_work.path() + QStringLiteral("/out"); }
    QString stage() const { return m_work.path() + QStringLiteral("/stage"); }
    QString bin() const { return m_work.path() + QStringLiteral("/bin"); }

    // Runs `script` (sh) where `small` is a file system of 2 MiB, with the
    // tool's path in $TOOL and the folder for results in $OUT; the mount
    // ends with the script, so the script copies out what the test checks.
    // False when this system gives no mount namespace (the test is skipped).
    bool runOnSmallDisk(const QString& small, const QByteArray& script,
                        const QProcessEnvironment& extra = {})
    {
        QProcessEnvironment env = extra;
        env.insert(QStringLiteral("SMALL"), small);
        env.insert(QStringLiteral("TOOL"), backupToolPath());
        env.insert(QStringLiteral("OUT"), out());
        const ToolRun run =
            runTool(QStringLiteral("unshare"),
                    {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                     QStringLiteral("mount -t tmpfs -o size=2m tmpfs \"$SMALL\" || exit 99\n")
                         + QString::fromUtf8(script)},
                    env);
        if (run.exitCode == 99 || run.exitCode < 0 || !QFile::exists(out() + "/tool.rc"))
            return false;
        m_toolOutput = readFixtureFile(out() + QStringLiteral("/tool.out"));
        m_toolExit = readFixtureFile(out() + QStringLiteral("/tool.rc")).trimmed().toInt();
        return true;
    }

    // The lines that run the tool with `arguments` and keep what it said.
    static QByteArray runTheTool(const QByteArray& arguments)
    {
        return "\"$TOOL\" " + arguments + " > \"$OUT/tool.out\" 2>&1; echo $? > \"$OUT/tool.rc\"\n";
    }

    // The lines that keep the backup root's entries and the device's backup.
    static QByteArray keepTheBackup(const QByteArray& udid)
    {
        return "ls -A \"$SMALL\" > \"$OUT/root.txt\"\ncp -a \"$SMALL/" + udid
            + "\" \"$OUT/after\"\n";
    }

    QTemporaryDir m_work;
    QByteArray m_toolOutput;
    int m_toolExit = -1;
};

TEST_F(FullDisk, ABackupThatFillsTheDiskSaysSoAndKeepsThePreviousBackup)
{
    const QString udid = QStringLiteral("full-phone");
    const QString previous = stage() + QLatin1Char('/') + udid;
    ManifestDbBackupBuilder(previous)
        .file(QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"), "previous")
        .write();
    const QString id =
        backupFileIdentifier(QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"));
    // Like idevicebackup2, which neither checks its writes nor says that
    // they failed: it replaces a file with more than the disk holds and
    // reports a finished backup.
    const QByteArray stored = QFile::encodeName(id.left(2) + QLatin1Char('/') + id);
    ASSERT_TRUE(writeFixtureFile(
        bin() + QStringLiteral("/idevicebackup2"),
        "#!/bin/sh\nd=\"$4/$2\"\nrm -f \"$d/" + stored
            + "\"\n"
              "head -c 3000000 /dev/zero > \"$d/"
            + stored
            + "\" 2>/dev/null\n"
              "printf '<plist "
              "version=\"1.0\"><dict><key>SnapshotState</key><string>finished</string>"
              "</dict></plist>' > \"$d/Status.plist\" 2>/dev/null\n"
              "exit 0\n"));
    QFile::setPermissions(bin() + QStringLiteral("/idevicebackup2"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), bin() + QLatin1Char(':') + qEnvironmentVariable("PATH"));
    env.insert(QStringLiteral("ORVANE_SIMULATED_DEVICES"), QString());
    env.insert(QStringLiteral("STAGE"), previous);
    if (!runOnSmallDisk(Locations::backupRoot(),
                        "cp -a \"$STAGE\" \"$SMALL/\"\n"
                            + runTheTool("--backup --target full-phone")
                            + keepTheBackup("full-phone"),
                        env))
        GTEST_SKIP() << "no mount namespace for a small file system";
    EXPECT_EQ(m_toolExit, 1) << m_toolOutput.constData();
    EXPECT_TRUE(m_toolOutput.contains("the disk is full")) << m_toolOutput.constData();
    EXPECT_EQ(folderContents(out() + QStringLiteral("/after")), folderContents(previous));
    EXPECT_EQ(readFixtureFile(out() + QStringLiteral("/root.txt")), QByteArray("full-phone\n"));
}

TEST_F(FullDisk, ASimulatedDeviceTooLargeForTheDiskSaysSoAndKeepsThePreviousBackup)
{
    const QString udid = QStringLiteral("large-phone");
    SimulatedBackupDevice device(m_work.path() + QStringLiteral("/devices/") + udid, udid);
    device.file(QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"),
                QByteArray(3000000, 'm'));
    const QString deviceFolder = device.write();
    const QString previous = stage() + QLatin1Char('/') + udid;
    ManifestDbBackupBuilder(previous)
        .file(QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"), "previous")
        .write();
    QProcessEnvironment env;
    env.insert(QStringLiteral("ORVANE_SIMULATED_DEVICES"), deviceFolder);
    env.insert(QStringLiteral("STAGE"), previous);
    if (!runOnSmallDisk(Locations::backupRoot(),
                        "cp -a \"$STAGE\" \"$SMALL/\"\n"
                            + runTheTool("--backup --target large-phone")
                            + keepTheBackup("large-phone"),
                        env))
        GTEST_SKIP() << "no mount namespace for a small file system";
    EXPECT_EQ(m_toolExit, 1) << m_toolOutput.constData();
    EXPECT_TRUE(m_toolOutput.contains("the disk is full")) << m_toolOutput.constData();
    EXPECT_EQ(folderContents(out() + QStringLiteral("/after")), folderContents(previous));
    EXPECT_EQ(readFixtureFile(out() + QStringLiteral("/root.txt")), QByteArray("large-phone\n"));
}

// Copied out of a plain backup, or decrypted out of one its device encrypted.
TEST_F(FullDisk, AnExtractionThatDoesNotFitSaysSoAndKeepsTheFileThere)
{
    struct Case {
        const char* name;
        bool encrypted;
    };
    for (const Case& c : {Case{"plain backup", false}, Case{"backup its device encrypted", true}}) {
        SCOPED_TRACE(c.name);
        const QString udid = QStringLiteral("extract-phone");
        const QString folder = Locations::backupRoot() + QLatin1Char('/') + udid;
        ASSERT_TRUE(QDir(folder).removeRecursively());
        const QString home = QStringLiteral("HomeDomain");
        const QString path = QStringLiteral("Library/SMS/sms.db");
        const QByteArray content(3000000, 'm');
        if (c.encrypted)
            ASSERT_TRUE(EncryptedBackupWriter(folder, QStringLiteral("secret"))
                            .file(home, path, content)
                            .write());
        else
            ManifestDbBackupBuilder(folder).file(home, path, content).write();
        const QString target = m_work.path() + QStringLiteral("/extracted-")
            + QLatin1String(c.encrypted ? "encrypted" : "plain");
        ASSERT_TRUE(QDir().mkpath(target));
        for (const char* kept : {"tool.rc", "tool.out", "root.txt", "sms.db"})
            QFile::remove(out() + QLatin1Char('/') + QLatin1String(kept));
        QProcessEnvironment env;
        env.insert(QStringLiteral("ORVANE_SIMULATED_DEVICES"), QString());
        env.insert(QStringLiteral("ORVANE_EXTRACT_TO"), target);
        const QByteArray password = c.encrypted ? " --p secret" : "";
        if (!runOnSmallDisk(
                target,
                "echo previous file > \"$SMALL/sms.db\"\n"
                    + runTheTool("--extract Library/SMS/sms.db -s extract-phone" + password)
                    + "ls -A \"$SMALL\" > \"$OUT/root.txt\"\n"
                      "cp \"$SMALL/sms.db\" \"$OUT/sms.db\"\n",
                env))
            GTEST_SKIP() << "no mount namespace for a small file system";
        EXPECT_EQ(m_toolExit, 1) << m_toolOutput.constData();
        EXPECT_TRUE(m_toolOutput.contains("the disk is full")) << m_toolOutput.constData();
        EXPECT_EQ(readFixtureFile(out() + QStringLiteral("/sms.db")),
                  QByteArray("previous file\n"));
        EXPECT_EQ(readFixtureFile(out() + QStringLiteral("/root.txt")), QByteArray("sms.db\n"));
    }
}

} // namespace
