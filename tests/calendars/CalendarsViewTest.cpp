// SPDX-License-Identifier: GPL-3.0-or-later
// The calendars view and its grid, headless: the load over a folder of
// copies, the empty page, the exports' queues and events, the month and week
// grid, and dragging an entry to another day.
#include <cerrno>
#include <cstdio>
#include <optional>

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimeZone>

#include "CacheFaultPages.h"
#include "CalendarDayCellModel.h"
#include "CalendarFixture.h"
#include "CopyFailure.h"
#include "FolderCalendarStoreHost.h"
#include "Gate.h"
#include "IPodFramework.h"
#include "LRCalendarDayCell.h"
#include "LRCalendarView.h"
#include "LocalizedStrings.h"
#include "PlainText.h"
#include "QELCalendarsView.h"
#include "QELCopyCalendars.h"
#include "QELCopyEndMessage.h"
#include "QELDeviceCategoryContentViewDelegate.h"
#include "QELDeviceDataCategoryLoadingView.h"
#include "QELDeviceInterface.h"
#include "QELPagedView.h"
#include "QELTransferCalendars.h"
#include "QtPrinters.h"
#include "SimulatedMobileDevice.h"
#include "SmallDisk.h"
#include "ViewShot.h"
#include "WaitUntil.h"

namespace {

using namespace CalendarFixture;

// Builds a wall-clock time in the computer's own zone. The fixture's "now" and the expected entry
// times use it, so a date means the same local day whatever zone the tests run in.
QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
}

// Records, as strings, what the view tells its page: progress lines, status lines and the folders
// named by copy ends. It ignores every other callback, so tests can compare the whole sequence of
// messages with a list.
struct RecordingPage : QELDeviceCategoryContentViewDelegate {
    void OnProgressEventCurrentValueMaximumValue(const QString&, double, double) override {}
    void OnInformationStatusEventBottomLine(const QString& top, const QString& bottom) override
    {
        // One line per status event, as "top|bottom". The tests split it back with section('|').
        status << top + QLatin1Char('|') + bottom;
    }
    void OnCopyEndedInFolder(const QString& top, const QString& bottom,
                             const QString& folder) override
    {
        // A copy end that names a folder is also recorded as an ordinary status line, so a wait
        // for `status` to fill up also sees this kind of end.
        folders << folder;
        OnInformationStatusEventBottomLine(top, bottom);
    }
    void OnMediaViewChanged() override {}
    void OnMediaSelectionPlayRequested() override {}
    void OnCopyProgressEventWithTitleDescriptionCurrentValueAndMaximumValue(
        const QString& title, const QString& description, int current, int maximum) override
    {
        // For example, the third of three exports gives "<title>|Work|3/3".
        progress << QStringLiteral("%1|%2|%3/%4").arg(title, description).arg(current).arg(maximum);
    }
    void OnClear() override {}
    void OnAllItemsCopiedEventWithType(int) override {}
    QStringList progress;
    QStringList status;
    QStringList folders; // of the ends that name one
};

// Builds a CalendarItem-layout database for the load. "Work" holds a repeating lunch, "Home" an
// all-day holiday and "Clubs" an event with no end. "Clubs" has no colour.
Database threeCalendars()
{
    Database d;
    d.layout = Layout::CalendarItem;
    auto calendar = [](qint64 id, const char* title, const char* colour) {
        Calendar c;
        c.id = id;
        c.title = QString::fromLatin1(title);
        c.color = QString::fromLatin1(colour);
        return c;
    };
    d.calendars = {calendar(1, "Work", "#FF8000"), calendar(2, "Home", "#1BADF8"),
                   calendar(3, "Clubs", "")};
    auto event = [](qint64 id, qint64 cal, const char* summary, double start, double end,
                    int allDay = 0) {
        Event e;
        e.id = id;
        e.calendarID = cal;
        e.summary = QString::fromLatin1(summary);
        e.start = start;
        e.end = end;
        e.allDay = allDay;
        // Kept in the computer's zone, as the device keeps an event made
        // there: a weekly lunch stays at its hour across a change of clocks.
        e.startTz = QString::fromUtf8(QTimeZone::systemTimeZoneId());
        return e;
    };
    // Event starts are given as seconds from 1 January 2001 00:00 UTC. This one is the lunch at
    // 14:30 local time on 3 March 2015.
    const double lunchAt = double(
        QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).secsTo(local(2015, 3, 3, 14, 30)));
    Event weekly = event(1, 1, "Lunch", lunchAt, lunchAt + 3600);
    // With this repeat rule the first test expects lunches on 3, 10 and 17 March and none on the
    // 24th.
    weekly.recurrences = {Recurrence{2, 1, QVariant(), 3}};
    // The holiday runs from 9 March to the last second of the 10th, so it is filed on both days.
    // Chess starts exactly one day after the lunch (4 March, 14:30) and has an end of 0, which the
    // first test treats as no end.
    d.events = {weekly, event(2, 2, "Holiday", at(2015, 3, 9), at(2015, 3, 10, 23, 59, 59), 1),
                event(3, 3, "Chess", lunchAt + 86400, 0.0)};
    return d;
}

