// SPDX-License-Identifier: GPL-3.0-or-later
// The note store reader over both layouts, the older databases' reader, and
// the choice between them.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "FolderBackupFileSource.h"
#include "NotesTestSupport.h"
#include "QELIOS9NoteDatabaseReader.h"
#include "QELIOS9NoteDetail.h"
#include "QELLegacyNoteDatabaseReader.h"
#include "QELLegacyNoteDetail.h"
#include "QELMediaNoteContent.h"
#include "QELSQLiteDatabase.h"
#include "SQLiteDamage.h"

using namespace NotesTest;
using namespace NoteStoreFixture;

namespace {

// "account/folder/title" per note, in the reader's order.
QStringList places(const QELNoteDatabaseReader::NoteList& notes)
{
    // Each note becomes "account/folder/title", with an empty field where the note has no account
    // or folder, as in "On My iPhone//phone".
    QStringList out;
    for (const auto& note : notes)
        out.append(QStringLiteral("%1/%2/%3")
                       .arg(note->accountDetail() ? note->accountDetail()->name() : QString(),
                            note->folderDetail() ? note->folderDetail()->name() : QString(),
                            note->title()));
    return out;
}

// Returns the first note with that exact title, or null. Callers that dereference it assert first,
// except where the title surely exists.
std::shared_ptr<QELNoteDetail> titled(const QELNoteDatabaseReader::NoteList& notes,
                                      const QString& title)
{
    for (const auto& note : notes)
        if (note->title() == title)
            return note;
    return nullptr;
}

// Eight notes, keys 100 to 107, of which seven are listed: "gone" is marked for deletion and never
// appears in the expected lists. The dates depend on the key. For key 100, 100 % 28 + 1 = 17, so
// it was created on 2020-01-17 plus 0.75 s, and the reader must drop the fraction.
Store sampleStore(Layout layout)
{
    Store store;
    store.layout = layout;
    store.accounts = {{1, QStringLiteral("iCloud")}, {2, QStringLiteral("On My iPhone")}};
    store.folders = {{20, QStringLiteral("Work")},
                     {21, QStringLiteral("Home")},
                     {22, QStringLiteral("Deleted"), true}};
    auto note = [](qint64 key, const char* title, qint64 account, QList<qint64> folders,
                   const QString& text) {
        Note n;
        n.key = key;
        n.title = QString::fromUtf8(title);
        n.created = referenceSeconds(2020, 1, int(key % 28) + 1) + 0.75;
        n.modified = referenceSeconds(2021, 2, int(key % 28) + 1) + 0.5;
        n.account = account;
        n.folders = folders;
        n.body = noteBody(text);
        return n;
    };
    // "phone" and "empty body" have no folder, and "orphan" points at folder 22. All three show
    // with an empty folder in the expected lists.
    store.notes = {
        note(100, "zebra", 1, {20}, QStringLiteral("zebra\nstripes")),
        note(101, "Apple", 1, {20}, QStringLiteral("Apple")),
        note(102, "home list", 1, {21}, QStringLiteral("home list\neggs")),
        note(103, "phone", 2, {}, QStringLiteral("phone")),
        note(104, "orphan", 2, {22}, QStringLiteral("orphan")),
    };
    // Two folder rows: the later one counts.
    if (layout == Layout::IOS9)
        store.notes[2].folders = {20, 21};
    // The locked note's body holds real text, so any summary for it would show that the body was
    // decoded.
    Note locked = note(105, "secret", 1, {21}, QStringLiteral("never decoded"));
    locked.passwordProtected = 1;
    store.notes.append(locked);
    Note gone = note(106, "gone", 1, {20}, QStringLiteral("gone"));
    gone.markedForDeletion = true;
    store.notes.append(gone);
    // A note with no body bytes at all, which must read as an empty note without failing.
    Note empty = note(107, "empty body", 2, {}, QString());
    empty.body = QByteArray();
    store.notes.append(empty);
    return store;
}

// Each test gets its own temporary directory, so store files never leak between tests.
class NoteStoreReaderTest : public ::testing::Test {
protected:
    // Writes the store and returns its path. A write failure is reported with the fixture's error
    // text but does not stop the test.
    QString write(const Store& store)
    {
        const QString path = m_dir.filePath(QStringLiteral("NoteStore.sqlite"));
        QString error;
        EXPECT_TRUE(writeNoteStore(path, store, &error)) << qPrintable(error);
        return path;
    }
    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(NoteStoreReaderTest, ReadsBothLayoutsAlike)
{
    // Both layouts must give the same list, dates and summaries from the same sample data.
    for (Layout layout : {Layout::IOS9, Layout::Later}) {
        SCOPED_TRACE(layout == Layout::IOS9 ? "iOS 9" : "later");
        QELIOS9NoteDatabaseReader reader(write(sampleStore(layout)), QString());
        const QELNoteDatabaseReader::NoteList notes = reader.getAllNotes();
        EXPECT_EQ(reader.lastError(), QString());
        // The order is by account, then folder, then title, ignoring case. The account name
        // beginning in lower case sorts before the one beginning "On", which plain byte order
        // would reverse.
        EXPECT_EQ(places(notes),
                  QStringList({"iCloud/Home/home list", "iCloud/Home/secret", "iCloud/Work/Apple",
                               "iCloud/Work/zebra", "On My iPhone//empty body",
                               "On My iPhone//orphan", "On My iPhone//phone"}));
        const auto zebra = titled(notes, QStringLiteral("zebra"));
        ASSERT_TRUE(zebra);
        EXPECT_EQ(zebra->summary(), QStringLiteral("zebra\nstripes"));
        EXPECT_EQ(zebra->noteId(), 100);
        // Fractions of a second are dropped; the later layout's ZCREATIONDATE3 wins.
        EXPECT_EQ(zebra->creationDate(), utc(2020, 1, 17));
        EXPECT_EQ(zebra->lastModified(), utc(2021, 2, 17));
        const auto secret = titled(notes, QStringLiteral("secret"));
        ASSERT_TRUE(secret);
        // The locked note is listed but its text is never decoded. Its summary is empty, and
        // extracting its media succeeds with no content.
        EXPECT_TRUE(secret->passwordProtected());
        EXPECT_EQ(secret->summary(), QString());
        EXPECT_TRUE(reader.extractMediaForNote(*secret));
        EXPECT_FALSE(std::static_pointer_cast<QELIOS9NoteDetail>(secret)->content());
        // An empty body likewise extracts as success with null content, not as a failure.
        const auto empty = titled(notes, QStringLiteral("empty body"));
        EXPECT_EQ(empty->summary(), QString());
        EXPECT_TRUE(reader.extractMediaForNote(*empty));
        EXPECT_FALSE(std::static_pointer_cast<QELIOS9NoteDetail>(empty)->content());
    }
}

// Extraction is remembered on the note: once mediaExtracted() is true, a later call returns true
// without touching the store.
TEST_F(NoteStoreReaderTest, ExtractsTheBodyOnce)
{
    const QString store = write(sampleStore(Layout::IOS9));
    QELIOS9NoteDatabaseReader reader(store, QString());
    const auto notes = reader.getAllNotes();
    auto zebra =
        std::static_pointer_cast<QELIOS9NoteDetail>(titled(notes, QStringLiteral("zebra")));
    EXPECT_FALSE(zebra->mediaExtracted());
    EXPECT_TRUE(reader.extractMediaForNote(*zebra));
    EXPECT_TRUE(zebra->mediaExtracted());
    EXPECT_EQ(zebra->plainTextRepresentation(), QStringLiteral("zebra\nstripes"));
    // The second call does not open the store.
    QFile::remove(store);
    EXPECT_TRUE(reader.extractMediaForNote(*zebra));
    auto apple = titled(notes, QStringLiteral("Apple"));
    EXPECT_FALSE(reader.extractMediaForNote(*apple));
}

// A store without the password column treats every note as unlocked, so "secret" shows its text.
TEST_F(NoteStoreReaderTest, WithoutThePasswordColumnEveryNoteIsReadable)
{
    Store store = sampleStore(Layout::IOS9);
    store.passwordColumn = false;
    QELIOS9NoteDatabaseReader reader(write(store), QString());
    const auto secret = titled(reader.getAllNotes(), QStringLiteral("secret"));
    ASSERT_TRUE(secret);
    EXPECT_FALSE(secret->passwordProtected());
    EXPECT_EQ(secret->summary(), QStringLiteral("never decoded"));
}

// Three notes are written only to the write-ahead log. All seven must still be read, so the reader
// has to see the log beside the main file.
TEST_F(NoteStoreReaderTest, ReadsNotesThatLiveOnlyInTheWal)
{
    Store store = sampleStore(Layout::Later);
    store.notesInWal = 3;
    const QString path = write(store);
    ASSERT_TRUE(QFileInfo::exists(path + QStringLiteral("-wal")));
    QELIOS9NoteDatabaseReader reader(path, QString());
    const auto notes = reader.getAllNotes();
    EXPECT_EQ(notes.size(), 7);
    const auto emptyBody = titled(notes, QStringLiteral("empty body"));
    ASSERT_TRUE(emptyBody);
    ASSERT_TRUE(titled(notes, QStringLiteral("secret")));
    EXPECT_EQ(titled(notes, QStringLiteral("orphan"))->summary(), QStringLiteral("orphan"));
}

// Without Z_PRIMARYKEY the reader still finds all seven notes.
TEST_F(NoteStoreReaderTest, EntityNumbersDefaultWithoutThePrimaryKeyTable)
{
    Store store = sampleStore(Layout::IOS9);
    store.primaryKeyTable = false;
    QELIOS9NoteDatabaseReader reader(write(store), QString());
    EXPECT_EQ(reader.getAllNotes().size(), 7);
}

TEST_F(NoteStoreReaderTest, AddsTheNonAppleAccountsNotes)
{
    // The other account's note is referenced either directly by account (3) or through a ZSTORE
    // row (7 to account 3). Both must give the same account and folder ids.
    for (bool stores : {false, true}) {
        SCOPED_TRACE(stores ? "with ZSTORE" : "without ZSTORE");
        LegacyDatabase legacy;
        legacy.accounts = {{1, QStringLiteral("Local")}, {3, QStringLiteral("Gmail")}};
        // The non-Apple note's body key (100) equals the note store's "zebra".
        const qint64 gmailRef = stores ? 7 : 3;
        const qint64 localRef = stores ? 6 : 1;
        if (stores)
            legacy.stores = {{6, 1}, {7, 3}};
        // Fields per note, as used here: row, note id, body key, title, HTML body, created,
        // modified, account or store reference. Only the first note belongs to the second account.
        legacy.notes = {
            {1, 11, 100, QStringLiteral("Mail note"),
             QStringLiteral("<div>one</div><div><br></div><div>two &amp; three</div>"),
             referenceSeconds(2019, 3, 1), referenceSeconds(2019, 3, 2), gmailRef},
            {2, 12, 101, QStringLiteral("Local note"), QStringLiteral("local"), 0, 0, localRef},
        };
        const QString legacyPath = path("notes.sqlite");
        ASSERT_TRUE(writeNotesSqlite(legacyPath, legacy));
        QELIOS9NoteDatabaseReader reader(write(sampleStore(Layout::IOS9)), legacyPath);
        const auto notes = reader.getAllNotes();
        // Seven store notes plus only the second account's note: the note of the "Local" account
        // is not added. The added note comes last.
        ASSERT_EQ(notes.size(), 8);
        const auto mail = notes.last();
        EXPECT_EQ(mail->title(), QStringLiteral("Mail note"));
        EXPECT_EQ(mail->noteId(), 100);
        EXPECT_EQ(mail->accountDetail()->accountId(), 256003);
        EXPECT_EQ(mail->accountDetail()->name(), QStringLiteral("Gmail"));
        EXPECT_EQ(mail->folderDetail()->folderId(), 256003);
        EXPECT_EQ(mail->folderDetail()->name(), QStringLiteral("Notes"));
        // The summary keeps the cleaned body's "\r\n" breaks, while the plain text uses "\n".
        EXPECT_EQ(mail->summary(), QStringLiteral("one\r\n\r\ntwo & three"));
        EXPECT_EQ(mail->creationDate(), utc(2019, 3, 1));
        EXPECT_EQ(mail->plainTextRepresentation(), QStringLiteral("one\n\ntwo & three"));
        const auto zebra = titled(notes, QStringLiteral("zebra"));
        // The added note shares the note id 100 with "zebra". The row key is what tells them
        // apart, so code that looks notes up must not rely on the note id alone.
        EXPECT_EQ(zebra->noteId(), mail->noteId());
        EXPECT_FALSE(zebra->rowKey() == mail->rowKey());
    }
}

TEST_F(NoteStoreReaderTest, LegacyReaderReadsBothGenerations)
{
    // An older database with its notes in one account and earlier tables also present. The reader
    // must use the newer tables: the three notes it lists are these.
    LegacyDatabase legacy;
    legacy.accounts = {{1, QStringLiteral("Local")}};
    legacy.notes = {
        {1, 41, 1, QStringLiteral("beta"), QStringLiteral("x&amp;nbsp;y"),
         referenceSeconds(2012, 5, 1) + 0.9, referenceSeconds(2012, 5, 2), 1},
        {2, 42, 2, QStringLiteral("Alpha"), QStringLiteral("<div>a</div>"), 0, 0, 1},
        {3, 43, 3, QStringLiteral("alpha"), QString(), 0, 0, 1},
    };
    legacy.alsoEarlierTables = true;
    ASSERT_TRUE(writeNotesSqlite(path("notes.sqlite"), legacy));
    QELLegacyNoteDatabaseReader reader(path("notes.sqlite"));
    const auto notes = reader.getAllNotes();
    // Sorted ignoring case, with "Alpha" before "alpha". These notes show with no account or
    // folder.
    EXPECT_EQ(places(notes), QStringList({"//Alpha", "//alpha", "//beta"}));
    EXPECT_EQ(notes.at(0)->noteId(), 42);
    const auto beta = std::static_pointer_cast<QELLegacyNoteDetail>(notes.at(2));
    // Decoded once: the "&nbsp;" that was typed stays as typed.
    EXPECT_EQ(beta->text(), QStringLiteral("x&nbsp;y"));
    EXPECT_EQ(beta->summary(), QStringLiteral("x&nbsp;y"));
    // The 0.9 s fraction of the creation time is dropped.
    EXPECT_EQ(beta->creationDate(), utc(2012, 5, 1));
    EXPECT_FALSE(beta->accountDetail());

    // The earliest file name and schema: one note with HTML markup, whose plain text drops the
    // tags.
    ASSERT_TRUE(writeNotesDb(path("notes.db"),
                             {{5, QStringLiteral("Old"), QStringLiteral("<b>old</b> text"), 0}}));
    QELLegacyNoteDatabaseReader earlier(path("notes.db"));
    const auto old = earlier.getAllNotes();
    ASSERT_EQ(old.size(), 1);
    EXPECT_EQ(old.first()->noteId(), 5);
    EXPECT_EQ(old.first()->plainTextRepresentation(), QStringLiteral("old text"));
}

TEST_F(NoteStoreReaderTest, BadFilesReadAsNothingWithAReason)
{
    // Three unreadable files: empty, filled with 'g' bytes, and the first third of a real store. A
    // fourth name does not exist at all.
    ASSERT_TRUE(writeFile(path("empty.sqlite"), QByteArray()));
    ASSERT_TRUE(writeFile(path("garbage.sqlite"), QByteArray(4096, 'g')));
    const QString whole = write(sampleStore(Layout::IOS9));
    QByteArray bytes = readFile(whole);
    ASSERT_TRUE(writeFile(path("truncated.sqlite"), bytes.left(bytes.size() / 3)));
    for (const char* name :
         {"empty.sqlite", "garbage.sqlite", "missing.sqlite", "truncated.sqlite"}) {
        SCOPED_TRACE(name);
        // The same path is given as both the note store and the older database, so both halves of
        // the read face the bad file.
        QELIOS9NoteDatabaseReader later(path(name), path(name));
        // A truncated store may still yield some notes, but never all seven.
        EXPECT_TRUE(later.getAllNotes().size() < 7);
        QELLegacyNoteDatabaseReader legacy(path(name));
        EXPECT_TRUE(legacy.getAllNotes().isEmpty());
        // The truncated file is exempt from the error check, since it may read in part without
        // one.
        if (QByteArray(name) != "truncated.sqlite") {
            EXPECT_FALSE(later.lastError().isEmpty());
            EXPECT_FALSE(legacy.lastError().isEmpty());
        }
    }
}

// A database whose notes are there but which lacks a table or column of its
// layout (another program reshaped it, a later system renamed it) is a
// failure that names what is missing: never no notes, notes without their
// text, or pictures told as missing. Tables earlier systems lacked
// (Z_PRIMARYKEY, the join table of the later layout) are no failure.
TEST_F(NoteStoreReaderTest, AReshapedDatabaseFailsWithTheMissingPart)
{
    // A cause that is an empty string means the change must not matter: the read is whole and
    // reports no error.
    struct Case {
        const char* name;
        bool legacy;       // notes.sqlite rather than the note store
        const char* sql;   // run on the written file
        const char* cause; // in lastError(); empty: read whole
    };
    const std::vector<Case> cases = {
        {"bodies dropped", false, "DROP TABLE ZICNOTEDATA", "no ZICNOTEDATA table"},
        {"bodies renamed", false, "ALTER TABLE ZICNOTEDATA RENAME TO ZNOTEDATA",
         "no ZICNOTEDATA table"},
        {"objects renamed", false, "ALTER TABLE ZICCLOUDSYNCINGOBJECT RENAME TO ZOBJECTS",
         "no ZICCLOUDSYNCINGOBJECT table"},
        {"entities dropped (earlier stores)", false, "DROP TABLE Z_PRIMARYKEY", ""},
        {"legacy notes renamed", true, "ALTER TABLE ZNOTE RENAME TO ZNOTES",
         "no ZNOTE (or Note) table"},
        {"legacy bodies renamed", true, "ALTER TABLE ZNOTEBODY RENAME TO ZBODY",
         "the notes could not be read"},
        {"legacy stores dropped (earlier systems)", true, "DROP TABLE ZSTORE", ""},
    };
    // Each case gets a fresh file, since the SQL changes it for good.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("notes.sqlite"));
        if (c.legacy) {
            LegacyDatabase legacy;
            legacy.accounts = {{1, QStringLiteral("Local")}};
            legacy.stores = {{5, 1}};
            legacy.notes = {{1, 41, 1, QStringLiteral("beta"), QStringLiteral("b"), 0, 0, 5},
                            {2, 42, 2, QStringLiteral("Alpha"), QStringLiteral("a"), 0, 0, 5}};
            ASSERT_TRUE(writeNotesSqlite(file, legacy));
        } else {
            ASSERT_TRUE(writeNoteStore(file, sampleStore(Layout::IOS9)));
        }
        ASSERT_TRUE(SQLiteDamage::reshape(file, QLatin1String(c.sql)));
        std::unique_ptr<QELNoteDatabaseReader> reader;
        if (c.legacy)
            reader = std::make_unique<QELLegacyNoteDatabaseReader>(file);
        else
            reader = std::make_unique<QELIOS9NoteDatabaseReader>(file, QString());
        const auto notes = reader->getAllNotes();
        // An empty cause: two notes for the older database, seven for the store.
        if (*c.cause == 0) {
            EXPECT_EQ(reader->lastError(), QString());
            EXPECT_EQ(notes.size(), c.legacy ? 2 : 7);
            continue;
        }
        // A missing part fails the whole read: no notes, and the error names what is missing.
        EXPECT_TRUE(notes.isEmpty());
        EXPECT_TRUE(reader->lastError().contains(QLatin1String(c.cause)))
            << reader->lastError().toStdString();
    }
}

// A note of the older databases whose body row is gone is listed as a note
// whose text could not be read, never left out of the list.
TEST_F(NoteStoreReaderTest, ALegacyNoteWithoutItsBodyIsListedAsUnreadable)
{
    struct Case {
        const char* name;
        const char* file;
        const char* sql;
    };
    // Each case deletes the body row of the note titled "beta" (owner 1 or note 5), leaving its
    // note row in place.
    const QList<Case> cases{
        {"notes.sqlite", "notes.sqlite", "DELETE FROM ZNOTEBODY WHERE ZOWNER = 1"},
        {"notes.db", "notes.db", "DELETE FROM note_bodies WHERE note_id = 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString file = dir.filePath(QLatin1String(c.file));
        if (QByteArray(c.file) == "notes.sqlite") {
            LegacyDatabase legacy;
            legacy.notes = {{1, 41, 1, QStringLiteral("beta"), QStringLiteral("b"), 0, 0, 1},
                            {2, 42, 2, QStringLiteral("Alpha"), QStringLiteral("a"), 0, 0, 1}};
            ASSERT_TRUE(writeNotesSqlite(file, legacy));
        } else {
            ASSERT_TRUE(writeNotesDb(file,
                                     {{5, QStringLiteral("beta"), QStringLiteral("b"), 0},
                                      {6, QStringLiteral("Alpha"), QStringLiteral("a"), 0}}));
        }
        ASSERT_TRUE(SQLiteDamage::reshape(file, QLatin1String(c.sql)));
        QELLegacyNoteDatabaseReader reader(file);
        const auto notes = reader.getAllNotes();
        // A missing body is not a read error: both notes are listed, and only "beta" is marked
        // bodyDamaged.
        EXPECT_EQ(reader.lastError(), QString());
        ASSERT_EQ(notes.size(), 2);
        EXPECT_EQ(notes[0]->title(), QStringLiteral("Alpha"));
        EXPECT_FALSE(notes[0]->bodyDamaged());
        EXPECT_EQ(notes[1]->title(), QStringLiteral("beta"));
        EXPECT_TRUE(notes[1]->bodyDamaged());
    }
}

// A store whose attachment rows lack the column that links them to their
// files fails the note's media with the cause, rather than telling its
// pictures as missing.
TEST_F(NoteStoreReaderTest, AttachmentsWithoutTheirMediaColumnFailTheNote)
{
    Store store;
    store.layout = Layout::Later;
    store.accounts = {{1, QStringLiteral("iCloud")}};
    Note note;
    note.key = 100;
    note.title = QStringLiteral("pictures");
    note.account = 1;
    // The body has one attachment character, and the attachment row links to media row 2000
    // through ZMEDIA.
    note.body = noteBody(QStringLiteral("pictures\n") + objectReplacement(),
                         {{identifier(1), QStringLiteral("public.jpeg")}});
    store.notes = {note};
    store.attachments = {{1000, identifier(1), QStringLiteral("public.jpeg"), 2000}};
    store.media = {{2000, identifier(2), QStringLiteral("IMG_0001.JPG")}};
    const QString file = write(store);
    // With ZMEDIA gone, the note still lists, but its media read must fail and stay not extracted,
    // rather than report the picture as missing.
    ASSERT_TRUE(SQLiteDamage::reshape(
        file, QStringLiteral("ALTER TABLE ZICCLOUDSYNCINGOBJECT DROP COLUMN ZMEDIA")));
    QELIOS9NoteDatabaseReader reader(file, QString());
    const auto notes = reader.getAllNotes();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_FALSE(reader.extractMediaForNote(*notes[0]));
    EXPECT_FALSE(std::static_pointer_cast<QELIOS9NoteDetail>(notes[0])->mediaExtracted());
}

// The sample store with enough notes to fill many pages of its tables.
Store manyNotes()
{
    // 400 extra notes in Work, each with a title over 100 characters and 40 base-36 words, so the
    // object and body tables span many database pages. A damaged page in the middle then hits real
    // rows.
    Store store = sampleStore(Layout::Later);
    for (int i = 0; i < 400; ++i) {
        Note n;
        n.key = 1000 + i;
        n.title = QStringLiteral("note %1 ").arg(i) + QString(100, QLatin1Char('t'));
        n.account = 1;
        n.folders = {20};
        QString text;
        for (int word = 0; word < 40; ++word)
            text += QString::number((i + 1) * 7919 * (word + 3), 36) + QLatin1Char(' ');
        n.body = noteBody(text);
        store.notes.append(n);
    }
    return store;
}

// Notes that cannot be read to their end are not read at all: the list is
// empty and the reason says which database is damaged (never "not an
// error"). The older database of the other accounts is part of the read.
TEST_F(NoteStoreReaderTest, NotesThatCannotBeReadToTheirEndAreDamaged)
{
    // Slows the table so much that no statement over it can finish within the budget set below.
    auto neverAnswers = [](const QString& path, const QString& table) {
        return SQLiteDamage::slowDown(path, table, 1'000'000'000'000);
    };
    struct Case {
        const char* what;
        bool inOlderDatabase;
        const char* table;
        std::function<bool(const QString& path, const QString& table)> damage;
        const char* reason;
    };
    // An empty reason checks only the shared "this database is damaged: " start. For the entities
    // the reason is only a prefix, so the wording after it is free.
    const std::vector<Case> cases = {
        {"objects that never answer", false, "ZICCLOUDSYNCINGOBJECT", neverAnswers,
         "the accounts could not be read: a query ran past its time limit"},
        {"bodies that never answer", false, "ZICNOTEDATA", neverAnswers,
         "the bodies of the notes could not be read: a query ran past its time limit"},
        {"entities that never answer", false, "Z_PRIMARYKEY", neverAnswers, "the entities"},
        {"endless objects", false, "ZICCLOUDSYNCINGOBJECT", SQLiteDamage::makeEndless, ""},
        {"a damaged page among the objects", false, "ZICCLOUDSYNCINGOBJECT",
         SQLiteDamage::damageMiddleOf, ""},
        {"a damaged page among the bodies", false, "ZICNOTEDATA", SQLiteDamage::damageMiddleOf,
         "the bodies of the notes"},
        {"other accounts' notes that never answer", true, "ZNOTE", neverAnswers,
         "the notes of the other accounts could not be read: a query ran past its time limit"},
    };
    LegacyDatabase legacy;
    legacy.accounts = {{1, QStringLiteral("Local")}, {3, QStringLiteral("Gmail")}};
    legacy.notes = {{1, 11, 100, QStringLiteral("Mail note"), QStringLiteral("mail"), 0, 0, 3}};
    // Each case writes fresh files with a number suffix, since each damage is permanent.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString store = path("NoteStore.sqlite") + QString::number(++n);
        ASSERT_TRUE(writeNoteStore(store, manyNotes()));
        const QString older = path("notes.sqlite") + QString::number(n);
        ASSERT_TRUE(writeNotesSqlite(older, legacy));
        ASSERT_TRUE(c.damage(c.inOlderDatabase ? older : store, QLatin1String(c.table)));
        QELIOS9NoteDatabaseReader reader(store, older);
        // The 300 ms budget is what turns a statement that never ends into a failure; without it,
        // these reads would not return.
        reader.setReadBudget(std::chrono::milliseconds(300));
        EXPECT_TRUE(reader.getAllNotes().isEmpty());
        const QString error = reader.lastError();
        EXPECT_TRUE(error.startsWith(QStringLiteral("this database is damaged: ")))
            << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
        EXPECT_FALSE(error.contains(QStringLiteral("not an error")));
    }
    // The older generation's reader alike.
    for (const bool endless : {false, true}) {
        SCOPED_TRACE(endless ? "endless older notes" : "older notes that never answer");
        const QString older = path(endless ? "endless.sqlite" : "never.sqlite");
        ASSERT_TRUE(writeNotesSqlite(older, legacy));
        ASSERT_TRUE(endless ? SQLiteDamage::makeEndless(older, QStringLiteral("ZNOTE"))
                            : neverAnswers(older, QStringLiteral("ZNOTE")));
        QELLegacyNoteDatabaseReader reader(older);
        reader.setReadBudget(std::chrono::milliseconds(300));
        EXPECT_TRUE(reader.getAllNotes().isEmpty());
        EXPECT_TRUE(reader.lastError().startsWith(
            QStringLiteral("this database is damaged: the notes could not be read: ")))
            << reader.lastError().toStdString();
    }
    // The same files whole read whole.
    ASSERT_TRUE(writeNoteStore(path("whole.sqlite"), manyNotes()));
    ASSERT_TRUE(writeNotesSqlite(path("whole-older.sqlite"), legacy));
    QELIOS9NoteDatabaseReader reader(path("whole.sqlite"), path("whole-older.sqlite"));
    EXPECT_EQ(reader.getAllNotes().size(), 7 + 400 + 1) << reader.lastError().toStdString();
}

// One budget for the whole read: the accounts, the notes and the folders are
// each a statement over the objects' table, and three statements that each
// fit the budget do not all run to their end.
TEST_F(NoteStoreReaderTest, TheStatementsOfOneReadShareOneBudget)
{
    // The objects' table is slowed by a fixed number of steps, so each statement over it takes
    // time in proportion to those steps.
    const QString store = write(sampleStore(Layout::Later));
    const qint64 steps = 1'000'000;
    ASSERT_TRUE(SQLiteDamage::slowDown(store, QStringLiteral("ZICCLOUDSYNCINGOBJECT"), steps));
    QString error;
    // The budget is given by the helper. The lambda returns true only when the read is empty and
    // fails on the time limit, so one budget shared by the three statements runs out where a
    // budget per statement would not.
    EXPECT_TRUE(SQLiteDamage::atSteadyPace(steps, 2, [&](std::chrono::milliseconds budget) {
        QELIOS9NoteDatabaseReader reader(store, QString());
        reader.setReadBudget(budget);
        const bool empty = reader.getAllNotes().isEmpty();
        error = reader.lastError();
        return empty && error.startsWith(QStringLiteral("this database is damaged: "))
            && error.contains(QStringLiteral("time limit"));
    })) << error.toStdString();
}

// A note's media is a read of its own: one whose statement cannot finish
// answers false and leaves the note to be read again, not taken for whole.
TEST_F(NoteStoreReaderTest, MediaThatCannotBeReadLeaveTheNoteIncomplete)
{
    // Both tables a media read uses are tried, each against its own copy of the store.
    for (const char* table : {"ZICNOTEDATA", "ZICCLOUDSYNCINGOBJECT"}) {
        SCOPED_TRACE(table);
        const QString store = path("media.sqlite") + QLatin1String(table);
        ASSERT_TRUE(writeNoteStore(store, sampleStore(Layout::Later)));
        QELIOS9NoteDatabaseReader reader(store, QString());
        const auto notes = reader.getAllNotes();
        const auto zebra = titled(notes, QStringLiteral("zebra"));
        ASSERT_TRUE(zebra);
        // The list was read before the slowdown, so only the media read meets it.
        ASSERT_TRUE(SQLiteDamage::slowDown(store, QLatin1String(table), 1'000'000'000'000));
        reader.setReadBudget(std::chrono::milliseconds(300));
        EXPECT_FALSE(reader.extractMediaForNote(*zebra));
        // A failed media read leaves the note not extracted, so a later call reads it again.
        EXPECT_FALSE(std::static_pointer_cast<QELIOS9NoteDetail>(zebra)->mediaExtracted());
    }
}

TEST_F(NoteStoreReaderTest, HostileBodiesNeverStopTheRead)
{
    Store store = sampleStore(Layout::Later);
    // The gzip magic bytes followed by junk, then a valid compression of bytes that do not decode
    // as a note. Neither may stop the read of the other notes.
    store.notes[0].body = QByteArray("\x1f\x8b garbage", 10);
    store.notes[1].body = compress(QByteArray("\x08\x00\x12\x7f", 4) + QByteArray(30, '\xff'));
    store.notes[2].body = noteBody(QStringLiteral("fine"));
    QELIOS9NoteDatabaseReader reader(write(store), QString());
    const auto notes = reader.getAllNotes();
    ASSERT_EQ(notes.size(), 7);
    // Every note, hostile bodies included, extracts as success. A body that cannot be decoded just
    // has no text, as zebra's empty summary shows.
    for (const auto& note : notes)
        EXPECT_TRUE(reader.extractMediaForNote(*note));
    EXPECT_EQ(titled(notes, QStringLiteral("zebra"))->summary(), QString());
    EXPECT_EQ(titled(notes, QStringLiteral("home list"))->summary(), QStringLiteral("fine"));
}

TEST_F(NoteStoreReaderTest, ChoosesTheReaderByTheBackupsFiles)
{
    QTemporaryDir later;
    // A folder with both the note store and an empty notes.sqlite: the store must be preferred.
    ASSERT_TRUE(writeNoteStore(later.filePath(QStringLiteral("NoteStore.sqlite")),
                               sampleStore(Layout::IOS9)));
    ASSERT_TRUE(writeNotesSqlite(later.filePath(QStringLiteral("notes.sqlite")), {}));
    FolderBackupFileSource withStore(later.path());
    auto reader = QELNoteDatabaseReader::makeReader(withStore);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->className(), QStringLiteral("QELIOS9NoteDatabaseReader"));

