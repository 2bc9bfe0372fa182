// SPDX-License-Identifier: GPL-3.0-or-later
// The notes export: file names, HTML with its attachments, text, locked
// notes, and a restart while a run is writing.
#include <cerrno>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include "AtomicFileBatch.h"
#include "CopyFailure.h"
#include "FailingLookupSource.h"
#include "FolderBackupFileSource.h"
#include "Gate.h"
#include "HtmlReading.h"
#include "LocalizedStrings.h"
#include "Locations.h"
#include "NotesTestSupport.h"
#include "QELCopyEndMessage.h"
#include "QELCopyNotes.h"
#include "QELCopyOutcome.h"
#include "QELIOS9NoteDataReader.h"
#include "QELIOS9NoteDatabaseReader.h"
#include "QELIOS9NoteDetail.h"
#include "QELLegacyNoteDetail.h"
#include "QELMediaNoteContent.h"
#include "QELSQLiteDatabase.h"
#include "RecordingCopyDelegate.h"
#include "SmallDisk.h"
#include "TextEscaping.h"

using namespace NotesTest;

namespace {

const QLocale kBritish(QLocale::English, QLocale::UnitedKingdom);

std::shared_ptr<QELLegacyNoteDetail> legacy(const QString& title, const QString& text = QString())
{
    auto note = std::make_shared<QELLegacyNoteDetail>();
    note->setTitle(title);
    note->setText(text.isNull() ? title : text);
    note->setCreationDate(utc(2024, 3, 5));
    note->setLastModified(utc(2024, 4, 6));
    return note;
}

QStringList filesIn(const QString& folder)
{
    QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// Starts an HTML copy of `items` read by `reader` into `folder`, told to
// `delegate`; the caller waits for its end.
void startHtmlCopy(QELCopyNotes& job, RecordingCopyDelegate& delegate,
                   const std::shared_ptr<QELNoteDatabaseReader>& reader, const QString& folder,
                   const QVariantList& items)
{
    job.setDelegate(&delegate);
    job.setExportOptions(QELCopyNotes::kHTML);
    job.setDatabaseReader(reader);
    job.setBaseCopyPath(folder);
    job.setItemQueue(items);
    job.startCopy();
}

// A backup whose one note shows one picture between its first line and "end";
// the picture is an upright PNG unless other bytes are given.
bool writeNoteWithPicture(const QString& backup, const QString& title, const QString& firstLine,
                          const QString& fileName = QStringLiteral("shot.png"),
                          const std::optional<QByteArray>& bytes = std::nullopt)
{
    using namespace NoteStoreFixture;
    Store store;
    store.accounts = {{1, QStringLiteral("iCloud")}};
    Note n;
    n.key = 10;
    n.title = title;
    n.account = 1;
    n.body = noteBody(firstLine + QLatin1Char('\n') + objectReplacement() + QStringLiteral("\nend"),
                      {{identifier(1), QStringLiteral("public.png")}});
    store.notes = {n};
    store.attachments = {{20, identifier(1), QStringLiteral("public.png"), 21, 0, 96, 64}};
    store.media = {{21, identifier(2), fileName}};
    return writeNoteStore(QDir(backup).filePath(QStringLiteral("NoteStore.sqlite")), store)
        && writeFile(
               QDir(backup).filePath(QStringLiteral("Media/%1/%2").arg(identifier(2), fileName)),
               bytes ? *bytes : encoded(uprightPicture(), "png"));
}

QStringList exportAll(const QELNoteDatabaseReader::NoteList& notes, const QString& folder,
                      int options, QELNoteDatabaseReader* reader = nullptr)
{
    SafePath::UniqueNamer namer = QELCopyNotes::namerForRun(folder);
    QStringList results;
    for (const auto& note : notes) {
        QString path;
        QString error;
        const auto result =
            QELCopyNotes::exportNote(*note, reader, options, namer, kBritish, &path, &error);
        results.append(result == QELCopyNotes::Result::Written ? QFileInfo(path).fileName()
                                                               : QStringLiteral("-"));
    }
    return results;
}

} // namespace

TEST(NotesCopyTest, FileNamesNeverReplaceAFile)
{
    QTemporaryDir dir;
    const QELNoteDatabaseReader::NoteList two{legacy(QStringLiteral("Shopping")),
                                              legacy(QStringLiteral("Shopping"))};
    EXPECT_EQ(exportAll(two, dir.path(), QELCopyNotes::kHTML),
              QStringList({"Shopping.html", "Shopping 1.html"}));
    EXPECT_EQ(exportAll(two, dir.path(), QELCopyNotes::kHTML),
              QStringList({"Shopping 2.html", "Shopping 3.html"}));

    struct Case {
        const char* title;
        int options;
        const char* name;
    };
    const QList<Case> cases{
        {"Plan: A?", QELCopyNotes::kHTML, "Plan_ A_.html"},
        {"a/b", 0, "a_b.txt"},
        {"", QELCopyNotes::kHTML, "Untitled Note.html"},
        {"  ", 0, "Untitled Note.txt"},
        {"../../up", 0, "___.._up.txt"},
        {"Dated", QELCopyNotes::kCreationDate | QELCopyNotes::kModifiedDate,
         "5 Mar 2024 - Dated.txt"},
        {"Changed", QELCopyNotes::kModifiedDate, "6 Apr 2024 - Changed.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        QTemporaryDir empty;
        EXPECT_EQ(exportAll({legacy(QString::fromUtf8(c.title), QStringLiteral("x"))}, empty.path(),
                            c.options),
                  QStringList({QString::fromUtf8(c.name)}));
        EXPECT_EQ(filesIn(empty.path()), QStringList({QString::fromUtf8(c.name)}));
    }
}

TEST(NotesCopyTest, HtmlExportLinksAttachmentsThatExist)
{
    QTemporaryDir backup;
    ASSERT_TRUE(writeNoteWithPicture(backup.path(), QStringLiteral("Trip: day #1"),
                                     QStringLiteral("Trip")));
    FolderBackupFileSource source(backup.path());
    QELIOS9NoteDatabaseReader reader(source.GetPathToDataOfType(4), QString());
    reader.setDeviceBackup(&source);
    const auto notes = reader.getAllNotes();
    ASSERT_EQ(notes.size(), 1);

    QTemporaryDir out;
    EXPECT_EQ(exportAll(notes, out.path(), QELCopyNotes::kHTML, &reader),
              QStringList({"Trip_ day #1.html"}));
    const QString page = readFile(out.filePath(QStringLiteral("Trip_ day #1.html")));
    static const QRegularExpression kSources(QStringLiteral("src=\"([^\"]+)\""));
    QStringList sources;
    for (const auto& match : kSources.globalMatch(page))
        sources.append(match.captured(1));
    ASSERT_EQ(sources.size(), 1) << qPrintable(page);
    // The link resolves, relative to the page, to the copied picture.
    const QUrl resolved = QUrl::fromLocalFile(out.filePath(QStringLiteral("Trip_ day #1.html")))
                              .resolved(QUrl(sources.first()));
    EXPECT_EQ(readFile(resolved.toLocalFile()),
              readFile(out.filePath(QStringLiteral("Trip_ day #1 - Attachments/1.png"))));
    EXPECT_FALSE(readFile(resolved.toLocalFile()).isEmpty());
    // The picture is dated with its note, as the page is.
    ASSERT_TRUE(notes.first()->lastModified().isValid());
    EXPECT_EQ(QFileInfo(resolved.toLocalFile()).lastModified().toUTC(),
              notes.first()->lastModified().toUTC());
    EXPECT_EQ(QFileInfo(out.filePath(QStringLiteral("Trip_ day #1.html"))).lastModified().toUTC(),
              notes.first()->lastModified().toUTC());

    // Plain text: the words, no attachments folder.
    QTemporaryDir text;
    EXPECT_EQ(exportAll(notes, text.path(), 0, &reader), QStringList({"Trip_ day #1.txt"}));
    EXPECT_EQ(filesIn(text.path()), QStringList({"Trip_ day #1.txt"}));
    EXPECT_EQ(readFile(text.filePath(QStringLiteral("Trip_ day #1.txt"))),
              QByteArray("Trip\n\nend"));
}

// Every page says what it is written in and closes what it opens: a browser
// that fell back to its legacy encoding would show "â‚¬" for "€".
TEST(NotesCopyTest, HtmlPagesDeclareTheirEncodingAndAreWellFormed)
{
    using namespace NoteStoreFixture;
    QTemporaryDir backup;
    Store store;
    store.accounts = {{1, QStringLiteral("iCloud")}};
    Note n;
    n.key = 10;
    n.title = QStringLiteral("Pastéis");
    n.account = 1;
    n.body = noteBody(QStringLiteral("Pastéis\n€ 3,50 <each>\nnata"));
    store.notes = {n};
    ASSERT_TRUE(writeNoteStore(backup.filePath(QStringLiteral("NoteStore.sqlite")), store));
    FolderBackupFileSource source(backup.path());
    QELIOS9NoteDatabaseReader reader(source.GetPathToDataOfType(4), QString());
    reader.setDeviceBackup(&source);
    QELNoteDatabaseReader::NoteList notes = reader.getAllNotes();
    ASSERT_EQ(notes.size(), 1);
    notes.append(legacy(QStringLiteral("Café"), QStringLiteral("€ 2\nPastéis")));

    QTemporaryDir out;
    ASSERT_EQ(exportAll(notes, out.path(), QELCopyNotes::kHTML, &reader),
              QStringList({"Pastéis.html", "Café.html"}));
    const std::vector<std::pair<QString, QStringList>> pages = {
        {QStringLiteral("Pastéis.html"), {"€ 3,50 <each>", "nata"}},
        {QStringLiteral("Café.html"), {"€ 2", "Pastéis"}},
    };
    for (const auto& [name, words] : pages) {
        SCOPED_TRACE(name.toStdString());
        const HtmlReading page = readHtmlFile(out.filePath(name));
        ASSERT_TRUE(page.error.isEmpty()) << page.error.toStdString();
        EXPECT_TRUE(page.declared);
        EXPECT_EQ(page.encoding, QStringLiteral("utf-8"));
        EXPECT_TRUE(page.hasHead);
        EXPECT_EQ(page.unbalanced, QStringList()) << page.unbalanced.join(", ").toStdString();
        EXPECT_EQ(page.title, QFileInfo(name).completeBaseName());
        for (const QString& word : words)
            EXPECT_TRUE(page.text.contains(word)) << page.text.toStdString();
    }
}

// A disk that will not take a note's picture gets neither the page nor its
// attachments folder: a page is whole with its pictures or not there.
TEST(NotesCopyTest, APageIsWrittenWithItsPicturesOrNotAtAll)
{
    QTemporaryDir backup;
    ASSERT_TRUE(writeNoteWithPicture(backup.path(), QStringLiteral("Lisbon trip"),
                                     QStringLiteral("Lisbon")));
    FolderBackupFileSource source(backup.path());
    QELIOS9NoteDatabaseReader reader(source.GetPathToDataOfType(4), QString());
    reader.setDeviceBackup(&source);
    const auto notes = reader.getAllNotes();
    ASSERT_EQ(notes.size(), 1);

    // The picture is read off the backup first; the disk fills up with it.
    reader.extractMediaForNote(*notes[0]);
    QTemporaryDir out;
    SafePath::UniqueNamer namer = QELCopyNotes::namerForRun(out.path());
    QString path;
    QString error;
    QELCopyNotes::Result result;
    {
        const CopyFailures::ScopedInjectedWriteFailure full(ENOSPC, 16);
        result = QELCopyNotes::exportNote(*notes[0], nullptr, QELCopyNotes::kHTML, namer, kBritish,
                                          &path, &error);
    }
    EXPECT_EQ(result, QELCopyNotes::Result::WriteFailed);
    EXPECT_EQ(error, QStringLiteral("1 attachment could not be written: the disk is full"));
    EXPECT_EQ(filesIn(out.path()), QStringList());
}

// The job on a disk that fills up with a note's picture: the note is not
// copied, and neither its page nor its attachments folder is left.
TEST(NotesCopyTest, TheJobOnAFullDiskLeavesNoAttachmentsFolder)
{
    QTemporaryDir backup;
    ASSERT_TRUE(writeNoteWithPicture(backup.path(), QStringLiteral("Lisbon trip"),
                                     QStringLiteral("Lisbon")));
    FolderBackupFileSource source(backup.path());
    auto reader =
        std::make_shared<QELIOS9NoteDatabaseReader>(source.GetPathToDataOfType(4), QString());
    reader->setDeviceBackup(&source);
    const auto notes = reader->getAllNotes();
    ASSERT_EQ(notes.size(), 1);
    for (const bool realDisk : {false, true}) {
        SCOPED_TRACE(realDisk ? "a small disk, full" : "a write failure of a full disk");
        QTemporaryDir out;
        QString folder = out.path();
        std::unique_ptr<SmallDisk> disk;
        std::optional<CopyFailures::ScopedInjectedWriteFailure> full;
        if (realDisk) {
            disk = std::make_unique<SmallDisk>(out.filePath(QStringLiteral("small")), 256 * 1024);
            if (!disk->mounted()) {
                std::cout << "skipped: " << SmallDisk::kNotMounted << '\n';
                continue;
            }
            // Room for the page, not for its picture.
            ASSERT_TRUE(disk->fillLeaving(4096));
            folder = disk->path();
        } else {
            full.emplace(ENOSPC, 16);
        }
        RecordingCopyDelegate delegate;
        QELCopyNotes job;
        startHtmlCopy(job, delegate, reader, folder, {QELCopyNotes::itemForNote(notes.first())});
        ASSERT_TRUE(delegate.waitForAllItemsCopied());
        full.reset();
        EXPECT_EQ(
            QELCopyEndMessage::topLine(job.outcome(), QStringLiteral("done")) + '|'
                + QELCopyEndMessage::detail(job.outcome()),
            QStringLiteral("Nothing was copied|1 item could not be copied: the disk holding %1 is "
                           "full")
                .arg(folder));
        QStringList left = filesIn(folder);
        left.removeAll(QStringLiteral(".filler"));
        EXPECT_EQ(left, QStringList());
    }
}

TEST(NotesCopyTest, TheJobWritesTheQueueAndCountsLockedNotes)
{
    QTemporaryDir dir;
    auto locked = legacy(QStringLiteral("Secret"));
    locked->setPasswordProtected(true);
    RecordingCopyDelegate delegate;
    QELCopyNotes job;
    job.setDelegate(&delegate);
    job.setLocale(kBritish);
    job.setExportOptions(QELCopyNotes::kHTML);
    job.setBaseCopyPath(dir.path());
    job.setItemQueue({QELCopyNotes::itemForNote(legacy(QStringLiteral("One"))),
                      QELCopyNotes::itemForNote(locked),
                      QELCopyNotes::itemForNote(legacy(QStringLiteral("Two")))});
    job.startCopy();
    ASSERT_TRUE(delegate.waitForAllItemsCopied());
    EXPECT_EQ(delegate.order(),
              QStringList({"begin One", "begin Secret", "begin Two", "all done"}));
    // Left on the device on purpose, and named: not a failure.
    EXPECT_EQ(job.failedItemCount(), 0u);
    EXPECT_EQ(job.outcome().copied, 2u);
    EXPECT_EQ(job.outcome().skippedItems, 1u);
    EXPECT_EQ(QELCopyEndMessage::detail(job.outcome()), Ln("LOCKEDNOTESLEFTOUT", 1));
    EXPECT_EQ(filesIn(dir.path()), QStringList({"One.html", "Two.html"}));
}

// A note whose text is read only once the test lets it: holds a run at its
// first note.
class HeldNote : public QELLegacyNoteDetail {
public:
    QString plainTextRepresentation() const override
    {
        reached->open();
        release->waitOpen();
        return QELLegacyNoteDetail::plainTextRepresentation();
    }
    std::shared_ptr<Gate> reached = std::make_shared<Gate>();
    std::shared_ptr<Gate> release = std::make_shared<Gate>();
};

TEST(NotesCopyTest, ARestartNeverLetsTwoRunsWriteOneQueue)
{
    QTemporaryDir dir;
    auto held = std::make_shared<HeldNote>();
    held->setTitle(QStringLiteral("First0"));
    held->setText(QStringLiteral("First0"));
    QVariantList first{QELCopyNotes::itemForNote(held)};
    for (int i = 1; i < 40; ++i)
        first.append(QELCopyNotes::itemForNote(legacy(QStringLiteral("First%1").arg(i))));
    QVariantList second;
    for (int i = 0; i < 3; ++i)
        second.append(QELCopyNotes::itemForNote(legacy(QStringLiteral("Second%1").arg(i))));
    RecordingCopyDelegate delegate;
    {
        QELCopyNotes job;
        job.setDelegate(&delegate);
        job.setExportOptions(0);
        job.setBaseCopyPath(dir.path());
        job.setItemQueue(first);
        job.startCopy();
        // The first run is writing its first note when it is cancelled and
        // the second run starts; it finishes that note and stops.
        ASSERT_TRUE(held->reached->waitOpen());
        job.cancelCopy();
        job.setItemQueue(second);
        job.startCopy();
        held->release->open();
        ASSERT_TRUE(delegate.waitForAllItemsCopied());
    } // the job's end waits for both runs' workers
    QStringList expected{QStringLiteral("First0.txt")};
    for (int i = 0; i < 3; ++i)
        expected.append(QStringLiteral("Second%1.txt").arg(i));
    // No note of the first queue after the one it was writing, and none
    // written twice (a second copy would be numbered "<title> 1.txt").
    EXPECT_EQ(filesIn(dir.path()), expected);
}

// The export job copies a PDF beside its page and links it; a table it cannot
// carry is told at the end as a part of the note missing.
TEST(NotesCopyTest, TheJobCopiesOtherFilesAndCountsWhatItCouldNotExport)
{
    using namespace NoteStoreFixture;
    QTemporaryDir backup;
    const QString F = objectReplacement();
    Store store;
    store.accounts = {{1, QStringLiteral("iCloud")}};
    Note n;
    n.key = 10;
    n.title = QStringLiteral("Tickets");
    n.account = 1;
    n.body = noteBody(QStringLiteral("Tickets\n") + F + QStringLiteral("\n") + F,
                      {{identifier(1), QStringLiteral("com.adobe.pdf")},
                       {identifier(3), QStringLiteral("com.apple.notes.table")}});
    store.notes = {n};
    store.attachments = {{20, identifier(1), QStringLiteral("com.adobe.pdf"), 21, 0, 0, 0},
                         {22, identifier(3), QStringLiteral("com.apple.notes.table"), 0, 0, 0, 0}};
    store.media = {{21, identifier(2), QStringLiteral("ticket.pdf")}};
    ASSERT_TRUE(writeNoteStore(backup.filePath(QStringLiteral("NoteStore.sqlite")), store));
    const QByteArray pdf("%PDF-1.4\n1 0 obj <<>> endobj\ntrailer <<>>\n%%EOF\n");
    ASSERT_TRUE(
        writeFile(backup.filePath(QStringLiteral("Media/%1/ticket.pdf").arg(identifier(2))), pdf));
    FolderBackupFileSource source(backup.path());
    auto reader =
        std::make_shared<QELIOS9NoteDatabaseReader>(source.GetPathToDataOfType(4), QString());
    reader->setDeviceBackup(&source);
    const auto notes = reader->getAllNotes();
    ASSERT_EQ(notes.size(), 1);

    QTemporaryDir out;
    RecordingCopyDelegate delegate;
    QELCopyNotes job;
    startHtmlCopy(job, delegate, reader, out.path(), {QELCopyNotes::itemForNote(notes.first())});
    ASSERT_TRUE(delegate.waitForAllItemsCopied());
    // The note was written: the table is a part of it missing, not a failed note.
    EXPECT_EQ(job.failedItemCount(), 0u);
    EXPECT_EQ(job.outcome().copied, 1u);
    EXPECT_EQ(QELCopyEndMessage::detail(job.outcome()),
              QStringLiteral("1 picture or attachment of 'Tickets' is missing on the device"));
    const QByteArray page = readFile(out.filePath(QStringLiteral("Tickets.html")));
    EXPECT_TRUE(page.contains("<a href=\"Tickets%20-%20Attachments/1.pdf\">ticket.pdf</a>"))
        << page.constData();
    EXPECT_EQ(readFile(out.filePath(QStringLiteral("Tickets - Attachments/1.pdf"))), pdf);
}

// A store that can no longer be read when the notes are written (gone, or
// damaged since the list was read) writes no page of a title over nothing:
// each note with text is a note not copied, and says why.
TEST(NotesCopyTest, NotesWhoseStoreCannotBeReadAnyMoreAreNotWrittenEmpty)
{
    using namespace NoteStoreFixture;
    const struct {
        const char* name;
        std::function<bool(const QString& store)> spoil;
    } cases[] = {
        {"gone", [](const QString& path) { return QFile::remove(path); }},
        {"overwritten",
         [](const QString& path) {
             QFile file(path);
             return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
                 && file.write(QByteArray(4096, 'x')) == 4096;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir backup;
        Store store;
        store.accounts = {{1, QStringLiteral("iCloud")}};
        Note plain;
        plain.key = 10;
        plain.title = QStringLiteral("Plain");
        plain.account = 1;
        plain.body = noteBody(QStringLiteral("Plain\nsecond line"));
        Note pictured = plain;
        pictured.key = 11;
        pictured.title = QStringLiteral("Pictured");
        pictured.body = noteBody(QStringLiteral("Pictured\n") + objectReplacement(),
                                 {{identifier(1), QStringLiteral("public.jpeg")}});
        store.notes = {plain, pictured};
        ASSERT_TRUE(writeNoteStore(backup.filePath(QStringLiteral("NoteStore.sqlite")), store));
        FolderBackupFileSource source(backup.path());
        const QString database = source.GetPathToDataOfType(4);
        auto reader = std::make_shared<QELIOS9NoteDatabaseReader>(database, QString());
        reader->setDeviceBackup(&source);
        const auto notes = reader->getAllNotes();
        ASSERT_EQ(notes.size(), 2);
        ASSERT_TRUE(c.spoil(database));

        QTemporaryDir out;
        RecordingCopyDelegate delegate;
        QELCopyNotes job;
        startHtmlCopy(job, delegate, reader, out.path(),
                      {QELCopyNotes::itemForNote(notes[0]), QELCopyNotes::itemForNote(notes[1])});
        ASSERT_TRUE(delegate.waitForAllItemsCopied());
        EXPECT_EQ(job.failedItemCount(), 2u);
        EXPECT_EQ(job.outcome().copied, 0u);
        EXPECT_EQ(filesIn(out.path()), QStringList());
    }
}

// Pictures the backup no longer holds leave a note copied without them: the
// end tells how many pictures are missing and counts no note as failed, since
// every page was written.
TEST(NotesCopyTest, NotesWithMissingPicturesAreCopiedWithThePicturesMissing)
{
    using namespace NoteStoreFixture;
    QTemporaryDir backup;
    const QString F = objectReplacement();
    Store store;
    store.accounts = {{1, QStringLiteral("iCloud")}};
    // "Lisbon" has two pictures, one of them in the backup; "Porto" one, gone;
    // "Faro" has its one picture.
    const struct {
        qint64 key;
        const char* title;
        QList<int> pictures;
    } notes[] = {{10, "Lisbon", {1, 2}}, {11, "Porto", {3}}, {12, "Faro", {4}}};
    for (const auto& spec : notes) {
        Note n;
        n.key = spec.key;
        n.title = QString::fromUtf8(spec.title);
        n.account = 1;
        QString text = n.title;
        QList<Attachment> attachments;
        for (const int p : spec.pictures) {
            text += QStringLiteral("\n") + F;
            attachments.append({identifier(p), QStringLiteral("public.png")});
            store.attachments.append(
                {100 + p, identifier(p), QStringLiteral("public.png"), 200 + p, 0, 96, 64});
            store.media.append({200 + p, identifier(50 + p), QStringLiteral("shot.png")});
        }
        n.body = noteBody(text, attachments);
        store.notes.append(n);
    }
    ASSERT_TRUE(writeNoteStore(backup.filePath(QStringLiteral("NoteStore.sqlite")), store));
    for (const int present : {1, 4})
        ASSERT_TRUE(writeFile(
            backup.filePath(QStringLiteral("Media/%1/shot.png").arg(identifier(50 + present))),
            encoded(uprightPicture(), "png")));
    FolderBackupFileSource source(backup.path());
    auto reader =
        std::make_shared<QELIOS9NoteDatabaseReader>(source.GetPathToDataOfType(4), QString());
    reader->setDeviceBackup(&source);
    const auto read = reader->getAllNotes();
    ASSERT_EQ(read.size(), 3);

    QTemporaryDir out;
    RecordingCopyDelegate delegate;
    QELCopyNotes job;
    QVariantList queue;
    for (const auto& note : read)
        queue.append(QELCopyNotes::itemForNote(note));
    startHtmlCopy(job, delegate, reader, out.path(), queue);
    ASSERT_TRUE(delegate.waitForAllItemsCopied());
    const QELCopyOutcome outcome = job.outcome();
    EXPECT_EQ(outcome.failed, 0u);
    EXPECT_EQ(outcome.copied, 3u);
    EXPECT_EQ(outcome.skippedItems, 0u);
    EXPECT_TRUE(outcome.finishedRightly());
    // Each note is named with what it lacks.
    EXPECT_EQ(QELCopyEndMessage::detail(outcome),
              QStringLiteral("1 picture or attachment of 'Lisbon' is missing on the device; 1 "
                             "picture or attachment of 'Porto' is missing on the device"));
    for (const char* page : {"Lisbon.html", "Porto.html", "Faro.html"})
        EXPECT_TRUE(QFileInfo::exists(out.filePath(QString::fromUtf8(page)))) << page;
}

// A picture the backup holds but that could not be copied out of it (a
// damaged file of an encrypted backup) is never told as missing: the note's
// page says in its place that it could not be had and why, beside the one the
// backup lacks ("not in the backup"); the copy's page says the same, and its
// end names the true cause of each.
TEST(NotesCopyTest, APictureThatCouldNotBeHadIsToldWithItsCauseNotAsMissing)
{
    using namespace NoteStoreFixture;
    QTemporaryDir backup;
    const QString F = objectReplacement();
    const QString cause = QStringLiteral("the backup's copy of it is damaged");
    Store store;
    store.accounts = {{1, QStringLiteral("iCloud")}};
    Note n;
    n.key = 10;
    n.title = QStringLiteral("Lisbon");
    n.account = 1;
    QString text = n.title;
    QList<Attachment> attachments;
    const QStringList names{"kept.png", "damaged.png", "gone.png"};
    for (int p = 1; p <= 3; ++p) {
        text += QStringLiteral("\n") + F;
        attachments.append({identifier(p), QStringLiteral("public.png")});
        store.attachments.append(
            {100 + p, identifier(p), QStringLiteral("public.png"), 200 + p, 0, 96, 64});
        store.media.append({200 + p, identifier(50 + p), names[p - 1]});
    }
    n.body = noteBody(text, attachments);
    store.notes.append(n);
    ASSERT_TRUE(writeNoteStore(backup.filePath(QStringLiteral("NoteStore.sqlite")), store));
    for (const int present : {1, 2})
        ASSERT_TRUE(writeFile(
            backup.filePath(
                QStringLiteral("Media/%1/%2").arg(identifier(50 + present), names[present - 1])),
            encoded(uprightPicture(), "png")));
    FailingLookupSource source(backup.path(), {}, cause, {QStringLiteral("damaged.png")});
    auto reader =
        std::make_shared<QELIOS9NoteDatabaseReader>(source.GetPathToDataOfType(4), QString());
    reader->setDeviceBackup(&source);
    const auto read = reader->getAllNotes();
    ASSERT_EQ(read.size(), 1);

    const QString damaged =
        QStringLiteral("Picture could not be copied out of the backup: damaged.png (") + cause
        + ")";
    const QString gone = QStringLiteral("Picture not in the backup: gone.png");
    // The page the view shows.
    ASSERT_TRUE(reader->extractMediaForNote(*read[0]));
    const QString page = read[0]->htmlRepresentationWithTitle(QStringLiteral("Lisbon"));
    EXPECT_EQ(page.count(QStringLiteral("<img ")), 1) << page.toStdString();
    EXPECT_TRUE(page.contains(TextEscaping::htmlText(damaged))) << page.toStdString();
    EXPECT_TRUE(page.contains(TextEscaping::htmlText(gone))) << page.toStdString();

    // The copy, of a note read afresh for its page.
    const auto again = reader->getAllNotes();
    ASSERT_EQ(again.size(), 1);
    QTemporaryDir out;
    RecordingCopyDelegate delegate;
    QELCopyNotes job;
    startHtmlCopy(job, delegate, reader, out.path(), {QELCopyNotes::itemForNote(again[0])});
    ASSERT_TRUE(delegate.waitForAllItemsCopied());
    const QELCopyOutcome outcome = job.outcome();
    EXPECT_EQ(outcome.failed, 0u);
    EXPECT_EQ(outcome.copied, 1u);
    EXPECT_EQ(QELCopyEndMessage::detail(outcome),
              QStringLiteral("1 picture or attachment of 'Lisbon' is missing on the device; 1 "
                             "picture or attachment of 'Lisbon' could not be copied out of the "
                             "backup: ")
                  + cause);
    QFile written(out.filePath(QStringLiteral("Lisbon.html")));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QString exported = QString::fromUtf8(written.readAll());
    EXPECT_EQ(exported.count(QStringLiteral("<img ")), 1) << exported.toStdString();
    EXPECT_TRUE(exported.contains(TextEscaping::htmlText(damaged))) << exported.toStdString();
    EXPECT_TRUE(exported.contains(TextEscaping::htmlText(gone))) << exported.toStdString();
}

// An export of everything stops at the first note it cannot write and keeps
// what it wrote before, but only pages that could be saved count as written:
// when the run's files cannot be saved they are removed, and no note was.
TEST(NotesCopyTest, AnExportOfEverythingCountsOnlySavedPages)
{
    struct Case {
        const char* name;
        bool secondPageFails;
        bool savingFails;
        qint64 written;
        QStringList files;
    };
    const Case cases[] = {
        {"the second page fails", true, false, 1, {"One.txt"}},
        // Another file of the run gone by its end takes no page with it.
        {"the second page fails and another file went", true, true, 1, {"One.txt"}},
        {"every page is written and another file went", false, true, 2, {"One.txt", "Two.txt"}},
        {"every page is written and saved", false, false, 2, {"One.txt", "Two.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir out;
        AtomicFileBatch files;
        if (c.savingFails) {
            // A file of the run that is gone by its end: not all is saved.
            const QString gone = out.filePath(QStringLiteral("gone.txt"));
            ASSERT_TRUE(files.write(gone, "x"));
            ASSERT_TRUE(QFile::remove(gone));
        }
        SafePath::UniqueNamer namer = QELCopyNotes::namerForRun(out.path());
        QELCopyNotes::RunResult run;
        {
            // The disk takes the first page's three bytes and no more.
            std::optional<CopyFailures::ScopedInjectedWriteFailure> full;
            if (c.secondPageFails)
                full.emplace(ENOSPC, 3);
            run = QELCopyNotes::exportEveryNote(
                {legacy(QStringLiteral("One")), legacy(QStringLiteral("Two"))}, nullptr, nullptr,
                files, 0, namer, kBritish);
        }
        EXPECT_EQ(run.written, c.written);
        EXPECT_EQ(run.saved, !c.savingFails);
        EXPECT_EQ(run.failedNote != nullptr, c.secondPageFails);
        if (run.failedNote) {
            EXPECT_EQ(run.failedNote->title(), QStringLiteral("Two"));
        }
        EXPECT_EQ(filesIn(out.path()), c.files);
    }
}

// The list's read decodes every body for its summary; a body of text lines
// alone is not decoded again for its page, which is made from the summary,
// nor for its text, which is the summary's. Whatever the body, the page and
// the text are what decoding the body the export reads gives, and that body
// is the one the note's page shows.
TEST(NotesCopyTest, PagesOfNotesAreWhatTheirBodiesDecodeTo)
{
    using namespace NoteStoreFixture;
    // A body of the given text bytes, with one attribute run of `run`'s bytes.
    auto rawBody = [](const QByteArray& text, const QByteArray& run) {
        ProtoWriter note;
        note.bytes(2, text).bytes(5, run);
        ProtoWriter document;
        document.varint(1, 0).varint(2, 0).message(3, note);
        ProtoWriter body;
        body.varint(1, 0).message(2, document);
        return compress(body.data());
    };
    const QByteArray plainRun = ProtoWriter().varint(1, 4).data();
    const QString picture = QStringLiteral("public.jpeg");
    const QString fffc = objectReplacement();
    struct Case {
        const char* what;
        QByteArray body;
        // The body the export reads is in a row of its own that the note
        // names, and another row whose note is unknown comes first.
        bool laterRowNamesTheNote = false;
        bool linkedFromTheNote = false;
        // Whether the list's read knows the body for text alone.
        bool textAlone = true;
    };
    const Case cases[] = {
        {"lines with markup", noteBody(QStringLiteral("Shopping\nmilk & <eggs>\n\"ok\""))},
        {"empty lines and a last line feed", noteBody(QStringLiteral("one\n\n\nfour\n"))},
        {"a lone line feed", noteBody(QStringLiteral("\n"))},
        {"two line feeds", noteBody(QStringLiteral("\n\n"))},
        {"no text", noteBody(QString())},
        {"a byte-order mark first", noteBody(QChar(0xFEFF) + QStringLiteral("text"))},
        {"a line that is not UTF-8", rawBody("good\n\xff\xfe bad\nend", plainRun), false, false,
         false},
        {"spaces around the text", noteBody(QStringLiteral(" \t padded\n  lines \n\n"))},
        {"attribute runs that cannot be read", rawBody("text\nmore", "\x08"), false, false, false},
        {"an attachment",
         noteBody(QStringLiteral("see\n%1\nend").arg(fffc), {{identifier(1), picture}}), false,
         false, false},
        {"an attachment inside a line",
         noteBody(QStringLiteral("see %1 here").arg(fffc), {{identifier(1), picture}}), false,
         false, false},
        {"a placeholder naming no attachment", noteBody(QStringLiteral("a %1 b").arg(fffc)), false,
         false, false},
        {"a body linked from the note", noteBody(QStringLiteral("linked\nbody")), false, true},
        // The list's text is the other row's: no stand-in for this body.
        {"a body in a later row", noteBody(QStringLiteral("the body\nread")), true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("NoteStore.sqlite"));
        Store store;
        store.layout = Layout::Later;
        store.accounts = {{1, QStringLiteral("iCloud")}};
        Note note;
        note.key = 100;
        note.title = QStringLiteral("Note");
        note.account = 1;
        note.body = c.laterRowNamesTheNote ? noteBody(QStringLiteral("another\nbody")) : c.body;
        note.noteDataKey = c.linkedFromTheNote ? 500 : 0;
        store.notes = {note};
        ASSERT_TRUE(writeNoteStore(path, store));
        if (c.laterRowNamesTheNote) {
            // The linked row names a note that is not there; the row after it
            // names this note, which makes it the note's body.
            QELSQLiteDatabase db = QELSQLiteDatabase::openOrCreate(path);
            ASSERT_TRUE(db.execute(QStringLiteral("UPDATE ZICNOTEDATA SET ZNOTE = 999")));
            ASSERT_TRUE(db.execute(
                QStringLiteral("INSERT INTO ZICNOTEDATA (Z_PK, ZNOTE, ZDATA) VALUES (600, 100, "
                               "X'%1')")
                    .arg(QString::fromLatin1(c.body.toHex()))));
        }
        QELIOS9NoteDetail reference;
        reference.setTitle(note.title);
        if (const auto parts = QELIOS9NoteDataReader::readNoteData(c.body); !parts.isEmpty())
            reference.setContent(parts);

        QELIOS9NoteDatabaseReader reader(path, QString());
        const auto notes = reader.getAllNotes();
        ASSERT_EQ(notes.size(), 1);
        {
            const auto session = reader.openMediaSession();
            const auto lines = reader.linesOfTextOnlyNote(*notes[0], session.get());
            EXPECT_EQ(lines.has_value(), c.textAlone);
            if (lines) {
                EXPECT_EQ(QELIOS9NoteDetail::plainTextOfLines(lines->joined, lines->count),
                          reference.plainTextRepresentation());
                const QString page = QStringLiteral("/nowhere/Note.html");
                EXPECT_EQ(
                    QELIOS9NoteDetail::exportPageOfLines(note.title, lines->joined, lines->count),
                    reference.htmlExportCounting(page, note.title, nullptr));
            }
        }
        QTemporaryDir out;
        // A body that does not decode whole is a note that could not be
        // read, never a page of its title over nothing.
        if (!QELIOS9NoteDataReader::readNoteDataOrDamage(c.body)) {
            EXPECT_EQ(exportAll(notes, out.path(), QELCopyNotes::kHTML, &reader),
                      QStringList({"-"}));
            EXPECT_TRUE(QDir(out.path()).isEmpty());
            continue;
        }
        ASSERT_EQ(exportAll(notes, out.path(), QELCopyNotes::kHTML, &reader),
                  QStringList({"Note.html"}));
        const QString page = out.filePath(QStringLiteral("Note.html"));
        int missing = 0;
        EXPECT_EQ(readFile(page),
                  reference.htmlExportCounting(page, note.title, &missing).toUtf8());
        ASSERT_EQ(exportAll(notes, out.path(), 0, &reader), QStringList({"Note.txt"}));
        EXPECT_EQ(readFile(out.filePath(QStringLiteral("Note.txt"))),
                  reference.plainTextRepresentation().toUtf8());
        // The view's page of the note, read after the export.
        ASSERT_TRUE(reader.extractMediaForNote(*notes[0]));
        EXPECT_EQ(notes[0]->htmlRepresentationWithTitle(note.title),
                  reference.htmlRepresentationWithTitle(note.title));
    }
}

// An export of every note writes each page from a copy of its note read for
// that page: the notes the view holds keep no body for it, and a note shown
// afterwards reads its own.
TEST(NotesCopyTest, AnExportOfEveryNoteKeepsNoneOfTheirBodies)
{
    using namespace NoteStoreFixture;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("NoteStore.sqlite"));
    Store store;
    store.layout = Layout::Later;
    store.accounts = {{1, QStringLiteral("iCloud")}};
    for (int i = 0; i < 3; ++i) {
        Note note;
        note.key = 100 + i;
        note.title = QStringLiteral("Note %1").arg(i);
        note.account = 1;
        note.body = i == 2 ? noteBody(QStringLiteral("picture\n%1").arg(objectReplacement()),
                                      {{identifier(1), QStringLiteral("public.jpeg")}})
                           : noteBody(QStringLiteral("line %1\nsecond").arg(i));
        store.notes.append(note);
    }
    ASSERT_TRUE(writeNoteStore(path, store));
    QELIOS9NoteDatabaseReader reader(path, QString());
    const auto notes = reader.getAllNotes();
    ASSERT_EQ(notes.size(), 3);
    // The first was shown before the export: it is written from what it holds.
    ASSERT_TRUE(reader.extractMediaForNote(*notes[0]));

    QTemporaryDir out;
    SafePath::UniqueNamer namer = QELCopyNotes::namerForRun(out.path());
    AtomicFileBatch files;
    const auto session = reader.openMediaSession();
    const QELCopyNotes::RunResult run = QELCopyNotes::exportEveryNote(
        notes, &reader, session.get(), files, QELCopyNotes::kHTML, namer, kBritish);
    EXPECT_EQ(run.written, 3);
    EXPECT_EQ(filesIn(out.path()), QStringList({"Note 0.html", "Note 1.html", "Note 2.html"}));
    EXPECT_TRUE(readFile(out.filePath(QStringLiteral("Note 1.html"))).contains("line 1<br/>"));
    for (qsizetype i = 0; i < notes.size(); ++i) {
        SCOPED_TRACE(i);
        const auto note = std::static_pointer_cast<QELIOS9NoteDetail>(notes[i]);
        EXPECT_EQ(note->mediaExtracted(), i == 0);
        EXPECT_EQ(bool(note->content()), i == 0);
        ASSERT_TRUE(reader.extractMediaForNote(*note));
        ASSERT_TRUE(note->content());
        EXPECT_EQ(note->content()->size(), 2);
        EXPECT_EQ(note->plainTextRepresentation(),
                  i == 2 ? QStringLiteral("picture") : QStringLiteral("line %1\nsecond").arg(i));
    }
}

namespace {

// The backup of a folder that hands each picture out in place, as a backup
// that is not encrypted may, and one copy ("vanished.png") as a private copy
// that is gone before it is read back.
class InPlaceSource : public FolderBackupFileSource {
public:
    using FolderBackupFileSource::FolderBackupFileSource;
    QString GetPathForDeviceFileNameInDomain(const QString& path, const QString&) override
    {
        setLookupFailure({});
        if (path.endsWith(QLatin1String("/vanished.png")))
            return Locations::temporaryFolder() + QStringLiteral("/vanished-copy.png");
        const QString file = folder() + QLatin1Char('/') + path;
        return QFileInfo(file).isFile() ? file : QString();
    }
};

} // namespace

// A picture the backup holds is never told as one it lacks, whatever fails
// after its look-up: a copy that cannot be read back, or a re-encoded copy
// the full disk will not take, is said with its cause on the page and in the
// export; a picture that cannot be decoded (damaged, empty) or encoded again
// (too wide for JPEG) is kept as the backup's file and named, with no cause
// of the computer's.
TEST(NotesCopyTest, APictureHadFromTheBackupIsToldWithWhatFailedAfterItsLookup)
{
    using namespace NoteStoreFixture;
    struct Case {
        const char* name;
        QByteArray bytes;
        bool diskFull;
        // What the page says in the picture's place; null for a picture
        // kept as a file and named.
        QString said;
        bool shown;
    };
    const QString notCopied = QStringLiteral("Picture could not be copied out of the backup: ");
    const Case cases[] = {
        {"vanished.png", encoded(uprightPicture(), "png"), false,
         notCopied + QStringLiteral("vanished.png (its copy could not be read: "), false},
        {"full.png", encoded(uprightPicture(), "png"), true,
         notCopied + QStringLiteral("full.png (The disk holding "), false},
        {"upright.png", encoded(uprightPicture(), "png"), false, QString(), true},
        {"damaged.png", QByteArray("\x89PNG\r\n\x1a\n not a picture past its signature"), false,
         QString(), false},
        {"empty.png", QByteArray(), false, QString(), false},
        // Decoded, but wider than a JPEG may be.
        {"wide.bmp", encoded(uprightPicture(70000, 1), "png"), false, QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir backup;
        ASSERT_TRUE(writeNoteWithPicture(backup.path(), QStringLiteral("Lisbon"),
                                         QStringLiteral("Lisbon"), QString::fromLatin1(c.name),
                                         c.bytes));
        InPlaceSource source(backup.path());
        auto reader = std::make_shared<QELIOS9NoteDatabaseReader>(
            backup.filePath(QStringLiteral("NoteStore.sqlite")), QString());
        reader->setDeviceBackup(&source);
        const auto read = reader->getAllNotes();
        ASSERT_EQ(read.size(), 1);
        {
            std::optional<CopyFailures::ScopedInjectedWriteFailure> full;
            if (c.diskFull)
                full.emplace(ENOSPC);
            reader->extractMediaForNote(*read[0]);
        }
        const QString page = read[0]->htmlRepresentationWithTitle(QStringLiteral("Lisbon"));
        EXPECT_EQ(page.count(QStringLiteral("<img ")), c.shown ? 1 : 0) << page.toStdString();
        EXPECT_FALSE(page.contains(QStringLiteral("not in the backup"))) << page.toStdString();
        if (c.said.isEmpty()) {
            EXPECT_FALSE(page.contains(QStringLiteral("could not be copied")))
                << page.toStdString();
            if (!c.shown) {
                EXPECT_TRUE(page.contains(QString::fromLatin1(c.name))) << page.toStdString();
            }
        } else {
            EXPECT_TRUE(page.contains(TextEscaping::htmlText(c.said))) << page.toStdString();
        }

        // The export says the same, and keeps the file it was given.
        QTemporaryDir out;
        SafePath::UniqueNamer namer = QELCopyNotes::namerForRun(out.path());
        QString path;
        QString error;
        EXPECT_EQ(QELCopyNotes::exportNote(*read[0], nullptr, QELCopyNotes::kHTML, namer, kBritish,
                                           &path, &error),
                  QELCopyNotes::Result::Written)
            << error.toStdString();
        QFile written(path);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        const QString exported = QString::fromUtf8(written.readAll());
        EXPECT_FALSE(exported.contains(QStringLiteral("not in the backup")))
            << exported.toStdString();
        if (c.said.isEmpty()) {
            EXPECT_EQ(filesIn(QELMediaNoteContent::attachmentsFolderForPage(path)),
                      QStringList{QStringLiteral("1.")
                                  + QFileInfo(QString::fromLatin1(c.name)).suffix()});
        } else {
            EXPECT_TRUE(exported.contains(TextEscaping::htmlText(c.said)))
                << exported.toStdString();
        }
    }
}
