// SPDX-License-Identifier: GPL-3.0-or-later
// What a signal removes, and what the next program removes of a process that
// was killed outright: only temporary files of ours, only of processes gone.
#include <cerrno>
#include <csignal>
#include <ctime>
#include <iterator>
#include <map>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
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
        {".orvane-1234-r7x2-k3j9a.tmp", true, 1234},
        {".orvane-1234-r7x2-k3j9a.aside", true, 1234},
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
        {".orvane-12-ab-cd-ef.tmp", false, 0},
        {".orvane-12-ab-.tmp", false, 0},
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
    // The process and a run drawn at random: a pid alone may be another
    // run's, of this system or of another pid namespace.
    const QByteArray prefix = ExitCleanup::temporaryPrefix();
    const QByteArray start = QByteArray(".orvane-") + QByteArray::number(qint64(::getpid())) + '-';
    ASSERT_TRUE(prefix.startsWith(start)) << prefix.constData();
    const QByteArray run = prefix.mid(start.size());
    ASSERT_GE(run.size(), 2);
    EXPECT_TRUE(run.endsWith('-'));
    for (const char c : run.chopped(1))
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) << prefix.constData();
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

// A file as it was: its bytes and its modification time.
struct Kept {
    QByteArray bytes;
    QDateTime modified;
};

Kept keptOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return {file.readAll(), QFileInfo(path).lastModified()};
}

// A copy killed outright (SIGKILL) after it made a temporary file in each of
// `folders`, by the writers a copy uses. Answers the start of its names
// (empty when the child failed).
QByteArray killedCopyIn(const QStringList& folders)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        bool made = true;
        for (const QString& folder : folders)
            made = put(AtomicFile::temporaryPathFor(folder + QStringLiteral("/IMG.MOV")), "half")
                && made;
        const QByteArray answer = made ? ExitCleanup::temporaryPrefix() : QByteArray("-");
        [[maybe_unused]] const ssize_t written =
            ::write(ready[1], answer.constData(), answer.size());
        ::close(ready[1]);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char answer[128];
    const ssize_t length = ::read(ready[0], answer, sizeof answer);
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    return length > 1 ? QByteArray(answer, length) : QByteArray();
}

QString notesFolder() { return Locations::cacheHome() + QStringLiteral("/Orvane"); }

// The note of the run named by `prefix` (".orvane-<pid>-<run>-").
QString noteOf(const QByteArray& prefix)
{
    return notesFolder() + QStringLiteral("/temporaries-")
        + QString::fromLatin1(prefix.mid(8).chopped(1));
}

