// SPDX-License-Identifier: GPL-3.0-or-later
// The contacts view, headless, over a folder of copies of an address book:
// the list and its search, the contact's page, the empty and failed pages,
// what each export takes, restart and cancel, and the end status.
#include <cerrno>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "AddressBookFixture.h"
#include "AddressBookHost.h"
#include "ContactsTestSupport.h"
#include "CopyFailure.h"
#include "FailingCacheFolder.h"
#include "FolderAddressBookHost.h"
#include "IPodFramework.h"
#include "LocalizedStrings.h"
#include "PlainText.h"
#include "QELAddressBookImage.h"
#include "QELContactDetailToCategoryImageTransformer.h"
#include "QELContactDetailToDisplayNameTransformer.h"
#include "QELContactListModel.h"
#include "QELContactsView.h"
#include "QELCopyContacts.h"
#include "QELDeviceCategoryContentViewDelegate.h"
#include "QELDeviceDataCategoryLoadingView.h"
#include "QELDeviceInterface.h"
#include "QELPagedView.h"
#include "QtPrinters.h"
#include "RecordingAddressBookHost.h"
#include "SQLiteDamage.h"
#include "ShownText.h"
#include "SimulatedMobileDevice.h"
#include "SmallDisk.h"
#include "ThreadCheck.h"
#include "ViewShot.h"
#include "WaitUntil.h"

