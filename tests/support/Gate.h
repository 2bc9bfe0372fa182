#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "WaitUntil.h"

// Holds a worker thread at a point of the test's choosing until the test
// opens it. The wait has a limit, so a test that never opens its gate fails
// instead of hanging: waitOpen() answers false when the limit passed first.
// waiting() tells the test that a thread has come to the gate.
class Gate {
public:
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    bool waitOpen(std::chrono::milliseconds limit = kTestWaitLimit)
    {
        std::unique_lock lock(m_mutex);
        m_waiting = true;
        return m_changed.wait_for(lock, limit, [this] { return m_open; });
    }
    bool waiting() const
    {
        std::lock_guard lock(m_mutex);
        return m_waiting;
    }
    bool isOpen() const
    {
        std::lock_guard lock(m_mutex);
        return m_open;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_waiting = false;
    bool m_open = false;
};
