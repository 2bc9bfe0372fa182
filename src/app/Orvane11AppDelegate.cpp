// SPDX-License-Identifier: GPL-3.0-or-later
// The application delegate's start-up, its pages and the shutdown; the device
// read is in Orvane11AppDelegateRead.cpp, the control bar, sheets and menus in
// Orvane11AppDelegateControlBar.cpp.
#include "Orvane11AppDelegate.h"

#include <algorithm>
#include <chrono>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStorageInfo>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "AppSheets.h"
#include "Clock.h"
#include "DeviceFarewell.h"
#include "DeviceService.h"
#include "ExitCleanup.h"
#include "FolderMediaLibraryHost.h"
#include "HandOver.h"
#include "LocalizedStrings.h"
#include "Locations.h"
#include "Log.h"
#include "MusicLibraryHostServices.h"
#include "QELDeviceCategoryContentView.h"
#include "QELDeviceContentView.h"
#include "QELDeviceImageArtworkDBReader.h"
#include "QELDeviceImageLibraryReader.h"
#include "QELDeviceImageMediaLibraryArtworkDBReader.h"
#include "QELDeviceInterface.h"
#include "QELDeviceInterfacePlayerSource.h"
#include "QELDeviceMediaLibrary.h"
#include "QELHUDView.h"
#include "QELITunesLibrary.h"
#include "QELLookingForDeviceView.h"
#include "QELMediaPlayer.h"
#include "QELMediaPlayerBackend.h"
#include "QELOrvanePreferencesWindowsController.h"
#include "QELPagedView.h"
#include "QELPreferences.h"
#include "QELReadingDeviceView.h"
#include "QELUpdateChecker.h"
#include "QuitAfterCopies.h"
#include "ReadStallWatch.h"
#include "RunningJobs.h"

namespace {
#ifdef Q_OS_LINUX
constexpr bool kLinux = true;
#else
constexpr bool kLinux = false;
#endif

// Cancels the copy of the category shown for a quit, the panel saying it is
// stopping while the copy ends, as after the panel's own cancel.
void cancelShownCopy(Orvane11AppDelegate& app)
{
    QELHUDView* hud = app.hudView();
    if (hud && hud->currentPage() == hud->copyProgressView())
        hud->copyProgressCancelClicked();
    else
        app.OnUserCancelCopyEvent();
}
} // namespace

Orvane11AppDelegate::Environment Orvane11AppDelegate::defaultEnvironment()
{
    Environment env;
    env.mediaLibraryHost =
        std::make_shared<FolderMediaLibraryHost>(QString(), musicLibraryHostServices());
    env.makeDeviceInterface = [] { return QELDeviceInterface::create(); };
    env.startDetached = [](const QString& program, const QStringList& arguments) {
        if (!QProcess::startDetached(program, arguments))
            qCInfo(lcOrvane).noquote() << "Could not start" << program;
    };
    env.makeArtworkReader =
        [](ArtworkDatabase kind, const QString& folder,
           const QString& name) -> std::shared_ptr<QELDeviceImageLibraryReader> {
        const QString store = QStringLiteral("artwork.db");
        if (kind == ArtworkDatabase::MediaLibrary)
            return QELDeviceImageMediaLibraryArtworkDBReader::create(folder, name, store);
        return QELDeviceImageArtworkDBReader::create(folder, name, store);
    };
    env.checkForUpdatesOnStartUp = [] { return QELPreferences::checkForUpdatesOnStartUp(); };
    env.ejectIPodOnExit = [] { return QELPreferences::ejectIPodOnExit(); };
    env.makeUpdateChecker = [](QObject* parent) { return new QELUpdateChecker(parent); };
    env.ejectVolume = [](const QString& path) {
        if (path.isEmpty())
            return;
        // udisks unmounts and powers off the device of a mounted volume.
        const QString device = QString::fromLocal8Bit(QStorageInfo(path).device());
        if (!device.isEmpty())
            QProcess::startDetached(QStringLiteral("udisksctl"),
                                    {QStringLiteral("unmount"), QStringLiteral("-b"), device});
    };
    env.openUrl = HandOver::openWithDesktop;
    env.deviceServiceRunning = [] { return DeviceService::isRunning(); };
    env.makeMediaPlayer = [](QELDeviceInterface* device, QObject* parent) {
        return new QELMediaPlayer(std::make_shared<QELDeviceInterfacePlayerSource>(device), nullptr,
                                  parent);
    };
    // exit(), not quit(): a quit is a request that a window still shown
    // (another top-level window) can refuse, and the window has already said
    // goodbye to the device when the loop is ended.
    env.endEventLoop = [] { QCoreApplication::exit(0); };
    return env;
}

