// SPDX-License-Identifier: GPL-3.0-or-later
// What a new user sees of the main window: a status panel that grows with
// the window and keeps its place, the standard Quit, controls that are on
// only where the shown page answers them, the preferences window on screen,
// and the looking-for-device page telling how devices are found.
#include <algorithm>
#include <cstring>
#include <iostream>
#include <optional>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QMoveEvent>
#include <QScreen>
#include <QSettings>
#include <QToolButton>
#include <QWindow>

#include "AppDelegateFixture.h"
#include "BackupFixtures.h"
#include "CategoryListModel.h"
#include "CategoryRegistry.h"
#include "CategoryViews.h"
#include "DeviceService.h"
#include "LocalizedStrings.h"
#include "OnScreens.h"
#include "QELDeviceCategoryContentView.h"
#include "QELHUDView.h"
#include "QELMainWindow.h"
#include "QELOrvanePreferencesWindowsController.h"
#include "WindowPlacement.h"

namespace {

class WindowLayout : public AppDelegateFixture {
protected:
    QELDeviceContentView* connectPhone()
    {
        if (!m_delegate)
            launch();
        m_udid = m_simulator->attach(
            phone(QStringLiteral("wl"), QStringLiteral("iPhone14,5"), QStringLiteral("17.2"), 2));
        return waitForContentPage();
    }
    void settle()
    {
        QCoreApplication::processEvents();
        if (QLayout* layout =
                m_window->centralWidget() ? m_window->centralWidget()->layout() : nullptr)
            layout->activate();
        QCoreApplication::processEvents();
    }
    QString m_udid;
};

// The main window as a window manager frames it, on a platform without one:
// no frame is known until the test frames the shown window, as a window
// manager does some time after the window was first shown.
class FramedWindow : public QELMainWindow {
public:
    // The window manager framed the window: it tells so with a move.
    void frameWith(const QMargins& frame)
    {
        m_frame = frame;
        QMoveEvent moved(pos(), pos());
        QCoreApplication::sendEvent(this, &moved);
    }
    // Where the frame lies on the screen.
    QRect framed() const { return geometry().marginsAdded(frame().value_or(QMargins())); }

protected:
    std::optional<QMargins> windowManagerFrame() const override
    {
        return isVisible() ? frame() : std::nullopt;
    }

private:
    // The offscreen platform keeps a frame of its own (2 px at each edge)
    // on the screen: the frame told is taken to hold it.
    std::optional<QMargins> frame() const
    {
        if (!m_frame)
            return std::nullopt;
        const QMargins own = windowHandle() ? windowHandle()->frameMargins() : QMargins();
        return QMargins(std::max(own.left(), m_frame->left()), std::max(own.top(), m_frame->top()),
                        std::max(own.right(), m_frame->right()),
                        std::max(own.bottom(), m_frame->bottom()));
    }
    std::optional<QMargins> m_frame;
};

QString describe(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// A socket that listens as the device service does.
class ListeningSocket {
public:
    explicit ListeningSocket(const QString& path)
    {
        const QByteArray name = QFile::encodeName(path);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        m_listening = m_fd >= 0
            && ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0
            && ::listen(m_fd, 4) == 0;
    }
    ~ListeningSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool listening() const { return m_listening; }

private:
    int m_fd = -1;
    bool m_listening = false;
};

} // namespace

TEST_F(WindowLayout, TheStatusPanelGrowsWithTheWindowAndKeepsItsPlace)
{
    launch();
    m_window->resize(1400, 900);
    settle();
    QELHUDView* hud = m_delegate->hudView();
    // Far wider than its least width, and never wider than the window.
    const int wide = hud->width();
    EXPECT_GE(wide, 500);
    EXPECT_LT(hud->geometry().right(), m_window->width());
    m_window->resize(900, 600);
    settle();
    EXPECT_GE(hud->width(), 280);
    EXPECT_GE(wide - hud->width(), 250);

    // A device arrives: the panel stays where it is whatever the category offers.
    ASSERT_NE(connectPhone(), nullptr);
    settle();
    const QRect before = hud->geometry();
    const QRect field = m_delegate->searchTextField()->geometry();
    for (bool search : {false, true, false}) {
        SCOPED_TRACE(search);
        m_delegate->OnSearchFunctionalityAvailableNotification(search);
        settle();
        EXPECT_EQ(hud->geometry(), before);
        EXPECT_EQ(m_delegate->searchTextField()->geometry(), field);
    }
}

TEST_F(WindowLayout, ControlsAreOnOnlyWhereTheShownPageAnswersThem)
{
    using R = QELDeviceCategoryContentView;
    QELDeviceContentView* page = connectPhone();
    ASSERT_NE(page, nullptr);
    const auto* list = qobject_cast<const CategoryListModel*>(
        page->findChild<QListView*>(QStringLiteral("functionCollectionView"))->model());
    ASSERT_NE(list, nullptr);
    int offered = 0, withheld = 0;
    for (const QELFunctionDetail& function : list->functions()) {
        SCOPED_TRACE(function.displayViewType);
        ASSERT_TRUE(page->selectCategory(function.displayViewType));
        QCoreApplication::processEvents();
        // The backup's pages are no category view; the not-available page answers nothing.
        const R* shown = page->GetCurrentCategoryContentView();
        const bool answers = shown && shown->answers(R::Copy);
        EXPECT_EQ(m_delegate->copyToMacButton()->isEnabled(), answers);
        EXPECT_EQ(m_delegate->copyToITunesButton()->isEnabled()
                      && !(shown && shown->answers(R::Transfer)),
                  false);
        EXPECT_EQ(m_delegate->backUpButton()->isEnabled() && !(shown && shown->answers(R::BackUp)),
                  false);
        ++(answers ? offered : withheld);
    }
    // The pages of this build that answer a copy are those of the views
    // registered; the backup's and the not-available pages never do.
    EXPECT_GT(withheld, 0);
    EXPECT_GE(offered, 0);
}

TEST_F(WindowLayout, ARequestNobodyAnswersIsToldNotDroppedInSilence)
{
    QELDeviceContentView* page = connectPhone();
    ASSERT_NE(page, nullptr);
    // A category that needs a backup shows the backup's page until its own
    // view can read it: that page answers nothing, and a copy asked for all
    // the same (by a key, or a control switched on by mistake) says why
    // nothing happens.
    ASSERT_TRUE(CategoryViews::isBackupDerived(CategoryViews::Contacts));
    ASSERT_TRUE(page->selectCategory(CategoryViews::Contacts));
    const QELDeviceCategoryContentView* shown = page->GetCurrentCategoryContentView();
    ASSERT_TRUE(!shown || !shown->answers(QELDeviceCategoryContentView::Copy));
    m_delegate->CopyToMacClicked();
    QELHUDView* hud = m_delegate->hudView();
    EXPECT_EQ(hud->currentPage(), hud->informationView());
    EXPECT_EQ(hud->informationTopLine()->text(), L("NOTAVAILABLEHERE"));
    EXPECT_NE(L("NOTAVAILABLEHEREDETAIL"), QStringLiteral("NOTAVAILABLEHEREDETAIL"));
    EXPECT_FALSE(m_delegate->copyToMacButton()->isEnabled());
}

TEST_F(WindowLayout, QuitIsInTheMenuWithTheStandardKeysAndCleansUpAsClosing)
{
    launch();
    QAction* quit = m_window->menuBar()->findChild<QAction*>(QStringLiteral("menuQuit"));
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->menuRole(), QAction::QuitRole);
    // The platform's own Quit keys, and Ctrl+Q where it has none.
    const QList<QKeySequence> platform = QKeySequence::keyBindings(QKeySequence::Quit);
    EXPECT_EQ(quit->shortcuts(),
              platform.isEmpty() ? QList<QKeySequence>{QKeySequence(QStringLiteral("Ctrl+Q"))}
                                 : platform);
    EXPECT_TRUE(quit->shortcuts().contains(QKeySequence(QStringLiteral("Ctrl+Q"))));

