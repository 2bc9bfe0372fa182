// SPDX-License-Identifier: GPL-3.0-or-later
#include "DurationText.h"

namespace DurationText {

QString fromSeconds(qint64 seconds)
{
    // Negative lengths clamp to zero and show as "0:00".
    if (seconds < 0)
        seconds = 0;
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds / 60 % 60;
    const qint64 rest = seconds % 60;
    // For example, 3723 seconds gives hours 1, minutes 2, rest 3, shown as "1:02:03"; 65 seconds
    // shows as "1:05".
    if (hours > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(hours)
            .arg(minutes, 2, 10, QLatin1Char('0'))
            .arg(rest, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(minutes).arg(rest, 2, 10, QLatin1Char('0'));
}

// Truncates, so 1999 ms shows as "0:01".
QString fromMilliseconds(qint64 milliseconds) { return fromSeconds(milliseconds / 1000); }

} // namespace DurationText
