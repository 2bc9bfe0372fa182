// A device that hangs while the application reads it or closes: the
// application over its real device backend (libimobiledevice) and the fake
// device, which holds back the reply of one kind of request as a busy phone
// or a bad cable does.
#include <csignal>
#include <iostream>
#include <mutex>

#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>

#include "AppDelegateFixture.h"
#include "CategoryViews.h"
#include "Clock.h"
#include "ClockScale.h"
#include "FakeDevice.h"
#include "FakeUsbmuxd.h"
#include "LocalizedStrings.h"
#include "QELHUDView.h"
#include "QELLookingForDeviceView.h"
#include "RealMobileDevice.h"

namespace {

// The warnings logged while it lives, from any thread.
class WarningCapture {
public:
    WarningCapture()
    {
        // Only this test's lines: an earlier test's capture left its own.
        {
            std::lock_guard lock(s_mutex);
            s_lines.clear();
        }
        s_previous = qInstallMessageHandler(&WarningCapture::handle);
    }
    ~WarningCapture() { qInstallMessageHandler(s_previous); }
    QStringList lines()
    {
        std::lock_guard lock(s_mutex);
        return s_lines;
    }
    bool logged(const QString& part) { return !lines().filter(part).isEmpty(); }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        {
            std::lock_guard lock(s_mutex);
            s_lines << text;
        }
        if (s_previous && type != QtDebugMsg && type != QtInfoMsg)
            s_previous(type, context, text);
    }
    static inline std::mutex s_mutex;
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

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

// Whatever request the device leaves unanswered, the close returns, with
// the reply still held, and leaves the process free to end; once the device
// answers again, the threads that waited for it end too. (The program's
// clock runs at real speed here: none of its time-outs, 30 s and more, can
// give the call up before the close, so only the close's own bound ends it.)
TEST_P(CloseDuringStall, TheCloseDoesNotWaitForTheDevice)
{
    const StallCase& c = GetParam();
    ClockScale realTime(1.0);
    WarningCapture log;
    m_device->stallReplies(c.service, FakeDevice::kUntilReleased, QString::fromLatin1(c.request));
    launchOverTheFake();
    m_mux.attach(m_device.get());
    ASSERT_TRUE(waitUntil([&] { return m_device->heldReplies(c.service) > 0; },
                          std::chrono::milliseconds(120000)))
        << "the device was never asked " << c.request;

    QElapsedTimer closing;
    closing.start();
    m_delegate->windowWillClose();
    std::cout << "[ close    ] " << c.name << ": the close took " << closing.elapsed() << " ms\n";
    // The close came back while the device still held its reply, and no
    // time-out of the program's let the call go first: it did not wait for it.
    EXPECT_GT(m_device->heldReplies(c.service), 0);
    EXPECT_FALSE(log.logged(QStringLiteral("got no answer within")))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(log.logged(QStringLiteral("did not answer in time")))
        << log.lines().join(QLatin1Char('\n')).toStdString();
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
// anew once it answers. (The clock runs slower here, so that the read's own
// time-out, six times the wait for Cancel, cannot end the read before it.)
TEST_F(StalledDevice, AStalledReadOffersCancelThenTryAgain)
{
    ClockScale slower(0.5);
    WarningCapture log;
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
    const QString stopped = L("NAMEDDEVICESTOPPEDANSWERING").arg(QStringLiteral("Test iPhone"));
    EXPECT_EQ(page->currentStatusTextField()->text(), stopped);
    EXPECT_EQ(m_delegate->hudView()->informationTopLine()->text(), stopped);
    EXPECT_TRUE(page->buttonCancel()->isHidden());
    // Said by the cancel, not by a time-out.
    EXPECT_FALSE(log.logged(QStringLiteral("got no answer within")))
        << log.lines().join(QLatin1Char('\n')).toStdString();

    // The device answers again: the late reply ends the abandoned read, and
    // Try Again reads the device to its content page.
    m_device->releaseReplies();
    page->tryAgainButton()->click();
    EXPECT_TRUE(page->tryAgainButton()->isHidden());
    EXPECT_NE(waitForContentPage(), nullptr);
}

// The text of the music page, once the content page shows the music.
QString musicPageText(QELDeviceContentView* page)
{
    auto* text = page ? page->findChild<QLabel*>(QStringLiteral("noMusicFoundText")) : nullptr;
    return text && text->isVisible() ? text->text() : QString();
}

struct ReadStallCase {
    const char* name;
    // How many reads of the media library the device leaves unanswered (0: every one).
    int heldReads;
    bool tracksRead;
};

void PrintTo(const ReadStallCase& c, std::ostream* os) { *os << c.name; }

class ReadStall : public StalledDevice,
                  public ::testing::WithParamInterface<ReadStallCase> {};

// A read of the media library that gets no answer is asked again once on a
// new connection: a device that hung once is read to its tracks; one that
// hangs for good ends on the device, named, having stopped answering, with
// Try Again, in the page and the status panel, and never on an empty music
// page.
TEST_P(ReadStall, ARereadOnANewConnectionThenTheTruth)
{
    const ReadStallCase& c = GetParam();
    m_device->setValue(QStringLiteral("DeviceName"), QStringLiteral("Ada's iPhone"));
    m_device->stallReplies(FakeDevice::Service::Afc, FakeDevice::kUntilReleased,
                           QStringLiteral("FileRead"), c.heldReads);
    WarningCapture log;
    launchOverTheFake();
    m_mux.attach(m_device.get());
    QELReadingDeviceView* page = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        page = m_delegate->readingDeviceView();
        return m_delegate->contentPageShowCount() > 0
            || (page && !page->tryAgainButton()->isHidden());
    }));
    // Whatever the device held back, the read was asked again on another connection.
    EXPECT_TRUE(log.logged(QStringLiteral("got no answer within 30 s")))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    if (c.tracksRead) {
        QELDeviceContentView* content = waitForContentPage();
        ASSERT_NE(content, nullptr);
        ASSERT_NE(m_delegate->mediaLibrary(), nullptr);
        EXPECT_EQ(m_delegate->mediaLibrary()->getAllTracks().size(), 3);
        // The music page lists the tracks once it has taken them.
        EXPECT_TRUE(waitUntil([&] { return musicPageText(content).isEmpty(); }))
            << musicPageText(content).toStdString();
        return;
    }
    const QString stopped = L("NAMEDDEVICESTOPPEDANSWERING").arg(QStringLiteral("Ada's iPhone"));
    EXPECT_EQ(shownPage(), page);
    EXPECT_EQ(page->currentStatusTextField()->text(), stopped);
    EXPECT_EQ(m_delegate->hudView()->informationTopLine()->text(), stopped);
    EXPECT_TRUE(log.logged(QStringLiteral("on a new connection either")));
    // Still the truth a while later: no empty music page comes.
    QElapsedTimer later;
    later.start();
    while (later.elapsed() < Clock::scaled(Clock::Milliseconds(40000)).count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(m_delegate->contentPageShowCount(), 0);
    EXPECT_EQ(page->currentStatusTextField()->text(), stopped);
}

