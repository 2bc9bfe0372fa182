/*
 * Plays the device side of mobilebackup2 for tests. serveBackup runs the DeviceLink version
 * exchange, then answers Hello and Backup requests, handing each Backup to a Session that drives
 * the computer through free-space, listing, directory, upload, removal and move requests. The
 * files, script, passcode answer, release flag and last-run record live on FakeBackupDevice under
 * m_mutex, because test threads set and read them while the service thread serves. m_changed wakes
 * a Session waiting for an answer or a release, and m_points marks the prompt, hold and end points
 * that tests wait on. m_sent keeps the SHA-1 of each uploaded file across runs, so a later run
 * uploads only what changed.
 */
#include "FakeBackupDevice.h"

#include <chrono>
#include <thread>

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QUuid>
#include <QVariantList>
#include <QVariantMap>

#include "BackupFixtures.h"
#include "FakeDevice.h"
#include "FakeServiceStream.h"
#include "FakeWire.h"
#include "WaitUntil.h"

// Notification names posted through the notification proxy when the passcode prompt opens and when
// it closes.
const QString FakeBackupDevice::kPasscodePresented =
    QStringLiteral("com.apple.LocalAuthentication.ui.presented");
const QString FakeBackupDevice::kPasscodeDismissed =
    QStringLiteral("com.apple.LocalAuthentication.ui.dismissed");

namespace {

const QString kService = QStringLiteral("mobilebackup2");
// The DeviceLink version that the device offers and requires the computer to echo back.
constexpr qint64 kDeviceLinkVersion = 400;
// These codes follow each length in the upload stream: one marks a piece of file data, the other
// the success marker that ends one file.
constexpr char kCodeFileData = 0x0C;
constexpr char kCodeSuccess = 0x00;
// Files are sent in pieces of at most 32 KiB; for example, 70000 bytes go as 32768, 32768 and
// 4464.
constexpr qsizetype kChunk = qsizetype(32) * 1024;

// Appends the most significant byte first, which is the framing used for every name and chunk
// length.
void appendBe32(QByteArray& out, quint32 value)
{
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes, 4);
}

QByteArray sha1(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

} // namespace

// One backup run on one connection: the device's requests and the
// computer's answers.
class FakeBackupDevice::Session {
public:
    Session(FakeBackupDevice& owner, FakeServiceStream& stream, QString udid)
        : m_owner(owner)
        , m_stream(stream)
        , m_udid(std::move(udid))
    {
    }

    // False when the connection is to be dropped (or was cut).
    bool backUp();

private:
    // Sends a request and answers the computer's status response (its
    // status code and value); std::nullopt when the connection ended.
    std::optional<std::pair<qint64, QVariant>> request(const QVariantList& message);
    bool finish(int errorCode, const QString& description);
    bool upload(const QList<Upload>& files, double progress, bool countFiles);
    bool sendFile(const Upload& file);
    // Waits at a scripted point; false when the run is to end there.
    bool pauseAfterFile();
    bool hold();
    QVariantMap listing(const QString& path, bool* ok);
    QByteArray manifestDatabase(const QList<File>& files) const;
    QByteArray statusPlist(bool finished, bool full) const;
    QByteArray manifestPlist() const;

    FakeBackupDevice& m_owner;
    FakeServiceStream& m_stream;
    QString m_udid;
    // A copy taken at the start of backUp, so a script set during the run does not change it.
    Script m_script;
    // Counts only the files sent by upload calls with countFiles set, that is the changed backup
    // files and not Status.plist or the manifests.
    int m_filesSent = 0;
    // One UUID per session, written into both Status.plist uploads of the run.
    QString m_uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
};

// Registers the backup and notification proxy services with the device. The lambdas capture this,
// so the object must outlive every connection the device serves through them.
FakeBackupDevice::FakeBackupDevice(FakeDevice& device, FakeProtocolLog& log)
    : m_device(device)
    , m_log(log)
    , m_notifications(log)
{
    m_device.addService(QStringLiteral("com.apple.mobilebackup2"),
                        {true, [this](int fd) { serveBackup(fd); }});
    m_device.addService(QStringLiteral("com.apple.mobile.notification_proxy"),
                        {false, [this](int fd) { m_notifications.serve(fd); }});
}

