// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELSQLiteStepBudget.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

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

// A manual clock, when a test gives one, and what the steps of this thread
// have added to it.
std::atomic<ManualClock*> g_clock{nullptr};
// Atomic: the watchdog reads a stepping thread's manual time from its own.
thread_local std::atomic<std::int64_t> tl_clockNs{0};
// The budget every guarded connection has in place of its own
// (ProcessBudget): kNoProcessBudget while none is given, 0 for no limit.
constexpr std::int64_t kNoProcessBudget = -1;
std::atomic<std::int64_t> g_processBudgetMs{kNoProcessBudget};
// The last outermost scope of this thread was stopped for its time.
thread_local bool tl_stoppedForTime = false;
// The least progress calls a step may take before it is stopped for walking;
// 0: kMinimumCalls.
std::atomic<std::int64_t> g_leastCalls{0};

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

// Temporary files a step of a guarded connection has grown (a sort or a
// grouping spills there), and the most they may grow: an honest sort writes
// its rows out a few times at most, while one over a view that builds huge
// texts, or over pages that repeat, would fill the disk within its time
// budget. 0: the step's bound is not known yet (the first progress call
// tells it), and the least bound holds.
thread_local std::int64_t tl_tempGrowth = 0;
thread_local std::int64_t tl_tempBound = 0;
thread_local bool tl_tempTooLarge = false;
constexpr std::int64_t kMinimumTempBytes = std::int64_t(128) * 1024 * 1024;
constexpr std::int64_t kTempBytesPerFileByte = 16;

std::int64_t leastCalls()
{
    const std::int64_t least = g_leastCalls.load();
    return least > 0 ? least : kMinimumCalls;
}

std::int64_t fileBytes(const char* path)
{
    struct stat info {};
    return path && *path && ::stat(path, &info) == 0 ? std::int64_t(info.st_size) : 0;
}

// The progress calls a connection's file and companions hold, by their sizes
// when it is guarded (a copy does not grow), plus one; 0 for a database
// without a file.
std::int64_t fileCalls(sqlite3* db)
{
    const char* path = sqlite3_db_filename(db, "main");
    if (!path || !*path)
        return 0;
    const std::int64_t bytes = fileBytes(path) + fileBytes(sqlite3_filename_journal(path))
        + fileBytes(sqlite3_filename_wal(path));
    return bytes / kBytesPerCall + 1;
}

// The budget and the bound travel in the context pointer itself, so nothing
// has to outlive the connection: the budget in the low bits, the bound above.
constexpr int kBudgetBits = 24; // milliseconds: over four hours
constexpr std::uintptr_t kBudgetMask = (std::uintptr_t(1) << kBudgetBits) - 1;

} // namespace

// The budget's clock: the real one, or a test's.
struct ClockAccess {
    static SteadyClock::time_point now()
    {
        const ManualClock* clock = g_clock.load();
        if (!clock)
            return SteadyClock::now();
        return manualNow(clock, tl_clockNs);
    }
    // The time of `clock` for the thread whose own part is `threadNs`.
    static SteadyClock::time_point manualNow(const ManualClock* clock,
                                             const std::atomic<std::int64_t>& threadNs)
    {
        return SteadyClock::time_point(std::chrono::nanoseconds(
            clock->m_advancedNs.load() + threadNs.load(std::memory_order_relaxed)));
    }
    static void tick()
    {
        if (const ManualClock* clock = g_clock.load())
            tl_clockNs.store(tl_clockNs.load(std::memory_order_relaxed) + clock->m_perCallNs,
                             std::memory_order_relaxed);
    }
};

