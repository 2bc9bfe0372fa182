// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QLabel>
#include <QPushButton>
#include <QSettings>

#include "AppDelegateFixture.h"
#include "ClockScale.h"
#include "CopyFailure.h"
#include "Gate.h"
#include "LocalizedStrings.h"
#include "QELCopyEndMessage.h"
#include "QELDeviceCategoryContentView.h"
#include "QELHUDView.h"
#include "UploadLeftovers.h"

namespace {

class AppDelegateTest : public AppDelegateFixture {};

} // namespace

TEST_F(AppDelegateTest, LaunchRunsNoHelperKillEmptiesTheTemporaryFolderAndLooksForADevice)
{
    const QString stale = Locations::temporaryFolder() + QStringLiteral("/stale.db");
    QFile file(stale);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    launch();
    // Linux has no helper of the music application to stop.
    EXPECT_TRUE(m_started.isEmpty());
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_TRUE(QDir(Locations::temporaryFolder()).exists());
    EXPECT_EQ(m_interfacesMade, 1);
    ASSERT_NE(m_delegate->lookingForDeviceView(), nullptr);
    EXPECT_EQ(shownPage(), m_delegate->lookingForDeviceView());
    EXPECT_EQ(m_checkersMade, 0);
    ASSERT_NE(m_delegate->iTunesLibrary(), nullptr);
}

TEST_F(AppDelegateTest, NoUpdateCheckOnLinuxEvenWhenThePreferenceAsks)
{
    // The version file names another system; on Linux updates come with the packages.
    m_checkUpdates = true;
    launch();
    EXPECT_EQ(m_checkersMade, 0);
    EXPECT_EQ(m_delegate->updateChecker(), nullptr);
}

// An update host of the user's own makes the stored choice count on Linux too:
// the check box of the Updates pane is then acted on at start.
TEST_F(AppDelegateTest, AnUpdateHostOfTheUsersOwnIsAskedAtStartWhenThePreferenceSaysSo)
{
    QSettings().setValue(QLatin1String(QELUpdateChecker::kUpdateHostKey),
                         QStringLiteral("localhost"));
    m_checkUpdates = true;
    launch();
    EXPECT_EQ(m_checkersMade, 1);
}

