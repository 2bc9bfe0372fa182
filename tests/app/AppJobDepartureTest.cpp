// SPDX-License-Identifier: GPL-3.0-or-later
// An install or uninstall of apps that the device's departure cuts short
// keeps its end as a copy does: the page asking for the device says what was
// not finished and why, and so does the device's next content page.
#include <atomic>
#include <memory>

#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QLabel>

#include "../apps/AppsTestSupport.h"
#include "AppDelegateFixture.h"
#include "CategoryViews.h"
#include "Gate.h"
#include "InstallationProxy.h"
#include "QELAppsView.h"
#include "QELCollectionAppsView.h"
#include "QELHUDView.h"
#include "RunningJobs.h"
#include "ServiceConnection.h"

namespace {

// The device's installer, held at its first install or uninstall until the
// test lets it go on.
class HeldInstaller : public InstallationProxy {
public:
    // Takes ownership of the device's real installer and keeps only a reference to the gate, so
    // the gate's owner must outlive this object.
    HeldInstaller(std::unique_ptr<InstallationProxy> proxy, Gate& gate)
        : m_proxy(std::move(proxy))
        , m_gate(gate)
    {
    }
    uint32_t lookup(const QStringList& attributes, QVariantMap* apps) override
    {
        return m_proxy->lookup(attributes, apps);
    }
    // The install stays inside the installer until the test opens the gate, which leaves the job
    // running at a point the test chooses.
    uint32_t install(const QString& stagedPath) override
    {
        m_gate.waitOpen();
        return m_proxy->install(stagedPath);
    }
    // Uninstall is held at the same gate as install, so both kinds of job can be cut off before
    // any app is done.
    uint32_t uninstall(const QString& bundleId) override
    {
        m_gate.waitOpen();
        return m_proxy->uninstall(bundleId);
    }
    // Archive calls are forwarded at once and are never held.
    uint32_t archive(const QString& bundleId) override { return m_proxy->archive(bundleId); }
    uint32_t removeArchive(const QString& bundleId) override
    {
        return m_proxy->removeArchive(bundleId);
    }

private:
    std::unique_ptr<InstallationProxy> m_proxy;
    Gate& m_gate;
};

class HeldInstallerDevice : public SimulatedMobileDevice {
public:
    // Lets the simulated device open its installer as usual, then puts the held wrapper around
    // whatever it returns.
    uint32_t installationProxyOpen(std::unique_ptr<ServiceConnection> service,
                                   std::unique_ptr<InstallationProxy>* proxy) override
    {
        const uint32_t result =
            SimulatedMobileDevice::installationProxyOpen(std::move(service), proxy);
        // Wraps only when a proxy was produced; a failed open passes through with its result and a
        // null proxy.
        if (*proxy)
            *proxy = std::make_unique<HeldInstaller>(std::move(*proxy), gate);
        return result;
    }
    // Each wrapper made by this device refers to this gate, so opening it releases whichever job
    // is waiting.
    Gate gate;
};

class AppJobDeparture : public AppDelegateFixture {
protected:
    void SetUp() override
    {
        AppDelegateFixture::SetUp();
        // The fixture drives the device through m_simulator, while m_held keeps the typed pointer
        // the test needs to reach the gate.
        m_held = std::make_shared<HeldInstallerDevice>();
        m_simulator = m_held;
    }

    // An iPhone of a system that still offers its apps, with two apps.
    QString appsPhone(const QString& udid)
    {
        // Each device lives in its own folder under the test directory, named after its udid.
        SimulatedDeviceBuilder b(m_dir.path() + QLatin1Char('/') + udid);
        b.udid(udid)
            .deviceClass(QStringLiteral("iPhone"))
            .productType(QStringLiteral("iPhone7,2"))
            .productVersion(QStringLiteral("8.4"))
            .afcFile(QStringLiteral("iTunes_Control/iTunes/MediaLibrary.sqlitedb"),
                     mediaLibraryBytes(m_dir.path(), 1))
            .app(QStringLiteral("com.example.one"), AppsTest::app(QStringLiteral("One")))
            .app(QStringLiteral("com.example.two"), AppsTest::app(QStringLiteral("Two")));
        return b.build();
    }

    // Joins the HUD's top and bottom lines with '|', the same form as the expected ends, so one
    // comparison checks both lines.
    QString panel() const
    {
        return m_delegate->hudView()->informationTopLine()->text() + QLatin1Char('|')
            + m_delegate->hudView()->informationBottomLine()->text();
    }

