#include "BackupEncryption.h"

#include <cerrno>

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "BackupToolRunner.h"
#include "Plist.h"
#include "ToolOutput.h"

namespace {

bool isStoredRegularFile(const QString& path)
{
    struct stat info {};
    return lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// Nothing at all, not even a link, is at the path.
bool isAbsent(const QString& path)
{
    struct stat info {};
    return lstat(QFile::encodeName(path).constData(), &info) != 0 && errno == ENOENT;
}

} // namespace

bool OpenedBackup::copyContent(const BackupManifestEntry& entry, const QString& target,
                               QString* error) const
{
    const QString stored = manifest.storedFilePath(entry);
    if (entry.size == 0 && isAbsent(stored)) {
        // Devices store no file for an empty one: it is present, and empty.
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly) || !out.commit()) {
            *error = QStringLiteral("Cannot write %1: %2").arg(target, out.errorString());
            return false;
        }
        return true;
    }
    if (!isStoredRegularFile(stored)) {
        *error = QStringLiteral("The backup lacks the stored file %1 of %2 in %3.")
                     .arg(entry.backupFile, entry.relativePath, entry.domain);
        return false;
    }
    if (deviceEncryption)
        return deviceEncryption->decryptEntry(entry, target, error) == BackupCrypto::FileResult::Ok;
    if (cipher)
        return cipher->decryptFile(stored, target, entry.fileID, error);
    QFile in(stored);
    QSaveFile out(target);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read %1: %2").arg(stored, in.errorString());
        return false;
    }
    if (!out.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("Cannot write %1: %2").arg(target, out.errorString());
        return false;
    }
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty() || out.write(chunk) != chunk.size()) {
            out.cancelWriting();
            *error = QStringLiteral("Cannot copy %1 to %2.").arg(stored, target);
            return false;
        }
    }
    // QSaveFile's commit loses the error of its last buffered write: on a
    // disk that filled up, it would name a copy cut short.
    if (!out.flush() || !out.commit()) {
        *error = QStringLiteral("Cannot write %1: %2").arg(target, out.errorString());
        return false;
    }
    return true;
}