namespace {

using Person = AddressBookFixture::Person;

// Stands in for the page the view reports to, keeping only the status lines and the copy progress
// lines as strings so each test can compare them whole; every other callback is accepted and
// dropped.
struct RecordingPage : QELDeviceCategoryContentViewDelegate {
    void OnProgressEventCurrentValueMaximumValue(const QString&, double, double) override {}
    void OnInformationStatusEventBottomLine(const QString& top, const QString& bottom) override
    {
        // Top and bottom lines are joined with a bar, so a status with an empty bottom line still
        // ends in '|', which is why the expected end statuses read L("ALLCONTACTSCOPIED") + "|".
        status << top + QLatin1Char('|') + bottom;
    }
    void OnMediaViewChanged() override {}
    void OnMediaSelectionPlayRequested() override {}
    void OnCopyProgressEventWithTitleDescriptionCurrentValueAndMaximumValue(
        const QString& title, const QString& description, int current, int maximum) override
    {
        // The two-argument arg fills %1 and %2 in one pass, then current and maximum fill %3 and
        // %4; for example a title T, the description "Leeds Ltd", 2 and 2 give "T|Leeds Ltd|2/2".
        progress << QStringLiteral("%1|%2|%3/%4").arg(title, description).arg(current).arg(maximum);
    }
    void OnClear() override {}
    void OnAllItemsCopiedEventWithType(int) override {}
    // Tests call this between runs on the same view, so that waiting for a non-empty status waits
    // for the next run's end and not an earlier one.
    void clear()
    {
        progress.clear();
        status.clear();
    }
    QStringList progress;
    QStringList status;
};

// An address book whose first addPerson waits until the test lets it go, so
// that a cancel lands while the run is in its first item.
class HeldAddressBookHost : public RecordingAddressBookHost {
public:
    // Marks the call as entered and wakes any waiter, then blocks until release() has been called;
    // once released, later calls pass straight through to the recording base, which keeps the
    // person.
    QString addPerson(const AddressBookPerson& person) override
    {
        std::unique_lock lock(m_mutex);
        m_entered = true;
        m_changed.notify_all();
        // The predicate form returns at once if release() already ran, and it goes back to waiting
        // on a spurious wakeup while the flag is still false.
        m_changed.wait(lock, [&] { return m_released; });
        // The lock is dropped before the base call, so entered() and release() from the test
        // thread are not held up while the person is saved.
        lock.unlock();
        return RecordingAddressBookHost::addPerson(person);
    }
    // Read under the same mutex that addPerson writes it under, because the test polls this from
    // its own thread while the transfer runs on another.
    bool entered()
    {
        std::lock_guard lock(m_mutex);
        return m_entered;
    }
    // The flag is set under the lock before notifying, so a waiter that checks the predicate
    // cannot miss the release.
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_released = false;
};

// Encodes a 120 by 90 picture of one colour as a JPEG at quality 95 and returns the bytes; JPEG is
// lossy, so the colour read back later is compared within a tolerance and not exactly.
QByteArray jpegOf(QRgb colour)
{
    QImage image(120, 90, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    return bytes;
}

// Five people: three a search for "lee" finds (by family name or by
// organisation), one found by organisation alone, and one with a photo.
AddressBookFixture fivePeople()
{
    AddressBookFixture book;
    // person returns the new row's id, which the e-mail and phone calls below need to hang their
    // values on that person.
    const qint64 ann = book.person(Person::named(QStringLiteral("Ann"), QStringLiteral("Lée")));
    book.email(ann, QStringLiteral("ann@example.com"), QStringLiteral("_$!<Home>!$_"));
    book.person(Person::named(QStringLiteral("Bo"), QStringLiteral("LEE")));
    // No given or family name, only an organisation: this is the entry the list shows by its
    // organisation and the category test expects to be a group.
    book.person(Person::named(QString(), QString(), QStringLiteral("Leeds Ltd")));
    const qint64 chidi = book.person(Person::named(
        QStringLiteral("Chidi"), QStringLiteral("Okafor"), QStringLiteral("Northwind")));
    book.phone(chidi, QStringLiteral("+1 312 555 0187"), QStringLiteral("_$!<Mobile>!$_"));
    book.person(Person::named(QStringLiteral("Dana"), QStringLiteral("Whitfield")));
    return book;
}

// The display names as the view must list them, and also the order in which fivePeople adds them,
// so the list order and the read order agree for this book.
const QStringList kListOrder{"Lée, Ann", "LEE, Bo", "Leeds Ltd", "Okafor, Chidi",
                             "Whitfield, Dana"};
// ROWID 5 is Dana Whitfield.
constexpr qint64 kDana = 5;
// Dana's photo colour; only its red and blue channels are checked in the shown page's picture.
const QRgb kPhotoColour = qRgb(40, 120, 220);

// Each test gets a new temporary folder holding "copies", where the address book files are written
// for the view to read, and "export", the target for vCards, plus a device interface over a
// simulated device.
class ContactsViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // isValid is false when the temporary folder could not be made; nothing below could work
        // without it.
        ASSERT_TRUE(m_dir.isValid());
        m_folder = m_dir.filePath(QStringLiteral("copies"));
        ASSERT_TRUE(QDir().mkpath(m_folder));
        m_exportFolder = m_dir.filePath(QStringLiteral("export"));
        ASSERT_TRUE(QDir().mkpath(m_exportFolder));
        m_device = std::make_unique<QELDeviceInterface>(
            std::make_shared<SimulatedMobileDevice>(),
            std::make_shared<IPodFramework>(IPodFramework::Options{false, false, {}}));
        // The empty-page test sets 0 to get the disk-mode iPod case; every other test keeps 1,
        // under which the view is expected to read the address book.
        m_device->setConnectedDeviceOperatingSystem(1);
    }
    // Writes the book as AddressBook.sqlitedb in the copies folder and, unless withPhoto is false,
    // an AddressBookImages.sqlitedb with one photo for row kDana; any error text from the write is
    // printed with the failed assertion.
    void writeBook(const AddressBookFixture& book, bool withPhoto = true)
    {
        QString error;
        ASSERT_TRUE(book.write(m_folder + QStringLiteral("/AddressBook.sqlitedb"), &error))
            << error.toStdString();
        // Without a photo the pictures file is left as it was, so a file from an earlier write in
        // the same test stays; the empty-page test removes it by hand for that reason.
        if (!withPhoto)
            return;
        AddressBookImagesFixture images;
        images.image(kDana, jpegOf(kPhotoColour));
        ASSERT_TRUE(images.write(m_folder + QStringLiteral("/AddressBookImages.sqlitedb"), &error))
            << error.toStdString();
    }
    // Builds a 900 by 600 view wired to the recording page, the device, the copies folder, a
    // folder panel that answers m_chosenFolder and a link opener that records each URL and reports
    // success; m_host is read here, so a test must set it before calling this.
    std::unique_ptr<QELContactsView> makeView()
    {
        auto view = std::make_unique<QELContactsView>(QRect(0, 0, 900, 600));
        view->setDelegate(&m_page);
        view->setDeviceInterface(m_device.get());
        view->setViewDataPath(m_folder);
        view->setFolderChooser([this](QWidget*) { return m_chosenFolder; });
        view->setUrlOpener([this](const QUrl& url) {
            m_opened << url.toString();
            return true;
        });
        view->setAddressBookHost(m_host);
        view->QWidget::resize(900, 600);
        return view;
    }
    // Starts a load, checks that the loading page is shown, then waits until it has been taken off
    // the view, which is how a finished load is seen; EXPECT is used because gtest allows ASSERT
    // only in functions returning void.
    std::unique_ptr<QELContactsView> loadedView()
    {
        auto view = makeView();
        view->loadData();
        EXPECT_TRUE(view->loadingPageView() && view->loadingPageView()->isVisibleTo(view.get()));
        EXPECT_TRUE(waitUntil([&] { return !view->loadingPageView()->parent(); }));
        return view;
    }
    // Maps contacts to their display names in the same order, which is how every list comparison
    // in these tests is made.
    static QStringList names(const QList<QELContactPtr>& contacts)
    {
        QStringList list;
        for (const QELContactPtr& c : contacts)
            list << QELContactDetailToDisplayNameTransformer::transformedValue(c.get());
        return list;
    }
    static QStringList shownNames(const QELContactsView& view)
    {
        return names(view.shownContacts());
    }
    // Clears the selection, then selects each row whose display text is one of the wanted names;
    // rows are visited top to bottom, so the order of wanted has no effect and names must match
    // exactly, case and accents included.
    void select(QELContactsView& view, const QStringList& wanted)
    {
        QAbstractItemModel* model = view.contactsList()->model();
        QItemSelectionModel* selection = view.contactsList()->selectionModel();
        selection->clearSelection();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (wanted.contains(index.data().toString()))
                selection->select(index, QItemSelectionModel::Select);
        }
    }
    // QStringList::sort compares code points, so "LEE, Bo.vcf" comes before "Leeds Ltd.vcf" ('E'
    // below 'e') and that before "Lée, Ann.vcf" ('e' below 'é'), which is the order the export
    // test expects.
    QStringList exportedFiles() const
    {
        QStringList files =
            QDir(m_exportFolder).entryList({QStringLiteral("*.vcf")}, QDir::Files, QDir::NoSort);
        files.sort();
        return files;
    }
    QStringList progressNames() const
    {
        QStringList list;
        for (const QString& line : m_page.progress)
            list << line.section(QLatin1Char('|'), 1, 1);
        return list;
    }

    // Removed with everything in it when the fixture is destroyed, so no test sees another's
    // files.
    QTemporaryDir m_dir;
    QString m_folder;
    QString m_exportFolder;
    // Empty by default; the folder panel returns it, and an empty answer is how the tests play a
    // cancelled panel.
    QString m_chosenFolder;
    QStringList m_opened;
    RecordingPage m_page;
    // Each export to the address book lands here unless a test swaps in another host before
    // makeView.
    std::shared_ptr<RecordingAddressBookHost> m_host = std::make_shared<RecordingAddressBookHost>();
    std::unique_ptr<QELDeviceInterface> m_device;
};