// Each test gets its own temporary folder with a "copies" subfolder, which the view reads as its
// data path. It also gets a device interface over a simulated device. Operating system value 1 is
// the case where calendars are listed; the empty-page test switches it to 0.
class CalendarsViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_folder = m_dir.filePath(QStringLiteral("copies"));
        ASSERT_TRUE(QDir().mkpath(m_folder));
        m_device = std::make_unique<QELDeviceInterface>(
            std::make_shared<SimulatedMobileDevice>(),
            std::make_shared<IPodFramework>(IPodFramework::Options{false, false, {}}));
        m_device->setConnectedDeviceOperatingSystem(1);
    }
    void writeDatabase(const Database& d)
    {
        QString error;
        // The database must be at this exact name in the data path for the view's load to find it.
        // A failed write stops the test and prints the writer's error.
        ASSERT_TRUE(write(m_folder + QStringLiteral("/Calendar.sqlitedb"), d, &error))
            << error.toStdString();
    }
    // Wires the view in the order the load needs: page, device, data path, a fixed clock and the
    // folder chooser, then the size, then loadData. It checks that the loading page shows at once
    // and waits until that page is detached, which marks the end of the load.
    std::unique_ptr<QELCalendarsView> loadedView()
    {
        auto view = std::make_unique<QELCalendarsView>(QRect(0, 0, 1000, 640));
        view->setDelegate(&m_page);
        view->setDeviceInterface(m_device.get());
        view->setViewDataPath(m_folder);
        // The clock is fixed at noon on 20 March 2015, so the grid opens on March 2015 and that
        // day is "today".
        view->setNow([] { return local(2015, 3, 20, 12); });
        // The chooser reads m_exportFolder when it is called, not when it is set. A test can
        // therefore pick the export folder, or clear it to act as a cancelled panel, after the
        // view is loaded.
        view->setFolderChooser([this](QWidget*) { return m_exportFolder; });
        view->QWidget::resize(1000, 640);
        view->loadData();
        EXPECT_TRUE(view->loadingPageView() && view->loadingPageView()->isVisibleTo(view.get()));
        EXPECT_TRUE(waitUntil([&] { return !view->loadingPageView()->parent(); }));
        return view;
    }
    // The three calendars with `extra` more holidays in "Home" (ids from
    // `firstId`), loaded, with a first Add to Calendar run into the data home
    // done so that the view has its transfer job.
    void loadAfterAFirstAddToCalendar(int extra, qint64 firstId,
                                      std::unique_ptr<QELCalendarsView>& view)
    {
        Database d = threeCalendars();
        for (int i = 0; i < extra; ++i) {
            // Each extra event copies the "Home" holiday (events[1]) under a new id and summary.
            // For example, extra 2 gives "Home" 3 events and the database 5 in all, and extra 4
            // gives 5 and 7.
            Event more = d.events[1];
            more.id = firstId + i;
            more.summary = QStringLiteral("Holiday %1").arg(i);
            d.events.append(more);
        }
        writeDatabase(d);
        view = loadedView();
        // With nothing selected, this first run only has to finish (shown by a status line) so
        // that the view holds a transfer job whose store host later tests replace.
        view->copySelectionToICalButtonClicked();
        ASSERT_TRUE(waitUntil([&] { return !m_page.status.isEmpty(); }));
        ASSERT_TRUE(view->transferJob());
    }
    // Keeps the view's own order, so tests can check the sorting as well as the names.
    QStringList titles(const QELCalendarsView& view)
    {
        QStringList list;
        for (const QELCalendarDetailPtr& c : view.calendars())
            list << c->title;
        return list;
    }

    QTemporaryDir m_dir;
    QString m_folder;
    QString m_exportFolder;
    RecordingPage m_page;
    std::unique_ptr<QELDeviceInterface> m_device;
};

