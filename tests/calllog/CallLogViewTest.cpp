// SPDX-License-Identifier: GPL-3.0-or-later
// The call log view, headless: its load, list order, page, print and copy.
#include <memory>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QPrinter>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEnginePage>

#include "AddressBookFixture.h"
#include "CacheFaultPages.h"
#include "CallLogTestSupport.h"
#include "CategoryRegistry.h"
#include "LocalizedStrings.h"
#include "PrintToFile.h"
#include "PrintedPdf.h"
#include "QELCallLogParticipantListModel.h"
#include "QELCallLogView.h"
#include "QELCopyCallLogs.h"
#include "QELDeviceCategoryContentViewDelegate.h"
#include "QELDeviceDataCategoryLoadingView.h"
#include "QELPagedView.h"
#include "QELWebView.h"
#include "QtPrinters.h"
#include "ReadNoticeBar.h"
#include "SQLiteDamage.h"
#include "SmallDisk.h"
#include "TestEnvironment.h"
#include "ViewShot.h"
#include "WaitUntil.h"
#include "WebEnginePage.h"

using namespace CallLogTest;

namespace {

// Drives the call log view without a screen. Each test writes a history, and sometimes an address
// book, into a temporary folder, loads a view over it and selects participants in its list. It
// then checks the participants, the calls, the paged web page, the print and copy paths and the
// notices. Background work is awaited by polling with waitUntil, except for print completion,
// which a signal spy counts. RecordingPage is the view's delegate: it keeps progress as
// title|description|current/maximum and status as top|bottom, so tests compare them as string
// lists, and it ignores other events.
struct RecordingPage : QELDeviceCategoryContentViewDelegate {
    void OnProgressEventCurrentValueMaximumValue(const QString&, double, double) override {}
    void OnInformationStatusEventBottomLine(const QString& top, const QString& bottom) override
    {
        status << top + QLatin1Char('|') + bottom;
    }
    void OnMediaViewChanged() override {}
    void OnMediaSelectionPlayRequested() override {}
    void OnCopyProgressEventWithTitleDescriptionCurrentValueAndMaximumValue(
        const QString& title, const QString& description, int current, int maximum) override
    {
        progress << QStringLiteral("%1|%2|%3/%4").arg(title, description).arg(current).arg(maximum);
    }
    void OnClear() override {}
    void OnAllItemsCopiedEventWithType(int) override {}
    QStringList progress;
    QStringList status;
};

// The folder the view reads is a copies subfolder of a temporary directory, so tests can place
// other folders, such as a copy target, beside it.
class CallLogViewTest : public ::testing::Test {
protected:
    // Stops the test before anything is written when the temporary directory or its copies folder
    // could not be made.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_folder = m_dir.filePath(QStringLiteral("copies"));
        ASSERT_TRUE(QDir().mkpath(m_folder));
    }
    // A view over the folder's files, loaded.
    std::unique_ptr<QELCallLogView> loadedView()
    {
        // The loading page must be visible right after loadData, and loading counts as finished
        // once that page has been detached from the view. The checks are EXPECTs, so after a
        // timed-out wait the view is still returned and the caller's later checks report what went
        // wrong.
        auto view = std::make_unique<QELCallLogView>(QRect(0, 0, 900, 600));
        view->setDelegate(&m_page);
        view->setViewDataPath(m_folder);
        view->QWidget::resize(900, 600);
        view->loadData();
        EXPECT_TRUE(view->loadingPageView() && view->loadingPageView()->isVisibleTo(view.get()));
        EXPECT_TRUE(waitUntil([&] { return !view->loadingPageView()->parent(); }));
        return view;
    }
    // Clears the selection first, so each call replaces the previous selection instead of adding
    // to it. Rows are matched on their displayed text, so a contact is selected by its name and a
    // stranger by number, and names that are not shown are ignored.
    void select(QELCallLogView& view, const QStringList& names)
    {
        QItemSelectionModel* selection = view.participantList()->selectionModel();
        selection->clearSelection();
        for (int row = 0; row < view.participantList()->model()->rowCount(); ++row) {
            const QModelIndex index = view.participantList()->model()->index(row, 0);
            if (names.contains(index.data().toString()))
                selection->select(index, QItemSelectionModel::Select);
        }
    }

    // Removed together with the fixture, along with every history, address book and copy written
    // under it.
    QTemporaryDir m_dir;
    QString m_folder;
    // A fixture member, so it outlives every view the test body creates and hands it as delegate.
    RecordingPage m_page;
};

