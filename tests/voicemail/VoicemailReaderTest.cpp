// SPDX-License-Identifier: GPL-3.0-or-later
// The voicemail reader: senders and their voicemails, their names from the
// address book, the store, and files it cannot read.
#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "FailingLookupSource.h"
#include "LocalizedStrings.h"
#include "QELVoiceMailDbReader.h"
#include "QELVoiceMailStore.h"
#include "SQLiteDamage.h"
#include "VoicemailTestSupport.h"

using namespace VoicemailTest;
using Person = AddressBookFixture::Person;
using VoicemailFixture::Voicemail;

namespace {

// Builds a reader over the folder's index, its address book unless withAddressBook is false, and a
// store file named voicemail.dat in the same folder, then loads it. EXPECT is used instead of
// ASSERT because a gtest ASSERT cannot return from a function that returns a value; a null reader
// is still returned so the caller's ASSERT_TRUE stops the test.
std::unique_ptr<QELVoiceMailDbReader> loaded(const QString& folder, bool withAddressBook = true)
{
    // An empty QString as the address book path means no address book at all, so every sender is
    // shown as its own text.
    auto reader = QELVoiceMailDbReader::initWithVoiceMailDbPathAndAddressBookDbPath(
        indexPath(folder), withAddressBook ? addressBookPath(folder) : QString(),
        folder + QStringLiteral("/voicemail.dat"));
    EXPECT_TRUE(reader);
    // Loading is skipped when no reader was made, since calling through a null pointer would crash
    // the whole run instead of failing one test.
    if (reader) {
        // The load's reason is streamed into the failure message so a broken fixture shows why it
        // could not be read.
        EXPECT_TRUE(reader->loadVoiceMail()) << reader->lastError().toStdString();
    }
    return reader;
}

// One sender and the address book that may name it.
struct NameCase {
    // Becomes the test's name through the name generator at the end of the instantiation, so each
    // label must be unique and use only letters, digits or underscores.
    const char* label;
    QString sender;
    // Adds the people of this case to the address book, and optionally rows for the full-text
    // table as a person id with its searchable text.
    std::function<void(AddressBookFixture&, QList<VoicemailFixture::FullTextExtra>&)> book;
    // False writes an address book without the full-text table, for the lookup that works without
    // it.
    bool fullTextTable = true;
    QString expectedName;
    // Whether namedByAddressBook() must be true; when false, expectedName is the sender text
    // itself.
    bool named = true;
};

class SenderName : public ::testing::TestWithParam<NameCase> {};

// Each case gets an address book with one unrelated person plus its own entries, and an index
// holding a single voicemail from the case's sender. The reader must then report exactly one
// contact with the case's name and flag.
TEST_P(SenderName, ComesFromTheAddressBookAsTheDeviceIndexesIt)
{
    const NameCase& c = GetParam();
    QTemporaryDir dir;
    AddressBookFixture book;
    QList<VoicemailFixture::FullTextExtra> extra;
    // Someone nobody looks for, so no table is empty.
    const qint64 other = book.person(Person::named("Zed", "Other"));
    book.phone(other, QStringLiteral("+44 20 7946 0999"));
    // The case's entries go in after the unrelated person, and the extra full-text rows reach the
    // file only through writeAddressBook.
    c.book(book, extra);
    ASSERT_TRUE(writeAddressBook(dir.path(), book, c.fullTextTable, extra));
    // One voicemail, dated 1 May 2024 and 30 seconds long, so the contact list has exactly one row
    // to check.
    ASSERT_TRUE(writeIndex(dir.path(), {{c.sender, unix(2024, 5, 1), 30}}));

    auto reader = loaded(dir.path());
    ASSERT_TRUE(reader);
    const QList<QELVoiceMailContact> contacts = reader->getContacts();
    ASSERT_EQ(contacts.size(), 1);
    EXPECT_EQ(contacts[0].sender(), c.sender);
    EXPECT_EQ(contacts[0].senderName(), c.expectedName);
    EXPECT_EQ(contacts[0].namedByAddressBook(), c.named);
    // A name never costs the sender its voicemails.
    EXPECT_EQ(reader->getVoiceMailsForSenderId(c.sender).size(), 1);
}

// Each value is one lookup rule. The expected name is either built from the address book or, when
// nothing usable matched, the sender exactly as written.
INSTANTIATE_TEST_SUITE_P(
    Voicemail, SenderName,
    ::testing::Values(
        NameCase{"FullTextFirstAndLast", QStringLiteral("+1 555 0100"),
                 [](AddressBookFixture& b, auto&) {
                     // With both first and last name the shown name is "Last, First", here "Lee,
                     // Ann".
                     b.phone(b.person(Person::named("Ann", "Lee")), QStringLiteral("+1 555 0100"));
                 },
                 true, QStringLiteral("Lee, Ann")},
        NameCase{"FullTextMatchesInsideTheNumbers", QStringLiteral("5550100"),
                 [](AddressBookFixture& b, auto& extra) {
                     // The sender "5550100" is not the stored number's text; only the extra
                     // full-text row holds that digit run, so a match must come through the
                     // full-text content.
                     const qint64 ann = b.person(Person::named("Ann", "Lee"));
                     b.phone(ann, QStringLiteral("+1 (555) 010-0100"));
                     extra.append({ann, QStringLiteral("+15550100 15550100 5550100")});
                 },
                 true, QStringLiteral("Lee, Ann")},
        NameCase{"FullTextFirstOnly", QStringLiteral("+1 555 0101"),
                 [](AddressBookFixture& b, auto&) {
                     // With no last name there is no comma: just "Ann".
                     b.phone(b.person(Person::named("Ann", QString())),
                             QStringLiteral("+1 555 0101"));
                 },
                 true, QStringLiteral("Ann")},
        NameCase{"FullTextLastOnly", QStringLiteral("+1 555 0102"),
                 [](AddressBookFixture& b, auto&) {
                     // With no first name only the last name is shown, with no comma.
                     b.phone(b.person(Person::named(QString(), QStringLiteral("Lee"))),
                             QStringLiteral("+1 555 0102"));
                 },
                 true, QStringLiteral("Lee")},
        NameCase{"FullTextOrganizationOnly", QStringLiteral("+1 800 555 0175"),
                 [](AddressBookFixture& b, auto&) {
                     // With neither first nor last name, the organization is the shown name.
                     b.phone(b.person(Person::named(QString(), QString(), "Northwind Dental")),
                             QStringLiteral("+1 800 555 0175"));
                 },
                 true, QStringLiteral("Northwind Dental")},
        NameCase{"EmailSenderSearchesTheAddresses", QStringLiteral("ann@example.com"),
                 [](AddressBookFixture& b, auto&) {
                     // A sender containing "@" is matched against the email addresses, not the
                     // phone numbers.
                     b.email(b.person(Person::named("Ann", "Lee")),
                             QStringLiteral("ann@example.com"));
                 },
                 true, QStringLiteral("Lee, Ann")},
        // Ending in a contact's number is no match: the sender shows as itself.
        NameCase{"LastFourOfALongNumber", QStringLiteral("+15550199"),
                 [](AddressBookFixture& b, auto&) {
                     // "0199" is the last four digits of "+15550199", yet the expected name is the
                     // sender and named is false, so a contact number that the sender merely ends
                     // with names nobody.
                     b.phone(b.person(Person::named("Bob", "Stone")), QStringLiteral("0199"));
                 },
                 true, QStringLiteral("+15550199"), false},
        NameCase{"LastFourWithoutLastNameHasNoComma", QStringLiteral("+15550198"),
                 [](AddressBookFixture& b, auto&) {
                     // Same rule with a first name only: the result is the sender text, not "Bob".
                     b.phone(b.person(Person::named("Bob", QString())), QStringLiteral("0198"));
                 },
                 true, QStringLiteral("+15550198"), false},
        NameCase{"ShortSenderIsItsOwnKey", QStringLiteral("611"),
                 [](AddressBookFixture& b, auto&) {
                     // A three-digit sender is looked up as it stands and still matches the stored
                     // "611".
                     b.phone(b.person(Person::named("Carrier", "Help")), QStringLiteral("611"));
                 },
                 true, QStringLiteral("Help, Carrier")},
        NameCase{"OlderBookWithoutFullTextUsesLastFour", QStringLiteral("+1 555 0100"),
                 [](AddressBookFixture& b, auto&) {
                     // The fullTextTable flag is false here, so the name has to come from the
                     // lookup that works without the full-text table.
                     b.phone(b.person(Person::named("Ann", "Lee")), QStringLiteral("+1 555 0100"));
                 },
                 false, QStringLiteral("Lee, Ann")},
        NameCase{"QuoteIsBoundNotSpliced", QStringLiteral("O'Brien"),
                 [](AddressBookFixture& b, auto& extra) {
                     // The sender and the full-text row both carry an apostrophe; the expected
                     // "O'Brien, Kate" requires the lookup to pass it through intact as a value.
                     extra.append(
                         {b.person(Person::named("Kate", "O'Brien")), QStringLiteral("O'Brien")});
                 },
                 true, QStringLiteral("O'Brien, Kate")},
        NameCase{"PercentIsNoWildcard", QStringLiteral("50%"),
                 [](AddressBookFixture& b, auto&) {
                     // The contact's number begins with "+1 505", so "50%" read as a LIKE pattern
                     // would match it; the expected result is the sender unnamed, so "%" must stay
                     // a literal character.
                     b.phone(b.person(Person::named("Wrong", "Match")),
                             QStringLiteral("+1 505 0123"));
                 },
                 true, QStringLiteral("50%"), false},
        NameCase{"UnderscoreIsNoWildcard", QStringLiteral("1_3"),
                 [](AddressBookFixture& b, auto&) {
                     // As a LIKE pattern, "_" would match any single character and so "1_3" would
                     // match "123"; the expected result is the sender unnamed.
                     b.phone(b.person(Person::named("Wrong", "Match")), QStringLiteral("123"));
                 },
                 true, QStringLiteral("1_3"), false},
        NameCase{"NoMatchKeepsTheSenderText", QStringLiteral("+1 555 0177"),
                 [](AddressBookFixture&, auto&) {}, true, QStringLiteral("+1 555 0177"), false},
        NameCase{"NamelessMatchFallsThrough", QStringLiteral("+1 555 0166"),
                 [](AddressBookFixture& b, auto&) {
                     // The number matches, but the person has no first name, last name or
                     // organization, so there is no name to show and the result is the sender,
                     // with named false.
                     b.phone(b.person(Person::named(QString(), QString())),
                             QStringLiteral("+1 555 0166"));
                 },
                 true, QStringLiteral("+1 555 0166"), false}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

// Six index rows fold into four senders. Ann's two rows share a number, and the NULL and empty
// senders are both the withheld number. The rows are numbered from 1 in the order they were
// written, so Ann's voicemails have ids 1 and 3.
TEST(VoicemailReader, ReadsEverySenderWithItsVoicemails)
{
    QTemporaryDir dir;
    // The first Ann row uses may3 and the second may3 + 30, so the two differ by 30 seconds. The
    // last two values of a row, flags and trashed date, are 3 and 0 in the first row and 1 and 7e8
    // in the second.
    const qint64 may3 = unix(2023, 5, 3, 15, 56, 10);
    ASSERT_TRUE(writeIndex(dir.path(),
                           {
                               {QStringLiteral("+1 555 0100"), may3, 42, 3, 0},
                               {QStringLiteral("O'Brien"), unix(2024, 1, 2), 5},
                               {QStringLiteral("+1 555 0100"), may3 + 30, 7, 1, 7e8},
                               {QVariant(), unix(2024, 2, 2), 9},
                               {QStringLiteral(""), 0, 0},
                               {QStringLiteral("50%"), unix(2024, 3, 3), 61},
                           }));
    AddressBookFixture book;
    book.phone(book.person(Person::named("Ann", "Lee")), QStringLiteral("+1 555 0100"));
    ASSERT_TRUE(writeAddressBook(dir.path(), book));
    auto reader = loaded(dir.path());
    ASSERT_TRUE(reader);

    // By name in plain text order; the withheld number (NULL and empty) is one sender.
    QStringList names;
    for (const QELVoiceMailContact& contact : reader->getContacts())
        names << contact.senderName();
    // The withheld sender has no text of its own, so it is shown under the localized
    // L("UNKNOWNSENDER") string and placed after every named sender.
    EXPECT_EQ(names, (QStringList{"50%", "Lee, Ann", "O'Brien", L("UNKNOWNSENDER")}));

    const QList<QELVoiceMailItem> ann =
        reader->getVoiceMailsForSenderId(QStringLiteral("+1 555 0100"));
    ASSERT_EQ(ann.size(), 2);
    EXPECT_EQ(ann[0].id, 1);
    // The stored date is read as seconds since the Unix epoch in UTC.
    EXPECT_EQ(ann[0].dateRecorded, QDateTime::fromSecsSinceEpoch(may3, QTimeZone::utc()));
    EXPECT_EQ(ann[0].duration, 42);
    EXPECT_EQ(ann[0].flags, 3);
    // A trashed date of 0 reads as not trashed, while 7e8 in Ann's second row reads as trashed.
    EXPECT_EQ(ann[0].trashed, false);
    EXPECT_EQ(ann[1].id, 3);
    EXPECT_EQ(ann[1].trashed, true);
    // Each item carries its contact, so the name is available from a voicemail alone.
    EXPECT_EQ(ann[1].relationshipContact().senderName(), QStringLiteral("Lee, Ann"));

    // An empty QString asks for the withheld sender. Both the NULL row and the empty row, ids 4
    // and 5, come back in id order.
    const QList<QELVoiceMailItem> withheld = reader->getVoiceMailsForSenderId(QString());
    ASSERT_EQ(withheld.size(), 2);
    // A date of 0 was never set: it is unknown, not the start of Unix time.
    EXPECT_FALSE(withheld[1].dateRecorded.isValid());
    EXPECT_EQ(reader->getVoiceMailsForSenderId(QStringLiteral("O'Brien")).size(), 1);
    // A sender with no voicemails gives an empty list, not a failure.
    EXPECT_TRUE(reader->getVoiceMailsForSenderId(QStringLiteral("nobody")).isEmpty());
    // The store was written where asked.
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("voicemail.dat"))).size() > 0);
}