// Releasing wakes a Session blocked in hold or at the passcode prompt, so its thread can finish.
FakeBackupDevice::~FakeBackupDevice() { release(); }

// The stored name is the identifier's first two characters, a slash, then the identifier. The same
// name keys m_files and m_sent and is compared against the computer's listing in backUp.
QString FakeBackupDevice::storedName(const QString& domain, const QString& relativePath)
{
    const QString id = backupFileIdentifier(domain, relativePath);
    return id.left(2) + QLatin1Char('/') + id;
}

void FakeBackupDevice::setFile(const QString& domain, const QString& relativePath,
                               const QByteArray& content)
{
    std::lock_guard lock(m_mutex);
    // Setting a file with the same domain and path overwrites the earlier one, since both map to
    // the same stored name.
    m_files.insert(storedName(domain, relativePath), {domain, relativePath, content});
}

void FakeBackupDevice::removeFile(const QString& domain, const QString& relativePath)
{
    std::lock_guard lock(m_mutex);
    m_files.remove(storedName(domain, relativePath));
}

// Resets the last run, the passcode answer, the release flag and the recorded points. m_sent is
// kept, so the next backup still compares against what was uploaded before.
void FakeBackupDevice::setScript(const Script& script)
{
    std::lock_guard lock(m_mutex);
    m_script = script;
    m_run = Run();
    m_passcodeAnswer.reset();
    m_released = false;
    m_points.clear();
}

// Points stay recorded until setScript clears them, so a wait that already succeeded succeeds
// again at once later in the same run.
bool FakeBackupDevice::waitForPasscodePrompt()
{
    return m_points.waitFor([](const auto& points) {
        return std::find(points.begin(), points.end(), QStringLiteral("prompt")) != points.end();
    });
}

bool FakeBackupDevice::waitForHold()
{
    return m_points.waitFor([](const auto& points) {
        return std::find(points.begin(), points.end(), QStringLiteral("hold")) != points.end();
    });
}

bool FakeBackupDevice::waitForRunEnd()
{
    return m_points.waitFor([](const auto& points) {
        return std::find(points.begin(), points.end(), QStringLiteral("end")) != points.end();
    });
}

// The lock is dropped before notifying; the waiting session rechecks m_passcodeAnswer under the
// lock, so the notification cannot be lost.
void FakeBackupDevice::answerPasscodePrompt(bool entered)
{
    {
        std::lock_guard lock(m_mutex);
        m_passcodeAnswer = entered;
    }
    m_changed.notify_all();
}

void FakeBackupDevice::release()
{
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
    }
    m_changed.notify_all();
}

FakeBackupDevice::Run FakeBackupDevice::lastRun() const
{
    std::lock_guard lock(m_mutex);
    return m_run;
}

