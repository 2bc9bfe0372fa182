// SPDX-License-Identifier: GPL-3.0-or-later
#include "IOSDeviceDetection.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

#include "Clock.h"
#include "DeviceConnectionState.h"
#include "DiskModeDetection.h"
#include "IOSDevicePairing.h"
#include "Locations.h"
#include "Log.h"
#include "MobileDevice.h"
#include "QELDeviceConnectivityArguments.h"

namespace {

constexpr int kDisconnectDebounceMs = 2000;
// An arriving USB device that tells neither its class nor its version is
// asked this often, waiting a little longer each time, before the user is
// told that it does not answer (with a way to try again).
constexpr int kArrivalAttempts = 4;
constexpr int kArrivalRetryMs = 1000;
// An arriving device that has not answered (a request to it is still
// waiting) is said to be found but not answering yet after this long, and is
// given up, with Try Again, after the second: whatever the time-outs of the
// device library, the user never looks at "Connect your iPhone" for minutes
// while a device is plugged in.
constexpr int kNotAnsweringYetMs = 10000;
constexpr int kArrivalGiveUpMs = 60000;
constexpr int kArrivalWatchStepMs = 500;
// A request counts as unanswered once it waited this long.
constexpr int kAnswerOverdueMs = 5000;
constexpr int kAnswerOverdueFloorMs = 250;

qint64 steadyNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString textValue(const QVariant& value) { return value.isValid() ? value.toString() : QString(); }

// "An iPhone on iOS 17.2", "An iPad", "A device".
QString kindAndVersion(const QString& deviceClass, const QString& productVersion)
{
    QString text = deviceClass.isEmpty() ? QStringLiteral("A device")
        : deviceClass.startsWith(QLatin1Char('i'), Qt::CaseInsensitive)
        ? QStringLiteral("An %1").arg(deviceClass)
        : QStringLiteral("A %1").arg(deviceClass);
    if (!productVersion.isEmpty())
        text += QStringLiteral(" on iOS %1").arg(productVersion);
    return text;
}

} // namespace

// What the watch of one arrival knows of it.
struct IOSDeviceDetection::ArrivalWatch {
    // Since when the arrival thread waits for the device's answer to a
    // request (steady milliseconds); 0: it does not.
    std::atomic<qint64> askingSinceMs{0};
    // The arrival ended (connected, failed, left or given up).
    std::atomic<bool> settled{false};
    // The connection claimed for the device; 0 while it is being asked what it is.
    std::atomic<quint64> generation{0};
    std::mutex mutex;
    QString deviceClass;
    QString productVersion;
};

IOSDeviceDetection::IOSDeviceDetection(DeviceConnectionState& state, IOSDevicePairing& pairing,
                                       DiskModeDetection& diskMode,
                                       std::function<void(quint64 session)> closeServicesOf)
    : m_state(state)
    , m_pairing(pairing)
    , m_diskMode(diskMode)
    , m_closeServicesOf(std::move(closeServicesOf))
{
    m_diskMode.setDepartureTold([this] { connectWaitingDevice(); });
}

void IOSDeviceDetection::BeginDeviceConnectionDetect()
{
    MobileDevice* const mobileDevice = m_state.mobileDevice();
    // An interface over a folder detects nothing.
    if (m_state.quitting.load() || !mobileDevice || m_detecting.exchange(true))
        return;
    m_state.cancelConnectivityDetect.store(false);
    {
        std::lock_guard lock(m_state.mutex);
        m_state.connectedDevice.clear();
        m_state.connectedSession = 0;
    }
    // Made before the first device connects: its preferences pass through it.
    Locations::temporaryFolder();
    mobileDevice->notificationSubscribe(
        [this](const DeviceNotification& notification) { _iOSNotifyConnectivity(notification); });
    m_diskMode._startDeviceConnectivityThreads();
}

void IOSDeviceDetection::stopNotifications()
{
    if (MobileDevice* const mobileDevice = m_state.mobileDevice())
        mobileDevice->notificationUnsubscribe();
}

