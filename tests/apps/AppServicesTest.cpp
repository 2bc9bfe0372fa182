// SPDX-License-Identifier: GPL-3.0-or-later
// The app services of the device interface over the simulated device: the
// list, details, icons, archives, installs and uninstalls.
#include <atomic>
#include <mutex>

#include <gtest/gtest.h>

#include <QUrl>

#include "AppsTestSupport.h"
#include "Plist.h"
#include "QELDeviceApplicationInstallDelegate.h"
#include "QtPrinters.h"
#include "UploadLeftovers.h"

using namespace AppsTest;

namespace {

// The install events, as "name n/N", "name installed|failed" and "done k/N".
struct InstallEvents : QELDeviceApplicationInstallDelegate {
    // The interface calls this once per package with its 1-based position n out of the total. When
    // n equals cancelAt, the flag it was handed is raised. The cancel test sets cancelAt to 3 and
    // expects "C.ipa 3/6" followed directly by "cancelled 2/6", so the flag is checked after this
    // event and before package 3 reaches the device.
    void OnApplicationInstallEventForApplicationAppNumberOf(const QString& name, int n,
                                                            int of) override
    {
        // This records an entry such as "Alpha.ipa 1/3", using the file name exactly as the
        // interface reports it, uppercase extension included.
        add(QStringLiteral("%1 %2/%3").arg(name).arg(n).arg(of));
        if (n == cancelAt)
            cancel.store(true);
    }
    void OnApplicationInstallResultForApplicationInstalled(const QString& name,
                                                           bool installed) override
    {
        // One result per package that reached the device. A package skipped by a cancel gets no
        // result line.
        add(name + (installed ? QStringLiteral(" installed") : QStringLiteral(" failed")));
    }
    // Neither expected event list contains "complete", so these tests pin down that the install
    // reports its end only through the counted done or cancelled calls.
    void OnApplicationInstallComplete() override { add(QStringLiteral("complete")); }
    void OnApplicationInstallCompleteInstalledOf(int installed, int of) override
    {
        add(QStringLiteral("done %1/%2").arg(installed).arg(of));
    }
    void OnApplicationInstallCancelledInstalledOf(int installed, int of) override
    {
        add(QStringLiteral("cancelled %1/%2").arg(installed).arg(of));
    }
    // Every callback records its entry through here. The mutex keeps appends to events from
    // interleaving if callbacks overlap. The tests read events only after
    // InstallApplicationsFromPaths has returned.
    void add(const QString& event)
    {
        std::lock_guard lock(mutex);
        events.append(event);
    }
    std::mutex mutex;
    QStringList events;
    // The package before whose upload the install is cancelled (0: none).
    int cancelAt = 0;
    // A pointer to this flag is passed to InstallApplicationsFromPaths, which reads it while the
    // install runs. It is atomic because it is shared between the callback that sets it and the
    // install that reads it.
    std::atomic<bool> cancel{false};
};

// Creates the folder if needed and writes the bytes. It returns the full path, or an empty string
// when the file cannot be opened or fewer bytes than given were written, so callers can assert on
// isEmpty.
QString writePackage(const QString& folder, const QString& name, const QByteArray& bytes)
{
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return file.fileName();
}

// A package that installs on the simulated device. It is built by the installation proxy from the
// path Payload/x.app/Info.plist and the bytes "x". Tests cut it short to get a package that fails.
QByteArray wholeIpa()
{
    return SimulatedInstallationProxy::storedZip(QStringLiteral("Payload/x.app/Info.plist"), "x");
}

// m_dir is declared before m_device, so the temporary folder exists before Device is built inside
// it. Members are destroyed in reverse order, so Device shuts its interface down before the folder
// is deleted.
class AppServices : public ::testing::Test {
protected:
    // Every test works inside m_dir, so a temporary folder that could not be created stops the
    // test here.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    Device& device() { return m_device; }
    QTemporaryDir m_dir;
    Device m_device{m_dir.filePath(QStringLiteral("phone"))};
};

TEST_F(AppServices, ListsUserAppsOnlyAndNothingWithoutTheConnection)
{
    // Three apps are built: Notes with no ApplicationType, Safari marked "System", and Case marked
    // with a lowercase "user".
    device()
        .builder()
        .app(QStringLiteral("com.example.notes"), app(QStringLiteral("Notes")))
        .app(QStringLiteral("com.apple.mobilesafari"),
             app(QStringLiteral("Safari"), {}, QStringLiteral("System")))
        .app(QStringLiteral("com.example.case"),
             app(QStringLiteral("Case"), {}, QStringLiteral("user")));
    ASSERT_TRUE(device().connect());
    QELDeviceInterface& di = device().interface();
    // Before StartAppsService, the list is empty, presence checks are false, and the backend log
    // shows no apps call at all.
    EXPECT_TRUE(di.getAppIDList().isEmpty());
    EXPECT_FALSE(di.ApplicationIsPresent(QStringLiteral("com.example.notes")));
    EXPECT_TRUE(device().appCalls().isEmpty()) << "no request without the connection";
    ASSERT_TRUE(di.StartAppsService());
    // Only Notes is listed. Safari and Case, with their "System" and lowercase "user" types, are
    // both kept out.
    EXPECT_EQ(di.getAppIDList(), QStringList{QStringLiteral("com.example.notes")});
    // Presence is not limited to the listed apps: Safari is found even though the list leaves it
    // out.
    EXPECT_TRUE(di.ApplicationIsPresent(QStringLiteral("com.apple.mobilesafari")));
    EXPECT_FALSE(di.ApplicationIsPresent(QStringLiteral("com.example.absent")));
    di.StopAppsService();
    EXPECT_FALSE(di.appsConnectionIsOpen());
}

TEST_F(AppServices, HoldsAreCountedAndTwoStartsRestartTheSessionOnce)
{
    device().builder().app(QStringLiteral("com.example.notes"), app(QStringLiteral("Notes")));
    ASSERT_TRUE(device().connect());
    QELDeviceInterface& di = device().interface();
    // The session count is read after connect(), because connecting may already start sessions of
    // its own. The comparison therefore measures only what the two StartAppsService calls add.
    const int sessions =
        device().backend().callCount(device().udid(), QStringLiteral("startSession"));
    ASSERT_TRUE(di.StartAppsService());
    ASSERT_TRUE(di.StartAppsService());
    // Two starts add only one session: the second start only adds a hold to the open connection.
    EXPECT_EQ(device().backend().callCount(device().udid(), QStringLiteral("startSession")),
              sessions + 1);
    di.StopAppsService();
    EXPECT_TRUE(di.appsConnectionIsOpen()) << "the other holder still uses it";
    EXPECT_FALSE(di.getAppIDList().isEmpty());
    di.StopAppsService();
    EXPECT_FALSE(di.appsConnectionIsOpen());
    // The hold count never goes below zero, so an unmatched stop leaves the connection closed and
    // harmless.
    di.StopAppsService(); // one stop too many changes nothing
    EXPECT_FALSE(di.appsConnectionIsOpen());
}

TEST_F(AppServices, DetailsOfAppsInstalledAfterTheFirstLoadAreKnown)
{
    device().builder().app(QStringLiteral("com.example.notes"),
                           app(QStringLiteral("Notes"), QStringLiteral("2.1")));
    ASSERT_TRUE(device().connect());
    QELDeviceInterface& di = device().interface();
    ASSERT_TRUE(di.StartAppsService());
    ASSERT_EQ(di.getAppIDList().size(), 1);
    std::optional<AppDetail> detail =
        di.GetAppDetailByBundleId(QStringLiteral("com.example.notes"));
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->bundleDisplayName, QStringLiteral("Notes"));
    EXPECT_EQ(detail->bundleVersion, QStringLiteral("2.1"));

