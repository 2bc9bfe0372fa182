// SPDX-License-Identifier: GPL-3.0-or-later
#include "SimulatedAfcConnection.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include "AfcFileInfo.h"
#include "Clock.h"
#include "SafePath.h"

namespace {

// Opens `relative` below the folder `root` refers to. The kernel refuses
// (EXDEV) a path whose "..", absolute or relative symbolic links would lead
// out of that folder, in the same call that opens it, so no component can be
// swapped for a link between a check and the use.
int openBeneath(int root, const QByteArray& relative, int flags, mode_t mode = 0)
{
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd = -1;
    do {
        fd = syscall(SYS_openat2, root, relative.constData(), &how, sizeof how);
    } while (fd < 0 && errno == EINTR);
    return static_cast<int>(fd);
}

bool leadsOut(int error) { return error == EXDEV || error == ELOOP; }

// The kernel's confinement refuses every absolute link, even one that points
// back into the tree (a device's own links are often absolute): such a path is
// judged by where it resolves to, a link that leads nowhere yet refused.
bool resolvesInside(const QString& full, const QString& root)
{
    return SafePath::isInside(root, full);
}

} // namespace

// An open file is its descriptor and the position the service keeps for it;
// every transfer names that position, so none costs a seek of its own.
struct SimulatedAfcConnection::OpenFile {
    QString devicePath;
    int fd = -1;
    bool reading = true;
    qint64 position = 0;
    qint64 readErrorAt = -1;
    // The file's size when it was opened.
    qint64 openedSize = 0;

