// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>

#include "AppControlBar.h"
#include "DeviceLibraryFiles.h"
#include "DeviceMediaLibraryReadCompleteArguments.h"
#include "HandOver.h"
#include "KeptCopyEnd.h"
#include "KeptDeviceNotes.h"
#include "QELDeviceCategoryContentViewDelegate.h"
#include "QELDeviceConnectivityArguments.h"
#include "QELDeviceConnectivityDelegate.h"
#include "QELDeviceContentViewDelegate.h"
#include "QELDeviceImageLibraryEventProtocol.h"
#include "QELDeviceInformation.h"
#include "QELDeviceMediaLibraryEventsProtocol.h"
#include "QELHUDViewDelegate.h"
#include "QELITunesLibraryDelegate.h"
#include "QELMediaPlayerDelegate.h"
#include "QELOrvanePreferencesDelegate.h"
#include "QELReadingDeviceViewDelegate.h"
#include "QELUpdateCheckerDelegate.h"
#include "QuitAfterCopies.h"
#include "WorkerThreads.h"

class AppSheets;
class DeviceFarewell;
class MediaLibraryHost;
class QCheckBox;
class QDialog;
class QELDeviceCategoryContentView;
class QELDeviceContentView;
class QELDeviceImageLibraryReader;
class QELDeviceInterface;
class QELDeviceMediaLibrary;
class QELHUDView;
class QELITunesLibrary;
class QELImageButton;
class QELLookingForDeviceView;
class QELMediaPlayer;
class QELOrvanePreferencesWindowsController;
class QELPagedView;
class QELReadingDeviceView;
class QELUpdateChecker;
class ReadStallWatch;
class QLabel;
class QLineEdit;
class QMainWindow;
class QPushButton;
class QTimer;
class QToolButton;
class QUrl;
class QWidget;