    QTemporaryDir earlier;
    ASSERT_TRUE(writeNotesDb(earlier.filePath(QStringLiteral("notes.db")),
                             {{1, QStringLiteral("x"), QStringLiteral("y"), 0}}));
    FolderBackupFileSource onlyDb(earlier.path());
    // Only notes.db: the older reader is chosen and reads its one note.
    reader = QELNoteDatabaseReader::makeReader(onlyDb);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->className(), QStringLiteral("QELLegacyNoteDatabaseReader"));
    EXPECT_EQ(reader->getAllNotes().size(), 1);

    QTemporaryDir none;
    FolderBackupFileSource nothing(none.path());
    // A folder with no notes database yields no reader at all.
    EXPECT_FALSE(QELNoteDatabaseReader::makeReader(nothing));
}

// Hashtags, mentions and links to notes are U+FFFC in the body, their text
// in the store (ZALTTEXT): the summary and the page read them as that text,
// inside a line or as a line of their own, and the pictures after them keep
// their places.
TEST_F(NoteStoreReaderTest, InlineAttachmentsReadAsTheirText)
{
    // The body holds U+FFFC five times. Attachments 1 to 3 have inline text rows, 4 is a picture
    // and 5 has no row, so it stays U+FFFC.
    const QString fffc = objectReplacement();
    const QString hashtag = QStringLiteral("com.apple.notes.inlinetextattachment.hashtag");
    Store store;
    store.layout = Layout::Later;
    store.accounts = {{1, QStringLiteral("iCloud")}};
    store.inlineAttachments = {
        {300, identifier(1), hashtag, QStringLiteral("#work")},
        {301, identifier(2), QStringLiteral("com.apple.notes.inlinetextattachment.mention"),
         QStringLiteral("@Ann")},
        {302, identifier(3), hashtag, QStringLiteral("#home")},
    };
    Note note;
    note.key = 100;
    note.title = QStringLiteral("Plans");
    note.account = 1;
    note.body =
        noteBody(QStringLiteral("Meet %1 about %1\n%1\n%1\nend %1").arg(fffc),
                 {{identifier(1), hashtag},
                  {identifier(2), QStringLiteral("com.apple.notes.inlinetextattachment.mention")},
                  {identifier(3), hashtag},
                  {identifier(4), QStringLiteral("public.jpeg")},
                  // No row names this one's text: it stays what it was.
                  {identifier(5), hashtag}});
    store.notes = {note};
    QELIOS9NoteDatabaseReader reader(write(store), QString());
    const auto notes = reader.getAllNotes();
    ASSERT_EQ(notes.size(), 1);
    // Traced: the first line's two characters become "#work" and "@Ann", the second line "#home",
    // the picture line is empty in the summary, and the last keeps its U+FFFC.
    EXPECT_EQ(notes.first()->summary(),
              QStringLiteral("Meet #work about @Ann\n#home\n\nend %1").arg(fffc));
    ASSERT_TRUE(reader.extractMediaForNote(*notes.first()));
    const auto content = std::static_pointer_cast<QELIOS9NoteDetail>(notes.first())->content();
    ASSERT_TRUE(content);
    // Four parts: two text lines, the picture, and the last line. The picture keeps its place and
    // takes export name "1" as the first media part.
    ASSERT_EQ(content->size(), 4);
    EXPECT_EQ(content->at(0)->plainTextRepresentation(), QStringLiteral("Meet #work about @Ann"));
    EXPECT_EQ(content->at(1)->plainTextRepresentation(), QStringLiteral("#home"));
    const auto picture = std::dynamic_pointer_cast<QELMediaNoteContent>(content->at(2));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->contentFormat(), QELNoteContent::kImage);
    EXPECT_EQ(picture->identifier(), identifier(4));
    EXPECT_EQ(picture->exportName(), QStringLiteral("1"));
    EXPECT_EQ(content->at(3)->plainTextRepresentation(), QStringLiteral("end %1").arg(fffc));
}

