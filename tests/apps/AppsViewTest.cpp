// SPDX-License-Identifier: GPL-3.0-or-later
// The apps view, headless, over the simulated device: load, count line,
// grid and icons, search, install filter, uninstall confirmation, copies.
#include <algorithm>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>

#include "AppsTestSupport.h"
#include "CategoryRegistry.h"
#include "FolderMediaLibraryHost.h"
#include "LocalizedStrings.h"
#include "QELAppDetailSummary.h"
#include "QELAppListModel.h"
#include "QELAppsCollectionViewItem.h"
#include "QELAppsView.h"
#include "QELCollectionAppsView.h"
#include "QELDeviceCategoryContentViewDelegate.h"
#include "QELTransferApps.h"
#include "QtPrinters.h"
#include "RunningJobs.h"
#include "ServiceConnection.h"

using namespace AppsTest;

namespace {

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
    // A copy's end is recorded both as a status entry and as its folder, so status.last() also
    // covers copy ends.
    void OnCopyEndedInFolder(const QString& top, const QString& bottom,
                             const QString& folder) override
    {
        status << top + QLatin1Char('|') + bottom;
        folders << folder;
    }
    void OnClear() override { ++clears; }
    void OnAllItemsCopiedEventWithType(int) override {}
    QStringList progress;
    QStringList status;
    QStringList folders; // the folder each end with Show Folder names
    int clears = 0;
};

// The bundle names of the given apps, in their order.
QStringList names(const QList<QELAppDetailSummary>& apps)
{
    QStringList out;
    for (const QELAppDetailSummary& app : apps)
        out << app.bundleName();
    return out;
}

class AppsViewTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // A view over the connected device, loaded once.
    std::unique_ptr<QELAppsView> loadedView()
    {
        // The view is created without a parent and owned by the returned pointer.
        auto view = std::make_unique<QELAppsView>(QRect(0, 0, 800, 600));
        view->setDelegate(&m_page);
        view->setDeviceInterface(&m_device.interface());
        // The view is also the context object, so the counter stops being updated once the view is
        // destroyed.
        QObject::connect(view.get(), &QELAppsView::appsLoaded, view.get(), [this] { ++m_loads; });
        view->loadApps();
        EXPECT_TRUE(waitUntil([&] { return m_loads == 1; }));
        // The counter is reset after the first load, so tests count only loads that follow.
        m_loads = 0;
        return view;
    }
    QTemporaryDir m_dir;
    // Constructed after m_dir, whose folder it builds inside.
    Device m_device{m_dir.filePath(QStringLiteral("phone"))};
    RecordingPage m_page;
    // Loads ended since the view's first.
    int m_loads = 0;
};

