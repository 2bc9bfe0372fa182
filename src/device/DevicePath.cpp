// SPDX-License-Identifier: GPL-3.0-or-later
#include "DevicePath.h"

#include <sys/stat.h>

#include <QFile>
#include <QStringList>

QString normalisedDevicePath(const QString& path)
{
    QStringList parts;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

QString joinDevicePath(const QString& folder, const QString& name)
{
    const QString base = normalisedDevicePath(folder);
    return base == QLatin1String("/") ? base + name : base + QLatin1Char('/') + name;
}

bool localPathExists(const QString& path)
{
    struct stat info {};
    return lstat(QFile::encodeName(path).constData(), &info) == 0;
}
