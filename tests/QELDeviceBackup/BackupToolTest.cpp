/*
 * Runs a command-line backup tool as a separate process and checks what it does, against simulated
 * devices written into a temporary folder and against backups built directly on disk with fixture
 * builders. The BackupTool fixture builds a device, writes it with add(), and passes every written
 * device folder to each run through ORVANE_SIMULATED_DEVICES. Tests then check exit codes,
 * standard output and error, and the files under the backup root. Parameterised suites use further
 * environment hooks to make a run die, get a signal or fail a rename at a named step, then check
 * that one whole backup remains and that the next run tidies whatever the failed one left. Other
 * tests cover encryption, damaged or hostile manifests, command-line forms, file modes and
 * restores.
 */
#include <csignal>
#include <functional>
#include <iostream>
#include <optional>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include "BackupFixtures.h"
#include "Clock.h"
#include "LocalizedStrings.h"
#include "Locations.h"
#include "Plist.h"
#include "QELDeviceBackup.h"
#include "QELDeviceBackupBrowser.h"
#include "TestEnvironment.h"
#include "WaitUntil.h"

namespace {

// A device's backup is expected in a folder named exactly after its identifier, directly under the
// backup root; every folder comparison in the tests builds its path here.
QString backupFolder(const QString& udid)
{
    return Locations::backupRoot() + QLatin1Char('/') + udid;
}

// Splits the tool's listing into one field list per line by cutting at every comma. A relative
// path may hold commas itself, as in "IMG, 1.jpg" or "x,y,z.heic", so callers rebuild it by
// joining the fields from index 12 onward; this only works while none of the fields before the
// path contains a comma.
QList<QStringList> listingLines(const QByteArray& output)
{
    QList<QStringList> lines;
    // SkipEmptyParts drops the empty piece after the final newline, so a listing of three files
    // gives exactly three entries and the tests can compare counts directly.
    for (const QString& line :
         QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        lines.append(line.split(QLatin1Char(',')));
    return lines;
}

// Every file below a folder (relative names), to see what a run wrote.
QSet<QString> filesBelow(const QString& folder)
{
    // Hidden and System make dot-named staging folders and dangling links show up too. Without
    // QDirIterator::FollowSymlinks the walk does not descend through a linked folder, so a link
    // counts as one name rather than by what it leads to.
    QSet<QString> names;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names.insert(QDir(folder).relativeFilePath(it.next()));
    return names;
}

// m_devices holds every simulated device of one test. add() records each written device folder in
// m_deviceFolders, and environment() hands that list to each tool run, so a device is only visible
// to runs started after it was added.
class BackupTool : public ::testing::Test {
protected:
    // If the temporary folder could not be made, every device path built from it would be
    // meaningless, so the test stops here.
    void SetUp() override { ASSERT_TRUE(m_devices.isValid()); }

    // Builds a device but does not write it; the caller must add() it. The seven files cover edge
    // cases: content with an embedded NUL, a 5000-byte and a 70000-byte file, a path with a comma
    // and a space, a media domain, an app's domain and an empty file. The count seven is relied on
    // by ARunningBackupsStagingFolderIsNotTidiedAway.
    SimulatedBackupDevice device(const QString& udid)
    {
        SimulatedBackupDevice device(m_devices.path() + QLatin1Char('/') + udid, udid);
        device
            .file(QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"),
                  QByteArray("SQLite format 3\0messages", 24))
            .file(QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db-wal"),
                  QByteArray(5000, 'w'))
            .file(QStringLiteral("HomeDomain"),
                  QStringLiteral("Library/AddressBook/AddressBook.sqlitedb"),
                  QByteArray("contacts"))
            .file(QStringLiteral("HomeDomain"),
                  QStringLiteral("Library/Preferences/com.apple.springboard.plist"),
                  QByteArray("<plist/>"))
            .file(QStringLiteral("MediaDomain"),
                  QStringLiteral("Library/SMS/Attachments/ab/IMG, 1.jpg"),
                  QByteArray(70000, '\xD8'))
            .file(QStringLiteral("AppDomain-net.whatsapp.WhatsApp"),
                  QStringLiteral("Documents/ChatStorage.sqlite"), QByteArray("chats"))
            .file(QStringLiteral("HomeDomain"), QStringLiteral("Library/empty.txt"), QByteArray());
        return device;
    }

    QProcessEnvironment environment(const QStringList& extra = {}) const
    {
        // Starts from an empty environment rather than the system one, so a run sees only the
        // device list and the extra pairs given by the test.
        QProcessEnvironment env;
        // The value is a colon-separated list: an entry named none under the temporary folder
        // comes first, followed by each written device folder in the order add() saw them.
        env.insert(QStringLiteral("ORVANE_SIMULATED_DEVICES"),
                   m_devices.path() + QStringLiteral("/none:")
                       + m_deviceFolders.join(QLatin1Char(':')));
        // extra holds name/value pairs. The test i + 1 < size skips a trailing name without a
        // value, so {"A", "1", "B"} sets only A=1. insert() replaces an existing name, so a pair
        // can also override the device list itself, as the refusal test does with an empty value.
        for (qsizetype i = 0; i + 1 < extra.size(); i += 2)
            env.insert(extra.at(i), extra.at(i + 1));
        return env;
    }

    // Rewriting an already added device needs only write(); the tests do that after changing a
    // device, without adding it a second time.
    void add(const SimulatedBackupDevice& device) { m_deviceFolders.append(device.write()); }

    // Tests that build a backup straight on disk call runBackupTool directly instead, without the
    // simulated device list.
    ToolRun tool(const QStringList& arguments, const QStringList& extra = {}) const
    {
        return runBackupTool(arguments, environment(extra));
    }

    // Lists, extracts and compares every file the device holds.
    void expectRoundTrip(const SimulatedBackupDevice& device,
                         const QStringList& passwordEnvironment = {})
    {
        // The listing must have exactly one row per device file. Each row is then found by the
        // stored identifier in field 0, with the domain in field 11, the path from field 12 on and
        // the size in field 2. The same password environment is passed to every run, so an
        // encrypted device is checked the same way.
        const ToolRun listing = tool(
            {"--list", "--source", device.udid(), "--target", device.udid()}, passwordEnvironment);
        ASSERT_EQ(listing.exitCode, 0) << listing.output().constData();
        const QList<QStringList> lines = listingLines(listing.out);
        EXPECT_EQ(lines.size(), device.files().size());
        for (const SimulatedBackupDevice::File& file : device.files()) {
            SCOPED_TRACE(file.relativePath.toStdString());
            const QString id = backupFileIdentifier(file.domain, file.relativePath);
            bool listed = false;
            for (const QStringList& fields : lines) {
                // The path starts at index 12, so a row with fewer than 13 fields could not hold a
                // domain and a path and would make the at() calls below fail.
                ASSERT_GE(fields.size(), 13);
                if (fields.at(0) == id) {
                    listed = true;
                    EXPECT_EQ(fields.at(11), file.domain);
                    // Rejoins the path for names with commas: "Library/SMS/Attachments/ab/IMG,
                    // 1.jpg" is split into "…/IMG" and " 1.jpg", and joining with ',' gives back
                    // the original.
                    EXPECT_EQ(fields.mid(12).join(QLatin1Char(',')), file.relativePath);
                    EXPECT_EQ(fields.at(2).toLongLong(), file.content.size());
                }
            }
            EXPECT_TRUE(listed);

            // --filename must print exactly the identifier the listing used for this file, after
            // surrounding whitespace is trimmed.
            const ToolRun name =
                tool({"--filename", file.relativePath, "-s", device.udid(), "-D", file.domain},
                     passwordEnvironment);
            EXPECT_EQ(name.exitCode, 0) << name.output().constData();
            EXPECT_EQ(name.out.trimmed(), id.toLatin1());

            // An extracted file lands in the backup root under the last part of its path, e.g.
            // "Library/SMS/sms.db" becomes <root>/sms.db. It is removed first so the comparison
            // cannot pass on a file left by an earlier extraction, and removed again afterwards.
            const QString extracted = Locations::backupRoot() + QLatin1Char('/')
                + file.relativePath.section(QLatin1Char('/'), -1);
            QFile::remove(extracted);
            const ToolRun run =
                tool({"--extract", file.relativePath, "-D", file.domain, "-s", device.udid()},
                     passwordEnvironment);
            ASSERT_EQ(run.exitCode, 0) << run.output().constData();
            EXPECT_EQ(readFixtureFile(extracted), file.content);
            QFile::remove(extracted);
        }
    }

    // A device backed up once that has since gained a file, for the run
    // under test.
    struct SecondRun {
        // Holds the device after the new file was added, so a later run backs up the changed
        // device.
        SimulatedBackupDevice phone;
        QString folder;                     // the device's backup
        QMap<QString, QByteArray> previous; // what the first backup holds
        QString added;                      // the file only the second one holds
    };
    // Backs the device up once, snapshots that backup, then adds one file and rewrites the device,
    // so the next backup differs from the first by exactly one stored file. ASSERT macros only
    // work in functions returning void, so a failed first backup is recorded with EXPECT and
    // reported as nullopt; callers stop with ASSERT_TRUE.
    std::optional<SecondRun> backedUpThenChanged(const QString& udid)
    {
        SimulatedBackupDevice phone = device(udid);
        add(phone);
        const ToolRun first = tool({"--backup", "--target", phone.udid()});
        EXPECT_EQ(first.exitCode, 0) << first.output().constData();
        if (first.exitCode != 0)
            return std::nullopt;
        const QString folder = backupFolder(phone.udid());
        const QMap<QString, QByteArray> previous = folderContents(folder);
        phone.file(QStringLiteral("HomeDomain"), QStringLiteral("Library/Notes/notes.sqlite"),
                   QByteArray("a newer file"));
        phone.write();
        // The stored name of the added file is what tells the two backups apart in
        // expectWholeBackup.
        const QString added = backupFileIdentifier(QStringLiteral("HomeDomain"),
                                                   QStringLiteral("Library/Notes/notes.sqlite"));
        return SecondRun{std::move(phone), folder, previous, added};
    }
    // The device's backup is the second run's whole, or else the first's.
    static void expectWholeBackup(const SecondRun& run, bool second)
    {
        // For the second backup only the added file and the count are checked: one more entry than
        // the first, because the manifests keep their names and only the new stored file is extra.
        // For the first backup the whole map must match.
        const QMap<QString, QByteArray> after = folderContents(run.folder);
        if (second) {
            EXPECT_TRUE(after.contains(run.added));
            EXPECT_EQ(after.size(), run.previous.size() + 1);
        } else {
            EXPECT_EQ(after, run.previous);
        }
    }
    // The backup root holds the device's backup and nothing else.
    static void expectNothingBeside(const SimulatedBackupDevice& phone)
    {
        // Hidden makes any ".<udid>-new-…" or ".<udid>-old-…" folder show, so the list being just
        // the identifier means no staging or moved-aside folder was left.
        EXPECT_EQ(QDir(Locations::backupRoot())
                      .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{phone.udid()});
    }

    // QTemporaryDir removes itself and all devices below it when the fixture is destroyed.
    QTemporaryDir m_devices;
    QStringList m_deviceFolders;
};

TEST_F(BackupTool, BacksUpASimulatedDeviceAndReadsEveryFileBack)
{
    const SimulatedBackupDevice phone = device(QStringLiteral("plain-phone"));
    add(phone);
    // A plain backup with no hooks; every later check assumes it finished.
    const ToolRun backup = tool({"--backup", "--target", phone.udid()});
    ASSERT_EQ(backup.exitCode, 0) << backup.output().constData();

    const QString folder = backupFolder(phone.udid());
    // The four manifest files of the flat backup format must all be present beside the stored
    // files.
    for (const char* name : {"Manifest.mbdb", "Manifest.mbdx", "Manifest.plist", "Status.plist"})
        EXPECT_TRUE(QFileInfo::exists(folder + QLatin1Char('/') + QLatin1String(name))) << name;
    // One stored file is looked for under a fixed name, which pins the tool's naming of stored
    // files to a literal instead of checking it only against backupFileIdentifier.
    EXPECT_TRUE(
        QFileInfo::exists(folder + QStringLiteral("/3d0d7e5fb2ce288813306e4d4636395e047a3d28")));
    const QVariantMap manifest =
        Plist::readFile(folder + QStringLiteral("/Manifest.plist")).toMap();
    // The device was given no password, so the manifest must say it is not encrypted; the device
    // name and version come from the simulated device.
    EXPECT_FALSE(manifest.value(QStringLiteral("IsEncrypted")).toBool());
    EXPECT_EQ(manifest.value(QStringLiteral("Lockdown"))
                  .toMap()
                  .value(QStringLiteral("DeviceName"))
                  .toString(),
              QStringLiteral("Test Phone"));
    EXPECT_EQ(manifest.value(QStringLiteral("Lockdown"))
                  .toMap()
                  .value(QStringLiteral("ProductVersion"))
                  .toString(),
              QStringLiteral("17.2"));
    // A finished snapshot state marks a complete backup; the kill test later checks that this
    // state survives killed runs.
    EXPECT_EQ(Plist::readFile(folder + QStringLiteral("/Status.plist"))
                  .toMap()
                  .value(QStringLiteral("SnapshotState"))
                  .toString(),
              QStringLiteral("finished"));

    expectRoundTrip(phone);
}

// A second run replaces the first backup rather than merging into it: a file removed from the
// device disappears from the backup, yet an Info.plist written into the folder between runs is
// carried over.
TEST_F(BackupTool, ANewBackupReplacesTheOldOneAndKeepsInfoPlist)
{
    SimulatedBackupDevice phone = device(QStringLiteral("again-phone"));
    add(phone);
    ASSERT_EQ(tool({"--backup", "--target", phone.udid()}).exitCode, 0);
    const QString folder = backupFolder(phone.udid());
    ASSERT_TRUE(Plist::writeFile(folder + QStringLiteral("/Info.plist"),
                                 QVariantMap{{QStringLiteral("GUID"), phone.udid()}}));
    phone.file(QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"),
               QByteArray("newer messages"));
    phone.write();
    // The simulated device keeps its files under <device folder>/backup/<domain>/<path>, so
    // removing this one makes the device no longer hold empty.txt.
    ASSERT_TRUE(
        QFile::remove(phone.folder() + QStringLiteral("/backup/HomeDomain/Library/empty.txt")));

    ASSERT_EQ(tool({"--backup", "--target", phone.udid()}).exitCode, 0);
    EXPECT_EQ(Plist::readFile(folder + QStringLiteral("/Info.plist"))
                  .toMap()
                  .value(QStringLiteral("GUID"))
                  .toString(),
              phone.udid());
    EXPECT_FALSE(QFileInfo::exists(
        folder + QLatin1Char('/')
        + backupFileIdentifier(QStringLiteral("HomeDomain"), QStringLiteral("Library/empty.txt"))));
    // No -D is given here, and the HomeDomain file is still found and its new content extracted.
    ASSERT_EQ(tool({"--extract", "Library/SMS/sms.db", "-s", phone.udid()}).exitCode, 0);
    EXPECT_EQ(readFixtureFile(Locations::backupRoot() + QStringLiteral("/sms.db")),
              QByteArray("newer messages"));
    // Nothing is left beside the backup but the backup and the extracted file.
    const QStringList rootEntries =
        QDir(Locations::backupRoot())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // entryList sorts by name by default, so the identifier "again-phone" comes before "sms.db" in
    // the expected list.
    EXPECT_EQ(rootEntries, (QStringList{phone.udid(), QStringLiteral("sms.db")}));
}

// The files a backup run has written so far into its staging folders.
int stagedFiles(const QString& udid)
{
    // Staging folders are hidden and named ".<udid>-new-<suffix>", so the glob matches only this
    // device's runs; QDir::Files counts plain files at the top of each and leaves subfolders out.
    int count = 0;
    const QDir root(Locations::backupRoot());
    for (const QString& staging : root.entryList(
             {QLatin1Char('.') + udid + QStringLiteral("-new-*")}, QDir::Dirs | QDir::Hidden))
        count += static_cast<int>(QDir(root.filePath(staging)).entryList(QDir::Files).size());
    return count;
}

// Whether a staging folder of this device's run holds `name` (the run writes
// its manifests only once every file is copied).
bool stagingHolds(const QString& udid, const QString& name)
{
    // Looks in every staging folder of the device, since more than one may exist while a run is
    // stopped.
    const QDir root(Locations::backupRoot());
    for (const QString& staging : root.entryList(
             {QLatin1Char('.') + udid + QStringLiteral("-new-*")}, QDir::Dirs | QDir::Hidden)) {
        if (QFileInfo::exists(root.filePath(staging) + QLatin1Char('/') + name))
            return true;
    }
    return false;
}

// Whether the process has stopped (SIGSTOP): its state in /proc is "T".
bool processStopped(pid_t pid)
{
    // Reads Linux's /proc; where the file cannot be opened the process counts as not stopped, and
    // the caller's wait then only ends when the run exits.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The state follows the command's name, which is in parentheses.
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.mid(close + 2, 1) == "T";
}

TEST_F(BackupTool, AKilledBackupLeavesThePreviousOneWhole)
{
    // Two killed runs, each stopped at a set number of copied files and then killed with SIGKILL,
    // must leave the first backup byte for byte as it was; a third, unhindered run must then
    // replace it with the whole new backup.
    SimulatedBackupDevice phone = device(QStringLiteral("killed-phone"));
    add(phone);
    ASSERT_EQ(tool({"--backup", "--target", phone.udid()}).exitCode, 0);
    const QString folder = backupFolder(phone.udid());
    const QMap<QString, QByteArray> previous = folderContents(folder);
    ASSERT_FALSE(previous.isEmpty());

    // Enough files that the next run is still writing them when it is killed.
    constexpr int kFiles = 1000;
    for (int i = 0; i < kFiles; ++i)
        phone.file(QStringLiteral("CameraRollDomain"),
                   QStringLiteral("Media/DCIM/IMG_%1.JPG").arg(i), QByteArray(4096, char(i)));
    phone.write();

    // Kills after the first copied file and after 400 of them (1000 * 2 / 5), near the start and
    // part-way in.
    for (const int killAfter : {1, kFiles * 2 / 5}) {
        SCOPED_TRACE(killAfter);
        // QProcess is started directly here, not through tool(), so the system environment is
        // taken first and the fixture's variables are laid over it.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(environment());
        // The run stops itself once it has copied that many files: the kill
        // then lands in the copying, however busy the machine is.
        env.insert(QStringLiteral("ORVANE_BACKUP_STOP_AT"),
                   QStringLiteral("copying:%1").arg(killAfter));
        QProcess run;
        run.setProcessEnvironment(env);
        run.start(backupToolPath(), {"--backup", "--target", phone.udid()});
        ASSERT_TRUE(run.waitForStarted());
        // A hang guard only: the wait ends when the run holds still.
        ASSERT_TRUE(waitUntil(
            [&] {
                // Ends the wait when the run has stopped itself or has exited, whichever comes
                // first; the two minutes only bound a hang.
                return processStopped(pid_t(run.processId()))
                    || run.state() == QProcess::NotRunning;
            },
            std::chrono::minutes(2)));
        // A run that already ended on its own would leave nothing to kill, and the checks below
        // would test nothing.
        ASSERT_EQ(run.state(), QProcess::Running) << "the run ended before it could be killed";
        // The run has staged at least the files it was told to stop after, fewer than a whole
        // backup's count, and no flat manifest yet, so the stop fell inside the copying.
        EXPECT_GE(stagedFiles(phone.udid()), killAfter);
        EXPECT_LT(stagedFiles(phone.udid()), int(previous.size()) + kFiles);
        EXPECT_FALSE(stagingHolds(phone.udid(), QStringLiteral("Manifest.mbdb")));
        // On Unix QProcess::kill() sends SIGKILL, which the run cannot catch, so nothing of its
        // own clean-up runs.
        run.kill();
        ASSERT_TRUE(run.waitForFinished());
        // The killed run renamed nothing: the folder at the device's name still holds the first
        // backup, finished state included.
        EXPECT_EQ(folderContents(folder), previous);
        EXPECT_EQ(Plist::readFile(folder + QStringLiteral("/Status.plist"))
                      .toMap()
                      .value(QStringLiteral("SnapshotState"))
                      .toString(),
                  QStringLiteral("finished"));
    }

    // A run that is not stopped replaces the previous backup with the whole new one.
    const ToolRun again = tool({"--backup", "--target", phone.udid()});
    ASSERT_EQ(again.exitCode, 0) << again.output().constData();
    const QMap<QString, QByteArray> replaced = folderContents(folder);
    // The first backup's names plus one stored file per camera file: 1000 more entries, because
    // the manifests keep their names.
    EXPECT_EQ(replaced.size(), previous.size() + kFiles);
    const QString last =
        backupFileIdentifier(QStringLiteral("CameraRollDomain"),
                             QStringLiteral("Media/DCIM/IMG_%1.JPG").arg(kFiles - 1));
    // folderContents maps each name to the SHA-1 of the file's content, which is why the last
    // camera file is compared with the hash of 4096 copies of char(999).
    EXPECT_EQ(
        replaced.value(last),
        QCryptographicHash::hash(QByteArray(4096, char(kFiles - 1)), QCryptographicHash::Sha1));
}

// Where a run is killed, whether the file system can exchange two names, and
// which backup the device has at its name right after the kill.
struct KillCase {
    // Passed as ORVANE_BACKUP_KILL_AT, the step at which the run kills itself.
    const char* point;
    // False sets ORVANE_BACKUP_NO_EXCHANGE=1, so the run must move the old backup aside and rename
    // the new one in, instead of exchanging the two names in one step.
    bool exchange;
    bool newBackupInPlace; // after the next run's tidy-up; false: the previous one
    bool backupAtItsName;  // false: beside its place, put back by the next run of the tool
};

// Google Test prints the case with this when a parameterised test fails, e.g. "flushed moving
// aside".
void PrintTo(const KillCase& c, std::ostream* os)
{
    *os << c.point << (c.exchange ? " exchanging" : " moving aside");
}

class BackupToolKill : public BackupTool,
                       public ::testing::WithParamInterface<KillCase> {};

TEST_P(BackupToolKill, LeavesOneWholeBackupAndTheNextRunLeavesNothingElse)
{
    // Each case backs the device up, kills a second run at its step, then lets a --list run tidy,
    // and finally checks that a full backup still works and leaves nothing beside.
    const KillCase& c = GetParam();
    const std::optional<SecondRun> run = backedUpThenChanged(QStringLiteral("kill-point-phone"));
    ASSERT_TRUE(run);
    const SimulatedBackupDevice& phone = run->phone;
    const QString& folder = run->folder;

    QStringList hooks{QStringLiteral("ORVANE_BACKUP_KILL_AT"), QString::fromLatin1(c.point)};
    if (!c.exchange)
        hooks << QStringLiteral("ORVANE_BACKUP_NO_EXCHANGE") << QStringLiteral("1");
    const ToolRun killed = tool({"--backup", "--target", phone.udid()}, hooks);
    // crashed means the process died rather than exiting; a run that ended normally means the kill
    // hook never fired at its step.
    ASSERT_TRUE(killed.crashed) << "the run was not killed: " << killed.output().constData();
    // Only the case killed after moving the old backup aside leaves nothing at the device's name.
    EXPECT_EQ(QFileInfo::exists(folder), c.backupAtItsName);

    // Any run of the tool for the device first puts back what a killed run
    // moved aside, and removes its staging folders.
    const ToolRun listing = tool({"--list", "--source", phone.udid(), "--target", phone.udid()});
    ASSERT_EQ(listing.exitCode, 0) << listing.output().constData();
    // newBackupInPlace decides whether the tidied folder must be the second backup, holding the
    // added file, or exactly the first.
    expectWholeBackup(*run, c.newBackupInPlace);
    expectNothingBeside(phone);

    const ToolRun again = tool({"--backup", "--target", phone.udid()});
    ASSERT_EQ(again.exitCode, 0) << again.output().constData();
    // The fresh run afterwards must hold the added file whatever the kill left behind.
    EXPECT_TRUE(folderContents(folder).contains(run->added));
    expectNothingBeside(phone);
}

// With exchange, a kill at files, manifests or flushed leaves the first backup and one at replaced
// leaves the new one. Without exchange, flushed leaves the first, displaced leaves neither at the
// name until the next run puts the new one back, and replaced leaves the new one.
INSTANTIATE_TEST_SUITE_P(Points, BackupToolKill,
                         ::testing::Values(KillCase{"files", true, false, true},
                                           KillCase{"manifests", true, false, true},
                                           KillCase{"flushed", true, false, true},
                                           KillCase{"replaced", true, true, true},
                                           KillCase{"flushed", false, false, true},
                                           // Both are whole then: the newer one is kept.
                                           KillCase{"displaced", false, true, false},
                                           KillCase{"replaced", false, true, true}),
                         [](const auto& info) {
                             // Test names allow only letters, digits and underscores, and
                             // "flushed" and "replaced" each appear twice, so the suffix both
                             // cleans the name and keeps it unique, e.g. "flushed_MovingAside".
                             return std::string(info.param.point)
                                 + (info.param.exchange ? "_Exchanging" : "_MovingAside");
                         });

// A stop (Ctrl+C, SIGTERM, a closed terminal) that reaches the run before
// the new backup takes its place: the run says so, ends with the shell's
// status for the signal, and leaves the previous backup as it was with no
// staging folder and no marker of a running backup beside it.
struct StopCase {
    const char* point; // where the signal arrives (ORVANE_BACKUP_SIGNAL_AT)
    // The signal number sent at that step; the run must exit with 128 plus it, as a shell reports
    // a process ended by that signal.
    int signal;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.point << " " << c.signal; }

class BackupToolStopped : public BackupTool,
                          public ::testing::WithParamInterface<StopCase> {};

TEST_P(BackupToolStopped, SaysSoAndLeavesOnlyThePreviousBackup)
{
    const StopCase& c = GetParam();
    // The stop arrives as "<point>:<signal>" in ORVANE_BACKUP_SIGNAL_AT, e.g. "manifests:15" on
    // Linux, where SIGTERM is 15.
    const std::optional<SecondRun> run = backedUpThenChanged(QStringLiteral("stopped-phone"));
    ASSERT_TRUE(run);
    const ToolRun stopped =
        tool({"--backup", "--target", run->phone.udid()},
             {QStringLiteral("ORVANE_BACKUP_SIGNAL_AT"),
              QString::fromLatin1(c.point) + QLatin1Char(':') + QString::number(c.signal)});
    // The signal must be handled rather than ending the process, e.g. SIGINT (2) must give exit
    // status 130 and the message below.
    EXPECT_FALSE(stopped.crashed) << stopped.output().constData();
    EXPECT_EQ(stopped.exitCode, 128 + c.signal) << stopped.output().constData();
    EXPECT_TRUE(stopped.out.contains(
        "Backup failed: stopped before the backup was finished; the previous backup is kept."))
        << stopped.output().constData();
    // Nothing is left for a later run to tidy: looked at before any other run.
    expectNothingBeside(run->phone);
    expectWholeBackup(*run, false);

    const ToolRun again = tool({"--backup", "--target", run->phone.udid()});
    ASSERT_EQ(again.exitCode, 0) << again.output().constData();
    // A run with no hook afterwards must give the new backup, so the stopped run did not block
    // later ones.
    expectWholeBackup(*run, true);
}

// Each step gets a different one of the three signals, so all of SIGINT, SIGHUP and SIGTERM are
// handled somewhere in the suite.
INSTANTIATE_TEST_SUITE_P(Points, BackupToolStopped,
                         ::testing::Values(StopCase{"copying", SIGINT}, StopCase{"files", SIGHUP},
                                           StopCase{"manifests", SIGTERM},
                                           StopCase{"flushed", SIGINT}),
                         [](const auto& info) {
                             // The name is the step plus the signal number, e.g. "copying_2" on
                             // Linux.
                             return std::string(info.param.point) + "_"
                                 + std::to_string(info.param.signal);
                         });

// A folder under this device's name that holds another device's backup (its
// manifest names that device) takes no backup of this one, simulated or real.
TEST_F(BackupTool, AFolderHoldingAnotherDevicesBackupIsRefused)
{
    // The first backup's Lockdown entry is rewritten to name another device, so the folder at this
    // device's name now holds what claims to be that device's backup.
    const std::optional<SecondRun> run = backedUpThenChanged(QStringLiteral("owner-phone"));
    ASSERT_TRUE(run);
    const QString manifest = run->folder + QStringLiteral("/Manifest.plist");
    QVariantMap plist = Plist::readFile(manifest).toMap();
    QVariantMap lockdown = plist.value(QStringLiteral("Lockdown")).toMap();
    lockdown.insert(QStringLiteral("UniqueDeviceID"), QStringLiteral("0000-OTHER-PHONE"));
    lockdown.insert(QStringLiteral("DeviceName"), QStringLiteral("Bob’s iPhone"));
    plist.insert(QStringLiteral("Lockdown"), lockdown);
    ASSERT_TRUE(Plist::writeFile(manifest, plist));
    // Snapshot of the foreign backup, which neither refused run may change.
    const QMap<QString, QByteArray> other = folderContents(run->folder);

    // The second pass sets ORVANE_SIMULATED_DEVICES to an empty value, replacing the fixture's
    // list, so the refusal cannot depend on reaching the simulated device.
    for (const QString& simulated : {QStringLiteral("simulated"), QString()}) {
        SCOPED_TRACE(simulated.toStdString());
        QStringList hooks;
        if (simulated.isEmpty())
            hooks << QStringLiteral("ORVANE_SIMULATED_DEVICES") << QString();
        const ToolRun refused = tool({"--backup", "--target", run->phone.udid()}, hooks);
        // Exit status 1 and a message naming the other device's name and identifier, taken from
        // the rewritten manifest.
        EXPECT_EQ(refused.exitCode, 1) << refused.output().constData();
        EXPECT_TRUE(refused.out.contains("Backup failed: the folder holds the backup of another "
                                         "device: Bob’s iPhone, 0000-OTHER-PHONE"))
            << refused.output().constData();
        EXPECT_EQ(folderContents(run->folder), other);
        expectNothingBeside(run->phone);
    }
}

// Where the file system cannot exchange two names (EINVAL) and a rename of
// the replacement fails as well: the tool says so, and the previous backup, or
// failing that one of the two whole ones, is under the device's name after
// the next run's tidy-up, with nothing beside it.
struct FailedRenameCase {
    // Used as the test name, so it must hold only letters, digits and underscores.
    const char* name;
    // A comma-separated list of the rename steps to make fail, e.g. "final,back" fails both the
    // rename into place and the rename back.
    const char* failing;    // ORVANE_BACKUP_FAIL_RENAME
    bool previousAtItsName; // right after the failed run
    bool newBackupKept;     // after the next run's tidy-up; false: the previous one
};

void PrintTo(const FailedRenameCase& c, std::ostream* os) { *os << c.name; }

class BackupToolFailedRename : public BackupTool,
                               public ::testing::WithParamInterface<FailedRenameCase> {};

TEST_P(BackupToolFailedRename, LeavesTheWholePreviousBackupOrBoth)
{
    const FailedRenameCase& c = GetParam();
    // Each case turns off exchange so the run must rename in steps, makes the listed renames fail,
    // then checks the folder right after the failure and again after a --list run has tidied.
    const std::optional<SecondRun> run = backedUpThenChanged(QStringLiteral("rename-phone"));
    ASSERT_TRUE(run);
    const SimulatedBackupDevice& phone = run->phone;
    const QString& folder = run->folder;

    const ToolRun failed =
        tool({"--backup", "--target", phone.udid()},
             {QStringLiteral("ORVANE_BACKUP_NO_EXCHANGE"), QStringLiteral("1"),
              QStringLiteral("ORVANE_BACKUP_FAIL_RENAME"), QString::fromLatin1(c.failing)});
    EXPECT_EQ(failed.exitCode, 1) << failed.output().constData();
    EXPECT_TRUE(failed.output().contains("Backup failed")) << failed.output().constData();
    // When the previous backup was never moved, or was put back, it must be whole at its name;
    // otherwise nothing may be there at all.
    if (c.previousAtItsName)
        EXPECT_EQ(folderContents(folder), run->previous);
    else
        EXPECT_FALSE(QFileInfo::exists(folder));

    const ToolRun listing = tool({"--list", "--source", phone.udid(), "--target", phone.udid()});
    ASSERT_EQ(listing.exitCode, 0) << listing.output().constData();
    expectWholeBackup(*run, c.newBackupKept);
    expectNothingBeside(phone);
}

// "aside" fails before the old backup moves; "final" fails moving the new one in, and the old one
// is back at its name. With "final,back" neither is at the name, and the next run's tidy-up keeps
// the whole new one.
INSTANTIATE_TEST_SUITE_P(Steps, BackupToolFailedRename,
                         ::testing::Values(FailedRenameCase{"MoveAside", "aside", true, false},
                                           FailedRenameCase{"MoveIn", "final", true, false},
                                           FailedRenameCase{"MoveInAndPutBack", "final,back", false,
                                                            true}),
                         [](const auto& info) { return std::string(info.param.name); });

// What an older run could leave: the previous backup's folder emptied part-way
// beside a whole new one, and neither under the device's name. The whole one
// is put back.
TEST_F(BackupTool, TidyingPutsBackTheWholeBackupNotAnEmptiedOne)
{
    // The test fakes the state an older run could leave and checks that a --list run's tidy-up
    // restores the right folder.
    SimulatedBackupDevice phone = device(QStringLiteral("emptied-phone"));
    add(phone);
    ASSERT_EQ(tool({"--backup", "--target", phone.udid()}).exitCode, 0);
    const QString folder = backupFolder(phone.udid());
    const QMap<QString, QByteArray> whole = folderContents(folder);
    const QDir root(Locations::backupRoot());
    // The whole backup is moved to a staging name with a six-character suffix, matching the names
    // the tidy-up treats as the tool's own.
    ASSERT_TRUE(QDir().rename(folder, root.filePath(QStringLiteral(".emptied-phone-new-Qx81Zp"))));
    // An old folder holding only an empty subfolder stands for a previous backup that was emptied
    // part-way.
    ASSERT_TRUE(root.mkpath(QStringLiteral(".emptied-phone-old-a1B2c3/4f")));
    // A staging folder of a run that stopped while it copied files.
    ASSERT_TRUE(
        writeFixtureFile(root.filePath(QStringLiteral(".emptied-phone-new-zzzzzz/ab")), "partial"));

    // The tidy-up must bring the whole backup back to the device's name and remove both the
    // emptied folder and the partial staging folder.
    const ToolRun listing = tool({"--list", "--source", phone.udid(), "--target", phone.udid()});
    ASSERT_EQ(listing.exitCode, 0) << listing.output().constData();
    EXPECT_EQ(folderContents(folder), whole);
    EXPECT_EQ(root.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{phone.udid()});
}

TEST_F(BackupTool, ARunningBackupsStagingFolderIsNotTidiedAway)
{
    // A backup of a thousand extra files runs in the background while a --list run for the same
    // device starts; the list's tidy-up must not remove the running backup's staging folder.
    SimulatedBackupDevice phone = device(QStringLiteral("busy-phone"));
    add(phone);
    ASSERT_EQ(tool({"--backup", "--target", phone.udid()}).exitCode, 0);
    constexpr int kFiles = 1000;
    for (int i = 0; i < kFiles; ++i)
        phone.file(QStringLiteral("CameraRollDomain"),
                   QStringLiteral("Media/DCIM/IMG_%1.JPG").arg(i), QByteArray(4096, char(i)));
    phone.write();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(environment());
    QProcess run;
    run.setProcessEnvironment(env);
    run.start(backupToolPath(), {"--backup", "--target", phone.udid()});
    ASSERT_TRUE(run.waitForStarted());
    ASSERT_TRUE(waitUntil(
        [&] { return stagedFiles(phone.udid()) >= 1 || run.state() == QProcess::NotRunning; }));
    // A second run for the same device while the first one writes.
    const ToolRun listing = tool({"--list", "--source", phone.udid(), "--target", phone.udid()});
    EXPECT_EQ(listing.exitCode, 0) << listing.output().constData();
    // Two minutes for the background run; its exit code must be 0, so its staging folder survived
    // the list run.
    ASSERT_TRUE(run.waitForFinished(120000));
    EXPECT_EQ(run.exitCode(), 0) << run.readAll().constData();
    // Seven device files, a thousand camera files and the four manifest files.
    EXPECT_EQ(folderContents(backupFolder(phone.udid())).size(), 7 + kFiles + 4);
}

TEST_F(BackupTool, LeftoversOfOtherDevicesAndForeignNamesStay)
{
    SimulatedBackupDevice phone = device(QStringLiteral("tidy-phone"));
    add(phone);
    // After a first backup, the root is seeded with names the tool must leave and names it must
    // remove; a second backup's tidy-up must remove only the latter.
    ASSERT_EQ(tool({"--backup", "--target", phone.udid()}).exitCode, 0);
    const QDir root(Locations::backupRoot());
    // Another device's staging folder may belong to a run of its own, and a
    // name the tool never makes is not the tool's to remove.
    for (const char* name : {".other-phone-new-abcdef", ".tidy-phone-new-notours-x", "user-notes"})
        ASSERT_TRUE(root.mkpath(QString::fromLatin1(name)));
    // This device's own staging and old folders, with a six-character suffix; the staging one
    // holds a subfolder, so it is removed with its contents.
    ASSERT_TRUE(root.mkpath(QStringLiteral(".tidy-phone-new-a1b2c3/inner")));
    ASSERT_TRUE(root.mkpath(QStringLiteral(".tidy-phone-old-d4e5f6")));
    ASSERT_EQ(tool({"--backup", "--target", phone.udid()}).exitCode, 0);
    QStringList expected{QStringLiteral(".other-phone-new-abcdef"),
                         QStringLiteral(".tidy-phone-new-notours-x"), phone.udid(),
                         QStringLiteral("user-notes")};
    // Both sides are sorted the same way, so the comparison does not depend on entryList's order.
    expected.sort();
    QStringList entries = root.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    entries.sort();
    EXPECT_EQ(entries, expected);
}

// A leftover is removed whole, however many files and folders it holds, and
// a link in it or in its place goes without what it leads to.
TEST_F(BackupTool, TidyingRemovesLeftoversWithoutFollowingTheirLinks)
{
    // The outside folder lives in the temporary device folder, away from the backup root, so its
    // files could only be reached through the links planted below.
    SimulatedBackupDevice phone = device(QStringLiteral("links-phone"));
    add(phone);
    ASSERT_EQ(tool({"--backup", "--target", phone.udid()}).exitCode, 0);
    const QString outside = m_devices.path() + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/folder")));
    ASSERT_TRUE(writeFixtureFile(outside + QStringLiteral("/keep.txt"), "kept"));
    ASSERT_TRUE(writeFixtureFile(outside + QStringLiteral("/folder/keep.txt"), "kept"));
    const QSet<QString> outsideBefore = filesBelow(outside);

    const QDir root(Locations::backupRoot());
    const QString leftover = root.filePath(QStringLiteral(".links-phone-new-a1b2c3"));
    ASSERT_TRUE(QDir().mkpath(leftover + QStringLiteral("/deep/er")));
    // 300 files and a nested folder make the leftover large enough that its removal must go
    // through every level.
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(writeFixtureFile(leftover + QStringLiteral("/file%1").arg(i), "staged"));
    ASSERT_TRUE(writeFixtureFile(leftover + QStringLiteral("/deep/er/file"), "staged"));
    // A link to a folder inside the leftover: removing the leftover must delete the link, not the
    // outside folder and its file.
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/folder"),
                            leftover + QStringLiteral("/deep/folder-link")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/keep.txt"),
                            leftover + QStringLiteral("/file-link")));
    // A link in a leftover's place, to a folder with files.
    ASSERT_TRUE(QFile::link(outside, root.filePath(QStringLiteral(".links-phone-old-d4e5f6"))));

