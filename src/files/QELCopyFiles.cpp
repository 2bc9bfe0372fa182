// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELCopyFiles.h"

#include <cerrno>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include "CopyFailure.h"
#include "LocalizedStrings.h"
#include "Log.h"
#include "QELCopyDelegate.h"
#include "QELCopyItemBeginEventArgs.h"
#include "QELDeviceInterface.h"
#include "SafePath.h"

// What one run works with, taken when it starts, so that a later request
// never changes a running run.
struct QELCopyFiles::Run {
    quint64 id = 0;
    bool put = false;
    QStringList selection;
    QString sourceFolder; // copy: the device folder the items are below
    QString destination;  // copy: the local folder; put: the local folder the items are below
    QString deviceFolder; // put: the device folder
    std::atomic<bool> cancel{false};
    std::atomic<quint32> skipped{0};
    // Until the list is taken: the run is still asking the device what to copy.
    std::atomic<bool> listing{true};
    // The run's end was sent (by its worker, or by a cancel that gave up a
    // listing which did not return): it is sent once.
    std::atomic<bool> ended{false};
};

namespace {

// How long a cancelled listing may take to return by itself before its
// connection is given up and the run ends without it.
constexpr int kListingGraceMs = 300;

} // namespace

QELCopyFiles::QELCopyFiles(QObject* parent)
    : QELCopy(parent)
{
}

QELCopyFiles::~QELCopyFiles()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_run)
            m_run->cancel = true;
    }
    stopWorkers();
}

QString QELCopyFiles::deviceSourceDirectory() const
{
    std::lock_guard lock(m_mutex);
    return m_deviceSourceDirectory;
}

void QELCopyFiles::setDeviceSourceDirectory(const QString& folder)
{
    std::lock_guard lock(m_mutex);
    m_deviceSourceDirectory = folder;
}

QStringList QELCopyFiles::selection() const
{
    std::lock_guard lock(m_mutex);
    return m_selection;
}

void QELCopyFiles::setSelection(const QStringList& items)
{
    std::lock_guard lock(m_mutex);
    m_selection = items;
}

quint32 QELCopyFiles::skippedItemCount() const
{
    std::lock_guard lock(m_mutex);
    return m_run ? m_run->skipped.load() : 0;
}

void QELCopyFiles::cancelCopy()
{
    std::shared_ptr<Run> run;
    {
        std::lock_guard lock(m_mutex);
        run = m_run;
        if (run)
            run->cancel = true;
    }
    QELCopy::cancelCopy();
    // A listing the device does not answer would hold the cancel (and a quit
    // waiting for it) for as long as the device keeps silent.
    if (run && run->listing && !run->ended) {
        const std::weak_ptr<Run> held = run;
        QTimer::singleShot(kListingGraceMs, this, [this, held] {
            if (const std::shared_ptr<Run> still = held.lock())
                giveUpListing(still);
        });
    }
}

void QELCopyFiles::giveUpListing(const std::shared_ptr<Run>& run)
{
    {
        std::lock_guard lock(m_runs->mutex);
        if (run->id != m_runs->current)
            return;
    }
    if (!run->listing || run->ended.exchange(true))
        return;
    qCWarning(lcOrvane) << "The cancelled copy's listing did not return: it is given up";
    if (_deviceInterface && !run->put)
        _deviceInterface->abandonFileConnection();
    _callAllItemsCopiedDelegate();
}

void QELCopyFiles::startCopy() { startRun(false, QString()); }

void QELCopyFiles::startPutToDeviceAtPath(const QString& deviceFolder)
{
    startRun(true, deviceFolder);
}

void QELCopyFiles::startRun(bool put, const QString& deviceFolder)
{
    auto run = std::make_shared<Run>();
    run->put = put;
    run->destination = baseCopyPath();
    run->deviceFolder = FileListBuilder::normalisedPath(deviceFolder);
    {
        std::lock_guard lock(m_mutex);
        // The run this one replaces stops in the middle of its file.
        if (m_run)
            m_run->cancel = true;
        run->selection = m_selection;
        run->sourceFolder = m_deviceSourceDirectory;
        m_run = run;
    }
    {
        std::lock_guard lock(m_runs->mutex);
        run->id = ++m_runs->current;
    }
    QELCopy::startCopy();
    if (!put && delegate()) {
        QELCopyItemBeginEventArgs opening;
        opening.setItemDescription(L("COPYINGFILEFOLDER"));
        opening.setSenderClass(typeid(QELCopyFiles));
        delegate()->OnItemCopyBeginEvent(opening);
    }
    _startWorker([this, run] { work(run); });
}

bool QELCopyFiles::takeList(const std::shared_ptr<Run>& run, const QList<FileListItem>& list)
{
    QVariantList paths;
    paths.reserve(list.size());
    for (const FileListItem& item : list)
        paths.append(item.path);
    // Only the newest run may fill the queue: a replaced run that finishes its
    // listing late must not put its items into the next run's queue.
    std::lock_guard lock(m_runs->mutex);
    if (run->id != m_runs->current || _isCancelled() || run->ended)
        return false;
    setItemQueue(paths);
    run->listing = false;
    return true;
}

