#pragma once

class QELDeviceBackupCompleteArguments;
class QString;

// Receives the end of a backup or restore. Both events come on the backup's
// worker thread: a receiver hops to its own thread before touching a window.
class QELDeviceBackUpDelegate {
public:
    virtual ~QELDeviceBackUpDelegate() = default;
    virtual void OnDeviceBackupCompleteEvent(const QELDeviceBackupCompleteArguments& arguments) { (void)arguments; }
    virtual void OnDeviceRestoreCompleteEvent(const QELDeviceBackupCompleteArguments& arguments) { (void)arguments; }
    // The device (iOS 16.1 and later) shows, or no longer shows, its prompt
    // for the passcode that allows the backup of `deviceID`.
    virtual void OnDeviceBackupPasscodePromptEvent(const QString& deviceID, bool shown)
    {
        (void)deviceID;
        (void)shown;
    }
    // Another process is backing `deviceID` up into the same backup folder:
    // the backup waits for it to end before anything else.
    virtual void OnDeviceBackupWaitingEvent(const QString& deviceID) { (void)deviceID; }
};
