// SPDX-License-Identifier: GPL-3.0-or-later
// The address book transfer: the person made for each contact, the labels of
// its values, one save per run, what failures count, and the collection
// folder the computer's address book is kept in.
#include <cerrno>
#include <iostream>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include "ContactsTestSupport.h"
#include "CopyFailure.h"
#include "FolderAddressBookHost.h"
#include "QELCopyEndMessage.h"
#include "QELCopyOutcome.h"
#include "QELTransferContacts.h"
#include "QtPrinters.h"
#include "RecordingAddressBookHost.h"
#include "RecordingCopyDelegate.h"
#include "SmallDisk.h"
#include "TestEnvironment.h"

namespace {

using Label = AddressBookPerson::Label;

// Each flag is optional, so a test can tell an absent flag (nullopt) from one set to 0. The label
// rules treat these two cases differently.
QELContactTelephonePtr phone(const QString& number, std::optional<qint64> fax,
                             std::optional<qint64> cell, std::optional<qint64> pager,
                             std::optional<qint64> location)
{
    auto t = std::make_shared<QELContactTelephone>();
    t->telephoneNumber = number;
    t->isFax = fax;
    t->isCell = cell;
    t->isPager = pager;
    t->locationType = location;
    return t;
}

// Each contact is wrapped in a QVariant for the job's queue. The delegate must be set before
// startCopy so that it sees every begin event and the end. A failed wait ends only this helper,
// not the calling test, under gtest's rules for fatal assertions.
void runTransfer(QELTransferContacts& job, RecordingCopyDelegate& delegate,
                 const QList<QELContactPtr>& contacts)
{
    QVariantList items;
    for (const QELContactPtr& contact : contacts)
        items.append(QVariant::fromValue(contact));
    job.setDelegate(&delegate);
    job.setItemQueue(items);
    job.startCopy();
    ASSERT_TRUE(delegate.waitForAllItemsCopied());
}

// The cases show the order the flags are checked. Fax comes first: location 2 gives work fax, and
// any other location, even none, gives home fax. Cell comes next, then pager, then location 2 for
// work, and otherwise home.
TEST(ContactTransfer, LabelsFollowTheFlagsInOrder)
{
    struct Case {
        const char* name;
        QELContactTelephonePtr phone;
        Label expected;
    };
    const std::vector<Case> cases = {
        {"work fax wins over mobile", phone("1", 1, 1, std::nullopt, 2), Label::PhoneWorkFAX},
        {"home fax", phone("2", 1, 0, std::nullopt, 1), Label::PhoneHomeFAX},
        {"fax without location", phone("3", 1, std::nullopt, std::nullopt, std::nullopt),
         Label::PhoneHomeFAX},
        {"mobile", phone("4", 0, 1, 1, 2), Label::PhoneMobile},
        {"pager", phone("5", 0, 0, 1, 2), Label::PhonePager},
        {"work", phone("6", 0, 0, std::nullopt, 2), Label::PhoneWork},
        {"nothing", phone("7", std::nullopt, std::nullopt, std::nullopt, std::nullopt),
         Label::PhoneHome},
    };
    // All seven phones go on one contact. Each one is checked by index, which also proves the
    // person keeps the contact's phone order.
    QELContact contact;
    for (const Case& c : cases)
        contact.telephones.push_back(c.phone);
    const AddressBookPerson person = QELTransferContacts::personFromContact(contact);
    ASSERT_EQ(person.phones.size(), qsizetype(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(person.phones[qsizetype(i)].label, cases[i].expected);
        EXPECT_EQ(person.phones[qsizetype(i)].value, *cases[i].phone->telephoneNumber);
    }
}

// honorificPrefixes become the title and the contact's title becomes jobTitle. Role and picture
// are set but nothing in the person is checked for them.
TEST(ContactTransfer, MakesThePersonFromTheContact)
{
    QELContact c;
    c.givenName = "Ann";
    c.familyName = "";
    c.honorificPrefixes = "Dr.";
    c.title = "Chemist";
    c.organisation = "Acme";
    c.FN = "";
    c.note = "";
    c.url = "https://ann.example";
    c.role = "ignored";
    c.picture = "ignored";
    auto home = std::make_shared<QELContactEMail>();
    home->emailAddress = "ann@home.example";
    auto work = std::make_shared<QELContactEMail>();
    work->emailAddress = "ann@acme.example";
    work->locationType = 2;
    c.emails = {home, work};
    auto zipCity = std::make_shared<QELContactAddress>();
    zipCity->postCode = "97477";
    zipCity->locality = "Springfield";
    zipCity->location = 2;
    auto extendedOnly = std::make_shared<QELContactAddress>();
    extendedOnly->extendedAddress = "Apt 4";
    extendedOnly->postOfficeBox = "PO 1";
    auto both = std::make_shared<QELContactAddress>();
    both->streetAddress = "1 Main St";
    both->extendedAddress = "Apt 4";
    both->country = "";
    c.addresses = {zipCity, extendedOnly, both};

    const AddressBookPerson p = QELTransferContacts::personFromContact(c);
    EXPECT_EQ(p.firstName, "Ann");
    EXPECT_EQ(p.lastName, "") << "present though empty";
    EXPECT_FALSE(p.middleName);
    EXPECT_EQ(p.title, "Dr.");
    EXPECT_EQ(p.jobTitle, "Chemist");
    EXPECT_EQ(p.organization, "Acme");
    // With an empty FN and a non-empty organisation, the person is marked as a company.
    EXPECT_TRUE(p.isCompany);
    EXPECT_FALSE(p.note) << "an empty note is not written";
    ASSERT_EQ(p.urls.size(), 1);
    EXPECT_EQ(p.urls[0].label, Label::HomePage);
    ASSERT_EQ(p.emails.size(), 2);
    // An email with no location is home; location 2 is work.
    EXPECT_EQ(p.emails[0].label, Label::EmailHome);
    EXPECT_EQ(p.emails[1].label, Label::EmailWork);
    ASSERT_EQ(p.addresses.size(), 3);
    const AddressBookPerson::Address& a = p.addresses[0];
    // Only postCode and locality are given, so the address carries zip and city. Street, country,
    // country code and state all stay absent.
    EXPECT_EQ(a.label, Label::AddressWork);
    EXPECT_EQ(a.zip, "97477");
    EXPECT_EQ(a.city, "Springfield");
    EXPECT_FALSE(a.street || a.country || a.countryCode || a.state);
    EXPECT_EQ(p.addresses[1].label, Label::AddressHome);
    // With no street address, the extended address alone becomes the street. The post office box
    // is not added to it, and with no location the label is home.
    EXPECT_EQ(p.addresses[1].street, "Apt 4");
    // A street and an extended address are joined with a newline. The empty country is left out
    // instead of being written as "".
    EXPECT_EQ(p.addresses[2].street, "1 Main St\nApt 4");
    EXPECT_FALSE(p.addresses[2].country);

    // A company needs both an empty FN and a non-empty organisation; dropping either one clears
    // isCompany.
    c.FN = "Ann";
    EXPECT_FALSE(QELTransferContacts::personFromContact(c).isCompany);
    c.FN = "";
    c.organisation = "";
    EXPECT_FALSE(QELTransferContacts::personFromContact(c).isCompany);
}

TEST(ContactTransfer, AddsEveryContactSavingEachAsItComes)
{
    auto host = std::make_shared<RecordingAddressBookHost>();
    QELTransferContacts job;
    job.setAddressBookHost(host);
    RecordingCopyDelegate delegate;
    const QELContactPtr ann = makeContact(1, "Ann", "Lee");
    // Ann is queued twice on purpose. The job does not dedupe, so she is added and saved twice,
    // while the book is opened only once per run.
    runTransfer(job, delegate, {ann, makeContact(2, "Bo", "Ray"), ann});
    EXPECT_EQ(host->opens(), 1);
    // Each person is written as it comes, so that a cancel stops the writing.
    EXPECT_EQ(host->saves(), 3);
    ASSERT_EQ(host->saved().size(), 3u);
    EXPECT_EQ(host->saved()[0].firstName, host->saved()[2].firstName) << "added twice";
    EXPECT_EQ(job.failedItemCount(), 0u);
    // The begin labels put the family name first ("Lee, Ann"), and a single "all done" follows the
    // last item.
    EXPECT_EQ(delegate.order(),
              (QStringList{"begin Lee, Ann", "begin Ray, Bo", "begin Lee, Ann", "all done"}));
    for (const auto& begin : delegate.begins())
        EXPECT_EQ(begin.senderClass, std::type_index(typeid(QELTransferContacts)));
}

TEST(ContactTransfer, AnEmptyQueueLeavesTheAddressBookAlone)
{
    auto host = std::make_shared<RecordingAddressBookHost>();
    QELTransferContacts job;
    job.setAddressBookHost(host);
    RecordingCopyDelegate delegate;
    // An empty queue never opens or saves the book, yet the delegate still gets exactly one end
    // event.
    runTransfer(job, delegate, {});
    EXPECT_EQ(host->opens(), 0);
    EXPECT_EQ(host->saves(), 0);
    EXPECT_EQ(delegate.allItemsCopied().size(), 1u);
}

TEST(ContactTransfer, AFailedOpenOrSaveCountsTheRunsPeopleAsNotCopied)
{
    // true makes the open fail. false lets the open succeed and makes the save fail instead.
    for (const bool failOpen : {true, false}) {
        SCOPED_TRACE(failOpen ? "open fails" : "save fails");
        auto host = std::make_shared<RecordingAddressBookHost>();
        host->setOpenSucceeds(!failOpen);
        host->setSaveSucceeds(false);
        QELTransferContacts job;
        job.setAddressBookHost(host);
        RecordingCopyDelegate delegate;
        runTransfer(job, delegate,
                    {makeContact(1, "Ann", "Lee"), makeContact(2, "Bo", "Ray"), QELContactPtr()});
        EXPECT_EQ(job.failedItemCount(), 3u);
        EXPECT_TRUE(host->saved().empty());
        EXPECT_EQ(delegate.allItemsCopied().size(), 1u);
    }
}

// Cancels the job as the third person comes in.
class CancellingHost : public RecordingAddressBookHost {
public:
    QELCopy* job = nullptr;
    QString addPerson(const AddressBookPerson& person) override
    {
        // The base records the person first. The cancel therefore comes after the third person is
        // added and before the next one.
        const QString id = RecordingAddressBookHost::addPerson(person);
        if (added().size() == 3)
            job->cancelCopy();
        return id;
    }
};

// Ten contacts are queued and the job is cancelled on the third add. All three people added are
// saved, one save each, and a cancel counts no item as failed.
TEST(ContactTransfer, ACancelledRunSavesThePeopleAddedBeforeIt)
{
    auto host = std::make_shared<CancellingHost>();
    QELTransferContacts job;
    host->job = &job;
    job.setAddressBookHost(host);
    RecordingCopyDelegate delegate;
    QList<QELContactPtr> contacts;
    for (int i = 0; i < 10; ++i)
        contacts.append(makeContact(i + 1, QString::number(i), "Lee"));
    runTransfer(job, delegate, contacts);
    EXPECT_EQ(host->added().size(), 3u);
    EXPECT_EQ(host->saved().size(), 3u);
    EXPECT_EQ(host->saves(), 3);
    EXPECT_EQ(job.failedItemCount(), 0u);
}

// Keeps the outcome the job reports with its end.
class OutcomeDelegate : public RecordingCopyDelegate {
public:
    void OnAllItemsCopiedEventWithOutcome(int copyType, quint32 notCopied,
                                          const QELCopyOutcome& result) override
    {
        // The outcome is stored before calling the base, so the base's recording and any waits on
        // it still happen.
        outcome = result;
        RecordingCopyDelegate::OnAllItemsCopiedEventWithOutcome(copyType, notCopied, result);
    }
    QELCopyOutcome outcome;
};

// The collection folder, cancelling the job once `cancelAfter` people are
// written and counting the people written after that; or turning read-only
// (as the disk answers it) once `readOnlyAfter` are.
class CancellingFolderHost : public FolderAddressBookHost {
public:
    using FolderAddressBookHost::FolderAddressBookHost;
    // The test must set job before the run whenever cancelAfter is 0 or more; save() calls
    // cancelCopy on it.
    QELCopy* job = nullptr;
    int cancelAfter = -1;
    int readOnlyAfter = -1;
    int saves = 0;
    int savesAfterCancel = 0;
    // Held in an optional so the injected EROFS write failure can start mid-run and be dropped
    // after the run.
    std::optional<CopyFailures::ScopedInjectedWriteFailure> readOnly;
    bool save() override
    {
        // This counts any save that begins once the cancelling save has finished. With cancelAfter
        // 37, the 37th save raises saves to 37 and cancels; a 38th call would see 37 >= 37 and
        // count.
        if (saves >= cancelAfter && cancelAfter >= 0)
            ++savesAfterCancel;
        const bool written = FolderAddressBookHost::save();
        if (++saves == cancelAfter)
            job->cancelCopy();
        // From the readOnlyAfter-th save on, later writes fail with EROFS, as a folder that turned
        // read-only would.
        if (saves == readOnlyAfter)
            readOnly.emplace(EROFS);
        return written;
    }
};

// A cancel in the middle of a large address book stops the writing before
// the next person; the end counts the people whose cards are in the folder.
// A folder that cannot be written to is told once, with its cause.
TEST(FolderAddressBookHost, ACancelOrAReadOnlyFolderIsToldWithThePeopleWritten)
{
    struct Case {
        const char* name;
        int cancelAfter;   // -1: no cancel
        int readOnlyAfter; // -1: read-only from the start or never
        bool readOnly;
        int cards; // in the folder afterwards
        const char* topLine;
        const char* detail;
    } cases[] = {
        {"cancel in the middle", 37, -1, false, 37, "Copy cancelled: 37 of 120 copied", ""},
        {"cancel at the last person", 120, -1, false, 120, "Copy cancelled: 120 of 120 copied", ""},
        {"read-only folder", -1, -1, true, 0, "Nothing was copied",
         "120 items could not be copied: the folder is read-only"},
        {"read-only midway", -1, 37, false, 37, "37 of 120 items copied",
         "83 items could not be copied: the folder is read-only"},
    };
    QList<QELContactPtr> contacts;
    for (int i = 0; i < 120; ++i)
        contacts.append(makeContact(i + 1, QString::number(i), "Lee"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pointer difference is the case's index, giving each case a fresh folder.
        const QString folder = TestEnvironment::home() + "/book-" + QString::number(&c - cases);
        ASSERT_TRUE(QDir().mkpath(folder));
        auto host = std::make_shared<CancellingFolderHost>(folder);
        QELTransferContacts job;
        host->job = &job;
        host->cancelAfter = c.cancelAfter;
        host->readOnlyAfter = c.readOnlyAfter;
        job.setAddressBookHost(host);
        OutcomeDelegate delegate;
        // This failure covers the whole run for the read-only-from-the-start case. It is dropped
        // right after the run, together with the host's own, before the folder is checked.
        std::optional<CopyFailures::ScopedInjectedWriteFailure> readOnly;
        if (c.readOnly)
            readOnly.emplace(EROFS);
        runTransfer(job, delegate, contacts);
        readOnly.reset();
        host->readOnly.reset();
        EXPECT_EQ(host->savesAfterCancel, 0) << "a person was written after the cancel";
        const int cards = int(QDir(folder).entryList({"*.vcf"}, QDir::Files).size());
        EXPECT_EQ(cards, c.cards);
        // The copied count must equal the number of cards found on disk, not the number of saves
        // that reported success.
        EXPECT_EQ(delegate.outcome.copied, quint32(cards)) << "the count is what is on disk";
        EXPECT_EQ(QELCopyEndMessage::topLine(delegate.outcome, "all"), QString(c.topLine));
        EXPECT_EQ(QELCopyEndMessage::detail(delegate.outcome), QString(c.detail));
        // Hidden files are counted too, so a partial card or temporary file left beside the cards
        // would break the equality.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), cards)
            << "no partial card";
    }
}

// An address book folder that cannot be made is told with its cause, never
// as "a read or a write failed": on a read-only disk (a real one, where the
// test may mount it) and under a file in a folder's place.
TEST(FolderAddressBookHost, AFolderThatCannotBeMadeIsToldWithItsCause)
{
    struct Case {
        const char* name;
        bool readOnlyDisk; // else a file stands where a folder of the path goes
        const char* detail;
    } cases[] = {
        {"read-only disk", true, "25 items could not be copied: the folder is read-only"},
        {"a file in the way", false,
         "25 items could not be copied: a file is where the folder should be"},
    };
    QList<QELContactPtr> contacts;
    for (int i = 0; i < 25; ++i)
        contacts.append(makeContact(i + 1, QString::number(i), "Lee"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString base = TestEnvironment::home() + "/unusable-" + QString::number(&c - cases);
        std::unique_ptr<SmallDisk> disk;
        if (c.readOnlyDisk) {
            // A 1 MiB disk is used. If it cannot be mounted or made read-only, only this case is
            // skipped through continue, and the file-in-the-way case still runs.
            disk = std::make_unique<SmallDisk>(base, 1 << 20);
            if (!disk->mounted() || !disk->makeReadOnly()) {
                std::cout << "skipped: " << SmallDisk::kNotMounted << "\n";
                continue;
            }
        } else {
            // A plain file is made at base, so base/contacts/default cannot be created under it.
            // The QFile closes when the block ends.
            QFile file(base);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        auto host = std::make_shared<FolderAddressBookHost>(base + "/contacts/default");
        QELTransferContacts job;
        job.setAddressBookHost(host);
        OutcomeDelegate delegate;
        runTransfer(job, delegate, contacts);
        EXPECT_EQ(QELCopyEndMessage::topLine(delegate.outcome, "all"), "Nothing was copied");
        EXPECT_EQ(QELCopyEndMessage::detail(delegate.outcome), QString(c.detail));
        // Nothing below base may be created, not even the contacts folder.
        EXPECT_FALSE(QFileInfo::exists(base + "/contacts"));
        // The folder that refused is the one there, never the book's own
        // folder that was never made.
        EXPECT_EQ(job.destination(), base + "/contacts/default");
        // refusedFolder is the existing path that blocked creation, here base. destination keeps
        // the folder the book was meant to go into.
        EXPECT_EQ(job.refusedFolder(), base);
    }
}

// The collection folder, moving the card of the person `moveAfter` out of
// the folder once it is saved, as another program may while the run goes.
class MovingFolderHost : public FolderAddressBookHost {
public:
    MovingFolderHost(const QString& folder, int moveAfter, QString elsewhere)
        : FolderAddressBookHost(folder)
        , m_moveAfter(moveAfter)
        , m_elsewhere(std::move(elsewhere))
    {
    }
    // Cards present before the save are listed first. After the m_moveAfter-th save, any card that
    // is new since then is renamed into m_elsewhere. moved holds the result of the last rename.
    bool save() override
    {
        const QStringList before = QDir(folder()).entryList({"*.vcf"}, QDir::Files);
        const bool written = FolderAddressBookHost::save();
        if (++m_saves == m_moveAfter) {
            for (const QString& card : QDir(folder()).entryList({"*.vcf"}, QDir::Files)) {
                if (!before.contains(card))
                    moved = QFile::rename(folder() + "/" + card, m_elsewhere + "/" + card);
            }
        }
        return written;
    }
    bool moved = false;

private:
    int m_moveAfter;
    QString m_elsewhere;
    int m_saves = 0;
};

// A card the run placed and something moved out of the folder before the run
// ended is not counted as added: the end counts and says only what is in
// the folder, as a copy to the computer does.
TEST(FolderAddressBookHost, ACardMovedOutOfTheFolderDuringTheRunIsNotCounted)
{
    const QString folder = TestEnvironment::home() + "/moving-book";
    const QString elsewhere = TestEnvironment::home() + "/elsewhere";
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // The card written by the third save is moved away. So five of the six cards stay in the
    // folder and one counts as gone.
    auto host = std::make_shared<MovingFolderHost>(folder, 3, elsewhere);
    QELTransferContacts job;
    job.setAddressBookHost(host);
    OutcomeDelegate delegate;
    QList<QELContactPtr> contacts;
    for (int i = 0; i < 6; ++i)
        contacts.append(makeContact(i + 1, QString::number(i), "Lee"));
    runTransfer(job, delegate, contacts);
    ASSERT_TRUE(host->moved);
    EXPECT_EQ(QDir(folder).entryList({"*.vcf"}, QDir::Files).size(), 5);
    EXPECT_EQ(delegate.outcome.copied, 5u);
    EXPECT_EQ(delegate.outcome.goneItems, 1u);
    EXPECT_EQ(QELCopyEndMessage::topLine(delegate.outcome, "all"), "5 of 6 items copied");
    EXPECT_EQ(QELCopyEndMessage::detail(delegate.outcome),
              "1 item was moved or removed from the folder during the copy");
    // The card moved away is where it was put, whole.
    EXPECT_EQ(QDir(elsewhere).entryList({"*.vcf"}, QDir::Files).size(), 1);
}

TEST(FolderAddressBookHost, WritesOneVCardPerPersonOnSave)
{
    FolderAddressBookHost host;
    // The default folder is contacts/default under the data home, which the test environment
    // points into its own home.
    EXPECT_EQ(host.folder(), TestEnvironment::home() + "/.local/share/contacts/default")
        << "XDG_DATA_HOME points into the test home";
    ASSERT_TRUE(host.open());
    AddressBookPerson company;
    // The ';' in the organisation must survive the vCard round trip. It is read back below as one
    // ORG component and as the FN.
    company.organization = "Acme; Inc";
    company.firstName = "";
    company.isCompany = true;
    company.phones.append({Label::PhoneWorkFAX, "+1 555 0100"});
    // The fields go in order: label, street, country, country code, zip, city, state. State is
    // nullopt, which is why ADR's region slot reads "".
    company.addresses.append({Label::AddressWork, QString("1 Main St\nApt 4"), QString("USA"),
                              QString("us"), QString("97477"), QString("Springfield"),
                              std::nullopt});
    AddressBookPerson person;
    person.firstName = "Ann";
    person.lastName = "Lee";
    person.middleName = "Jo";
    person.emails.append({Label::EmailHome, "ann@example.com"});
    person.urls.append({Label::HomePage, "https://ann.example"});
    person.note = "a\nb";
    EXPECT_FALSE(host.addPerson(company).isEmpty());
    EXPECT_FALSE(host.addPerson(person).isEmpty());
    EXPECT_TRUE(host.hasUnsavedChanges());
    // Adding people only marks unsaved changes; no card reaches the folder until save().
    EXPECT_TRUE(QDir(host.folder()).entryList(QDir::Files).isEmpty()) << "nothing before save";
    ASSERT_TRUE(host.save());
    EXPECT_FALSE(host.hasUnsavedChanges());
    QStringList files = QDir(host.folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    ASSERT_EQ(files.size(), 2) << files.join(" ").toStdString();
    QStringList paths;
    for (const QString& file : files) {
        EXPECT_TRUE(file.endsWith(".vcf"));
        paths << host.folder() + "/" + file;
    }
    QString error;
    // The written cards are parsed by vobjectReading into JSON, one object per file. Each object
    // carries the file, its properties, or an error.
    const QByteArray json = vobjectReading(paths, &error);
    ASSERT_FALSE(json.isEmpty()) << error.toStdString();
    bool sawCompany = false;
    bool sawPerson = false;
    for (const QJsonValue& value : QJsonDocument::fromJson(json).array()) {
        const QJsonObject card = value.toObject();
        ASSERT_FALSE(card.contains("error")) << card.value("error").toString().toStdString();
        const QJsonObject props = card.value("props").toObject();
        const QString uid = props.value("UID").toArray().at(0).toObject().value("value").toString();
        // Each card's file name is its UID followed by .vcf.
        EXPECT_TRUE(card.value("file").toString().endsWith("/" + uid + ".vcf"));
        // value1 reads the first value of a property and types reads that value's TYPE parameter.
        // A missing property yields an undefined value, which fails the comparison.
        auto value1 = [&props](const char* name) {
            return props.value(QLatin1String(name)).toArray().at(0).toObject().value("value");
        };
        auto types = [&props](const char* name) {
            return props.value(QLatin1String(name))
                .toArray()
                .at(0)
                .toObject()
                .value("params")
                .toObject()
                .value("TYPE");
        };
        if (props.contains("X-ABSHOWAS")) {
            sawCompany = true;
            EXPECT_EQ(value1("X-ABSHOWAS").toString(), "COMPANY");
            EXPECT_EQ(value1("FN").toString(), "Acme; Inc");
            EXPECT_EQ(value1("ORG").toArray(), QJsonArray{"Acme; Inc"});
            EXPECT_EQ(types("TEL"), (QJsonArray{"WORK", "FAX"}));
            // ADR follows the vCard component order. The PO box and extended address are empty,
            // the street keeps its newline, and the region is empty.
            EXPECT_EQ(value1("ADR").toArray(),
                      (QJsonArray{"", "", "1 Main St\nApt 4", "Springfield", "", "97477", "USA"}));
        } else {
            sawPerson = true;
            // A person's FN joins given, middle and family names. N lists family, given and
            // additional names, then empty prefix and suffix.
            EXPECT_EQ(value1("FN").toString(), "Ann Jo Lee");
            EXPECT_EQ(value1("N").toArray(), (QJsonArray{"Lee", "Ann", "Jo", "", ""}));
            EXPECT_EQ(value1("EMAIL").toString(), "ann@example.com");
            EXPECT_EQ(types("EMAIL"), QJsonArray{"HOME"});
            EXPECT_EQ(value1("URL").toString(), "https://ann.example");
            EXPECT_EQ(value1("NOTE").toString(), "a\nb");
        }
    }
    EXPECT_TRUE(sawCompany && sawPerson);
}

TEST(FolderAddressBookHost, TheCollectionSettingNamesAFolderNeverAPath)
{
    struct Case {
        QVariant setting;
        QString folder;
    };
    // Only a plain name such as "Phone" is used as the collection folder. Unset, empty, "..", or
    // anything with a slash falls back to "default", so the setting cannot reach outside
    // contacts/.
    const std::vector<Case> cases = {
        {QVariant(), "default"},     {QString("Phone"), "Phone"}, {QString("../escape"), "default"},
        {QString("a/b"), "default"}, {QString(".."), "default"},  {QString(""), "default"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting.toString().toStdString());
        QSettings settings;
        if (c.setting.isValid())
            settings.setValue(FolderAddressBookHost::kCollectionSetting, c.setting);
        else
            settings.remove(FolderAddressBookHost::kCollectionSetting);
        // The setting is synced before defaultFolder() reads it, so each case sees its own value.
        settings.sync();
        EXPECT_EQ(FolderAddressBookHost::defaultFolder(),
                  TestEnvironment::home() + "/.local/share/contacts/" + c.folder);
    }
}

TEST(FolderAddressBookHost, TheTransferAddsToTheCollection)
{
    const QString folder = TestEnvironment::home() + "/book";
    QELTransferContacts job;
    job.setAddressBookHost(std::make_shared<FolderAddressBookHost>(folder));
    RecordingCopyDelegate delegate;
    // Two different people give two cards in the given folder, and no item fails.
    runTransfer(job, delegate, {makeContact(1, "Ann", "Lee"), makeContact(2, "Bo", "Ray")});
    EXPECT_EQ(QDir(folder).entryList({"*.vcf"}, QDir::Files).size(), 2);
    EXPECT_EQ(job.failedItemCount(), 0u);
}

TEST(FolderAddressBookHost, AFolderThatCannotBeMadeFailsTheRun)
{
    const QString blocker = TestEnvironment::home() + "/file";
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QELTransferContacts job;
    // The parent path is a file, so the book folder cannot be made. The single contact is then
    // counted as failed.
    job.setAddressBookHost(std::make_shared<FolderAddressBookHost>(blocker + "/book"));
    RecordingCopyDelegate delegate;
    runTransfer(job, delegate, {makeContact(1, "Ann", "Lee")});
    EXPECT_EQ(job.failedItemCount(), 1u);
}

} // namespace
