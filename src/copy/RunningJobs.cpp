// SPDX-License-Identifier: GPL-3.0-or-later
#include "RunningJobs.h"

#include <QCoreApplication>
#include <QThread>

RunningJobs& RunningJobs::instance()
{
    static RunningJobs jobs;
    // Its signals belong to the main thread, whichever thread asked first.
    [[maybe_unused]] static const bool onMainThread = [] {
        if (QCoreApplication* app = QCoreApplication::instance())
            jobs.moveToThread(app->thread());
        return true;
    }();
    return jobs;
}

void RunningJobs::started(const void* job, std::function<void()> cancel, const QString& folder)
{
    int count = 0;
    {
        std::lock_guard lock(m_mutex);
        const bool added = !m_jobs.contains(job);
        m_jobs.insert(job, std::move(cancel));
        if (folder.isEmpty())
            m_folders.remove(job);
        else
            m_folders.insert(job, folder);
        if (!added)
            return;
        count = int(m_jobs.size());
    }
    notify(count);
}

void RunningJobs::ended(const void* job, bool finished)
{
    int count = 0;
    {
        std::lock_guard lock(m_mutex);
        m_folders.remove(job);
        if (m_jobs.remove(job) == 0)
            return;
        count = int(m_jobs.size());
    }
    notify(count, !finished);
}

int RunningJobs::count() const
{
    std::lock_guard lock(m_mutex);
    return int(m_jobs.size());
}

QStringList RunningJobs::folders() const
{
    std::lock_guard lock(m_mutex);
    QStringList folders;
    for (const QString& folder : m_folders) {
        if (!folders.contains(folder))
            folders << folder;
    }
    return folders;
}

bool RunningJobs::isRunning(const void* job) const
{
    std::lock_guard lock(m_mutex);
    return m_jobs.contains(job);
}

void RunningJobs::cancelAll()
{
    QList<std::function<void()>> cancels;
    {
        std::lock_guard lock(m_mutex);
        cancels = m_jobs.values();
    }
    // Outside the lock: a cancel may end its job at once.
    for (const std::function<void()>& cancel : std::as_const(cancels)) {
        if (cancel)
            cancel();
    }
}

void RunningJobs::notify(int count, bool endedShort)
{
    auto tell = [this, count, endedShort] {
        if (endedShort)
            emit this->endedShort();
        emit countChanged(count);
        if (count == 0)
            emit allEnded();
    };
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        tell();
    else
        QMetaObject::invokeMethod(app, tell, Qt::QueuedConnection);
}
