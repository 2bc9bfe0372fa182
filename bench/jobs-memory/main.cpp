// SPDX-License-Identifier: GPL-3.0-or-later
// bench_jobs_memory [--rounds N] [--categories LIST] [OPTIONS] [DEVICE-FOLDER]: one
// window with the demo device (made afresh when no folder is given), and N
// rounds of Copy to Computer, one job for each category of LIST (view types,
// comma-separated; by default messages, contacts, notes, calendars, call log
// and voicemail) into a folder that is removed after the job. Prints the
// resident memory of each round: its maximum, its end, and what each
// category's job added. After the first rounds the maxima should stay level.
// --trim hands the allocator's free memory back after each job (to tell
// memory kept by the program from memory the allocator keeps);
// --window WxH sizes the window (1200x800 by default);
// --folder-dialog answers the folder dialog instead of replacing it;
// --allocator-as-is leaves glibc's allocator as it comes instead of setting
// it as the program does (AllocatorSettings);
// --leave-at-end ends the process after the last round without tearing the
// window down, so that a heap profiler (heaptrack) shows what the jobs kept
// as leaked. Not a test.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMainWindow>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include "AllocatorSettings.h"
#include "EventLoop.h"
#include "IPodFramework.h"
#include "Orvane11AppDelegate.h"
#include "QELDeviceCategoryContentView.h"
#include "QELDeviceContentView.h"
#include "QELDeviceInterface.h"
#include "RunningJobs.h"
#include "SimulatedMobileDevice.h"

