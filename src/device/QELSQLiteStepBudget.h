// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include <QString>
#include <QStringList>

struct sqlite3;

// A device database is read as hostile input: a table that turns out to be a
// view over an endless recursive query would keep a read going for ever. Each
// step of a statement on a guarded connection may run for the connection's
// budget (real time) before SQLite is told to give up; the step then fails
// with SQLITE_INTERRUPT and the read reports it. Inside a Read every step of
// the whole read shares one budget (the time spent inside its steps, not the
// reader's own work between them), so a file whose every statement is slow
// cannot stall for the budget once per statement.
namespace QELSQLiteStepBudget {

// Installs the progress handler, SQLite's defensive settings and the value
// cap on a connection to a device file.
void guard(sqlite3* db, std::chrono::milliseconds budget);
// Drops what guard() noted of a connection that is about to be closed.
void forget(sqlite3* db);

// SQLite runs some of its work inside one instruction of a statement, or
// before any: the schema is read as the first statement is prepared, and
// count(*) walks a whole table in one instruction. A file whose pages point
// at one page many times over (no path repeats a page, so SQLite never sees
// the damage) keeps either going for hours where the progress handler never
// runs. While a guarded connection prepares or steps inside a Scope, one
// watchdog thread of the process interrupts it from outside once the
// Scope's budget has passed (on the same clock as the budget's); the call
// then fails, and stoppedForTime() tells why.

// True when the last Scope this thread left on a guarded connection was
// stopped for its time, by the progress handler or by the watchdog (whose
// interrupt SQLite may answer as a malformed schema).
bool stoppedForTime();
// Why a read that ran past its budget failed, in the user's words.
QString timeLimitReason();
// Why a read that walked far past what its file holds failed.
QString walkedTooFarReason();

// Gives every guarded connection `budget` in place of its own, longer or
// shorter, for the whole process while it lives (a tool told how long its
// reads may take). A zero budget is no time limit at all: a step then ends
// only by its walk bound, a failure or the process's end (Ctrl+C). A Read's
// own shorter budget still holds.
class ProcessBudget {
public:
    explicit ProcessBudget(std::chrono::milliseconds budget);
    ~ProcessBudget();
    ProcessBudget(const ProcessBudget&) = delete;
    ProcessBudget& operator=(const ProcessBudget&) = delete;

private:
    std::int64_t m_outer = 0;
};

// The largest text or blob SQLite builds or reads on a guarded connection.
// No value of a device database comes near it (a contact's picture, the
// largest, is refused past 16 MB); a view that builds a gigabyte text, or a
// damaged record that claims one, fails its statement with SQLITE_TOOBIG
// before the memory is taken. Each value of a row is held at once, so a row
// of many such columns still stays within a few hundred megabytes.
constexpr int kMaxValueBytes = 32 * 1024 * 1024;
// The most memory SQLite may hold in this process once a device file is
// open. Each value of a row is built before any is read, so a view of a
// hostile file with a few dozen columns of kMaxValueBytes would take
// gigabytes inside one step; past this the step fails with SQLITE_NOMEM.
// An honest read takes a few megabytes (page caches, a sort spills to its
// temporary file), so every reader of the process fits in it many times.
constexpr qint64 kMaxHeapBytes = qint64(512) * 1024 * 1024;
// Where SQLite starts giving back its page caches.
constexpr qint64 kSoftHeapBytes = qint64(128) * 1024 * 1024;
// A device file is read through our own statements, and its views are
// expanded into them; none of them needs more than a few of SQLite's
// functions. One call of any other runs inside one instruction, where neither
// the budget nor SQLite's interrupt reaches: instr() of two texts of megabytes
// takes hours, hex(zeroblob()) builds a value of the cap in one go. A guarded
// connection refuses, as a statement is prepared, every function but the
// ones our statements call (and those SQLite itself refuses in a file's
// schema, which it answers with its own reason); a generated column, which no
// statement names, fails the step that computes it.
bool isAllowedFunction(const char* name);
// Why a statement of a device file whose view or column calls `functions`
// cannot be read.
QString functionRefusal(const QStringList& functions);
// The functions the statements prepared on this thread were refused since
// the last clearRefusedFunctions(), each once, in the order met.
QStringList refusedFunctions();
void clearRefusedFunctions();
// True for a connection guard() has guarded.
bool isGuarded(sqlite3* db);
// True when the last step this thread ran on a guarded connection was
// interrupted for running far more instructions than its file could need
// (a sort or a count over pages that repeat), not for its time.
bool interruptedForWalking();

// True when the last step this thread ran on a guarded connection failed
// (SQLITE_FULL) because its temporary files grew far past what its file
// could need: a sort over a view that builds huge texts would otherwise fill
// the disk.
bool stoppedForTemporarySpace();

// The name of the file system layer device files are opened through; it
// bounds the temporary files of their steps. Null when it could not be set
// up (the default one is then used, without that bound).
const char* guardedVfsName();

// Measures the budgets of guarded steps in place of the real clock while it
// lives, for the whole process (the innermost one when they nest): time
// passes only by advance() and by `perThousandInstructions` for each thousand
// instructions a step runs on its thread. A test that gives a budget with
// one ends the same way on any machine, however fast or loaded.
class ManualClock {
public:
    explicit ManualClock(
        std::chrono::microseconds perThousandInstructions = std::chrono::microseconds(0));
    ~ManualClock();
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;
    // Time that passes outside the steps (a caller's own work).
    void advance(std::chrono::nanoseconds by);

private:
    friend struct ClockAccess;
    ManualClock* m_outer = nullptr;
    std::int64_t m_perCallNs = 0;
    std::atomic<std::int64_t> m_advancedNs{0};
};

// The time on the budgets' clock for this thread: the real clock's, or the
// manual clock's while one lives.
std::chrono::steady_clock::time_point clockNow();

// Lowers the least number of instructions a step of a guarded connection may
// run before it is stopped for walking far more than its file holds, for the
// whole process while it lives: a test of that bound runs in milliseconds
// rather than the seconds an honest step's allowance takes.
class InstructionBound {
public:
    explicit InstructionBound(std::int64_t leastInstructions);
    ~InstructionBound();
    InstructionBound(const InstructionBound&) = delete;
    InstructionBound& operator=(const InstructionBound&) = delete;

private:
    std::int64_t m_outer = 0;
};

// Marks the current thread as inside one step (or one exec or prepare) for as
// long as it lives; the budget of a guarded connection counts from here.
// Nested scopes keep the outermost start. The outermost scope given a
// guarded `db` has the watchdog interrupt it once its budget has passed;
// `db` must stay open while the scope lives.
class Scope {
public:
    explicit Scope(sqlite3* db = nullptr);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    bool m_outermost = false;
    bool m_armed = false;
};

// One read of a whole database on this thread: one budget for all its steps
// together, and its first failure. A reader that meets a
// statement that fails or was interrupted ends the read with error() rather
// than answering what it had so far as if it were everything.
class Read {
public:
    Read();
    // A read with a budget of its own when that is shorter than the
    // connections' (tests, tools that must answer quickly).
    explicit Read(std::chrono::milliseconds budget);
    ~Read();
    Read(const Read&) = delete;
    Read& operator=(const Read&) = delete;