    // The music application started meanwhile: the clean-up asks it to quit,
    // as closing the window does.
    m_host->running = true;
    quit->trigger();
    EXPECT_EQ(m_host->quitRequests, 1);
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_TRUE(QDir(Locations::temporaryFolder()).isEmpty());
    // Once only.
    m_delegate->windowWillClose();
    EXPECT_EQ(m_host->quitRequests, 1);
}

TEST_F(WindowLayout, ThePreferencesWindowOpensOnScreenAndThePanelGetsItsTextBack)
{
    launch();
    QELHUDView* hud = m_delegate->hudView();
    ASSERT_EQ(hud->informationTopLine()->text(), L("LOOKINGFORDEVICE"));
    const QRect screen = m_window->screen()->availableGeometry();
    // The main window sits at the far corner of the screen.
    m_window->move(screen.right() - 200, screen.bottom() - 150);
    m_delegate->menuPreferencesClicked();
    QELOrvanePreferencesWindowsController* preferences = m_delegate->preferencesWindow();
    ASSERT_NE(preferences, nullptr);
    EXPECT_TRUE(screen.contains(preferences->frameGeometry()))
        << preferences->frameGeometry().x() << "," << preferences->frameGeometry().y() << " "
        << preferences->frameGeometry().width() << "x" << preferences->frameGeometry().height()
        << " on " << screen.width() << "x" << screen.height();
    EXPECT_EQ(hud->informationTopLine()->text(), L("DISPLAYPREFERENCES"));
    preferences->close();
    EXPECT_EQ(hud->currentPage(), hud->informationView());
    EXPECT_EQ(hud->informationTopLine()->text(), L("LOOKINGFORDEVICE"));
}

