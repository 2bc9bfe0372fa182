// SPDX-License-Identifier: GPL-3.0-or-later
#include "DemoFallbackMobileDevice.h"

#include "AfcConnection.h"
#include "Clock.h"
#include "InstallationProxy.h"
#include "Log.h"
#include "ServiceConnection.h"
#include "SpringBoardServices.h"

namespace {
// The departure debounce of the device interface, plus a margin so that the
// departure is settled when the demo arrives.
constexpr int kDemoAfterDepartureMs = 2500;
} // namespace

DemoFallbackMobileDevice::DemoFallbackMobileDevice(std::shared_ptr<MobileDevice> real,
                                                   std::shared_ptr<MobileDevice> demo)
    : m_real(std::move(real))
    , m_demo(std::move(demo))
{
}

// Unsubscribing here stops and joins the timer thread and drops the callback, both of which reach
// into this object, before its members are destroyed.
DemoFallbackMobileDevice::~DemoFallbackMobileDevice() { notificationUnsubscribe(); }

uint32_t DemoFallbackMobileDevice::notificationSubscribe(NotificationCallback callback)
{
    {
        std::lock_guard lock(m_mutex);
        // Replaced under m_mutex, the lock every delivery holds, so the swap waits for a delivery
        // already running on the old callback.
        m_callback = std::move(callback);
    }
    // The real backend first, so that devices usbmuxd already lists are
    // announced before the demo is. It keeps watching usbmuxd, also when it
    // is not running yet: a device or a usbmuxd that comes later is found then.
    stopDemoTimer();
    {
        std::lock_guard timer(m_timerMutex);
        // A second subscribe has joined the previous timer thread above; the flags are reset so
        // the new thread neither stops at once nor fires a demo the old one left due.
        m_timerStop = false;
        m_demoDue = false;
    }
    // The thread starts before either backend is subscribed, because their first notifications can
    // already schedule the demo.
    m_timer = std::thread([this] { demoTimerLoop(); });
    const uint32_t result =
        m_real->notificationSubscribe([this](const DeviceNotification& n) { onReal(n); });
    m_demo->notificationSubscribe([this](const DeviceNotification& n) { onDemo(n); });
    return result;
}

void DemoFallbackMobileDevice::notificationUnsubscribe()
{
    stopDemoTimer();
    m_real->notificationUnsubscribe();
    m_demo->notificationUnsubscribe();
    std::lock_guard lock(m_mutex);
    m_callback = nullptr;
}

void DemoFallbackMobileDevice::deliverLocked(const DeviceNotification& notification)
{
    // Callers hold m_mutex, so notifications from both backends and from the timer reach the
    // callback one at a time.
    if (m_callback)
        m_callback(notification);
}

void DemoFallbackMobileDevice::showDemoLocked(bool show)
{
    QSet<QString> devices;
    {
        std::lock_guard route(m_routeMutex);
        // Copied under the route lock, which onDemo and the routing also take, so the set is never
        // read while it changes.
        devices = m_demoDevices;
    }
    // Nothing is announced twice: a second real arrival while the demo is hidden finds m_demoShown
    // already false. With no demo device known, m_demoShown is left unchanged.
    if (m_demoShown == show || devices.isEmpty())
        return;
    m_demoShown = show;
    for (const QString& device : devices) {
        DeviceNotification notification;
        notification.device = device;
        notification.kind = show ? DeviceNotification::Arrived : DeviceNotification::Left;
        deliverLocked(notification);
    }
}

void DemoFallbackMobileDevice::stopDemoTimer()
{
    {
        std::lock_guard timer(m_timerMutex);
        m_timerStop = true;
        m_timerChanged.notify_all();
    }
    // The join comes after the lock is released: the thread needs m_timerMutex to wake and see
    // m_timerStop, so joining under it would never return. joinable() is false before the first
    // subscribe and after a join.
    if (m_timer.joinable())
        m_timer.join();
}

void DemoFallbackMobileDevice::demoTimerLoop()
{
    std::unique_lock timer(m_timerMutex);
    while (!m_timerStop) {
        if (!m_demoDue) {
            // Nothing is due: the thread sleeps until onReal schedules a demo or a stop comes.
            m_timerChanged.wait(timer);
            continue;
        }
        // With a predicate, wait_until returns its value: true when a stop or a cancel (a real
        // device came back) came before m_demoDueAt, and the loop checks again; false means the
        // deadline passed with the demo still due.
        if (m_timerChanged.wait_until(timer, m_demoDueAt,
                                      [this] { return m_timerStop || !m_demoDue; }))
            continue;
        m_demoDue = false;
        // m_timerMutex is released before m_mutex is taken, because onReal takes m_mutex first and
        // m_timerMutex inside it; taking them in the other order here could deadlock.
        timer.unlock();
        {
            std::lock_guard lock(m_mutex);
            // A real USB device that arrived in the gap between the two locks still keeps the demo
            // hidden.
            if (m_realAttached.isEmpty())
                showDemoLocked(true);
        }
        timer.lock();
    }
}