Orvane11AppDelegate::Orvane11AppDelegate(QMainWindow* window, Environment environment,
                                         QObject* parent)
    : QObject(parent)
    , m_env(std::move(environment))
    , m_window(window)
{
    buildWindow();
    // Made before any read: the read workers note their progress on it.
    m_readWatch = new ReadStallWatch([this] { checkReadProgress(); }, this);
    m_quitAfterCopies =
        new QuitAfterCopies({[this] { return askQuitDuringCopy(); },
                             [this] { cancelShownCopy(*this); }, [this] { menuQuitClicked(); },
                             [this](const QStringList& undone) { tellUndoneAtQuit(undone); }},
                            this, m_env.cancelGraceMs);
}

Orvane11AppDelegate::~Orvane11AppDelegate()
{
    m_quitting.store(true);
    // The farewell thread uses the device interface: it ends first. (A device
    // that hangs keeps it for the library's time-out; the application's main
    // ends the process before that.)
    if (m_farewell)
        m_farewell->wait();
    if (m_deviceInterface) {
        m_deviceInterface->shutdown();
        m_deviceInterface->setDelegate(nullptr);
    }
    {
        std::lock_guard<std::mutex> lock(m_runningMutex);
        if (m_runningMediaLibrary)
            m_runningMediaLibrary->cancel();
    }
    if (m_itunesLibrary)
        m_itunesLibrary->stop();
    joinWorkers();
    // What may outlive this object no longer reports to it: the window's
    // pages and status panel (the window outlives this object), and the
    // libraries, which the views and their copies share, to this object or
    // to the read's relay that goes with it.
    if (m_hudView)
        m_hudView->setDelegate(nullptr);
    if (m_readingDeviceView)
        m_readingDeviceView->setDelegate(nullptr);
    if (m_itunesLibrary)
        m_itunesLibrary->setDelegate(nullptr);
    if (m_mediaLibrary)
        m_mediaLibrary->setDelegate(nullptr);
    if (m_imageLibrary)
        m_imageLibrary->setDelegate(nullptr);
    // The player and the preferences window report to this object: they go first.
    if (m_mediaPlayer) {
        m_mediaPlayer->setDelegate(nullptr);
        delete m_mediaPlayer.data();
    }
    if (m_preferencesWindow) {
        m_preferencesWindow->setDelegate(nullptr);
        delete m_preferencesWindow.data();
    }
    // The category views' workers read the device through its interface,
    // which goes with this object: the views (which join their workers) go
    // first, also when the window that holds them outlives this object.
    if (m_deviceContentView)
        delete m_deviceContentView.data();
    // Pages outside the window have no parent.
    for (QPointer<QELPagedView> page : {QPointer<QELPagedView>(m_iTunesIsRunningView),
                                        QPointer<QELPagedView>(m_lookingForDeviceView),
                                        QPointer<QELPagedView>(m_readingDeviceView),
                                        QPointer<QELPagedView>(m_deviceContentView)}) {
        if (page && !page->parent())
            delete page.data();
    }
}

QMainWindow* Orvane11AppDelegate::window() const { return m_window.data(); }
QWidget* Orvane11AppDelegate::mainContentView() const { return m_mainContentView.data(); }
QELPagedView* Orvane11AppDelegate::iTunesIsRunningView() const
{
    return m_iTunesIsRunningView.data();
}
QELLookingForDeviceView* Orvane11AppDelegate::lookingForDeviceView() const
{
    return m_lookingForDeviceView.data();
}
QELReadingDeviceView* Orvane11AppDelegate::readingDeviceView() const
{
    return m_readingDeviceView.data();
}
QELDeviceContentView* Orvane11AppDelegate::deviceContentView() const
{
    return m_deviceContentView.data();
}
QELHUDView* Orvane11AppDelegate::hudView() const { return m_hudView.data(); }
QELUpdateChecker* Orvane11AppDelegate::updateChecker() const { return m_updateChecker.data(); }