// An export reads the inline texts once for all its notes, but only what it
// could read whole: texts read in part fail their note and are read again for
// the next, never kept, which would leave them out of every later page
// without a word.
TEST_F(NoteStoreReaderTest, InlineTextsReadInPartAreNotKeptForTheNextNote)
{
    const QString hashtag = QStringLiteral("com.apple.notes.inlinetextattachment.hashtag");
    Store store;
    store.layout = Layout::Later;
    store.accounts = {{1, QStringLiteral("iCloud")}};
    store.inlineAttachments = {{300, identifier(1), hashtag, QStringLiteral("#work")}};
    for (qint64 key : {100, 101}) {
        Note note;
        note.key = key;
        note.title = QStringLiteral("Plans %1").arg(key);
        note.account = 1;
        note.body = noteBody(QStringLiteral("Meet about %1").arg(objectReplacement()),
                             {{identifier(1), hashtag}});
        store.notes.append(note);
    }
    // Both notes use the same inline attachment, so both rely on one read of the inline texts.
    const QString path = write(store);
    QELIOS9NoteDatabaseReader reader(path, QString());
    const auto notes = reader.getAllNotes();
    ASSERT_EQ(notes.size(), 2);
    {
        // A value past what a device file's value may take, read first.
        QELSQLiteDatabase db = QELSQLiteDatabase::openOrCreate(path);
        // A 33 MiB text value with key -1, so it sorts first, makes the inline-text read stop part
        // way for every note.
        ASSERT_TRUE(db.execute(
            QStringLiteral("INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, ZIDENTIFIER, ZALTTEXT) "
                           "VALUES (-1, 'huge', CAST(zeroblob(33 * 1024 * 1024) AS TEXT))")));
    }
    // One session serves both notes. Each must fail, showing that the texts read in part by the
    // first were not kept for the second.
    const auto session = reader.openMediaSession();
    for (const auto& note : notes) {
        SCOPED_TRACE(note->title().toStdString());
        EXPECT_FALSE(reader.extractMediaInSession(*note, session.get()));
    }
}

