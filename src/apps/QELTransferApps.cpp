// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELTransferApps.h"

#include <cstdio>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include "Log.h"
#include "MediaLibraryHost.h"
#include "QELAppDetailSummary.h"
#include "QELCopyApps.h"
#include "QELCopyItemBeginEventArgs.h"
#include "QELDeviceInterface.h"
#include "SafePath.h"

QELTransferApps::QELTransferApps(QObject* parent)
    : QELCopy(parent)
{
}

// Workers are stopped here so that none runs _copyApps on a destroyed object.
QELTransferApps::~QELTransferApps() { stopWorkers(); }

QString QELTransferApps::mobileApplicationsFolder()
{
    // A folder of the music library the user chose (the one Preferences
    // shows), under a plain name: the "iTunes Media" folders of another
    // system are read by nothing here.
    const std::shared_ptr<MediaLibraryHost> host = mediaLibraryHost();
    // The media folder comes first and the music folder is the fallback. If both are empty the
    // result is empty, and _copyApps then ends the run at once.
    QString library = host->mediaFolder();
    if (library.isEmpty())
        library = host->musicFolder();
    return library.isEmpty() ? QString() : library + QStringLiteral("/Apps");
}

QString QELTransferApps::lastFolder() const
{
    // The lock is needed because _copyApps writes this value on a worker thread while the view
    // reads it on the main thread.
    std::lock_guard lock(m_folderMutex);
    return m_lastFolder;
}

void QELTransferApps::startCopy()
{
    QELCopy::startCopy();
    // The folder is looked up inside the worker when the run starts, not when the lambda is made.
    _startWorker([this] { _copyApps(mobileApplicationsFolder()); });
}

void QELTransferApps::_copyApps(const QString& folder)
{
    {
        std::lock_guard lock(m_folderMutex);
        // The folder is recorded before any early return, so lastFolder always names this run's
        // folder, even an empty one.
        m_lastFolder = folder;
    }
    QELDeviceInterface* device = _deviceInterface;
    // With nothing to do, "all copied" is still reported so the job ends normally, and the apps
    // service is never started.
    if (itemQueue().isEmpty() || folder.isEmpty() || !device) {
        _callAllItemsCopiedDelegate();
        return;
    }
    _initiateITunesApplication();
    const std::shared_ptr<MediaLibraryHost> host = mediaLibraryHost();
    device->StartAppsService();
    SafePath::UniqueNamer namer(folder, SafePath::Numbering::Spaced, SafePath::Taken::UsedThisRun);
    while (const std::optional<QVariant> item = _getNextItemFromQueue()) {
        // Items of another type are skipped without counting as failures.
        if (item->metaType() != QMetaType::fromType<QELAppDetailSummary>())
            continue;
        const auto app = item->value<QELAppDetailSummary>();
        QELCopyItemBeginEventArgs args;
        args.setItemDescription(app.bundleName());
        args.setSenderClass(typeid(QELTransferApps));
        _callOnItemCopyBeginEventWith(args);

        // An empty archive path or an unclaimable target name counts the item as not copied.
        const QString archive = QELCopyApps::archivePathOf(app.bundleID());
        const QString target = namer.claimPath(QELAppDetailSummary::archiveFileText(app),
                                               QStringLiteral("ipa"), app.bundleID());
        if (archive.isEmpty() || target.isEmpty()) {
            _itemCouldNotBeCopied();
            continue;
        }
        // An archive left from before is removed so that the existence check after
        // ArchiveApplication can only pass on a fresh one.
        if (device->fileExistsAtPath(archive))
            device->RemoveArchiveApplication(app.bundleID());
        bool replaced = false;
        // The copy goes to a hidden, uniquely named file in the same folder. A rerun or another
        // app then cannot collide with it, and the rename stays within one folder.
        if (device->ArchiveApplication(app.bundleID()) && device->fileExistsAtPath(archive)
            && QDir().mkpath(folder)) {
            // The older file stays until the new archive is whole.
            const QString partial = folder + QStringLiteral("/.") + QFileInfo(target).fileName()
                + QStringLiteral(".") + QUuid::createUuid().toString(QUuid::Id128)
                + QStringLiteral(".part");
            if (device->copyFileFromDeviceAtToLocalPath(archive, partial, _cancelFlag())) {
                // `replaced` is true only when the rename succeeds. On failure the partial file is
                // removed and any older target stays as it was.
                replaced = std::rename(QFile::encodeName(partial).constData(),
                                       QFile::encodeName(target).constData())
                    == 0;
                if (!replaced) {
                    qCWarning(lcOrvane) << "Could not put the app file in place:" << target;
                    QFile::remove(partial);
                }
            }
        }
        // The device's archive is removed whatever happened, so it is not left on the device.
        if (device->fileExistsAtPath(archive))
            device->RemoveArchiveApplication(app.bundleID());
        // An item fails if its file is not in place or if the library host does not accept it.
        if (!replaced || !host->add(target))
            _itemCouldNotBeCopied();
    }
    device->StopAppsService();
    _callAllItemsCopiedDelegate();
}
