// SPDX-License-Identifier: GPL-3.0-or-later
// A note whose body is damaged is a note that could not be read: listed and
// marked, its record without a text, its export a note not copied with the
// cause. Never an empty note.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "AtomicFileBatch.h"
#include "FolderBackupFileSource.h"
#include "NotesTestSupport.h"
#include "QELCopyEndMessage.h"
#include "QELCopyNotes.h"
#include "QELIOS9NoteDatabaseReader.h"
#include "QELNotesTable.h"
#include "RecordingCopyDelegate.h"

using namespace NotesTest;
using namespace NoteStoreFixture;

namespace {

const QString kText = QStringLiteral("Tickets for Lisbon\nGate 12");

// The inflated body around a note message.
QByteArray bodyAround(const ProtoWriter& note)
{
    ProtoWriter document;
    document.varint(1, 0).varint(2, 0).message(3, note);
    ProtoWriter body;
    body.varint(1, 0).message(2, document);
    return body.data();
}

// A note message whose text claims `more` bytes past those it holds.
QByteArray textClaimingMore(quint64 more)
{
    const QByteArray text = kText.toUtf8();
    ProtoWriter note;
    note.raw(QByteArray("\x12") + ProtoWriter::encodeVarint(quint64(text.size()) + more) + text);
    note.fixed32(6, 0x3F800000);
    return compress(bodyAround(note));
}

// A note whose one attribute run claims 2^40 characters.
QByteArray runOfLength(quint64 length)
{
    ProtoWriter note;
    note.text(2, kText);
    note.message(5, ProtoWriter().varint(1, length).message(2, ProtoWriter().varint(1, 0)));
    return compress(bodyAround(note));
}

// A whole gzip body whose trailer states another inflated size.
QByteArray lyingGzipSize()
{
    QByteArray body = noteBody(kText);
    const qsizetype at = body.size() - 4;
    const quint32 claimed = 0x7FFFFFF0u;
    for (int i = 0; i < 4; ++i)
        body[at + i] = char((claimed >> (8 * i)) & 0xFF);
    return body;
}

class NoteDamagedBody : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_backup.isValid());
        ASSERT_TRUE(m_out.isValid());
    }

    // A store of two notes: "Lisbon trip" with `body`, "Groceries" whole.
    std::shared_ptr<QELIOS9NoteDatabaseReader> readerOver(const QByteArray& body)
    {
        Store store;
        store.accounts = {{1, QStringLiteral("iCloud")}};
        Note damaged;
        damaged.key = 10;
        damaged.title = QStringLiteral("Lisbon trip");
        damaged.account = 1;
        damaged.body = body;
        Note whole;
        whole.key = 11;
        whole.title = QStringLiteral("Groceries");
        whole.account = 1;
        whole.body = noteBody(QStringLiteral("Groceries\nmilk"));
        store.notes = {damaged, whole};
        EXPECT_TRUE(writeNoteStore(m_backup.filePath(QStringLiteral("NoteStore.sqlite")), store));
        m_source = std::make_unique<FolderBackupFileSource>(m_backup.path());
        auto reader = std::make_shared<QELIOS9NoteDatabaseReader>(
            m_source->GetPathToDataOfType(4), QString());
        reader->setDeviceBackup(m_source.get());
        return reader;
    }

    QTemporaryDir m_backup;
    QTemporaryDir m_out;
    std::unique_ptr<FolderBackupFileSource> m_source;
};

TEST_F(NoteDamagedBody, IsListedMarkedAndCountedAsNotCopiedWithItsCause)
{
    const struct {
        const char* name;
        QByteArray body;
    } cases[] = {
        {"a text claiming 2^31 more bytes", textClaimingMore(quint64(1) << 31)},
        {"a text claiming 2^62 more bytes", textClaimingMore(quint64(1) << 62)},
        {"a run of 2^40 characters", runOfLength(quint64(1) << 40)},
        {"a gzip trailer with another size", lyingGzipSize()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(m_out.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_out.path()));
        const std::shared_ptr<QELIOS9NoteDatabaseReader> reader = readerOver(c.body);
        const QELNoteDatabaseReader::NoteList notes = reader->getAllNotes();
        ASSERT_EQ(notes.size(), 2);
        std::shared_ptr<QELNoteDetail> lisbon;
        for (const auto& note : notes) {
            if (note->title() == QLatin1String("Lisbon trip"))
                lisbon = note;
        }
        ASSERT_TRUE(lisbon);

        RecordingCopyDelegate delegate;
        QELCopyNotes job;
        job.setDelegate(&delegate);
        job.setExportOptions(QELCopyNotes::kHTML);
        job.setDatabaseReader(reader);
        job.setBaseCopyPath(m_out.path());
        job.setItemQueue(
            {QELCopyNotes::itemForNote(notes.at(0)), QELCopyNotes::itemForNote(notes.at(1))});
        job.startCopy();
        ASSERT_TRUE(delegate.waitForAllItemsCopied());
        const QELCopyOutcome outcome = job.outcome();
        EXPECT_TRUE(QFileInfo::exists(m_out.filePath(QStringLiteral("Groceries.html"))));

        // Whatever the decoder makes of it, the note is never an empty page:
        // either its text is there, or it is a note that could not be read.
        const QString page = m_out.filePath(QStringLiteral("Lisbon trip.html"));
        if (QFileInfo::exists(page)) {
            EXPECT_FALSE(lisbon->bodyDamaged());
            EXPECT_TRUE(readFile(page).contains("Gate 12")) << readFile(page).constData();
            EXPECT_EQ(outcome.copied, 2u);
            continue;
        }
        reader->noteForPage(*lisbon, nullptr, nullptr);
        EXPECT_EQ(outcome.copied, 1u);
        EXPECT_EQ(outcome.failed, 1u);
        EXPECT_EQ(outcome.firstFailure, CopyFailure::DamagedOnDevice);
        EXPECT_TRUE(QELCopyEndMessage::detail(outcome).contains(
            QELCopyEndMessage::reasonText(CopyFailure::DamagedOnDevice)))
            << QELCopyEndMessage::detail(outcome).toStdString();
        // The list marks it where the list's read found it damaged.
        if (lisbon->bodyDamaged()) {
            const QELNotesTable::Rows rows = QELNotesTable::processNotesForTable({lisbon});
            ASSERT_FALSE(rows.isEmpty());
            EXPECT_TRUE(rows.last().unreadable());
        }
        // The run went on past it, as the export of every note does.
        SafePath::UniqueNamer namer = QELCopyNotes::namerForRun(m_out.path());
        AtomicFileBatch files;
        const QELCopyNotes::RunResult run = QELCopyNotes::exportEveryNote(
            notes, reader.get(), nullptr, files, QELCopyNotes::kHTML, namer, QLocale());
        EXPECT_FALSE(run.failedNote);
        ASSERT_EQ(run.unreadable.size(), 1);
        EXPECT_EQ(run.unreadable.first()->title(), QStringLiteral("Lisbon trip"));
        EXPECT_EQ(run.written, 1);
    }
}

} // namespace
