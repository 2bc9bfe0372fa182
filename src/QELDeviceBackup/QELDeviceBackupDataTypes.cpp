// The lookups of QELDeviceBackup: backed-up files by data type, by path and by domain.

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "BackupFileCopy.h"
#include "BackupManifest.h"
#include "BackupPathRules.h"
#include "BackupReadSession.h"
#include "EncryptedBackup.h"
#include "LocalizedStrings.h"
#include "Locations.h"
#include "Log.h"
#include "ParallelFor.h"
#include "Plist.h"
#include "QELDeviceBackup.h"
#include "QELDeviceBackupBrowser.h"
#include "QELDeviceBackupListing.h"
#include "SqliteWalCheck.h"
#include "ThreadCheck.h"

namespace {

// A sentence about a file of the backup whose verb agrees with the words
// naming it: "The Safari bookmarks of this backup are damaged".
QString aboutFile(const char* key, const QString& subject)
{
    for (const char* plural : {"BACKUPSUBJECTBOOKMARKS", "BACKUPSUBJECTMESSAGESSETTINGS"}) {
        if (subject == L(plural))
            return LocalizedStrings::text(QLatin1String(key) + QStringLiteral("#many"))
                .arg(subject);
    }
    return L(key).arg(subject);
}

struct DataType {
    int type;
    const char* relativePath;
    const char* domain;
    bool hasFileName;
    const char* identifier;
};

// The backup data types. An identifier is the SHA-1 of "<domain>-<path>".
constexpr DataType kDataTypes[] = {
    {0, "Library/AddressBook/AddressBook.sqlitedb", "HomeDomain", true,
     "31bb7ba8914766d4ba40d6dfb6113c8b614be442"},
    {1, "Library/Calendar/Calendar.sqlitedb", "HomeDomain", true,
     "2041457d5fe04d39d0ab481178355df6781e6858"},
    {2, "Library/Notes/notes.sqlite", "HomeDomain", true,
     "ca3bc056d4da0bbf88b5fb3be254f3b7147e639c"},
    {3, "Library/Notes/notes.db", "HomeDomain", true, "740b7eaf93d6ea5d305e88bb349c8e9643f48c3b"},
    {4, "NoteStore.sqlite", "AppDomainGroup-group.com.apple.notes", false,
     "4f98687d8ab0d6d1a371110e6b7300f6e465bef2"},
    {5, "Library/SMS/sms.db", "HomeDomain", true, "3d0d7e5fb2ce288813306e4d4636395e047a3d28"},
    {6, "Library/Voicemail/voicemail.db", "HomeDomain", true,
     "992df473bbb9e132f4b3b6e4d33f72171e97bc7a"},
    {8, "Library/AddressBook/AddressBookImages.sqlitedb", "HomeDomain", true,
     "cd6702cea29fe89cf280a76794405adb17f9a0ee"},
    {9, "Library/CallHistory/call_history.db", "WirelessDomain", true,
     "2b2b0084a1bc3a5ac8c27afdf14afb42c61a19ca"},
    {10, "Library/Safari/Bookmarks.db", "HomeDomain", true,
     "d1f062e2da26192a6625d968274bfda8d07821e4"},
    {11, "Library/Safari/History.plist", "HomeDomain", true,
     "1d6740792a2b845f4c1e6220c43906d7f0afe8ab"},
    {12, "Library/Preferences/com.apple.MobileSMS.plist", "HomeDomain", true,
     "7ff7fe545440ab72b1570232d0ed81b84a5334dd"},
    {13, "Documents/ChatStorage.sqlite", "AppDomain-net.whatsapp.WhatsApp", true,
     "1b6b187a1b60b9ae8b720c79e2c67f472bab09c0"},
    {14, "Documents/Contacts.sqlite", "AppDomain-net.whatsapp.WhatsApp", true,
     "171b11a9861861624f4681d61751ca7d6c7a2bf7"},
    {15, "Library/CallHistoryDB/CallHistory.storedata", "HomeDomain", false,
     "5a4935c78a5255723f707230a451d79c540d2741"},
};

struct OtherPlace {
    int type;
    const char* relativePath;
    const char* domain;
};

// Where later systems keep a data type's file instead, looked at after its
// own place. Every other type was found at its own place in the Manifest.db
// of a real iOS 14.3 backup (AddressBook, Calendar, notes.sqlite, NoteStore,
// sms.db, voicemail.db, AddressBookImages, CallHistory.storedata,
// Bookmarks.db, com.apple.MobileSMS.plist); call_history.db and
// History.plist are those of systems before iOS 8, which later ones replaced.
constexpr OtherPlace kOtherPlaces[] = {
    // WhatsApp keeps its store in its shared app group's container: that
    // backup holds it there and nothing in the app's own domain.
    {13, "ChatStorage.sqlite", "AppDomainGroup-group.net.whatsapp.WhatsApp.shared"},
};

const DataType* dataType(int type)
{
    for (const DataType& entry : kDataTypes) {
        if (entry.type == type)
            return &entry;
    }
    return nullptr;
}

bool isRegularFile(const QString& path)
{
    struct stat info {};
    return lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// The name a local copy gets: the file's own name when it is a plain one.
QString localName(const QString& relativePath, const QString& fallback)
{
    const QString name = BackupPathRules::lastComponent(relativePath);
    return BackupPathRules::isPlainFileName(name) ? name : BackupPathRules::lastComponent(fallback);
}

// Why the copy of `subject` into `folder` (a new private folder of the
// temporary folder) failed with `error`: the folder's fault when the copy
// was written (or the folder says it has one), else the backup's.
QString localCopyFailure(const QString& subject, const QString& folder, int error, bool writing)
{
    if (writing) {
        if (error == ENOSPC || error == EDQUOT || error == EROFS || error == EACCES
            || error == EPERM)
            return Locations::folderProblemText(QFileInfo(folder).path(), error);
        const QString problem = Locations::folderProblem(folder);
        if (!problem.isEmpty())
            return problem;
    }
    return L("BACKUPFILENOTCOPIED").arg(subject, QString::fromLocal8Bit(strerror(error)));
}

// Copies a file of the backup into a new private folder of the temporary
// folder, so every answer is the caller's own and two answers never share a
// name. A null string when there is no such file, or when the copy failed
// (`failure`, when given and still empty, then says why).
QString copyToNewLocalFolder(const QString& source, const QString& name, QString* failure = nullptr)
{
    if (!isRegularFile(source) || !BackupPathRules::isPlainFileName(name))
        return {};
    const auto keep = [failure](const QString& why) {
        if (failure && failure->isEmpty())
            *failure = why;
    };
    const QString folder = Locations::makeScratchFolder(QStringLiteral("backup-file"));
    if (folder.isEmpty()) {
        keep(Locations::temporaryFolderProblem());
        return {};
    }
    const QString target = folder + QLatin1Char('/') + name;
    bool writing = false;
    if (!BackupFileCopy::copyStoredFile(source, target, &writing)) {
        const int error = errno;
        qCWarning(lcOrvane).noquote() << "Could not copy a backup file to" << target << ":"
                                      << QString::fromLocal8Bit(strerror(error));
        keep(localCopyFailure(QELDeviceBackup::subjectOfPath(name), folder, error, writing));
        QDir(folder).removeRecursively();
        return {};
    }
    return target;
}

// Why the database copied to `local` cannot be read with its "-wal"
// companion: SQLite would stop replaying it before a committed transaction
// and read an older state as whole. Null when it has none or is whole.
// `decrypted` says whether the companion was decrypted out of the backup.
QString companionDamage(const QString& local, const QString& named, bool decrypted)
{
    const QString wal = local + QStringLiteral("-wal");
    if (!QFileInfo::exists(wal))
        return {};
    QString detail;
    switch (SqliteWalCheck::check(wal, &detail)) {
    case SqliteWalCheck::Verdict::Whole:
        return {};
    case SqliteWalCheck::Verdict::LosesCommits:
        qCWarning(lcOrvane).noquote()
            << "The companion" << wal << "would lose committed transactions:" << detail;
        return decrypted
            ? aboutFile("BACKUPFILEDAMAGED", named)
            : L("BACKUPFILENOTCOPIED")
                  .arg(named, QFileInfo(wal).fileName() + QStringLiteral(" is damaged"));
    case SqliteWalCheck::Verdict::Unreadable:
        break;
    }
    qCWarning(lcOrvane).noquote() << "Cannot read the companion" << wal << ":" << detail;
    return L("BACKUPFILENOTCOPIED").arg(named, detail);
}

// Writes one file of an opened backup to `target`: decrypted, or copied
// as it is stored; an empty file the device stored nothing for is empty.
// Why a stored file is not copied out: not a regular file of its own.
QString refusalOfStoredFile(const QString& stored)
{
    struct stat info {};
    if (lstat(QFile::encodeName(stored).constData(), &info) != 0 || S_ISREG(info.st_mode))
        return {};
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("its stored file is a link");
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("its stored file is a folder");
    return QStringLiteral("its stored file is not a plain file");
}

// `failure` (when given) says in the user's words why a file that is there
// could not be written: the computer's folder, or a damaged encrypted file.
bool writeEntry(const OpenedBackup& opened, const BackupManifestEntry& entry, const QString& target,
                QString* error, QString* refusal = nullptr, QString* failure = nullptr,
                const QString& subject = QString())
{
    const BackupManifest& manifest = *opened.readableManifest();
    const QString stored = manifest.storedFilePath(entry);
    const QString folder = QFileInfo(target).path();
    const QString named =
        subject.isEmpty() ? QELDeviceBackup::subjectOfPath(entry.relativePath) : subject;
    const auto fail = [failure](const QString& why) {
        if (failure)
            *failure = why;
    };
    struct stat info {};
    if (entry.size == 0 && lstat(QFile::encodeName(stored).constData(), &info) != 0) {
        QFile empty(target);
        if (!empty.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            *error = QStringLiteral("Cannot write %1: %2").arg(target, empty.errorString());
            const QString problem = Locations::folderProblem(folder);
            fail(problem.isEmpty() ? L("BACKUPFILENOTCOPIED").arg(named, empty.errorString())
                                   : problem);
            return false;
        }
        empty.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        return true;
    }
    if (opened.kind == OpenedBackup::Kind::DeviceEncrypted) {
        const BackupCrypto::FileResult result =
            opened.encrypted->decryptEntry(entry, target, error);
        const int code = errno;
        if (result == BackupCrypto::FileResult::Damaged) {
            fail(aboutFile("BACKUPFILEDAMAGED", named));
        } else if (result == BackupCrypto::FileResult::Failed) {
            // A disk that filled up part-way may let the folder's own check
            // pass again once the copy is gone: the write's error tells.
            QString problem = code == ENOSPC || code == EDQUOT || code == EROFS
                ? Locations::folderProblemText(QFileInfo(folder).path(), code)
                : QString();
            if (problem.isEmpty())
                problem = Locations::folderProblem(folder);
            fail(problem.isEmpty() ? L("BACKUPFILENOTCOPIED").arg(named, *error) : problem);
        }
        return result == BackupCrypto::FileResult::Ok;
    }
    if (!isRegularFile(stored)) {
        if (refusal)
            *refusal = refusalOfStoredFile(stored);
        *error = QStringLiteral("The backup lacks the stored file %1 of %2 in %3.")
                     .arg(entry.backupFile, entry.relativePath, entry.domain);
        return false;
    }
    bool writing = false;
    if (!BackupFileCopy::copyStoredFile(stored, target, &writing)) {
        const int code = errno;
        *error = QStringLiteral("Cannot copy %1 to %2: %3")
                     .arg(stored, target, QString::fromLocal8Bit(strerror(code)));
        fail(localCopyFailure(named, folder, code, writing));
        return false;
    }
    return true;
}

} // namespace

std::optional<QELDeviceBackup::InProcessAnswer> QELDeviceBackup::answerInProcess(
    const OpenedBackup& opened, const QString& relativePath, const QString& domain,
    bool withCompanions, const QString& subject) const
{
    using Kind = OpenedBackup::Kind;
    // Found once for the read of the backup: neither the tool nor the
    // folder's file names can do better with the same manifest.
    if (opened.manifestDamaged)
        return InProcessAnswer{QString(), LookupErrorKind::ExtractionFailed, opened.reason,
                               L("BACKUPMANIFESTDAMAGED")};
    const BackupManifest* manifest = opened.readableManifest();
    if (opened.kind == Kind::DeviceEncrypted && !manifest) {
        // Nothing but the password opens it: nothing else can answer.
        if (opened.status == EncryptedBackup::Status::WrongPassword)
            return InProcessAnswer{QString(), LookupErrorKind::WrongPassword, opened.reason, {}};
        return InProcessAnswer{QString(), LookupErrorKind::ExtractionFailed, opened.reason,
                               opened.localProblem.isEmpty() ? L("BACKUPNOTOPENED")
                                                             : opened.localProblem};
    }
    if (!manifest)
        return std::nullopt;
    const std::optional<BackupManifestEntry> entry = manifest->find(domain, relativePath);
    // An entry that is no file, or that was refused for where it leads, is
    // refused for good: no other way hands it out either.
    QString refusal = entry ? QString() : manifest->refusalOf(domain, relativePath);
    if (entry && entry->kind == BackupManifestEntry::Kind::SymbolicLink)
        refusal = QStringLiteral("its entry is a link");
    if (!refusal.isEmpty()) {
        noteRefusal(BackupPathRules::lastComponent(relativePath), QStringLiteral("backup"),
                    refusal);
        return InProcessAnswer{QString(), LookupErrorKind::ExtractionFailed, refusal, {}};
    }
    if (!entry || entry->kind != BackupManifestEntry::Kind::File) {
        // The tool reads the same manifest: it would not find the file either.
        if (opened.kind == Kind::Plain)
            return std::nullopt; // the backup folder's own file names may still have it
        return InProcessAnswer{QString(), LookupErrorKind::NotInBackup, QString(), {}};
    }
    if (opened.kind == Kind::ToolEncrypted)
        return std::nullopt; // only the tool decrypts it
    const QString name = BackupPathRules::lastComponent(relativePath);
    if (!BackupPathRules::isPlainFileName(name))
        return std::nullopt;
    const QString scratch = Locations::makeScratchFolder(QStringLiteral("backup-file"));
    if (scratch.isEmpty())
        return InProcessAnswer{QString(), LookupErrorKind::NoTemporaryFolder, QString(),
                               Locations::temporaryFolderProblem()};
    const QString local = scratch + QLatin1Char('/') + name;
    QString reason;
    QString failure;
    if (!writeEntry(opened, *entry, local, &reason, &refusal, &failure, subject)) {
        QDir(scratch).removeRecursively();
        qCInfo(lcOrvane).noquote() << "Cannot copy a file out of the backup:" << reason;
        if (!refusal.isEmpty()) {
            noteRefusal(name, QStringLiteral("backup"), refusal);
            return InProcessAnswer{QString(), LookupErrorKind::ExtractionFailed, refusal, {}};
        }
        // A stored file that is not there may still be found by the backup
        // folder's own file names; one that is there and failed is told.
        if (opened.kind == Kind::Plain && failure.isEmpty())
            return std::nullopt;
        if (failure.isEmpty())
            failure = aboutFile("BACKUPFILENOTREAD", subject);
        return InProcessAnswer{QString(), LookupErrorKind::ExtractionFailed, reason, failure};
    }
    if (withCompanions) {
        // A database without the companion the backup holds is an older state
        // of it, not the database: a companion that could not be had fails
        // the lookup as its main file would. One the backup lacks is none.
        for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            const std::optional<BackupManifestEntry> companion =
                manifest->find(domain, relativePath + suffix);
            if (!companion || companion->kind != BackupManifestEntry::Kind::File)
                continue;
            QString companionRefusal;
            if (writeEntry(opened, *companion, local + suffix, &reason, &companionRefusal, &failure,
                           subject))
                continue;
            QDir(scratch).removeRecursively();
            qCWarning(lcOrvane).noquote() << "Cannot copy a companion out of the backup:" << reason;
            if (failure.isEmpty())
                failure = aboutFile("BACKUPFILENOTREAD", subject);
            if (!companionRefusal.isEmpty())
                noteRefusal(name + suffix, QStringLiteral("backup"), companionRefusal);
            return InProcessAnswer{QString(), LookupErrorKind::ExtractionFailed, reason, failure};
        }
        const QString damage =
            companionDamage(local, subject, opened.kind == Kind::DeviceEncrypted);
        if (!damage.isEmpty()) {
            QDir(scratch).removeRecursively();
            return InProcessAnswer{QString(), LookupErrorKind::ExtractionFailed,
                                   QStringLiteral("its -wal companion is damaged"), damage};
        }
    }
    return InProcessAnswer{local, LookupErrorKind::None, QString(), {}};
}

