// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "AppDetail.h"

class DeviceConnectionState;
class DeviceFileAccess;
class DeviceFileCopy;
class InstallationProxy;
class QELDeviceApplicationInstallDelegate;
class SpringBoardServices;

// The apps of the connected iOS device, through its installation proxy and
// springboard services. Blocking, worker threads only. Start, stop and each
// request with all its replies are one critical section, so any number of
// threads may share the connection. The connection belongs to the device's
// connection it was opened in: a replugged device gets a new one.
class DeviceApps {
public:
    DeviceApps(DeviceConnectionState& state, DeviceFileAccess& files, DeviceFileCopy& copies);
    ~DeviceApps();

    bool StartAppsService();
    void StopAppsService();
    bool appsConnectionIsOpen() const;
    QStringList getAppIDList();
    bool ApplicationIsPresent(const QString& bundleId);
    std::optional<AppDetail> GetAppDetailByBundleId(const QString& bundleId);
    QImage GetApplicationIconForBundleId(const QString& bundleId);
    bool ArchiveApplication(const QString& bundleId);
    bool RemoveArchiveApplication(const QString& bundleId);
    // `cancel` is read between packages and, inside an upload, before each
    // block: the package cut short leaves nothing on the device.
    int InstallApplicationsFromPaths(const QStringList& paths,
                                     const std::atomic<bool>* cancel = nullptr);
    int UninstallApplicationsWithBundleIds(const QStringList& bundleIds);

    QELDeviceApplicationInstallDelegate* applicationInstallDelegate() const
    {
        return m_applicationInstallDelegate.load();
    }
    void setApplicationInstallDelegate(QELDeviceApplicationInstallDelegate* delegate)
    {
        m_applicationInstallDelegate.store(delegate);
    }

    // Drops the services (the program ends); holders keep their holds, and
    // the next start opens anew.
    void closeAppsConnection();
    // The same for the services opened in the device connection `session`
    // alone (that connection ended); a newer connection's services stay.
    void closeAppsConnectionOf(quint64 session);

private:
    bool openAppsConnectionLocked();
    // Removes the partial uploads left in the staging folder.
    void removeStagedUploads();
    void closeAppsConnectionLocked();
    // A service call's code; a lost connection closes the apps connection.
    uint32_t noteAppsResult(uint32_t code);

    DeviceConnectionState& m_state;
    DeviceFileAccess& m_files;
    DeviceFileCopy& m_copies;

    mutable std::mutex m_appsMutex; // guards the members below and every apps exchange
    int m_appsUsers = 0;
    bool m_appsConnectionIsOpen = false;
    // The device connection the services were opened in.
    quint64 m_appsSession = 0;
    std::unique_ptr<InstallationProxy> m_installAppService;
    std::unique_ptr<SpringBoardServices> m_springboardAppService;
    QVariantMap m_appDictionary;
    quint64 m_appDictionarySession = 0;
    std::atomic<QELDeviceApplicationInstallDelegate*> m_applicationInstallDelegate{nullptr};
};