namespace {

// A step without a time limit (a process budget of zero and no read's own).
constexpr std::chrono::milliseconds kUnlimited = std::chrono::milliseconds::max();

// The budget of the step running on this thread over a connection whose own
// is `connectionMs`: the process's in its place when one is given, and the
// read's when that is shorter; kUnlimited for none.
std::chrono::milliseconds effectiveBudget(std::int64_t connectionMs)
{
    const std::int64_t given = g_processBudgetMs.load();
    std::int64_t budget = given == kNoProcessBudget ? connectionMs : given;
    if (tl_readBudgetMs > 0 && (budget == 0 || tl_readBudgetMs < budget))
        budget = tl_readBudgetMs;
    return budget > 0 ? std::chrono::milliseconds(budget) : kUnlimited;
}

// One scope armed with the watchdog: the connection it may interrupt and
// when, on the clock of the budget that armed it. Each thread arms one at a
// time (its outermost scope), so it lives in the thread.
struct Armed {
    sqlite3* db = nullptr;
    const ManualClock* clock = nullptr; // null: the real clock
    const std::atomic<std::int64_t>* threadNs = nullptr;
    SteadyClock::time_point deadline;
    bool fired = false;
    Armed* next = nullptr;
    Armed* previous = nullptr;
};

thread_local Armed tl_armed;

// One thread for the whole process that interrupts the connections whose
// scopes ran past their budgets. A connection is interrupted only while its
// scope is armed, under the same lock its disarming takes: a scope ends
// before its connection can close, so the watchdog never touches one that
// has gone.
class Watchdog {
public:
    static Watchdog& instance()
    {
        // Never destroyed: its thread may still wait when the process ends.
        static Watchdog* const watchdog = [] {
            auto* made = new Watchdog;
            s_made.store(made);
            return made;
        }();
        return *watchdog;
    }
    // The watchdog when one was made; null otherwise.
    static Watchdog* made() { return s_made.load(); }

    void arm(Armed* armed, sqlite3* db)
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_budgets.find(db);
        const std::int64_t connectionMs = found != m_budgets.end() ? found->second : 0;
        if (connectionMs <= 0)
            return;
        const std::chrono::milliseconds budget = effectiveBudget(connectionMs);
        // Nothing to interrupt for time; the walk bound still holds.
        if (budget == kUnlimited)
            return;
        const SteadyClock::duration spent = tl_reads > 0 ? tl_readSpent : SteadyClock::duration(0);
        armed->db = db;
        armed->clock = g_clock.load();
        armed->threadNs = &tl_clockNs;
        armed->deadline = tl_stepStart + (budget - spent);
        armed->fired = false;
        armed->previous = nullptr;
        armed->next = m_first;
        if (m_first)
            m_first->previous = armed;
        m_first = armed;
        // The thread sleeps until the nearest real deadline it knows of, a
        // second at most while any scope is armed, or until told when none is.
        if (m_wakeAt == SteadyClock::time_point::max()
            || (!armed->clock && armed->deadline < m_wakeAt))
            m_wake.notify_one();
    }

    // Whether the watchdog interrupted the scope.
    bool disarm(Armed* armed)
    {
        const std::lock_guard lock(m_mutex);
        if (armed->db == nullptr)
            return false;
        if (armed->previous)
            armed->previous->next = armed->next;
        else
            m_first = armed->next;
        if (armed->next)
            armed->next->previous = armed->previous;
        armed->db = nullptr;
        armed->next = armed->previous = nullptr;
        return armed->fired;
    }

    void setBudget(sqlite3* db, std::int64_t ms)
    {
        const std::lock_guard lock(m_mutex);
        m_budgets[db] = ms;
    }

    void forget(sqlite3* db)
    {
        const std::lock_guard lock(m_mutex);
        m_budgets.erase(db);
    }

    // A manual clock that goes: the scopes armed on it keep what they had
    // left, on the real clock.
    void clockGone(const ManualClock* clock)
    {
        const std::lock_guard lock(m_mutex);
        const auto now = SteadyClock::now();
        for (Armed* armed = m_first; armed; armed = armed->next) {
            if (armed->clock != clock)
                continue;
            const auto left = armed->deadline - ClockAccess::manualNow(clock, *armed->threadNs);
            armed->clock = nullptr;
            armed->deadline = now + std::max(left, SteadyClock::duration(0));
        }
        m_wake.notify_one();
    }

private:
    Watchdog()
    {
        std::thread([this] { run(); }).detach();
    }