void DemoFallbackMobileDevice::onReal(const DeviceNotification& notification)
{
    std::lock_guard lock(m_mutex);
    // Only USB connections count as attached; notifications of other connection types are passed
    // on but never hold the demo back.
    if (notification.connection == DeviceConnectionType::Usb) {
        if (notification.kind == DeviceNotification::Arrived) {
            {
                std::lock_guard timer(m_timerMutex);
                // Cancels a demo still waiting after an earlier departure.
                m_demoDue = false;
                m_timerChanged.notify_all();
            }
            m_realAttached.insert(notification.device);
            if (m_demoShown)
                qCInfo(lcOrvane) << "A device is attached: it takes the demo device's place";
            // The demo devices' departures are delivered before the real arrival below.
            showDemoLocked(false);
        } else if (notification.kind == DeviceNotification::Left) {
            m_realAttached.remove(notification.device);
        }
    }
    deliverLocked(notification);
    // Any departure, USB or not, schedules the demo once no USB device remains. With Clock scaling
    // of 1, a device leaving at time t shows the demo at t + 2.5 s unless a USB device arrives
    // first.
    if (notification.kind == DeviceNotification::Left && m_realAttached.isEmpty() && !m_demoShown) {
        // The departure waits 2 s for the device to come back (a loose
        // cable); the demo must not take its place before that.
        std::lock_guard timer(m_timerMutex);
        m_demoDue = true;
        m_demoDueAt = std::chrono::steady_clock::now()
            + Clock::scaled(std::chrono::milliseconds(kDemoAfterDepartureMs));
        m_timerChanged.notify_all();
    }
}

void DemoFallbackMobileDevice::onDemo(const DeviceNotification& notification)
{
    std::lock_guard lock(m_mutex);
    {
        std::lock_guard route(m_routeMutex);
        // The set is kept current even while delivery is held back, so showDemoLocked can announce
        // these devices later and backendOf can route them.
        if (notification.kind == DeviceNotification::Arrived)
            m_demoDevices.insert(notification.device);
        else if (notification.kind == DeviceNotification::Left)
            m_demoDevices.remove(notification.device);
    }
    if (!m_realAttached.isEmpty())
        return; // kept back while a real device is there
    if (notification.kind == DeviceNotification::Arrived)
        m_demoShown = true;
    deliverLocked(notification);
}

MobileDevice& DemoFallbackMobileDevice::backendOf(const QString& device)
{
    std::lock_guard route(m_routeMutex);
    // A device the demo backend announced goes to it; any other name, unknown ones included, goes
    // to the real backend.
    return m_demoDevices.contains(device) ? *m_demo : *m_real;
}

MobileDevice& DemoFallbackMobileDevice::backendOf(const ServiceConnection* service)
{
    std::lock_guard route(m_routeMutex);
    // remove() both answers and forgets: each demo service address routes to the demo only once,
    // on the open call that takes the service over, so a later service at the same address goes to
    // the real backend.
    return m_demoServices.remove(service) ? *m_demo : *m_real;
}

uint32_t DemoFallbackMobileDevice::connect(const QString& device)
{
    return backendOf(device).connect(device);
}

uint32_t DemoFallbackMobileDevice::disconnect(const QString& device)
{
    return backendOf(device).disconnect(device);
}

QVariant DemoFallbackMobileDevice::copyValue(const QString& device, const QString& key)
{
    return backendOf(device).copyValue(device, key);
}

int DemoFallbackMobileDevice::isPaired(const QString& device)
{
    return backendOf(device).isPaired(device);
}

uint32_t DemoFallbackMobileDevice::pair(const QString& device)
{
    return backendOf(device).pair(device);
}

uint32_t DemoFallbackMobileDevice::validatePairing(const QString& device)
{
    return backendOf(device).validatePairing(device);
}

uint32_t DemoFallbackMobileDevice::startSession(const QString& device)
{
    return backendOf(device).startSession(device);
}

uint32_t DemoFallbackMobileDevice::stopSession(const QString& device)
{
    return backendOf(device).stopSession(device);
}

uint32_t DemoFallbackMobileDevice::startService(const QString& device, const QString& name,
                                                std::unique_ptr<ServiceConnection>* service)
{
    MobileDevice& backend = backendOf(device);
    const uint32_t result = backend.startService(device, name, service);
    // Routing is recorded only for a service that started and is not null.
    if (result == MobileDeviceResult::kSuccess && *service) {
        // The service is opened by the backend that started it (an address
        // left by a demo service that was never opened is forgotten here).
        std::lock_guard route(m_routeMutex);
        if (&backend == m_demo.get())
            m_demoServices.insert(service->get());
        else
            m_demoServices.remove(service->get());
    }
    return result;
}

uint32_t DemoFallbackMobileDevice::afcConnectionOpen(std::unique_ptr<ServiceConnection> service,
                                                     std::unique_ptr<AfcConnection>* connection)
{
    // The backend is looked up while the service is still held, before it is moved into the call.
    MobileDevice& backend = backendOf(service.get());
    return backend.afcConnectionOpen(std::move(service), connection);
}

uint32_t DemoFallbackMobileDevice::installationProxyOpen(std::unique_ptr<ServiceConnection> service,
                                                         std::unique_ptr<InstallationProxy>* proxy)
{
    MobileDevice& backend = backendOf(service.get());
    return backend.installationProxyOpen(std::move(service), proxy);
}

uint32_t DemoFallbackMobileDevice::springBoardServicesOpen(
    std::unique_ptr<ServiceConnection> service, std::unique_ptr<SpringBoardServices>* services)
{
    MobileDevice& backend = backendOf(service.get());
    return backend.springBoardServicesOpen(std::move(service), services);
}