    const ToolRun listing = tool({"--list", "--source", phone.udid(), "--target", phone.udid()});
    ASSERT_EQ(listing.exitCode, 0) << listing.output().constData();
    // System shows dangling links too, so a link left behind would still show in the list even
    // after its target went.
    EXPECT_EQ(root.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
              QStringList{phone.udid()});
    // The outside tree keeps every name and its file keeps its content.
    EXPECT_EQ(filesBelow(outside), outsideBefore);
    EXPECT_EQ(readFixtureFile(outside + QStringLiteral("/folder/keep.txt")), QByteArray("kept"));
}

TEST_F(BackupTool, EncryptedBackupNeedsTheRightPassword)
{
    SimulatedBackupDevice phone = device(QStringLiteral("secret-phone"));
    // With a password set on the device, the backup is stored encrypted.
    phone.password(QStringLiteral("correct horse"));
    add(phone);
    ASSERT_EQ(tool({"--backup", "--target", phone.udid()}).exitCode, 0);
    const QString folder = backupFolder(phone.udid());
    EXPECT_TRUE(Plist::readFile(folder + QStringLiteral("/Manifest.plist"))
                    .toMap()
                    .value(QStringLiteral("IsEncrypted"))
                    .toBool());
    // The stored files do not show their content.
    EXPECT_FALSE(readFixtureFile(folder + QLatin1Char('/')
                                 + backupFileIdentifier(QStringLiteral("HomeDomain"),
                                                        QStringLiteral("Library/SMS/sms.db")))
                     .contains("messages"));

    // environment holds name/value pairs for tool(), passwordArguments are appended to the command
    // line, and says is text the output must contain.
    struct Attempt {
        QStringList environment;
        QStringList passwordArguments;
        bool succeeds;
        const char* says;
    };
    // No password at all, a wrong one, an empty one and one that differs only in letter case are
    // refused; case makes a difference. The right one works given through ORVANE_BACKUP_PASSWORD
    // or --p.
    const QList<Attempt> attempts = {
        {{}, {}, false, "password is needed"},
        {{"ORVANE_BACKUP_PASSWORD", "wrong"}, {}, false, "not correct"},
        {{"ORVANE_BACKUP_PASSWORD", ""}, {}, false, "not correct"},
        {{}, {"--p", "Correct horse"}, false, "not correct"},
        {{"ORVANE_BACKUP_PASSWORD", "correct horse"}, {}, true, ""},
        {{}, {"--p", "correct horse"}, true, ""},
    };
    const QString extracted =
        Locations::backupRoot() + QStringLiteral("/com.apple.springboard.plist");
    for (const Attempt& attempt : attempts) {
        SCOPED_TRACE(attempt.environment.join(' ').toStdString()
                     + attempt.passwordArguments.join(' ').toStdString());
        // Removed before each attempt so a file left by a succeeding attempt cannot make a failing
        // one look successful.
        QFile::remove(extracted);
        const ToolRun run =
            tool(QStringList{"--extract", "Library/Preferences/com.apple.springboard.plist", "-s",
                             phone.udid()}
                     + attempt.passwordArguments,
                 attempt.environment);
        EXPECT_EQ(run.exitCode == 0, attempt.succeeds) << run.output().constData();
        EXPECT_TRUE(run.output().contains(attempt.says)) << run.output().constData();
        // A refused attempt must not write the extracted file, not even in part.
        EXPECT_EQ(QFileInfo::exists(extracted), attempt.succeeds);
    }
    QFile::remove(extracted);

    // Listing needs no password, but refuses a wrong one.
    EXPECT_EQ(tool({"--list", "--source", phone.udid(), "--target", phone.udid()}).exitCode, 0);
    EXPECT_NE(
        tool({"--list", "--source", phone.udid(), "--target", phone.udid(), "--password", "wrong"})
            .exitCode,
        0);
    // The round trip passes the password through the environment to every list, name and extract
    // run.
    expectRoundTrip(phone, {"ORVANE_BACKUP_PASSWORD", "correct horse"});
}

