// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELSQLiteStore.h"

#include <QFile>

#include "Log.h"
#include "QELSQLiteTransaction.h"

QELSQLiteStore::~QELSQLiteStore() = default;

QELSQLiteStatement QELSQLiteStore::prepare(const QString& sql) const
{
    return QELSQLiteStatement(m_database.handle(), sql);
}

// Holds the recursive lock, so a row writer already inside saveAll on this thread can call it. A
// failed prepare and a failed execute both reach the error line below, and errorMessage() gives
// the statement's reason for whichever step failed.
bool QELSQLiteStore::run(const QString& sql, const QVariantList& values, QString* error)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    QELSQLiteStatement statement = prepare(sql);
    if (statement.isPrepared()) {
        statement.bindAll(values);
        if (statement.execute())
            return true;
    }
    if (error)
        *error = statement.errorMessage();
    return false;
}

// Always answers false, so a caller can end with `return failed(error, reason);`. A null `reason`
// is left unset.
bool QELSQLiteStore::failed(QString* reason, const QString& why)
{
    if (reason)
        *reason = why;
    return false;
}

// The lock is taken before BEGIN and held through COMMIT, so no other thread's statement on the
// store lands between the deletes and the new rows. Every early return destroys `transaction`,
// whose destructor rolls back, and the tables keep what the earlier save wrote.
bool QELSQLiteStore::saveAll(const QStringList& tables, const RowWriter& writeRows, QString* error)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!handle())
        return failed(error, QStringLiteral("the store is closed"));
    QELSQLiteTransaction transaction(handle());
    if (!transaction.isActive())
        return failed(error, transaction.error());
    QString reason;
    // Table names go into the SQL text as they stand, since a name cannot be bound. With tables
    // {"a","b"}, "DELETE FROM a" then "DELETE FROM b" run before any row is written, and the first
    // failure stops the save.
    for (const QString& table : tables) {
        if (!run(QStringLiteral("DELETE FROM %1").arg(table), {}, &reason))
            return failed(error, reason);
    }
    if (!writeRows(&reason))
        return failed(error, reason);
    if (!transaction.commit())
        return failed(error, transaction.error());
    return true;
}

// Taking the lock means a query that holds lock() on another thread finishes before the database
// closes under it.
void QELSQLiteStore::close()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_database.close();
}

// Takes the database by value and moves it into m_database only after every step succeeded. On a
// failure it is dropped with the parameter. An unopened database answers false without touching
// `error`, so the reason openOrCreate() already wrote into the same string is kept.
bool QELSQLiteStore::setUp(QELSQLiteDatabase database, QString* error)
{
    if (!database.isOpen())
        return false;
    // SQLite opens lazily: the pragmas are the first to read the file, so a
    // file that is not a database fails here.
    if (!database.execute(QStringLiteral("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"),
                          error))
        return false;
    // Statements run in the order the subclass gives. The first failure stops the loop, and the
    // statements before it stay applied to that database.
    for (const QString& statement : schemaStatements()) {
        if (!database.execute(statement, error))
            return false;
    }
    m_database = std::move(database);
    return true;
}

// Tries the file, then at most one fresh file, then memory. The current database is closed first.
// m_filePath keeps the path asked for even when the store ends up in memory. `error` is set only
// when memory fails too.
bool QELSQLiteStore::openStore(const QString& filePath, WhenFileFails whenFileFails, QString* error)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_database.close();
    m_filePath = filePath;
    m_inMemory = false;
    QString reason;
    if (!filePath.isEmpty()) {
        if (setUp(QELSQLiteDatabase::openOrCreate(filePath, &reason), &reason))
            return true;
        // Only a file that exists is deleted and tried again. A path that could not be created at
        // all goes straight to memory.
        if (whenFileFails == WhenFileFails::RecreateFileThenUseMemory && QFile::exists(filePath)) {
            qCWarning(lcOrvane).noquote()
                << QStringLiteral("Store %1 unusable (%2); starting it afresh")
                       .arg(filePath, reason);
            QFile::remove(filePath);
            // Cleared so that a failure of the second attempt logs its own reason, not the first
            // one's.
            reason.clear();
            if (setUp(QELSQLiteDatabase::openOrCreate(filePath, &reason), &reason))
                return true;
        }
        qCWarning(lcOrvane).noquote()
            << QStringLiteral("_persistantStore nil: Error %1").arg(reason);
        qCWarning(lcOrvane) << "Attempting NSInMemoryStoreType instead...";
    }
    // Cleared so the memory attempt reports its own failure; an empty reason is logged as "nil".
    reason.clear();
    if (setUp(QELSQLiteDatabase::openInMemory(&reason), &reason)) {
        m_inMemory = true;
        return true;
    }
    qCWarning(lcOrvane).noquote() << QStringLiteral("_persistantStore nil: Error %1")
                                         .arg(reason.isEmpty() ? QStringLiteral("nil") : reason);
    if (error)
        *error = reason;
    return false;
}
