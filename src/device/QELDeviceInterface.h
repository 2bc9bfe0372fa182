// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "AppDetail.h"
#include "DeviceFileAccess.h"
#include "DeviceFilePieces.h"
#include "QELDeviceConnectivityArguments.h"
#include "QELDeviceInformation.h"

class DeviceApps;
class DeviceConnectionState;
class DeviceFileCopy;
class DeviceITunesPreferences;
class DiskModeDetection;
class FileRelayConnection;
class IOSDeviceDetection;
class IOSDevicePairing;
class IPodFramework;
class MobileDevice;
class QELDeviceApplicationInstallDelegate;
class QELDeviceConnectivityDelegate;

// The one object through which the program reaches a device: it detects iOS
// devices and disk-mode iPods, pairs and connects, and reads and writes the
// device's files. File operations block; call them from worker threads.
// The work is done by one part per task (detection, pairing, disk mode, file
// access, copies, apps, preferences, file relay) over the shared state of the
// connected device; this class forwards to them.
class QELDeviceInterface {
public:
    QELDeviceInterface(std::shared_ptr<MobileDevice> mobileDevice,
                       std::shared_ptr<IPodFramework> iPods);
    // Ends every detection thread (see shutdown()).
    ~QELDeviceInterface();

    QELDeviceInterface(const QELDeviceInterface&) = delete;
    QELDeviceInterface& operator=(const QELDeviceInterface&) = delete;

    // The interface over the backends the environment selects: simulated
    // devices when ORVANE_SIMULATED_DEVICES is set, else libimobiledevice; the
    // mounted removable volumes and ORVANE_EXTRA_VOLUMES for disk-mode iPods.
    static std::unique_ptr<QELDeviceInterface> create();
    // An interface whose device is the file tree at `mountPoint`, reached as
    // a disk-mode device's volume, with no detection (tools and tests that
    // read a folder of device files).
    static std::unique_ptr<QELDeviceInterface> createOverFolder(const QString& mountPoint);

    // Starts detection: device notifications and the two disk-mode pollers.
    void BeginDeviceConnectionDetect();
    // Stops notifications, ends every wait and retry, and joins the detection
    // threads. No event is sent once it has begun. Call it before the delegate
    // goes away; it is idempotent.
    void shutdown();

    // Not owned; must outlive the interface or be reset to nullptr first.
    QELDeviceConnectivityDelegate* delegate() const;
    void setDelegate(QELDeviceConnectivityDelegate* delegate);

    bool cancelConnectivityDetect() const;
    void setCancelConnectivityDetect(bool cancel);

    // 0 for a disk-mode iPod, 1 for an iOS device: selects the access path of
    // every file operation.
    qint64 connectedDeviceOperatingSystem() const;
    void setConnectedDeviceOperatingSystem(qint64 type);

    // A copy of the device information (kept across connections).
    QELDeviceInformation deviceInformation() const;
    void setDeviceInformation(const QELDeviceInformation& information);

    // The mount point of a disk-mode device.
    QString standardDeviceBasePath() const;
    // Which device is reached now: an iOS device's or an iPod's identifier,
    // a shuffle's volume id, or the folder of a device read from a folder.
    // Data read from one device is only ever written back to the same one.
    QString connectedDeviceIdentity() const;
    // The number of the iOS device connection in use; 0 while there is none
    // (or a disk-mode iPod is connected). A device unplugged and plugged in
    // again before its departure was confirmed gets a new connection without
    // a disconnect event: what was read over the old one is of no use.
    quint64 currentConnection() const;

    // True while a usable device is connected.
    bool isValidDeviceConnected() const;
    // True when the iOS device's file connection timed out or broke and no
    // new one could be opened: its file calls fail until it answers again.
    // Blocking (it tries a new connection), worker threads only.
    bool deviceStoppedAnswering() const;
    // Gives the iOS device's file connection up while one of its calls does
    // not return (a cancelled listing, Try Again of a read that hangs): a call
    // waiting for the device returns at once with a failure, and the next
    // call runs on a new connection. Any thread.
    void abandonFileConnection();
    // After the user declined to trust this computer (pairing status 4): asks
    // the device again, which shows its trust dialog anew.
    void retryPairing();
    // After an arriving device did not answer (a connection event with
    // status 0 and the reason "DEVICENOTANSWERING"): asks it again.
    void retryConnection();

