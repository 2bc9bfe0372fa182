/*
 * Serves the AFC file protocol on one socket from a local folder (the device's afcRoot), as a fake
 * device's file service. serve reads each packet's 40-byte header and checks it, then reads the
 * rest of the packet. It lets the FakeDevice stall or drop the reply, or replace it with a
 * scripted status; otherwise handle dispatches on the operation. Every path goes through resolve,
 * which collapses "." and ".." and requires the nearest existing folder to lie inside the served
 * root. Open files live in m_files under handles from m_nextHandle until closed or until the
 * object is destroyed. Requests the fake cannot take are logged through m_log.fail.
 */
#include "FakeAfc.h"

#include "FakeDevice.h"
#include "FakeWire.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>

namespace {

// Only the first 8 bytes are compared, not the array's trailing NUL.
constexpr char kMagic[] = "CFA6LPAA";
// The header is five little-endian 64-bit words: magic, entire packet length, this
// header-plus-parameters length, packet number and operation.
constexpr quint64 kHeaderSize = 40;
// 64 MiB is the largest whole packet accepted, and 16 MiB the most one FileRead returns.
constexpr quint64 kMaxPacket = 64ull << 20;
constexpr quint64 kMaxRead = 16ull << 20;

enum Operation : quint64 {
    OpStatus = 0x01,
    OpData = 0x02,
    OpReadDir = 0x03,
    OpRemovePath = 0x08,
    OpMakeDir = 0x09,
    OpGetFileInfo = 0x0A,
    OpGetDeviceInfo = 0x0B,
    OpFileOpen = 0x0D,
    OpFileOpenResult = 0x0E,
    OpFileRead = 0x0F,
    OpFileWrite = 0x10,
    OpFileSeek = 0x11,
    OpFileTell = 0x12,
    OpFileTellResult = 0x13,
    OpFileClose = 0x14,
    OpRenamePath = 0x18,
    OpFileLock = 0x1B,
    OpSetFileModTime = 0x1E,
};

// AFC status codes (afc_error_t).
enum Status : quint64 {
    Success = 0,
    UnknownError = 1,
    UnknownPacketType = 6,
    InvalidArg = 7,
    ObjectNotFound = 8,
    ObjectIsDir = 9,
    PermDenied = 10,
    ObjectExists = 16,
    NoSpaceLeft = 18,
    OpWouldBlock = 19,
    IoError = 20,
    DirNotEmpty = 33,
};

// Maps errno to an AFC status. ENOTDIR counts as not found, since a path through a file names
// nothing. Any errno not listed becomes IoError.
quint64 statusOf(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return ObjectNotFound;
    case EISDIR:
        return ObjectIsDir;
    case EACCES:
    case EPERM:
    case EROFS:
        return PermDenied;
    case EEXIST:
        return ObjectExists;
    case ENOTEMPTY:
        return DirNotEmpty;
    case ENOSPC:
        return NoSpaceLeft;
    default:
        return IoError;
    }
}

// The request names stalls and drops are given by.
QString operationName(quint64 operation)
{
    switch (operation) {
    case OpReadDir:
        return QStringLiteral("ReadDir");
    case OpRemovePath:
        return QStringLiteral("RemovePath");
    case OpMakeDir:
        return QStringLiteral("MakeDir");
    case OpGetFileInfo:
        return QStringLiteral("GetFileInfo");
    case OpGetDeviceInfo:
        return QStringLiteral("GetDeviceInfo");
    case OpFileOpen:
        return QStringLiteral("FileOpen");
    case OpFileRead:
        return QStringLiteral("FileRead");
    case OpFileWrite:
        return QStringLiteral("FileWrite");
    case OpFileSeek:
        return QStringLiteral("FileSeek");
    case OpFileTell:
        return QStringLiteral("FileTell");
    case OpFileClose:
        return QStringLiteral("FileClose");
    case OpRenamePath:
        return QStringLiteral("RenamePath");
    case OpSetFileModTime:
        return QStringLiteral("SetFileModTime");
    default:
        return QStringLiteral("0x%1").arg(operation, 0, 16);
    }
}

// The NUL-terminated strings of a request, in order.
QList<QByteArray> strings(const QByteArray& bytes)
{
    QList<QByteArray> out;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\0', start);
        if (end < 0)
            end = bytes.size();
        out.append(bytes.mid(start, end - start));
        start = end + 1;
    }
    return out;
}

