// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <mutex>

#include <QHash>
#include <QObject>

// The jobs that have started and not ended: copies, exports, transfers,
// installs. "A copy is running" is read from here, so it can never outlive the
// jobs: a job is on the list from its start to its end, whichever way it ends
// (finished, failed, cancelled, stopped by a full disk, nothing to do), and
// goes when the job itself goes. The window waits on it to quit. Any thread;
// the signals come on the main thread.
class RunningJobs : public QObject {
    Q_OBJECT
public:
    // The program's one list: the jobs are made by the category views, which
    // the window knows nothing of.
    static RunningJobs& instance();

    // `job` has started; starting again while it runs leaves it on once.
    // `cancel` stops it (it then ends as a cancelled job does).
    void started(const void* job, std::function<void()> cancel = {});
    // `job` has ended, or is gone; nothing when it was not running.
    void ended(const void* job);

    int count() const;
    bool isRunning(const void* job) const;
    // Asks every running job to stop; each still ends through ended().
    void cancelAll();

signals:
    // The number of running jobs changed.
    void countChanged(int count);
    // The last running job ended.
    void allEnded();

private:
    void notify(int count);

    mutable std::mutex m_mutex; // guards m_jobs
    QHash<const void*, std::function<void()>> m_jobs;
};