TEST_F(AppDelegateTest, RunningMusicApplicationShowsItsPageUntilABeyondButton)
{
    struct Case {
        const char* button;
        bool acceptsQuit;
        bool looksForDevice;
        bool keepOpen;
    };
    const Case cases[] = {
        {"continueButton", true, true, true},
        {"closeITunesButton", true, true, false},
        {"closeITunesButton", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        m_host->running = true;
        m_host->acceptsQuit = c.acceptsQuit;
        m_interfacesMade = 0;
        launch();
        EXPECT_EQ(m_interfacesMade, 0);
        EXPECT_EQ(shownPage(), m_delegate->iTunesIsRunningView());
        auto* button =
            m_delegate->iTunesIsRunningView()->findChild<QPushButton*>(QLatin1String(c.button));
        ASSERT_NE(button, nullptr);
        button->click();
        EXPECT_EQ(m_interfacesMade, c.looksForDevice ? 1 : 0);
        EXPECT_EQ(m_delegate->keepITunesOpen(), c.keepOpen);
        if (c.looksForDevice)
            EXPECT_EQ(shownPage(), m_delegate->lookingForDeviceView());
        else
            EXPECT_EQ(shownPage(), m_delegate->iTunesIsRunningView());
        m_delegate.reset();
        m_window.reset();
    }
}

TEST_F(AppDelegateTest, ConnectReadsTheDeviceAndShowsItsCategories)
{
    launch();
    m_simulator->attach(
        phone(QStringLiteral("p1"), QStringLiteral("iPhone7,2"), QStringLiteral("8.4")));
    ASSERT_TRUE(waitUntil([&] { return m_delegate->readingDeviceView() != nullptr; }));
    QELDeviceContentView* page = waitForContentPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(shownPage(), page);
    ASSERT_NE(m_delegate->mediaLibrary(), nullptr);
    EXPECT_EQ(m_delegate->mediaLibrary()->getAllTracks().size(), 3);
    EXPECT_TRUE(m_delegate->controlBarEnabled());
    QList<int> types;
    for (const QELFunctionDetail& f : page->functionList())
        types << f.displayViewType;
    // iPhone 6 on iOS 8: apps are offered.
    EXPECT_EQ(types, (QList<int>{1, 3, 2, 9, 5, 11, 4, 10, 12, 7, 6, 8}));
    EXPECT_EQ(m_artworkMade, QStringList{QStringLiteral("ML:MediaLibrary.sqlitedb")});
    EXPECT_TRUE(
        QFile::exists(Locations::temporaryFolder() + QStringLiteral("/MediaLibrary.sqlitedb")));
    // Music is selected: its functions are offered only as far as its page
    // answers them, and the music view answers the transfer.
    EXPECT_EQ(m_delegate->availability().placeholder, QStringLiteral("Search music"));
    EXPECT_TRUE(m_delegate->availability().transfer);
}

TEST_F(AppDelegateTest, PairingReportsShowTheirBox)
{
    launch();
    QELLookingForDeviceView* page = m_delegate->lookingForDeviceView();
    ASSERT_NE(page, nullptr);
    struct Case {
        qint64 status;
        bool defaultBox, passcodeBox, trustBox;
        const char* panel; // what the status panel says meanwhile, as the page does
    };
    // Status 1 leaves the page as the row before left it.
    for (const Case& c :
         {Case{3, false, false, true, "TRUSTDEVICE"}, Case{1, false, false, true, "TRUSTDEVICE"},
          Case{2, false, true, false, "ENTERPASSCODE"},
          Case{4, false, false, true, "TRUSTDECLINED"},
          Case{0, true, false, false, "LOOKINGFORDEVICE"}}) {
        SCOPED_TRACE(c.status);
        QELDeviceConnectivityArguments args;
        args.setDeviceOperatingSystemType(1);
        args.setSuccess(false);
        args.setDevicePairingStatus(c.status);
        m_delegate->OnDeviceConnected(args);
        QCoreApplication::processEvents();
        EXPECT_EQ(!page->defaultInstructionsBox()->isHidden(), c.defaultBox);
        EXPECT_EQ(!page->enterPasscodeBox()->isHidden(), c.passcodeBox);
        EXPECT_EQ(!page->untrustedDeviceBox()->isHidden(), c.trustBox);
        EXPECT_EQ(shownPage(), page);
        EXPECT_EQ(m_delegate->hudView()->informationTopLine()->text(), L(c.panel));
    }
}

TEST_F(AppDelegateTest, ADeclinedTrustOffersToTryAgainAndThenReads)
{
    launch();
    QELLookingForDeviceView* page = m_delegate->lookingForDeviceView();
    ASSERT_NE(page, nullptr);
    // The user declines on the device, then trusts when asked again.
    SimulatedDeviceBuilder b(m_dir.path() + QStringLiteral("/p9"));
    b.udid(QStringLiteral("p9"))
        .deviceClass(QStringLiteral("iPhone"))
        .productType(QStringLiteral("iPhone15,2"))
        .productVersion(QStringLiteral("17.2"))
        .pairingSequence({QStringLiteral("UserDenied"), QStringLiteral("Paired")})
        .afcFile(QStringLiteral("iTunes_Control/iTunes/MediaLibrary.sqlitedb"),
                 mediaLibraryBytes(m_dir.path(), 3));
    m_simulator->attach(b.build());
    ASSERT_TRUE(waitUntil([&] { return !page->tryAgainButton()->isHidden(); }));
    EXPECT_FALSE(page->untrustedDeviceBox()->isHidden());
    page->tryAgainButton()->click();
    EXPECT_NE(waitForContentPage(), nullptr);
}

TEST_F(AppDelegateTest, AConnectionGivenUpSaysWhy)
{
    launch();
    QELLookingForDeviceView* page = m_delegate->lookingForDeviceView();
    ASSERT_NE(page, nullptr);
    QELDeviceConnectivityArguments args;
    args.setDeviceOperatingSystemType(1);
    args.setDevicePairingStatus(0);
    args.setFailureReason(QStringLiteral("DEVICENOTANSWERING"));
    m_delegate->OnDeviceConnected(args);
    QCoreApplication::processEvents();
    EXPECT_FALSE(page->defaultInstructionsBox()->isHidden());
    EXPECT_FALSE(page->connectionFailureNotice()->isHidden());
    EXPECT_EQ(page->connectionFailureNotice()->text(), L("DEVICENOTANSWERING"));
    EXPECT_EQ(m_delegate->hudView()->informationBottomLine()->text(), L("DEVICENOTANSWERING"));
    // A device that does not answer can be asked again from the page.
    ASSERT_FALSE(page->tryConnectingAgainButton()->isHidden());
    page->tryConnectingAgainButton()->click();
    EXPECT_TRUE(page->connectionFailureNotice()->isHidden());
    EXPECT_TRUE(page->tryConnectingAgainButton()->isHidden());
    EXPECT_EQ(m_delegate->hudView()->informationTopLine()->text(), L("LOOKINGFORDEVICE"));
}

TEST_F(AppDelegateTest, DisconnectShowsTheLookingPageAndResetsTheViews)
{
    launch();
    const QString udid = m_simulator->attach(
        phone(QStringLiteral("p2"), QStringLiteral("iPhone9,1"), QStringLiteral("12.1")));
    QELDeviceContentView* page = waitForContentPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->selectCategory(3));
    EXPECT_GE(page->cachedViewCount(), 2);
    std::shared_ptr<QELDeviceMediaLibrary> library = m_delegate->mediaLibrary();
    m_simulator->detach(udid);
    ASSERT_TRUE(waitUntil([&] { return shownPage() == m_delegate->lookingForDeviceView(); }));
    EXPECT_FALSE(m_delegate->controlBarEnabled());
    EXPECT_EQ(page->cachedViewCount(), 0);
    EXPECT_EQ(page->currentPage(), nullptr);
    EXPECT_TRUE(library->getAllTracks().isEmpty()); // closed
    EXPECT_TRUE(m_lastArtwork && m_lastArtwork->closed.load());
    EXPECT_FALSE(m_delegate->lookingForDeviceView()->defaultInstructionsBox()->isHidden());
    EXPECT_TRUE(QDir(Locations::temporaryFolder()).isEmpty());

    // The next device reuses the page with its own categories.
    m_simulator->attach(
        phone(QStringLiteral("t3"), QStringLiteral("iPod7,1"), QStringLiteral("8.1")));
    ASSERT_EQ(waitForContentPage(2), page);
    QList<int> types;
    for (const QELFunctionDetail& f : page->functionList())
        types << f.displayViewType;
    // An iPod touch newer than the table's newest row takes that row: no voicemail.
    EXPECT_EQ(types, (QList<int>{1, 3, 2, 9, 5, 11, 4, 10, 12, 7, 6}));
}

