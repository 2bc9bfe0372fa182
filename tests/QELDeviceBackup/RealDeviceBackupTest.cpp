#include <csignal>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "BackupFixtures.h"
#include "Clock.h"
#include "Locations.h"
#include "Processes.h"
#include "WaitUntil.h"

namespace {

// A stand-in for idevicebackup2 on the PATH: a shell script written per test.
class FakeIdeviceBackup2 : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_bin.isValid()); }

    void script(const QByteArray& body)
    {
        const QString path = m_bin.path() + QStringLiteral("/idevicebackup2");
        ASSERT_TRUE(writeFixtureFile(path, "#!/bin/sh\n" + body));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"),
                   m_bin.path() + QLatin1Char(':') + qEnvironmentVariable("PATH"));
        env.insert(QStringLiteral("ORVANE_SIMULATED_DEVICES"), QString());
        env.insert(QStringLiteral("FAKE_LOG"), m_bin.path() + QStringLiteral("/arguments"));
        env.insert(QStringLiteral("ORVANE_BACKUP_PASSWORD"), QStringLiteral("hunter2"));
        return env;
    }

    QString loggedArguments() const
    {
        return QString::fromUtf8(readFixtureFile(m_bin.path() + QStringLiteral("/arguments")));
    }

    QTemporaryDir m_bin;
};

// Writes the Status.plist of a finished backup, as idevicebackup2 does.
const QByteArray kFinishedBackup =
    "echo \"$@\" > \"$FAKE_LOG\"\n"
    "mkdir -p \"$4/$2\"\n"
    "printf '<?xml version=\"1.0\"?><plist "
    "version=\"1.0\"><dict><key>SnapshotState</key><string>finished</string></dict></plist>' > "
    "\"$4/$2/Status.plist\"\n";

TEST_F(FakeIdeviceBackup2, RealDeviceIsBackedUpWithoutThePasswordOnAnyCommandLine)
{
    script(kFinishedBackup + "echo Backup Successful.\n");
    const ToolRun run = runBackupTool({"--backup", "--target", "real-udid"}, environment());
    ASSERT_EQ(run.exitCode, 0) << run.output().constData();
    EXPECT_EQ(loggedArguments().trimmed(),
              QStringLiteral("--udid real-udid backup ") + Locations::backupRoot());
    EXPECT_FALSE(loggedArguments().contains(QStringLiteral("hunter2")));
    EXPECT_TRUE(run.output().contains("Backup Successful."));
}

TEST_F(FakeIdeviceBackup2, LongOutputIsDrainedWhileItRuns)
{
    // 4 MB of output: a tool whose pipe is not read would block forever.
    script(kFinishedBackup + "head -c 4000000 /dev/zero | tr '\\0' 'x'\n");
    const ToolRun run = runBackupTool({"--backup", "--target", "chatty-udid"}, environment());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_GE(run.out.size(), 4000000);
}

struct LockedCase {
    const char* name;
    QByteArray body;
    bool locked;
};

void PrintTo(const LockedCase& c, std::ostream* os) { *os << c.name; }

class LockedRealDevice : public FakeIdeviceBackup2,
                         public ::testing::WithParamInterface<LockedCase> {};

TEST_P(LockedRealDevice, FailureSaysWhetherTheDeviceIsLocked)
{
    script(GetParam().body);
    const ToolRun run = runBackupTool({"--backup", "--target", "locked-udid"}, environment());
    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(run.output().toLower().contains("mberrordomain/208"), GetParam().locked)
        << run.output().constData();
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, LockedRealDevice,
    ::testing::Values(
        LockedCase{"lockdown refuses",
                   "echo 'ERROR: Could not connect to lockdownd, error code -17'\nexit 255\n",
                   true},
        LockedCase{"device reports 208",
                   "echo 'ErrorCode 208: Device locked (MBErrorDomain/208)'\nexit 1\n", true},
        LockedCase{"other failure",
                   "echo 'ERROR: Could not start service com.apple.mobilebackup2.'\nexit 255\n",
                   false},
        LockedCase{"success without a finished backup", "echo done\nexit 0\n", false}));

