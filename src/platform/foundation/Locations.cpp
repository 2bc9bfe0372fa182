/*
 * Resolves the program's folders from the XDG variables and keeps a private per-process temporary
 * folder that is created and checked again on every call. Callers may register names in a shared
 * set, guarded by a mutex, so that emptying the folder leaves those entries alone; emptying also
 * spares the names passed in. Scratch folders are made inside that same folder. When a folder
 * cannot be used, a probe finds the deepest existing ancestor, makes a folder and writes a block
 * there, and turns the first errno it meets into the user's words.
 */
#include "Locations.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QTemporaryDir>

#include "CopyFailure.h"
#include "DescriptorWrite.h"
#include "LocalizedStrings.h"
#include "Log.h"

namespace {

// Guards every read and change of keptNames(), which calls from several threads may share.
QMutex g_keptMutex;
QSet<QString>& keptNames()
{
    static QSet<QString> names;
    return names;
}

// An empty or relative value is ignored: XDG_DATA_HOME="data" gives "<home>/.local/share", not
// "data".
QString fromEnvironment(const char* variable, const QString& fallbackBelowHome)
{
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::homePath() + QLatin1Char('/') + fallbackBelowHome;
}

// Makes `path` a private folder of ours, or refuses it.
bool ensurePrivateFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    // lstat rather than stat, so a symlink put in the folder's place is seen as a link, not as the
    // folder it points to.
    if (lstat(native.constData(), &info) != 0) {
        if (!QDir().mkpath(QFileInfo(path).path()))
            return false;
        // EEXIST is accepted because another creation may have won the race; the lstat after it
        // checks whatever is now there.
        if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        if (lstat(native.constData(), &info) != 0)
            return false;
    }
    if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode)) {
        qCWarning(lcOrvane) << "Refusing temporary folder that is not a plain folder:" << path;
        return false;
    }
    if (info.st_uid != geteuid()) {
        qCWarning(lcOrvane) << "Refusing temporary folder owned by another user:" << path;
        return false;
    }
    // The mode is changed only when it differs: a folder found at 0755 is set to 0700, and a
    // failing chmod refuses the folder.
    if ((info.st_mode & 0777) != 0700 && chmod(native.constData(), 0700) != 0)
        return false;
    return true;
}

} // namespace

namespace Locations {

QString dataHome() { return fromEnvironment("XDG_DATA_HOME", QStringLiteral(".local/share")); }

QString cacheHome() { return fromEnvironment("XDG_CACHE_HOME", QStringLiteral(".cache")); }

QString temporaryFolder()
{
    const QString parent = cacheHome() + QStringLiteral("/Orvane");
    // Each running program has its own: two windows never share, nor empty,
    // each other's copies (one removed by a process that is gone goes at the
    // next start, ExitCleanup::removeAbandonedRunFolders).
    const QString path = parent + QStringLiteral("/orvane-%1").arg(qint64(::getpid()));
    // The parent is made with ordinary permissions; only the per-process folder beneath it is held
    // to 0700 and to the user's ownership.
    if (!QDir().mkpath(parent) || !ensurePrivateFolder(path))
        return {};
    return path;
}

void keepInTemporaryFolder(const QString& name)
{
    QMutexLocker lock(&g_keptMutex);
    keptNames().insert(name);
}

void forgetKeptInTemporaryFolder(const QString& name)
{
    QMutexLocker lock(&g_keptMutex);
    keptNames().remove(name);
}

bool emptyTemporaryFolder(const QStringList& keep)
{
    const QString path = temporaryFolder();
    if (path.isEmpty())
        return false;
    // The registered names are copied under the lock, so the removal loop below runs without
    // holding it.
    QSet<QString> kept(keep.cbegin(), keep.cend());
    {
        QMutexLocker lock(&g_keptMutex);
        kept.unite(keptNames());
    }
    bool allRemoved = true;
    const QFileInfoList entries = QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden
                                                           | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (kept.contains(entry.fileName()))
            continue;
        bool removed;
        // A symlink is removed as a file, so a link to a folder loses only the link and never its
        // target's contents.
        if (entry.isSymLink() || !entry.isDir())
            removed = QFile::remove(entry.filePath());
        else
            removed = QDir(entry.filePath()).removeRecursively();
        // A failure is logged and the loop goes on, so as much as possible is still removed.
        if (!removed) {
            qCWarning(lcOrvane) << "Could not remove from the temporary folder:"
                                << entry.filePath();
            allRemoved = false;
        }
    }
    return allRemoved;
}

