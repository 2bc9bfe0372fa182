/*
 * Opens a backup that its device encrypted, then decrypts its files one at a time. It reads the
 * key bag from Manifest.plist and unlocks it, either with a password (through the key cache when
 * one is given) or with a password key derived earlier. Then it loads the manifest: an
 * Mbdb-generation manifest is read as it is stored, while a newer Manifest.db is decrypted under
 * the bag-unwrapped ManifestKey into a scratch folder, loaded, and removed. open and
 * openWithPasswordKey differ only in the unlocker they pass to openWith. The resulting object
 * keeps the bag and the manifest, so decryptEntry can unwrap each file's own key.
 */
#include "EncryptedBackup.h"

#include <cerrno>

#include <QDir>
#include <QFileInfo>

#include "Locations.h"
#include "Plist.h"

namespace {

const QString kKeyBag = QStringLiteral("BackupKeyBag");
const QString kManifestKey = QStringLiteral("ManifestKey");

} // namespace

EncryptedBackup::EncryptedBackup(BackupKeyBag bag, BackupManifest manifest)
    : m_bag(std::move(bag))
    , m_manifest(std::move(manifest))
{
}

// Only the presence of the BackupKeyBag entry counts; IsEncrypted is not consulted here.
bool EncryptedBackup::isDeviceEncrypted(const QVariantMap& manifestPlist)
{
    return manifestPlist.contains(kKeyBag);
}

// Also hands back the whole Manifest.plist dictionary in plist, because openWith later reads
// ManifestKey from it.
std::optional<BackupKeyBag> EncryptedBackup::readKeyBag(const QString& folder, QVariantMap* plist,
                                                        QString* error)
{
    const QString plistPath = folder + QStringLiteral("/Manifest.plist");
    if (!QFileInfo(plistPath).isFile()) {
        *error = QStringLiteral("The backup in %1 has no Manifest.plist, which holds its keys.")
                     .arg(folder);
        return std::nullopt;
    }
    QString reason;
    *plist = Plist::readFile(plistPath, &reason).toMap();
    const QVariant bagValue = plist->value(kKeyBag);
    // A missing or non-data bag gives one of two messages. An empty dictionary, whether unreadable
    // or truly empty, gets the parser's reason; any other dictionary is taken as an unknown
    // format.
    if (bagValue.typeId() != QMetaType::QByteArray) {
        *error = plist->isEmpty()
            ? QStringLiteral("The backup's Manifest.plist cannot be read: %1").arg(reason)
            : QStringLiteral("The backup is encrypted, but its Manifest.plist holds no key bag "
                             "(BackupKeyBag): it is not in a format this program reads.");
        return std::nullopt;
    }
    return BackupKeyBag::parse(bagValue.toByteArray(), error);
}

// Returns an empty array when the key bag cannot be read. Otherwise it returns whatever the
// cache's unlock leaves in key. Either way the failure reason is dropped.
QByteArray EncryptedBackup::passwordKeyFor(const QString& folder, const QString& password,
                                           BackupKeyCache& keys)
{
    QVariantMap plist;
    QString reason;
    std::optional<BackupKeyBag> bag = readKeyBag(folder, &plist, &reason);
    if (!bag)
        return {};
    QByteArray key;
    keys.unlock(*bag, password, &reason, &key);
    return key;
}

// With keys null, the bag is unlocked directly and no derived key is cached.
EncryptedBackup::Status EncryptedBackup::open(const QString& folder, const QString& password,
                                              std::optional<EncryptedBackup>* opened,
                                              QString* error, BackupKeyCache* keys,
                                              QString* localProblem, bool* manifestDamaged)
{
    return openWith(
        folder,
        [&](BackupKeyBag& bag, QString* reason) {
            return keys ? keys->unlock(bag, password, reason) : bag.unlock(password, reason);
        },
        opened, error, localProblem, manifestDamaged);
}

// Passes neither localProblem nor manifestDamaged, so a caller of this path never learns of disk
// trouble or manifest damage separately from error.
EncryptedBackup::Status EncryptedBackup::openWithPasswordKey(const QString& folder,
                                                             const QByteArray& passwordKey,
                                                             std::optional<EncryptedBackup>* opened,
                                                             QString* error)
{
    return openWith(
        folder,
        [&](BackupKeyBag& bag, QString* reason) {
            return bag.unlockWithPasswordKey(passwordKey, reason);
        },
        opened, error);
}