void Orvane11AppDelegate::buildWindow()
{
    if (!m_window)
        return;
    auto* central = new QWidget(m_window);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QWidget* controlBar = buildControlBar(central);
    m_mainContentView = new QWidget(central);
    m_mainContentView->setObjectName(QStringLiteral("mainContentView"));
    layout->addWidget(controlBar);
    layout->addWidget(m_mainContentView, 1);
    m_window->setCentralWidget(central);
    buildMenus();
    buildSheets();
    buildITunesRunningPage();
}

void Orvane11AppDelegate::buildITunesRunningPage()
{
    auto* page = new QELPagedView(m_mainContentView->rect());
    auto* top = new QWidget;
    auto* layout = new QVBoxLayout(top);
    layout->addStretch(1);
    auto* title = new QLabel(L("ITUNESRUNNING"), top);
    QFont titleFont = title->font();
    titleFont.setPixelSize(22);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    auto* detail = new QLabel(L("ITUNESRUNNINGDETAIL"), top);
    detail->setAlignment(Qt::AlignCenter);
    detail->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(detail);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* closeITunes = new QPushButton(L("ITUNESRUNNINGCLOSE"), top);
    closeITunes->setObjectName(QStringLiteral("closeITunesButton"));
    auto* cont = new QPushButton(L("ITUNESRUNNINGCONTINUE"), top);
    cont->setObjectName(QStringLiteral("continueButton"));
    auto* quit = new QPushButton(L("ITUNESRUNNINGQUIT"), top);
    quit->setObjectName(QStringLiteral("quitButton"));
    for (QPushButton* b : {closeITunes, cont, quit})
        buttons->addWidget(b);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addStretch(2);
    page->setLayout(new QVBoxLayout);
    page->layout()->setContentsMargins(0, 0, 0, 0);
    page->layout()->addWidget(top);
    connect(closeITunes, &QPushButton::clicked, this,
            [this] { iTunesRunningCloseITunesButtonClicked(); });
    connect(cont, &QPushButton::clicked, this, [this] { iTunesRunningContinueButtonClicked(); });
    connect(quit, &QPushButton::clicked, this, [this] { iTunesRunningExitOrvaneButtonClicked(); });
    m_iTunesIsRunningView = page;
}

void Orvane11AppDelegate::applicationDidFinishLaunching()
{
    // 1. Where the music application has a helper that grabs the device, it is
    // stopped; Linux has no such helper, and nothing is run.
    if (!kLinux && m_env.startDetached)
        m_env.startDetached(QStringLiteral("/usr/bin/killall"), {QStringLiteral("iTunesHelper")});
    // 2. The main window's close reaches the shutdown; the HUD reports here.
    if (m_window)
        m_window->installEventFilter(this);
    if (m_hudView)
        m_hudView->setDelegate(this);
    // 3. The computer's music library index; read during each device read.
    m_itunesLibrary = std::make_shared<QELITunesLibrary>(m_env.mediaLibraryHost);
    m_itunesLibrary->setDelegate(this);
    // 4.
    _removeTemporaryFiles();
    // 5.
    if (m_env.mediaLibraryHost && m_env.mediaLibraryHost->isRunning()) {
        m_iTunesIsRunningView->setIsOpaque(true);
        for (QWidget* page : QELPagedView::subviewsOf(m_mainContentView))
            page->setParent(nullptr);
        m_iTunesIsRunningView->addToSuperview(m_mainContentView);
    } else {
        _startLookingForDevice();
    }
    // 6. The maker publishes a version file for other systems only: on Linux
    // the package manager brings new versions, and nothing is asked unless a
    // host of the user's own is set.
    try {
        if (QELUpdateChecker::checksAreAvailable() && m_env.checkForUpdatesOnStartUp
            && m_env.checkForUpdatesOnStartUp() && m_env.makeUpdateChecker) {
            m_updateChecker = m_env.makeUpdateChecker(this);
            if (m_updateChecker) {
                m_updateChecker->setDelegate(this);
                m_updateChecker->startCheckingForUpdate();
            }
        }
    } catch (const std::exception& e) {
        qCWarning(lcOrvane) << "Update check not started:" << e.what();
    }
}

