// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELCopyHistory.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include "Locations.h"
#include "Log.h"
#include "QELDeviceInterface.h"
#include "QELSQLiteDatabase.h"
#include "QELSQLiteHelper.h"
#include "QELSQLiteStatement.h"
#include "ThreadCheck.h"

namespace {

const QString kTable = QStringLiteral("CopyHistoryEntry");

// Whether a file copied off the device holds our table with its three
// columns; anything else (another program's layout, random bytes) is not
// read, and a fresh history takes its place.
bool holdsHistory(const QString& path)
{
    QELSQLiteDatabase database = QELSQLiteDatabase::openReadOnly(path);
    if (!database.isOpen())
        return false;
    sqlite3* db = database.handle();
    if (!QELSQLiteHelper::doesDatabaseContainTable(db, kTable))
        return false;
    for (const char* column : {"itemId", "statusOK", "statusFAIL"})
        if (!QELSQLiteHelper::doesDatabaseContainTableWithColumnNamed(db, kTable,
                                                                      QLatin1String(column)))
            return false;
    return true;
}

QString deviceKey(const QString& identity)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
}

// The one writer of a device's history on this computer at a time: every
// window of every running copy of the program takes this lock (flock of a
// file in the cache folder named after the device) from before it reads the
// device's history until its own is written, so no two interleave. The
// kernel lets go of the lock of a process that died.
class DeviceHistoryLock {
public:
    explicit DeviceHistoryLock(const QString& identity)
    {
        const QString folder = Locations::cacheHome() + QStringLiteral("/Orvane");
        if (!QDir().mkpath(folder)) {
            m_why = QStringLiteral("the folder %1 cannot be made").arg(folder);
            return;
        }
        const QString path =
            folder + QStringLiteral("/copy-history-%1.lock").arg(deviceKey(identity));
        m_fd = ::open(QFile::encodeName(path).constData(),
                      O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            m_why = QStringLiteral("%1 cannot be opened: %2")
                        .arg(path, QString::fromLocal8Bit(strerror(errno)));
            return;
        }
        // The holder's device calls are bounded; one that stays longer than
        // this is stuck, and this commit gives way rather than hang.
        QDeadlineTimer deadline(kWait);
        for (;;) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
                return;
            const int error = errno;
            if (error == EINTR)
                continue;
            if (error != EWOULDBLOCK || deadline.hasExpired()) {
                m_why = error == EWOULDBLOCK
                    ? QStringLiteral("another window kept writing it for over %1 s")
                          .arg(kWait.count() / 1000)
                    : QStringLiteral("%1 cannot be locked: %2")
                          .arg(path, QString::fromLocal8Bit(strerror(error)));
                ::close(m_fd);
                m_fd = -1;
                return;
            }
            QThread::msleep(20);
        }
    }
    ~DeviceHistoryLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    DeviceHistoryLock(const DeviceHistoryLock&) = delete;
    DeviceHistoryLock& operator=(const DeviceHistoryLock&) = delete;

    bool held() const { return m_fd >= 0; }
    QString why() const { return m_why; }

private:
    static constexpr std::chrono::milliseconds kWait{120000};
    int m_fd = -1;
    QString m_why;
};

} // namespace