namespace {

// Why the tool's extraction of a listed file into `scratch` failed, from
// what it said: the computer's folder, the backup's description, a damaged
// file; null when the backup does not hold the file.
QString extractionFailure(const QString& said, const QString& scratch, const QString& subject)
{
    qCInfo(lcOrvane).noquote() << "The backup tool could not extract a file:" << said;
    if (said.contains(QLatin1String("holds no")) || said.contains(QLatin1String("is not a file")))
        return {};
    const QString problem = Locations::folderProblem(scratch);
    if (!problem.isEmpty())
        return problem;
    // The tool says when the disk filled up: the partial file is gone, and
    // the folder may have room again.
    if (said.contains(QLatin1String("the disk is full")))
        return Locations::folderProblemText(QFileInfo(scratch).path(), ENOSPC);
    if (said.contains(QLatin1String("Manifest.plist")))
        return L("BACKUPDESCRIPTIONDAMAGED");
    for (const char* damage : {"damaged", "not an encrypted file", "too short", "does not belong",
                               "cannot be opened", "padding"}) {
        if (said.contains(QLatin1String(damage), Qt::CaseInsensitive))
            return aboutFile("BACKUPFILEDAMAGED", subject);
    }
    // The tool's error is its last line: what it logged before (with
    // QT_LOGGING_RULES set, "Read a manifest of 50 entries…") is no cause.
    const QString errorLine = said.trimmed().section(QLatin1Char('\n'), -1, -1).trimmed();
    return errorLine.isEmpty() ? aboutFile("BACKUPFILENOTREAD", subject)
                               : L("BACKUPFILENOTCOPIED").arg(subject, errorLine);
}

QString answerDetail(const QELDeviceBackup::InProcessAnswer& answer, const QString& detail)
{
    if (answer.error == QELDeviceBackup::LookupErrorKind::None)
        return {};
    return answer.detail.isEmpty() ? detail : detail + QStringLiteral(": ") + answer.detail;
}

} // namespace

