// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// The disk caches of the graphics stack (the OpenGL library's shader cache,
// Qt's shader program cache) kept under the user's cache folder. The OpenGL
// library maps its cache file into memory: on a full disk the first write to
// the mapped pages kills the process (SIGBUS) from inside a window repaint,
// where nothing of this program can catch it. Every executable that shows a
// window calls turnOffWhereUnsafe() before its QApplication is made.
namespace GraphicsDiskCaches {

// Below this many free bytes a cache disk counts as full: a mapped cache file
// is extended by a few MiB at a time, and other programs write there too.
constexpr qint64 kLeastFreeBytes = 64LL * 1024 * 1024;

// The folders the caches would be written into: the OpenGL library's
// ($MESA_SHADER_CACHE_DIR, else $XDG_CACHE_HOME, else ~/.cache, as it decides)
// and the program's cache folder.
QStringList folders();

// Why `folder` (or the deepest part of it that exists) cannot take a cache:
// its disk is read-only, cannot be written by this user, or has less than
// kLeastFreeBytes free; null when it can. Asks the file system only, never
// writes: it runs at every start.
QString unsafeBecause(const QString& folder);

// When a cache folder is unsafe, turns the caches off for this process and
// the processes it starts (the variables are inherited): the OpenGL
// library's through its environment variables, over what the user set them
// to (the log names a setting overridden), and Qt's through its attribute.
// Answers why (logged), null when nothing was turned off. Before the
// QApplication exists.
QString turnOffWhereUnsafe();

} // namespace GraphicsDiskCaches
