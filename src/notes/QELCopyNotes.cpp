// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELCopyNotes.h"

#include <algorithm>
#include <optional>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "AtomicFile.h"
#include "AtomicFileBatch.h"
#include "CopyFailure.h"
#include "LocalizedStrings.h"
#include "Log.h"
#include "QELCopyEndMessage.h"
#include "QELCopyItemBeginEventArgs.h"
#include "QELIOS9NoteDetail.h"
#include "QELMediaNoteContent.h"

namespace {

const QString kHtmlExtension = QStringLiteral("html");
const QString kTextExtension = QStringLiteral("txt");
// Room left in a name for " - Attachments" and a number.
constexpr int kRoomForFolderSuffix = 24;

QString shownTitle(const QELNoteDetail& note)
{
    const QString title = note.title().trimmed();
    return title.isEmpty() ? LocalizedStrings::text(QStringLiteral("UNTITLEDNOTE")) : note.title();
}

} // namespace

QELCopyNotes::QELCopyNotes(QObject* parent)
    : QELCopy(parent)
{
}

QELCopyNotes::~QELCopyNotes() { stopWorkers(); }

int QELCopyNotes::exportOptions() const
{
    std::lock_guard guard(m_mutex);
    return m_exportOptions;
}

void QELCopyNotes::setExportOptions(int options)
{
    std::lock_guard guard(m_mutex);
    m_exportOptions = options;
}

std::shared_ptr<QELNoteDatabaseReader> QELCopyNotes::databaseReader() const
{
    std::lock_guard guard(m_mutex);
    return m_databaseReader.lock();
}

void QELCopyNotes::setDatabaseReader(const std::shared_ptr<QELNoteDatabaseReader>& reader)
{
    std::lock_guard guard(m_mutex);
    m_databaseReader = reader;
}

void QELCopyNotes::setLocale(const QLocale& locale)
{
    std::lock_guard guard(m_mutex);
    m_locale = locale;
}

QVariant QELCopyNotes::itemForNote(const std::shared_ptr<QELNoteDetail>& note)
{
    return QVariant::fromValue(note);
}

QString QELCopyNotes::mediumDate(const QDateTime& date, const QLocale& locale)
{
    if (!date.isValid())
        return {};
    // The locale's long form without the weekday and with short month names.
    static const QRegularExpression kWeekday(QStringLiteral("dddd[,.]?\\s*"));
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.remove(kWeekday);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return locale.toString(date.toLocalTime().date(), format.trimmed());
}

QString QELCopyNotes::baseNameForNote(const QELNoteDetail& note, int options, const QLocale& locale)
{
    const QString title = shownTitle(note);
    if (!(options & (kCreationDate | kModifiedDate)))
        return title;
    const QDateTime date = (options & kCreationDate) ? note.creationDate() : note.lastModified();
    const QString shown = mediumDate(date, locale);
    return shown.isEmpty() ? title : shown + QStringLiteral(" - ") + title;
}

SafePath::UniqueNamer QELCopyNotes::namerForRun(const QString& folder)
{
    SafePath::NameRules rules;
    rules.alsoReplace = QStringLiteral("\\?%:*|\"<>");
    rules.maxBytes = SafePath::kDefaultMaxBytes - kRoomForFolderSuffix;
    return SafePath::UniqueNamer(folder, SafePath::Numbering::Spaced, SafePath::Taken::Both, rules);
}

QELCopyNotes::Result QELCopyNotes::exportNote(QELNoteDetail& note, QELNoteDatabaseReader* reader,
                                              int options, SafePath::UniqueNamer& namer,
                                              const QLocale& locale, QString* path, QString* error)
{
    return exportNote(note, reader, nullptr, nullptr, options, namer, locale, path, error);
}

