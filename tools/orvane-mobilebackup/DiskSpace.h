// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Whether a failed write is down to a full disk, so that the tool can say so
// rather than that a file could not be copied.
namespace DiskSpace {

// Whether the file system holding `folder` has less room left than
// `needed` bytes, or is practically full (under 1 MiB left for the user's
// files). idevicebackup2 does not check its writes, so a backup that filled
// the disk is known only by the space left.
bool isFull(const QString& folder, qint64 needed = 0);

// Whether errno `code` means that the disk or the user's quota is full.
bool isFullError(int code);

} // namespace DiskSpace