    void run()
    {
        // A manual clock moves by the steps of another thread and by a
        // test's advance(), which tell nobody: its scopes are looked at this
        // often. So is a scope already interrupted, until it ends: SQLite
        // forgets an interrupt that came before the statement started.
        constexpr auto kPoll = std::chrono::milliseconds(20);
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (!m_first) {
                m_wakeAt = SteadyClock::time_point::max();
                m_wake.wait(lock);
                continue;
            }
            const auto now = SteadyClock::now();
            auto wakeAt = now + std::chrono::seconds(1);
            for (Armed* armed = m_first; armed; armed = armed->next) {
                const auto at =
                    armed->clock ? ClockAccess::manualNow(armed->clock, *armed->threadNs) : now;
                if (at >= armed->deadline) {
                    sqlite3_interrupt(armed->db);
                    armed->fired = true;
                }
                if (armed->clock || armed->fired)
                    wakeAt = std::min(wakeAt, now + kPoll);
                else
                    wakeAt = std::min(wakeAt, armed->deadline);
            }
            m_wakeAt = wakeAt;
            m_wake.wait_until(lock, wakeAt);
        }
    }

    static inline std::atomic<Watchdog*> s_made{nullptr};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    Armed* m_first = nullptr;
    SteadyClock::time_point m_wakeAt = SteadyClock::time_point::max();
    // The budget of each guarded connection, by its handle.
    std::unordered_map<sqlite3*, std::int64_t> m_budgets;
};

int onProgress(void* context)
{
    if (!tl_inStep)
        return 0;
    ClockAccess::tick();
    const auto packed = reinterpret_cast<std::uintptr_t>(context);
    const auto held = static_cast<std::int64_t>(packed >> kBudgetBits) - 1;
    if (held >= 0) {
        tl_tempBound =
            std::max(kMinimumTempBytes,
                     std::max(kMinimumCalls, held) * kBytesPerCall * kTempBytesPerFileByte);
        if (++tl_stepCalls > std::max(leastCalls(), held)) {
            tl_walkedTooFar = true;
            return 1;
        }
    }
    // Real time, not the program's scaled clock: the budget is a safety net
    // far above any honest step, and a sped-up test clock would make honest
    // steps of a loaded machine look hostile. Tests pass a short budget.
    const auto budget = effectiveBudget(static_cast<std::int64_t>(packed & kBudgetMask));
    if (budget == kUnlimited)
        return 0;
    // Inside a read the steps before this one count too: a file whose every
    // statement is slow stops within one budget, not one per statement.
    const SteadyClock::duration spent = tl_reads > 0 ? tl_readSpent : SteadyClock::duration(0);
    if (spent + (ClockAccess::now() - tl_stepStart) <= budget)
        return 0;
    tl_stoppedForTime = true;
    return 1;
}

// What our statements of device files call; nothing else of a file's schema
// is needed to read it. Two more run as well: one call of typeof() or
// zeroblob() does no more than answer one value within the length cap, and a
// view that builds huge values with them meets the caps on values instead.
// like() runs as ours (likeOfOurs below).
constexpr const char* kAllowedFunctions[] = {
    "count", "max", "min", "coalesce", "ifnull", "nullif", "length", "typeof", "zeroblob", "like",
};

// SQLite's own functions, as this build of it has them: those a device file
// may not call (every function SQLite takes as harmless in a schema that is
// not among ours), and those SQLite itself refuses in a file's schema. A
// build without the list leaves both empty: the authorizer then refuses
// every function but ours that a statement or view calls.
struct FunctionCatalogue {
    std::vector<std::string> refused;
    std::set<std::string> refusedBySQLite;
};

bool sameName(const char* a, const char* b) { return sqlite3_stricmp(a, b) == 0; }

bool isOurs(const char* name)
{
    return std::any_of(std::begin(kAllowedFunctions), std::end(kAllowedFunctions),
                       [name](const char* allowed) { return sameName(name, allowed); });
}

const FunctionCatalogue& catalogue()
{
    static const FunctionCatalogue functions = [] {
        FunctionCatalogue found;
        sqlite3* db = nullptr;
        sqlite3_stmt* list = nullptr;
        // The flags column has SQLITE_INNOCUOUS set for the functions SQLite
        // lets a schema call while it is not trusted.
        if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK
            && sqlite3_prepare_v2(db, "SELECT name, flags FROM pragma_function_list", -1, &list,
                                  nullptr)
                == SQLITE_OK) {
            std::set<std::string> harmless;
            while (sqlite3_step(list) == SQLITE_ROW) {
                const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(list, 0));
                if (!name || isOurs(name))
                    continue;
                if (sqlite3_column_int64(list, 1) & SQLITE_INNOCUOUS)
                    harmless.insert(name);
                else
                    found.refusedBySQLite.insert(name);
            }
            // A name with one form of each kind (none in SQLite as built)
            // is refused by us.
            for (const std::string& name : harmless)
                found.refusedBySQLite.erase(name);
            found.refused.assign(harmless.begin(), harmless.end());
        }
        sqlite3_finalize(list);
        sqlite3_close_v2(db);
        return found;
    }();
    return functions;
}

