// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include "AfcConnection.h"

// What a device tells of one of its items, read once from either of its two
// shapes: the file service's key/value texts ("st_size", "st_ifmt",
// "st_mtime", "LinkTarget"), or the dictionary the device interface's
// getFileInfo() answers (those keys with their numbers as numbers on an iOS
// device; "NSFileSize", "NSFileType", "NSFileModificationDate" on a disk-mode
// volume). A value that is not what its key promises is taken as not told:
// a size or a time is a whole number written in digits, never negative.
struct AfcFileInfo {
    // Unknown when the device names no type; any type it names other than a
    // folder or a link (a character device, a socket, ...) is a file.
    enum class Kind { Unknown, File, Directory, Link };

    Kind kind = Kind::Unknown;
    std::optional<qint64> size;
    QString linkTarget;
    QDateTime modified; // UTC; invalid when not told
    // Told by the file service of an iOS device, not by a disk-mode volume.
    bool fileService = false;

    // The first value of a key counts where the device repeats it.
    static AfcFileInfo fromKeyValues(const AfcConnection::KeyValues& info);
    static AfcFileInfo fromMap(const QVariantMap& info);
};

// A device path with "." and ".." taken out and one slash between its parts;
// ".." never climbs above the root.
QString normalisedAfcPath(const QString& path);
