// SPDX-License-Identifier: GPL-3.0-or-later
#include "SimulatedMobileDevice.h"

#include <atomic>

#include <QDir>
#include <QFile>

#include "AfcConnection.h"
#include "Log.h"
#include "Plist.h"
#include "SimulatedAfcConnection.h"
#include "SimulatedInstallationProxy.h"
#include "SimulatedServiceConnection.h"
#include "SimulatedSpringBoardServices.h"

namespace {

// Each name is compared exactly, case included, against the service name that startService is
// asked for and against the name of the service that the open methods are handed.
const QString kAfcService = QStringLiteral("com.apple.afc");
const QString kFileRelayService = QStringLiteral("com.apple.mobile.file_relay");
const QString kInstallationProxyService = QStringLiteral("com.apple.mobile.installation_proxy");
const QString kSpringBoardService = QStringLiteral("com.apple.springboardservices");

// Turns one scripted pairing answer into a result code, matching case exactly; any other text, the
// empty string included, gives kUndefined. For example, "UserDenied" gives kPairingDenied.
uint32_t pairingCode(const QString& answer)
{
    if (answer == QLatin1String("Paired"))
        return MobileDeviceResult::kSuccess;
    if (answer == QLatin1String("PasscodeProtected"))
        return MobileDeviceResult::kPasscodeLocked;
    if (answer == QLatin1String("PairingDialogPending"))
        return MobileDeviceResult::kNotTrusted;
    if (answer == QLatin1String("UserDenied"))
        return MobileDeviceResult::kPairingDenied;
    if (answer == QLatin1String("InvalidHostID"))
        return MobileDeviceResult::kInvalidHostId;
    return MobileDeviceResult::kUndefined;
}

// The entry of a script for attempt `index`; once used up, the last repeats.
QString scripted(const QStringList& script, int index)
{
    // An empty script gives an empty answer; connect treats that as success and pairingCode turns
    // it into kUndefined. For example, with {"Failure","OK"}, index 0 gives "Failure", and index 5
    // is clamped to min(5, 1) = 1 and gives "OK".
    if (script.isEmpty())
        return {};
    return script.at(std::min<int>(index, static_cast<int>(script.size()) - 1));
}

} // namespace

// The state of one attached device, held by shared_ptr so that attach can swap in a new record for
// the same udid. The methods shown read and change these fields only while holding m_mutex.
struct SimulatedMobileDevice::Device {
    QString udid;
    QString folder;
    QVariantMap values;
    QVariantMap simulation;
    DeviceConnectionType connection = DeviceConnectionType::Usb;
    // The answers given to successive pair calls; paired starts true only when this list is empty.
    QStringList pairingSequence;
    int pairingAttempts = 0;
    bool paired = true;
    // One entry per connect attempt; only "Failure", in any case, makes that attempt fail.
    QStringList connectResults;
    int connectAttempts = 0;
    int passcodeLockedStartsLeft = 0;
    // Any negative value fails forever, not only -1, because only positive counts are decremented.
    int sessionFailuresLeft = 0; // -1: sessions never start
    bool connected = false;
    bool session = false;
    // Handed to every AFC connection and service opened on this device, so clearing it on detach
    // or re-attach makes all of them see the device as gone.
    std::shared_ptr<std::atomic<bool>> present = std::make_shared<std::atomic<bool>>(true);
    // The calls in the order they were made, as read by callLog and callCount; a re-attach carries
    // it over.
    QStringList log;
};

// Each folder enqueues an Arrived notification; these wait in the queue until
// notificationSubscribe starts a thread to deliver them.
SimulatedMobileDevice::SimulatedMobileDevice(const QStringList& folders)
{
    for (const QString& folder : folders)
        attach(folder);
}

// Stops and joins the delivery thread before the members it reads are destroyed.
SimulatedMobileDevice::~SimulatedMobileDevice() { notificationUnsubscribe(); }