QELCopyNotes::Result QELCopyNotes::exportNote(QELNoteDetail& note, QELNoteDatabaseReader* reader,
                                              QELNoteDatabaseReader::MediaSession* session,
                                              AtomicFileBatch* files, int options,
                                              SafePath::UniqueNamer& namer, const QLocale& locale,
                                              QString* path, QString* error,
                                              int* attachmentsNotExported,
                                              QStringList* partsNotCopied)
{
    if (attachmentsNotExported)
        *attachmentsNotExported = 0;
    if (partsNotCopied)
        partsNotCopied->clear();
    if (note.passwordProtected()) {
        if (error)
            *error = QStringLiteral("the note is locked");
        return Result::Locked;
    }
    // A note of text alone is written from the lines the list holds. Any
    // other whose media were not read before is written from a copy read for
    // its page alone: an export of thousands of notes keeps none of the
    // bodies it wrote.
    if (note.bodyDamaged()) {
        if (error)
            *error = damagedBodyReason();
        return Result::Unreadable;
    }
    bool unreadable = false;
    const std::optional<QELNoteDatabaseReader::TextLines> lines =
        reader ? reader->linesOfTextOnlyNote(note, session) : std::nullopt;
    const std::unique_ptr<QELNoteDetail> copy =
        reader && !lines ? reader->noteForPage(note, session, &unreadable) : nullptr;
    if (unreadable) {
        if (error)
            *error = QStringLiteral("its text could not be read from the notes database");
        return Result::WriteFailed;
    }
    const QELNoteDetail& written = copy ? *copy : note;
    // A body found damaged as the page is made is no empty note either.
    if (written.bodyDamaged()) {
        if (error)
            *error = damagedBodyReason();
        return Result::Unreadable;
    }
    const bool html = options & kHTML;
    const QString target = namer.claimPath(baseNameForNote(note, options, locale),
                                           html ? kHtmlExtension : kTextExtension,
                                           LocalizedStrings::text(QStringLiteral("UNTITLEDNOTE")));
    if (path)
        *path = target;
    // The namer hands out one plain name that is neither in the folder nor a
    // link there, so the page lands inside the folder: its text is checked,
    // not every folder above it on the disk once per note.
    const QString prefix = namer.folder() + QLatin1Char('/');
    if (target.isEmpty() || !target.startsWith(prefix)
        || !SafePath::isPlainName(target.mid(prefix.size()))) {
        if (error)
            *error = QStringLiteral("no free file name");
        return Result::WriteFailed;
    }
    int notExported = 0;
    const QString attachments = QELMediaNoteContent::attachmentsFolderForPage(target);
    // Without a batch to undo them, pictures written for a page that fails are
    // removed again, unless their folder was there before. A batch undoes its
    // own, so a run's pages need not look.
    const bool attachmentsThere = !files && QFileInfo::exists(attachments);
    // What the page's attachments meet on the disk is their own.
    CopyFailures::clear();
    QString content;
    if (lines)
        content = html
            ? QELIOS9NoteDetail::exportPageOfLines(shownTitle(written), lines->joined, lines->count)
            : QELIOS9NoteDetail::plainTextOfLines(lines->joined, lines->count);
    else
        content = html
            ? written.htmlExportCounting(target, shownTitle(written), &notExported, files)
            : written.plainTextRepresentation();
    if (attachmentsNotExported)
        *attachmentsNotExported = notExported;
    const CopyFailure attachmentFailure = CopyFailures::last();
    if (notExported > 0 && attachmentFailure != CopyFailure::None
        && attachmentFailure != CopyFailure::MissingOnDevice) {
        // A page is written whole with its pictures or not at all: not with
        // a gap where a picture the disk would not take should be.
        if (!files && !attachmentsThere)
            QDir(attachments).removeRecursively();
        if (error)
            *error = (notExported == 1
                          ? QStringLiteral("1 attachment could not be written")
                          : QStringLiteral("%1 attachments could not be written").arg(notExported))
                + QStringLiteral(": ") + QELCopyEndMessage::reasonText(attachmentFailure);
        return Result::WriteFailed;
    }
    QString why;
    if (!(files ? files->write(target, content.toUtf8(), &why, note.lastModified())
                : writeFileAtomically(target, content.toUtf8(), &why, note.lastModified()))) {
        // Pictures without their page are no export either.
        if (html && !files && !attachmentsThere)
            QDir(attachments).removeRecursively();
        if (error)
            *error = why;
        return Result::WriteFailed;
    }
    if (partsNotCopied && notExported > 0)
        *partsNotCopied = partsNotCopiedTexts(note, written, notExported);
    return Result::Written;
}

