// SPDX-License-Identifier: GPL-3.0-or-later
#include "AfcFileInfo.h"

#include <limits>

#include <QStringList>

namespace {

// A count or a time as the file service writes it: decimal digits only, in
// 64 bits.
std::optional<qint64> wholeNumber(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    // Read digit by digit: every entry of a folder copy has several of these.
    qint64 number = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        const int digit = c.unicode() - '0';
        if (number > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt;
        number = number * 10 + digit;
    }
    return number;
}

std::optional<qint64> wholeNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        bool ok = false;
        const qint64 number = value.toLongLong(&ok);
        return ok && number >= 0 ? std::optional<qint64>(number) : std::nullopt;
    }
    case QMetaType::QString:
        return wholeNumber(value.toString());
    default:
        return std::nullopt;
    }
}

AfcFileInfo::Kind kindOfFormat(const QString& format)
{
    if (format == QLatin1String("S_IFDIR"))
        return AfcFileInfo::Kind::Directory;
    if (format == QLatin1String("S_IFLNK"))
        return AfcFileInfo::Kind::Link;
    return AfcFileInfo::Kind::File;
}

// "st_mtime" counts nanoseconds since 1970; 0 is no time.
QDateTime timeOfNanoseconds(const std::optional<qint64>& nanoseconds)
{
    if (!nanoseconds || *nanoseconds <= 0)
        return {};
    return QDateTime::fromMSecsSinceEpoch(*nanoseconds / 1000000, Qt::UTC);
}

} // namespace

AfcFileInfo AfcFileInfo::fromKeyValues(const AfcConnection::KeyValues& info)
{
    AfcFileInfo file;
    file.fileService = true;
    bool formatSeen = false, sizeSeen = false, timeSeen = false, targetSeen = false;
    for (const auto& [key, value] : info) {
        if (key == QLatin1String("st_ifmt") && !formatSeen) {
            formatSeen = true;
            file.kind = kindOfFormat(value);
        } else if (key == QLatin1String("st_size") && !sizeSeen) {
            sizeSeen = true;
            file.size = wholeNumber(value);
        } else if (key == QLatin1String("st_mtime") && !timeSeen) {
            timeSeen = true;
            file.modified = timeOfNanoseconds(wholeNumber(value));
        } else if (key == QLatin1String("LinkTarget") && !targetSeen) {
            targetSeen = true;
            file.linkTarget = value;
        }
    }
    return file;
}

AfcFileInfo AfcFileInfo::fromMap(const QVariantMap& info)
{
    AfcFileInfo file;
    const auto format = info.constFind(QStringLiteral("st_ifmt"));
    file.fileService = format != info.cend() || info.contains(QStringLiteral("st_size"));
    if (format != info.cend()) {
        // An empty text reaches here as the number 0: still a named type.
        file.kind =
            format->typeId() == QMetaType::QString ? kindOfFormat(format->toString()) : Kind::File;
    } else {
        const QString type = info.value(QStringLiteral("NSFileType")).toString();
        if (type == QLatin1String("NSFileTypeDirectory"))
            file.kind = Kind::Directory;
        else if (type == QLatin1String("NSFileTypeSymbolicLink"))
            file.kind = Kind::Link;
        else if (!type.isEmpty())
            file.kind = Kind::File;
    }
    file.size = wholeNumber(info.contains(QStringLiteral("st_size"))
                                ? info.value(QStringLiteral("st_size"))
                                : info.value(QStringLiteral("NSFileSize")));
    if (info.contains(QStringLiteral("st_mtime"))) {
        file.modified = timeOfNanoseconds(wholeNumber(info.value(QStringLiteral("st_mtime"))));
    } else {
        const QVariant date = info.value(QStringLiteral("NSFileModificationDate"));
        if (date.typeId() == QMetaType::QDateTime)
            file.modified = date.toDateTime().toUTC();
    }
    // A target of digits only reaches here as a number.
    file.linkTarget = info.value(QStringLiteral("LinkTarget")).toString();
    return file;
}

namespace {

// Whether `path` is normalised already: a "/", or "/" and names joined by
// single slashes, none of them "." or "..".
bool isNormalisedAfcPath(QStringView path)
{
    if (path.isEmpty() || path.front() != QLatin1Char('/'))
        return false;
    if (path.size() == 1)
        return true;
    for (qsizetype start = 1;;) {
        qsizetype end = path.indexOf(QLatin1Char('/'), start);
        if (end < 0)
            end = path.size();
        const QStringView part = path.sliced(start, end - start);
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
        if (end == path.size())
            return true;
        start = end + 1;
    }
}

} // namespace

QString normalisedAfcPath(const QString& path)
{
    // Nearly every path is normal already (the copies join plain names to a
    // normalised folder): it is answered as it is, without being taken apart.
    if (isNormalisedAfcPath(path))
        return path;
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