// The device sends DLMessageVersionExchange with 400 and requires DLVersionsOk echoing 400. It
// announces DLMessageDeviceReady before reading any request.
void FakeBackupDevice::serveBackup(int fd)
{
    FakeServiceStream stream(fd, m_log, kService);
    if (!stream.startTls())
        return;
    if (!stream.sendPlist(
            QVariantList{QStringLiteral("DLMessageVersionExchange"), kDeviceLinkVersion, qint64(0)},
            Plist::Format::Binary))
        return;
    const std::optional<QVariant> versions = stream.receivePlist();
    if (!versions)
        return;
    const QVariantList answer = versions->toList();
    if (answer.value(0).toString() != QLatin1String("DLMessageVersionExchange")
        || answer.value(1).toString() != QLatin1String("DLVersionsOk")
        || answer.value(2).toLongLong() != kDeviceLinkVersion) {
        m_log.fail(QStringLiteral("mobilebackup2: the computer did not accept DeviceLink 400"));
        return;
    }
    if (!stream.sendPlist(QVariantList{QStringLiteral("DLMessageDeviceReady")},
                          Plist::Format::Binary))
        return;
    // Each message must be either DLMessageDisconnect, which ends serving quietly, or
    // DLMessageProcessMessage with a named body. Anything else is logged and ends the connection.
    for (;;) {
        const std::optional<QVariant> received = stream.receivePlist();
        if (!received)
            return;
        const QVariantList message = received->toList();
        const QString head = message.value(0).toString();
        if (head == QLatin1String("DLMessageDisconnect"))
            return;
        const QVariantMap body = message.value(1).toMap();
        const QString name = body.value(QStringLiteral("MessageName")).toString();
        if (head != QLatin1String("DLMessageProcessMessage") || name.isEmpty()) {
            m_log.fail(QStringLiteral("mobilebackup2: unexpected message \"%1\"").arg(head));
            return;
        }
        {
            // Hello starts a new Run, so lastRun shows only the requests from the latest Hello
            // onward.
            std::lock_guard lock(m_mutex);
            if (name == QLatin1String("Hello"))
                m_run = Run();
            m_run.requests.append(name);
        }
        // Picks the highest of 2.0 and 2.1 among the offered versions. For example, an offer of
        // 2.0 and 2.1 gives 2.1, while an offer of only 3.0 gives ErrorCode 1 and no
        // ProtocolVersion.
        if (name == QLatin1String("Hello")) {
            const QVariantList offered =
                body.value(QStringLiteral("SupportedProtocolVersions")).toList();
            double chosen = 0;
            for (const QVariant& version : offered)
                if (version.toDouble() == 2.0 || version.toDouble() == 2.1)
                    chosen = std::max(chosen, version.toDouble());
            QVariantMap response{{QStringLiteral("MessageName"), QStringLiteral("Response")},
                                 {QStringLiteral("ErrorCode"), qint64(chosen > 0 ? 0 : 1)}};
            if (chosen > 0)
                response.insert(QStringLiteral("ProtocolVersion"), chosen);
            if (!stream.sendPlist(QVariantList{QStringLiteral("DLMessageProcessMessage"), response},
                                  Plist::Format::Binary))
                return;
            continue;
        }
        if (name == QLatin1String("Backup")) {
            const QString target = body.value(QStringLiteral("TargetIdentifier")).toString();
            // A wrong target is logged, but the backup still runs under the requested identifier,
            // which names the folder on the computer.
            if (target != m_device.udid())
                m_log.fail(QStringLiteral("mobilebackup2: Backup for \"%1\"").arg(target));
            Session session(*this, stream, target);
            const bool goOn = session.backUp();
            // The end point is recorded whether or not the session succeeded, so waitForRunEnd
            // also returns after a dropped run.
            m_points.record(QStringLiteral("end"));
            if (!goOn)
                return;
            continue;
        }
        m_log.fail(QStringLiteral("mobilebackup2: unknown request \"%1\"").arg(name));
        return;
    }
}

