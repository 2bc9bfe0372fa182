#include "QELSQLiteHelper.h"

#include <algorithm>
#include <limits>

#include <sqlite3.h>

#include <QList>
#include <QStringList>

#include "QELSQLiteStatement.h"
#include "QELSQLiteStepBudget.h"

QString QELSQLiteHelper::quotedIdentifier(const QString& name)
{
    // Each double quote is doubled, then the whole is wrapped: a"b becomes "a""b".
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

bool QELSQLiteHelper::doesDatabaseContainTable(sqlite3* db, const QString& table)
{
    if (!db)
        return false;
    // The name is bound, so any text (an apostrophe included) is looked up as it is.
    sqlite3_stmt* statement = nullptr;
    // Stays false when the prepare fails, so an unreadable schema answers "no such table".
    bool found = false;
    // The prepare may be the first, which reads the schema.
    const QELSQLiteStepBudget::Scope scope(db);
    if (sqlite3_prepare_v2(db,
                           "SELECT count(*) FROM sqlite_master WHERE type='table' "
                           "AND name=?1 COLLATE NOCASE",
                           -1, &statement, nullptr)
        == SQLITE_OK) {
        const QByteArray name = table.toUtf8();
        sqlite3_bind_text(statement, 1, name.constData(), static_cast<int>(name.size()),
                          SQLITE_TRANSIENT);
        int count = 0;
        // count(*) gives one row, so this loop keeps the value of that row and then stops at
        // SQLITE_DONE or at an error.
        while (sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int(statement, 0);
        found = count != 0;
    }
    sqlite3_finalize(statement);
    return found;
}

bool QELSQLiteHelper::doesDatabaseContainTableOrView(sqlite3* db, const QString& table)
{
    if (!db)
        return false;
    sqlite3_stmt* statement = nullptr;
    bool found = false;
    const QELSQLiteStepBudget::Scope scope(db);
    if (sqlite3_prepare_v2(db,
                           "SELECT count(*) FROM sqlite_master WHERE type IN ('table', 'view') "
                           "AND name=?1 COLLATE NOCASE",
                           -1, &statement, nullptr)
        == SQLITE_OK) {
        const QByteArray name = table.toUtf8();
        sqlite3_bind_text(statement, 1, name.constData(), static_cast<int>(name.size()),
                          SQLITE_TRANSIENT);
        // A failed or interrupted step answers false here and reports no reason, unlike the column
        // probe below.
        found = sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_int(statement, 0) > 0;
    }
    sqlite3_finalize(statement);
    return found;
}

bool QELSQLiteHelper::doesDatabaseContainTableWithColumnNamed(sqlite3* db, const QString& table,
                                                              const QString& column)
{
    if (!db)
        return false;
    // Both names are bound, and compare as SQLite compares them when it
    // resolves a statement: the table or view by name, the column without case.
    // An unknown table gives no rows.
    sqlite3_stmt* statement = nullptr;
    bool found = false;
    // The prepare and the step each get their own Scope. The step's outcome is checked only after
    // its scope has ended.
    int prepared = SQLITE_OK;
    {
        const QELSQLiteStepBudget::Scope scope(db);
        prepared = sqlite3_prepare_v2(
            db, "SELECT count(*) FROM pragma_table_info(?1) WHERE name = ?2 COLLATE NOCASE", -1,
            &statement, nullptr);
    }
    if (prepared == SQLITE_OK) {
        const QByteArray tableName = table.toUtf8();
        const QByteArray columnName = column.toUtf8();
        sqlite3_bind_text(statement, 1, tableName.constData(), static_cast<int>(tableName.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, columnName.constData(), static_cast<int>(columnName.size()),
                          SQLITE_TRANSIENT);
        int rc = SQLITE_OK;
        {
            const QELSQLiteStepBudget::Scope scope(db);
            rc = sqlite3_step(statement);
        }
        found = rc == SQLITE_ROW && sqlite3_column_int(statement, 0) > 0;
        // A view whose columns cannot be worked out (it names a function the
        // file may not run) is no table without that column: the read that
        // asked ends with the reason, rather than leaving its rows out.
        if (rc != SQLITE_ROW)
            QELSQLiteStepBudget::Read::failCurrent(
                QStringLiteral("the columns of %1 could not be read").arg(table),
                QELSQLiteStepBudget::stoppedForTime() ? QELSQLiteStepBudget::timeLimitReason()
                                                      : QString::fromUtf8(sqlite3_errmsg(db)));
    }
    sqlite3_finalize(statement);
    return found;
}

QString QELSQLiteHelper::columnOrNull(sqlite3* db, const QString& table, const QString& column,
                                      const QString& alias)
{
    if (!doesDatabaseContainTableWithColumnNamed(db, table, column))
        return QStringLiteral("NULL");
    // The column is used unquoted here: alias "m" and column "title" give m.title.
    return alias.isEmpty() ? column : alias + QLatin1Char('.') + column;
}

QString QELSQLiteHelper::columnsPresent(sqlite3* db, const QString& table,
                                        const QStringList& columns, const QString& alias,
                                        QString* error)
{
    if (error)
        error->clear();
    if (!db)
        return QString();
    QELSQLiteStatement info(db, QStringLiteral("SELECT name FROM pragma_table_info(?1)"));
    info.bindText(1, table);
    QList<QByteArray> names;
    // complete is false when the table's columns could not all be read. The rows gathered until
    // then are discarded.
    const bool complete = info.forEachRow([&names](const QELSQLiteStatement& row) {
        names << row.text(0).toUtf8();
        return true;
    });
    // A caller that passes `error` gets the reason itself, and the current read is left running.
    if (!complete && error) {
        *error = info.errorMessage();
        return QString();
    }
    if (!complete) {
        QELSQLiteStepBudget::Read::failCurrent(
            QStringLiteral("the columns of %1 could not be read").arg(table), info.errorMessage());
        return QString();
    }
    QStringList present;
    // The output follows the order of `columns`, not the table's order. Example: columns
    // {"Title"}, a table column "title" and alias "m" give m."Title" AS "Title". The alias is not
    // quoted.
    for (const QString& column : columns) {
        const QByteArray wanted = column.toUtf8();
        const bool has =
            std::any_of(names.cbegin(), names.cend(), [&wanted](const QByteArray& name) {
                return sqlite3_stricmp(name.constData(), wanted.constData()) == 0;
            });
        if (!has)
            continue;
        const QString quoted = quotedIdentifier(column);
        present << (alias.isEmpty() ? quoted : alias + QLatin1Char('.') + quoted)
                + QStringLiteral(" AS ") + quoted;
    }
    return present.join(QStringLiteral(", "));
}

int QELSQLiteHelper::indexOfColumnNamedWithinStatment(const QString& column,
                                                      sqlite3_stmt* statement)
{
    if (!statement)
        return -1;
    // SQLite itself takes "first" for "First" (ASCII letters only); a name
    // spelt exactly as asked is taken first.
    const QByteArray wanted = column.toUtf8();
    int caseless = -1;
    // The walk runs from the last column down. The first exact hit is therefore the last exact
    // match, and caseless keeps the highest-index caseless match. Example: for columns "First",
    // "first", asking "FIRST" gives 1.
    for (int i = sqlite3_column_count(statement) - 1; i >= 0; --i) {
        const char* name = sqlite3_column_name(statement, i);
        if (!name)
            continue;
        if (wanted == name)
            return i;
        if (caseless < 0 && sqlite3_stricmp(wanted.constData(), name) == 0)
            caseless = i;
    }
    return caseless;
}

bool QELSQLiteHelper::doesStatmentContainColumn(sqlite3_stmt* statement, const QString& column)
{
    return indexOfColumnNamedWithinStatment(column, statement) >= 0;
}

QString QELSQLiteHelper::stringValueForColumnFromStatment(int column, sqlite3_stmt* statement)
{
    // An empty, non-null QString, the same value that a NULL column gives below.
    if (!statement)
        return QString(QLatin1String(""));
    // On a guarded connection, text longer than kMaxDeviceTextBytes is taken as UTF-8 and handed
    // to capDeviceText. It is not converted whole to UTF-16.
    if (QELSQLiteStepBudget::isGuarded(sqlite3_db_handle(statement))
        && sqlite3_column_bytes(statement, column) > QELSQLiteStatement::kMaxDeviceTextBytes) {
        const auto* utf8 = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        if (!utf8)
            return QString(QLatin1String(""));
        return QELSQLiteStatement::capDeviceText(utf8, sqlite3_column_bytes(statement, column));
    }
    const void* text = sqlite3_column_text16(statement, column);
    if (!text)
        return QString(QLatin1String(""));
    // The byte count is read after sqlite3_column_text16, so it measures the UTF-16 form just
    // made. Halving it gives UTF-16 code units.
    return QString::fromUtf16(static_cast<const char16_t*>(text),
                              sqlite3_column_bytes16(statement, column) / 2);
}

QString QELSQLiteHelper::stringValueForColumnFromStatment(int column,
                                                          const QELSQLiteStatement& statement)
{
    const QString text = statement.storedText(column);
    // storedText gives a null QString for an SQL NULL. It is turned into "" to match the
    // raw-statement overload.
    return text.isNull() ? QString(QLatin1String("")) : text;
}

qint64 QELSQLiteHelper::countRows(sqlite3* db, const QString& from, qint64 atMost, QString* error)
{
    // SQLite counts a whole table inside one step, where neither the time
    // budget nor the row bound reaches: a damaged file whose pages repeat
    // kept such a count going for minutes. A bounded subquery is stepped
    // row by row, and stops one past what the file could hold.
    const qint64 bound = QELSQLiteStatement::rowBoundOf(db);
    // A negative atMost counts as 0, and the limit never exceeds the bound. Example: atMost 1000
    // with a bound of 500 gives a limit of 500, and 501 is bound.
    const qint64 limit = std::min(std::max<qint64>(atMost, 0), bound);
    QELSQLiteStatement count(
        db, QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM %1 LIMIT ?1)").arg(from));
    // One past the limit lets the caller see "over". At qint64's maximum, the limit is bound as it
    // is, because adding one would overflow.
    count.bindInt64(1, limit < std::numeric_limits<qint64>::max() ? limit + 1 : limit);
    if (!count.step()) {
        if (error)
            *error = count.errorMessage();
        return -1;
    }
    const qint64 rows = count.int64(0);
    // This fires only when atMost reached the bound. Example: with a bound of 500, a count of 501
    // means the file answered more rows than it could hold.
    if (rows > bound) {
        if (error)
            *error = QStringLiteral("a query answered more rows than the file could hold; the "
                                    "file is damaged or hostile");
        return -1;
    }
    return rows;
}