    // --- File access. Paths with or without a leading "/" name the same place;
    // ".." never leads above the device's root. ---

    bool fileExistsAtPath(const QString& path) const;
    // iOS: the file service's pairs (digits-only values as numbers) plus
    // "path"; disk mode: file attributes ("NSFileSize", "NSFileType", ...).
    std::optional<QVariantMap> getFileInfo(const QString& path) const;
    bool isDirectoryAtPath(const QString& path) const;
    // A file's size from getFileInfo ("st_size" from the file service,
    // "NSFileSize" on a disk-mode volume); nothing for a folder or when the
    // device gives none.
    std::optional<qint64> fileSizeAtPath(const QString& path) const;
    bool makeDir(const QString& path) const;
    // Entry names without "." and "..", in the device's order. A name no file
    // system could hold ("a/b", "../x") is left out; `refused`, when given,
    // counts those.
    std::optional<QStringList> directoryContents(const QString& path, int* refused = nullptr) const;
    // iOS: exactly `length` bytes from `offset`, read in blocks of at most
    // 4 MiB, or nothing. Disk mode: up to `length` bytes (shorter at the end).
    std::optional<QByteArray> getDataContentsAtPathStartingAtPostisionForLength(
        const QString& path, quint64 offset, quint32 length) const;
    // Copies a device file to a local path that must not exist yet, in blocks
    // of 4 MiB. True only when the whole file arrived; a cancelled or failed
    // copy leaves no file. `cancel`, when given, cancels this copy alone;
    // setCancelFileOperation(true) cancels every copy running at that moment.
    // The copy is made with the user's umask, as cp does, and carries
    // `modified` as its modification time; without one, the device file's.
    // A failure notes its reason (CopyFailures) for the calling thread.
    bool copyFileFromDeviceAtToLocalPath(const QString& devicePath, const QString& localPath,
                                         const std::atomic<bool>* cancel = nullptr,
                                         const QDateTime& modified = QDateTime());
    // The same copy made of the pieces `plan` gives once it has read what it
    // needs of the open device file by range (DeviceFilePieces.h): a few
    // changed places of a large file cost no second pass over it. Without
    // pieces the device file is copied as it stands. The copy carries the
    // device file's modification time.
    bool copyFileFromDeviceAtToLocalPathInPieces(const QString& devicePath,
                                                 const QString& localPath,
                                                 const DeviceFilePlan& plan,
                                                 const std::atomic<bool>* cancel = nullptr);
    // Copies a device folder's tree into a local folder; entries whose names
    // could leave the target ("..", "/", ...) are skipped. True when every file
    // was copied.
    bool copyDirectoryFromDeviceAtToLocalPath(const QString& devicePath, const QString& localPath,
                                              const std::atomic<bool>* cancel = nullptr);
    // Uploads a local file to a device path that must not exist yet. True only
    // when every byte was written; a failed upload leaves nothing behind. On
    // a disk-mode volume the file keeps the local file's modification time
    // (the device's file service has no call to set one).
    bool copyLocalFileAtToDevicePath(const QString& localPath, const QString& devicePath,
                                     const std::atomic<bool>* cancel = nullptr);
    // Removes a file or an empty folder.
    bool deletePath(const QString& path);
    // Renames a device item; an existing file at `to` is replaced, as rename(2) does.
    bool renamePath(const QString& from, const QString& to);
    // Disk mode: the local path of a device path below the mount point; empty
    // (and every call on it fails) when it leads off the volume, as through a
    // symlink on the volume.
    QString fullStandardDevicePathWithPath(const QString& path) const;

    bool cancelFileOperation() const;
    void setCancelFileOperation(bool cancel);

    // A file-service (AFC) call that failed: its raw result code, the call and
    // the device path. Code 0 is none.
    using AfcError = AfcCallError;
    // The last file-service error a file call met (logged when it happened).
    // "Not found" answers fileExistsAtPath(), isDirectoryAtPath() and
    // getFileInfo() (nothing there); it is an error of the other calls.
    // Any thread.
    AfcError lastAfcError() const;
    void clearLastAfcError();

    // --- The device's iTunes preferences. ---