TEST(AppsViewText, CountLineAndInstallablePackages)
{
    // One app gets the singular form; any other count gets the plural, e.g. 12 gives "12 apps
    // loaded".
    EXPECT_EQ(QELAppsView::countLine(1), QStringLiteral("1 app loaded"));
    EXPECT_EQ(QELAppsView::countLine(12), QStringLiteral("12 apps loaded"));

    struct Case {
        QString file;
        bool kept;
    };
    // Only a file whose extension is "ipa" in any case and whose name has a base before it is
    // kept. A folder named old.ipa, a .ipa.zip file and a bare ".ipa" are all rejected.
    const std::vector<Case> cases{
        {QStringLiteral("/home/u/Game.IPA"), true},
        {QStringLiteral("/home/u/Game.ipa"), true},
        {QStringLiteral("/home/u/old.ipa/notes.txt"), false},
        {QStringLiteral("/home/u/notes.txt"), false},
        {QStringLiteral("/home/u/archive.ipa.zip"), false},
        {QStringLiteral("/home/u/.ipa"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        EXPECT_EQ(QELAppsView::installablePackages({c.file}).size() == 1, c.kept);
    }
}

TEST(AppsViewModel, PassesTheModelTester)
{
    QELAppListModel model;
    // In Fatal mode, any broken model rule found by the tester aborts the test immediately.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setApps(
        {std::make_shared<QELAppDetailSummary>(QStringLiteral("A"), QStringLiteral("a")),
         std::make_shared<QELAppDetailSummary>(QStringLiteral("B"), QStringLiteral("b"))});
    EXPECT_EQ(model.rowCount(), 2);
    // The icon change on row 1 must emit a change signal the tester accepts.
    model.iconChanged(model.appAt(1).get());
    // Clearing to an empty list must leave a valid model with no rows.
    model.setApps({});
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(AppsViewTest, ShowsTheAppsSortedWithTheirCountAndFetchesIconsNewestFirst)
{
    // Apps are added in the order Cherry, Apple, Banana, each with its own icon colour, so sorting
    // and icon order are both visible.
    m_device.builder()
        .app(QStringLiteral("com.example.c"), app(QStringLiteral("Cherry")))
        .appIcon(QStringLiteral("com.example.c"), iconPng(qRgb(0, 0, 200)))
        .app(QStringLiteral("com.example.a"), app(QStringLiteral("Apple")))
        .appIcon(QStringLiteral("com.example.a"), iconPng(qRgb(200, 0, 0)))
        .app(QStringLiteral("com.example.b"), app(QStringLiteral("Banana")))
        .appIcon(QStringLiteral("com.example.b"), iconPng(qRgb(0, 200, 0)));
    ASSERT_TRUE(m_device.connect());
    auto view = loadedView();
    EXPECT_EQ(view->shownPage(), QStringLiteral("apps"));
    EXPECT_EQ(
        names(view->shownApps()),
        (QStringList{QStringLiteral("Apple"), QStringLiteral("Banana"), QStringLiteral("Cherry")}));
    EXPECT_EQ(view->labelStatus()->text(), QStringLiteral("3 apps loaded"));
    // The loading progress reports the last of three apps as "3/3", with the localized "x of y"
    // text filled in with 3 and 3.
    EXPECT_TRUE(m_page.progress.contains(
        L("LOADINGAPPS") + QStringLiteral("|")
        + LocalizedStrings::text(QStringLiteral("LOADINGAPPXOFY")).arg(3).arg(3)
        + QStringLiteral("|3/3")));
    EXPECT_EQ(m_page.clears, 1);
    // Loading makes the view the interface's install delegate.
    EXPECT_EQ(m_device.interface().applicationInstallDelegate(), view.get());

    // The real icons replace the placeholders, the last item's first.
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& app : view->appsList())
            if (app->bundleIcon().pixel(5, 5)
                == QELAppsCollectionViewItem::placeholderIcon().pixel(5, 5))
                return false;
        return true;
    }));
    QStringList iconCalls;
    for (const QString& call : m_device.appCalls())
        if (call.startsWith(QLatin1String("getIconPNGData")))
            iconCalls << call.section(QLatin1Char(' '), 1);
    // The shown order is Apple, Banana, Cherry. The expected c, b, a is that order walked back
    // from its last item.
    EXPECT_EQ(iconCalls,
              (QStringList{QStringLiteral("com.example.c"), QStringLiteral("com.example.b"),
                           QStringLiteral("com.example.a")}));
    EXPECT_TRUE(waitUntil([&] { return !m_device.interface().appsConnectionIsOpen(); }))
        << "the icon thread lets the connection go once it is idle";
}

TEST_F(AppsViewTest, OneAppHasTheSingularCountLineAndNoAppsShowTheirPage)
{
    m_device.builder().app(QStringLiteral("com.example.a"), app(QStringLiteral("Apple")));
    ASSERT_TRUE(m_device.connect());
    auto view = loadedView();
    EXPECT_EQ(view->labelStatus()->text(), QStringLiteral("1 app loaded"));

    // Removing the apps folder leaves the device with no apps for the next loads.
    ASSERT_TRUE(QDir(m_device.folder() + QStringLiteral("/apps")).removeRecursively());
    view->loadApps();
    view->loadApps(); // asked for while the first runs: runs once after it
    // Two loads end: the first, and the queued one run after it.
    ASSERT_TRUE(waitUntil([&] { return m_loads == 2; }));
    EXPECT_FALSE(view->isLoading());
    EXPECT_EQ(view->shownPage(), QStringLiteral("noApps"));
    // Three lookups: the first load plus the two reloads, so the second request was neither
    // dropped nor merged into the first.
    EXPECT_EQ(m_device.backend().callCount(m_device.udid(), QStringLiteral("Lookup")), 3);
}

