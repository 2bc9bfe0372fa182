// SPDX-License-Identifier: GPL-3.0-or-later
#include "AtomicFileBatch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include "CopyFailure.h"
#include "DescriptorWrite.h"
#include "ExitCleanup.h"
#include "Log.h"
#include "PartFile.h"

namespace {

bool fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

QByteArray native(const QString& path) { return QFile::encodeName(path); }

std::atomic<int> g_folderSyncFailure{0};
std::atomic<int> g_fileSyncFailure{0};
std::atomic<int> g_replaceWay{int(AtomicFileBatch::ReplaceWay::Exchange)};

// For tests, as a kill or a power cut would stop a run: with
// ORVANE_REPLACE_STOP_AT=<n>, the process is killed (SIGKILL) as it reaches
// the n-th step of its replacing runs (counted in each process).
void stepMade()
{
    static std::atomic<pid_t> countedIn{0};
    static std::atomic<int> count{0};
    const int stopAt = qEnvironmentVariableIntValue("ORVANE_REPLACE_STOP_AT");
    if (stopAt <= 0)
        return;
    if (countedIn.exchange(::getpid()) != ::getpid())
        count = 0;
    if (++count == stopAt)
        ::kill(::getpid(), SIGKILL);
}

// 0 when `folder` reached the disk, else the errno of its open or sync.
int syncFolder(const QString& folder)
{
    if (const int injected = g_folderSyncFailure.load())
        return injected;
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int code = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return code;
}

} // namespace

AtomicFileBatch::ScopedFolderSyncFailure::ScopedFolderSyncFailure(int error)
{
    g_folderSyncFailure = error;
}

AtomicFileBatch::ScopedFolderSyncFailure::~ScopedFolderSyncFailure() { g_folderSyncFailure = 0; }

AtomicFileBatch::ScopedFileSyncFailure::ScopedFileSyncFailure(int error)
{
    g_fileSyncFailure = error;
}

AtomicFileBatch::ScopedFileSyncFailure::~ScopedFileSyncFailure() { g_fileSyncFailure = 0; }

AtomicFileBatch::ScopedReplaceWay::ScopedReplaceWay(ReplaceWay way) { g_replaceWay = int(way); }

AtomicFileBatch::ScopedReplaceWay::~ScopedReplaceWay() { g_replaceWay = int(ReplaceWay::Exchange); }

AtomicFileBatch::~AtomicFileBatch() { abandon(); }

bool AtomicFileBatch::writeUnnamed(const QString& target, const QByteArray& data, QString* error,
                                   const QDateTime& modified, bool* placed)
{
    *placed = false;
    if (target.isEmpty() || target.endsWith(QLatin1Char('/')))
        return true;
    // What a way given up noted is taken back: the named way notes its own.
    const CopyFailure before = CopyFailures::last();
    const auto takeBackNotes = [before] {
        CopyFailures::clear();
        if (before != CopyFailure::None)
            CopyFailures::note(before);
    };
    PartFile part(target);
    if (!part.isOpen()) {
        takeBackNotes();
        return true;
    }
    if (const int code = AtomicFile::writeData(part.descriptor(), data); code != 0) {
        // The file, unnamed or under its temporary name, goes with `part`.
        AtomicFile::noteWriteFailure(code);
        return fail(error,
                    QStringLiteral("cannot write %1: %2").arg(target, qt_error_string(code)));
    }
    part.setModified(modified);
    if (part.commit()) {
        m_placed.push_back({target, QString()});
        *placed = true;
        return true;
    }
    switch (part.error()) {
    case EEXIST:
    case EPERM:
    case EOPNOTSUPP:
    case ENOSYS:
    case EINVAL:
    case ENOENT:
    case EMLINK:
        // A name taken meanwhile, or a file system (or a system without
        // /proc) that cannot link such a file: the careful way, which keeps
        // an old file until the commit.
        takeBackNotes();
        return true;
    default:
        // The disk refused the file (full, a quota, an error that a network
        // file system reports only when the file is closed): its reason is
        // noted, and nothing of it is left.
        return fail(
            error,
            QStringLiteral("cannot write %1: %2").arg(target, qt_error_string(part.error())));
    }
}