// Copies the script and files under the lock, so changes a test makes during the run affect only
// the next run.
bool FakeBackupDevice::Session::backUp()
{
    QList<File> files;
    {
        std::lock_guard lock(m_owner.m_mutex);
        m_script = m_owner.m_script;
        files = m_owner.m_files.values();
    }
    if (m_script.passcode != Passcode::NotAsked) {
        // From iOS 16.1 on the device asks for its passcode before it sends a
        // backup. The computer asked to observe the prompt before it started
        // idevicebackup2, but the proxy's connection is served on a thread of
        // its own, which a loaded machine may not yet have run: a prompt
        // posted before it reads that request would reach no one.
        m_owner.m_notifications.waitUntilObserved(kPasscodePresented,
                                                  std::chrono::steady_clock::now()
                                                      + kTestWaitLimit);
        m_owner.m_notifications.postFromDevice(kPasscodePresented);
        m_owner.m_points.record(QStringLiteral("prompt"));
        // Blocks until the test answers or releases; a release with no answer counts as not
        // entered.
        std::unique_lock lock(m_owner.m_mutex);
        m_owner.m_changed.wait(
            lock, [this] { return m_owner.m_passcodeAnswer.has_value() || m_owner.m_released; });
        const bool entered = m_owner.m_passcodeAnswer.value_or(false);
        lock.unlock();
        // The dismissed notification is posted in both cases, before the outcome is acted on.
        m_owner.m_notifications.postFromDevice(kPasscodeDismissed);
        // When the passcode is not entered, AskedThenConnectionLost drops the connection with no
        // Response, and any other script finishes with error 208.
        if (!entered) {
            if (m_script.passcode == Passcode::AskedThenConnectionLost)
                return false;
            return finish(208, QStringLiteral("Device locked (MBErrorDomain/208)"));
        }
    }
    // A scripted error other than 105 ends the run before any request. Error 105 is sent only
    // after the computer has answered the free disk space request.
    if (m_script.errorCode != 0 && m_script.errorCode != 105)
        return finish(m_script.errorCode, m_script.errorDescription);

    const auto space = request({QStringLiteral("DLMessageGetFreeDiskSpace")});
    if (!space)
        return false;
    if (m_script.errorCode == 105)
        return finish(105, m_script.errorDescription);

    // What the computer holds of this device's backup.
    bool ok = true;
    // Lists <udid> and then each two-character directory in it, to learn which stored names the
    // computer already holds. Other entries are skipped.
    const QVariantMap top = listing(m_udid, &ok);
    if (!ok)
        return false;
    QSet<QString> folders;
    QSet<QString> held;
    for (auto it = top.cbegin(); it != top.cend(); ++it) {
        if (it.key().size() != 2
            || it.value().toMap().value(QStringLiteral("DLFileType")).toString()
                != QLatin1String("DLFileTypeDirectory"))
            continue;
        folders.insert(it.key());
        const QVariantMap below = listing(m_udid + QLatin1Char('/') + it.key(), &ok);
        if (!ok)
            return false;
        for (auto file = below.cbegin(); file != below.cend(); ++file)
            held.insert(it.key() + QLatin1Char('/') + file.key());
    }
    // Without Manifest.db on the computer, Status.plist marks the run as a full backup.
    const bool full = !top.contains(QStringLiteral("Manifest.db"));

    QList<Upload> changed;
    QSet<QString> wanted;
    for (const File& file : files) {
        const QString name = storedName(file.domain, file.relativePath);
        wanted.insert(name);
        bool same = false;
        {
            std::lock_guard lock(m_owner.m_mutex);
            // A file is resent unless the computer still lists it and its hash equals the one sent
            // last, so a file the computer lost is resent even when unchanged.
            same = held.contains(name) && m_owner.m_sent.value(name) == sha1(file.content);
        }
        if (!same)
            changed.append({m_udid + QLatin1Char('/') + name, file.content});
    }

    // The run goes in this order: Status.plist marked uploading, missing folders, changed files,
    // an optional hold, removals, Manifest.db under a temporary name then moved, Manifest.plist
    // with the finished Status.plist, and finally the Response.
    if (!upload({{m_udid + QStringLiteral("/Status.plist"), statusPlist(false, full)}}, 1.0, false))
        return false;
    QSet<QString> made;
    for (const Upload& file : changed) {
        // The second path section is the two-character folder, so <udid>/ab/abcd gives ab. Each
        // folder the computer lacks is created once.
        const QString folder = file.path.section(QLatin1Char('/'), 1, 1);
        if (folders.contains(folder) || made.contains(folder))
            continue;
        made.insert(folder);
        const auto created = request(
            {QStringLiteral("DLMessageCreateDirectory"), m_udid + QLatin1Char('/') + folder});
        if (!created)
            return false;
    }
    if (!changed.isEmpty() && !upload(changed, 50.0, true))
        return false;
    if (m_script.holdBeforeManifest && !hold())
        return false;

    // Held names that the current files no longer include are removed, all in one request at 80
    // percent.
    QVariantList gone;
    for (const QString& name : held)
        if (!wanted.contains(name))
            gone.append(m_udid + QLatin1Char('/') + name);
    if (!gone.isEmpty()) {
        if (!request({QStringLiteral("DLMessageRemoveItems"), gone, QVariantMap(), 80.0}))
            return false;
        std::lock_guard lock(m_owner.m_mutex);
        for (const QVariant& path : gone)
            m_owner.m_run.removed.append(path.toString());
    }

    const QString temporary = m_udid + QStringLiteral("/Manifest.db.tmp");
    const QString manifest = m_udid + QStringLiteral("/Manifest.db");
    if (!upload({{temporary, manifestDatabase(files)}}, 90.0, false))
        return false;
    if (!request({QStringLiteral("DLMessageMoveItems"), QVariantMap{{temporary, manifest}},
                  QVariantMap(), 95.0}))
        return false;
    {
        // m_sent is updated only after the move is answered, so a run cut before this point keeps
        // the previous hashes.
        std::lock_guard lock(m_owner.m_mutex);
        m_owner.m_run.moved.insert(temporary, manifest);
        for (const Upload& file : changed)
            m_owner.m_sent.insert(file.path.mid(m_udid.size() + 1), sha1(file.content));
        for (const QVariant& path : gone)
            m_owner.m_sent.remove(path.toString().mid(m_udid.size() + 1));
    }
    if (!upload({{m_udid + QStringLiteral("/Manifest.plist"), manifestPlist()},
                 {m_udid + QStringLiteral("/Status.plist"), statusPlist(true, full)}},
                100.0, false))
        return false;
    return finish(0, QString());
}

