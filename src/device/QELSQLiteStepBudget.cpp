// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELSQLiteStepBudget.h"

#include <algorithm>
#include <cstdint>

#include <sqlite3.h>
#include <sys/stat.h>

#include "Log.h"

namespace QELSQLiteStepBudget {

namespace {

using SteadyClock = std::chrono::steady_clock;

// The start of the step running on this thread; a step never moves between
// threads, and one thread runs one step at a time.
thread_local bool tl_inStep = false;
thread_local SteadyClock::time_point tl_stepStart;

// SQLite calls this every kInstructions virtual machine instructions while a
// statement runs; a non-zero answer interrupts it. The budget travels in the
// context pointer itself, so nothing has to outlive the connection.
constexpr int kInstructions = 1000;

// The shortest budget of the reads running on this thread; 0: none.
thread_local std::int64_t tl_readBudgetMs = 0;
// What the steps of the reads running on this thread have taken so far
// (the outermost read's account; inner reads add to it as well).
thread_local SteadyClock::duration tl_readSpent{0};
thread_local int tl_reads = 0;

// Progress calls of the step running on this thread, and the most it may
// take: SQLite runs a sort, a grouping or a scan that answers nothing inside
// one step, where the row bound of a read does not reach. A step of an honest
// file runs far fewer instructions than a thousand per byte of the file; one
// over pages that point back at one another runs billions, and is stopped
// here long before the time budget. An honest step visits each stored byte a
// few times at most, at far fewer than a hundred instructions a byte.
thread_local std::int64_t tl_stepCalls = 0;
thread_local bool tl_walkedTooFar = false;
constexpr std::int64_t kMinimumCalls = 100000; // 10^8 instructions: half a second
constexpr std::int64_t kBytesPerCall = 8;      // kInstructions / 8: 125 instructions a byte

std::int64_t fileBytes(const char* path)
{
    struct stat info {};
    return path && *path && ::stat(path, &info) == 0 ? std::int64_t(info.st_size) : 0;
}

// The bound of a connection, from the sizes of its file and companions when
// it is guarded (a copy does not grow).
std::int64_t callBound(sqlite3* db)
{
    const char* path = sqlite3_db_filename(db, "main");
    if (!path || !*path)
        return 0;
    const std::int64_t bytes = fileBytes(path) + fileBytes(sqlite3_filename_journal(path))
        + fileBytes(sqlite3_filename_wal(path));
    return std::max(kMinimumCalls, bytes / kBytesPerCall);
}

// The budget and the bound travel in the context pointer itself, so nothing
// has to outlive the connection: the budget in the low bits, the bound above.
constexpr int kBudgetBits = 24; // milliseconds: over four hours
constexpr std::uintptr_t kBudgetMask = (std::uintptr_t(1) << kBudgetBits) - 1;

int onProgress(void* context)
{
    if (!tl_inStep)
        return 0;
    const auto packed = reinterpret_cast<std::uintptr_t>(context);
    const auto calls = static_cast<std::int64_t>(packed >> kBudgetBits);
    if (calls > 0 && ++tl_stepCalls > calls) {
        tl_walkedTooFar = true;
        return 1;
    }
    // Real time, not the program's scaled clock: the budget is a safety net
    // far above any honest step, and a sped-up test clock would make honest
    // steps of a loaded machine look hostile. Tests pass a short budget.
    auto budget = std::chrono::milliseconds(static_cast<std::int64_t>(packed & kBudgetMask));
    if (tl_readBudgetMs > 0 && tl_readBudgetMs < budget.count())
        budget = std::chrono::milliseconds(tl_readBudgetMs);
    // Inside a read the steps before this one count too: a file whose every
    // statement is slow stops within one budget, not one per statement.
    const SteadyClock::duration spent = tl_reads > 0 ? tl_readSpent : SteadyClock::duration(0);
    return spent + (SteadyClock::now() - tl_stepStart) > budget ? 1 : 0;
}

} // namespace

void guard(sqlite3* db, std::chrono::milliseconds budget)
{
    if (!db)
        return;
    // No writes to the schema or to shadow tables, and no function of the
    // file's own views or triggers that SQLite does not know to be harmless.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    const auto ms = static_cast<std::uintptr_t>(
        std::clamp<std::int64_t>(budget.count(), 1, std::int64_t(kBudgetMask)));
    const auto bound = static_cast<std::uintptr_t>(
        std::min<std::int64_t>(callBound(db), std::int64_t(UINTPTR_MAX >> kBudgetBits)));
    sqlite3_progress_handler(db, kInstructions, onProgress,
                             reinterpret_cast<void*>((bound << kBudgetBits) | ms));
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
}

bool isGuarded(sqlite3* db)
{
    // The lowered limit marks the connection; nothing else of ours lowers it.
    return db && sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1) <= kMaxValueBytes;
}

Scope::Scope()
    : m_outermost(!tl_inStep)
{
    if (m_outermost) {
        tl_inStep = true;
        tl_stepStart = SteadyClock::now();
        tl_stepCalls = 0;
        tl_walkedTooFar = false;
    }
}

bool interruptedForWalking() { return tl_walkedTooFar; }

Scope::~Scope()
{
    if (m_outermost) {
        tl_inStep = false;
        if (tl_reads > 0)
            tl_readSpent += SteadyClock::now() - tl_stepStart;
    }
}

namespace {
thread_local Read* tl_read = nullptr;
} // namespace

Read::Read()
    : m_outer(tl_read)
    , m_budget(m_outer ? m_outer->m_budget : std::chrono::milliseconds(0))
{
    tl_read = this;
    if (tl_reads++ == 0)
        tl_readSpent = SteadyClock::duration(0);
}

Read::Read(std::chrono::milliseconds budget)
    : Read()
{
    if (budget.count() > 0 && (m_budget.count() == 0 || budget < m_budget))
        m_budget = budget;
    tl_readBudgetMs = m_budget.count();
}

Read::~Read()
{
    --tl_reads;
    tl_read = m_outer;
    tl_readBudgetMs = m_outer ? m_outer->m_budget.count() : 0;
}

Read* Read::current() { return tl_read; }

void Read::failCurrent(const QString& what, const QString& reason)
{
    if (tl_read)
        tl_read->fail(what, reason);
}

void Read::fail(const QString& what, const QString& reason)
{
    if (!m_error.isEmpty())
        return;
    const QString why = reason.isEmpty() || reason == QLatin1String("not an error")
        ? QStringLiteral("a query failed")
        : reason;
    m_error = QStringLiteral("this database is damaged: %1: %2").arg(what, why);
}

void failStatement(const char* reader, const QString& what, const QString& reason)
{
    qCWarning(lcOrvane).noquote() << QString::fromLatin1(reader) + QLatin1Char(':') << what
                                  << "could not be read:" << reason;
    Read::failCurrent(what + QStringLiteral(" could not be read"), reason);
}

} // namespace QELSQLiteStepBudget
