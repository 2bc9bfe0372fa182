// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>

#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>

#include <QString>

class AfcConnection;
class InstallationProxy;
class ServiceConnection;
class SpringBoardServices;

// The device handle; services and the file service keep it alive while they run.
struct DeviceHandle {
    idevice_t device = nullptr;
    ~DeviceHandle()
    {
        if (device)
            idevice_free(device);
    }
};

// The clients RealMobileDevice hands out over a device's started lockdown
// services, with the result codes of MobileDevice.h.
namespace RealServiceClients {

// The byte stream of a started service; it owns `descriptor` from here on.
std::unique_ptr<ServiceConnection> serviceConnection(std::shared_ptr<DeviceHandle> device,
                                                     lockdownd_service_descriptor_t descriptor,
                                                     const QString& name);

// Each opens its client over a stream made by serviceConnection(); any other
// stream is kUndefined.
uint32_t openAfc(std::unique_ptr<ServiceConnection> service,
                 std::unique_ptr<AfcConnection>* connection);
uint32_t openInstallationProxy(std::unique_ptr<ServiceConnection> service,
                               std::unique_ptr<InstallationProxy>* proxy);
uint32_t openSpringBoardServices(std::unique_ptr<ServiceConnection> service,
                                 std::unique_ptr<SpringBoardServices>* services);

} // namespace RealServiceClients