// A backup whose list of files is cut short or gone cannot be read by any
// password: the password test says only a new backup helps, never that
// trying again might.
TEST_F(BackupTool, ADamagedOrMissingManifestAsksForANewBackup)
{
    // The password test runs the real tool within its nominal time limit.
    Clock::setScale(1.0);
    // Each case damages Manifest.mbdb of a fresh encrypted backup: one cuts it to half its size,
    // the other removes it.
    const struct {
        const char* name;
        std::function<void(const QString& folder)> damage;
    } cases[] = {
        {"cut Manifest.mbdb",
         [](const QString& folder) {
             QFile manifest(folder + QStringLiteral("/Manifest.mbdb"));
             // An ASSERT here returns only from the lambda, so a failed damage step is recorded
             // and the loop goes on to the next check.
             ASSERT_TRUE(manifest.open(QIODevice::ReadWrite));
             ASSERT_TRUE(manifest.resize(manifest.size() / 2));
         }},
        {"removed Manifest.mbdb",
         [](const QString& folder) {
             ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/Manifest.mbdb")));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A separate device per case, e.g. "manifest-cut-Manifest.mbdb", so the second case does
        // not see the first case's damage.
        SimulatedBackupDevice phone =
            device(QStringLiteral("manifest-") + QString::fromLatin1(c.name).replace(' ', '-'));
        phone.password(QStringLiteral("pw"));
        add(phone);
        ASSERT_EQ(tool({"--backup", "--target", phone.udid()}).exitCode, 0);
        // The password test passes on the intact backup first, so the later result comes from the
        // damage and not from the password or the path.
        ASSERT_EQ(QELDeviceBackupBrowser::
                      TestExtractSingleFileFromReleativePathForDeviceIDWithPasswordFromDomain(
                          QStringLiteral("Library/Preferences/com.apple.springboard.plist"),
                          phone.udid(), QStringLiteral("pw"), QStringLiteral("HomeDomain")),
                  QELDeviceBackupBrowser::PasswordTestResult::Passed);
        c.damage(backupFolder(phone.udid()));
        // After the damage the same call reports ManifestDamaged rather than a password failure.
        EXPECT_EQ(QELDeviceBackupBrowser::
                      TestExtractSingleFileFromReleativePathForDeviceIDWithPasswordFromDomain(
                          QStringLiteral("Library/Preferences/com.apple.springboard.plist"),
                          phone.udid(), QStringLiteral("pw"), QStringLiteral("HomeDomain")),
                  QELDeviceBackupBrowser::PasswordTestResult::ManifestDamaged);
    }
    // The text under PASSWORDBACKUPMANIFESTDAMAGED must speak of making a backup anew and never of
    // trying again.
    EXPECT_TRUE(L("PASSWORDBACKUPMANIFESTDAMAGED").contains("anew"));
    EXPECT_FALSE(L("PASSWORDBACKUPMANIFESTDAMAGED").contains("try again"));
}

// A file the manifest lists whose stored file was removed from the backup
// folder, or was damaged: the lookup's cause names that stored file, never a
// line the tool logged on the way, and says the damage with a verb that
// agrees with what the file is called.
TEST_F(BackupTool, AListedFileWhoseStoredFileIsGoneOrDamagedIsNamed)
{
    // Two more files are added so that bookmarks and a settings file exist in the encrypted backup
    // next to sms.db.
    SimulatedBackupDevice phone = device(QStringLiteral("stored-file-gone"));
    phone.password(QStringLiteral("pw"))
        .file(QStringLiteral("HomeDomain"), QStringLiteral("Library/Safari/Bookmarks.db"),
              QByteArray(200, 'b'))
        .file(QStringLiteral("HomeDomain"),
              QStringLiteral("Library/Preferences/com.apple.MobileSMS.plist"),
              QByteArray(200, 'p'));
    add(phone);
    ASSERT_EQ(tool({"--backup", "--target", phone.udid()}).exitCode, 0);
    enum class Fault { Removed, Damaged };
    // Each case pairs a path with the type number passed to GetPathToDataOfType and the expected
    // start of the failure text. The cases run in order on one backup: the bookmarks file is
    // damaged first, then removed, so the later case finds it gone.
    const struct {
        const char* relativePath;
        int type;
        Fault fault;
        const char* says;
    } cases[] = {
        {"Library/SMS/sms.db", 5, Fault::Removed,
         "The messages database could not be copied out of the backup"},
        {"Library/Safari/Bookmarks.db", 10, Fault::Damaged,
         "The Safari bookmarks of this backup are damaged"},
        {"Library/Safari/Bookmarks.db", 10, Fault::Removed,
         "The Safari bookmarks could not be copied out of the backup"},
        {"Library/Preferences/com.apple.MobileSMS.plist", 12, Fault::Damaged,
         "The messages settings of this backup are damaged"},
    };
    // The tool logs on its standard error as well, as a user's
    // QT_LOGGING_RULES asks it to.
    struct LoggingRules {
        // Member initialisers run before the constructor body, so the value saved here is the
        // user's and not the one set below.
        QByteArray before = qgetenv("QT_LOGGING_RULES");
        bool wasSet = qEnvironmentVariableIsSet("QT_LOGGING_RULES");
        LoggingRules() { qputenv("QT_LOGGING_RULES", "orvane.debug=true"); }
        ~LoggingRules()
        {
            if (wasSet)
                qputenv("QT_LOGGING_RULES", before);
            else
                qunsetenv("QT_LOGGING_RULES");
        }
    } rules;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relativePath);
        const QString stored =
            backupFileIdentifier(QStringLiteral("HomeDomain"), QString::fromLatin1(c.relativePath));
        const QString storedPath = backupFolder(phone.udid()) + QLatin1Char('/') + stored;
        // Removing deletes the stored file; damaging flips the lowest bit of byte 30, e.g. 0x41
        // becomes 0x40, which needs a file longer than 30 bytes.
        if (c.fault == Fault::Removed) {
            ASSERT_TRUE(QFile::remove(storedPath));
        } else {
            QByteArray bytes = readFixtureFile(storedPath);
            ASSERT_GT(bytes.size(), 30);
            bytes[30] = char(bytes[30] ^ 1);
            ASSERT_TRUE(writeFixtureFile(storedPath, bytes));
        }
        // Uses the backup class in this process, not the tool, with the same device identifier and
        // password.
        QELDeviceBackup backup;
        backup.setDeviceUID(phone.udid());
        backup.setPassword(QStringLiteral("pw"));
        // An empty path means the lookup failed, and lookupFailure() then gives the cause to
        // check.
        EXPECT_TRUE(backup.GetPathToDataOfType(c.type).isEmpty());
        const QString failure = backup.lookupFailure();
        EXPECT_TRUE(failure.startsWith(QLatin1String(c.says))) << failure.toStdString();
        if (c.fault == Fault::Removed) {
            // Only a removed file is named by its stored identifier in the cause.
            EXPECT_TRUE(failure.contains(stored)) << failure.toStdString();
        }
        // "Read a manifest" comes from the debug log; the cause must not pick it up even with
        // debug logging switched on.
        EXPECT_FALSE(failure.contains(QLatin1String("Read a manifest"))) << failure.toStdString();
    }
}