void Orvane11AppDelegate::_startLookingForDevice()
{
    if (m_deviceInterface)
        return; // detection runs once per run
    if (!m_lookingForDeviceView)
        m_lookingForDeviceView = new QELLookingForDeviceView(m_mainContentView->rect());
    m_lookingForDeviceView->addToSuperview(m_mainContentView);
    m_lookingForDeviceView->showDefaultInstructions(true);
    m_lookingForDeviceView->setDeviceServiceRunning(!m_env.deviceServiceRunning
                                                    || m_env.deviceServiceRunning());
    setHUDInformation(L("LOOKINGFORDEVICE"), QString());
    m_deviceInterface = m_env.makeDeviceInterface ? m_env.makeDeviceInterface() : nullptr;
    if (!m_deviceInterface)
        return;
    if (m_env.deviceServiceRunning) {
        m_deviceServiceTimer = new QTimer(this);
        connect(m_deviceServiceTimer, &QTimer::timeout, this, [this] {
            if (m_lookingForDeviceView && !m_quitting.load())
                m_lookingForDeviceView->setDeviceServiceRunning(m_env.deviceServiceRunning());
        });
        m_deviceServiceTimer->start(Clock::scaledMs(2000));
    }
    connect(m_lookingForDeviceView, &QELLookingForDeviceView::tryAgainClicked, this, [this] {
        if (m_deviceInterface)
            m_deviceInterface->retryPairing();
        m_lookingForDeviceView->showTrustDeviceBox(true);
        setHUDInformation(L("TRUSTDEVICE"), QString());
    });
    connect(m_lookingForDeviceView, &QELLookingForDeviceView::tryConnectingAgainClicked, this,
            [this] {
                m_lookingForDeviceView->setConnectionFailure(QString());
                setHUDInformation(L("LOOKINGFORDEVICE"), QString());
                // Asking the device runs on the interface's own worker.
                if (m_deviceInterface)
                    m_deviceInterface->retryConnection();
            });
    m_deviceInterface->setDelegate(this);
    m_deviceInterface->BeginDeviceConnectionDetect();
}

// --- The kept end of a copy ---

void Orvane11AppDelegate::OnCopyEnded(const QString& topLine, const QString& bottomLine,
                                      const QString& folder)
{
    m_keptCopyEnd.emplace(topLine, bottomLine, folder,
                          m_deviceInterface ? m_deviceInterface->uploadLeftoversDevice()
                                            : QString());
    showKeptCopyEnd();
}

void Orvane11AppDelegate::OnCopyEndAmended(const QString& topLine, const QString& bottomLine)
{
    // The end kept through the device's departure, and shown again at its
    // next content page, says it too; with none kept (a copy started since,
    // or the end already shown again), the panel says it alone.
    if (!m_keptCopyEnd) {
        setHUDInformation(topLine, bottomLine);
        return;
    }
    m_keptCopyEnd->amend(topLine, bottomLine);
    showKeptCopyEnd();
}

void Orvane11AppDelegate::OnCopyEndAmendedForDevice(const QString& device, const QString& topLine,
                                                    const QString& bottomLine)
{
    if (device.isEmpty()) {
        OnCopyEndAmended(topLine, bottomLine);
        return;
    }
    qCInfo(lcOrvane).noquote() << "Kept for the device until its next content page:" << topLine;
    m_keptNotes.keep(device, topLine, bottomLine);
    showKeptCopyEnd(true);
}

QString Orvane11AppDelegate::connectedDevice() const
{
    return m_deviceInterface && m_deviceInterface->isValidDeviceConnected()
        ? m_deviceInterface->connectedDeviceIdentity()
        : QString();
}

void Orvane11AppDelegate::showKeptCopyEnd(bool withNotes)
{
    const bool notes = withNotes && !m_keptNotes.isEmpty();
    if (!m_keptCopyEnd) {
        if (notes) {
            const auto [top, bottom] = m_keptNotes.over(QString(), QString());
            setHUDInformation(top, bottom);
        }
        return;
    }
    // The device's connection may have removed the partial file it speaks of.
    if (m_keptCopyEnd->followRemoval() && m_sheets && m_sheets->copyCompleteNotCopiedLabel())
        m_sheets->copyCompleteNotCopiedLabel()->setText(
            m_keptCopyEnd->followed(m_sheets->copyCompleteNotCopiedLabel()->text()));
    const auto [top, bottom] = notes
        ? m_keptNotes.over(m_keptCopyEnd->top(), m_keptCopyEnd->bottom())
        : std::pair(m_keptCopyEnd->top(), m_keptCopyEnd->bottom());
    if (m_keptCopyEnd->folder().isEmpty())
        setHUDInformation(top, bottom);
    else
        OnCopyEndedInFolder(top, bottom, m_keptCopyEnd->folder());
}

