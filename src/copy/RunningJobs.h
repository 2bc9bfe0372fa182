// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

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
    // `cancel` stops it (it then ends as a cancelled job does). `folder`:
    // the folder on the computer it writes into, if any.
    void started(const void* job, std::function<void()> cancel = {},
                 const QString& folder = QString());
    // `job`, the work after a copy's end that cannot be cancelled (the music
    // copy's history, written to the device), has started. `running` says in
    // the user's words what is still being done ("The copy history is still
    // being written to the iPod."); `undone` what is lost when a quit goes
    // ahead without it, or when it ends unfinished while a quit cancels.
    void startedEndWork(const void* job, const QString& running, const QString& undone);
    // What a quit without the running end work `job` loses, said anew (its
    // results were saved meanwhile).
    void setEndWorkUndone(const void* job, const QString& undone);
    // `job` has ended, or is gone; nothing when it was not running.
    // `finished` false: it ended with something not done (an item failed,
    // a cancel, the device gone, the job gone while it ran), which a quit
    // waiting for the copies to finish must hear of.
    void ended(const void* job, bool finished = true);

    int count() const;
    // The running jobs that are not end work (copies, exports, installs).
    int copyCount() const;
    // What the running end work does and what a quit without it loses, one
    // text of each per job.
    QStringList endWorkRunning() const;
    QStringList endWorkUndone() const;
    // The folders the running jobs write into: a quit that goes ahead without
    // them removes their partial files there.
    QStringList folders() const;
    bool isRunning(const void* job) const;
    // Asks every running job to stop; each still ends through ended().
    void cancelAll();
    // Whether a quit waits for the running jobs: the work of a job's end that
    // may wait long for something else (a lock another window holds) then
    // waits only briefly, and says what it could not do.
    void setQuitWaiting(bool waiting) { m_quitWaiting = waiting; }
    bool quitWaiting() const { return m_quitWaiting; }

signals:
    // End work ended without finishing: its `undone` text. Comes before
    // endedShort().
    void endWorkEndedShort(const QString& undone);
    // A job ended without finishing; comes before the count it changed.
    void endedShort();
    // The number of running jobs changed.
    void countChanged(int count);
    // The last running job ended.
    void allEnded();

private:
    void notify(int count, bool endedShort = false, const QString& undone = QString());

    struct EndWork {
        QString running;
        QString undone;
    };

    std::atomic<bool> m_quitWaiting{false};
    mutable std::mutex m_mutex; // guards m_jobs, m_folders, m_endWork
    QHash<const void*, std::function<void()>> m_jobs;
    QHash<const void*, QString> m_folders;
    QHash<const void*, EndWork> m_endWork;
};