TEST_F(FakeIdeviceBackup2, ProcessListSeesTheRunningTool)
{
    const QString fifo = m_bin.path() + QStringLiteral("/release");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    script(kFinishedBackup + "read line < \"" + QFile::encodeName(fifo) + "\"\n");

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(environment());
    process.setProcessEnvironment(env);
    process.start(
        backupToolPath(),
        {QStringLiteral("--backup"), QStringLiteral("--target"), QStringLiteral("listed-udid")});
    ASSERT_TRUE(process.waitForStarted());

    QVariantMap found;
    bool backupChildSeen = false;
    for (int attempt = 0; attempt < 2000 && (found.isEmpty() || !backupChildSeen); ++attempt) {
        for (const QVariant& entry : GetProcessInfoList()) {
            const QVariantMap map = entry.toMap();
            if (map.value(QStringLiteral("processID")).toLongLong() == process.processId())
                found = map;
            if (map.value(QStringLiteral("processName")).toString()
                == QLatin1String("idevicebackup2"))
                backupChildSeen = true;
        }
        if (found.isEmpty() || !backupChildSeen)
            Clock::sleepFor(std::chrono::milliseconds(100));
    }
    // Linux keeps 15 characters of a command name.
    EXPECT_EQ(found.value(QStringLiteral("processName")).toString(),
              QStringLiteral("orvane-mobileba"));
    EXPECT_EQ(found.value(QStringLiteral("userID")).toULongLong(), quint64(getuid()));
    EXPECT_FALSE(found.value(QStringLiteral("userName")).toString().isEmpty());
    EXPECT_TRUE(GetProcessArguments(static_cast<pid_t>(process.processId()))
                    .contains(QStringLiteral("listed-udid")));
    EXPECT_TRUE(backupChildSeen);

    const int release = open(QFile::encodeName(fifo).constData(), O_WRONLY);
    ASSERT_GE(release, 0);
    ASSERT_EQ(write(release, "go\n", 3), 3);
    close(release);
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0);
}

// How a run of idevicebackup2 over an existing backup ends, after it has
// changed that backup in place part-way.
struct InPlaceCase {
    const char* name;
    QByteArray end;     // the stand-in's last lines
    int stopTool;       // 0, or the signal the tool gets while the stand-in waits
    bool newBackupKept; // false: the previous one is back
    // A fault the tool meets after idevicebackup2 has ended: a rename that
    // fails (ORVANE_BACKUP_FAIL_RENAME) or a point where it is killed
    // (ORVANE_BACKUP_KILL_AT).
    const char* faultVariable = nullptr;
    const char* fault = nullptr;
    // The signal goes to the tool's whole process group, idevicebackup2
    // among it, as Ctrl+C or a closed terminal sends it.
    bool toGroup = false;
};

void PrintTo(const InPlaceCase& c, std::ostream* os) { *os << c.name; }

// Whether a process runs (a zombie has ended; nothing may reap it here).
bool processRuns(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype state = text.lastIndexOf(')') + 2;
    return state > 1 && state < text.size() && text[state] != 'Z' && text[state] != 'X';
}

class InPlaceBackup : public FakeIdeviceBackup2,
                      public ::testing::WithParamInterface<InPlaceCase> {};