// The numbered columns move between systems and a column of another entity
// stays NULL on note rows: the creation date comes from whichever holds it,
// and folders from the join table when ZFOLDER is left NULL.
TEST_F(NoteStoreReaderTest, DatesAndFoldersComeFromTheColumnsThatHoldThem)
{
    Store later = sampleStore(Layout::Later);
    // The creation date is stored in ZCREATIONDATE1 instead, and must still be 2020-01-17 for key
    // 100.
    later.noteCreationColumn = QStringLiteral("ZCREATIONDATE1");
    QELIOS9NoteDatabaseReader fromFirst(write(later), QString());
    const auto zebra = titled(fromFirst.getAllNotes(), QStringLiteral("zebra"));
    ASSERT_TRUE(zebra);
    EXPECT_EQ(zebra->creationDate(), utc(2020, 1, 17));

    Store ios9 = sampleStore(Layout::IOS9);
    // With ZFOLDER NULL on notes, folders come from the join table, and the list must match the
    // one read through ZFOLDER.
    ios9.folderColumnLeftNull = true;
    QELIOS9NoteDatabaseReader throughJoin(write(ios9), QString());
    EXPECT_EQ(places(throughJoin.getAllNotes()),
              QStringList({"iCloud/Home/home list", "iCloud/Home/secret", "iCloud/Work/Apple",
                           "iCloud/Work/zebra", "On My iPhone//empty body", "On My iPhone//orphan",
                           "On My iPhone//phone"}));
}