TEST_F(AppsViewTest, SearchIgnoresCaseAndDiacritics)
{
    m_device.builder()
        .app(QStringLiteral("com.example.gmail"), app(QStringLiteral("Gmail")))
        .app(QStringLiteral("com.example.mail"), app(QStringLiteral("MAIL")))
        .app(QStringLiteral("com.example.maps"), app(QStringLiteral("Maps")))
        .app(QStringLiteral("com.example.cafe"), app(QStringLiteral("Café")));
    ASSERT_TRUE(m_device.connect());
    auto view = loadedView();
    // The search "mail" matches Gmail and MAIL but not Maps, so it matches any part of the name
    // regardless of case.
    view->search(QStringLiteral("mail"));
    EXPECT_EQ(names(view->shownApps()),
              (QStringList{QStringLiteral("Gmail"), QStringLiteral("MAIL")}));
    view->search(QStringLiteral("CAFE"));
    // The search "CAFE" matching Café shows that accents are ignored as well as case.
    EXPECT_EQ(names(view->shownApps()), QStringList{QStringLiteral("Café")});
    // An empty search shows all four apps again.
    view->search(QString());
    EXPECT_EQ(view->shownApps().size(), 4);
}

TEST_F(AppsViewTest, UninstallAsksWithTheNamesAndDoesNothingWithoutASelection)
{
    m_device.builder()
        .app(QStringLiteral("com.example.a"), app(QStringLiteral("Apple")))
        .app(QStringLiteral("com.example.b"), app(QStringLiteral("Banana")));
    ASSERT_TRUE(m_device.connect());
    auto view = loadedView();
    QStringList asked;
    bool answer = false;
    // The confirmer records the names it is asked about and returns whatever answer holds at that
    // moment.
    view->setUninstallConfirmer([&](const QStringList& names, QWidget*) {
        asked = names;
        return answer;
    });
    view->menuUninstallAppClicked();
    EXPECT_TRUE(asked.isEmpty()) << "no selection: no question";

    QItemSelectionModel* selection = view->appCollectionView()->selectionModel();
    // Row 1 of the sorted list is Banana.
    selection->select(view->appCollectionView()->model()->index(1, 0), QItemSelectionModel::Select);
    view->menuUninstallAppClicked();
    EXPECT_EQ(asked, QStringList{QStringLiteral("Banana")});
    // A refused confirmation sends no Uninstall call.
    EXPECT_FALSE(m_device.appCalls().join(QLatin1Char(',')).contains(QLatin1String("Uninstall")));

    answer = true;
    // Row 1 is selected again before the accepted uninstall.
    selection->select(view->appCollectionView()->model()->index(1, 0), QItemSelectionModel::Select);
    // The uninstall is a running job until it has ended: a quit waits for it.
    QList<int> running;
    const QMetaObject::Connection watch = QObject::connect(
        &RunningJobs::instance(), &RunningJobs::countChanged, [&](int n) { running << n; });
    view->menuUninstallAppClicked();
    // After an uninstall, the view reloads once.
    ASSERT_TRUE(waitUntil([&] { return m_loads == 1; }));
    ASSERT_TRUE(waitUntil([&] { return RunningJobs::instance().count() == 0; }));
    // The job count is recorded while the uninstall runs: exactly one job starts and ends, giving
    // 1 then 0.
    EXPECT_TRUE(waitUntil([&] { return running == QList<int>{1, 0}; }));
    QObject::disconnect(watch);
    EXPECT_TRUE(m_device.appCalls().contains(QStringLiteral("Uninstall com.example.b")));
    EXPECT_EQ(names(view->shownApps()), QStringList{QStringLiteral("Apple")});
}

