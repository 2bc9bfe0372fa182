// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// What the shutdown says to the device (its preferences back, detection
// ended) runs on a thread of its own, which nothing joins: the window waits
// for it as long as it chooses, never for a device that hangs. Any thread.
class DeviceFarewell {
public:
    // Starts `words` on its thread. A farewell that throws is logged and
    // counts as finished: the shutdown never waits for a thread that died.
    explicit DeviceFarewell(std::function<void()> words);

    bool finished() const;
    // Waits until the farewell has finished or `deadline` has come; answers finished().
    bool waitUntil(std::chrono::steady_clock::time_point deadline) const;
    bool waitFor(std::chrono::milliseconds limit) const;
    // Waits as long as it takes (the device library's own time-outs end it).
    void wait() const;

private:
    struct State {
        mutable std::mutex mutex;
        mutable std::condition_variable changed;
        bool finished = false;
    };
    std::shared_ptr<State> m_state;
};