QString QELDeviceBackup::subjectOfDataType(int type)
{
    switch (type) {
    case 0:
        return L("BACKUPSUBJECTADDRESSBOOK");
    case 1:
        return L("BACKUPSUBJECTCALENDARS");
    case 2:
    case 3:
    case 4:
        return L("BACKUPSUBJECTNOTES");
    case 5:
        return L("BACKUPSUBJECTMESSAGES");
    case 6:
        return L("BACKUPSUBJECTVOICEMAIL");
    case 8:
        return L("BACKUPSUBJECTCONTACTPICTURES");
    case 9:
    case 15:
        return L("BACKUPSUBJECTCALLHISTORY");
    case 10:
        return L("BACKUPSUBJECTBOOKMARKS");
    case 11:
        return L("BACKUPSUBJECTHISTORY");
    case 12:
        return L("BACKUPSUBJECTMESSAGESSETTINGS");
    case 13:
        return L("BACKUPSUBJECTWHATSAPP");
    case 14:
        return L("BACKUPSUBJECTWHATSAPPCONTACTS");
    default:
        return subjectOfPath(fileNameForDataType(type));
    }
}

QString QELDeviceBackup::subjectOfPath(const QString& relativePath)
{
    return L("BACKUPSUBJECTFILE").arg(BackupPathRules::lastComponent(relativePath));
}