// The end of a copy outlives the device's departure: the panel keeps it while
// the page asks for the device, and shows it again once the device is back.
// The next copy's start lets it go.
TEST_F(AppDelegateTest, TheEndOfACopyStaysThroughADepartureAndIsShownAfterTheReplug)
{
    launch();
    const QString folder =
        phone(QStringLiteral("p6"), QStringLiteral("iPhone9,1"), QStringLiteral("12.1"));
    QString udid = m_simulator->attach(folder);
    ASSERT_NE(waitForContentPage(), nullptr);
    const QString top = QStringLiteral("2 of 9 items copied");
    const QString bottom =
        QStringLiteral("7 items could not be copied: the iPhone was disconnected");
    m_delegate->OnCopyEnded(top, bottom, QString());
    const auto panel = [&] {
        return m_delegate->hudView()->informationTopLine()->text() + QLatin1Char('|')
            + m_delegate->hudView()->informationBottomLine()->text();
    };
    EXPECT_EQ(panel(), top + QLatin1Char('|') + bottom);

    m_simulator->detach(udid);
    ASSERT_TRUE(waitUntil([&] { return shownPage() == m_delegate->lookingForDeviceView(); }));
    EXPECT_EQ(m_delegate->hudView()->currentPage(), m_delegate->hudView()->informationView());
    EXPECT_EQ(panel(), top + QLatin1Char('|') + bottom);
    EXPECT_FALSE(m_delegate->lookingForDeviceView()->defaultInstructionsBox()->isHidden());

    udid = m_simulator->attach(folder);
    ASSERT_NE(waitForContentPage(2), nullptr);
    EXPECT_EQ(panel(), top + QLatin1Char('|') + bottom);

    // A new copy starts: its end is the one to keep, and until then the
    // departure asks for the device.
    m_delegate->OnCopyProgressEventWithBytes(QStringLiteral("Copying"), QStringLiteral("a"), 1, 2,
                                             0, 0);
    m_simulator->detach(udid);
    ASSERT_TRUE(waitUntil([&] { return shownPage() == m_delegate->lookingForDeviceView(); }));
    EXPECT_EQ(m_delegate->hudView()->informationTopLine()->text(), L("LOOKINGFORDEVICE"));
}

// The end of a copy whose partial file the departure left on the device says
// it will be removed at the next connection; once that connection has removed
// it, the end shown again says it was.
TEST_F(AppDelegateTest, TheEndOfACopySaysThePartialFileWasRemovedOnceTheReplugRemovedIt)
{
    launch();
    const QString folder =
        phone(QStringLiteral("p7"), QStringLiteral("iPhone9,1"), QStringLiteral("12.1"));
    QString udid = m_simulator->attach(folder);
    ASSERT_NE(waitForContentPage(), nullptr);
    const QString device = m_delegate->deviceInterface()->uploadLeftoversDevice();
    ASSERT_FALSE(device.isEmpty());
    const QString partial = QStringLiteral("/Books/Atlas.pdf.orvane-upload-a1b2");
    QDir().mkpath(folder + QStringLiteral("/afc/Books"));
    {
        QFile file(folder + QStringLiteral("/afc") + partial);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("partial");
    }
    UploadLeftovers::record(device, partial);
    const QString willBe =
        QELCopyEndMessage::reasonText(CopyFailure::DeviceDisconnectedPartialLeft);
    const QString top = QStringLiteral("0 of 1 item copied");
    m_delegate->OnCopyEnded(top, QStringLiteral("1 item could not be copied: ") + willBe,
                            QString());
    const auto bottom = [&] { return m_delegate->hudView()->informationBottomLine()->text(); };

    m_simulator->detach(udid);
    ASSERT_TRUE(waitUntil([&] { return shownPage() == m_delegate->lookingForDeviceView(); }));
    EXPECT_TRUE(bottom().contains(willBe));

    udid = m_simulator->attach(folder);
    ASSERT_NE(waitForContentPage(2), nullptr);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/afc") + partial));
    EXPECT_EQ(m_delegate->hudView()->informationTopLine()->text(), top);
    EXPECT_EQ(bottom(),
              QStringLiteral("1 item could not be copied: ")
                  + L("PARTIALFILEREMOVED").arg(CopyFailures::deviceKind()));
    EXPECT_FALSE(bottom().contains(QStringLiteral("will be removed")));
}

