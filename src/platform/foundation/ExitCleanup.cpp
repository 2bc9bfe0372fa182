// SPDX-License-Identifier: GPL-3.0-or-later
#include "ExitCleanup.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QSocketNotifier>
#include <QSysInfo>

#include "AtomicFile.h"
#include "DescriptorWrite.h"
#include "Locations.h"
#include "Log.h"

namespace ExitCleanup {

namespace {

// Sweep: the folder and those below it (an export's); SweepHere: the folder
// alone (a folder of the user's that a copy writes into, maybe the home).
enum SlotState : int { Free = 0, Remove = 1, Sweep = 2, SweepHere = 3 };

// A registered folder. The handler reads `path` only between two equal
// readings of `generation`, so a slot rewritten meanwhile is passed over.
struct Slot {
    std::atomic<int> state{Free};
    std::atomic<unsigned> generation{0};
    char path[PATH_MAX]{};
};

constexpr int kSlots = 32;
constexpr int kOwnSlots = 8; // for removeOnSignal and sweepOnSignal alone
Slot registered[kSlots];
std::mutex slotsMutex;

char programName[64] = "orvane";
char ownPrefix[64] = ""; // ".orvane-<pid>-<run>-", made before any handler runs
std::size_t ownPrefixLength = 0;

constexpr char kTemporaryStart[] = ".orvane-";
constexpr std::size_t kTemporaryStartLength = sizeof kTemporaryStart - 1;
// The end of the name of a file a replacing run set aside: never removed by
// a signal's handler or by the sweep of a process's own temporaries.
constexpr char kAsideEnd[] = ".aside";
constexpr std::size_t kAsideEndLength = sizeof kAsideEnd - 1;
// Folders deeper than this are left alone by the handler (its stack).
constexpr int kDeepest = 24;

// The process the prefix was made for: a forked child makes its own.
pid_t ownPrefixPid = 0;

// Letters and digits drawn at random: what tells this run from another of
// the same pid (a pid used again, or one of another pid namespace).
QByteArray randomRun() { return QByteArray::number(QRandomGenerator::system()->generate64(), 36); }

void makeOwnPrefix()
{
    if (ownPrefixLength != 0 && ownPrefixPid == ::getpid())
        return;
    ownPrefixPid = ::getpid();
    const QByteArray prefix = QByteArray(kTemporaryStart) + QByteArray::number(qint64(::getpid()))
        + '-' + randomRun() + '-';
    std::memcpy(ownPrefix, prefix.constData(), std::size_t(prefix.size()));
    ownPrefix[prefix.size()] = '\0';
    ownPrefixLength = std::size_t(prefix.size());
}

bool isAsideName(const char* name)
{
    const std::size_t length = std::strlen(name);
    return length >= kAsideEndLength
        && std::memcmp(name + length - kAsideEndLength, kAsideEnd, kAsideEndLength) == 0;
}

// --- Async-signal-safe part: system calls on descriptors, no allocation. ---

struct LinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

bool isDirectoryEntry(int folder, const LinuxDirent64* entry)
{
    if (entry->d_type == DT_DIR)
        return true;
    if (entry->d_type != DT_UNKNOWN)
        return false;
    struct stat info;
    return ::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISDIR(info.st_mode);
}

bool isDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Calls `visit(folder, entry)` for each entry of the open folder `folder`,
// reading it again from the start while a pass removed something (removing
// entries while reading a folder may make the reading skip some).
template <typename Visit> void forEachEntry(int folder, Visit visit)
{
    for (int pass = 0; pass < 4; ++pass) {
        bool removedAny = false;
        ::lseek(folder, 0, SEEK_SET);
        alignas(8) char buffer[2048];
        for (;;) {
            const long read = ::syscall(SYS_getdents64, folder, buffer, sizeof buffer);
            if (read <= 0)
                break;
            for (long at = 0; at < read;) {
                const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer + at);
                at += entry->d_reclen;
                if (!isDotOrDotDot(entry->d_name) && visit(folder, entry))
                    removedAny = true;
            }
        }
        if (!removedAny)
            return;
    }
}

// Removes the entry `name` of `parent`, a folder with everything in it.
// Symbolic links are removed, never followed.
bool removeTree(int parent, const char* name, int depth)
{
    const int folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return ::unlinkat(parent, name, 0) == 0;
    if (depth < kDeepest) {
        forEachEntry(folder, [depth](int at, const LinuxDirent64* entry) {
            if (isDirectoryEntry(at, entry))
                return removeTree(at, entry->d_name, depth + 1);
            return ::unlinkat(at, entry->d_name, 0) == 0;
        });
    }
    ::close(folder);
    return ::unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

// Removes this process's temporary files in the open folder and below it.
void sweepOwn(int folder, int depth)
{
    forEachEntry(folder, [depth](int at, const LinuxDirent64* entry) {
        if (isDirectoryEntry(at, entry)) {
            if (depth >= kDeepest)
                return false;
            const int below =
                ::openat(at, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (below >= 0) {
                sweepOwn(below, depth + 1);
                ::close(below);
            }
            return false;
        }
        if (ownPrefixLength == 0 || std::strncmp(entry->d_name, ownPrefix, ownPrefixLength) != 0)
            return false;
        // A user's file set aside by a run that did not commit: the next
        // start puts it back.
        if (isAsideName(entry->d_name))
            return false;
        return ::unlinkat(at, entry->d_name, 0) == 0;
    });
}

void cleanUpSlots()
{
    char path[PATH_MAX];
    for (Slot& slot : registered) {
        const unsigned before = slot.generation.load(std::memory_order_acquire);
        const int state = slot.state.load(std::memory_order_acquire);
        if (state == Free)
            continue;
        std::memcpy(path, slot.path, sizeof path);
        path[sizeof path - 1] = '\0';
        if (slot.generation.load(std::memory_order_acquire) != before || path[0] != '/')
            continue;
        if (state == Remove) {
            removeTree(AT_FDCWD, path, 0);
        } else {
            const int folder = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (folder >= 0) {
                sweepOwn(folder, state == SweepHere ? kDeepest : 0);
                ::close(folder);
            }
        }
    }
}

const char* signalName(int number)
{
    switch (number) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    case SIGPIPE:
        return "SIGPIPE";
    default:
        return "a signal";
    }
}

// Set by the first handler to run. A signal sent to the process may be
// handled by any thread whose mask lets it through: a second signal (Ctrl+C
// pressed twice, a SIGTERM after a SIGINT) that comes while the first is
// handled runs the handler on another thread at the same time, which would
// say the line twice and remove the folders twice over.
std::atomic<int> handling{0};
static_assert(std::atomic<int>::is_always_lock_free, "used in a signal handler");

// The process that installed the handlers. A child it forks keeps them
// until it execs: a stop sent to the whole group (Ctrl+C) in between would
// have the child say the parent's line too and remove the parent's folders.
volatile pid_t installedBy = 0;

// The write end of the pipe that hands the first terminal signal to the event
// loop (-1: none, the handler ends the process), and the signal handed.
std::atomic<int> quitPipe{-1};
std::atomic<int> quitAsked{0};

void endBySignal(int number);

void onSignal(int number)
{
    if (::getpid() != installedBy) {
        ::signal(number, SIG_DFL);
        ::raise(number);
        return;
    }
    if (number != SIGPIPE) {
        const int pipe = quitPipe.load();
        int none = 0;
        if (pipe >= 0 && quitAsked.compare_exchange_strong(none, number)) {
            const auto byte = static_cast<unsigned char>(number);
            [[maybe_unused]] const ssize_t written = ::write(pipe, &byte, 1);
            return;
        }
    }
    endBySignal(number);
}

void endBySignal(int number)
{
    int none = 0;
    if (!handling.compare_exchange_strong(none, number)) {
        // The first handler ends the process; this thread waits for it with
        // every signal let through.
        sigset_t all;
        ::sigemptyset(&all);
        for (;;)
            ::sigsuspend(&all);
    }
    cleanUpSlots();
    // Nobody reads a line on a terminal that was closed. The line goes out
    // in one write, whole among the other threads' output.
    if (number != SIGHUP) {
        char line[160];
        std::size_t length = 0;
        const auto add = [&line, &length](const char* text) {
            for (; *text && length < sizeof line - 1; ++text)
                line[length++] = *text;
        };
        add(programName);
        if (number == SIGPIPE) {
            add(": stopped: its output was closed (SIGPIPE)");
        } else {
            add(": stopped by ");
            add(signalName(number));
        }
        line[length++] = '\n';
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, length);
    }
    // Ends the process by the same signal once the handler returns (it is
    // blocked until then), as a program without a handler ends.
    ::signal(number, SIG_DFL);
    ::raise(number);
}

// --- Ordinary part. ---

// `state` over a folder registered already replaces its state unless
// `keepState` (a folder noted for its temporaries that is also an export's).
void registerFolder(const QString& folder, int state, bool keepState = false)
{
    const QByteArray native = QFile::encodeName(QFileInfo(folder).absoluteFilePath());
    if (native.isEmpty() || native.size() >= PATH_MAX)
        return;
    makeOwnPrefix();
    std::lock_guard lock(slotsMutex);
    Slot* chosen = nullptr;
    for (int i = 0; i < kSlots; ++i) {
        Slot& slot = registered[i];
        if (slot.state.load() != Free && native == slot.path) {
            if (keepState)
                return;
            chosen = &slot;
            break;
        }
        // The folders a run notes for its temporaries, however many, never
        // take the places of the few a program registers itself.
        if (!chosen && slot.state.load() == Free && (!keepState || i >= kOwnSlots))
            chosen = &slot;
    }
    if (!chosen)
        return;
    chosen->generation.fetch_add(1, std::memory_order_acq_rel);
    std::memcpy(chosen->path, native.constData(), std::size_t(native.size()) + 1);
    chosen->state.store(state, std::memory_order_release);
    chosen->generation.fetch_add(1, std::memory_order_acq_rel);
}

// Frees the slot of `folder`; with `only` other than Free, only a slot in that state.
void forgetSlot(const QString& folder, int only)
{
    const QByteArray native = QFile::encodeName(QFileInfo(folder).absoluteFilePath());
    std::lock_guard lock(slotsMutex);
    for (Slot& slot : registered) {
        const int state = slot.state.load();
        if (state != Free && (only == Free || state == only) && native == slot.path) {
            slot.generation.fetch_add(1, std::memory_order_acq_rel);
            slot.state.store(Free, std::memory_order_release);
            slot.generation.fetch_add(1, std::memory_order_acq_rel);
        }
    }
}

bool processIsGone(long pid)
{
    return pid > 0 && pid <= INT_MAX && ::kill(pid_t(pid), 0) == -1 && errno == ESRCH;
}

// --- A run's note. ---
//
// The folders of the user's that hold a process's temporaries, and the files
// its replacing runs set aside: a series of records, each a tag and its
// fields, every one ended by a zero byte.
//   "H" machine                                  the machine the run ran on, first
//   "D" folder                                   temporaries are made there
//   "A" run inode temporary aside target         a file is about to be set aside
//   "C" run                                      the run committed
// The process holds its note locked (flock) as long as it lives; a note whose
// lock another process can take belongs to a run that has ended.

const QString kNotesStart = QStringLiteral("temporaries-");

QString notesFolder() { return Locations::cacheHome() + QStringLiteral("/Orvane"); }

// "temporaries-<pid>-<run>", from ".orvane-<pid>-<run>-".
QString ownNotePath()
{
    makeOwnPrefix();
    const QByteArray run(ownPrefix + kTemporaryStartLength,
                         qsizetype(ownPrefixLength - kTemporaryStartLength - 1));
    return notesFolder() + QLatin1Char('/') + kNotesStart + QString::fromLatin1(run);
}

std::mutex notedMutex;
// The notes file and the folder, as written (the cache folder a test moves).
QSet<QString>& noted()
{
    static QSet<QString> folders;
    return folders;
}

QString notedKey(const QString& notes, const QString& folder) { return notes + QChar(0) + folder; }

// This process's note, open and locked; under notedMutex.
struct OwnNote {
    int fd = -1;
    pid_t pid = 0;
    QString path;
};
OwnNote ownNote;

// What tells this machine from the others that may share the home folder.
QByteArray thisMachine()
{
    static const QByteArray machine = [] {
        QByteArray id = QSysInfo::machineUniqueId();
        if (id.isEmpty())
            id = QSysInfo::machineHostName().toUtf8();
        return id.replace('\0', ' ');
    }();
    return machine;
}

// The descriptor of this process's note, made and locked the first time;
// -1 when it cannot be. Under notedMutex.
int ownNoteDescriptor()
{
    const QString path = ownNotePath();
    if (ownNote.fd >= 0 && ownNote.pid == ::getpid() && ownNote.path == path)
        return ownNote.fd;
    // A forked child closes its copy of the parent's (whose lock stays the
    // parent's); a note left in a cache folder that moved stays open, and so
    // locked, as what it notes is still this process's, unless it was removed.
    struct stat still;
    if (ownNote.fd >= 0
        && (ownNote.pid != ::getpid() || (::fstat(ownNote.fd, &still) == 0 && still.st_nlink == 0)))
        ::close(ownNote.fd);
    ownNote = OwnNote{};
    if (!QDir().mkpath(notesFolder()))
        return -1;
    // Made and locked under a name no sweep reads, then named: a note is
    // never seen unlocked while its process lives.
    const QByteArray making =
        QFile::encodeName(notesFolder() + QStringLiteral("/making-") + QFileInfo(path).fileName());
    const int fd = ::open(making.constData(),
                          O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    const QByteArray machine = QByteArray("H", 2) + thisMachine() + '\0';
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0
        || !writeAllToDescriptor(fd, machine.constData(), machine.size())
        || ::rename(making.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(making.constData());
        ::close(fd);
        return -1;
    }
    ownNote = OwnNote{fd, ::getpid(), path};
    return fd;
}

// Whether another process holds the note at `path` locked: its run lives.
// A lock that cannot be asked for at all (a network home without locks,
// ENOLCK) proves nothing ended: the run is taken for living.
bool isHeld(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno != ENOENT;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

// Appends a record to this process's note; with `sync`, on the disk before
// this returns. Under notedMutex.
bool appendToNote(const QByteArray& record, bool sync)
{
    const int fd = ownNoteDescriptor();
    return fd >= 0 && writeAllToDescriptor(fd, record.constData(), record.size())
        && (!sync || ::fdatasync(fd) == 0);
}

// Removes this process's temporaries from `folder` itself.
void sweepOwnHere(const QString& folder)
{
    const int open =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (open < 0)
        return;
    sweepOwn(open, kDeepest);
    ::close(open);
}

// --- The files replacing runs set aside, while this process runs. ---

struct Aside {
    quint64 run;
    QByteArray aside;
    QByteArray target;
};

std::timed_mutex asideMutex;
std::vector<Aside>& asides()
{
    static std::vector<Aside> all;
    return all;
}
// Runs whose files the program's end put back.
QSet<quint64>& endedRuns()
{
    static QSet<quint64> ended;
    return ended;
}
std::atomic<quint64> lastRun{0};

// The file set aside back at its name, in one step.
bool restore(const Aside& aside)
{
    if (::rename(aside.aside.constData(), aside.target.constData()) == 0 || errno == ENOENT)
        return true;
    qCWarning(lcOrvane).noquote() << "Could not put back" << QFile::decodeName(aside.target)
                                  << "kept as" << QFile::decodeName(aside.aside) << ":"
                                  << qt_error_string(errno);
    return false;
}

// Puts back what every run not committed set aside; those runs replace
// nothing more. False when a file could not be put back (it stays, set aside,
// for the next start).
bool endReplacingRuns()
{
    // A worker left behind inside one of its steps (a network disk that does
    // not answer) is not waited for without end: the next start puts back.
    std::unique_lock lock(asideMutex, std::defer_lock);
    if (!lock.try_lock_for(std::chrono::seconds(5)))
        return false;
    bool allBack = true;
    std::vector<Aside>& all = asides();
    // Newest first: a target replaced twice gets its first file back last.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        endedRuns().insert(it->run);
        allBack = restore(*it) && allBack;
    }
    all.clear();
    return allBack;
}

// --- The sweep of a run that has ended. ---

QByteArray folderOf(const QByteArray& path) { return path.left(path.lastIndexOf('/')); }
QByteArray nameOf(const QByteArray& path) { return path.mid(path.lastIndexOf('/') + 1); }

struct Record {
    QByteArray tag;
    QList<QByteArray> fields;
};

// The records of a note, as far as they are whole and known.
std::vector<Record> readRecords(const QByteArray& all)
{
    std::vector<Record> records;
    qsizetype at = 0;
    const auto next = [&all, &at](QByteArray* field) {
        const qsizetype end = all.indexOf('\0', at);
        if (end < 0)
            return false;
        *field = all.mid(at, end - at);
        at = end + 1;
        return true;
    };
    for (;;) {
        Record record;
        if (!next(&record.tag))
            break;
        const int count = record.tag == "D" || record.tag == "H" ? 1
            : record.tag == "A"                                  ? 5
            : record.tag == "C"                                  ? 1
                                                                 : -1;
        if (count < 0)
            break;
        QByteArray field;
        while (record.fields.size() < count && next(&field))
            record.fields.append(field);
        if (record.fields.size() < count)
            break;
        records.push_back(record);
    }
    return records;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Settles one file a run set aside: put back over its target when the run
// did not commit, removed when it did. Only names of the run (`prefix`) in
// the target's own folder are touched. Answers how many files moved or went.
int settleAside(const Record& record, const QByteArray& prefix, bool committed)
{
    const QByteArray& temporary = record.fields.at(2);
    const QByteArray& aside = record.fields.at(3);
    const QByteArray& target = record.fields.at(4);
    bool ok = false;
    const quint64 newFile = record.fields.at(1).toULongLong(&ok);
    if (!ok || !target.startsWith('/') || nameOf(target).isEmpty()
        || folderOf(aside) != folderOf(target) || folderOf(temporary) != folderOf(target)
        || !nameOf(aside).startsWith(prefix) || !isAsideName(nameOf(aside).constData())
        || !nameOf(temporary).startsWith(prefix))
        return 0;
    int settled = 0;
    for (const QByteArray& ours : {aside, temporary}) {
        struct stat own;
        if (::lstat(ours.constData(), &own) != 0 || S_ISDIR(own.st_mode))
            continue;
        struct stat now;
        const bool hasTarget = ::lstat(target.constData(), &now) == 0;
        bool gone = false;
        if (quint64(own.st_ino) == newFile) {
            // The new file, not yet in place: the old one still is.
            gone = !committed && ::unlink(ours.constData()) == 0;
        } else if (hasTarget && sameFile(own, now)) {
            // A second name of the file at the target.
            gone = ::unlink(ours.constData()) == 0;
        } else if (committed) {
            // Replaced for good; where the new file went missing, the old comes back.
            gone = hasTarget ? ::unlink(ours.constData()) == 0
                             : AtomicFile::renameNoReplace(AT_FDCWD, ours, target);
        } else if (!hasTarget || quint64(now.st_ino) == newFile) {
            // The run's new file, not committed (or no file at all): the old one
            // comes back over it.
            gone = ::rename(ours.constData(), target.constData()) == 0;
        } else if (S_ISREG(own.st_mode) && S_ISREG(now.st_mode) && own.st_size == now.st_size
                   && own.st_mtim.tv_sec == now.st_mtim.tv_sec
                   && own.st_mtim.tv_nsec == now.st_mtim.tv_nsec) {
            // A copy of the old file, which is still in place.
            gone = ::unlink(ours.constData()) == 0;
        }
        // Else a file the user put at the target after the run ended: it
        // stays, and so does the old one, set aside.
        if (gone)
            ++settled;
    }
    return settled;
}

// Removes the files named `prefix`… from `folder` itself, but for those set aside.
int removeRunFilesIn(const QByteArray& folder, const QByteArray& prefix)
{
    const int open = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (open < 0)
        return 0;
    int removed = 0;
    forEachEntry(open, [&](int at, const LinuxDirent64* entry) {
        if (std::strncmp(entry->d_name, prefix.constData(), std::size_t(prefix.size())) != 0
            || isAsideName(entry->d_name) || isDirectoryEntry(at, entry)
            || ::unlinkat(at, entry->d_name, 0) != 0)
            return false;
        ++removed;
        return true;
    });
    ::close(open);
    return removed;
}

// What the ended run of the note `all` (its names starting with `prefix`)
// left: set-aside files settled first, then its temporaries removed.
int settleRun(const QByteArray& all, const QByteArray& prefix)
{
    const std::vector<Record> records = readRecords(all);
    QSet<QByteArray> committed;
    for (const Record& record : records) {
        if (record.tag == "C")
            committed.insert(record.fields.at(0));
    }
    int settled = 0;
    // Newest first, as the run itself puts back.
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        if (it->tag == "A")
            settled += settleAside(*it, prefix, committed.contains(it->fields.at(0)));
    }
    QSet<QByteArray> folders;
    for (const Record& record : records) {
        const QByteArray& folder = record.fields.at(0);
        if (record.tag == "D" && folder.startsWith('/') && !folders.contains(folder)) {
            folders.insert(folder);
            settled += removeRunFilesIn(folder, prefix);
        }
    }
    return settled;
}

} // namespace

void install(const char* program, Signals which)
{
    makeOwnPrefix();
    installedBy = ::getpid();
    std::strncpy(programName, program, sizeof programName - 1);
    struct sigaction action {};
    action.sa_handler = onSignal;
    ::sigemptyset(&action.sa_mask);
    for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        ::sigaddset(&action.sa_mask, number);
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        if (number == SIGPIPE && which != Signals::TerminalAndBrokenPipe)
            continue;
        // A program started with a signal ignored (nohup) keeps ignoring it;
        // with SIGPIPE ignored a write to a closed pipe fails (EPIPE), and
        // the program says so as it checks its output.
        struct sigaction before {};
        if (::sigaction(number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        ::sigaction(number, &action, nullptr);
    }
}

void noteTemporariesIn(const QString& folder)
{
    if (folder.isEmpty())
        return;
    const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    std::lock_guard lock(notedMutex);
    const QString notes = ownNotePath();
    const QString key = notedKey(notes, absolute);
    if (noted().contains(key))
        return;
    // Noted once, whether or not the note could be written: a cache disk
    // that is full is not asked again for every file of a run.
    noted().insert(key);
    registerFolder(absolute, SweepHere, true);
    if (!appendToNote(QByteArray("D", 2) + QFile::encodeName(absolute) + '\0', false))
        qCWarning(lcOrvane).noquote()
            << "What a copy into" << absolute << "leaves if the program is killed is not noted in"
            << notes << "and stays there";
}

void removeOwnTemporaries(bool forgetNotes)
{
    const bool allBack = endReplacingRuns();
    std::lock_guard lock(notedMutex);
    const QString notes = ownNotePath();
    const QString start = notedKey(notes, QString());
    for (auto it = noted().begin(); it != noted().end();) {
        if (!it->startsWith(start)) {
            ++it;
            continue;
        }
        const QString folder = it->mid(start.size());
        sweepOwnHere(folder);
        if (!forgetNotes) {
            ++it;
            continue;
        }
        forgetSlot(folder, SweepHere);
        it = noted().erase(it);
    }
    // A file that could not be put back stays noted for the next start.
    if (forgetNotes && allBack && ownNote.fd >= 0 && ownNote.pid == ::getpid()
        && ownNote.path == notes) {
        QFile::remove(notes);
        ::close(ownNote.fd);
        ownNote = OwnNote{};
    }
}

quint64 newReplacingRun() { return ++lastRun; }

SetAside::SetAside(quint64 run, const QByteArray& temporary, const QByteArray& aside,
                   const QByteArray& target, quint64 newFile)
    : m_run(run)
    , m_aside(aside)
    , m_target(target)
{
    asideMutex.lock();
    m_locked = true;
    if (endedRuns().contains(run))
        return;
    m_allowed = true;
    const QByteArray record = QByteArray("A", 2) + QByteArray::number(run) + '\0'
        + QByteArray::number(newFile) + '\0' + temporary + '\0' + aside + '\0' + target + '\0';
    std::lock_guard lock(notedMutex);
    // Unnoted (a full cache disk), the file set aside is still never
    // removed by a sweep; the run puts it back itself.
    if (!appendToNote(record, true))
        qCWarning(lcOrvane).noquote()
            << "What replacing" << QFile::decodeName(target)
            << "sets aside is not noted: a kill would leave it as" << QFile::decodeName(aside);
}

SetAside::~SetAside()
{
    if (m_locked)
        asideMutex.unlock();
}

void SetAside::done(bool setAside)
{
    if (setAside && m_allowed)
        asides().push_back({m_run, m_aside, m_target});
}

void putBack(quint64 run, const QByteArray& aside, const QByteArray& target)
{
    std::lock_guard lock(asideMutex);
    std::vector<Aside>& all = asides();
    const auto found = std::find_if(all.begin(), all.end(), [&](const Aside& entry) {
        return entry.run == run && entry.aside == aside && entry.target == target;
    });
    if (found == all.end())
        return; // put back by the program's end
    restore(*found);
    all.erase(found);
}

bool commitReplacingRun(quint64 run, const std::function<void()>& drop)
{
    std::lock_guard lock(asideMutex);
    if (endedRuns().contains(run))
        return false;
    {
        std::lock_guard noteLock(notedMutex);
        appendToNote(QByteArray("C", 2) + QByteArray::number(run) + '\0', true);
    }
    if (drop)
        drop();
    std::vector<Aside>& all = asides();
    all.erase(std::remove_if(all.begin(), all.end(),
                             [run](const Aside& entry) { return entry.run == run; }),
              all.end());
    return true;
}

void quitThroughEventLoop(QObject* receiver, std::function<void(int signal)> quit,
                          std::chrono::milliseconds limit)
{
    int ends[2];
    if (!receiver || quitPipe.load() >= 0 || ::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // the handler goes on ending the process itself
    // Gone with the receiver; the pipe stays (the handler may write to it),
    // and a signal that comes then is the handler's own to end.
    auto* notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, receiver);
    QObject::connect(notifier, &QObject::destroyed, [] { quitPipe.store(-1); });
    QObject::connect(
        notifier, &QSocketNotifier::activated, notifier,
        [notifier, quit = std::move(quit), limit, readEnd = ends[0]] {
            unsigned char byte = 0;
            if (::read(readEnd, &byte, 1) != 1)
                return;
            notifier->setEnabled(false);
            const int number = byte;
            qCInfo(lcOrvane).noquote()
                << QStringLiteral("%1 asks the program to quit; it quits as its Quit does")
                       .arg(QLatin1String(signalName(number)));
            // A quit that does not end the process (a dialog's loop that
            // holds it, a call that does not return) gives way to the
            // handler's own end; once the event loop has ended, the
            // program's own end bounds what is left.
            struct LoopEnd {
                std::mutex mutex;
                std::condition_variable ended;
                bool done = false;
            };
            auto loopEnd = std::make_shared<LoopEnd>();
            if (QCoreApplication* application = QCoreApplication::instance())
                QObject::connect(application, &QCoreApplication::aboutToQuit, application,
                                 [loopEnd] {
                                     const std::lock_guard lock(loopEnd->mutex);
                                     loopEnd->done = true;
                                     loopEnd->ended.notify_all();
                                 });
            std::thread([number, limit, loopEnd] {
                std::unique_lock lock(loopEnd->mutex);
                if (!loopEnd->ended.wait_for(lock, limit, [&loopEnd] { return loopEnd->done; }))
                    endBySignal(number);
            }).detach();
            if (quit)
                quit(number);
        });
    quitPipe.store(ends[1]);
}

void removeOnSignal(const QString& folder) { registerFolder(folder, Remove); }

void sweepOnSignal(const QString& folder) { registerFolder(folder, Sweep); }

void forget(const QString& folder) { forgetSlot(folder, Free); }

QByteArray temporaryPrefix()
{
    makeOwnPrefix();
    return QByteArray(ownPrefix, qsizetype(ownPrefixLength));
}

bool isTemporaryName(const QByteArray& name, long* pid)
{
    if (!name.startsWith(kTemporaryStart))
        return false;
    const auto alphanumericRun = [&name](qsizetype from) {
        qsizetype end = from;
        while (end < name.size()
               && ((name[end] >= '0' && name[end] <= '9') || (name[end] >= 'a' && name[end] <= 'z')
                   || (name[end] >= 'A' && name[end] <= 'Z')))
            ++end;
        return end;
    };
    // One to three runs of letters and digits joined by '-': the random part
    // alone (an older name), or after the process and its run.
    QList<QByteArray> parts;
    qsizetype at = qsizetype(kTemporaryStartLength);
    for (;;) {
        const qsizetype end = alphanumericRun(at);
        if (end == at || end >= name.size())
            return false;
        parts.append(name.mid(at, end - at));
        if (name[end] != '-' || parts.size() == 3) {
            at = end;
            break;
        }
        at = end + 1;
    }
    // The random part is followed by the kind: ".tmp", ".part", an extension.
    if (name[at] != '.' || at + 1 >= name.size())
        return false;
    long owner = 0;
    if (parts.size() > 1) {
        bool ok = false;
        owner = parts.first().toLong(&ok);
        if (!ok || owner <= 0)
            return false;
    }
    if (pid)
        *pid = owner;
    return true;
}

namespace {

// Whether the locks of `folder` may hold on this machine alone: a network
// file system mounted without shared locks lets any machine take the lock of
// a run that lives on another.
bool locksMayBeLocal(const QString& folder)
{
    if (qEnvironmentVariableIsSet("ORVANE_NOTES_LOCKS_LOCAL"))
        return true; // for tests
    struct statfs info;
    if (::statfs(QFile::encodeName(folder).constData(), &info) != 0)
        return true;
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0x6969UL:     // NFS
    case 0x517BUL:     // SMB
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x65735546UL: // FUSE (sshfs and the like)
    case 0x00C36400UL: // Ceph
    case 0x5346414FUL: // AFS
    case 0x01021997UL: // 9P
    case 0x0BD00BD0UL: // Lustre
        return true;
    default:
        return false;
    }
}

// The machine a note's run ran on; empty for a note that does not say.
QByteArray machineOf(const QByteArray& all)
{
    for (const Record& record : readRecords(all)) {
        if (record.tag == "H")
            return record.fields.at(0);
    }
    return {};
}

// Settles the notes in `folder` of the runs that have ended.
int settleNotesIn(const QString& folder)
{
    const bool locksLocal = locksMayBeLocal(folder);
    static const QRegularExpression notesName(QStringLiteral("^temporaries-(\\d+)-([0-9a-z]+)$"));
    const QString own = [] {
        std::lock_guard lock(notedMutex);
        return ownNotePath();
    }();
    int settled = 0;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        const QRegularExpressionMatch match = notesName.match(entry.fileName());
        if (!match.hasMatch() || entry.isSymLink() || entry.filePath() == own)
            continue;
        const QByteArray path = QFile::encodeName(entry.filePath());
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // The lock taken, the run has ended, wherever it ran; and the note is
        // still the one of that name (another sweep did not settle it first).
        struct stat held;
        struct stat named;
        // A note another user made (a cache folder others may write to) is
        // never ours to act on.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &held) != 0
            || held.st_uid != ::geteuid() || !S_ISREG(held.st_mode)
            || ::lstat(path.constData(), &named) != 0 || !sameFile(held, named)) {
            ::close(fd);
            continue;
        }
        QFile notes;
        QByteArray all;
        // Far more than any run notes; a damaged file is read no further.
        if (notes.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
            all = notes.read(qint64(256) << 20);
        notes.close();
        // Where a lock may hold on its machine alone, only a run of this one
        // is proven ended by it.
        if (locksLocal && machineOf(all) != thisMachine()) {
            ::close(fd);
            continue;
        }
        const QByteArray prefix = QByteArray(kTemporaryStart) + match.captured(1).toLatin1() + '-'
            + match.captured(2).toLatin1() + '-';
        settled += settleRun(all, prefix);
        ::unlink(path.constData());
        ::close(fd);
    }
    // Notes of an older form name no run that can be proven ended: left alone.
    return settled;
}

// Whether the run of the note at `path` may live: its lock is held, or, where
// locks may hold on one machine alone, it ran on another (or does not say).
bool mayLive(const QString& path, bool locksLocal)
{
    const QByteArray native = QFile::encodeName(path);
    if (isHeld(native))
        return true;
    if (!locksLocal)
        return false;
    QFile note(path);
    return !note.open(QIODevice::ReadOnly) || machineOf(note.read(4096)) != thisMachine();
}

// Whether a note in `folder` is held: its run lives.
bool holdsALiveNote(const QString& folder)
{
    const bool locksLocal = locksMayBeLocal(folder);
    for (const QFileInfo& entry : QDir(folder).entryInfoList({QStringLiteral("temporaries-*")},
                                                             QDir::Files | QDir::Hidden)) {
        if (!entry.isSymLink() && mayLive(entry.filePath(), locksLocal))
            return true;
    }
    return false;
}

} // namespace