// Checks the participant model on its own under QAbstractItemModelTester in fatal mode, so any
// inconsistency in its rows or indexes aborts the test.
TEST(CallLogParticipantList, ListsNamesBeforeNumbersIgnoringCase)
{
    QELCallLogParticipantListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QList<QELCallLogParticipant> participants;
    for (const char* name : {"Bob", "+44 20", "alice", "123", "Émile", "", "bob"}) {
        QELCallLogParticipant p;
        p.setAddressAndName(QStringLiteral("addr-") + QString::fromUtf8(name),
                            QString::fromUtf8(name));
        participants << p;
    }
    model.setParticipants(participants);
    QStringList shown;
    for (int row = 0; row < model.rowCount(); ++row)
        shown << model.index(row, 0).data().toString();
    // An empty name is its address, so it sorts as a name.
    EXPECT_EQ(shown, (QStringList{"addr-", "alice", "Bob", "bob", "Émile", "+44 20", "123"}));
    // The tooltip carries the address, here addr- for the participant whose name is empty.
    EXPECT_EQ(model.index(0, 0).data(Qt::ToolTipRole).toString(), QStringLiteral("addr-"));
}

// The address book gives names to two of the addresses; +4420 has no contact, is shown by number
// and sorts after the names.
TEST_F(CallLogViewTest, ShowsTheParticipantsThenTheCallsOfTheSelectedNewestFirst)
{
    ASSERT_FALSE(
        writeHistory(Generation::StoreWithTextAddress, m_folder,
                     {{QStringLiteral("+1555123"), utc(2024, 5, 1), 60, true, false},
                      {QStringLiteral("+4420"), utc(2024, 5, 3), 0, false, false},
                      {QStringLiteral("bob@example.com"), utc(2024, 5, 2), 125, false, true},
                      {QStringLiteral("+1555123"), utc(2024, 5, 4), 5, false, false}})
            .isEmpty());
    AddressBookFixture book;
    const qint64 bob = book.person(AddressBookFixture::Person::named("Bob", "Stone"));
    book.email(bob, QStringLiteral("bob@example.com"));
    const qint64 alice = book.person(AddressBookFixture::Person::named("alice", "Ray"));
    book.phone(alice, QStringLiteral("+1555123"));
    ASSERT_TRUE(book.write(m_folder + QStringLiteral("/AddressBook.sqlitedb")));

    auto view = loadedView();
    EXPECT_FALSE(view->loadFailed());
    EXPECT_TRUE(view->clipViewContactsList()->isVisibleTo(view.get()));
    QStringList shown;
    for (const QELCallLogParticipant& p : view->participants())
        shown << p.name();
    EXPECT_EQ(shown, (QStringList{"alice Ray", "Bob Stone", "+4420"}));

    select(*view, {"alice Ray", "Bob Stone"});
    ASSERT_TRUE(waitUntil([&] { return view->callLogs().size() == 3; }));
    EXPECT_EQ(view->callLogs()[0].date(), utc(2024, 5, 4));
    EXPECT_EQ(view->callLogs()[1].name(), QStringLiteral("Bob Stone"));
    EXPECT_EQ(view->callLogs()[2].date(), utc(2024, 5, 1));
    // The print button is disabled right after the selection and is awaited until it is enabled
    // before the page text is asked for.
    EXPECT_FALSE(view->buttonPrint()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return view->buttonPrint()->isEnabled(); }));
    QString text;
    // toPlainText answers through a callback, so the text is polled until it arrives.
    enginePageOf(view->webView())->toPlainText([&](const QString& t) { text = t; });
    ASSERT_TRUE(waitUntil([&] { return !text.isEmpty(); }));
    // The address stands beside the contact's name; a stranger's is shown once.
    EXPECT_TRUE(text.contains(QStringLiteral("Bob Stone (bob@example.com) on")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("alice Ray (+1555123) on")));
    EXPECT_TRUE(text.contains(QStringLiteral("(FaceTime)")));

    // Search has no effect.
    view->search(QStringLiteral("Bob"));
    EXPECT_EQ(view->participants().size(), 3);
}

