// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeviceApps.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QUrl>

#include "Clock.h"
#include "CopyFailure.h"
#include "DeviceConnectionState.h"
#include "DeviceFileAccess.h"
#include "DeviceFileCopy.h"
#include "InstallationProxy.h"
#include "Log.h"
#include "MobileDevice.h"
#include "QELDeviceApplicationInstallDelegate.h"
#include "ServiceConnection.h"
#include "SpringBoardServices.h"
#include "ThreadCheck.h"
#include "UploadLeftovers.h"

namespace {

const QString kInstallationProxyService = QStringLiteral("com.apple.mobile.installation_proxy");
const QString kSpringBoardService = QStringLiteral("com.apple.springboardservices");
const QString kStagingFolder = UploadLeftovers::stagingFolder();
// Waited between packages, not after the last one nor once a cancel is seen.
constexpr int kPauseAfterPackageMs = 500;

// The attribute keys asked of the installer in the lookups and read back from each app's entry.
const QString kIdentifier = QStringLiteral("CFBundleIdentifier");
const QString kType = QStringLiteral("ApplicationType");
const QString kDisplayName = QStringLiteral("CFBundleDisplayName");
const QString kName = QStringLiteral("CFBundleName");
const QString kShortVersion = QStringLiteral("CFBundleShortVersionString");
const QString kVersion = QStringLiteral("CFBundleVersion");
const QString kInfoString = QStringLiteral("CFBundleGetInfoString");

// A text attribute; anything else a hostile Info.plist puts there reads as absent.
QString textOf(const QVariantMap& entry, const QString& key)
{
    // Only a string counts: a number or a list stored under the key gives an empty text rather
    // than a converted value.
    const QVariant value = entry.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// The local path and the staged file name of a package given as a path or a
// file URL ("file://localhost/..." included).
QString localPathOf(const QString& package)
{
    if (package.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        QString text = package;
        text.remove(QStringLiteral("file://localhost"));
        const QUrl url(text);
        return url.isLocalFile() ? url.toLocalFile() : QUrl(package).toLocalFile();
    }
    return package;
}

} // namespace

// Keeps references only: the state, file access and copy objects must outlive this one.
DeviceApps::DeviceApps(DeviceConnectionState& state, DeviceFileAccess& files,
                       DeviceFileCopy& copies)
    : m_state(state)
    , m_files(files)
    , m_copies(copies)
{
}

DeviceApps::~DeviceApps() = default;

// Counts its callers: every call that returns adds one hold, whether or not the connection opened,
// and each must be matched by a StopAppsService(). An open connection is reused only while the
// device is still connected in the same session; a changed session number means the device was
// plugged in again.
bool DeviceApps::StartAppsService()
{
    std::lock_guard lock(m_appsMutex);
    ++m_appsUsers;
    // A caller whose start throws never stops: its hold is given back here,
    // or the service would never close again.
    auto giveBack = qScopeGuard([this] {
        if (m_appsUsers > 0)
            --m_appsUsers;
    });
    // Services opened before the device was replugged died with the cable.
    bool connected = false;
    quint64 session = 0;
    {
        std::lock_guard state(m_state.mutex);
        connected = !m_state.connectedDevice.isEmpty();
        session = m_state.connectedSession;
    }
    if (m_appsConnectionIsOpen && connected && m_appsSession == session) {
        giveBack.dismiss();
        return true;
    }
    // A stale or half-open connection is dropped before opening anew.
    closeAppsConnectionLocked();
    const bool opened = openAppsConnectionLocked();
    giveBack.dismiss();
    return opened;
}

// Runs with m_appsMutex held. Opens a device connection and session, starts the installation proxy
// and the springboard service, then ends the session, which the two services do not need. Each
// failure undoes what it opened, and the members change only when both services started, so a
// failed open leaves the connection marked closed.
bool DeviceApps::openAppsConnectionLocked()
{
    QString device;
    quint64 session = 0;
    {
        std::lock_guard lock(m_state.mutex);
        device = m_state.connectedDevice;
        session = m_state.connectedSession;
    }
    MobileDevice* const mobileDevice = m_state.mobileDevice();
    if (device.isEmpty() || !mobileDevice || m_state.connectedDeviceOperatingSystem.load() != 1)
        return false;
    // A fresh session: the one left by the connection may have timed out.
    mobileDevice->stopSession(device);
    mobileDevice->disconnect(device);
    if (mobileDevice->connect(device) != MobileDeviceResult::kSuccess)
        return false;
    // With `started` false only the connection is closed, the session never having begun.
    const auto endSession = [mobileDevice, &device](bool started) {
        if (started)
            mobileDevice->stopSession(device);
        mobileDevice->disconnect(device);
    };
    if (mobileDevice->startSession(device) != MobileDeviceResult::kSuccess) {
        endSession(false);
        return false;
    }
    std::unique_ptr<ServiceConnection> installService;
    std::unique_ptr<InstallationProxy> proxy;
    uint32_t rc = mobileDevice->startService(device, kInstallationProxyService, &installService);
    if (rc == MobileDeviceResult::kSuccess && installService)
        rc = mobileDevice->installationProxyOpen(std::move(installService), &proxy);
    // A success code with no proxy object counts as a failure too.
    if (rc != MobileDeviceResult::kSuccess || !proxy) {
        qCInfo(lcOrvane, "Could not start the installation proxy: 0x%08X", rc);
        endSession(true);
        return false;
    }
    std::unique_ptr<ServiceConnection> springService;
    std::unique_ptr<SpringBoardServices> springBoard;
    rc = mobileDevice->startService(device, kSpringBoardService, &springService);
    if (rc == MobileDeviceResult::kSuccess && springService)
        rc = mobileDevice->springBoardServicesOpen(std::move(springService), &springBoard);
    // The services keep their own connections; the lockdown session is not needed by them.
    endSession(true);
    if (rc != MobileDeviceResult::kSuccess || !springBoard) {
        qCInfo(lcOrvane, "Could not start springboard services: 0x%08X", rc);
        return false;
    }
    m_installAppService = std::move(proxy);
    m_springboardAppService = std::move(springBoard);
    // Kept so StartAppsService() and closeAppsConnectionOf() can tell this connection from one
    // made before a replug.
    m_appsSession = session;
    m_appsConnectionIsOpen = true;
    return true;
}

// Drops one hold and closes only when the last is gone; a stop with no holds stays at zero and
// closes again.
void DeviceApps::StopAppsService()
{
    std::lock_guard lock(m_appsMutex);
    if (m_appsUsers > 0)
        --m_appsUsers;
    if (m_appsUsers == 0)
        closeAppsConnectionLocked();
}

bool DeviceApps::appsConnectionIsOpen() const
{
    std::lock_guard lock(m_appsMutex);
    return m_appsConnectionIsOpen;
}

// Closes whatever the holds and drops the cached apps; the hold count stays, and the next
// StartAppsService() opens anew since the open flag is now false.
void DeviceApps::closeAppsConnection()
{
    std::lock_guard lock(m_appsMutex);
    closeAppsConnectionLocked();
    m_appDictionary.clear();
}

// Touches only what belongs to `session`: a newer session's connection and cache stay, so a late
// notice of an old device leaving closes nothing current.
void DeviceApps::closeAppsConnectionOf(quint64 session)
{
    std::lock_guard lock(m_appsMutex);
    if (m_appDictionarySession == session)
        m_appDictionary.clear();
    if (m_appsConnectionIsOpen && m_appsSession == session)
        closeAppsConnectionLocked();
}

// Needs m_appsMutex held by the caller.
void DeviceApps::closeAppsConnectionLocked()
{
    m_installAppService.reset();
    m_springboardAppService.reset();
    m_appsConnectionIsOpen = false;
    m_appsSession = 0;
}

// Every caller in this file calls it with m_appsMutex held. Only a lost connection closes it,
// noting the disconnection as the failure a running install or uninstall ends with; any other code
// leaves the connection open. The code is returned unchanged for the caller's own check.
uint32_t DeviceApps::noteAppsResult(uint32_t code)
{
    if (code == MobileDeviceResult::kNotConnected) {
        qCInfo(lcOrvane) << "The apps connection broke; the next start opens it again";
        // An install or uninstall cut short so tells its end by the departure.
        CopyFailures::note(CopyFailure::DeviceDisconnected);
        closeAppsConnectionLocked();
    }
    return code;
}

// Blocks on the device, so never on the GUI thread. The whole answer, system apps included,
// becomes the cache GetAppDetailByBundleId() reads; only entries of type "User" with a string
// identifier yield ids, in the map's key order. A failed lookup returns no ids and keeps the old
// cache.
QStringList DeviceApps::getAppIDList()
{
    assertNotOnGuiThread();
    std::lock_guard lock(m_appsMutex);
    QStringList ids;
    if (!m_appsConnectionIsOpen)
        return ids;
    QVariantMap answer;
    // The names and versions come with the list, so apps installed since the
    // last load have their details too.
    if (noteAppsResult(m_installAppService->lookup(
            {kIdentifier, kType, kDisplayName, kName, kShortVersion, kVersion, kInfoString},
            &answer))
        != MobileDeviceResult::kSuccess)
        return ids;
    m_appDictionary = answer;
    m_appDictionarySession = m_appsSession;
    for (auto it = answer.cbegin(); it != answer.cend(); ++it) {
        const QVariantMap entry = it.value().toMap();
        const QString id = textOf(entry, kIdentifier);
        if (!id.isEmpty() && textOf(entry, kType) == QLatin1String("User"))
            ids.append(id);
    }
    return ids;
}

// Asks the device afresh on each call, for identifiers only, and judges by the answer's keys
// rather than the cache.
bool DeviceApps::ApplicationIsPresent(const QString& bundleId)
{
    assertNotOnGuiThread();
    std::lock_guard lock(m_appsMutex);
    if (!m_appsConnectionIsOpen || bundleId.isEmpty())
        return false;
    QVariantMap answer;
    return noteAppsResult(m_installAppService->lookup({kIdentifier}, &answer))
        == MobileDeviceResult::kSuccess
        && answer.contains(bundleId);
}

// Looks up the device only when the cache lacks the id; a successful lookup replaces the whole
// cache, a failed one keeps the old. std::nullopt comes only when no cache is held; an id missing
// from a held cache gives a detail with empty texts.
std::optional<AppDetail> DeviceApps::GetAppDetailByBundleId(const QString& bundleId)
{
    assertNotOnGuiThread();
    std::lock_guard lock(m_appsMutex);
    if ((m_appDictionary.isEmpty() || !m_appDictionary.contains(bundleId))
        && m_appsConnectionIsOpen) {
        QVariantMap answer;
        if (noteAppsResult(m_installAppService->lookup(
                {kIdentifier, kDisplayName, kName, kShortVersion, kVersion, kInfoString}, &answer))
            == MobileDeviceResult::kSuccess) {
            m_appDictionary = answer;
            m_appDictionarySession = m_appsSession;
        }
    }
    if (m_appDictionary.isEmpty())
        return std::nullopt;
    AppDetail detail;
    const QVariantMap entry = m_appDictionary.value(bundleId).toMap();
    detail.bundleId = textOf(entry, kIdentifier);
    detail.bundleDisplayName = textOf(entry, kDisplayName);
    // Many apps name themselves only by their bundle name.
    if (detail.bundleDisplayName.isEmpty())
        detail.bundleDisplayName = textOf(entry, kName);
    // CFBundleShortVersionString first, else CFBundleVersion.
    detail.bundleVersion = textOf(entry, kShortVersion);
    if (detail.bundleVersion.isEmpty())
        detail.bundleVersion = textOf(entry, kVersion);
    detail.bundleInfoString = textOf(entry, kInfoString);
    return detail;
}

QImage DeviceApps::GetApplicationIconForBundleId(const QString& bundleId)
{
    assertNotOnGuiThread();
    QByteArray png;
    {
        // The lock covers only the device call; the PNG is decoded after release, and data that
        // does not decode gives a null image.
        std::lock_guard lock(m_appsMutex);
        if (!m_appsConnectionIsOpen || bundleId.isEmpty())
            return {};
        if (noteAppsResult(m_springboardAppService->iconPngData(bundleId, &png))
            != MobileDeviceResult::kSuccess)
            return {};
    }
    return QImage::fromData(png, "PNG");
}

bool DeviceApps::ArchiveApplication(const QString& bundleId)
{
    assertNotOnGuiThread();
    std::lock_guard lock(m_appsMutex);
    if (!m_appsConnectionIsOpen || bundleId.isEmpty())
        return false;
    return noteAppsResult(m_installAppService->archive(bundleId)) == MobileDeviceResult::kSuccess;
}

bool DeviceApps::RemoveArchiveApplication(const QString& bundleId)
{
    assertNotOnGuiThread();
    std::lock_guard lock(m_appsMutex);
    if (!m_appsConnectionIsOpen || bundleId.isEmpty())
        return false;
    return noteAppsResult(m_installAppService->removeArchive(bundleId))
        == MobileDeviceResult::kSuccess;
}

// Uploads the packages one at a time into a staging folder on the device, installs each from there
// and removes its staged copy; the delegate hears of each start and result and of the end,
// cancelled or complete. Returns how many installed. Leftover records use the device name read
// once here.
int DeviceApps::InstallApplicationsFromPaths(const QStringList& paths,
                                             const std::atomic<bool>* cancel)
{
    assertNotOnGuiThread();
    if (paths.isEmpty())
        return 0;
    const auto cancelled = [cancel] { return cancel && cancel->load(); };
    QString device;
    {
        std::lock_guard lock(m_state.mutex);
        device = m_state.preferencesDevice;
    }
    m_files.makeDir(kStagingFolder);
    removeStagedUploads();
    const int count = static_cast<int>(paths.size());
    int installed = 0;
    bool stopped = false;
    for (int n = 1; n <= count && !stopped; ++n) {
        if (cancelled()) {
            stopped = true;
            break;
        }
        // A path with no file name is neither uploaded nor installed and counts as a failure.
        const QString localPath = localPathOf(paths.at(n - 1));
        const QString fileName = QFileInfo(localPath).fileName();
        const QString stagedPath = kStagingFolder + QLatin1Char('/') + fileName;
        if (auto* receiver = m_applicationInstallDelegate.load())
            receiver->OnApplicationInstallEventForApplicationAppNumberOf(fileName, n, count);
        bool ok = false;
        if (!fileName.isEmpty()) {
            // A file left by an earlier, interrupted install would refuse the upload.
            if (m_files.fileExistsAtPath(stagedPath))
                m_files.deletePath(stagedPath);
            // The upload reads the cancel before each block and removes what
            // it put there when cut short.
            if (m_copies.copyLocalFileAtToDevicePath(localPath, stagedPath, cancel)) {
                // A quit that cannot wait for the device's installer leaves
                // the staged package: the device's next connection removes it.
                UploadLeftovers::record(device, stagedPath);
                // The upload can finish after a late cancel; the install is then not begun, and
                // the package counts neither as installed nor as failed.
                if (!cancelled()) {
                    std::lock_guard lock(m_appsMutex);
                    ok = m_appsConnectionIsOpen
                        && noteAppsResult(m_installAppService->install(stagedPath.mid(1)))
                            == MobileDeviceResult::kSuccess;
                }
            }
            // The staged copy goes whether or not the install worked; the leftover record is
            // dropped only once the file is known gone, so a failed removal leaves it for the next
            // connection.
            if (!m_files.fileExistsAtPath(stagedPath) || m_files.deletePath(stagedPath))
                UploadLeftovers::forget(device, stagedPath);
        }
        // A package the cancel cut short is no failure of the device's.
        stopped = !ok && cancelled();
        // Example: three packages and a cancel during the second's upload give installed 1, no
        // result event for the second, and OnApplicationInstallCancelledInstalledOf(1, 3).
        if (stopped)
            break;
        if (ok)
            ++installed;
        else
            qCInfo(lcOrvane) << "The device did not install" << fileName;
        if (auto* receiver = m_applicationInstallDelegate.load())
            receiver->OnApplicationInstallResultForApplicationInstalled(fileName, ok);
        if (n < count && !cancelled())
            m_state.sleep(kPauseAfterPackageMs);
    }
    // Removed at the end, after a cancel as after completion.
    m_files.deletePath(kStagingFolder);
    if (stopped)
        qCInfo(lcOrvane) << "The install was cancelled:" << installed << "of" << count
                         << "installed";
    if (auto* receiver = m_applicationInstallDelegate.load()) {
        if (stopped)
            receiver->OnApplicationInstallCancelledInstalledOf(installed, count);
        else
            receiver->OnApplicationInstallCompleteInstalledOf(installed, count);
    }
    return installed;
}

void DeviceApps::removeStagedUploads()
{
    // The partial uploads of an install that a quit cut short (no record of
    // them is needed: only names of our uploads are taken). Left there, they
    // would also keep the staging folder from being removed.
    const std::optional<QStringList> names = m_files.directoryContents(kStagingFolder);
    // A staging folder that cannot be listed leaves nothing to remove.
    if (!names)
        return;
    for (const QString& name : *names) {
        const QString path = kStagingFolder + QLatin1Char('/') + name;
        // Only names UploadLeftovers::isUploadName() accepts are removed; other files in the
        // folder stay.
        if (UploadLeftovers::isUploadName(path) && !m_files.deletePath(path))
            qCWarning(lcOrvane) << "Could not remove a partial upload from the device:" << path;
    }
}

// Takes the lock for each id in turn, so other calls can run between uninstalls; a connection
// closed meanwhile, as by a lost device through noteAppsResult(), ends the loop at the next id.
// Empty ids are skipped, and the result counts only uninstalls the device confirmed.
int DeviceApps::UninstallApplicationsWithBundleIds(const QStringList& bundleIds)
{
    assertNotOnGuiThread();
    int uninstalled = 0;
    for (const QString& id : bundleIds) {
        if (id.isEmpty())
            continue;
        std::lock_guard lock(m_appsMutex);
        if (!m_appsConnectionIsOpen)
            break;
        if (noteAppsResult(m_installAppService->uninstall(id)) == MobileDeviceResult::kSuccess)
            ++uninstalled;
    }
    return uninstalled;
}