void QELCopyFiles::work(const std::shared_ptr<Run>& run)
{
    QELDeviceInterface* device = _deviceInterface;
    QList<FileListItem> list;
    int refused = 0;
    CopyFailure refusedWhy = CopyFailure::None;
    for (const QString& path : std::as_const(run->selection)) {
        if (run->cancel)
            break;
        // An item that is not below its folder is never listed into (a ".."
        // could walk the whole device); it counts as not copied at its turn.
        const QString folder = run->put ? QDir::cleanPath(run->destination)
                                        : FileListBuilder::normalisedPath(run->sourceFolder);
        FileEntryKind kind = FileEntryKind::Missing;
        std::optional<qint64> size;
        QDateTime modified;
        if (!FileListBuilder::confinedRelativePath(folder, path))
            kind = FileEntryKind::Missing;
        else if (run->put)
            kind = FileListBuilder::localKind(path);
        else if (device)
            kind = FileListBuilder::deviceKind(*device, path, &size, &modified);
        if (kind == FileEntryKind::Folder) {
            list += run->put
                ? FileListBuilder::localFileList(path, &run->cancel, &refused, &refusedWhy)
                : FileListBuilder::deviceFileList(*device, path, &run->cancel, &refused,
                                                  &refusedWhy);
        } else {
            list.append({path, kind, size, modified});
        }
    }
    // The bar follows the bytes of the files. A put takes its sizes from the
    // computer's files, a copy from a disk-mode volume from the volume's (the
    // listing has them from an iOS device's file service); neither costs a
    // question to the device.
    quint64 runBytes = 0;
    std::vector<quint64> itemBytes(static_cast<size_t>(list.size()), 0);
    for (qsizetype i = 0; i < list.size(); ++i) {
        FileListItem& item = list[i];
        if (item.kind != FileEntryKind::Folder && !item.size) {
            if (run->put) {
                const QFileInfo local(item.path);
                if (local.isFile())
                    item.size = local.size();
            } else if (device && item.kind == FileEntryKind::File
                       && device->connectedDeviceOperatingSystem() != 1) {
                item.size = device->fileSizeAtPath(item.path);
            }
        }
        if (item.size && *item.size > 0)
            itemBytes[static_cast<size_t>(i)] = static_cast<quint64>(*item.size);
        runBytes += itemBytes[static_cast<size_t>(i)];
    }
    // A copy makes the folders that hold files for the files it writes into
    // them; a folder empty on the device is an item of its own, made as it is.
    // The list has each folder just before what it holds.
    if (!run->put) {
        QList<FileListItem> kept;
        std::vector<quint64> keptBytes;
        for (qsizetype i = 0; i < list.size(); ++i) {
            const FileListItem& item = list.at(i);
            const QString below =
                item.path.endsWith(QLatin1Char('/')) ? item.path : item.path + QLatin1Char('/');
            if (item.kind == FileEntryKind::Folder && i + 1 < list.size()
                && list.at(i + 1).path.startsWith(below))
                continue;
            kept.append(item);
            keptBytes.push_back(itemBytes[static_cast<size_t>(i)]);
        }
        list = std::move(kept);
        itemBytes = std::move(keptBytes);
    }
    if (!takeList(run, list)) {
        if (!run->ended.exchange(true))
            _callAllItemsCopiedDelegate();
        return;
    }
    // Every entry a folder held that could not be listed is told at the end.
    for (int i = 0; i < refused; ++i)
        _itemCouldNotBeCopied(refusedWhy == CopyFailure::None ? CopyFailure::UnreadableEntry
                                                              : refusedWhy);
    _setRunByteCount(runBytes);

    while (const std::optional<QVariant> taken = _getNextItemFromQueue()) {
        const qsizetype index = static_cast<qsizetype>(itemNumber()) - 1;
        if (index < 0 || index >= list.size())
            break;
        const FileListItem& item = list.at(index);
        _setItemByteCount(itemBytes[static_cast<size_t>(index)]);
        QELCopyItemBeginEventArgs args;
        args.setItemDescription(item.path);
        args.setSenderClass(typeid(QELCopyFiles));
        _callOnItemCopyBeginEventWith(args);
        if (run->put)
            putItemOnDevice(*run, item);
        else
            copyItemToComputer(*run, item);
    }
    if (!run->ended.exchange(true))
        _callAllItemsCopiedDelegate();
}

