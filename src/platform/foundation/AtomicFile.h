// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QByteArray>
#include <QDateTime>
#include <QString>

class QIODevice;

// Writes that never leave a half-written file behind: the data goes to a
// temporary file in the target's folder, is synced, and is renamed over the
// target only when complete, so an existing file stays whole until its
// replacement is. A target that is a symbolic link is replaced by the new
// file, never written through. Failures answer false and, when `error` is
// given, the reason (English, for the log); no temporary file is left.
// Blocking; worker threads.

namespace AtomicFile {

// Fills the open temporary file; false (with the reason in `error`) abandons
// the write.
using Producer = std::function<bool(QIODevice& out, QString* error)>;

// A path in the folder of `target` that does not exist yet, hidden and short
// enough for any target name.
QString temporaryPathFor(const QString& target);
// The same kind of path, random but not looked up: for a file created with
// O_EXCL (as writeNewFile does), which refuses a name that is taken anyway.
QString unlookedTemporaryPathFor(const QString& target);

// Writes a new file at `path` (which must not exist) through `produce`, syncing
// its data to disk first when `sync` is set. The file is removed on failure,
// whose reason is noted for the calling thread (CopyFailures). A valid
// `modified` becomes the file's modification time.
bool writeNewFile(const QString& path, const Producer& produce, bool sync, QString* error,
                  const QDateTime& modified = QDateTime());

// As above for bytes already made: written straight to the descriptor, the
// way a run of thousands of small pages or cards wants it, without a file
// object (and its own looks at the file) for each.
bool writeNewFileData(const QString& path, const QByteArray& data, bool sync, QString* error,
                      const QDateTime& modified = QDateTime());

// Writes all of `data` to the open file `fd`, an injected failure counted:
// 0, or the errno of the failure (ENOSPC for a write that takes nothing).
int writeData(int fd, const QByteArray& data);
// Notes a failed write for the calling thread: a full disk (or quota) as
// such, anything else as a failed write.
void noteWriteFailure(int code);

// The permissions a new file gets from open(…, 0666): 0666 less the umask.
// Read without changing the umask, which other threads may rely on.
unsigned newFileMode();

// Gives a file the modification time of the item it holds; nothing when
// `modified` is invalid. False when the file system refuses.
bool setModificationTime(const QString& path, const QDateTime& modified);

// Flushes a file's or a folder's data and metadata to disk.
bool syncPath(const QString& path, QString* error);

// Gives the finished file `from` the name `to` (both in `folder`, a
// descriptor or AT_FDCWD) unless that name is taken: false with errno set
// (EEXIST when taken). Network shares and some FUSE file systems have no
// exclusive rename: there the name is checked first, and a file that appears
// between the check and the rename is the only case left to chance.
bool renameNoReplace(int folder, const QByteArray& from, const QByteArray& to);

} // namespace AtomicFile

// A valid `modified` becomes the file's modification time (the date of the
// item the file holds: a voicemail's, a note's).
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error = nullptr,
                         const QDateTime& modified = QDateTime());
bool writeFileAtomically(const QString& path, const AtomicFile::Producer& produce,
                         QString* error = nullptr, const QDateTime& modified = QDateTime());
