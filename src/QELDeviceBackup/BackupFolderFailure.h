// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

// A backup that could not be saved on this computer: the backup folder
// cannot be made or written (a read-only disk, a folder without write
// permission). The backup tool ends with one line of a fixed form naming the
// folder and the system's reason; the program reads it back, so that it
// neither tries again by itself nor sends the user to check the device.
namespace BackupFolderFailure {

// "Backup failed: cannot write in the backup folder <folder>: <cause>."
QString line(const QString& folder, const QString& cause);

struct Found {
    QString folder;
    QString cause;
};
// The last such line in the tool's output, if any.
std::optional<Found> find(const QByteArray& output);

// Why a file cannot be made in `folder` (made first, with its parents, when
// missing): the system's words ("Read-only file system"); a null string
// when one can. The trial file is removed at once.
QString whyNotWritable(const QString& folder);
// line(folder, whyNotWritable(folder)) when the folder cannot be written; a
// null string when it can.
QString lineIfNotWritable(const QString& folder);

} // namespace BackupFolderFailure
