// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeviceTrackFile.h"

#include <QFileInfo>

#include "AfcFileInfo.h"
#include "QELDeviceInterface.h"

namespace DeviceTrackFile {

namespace {

// Room kept in a file name for " (9999)" when the name is taken.
constexpr int kNumberRoom = 7;
constexpr int kMaxNumber = 9999;
constexpr int kMaxExtensionBytes = 16;

} // namespace

const SafePath::NameRules& nameRules()
{
    static const SafePath::NameRules rules = [] {
        SafePath::NameRules r;
        r.alsoReplace = QStringLiteral("\\:*?\"<>|");
        return r;
    }();
    return rules;
}

SafePath::NameRules stemRules(const QString& extension)
{
    SafePath::NameRules rules = nameRules();
    rules.maxBytes = SafePath::kDefaultMaxBytes - kNumberRoom - int(extension.toUtf8().size()) - 1;
    return rules;
}

qint64 deviceFileSize(const QELDeviceInterface& device, const QString& path)
{
    const std::optional<QVariantMap> info = device.getFileInfo(path);
    if (!info)
        return -1;
    return AfcFileInfo::fromMap(*info).size.value_or(-1);
}

QString extensionOf(const QString& devicePath)
{
    const QString last = devicePath.section(QLatin1Char('/'), -1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == last.size() - 1)
        return QString();
    // A media file's extension is short; anything longer is no extension.
    const QString extension = SafePath::fileName(last.mid(dot + 1), nameRules());
    return extension.toUtf8().size() > kMaxExtensionBytes ? QString() : extension;
}

QString claimPath(QSet<QString>& claimed, const QString& folder, const QString& stem,
                  const QString& extension, qint64 deviceSize, bool overwrite, bool* alreadyThere)
{
    *alreadyThere = false;
    for (int number = 0; number <= kMaxNumber; ++number) {
        QString name = number == 0 ? stem : QStringLiteral("%1 (%2)").arg(stem).arg(number);
        if (!extension.isEmpty())
            name += QLatin1Char('.') + extension;
        const QString candidate = folder + QLatin1Char('/') + name;
        if (claimed.contains(candidate.toCaseFolded()))
            continue;
        const QFileInfo existing(candidate);
        if (existing.exists() || existing.isSymLink()) {
            if (!existing.isFile() || existing.isSymLink())
                continue;
            if (!overwrite) {
                if (deviceSize < 0 || existing.size() != deviceSize)
                    continue;
                *alreadyThere = true;
            }
        }
        claimed.insert(candidate.toCaseFolded());
        return candidate;
    }
    return QString();
}

} // namespace DeviceTrackFile