// What the next start (or the next copy) removes: only the files of a run
// that has ended, of its exact names, in exactly the folders it noted. Files
// of the user's that merely look like ours stay byte for byte, fresh or days
// old, in the folder and below it; so does everything of a run whose note is
// still locked (a run of another pid namespace sharing the home folder, its
// pid unknown here), and of a note of an older form, which proves nothing.
TEST(ExitCleanup, ASweepRemovesOnlyWhatAnEndedRunLeftWhereItNoted)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString copy = dir.filePath(QStringLiteral("Pictures"));
    const QString elsewhere = dir.filePath(QStringLiteral("Elsewhere"));
    ASSERT_TRUE(QDir().mkpath(copy + QStringLiteral("/sub/deeper")));
    ASSERT_TRUE(QDir().mkpath(elsewhere));

    const QByteArray killed = killedCopyIn({copy});
    ASSERT_FALSE(killed.isEmpty());
    const QString killedNote = noteOf(killed);
    ASSERT_TRUE(QFileInfo::exists(killedNote));
    const QStringList killedFiles = QDir(copy).entryList(
        {QString::fromLatin1(killed) + QLatin1Char('*')}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(killedFiles.size(), 1);

    // A run that still runs where this one cannot see its process: its pid
    // is none here, but its note is locked. It noted the same folder.
    const QString gone = QString::number(endedProcess());
    const QByteArray living = QByteArray(".orvane-") + gone.toLatin1() + "-l1v3-";
    const QString livingNote = noteOf(living);
    ASSERT_TRUE(QFile::copy(killedNote, livingNote));
    const int livingLock = ::open(QFile::encodeName(livingNote).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(livingLock, 0);
    ASSERT_EQ(::flock(livingLock, LOCK_EX | LOCK_NB), 0);
    // A note of an older form, without a lock that could prove its run ended.
    const QString olderNote = notesFolder() + QStringLiteral("/temporaries-") + gone;
    ASSERT_TRUE(QFile::copy(killedNote, olderNote));

    const struct {
        QString path;
        bool old;   // last written three days ago
        bool stays; // else removed
    } rows[] = {
        {copy + QStringLiteral("/") + killedFiles.first(), false, false},
        {copy + QStringLiteral("/.orvane-notes.txt"), true, true},
        {copy + QStringLiteral("/sub/.orvane-notes.txt"), true, true},
        {copy + QStringLiteral("/.orvane-todo.txt"), false, true},
        {copy + QStringLiteral("/.orvane-settings.conf"), true, true},
        {copy + QStringLiteral("/.orvane-backup.db"), true, true},
        {copy + QStringLiteral("/sub/deeper/.orvane-backup.db"), true, true},
        {copy + QStringLiteral("/.orvane-123-abc.tmp"), true, true},
        {copy + QStringLiteral("/.orvane-%1-abc.tmp").arg(gone), true, true},
        {copy + QStringLiteral("/sub/.orvane-%1-abc.part").arg(gone), true, true},
        {copy + QStringLiteral("/IMG_0001.HEIC"), true, true},
        // The killed run's names where it wrote nothing: below its folder,
        // and in a folder it never noted.
        {copy + QStringLiteral("/sub/") + QString::fromLatin1(killed) + QStringLiteral("x1.tmp"),
         true, true},
        {elsewhere + QLatin1Char('/') + QString::fromLatin1(killed) + QStringLiteral("x2.tmp"),
         true, true},
        // The living run's file, while its lock is held.
        {copy + QLatin1Char('/') + QString::fromLatin1(living) + QStringLiteral("a1.tmp"), false,
         true},
    };
    std::map<QString, Kept> before;
    for (const auto& row : rows) {
        if (!QFileInfo::exists(row.path)) {
            ASSERT_TRUE(put(row.path, "the user's " + QFile::encodeName(row.path)));
        }
        if (row.old)
            makeOld(row.path);
        before[row.path] = keptOf(row.path);
    }

    EXPECT_EQ(ExitCleanup::removeAbandonedTemporaries(), 1);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        if (!row.stays) {
            EXPECT_FALSE(QFileInfo::exists(row.path));
            continue;
        }
        const Kept now = keptOf(row.path);
        EXPECT_EQ(now.bytes, before[row.path].bytes);
        EXPECT_EQ(now.modified, before[row.path].modified);
    }
    EXPECT_FALSE(QFileInfo::exists(killedNote));
    EXPECT_TRUE(QFileInfo::exists(livingNote));
    EXPECT_TRUE(QFileInfo::exists(olderNote));
    // Nothing more, however often asked.
    EXPECT_EQ(ExitCleanup::removeAbandonedTemporaries(), 0);

    // Once the living run has ended, its file goes, and nothing of the user's.
    const QString livingFile = rows[std::size(rows) - 1].path;
    ::close(livingLock);
    EXPECT_EQ(ExitCleanup::removeAbandonedTemporaries(), 1);
    EXPECT_FALSE(QFileInfo::exists(livingFile));
    EXPECT_FALSE(QFileInfo::exists(livingNote));
    for (const auto& row : rows) {
        if (row.stays && row.path != livingFile) {
            EXPECT_EQ(keptOf(row.path).bytes, before[row.path].bytes) << row.path.toStdString();
        }
    }
    QFile::remove(olderNote);
}