std::shared_ptr<const OpenedBackup> QELDeviceBackup::openedBackup()
{
    return m_readSession.open(deviceFolder(), password(), m_tool.keyCache());
}

std::optional<QELDataTypeSearchReferenceElement> QELDeviceBackup::relativePathElementForDataType(
    int type)
{
    const DataType* entry = dataType(type);
    if (!entry)
        return std::nullopt;
    return QELDataTypeSearchReferenceElement::initWithRelativeDevicePathInDomain(
        QString::fromLatin1(entry->relativePath), QString::fromLatin1(entry->domain));
}

QString QELDeviceBackup::fileNameForDataType(int type)
{
    const DataType* entry = dataType(type);
    if (!entry || !entry->hasFileName)
        return {};
    return BackupPathRules::lastComponent(QString::fromLatin1(entry->relativePath));
}

QString QELDeviceBackup::fileIdentifierForDataType(int type)
{
    const DataType* entry = dataType(type);
    return entry ? QString::fromLatin1(entry->identifier) : QString();
}

QList<QELDataTypeSearchReferenceElement> QELDeviceBackup::otherPlacesForDataType(int type)
{
    QList<QELDataTypeSearchReferenceElement> places;
    for (const OtherPlace& place : kOtherPlaces) {
        if (place.type == type)
            places.append(QELDataTypeSearchReferenceElement::initWithRelativeDevicePathInDomain(
                QString::fromLatin1(place.relativePath), QString::fromLatin1(place.domain)));
    }
    return places;
}

QString QELDeviceBackup::deviceFolder() const
{
    const QString path = deviceBackUpPath();
    return path.isEmpty() ? Locations::backupRoot() + QLatin1Char('/') + deviceUID() : path;
}

QELDeviceBackupListing& QELDeviceBackup::listing()
{
    if (!m_backupListing)
        m_backupListing = std::make_unique<QELDeviceBackupListing>(
            appleMobileDeviceBackupExecutablePath(), m_tool.keys);
    return *m_backupListing;
}

QString QELDeviceBackup::GetPathToDataOfType(int type)
{
    assertNotOnGuiThread();
    const std::optional<QELDataTypeSearchReferenceElement> element =
        relativePathElementForDataType(type);
    if (!element) {
        setLastLookupError(LookupErrorKind::NotInBackup,
                           QStringLiteral("There is no data type %1.").arg(type));
        return {};
    }
    const QString detail = QStringLiteral("Data type %1: %2 in %3")
                               .arg(type)
                               .arg(element->relativeDevicePath(), element->domain());
    const QString subject = subjectOfDataType(type);
    if (Locations::temporaryFolder().isEmpty()) {
        setLastLookupError(
            LookupErrorKind::NoTemporaryFolder,
            QStringLiteral("No private temporary folder for data type %1.").arg(type),
            Locations::temporaryFolderProblem());
        return {};
    }
    // From the backup read once for the connection, without the tool.
    const std::shared_ptr<const OpenedBackup> opened = openedBackup();
    LookupError missing;
    if (const std::optional<InProcessAnswer> answer = answerInProcess(
            *opened, element->relativeDevicePath(), element->domain(), true, subject)) {
        if (!answer->path.isEmpty() || answer->error != LookupErrorKind::NotInBackup) {
            setLastLookupError(answer->error, answerDetail(*answer, detail), answer->failure);
            return answer->path;
        }
        missing = LookupError{answer->error, answerDetail(*answer, detail), answer->failure};
    } else {
        std::lock_guard lock(m_lookupMutex);
        WaysOutcome outcome;
        const QString found = _getSearchStringForDataType(type, *opened, &outcome);
        if (!found.isEmpty()) {
            setLastLookupError(LookupErrorKind::None);
            return found;
        }
        missing = missingFileError(*opened, element->relativeDevicePath(), element->domain(),
                                   detail, subject, &outcome);
    }
    // Not at its own place: where later systems keep it.
    for (const QELDataTypeSearchReferenceElement& place : otherPlacesForDataType(type)) {
        QString failure;
        const QString found = _getPathAtOtherPlace(place, *opened, &failure);
        if (!found.isEmpty()) {
            setLastLookupError(LookupErrorKind::None);
            return found;
        }
        // Held there but not had: that, not its absence at its own place.
        if (!failure.isEmpty() && missing.failure.isEmpty())
            missing =
                LookupError{LookupErrorKind::ExtractionFailed,
                            detail + QStringLiteral(": ") + place.relativeDevicePath(), failure};
    }
    setLastLookupError(missing.kind, missing.detail, missing.failure);
    return {};
}

