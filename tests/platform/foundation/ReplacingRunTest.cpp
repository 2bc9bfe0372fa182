// SPDX-License-Identifier: GPL-3.0-or-later
// A run that replaces files of the user's: the name of each is never empty,
// whatever stops the run, and what a run that did not commit set aside comes
// back (at its abandon, at the program's end, at the next start).
#include <cerrno>
#include <csignal>
#include <cstdio>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "AtomicFileBatch.h"
#include "ExitCleanup.h"

namespace {

using Way = AtomicFileBatch::ReplaceWay;

const struct {
    Way way;
    const char* name;
} kWays[] = {
    {Way::Exchange, "by an exchange"},
    {Way::Link, "by a second name (no exchange)"},
    {Way::Copy, "by a copy (no exchange, no links)"},
};

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool put(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray oldOf(const QString& path) { return "old " + QFile::encodeName(path); }
QByteArray newOf(const QString& path) { return "new " + QFile::encodeName(path); }

// The files a run replaces: two in one folder, one in a folder below.
class Targets {
public:
    Targets()
    {
        for (const char* name :
             {"Contacts/Ana.vcf", "Contacts/Bruno.vcf", "Contacts/Work/Carla.vcf"})
            m_paths.append(m_dir.filePath(QLatin1String(name)));
        for (const QString& path : std::as_const(m_paths))
            EXPECT_TRUE(put(path, oldOf(path)));
    }
    const QStringList& paths() const { return m_paths; }
    bool allHold(QByteArray (*content)(const QString&)) const
    {
        for (const QString& path : m_paths) {
            if (readAll(path) != content(path))
                return false;
        }
        return true;
    }
    // What the folders hold besides: nothing, once the run is settled.
    QStringList strays() const
    {
        QStringList found;
        for (const QString& folder : {m_dir.filePath(QStringLiteral("Contacts")),
                                      m_dir.filePath(QStringLiteral("Contacts/Work"))})
            for (const QString& name : entries(folder)) {
                const QString path = folder + QLatin1Char('/') + name;
                if (!m_paths.contains(path) && !QFileInfo(path).isDir())
                    found.append(path);
            }
        return found;
    }

private:
    QTemporaryDir m_dir;
    QStringList m_paths;
};

// Replaces every target in a child process, and commits, with the process
// killed (SIGKILL) at its `step`-th step of replacing. False when the child
// ended otherwise than killed or done.
bool replaceStoppedAt(Way way, const QStringList& targets, int step, bool* killed)
{
    const pid_t child = ::fork();
    if (child == 0) {
        qputenv("ORVANE_REPLACE_STOP_AT", QByteArray::number(step));
        const AtomicFileBatch::ScopedReplaceWay scoped(way);
        AtomicFileBatch batch;
        bool done = true;
        for (const QString& target : targets)
            done = batch.write(target, newOf(target)) && done;
        done = batch.commit() && done;
        ::_exit(done ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return false;
    *killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    return *killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace

// Stopped dead between any two of its steps, in each way a file system
// allows: every target holds a whole file, the old or the new, and after the
// next start's sweep either every old file is back (the run had not
// committed) or every new one stays (it had), with nothing else left.
TEST(ReplacingRun, AKillAtAnyStepLeavesEveryFileWholeAndTheNextStartPutsBackTheOld)
{
    for (const auto& way : kWays) {
        SCOPED_TRACE(way.name);
        bool sawOld = false;
        bool sawNew = false;
        bool finished = false;
        for (int step = 1; step < 100 && !finished; ++step) {
            SCOPED_TRACE(step);
            Targets targets;
            bool killed = false;
            ASSERT_TRUE(replaceStoppedAt(way.way, targets.paths(), step, &killed));
            for (const QString& path : targets.paths()) {
                const QByteArray now = readAll(path);
                EXPECT_TRUE(now == oldOf(path) || now == newOf(path))
                    << path.toStdString() << ": " << now.constData();
            }
            ExitCleanup::removeAbandonedTemporaries();
            const bool allOld = targets.allHold(&oldOf);
            const bool allNew = targets.allHold(&newOf);
            EXPECT_TRUE(allOld || allNew);
            // A run committed at an earlier step stays committed at a later one.
            EXPECT_FALSE(sawNew && allOld);
            sawOld = sawOld || allOld;
            sawNew = sawNew || allNew;
            EXPECT_EQ(targets.strays(), QStringList());
            if (!killed) {
                EXPECT_TRUE(allNew);
                finished = true;
            }
        }
        EXPECT_TRUE(finished);
        EXPECT_TRUE(sawOld);
        EXPECT_TRUE(sawNew);
    }
}

// A disk that refuses the new files' data at the commit: each replaced file
// comes back, and so it stays when the program's end put it back first.
TEST(ReplacingRun, ACommitTheDiskRefusesKeepsTheOldFiles)
{
    for (const auto& way : kWays) {
        SCOPED_TRACE(way.name);
        const AtomicFileBatch::ScopedReplaceWay scoped(way.way);
        for (const bool endFirst : {false, true}) {
            SCOPED_TRACE(endFirst ? "after the program's end" : "while it runs");
            Targets targets;
            AtomicFileBatch batch;
            for (const QString& path : targets.paths())
                ASSERT_TRUE(batch.write(path, newOf(path)));
            if (endFirst)
                ExitCleanup::removeOwnTemporaries(false);
            const AtomicFileBatch::ScopedFileSyncFailure refused(EIO);
            EXPECT_FALSE(batch.commit());
            EXPECT_TRUE(targets.allHold(&oldOf));
            EXPECT_EQ(targets.strays(), QStringList());
        }
    }
}

// A run killed once its new files were in place, its target then saved over
// by the user before the next start: the sweep keeps the user's file (and the
// old one, set aside), and puts back the old files of the other targets.
TEST(ReplacingRun, TheNextStartKeepsAFileTheUserPutOverAnUncommittedOne)
{
    for (const auto& way : kWays) {
        SCOPED_TRACE(way.name);
        bool tried = false;
        for (int step = 1; step < 100 && !tried; ++step) {
            Targets targets;
            bool killed = false;
            ASSERT_TRUE(replaceStoppedAt(way.way, targets.paths(), step, &killed));
            ASSERT_TRUE(killed) << "the run committed before its new files were all in place";
            if (!targets.allHold(&newOf))
                continue;
            tried = true;
            // Saved as editors save: a new file renamed over the name.
            const QString edited = targets.paths().first();
            const QString saving = edited + QStringLiteral(".saving");
            ASSERT_TRUE(put(saving, "the user's edit"));
            ASSERT_EQ(::rename(QFile::encodeName(saving).constData(),
                               QFile::encodeName(edited).constData()),
                      0);

            ExitCleanup::removeAbandonedTemporaries();
            EXPECT_EQ(readAll(edited), "the user's edit");
            for (const QString& path : targets.paths().mid(1))
                EXPECT_EQ(readAll(path), oldOf(path)) << path.toStdString();
            const QStringList strays = targets.strays();
            ASSERT_EQ(strays.size(), 1) << strays.join(QLatin1Char(' ')).toStdString();
            EXPECT_EQ(readAll(strays.first()), oldOf(edited));
        }
        EXPECT_TRUE(tried);
    }
}

// In the running program, each way: a commit keeps the new files and drops
// the old, an abandon puts every old one back, nothing else is left.
TEST(ReplacingRun, EveryWayCommitsAndAbandonsAlike)
{
    for (const auto& way : kWays) {
        SCOPED_TRACE(way.name);
        const AtomicFileBatch::ScopedReplaceWay scoped(way.way);
        for (const bool commit : {true, false}) {
            SCOPED_TRACE(commit ? "committed" : "abandoned");
            Targets targets;
            AtomicFileBatch batch;
            for (const QString& path : targets.paths())
                ASSERT_TRUE(batch.write(path, newOf(path)));
            ASSERT_TRUE(targets.allHold(&newOf));
            if (commit)
                ASSERT_TRUE(batch.commit());
            else
                batch.abandon();
            EXPECT_TRUE(targets.allHold(commit ? &newOf : &oldOf));
            EXPECT_EQ(targets.strays(), QStringList());
        }
    }
}

// A quit that leaves a job behind: a signal's handler meanwhile removes
// nothing the job set aside, and the program's end puts back every file the
// job replaced; the job replaces nothing more, and its commit says so.
TEST(ReplacingRun, TheProgramsEndPutsBackWhatAJobLeftBehindReplaced)
{
    for (const auto& way : kWays) {
        SCOPED_TRACE(way.name);
        const AtomicFileBatch::ScopedReplaceWay scoped(way.way);
        Targets targets;
        const QString added = QFileInfo(targets.paths().first()).path() + "/Dora.vcf";
        AtomicFileBatch batch;
        for (const QString& path : targets.paths())
            ASSERT_TRUE(batch.write(path, newOf(path)));
        ASSERT_TRUE(batch.write(added, "new Dora"));

        ExitCleanup::cleanUpNow();
        EXPECT_TRUE(targets.allHold(&newOf));
        EXPECT_EQ(targets.strays().filter(QStringLiteral(".aside")).size(), 3);

        ExitCleanup::removeOwnTemporaries(false);
        EXPECT_TRUE(targets.allHold(&oldOf));
        QString error;
        EXPECT_FALSE(batch.write(targets.paths().first(), "newer", &error));
        EXPECT_FALSE(batch.commit(&error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(targets.allHold(&oldOf));
        // The new file the job added is whole and stays; nothing else.
        EXPECT_EQ(readAll(added), "new Dora");
        EXPECT_EQ(targets.strays(), QStringList{added});
    }
}