// On a screen smaller than the window's first size (a 1024×600 netbook's),
// the window opens wholly on it, whether at its first size or at a remembered
// one larger than the screen or half off it; beside a larger primary screen
// too, where the small one is not the one to fall back on.
TEST(MainWindowPlacement, TheWindowFitsTheScreenItOpensOn)
{
    const QRect netbook(0, 0, 1024, 600);
    const QRect monitor(0, 0, 1920, 1080);
    const std::optional<qsizetype> layout = runOnScreens(
        {{netbook}, {monitor, netbook.translated(monitor.width(), 0)}, {QRect(0, 0, 1024, 540)}});
    if (!layout)
        return;
    const QList<QScreen*> screens = QGuiApplication::screens();
    const auto smallest = std::min_element(screens.begin(), screens.end(), [](auto* a, auto* b) {
        return a->availableGeometry().width() < b->availableGeometry().width();
    });
    ASSERT_NE(smallest, screens.end());
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QScreen* small = *smallest;
    const QRect available = small->availableGeometry();
    const QSize first = QELMainWindow::firstSize();
    // Checked, not assumed: the platform shows the layout asked for.
    ASSERT_EQ(available.size(), (*layout == 2 ? QSize(1024, 540) : netbook.size()));
    ASSERT_FALSE(available.width() >= first.width() && available.height() >= first.height());
    struct Case {
        const char* name;
        QRect remembered; // none: the first start, on the primary screen
        // The window manager's frame, known once the window is shown.
        QMargins frame;
    };
    // A title bar of 20 px and an edge of 5 px below.
    const QMargins titleBar(0, 20, 0, 5);
    const Case cases[] = {
        {"the first start", {}, {}},
        {"a remembered size larger than the screen",
         {available.topLeft() + QPoint(40, 30), available.size() + QSize(500, 300)},
         {}},
        {"a remembered place half off the screen",
         {available.topLeft() + QPoint(available.width() / 2, 0), available.size() - QSize(100, 0)},
         {}},
        {"a remembered place across the screen's left edge",
         {available.topLeft() - QPoint(300, -100), first},
         {}},
        {"the first start, framed", {}, titleBar},
        {"a remembered size larger than the screen, framed",
         {available.topLeft() + QPoint(40, 30), available.size() + QSize(500, 300)},
         titleBar},
        {"a remembered place of the screen's size, framed", available, titleBar},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSettings().clear();
        if (c.remembered.isValid()) {
            QELMainWindow earlier;
            earlier.setMinimumSize(0, 0);
            earlier.setGeometry(c.remembered);
            QSettings().setValue(QStringLiteral("MainWindow/geometry"), earlier.saveGeometry());
        }
        const QRect on = (c.remembered.isValid() ? small : primary)->availableGeometry();
        FramedWindow window;
        window.restoreRememberedGeometry();
        window.show();
        QCoreApplication::processEvents();
        // Before the window manager has framed it, the window leaves room
        // for a frame.
        EXPECT_TRUE(on.contains(window.geometry().marginsAdded(c.frame)))
            << describe(window.geometry()).toStdString();
        window.frameWith(c.frame);
        EXPECT_TRUE(on.contains(window.framed())) << describe(window.framed()).toStdString();
        const int frameWidth = window.framed().width() - window.width();
        const int frameHeight = window.framed().height() - window.height();
        EXPECT_GE(frameHeight, c.frame.top() + c.frame.bottom());
        EXPECT_LE(window.minimumWidth() + frameWidth, on.width());
        EXPECT_LE(window.minimumHeight() + frameHeight, on.height());
        // Once the frame is known the window takes the room a smaller one
        // left, up to its own size.
        const QSize wanted =
            c.remembered.isValid() ? c.remembered.size() : QELMainWindow::firstSize();
        EXPECT_EQ(window.framed().height(), std::min(on.height(), wanted.height() + frameHeight));
    }
    QSettings().clear();
}