QString QELDeviceBackup::_getPathAtOtherPlace(const QELDataTypeSearchReferenceElement& place,
                                              const OpenedBackup& opened, QString* failure)
{
    const QString subject = subjectOfPath(place.relativeDevicePath());
    if (const std::optional<InProcessAnswer> answer =
            answerInProcess(opened, place.relativeDevicePath(), place.domain(), true, subject)) {
        *failure = answer->failure;
        return answer->path;
    }
    std::lock_guard lock(m_lookupMutex);
    // Where this process could not read the manifest, or only the tool
    // decrypts the backup, the tool's extraction.
    if (!opened.readableManifest() || opened.kind == OpenedBackup::Kind::ToolEncrypted) {
        WaysOutcome outcome;
        const QString found =
            _getPathByExtractionForReferenceElement(place, true, &outcome, subject);
        *failure = outcome.failure;
        return found;
    }
    if (opened.isEncrypted())
        return {};
    // A manifest that does not list it: the file named by its identifier.
    const QString identifier = QString::fromLatin1(
        QCryptographicHash::hash(
            (place.domain() + QLatin1Char('-') + place.relativeDevicePath()).toUtf8(),
            QCryptographicHash::Sha1)
            .toHex());
    const QString name = localName(place.relativeDevicePath(), identifier);
    for (const QString& candidate :
         {identifier, identifier.left(2) + QLatin1Char('/') + identifier}) {
        const QString copy =
            copyToNewLocalFolder(deviceFolder() + QLatin1Char('/') + candidate, name, failure);
        if (!copy.isEmpty())
            return copy;
    }
    return {};
}

QELDeviceBackup::LookupError QELDeviceBackup::lastLookupError() const
{
    std::lock_guard lock(m_lookupErrorMutex);
    return m_lastLookupError;
}

void QELDeviceBackup::logLookupError(const LookupError& error)
{
    if (error.kind != LookupErrorKind::None)
        qCInfo(lcOrvane).noquote() << "Backup lookup found nothing ("
                                   << static_cast<int>(error.kind) << "):" << error.detail;
}

void QELDeviceBackup::setLastLookupError(LookupErrorKind kind, const QString& detail,
                                         const QString& failure)
{
    logLookupError(LookupError{kind, detail, failure});
    setLookupFailure(failure);
    std::lock_guard lock(m_lookupErrorMutex);
    m_lastLookupError = LookupError{kind, detail, failure};
}

QELDeviceBackup::LookupError QELDeviceBackup::missingFileError(
    const OpenedBackup& opened, const QString& relativePath, const QString& domain,
    const QString& detail, const QString& subject, const WaysOutcome* outcome) const
{
    const LookupErrorKind kind = classifyMissingFile(opened, relativePath, domain, outcome);
    QString failure;
    if (kind == LookupErrorKind::ExtractionFailed) {
        failure = outcome ? outcome->failure : QString();
        if (failure.isEmpty())
            failure = aboutFile("BACKUPFILENOTREAD", subject);
    } else if (kind == LookupErrorKind::NotInBackup && outcome && !outcome->failure.isEmpty()) {
        // A copy that failed on the computer's side finds nothing either:
        // the file may well be there.
        return LookupError{LookupErrorKind::ExtractionFailed, detail, outcome->failure};
    }
    return LookupError{kind, detail, failure};
}

QELDeviceBackup::LookupErrorKind QELDeviceBackup::classifyMissingFile(
    const OpenedBackup& opened, const QString& relativePath, const QString& domain,
    const WaysOutcome* outcome) const
{
    // The manifest was read once for the connection: telling why costs a lookup.
    const BackupManifest* manifest = opened.readableManifest();
    if (opened.kind == OpenedBackup::Kind::DeviceEncrypted) {
        // Only the key bag tells a wrong password from a backup that cannot
        // be read: the password is wrong only when its keys do not unwrap.
        if (!manifest) {
            if (opened.status == EncryptedBackup::Status::WrongPassword)
                return LookupErrorKind::WrongPassword;
            qCInfo(lcOrvane).noquote() << "The encrypted backup cannot be read:" << opened.reason;
            return LookupErrorKind::ExtractionFailed;
        }
        return manifest->find(domain, relativePath) ? LookupErrorKind::ExtractionFailed
                                                    : LookupErrorKind::NotInBackup;
    }
    if (outcome && outcome->wrongPassword)
        return LookupErrorKind::WrongPassword;
    if (!manifest) {
        // An encrypted manifest cannot be read without the password; with
        // one, the backup is in a form that cannot be read.
        if (!opened.isEncrypted())
            return LookupErrorKind::NotInBackup;
        return password() ? LookupErrorKind::ExtractionFailed : LookupErrorKind::WrongPassword;
    }
    if (!manifest->find(domain, relativePath))
        return LookupErrorKind::NotInBackup;
    // Listed, so only the tool's extraction could have answered an encrypted
    // backup. When it ran, it said whether the password failed; when it
    // could not be asked, with the tool there, the password is what failed.
    if (opened.isEncrypted() && !outcome && !appleMobileDeviceBackupExecutablePath().isEmpty())
        return LookupErrorKind::WrongPassword;
    return LookupErrorKind::ExtractionFailed;
}

