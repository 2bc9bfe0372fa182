// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELDeviceInterface.h"

#include <QRegularExpression>

#include "DeviceApps.h"
#include "DeviceConnectionState.h"
#include "DeviceFileCopy.h"
#include "DeviceITunesPreferences.h"
#include "DiskModeDetection.h"
#include "FileRelayConnection.h"
#include "IOSDeviceDetection.h"
#include "IOSDevicePairing.h"
#include "IPodFramework.h"
#include "Log.h"
#include "MobileDevice.h"

namespace {

// An invalid QVariant gives a null string rather than the text of an empty value, so a missing key
// and an empty one both count as empty in majorVersionOf().
QString textValue(const QVariant& value) { return value.isValid() ? value.toString() : QString(); }

// "iPhone15,2" -> {15, 2}; false when the text is not "<letters><major>,<minor>".
bool parseProductType(const QString& productType, int* major, int* minor)
{
    // The pattern is compiled once and shared by every call. The letter prefix may be empty, and
    // the anchors reject any extra text. For example, " iPad4,6 " is trimmed and matches, with 4
    // and 6 captured.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z]*(\\d+),(\\d+)$"));
    const QRegularExpressionMatch match = pattern.match(productType.trimmed());
    if (!match.hasMatch())
        return false;
    // Both digit runs already matched the pattern, but toInt() still fails on a run too long for
    // an int. That case reports false instead of leaving a 0 in the output.
    bool okMajor = false, okMinor = false;
    *major = match.captured(1).toInt(&okMajor);
    *minor = match.captured(2).toInt(&okMinor);
    return okMajor && okMinor;
}

} // namespace

// Members are initialized in the order the header declares them, not the order written here. Each
// part takes references to parts declared before it, so a header reordering that moves a
// dependency below its user would hand out a reference to an unconstructed object. The lambda lets
// detection close the file relay and apps services of a session it ends, without detection holding
// those parts.
QELDeviceInterface::QELDeviceInterface(std::shared_ptr<MobileDevice> mobileDevice,
                                       std::shared_ptr<IPodFramework> iPods)
    : m_state(std::make_unique<DeviceConnectionState>(std::move(mobileDevice)))
    , m_files(std::make_unique<DeviceFileAccess>(*m_state))
    , m_copies(std::make_unique<DeviceFileCopy>(*m_state, *m_files))
    , m_preferences(std::make_unique<DeviceITunesPreferences>(*m_state, *m_files, *m_copies))
    , m_fileRelay(std::make_unique<FileRelayConnection>(*m_state))
    , m_apps(std::make_unique<DeviceApps>(*m_state, *m_files, *m_copies))
    , m_diskMode(std::make_unique<DiskModeDetection>(*m_state, std::move(iPods), *m_preferences))
    , m_pairing(std::make_unique<IOSDevicePairing>(*m_state, *m_preferences))
    , m_detection(std::make_unique<IOSDeviceDetection>(
          *m_state, *m_pairing, *m_diskMode, [this](quint64 session) { closeServicesOf(session); }))
{
}

// Runs before any member is destroyed. Detection threads are therefore joined while every part
// they reference still exists.
QELDeviceInterface::~QELDeviceInterface() { shutdown(); }

std::unique_ptr<QELDeviceInterface> QELDeviceInterface::create()
{
    // The IPodFramework is built with its default options here, unlike the folder variant below.
    return std::make_unique<QELDeviceInterface>(createMobileDevice(),
                                                std::make_shared<IPodFramework>());
}

