// SPDX-License-Identifier: GPL-3.0-or-later
// `orvane-inspect calls (FOLDER | --backup UDID)`: the call history as the
// call log view reads it, participant by participant, through the same
// lookups the view makes; `--export DIR` writes the page the view's copy
// writes with nothing selected.
#include <cerrno>

#include <QDir>

#include "CopyFailure.h"
#include "InspectExport.h"
#include "InspectJson.h"
#include "InspectJsonStream.h"
#include "InspectSubcommand.h"
#include "QELCallLogReader.h"
#include "QELCallLogStoreDataReader.h"
#include "QELCopyCallLogs.h"

namespace {

using InspectJson::text;

// A call, member by member in the order of their keys, as a QJsonObject
// prints them: built as QJsonObjects first, the calls cost more in the
// objects than in their reading.
void writeCall(InspectJsonStream& out, const QELCallLogEntryDetail& call)
{
    out.beginObject();
    out.member(QStringLiteral("answered"), InspectJson::flag(call.answered()));
    out.member(QStringLiteral("date"), InspectJson::date(call.date()));
    out.member(QStringLiteral("direction"),
               call.isOutgoing() ? QStringLiteral("outgoing") : QStringLiteral("incoming"));
    out.member(QStringLiteral("durationSeconds"), InspectJson::number(call.duration()));
    out.member(QStringLiteral("service"), text(call.service()));
    out.end();
}

int inspectCalls(const InspectRequest& request)
{
    QString failure;
    std::unique_ptr<QELCallLogReader> reader =
        QELCallLogReader::makeReader(request.source, &failure);
    if (!reader && !failure.isEmpty())
        return InspectSubcommands::failLookup(QStringLiteral("the call history"), failure);
    if (!reader)
        return InspectSubcommands::fail(
            QStringLiteral("no call history (call_history.db or CallHistory.storedata) in %1")
                .arg(request.input));
    if (!reader->loadCallLog()) {
        // Damage is reported as the messages report theirs: the file, then why.
        if (reader->lastError().startsWith(QLatin1String("this database is damaged")))
            return InspectSubcommands::fail(
                QStringLiteral("%1: %2").arg(dynamic_cast<QELCallLogStoreDataReader*>(reader.get())
                                                 ? QStringLiteral("CallHistory.storedata")
                                                 : QStringLiteral("call_history.db"),
                                             reader->lastError()));
        return InspectSubcommands::fail(
            QStringLiteral("the call history of %1 could not be read: %2")
                .arg(request.input, reader->lastError()));
    }
    const QList<QELCallLogParticipant> participants = reader->getCallLogParticipantList();
    // The calls are whole; a file that names them or gives the region is not.
    const int warned = InspectSubcommands::warn(reader->warnings());

    if (!request.exportFolder.isNull()) {
        const QList<QELCallLogEntryDetail> calls = reader->getCallLogForParticipants(participants);
        CopyFailures::clear();
        bool written = false;
        if (!QDir().mkpath(request.exportFolder))
            CopyFailures::noteErrno(errno);
        else if (calls.isEmpty())
            // A phone without calls has no page to write: said as the other
            // exports of nothing say it.
            written = InspectExport::ended(QELCopyOutcome(), QStringLiteral("the call log page"),
                                           request.exportFolder)
                == InspectSubcommands::kSucceeded;
        else
            written = QELCopyCallLogs::writePage(request.exportFolder, calls);
        if (!written) {
            // Told as the window's copy tells it: every call of the page, and why.
            QELCopyOutcome outcome;
            outcome.itemCount = quint32(calls.size());
            outcome.failed = outcome.itemCount;
            outcome.firstFailure = CopyFailures::last() == CopyFailure::None ? CopyFailure::Failed
                                                                             : CopyFailures::last();
            outcome.stopped = outcome.firstFailure == CopyFailure::DiskFull;
            return InspectExport::ended(outcome, QStringLiteral("the call log page"),
                                        request.exportFolder);
        }
    }
    InspectJsonStream out;
    out.beginObject();
    out.beginArray(QStringLiteral("participants"));
    for (const QELCallLogParticipant& participant : participants) {
        out.beginObject();
        out.member(QStringLiteral("address"), text(participant.addresses().value(0)));
        out.beginArray(QStringLiteral("calls"));
        for (const QELCallLogEntryDetail& call : reader->getCallLogForParticipants({participant}))
            writeCall(out, call);
        out.end();
        out.member(QStringLiteral("name"), text(participant.name()));
        out.end();
    }
    out.end();
    const int printed = out.finish();
    return printed != InspectSubcommands::kSucceeded ? printed : warned;
}

[[maybe_unused]] const bool registered = InspectSubcommands::add({
    QStringLiteral("calls"),
    QStringLiteral("the call history by participant (call_history.db or CallHistory.storedata, "
                   "AddressBook.sqlitedb and com.apple.MobileSMS.plist when present)"),
    InspectSubcommand::Input::FolderOrBackup,
    true,
    QString(),
    {},
    inspectCalls,
});

} // namespace
