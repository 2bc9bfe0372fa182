// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// A small file system (tmpfs) mounted over a folder for as long as the object
// lives, so that a job's writes fail as they do on a real full disk (ENOSPC)
// or on a read-only one (EROFS, which a file's mode does not give a test that
// runs as root). Mounting needs root: elsewhere mounted() is false and the
// test skips with kNotMounted. The mount is detached when the object goes.
class SmallDisk {
public:
    SmallDisk(const QString& folder, qint64 bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }
    const QString& path() const { return m_folder; }
    // Fills the disk until about `room` bytes are left (a hidden file).
    bool fillLeaving(qint64 room);
    // Mounts it again read-only, keeping what it holds.
    bool makeReadOnly();
    // The bytes still free.
    qint64 freeBytes() const;

    static constexpr const char* kNotMounted =
        "no tmpfs can be mounted here (the test needs root to mount a small disk)";

private:
    QString m_folder;
    bool m_mounted = false;
};
