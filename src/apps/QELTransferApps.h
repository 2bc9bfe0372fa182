// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <mutex>

#include "QELCopy.h"

// Transfer into the music library: each app (a QELAppDetailSummary item) is
// archived on the device, copied into the library folder's "Apps" folder as
// "<name>.ipa" and added to the library through its host. An
// older file of that name is replaced only once the new archive has arrived
// whole; a failed archive or copy keeps it.
class QELTransferApps : public QELCopy {
    Q_OBJECT
public:
    explicit QELTransferApps(QObject* parent = nullptr);
    ~QELTransferApps() override;

    void startCopy() override;

    // The folder the apps go into; empty when no library folder is known.
    QString mobileApplicationsFolder();
    // The folder of the last run (empty when it had none): where the window
    // shows the apps went.
    QString lastFolder() const;

private:
    void _copyApps(const QString& folder);

    mutable std::mutex m_folderMutex; // guards m_lastFolder
    QString m_lastFolder;
};
