// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeviceDepartureWatch.h"

#include <cstring>

#include <libimobiledevice/libimobiledevice.h>

namespace {

void eventArrived(const idevice_event_t* event, void* self)
{
    // idevicebackup2 reaches the device over USB only (no --network): a
    // network connection that comes or goes is not this backup's.
    if (event->conn_type != CONNECTION_USBMUXD)
        return;
    auto* watch = static_cast<DeviceDepartureWatch*>(self);
    DeviceDepartureWatch::notice(*watch, event->event == IDEVICE_DEVICE_REMOVE, event->udid);
}

} // namespace

DeviceDepartureWatch::DeviceDepartureWatch(const QString& udid)
    : m_udid(udid.toUtf8())
{
    m_subscribed = idevice_event_subscribe(eventArrived, this) == IDEVICE_E_SUCCESS;
}

DeviceDepartureWatch::~DeviceDepartureWatch()
{
    // Waits for the event thread: no event reaches the watch after this.
    if (m_subscribed)
        idevice_event_unsubscribe();
}

void DeviceDepartureWatch::notice(DeviceDepartureWatch& watch, bool removed, const char* udid)
{
    if (!udid || watch.m_udid != QByteArray(udid))
        return;
    if (removed)
        watch.m_departed = true;
    else
        watch.m_seen = true;
}

bool DeviceDepartureWatch::gone() const
{
    if (m_departed)
        return true;
    if (!m_seen)
        return false;
    idevice_t device = nullptr;
    const idevice_error_t found =
        idevice_new_with_options(&device, m_udid.constData(), IDEVICE_LOOKUP_USBMUX);
    if (found == IDEVICE_E_SUCCESS) {
        idevice_free(device);
        return false;
    }
    return found == IDEVICE_E_NO_DEVICE;
}
