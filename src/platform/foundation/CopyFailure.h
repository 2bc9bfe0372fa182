// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>

#include <QString>

// Why an item of a copy could not be copied, as the end of the copy tells the
// user. The file helpers note the reason of their last failure for the thread
// that called them; the copy job reads it when it counts the item as not
// copied, so every job learns why without passing error codes through its own
// code.
enum class CopyFailure {
    None,
    Failed,              // a read or a write failed for another reason
    ReadOnlyFolder,      // the folder cannot be written to
    MissingFolder,       // the folder does not exist (any more)
    DiskFull,            // no space left, or the quota is used up
    MissingOnDevice,     // the device no longer has the file
    DeviceReadFailed,    // the device did not give the file (its read failed)
    UnreadableEntry,     // a file or a folder to copy could not be read
    UnsupportedName,     // a name the other side cannot hold (not UTF-8)
    DamagedOnDevice,     // what the device holds of the item cannot be read (a damaged note)
    Cancelled,           // a cancel cut the item short (what it had written is gone)
    DeviceFull,          // the device has no space left for a file put onto it
    DeviceRefusedFolder, // the device does not let files be written into the folder
    NameIsFolder,        // a folder on the other side has the file's name
    DeviceDisconnected,  // the device went away during the copy
    // The device went away while a file was put onto it: its partial file
    // stays there until the device's next connection removes it.
    DeviceDisconnectedPartialLeft,
    // A file copied whole that something else moved or removed (it or its
    // folder) before the copy ended.
    MovedAway,
    NotAFolder, // what should be the folder is a file
};

namespace CopyFailures {

// The reason an errno of a local file call stands for.
CopyFailure fromErrno(int code);

// Notes the calling thread's failure; a full disk or device and a device
// that went away stay noted until clear(), since what fails after them
// (removing the partial file) says less.
void note(CopyFailure failure);
void noteErrno(int code);
// The calling thread's last noted failure since clear(); None when none.
CopyFailure last();
void clear();

// Whether `failure` means that every later item of the run fails too (a full
// disk or device, a device that went away): the run then stops.
bool stopsTheRun(CopyFailure failure);

// What the owner calls the connected device ("iPhone", "iPad", "iPod touch",
// "iPod"; "device" when unknown), for the reasons that name it. Kept after
// the device leaves, so that the end of its copy still names it. Any thread.
void setDeviceKind(const QString& kind);
QString deviceKind();
// The kind of device a model name stands for ("iPhone 6S" is an iPhone).
QString deviceKindOfModel(const QString& model);

// Whether files can be made in `folder`: None, MissingFolder, NotAFolder or
// ReadOnlyFolder.
// A copy asks this before its first item, so a folder it cannot use is told at
// once instead of once per item.
CopyFailure checkFolder(const QString& folder);
// Why `folder` could not be made, as the nearest folder above it that exists
// answers (read-only, a file in the way, its disk full); Failed when it cannot
// tell.
CopyFailure whyFolderCannotBeMade(const QString& folder);
// After a write into `folder` failed: when the write noted no cause of its
// own (a folder that could not be made, a failure told as any other), the
// folder's (read-only, missing, its disk full) is noted, so that the end
// says that rather than a failed write.
void noteFolderFault(const QString& folder);

// A fault the file helpers act on as if the disk answered `error` once
// `afterBytes` more bytes were written, for tests of what a copy leaves behind
// when the disk fills up (ENOSPC) or the folder is read-only (EROFS, which
// checkFolder() then answers too). Process-wide while it lives: copies run on
// their own threads. One at a time.
class ScopedInjectedWriteFailure {
public:
    explicit ScopedInjectedWriteFailure(int error, qint64 afterBytes = 0);
    ~ScopedInjectedWriteFailure();
    ScopedInjectedWriteFailure(const ScopedInjectedWriteFailure&) = delete;
    ScopedInjectedWriteFailure& operator=(const ScopedInjectedWriteFailure&) = delete;
};

// The cancel flag of the copy this thread works for (set by the copy job for
// its workers), so that steps deep inside an item (an attachment, a record)
// can stop without a flag passed down to them. False when none is set.
void setThreadCancelFlag(const std::atomic<bool>* flag);
bool cancelRequested();

// Called by the file helpers before writing `bytes`: true (with the errno in
// `error`) when an injected fault makes this write fail.
bool injectedWriteFailure(qint64 bytes, int* error);
// Whether a fault is injected (the helpers then write through the paths that
// check it rather than through the kernel's own copy).
bool writeFailureInjected();

} // namespace CopyFailures
