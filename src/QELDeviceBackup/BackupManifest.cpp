/*
 * Loads a backup's file list, from Manifest.db (SQLite rows, each with an archived property list
 * describing the file) or Manifest.mbdb (binary records), into a compact form and answers lookups
 * by domain and path. Every row read goes through countRow() and add(). add() keeps fixed fields
 * in a Packed record, and the path with varint-encoded extra fields in large shared byte blocks;
 * unpack() turns a Packed back into a BackupManifestEntry. load() and loadDatabase() call
 * buildIndex() only after a successful read: it orders Manifest.db entries by domain and path and
 * fills the open-addressed slot table that find() probes. Passing a limit sets m_tooLarge;
 * unreadable input mostly sets m_damaged.
 */
#include "BackupManifest.h"

#include <algorithm>
#include <cstring>

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "BackupPathRules.h"
#include "BackupReadSession.h"
#include "Log.h"
#include "MbdbFormat.h"
#include "Plist.h"
#include "QELBinaryFileHandle.h"
#include "QELDeviceBackupBrowser.h"
#include "QELSQLiteDatabase.h"
#include "QELSQLiteHelper.h"
#include "QELSQLiteStatement.h"

namespace {

const QString kManifestDb = QStringLiteral("Manifest.db");
const QString kManifestMbdb = QStringLiteral("Manifest.mbdb");

// The POSIX file-type bits of the mode: 0x8000 regular file, 0x4000 directory, 0xA000 symbolic
// link; any other type is Other.
BackupManifestEntry::Kind kindOfMode(uint16_t mode)
{
    switch (mode & 0xF000) {
    case 0x8000:
        return BackupManifestEntry::Kind::File;
    case 0x4000:
        return BackupManifestEntry::Kind::Directory;
    case 0xA000:
        return BackupManifestEntry::Kind::SymbolicLink;
    default:
        return BackupManifestEntry::Kind::Other;
    }
}

// On top of being a plain file name, a domain may hold no comma and no line break.
bool isSafeDomain(const QString& domain)
{
    return BackupPathRules::isPlainFileName(domain) && !domain.contains(QLatin1Char(','))
        && !domain.contains(QLatin1Char('\n')) && !domain.contains(QLatin1Char('\r'));
}

// A value that is missing or not an integer reads as 0, so absent keys leave fields at zero.
qint64 toInteger(const QVariant& value)
{
    return value.canConvert<qint64>() ? value.toLongLong() : 0;
}

// The archived file description of a Manifest.db row: sizes, mode and times
// live in the keyed archive's object table.
// An archived value: a UID names an object of the table; data is kept as
// NSData's "NS.data".
QByteArray archivedData(const QVariant& value, const QVariantList& objects)
{
    QVariant resolved = value;
    // A ULongLong value is taken as an index into the object table; an index past its end gives
    // empty data.
    if (value.typeId() == QMetaType::ULongLong) {
        const quint64 index = value.toULongLong();
        if (index >= static_cast<quint64>(objects.size()))
            return {};
        resolved = objects.at(static_cast<qsizetype>(index));
    }
    if (resolved.typeId() == QMetaType::QByteArray)
        return resolved.toByteArray();
    // Otherwise the object is expected to be a dictionary holding its bytes under "NS.data";
    // anything else gives empty data.
    const QVariant data = resolved.toMap().value(QStringLiteral("NS.data"));
    return data.typeId() == QMetaType::QByteArray ? data.toByteArray() : QByteArray();
}

// The file description of a Manifest.db row read straight from its binary
// property list, without building the whole archive as values: a manifest
// of two million rows spent most of its read making and dropping them.
// Every offset and count is checked against the bytes; anything it does not
// plainly understand (another layout, a value that is no integer, an
// encryption key) answers false, and the whole archive is read the careful
// way instead.
class QuickArchive {
public:
    // Keeps a pointer into blob's bytes without copying them, so the QByteArray must stay alive
    // while read() runs.
    explicit QuickArchive(const QByteArray& blob)
        : m_data(reinterpret_cast<const uchar*>(blob.constData()))
        , m_size(quint64(blob.size()))
    {
    }