std::unique_ptr<QELDeviceInterface> QELDeviceInterface::createOverFolder(const QString& mountPoint)
{
    // No MobileDevice is passed, and BeginDeviceConnectionDetect() is never called, so the state
    // set below is never replaced by a detection event.
    auto device = std::make_unique<QELDeviceInterface>(
        nullptr, std::make_shared<IPodFramework>(IPodFramework::Options{false, false, {}}));
    DeviceConnectionState& state = *device->m_state;
    {
        // Only the two fields guarded by the mutex are written under the lock. The atomics that
        // follow are stored without it.
        std::lock_guard lock(state.mutex);
        state.standardDeviceBasePath = mountPoint;
        state.fileManager = true;
    }
    // Operating system 0 sends every file call through standardDeviceBasePath.
    // validDeviceConnected makes isValidDeviceConnected() answer true without a connect event.
    state.connectedDeviceOperatingSystem.store(0);
    state.validDeviceConnected.store(true);
    // The stored information is given the same type 0, so deviceInformation() agrees with
    // connectedDeviceOperatingSystem().
    state.updateInformation(
        [](QELDeviceInformation& information) { information.setDeviceOperatingSystemType(0); });
    return device;
}

// --- Device types -----------------------------------------------------------

qint64 QELDeviceInterface::deviceTypeFor(const QString& deviceClass, const QString& productType,
                                         qint64 current)
{
    // An unparsable product type leaves major at 0, so each class below falls to its base row (2,
    // 3 or 4).
    int major = 0, minor = 0;
    const bool parsed = parseProductType(productType, &major, &minor);
    // Matches the parsed minor number against a short list of values for the rows that split on
    // it.
    const auto minorIn = [minor](std::initializer_list<int> values) {
        return std::find(values.begin(), values.end(), minor) != values.end();
    };
    // The class is compared case-insensitively and by prefix, so "iPhone" and "iphone" choose the
    // same branch.
    const QString kind = deviceClass.toLower();
    if (kind.startsWith(QLatin1String("iphone"))) {
        if (!parsed || major < 2)
            return 2;
        switch (major) {
        case 2:
            return 7;
        case 3:
        case 4:
            return 8;
        case 5:
            // "iPhone5,3" and "iPhone5,4" give 15; any other 5,x gives 9.
            return minorIn({3, 4}) ? 15 : 9;
        case 6:
            return 16;
        case 7:
            return 18;
        default:
            // For example, "iPhone10,3" reaches this default and gives 19.
            return 19; // 8 and every newer model
        }
    }
    if (kind.startsWith(QLatin1String("ipod"))) {
        if (!parsed || major < 4)
            return 3;
        // "iPod3,1" gives 3 (checked above), "iPod4,1" gives 10, and "iPod5,1" or any later model
        // gives 11.
        return major == 4 ? 10 : 11;
    }
    if (kind.startsWith(QLatin1String("ipad"))) {
        if (!parsed || major < 2)
            return 4;
        switch (major) {
        case 2:
            // "iPad2,5" gives 14, while "iPad2,1" gives 12.
            return minorIn({5, 6, 7}) ? 14 : 12;
        case 3:
            return 13;
        case 4:
            // "iPad4,4" gives 14, while "iPad4,1" gives 17.
            return minorIn({4, 5, 6}) ? 14 : 17;
        case 5:
            return minorIn({1, 2}) ? 14 : 17;
        default:
            return 17; // newer than the newest listed row
        }
    }
    // A class matching none of the three prefixes keeps the caller's value unchanged.
    return current;
}

QString QELDeviceInterface::deviceTypeStringFor(const QString& deviceClass,
                                                const QString& productType, qint64 type)
{
    // A product type that fails to parse skips both checks and uses the row name of `type`.
    int major = 0, minor = 0;
    const QString kind = deviceClass.toLower();
    // "iPhone8,4" (major 8, minor 4) and "iPhone9,1" give "iPhone"; "iPhone8,2" gives its row
    // name. "iPad6,3" gives "iPad", and "iPad5,1" its row.
    if (parseProductType(productType, &major, &minor)) {
        // The newest rows: iPhone8,1 and 8,2 (iPhone8,4 is another model) and iPad5,x.
        if (kind.startsWith(QLatin1String("iphone")) && (major > 8 || (major == 8 && minor > 2)))
            return QStringLiteral("iPhone");
        if (kind.startsWith(QLatin1String("ipad")) && major > 5)
            return QStringLiteral("iPad");
    }
    return QELDeviceInformation::displayNameForType(type);
}