QString QELCopyNotes::damagedBodyReason()
{
    return QStringLiteral("its text is damaged in the notes database");
}

QString QELCopyNotes::missingPartsText(const QELNoteDetail& note, int count)
{
    const QString title = note.title().trimmed().isEmpty()
        ? LocalizedStrings::text(QStringLiteral("UNTITLEDNOTE"))
        : note.title();
    return Ln("NOTEPICTURESMISSING", count).arg(title);
}

QString QELCopyNotes::notHadPartsText(const QELNoteDetail& note, int count, const QString& cause)
{
    const QString title = note.title().trimmed().isEmpty()
        ? LocalizedStrings::text(QStringLiteral("UNTITLEDNOTE"))
        : note.title();
    return Ln("NOTEPICTURESNOTHAD", count).arg(title, cause);
}

QStringList QELCopyNotes::partsNotCopiedTexts(const QELNoteDetail& note,
                                              const QELNoteDetail& written, int notExported)
{
    // Each cause once, with how many attachments it kept out.
    QList<QPair<QString, int>> notHad;
    int notHadCount = 0;
    if (const auto* detail = dynamic_cast<const QELIOS9NoteDetail*>(&written);
        detail && detail->content()) {
        for (const std::shared_ptr<QELNoteContent>& part : *detail->content()) {
            const QELMediaNoteContent* media = QELMediaNoteContent::of(part.get());
            if (!media || !media->isUnavailable() || media->notHadBecause().isEmpty())
                continue;
            ++notHadCount;
            auto found = std::find_if(notHad.begin(), notHad.end(), [media](const auto& cause) {
                return cause.first == media->notHadBecause();
            });
            if (found == notHad.end())
                notHad.append({media->notHadBecause(), 1});
            else
                ++found->second;
        }
    }
    QStringList texts;
    if (const int missing = notExported - std::min(notHadCount, notExported); missing > 0)
        texts.append(missingPartsText(note, missing));
    for (const auto& [cause, count] : std::as_const(notHad))
        texts.append(notHadPartsText(note, count, cause));
    return texts;
}

QELCopyNotes::RunResult QELCopyNotes::exportEveryNote(const QELNoteDatabaseReader::NoteList& notes,
                                                      QELNoteDatabaseReader* reader,
                                                      QELNoteDatabaseReader::MediaSession* session,
                                                      AtomicFileBatch& files, int options,
                                                      SafePath::UniqueNamer& namer,
                                                      const QLocale& locale)
{
    RunResult run;
    QStringList attachmentFolders;
    // Where each written note's files begin in the batch.
    std::vector<qsizetype> starts;
    std::vector<bool> written;
    for (const std::shared_ptr<QELNoteDetail>& note : notes) {
        starts.push_back(files.placedCount());
        written.push_back(false);
        QString path;
        QString error;
        int missing = 0;
        QStringList partsNotCopied;
        const Result result = exportNote(*note, reader, session, &files, options, namer, locale,
                                         &path, &error, &missing, &partsNotCopied);
        if (!path.isEmpty() && (options & kHTML))
            attachmentFolders << QELMediaNoteContent::attachmentsFolderForPage(path);
        if (result == Result::Locked)
            ++run.locked;
        if (result == Result::Unreadable)
            run.unreadable.append(note);
        if (result == Result::Written) {
            ++run.written;
            written.back() = true;
        }
        if (result == Result::Written && missing > 0)
            run.missingParts.append(partsNotCopied);
        if (result == Result::WriteFailed) {
            run.failedNote = note;
            run.failedPath = path;
            run.error = error;
            break;
        }
    }
    // A page that did not reach the disk (moved away meanwhile, refused) is
    // no page; every other stays and counts.
    if (!files.commit(&run.notSavedBecause)) {
        run.saved = false;
        for (const AtomicFileBatch::Lost& file : files.lost()) {
            const auto after = std::upper_bound(starts.begin(), starts.end(), file.index);
            if (after == starts.begin())
                continue;
            const size_t note = size_t(std::prev(after) - starts.begin());
            if (written[note]) {
                written[note] = false;
                --run.written;
            }
        }
    }
    // An attachments folder left empty (its pictures did not fit, or the
    // pages were undone) goes: rmdir takes only an empty one.
    for (const QString& folder : std::as_const(attachmentFolders))
        QDir().rmdir(folder);
    return run;
}

