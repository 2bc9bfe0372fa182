// SPDX-License-Identifier: GPL-3.0-or-later
#include "DevicePath.h"

#include <sys/stat.h>

#include <QFile>
#include <QStringList>

#include "AfcFileInfo.h"

// Small path helpers for device code: normalising uses the AFC path rule, joining builds on the
// normalised folder, and existence is checked with lstat.
QString normalisedDevicePath(const QString& path) { return normalisedAfcPath(path); }

QString joinDevicePath(const QString& folder, const QString& name)
{
    const QString base = normalisedDevicePath(folder);
    // The root already ends in a slash: "/" with "a" gives "/a", not "//a".
    return base == QLatin1String("/") ? base + name : base + QLatin1Char('/') + name;
}

bool localPathExists(const QString& path)
{
    struct stat info {};
    return lstat(QFile::encodeName(path).constData(), &info) == 0;
}
