// SPDX-License-Identifier: GPL-3.0-or-later
// orvane-stuck-reader-quit teardown|static: the window and its delegate as
// the program makes them, with a reader whose worker is inside a call that
// never returns (a read walking a damaged file for hours), joined by an
// object of main's tear-down or by a static object's destructor. The window
// closes as soon as the program has started; the process must then end.
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include "Orvane11AppDelegate.h"
#include "ProgramEnd.h"
#include "QELDeviceInterface.h"
#include "WorkerThreads.h"

namespace {

// A worker inside a call that never returns; its owner joins it when destroyed.
class StuckReader {
public:
    StuckReader()
    {
        m_workers.start([] {
            std::mutex mutex;
            std::condition_variable never;
            std::unique_lock lock(mutex);
            never.wait(lock, [] { return false; });
        });
    }

private:
    WorkerThreads m_workers{QStringLiteral("A stuck reader")};
};

} // namespace

int main(int argc, char* argv[])
{
    const bool staticReader = argc == 2 && std::strcmp(argv[1], "static") == 0;
    if (argc != 2 || (!staticReader && std::strcmp(argv[1], "teardown") != 0)) {
        std::fputs("usage: orvane-stuck-reader-quit teardown|static\n", stderr);
        return 2;
    }
    ProgramEnd end;
    QApplication app(argc, argv);
    QMainWindow window;
    Orvane11AppDelegate::Environment env = Orvane11AppDelegate::defaultEnvironment();
    env.makeDeviceInterface = [] { return std::unique_ptr<QELDeviceInterface>(); };
    env.checkForUpdatesOnStartUp = [] { return false; };
    env.startDetached = [](const QString&, const QStringList&) {};
    Orvane11AppDelegate delegate(&window, env);
    std::optional<StuckReader> tornDown;
    if (staticReader)
        static StuckReader reader;
    else
        tornDown.emplace();
    window.show();
    QTimer::singleShot(0, &delegate, &Orvane11AppDelegate::applicationDidFinishLaunching);
    QTimer::singleShot(0, &window, &QWidget::close);
    const int code = app.exec();
    std::fputs("the window closed\n", stdout);
    std::fflush(stdout);
    return end.finish(code, delegate.shutdownComplete());
}
