// SPDX-License-Identifier: GPL-3.0-or-later
// `orvane-inspect contacts FOLDER [--export DIR]` run as a program.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "ContactsTestSupport.h"
#include "QELCopyContacts.h"
#include "QtPrinters.h"
#include "RecordingCopyDelegate.h"
#include "SQLiteDamage.h"
#include "TestEnvironment.h"
#include "ToolRun.h"

namespace {

using Person = AddressBookFixture::Person;

// Prepends the "contacts" subcommand to the given arguments and runs the built tool. The returned
// ToolRun carries the exit code, standard output and error, and the output parsed as JSON.
ToolRun inspect(const QStringList& arguments)
{
    return runTool(QStringLiteral(ORVANE_INSPECT_PATH), QStringList{"contacts"} + arguments);
}

// Creates the folder under the test home and writes the book as AddressBook.sqlitedb. The pictures
// file is written beside it only when images is non-null. Write failures are EXPECTs, not ASSERTs,
// so the caller goes on with whatever ended up on disk.
QString folderWith(const AddressBookFixture& book, const AddressBookImagesFixture* images,
                   const QString& name)
{
    const QString folder = TestEnvironment::home() + "/" + name;
    EXPECT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(book.write(folder + "/AddressBook.sqlitedb"));
    if (images) {
        EXPECT_TRUE(images->write(folder + "/AddressBookImages.sqlitedb"));
    }
    return folder;
}

// One book with the cases that stress printing and export naming. Ann has every field. There is a
// near copy of her, a company-only entry and a prefix-only entry. Some names contain slashes,
// dots, punctuation or a line break, and one is 300 characters long.
AddressBookFixture edgeCases()
{
    AddressBookFixture book;
    book.setHasDeletedLabelRow(true);
    Person ann = Person::named("Ann", "Lee", "Acme");
    ann.middle = "Jo";
    ann.nickname = "Annie";
    // The fields test expects this stored value to print as the birthday "2011-10-01".
    ann.birthday = "339163200";
    ann.note = "note";
    ann.jobTitle = "Chemist";
    const qint64 a = book.person(ann);
    book.phone(a, "+1 555 0100", "_$!<Mobile>!$_");
    book.phone(a, "+1 555 0101");
    book.email(a, "ann@acme.example", "_$!<Work>!$_");
    book.url(a, "https://ann.example", "_$!<HomePage>!$_");
    book.address(a,
                 {{"Street", "1 Main St\nApt 4"},
                  {"City", "Springfield"},
                  {"State", "OR"},
                  {"ZIP", "97477"},
                  {"Country", "USA"}},
                 "_$!<Work>!$_");
    // Differs from Ann only in letter case. The fields test expects exactly one merge for this
    // book, so this entry joins hers.
    Person duplicate = Person::named("ann", "lee", "ACME");
    duplicate.middle = "JO";
    book.person(duplicate);
    book.person(Person::named(QString(), QString(), "Globex"));
    Person prefix;
    prefix.prefix = "Dr.";
    book.person(prefix);
    for (const char* name : {"../x", "a/b", ".", "A, B; C:", "line\nbreak"})
        book.person(Person::named(QString::fromUtf8(name), "Hostile"));
    // A 300-character given name with no family name, for anything that builds a file name from
    // it.
    book.person(Person::named(QString(300, 'n'), QString()));
    return book;
}

// The tool's output must match an in-process reader loaded from the same fixtures. Contacts are
// compared by position, so the tool must print them in the reader's order. Only ids, names and
// value counts are compared here; full field content is checked in the next test.
TEST(InspectContacts, PrintsEveryFixtureAsTheStoreHoldsIt)
{
    AddressBookImagesFixture images;
    images.image(1, QByteArray(1234, 'p'));
    // This pictures file has only the thumbnail table, and its one image belongs to row 5.
    AddressBookImagesFixture demoImages({AddressBookImagesFixture::Table::ABThumbnailImage});
    demoImages.image(5, "thumb", AddressBookImagesFixture::Table::ABThumbnailImage);
    struct Case {
        const char* name;
        AddressBookFixture book;
        const AddressBookImagesFixture* images;
    };
    const std::vector<Case> cases = {
        {"edge", edgeCases(), &images},
        {"demo", AddressBookFixture::demo(), &demoImages},
        {"empty", AddressBookFixture(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The "empty" case has no pictures file and must still exit 0.
        const ToolRun run = inspect({folderWith(c.book, c.images, c.name)});
        ASSERT_EQ(run.exitCode, 0) << run.err.constData();
        const auto reader = loadedReader(c.book, c.images);
        const QList<QELContactPtr> contacts = reader->getContacts();
        const QJsonArray printed = run.json().value("contacts").toArray();
        ASSERT_EQ(printed.size(), contacts.size());
        EXPECT_EQ(run.json().value("merged").toInt(), reader->mergedCount());
        for (qsizetype i = 0; i < printed.size(); ++i) {
            const QJsonObject p = printed.at(i).toObject();
            const QELContact& contact = *contacts[i];
            // The id is the contact's uid as a decimal string. Dereferencing the uid assumes every
            // contact read has one.
            EXPECT_EQ(p.value("id").toString(), QString::number(*contact.uid));
            // A missing name must print as an empty string, matching value_or("").
            EXPECT_EQ(p.value("firstName").toString(), contact.givenName.value_or(""));
            EXPECT_EQ(p.value("lastName").toString(), contact.familyName.value_or(""));
            EXPECT_EQ(p.value("phones").toArray().size(), qsizetype(contact.telephones.size()));
            EXPECT_EQ(p.value("emails").toArray().size(), qsizetype(contact.emails.size()));
            EXPECT_EQ(p.value("addresses").toArray().size(), qsizetype(contact.addresses.size()));
        }
    }
}

// Labels as the exported card means them (its TYPE values), never the
// device's "_$!<Mobile>!$_"; a web address's, which a card has no type for,
// as the device's word.
TEST(InspectContacts, PrintsTheFieldsAndLabelsOfAContact)
{
    AddressBookImagesFixture images;
    images.image(1, QByteArray(1234, 'p'));
    const ToolRun run = inspect({folderWith(edgeCases(), &images, "fields")});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    // Ann and her case-differing copy make the single merge.
    EXPECT_EQ(run.json().value("merged").toInt(), 1);
    QJsonObject ann;
    // Ann is found by id rather than position, so this test does not depend on print order.
    for (const QJsonValue& value : run.json().value("contacts").toArray())
        if (value.toObject().value("id").toString() == "1")
            ann = value.toObject();
    ASSERT_FALSE(ann.isEmpty());
    // The whole object is compared, so any extra or missing key fails. The unlabelled second phone
    // prints label null. The street's line break prints as a comma. imageBytes is the size of the
    // 1234-byte picture given to person 1.
    const QJsonObject expected = QJsonDocument::fromJson(R"({
        "id": "1", "firstName": "Ann", "middleName": "Jo", "lastName": "Lee",
        "organization": "Acme", "jobTitle": "Chemist", "nickname": "Annie",
        "birthday": "2011-10-01", "note": "note",
        "phones": [{"label": "cell,voice,home", "value": "+1 555 0100"},
                   {"label": null, "value": "+1 555 0101"}],
        "emails": [{"label": "work", "value": "ann@acme.example"}],
        "urls": [{"label": "HomePage", "value": "https://ann.example"}],
        "addresses": [{"label": "work", "street": "1 Main St,Apt 4",
                       "city": "Springfield", "state": "OR", "postalCode": "97477",
                       "country": "USA"}],
        "imageBytes": 1234})")
                                     .object();
    // On mismatch, the printed JSON is shown so the differing key can be found.
    EXPECT_EQ(ann, expected) << QJsonDocument(ann).toJson().constData();
}

TEST(InspectContacts, RefusesFoldersWithoutAReadableAddressBook)
{
    const QString empty = TestEnvironment::home() + "/nothing";
    ASSERT_TRUE(QDir().mkpath(empty));
    // With no address book in the folder, the tool exits 2 and its error names the missing file.
    ToolRun run = inspect({empty});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains("AddressBook.sqlitedb")) << run.err.constData();

    const QString truncated = TestEnvironment::home() + "/truncated";
    ASSERT_TRUE(QDir().mkpath(truncated));
    QFile file(truncated + "/AddressBook.sqlitedb");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Writes 16 bytes: the SQLite header text including its terminating NUL, and no pages. The
    // tool must exit 2 and print no JSON.
    file.write("SQLite format 3\0", 16);
    file.close();
    run = inspect({truncated});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.json().isEmpty());
}