// A sender whose bytes are not valid UTF-8 (a damaged or foreign index)
// keeps its voicemails: they are read by row, not looked up by the decoded
// text, which would match no row.
TEST(VoicemailReader, ASenderThatIsNotValidUtf8KeepsItsVoicemails)
{
    QTemporaryDir dir;
    // Rows 1 and 3 are written as "placeholder" and overwritten below. Row 2 is an ordinary number
    // that Ann's entry will match.
    ASSERT_TRUE(writeIndex(dir.path(),
                           {{QStringLiteral("placeholder"), unix(2024, 1, 1), 5},
                            {QStringLiteral("+15550100111"), unix(2024, 1, 2), 6},
                            {QStringLiteral("placeholder"), unix(2024, 1, 3), 7}}));
    // The index is opened with SQLite directly because the bytes to store cannot be produced
    // through a QString.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(indexPath(dir.path())).constData(), &db), SQLITE_OK);
    // "+1555\xff\xfe0100": bytes no UTF-8 decoder takes as they are.
    EXPECT_EQ(sqlite3_exec(db,
                           "UPDATE voicemail SET sender = CAST(X'2B31353535FFFE30313030' AS TEXT) "
                           "WHERE sender = 'placeholder'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // The connection is closed so the reader opens a file that already holds the update.
    sqlite3_close(db);
    AddressBookFixture book;
    // Ann's number is spaced differently from "+15550100111" but still names that sender, which
    // leaves the damaged sender as the only unnamed contact.
    book.phone(book.person(Person::named("Ann", "Lee")), QStringLiteral("+1 555 010 0111"));
    ASSERT_TRUE(writeAddressBook(dir.path(), book));
    auto reader = loaded(dir.path());
    ASSERT_TRUE(reader);
    const QList<QELVoiceMailContact> contacts = reader->getContacts();
    ASSERT_EQ(contacts.size(), 2);
    qsizetype total = 0;
    for (const QELVoiceMailContact& contact : contacts) {
        SCOPED_TRACE(contact.senderName().toStdString());
        // Even a sender that cannot be decoded must have a name to show in the list.
        EXPECT_FALSE(contact.senderName().isEmpty());
        total += reader->getVoiceMailsForSenderId(contact.sender()).size();
    }
    // Three rows in all: each voicemail is reached through the sender() of some contact, and none
    // is lost.
    EXPECT_EQ(total, 3);
    // The damaged sender is picked out as the one contact that the address book did not name.
    const auto damaged = std::find_if(contacts.cbegin(), contacts.cend(),
                                      [](const auto& c) { return !c.namedByAddressBook(); });
    ASSERT_NE(damaged, contacts.cend());
    const QList<QELVoiceMailItem> items = reader->getVoiceMailsForSenderId(damaged->sender());
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].id, 1);
    EXPECT_EQ(items[1].id, 3);
    // The valid bytes at the start survive decoding.
    EXPECT_TRUE(damaged->sender().startsWith(QStringLiteral("+1555")));
}