// Every uninstall ends with its result on the status panel: how many apps
// went, and which did not and why.
TEST_F(AppsViewTest, EachUninstallEndsWithItsResult)
{
    m_device.builder()
        .app(QStringLiteral("com.example.a"), app(QStringLiteral("Apple")))
        .app(QStringLiteral("com.example.b"), app(QStringLiteral("Banana")))
        .app(QStringLiteral("com.example.c"), app(QStringLiteral("Cherry")));
    ASSERT_TRUE(m_device.connect());
    auto view = loadedView();
    view->setUninstallConfirmer([](const QStringList&, QWidget*) { return true; });
    struct Case {
        const char* name;
        QList<int> rows;
        bool appsGoneFromTheDevice;
        QString end;
        // Whether the job ends as finished: one that did not remove every
        // app calls off a quit waiting for it.
        bool finished;
    };
    // The cases run in order on the same view. The second case's rows 0 and 1 are Banana and
    // Cherry, the list left after the first case removed Apple.
    const QList<Case> cases = {
        {"one", {0}, false, QStringLiteral("1 app uninstalled|"), true},
        {"refused by the device",
         {0, 1},
         true,
         QStringLiteral("No app was uninstalled|Not uninstalled: Banana, Cherry: the device did "
                        "not remove it"),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.appsGoneFromTheDevice) {
            // With the apps folder gone, the device keeps nothing to remove, so both requested
            // uninstalls are reported as failures.
            ASSERT_TRUE(QDir(m_device.folder() + QStringLiteral("/apps")).removeRecursively());
        }
        QItemSelectionModel* selection = view->appCollectionView()->selectionModel();
        // Cleared because the previous case's selection can remain on the reloaded view.
        selection->clearSelection();
        for (int row : c.rows)
            selection->select(view->appCollectionView()->model()->index(row, 0),
                              QItemSelectionModel::Select);
        m_page.status.clear();
        m_loads = 0;
        // The job's end is told with the count it changed, after whether it
        // ended short.
        int endedShort = 0;
        bool allEnded = false;
        const QMetaObject::Connection shortWatch = QObject::connect(
            &RunningJobs::instance(), &RunningJobs::endedShort, [&] { ++endedShort; });
        const QMetaObject::Connection endWatch = QObject::connect(
            &RunningJobs::instance(), &RunningJobs::allEnded, [&] { allEnded = true; });
        view->menuUninstallAppClicked();
        ASSERT_TRUE(waitUntil([&] { return m_loads == 1; }));
        ASSERT_TRUE(waitUntil([&] { return allEnded; }));
        QObject::disconnect(shortWatch);
        QObject::disconnect(endWatch);
        // Only the case that removed nothing is expected to end short, exactly once.
        EXPECT_EQ(endedShort, c.finished ? 0 : 1);
        // The status panel holds exactly one entry, the result. A full success has an empty bottom
        // line.
        EXPECT_EQ(m_page.status, QStringList(c.end));
    }
}