namespace BackupEncryption {

namespace {

// Whether one of the first few stored files with content (of a size read
// at once) passes its check under `cipher`: a damaged file among them does
// not make the right password wrong.
bool passesAStoredFile(const BackupManifest& manifest, const BackupCipher& cipher)
{
    constexpr int kFilesTried = 3;
    constexpr qint64 kLargestTried = 64 << 20;
    int tried = 0;
    for (size_t position = 0; position < manifest.entryCount() && tried < kFilesTried; ++position) {
        const BackupManifestEntry entry = manifest.entry(position);
        if (entry.kind != BackupManifestEntry::Kind::File || entry.size <= 0
            || entry.size > kLargestTried)
            continue;
        ++tried;
        if (cipher.authenticates(manifest.storedFilePath(entry), entry.fileID))
            return true;
    }
    return false;
}

} // namespace

int failureStatus(bool wrongPassword)
{
    return wrongPassword ? BackupToolRunner::kExitWrongPassword : 1;
}

std::optional<OpenedBackup> open(const QString& folder, const std::optional<QString>& password,
                                 const QByteArray& passwordKey, bool needContent, QString* error,
                                 bool* wrongPassword)
{
    bool ignored = false;
    bool& refused = wrongPassword ? *wrongPassword : ignored;
    refused = false;
    if (!QFileInfo(folder).isDir()) {
        *error = QStringLiteral("There is no backup in %1.").arg(folder);
        return std::nullopt;
    }
    const QString manifestPlistPath = folder + QStringLiteral("/Manifest.plist");
    QString manifestPlistError;
    const QVariant manifestPlistValue = Plist::readFile(manifestPlistPath, &manifestPlistError);
    // Only Manifest.plist says that a backup is encrypted. One that is there
    // but damaged leaves the backup read as a plain one, which is said rather
    // than passed over: a device-encrypted backup then fails to read.
    if (QFileInfo::exists(manifestPlistPath)
        && manifestPlistValue.typeId() != QMetaType::QVariantMap)
        ToolOutput::error(
            QStringLiteral("warning: the backup's Manifest.plist cannot be read (%1); "
                           "the backup is read as not encrypted.")
                .arg(manifestPlistError.isEmpty() ? QStringLiteral("not a dictionary")
                                                  : manifestPlistError));
    const QVariantMap manifestPlist = manifestPlistValue.toMap();
    const QVariant isEncrypted = manifestPlist.value(QStringLiteral("IsEncrypted"));
    const bool encrypted = isEncrypted.typeId() == QMetaType::Bool ? isEncrypted.toBool()
                                                                   : isEncrypted.toLongLong() == 1;
    const QVariantMap description = manifestPlist.value(kDescriptionKey).toMap();

    const bool clearManifest =
        BackupManifest::generationOf(folder) == BackupManifest::Generation::Mbdb;
    const bool noPassword = !password && passwordKey.isEmpty();
    // The manifest of iOS 9 and older is in the clear: it lists without the password.
    if (encrypted && description.isEmpty() && !(clearManifest && noPassword && !needContent)) {
        // The device encrypted it: without the password not even the
        // manifest (of iOS 10 and later) or the files (of iOS 9 and older)
        // can be read.
        if (noPassword) {
            refused = true;
            *error = QStringLiteral("This backup is encrypted: its password is needed (give it in "
                                    "ORVANE_BACKUP_PASSWORD).");
            return std::nullopt;
        }
        std::optional<EncryptedBackup> opened;
        const EncryptedBackup::Status status = passwordKey.isEmpty()
            ? EncryptedBackup::open(folder, *password, &opened, error)
            : EncryptedBackup::openWithPasswordKey(folder, passwordKey, &opened, error);
        switch (status) {
        case EncryptedBackup::Status::Opened:
            break;
        case EncryptedBackup::Status::WrongPassword:
            refused = true;
            return std::nullopt;
        case EncryptedBackup::Status::Unreadable:
            return std::nullopt;
        }
        OpenedBackup backup{opened->manifest(), true, std::nullopt, std::move(opened)};
        return backup;
    }
    std::optional<BackupManifest> manifest = BackupManifest::load(folder, error);
    if (!manifest)
        return std::nullopt;
    // Files this tool encrypted are never handed out as they are stored when
    // a damaged Manifest.plist no longer says so (nor gives their key).
    if (!encrypted && manifestPlistValue.typeId() != QMetaType::QVariantMap
        && manifest->storedFilesBeginWith(BackupCipher::magic())) {
        *error = QStringLiteral("The backup's Manifest.plist cannot be read, so its encrypted "
                                "files cannot be decrypted.");
        return std::nullopt;
    }
    OpenedBackup backup{std::move(*manifest), encrypted, std::nullopt, std::nullopt};
    if (!encrypted)
        return backup;
    if (password) {
        backup.cipher = BackupCipher::unlock(description, *password, error, &refused);
        if (!backup.cipher && refused) {
            // A damaged verifier refuses every password: one whose key
            // passes a stored file's own check is right all the same.
            QString ignored;
            std::optional<BackupCipher> derived =
                BackupCipher::derive(description, *password, &ignored);
            if (derived && passesAStoredFile(backup.manifest, *derived)) {
                ToolOutput::error(QStringLiteral("warning: the password check in the backup's "
                                                 "Manifest.plist is damaged; the password was "
                                                 "checked against the backup's files."));
                backup.cipher = std::move(derived);
                refused = false;
                error->clear();
            }
        }
        if (!backup.cipher)
            return std::nullopt;
    } else if (needContent) {
        refused = true;
        *error = QStringLiteral("This backup is encrypted: its password is needed (give it in "
                                "ORVANE_BACKUP_PASSWORD).");
        return std::nullopt;
    }
    return backup;
}

} // namespace BackupEncryption