TEST(VoicemailReader, OlderIndexWithoutTrashedDateLeavesItUnknown)
{
    QTemporaryDir dir;
    // The index is written without the trashed_date column, like an index from an older system.
    VoicemailFixture::Schema schema;
    schema.trashedDate = false;
    ASSERT_TRUE(
        writeIndex(dir.path(), {{QStringLiteral("+1 555 0100"), unix(2020, 1, 1), 12}}, schema));
    // No address book at all: every name is the sender.
    auto reader = loaded(dir.path(), false);
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->getContacts().size(), 1);
    EXPECT_EQ(reader->getContacts()[0].senderName(), QStringLiteral("+1 555 0100"));
    const auto items = reader->getVoiceMailsForSenderId(QStringLiteral("+1 555 0100"));
    ASSERT_EQ(items.size(), 1);
    // Without the column, trashed is left empty (unknown) rather than reported as false.
    EXPECT_FALSE(items[0].trashed.has_value());
    EXPECT_EQ(items[0].duration, 12);
}

// A store file that holds garbage must not break a load, and a second load must work over the
// store left behind by the first.
TEST(VoicemailReader, EachLoadStartsAFreshStore)
{
    QTemporaryDir dir;
    const QString store = dir.filePath(QStringLiteral("voicemail.dat"));
    QFile stale(store);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("not a store at all");
    stale.close();
    // Two senders, "1" and "2", with tiny dates and lengths; only the count matters here.
    ASSERT_TRUE(writeIndex(dir.path(), {{QStringLiteral("1"), 1, 1}, {QStringLiteral("2"), 2, 2}}));
    // Each pass makes a new reader, so the second one finds the first one's store at the same
    // path.
    for (int load = 0; load < 2; ++load) {
        auto reader = loaded(dir.path(), false);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->getContacts().size(), 2);
        // The store must be a file on disk, not an in-memory fallback used when the path was
        // unusable.
        EXPECT_FALSE(reader->store()->isInMemory());
    }
}