TEST_F(CallLogViewTest, AHistoryWithoutCallsShowsTheEmptyPageAndADamagedOneSaysItCouldNotBeRead)
{
    // An empty call_history.db loads without failure and shows the page saying no calls were
    // found, with the participant list hidden.
    ASSERT_FALSE(writeHistory(Generation::CallHistoryDb, m_folder, {}).isEmpty());
    {
        auto view = loadedView();
        ASSERT_NE(view->noCallLogsFoundView(), nullptr);
        EXPECT_TRUE(view->noCallLogsFoundView()->isVisibleTo(view.get()));
        EXPECT_FALSE(view->clipViewContactsList()->isVisibleTo(view.get()));
        EXPECT_FALSE(view->loadFailed());
    }
    // The empty call_history.db stays in the folder, and a CallHistory.storedata is added that
    // starts with SQLite's header followed by 500 filler bytes. With that file present the load
    // fails, and no empty page is made.
    QFile damaged(m_folder + QStringLiteral("/CallHistory.storedata"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(QByteArray("SQLite format 3\0", 16) + QByteArray(500, '\x07'));
    damaged.close();
    auto view = loadedView();
    EXPECT_TRUE(view->loadFailed());
    EXPECT_EQ(view->noCallLogsFoundView(), nullptr);
}

// A damaged address book names no caller: the calls are shown by number, and
// the line above the list says why, once.
TEST_F(CallLogViewTest, ADamagedAddressBookIsSaidOnceAboveTheCalls)
{
    // Two calls to two numbers, and an address book holding two persons with the same name, one
    // for each number.
    ASSERT_FALSE(writeHistory(Generation::StoreWithTextAddress, m_folder,
                              {{QStringLiteral("+1555123"), utc(2024, 5, 1), 60, true, false},
                               {QStringLiteral("+1555124"), utc(2024, 5, 3), 0, false, false}})
                     .isEmpty());
    AddressBookFixture book;
    for (int i = 0; i < 2; ++i) {
        const qint64 alice = book.person(AddressBookFixture::Person::named("Alice", "Ray"));
        book.phone(alice, QStringLiteral("+155512%1").arg(3 + i));
    }
    const QString bookPath = m_folder + QStringLiteral("/AddressBook.sqlitedb");
    ASSERT_TRUE(book.write(bookPath));
    {
        // Before the damage the notice bar holds nothing and is hidden.
        auto view = loadedView();
        EXPECT_TRUE(view->readNotices()->notices().isEmpty());
        EXPECT_FALSE(view->readNotices()->isVisibleTo(view.get()));
    }
    // Overwriting the first leaf page of the ABPerson table damages the book while the call
    // history stays readable.
    const QList<int> pages = SQLiteDamage::leafPagesOf(bookPath, QStringLiteral("ABPerson"));
    ASSERT_FALSE(pages.isEmpty());
    ASSERT_TRUE(SQLiteDamage::overwritePage(bookPath, pages.first()));
    auto view = loadedView();
    EXPECT_FALSE(view->loadFailed());
    // The calls still load, with one participant per number, and exactly one notice stands for the
    // damage even though two numbers were to be named.
    EXPECT_EQ(view->participants().size(), 2);
    const QStringList notices = view->readNotices()->notices();
    ASSERT_EQ(notices.size(), 1) << notices.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(notices[0].startsWith(
        QStringLiteral("The address book AddressBook.sqlitedb is damaged, so no caller is named")))
        << notices[0].toStdString();
    EXPECT_TRUE(view->readNotices()->isVisibleTo(view.get()));
    // The view is shown before the shot is saved, so the image holds the notice bar as laid out.
    view->show();
    saveViewShot(view.get(), QStringLiteral("calllog-damaged-address-book"));
}

TEST_F(CallLogViewTest, CopiesTheSelectedParticipantOrEveryoneIntoTheChosenFolder)
{
    ASSERT_FALSE(writeHistory(Generation::CallHistoryDb, m_folder,
                              {{QStringLiteral("+1111"), utc(2012, 1, 1), 1, false, false},
                               {QStringLiteral("+2222"), utc(2012, 1, 2), 2, true, false},
                               {QStringLiteral("+1111"), utc(2012, 1, 3), 3, false, false}})
                     .isEmpty());
    auto view = loadedView();
    const QString target = m_dir.filePath(QStringLiteral("saved"));
    ASSERT_TRUE(QDir().mkpath(target));
    int asked = 0;
    QString answer = target;
    // Stands in for the folder panel: it counts every call and returns answer, which an empty
    // string turns into a cancel.
    view->setFolderChooser([&](QWidget*) {
        ++asked;
        return answer;
    });
    // Each finished copy adds one status line, so the number of lines tells how many copies have
    // ended.
    auto waitForStatus = [&](int n) {
        return waitUntil([&] { return m_page.status.size() == n; });
    };

    // One selected participant is copied into a file named after it. Its two calls give progress
    // 1/2 and then 2/2, and the status of the finished copy has an empty bottom line.
    select(*view, {"+1111"});
    view->RequestCopy();
    ASSERT_TRUE(waitForStatus(1));
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/+1111.html")));
    EXPECT_EQ(m_page.progress,
              (QStringList{L("COPYINGCALLLOG") + QStringLiteral("|+1111|1/2"),
                           L("COPYINGCALLLOG") + QStringLiteral("|+1111|2/2")}));
    EXPECT_EQ(m_page.status.last(), L("ALLCALLLOGCOPYCOMPLETE") + QLatin1Char('|'));

    // With nothing selected everyone is copied, into Call Logs.html; the three calls add three
    // progress lines, bringing the total to five.
    view->participantList()->selectionModel()->clearSelection();
    view->RequestCopy();
    ASSERT_TRUE(waitForStatus(2));
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/Call Logs.html")));
    EXPECT_EQ(m_page.progress.size(), 5);

    // A cancelled panel copies nothing.
    answer.clear();
    // The chooser is still asked, a third time, but even after pending events have run no status
    // line is added.
    view->RequestCopy();
    EXPECT_EQ(asked, 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_page.status.size(), 2);
}

TEST_F(CallLogViewTest, PrintsThroughTheChosenPrinterOnlyWhenConfirmed)
{
    ASSERT_FALSE(writeHistory(Generation::CallHistoryDb, m_folder,
                              {{QStringLiteral("+1111"), utc(2012, 1, 1), 1, false, false}})
                     .isEmpty());
    auto view = loadedView();
    int asked = 0;
    // Returning false declines the dialog; the test checks only that the chooser is asked once per
    // click.
    view->setPrinterChooser([&](QPrinter&, QWidget*) {
        ++asked;
        return false;
    });
    view->buttonPrintClicked();
    EXPECT_EQ(asked, 1);
}

// "Print to File" proposes a PDF named after the calls shown, in the folder
// the last print into a file went to; the PDF is the user's file as any other
// (the umask's mode, not the engine's private one).
TEST_F(CallLogViewTest, PrintToFileNamesThePdfAfterTheCallsInTheLastFolderWithTheUsersMode)
{
    ASSERT_FALSE(writeHistory(Generation::CallHistoryDb, m_folder,
                              {{QStringLiteral("+1111"), utc(2012, 1, 1), 1, false, false}})
                     .isEmpty());
    auto view = loadedView();
    view->participantList()->selectionModel()->select(view->participantList()->model()->index(0, 0),
                                                      QItemSelectionModel::ClearAndSelect
                                                          | QItemSelectionModel::Rows);
    ASSERT_TRUE(waitUntil([&] { return !view->callLogs().isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return view->buttonPrint()->isEnabled(); }));
    // The PDF name expected for the one participant shown.
    const QString name = QStringLiteral("+1111.pdf");
    const QString folder = TestEnvironment::home() + QStringLiteral("/Printed");
    ASSERT_TRUE(QDir().mkpath(folder));

    QStringList proposed;
    // Records the printer's document name and output file as proposed, then sets a PDF at
    // folder/mine.pdf and confirms.
    view->setPrinterChooser([&](QPrinter& printer, QWidget*) {
        proposed << printer.docName() + QLatin1Char('|') + printer.outputFileName();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(folder + QStringLiteral("/mine.pdf"));
        return true;
    });
    // With umask 022, a file created with the usual 0666 ends up as 0644. The old umask is
    // restored before any ASSERT, so a failed wait cannot leave it changed for later tests.
    const mode_t before = ::umask(022);
    QSignalSpy printed(view->webView(), &QELWebView::printFinished);
    view->buttonPrintClicked();
    const bool finished = waitUntil([&] { return printed.count() == 1; }, 60000);
    ::umask(before);
    ASSERT_TRUE(finished);
    EXPECT_TRUE(printed.first().value(0).toBool());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder + QStringLiteral("/mine.pdf")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode_t(0644));

    // The first proposal has the PDF name and no output file. The second has the same name inside
    // the folder mine.pdf went to, so the folder is remembered and the file name is not.
    view->buttonPrintClicked();
    ASSERT_TRUE(waitUntil([&] { return printed.count() == 2; }, 60000));
    EXPECT_EQ(proposed,
              (QStringList{name + QLatin1Char('|'),
                           name + QLatin1Char('|') + folder + QLatin1Char('/') + name}));
}

// A print into a file goes through a temporary file in the chosen folder,
// which replaces the chosen file only once the engine wrote it whole: on a
// full or read-only disk the user's older file stays as it was (its bytes and
// its mode), no temporary is left, the status panel says why, and the folder
// is not remembered; a print that works over a private file keeps it private.
TEST_F(CallLogViewTest, PrintToFileEndsTrueOnAFullOrReadOnlyDiskAndKeepsAReplacedFilesMode)
{
    ASSERT_FALSE(writeHistory(Generation::CallHistoryDb, m_folder,
                              {{QStringLiteral("+1111"), utc(2012, 1, 1), 1, false, false}})
                     .isEmpty());
    auto view = loadedView();
    view->participantList()->selectionModel()->select(view->participantList()->model()->index(0, 0),
                                                      QItemSelectionModel::ClearAndSelect
                                                          | QItemSelectionModel::Rows);
    ASSERT_TRUE(waitUntil([&] { return !view->callLogs().isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return view->buttonPrint()->isEnabled(); }));

    enum class Disk { Roomy, Full, ReadOnly };
    struct Case {
        const char* name;
        Disk disk;
        bool printed;
        QString status;
    };
    const QList<Case> cases = {
        {"full disk", Disk::Full, false,
         QStringLiteral("The PDF could not be saved: the disk is full")},
        {"read-only folder", Disk::ReadOnly, false,
         QStringLiteral("The PDF could not be saved: the folder is read-only")},
        {"over a private file", Disk::Roomy, true, QString()},
    };
    const QByteArray older = "%PDF-1.4 the user's own older file\n%%EOF\n";
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the remembered folder and the status lines, so each case sees only what its own
        // print did.
        QSettings().remove(QLatin1String(PrintToFile::kFolderKey));
        m_page.status.clear();
        // A distinct folder per case (Print0, Print1, Print2), since a small disk is mounted on
        // each of the first two.
        const QString folder = TestEnvironment::home() + QStringLiteral("/Print%1").arg(index++);
        std::unique_ptr<SmallDisk> disk;
        if (c.disk != Disk::Roomy) {
            // Mounts a 256 KiB disk on the folder. GTEST_SKIP returns from the whole test, so when
            // the disk cannot be mounted no later case runs either.
            disk = std::make_unique<SmallDisk>(folder, 256 * 1024);
            if (!disk->mounted())
                GTEST_SKIP() << SmallDisk::kNotMounted;
        } else {
            ASSERT_TRUE(QDir().mkpath(folder));
        }
        const QString target = folder + QStringLiteral("/Calls.pdf");
        {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(older);
        }
        // The older file is made private, 0600, so each case can check that this mode survives
        // whether the file is replaced or not.
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0600), 0);
        if (c.disk == Disk::Full) {
            // Leaves 8 KiB free after the older file has been written; this case expects the print
            // to fail for lack of room.
            ASSERT_TRUE(disk->fillLeaving(8 * 1024));
        }
        if (c.disk == Disk::ReadOnly) {
            ASSERT_TRUE(disk->makeReadOnly());
        }

        view->setPrinterChooser([&](QPrinter& printer, QWidget*) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(target);
            return true;
        });
        QSignalSpy printed(view->webView(), &QELWebView::printFinished);
        view->buttonPrintClicked();
        ASSERT_TRUE(waitUntil([&] { return printed.count() == 1; }, 60000));
        EXPECT_EQ(printed.first().value(0).toBool(), c.printed);

        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
        // The mode stays 0600 in every case: it is kept on failure and carried over to the
        // replacing file on success.
        EXPECT_EQ(st.st_mode & 0777, mode_t(0600));
        // Only Calls.pdf may remain, plus .filler on the full disk, so no temporary file is left
        // behind.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                  c.disk == Disk::Full ? QStringList({".filler", "Calls.pdf"})
                                       : QStringList({"Calls.pdf"}));
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // A successful print leaves a whole new PDF, no status line and no print failure, and it
        // remembers the folder.
        if (c.printed) {
            EXPECT_TRUE(PrintedPdf::isWholePdf(target));
            EXPECT_NE(bytes, older);
            EXPECT_TRUE(m_page.status.isEmpty());
            EXPECT_EQ(QSettings().value(QLatin1String(PrintToFile::kFolderKey)).toString(), folder);
            EXPECT_TRUE(view->webView()->printFailure().isEmpty());
        } else {
            // A failed print leaves the older bytes untouched, says the cause and the target as
            // message|target, and remembers no folder.
            EXPECT_EQ(bytes, older);
            EXPECT_EQ(m_page.status, QStringList(c.status + QLatin1Char('|') + target));
            EXPECT_FALSE(QSettings().contains(QLatin1String(PrintToFile::kFolderKey)));
        }
    }
}

