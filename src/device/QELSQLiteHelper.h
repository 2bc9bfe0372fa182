#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

struct sqlite3;
struct sqlite3_stmt;
class QELSQLiteStatement;

// Schema probes for device databases, whose tables and columns change from one
// system version to the next. Works on the caller's connection and statements
// and never closes or finalizes them. No probe reports an error: a missing
// connection or a statement that cannot be prepared answers false (or -1).
class QELSQLiteHelper {
public:
    // Names compare as SQLite compares them, without regard to ASCII case.
    static bool doesDatabaseContainTable(sqlite3* db, const QString& table);
    // A table, or a view in its place: a reader that takes a view of a hostile
    // file for a missing table would answer an empty list where it should
    // fail, so it reads the view and its step budget ends it.
    static bool doesDatabaseContainTableOrView(sqlite3* db, const QString& table);
    static bool doesDatabaseContainTableWithColumnNamed(sqlite3* db, const QString& table,
                                                        const QString& column);
    // The index of the last result column with exactly this name, else of the
    // last whose name differs only in the case of ASCII letters (as SQLite
    // compares names), or -1.
    static int indexOfColumnNamedWithinStatment(const QString& column, sqlite3_stmt* statement);
    static bool doesStatmentContainColumn(sqlite3_stmt* statement, const QString& column);
    // The column's text; "" for NULL. Numbers come back in SQLite's text form.
    static QString stringValueForColumnFromStatment(int column, sqlite3_stmt* statement);
    // The same through the statement's own reading: on a device file's
    // connection its texts count toward what the statement may answer.
    static QString stringValueForColumnFromStatment(int column,
                                                    const QELSQLiteStatement& statement);

    // A result column for a SELECT over device tables whose columns differ by
    // system version: `column` (as `alias.column` when an alias is given) when
    // the table has it, else NULL, which then reads as a missing value.
    static QString columnOrNull(sqlite3* db, const QString& table, const QString& column,
                                const QString& alias = QString());

    // The result columns of a SELECT that reads only the columns of `table`
    // its reader uses: each of `columns` the table has (names compared as
    // SQLite compares them), as `alias.column AS column`, comma-separated; a
    // column it lacks is left out, so that a lookup of it by name finds none,
    // as with "SELECT *". SELECT * builds every value of a row before any is
    // read, gigabytes for a hostile view of many huge columns. Empty when
    // the table has none of them or its columns cannot be read: SQLite's
    // reason is then in `error`, or, without one, fails the current read.
    static QString columnsPresent(sqlite3* db, const QString& table, const QStringList& columns,
                                  const QString& alias = QString(), QString* error = nullptr);

    // How many rows `from` (a table or view, with a constant WHERE clause
    // when need be) answers, counted to at most `atMost` + 1 so that the
    // caller sees that it is over. -1, with the reason in `error`, when the
    // count fails, runs past the step budget, or reaches more rows than the
    // file could hold (pages of a damaged file that point back at each other).
    static qint64 countRows(sqlite3* db, const QString& from, qint64 atMost,
                            QString* error = nullptr);

    // An identifier quoted for SQL ("a""b"), for the few places where a name
    // has to be part of a statement's text.
    static QString quotedIdentifier(const QString& name);
};
