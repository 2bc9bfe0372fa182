#include "FolderBackupFileSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include "BackupFileCopy.h"
#include "BackupPathRules.h"
#include "LocalizedStrings.h"
#include "Locations.h"
#include "Log.h"
#include "QELDeviceBackup.h"
#include "QELDeviceBackupBrowser.h"
#include "SafePath.h"
#include "SqliteWalCheck.h"

namespace {

const QString kHomeDomain = QStringLiteral("HomeDomain");

// A regular file once symlinks are resolved: a FIFO or a device node would
// block or never end when copied.
bool isRegularFile(const QString& path)
{
    struct stat info {};
    return stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

FolderBackupFileSource::FolderBackupFileSource(const QString& folder)
    : m_folder(QDir::cleanPath(QDir(folder).absolutePath()))
{
}

QString FolderBackupFileSource::fileInside(const QString& relativePath, bool tell) const
{
    const QString name = BackupPathRules::lastComponent(relativePath);
    if (!BackupPathRules::isSafeRelativePath(relativePath)) {
        if (tell && !relativePath.isEmpty())
            noteRefusal(name, QStringLiteral("folder"),
                        QStringLiteral("its path leads outside the device folder"));
        return {};
    }
    const QString path = m_folder + QLatin1Char('/') + relativePath;
    // What is no regular file as written is none once resolved either: one
    // call answers for the many missing files a reader asks about (a
    // conversation's attachments that were never copied) before the walk
    // that proves a found file stays inside the folder.
    if (!isRegularFile(path)) {
        struct stat info {};
        if (tell && lstat(QFile::encodeName(path).constData(), &info) == 0
            && !S_ISDIR(info.st_mode))
            noteRefusal(name, QStringLiteral("folder"), QStringLiteral("it is not a plain file"));
        return {};
    }
    if (!SafePath::isInside(m_folder, path)) {
        if (tell)
            noteRefusal(name, QStringLiteral("folder"),
                        QStringLiteral("it is a link leading outside the folder"));
        return {};
    }
    const QString resolved = QFileInfo(path).canonicalFilePath();
    if (resolved.isEmpty() || !isRegularFile(resolved))
        return {};
    return resolved;
}

QString FolderBackupFileSource::copyWithCompanions(const QString& relativePath) const
{
    const QString source = fileInside(relativePath, true);
    if (source.isEmpty())
        return {};
    const QString scratch = Locations::makeScratchFolder(QStringLiteral("folder-file"));
    if (scratch.isEmpty()) {
        setLookupFailure(Locations::temporaryFolderProblem());
        return {};
    }
    const QString name = BackupPathRules::lastComponent(relativePath);
    const QString target = scratch + QLatin1Char('/') + name;
    // Why a copy failed: the computer's side (its disk full) when the copy's
    // write failed so, as the write's error tells even once the partial copy
    // is gone and the disk has room again; else the folder's file.
    const auto failed = [&](const QString& source, const QString& file, int error, bool writing) {
        qCWarning(lcOrvane) << "Could not copy" << source << "into" << scratch << ":"
                            << QString::fromLocal8Bit(strerror(error));
        QString failure;
        if (writing
            && (error == ENOSPC || error == EDQUOT || error == EROFS || error == EACCES
                || error == EPERM))
            failure = Locations::folderProblemText(QFileInfo(scratch).path(), error);
        QDir(scratch).removeRecursively();
        if (failure.isEmpty())
            failure = Locations::folderProblem(QFileInfo(scratch).path());
        if (failure.isEmpty())
            failure = L("FOLDERFILENOTCOPIED").arg(file, QString::fromLocal8Bit(strerror(error)));
        setLookupFailure(failure);
        return QString();
    };
    bool writing = false;
    if (!BackupFileCopy::copyStoredFile(source, target, &writing))
        return failed(source, name, errno, writing);
    // Without a companion the folder holds, the copy would be an older state
    // of the database read as whole: that fails the lookup as its main file's
    // copy would. A companion the folder lacks is none.
    for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        const QString companion = fileInside(relativePath + suffix);
        if (!companion.isEmpty()
            && !BackupFileCopy::copyStoredFile(companion, target + suffix, &writing))
            return failed(companion, name + suffix, errno, writing);
    }
    // A "-wal" SQLite would stop replaying before a committed transaction
    // would read as an older state too.
    if (QFileInfo::exists(target + QStringLiteral("-wal"))) {
        QString detail;
        const SqliteWalCheck::Verdict verdict =
            SqliteWalCheck::check(target + QStringLiteral("-wal"), &detail);
        if (verdict != SqliteWalCheck::Verdict::Whole) {
            qCWarning(lcOrvane).noquote()
                << "The companion" << name + QStringLiteral("-wal") << "cannot be read:" << detail;
            QDir(scratch).removeRecursively();
            setLookupFailure(L("FOLDERFILENOTCOPIED")
                                 .arg(name,
                                      verdict == SqliteWalCheck::Verdict::LosesCommits
                                          ? name + QStringLiteral("-wal is damaged")
                                          : detail));
            return {};
        }
    }
    return target;
}

QString FolderBackupFileSource::GetPathToDataOfType(int type)
{
    setLookupFailure({});
    // Types 4 and 15 have no entry in the file-name table (a backup's index
    // would find other apps' files of that name); a folder of copies holds
    // one device's files, so their path's last component names them here.
    QString name = QELDeviceBackup::fileNameForDataType(type);
    if (name.isEmpty()) {
        const std::optional<QELDataTypeSearchReferenceElement> element =
            QELDeviceBackup::relativePathElementForDataType(type);
        if (!element)
            return {};
        name = BackupPathRules::lastComponent(element->relativeDevicePath());
    }
    return copyWithCompanions(name);
}

QString FolderBackupFileSource::GetPathForDeviceFileNameInDomain(const QString& path,
                                                                 const QString& domain)
{
    Q_UNUSED(domain)
    setLookupFailure({});
    if (!BackupPathRules::isSafeRelativePath(path)) {
        noteRefusal(BackupPathRules::lastComponent(path), QStringLiteral("folder"),
                    QStringLiteral("its path leads outside the device folder"));
        return {};
    }
    if (!fileInside(path).isEmpty())
        return copyWithCompanions(path);
    const QString name = BackupPathRules::lastComponent(path);
    return name == path ? QString() : copyWithCompanions(name);
}

QList<QELDeviceBackupListingItem> FolderBackupFileSource::GetAllFilesInDomain(const QString& domain)
{
    const QString inDomain = domain.isNull() ? kHomeDomain : domain;
    // A folder's listing has no failure of its own: none is left from an
    // earlier lookup.
    setLookupFailure(QString());
    QStringList paths;
    const QDir root(m_folder);
    // Symlinked folders are not entered; symlinked files count when they stay inside.
    QDirIterator it(m_folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString relativePath = root.relativeFilePath(it.next());
        if (!fileInside(relativePath).isEmpty())
            paths.append(relativePath);
    }
    std::sort(paths.begin(), paths.end());
    QList<QELDeviceBackupListingItem> items;
    for (const QString& relativePath : paths) {
        QELDeviceBackupListingItem item;
        item.setRelativePath(relativePath);
        item.setBackupFile(QELDeviceBackupBrowser::fileIdentifier(inDomain, relativePath));
        item.setDomain(inDomain);
        items.append(item);
    }
    return items;
}
