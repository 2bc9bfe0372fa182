// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Device paths of the file service and of a disk-mode volume.

// "/a/./b/../c" and "a/c" -> "/a/c"; ".." never leads above the root.
QString normalisedDevicePath(const QString& path);
QString joinDevicePath(const QString& folder, const QString& name);
// Whether anything (a dangling link too) is at a local path.
bool localPathExists(const QString& path);
