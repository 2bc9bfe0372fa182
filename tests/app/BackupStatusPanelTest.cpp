// SPDX-License-Identifier: GPL-3.0-or-later
// While a backup runs, the status panel says what the backup page says, and
// the device's passcode prompt is logged when it comes and when it goes.
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>

#include "CategoryViews.h"
#include "IPodFramework.h"
#include "LocalizedStrings.h"
#include "QELBackupNoticePage.h"
#include "QELDeviceBackup.h"
#include "QELDeviceContentView.h"
#include "QELDeviceContentViewDelegate.h"
#include "QELDeviceInterface.h"
#include "SimulatedMobileDevice.h"

namespace {

// The messages logged while it lives, from any thread.
class LogCapture {
public:
    // The lines are static and shared by every capture, so the constructor clears them under the
    // lock before installing the handler; each loop iteration in the test makes a new capture, so
    // its "size() == 1" checks count only that run's messages.
    LogCapture()
    {
        {
            std::lock_guard lock(s_mutex);
            s_lines.clear();
        }
        // The handler installed before this one is kept so the destructor can put it back.
        s_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(s_previous); }
    QStringList lines()
    {
        // Returns a copy taken under the lock, so callers can filter it while worker threads keep
        // logging.
        std::lock_guard lock(s_mutex);
        return s_lines;
    }

private:
    // Records every message whatever its type and passes none on to the previous handler.
    static void handle(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        std::lock_guard lock(s_mutex);
        s_lines << text;
    }
    // Static because qInstallMessageHandler takes a plain function pointer, which cannot reach an
    // instance.
    static inline std::mutex s_mutex;
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

// What the page tells the application for the status panel.
class PanelRecorder : public QELDeviceContentViewDelegate {
public:
    void OnCopyToITunesFunctionalityAvailableNotification(bool) override {}
    void OnBackUpFunctionalityAvailableNotification(bool) override {}
    void OnMediaPlaybackFunctionalityAvailableNotification(bool) override {}
    void OnSearchFunctionalityAvailableNotification(bool) override {}
    void OnSearchPlaceholderTextNotification(const QString&) override {}
    // Appends every notice, so said.last() is the panel's current text, and an empty string means
    // the panel was cleared.
    void OnBackupStatusNotification(const QString& text) override { said << text; }
    QStringList said;
};

class BackupStatusPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_device = std::make_unique<QELDeviceInterface>(
            std::make_shared<SimulatedMobileDevice>(),
            std::make_shared<IPodFramework>(IPodFramework::Options{false, false, {}}));
        QELDeviceInformation info;
        info.setDeviceType(2);
        info.setDeviceId(m_udid);
        info.setIOSVersion(QStringLiteral("17.2"));
        info.setDeviceName(QStringLiteral("Anna’s iPhone"));
        m_device->setDeviceInformation(info);
        m_page =
            std::make_unique<QELDeviceContentView>(QRect(0, 0, 900, 560), info, m_device.get());
        QELDeviceContentView::BackupServices services;
        // Hands the page the fixture's own backup object, so finish() can mark that same object as
        // performed.
        services.makeBackup = [this] { return m_backup; };
        // Tags the backup with the device id and reports success at once, so no real backup runs.
        services.performBackup = [](QELDeviceBackup& backup, const QString& deviceID) {
            backup.setDeviceUID(deviceID);
            return true;
        };
        services.testPassword = [](const QString&, const QString&) {
            return QELDeviceContentView::PasswordTestResult::WrongPassword;
        };
        // No category view is built, so selecting a category in the test shows the backup progress
        // view instead.
        services.makeView = [](int, const QRect&, QELDeviceInterface*) {
            return static_cast<QELDeviceCategoryContentView*>(nullptr);
        };
        services.openUrl = [](const QUrl&) { return true; };
        m_page->setBackupServices(services);
        // Set before show(), so the recorder receives the first status notice.
        m_page->setDelegate(&m_panel, nullptr);
        m_page->show();
    }

    // The backup object's notices and end, as they come: on its worker thread.
    void prompt(bool shown)
    {
        // The event is raised on a separate thread and joined, so the captured references stay
        // valid. processEvents() then delivers anything the page queued to this thread before the
        // checks run.
        std::thread worker([&] { m_page->OnDeviceBackupPasscodePromptEvent(m_udid, shown); });
        worker.join();
        QCoreApplication::processEvents();
    }
    void finish(bool successfull, bool locked)
    {
        QELDeviceBackupCompleteArguments arguments(successfull, false);
        arguments.setLocked(locked);
        arguments.setDeviceID(m_udid);
        // Only a successful run marks the backup as performed; the locked run leaves it unset.
        if (successfull)
            m_backup->setHasBackUpBeenPerformed(true);
        std::thread worker([&] { m_page->OnDeviceBackupCompleteEvent(arguments); });
        worker.join();
        QCoreApplication::processEvents();
    }
    QString pageTitle() const { return m_page->deviceBackUpProgressView()->titleLabel()->text(); }

    // This id is given both to the device information and to every event, so the page matches
    // events to its own device.
    const QString m_udid = QStringLiteral("panel-phone");
    std::unique_ptr<QELDeviceInterface> m_device;
    std::shared_ptr<QELDeviceBackup> m_backup = std::make_shared<QELDeviceBackup>();
    PanelRecorder m_panel;
    // Declared last so it is destroyed first, before m_device and m_panel, which it holds raw
    // pointers to.
    std::unique_ptr<QELDeviceContentView> m_page;
};

} // namespace

// The panel follows the page through a run, prompt included, and is cleared
// at the run's end, however it ends.
TEST_F(BackupStatusPanel, ThePanelSaysWhatThePageSaysAndNothingOnceTheRunEnded)
{
    // Both runs share one fixture: success with Messages first, then the locked device with
    // Contacts.
    for (const bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds ? "the backup succeeds" : "the device stays locked");
        m_panel.said.clear();
        LogCapture log;
        ASSERT_TRUE(
            m_page->selectCategory(succeeds ? CategoryViews::Messages : CategoryViews::Contacts));
        ASSERT_FALSE(m_panel.said.isEmpty());
        EXPECT_EQ(m_panel.said.last(), pageTitle());
        EXPECT_EQ(m_panel.said.last(), L("BACKINGUPDEVICE"));

        prompt(true);
        // The prompt names the device type, "iPhone", not the device name given in SetUp.
        EXPECT_EQ(pageTitle(), L("BACKUPENTERPASSCODE").arg(QStringLiteral("iPhone")));
        EXPECT_EQ(m_panel.said.last(), pageTitle());
        // Logged when it came, not once the run ended.
        EXPECT_EQ(log.lines().filter(QStringLiteral("asks for its passcode to allow")).size(), 1)
            << log.lines().join(QLatin1Char('\n')).toStdString();

        prompt(false);
        EXPECT_EQ(m_panel.said.last(), L("BACKINGUPDEVICE"));
        EXPECT_EQ(log.lines().filter(QStringLiteral("no longer asks for its passcode")).size(), 1);

        finish(succeeds, !succeeds);
        // Either ending sends an empty string, which clears the panel.
        EXPECT_EQ(m_panel.said.last(), QString());
        // Resets the page so the next iteration can select a category and start again.
        m_page->ResetAllContentViews();
    }
}