struct BadFileCase {
    // Used as the test name by the generator.
    const char* label;
    // Writes a bad index at the given path and returns whether that succeeded, so a broken fixture
    // stops the case instead of passing it.
    std::function<bool(const QString& path)> make;
};

class UnreadableIndex : public ::testing::TestWithParam<BadFileCase> {};

// A file is there, so voiceMailExists() is true, but the load must fail with a reason and keep no
// contacts. An empty reason is kept for a missing index.
TEST_P(UnreadableIndex, FailsWithAReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(GetParam().make(indexPath(dir.path())));
    // No address book and no store path, so only the index decides the outcome.
    auto reader = QELVoiceMailDbReader::initWithVoiceMailDbPathAndAddressBookDbPath(
        indexPath(dir.path()), QString(), QString());
    ASSERT_TRUE(reader);
    EXPECT_TRUE(reader->voiceMailExists());
    EXPECT_FALSE(reader->loadVoiceMail());
    EXPECT_FALSE(reader->lastError().isEmpty());
    EXPECT_TRUE(reader->getContacts().isEmpty());
}

// True only when the file opens and every byte is written.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Spreads count voicemails over 40 senders, with the number padded to four digits. For example, i
// = 41 gives "+1 555 0001", date 1041 and duration 41, so 2000 rows make 40 senders with 50
// voicemails each.
QList<Voicemail> many(int count)
{
    QList<Voicemail> list;
    for (int i = 0; i < count; ++i)
        list.append(
            {QStringLiteral("+1 555 %1").arg(i % 40, 4, 10, QLatin1Char('0')), 1000 + i, i});
    return list;
}