// The copy history of a copy, written after the copy's end, fails because
// the iPod left: the content page passes the word on after the departure,
// and the end kept through it says so, on the panel and again at the
// device's next content page; nothing there says the history was saved.
TEST_F(AppDelegateTest, AHistoryNotWrittenAfterTheDepartureIsSaidInTheKeptEnd)
{
    launch();
    const QString folder =
        phone(QStringLiteral("p8"), QStringLiteral("iPhone9,1"), QStringLiteral("12.1"));
    QString udid = m_simulator->attach(folder);
    QELDeviceContentView* page = waitForContentPage();
    ASSERT_NE(page, nullptr);
    const QString top = QStringLiteral("276 of 300 tracks copied");
    const QString cut = QStringLiteral("24 tracks could not be copied.");
    m_delegate->OnCopyEnded(top, cut, QString());
    const auto bottom = [&] { return m_delegate->hudView()->informationBottomLine()->text(); };

    m_simulator->detach(udid);
    ASSERT_TRUE(waitUntil([&] { return shownPage() == m_delegate->lookingForDeviceView(); }));
    const QString notWritten =
        L("COPYHISTORYNOTSAVED")
            .arg(QStringLiteral("iPhone"), QStringLiteral("it was disconnected"));
    const QString marks = L("COPYHISTORYNOTSAVEDDETAIL").arg(QStringLiteral("iPhone"));
    page->OnCopyEndAmended(notWritten, marks);
    const QString kept = cut + QLatin1Char(' ') + notWritten + QStringLiteral(". ") + marks;
    EXPECT_EQ(m_delegate->hudView()->informationTopLine()->text(), top);
    EXPECT_EQ(bottom(), kept);

    udid = m_simulator->attach(folder);
    ASSERT_NE(waitForContentPage(2), nullptr);
    EXPECT_EQ(m_delegate->hudView()->informationTopLine()->text(), top);
    EXPECT_EQ(bottom(), kept);
}

// What the copy history of a copy off an iPhone or a disk-mode iPod could not
// be written for reaches the window before, after or with the device's
// departure (the iPod's noticed as its volume goes). In every order it is
// said after the departure, at the next content page (another device's), and
// again when the device is back; once that page has shown it, it is seen and
// no longer kept.
TEST_F(AppDelegateTest, AHistoryNotWrittenIsSaidUntilTheDevicesNextPage)
{
    enum class Told { BeforeTheDeparture, AfterTheDeparture, WithTheDeparture };
    struct Case {
        const char* name;
        Told told;
        bool diskModeIPod = false;
    };
    const QString iPodVolume = m_dir.path() + QStringLiteral("/IPOD");
    ASSERT_TRUE(QDir().mkpath(iPodVolume + QStringLiteral("/iPod_Control/iTunes")));
    for (const Case& c :
         {Case{"told before the departure is seen", Told::BeforeTheDeparture},
          Case{"told after the departure", Told::AfterTheDeparture},
          Case{"told with the departure", Told::WithTheDeparture},
          Case{"an iPod's, told before its volume's departure is seen", Told::BeforeTheDeparture,
               true},
          Case{"an iPod's, told after its volume's departure", Told::AfterTheDeparture, true},
          Case{"an iPod's, told with its volume's departure", Told::WithTheDeparture, true}}) {
        SCOPED_TRACE(c.name);
        const QString kind = c.diskModeIPod ? QStringLiteral("iPod") : QStringLiteral("iPhone");
        const QString top =
            L("COPYHISTORYNOTSAVED").arg(kind, QStringLiteral("the %1 was disconnected").arg(kind));
        const QString marks = L("COPYHISTORYNOTSAVEDDETAIL").arg(kind);
        launch();
        const QString folder =
            phone(QStringLiteral("h1"), QStringLiteral("iPhone9,1"), QStringLiteral("12.1"));
        const QString other =
            phone(QStringLiteral("h2"), QStringLiteral("iPhone10,1"), QStringLiteral("13.1"));
        QString udid;
        const auto arrive = [&] {
            if (c.diskModeIPod)
                m_iPods->addExtraVolume(iPodVolume);
            else
                udid = m_simulator->attach(folder);
        };
        const auto leave = [&] {
            if (c.diskModeIPod)
                m_iPods->removeExtraVolume(iPodVolume);
            else
                m_simulator->detach(udid);
        };
        arrive();
        QELDeviceContentView* page = waitForContentPage();
        ASSERT_NE(page, nullptr);
        const QString device = m_delegate->deviceInterface()->connectedDeviceIdentity();
        ASSERT_FALSE(device.isEmpty());
        const auto panel = [&] {
            return QStringList{m_delegate->hudView()->informationTopLine()->text(),
                               m_delegate->hudView()->informationBottomLine()->text()};
        };
        const QStringList said{top, marks};
        const auto lookingForDevice = [&] {
            return waitUntil([&] { return shownPage() == m_delegate->lookingForDeviceView(); });
        };

        if (c.told == Told::BeforeTheDeparture)
            page->OnCopyEndAmendedForDevice(device, top, marks);
        leave();
        if (c.told == Told::WithTheDeparture)
            page->OnCopyEndAmendedForDevice(device, top, marks);
        ASSERT_TRUE(lookingForDevice());
        if (c.told == Told::AfterTheDeparture)
            page->OnCopyEndAmendedForDevice(device, top, marks);
        EXPECT_EQ(panel(), said);

        // Another device's page, and its departure.
        const QString otherUdid = m_simulator->attach(other);
        ASSERT_NE(waitForContentPage(2), nullptr);
        EXPECT_EQ(panel(), said);
        m_simulator->detach(otherUdid);
        ASSERT_TRUE(lookingForDevice());
        EXPECT_EQ(panel(), said);

        // The device is back: said there once more, then seen.
        arrive();
        ASSERT_NE(waitForContentPage(3), nullptr);
        EXPECT_EQ(m_delegate->deviceInterface()->connectedDeviceIdentity(), device);
        EXPECT_EQ(panel(), said);
        leave();
        ASSERT_TRUE(lookingForDevice());
        EXPECT_NE(panel(), said);
        m_delegate.reset();
        m_window.reset();
    }
}