    std::shared_ptr<HeldInstallerDevice> m_held;
};

TEST_F(AppJobDeparture, AnInstallOrUninstallCutByTheDepartureKeepsItsEnd)
{
    enum class Job { Install, Uninstall };
    struct Case {
        const char* name;
        Job job;
        bool quitWhenFinished; // the window was closed with "quit when finished"
        bool departureFirst;   // the departure is told before the job has ended
        QString end;
    };
    // The installer is held at the first package, so neither app is done when the device leaves,
    // which gives "0 of 2".
    const QString install = QStringLiteral("Install of 2 apps not finished: the iPhone was "
                                           "disconnected|0 of 2 installed — not installed: "
                                           "One.ipa, Two.ipa");
    const QString uninstall = QStringLiteral("Uninstall of 2 apps not finished: the iPhone was "
                                             "disconnected|0 of 2 apps uninstalled — not "
                                             "uninstalled: One, Two");
    // Covers each job with and without a quit that waits for it, and with the departure seen
    // before or after the job ends.
    const Case cases[] = {
        {"install, the departure told first", Job::Install, false, true, install},
        {"install, the end first", Job::Install, false, false, install},
        {"install, quit when finished", Job::Install, true, true, install},
        {"install, quit when finished, the end first", Job::Install, true, false, install},
        {"uninstall, the departure told first", Job::Uninstall, false, true, uninstall},
        {"uninstall, the end first", Job::Uninstall, false, false, uninstall},
        {"uninstall, quit when finished", Job::Uninstall, true, true, uninstall},
        {"uninstall, quit when finished, the end first", Job::Uninstall, true, false, uninstall},
    };
    // Both packages get the same stored zip. Only their names, One.ipa and Two.ipa, appear in the
    // expected end.
    const QByteArray zip = SimulatedInstallationProxy::storedZip(QStringLiteral("a"), "b");
    QStringList packages;
    for (const char* name : {"One", "Two"}) {
        packages << m_dir.filePath(QLatin1String(name) + QStringLiteral(".ipa"));
        QFile file(packages.last());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(zip);
    }
    // Numbers the device folders apps1 to apps8, so no case reuses another case's device.
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new device and gate for each case, so the previous case's opened gate cannot let this
        // job through.
        m_held = std::make_shared<HeldInstallerDevice>();
        m_simulator = m_held;
        // Needed for each case, because the end of each case resets the delegate and the window.
        launch();
        const QString folder = appsPhone(QStringLiteral("apps%1").arg(++row));
        QString udid = m_simulator->attach(folder);
        QELDeviceContentView* page = waitForContentPage();
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(page->selectCategory(CategoryViews::Apps));
        auto* view = qobject_cast<QELAppsView*>(page->GetCurrentCategoryContentView());
        ASSERT_NE(view, nullptr);
        // The app list must be loaded before the uninstall case selects its two rows.
        ASSERT_TRUE(waitUntil([&] { return !view->isLoading() && view->shownPage() == "apps"; }));
        // Answers the file and confirmation prompts with no dialog: install gets both packages,
        // and the uninstall is accepted.
        view->setFilesChooser([&](QWidget*) { return packages; });
        view->setUninstallConfirmer([](const QStringList&, QWidget*) { return true; });

        if (c.job == Job::Install) {
            view->buttonInstallAppClicked();
        } else {
            QItemSelectionModel* selection = view->appCollectionView()->selectionModel();
            for (int i = 0; i < 2; ++i)
                selection->select(view->appCollectionView()->model()->index(i, 0),
                                  QItemSelectionModel::Select);
            view->menuUninstallAppClicked();
        }
        // The device is detached only once the job is held in the installer, so the departure
        // always comes before any app is finished.
        ASSERT_TRUE(waitUntil([&] { return m_held->gate.waiting(); }));
        if (c.quitWhenFinished) {
            m_quitChoice = Orvane11AppDelegate::QuitDuringCopy::FinishThenQuit;
            m_window->close();
            // With finish-then-quit chosen, the close leaves the window open while the job is
            // still running.
            ASSERT_TRUE(m_window->isVisible());
        }

        m_simulator->detach(udid);
        const auto departureShown = [&] {
            return shownPage() == m_delegate->lookingForDeviceView();
        };
        // Departure first: the looking-for-device page is shown while the job is still held, and
        // the job ends afterwards. Otherwise the job is released and drained before the page is
        // awaited.
        if (c.departureFirst) {
            ASSERT_TRUE(waitUntil(departureShown));
            m_held->gate.open();
        } else {
            m_held->gate.open();
            ASSERT_TRUE(waitUntil([] { return RunningJobs::instance().count() == 0; }));
            ASSERT_TRUE(waitUntil(departureShown));
        }
        // In both orders, no job may still be running before the panel is read.
        ASSERT_TRUE(waitUntil([] { return RunningJobs::instance().count() == 0; }));
        // Streams the actual panel text so a failure shows what was shown instead.
        EXPECT_TRUE(waitUntil([&] { return panel() == c.end; })) << panel().toStdString();
        // The job did not finish: a quit that waited for it is called off.
        EXPECT_TRUE(m_window->isVisible());

        // Re-attaching the same folder brings the device back, and its new content page must
        // repeat the same end.
        udid = m_simulator->attach(folder);
        ASSERT_NE(waitForContentPage(2), nullptr);
        EXPECT_EQ(panel(), c.end);
        m_simulator->detach(udid);
        ASSERT_TRUE(waitUntil(departureShown));
        // Drops the delegate and window so the next case's launch starts from nothing.
        m_delegate.reset();
        m_window.reset();
    }
}

} // namespace
