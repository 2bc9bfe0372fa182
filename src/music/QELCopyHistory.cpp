// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELCopyHistory.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSet>

#include "AtomicFile.h"
#include "Clock.h"
#include "CopyFailure.h"
#include "Locations.h"
#include "Log.h"
#include "QELDeviceInterface.h"
#include "QELSQLiteDatabase.h"
#include "QELSQLiteHelper.h"
#include "QELSQLiteStatement.h"
#include "QELSQLiteTransaction.h"
#include "RunningJobs.h"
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

QString lockFolder() { return Locations::cacheHome() + QStringLiteral("/Orvane"); }

// The one writer of a device's history on this computer at a time: every
// window of every running copy of the program takes this lock (flock of a
// file in the cache folder named after the device) from before it reads the
// device's history until its own is written, so no two interleave. The
// kernel lets go of the lock of a process that died.
class DeviceHistoryLock {
public:
    enum class State {
        Held,
        // Another window kept it past the wait: it is still writing.
        Busy,
        // No lock can be had here (no file for it, no locks on that file
        // system); nobody else can hold it either, so going on without it
        // is no worse than before locks existed, and the re-read still
        // narrows the race.
        Unavailable,
    };

    explicit DeviceHistoryLock(const QString& identity)
    {
        const QString folder = lockFolder();
        if (!QDir().mkpath(folder)) {
            unavailable(QStringLiteral("the folder %1 cannot be made").arg(folder));
            return;
        }
        const QString path =
            folder + QStringLiteral("/copy-history-%1.lock").arg(deviceKey(identity));
        m_fd = ::open(QFile::encodeName(path).constData(),
                      O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            unavailable(QStringLiteral("%1 cannot be opened: %2")
                            .arg(path, QString::fromLocal8Bit(strerror(errno))));
            return;
        }
        // The holder's device calls are bounded; one that stays longer than
        // this is stuck, and this commit gives way rather than hang.
        const auto started = std::chrono::steady_clock::now();
        const auto deadline = started + Clock::scaled(kWait);
        for (;;) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
                m_state = State::Held;
                return;
            }
            const int error = errno;
            if (error == EINTR)
                continue;
            if (error != EWOULDBLOCK) {
                unavailable(QStringLiteral("%1 cannot be locked: %2")
                                .arg(path, QString::fromLocal8Bit(strerror(error))));
                return;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) {
                m_state = State::Busy;
                m_why = QStringLiteral("another window kept writing it for over %1 s")
                            .arg(kWait.count() / 1000);
                closeFile();
                return;
            }
            // A quit that waits for this commit is not held for minutes,
            // nor can it be cancelled: it waits a few seconds at most.
            if (RunningJobs::instance().quitWaiting()
                && now >= started + Clock::scaled(kQuitWait)) {
                m_state = State::Busy;
                m_why = QStringLiteral("another window kept writing it for over %1 s while "
                                       "the program was quitting")
                            .arg(kQuitWait.count() / 1000);
                closeFile();
                return;
            }
            Clock::sleepFor(kRetry);
        }
    }
    ~DeviceHistoryLock() { closeFile(); }
    DeviceHistoryLock(const DeviceHistoryLock&) = delete;
    DeviceHistoryLock& operator=(const DeviceHistoryLock&) = delete;

    State state() const { return m_state; }
    QString why() const { return m_why; }

private:
    void unavailable(const QString& why)
    {
        m_state = State::Unavailable;
        m_why = why;
        closeFile();
    }
    void closeFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    static constexpr std::chrono::milliseconds kWait{120000};
    static constexpr std::chrono::milliseconds kRetry{20};
    static constexpr std::chrono::milliseconds kQuitWait{3000};
    State m_state = State::Unavailable;
    int m_fd = -1;
    QString m_why;
};

// When a window erases a device's history, the other windows on it still
// hold the rows they read before; each must drop those, and only those, at
// its next commit, or they come back. The erase leaves its moment (a time of
// the system's monotonic clock, the same in every process) in a file beside
// the lock; a window that finds a mark other than the one it last saw drops
// every row it did not record after that moment. The text is the mark's
// identity, so a mark of an earlier boot is never taken for a new one.
QString eraseMarkPath(const QString& identity)
{
    return lockFolder() + QStringLiteral("/copy-history-%1.erased").arg(deviceKey(identity));
}