// Reply lists are alternating key and value strings, each written as UTF-8 followed by a NUL.
void appendString(QByteArray& out, const QString& text)
{
    out.append(text.toUtf8());
    out.append('\0');
}

} // namespace

FakeAfc::FakeAfc(FakeDevice& device, FakeProtocolLog& log)
    : m_device(device)
    , m_log(log)
    , m_root(QDir(device.afcRoot()).absolutePath())
{
}

FakeAfc::~FakeAfc()
{
    // Closes every file the client left open.
    for (const auto& [handle, fd] : m_files)
        ::close(fd);
}

void FakeAfc::serve(int fd)
{
    for (;;) {
        char header[kHeaderSize];
        // A short read means the client has gone, so serving ends quietly.
        if (!FakeWire::readExact(fd, header, sizeof(header)))
            return;
        const quint64 entire = FakeWire::le64(header + 8);
        const quint64 thisLength = FakeWire::le64(header + 16);
        const quint64 packet = FakeWire::le64(header + 24);
        const quint64 operation = FakeWire::le64(header + 32);
        // The packet is dropped if the magic does not match, if the header-plus-parameters length
        // is below 40, if that length exceeds the whole length, or if the whole packet is over 64
        // MiB.
        if (std::memcmp(header, kMagic, 8) != 0 || thisLength < kHeaderSize || entire < thisLength
            || entire > kMaxPacket) {
            m_log.fail(QStringLiteral("afc: bad packet header (entire %1, this %2)").arg(entire).arg(thisLength));
            return;
        }
        // Parameters and payload arrive as one stream; the handlers split them.
        QByteArray body(static_cast<qsizetype>(entire - kHeaderSize), Qt::Uninitialized);
        if (!FakeWire::readExact(fd, body.data(), static_cast<size_t>(body.size())))
            return;
        // A false answer from the device ends the connection without a reply.
        if (!m_device.beforeReply(FakeDevice::Service::Afc, operationName(operation)))
            return;
        // A scripted answer replaces the real work: the request's status reply carries it under
        // the same packet number.
        if (quint64 status = 0; m_device.takeAfcAnswer(operationName(operation), &status)) {
            if (!sendStatus(fd, packet, status))
                return;
            continue;
        }
        if (!handle(fd, packet, operation, body))
            return;
    }
}

// The whole length counts header, parameters and payload; this length leaves the payload out. A
// status reply with its 8-byte code has 48 for both.
bool FakeAfc::send(int fd, quint64 packet, quint64 operation, const QByteArray& params, const QByteArray& payload)
{
    QByteArray out(kMagic, 8);
    FakeWire::appendLe64(out, kHeaderSize + params.size() + payload.size());
    FakeWire::appendLe64(out, kHeaderSize + params.size());
    FakeWire::appendLe64(out, packet);
    FakeWire::appendLe64(out, operation);
    out.append(params);
    return FakeWire::writeAll(fd, out) && FakeWire::writeAll(fd, payload);
}

bool FakeAfc::sendStatus(int fd, quint64 packet, quint64 code)
{
    QByteArray params;
    FakeWire::appendLe64(params, code);
    return send(fd, packet, OpStatus, params);
}