    // The innermost read running on this thread; null outside any.
    static Read* current();
    // Notes a failure of the current read, when there is one.
    static void failCurrent(const QString& what, const QString& reason);

    // Notes a failure; the first one is the read's.
    void fail(const QString& what, const QString& reason);
    // A statement of a device file that could not be prepared or stepped
    // fails the read it was made in even when its reader went on without
    // it, unless it was made under an Optional: a read never answers as
    // whole what a refused statement left out. A failure the reader notes
    // itself (fail()) is the read's error in its place.
    void statementFailed(const QString& reason);
    bool failed() const { return !m_error.isEmpty() || !m_unclaimed.isEmpty(); }
    // "this database is damaged: <what>: <reason>"; empty while none failed.
    QString error() const;
    // What the read went on without, each once: "<what the user lost>: <reason>".
    QStringList warnings() const { return m_warnings; }
    void warn(const QString& text);

private:
    Read* m_outer = nullptr;
    std::chrono::milliseconds m_budget{0}; // 0: the connections' own
    QString m_error;
    QString m_unclaimed;
    QStringList m_warnings;
};

// While one lives, the statements made on this thread are ones the current
// read may go on without: a statement that cannot be prepared or stepped
// adds `lost` ("the phone numbers of these contacts could not be read"),
// with SQLite's reason, to the read's warnings instead of failing it.
class Optional {
public:
    explicit Optional(const QString& lost);
    ~Optional();
    Optional(const Optional&) = delete;
    Optional& operator=(const Optional&) = delete;
    // What the innermost Optional of this thread would lose; null outside any.
    static QString currentLoss();

private:
    Optional* m_outer = nullptr;
    QString m_lost;
};

// What a statement's failure does to the current read: a warning
// "<lost>: <reason>" when `lost` is set, else the read fails.
void statementFailed(const QString& lost, const QString& reason);

// Logs that a statement of `reader` ("Contacts") could not read `what`
// ("the people") and why, and ends the current read with it.
void failStatement(const char* reader, const QString& what, const QString& reason);

// Runs `body` as one read: its answer, or, when a statement of it failed, an
// empty answer with the read's error in `error` (cleared otherwise).
template <typename Body>
auto asOneRead(QString* error, Body&& body,
               std::chrono::milliseconds budget = std::chrono::milliseconds(0)) -> decltype(body())
{
    const Read read(budget);
    auto result = body();
    if (error)
        *error = read.error();
    if (read.failed())
        return decltype(body())();
    return result;
}

} // namespace QELSQLiteStepBudget
