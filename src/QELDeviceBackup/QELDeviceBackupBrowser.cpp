/*
 * Reads the older backup format's file lists and runs the backup tool on single files. The
 * manifest reader maps each domain's paths to their uppercase SHA-1 identifiers. The index reader
 * pairs each fixed-size index entry with the domain and path stored at its offset in the manifest.
 * The argument builders and toolOptions feed the three tool runs: a password test in a scratch
 * folder that is removed afterwards, the extraction of a file with its "-wal" and "-shm"
 * companions, and asking the tool for a file's stored name.
 */
#include "QELDeviceBackupBrowser.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QtEndian>

#include "BackupPathRules.h"
#include "BackupToolRunner.h"
#include "Clock.h"
#include "EncryptedBackup.h"
#include "Locations.h"
#include "Log.h"
#include "MbdbFormat.h"
#include "QELBinaryFileHandle.h"

namespace {

QELDeviceBackupBrowser::DomainTable readManifest(const QString& path)
{
    QELDeviceBackupBrowser::DomainTable table;
    QELBinaryFileHandle file(path);
    // A file that cannot be opened or has a bad header yields an empty table rather than an error.
    if (!file.isOpen() || !MbdbFormat::readHeader(file))
        return table;
    MbdbRecord record;
    // Reading stops at the first result that is not a whole record, so a truncated manifest still
    // gives the records before the cut.
    while (MbdbFormat::readRecord(file, &record) == MbdbFormat::ReadResult::Record) {
        // A record without a domain or a path has no identifier to compute, so it is left out.
        if (!record.domain || !record.path)
            continue;
        table[*record.domain].insert(
            *record.path,
            QELDeviceBackupBrowser::_hashString(*record.domain + QLatin1Char('-') + *record.path));
    }
    file.closeFile();
    return table;
}

// The index-side string: "n/a" for an absent one, std::nullopt when the field
// runs past the end of the manifest.
std::optional<QString> readIndexString(QELBinaryFileHandle& file)
{
    bool truncated = false;
    const std::optional<QByteArray> bytes = MbdbFormat::readField(file, &truncated);
    // A field cut short by the end of the file makes the whole record unusable, unlike an absent
    // field.
    if (truncated)
        return std::nullopt;
    if (!bytes)
        return QStringLiteral("n/a");
    // A present field that does not decode as text also reads as "n/a".
    return MbdbFormat::decodeString(bytes).value_or(QStringLiteral("n/a"));
}

std::optional<QELDeviceBackupBrowser::RecordTable> readIndex(const QString& indexPath,
                                                             const QString& manifestPath)
{
    QELBinaryFileHandle index(indexPath);
    QELBinaryFileHandle manifest(manifestPath);
    // Ten bytes is the least a valid index holds: a 4-byte tag, a 2-byte version that must be 2,
    // and a 4-byte entry count.
    if (index.bytesLeft() < 10 || index.readStringOfLength(4) != QLatin1String("mbdx")
        || index.readUInt16() != 2)
        return std::nullopt;
    if (manifest.bytesLeft() < static_cast<uint64_t>(MbdbFormat::kHeaderSize)
        || manifest.readStringOfLength(4) != QLatin1String("mbdb"))
        return std::nullopt;
    // Only the manifest's tag is checked; the next two bytes are passed over unread.
    manifest.skipBytes(2);
    const QByteArray countBytes = index.readDataOfLength(4);
    const uint32_t count = qFromBigEndian<uint32_t>(countBytes.constData());

    QELDeviceBackupBrowser::RecordTable table;
    // Each entry holds a 20-byte identifier (kept as 40 hex digits), a 4-byte big-endian offset
    // and a 2-byte mode.
    constexpr int kEntrySize = 26;
    // A count larger than the file holds reads the whole entries there are.
    for (uint32_t i = 0; i < count && index.bytesLeft() >= static_cast<uint64_t>(kEntrySize); ++i) {
        const QByteArray entry = index.readDataOfLength(kEntrySize);
        const auto* bytes = reinterpret_cast<const uchar*>(entry.constData());
        QELBackupFileRecord record;
        record.setBackupPath(QString::fromLatin1(entry.left(20).toHex()));
        record.setOffset(qFromBigEndian<int32_t>(bytes + 20));
        record.setMode(qFromBigEndian<uint16_t>(bytes + 24));

        // An offset outside the manifest names no record.
        const qint64 position = qint64(record.offset()) + MbdbFormat::kHeaderSize;
        if (record.offset() < 0 || static_cast<uint64_t>(position) >= manifest.size())
            continue;
        manifest.setPosition(static_cast<uint64_t>(position));
        const std::optional<QString> domain = readIndexString(manifest);
        // The path is read only when the domain was read whole; a truncated domain skips the
        // entry.
        const std::optional<QString> path = domain ? readIndexString(manifest) : std::nullopt;
        if (!path)
            continue;
        record.setDomain(*domain);
        record.setSourcePath(*path);

        // Entries whose mode lacks the 0x8000 bit, and absolute paths, are dropped.
        if (!(record.mode() & 0x8000) || record.sourcePath().startsWith(QLatin1Char('/')))
            continue;
        // The table is keyed by the last path segment, e.g. "Library/SMS/sms.db" gives "sms.db".
        const QString name = record.sourcePath().section(QLatin1Char('/'), -1);
        // When two entries share a file name, the first one in the index is kept.
        if (!table.contains(name))
            table.insert(name, record);
    }
    index.closeFile();
    manifest.closeFile();
    return table;
}

QString readFieldAsText(QELBinaryFileHandle& file, bool data)
{
    bool truncated = false;
    const std::optional<QByteArray> bytes = MbdbFormat::readField(file, &truncated);
    // An absent or truncated field gives a null string.
    if (!bytes)
        return {};
    if (data)
        return QStringLiteral("");
    return MbdbFormat::decodeString(bytes).value_or(QString());
}

} // namespace