// The category views' workers read the device through the interface this
// object owns: the views go with it, even while the window lives on, so no
// worker outlives the interface (the books view checks for its app on one).
TEST_F(AppDelegateTest, TheCategoryViewsGoBeforeTheDeviceInterface)
{
    launch();
    m_simulator->attach(
        phone(QStringLiteral("p5"), QStringLiteral("iPhone9,1"), QStringLiteral("12.1")));
    QELDeviceContentView* page = waitForContentPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->selectCategory(9));
    const QPointer<QWidget> books = page->cachedView(9);
    ASSERT_FALSE(books.isNull());
    m_delegate.reset();
    EXPECT_TRUE(books.isNull());
    EXPECT_NE(m_window, nullptr);
}

// The window outlives the delegate (as in the program's main): its status
// panel and reading page, and the libraries the read made, which copies and
// the artwork reader's owner may still hold, report to nothing once the
// delegate and its read relay are gone; a late click does nothing.
TEST_F(AppDelegateTest, WhatOutlivesTheDelegateNoLongerReportsToIt)
{
    launch();
    m_simulator->attach(
        phone(QStringLiteral("p6"), QStringLiteral("iPhone9,1"), QStringLiteral("12.1")));
    ASSERT_NE(waitForContentPage(), nullptr);
    const QPointer<QELHUDView> hud = m_delegate->hudView();
    const QPointer<QELReadingDeviceView> reading = m_delegate->readingDeviceView();
    const std::shared_ptr<QELITunesLibrary> music = m_delegate->iTunesLibrary();
    const std::shared_ptr<QELDeviceImageLibraryReader> artwork = m_delegate->imageLibrary();
    ASSERT_FALSE(hud.isNull());
    ASSERT_NE(music, nullptr);
    ASSERT_NE(artwork, nullptr);
    ASSERT_NE(artwork->delegate(), nullptr);

    m_delegate.reset();
    ASSERT_FALSE(hud.isNull());
    EXPECT_EQ(hud->delegate(), nullptr);
    if (reading) {
        EXPECT_EQ(reading->delegate(), nullptr);
    }
    EXPECT_EQ(music->delegate(), nullptr);
    EXPECT_EQ(artwork->delegate(), nullptr);
    // Clicks that reach the pages after the delegate went.
    hud->copyProgressCancelClicked();
    if (reading)
        reading->buttonCancelClicked();
    // A read of the music library after the delegate went tells nobody.
    EXPECT_FALSE(music->readITunesLibraryNow());
}

TEST_F(AppDelegateTest, FailedMediaReadShowsTheContentPageOnceWithoutLibraries)
{
    struct Case {
        const char* name;
        QByteArray database;
    };
    const Case cases[] = {
        {"no media database", QByteArray()},
        {"damaged media database",
         QByteArray("SQLite format 3\0garbage", 24) + QByteArray(300, '\xff')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        launch();
        SimulatedDeviceBuilder b(m_dir.path() + QStringLiteral("/bad-")
                                 + QString::number(qHash(QString::fromLatin1(c.name))));
        b.udid(QStringLiteral("bad"))
            .productType(QStringLiteral("iPhone8,1"))
            .productVersion(QStringLiteral("10.3"));
        if (!c.database.isEmpty())
            b.afcFile(QStringLiteral("iTunes_Control/iTunes/MediaLibrary.sqlitedb"), c.database);
        const QString udid = m_simulator->attach(b.build());
        QELDeviceContentView* page = waitForContentPage();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->deviceMediaLibrary(), nullptr);
        EXPECT_EQ(shownPage(), page);
        EXPECT_TRUE(m_delegate->controlBarEnabled());
        // No second hop shows it again.
        waitUntil([] { return false; }, 200);
        EXPECT_EQ(m_delegate->contentPageShowCount(), 1);
        EXPECT_FALSE(page->functionList().isEmpty());
        m_simulator->detach(udid);
        ASSERT_TRUE(waitUntil([&] { return shownPage() == m_delegate->lookingForDeviceView(); }));
        m_delegate.reset();
        m_window.reset();
    }
}