INSTANTIATE_TEST_SUITE_P(
    Voicemail, UnreadableIndex,
    ::testing::Values(
        BadFileCase{"Empty", [](const QString& p) { return writeBytes(p, QByteArray()); }},
        BadFileCase{"NotADatabase",
                    [](const QString& p) { return writeBytes(p, QByteArray(4096, 'x')); }},
        BadFileCase{"HeaderCut",
                    [](const QString& p) {
                        // Three rows, then the file is cut to 60 bytes, which is shorter than
                        // SQLite's 100-byte file header.
                        return VoicemailFixture::writeVoicemailDb(p, many(3))
                            && SQLiteDamage::truncateTo(p, 60);
                    }},
        BadFileCase{"DamagedPage",
                    [](const QString& p) {
                        // 2000 rows make the table span many pages, so there is a middle page to
                        // damage.
                        return VoicemailFixture::writeVoicemailDb(p, many(2000))
                            && SQLiteDamage::damageMiddleOf(p, QStringLiteral("voicemail"));
                    }},
        BadFileCase{"Truncated",
                    [](const QString& p) {
                        // Half the file is kept, so the table loses its later pages.
                        return VoicemailFixture::writeVoicemailDb(p, many(2000))
                            && SQLiteDamage::truncateTo(p, QFileInfo(p).size() / 2);
                    }},
        BadFileCase{"NoVoicemailTable",
                    [](const QString& p) {
                        // A valid SQLite file, but an address book, so it has no voicemail table.
                        AddressBookFixture book;
                        return book.write(p);
                    }}),
    [](const ::testing::TestParamInfo<BadFileCase>& info) {
        return std::string(info.param.label);
    });