void IOSDeviceDetection::_iOSNotifyConnectivity(const DeviceNotification& notification)
{
    if (m_state.quitting.load())
        return;
    switch (notification.kind) {
    case DeviceNotification::Arrived:
        onArrived(notification);
        return;
    case DeviceNotification::Left:
        onLeft(notification);
        return;
    case DeviceNotification::PairingEnded:
        m_state.pairingWaitGeneration.store(0);
        return;
    default:
        return;
    }
}

void IOSDeviceDetection::onArrived(const DeviceNotification& notification)
{
    // Only usbmuxd's connection type makes a device a network device: a
    // USB device whose values come late is still a USB device.
    if (notification.connection == DeviceConnectionType::Network) {
        qCInfo(lcOrvane) << "Skipping WiFi connected iOS device.";
        return;
    }
    m_state.lastNotificationMessageConnect.store(true);
    // A replug within the disconnection debounce is a new connection: the
    // device's old file connection died with the cable, so the device is
    // connected afresh. Any other arrival waits while a device is connected.
    const bool takenOver = _takeOverDeparted(notification.device);
    if (takenOver) {
        // The connected device left (or its replug is back): this one is
        // connected in its place.
    } else if (m_state.validDeviceConnected.load() || m_state.connecting()) {
        if (notification.connection == DeviceConnectionType::Usb
            && notification.device != m_state.currentDevice()) {
            const QString current = m_state.currentDevice();
            // While a departure is being told the connection is still taken
            // but no longer names its device.
            const QString shown = m_state.diskMode() ? QStringLiteral("the disk-mode iPod")
                : current.isEmpty()                  ? QStringLiteral("a departing device")
                                                     : current;
            qCInfo(lcOrvane) << "Another device was attached while" << shown
                             << "is being read; it is left alone until that one leaves:"
                             << notification.device;
            std::lock_guard lock(m_state.mutex);
            if (!m_waiting.contains(notification.device))
                m_waiting.append(notification.device);
        }
        return;
    }
    // The device is asked what it is on a thread of its own: the
    // notification thread carries every device's events, and a device
    // slow to answer must delay only itself.
    quint64 arrival = 0;
    {
        std::lock_guard lock(m_state.mutex);
        arrival = ++m_arrival;
        m_arriving.insert(notification.device, arrival);
    }
    const QString device = notification.device;
    m_state.startWorker(
        [this, device, arrival, takenOver] { _identifyArrivedDevice(device, arrival, takenOver); });
}

void IOSDeviceDetection::onLeft(const DeviceNotification& notification)
{
    // Only USB devices are ever connected: a network instance of the same
    // device leaving says nothing about the cable.
    if (notification.connection == DeviceConnectionType::Network)
        return;
    quint64 departure = 0;
    {
        std::lock_guard lock(m_state.mutex);
        // A device still being asked what it is stops being asked.
        m_arriving.remove(notification.device);
        m_waiting.removeAll(notification.device);
        if (m_state.connectedDevice.isEmpty() || m_state.connectedDevice != notification.device)
            return;
        m_leftPendingDevice = notification.device;
        departure = ++m_departure;
    }
    m_state.lastNotificationMessageConnect.store(false);
    m_state.pairingWaitGeneration.store(0);
    // Retry loops working for this device end now.
    ++m_state.generation;
    m_state.startWorker([this, departure] { _pauseAndTestForDisconnection(departure); });
}

void IOSDeviceDetection::retryConnection()
{
    QString device;
    quint64 arrival = 0;
    {
        std::lock_guard lock(m_state.mutex);
        device = m_state.unansweredDevice;
        // Checked before the device is noted as being asked: a note left
        // behind would refuse every later Try Again until a replug.
        if (device.isEmpty() || m_arriving.contains(device) || m_state.validDeviceConnected.load()
            || m_state.connecting())
            return;
        arrival = ++m_arrival;
        m_arriving.insert(device, arrival);
    }
    qCInfo(lcOrvane) << "Trying the device" << device << "again";
    m_state.lastNotificationMessageConnect.store(true);
    m_state.startWorker([this, device, arrival] { _identifyArrivedDevice(device, arrival); });
}

