// SPDX-License-Identifier: GPL-3.0-or-later
// What a signal removes, and what the next program removes of a process that
// was killed outright: only temporary files of ours, only of processes gone.
#include <cerrno>
#include <csignal>
#include <ctime>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "AtomicFile.h"
#include "ExitCleanup.h"
#include "Locations.h"
#include "PartFile.h"

namespace {

bool put(const QString& path, const QByteArray& bytes = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A process identifier that no process has now: a child that has ended.
long endedProcess()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return long(child);
}

void makeOld(const QString& path)
{
    const timespec times[2] = {{std::time(nullptr) - 3 * 24 * 60 * 60, 0},
                               {std::time(nullptr) - 3 * 24 * 60 * 60, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}

} // namespace

TEST(ExitCleanup, TellsItsOwnTemporaryNamesAndTheirProcess)
{
    const struct {
        const char* name;
        bool ours;
        long pid;
    } cases[] = {
        {".orvane-1234-k3j9a.tmp", true, 1234},
        {".orvane-77-abcXYZ.part", true, 77},
        {".orvane-5-q.tmp.m4a", true, 5},
        {".orvane-k3j9a0.tmp", true, 0}, // an older name, without its process
        {".orvane-upload", false, 0},
        {".orvane-", false, 0},
        {".orvane-12-", false, 0},
        {".orvane-12-abc", false, 0},
        {".orvane--abc.tmp", false, 0},
        {".orvane-0-abc.tmp", false, 0},
        {"orvane-12-abc.tmp", false, 0},
        {"iTunesPrefs.orvane-new", false, 0},
        {".orvane-12-ab/c.tmp", false, 0},
        {"holiday.jpg", false, 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        long pid = -1;
        EXPECT_EQ(ExitCleanup::isTemporaryName(row.name, &pid), row.ours);
        if (row.ours) {
            EXPECT_EQ(pid, row.pid);
        }
    }
    EXPECT_EQ(ExitCleanup::temporaryPrefix(),
              QByteArray(".orvane-") + QByteArray::number(qint64(::getpid())) + '-');
}

TEST(ExitCleanup, TheFilesOfOurWritersCarryThisProcess)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("page.html"));
    const QString temporary = AtomicFile::temporaryPathFor(target);
    long pid = 0;
    ASSERT_TRUE(
        ExitCleanup::isTemporaryName(QFile::encodeName(QFileInfo(temporary).fileName()), &pid));
    EXPECT_EQ(pid, long(::getpid()));

    // A part file made with a name of its own (a file system without
    // unnamed files) is named for this process too.
    const PartFile::ScopedNamedOnly named;
    PartFile part(dir.filePath(QStringLiteral("song.m4a")));
    ASSERT_TRUE(part.isOpen());
    const QStringList hidden = QDir(dir.path()).entryList(QDir::Hidden | QDir::Files);
    ASSERT_EQ(hidden.size(), 1);
    EXPECT_TRUE(hidden.first().startsWith(QString::fromLatin1(ExitCleanup::temporaryPrefix())))
        << hidden.first().toStdString();
}

// The leftovers of a process that has gone go, below the folder too; the
// files of a process still running, the user's own files and a folder
// reached through a link stay.
TEST(ExitCleanup, TheNextExportRemovesOnlyTheLeftoversOfProcessesThatAreGone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString gone = QString::number(endedProcess());
    const QString running = QString::number(qint64(::getpid()));
    const QStringList leftovers{
        QStringLiteral(".orvane-%1-a1.tmp").arg(gone),
        QStringLiteral("Lisbon trip/.orvane-%1-b2.part").arg(gone),
        QStringLiteral("a/b/.orvane-%1-c3.tmp.m4a").arg(gone),
        QStringLiteral(".orvane-olda1b2.tmp"), // older name, not written for days
    };
    const QStringList kept{
        QStringLiteral(".orvane-%1-d4.tmp").arg(running),
        QStringLiteral(".orvane-newc3d4.tmp"), // older name, written just now
        QStringLiteral("Call Logs.pdf"),
        QStringLiteral(".orvane-upload"),
        QStringLiteral("a/b/c/d/.orvane-%1-e5.tmp").arg(gone), // deeper than asked
    };
    for (const QString& name : leftovers + kept)
        ASSERT_TRUE(put(dir.filePath(name)));
    makeOld(dir.filePath(QStringLiteral(".orvane-olda1b2.tmp")));
    const QString outside = elsewhere.filePath(QStringLiteral(".orvane-%1-f6.tmp").arg(gone));
    ASSERT_TRUE(put(outside));
    ASSERT_TRUE(QFile::link(elsewhere.path(), dir.filePath(QStringLiteral("linked"))));

    EXPECT_EQ(ExitCleanup::removeAbandonedTemporaries(dir.path(), 3), leftovers.size());
    for (const QString& name : leftovers)
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(name))) << name.toStdString();
    for (const QString& name : kept)
        EXPECT_TRUE(QFileInfo::exists(dir.filePath(name))) << name.toStdString();
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_EQ(ExitCleanup::removeAbandonedTemporaries(dir.filePath(QStringLiteral("missing"))), 0);
}