TEST_F(ContactsViewTest, ListsTheContactsSortedWithTheHintPageThenShowsTheSelectedOne)
{
    writeBook(fivePeople());
    auto view = loadedView();
    EXPECT_FALSE(view->loadFailed());
    EXPECT_EQ(view->contacts().size(), 5);
    EXPECT_EQ(shownNames(*view), kListOrder);
    EXPECT_TRUE(view->clipViewContacts()->isVisibleTo(view.get()));
    EXPECT_TRUE(view->exportButton()->isVisibleTo(view.get()));
    EXPECT_EQ(view->exportButton()->text(), L("EXPORTASVCARDS"));
    EXPECT_EQ(view->addToAddressBookButton()->text(), L("ADDTOADDRESSBOOK"));
    EXPECT_FALSE(view->noContactsView());
    // With nothing selected the page is only the hint, wrapped in HTML and BODY tags.
    EXPECT_EQ(view->shownPage(),
              QStringLiteral("<HTML><BODY>") + L("SELECTACONTACT")
                  + QStringLiteral("</BODY></HTML>"));
    // The tester stays alive for the rest of the test, so it also checks the model's signals
    // during the selections below and fails at once on any inconsistency.
    QAbstractItemModelTester tester(view->contactsList()->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);

    // The organisation alone is a group; people are persons.
    using Image = QELContactDetailToCategoryImageTransformer;
    for (const QELContactPtr& contact : view->shownContacts()) {
        SCOPED_TRACE(QELContactDetailToDisplayNameTransformer::transformedValue(contact.get())
                         .toStdString());
        EXPECT_EQ(Image::kindOf(contact.get()),
                  contact->organisation == QStringLiteral("Leeds Ltd") ? Image::Kind::Group
                                                                       : Image::Kind::Person);
    }
    // Row 2 is "Leeds Ltd" in kListOrder, the group entry; its decoration icon must be present
    // too.
    EXPECT_FALSE(view->contactsList()
                     ->model()
                     ->index(2, 0)
                     .data(Qt::DecorationRole)
                     .value<QIcon>()
                     .isNull());

    // Selecting shows the contact's page, with its photo in the circle.
    select(*view, {"Whitfield, Dana"});
    ASSERT_TRUE(waitUntil([&] { return view->shownPage().contains("<h1>Whitfield, Dana</h1>"); }));
    // Captures the base64 payload of the data URL in the page, up to its closing quote.
    static const QRegularExpression data(QStringLiteral("base64,([A-Za-z0-9+/=]+)\""));
    const QRegularExpressionMatch match = data.match(view->shownPage());
    ASSERT_TRUE(match.hasMatch());
    const QImage picture = QImage::fromData(QByteArray::fromBase64(match.captured(1).toLatin1()));
    // The 120 by 90 photo comes back as a 75 by 75 picture; pixel (37, 37) is its centre, and JPEG
    // plus scaling are allowed a difference of 6 per channel.
    ASSERT_EQ(picture.size(), QSize(75, 75));
    const QColor centre = picture.pixelColor(37, 37);
    EXPECT_NEAR(centre.red(), qRed(kPhotoColour), 6);
    EXPECT_NEAR(centre.blue(), qBlue(kPhotoColour), 6);
    // Without a selection the page stays.
    view->contactsList()->selectionModel()->clearSelection();
    // Lets the view handle the selection change before the page is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->shownPage().contains("<h1>Whitfield, Dana</h1>"));
    // Another one, with its initials.
    select(*view, {"Okafor, Chidi"});
    ASSERT_TRUE(waitUntil([&] { return view->shownPage().contains("<h1>Okafor, Chidi</h1>"); }));
    EXPECT_TRUE(view->shownPage().contains("<h2>Northwind</h2>"));
    EXPECT_TRUE(view->shownPage().contains("+1 312 555 0187"));
}