QString QELDeviceBackup::_getSearchStringForDataType(int type, const OpenedBackup& opened,
                                                     WaysOutcome* outcome)
{
    const std::optional<QELDataTypeSearchReferenceElement> element =
        relativePathElementForDataType(type);
    if (!element)
        return {};
    if (Locations::temporaryFolder().isEmpty()) {
        outcome->keep(Locations::temporaryFolderProblem());
        return {};
    }

    // 1. The tool's extraction, which decrypts and brings the companions:
    // where this process could not read the manifest itself (the tool may
    // know a form it does not), or only the tool decrypts the backup.
    if (!opened.readableManifest() || opened.kind == OpenedBackup::Kind::ToolEncrypted) {
        const QString extracted = _getPathByExtractionForReferenceElement(*element, true, outcome,
                                                                          subjectOfDataType(type));
        if (!extracted.isEmpty() || outcome->companionFailed)
            return extracted;
    }

    // The other ways copy the backup's stored files as they are: of an
    // encrypted backup that would hand out ciphertext.
    const QString folder = deviceFolder();
    if (opened.isEncrypted())
        return {};

    // 2. The manifests: the record of the type's own domain and path first,
    // then the index's record of the file name.
    const QString fileName = fileNameForDataType(type);
    if (!fileName.isEmpty() && QFileInfo::exists(folder + QStringLiteral("/Manifest.mbdb"))
        && QFileInfo::exists(folder + QStringLiteral("/Manifest.mbdx"))) {
        const QELDeviceBackupBrowser::DomainTable table =
            m_manifests.ReadMBDBForBackUpSetAtPath(folder);
        const QString exact =
            table.value(element->domain()).value(element->relativeDevicePath()).toLower();
        if (!exact.isEmpty()) {
            const QString copy = copyToNewLocalFolder(folder + QLatin1Char('/') + exact, fileName,
                                                      &outcome->failure);
            if (!copy.isEmpty())
                return copy;
        }
        const std::optional<QELDeviceBackupBrowser::RecordTable> records =
            m_manifests.ReadMBDBWithMBDXForBackUpSetAtPath(folder);
        if (records && records->contains(fileName)) {
            const QString copy = copyToNewLocalFolder(
                folder + QLatin1Char('/') + records->value(fileName).backupPath().toLower(),
                fileName, &outcome->failure);
            if (!copy.isEmpty())
                return copy;
        }
    }

    // 3. The file named by the type's identifier, flat or in its subfolder.
    const QString identifier = fileIdentifierForDataType(type);
    const QString name = localName(element->relativeDevicePath(), identifier);
    for (const QString& candidate :
         {identifier, identifier.left(2) + QLatin1Char('/') + identifier}) {
        const QString copy =
            copyToNewLocalFolder(folder + QLatin1Char('/') + candidate, name, &outcome->failure);
        if (!copy.isEmpty())
            return copy;
    }
    return {};
}

QString QELDeviceBackup::_getPathByExtractionForReferenceElement(
    const QELDataTypeSearchReferenceElement& element, bool withCompanions, WaysOutcome* outcome,
    const QString& subject)
{
    // The last component names the extracted file: it must be a plain name.
    const QString name = BackupPathRules::lastComponent(element.relativeDevicePath());
    if (!BackupPathRules::isPlainFileName(name)
        || !BackupPathRules::isSafeRelativePath(element.relativeDevicePath()))
        return {};
    // Each extraction goes to a new private folder: nothing in the backup root
    // is written or removed, and two lookups never meet.
    const QString scratch = Locations::makeScratchFolder(QStringLiteral("backup-file"));
    if (scratch.isEmpty()) {
        if (outcome)
            outcome->keep(Locations::temporaryFolderProblem());
        return {};
    }
    const QString local = scratch + QLatin1Char('/') + name;
    const QString uid = deviceUID();
    const std::optional<QString> secret = password();
    BackupToolRunner::Result run;
    if (!QELDeviceBackupBrowser::ExtractDataBySingleRelativePathForDeviceIDWithPasswordFromDomain(
            element.relativeDevicePath(), uid, secret, element.domain(), scratch, m_tool, &run)
        || !isRegularFile(local)) {
        if (outcome && run.started && !run.cancelled) {
            if (run.exitCode == BackupToolRunner::kExitWrongPassword) {
                outcome->wrongPassword = true;
            } else if (!run.timedOut && run.exitCode != 0) {
                outcome->keep(extractionFailure(
                    QString::fromLocal8Bit(run.standardError).trimmed(), scratch,
                    subject.isEmpty() ? subjectOfPath(element.relativeDevicePath()) : subject));
            }
        }
        QDir(scratch).removeRecursively();
        return {};
    }
    if (withCompanions) {
        // A companion the tool could not give (damaged, the disk full, the
        // run cut short) leaves an older state of the database: the lookup
        // fails with it. One the backup does not hold is none.
        const QString named =
            subject.isEmpty() ? subjectOfPath(element.relativeDevicePath()) : subject;
        for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            BackupToolRunner::Result companionRun;
            if (QELDeviceBackupBrowser::
                    ExtractDataBySingleRelativePathForDeviceIDWithPasswordFromDomain(
                        element.relativeDevicePath() + suffix, uid, secret, element.domain(),
                        scratch, m_tool, &companionRun)
                && isRegularFile(local + suffix))
                continue;
            const QString said = QString::fromLocal8Bit(companionRun.standardError).trimmed();
            QString why;
            if (!companionRun.started || companionRun.cancelled || companionRun.timedOut)
                why = aboutFile("BACKUPFILENOTREAD", named);
            else if (companionRun.exitCode == BackupToolRunner::kExitWrongPassword)
                why = aboutFile("BACKUPFILENOTREAD", named);
            else if (companionRun.exitCode != 0)
                why = extractionFailure(said, scratch, named);
            else
                why = aboutFile("BACKUPFILENOTREAD", named); // said done, left no file
            if (why.isEmpty())
                continue; // the backup holds no such companion
            qCWarning(lcOrvane).noquote()
                << "The backup tool could not extract the companion" << suffix << "of"
                << element.relativeDevicePath() << ":" << said;
            if (outcome) {
                outcome->keep(why);
                outcome->companionFailed = true;
            }
            QDir(scratch).removeRecursively();
            return {};
        }
        const QString damage = companionDamage(local, named, secret.has_value());
        if (!damage.isEmpty()) {
            if (outcome) {
                outcome->keep(damage);
                outcome->companionFailed = true;
            }
            QDir(scratch).removeRecursively();
            return {};
        }
    }
    return local;
}