// Splits the variable on ':' and drops empty parts, so "a::b" gives {"a","b"}.
QStringList SimulatedMobileDevice::foldersFromEnvironment()
{
    return qEnvironmentVariable("ORVANE_SIMULATED_DEVICES")
        .split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

// Returns the device's udid, or an empty string when device.plist is missing or reads as an empty
// dictionary.
QString SimulatedMobileDevice::attach(const QString& folder)
{
    QString error;
    const QVariantMap plist =
        Plist::readFile(folder + QStringLiteral("/device.plist"), &error).toMap();
    if (plist.isEmpty()) {
        qCWarning(lcOrvane) << "Simulated device folder without a usable device.plist:" << folder
                            << error;
        return {};
    }
    auto device = std::make_shared<Device>();
    device->folder = QDir(folder).absolutePath();
    // The Simulation dictionary is kept apart and removed from values, so copyValue never returns
    // it.
    device->simulation = plist.value(QStringLiteral("Simulation")).toMap();
    device->values = plist;
    device->values.remove(QStringLiteral("Simulation"));
    device->udid = plist.value(QStringLiteral("UniqueDeviceID")).toString();
    // Without a UniqueDeviceID the folder's last component is used: "/x/phone1" becomes
    // "simulated-phone1".
    if (device->udid.isEmpty())
        device->udid = QStringLiteral("simulated-") + QDir(folder).dirName();
    const QVariantMap& sim = device->simulation;
    device->pairingSequence = sim.value(QStringLiteral("PairingSequence")).toStringList();
    device->paired = device->pairingSequence.isEmpty();
    device->connectResults = sim.value(QStringLiteral("ConnectResults")).toStringList();
    device->passcodeLockedStartsLeft =
        sim.value(QStringLiteral("PasscodeLockedServiceStarts")).toInt();
    device->sessionFailuresLeft = sim.value(QStringLiteral("SessionStartFailures")).toInt();
    // Only "Network", compared without regard to case, selects a network connection; anything else
    // stays Usb.
    if (sim.value(QStringLiteral("ConnectionType"))
            .toString()
            .compare(QLatin1String("Network"), Qt::CaseInsensitive)
        == 0)
        device->connection = DeviceConnectionType::Network;
    {
        std::lock_guard lock(m_mutex);
        // Handles the same udid attached again. The old record's present flag is cleared, so
        // connections opened on it now fail. The pairing state and log move to the new record,
        // while connect attempts and the other countdowns start afresh from the plist.
        if (auto old = m_devices.value(device->udid)) {
            // Plugged in again: the pairing state survives, as a pair record does.
            old->present->store(false);
            device->paired = old->paired;
            device->pairingAttempts = old->pairingAttempts;
            device->log = old->log;
        }
        m_devices.insert(device->udid, device);
        // Removing the udid before appending keeps it in the list only once and moves a
        // re-attached device to the end.
        m_order.removeAll(device->udid);
        m_order.append(device->udid);
    }
    // Enqueued after m_mutex is released; the queue has its own mutex, m_queueMutex.
    enqueue({device->udid, DeviceNotification::Arrived, device->connection});
    return device->udid;
}

// Does nothing for an unknown or already detached udid, so each presence sends one Left
// notification. The record stays in m_devices, so callLog still answers for it.
void SimulatedMobileDevice::detach(const QString& udid)
{
    DeviceConnectionType connection = DeviceConnectionType::Usb;
    {
        std::lock_guard lock(m_mutex);
        auto device = m_devices.value(udid);
        if (!device || !device->present->load())
            return;
        device->present->store(false);
        device->connected = false;
        device->session = false;
        connection = device->connection;
        m_order.removeAll(udid);
    }
    enqueue({udid, DeviceNotification::Left, connection});
}

// Queues any notification kind and leaves the device state untouched.
void SimulatedMobileDevice::notify(const QString& udid, int kind, DeviceConnectionType connection)
{
    enqueue({udid, kind, connection});
}

QStringList SimulatedMobileDevice::attachedDevices() const
{
    std::lock_guard lock(m_mutex);
    return m_order;
}

QStringList SimulatedMobileDevice::callLog(const QString& udid) const
{
    std::lock_guard lock(m_mutex);
    auto device = m_devices.value(udid);
    return device ? device->log : QStringList();
}

// Counts exact entries only, so "startService" does not match "startService com.apple.afc".
int SimulatedMobileDevice::callCount(const QString& udid, const QString& call) const
{
    return static_cast<int>(callLog(udid).count(call));
}

// The caller must hold m_mutex. Returns null for an unknown udid and for a detached device.
std::shared_ptr<SimulatedMobileDevice::Device> SimulatedMobileDevice::device(
    const QString& udid) const
{
    auto device = m_devices.value(udid);
    if (!device || !device->present->load())
        return nullptr;
    return device;
}

void SimulatedMobileDevice::record(Device& device, const QString& call) { device.log.append(call); }

void SimulatedMobileDevice::enqueue(const DeviceNotification& notification)
{
    std::lock_guard lock(m_queueMutex);
    m_queue.push_back(notification);
    m_queueChanged.notify_all();
}

// Returns once no delivery thread runs, or once the queue is empty and no callback is in progress.
// m_delivering is set before the lock is dropped, so a notification that has been popped but not
// yet delivered still counts as pending.
void SimulatedMobileDevice::waitForNotifications()
{
    std::unique_lock lock(m_queueMutex);
    m_queueChanged.wait(
        lock, [this] { return !m_thread.joinable() || (m_queue.empty() && !m_delivering); });
}

// Replaces any earlier thread. Notifications queued before the call, such as those from the
// constructor, are delivered by the new thread.
uint32_t SimulatedMobileDevice::notificationSubscribe(NotificationCallback callback)
{
    notificationUnsubscribe();
    std::lock_guard lock(m_queueMutex);
    m_callback = std::move(callback);
    m_stop = false;
    m_thread = std::thread([this] { deliverLoop(); });
    return MobileDeviceResult::kSuccess;
}

void SimulatedMobileDevice::notificationUnsubscribe()
{
    {
        std::lock_guard lock(m_queueMutex);
        if (!m_thread.joinable())
            return;
        m_stop = true;
        m_queueChanged.notify_all();
    }
    // Called from inside the callback, the delivery thread would wait on itself; detaching it lets
    // it see m_stop and return once the callback ends.
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else
        m_thread.join();
    // Wakes waitForNotifications, which now returns because the thread is no longer joinable.
    std::lock_guard lock(m_queueMutex);
    m_callback = nullptr;
    m_queueChanged.notify_all();
}

// Delivers one notification at a time, in queue order. m_stop is checked before the queue, so
// notifications still queued when delivery stops are never delivered.
void SimulatedMobileDevice::deliverLoop()
{
    std::unique_lock lock(m_queueMutex);
    for (;;) {
        m_queueChanged.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_stop)
            return;
        const DeviceNotification notification = m_queue.front();
        m_queue.pop_front();
        m_delivering = true;
        // The callback is copied and called without the lock, so it can enqueue more
        // notifications, and clearing m_callback does not affect a call already running.
        NotificationCallback callback = m_callback;
        lock.unlock();
        if (callback)
            callback(notification);
        lock.lock();
        m_delivering = false;
        m_queueChanged.notify_all();
    }
}

