/*
 * Exercises the code that drives the external backup tool: the argument lists built for each
 * domain, stopping a run by a cancel flag or a time limit, the tool ending with its host process
 * under four signals, passing the password only through the environment, extracting a database
 * with its companion files, vetting the file name the tool prints, and parsing and caching the
 * tool's listing. Each test runs a FakeProgram shell script and checks its runs() records: one
 * entry holds the arguments of a run, and a second entry follows when a password variable reached
 * it. The checks for a tool that has ended read /proc through processHasEnded, and the signal
 * names come from sigabbrev_np, so these tests assume Linux with glibc.
 */
#include <atomic>
#include <csignal>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>

#include "BackupToolRunner.h"
#include "DeviceBackupTestSupport.h"
#include "Locations.h"
#include "QELDeviceBackup.h"
#include "QELDeviceBackupBrowser.h"
#include "QELDeviceBackupListing.h"
#include "WaitUntil.h"

namespace {

// One case of the parameterised argument test: the domain given, and the three argument lists
// expected from the password test, single extraction and file-name builders.
struct ArgumentCase {
    const char* name;
    QString domain;
    QStringList passwordTest;
    QStringList singleExtraction;
    QStringList fileName;
};

// Lets gtest print a failing case by its name rather than by the struct's raw bytes.
void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }

class ToolArguments : public ::testing::TestWithParam<ArgumentCase> {};

// The media case shows the builders differ: the password test and file-name lists put -D after -s,
// while single extraction puts it before. An empty domain and HomeDomain both add no -D at all.
TEST_P(ToolArguments, FollowTheToolsCommandLines)
{
    const ArgumentCase& c = GetParam();
    const QString path = QStringLiteral("Library/SMS/sms.db");
    const QString udid = QStringLiteral("U1");
    EXPECT_EQ(QELDeviceBackupBrowser::passwordTestArguments(path, udid, c.domain), c.passwordTest);
    EXPECT_EQ(QELDeviceBackupBrowser::singleExtractionArguments(path, udid, c.domain),
              c.singleExtraction);
    EXPECT_EQ(QELDeviceBackupBrowser::fileNameArguments(path, udid, c.domain), c.fileName);
}

INSTANTIATE_TEST_SUITE_P(
    Domains, ToolArguments,
    ::testing::Values(ArgumentCase{"no domain",
                                   QString(),
                                   {"--extract", "Library/SMS/sms.db", "-s", "U1"},
                                   {"--extract", "Library/SMS/sms.db", "-s", "U1"},
                                   {"--filename", "Library/SMS/sms.db", "-s", "U1"}},
                      ArgumentCase{"home domain",
                                   QStringLiteral("HomeDomain"),
                                   {"--extract", "Library/SMS/sms.db", "-s", "U1"},
                                   {"--extract", "Library/SMS/sms.db", "-s", "U1"},
                                   {"--filename", "Library/SMS/sms.db", "-s", "U1"}},
                      ArgumentCase{
                          "media domain",
                          QStringLiteral("MediaDomain"),
                          {"--extract", "Library/SMS/sms.db", "-s", "U1", "-D", "MediaDomain"},
                          {"--extract", "Library/SMS/sms.db", "-D", "MediaDomain", "-s", "U1"},
                          {"--filename", "Library/SMS/sms.db", "-s", "U1", "-D", "MediaDomain"}}),
    [](const auto& info) {
        // Test names may not contain spaces, so the first space becomes an underscore: "media
        // domain" gives media_domain. Each name here has exactly one space.
        return std::string(info.param.name).replace(std::string(info.param.name).find(' '), 1, "_");
    });

class ToolRuns : public ::testing::Test {};

// Wraps a fake program's path as tool settings, with the second member left empty.
BackupToolSettings toolAt(const FakeProgram& program)
{
    return BackupToolSettings{program.path(), {}};
}

// A process that has ended, or whose end only its new parent has yet to collect.
bool processHasEnded(const QString& pid)
{
    // A stat file that cannot be read comes back empty, and the process then counts as ended.
    const QByteArray stat = readFixtureFile(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.isEmpty())
        return true;
    // The state letter follows the last ')' because the command name inside the parentheses may
    // itself hold ')' or spaces. For "123 (sleep) S 1 ..." the slice trims to "S 1 ...", and S
    // means running; Z (zombie) or X (dead) counts as ended.
    const QByteArray state = stat.mid(stat.lastIndexOf(')') + 1).trimmed().left(1);
    return state == "Z" || state == "X";
}