int QELDeviceInterface::majorVersionOf(const QVariant& productVersion)
{
    // Trimming makes a whitespace-only value count as missing.
    const QString text = textValue(productVersion).trimmed();
    if (text.isEmpty())
        return 6;
    bool ok = false;
    // Only the text before the first "." is read. "12.4.1" gives 12 and "13" gives 13. ".5" and
    // "beta" fail toInt(), so they fall back to 6.
    const int major = text.section(QLatin1Char('.'), 0, 0).toInt(&ok);
    return ok ? major : 6;
}

// --- Detection and the connected device ------------------------------------

void QELDeviceInterface::BeginDeviceConnectionDetect()
{
    m_detection->BeginDeviceConnectionDetect();
}

void QELDeviceInterface::shutdown()
{
    // exchange() returns the previous value, so only the first call goes on. The destructor's call
    // after an explicit shutdown() returns here at once.
    if (m_state->quitting.exchange(true))
        return;
    // Both flags are set before the notifications stop and the workers are joined. Services are
    // closed only after the workers are gone.
    m_state->pairingWaitGeneration.store(0);
    m_state->cancelConnectivityDetect.store(true);
    m_detection->stopNotifications();
    m_state->stopWorkers();
    m_fileRelay->disconnectFileRelayService();
    m_apps->closeAppsConnection();
    // The lock lasts to the end of the function, so the file connection is reset under the same
    // mutex that guards the other connection fields.
    std::lock_guard lock(m_state->mutex);
    m_state->afcConnection.reset();
}

QString QELDeviceInterface::uploadLeftoversDevice() const
{
    // The identity is copied out under the lock. It stays set after a device leaves, until another
    // one replaces it.
    std::lock_guard lock(m_state->mutex);
    return m_state->preferencesDevice;
}

void QELDeviceInterface::closeServicesOf(quint64 session)
{
    // Only the services opened for `session` are closed, so a newer connection's services stay
    // open.
    m_fileRelay->disconnectFileRelayServiceOf(session);
    m_apps->closeAppsConnectionOf(session);
}

QELDeviceConnectivityDelegate* QELDeviceInterface::delegate() const
{
    // The pointer is atomic, so the delegate can be read and replaced from any thread. The
    // interface never deletes it.
    return m_state->delegate.load();
}

void QELDeviceInterface::setDelegate(QELDeviceConnectivityDelegate* delegate)
{
    m_state->delegate.store(delegate);
}

bool QELDeviceInterface::cancelConnectivityDetect() const
{
    return m_state->cancelConnectivityDetect.load();
}

void QELDeviceInterface::setCancelConnectivityDetect(bool cancel)
{
    m_state->cancelConnectivityDetect.store(cancel);
}

qint64 QELDeviceInterface::connectedDeviceOperatingSystem() const
{
    return m_state->connectedDeviceOperatingSystem.load();
}

void QELDeviceInterface::setConnectedDeviceOperatingSystem(qint64 type)
{
    m_state->connectedDeviceOperatingSystem.store(type);
}

QELDeviceInformation QELDeviceInterface::deviceInformation() const
{
    return m_state->information();
}

void QELDeviceInterface::setDeviceInformation(const QELDeviceInformation& information)
{
    m_state->updateInformation([&](QELDeviceInformation& held) { held = information; });
}

QString QELDeviceInterface::standardDeviceBasePath() const { return m_state->basePath(); }

quint64 QELDeviceInterface::currentConnection() const
{
    // The session number is read under the mutex because detection writes it together with other
    // fields guarded by that lock.
    std::lock_guard lock(m_state->mutex);
    return m_state->connectedSession;
}

QString QELDeviceInterface::connectedDeviceIdentity() const
{
    std::lock_guard lock(m_state->mutex);
    // Order of precedence: the preferences device, then the connected device, then the folder. For
    // example, createOverFolder("/mnt/pod") with no identifiers set gives "folder:/mnt/pod".
    // Nothing at all gives an empty string.
    if (!m_state->preferencesDevice.isEmpty())
        return m_state->preferencesDevice;
    if (!m_state->connectedDevice.isEmpty())
        return m_state->connectedDevice;
    return m_state->standardDeviceBasePath.isEmpty()
        ? QString()
        : QStringLiteral("folder:") + m_state->standardDeviceBasePath;
}