TEST_P(InPlaceBackup, LeavesThePreviousBackupWholeUnlessTheNewOneIsFinished)
{
    const InPlaceCase& c = GetParam();
    const QString udid = QStringLiteral("in-place-phone");
    const QString folder = Locations::backupRoot() + QLatin1Char('/') + udid;
    const QString home = QStringLiteral("HomeDomain");
    ManifestDbBackupBuilder(folder)
        .file(home, QStringLiteral("Library/SMS/sms.db"), "previous messages")
        .file(home, QStringLiteral("Library/Notes/notes.sqlite"), "previous notes")
        .file(home, QStringLiteral("Library/Calendar/Calendar.sqlitedb"), "unchanged calendar")
        .write();
    // Files idevicebackup2 writes in place: Info.plist, and whatever the
    // device names as the target of a copy.
    ASSERT_TRUE(writeFixtureFile(folder + QStringLiteral("/Info.plist"), "previous info"));
    ASSERT_TRUE(
        writeFixtureFile(folder + QStringLiteral("/Snapshot/Manifest.plist"), "previous copy"));
    const QMap<QString, QByteArray> previous = folderContents(folder);
    const auto stored = [&](const char* path) {
        const QString id = backupFileIdentifier(home, QString::fromLatin1(path));
        return QFile::encodeName(id.left(2) + QLatin1Char('/') + id);
    };
    // What idevicebackup2 does to a backup it updates: removes files, writes
    // the ones it replaces as new files, rewrites the manifest and
    // Status.plist in place.
    // The stand-in notes its own pid, which `exec sleep` keeps: the check that
    // it ended looks at that process alone, not at every sleep on the machine
    // (other tests, run at the same time, have theirs).
    script(
        "echo $$ > \"$FAKE_LOG.pid\"\n"
        "echo \"$@\" > \"$FAKE_LOG\"\n"
        "d=\"$4/$2\"\n"
        "rm -f \"$d/"
        + stored("Library/Notes/notes.sqlite")
        + "\"\n"
          "rm -f \"$d/"
        + stored("Library/SMS/sms.db")
        + "\"\n"
          "echo newer messages > \"$d/"
        + stored("Library/SMS/sms.db")
        + "\"\n"
          "mkdir -p \"$d/ff\" && echo added > \"$d/ff/ffffffffffffffffffffffffffffffffffffffff\"\n"
          "echo half-written > \"$d/Manifest.db\"\n"
          "echo rewritten > \"$d/Info.plist\"\n"
          "echo copied over > \"$d/Snapshot/Manifest.plist\"\n"
          "printf '<plist version=\"1.0\"><dict><key>SnapshotState</key><string>new</string>"
          "</dict></plist>' > \"$d/Status.plist\"\n"
          "touch \"$FAKE_LOG.changed\"\n"
        + c.end);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(environment());
    if (c.faultVariable)
        env.insert(QString::fromLatin1(c.faultVariable), QString::fromLatin1(c.fault));
    const bool killedByFault =
        c.faultVariable && QByteArray(c.faultVariable) == QByteArray("ORVANE_BACKUP_KILL_AT");
    QProcess run;
    run.setProcessEnvironment(env);
    if (c.toGroup)
        run.setChildProcessModifier([] { ::setpgid(0, 0); });
    run.start(backupToolPath(), {QStringLiteral("--backup"), QStringLiteral("--target"), udid});
    ASSERT_TRUE(run.waitForStarted());
    if (c.stopTool) {
        ASSERT_TRUE(waitUntil([&] {
            return QFileInfo::exists(m_bin.path() + QStringLiteral("/arguments.changed"));
        }));
        ::kill(c.toGroup ? -static_cast<pid_t>(run.processId())
                         : static_cast<pid_t>(run.processId()),
               c.stopTool);
    }
    ASSERT_TRUE(run.waitForFinished(60000));
    const QByteArray output = run.readAllStandardOutput() + run.readAllStandardError();
    if (c.newBackupKept && killedByFault)
        EXPECT_EQ(run.exitStatus(), QProcess::CrashExit);
    else if (c.newBackupKept)
        EXPECT_EQ(run.exitCode(), 0) << output.constData();
    else
        EXPECT_TRUE(run.exitStatus() == QProcess::CrashExit || run.exitCode() != 0)
            << output.constData();
    // A stop it can handle (Ctrl+C, SIGTERM, a closed terminal) is said, and
    // the status is the shell's for that signal.
    if (c.stopTool && c.stopTool != SIGKILL) {
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.exitCode(), 128 + c.stopTool);
        EXPECT_TRUE(output.contains("stopped before idevicebackup2 had finished"))
            << output.constData();
        EXPECT_TRUE(output.contains("The previous backup of " + udid.toUtf8() + " is kept."))
            << output.constData();
    }
    // The stand-in ends with the tool, however the tool ends.
    bool pidKnown = false;
    const pid_t standIn = static_cast<pid_t>(
        readFixtureFile(m_bin.path() + QStringLiteral("/arguments.pid")).trimmed().toLongLong(
            &pidKnown));
    if (pidKnown) {
        EXPECT_TRUE(waitUntil([&] { return !processRuns(standIn); }))
            << "idevicebackup2 outlived the tool";
    }

    // Any next run of the tool (here a listing) first puts back what a killed
    // run could not.
    const ToolRun listing =
        runBackupTool({"--list", "--source", udid, "--target", udid}, environment());
    const QMap<QString, QByteArray> after = folderContents(folder);
    if (c.newBackupKept) {
        EXPECT_NE(after, previous);
        EXPECT_EQ(readFixtureFile(folder + QLatin1Char('/')
                                  + QString::fromLatin1(stored("Library/SMS/sms.db"))),
                  QByteArray("newer messages\n"));
    } else {
        EXPECT_EQ(listing.exitCode, 0) << listing.output().constData();
        EXPECT_EQ(after, previous);
    }
    EXPECT_EQ(QDir(Locations::backupRoot())
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{udid});
}

const QByteArray kFinishing =
    "printf '<plist version=\"1.0\"><dict><key>SnapshotState</key>"
    "<string>finished</string></dict></plist>' > \"$d/Status.plist\"\nexit 0\n";