// A folder the store names no title of is named as the notes app names it.
TEST_F(NoteStoreReaderTest, FoldersWithoutATitleGetTheAppsNames)
{
    Store store = sampleStore(Layout::Later);
    // Folders 20 and 21 have no title, so they are named from their identifiers and type.
    store.folders = {{20, QString()}, {21, QString()}, {22, QStringLiteral("Deleted"), true}};
    store.folderIdentifiers = {{20, QStringLiteral("DefaultFolder-CloudKit")},
                               {21, QStringLiteral("TrashFolder-CloudKit")}};
    store.folderTypes = {{21, 1}};
    QELIOS9NoteDatabaseReader reader(write(store), QString());
    // Traced: folder 20 becomes "Notes" and folder 21 becomes "Recently Deleted", moving the Work
    // and Home notes under those names.
    EXPECT_EQ(
        places(reader.getAllNotes()),
        QStringList({"iCloud/Notes/Apple", "iCloud/Notes/zebra",
                     "iCloud/Recently Deleted/home list", "iCloud/Recently Deleted/secret",
                     "On My iPhone//empty body", "On My iPhone//orphan", "On My iPhone//phone"}));
}

// Some stores link a body only from the note's side: ZICNOTEDATA.ZNOTE is
// NULL and the note's ZNOTEDATA names the body row.
TEST_F(NoteStoreReaderTest, BodiesLinkedOnlyFromTheNoteAreRead)
{
    for (Layout layout : {Layout::IOS9, Layout::Later}) {
        SCOPED_TRACE(layout == Layout::IOS9 ? "iOS 9" : "later");
        Store store = sampleStore(layout);
        // Zebra and phone have bodies linked only through the note's ZNOTEDATA; the rest keep the
        // usual link from the body row.
        store.notes[0].noteDataKey = 901; // zebra (the rows after it take 902 on)
        store.notes[3].noteDataKey = 900; // phone
        store.notes[3].body = noteBody(QStringLiteral("phone\n%1").arg(objectReplacement()),
                                       {{identifier(1), QStringLiteral("public.jpeg")}});
        QELIOS9NoteDatabaseReader reader(write(store), QString());
        const auto notes = reader.getAllNotes();
        const auto zebra = titled(notes, QStringLiteral("zebra"));
        ASSERT_TRUE(zebra);
        EXPECT_EQ(zebra->summary(), QStringLiteral("zebra\nstripes"));
        EXPECT_EQ(titled(notes, QStringLiteral("Apple"))->summary(), QStringLiteral("Apple"));
        const auto phone = titled(notes, QStringLiteral("phone"));
        ASSERT_TRUE(phone);
        // The picture's U+FFFC is not shown in the summary, leaving "phone\n", while the content
        // still has the image as its second part.
        EXPECT_EQ(phone->summary(), QStringLiteral("phone\n"));
        ASSERT_TRUE(reader.extractMediaForNote(*phone));
        const auto content = std::static_pointer_cast<QELIOS9NoteDetail>(phone)->content();
        ASSERT_TRUE(content);
        ASSERT_EQ(content->size(), 2);
        EXPECT_EQ(content->at(1)->contentFormat(), QELNoteContent::kImage);
    }
}