// Returns Opened only after both the bag is unlocked and a manifest has loaded; every other
// outcome leaves opened untouched.
EncryptedBackup::Status EncryptedBackup::openWith(const QString& folder, const Unlocker& unlock,
                                                  std::optional<EncryptedBackup>* opened,
                                                  QString* error, QString* localProblem,
                                                  bool* manifestDamaged)
{
    // Writes only when the caller asked; a non-empty localProblem is what makes BackupReadSession
    // read the backup again on its next open.
    const auto local = [localProblem](const QString& problem) {
        if (localProblem)
            *localProblem = problem;
    };
    bool damaged = false;
    // Copies damaged out after each manifest load. Early returns before that point leave the
    // caller's flag as it was.
    const auto noteDamage = [manifestDamaged, &damaged] {
        if (manifestDamaged)
            *manifestDamaged = damaged;
    };
    QVariantMap plist;
    QString reason;
    std::optional<BackupKeyBag> bag = readKeyBag(folder, &plist, error);
    if (!bag)
        return Status::Unreadable;
    // A damaged key bag is reported as Unreadable, not as a wrong password, so no password prompt
    // follows it.
    switch (unlock(*bag, error)) {
    case BackupKeyBag::UnlockResult::Unlocked:
        break;
    case BackupKeyBag::UnlockResult::WrongPassword:
        return Status::WrongPassword;
    case BackupKeyBag::UnlockResult::Damaged:
        return Status::Unreadable;
    }
    if (BackupManifest::generationOf(folder) == BackupManifest::Generation::Mbdb) {
        // iOS 9 and older: the manifest is in the clear, and each of its
        // records carries its file's wrapped key.
        std::optional<BackupManifest> manifest =
            BackupManifest::load(folder, &reason, BackupManifest::Limits(), nullptr, &damaged);
        noteDamage();
        if (!manifest) {
            *error = QStringLiteral("The backup's Manifest.mbdb cannot be read: %1").arg(reason);
            return Status::Unreadable;
        }
        opened->emplace(EncryptedBackup(std::move(*bag), std::move(*manifest)));
        return Status::Opened;
    }
    // An absent ManifestKey reaches unwrapStoredKey as an empty array and is judged there.
    const QByteArray manifestKeyStored = plist.value(kManifestKey).toByteArray();
    const std::optional<QByteArray> manifestKey = bag->unwrapStoredKey(manifestKeyStored, &reason);
    if (!manifestKey) {
        *error = QStringLiteral("The backup's manifest key (ManifestKey) cannot be opened: %1")
                     .arg(reason);
        return Status::Unreadable;
    }

    // The decrypted manifest names every file of the device: it lives in a
    // private folder only for as long as it is read.
    const QString scratch = Locations::makeScratchFolder(QStringLiteral("manifest"));
    // A scratch folder that cannot be made is the computer's problem. It is recorded as
    // localProblem so the read is retried rather than cached.
    if (scratch.isEmpty()) {
        *error = QStringLiteral("The program's private temporary folder cannot be used, so the "
                                "backup's manifest cannot be decrypted.");
        local(Locations::temporaryFolderProblem());
        return Status::Unreadable;
    }
    const QString plainManifest = scratch + QStringLiteral("/Manifest.db");
    const BackupCrypto::FileResult decrypted =
        BackupCrypto::decryptFile(*manifestKey, folder + QStringLiteral("/Manifest.db"),
                                  plainManifest, std::nullopt, &reason);
    // A disk that fills up while the manifest is written is the computer's
    // fault, not the backup's.
    if (decrypted == BackupCrypto::FileResult::Failed
        && (errno == ENOSPC || errno == EDQUOT || errno == EROFS))
        local(Locations::folderProblemText(QFileInfo(scratch).path(), errno));
    // Stays empty unless decryption returned Ok.
    std::optional<BackupManifest> manifest;
    // Stored bytes that do not decrypt under the key the password opened are
    // a damaged manifest, as is a decrypted one that is no manifest.
    damaged = decrypted == BackupCrypto::FileResult::Damaged;
    // A decryption that Failed (for example, a full disk) leaves damaged false, so a local fault
    // is never reported as manifest damage. loadDatabase may still set damaged when the decrypted
    // bytes are no manifest.
    if (decrypted == BackupCrypto::FileResult::Ok)
        manifest = BackupManifest::loadDatabase(folder, plainManifest, &reason,
                                                BackupManifest::Limits(), nullptr, &damaged);
    noteDamage();
    // Runs on success and failure alike, after loading, so the plain manifest never outlives this
    // call.
    QDir(scratch).removeRecursively();
    if (!manifest) {
        *error = QStringLiteral("The backup's Manifest.db cannot be read: %1").arg(reason);
        return Status::Unreadable;
    }
    opened->emplace(EncryptedBackup(std::move(*bag), std::move(*manifest)));
    return Status::Opened;
}

// A missing or unwrappable per-file key is reported as Damaged, the same as stored bytes that do
// not decrypt.
BackupCrypto::FileResult EncryptedBackup::decryptEntry(const BackupManifestEntry& entry,
                                                       const QString& target, QString* error) const
{
    if (entry.encryptionKey.isEmpty()) {
        *error = QStringLiteral("The manifest gives no key for %1 in %2.")
                     .arg(entry.relativePath, entry.domain);
        return BackupCrypto::FileResult::Damaged;
    }
    QString reason;
    const std::optional<QByteArray> key = m_bag.unwrapStoredKey(entry.encryptionKey, &reason);
    if (!key) {
        *error = QStringLiteral("The key of %1 in %2 cannot be opened: %3")
                     .arg(entry.relativePath, entry.domain, reason);
        return BackupCrypto::FileResult::Damaged;
    }
    // entry.size is passed as the expected plain size; the stored file's path comes from the
    // manifest.
    return BackupCrypto::decryptFile(*key, m_manifest.storedFilePath(entry), target, entry.size,
                                     error);
}