// Each request expects one DLMessageStatusResponse. Element 1 of the answer is the status code and
// element 3 the value, which listing reads as a directory map.
std::optional<std::pair<qint64, QVariant>> FakeBackupDevice::Session::request(
    const QVariantList& message)
{
    if (!m_stream.sendPlist(message, Plist::Format::Binary))
        return std::nullopt;
    const std::optional<QVariant> received = m_stream.receivePlist();
    if (!received)
        return std::nullopt;
    const QVariantList answer = received->toList();
    if (answer.value(0).toString() != QLatin1String("DLMessageStatusResponse")) {
        m_owner.m_log.fail(QStringLiteral("mobilebackup2: %1 answered with \"%2\"")
                               .arg(message.value(0).toString(), answer.value(0).toString()));
        return std::nullopt;
    }
    {
        std::lock_guard lock(m_owner.m_mutex);
        m_owner.m_run.received.append(message.value(0).toString());
    }
    return std::make_pair(answer.value(1).toLongLong(), answer.value(3));
}

// The run is marked completed only for error code 0. The return value is whether the Response was
// written, which backUp passes on as whether to keep serving.
bool FakeBackupDevice::Session::finish(int errorCode, const QString& description)
{
    QVariantMap response{{QStringLiteral("MessageName"), QStringLiteral("Response")},
                         {QStringLiteral("ErrorCode"), qint64(errorCode)}};
    if (errorCode != 0)
        response.insert(QStringLiteral("ErrorDescription"), description);
    {
        std::lock_guard lock(m_owner.m_mutex);
        m_owner.m_run.completed = errorCode == 0;
    }
    return m_stream.sendPlist(QVariantList{QStringLiteral("DLMessageProcessMessage"), response},
                              Plist::Format::Binary);
}

// *ok is false only when request returned nothing; a value that is not a dictionary gives an empty
// map.
QVariantMap FakeBackupDevice::Session::listing(const QString& path, bool* ok)
{
    const auto answer = request({QStringLiteral("DLContentsOfDirectory"), path});
    *ok = answer.has_value();
    return answer ? answer->second.toMap() : QVariantMap();
}

// Announces the files with their total size and progress, then streams each file. A zero length
// ends the batch, and one status response is read. Only with countFiles does each file count
// toward the scripted stall and hold points.
bool FakeBackupDevice::Session::upload(const QList<Upload>& files, double progress, bool countFiles)
{
    qint64 total = 0;
    for (const Upload& file : files)
        total += file.content.size();
    if (!m_stream.sendPlist(
            QVariantList{QStringLiteral("DLMessageUploadFiles"), QVariantMap(), progress, total},
            Plist::Format::Binary))
        return false;
    for (const Upload& file : files) {
        if (!sendFile(file))
            return false;
        {
            std::lock_guard lock(m_owner.m_mutex);
            m_owner.m_run.uploaded.append(file.path);
        }
        if (countFiles) {
            ++m_filesSent;
            if (!pauseAfterFile())
                return false;
        }
    }
    // A zero 32-bit length where the next file's name would start ends the upload.
    QByteArray end;
    appendBe32(end, 0);
    if (!m_stream.writeAll(end))
        return false;
    const std::optional<QVariant> received = m_stream.receivePlist();
    if (!received)
        return false;
    const QVariantList answer = received->toList();
    if (answer.value(0).toString() != QLatin1String("DLMessageStatusResponse")) {
        m_owner.m_log.fail(QStringLiteral("mobilebackup2: the files were answered with \"%1\"")
                               .arg(answer.value(0).toString()));
        return false;
    }
    std::lock_guard lock(m_owner.m_mutex);
    m_owner.m_run.received.append(QStringLiteral("DLMessageUploadFiles"));
    return true;
}