INSTANTIATE_TEST_SUITE_P(
    Ends, InPlaceBackup,
    ::testing::Values(
        InPlaceCase{"Fails", "echo 'ERROR: Backup failed'\nexit 1\n", 0, false},
        InPlaceCase{"IsKilled", "kill -KILL $$\n", 0, false},
        InPlaceCase{"ToolIsStopped", "exec sleep 601\n", SIGTERM, false},
        InPlaceCase{"ToolIsInterrupted", "exec sleep 601\n", SIGINT, false},
        InPlaceCase{"ToolIsKilled", "exec sleep 601\n", SIGKILL, false},
        InPlaceCase{"ToolIsHungUp", "exec sleep 601\n", SIGHUP, false},
        InPlaceCase{"TerminalIsClosed", "exec sleep 601\n", SIGHUP, false, nullptr, nullptr, true},
        InPlaceCase{"CtrlCIsPressed", "exec sleep 601\n", SIGINT, false, nullptr, nullptr, true},
        // An idevicebackup2 that does not heed SIGTERM (one that spins on a
        // connection that is gone) ends with the tool all the same.
        InPlaceCase{"ToolIsKilledWhileIdevicebackup2IgnoresTerm", "trap '' TERM\nexec sleep 601\n",
                    SIGKILL, false},
        InPlaceCase{"ToolIsHungUpWhileIdevicebackup2IgnoresTerm", "trap '' TERM\nexec sleep 601\n",
                    SIGHUP, false},
        InPlaceCase{"Finishes",
                    "printf '<plist version=\"1.0\"><dict><key>SnapshotState</key>"
                    "<string>finished</string></dict></plist>' > \"$d/Status.plist\"\nexit 0\n",
                    0, true},
        // The new backup is finished and in its place once idevicebackup2
        // has ended: nothing after that puts the older one back.
        InPlaceCase{"FinishesButTheSnapshotCannotBeRenamed", kFinishing, 0, true,
                    "ORVANE_BACKUP_FAIL_RENAME", "done"},
        InPlaceCase{"FinishesAndTheToolIsKilledOnceIdevicebackup2HasEnded", kFinishing, 0, true,
                    "ORVANE_BACKUP_KILL_AT", "ended"},
        InPlaceCase{"FinishesAndTheToolIsKilledOnceThatIsRecorded", kFinishing, 0, true,
                    "ORVANE_BACKUP_KILL_AT", "finished"},
        InPlaceCase{"FinishesAndTheToolIsKilledWhileTheSnapshotGoes", kFinishing, 0, true,
                    "ORVANE_BACKUP_KILL_AT", "kept"},
        // Killed once idevicebackup2 is recorded but before it may start:
        // it never runs, and the previous backup stays as it was.
        InPlaceCase{"ToolIsKilledBeforeIdevicebackup2Starts", "exit 0\n", 0, false,
                    "ORVANE_BACKUP_KILL_AT", "recorded"}),
    [](const auto& info) { return std::string(info.param.name); });

// A previous backup that a run must keep whole, and the stand-in's lines
// that change it in place the way idevicebackup2 does.
class PreviousBackup : public FakeIdeviceBackup2 {
protected:
    void SetUp() override
    {
        FakeIdeviceBackup2::SetUp();
        ManifestDbBackupBuilder(folder())
            .file(kHome, QStringLiteral("Library/SMS/sms.db"), "previous messages")
            .file(kHome, QStringLiteral("Library/Notes/notes.sqlite"), "previous notes")
            .write();
        m_previous = folderContents(folder());
    }

    QString folder() const { return Locations::backupRoot() + QLatin1Char('/') + kUdid; }

public:
    static QByteArray stored(const char* path)
    {
        const QString id =
            backupFileIdentifier(QStringLiteral("HomeDomain"), QString::fromLatin1(path));
        return QFile::encodeName(id.left(2) + QLatin1Char('/') + id);
    }

protected:
    // Replaces a stored file by a new one, rewrites the manifest in place and
    // notes its own pid, then goes on with `rest`.
    void standIn(const QByteArray& rest)
    {
        script("d=\"$4/$2\"\n"
               "echo $$ > \"$FAKE_LOG.pid\"\n"
               "rm -f \"$d/"
               + stored("Library/SMS/sms.db")
               + "\"\n"
                 "echo newer messages > \"$d/"
               + stored("Library/SMS/sms.db")
               + "\"\n"
                 "echo half-written > \"$d/Manifest.db\"\n"
                 "touch \"$FAKE_LOG.changed\"\n"
               + rest);
    }

    bool changedBackup() const
    {
        return QFileInfo::exists(m_bin.path() + QStringLiteral("/arguments.changed"));
    }