thread_local QStringList tl_refused;

// The connection's authorizer: SQLite asks it for every function a statement
// calls, its own or through a view, as the statement is prepared.
int authorize(void*, int action, const char*, const char* name, const char*, const char*)
{
    if (action != SQLITE_FUNCTION || !name || isAllowedFunction(name))
        return SQLITE_OK;
    const QString function = QString::fromUtf8(name).toLower();
    if (!tl_refused.contains(function))
        tl_refused.append(function);
    return SQLITE_DENY;
}

// Stands for a refused function in a file's schema: deterministic and
// harmless as SQLite's own, so a schema that names it parses as before, and
// a generated column that calls it fails the step that computes it.
void refuseCall(sqlite3_context* context, int, sqlite3_value**)
{
    const auto* name = static_cast<const char*>(sqlite3_user_data(context));
    sqlite3_result_error(
        context, functionRefusal({QString::fromUtf8(name ? name : "?")}).toUtf8().constData(), -1);
}

// count() as ours: SQLite answers a bare count(*) of a table in one
// instruction that walks the table's whole b-tree inside itself, where no
// budget reaches; a damaged b-tree whose interior pages all lead to one page
// of the next level makes that walk run for days. Ours counts row by row, so
// every row is a step the budget and the walk bound see.
void countStep(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    auto* count =
        static_cast<sqlite3_int64*>(sqlite3_aggregate_context(context, sizeof(sqlite3_int64)));
    if (count && (argc == 0 || sqlite3_value_type(argv[0]) != SQLITE_NULL))
        ++*count;
}

void countFinal(sqlite3_context* context)
{
    const auto* count = static_cast<sqlite3_int64*>(sqlite3_aggregate_context(context, 0));
    sqlite3_result_int64(context, count ? *count : 0);
}

constexpr char kWildcardRefusal[] =
    "the file matches its texts with like() against a pattern of wildcards, which no file of a "
    "device needs; the file is damaged or hostile";

bool isAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

unsigned char foldedAscii(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// The bytes of the character at p, counted as SQLite counts them: a lead
// byte and whatever continuation bytes follow it.
std::size_t utf8CharBytes(const unsigned char* p)
{
    std::size_t n = 1;
    if (p[0] >= 0xC0) {
        while ((p[n] & 0xC0) == 0x80)
            ++n;
    }
    return n;
}

// like() as our statements call it: a literal, after at most a leading "%",
// its escapes taken, matched without regard to the case of ASCII letters as
// SQLite's own does. One call of SQLite's walks the text once for every
// place a wildcard could stand, for minutes over a text of megabytes; a
// pattern of any other shape is one no device file needs, and fails the step.
void likeOfOurs(sqlite3_context* context, int count, sqlite3_value** values)
{
    const auto* pattern = sqlite3_value_text(values[0]);
    const auto* text = sqlite3_value_text(values[1]);
    const unsigned char* escape = count == 3 ? sqlite3_value_text(values[2]) : nullptr;
    if (!pattern || !text || (count == 3 && !escape))
        return;
    // SQLite takes any one character as the escape, of however many bytes.
    const std::size_t escapeBytes = escape ? utf8CharBytes(escape) : 0;
    if (escape && (escape[0] == 0 || escape[escapeBytes] != 0)) {
        sqlite3_result_error(context, "ESCAPE expression must be a single character", -1);
        return;
    }
    std::string literal;
    bool anyStart = false;
    for (const unsigned char* p = pattern; *p;) {
        const std::size_t bytes = utf8CharBytes(p);
        if (escape && bytes == escapeBytes && std::equal(p, p + bytes, escape)) {
            p += bytes;
            // An escape that ends the pattern escapes nothing: SQLite's own
            // matches no text with it.
            if (!*p) {
                sqlite3_result_int(context, 0);
                return;
            }
            const std::size_t escaped = utf8CharBytes(p);
            literal.append(reinterpret_cast<const char*>(p), escaped);
            p += escaped;
            continue;
        }
        if (*p == '%' && literal.empty()) {
            anyStart = true;
        } else if (*p == '%' || *p == '_') {
            sqlite3_result_error(context, kWildcardRefusal, -1);
            return;
        } else {
            literal.append(reinterpret_cast<const char*>(p), bytes);
        }
        p += bytes;
    }
    const std::size_t length = static_cast<std::size_t>(sqlite3_value_bytes(values[1]));
    if (length < literal.size() || (!anyStart && length != literal.size())) {
        sqlite3_result_int(context, 0);
        return;
    }
    const unsigned char* from = text + (length - literal.size());
    bool same = true;
    for (std::size_t i = 0; same && i < literal.size(); ++i) {
        const auto a = static_cast<unsigned char>(literal[i]);
        same = a == from[i] || (isAsciiLetter(a) && foldedAscii(a) == foldedAscii(from[i]));
    }
    sqlite3_result_int(context, same ? 1 : 0);
}

} // namespace

