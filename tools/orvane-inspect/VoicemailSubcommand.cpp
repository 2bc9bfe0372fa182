// SPDX-License-Identifier: GPL-3.0-or-later
// `orvane-inspect voicemail (FOLDER | --backup UDID)`: the voicemails as the
// voicemail view reads them, named through the same address-book lookups;
// `--export DIR` writes the audio files the view's copy writes with nothing
// selected.
#include <algorithm>
#include <memory>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include "BackupFileSource.h"
#include "InspectExport.h"
#include "InspectJson.h"
#include "InspectJsonStream.h"
#include "InspectSubcommand.h"
#include "QELCopyVoiceMails.h"
#include "QELVoiceMailDbReader.h"
#include "QELVoiceMailUtilities.h"

namespace {

int inspectVoicemail(const InspectRequest& request)
{
    QString error;
    QString failure;
    std::unique_ptr<QELVoiceMailDbReader> reader =
        QELVoiceMailDbReader::makeReader(request.source, &error, &failure);
    if (!reader && !failure.isEmpty())
        return InspectSubcommands::failLookup(QStringLiteral("voicemail.db"), failure);
    if (!reader)
        return InspectSubcommands::fail(
            QStringLiteral("the voicemail store could not be made: %1").arg(error));
    if (!reader->voiceMailExists())
        return InspectSubcommands::fail(
            QStringLiteral("no voicemail index (voicemail.db) in %1").arg(request.input));
    if (!reader->loadVoiceMail()) {
        // Damage is reported as the messages report theirs: the file, then why.
        if (reader->lastError().startsWith(QLatin1String("this database is damaged")))
            return InspectSubcommands::fail(QStringLiteral("voicemail.db: ") + reader->lastError());
        return InspectSubcommands::fail(QStringLiteral("the voicemail of %1 could not be read: %2")
                                            .arg(request.input, reader->lastError()),
                                        InspectSubcommands::namesComputersFault(reader->lastError())
                                            ? InspectSubcommands::kWriteFailed
                                            : InspectSubcommands::kRefused);
    }
    // The voicemails are whole; a file that names their senders or gives the
    // region is not.
    const int warned = InspectSubcommands::warn(reader->warnings());

    QList<QELVoiceMailItem> items;
    for (const QELVoiceMailContact& contact : reader->getContacts())
        items.append(reader->getVoiceMailsForSenderId(contact.sender()));
    std::sort(items.begin(), items.end(),
              [](const QELVoiceMailItem& a, const QELVoiceMailItem& b) { return a.id < b.id; });

    // The view's copy over every voicemail: a voicemail without audio in the
    // backup is counted as not copied, as the window counts it.
    int exported = InspectSubcommands::kSucceeded;
    if (!request.exportFolder.isNull()) {
        if (!QDir().mkpath(request.exportFolder))
            return InspectSubcommands::fail(
                QStringLiteral("the folder %1 could not be made").arg(request.exportFolder),
                InspectSubcommands::kWriteFailed);
        QVariantList queue;
        for (const QELVoiceMailItem& item : std::as_const(items))
            queue.append(QVariant::fromValue(item));
        QELCopyVoiceMails job;
        // The request's source outlives the job.
        job.setDeviceBackUp(
            std::shared_ptr<BackupFileSource>(&request.source, [](BackupFileSource*) {}));
        job.setLocale(QLocale());
        job.setBaseCopyPath(QDir(request.exportFolder).absolutePath());
        job.setItemQueue(queue);
        exported = InspectExport::ended(
            InspectExport::run(job), QStringLiteral("the voicemail audio"), request.exportFolder);
    }
    // The first audio file that could not be had, and why: the listing ends
    // as a failure, never as voicemails without audio.
    QString audioNotHad;
    QString audioFailure;
    InspectJsonStream out;
    out.beginObject();
    out.beginArray(QStringLiteral("voicemails"));
    for (const QELVoiceMailItem& item : std::as_const(items)) {
        const QELVoiceMailContact contact = item.relationshipContact();
        QString why;
        const QString audio =
            QELVoiceMailUtilities::getVoiceMailPathFromIdFromBackUp(item.id, &request.source, &why);
        if (!audio.isEmpty()) {
            QFile::remove(audio);
        } else if (audioFailure.isEmpty() && !why.isEmpty()) {
            audioNotHad = QELVoiceMailUtilities::relativeAudioPath(item.id);
            audioFailure = why;
        }
        QJsonObject json;
        json.insert(QStringLiteral("id"), InspectJson::id(item.id));
        json.insert(QStringLiteral("sender"),
                    InspectJson::text(contact.sender().isEmpty() ? QString() : contact.sender()));
        json.insert(QStringLiteral("name"),
                    contact.namedByAddressBook() ? InspectJson::text(contact.senderName())
                                                 : QJsonValue(QJsonValue::Null));
        json.insert(QStringLiteral("date"), InspectJson::date(item.dateRecorded));
        json.insert(QStringLiteral("durationSeconds"), InspectJson::number(item.duration));
        json.insert(QStringLiteral("file"),
                    audio.isEmpty()
                        ? QJsonValue(QJsonValue::Null)
                        : QJsonValue(QELVoiceMailUtilities::relativeAudioPath(item.id)));
        json.insert(QStringLiteral("trashed"), InspectJson::flag(item.trashed));
        out.value(json);
    }
    out.end();
    const int printed = out.finish();
    if (printed != InspectSubcommands::kSucceeded)
        return printed;
    if (!audioFailure.isEmpty())
        return InspectSubcommands::failLookup(audioNotHad, audioFailure);
    return exported != InspectSubcommands::kSucceeded ? exported : warned;
}

[[maybe_unused]] const bool registered = InspectSubcommands::add({
    QStringLiteral("voicemail"),
    QStringLiteral("the voicemails (voicemail.db, the voicemail audio files, "
                   "AddressBook.sqlitedb when present)"),
    InspectSubcommand::Input::FolderOrBackup,
    true,
    QString(),
    {},
    inspectVoicemail,
});

} // namespace