TEST_F(ToolRuns, StoppingARunStopsTheProgramsTheToolStarted)
{
    // As the tool runs idevicebackup2: a helper of its own, which it waits for.
    FakeProgram tool(QStringLiteral("orvane-mobilebackup"),
                     "sleep 600 &\necho $! > \"$(dirname \"$0\")/helper.pid\"\nwait\n");
    const QString pidFile = tool.folder() + QStringLiteral("/helper.pid");
    struct Stop {
        const char* name;
        bool byCancel; // else by the time limit
    };
    // Both stop paths run against the same fake tool. The pid file is removed in each round so
    // that a pid left from the first round cannot satisfy the wait.
    for (const Stop& stop : {Stop{"cancel", true}, Stop{"time limit", false}}) {
        SCOPED_TRACE(stop.name);
        QFile::remove(pidFile);
        std::atomic<bool> cancel{false};
        BackupToolRunner::Options options;
        options.cancel = &cancel;
        // Only the time-limit round sets a limit. At 60 seconds it is shorter than the helper's
        // 600-second sleep, so that round can only end by the limit; the cancel round has no limit
        // and ends only when the flag is set.
        if (!stop.byCancel)
            options.timeLimit = std::chrono::seconds(60);
        BackupToolRunner::Result result;
        // run blocks until the tool ends, so it goes on its own thread while this thread watches
        // the pid file and sets the flag. result is written by that thread and read only after
        // join.
        std::thread run([&] { result = BackupToolRunner::run(tool.path(), {}, options); });
        QString helper;
        // The pid file appearing shows the helper has started before the stop is asked for.
        EXPECT_TRUE(waitUntil([&] {
            helper = QString::fromLatin1(readFixtureFile(pidFile)).trimmed();
            return !helper.isEmpty();
        }));
        // The run's group is this program's while it lasts: the runner notes
        // it once the start has returned, which a busy machine may let the
        // tool's helper get ahead of.
        EXPECT_TRUE(waitUntil([] { return BackupToolRunner::runningProcessGroups().size() == 1; }))
            << BackupToolRunner::runningProcessGroups().size() << " groups";
        if (stop.byCancel)
            cancel = true;
        run.join();
        EXPECT_TRUE(stop.byCancel ? result.cancelled : result.timedOut);
        ASSERT_FALSE(helper.isEmpty());
        // The helper is the tool's child, not the runner's. Its end shows the runner stopped the
        // whole group and not just the tool process.
        EXPECT_TRUE(waitUntil([&] { return processHasEnded(helper); }))
            << "helper " << helper.toStdString() << " outlived the stopped tool";
        // The runner's record of live groups must be empty again, or the next round's size() == 1
        // wait would see two groups.
        EXPECT_TRUE(BackupToolRunner::runningProcessGroups().isEmpty());
    }
}

// However the program ends, a tool it was running ends with it. The program
// is a process of its own (a death test), killed while a worker thread waits
// for the tool; the tool writes its process identifier where the test finds it.
class ToolOutlivesNoProgram : public ::testing::TestWithParam<int> {};

