// Renders every page and HUD state of the shell into PNG files, so that anyone
// can look at them: orvane-screenshots <output folder>.
#include <cstdio>
#include <functional>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "AppImages.h"
#include "ExitCleanup.h"
#include "GraphicsDiskCaches.h"
#include "LocalizedStrings.h"
#include "QELDeviceDataCategoryCouldNotBeReadView.h"
#include "QELDeviceDataCategoryLoadingView.h"
#include "QELHUDView.h"
#include "QELHUDViewDelegate.h"
#include "QELImageAndTextCell.h"
#include "QELLookingForDeviceView.h"
#include "QELMediaPlayerProgressEventArgs.h"
#include "QELReadingDeviceView.h"
#include "QELReadingDeviceViewDelegate.h"
#include "StandardOutput.h"

namespace {

// The output folder, set in run before the first save builds a path from it.
QString g_output;

// Lets timers, animations and layouts settle for `ms` milliseconds.
void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    // processEvents handles events for at most 20 ms per pass, and the loop repeats until ms have
    // passed, so the wait can run a little past ms.
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Waits 450 ms for the widget to settle, then grabs it into name.png in g_output. The path is
// logged with "wrote" or "FAILED", and the result tells the caller whether the file was saved.
bool save(QWidget& widget, const QString& name)
{
    settle(450);
    const QString path = QDir(g_output).filePath(name + QStringLiteral(".png"));
    const bool ok = widget.grab().save(path);
    qInfo("%s %s", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

// A delegate whose handler does nothing, so a cancel pressed for a screenshot goes nowhere.
struct NoCancel : QELReadingDeviceViewDelegate {
    void OnReadingDeviceViewCancelRequest() override {}
};

// The same for the HUD's copy cancel.
struct NoCopyCancel : QELHUDViewDelegate {
    void OnUserCancelCopyEvent() override {}
};

QELMediaPlayerProgressEventArgs playbackTick()
{
    // 83000 of 245000 ms matches the times set below: 01:23 is 83 s elapsed, and 02:42 is the
    // remaining 162 s.
    QELMediaPlayerProgressEventArgs tick(83000, 245000);
    tick.setTrackName(QStringLiteral("Harbour Lights (Live at the Old Mill)"));
    tick.setArtist(QStringLiteral("The Lantern Keepers"));
    tick.setTimeCurrent(QStringLiteral("01:23"));
    tick.setTimeRemaining(QStringLiteral("02:42"));
    return tick;
}

// The HUD as it sits in the window's control bar.
bool saveHudStates()
{
    // Each state is set on the same HUD and saved in turn, so every file shows the changes made so
    // far. A failed save clears ok, but the remaining states are still written.
    bool ok = true;
    QWidget bar;
    bar.resize(520, 84);
    bar.setObjectName(QStringLiteral("controlBar"));
    bar.setStyleSheet(QStringLiteral("#controlBar { background: #d9d9de; }"));
    NoCopyCancel delegate;
    // The bar is the HUD's parent, so the bar deletes it when saveHudStates returns.
    auto* hud = new QELHUDView(QRect(30, 10, 460, 64), &bar);
    hud->setDelegate(&delegate);
    bar.show();
    ok &= save(bar, QStringLiteral("hud-welcome"));
    hud->setHUDInformationTopStringBottomString(QStringLiteral("Reading device contents"),
                                                QStringLiteral("Please wait…"));
    ok &= save(bar, QStringLiteral("hud-information"));
    hud->setHUDProgressIntermittentWithText(QStringLiteral("Reading the media library…"));
    ok &= save(bar, QStringLiteral("hud-progress-indeterminate"));
    hud->setHUDProgressToOfMaximumWithText(42, 100, QStringLiteral("Reading track information…"));
    ok &= save(bar, QStringLiteral("hud-progress"));
    hud->setHUDPlaybackProgress(playbackTick());
    ok &= save(bar, QStringLiteral("hud-playback"));
    hud->setPlaybackCaching(true);
    ok &= save(bar, QStringLiteral("hud-playback-caching"));
    hud->setCopyprogressWithTopLineBottomLineCurrentAndMaximum(
        L("COPYINGTOMAC"), QStringLiteral("Harbour Lights (Live at the Old Mill).m4a"), 3, 10);
    ok &= save(bar, QStringLiteral("hud-copy"));
    // Pressed while the copy progress shows, which gives the cancelling state; the delegate
    // ignores the request.
    hud->copyProgressCancelClicked();
    ok &= save(bar, QStringLiteral("hud-copy-cancelling"));
    hud->clearHUD();
    ok &= save(bar, QStringLiteral("hud-blank"));
    return ok;
}

} // namespace

namespace {

constexpr const char* kUsage =
    "usage: orvane-screenshots [OUTPUT-FOLDER]\n"
    "Renders every page and status-panel state of the window into PNG files in\n"
    "OUTPUT-FOLDER (default: screenshots). Needs a display, or QT_QPA_PLATFORM=offscreen.\n"
    "       orvane-screenshots --help | --version\n";

int run(int argc, char** argv)
{
    // Answered before the application object exists: it needs a display.
    const char* const first = argc > 1 ? argv[1] : "";
    if (argc == 2 && (qstrcmp(first, "--help") == 0 || qstrcmp(first, "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && qstrcmp(first, "--version") == 0) {
        std::printf("orvane-screenshots %s\n", ORVANE_VERSION);
        return 0;
    }
    // With no argument, first is "", so this check passes. Two or more arguments, or one starting
    // with "-" other than the help and version forms, end with status 2.
    if (argc > 2 || first[0] == '-') {
        std::fprintf(stderr, "orvane-screenshots: %s\n%s",
                     argc > 2 ? "one output folder at most" : "unknown option", kUsage);
        return 2;
    }
    GraphicsDiskCaches::turnOffWhereUnsafe();
    // The web views' engine, loaded from a module once a page is shown,
    // shares its OpenGL contexts with the application's, which must know
    // before it starts.
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    // The first argument, read in the local encoding, names the folder; without one, the folder is
    // screenshots in the working directory.
    g_output = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(g_output);
    // ok gathers the result of every save, so one failed file makes the exit status 1 while the
    // others are still written.
    bool ok = true;

    // The main window's content area, as the application delegate fills it.
    QWidget window;
    window.resize(900, 560);
    window.setWindowTitle(L("APPNAME"));
    window.show();

    QELLookingForDeviceView looking;
    // Each page is put into the window and the other views are removed, so every picture shows
    // that page alone.
    looking.addToSuperview(&window);
    looking.removeAllOtherSubViews();
    ok &= save(window, QStringLiteral("looking-for-device"));
    settle(5200); // the help link appears after 5 s
    ok &= save(window, QStringLiteral("looking-for-device-help"));
    // The passcode box and then the trust box are shown on the same page, with a save after each.
    looking.showEnterPasscodeBox(true);
    ok &= save(window, QStringLiteral("looking-for-device-passcode"));
    looking.showTrustDeviceBox(true);
    ok &= save(window, QStringLiteral("looking-for-device-trust"));

    NoCancel delegate;
    QELReadingDeviceView reading;
    reading.setDelegate(&delegate);
    reading.addToSuperview(&window);
    reading.removeAllOtherSubViews();
    reading.setDeviceImage(
        AppImages::pixmap(QStringLiteral("device-generic"), QSize(128, 128), &reading));
    reading.setDeviceTypeString(QStringLiteral("iPhone"));
    reading.setProgressText(L("READINGDEVICECONTENTS"));
    ok &= save(window, QStringLiteral("reading-device"));
    reading.setPlaylistName(QStringLiteral("Summer Road Trip"));
    ok &= save(window, QStringLiteral("reading-device-playlist"));
    // The cancel click goes to NoCancel, which does nothing, so the picture shows only the view's
    // own response to it.
    reading.buttonCancelClicked();
    ok &= save(window, QStringLiteral("reading-device-cancelling"));

    // The pages a backup-derived category shows while it loads and when its
    // data could not be read.
    QELDeviceDataCategoryLoadingView loading(window.rect());
    loading.addToSuperview(&window);
    loading.removeAllOtherSubViews();
    ok &= save(window, QStringLiteral("category-loading"));
    QELDeviceDataCategoryCouldNotBeReadView couldNotBeRead(window.rect());
    couldNotBeRead.addToSuperview(&window);
    couldNotBeRead.removeAllOtherSubViews();
    ok &= save(window, QStringLiteral("category-could-not-be-read"));

    // The HUD states are saved in their own bar widget, not in the window.
    ok &= saveHudStates();
    return ok ? 0 : 1;
}

} // namespace

// StandardOutput::guard runs before anything else, and the status run returns passes through
// StandardOutput::finish before it becomes the exit status.
int main(int argc, char** argv)
{
    StandardOutput::guard();
    // A stop (Ctrl+C, a closed pipe) says so in one line.
    ExitCleanup::install("orvane-screenshots", ExitCleanup::Signals::TerminalAndBrokenPipe);
    return StandardOutput::finish("orvane-screenshots", run(argc, argv));
}
