// SPDX-License-Identifier: GPL-3.0-or-later
#include "WorkerThreads.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "Log.h"

WorkerThreads::WorkerThreads(QString name)
    : m_name(std::move(name))
{
}

// Joins every worker, finished or not, so destruction blocks until each body returns.
WorkerThreads::~WorkerThreads() { stopAndJoinAll(); }

bool WorkerThreads::start(std::function<void()> body)
{
    // Joins workers that have already ended before the lock is taken, so the list does not grow
    // with dead threads.
    reapFinished();
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(m_mutex);
    // Checked under the lock that joinAll() takes the list with, so a worker
    // started after stopAndJoinAll() has begun can never slip past it.
    if (m_stopped)
        return false;
    // Everything the thread needs is captured by value, so the body reads nothing of this object.
    std::thread thread([name = m_name, body = std::move(body), done, ended = m_ended] {
        // An exception leaving a std::thread would end the program.
        try {
            body();
        } catch (const std::exception& error) {
            qCWarning(lcOrvane).noquote() << name << "stopped:" << error.what();
        } catch (...) {
            qCWarning(lcOrvane).noquote() << name << "stopped: unknown exception";
        }
        {
            // Set under the mutex waitUntilIdle waits with, so a waiter that has just found a
            // worker running cannot miss this notification.
            std::lock_guard endedLock(ended->mutex);
            done->store(true);
        }
        ended->changed.notify_all();
    });
    m_workers.push_back(Worker{std::move(thread), std::move(done)});
    return true;
}

void WorkerThreads::reapFinished()
{
    std::list<Worker> ended = takeWorkers(true);
    join(ended);
}

void WorkerThreads::joinAll()
{
    // A worker may start another while we wait: take the list until it stays empty.
    for (;;) {
        std::list<Worker> workers = takeWorkers(false);
        if (workers.empty())
            return;
        join(workers);
    }
}

void WorkerThreads::stop()
{
    std::lock_guard lock(m_mutex);
    m_stopped = true;
}

bool WorkerThreads::isStopped() const
{
    std::lock_guard lock(m_mutex);
    return m_stopped;
}

void WorkerThreads::stopAndJoinAll()
{
    stop();
    joinAll();
}

std::size_t WorkerThreads::count() const
{
    std::lock_guard lock(m_mutex);
    return m_workers.size();
}

std::size_t WorkerThreads::runningCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(
        std::count_if(m_workers.begin(), m_workers.end(),
                      [](const Worker& worker) { return !worker.done->load(); }));
}

bool WorkerThreads::waitUntilIdle(std::chrono::steady_clock::time_point deadline) const
{
    std::unique_lock lock(m_ended->mutex);
    // Locks m_ended's mutex and then m_mutex inside runningCount; false when the deadline passes
    // with a worker still running.
    return m_ended->changed.wait_until(lock, deadline, [this] { return runningCount() == 0; });
}

std::list<WorkerThreads::Worker> WorkerThreads::takeWorkers(bool onlyFinished)
{
    std::list<Worker> taken;
    std::lock_guard lock(m_mutex);
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        const auto next = std::next(it);
        // Splicing moves the list node without touching the thread; next was saved first because
        // the node leaves m_workers.
        if (!onlyFinished || it->done->load())
            taken.splice(taken.end(), m_workers, it);
        it = next;
    }
    return taken;
}

void WorkerThreads::join(std::list<Worker>& workers)
{
    for (Worker& worker : workers) {
        if (!worker.thread.joinable())
            continue;
        // A thread cannot join itself (std::thread::join throws on that), so a worker that reaps
        // its own entry detaches it instead.
        if (worker.thread.get_id() == std::this_thread::get_id())
            worker.thread.detach();
        else
            worker.thread.join();
    }
}