// What the handler does: the registered folder goes whole (links inside
// removed, never followed), and of the swept folder only this process's own
// temporaries go.
TEST(ExitCleanup, ASignalRemovesTheRunFolderAndThisProcesssTemporaries)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString run = dir.filePath(QStringLiteral("inspect-run"));
    ASSERT_TRUE(put(run + QStringLiteral("/orvane/sms-1/sms.db"), "decrypted"));
    ASSERT_TRUE(put(run + QStringLiteral("/orvane/sms-1/sms.db-wal"), "decrypted"));
    const QString precious = elsewhere.filePath(QStringLiteral("precious"));
    ASSERT_TRUE(put(precious));
    ASSERT_TRUE(QFile::link(elsewhere.path(), run + QStringLiteral("/orvane/link")));

    const QString exported = dir.filePath(QStringLiteral("export"));
    const QByteArray own = ExitCleanup::temporaryPrefix();
    const QString mine =
        exported + QStringLiteral("/Notes/") + QString::fromLatin1(own) + QStringLiteral("z9.tmp");
    const QString someoneElses = exported + QStringLiteral("/.orvane-1-z9.tmp");
    const QString page = exported + QStringLiteral("/Notes/Lisbon.html");
    for (const QString& path : {mine, someoneElses, page})
        ASSERT_TRUE(put(path));

    ExitCleanup::removeOnSignal(run);
    ExitCleanup::sweepOnSignal(exported);
    ExitCleanup::cleanUpNow();
    ExitCleanup::forget(run);
    ExitCleanup::forget(exported);

    EXPECT_FALSE(QFileInfo::exists(run));
    EXPECT_TRUE(QFileInfo::exists(precious));
    EXPECT_FALSE(QFileInfo::exists(mine));
    EXPECT_TRUE(QFileInfo::exists(someoneElses));
    EXPECT_TRUE(QFileInfo::exists(page));

    // Forgotten folders are left alone.
    ASSERT_TRUE(put(run + QStringLiteral("/again")));
    ExitCleanup::cleanUpNow();
    EXPECT_TRUE(QFileInfo::exists(run + QStringLiteral("/again")));
}

// A child forked by the program (a tool it starts) has the program's
// handlers until it execs: a Ctrl+C to the whole group that reaches it then
// ends it by the signal without a word and without removing the program's
// folders; the program itself says its one line.
TEST(ExitCleanup, AForkedChildThatIsStoppedLeavesTheLineAndTheFoldersToTheProgram)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString run = dir.filePath(QStringLiteral("inspect-run"));
    ASSERT_TRUE(put(run + QStringLiteral("/decrypted.db")));
    int said[2];
    ASSERT_EQ(::pipe(said), 0);
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        ::dup2(said[1], STDERR_FILENO);
        ::close(said[0]);
        ExitCleanup::install("probe", ExitCleanup::Signals::Terminal);
        ExitCleanup::removeOnSignal(run);
        const pid_t child = ::fork();
        if (child == 0) {
            ::raise(SIGINT);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        const bool quietEnd = WIFSIGNALED(status) && WTERMSIG(status) == SIGINT
            && QFileInfo::exists(run + QStringLiteral("/decrypted.db"));
        if (!quietEnd)
            ::_exit(1);
        ::raise(SIGINT);
        ::_exit(2);
    }
    ::close(said[1]);
    QByteArray err;
    char buffer[256];
    for (ssize_t got; (got = ::read(said[0], buffer, sizeof buffer)) != 0;) {
        if (got > 0)
            err.append(buffer, got);
        else if (errno != EINTR)
            break;
    }
    ::close(said[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(program, &status, 0), program);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status) << ": " << err.constData();
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_EQ(err, QByteArray("probe: stopped by SIGINT\n"));
    EXPECT_FALSE(QFileInfo::exists(run));
}