// The cases run in turn on one view; each search replaces the last rather than narrowing it, so
// "LÉE" after "lee" still finds three, and "" brings back all five.
TEST_F(ContactsViewTest, SearchMatchesNameOrOrganisationWithoutCaseOrAccents)
{
    writeBook(fivePeople());
    auto view = loadedView();
    struct Case {
        const char* text;
        QStringList shown;
    };
    // "LÉE" finds both "Lée" and "LEE", so case and accents are ignored; "north" finds Chidi only
    // through the organisation Northwind.
    const Case cases[] = {
        {"lee", {"Lée, Ann", "LEE, Bo", "Leeds Ltd"}},
        {"LÉE", {"Lée, Ann", "LEE, Bo", "Leeds Ltd"}},
        {"leeds", {"Leeds Ltd"}},
        {"north", {"Okafor, Chidi"}},
        {"ann", {"Lée, Ann"}},
        {"zzz", {}},
        {"", kListOrder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        view->search(QString::fromUtf8(c.text));
        EXPECT_EQ(shownNames(*view), c.shown);
    }
    // A null string must show every contact, just as the empty one does.
    view->search(QString());
    EXPECT_EQ(shownNames(*view), kListOrder);
}

// A search that takes the shown contact out of the list takes its page away
// too (back to the hint); one that keeps it in the list keeps the page.
TEST_F(ContactsViewTest, ASearchThatHidesTheShownContactClearsItsPage)
{
    writeBook(fivePeople());
    auto view = loadedView();
    const QString hint =
        QStringLiteral("<HTML><BODY>") + L("SELECTACONTACT") + QStringLiteral("</BODY></HTML>");
    select(*view, {"Okafor, Chidi"});
    ASSERT_TRUE(waitUntil([&] { return view->shownPage().contains("<h1>Okafor, Chidi</h1>"); }));
    // Chidi's organisation matches, so the contact stays listed and its page stays.
    view->search(QStringLiteral("north"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->shownPage().contains("<h1>Okafor, Chidi</h1>"));
    // Chidi is not among the three "lee" results, so the page must fall back to the hint.
    view->search(QStringLiteral("lee"));
    QCoreApplication::processEvents();
    EXPECT_EQ(shownNames(*view), (QStringList{"Lée, Ann", "LEE, Bo", "Leeds Ltd"}));
    EXPECT_EQ(view->shownPage(), hint);

    // Shown but no longer selected: the search still takes it away.
    view->search(QString());
    select(*view, {"LEE, Bo"});
    ASSERT_TRUE(waitUntil([&] { return view->shownPage().contains("<h1>LEE, Bo</h1>"); }));
    view->contactsList()->selectionModel()->clearSelection();
    QCoreApplication::processEvents();
    view->search(QStringLiteral("zzz"));
    QCoreApplication::processEvents();
    EXPECT_EQ(view->shownPage(), hint);
}

// Three empty cases and one partial one: a disk-mode iPod, a folder without a book, and a book
// without people all show the no-contacts page and none counts as a failed load.
TEST_F(ContactsViewTest, ShowsTheEmptyPageForADiskModeIPodOrNoAddressBook)
{
    writeBook(fivePeople());
    m_device->setConnectedDeviceOperatingSystem(0);
    auto ipod = loadedView();
    EXPECT_TRUE(ipod->contacts().isEmpty());
    ASSERT_TRUE(ipod->noContactsView());
    EXPECT_TRUE(ipod->noContactsView()->isVisibleTo(ipod.get()));
    // The content area is hidden while the empty page shows.
    EXPECT_FALSE(ipod->content()->isVisibleTo(ipod.get()));
    EXPECT_FALSE(ipod->loadFailed());
    auto* label =
        ipod->noContactsView()->findChild<QLabel*>(QStringLiteral("noContactsFoundLabel"));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), L("NOCONTACTSFOUND"));

    m_device->setConnectedDeviceOperatingSystem(1);
    ASSERT_TRUE(QFile::remove(m_folder + QStringLiteral("/AddressBook.sqlitedb")));
    auto none = loadedView();
    ASSERT_TRUE(none->noContactsView());
    EXPECT_TRUE(none->noContactsView()->isVisibleTo(none.get()));

    // An address book without people.
    writeBook(AddressBookFixture(), false);
    auto empty = loadedView();
    ASSERT_TRUE(empty->noContactsView());
    EXPECT_FALSE(empty->loadFailed());

    // A missing pictures database only means no photos.
    writeBook(fivePeople(), false);
    ASSERT_TRUE(QFile::remove(m_folder + QStringLiteral("/AddressBookImages.sqlitedb")));
    auto noPhotos = loadedView();
    EXPECT_EQ(noPhotos->contacts().size(), 5);
}

