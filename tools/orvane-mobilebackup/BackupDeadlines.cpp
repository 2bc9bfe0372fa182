// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackupDeadlines.h"

#include <QByteArray>
#include <QtGlobal>

namespace {

// Replaces *value only with a positive integer; an unset, non-numeric, zero or negative variable
// keeps the default.
void override(const char* variable, std::chrono::milliseconds* value)
{
    bool ok = false;
    const qint64 given = qEnvironmentVariableIntValue(variable, &ok);
    if (ok && given > 0)
        *value = std::chrono::milliseconds(given);
}

} // namespace

// Starts from the member defaults and overrides each of the three deadlines on its own.
BackupDeadlines BackupDeadlines::fromEnvironment()
{
    BackupDeadlines deadlines;
    override("ORVANE_BACKUP_STALL_MS", &deadlines.stall);
    override("ORVANE_BACKUP_LINGER_MS", &deadlines.linger);
    override("ORVANE_BACKUP_STOP_GRACE_MS", &deadlines.stopGrace);
    return deadlines;
}