// Builds the device path and the local path, then checks containment. For example, "/a/../../b"
// keeps only "b" and becomes "/b". Returns false when the nearest existing folder, with symlinks
// resolved, lies outside the root.
bool FakeAfc::resolve(const QByteArray& raw, Resolved* out) const
{
    QStringList parts;
    for (const QString& part : QString::fromUtf8(raw).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    out->devicePath = QLatin1Char('/') + parts.join(QLatin1Char('/'));
    out->localPath = parts.isEmpty() ? m_root : m_root + QLatin1Char('/') + parts.join(QLatin1Char('/'));
    // The nearest existing folder must lie inside the served folder.
    const QString root = QFileInfo(m_root).canonicalFilePath();
    QString probe = out->localPath;
    // A path not made yet, such as a file about to be created, is judged by its nearest existing
    // parent. The walk stops at the root.
    while (!QFileInfo::exists(probe) && probe.size() > m_root.size())
        probe = QFileInfo(probe).absolutePath();
    const QString canonical = QFileInfo(probe).canonicalFilePath();
    // Appending "/" before the prefix test keeps a sibling such as "/rootX" from counting as
    // inside "/root".
    return canonical == root || canonical.startsWith(root + QLatin1Char('/'));
}

// Uses lstat so a link is described itself and not its target. Any type other than a folder or a
// link is reported as S_IFREG.
QByteArray FakeAfc::fileInfo(const Resolved& path, quint64* status) const
{
    struct stat st{};
    if (::lstat(path.localPath.toLocal8Bit().constData(), &st) != 0) {
        *status = statusOf(errno);
        return {};
    }
    const char* type = S_ISDIR(st.st_mode) ? "S_IFDIR" : S_ISLNK(st.st_mode) ? "S_IFLNK" : "S_IFREG";
    // 1600000000 s and 123456789 ns give 1600000000123456789. The same value is sent as
    // st_birthtime.
    const qint64 mtime = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    QByteArray out;
    appendString(out, QStringLiteral("st_size"));
    appendString(out, QString::number(qint64(st.st_size)));
    appendString(out, QStringLiteral("st_blocks"));
    appendString(out, QString::number(qint64(st.st_blocks)));
    appendString(out, QStringLiteral("st_nlink"));
    appendString(out, QString::number(qint64(st.st_nlink)));
    appendString(out, QStringLiteral("st_ifmt"));
    appendString(out, QString::fromLatin1(type));
    appendString(out, QStringLiteral("st_mtime"));
    appendString(out, QString::number(mtime));
    appendString(out, QStringLiteral("st_birthtime"));
    appendString(out, QString::number(mtime));
    if (S_ISLNK(st.st_mode)) {
        appendString(out, QStringLiteral("LinkTarget"));
        appendString(out, QFileInfo(path.localPath).symLinkTarget());
    }
    // The device's extra pairs for this path follow the real ones.
    for (const auto& [key, value] : m_device.extraFileInfo(path.devicePath)) {
        appendString(out, key);
        appendString(out, value);
    }
    *status = Success;
    return out;
}

// A missing path and a path that is not a folder both answer ObjectNotFound. A listing starts with
// "." and "..", then the sorted names, then the device's extra entries.
QByteArray FakeAfc::directory(const Resolved& path, quint64* status) const
{
    const QFileInfo info(path.localPath);
    if (!info.exists()) {
        *status = ObjectNotFound;
        return {};
    }
    if (!info.isDir()) {
        *status = ObjectNotFound;
        return {};
    }
    QByteArray out;
    appendString(out, QStringLiteral("."));
    appendString(out, QStringLiteral(".."));
    const QStringList names = QDir(path.localPath).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                                 | QDir::NoDotAndDotDot,
                                                             QDir::Name);
    for (const QString& name : names)
        appendString(out, name);
    for (const QString& name : m_device.extraDirectoryEntries(path.devicePath))
        appendString(out, name);
    *status = Success;
    return out;
}