std::unique_ptr<QELCopyHistory> QELCopyHistory::create(QELDeviceInterface* deviceInterface,
                                                       const QString& databaseName, QString* why)
{
    assertNotOnGuiThread();
    auto fail = [why](const QString& reason) {
        qCWarning(lcOrvane).noquote() << "No copy history:" << reason;
        if (why)
            *why = reason;
        return nullptr;
    };
    const QString folder = Locations::temporaryFolder();
    if (folder.isEmpty())
        return fail(QStringLiteral("the temporary folder cannot be used"));
    const QString name = databaseName.section(QLatin1Char('/'), -1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return fail(QStringLiteral("no database name"));

    std::unique_ptr<QELCopyHistory> history(new QELCopyHistory());
    history->_deviceInterface = deviceInterface;
    history->m_deviceDBPath = databaseName;
    history->m_deviceIdentity =
        deviceInterface ? deviceInterface->connectedDeviceIdentity() : QString();
    if (deviceInterface && history->m_deviceIdentity.isEmpty())
        return fail(QStringLiteral("the device is not known"));
    // Each history has a folder of its own: one device's copy is never taken
    // for another's, nor one window's for another's on the same device.
    const QString deviceFolder = Locations::makeScratchFolder(
        QStringLiteral("copy-history-") + deviceKey(history->m_deviceIdentity));
    if (deviceFolder.isEmpty())
        return fail(QStringLiteral("no folder for it can be made in %1").arg(folder));
    history->m_historyLocalCopy = QDir(deviceFolder).filePath(name);

    const QString local = history->m_historyLocalCopy;
    if (QFileInfo::exists(local) && !QFile::remove(local))
        return fail(QStringLiteral("the old local copy %1 cannot be removed").arg(local));
    if (deviceInterface && deviceInterface->fileExistsAtPath(databaseName)) {
        // A history that is there but could not be read must not be replaced
        // by an empty one at the next commit.
        if (!deviceInterface->copyFileFromDeviceAtToLocalPath(databaseName, local))
            return fail(
                QStringLiteral("the device's copy history %1 could not be read").arg(databaseName));
        if (!holdsHistory(local)) {
            qCInfo(lcOrvane).noquote() << "The device's copy history" << databaseName
                                       << "is in a layout of another program; starting afresh";
            QFile::remove(local);
        }
    }
    QString reason;
    if (!history->openLocalStore(&reason))
        return fail(reason);
    history->loadMirror();
    return history;
}

QELCopyHistory::~QELCopyHistory()
{
    close();
    if (!m_historyLocalCopy.isEmpty())
        QDir(QFileInfo(m_historyLocalCopy).path()).removeRecursively();
}

QStringList QELCopyHistory::schemaStatements() const
{
    return {QStringLiteral("CREATE TABLE IF NOT EXISTS CopyHistoryEntry (itemId TEXT PRIMARY KEY, "
                           "statusOK INTEGER, statusFAIL INTEGER)")};
}

bool QELCopyHistory::openLocalStore(QString* why)
{
    // The history must outlive the run: a store in memory would be lost
    // with no word, so it counts as none.
    if (!openStore(m_historyLocalCopy, WhenFileFails::RecreateFileThenUseMemory, why))
        return false;
    if (isInMemory()) {
        close();
        if (why)
            *why = QStringLiteral("the file %1 cannot hold it").arg(m_historyLocalCopy);
        return false;
    }
    return true;
}

void QELCopyHistory::loadMirror()
{
    std::lock_guard guard(lock());
    QHash<QString, bool> mirror;
    QStringList order;
    QELSQLiteStatement select =
        prepare(QStringLiteral("SELECT itemId, statusOK FROM CopyHistoryEntry ORDER BY rowid"));
    select.forEachRow([&](const QELSQLiteStatement& row) {
        const QString id = row.text(0);
        if (!row.isNull(0) && !mirror.contains(id)) {
            mirror.insert(id, !row.isNull(1) && row.int64(1) == 1);
            order.append(id);
        }
        return true;
    });
    std::lock_guard mirrorLock(m_mirrorMutex);
    m_mirror = std::move(mirror);
    m_order = std::move(order);
}

void QELCopyHistory::RecordCopyHistoryForItemWithSucess(const QString& itemId, bool success)
{
    assertNotOnGuiThread();
    if (itemId.isNull())
        return;
    {
        std::lock_guard guard(lock());
        QString error;
        if (isOpen()
            && !run(
                QStringLiteral("INSERT INTO CopyHistoryEntry (itemId, statusOK, statusFAIL) "
                               "VALUES (?1, ?2, ?3) ON CONFLICT(itemId) DO UPDATE SET "
                               "statusOK = excluded.statusOK, statusFAIL = excluded.statusFAIL"),
                {itemId, success ? 1 : 0, success ? 0 : 1}, &error))
            qCWarning(lcOrvane).noquote() << "The copy history did not take" << itemId << error;
        m_recordedSinceCommit.insert(itemId);
        m_erased.remove(itemId);
    }
    std::lock_guard mirrorLock(m_mirrorMutex);
    if (!m_mirror.contains(itemId))
        m_order.append(itemId);
    m_mirror.insert(itemId, success);
}

qint64 QELCopyHistory::GetCopyHistoryResultForItemWithID(const QString& itemId) const
{
    std::lock_guard mirrorLock(m_mirrorMutex);
    const auto it = m_mirror.constFind(itemId);
    if (it == m_mirror.constEnd())
        return 0;
    return it.value() ? 2 : 1;
}

QStringList QELCopyHistory::GetItemIDSetForCopiedItems() const
{
    std::lock_guard mirrorLock(m_mirrorMutex);
    QStringList copied;
    for (const QString& id : m_order)
        if (m_mirror.value(id))
            copied.append(id);
    return copied;
}

bool QELCopyHistory::isSameDevice() const
{
    if (!_deviceInterface)
        return false;
    const QString now = _deviceInterface->connectedDeviceIdentity();
    if (now == m_deviceIdentity)
        return true;
    qCWarning(lcOrvane).noquote() << QStringLiteral(
                                         "The copy history of device %1 is not written to "
                                         "device %2, which is connected now")
                                         .arg(m_deviceIdentity, now);
    return false;
}

bool QELCopyHistory::mergeDeviceHistory()
{
    QELDeviceInterface& device = *_deviceInterface;
    if (!device.fileExistsAtPath(m_deviceDBPath))
        return true;
    const QString deviceCopy = m_historyLocalCopy + QStringLiteral(".device");
    QFile::remove(deviceCopy);
    if (!device.copyFileFromDeviceAtToLocalPath(m_deviceDBPath, deviceCopy)) {
        QFile::remove(deviceCopy);
        qCWarning(lcOrvane).noquote()
            << "The device's copy history" << m_deviceDBPath
            << "could not be read again; it is not written over with this window's alone";
        return false;
    }
    struct Row {
        QString id;
        bool ok;
    };
    std::vector<Row> rows;
    if (holdsHistory(deviceCopy)) {
        QELSQLiteDatabase database = QELSQLiteDatabase::openReadOnly(deviceCopy);
        QELSQLiteStatement select(
            database.handle(),
            QStringLiteral("SELECT itemId, statusOK FROM CopyHistoryEntry ORDER BY rowid"));
        const bool read = select.forEachRow([&](const QELSQLiteStatement& row) {
            if (!row.isNull(0))
                rows.push_back({row.text(0), !row.isNull(1) && row.int64(1) == 1});
            return true;
        });
        if (!read) {
            QFile::remove(deviceCopy);
            qCWarning(lcOrvane).noquote() << "The device's copy history" << m_deviceDBPath
                                          << "could not be read again:" << select.errorMessage();
            return false;
        }
    } else {
        qCInfo(lcOrvane).noquote() << "The device's copy history" << m_deviceDBPath
                                   << "is in a layout of another program; it is replaced";
    }
    QFile::remove(deviceCopy);

    QString error;
    for (const Row& row : rows) {
        // This window's newer result stays, and so does its erase; every
        // other row is the device's (another window's) as it stands.
        if (m_recordedSinceCommit.contains(row.id) || m_erased.contains(row.id))
            continue;
        if (!run(QStringLiteral("INSERT INTO CopyHistoryEntry (itemId, statusOK, statusFAIL) "
                                "VALUES (?1, ?2, ?3) ON CONFLICT(itemId) DO UPDATE SET "
                                "statusOK = excluded.statusOK, statusFAIL = excluded.statusFAIL"),
                 {row.id, row.ok ? 1 : 0, row.ok ? 0 : 1}, &error)) {
            qCWarning(lcOrvane).noquote()
                << "The device's copy history could not be joined to this window's:" << error;
            return false;
        }
    }
    loadMirror();
    return true;
}

bool QELCopyHistory::CommitHistoryToDevice()
{
    assertNotOnGuiThread();
    std::lock_guard guard(lock());
    if (!QFileInfo(m_historyLocalCopy).isFile() || !isOpen() || !isSameDevice())
        return false;
    const DeviceHistoryLock deviceLock(m_deviceIdentity);
    if (!deviceLock.held()) {
        qCWarning(lcOrvane).noquote()
            << "The copy history is not written to the device:" << deviceLock.why();
        return false;
    }
    if (!mergeDeviceHistory())
        return false;
    QELDeviceInterface& device = *_deviceInterface;
    const QString upload = m_deviceDBPath + QStringLiteral(".orvane-upload");
    // A stale upload of an earlier, broken commit is in the way.
    if (device.fileExistsAtPath(upload))
        device.deletePath(upload);
    if (device.copyLocalFileAtToDevicePath(m_historyLocalCopy, upload)
        && device.renamePath(upload, m_deviceDBPath)) {
        m_recordedSinceCommit.clear();
        m_erased.clear();
        return true;
    }
    const QELDeviceInterface::AfcError afc = device.lastAfcError();
    qCWarning(lcOrvane).noquote() << QStringLiteral("Error coping copy history %1 to device %2")
                                         .arg(m_historyLocalCopy, m_deviceDBPath);
    qCWarning(lcOrvane).noquote()
        << QStringLiteral("Device Inteface : %1")
               .arg(QStringLiteral("%1 %2 (code %3)").arg(afc.operation, afc.path).arg(afc.code));
    if (device.fileExistsAtPath(upload))
        device.deletePath(upload);
    return false;
}

void QELCopyHistory::EraseCopyHistory()
{
    assertNotOnGuiThread();
    std::lock_guard guard(lock());
    if (isSameDevice()) {
        const DeviceHistoryLock deviceLock(m_deviceIdentity);
        if (deviceLock.held()) {
            // What the device holds now is erased too, and stays erased when
            // a window that read it earlier puts it back before this one's
            // next commit.
            if (isOpen())
                mergeDeviceHistory();
            if (_deviceInterface->fileExistsAtPath(m_deviceDBPath))
                _deviceInterface->deletePath(m_deviceDBPath);
        } else {
            qCWarning(lcOrvane).noquote()
                << "The copy history is not erased on the device:" << deviceLock.why();
        }
    }
    {
        std::lock_guard mirrorLock(m_mirrorMutex);
        for (const QString& id : std::as_const(m_order))
            m_erased.insert(id);
    }
    m_recordedSinceCommit.clear();
    close();
    QFile::remove(m_historyLocalCopy);
    QString why;
    if (!openLocalStore(&why))
        qCWarning(lcOrvane).noquote() << "The copy history cannot be kept any more:" << why;
    std::lock_guard mirrorLock(m_mirrorMutex);
    m_mirror.clear();
    m_order.clear();
}