    bool read(BackupManifestEntry* entry) const
    {
        // The binary property list ends in a 32-byte trailer: byte 6 is the size of each offset,
        // byte 7 the size of each object reference, then 8-byte big-endian fields for the object
        // count, the top object and the offset table's position.
        constexpr quint64 kTrailer = 32;
        if (m_size < 8 + kTrailer || std::memcmp(m_data, "bplist00", 8) != 0)
            return false;
        const uchar* trailer = m_data + m_size - kTrailer;
        m_offsetSize = trailer[6];
        m_refSize = trailer[7];
        m_objectCount = bigEndian(trailer + 8, 8);
        const quint64 top = bigEndian(trailer + 16, 8);
        m_offsetTable = bigEndian(trailer + 24, 8);
        // The order of these tests matters: the last one subtracts m_offsetTable from m_size -
        // kTrailer, which the test before it keeps from wrapping, and it checks that the whole
        // offset table fits before the trailer.
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8
            || m_objectCount == 0 || m_objectCount > m_size || top >= m_objectCount
            || m_offsetTable < 8 || m_offsetTable > m_size - kTrailer
            || m_objectCount > (m_size - kTrailer - m_offsetTable) / m_offsetSize)
            return false;
        // The archive: a dictionary whose "$objects" is the object table.
        quint64 objects = 0;
        Collection archive;
        // The top object must be a dictionary (0xD) with ASCII keys that holds "$objects".
        if (!collection(top, 0xD, &archive) || !plainKeys(archive)
            || !find(archive, "$objects", &objects))
            return false;
        Collection table;
        // "$objects" must be an array (0xA).
        if (!collection(objects, 0xA, &table))
            return false;
        // The first dictionary with Size or Mode is the description, the same rule the careful
        // reader below applies.
        for (quint64 i = 0; i < table.count; ++i) {
            const quint64 object = ref(table.refs + i * m_refSize);
            Collection description;
            // References past the table and objects that are not dictionaries are skipped, not
            // refused.
            if (object >= m_objectCount || !collection(object, 0xD, &description))
                continue;
            // A single dictionary whose keys are not all ASCII sends the whole blob to the careful
            // reader.
            if (!plainKeys(description))
                return false;
            if (!has(description, "Size") && !has(description, "Mode"))
                continue;
            // The quick reader does not resolve archived data, so a key to fill means reading the
            // careful way, which fills encryptionKey through archivedData.
            if (has(description, "EncryptionKey"))
                return false;
            qint64 size = 0, mode = 0, user = 0, group = 0, modified = 0, birth = 0, changed = 0,
                   protection = 0;
            // A missing key reads 0; a key whose value is not an integer refuses the quick read.
            if (!integer(description, "Size", &size) || !integer(description, "Mode", &mode)
                || !integer(description, "UserID", &user)
                || !integer(description, "GroupID", &group)
                || !integer(description, "LastModified", &modified)
                || !integer(description, "Birth", &birth)
                || !integer(description, "LastStatusChange", &changed)
                || !integer(description, "ProtectionClass", &protection))
                return false;
            entry->size = size;
            entry->mode = static_cast<uint16_t>(mode);
            entry->userID = static_cast<uint32_t>(user);
            entry->groupID = static_cast<uint32_t>(group);
            entry->modified = modified;
            entry->created = birth;
            // accessed takes LastStatusChange, as the careful reader does.
            entry->accessed = changed;
            entry->protectionClass = static_cast<uint8_t>(protection);
            entry->encryptionKey = QByteArray();
            return true;
        }
        // No description: as the careful way finds none, nothing is set.
        return true;
    }

private:
    // A view of an array's or dictionary's references, pointing into the blob.
    struct Collection {
        quint64 count = 0;
        const uchar* refs = nullptr; // keys, then (of a dictionary) values
    };

    // Reads `bytes` (1 to 8) big-endian bytes at `at`.
    static quint64 bigEndian(const uchar* at, unsigned bytes)
    {
        quint64 value = 0;
        for (unsigned i = 0; i < bytes; ++i)
            value = (value << 8) | at[i];
        return value;
    }
    quint64 ref(const uchar* at) const { return bigEndian(at, m_refSize); }
    // Where an object starts; 0 for an offset outside the objects.
    quint64 offsetOf(quint64 object) const
    {
        if (object >= m_objectCount)
            return 0;
        const quint64 offset =
            bigEndian(m_data + m_offsetTable + object * m_offsetSize, m_offsetSize);
        // Offset 0 can never start an object, because the 8-byte header sits there, so 0 serves as
        // the failure mark. Objects must lie between the header and the offset table.
        return offset >= 8 && offset < m_offsetTable ? offset : 0;
    }
    // An object of `type` (its high nibble): where its contents start and
    // its count, from the low nibble or, at 0xF, the integer object after it
    // (1, 2, 4 or 8 bytes).
    bool header(quint64 object, uchar type, quint64* contents, quint64* count) const
    {
        quint64 at = offsetOf(object);
        if (at == 0 || (m_data[at] >> 4) != type)
            return false;
        quint64 n = m_data[at] & 0x0F;
        ++at;
        // A low nibble of 0xF means the count follows as an integer object 0x1n of 2^n bytes.
        // Example: bytes AF 11 01 2C are an array of 300, whose references start 4 bytes after the
        // marker.
        if (n == 0x0F) {
            if (at >= m_offsetTable || (m_data[at] >> 4) != 0x1 || (m_data[at] & 0x0F) > 3)
                return false;
            const unsigned bytes = 1u << (m_data[at] & 0x0F);
            // The extended count must end before the offset table.
            if (at + 1 + bytes > m_offsetTable)
                return false;
            n = bigEndian(m_data + at + 1, bytes);
            at += 1 + bytes;
        }
        *contents = at;
        *count = n;
        return true;
    }
    // An array (0xA) or a dictionary (0xD) with its references in the bytes.
    bool collection(quint64 object, uchar type, Collection* out) const
    {
        quint64 at = 0;
        quint64 count = 0;
        if (!header(object, type, &at, &count))
            return false;
        // A dictionary holds key references followed by value references, so it has two per entry.
        const quint64 refs = type == 0xD ? 2 : 1;
        // count is capped at m_objectCount (itself at most m_size) before it is multiplied, so the
        // product cannot overflow.
        if (count > m_objectCount || at + count * refs * m_refSize > m_offsetTable)
            return false;
        out->count = count;
        out->refs = m_data + at;
        return true;
    }
    // An ASCII string's bytes; false for any other object.
    bool ascii(quint64 object, const uchar** text, quint64* length) const
    {
        quint64 at = 0;
        quint64 count = 0;
        if (!header(object, 0x5, &at, &count))
            return false;
        // The header leaves `at` at or below m_offsetTable, so this subtraction does not wrap.
        if (count > m_offsetTable - at)
            return false;
        *text = m_data + at;
        *length = count;
        return true;
    }
    // Whether an object is the ASCII string `text`.
    bool isAscii(quint64 object, const char* text) const
    {
        const uchar* bytes = nullptr;
        quint64 length = 0;
        // The length is compared first, so memcmp never reads past the string.
        return ascii(object, &bytes, &length) && length == std::strlen(text)
            && std::memcmp(bytes, text, length) == 0;
    }
    // Whether every key of a dictionary is an ASCII string, as the keys this
    // reads are written; a dictionary of other keys is left to the careful way.
    bool plainKeys(const Collection& dictionary) const
    {
        for (quint64 i = 0; i < dictionary.count; ++i) {
            const uchar* bytes = nullptr;
            quint64 length = 0;
            if (!ascii(ref(dictionary.refs + i * m_refSize), &bytes, &length))
                return false;
        }
        return true;
    }
    // The value object of `key` in a dictionary; false when it has none.
    bool find(const Collection& dictionary, const char* key, quint64* value) const
    {
        for (quint64 i = 0; i < dictionary.count; ++i) {
            // Keys are compared as exact ASCII bytes.
            if (isAscii(ref(dictionary.refs + i * m_refSize), key)) {
                *value = ref(dictionary.refs + (dictionary.count + i) * m_refSize);
                // A value reference past the object table counts as not found.
                return *value < m_objectCount;
            }
        }
        return false;
    }
    bool has(const Collection& dictionary, const char* key) const
    {
        quint64 value = 0;
        return find(dictionary, key, &value);
    }
    // An integer of 1, 2, 4 or 8 bytes (the last signed, the others not, as
    // the format has them); a missing key reads 0.
    bool integer(const Collection& dictionary, const char* key, qint64* out) const
    {
        quint64 object = 0;
        // A missing key gives 0, as toInteger does on the careful path.
        if (!find(dictionary, key, &object)) {
            *out = 0;
            return true;
        }
        const quint64 at = offsetOf(object);
        // Only integer objects (high nibble 0x1) of 1, 2, 4 or 8 bytes are accepted.
        if (at == 0 || (m_data[at] >> 4) != 0x1 || (m_data[at] & 0x0F) > 3)
            return false;
        const unsigned bytes = 1u << (m_data[at] & 0x0F);
        if (at + 1 + bytes > m_offsetTable)
            return false;
        *out = static_cast<qint64>(bigEndian(m_data + at + 1, bytes));
        return true;
    }