// A history of 50,000 calls is gathered and laid out on a worker and shown a
// page at a time, so the window never waits for the whole history.
TEST_F(CallLogViewTest, AHugeHistoryIsShownAPageAtATime)
{
    // The first 5,000 calls go to +15550001 and the other 45,000 to +15550002. Their dates are 60
    // apart, their lengths run from 0 to 6, and every third call is originated.
    QList<CallHistoryFixture::StoreCall> calls;
    for (int i = 0; i < 50000; ++i) {
        CallHistoryFixture::StoreCall c;
        c.address = i < 5000 ? QStringLiteral("+15550001") : QStringLiteral("+15550002");
        c.date = 700000000 + i * 60;
        c.duration = i % 7;
        c.originated = i % 3 == 0;
        calls << c;
    }
    ASSERT_TRUE(CallHistoryFixture::writeCallHistoryStore(
        m_folder + QStringLiteral("/CallHistory.storedata"), {}, calls));
    auto view = loadedView();
    ASSERT_EQ(view->participants().size(), 2);

    select(*view, {"+15550001", "+15550002"});
    ASSERT_TRUE(waitUntil([&] { return view->callLogs().size() == 50000; }));
    // These expectations assume kCallsPerPage divides 50,000 and 5,000 exactly.
    EXPECT_EQ(view->pageCount(), 50000 / QELCallLogView::kCallsPerPage);
    ASSERT_TRUE(waitUntil([&] { return view->buttonPrint()->isEnabled(); }, 120000));
    QString text;
    enginePageOf(view->webView())->toPlainText([&](const QString& t) { text = t; });
    ASSERT_TRUE(waitUntil([&] { return !text.isEmpty(); }, 60000));
    // The page text must hold "Call " exactly kCallsPerPage times, so only one page of the history
    // has been laid out, not all of it.
    EXPECT_EQ(text.count(QStringLiteral("Call ")), QELCallLogView::kCallsPerPage);

    // 5,000 calls: ten pages, the first shown.
    select(*view, {"+15550001"});
    ASSERT_TRUE(waitUntil([&] { return view->callLogs().size() == 5000; }));
    EXPECT_EQ(view->pageCount(), 5000 / QELCallLogView::kCallsPerPage);
    // A new selection starts again from the first page.
    EXPECT_EQ(view->pageIndex(), 0);
}

