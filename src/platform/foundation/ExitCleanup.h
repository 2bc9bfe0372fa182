// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>

#include <QByteArray>
#include <QString>
#include <QtGlobal>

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
// Every temporary file of ours is named ".orvane-<pid>-<run>-…", <run> drawn
// at random once per process. The folders of the user's that a process makes
// them in are written down in its note in the program's cache folder, which
// the process holds locked as long as it runs: the next program to start takes
// the lock of a process that has ended (a SIGKILL, a crash, a power cut; a
// process of another pid namespace that shares the home folder holds its lock
// as long as it lives) and removes the files of exactly that name from
// exactly the folders noted, never a file a user could have named alone.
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
// At the end of the program: puts back every file that a replacing run which
// has not committed set aside (a job left behind), then removes this
// process's temporaries from every folder noted; with `forgetNotes`, the note
// is dropped too (once nothing of this process writes any more, and nothing
// set aside is left to put back).
void removeOwnTemporaries(bool forgetNotes);

// --- Files a replacing run sets aside. ---
//
// A run that replaces a user's file (AtomicFileBatch) keeps the old file under
// a hidden name of ours ending in ".aside" until the run commits. Each step is
// recorded in this process's note, synced, before it is made, so that the next
// start puts back whatever a run that never committed set aside, however the
// process ended; the signal handler never removes such a file.

// A number for a run of replacements, unique in this process.
quint64 newReplacingRun();

// Held while a replacing run makes its steps for one file: records in the
// note that the file at `target` is about to be set aside as `aside`, for the
// new file `newFile` (its inode) now at `temporary`; all three in one folder.
class SetAside {
public:
    SetAside(quint64 run, const QByteArray& temporary, const QByteArray& aside,
             const QByteArray& target, quint64 newFile);
    ~SetAside();
    SetAside(const SetAside&) = delete;
    SetAside& operator=(const SetAside&) = delete;
    // False once the program's end has put back the run's files: the run
    // replaces nothing more.
    bool allowed() const { return m_allowed; }
    // The file was set aside (true: put back later by putBack, the program's
    // end or the next start) or not at all.
    void done(bool setAside);

private:
    quint64 m_run;
    QByteArray m_aside;
    QByteArray m_target;
    bool m_allowed = false;
    bool m_locked = false;
};

// Puts the file set aside as `aside` back at `target` (one atomic rename: the
// name is never empty), unless the program's end did already.
void putBack(quint64 run, const QByteArray& aside, const QByteArray& target);
// Records that `run` committed, synced, then calls `drop` (which removes its
// set-aside files). False, `drop` not called, when the program's end put the
// run's files back already.
bool commitReplacingRun(quint64 run, const std::function<void()>& drop);

// Makes the first SIGINT, SIGTERM or SIGHUP a request to quit: `quit` is
// called from the event loop of `receiver`'s thread (the program's own quit,
// the one the user's Quit runs), while `receiver` lives. The handler's own end
// (the registered folders cleaned, the process ended by the signal) comes
// only with a second signal, or when the process has not ended `limit` after
// the first. After install().
void quitThroughEventLoop(QObject* receiver, std::function<void(int signal)> quit,
                          std::chrono::milliseconds limit);

// The start of the name of every temporary file this process makes:
// ".orvane-<pid>-<run>-".
QByteArray temporaryPrefix();
// Whether `name` has the shape of one of our temporary files, and of which
// process (0 for an older name without one). The shape alone never makes a
// file ours to remove: a user may name a file so.
bool isTemporaryName(const QByteArray& name, long* pid = nullptr);

// For the runs that have ended (their note's lock free): puts back what their
// replacing runs set aside without committing, and removes their temporary
// files, of their exact names, from the folders they noted. Answers how many
// files were removed or put back.
int removeAbandonedTemporaries();

// Removes the scratch folders ("inspect-<pid>-…") of orvane-inspect runs and
// the temporary folders ("orvane-<pid>") of programs that no longer run from
// the program's cache folder: a killed run's decrypted copies go at the next
// start of any of the programs. So do the temporaries that ended runs left in
// the folders they noted (removeAbandonedTemporaries).
void removeAbandonedRunFolders();

// Makes this run's note now rather than at the first noteTemporariesIn: from
// then on no other start, whatever pid namespace it runs in, takes this run
// for ended and removes its folders. Removed at the end by
// removeOwnTemporaries(true).
void noteThisRun();

// The handler's work without the signal, for tests: removes the registered
// folders and this process's temporaries in the swept ones.
void cleanUpNow();

} // namespace ExitCleanup
