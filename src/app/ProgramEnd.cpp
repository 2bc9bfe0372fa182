// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramEnd.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "ExitCleanup.h"

// Shared with the watch's thread, which is never joined: it goes on through
// the static objects' destructors after main has returned.
struct ProgramEnd::Watch {
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false;
};

ProgramEnd::ProgramEnd()
    : m_watch(std::make_shared<Watch>())
{
}

// Nothing is joined or disarmed: the process ends by itself well before the
// limit, or the watch ends it.
ProgramEnd::~ProgramEnd() = default;

int ProgramEnd::finish(int code, bool shutdownComplete, std::chrono::milliseconds tearDownLimit)
{
    if (!shutdownComplete)
        endWithoutTearDown(code, "a device call or a read did not return");
    {
        std::lock_guard lock(m_watch->mutex);
        if (m_watch->armed)
            return code;
        m_watch->armed = true;
    }
    std::thread([watch = m_watch, code, tearDownLimit] {
        std::unique_lock lock(watch->mutex);
        // Nothing ever notifies: the wait ends with the limit, or with the process.
        watch->changed.wait_for(lock, tearDownLimit, [] { return false; });
        endWithoutTearDown(code, "the tear-down took too long");
    }).detach();
    return code;
}

void ProgramEnd::endWithoutTearDown(int code, const char* why)
{
    // With system calls alone, as at a signal: a worker left running may
    // hold any lock of the program's.
    ExitCleanup::cleanUpNow();
    // Written with stdio: it may come while main's objects, the logging
    // categories among them, are being destroyed.
    std::fprintf(stderr, "orvane: %s: the program ends without waiting for it\n", why);
    std::fflush(nullptr);
    std::_Exit(code);
}