bool isAllowedFunction(const char* name)
{
    if (!name)
        return false;
    if (isOurs(name))
        return true;
    // SQLite answers a file's call of one of these with its own reason
    // ("unsafe use of load_extension()"); no statement of ours calls them.
    std::string lower(name);
    for (char& c : lower)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return catalogue().refusedBySQLite.count(lower) > 0;
}

QString functionRefusal(const QStringList& functions)
{
    QStringList calls;
    for (const QString& function : functions)
        calls << function + QStringLiteral("()");
    return QStringLiteral("the file computes its values with %1, which no file of a device needs; "
                          "the file is damaged or hostile")
        .arg(calls.join(QStringLiteral(", ")));
}

QStringList refusedFunctions() { return tl_refused; }

void clearRefusedFunctions() { tl_refused.clear(); }

std::chrono::steady_clock::time_point clockNow() { return ClockAccess::now(); }

ManualClock::ManualClock(std::chrono::microseconds perThousandInstructions)
    : m_outer(g_clock.load())
    , m_perCallNs(std::chrono::nanoseconds(perThousandInstructions).count() * kInstructions / 1000)
{
    g_clock.store(this);
}

ManualClock::~ManualClock()
{
    g_clock.store(m_outer);
    if (Watchdog* watchdog = Watchdog::made())
        watchdog->clockGone(this);
}

ProcessBudget::ProcessBudget(std::chrono::milliseconds budget)
    : m_outer(g_processBudgetMs.load())
{
    const std::int64_t ms = std::max<std::int64_t>(0, budget.count());
    g_processBudgetMs.store(ms);
    if (ms > 0)
        qCInfo(lcOrvane).noquote() << "A step of a device database gives up after" << ms << "ms";
    else
        qCInfo(lcOrvane) << "A step of a device database has no time limit";
}

ProcessBudget::~ProcessBudget() { g_processBudgetMs.store(m_outer); }

bool stoppedForTime() { return tl_stoppedForTime; }

QString timeLimitReason()
{
    return QStringLiteral("a query ran past its time limit; the file may be damaged or hostile");
}

QString walkedTooFarReason()
{
    return QStringLiteral(
        "a query walked far more rows than the file could hold; the file is damaged or hostile");
}

void ManualClock::advance(std::chrono::nanoseconds by) { m_advancedNs += by.count(); }

InstructionBound::InstructionBound(std::int64_t leastInstructions)
    : m_outer(g_leastCalls.load())
{
    g_leastCalls.store(std::max<std::int64_t>(1, leastInstructions / kInstructions));
}

InstructionBound::~InstructionBound() { g_leastCalls.store(m_outer); }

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
        std::min<std::int64_t>(fileCalls(db), std::int64_t(UINTPTR_MAX >> kBudgetBits)));
    sqlite3_progress_handler(db, kInstructions, onProgress,
                             reinterpret_cast<void*>((bound << kBudgetBits) | ms));
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
    // Process-wide; a lower limit set elsewhere stays.
    static std::once_flag heapLimited;
    std::call_once(heapLimited, [] {
        const sqlite3_int64 hard = sqlite3_hard_heap_limit64(-1);
        if (hard <= 0 || hard > kMaxHeapBytes)
            sqlite3_hard_heap_limit64(kMaxHeapBytes);
        const sqlite3_int64 soft = sqlite3_soft_heap_limit64(-1);
        if (soft <= 0 || soft > kSoftHeapBytes)
            sqlite3_soft_heap_limit64(kSoftHeapBytes);
    });
    // A statement names its functions; a generated column of the file calls
    // its own as it is read, where no check of a statement sees them.
    for (const std::string& name : catalogue().refused)
        sqlite3_create_function_v2(
            db, name.c_str(), -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
            const_cast<char*>(name.c_str()), refuseCall, nullptr, nullptr, nullptr);
    for (const int arguments : {0, 1})
        sqlite3_create_function_v2(db, "count", arguments,
                                   SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                   nullptr, countStep, countFinal, nullptr);
    sqlite3_create_function_v2(db, "like", -1,
                               SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                               likeOfOurs, nullptr, nullptr, nullptr);
    sqlite3_set_authorizer(db, authorize, nullptr);
    Watchdog::instance().setBudget(db, static_cast<std::int64_t>(ms));
}

