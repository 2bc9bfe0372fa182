// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include "DeviceFilePieces.h"
#include "SafePath.h"

class QELDeviceInterface;

// What the jobs that copy device tracks to the computer (into a folder, into
// the music library) share: the names their copies get and the device's size
// of a file. Names avoid the characters other systems refuse, so a copied
// library can be carried anywhere (a FAT stick, a shared folder).
namespace DeviceTrackFile {

const SafePath::NameRules& nameRules();

// The rules for a copy's name without its extension: short enough that the
// extension and a " (9999)" still fit.
SafePath::NameRules stemRules(const QString& extension);

// The device's size of a file: "st_size" over the file service, "NSFileSize"
// on a disk-mode volume; -1 when the device tells neither.
qint64 deviceFileSize(const QELDeviceInterface& device, const QString& path);

// The safe extension of a device file's name; empty when it has none or one
// too long to be an extension.
QString extensionOf(const QString& devicePath);

// The path in `folder` for the copy of a device file: the first of "stem",
// "stem (1)" … "stem (9999)" (with the extension) that `claimed` (case-folded
// paths this run handed out) does not hold and that is free, or holds a
// plain file the copy may take: with `overwrite` any, else only one with the
// device file's size, which is then kept as the track's copy
// (`*alreadyThere`). The path is added to `claimed`; empty when none is left.
QString claimPath(QSet<QString>& claimed, const QString& folder, const QString& stem,
                  const QString& extension, qint64 deviceSize, bool overwrite, bool* alreadyThere);

// The folders from `folder` up that do not exist yet, deepest first: a job
// asks before it makes `folder`, and notes them so that the end of its run
// removes those that no file went into.
QStringList missingFolders(const QString& folder);

// A reader of the same ranges that keeps the last few 64 KiB blocks it
// fetched: the tag readers ask for small pieces, often the same or
// neighbouring ones, and each question to a device costs a round trip.
// Reads larger than a block go to `read` whole.
DeviceFileRangeRead cachedRangeRead(qint64 length, DeviceFileRangeRead read);

} // namespace DeviceTrackFile