void QELCopyNotes::startCopy()
{
    QELCopy::startCopy();
    std::shared_ptr<QELNoteDatabaseReader> reader;
    int options = kHTML;
    QLocale locale;
    {
        std::lock_guard guard(m_mutex);
        reader = m_databaseReader.lock();
        options = m_exportOptions;
        locale = m_locale;
    }
    _startWorker([this, reader, options, locale] { _copyNotes(reader, options, locale); });
}

void QELCopyNotes::_copyNotes(std::shared_ptr<QELNoteDatabaseReader> reader, int options,
                              QLocale locale)
{
    // A run replaced by this one stops after the note it is writing.
    std::lock_guard run(m_runMutex);
    const QString folder = baseCopyPath();
    if (!_destinationUsable(folder)) {
        _callAllItemsCopiedDelegate();
        return;
    }
    SafePath::UniqueNamer namer = namerForRun(folder);
    // The store is opened once for the run, and the pages synced once at its end.
    const std::unique_ptr<QELNoteDatabaseReader::MediaSession> session =
        reader ? reader->openMediaSession() : nullptr;
    AtomicFileBatch files;
    while (const std::optional<QVariant> next = _getNextItemFromQueue()) {
        _itemFilesBegin(files);
        const auto note = next->value<std::shared_ptr<QELNoteDetail>>();
        if (!note) {
            _itemCouldNotBeCopied();
            continue;
        }
        QELCopyItemBeginEventArgs args;
        args.setItemDescription(note->title());
        args.setSenderClass(typeid(QELCopyNotes));
        _callOnItemCopyBeginEventWith(args);
        QString path;
        QString error;
        int attachmentsNotExported = 0;
        QStringList partsNotCopied;
        const Result result = folder.isEmpty()
            ? Result::WriteFailed
            : exportNote(*note, reader.get(), session.get(), &files, options, namer, locale, &path,
                         &error, &attachmentsNotExported, &partsNotCopied);
        // A page's attachments folder that ends the run empty (its pictures
        // did not fit, or the pages were undone) goes again.
        if (!path.isEmpty() && (options & kHTML))
            _madeFolder(QELMediaNoteContent::attachmentsFolderForPage(path));
        if (result == Result::Locked) {
            // Left on the device on purpose: its text cannot be read here.
            _itemSkipped("LOCKEDNOTESLEFTOUT");
        } else if (result == Result::Unreadable) {
            qCWarning(lcOrvane).noquote() << "A note was not copied:" << error;
            _itemCouldNotBeCopied(CopyFailure::DamagedOnDevice);
        } else if (result != Result::Written) {
            qCWarning(lcOrvane).noquote()
                << "A note was not copied to" << (path.isEmpty() ? folder : path) << ":" << error;
            _itemCouldNotBeCopied();
        }
        // A page written without attachments the device no longer has (or
        // whose data is broken, or that could not be copied out of the
        // backup) is a note copied with parts missing, told as such at the
        // end with the cause; it is no failed note. A page not written is
        // one item not copied.
        if (result == Result::Written && attachmentsNotExported > 0) {
            qCWarning(lcOrvane).noquote()
                << attachmentsNotExported << "attachments of a note could not be exported:" << path;
            for (const QString& text : std::as_const(partsNotCopied))
                _partsMissing(text);
        }
    }
    // What was written stays, also after a cancel; a page another program
    // moved away meanwhile, or one the disk refused, is no copy.
    _commitRunFiles(files);
    _callAllItemsCopiedDelegate();
}