// Every install ends with its result on the status panel, never with the
// "Installing..." line: all installed, none (a truncated package), or some.
TEST_F(AppsViewTest, EachInstallEndsWithItsResult)
{
    ASSERT_TRUE(m_device.connect());
    auto view = loadedView();
    EXPECT_EQ(view->shownPage(), QStringLiteral("noApps"));
    // The package bytes are a stored zip made from "a" and "b". Cut.ipa drops its last 10 bytes,
    // so the device rejects it.
    const QByteArray zip = SimulatedInstallationProxy::storedZip(QStringLiteral("a"), "b");
    auto write = [&](const QString& name, const QByteArray& bytes) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    };
    const QString good = write(QStringLiteral("Good.ipa"), zip);
    const QString cut = write(QStringLiteral("Cut.ipa"), zip.left(zip.size() - 10));
    const QString title = L("INSTALLINGAPPS");
    struct Case {
        const char* name;
        QStringList packages;
        QString top;
        QString bottom;
    };
    // In the third case, x.txt is not a package and is dropped before the install. The install
    // therefore counts 2 packages, giving "1 of 2".
    const std::vector<Case> cases = {
        {"a truncated package",
         {cut},
         Ln("APPSINSTALLEDNONE", 1),
         L("APPSINSTALLED").arg(0).arg(1) + QStringLiteral(" — ")
             + L("APPSNOTINSTALLEDNAMES").arg(QStringLiteral("Cut.ipa"))},
        {"a good package", {good}, Ln("APPSINSTALLEDALL", 1), L("APPSINSTALLED").arg(1).arg(1)},
        {"both, and a file that is no package",
         {good, cut, m_dir.filePath(QStringLiteral("x.txt"))},
         L("APPSINSTALLEDSOME"),
         L("APPSINSTALLED").arg(1).arg(2) + QStringLiteral(" — ")
             + L("APPSNOTINSTALLEDNAMES").arg(QStringLiteral("Cut.ipa"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_page.progress.clear();
        m_page.status.clear();
        m_loads = 0;
        view->setFilesChooser([&](QWidget*) { return c.packages; });
        // The install is a running job until it has ended: a quit waits for it.
        QList<int> running;
        const QMetaObject::Connection watch = QObject::connect(
            &RunningJobs::instance(), &RunningJobs::countChanged, [&](int n) { running << n; });
        view->buttonInstallAppClicked();
        ASSERT_TRUE(waitUntil([&] { return m_loads == 1; }));
        ASSERT_TRUE(waitUntil([&] { return RunningJobs::instance().count() == 0; }));
        EXPECT_TRUE(waitUntil([&] { return running == QList<int>{1, 0}; }));
        QObject::disconnect(watch);
        EXPECT_TRUE(m_page.progress.contains(
            title + QStringLiteral("|") + QFileInfo(c.packages.constFirst()).fileName()
            + QStringLiteral("|1/") + QString::number(std::min<qsizetype>(c.packages.size(), 2))));
        ASSERT_FALSE(m_page.status.isEmpty());
        EXPECT_EQ(m_page.status.last(), c.top + QLatin1Char('|') + c.bottom);
        // The last status entry must never be the installing title, only a result.
        EXPECT_FALSE(m_page.status.last().startsWith(title));
    }
    // Good was installed in two cases, yet it appears once as a single app.
    EXPECT_EQ(names(view->shownApps()), QStringList{QStringLiteral("Good")});
}

TEST_F(AppsViewTest, CopyQueuesTheSelectionOrEverythingShown)
{
    m_device.builder()
        .app(QStringLiteral("com.example.gmail"), app(QStringLiteral("Gmail")))
        .app(QStringLiteral("com.example.mail"), app(QStringLiteral("MAIL")))
        .app(QStringLiteral("com.example.maps"), app(QStringLiteral("Maps")));
    ASSERT_TRUE(m_device.connect());
    auto view = loadedView();
    const QString out = m_dir.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    view->setFolderChooser([&](QWidget*) { return out; });
    // The search leaves Gmail and MAIL shown. With nothing selected, the copy takes everything
    // shown.
    view->search(QStringLiteral("mail"));
    view->RequestCopy();
    ASSERT_TRUE(waitUntil([&] {
        return !m_page.status.isEmpty()
            && m_page.status.last().startsWith(L("ALLAPPCOPYINGCOMPLETED"));
    }));
    QStringList files = QDir(out).entryList(QDir::Files);
    files.sort();
    // Each copied app is written as <name>.ipa into the chosen folder.
    EXPECT_EQ(files, (QStringList{QStringLiteral("Gmail.ipa"), QStringLiteral("MAIL.ipa")}));
    EXPECT_TRUE(m_page.progress.contains(L("COPYINGAPPSTOMAC") + QStringLiteral("|Gmail|1/2")));
}

// A transfer puts the apps into the library folder's "Apps" and its end says
// so, with Show Folder; a copy's end names the folder chosen for it.
TEST_F(AppsViewTest, TheEndOfATransferShowsTheFolderTheAppsWentTo)
{
    m_device.builder().app(QStringLiteral("com.example.maps"), app(QStringLiteral("Maps")));
    ASSERT_TRUE(m_device.connect());
    auto view = loadedView();
    const QString music = m_dir.filePath(QStringLiteral("Music"));
    // The library host is rooted at Music, so the transfer writes into Music/Apps.
    view->transferAppsJob()->setMediaLibraryHost(std::make_shared<FolderMediaLibraryHost>(music));
    view->RequestTransfer();
    ASSERT_TRUE(waitUntil([&] { return !m_page.folders.isEmpty(); }));
    // The transfer's end reports the Apps folder inside the library, not the library root.
    EXPECT_EQ(m_page.folders, QStringList{music + QStringLiteral("/Apps")});
    EXPECT_TRUE(QFileInfo(music + QStringLiteral("/Apps/Maps.ipa")).isFile());

    const QString out = m_dir.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    view->setFolderChooser([&](QWidget*) { return out; });
    view->RequestCopy();
    ASSERT_TRUE(waitUntil([&] { return m_page.folders.size() == 2; }));
    // The copy's end reports the folder the chooser returned.
    EXPECT_EQ(m_page.folders.last(), out);
}

// A device whose apps service throws once armed (a backend that gives up
// mid-call), as the install and the uninstall meet it.
class ThrowingAppsBackend : public SimulatedMobileDevice {
public:
    using SimulatedMobileDevice::SimulatedMobileDevice;
    uint32_t installationProxyOpen(std::unique_ptr<ServiceConnection> service,
                                   std::unique_ptr<InstallationProxy>* proxy) override
    {
        // Once armed, opening the installation proxy throws instead of returning an error code.
        // Before that, opening works as on the plain simulated device.
        if (armed.load())
            throw std::runtime_error("the apps service went away");
        return SimulatedMobileDevice::installationProxyOpen(std::move(service), proxy);
    }
    std::atomic<bool> armed{false};
};

// An install or an uninstall whose device call throws still ends its job:
// otherwise the window would think a copy runs and never quit.
TEST_F(AppsViewTest, AnInstallOrUninstallThatThrowsStillEnds)
{
    m_device.builder().app(QStringLiteral("com.example.a"), app(QStringLiteral("Apple")));
    const QString package = m_dir.filePath(QStringLiteral("Good.ipa"));
    {
        QFile file(package);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(SimulatedInstallationProxy::storedZip(QStringLiteral("a"), "b"));
    }
    ASSERT_TRUE(m_device.connectThrough<ThrowingAppsBackend>());
    auto* backend = dynamic_cast<ThrowingAppsBackend*>(&m_device.backend());
    ASSERT_NE(backend, nullptr);
    // The icon fetch after the load opens the proxy before the backend is armed, so it succeeds.
    auto view = loadedView();
    // The icons' hold on the apps service has ended: the next user opens it anew.
    ASSERT_TRUE(waitUntil([&] {
        return view->appCollectionView()->pendingIconRequests() == 0
            && !m_device.interface().appsConnectionIsOpen();
    }));
    view->setFilesChooser([&](QWidget*) { return QStringList{package}; });
    view->setUninstallConfirmer([](const QStringList&, QWidget*) { return true; });
    view->appCollectionView()->selectionModel()->select(
        view->appCollectionView()->model()->index(0, 0), QItemSelectionModel::Select);
    // Armed only after the icons have finished, so the throw first meets the install and the
    // uninstall.
    backend->armed = true;
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"install", [&] { view->buttonInstallAppClicked(); }},
        {"uninstall", [&] { view->menuUninstallAppClicked(); }},
    };
    for (const auto& [name, start] : cases) {
        SCOPED_TRACE(name);
        QList<int> running;
        const QMetaObject::Connection watch = QObject::connect(
            &RunningJobs::instance(), &RunningJobs::countChanged, [&](int n) { running << n; });
        start();
        // Even though the proxy open throws, the job count still goes to 1 and back to 0.
        EXPECT_TRUE(waitUntil([&] { return running == QList<int>{1, 0}; }));
        QObject::disconnect(watch);
        EXPECT_EQ(RunningJobs::instance().count(), 0);
        // Its hold on the apps service was given back too.
        EXPECT_FALSE(m_device.interface().appsConnectionIsOpen());
    }
    // The holds of the starts that threw were given back: once the service
    // opens again, the next user's stop closes it.
    backend->armed = false;
    std::thread user([&] {
        // StartAppsService succeeds once the backend is disarmed.
        EXPECT_TRUE(m_device.interface().StartAppsService());
        EXPECT_TRUE(m_device.interface().appsConnectionIsOpen());
        m_device.interface().StopAppsService();
    });
    user.join();
    // The single stop closes the connection. This holds only if the two starts that threw left no
    // hold counted.
    EXPECT_FALSE(m_device.interface().appsConnectionIsOpen());
}