// The cache folders of runs (a program's temporary folder, an inspection's
// decrypted copies) whose pid is none here stay while a note of that pid is
// locked: the run lives in another pid namespace that shares the home folder.
TEST(ExitCleanup, TheRunFoldersOfARunThatHoldsItsNoteStay)
{
    const QString gone = QString::number(endedProcess());
    const QStringList runs{notesFolder() + QStringLiteral("/orvane-") + gone,
                           notesFolder() + QStringLiteral("/inspect-%1-a1B2c3").arg(gone)};
    for (const QString& run : runs)
        ASSERT_TRUE(put(run + QStringLiteral("/sms.db"), "decrypted"));
    const QString note = notesFolder() + QStringLiteral("/temporaries-%1-h0ld").arg(gone);
    ASSERT_TRUE(put(note, QByteArray()));
    const int held = ::open(QFile::encodeName(note).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    ExitCleanup::removeAbandonedRunFolders();
    for (const QString& run : runs)
        EXPECT_EQ(keptOf(run + QStringLiteral("/sms.db")).bytes, "decrypted") << run.toStdString();
    EXPECT_TRUE(QFileInfo::exists(note));

    ::close(held);
    ExitCleanup::removeAbandonedRunFolders();
    for (const QString& run : runs)
        EXPECT_FALSE(QFileInfo::exists(run)) << run.toStdString();
    EXPECT_FALSE(QFileInfo::exists(note));

    // An inspection notes what it exports in its own cache folder: held
    // there, the folder stays too; once its run has ended, what it noted
    // goes before its folder does.
    QTemporaryDir exported;
    ASSERT_TRUE(exported.isValid());
    const QString inspector = QString::number(endedProcess());
    const QString inspection = notesFolder() + QStringLiteral("/inspect-%1-Zz9Yy8").arg(inspector);
    const QString leftover =
        exported.filePath(QStringLiteral(".orvane-%1-r1-half.tmp").arg(inspector));
    ASSERT_TRUE(put(leftover));
    const QString inner = inspection + QStringLiteral("/Orvane/temporaries-%1-r1").arg(inspector);
    ASSERT_TRUE(put(inner, QByteArray("D\0", 2) + QFile::encodeName(exported.path()) + '\0'));
    const int innerHeld = ::open(QFile::encodeName(inner).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(innerHeld, 0);
    ASSERT_EQ(::flock(innerHeld, LOCK_EX | LOCK_NB), 0);
    ExitCleanup::removeAbandonedRunFolders();
    EXPECT_TRUE(QFileInfo::exists(inner));
    EXPECT_TRUE(QFileInfo::exists(leftover));
    ::close(innerHeld);
    ExitCleanup::removeAbandonedRunFolders();
    EXPECT_FALSE(QFileInfo::exists(inspection));
    EXPECT_FALSE(QFileInfo::exists(leftover));
}

// A note that is empty, cut short or made of nonsense settles what it holds
// whole and nothing else: no crash, no file of the user's touched.
TEST(ExitCleanup, ADamagedNoteIsReadNoFurtherThanItIsWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString copy = dir.filePath(QStringLiteral("Music"));
    ASSERT_TRUE(QDir().mkpath(copy));
    const QString song = copy + QStringLiteral("/song.m4a");
    ASSERT_TRUE(put(song, "the user's song"));
    const QByteArray folder = QFile::encodeName(copy);
    const QByteArray gone = QByteArray::number(qint64(endedProcess()));
    const QByteArray prefix = ".orvane-" + gone + "-d4m-";
    const struct {
        const char* name;
        QByteArray note;
        bool removesItsFile;
    } rows[] = {
        {"empty", QByteArray(), false},
        {"cut in its first record", QByteArray("D\0", 2) + folder, false},
        {"whole, then cut",
         QByteArray("D\0", 2) + folder
             + QByteArray("\0A\0"
                          "1\0",
                          5),
         true},
        {"an unknown record", QByteArray("Z\0", 2) + folder + '\0', false},
        {"a relative folder", QByteArray("D\0Music\0", 8), false},
        {"nothing but zeros", QByteArray(4096, '\0'), false},
        {"nonsense", QByteArray(4096, 'x'), false},
        // A record that would set a file of the user's over another.
        {"a hostile set-aside record",
         QByteArray("A\0"
                    "1\0"
                    "1\0",
                    6)
             + folder + "/song.m4a" + '\0' + folder + "/song.m4a" + '\0' + folder + "/other.m4a"
             + '\0',
         false},
        {"a set-aside file in another folder",
         QByteArray("A\0"
                    "1\0"
                    "1\0",
                    6)
             + folder + '/' + prefix + "t.tmp" + '\0' + "/tmp/" + prefix + "q.aside" + '\0' + folder
             + "/song.m4a" + '\0',
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString leftover = copy + QLatin1Char('/') + QString::fromLatin1(prefix) + "z.tmp";
        ASSERT_TRUE(put(leftover));
        const QString note = noteOf(prefix);
        ASSERT_TRUE(QDir().mkpath(notesFolder()));
        {
            QFile file(note);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(row.note), row.note.size());
        }
        EXPECT_EQ(ExitCleanup::removeAbandonedTemporaries(), row.removesItsFile ? 1 : 0);
        EXPECT_EQ(QFileInfo::exists(leftover), !row.removesItsFile);
        EXPECT_FALSE(QFileInfo::exists(note));
        EXPECT_EQ(keptOf(song).bytes, "the user's song");
        EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral("/other.m4a")));
        QFile::remove(leftover);
    }
}