void IOSDeviceDetection::connectWaitingDevice()
{
    QString device;
    quint64 arrival = 0;
    {
        std::lock_guard lock(m_state.mutex);
        if (m_state.quitting.load() || m_waiting.isEmpty() || m_state.validDeviceConnected.load()
            || m_state.connecting())
            return;
        device = m_waiting.takeFirst();
        arrival = ++m_arrival;
        m_arriving.insert(device, arrival);
    }
    qCInfo(lcOrvane) << "The device" << device << "waited while another was connected: reading it";
    m_state.lastNotificationMessageConnect.store(true);
    m_state.startWorker([this, device, arrival] { _identifyArrivedDevice(device, arrival); });
}

bool IOSDeviceDetection::arrivalAlive(const QString& device, quint64 arrival) const
{
    std::lock_guard lock(m_state.mutex);
    return !m_state.quitting.load() && m_arriving.value(device) == arrival;
}

void IOSDeviceDetection::_identifyArrivedDevice(const QString& device, quint64 arrival,
                                                bool takesDepartedPlace)
{
    auto watch = std::make_shared<ArrivalWatch>();
    struct Settle {
        ArrivalWatch& watch;
        ~Settle() { watch.settled.store(true); }
    } settle{*watch};
    const quint64 events = m_state.connectionEvents.load();
    m_state.startWorker(
        [this, device, arrival, watch, events] { _watchArrival(device, arrival, watch, events); });

    QString deviceClass, productVersion;
    if (!askWhatItIs(device, arrival, takesDepartedPlace, &deviceClass, &productVersion,
                     watch.get()))
        return;
    {
        std::lock_guard lock(watch->mutex);
        watch->deviceClass = deviceClass;
        watch->productVersion = productVersion;
    }
    const quint64 generation = claimConnection(device, arrival, takesDepartedPlace);
    if (generation == 0)
        return;
    watch->generation.store(generation);
    qCInfo(lcOrvane).noquote() << QStringLiteral("%1 arrived (%2): pairing")
                                      .arg(kindAndVersion(deviceClass, productVersion), device);
    m_state.connectedDeviceOperatingSystem.store(1);
    m_pairing._onIOSConnectivity(generation);
}

void IOSDeviceDetection::_watchArrival(const QString& device, quint64 arrival,
                                       const std::shared_ptr<ArrivalWatch>& watch, quint64 events)
{
    using std::chrono::steady_clock;
    const steady_clock::time_point arrived = steady_clock::now();
    // The user has been told something of the device since, or the
    // device's identity came (the connection reports from then on).
    const auto told = [&] {
        return watch->settled.load() || watch->generation.load() != 0
            || m_state.connectionEvents.load() != events;
    };
    // A request has waited for the device's answer a while (never less than
    // a moment of real time, whatever the clock's speed).
    const auto waiting = [&] {
        const qint64 since = watch->askingSinceMs.load();
        if (since == 0)
            return false;
        const auto waited = std::chrono::milliseconds(steadyNowMs() - since);
        return waited >= std::max<std::chrono::milliseconds>(
                   Clock::scaled(Clock::Milliseconds(kAnswerOverdueMs)),
                   std::chrono::milliseconds(kAnswerOverdueFloorMs));
    };
    const auto described = [&] {
        std::lock_guard lock(watch->mutex);
        return QStringLiteral("%1 (%2)").arg(
            kindAndVersion(watch->deviceClass, watch->productVersion), device);
    };
    const auto notice = [&](const QString& reason) {
        QELDeviceConnectivityArguments arguments;
        arguments.setDeviceOperatingSystemType(1);
        arguments.setConnectivityType(0);
        arguments.setDevicePairingStatus(0);
        arguments.setSuccess(false);
        arguments.setFailureReason(reason);
        arguments.setUniqueDeviceID(device);
        return arguments;
    };
    bool saidYet = false;
    for (;;) {
        if (!m_state.sleep(kArrivalWatchStepMs) || told())
            return;
        const auto since = steady_clock::now() - arrived;
        if (since >= Clock::scaled(Clock::Milliseconds(kArrivalGiveUpMs)) && waiting())
            break;
        if (!saidYet && since >= Clock::scaled(Clock::Milliseconds(kNotAnsweringYetMs))
            && waiting()) {
            saidYet = true;
            qCInfo(lcOrvane).noquote()
                << described() << "was found but has not answered yet: the user is told";
            m_state.sendConnected(notice(QStringLiteral("DEVICENOTANSWERINGYET")));
            events = m_state.connectionEvents.load();
        }
    }
    // Given up: the thread that waits for the device ends by itself when
    // its call returns, and finds its arrival gone.
    {
        std::lock_guard lock(m_state.mutex);
        if (m_arriving.value(device) != arrival)
            return;
        m_arriving.remove(device);
        m_state.unansweredDevice = device;
    }
    watch->settled.store(true);
    qCWarning(lcOrvane).noquote() << described() << "did not answer in time: no answer within"
                                  << kArrivalGiveUpMs / 1000
                                  << "s of its arrival; it is tried again when the user asks";
    if (m_state.validDeviceConnected.load() || m_state.connecting())
        return;
    m_state.sendConnected(notice(QStringLiteral("DEVICENOTANSWERING")));
}