bool FakeBackupDevice::Session::sendFile(const Upload& file)
{
    // Each file is named twice, by the device and in the backup; the
    // computer stores it under the second name, as the device's own
    // names are no concern of it.
    QByteArray out;
    const QByteArray name = file.path.toUtf8();
    for (int twice = 0; twice < 2; ++twice) {
        appendBe32(out, quint32(name.size()));
        out += name;
    }
    // Each piece's length includes the code byte, so a 4464-byte piece is framed as 4465. An empty
    // file sends no data piece, only the success marker.
    for (qsizetype at = 0; at < file.content.size(); at += kChunk) {
        const QByteArray chunk = file.content.mid(at, kChunk);
        appendBe32(out, quint32(chunk.size() + 1));
        out += kCodeFileData;
        out += chunk;
    }
    // A length of 1 followed by the success code closes this file.
    appendBe32(out, 1);
    out += kCodeSuccess;
    return m_stream.writeAll(out);
}

bool FakeBackupDevice::Session::pauseAfterFile()
{
    // Checked after each counted file, so a value of 2 stalls right after the second changed file;
    // a value the count never reaches has no effect.
    if (m_filesSent == m_script.stallAfterFiles) {
        // Stalled: nothing more is sent; the connection stays open until
        // the computer hangs up or the cable is pulled.
        char byte = 0;
        // Reads and discards bytes until a read fails, so the thread stays here until the peer
        // closes.
        while (m_stream.readExact(&byte, 1)) {}
        return false;
    }
    if (m_filesSent == m_script.holdAfterFiles)
        return hold();
    return true;
}

// Records the hold point first, then blocks until release. It always returns true, so the run goes
// on after the release.
bool FakeBackupDevice::Session::hold()
{
    m_owner.m_points.record(QStringLiteral("hold"));
    std::unique_lock lock(m_owner.m_mutex);
    m_owner.m_changed.wait(lock, [this] { return m_owner.m_released; });
    return true;
}

// Builds Manifest.db in a temporary folder from every file, unchanged ones included, and returns
// its bytes; the folder is removed when staging goes out of scope.
QByteArray FakeBackupDevice::Session::manifestDatabase(const QList<File>& files) const
{
    QTemporaryDir staging;
    ManifestDbBackupBuilder builder(staging.path());
    for (const File& file : files)
        builder.file(file.domain, file.relativePath, file.content);
    builder.write();
    return readFixtureFile(staging.path() + QStringLiteral("/Manifest.db"));
}

// SnapshotState is uploading at the start of the run and finished at the end, and both carry the
// session's UUID.
QByteArray FakeBackupDevice::Session::statusPlist(bool finished, bool full) const
{
    return Plist::serialize(
        QVariantMap{{QStringLiteral("BackupState"), QStringLiteral("new")},
                    {QStringLiteral("Date"), QDateTime::currentDateTimeUtc()},
                    {QStringLiteral("IsFullBackup"), full},
                    {QStringLiteral("SnapshotState"),
                     finished ? QStringLiteral("finished") : QStringLiteral("uploading")},
                    {QStringLiteral("UUID"), m_uuid},
                    {QStringLiteral("Version"), QStringLiteral("3.3")}},
        Plist::Format::Binary);
}

// Copies only the lockdown keys the device has a value for; missing keys are left out rather than
// written empty.
QByteArray FakeBackupDevice::Session::manifestPlist() const
{
    const FakeDevice& device = m_owner.m_device;
    QVariantMap lockdown;
    for (const char* key : {"DeviceName", "ProductType", "ProductVersion", "BuildVersion",
                            "UniqueDeviceID", "SerialNumber"}) {
        const QVariant value = device.value(QString::fromLatin1(key));
        if (value.isValid())
            lockdown.insert(QString::fromLatin1(key), value);
    }
    return Plist::serialize(
        QVariantMap{{QStringLiteral("Date"), QDateTime::currentDateTimeUtc()},
                    {QStringLiteral("IsEncrypted"), false},
                    {QStringLiteral("Lockdown"), lockdown},
                    {QStringLiteral("SystemDomainsVersion"), QStringLiteral("24.0")},
                    {QStringLiteral("Version"), QStringLiteral("10.0")},
                    {QStringLiteral("WasPasscodeSet"), true},
                    {QStringLiteral("Applications"), QVariantMap()}},
        Plist::Format::Binary);
}