    // Installed behind the program's back: the next detail call finds it.
    const QString folder = device().folder() + QStringLiteral("/apps/later");
    // The simulated device reads each app from <device folder>/apps/<folder>/Info.plist. Writing a
    // new one there adds an app without the interface being told.
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(Plist::writeFile(
        folder + QStringLiteral("/Info.plist"),
        QVariantMap{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.later")},
                    {QStringLiteral("CFBundleName"), QStringLiteral("Later")}}));
    // This identifier was not in the first load, so finding it shows the detail lookup asks the
    // device again rather than using only the list loaded earlier.
    detail = di.GetAppDetailByBundleId(QStringLiteral("com.example.later"));
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->bundleId, QStringLiteral("com.example.later"));
    // The plist has no CFBundleDisplayName, so the display name is taken from CFBundleName.
    EXPECT_EQ(detail->bundleDisplayName, QStringLiteral("Later")) << "the bundle name stands in";
    di.StopAppsService();
}

// Damaged and hostile Info.plist files: the app is left out or its bad
// values read as absent; nothing crashes and the other apps stay listed.
TEST_F(AppServices, HostileInfoPlistsNeverBreakTheList)
{
    // The well-formed plist, reused whole for the good app and cut in half for the truncated one.
    const QByteArray good = Plist::serialize(
        QVariantMap{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.good")},
                    {QStringLiteral("CFBundleDisplayName"), QStringLiteral("Good")}});
    device()
        .builder()
        .appFiles(QStringLiteral("com.example.good"), good)
        .appFiles(QStringLiteral("garbage"), QByteArray("\x00\x01 not a plist", 15))
        .appFiles(QStringLiteral("truncated"), good.left(good.size() / 2))
        .appFiles(QStringLiteral("array"), Plist::serialize(QVariantList{1, 2}))
        .appFiles(QStringLiteral("typed"),
                  Plist::serialize(QVariantMap{
                      {QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.typed")},
                      {QStringLiteral("CFBundleDisplayName"), 42},
                      {QStringLiteral("CFBundleShortVersionString"), QVariantList{1}}}))
        .appFiles(QStringLiteral("id-not-text"),
                  Plist::serialize(QVariantMap{
                      {QStringLiteral("CFBundleIdentifier"), QVariantList{QStringLiteral("x")}}}));
    ASSERT_TRUE(device().connect());
    QELDeviceInterface& di = device().interface();
    ASSERT_TRUE(di.StartAppsService());
    QStringList ids = di.getAppIDList();
    // Sorted before comparing, because the test does not rely on the order the interface lists
    // apps in.
    ids.sort();
    // Of the six folders, only good and typed survive. Garbage bytes, a half plist, a top-level
    // array and a non-text identifier each drop their app.
    EXPECT_EQ(
        ids,
        (QStringList{QStringLiteral("com.example.good"), QStringLiteral("com.example.typed")}));
    const std::optional<AppDetail> typed =
        di.GetAppDetailByBundleId(QStringLiteral("com.example.typed"));
    ASSERT_TRUE(typed);
    // In the typed app, a number as the display name and a list as the version both read as empty
    // strings rather than being converted.
    EXPECT_TRUE(typed->bundleDisplayName.isEmpty());
    EXPECT_TRUE(typed->bundleVersion.isEmpty());
    di.StopAppsService();
}

TEST_F(AppServices, IconsAndArchivesWithoutAnIdentifierSendNoRequest)
{
    device()
        .builder()
        .app(QStringLiteral("com.example.notes"), app(QStringLiteral("Notes")))
        .appIcon(QStringLiteral("com.example.notes"), iconPng(qRgb(200, 0, 0)))
        .app(QStringLiteral("com.example.fails"), app(QStringLiteral("Fails")))
        .simulation(QStringLiteral("ArchiveFailures"),
                    QStringList{QStringLiteral("com.example.fails")});
    ASSERT_TRUE(device().connect());
    QELDeviceInterface& di = device().interface();
    ASSERT_TRUE(di.StartAppsService());
    // An empty identifier returns a null image or false before any request. The appCalls check
    // that follows confirms nothing reached the backend.
    EXPECT_TRUE(di.GetApplicationIconForBundleId({}).isNull());
    EXPECT_FALSE(di.ArchiveApplication({}));
    EXPECT_FALSE(di.RemoveArchiveApplication({}));
    EXPECT_TRUE(device().appCalls().isEmpty());

    const QImage icon = di.GetApplicationIconForBundleId(QStringLiteral("com.example.notes"));
    ASSERT_FALSE(icon.isNull());
    // The icon was built as a solid (200, 0, 0) PNG, so any pixel of the decoded image must carry
    // that colour.
    EXPECT_EQ(icon.pixel(10, 10), qRgb(200, 0, 0));
    // No icon was registered for com.example.fails, so its request yields a null image.
    EXPECT_TRUE(di.GetApplicationIconForBundleId(QStringLiteral("com.example.fails")).isNull());

    // Archiving a bundle leaves <id>.zip under /ApplicationArchives on the device, which the file
    // checks below look for.
    const QString archive = QStringLiteral("/ApplicationArchives/com.example.notes.zip");
    EXPECT_TRUE(di.ArchiveApplication(QStringLiteral("com.example.notes")));
    EXPECT_TRUE(di.fileExistsAtPath(archive));
    EXPECT_TRUE(di.RemoveArchiveApplication(QStringLiteral("com.example.notes")));
    EXPECT_FALSE(di.fileExistsAtPath(archive));
    // The builder's ArchiveFailures simulation lists com.example.fails, so its archive is refused.
    EXPECT_FALSE(di.ArchiveApplication(QStringLiteral("com.example.fails")));
    di.StopAppsService();
}

TEST_F(AppServices, InstallReportsEachPackageAndItsOutcome)
{
    ASSERT_TRUE(device().connect());
    QELDeviceInterface& di = device().interface();
    const QString local = m_dir.filePath(QStringLiteral("packages"));
    const QString a = writePackage(local, QStringLiteral("Alpha.ipa"), wholeIpa());
    // Broken.ipa keeps only the first 30 bytes of a whole package, so the device fails to install
    // it.
    const QString b = writePackage(local, QStringLiteral("Broken.ipa"), wholeIpa().left(30));
    const QString c = writePackage(local, QStringLiteral("Gamma.IPA"), wholeIpa());
    // A file an interrupted install left in the staging folder.
    ASSERT_TRUE(QDir().mkpath(device().folder() + QStringLiteral("/afc/PublicStaging")));
    // The stale Gamma.IPA in staging has the same name as the package to be uploaded. Gamma still
    // installs, so the staged copy is replaced rather than blocking the upload.
    ASSERT_FALSE(writePackage(device().folder() + QStringLiteral("/afc/PublicStaging"),
                              QStringLiteral("Gamma.IPA"), "stale")
                     .isEmpty());
    InstallEvents events;
    di.setApplicationInstallDelegate(&events);
    ASSERT_TRUE(di.StartAppsService());
    // The return value is the number installed: Alpha and Gamma, that is 2 of the 3 given.
    EXPECT_EQ(di.InstallApplicationsFromPaths({a, b, QUrl::fromLocalFile(c).toString()}), 2);
    EXPECT_EQ(events.events,
              (QStringList{QStringLiteral("Alpha.ipa 1/3"), QStringLiteral("Alpha.ipa installed"),
                           QStringLiteral("Broken.ipa 2/3"), QStringLiteral("Broken.ipa failed"),
                           QStringLiteral("Gamma.IPA 3/3"), QStringLiteral("Gamma.IPA installed"),
                           QStringLiteral("done 2/3")}));
    QStringList ids = di.getAppIDList();
    ids.sort();
    // Each installed package shows up under an identifier the simulated proxy derives from the
    // file's base name, e.g. Alpha.ipa becomes com.example.installed.Alpha.
    EXPECT_EQ(ids,
              (QStringList{QStringLiteral("com.example.installed.Alpha"),
                           QStringLiteral("com.example.installed.Gamma")}));
    EXPECT_FALSE(QFileInfo::exists(device().folder() + QStringLiteral("/afc/PublicStaging")))
        << "the staged files and their folder are removed";

    events.events.clear();
    // An empty list returns 0 and raises no event at all, not even "done 0/0".
    EXPECT_EQ(di.InstallApplicationsFromPaths({}), 0);
    EXPECT_TRUE(events.events.isEmpty()) << "an empty list sends no event";
    // The delegate is cleared before events goes out of scope, so the interface holds no pointer
    // to a destroyed object.
    di.setApplicationInstallDelegate(nullptr);
    di.StopAppsService();
}

// A cancel stops the install before the next package: those installed stay,
// nothing of the others reaches the device, and the end says it was cancelled.
// The partial uploads a quit left in the staging folder go with the next install.
TEST_F(AppServices, ACancelStopsTheInstallBeforeTheNextPackageAndLeavesNothingStaged)
{
    ASSERT_TRUE(device().connect());
    QELDeviceInterface& di = device().interface();
    const QString local = m_dir.filePath(QStringLiteral("packages"));
    QStringList packages;
    for (const char* name : {"A", "B", "C", "D", "E", "F"})
        packages << writePackage(local, QLatin1String(name) + QStringLiteral(".ipa"), wholeIpa());
    const QString staging = device().folder() + QStringLiteral("/afc/PublicStaging");
    // This partial upload from an earlier run must be gone after the install, even though that
    // install is cancelled.
    ASSERT_FALSE(
        writePackage(staging, QStringLiteral("Old.ipa.orvane-upload-x1y2"), "partial").isEmpty());
    InstallEvents events;
    // With cancelAt at 3, A and B install, C's event raises the flag, and C, D, E and F never
    // reach the device.
    events.cancelAt = 3;
    di.setApplicationInstallDelegate(&events);
    ASSERT_TRUE(di.StartAppsService());
    // The second argument is the cancel flag. The result, 2, counts only A and B.
    EXPECT_EQ(di.InstallApplicationsFromPaths(packages, &events.cancel), 2);
    EXPECT_EQ(events.events,
              (QStringList{QStringLiteral("A.ipa 1/6"), QStringLiteral("A.ipa installed"),
                           QStringLiteral("B.ipa 2/6"), QStringLiteral("B.ipa installed"),
                           QStringLiteral("C.ipa 3/6"), QStringLiteral("cancelled 2/6")}));
    QStringList ids = di.getAppIDList();
    ids.sort();
    EXPECT_EQ(ids,
              (QStringList{QStringLiteral("com.example.installed.A"),
                           QStringLiteral("com.example.installed.B")}));
    EXPECT_FALSE(QFileInfo::exists(staging))
        << "no package, partial upload or staging folder is left";
    // After the cleanup, no upload leftovers stay recorded for this device.
    EXPECT_EQ(UploadLeftovers::recorded(device().udid()), QStringList());
    di.setApplicationInstallDelegate(nullptr);
    di.StopAppsService();
}

TEST_F(AppServices, UninstallSkipsEmptyIdentifiers)
{
    device()
        .builder()
        .app(QStringLiteral("com.example.a"), app(QStringLiteral("A")))
        .app(QStringLiteral("com.example.b"), app(QStringLiteral("B")))
        .app(QStringLiteral("com.example.c"), app(QStringLiteral("C")));
    ASSERT_TRUE(device().connect());
    QELDeviceInterface& di = device().interface();
    ASSERT_TRUE(di.StartAppsService());
    // The empty QString in the middle is skipped without a device call, so two of three entries
    // are uninstalled and 2 is returned.
    EXPECT_EQ(di.UninstallApplicationsWithBundleIds(
                  {QStringLiteral("com.example.a"), QString(), QStringLiteral("com.example.c")}),
              2);
    // Exactly two Uninstall calls, in list order, confirm that the empty entry made no call.
    EXPECT_EQ(device().appCalls(),
              (QStringList{QStringLiteral("Uninstall com.example.a"),
                           QStringLiteral("Uninstall com.example.c")}));
    EXPECT_EQ(di.getAppIDList(), QStringList{QStringLiteral("com.example.b")});
    di.StopAppsService();
}

TEST_F(AppServices, TheConnectionClosesWhenTheDeviceLeaves)
{
    device().builder().app(QStringLiteral("com.example.a"), app(QStringLiteral("A")));
    ASSERT_TRUE(device().connect());
    QELDeviceInterface& di = device().interface();
    ASSERT_TRUE(di.StartAppsService());
    const QString udid = device().udid();
    // The simulated device is detached while the apps connection is open.
    device().backend().detach(udid);
    // Right after the detach, the list is already empty.
    EXPECT_TRUE(di.getAppIDList().isEmpty());
    // The connection closes asynchronously after the detach, so the test polls rather than
    // checking once.
    EXPECT_TRUE(waitUntil([&] { return !di.appsConnectionIsOpen(); }));
    di.StopAppsService();
}

} // namespace
