/*
 * Carries out the three reading commands, list, fileName and extract, on the folder of one device
 * under the backup root. Each opens the backup through BackupEncryption::open; on failure it
 * prints the error text and answers the status that failureStatus gives for a wrong password or
 * another failure. fileName and extract then look up one plain file entry through findFile.
 * extract also picks an output folder, refuses to replace anything but a regular file, copies the
 * content and sets the new file's mode from the record less userFileMask. That mask is 022 until
 * setUserFileMask is called, so the call has to come before extract for the user's own mask to
 * apply.
 */
#include "BackupReading.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "BackupEncryption.h"
#include "BackupPathRules.h"
#include "BackupStopSignals.h"
#include "DiskSpace.h"
#include "ToolOutput.h"

namespace {

// The device folder is the root joined with the device name from the command line, and the name is
// not checked here.
QString deviceFolder(const ToolCommandLine& line, const QString& backupRoot)
{
    return backupRoot + QLatin1Char('/') + line.device;
}

// The file of `relativePath` in `domain`, or a reason it cannot be read.
std::optional<BackupManifestEntry> findFile(const OpenedBackup& backup, const ToolCommandLine& line)
{
    // The path is checked before the manifest lookup, so a path that could lead outside a domain
    // gets its own message instead of "holds no".
    if (!BackupPathRules::isSafeRelativePath(line.relativePath)) {
        ToolOutput::error(
            QStringLiteral("\"%1\" is not a path within a backup domain.").arg(line.relativePath));
        return std::nullopt;
    }
    std::optional<BackupManifestEntry> entry = backup.manifest.find(line.domain, line.relativePath);
    if (!entry) {
        ToolOutput::error(
            QStringLiteral("The backup holds no %1 in %2.").arg(line.relativePath, line.domain));
        return std::nullopt;
    }
    // Folders and links are refused, so a caller can always treat the result as content to read.
    if (entry->kind != BackupManifestEntry::Kind::File) {
        ToolOutput::error(
            QStringLiteral("%1 in %2 is not a file.").arg(line.relativePath, line.domain));
        return std::nullopt;
    }
    return entry;
}

// Where an extracted file goes: the backup root, or ORVANE_EXTRACT_TO.
QString extractionFolder(const QString& backupRoot, QString* error)
{
    // When ORVANE_EXTRACT_TO is unset, the backup root is created if needed and used.
    if (!qEnvironmentVariableIsSet("ORVANE_EXTRACT_TO")) {
        if (!QDir().mkpath(backupRoot)) {
            *error = QStringLiteral("Cannot create the backup folder %1.").arg(backupRoot);
            return {};
        }
        return backupRoot;
    }
    const QString folder = qEnvironmentVariable("ORVANE_EXTRACT_TO");
    // A variable that is set but empty fails here too, because an empty path is not absolute.
    if (!QDir::isAbsolutePath(folder)) {
        *error = QStringLiteral("ORVANE_EXTRACT_TO must be an absolute path: %1").arg(folder);
        return {};
    }
    struct stat info {};
    // lstat rather than stat, so a link to a folder is refused instead of followed.
    if (lstat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        *error = QStringLiteral("ORVANE_EXTRACT_TO must name an existing folder (not a link): %1")
                     .arg(folder);
        return {};
    }
    // cleanPath drops a trailing "/" or "." parts, so joining the file name later gives a single
    // separator.
    return QDir::cleanPath(folder);
}

// Stays 022 until setUserFileMask replaces it.
unsigned userFileMask = 022;

// The permissions of an extracted file: its record's, less the user's mask;
// a record without any gives what a new file gets.
mode_t extractedMode(const BackupManifestEntry& entry)
{
    // Only the permission bits are kept. For example, a record mode of 0100644 gives 0644, which
    // mask 022 leaves as 0644; a record with no bits and mask 027 gives 0666 & ~027 = 0640.
    const unsigned recorded = entry.mode & 0777u;
    return mode_t((recorded != 0 ? recorded : 0666u) & ~userFileMask & 0777u);
}

} // namespace

