// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>

struct sqlite3;
struct sqlite3_stmt;

// A prepared statement with its columns looked up by name. Values are bound,
// never pasted into the statement's text. A column the statement lacks reads
// as NULL: a null text, 0.
class QELSQLiteStatement {
public:
    QELSQLiteStatement() = default;
    QELSQLiteStatement(sqlite3* db, const QString& sql);
    ~QELSQLiteStatement();
    QELSQLiteStatement(const QELSQLiteStatement&) = delete;
    QELSQLiteStatement& operator=(const QELSQLiteStatement&) = delete;
    QELSQLiteStatement(QELSQLiteStatement&& other) noexcept;
    QELSQLiteStatement& operator=(QELSQLiteStatement&& other) noexcept;

    bool isPrepared() const { return m_statement != nullptr; }
    int prepareCode() const { return m_prepareCode; }
    // It could not be prepared because the file lacks a table or column it
    // names (a file of another system version), not for damage.
    bool lacksSchema() const;
    sqlite3_stmt* handle() const { return m_statement; }

    // Steps once: true while a row comes. lastStepCode() tells a clean end
    // (SQLITE_DONE) from a failure. On a device file's connection a statement
    // whose values read so far add up to more than sixteen times the file's
    // bytes (and 16 MB) fails with SQLITE_TOOBIG, and stays failed.
    // A read of a database file that answers more rows than the file and
    // its journal or WAL have bytes cannot be meeting each stored row once
    // (pages of a damaged file that point back at one another, a view over
    // an endless query): it fails with SQLITE_CORRUPT, and every later step
    // answers false until reset(). A database in memory has no such bound.
    bool step();
    // SQLITE_TOOBIG once a value read passed what the file could hold.
    int lastStepCode() const;
    bool failed() const;
    // SQLite's reason for the last failure of this statement's connection.
    QString errorMessage() const;

    // Steps through the remaining rows, calling `row` for each until it
    // answers false. True when the rows ran out (SQLITE_DONE) or `row`
    // stopped them; false when the statement is not prepared or a step
    // failed (a damaged page, a read error): the rows seen so far are then
    // not the whole table. lastStepCode() and errorMessage() tell why.
    bool forEachRow(const std::function<bool(const QELSQLiteStatement&)>& row);
    // Runs a statement that answers no rows (an INSERT) with its current
    // bindings, then resets it for the next values, keeping the bindings.
    // True when it ran to SQLITE_DONE.
    bool execute();

    // Rewinds to before the first row and clears every binding.
    void reset();
    void finalize();

    // Indices count from 1, as in the statement's "?1".
    void bindText(int index, const QString& value); // a null text binds NULL
    void bindInt64(int index, qint64 value);
    void bindDouble(int index, double value);
    void bindBlob(int index, const QByteArray& value); // a null array binds NULL
    void bindNull(int index);
    // Binds a value by its type: an invalid value, a null text or a null
    // array is NULL; bool and the integer types are integers; double;
    // QByteArray is a blob; anything else binds as its text.
    void bind(int index, const QVariant& value);
    // Binds `values` to ?1, ?2, ... in order.
    void bindAll(const QVariantList& values);

    int columnIndex(const QString& name) const; // -1 when absent
    bool hasColumn(const QString& name) const { return columnIndex(name) >= 0; }
    bool isNull(int column) const;
    // The column's text read as UTF-16; null for NULL, an absent column, or
    // the text "(null)". On a connection to a device file a text longer than
    // kMaxDeviceTextBytes is cut there, with cutMark() after it.
    QString text(int column) const;
    QString text(const QString& name) const { return text(columnIndex(name)); }
    // The column's text as stored, "(null)" included; null only for NULL or
    // an absent column. Cut as text() cuts.
    QString storedText(int column) const;
    qint64 int64(int column) const;
    qint64 int64(const QString& name) const { return int64(columnIndex(name)); }
    double real(int column) const;
    double real(const QString& name) const { return real(columnIndex(name)); }
    // A REAL or INTEGER column as a whole number, the fraction dropped (dates
    // and durations stored as REAL); out-of-range values are clamped, NaN and
    // NULL read 0.
    qint64 wholeNumber(int column) const;
    qint64 wholeNumber(const QString& name) const { return wholeNumber(columnIndex(name)); }
    QByteArray blob(int column) const;
    int columnType(int column) const;

    // What one record of a device file may bring: a text is cut after
    // `maxBytes` of UTF-8 (at a character's start) and `cut` is set; a blob
    // longer than `maxBytes` is refused (null) and `refused` is set. A row
    // of a hostile file can hold a gigabyte in one field.
    QString cappedText(int column, qint64 maxBytes, bool* cut = nullptr) const;
    QByteArray cappedBlob(int column, qint64 maxBytes, bool* refused = nullptr) const;

    // The longest text one value of a device file gives a reader (UTF-8
    // bytes): a name, a note or a message has no business being longer.
    static constexpr qint64 kMaxDeviceTextBytes = 4 * 1024 * 1024;
    // What follows a text that was cut.
    static QString cutMark();
    // `text` cut as text() cuts it on a device file's connection.
    static QString capDeviceText(const char* utf8, qint64 bytes);

    // The most rows one read of `db`'s main database can answer while
    // meeting each stored row once: its bytes, with its journal or WAL and
    // the pages a transaction has not yet written. No bound for a database
    // in memory.
    static qint64 rowBoundOf(sqlite3* db);

private:
    QString deviceText(int column, bool keepNullText) const;
    // Notes the bytes of a value read from a device file; false once the
    // statement has answered more than the file could hold, which fails the
    // statement there and then: the value given in place of the one that was
    // not read is no value of the file's. A statement that goes without its
    // caller having stepped into that failure fails the current read.
    bool countValueBytes(qint64 bytes) const;
    // Tells the current read of a device file that this statement could not
    // be prepared or stepped (QELSQLiteStepBudget::statementFailed), once.
    void noteFailure();

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_statement = nullptr;
    int m_prepareCode = 0;
    QString m_prepareError;
    int m_stepCode = 0;
    // SQLite's reason, taken when a step failed: the connection's own
    // message is another call's once anything else has run on it.
    QString m_stepError;
    // Rows answered since the statement last started.
    qint64 m_rows = 0;
    bool m_pastRowBound = false;
    // The last step was interrupted for its instructions, not its time.
    bool m_walkedTooFar = false;
    bool m_tempTooLarge = false;
    // Bytes of the values read since the statement was prepared, on a
    // connection to a device file. Every value an honest file answers is
    // stored in it (a join may repeat a few), so a read that answers many
    // times the file's bytes is a view that builds them: it fails, as a read
    // of too many rows does, before the reader holds gigabytes.
    mutable qint64 m_valueBytes = 0;
    mutable qint64 m_valueByteBound = -1; // -1: not yet known; 0: no bound
    mutable bool m_pastValueBound = false;
    // Its caller has met the failure of a value past the bound (a step or
    // forEachRow answered it).
    bool m_valueFailureTold = false;
    // What the read loses when this statement fails (QELSQLiteStepBudget::
    // Optional); null: the read fails.
    QString m_lost;
    bool m_failureNoted = false;
    mutable QHash<QString, int> m_indices;
};