    const uchar* m_data;
    quint64 m_size;
    // These are mutable because the const read() fills them from the trailer before the helpers
    // use them.
    mutable quint64 m_offsetSize = 0;
    mutable quint64 m_refSize = 0;
    mutable quint64 m_objectCount = 0;
    mutable quint64 m_offsetTable = 0;
};

// An empty blob (the file column missing or NULL) leaves the entry as the row set it.
void readFileProperties(const QByteArray& blob, BackupManifestEntry* entry)
{
    if (blob.isEmpty())
        return;
    // The quick reader answers most rows. Its false sends the blob to a full parse, which handles
    // the layouts and keys it declines.
    if (QuickArchive(blob).read(entry))
        return;
    const QVariantMap archive = Plist::parse(blob).toMap();
    const QVariantList objects = archive.value(QStringLiteral("$objects")).toList();
    // The first map holding Size or Mode is taken, and nothing after it is read.
    for (const QVariant& object : objects) {
        const QVariantMap map = object.toMap();
        if (!map.contains(QStringLiteral("Size")) && !map.contains(QStringLiteral("Mode")))
            continue;
        entry->size = toInteger(map.value(QStringLiteral("Size")));
        entry->mode = static_cast<uint16_t>(toInteger(map.value(QStringLiteral("Mode"))));
        entry->userID = static_cast<uint32_t>(toInteger(map.value(QStringLiteral("UserID"))));
        entry->groupID = static_cast<uint32_t>(toInteger(map.value(QStringLiteral("GroupID"))));
        entry->modified = toInteger(map.value(QStringLiteral("LastModified")));
        entry->created = toInteger(map.value(QStringLiteral("Birth")));
        entry->accessed = toInteger(map.value(QStringLiteral("LastStatusChange")));
        entry->protectionClass =
            static_cast<uint8_t>(toInteger(map.value(QStringLiteral("ProtectionClass"))));
        entry->encryptionKey = archivedData(map.value(QStringLiteral("EncryptionKey")), objects);
        return;
    }
}

} // namespace

std::optional<BackupManifest::Generation> BackupManifest::generationOf(const QString& folder)
{
    // When both manifests are present, Manifest.db is used.
    if (QFileInfo(folder + QLatin1Char('/') + kManifestDb).isFile())
        return Generation::ManifestDb;
    if (QFileInfo(folder + QLatin1Char('/') + kManifestMbdb).isFile())
        return Generation::Mbdb;
    return std::nullopt;
}

std::optional<BackupManifest> BackupManifest::load(const QString& folder, QString* error,
                                                   const Limits& limits, bool* tooLarge,
                                                   bool* damaged)
{
    QString reason;
    BackupManifest manifest;
    manifest.m_limits = limits;
    // The folder is kept absolute and cleaned, and storedFilePath builds on it.
    manifest.m_folder = QDir::cleanPath(QDir(folder).absolutePath());
    const std::optional<Generation> generation = generationOf(manifest.m_folder);
    bool ok = false;
    if (!generation) {
        reason =
            QStringLiteral("The folder %1 holds no backup manifest (Manifest.db or Manifest.mbdb).")
                .arg(manifest.m_folder);
    } else {
        manifest.m_generation = *generation;
        const QString database = manifest.m_folder + QLatin1Char('/') + kManifestDb;
        ok = *generation == Generation::ManifestDb
            ? manifest.readManifestDb(database, false, &reason)
            : manifest.readMbdb(&reason);
    }
    // damaged is always written when given, and is true only on failure; tooLarge is written only
    // on failure.
    if (damaged)
        *damaged = !ok && manifest.m_damaged;
    if (!ok) {
        if (error)
            *error = reason;
        if (tooLarge)
            *tooLarge = manifest.m_tooLarge;
        return std::nullopt;
    }
    // The index is built only after a complete read, so a failed load returns no half-built
    // manifest.
    manifest.buildIndex();
    return manifest;
}

