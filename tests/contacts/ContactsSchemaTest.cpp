// SPDX-License-Identifier: GPL-3.0-or-later
// Address books whose tables or columns are not those of the device's layout
// (renamed, missing, or more than the reader uses): every person with every
// value the file can give, or the cause; never an address book that looks
// empty or values that look unlabelled-as-home. And the labels that cannot
// be read: kept apart in the merge, written without a made-up location.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "ContactsTestSupport.h"
#include "QELContactsHTMLGenerator.h"
#include "QELCopyContacts.h"
#include "QELTransferContacts.h"
#include "QtPrinters.h"
#include "SQLiteDamage.h"
#include "TestEnvironment.h"
#include "ToolRun.h"

namespace {

using Person = AddressBookFixture::Person;

constexpr int kPeople = 25;

// 25 people as a device keeps them: each with a mobile number, a home and a
// work e-mail address, a home postal address and a web address.
AddressBookFixture everyKindOfValue()
{
    AddressBookFixture book;
    for (int i = 1; i <= kPeople; ++i) {
        const qint64 person = book.person(Person::named(QStringLiteral("Given%1").arg(i),
                                                        QStringLiteral("Family%1").arg(i),
                                                        QStringLiteral("Company %1").arg(i)));
        book.phone(person, QStringLiteral("+1 555 01%1").arg(i, 2, 10, QLatin1Char('0')),
                   QStringLiteral("_$!<Mobile>!$_"));
        book.email(person, QStringLiteral("home%1@example.com").arg(i),
                   QStringLiteral("_$!<Home>!$_"));
        book.email(person, QStringLiteral("work%1@example.com").arg(i),
                   QStringLiteral("_$!<Work>!$_"));
        book.address(person,
                     {{"Street", QStringLiteral("%1 Main St").arg(i)}, {"City", "Springfield"}},
                     QStringLiteral("_$!<Home>!$_"));
        book.url(person, QStringLiteral("https://example.com/%1").arg(i),
                 QStringLiteral("_$!<HomePage>!$_"));
    }
    return book;
}

std::unique_ptr<QELContactsDbReader> readReshaped(const QString& name, const char* sql)
{
    const QString folder = TestEnvironment::home() + QStringLiteral("/reshaped-") + name;
    EXPECT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/AddressBook.sqlitedb");
    EXPECT_TRUE(everyKindOfValue().write(path));
    if (sql) {
        EXPECT_TRUE(SQLiteDamage::reshape(path, QString::fromLatin1(sql))) << sql;
    }
    auto reader = QELContactsDbReader::initWithContactsDbPathAndPicturesDb(path, QString());
    EXPECT_TRUE(reader);
    return reader;
}

} // namespace

