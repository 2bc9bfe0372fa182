/*
 * Reads the Linux process table from /proc and answers questions about one backup tool process.
 * GetBSDProcessList walks /proc's numeric folders and builds one record per process from its comm,
 * status and stat files, skipping any that vanish mid-read. GetProcessInfoList turns those records
 * into dictionaries and adds the account name. The per-process helpers read a process's cmdline,
 * environ and cwd link to tell which backup folder it writes into, and IsSameFolder compares such
 * folders with links resolved. No state is kept between calls.
 */
#include "Processes.h"

#include <cerrno>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>

namespace {

QByteArray readProcFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Files under /proc report no size: read until the end.
    return file.readAll();
}

// The account name of a user identifier, or a null string.
QString accountName(uid_t userID)
{
    // sysconf may answer -1 when the system sets no limit; 16384 bytes is then the starting size.
    long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    if (bufferSize <= 0)
        bufferSize = 16384;
    std::vector<char> buffer(static_cast<size_t>(bufferSize));
    struct passwd entry {};
    struct passwd* result = nullptr;
    // getpwuid_r answers ERANGE when the entry does not fit, so the buffer doubles (16384, 32768,
    // ...) and stops growing at 1 MiB. A user with no entry, or a lookup that fails otherwise,
    // leaves result null and gives a null string.
    while (getpwuid_r(userID, &entry, buffer.data(), buffer.size(), &result) == ERANGE
           && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    return result ? QString::fromLocal8Bit(result->pw_name) : QString();
}

} // namespace

int GetBSDProcessList(QList<BSDProcessRecord>* list)
{
    // A null list, or one already holding records, is refused before /proc is touched, so the
    // caller's records are never mixed with new ones.
    if (!list || !list->isEmpty())
        return EINVAL;
    QDir proc(QStringLiteral("/proc"));
    if (!proc.exists())
        return ENOENT;
    const QStringList names = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        bool numeric = false;
        const qlonglong pid = name.toLongLong(&numeric);
        // Only folders named by a positive number are processes; names such as "self" or "sys"
        // fail the conversion.
        if (!numeric || pid <= 0)
            continue;
        const QString base = QStringLiteral("/proc/") + name;
        const QByteArray comm = readProcFile(base + QStringLiteral("/comm"));
        const QByteArray status = readProcFile(base + QStringLiteral("/status"));
        if (comm.isEmpty() || status.isEmpty())
            continue; // ended meanwhile
        BSDProcessRecord record;
        record.processID = static_cast<pid_t>(pid);
        record.command = QString::fromLocal8Bit(comm).trimmed();
        bool haveUser = false;
        for (const QByteArray& line : status.split('\n')) {
            if (line.startsWith("Uid:")) {
                // The Uid line lists several identifiers separated by whitespace; the first one,
                // taken here, is the real one.
                const QList<QByteArray> fields = line.mid(4).simplified().split(' ');
                record.userID = static_cast<uid_t>(fields.value(0).toULong(&haveUser));
                break;
            }
        }
        if (!haveUser)
            continue;
        // The fields after the command, which is in parentheses and may hold
        // any character: state, parent, process group.
        const QByteArray stat = readProcFile(base + QStringLiteral("/stat"));
        // Splitting after the last ')' keeps a command such as "a) b" from shifting the fields:
        // for "12 (a) b) S 1 12 ..." the rest is "S 1 12", giving state 'S' and process group 12
        // at index 2.
        const QList<QByteArray> fields =
            stat.mid(stat.lastIndexOf(')') + 1).simplified().split(' ');
        // When stat could not be read, lastIndexOf gives -1 and the empty bytes split into one
        // empty field. The state becomes '?' and the group below fails to convert, so the process
        // is skipped.
        record.state = fields.value(0).isEmpty() ? '?' : fields.value(0).at(0);
        bool haveGroup = false;
        record.processGroupID = static_cast<pid_t>(fields.value(2).toLong(&haveGroup));
        if (!haveGroup)
            continue; // ended meanwhile
        list->append(record);
    }
    return 0;
}

