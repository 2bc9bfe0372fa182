// SPDX-License-Identifier: GPL-3.0-or-later
#include "UploadLeftovers.h"

#include <cstdio>
#include <mutex>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "Locations.h"
#include "Log.h"

namespace UploadLeftovers {

namespace {

// Serialises each read, change and write of the ledger file across the process's threads. Without
// it, two record() calls could each read the old ledger, and the later write would drop the
// other's name.
std::mutex g_mutex;

QString ledgerPath()
{
    return Locations::dataHome() + QStringLiteral("/Orvane/upload-leftovers.json");
}

// A missing or unreadable file, or JSON that is not an object, reads as an empty ledger, which the
// next write then replaces.
QJsonObject readLedger()
{
    QFile file(ledgerPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Written whole under a temporary name and renamed over the old one; not
// synced (an upload records one name and forgets it: syncing each would slow
// an upload of many small files): it must outlive the device's departure and
// the program's end, not a crash of the computer.
void writeLedger(const QJsonObject& ledger)
{
    const QString path = ledgerPath();
    // With nothing to keep and no file yet, no file is created. An emptied ledger that has a file
    // is still written, as "{}".
    if (ledger.isEmpty() && !QFileInfo::exists(path))
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString temporary = path + QStringLiteral(".new");
    QFile file(temporary);
    const QByteArray bytes = QJsonDocument(ledger).toJson(QJsonDocument::Compact);
    // True only when every byte was written and flushed; a short write counts as a failure.
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size() && file.flush();
    file.close();
    // ::rename replaces the old ledger in one step, so a reader sees either the old or the new
    // content. On any failure the temporary file is removed and the old ledger stays as it was.
    if (!written
        || ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData())
            != 0) {
        QFile::remove(temporary);
        qCWarning(lcOrvane) << "Could not keep the names of the uploads under way in" << path;
    }
}

} // namespace

QString uploadMarker() { return QStringLiteral(".orvane-upload-"); }

// The marker must sit in the last path component, neither at its start nor at its end.
// "/a/photo.jpg.orvane-upload-7" is one; ".orvane-upload-7" (at 0) is not, nor is
// "x.orvane-upload-" (nothing follows).
bool isUploadName(const QString& devicePath)
{
    const QString name = devicePath.section(QLatin1Char('/'), -1);
    const qsizetype at = name.lastIndexOf(uploadMarker());
    return at > 0 && at + uploadMarker().size() < name.size();
}

QString stagingFolder() { return QStringLiteral("/PublicStaging"); }

// Besides upload names, only direct children of the staging folder qualify.
// "/PublicStaging/app.ipa" does; "/PublicStaging/sub/app.ipa" does not (its folder is
// "/PublicStaging/sub"), nor "/PublicStaging/" (empty name).
bool mayRemove(const QString& devicePath)
{
    if (isUploadName(devicePath))
        return true;
    const qsizetype slash = devicePath.lastIndexOf(QLatin1Char('/'));
    const QString name = devicePath.mid(slash + 1);
    return slash > 0 && devicePath.left(slash) == stagingFolder() && !name.isEmpty()
        && name != QLatin1String(".") && name != QLatin1String("..");
}

// The ledger maps each device to an array of paths. A path already recorded is not added twice,
// but the ledger is written either way.
void record(const QString& device, const QString& devicePath)
{
    if (device.isEmpty())
        return;
    std::lock_guard lock(g_mutex);
    QJsonObject ledger = readLedger();
    QJsonArray paths = ledger.value(device).toArray();
    if (!paths.contains(devicePath))
        paths.append(devicePath);
    ledger.insert(device, paths);
    writeLedger(ledger);
}

void forget(const QString& device, const QString& devicePath)
{
    if (device.isEmpty())
        return;
    std::lock_guard lock(g_mutex);
    QJsonObject ledger = readLedger();
    // A device with nothing recorded leaves the file untouched.
    if (!ledger.contains(device))
        return;
    QJsonArray paths = ledger.value(device).toArray();
    // Walks from the end so removeAt does not skip the entry after a removed one. Every copy of
    // the path goes.
    for (qsizetype i = paths.size() - 1; i >= 0; --i)
        if (paths.at(i).toString() == devicePath)
            paths.removeAt(i);
    // A device left with no paths is dropped from the ledger, so it does not keep an empty array.
    if (paths.isEmpty())
        ledger.remove(device);
    else
        ledger.insert(device, paths);
    writeLedger(ledger);
}

QStringList recorded(const QString& device)
{
    if (device.isEmpty())
        return {};
    std::lock_guard lock(g_mutex);
    QStringList out;
    // Entries that are not strings are skipped rather than returned as empty paths.
    for (const QJsonValue& value : readLedger().value(device).toArray())
        if (value.isString())
            out << value.toString();
    return out;
}

} // namespace UploadLeftovers