// Covers the whole load of threeCalendars: the list is sorted by title, the icons take the
// calendar colours, repeats are expanded on the grid, and the week view and search behave as
// expected.
TEST_F(CalendarsViewTest, ListsTheCalendarsAndFilesEveryEventWithItsRepeats)
{
    writeDatabase(threeCalendars());
    auto view = loadedView();
    EXPECT_FALSE(view->loadFailed());
    // Sorted by title, not by id, so "Work" (id 1) comes last.
    EXPECT_EQ(titles(*view), (QStringList{"Clubs", "Home", "Work"}));
    EXPECT_TRUE(view->calendarList()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->noCalendarsfoundView());
    // Checks the list model against Qt's model rules for as long as the tester lives, and aborts
    // the test on the first violation.
    QAbstractItemModelTester tester(view->calendarList()->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Row 2 is "Work" because of the sorting. The centre pixel of its 24×24 icon must be that
    // calendar's colour.
    const QModelIndex work = view->calendarList()->model()->index(2, 0);
    const QPixmap icon = work.data(Qt::DecorationRole).value<QPixmap>();
    ASSERT_EQ(icon.size(), QSize(24, 24));
    EXPECT_EQ(icon.toImage().pixelColor(12, 12), QColor(255, 128, 0));

    const CalendarDayMap& map = view->calendarView()->dayMap();
    for (const QDate& day : {QDate(2015, 3, 3), QDate(2015, 3, 10), QDate(2015, 3, 17)}) {
        SCOPED_TRACE(day.toString(Qt::ISODate).toStdString());
        ASSERT_FALSE(map.entriesForDate(day).empty());
        // After the holiday's all-day entry on the 10th.
        const CalendarEntry& lunch = *map.entriesForDate(day).back();
        // The entry's title starts with its start time.
        EXPECT_EQ(lunch.title, QStringLiteral("14:30 Lunch"));
        EXPECT_EQ(lunch.color, QColor(255, 128, 0));
        EXPECT_EQ(lunch.dateTime.time(), QTime(14, 30));
    }
    EXPECT_TRUE(map.entriesForDate(QDate(2015, 3, 24)).empty()); // a count of 3
    // The all-day holiday on both its days, before the timed entry of the 10th.
    ASSERT_EQ(map.entriesForDate(QDate(2015, 3, 9)).size(), 1u);
    EXPECT_EQ(map.entriesForDate(QDate(2015, 3, 9))[0]->title, QStringLiteral("Holiday"));
    ASSERT_EQ(map.entriesForDate(QDate(2015, 3, 10)).size(), 2u);
    EXPECT_TRUE(map.entriesForDate(QDate(2015, 3, 10))[0]->allDay);
    // An event without end is on its start day, in neutral grey for a calendar
    // without colour.
    ASSERT_EQ(map.entriesForDate(QDate(2015, 3, 4)).size(), 1u);
    EXPECT_EQ(map.entriesForDate(QDate(2015, 3, 4))[0]->color.rgb(), qRgb(128, 128, 128));
    // Summing every March day catches an event filed twice or spread onto extra days.
    qsizetype filed = 0;
    for (int d = 1; d <= 31; ++d)
        filed += qsizetype(map.entriesForDate(QDate(2015, 3, d)).size());
    EXPECT_EQ(filed, 6); // 3 lunches, 2 holiday days, chess

    // The grid shows March 2015 around "now", today tinted.
    LRCalendarView* grid = view->calendarView();
    // The title is the focus month in the system locale's "MMMM yyyy" form.
    EXPECT_EQ(grid->currentMonthField()->text(),
              QLocale::system().toString(QDate(2015, 3, 20), QStringLiteral("MMMM yyyy")));
    LRCalendarDayCell* third = grid->cellForDate(QDate(2015, 3, 3));
    ASSERT_TRUE(third);
    // A day cell's model has the day number in row 0 and the day's entries after it. 3 March has
    // its number plus the lunch, so 2 rows. The number row cannot be selected.
    EXPECT_EQ(third->model()->rowCount(), 2);
    EXPECT_EQ(third->model()->index(0, 0).data().toString(), QStringLiteral("3"));
    EXPECT_FALSE(third->model()->flags(third->model()->index(0, 0)) & Qt::ItemIsSelectable);

    // Week view: one row, the end time under the title.
    view->segmentViewSelectionControlClicked(1);
    EXPECT_TRUE(grid->weeklyView());
    // Only the first seven cells are shown in the week view.
    EXPECT_FALSE(grid->cell(6)->isHidden());
    EXPECT_TRUE(grid->cell(7)->isHidden());
    LRCalendarDayCell* week = grid->cellForDate(QDate(2015, 3, 17));
    ASSERT_TRUE(week);
    // The week view adds the end time on a second line after a CRLF. The lunch ends at 15:30, and
    // its two-line row is 36 pixels high.
    EXPECT_EQ(week->model()->index(1, 0).data().toString(), QStringLiteral("14:30 Lunch\r\n15:30"));
    EXPECT_EQ(week->sizeHintForRow(1), 36);
    view->segmentViewSelectionControlClicked(0);
    EXPECT_TRUE(grid->monthlyView());

    // The search field changes nothing.
    view->search(QStringLiteral("Lunch"));
    EXPECT_EQ(titles(*view), (QStringList{"Clubs", "Home", "Work"}));
}

// Operating system value 0 shows the empty page even when a database is there. This is not counted
// as a failed load, and the content area stays hidden.
TEST_F(CalendarsViewTest, ShowsTheEmptyPageForADiskModeIPodOrNoDatabase)
{
    writeDatabase(threeCalendars());
    m_device->setConnectedDeviceOperatingSystem(0);
    auto ipod = loadedView();
    EXPECT_TRUE(ipod->calendars().isEmpty());
    ASSERT_TRUE(ipod->noCalendarsfoundView());
    EXPECT_TRUE(ipod->noCalendarsfoundView()->isVisibleTo(ipod.get()));
    EXPECT_FALSE(ipod->content()->isVisibleTo(ipod.get()));
    EXPECT_FALSE(ipod->loadFailed());

    m_device->setConnectedDeviceOperatingSystem(1);
    // Back on the listing system, with the database file removed, the empty page shows again.
    ASSERT_TRUE(QFile::remove(m_folder + QStringLiteral("/Calendar.sqlitedb")));
    auto none = loadedView();
    ASSERT_TRUE(none->noCalendarsfoundView());
    EXPECT_TRUE(none->noCalendarsfoundView()->isVisibleTo(none.get()));
}

TEST_F(CalendarsViewTest, SaysSoWhenTheDatabaseCannotBeRead)
{
    QFile file(m_folder + QStringLiteral("/Calendar.sqlitedb"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Writes a SQLite header followed by 2000 repeated filler bytes. The file looks like a
    // database but cannot be read, so the load must report a failure rather than the empty page.
    file.write(QByteArray("SQLite format 3\0", 16) + QByteArray(2000, '\x5a'));
    file.close();
    auto view = loadedView();
    EXPECT_TRUE(view->loadFailed());
    EXPECT_TRUE(view->calendars().isEmpty());
}

// A calendar without events is in the list; an event whose start cannot be
// read is not in the grid, and the foot of the page says so.
TEST_F(CalendarsViewTest, ListsEmptyCalendarsAndTellsEventsItCannotPlace)
{
    Database d = threeCalendars();
    Calendar empty;
    empty.id = 4;
    empty.title = QStringLiteral("Empty");
    empty.color = QStringLiteral("#00FF00");
    d.calendars.append(empty);
    Event junk;
    junk.id = 4;
    junk.calendarID = 2;
    junk.summary = QStringLiteral("Someday");
    // The start is text rather than a number of seconds, so the event cannot be placed on the
    // grid.
    junk.start = QStringLiteral("soon");
    d.events.append(junk);
    writeDatabase(d);
    auto view = loadedView();
    EXPECT_FALSE(view->loadFailed());
    EXPECT_EQ(titles(*view), (QStringList{"Clubs", "Empty", "Home", "Work"}));
    // The warning counts the events it could not place, in the singular here.
    EXPECT_TRUE(view->readWarningText().contains(
        QStringLiteral("1 event has no start date that can be read")))
        << view->readWarningText().toStdString();
}

// Paged fourteen years ahead, the grid shows the repeats of that month: a
// yearly birthday and a monthly payday begun around the load's now.
TEST_F(CalendarsViewTest, ShowsTheRepeatsOfTheMonthsPagedTo)
{
    // The demo database is built around the same "now" that the view is given, so its series begin
    // in March 2015.
    writeDatabase(CalendarFixture::demo(local(2015, 3, 20, 12)));
    auto view = loadedView();
    ASSERT_FALSE(view->loadFailed());
    LRCalendarView* grid = view->calendarView();
    // Gives the entry titles of a shown day, skipping row 0 (the day number). It records a failure
    // and returns nothing when the day has no cell in the view.
    auto titlesOn = [grid](const QDate& day) {
        QStringList list;
        LRCalendarDayCell* cell = grid->cellForDate(day);
        EXPECT_TRUE(cell) << day.toString(Qt::ISODate).toStdString();
        if (!cell)
            return list;
        for (int row = 1; row < cell->model()->rowCount(); ++row)
            list << cell->model()->index(row, 0).data().toString();
        return list;
    };
    // 14 × 12 + 9 = 177 months forward from March 2015 is December 2029. The two checks that
    // follow confirm the paging.
    for (int i = 0; i < 14 * 12 + 9; ++i)
        grid->rightButton()->click();
    EXPECT_EQ(grid->focusDate().date().year(), 2029);
    EXPECT_EQ(grid->focusDate().date().month(), 12);
    // The payday of the 10th at 10:00 UTC falls on the 10th in every zone of
    // the tests.
    auto hasPayday = [&](const QDate& day) {
        // Only the suffix is matched, because the title begins with a time that depends on the
        // zone.
        for (const QString& title : titlesOn(day))
            if (title.endsWith(QStringLiteral(" Payday")))
                return true;
        return false;
    };
    EXPECT_TRUE(hasPayday(QDate(2029, 12, 10)))
        << titlesOn(QDate(2029, 12, 10)).join(", ").toStdString();
    saveViewShot(view.get(), QStringLiteral("calendars-december-2029"));
    // Three more months reach March 2030.
    for (int i = 0; i < 3; ++i)
        grid->rightButton()->click();
    EXPECT_TRUE(titlesOn(QDate(2030, 3, 22)).contains(QStringLiteral("Sam's birthday")))
        << titlesOn(QDate(2030, 3, 22)).join(", ").toStdString();
    EXPECT_TRUE(hasPayday(QDate(2030, 3, 10)));
    saveViewShot(view.get(), QStringLiteral("calendars-march-2030"));
    // Back before the series began: nothing of them.
    grid->todayButton()->click();
    for (int i = 0; i < 12; ++i)
        grid->leftButton()->click();
    EXPECT_TRUE(titlesOn(QDate(2014, 3, 22)).isEmpty());
}

// RequestCopy with nothing selected exports every calendar in list order, one file per calendar in
// the chosen folder. The selection buttons take only the selected calendars, in list order rather
// than the order they were selected in.
TEST_F(CalendarsViewTest, ExportsTheSelectedCalendarsOrAll)
{
    writeDatabase(threeCalendars());
    auto view = loadedView();
    m_exportFolder = m_dir.filePath(QStringLiteral("export"));
    ASSERT_TRUE(QDir().mkpath(m_exportFolder));

    // The progress counts run 1/3 to 3/3 over the sorted list. The end status has an empty bottom
    // line.
    view->RequestCopy();
    ASSERT_TRUE(waitUntil([&] { return !m_page.status.isEmpty(); }));
    EXPECT_EQ(
        m_page.progress,
        (QStringList{L("EXPORTINGCALENDARS") + "|Clubs|1/3", L("EXPORTINGCALENDARS") + "|Home|2/3",
                     L("EXPORTINGCALENDARS") + "|Work|3/3"}));
    EXPECT_EQ(m_page.status, QStringList{L("ALLCALENDARSCOPYIED") + "|"});
    EXPECT_TRUE(QFileInfo::exists(m_exportFolder + "/Work.ics"));

    // Two selected: those two, in list order.
    QItemSelectionModel* selection = view->calendarList()->selectionModel();
    // "Work" is selected before "Clubs", yet the run below still goes Clubs then Work.
    selection->select(view->calendarList()->model()->index(2, 0), QItemSelectionModel::Select);
    selection->select(view->calendarList()->model()->index(0, 0), QItemSelectionModel::Select);
    m_page.progress.clear();
    m_page.status.clear();
    view->copySelectionToICalButtonClicked();
    ASSERT_TRUE(waitUntil([&] { return !m_page.status.isEmpty(); }));
    EXPECT_EQ(m_page.progress,
              (QStringList{L("COPYINGTOICAL") + "|Clubs|1/2", L("COPYINGTOICAL") + "|Work|2/2"}));

    // A cancelled folder panel starts nothing.
    m_exportFolder.clear();
    m_page.progress.clear();
    // processEvents lets any queued start run before the check that nothing was reported.
    view->copyAsICalFileButtonClicked();
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_page.progress.isEmpty());
    view->RequestCancelCopy();
}

// A calendar folder that cancels the job once the first event of "Home" is
// in it.
class CancellingCalendars : public FolderCalendarStoreHost {
public:
    using FolderCalendarStoreHost::FolderCalendarStoreHost;
    // The event is saved before the cancel, so the first "Home" event is already on disk when the
    // job is told to stop. With `job` still null, the host only saves.
    bool saveEvent(const QString& calendar, const CalendarEventRecord& event) override
    {
        const bool saved = FolderCalendarStoreHost::saveEvent(calendar, event);
        if (calendar == QLatin1String("Home") && job)
            job->cancelCopy();
        return saved;
    }
    QELCopy* job = nullptr;
};

// A cancel inside a calendar: the end counts the calendars whose events are
// all there and tells what of the one cut short is there.
// A second Add to Calendar adds nothing: its end says that every calendar
// is there, how many events already were, and where.
TEST_F(CalendarsViewTest, ARepeatedAddToCalendarSaysTheEventsWereThereAndWhere)
{
    writeDatabase(threeCalendars());
    auto view = loadedView();
    view->copySelectionToICalButtonClicked(); // makes the job
    ASSERT_TRUE(waitUntil([&] { return !m_page.status.isEmpty(); }));
    const QString root = m_dir.filePath(QStringLiteral("calendars"));
    view->transferJob()->setCalendarStoreHost(std::make_shared<FolderCalendarStoreHost>(root));
    m_page.status.clear();
    view->copySelectionToICalButtonClicked();
    ASSERT_TRUE(waitUntil([&] { return !m_page.status.isEmpty(); }));
    const QString where = L("CALENDARSTRANSFERREDTO").arg(PlainText::unbrokenPath(root));
    EXPECT_EQ(m_page.status, QStringList{L("ALLCALENDARSCOPYIED") + "|" + where});
    m_page.status.clear();
    view->copySelectionToICalButtonClicked();
    ASSERT_TRUE(waitUntil([&] { return !m_page.status.isEmpty(); }));
    EXPECT_EQ(m_page.status,
              QStringList{L("CALENDARSALREADYHELD") + "|" + Ln("EVENTSALREADYINCALENDAR", 3) + "\n"
                          + where});
    // The end names its folder, which the page can open.
    ASSERT_FALSE(m_page.folders.isEmpty());
    EXPECT_EQ(m_page.folders.last(), root);
}

TEST_F(CalendarsViewTest, ACancelledAddToCalendarTellsTheCalendarCutShort)
{
    std::unique_ptr<QELCalendarsView> view;
    // With 2 extra holidays, "Home" has 3 events and the run has 5.
    ASSERT_NO_FATAL_FAILURE(loadAfterAFirstAddToCalendar(2, 10, view));

    const QString root = m_dir.filePath(QStringLiteral("calendars"));
    auto host = std::make_shared<CancellingCalendars>(root);
    host->job = view->transferJob();
    view->transferJob()->setCalendarStoreHost(host);
    m_page.status.clear();
    // "Clubs" is added first (1 event), then the cancel comes after the first "Home" save. That
    // gives 2 of 5 events, and 1 of Home's 3. "Work" is never reached, so its folder is never
    // made.
    view->copySelectionToICalButtonClicked();
    ASSERT_TRUE(waitUntil([&] { return !m_page.status.isEmpty(); }));
    EXPECT_EQ(m_page.status,
              QStringList{"Copy cancelled: 2 of 5 events added|“Home” was added in part: 1 of its "
                          "3 events\n"
                          + L("CALENDARSTRANSFERREDTO").arg(PlainText::unbrokenPath(root))});
    EXPECT_EQ(QDir(root + "/Clubs").entryList({"*.ics"}, QDir::Files).size(), 1);
    EXPECT_EQ(QDir(root + "/Home").entryList({"*.ics"}, QDir::Files).size(), 1);
    EXPECT_FALSE(QFileInfo::exists(root + "/Work"));
}

// A calendar folder from which something else moves "Home"'s first event
// file away once the third of its events is saved.
class MovingAwayCalendars : public FolderCalendarStoreHost {
public:
    MovingAwayCalendars(const QString& root, const QString& away)
        : FolderCalendarStoreHost(root)
        , m_away(away)
    {
    }
    bool saveEvent(const QString& calendar, const CalendarEventRecord& event) override
    {
        const bool saved = FolderCalendarStoreHost::saveEvent(calendar, event);
        if (calendar == QLatin1String("Home") && ++m_homeSaves == 3) {
            const QFileInfoList files =
                QDir(folderOf(calendar)).entryInfoList({"*.ics"}, QDir::Files, QDir::Time);
            if (!files.isEmpty()
                && QFile::rename(files.last().filePath(), m_away + "/" + files.last().fileName()))
                ++moved;
        }
        return saved;
    }
    int moved = 0;

private:
    QString m_away;
    int m_homeSaves = 0;
};

// An event file moved out of the folder during Add to Calendar: the end
// counts the events the run added, not the calendars, and says where they went.
TEST_F(CalendarsViewTest, AnEventMovedAwayDuringAddToCalendarIsCountedAsAnEvent)
{
    std::unique_ptr<QELCalendarsView> view;
    // With 4 extra holidays, "Home" has 5 events and the run has 7.
    ASSERT_NO_FATAL_FAILURE(loadAfterAFirstAddToCalendar(4, 20, view));

    const QString root = m_dir.filePath(QStringLiteral("calendars"));
    const QString away = m_dir.filePath(QStringLiteral("away"));
    ASSERT_TRUE(QDir().mkpath(away));
    auto host = std::make_shared<MovingAwayCalendars>(root, away);
    view->transferJob()->setCalendarStoreHost(host);
    m_page.status.clear();
    view->copySelectionToICalButtonClicked();
    ASSERT_TRUE(waitUntil([&] { return !m_page.status.isEmpty(); }));
    ASSERT_EQ(host->moved, 1);
    // 7 events are saved and 1 is moved out, so the job counts 6 added and 1 moved away. "Home"
    // keeps 4 of its 5 files.
    EXPECT_EQ(view->transferJob()->eventsAdded(), 6u);
    EXPECT_EQ(view->transferJob()->eventsMovedAway(), 1u);
    EXPECT_EQ(m_page.status,
              QStringList{Ln("EVENTSADDEDOF", 7).arg(QLocale().toString(6)) + "; "
                          + Ln("EVENTSMOVEDAWAY", 1) + "|"
                          + L("CALENDARSTRANSFERREDTO").arg(PlainText::unbrokenPath(root))});
    // The same top line in English, as a check on how the localized pieces are put together.
    EXPECT_EQ(m_page.status.first().section('|', 0, 0),
              "6 of 7 events added; 1 was moved or removed from the folder during the copy");
    EXPECT_EQ(QDir(root + "/Home").entryList({"*.ics"}, QDir::Files).size(), 4);
}

// A calendar folder whose saves stop at a gate once `pauseAfter` of
// "Home"'s events are saved, so that the test can change what the run meets
// (a cancel, a full or read-only disk, a file moved away, the device gone)
// before it goes on.
class PausingCalendars : public FolderCalendarStoreHost {
public:
    PausingCalendars(const QString& root, int pauseAfter)
        : FolderCalendarStoreHost(root)
        , m_pauseAfter(pauseAfter)
    {
    }
    bool saveEvent(const QString& calendar, const CalendarEventRecord& event) override
    {
        const bool saved = FolderCalendarStoreHost::saveEvent(calendar, event);
        if (saved && calendar == QLatin1String("Home") && ++m_homeSaves == m_pauseAfter)
            gate.waitOpen();
        return saved;
    }
    Gate gate;

private:
    int m_pauseAfter = 0;
    int m_homeSaves = 0;
};

// Counts the .ics files one level down, one folder per calendar. A root that was never made counts
// 0.
int eventFilesUnder(const QString& root)
{
    int files = 0;
    for (const QString& folder : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        files += int(QDir(root + "/" + folder).entryList({"*.ics"}, QDir::Files).size());
    return files;
}

// Every ending of Add to Calendar opens with what is there: the events in the
// calendars' folders, counted as the files there are, whatever stopped the
// run and whenever; a folder that refused the events is named with its cause.
// "Clubs" (1 event), "Home" (5) and "Work" (1) are added in that order; the
// run meets its fault once 2 of "Home"'s events are saved.
TEST_F(CalendarsViewTest, EveryEndOfAddToCalendarCountsTheEventsThere)
{
    std::unique_ptr<QELCalendarsView> view;
    ASSERT_NO_FATAL_FAILURE(loadAfterAFirstAddToCalendar(4, 20, view));

    enum class Fault {
        None,
        Cancel,
        MoveOneAwayAndCancel,
        DiskFull,
        ReadOnly,
        DeviceGone,
        ReadOnlyFromTheStart,
        ReadOnlyDiskFromTheStart, // a real one, where a small disk can be mounted
    };
    struct Case {
        // Each case gives the expected top line, the number of event files left, the
        // partial-calendar line, the folder named as refusing, and the failure cause.
        const char* name;
        Fault fault;
        const char* top; // "%1": the events there
        int there;       // event files in the calendars' folders
        const char* part;
        const char* refused; // the folder named as the cause, below the calendars' folder
        CopyFailure cause;
    } cases[] = {
        {"finished", Fault::None, "All calendars have been copied.", 7, "", nullptr,
         CopyFailure::None},
        {"cancelled", Fault::Cancel, "Copy cancelled: %1 of 7 events added", 3,
         "“Home” was added in part: 2 of its 5 events", nullptr, CopyFailure::None},
        {"an event file moved away, then cancelled", Fault::MoveOneAwayAndCancel,
         "Copy cancelled: %1 of 7 events added; 1 was moved or removed from the folder during "
         "the copy",
         2, "“Home” was added in part: 1 of its 5 events", nullptr, CopyFailure::None},
        {"the disk full midway", Fault::DiskFull, "The disk is full: %1 of 7 events added", 3,
         "“Home” was added in part: 2 of its 5 events", "/Home", CopyFailure::DiskFull},
        {"the folder read-only midway", Fault::ReadOnly, "%1 of 7 events added", 3,
         "“Home” was added in part: 2 of its 5 events", "/Home", CopyFailure::ReadOnlyFolder},
        {"the device gone midway", Fault::DeviceGone, "%1 of 7 events added", 3,
         "“Home” was added in part: 2 of its 5 events", nullptr, CopyFailure::DeviceDisconnected},
        {"the folder read-only from the start", Fault::ReadOnlyFromTheStart, "Nothing was copied",
         0, "", "", CopyFailure::ReadOnlyFolder},
        {"a read-only disk from the start", Fault::ReadOnlyDiskFromTheStart, "Nothing was copied",
         0, "", "", CopyFailure::ReadOnlyFolder},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets fresh numbered root and away folders, so no case finds the files of an
        // earlier one.
        const QString root = m_dir.filePath(QStringLiteral("calendars-%1").arg(++run));
        const QString away = m_dir.filePath(QStringLiteral("away-%1").arg(run));
        ASSERT_TRUE(QDir().mkpath(away));
        std::unique_ptr<SmallDisk> disk;
        std::optional<CopyFailures::ScopedInjectedWriteFailure> failing;
        if (c.fault == Fault::ReadOnlyDiskFromTheStart) {
            // A 1 MiB disk mounted at `root` and made read-only. Where this cannot be done, the
            // case prints a notice and is skipped, not failed.
            disk = std::make_unique<SmallDisk>(root, 1024 * 1024);
            if (!disk->mounted() || !disk->makeReadOnly()) {
                std::printf("%s: %s\n", c.name, SmallDisk::kNotMounted);
                continue;
            }
        }
        // The read-only failure is in place before the run starts, so nothing can be written and
        // "Nothing was copied" is expected.
        if (c.fault == Fault::ReadOnlyFromTheStart)
            failing.emplace(EROFS);
        // Only faults that strike midway pause the run, after 2 of "Home"'s events are saved
        // (Clubs' 1 event plus those 2 makes 3 there).
        const bool pauses = c.fault != Fault::None && c.fault != Fault::ReadOnlyFromTheStart
            && c.fault != Fault::ReadOnlyDiskFromTheStart;
        auto host = std::make_shared<PausingCalendars>(root, pauses ? 2 : -1);
        view->transferJob()->setCalendarStoreHost(host);
        m_page.status.clear();
        view->copySelectionToICalButtonClicked();
        // The fault is applied while the run is held at the gate. The run meets it on its next
        // step once the gate opens.
        if (pauses) {
            ASSERT_TRUE(waitUntil([&] { return host->gate.waiting(); }));
            switch (c.fault) {
            case Fault::Cancel:
                view->RequestCancelCopy();
                break;
            case Fault::MoveOneAwayAndCancel: {
                // Both held "Home" files are listed by name. The first is moved out, which leaves
                // 2 files there (Clubs 1 + Home 1), and then the run is cancelled.
                const QFileInfoList files =
                    QDir(root + "/Home").entryInfoList({"*.ics"}, QDir::Files, QDir::Name);
                ASSERT_EQ(files.size(), 2);
                ASSERT_TRUE(QFile::rename(files[0].filePath(), away + "/" + files[0].fileName()));
                view->RequestCancelCopy();
                break;
            }
            case Fault::DiskFull:
                failing.emplace(ENOSPC);
                break;
            case Fault::ReadOnly:
                failing.emplace(EROFS);
                break;
            case Fault::DeviceGone:
                // The view is told that the device went away while the save is held, and the call
                // must report it.
                EXPECT_TRUE(view->deviceDeparted());
                break;
            default:
                break;
            }
            host->gate.open();
        }
        ASSERT_TRUE(waitUntil([&] { return !m_page.status.isEmpty(); }));
        // The injected failure is lifted as soon as the end is reported, so it cannot reach the
        // next case.
        failing.reset();
        ASSERT_EQ(m_page.status.size(), 1);
        const QString top = m_page.status[0].section('|', 0, 0);
        const QString bottom = m_page.status[0].section('|', 1);
        const QString expected = QString::fromUtf8(c.top);
        // "%1" is filled with the expected count, the same count as the files on disk and the
        // job's eventsAdded.
        EXPECT_EQ(top, expected.contains("%1") ? expected.arg(c.there) : expected)
            << bottom.toStdString();
        EXPECT_EQ(eventFilesUnder(root), c.there);
        EXPECT_EQ(view->transferJob()->eventsAdded(), quint32(c.there));
        // An empty `part` means no calendar was cut short, so no "added in part" line may appear.
        if (*c.part)
            EXPECT_TRUE(bottom.contains(QString::fromUtf8(c.part))) << bottom.toStdString();
        else
            EXPECT_FALSE(bottom.contains("added in part")) << bottom.toStdString();
        if (c.cause != CopyFailure::None) {
            // A null `refused` names no folder. Otherwise it is appended to `root`, so "/Home"
            // names Home's own folder.
            const QString reason = QELCopyEndMessage::reasonText(
                c.cause, c.refused ? root + QString::fromUtf8(c.refused) : QString());
            EXPECT_TRUE(bottom.contains(reason))
                << bottom.toStdString() << "\nlacks: " << reason.toStdString();
        }
        // The folder is named where the events are, only when some are.
        EXPECT_EQ(bottom.contains(PlainText::unbrokenPath(root)), c.there > 0)
            << bottom.toStdString();
    }
}

// Tests the grid on its own, without the view, at 700×451. Its clock is fixed at noon on 20 March
// 2015 and it is focused on that day.
class CalendarGridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_grid.setNow([] { return local(2015, 3, 20, 12); });
        m_grid.resize(700, 451);
        m_grid.changeDateIncrementally(QStringLiteral("TODAY"));
    }
    LRCalendarView m_grid;
};

TEST_F(CalendarGridTest, LaysOutTheMonthWithTheWeekdayRowAboveTheCells)
{
    // 1 March 2015 is a Sunday, so it fills cell 0 under the Sunday column. The weekday row sits
    // at y 31 with height 20, and the cells begin at y 50.
    ASSERT_EQ(m_grid.focusDate(), local(2015, 3, 20, 12));
    EXPECT_EQ(m_grid.cell(0)->date(), QDate(2015, 3, 1));
    EXPECT_EQ(m_grid.cell(0)->geometry(), QRect(0, 50, 101, 81));
    EXPECT_EQ(m_grid.weekdayField(0)->geometry(), QRect(0, 31, 101, 20));
    EXPECT_EQ(m_grid.weekdayField(0)->text(), L("SUNDAY"));
    // March starts on a Sunday and has 31 days, so five weeks (cells 0–34) are shown and cell 35
    // is hidden. Cell 34 is 4 April, a day outside the focus month that is shown but disabled.
    EXPECT_FALSE(m_grid.cell(34)->isHidden());
    EXPECT_TRUE(m_grid.cell(35)->isHidden());
    EXPECT_FALSE(m_grid.cell(34)->isDayEnabled()); // 4 April
    // Today's cell is tinted through its viewport's base colour.
    EXPECT_EQ(m_grid.cellForDate(QDate(2015, 3, 20))->viewport()->palette().color(QPalette::Base),
              QColor::fromRgbF(0.92f, 0.95f, 0.98f, 0.9f));

    // February 2015 also starts on a Sunday and has 28 days, so it needs exactly four rows: cell
    // 27 is the 28th and cell 28 is hidden.
    m_grid.leftButton()->click();
    EXPECT_EQ(m_grid.focusDate().date(), QDate(2015, 2, 20));
    EXPECT_EQ(m_grid.cell(27)->date(), QDate(2015, 2, 28));
    EXPECT_TRUE(m_grid.cell(28)->isHidden());
    m_grid.setWeeklyView();
    // In the week view each click moves a week (20 to 27 February). Cell 0 is that week's Sunday,
    // the 22nd, and the single row fills the height below the weekday row: 451 − 50 = 401.
    m_grid.rightButton()->click();
    EXPECT_EQ(m_grid.focusDate().date(), QDate(2015, 2, 27));
    EXPECT_EQ(m_grid.cell(0)->date(), QDate(2015, 2, 22));
    EXPECT_EQ(m_grid.cell(0)->geometry().height(), 401);
    m_grid.todayButton()->click();
    EXPECT_EQ(m_grid.focusDate(), local(2015, 3, 20, 12));
}

// The month's title and the weekdays' names over the grid are in one
// language, the locale's.
TEST(CalendarGrid, NamesTheWeekdaysInTheLanguageOfTheMonth)
{
    struct Case {
        const char* locale;
        const char* month;
        const char* sunday;
        const char* wednesday;
        const char* saturday;
    };
    const Case cases[] = {
        {"de_DE", "Dezember 2015", "Sonntag", "Mittwoch", "Samstag"},
        {"fr_FR", "décembre 2015", "dimanche", "mercredi", "samedi"},
        {"en_US", "December 2015", "Sunday", "Wednesday", "Saturday"},
    };
    // Restores the default locale when the test ends, also if an assertion returns early, so later
    // tests keep their locale.
    struct DefaultLocale {
        QLocale before;
        ~DefaultLocale() { QLocale::setDefault(before); }
    } keep;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        // Each grid is built after the default locale is set, so both the month title and the
        // weekday names follow it.
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        LRCalendarView grid;
        grid.setNow([] { return local(2015, 12, 10, 12); });
        grid.resize(700, 451);
        grid.drawCalendar();
        EXPECT_EQ(grid.currentMonthField()->text(), QString::fromUtf8(c.month));
        EXPECT_EQ(grid.weekdayField(0)->text(), QString::fromUtf8(c.sunday));
        EXPECT_EQ(grid.weekdayField(3)->text(), QString::fromUtf8(c.wednesday));
        EXPECT_EQ(grid.weekdayField(6)->text(), QString::fromUtf8(c.saturday));
    }
}

