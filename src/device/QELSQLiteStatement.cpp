// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELSQLiteStatement.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <sqlite3.h>

#include <QFile>
#include <QFileInfo>

#include "QELSQLiteHelper.h"
#include "QELSQLiteStepBudget.h"

namespace {

// The bound is checked at 1024 rows and each power of two after, so honest
// reads pay for it about twenty times at most.
constexpr qint64 kFirstRowCheck = 1024;

qint64 pragmaValue(sqlite3* db, const char* pragma)
{
    sqlite3_stmt* statement = nullptr;
    qint64 value = 0;
    if (sqlite3_prepare_v2(db, pragma, -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return value;
}

// The connection's message when it is about this failure; otherwise, and
// never as "not an error", the text of the failure's own code.
QString reasonFor(sqlite3* db, int code)
{
    if (code == 0 || code == SQLITE_ROW || code == SQLITE_DONE)
        return QString::fromUtf8(sqlite3_errmsg(db));
    if ((sqlite3_extended_errcode(db) & 0xFF) == (code & 0xFF))
        return QString::fromUtf8(sqlite3_errmsg(db));
    return QString::fromUtf8(sqlite3_errstr(code));
}

qint64 fileSize(const char* path)
{
    return path && *path ? QFileInfo(QFile::decodeName(path)).size() : 0;
}

} // namespace

QELSQLiteStatement::QELSQLiteStatement(sqlite3* db, const QString& sql)
    : m_db(db)
    , m_lost(QELSQLiteStepBudget::Optional::currentLoss())
{
    if (!db) {
        m_prepareCode = SQLITE_MISUSE;
        return;
    }
    const QByteArray text = sql.toUtf8();
    const bool guarded = QELSQLiteStepBudget::isGuarded(db);
    if (guarded)
        QELSQLiteStepBudget::clearRefusedFunctions();
    {
        // The first prepare reads the file's schema, which may be damaged
        // into hours of work.
        const QELSQLiteStepBudget::Scope scope(db);
        m_prepareCode = sqlite3_prepare_v2(db, text.constData(), -1, &m_statement, nullptr);
    }
    if (m_prepareCode != SQLITE_OK) {
        // SQLite's "not authorized" names neither the file nor the call, and
        // it answers a schema read it was told to stop as a malformed schema.
        const QStringList refused =
            guarded ? QELSQLiteStepBudget::refusedFunctions() : QStringList();
        if (guarded && QELSQLiteStepBudget::stoppedForTime())
            m_prepareError = QELSQLiteStepBudget::timeLimitReason();
        else if (guarded && QELSQLiteStepBudget::interruptedForWalking())
            m_prepareError = QELSQLiteStepBudget::walkedTooFarReason();
        else
            m_prepareError = refused.isEmpty() ? QString::fromUtf8(sqlite3_errmsg(db))
                                               : QELSQLiteStepBudget::functionRefusal(refused);
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
        noteFailure();
    }
}

bool QELSQLiteStatement::lacksSchema() const
{
    return !m_statement && m_prepareCode != SQLITE_OK
        && (m_prepareError.startsWith(QLatin1String("no such table"))
            || m_prepareError.startsWith(QLatin1String("no such column")));
}

void QELSQLiteStatement::noteFailure()
{
    if (m_failureNoted || !QELSQLiteStepBudget::isGuarded(m_db))
        return;
    // A table or column a system version lacks is not damage: readers ask
    // for them by name and read what is there.
    if (lacksSchema())
        return;
    m_failureNoted = true;
    QELSQLiteStepBudget::statementFailed(m_lost, errorMessage());
}

QELSQLiteStatement::~QELSQLiteStatement() { finalize(); }

QELSQLiteStatement::QELSQLiteStatement(QELSQLiteStatement&& other) noexcept
    : m_db(other.m_db)
    , m_statement(other.m_statement)
    , m_prepareCode(other.m_prepareCode)
    , m_prepareError(std::move(other.m_prepareError))
    , m_stepCode(other.m_stepCode)
    , m_stepError(std::move(other.m_stepError))
    , m_rows(other.m_rows)
    , m_pastRowBound(other.m_pastRowBound)
    , m_walkedTooFar(other.m_walkedTooFar)
    , m_tempTooLarge(other.m_tempTooLarge)
    , m_valueBytes(other.m_valueBytes)
    , m_valueByteBound(other.m_valueByteBound)
    , m_pastValueBound(other.m_pastValueBound)
    , m_valueFailureTold(other.m_valueFailureTold)
    , m_lost(std::move(other.m_lost))
    , m_failureNoted(other.m_failureNoted)
    , m_indices(std::move(other.m_indices))
{
    other.m_statement = nullptr;
}

QELSQLiteStatement& QELSQLiteStatement::operator=(QELSQLiteStatement&& other) noexcept
{
    if (this != &other) {
        finalize();
        m_db = other.m_db;
        m_statement = other.m_statement;
        m_prepareCode = other.m_prepareCode;
        m_prepareError = std::move(other.m_prepareError);
        m_stepCode = other.m_stepCode;
        m_stepError = std::move(other.m_stepError);
        m_rows = other.m_rows;
        m_pastRowBound = other.m_pastRowBound;
        m_walkedTooFar = other.m_walkedTooFar;
        m_tempTooLarge = other.m_tempTooLarge;
        m_valueBytes = other.m_valueBytes;
        m_valueByteBound = other.m_valueByteBound;
        m_pastValueBound = other.m_pastValueBound;
        m_valueFailureTold = other.m_valueFailureTold;
        m_lost = std::move(other.m_lost);
        m_failureNoted = other.m_failureNoted;
        m_indices = std::move(other.m_indices);
        other.m_statement = nullptr;
    }
    return *this;
}

bool QELSQLiteStatement::step()
{
    if (!m_statement || m_pastRowBound)
        return false;
    if (m_pastValueBound) {
        m_valueFailureTold = true;
        m_stepCode = SQLITE_TOOBIG;
        // Gives up the read's hold on the file; the statement stays failed.
        sqlite3_reset(m_statement);
        noteFailure();
        return false;
    }
    {
        {
            const QELSQLiteStepBudget::Scope scope(m_db);
            m_stepCode = sqlite3_step(m_statement);
        }
        m_walkedTooFar =
            m_stepCode == SQLITE_INTERRUPT && QELSQLiteStepBudget::interruptedForWalking();
        m_tempTooLarge =
            m_stepCode == SQLITE_FULL && QELSQLiteStepBudget::stoppedForTemporarySpace();
        // A step that must read the schema again meets the watchdog there, and
        // SQLite answers its interrupt as a malformed schema.
        if (m_stepCode != SQLITE_ROW && m_stepCode != SQLITE_DONE && !m_walkedTooFar
            && QELSQLiteStepBudget::stoppedForTime())
            m_stepCode = SQLITE_INTERRUPT;
    }
    // A read that ends between two checks of the row bound is checked at its end.
    if (m_stepCode == SQLITE_DONE && m_rows > kFirstRowCheck && m_rows > rowBoundOf(m_db)) {
        m_pastRowBound = true;
        m_stepCode = SQLITE_CORRUPT;
        m_rows = 0;
        noteFailure();
        return false;
    }
    if (m_stepCode != SQLITE_ROW) {
        if (m_stepCode != SQLITE_DONE)
            m_stepError = reasonFor(m_db, m_stepCode);
        // SQLite starts the statement again at the next step.
        m_rows = 0;
        if (m_stepCode != SQLITE_DONE)
            noteFailure();
        return false;
    }
    ++m_rows;
    // Each step of such a read is quick, so the time budget never stops it;
    // only the count of its rows shows that it would never end, and every
    // row its caller keeps would be memory until there is none.
    if (m_rows >= kFirstRowCheck && (m_rows & (m_rows - 1)) == 0 && m_rows > rowBoundOf(m_db)) {
        m_pastRowBound = true;
        m_stepCode = SQLITE_CORRUPT;
        // Gives up the read's hold on the file; the statement stays failed.
        sqlite3_reset(m_statement);
        noteFailure();
        return false;
    }
    return true;
}

qint64 QELSQLiteStatement::rowBoundOf(sqlite3* db)
{
    const char* path = db ? sqlite3_db_filename(db, "main") : nullptr;
    if (!path || !*path)
        return std::numeric_limits<qint64>::max();
    // Every stored row takes at least a byte of the file or its companion
    // (a join of one row to many meets each of the many once). Pages a
    // transaction of this connection has not yet written out count too.
    const qint64 written = fileSize(path) + fileSize(sqlite3_filename_journal(path))
        + fileSize(sqlite3_filename_wal(path));
    const qint64 pages =
        pragmaValue(db, "PRAGMA main.page_count") * pragmaValue(db, "PRAGMA main.page_size");
    return std::max(written, pages);
}

int QELSQLiteStatement::lastStepCode() const
{
    return m_pastValueBound ? SQLITE_TOOBIG : m_stepCode;
}

bool QELSQLiteStatement::failed() const
{
    const int code = lastStepCode();
    return code != 0 && code != SQLITE_ROW && code != SQLITE_DONE;
}

QString QELSQLiteStatement::errorMessage() const
{
    if (!m_db)
        return QStringLiteral("no database");
    if (!m_statement && m_prepareCode != SQLITE_OK)
        return m_prepareError;
    if (m_pastRowBound)
        return QStringLiteral(
            "a query answered more rows than the file could hold; the file is damaged or hostile");
    if (m_pastValueBound)
        return QStringLiteral("a query answered more text and data than the file could hold; "
                              "the file is damaged or hostile");
    // Only a guarded connection interrupts itself: its read ran past the budget.
    if (m_stepCode == SQLITE_INTERRUPT && m_walkedTooFar)
        return QELSQLiteStepBudget::walkedTooFarReason();
    if (m_stepCode == SQLITE_FULL && m_tempTooLarge)
        return QStringLiteral("a query needed far more temporary space than the file could; the "
                              "file is damaged or hostile");
    if (m_stepCode == SQLITE_INTERRUPT)
        return QELSQLiteStepBudget::timeLimitReason();
    if (m_stepCode == SQLITE_NOMEM && QELSQLiteStepBudget::isGuarded(m_db))
        return QStringLiteral("a query needed more than the %1 MB of memory a read of device "
                              "files may take; the file is damaged or hostile")
            .arg(QELSQLiteStepBudget::kMaxHeapBytes / (1024 * 1024));
    if (m_stepCode == SQLITE_TOOBIG && QELSQLiteStepBudget::isGuarded(m_db))
        return QStringLiteral("a value is larger than the %1 MB a value of a device file may "
                              "take; the file is damaged or hostile")
            .arg(QELSQLiteStepBudget::kMaxValueBytes / (1024 * 1024));
    if (failed() && !m_stepError.isEmpty())
        return m_stepError;
    return reasonFor(m_db, m_stepCode);
}

bool QELSQLiteStatement::forEachRow(const std::function<bool(const QELSQLiteStatement&)>& row)
{
    if (!m_statement)
        return false;
    while (step()) {
        if (!row(*this)) {
            m_valueFailureTold = m_valueFailureTold || m_pastValueBound;
            return !m_pastValueBound;
        }
    }
    return m_stepCode == SQLITE_DONE;
}

bool QELSQLiteStatement::execute()
{
    if (!m_statement)
        return false;
    {
        const QELSQLiteStepBudget::Scope scope(m_db);
        m_stepCode = sqlite3_step(m_statement);
    }
    sqlite3_reset(m_statement);
    return m_stepCode == SQLITE_DONE;
}

void QELSQLiteStatement::reset()
{
    if (m_statement) {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    m_stepCode = 0;
    m_stepError.clear();
    m_rows = 0;
    m_pastRowBound = false;
}

void QELSQLiteStatement::finalize()
{
    // A read that took its row and went without stepping again never heard
    // that a value of it was cut: its read fails here, before its answer counts.
    if (m_statement && m_pastValueBound && !m_valueFailureTold) {
        m_valueFailureTold = true;
        QELSQLiteStepBudget::Read::failCurrent(QStringLiteral("a value could not be read"),
                                               errorMessage());
    }
    sqlite3_finalize(m_statement);
    m_statement = nullptr;
}

void QELSQLiteStatement::bindText(int index, const QString& value)
{
    if (!m_statement)
        return;
    if (value.isNull()) {
        sqlite3_bind_null(m_statement, index);
        return;
    }
    const QByteArray utf8 = value.toUtf8();
    sqlite3_bind_text(m_statement, index, utf8.constData(), static_cast<int>(utf8.size()),
                      SQLITE_TRANSIENT);
}

void QELSQLiteStatement::bindInt64(int index, qint64 value)
{
    if (m_statement)
        sqlite3_bind_int64(m_statement, index, value);
}

void QELSQLiteStatement::bindDouble(int index, double value)
{
    if (m_statement)
        sqlite3_bind_double(m_statement, index, value);
}

void QELSQLiteStatement::bindBlob(int index, const QByteArray& value)
{
    if (!m_statement)
        return;
    if (value.isNull())
        sqlite3_bind_null(m_statement, index);
    else
        sqlite3_bind_blob(m_statement, index, value.constData(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT);
}

void QELSQLiteStatement::bindNull(int index)
{
    if (m_statement)
        sqlite3_bind_null(m_statement, index);
}

void QELSQLiteStatement::bind(int index, const QVariant& value)
{
    if (value.isNull() || !value.isValid()) {
        bindNull(index);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::UShort:
        bindInt64(index, value.toLongLong());
        return;
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // Above INT64_MAX the bits are kept, as SQLite would store them.
        bindInt64(index, static_cast<qint64>(value.toULongLong()));
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        bindDouble(index, value.toDouble());
        return;
    case QMetaType::QByteArray:
        bindBlob(index, value.toByteArray());
        return;
    default:
        bindText(index, value.toString());
        return;
    }
}

void QELSQLiteStatement::bindAll(const QVariantList& values)
{
    for (qsizetype i = 0; i < values.size(); ++i)
        bind(static_cast<int>(i + 1), values.at(i));
}

int QELSQLiteStatement::columnIndex(const QString& name) const
{
    if (!m_statement)
        return -1;
    auto it = m_indices.constFind(name);
    if (it != m_indices.constEnd())
        return *it;
    const int index = QELSQLiteHelper::indexOfColumnNamedWithinStatment(name, m_statement);
    m_indices.insert(name, index);
    return index;
}

bool QELSQLiteStatement::isNull(int column) const { return columnType(column) == SQLITE_NULL; }

int QELSQLiteStatement::columnType(int column) const
{
    if (!m_statement || column < 0 || column >= sqlite3_column_count(m_statement))
        return SQLITE_NULL;
    return sqlite3_column_type(m_statement, column);
}

QString QELSQLiteStatement::cutMark()
{
    return QStringLiteral(" [\u2026 the rest of this text, over %1 MB, is left out]")
        .arg(kMaxDeviceTextBytes / (1024 * 1024));
}

QString QELSQLiteStatement::capDeviceText(const char* utf8, qint64 bytes)
{
    if (bytes <= kMaxDeviceTextBytes) {
        QString result = QString::fromUtf8(utf8, bytes);
        return result.isNull() ? QStringLiteral("") : result;
    }
    qint64 end = kMaxDeviceTextBytes;
    // Back to the start of the character the cut falls in.
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
        --end;
    return QString::fromUtf8(utf8, end) + cutMark();
}

// A device file's text read as UTF-8, whose length is known before it is
// converted: a value of the largest size SQLite allows is not turned into
// twice its bytes of UTF-16 only to be cut.
bool QELSQLiteStatement::countValueBytes(qint64 bytes) const
{
    if (m_pastValueBound)
        return false;
    if (m_valueByteBound < 0) {
        // Generous: the row bound is checked at powers of two, so up to
        // twice its rows pass, and a join repeats what it joins.
        constexpr qint64 kFactor = 64;
        constexpr qint64 kSlack = 64 * 1024 * 1024;
        // The file's bytes alone (no statement of its own: a reader that
        // prepares a statement per record would pay for two more each time).
        qint64 rows = 0;
        if (QELSQLiteStepBudget::isGuarded(m_db)) {
            const char* path = sqlite3_db_filename(m_db, "main");
            if (path && *path)
                rows = fileSize(path) + fileSize(sqlite3_filename_journal(path))
                    + fileSize(sqlite3_filename_wal(path));
        }
        m_valueByteBound = rows <= 0 || rows >= std::numeric_limits<qint64>::max() / (2 * kFactor)
            ? 0
            : rows * kFactor + kSlack;
    }
    if (m_valueByteBound == 0)
        return true;
    m_valueBytes += bytes;
    if (m_valueBytes > m_valueByteBound)
        m_pastValueBound = true;
    return !m_pastValueBound;
}

QString QELSQLiteStatement::deviceText(int column, bool keepNullText) const
{
    const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    if (!value)
        return QString();
    const qint64 bytes = sqlite3_column_bytes(m_statement, column);
    if (!countValueBytes(bytes))
        return QString();
    if (!keepNullText && bytes == 6 && qstrncmp(value, "(null)", 6) == 0)
        return QString();
    if (bytes > kMaxDeviceTextBytes)
        return capDeviceText(value, bytes);
    // Plain ASCII, most of what a device stores, gives the same characters
    // either way and is widened here: SQLite's conversion costs readers of
    // large tables more than the rest of their row.
    if (std::all_of(value, value + bytes,
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return bytes == 0 ? QStringLiteral("")
                          : QString::fromLatin1(value, static_cast<qsizetype>(bytes));
    // SQLite's own conversion, as every other read of a text: damaged UTF-8
    // turns into the replacement characters it gives, which names looked up
    // later (a backup's paths) must match.
    const void* utf16 = sqlite3_column_text16(m_statement, column);
    if (!utf16)
        return QString();
    QString result = QString::fromUtf16(static_cast<const char16_t*>(utf16),
                                        sqlite3_column_bytes16(m_statement, column) / 2);
    return result.isNull() ? QStringLiteral("") : result;
}

QString QELSQLiteStatement::text(int column) const
{
    if (isNull(column))
        return QString();
    if (QELSQLiteStepBudget::isGuarded(m_db))
        return deviceText(column, false);
    const void* value = sqlite3_column_text16(m_statement, column);
    if (!value)
        return QString();
    const int bytes = sqlite3_column_bytes16(m_statement, column);
    QString result = QString::fromUtf16(static_cast<const char16_t*>(value), bytes / 2);
    if (result.isNull())
        result = QLatin1String("");
    if (result == QLatin1String("(null)"))
        return QString();
    return result;
}

QString QELSQLiteStatement::storedText(int column) const
{
    if (isNull(column))
        return QString();
    if (QELSQLiteStepBudget::isGuarded(m_db))
        return deviceText(column, true);
    const void* value = sqlite3_column_text16(m_statement, column);
    if (!value)
        return QString();
    QString result = QString::fromUtf16(static_cast<const char16_t*>(value),
                                        sqlite3_column_bytes16(m_statement, column) / 2);
    if (result.isNull())
        result = QLatin1String("");
    return result;
}

qint64 QELSQLiteStatement::int64(int column) const
{
    if (isNull(column))
        return 0;
    return sqlite3_column_int64(m_statement, column);
}

double QELSQLiteStatement::real(int column) const
{
    if (isNull(column))
        return 0.0;
    return sqlite3_column_double(m_statement, column);
}

qint64 QELSQLiteStatement::wholeNumber(int column) const
{
    if (isNull(column))
        return 0;
    if (sqlite3_column_type(m_statement, column) == SQLITE_INTEGER)
        return sqlite3_column_int64(m_statement, column);
    // Converting a double outside qint64's range is undefined behaviour, and
    // a device file can hold any value: clamp, and read NaN as 0.
    const double value = std::trunc(sqlite3_column_double(m_statement, column));
    if (std::isnan(value))
        return 0;
    constexpr double kUpper = 9223372036854775808.0; // 2^63, the first value past the range
    if (value >= kUpper)
        return std::numeric_limits<qint64>::max();
    if (value < -kUpper)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(value);
}

QByteArray QELSQLiteStatement::blob(int column) const
{
    if (isNull(column))
        return {};
    const void* data = sqlite3_column_blob(m_statement, column);
    const int size = sqlite3_column_bytes(m_statement, column);
    if (!data || size <= 0 || !countValueBytes(size))
        return {};
    return QByteArray(static_cast<const char*>(data), size);
}

QString QELSQLiteStatement::cappedText(int column, qint64 maxBytes, bool* cut) const
{
    if (cut)
        *cut = false;
    if (isNull(column))
        return QString();
    // UTF-8 as stored: its length is known without converting the whole.
    const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    const qint64 bytes = sqlite3_column_bytes(m_statement, column);
    if (!value || !countValueBytes(bytes))
        return QString();
    if (bytes <= maxBytes) {
        QString result = QString::fromUtf8(value, bytes);
        if (result.isNull())
            result = QLatin1String("");
        return result == QLatin1String("(null)") ? QString() : result;
    }
    qint64 end = std::max<qint64>(maxBytes, 0);
    // Back to the start of the character the cut falls in.
    while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80)
        --end;
    if (cut)
        *cut = true;
    return QString::fromUtf8(value, end);
}

QByteArray QELSQLiteStatement::cappedBlob(int column, qint64 maxBytes, bool* refused) const
{
    if (refused)
        *refused = false;
    if (isNull(column))
        return {};
    // A blob's size is known before its bytes are read.
    if (sqlite3_column_type(m_statement, column) == SQLITE_BLOB
        && sqlite3_column_bytes(m_statement, column) > maxBytes) {
        if (refused)
            *refused = true;
        return {};
    }
    QByteArray value = blob(column);
    if (value.size() > maxBytes) {
        if (refused)
            *refused = true;
        return {};
    }
    return value;
}