namespace {

// The resident set of this process, in bytes.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().simplified().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// The allocator's heap: what the program holds, and what it freed that the
// allocator keeps instead of handing it back.
struct HeapFigures {
    qint64 inUse;
    qint64 free;
};
HeapFigures heapFigures()
{
    const struct mallinfo2 info = mallinfo2();
    return {qint64(info.uordblks + info.hblkhd), qint64(info.fordblks)};
}

double mib(qint64 bytes) { return double(bytes) / (1024.0 * 1024.0); }

struct Category {
    int viewType;
    const char* name;
    // The list whose rows show that the view has read its data; the items
    // of a copy of views that copy only a selection are selected in it.
    const char* list;
    bool selectAll;
};

const std::vector<Category>& categories()
{
    static const std::vector<Category> all = {
        {7, "messages", "outlineViewConversations", true},
        {4, "contacts", "contactsList", false},
        {6, "notes", "tableView", true},
        {5, "calendars", "calendarList", false},
        {11, "call log", "participantList", false},
        {8, "voicemail", "contactsTableView", false},
        {3, "photos", "imageBrowserView", false},
    };
    return all;
}

// Tracks the largest resident set seen while the event loop runs.
struct Peak {
    qint64 max = 0;
    void sample() { max = std::max(max, residentBytes()); }
};

bool runSampling(Peak& peak, const std::function<bool()>& done, int ms)
{
    return runEventsUntil(
        [&] {
            peak.sample();
            return done();
        },
        ms);
}

// Answers the dialogs a copy opens as the user would: the notes' options
// with the choices they come with, the folder dialog with `folder`. Stops
// once the folder dialog was answered or `done` is set (the job ended).
void answerDialogsSoon(const QString& folder, const std::shared_ptr<bool>& done)
{
    QTimer::singleShot(20, [folder, done] {
        if (*done)
            return;
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (auto* panel = qobject_cast<QFileDialog*>(dialog)) {
            panel->selectFile(folder);
            static_cast<QDialog*>(panel)->accept();
            return;
        }
        if (dialog)
            dialog->accept();
        answerDialogsSoon(folder, done);
    });
}

int run(int argc, char** argv)
{
    // As the program does, unless the allocator's own rule is to be measured.
    bool allocatorAsIs = false;
    for (int i = 1; i < argc; ++i)
        allocatorAsIs = allocatorAsIs || qstrcmp(argv[i], "--allocator-as-is") == 0;
    if (!allocatorAsIs)
        AllocatorSettings::handLargeBlocksBack();
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Orvane"));
    QApplication::setApplicationName(QStringLiteral("OrvaneBench"));
    QStandardPaths::setTestModeEnabled(true);
    QSettings().clear();

    int rounds = 10;
    bool trim = false;
    bool folderDialog = false;
    bool leaveAtEnd = false;
    QSize windowSize(1200, 800);
    QList<int> chosen = {7, 4, 6, 5, 11, 8};
    QString deviceFolder;
    const QStringList arguments = QApplication::arguments().mid(1);
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--rounds") && i + 1 < arguments.size()) {
            rounds = arguments.at(++i).toInt();
        } else if (argument == QLatin1String("--categories") && i + 1 < arguments.size()) {
            chosen.clear();
            for (const QString& type : arguments.at(++i).split(QLatin1Char(',')))
                chosen << type.toInt();
        } else if (argument == QLatin1String("--folder-dialog")) {
            folderDialog = true;
        } else if (argument == QLatin1String("--leave-at-end")) {
            leaveAtEnd = true;
        } else if (argument == QLatin1String("--window") && i + 1 < arguments.size()) {
            const QStringList size = arguments.at(++i).split(QLatin1Char('x'));
            windowSize = QSize(size.value(0).toInt(), size.value(1).toInt());
        } else if (argument == QLatin1String("--allocator-as-is")) {
        } else if (argument == QLatin1String("--trim")) {
            trim = true;
        } else if (!argument.startsWith(QLatin1Char('-'))) {
            deviceFolder = argument;
        } else {
            std::fprintf(stderr,
                         "usage: bench_jobs_memory [--rounds N] [--categories 7,4,...] "
                         "[--window WxH] [--folder-dialog] [--allocator-as-is] [--trim] "
                         "[--leave-at-end] "
                         "[DEVICE-FOLDER]\n");
            return 2;
        }
    }

    QTemporaryDir work;
    if (deviceFolder.isEmpty()) {
        deviceFolder = work.path() + QStringLiteral("/device");
        QProcess tool;
        tool.start(QStringLiteral(ORVANE_DEMO_DEVICE_TOOL), {deviceFolder});
        if (!tool.waitForFinished(300000) || tool.exitCode() != 0) {
            std::fprintf(stderr, "the demo device was not made: %s\n",
                         tool.readAllStandardError().constData());
            return 1;
        }
    }
    // The backup tool finds the device through the environment.
    qputenv("ORVANE_SIMULATED_DEVICES", QFile::encodeName(QDir(deviceFolder).absolutePath()));
    auto simulator = std::make_shared<SimulatedMobileDevice>();
    auto iPods = std::make_shared<IPodFramework>(IPodFramework::Options{false, false, {}});
    Orvane11AppDelegate::Environment env = Orvane11AppDelegate::defaultEnvironment();
    env.makeDeviceInterface = [&] {
        return std::make_unique<QELDeviceInterface>(simulator, iPods);
    };
    env.checkForUpdatesOnStartUp = [] { return false; };
    env.startDetached = [](const QString&, const QStringList&) {};
    env.openUrl = [](const QUrl&) { return true; };

    QMainWindow window;
    window.resize(windowSize);
    Orvane11AppDelegate delegate(&window, env);
    window.show();
    delegate.applicationDidFinishLaunching();
    simulator->attach(deviceFolder);
    if (!runEventsUntil([&] { return delegate.contentPageShowCount() > 0; }, 120000)) {
        std::fprintf(stderr, "the device's content page did not show\n");
        return 1;
    }
    QELDeviceContentView* page = delegate.deviceContentView();

    int jobsEnded = 0;
    QObject::connect(&RunningJobs::instance(), &RunningJobs::allEnded, [&] { ++jobsEnded; });

    std::printf("round  max MiB  end MiB  heap used  heap free");
    for (int type : chosen)
        for (const Category& c : categories())
            if (c.viewType == type)
                std::printf("  %9.9s", c.name);
    std::printf("   (a category's column: what its job added, MiB)\n");
    std::fflush(stdout);

    std::vector<qint64> maxima;
    for (int round = 1; round <= rounds; ++round) {
        Peak peak;
        std::vector<double> added;
        for (int type : chosen) {
            const auto found = std::find_if(categories().begin(), categories().end(),
                                            [&](const Category& c) { return c.viewType == type; });
            if (found == categories().end()) {
                std::fprintf(stderr, "no category of view type %d here\n", type);
                return 2;
            }
            const Category& category = *found;
            const qint64 before = residentBytes();
            page->selectCategory(category.viewType);
            QAbstractItemView* list = nullptr;
            const bool shown = runSampling(
                peak,
                [&] {
                    QELDeviceCategoryContentView* view = page->cachedView(category.viewType);
                    list = view ? view->findChild<QAbstractItemView*>(QLatin1String(category.list))
                                : nullptr;
                    return list && list->isVisible() && list->model()->rowCount() > 0
                        && view->answers(QELDeviceCategoryContentView::Copy);
                },
                180000);
            if (!shown) {
                std::fprintf(stderr, "the %s view did not show its items\n", category.name);
                return 1;
            }
            QELDeviceCategoryContentView* view = page->cachedView(category.viewType);
            if (category.selectAll) {
                list->setFocus();
                list->selectAll();
            }
            auto folder = std::make_unique<QTemporaryDir>(work.path() + QStringLiteral("/copy"));
            const QString path = folder->path();
            if (!folderDialog)
                view->setFolderChooser([path](QWidget*) { return path; });
            const int endsBefore = jobsEnded;
            const auto jobEnded = std::make_shared<bool>(false);
            answerDialogsSoon(path, jobEnded);
            delegate.CopyToMacClicked();
            if (!runSampling(
                    peak, [&] { return jobsEnded > endsBefore; }, 300000)) {
                std::fprintf(stderr, "the %s copy did not end\n", category.name);
                return 1;
            }
            *jobEnded = true;
            // The end's own events, and the sheet it may show.
            runSampling(
                peak, [] { return false; }, 50);
            if (QDialog* sheet = delegate.copyCompleteView(); sheet && sheet->isVisible())
                delegate.copyCompleteViewCloseButtonClicked();
            folder.reset();
            if (trim)
                malloc_trim(0);
            peak.sample();
            added.push_back(mib(residentBytes() - before));
        }
        maxima.push_back(peak.max);
        const HeapFigures heap = heapFigures();
        std::printf("%5d  %7.1f  %7.1f  %9.1f  %9.1f", round, mib(peak.max), mib(residentBytes()),
                    mib(heap.inUse), mib(heap.free));
        for (double a : added)
            std::printf("  %+9.2f", a);
        std::printf("\n");
        std::fflush(stdout);
    }
    if (maxima.size() >= 4) {
        const qint64 warm = maxima.at(1);
        std::printf("jobs: %d; round maxima after the first round: %.1f -> %.1f MiB (%+.2f MiB a "
                    "job)\n",
                    rounds * int(chosen.size()), mib(warm), mib(maxima.back()),
                    mib(maxima.back() - warm) / double((rounds - 2) * int(chosen.size())));
    }
    // What is still allocated now is what the jobs kept: a heap profiler
    // reads it as leaked when nothing is torn down.
    if (leaveAtEnd) {
        std::fflush(stdout);
        work.remove();
        _exit(0);
    }
    window.close();
    runEventsUntil([] { return false; }, 200);
    return 0;
}

} // namespace

int main(int argc, char** argv) { return run(argc, argv); }
