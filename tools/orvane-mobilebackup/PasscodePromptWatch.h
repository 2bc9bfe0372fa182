#pragma once

#include <atomic>
#include <thread>

#include <QString>

struct idevice_private;
struct property_list_service_client_private;

// From iOS 16.1 on a device asks for its passcode on its own screen before it
// sends a backup, and idevicebackup2 1.3.0 neither watches for that nor says
// anything while the device waits. This watches the device's notification
// proxy for the prompt (com.apple.LocalAuthentication.ui.presented and
// ...dismissed) while the backup runs, and says on the tool's output when it
// shows and goes (the lines of BackupPasscodePrompt).
class PasscodePromptWatch {
public:
    // Watches from the moment it returns; a device that cannot be reached is
    // not watched (idevicebackup2 then says why it cannot back it up).
    explicit PasscodePromptWatch(const QString& udid);
    ~PasscodePromptWatch();
    PasscodePromptWatch(const PasscodePromptWatch&) = delete;
    PasscodePromptWatch& operator=(const PasscodePromptWatch&) = delete;

    // Says what the device posted until now, and stops watching.
    void stop();
    bool watching() const { return m_proxy != nullptr; }
    // Whether the device asked for its passcode since the watch began.
    bool promptShown() const { return m_shown.load(); }

private:
    void watch();
    // Reads what the device posted within `timeoutMs`; false once the
    // connection has ended.
    bool readNotification(unsigned int timeoutMs, bool* gotOne);

    idevice_private* m_device = nullptr;
    property_list_service_client_private* m_proxy = nullptr;
    std::atomic<bool> m_shown{false};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