    // Saves the device's original preferences (per device, never overwriting a
    // saved original) and puts the changed file on the device.
    bool modifyITunesPreferences();
    // Puts the saved original back on the device it came from, when that
    // device is connected; the saved copy is kept until then.
    void restoreITunesPreferences();
    // The device the partial files of cut uploads are kept under
    // (UploadLeftovers): the one connected, or the last one until another
    // connects.
    QString uploadLeftoversDevice() const;
    // The folder that keeps the saved originals of the current device.
    QString savedPreferencesFolderOfDevice() const;
    // The preferences file as the program changes it (fixed bytes set to fixed
    // values; `operatingSystem` 1 iOS, 0 disk mode).
    static QByteArray changedITunesPreferences(const QByteArray& original, qint64 operatingSystem);

    // --- File relay. ---

    bool connectToFileRelayService();
    bool requestFileRelaySource(const QStringList& sources);
    bool receiveFileRelayItem(const QString& localPath);
    void disconnectFileRelayService();

    // --- Apps: the installation proxy and springboard services of the
    // connected iOS device. Blocking, worker threads only (uninstall too).
    // Start, stop and each request with all its replies are one critical
    // section, so any number of threads may share the connection. ---

    // Opens the apps connection (a fresh device session starting both
    // services), or takes one more hold on it when it is open for the
    // device's current connection (a replugged device's services are opened
    // anew). Each call is matched by one StopAppsService(); the last one
    // closes it. True when the connection is open.
    bool StartAppsService();
    void StopAppsService();
    bool appsConnectionIsOpen() const;
    // The bundle identifiers of the installed user apps ("ApplicationType"
    // "User", exactly); empty without the connection or when the lookup
    // fails. Refreshes the details that GetAppDetailByBundleId answers.
    QStringList getAppIDList();
    bool ApplicationIsPresent(const QString& bundleId);
    // The app's details from the last lookup, looked up again when that did
    // not know the app; nothing when no lookup has answered.
    std::optional<AppDetail> GetAppDetailByBundleId(const QString& bundleId);
    // The app's home-screen icon; a null image when there is none.
    QImage GetApplicationIconForBundleId(const QString& bundleId);
    // Leaves "/ApplicationArchives/<bundle id>.zip" on the device.
    bool ArchiveApplication(const QString& bundleId);
    bool RemoveArchiveApplication(const QString& bundleId);
    // Stages each package (a path or a file URL) in "/PublicStaging" and has
    // the device install it, reporting each to the install delegate. Answers
    // the number installed.
    // `cancel` stops the install between packages and inside an upload (at
    // its next block); the package cut short leaves nothing on the device.
    int InstallApplicationsFromPaths(const QStringList& paths,
                                     const std::atomic<bool>* cancel = nullptr);
    // Uninstalls each app; empty identifiers are skipped. Answers the number
    // the device uninstalled.
    int UninstallApplicationsWithBundleIds(const QStringList& bundleIds);
    // Not owned: the receiver resets it before it goes, after joining the
    // thread it installs on.
    QELDeviceApplicationInstallDelegate* applicationInstallDelegate() const;
    void setApplicationInstallDelegate(QELDeviceApplicationInstallDelegate* delegate);

    // The device type of an iOS device by its class and product type
    // ("iPhone15,2"): rows compare the major number exactly, and a model newer
    // than the newest listed row of its class takes that row. Another class
    // leaves `current`.
    static qint64 deviceTypeFor(const QString& deviceClass, const QString& productType,
                                qint64 current);
    // The text shown for the device: the name of its row, or only its class
    // ("iPhone", "iPad") when the model is newer than the rows, which would
    // name another model.
    static QString deviceTypeStringFor(const QString& deviceClass, const QString& productType,
                                       qint64 type);
    // The major iOS version of a "ProductVersion" value: the number before the
    // first "." or the whole number; 6 when missing or unparsable.
    static int majorVersionOf(const QVariant& productVersion);

private:
    // Closes what the device connection `session` opened (file relay, apps).
    void closeServicesOf(quint64 session);

    std::unique_ptr<DeviceConnectionState> m_state;
    std::unique_ptr<DeviceFileAccess> m_files;
    std::unique_ptr<DeviceFileCopy> m_copies;
    std::unique_ptr<DeviceITunesPreferences> m_preferences;
    std::unique_ptr<FileRelayConnection> m_fileRelay;
    std::unique_ptr<DeviceApps> m_apps;
    std::unique_ptr<DiskModeDetection> m_diskMode;
    std::unique_ptr<IOSDevicePairing> m_pairing;
    std::unique_ptr<IOSDeviceDetection> m_detection;
};
