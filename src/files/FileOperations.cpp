// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileOperations.h"

#include "CopyFailure.h"
#include "FileListBuilder.h"
#include "LocalizedStrings.h"
#include "Log.h"
#include "QELCopyEndMessage.h"
#include "QELDeviceInterface.h"
#include "SafePath.h"

namespace FileOperations {

namespace {

// Why the device refused the last change this thread asked of it.
QString deviceReason()
{
    // Gives an empty string when no failure was noted, so callers can show nothing rather than a
    // generic reason.
    const CopyFailure failure = CopyFailures::last();
    return failure == CopyFailure::None ? QString() : QELCopyEndMessage::reasonText(failure);
}

} // namespace

bool isAcceptableFolderName(const QString& name) { return SafePath::isPlainName(name); }

bool makeFolder(QELDeviceInterface& device, const QString& folder, const QString& name,
                QString* why)
{
    // Sets `why` only when the caller passed one, and returns false, so each refusal below is a
    // single return.
    const auto fail = [why](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (!isAcceptableFolderName(name))
        return fail(L("NEWFOLDERINVALID"));
    const QString path = FileListBuilder::joinPath(folder, name);
    // makeDir of a disk-mode volume answers true for a folder that is there
    // already, and the device's file service too: a new folder is one that
    // was not there.
    switch (FileListBuilder::deviceKind(device, path)) {
    case FileEntryKind::Folder:
        return fail(L("NEWFOLDEREXISTS").arg(name));
    case FileEntryKind::File:
    case FileEntryKind::Link:
        return fail(L("NEWFOLDERFILEEXISTS").arg(name));
    // Only a path that is not there goes on to makeDir; a file or link there is refused, never
    // replaced.
    case FileEntryKind::Missing:
        break;
    }
    // Cleared just before makeDir so that deviceReason reports this request's failure and not one
    // left from the kind check above.
    CopyFailures::clear();
    if (device.makeDir(path))
        return true;
    return fail(deviceReason());
}

DeleteOutcome deleteItems(QELDeviceInterface& device, const QStringList& paths)
{
    DeleteOutcome outcome;
    QList<QPair<QString, FileEntryKind>> items;
    // Every path is checked before anything is deleted. For example, with "/a.jpg" and a "/DCIM"
    // that holds files, the outcome is refused = ["/DCIM"] and "/a.jpg" stays.
    for (const QString& path : paths) {
        const QString devicePath = FileListBuilder::normalisedPath(path);
        const FileEntryKind kind = FileListBuilder::deviceKind(device, devicePath);
        if (kind == FileEntryKind::Folder) {
            const std::optional<QStringList> contents = device.directoryContents(devicePath);
            // A folder that cannot be listed is refused like a non-empty one.
            if (!contents || !contents->isEmpty()) {
                outcome.refused.append(devicePath);
                continue;
            }
        }
        items.append({devicePath, kind});
    }
    if (!outcome.refused.isEmpty())
        return outcome;
    for (const auto& [path, kind] : std::as_const(items)) {
        CopyFailures::clear();
        // The root and missing items never reach deletePath, because of the short-circuit; they
        // count as failed.
        if (path == QLatin1String("/") || kind == FileEntryKind::Missing
            || !device.deletePath(path)) {
            qCWarning(lcOrvane) << "The device did not delete" << path;
            outcome.failed.append(path);
            // Only the first failure's reason is kept; it stays empty if the device noted none.
            if (outcome.failureReason.isEmpty())
                outcome.failureReason = kind == FileEntryKind::Missing
                    ? QELCopyEndMessage::reasonText(CopyFailure::MissingOnDevice)
                    : deviceReason();
        } else {
            outcome.deleted.append(path);
        }
    }
    return outcome;
}

} // namespace FileOperations
