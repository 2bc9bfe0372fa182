// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

class DeviceConnectionState;
class DeviceITunesPreferences;

// Connects the iOS device that detection claimed: pairs it (waiting for the
// user at a locked device or the trust dialog), starts a session, opens the
// file service and tells the delegate each state, ending with the device's
// information. The work of one connection thread.
class IOSDevicePairing {
public:
    IOSDevicePairing(DeviceConnectionState& state, DeviceITunesPreferences& preferences);

    // Connects the state's connected device as connection `generation`; ends
    // early once a newer generation begins or the program quits.
    void _onIOSConnectivity(quint64 generation);

private:
    DeviceConnectionState& m_state;
    DeviceITunesPreferences& m_preferences;
};