    pid_t standInPid() const
    {
        return static_cast<pid_t>(
            readFixtureFile(m_bin.path() + QStringLiteral("/arguments.pid")).trimmed().toInt());
    }

    QStringList rootEntries() const
    {
        return QDir(Locations::backupRoot())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    static inline const QString kUdid = QStringLiteral("kept-phone");
    static inline const QString kHome = QStringLiteral("HomeDomain");
    QMap<QString, QByteArray> m_previous;
};

struct StallCase {
    const char* name;
    QByteArray rest; // what the stand-in does once it has changed the backup
};

void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

class StalledBackup : public PreviousBackup,
                      public ::testing::WithParamInterface<StallCase> {};

TEST_P(StalledBackup, EndsSayingTheDeviceStoppedAndKeepsThePreviousBackup)
{
    standIn(GetParam().rest);
    QProcessEnvironment env = environment();
    // Long enough for the stand-in to change the backup first on a busy machine.
    env.insert(QStringLiteral("ORVANE_BACKUP_STALL_MS"), QStringLiteral("1000"));
    env.insert(QStringLiteral("ORVANE_BACKUP_STOP_GRACE_MS"), QStringLiteral("200"));
    const ToolRun run = runBackupTool({"--backup", "--target", kUdid}, env);
    EXPECT_EQ(run.exitCode, 1) << run.output().constData();
    EXPECT_TRUE(run.out.contains("the device stopped sending the backup")) << run.out.constData();
    EXPECT_TRUE(changedBackup());
    EXPECT_FALSE(processRuns(standInPid())) << "idevicebackup2 outlived the tool";
    EXPECT_EQ(folderContents(folder()), m_previous);
    EXPECT_EQ(rootEntries(), QStringList{kUdid});
}

INSTANTIATE_TEST_SUITE_P(
    StandIns, StalledBackup,
    ::testing::Values(StallCase{"WaitsSilently", "exec sleep 599\n"},
                      // Only SIGKILL ends it (the ignored SIGTERM passes to sleep).
                      StallCase{"IgnoresSigterm", "trap '' TERM\nexec sleep 599\n"},
                      StallCase{"SaysSomethingThenNothing",
                                "echo 'Receiving files'\n"
                                "exec sleep 599\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the backup folder cannot be watched (the user's inotify instances
// are used up), a device that stops is still noticed by the silence.
TEST_F(PreviousBackup, AStallIsNoticedWhereTheFolderCannotBeWatched)
{
    standIn("echo 'Receiving files'\nexec sleep 599\n");
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("ORVANE_BACKUP_NO_FOLDER_WATCH"), QStringLiteral("1"));
    env.insert(QStringLiteral("ORVANE_BACKUP_STALL_MS"), QStringLiteral("1000"));
    env.insert(QStringLiteral("ORVANE_BACKUP_STOP_GRACE_MS"), QStringLiteral("200"));
    const ToolRun run = runBackupTool({"--backup", "--target", kUdid}, env);
    EXPECT_EQ(run.exitCode, 1) << run.output().constData();
    EXPECT_TRUE(run.out.contains("the device stopped sending the backup")) << run.out.constData();
    EXPECT_FALSE(processRuns(standInPid())) << "idevicebackup2 outlived the tool";
    EXPECT_EQ(folderContents(folder()), m_previous);
}

TEST_F(PreviousBackup, FilesArrivingWithoutAWordAreProgress)
{
    // Silent, but it writes a file every 0.15 s for 2.1 s, twice the stall
    // deadline (which only a gap of more than 1 s between two files reaches):
    // the backup goes on and finishes.
    standIn("for i in $(seq 14); do sleep 0.15; echo $i > \"$d/ff$i\"; done\n" + kFinishedBackup);
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("ORVANE_BACKUP_STALL_MS"), QStringLiteral("1000"));
    const ToolRun run = runBackupTool({"--backup", "--target", kUdid}, env);
    EXPECT_EQ(run.exitCode, 0) << run.output().constData();
    EXPECT_EQ(readFixtureFile(folder() + QStringLiteral("/ff14")), QByteArray("14\n"));
}

struct LingerCase {
    const char* name;
    QByteArray afterTerm; // what the stand-in does on SIGTERM
    QByteArray keepsOn;   // what it does meanwhile, by path into the backup
};

void PrintTo(const LingerCase& c, std::ostream* os) { *os << c.name; }

class LingeringIdevicebackup2 : public PreviousBackup,
                                public ::testing::WithParamInterface<LingerCase> {};

// The tool is killed while idevicebackup2 goes on writing into the backup by
// path. The next run (here the window's listing) must not put the previous
// backup back until that process has ended: else it writes into it.
TEST_P(LingeringIdevicebackup2, TheNextRunEndsItBeforePuttingThePreviousBackupBack)
{
    const LingerCase& c = GetParam();
    standIn("trap '" + c.afterTerm
            + "' TERM\n"
              "while :; do\n"
            + c.keepsOn
            + "sleep 0.05\n"
              "done\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(environment());
    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.start(backupToolPath(), {QStringLiteral("--backup"), QStringLiteral("--target"), kUdid});
    ASSERT_TRUE(tool.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return changedBackup(); }));
    ::kill(static_cast<pid_t>(tool.processId()), SIGKILL);
    ASSERT_TRUE(tool.waitForFinished(60000));

    QProcessEnvironment next = environment();
    next.insert(QStringLiteral("ORVANE_BACKUP_LINGER_MS"), QStringLiteral("300"));
    next.insert(QStringLiteral("ORVANE_BACKUP_STOP_GRACE_MS"), QStringLiteral("300"));
    const ToolRun listing = runBackupTool({"--list", "--source", kUdid, "--target", kUdid}, next);
    EXPECT_EQ(listing.exitCode, 0) << listing.output().constData();
    EXPECT_FALSE(processRuns(standInPid())) << "the listing left idevicebackup2 running";
    EXPECT_EQ(folderContents(folder()), m_previous)
        << folderContents(folder()).keys().join(QLatin1Char(' ')).toStdString() << " / "
        << m_previous.keys().join(QLatin1Char(' ')).toStdString() << listing.err.constData();
    EXPECT_EQ(rootEntries(), QStringList{kUdid});
}

INSTANTIATE_TEST_SUITE_P(
    StandIns, LingeringIdevicebackup2,
    ::testing::Values(
        // Writes on until SIGKILL.
        LingerCase{"WritesUntilKilled", "touch \"$FAKE_LOG.termed\"",
                   "n=\"$d/" + PreviousBackup::stored("Library/Notes/notes.sqlite")
                       + "\"\nrm -f \"$n\"; echo mixed > \"$n\"\n"
                         "echo mixed >> \"$d/Manifest.db\"\n"},
        // Writes one more file after SIGTERM, then ends by itself.
        LingerCase{"EndsAfterALastWrite", "rm -f \"$n\"; echo late > \"$n\"; exit 1",
                   "n=\"$d/" + PreviousBackup::stored("Library/Notes/notes.sqlite")
                       + "\"\n"
                         "echo mixed >> \"$d/Manifest.db\"\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PreviousBackup, ASnapshotThatCannotBePutBackYetIsKeptForTheNextRun)
{
    standIn("exec sleep 597\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(environment());
    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.start(backupToolPath(), {QStringLiteral("--backup"), QStringLiteral("--target"), kUdid});
    ASSERT_TRUE(tool.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return changedBackup(); }));
    ::kill(static_cast<pid_t>(tool.processId()), SIGKILL);
    ASSERT_TRUE(tool.waitForFinished(60000));
    ASSERT_TRUE(waitUntil([&] { return !processRuns(standInPid()); }));

    // The first listing cannot put the snapshot back; the second one does.
    QProcessEnvironment failing = environment();
    failing.insert(QStringLiteral("ORVANE_BACKUP_FAIL_RENAME"), QStringLiteral("tidy-back"));
    runBackupTool({"--list", "--source", kUdid, "--target", kUdid}, failing);
    EXPECT_NE(folderContents(folder()), m_previous);
    const ToolRun listing =
        runBackupTool({"--list", "--source", kUdid, "--target", kUdid}, environment());
    EXPECT_EQ(listing.exitCode, 0) << listing.output().constData();
    EXPECT_EQ(folderContents(folder()), m_previous);
    EXPECT_EQ(rootEntries(), QStringList{kUdid});
}

// idevicebackup2 1.3.0 ends with 0 after "Backup Failed." too; the finished
// Status.plist of the previous backup is then still there and says nothing
// of this run.
TEST_F(PreviousBackup, ASuccessWithoutANewStatusKeepsThePreviousBackupAndFails)
{
    standIn("echo 'Backup Failed.'\nexit 0\n");
    const ToolRun run = runBackupTool({"--backup", "--target", kUdid}, environment());
    EXPECT_EQ(run.exitCode, 1) << run.output().constData();
    EXPECT_TRUE(run.out.contains("ended without a finished backup")) << run.out.constData();
    EXPECT_TRUE(changedBackup());
    EXPECT_EQ(folderContents(folder()), m_previous);
    EXPECT_EQ(rootEntries(), QStringList{kUdid});
}

// Two backups of one device started together: one runs, the other says a
// backup is running and leaves it alone, however their starts interleave.
TEST_F(PreviousBackup, OfTwoBackupsStartedAtOnceExactlyOneRuns)
{
    const QString release = m_bin.path() + QStringLiteral("/release");
    standIn("echo started >> \"$FAKE_LOG.starts\"\n"
            "while [ ! -e \""
            + QFile::encodeName(release)
            + "\" ]; do sleep 0.02; done\n"
              "printf '<plist version=\"1.0\"><dict><key>SnapshotState</key>"
              "<string>finished</string></dict></plist>' > \"$d/Status.plist\"\n"
              "exit 0\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(environment());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        QFile::remove(release);
        QFile::remove(m_bin.path() + QStringLiteral("/arguments.starts"));
        QProcess first;
        QProcess second;
        for (QProcess* tool : {&first, &second}) {
            tool->setProcessEnvironment(env);
            tool->start(backupToolPath(),
                        {QStringLiteral("--backup"), QStringLiteral("--target"), kUdid});
        }
        ASSERT_TRUE(first.waitForStarted());
        ASSERT_TRUE(second.waitForStarted());
        ASSERT_TRUE(waitUntil([&] {
            return first.state() == QProcess::NotRunning || second.state() == QProcess::NotRunning;
        }));
        ASSERT_TRUE(writeFixtureFile(release, "go"));
        for (QProcess* tool : {&first, &second})
            ASSERT_TRUE(tool->state() == QProcess::NotRunning || tool->waitForFinished(60000));
        QProcess& refused = first.exitCode() != 0 ? first : second;
        QProcess& ran = &refused == &first ? second : first;
        const QByteArray refusedOutput = refused.readAll();
        EXPECT_EQ(ran.exitCode(), 0) << ran.readAll().constData();
        EXPECT_EQ(refused.exitCode(), 1);
        EXPECT_TRUE(refusedOutput.contains("a backup of " + kUdid.toUtf8() + " is already running"))
            << refusedOutput.constData();
        EXPECT_EQ(readFixtureFile(m_bin.path() + QStringLiteral("/arguments.starts")),
                  QByteArray("started\n"));
        EXPECT_EQ(rootEntries(), QStringList{kUdid});
    }
}

// An idevicebackup2 that this tool did not start (run by hand) backs the
// device up: a second backup is refused at once, not once the first ends,
// and the backup is left alone.
TEST_F(PreviousBackup, ABackupWhileAnotherIdevicebackup2BacksTheDeviceUpIsRefusedAtOnce)
{
    script("while :; do sleep 0.05; done\n");
    QProcess byHand;
    byHand.start(m_bin.path() + QStringLiteral("/idevicebackup2"),
                 {QStringLiteral("--udid"), kUdid, QStringLiteral("backup"),
                  Locations::backupRoot()});
    ASSERT_TRUE(byHand.waitForStarted());
    ASSERT_TRUE(waitUntil([&] {
        return GetProcessArguments(static_cast<pid_t>(byHand.processId())).contains(kUdid);
    }));
    const ToolRun run = runBackupTool({"--backup", "--target", kUdid}, environment());
    byHand.kill();
    byHand.waitForFinished();
    EXPECT_EQ(run.exitCode, 1) << run.output().constData();
    EXPECT_TRUE(run.out.contains("a backup of " + kUdid.toUtf8() + " is already running"))
        << run.out.constData();
    EXPECT_EQ(folderContents(folder()), m_previous);
    EXPECT_EQ(rootEntries(), QStringList{kUdid});
}

struct UnsettledCase {
    const char* name;
    QByteArray keepsOn; // what the killed run's idevicebackup2 does meanwhile
    bool ends;          // whether it has ended before the next backup starts
};

void PrintTo(const UnsettledCase& c, std::ostream* os) { *os << c.name; }

class UnsettledRun : public PreviousBackup, public ::testing::WithParamInterface<UnsettledCase> {};

// A killed run is tidied up only by a run that holds the backup folder
// alone. A backup that starts while another run shares the folder (here the
// test holds the shared lock) must not snapshot the changed backup or start
// a second idevicebackup2 over the first's record.
TEST_P(UnsettledRun, ANewBackupWaitsUntilTheCutShortOneIsTidiedUp)
{
    const UnsettledCase& c = GetParam();
    standIn(c.keepsOn);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(environment());
    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.start(backupToolPath(), {QStringLiteral("--backup"), QStringLiteral("--target"), kUdid});
    ASSERT_TRUE(tool.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return changedBackup(); }));
    ::kill(static_cast<pid_t>(tool.processId()), SIGKILL);
    ASSERT_TRUE(tool.waitForFinished(60000));
    if (c.ends) {
        ASSERT_TRUE(waitUntil([&] { return !processRuns(standInPid()); }));
    }

    // The next backup's idevicebackup2 would finish at once.
    script(kFinishedBackup);
    const int root = ::open(QFile::encodeName(Locations::backupRoot()).constData(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(root, 0);
    ASSERT_EQ(::flock(root, LOCK_SH), 0);
    const ToolRun backup = runBackupTool({"--backup", "--target", kUdid}, environment());
    ::close(root);
    EXPECT_EQ(backup.exitCode, 1) << backup.output().constData();
    EXPECT_TRUE(backup.out.contains("is not tidied up yet")) << backup.out.constData();

    QProcessEnvironment next = environment();
    next.insert(QStringLiteral("ORVANE_BACKUP_LINGER_MS"), QStringLiteral("300"));
    next.insert(QStringLiteral("ORVANE_BACKUP_STOP_GRACE_MS"), QStringLiteral("300"));
    const ToolRun listing = runBackupTool({"--list", "--source", kUdid, "--target", kUdid}, next);
    EXPECT_EQ(listing.exitCode, 0) << listing.output().constData();
    EXPECT_FALSE(processRuns(standInPid())) << "the listing left idevicebackup2 running";
    EXPECT_EQ(folderContents(folder()), m_previous) << listing.err.constData();
    EXPECT_EQ(rootEntries(), QStringList{kUdid});
}

INSTANTIATE_TEST_SUITE_P(
    StandIns, UnsettledRun,
    ::testing::Values(
        UnsettledCase{"IdeviceBackup2StillWrites",
                      "trap 'touch \"$FAKE_LOG.termed\"' TERM\n"
                      "while :; do\n"
                      "n=\"$d/"
                          + PreviousBackup::stored("Library/Notes/notes.sqlite")
                          + "\"\nrm -f \"$n\"; echo mixed > \"$n\"\n"
                            "sleep 0.05\n"
                            "done\n",
                      false},
        UnsettledCase{"OnlyItsSnapshotIsLeft", "exec sleep 597\n", true}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReasonCase {
    const char* name;
    QByteArray body;
    const char* says; // in the tool's output
};

void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.name; }

class FailedBackupReason : public FakeIdeviceBackup2,
                           public ::testing::WithParamInterface<ReasonCase> {};

TEST_P(FailedBackupReason, IsSaidInTheToolsOutput)
{
    script(GetParam().body);
    const ToolRun run = runBackupTool({"--backup", "--target", "reason-udid"}, environment());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.contains(GetParam().says)) << run.out.constData();
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, FailedBackupReason,
    ::testing::Values(
        ReasonCase{"DeviceFindsTooLittleRoom",
                   "echo 'ErrorCode 105: Insufficient free disk space on drive to back up. "
                   "(MBErrorDomain/105)'\nexit 1\n",
                   "the disk is full"},
        ReasonCase{"AFileCannotBeMade",
                   "echo \"Error opening '$4/$2/Manifest.db' for writing: No space left on "
                   "device\"\nexit 1\n",
                   "the disk is full"},
        ReasonCase{"OtherFailure", "echo 'ERROR: Backup failed'\nexit 1\n", "Backup failed."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProcessList, EntriesCarryTheirKeys)
{
    const QVariantList entries = GetProcessInfoList();
    ASSERT_FALSE(entries.isEmpty());
    bool self = false;
    for (const QVariant& entry : entries) {
        const QVariantMap map = entry.toMap();
        EXPECT_TRUE(map.contains(QStringLiteral("processID")));
        EXPECT_TRUE(map.contains(QStringLiteral("processName")));
        EXPECT_EQ(map.contains(QStringLiteral("userID")), map.contains(QStringLiteral("userName")));
        if (map.value(QStringLiteral("processID")).toLongLong() == getpid())
            self = true;
    }
    EXPECT_TRUE(self);
    QList<BSDProcessRecord> notEmpty{BSDProcessRecord{}};
    EXPECT_NE(GetBSDProcessList(&notEmpty), 0);
    EXPECT_NE(GetBSDProcessList(nullptr), 0);
}

} // namespace