// An index whose voicemails are there but whose table lacks a column every
// system wrote is another table under the name: a failure that names the
// column, never voicemails shown undated or none at all. The column only
// later systems added is no failure (see OlderIndexWithoutTrashedDate...).
TEST(VoicemailReader, AReshapedIndexFailsWithTheMissingPart)
{
    // The cause is a substring expected in lastError(); an empty cause marks the one change that
    // must still load.
    struct Case {
        const char* label;
        const char* sql;
        const char* cause; // empty: read
    };
    // Missing date, duration or flags columns each name the column. A missing sender column or a
    // renamed table is reported as no voicemail table with senders. Dropping trashed_date is read
    // like an older index.
    const QList<Case> cases{
        {"date dropped", "ALTER TABLE voicemail DROP COLUMN date", "no \"date\" column"},
        {"date renamed", "ALTER TABLE voicemail RENAME COLUMN date TO received",
         "no \"date\" column"},
        {"duration dropped", "ALTER TABLE voicemail DROP COLUMN duration",
         "no \"duration\" column"},
        {"flags dropped", "ALTER TABLE voicemail DROP COLUMN flags", "no \"flags\" column"},
        {"sender renamed", "ALTER TABLE voicemail RENAME COLUMN sender TO caller",
         "no voicemail table with senders"},
        {"table renamed", "ALTER TABLE voicemail RENAME TO voicemail_old",
         "no voicemail table with senders"},
        {"trashed_date dropped", "ALTER TABLE voicemail DROP COLUMN trashed_date", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QTemporaryDir dir;
        ASSERT_TRUE(writeIndex(dir.path(),
                               {{QStringLiteral("+1 555 0100"), unix(2024, 1, 2), 5},
                                {QStringLiteral("+1 555 0101"), unix(2024, 1, 3), 6}}));
        // The ALTER statement is applied to a finished index with two rows.
        ASSERT_TRUE(SQLiteDamage::reshape(indexPath(dir.path()), QString::fromLatin1(c.sql)));
        auto reader = QELVoiceMailDbReader::initWithVoiceMailDbPathAndAddressBookDbPath(
            indexPath(dir.path()), QString(), dir.filePath(QStringLiteral("voicemail.dat")));
        ASSERT_TRUE(reader);
        // The trashed_date case must load both rows as two contacts; there is no failure to check.
        if (*c.cause == 0) {
            EXPECT_TRUE(reader->loadVoiceMail()) << reader->lastError().toStdString();
            EXPECT_EQ(reader->getContacts().size(), 2);
            continue;
        }
        EXPECT_FALSE(reader->loadVoiceMail());
        // The cause is checked with contains, so the reason may say more around it.
        EXPECT_TRUE(reader->lastError().contains(QLatin1String(c.cause)))
            << reader->lastError().toStdString();
        EXPECT_TRUE(reader->getContacts().isEmpty());
    }
}

// With no index path, voiceMailExists() is false and the load returns false with an empty
// lastError(), which tells a caller "no voicemail" apart from a failure.
TEST(VoicemailReader, NoIndexIsNoVoicemailNotAFailure)
{
    QTemporaryDir dir;
    auto reader = QELVoiceMailDbReader::initWithVoiceMailDbPathAndAddressBookDbPath(
        QString(), QString(), QString());
    ASSERT_TRUE(reader);
    EXPECT_FALSE(reader->voiceMailExists());
    EXPECT_FALSE(reader->loadVoiceMail());
    EXPECT_TRUE(reader->lastError().isEmpty());
}

TEST(VoicemailReader, AnUnreadableAddressBookOnlyLeavesSendersUnnamed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeIndex(dir.path(), {{QStringLiteral("+1 555 0100"), 5, 5}}));
    // 100 zero bytes at the address book path cannot be read as SQLite.
    ASSERT_TRUE(writeBytes(addressBookPath(dir.path()), QByteArray(100, '\0')));
    auto reader = loaded(dir.path());
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->getContacts().size(), 1);
    EXPECT_EQ(reader->getContacts()[0].senderName(), QStringLiteral("+1 555 0100"));
    // The index still loads and the sender keeps its text; exactly one warning names the file.
    ASSERT_EQ(reader->warnings().size(), 1);
    EXPECT_TRUE(
        reader->warnings()[0].contains(QStringLiteral("AddressBook.sqlitedb could not be read")))
        << reader->warnings()[0].toStdString();
}