// A note of an ended run that another user made (in a cache folder others may
// write to) is never acted on: what it names stays, and so does the note.
TEST(ExitCleanup, ANoteOfAnotherUserIsNeverActedOn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a note to another user takes root";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray prefix = ".orvane-" + QByteArray::number(qint64(endedProcess())) + "-0th3r-";
    const QString leftover = dir.filePath(QString::fromLatin1(prefix) + QStringLiteral("z.tmp"));
    ASSERT_TRUE(put(leftover, "kept"));
    const QString note = noteOf(prefix);
    ASSERT_TRUE(put(note, QByteArray("D\0", 2) + QFile::encodeName(dir.path()) + '\0'));
    ASSERT_EQ(::chown(QFile::encodeName(note).constData(), 65534, 65534), 0);

    EXPECT_EQ(ExitCleanup::removeAbandonedTemporaries(), 0);
    EXPECT_EQ(keptOf(leftover).bytes, "kept");
    EXPECT_TRUE(QFileInfo::exists(note));

    // The same note, this user's: its run's file goes.
    ASSERT_EQ(::chown(QFile::encodeName(note).constData(), ::geteuid(), ::getegid()), 0);
    EXPECT_EQ(ExitCleanup::removeAbandonedTemporaries(), 1);
    EXPECT_FALSE(QFileInfo::exists(leftover));
    EXPECT_FALSE(QFileInfo::exists(note));
}

// On a network home whose locks may hold on one machine alone, a note's free
// lock proves only a run of this machine ended: another machine's run, or a
// run whose note does not say where it ran, keeps what it noted.
TEST(ExitCleanup, WhereLocksMayBeLocalOnlyThisMachinesEndedRunsAreSettled)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray folder = QFile::encodeName(dir.path());
    const QByteArray killed = killedCopyIn({dir.path()});
    ASSERT_FALSE(killed.isEmpty());
    const QStringList killedFiles = QDir(dir.path())
                                        .entryList({QString::fromLatin1(killed) + QLatin1Char('*')},
                                                   QDir::Files | QDir::Hidden);
    ASSERT_EQ(killedFiles.size(), 1);

    qputenv("ORVANE_NOTES_LOCKS_LOCAL", "1");
    const auto unset = qScopeGuard([] { qunsetenv("ORVANE_NOTES_LOCKS_LOCAL"); });
    const QByteArray gone = QByteArray::number(qint64(endedProcess()));
    const struct {
        const char* name;
        QByteArray prefix;
        QByteArray note; // empty: the killed run's own
        bool settled;
    } rows[] = {
        {"another machine's run", ".orvane-" + gone + "-m4c-",
         QByteArray("H\0elsewhere\0D\0", 14) + folder + '\0', false},
        {"a run that does not say", ".orvane-" + gone + "-n0h-",
         QByteArray("D\0", 2) + folder + '\0', false},
        {"this machine's killed run", killed, QByteArray(), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString file = row.note.isEmpty()
            ? dir.filePath(killedFiles.first())
            : dir.filePath(QString::fromLatin1(row.prefix) + QStringLiteral("z.tmp"));
        if (!row.note.isEmpty()) {
            ASSERT_TRUE(put(file, "half"));
            ASSERT_TRUE(put(noteOf(row.prefix), row.note));
        }
    }
    EXPECT_EQ(ExitCleanup::removeAbandonedTemporaries(), 1);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString file = row.note.isEmpty()
            ? dir.filePath(killedFiles.first())
            : dir.filePath(QString::fromLatin1(row.prefix) + QStringLiteral("z.tmp"));
        EXPECT_EQ(QFileInfo::exists(file), !row.settled);
        EXPECT_EQ(QFileInfo::exists(noteOf(row.prefix)), !row.settled);
        QFile::remove(noteOf(row.prefix));
    }

    // The cache folder of another machine's running program stays too.
    const QString elsewhere = QString::number(endedProcess());
    const QString run = notesFolder() + QStringLiteral("/orvane-") + elsewhere;
    ASSERT_TRUE(put(run + QStringLiteral("/sms.db"), "decrypted"));
    const QString note = notesFolder() + QStringLiteral("/temporaries-%1-r3m").arg(elsewhere);
    ASSERT_TRUE(put(note, QByteArray("H\0elsewhere\0", 12)));
    ExitCleanup::removeAbandonedRunFolders();
    EXPECT_EQ(keptOf(run + QStringLiteral("/sms.db")).bytes, "decrypted");
    EXPECT_TRUE(QFileInfo::exists(note));
    QFile::remove(note);
    QDir(run).removeRecursively();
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
    const QStringList notesFound =
        QDir(notesFolder())
            .entryList({QStringLiteral("temporaries-%1-*").arg(child)}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(notesFound.size(), 1);
    const QString notes = notesFolder() + QLatin1Char('/') + notesFound.first();

    ExitCleanup::removeAbandonedRunFolders();
    EXPECT_EQ(leftovers(), QStringList());
    EXPECT_FALSE(QFileInfo::exists(notes));
    EXPECT_TRUE(QFileInfo::exists(running));
    EXPECT_TRUE(QFileInfo::exists(photo));
}