// An apps view whose install is cancelled as the quit's Cancel Copy and Quit
// or the panel's cancel does, just before package `cancelAt` is put on the
// device (on the installing thread, so the moment is always the same).
class CancellingAppsView : public QELAppsView {
public:
    using QELAppsView::QELAppsView;
    void OnApplicationInstallEventForApplicationAppNumberOf(const QString& fileName, int n,
                                                            int of) override
    {
        // The base view handles the event first and records its progress; the cancel runs
        // afterwards.
        QELAppsView::OnApplicationInstallEventForApplicationAppNumberOf(fileName, n, of);
        if (n == cancelAt)
            cancel();
    }
    int cancelAt = 0;
    std::function<void()> cancel;
};

// A cancelled install ends with its own result, never as a cancelled load,
// whether the panel's cancel or a cancel-and-quit stopped it.
TEST_F(AppsViewTest, ACancelledInstallEndsWithItsOwnResult)
{
    ASSERT_TRUE(m_device.connect());
    CancellingAppsView view(QRect(0, 0, 800, 600));
    view.setDelegate(&m_page);
    view.setDeviceInterface(&m_device.interface());
    // The view lives on the stack here rather than coming from loadedView, so the load counter is
    // hooked up by hand.
    QObject::connect(&view, &QELAppsView::appsLoaded, &view, [this] { ++m_loads; });
    view.loadApps();
    ASSERT_TRUE(waitUntil([&] { return m_loads == 1; }));
    QStringList packages;
    for (const char* name : {"One", "Two", "Three"}) {
        const QString path = m_dir.filePath(QLatin1String(name) + QStringLiteral(".ipa"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(SimulatedInstallationProxy::storedZip(QStringLiteral("a"), "b"));
        packages << path;
    }
    view.setFilesChooser([&](QWidget*) { return packages; });
    const std::vector<std::pair<const char*, std::function<void()>>> cancels = {
        // The panel's cancel reaches the view on the main thread: the upload
        // of the second package waits until it has.
        {"the panel's cancel",
         [&] {
             std::atomic<bool> handled{false};
             QMetaObject::invokeMethod(&view, [&] {
                 view.RequestCancelCopy();
                 handled = true;
             });
             EXPECT_TRUE(waitUntil([&] { return handled.load(); }));
         }},
        {"cancel and quit", [] { RunningJobs::instance().cancelAll(); }},
    };
    for (const auto& [name, cancel] : cancels) {
        SCOPED_TRACE(name);
        m_page.status.clear();
        m_loads = 0;
        // With cancelAt at 2, package One installs, and the cancel comes before Two is put on the
        // device.
        view.cancelAt = 2;
        view.cancel = cancel;
        view.buttonInstallAppClicked();
        ASSERT_TRUE(waitUntil([&] { return m_loads == 1; }));
        ASSERT_TRUE(waitUntil([&] { return RunningJobs::instance().count() == 0; }));
        ASSERT_FALSE(m_page.status.isEmpty());
        // The result reads as 1 of 3 installed and cancelled, with an empty bottom line.
        EXPECT_EQ(m_page.status.last(), L("APPSINSTALLCANCELLED").arg(1).arg(3) + QLatin1Char('|'));
        // The load's cancelled message must not appear, so the view does not treat the cancel as
        // one of its loads.
        EXPECT_FALSE(m_page.status.contains(L("USERCANCELLEDONE") + QLatin1Char('|')
                                            + L("USERCANCELLEDTWO")));
    }
    // Only One is shown. It was installed in both cases and appears once.
    EXPECT_EQ(names(view.shownApps()), QStringList{QStringLiteral("One")});
    // The staging folder is gone after both cancelled installs.
    EXPECT_FALSE(QFileInfo::exists(m_device.folder() + QStringLiteral("/afc/PublicStaging")));
}

TEST(AppsCategory, IsListedBelowIOS9AndLoadsWithoutADevice)
{
    // The apps category is looked up under id 2 in the registry.
    const CategoryDescriptor* row = CategoryRegistry::instance().find(2);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->offeredWhen);
    // The category is offered for major version 8 but not for 9, with the other context field true
    // in both calls.
    EXPECT_TRUE(row->offeredWhen(CategoryOfferContext{8, true}));
    EXPECT_FALSE(row->offeredWhen(CategoryOfferContext{9, true}));
    std::unique_ptr<QELDeviceCategoryContentView> view(
        row->makeView(CategoryViewContext{2, QRect(0, 0, 300, 200), nullptr, nullptr}));
    auto* apps = qobject_cast<QELAppsView*>(view.get());
    ASSERT_NE(apps, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !apps->isLoading(); }));
    // Without a device, loading still ends and settles on the no-apps page.
    EXPECT_EQ(apps->shownPage(), QStringLiteral("noApps"));
}

} // namespace
