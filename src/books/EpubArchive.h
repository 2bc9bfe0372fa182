// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>

#include <QString>

// An ePub file made from a book kept unpacked (a folder holding "mimetype",
// "META-INF/" and the book's content), as e-book readers open it: a ZIP
// whose first entry is "mimetype", stored uncompressed and holding
// "application/epub+zip", followed by every other file of the folder
// (compressed). Blocking: worker threads.
namespace EpubArchive {

// Writes the ePub of `folder` as the file `target`, which must not exist:
// made under a temporary name in the target's folder and given its name only
// once whole, never over a file that appeared meanwhile. False (nothing left
// at `target`, the reason noted for the copy in CopyFailures) when it could
// not be made or `cancel` was set meanwhile.
bool write(const QString& folder, const QString& target, const std::atomic<bool>* cancel);

} // namespace EpubArchive