// Damaged among its people: the messages' shape of damage, nothing printed.
TEST(InspectContacts, ADamagedAddressBookFailsAsDamaged)
{
    AddressBookFixture book;
    // 400 long-named people make ABPerson span many pages. This lets damageMiddleOf corrupt rows
    // in the middle rather than the table's root.
    for (int i = 1; i <= 400; ++i)
        book.person(Person::named(QStringLiteral("Given%1 with a long enough name").arg(i),
                                  QStringLiteral("Family%1").arg(i)));
    const QString folder = folderWith(book, nullptr, "damaged-book");
    ASSERT_TRUE(SQLiteDamage::damageMiddleOf(folder + "/AddressBook.sqlitedb", "ABPerson"));
    const ToolRun run = inspect({folder});
    EXPECT_EQ(run.exitCode, 2);
    // Nothing may reach standard output. The error must start with the tool name, the file name
    // and the reader's damage message.
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(
        run.err.startsWith("orvane-inspect: AddressBook.sqlitedb: this database is damaged: "))
        << run.err.constData();
}

TEST(InspectContacts, SaysWhichPicturesFileIsDamagedOrEmpty)
{
    AddressBookFixture book;
    book.person(Person::named("Ann", "Lee"));
    struct Case {
        const char* name;
        QByteArray pictures;
        const char* says;
    };
    // A zero-byte file must be reported as empty. A file of 8192 bytes of 0x7f, which is not
    // SQLite, must be reported as damaged.
    for (const Case& c :
         std::vector<Case>{{"empty-pictures", QByteArray(), "is empty"},
                           {"damaged-pictures", QByteArray(8192, '\x7f'), "is damaged"}}) {
        SCOPED_TRACE(c.name);
        // No pictures fixture is written here; the pictures file is written by hand below.
        const QString folder = folderWith(book, nullptr, c.name);
        QFile file(folder + "/AddressBookImages.sqlitedb");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.pictures);
        file.close();
        const ToolRun run = inspect({folder});
        // Exit 2 reports the pictures problem, yet the people are still printed as JSON.
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.contains("AddressBookImages.sqlitedb")) << run.err.constData();
        EXPECT_TRUE(run.err.contains(c.says)) << run.err.constData();
        // The people are printed all the same.
        EXPECT_EQ(run.json().value("contacts").toArray().size(), 1);
    }
}