// The attempt counter advances even when the attempt fails, so a script of {"Failure","OK"} fails
// the first connect and lets every later one succeed.
uint32_t SimulatedMobileDevice::connect(const QString& udid)
{
    std::lock_guard lock(m_mutex);
    auto d = device(udid);
    if (!d)
        return MobileDeviceResult::kNotConnected;
    record(*d, QStringLiteral("connect"));
    const QString result = scripted(d->connectResults, d->connectAttempts++);
    if (result.compare(QLatin1String("Failure"), Qt::CaseInsensitive) == 0)
        return MobileDeviceResult::kUndefined;
    d->connected = true;
    return MobileDeviceResult::kSuccess;
}

// Only the connection flag is cleared; a session that was started stays set until stopSession or
// detach.
uint32_t SimulatedMobileDevice::disconnect(const QString& udid)
{
    std::lock_guard lock(m_mutex);
    auto d = device(udid);
    if (!d)
        return MobileDeviceResult::kNotConnected;
    record(*d, QStringLiteral("disconnect"));
    d->connected = false;
    return MobileDeviceResult::kSuccess;
}

// Returns an invalid QVariant when the device is absent or not connected, and also for a key that
// device.plist lacks.
QVariant SimulatedMobileDevice::copyValue(const QString& udid, const QString& key)
{
    std::lock_guard lock(m_mutex);
    auto d = device(udid);
    if (!d || !d->connected)
        return {};
    record(*d, QStringLiteral("copyValue ") + key);
    return d->values.value(key);
}

