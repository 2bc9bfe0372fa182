// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELWebHistoryFromDBReader.h"

#include <exception>
#include <initializer_list>
#include <utility>
#include <vector>

#include <QFileInfo>
#include <QStringList>

#include "QELSQLiteDatabase.h"
#include "QELSQLiteHelper.h"
#include "QELSQLiteStatement.h"
#include "QELSQLiteStepBudget.h"
#include "ThreadCheck.h"

bool QELWebHistoryFromDBReader::populateWebHistoryFromPath(const QString& path)
{
    assertNotOnGuiThread();
    setLastError(QString());
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        setLastError(QStringLiteral("no file at %1").arg(path));
        return false;
    }
    try {
        QString error;
        QELSQLiteDatabase db = QELSQLiteDatabase::openCopyReadOnly(path, &error);
        if (!db.isOpen()) {
            setLastError(error);
            return false;
        }
        sqlite3* handle = db.handle();
        // A view in a table's place is read, and fails with its own reason.
        // Both tables and the columns read are in every system's file: one
        // without them could not be read, and has no history to show.
        struct Needed {
            const char* table;
            std::initializer_list<const char*> columns;
        };
        // A view whose columns cannot be worked out (it calls a function a
        // device file may not run) is a file that cannot be read, not one
        // without the column.
        const QELSQLiteStepBudget::Read check;
        for (const Needed& needed :
             {Needed{"history_items", {"id", "url"}},
              Needed{"history_visits", {"history_item", "visit_time", "title"}}}) {
            const QString table = QLatin1String(needed.table);
            if (!QELSQLiteHelper::doesDatabaseContainTableOrView(handle, table)) {
                setLastError(QStringLiteral("the file has no history table %1").arg(table));
                return true;
            }
            QStringList missing;
            for (const char* column : needed.columns) {
                if (!QELSQLiteHelper::doesDatabaseContainTableWithColumnNamed(
                        handle, table, QLatin1String(column)))
                    missing << QLatin1String(column);
            }
            if (check.failed()) {
                setLastError(check.error());
                return false;
            }
            if (!missing.isEmpty()) {
                setLastError(QStringLiteral("the history table %1 has no column %2")
                                 .arg(table, missing.join(QStringLiteral(", "))));
                return true;
            }
        }
        // Older files lack load_successful: every titled visit counts there.
        // A NULL title compares as unknown, so it is left out with the empty ones.
        QString sql = QStringLiteral(
            "SELECT hv.title, hv.visit_time, hi.url%1 FROM history_visits hv "
            " JOIN history_items hi ON hi.id ==hv.history_item WHERE hv.title != ''");
        const bool hasVisitCount = QELSQLiteHelper::doesDatabaseContainTableWithColumnNamed(
            handle, QStringLiteral("history_items"), QStringLiteral("visit_count"));
        sql = sql.arg(hasVisitCount ? QStringLiteral(", hi.visit_count") : QString());
        if (QELSQLiteHelper::doesDatabaseContainTableWithColumnNamed(
                handle, QStringLiteral("history_visits"), QStringLiteral("load_successful")))
            sql += QStringLiteral(" AND hv.load_successful == 1");
        QELSQLiteStatement statement(handle, sql);
        if (!statement.isPrepared()) {
            // A view of the visits that may not run (load_extension()) is a
            // file that cannot be read, not one without visits.
            setLastError(statement.errorMessage());
            return false;
        }
        const int title = statement.columnIndex(QStringLiteral("title"));
        const int visitTime = statement.columnIndex(QStringLiteral("visit_time"));
        const int url = statement.columnIndex(QStringLiteral("url"));
        const int visitCount = statement.columnIndex(QStringLiteral("visit_count"));
        // Kept aside until every row is read: the visits before a damaged
        // page are no history of their own.
        std::vector<std::pair<QELSafariHistoryItem, qint64>> read;
        const bool complete = statement.forEachRow([&](const QELSQLiteStatement& row) {
            if (row.isNull(visitTime))
                return true;
            QELSafariHistoryItem item;
            item.setTitle(QELSQLiteHelper::stringValueForColumnFromStatment(title, row));
            item.setAddress(QELSQLiteHelper::stringValueForColumnFromStatment(url, row));
            if (visitCount >= 0 && !row.isNull(visitCount))
                item.setVisitCount(row.int64(visitCount));
            // Whole seconds: the fraction of a REAL visit time is dropped.
            read.emplace_back(std::move(item), row.int64(visitTime));
            return true;
        });
        if (!complete) {
            setLastError(statement.errorMessage());
            return false;
        }
        for (auto& [item, visited] : read)
            addHistoryItemToStore(std::move(item), QVariant(visited));
        return true;
    } catch (const std::exception& exception) {
        setLastError(QString::fromLocal8Bit(exception.what()));
        return false;
    }
}
