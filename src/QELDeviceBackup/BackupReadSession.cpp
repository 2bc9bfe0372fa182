#include "BackupReadSession.h"

#include <sys/stat.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>

#include "BackupKeyCache.h"
#include "Log.h"
#include "Plist.h"

namespace {

// What begins every stored file the backup tool encrypted.
const QByteArray kToolEncryptionMagic = QByteArrayLiteral("OVBE\x01");

bool isTrue(const QVariant& value)
{
    return value.typeId() == QMetaType::Bool ? value.toBool() : value.toLongLong() == 1;
}

// A Manifest.db that is no SQLite file is an encrypted one where
// Manifest.plist does not say (it may be gone or damaged).
bool manifestDbIsCiphertext(const QString& folder)
{
    QFile database(folder + QStringLiteral("/Manifest.db"));
    return database.open(QIODevice::ReadOnly)
        && database.read(16) != QByteArrayLiteral("SQLite format 3\0");
}

} // namespace

const BackupManifest* OpenedBackup::readableManifest() const
{
    if (kind == Kind::DeviceEncrypted)
        return encrypted ? &encrypted->manifest() : nullptr;
    return manifest ? &*manifest : nullptr;
}

BackupReadSession::Stamps BackupReadSession::stampsOf(const QString& folder)
{
    auto stamp = [&](const char* name) {
        FileStamp result;
        struct stat info {};
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(name));
        if (::stat(path.constData(), &info) == 0) {
            result.exists = true;
            result.inode = info.st_ino;
            result.size = info.st_size;
            result.modifiedNs = qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
        }
        return result;
    };
    Stamps stamps{stamp("Manifest.plist"), stamp("Manifest.db"), stamp("Manifest.mbdb")};
    // Manifest.plist says whether the backup is encrypted and holds its keys;
    // it is small (a few kilobytes), so its content is compared too.
    QFile plist(folder + QStringLiteral("/Manifest.plist"));
    if (stamps.plist.exists && stamps.plist.size < (1 << 20) && plist.open(QIODevice::ReadOnly))
        stamps.plist.digest = QCryptographicHash::hash(plist.readAll(), QCryptographicHash::Sha1);
    return stamps;
}

std::shared_ptr<const OpenedBackup> BackupReadSession::open(const QString& folder,
                                                            const std::optional<QString>& password,
                                                            BackupKeyCache& keys)
{
    std::lock_guard lock(m_mutex);
    const Stamps stamps = stampsOf(folder);
    const bool passwordMatters = m_opened && m_opened->kind == OpenedBackup::Kind::DeviceEncrypted;
    if (m_opened && m_folder == folder && m_stamps == stamps
        && (!passwordMatters || m_password == password) && m_opened->localProblem.isEmpty())
        return m_opened;
    m_opened = read(folder, password, keys);
    m_folder = folder;
    m_stamps = stamps;
    m_password = password;
    return m_opened;
}

void BackupReadSession::reset()
{
    std::lock_guard lock(m_mutex);
    m_opened.reset();
}

std::shared_ptr<const OpenedBackup> BackupReadSession::read(const QString& folder,
                                                            const std::optional<QString>& password,
                                                            BackupKeyCache& keys)
{
    auto opened = std::make_shared<OpenedBackup>();
    const QString plistPath = folder + QStringLiteral("/Manifest.plist");
    QString plistError;
    const QVariant plistValue = Plist::readFile(plistPath, &plistError);
    const QVariantMap plist = plistValue.toMap();
    // Only Manifest.plist tells an encrypted backup of iOS 9 and older, whose
    // manifest is in the clear: a damaged one is said, not taken for silence.
    if (QFileInfo::exists(plistPath) && plistValue.typeId() != QMetaType::QVariantMap)
        qCWarning(lcOrvane).noquote() << plistPath
                                      << "cannot be read ("
                + (plistError.isEmpty() ? QStringLiteral("it holds no dictionary") : plistError)
                + QStringLiteral("): the backup is read as one without encryption");
    const bool encrypted = isTrue(plist.value(QStringLiteral("IsEncrypted")));
    // Either generation: the key bag opens the files of both. A backup whose
    // Manifest.plist says it is not encrypted, and holds no key bag, has a
    // damaged Manifest.db when that is no database, which no password
    // question would mend.
    const bool plistSaysPlain =
        plist.contains(QStringLiteral("IsEncrypted")) && !EncryptedBackup::isDeviceEncrypted(plist);
    const bool deviceEncrypted = !plist.contains(kToolEncryptionKey)
        && (encrypted || (!plistSaysPlain && manifestDbIsCiphertext(folder)));
    if (deviceEncrypted) {
        opened->kind = OpenedBackup::Kind::DeviceEncrypted;
        if (!password) {
            opened->status = EncryptedBackup::Status::WrongPassword;
            opened->reason = QStringLiteral("The backup is encrypted and no password was given.");
        } else {
            opened->status =
                EncryptedBackup::open(folder, *password, &opened->encrypted, &opened->reason, &keys,
                                      &opened->localProblem, &opened->manifestDamaged);
        }
        return opened;
    }
    opened->kind = encrypted ? OpenedBackup::Kind::ToolEncrypted : OpenedBackup::Kind::Plain;
    opened->manifest = BackupManifest::load(folder, &opened->reason, BackupManifest::Limits(),
                                            &opened->manifestTooLarge, &opened->manifestDamaged);
    // Files the backup tool encrypted are never handed out as they are
    // stored, when a damaged Manifest.plist no longer says so: only the tool
    // reads them, and it says why it cannot.
    if (!encrypted && plistValue.typeId() != QMetaType::QVariantMap && opened->manifest
        && opened->manifest->storedFilesBeginWith(kToolEncryptionMagic))
        opened->kind = OpenedBackup::Kind::ToolEncrypted;
    return opened;
}