// Each reshaped file gives every person or the cause. A table or column the
// layout has that the people need (ABPerson, its names) fails the read with
// it named; one their values or labels need leaves the people whole, said in
// a warning with it named; one the reader does not read, or one more than
// the layout has (newer systems add columns), changes nothing.
TEST(ContactsSchema, EveryReshapedAddressBookGivesEveryPersonOrTheCause)
{
    enum Values { Whole, Unlabelled, NoValues, AddressesEmpty };
    struct Case {
        const char* name;
        const char* sql;
        const char* error;   // the cause of a failed read; null: read
        const char* warning; // what the warnings say; null: none
        Values values;
    };
    const Case cases[] = {
        {"as written", nullptr, nullptr, nullptr, Whole},
        {"newer columns and tables besides",
         "ALTER TABLE ABPerson ADD COLUMN PhonemeData TEXT;"
         "ALTER TABLE ABMultiValue ADD COLUMN ContactIdentifier TEXT;"
         "ALTER TABLE ABMultiValueLabel ADD COLUMN guid TEXT;"
         "CREATE TABLE ABStore (ROWID INTEGER PRIMARY KEY, Name TEXT)",
         nullptr, nullptr, Whole},
        {"tables the reader does not read are gone",
         "DROP TABLE ABGroup; DROP TABLE ABGroupMembers; DROP TABLE ABPhoneLastFour", nullptr,
         nullptr, Whole},
        {"names are upper case", "ALTER TABLE ABPerson RENAME COLUMN First TO FIRST", nullptr,
         nullptr, Whole},
        {"no people table", "DROP TABLE ABPerson", "the address book has no table ABPerson",
         nullptr, Whole},
        {"the people's names renamed",
         "ALTER TABLE ABPerson RENAME COLUMN First TO GivenName;"
         "ALTER TABLE ABPerson RENAME COLUMN Last TO FamilyName",
         "the address book's table ABPerson has no column First, Last", nullptr, Whole},
        {"the last name renamed", "ALTER TABLE ABPerson RENAME COLUMN Last TO Surname",
         "the address book's table ABPerson has no column Last", nullptr, Whole},
        {"the company renamed", "ALTER TABLE ABPerson RENAME COLUMN Organization TO Company",
         nullptr,
         "Some fields of these contacts could not be read: the address book's table "
         "ABPerson has no column Organization",
         Whole},
        {"no values table", "DROP TABLE ABMultiValue", nullptr,
         "The phone numbers, e-mail addresses, postal addresses and web addresses of these "
         "contacts could not be read: the address book has no table ABMultiValue",
         NoValues},
        {"the values' texts renamed", "ALTER TABLE ABMultiValue RENAME COLUMN value TO text",
         nullptr, "could not be read: the address book's table ABMultiValue has no column value",
         NoValues},
        {"the values' person renamed",
         "ALTER TABLE ABMultiValue RENAME COLUMN record_id TO person_id", nullptr,
         "could not be read: the address book's table ABMultiValue has no column record_id",
         NoValues},
        {"the values' label numbers renamed",
         "ALTER TABLE ABMultiValue RENAME COLUMN label TO label_id", nullptr,
         "Some labels of these contacts' phone numbers, e-mail addresses and postal addresses "
         "could not be read: the address book's table ABMultiValue has no column label",
         Unlabelled},
        {"no label table", "DROP TABLE ABMultiValueLabel", nullptr,
         "labels of these contacts' phone numbers, e-mail addresses and postal addresses could "
         "not be read: the address book has no table ABMultiValueLabel",
         Unlabelled},
        {"the label texts renamed", "ALTER TABLE ABMultiValueLabel RENAME COLUMN value TO text",
         nullptr,
         "could not be read: the address book's table ABMultiValueLabel has no column value",
         Unlabelled},
        {"the label rows gone", "DELETE FROM ABMultiValueLabel", nullptr,
         "could not be read: the address book's table ABMultiValueLabel has no label numbered",
         Unlabelled},
        {"no address parts table", "DROP TABLE ABMultiValueEntry", nullptr,
         "The postal addresses of these contacts could not be read: the address book has no "
         "table ABMultiValueEntry",
         AddressesEmpty},
        {"no address keys table", "DROP TABLE ABMultiValueEntryKey", nullptr,
         "The postal addresses of these contacts could not be read: the address book has no "
         "table ABMultiValueEntryKey",
         AddressesEmpty},
        {"the address parts' texts renamed",
         "ALTER TABLE ABMultiValueEntry RENAME COLUMN value TO text", nullptr,
         "The postal addresses of these contacts could not be read: the address book's table "
         "ABMultiValueEntry has no column value",
         AddressesEmpty},
        {"the address keys' texts renamed",
         "ALTER TABLE ABMultiValueEntryKey RENAME COLUMN value TO text", nullptr,
         "The postal addresses of these contacts could not be read: the address book's table "
         "ABMultiValueEntryKey has no column value",
         AddressesEmpty},
        {"the values' own key renamed", "ALTER TABLE ABMultiValue RENAME COLUMN UID TO uuid",
         nullptr,
         "The postal addresses of these contacts could not be read: the address book's table "
         "ABMultiValue has no column UID",
         AddressesEmpty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reader = readReshaped(QString::number(&c - cases), c.sql);
        ASSERT_TRUE(reader);
        EXPECT_TRUE(reader->loadContacts());
        const QList<QELContactPtr> contacts = reader->getContacts();
        if (c.error) {
            EXPECT_EQ(reader->lastError(), QString::fromLatin1(c.error));
            EXPECT_TRUE(contacts.isEmpty());
            continue;
        }
        EXPECT_TRUE(reader->lastError().isEmpty()) << reader->lastError().toStdString();
        if (c.warning) {
            ASSERT_EQ(reader->warnings().size(), 1) << reader->warnings().join('\n').toStdString();
            EXPECT_TRUE(reader->warnings()[0].contains(QLatin1String(c.warning)))
                << reader->warnings()[0].toStdString();
        } else {
            EXPECT_TRUE(reader->warnings().isEmpty())
                << reader->warnings().join('\n').toStdString();
        }
        ASSERT_EQ(contacts.size(), kPeople);
        for (const QELContactPtr& contact : contacts) {
            SCOPED_TRACE(contact->searchReference.value_or("").toStdString());
            const QString n = QString::number(*contact->uid);
            EXPECT_EQ(contact->givenName, "Given" + n);
            if (c.values == NoValues) {
                EXPECT_TRUE(contact->emails.empty());
                EXPECT_TRUE(contact->telephones.empty());
                EXPECT_TRUE(contact->addresses.empty());
                EXPECT_FALSE(contact->url);
                continue;
            }
            ASSERT_EQ(contact->emails.size(), 2u);
            ASSERT_EQ(contact->telephones.size(), 1u);
            ASSERT_EQ(contact->addresses.size(), 1u);
            EXPECT_EQ(contact->emails[0]->emailAddress, "home" + n + "@example.com");
            EXPECT_EQ(contact->emails[1]->emailAddress, "work" + n + "@example.com");
            EXPECT_EQ(contact->url, "https://example.com/" + n);
            const bool labelled = c.values != Unlabelled;
            // A label that cannot be read is no location, never "home".
            EXPECT_EQ(contact->emails[0]->locationType,
                      labelled ? std::optional<qint64>(1) : std::nullopt);
            EXPECT_EQ(contact->emails[1]->locationType,
                      labelled ? std::optional<qint64>(2) : std::nullopt);
            EXPECT_EQ(contact->emails[1]->labelUnread, !labelled);
            EXPECT_EQ(contact->telephones[0]->isCell,
                      labelled ? std::optional<qint64>(1) : std::nullopt);
            EXPECT_EQ(contact->addresses[0]->location,
                      labelled ? std::optional<qint64>(1) : std::nullopt);
            if (c.values == AddressesEmpty) {
                EXPECT_FALSE(contact->addresses[0]->streetAddress);
            } else {
                EXPECT_EQ(contact->addresses[0]->streetAddress, n + " Main St");
                EXPECT_EQ(contact->addresses[0]->locality, "Springfield");
            }
        }
    }
}

// A picture table without the columns that tie a picture to its person is
// named: the people are read without pictures, and the file says why.
TEST(ContactsSchema, APictureTableWithoutItsColumnsIsNamed)
{
    AddressBookFixture book;
    const qint64 ann = book.person(Person::named("Ann", "Lee"));
    AddressBookImagesFixture images;
    images.image(ann, QByteArray("picture"));
    const QString folder = TestEnvironment::home() + QStringLiteral("/pictures-renamed");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString bookPath = folder + QStringLiteral("/AddressBook.sqlitedb");
    const QString picturesPath = folder + QStringLiteral("/AddressBookImages.sqlitedb");
    ASSERT_TRUE(book.write(bookPath));
    ASSERT_TRUE(images.write(picturesPath));
    ASSERT_TRUE(
        SQLiteDamage::reshape(picturesPath, "ALTER TABLE ABImage RENAME COLUMN data TO jpeg"));
    auto reader = QELContactsDbReader::initWithContactsDbPathAndPicturesDb(bookPath, picturesPath);
    ASSERT_TRUE(reader->loadContacts());
    ASSERT_EQ(reader->getContacts().size(), 1);
    EXPECT_TRUE(reader->getContacts()[0]->picture.isEmpty());
    EXPECT_EQ(
        reader->picturesError(),
        "the table ABImage of the pictures file AddressBookImages.sqlitedb has no column data");
}

// One e-mail address kept by two entries of a person under two labels stays
// two entries when the entries merge: when the labels are read (home and
// work, home and other) and when they cannot be (no location is made up for
// them, so nothing makes them look the same). The same address under the
// same label is one.
TEST(ContactsSchema, OneAddressUnderTwoLabelsIsNeverMergedIntoOne)
{
    struct Case {
        const char* name;
        const char* secondLabel;
        const char* sql;
        size_t emails;
        QStringList cardLines; // the EMAIL lines of the vCard
    };
    const Case cases[] = {
        {"home and work",
         "_$!<Work>!$_",
         nullptr,
         2,
         {"EMAIL;TYPE=HOME:ann@example.com", "EMAIL;TYPE=WORK:ann@example.com"}},
        {"home and other",
         "_$!<Other>!$_",
         nullptr,
         2,
         {"EMAIL;TYPE=HOME:ann@example.com", "EMAIL;TYPE=HOME:ann@example.com"}},
        {"the same label twice", "_$!<Home>!$_", nullptr, 1, {"EMAIL;TYPE=HOME:ann@example.com"}},
        {"labels that cannot be read",
         "_$!<Work>!$_",
         "ALTER TABLE ABMultiValueLabel RENAME COLUMN value TO text",
         2,
         {"EMAIL:ann@example.com", "EMAIL:ann@example.com"}},
        {"no label table",
         "_$!<Work>!$_",
         "DROP TABLE ABMultiValueLabel",
         2,
         {"EMAIL:ann@example.com", "EMAIL:ann@example.com"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddressBookFixture book;
        const qint64 first = book.person(Person::named("Ann", "Lee"));
        book.email(first, "ann@example.com", "_$!<Home>!$_");
        const qint64 second = book.person(Person::named("Ann", "Lee"));
        book.email(second, "ann@example.com", QString::fromLatin1(c.secondLabel));
        const QString folder =
            TestEnvironment::home() + QStringLiteral("/two-labels-%1").arg(&c - cases);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/AddressBook.sqlitedb");
        ASSERT_TRUE(book.write(path));
        if (c.sql) {
            ASSERT_TRUE(SQLiteDamage::reshape(path, QString::fromLatin1(c.sql)));
        }
        auto reader = QELContactsDbReader::initWithContactsDbPathAndPicturesDb(path, QString());
        ASSERT_TRUE(reader->loadContacts());
        const QList<QELContactPtr> contacts = reader->getContacts();
        ASSERT_EQ(contacts.size(), 1);
        EXPECT_EQ(reader->mergedCount(), 1);
        const QELContact& ann = *contacts[0];
        EXPECT_EQ(ann.emails.size(), c.emails);
        EXPECT_EQ(withPrefix(unfoldedLines(QELCopyContacts::_vCardFromContact(ann)), "EMAIL"),
                  c.cardLines);
        // The page lists each entry, an unreadable label without a caption.
        const QString page = QELContactsHTMLGenerator::generateHTMLForContact(ann);
        EXPECT_EQ(page.count(QStringLiteral(">ann@example.com</a>")), qsizetype(c.emails));
        // Added to the computer's address book: an unreadable label is
        // none there either.
        const AddressBookPerson person = QELTransferContacts::personFromContact(ann);
        ASSERT_EQ(person.emails.size(), qsizetype(c.emails));
        if (c.sql) {
            EXPECT_FALSE(reader->warnings().isEmpty());
            for (const QELContactEMailPtr& email : ann.emails)
                EXPECT_EQ(QELContactsHTMLGenerator::emailLabel(*email), QString());
            for (const AddressBookPerson::Value& email : person.emails)
                EXPECT_EQ(email.label, AddressBookPerson::Label::Unread);
        } else {
            EXPECT_EQ(person.emails[0].label, AddressBookPerson::Label::EmailHome);
        }
    }
}

// orvane-inspect contacts fails with the cause where the reader does, and
// prints every person with a warning where it reads them without a part.
TEST(ContactsSchema, InspectFailsWithTheCauseOrWarnsBesideEveryPerson)
{
    struct Case {
        const char* name;
        const char* sql;
        int exitCode;
        const char* said; // on standard error
    };
    const Case cases[] = {
        {"the names renamed", "ALTER TABLE ABPerson RENAME COLUMN Last TO Surname", 2,
         "the address book's table ABPerson has no column Last"},
        {"no people table", "DROP TABLE ABPerson", 2, "the address book has no table ABPerson"},
        {"no values table", "DROP TABLE ABMultiValue", 0,
         "warning: The phone numbers, e-mail addresses, postal addresses and web addresses of "
         "these contacts could not be read: the address book has no table ABMultiValue"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder =
            TestEnvironment::home() + QStringLiteral("/inspect-reshaped-%1").arg(&c - cases);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/AddressBook.sqlitedb");
        ASSERT_TRUE(everyKindOfValue().write(path));
        ASSERT_TRUE(SQLiteDamage::reshape(path, QString::fromLatin1(c.sql)));
        const ToolRun run =
            runTool(QStringLiteral(ORVANE_INSPECT_PATH), {QStringLiteral("contacts"), folder});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.constData();
        EXPECT_TRUE(run.err.contains(c.said)) << run.err.constData();
        if (c.exitCode != 0) {
            EXPECT_TRUE(run.out.isEmpty());
            continue;
        }
        const QJsonArray contacts = run.json().value(QStringLiteral("contacts")).toArray();
        EXPECT_EQ(contacts.size(), kPeople);
    }
}

// A view in a table's place whose columns cannot be worked out is damage,
// said as such; it is never taken for a table that lacks its columns.
TEST(ContactsSchema, ColumnsThatCannotBeReadAreDamageNotMissing)
{
    struct Case {
        const char* table;
        const char* error; // the read fails with this; null: the people are read
        const char* warning;
    };
    const Case cases[] = {
        {"ABPerson", "unsafe use of load_extension()", nullptr},
        {"ABMultiValue", nullptr,
         "The phone numbers and e-mail addresses of these contacts could not be read: the "
         "address book is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        const QString folder =
            TestEnvironment::home() + QStringLiteral("/unsafe-view-%1").arg(&c - cases);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/AddressBook.sqlitedb");
        ASSERT_TRUE(everyKindOfValue().write(path));
        ASSERT_TRUE(SQLiteDamage::callUnsafeFunction(path, QLatin1String(c.table)));
        auto reader = QELContactsDbReader::initWithContactsDbPathAndPicturesDb(path, QString());
        ASSERT_TRUE(reader->loadContacts());
        const QStringList told = reader->warnings() + QStringList{reader->lastError()};
        for (const QString& said : told)
            EXPECT_FALSE(said.contains(QStringLiteral("has no column"))) << said.toStdString();
        if (c.error) {
            EXPECT_TRUE(reader->lastError().contains(QLatin1String(c.error)))
                << reader->lastError().toStdString();
            EXPECT_TRUE(reader->getContacts().isEmpty());
            continue;
        }
        EXPECT_EQ(reader->getContacts().size(), kPeople) << reader->lastError().toStdString();
        ASSERT_FALSE(reader->warnings().isEmpty());
        EXPECT_TRUE(reader->warnings()[0].startsWith(QLatin1String(c.warning)))
            << reader->warnings()[0].toStdString();
    }
}