qint64 monotonicNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString readEraseMark(const QString& identity)
{
    QFile file(eraseMarkPath(identity));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.read(128)).trimmed();
}

// The moment of an erase mark; -1 when the text is no mark.
qint64 eraseMoment(const QString& mark)
{
    bool ok = false;
    const qint64 moment = mark.section(QLatin1Char(' '), 0, 0).toLongLong(&ok);
    return ok ? moment : -1;
}

// The marks this computer keeps for a device until they are on it: saved
// beside the lock before each write to the device, taken into the device's
// history at its next connection (in this run or a later one) and dropped
// once written. One JSON file per device, replaced whole at each write.
QString keptRowsPath(const QString& identity)
{
    return lockFolder() + QStringLiteral("/copy-history-%1.unwritten").arg(deviceKey(identity));
}

std::mutex g_keptRowsMutex;

// Held while the kept rows are read, merged and replaced: every window of
// this process takes one mutex, every running copy of the program an flock
// of a file of its own beside them (the kept file is replaced by a rename,
// so a lock on it would go with it). Two programs on one device then change
// the rows in turn and neither writes over the other's. Only local files are
// touched while it is held, so the wait is short; where no lock can be had
// the rows are changed without it, as before.
class KeptRowsLock {
public:
    explicit KeptRowsLock(const QString& identity)
        : m_guard(g_keptRowsMutex)
    {
        const QString path =
            lockFolder() + QStringLiteral("/copy-marks-%1.lock").arg(deviceKey(identity));
        if (!QDir().mkpath(lockFolder()))
            return;
        m_fd = ::open(QFile::encodeName(path).constData(),
                      O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            qCWarning(lcOrvane).noquote() << "The copy marks kept on this computer are changed "
                                             "without their lock:"
                                          << path << QString::fromLocal8Bit(strerror(errno));
            return;
        }
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno == EINTR)
                continue;
            qCWarning(lcOrvane).noquote() << "The copy marks kept on this computer are changed "
                                             "without their lock:"
                                          << path << QString::fromLocal8Bit(strerror(errno));
            break;
        }
    }
    ~KeptRowsLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    KeptRowsLock(const KeptRowsLock&) = delete;
    KeptRowsLock& operator=(const KeptRowsLock&) = delete;

private:
    std::lock_guard<std::mutex> m_guard;
    int m_fd = -1;
};

struct KeptRow {
    QString id;
    bool ok = false;
};

// A file of a few bytes per track; one far larger is not ours.
constexpr qint64 kMaxKeptRowsBytes = 64 * 1024 * 1024;

// The rows kept for the device, in the order kept; a file that is not ours
// (damaged, cut short, another device's) holds none.
std::vector<KeptRow> readKeptRows(const QString& identity)
{
    QFile file(keptRowsPath(identity));
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxKeptRowsBytes) {
        qCWarning(lcOrvane).noquote()
            << "The copy marks kept for the device cannot be read:" << file.fileName();
        return {};
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    const QJsonObject kept = document.object();
    if (error.error != QJsonParseError::NoError || !document.isObject()
        || kept.value(QStringLiteral("device")).toString() != identity) {
        qCWarning(lcOrvane).noquote()
            << "The copy marks kept for the device are not readable:" << file.fileName()
            << error.errorString();
        return {};
    }
    std::vector<KeptRow> rows;
    for (const QJsonValue& value : kept.value(QStringLiteral("rows")).toArray()) {
        const QJsonArray row = value.toArray();
        if (row.size() == 2 && row.at(0).isString() && !row.at(0).toString().isEmpty()
            && row.at(1).isBool())
            rows.push_back({row.at(0).toString(), row.at(1).toBool()});
    }
    return rows;
}