void forget(sqlite3* db)
{
    if (Watchdog* watchdog = Watchdog::made())
        watchdog->forget(db);
}

bool isGuarded(sqlite3* db)
{
    // The lowered limit marks the connection; nothing else of ours lowers it.
    return db && sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1) <= kMaxValueBytes;
}

Scope::Scope(sqlite3* db)
    : m_outermost(!tl_inStep)
{
    if (m_outermost) {
        tl_inStep = true;
        tl_stepStart = ClockAccess::now();
        tl_stepCalls = 0;
        tl_walkedTooFar = false;
        tl_tempGrowth = 0;
        tl_tempBound = 0;
        tl_tempTooLarge = false;
        tl_stoppedForTime = false;
        if (db && isGuarded(db)) {
            Watchdog::instance().arm(&tl_armed, db);
            m_armed = true;
        }
    }
}

bool interruptedForWalking() { return tl_walkedTooFar; }

bool stoppedForTemporarySpace() { return tl_tempTooLarge; }

Scope::~Scope()
{
    if (m_outermost) {
        if (m_armed && Watchdog::instance().disarm(&tl_armed))
            tl_stoppedForTime = true;
        tl_inStep = false;
        if (tl_reads > 0)
            tl_readSpent += ClockAccess::now() - tl_stepStart;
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

QString Read::error() const
{
    if (!m_error.isEmpty() || m_unclaimed.isEmpty())
        return m_error;
    return QStringLiteral("this database is damaged: a query could not be read: %1")
        .arg(m_unclaimed);
}

void Read::statementFailed(const QString& reason)
{
    if (m_unclaimed.isEmpty())
        m_unclaimed = reason.isEmpty() || reason == QLatin1String("not an error")
            ? QStringLiteral("a query failed")
            : reason;
}

void Read::warn(const QString& text)
{
    if (!m_warnings.contains(text))
        m_warnings.append(text);
}

namespace {
thread_local Optional* tl_optional = nullptr;
} // namespace

Optional::Optional(const QString& lost)
    : m_outer(tl_optional)
    , m_lost(lost)
{
    tl_optional = this;
}

Optional::~Optional() { tl_optional = m_outer; }

QString Optional::currentLoss() { return tl_optional ? tl_optional->m_lost : QString(); }

void statementFailed(const QString& lost, const QString& reason)
{
    Read* read = Read::current();
    if (!read)
        return;
    if (lost.isEmpty()) {
        read->statementFailed(reason);
        return;
    }
    read->warn(reason.isEmpty() ? lost : lost + QStringLiteral(": ") + reason);
}

void failStatement(const char* reader, const QString& what, const QString& reason)
{
    qCWarning(lcOrvane).noquote() << QString::fromLatin1(reader) + QLatin1Char(':') << what
                                  << "could not be read:" << reason;
    Read::failCurrent(what + QStringLiteral(" could not be read"), reason);
}

namespace {

// The connections to device files open through a file system layer of their
// own that passes every call to SQLite's default one, and counts what their
// temporary files grow by inside a step.
struct TempFile {
    sqlite3_file base;
    sqlite3_file* real;
    sqlite3_int64 extent;
};

constexpr std::size_t realFileOffset()
{
    return (sizeof(TempFile) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t)
        * alignof(std::max_align_t);
}

sqlite3_vfs* defaultVfs(sqlite3_vfs* guarded)
{
    return static_cast<sqlite3_vfs*>(guarded->pAppData);
}

sqlite3_file* realOf(sqlite3_file* file) { return reinterpret_cast<TempFile*>(file)->real; }

int tempClose(sqlite3_file* file)
{
    sqlite3_file* real = realOf(file);
    return real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
}

int tempRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset)
{
    sqlite3_file* real = realOf(file);
    return real->pMethods->xRead(real, buffer, amount, offset);
}

int tempWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset)
{
    auto* temp = reinterpret_cast<TempFile*>(file);
    const sqlite3_int64 end = offset + amount;
    if (tl_inStep && end > temp->extent) {
        const std::int64_t bound = tl_tempBound > 0 ? tl_tempBound : kMinimumTempBytes;
        if (tl_tempGrowth + (end - temp->extent) > bound) {
            tl_tempTooLarge = true;
            return SQLITE_FULL;
        }
        tl_tempGrowth += end - temp->extent;
    }
    const int rc = temp->real->pMethods->xWrite(temp->real, buffer, amount, offset);
    if (rc == SQLITE_OK)
        temp->extent = std::max(temp->extent, end);
    return rc;
}

int tempTruncate(sqlite3_file* file, sqlite3_int64 size)
{
    auto* temp = reinterpret_cast<TempFile*>(file);
    const int rc = temp->real->pMethods->xTruncate(temp->real, size);
    if (rc == SQLITE_OK)
        temp->extent = std::min(temp->extent, size);
    return rc;
}

int tempSync(sqlite3_file* file, int flags)
{
    sqlite3_file* real = realOf(file);
    return real->pMethods->xSync(real, flags);
}

int tempFileSize(sqlite3_file* file, sqlite3_int64* size)
{
    sqlite3_file* real = realOf(file);
    return real->pMethods->xFileSize(real, size);
}

int tempLock(sqlite3_file* file, int level)
{
    sqlite3_file* real = realOf(file);
    return real->pMethods->xLock(real, level);
}

int tempUnlock(sqlite3_file* file, int level)
{
    sqlite3_file* real = realOf(file);
    return real->pMethods->xUnlock(real, level);
}

int tempCheckReservedLock(sqlite3_file* file, int* reserved)
{
    sqlite3_file* real = realOf(file);
    return real->pMethods->xCheckReservedLock(real, reserved);
}

int tempFileControl(sqlite3_file* file, int op, void* argument)
{
    sqlite3_file* real = realOf(file);
    return real->pMethods->xFileControl(real, op, argument);
}

int tempSectorSize(sqlite3_file* file)
{
    sqlite3_file* real = realOf(file);
    return real->pMethods->xSectorSize(real);
}

int tempDeviceCharacteristics(sqlite3_file* file)
{
    sqlite3_file* real = realOf(file);
    return real->pMethods->xDeviceCharacteristics(real);
}

int tempShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** memory)
{
    sqlite3_file* real = realOf(file);
    return real->pMethods->xShmMap(real, region, size, extend, memory);
}