bool IOSDeviceDetection::askWhatItIs(const QString& device, quint64 arrival,
                                     bool takesDepartedPlace, QString* deviceClass,
                                     QString* productVersion, ArrivalWatch* watch)
{
    MobileDevice& mobileDevice = *m_state.mobileDevice();
    // A USB device announces its class and version; one that gives neither
    // (busy, just plugged in, on a bad cable) is asked again a few times
    // before the user is told that it does not answer.
    for (int attempt = 1;; ++attempt) {
        if (!arrivalAlive(device, arrival))
            return false;
        watch->askingSinceMs.store(steadyNowMs());
        const uint32_t connected = mobileDevice.connect(device);
        if (connected == MobileDeviceResult::kSuccess) {
            *deviceClass = textValue(mobileDevice.copyValue(device, QStringLiteral("DeviceClass")));
            *productVersion =
                textValue(mobileDevice.copyValue(device, QStringLiteral("ProductVersion")));
        }
        mobileDevice.disconnect(device);
        watch->askingSinceMs.store(0);
        if (!deviceClass->isEmpty() || !productVersion->isEmpty())
            return true;
        qCInfo(lcOrvane,
               "The arriving device %s did not tell its class and version (attempt %d "
               "of %d)",
               qUtf8Printable(device), attempt, kArrivalAttempts);
        if (attempt == kArrivalAttempts) {
            {
                std::lock_guard lock(m_state.mutex);
                if (m_arriving.value(device) != arrival)
                    return false;
                m_arriving.remove(device);
                m_state.unansweredDevice = device;
            }
            if (!takesDepartedPlace
                && (m_state.validDeviceConnected.load() || m_state.connecting()))
                return false;
            qCWarning(lcOrvane).noquote()
                << QStringLiteral("An iPhone, iPad or iPod (%1) does not tell what it is; it is "
                                  "tried again when the user asks")
                       .arg(device);
            QELDeviceConnectivityArguments arguments;
            arguments.setDeviceOperatingSystemType(1);
            arguments.setConnectivityType(0);
            arguments.setDevicePairingStatus(0);
            arguments.setSuccess(false);
            arguments.setFailureReason(QStringLiteral("DEVICENOTANSWERING"));
            m_state.sendConnected(arguments);
            return false;
        }
        if (!m_state.sleep(kArrivalRetryMs * attempt))
            return false;
    }
}