// Both files must count as a failed load with an empty list: one that begins like an SQLite file
// and then holds junk, and one that is plain text.
TEST_F(ContactsViewTest, SaysSoWhenTheAddressBookCannotBeRead)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"garbage after the header", QByteArray("SQLite format 3\0", 16) + QByteArray(3000, 'Z')},
        {"not a database", QByteArray("hello, this is not a database at all")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(m_folder + QStringLiteral("/AddressBook.sqlitedb"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        auto view = loadedView();
        EXPECT_TRUE(view->loadFailed());
        EXPECT_TRUE(view->contacts().isEmpty());
    }
}

// An address book that could not be copied out because the computer's
// temporary folder is full or read-only is that folder's fault, said with
// it, never "no contacts on this device"; there is nothing to copy.
TEST_F(ContactsViewTest, AnAddressBookThatCouldNotBeHadOnTheComputerSaysWhy)
{
    // For each fault a cache folder is made to fail; if this machine cannot set that up, the whole
    // test is skipped, since GTEST_SKIP leaves the test body.
    writeBook(fivePeople());
    struct Case {
        const char* name;
        FailingCacheFolder::Fault fault;
        const char* begins;
        const char* ends;
    };
    for (const Case& c : {Case{"full", FailingCacheFolder::Fault::Full,
                               "This category could not be read. The disk holding ", " is full."},
                          Case{"read-only", FailingCacheFolder::Fault::ReadOnly,
                               "This category could not be read. ", " cannot be written."}}) {
        SCOPED_TRACE(c.name);
        const QString cache = m_dir.filePath(QStringLiteral("cache-") + QLatin1String(c.name));
        FailingCacheFolder failing(cache, c.fault);
        if (!failing.ready())
            GTEST_SKIP() << FailingCacheFolder::kNotReady;
        auto view = loadedView();
        ASSERT_TRUE(view->loadFailed());
        const QString said = view->couldNotBeReadPageView()->descriptionLabel()->text();
        EXPECT_TRUE(said.startsWith(QLatin1String(c.begins))) << said.toStdString();
        EXPECT_TRUE(said.endsWith(QLatin1String(c.ends))) << said.toStdString();
        EXPECT_TRUE(said.contains(cache)) << said.toStdString();
        // A failed load offers no copy, since there is nothing to copy.
        EXPECT_FALSE(view->answers(QELDeviceCategoryContentView::Copy));
        if (c.fault == FailingCacheFolder::Fault::Full)
            saveViewShot(view.get(), QStringLiteral("contacts-cache-disk-full"));
    }
    // With the folder usable again, the same book reads whole.
    auto view = loadedView();
    EXPECT_FALSE(view->loadFailed());
    EXPECT_EQ(view->contacts().size(), 5);
}

// An address book whose values table is refused lists its people and says
// on the page that their numbers and addresses could not be read; the next
// load of a whole book takes the word away again.
TEST_F(ContactsViewTest, SaysOnThePageWhatAnAddressBookRefused)
{
    // Two ways of damaging the values table are tried; each round writes a whole book first, so
    // the second damage does not fall on the first.
    for (const bool printf : {false, true}) {
        SCOPED_TRACE(printf ? "printf" : "load_extension");
        writeBook(fivePeople(), false);
        const QString book = m_folder + QStringLiteral("/AddressBook.sqlitedb");
        ASSERT_TRUE(printf ? SQLiteDamage::computeTextsWithPrintf(book, "ABMultiValue")
                           : SQLiteDamage::callUnsafeFunction(book, "ABMultiValue"));
        auto view = loadedView();
        EXPECT_FALSE(view->loadFailed());
        EXPECT_EQ(shownNames(*view), kListOrder);
        const QString warning = view->readWarningText();
        EXPECT_TRUE(warning.startsWith(QStringLiteral(
            "The phone numbers and e-mail addresses of these contacts could not be read: the "
            "address book is damaged")))
            << warning.toStdString();
        auto* line = view->findChild<QLabel*>(QStringLiteral("readWarning"));
        ASSERT_TRUE(line);
        EXPECT_TRUE(line->isVisibleTo(view.get()));

        // The same view reloads a whole book, and the warning text and its line must both go.
        writeBook(fivePeople(), false);
        view->loadData();
        ASSERT_TRUE(waitUntil([&] { return !view->loadingPageView()->parent(); }));
        EXPECT_TRUE(view->readWarningText().isEmpty());
        EXPECT_FALSE(line->isVisibleTo(view.get()));
    }
}

// An address book whose layout lacks what its people need is a failure with
// the table or column named; one that lacks what their labels or pictures
// need lists the people and says on the page what they are shown without.
TEST_F(ContactsViewTest, SaysWhatAReshapedAddressBookLacks)
{
    // The fails flag decides where the expected text is sought: on the failure page with an empty
    // list, or in the warning line under a full list.
    struct Case {
        const char* name;
        const char* book;     // run on AddressBook.sqlitedb
        const char* pictures; // run on AddressBookImages.sqlitedb
        const char* said;     // on the failure page, or in the warning line
        bool fails;
    };
    // Renaming First and Last fails the load and names both columns; dropping the label table or
    // renaming the picture column only warns.
    const Case cases[] = {
        {"the names renamed",
         "ALTER TABLE ABPerson RENAME COLUMN First TO GivenName;"
         "ALTER TABLE ABPerson RENAME COLUMN Last TO FamilyName",
         nullptr, "the address book's table ABPerson has no column First, Last", true},
        {"no label table", "DROP TABLE ABMultiValueLabel", nullptr,
         "could not be read: the address book has no table ABMultiValueLabel", false},
        {"the pictures renamed", nullptr, "ALTER TABLE ABImage RENAME COLUMN data TO jpeg",
         "The contacts are shown without their pictures: the table ABImage of the pictures file "
         "AddressBookImages.sqlitedb has no column data",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBook(fivePeople());
        // A null statement leaves that file as writeBook made it.
        if (c.book) {
            ASSERT_TRUE(SQLiteDamage::reshape(m_folder + QStringLiteral("/AddressBook.sqlitedb"),
                                              QString::fromLatin1(c.book)));
        }
        if (c.pictures) {
            ASSERT_TRUE(
                SQLiteDamage::reshape(m_folder + QStringLiteral("/AddressBookImages.sqlitedb"),
                                      QString::fromLatin1(c.pictures)));
        }
        auto view = loadedView();
        EXPECT_EQ(view->loadFailed(), c.fails);
        if (c.fails) {
            const QString said = view->couldNotBeReadPageView()->descriptionLabel()->text();
            EXPECT_TRUE(said.contains(QLatin1String(c.said))) << said.toStdString();
            EXPECT_TRUE(view->contacts().isEmpty());
            continue;
        }
        EXPECT_EQ(shownNames(*view), kListOrder);
        EXPECT_TRUE(view->readWarningText().contains(QLatin1String(c.said)))
            << view->readWarningText().toStdString();
    }
}

// A second load on another folder starts before the first has surely ended, so the two reads race.
TEST_F(ContactsViewTest, ANewLoadShowsWhatItRead)
{
    writeBook(fivePeople());
    auto view = makeView();
    view->loadData();
    AddressBookFixture two;
    two.person(Person::named(QStringLiteral("Rosa"), QStringLiteral("Bianchi")));
    two.person(Person::named(QStringLiteral("Wen"), QStringLiteral("Li")));
    const QString second = m_dir.filePath(QStringLiteral("second"));
    ASSERT_TRUE(QDir().mkpath(second));
    ASSERT_TRUE(two.write(second + QStringLiteral("/AddressBook.sqlitedb")));
    view->setViewDataPath(second);
    view->loadData();
    ASSERT_TRUE(waitUntil([&] { return !view->loadingPageView()->parent(); }));
    // Whatever order the two reads end in, the list is the second's.
    QCoreApplication::processEvents();
    // Waits until exactly two names show, the count of the second book only.
    ASSERT_TRUE(waitUntil([&] { return shownNames(*view).size() == 2; }));
    EXPECT_EQ(shownNames(*view), (QStringList{"Bianchi, Rosa", "Li, Wen"}));
}

// Under the "lee" filter three contacts show, yet with nothing selected every contact is exported.
TEST_F(ContactsViewTest, ExportsTheSelectionElseEveryContactAlsoThoseTheSearchHides)
{
    writeBook(fivePeople());
    auto view = loadedView();
    m_chosenFolder = m_exportFolder;
    view->search(QStringLiteral("lee"));
    ASSERT_EQ(shownNames(*view).size(), 3);

    // Nothing selected: all five, in the order read.
    view->RequestCopy();
    ASSERT_TRUE(waitUntil([&] { return !m_page.status.isEmpty(); }));
    EXPECT_EQ(m_page.progress.size(), 5);
    // The first progress line is the first contact as read, counted 1 of 5.
    EXPECT_EQ(m_page.progress.constFirst(),
              L("EXPORTINGVCARDS") + "|" + names(view->contacts())[0] + "|1/5");
    EXPECT_EQ(m_page.progress.constLast().section('|', 2), QStringLiteral("5/5"));
    EXPECT_EQ(m_page.status, QStringList{L("ALLCONTACTSCOPIED") + "|"});
    // One vCard per contact, named by its display name.
    EXPECT_EQ(exportedFiles(),
              (QStringList{"LEE, Bo.vcf", "Leeds Ltd.vcf", "Lée, Ann.vcf", "Okafor, Chidi.vcf",
                           "Whitfield, Dana.vcf"}));

    // Two selected under the filter: those two, in list order.
    select(*view, {"Leeds Ltd", "Lée, Ann"});
    m_page.clear();
    view->copyAsVCardsButtonClicked();
    ASSERT_TRUE(waitUntil([&] { return !m_page.status.isEmpty(); }));
    EXPECT_EQ(m_page.progress,
              (QStringList{L("EXPORTINGVCARDS") + "|Lée, Ann|1/2",
                           L("EXPORTINGVCARDS") + "|Leeds Ltd|2/2"}));

    // The same rules for the address book, with its own title.
    m_page.clear();
    view->copySelectionToAddressBookButtonClicked();
    ASSERT_TRUE(waitUntil([&] { return !m_page.status.isEmpty(); }));
    EXPECT_EQ(m_page.progress,
              (QStringList{L("COPYINGTOADDRESSBOOK") + "|Lée, Ann|1/2",
                           L("COPYINGTOADDRESSBOOK") + "|Leeds Ltd|2/2"}));
    EXPECT_EQ(m_page.status, QStringList{L("ALLCONTACTSCOPIED") + "|"});
    // The recording host keeps what it saved across runs, so two here and seven after the five
    // below.
    ASSERT_EQ(m_host->saved().size(), 2u);
    view->contactsList()->selectionModel()->clearSelection();
    m_page.clear();
    view->copySelectionToAddressBookButtonClicked();
    ASSERT_TRUE(waitUntil([&] { return !m_page.status.isEmpty(); }));
    EXPECT_EQ(m_page.progress.size(), 5);
    EXPECT_EQ(m_host->saved().size(), 7u);
    // Each person is saved as it comes.
    EXPECT_EQ(m_host->saves(), 7);

    // A cancelled folder panel starts nothing.
    m_chosenFolder.clear();
    m_page.clear();
    view->copyAsVCardsButtonClicked();
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_page.progress.isEmpty());
    EXPECT_TRUE(m_page.status.isEmpty());
}

TEST_F(ContactsViewTest, TheEndOfATransferNamesTheAddressBookFolder)
{
    writeBook(fivePeople());
    const QString folder = m_dir.filePath(QStringLiteral("book"));
    // A null host goes into the view first; the folder host below replaces it.
    m_host = nullptr;
    auto view = loadedView();
    view->setAddressBookHost(std::make_shared<FolderAddressBookHost>(folder));
    ASSERT_FALSE(view->contacts().isEmpty());
    m_page.clear();
    view->copySelectionToAddressBookButtonClicked();
    ASSERT_TRUE(waitUntil([&] { return !m_page.status.isEmpty(); }));
    // The folder as it is, kept whole on its line.
    EXPECT_EQ(m_page.status,
              QStringList{L("ALLCONTACTSCOPIED") + "|"
                          + L("CONTACTSTRANSFERREDTO").arg(PlainText::unbrokenPath(folder))});
    EXPECT_FALSE(QDir(folder).entryList({"*.vcf"}, QDir::Files).isEmpty());

    // A folder that cannot be written to is named with its cause.
    const QString readOnly = m_dir.filePath(QStringLiteral("read-only book"));
    ASSERT_TRUE(QDir().mkpath(readOnly));
    view->setAddressBookHost(std::make_shared<FolderAddressBookHost>(readOnly));
    m_page.clear();
    {
        // Every write fails with EROFS while this object lives; the block ends it once the end
        // status has arrived.
        CopyFailures::ScopedInjectedWriteFailure refused(EROFS);
        view->copySelectionToAddressBookButtonClicked();
        ASSERT_TRUE(waitUntil([&] { return !m_page.status.isEmpty(); }));
    }
    // Nothing can be written, so the count equals the number of contacts.
    const int people = int(view->contacts().size());
    EXPECT_EQ(
        m_page.status,
        QStringList{
            L("NOTHINGCOPIED") + "|"
            + QStringLiteral("%1 items could not be copied: the folder is read-only").arg(people)
            + "\n" + L("CONTACTSFOLDERNOTWRITTEN").arg(PlainText::unbrokenPath(readOnly))});
    EXPECT_TRUE(QDir(readOnly).isEmpty());
}

// The address book's folder that could not be made on a read-only disk: the
// end says so, and names the folder that refused it (the one there), never
// only the book's own folder, which was never made.
TEST_F(ContactsViewTest, TheEndNamesTheFolderThatRefusedTheAddressBook)
{
    writeBook(fivePeople());
    const QString disk = m_dir.filePath(QStringLiteral("read-only disk"));
    SmallDisk small(disk, 1 << 20);
    if (!small.mounted() || !QDir().mkpath(disk + QStringLiteral("/contacts"))
        || !small.makeReadOnly())
        GTEST_SKIP() << SmallDisk::kNotMounted;
    const QString book = disk + QStringLiteral("/contacts/default");
    auto view = loadedView();
    view->setAddressBookHost(std::make_shared<FolderAddressBookHost>(book));
    m_page.clear();
    view->copySelectionToAddressBookButtonClicked();
    ASSERT_TRUE(waitUntil([&] { return !m_page.status.isEmpty(); }));
    // Both the book's folder and "contacts", the existing folder that refused it, are named.
    EXPECT_EQ(m_page.status,
              QStringList{L("NOTHINGCOPIED") + "|"
                          + QStringLiteral("5 items could not be copied: the folder is read-only")
                          + "\n"
                          + L("CONTACTSFOLDERNOTMADE")
                                .arg(PlainText::unbrokenPath(book),
                                     PlainText::unbrokenPath(disk + QStringLiteral("/contacts")))});
    EXPECT_FALSE(QFileInfo::exists(book));
}

// The second click comes before the first run's events reach the view; only the second run, Chidi
// alone counted 1 of 1, may show.
TEST_F(ContactsViewTest, ASecondClickRestartsWithTheCurrentSelection)
{
    writeBook(fivePeople());
    auto view = loadedView();
    m_chosenFolder = m_exportFolder;
    view->copyAsVCardsButtonClicked();
    // Before any event of the first run reaches the view.
    select(*view, {"Okafor, Chidi"});
    view->copyAsVCardsButtonClicked();
    ASSERT_TRUE(waitUntil([&] { return !m_page.status.isEmpty(); }));
    // Let anything left of the first run arrive: it must not show.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(m_page.progress, QStringList{L("EXPORTINGVCARDS") + "|Okafor, Chidi|1/1"});
    EXPECT_EQ(m_page.status, QStringList{L("ALLCONTACTSCOPIED") + "|"});
    EXPECT_TRUE(QFileInfo::exists(m_exportFolder + "/Okafor, Chidi.vcf"));

    // The first click has no selection, so it would take all five; the second takes the two
    // selected, listed in list order, Bo before Dana.
    m_page.clear();
    view->copySelectionToAddressBookButtonClicked();
    select(*view, {"Whitfield, Dana", "LEE, Bo"});
    view->copySelectionToAddressBookButtonClicked();
    ASSERT_TRUE(waitUntil([&] { return !m_page.status.isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(m_page.progress,
              (QStringList{L("COPYINGTOADDRESSBOOK") + "|LEE, Bo|1/2",
                           L("COPYINGTOADDRESSBOOK") + "|Whitfield, Dana|2/2"}));
    // Only the second run ends on the page.
    EXPECT_EQ(m_page.status.size(), 1);
}

// The held host blocks the run inside its first save; cancel is asked for while it waits, then the
// save is let go and finishes.
TEST_F(ContactsViewTest, CancelStopsTheRunningTransferAfterItsItem)
{
    writeBook(fivePeople());
    auto held = std::make_shared<HeldAddressBookHost>();
    m_host = held;
    auto view = loadedView();
    view->copySelectionToAddressBookButtonClicked();
    ASSERT_TRUE(waitUntil([&] { return held->entered(); }));
    view->RequestCancelCopy();
    held->release();
    ASSERT_TRUE(waitUntil([&] { return !m_page.status.isEmpty(); }));
    // One progress line and one saved person: the item in progress completes, and the run stops
    // before the next.
    EXPECT_EQ(m_page.progress.size(), 1);
    // The person added before the cancel is kept.
    EXPECT_EQ(held->saved().size(), 1u);
    // Never "All contacts have been copied." after a cancel.
    EXPECT_EQ(m_page.status, QStringList{"Copy cancelled: 1 of 5 copied|"});
    // Cancel with no job made, and again after the end: nothing happens.
    view->RequestCancelCopy();
    // A view that never started a job must accept a cancel too.
    auto fresh = makeView();
    fresh->RequestCancelCopy();
}

// A plain file where the export folder should be; every vCard fails, and the end status names that
// path.
TEST_F(ContactsViewTest, TheEndStatusCountsWhatCouldNotBeCopied)
{
    writeBook(fivePeople());
    auto view = loadedView();
    // A file where the folder should be: no vCard can be written.
    m_chosenFolder = m_dir.filePath(QStringLiteral("not-a-folder"));
    QFile file(m_chosenFolder);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    view->copyAsVCardsButtonClicked();
    ASSERT_TRUE(waitUntil([&] { return !m_page.status.isEmpty(); }));
    EXPECT_EQ(m_page.status,
              QStringList{"Nothing was copied|5 items could not be copied: " + m_chosenFolder
                          + " is a file, not a folder"});

    m_page.clear();
    // Every save now fails, so all five count as not copied.
    m_host->setSaveSucceeds(false);
    view->copySelectionToAddressBookButtonClicked();
    ASSERT_TRUE(waitUntil([&] { return !m_page.status.isEmpty(); }));
    EXPECT_EQ(m_page.status,
              QStringList{"Nothing was copied|5 items could not be copied: a read or a write "
                          "failed"});
}

// The window never waits for the address book, a picture database or a file.
TEST_F(ContactsViewTest, LoadingShowingAndExportingReadNothingOnTheGuiThread)
{
    writeBook(fivePeople());
    std::mutex mutex;
    QStringList violations;
    ThreadCheck::setViolationHandler([&](const char* function) {
        std::lock_guard lock(mutex);
        violations << QString::fromLatin1(function);
    });
    ThreadCheck::setEnabled(true);
    {
        auto view = loadedView();
        EXPECT_EQ(view->contacts().size(), 5);
        select(*view, {"Whitfield, Dana"});
        EXPECT_TRUE(waitUntil([&] { return view->shownPage().contains("Whitfield, Dana"); }));
        m_chosenFolder = m_exportFolder;
        view->copyAsVCardsButtonClicked();
        EXPECT_TRUE(waitUntil([&] { return m_page.status.size() == 1; }));
        view->copySelectionToAddressBookButtonClicked();
        // m_page is not cleared, so the second run's end makes two status lines.
        EXPECT_TRUE(waitUntil([&] { return m_page.status.size() == 2; }));
    }
    ThreadCheck::setEnabled(false);
    ThreadCheck::setViolationHandler({});
    std::lock_guard lock(mutex);
    EXPECT_TRUE(violations.isEmpty()) << violations.join(QLatin1Char(' ')).toStdString();
}

// Only http, https and mailto links reach the opener; every other scheme is dropped, and no load
// is needed for that.
TEST_F(ContactsViewTest, OpensWebAndMailLinksOnly)
{
    auto view = makeView();
    struct Case {
        const char* url;
        bool opened;
    };
    const Case cases[] = {
        {"https://example.com/a", true},  {"http://example.com/", true},
        {"mailto:ann@example.com", true}, {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},    {"ftp://example.com/", false},
        {"data:text/html,hi", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        m_opened.clear();
        view->openLink(QUrl(QString::fromLatin1(c.url)));
        EXPECT_EQ(m_opened.size(), c.opened ? 1 : 0);
    }
}

} // namespace

// A name that looks like markup is a name: the list shows it as typed.
TEST(ContactListModelTest, NamesThatLookLikeMarkupShowAsTyped)
{
    // Names built from markup-like text, one with an empty family name; each row must show its
    // name as typed, with no tag taking effect and no entity decoded.
    const std::vector<std::pair<QString, QString>> people = {
        {QStringLiteral("Bob <b>&amp;</b>"), QStringLiteral("Tan")},
        {QStringLiteral("<img src=x>"), QString()},
        {QStringLiteral("Tom & Jerry"), QStringLiteral("<i>Co</i>")},
    };
    QList<QELContactPtr> contacts;
    for (const auto& [given, family] : people)
        contacts.append(makeContact(qint64(contacts.size() + 1), given, family));
    QELContactListModel model;
    QAbstractItemModelTester tester(&model);
    model.setContacts(contacts);
    ASSERT_EQ(model.rowCount(), int(people.size()));
    for (int row = 0; row < model.rowCount(); ++row) {
        const QString name =
            QELContactDetailToDisplayNameTransformer::transformedValue(contacts.at(row).get());
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(name.contains(people.at(size_t(row)).first));
        // showsPlainText compares what the row shows with the display name as plain text.
        EXPECT_TRUE(showsPlainText(model.index(row, 0), name));
    }
}
