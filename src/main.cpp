#include <cstdio>

#include <QApplication>
#include <QIcon>
#include <QTimer>

#include "AllocatorSettings.h"
#include "AppCommandLine.h"
#include "ExitCleanup.h"
#include "GraphicsDiskCaches.h"
#include "Locations.h"
#include "Orvane11AppDelegate.h"
#include "ProgramEnd.h"
#include "QELMainWindow.h"
#include "ThreadCheck.h"

int main(int argc, char* argv[])
{
    // Before any thread: frame copies and job buffers freed go back to the
    // system instead of piling up as free heap, job after job.
    AllocatorSettings::handLargeBlocksBack();
    // Answered before QApplication exists: it needs a display, and --help or
    // --version must work on a terminal without one.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const AppCommandLine::Result commandLine =
        AppCommandLine::parse(arguments, QStringLiteral(ORVANE_VERSION));
    if (commandLine.action != AppCommandLine::Action::Run) {
        std::fputs(commandLine.text.toLocal8Bit().constData(),
                   commandLine.action == AppCommandLine::Action::Refuse ? stderr : stdout);
        return commandLine.exitCode;
    }

    // Before any thread starts: Ctrl+C, a SIGTERM or a closed terminal
    // removes the decrypted copies of device files in the temporary folder,
    // as a quit does. Those a killed orvane-inspect left go now.
    ExitCleanup::install("orvane", ExitCleanup::Signals::Terminal);
    if (const QString temporary = Locations::temporaryFolder(); !temporary.isEmpty())
        ExitCleanup::removeOnSignal(temporary);
    ExitCleanup::noteThisRun();
    ExitCleanup::removeAbandonedRunFolders();

    // A full cache disk would otherwise end the process inside a repaint.
    GraphicsDiskCaches::turnOffWhereUnsafe();
    // The web views' engine, loaded from a module once a page is shown,
    // shares its OpenGL contexts with the application's, which must know
    // before it starts.
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Made before the application and the window, so it outlives them.
    ProgramEnd end;
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Orvane"));
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    // The desktop entry's name: the desktop finds the window's icon and entry by it.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.orvane.Orvane"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.orvane.Orvane"),
                                                 QIcon(QStringLiteral(":/images/orvane.svg"))));

    QELMainWindow window;
    window.restoreRememberedGeometry();
    Orvane11AppDelegate delegate(&window, Orvane11AppDelegate::defaultEnvironment());
    // From now on a SIGTERM, Ctrl+C or a closed terminal quits as Quit does:
    // the copies are cancelled and take their partial files with them.
    delegate.quitOnTerminalSignals();
    window.show();
#ifndef QT_NO_DEBUG
    // Debug builds stop at a blocking read on the GUI thread, once there is a window to freeze.
    ThreadCheck::setEnabled(true);
#endif
    QTimer::singleShot(0, &delegate, &Orvane11AppDelegate::applicationDidFinishLaunching);

    // For smoke tests: close the window (which runs the shutdown) after the
    // given number of milliseconds.
    const int quitAfter = qEnvironmentVariableIntValue("ORVANE_QUIT_AFTER_MS");
    if (quitAfter > 0)
        QTimer::singleShot(quitAfter, &window, &QWidget::close);
    const int code = app.exec();
    // No temporary file of a copy outlives the program in the user's folders,
    // not even one a copy that did not stop was writing; the note of those
    // folders goes only once no worker is left to write there (else the next
    // start looks again).
    ExitCleanup::removeOwnTemporaries(delegate.shutdownComplete());
    // What had to be said to the device was tried at the close, and the rest
    // happens at its next connection; a worker still in a call is not waited for.
    return end.finish(code, delegate.shutdownComplete());
}