quint64 IOSDeviceDetection::claimConnection(const QString& device, quint64 arrival,
                                            bool takesDepartedPlace)
{
    std::lock_guard lock(m_state.mutex);
    if (m_arriving.value(device) != arrival || m_state.quitting.load())
        return 0;
    m_arriving.remove(device);
    // Another device that answered first is being connected or read (a
    // device that takes a departed one's place does not wait for the
    // departed one's connection thread, which ends by itself).
    if (!takesDepartedPlace && (m_state.validDeviceConnected.load() || m_state.connecting())) {
        if (device != m_state.connectedDevice) {
            qCInfo(lcOrvane) << "Another device was attached while" << m_state.connectedDevice
                             << "is being read; it is left alone:" << device;
            if (!m_waiting.contains(device))
                m_waiting.append(device);
        }
        return 0;
    }
    if (m_state.unansweredDevice == device)
        m_state.unansweredDevice.clear();
    const quint64 generation = ++m_state.generation;
    m_state.connectedDevice = device;
    m_state.connectedSession = generation;
    m_state.pairingWaitGeneration.store(generation);
    m_state.connectingGeneration.store(generation);
    // The disk-mode pollers stop; one that found a volume meanwhile claims
    // under this lock and sees the connection taken.
    m_state.cancelConnectivityDetect.store(true);
    return generation;
}

bool IOSDeviceDetection::_takeOverDeparted(const QString& device)
{
    QString departed;
    quint64 session = 0;
    {
        std::lock_guard lock(m_state.mutex);
        if (m_state.fileManager || m_leftPendingDevice.isEmpty())
            return false;
        departed = m_leftPendingDevice;
        m_leftPendingDevice.clear();
        ++m_departure; // the pending debounce ends here
        m_state.afcConnection.reset();
        session = m_state.connectedSession;
        m_state.connectedSession = 0;
        if (departed != device)
            m_state.connectedDevice.clear();
        m_state.validDeviceConnected.store(false);
    }
    if (departed == device) {
        qCInfo(lcOrvane) << "The device came back before its disconnection: connecting it again";
    } else {
        // Another device arrived while the connected one's departure was
        // being confirmed (a swap): the departed one is disconnected at once.
        qCInfo(lcOrvane) << "Device" << departed << "left and" << device
                         << "arrived: connecting the new one";
        QELDeviceConnectivityArguments arguments;
        arguments.setDeviceOperatingSystemType(1);
        arguments.setConnectivityType(1);
        arguments.setSuccess(false);
        m_state.sendDisconnected(arguments);
    }
    // The departed connection's services may be inside a call that waits for
    // the device: they are closed off the notification thread, and by the
    // number of that connection alone, so a close that hangs and ends after
    // the device came back never closes what the new connection opened.
    m_state.startWorker([this, departed, session, swapped = departed != device] {
        m_closeServicesOf(session);
        if (swapped && m_state.currentDevice() != departed)
            m_state.mobileDevice()->disconnect(departed);
    });
    return true;
}

void IOSDeviceDetection::_pauseAndTestForDisconnection(quint64 departure)
{
    if (!m_state.sleep(kDisconnectDebounceMs))
        return;
    if (m_state.lastNotificationMessageConnect.load())
        return;
    QString device;
    quint64 session = 0;
    {
        std::lock_guard lock(m_state.mutex);
        // A later departure (or a replug) has its own debounce.
        if (m_departure != departure)
            return;
        m_leftPendingDevice.clear();
        device = m_state.connectedDevice;
        session = m_state.connectedSession;
        m_state.connectedDevice.clear();
        m_state.connectedSession = 0;
        m_state.afcConnection.reset();
    }
    QELDeviceConnectivityArguments arguments;
    arguments.setDeviceOperatingSystemType(1);
    arguments.setConnectivityType(1);
    arguments.setSuccess(false);
    // Told before anything may connect (the pollers, a waiting device, one
    // plugged in now): a departure told after a connection would end that
    // one's read. The connection is no longer valid but cannot be claimed
    // until then, so a device arriving meanwhile waits; and the departed
    // device's calls, which may wait on it, come after the telling, never
    // delaying it.
    m_state.departing.store(true);
    m_state.validDeviceConnected.store(false);
    m_state.sendDisconnected(arguments);
    if (!device.isEmpty())
        m_state.mobileDevice()->disconnect(device);
    m_closeServicesOf(session);
    m_state.departing.store(false);
    m_diskMode._startDeviceConnectivityThreads();
    connectWaitingDevice();
}
