// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScopedTimeZone.h"

#include <ctime>

#include <QtGlobal>

// Records whether TZ existed, apart from its value, so that an unset TZ is restored as unset and
// not as empty.
ScopedTimeZone::ScopedTimeZone(const QByteArray& zone)
    : m_old(qgetenv("TZ"))
    , m_had(qEnvironmentVariableIsSet("TZ"))
{
    qputenv("TZ", zone);
    // tzset makes the C library reread TZ at once.
    tzset();
}

ScopedTimeZone::~ScopedTimeZone()
{
    if (m_had)
        qputenv("TZ", m_old);
    else
        qunsetenv("TZ");
    tzset();
}
