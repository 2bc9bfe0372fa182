#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include <QString>
#include <QStringList>

class FakeProtocolLog;
class FakeServiceStream;

// com.apple.mobile.notification_proxy of a fake device, on every connection to
// it: clients observe notifications ("ObserveNotification") and post their own
// ("PostNotification"), and the proxy relays each notification, the device's
// own and the posted ones, to every connection that observes its name
// ("RelayNotification"). "Shutdown" is answered with "ProxyDeath" and ends the
// connection, as on a device.
class FakeNotificationProxy {
public:
    explicit FakeNotificationProxy(FakeProtocolLog& log);

    // Serves one connection until the client shuts it down or hangs up.
    void serve(int fd);

    // A notification of the device itself (com.apple.LocalAuthentication.ui.presented ...).
    void postFromDevice(const QString& name);
    // The notifications clients posted, in order.
    QStringList posted() const;
    // Whether a connection that is still open observes `name`.
    bool isObserved(const QString& name) const;
    // Waits until a connection observes `name`, or until `deadline`; whether one does.
    bool waitUntilObserved(const QString& name,
                           std::chrono::steady_clock::time_point deadline) const;

private:
    struct Observer {
        FakeServiceStream* stream = nullptr;
        QStringList names;
    };
    void relay(const QString& name);

    FakeProtocolLog& m_log;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_observed;
    std::vector<std::shared_ptr<Observer>> m_observers;
    QStringList m_posted;
};