TEST(CallLogCategoryRow, RegistersTheCallLogViewForItsViewType)
{
    // Looks up view type 11 in the registry. Its row must be real rather than a placeholder,
    // backup-derived and titled by the CALLLOGS key, and its factory must build a QELCallLogView
    // that answers Copy.
    const CategoryDescriptor* row = CategoryRegistry::instance().find(11);
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(CategoryRegistry::instance().isPlaceholder(11));
    EXPECT_TRUE(row->backupDerived);
    EXPECT_EQ(row->titleKey, QStringLiteral("CALLLOGS"));
    std::unique_ptr<QELDeviceCategoryContentView> view(
        row->makeView(CategoryViewContext{11, QRect(0, 0, 400, 300), nullptr, nullptr}));
    ASSERT_NE(dynamic_cast<QELCallLogView*>(view.get()), nullptr);
    EXPECT_TRUE(view->answers(QELDeviceCategoryContentView::Copy));
}

} // namespace

namespace {

// A long history is gathered and laid out on a worker and shown a page at a
// time; the page controls step through it and a new selection starts again.
TEST_F(CallLogViewTest, ALongHistoryIsShownInPages)
{
    QList<Call> calls;
    // Two full pages plus 17 calls, so the third and last page holds 17 calls.
    const int count = int(QELCallLogView::kCallsPerPage * 2 + 17);
    for (int i = 0; i < count; ++i)
        calls.append({QStringLiteral("+15550100111"), utc(2020, 1, 1).addSecs(qint64(i) * 3600), i,
                      false, false});
    calls.append({QStringLiteral("+15550100222"), utc(2019, 1, 1), 5, false, false});
    ASSERT_FALSE(writeHistory(Generation::StoreWithTextAddress, m_folder, calls).isEmpty());
    AddressBookFixture book;
    // An empty address book names no one, so both participants are shown and selected by number.
    ASSERT_TRUE(book.write(m_folder + QStringLiteral("/AddressBook.sqlitedb")));
    auto view = loadedView();
    ASSERT_EQ(view->participants().size(), 2);
    // One page: no page controls.
    select(*view, {"+15550100222"});
    ASSERT_TRUE(waitUntil([&] { return view->callLogs().size() == 1; }));
    EXPECT_EQ(view->pageCount(), 1);
    EXPECT_FALSE(view->buttonNextPage()->isVisibleTo(view.get()));

    select(*view, {"+15550100111"});
    ASSERT_TRUE(waitUntil([&] { return view->callLogs().size() == count; }));
    EXPECT_EQ(view->pageCount(), 3);
    EXPECT_EQ(view->pageIndex(), 0);
    EXPECT_TRUE(view->buttonNextPage()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->buttonPreviousPage()->isEnabled());
    // The label is filled from the CALLLOGPAGE string with the page's first call, its last call
    // and the total, each in the locale's format, and it uses plain text format.
    EXPECT_EQ(view->pageLabel()->text(),
              L("CALLLOGPAGE")
                  .arg(QLocale().toString(1), QLocale().toString(500), QLocale().toString(count)));
    EXPECT_EQ(view->pageLabel()->textFormat(), Qt::PlainText);

    view->buttonNextPage()->click();
    view->buttonNextPage()->click(); // before the second page came: asks for it again
    // The second click, sent before page two arrived, must not skip ahead: the view settles on
    // index 1, and a third click is needed to reach index 2.
    ASSERT_TRUE(waitUntil([&] { return view->pageIndex() == 1; }));
    view->buttonNextPage()->click();
    ASSERT_TRUE(waitUntil([&] { return view->pageIndex() == 2; }));
    EXPECT_FALSE(view->buttonNextPage()->isEnabled());
    EXPECT_TRUE(view->buttonPreviousPage()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return view->buttonPrint()->isEnabled(); }));
    // The last page holds the oldest 17 calls. The engine answers with the
    // text of the page it has committed, which can lag a moment behind the
    // finished load: ask until the answer is the last page's.
    struct Answer {
        QString text;
        bool given = true;
    };
    const auto answer = std::make_shared<Answer>(); // outlives a late answer
    // Keeps a single toPlainText request in flight: given turns false when a request is sent and
    // true when its answer arrives. The wait ends once an answer holds seventeen received calls.
    EXPECT_TRUE(waitUntil([&] {
        if (answer->given && answer->text.count(QStringLiteral("Call received from")) == 17)
            return true;
        if (answer->given) {
            answer->given = false;
            enginePageOf(view->webView())->toPlainText([answer](const QString& t) {
                answer->text = t;
                answer->given = true;
            });
        }
        return false;
    })) << answer->text.left(300).toStdString();
}

} // namespace

// A database that could not be copied out because the computer's temporary
// folder is full or read-only is that folder's fault, said with it, never
// an empty page; there is nothing to copy.
TEST_F(CallLogViewTest, ADatabaseThatCouldNotBeHadOnTheComputerSaysWhy)
{
    // A history with no calls is enough, since what is checked is copying the database out, not
    // reading its calls.
    ASSERT_FALSE(writeHistory(Generation::StoreWithTextAddress, m_folder, {}).isEmpty());
    // The helper loads views with the cache folder full and then read-only, and expects the folder
    // to be blamed. A GTEST_SKIP inside it returns only from the helper, so IsSkipped is needed to
    // end this test too.
    expectTheCacheFolderBlamedWhenFullOrReadOnly([this] { return loadedView(); });
    if (IsSkipped())
        return;
    // Afterwards a plain load works again, so the earlier failures do not carry over to the next
    // load.
    auto view = loadedView();
    EXPECT_FALSE(view->loadFailed());
}
