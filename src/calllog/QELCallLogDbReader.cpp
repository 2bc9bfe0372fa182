// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELCallLogDbReader.h"

#include <sqlite3.h>

#include <QStringList>

#include "QELSQLiteDatabase.h"
#include "QELSQLiteHelper.h"
#include "QELSQLiteStatement.h"
#include "QELSQLiteStepBudget.h"

namespace {

// The name of the call history table; it and its four columns are checked for before any query
// runs.
const QString kTable = QStringLiteral("call");

} // namespace

QELCallLogDbReader::QELCallLogDbReader(const QString& callLogDbPath, const QString& contactsDbPath,
                                       const QString& mobileSMSPlistPath)
    : QELCallLogReader(callLogDbPath, contactsDbPath, mobileSMSPlistPath)
{
}

// Checks the table and its columns, then hands each row to the sink in ROWID order. It returns
// false and sets error when the table or a column is missing or the query fails.
bool QELCallLogDbReader::readCallTable(const QELSQLiteDatabase& db, const CallSink& sink,
                                       QString* error)
{
    sqlite3* handle = db.handle();
    // Every layout of this file has these: a call without its length or its
    // direction would be told as unanswered or incoming.
    if (!QELSQLiteHelper::doesDatabaseContainTableOrView(handle, kTable)) {
        *error = QStringLiteral("the file has no table \"call\"");
        return false;
    }
    // Every missing column is collected, so one message names them all, e.g. "the table "call" has
    // no column date, flags".
    QStringList missing;
    for (const char* column : {"address", "date", "duration", "flags"}) {
        if (!QELSQLiteHelper::doesDatabaseContainTableWithColumnNamed(handle, kTable,
                                                                      QLatin1String(column)))
            missing << QLatin1String(column);
    }
    // A step budget that already failed during the layout checks ends the read here without
    // setting error; the budget holds that failure.
    if (QELSQLiteStepBudget::Read::current() && QELSQLiteStepBudget::Read::current()->failed())
        return false;
    if (!missing.isEmpty()) {
        *error = QStringLiteral("the table \"call\" has no column %1")
                     .arg(missing.join(QStringLiteral(", ")));
        return false;
    }
    QELSQLiteStatement calls(handle,
                             QStringLiteral("SELECT address, date, duration, flags FROM call "
                                            "ORDER BY ROWID"));
    // The row callback always returns true, so every row is passed on and read is false only when
    // the statement itself fails.
    const bool read = calls.forEachRow([&](const QELSQLiteStatement& row) {
        QELCallLogEntryDetail call;
        // Some systems keep the number as a blob of its text.
        const QString address = row.columnType(0) == SQLITE_BLOB
            ? QString::fromUtf8(row.blob(0)).section(QChar(0), 0, 0)
            : row.text(0);
        // A blob address was cut at its first NUL character above; either form is trimmed of
        // surrounding white space here.
        call.setAddress(address.trimmed());
        // This generation counts Unix time, unlike the later store.
        call.setDate(dateFromSeconds(row.real(1), 0));
        call.setDuration(wholeSeconds(row.real(2)));
        call.setFlags(int(row.int64(3)));
        // A call counts as answered only when its whole-second length is above zero, so a call
        // shorter than a second is unanswered.
        call.setAnswered(call.duration() > 0);
        call.setService(call.isFaceTime() ? QStringLiteral("FaceTime") : QStringLiteral("Phone"));
        sink(std::move(call));
        return true;
    });
    // On failure the statement's message becomes error, and the current step budget, if any, is
    // marked failed with it.
    if (!read) {
        *error = calls.errorMessage();
        QELSQLiteStepBudget::Read::failCurrent(QStringLiteral("the calls could not be read"),
                                               *error);
    }
    return read;
}