bool AtomicFileBatch::write(const QString& target, const QByteArray& data, QString* error,
                            const QDateTime& modified)
{
    // The common case of an export of thousands of small files: the file is
    // written unnamed in the target's folder and linked under its name when
    // whole, which never replaces; one name made per file rather than a
    // temporary one made and then renamed.
    bool placed = false;
    if (!writeUnnamed(target, data, error, modified, &placed))
        return false;
    if (placed)
        return true;
    // The temporary name is not looked up first (a look per file of an
    // export of thousands): the file is created with O_EXCL, which refuses a
    // taken name. A random name that was taken after all (the failed create
    // left the file there, where a failed write removes its own) is given one
    // more try under a name looked up.
    QString temporary = AtomicFile::unlookedTemporaryPathFor(target);
    if (!AtomicFile::writeNewFileData(temporary, data, false, error, modified)) {
        struct stat info;
        if (::lstat(native(temporary).constData(), &info) != 0)
            return false;
        temporary = AtomicFile::temporaryPathFor(target);
        if (!AtomicFile::writeNewFileData(temporary, data, false, error, modified))
            return false;
    }
    return placeWritten(temporary, target, error);
}

bool AtomicFileBatch::write(const QString& target, const AtomicFile::Producer& produce,
                            QString* error, const QDateTime& modified)
{
    const QString temporary = AtomicFile::temporaryPathFor(target);
    if (!AtomicFile::writeNewFile(temporary, produce, false, error, modified))
        return false;
    return placeWritten(temporary, target, error);
}

bool AtomicFileBatch::placeWritten(const QString& temporary, const QString& target, QString* error)
{
    // The common case of an export of thousands of small files is a name not
    // taken yet: it is taken in one step that never replaces. A name that is
    // taken goes the careful way, which keeps the old file until the commit.
    if (!target.isEmpty() && !target.endsWith(QLatin1Char('/'))
        && ::renameat2(AT_FDCWD, native(temporary).constData(), AT_FDCWD,
                       native(target).constData(), RENAME_NOREPLACE)
            == 0) {
        m_placed.push_back({target, QString()});
        return true;
    }
    m_temporaries.append(temporary);
    return place(temporary, target, error);
}

QString AtomicFileBatch::temporaryPathFor(const QString& target)
{
    const QString temporary = AtomicFile::temporaryPathFor(target);
    m_temporaries.append(temporary);
    return temporary;
}