// A note stored without a title shows its first line of text, as the notes
// app lists it.
TEST_F(NoteStoreReaderTest, UntitledNotesAreNamedByTheirFirstLine)
{
    struct Case {
        const char* what;
        QString title;
        bool titleNull;
        QString text;
        QString expected;
    };
    const QString fffc = objectReplacement();
    // A title that is NULL, empty or only spaces is replaced by the first line with text after
    // trimming, skipping blank lines and a line holding only a picture. A real title is kept.
    const QList<Case> cases{
        {"NULL", QString(), true, QStringLiteral("Groceries\nmilk"), QStringLiteral("Groceries")},
        {"empty", QStringLiteral(""), false, QStringLiteral("\n  \n\tTrip plans \nday 1"),
         QStringLiteral("Trip plans")},
        {"spaces", QStringLiteral("  "), false, QStringLiteral("%1\nAfter the picture").arg(fffc),
         QStringLiteral("After the picture")},
        {"kept", QStringLiteral("Own title"), false, QStringLiteral("first line"),
         QStringLiteral("Own title")},
        {"no text", QString(), true, QString(), QString()},
    };
    for (Layout layout : {Layout::IOS9, Layout::Later}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            Store store;
            store.layout = layout;
            store.accounts = {{1, QStringLiteral("iCloud")}};
            Note note;
            note.key = 100;
            note.title = c.title;
            note.titleNull = c.titleNull;
            note.account = 1;
            note.body = noteBody(c.text, {{identifier(1), QStringLiteral("public.jpeg")}});
            Note locked = note;
            locked.key = 101;
            locked.passwordProtected = 1;
            store.notes = {note, locked};
            QELIOS9NoteDatabaseReader reader(write(store), QString());
            const auto notes = reader.getAllNotes();
            ASSERT_EQ(notes.size(), 2);
            for (const auto& read : notes) {
                // Locked notes keep their stored title, trimmed or empty, since their body is
                // never decoded to find a first line.
                if (read->passwordProtected())
                    EXPECT_EQ(read->title().trimmed(), c.titleNull ? QString() : c.title.trimmed());
                else
                    EXPECT_EQ(read->title(), c.expected);
            }
        }
    }
}

