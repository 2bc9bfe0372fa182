// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>

// How long the tool waits on idevicebackup2. Tests shorten them through the
// environment (ORVANE_BACKUP_STALL_MS, ORVANE_BACKUP_LINGER_MS,
// ORVANE_BACKUP_STOP_GRACE_MS, in milliseconds) so that they never wait
// real minutes.
struct BackupDeadlines {
    // A backup during which nothing arrives (no output, no change in the
    // device's backup folder) for this long has stopped: the device stopped
    // sending. Long enough for a device that prepares a large backup, or
    // waits up to three minutes for its passcode, before it sends anything.
    std::chrono::milliseconds stall{std::chrono::minutes(10)};
    // How long a run waits for an idevicebackup2 that a killed run left
    // behind to end by itself before ending it.
    std::chrono::milliseconds linger{std::chrono::seconds(15)};
    // How long idevicebackup2 is given to end after SIGTERM before SIGKILL.
    std::chrono::milliseconds stopGrace{std::chrono::seconds(2)};

    static BackupDeadlines fromEnvironment();
};