// An index that cannot be read to its end is not read at all: the load fails
// as damaged, keeps no voicemail, and its reason is never "not an error".
TEST(VoicemailReader, AnIndexThatCannotBeReadToItsEndIsDamaged)
{
    struct Case {
        const char* what;
        std::function<bool(const QString& path)> damage;
        const char* reason;
        // Short where only the budget ends the read; the row bound ends a
        // loop of pages long before the connection's own.
        std::chrono::milliseconds budget = std::chrono::milliseconds(300);
    };
    const QString table = QStringLiteral("voicemail");
    // The first case must end on the time limit and the last on the row bound; the two cases with
    // an empty reason check only the common prefix.
    const std::vector<Case> cases = {
        {"a view in the table's place that never answers",
         [&](const QString& p) { return SQLiteDamage::slowDown(p, table, 1'000'000'000'000); },
         "time limit"},
        {"a view of endless rows",
         [&](const QString& p) { return SQLiteDamage::makeEndless(p, table); }, ""},
        {"a damaged page in the middle of the table",
         [&](const QString& p) { return SQLiteDamage::damageMiddleOf(p, table); }, ""},
        {"pages that point back at one another",
         [&](const QString& p) { return SQLiteDamage::repeatRows(p, table, 3, 40); },
         "more rows than the file could hold", std::chrono::milliseconds(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        // 2000 rows, so the damage lands inside a table spread over many pages.
        ASSERT_TRUE(writeIndex(dir.path(), many(2000)));
        ASSERT_TRUE(c.damage(indexPath(dir.path())));
        auto reader = QELVoiceMailDbReader::initWithVoiceMailDbPathAndAddressBookDbPath(
            indexPath(dir.path()), QString(), QString());
        ASSERT_TRUE(reader);
        // The budget must be set before loadVoiceMail, which is the call that reads.
        reader->setReadBudget(c.budget);
        EXPECT_FALSE(reader->loadVoiceMail());
        const QString error = reader->lastError();
        EXPECT_TRUE(error.startsWith(QStringLiteral("this database is damaged: the voicemails ")))
            << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
        // "not an error" is SQLite's text for a success code; it must never become a failure
        // reason.
        EXPECT_FALSE(error.contains(QStringLiteral("not an error")));
        EXPECT_TRUE(reader->getContacts().isEmpty());
    }
}

// A view in the table's place that calls a function a device file may not
// run is an index that cannot be read, not one without voicemail.
TEST(VoicemailReader, AViewThatMayNotRunIsAnUnreadableIndex)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeIndex(dir.path(), many(20)));
    // Replaces the voicemail table with a view that calls load_extension().
    ASSERT_TRUE(
        SQLiteDamage::callUnsafeFunction(indexPath(dir.path()), QStringLiteral("voicemail")));
    auto reader = QELVoiceMailDbReader::initWithVoiceMailDbPathAndAddressBookDbPath(
        indexPath(dir.path()), QString(), QString());
    ASSERT_TRUE(reader);
    EXPECT_FALSE(reader->loadVoiceMail());
    const QString error = reader->lastError();
    EXPECT_TRUE(error.startsWith(QStringLiteral("this database is damaged: ")))
        << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("unsafe use of load_extension()")))
        << error.toStdString();
    // The view does stand in the table's place, so the failure must not read as a missing table.
    EXPECT_FALSE(error.contains(QStringLiteral("no voicemail table")));
    EXPECT_TRUE(reader->getContacts().isEmpty());
}