// Replaces the rows kept for the device (none: the file goes).
bool writeKeptRows(const QString& identity, const std::vector<KeptRow>& rows, QString* why)
{
    const QString path = keptRowsPath(identity);
    if (rows.empty()) {
        if (!QFileInfo::exists(path) || QFile::remove(path))
            return true;
        if (why)
            *why = QStringLiteral("%1 cannot be removed").arg(path);
        return false;
    }
    QJsonArray list;
    for (const KeptRow& row : rows)
        list.append(QJsonArray{row.id, row.ok});
    const QJsonObject kept{{QStringLiteral("device"), identity}, {QStringLiteral("rows"), list}};
    if (!QDir().mkpath(lockFolder())) {
        if (why)
            *why = QStringLiteral("the folder %1 cannot be made").arg(lockFolder());
        return false;
    }
    return writeFileAtomically(path, QJsonDocument(kept).toJson(QJsonDocument::Compact), why);
}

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
    // Read before the device's file: an erase that comes between the two
    // is then seen as one at the first commit.
    if (deviceInterface)
        history->m_eraseMarkSeen = readEraseMark(history->m_deviceIdentity);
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
    if (deviceInterface)
        history->takeKeptRows();
    history->loadMirror();
    return history;
}

void QELCopyHistory::takeKeptRows()
{
    std::vector<KeptRow> rows;
    {
        const KeptRowsLock keptLock(m_deviceIdentity);
        rows = readKeptRows(m_deviceIdentity);
    }
    if (rows.empty())
        return;
    std::lock_guard guard(lock());
    // Newer than the device's rows: they win at the next commit, as this
    // window's own records do.
    QELSQLiteTransaction transaction(handle());
    QELSQLiteStatement insert =
        prepare(QStringLiteral("INSERT INTO CopyHistoryEntry (itemId, statusOK, statusFAIL) "
                               "VALUES (?1, ?2, ?3) ON CONFLICT(itemId) DO UPDATE SET "
                               "statusOK = excluded.statusOK, statusFAIL = excluded.statusFAIL"));
    bool taken = transaction.isActive() && insert.isPrepared();
    for (const KeptRow& row : rows) {
        if (!taken)
            break;
        insert.bindText(1, row.id);
        insert.bindInt64(2, row.ok ? 1 : 0);
        insert.bindInt64(3, row.ok ? 0 : 1);
        taken = insert.execute();
    }
    if (!taken || !transaction.commit()) {
        qCWarning(lcOrvane).noquote()
            << "The copy marks kept on this computer could not be taken into the history:"
            << (transaction.error().isEmpty() ? lastError() : transaction.error());
        return;
    }
    const qint64 now = monotonicNow();
    for (const KeptRow& row : rows) {
        m_recordedSinceCommit.insert(row.id, now);
        m_keptRows.insert(row.id, row.ok);
    }
    m_keptUpToDate = true;
    qCInfo(lcOrvane).noquote() << rows.size()
                               << "copy marks kept on this computer join the device's history";
}

bool QELCopyHistory::hasRowsNotOnDevice() const
{
    std::lock_guard guard(lock());
    return !m_recordedSinceCommit.isEmpty();
}

bool QELCopyHistory::keepRowsNotOnDevice()
{
    assertNotOnGuiThread();
    std::lock_guard guard(lock());
    if (!_deviceInterface || m_deviceIdentity.isEmpty())
        return false;
    if (m_keptUpToDate || m_recordedSinceCommit.isEmpty())
        return true;
    // Rows another window erased since this one read them are not kept:
    // they would come back at the device's next connection.
    if (!dropRowsErasedElsewhere())
        return false;
    QHash<QString, bool> mine;
    {
        std::lock_guard mirrorLock(m_mirrorMutex);
        for (auto it = m_recordedSinceCommit.cbegin(); it != m_recordedSinceCommit.cend(); ++it)
            mine.insert(it.key(), m_mirror.value(it.key()));
    }
    const KeptRowsLock keptLock(m_deviceIdentity);
    // Another window's rows for the device stay; this window's results win.
    std::vector<KeptRow> rows;
    for (const KeptRow& row : readKeptRows(m_deviceIdentity))
        if (!mine.contains(row.id))
            rows.push_back(row);
    {
        std::lock_guard mirrorLock(m_mirrorMutex);
        for (const QString& id : std::as_const(m_order))
            if (mine.contains(id))
                rows.push_back({id, mine.value(id)});
    }
    QString why;
    if (!writeKeptRows(m_deviceIdentity, rows, &why)) {
        qCWarning(lcOrvane).noquote()
            << "The copy marks not on the device cannot be kept on this computer:" << why;
        return false;
    }
    m_keptUpToDate = true;
    m_keptRows = mine;
    return true;
}

