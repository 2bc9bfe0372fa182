/*
 * Fakes notification_proxy for tests, on as many connections as clients open. Each serve call
 * registers an Observer that points at its own stream and collects the names its client observes.
 * relay writes a RelayNotification to every registered stream whose list holds the name. m_mutex
 * guards the observer list, every Observer's names and the posted list, and m_observed wakes
 * waiters whenever a name is observed.
 */
#include "FakeNotificationProxy.h"

#include <algorithm>

#include <QVariantMap>

#include "FakeServiceStream.h"
#include "FakeWire.h"

namespace {

const QString kService = QStringLiteral("notification_proxy");

} // namespace

FakeNotificationProxy::FakeNotificationProxy(FakeProtocolLog& log)
    : m_log(log)
{
}

void FakeNotificationProxy::serve(int fd)
{
    FakeServiceStream stream(fd, m_log, kService);
    // The list and this call share the Observer. Its stream points at a local here, which is why
    // the observer is removed before serve returns.
    auto observer = std::make_shared<Observer>();
    observer->stream = &stream;
    {
        std::lock_guard lock(m_mutex);
        m_observers.push_back(observer);
    }
    for (;;) {
        const std::optional<QVariant> received = stream.receivePlist();
        if (!received)
            break;
        const QVariantMap message = received->toMap();
        const QString command = message.value(QStringLiteral("Command")).toString();
        const QString name = message.value(QStringLiteral("Name")).toString();
        // Shutdown is the only command with a reply of its own.
        if (command == QLatin1String("Shutdown")) {
            stream.sendPlist(QVariantMap{{QStringLiteral("Command"), QStringLiteral("ProxyDeath")}},
                             Plist::Format::Xml);
            break;
        }
        if ((command == QLatin1String("ObserveNotification")
             || command == QLatin1String("PostNotification"))
            && !name.isEmpty()) {
            if (command == QLatin1String("PostNotification")) {
                {
                    std::lock_guard lock(m_mutex);
                    m_posted.append(name);
                }
                // The post is relayed to every observing connection, including this one if it
                // observes the name.
                relay(name);
            } else {
                {
                    std::lock_guard lock(m_mutex);
                    observer->names.append(name);
                }
                m_observed.notify_all();
            }
            continue;
        }
        m_log.fail(QStringLiteral("notification_proxy: unexpected message \"%1\" \"%2\"")
                       .arg(command, name));
        break;
    }
    std::lock_guard lock(m_mutex);
    // Removal runs on every exit from the loop while stream is still alive, so relay never writes
    // to a destroyed stream.
    m_observers.erase(std::find(m_observers.begin(), m_observers.end(), observer));
}

void FakeNotificationProxy::postFromDevice(const QString& name) { relay(name); }

void FakeNotificationProxy::relay(const QString& name)
{
    std::lock_guard lock(m_mutex);
    for (const auto& observer : m_observers)
        if (observer->names.contains(name))
            observer->stream->sendPlist(
                QVariantMap{{QStringLiteral("Command"), QStringLiteral("RelayNotification")},
                            {QStringLiteral("Name"), name}},
                Plist::Format::Xml);
}

QStringList FakeNotificationProxy::posted() const
{
    std::lock_guard lock(m_mutex);
    return m_posted;
}

bool FakeNotificationProxy::isObserved(const QString& name) const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_observers.begin(), m_observers.end(),
                       [&](const auto& observer) { return observer->names.contains(name); });
}

bool FakeNotificationProxy::waitUntilObserved(const QString& name,
                                              std::chrono::steady_clock::time_point deadline) const
{
    std::unique_lock lock(m_mutex);
    // The predicate is rechecked on each wake and also covers names observed before the call, so
    // an earlier notify_all is not missed. The result is false only if the deadline passes first.
    return m_observed.wait_until(lock, deadline, [&] {
        return std::any_of(m_observers.begin(), m_observers.end(),
                           [&](const auto& observer) { return observer->names.contains(name); });
    });
}