// On a small screen, under a window manager's title bar, every button of
// every page lies on the screen: the window with its frame fits the screen's
// free part, and the pages fit the window.
TEST_F(WindowLayout, EveryPageButtonIsOnASmallScreenUnderAFrame)
{
    const QList<ScreenLayout> layouts{{QRect(0, 0, 1024, 600)}, {QRect(0, 0, 1024, 540)}};
    const std::optional<qsizetype> layout = runOnScreens(layouts);
    if (!layout)
        return;
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect available = screen->availableGeometry();
    ASSERT_EQ(available, layouts[*layout].constFirst());
    FramedWindow window;
    window.restoreRememberedGeometry();
    window.show();
    window.frameWith({0, 20, 0, 5});
    ASSERT_TRUE(available.contains(window.framed())) << describe(window.framed()).toStdString();
    m_delegate = std::make_unique<Orvane11AppDelegate>(&window, environment());
    window.show();
    m_delegate->applicationDidFinishLaunching();
    m_udid = m_simulator->attach(
        phone(QStringLiteral("small"), QStringLiteral("iPhone14,5"), QStringLiteral("17.2"), 2));
    QELDeviceContentView* page = waitForContentPage();
    ASSERT_NE(page, nullptr);
    const auto lay = [&] {
        QCoreApplication::processEvents();
        if (QLayout* l = window.centralWidget()->layout())
            l->activate();
        QCoreApplication::processEvents();
    };
    // The buttons shown, each wholly on the screen; those inside a list
    // scroll with it.
    const auto buttonsOnScreen = [&](const QString& what) {
        QStringList shown;
        for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
            if (!button->isVisible())
                continue;
            bool scrolls = false;
            for (QWidget* above = button->parentWidget(); above && !scrolls;
                 above = above->parentWidget())
                scrolls = qobject_cast<QAbstractScrollArea*>(above) != nullptr;
            if (scrolls)
                continue;
            const QRect onScreen(button->mapToGlobal(QPoint(0, 0)), button->size());
            EXPECT_TRUE(available.contains(onScreen) && window.geometry().contains(onScreen))
                << what.toStdString() << ": " << button->objectName().toStdString() << " \""
                << button->text().toStdString() << "\" at " << describe(onScreen).toStdString();
            shown << button->objectName();
        }
        return shown;
    };
    for (const QELFunctionDetail& function : page->functionList()) {
        SCOPED_TRACE(function.displayViewType);
        ASSERT_TRUE(page->selectCategory(function.displayViewType));
        lay();
        buttonsOnScreen(QStringLiteral("category %1").arg(function.displayViewType));
        if (!CategoryViews::isBackupDerived(function.displayViewType))
            continue;
        // The category's own page, shown once its backup was read.
        std::unique_ptr<QELDeviceCategoryContentView> own(
            CategoryViews::makeView(function.displayViewType, page->functionContentView()->rect(),
                                    m_delegate->deviceInterface()));
        ASSERT_NE(own, nullptr);
        own->addToSuperview(page->functionContentView());
        own->removeAllOtherSubViews();
        lay();
        const QStringList shown = buttonsOnScreen(
            QStringLiteral("the page of category %1").arg(function.displayViewType));
        if (function.displayViewType == CategoryViews::Voicemail) {
            EXPECT_TRUE(shown.contains(QStringLiteral("buttonPlayVoiceMail")));
            EXPECT_TRUE(shown.contains(QStringLiteral("buttonCopyVoiceMail")));
        }
        own->setParent(nullptr);
    }
    m_simulator->detach(m_udid);
    ASSERT_TRUE(waitUntil([&] { return shownPage() == m_delegate->lookingForDeviceView(); }));
    m_delegate.reset();
}