void QELCopyHistory::forgetKeptRows(const QHash<QString, bool>& written)
{
    const KeptRowsLock keptLock(m_deviceIdentity);
    const std::vector<KeptRow> before = readKeptRows(m_deviceIdentity);
    if (before.empty())
        return;
    std::vector<KeptRow> rows;
    for (const KeptRow& row : before) {
        const auto it = written.constFind(row.id);
        if (it == written.constEnd() || it.value() != row.ok)
            rows.push_back(row);
    }
    QString why;
    if (!writeKeptRows(m_deviceIdentity, rows, &why))
        qCWarning(lcOrvane).noquote()
            << "The copy marks written to the device stay kept on this computer:" << why;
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
        // Only a result the store holds may win over the device's row at
        // the next commit; one that failed would drop that row for nothing.
        if (!isOpen())
            qCWarning(lcOrvane).noquote()
                << "The copy history did not take" << itemId << "(it has no store)";
        else if (!run(QStringLiteral(
                          "INSERT INTO CopyHistoryEntry (itemId, statusOK, statusFAIL) "
                          "VALUES (?1, ?2, ?3) ON CONFLICT(itemId) DO UPDATE SET "
                          "statusOK = excluded.statusOK, statusFAIL = excluded.statusFAIL"),
                      {itemId, success ? 1 : 0, success ? 0 : 1}, &error))
            qCWarning(lcOrvane).noquote() << "The copy history did not take" << itemId << error;
        else {
            m_recordedSinceCommit.insert(itemId, monotonicNow());
            m_keptUpToDate = false;
        }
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

bool QELCopyHistory::dropRowsErasedElsewhere()
{
    const QString mark = readEraseMark(m_deviceIdentity);
    const qint64 moment = eraseMoment(mark);
    if (mark.isEmpty() || mark == m_eraseMarkSeen || moment < 0)
        return true;
    // Another window erased the device's history after this one read it:
    // what this one held then is gone, what it recorded since stays.
    QSet<QString> recordedSince;
    for (auto it = m_recordedSinceCommit.cbegin(); it != m_recordedSinceCommit.cend(); ++it)
        if (it.value() > moment)
            recordedSince.insert(it.key());
    QStringList erased;
    bool read = false;
    {
        QELSQLiteStatement select = prepare(QStringLiteral("SELECT itemId FROM CopyHistoryEntry"));
        read = select.forEachRow([&](const QELSQLiteStatement& row) {
            if (!recordedSince.contains(row.text(0)))
                erased.append(row.text(0));
            return true;
        });
    }
    QELSQLiteTransaction transaction(handle());
    QELSQLiteStatement remove =
        prepare(QStringLiteral("DELETE FROM CopyHistoryEntry WHERE itemId IS ?1"));
    bool removed = read && transaction.isActive();
    for (const QString& id : std::as_const(erased)) {
        if (!removed)
            break;
        remove.bindText(1, id);
        removed = remove.execute();
    }
    if (!removed || !transaction.commit()) {
        qCWarning(lcOrvane).noquote()
            << "The rows another window erased could not be dropped from this window's copy "
               "history:"
            << (transaction.error().isEmpty() ? lastError() : transaction.error());
        return false;
    }
    for (auto it = m_recordedSinceCommit.begin(); it != m_recordedSinceCommit.end();)
        it = recordedSince.contains(it.key()) ? std::next(it) : m_recordedSinceCommit.erase(it);
    m_eraseMarkSeen = mark;
    return true;
}

bool QELCopyHistory::mergeDeviceHistory()
{
    if (!dropRowsErasedElsewhere())
        return false;
    QELDeviceInterface& device = *_deviceInterface;
    if (!device.fileExistsAtPath(m_deviceDBPath)) {
        loadMirror();
        return true;
    }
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

    // One write for the whole history: a device that holds tens of thousands
    // of rows joins in about the time of one.
    QELSQLiteTransaction transaction(handle());
    QELSQLiteStatement insert =
        prepare(QStringLiteral("INSERT INTO CopyHistoryEntry (itemId, statusOK, statusFAIL) "
                               "VALUES (?1, ?2, ?3) ON CONFLICT(itemId) DO UPDATE SET "
                               "statusOK = excluded.statusOK, statusFAIL = excluded.statusFAIL"));
    bool joined = transaction.isActive() && insert.isPrepared();
    for (const Row& row : rows) {
        if (!joined)
            break;
        // This window's newer result stays; every other row is the device's
        // (another window's) as it stands.
        if (m_recordedSinceCommit.contains(row.id))
            continue;
        insert.bindText(1, row.id);
        insert.bindInt64(2, row.ok ? 1 : 0);
        insert.bindInt64(3, row.ok ? 0 : 1);
        joined = insert.execute();
    }
    if (!joined || !transaction.commit()) {
        qCWarning(lcOrvane).noquote()
            << "The device's copy history could not be joined to this window's:"
            << (transaction.error().isEmpty() ? lastError() : transaction.error());
        return false;
    }
    loadMirror();
    return true;
}

QString QELCopyHistory::deviceFailure(const QString& failure) const
{
    // The identity outlives the connection until the device's preferences
    // went back: a device no longer connected is asked first. A disk-mode
    // volume that went is known to the failed call at once, before its
    // departure is confirmed.
    const QString now = _deviceInterface ? _deviceInterface->connectedDeviceIdentity() : QString();
    const CopyFailure noted = CopyFailures::last();
    if (now.isEmpty() || !_deviceInterface->isValidDeviceConnected()
        || noted == CopyFailure::DeviceDisconnected
        || noted == CopyFailure::DeviceDisconnectedPartialLeft)
        return QStringLiteral("the %1 was disconnected").arg(CopyFailures::deviceKind());
    if (now != m_deviceIdentity)
        return QStringLiteral("another device is connected in its place");
    return failure;
}

bool QELCopyHistory::CommitHistoryToDevice(QString* why, bool* keptHere)
{
    assertNotOnGuiThread();
    std::lock_guard guard(lock());
    // Kept first: a write that never ends (the device left, another window
    // keeps the lock, the program quits meanwhile) loses nothing.
    const bool kept = keepRowsNotOnDevice();
    if (keptHere)
        *keptHere = kept && !m_recordedSinceCommit.isEmpty();
    // What the calls below note is why they failed; an earlier job's note on
    // this thread says nothing of them.
    CopyFailures::clear();
    const auto fail = [why](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (!QFileInfo(m_historyLocalCopy).isFile() || !isOpen())
        return fail(QStringLiteral("this window's copy of it is lost"));
    if (!isSameDevice())
        return fail(deviceFailure(QString()));
    const DeviceHistoryLock deviceLock(m_deviceIdentity);
    switch (deviceLock.state()) {
    case DeviceHistoryLock::State::Held:
        break;
    case DeviceHistoryLock::State::Busy:
        qCWarning(lcOrvane).noquote()
            << "The copy history is not written to the device:" << deviceLock.why();
        return fail(deviceLock.why());
    case DeviceHistoryLock::State::Unavailable:
        qCWarning(lcOrvane).noquote()
            << "The copy history is written to the device without its lock:" << deviceLock.why();
        break;
    }
    if (!mergeDeviceHistory())
        return fail(
            deviceFailure(QStringLiteral("the copy history on it could not be read again")));
    QELDeviceInterface& device = *_deviceInterface;
    const QString upload = m_deviceDBPath + QStringLiteral(".orvane-upload");
    // A stale upload of an earlier, broken commit is in the way.
    if (device.fileExistsAtPath(upload))
        device.deletePath(upload);
    if (device.copyLocalFileAtToDevicePath(m_historyLocalCopy, upload)
        && device.renamePath(upload, m_deviceDBPath)) {
        // What this window kept has been dealt with: written, or dropped
        // as erased elsewhere.
        QHash<QString, bool> written = std::exchange(m_keptRows, {});
        {
            std::lock_guard mirrorLock(m_mirrorMutex);
            for (auto it = m_recordedSinceCommit.cbegin(); it != m_recordedSinceCommit.cend(); ++it)
                written.insert(it.key(), m_mirror.value(it.key()));
        }
        m_recordedSinceCommit.clear();
        forgetKeptRows(written);
        if (keptHere)
            *keptHere = false;
        return true;
    }
    const QELDeviceInterface::AfcError afc = device.lastAfcError();
    qCWarning(lcOrvane).noquote() << QStringLiteral("Error coping copy history %1 to device %2")
                                         .arg(m_historyLocalCopy, m_deviceDBPath);
    qCWarning(lcOrvane).noquote()
        << QStringLiteral("Device Inteface : %1")
               .arg(QStringLiteral("%1 %2 (code %3)").arg(afc.operation, afc.path).arg(afc.code));
    // Asked before the clean-up below, whose calls fail the same way.
    const QString reason = deviceFailure(QStringLiteral("writing %1 failed (code %2)")
                                             .arg(afc.path.isEmpty() ? m_deviceDBPath : afc.path)
                                             .arg(afc.code));
    if (device.fileExistsAtPath(upload))
        device.deletePath(upload);
    return fail(reason);
}

bool QELCopyHistory::EraseCopyHistory()
{
    assertNotOnGuiThread();
    std::lock_guard guard(lock());
    // The marks here stay as long as the device keeps its history: clearing
    // them alone would show tracks as not copied until the next start.
    if (!isSameDevice()) {
        qCWarning(lcOrvane).noquote() << "The copy history is not erased: the device it was "
                                         "read from is not connected";
        return false;
    }
    {
        // Held, the lock keeps the erase from falling between another
        // window's re-read and its upload; the delete itself needs no
        // re-read, so it goes ahead without the lock too.
        const DeviceHistoryLock deviceLock(m_deviceIdentity);
        if (deviceLock.state() != DeviceHistoryLock::State::Held)
            qCWarning(lcOrvane).noquote()
                << "The copy history is erased on the device without its lock:" << deviceLock.why();
        QELDeviceInterface& device = *_deviceInterface;
        if (device.fileExistsAtPath(m_deviceDBPath) && !device.deletePath(m_deviceDBPath)) {
            const QELDeviceInterface::AfcError afc = device.lastAfcError();
            qCWarning(lcOrvane).noquote()
                << QStringLiteral("The copy history %1 could not be deleted on the device: "
                                  "%2 %3 (code %4)")
                       .arg(m_deviceDBPath, afc.operation, afc.path)
                       .arg(afc.code);
            return false;
        }
        // After the delete: a window that reads the old mark has read no
        // history or one it will drop at its next commit.
        const QString mark =
            QStringLiteral("%1 %2")
                .arg(monotonicNow())
                .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
        QSaveFile file(eraseMarkPath(m_deviceIdentity));
        if (QDir().mkpath(lockFolder()) && file.open(QIODevice::WriteOnly)
            && file.write(mark.toLatin1()) == mark.size() && file.flush() && file.commit())
            m_eraseMarkSeen = mark;
        else
            qCWarning(lcOrvane).noquote()
                << "Other windows on this device are not told of the erase; their rows may "
                   "come back:"
                << file.errorString();
    }
    m_recordedSinceCommit.clear();
    m_keptRows.clear();
    {
        // What this computer kept for the device is erased with it.
        const KeptRowsLock keptLock(m_deviceIdentity);
        QString why;
        if (!writeKeptRows(m_deviceIdentity, {}, &why))
            qCWarning(lcOrvane).noquote()
                << "The copy marks kept on this computer are not erased:" << why;
    }
    close();
    QFile::remove(m_historyLocalCopy);
    QString why;
    if (!openLocalStore(&why))
        qCWarning(lcOrvane).noquote() << "The copy history cannot be kept any more:" << why;
    std::lock_guard mirrorLock(m_mirrorMutex);
    m_mirror.clear();
    m_order.clear();
    return true;
}