TEST_F(BackupTool, TamperedEncryptedFileIsRefused)
{
    SimulatedBackupDevice phone = device(QStringLiteral("tampered-phone"));
    phone.password(QStringLiteral("pw"));
    add(phone);
    ASSERT_EQ(tool({"--backup", "--target", phone.udid()}).exitCode, 0);
    const QString stored = backupFolder(phone.udid()) + QLatin1Char('/')
        + backupFileIdentifier(QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"));
    // Flips one bit of the encrypted sms.db, leaving its size unchanged.
    QByteArray bytes = readFixtureFile(stored);
    bytes[30] = char(bytes[30] ^ 1);
    ASSERT_TRUE(writeFixtureFile(stored, bytes));
    const ToolRun run = tool({"--extract", "Library/SMS/sms.db", "-s", phone.udid()},
                             {"ORVANE_BACKUP_PASSWORD", "pw"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.output().contains("damaged")) << run.output().constData();
    // The refused extraction must not leave a partly written sms.db behind.
    EXPECT_FALSE(QFileInfo::exists(Locations::backupRoot() + QStringLiteral("/sms.db")));
}

TEST_F(BackupTool, LockedDeviceFailsWithTheLockedError)
{
    SimulatedBackupDevice phone = device(QStringLiteral("locked-phone"));
    phone.locked();
    add(phone);
    const ToolRun run = tool({"--backup", "--target", phone.udid()});
    EXPECT_NE(run.exitCode, 0);
    // The locked device's error must carry this domain and code, compared in lower case.
    EXPECT_TRUE(run.output().toLower().contains("mberrordomain/208")) << run.output().constData();
    // A failed backup must not create the device's folder.
    EXPECT_FALSE(QFileInfo::exists(backupFolder(phone.udid())));
}

TEST_F(BackupTool, ReadsAManifestDbBackup)
{
    // A backup in the Manifest.db layout is built on disk directly, so no simulated device is
    // involved.
    const QString udid = QStringLiteral("00008030-001A2B3C4D5E6F70");
    ManifestDbBackupBuilder builder(backupFolder(udid));
    const QList<SimulatedBackupDevice::File> files = {
        {QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"),
         QByteArray("modern messages")},
        {QStringLiteral("AppDomainGroup-group.com.apple.notes"), QStringLiteral("NoteStore.sqlite"),
         QByteArray(100000, 'N')},
        {QStringLiteral("MediaDomain"), QStringLiteral("Library/SMS/Attachments/0a/x,y,z.heic"),
         QByteArray("pic")},
    };
    // A directory row in the manifest is not listed as a file, so the listing holds exactly the
    // three files.
    builder.directory(QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS"));
    for (const auto& file : files)
        builder.file(file.domain, file.relativePath, file.content);
    builder.write();

    const ToolRun listing = runBackupTool({"--list", "--source", udid, "--target", udid});
    ASSERT_EQ(listing.exitCode, 0) << listing.output().constData();
    const QList<QStringList> lines = listingLines(listing.out);
    ASSERT_EQ(lines.size(), files.size());
    for (const auto& file : files) {
        SCOPED_TRACE(file.relativePath.toStdString());
        const QString id = backupFileIdentifier(file.domain, file.relativePath);
        // In this layout a stored file sits in a subfolder named after the first two characters of
        // its identifier, e.g. "abcd…" at "ab/abcd…", and that path is what the listing and
        // --filename report.
        const QString stored = id.left(2) + QLatin1Char('/') + id;
        bool listed = false;
        for (const QStringList& fields : lines) {
            if (fields.at(0) == stored) {
                listed = true;
                EXPECT_EQ(fields.at(11), file.domain);
                EXPECT_EQ(fields.mid(12).join(QLatin1Char(',')), file.relativePath);
                EXPECT_EQ(fields.at(2).toLongLong(), file.content.size());
            }
        }
        EXPECT_TRUE(listed);
        const ToolRun name =
            runBackupTool({"--filename", file.relativePath, "-s", udid, "-D", file.domain});
        EXPECT_EQ(name.out.trimmed(), stored.toLatin1());
        const QString extracted = Locations::backupRoot() + QLatin1Char('/')
            + file.relativePath.section(QLatin1Char('/'), -1);
        const ToolRun run =
            runBackupTool({"--extract", file.relativePath, "-D", file.domain, "-s", udid});
        ASSERT_EQ(run.exitCode, 0) << run.output().constData();
        EXPECT_EQ(readFixtureFile(extracted), file.content);
        QFile::remove(extracted);
    }
    // The domain decides: the same path in another domain is not there.
    EXPECT_NE(runBackupTool({"--extract", "Library/SMS/sms.db", "-D", "MediaDomain", "-s", udid})
                  .exitCode,
              0);
}

// A damaged Manifest.plist (the only file that says whether a backup is
// encrypted) is said on standard error; the listing, on standard output, still
// comes from the manifest.
TEST_F(BackupTool, ADamagedManifestPlistIsSaid)
{
    // A one-file backup whose Manifest.plist is replaced by four kinds of damage in turn; the file
    // list itself stays intact.
    const QString udid = QStringLiteral("damaged-manifest-plist");
    ManifestDbBackupBuilder builder(backupFolder(udid));
    builder.file(QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"), "messages");
    builder.write();
    const QString plist = backupFolder(udid) + QStringLiteral("/Manifest.plist");
    const QByteArray whole = readFixtureFile(plist);
    const struct {
        const char* name;
        QByteArray bytes;
    } damage[] = {
        {"empty", QByteArray()},
        {"random", QByteArray(300, '\x9c')},
        {"cut short", whole.isEmpty() ? QByteArray("bplist00") : whole.left(whole.size() / 2)},
        {"not a dictionary",
         QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\">"
                    "<array/></plist>")},
    };
    // Every damage still gives exit status 0 and the one listed file, with the warning on standard
    // error only.
    for (const auto& d : damage) {
        SCOPED_TRACE(d.name);
        ASSERT_TRUE(writeFixtureFile(plist, d.bytes));
        const ToolRun listing = runBackupTool({"--list", "--source", udid, "--target", udid});
        EXPECT_EQ(listing.exitCode, 0) << listing.output().constData();
        EXPECT_TRUE(listing.err.contains("warning: the backup's Manifest.plist cannot be read"))
            << listing.err.constData();
        EXPECT_EQ(listingLines(listing.out).size(), 1) << listing.out.constData();
    }
    // A whole one says nothing.
    ASSERT_TRUE(writeFixtureFile(plist, whole));
    const ToolRun listing = runBackupTool({"--list", "--source", udid, "--target", udid});
    EXPECT_EQ(listing.exitCode, 0);
    EXPECT_FALSE(listing.err.contains("Manifest.plist")) << listing.err.constData();
}

TEST_F(BackupTool, EncryptedManifestDbFailsClearly)
{
    // The encrypted flag is set but the plist holds no key bag, so the outcome depends only on
    // whether a password is given.
    const QString udid = QStringLiteral("encrypted-modern");
    ManifestDbBackupBuilder(backupFolder(udid)).encrypted().write();
    // Its Manifest.plist has no key bag: without a password that is a
    // missing password, with one a backup in a form the tool cannot read.
    QProcessEnvironment withPassword;
    withPassword.insert(QStringLiteral("ORVANE_BACKUP_PASSWORD"), QStringLiteral("secret"));
    for (const QStringList& arguments :
         {QStringList{"--extract", "Library/SMS/sms.db", "-s", udid},
          QStringList{"--list", "--source", udid, "--target", udid},
          QStringList{"--filename", "Library/SMS/sms.db", "-s", udid}}) {
        // Without a password each of extract, list and filename exits with status 3 and asks for
        // one.
        const ToolRun run = runBackupTool(arguments, QProcessEnvironment());
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_TRUE(run.err.contains("password is needed")) << run.output().constData();
        // With a password each exits with status 1 and says the key bag is missing.
        const ToolRun given = runBackupTool(arguments, withPassword);
        EXPECT_EQ(given.exitCode, 1);
        EXPECT_TRUE(given.err.contains("holds no key bag")) << given.output().constData();
    }
}

// Manifest entries that name something outside the backup are never listed,
// extracted or followed; neither generation writes anything outside the root.
TEST_F(BackupTool, HostileManifestEntriesAreRefused)
{
    // Parent references, an absolute path, an empty path, a traversal in the middle, a newline and
    // commas that could forge an extra listing row, and "./x".
    const QStringList hostile = {QStringLiteral(".."),
                                 QStringLiteral("../../outside.txt"),
                                 QStringLiteral("/etc/passwd"),
                                 QString(),
                                 QStringLiteral("Library/../../../x"),
                                 QStringLiteral("a\nb,HomeDomain,fake"),
                                 QStringLiteral("./x")};
    const QString modern = QStringLiteral("hostile-modern");
    ManifestDbBackupBuilder builder(backupFolder(modern));
    builder.file(QStringLiteral("HomeDomain"), QStringLiteral("Library/good.db"),
                 QByteArray("good"));
    for (const QString& path : hostile)
        builder.file(QStringLiteral("HomeDomain"), path, QByteArray("evil"));
    // A row whose stored-file identifier itself climbs out of the backup, under an
    // ordinary-looking path.
    builder.row(QStringLiteral("../../../../etc/passwd"), QStringLiteral("HomeDomain"),
                QStringLiteral("Library/byid.db"), 1);
    // A traversal hidden in the domain rather than the path.
    builder.file(QStringLiteral("../HomeDomain"), QStringLiteral("Library/x.db"),
                 QByteArray("evil"));
    builder.write();

    const QString flat = QStringLiteral("hostile-flat");
    MbdbBuilder records;
    // The flat backup gets the same hostile paths in Manifest.mbdb, each with a stored file
    // written under its identifier.
    records.record(QByteArrayLiteral("HomeDomain"), QByteArrayLiteral("Library/good.db"), 0x81A4,
                   4);
    ASSERT_TRUE(writeFixtureFile(
        backupFolder(flat) + QLatin1Char('/')
            + backupFileIdentifier(QStringLiteral("HomeDomain"), QStringLiteral("Library/good.db")),
        "good"));
    for (const QString& path : hostile) {
        records.record(QByteArrayLiteral("HomeDomain"), path.toUtf8(), 0x81A4, 4);
        writeFixtureFile(backupFolder(flat) + QLatin1Char('/')
                             + backupFileIdentifier(QStringLiteral("HomeDomain"), path),
                         "evil");
    }
    // The explicit length 15 keeps the NUL inside the path.
    records.record(QByteArrayLiteral("HomeDomain"), QByteArray("Library/nul\0.db", 15), 0x81A4, 4);
    ASSERT_TRUE(writeFixtureFile(backupFolder(flat) + QStringLiteral("/Manifest.mbdb"),
                                 records.manifest()));

    // Snapshot of everything under the test home, so any file written anywhere by the runs below
    // shows up in the comparison.
    const QSet<QString> before = filesBelow(TestEnvironment::home());
    for (const QString& udid : {modern, flat}) {
        SCOPED_TRACE(udid.toStdString());
        const ToolRun listing = runBackupTool({"--list", "--source", udid, "--target", udid});
        ASSERT_EQ(listing.exitCode, 0) << listing.output().constData();
        const QList<QStringList> lines = listingLines(listing.out);
        // Only the good file may be listed; every other entry is left out, and standard error says
        // so.
        ASSERT_EQ(lines.size(), 1) << listing.out.constData();
        EXPECT_EQ(lines.first().at(12), QStringLiteral("Library/good.db"));
        EXPECT_TRUE(listing.err.contains("Left out")) << listing.err.constData();
        // Extracting any hostile path, or the row with the hostile identifier, must fail.
        for (const QString& path : hostile + QStringList{QStringLiteral("Library/byid.db")}) {
            const ToolRun run = runBackupTool({"--extract", path, "-s", udid});
            EXPECT_NE(run.exitCode, 0) << path.toStdString();
        }
    }
    EXPECT_EQ(filesBelow(TestEnvironment::home()), before);
}

TEST_F(BackupTool, HostilePathsOnTheCommandLineWriteNothing)
{
    // Paths on the command line that climb out, name a folder, end in a slash or hold an empty
    // part must all fail to extract and write nothing.
    const SimulatedBackupDevice phone = device(QStringLiteral("path-phone"));
    add(phone);
    ASSERT_EQ(tool({"--backup", "--target", phone.udid()}).exitCode, 0);
    const QSet<QString> before = filesBelow(TestEnvironment::home());
    for (const QString& path :
         {QStringLiteral(".."), QStringLiteral("/"), QStringLiteral("Library/SMS/.."),
          QStringLiteral("Library/SMS/"), QStringLiteral("../plain-phone/Manifest.plist"),
          QStringLiteral("Library//SMS/sms.db")}) {
        const ToolRun run = tool({"--extract", path, "-s", phone.udid()});
        EXPECT_NE(run.exitCode, 0) << path.toStdString();
    }
    // A device identifier is a folder name and nothing more.
    for (const QString& udid :
         {QStringLiteral(".."), QStringLiteral("../x"), QStringLiteral(".hidden"), QString()})
        EXPECT_EQ(tool({"--list", "--source", udid, "--target", udid}).exitCode, 2)
            << udid.toStdString();
    // The extracted name may not replace a folder (another device's backup).
    ASSERT_TRUE(QDir().mkpath(Locations::backupRoot() + QStringLiteral("/sms.db")));
    EXPECT_NE(tool({"--extract", "Library/SMS/sms.db", "-s", phone.udid()}).exitCode, 0);
    EXPECT_TRUE(QFileInfo(Locations::backupRoot() + QStringLiteral("/sms.db")).isDir());
    // Removed so that the home snapshot comparison below sees only what the tool wrote.
    QDir(Locations::backupRoot() + QStringLiteral("/sms.db")).removeRecursively();
    EXPECT_EQ(filesBelow(TestEnvironment::home()), before);
}

TEST_F(BackupTool, DamagedManifestsFailClearly)
{
    // A correct one-record manifest, the base for the cut and extended cases.
    const QByteArray good =
        MbdbBuilder()
            .record(QByteArrayLiteral("HomeDomain"), QByteArrayLiteral("Library/SMS/sms.db"))
            .manifest();
    struct Damage {
        const char* name;
        QByteArray bytes;
        const char* says;
    };
    // An empty file or a wrong header must be called not a manifest. A correct header followed by
    // bad data must be called damaged: cut records, a record whose length runs past the end, or
    // bytes of 0xFF.
    const QList<Damage> damages = {
        {"empty", QByteArray(), "not a backup manifest"},
        {"wrong magic", QByteArray("MBDB\x05\x00", 6), "not a backup manifest"},
        {"truncated record", good.left(good.size() - 3), "damaged"},
        {"length past the end",
         good
             + QByteArray("\x40\x00"
                          "HomeDomain",
                          12),
         "damaged"},
        {"garbage", QByteArray(300, '\xFF').prepend("mbdb\x05\x00"), "damaged"},
    };
    int n = 0;
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        // One backup folder per case, "damaged-0" to "damaged-4", so the cases cannot mix.
        const QString udid = QStringLiteral("damaged-%1").arg(n++);
        ASSERT_TRUE(
            writeFixtureFile(backupFolder(udid) + QStringLiteral("/Manifest.mbdb"), damage.bytes));
        for (const QStringList& arguments :
             {QStringList{"--list", "--source", udid, "--target", udid},
              QStringList{"--extract", "Library/SMS/sms.db", "-s", udid}}) {
            // An empty environment: no simulated devices and no password, so only the manifest on
            // disk decides.
            const ToolRun run = runBackupTool(arguments, QProcessEnvironment());
            EXPECT_FALSE(run.crashed);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_TRUE(run.err.contains(damage.says)) << run.err.constData();
        }
    }
    // A Manifest.db that is not a database.
    ASSERT_TRUE(writeFixtureFile(backupFolder(QStringLiteral("damaged-db"))
                                     + QStringLiteral("/Manifest.db"),
                                 QByteArray("SQLite format 3\0garbage", 23)));
    const ToolRun run =
        runBackupTool({"--list", "--source", "damaged-db", "--target", "damaged-db"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(run.err.isEmpty());
    // No backup at all.
    EXPECT_EQ(
        runBackupTool({"--list", "--source", "nothing-here", "--target", "nothing-here"}).exitCode,
        1);
}

TEST_F(BackupTool, ExtractsIntoTheFolderItIsGiven)
{
    const SimulatedBackupDevice phone = device(QStringLiteral("scratch-phone"));
    add(phone);
    ASSERT_EQ(tool({"--backup", "--target", phone.udid()}).exitCode, 0);
    QTemporaryDir scratch;
    // ORVANE_EXTRACT_TO sends the extracted file into the given folder, and nothing is written to
    // the backup root.
    ASSERT_EQ(tool({"--extract", "Library/SMS/sms.db-wal", "-s", phone.udid()},
                   {"ORVANE_EXTRACT_TO", scratch.path()})
                  .exitCode,
              0);
    EXPECT_EQ(readFixtureFile(scratch.path() + QStringLiteral("/sms.db-wal")),
              QByteArray(5000, 'w'));
    EXPECT_FALSE(QFileInfo::exists(Locations::backupRoot() + QStringLiteral("/sms.db-wal")));
    const ToolRun relative = tool({"--extract", "Library/SMS/sms.db", "-s", phone.udid()},
                                  {"ORVANE_EXTRACT_TO", "relative/folder"});
    // A relative folder is refused, with a message naming it.
    EXPECT_NE(relative.exitCode, 0);
    EXPECT_TRUE(relative.err.contains("must be an absolute path: relative/folder"))
        << relative.err.constData();
}

// An extracted file gets its record's mode less the user's mask, as a copy
// does, not the tool's own private mask; the tool says nothing on standard
// error of a read that went well.
TEST_F(BackupTool, AnExtractedFileFollowsItsRecordAndTheUsersMask)
{
    // The same file is extracted under three masks in turn into one scratch folder, each run
    // replacing the last file.
    const SimulatedBackupDevice phone = device(QStringLiteral("mode-phone"));
    add(phone);
    ASSERT_EQ(tool({"--backup", "--target", phone.udid()}).exitCode, 0);
    QTemporaryDir scratch;
    for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(002)}) {
        SCOPED_TRACE(mask);
        // The child process inherits the mask in force when it starts, so it is set just before
        // the run and put back straight after.
        const mode_t before = ::umask(mask);
        const ToolRun run = tool({"--extract", "Library/SMS/sms.db-wal", "-s", phone.udid()},
                                 {"ORVANE_EXTRACT_TO", scratch.path()});
        ::umask(before);
        ASSERT_EQ(run.exitCode, 0) << run.output().constData();
        EXPECT_TRUE(run.err.isEmpty()) << run.err.constData();
        struct stat info {};
        ASSERT_EQ(
            ::stat(QFile::encodeName(scratch.path() + QStringLiteral("/sms.db-wal")).constData(),
                   &info),
            0);
        // The simulated device's records say 0644.
        EXPECT_EQ(info.st_mode & 0777, 0644 & ~mask);
        const ToolRun listing =
            tool({"--list", "--source", phone.udid(), "--target", phone.udid()});
        EXPECT_EQ(listing.exitCode, 0);
        EXPECT_TRUE(listing.err.isEmpty()) << listing.err.constData();
        // The listing prints each mode in octal with its file type, ",100644," for these plain
        // files.
        EXPECT_TRUE(listing.out.contains(",100644,")) << listing.out.constData();
    }
}

// An option the tool does not know is named in its refusal.
TEST_F(BackupTool, AnUnknownOptionIsNamed)
{
    // The unknown option is refused as a usage error, status 2, and its name is quoted in the
    // message.
    const ToolRun run = tool({"--unback", "U1"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains("Unknown option \"--unback\"")) << run.err.constData();
}

TEST_F(BackupTool, RestoresASimulatedDevice)
{
    // An encrypted backup is restored over a changed device file: without the password nothing
    // changes, with it the original 24 bytes come back.
    SimulatedBackupDevice phone = device(QStringLiteral("restore-phone"));
    phone.password(QStringLiteral("pw"));
    add(phone);
    ASSERT_EQ(tool({"--backup", "--target", phone.udid()}).exitCode, 0);
    const QString onDevice =
        phone.folder() + QStringLiteral("/backup/HomeDomain/Library/SMS/sms.db");
    ASSERT_TRUE(writeFixtureFile(onDevice, "changed on the device"));
    EXPECT_NE(tool({"--restore", "-s", phone.udid()}).exitCode, 0);
    EXPECT_EQ(readFixtureFile(onDevice), QByteArray("changed on the device"));
    const ToolRun run = tool({"--restore", "-s", phone.udid()}, {"ORVANE_BACKUP_PASSWORD", "pw"});
    ASSERT_EQ(run.exitCode, 0) << run.output().constData();
    EXPECT_EQ(readFixtureFile(onDevice), QByteArray("SQLite format 3\0messages", 24));
}

// A link on the device that leads out must not let the restore make even a
// folder outside the device before it refuses.
TEST_F(BackupTool, ARestoreThroughALinkThatLeadsOutMakesNothingOutside)
{
    // The device's Library folder is replaced by a link to a temporary folder; the restore must
    // refuse, say so, and create nothing at all there.
    SimulatedBackupDevice phone = device(QStringLiteral("restore-link"));
    add(phone);
    ASSERT_EQ(tool({"--backup", "--target", phone.udid()}).exitCode, 0);
    QTemporaryDir outside;
    const QString library = phone.folder() + QStringLiteral("/backup/HomeDomain/Library");
    ASSERT_TRUE(QDir(library).removeRecursively());
    ASSERT_TRUE(QFile::link(outside.path(), library));

    const ToolRun run = tool({"--restore", "-s", phone.udid()});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.output().contains("outside the device")) << run.output().constData();
    EXPECT_TRUE(filesBelow(outside.path()).isEmpty())
        << filesBelow(outside.path()).values().join(", ").toStdString();
}

struct CommandLineCase {
    QStringList arguments;
    // Whether the tool takes these arguments as a valid form; anything but exit status 2 counts as
    // accepted.
    bool accepted;
};

void PrintTo(const CommandLineCase& c, std::ostream* os)
{
    *os << '"' << c.arguments.join(' ').toStdString() << '"';
}

// Uses no fixture, so no devices exist; an accepted form may still fail on the missing backup as
// long as it does not exit with status 2.
class BackupToolCommandLines : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(BackupToolCommandLines, AcceptsExactlyTheToolsForms)
{
    const ToolRun run = runBackupTool(GetParam().arguments);
    EXPECT_FALSE(run.crashed);
    EXPECT_EQ(run.exitCode != 2, GetParam().accepted)
        << GetParam().arguments.join(' ').toStdString() << "\n"
        << run.output().constData();
}

// --p works with --extract, --password with --filename, --list and --restore, and neither the
// other way round. An empty --p value is allowed, --list needs equal source and target, a repeated
// -s is refused, no arguments are refused and --help is accepted.
INSTANTIATE_TEST_SUITE_P(
    Forms, BackupToolCommandLines,
    ::testing::Values(
        CommandLineCase{{"--extract", "Library/a.db", "-s", "U1"}, true},
        CommandLineCase{{"--extract", "Library/a.db", "-s", "U1", "--p", "W", "-D", "MediaDomain"},
                        true},
        CommandLineCase{{"--extract", "Library/a.db", "-D", "MediaDomain", "-s", "U1", "--p", ""},
                        true},
        CommandLineCase{
            {"--filename", "Library/a.db", "-s", "U1", "--password", "W", "-D", "MediaDomain"},
            true},
        CommandLineCase{{"--list", "--source", "U1", "--target", "U1"}, true},
        CommandLineCase{{"--list", "--source", "U1", "--target", "U1", "--password", "W"}, true},
        CommandLineCase{{"--restore", "-s", "U1", "--password", "W"}, true},
        CommandLineCase{{"--help"}, true}, CommandLineCase{{}, false},
        CommandLineCase{{"--backup"}, false}, CommandLineCase{{"--backup", "--target"}, false},
        CommandLineCase{{"--extract", "-s", "U1"}, false},
        CommandLineCase{{"--extract", "Library/a.db", "-s", "U1", "--password", "W"}, false},
        CommandLineCase{{"--filename", "Library/a.db", "-s", "U1", "--p", "W"}, false},
        CommandLineCase{{"--list", "--source", "U1"}, false},
        CommandLineCase{{"--list", "--source", "U1", "--target", "U2"}, false},
        CommandLineCase{{"--extract", "Library/a.db", "-s", "U1", "-s", "U2"}, false},
        CommandLineCase{{"--unback", "U1"}, false}));

} // namespace