bool QELDeviceInterface::isValidDeviceConnected() const
{
    // A lock-free atomic read, usable from any thread.
    return m_state->validDeviceConnected.load();
}

bool QELDeviceInterface::deviceStoppedAnswering() const
{
    return m_state->deviceStoppedAnswering();
}

void QELDeviceInterface::abandonFileConnection() { m_state->abandonFileConnection(); }

// Only raises a flag. The pairing wait notices it and asks the device again; nothing blocks here.
void QELDeviceInterface::retryPairing() { m_state->retryPairing.store(true); }

void QELDeviceInterface::retryConnection() { m_detection->retryConnection(); }

// --- Files ------------------------------------------------------------------

bool QELDeviceInterface::fileExistsAtPath(const QString& path) const
{
    // The file calls below hold no state of their own. Each forwards to the shared
    // DeviceFileAccess, or to DeviceFileCopy for copies, over the same connection state.
    return m_files->fileExistsAtPath(path);
}

std::optional<QVariantMap> QELDeviceInterface::getFileInfo(const QString& path) const
{
    return m_files->getFileInfo(path);
}

bool QELDeviceInterface::isDirectoryAtPath(const QString& path) const
{
    return m_files->isDirectoryAtPath(path);
}

std::optional<qint64> QELDeviceInterface::fileSizeAtPath(const QString& path) const
{
    return m_files->fileSizeAtPath(path);
}

bool QELDeviceInterface::makeDir(const QString& path) const { return m_files->makeDir(path); }

std::optional<QStringList> QELDeviceInterface::directoryContents(const QString& path,
                                                                 int* refused) const
{
    return m_files->directoryContents(path, refused);
}

std::optional<QByteArray> QELDeviceInterface::getDataContentsAtPathStartingAtPostisionForLength(
    const QString& path, quint64 offset, quint32 length) const
{
    return m_files->getDataContentsAtPathStartingAtPostisionForLength(path, offset, length);
}

bool QELDeviceInterface::copyFileFromDeviceAtToLocalPath(const QString& devicePath,
                                                         const QString& localPath,
                                                         const std::atomic<bool>* cancel,
                                                         const QDateTime& modified)
{
    // The caller's `cancel` pointer is handed on unchanged, so it must stay valid until the copy
    // returns.
    return m_copies->copyFileFromDeviceAtToLocalPath(devicePath, localPath, cancel, modified);
}

bool QELDeviceInterface::copyFileFromDeviceAtToLocalPathInPieces(const QString& devicePath,
                                                                 const QString& localPath,
                                                                 const DeviceFilePlan& plan,
                                                                 const std::atomic<bool>* cancel)
{
    return m_copies->copyFileFromDeviceAtToLocalPathInPieces(devicePath, localPath, plan, cancel);
}

bool QELDeviceInterface::copyDirectoryFromDeviceAtToLocalPath(const QString& devicePath,
                                                              const QString& localPath,
                                                              const std::atomic<bool>* cancel)
{
    return m_copies->copyDirectoryFromDeviceAtToLocalPath(devicePath, localPath, cancel);
}

bool QELDeviceInterface::copyLocalFileAtToDevicePath(const QString& localPath,
                                                     const QString& devicePath,
                                                     const std::atomic<bool>* cancel)
{
    return m_copies->copyLocalFileAtToDevicePath(localPath, devicePath, cancel);
}

bool QELDeviceInterface::deletePath(const QString& path) { return m_files->deletePath(path); }

bool QELDeviceInterface::renamePath(const QString& from, const QString& to)
{
    return m_files->renamePath(from, to);
}

QString QELDeviceInterface::fullStandardDevicePathWithPath(const QString& path) const
{
    return m_files->fullStandardDevicePathWithPath(path);
}

// The shared cancel flag lives in DeviceFileCopy, apart from any per-copy `cancel` pointer.
bool QELDeviceInterface::cancelFileOperation() const { return m_copies->cancelFileOperation(); }