// The application delegate: start-up and shutdown, the device events and the
// device read flow, the HUD reports, the preview player and the menu
// commands. Its parts are classes of their own: the control bar and its
// routing (AppControlBar), the sheets (AppSheets), the quit during a copy
// (QuitAfterCopies), the copies of a read (DeviceLibraryFiles), the read's
// progress watch (ReadStallWatch) and the farewell to the device
// (DeviceFarewell). It owns the device interface, the libraries of the
// connected device and the pages of the main window. Main thread, except the event entry points,
// which move each event to the main thread.
//
// Every read belongs to one connection: a read generation, changed by every
// usable connection and every disconnection, is checked at each step on the
// main thread, so a read of a device that left never shows its content, and
// a new read waits for the previous one (cancelled) to end before it touches
// the temporary folder.
class Orvane11AppDelegate : public QObject,
                            public QELDeviceConnectivityDelegate,
                            public QELDeviceMediaLibraryEventsProtocol,
                            public QELDeviceCategoryContentViewDelegate,
                            public QELDeviceContentViewDelegate,
                            public QELDeviceImageLibraryEventProtocol,
                            public QELHUDViewDelegate,
                            public QELMediaPlayerDelegate,
                            public QELOrvanePreferencesDelegate,
                            public QELITunesLibraryDelegate,
                            public QELUpdateCheckerDelegate,
                            public QELReadingDeviceViewDelegate {
    Q_OBJECT
public:
    using ArtworkDatabase = DeviceLibraryFiles::ArtworkDatabase;
    // What the user chose when quitting during a copy.
    using QuitDuringCopy = QuitAfterCopies::Choice;

    // What the delegate reaches outside the program; tests replace parts.
    // The shutdown's wait for a device that does not answer (real ms).
    static constexpr int kShutdownWaitMs = 1000;
    // What the shutdown leaves, of a cancel-and-quit's limit, to the tear-down
    // after the event loop (main ends the process if that takes longer).
    static constexpr int kTearDownMarginMs = 950;
    struct Environment {
        std::shared_ptr<MediaLibraryHost> mediaLibraryHost;
        std::function<std::unique_ptr<QELDeviceInterface>()> makeDeviceInterface;
        // Starts a child process that nothing waits for.
        std::function<void(const QString& program, const QStringList& arguments)> startDetached;
        // Makes the artwork reader of a copied database; null when none can be made.
        std::function<std::shared_ptr<QELDeviceImageLibraryReader>(
            ArtworkDatabase kind, const QString& folder, const QString& databaseFileName)>
            makeArtworkReader;
        std::function<bool()> checkForUpdatesOnStartUp;
        std::function<bool()> ejectIPodOnExit;
        std::function<QELUpdateChecker*(QObject* parent)> makeUpdateChecker;
        // Unmounts and ejects the volume at a path.
        std::function<void(const QString& path)> ejectVolume;
        // How long the shutdown waits for the music application to quit (nominal ms).
        int iTunesQuitWaitLimitMs = 30000;
        // How long the shutdown waits for the device's farewell and the read
        // workers before it lets the application end without them (real ms).
        int shutdownWaitMs = kShutdownWaitMs;
        // How long Cancel Copy and Quit waits for the cancelled jobs to stop
        // before the quit goes ahead without them (nominal ms).
        int cancelGraceMs = QuitAfterCopies::kCancelGraceMs;
        // Opens a web address or a local folder with the desktop; false when
        // no program took it, which the window then says.
        HandOver::Opener openUrl;
        // Makes the preview player of the device interface, its parent given.
        std::function<QELMediaPlayer*(QELDeviceInterface* device, QObject* parent)> makeMediaPlayer;
        // Whether the service that finds USB devices (usbmuxd) runs; empty: taken as running.
        std::function<bool()> deviceServiceRunning;
        // Ends the application's event loop once the window has closed; empty:
        // QCoreApplication::quit() (a request a window still shown can refuse).
        std::function<void()> endEventLoop;
        // Asked when the window closes or the program quits while a copy
        // runs; empty: a message box asks.
        std::function<QuitDuringCopy()> askQuitDuringCopy;
        // Told, before a quit, what the work after a copy's end left undone
        // (the copy history not written to the device); empty: a message box
        // says it, or after a signal only the log.
        std::function<void(const QStringList& undone)> tellUndoneAtQuit;
    };
    // The window's keys. Text fields keep what they type (a space, Esc in a
    // dialog): these act when the focus is elsewhere, or in the search field.
    enum class Shortcut { Find, ClearSearch, Preferences, PlayPause };
    static QList<QKeySequence> keysOf(Shortcut which);

    // The real environment: the folder music host, the device backends the
    // environment variables select, killall, the preferences, the desktop's
    // opener and the Qt Multimedia player.
    static Environment defaultEnvironment();

    Orvane11AppDelegate(QMainWindow* window, Environment environment, QObject* parent = nullptr);
    ~Orvane11AppDelegate() override;

    // The launching steps; called once when the event loop starts.
    void applicationDidFinishLaunching();
    // The shutdown; runs once (the main window's close calls it).
    void windowWillClose();

    void _startLookingForDevice();
    // Empties the temporary folder (any thread).
    static void _removeTemporaryFiles();

    void iTunesRunningCloseITunesButtonClicked();
    void iTunesRunningContinueButtonClicked();
    void iTunesRunningExitOrvaneButtonClicked();

    QMainWindow* window() const;
    QWidget* mainContentView() const;
    QELPagedView* iTunesIsRunningView() const;
    QELLookingForDeviceView* lookingForDeviceView() const;
    QELReadingDeviceView* readingDeviceView() const;
    QELDeviceContentView* deviceContentView() const;
    QELHUDView* hudView() const;
    QELDeviceInterface* deviceInterface() const { return m_deviceInterface.get(); }
    std::shared_ptr<QELDeviceMediaLibrary> mediaLibrary() const { return m_mediaLibrary; }
    std::shared_ptr<QELDeviceImageLibraryReader> imageLibrary() const { return m_imageLibrary; }
    std::shared_ptr<QELITunesLibrary> iTunesLibrary() const { return m_itunesLibrary; }
    QELUpdateChecker* updateChecker() const;
    bool keepITunesOpen() const { return m_keepITunesOpen; }
    bool controlBarEnabled() const;
    QELMediaPlayer* mediaPlayer() const;

    // The control bar.
    QELImageButton* playButton() const;
    QELImageButton* nextButton() const;
    QToolButton* copyToITunesButton() const;
    QToolButton* copyToMacButton() const;
    QToolButton* backUpButton() const;
    QLineEdit* searchTextField() const;
    // The pending search; inactive when none.
    const QTimer* searchTimer() const;
    // The sheets and windows; the sheets are shown window-modal on the main window.
    QDialog* copyCompleteView() const;
    QCheckBox* checkBoxShowCopyCompleteView() const;
    QWidget* copyCompleteViewFilesBox() const;
    QLabel* copyCompleteIconImageView() const;
    // The line that says how many items the copy could not copy; hidden when all were copied.
    QLabel* copyCompleteNotCopiedLabel() const;
    // The bundle image shown by copyCompleteIconImageView ("copy.png", "itunes.png").
    QString copyCompleteIconImage() const;
    QDialog* confirmBackupView() const;
    QDialog* updateAvailablePanel() const;
    QCheckBox* automaticallyCheckForUpdatesCheckBox() const;
    QDialog* aboutWindow() const;
    QLabel* aboutWindowVersionLabel() const;
    QELOrvanePreferencesWindowsController* preferencesWindow() const;

    // Control-bar actions.
    void CopyToITunesClicked();
    void CopyToMacClicked();
    void BackUpClicked();
    void PlayClicked();
    void NextClicked();
    // The search field's text changed by the user: the search waits until it
    // has been quiet for 0.5 s.
    void controlTextDidChange();
    void _searchTimerExpired();

    // Sheets and menu commands.
    void copyCompleteViewCloseButtonClicked();
    void copyCompleteViewFilesButtonClicked();
    void confirmBackUpProceedButtonClicked();
    void confirmBackupCancelButtonClicked();
    void downloadUpdateButtonClicked();
    void closeUpdateAvailableButtonClicked();
    void menuPreferencesClicked();
    void OnPreferencesWindowClose() override;
    void menuAboutOrvaneClicked();
    // Quit in the menu (the platform's Quit keys): the same clean-up as
    // closing the window.
    void menuQuitClicked();
    // SIGINT, SIGTERM and SIGHUP quit as the Quit menu does, the copies
    // running cancelled without a question (nobody is there to answer it).
    void quitOnTerminalSignals();
    void aboutWindowQELHomeBackButtonClicked();
    void viewTermsAndConditionsButtonClicked();
    void showHelp();
    void menuHelpOrvaneUserGuideClicked();
    void menuHelpContactSupportClicked();
    // The maker's home page, opened by the about window's home button.
    static QString makerHomePage();

    // Called by the apps view directly: the copy progress from two lines and
    // two numbers (current, maximum); missing elements count as empty or 0.
    void ShowCopyProgressProgressDetail(const QStringList& progress,
                                        const QVariantList& progressDetail);
    void ClearHUD();

    // Preview player events.
    void OnPlaybackQueueCompleted() override;
    void OnPlaybackProgress(const QELMediaPlayerProgressEventArgs& progress) override;
    void OnStatusInformationEventAndSecondLine(const QString& firstLine,
                                               const QString& secondLine) override;
    void OnCachingStatusEvent(bool caching) override;
    void OnStartPlaybackEventWithTrackDetails(const QELMediaPlayerItem& item) override;
    // How many reads have shown the content page (tests).
    int contentPageShowCount() const { return m_contentPageShowCount; }
    // Waits until every read worker of this run has ended (tests, shutdown).
    void joinWorkers();
    // True once the shutdown's farewell to the device and every read worker
    // have ended (a device that hangs can keep them for the library's 30 s).
    bool shutdownComplete() const;
    // How long the shutdown waits for the device's farewell and the read
    // workers: its own limit, within a cancel-and-quit's.
    std::chrono::steady_clock::time_point shutdownDeadline() const;

    // Device events (detection threads).
    void OnDeviceConnected(const QELDeviceConnectivityArguments& arguments) override;
    void OnDeviceDisconnected(const QELDeviceConnectivityArguments& arguments) override;

    // Media-library events (a read's own events go through its relay; these
    // take those of a library whose delegate is this object directly).
    void OnDeviceMediaLibaryReadCompleteEvent(
        const DeviceMediaLibraryReadCompleteArguments& arguments) override;
    void OnDeviceMediaLibraryReadProgressEvent(const QString& progress) override;
    void OnDeviceMediaLibraryReadPlaylistName(const QString& name) override;

    void OnDeviceImageLibraryDatabaseReadComplete(
        const QELDeviceImageLibraryDatabaseReadCompleteArguments& arguments) override;
    void OnITunesLibraryLoadCompleteWithArguments(
        const QELITunesLibraryReadCompleteArguments& arguments) override;
    void OnReadingDeviceViewCancelRequest() override;
    void OnUserCancelCopyEvent() override;
    void OnShowFolderRequest(const QString& folder) override;
    void OnUpdateCheckReturnsWithUpdateAvailable(bool updateAvailable) override;

    // Content page notices and category view events.
    void OnCopyToITunesFunctionalityAvailableNotification(bool available) override;
    void OnCopyToMacFunctionalityAvailableNotification(bool available) override;
    void OnBackUpFunctionalityAvailableNotification(bool available) override;
    void OnMediaPlaybackFunctionalityAvailableNotification(bool available) override;
    void OnSearchFunctionalityAvailableNotification(bool available) override;
    void OnSearchPlaceholderTextNotification(const QString& placeholder) override;
    void OnCategorySwitchNotification() override;
    void OnBackupStatusNotification(const QString& text) override;
    void OnProgressEventCurrentValueMaximumValue(const QString& text, double current,
                                                 double maximum) override;
    void OnInformationStatusEventBottomLine(const QString& topLine,
                                            const QString& bottomLine) override;
    void OnCopyEndedInFolder(const QString& topLine, const QString& bottomLine,
                             const QString& folder) override;
    void OnCopyEnded(const QString& topLine, const QString& bottomLine,
                     const QString& folder) override;
    void OnCopyEndAmended(const QString& topLine, const QString& bottomLine) override;
    void OnCopyEndAmendedForDevice(const QString& device, const QString& topLine,
                                   const QString& bottomLine) override;
    void OnMediaViewChanged() override;
    void OnMediaSelectionPlayRequested() override;
    void OnCopyProgressEventWithTitleDescriptionCurrentValueAndMaximumValue(
        const QString& title, const QString& description, int current, int maximum) override;
    void OnCopyProgressEventWithBytes(const QString& title, const QString& description, int current,
                                      int maximum, quint64 bytesCopied, quint64 byteCount) override;
    void OnCopyBytesProgressEvent(const QString& title, const QString& description, int current,
                                  int maximum, quint64 bytesCopied, quint64 byteCount) override;
    void OnCopyStepEvent(const QString& title, const QString& description) override;
    void OnClear() override;
    void OnAllItemsCopiedEventWithType(int copyType) override;
    void OnAllItemsCopiedEventWithTypeNotCopied(int copyType, quint32 notCopied) override;
    void OnAllItemsCopiedEventWithOutcome(int copyType, quint32 notCopied,
                                          const QELCopyOutcome& outcome) override;
    // The copy-complete sheet; `notCopiedText` says what was not copied.
    // `heading` tells the outcome ("Copy complete", "Nothing was copied");
    // the copy folder is offered only when something went there.
    void showCopyComplete(int copyType, bool complete, const QString& notCopiedText,
                          const QString& heading = QString(), bool somethingCopied = true);

    // What the last availability notices said (tests).
    using Availability = AppControlBar::Availability;
    Availability availability() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class ReadRelay;
    friend class ReadRelay;

    void buildWindow();
    QWidget* buildControlBar(QWidget* parent);
    void buildMenus();
    void buildSheets();
    void buildITunesRunningPage();
    // The shown category view, when the content page exists and shows one.
    QELDeviceCategoryContentView* currentCategoryView() const;
    // Sends `request` to the shown category view when it answers it; logs and
    // drops it otherwise.
    void forwardRequest(int request, const char* name);
    void _setPlayPauseButtonImage();
    void beginSheet(QDialog* sheet);
    void endSheet(QDialog* sheet);
    void openLocalizedUrl(const char* key);
    void openUrl(const QUrl& url);
    void emptySearchField();
    void _workerOnDeviceConnected(const QELDeviceConnectivityArguments& arguments);
    void _onDeviceDisconnectedthreadSafe();
    void _workerReadDeviceMediaLibrary(quint64 generation, qint64 operatingSystem,
                                       std::shared_ptr<std::atomic<bool>> cancel);
    // The read's worker gave up: the device stopped answering.
    void _workerReadGaveUp(quint64 generation);
    // Shows the reading page's Cancel once the read has made no progress
    // for a while; checked on the main thread.
    void checkReadProgress();
    void noteReadProgress();
    bool readStalled() const;
    void _workerOnLibrariesMade(quint64 generation, std::shared_ptr<QELDeviceMediaLibrary> library,
                                std::shared_ptr<QELDeviceImageLibraryReader> artwork,
                                std::shared_ptr<ReadRelay> relay);
    void _workerOnDeviceMediaLibaryReadCompleteEvent(quint64 generation, bool readSuccesfull);
    void _workerOnDeviceMediaLibraryReadProgressEvent(quint64 generation, const QString& progress);
    void _workerOnDeviceMediaLibraryReadPlaylistName(quint64 generation, const QString& name);
    void _workerOnDeviceImageLibraryDatabaseReadComplete(quint64 generation);
    void _workerOnITunesLibraryLoadComplete(quint64 generation);
    // `cause`: why, when the computer is at fault (its temporary folder).
    void _setReadMusicLibraryFailNotice(quint64 generation, const QString& cause = QString());
    void _readingDeviceComplete();
    // `failure`: why the libraries are missing, when the computer is at fault.
    void showContentPage(bool withLibraries, const QString& failure = QString());
    void _enableControlBarControls(bool enable);
    void setHUDInformation(const QString& top, const QString& bottom);
    void clearHUD();
    // The read is the one shown, and the connection it reads is still the device's.
    bool isCurrentRead(quint64 generation) const;
    // The read shown belongs to a connection that the device's replug replaced.
    bool readOfReplacedConnection() const;
    void startWorker(std::function<void()> body);

    Environment m_env;
    QPointer<QMainWindow> m_window;
    QPointer<QWidget> m_mainContentView;
    QPointer<QELHUDView> m_hudView;
    QPointer<QELPagedView> m_iTunesIsRunningView;
    QPointer<QELLookingForDeviceView> m_lookingForDeviceView;
    QPointer<QELReadingDeviceView> m_readingDeviceView;
    QPointer<QELDeviceContentView> m_deviceContentView;
    std::unique_ptr<QELDeviceInterface> m_deviceInterface;
    QELDeviceInformation m_deviceInformation;
    std::shared_ptr<QELDeviceMediaLibrary> m_mediaLibrary;
    std::shared_ptr<QELDeviceImageLibraryReader> m_imageLibrary;
    std::shared_ptr<QELITunesLibrary> m_itunesLibrary;
    QPointer<QELUpdateChecker> m_updateChecker;
    QPointer<QELMediaPlayer> m_mediaPlayer;
    QPointer<QELOrvanePreferencesWindowsController> m_preferencesWindow;
    AppControlBar* m_controlBar = nullptr;
    // Null when the delegate has no window.
    AppSheets* m_sheets = nullptr;
    // Looks again every 2 s whether usbmuxd runs, so the looking-for-device
    // page's notice follows a usbmuxd started (or stopped) meanwhile.
    QTimer* m_deviceServiceTimer = nullptr;
    bool m_windowWillCloseCalled = false;
    // A copy runs while a job is on RunningJobs; a quit asked for meanwhile
    // waits for the last end (and the jobs' clean-up) and is done then.
    QuitAfterCopies* m_quitAfterCopies = nullptr;
    // Whether the window may close now; asks when a copy runs.
    bool mayQuitNow();
    QuitDuringCopy askQuitDuringCopy();
    void tellUndoneAtQuit(const QStringList& undone);
    // A signal asked for the quit: the copies are cancelled, nobody is asked.
    bool m_quitCancelsCopies = false;
    bool m_keepITunesOpen = false;
    int m_contentPageShowCount = 0;
    // The end of the last copy, kept until the next copy starts (KeptCopyEnd).
    std::optional<KeptCopyEnd> m_keptCopyEnd;
    // What the end of a copy could not do for a device, kept until that
    // device's content page (KeptDeviceNotes).
    KeptDeviceNotes m_keptNotes;
    // Shows the kept end, and with `withNotes` the kept notes after it (or
    // alone, with no end kept).
    void showKeptCopyEnd(bool withNotes = false);
    // The identity of the device connected now; empty with none.
    QString connectedDevice() const;
    // What the backup page said last in the status panel.
    QString m_backupStatusText;

    // The read of the connection now shown; changed on the main thread only.
    std::atomic<quint64> m_readGeneration{0};
    // The device connection the read shown reads (0: a disk-mode iPod).
    std::atomic<quint64> m_readConnection{0};
    std::shared_ptr<ReadRelay> m_readRelay;
    // The generation whose computer-library read is running.
    quint64 m_iTunesReadGeneration = 0;
    // The device read shown now: its connection event (Try Again reads it
    // anew), its cancel flag, and when it last made progress (steady clock,
    // ms; written by the read worker).
    QELDeviceConnectivityArguments m_readArguments;
    std::shared_ptr<std::atomic<bool>> m_readCancel;
    ReadStallWatch* m_readWatch = nullptr;
    std::atomic<bool> m_quitting{false};
    // Held by a read worker for its whole run: reads never overlap.
    std::mutex m_readMutex;
    // The media library a worker is reading, for cancel (any thread).
    std::mutex m_runningMutex;
    std::shared_ptr<QELDeviceMediaLibrary> m_runningMediaLibrary;
    // What the shutdown says to the device, on a thread of its own.
    std::unique_ptr<DeviceFarewell> m_farewell;
    // Last: the destructor joins the workers before the members they use go.
    WorkerThreads m_workers{QStringLiteral("A read worker")};
};