QString QELDeviceBackup::_getPathByFileListingForReferenceElement(
    const QELDataTypeSearchReferenceElement& element, WaysOutcome* outcome)
{
    const QString folder = deviceFolder();
    const QString uid = deviceUID();
    const std::optional<QString> secret = password();
    QELDeviceBackupListing& list = listing();
    // The listing's answer is joined to the backup folder: only a backup file name will do.
    const QString stored =
        list.filenameFromBackUpListingForRelativePathOnDeviceWithPasswordFromDomain(
            element.relativeDevicePath(), uid, secret, element.domain());
    if (!BackupPathRules::isBackupFileName(stored))
        return {};
    const QString local = copyToNewLocalFolder(folder + QLatin1Char('/') + stored,
                                               localName(element.relativeDevicePath(), stored),
                                               outcome ? &outcome->failure : nullptr);
    if (local.isEmpty())
        return {};
    // A companion the listing names that could not be copied leaves an older
    // state of the database: the lookup fails with it.
    for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        const QString companion =
            list.filenameFromBackUpListingForRelativePathOnDeviceWithPasswordFromDomain(
                element.relativeDevicePath() + suffix, uid, secret, element.domain());
        if (!BackupPathRules::isBackupFileName(companion))
            continue;
        // A device stores no file for an empty one; the listing does not
        // say the size, and an empty companion holds nothing to miss.
        const QString stored = folder + QLatin1Char('/') + companion;
        if (!isRegularFile(stored))
            continue;
        bool writing = false;
        if (BackupFileCopy::copyStoredFile(stored, local + suffix, &writing))
            continue;
        const QString why = localCopyFailure(subjectOfPath(element.relativeDevicePath()),
                                             QFileInfo(local).path(), errno, writing);
        qCWarning(lcOrvane).noquote() << "Cannot copy the companion" << stored << "of" << local;
        if (outcome) {
            outcome->keep(why);
            outcome->companionFailed = true;
        }
        QDir(QFileInfo(local).path()).removeRecursively();
        return {};
    }
    const QString damage =
        companionDamage(local, subjectOfPath(element.relativeDevicePath()), false);
    if (!damage.isEmpty()) {
        if (outcome) {
            outcome->keep(damage);
            outcome->companionFailed = true;
        }
        QDir(QFileInfo(local).path()).removeRecursively();
        return {};
    }
    return local;
}

QString QELDeviceBackup::GetPathForDeviceFileNameInDomain(const QString& path,
                                                          const QString& domain)
{
    assertNotOnGuiThread();
    LookupError error;
    const QString found = lookUpDeviceFile(path, domain, nullptr, &error);
    setLastLookupError(error.kind, error.detail, error.failure);
    return found;
}

QString QELDeviceBackup::lookUpDeviceFile(const QString& path, const QString& domain,
                                          const std::shared_ptr<const OpenedBackup>& openedAlready,
                                          LookupError* error)
{
    const QString inDomain = domain.isNull() ? QStringLiteral("HomeDomain") : domain;
    const QString detail = QStringLiteral("%1 in %2").arg(path, inDomain);
    if (path.isEmpty() || !BackupPathRules::isSafeRelativePath(path)) {
        // Paths come from device databases (attachments, voicemail, note media).
        if (!path.isEmpty())
            noteRefusal(BackupPathRules::lastComponent(path), QStringLiteral("backup"),
                        QStringLiteral("its path leads outside the device folder"));
        *error = {LookupErrorKind::NotInBackup,
                  QStringLiteral("Not a path within a domain: ") + detail,
                  {}};
        return {};
    }
    if (Locations::temporaryFolder().isEmpty()) {
        *error = {LookupErrorKind::NoTemporaryFolder,
                  QStringLiteral("No private temporary folder for ") + detail,
                  Locations::temporaryFolderProblem()};
        return {};
    }
    // From the backup read once for the connection, without the tool and
    // without the lookup lock: several files decrypt side by side.
    const std::shared_ptr<const OpenedBackup> opened =
        openedAlready ? openedAlready : openedBackup();
    if (opened->manifestDamaged) {
        *error = {LookupErrorKind::ExtractionFailed, detail + QStringLiteral(": ") + opened->reason,
                  L("BACKUPMANIFESTDAMAGED")};
        return {};
    }
    if (opened->isEncrypted() && !m_deviceIsAvailable) {
        *error = {classifyMissingFile(*opened, path, inDomain), detail, {}};
        return {};
    }
    // With the companions: a database asked for by its path (Safari's
    // History.db) keeps its recent rows in its "-wal". Two lookups in the
    // manifest read in memory; a file without them costs nothing more.
    const QString subject = subjectOfPath(path);
    if (const std::optional<InProcessAnswer> answer =
            answerInProcess(*opened, path, inDomain, true, subject)) {
        *error = {answer->error, answerDetail(*answer, detail), answer->failure};
        return answer->path;
    }
    std::lock_guard lock(m_lookupMutex);
    WaysOutcome outcome;
    const QString found = _getPathForDeviceFileNameInDomain(path, inDomain, *opened, &outcome);
    if (!found.isEmpty())
        *error = {};
    else
        *error = missingFileError(*opened, path, inDomain, detail, subject, &outcome);
    return found;
}

QStringList QELDeviceBackup::GetPathsForDeviceFiles(const QList<BackupFileRequest>& files)
{
    assertNotOnGuiThread();
    QStringList paths(files.size());
    std::vector<LookupError> errors(static_cast<size_t>(files.size()));
    // The backup's stamps are checked once for all the files, not once per
    // file under the read session's lock, which the threads would queue on.
    const std::shared_ptr<const OpenedBackup> opened = openedBackup();
    parallelFor(static_cast<size_t>(files.size()), kLookupThreads, [&](size_t i) {
        const BackupFileRequest& file = files.at(static_cast<qsizetype>(i));
        paths[static_cast<qsizetype>(i)] =
            lookUpDeviceFile(file.path, file.domain, opened, &errors[i]);
        logLookupError(errors[i]);
        return true;
    });
    // The first file not found in the order asked for, whichever thread
    // finished first.
    LookupError firstMissing;
    for (size_t i = 0; i < errors.size(); ++i) {
        if (paths.at(static_cast<qsizetype>(i)).isEmpty()) {
            firstMissing = errors[i];
            break;
        }
    }
    setLookupFailure(firstMissing.failure);
    std::lock_guard lock(m_lookupErrorMutex);
    m_lastLookupError = firstMissing;
    return paths;
}

