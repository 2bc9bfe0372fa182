// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace BackupFileCopy {

// Copies the file `source` to the new private file (0600) `target`, letting
// the kernel move the bytes; a copy that failed part-way (a disk that filled
// up) is removed, never left cut short. False with errno set; `writing`
// (when given) says whether the call that failed wrote the copy rather than
// read the source.
bool copyStoredFile(const QString& source, const QString& target, bool* writing = nullptr);

} // namespace BackupFileCopy