TEST_P(ToolOutlivesNoProgram, TheToolEndsWithTheProgram)
{
    // The threadsafe style re-executes the test binary for the death-test body, so the child runs
    // this test from its beginning.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int signal = GetParam();
    // The program below is this test run again: it finds the file through the environment.
    const char* kPidFile = "ORVANE_TEST_TOOL_PID_FILE";
    // Only the first process sets the variable. The re-executed child inherits it and must reuse
    // the parent's file name, since its own getpid() differs. The name carries the parent pid and
    // the signal, so the four cases never share a file.
    if (!qEnvironmentVariableIsSet(kPidFile))
        qputenv(kPidFile,
                QStringLiteral("%1/orvane-tool-%2-%3.pid")
                    .arg(QDir::tempPath())
                    .arg(getpid())
                    .arg(signal)
                    .toLocal8Bit());
    const QString pidFile = qEnvironmentVariable(kPidFile);
    // Clears a pid left by an earlier case, so the child's wait sees only this tool's pid.
    QFile::remove(pidFile);
    // The child starts the tool on a thread, waits for its pid, restores the signal's default
    // action and raises it, so it dies the way an ordinary program would. If the tool never wrote
    // its pid, the child ends with _exit(0), which the KilledBySignal matcher rejects.
    EXPECT_EXIT(
        {
            FakeProgram tool(QStringLiteral("orvane-mobilebackup"),
                             "echo $$ > \"$ORVANE_TEST_TOOL_PID_FILE\"\nexec sleep 600\n");
            std::thread run([&] { BackupToolRunner::run(tool.path(), {}); });
            const bool started =
                waitUntil([&] { return !readFixtureFile(pidFile).trimmed().isEmpty(); });
            // As a program that leaves the signal to its default action.
            ::signal(signal, SIG_DFL);
            if (started)
                ::raise(signal);
            run.detach();
            ::_exit(0);
        },
        ::testing::KilledBySignal(signal), "");
    // Back in the parent, this is the pid the child's tool wrote. That tool is no child of this
    // process, so it is checked through /proc, where a zombie that only its new parent can collect
    // counts as ended.
    const QString tool = QString::fromLatin1(readFixtureFile(pidFile)).trimmed();
    QFile::remove(pidFile);
    ASSERT_FALSE(tool.isEmpty());
    EXPECT_TRUE(waitUntil([&] { return processHasEnded(tool); }))
        << "the tool " << tool.toStdString() << " outlived the program";
}

INSTANTIATE_TEST_SUITE_P(Signals, ToolOutlivesNoProgram,
                         ::testing::Values(SIGKILL, SIGTERM, SIGINT, SIGSEGV),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST_F(ToolRuns, PasswordGoesThroughTheEnvironmentOnly)
{
    FakeProgram tool(QStringLiteral("orvane-mobilebackup"), "exit 0\n");
    // Set here so that the first expected record, which has no password entry, shows that a run
    // given no password does not carry this inherited variable.
    qputenv("ORVANE_BACKUP_PASSWORD", "inherited"); // never passed on by accident
    EXPECT_TRUE(
        QELDeviceBackupBrowser::ExtractDataBySingleRelativePathForDeviceIDWithPasswordFromDomain(
            QStringLiteral("a.db"), QStringLiteral("U1"), std::nullopt, QString(), QString(),
            toolAt(tool)));
    EXPECT_TRUE(
        QELDeviceBackupBrowser::ExtractDataBySingleRelativePathForDeviceIDWithPasswordFromDomain(
            QStringLiteral("a.db"), QStringLiteral("U1"), QString(""), QString(), QString(),
            toolAt(tool)));
    EXPECT_TRUE(
        QELDeviceBackupBrowser::ExtractDataBySingleRelativePathForDeviceIDWithPasswordFromDomain(
            QStringLiteral("a.db"), QStringLiteral("U1"), QStringLiteral("s3cret"), QString(),
            QString(), toolAt(tool)));
    qunsetenv("ORVANE_BACKUP_PASSWORD");
    // Each run leaves one record of its arguments, and a password record when the variable reached
    // the tool: none for nullopt, an empty value for an empty string, and the value itself for
    // s3cret. The password never appears among the arguments.
    EXPECT_EQ(tool.runs(),
              (QStringList{"|--extract|a.db|-s|U1", "|--extract|a.db|-s|U1",
                           "password=", "|--extract|a.db|-s|U1", "password=s3cret"}));
}

TEST_F(ToolRuns, DatabaseWithCompanions)
{
    // Only the database and its "-shm" companion are in the backup.
    FakeProgram tool(QStringLiteral("orvane-mobilebackup"),
                     "case \"$2\" in *-wal) exit 1;; esac\nexit 0\n");
    // An empty relative path gives no value and starts no run.
    EXPECT_FALSE(QELDeviceBackupBrowser::ExtractDataByRelativePathForDeviceIDWithPasswordFromDomain(
                     QString(), QStringLiteral("U1"), std::nullopt, QString(), toolAt(tool))
                     .has_value());
    EXPECT_EQ(tool.runs().size(), 0);
    const auto names =
        QELDeviceBackupBrowser::ExtractDataByRelativePathForDeviceIDWithPasswordFromDomain(
            QStringLiteral("Library/SMS/sms.db"), QStringLiteral("U1"), std::nullopt, QString(),
            toolAt(tool));
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(*names, (QStringList{"sms.db", "sms.db-shm"}));

    FakeProgram failing(QStringLiteral("orvane-mobilebackup"), "exit 1\n");
    // When the database itself fails, the answer is an empty list rather than no value.
    const auto none =
        QELDeviceBackupBrowser::ExtractDataByRelativePathForDeviceIDWithPasswordFromDomain(
            QStringLiteral("Library/SMS/sms.db"), QStringLiteral("U1"), std::nullopt, QString(),
            toolAt(failing));
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->isEmpty());
    EXPECT_EQ(failing.runs().size(), 1); // companions only after the database
}

