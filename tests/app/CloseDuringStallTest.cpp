// A device that hangs while the application reads it or closes: the
// application over its real device backend (libimobiledevice) and the fake
// device, which holds back the reply of one kind of request as a busy phone
// or a bad cable does.
#include <iostream>

#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>

#include "AppDelegateFixture.h"
#include "FakeDevice.h"
#include "FakeUsbmuxd.h"
#include "LocalizedStrings.h"
#include "QELHUDView.h"
#include "RealMobileDevice.h"

namespace {

struct StallCase {
    const char* name;
    FakeDevice::Service service;
    const char* request;
};

void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

class StalledDevice : public AppDelegateFixture {
protected:
    void SetUp() override
    {
        AppDelegateFixture::SetUp();
        const QString root = m_dir.path() + QStringLiteral("/afc");
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/iTunes_Control/iTunes")));
        QFile library(root + QStringLiteral("/iTunes_Control/iTunes/MediaLibrary.sqlitedb"));
        ASSERT_TRUE(library.open(QIODevice::WriteOnly));
        library.write(mediaLibraryBytes(m_dir.path(), 3));
        library.close();
        m_device = std::make_unique<FakeDevice>(root);
        ASSERT_TRUE(m_mux.start());
    }

    void TearDown() override
    {
        // The device answers again: everything held ends, then the delegate goes.
        m_mux.stop();
        AppDelegateFixture::TearDown();
    }

    void launchOverTheFake()
    {
        Orvane11AppDelegate::Environment env = environment();
        // The shutdown's bound on its wait for the device, shortened here.
        env.shutdownWaitMs = 100;
        env.makeDeviceInterface = [] {
            return std::make_unique<QELDeviceInterface>(
                std::make_shared<RealMobileDevice>(),
                std::make_shared<IPodFramework>(IPodFramework::Options{false, false, {}}));
        };
        m_window = std::make_unique<QMainWindow>();
        m_delegate = std::make_unique<Orvane11AppDelegate>(m_window.get(), env);
        m_window->show();
        m_delegate->applicationDidFinishLaunching();
    }

    std::unique_ptr<FakeDevice> m_device;
    FakeUsbmuxd m_mux;
};

class CloseDuringStall : public StalledDevice,
                         public ::testing::WithParamInterface<StallCase> {};

// Whatever request the device leaves unanswered, the close returns at once
// and leaves the process free to end; once the device answers again, the
// threads that waited for it end too.
TEST_P(CloseDuringStall, TheCloseDoesNotWaitForTheDevice)
{
    const StallCase& c = GetParam();
    m_device->stallReplies(c.service, FakeDevice::kUntilReleased, QString::fromLatin1(c.request));
    launchOverTheFake();
    m_mux.attach(m_device.get());
    ASSERT_TRUE(waitUntil([&] { return m_device->heldReplies(c.service) > 0; }))
        << "the device was never asked " << c.request;

    QElapsedTimer closing;
    closing.start();
    m_delegate->windowWillClose();
    const qint64 closeMs = closing.elapsed();
    std::cout << "[ close    ] " << c.name << ": the close took " << closeMs << " ms\n";
    EXPECT_LT(closeMs, 2000);
    // The held call keeps its thread: the program's main ends the process
    // without joining it.
    EXPECT_FALSE(m_delegate->shutdownComplete());

    m_device->releaseReplies();
    EXPECT_TRUE(waitUntil([&] { return m_delegate->shutdownComplete(); }));
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, CloseDuringStall,
    ::testing::Values(StallCase{"AnswersItsArrival", FakeDevice::Service::Lockdown,
                                "GetValue DeviceClass"},
                      StallCase{"StartsTheSession", FakeDevice::Service::Lockdown, "StartSession"},
                      StallCase{"AnswersFileInformation", FakeDevice::Service::Afc, "GetFileInfo"},
                      StallCase{"ReadsAFile", FakeDevice::Service::Afc, "FileRead"}),
    [](const ::testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });

// A read that makes no progress offers Cancel after 5 s; cancelling it says
// that the device stopped answering, with Try Again, which reads the device
// anew once it answers.
TEST_F(StalledDevice, AStalledReadOffersCancelThenTryAgain)
{
    m_device->stallReplies(FakeDevice::Service::Afc, FakeDevice::kUntilReleased,
                           QStringLiteral("FileRead"));
    launchOverTheFake();
    m_mux.attach(m_device.get());
    ASSERT_TRUE(waitUntil([&] { return m_device->heldReplies(FakeDevice::Service::Afc) > 0; }));
    QELReadingDeviceView* page = m_delegate->readingDeviceView();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !page->buttonCancel()->isHidden(); }));
    EXPECT_EQ(shownPage(), page);

    page->buttonCancel()->click();
    ASSERT_TRUE(waitUntil([&] { return !page->tryAgainButton()->isHidden(); }));
    EXPECT_EQ(page->currentStatusTextField()->text(), L("DEVICESTOPPEDANSWERING"));
    EXPECT_EQ(m_delegate->hudView()->informationTopLine()->text(), L("DEVICESTOPPEDANSWERING"));
    EXPECT_TRUE(page->buttonCancel()->isHidden());

    // The device answers again: the late reply ends the abandoned read, and
    // Try Again reads the device to its content page.
    m_device->releaseReplies();
    page->tryAgainButton()->click();
    EXPECT_TRUE(page->tryAgainButton()->isHidden());
    EXPECT_NE(waitForContentPage(), nullptr);
}

// The program itself, closed while its device hangs, ends within 2 s of the
// close: its window closes after a fixed time (ORVANE_QUIT_AFTER_MS), by which
// the fake device holds the reply back.
TEST_P(CloseDuringStall, TheProgramEndsWithinTwoSecondsOfTheClose)
{
    const StallCase& c = GetParam();
    m_device->stallReplies(c.service, FakeDevice::kUntilReleased, QString::fromLatin1(c.request));
    m_mux.attach(m_device.get());
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("ORVANE_QUIT_AFTER_MS"), QStringLiteral("6000"));
    environment.remove(QStringLiteral("ORVANE_SIMULATED_DEVICES"));
    environment.remove(QStringLiteral("ORVANE_DEMO_FALLBACK"));
    environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(ORVANE_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted());

    QByteArray output;
    QElapsedTimer sinceClose;
    bool heldAtClose = false;
    QElapsedTimer limit;
    limit.start();
    while (program.state() != QProcess::NotRunning && limit.elapsed() < 60000) {
        program.waitForReadyRead(20);
        output += program.readAll();
        if (!sinceClose.isValid() && output.contains("The window closes")) {
            sinceClose.start();
            heldAtClose = m_device->heldReplies(c.service) > 0;
        }
    }
    output += program.readAll();
    if (program.state() != QProcess::NotRunning) {
        program.kill();
        program.waitForFinished();
    }
    ASSERT_TRUE(sinceClose.isValid()) << output.toStdString();
    const qint64 closeMs = sinceClose.elapsed();
    std::cout << "[ close    ] the program, " << c.name << ": ended " << closeMs
              << " ms after the close\n";
    EXPECT_TRUE(heldAtClose) << "the device was not holding a reply at the close\n"
                             << output.toStdString();
    EXPECT_LT(closeMs, 2000) << output.toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output.toStdString();
}

} // namespace