// A large store's bodies are decoded a batch at a time on several threads:
// every note still gets the text of its own body, across the batches, with
// locked notes, empty and undecodable bodies and bodies linked only from the
// note among them.
TEST_F(NoteStoreReaderTest, EveryNoteOfALargeStoreGetsItsOwnText)
{
    Store store;
    store.layout = Layout::Later;
    store.accounts = {{1, QStringLiteral("iCloud")}};
    // 2500 notes so the bodies span several decoding batches and threads.
    constexpr int kNotes = 2500;
    for (int i = 0; i < kNotes; ++i) {
        Note note;
        note.key = 1000 + i;
        note.title = QStringLiteral("n%1").arg(i);
        note.account = 1;
        note.body = noteBody(QStringLiteral("text of %1\nsecond line").arg(i));
        // The moduli 97, 101 and 103 spread locked, empty and undecodable bodies across the
        // batches. Every seventh note links its body only from the note's side.
        if (i % 97 == 5)
            note.passwordProtected = 1;
        if (i % 101 == 7)
            note.body = QByteArray();
        if (i % 103 == 9)
            note.body = QByteArray("not a body at all");
        if (i % 7 == 3)
            note.noteDataKey = 500000 + i;
        store.notes.append(note);
    }
    QELIOS9NoteDatabaseReader reader(write(store), QString());
    const auto notes = reader.getAllNotes();
    ASSERT_EQ(notes.size(), kNotes) << reader.lastError().toStdString();
    int withText = 0;
    for (const auto& note : notes) {
        // The id gives back the index, so each note is checked against its own expected text,
        // which shows no body went to another note.
        const int i = int(note->noteId()) - 1000;
        SCOPED_TRACE(i);
        QString expected = QStringLiteral("text of %1\nsecond line").arg(i);
        // Locked, empty and undecodable bodies expect an empty summary.
        if (i % 97 == 5 || i % 101 == 7 || i % 103 == 9)
            expected.clear();
        EXPECT_EQ(note->summary(), expected);
        withText += !note->summary().isEmpty();
    }
    // At least 2250 notes must have text, so an empty result everywhere cannot pass.
    EXPECT_GT(withText, kNotes * 9 / 10);
}
