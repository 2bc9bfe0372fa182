// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeviceFarewell.h"

#include <exception>
#include <thread>

#include "Log.h"

// The thread gets its own share of the state, so the flag it sets stays valid even when this
// object is gone before the farewell ends. The thread is detached and never joined.
DeviceFarewell::DeviceFarewell(std::function<void()> words)
    : m_state(std::make_shared<State>())
{
    std::thread([words = std::move(words), state = m_state] {
        try {
            words();
        } catch (const std::exception& e) {
            qCWarning(lcOrvane) << "The farewell to the device failed:" << e.what();
        } catch (...) {
            qCWarning(lcOrvane) << "The farewell to the device failed";
        }
        // Reached after success and after either catch, so a farewell that threw also counts as
        // finished. The flag is set under the mutex before the notify, so a waiter testing it
        // cannot miss the change.
        std::lock_guard lock(state->mutex);
        state->finished = true;
        state->changed.notify_all();
    }).detach();
}

bool DeviceFarewell::finished() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->finished;
}

bool DeviceFarewell::waitUntil(std::chrono::steady_clock::time_point deadline) const
{
    std::unique_lock lock(m_state->mutex);
    // The predicate absorbs spurious wake-ups. The answer is the flag as it stands when the wait
    // ends, so a finish that coincides with the deadline still answers true.
    return m_state->changed.wait_until(lock, deadline, [this] { return m_state->finished; });
}

bool DeviceFarewell::waitFor(std::chrono::milliseconds limit) const
{
    // A limit of 500 ms becomes the steady clock's now plus 500 ms, which is unaffected by changes
    // to the wall clock.
    return waitUntil(std::chrono::steady_clock::now() + limit);
}

void DeviceFarewell::wait() const
{
    std::unique_lock lock(m_state->mutex);
    m_state->changed.wait(lock, [this] { return m_state->finished; });
}