TEST_F(CalendarGridTest, DragsAnEntryOntoAnotherDayKeepingItsTime)
{
    // The object is only an identity for the entry. The test compares pointers to find where the
    // entry went.
    auto lunch = std::make_shared<int>(7);
    ASSERT_TRUE(m_grid.addObject(lunch, QStringLiteral("14:30 Lunch"), local(2015, 3, 3, 14, 30),
                                 local(2015, 3, 3, 15, 30), Qt::blue, false));
    m_grid.addObject(nullptr, QStringLiteral("09:00 Standup"), local(2015, 3, 17, 9),
                     local(2015, 3, 17, 9, 15), Qt::red, false);
    m_grid.drawCalendar();
    LRCalendarDayCell* from = m_grid.cellForDate(QDate(2015, 3, 3));
    LRCalendarDayCell* to = m_grid.cellForDate(QDate(2015, 3, 17));
    ASSERT_TRUE(from && to);
    CalendarDayCellModel* source = from->dayModel();
    CalendarDayCellModel* target = to->dayModel();

    // The day number is neither dragged nor dropped on.
    EXPECT_EQ(source->mimeData({source->index(0, 0)}), nullptr);
    // Starting a drag of the lunch also selects it in the grid.
    std::unique_ptr<QMimeData> data(source->mimeData({source->index(1, 0)}));
    ASSERT_TRUE(data);
    EXPECT_EQ(m_grid.selectedObject(), lunch);
    // A drop before the day number (row 0) is refused, and so is a drop onto an existing entry.
    EXPECT_FALSE(target->canDropMimeData(data.get(), Qt::CopyAction, 0, 0, QModelIndex()));
    EXPECT_FALSE(target->canDropMimeData(data.get(), Qt::CopyAction, -1, -1, target->index(1, 0)));
    QMimeData foreign;
    foreign.setText(QStringLiteral("14:30 Lunch"));
    // Data that did not come from the grid is refused, even when its text matches an entry.
    EXPECT_FALSE(target->canDropMimeData(&foreign, Qt::CopyAction, 1, 0, QModelIndex()));
    // Outside the focus month nothing is dropped.
    CalendarDayCellModel* april = m_grid.cell(34)->dayModel();
    // Cell 34 shows 4 April, outside the focus month.
    EXPECT_FALSE(april->canDropMimeData(data.get(), Qt::CopyAction, 1, 0, QModelIndex()));

    // Dropped between the day number and the stand-up of 17 March.
    ASSERT_TRUE(target->dropMimeData(data.get(), Qt::CopyAction, 1, 0, QModelIndex()));
    // processEvents lets the grid's queued update run before the day map and cells are read.
    QCoreApplication::processEvents();
    const auto& moved = m_grid.dayMap().entriesForDate(QDate(2015, 3, 17));
    ASSERT_EQ(moved.size(), 2u);
    // The lunch is second on the 17th, after the 09:00 stand-up. It keeps its 14:30 time on the
    // new date and leaves the 3rd empty.
    EXPECT_EQ(moved[1]->object, lunch);
    EXPECT_EQ(moved[1]->dateTime, local(2015, 3, 17, 14, 30));
    EXPECT_TRUE(m_grid.dayMap().entriesForDate(QDate(2015, 3, 3)).empty());
    // The cells show it there after the redraw.
    EXPECT_EQ(m_grid.cellForDate(QDate(2015, 3, 17))->model()->rowCount(), 3);
    EXPECT_EQ(m_grid.cellForDate(QDate(2015, 3, 3))->model()->rowCount(), 1);
    EXPECT_EQ(m_grid.cellForDate(QDate(2015, 3, 17))->model()->index(2, 0).data().toString(),
              QStringLiteral("14:30 Lunch"));
}

