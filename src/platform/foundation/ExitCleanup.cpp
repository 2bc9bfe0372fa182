// SPDX-License-Identifier: GPL-3.0-or-later
#include "ExitCleanup.h"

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

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSocketNotifier>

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
char ownPrefix[40] = ""; // ".orvane-<pid>-", made before any handler runs
std::size_t ownPrefixLength = 0;

constexpr char kTemporaryStart[] = ".orvane-";
constexpr std::size_t kTemporaryStartLength = sizeof kTemporaryStart - 1;
// Folders deeper than this are left alone by the handler (its stack).
constexpr int kDeepest = 24;

// The process the prefix was made for: a forked child makes its own.
pid_t ownPrefixPid = 0;

void makeOwnPrefix()
{
    if (ownPrefixLength != 0 && ownPrefixPid == ::getpid())
        return;
    ownPrefixPid = ::getpid();
    const QByteArray prefix =
        QByteArray(kTemporaryStart) + QByteArray::number(qint64(::getpid())) + '-';
    std::memcpy(ownPrefix, prefix.constData(), std::size_t(prefix.size()));
    ownPrefix[prefix.size()] = '\0';
    ownPrefixLength = std::size_t(prefix.size());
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

// --- The folders of the user's that hold a process's temporaries. ---

const QString kNotesStart = QStringLiteral("temporaries-");

QString notesFolder() { return Locations::cacheHome() + QStringLiteral("/Orvane"); }

QString notesPath(qint64 pid)
{
    return notesFolder() + QLatin1Char('/') + kNotesStart + QString::number(pid);
}

std::mutex notedMutex;
// The notes file and the folder, as written (the cache folder a test moves).
QSet<QString>& noted()
{
    static QSet<QString> folders;
    return folders;
}

QString notedKey(const QString& notes, const QString& folder) { return notes + QChar(0) + folder; }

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

// The notes of processes that no longer run: their temporaries go, then the note.
void removeAbandonedNotes()
{
    static const QRegularExpression notesName(QStringLiteral("^temporaries-(\\d+)$"));
    const QFileInfoList entries =
        QDir(notesFolder()).entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        const QRegularExpressionMatch match = notesName.match(entry.fileName());
        if (!match.hasMatch() || entry.isSymLink())
            continue;
        bool ok = false;
        const long pid = match.captured(1).toLong(&ok);
        if (!ok || pid == long(::getpid()) || !processIsGone(pid))
            continue;
        QFile notes(entry.filePath());
        if (!notes.open(QIODevice::ReadOnly))
            continue;
        // Far more than any run notes; a damaged file is read no further.
        const QByteArray all = notes.read(4 << 20);
        notes.close();
        for (const QByteArray& folder : all.split('\0')) {
            if (folder.startsWith('/'))
                removeAbandonedTemporaries(QFile::decodeName(folder), 0);
        }
        QFile::remove(entry.filePath());
    }
}

// A temporary file of an older name, without its process: a leftover once
// nothing has written it for a day (a batch's files wait minutes at most).
bool isStaleUnowned(int folder, const char* name)
{
    struct stat info;
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
        return false;
    return std::time(nullptr) - info.st_mtim.tv_sec > 24 * 60 * 60;
}

int removeAbandonedIn(int folder, int depth, int* budget)
{
    int removed = 0;
    forEachEntry(folder, [&](int at, const LinuxDirent64* entry) {
        if (--*budget < 0)
            return false;
        if (isDirectoryEntry(at, entry)) {
            if (depth <= 0)
                return false;
            const int below =
                ::openat(at, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (below >= 0) {
                removed += removeAbandonedIn(below, depth - 1, budget);
                ::close(below);
            }
            return false;
        }
        long pid = 0;
        if (!isTemporaryName(QByteArray(entry->d_name), &pid))
            return false;
        if (pid > 0 ? !processIsGone(pid) : !isStaleUnowned(at, entry->d_name))
            return false;
        if (::unlinkat(at, entry->d_name, 0) != 0)
            return false;
        ++removed;
        return true;
    });
    return removed;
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
    const QString notes = notesPath(qint64(::getpid()));
    const QString key = notedKey(notes, absolute);
    std::lock_guard lock(notedMutex);
    if (noted().contains(key))
        return;
    // Noted once, whether or not the note could be written: a cache disk
    // that is full is not asked again for every file of a run.
    noted().insert(key);
    registerFolder(absolute, SweepHere, true);
    const QByteArray record = QFile::encodeName(absolute) + '\0';
    const int fd = QDir().mkpath(notesFolder())
        ? ::open(QFile::encodeName(notes).constData(),
                 O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)
        : -1;
    const bool written = fd >= 0 && writeAllToDescriptor(fd, record.constData(), record.size());
    if (fd >= 0)
        ::close(fd);
    if (!written)
        qCWarning(lcOrvane).noquote()
            << "What a copy into" << absolute << "leaves if the program is killed is not noted in"
            << notes << "and waits for the next copy into that folder";
}

void removeOwnTemporaries(bool forgetNotes)
{
    const QString notes = notesPath(qint64(::getpid()));
    const QString start = notedKey(notes, QString());
    std::lock_guard lock(notedMutex);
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
    if (forgetNotes)
        QFile::remove(notes);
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
    qsizetype at = qsizetype(kTemporaryStartLength);
    const auto alphanumericRun = [&name](qsizetype from) {
        qsizetype end = from;
        while (end < name.size()
               && ((name[end] >= '0' && name[end] <= '9') || (name[end] >= 'a' && name[end] <= 'z')
                   || (name[end] >= 'A' && name[end] <= 'Z')))
            ++end;
        return end;
    };
    qsizetype end = alphanumericRun(at);
    if (end == at || end >= name.size())
        return false;
    long owner = 0;
    if (name[end] == '-') {
        bool ok = false;
        owner = name.mid(at, end - at).toLong(&ok);
        if (!ok || owner <= 0)
            return false;
        at = end + 1;
        end = alphanumericRun(at);
        if (end == at || end >= name.size())
            return false;
    }
    // The random part is followed by the kind: ".tmp", ".part", an extension.
    if (name[end] != '.' || end + 1 >= name.size())
        return false;
    if (pid)
        *pid = owner;
    return true;
}

int removeAbandonedTemporaries(const QString& folder, int depth, int limit)
{
    const int open =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (open < 0)
        return 0;
    int budget = limit;
    const int removed = removeAbandonedIn(open, depth, &budget);
    ::close(open);
    return removed;
}

void removeAbandonedRunFolders()
{
    const QString parent = Locations::cacheHome() + QStringLiteral("/Orvane");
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
        if (ok && pid != long(::getpid()) && processIsGone(pid))
            QDir(entry.filePath()).removeRecursively();
    }
    removeAbandonedNotes();
}

void cleanUpNow() { cleanUpSlots(); }

} // namespace ExitCleanup