int SimulatedMobileDevice::isPaired(const QString& udid)
{
    std::lock_guard lock(m_mutex);
    auto d = device(udid);
    if (!d || !d->connected)
        return 0;
    record(*d, QStringLiteral("isPaired"));
    return d->paired ? 1 : 0;
}

// A device that is already paired answers kSuccess without using up a scripted answer. With
// {"PairingDialogPending","Paired"}, the first call gives kNotTrusted and the second pairs the
// device.
uint32_t SimulatedMobileDevice::pair(const QString& udid)
{
    std::lock_guard lock(m_mutex);
    auto d = device(udid);
    if (!d || !d->connected)
        return MobileDeviceResult::kNotConnected;
    record(*d, QStringLiteral("pair"));
    if (d->paired)
        return MobileDeviceResult::kSuccess;
    const uint32_t code = pairingCode(scripted(d->pairingSequence, d->pairingAttempts++));
    if (code == MobileDeviceResult::kSuccess)
        d->paired = true;
    return code;
}

// Reads the pairing state only and never advances the pairing script.
uint32_t SimulatedMobileDevice::validatePairing(const QString& udid)
{
    std::lock_guard lock(m_mutex);
    auto d = device(udid);
    if (!d || !d->connected)
        return MobileDeviceResult::kNotConnected;
    record(*d, QStringLiteral("validatePairing"));
    return d->paired ? MobileDeviceResult::kSuccess : MobileDeviceResult::kInvalidHostId;
}

// The pairing check comes first, so attempts made while unpaired do not use up
// SessionStartFailures.
uint32_t SimulatedMobileDevice::startSession(const QString& udid)
{
    std::lock_guard lock(m_mutex);
    auto d = device(udid);
    if (!d || !d->connected)
        return MobileDeviceResult::kNotConnected;
    record(*d, QStringLiteral("startSession"));
    if (!d->paired)
        return MobileDeviceResult::kInvalidHostId;
    if (d->sessionFailuresLeft != 0) {
        if (d->sessionFailuresLeft > 0)
            --d->sessionFailuresLeft;
        return MobileDeviceResult::kUndefined;
    }
    d->session = true;
    return MobileDeviceResult::kSuccess;
}

// Needs a present device but not a connected one. It answers kUndefined when no session was open.
uint32_t SimulatedMobileDevice::stopSession(const QString& udid)
{
    std::lock_guard lock(m_mutex);
    auto d = device(udid);
    if (!d)
        return MobileDeviceResult::kNotConnected;
    record(*d, QStringLiteral("stopSession"));
    const bool had = d->session;
    d->session = false;
    return had ? MobileDeviceResult::kSuccess : MobileDeviceResult::kUndefined;
}

// The checks run in a fixed order: session, then the passcode-locked countdown, then
// UnavailableServices, then the known names. An unknown service name therefore still uses up a
// passcode-locked start.
uint32_t SimulatedMobileDevice::startService(const QString& udid, const QString& name,
                                             std::unique_ptr<ServiceConnection>* service)
{
    std::lock_guard lock(m_mutex);
    auto d = device(udid);
    if (!d || !d->connected)
        return MobileDeviceResult::kNotConnected;
    record(*d, QStringLiteral("startService ") + name);
    if (!d->session)
        return MobileDeviceResult::kUndefined;
    if (d->passcodeLockedStartsLeft > 0) {
        --d->passcodeLockedStartsLeft;
        return MobileDeviceResult::kPasscodeLocked;
    }
    if (d->simulation.value(QStringLiteral("UnavailableServices")).toStringList().contains(name))
        return MobileDeviceResult::kServiceUnavailable;
    if (name == kAfcService || name == kInstallationProxyService || name == kSpringBoardService) {
        *service = std::make_unique<SimulatedServiceConnection>(name, udid, d->present);
        return MobileDeviceResult::kSuccess;
    }
    if (name == kFileRelayService) {
        // Answers a "Sources" request with "Acknowledged" and then streams the
        // archive named by FileRelayArchive, closing when it is sent.
        const QString archive = d->simulation.value(QStringLiteral("FileRelayArchive")).toString();
        const QString archivePath =
            archive.isEmpty() ? QString() : d->folder + QLatin1Char('/') + archive;
        // The path is captured by value and the file is opened again for each message, so the
        // archive is read afresh every time.
        auto handler = [archivePath](const QVariant& message) {
            SimulatedServiceConnection::Reply reply;
            const QVariantMap request = message.toMap();
            QFile file(archivePath);
            // A request without "Sources", a missing FileRelayArchive entry or an archive that
            // cannot be opened each get a framed error, and the connection closes.
            if (!request.contains(QStringLiteral("Sources")) || archivePath.isEmpty()
                || !file.open(QIODevice::ReadOnly)) {
                reply.bytes = SimulatedServiceConnection::frame(
                    QVariantMap{{QStringLiteral("Error"), QStringLiteral("InvalidSource")}});
                reply.close = true;
                return reply;
            }
            reply.bytes = SimulatedServiceConnection::frame(
                QVariantMap{{QStringLiteral("Status"), QStringLiteral("Acknowledged")}});
            // The archive's raw bytes follow the framed status reply without any framing of their
            // own.
            reply.bytes += file.readAll();
            reply.close = true;
            return reply;
        };
        *service = std::make_unique<SimulatedServiceConnection>(name, udid, d->present, handler);
        return MobileDeviceResult::kSuccess;
    }
    return MobileDeviceResult::kServiceUnavailable;
}