TEST_F(ToolRuns, FileNameRunAnswersOnlyABackupFileName)
{
    // A 40-character hexadecimal name, in the form the tool prints for a backup file.
    const QString id = QStringLiteral("3d0d7e5fb2ce288813306e4d4636395e047a3d28");
    struct Case {
        QByteArray printed;
        QString answer;
    };
    // Only the first two outputs are accepted. Surrounding spaces and the CRLF are trimmed, and a
    // two-letter folder is kept when it equals the name's first two characters ("3d"). A relative
    // path climbing upward, a folder that differs from the name's start ("ab") and empty output
    // all answer an empty string.
    const QList<Case> cases = {
        {"   " + id.toLatin1() + "\r\n", id},
        {"3d/" + id.toLatin1() + "\n", QStringLiteral("3d/") + id},
        {"../../../etc/passwd\n", QString()},
        {"ab/" + id.toLatin1() + "\n", QString()},
        {"", QString()},
    };
    for (const Case& c : cases) {
        FakeProgram tool(QStringLiteral("orvane-mobilebackup"),
                         "printf '%s' '" + c.printed + "'\n");
        EXPECT_EQ(
            QELDeviceBackupBrowser::GetBackupPathFromReleativePathForDeviceIDWithPasswordFromDomain(
                QStringLiteral("Library/SMS/sms.db"), QStringLiteral("U1"), std::nullopt, QString(),
                toolAt(tool)),
            c.answer)
            << c.printed.constData();
    }
}

TEST(BackupListing, ParsesTheToolsLines)
{
    // A line needs at least 13 comma-separated fields. The first field is the file name, the
    // twelfth the domain, and everything after the twelfth field the path, so f3's path keeps its
    // commas. f0 has only 12 fields and the blank last line has none, which leaves 3 items.
    const QByteArray output =
        "f0,1,2,3,4,5,6,7,8,9,10,HomeDomain\n"                              // 12 fields: skipped
        " f1 ,1,2,3,4,5,6,7,8,9,10, HomeDomain ,Library/SMS/sms.db-wal\r\n" // trimmed
        "f2,1,2,3,4,5,6,7,8,9,10,HomeDomain,Library/SMS/sms.db\n"
        "f3,1,2,3,4,5,6,7,8,9,10,MediaDomain,Library/SMS/Attachments/a,b,c.jpg\n"
        "\n";
    const QList<QELDeviceBackupListingItem> items = QELDeviceBackupListing::parseListing(output);
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items.at(0),
              QELDeviceBackupListingItem(QStringLiteral("Library/SMS/sms.db-wal"),
                                         QStringLiteral("f1"), QStringLiteral("HomeDomain")));
    EXPECT_EQ(items.at(2).relativePath(), QStringLiteral("Library/SMS/Attachments/a,b,c.jpg"));
    // Encoding an item and decoding it again must give an equal item.
    EXPECT_EQ(QELDeviceBackupListingItem::initWithCoder(items.at(2).encodeWithCoder()),
              items.at(2));
    // A line holding bytes that are not valid UTF-8, FF FE here, yields no item at all.
    EXPECT_TRUE(QELDeviceBackupListing::parseListing(
                    QByteArray("\xFF\xFE,1,2,3,4,5,6,7,8,9,10,HomeDomain,x\n"))
                    .isEmpty());
}

