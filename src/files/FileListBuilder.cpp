// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileListBuilder.h"

#include <algorithm>

#include <dirent.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include "AfcFileInfo.h"
#include "Log.h"
#include "QELDeviceInterface.h"
#include "SafePath.h"

namespace FileListBuilder {

namespace {

// A null flag means the walk cannot be cancelled.
bool cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

void count(int* counter)
{
    if (counter)
        ++*counter;
}

// What a walk of a tree could not list: how many entries, and why the first.
struct Refusals {
    // Each refused entry adds to this; null keeps no count.
    int* count = nullptr;
    // Set only while it still holds CopyFailure::None, so the reason of the first refusal is kept.
    CopyFailure* first = nullptr;

    // Const, since it writes only through the pointers; one Refusals passed by const reference
    // collects for the whole recursion. A count of zero or less records nothing, not even a first
    // reason, so add(..., badNames) with no bad names is harmless.
    void add(CopyFailure why, int how = 1) const
    {
        if (how <= 0)
            return;
        if (count)
            *count += how;
        if (first && *first == CopyFailure::None)
            *first = why;
    }
};

// An Unknown kind sets `known` false and answers File only as a placeholder; deviceKind then asks
// the device whether the path is a folder.
FileEntryKind kindFromInfo(const AfcFileInfo& info, bool* known)
{
    *known = true;
    switch (info.kind) {
    case AfcFileInfo::Kind::Directory:
        return FileEntryKind::Folder;
    case AfcFileInfo::Kind::Link:
        return FileEntryKind::Link;
    case AfcFileInfo::Kind::File:
        return FileEntryKind::File;
    case AfcFileInfo::Kind::Unknown:
        break;
    }
    *known = false;
    return FileEntryKind::File;
}

// Each folder is appended before its contents, so a folder always comes before the entries inside
// it. A folder at kMaxDepth is still listed, but its contents are left out and count as one
// refusal, which also bounds the recursion.
void addDeviceTree(const QELDeviceInterface& device, const QString& folder, int depth,
                   const std::atomic<bool>* cancel, const Refusals& refused,
                   QList<FileListItem>* list)
{
    list->append({folder, FileEntryKind::Folder, std::nullopt, {}});
    if (depth >= kMaxDepth) {
        qCWarning(lcOrvane) << "A device folder nests too deep, its contents are left out:"
                            << folder;
        refused.add(CopyFailure::UnreadableEntry);
        return;
    }
    // Names the computer cannot hold (not UTF-8 on a disk-mode volume) are
    // counted by the listing itself.
    int badNames = 0;
    const std::optional<QStringList> names = device.directoryContents(folder, &badNames);
    // Counted even when the listing below fails.
    refused.add(CopyFailure::UnsupportedName, badNames);
    if (!names) {
        refused.add(CopyFailure::UnreadableEntry);
        return;
    }
    // Entries keep the device's order; unlike the local walk, they are not sorted here.
    for (const QString& name : *names) {
        // On cancellation the walk returns at once, and the list holds what was appended up to
        // there.
        if (cancelled(cancel))
            return;
        // A name SafePath::isPlainName refuses is counted and skipped before it is joined into a
        // path or queried on the device.
        if (!SafePath::isPlainName(name)) {
            refused.add(CopyFailure::UnsupportedName);
            continue;
        }
        const QString path = joinPath(folder, name);
        std::optional<qint64> size;
        QDateTime modified;
        // One file-info query per entry, and a second query when the kind is unknown. An entry
        // gone since the listing comes back Missing and is appended as such.
        const FileEntryKind kind = deviceKind(device, path, &size, &modified);
        if (kind == FileEntryKind::Folder)
            addDeviceTree(device, path, depth + 1, cancel, refused, list);
        else
            list->append({path, kind, size, modified});
    }
}

void addLocalTree(const QString& folder, int depth, const std::atomic<bool>* cancel,
                  const Refusals& refused, QList<FileListItem>* list)
{
    // Local entries carry no size or modification time.
    list->append({folder, FileEntryKind::Folder, std::nullopt, {}});
    if (depth >= kMaxDepth) {
        refused.add(CopyFailure::UnreadableEntry);
        return;
    }
    // readdir rather than QDir, which would hand a name that is not UTF-8 on
    // as another name (one that names nothing) or leave it out unseen.
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        qCWarning(lcOrvane) << "A folder to put on the device cannot be read:" << folder;
        refused.add(CopyFailure::UnreadableEntry);
        return;
    }
    QStringList names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray raw(entry->d_name);
        if (raw == "." || raw == "..")
            continue;
        // A fresh decoder per name, so an error in one name does not mark the names after it;
        // hasError() tells about this name only.
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString name = utf8(raw);
        if (utf8.hasError()) {
            qCWarning(lcOrvane) << "Not put on the device, its name is not UTF-8: an entry in"
                                << folder;
            refused.add(CopyFailure::UnsupportedName);
            continue;
        }
        names.append(name);
    }
    ::closedir(dir);
    // readdir returns entries in no set order; sorting, on UTF-16 code units and case-sensitively,
    // gives the same order each run.
    names.sort();
    for (const QString& name : std::as_const(names)) {
        if (cancelled(cancel))
            return;
        const QString path = folder + QLatin1Char('/') + name;
        // localKind answers Link for a symbolic link before looking at its target, so a link to a
        // folder is listed and not walked into.
        const FileEntryKind kind = localKind(path);
        if (kind == FileEntryKind::Folder)
            addLocalTree(path, depth + 1, cancel, refused, list);
        else
            list->append({path, kind, std::nullopt, {}});
    }
}

} // namespace