void QELCopyFiles::copyItemToComputer(Run& run, const FileListItem& item)
{
    QELDeviceInterface* device = _deviceInterface;
    const QString destination = QDir::cleanPath(run.destination);
    const std::optional<QString> relative = run.sourceFolder.isEmpty() || run.destination.isEmpty()
        ? std::nullopt
        : FileListBuilder::confinedRelativePath(FileListBuilder::normalisedPath(run.sourceFolder),
                                                item.path);
    if (!device || !relative) {
        qCWarning(lcOrvane) << "Not copied, its path leaves the folder it was chosen in:"
                            << item.path;
        _itemCouldNotBeCopied();
        return;
    }
    const QString local = destination + QLatin1Char('/') + *relative;
    if (!SafePath::isInside(destination, local)) {
        qCWarning(lcOrvane) << "Not copied, its copy would leave the chosen folder:" << item.path;
        _itemCouldNotBeCopied();
        return;
    }
    const FileEntryKind existing = FileListBuilder::localKind(local);
    switch (item.kind) {
    case FileEntryKind::Folder:
        // A folder empty on the device (the others are made for their files).
        if (existing == FileEntryKind::Folder)
            return;
        if (existing != FileEntryKind::Missing) {
            qCWarning(lcOrvane) << "Not copied, a file is where its folder goes:" << local;
            _itemCouldNotBeCopied(CopyFailure::NotAFolder);
            return;
        }
        if (!makeFoldersFor(destination, *relative, true)) {
            qCWarning(lcOrvane) << "Not copied, the folder could not be made:" << local;
            _itemCouldNotBeCopied();
        }
        return;
    case FileEntryKind::File:
        if (existing == FileEntryKind::Folder) {
            _itemCouldNotBeCopied(CopyFailure::NameIsFolder);
            return;
        }
        if (existing != FileEntryKind::Missing) {
            ++run.skipped;
            return;
        }
        if (!makeFoldersFor(destination, *relative)) {
            qCWarning(lcOrvane) << "Not copied, its folder could not be made:" << item.path;
            _itemCouldNotBeCopied();
            return;
        }
        // The date the listing read: the device is not asked for it again.
        if (!device->copyFileFromDeviceAtToLocalPath(item.path, local, &run.cancel, item.modified)
            && !run.cancel)
            _itemCouldNotBeCopied();
        return;
    case FileEntryKind::Link:
    case FileEntryKind::Missing:
        qCWarning(lcOrvane) << "Not copied, a link or an item that is gone:" << item.path;
        _itemCouldNotBeCopied();
        return;
    }
}

bool QELCopyFiles::makeFoldersFor(const QString& destination, const QString& relative, bool itself)
{
    // Level by level below the chosen folder: a folder there already stays,
    // a file or a link in a folder's place is never replaced nor followed.
    // A folder made here for files goes again at the end of the run if no
    // file of the run stayed in it; the folder `relative` itself, made as
    // the copy of an empty one, stays.
    const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString folder = destination;
    const qsizetype levels = itself ? parts.size() : parts.size() - 1;
    for (qsizetype i = 0; i < levels; ++i) {
        folder += QLatin1Char('/') + parts.at(i);
        switch (FileListBuilder::localKind(folder)) {
        case FileEntryKind::Folder:
            continue;
        case FileEntryKind::Missing:
            if (!QDir().mkdir(folder)) {
                CopyFailures::noteErrno(errno);
                return false;
            }
            if (i + 1 < parts.size())
                _madeFolder(folder);
            continue;
        case FileEntryKind::File:
        case FileEntryKind::Link:
            CopyFailures::note(CopyFailure::NotAFolder);
            return false;
        }
    }
    return true;
}

void QELCopyFiles::putItemOnDevice(Run& run, const FileListItem& item)
{
    QELDeviceInterface* device = _deviceInterface;
    const std::optional<QString> relative = run.destination.isEmpty()
        ? std::nullopt
        : FileListBuilder::confinedRelativePath(QDir::cleanPath(run.destination), item.path);
    if (!device || !relative) {
        qCWarning(lcOrvane) << "Not put on the device, it is not below the chosen folder:"
                            << item.path;
        _itemCouldNotBeCopied();
        return;
    }
    const QString target = FileListBuilder::joinPath(run.deviceFolder, *relative);
    FileEntryKind kind = item.kind;
    // A link to a file is the user's own file; a link to a folder is not
    // followed (it could loop).
    if (kind == FileEntryKind::Link && QFileInfo(item.path).isFile())
        kind = FileEntryKind::File;
    switch (kind) {
    case FileEntryKind::Folder:
        if (!device->makeDir(target)
            && FileListBuilder::deviceKind(*device, target) != FileEntryKind::Folder)
            _itemCouldNotBeCopied();
        return;
    case FileEntryKind::File:
        if (const FileEntryKind there = FileListBuilder::deviceKind(*device, target);
            there != FileEntryKind::Missing) {
            // A folder of the file's name is not the file there already.
            if (there == FileEntryKind::Folder)
                _itemCouldNotBeCopied(CopyFailure::NameIsFolder);
            else
                ++run.skipped;
            return;
        }
        // A cancel stops the upload at its next block, as it stops a copy.
        if (!device->copyLocalFileAtToDevicePath(item.path, target, &run.cancel) && !run.cancel)
            _itemCouldNotBeCopied();
        return;
    case FileEntryKind::Link:
    case FileEntryKind::Missing:
        qCWarning(lcOrvane) << "Not put on the device, a link to a folder or a missing item:"
                            << item.path;
        _itemCouldNotBeCopied();
        return;
    }
}