// The device names the companions of its ".bak" copy "MediaLibrary.sqlitedb-wal.bak"; what
// they hold is read only when the local copies carry the names SQLite looks for.
TEST_F(AppDelegateTest, TheMediaLibraryBakCopyIsReadWithItsWriteAheadLog)
{
    // Three tracks in the file; a transaction only in the "-wal" removes one.
    const QString scratch = m_dir.path() + QStringLiteral("/wal-scratch.sqlitedb");
    {
        QFile file(scratch);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(mediaLibraryBytes(m_dir.path(), 3));
    }
    QByteArray main;
    QByteArray wal;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(scratch).constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; "
                               "DELETE FROM item WHERE item_pid = 3;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(db);
        QFile mainFile(scratch);
        QFile walFile(scratch + QStringLiteral("-wal"));
        ASSERT_TRUE(mainFile.open(QIODevice::ReadOnly) && walFile.open(QIODevice::ReadOnly));
        main = mainFile.readAll();
        wal = walFile.readAll();
        sqlite3_close(db);
    }
    ASSERT_FALSE(wal.isEmpty());

    launch();
    SimulatedDeviceBuilder b(m_dir.path() + QStringLiteral("/bak-wal"));
    b.udid(QStringLiteral("bak-wal"))
        .productType(QStringLiteral("iPhone8,1"))
        .productVersion(QStringLiteral("10.3"));
    b.afcFile(QStringLiteral("iTunes_Control/iTunes/MediaLibrary.sqlitedb.bak"), main);
    b.afcFile(QStringLiteral("iTunes_Control/iTunes/MediaLibrary.sqlitedb-wal.bak"), wal);
    const QString udid = m_simulator->attach(b.build());
    QELDeviceContentView* page = waitForContentPage();
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->deviceMediaLibrary(), nullptr);
    EXPECT_EQ(page->deviceMediaLibrary()->getAllTracks().size(), 2);
    m_simulator->detach(udid);
    ASSERT_TRUE(waitUntil([&] { return shownPage() == m_delegate->lookingForDeviceView(); }));
}

TEST_F(AppDelegateTest, ArtworkReaderFollowsTheDatabasesFound)
{
    struct Case {
        const char* name;
        QStringList files;
        QStringList expected;
        QString deviceFolder;
    };
    const Case cases[] = {
        {"main and bak: the main copy, which the media library read prefers",
         {"iTunes_Control/iTunes/MediaLibrary.sqlitedb",
          "iTunes_Control/iTunes/MediaLibrary.sqlitedb.bak"},
         {"ML:MediaLibrary.sqlitedb"},
         QString()},
        {"bak alone",
         {"iTunes_Control/iTunes/MediaLibrary.sqlitedb.bak"},
         {"ML:MediaLibrary.sqlitedb.bak"},
         QString()},
        {"ArtworkDB alone",
         {"iTunes_Control/iTunes/iTunesDB", "iTunes_Control/Artwork/ArtworkDB"},
         {"ArtworkDB:ArtworkDB"},
         QStringLiteral("/iTunes_Control/Artwork/")},
        {"ArtworkDB skipped beside a media library",
         {"iTunes_Control/iTunes/MediaLibrary.sqlitedb", "iTunes_Control/Artwork/ArtworkDB"},
         {"ML:MediaLibrary.sqlitedb"},
         QString()},
        {"none", {"iTunes_Control/iTunes/iTunesDB"}, {}, QString()},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_artworkMade.clear();
        m_lastArtwork.reset();
        launch();
        SimulatedDeviceBuilder b(m_dir.path() + QStringLiteral("/art%1").arg(++n));
        b.udid(QStringLiteral("art%1").arg(n));
        const QByteArray db = mediaLibraryBytes(m_dir.path(), 2);
        for (const QString& f : c.files)
            b.afcFile(
                f, f.contains(QStringLiteral("MediaLibrary")) ? db : QByteArray("not a database"));
        const QString udid = m_simulator->attach(b.build());
        ASSERT_NE(waitForContentPage(), nullptr);
        EXPECT_EQ(m_artworkMade, c.expected);
        if (c.expected.isEmpty()) {
            EXPECT_EQ(m_delegate->imageLibrary(), nullptr);
        } else {
            ASSERT_EQ(m_delegate->imageLibrary(), m_lastArtwork);
            EXPECT_EQ(m_lastArtwork->libraryDirectoryOnDevice(), c.deviceFolder);
            EXPECT_EQ(m_lastArtwork->directoryContent(), Locations::temporaryFolder());
        }
        m_simulator->detach(udid);
        ASSERT_TRUE(waitUntil([&] { return shownPage() == m_delegate->lookingForDeviceView(); }));
        m_delegate.reset();
        m_window.reset();
    }
}