TEST(WindowPlacement, CentresOverItsWindowAndStaysOnScreen)
{
    const QRect screen(0, 0, 1400, 900);
    struct Case {
        const char* name;
        QSize size;
        QRect over;
        QRect want;
    };
    const Case cases[] = {
        {"centred", {600, 500}, {100, 100, 1000, 700}, {300, 200, 600, 500}},
        {"owner at the right edge", {600, 500}, {1200, 100, 1000, 700}, {800, 200, 600, 500}},
        {"owner above the top", {600, 500}, {100, -400, 1000, 700}, {300, 0, 600, 500}},
        {"owner off the bottom left", {600, 500}, {-900, 800, 1000, 700}, {0, 400, 600, 500}},
        {"taller than the screen", {600, 1200}, {100, 100, 1000, 700}, {300, 0, 600, 900}},
        {"no owner", {600, 500}, {}, {400, 200, 600, 500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WindowPlacement::centredInside(c.size, c.over, screen), c.want);
    }
    // A second screen to the right counts on its own coordinates.
    EXPECT_EQ(
        WindowPlacement::centredInside({600, 500}, {1500, 100, 1000, 700}, {1400, 0, 1920, 1080}),
        QRect(1700, 200, 600, 500));
}

TEST_F(WindowLayout, TheLookingForDevicePageSaysHowDevicesAreFound)
{
    m_deviceServiceRunning = false;
    launch();
    QELLookingForDeviceView* page = m_delegate->lookingForDeviceView();
    ASSERT_NE(page, nullptr);
    QLabel* notice = page->deviceServiceNotice();
    EXPECT_TRUE(notice->isVisibleTo(page));
    EXPECT_EQ(notice->text(), L("DEVICESERVICENOTRUNNING"));
    EXPECT_TRUE(notice->text().contains(QLatin1String("usbmuxd")));
    EXPECT_FALSE(notice->text().contains(QLatin1Char('\n')));

    // Started meanwhile: after the next device leaves, the line is gone.
    m_deviceServiceRunning = true;
    ASSERT_NE(connectPhone(), nullptr);
    m_simulator->detach(m_udid);
    ASSERT_TRUE(waitUntil([&] { return shownPage() == m_delegate->lookingForDeviceView(); }));
    EXPECT_FALSE(notice->isVisibleTo(page));
}

TEST(DeviceService, AnswersOnlyWhereSomethingListens)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + QStringLiteral("/usbmuxd");
    EXPECT_FALSE(DeviceService::isRunning("UNIX:" + QFile::encodeName(path)));
    ListeningSocket service(path);
    ASSERT_TRUE(service.listening());
    EXPECT_TRUE(DeviceService::isRunning("UNIX:" + QFile::encodeName(path)));
    // A plain file is no service; a network address is not probed.
    const QString file = dir.path() + QStringLiteral("/file");
    ASSERT_TRUE(writeFixtureFile(file, "x"));
    EXPECT_FALSE(DeviceService::isRunning("UNIX:" + QFile::encodeName(file)));
    EXPECT_TRUE(DeviceService::isRunning("127.0.0.1:27015"));
    EXPECT_FALSE(DeviceService::isRunning("UNIX:" + QByteArray(200, 'x')));
}
