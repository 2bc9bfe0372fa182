/*
 * Tests for the per-process temporary folder that Locations keeps under the cache, for the cleanup
 * of run folders left by processes that have ended, for the XDG-based data paths, and for parsing
 * and looking up LocalizedStrings tables. Each test asks Locations::temporaryFolder() for the same
 * folder of the running process, so files one test leaves there can still be present in the next.
 * Tests that need a second process fork it and either read its answer through a pipe or reap it at
 * once so its pid names a process that has ended.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "ExitCleanup.h"
#include "LocalizedStrings.h"
#include "Locations.h"

namespace {

// Run folders are named "orvane-<pid>" directly inside this folder.
QString cacheParent() { return Locations::cacheHome() + QStringLiteral("/Orvane"); }

// A failed ASSERT here returns only from this helper, not from the calling test.
void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

TEST(TemporaryFolder, IsPrivateAndInsideTheCache)
{
    const QString path = Locations::temporaryFolder();
    ASSERT_FALSE(path.isEmpty());
    // For a process with pid 4321 the expected path ends in "/Orvane/orvane-4321".
    EXPECT_EQ(path, cacheParent() + QStringLiteral("/orvane-%1").arg(qint64(::getpid())));
    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &info), 0);
    // Masking with 0777 keeps only the permission bits, and 0700 means that only the owner may
    // read, write or enter the folder.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// The pid of a process that has ended and been reaped.
static pid_t goneProcess()
{
    // The child calls _exit so that it runs none of the parent's exit handlers or gtest teardown.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// Two windows of one user: each works in a folder of its own, and a start
// removes the folder of a program that no longer runs, never a running one's.
TEST(TemporaryFolder, EachProcessHasItsOwnAndAGoneOnesGoesAtTheNextStart)
{
    const QString mine = Locations::temporaryFolder();
    ASSERT_FALSE(mine.isEmpty());
    touch(mine + QStringLiteral("/ovipodchm.db"));

    // Another process's answer, through a pipe.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        const QByteArray path = QFile::encodeName(Locations::temporaryFolder());
        // The write result is deliberately unchecked; if the write fails, the path comparison
        // below fails instead.
        [[maybe_unused]] const ssize_t written = ::write(ends[1], path.constData(), path.size());
        ::_exit(0);
    }
    ::close(ends[1]);
    QByteArray theirs;
    char buffer[512];
    // Reading stops at end of file, which arrives only after the child exits, because the parent
    // has already closed its own write end.
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        theirs.append(buffer, got);
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child's folder is named after the child's own pid, not the parent's.
    EXPECT_EQ(QFile::decodeName(theirs), cacheParent() + QStringLiteral("/orvane-%1").arg(child));
    EXPECT_NE(QFile::decodeName(theirs), mine);
    // The child is gone now: its folder is a leftover.
    ASSERT_TRUE(QFileInfo(QFile::decodeName(theirs)).isDir());
    // A file inside makes the folder non-empty, so the cleanup must remove it recursively.
    touch(QFile::decodeName(theirs) + QStringLiteral("/ovipodchm.db"));

    const QString gone = cacheParent() + QStringLiteral("/orvane-%1").arg(goneProcess());
    // The parent of the test process is still running, so its folder must survive.
    const QString running = cacheParent() + QStringLiteral("/orvane-%1").arg(qint64(::getppid()));
    // A folder without a pid suffix is not a run folder and must be left alone.
    const QString older = cacheParent() + QStringLiteral("/orvane");
    for (const QString& folder : {gone, running, older}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        touch(folder + QStringLiteral("/ovipodchm.db"));
    }
    ExitCleanup::removeAbandonedRunFolders();
    EXPECT_FALSE(QFileInfo::exists(QFile::decodeName(theirs)));
    EXPECT_FALSE(QFileInfo::exists(gone));
    EXPECT_TRUE(QFileInfo::exists(mine + QStringLiteral("/ovipodchm.db")));
    EXPECT_TRUE(QFileInfo::exists(running + QStringLiteral("/ovipodchm.db")));
    EXPECT_TRUE(QFileInfo::exists(older + QStringLiteral("/ovipodchm.db")));
    // These folders are not this process's own, so the test deletes them itself.
    QDir(running).removeRecursively();
    QDir(older).removeRecursively();
}

TEST(TemporaryFolder, RefusesASymlink)
{
    const QString path = Locations::temporaryFolder();
    // The real folder is removed so that the symlink can take its exact name.
    QDir(path).removeRecursively();
    QDir().mkpath((cacheParent() + QStringLiteral("/elsewhere")));
    ASSERT_TRUE(QFile::link((cacheParent() + QStringLiteral("/elsewhere")), path));
    EXPECT_TRUE(Locations::temporaryFolder().isEmpty());
    QFile::remove(path);
    // Once the link is gone, the next call creates the folder again.
    EXPECT_FALSE(Locations::temporaryFolder().isEmpty());
}

TEST(TemporaryFolder, EmptyingKeepsTheKeepListAndDoesNotFollowLinks)
{
    const QString path = Locations::temporaryFolder();
    ASSERT_FALSE(path.isEmpty());
    const QString outside = cacheParent() + QStringLiteral("/outside");
    QDir().mkpath(outside);
    touch(outside + QStringLiteral("/precious"));
    touch(path + QStringLiteral("/a.sqlitedb"));
    QDir().mkpath(path + QStringLiteral("/sub/deeper"));
    touch(path + QStringLiteral("/sub/deeper/b"));
    touch(path + QStringLiteral("/keep-me"));
    touch(path + QStringLiteral("/registered"));
    // If emptying followed this link, it would delete "precious" outside the folder.
    ASSERT_TRUE(QFile::link(outside, path + QStringLiteral("/link")));

    // A registered name is kept only until it is forgotten, so the second emptying below removes
    // it.
    Locations::keepInTemporaryFolder(QStringLiteral("registered"));
    EXPECT_TRUE(Locations::emptyTemporaryFolder({QStringLiteral("keep-me")}));
    Locations::forgetKeptInTemporaryFolder(QStringLiteral("registered"));

    const QStringList left =
        QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // The default name sort of QDir makes this comparison independent of directory order.
    EXPECT_EQ(left, QStringList({"keep-me", "registered"}));
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/precious")));
    EXPECT_TRUE(Locations::emptyTemporaryFolder());
    EXPECT_TRUE(
        QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

TEST(Locations, FollowXdgVariables)
{
    EXPECT_TRUE(Locations::backupRoot().endsWith("/Orvane/MobileSync/Backup"));
    EXPECT_TRUE(Locations::backupRoot().startsWith(Locations::dataHome()));
    EXPECT_EQ(Locations::savedPreferencesFolder("abc"),
              Locations::dataHome() + "/Orvane/saved-preferences/abc");
}

TEST(LocalizedStrings, ParsesTheTableFormat)
{
    // The block comment hides "X", the line comment is skipped, escaped quotes and \n are decoded,
    // and the unterminated "C" entry is dropped.
    const auto table = LocalizedStrings::parse(
        QStringLiteral("/* comment \"X\" = \"no\"; */\n\"A\" = \"first\";\n// line "
                       "comment\n\"B\"=\"with \\\"quotes\\\"\\n\";\n\"C\" = \"unterminated"));
    EXPECT_EQ(table.value("A"), QStringLiteral("first"));
    EXPECT_EQ(table.value("B"), QStringLiteral("with \"quotes\"\n"));
    EXPECT_FALSE(table.contains("X"));
    EXPECT_FALSE(table.contains("C"));
}

TEST(LocalizedStrings, MissingKeyShowsTheKey)
{
    EXPECT_EQ(L("APPNAME"), QStringLiteral("Orvane"));
    // A key that no table contains is returned unchanged.
    EXPECT_EQ(L("NO_SUCH_KEY_ANYWHERE"), QStringLiteral("NO_SUCH_KEY_ANYWHERE"));
}

} // namespace