// The index and the address book that names its senders are one read with
// one budget: three statements that each fit the budget do not all run to
// their end. The voicemails read first are whole; the part of the address
// book that ran out of time is reported.
TEST(VoicemailReader, TheIndexAndItsAddressBookShareOneBudget)
{
    QTemporaryDir dir;
    ASSERT_TRUE(
        writeIndex(dir.path(),
                   {{QStringLiteral("+1 555 0100"), 5, 5}, {QStringLiteral("+1 555 0101"), 6, 6}}));
    AddressBookFixture book;
    book.phone(book.person(Person::named("Ann", "Lee")), QStringLiteral("+1 555 0100"));
    ASSERT_TRUE(writeAddressBook(dir.path(), book));
    // The index alone takes a third of the budget and the address book far
    // more than all of it, so a machine busier now than when the time of
    // the steps was measured changes neither side.
    const qint64 steps = 1'000'000;
    // The index's voicemail table is slowed by one unit of steps, and each of the two address book
    // tables by five.
    ASSERT_TRUE(SQLiteDamage::slowDown(indexPath(dir.path()), QStringLiteral("voicemail"), steps));
    ASSERT_TRUE(
        SQLiteDamage::slowDown(addressBookPath(dir.path()), QStringLiteral("ABPerson"), 5 * steps));
    ASSERT_TRUE(SQLiteDamage::slowDown(
        addressBookPath(dir.path()), QStringLiteral("ABPersonFullTextSearch_content"), 5 * steps));
    auto reader = QELVoiceMailDbReader::initWithVoiceMailDbPathAndAddressBookDbPath(
        indexPath(dir.path()), addressBookPath(dir.path()), QString());
    ASSERT_TRUE(reader);
    // The budget is three units: the index uses about one, leaving about two for address book
    // statements that need five each, so the time runs out in the address book.
    reader->setReadBudget(SQLiteDamage::timeToCount(steps) * 3);
    // The load still succeeds; only names are lost.
    ASSERT_TRUE(reader->loadVoiceMail()) << reader->lastError().toStdString();
    ASSERT_EQ(reader->getContacts().size(), 2);
    ASSERT_FALSE(reader->warnings().isEmpty());
    // The last warning must be about the address book and the time limit.
    EXPECT_TRUE(reader->warnings().last().contains(QStringLiteral("AddressBook.sqlitedb")))
        << reader->warnings().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(reader->warnings().last().contains(QStringLiteral("time limit")))
        << reader->warnings().join(QLatin1Char('\n')).toStdString();
}

} // namespace

// An address book that could not be had names no sender, and the load says
// why instead of taking the backup for one without an address book.
TEST(VoicemailReader, AnAddressBookThatCouldNotBeHadIsAWarningWithItsCause)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeIndex(dir.path(), {{QStringLiteral("+1 555 0100"), 5, 5}}));
    const QString damaged =
        QStringLiteral("The address book of this backup is damaged and could not be decrypted");
    // A lookup source whose address book fails with the given message; the reader is built from it
    // with makeReader.
    FailingLookupSource source(dir.path(), {0}, damaged);
    auto reader = QELVoiceMailDbReader::makeReader(source);
    ASSERT_TRUE(reader);
    // The load succeeds with the one sender, and exactly one warning carries the source's message
    // word for word.
    ASSERT_TRUE(reader->loadVoiceMail()) << reader->lastError().toStdString();
    ASSERT_EQ(reader->getContacts().size(), 1);
    ASSERT_EQ(reader->warnings().size(), 1);
    EXPECT_TRUE(reader->warnings()[0].contains(damaged)) << reader->warnings()[0].toStdString();
}
