#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include "EventRecorder.h"
#include "FakeNotificationProxy.h"

class FakeDevice;
class FakeProtocolLog;
class FakeServiceStream;

// The backup side of a fake device: com.apple.mobilebackup2 (within the
// service's own TLS) and com.apple.mobile.notification_proxy, added to the
// device's services. The backup service speaks DeviceLink as a current
// device does: the version exchange (400), device ready, Hello (protocol
// 2.0 or 2.1), then on "Backup" the device's requests to the computer: free
// disk space, the contents of its backup folder, the folders to make, the
// files to receive (Status.plist first, then the changed files, Manifest.db
// under a temporary name moved into place, Manifest.plist, and Status.plist
// once more, finished), the files to remove, and the final message with its
// ErrorCode. The device remembers what it sent, so the next backup to the
// same folder sends only what changed since (an incremental backup).
//
// What a run does is scripted: an ErrorCode, a passcode prompt (iOS 16.1 on:
// com.apple.LocalAuthentication.ui.presented, then ...dismissed), a stall
// after some files, or a hold that the test releases.
class FakeBackupDevice {
public:
    enum class Passcode {
        NotAsked,
        // Asks, waits for answerPasscodePrompt(), then sends the backup if
        // the passcode was entered, else ends with ErrorCode 208.
        Asked,
        // Asks, waits for answerPasscodePrompt(false), then drops the connection.
        AskedThenConnectionLost,
    };
    struct Script {
        // The final message's ErrorCode (0: the backup is complete). 105 comes
        // after the free-space question, any other before the first file.
        int errorCode = 0;
        QString errorDescription;
        Passcode passcode = Passcode::NotAsked;
        // After this many files the device sends nothing more and only waits
        // for the computer to hang up; -1: never.
        int stallAfterFiles = -1;
        // After this many files the device waits for release(), in the
        // middle of sending them; -1: never.
        int holdAfterFiles = -1;
        // Once the files are sent the device waits for release(), while the
        // computer waits for its next request.
        bool holdBeforeManifest = false;
    };
    // What the device did in its last backup run.
    struct Run {
        QStringList requests; // the computer's process messages: "Hello", "Backup"
        QStringList received; // paths the computer sent status for, in order of the requests
        QStringList uploaded; // backup paths, in order
        QStringList removed;
        QMap<QString, QString> moved;
        bool completed = false; // the final message said ErrorCode 0
    };

    static const QString kPasscodePresented;
    static const QString kPasscodeDismissed;

    // Adds its services to `device`; stop the fake usbmuxd before this goes,
    // as its connections run the services.
    FakeBackupDevice(FakeDevice& device, FakeProtocolLog& log);
    ~FakeBackupDevice();
    FakeBackupDevice(const FakeBackupDevice&) = delete;
    FakeBackupDevice& operator=(const FakeBackupDevice&) = delete;

    // The device's files, as its backup holds them.
    void setFile(const QString& domain, const QString& relativePath, const QByteArray& content);
    void removeFile(const QString& domain, const QString& relativePath);
    // The script of the next runs; forgets the last run.
    void setScript(const Script& script);

    // Bounded waits (real time) for the run to reach a point.
    bool waitForPasscodePrompt();
    bool waitForHold();
    bool waitForRunEnd();
    void answerPasscodePrompt(bool entered);
    // Lets a held or prompting run go on; also ends every wait at destruction.
    void release();

    Run lastRun() const;
    // The backup file name of a file: "<first two digits>/<SHA-1 of domain-path>".
    static QString storedName(const QString& domain, const QString& relativePath);
    FakeNotificationProxy& notifications() { return m_notifications; }

private:
    struct File {
        QString domain;
        QString relativePath;
        QByteArray content;
    };
    struct Upload {
        QString path; // in the computer's backup root
        QByteArray content;
    };
    class Session;

    void serveBackup(int fd);

    FakeDevice& m_device;
    FakeProtocolLog& m_log;
    FakeNotificationProxy m_notifications;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QMap<QString, File> m_files; // by stored name
    Script m_script;
    // Stored name to the SHA-1 of the content the device sent last time.
    QHash<QString, QByteArray> m_sent;
    bool m_released = false;
    std::optional<bool> m_passcodeAnswer;
    Run m_run;
    EventRecorder<QString> m_points; // "prompt", "hold", "end"
};