void QELDeviceInterface::setCancelFileOperation(bool cancel)
{
    m_copies->setCancelFileOperation(cancel);
}

QELDeviceInterface::AfcError QELDeviceInterface::lastAfcError() const
{
    return m_files->lastAfcError();
}

void QELDeviceInterface::clearLastAfcError() { m_files->clearLastAfcError(); }

// --- Preferences ------------------------------------------------------------

bool QELDeviceInterface::modifyITunesPreferences()
{
    // Preference work goes through DeviceITunesPreferences, which the constructor built over the
    // file access and copy parts.
    return m_preferences->modifyITunesPreferences();
}

void QELDeviceInterface::restoreITunesPreferences() { m_preferences->restoreITunesPreferences(); }

QString QELDeviceInterface::savedPreferencesFolderOfDevice() const
{
    return m_preferences->savedPreferencesFolderOfDevice();
}

QByteArray QELDeviceInterface::changedITunesPreferences(const QByteArray& original,
                                                        qint64 operatingSystem)
{
    // A static call that touches no device and no instance state.
    return DeviceITunesPreferences::changedITunesPreferences(original, operatingSystem);
}

// --- File relay -------------------------------------------------------------

bool QELDeviceInterface::connectToFileRelayService()
{
    // The file relay part's connection is also closed by shutdown() and by closeServicesOf() when
    // its session ends.
    return m_fileRelay->connectToFileRelayService();
}

bool QELDeviceInterface::requestFileRelaySource(const QStringList& sources)
{
    return m_fileRelay->requestFileRelaySource(sources);
}

bool QELDeviceInterface::receiveFileRelayItem(const QString& localPath)
{
    return m_fileRelay->receiveFileRelayItem(localPath);
}

void QELDeviceInterface::disconnectFileRelayService() { m_fileRelay->disconnectFileRelayService(); }

// --- Apps -------------------------------------------------------------------

bool QELDeviceInterface::StartAppsService() { return m_apps->StartAppsService(); }

// Forwards to DeviceApps, which counts holds, so each successful StartAppsService() needs its own
// stop.
void QELDeviceInterface::StopAppsService() { m_apps->StopAppsService(); }

bool QELDeviceInterface::appsConnectionIsOpen() const { return m_apps->appsConnectionIsOpen(); }

QStringList QELDeviceInterface::getAppIDList() { return m_apps->getAppIDList(); }

bool QELDeviceInterface::ApplicationIsPresent(const QString& bundleId)
{
    return m_apps->ApplicationIsPresent(bundleId);
}

std::optional<AppDetail> QELDeviceInterface::GetAppDetailByBundleId(const QString& bundleId)
{
    return m_apps->GetAppDetailByBundleId(bundleId);
}

QImage QELDeviceInterface::GetApplicationIconForBundleId(const QString& bundleId)
{
    return m_apps->GetApplicationIconForBundleId(bundleId);
}

bool QELDeviceInterface::ArchiveApplication(const QString& bundleId)
{
    return m_apps->ArchiveApplication(bundleId);
}

bool QELDeviceInterface::RemoveArchiveApplication(const QString& bundleId)
{
    return m_apps->RemoveArchiveApplication(bundleId);
}

int QELDeviceInterface::InstallApplicationsFromPaths(const QStringList& paths,
                                                     const std::atomic<bool>* cancel)
{
    // The apps part reports each package to the install delegate kept in DeviceApps.
    return m_apps->InstallApplicationsFromPaths(paths, cancel);
}

int QELDeviceInterface::UninstallApplicationsWithBundleIds(const QStringList& bundleIds)
{
    return m_apps->UninstallApplicationsWithBundleIds(bundleIds);
}

QELDeviceApplicationInstallDelegate* QELDeviceInterface::applicationInstallDelegate() const
{
    return m_apps->applicationInstallDelegate();
}

void QELDeviceInterface::setApplicationInstallDelegate(
    QELDeviceApplicationInstallDelegate* delegate)
{
    // This delegate is stored in DeviceApps, separate from the connectivity delegate held in the
    // shared state.
    m_apps->setApplicationInstallDelegate(delegate);
}