INSTANTIATE_TEST_SUITE_P(Reads, ReadStall,
                         ::testing::Values(ReadStallCase{"TheDeviceHangsOnce", 1, true},
                                           ReadStallCase{"TheDeviceHangsForGood", 0, false}),
                         [](const ::testing::TestParamInfo<ReadStallCase>& info) {
                             return std::string(info.param.name);
                         });

// Try Again after a read that hangs starts the new read at once, on a new
// connection: the call the old read waits in is given up, not waited for.
// (The clock runs at real speed here, so that the call's time-out, 30 s, is
// far beyond anything the new read takes.)
TEST_F(StalledDevice, TryAgainDoesNotWaitForTheHungCall)
{
    ClockScale realTime(1.0);
    WarningCapture log;
    m_device->stallReplies(FakeDevice::Service::Afc, FakeDevice::kUntilReleased,
                           QStringLiteral("FileRead"), 1);
    launchOverTheFake();
    m_mux.attach(m_device.get());
    ASSERT_TRUE(waitUntil([&] { return m_device->heldReplies(FakeDevice::Service::Afc) > 0; }));
    QELReadingDeviceView* page = m_delegate->readingDeviceView();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !page->buttonCancel()->isHidden(); }));
    page->buttonCancel()->click();
    ASSERT_TRUE(waitUntil([&] { return !page->tryAgainButton()->isHidden(); }));

    QElapsedTimer sinceTryAgain;
    sinceTryAgain.start();
    page->tryAgainButton()->click();
    QELDeviceContentView* content = waitForContentPage();
    const qint64 tookMs = sinceTryAgain.elapsed();
    std::cout << "[ read     ] Try Again to the content page: " << tookMs << " ms\n";
    ASSERT_NE(content, nullptr);
    // The content page came while the old call was still held and before
    // its own time-out gave it up.
    EXPECT_EQ(m_device->heldReplies(FakeDevice::Service::Afc), 1);
    EXPECT_FALSE(log.logged(QStringLiteral("got no answer within")))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    ASSERT_NE(m_delegate->mediaLibrary(), nullptr);
    EXPECT_EQ(m_delegate->mediaLibrary()->getAllTracks().size(), 3);
}

