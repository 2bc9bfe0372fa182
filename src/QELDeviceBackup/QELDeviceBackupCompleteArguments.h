#pragma once

#include <QString>

// What a backup (or restore) run ended with.
class QELDeviceBackupCompleteArguments {
public:
    QELDeviceBackupCompleteArguments() = default;
    QELDeviceBackupCompleteArguments(bool successfull, bool encrypted)
        : m_successfull(successfull)
        , m_encrypted(encrypted)
    {
    }

    bool successfull() const { return m_successfull; }
    void setSuccessfull(bool successfull) { m_successfull = successfull; }
    // The backup is encrypted (Manifest.plist's "IsEncrypted").
    bool encrypted() const { return m_encrypted; }
    void setEncrypted(bool encrypted) { m_encrypted = encrypted; }
    // The tool failed because the device is locked with a passcode.
    bool locked() const { return m_locked; }
    void setLocked(bool locked) { m_locked = locked; }
    // The backup tool is missing or cannot be started: the installation is
    // incomplete, and nothing about the device is known.
    bool toolMissing() const { return m_toolMissing; }
    void setToolMissing(bool toolMissing) { m_toolMissing = toolMissing; }
    // The device stopped sending the backup part-way: the tool ended it
    // after nothing arrived for a while.
    bool deviceStopped() const { return m_deviceStopped; }
    void setDeviceStopped(bool deviceStopped) { m_deviceStopped = deviceStopped; }
    // The device was unplugged during the backup; the previous backup is kept.
    bool unplugged() const { return m_unplugged; }
    void setUnplugged(bool unplugged) { m_unplugged = unplugged; }
    // The disk holding the backups is full.
    bool diskFull() const { return m_diskFull; }
    void setDiskFull(bool diskFull) { m_diskFull = diskFull; }
    // The backup folder could not be made or written on this computer (a
    // read-only disk, a folder without write permission): which folder, and
    // the system's reason. Empty when that was not why the backup failed.
    QString unwritableFolder() const { return m_unwritableFolder; }
    QString unwritableFolderCause() const { return m_unwritableFolderCause; }
    void setUnwritableFolder(const QString& folder, const QString& cause)
    {
        m_unwritableFolder = folder;
        m_unwritableFolderCause = cause;
    }
    // The backup failed on this computer's side: trying again at once, or
    // checking the device, would not help.
    bool failedOnTheComputer() const { return m_diskFull || !m_unwritableFolder.isEmpty(); }
    // The tool's error text; only a restore fills it.
    QString details() const { return m_details; }
    void setDetails(const QString& details) { m_details = details; }
    QString deviceID() const { return m_deviceID; }
    void setDeviceID(const QString& deviceID) { m_deviceID = deviceID; }

private:
    bool m_successfull = false;
    bool m_encrypted = false;
    bool m_locked = false;
    bool m_toolMissing = false;
    bool m_deviceStopped = false;
    bool m_diskFull = false;
    bool m_unplugged = false;
    QString m_unwritableFolder;
    QString m_unwritableFolderCause;
    QString m_details;
    QString m_deviceID;
};
