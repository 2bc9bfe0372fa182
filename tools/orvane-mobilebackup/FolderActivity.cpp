// SPDX-License-Identifier: GPL-3.0-or-later
#include "FolderActivity.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QFile>
#include <QtGlobal>

namespace {

// IN_ONLYDIR and IN_DONT_FOLLOW make a watch land only on a real folder, never on a symlink or a
// file.
constexpr uint32_t kFolderEvents = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM
    | IN_MOVED_TO | IN_DELETE | IN_ATTRIB | IN_ONLYDIR | IN_DONT_FOLLOW;
// A backup's folders are two levels deep; idevicebackup2 may make deeper ones.
constexpr int kDeepest = 8;
// The system's default limit of watches per user is 8192 or more.
constexpr qsizetype kMostWatches = 4096;

} // namespace

FolderActivity::FolderActivity(const QString& backupRoot, const QString& udid)
    : m_udid(QFile::encodeName(udid))
    , m_folder(QFile::encodeName(backupRoot + QLatin1Char('/') + udid))
{
    // m_fd stays -1, so changed() answers false from then on.
    if (qEnvironmentVariableIsSet("ORVANE_BACKUP_NO_FOLDER_WATCH"))
        return;
    // Non-blocking, so changed() reads until EAGAIN instead of waiting; CLOEXEC keeps the
    // descriptor out of idevicebackup2.
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return;
    // The device's folder may not exist yet; then the watchTree call below adds nothing, and this
    // watch on the root notices when it is made or moved in.
    m_rootWatch = ::inotify_add_watch(m_fd, QFile::encodeName(backupRoot).constData(),
                                      IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
    watchTree(m_folder, 0);
}

FolderActivity::~FolderActivity()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void FolderActivity::watchTree(const QByteArray& path, int depth)
{
    // Past eight levels or 4096 watches, subfolders go unwatched and changes there are not
    // noticed.
    if (depth > kDeepest || m_paths.size() >= kMostWatches)
        return;
    const int watch = ::inotify_add_watch(m_fd, path.constData(), kFolderEvents);
    if (watch < 0)
        return;
    // inotify gives the same watch number for a folder already watched, so watching a tree again
    // replaces its entries rather than adding new ones.
    m_paths.insert(watch, path);
    DIR* dir = ::opendir(path.constData());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_type != DT_DIR || std::strcmp(entry->d_name, ".") == 0
            || std::strcmp(entry->d_name, "..") == 0)
            continue;
        watchTree(path + '/' + entry->d_name, depth + 1);
    }
    ::closedir(dir);
}

bool FolderActivity::changed()
{
    if (m_fd < 0)
        return false;
    bool happened = false;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        // Drains every queued event; the loop ends when the non-blocking read returns -1 with
        // EAGAIN.
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Each record is the header plus `len` bytes of padded name; a header with len 16 puts
            // the next record at sizeof(inotify_event) + 16.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // The queue overflowed and events were lost, which itself means activity.
            if (event->mask & IN_Q_OVERFLOW) {
                happened = true;
                continue;
            }
            const QByteArray name = event->len ? QByteArray(event->name) : QByteArray();
            if (event->wd == m_rootWatch) {
                // Only the device's own folder in the backup root counts.
                if (name == m_udid && (event->mask & IN_ISDIR)) {
                    happened = true;
                    // The device's folder appeared (made or renamed into place): its whole tree is
                    // watched anew.
                    watchTree(m_folder, 0);
                }
                continue;
            }
            happened = true;
            // A new subfolder is watched with its depth from the slash counts: m_folder "/r/U" has
            // 2 slashes and a parent "/r/U/0a" has 3, so "/r/U/0a/x" gets depth 3 - 2 + 1 = 2.
            if ((event->mask & (IN_CREATE | IN_MOVED_TO)) && (event->mask & IN_ISDIR)) {
                const auto folder = m_paths.constFind(event->wd);
                if (folder != m_paths.constEnd())
                    watchTree(*folder + '/' + name,
                              static_cast<int>(folder->count('/'))
                                  - static_cast<int>(m_folder.count('/')) + 1);
            }
        }
    }
    return happened;
}
