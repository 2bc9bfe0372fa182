// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>

#include <QByteArray>
#include <QString>

class QObject;

// What a program removes when a signal ends it, and what a program that was
// killed outright left behind.
//
// Decrypted device databases and half-written files must not outlive the
// process that made them: a closed terminal (SIGHUP), Ctrl+C (SIGINT), a
// SIGTERM or an output pipe closed early (SIGPIPE) would otherwise leave them
// on disk. The handlers remove the registered folders with system calls
// alone (no allocation, no locks: a signal may come in the middle of either),
// say on standard error why the program stopped, and end it by the same
// signal, so that the shell sees 128 + the signal's number.
//
// Every temporary file of ours is named ".orvane-<pid>-…", so the files of a
// process that no longer runs (a SIGKILL, a crash, a power cut) are known as
// leftovers wherever they are, and the next program to write into that
// folder removes them.
namespace ExitCleanup {

enum class Signals {
    Terminal,             // SIGINT, SIGTERM, SIGHUP
    TerminalAndBrokenPipe // and SIGPIPE: a tool whose output is a pipe
};

// Installs the handlers; `program` starts the line said on standard error
// ("orvane-inspect: stopped by SIGINT"), once however many signals come.
// Call before threads start; a second call (with the same program) may add
// SIGPIPE. A signal the program was started with ignored stays ignored.
void install(const char* program, Signals which);

// A folder removed whole when a signal ends the process (a run's folder of
// decrypted copies). At most a few are registered at a time.
void removeOnSignal(const QString& folder);
// A folder searched, when a signal ends the process, for this process's own
// temporary files, which are removed (an export's target folder).
void sweepOnSignal(const QString& folder);
// Takes a folder back from either list.
void forget(const QString& folder);

// Notes that this process is about to make a temporary file in `folder` (a
// folder of the user's, where a copy goes). The first time for a folder it is
// written down in the program's cache folder, before the file exists, so that
// the next start removes what a kill left there; and a signal's handler
// removes this process's temporaries from it (that folder alone, not the
// folders below). Called by the writers that make named temporaries.
void noteTemporariesIn(const QString& folder);
// Removes this process's temporaries from every folder noted; with
// `forgetNotes`, the note is dropped too (once nothing of this process writes
// any more). At the end of a run.
void removeOwnTemporaries(bool forgetNotes);

// Makes the first SIGINT, SIGTERM or SIGHUP a request to quit: `quit` is
// called from the event loop of `receiver`'s thread (the program's own quit,
// the one the user's Quit runs), while `receiver` lives. The handler's own end
// (the registered folders cleaned, the process ended by the signal) comes
// only with a second signal, or when the process has not ended `limit` after
// the first. After install().
void quitThroughEventLoop(QObject* receiver, std::function<void(int signal)> quit,
                          std::chrono::milliseconds limit);

// The start of the name of every temporary file this process makes:
// ".orvane-<pid>-".
QByteArray temporaryPrefix();
// Whether `name` is the name of one of our temporary files, and of which
// process (0 for an older name without one).
bool isTemporaryName(const QByteArray& name, long* pid = nullptr);

// Removes the temporary files that processes which no longer run left in
// `folder` and in its folders down to `depth` levels (symbolic links are
// never followed; at most `limit` entries are looked at). Answers how many.
int removeAbandonedTemporaries(const QString& folder, int depth = 3, int limit = 20000);

// Removes the scratch folders ("inspect-<pid>-…") of orvane-inspect runs and
// the temporary folders ("orvane-<pid>") of programs that no longer run from
// the program's cache folder: a killed run's decrypted copies go at the next
// start of any of the programs. So do the temporaries they left in the
// folders they noted (noteTemporariesIn).
void removeAbandonedRunFolders();

// The handler's work without the signal, for tests: removes the registered
// folders and this process's temporaries in the swept ones.
void cleanUpNow();

} // namespace ExitCleanup