void Orvane11AppDelegate::_removeTemporaryFiles()
{
    if (Locations::temporaryFolder().isEmpty())
        return;
    if (!Locations::emptyTemporaryFolder())
        qCInfo(lcOrvane) << "Some temporary files could not be removed";
}

void Orvane11AppDelegate::iTunesRunningCloseITunesButtonClicked()
{
    m_keepITunesOpen = false;
    if (!m_env.mediaLibraryHost || !m_env.mediaLibraryHost->isRunning())
        return;
    if (!m_env.mediaLibraryHost->quit())
        return;
    m_iTunesIsRunningView->close();
    _startLookingForDevice();
}

void Orvane11AppDelegate::iTunesRunningContinueButtonClicked()
{
    m_keepITunesOpen = true;
    m_iTunesIsRunningView->close();
    _startLookingForDevice();
}

void Orvane11AppDelegate::iTunesRunningExitOrvaneButtonClicked()
{
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

bool Orvane11AppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Close) {
        if (!m_quitAfterCopies->quitConfirmed() && !mayQuitNow()) {
            event->ignore();
            return true;
        }
        windowWillClose();
    }
    return QObject::eventFilter(watched, event);
}

bool Orvane11AppDelegate::mayQuitNow()
{
    return m_windowWillCloseCalled || m_quitAfterCopies->mayQuitNow();
}

Orvane11AppDelegate::QuitDuringCopy Orvane11AppDelegate::askQuitDuringCopy()
{
    if (m_quitCancelsCopies)
        return QuitDuringCopy::CancelThenQuit;
    if (m_env.askQuitDuringCopy)
        return m_env.askQuitDuringCopy();
    // The box lives on the heap: the window that parents it may go while it is
    // open, and takes the box with it.
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Question, L("APPNAME"), QString(),
                                                QMessageBox::NoButton, m_window);
    QPushButton* finish = box->addButton(L("QUITAFTERCOPY"), QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(L("CANCELCOPYANDQUIT"), QMessageBox::DestructiveRole);
    box->addButton(L("CANCEL"), QMessageBox::RejectRole);
    box->setDefaultButton(finish);
    // The question names what is still running, and follows it while it is
    // open: a copy; once the copies have ended, the work after their end
    // (the copy history, written to the device), which cannot be cancelled;
    // once all has ended (done, or cut short by the device's departure), it
    // says so, and Quit quits at once.
    const auto follow = [box, finish, cancel] {
        const RunningJobs& jobs = RunningJobs::instance();
        const QStringList endWork = jobs.endWorkRunning();
        if (jobs.count() == 0) {
            box->setText(L("QUITCOPYENDED"));
            finish->setText(L("QUITNOW"));
            cancel->hide();
        } else if (jobs.copyCount() == 0 && !endWork.isEmpty()) {
            box->setText(L("QUITDURINGENDWORK").arg(endWork.join(QLatin1Char(' '))));
            cancel->setText(L("QUITWITHOUTWAITING"));
        } else {
            box->setText(L("QUITDURINGCOPY"));
        }
    };
    const QMetaObject::Connection watch =
        connect(&RunningJobs::instance(), &RunningJobs::countChanged, box, follow);
    follow();
    box->exec();
    disconnect(watch);
    if (!box)
        return QuitDuringCopy::Stay;
    const QAbstractButton* clicked = box->clickedButton();
    const QuitDuringCopy answer = clicked == finish ? QuitDuringCopy::FinishThenQuit
        : clicked == cancel                         ? QuitDuringCopy::CancelThenQuit
                                                    : QuitDuringCopy::Stay;
    delete box;
    return answer;
}

void Orvane11AppDelegate::tellUndoneAtQuit(const QStringList& undone)
{
    if (m_env.tellUndoneAtQuit) {
        m_env.tellUndoneAtQuit(undone);
        return;
    }
    // After a signal nobody may be there to answer: the log (the quit's own
    // caller reads it) says it.
    if (m_quitCancelsCopies || !m_window)
        return;
    setHUDInformation(undone.value(0), undone.mid(1).join(QLatin1Char(' ')));
    QPointer<QMessageBox> box =
        new QMessageBox(QMessageBox::Warning, L("APPNAME"), undone.join(QLatin1Char('\n')),
                        QMessageBox::Ok, m_window);
    box->exec();
    delete box;
}

