// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The one backup run of a device: an exclusive lock (flock) of
// ".<UDID>-running" in the backup root, held from before the run looks at
// what an earlier run left until it has ended. Checking for another run and
// taking its place is one step, so two runs started at the same instant
// cannot both go on; the kernel lets go of the lock of a killed run.
class BackupRunLock {
public:
    // Takes the lock without waiting; `held()` says whether it was taken.
    BackupRunLock(const QString& backupRoot, const QString& udid);
    // Removes the lock file, then lets go of it.
    ~BackupRunLock();
    BackupRunLock(const BackupRunLock&) = delete;
    BackupRunLock& operator=(const BackupRunLock&) = delete;

    bool held() const { return m_fd >= 0; }
    // Whether another run holds it (as against a lock file that cannot be made).
    bool takenByAnotherRun() const { return m_busy; }
    // Whether the backup folder's file system refused to lock at all.
    bool noLocksHere() const { return m_noLocksHere; }

    // Removes a lock file that a killed run left, when no run holds it.
    static bool removeLeftover(const QString& backupRoot, const QString& udid);

private:
    QString m_path;
    int m_fd = -1;
    bool m_busy = false;
    bool m_noLocksHere = false;
};