bool AtomicFileBatch::place(const QString& temporaryPath, const QString& target, QString* error)
{
    m_temporaries.removeAll(temporaryPath);
    const QByteArray from = native(temporaryPath);
    const QByteArray to = native(target);
    auto giveUp = [&](const QString& why) {
        ::unlink(from.constData());
        return fail(error, why);
    };
    struct stat info;
    if (::lstat(from.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return giveUp(QStringLiteral("no complete file at %1").arg(temporaryPath));
    if (target.isEmpty() || target.endsWith(QLatin1Char('/')))
        return giveUp(QStringLiteral("no file name in \"%1\"").arg(target));
    struct stat old;
    if (::lstat(to.constData(), &old) != 0) {
        // A name not taken: taken in one step that never replaces.
        if (AtomicFile::renameNoReplace(AT_FDCWD, from, to)) {
            m_placed.push_back({target, QString()});
            return true;
        }
        const int code = errno;
        if (code != EEXIST || ::lstat(to.constData(), &old) != 0)
            return giveUp(
                QStringLiteral("cannot rename to %1: %2").arg(target, qt_error_string(code)));
    }
    if (S_ISDIR(old.st_mode))
        return giveUp(QStringLiteral("cannot replace the folder %1").arg(target));
    const QString aside = asidePathFor(target);
    if (const int code = replace(from, native(aside), to, quint64(info.st_ino)); code != 0)
        return giveUp(QStringLiteral("cannot replace %1: %2")
                          .arg(target,
                               code == ECANCELED ? QStringLiteral("the program is ending")
                                                 : qt_error_string(code)));
    m_placed.push_back({target, aside});
    return true;
}

QString AtomicFileBatch::asidePathFor(const QString& target)
{
    QString path = AtomicFile::temporaryPathFor(target);
    path.chop(4); // ".tmp"
    path += QStringLiteral(".aside");
    struct stat info;
    return ::lstat(native(path).constData(), &info) == 0 ? asidePathFor(target) : path;
}

int AtomicFileBatch::replace(const QByteArray& from, const QByteArray& aside, const QByteArray& to,
                             quint64 newFile)
{
    if (m_run == 0)
        m_run = ExitCleanup::newReplacingRun();
    // Recorded first: whichever step a kill or a power cut stops the run at,
    // the next start finds the old file (at its name, or set aside) and the
    // new one (at its temporary name, or in place), and puts the old one back.
    ExitCleanup::SetAside step(m_run, from, aside, to, newFile);
    if (!step.allowed())
        return ECANCELED;
    stepMade();
    const int way = g_replaceWay.load();
    if (way == int(ReplaceWay::Exchange)) {
        // Under the name of a set-aside file first, so that the exchange
        // leaves the old file under that name, which a signal's handler
        // never removes. No step here takes a name that is already there:
        // whatever this run removes below is then what it made.
        if (!AtomicFile::renameNoReplace(AT_FDCWD, from, aside))
            return errno;
        stepMade();
        if (::renameat2(AT_FDCWD, aside.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE)
            == 0) {
            step.done(true);
            stepMade();
            return 0;
        }
        const int code = errno;
        if (!AtomicFile::renameNoReplace(AT_FDCWD, aside, from)) {
            // The new file, never exchanged.
            ::unlink(aside.constData());
            return code;
        }
        if (code != EINVAL && code != ENOSYS && code != EOPNOTSUPP)
            return code;
        stepMade();
    }
    // A file system without the exchange: the old file gets a second name
    // (where it has no links either, a whole copy under that name), then the
    // new one takes the target's name in one rename all the same.
    if (way == int(ReplaceWay::Copy)
        || ::linkat(AT_FDCWD, to.constData(), AT_FDCWD, aside.constData(), 0) != 0) {
        if (const int code = copyAside(to, aside); code != 0)
            return code;
    }
    stepMade();
    if (::rename(from.constData(), to.constData()) != 0) {
        const int code = errno;
        // The second name or the copy just made: the old file keeps its own.
        ::unlink(aside.constData());
        return code;
    }
    step.done(true);
    stepMade();
    return 0;
}

int AtomicFileBatch::copyAside(const QByteArray& target, const QByteArray& aside)
{
    struct stat old;
    if (::lstat(target.constData(), &old) != 0)
        return errno;
    if (S_ISLNK(old.st_mode)) {
        char link[PATH_MAX];
        const ssize_t length = ::readlink(target.constData(), link, sizeof link - 1);
        if (length < 0)
            return errno;
        link[length] = '\0';
        return ::symlink(link, aside.constData()) == 0 ? 0 : errno;
    }
    // Copied under a temporary name, and named only once whole: a copy cut
    // short is never taken for the old file.
    const QByteArray partial = native(AtomicFile::temporaryPathFor(QFile::decodeName(target)));
    const int in = ::open(target.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return errno;
    const int out =
        ::open(partial.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, old.st_mode & 07777);
    if (out < 0) {
        const int code = errno;
        ::close(in);
        return code;
    }
    int code = 0;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            code = got < 0 ? errno : 0;
            break;
        }
        if (!writeAllToDescriptor(out, buffer, got)) {
            code = errno != 0 ? errno : ENOSPC;
            break;
        }
    }
    const timespec times[2] = {old.st_atim, old.st_mtim};
    if (code == 0)
        ::futimens(out, times);
    if (code == 0 && ::fsync(out) != 0)
        code = errno;
    ::close(in);
    if (::close(out) != 0 && code == 0)
        code = errno;
    if (code == 0 && !AtomicFile::renameNoReplace(AT_FDCWD, partial, aside))
        code = errno;
    if (code != 0)
        ::unlink(partial.constData());
    return code;
}

bool AtomicFileBatch::syncPlaced(qsizetype index, QString* error)
{
    Placed& placed = m_placed[size_t(index)];
    const QByteArray target = native(placed.target);
    int code = 0;
    const int fd = ::open(target.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        code = errno;
    } else {
        if (::fsync(fd) != 0)
            code = errno;
        else
            code = g_fileSyncFailure.load();
        ::close(fd);
    }
    if (code == 0)
        return true;
    Lost lost{placed.target, index, CopyFailure::MovedAway, QString()};
    if (code == ENOENT || code == ENOTDIR) {
        lost.error =
            QStringLiteral("%1 was moved or removed after it was copied").arg(placed.target);
    } else {
        // What the disk refused is no copy: it goes, and the file it replaced
        // comes back.
        lost.failure = CopyFailures::fromErrno(code);
        lost.error = QStringLiteral("cannot write %1 to the disk: %2")
                         .arg(placed.target, qt_error_string(code));
        // A replaced file comes back over it in one step (its name never
        // empty), unless the program's end put it back already: then what is
        // at the target is that file.
        if (placed.replaced.isEmpty())
            ::unlink(target.constData());
        else
            ExitCleanup::putBack(m_run, native(placed.replaced), target);
    }
    m_lost.push_back(lost);
    return fail(error, lost.error);
}

void AtomicFileBatch::syncFolders(const std::vector<bool>& lost, QString* firstError)
{
    QStringList folders;
    std::vector<QList<qsizetype>> members;
    for (qsizetype i = 0; i < placedCount(); ++i) {
        if (lost[size_t(i)])
            continue;
        const QString folder = QFileInfo(m_placed[size_t(i)].target).path();
        const qsizetype at = folders.indexOf(folder);
        if (at >= 0) {
            members[size_t(at)].append(i);
        } else {
            folders.append(folder);
            members.push_back({i});
        }
    }
    for (qsizetype f = 0; f < folders.size(); ++f) {
        const int code = syncFolder(folders.at(f));
        if (code == 0)
            continue;
        // The files' data is on the disk but their names may not be: each is
        // left where it is (removing it could lose the only copy) and its
        // item told as not surely copied.
        qCWarning(lcOrvane).noquote()
            << "A folder of copied files could not be synced:" << folders.at(f) << ":"
            << qt_error_string(code);
        for (const qsizetype i : members[size_t(f)]) {
            Lost file{m_placed[size_t(i)].target, i, CopyFailures::fromErrno(code), QString(),
                      true};
            file.error = QStringLiteral("cannot write the folder %1 to the disk (%2): %3 is kept "
                                        "there but may not outlast a crash")
                             .arg(folders.at(f), qt_error_string(code), file.target);
            if (firstError->isEmpty())
                *firstError = file.error;
            m_lost.push_back(file);
        }
    }
    // Lost files in the order of placing, as lost() promises.
    std::stable_sort(m_lost.begin(), m_lost.end(),
                     [](const Lost& a, const Lost& b) { return a.index < b.index; });
}

bool AtomicFileBatch::commit(QString* error)
{
    m_lost.clear();
    QString firstError;
    auto keepFirst = [&firstError](const QString& why) {
        if (firstError.isEmpty())
            firstError = why;
    };
    // A few files are synced one by one. Many files (an export of thousands
    // of contacts or pages) are synced with one syncfs per file system: a
    // flush per file made such an export take tens of seconds on a disk,
    // and syncfs writes the files' data and names (their folders) at once.
    // Each file is looked for all the same: one moved away meanwhile (or its
    // folder removed) is lost alone, never the others with it.
    constexpr qsizetype kSyncEachBelow = 16;
    const qsizetype count = placedCount();
    bool foldersSynced = false;
    if (count < kSyncEachBelow) {
        for (qsizetype i = 0; i < count; ++i) {
            QString why;
            if (!syncPlaced(i, &why))
                keepFirst(why);
        }
    } else {
        std::vector<std::pair<dev_t, QList<qsizetype>>> fileSystems;
        for (qsizetype i = 0; i < count; ++i) {
            struct stat info;
            if (::lstat(native(m_placed[size_t(i)].target).constData(), &info) != 0) {
                QString why;
                syncPlaced(i, &why); // lost, with what its open answers
                keepFirst(why);
                continue;
            }
            auto found = std::find_if(fileSystems.begin(), fileSystems.end(),
                                      [&info](const auto& fs) { return fs.first == info.st_dev; });
            if (found == fileSystems.end())
                fileSystems.push_back({info.st_dev, {i}});
            else
                found->second.append(i);
        }
        foldersSynced = true;
        for (const auto& [device, members] : fileSystems) {
            const int fd = ::open(native(m_placed[size_t(members.first())].target).constData(),
                                  O_RDONLY | O_CLOEXEC);
            const bool synced = fd >= 0 && g_folderSyncFailure.load() == 0 && ::syncfs(fd) == 0;
            if (fd >= 0)
                ::close(fd);
            if (synced)
                continue;
            // Which files the disk refused is known only file by file, and
            // which folders only folder by folder.
            foldersSynced = false;
            for (const qsizetype i : members) {
                QString why;
                if (!syncPlaced(i, &why))
                    keepFirst(why);
            }
        }
    }
    if (!foldersSynced) {
        std::vector<bool> gone(size_t(count), false);
        for (const Lost& file : m_lost)
            gone[size_t(file.index)] = true;
        syncFolders(gone, &firstError);
    }
    std::vector<bool> lost(size_t(count), false);
    for (const Lost& file : m_lost)
        lost[size_t(file.index)] = !file.kept;
    const auto dropReplaced = [&] {
        stepMade();
        for (qsizetype i = 0; i < count; ++i) {
            const Placed& placed = m_placed[size_t(i)];
            if (placed.replaced.isEmpty())
                continue;
            if (!lost[size_t(i)]) {
                ::unlink(native(placed.replaced).constData());
                stepMade();
                continue;
            }
            // The file it replaced comes back where the copy went missing.
            if (!AtomicFile::renameNoReplace(AT_FDCWD, native(placed.replaced),
                                             native(placed.target))
                && errno != ENOENT)
                qCWarning(lcOrvane)
                    << "Could not put back" << placed.target << "kept as" << placed.replaced;
        }
    };
    const bool replacedAny =
        std::any_of(m_placed.begin(), m_placed.end(),
                    [](const Placed& placed) { return !placed.replaced.isEmpty(); });
    if (!replacedAny) {
        dropReplaced();
    } else if (!ExitCleanup::commitReplacingRun(m_run, dropReplaced)) {
        // The program's end came first and put the replaced files back.
        keepFirst(QStringLiteral("the program ended before the copy was complete; the files it "
                                 "would have replaced are kept"));
    }
    m_run = 0;
    for (const QString& temporary : std::as_const(m_temporaries))
        ::unlink(native(temporary).constData());
    m_placed.clear();
    m_temporaries.clear();
    if (!firstError.isEmpty())
        return fail(error, firstError);
    return true;
}

void AtomicFileBatch::abandon()
{
    for (const QString& temporary : std::as_const(m_temporaries))
        ::unlink(native(temporary).constData());
    m_temporaries.clear();
    // Newest first: a target placed twice gets its first version back before
    // the file that version replaced.
    for (auto it = m_placed.rbegin(); it != m_placed.rend(); ++it) {
        const QByteArray target = native(it->target);
        if (it->replaced.isEmpty())
            ::unlink(target.constData());
        else
            ExitCleanup::putBack(m_run, native(it->replaced), target);
    }
    m_placed.clear();
    m_run = 0;
}

QStringList AtomicFileBatch::placedFiles() const
{
    QStringList files;
    for (const Placed& placed : m_placed)
        files.append(placed.target);
    return files;
}