QString QELDeviceBackupBrowser::_hashString(const QString& text)
{
    // Yields 40 uppercase hex digits of the SHA-1 of the UTF-8 text.
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex().toUpper());
}

QString QELDeviceBackupBrowser::fileIdentifier(const QString& domain, const QString& relativePath)
{
    // The same hash in lowercase, over "domain-relativePath".
    return _hashString(domain + QLatin1Char('-') + relativePath).toLower();
}

QString QELDeviceBackupBrowser::_readStringFromFileHandle(QELBinaryFileHandle& file)
{
    return readFieldAsText(file, false);
}

QString QELDeviceBackupBrowser::_readDataHashFromFileHandle(QELBinaryFileHandle& file)
{
    return readFieldAsText(file, true);
}

QString QELDeviceBackupBrowser::_getStringFromFileHandle(QELBinaryFileHandle& file)
{
    // Unlike readIndexString, a truncated field also comes back as "n/a".
    return readIndexString(file).value_or(QStringLiteral("n/a"));
}

QELDeviceBackupBrowser::DomainTable QELDeviceBackupBrowser::readManifestFile(const QString& path)
{
    return readManifest(path);
}

std::optional<QELDeviceBackupBrowser::RecordTable> QELDeviceBackupBrowser::readIndexFiles(
    const QString& indexPath, const QString& manifestPath)
{
    return readIndex(indexPath, manifestPath);
}

namespace {

bool takesDomainArgument(const QString& domain)
{
    // A null domain or "HomeDomain" adds no -D option; an empty but non-null domain still adds
    // "-D" with an empty value.
    return !domain.isNull() && domain != QLatin1String("HomeDomain");
}

} // namespace

QStringList QELDeviceBackupBrowser::passwordTestArguments(const QString& path,
                                                          const QString& deviceID,
                                                          const QString& domain)
{
    // The option order here (-s before -D) differs from singleExtractionArguments, which puts -D
    // first.
    QStringList arguments{QStringLiteral("--extract"), path, QStringLiteral("-s"), deviceID};
    if (takesDomainArgument(domain))
        arguments << QStringLiteral("-D") << domain;
    return arguments;
}

QStringList QELDeviceBackupBrowser::singleExtractionArguments(const QString& path,
                                                              const QString& deviceID,
                                                              const QString& domain)
{
    // E.g. path "Library/SMS/sms.db", device "X", domain "MediaDomain" give --extract
    // Library/SMS/sms.db -D MediaDomain -s X.
    QStringList arguments{QStringLiteral("--extract"), path};
    if (takesDomainArgument(domain))
        arguments << QStringLiteral("-D") << domain;
    arguments << QStringLiteral("-s") << deviceID;
    return arguments;
}

QStringList QELDeviceBackupBrowser::fileNameArguments(const QString& path, const QString& deviceID,
                                                      const QString& domain)
{
    QStringList arguments{QStringLiteral("--filename"), path, QStringLiteral("-s"), deviceID};
    if (takesDomainArgument(domain))
        arguments << QStringLiteral("-D") << domain;
    return arguments;
}

BackupToolRunner::Options QELDeviceBackupBrowser::toolOptions(
    const QString& deviceID, const std::optional<QString>& password, BackupKeyCache& keys)
{
    BackupToolRunner::Options options;
    options.password = password;
    // The tool reads the backup in the backup root under the device's name.
    if (password && BackupPathRules::isPlainFileName(deviceID))
        options.passwordKey = EncryptedBackup::passwordKeyFor(
            Locations::backupRoot() + QLatin1Char('/') + deviceID, *password, keys);
    return options;
}