// Returns false only when a reply cannot be written or the parameters are too short; in both cases
// serve closes the connection. u64(i) reads the i-th 8-byte word of the parameters.
bool FakeAfc::handle(int fd, quint64 packet, quint64 operation, const QByteArray& params)
{
    auto u64 = [&params](int index) { return FakeWire::le64(params.constData() + 8 * index); };
    auto needs = [&](qsizetype bytes) {
        if (params.size() >= bytes)
            return true;
        m_log.fail(QStringLiteral("afc: operation 0x%1 with %2 bytes of parameters").arg(operation, 0, 16).arg(params.size()));
        return false;
    };
    // An empty path answers InvalidArg, and a path outside the root answers PermDenied.
    auto withPath = [&](const QByteArray& raw, Resolved* resolved) -> quint64 {
        if (raw.isEmpty())
            return InvalidArg;
        return resolve(raw, resolved) ? Success : PermDenied;
    };

    switch (operation) {
    case OpGetFileInfo:
    case OpReadDir: {
        Resolved path;
        quint64 status = withPath(strings(params).value(0), &path);
        QByteArray data;
        if (status == Success)
            data = operation == OpGetFileInfo ? fileInfo(path, &status) : directory(path, &status);
        // On success the data travels as payload with no parameters.
        return status == Success ? send(fd, packet, OpData, {}, data) : sendStatus(fd, packet, status);
    }
    case OpGetDeviceInfo: {
        struct statvfs fs{};
        ::statvfs(m_root.toLocal8Bit().constData(), &fs);
        QByteArray data;
        appendString(data, QStringLiteral("Model"));
        appendString(data, m_device.value(QStringLiteral("ProductType")).toString());
        appendString(data, QStringLiteral("FSTotalBytes"));
        // Totals are blocks times fragment size: for example, 1000 blocks of 4096 bytes give
        // 4096000. Free space uses f_bavail, the blocks an unprivileged user may still fill.
        appendString(data, QString::number(quint64(fs.f_blocks) * fs.f_frsize));
        appendString(data, QStringLiteral("FSFreeBytes"));
        appendString(data, QString::number(quint64(fs.f_bavail) * fs.f_frsize));
        appendString(data, QStringLiteral("FSBlockSize"));
        appendString(data, QString::number(quint64(fs.f_bsize)));
        return send(fd, packet, OpData, {}, data);
    }
    case OpMakeDir:
    case OpRemovePath: {
        Resolved path;
        quint64 status = withPath(strings(params).value(0), &path);
        // The root itself can neither be made nor removed.
        if (status == Success && path.devicePath == QLatin1String("/"))
            status = PermDenied;
        if (status == Success) {
            const QByteArray local = path.localPath.toLocal8Bit();
            if (operation == OpMakeDir) {
                // AFC makes the missing parents too, and an existing folder is fine.
                const QFileInfo info(path.localPath);
                if (info.exists() && !info.isDir())
                    status = ObjectExists;
                else if (!QDir().mkpath(path.localPath))
                    status = PermDenied;
            } else {
                // lstat lets a link be unlinked itself rather than followed. A folder with entries
                // fails rmdir with ENOTEMPTY, which becomes DirNotEmpty.
                struct stat st{};
                if (::lstat(local.constData(), &st) != 0)
                    status = statusOf(errno);
                else if ((S_ISDIR(st.st_mode) ? ::rmdir(local.constData()) : ::unlink(local.constData())) != 0)
                    status = statusOf(errno);
            }
        }
        return sendStatus(fd, packet, status);
    }
    case OpRenamePath: {
        const QList<QByteArray> names = strings(params);
        Resolved from, to;
        // Both paths must resolve inside the root before the rename is tried.
        quint64 status = withPath(names.value(0), &from);
        if (status == Success)
            status = withPath(names.value(1), &to);
        if (status == Success && ::rename(from.localPath.toLocal8Bit().constData(), to.localPath.toLocal8Bit().constData()) != 0)
            status = statusOf(errno);
        return sendStatus(fd, packet, status);
    }
    case OpFileOpen: {
        // Nine bytes is the 8-byte mode plus at least one byte of path.
        if (!needs(9))
            return false;
        const quint64 mode = u64(0);
        Resolved path;
        quint64 status = withPath(strings(params.mid(8)).value(0), &path);
        // Indexed by mode 1 to 6; slot 0 only fills the gap.
        static const int kFlags[] = {0, O_RDONLY, O_RDWR | O_CREAT, O_WRONLY | O_CREAT | O_TRUNC, O_RDWR | O_CREAT | O_TRUNC,
                                     O_WRONLY | O_APPEND | O_CREAT, O_RDWR | O_APPEND | O_CREAT};
        if (status == Success && (mode < 1 || mode > 6))
            status = InvalidArg;
        if (status == Success && QFileInfo(path.localPath).isDir())
            status = ObjectIsDir;
        if (status != Success)
            return sendStatus(fd, packet, status);
        // O_NOFOLLOW refuses a link as the last part of the path. The mode 0644 only matters when
        // the call creates the file.
        const int local = ::open(path.localPath.toLocal8Bit().constData(), kFlags[mode] | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (local < 0)
            return sendStatus(fd, packet, statusOf(errno));
        // Handles come from a counter, so a closed handle's number is not handed out again by this
        // object.
        const quint64 handle = m_nextHandle++;
        m_files[handle] = local;
        QByteArray reply;
        FakeWire::appendLe64(reply, handle);
        return send(fd, packet, OpFileOpenResult, reply);
    }
    case OpFileRead: {
        if (!needs(16))
            return false;
        const auto file = m_files.find(u64(0));
        if (file == m_files.end())
            return sendStatus(fd, packet, InvalidArg);
        // Reads at most the requested length, capped at 16 MiB. At the end of a file the reply is
        // shorter, down to empty.
        QByteArray data(static_cast<qsizetype>(std::min(u64(1), kMaxRead)), Qt::Uninitialized);
        const ssize_t n = ::read(file->second, data.data(), static_cast<size_t>(data.size()));
        if (n < 0)
            return sendStatus(fd, packet, statusOf(errno));
        data.truncate(n);
        return send(fd, packet, OpData, {}, data);
    }
    case OpFileWrite: {
        if (!needs(8))
            return false;
        const auto file = m_files.find(u64(0));
        if (file == m_files.end())
            return sendStatus(fd, packet, InvalidArg);
        const QByteArray data = params.mid(8);
        const ssize_t n = ::write(file->second, data.constData(), static_cast<size_t>(data.size()));
        // A partial write is answered as NoSpaceLeft.
        if (n != data.size())
            return sendStatus(fd, packet, n < 0 ? statusOf(errno) : NoSpaceLeft);
        return sendStatus(fd, packet, Success);
    }
    case OpFileSeek: {
        if (!needs(24))
            return false;
        const auto file = m_files.find(u64(0));
        const quint64 whence = u64(1);
        if (file == m_files.end() || whence > 2)
            return sendStatus(fd, packet, InvalidArg);
        const int how = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
        // The offset word is taken as signed, so seeking 8 bytes back from the end arrives as -8
        // with whence 2.
        if (::lseek(file->second, static_cast<off_t>(static_cast<qint64>(u64(2))), how) < 0)
            return sendStatus(fd, packet, statusOf(errno));
        return sendStatus(fd, packet, Success);
    }
    case OpFileTell: {
        if (!needs(8))
            return false;
        const auto file = m_files.find(u64(0));
        if (file == m_files.end())
            return sendStatus(fd, packet, InvalidArg);
        QByteArray reply;
        FakeWire::appendLe64(reply, static_cast<quint64>(::lseek(file->second, 0, SEEK_CUR)));
        return send(fd, packet, OpFileTellResult, reply);
    }
    case OpFileClose: {
        if (!needs(8))
            return false;
        const auto file = m_files.find(u64(0));
        if (file == m_files.end())
            return sendStatus(fd, packet, InvalidArg);
        ::close(file->second);
        m_files.erase(file);
        return sendStatus(fd, packet, Success);
    }
    case OpFileLock: {
        // The backup's lock of /com.apple.itunes.lock_sync: exclusive or
        // shared (2 or 1, with 4 for "do not wait"), or 8 | 4 to unlock.
        if (!needs(16))
            return false;
        const auto file = m_files.find(u64(0));
        const quint64 how = u64(1);
        // Only the combinations with "do not wait" are accepted; a plain 1 or 2 is InvalidArg.
        // LOCK_NB is always added, so a lock already held answers OpWouldBlock at once.
        const int lock = how == (2 | 4) ? LOCK_EX
            : how == (1 | 4)             ? LOCK_SH
            : how == (8 | 4)             ? LOCK_UN
                                         : -1;
        if (file == m_files.end() || lock < 0)
            return sendStatus(fd, packet, InvalidArg);
        if (::flock(file->second, lock | LOCK_NB) != 0)
            return sendStatus(fd, packet, errno == EWOULDBLOCK ? OpWouldBlock : statusOf(errno));
        return sendStatus(fd, packet, Success);
    }
    case OpSetFileModTime: {
        // The time in nanoseconds since 1970, then the path.
        if (!needs(9))
            return false;
        const quint64 nanoseconds = u64(0);
        Resolved path;
        quint64 status = withPath(strings(params.mid(8)).value(0), &path);
        if (status == Success) {
            // The access time is left alone and only the modification time is set, on the link
            // itself if the path is one. 1600000000123456789 ns splits into 1600000000 s and
            // 123456789 ns.
            const timespec times[2] = {{0, UTIME_OMIT},
                                       {static_cast<time_t>(nanoseconds / 1000000000u),
                                        static_cast<long>(nanoseconds % 1000000000u)}};
            if (::utimensat(AT_FDCWD, path.localPath.toLocal8Bit().constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
                status = statusOf(errno);
            else
                m_device.recordAfcFileTime(path.devicePath, nanoseconds);
        }
        return sendStatus(fd, packet, status);
    }
    default:
        // An unknown operation is logged as a failure and answered UnknownPacketType. The
        // connection stays open if that reply is written.
        m_log.fail(QStringLiteral("afc: unknown operation 0x%1").arg(operation, 0, 16));
        return sendStatus(fd, packet, UnknownPacketType);
    }
}