// An artwork reader that holds the read chain until released, so a test can
// unplug the device in the middle of it.
class BlockingArtworkReader : public QELDeviceImageLibraryReader {
public:
    using QELDeviceImageLibraryReader::QELDeviceImageLibraryReader;
    bool readImageDatabase() override
    {
        started = true;
        release.waitOpen();
        if (auto* d = delegate())
            d->OnDeviceImageLibraryDatabaseReadComplete(
                QELDeviceImageLibraryDatabaseReadCompleteArguments(true, {}));
        finished = true;
        return true;
    }
    std::atomic<bool> started{false};
    Gate release;
    std::atomic<bool> finished{false};
};

// The environment with its artwork readers made blocking, each kept in
// `readers` as it is made.
Orvane11AppDelegate::Environment withBlockingReaders(
    Orvane11AppDelegate::Environment env,
    std::vector<std::shared_ptr<BlockingArtworkReader>>& readers)
{
    env.makeArtworkReader = [&readers](Orvane11AppDelegate::ArtworkDatabase, const QString& folder,
                                       const QString& name) {
        auto reader =
            std::make_shared<BlockingArtworkReader>(folder, name, QStringLiteral("artwork.db"));
        readers.push_back(reader);
        return reader;
    };
    return env;
}

TEST_F(AppDelegateTest, ReadOfADeviceThatLeftNeverShowsItsContentAndAReplugReadsAgain)
{
    std::vector<std::shared_ptr<BlockingArtworkReader>> readers;
    launch(withBlockingReaders(environment(), readers));

    const QString folder =
        phone(QStringLiteral("p4"), QStringLiteral("iPhone10,4"), QStringLiteral("14.0"));
    const QString udid = m_simulator->attach(folder);
    ASSERT_TRUE(waitUntil([&] { return !readers.empty() && readers.back()->started.load(); }));
    EXPECT_EQ(shownPage(), m_delegate->readingDeviceView());
    m_simulator->detach(udid);
    ASSERT_TRUE(waitUntil([&] { return shownPage() == m_delegate->lookingForDeviceView(); }));
    readers.back()->release.open();
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(m_delegate->contentPageShowCount(), 0);
    EXPECT_EQ(shownPage(), m_delegate->lookingForDeviceView());

    // Plugged in again: a new read, which ends on the content page.
    m_simulator->attach(folder);
    ASSERT_TRUE(waitUntil([&] { return readers.size() == 2 && readers.back()->started.load(); }));
    readers.back()->release.open();
    ASSERT_NE(waitForContentPage(), nullptr);
    EXPECT_EQ(m_delegate->contentPageShowCount(), 1);
    EXPECT_EQ(m_delegate->imageLibrary(), readers.back());
}

TEST_F(AppDelegateTest, QuickUnplugAndReplugRunsOneReadAtATime)
{
    launch();
    const QString folder =
        phone(QStringLiteral("p5"), QStringLiteral("iPhone12,1"), QStringLiteral("16.0"), 40);
    for (int i = 0; i < 3; ++i) {
        const QString udid = m_simulator->attach(folder);
        m_simulator->waitForNotifications();
        m_simulator->detach(udid);
        m_simulator->waitForNotifications();
    }
    m_simulator->attach(folder);
    QELDeviceContentView* page = waitForContentPage();
    ASSERT_NE(page, nullptr);
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(m_delegate->contentPageShowCount(), 1);
    ASSERT_NE(m_delegate->mediaLibrary(), nullptr);
    EXPECT_EQ(m_delegate->mediaLibrary()->getAllTracks().size(), 40);
}

TEST_F(AppDelegateTest, ShutdownRunsOnceQuitsTheMusicApplicationWithABoundAndRestoresPreferences)
{
    const QByteArray prefs(300, 'p');
    SimulatedDeviceBuilder b(m_dir.path() + QStringLiteral("/prefs"));
    b.udid(QStringLiteral("prefs-1"))
        .afcFile(QStringLiteral("iTunes_Control/iTunes/iTunesPrefs"), prefs);
    const QString folder = b.build();
    launch();
    m_simulator->attach(folder);
    ASSERT_NE(waitForContentPage(), nullptr);

    // The music application started meanwhile and never quits: the wait ends at its bound.
    m_host->running = true;
    m_host->acceptsQuit = false;
    m_delegate->windowWillClose();
    EXPECT_EQ(m_host->quitRequests, 1);
    m_delegate->windowWillClose();
    EXPECT_EQ(m_host->quitRequests, 1);
    EXPECT_TRUE(m_ejected.isEmpty()); // an iOS device is never ejected
    QFile file(folder + QStringLiteral("/afc/iTunes_Control/iTunes/iTunesPrefs"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), prefs);
    EXPECT_TRUE(QDir(Locations::temporaryFolder()).isEmpty());
}