std::optional<BackupManifest> BackupManifest::loadDatabase(const QString& folder,
                                                           const QString& databasePath,
                                                           QString* error, const Limits& limits,
                                                           bool* tooLarge, bool* damaged)
{
    QString reason;
    BackupManifest manifest;
    manifest.m_limits = limits;
    manifest.m_folder = QDir::cleanPath(QDir(folder).absolutePath());
    manifest.m_generation = Generation::ManifestDb;
    // databasePath is read as a decrypted copy (decrypted = true), so a file that is not a
    // database reads as damaged, never as encrypted. m_folder stays the backup folder for stored
    // files and Manifest.plist.
    const bool ok = manifest.readManifestDb(databasePath, true, &reason);
    if (damaged)
        *damaged = !ok && manifest.m_damaged;
    if (!ok) {
        if (error)
            *error = reason;
        if (tooLarge)
            *tooLarge = manifest.m_tooLarge;
        return std::nullopt;
    }
    manifest.buildIndex();
    return manifest;
}

namespace {

// Most of a manifest's bytes sit in blocks of this size.
constexpr qsizetype kBlockSize = 8 << 20;
// The entry's Kind is kept in the low three bits of Packed.flags; the high bit marks a UTF-16
// path.
constexpr uint8_t kKindMask = 0x07;
// The path is kept as UTF-16: it holds a lone surrogate, which UTF-8 does
// not carry. Neither reader hands one over today (SQLite reads such bytes as
// U+FFFD, the mbdb reader refuses them), but a name is kept exactly, and a
// lookup of such a name must not find the one UTF-8 would turn it into.
constexpr uint8_t kPathIsUtf16 = 0x80;

// A variable-length number: 7 bits per byte, lowest first, with the high bit set on every byte but
// the last. Example: 300 becomes AC 02 (0x2C | 0x80, then 300 >> 7 = 2).
void putNumber(QByteArray& out, quint64 value)
{
    do {
        const auto low = static_cast<char>(value & 0x7F);
        value >>= 7;
        out.append(value ? static_cast<char>(low | 0x80) : low);
    } while (value);
}

void putBytes(QByteArray& out, QByteArrayView bytes)
{
    // Written as its length, then the bytes themselves.
    putNumber(out, static_cast<quint64>(bytes.size()));
    out.append(bytes.data(), bytes.size());
}

// Reads back what putNumber and putBytes wrote, which only this file writes.
class Unpacker {
public:
    // Reads with no bounds checks, so it must start at fields add() wrote; unpack() starts it
    // right after the path bytes.
    explicit Unpacker(const char* at)
        : m_at(at)
    {
    }
    quint64 number()
    {
        quint64 value = 0;
        for (int shift = 0;; shift += 7) {
            const auto byte = static_cast<uint8_t>(*m_at++);
            value |= quint64(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                return value;
        }
    }
    QByteArrayView bytes()
    {
        const auto size = static_cast<qsizetype>(number());
        const QByteArrayView view(m_at, size);
        m_at += size;
        return view;
    }

private:
    const char* m_at;
};

// The raw UTF-16 code units in host byte order, two bytes each.
QByteArrayView utf16Bytes(const QString& text)
{
    return QByteArrayView(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// The bytes a path is kept and looked up as; true when they are UTF-16.
bool nameBytes(const QString& path, QByteArray* bytes)
{
    // A valid name is kept as UTF-8; one with a lone surrogate is kept as raw UTF-16 and flagged,
    // so add() and find() encode a name the same way.
    if (path.isValidUtf16()) {
        *bytes = path.toUtf8();
        return false;
    }
    *bytes = utf16Bytes(path).toByteArray();
    return true;
}

size_t slotHash(uint32_t domain, bool utf16, QByteArrayView path)
{
    // The seed mixes the domain id with the UTF-16 flag, so the same bytes under another domain or
    // encoding hash apart. Example: domain 3 with a UTF-16 path gives seed 7.
    return qHashBits(path.data(), static_cast<size_t>(path.size()),
                     (size_t(domain) << 1) | (utf16 ? 1 : 0));
}

bool lessBytes(QByteArrayView a, QByteArrayView b)
{
    const int order =
        std::memcmp(a.data(), b.data(), static_cast<size_t>(std::min(a.size(), b.size())));
    // Unsigned byte order, with a prefix first: "ab" sorts before "abc" and before "ac".
    return order != 0 ? order < 0 : a.size() < b.size();
}

} // namespace

BackupManifest::Entries BackupManifest::entries() const { return Entries(*this); }

QByteArrayView BackupManifest::pathBytes(const Packed& packed) const
{
    // The upper 32 bits of `bytes` pick the block, the lower 32 the offset in it; the extra fields
    // follow the path there.
    const QByteArray& block = m_blocks[static_cast<size_t>(packed.bytes >> 32)];
    return QByteArrayView(block.constData() + (packed.bytes & 0xFFFFFFFFu), packed.pathLength);
}

bool BackupManifest::countRow(const QString& source, QString* error)
{
    // Every row is counted, including those later refused. Example: with maximumEntries 1000, row
    // 1001 stops the read.
    if (++m_rowsSeen <= static_cast<size_t>(m_limits.maximumEntries))
        return true;
    m_tooLarge = true;
    *error = QStringLiteral("%1 lists more than %2 files, more than this program reads: the "
                            "backup is too large to open.")
                 .arg(source)
                 .arg(m_limits.maximumEntries);
    return false;
}

bool BackupManifest::add(BackupManifestEntry& entry, const QString& source, QString* error)
{
    // A refused entry is not an error: reading goes on.
    if (!accept(&entry))
        return true;
    Packed packed;
    // The fileID's hex is decoded and its first 20 bytes kept; accept() has already checked its
    // form.
    const QByteArray id = QByteArray::fromHex(entry.fileID.toLatin1());
    std::copy_n(id.constData(), std::min<qsizetype>(id.size(), 20), packed.id.begin());
    // Each distinct domain string gets the next id once, and each Packed keeps only that id.
    const auto found = m_domainIDs.constFind(entry.domain);
    if (found != m_domainIDs.constEnd()) {
        packed.domain = *found;
    } else {
        packed.domain = static_cast<uint32_t>(m_domains.size());
        m_domains.append(entry.domain);
        m_domainIDs.insert(entry.domain, packed.domain);
    }
    QByteArray record;
    // The record starts with the path bytes, and pathLength counts only those.
    if (nameBytes(entry.relativePath, &record))
        packed.flags |= kPathIsUtf16;
    packed.flags |= static_cast<uint8_t>(entry.kind) & kKindMask;
    packed.pathLength = static_cast<uint32_t>(record.size());
    packed.size = entry.size;
    packed.mode = entry.mode;
    packed.protectionClass = entry.protectionClass;
    // Then come the fields not kept in Packed, as varints and length-prefixed bytes, in the order
    // unpack() reads them.
    putNumber(record, entry.userID);
    putNumber(record, entry.groupID);
    putNumber(record, static_cast<quint64>(entry.modified));
    putNumber(record, static_cast<quint64>(entry.accessed));
    putNumber(record, static_cast<quint64>(entry.created));
    putBytes(record, entry.dataHash);
    putBytes(record, entry.linkTarget.isNull() ? QByteArrayView() : utf16Bytes(entry.linkTarget));
    // A null link target and an empty one read back alike: both mean none.
    putBytes(record, entry.encryptionKey);

    // The limit counts whole records (paths, hashes, link targets and keys), and the message gives
    // it in MiB.
    m_nameBytes += record.size();
    if (m_nameBytes > m_limits.maximumNameBytes) {
        m_tooLarge = true;
        *error = QStringLiteral("The names and keys of %1 take more than %2 MiB, more than this "
                                "program reads: the backup is too large to open.")
                     .arg(source)
                     .arg(m_limits.maximumNameBytes >> 20);
        return false;
    }
    // A record never spans two blocks, so pathBytes reads it from one. A fresh block reserves 8
    // MiB, or the record's own size when that is larger.
    if (m_blocks.empty() || m_blocks.back().size() + record.size() > m_blocks.back().capacity()) {
        // The block index must fit the upper 32 bits of Packed::bytes.
        if (m_blocks.size() >= 0xFFFFFFFFu) {
            m_tooLarge = true;
            *error = QStringLiteral("%1 is too large to open.").arg(source);
            return false;
        }
        m_blocks.emplace_back();
        m_blocks.back().reserve(std::max(kBlockSize, record.size()));
    }
    QByteArray& block = m_blocks.back();
    packed.bytes = (quint64(m_blocks.size() - 1) << 32) | quint64(block.size());
    block.append(record);
    m_packed.push_back(packed);
    return true;
}

void BackupManifest::buildIndex()
{
    // Manifest.db rows come in the table's order; they are listed by domain
    // and path, as SQLite would sort their text, without asking SQLite to
    // sort every row with its description.
    if (m_generation == Generation::ManifestDb && m_packed.size() > 1) {
        std::vector<QByteArray> domainBytes;
        domainBytes.reserve(static_cast<size_t>(m_domains.size()));
        // Each domain is ranked once by its UTF-8 bytes, so the entry sort compares small integers
        // instead of strings. Example: domains "HomeDomain" (id 0) and "AppDomain-x" (id 1) give
        // byName [1, 0] and rank [1, 0].
        for (const QString& domain : std::as_const(m_domains))
            domainBytes.push_back(domain.toUtf8());
        std::vector<uint32_t> byName(domainBytes.size());
        for (size_t i = 0; i < byName.size(); ++i)
            byName[i] = static_cast<uint32_t>(i);
        std::sort(byName.begin(), byName.end(), [&](uint32_t a, uint32_t b) {
            return lessBytes(domainBytes[a], domainBytes[b]);
        });
        std::vector<uint32_t> rank(byName.size());
        for (size_t i = 0; i < byName.size(); ++i)
            rank[byName[i]] = static_cast<uint32_t>(i);
        m_order.resize(m_packed.size());
        for (size_t i = 0; i < m_order.size(); ++i)
            m_order[i] = static_cast<uint32_t>(i);
        // The stable sort keeps table order among rows with the same domain and path, so the
        // earlier row stays first for the slot loop below.
        std::stable_sort(m_order.begin(), m_order.end(), [&](uint32_t a, uint32_t b) {
            const Packed& x = m_packed[a];
            const Packed& y = m_packed[b];
            if (x.domain != y.domain)
                return rank[x.domain] < rank[y.domain];
            return lessBytes(pathBytes(x), pathBytes(y));
        });
    }
    // Gives back the last block's unused reserve.
    if (!m_blocks.empty())
        m_blocks.back().squeeze();

    // The slot count is a power of two at least twice the entry count (at least 16), so probes end
    // at an empty slot and a mask stands in for the modulo. Example: 100 entries give 256 slots.
    size_t slotCount = 16;
    while (slotCount < 2 * m_packed.size())
        slotCount *= 2;
    m_slots.assign(slotCount, 0);
    const size_t mask = slotCount - 1;
    qCDebug(lcOrvane).nospace() << "Read a manifest of " << m_packed.size() << " entries ("
                                << m_refused << " refused) into " << (heldBytes() >> 20) << " MiB";
    // The first entry of a domain and path is the one found, as before.
    for (size_t position = 0; position < m_packed.size(); ++position) {
        // Entries are placed in sorted order, so among duplicates the first in that order takes
        // the slot.
        const auto index = static_cast<uint32_t>(m_order.empty() ? position : m_order[position]);
        const Packed& packed = m_packed[index];
        const QByteArrayView path = pathBytes(packed);
        const bool utf16 = packed.flags & kPathIsUtf16;
        // Linear probing: on a taken slot, try the next one, wrapping through the mask.
        for (size_t slot = slotHash(packed.domain, utf16, path) & mask;; slot = (slot + 1) & mask) {
            const uint32_t taken = m_slots[slot];
            if (taken == 0) {
                // Slots hold index + 1, so 0 marks an empty slot.
                m_slots[slot] = index + 1;
                break;
            }
            const Packed& other = m_packed[taken - 1];
            // A later entry with the same domain, encoding and path is not placed: find() answers
            // the first, and entries() still lists both.
            if (other.domain == packed.domain
                && (other.flags & kPathIsUtf16) == (packed.flags & kPathIsUtf16)
                && pathBytes(other) == path)
                break;
        }
    }
}

BackupManifestEntry BackupManifest::unpack(const Packed& packed) const
{
    BackupManifestEntry entry;
    entry.domain = m_domains.at(packed.domain);
    const QByteArrayView path = pathBytes(packed);
    // The UTF-16 flag decides how the path bytes are read back.
    entry.relativePath = packed.flags & kPathIsUtf16
        ? QString(reinterpret_cast<const QChar*>(path.data()), path.size() / 2)
        : QString::fromUtf8(path);
    entry.fileID = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(packed.id.data()), 20).toHex());
    // A Manifest.db backup keeps each file under a folder named by the first two hex digits of its
    // ID; an mbdb backup keeps it at the top.
    entry.backupFile = m_generation == Generation::ManifestDb
        ? entry.fileID.left(2) + QLatin1Char('/') + entry.fileID
        : entry.fileID;
    entry.kind = static_cast<BackupManifestEntry::Kind>(packed.flags & kKindMask);
    entry.mode = packed.mode;
    entry.size = packed.size;
    entry.protectionClass = packed.protectionClass;
    // The extra fields start right after the path bytes, in add()'s order.
    Unpacker fields(path.data() + path.size());
    entry.userID = static_cast<uint32_t>(fields.number());
    entry.groupID = static_cast<uint32_t>(fields.number());
    entry.modified = static_cast<int64_t>(fields.number());
    entry.accessed = static_cast<int64_t>(fields.number());
    entry.created = static_cast<int64_t>(fields.number());
    entry.dataHash = fields.bytes().toByteArray();
    const QByteArrayView link = fields.bytes();
    // An empty link reads back as a null target.
    if (!link.isEmpty())
        entry.linkTarget = QString(reinterpret_cast<const QChar*>(link.data()), link.size() / 2);
    entry.encryptionKey = fields.bytes().toByteArray();
    return entry;
}

qsizetype BackupManifest::heldBytes() const
{
    // An estimate for the log line: the vectors and blocks by capacity, plus each domain string
    // twice with an allowance of 32 per copy.
    qsizetype bytes = static_cast<qsizetype>(m_packed.size() * sizeof(Packed)
                                             + m_order.capacity() * sizeof(uint32_t)
                                             + m_slots.capacity() * sizeof(uint32_t));
    for (const QByteArray& block : m_blocks)
        bytes += block.capacity();
    for (const QString& domain : m_domains)
        bytes += 2 * (domain.capacity() + 32); // the table's copy, the hash's key shared
    return bytes;
}

bool BackupManifest::accept(BackupManifestEntry* entry)
{
    // A domain's own folder has an empty path and names nothing to read.
    if (entry->kind == BackupManifestEntry::Kind::Directory && entry->relativePath.isEmpty())
        return false;
    // A domain's own folder (a directory with an empty path) is dropped without being counted as
    // refused.
    if (!isSafeDomain(entry->domain) || !BackupPathRules::isSafeRelativePath(entry->relativePath)
        || !BackupPathRules::isFileIdentifier(entry->fileID)) {
        ++m_refused;
        // A file a reader may ask for by its sound name is told as refused,
        // not as missing.
        constexpr qsizetype kMostKept = 4096;
        // A reason is kept only when the domain and path are themselves sound, so the file ID was
        // at fault, and at most 4096 are kept. Each is keyed "domain/path", as refusalOf looks it
        // up.
        if (isSafeDomain(entry->domain) && BackupPathRules::isSafeRelativePath(entry->relativePath)
            && m_refusals.size() < kMostKept)
            m_refusals.insert(entry->domain + QLatin1Char('/') + entry->relativePath,
                              QStringLiteral("its entry leads outside the backup folder"));
        return false;
    }
    // The ID is lowercased before backupFile is built from it, so stored paths use lowercase hex.
    entry->fileID = entry->fileID.toLower();
    entry->backupFile = m_generation == Generation::ManifestDb
        ? entry->fileID.left(2) + QLatin1Char('/') + entry->fileID
        : entry->fileID;
    return true;
}

QString BackupManifest::refusalOf(const QString& domain, const QString& relativePath) const
{
    // With no refusals kept, no key needs to be built.
    if (m_refusals.isEmpty())
        return {};
    return m_refusals.value(domain + QLatin1Char('/') + relativePath);
}

bool BackupManifest::readMbdb(QString* error)
{
    const QString path = m_folder + QLatin1Char('/') + kManifestMbdb;
    QELBinaryFileHandle file(path);
    if (!file.isOpen()) {
        *error = QStringLiteral("Cannot open %1.").arg(path);
        return false;
    }
    if (!MbdbFormat::readHeader(file)) {
        m_damaged = true;
        *error = QStringLiteral("%1 is not a backup manifest (no \"mbdb\" header).").arg(path);
        return false;
    }
    MbdbRecord record;
    for (;;) {
        // The record's start offset is noted for the message on a truncated record.
        const uint64_t recordStart = file.position();
        const MbdbFormat::ReadResult result = MbdbFormat::readRecord(file, &record);
        if (result == MbdbFormat::ReadResult::End)
            break;
        if (result == MbdbFormat::ReadResult::Truncated) {
            m_damaged = true;
            *error = QStringLiteral(
                         "%1 is damaged: the record at byte %2 runs past the end of the file.")
                         .arg(path)
                         .arg(recordStart);
            return false;
        }
        // The row is counted before the check for a missing domain or path, so such rows count
        // toward the limit too.
        if (!countRow(path, error))
            return false;
        if (!record.domain || !record.path) {
            ++m_refused;
            continue;
        }
        BackupManifestEntry entry;
        entry.domain = *record.domain;
        entry.relativePath = *record.path;
        // mbdb records carry no file ID here: it is computed from the domain and path.
        entry.fileID = QELDeviceBackupBrowser::fileIdentifier(entry.domain, entry.relativePath);
        entry.mode = record.mode;
        entry.kind = kindOfMode(record.mode);
        // An unsigned size above INT64_MAX is capped there.
        entry.size = static_cast<int64_t>(std::min<uint64_t>(record.size, uint64_t(INT64_MAX)));
        entry.userID = record.userID;
        entry.groupID = record.groupID;
        entry.modified = record.modified;
        entry.accessed = record.accessed;
        entry.created = record.created;
        entry.protectionClass = record.protectionClass;
        entry.dataHash = record.dataHash.value_or(QByteArray());
        entry.linkTarget = record.linkTarget.value_or(QString());
        // Of an encrypted backup (iOS 9 and older): the file's protection
        // class (4 bytes, little-endian) and its wrapped key.
        entry.encryptionKey = record.encryptionKey.value_or(QByteArray());
        if (!add(entry, path, error))
            return false;
    }
    return true;
}

bool BackupManifest::readManifestDb(const QString& path, bool decrypted, QString* error)
{
    QString reason;
    int opened = SQLITE_OK;
    // opened receives SQLite's result code even when the open fails.
    QELSQLiteDatabase db = QELSQLiteDatabase::openReadOnly(path, &reason, &opened);
    // An encrypted Manifest.db reads as a file that is not a database.
    if (!db.isOpen() && opened != SQLITE_NOTADB) {
        // A schema that is damaged, or whose read ran past its time limit or
        // over pages that repeat; not a file that could not be opened.
        switch (opened & 0xFF) {
        // `& 0xFF` reduces an extended result code to its primary code; only these mark the
        // manifest as damaged, and other failures (a file that cannot be opened) do not.
        case SQLITE_CORRUPT:
        case SQLITE_INTERRUPT:
        case SQLITE_FORMAT:
        case SQLITE_TOOBIG:
        case SQLITE_ERROR:
            m_damaged = true;
            break;
        default:
            break;
        }
        *error = reason;
        return false;
    }
    // Say what is wrong, so a damaged backup is told apart from an encrypted one.
    QFile file(path);
    // The first 16 bytes of an SQLite file are "SQLite format 3" and a NUL; the 16-byte literal
    // includes that NUL.
    const bool sqliteHeader =
        file.open(QIODevice::ReadOnly) && file.read(16) == QByteArray("SQLite format 3", 16);
    if (!db.isOpen() || !sqliteHeader) {
        // The decrypted copy, or a manifest the backup tool's own scheme left
        // in the clear, is no database because its file is damaged: no
        // password would make it one.
        const QVariantMap plist =
            Plist::readFile(m_folder + QStringLiteral("/Manifest.plist")).toMap();
        // The manifest counts as encrypted only when this is not a decrypted copy, Manifest.plist
        // says IsEncrypted, and the plist lacks kToolEncryptionKey.
        const bool encrypted = !decrypted && plist.value(QStringLiteral("IsEncrypted")).toBool()
            && !plist.contains(kToolEncryptionKey);
        m_damaged = !encrypted;
        *error = encrypted
            ? QStringLiteral("%1 is encrypted: the backup was made with a password.").arg(path)
            : decrypted
            ? QStringLiteral("%1/%2 is damaged: it does not decrypt to an SQLite database.")
                  .arg(m_folder, kManifestDb)
            : QStringLiteral("%1 is not an SQLite database: the file is damaged.").arg(path);
        return false;
    }
    // A missing table or column is reported without marking the manifest damaged.
    if (!QELSQLiteHelper::doesDatabaseContainTable(db.handle(), QStringLiteral("Files"))) {
        *error = QStringLiteral("%1 is not a backup manifest database: it has no \"Files\" table.")
                     .arg(path);
        return false;
    }
    for (const char* column : {"fileID", "domain", "relativePath", "flags"}) {
        if (!QELSQLiteHelper::doesDatabaseContainTableWithColumnNamed(
                db.handle(), QStringLiteral("Files"), QString::fromLatin1(column))) {
            *error =
                QStringLiteral("%1 is not a backup manifest database: its \"Files\" table has no "
                               "\"%2\" column.")
                    .arg(path, QString::fromLatin1(column));
            return false;
        }
    }
    // When the file column is missing, NULL is selected in its place, so column 4 always exists
    // and gives an empty blob that readFileProperties ignores.
    const bool hasFile = QELSQLiteHelper::doesDatabaseContainTableWithColumnNamed(
        db.handle(), QStringLiteral("Files"), QStringLiteral("file"));
    // In the table's order: buildIndex() sorts what it keeps.
    QELSQLiteStatement statement(
        db.handle(),
        hasFile ? QStringLiteral("SELECT fileID, domain, relativePath, flags, file FROM Files")
                : QStringLiteral("SELECT fileID, domain, relativePath, flags, NULL FROM Files"));
    if (!statement.isPrepared()) {
        m_damaged = true;
        *error = QStringLiteral("Cannot read %1: %2.").arg(path, statement.errorMessage());
        return false;
    }
    QString refusal;
    // Returning false stops the rows. A stop from countRow or add leaves its reason in `refusal`,
    // which is told apart from an SQLite failure below.
    const bool read = statement.forEachRow([&](const QELSQLiteStatement& row) {
        if (!countRow(path, &refusal))
            return false;
        BackupManifestEntry entry;
        entry.fileID = row.storedText(0);
        entry.domain = row.storedText(1);
        entry.relativePath = row.storedText(2);
        const qint64 flags = row.int64(3);
        // Manifest.db flags: 1 is a file, 2 a directory, 4 a symbolic link; any other value is
        // Other.
        entry.kind = flags == 1 ? BackupManifestEntry::Kind::File
            : flags == 2        ? BackupManifestEntry::Kind::Directory
            : flags == 4        ? BackupManifestEntry::Kind::SymbolicLink
                                : BackupManifestEntry::Kind::Other;
        readFileProperties(row.blob(4), &entry);
        // A name holding a NUL is refused and counted, not added.
        if (entry.relativePath.contains(QChar(0)) || entry.domain.contains(QChar(0))) {
            ++m_refused;
            return true;
        }
        return add(entry, path, &refusal);
    });
    // The limits' reason is checked first, because their stop also ends forEachRow with false.
    if (!refusal.isEmpty()) {
        *error = refusal;
        return false;
    }
    if (!read) {
        m_damaged = true;
        // The statement's own reason: the connection's is "not an error" once
        // a read ended at the row bound, which no SQLite call saw fail.
        *error = QStringLiteral("Cannot read %1: %2.").arg(path, statement.errorMessage());
        return false;
    }
    return true;
}

std::optional<BackupManifestEntry> BackupManifest::find(const QString& domain,
                                                        const QString& relativePath) const
{
    const auto domainID = m_domainIDs.constFind(domain);
    // An unknown domain, or a manifest with no index built, finds nothing.
    if (domainID == m_domainIDs.constEnd() || m_slots.empty())
        return std::nullopt;
    QByteArray path;
    // The name is encoded as add() stored it, so a UTF-16 name never matches its UTF-8 form.
    const bool utf16 = nameBytes(relativePath, &path);
    const size_t mask = m_slots.size() - 1;
    // Probes from the hash slot until a match or an empty slot; at most half the slots are taken,
    // so the loop ends.
    for (size_t slot = slotHash(*domainID, utf16, path) & mask;; slot = (slot + 1) & mask) {
        const uint32_t taken = m_slots[slot];
        if (taken == 0)
            return std::nullopt;
        const Packed& packed = m_packed[taken - 1];
        if (packed.domain == *domainID && bool(packed.flags & kPathIsUtf16) == utf16
            && pathBytes(packed) == QByteArrayView(path))
            return unpack(packed);
    }
}

std::vector<BackupManifestEntry> BackupManifest::filesInDomain(const QString& domain) const
{
    std::vector<BackupManifestEntry> files;
    const auto domainID = m_domainIDs.constFind(domain);
    if (domainID == m_domainIDs.constEnd())
        return files;
    // Only plain files are listed, in the order at() gives, by a scan over every entry.
    const auto file = static_cast<uint8_t>(BackupManifestEntry::Kind::File);
    for (size_t position = 0; position < m_packed.size(); ++position) {
        const Packed& packed = at(position);
        if (packed.domain == *domainID && (packed.flags & kKindMask) == file)
            files.push_back(unpack(packed));
    }
    return files;
}

QString BackupManifest::storedFilePath(const BackupManifestEntry& entry) const
{
    // The manifest's absolute folder joined with the entry's backupFile.
    return m_folder + QLatin1Char('/') + entry.backupFile;
}

bool BackupManifest::storedFilesBeginWith(const QByteArray& magic) const
{
    // Only the first file with data whose stored copy opens is checked; files that are empty or do
    // not open are passed over.
    for (size_t position = 0; position < entryCount(); ++position) {
        const BackupManifestEntry file = entry(position);
        if (file.kind != BackupManifestEntry::Kind::File || file.size == 0)
            continue;
        QFile stored(storedFilePath(file));
        if (!stored.open(QIODevice::ReadOnly))
            continue;
        // The answer rests on that one file's first bytes; with no such file it is false.
        return stored.read(magic.size()) == magic;
    }
    return false;
}