// Accepts only an AFC service made by startService and takes ownership of it, so the service is
// destroyed when this returns. Each call builds a new connection on the folder's "afc" tree that
// shares the device's present flag.
uint32_t SimulatedMobileDevice::afcConnectionOpen(std::unique_ptr<ServiceConnection> service,
                                                  std::unique_ptr<AfcConnection>* connection)
{
    auto* simulated = dynamic_cast<SimulatedServiceConnection*>(service.get());
    if (!simulated || simulated->name() != kAfcService)
        return MobileDeviceResult::kUndefined;
    std::lock_guard lock(m_mutex);
    auto d = device(simulated->owner());
    if (!d)
        return MobileDeviceResult::kNotConnected;
    record(*d, QStringLiteral("afcConnectionOpen"));
    *connection = std::make_unique<SimulatedAfcConnection>(d->folder + QStringLiteral("/afc"),
                                                           d->present, d->simulation);
    return MobileDeviceResult::kSuccess;
}

// The recording callback keeps `this`, so the proxy must not outlive this object. It looks up the
// udid on each call, so after a re-attach the calls land in the new record's log.
uint32_t SimulatedMobileDevice::installationProxyOpen(std::unique_ptr<ServiceConnection> service,
                                                      std::unique_ptr<InstallationProxy>* proxy)
{
    auto* simulated = dynamic_cast<SimulatedServiceConnection*>(service.get());
    if (!simulated || simulated->name() != kInstallationProxyService)
        return MobileDeviceResult::kUndefined;
    std::lock_guard lock(m_mutex);
    auto d = device(simulated->owner());
    if (!d)
        return MobileDeviceResult::kNotConnected;
    record(*d, QStringLiteral("installationProxyOpen"));
    const QString udid = d->udid;
    *proxy = std::make_unique<SimulatedInstallationProxy>(
        d->folder, d->present, d->simulation,
        [this, udid](const QString& call) { recordCall(udid, call); });
    return MobileDeviceResult::kSuccess;
}

uint32_t SimulatedMobileDevice::springBoardServicesOpen(
    std::unique_ptr<ServiceConnection> service, std::unique_ptr<SpringBoardServices>* services)
{
    auto* simulated = dynamic_cast<SimulatedServiceConnection*>(service.get());
    if (!simulated || simulated->name() != kSpringBoardService)
        return MobileDeviceResult::kUndefined;
    std::lock_guard lock(m_mutex);
    auto d = device(simulated->owner());
    if (!d)
        return MobileDeviceResult::kNotConnected;
    record(*d, QStringLiteral("springBoardServicesOpen"));
    const QString udid = d->udid;
    *services = std::make_unique<SimulatedSpringBoardServices>(
        d->folder, d->present, [this, udid](const QString& call) { recordCall(udid, call); });
    return MobileDeviceResult::kSuccess;
}

// Takes m_mutex itself, unlike record, and ignores presence, so calls made after a detach are
// still logged; calls for an unknown udid are dropped.
void SimulatedMobileDevice::recordCall(const QString& udid, const QString& call)
{
    std::lock_guard lock(m_mutex);
    if (auto d = m_devices.value(udid))
        record(*d, call);
}