    OpenFile() = default;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

SimulatedAfcConnection::SimulatedAfcConnection(const QString& root,
                                               std::shared_ptr<std::atomic<bool>> present,
                                               const QVariantMap& simulation)
    : m_root(QDir::cleanPath(root))
    , m_present(std::move(present))
{
    QDir().mkpath(m_root);
    m_canonicalRoot = QFileInfo(m_root).canonicalFilePath();
    m_rootFd = ::open(QFile::encodeName(m_root).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_rootFd >= 0) {
        // Kernels before 5.6 have no openat2: the root's canonical path is
        // compared instead.
        const int probe = openBeneath(m_rootFd, QByteArrayLiteral("."), O_PATH);
        m_beneath = probe >= 0;
        if (probe >= 0)
            ::close(probe);
    }
    const QVariantMap extra = simulation.value(QStringLiteral("ExtraDirectoryEntries")).toMap();
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        m_extraEntries.insert(normalise(it.key()), it.value().toStringList());
    const QVariantMap errors = simulation.value(QStringLiteral("ReadErrors")).toMap();
    for (auto it = errors.cbegin(); it != errors.cend(); ++it)
        m_readErrors.insert(normalise(it.key()), it.value().toLongLong());
    const QString hold = simulation.value(QStringLiteral("ListingHoldFile")).toString();
    if (!hold.isEmpty())
        m_listingHoldFile = QFileInfo(m_root).dir().filePath(hold);
}

void SimulatedAfcConnection::waitWhileListingsAreHeld() const
{
    // Outside the lock: the other calls go on while a listing is held.
    while (!m_listingHoldFile.isEmpty() && connected() && QFileInfo::exists(m_listingHoldFile))
        Clock::sleepFor(Clock::Milliseconds(100));
}

SimulatedAfcConnection::~SimulatedAfcConnection()
{
    m_files.clear();
    if (m_rootFd >= 0)
        ::close(m_rootFd);
}

QString SimulatedAfcConnection::normalise(const QString& devicePath)
{
    return normalisedAfcPath(devicePath);
}

QByteArray SimulatedAfcConnection::relative(const QString& normalisedPath)
{
    // A device's names are UTF-8, as the listings read them.
    return normalisedPath == QLatin1String("/") ? QByteArrayLiteral(".")
                                                : QStringView(normalisedPath).sliced(1).toUtf8();
}

QString SimulatedAfcConnection::local(const QString& devicePath) const
{
    const QString path = normalise(devicePath);
    const QString full = path == QLatin1String("/") ? m_root : m_root + path;
    // A symlink inside the tree must not lead out of it.
    if (m_beneath) {
        const int fd = openBeneath(m_rootFd, relative(path), O_PATH);
        if (fd >= 0) {
            ::close(fd);
            return full;
        }
        return leadsOut(errno) && !resolvesInside(full, m_root) ? QString() : full;
    }
    const QString canonical = QFileInfo(full).canonicalFilePath();
    if (!canonical.isEmpty() && canonical != m_canonicalRoot
        && !canonical.startsWith(m_canonicalRoot + QLatin1Char('/')))
        return {};
    return full;
}

int SimulatedAfcConnection::fileInfo(const QString& path, KeyValues* info)
{
    std::lock_guard lock(m_mutex);
    if (!connected())
        return AfcResult::kNotConnected;
    struct stat st {};
    if (m_beneath) {
        const QByteArray name = relative(normalise(path));
        const int fd = openBeneath(m_rootFd, name, O_PATH | O_NOFOLLOW);
        if (fd < 0)
            return AfcResult::kNotFound;
        const bool stated = fstat(fd, &st) == 0;
        ::close(fd);
        if (!stated)
            return AfcResult::kNotFound;
        // A link that leads out of the tree is not there, as before.
        if (S_ISLNK(st.st_mode)) {
            const int target = openBeneath(m_rootFd, name, O_PATH);
            if (target >= 0)
                ::close(target);
            else if (leadsOut(errno) && !resolvesInside(m_root + normalise(path), m_root))
                return AfcResult::kNotFound;
        }
    } else {
        const QString full = local(path);
        if (full.isEmpty() || lstat(QFile::encodeName(full).constData(), &st) != 0)
            return AfcResult::kNotFound;
    }
    const char* format = S_ISDIR(st.st_mode) ? "S_IFDIR"
        : S_ISLNK(st.st_mode)                ? "S_IFLNK"
                                             : "S_IFREG";
    const qint64 mtimeNs =
        static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    info->clear();
    info->reserve(6);
    info->append({QStringLiteral("st_size"), QString::number(static_cast<qint64>(st.st_size))});
    info->append({QStringLiteral("st_blocks"), QString::number(static_cast<qint64>(st.st_blocks))});
    info->append({QStringLiteral("st_nlink"), QString::number(static_cast<qint64>(st.st_nlink))});
    info->append({QStringLiteral("st_ifmt"), QString::fromLatin1(format)});
    info->append({QStringLiteral("st_mtime"), QString::number(mtimeNs)});
    info->append({QStringLiteral("st_birthtime"), QString::number(mtimeNs)});
    return AfcResult::kSuccess;
}

int SimulatedAfcConnection::fileRefOpen(const QString& path, AfcFileMode mode, uint64_t* ref)
{
    std::lock_guard lock(m_mutex);
    if (!connected())
        return AfcResult::kNotConnected;
    auto open = std::make_unique<OpenFile>();
    open->devicePath = normalise(path);
    const bool reading = mode == AfcFileMode::ReadOnly;
    if (m_beneath) {
        const int fd = openBeneath(m_rootFd, relative(open->devicePath),
                                   reading ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0) {
            const int error = errno;
            if (error == EISDIR)
                return AfcResult::kIsDirectory;
            if (error == ENOENT || error == ENOTDIR)
                return AfcResult::kNotFound;
            return AfcResult::kPermissionDenied;
        }
        open->fd = fd;
    } else {
        const QString full = local(path);
        if (full.isEmpty())
            return AfcResult::kPermissionDenied;
        const QFileInfo item(full);
        if (item.isDir())
            return AfcResult::kIsDirectory;
        if (reading && !item.exists())
            return AfcResult::kNotFound;
        if (!reading && !QFileInfo(item.path()).isDir())
            return AfcResult::kNotFound;
        open->fd =
            ::open(QFile::encodeName(full).constData(),
                   reading ? O_RDONLY | O_CLOEXEC : O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (open->fd < 0)
            return AfcResult::kPermissionDenied;
    }
    // A folder opens for reading on Linux; the device refuses to.
    struct stat st {};
    if (fstat(open->fd, &st) != 0 || S_ISDIR(st.st_mode))
        return AfcResult::kIsDirectory;
    open->reading = reading;
    open->openedSize = st.st_size;
    if (reading)
        open->readErrorAt = m_readErrors.value(open->devicePath, -1);
    *ref = m_nextRef++;
    m_files.emplace(*ref, std::move(open));
    return AfcResult::kSuccess;
}

int SimulatedAfcConnection::fileRefRead(uint64_t ref, char* data, uint32_t length, uint32_t* read)
{
    std::lock_guard lock(m_mutex);
    *read = 0;
    if (!connected())
        return AfcResult::kNotConnected;
    auto it = m_files.find(ref);
    if (it == m_files.end() || !it->second->reading)
        return AfcResult::kInvalidArgument;
    OpenFile& open = *it->second;
    // A read that would reach the injected error's offset fails whole.
    if (open.readErrorAt >= 0 && open.position + qint64(length) > open.readErrorAt)
        return AfcResult::kReadError;
    // As much as asked for, short only at the end of the file.
    uint32_t got = 0;
    while (got < length) {
        const ssize_t n = ::pread(open.fd, data + got, length - got, open.position + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return AfcResult::kReadError;
        if (n == 0)
            break;
        got += static_cast<uint32_t>(n);
    }
    open.position += got;
    *read = got;
    return AfcResult::kSuccess;
}

int SimulatedAfcConnection::fileRefCopyToDescriptor(uint64_t ref, int descriptor, uint32_t length,
                                                    uint32_t* copied)
{
    std::lock_guard lock(m_mutex);
    *copied = 0;
    if (!connected())
        return AfcResult::kNotConnected;
    auto it = m_files.find(ref);
    if (it == m_files.end() || !it->second->reading)
        return AfcResult::kInvalidArgument;
    OpenFile& open = *it->second;
    if (open.readErrorAt >= 0 && open.position + qint64(length) > open.readErrorAt)
        return AfcResult::kReadError;
    // As much as asked for, short only at the end of the file, as a read.
    loff_t from = open.position;
    uint32_t got = 0;
    while (got < length) {
        const ssize_t n = ::copy_file_range(open.fd, &from, descriptor, nullptr, length - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // What was copied stays copied: the file and the descriptor are
            // both past it, and errno still says why (a full disk).
            open.position = from;
            *copied = got;
            const int error = errno;
            // File systems that cannot copy between each other: the caller reads.
            if (error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP)
                return AfcResult::kNotSupported;
            return AfcResult::kReadError;
        }
        if (n == 0)
            break;
        got += static_cast<uint32_t>(n);
        // The kernel copies short only at the end of the file as it stands:
        // past the size the file had when opened, no call is needed to find it.
        if (got < length && from >= open.openedSize)
            break;
    }
    open.position = from;
    *copied = got;
    return AfcResult::kSuccess;
}

int SimulatedAfcConnection::fileRefWrite(uint64_t ref, const char* data, uint32_t length,
                                         uint32_t* written)
{
    std::lock_guard lock(m_mutex);
    *written = 0;
    if (!connected())
        return AfcResult::kNotConnected;
    auto it = m_files.find(ref);
    if (it == m_files.end() || it->second->reading)
        return AfcResult::kInvalidArgument;
    OpenFile& open = *it->second;
    uint32_t put = 0;
    while (put < length) {
        const ssize_t n = ::pwrite(open.fd, data + put, length - put, open.position + put);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return AfcResult::kWriteError;
        put += static_cast<uint32_t>(n);
    }
    open.position += put;
    *written = put;
    return AfcResult::kSuccess;
}

int SimulatedAfcConnection::fileRefSeek(uint64_t ref, uint64_t offset)
{
    std::lock_guard lock(m_mutex);
    if (!connected())
        return AfcResult::kNotConnected;
    auto it = m_files.find(ref);
    if (it == m_files.end())
        return AfcResult::kInvalidArgument;
    if (offset > static_cast<uint64_t>(std::numeric_limits<qint64>::max()))
        return AfcResult::kIoError;
    it->second->position = static_cast<qint64>(offset);
    return AfcResult::kSuccess;
}

int SimulatedAfcConnection::fileRefClose(uint64_t ref)
{
    std::lock_guard lock(m_mutex);
    auto it = m_files.find(ref);
    if (it == m_files.end())
        return AfcResult::kInvalidArgument;
    m_files.erase(it);
    return connected() ? AfcResult::kSuccess : AfcResult::kNotConnected;
}

int SimulatedAfcConnection::directoryRead(const QString& path, QStringList* entries)
{
    waitWhileListingsAreHeld();
    std::lock_guard lock(m_mutex);
    if (!connected())
        return AfcResult::kNotConnected;
    const QString full = local(path);
    if (full.isEmpty())
        return AfcResult::kPermissionDenied;
    const QFileInfo item(full);
    if (!item.exists())
        return AfcResult::kNotFound;
    if (!item.isDir())
        return AfcResult::kInvalidArgument;
    // The names alone, as the device lists them: nothing is asked of an
    // entry. A device's names are UTF-8; a local name that is not has no
    // device name and is not listed.
    DIR* folder = ::opendir(QFile::encodeName(full).constData());
    if (!folder)
        return AfcResult::kPermissionDenied;
    QStringList names;
    while (const dirent* entry = ::readdir(folder)) {
        const char* name = entry->d_name;
        if (qstrcmp(name, ".") == 0 || qstrcmp(name, "..") == 0)
            continue;
        QStringDecoder utf8(QStringDecoder::Utf8);
        QString decoded = utf8(QByteArrayView(name));
        if (!utf8.hasError())
            names.append(std::move(decoded));
    }
    ::closedir(folder);
    std::sort(names.begin(), names.end());
    *entries = QStringList{QStringLiteral("."), QStringLiteral("..")};
    *entries += names;
    *entries += m_extraEntries.value(normalise(path));
    return AfcResult::kSuccess;
}

int SimulatedAfcConnection::directoryCreate(const QString& path)
{
    std::lock_guard lock(m_mutex);
    if (!connected())
        return AfcResult::kNotConnected;
    const QString full = local(path);
    if (full.isEmpty())
        return AfcResult::kPermissionDenied;
    const QFileInfo item(full);
    if (item.exists())
        return AfcResult::kExists;
    if (!QFileInfo(item.path()).isDir())
        return AfcResult::kNotFound;
    return QDir().mkdir(full) ? AfcResult::kSuccess : AfcResult::kIoError;
}

int SimulatedAfcConnection::removePath(const QString& path)
{
    std::lock_guard lock(m_mutex);
    if (!connected())
        return AfcResult::kNotConnected;
    const QString full = local(path);
    if (full.isEmpty() || full == m_root)
        return AfcResult::kPermissionDenied;
    const QFileInfo item(full);
    if (!item.exists() && !item.isSymLink())
        return AfcResult::kNotFound;
    if (item.isDir() && !item.isSymLink()) {
        if (!QDir(full).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System
                                | QDir::NoDotAndDotDot))
            return AfcResult::kDirectoryNotEmpty;
        return QDir().rmdir(full) ? AfcResult::kSuccess : AfcResult::kIoError;
    }
    return QFile::remove(full) ? AfcResult::kSuccess : AfcResult::kIoError;
}

int SimulatedAfcConnection::renamePath(const QString& from, const QString& to)
{
    std::lock_guard lock(m_mutex);
    if (!connected())
        return AfcResult::kNotConnected;
    const QString source = local(from);
    const QString target = local(to);
    if (source.isEmpty() || target.isEmpty() || source == m_root)
        return AfcResult::kPermissionDenied;
    if (!QFileInfo::exists(source))
        return AfcResult::kNotFound;
    if (!QFileInfo(QFileInfo(target).path()).isDir())
        return AfcResult::kNotFound;
    // The device renames as rename(2) does: an existing file target is replaced.
    return ::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData())
            == 0
        ? AfcResult::kSuccess
        : AfcResult::kIoError;
}

int SimulatedAfcConnection::setFileTime(const QString& path, uint64_t nanoseconds)
{
    std::lock_guard lock(m_mutex);
    if (!connected())
        return AfcResult::kNotConnected;
    const QString target = local(path);
    if (target.isEmpty() || target == m_root)
        return AfcResult::kPermissionDenied;
    const timespec times[2] = {{0, UTIME_OMIT},
                               {static_cast<time_t>(nanoseconds / 1000000000u),
                                static_cast<long>(nanoseconds % 1000000000u)}};
    if (::utimensat(AT_FDCWD, QFile::encodeName(target).constData(), times, AT_SYMLINK_NOFOLLOW)
        == 0)
        return AfcResult::kSuccess;
    return errno == ENOENT ? AfcResult::kNotFound : AfcResult::kIoError;
}
