// SPDX-License-Identifier: GPL-3.0-or-later
#include "FailingCacheFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "SmallDisk.h"

// Saves both the old value and whether it was set at all, so the destructor can tell an unset
// variable from an empty one.
FailingCacheFolder::FailingCacheFolder(const QString& folder, Fault fault)
    : m_folder(folder)
    , m_savedCache(qgetenv("XDG_CACHE_HOME"))
    , m_hadCache(qEnvironmentVariableIsSet("XDG_CACHE_HOME"))
{
    qputenv("XDG_CACHE_HOME", QFile::encodeName(folder));
    m_disk = std::make_unique<SmallDisk>(folder, 256 * 1024);
    if (m_disk->mounted()) {
        // On a mounted small disk, full means no bytes left. ready follows whether filling it or
        // making it read-only worked.
        m_ready = fault == Fault::Full ? m_disk->fillLeaving(0) : m_disk->makeReadOnly();
        return;
    }
    // Without a disk, only a read-only folder can be made, by taking away write permission. This
    // is skipped for root, whom permission bits do not stop.
    if (fault == Fault::ReadOnly && geteuid() != 0 && QDir().mkpath(folder)) {
        m_chmodded = ::chmod(QFile::encodeName(folder).constData(), 0555) == 0;
        m_ready = m_chmodded;
    }
}

FailingCacheFolder::~FailingCacheFolder()
{
    // The disk is released first, then write permission is given back so the folder can be
    // removed. Last, the environment is restored or unset.
    m_disk.reset();
    if (m_chmodded)
        ::chmod(QFile::encodeName(m_folder).constData(), 0755);
    if (m_hadCache)
        qputenv("XDG_CACHE_HOME", m_savedCache);
    else
        qunsetenv("XDG_CACHE_HOME");
}
