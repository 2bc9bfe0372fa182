// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

class DeviceConnectionState;
class DeviceFileAccess;
class DeviceFileCopy;

// The device's iTunes preferences: changed while the program works with the
// device, the untouched original kept per device outside the temporary folder
// and put back before the program ends, or at the device's next connection
// when it left first.
class DeviceITunesPreferences {
public:
    DeviceITunesPreferences(DeviceConnectionState& state, DeviceFileAccess& files,
                            DeviceFileCopy& copies);

    bool modifyITunesPreferences();
    void restoreITunesPreferences();
    QString savedPreferencesFolderOfDevice() const;
    static QByteArray changedITunesPreferences(const QByteArray& original, qint64 operatingSystem);

private:
    void removePreferenceUploadLeftovers(const QString& folder);
    bool uploadReplacing(const QString& localPath, const QString& devicePath);

    DeviceConnectionState& m_state;
    DeviceFileAccess& m_files;
    DeviceFileCopy& m_copies;
    QString m_devicePreferencesITunesPrefsPath; // under the state's mutex
};