QString makeScratchFolder(const QString& prefix)
{
    const QString root = temporaryFolder();
    if (root.isEmpty())
        return {};
    // QTemporaryDir replaces the X's with a unique suffix; auto-removal is turned off so the
    // folder outlives this object.
    QTemporaryDir dir(root + QLatin1Char('/') + prefix + QStringLiteral("-XXXXXX"));
    if (!dir.isValid())
        return {};
    dir.setAutoRemove(false);
    chmod(QFile::encodeName(dir.path()).constData(), 0700);
    return dir.path();
}

QString folderProblemText(const QString& folder, int error)
{
    const QString shown = QDir::toNativeSeparators(folder);
    // ENOSPC and EDQUOT read as a full disk; EROFS, EACCES and EPERM as a folder that cannot be
    // written; any other errno is shown with its strerror text.
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return L("FOLDERDISKFULL").arg(shown);
    case EROFS:
    case EACCES:
    case EPERM:
        return L("FOLDERNOTWRITABLE").arg(shown);
    default:
        return L("FOLDERNOTUSABLE").arg(shown, QString::fromLocal8Bit(strerror(error)));
    }
}

QString folderProblem(const QString& folder)
{
    // What is missing of the folder is made in the deepest folder that is there.
    QString existing = QDir::cleanPath(folder);
    struct stat info {};
    // Walks upward: for "/a/b/c" where only "/a" exists, "/a/b/c" and "/a/b" fail with ENOENT and
    // the probe runs in "/a". Any other errno is reported for the path that gave it.
    while (lstat(QFile::encodeName(existing).constData(), &info) != 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            return folderProblemText(existing, errno);
        const QString parent = QFileInfo(existing).path();
        // Only the root is its own parent, so reaching it without finding anything reports ENOENT.
        if (parent == existing)
            return folderProblemText(existing, ENOENT);
        existing = parent;
    }
    // A symlinked ancestor is followed with stat, so the check below applies to the folder it
    // points to.
    if (S_ISLNK(info.st_mode) && stat(QFile::encodeName(existing).constData(), &info) != 0)
        return folderProblemText(existing, errno);
    if (!S_ISDIR(info.st_mode))
        return folderProblemText(existing, ENOTDIR);
    // Named as every temporary of this program is, so a probe left by a
    // killed run is removed by the next one.
    QByteArray probe = QFile::encodeName(existing)
        + QStringLiteral("/.orvane-%1-probe-XXXXXX").arg(getpid()).toLocal8Bit();
    if (!mkdtemp(probe.data()))
        return folderProblemText(existing, errno);
    const QByteArray file = probe + "/probe";
    int error = 0;
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = errno;
    } else {
        // A full disk often still lets a folder be made: a block of data tells.
        const char block[4096] = {};
        int injected = 0;
        // When CopyFailures reports an injected failure, its errno stands in for a real write.
        if (CopyFailures::injectedWriteFailure(sizeof block, &injected))
            error = injected;
        else if (!writeAllToDescriptor(fd, block, sizeof block) || ::fsync(fd) != 0)
            error = errno;
        // A close error counts only when nothing failed before it; the file and probe folder are
        // removed either way.
        if (::close(fd) != 0 && error == 0)
            error = errno;
        ::unlink(file.constData());
    }
    ::rmdir(probe.constData());
    return error == 0 ? QString() : folderProblemText(existing, error);
}

QString temporaryFolderProblem()
{
    const QString folder = temporaryFolder();
    const QString parent = cacheHome() + QStringLiteral("/Orvane");
    // When the private folder was refused, its parent is probed instead; a writable parent means
    // the refusal was about privacy or ownership.
    const QString problem = folderProblem(folder.isEmpty() ? parent : folder);
    if (problem.isEmpty() && folder.isEmpty())
        return L("FOLDERNOTPRIVATE").arg(QDir::toNativeSeparators(parent));
    return problem;
}

QString backupRoot() { return dataHome() + QStringLiteral("/Orvane/MobileSync/Backup"); }

QString savedPreferencesFolder(const QString& udid)
{
    return dataHome() + QStringLiteral("/Orvane/saved-preferences/") + udid;
}

} // namespace Locations