QVariantList GetProcessInfoList()
{
    QList<BSDProcessRecord> records;
    QVariantList entries;
    // A failed read and an empty table both give an empty answer.
    if (GetBSDProcessList(&records) != 0)
        return entries;
    entries.reserve(records.size());
    for (const BSDProcessRecord& record : records) {
        QVariantMap entry;
        entry.insert(QStringLiteral("processID"), qint64(record.processID));
        entry.insert(QStringLiteral("processName"), record.command);
        entry.insert(QStringLiteral("processGroupID"), qint64(record.processGroupID));
        entry.insert(QStringLiteral("processState"), QString(QLatin1Char(record.state)));
        // The user fields are added only when the identifier has an account, so a missing "userID"
        // means no account, not user 0.
        const QString user = accountName(record.userID);
        if (!user.isNull()) {
            entry.insert(QStringLiteral("userID"), quint64(record.userID));
            entry.insert(QStringLiteral("userName"), user);
        }
        entries.append(entry);
    }
    return entries;
}

QStringList GetProcessArguments(pid_t processID)
{
    const QByteArray bytes = readProcFile(QStringLiteral("/proc/%1/cmdline").arg(processID));
    QStringList arguments;
    if (bytes.isEmpty())
        return arguments;
    // cmdline ends each argument with a NUL, so splitting "a\0b\0" gives a, b and a trailing empty
    // part, which is dropped; an empty argument inside the line stays.
    QList<QByteArray> parts = bytes.split('\0');
    if (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    for (const QByteArray& part : parts)
        arguments.append(QString::fromLocal8Bit(part));
    return arguments;
}

QString GetIdevicebackup2Folder(pid_t processID, const QStringList& arguments)
{
    // indexOf gives -1 when "backup" is absent, and the loop's condition then ends it at once.
    // Options are skipped, and the first other argument decides: it is used as it is when
    // absolute, or joined to the process's working folder from its cwd link. An unreadable link
    // gives an empty answer.
    const qsizetype command = arguments.indexOf(QLatin1String("backup"));
    for (qsizetype i = command + 1; command >= 0 && i < arguments.size(); ++i) {
        const QString& folder = arguments.at(i);
        if (folder.startsWith(QLatin1Char('-')))
            continue;
        if (QDir::isAbsolutePath(folder))
            return QDir::cleanPath(folder);
        const QString workingFolder =
            QFileInfo(QStringLiteral("/proc/%1/cwd").arg(processID)).symLinkTarget();
        return workingFolder.isEmpty() ? QString()
                                       : QDir::cleanPath(workingFolder + QLatin1Char('/') + folder);
    }
    return {};
}

QString GetToolBackupRoot(pid_t processID)
{
    // environ holds the NUL-separated NAME=value entries the process started with; 14 and 5 are
    // the lengths of "XDG_DATA_HOME=" and "HOME=".
    const QByteArray bytes = readProcFile(QStringLiteral("/proc/%1/environ").arg(processID));
    if (bytes.isEmpty())
        return {};
    QString dataHome;
    QString home;
    for (const QByteArray& entry : bytes.split('\0')) {
        if (entry.startsWith("XDG_DATA_HOME="))
            dataHome = QFile::decodeName(entry.mid(14));
        else if (entry.startsWith("HOME="))
            home = QFile::decodeName(entry.mid(5));
    }
    // A relative XDG_DATA_HOME is treated as unset and HOME/.local/share is used instead; without
    // HOME the root cannot be told.
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome)) {
        if (home.isEmpty())
            return {};
        dataHome = home + QStringLiteral("/.local/share");
    }
    return QDir::cleanPath(dataHome) + QStringLiteral("/Orvane/MobileSync/Backup");
}

bool IsSameFolder(const QString& a, const QString& b)
{
    // canonicalFilePath is empty for a path that does not exist; the two are then compared only as
    // cleaned text, so "/a/b/" and "/a/./b" still match.
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    const QString canonicalB = QFileInfo(b).canonicalFilePath();
    return canonicalA.isEmpty() || canonicalB.isEmpty() ? QDir::cleanPath(a) == QDir::cleanPath(b)
                                                        : canonicalA == canonicalB;
}

bool isWorkingProcessState(char state)
{
    // Any letter not listed here counts as working, including '?' from an unreadable stat.
    return state != 'Z' && state != 'X' && state != 'x' && state != 'T' && state != 't';
}
