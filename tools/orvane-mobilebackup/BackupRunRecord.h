// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <sys/types.h>

#include <QString>

struct BackupDeadlines;

// What the backup root's lock knows of a device's backup by idevicebackup2,
// kept in ".<UDID>-lock" beside the backups. idevicebackup2 writes into the
// backup by path and can go on for seconds after the tool that started it
// was killed; the record names that process (its pid and its start time, so
// that a reused pid is never taken for it), so that no later run puts the
// previous backup back while it still writes. Once the new backup is
// finished the record says so, before the snapshot of the previous one is
// removed, so that a run cut short then never puts the older one back.
class BackupRunRecord {
public:
    enum class State { Running, Finished };

    pid_t pid = 0;                    // idevicebackup2; 0 once it has ended
    unsigned long long startTime = 0; // its start, in clock ticks after boot
    State state = State::Running;
    // What the device's Status.plist was when the run began (fileIdentity):
    // one that differs and says "finished" was written by the run, whose new
    // backup is then whole even when the tool was killed before it said so.
    QByteArray previousStatus;

    // The identity of a file (device, inode, size, modification and change
    // times): a file rewritten in place or replaced has another one; "none"
    // when there is no file.
    static QByteArray fileIdentity(const QString& path);

    static std::optional<BackupRunRecord> read(const QString& backupRoot, const QString& udid);
    // Replaces the record whole and durably; false when it could not.
    bool write(const QString& backupRoot, const QString& udid) const;
    static void remove(const QString& backupRoot, const QString& udid);

    // The start time of a live process (a zombie has ended); none when it is gone.
    static std::optional<unsigned long long> processStartTime(pid_t pid);
    // Whether the recorded process still runs.
    bool processLives() const;
    // Waits up to `deadlines.linger` for the recorded process to end by
    // itself, then sends SIGTERM and, after `deadlines.stopGrace`, SIGKILL.
    // True once it is gone.
    bool endProcess(const BackupDeadlines& deadlines) const;
};