QString QELDeviceBackup::_getPathForDeviceFileNameInDomain(const QString& path,
                                                           const QString& inDomain,
                                                           const OpenedBackup& opened,
                                                           WaysOutcome* outcome)
{
    const QELDataTypeSearchReferenceElement element =
        QELDataTypeSearchReferenceElement::initWithRelativeDevicePathInDomain(path, inDomain);
    const std::optional<QString> secret = password();
    const QString folder = deviceFolder();
    // The other ways copy stored files as they are: only the tool's
    // extraction decrypts (an empty password too).
    if (opened.isEncrypted()) {
        // A database asked for by its path (Safari's History.db) keeps its
        // recent rows in its "-wal": where the manifest lists a companion,
        // the tool extracts it too (and a file without one costs no run).
        const BackupManifest* manifest = opened.readableManifest();
        const bool companions = manifest
            && (manifest->find(inDomain, path + QStringLiteral("-wal"))
                || manifest->find(inDomain, path + QStringLiteral("-shm")));
        return _getPathByExtractionForReferenceElement(element, companions, outcome,
                                                       subjectOfPath(path));
    }
    // The tool reads the same manifest as this process: where this process
    // read it and did not find the file, the tool's runs would not either.
    const bool toolMayFind = !opened.readableManifest();
    const bool noPassword = !secret || secret->isEmpty();
    bool listingTried = false;

    // 1. The listing, or with a password the tool's extraction (which decrypts).
    if (m_deviceIsAvailable && toolMayFind) {
        const QString found = noPassword
            ? _getPathByFileListingForReferenceElement(element, outcome)
            : _getPathByExtractionForReferenceElement(element, false, outcome);
        listingTried = noPassword;
        if (!found.isEmpty())
            return found;
    }

    // 2. The tool's file-name run.
    const QString stored = toolMayFind
        ? QELDeviceBackupBrowser::GetBackupPathFromReleativePathForDeviceIDWithPasswordFromDomain(
            path, deviceUID(), secret, inDomain, m_tool)
        : QString();
    if (!stored.isEmpty()) {
        const QString copy = copyToNewLocalFolder(folder + QLatin1Char('/') + stored,
                                                  localName(path, stored), &outcome->failure);
        if (!copy.isEmpty())
            return copy;
    }

    // 3. The manifest (its identifiers are upper case; the files are named in lower case).
    const QELDeviceBackupBrowser::DomainTable table =
        m_manifests.ReadMBDBForBackUpSetAtPath(folder);
    const QString identifier = table.value(inDomain).value(path).toLower();
    if (!identifier.isEmpty()) {
        const QString copy = copyToNewLocalFolder(folder + QLatin1Char('/') + identifier,
                                                  localName(path, identifier), &outcome->failure);
        if (!copy.isEmpty())
            return copy;
    }

    // 4. The listing, when it was not the first way.
    if (!listingTried && toolMayFind)
        return _getPathByFileListingForReferenceElement(element, outcome);
    return {};
}

QList<QELDeviceBackupListingItem> QELDeviceBackup::GetAllFilesInDomain(const QString& domain)
{
    assertNotOnGuiThread();
    std::lock_guard lock(m_lookupMutex);
    // No failure of an earlier lookup is left for this listing's caller.
    setLookupFailure(QString());
    if (!m_deviceIsAvailable)
        return {};
    // A backup its device encrypted lists nothing without its password.
    const std::shared_ptr<const OpenedBackup> opened = openedBackup();
    // The tool's listing reads the same manifest.
    if (opened->manifestDamaged) {
        setLookupFailure(L("BACKUPMANIFESTDAMAGED"));
        return {};
    }
    // The manifest read for the connection lists it; the tool would read it again.
    if (opened->kind == OpenedBackup::Kind::DeviceEncrypted
        || (opened->kind == OpenedBackup::Kind::Plain && opened->readableManifest())) {
        QList<QELDeviceBackupListingItem> items;
        const BackupManifest* manifest = opened->readableManifest();
        if (!manifest) {
            // The computer could not open the manifest (its disk full): the
            // domain's files are not known, which is no domain without any.
            setLookupFailure(opened->localProblem);
            return items;
        }
        const QString inDomain = domain.isNull() ? QStringLiteral("HomeDomain") : domain;
        for (const BackupManifestEntry& entry : manifest->filesInDomain(inDomain))
            items.append(
                QELDeviceBackupListingItem(entry.relativePath, entry.backupFile, entry.domain));
        return items;
    }
    return listing().getAllFilesInDomainForDeviceId(domain, deviceUID(), password());
}

QList<QELBackupFileDetail> QELDeviceBackup::GetAllFiles()
{
    assertNotOnGuiThread();
    QList<QELBackupFileDetail> details;
    std::lock_guard lock(m_lookupMutex);
    // A backup its device encrypted: its manifest opens with the password.
    const std::shared_ptr<const OpenedBackup> opened = openedBackup();
    const BackupManifest* manifest = opened->readableManifest();
    if (!manifest)
        return details;
    QSet<QPair<QString, QString>> seen;
    for (const BackupManifestEntry& entry : manifest->entries()) {
        if (entry.relativePath.isEmpty() || seen.contains({entry.relativePath, entry.domain}))
            continue;
        seen.insert({entry.relativePath, entry.domain});
        QELBackupFileDetail detail;
        detail.setFilePath(entry.relativePath);
        detail.setDomain(entry.domain);
        detail.setPathComponent(BackupPathRules::lastComponent(entry.relativePath));
        details.append(detail);
    }
    return details;
}
