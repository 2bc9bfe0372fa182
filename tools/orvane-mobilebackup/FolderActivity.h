// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

// Notices files being written, made, moved or removed anywhere in a
// device's backup folder (inotify), including folders made while it
// watches, and the folder's own appearance in the backup root. A backup
// whose folder sees none of this, and whose program says nothing, is
// receiving nothing from the device.
class FolderActivity {
public:
    FolderActivity(const QString& backupRoot, const QString& udid);
    ~FolderActivity();
    FolderActivity(const FolderActivity&) = delete;
    FolderActivity& operator=(const FolderActivity&) = delete;

    // Whether anything happened since the last call. Never blocks. Where the
    // folder cannot be watched (no inotify left: the user's instances are
    // few, and every program watching files takes some; and where a test
    // has the tool behave so, ORVANE_BACKUP_NO_FOLDER_WATCH) it answers
    // false: idevicebackup2 says something for every file it receives, so
    // its output alone then tells progress, and a device that stops is
    // still noticed.
    bool changed();

private:
    void watchTree(const QByteArray& path, int depth);

    int m_fd = -1;
    int m_rootWatch = -1;
    QByteArray m_udid;
    QByteArray m_folder;
    QHash<int, QByteArray> m_paths; // watch → folder
};
