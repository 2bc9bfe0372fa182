// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <memory>

// The end of a window program once its window has closed. What must be kept
// (the preferences, the jobs' files, the temporary folder) was done by the
// shutdown at the close; what is left is tearing down objects, some of which
// join worker threads, and a worker inside a call that does not return (a
// device that hangs, a database read walking a damaged file) would keep the
// process for ever. So: when the shutdown knows of a worker still running,
// the program ends at once; otherwise the tear-down, the static objects'
// destructors included, gets a limit, past which the program ends without
// finishing it. Made before the application and the window, so it outlives
// them; main thread.
class ProgramEnd {
public:
    ProgramEnd();
    ~ProgramEnd();
    ProgramEnd(const ProgramEnd&) = delete;
    ProgramEnd& operator=(const ProgramEnd&) = delete;

    // After the event loop: `shutdownComplete` says whether every worker the
    // shutdown waited for has ended. Answers `code` for main to return.
    int finish(int code, bool shutdownComplete,
               std::chrono::milliseconds tearDownLimit = std::chrono::milliseconds(900));

    // Ends the process now with `code`, saying why on standard error, after
    // removing what the program's exit clean-up holds (its temporary folder,
    // its partial files in the folders registered for it). Any thread.
    [[noreturn]] static void endWithoutTearDown(int code, const char* why);

private:
    struct Watch;
    std::shared_ptr<Watch> m_watch;
};