// Drops empty and "." parts and keeps "..". The result always starts with a slash and never ends
// with one: "a//./b/" becomes "/a/b", and "" becomes "/".
QString normalisedPath(const QString& devicePath)
{
    QStringList parts;
    for (const QString& part : devicePath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part != QLatin1String("."))
            parts.append(part);
    }
    return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

// Avoids a double slash at the root: ("/", "x") gives "/x", and ("a/", "x") gives "/a/x".
QString joinPath(const QString& folder, const QString& name)
{
    const QString base = normalisedPath(folder);
    return base == QLatin1String("/") ? base + name : base + QLatin1Char('/') + name;
}

// "/a/b" gives "/a". Both "/a" and "/" give "/", since their last slash is at index 0.
QString parentPath(const QString& devicePath)
{
    const QString path = normalisedPath(devicePath);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// Trailing slashes are trimmed except from a lone "/", and an empty folder counts as the root. The
// prefix must be followed by a slash: with folder "/data/", "/data/x/y" gives "x/y", while
// "/database/x" and "/data" itself give nullopt.
std::optional<QString> confinedRelativePath(const QString& folder, const QString& path)
{
    QString base = folder;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QString rest;
    if (base.isEmpty() || base == QLatin1String("/")) {
        if (!path.startsWith(QLatin1Char('/')))
            return std::nullopt;
        rest = path.mid(1);
    } else {
        if (!path.startsWith(base + QLatin1Char('/')))
            return std::nullopt;
        rest = path.mid(base.size() + 1);
    }
    // Split without dropping empty parts: "a//b" holds an empty name.
    const QStringList parts = rest.split(QLatin1Char('/'));
    // Every component must pass isPlainName, so one bad part anywhere refuses the whole path.
    for (const QString& part : parts) {
        if (!SafePath::isPlainName(part))
            return std::nullopt;
    }
    return rest;
}

FileEntryKind deviceKind(const QELDeviceInterface& device, const QString& devicePath,
                         std::optional<qint64>* size, QDateTime* modified)
{
    // A path the device cannot describe counts as Missing, not as an error.
    const std::optional<QVariantMap> info = device.getFileInfo(devicePath);
    if (!info)
        return FileEntryKind::Missing;
    const AfcFileInfo file = AfcFileInfo::fromMap(*info);
    bool known = false;
    FileEntryKind kind = kindFromInfo(file, &known);
    if (!known)
        kind = device.isDirectoryAtPath(devicePath) ? FileEntryKind::Folder : FileEntryKind::File;
    // Sizes are shown for iOS devices' files only.
    if (size)
        *size = kind == FileEntryKind::File && file.fileService ? file.size : std::nullopt;
    if (modified)
        *modified = file.modified;
    return kind;
}

// isSymLink is asked before exists(), which follows the link, so a link whose target is gone reads
// as Link rather than Missing.
FileEntryKind localKind(const QString& localPath)
{
    const QFileInfo info(localPath);
    if (info.isSymLink())
        return FileEntryKind::Link;
    if (!info.exists())
        return FileEntryKind::Missing;
    return info.isDir() ? FileEntryKind::Folder : FileEntryKind::File;
}

// Lists one level and fills no modification time. It is nullopt when the folder cannot be listed.
// Only names that isPlainName refuses add to `refused`.
std::optional<QList<DeviceFileEntry>> listDeviceFolder(const QELDeviceInterface& device,
                                                       const QString& folder, int* refused)
{
    const QString base = normalisedPath(folder);
    const std::optional<QStringList> names = device.directoryContents(base);
    if (!names)
        return std::nullopt;
    QList<DeviceFileEntry> entries;
    entries.reserve(names->size());
    for (const QString& name : *names) {
        if (!SafePath::isPlainName(name)) {
            count(refused);
            continue;
        }
        DeviceFileEntry entry;
        entry.name = name;
        entry.path = joinPath(base, name);
        entry.kind = deviceKind(device, entry.path, &entry.size);
        entries.append(entry);
    }
    // Ordered case-insensitively, with ties broken case-sensitively so equal names in different
    // case keep a fixed order: "b", "A", "a" become "A", "a", "b".
    std::stable_sort(entries.begin(), entries.end(),
                     [](const DeviceFileEntry& a, const DeviceFileEntry& b) {
                         const int folded = a.name.compare(b.name, Qt::CaseInsensitive);
                         return folded != 0 ? folded < 0 : a.name < b.name;
                     });
    return entries;
}

// The base folder itself is the list's first entry. `refused` and `firstReason` may be null; they
// are added to, not reset, so the caller sets them to 0 and CopyFailure::None first.
QList<FileListItem> deviceFileList(const QELDeviceInterface& device, const QString& basePath,
                                   const std::atomic<bool>* cancel, int* refused,
                                   CopyFailure* firstReason)
{
    QList<FileListItem> list;
    addDeviceTree(device, normalisedPath(basePath), 0, cancel, Refusals{refused, firstReason},
                  &list);
    return list;
}

QList<FileListItem> localFileList(const QString& basePath, const std::atomic<bool>* cancel,
                                  int* refused, CopyFailure* firstReason)
{
    QList<FileListItem> list;
    // cleanPath drops a trailing slash and resolves "." and ".." parts, so paths built below as
    // folder + "/" + name have single slashes.
    QString base = QDir::cleanPath(basePath);
    addLocalTree(base, 0, cancel, Refusals{refused, firstReason}, &list);
    return list;
}

} // namespace FileListBuilder