namespace {

// Whether thread `tid` of this process has `signal` blocked: it runs the
// handler of that signal (which blocks it while it runs).
bool runsHandlerOf(pid_t tid, int signal)
{
    QFile status(QStringLiteral("/proc/self/task/%1/status").arg(tid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigBlk:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    }
    return false;
}

// Whether thread `tid` of this process waits inside a write(2): the first
// handler's line, held by the full pipe, which it writes only once it has
// claimed the ending. Its mask alone is set before the handler's first
// instruction, so a second signal raised then could still claim first.
bool waitsInWrite(pid_t tid)
{
    QFile syscall(QStringLiteral("/proc/self/task/%1/syscall").arg(tid));
    if (!syscall.open(QIODevice::ReadOnly))
        return false;
    const QByteArray number = syscall.readAll().split(' ').value(0).trimmed();
    return number == QByteArray::number(SYS_write);
}

} // namespace

// Two signals handled by two threads at once (Ctrl+C, then a SIGTERM while
// the first is still handled): one line, of the first, and one ending.
TEST(ExitCleanup, TwoSignalsHandledAtOnceAreSaidOnce)
{
    int said[2];
    ASSERT_EQ(::pipe(said), 0);
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        ::dup2(said[1], STDERR_FILENO);
        ::close(said[0]);
        // A full standard error holds the first handler at its line until
        // the test reads it.
        ::fcntl(STDERR_FILENO, F_SETFL, O_NONBLOCK);
        while (::write(STDERR_FILENO, "ffffffffffffffff", 16) == 16) {}
        ::fcntl(STDERR_FILENO, F_SETFL, 0);
        ExitCleanup::install("probe", ExitCleanup::Signals::Terminal);
        const pid_t first = pid_t(::syscall(SYS_gettid));
        std::thread second([first] {
            while (!runsHandlerOf(first, SIGINT) || !waitsInWrite(first))
                ::sched_yield();
            ::raise(SIGTERM);
            ::_exit(3);
        });
        ::raise(SIGINT);
        ::_exit(2);
    }
    ::close(said[1]);
    QByteArray err;
    char buffer[4096];
    for (ssize_t got; (got = ::read(said[0], buffer, sizeof buffer)) != 0;) {
        if (got > 0)
            err.append(buffer, got);
        else if (errno != EINTR)
            break;
    }
    ::close(said[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(program, &status, 0), program);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    err.replace("f", "");
    EXPECT_EQ(err, QByteArray("probe: stopped by SIGINT\n"));
}

// A program killed outright (SIGKILL) while a copy's temporary file was in a
// folder of the user's: the next start of any of the programs removes it, as
// it removes the program's own folders, and its note with it. The temporaries
// of a program that still runs stay, and so does everything else there.
TEST(ExitCleanup, TheNextStartRemovesTheTemporariesOfAKilledCopy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pictures = dir.filePath(QStringLiteral("Pictures"));
    const QString album = pictures + QStringLiteral("/Lisbon");
    ASSERT_TRUE(QDir().mkpath(album));
    const QString photo = pictures + QStringLiteral("/IMG_0001.HEIC");
    ASSERT_TRUE(put(photo));
    // This process still runs: what it has in the folder is its own.
    const QString running = pictures + QLatin1Char('/')
        + QString::fromLatin1(ExitCleanup::temporaryPrefix()) + "r1.tmp";
    ASSERT_TRUE(put(running));

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // The copy of the killed program: one file in the chosen folder, one
        // in an album's folder, made by the writers a copy uses.
        ::close(ready[0]);
        const QString movie = AtomicFile::temporaryPathFor(pictures + QStringLiteral("/IMG.MOV"));
        PartFile part(album + QStringLiteral("/IMG_0002.JPG"));
        PartFile::ScopedNamedOnly named;
        PartFile namedPart(album + QStringLiteral("/IMG_0003.JPG"));
        const bool made = put(movie, QByteArray(1 << 16, 'm')) && namedPart.isOpen();
        const char answer = made ? '1' : '0';
        [[maybe_unused]] const ssize_t written = ::write(ready[1], &answer, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char answer = 0;
    const bool told = ::read(ready[0], &answer, 1) == 1;
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(told && answer == '1');

    const QString prefix = QStringLiteral(".orvane-%1-").arg(child);
    const auto leftovers = [&] {
        QStringList found;
        for (const QString& folder : {pictures, album})
            for (const QString& name :
                 QDir(folder).entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden))
                found << name;
        return found;
    };
    ASSERT_EQ(leftovers().size(), 2);
    const QString notes =
        Locations::cacheHome() + QStringLiteral("/Orvane/temporaries-%1").arg(child);
    ASSERT_TRUE(QFileInfo::exists(notes));

    ExitCleanup::removeAbandonedRunFolders();
    EXPECT_EQ(leftovers(), QStringList());
    EXPECT_FALSE(QFileInfo::exists(notes));
    EXPECT_TRUE(QFileInfo::exists(running));
    EXPECT_TRUE(QFileInfo::exists(photo));
}
