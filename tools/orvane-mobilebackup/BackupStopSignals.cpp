// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackupStopSignals.h"

#include <csignal>

#include <QByteArray>
#include <QList>
#include <QtGlobal>

namespace {

// The number of the first stop signal, 0 until one arrives; a volatile sig_atomic_t is the type a
// handler may set.
volatile std::sig_atomic_t g_received = 0;

void note(int signal)
{
    // Only the first signal is kept, so a later one cannot change the exit status the run reports.
    if (g_received == 0)
        g_received = signal;
}

} // namespace

namespace BackupStopSignals {

void install()
{
    struct sigaction stop {};
    stop.sa_handler = note;
    sigemptyset(&stop.sa_mask);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &stop, nullptr);
}

int received() { return g_received; }

void signalPoint(const char* point)
{
    // Read once, on the first call; a value that is not exactly two colon-separated parts raises
    // nothing at any point.
    static const QList<QByteArray> wanted = qgetenv("ORVANE_BACKUP_SIGNAL_AT").split(':');
    if (wanted.size() == 2 && wanted[0] == point)
        ::raise(wanted[1].toInt());
}

} // namespace BackupStopSignals
