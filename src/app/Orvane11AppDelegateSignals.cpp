// SPDX-License-Identifier: GPL-3.0-or-later
#include <chrono>

#include "ExitCleanup.h"
#include "Orvane11AppDelegate.h"

namespace {

// Past this, a quit asked for by a signal that has not ended the process
// gives way to the signal's own end: a cancel-and-quit ends within 2 s, a
// music application that does not quit is waited for up to 30 s.
constexpr std::chrono::milliseconds kSignalQuitLimit{45000};

} // namespace

void Orvane11AppDelegate::quitOnTerminalSignals()
{
    ExitCleanup::quitThroughEventLoop(
        this,
        [this](int) {
            m_quitCancelsCopies = true;
            menuQuitClicked();
        },
        kSignalQuitLimit);
}