TEST(InspectContacts, ExportWritesExactlyTheJobsFiles)
{
    const AddressBookFixture book = edgeCases();
    const QString exported = TestEnvironment::home() + "/exported";
    // The tool's export is compared against the same copy job run in-process on the same contacts.
    // Both must produce the same file names and the same bytes.
    const ToolRun run = inspect({folderWith(book, nullptr, "export"), "--export", exported});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();

    const QString byJob = TestEnvironment::home() + "/byjob";
    ASSERT_TRUE(QDir().mkpath(byJob));
    const auto reader = loadedReader(book);
    QVariantList items;
    for (const QELContactPtr& contact : reader->getContacts())
        items.append(QVariant::fromValue(contact));
    QELCopyContacts job;
    RecordingCopyDelegate delegate;
    job.setDelegate(&delegate);
    job.setBaseCopyPath(byJob);
    job.setItemQueue(items);
    job.startCopy();
    // The copy job reports through its delegate. The ASSERT stops the test if it never reports all
    // items copied, rather than comparing a half-written folder.
    ASSERT_TRUE(delegate.waitForAllItemsCopied());

    // Hidden files are listed too, so a file whose name begins with a dot is not skipped. Sorting
    // by name makes the two lists comparable.
    const QStringList files = QDir(exported).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    EXPECT_EQ(files, QDir(byJob).entryList(QDir::Files | QDir::Hidden, QDir::Name));
    // Exactly one file for each contact the reader returned.
    EXPECT_EQ(files.size(), items.size());
    for (const QString& name : files) {
        QFile a(exported + "/" + name);
        QFile b(byJob + "/" + name);
        ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        // The file name is shown on mismatch to tell which contact's card differs.
        EXPECT_EQ(a.readAll(), b.readAll()) << name.toStdString();
    }
}

} // namespace
