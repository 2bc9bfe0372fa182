// The app services of our device interface over its real backend
// (libimobiledevice) and the fake device's installation proxy and
// springboard services.
#include <atomic>
#include <thread>

#include <QBuffer>
#include <QDirIterator>
#include <QImage>
#include <QUrl>

#include "DeviceLayerFixture.h"
#include "QtPrinters.h"
#include "UploadLeftovers.h"

namespace {

// Builds an 8x8 image filled with opaque red and encodes it as PNG into a byte array through a
// QBuffer. The icon test then checks that pixel (1,1) decodes back to qRgb(255, 0, 0).
QByteArray redPng()
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(qRgb(255, 0, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Gives the fields of one installed-app entry. Every entry carries the short version "1.2", which
// the detail test reads back as bundleVersion.
QVariantMap appEntry(const QString& id, const QString& name, const QString& type)
{
    return {{QStringLiteral("CFBundleIdentifier"), id},
            {QStringLiteral("CFBundleDisplayName"), name},
            {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.2")},
            {QStringLiteral("ApplicationType"), type}};
}

// Each test must call connectDevice before anything else. The apps and the icon have to be set on
// the fake device before it attaches, and the call returns only once a successful connection event
// has arrived.
class AppServices : public DeviceLayer {
protected:
    void connectDevice()
    {
        // There are three types: "User", "System" and lowercase "user". getAppIDList is expected
        // to return only com.example.a, so neither the lowercase type nor the system app is
        // listed. ApplicationIsPresent still finds the system app.
        m_device->setApps({{QStringLiteral("com.example.a"),
                            appEntry(QStringLiteral("com.example.a"), QStringLiteral("A"),
                                     QStringLiteral("User"))},
                           {QStringLiteral("com.example.s"),
                            appEntry(QStringLiteral("com.example.s"), QStringLiteral("S"),
                                     QStringLiteral("System"))},
                           {QStringLiteral("com.example.u"),
                            appEntry(QStringLiteral("com.example.u"), QStringLiteral("U"),
                                     QStringLiteral("user"))}});
        // Only com.example.a gets an icon, so the test expects a null image for com.example.s.
        m_device->setIcon(QStringLiteral("com.example.a"), redPng());
        pairInAdvance();
        startDetection();
        m_mux.attach(m_device.get());
        ASSERT_TRUE(m_events.waitForSuccess());
    }
};

TEST_F(AppServices, ListsUserAppsWithDetailsAndIcons)
{
    connectDevice();
    // Counting StartSession requests first shows that two StartAppsService calls open a single
    // session: the count grows by exactly one.
    const int sessions = m_device->lockdownRequests().count(QStringLiteral("StartSession"));
    ASSERT_TRUE(m_interface->StartAppsService());
    ASSERT_TRUE(m_interface->StartAppsService());
    EXPECT_EQ(m_device->lockdownRequests().count(QStringLiteral("StartSession")), sessions + 1);
    EXPECT_TRUE(m_device->lockdownRequests().contains(
        QStringLiteral("StartService com.apple.mobile.installation_proxy")));
    EXPECT_TRUE(m_device->lockdownRequests().contains(
        QStringLiteral("StartService com.apple.springboardservices")));
    EXPECT_EQ(m_interface->getAppIDList(), QStringList{QStringLiteral("com.example.a")});
    EXPECT_TRUE(m_interface->ApplicationIsPresent(QStringLiteral("com.example.s")));
    const std::optional<AppDetail> detail =
        m_interface->GetAppDetailByBundleId(QStringLiteral("com.example.a"));
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->bundleDisplayName, QStringLiteral("A"));
    EXPECT_EQ(detail->bundleVersion, QStringLiteral("1.2"));
    const QImage icon = m_interface->GetApplicationIconForBundleId(QStringLiteral("com.example.a"));
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.pixel(1, 1), qRgb(255, 0, 0));
    EXPECT_TRUE(
        m_interface->GetApplicationIconForBundleId(QStringLiteral("com.example.s")).isNull());
    // A second stop on an already stopped service is expected to leave the connection closed.
    m_interface->StopAppsService();
    m_interface->StopAppsService();
    EXPECT_FALSE(m_interface->appsConnectionIsOpen());
}

// A series of progress replies ends at "Complete" in any case (success), at
// an "Error" or at a cut connection (failure); after a cut the next start
// opens a new connection.
TEST_F(AppServices, ArchiveReplySeriesEndAsTheirLastReplySays)
{
    connectDevice();
    struct Case {
        QString ending;
        bool archived;
    };
    // "cOmPlEtE" shows that the ending word is matched without regard to case. The last "Complete"
    // comes after "Cut" and succeeds only if the next start opens a new connection.
    const std::vector<Case> cases{{QStringLiteral("Complete"), true},
                                  {QStringLiteral("cOmPlEtE"), true},
                                  {QStringLiteral("Error"), false},
                                  {QStringLiteral("Cut"), false},
                                  {QStringLiteral("Complete"), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ending.toStdString());
        // One scripted answer is given per start, so each archive call sees exactly that reply as
        // its last.
        m_device->scriptAppServiceAnswers({c.ending});
        ASSERT_TRUE(m_interface->StartAppsService());
        EXPECT_EQ(m_interface->ArchiveApplication(QStringLiteral("com.example.a")), c.archived);
        m_interface->StopAppsService();
    }
    // The archive made by the successful cases stays on the device until RemoveArchiveApplication
    // deletes it.
    EXPECT_TRUE(
        m_interface->fileExistsAtPath(QStringLiteral("/ApplicationArchives/com.example.a.zip")));
    ASSERT_TRUE(m_interface->StartAppsService());
    EXPECT_TRUE(m_interface->RemoveArchiveApplication(QStringLiteral("com.example.a")));
    EXPECT_FALSE(
        m_interface->fileExistsAtPath(QStringLiteral("/ApplicationArchives/com.example.a.zip")));
    m_interface->StopAppsService();
}

TEST_F(AppServices, InstallsStagedPackagesAndUninstallsSkippingEmptyIdentifiers)
{
    connectDevice();
    QTemporaryDir local;
    const QString package = local.filePath(QStringLiteral("Game.ipa"));
    {
        QFile file(package);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("PK\x03\x04 a package");
    }
    // A leftover staged file of that name.
    writeLocal(QStringLiteral("PublicStaging/Game.ipa"), "stale");
    // Both entries name the same file, one as a plain path and one as a file URL, and both are
    // staged as PublicStaging/Game.ipa over the stale file. The first install ends "Complete" and
    // the second "Error", so the count is 1.
    m_device->scriptAppServiceAnswers({QStringLiteral("Complete"), QStringLiteral("Error")});
    ASSERT_TRUE(m_interface->StartAppsService());
    EXPECT_EQ(m_interface->InstallApplicationsFromPaths(
                  {package, QUrl::fromLocalFile(package).toString()}),
              1);
    // The empty identifier is skipped without any request being sent. Only com.example.a is asked
    // to uninstall, so the count is 1.
    EXPECT_EQ(m_interface->UninstallApplicationsWithBundleIds(
                  {QString(), QStringLiteral("com.example.a")}),
              1);
    m_interface->StopAppsService();
    QStringList requests = m_device->appServiceRequests();
    // Lookup requests are dropped so that only the order and kind of install and uninstall
    // requests are compared.
    requests.removeAll(QStringLiteral("Lookup"));
    EXPECT_EQ(requests,
              (QStringList{QStringLiteral("Install PublicStaging/Game.ipa"),
                           QStringLiteral("Install PublicStaging/Game.ipa"),
                           QStringLiteral("Uninstall com.example.a")}));
    // After the stop the staging folder is gone entirely, the stale file included.
    EXPECT_FALSE(QFileInfo::exists(afcPath(QStringLiteral("PublicStaging"))));
}

// A cancel during a package's upload stops it at its next block: the partial
// file goes, the device is never asked to install, and nothing is left staged.
TEST_F(AppServices, ACancelInsideAnUploadStopsAtTheNextBlockAndLeavesNoPartialPackage)
{
    connectDevice();
    QTemporaryDir local;
    const QString package = local.filePath(QStringLiteral("Big.ipa"));
    {
        QFile file(package);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The package is 12 MiB, three 4 MiB blocks, so its upload spans several FileWrite
        // requests.
        file.write(QByteArray(3 * 4 * 1024 * 1024, 'x'));
    }
    m_device->stallReplies(FakeDevice::Service::Afc, FakeDevice::kUntilReleased,
                           QStringLiteral("FileWrite"), 1);
    ASSERT_TRUE(m_interface->StartAppsService());
    std::atomic<bool> cancel{false};
    std::atomic<int> installed{-1};
    // The install runs on its own thread because it blocks on the held reply. The main thread sets
    // cancel while the upload waits.
    std::thread install([&] {
        installed = m_interface->InstallApplicationsFromPaths({package, package}, &cancel);
    });
    ASSERT_TRUE(waitUntil([&] { return m_device->heldReplies(FakeDevice::Service::Afc) > 0; }));
    QStringList staged;
    for (QDirIterator it(afcPath(QStringLiteral("PublicStaging")), QDir::Files); it.hasNext();)
        staged << it.next();
    // A single staged file with an upload name shows that the first package is uploading and the
    // second has not started.
    ASSERT_EQ(staged.size(), 1) << "the upload is under way";
    EXPECT_TRUE(UploadLeftovers::isUploadName(staged.first()));
    // Cancel is set before the replies are released, so the upload sees it when it goes on to its
    // next block.
    cancel = true;
    m_device->releaseReplies();
    install.join();
    m_interface->StopAppsService();
    // installed starts at -1, so a thread that never stored its result could not pass as 0. Zero
    // installs and no Install request confirm the cancel.
    EXPECT_EQ(installed.load(), 0);
    EXPECT_FALSE(
        m_device->appServiceRequests().join(QLatin1Char(' ')).contains(QStringLiteral("Install")));
    EXPECT_FALSE(QFileInfo::exists(afcPath(QStringLiteral("PublicStaging"))));
    EXPECT_EQ(UploadLeftovers::recorded(m_device->udid()), QStringList());
}

// A quit that could not wait for the device's installer left a whole staged
// package: the device's next connection removes it, as it removes a cut upload.
TEST_F(AppServices, APackageAQuitLeftStagedIsRemovedAtTheNextConnection)
{
    // Game.ipa is recorded as a leftover. Other.ipa is never recorded, so the sweep must keep it.
    writeLocal(QStringLiteral("PublicStaging/Game.ipa"), "PK a staged package");
    writeLocal(QStringLiteral("PublicStaging/Other.ipa"), "not recorded");
    UploadLeftovers::record(m_device->udid(), QStringLiteral("/PublicStaging/Game.ipa"));
    // Never a file outside the staging folder, whatever the record says.
    writeLocal(QStringLiteral("Books/Kept.epub"), "a book");
    UploadLeftovers::record(m_device->udid(), QStringLiteral("/Books/Kept.epub"));
    // The device attaches only after the records exist. The sweep on this connection empties the
    // whole record list, including the entry outside the staging folder, whose file stays on disk.
    connectDevice();
    EXPECT_FALSE(QFileInfo::exists(afcPath(QStringLiteral("PublicStaging/Game.ipa"))));
    EXPECT_TRUE(QFileInfo::exists(afcPath(QStringLiteral("PublicStaging/Other.ipa"))));
    EXPECT_TRUE(QFileInfo::exists(afcPath(QStringLiteral("Books/Kept.epub"))));
    EXPECT_EQ(UploadLeftovers::recorded(m_device->udid()), QStringList());
}

} // namespace