TEST_F(AppDelegateTest, ShutdownWithTheMusicApplicationPageSkipsTheDeviceSteps)
{
    m_host->running = true;
    launch();
    m_delegate->windowWillClose();
    EXPECT_EQ(m_host->quitRequests, 0);
    EXPECT_EQ(m_delegate->deviceInterface(), nullptr);
}

TEST_F(AppDelegateTest, CancelOfTheHUDReachesOnlyAViewThatHasACopy)
{
    launch();
    m_simulator->attach(
        phone(QStringLiteral("p6"), QStringLiteral("iPhone11,2"), QStringLiteral("13.0")));
    QELDeviceContentView* page = waitForContentPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->selectCategory(11));
    // The plain page answers no request: nothing is sent, nothing is thrown.
    EXPECT_NO_THROW(m_delegate->OnUserCancelCopyEvent());
}

// A simulated backend whose connection calls can be held, so a test can keep
// a replugged device's new connection from being told until it lets it go.
class HeldConnectionsDevice : public SimulatedMobileDevice {
public:
    uint32_t connect(const QString& device) override
    {
        if (holding.load()) {
            held = true;
            letGo.waitOpen();
        }
        return SimulatedMobileDevice::connect(device);
    }
    std::atomic<bool> holding{false};
    std::atomic<bool> held{false};
    Gate letGo;
};

// The device is unplugged and plugged in again while its read runs, quicker
// than its departure is confirmed: the connection is replaced without a
// departure. The read of the replaced connection and the news of the new
// connection race; whichever comes first, only the new connection's read
// shows the content page, once.
TEST_F(AppDelegateTest, AReadCutShortByAQuickReplugNeverShowsItsEnd)
{
    enum class First { CutShortReadEnds, NewConnectionIsTold };
    for (const First first : {First::CutShortReadEnds, First::NewConnectionIsTold}) {
        SCOPED_TRACE(first == First::CutShortReadEnds ? "the cut-short read ends first"
                                                      : "the new connection is told first");
        // The departure's confirmation outlasts the replug.
        ClockScale realTime(1.0);
        auto device = std::make_shared<HeldConnectionsDevice>();
        m_simulator = device;
        std::vector<std::shared_ptr<BlockingArtworkReader>> readers;
        struct Release {
            HeldConnectionsDevice& device;
            std::vector<std::shared_ptr<BlockingArtworkReader>>& readers;
            ~Release()
            {
                device.letGo.open();
                for (auto& reader : readers)
                    reader->release.open();
            }
        } release{*device, readers};
        launch(withBlockingReaders(environment(), readers));

        const QString folder =
            phone(QStringLiteral("p7"), QStringLiteral("iPhone12,1"), QStringLiteral("16.0"));
        const QString udid = device->attach(folder);
        ASSERT_TRUE(
            waitUntil([&] { return readers.size() == 1 && readers.front()->started.load(); }));
        // Unplugged and plugged in again: the new connection waits for the
        // device's first answer.
        device->detach(udid);
        device->waitForNotifications();
        device->holding = true;
        device->attach(folder);
        ASSERT_TRUE(waitUntil([&] { return device->held.load(); }));

        if (first == First::CutShortReadEnds) {
            readers.front()->release.open();
            // The end of the cut-short read is handled before the new
            // connection is told.
            ASSERT_TRUE(waitUntil([&] { return readers.front()->finished.load(); }));
            bool handled = false;
            QMetaObject::invokeMethod(
                m_delegate.get(), [&] { handled = true; }, Qt::QueuedConnection);
            ASSERT_TRUE(waitUntil([&] { return handled; }));
            EXPECT_EQ(m_delegate->contentPageShowCount(), 0);
            device->letGo.open();
            ASSERT_TRUE(
                waitUntil([&] { return readers.size() == 2 && readers.back()->started.load(); }));
        } else {
            device->letGo.open();
            ASSERT_TRUE(
                waitUntil([&] { return readers.size() == 2 && readers.back()->started.load(); }));
            readers.front()->release.open();
        }
        readers.back()->release.open();
        ASSERT_NE(waitForContentPage(), nullptr);
        // Whatever is still on its way is handled.
        ASSERT_TRUE(waitUntil([&] { return readers.back()->finished.load(); }));
        bool drained = false;
        QMetaObject::invokeMethod(
            m_delegate.get(), [&] { drained = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(waitUntil([&] { return drained; }));
        EXPECT_EQ(m_delegate->contentPageShowCount(), 1);
        EXPECT_EQ(m_delegate->imageLibrary(), readers.back());
        EXPECT_EQ(shownPage(), m_delegate->deviceContentView());
        m_delegate.reset();
        m_window.reset();
    }
}