QELDeviceBackupBrowser::PasswordTestResult QELDeviceBackupBrowser::
    TestExtractSingleFileFromReleativePathForDeviceIDWithPasswordFromDomain(
        const QString& path, const QString& deviceID, const std::optional<QString>& password,
        const QString& domain, const BackupToolSettings& tool)
{
    // The test file is decrypted device data: it goes to a private folder
    // that is removed at once, never into the backup root.
    const QString scratch = Locations::makeScratchFolder(QStringLiteral("password-test"));
    // Without a scratch folder the test is not run at all.
    if (scratch.isEmpty())
        return PasswordTestResult::Failed;
    BackupToolRunner::Options options = toolOptions(deviceID, password, tool.keyCache());
    options.extractTo = scratch;
    options.timeLimit = kPasswordTestTimeLimit;
    const BackupToolRunner::Result result = BackupToolRunner::run(
        tool.resolvedExecutablePath(), passwordTestArguments(path, deviceID, domain), options);
    // The folder is removed before any result is looked at, so every outcome leaves no decrypted
    // file behind.
    QDir(scratch).removeRecursively();
    // A timeout is checked first, since a run that was stopped also fails.
    if (result.timedOut) {
        qCWarning(lcOrvane) << "The backup password test did not end in time";
        return PasswordTestResult::TimedOut;
    }
    if (result.succeeded())
        return PasswordTestResult::Passed;
    // Only a run that started can report a wrong password through its exit code.
    if (result.started && result.exitCode == BackupToolRunner::kExitWrongPassword)
        return PasswordTestResult::WrongPassword;
    const QString said = QString::fromLocal8Bit(result.standardError);
    qCWarning(lcOrvane).noquote() << "The backup password test failed:" << said.trimmed();
    for (const char* damage : {"Manifest.plist", "key bag", "BackupKeyBag", "ManifestKey"}) {
        // Every phrase check requires a started run, so a tool that never ran ends as Failed.
        // Key-bag phrases are tested before manifest ones, so an error naming both counts as
        // Unreadable.
        if (result.started && said.contains(QLatin1String(damage), Qt::CaseInsensitive))
            return PasswordTestResult::Unreadable;
    }
    // Trying again reads the same damaged list of files.
    for (const char* damage : {"Manifest.mbdb", "Manifest.db", "no backup manifest"}) {
        if (result.started && said.contains(QLatin1String(damage), Qt::CaseInsensitive))
            return PasswordTestResult::ManifestDamaged;
    }
    return PasswordTestResult::Failed;
}

bool QELDeviceBackupBrowser::ExtractDataBySingleRelativePathForDeviceIDWithPasswordFromDomain(
    const QString& path, const QString& deviceID, const std::optional<QString>& password,
    const QString& domain, const QString& folder, const BackupToolSettings& tool,
    BackupToolRunner::Result* run)
{
    BackupToolRunner::Options options = toolOptions(deviceID, password, tool.keyCache());
    options.extractTo = folder;
    // Standard error is kept only when the caller asked for the run's result.
    options.keepStandardError = run != nullptr;
    const BackupToolRunner::Result result = BackupToolRunner::run(
        tool.resolvedExecutablePath(), singleExtractionArguments(path, deviceID, domain), options);
    if (run)
        *run = result;
    return result.succeeded();
}

std::optional<QStringList> QELDeviceBackupBrowser::
    ExtractDataByRelativePathForDeviceIDWithPasswordFromDomain(
        const QString& path, const QString& deviceID, const std::optional<QString>& password,
        const QString& domain, const BackupToolSettings& tool)
{
    // An empty path gives std::nullopt; a failed extraction of the file itself gives an empty list
    // instead.
    if (path.isEmpty())
        return std::nullopt;
    QStringList names;
    const QString name = path.section(QLatin1Char('/'), -1);
    if (!ExtractDataBySingleRelativePathForDeviceIDWithPasswordFromDomain(path, deviceID, password,
                                                                          domain, QString(), tool))
        return names;
    names << name;
    // Each companion is tried after a half-second pause. A missing companion is simply left out,
    // so the answer is e.g. {"sms.db", "sms.db-wal"}, with bare file names only.
    for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        Clock::sleepFor(std::chrono::milliseconds(500));
        if (ExtractDataBySingleRelativePathForDeviceIDWithPasswordFromDomain(
                path + suffix, deviceID, password, domain, QString(), tool))
            names << name + suffix;
    }
    return names;
}

QString QELDeviceBackupBrowser::GetBackupPathFromReleativePathForDeviceIDWithPasswordFromDomain(
    const QString& path, const QString& deviceID, const std::optional<QString>& password,
    const QString& domain, const BackupToolSettings& tool)
{
    BackupToolRunner::Options options = toolOptions(deviceID, password, tool.keyCache());
    options.keepStandardError = false;
    const BackupToolRunner::Result result = BackupToolRunner::run(
        tool.resolvedExecutablePath(), fileNameArguments(path, deviceID, domain), options);
    // Only a tool that could not start is logged; an unsuccessful run returns a null string
    // silently.
    if (!result.started) {
        qCWarning(lcOrvane) << "exe";
        return {};
    }
    if (!result.succeeded())
        return {};
    const QString name = QString::fromLatin1(result.standardOutput).trimmed();
    // The answer is joined to the backup folder: only a backup file name will do.
    if (!BackupPathRules::isBackupFileName(name))
        return {};
    return name;
}