namespace BackupReading {

// Only the permission bits of the mask are kept.
void setUserFileMask(unsigned mask) { userFileMask = mask & 0777u; }

int list(const ToolCommandLine& line, const QString& backupRoot)
{
    QString error;
    bool wrongPassword = false;
    const std::optional<OpenedBackup> backup =
        BackupEncryption::open(deviceFolder(line, backupRoot), line.password, line.passwordKey,
                               false, &error, &wrongPassword);
    if (!backup) {
        ToolOutput::error(error);
        return BackupEncryption::failureStatus(wrongPassword);
    }
    // Refused entries are only counted and reported; the listing goes on without them.
    if (backup->manifest.refusedEntryCount() > 0)
        ToolOutput::error(
            QStringLiteral(
                "Left out %1 entries of the manifest whose names could lead outside the backup.")
                .arg(backup->manifest.refusedEntryCount()));
    QByteArray text;
    for (const BackupManifestEntry& entry : backup->manifest.entries()) {
        // Only file entries are listed.
        if (entry.kind != BackupManifestEntry::Kind::File)
            continue;
        const QStringList fields{
            entry.backupFile,
            QString::number(entry.mode, 8),
            QString::number(entry.size),
            QString::number(entry.userID),
            QString::number(entry.groupID),
            QString::number(entry.modified),
            QString::number(entry.accessed),
            QString::number(entry.created),
            QString::number(entry.protectionClass),
            QStringLiteral("file"),
            QString::fromLatin1(entry.dataHash.toHex()),
            entry.domain,
            entry.relativePath,
        };
        text += fields.join(QLatin1Char(',')).toUtf8() + '\n';
        // The text is written in pieces of about 1 MiB, so a large manifest is never held whole in
        // memory; a failed piece ends the command with 1 at once.
        if (text.size() > (1 << 20)) {
            // A listing that cannot be written fails as the tool ends.
            if (!ToolOutput::raw(text))
                return 1;
            text.clear();
        }
    }
    // The rest, which may be empty, and its write result decide the status.
    return ToolOutput::raw(text) ? 0 : 1;
}

int fileName(const ToolCommandLine& line, const QString& backupRoot)
{
    QString error;
    bool wrongPassword = false;
    const std::optional<OpenedBackup> backup =
        BackupEncryption::open(deviceFolder(line, backupRoot), line.password, line.passwordKey,
                               false, &error, &wrongPassword);
    if (!backup) {
        ToolOutput::error(error);
        return BackupEncryption::failureStatus(wrongPassword);
    }
    const std::optional<BackupManifestEntry> entry = findFile(*backup, line);
    if (!entry)
        return 1;
    struct stat info {};
    // lstat, so a link in the stored file's place counts as missing just as an absent file does.
    if (lstat(QFile::encodeName(backup->manifest.storedFilePath(*entry)).constData(), &info) != 0
        || !S_ISREG(info.st_mode)) {
        ToolOutput::error(QStringLiteral("The backup lacks the stored file %1 of %2.")
                              .arg(entry->backupFile, entry->relativePath));
        return 1;
    }
    return ToolOutput::out(entry->backupFile) ? 0 : 1;
}

int extract(const ToolCommandLine& line, const QString& backupRoot)
{
    // The last component becomes the output file's name, so it must be a plain file name as well
    // as part of a safe path.
    const QString name = BackupPathRules::lastComponent(line.relativePath);
    if (!BackupPathRules::isPlainFileName(name)
        || !BackupPathRules::isSafeRelativePath(line.relativePath)) {
        ToolOutput::error(
            QStringLiteral("\"%1\" is not a path within a backup domain.").arg(line.relativePath));
        return 1;
    }
    QString error;
    bool wrongPassword = false;
    const std::optional<OpenedBackup> backup =
        BackupEncryption::open(deviceFolder(line, backupRoot), line.password, line.passwordKey,
                               true, &error, &wrongPassword);
    if (!backup) {
        ToolOutput::error(error);
        return BackupEncryption::failureStatus(wrongPassword);
    }
    const std::optional<BackupManifestEntry> entry = findFile(*backup, line);
    if (!entry)
        return 1;
    const QString folder = extractionFolder(backupRoot, &error);
    if (folder.isEmpty()) {
        ToolOutput::error(error);
        return 1;
    }
    const QString target = folder + QLatin1Char('/') + name;
    struct stat info {};
    // A missing target or an existing regular file goes ahead; a folder, link or other kind of
    // file there is refused.
    if (lstat(QFile::encodeName(target).constData(), &info) == 0 && !S_ISREG(info.st_mode)) {
        ToolOutput::error(
            QStringLiteral("Will not replace %1, which is not a plain file.").arg(target));
        return 1;
    }
    BackupStopSignals::signalPoint("extracting");
    if (!backup->copyContent(*entry, target, &error)) {
        // The file is written under a temporary name: what was at the
        // target is left as it was.
        if (DiskSpace::isFull(folder, entry->size))
            error = QStringLiteral("Cannot extract %1: the disk is full; %2 has no room for its "
                                   "%3 bytes.")
                        .arg(line.relativePath, folder)
                        .arg(entry->size);
        // The message is copyContent's own, unless the folder has no room for the entry's recorded
        // size, in which case the disk-full message replaces it.
        ToolOutput::error(error);
        return 1;
    }
    ::chmod(QFile::encodeName(target).constData(), extractedMode(*entry));
    // Reported only after the copy succeeded and the mode was set.
    ToolOutput::out(QStringLiteral("Extracted %1 to %2").arg(line.relativePath, target));
    return 0;
}

} // namespace BackupReading