int tempShmLock(sqlite3_file* file, int offset, int n, int flags)
{
    sqlite3_file* real = realOf(file);
    return real->pMethods->xShmLock(real, offset, n, flags);
}

void tempShmBarrier(sqlite3_file* file)
{
    sqlite3_file* real = realOf(file);
    real->pMethods->xShmBarrier(real);
}

int tempShmUnmap(sqlite3_file* file, int deleteFlag)
{
    sqlite3_file* real = realOf(file);
    return real->pMethods->xShmUnmap(real, deleteFlag);
}

// No memory map of a temporary file: a read through it would pass by the
// count, and SQLite falls back to reads when a fetch answers nothing.
int tempFetch(sqlite3_file*, sqlite3_int64, int, void** pointer)
{
    *pointer = nullptr;
    return SQLITE_OK;
}

int tempUnfetch(sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; }

const sqlite3_io_methods kTempMethods = {
    3,
    tempClose,
    tempRead,
    tempWrite,
    tempTruncate,
    tempSync,
    tempFileSize,
    tempLock,
    tempUnlock,
    tempCheckReservedLock,
    tempFileControl,
    tempSectorSize,
    tempDeviceCharacteristics,
    tempShmMap,
    tempShmLock,
    tempShmBarrier,
    tempShmUnmap,
    tempFetch,
    tempUnfetch,
};