void Orvane11AppDelegate::windowWillClose()
{
    if (m_windowWillCloseCalled)
        return;
    m_windowWillCloseCalled = true;
    m_quitting.store(true);
    qCInfo(lcOrvane) << "The window closes";
    if (m_deviceInterface) {
        if (!m_keepITunesOpen && m_env.mediaLibraryHost) {
            try {
                if (m_env.mediaLibraryHost->isRunning())
                    m_env.mediaLibraryHost->quit();
                // Bounded: a music application that does not quit leaves it
                // running rather than freezing the window for ever.
                int waited = 0;
                while (m_env.mediaLibraryHost->isRunning()
                       && waited < m_env.iTunesQuitWaitLimitMs) {
                    Clock::sleepFor(Clock::Milliseconds(1000));
                    waited += 1000;
                }
                if (m_env.mediaLibraryHost->isRunning())
                    qCWarning(lcOrvane) << "The music application did not quit; leaving it running";
            } catch (const std::exception& e) {
                qCWarning(lcOrvane) << "Quitting the music application failed:" << e.what();
            }
        }
        m_deviceInterface->setDelegate(nullptr);
        // Only a disk-mode iPod is ejected; with none ever connected there is no path.
        const QString basePath = m_deviceInterface->standardDeviceBasePath();
        const bool eject = m_deviceInterface->connectedDeviceOperatingSystem() != 1
            && !basePath.isEmpty() && m_env.ejectIPodOnExit && m_env.ejectIPodOnExit()
            && m_env.ejectVolume;
        // Nothing here waits on the device: its preferences go back, and
        // detection ends, on a thread of their own. What a device that hangs
        // does not take now goes back at its next connection, which puts the
        // saved original back first.
        m_farewell = std::make_unique<DeviceFarewell>([device = m_deviceInterface.get()] {
            device->restoreITunesPreferences();
            device->shutdown();
        });
        if (eject) {
            // A disk-mode iPod is a local volume: it is let go before it is ejected.
            m_farewell->waitUntil(shutdownDeadline());
            m_env.ejectVolume(basePath);
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_runningMutex);
        if (m_runningMediaLibrary)
            m_runningMediaLibrary->cancel();
    }
    if (m_itunesLibrary)
        m_itunesLibrary->stop();
    // A read worker inside a device call that hangs is not waited for.
    const auto deadline = shutdownDeadline();
    if (m_farewell)
        m_farewell->waitUntil(deadline);
    m_workers.waitUntilIdle(deadline);
    if (shutdownComplete()) {
        joinWorkers();
        qCInfo(lcOrvane) << "The window closed; the device was told goodbye";
    } else {
        qCWarning(lcOrvane) << "The window closed while the device or a copy did not answer; "
                               "the program ends without waiting for it";
    }
    _removeTemporaryFiles();
    // The folder is this process's alone: it goes with it (one kept by a file
    // that could not be removed goes at a later start, as a killed run's does).
    if (const QString folder = Locations::temporaryFolder();
        !folder.isEmpty() && QDir().rmdir(folder))
        ExitCleanup::forget(folder);
    QTimer::singleShot(0, qApp, [end = m_env.endEventLoop] {
        if (end)
            end();
        else
            QCoreApplication::quit();
    });
}

std::chrono::steady_clock::time_point Orvane11AppDelegate::shutdownDeadline() const
{
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(m_env.shutdownWaitMs);
    // After Cancel Copy and Quit the process ends within its limit, with a
    // margin for the tear-down that follows.
    if (const auto limit = m_quitAfterCopies->quitDeadline())
        deadline = std::min(deadline, *limit - std::chrono::milliseconds(kTearDownMarginMs));
    return deadline;
}

bool Orvane11AppDelegate::shutdownComplete() const
{
    if (m_farewell && !m_farewell->finished())
        return false;
    // Jobs the quit went ahead without still have workers: nothing joins them.
    if (m_quitAfterCopies->jobsAbandoned() && RunningJobs::instance().count() > 0)
        return false;
    return m_workers.runningCount() == 0;
}

void Orvane11AppDelegate::startWorker(std::function<void()> body)
{
    m_workers.start(std::move(body));
}

void Orvane11AppDelegate::joinWorkers() { m_workers.joinAll(); }
