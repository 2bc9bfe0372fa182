// SPDX-License-Identifier: GPL-3.0-or-later
// `orvane-inspect notes (FOLDER | --backup UDID)`: the notes as the notes view
// reads them (the note store with the non-Apple notes of notes.sqlite, else
// notes.sqlite or notes.db), each with its text and attachments, the media
// read through the same lookups the view makes; `--export DIR [--text]`
// writes the files the view's export of every note writes, named by title.
#include <cstdio>
#include <optional>

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

#include "AtomicFileBatch.h"
#include "InspectExport.h"
#include "InspectJson.h"
#include "InspectJsonStream.h"
#include "InspectSubcommand.h"
#include "LocalizedStrings.h"
#include "QELCopyNotes.h"
#include "QELIOS9NoteDatabaseReader.h"
#include "QELIOS9NoteDetail.h"
#include "QELMediaNoteContent.h"
#include "QELNoteDatabaseReader.h"

namespace {

using InspectJson::text;

QString attachmentType(int format)
{
    switch (format) {
    case QELNoteContent::kImage:
        return QStringLiteral("image");
    case QELNoteContent::kSketch:
        return QStringLiteral("sketch");
    case QELNoteContent::kVideo:
        return QStringLiteral("video");
    default:
        return QStringLiteral("other");
    }
}

QJsonArray attachmentsJson(const QELNoteDetail& note)
{
    QJsonArray list;
    const auto* later = dynamic_cast<const QELIOS9NoteDetail*>(&note);
    if (!later || !later->content())
        return list;
    for (const std::shared_ptr<QELNoteContent>& part : *later->content()) {
        const auto* media = QELMediaNoteContent::of(part.get());
        if (!media)
            continue;
        const QString name = media->mediaData() ? media->mediaData()->mediaFileName() : QString();
        QJsonObject json;
        json.insert(QStringLiteral("type"), attachmentType(media->contentFormat()));
        json.insert(QStringLiteral("name"), text(name.isEmpty() ? QString() : name));
        list.append(json);
    }
    return list;
}

int inspectNotes(const InspectRequest& request)
{
    QString failure;
    std::unique_ptr<QELNoteDatabaseReader> reader =
        QELNoteDatabaseReader::makeReader(request.source, &failure);
    if (!reader && !failure.isEmpty())
        return InspectSubcommands::failLookup(QStringLiteral("the notes database"), failure);
    if (!reader)
        return InspectSubcommands::fail(
            QStringLiteral("no notes database (NoteStore.sqlite, notes.sqlite or notes.db) in %1")
                .arg(request.input));
    const QELNoteDatabaseReader::NoteList notes = reader->getAllNotes();
    // Damage is reported as the messages report theirs: the file, then why.
    if (reader->lastError().startsWith(QLatin1String("this database is damaged")))
        return InspectSubcommands::fail(QStringLiteral("%1: %2").arg(
            reader->className() == QLatin1String("QELIOS9NoteDatabaseReader")
                ? QStringLiteral("NoteStore.sqlite")
                : QStringLiteral("notes.sqlite"),
            reader->lastError()));
    if (notes.isEmpty() && !reader->lastError().isEmpty())
        return InspectSubcommands::fail(QStringLiteral("the notes of %1 could not be read: %2")
                                            .arg(request.input, reader->lastError()),
                                        InspectSubcommands::namesComputersFault(reader->lastError())
                                            ? InspectSubcommands::kWriteFailed
                                            : InspectSubcommands::kRefused);

    // One session of the store for the whole run, as the export job has: a
    // session per note indexed every body again, which made a run quadratic.
    // Each note is read whole (its body decoded, its media looked up) only
    // while its page or its record is written, as the export job reads it:
    // a run of every note never holds all their bodies at once.
    const std::unique_ptr<QELNoteDatabaseReader::MediaSession> session = reader->openMediaSession();
    // Notes not copied for their damaged text, said after the JSON, as the
    // window's end message says them.
    QStringList notCopied;
    if (!request.exportFolder.isNull()) {
        if (!QDir().mkpath(request.exportFolder))
            return InspectSubcommands::fail(
                QStringLiteral("the folder %1 could not be made").arg(request.exportFolder),
                InspectSubcommands::kWriteFailed);
        const int options = request.parser.isSet(QStringLiteral("text")) ? 0 : QELCopyNotes::kHTML;
        SafePath::UniqueNamer namer = QELCopyNotes::namerForRun(request.exportFolder);
        // The pages are synced once at the end of the run, as the export job
        // does; a locked note has nothing to write, as in the view's export.
        AtomicFileBatch files;
        const QELCopyNotes::RunResult run = QELCopyNotes::exportEveryNote(
            notes, reader.get(), session.get(), files, options, namer, QLocale());
        if (run.failedNote) {
            // What was written before stays, as the job's does, once saved.
            const QString written = run.saved
                ? QStringLiteral("%1 of %2 notes were written").arg(run.written).arg(notes.size())
                : QStringLiteral("%1 of %2 notes were written; not every page written before it "
                                 "could be saved (%3)")
                      .arg(run.written)
                      .arg(notes.size())
                      .arg(run.notSavedBecause);
            return InspectSubcommands::fail(
                QStringLiteral("note %1 could not be written to %2: %3; %4")
                    .arg(QString::number(run.failedNote->noteId()),
                         run.failedPath.isEmpty() ? request.exportFolder : run.failedPath,
                         run.error, written),
                InspectSubcommands::kWriteFailed);
        }
        if (!run.saved)
            return InspectSubcommands::fail(
                QStringLiteral("the notes written to %1 could not be saved: %2")
                    .arg(request.exportFolder, run.notSavedBecause),
                InspectSubcommands::kWriteFailed);
        if (notes.isEmpty())
            InspectExport::ended(QELCopyOutcome(), QStringLiteral("the notes"),
                                 request.exportFolder);
        if (run.locked > 0)
            std::fputs(QStringLiteral("orvane-inspect: warning: %1\n")
                           .arg(Ln("LOCKEDNOTESLEFTOUT", run.locked))
                           .toLocal8Bit()
                           .constData(),
                       stderr);
        for (const QString& missing : run.missingParts)
            InspectSubcommands::fail(QStringLiteral("warning: ") + missing);
        for (const std::shared_ptr<QELNoteDetail>& note : run.unreadable)
            notCopied << QStringLiteral("note %1 ('%2') was not copied: %3")
                             .arg(QString::number(note->noteId()), note->title(),
                                  QELCopyNotes::damagedBodyReason());
    }

    QStringList unreadable;
    // The first attachment that could not be copied out of the backup, and
    // why: the listing ends as a failure, never as notes without it.
    QString attachmentNotHad;
    QString attachmentFailure;
    InspectJsonStream out;
    out.beginObject();
    out.beginArray(QStringLiteral("notes"));
    for (const std::shared_ptr<QELNoteDetail>& listed : notes) {
        // A note of text alone has its text in the list; any other is read
        // for its record as for its page, into a copy dropped with the record.
        const std::optional<QELNoteDatabaseReader::TextLines> lines =
            reader->linesOfTextOnlyNote(*listed, session.get());
        const std::unique_ptr<QELNoteDetail> copy =
            lines ? nullptr : reader->noteForPage(*listed, session.get(), nullptr);
        const QELNoteDetail* note = copy ? copy.get() : listed.get();
        if (const auto* later = dynamic_cast<const QELIOS9NoteDetail*>(note);
            later && later->content() && attachmentFailure.isEmpty()) {
            for (const std::shared_ptr<QELNoteContent>& part : *later->content()) {
                const auto* media = QELMediaNoteContent::of(part.get());
                if (!media || !media->isUnavailable() || media->notHadBecause().isEmpty())
                    continue;
                attachmentNotHad = QStringLiteral("an attachment of note %1 ('%2')")
                                       .arg(QString::number(note->noteId()), note->title());
                attachmentFailure = media->notHadBecause();
                break;
            }
        }
        // Member by member in the order of their keys, as a QJsonObject
        // prints them, without building one for every note.
        out.beginObject();
        out.member(QStringLiteral("account"),
                   note->accountDetail() ? text(note->accountDetail()->name())
                                         : QJsonValue(QJsonValue::Null));
        out.member(QStringLiteral("attachments"), lines ? QJsonArray() : attachmentsJson(*note));
        out.member(QStringLiteral("created"), InspectJson::date(note->creationDate()));
        out.member(QStringLiteral("folder"),
                   note->folderDetail() ? text(note->folderDetail()->name())
                                        : QJsonValue(QJsonValue::Null));
        out.member(QStringLiteral("id"), InspectJson::id(note->noteId()));
        out.member(QStringLiteral("modified"), InspectJson::date(note->lastModified()));
        out.member(QStringLiteral("passwordProtected"), note->passwordProtected());
        // A note whose text is damaged has none to give, not an empty one.
        if (note->bodyDamaged() && request.exportFolder.isNull())
            unreadable << QStringLiteral("warning: note %1 ('%2') could not be read: %3")
                              .arg(QString::number(note->noteId()), note->title(),
                                   QELCopyNotes::damagedBodyReason());
        if (note->passwordProtected() || note->bodyDamaged())
            out.member(QStringLiteral("text"), QJsonValue(QJsonValue::Null));
        else
            out.memberString(QStringLiteral("text"),
                             lines
                                 ? QELIOS9NoteDetail::plainTextOfLines(lines->joined, lines->count)
                                 : note->plainTextRepresentation());
        out.member(QStringLiteral("title"), text(note->title()));
        out.end();
    }
    out.end();
    out.member(QStringLiteral("reader"), reader->className());
    const int printed = out.finish();
    if (printed != InspectSubcommands::kSucceeded)
        return printed;
    int code = printed;
    for (const QString& line : std::as_const(unreadable))
        InspectSubcommands::fail(line);
    for (const QString& line : std::as_const(notCopied))
        code = InspectSubcommands::fail(line, InspectSubcommands::kWriteFailed);
    if (!attachmentFailure.isEmpty() && code == InspectSubcommands::kSucceeded)
        code = InspectSubcommands::failLookup(attachmentNotHad, attachmentFailure);
    return code;
}

[[maybe_unused]] const bool registered = InspectSubcommands::add({
    QStringLiteral("notes"),
    QStringLiteral("the notes (NoteStore.sqlite with its attachments and notes.sqlite, "
                   "or notes.sqlite / notes.db)"),
    InspectSubcommand::Input::FolderOrBackup,
    true,
    QString(),
    [](QCommandLineParser& parser) {
        parser.addOption({QStringLiteral("text"),
                          QStringLiteral("With --export: plain-text files in place of HTML.")});
    },
    inspectNotes,
});

} // namespace
