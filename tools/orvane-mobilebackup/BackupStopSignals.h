// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The signals that stop a backup run: SIGINT (Ctrl+C), SIGTERM (the program
// that ran the tool stops it) and SIGHUP (the terminal was closed). Each is
// noted, not obeyed at once, so that the run ends idevicebackup2 and puts
// the previous backup back before it ends.
namespace BackupStopSignals {

// Installs the handlers; from then on these signals are only noted.
void install();
// The first stop signal received since install(); 0 for none.
int received();
// The exit status of a run ended by `signal`: 128 + the signal, as a shell
// reports a program that a signal ended.
inline int exitStatus(int signal) { return 128 + signal; }

// A point of a backup run at which a test has the tool receive a stop signal
// (ORVANE_BACKUP_SIGNAL_AT="<point>:<signal number>"), as Ctrl+C or a closed
// terminal would send it there.
void signalPoint(const char* point);

} // namespace BackupStopSignals
