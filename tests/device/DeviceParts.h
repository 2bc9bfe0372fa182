#pragma once

#include <memory>

#include <QString>

#include "DeviceConnectionState.h"
#include "DeviceFileAccess.h"
#include "DeviceFileCopy.h"
#include "DeviceITunesPreferences.h"

class MobileDevice;

// The parts of the device interface that every other part builds on, wired as
// the interface wires them, for tests of one part at a time.
struct DeviceParts {
    explicit DeviceParts(std::shared_ptr<MobileDevice> backend = nullptr);
    // Ends every worker before the parts go.
    ~DeviceParts();

    // Makes `udid` (attached to the backend) the connected iOS device, as
    // connection `session`, with a file connection of its own.
    bool connectIOS(const QString& udid, quint64 session);
    // Makes the folder `volume` the connected disk-mode device.
    void connectVolume(const QString& volume);

    DeviceConnectionState state;
    DeviceFileAccess files{state};
    DeviceFileCopy copies{state, files};
    DeviceITunesPreferences preferences{state, files, copies};
};
