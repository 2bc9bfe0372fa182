// SPDX-License-Identifier: GPL-3.0-or-later
#include "PartFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include "AtomicFile.h"
#include "CopyFailure.h"
#include "ExitCleanup.h"

namespace {

std::atomic<int> namedOnly{0};

// Set once the kernel has refused to link a file by its descriptor alone
// (before Linux 6.10, without CAP_DAC_READ_SEARCH): then /proc links it.
std::atomic<bool> emptyPathRefused{false};
std::atomic<int> throughProcOnly{0};

timespec timespecOf(const QDateTime& when)
{
    const qint64 ms = when.toMSecsSinceEpoch();
    timespec time{};
    time.tv_sec = static_cast<time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    time.tv_nsec = static_cast<long>(((ms % 1000) + 1000) % 1000) * 1000000L;
    return time;
}

} // namespace

PartFile::ScopedNamedOnly::ScopedNamedOnly() { ++namedOnly; }

PartFile::ScopedNamedOnly::~ScopedNamedOnly() { --namedOnly; }

PartFile::ScopedLinkThroughProc::ScopedLinkThroughProc() { ++throughProcOnly; }

PartFile::ScopedLinkThroughProc::~ScopedLinkThroughProc() { --throughProcOnly; }

PartFile::PartFile(const QString& target, Folder folder)
    : m_folder(AT_FDCWD)
    , m_target(QFile::encodeName(target))
{
    const qsizetype slash = m_target.lastIndexOf('/');
    m_directory = slash > 0 ? m_target.left(slash) : slash == 0 ? QByteArray("/") : QByteArray(".");
    // The folder is made only when the file cannot be made in it: a copy into
    // a folder that is there (nearly every one) costs no call for it.
    if (!open() && errno == ENOENT && folder == Folder::MakeIfMissing) {
        if (!QDir().mkpath(QFile::decodeName(m_directory))) {
            m_error = errno;
            CopyFailures::noteErrno(m_error);
            return;
        }
        open();
    }
    if (m_fd < 0) {
        m_error = errno;
        CopyFailures::noteErrno(m_error);
    }
}

PartFile::PartFile(int folder, const QByteArray& name)
    : m_folder(folder)
    , m_directory(".")
    , m_target(name)
{
    if (!open()) {
        m_error = errno;
        CopyFailures::noteErrno(m_error);
    }
}

bool PartFile::open()
{
    // 0666 less the umask, as cp makes its copies: others who may read
    // the user's files (a media server) can read these too.
    if (namedOnly.load() == 0) {
        m_fd = ::openat(m_folder, m_directory.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (m_fd >= 0)
            return true;
    }
    // A named file outlives a kill: the folder is noted first, so that the
    // next start removes it.
    if (m_folder == AT_FDCWD) {
        ExitCleanup::noteTemporariesIn(QFile::decodeName(m_directory));
    } else {
        char self[32];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", m_folder);
        char path[4096];
        const ssize_t length = ::readlink(self, path, sizeof path - 1);
        if (length > 0)
            ExitCleanup::noteTemporariesIn(QFile::decodeName(QByteArray(path, length)));
    }
    // A short name of its own rather than the target's name and a suffix:
    // a target name near the file system's length limit is still copied.
    const QByteArray prefix = m_folder == AT_FDCWD
        ? m_directory + '/' + ExitCleanup::temporaryPrefix()
        : ExitCleanup::temporaryPrefix();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray named =
            prefix + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".part";
        m_fd = ::openat(m_folder, named.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0) {
            m_named = named;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool PartFile::link() const
{
    const bool tryEmptyPath = !emptyPathRefused.load(std::memory_order_relaxed)
        && throughProcOnly.load(std::memory_order_relaxed) == 0;
    if (tryEmptyPath) {
        if (::linkat(m_fd, "", m_folder, m_target.constData(), AT_EMPTY_PATH) == 0)
            return true;
        if (errno != ENOENT)
            return false;
    }
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", m_fd);
    if (::linkat(AT_FDCWD, self, m_folder, m_target.constData(), AT_SYMLINK_FOLLOW) != 0)
        return false;
    // The same name linked through /proc: the kernel refuses links by
    // descriptor, and is not asked again.
    if (tryEmptyPath)
        emptyPathRefused.store(true, std::memory_order_relaxed);
    return true;
}

PartFile::~PartFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_named.isEmpty())
        ::unlinkat(m_folder, m_named.constData(), 0);
}

bool PartFile::commit()
{
    if (m_fd < 0)
        return false;
    if (m_modified.isValid()) {
        const timespec times[2] = {{0, UTIME_OMIT}, timespecOf(m_modified)};
        ::futimens(m_fd, times);
    }
    bool named = false;
    if (m_named.isEmpty()) {
        named = link();
    } else if (AtomicFile::renameNoReplace(m_folder, m_named, m_target)) {
        named = true;
        m_named.clear();
    }
    if (!named) {
        m_error = errno;
        CopyFailures::noteErrno(m_error);
    }
    // A write error some file systems report only now is a failed copy.
    const bool closed = ::close(m_fd) == 0;
    if (!closed) {
        const int code = errno;
        if (named)
            m_error = code;
        CopyFailures::noteErrno(code);
    }
    m_fd = -1;
    if (named && !closed)
        ::unlinkat(m_folder, m_target.constData(), 0);
    return named && closed;
}