TEST_F(CalendarGridTest, SelectionSurvivesRedrawsAndTheButtonsClearIt)
{
    auto lunch = std::make_shared<int>(7);
    m_grid.addObject(lunch, QStringLiteral("14:30 Lunch"), local(2015, 3, 3, 14, 30),
                     local(2015, 3, 3, 15, 30), Qt::blue, false);
    m_grid.drawCalendar();
    // Selecting an entry moves the focus to its date. The redraw that follows must keep the row
    // selected.
    m_grid.selectObjectWithDate(lunch.get(), QDate(2015, 3, 3));
    EXPECT_EQ(m_grid.focusDate().date(), QDate(2015, 3, 3));
    m_grid.drawCalendar();
    EXPECT_TRUE(m_grid.cellForDate(QDate(2015, 3, 3))->hasSelectedRow());
    EXPECT_EQ(m_grid.selectedTitle(), QStringLiteral("14:30 Lunch"));
    // Paging clears the selected object. None of the grid's 42 cells (six rows of seven) may still
    // show a selected row.
    m_grid.rightButton()->click();
    EXPECT_FALSE(m_grid.selectedObject());
    for (int i = 0; i < 42; ++i)
        EXPECT_FALSE(m_grid.cell(i)->hasSelectedRow());
}

} // namespace

// A calendar database that could not be copied out because the computer's
// temporary folder is full or read-only is that folder's fault, said with
// it, never "no calendars"; there is nothing to copy.
TEST_F(CalendarsViewTest, ADatabaseThatCouldNotBeHadOnTheComputerSaysWhy)
{
    writeDatabase(threeCalendars());
    // The helper calls the loader itself while the cache folder is full or read-only. It may skip
    // the test, and then there is nothing more to check.
    expectTheCacheFolderBlamedWhenFullOrReadOnly([this] { return loadedView(); });
    if (IsSkipped())
        return;
    // Once the helper is done, an ordinary load works again and lists all three calendars.
    auto view = loadedView();
    EXPECT_FALSE(view->loadFailed());
    EXPECT_EQ(titles(*view), (QStringList{"Clubs", "Home", "Work"}));
}
