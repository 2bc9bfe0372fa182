// SPDX-License-Identifier: GPL-3.0-or-later
#include "RunningJobs.h"

#include <QCoreApplication>
#include <QThread>

// Made on the first call from any thread; the second static's initializer runs once, moving the
// object to the application's thread. With no application object at that first call, the object
// stays on the thread that made it.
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

// Signals go out after the lock is released, since a slot run at once on the main thread may call
// count() or the other readers, which take the same non-recursive mutex. Starting again replaces
// the cancel and folder and sends nothing, the count being unchanged.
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

// A listed job keeps its entry and cancel; otherwise it joins with no cancel, which cancelAll()
// passes over. Two copies and one end work give count 3 and copyCount 2.
void RunningJobs::startedEndWork(const void* job, const QString& running, const QString& undone)
{
    int count = 0;
    {
        std::lock_guard lock(m_mutex);
        m_endWork.insert(job, {running, undone});
        if (m_jobs.contains(job))
            return;
        m_jobs.insert(job, {});
        count = int(m_jobs.size());
    }
    notify(count);
}

void RunningJobs::setEndWorkUndone(const void* job, const QString& undone)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_endWork.find(job);
    if (it != m_endWork.end())
        it->undone = undone;
}

// The folder and end-work entries go even for an unlisted job, but only a listed job sends
// signals; its undone text goes out only when it did not finish.
void RunningJobs::ended(const void* job, bool finished)
{
    int count = 0;
    QString undone;
    {
        std::lock_guard lock(m_mutex);
        m_folders.remove(job);
        const EndWork endWork = m_endWork.take(job);
        if (m_jobs.remove(job) == 0)
            return;
        count = int(m_jobs.size());
        if (!finished)
            undone = endWork.undone;
    }
    notify(count, !finished, undone);
}

int RunningJobs::count() const
{
    std::lock_guard lock(m_mutex);
    return int(m_jobs.size());
}

int RunningJobs::copyCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_jobs.size() - m_endWork.size());
}

QStringList RunningJobs::endWorkRunning() const
{
    std::lock_guard lock(m_mutex);
    QStringList texts;
    // A text repeated across jobs appears once, in the hash's unspecified order.
    for (const EndWork& work : m_endWork)
        if (!texts.contains(work.running))
            texts << work.running;
    return texts;
}

QStringList RunningJobs::endWorkUndone() const
{
    std::lock_guard lock(m_mutex);
    QStringList texts;
    for (const EndWork& work : m_endWork)
        if (!texts.contains(work.undone))
            texts << work.undone;
    return texts;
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

// The lambda holds copies because it may run later, queued on the main thread through the
// application object; without one it runs at once on the caller's thread.
void RunningJobs::notify(int count, bool endedShort, const QString& undone)
{
    auto tell = [this, count, endedShort, undone] {
        if (!undone.isEmpty())
            emit endWorkEndedShort(undone);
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
