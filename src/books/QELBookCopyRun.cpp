// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELBookCopyRun.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "AtomicFile.h"
#include "CopyFailure.h"
#include "EpubArchive.h"
#include "Log.h"
#include "QELBookDetails.h"
#include "QELDeviceInterface.h"
#include "SafePath.h"

QString QELBookCopyRun::deviceExtensionOf(const QString& devicePath)
{
    const QString suffix = QFileInfo(devicePath).suffix();
    if (suffix.isEmpty() || suffix.size() > 16)
        return {};
    for (const QChar c : suffix) {
        if (c.unicode() >= 128 || !c.isLetterOrNumber())
            return {};
    }
    return suffix;
}

QString QELBookCopyRun::folderKindExtension(const QELDeviceInterface& device,
                                            const QString& devicePath)
{
    const bool epub =
        device.fileExistsAtPath(devicePath + QStringLiteral("/META-INF/container.xml"))
        || device.fileExistsAtPath(devicePath + QStringLiteral("/mimetype"));
    return epub ? QStringLiteral("epub") : QString();
}

QELBookCopyRun::Outcome QELBookCopyRun::copyBook(QELDeviceInterface& device,
                                                 SafePath::UniqueNamer& namer,
                                                 const QELBookDetails& book,
                                                 const QString& fileExtension,
                                                 const QString& folderExtension, QString* target)
{
    if (book.path().isEmpty()) {
        qCInfo(lcOrvane) << "A book without a file on the device is not copied:" << book.name();
        CopyFailures::note(CopyFailure::MissingOnDevice);
        return Outcome::Failed;
    }
    const bool folderBook = device.isDirectoryAtPath(book.path());
    // An unpacked ePub becomes the one file e-book readers open.
    const bool packed = folderBook && folderExtension == QLatin1String("epub");
    const QString path = namer.claimPath(
        book.fileText(), folderBook ? folderExtension : fileExtension, book.fileFallbackText());
    if (path.isEmpty() || !QDir().mkpath(folder) || !SafePath::isInside(folder, path))
        return Outcome::Failed;
    *target = path;
    const QFileInfo there(path);
    const bool existed = there.exists() || there.isSymLink();
    if (!folderBook) {
        if (existed) {
            qCInfo(lcOrvane) << "Kept the book file of an earlier copy:" << path;
            return Outcome::Kept;
        }
        if (device.copyFileFromDeviceAtToLocalPath(book.path(), path, &cancel))
            return Outcome::Copied;
        return cancel ? Outcome::Cancelled : Outcome::Failed;
    }
    if (existed) {
        // What is there was named only once whole: it is the book.
        if (packed || !there.isDir() || there.isSymLink())
            return Outcome::Kept;
        // A folder of an earlier run stays; only what it lacks is copied.
        const bool whole = device.copyDirectoryFromDeviceAtToLocalPath(book.path(), path, &cancel);
        if (cancel)
            return Outcome::Cancelled;
        return whole ? Outcome::Kept : Outcome::Failed;
    }
    // A new book is copied into a hidden folder beside its place and given
    // its name once whole: a cancel or a failure leaves nothing, and a later
    // run never takes a part of a book for the book.
    QTemporaryDir scratch(folder + QStringLiteral("/.orvane-book-XXXXXX"));
    if (!scratch.isValid()) {
        qCWarning(lcOrvane) << "cannot make a folder for a book in" << folder;
        const CopyFailure problem = CopyFailures::checkFolder(folder);
        CopyFailures::note(problem == CopyFailure::None ? CopyFailure::Failed : problem);
        return Outcome::Failed;
    }
    const QString tree = scratch.filePath(QStringLiteral("book"));
    const bool whole = device.copyDirectoryFromDeviceAtToLocalPath(book.path(), tree, &cancel);
    if (cancel)
        return Outcome::Cancelled;
    if (!whole)
        return Outcome::Failed;
    if (packed) {
        if (EpubArchive::write(tree, path, &cancel))
            return Outcome::Copied;
        return cancel ? Outcome::Cancelled : Outcome::Failed;
    }
    // Never over a book that appeared meanwhile.
    if (!AtomicFile::renameNoReplace(AT_FDCWD, QFile::encodeName(tree), QFile::encodeName(path))) {
        const int error = errno;
        qCWarning(lcOrvane) << "cannot name the book" << path << ":" << strerror(error);
        CopyFailures::noteErrno(error);
        return Outcome::Failed;
    }
    return Outcome::Copied;
}
