// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELCallLogStoreDataReader.h"

#include <sqlite3.h>

#include <QStringList>

#include "DeviceTime.h"
#include "QELSQLiteDatabase.h"
#include "QELSQLiteHelper.h"
#include "QELSQLiteStatement.h"
#include "QELSQLiteStepBudget.h"

namespace {

// The table name is also written literally into the SELECT and the error texts below, so those
// must stay in step with kTable.
const QString kTable = QStringLiteral("ZCALLRECORD");
const QString kFaceTimeProvider = QStringLiteral("com.apple.FaceTime");
const QString kTelephonyProvider = QStringLiteral("com.apple.Telephony");

// Each enum value is also the index of its result column in the SELECT. A missing column is still
// selected, as NULL, so every index stays in place.
enum Column {
    Address,
    Date,
    Duration,
    Originated,
    Answered,
    FaceTimeData,
    CallType,
    ServiceProvider,
    ColumnCount
};

// The columns in Column order; those a file lacks are selected as NULL.
const char* const kColumns[ColumnCount] = {
    "ZADDRESS",  "ZDATE",           "ZDURATION", "ZORIGINATED",
    "ZANSWERED", "ZFACE_TIME_DATA", "ZCALLTYPE", "ZSERVICE_PROVIDER"};

} // namespace

QELCallLogStoreDataReader::QELCallLogStoreDataReader(const QString& callStoreDataPath,
                                                     const QString& contactsDbPath,
                                                     const QString& mobileSMSPlistPath)
    : QELCallLogReader(callStoreDataPath, contactsDbPath, mobileSMSPlistPath)
{
}

bool QELCallLogStoreDataReader::readCallTable(const QELSQLiteDatabase& db, const CallSink& sink,
                                              QString* error)
{
    sqlite3* handle = db.handle();
    if (!QELSQLiteHelper::doesDatabaseContainTableOrView(handle, kTable)) {
        *error = QStringLiteral("the file has no table ZCALLRECORD");
        return false;
    }
    // has[] records which columns the file really has. Code below consults it wherever a NULL from
    // an absent column must not count as a value.
    bool has[ColumnCount] = {};
    QStringList selected;
    for (int column = 0; column < ColumnCount; ++column) {
        const QString name = QLatin1String(kColumns[column]);
        has[column] =
            QELSQLiteHelper::doesDatabaseContainTableWithColumnNamed(handle, kTable, name);
        selected << (has[column] ? name : QStringLiteral("NULL"));
    }
    // The column probes run under the shared read budget. If a probe has already failed it, the
    // read stops here with `error` unset, and loadCallLog() reports the budget's error instead.
    if (QELSQLiteStepBudget::Read::current() && QELSQLiteStepBudget::Read::current()->failed())
        return false;
    // Every system's store has these; the others came or went, and a call
    // is read without them. Without its length or direction a call would
    // be told as unanswered or incoming.
    QStringList missing;
    for (const Column column : {Address, Date, Duration, Originated}) {
        if (!has[column])
            missing << QLatin1String(kColumns[column]);
    }
    if (!missing.isEmpty()) {
        *error = QStringLiteral("the table ZCALLRECORD has no column %1")
                     .arg(missing.join(QStringLiteral(", ")));
        return false;
    }
    // Rows are read in ROWID order, which is the table order the sink and the later stable sort
    // rely on.
    QELSQLiteStatement calls(handle,
                             QStringLiteral("SELECT %1 FROM ZCALLRECORD ORDER BY ROWID")
                                 .arg(selected.join(QStringLiteral(", "))));
    const bool read = calls.forEachRow([&](const QELSQLiteStatement& row) {
        QELCallLogEntryDetail call;
        // Earlier systems keep the address as a blob of its text; it is
        // decoded here, so nothing is written back into the copy.
        const QString address = row.columnType(Address) == SQLITE_BLOB
            ? QString::fromUtf8(row.blob(Address)).section(QChar(0), 0, 0)
            : row.text(Address);
        // The address is trimmed, so values differing only by surrounding whitespace group under
        // one address.
        call.setAddress(address.trimmed());
        call.setDate(dateFromSeconds(row.real(Date), DeviceTime::kReferenceEpochUnixSeconds));
        call.setDuration(wholeSeconds(row.real(Duration)));
        const QString provider = row.text(ServiceProvider);
        const qint64 callType = row.int64(CallType);
        // The call is flagged FaceTime on any of three signs: ZFACE_TIME_DATA is not NULL,
        // ZCALLTYPE holds 8 or 16, or the provider equals kFaceTimeProvider. The first two count
        // only when the column exists.
        const bool faceTime = (has[FaceTimeData] && !row.isNull(FaceTimeData))
            || (has[CallType] && (callType == 8 || callType == 16))
            || provider == kFaceTimeProvider;
        // Any positive ZORIGINATED marks the call outgoing; anything else leaves it incoming.
        int flags = row.int64(Originated) > 0 ? QELCallLogEntryDetail::Outgoing : 0;
        if (faceTime)
            flags |= QELCallLogEntryDetail::FaceTime;
        call.setFlags(flags);
        // Without a ZANSWERED column, a call counts as answered exactly when its whole-second
        // duration is above zero.
        call.setAnswered(has[Answered] ? row.int64(Answered) != 0 : call.duration() > 0);
        // A provider other than the two known ids is shown as it stands. Otherwise the service is
        // named from the FaceTime decision above.
        if (!provider.isEmpty() && provider != kFaceTimeProvider && provider != kTelephonyProvider)
            call.setService(provider);
        else
            call.setService(faceTime ? QStringLiteral("FaceTime") : QStringLiteral("Phone"));
        sink(std::move(call));
        return true;
    });
    // A row failure is also passed to the shared budget through failCurrent, so loadCallLog()
    // finds whole.failed() set.
    if (!read) {
        *error = calls.errorMessage();
        QELSQLiteStepBudget::Read::failCurrent(QStringLiteral("the calls could not be read"),
                                               *error);
    }
    return read;
}