TEST(BackupListing, MatchesTheExactPathFirstAndRunsTheToolOnce)
{
    // f1's path only starts with the queried path and f4's only ends with it. f2 and f3 match it
    // exactly, in different domains.
    FakeProgram tool(
        QStringLiteral("orvane-mobilebackup"),
        "echo 'f1,1,2,3,4,5,6,7,8,9,10,HomeDomain,Library/SMS/sms.db-wal'\n"
        "echo 'f2,1,2,3,4,5,6,7,8,9,10,HomeDomain,Library/SMS/sms.db'\n"
        "echo 'f3,1,2,3,4,5,6,7,8,9,10,MediaDomain,Library/SMS/sms.db'\n"
        "echo 'f4,1,2,3,4,5,6,7,8,9,10,HomeDomain,Library/Old/Library/Notes/notes.db'\n");
    QELDeviceBackupListing listing(tool.path());
    // With an empty domain f2 wins. f1's path only starts with the query, and f3 is in
    // MediaDomain.
    EXPECT_EQ(listing.filenameFromBackUpListingForRelativePathOnDeviceWithPasswordFromDomain(
                  QStringLiteral("Library/SMS/sms.db"), QStringLiteral("U1"), QStringLiteral("pw"),
                  QString()),
              QStringLiteral("f2"));
    EXPECT_EQ(listing.filenameFromBackUpListingForRelativePathOnDeviceWithPasswordFromDomain(
                  QStringLiteral("Library/SMS/sms.db"), QStringLiteral("U1"), std::nullopt,
                  QStringLiteral("MediaDomain")),
              QStringLiteral("f3"));
    // Without an exact match a path that contains it still answers.
    EXPECT_EQ(listing.filenameFromBackUpListingForRelativePathOnDeviceWithPasswordFromDomain(
                  QStringLiteral("Library/Notes/notes.db"), QStringLiteral("U1"), std::nullopt,
                  QString()),
              QStringLiteral("f4"));
    EXPECT_TRUE(listing
                    .filenameFromBackUpListingForRelativePathOnDeviceWithPasswordFromDomain(
                        QString(), QStringLiteral("U1"), std::nullopt, QString())
                    .isNull());
    // An empty domain counts as HomeDomain here, which gives f1, f2 and f4 but not f3.
    EXPECT_EQ(listing.getAllFilesInDomainForDeviceId(QString(), QStringLiteral("U1")).size(), 3);
    // All five queries used one listing of U1. The records are its arguments and its password, the
    // pw given to the first query.
    EXPECT_EQ(tool.runs(), (QStringList{"|--list|--source|U1|--target|U1", "password=pw"}));

    // After reset, U1 answers empty without a new run. U2 is listed afresh, adding a third record
    // that has no password.
    listing.reset();
    EXPECT_TRUE(listing.backUpItemsDictionaryForDeviceId(QStringLiteral("U1")).isEmpty());
    EXPECT_EQ(tool.runs().size(), 2);
    // Another device's backup is listed anew.
    EXPECT_EQ(listing.backUpItemsDictionaryForDeviceId(QStringLiteral("U2")).size(), 4);
    EXPECT_EQ(tool.runs().size(), 3);
}

TEST(BackupListing, AFailedListingIsEmptyAndNotRunAgain)
{
    FakeProgram tool(QStringLiteral("orvane-mobilebackup"),
                     "echo 'f1,1,2,3,4,5,6,7,8,9,10,HomeDomain,a.db'\nexit 1\n");
    QELDeviceBackupListing listing(tool.path());
    EXPECT_TRUE(listing
                    .filenameFromBackUpListingForRelativePathOnDeviceWithPasswordFromDomain(
                        QStringLiteral("a.db"), QStringLiteral("U1"), std::nullopt, QString())
                    .isNull());
    EXPECT_TRUE(listing.getAllFilesInDomainForDeviceId(QString(), QStringLiteral("U1")).isEmpty());
    // The second query reused the failed result instead of running the tool again.
    EXPECT_EQ(tool.runs().size(), 1);
    // With no tool path, the listing is empty and no run is made.
    QELDeviceBackupListing toolless{QString()};
    EXPECT_TRUE(toolless.backUpItemsDictionaryForDeviceId(QStringLiteral("U1")).isEmpty());
}

} // namespace