constexpr int kTemporaryKinds = SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_TEMP_JOURNAL
    | SQLITE_OPEN_SUBJOURNAL | SQLITE_OPEN_TRANSIENT_DB;

int guardedOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags,
                int* outFlags)
{
    sqlite3_vfs* real = defaultVfs(vfs);
    // The database, its journal and its WAL are the default layer's own files.
    if (!(flags & kTemporaryKinds))
        return real->xOpen(real, name, file, flags, outFlags);
    auto* temp = reinterpret_cast<TempFile*>(file);
    temp->base.pMethods = nullptr;
    temp->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + realFileOffset());
    temp->real->pMethods = nullptr;
    temp->extent = 0;
    const int rc = real->xOpen(real, name, temp->real, flags, outFlags);
    if (temp->real->pMethods)
        temp->base.pMethods = &kTempMethods;
    return rc;
}

int guardedDelete(sqlite3_vfs* vfs, const char* name, int syncDirectory)
{
    return defaultVfs(vfs)->xDelete(defaultVfs(vfs), name, syncDirectory);
}

int guardedAccess(sqlite3_vfs* vfs, const char* name, int flags, int* result)
{
    return defaultVfs(vfs)->xAccess(defaultVfs(vfs), name, flags, result);
}

int guardedFullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out)
{
    return defaultVfs(vfs)->xFullPathname(defaultVfs(vfs), name, size, out);
}

void* guardedDlOpen(sqlite3_vfs* vfs, const char* name)
{
    return defaultVfs(vfs)->xDlOpen(defaultVfs(vfs), name);
}

void guardedDlError(sqlite3_vfs* vfs, int size, char* message)
{
    defaultVfs(vfs)->xDlError(defaultVfs(vfs), size, message);
}

void (*guardedDlSym(sqlite3_vfs* vfs, void* library, const char* symbol))(void)
{
    return defaultVfs(vfs)->xDlSym(defaultVfs(vfs), library, symbol);
}

void guardedDlClose(sqlite3_vfs* vfs, void* library)
{
    defaultVfs(vfs)->xDlClose(defaultVfs(vfs), library);
}

int guardedRandomness(sqlite3_vfs* vfs, int size, char* out)
{
    return defaultVfs(vfs)->xRandomness(defaultVfs(vfs), size, out);
}

int guardedSleep(sqlite3_vfs* vfs, int microseconds)
{
    return defaultVfs(vfs)->xSleep(defaultVfs(vfs), microseconds);
}

int guardedCurrentTime(sqlite3_vfs* vfs, double* now)
{
    return defaultVfs(vfs)->xCurrentTime(defaultVfs(vfs), now);
}

int guardedGetLastError(sqlite3_vfs* vfs, int size, char* message)
{
    return defaultVfs(vfs)->xGetLastError(defaultVfs(vfs), size, message);
}

int guardedCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* now)
{
    return defaultVfs(vfs)->xCurrentTimeInt64(defaultVfs(vfs), now);
}

} // namespace

const char* guardedVfsName()
{
    static sqlite3_vfs guarded{};
    static std::once_flag registered;
    static bool ok = false;
    std::call_once(registered, [] {
        sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
        if (!real || real->iVersion < 2 || !real->xCurrentTimeInt64)
            return;
        guarded.iVersion = 2;
        guarded.szOsFile = int(realFileOffset()) + real->szOsFile;
        guarded.mxPathname = real->mxPathname;
        guarded.zName = "orvane-guarded";
        guarded.pAppData = real;
        guarded.xOpen = guardedOpen;
        guarded.xDelete = guardedDelete;
        guarded.xAccess = guardedAccess;
        guarded.xFullPathname = guardedFullPathname;
        guarded.xDlOpen = guardedDlOpen;
        guarded.xDlError = guardedDlError;
        guarded.xDlSym = guardedDlSym;
        guarded.xDlClose = guardedDlClose;
        guarded.xRandomness = guardedRandomness;
        guarded.xSleep = guardedSleep;
        guarded.xCurrentTime = guardedCurrentTime;
        guarded.xGetLastError = guardedGetLastError;
        guarded.xCurrentTimeInt64 = guardedCurrentTimeInt64;
        ok = sqlite3_vfs_register(&guarded, 0) == SQLITE_OK;
    });
    return ok ? guarded.zName : nullptr;
}

} // namespace QELSQLiteStepBudget