int removeAbandonedTemporaries() { return settleNotesIn(notesFolder()); }

void removeAbandonedRunFolders()
{
    const QString parent = Locations::cacheHome() + QStringLiteral("/Orvane");
    // The processes whose runs still hold their notes: one that a pid names
    // may run in another pid namespace, where this one cannot see it.
    QSet<long> running;
    const bool locksLocal = locksMayBeLocal(parent);
    static const QRegularExpression notesName(QStringLiteral("^temporaries-(\\d+)-[0-9a-z]+$"));
    for (const QFileInfo& entry :
         QDir(parent).entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QRegularExpressionMatch match = notesName.match(entry.fileName());
        if (match.hasMatch() && !entry.isSymLink() && mayLive(entry.filePath(), locksLocal))
            running.insert(match.captured(1).toLong());
    }
    // orvane-inspect's run folders and the programs' own temporary folders.
    static const QRegularExpression runName(
        QStringLiteral("^(?:inspect-(\\d+)-.{6}|orvane-(\\d+))$"));
    const QFileInfoList entries =
        QDir(parent).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        const QRegularExpressionMatch match = runName.match(entry.fileName());
        if (!match.hasMatch() || entry.isSymLink())
            continue;
        bool ok = false;
        const QString owner = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
        const long pid = owner.toLong(&ok);
        // An inspection's run notes what it writes in its own cache folder:
        // those notes are settled before the folder goes.
        const QString runNotes = entry.filePath() + QStringLiteral("/Orvane");
        if (!ok || pid == long(::getpid()) || !processIsGone(pid) || running.contains(pid)
            || holdsALiveNote(runNotes))
            continue;
        settleNotesIn(runNotes);
        QDir(entry.filePath()).removeRecursively();
    }
    removeAbandonedTemporaries();
}

void noteThisRun()
{
    std::lock_guard lock(notedMutex);
    ownNoteDescriptor();
}

void cleanUpNow() { cleanUpSlots(); }

} // namespace ExitCleanup