// A device that does not answer when it arrives: the window says within 10 s
// that a device was found and does not answer yet, and by 60 s that it did
// not answer, with Try Again; the log calls it a time-out. (The clock runs
// slower here, so that the first notice cannot be passed over by the second
// on a busy machine.)
TEST_F(StalledDevice, ADeviceSilentAtItsArrivalIsSaidSoInTime)
{
    ClockScale slower(0.1);
    m_device->stallReplies(FakeDevice::Service::Lockdown, FakeDevice::kUntilReleased,
                           QStringLiteral("GetValue DeviceClass"));
    WarningCapture log;
    launchOverTheFake();
    QELLookingForDeviceView* page = m_delegate->lookingForDeviceView();
    ASSERT_NE(page, nullptr);
    QElapsedTimer sinceArrival;
    sinceArrival.start();
    m_mux.attach(m_device.get());

    ASSERT_TRUE(waitUntil(
        [&] { return page->connectionFailureNotice()->text() == L("DEVICENOTANSWERINGYET"); }));
    const qint64 yetMs = sinceArrival.elapsed();
    EXPECT_EQ(m_delegate->hudView()->informationTopLine()->text(), L("DEVICENOTANSWERINGYET"));
    EXPECT_TRUE(page->tryConnectingAgainButton()->isHidden());

    ASSERT_TRUE(waitUntil(
        [&] { return page->connectionFailureNotice()->text() == L("DEVICENOTANSWERING"); }));
    const qint64 gaveUpMs = sinceArrival.elapsed();
    std::cout << "[ arrival  ] not answering yet after " << yetMs << " ms, did not answer after "
              << gaveUpMs << " ms\n";
    const auto nominal = [](int ms) { return Clock::scaled(Clock::Milliseconds(ms)).count(); };
    EXPECT_GE(yetMs, nominal(10000));
    EXPECT_LT(yetMs, nominal(60000));
    EXPECT_GE(gaveUpMs, nominal(60000));
    EXPECT_LT(gaveUpMs, nominal(90000));
    EXPECT_FALSE(page->tryConnectingAgainButton()->isHidden());
    EXPECT_EQ(m_delegate->hudView()->informationBottomLine()->text(), L("DEVICENOTANSWERING"));
    EXPECT_TRUE(log.logged(QStringLiteral("did not answer in time")))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(log.logged(QStringLiteral("refused")));
}

// The program itself, closed while its device hangs, ends without waiting
// for it. The window closes only once the fake device holds the reply back
// (the test quits the program then, with a SIGTERM, which closes the window
// as Quit does), and the reply is held until the test ends: the program ends
// with the call still unanswered, before any time-out of its own (30 s and
// more on the program's real-time clock) gave the call up.
TEST_P(CloseDuringStall, TheProgramEndsWithoutWaitingForTheDevice)
{
    const StallCase& c = GetParam();
    m_device->stallReplies(c.service, FakeDevice::kUntilReleased, QString::fromLatin1(c.request));
    m_mux.attach(m_device.get());
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("ORVANE_QUIT_AFTER_MS"));
    environment.remove(QStringLiteral("ORVANE_SIMULATED_DEVICES"));
    environment.remove(QStringLiteral("ORVANE_DEMO_FALLBACK"));
    environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(ORVANE_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted());

    // Limits against a hang alone, far beyond what any step takes.
    constexpr qint64 kHangLimitMs = 120000;
    QByteArray output;
    const auto readWhile = [&](const std::function<bool()>& going) {
        QElapsedTimer limit;
        limit.start();
        while (going() && program.state() != QProcess::NotRunning
               && limit.elapsed() < kHangLimitMs) {
            program.waitForReadyRead(20);
            output += program.readAll();
        }
        output += program.readAll();
    };
    readWhile([&] { return m_device->heldReplies(c.service) == 0; });
    const bool held = m_device->heldReplies(c.service) > 0;
    if (held)
        ::kill(pid_t(program.processId()), SIGTERM);
    QElapsedTimer sinceClose;
    sinceClose.start();
    readWhile([] { return true; });
    const bool ended = program.state() == QProcess::NotRunning;
    if (!ended) {
        program.kill();
        program.waitForFinished();
    }
    output += program.readAll();
    ASSERT_TRUE(held) << "the device was never asked " << c.request << "\n" << output.toStdString();
    std::cout << "[ close    ] the program, " << c.name << ": ended " << sinceClose.elapsed()
              << " ms after the close\n";
    ASSERT_TRUE(ended) << "the program did not end after its close\n" << output.toStdString();
    EXPECT_TRUE(output.contains("The window closes")) << output.toStdString();
    // The reply never came: the program left the call behind and said so.
    EXPECT_GT(m_device->heldReplies(c.service), 0);
    EXPECT_TRUE(output.contains("the program ends without waiting for it")) << output.toStdString();
    // No time-out of the program's own let the call go before the end.
    EXPECT_FALSE(output.contains("got no answer within")) << output.toStdString();
    EXPECT_FALSE(output.contains("did not answer in time")) << output.toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(program.exitCode(), 0) << output.toStdString();
}

} // namespace
