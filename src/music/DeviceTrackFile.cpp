// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeviceTrackFile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <utility>

#include <QByteArray>
#include <QDir>
#include <QFileInfo>

#include "AfcFileInfo.h"
#include "QELDeviceInterface.h"

namespace DeviceTrackFile {

namespace {

// Room kept in a file name for " (9999)" when the name is taken.
constexpr int kNumberRoom = 7;
// The highest suffix claimPath tries; with the bare stem as number 0, a stem and extension get
// 10000 names in all.
constexpr int kMaxNumber = 9999;
// An extension of more than 16 UTF-8 bytes, counted after the name rules are applied, is treated
// as none.
constexpr int kMaxExtensionBytes = 16;
// Cached blocks start at multiples of this size, and a read larger than it skips the cache.
constexpr qint64 kCacheBlock = 64 * 1024;

} // namespace

const SafePath::NameRules& nameRules()
{
    // Built once on the first call and shared by every later one: the default rules, with these
    // characters also listed in alsoReplace.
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
    // The stem's budget in bytes leaves room for the suffix, the extension and its dot (the final
    // 1); for "flac" it is kDefaultMaxBytes − 7 − 4 − 1.
    rules.maxBytes = SafePath::kDefaultMaxBytes - kNumberRoom - int(extension.toUtf8().size()) - 1;
    return rules;
}

qint64 deviceFileSize(const QELDeviceInterface& device, const QString& path)
{
    // A file the device gives no information for and one whose map has no size both give -1.
    const std::optional<QVariantMap> info = device.getFileInfo(path);
    if (!info)
        return -1;
    return AfcFileInfo::fromMap(*info).size.value_or(-1);
}

QString extensionOf(const QString& devicePath)
{
    // The part after the last '/', or the whole path when it has none.
    const QString last = devicePath.section(QLatin1Char('/'), -1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    // No dot (-1), a leading dot as in ".mp3" (0) and a trailing dot as in "song." all mean no
    // extension.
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
    // Tries "Song.mp3", then "Song (1).mp3", "Song (2).mp3", and so on, for stem "Song" and
    // extension "mp3".
    for (int number = 0; number <= kMaxNumber; ++number) {
        QString name = number == 0 ? stem : QStringLiteral("%1 (%2)").arg(stem).arg(number);
        if (!extension.isEmpty())
            name += QLatin1Char('.') + extension;
        const QString candidate = folder + QLatin1Char('/') + name;
        // Compared case-folded, so "Song.mp3" and "song.MP3" are never both handed out in one run.
        if (claimed.contains(candidate.toCaseFolded()))
            continue;
        const QFileInfo existing(candidate);
        // exists() follows links, so a dangling link reports false; isSymLink still counts it as
        // taking the name.
        if (existing.exists() || existing.isSymLink()) {
            // Folders, other non-plain files and every symlink are passed over, never written
            // through.
            if (!existing.isFile() || existing.isSymLink())
                continue;
            // With overwrite, any plain file is taken whatever its size, and alreadyThere stays
            // false.
            if (!overwrite) {
                // An unknown device size (-1) matches no file.
                if (deviceSize < 0 || existing.size() != deviceSize)
                    continue;
                *alreadyThere = true;
            }
        }
        // Only the returned name is added; names passed over stay unclaimed.
        claimed.insert(candidate.toCaseFolded());
        return candidate;
    }
    // Reached when all 10000 names are taken; claimed is left unchanged.
    return QString();
}

DeviceFileRangeRead cachedRangeRead(qint64 length, DeviceFileRangeRead read)
{
    struct Cache {
        struct Block {
            // -1 marks an empty or failed slot; a real block start is never negative, so the
            // search never finds it.
            qint64 start = -1;
            QByteArray bytes;
            quint64 used = 0;
        };
        std::array<Block, 8> blocks;
        quint64 clock = 0;
    };
    // Shared, so every copy of the returned reader uses one cache.
    auto cache = std::make_shared<Cache>();
    return [cache, length, read = std::move(read)](char* into, qint64 offset, qint64 size) -> bool {
        // Written as size > length − offset so that offset + size cannot overflow; with length
        // 100, offset 90 and size 10 the read is allowed, with size 11 it is refused.
        if (offset < 0 || size < 0 || size > length - offset)
            return false;
        if (size > kCacheBlock)
            return read(into, offset, size);
        // A read can span two blocks: offset 65000 and size 1000 take 536 bytes from the block at
        // 0, then 464 from the block at 65536.
        while (size > 0) {
            const qint64 start = offset / kCacheBlock * kCacheBlock;
            auto found = std::find_if(cache->blocks.begin(), cache->blocks.end(),
                                      [start](const Cache::Block& b) { return b.start == start; });
            if (found == cache->blocks.end()) {
                // The least recently used slot; slots never used have 0 and are taken first.
                found = std::min_element(
                    cache->blocks.begin(), cache->blocks.end(),
                    [](const Cache::Block& a, const Cache::Block& b) { return a.used < b.used; });
                // The last block is shorter: with length 100000, the block at 65536 holds 34464
                // bytes.
                const qint64 blockSize = std::min(kCacheBlock, length - start);
                // Cleared before the read, so a failed read leaves the slot empty, not holding the
                // old start over partial bytes.
                found->start = -1;
                found->bytes.resize(static_cast<qsizetype>(blockSize));
                if (!read(found->bytes.data(), start, blockSize))
                    return false;
                found->start = start;
            }
            found->used = ++cache->clock;
            const qint64 inside = offset - start;
            // Limited by what the block holds after offset, so a short last block is never read
            // past.
            const qint64 take = std::min(size, found->bytes.size() - inside);
            std::memcpy(into, found->bytes.constData() + inside, static_cast<size_t>(take));
            into += take;
            offset += take;
            size -= take;
        }
        return true;
    };
}

QStringList missingFolders(const QString& folder)
{
    QStringList missing;
    // Absolute and cleaned, so ".." steps and a trailing slash do not add levels.
    QString level = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    while (!level.isEmpty() && !QFileInfo::exists(level)) {
        missing.append(level);
        const QString up = QFileInfo(level).path();
        // At the root, path() returns the same string; without the break the loop would never end.
        if (up == level)
            break;
        level = up;
    }
    return missing;
}

} // namespace DeviceTrackFile
