// SPDX-License-Identifier: GPL-3.0-or-later
// The application delegate's control bar and sheets (each a class of its
// own), its menus and keys, HUD reports, preview player events and menu commands.
#include <algorithm>
#include <limits>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "AppControlBar.h"
#include "AppImages.h"
#include "AppSheets.h"
#include "Clock.h"
#include "HandOver.h"
#include "LocalizedStrings.h"
#include "Log.h"
#include "Orvane11AppDelegate.h"
#include "ProductInfo.h"
#include "QELCopyEndMessage.h"
#include "QELCopyOutcome.h"
#include "QELDeviceCategoryContentView.h"
#include "QELDeviceContentView.h"
#include "QELDeviceInterface.h"
#include "QELHUDView.h"
#include "QELImageButton.h"
#include "QELMediaPlayer.h"
#include "QELOrvanePreferencesWindowsController.h"
#include "QELPreferences.h"
#include "WindowPlacement.h"

namespace {

// Converts the view's track details into player items in the same order, skipping null pointers.
// An empty list, or one holding only nulls, gives an empty result, which PlayClicked treats as
// nothing to play.
QList<QELMediaPlayerItem> playerItems(const QList<TrackDetailPtr>& tracks)
{
    QList<QELMediaPlayerItem> items;
    for (const TrackDetailPtr& track : tracks) {
        if (track)
            items.append(QELMediaPlayerItem{track->path, track->trackName, track->artist,
                                            track->persistentID});
    }
    return items;
}

} // namespace

// --- Building ---

QWidget* Orvane11AppDelegate::buildControlBar(QWidget* parent)
{
    // The bar gets two callbacks instead of the views themselves, so each time it asks, it sees
    // whether a device content view exists now and which category view is shown now.
    m_controlBar = new AppControlBar([this] { return !m_deviceContentView.isNull(); },
                                     [this] { return currentCategoryView(); }, this);
    QWidget* bar = m_controlBar->build(parent);
    // Every bar signal comes back to the delegate's own handler, so a click and its keyboard path
    // (Space reaching PlayClicked) run the same code.
    connect(m_controlBar, &AppControlBar::playClicked, this, [this] { PlayClicked(); });
    connect(m_controlBar, &AppControlBar::nextClicked, this, [this] { NextClicked(); });
    connect(m_controlBar, &AppControlBar::copyToITunesClicked, this,
            [this] { CopyToITunesClicked(); });
    connect(m_controlBar, &AppControlBar::copyToMacClicked, this, [this] { CopyToMacClicked(); });
    connect(m_controlBar, &AppControlBar::backUpClicked, this, [this] { BackUpClicked(); });
    // The HUD pointer is taken from the bar once, here. Each HUD handler below tests it first, so
    // calls that arrive before the bar is built do nothing.
    m_hudView = m_controlBar->hudView();
    // Sets the button image at once, so it matches the player's state from the start.
    _setPlayPauseButtonImage();
    return bar;
}

void Orvane11AppDelegate::buildSheets()
{
    // The Quit lookup at the end goes by the object name that buildMenus gives the action. If the
    // menus are not built first, no action is found and an open sheet does not pass on the quit
    // keys.
    m_sheets = new AppSheets(m_window, makerHomePage(), this);
    connect(m_sheets, &AppSheets::copyCompleteCloseClicked, this,
            [this] { copyCompleteViewCloseButtonClicked(); });
    connect(m_sheets, &AppSheets::copyCompleteFilesClicked, this,
            [this] { copyCompleteViewFilesButtonClicked(); });
    connect(m_sheets, &AppSheets::backUpProceedClicked, this,
            [this] { confirmBackUpProceedButtonClicked(); });
    connect(m_sheets, &AppSheets::backUpCancelClicked, this,
            [this] { confirmBackupCancelButtonClicked(); });
    connect(m_sheets, &AppSheets::downloadUpdateClicked, this,
            [this] { downloadUpdateButtonClicked(); });
    connect(m_sheets, &AppSheets::closeUpdateClicked, this,
            [this] { closeUpdateAvailableButtonClicked(); });
    connect(m_sheets, &AppSheets::homePageClicked, this,
            [this] { aboutWindowQELHomeBackButtonClicked(); });
    connect(m_sheets, &AppSheets::termsClicked, this,
            [this] { viewTermsAndConditionsButtonClicked(); });
    // The window's keys do not reach it while a sheet is open: Quit's do.
    if (QAction* quit =
            m_window ? m_window->findChild<QAction*>(QStringLiteral("menuQuit")) : nullptr)
        m_sheets->addWindowAction(quit);
}

// Maps each shortcut to its key sequences. The trailing empty list is reached only for a value
// outside the four cases. Passing an empty list to setShortcuts leaves the action with no keys.
QList<QKeySequence> Orvane11AppDelegate::keysOf(Shortcut which)
{
    switch (which) {
    case Shortcut::Find:
        return {QKeySequence(Qt::CTRL | Qt::Key_F)};
    case Shortcut::ClearSearch:
        return {QKeySequence(Qt::Key_Escape)};
    case Shortcut::Preferences: {
        // The desktop's own keys where it has them, and Ctrl+, everywhere.
        QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Preferences);
        // Ctrl+, is put first because QAction treats the first sequence as the primary one, the
        // one a menu shows. For example, bindings [F] become [Ctrl+,, F], and a list that already
        // holds Ctrl+, is left unchanged, so it is never doubled.
        const QKeySequence comma(Qt::CTRL | Qt::Key_Comma);
        if (!keys.contains(comma))
            keys.prepend(comma);
        return keys;
    }
    case Shortcut::PlayPause:
        return {QKeySequence(Qt::Key_Space)};
    }
    return {};
}

void Orvane11AppDelegate::buildMenus()
{
    // Needs m_window, which is not null-checked here as it is in buildSheets.
    QMenuBar* menus = m_window->menuBar();
    QMenu* app = menus->addMenu(L("MENUAPPLICATION"));
    // Qt uses the menu roles to move these entries into the platform's application menu where it
    // has one. The object names are how other code finds the actions, such as "menuQuit" in
    // buildSheets.
    QAction* about = app->addAction(L("MENUABOUT"), this, [this] { menuAboutOrvaneClicked(); });
    about->setMenuRole(QAction::AboutRole);
    about->setObjectName(QStringLiteral("menuAboutOrvane"));
    QAction* preferences =
        app->addAction(L("MENUPREFERENCES"), this, [this] { menuPreferencesClicked(); });
    preferences->setMenuRole(QAction::PreferencesRole);
    preferences->setShortcuts(keysOf(Shortcut::Preferences));
    preferences->setObjectName(QStringLiteral("menuPreferences"));
    app->addSeparator();
    QAction* quit = app->addAction(L("MENUQUIT"), this, [this] { menuQuitClicked(); });
    quit->setMenuRole(QAction::QuitRole);
    // Takes the platform's standard Quit bindings, which may be an empty list.
    quit->setShortcuts(QKeySequence::Quit);
    // A platform without its own Quit keys (the Windows scheme has none) still
    // gets the keys every Linux desktop uses.
    if (quit->shortcuts().isEmpty())
        quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setObjectName(QStringLiteral("menuQuit"));

    // Keys without a menu entry: they act on the window wherever its focus is.
    auto windowKey = [this](Shortcut which, const char* name, auto slot) {
        // Each action is owned by the window and added to it. With WindowShortcut context it fires
        // wherever the focus is inside that window, yet it appears in no menu.
        auto* action = new QAction(m_window);
        action->setObjectName(QLatin1String(name));
        action->setShortcuts(keysOf(which));
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, slot);
        m_window->addAction(action);
    };
    windowKey(Shortcut::Find, "shortcutFind", [this] {
        // A hidden field cannot take focus, so the key then does nothing. Selecting all means
        // typing replaces the old query.
        QLineEdit* field = searchTextField();
        if (field && field->isVisible()) {
            field->setFocus(Qt::ShortcutFocusReason);
            field->selectAll();
        }
    });
    windowKey(Shortcut::ClearSearch, "shortcutClearSearch", [this] {
        // Esc stops the running job the panel shows, unless a text field has
        // the focus (its Esc is its own: the search field's clears it).
        if (m_controlBar && !AppControlBar::textFieldHasFocus() && m_controlBar->cancelShownJob())
            return;
        // Clearing the field alone would not search at once, so the search is forced right after.
        QLineEdit* field = searchTextField();
        if (field && !field->text().isEmpty()) {
            field->clear();
            // At once: the user asked for the whole list back.
            _searchTimerExpired();
            return;
        }
        // Else the shown category closes what it has open (the photo viewer).
        if (QELDeviceCategoryContentView* view = currentCategoryView())
            view->escapePressed();
    });
    windowKey(Shortcut::PlayPause, "shortcutPlayPause", [this] {
        // A focused button keeps Space as its own press.
        auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        QELImageButton* play = playButton();
        if (button && button != play) {
            button->animateClick();
            return;
        }
        if (play && play->isEnabled() && play->isVisible())
            PlayClicked();
    });

    QMenu* help = menus->addMenu(L("MENUHELP"));
    QAction* helpContents = help->addAction(L("MENUHELPORVANE"), this, [this] { showHelp(); });
    // Uses the platform's standard help key, so the key differs by desktop.
    helpContents->setShortcut(QKeySequence::HelpContents);
    helpContents->setObjectName(QStringLiteral("menuHelp"));
    help->addAction(L("MENUUSERGUIDE"), this, [this] { menuHelpOrvaneUserGuideClicked(); })
        ->setObjectName(QStringLiteral("menuHelpOrvaneUserGuide"));
    help->addAction(L("MENUCONTACTSUPPORT"), this, [this] { menuHelpContactSupportClicked(); })
        ->setObjectName(QStringLiteral("menuHelpContactSupport"));
    help->addSeparator();
    help->addAction(L("TERMSANDCONDITIONS"), this,
                    [this] { viewTermsAndConditionsButtonClicked(); })
        ->setObjectName(QStringLiteral("menuTermsAndConditions"));
}

void Orvane11AppDelegate::menuQuitClicked()
{
    // The first request asks mayQuitNow unless a quit was already confirmed. confirmQuit records
    // the answer, so later calls skip the question.
    if (!m_quitAfterCopies->quitConfirmed() && !mayQuitNow())
        return;
    m_quitAfterCopies->confirmQuit();
    // A sheet open (the end of a copy) goes first: the quit keys reach here
    // from it too.
    if (m_sheets)
        m_sheets->closeOpenSheets();
    // Closing runs the clean-up through the window's close event; a window
    // that is not shown gets no such event.
    if (m_window)
        m_window->close();
    windowWillClose();
}

// --- Accessors ---

QELMediaPlayer* Orvane11AppDelegate::mediaPlayer() const { return m_mediaPlayer.data(); }
// This accessor and those below forward to the control bar or the sheets. Until buildControlBar or
// buildSheets has run, they return null, an empty string or a default Availability, so every
// caller must test the result.
QELImageButton* Orvane11AppDelegate::playButton() const
{
    return m_controlBar ? m_controlBar->playButton() : nullptr;
}
QELImageButton* Orvane11AppDelegate::nextButton() const
{
    return m_controlBar ? m_controlBar->nextButton() : nullptr;
}
QToolButton* Orvane11AppDelegate::copyToITunesButton() const
{
    return m_controlBar ? m_controlBar->copyToITunesButton() : nullptr;
}
QToolButton* Orvane11AppDelegate::copyToMacButton() const
{
    return m_controlBar ? m_controlBar->copyToMacButton() : nullptr;
}
QToolButton* Orvane11AppDelegate::backUpButton() const
{
    return m_controlBar ? m_controlBar->backUpButton() : nullptr;
}
QLineEdit* Orvane11AppDelegate::searchTextField() const
{
    return m_controlBar ? m_controlBar->searchTextField() : nullptr;
}
const QTimer* Orvane11AppDelegate::searchTimer() const
{
    return m_controlBar ? m_controlBar->searchTimer() : nullptr;
}
bool Orvane11AppDelegate::controlBarEnabled() const
{
    return m_controlBar && m_controlBar->controlsEnabled();
}
Orvane11AppDelegate::Availability Orvane11AppDelegate::availability() const
{
    return m_controlBar ? m_controlBar->availability() : Availability();
}
QDialog* Orvane11AppDelegate::copyCompleteView() const
{
    return m_sheets ? m_sheets->copyCompleteView() : nullptr;
}
QCheckBox* Orvane11AppDelegate::checkBoxShowCopyCompleteView() const
{
    return m_sheets ? m_sheets->checkBoxShowCopyCompleteView() : nullptr;
}
QWidget* Orvane11AppDelegate::copyCompleteViewFilesBox() const
{
    return m_sheets ? m_sheets->copyCompleteViewFilesBox() : nullptr;
}
QLabel* Orvane11AppDelegate::copyCompleteIconImageView() const
{
    return m_sheets ? m_sheets->copyCompleteIconImageView() : nullptr;
}
QLabel* Orvane11AppDelegate::copyCompleteNotCopiedLabel() const
{
    return m_sheets ? m_sheets->copyCompleteNotCopiedLabel() : nullptr;
}
QString Orvane11AppDelegate::copyCompleteIconImage() const
{
    return m_sheets ? m_sheets->copyCompleteIconImage() : QString();
}
QDialog* Orvane11AppDelegate::confirmBackupView() const
{
    return m_sheets ? m_sheets->confirmBackupView() : nullptr;
}
QDialog* Orvane11AppDelegate::updateAvailablePanel() const
{
    return m_sheets ? m_sheets->updateAvailablePanel() : nullptr;
}
QCheckBox* Orvane11AppDelegate::automaticallyCheckForUpdatesCheckBox() const
{
    return m_sheets ? m_sheets->automaticallyCheckForUpdatesCheckBox() : nullptr;
}
QDialog* Orvane11AppDelegate::aboutWindow() const
{
    return m_sheets ? m_sheets->aboutWindow() : nullptr;
}
QLabel* Orvane11AppDelegate::aboutWindowVersionLabel() const
{
    return m_sheets ? m_sheets->aboutWindowVersionLabel() : nullptr;
}
QELOrvanePreferencesWindowsController* Orvane11AppDelegate::preferencesWindow() const
{
    return m_preferencesWindow.data();
}

QString Orvane11AppDelegate::makerHomePage() { return ProductInfo::makerHomePage(); }

// --- Control bar ---

QELDeviceCategoryContentView* Orvane11AppDelegate::currentCategoryView() const
{
    // Gives null while there is no device content view, as well as when that view shows no
    // category.
    return m_deviceContentView ? m_deviceContentView->GetCurrentCategoryContentView() : nullptr;
}

// Passes the request code and its name to the bar unchanged. Before the bar exists, the request is
// dropped.
void Orvane11AppDelegate::forwardRequest(int request, const char* name)
{
    if (m_controlBar)
        m_controlBar->route(request, name);
}

void Orvane11AppDelegate::CopyToITunesClicked()
{
    forwardRequest(QELDeviceCategoryContentView::Transfer, "RequestTransfer");
}
void Orvane11AppDelegate::CopyToMacClicked()
{
    forwardRequest(QELDeviceCategoryContentView::Copy, "RequestCopy");
}
// Backing up needs consent first: this only opens the confirm sheet. The request itself goes out
// from confirmBackUpProceedButtonClicked.
void Orvane11AppDelegate::BackUpClicked() { beginSheet(confirmBackupView()); }

// Takes one of three paths. A playing preview stops (local list) or pauses; a player that still
// has a current track resumes; otherwise a new queue is built from the view's list. With no device
// content view it returns at once, without refreshing the button.
void Orvane11AppDelegate::PlayClicked()
{
    if (!m_deviceContentView)
        return;
    QELDeviceCategoryContentView* view = currentCategoryView();
    if (view && view->hasMediaListForPlayback()) {
        // The list's local flag decides stop against pause here, and below it is handed to the
        // player before a new queue starts.
        const bool local = view->mediaListIsLocal();
        if (m_mediaPlayer && m_mediaPlayer->IsPlaying()) {
            // A voicemail preview stops; a music preview pauses on its track.
            if (local)
                m_mediaPlayer->clearPlayQueueWithStop(true);
            else
                m_mediaPlayer->pause();
        } else if (m_mediaPlayer && m_mediaPlayer->currentTrackDetail()) {
            m_mediaPlayer->play();
        } else {
            // An empty item list leaves the player, and whether one exists, untouched.
            const QList<QELMediaPlayerItem> items = playerItems(view->mediaListForPlayback());
            if (!items.isEmpty()) {
                // The player is made on first use through the environment's factory. With no
                // factory, or a null result, nothing plays and the button keeps showing play.
                if (!m_mediaPlayer && m_env.makeMediaPlayer) {
                    m_mediaPlayer = m_env.makeMediaPlayer(m_deviceInterface.get(), this);
                    if (m_mediaPlayer) {
                        m_mediaPlayer->setDelegate(this);
                        // The stored volume holds from the first track on.
                        m_mediaPlayer->setPlaybackVolume(QELPreferences::PlaybackVolume());
                    }
                }
                if (m_mediaPlayer) {
                    m_mediaPlayer->setIsPlayingLocal(local);
                    // The old queue is cleared with a stop before the new one is set, so the queue
                    // holds only this list's items.
                    m_mediaPlayer->clearPlayQueueWithStop(true);
                    m_mediaPlayer->setPlayQueue(items);
                    m_mediaPlayer->play();
                }
            }
        }
    }
    // The image follows IsPlaying after the call, not what was requested.
    _setPlayPauseButtonImage();
}

void Orvane11AppDelegate::NextClicked()
{
    // Without a player, Next has nothing to skip.
    if (!m_mediaPlayer)
        return;
    m_mediaPlayer->next();
    _setPlayPauseButtonImage();
}

void Orvane11AppDelegate::_setPlayPauseButtonImage()
{
    // Shows playing only when a player exists and reports that it plays.
    if (m_controlBar)
        m_controlBar->showPlaying(m_mediaPlayer && m_mediaPlayer->IsPlaying());
}

void Orvane11AppDelegate::_enableControlBarControls(bool enable)
{
    if (m_controlBar)
        m_controlBar->setControlsEnabled(enable);
}

// Each availability notification below goes straight to the bar. One that arrives before the bar
// is built is dropped, not stored.
void Orvane11AppDelegate::OnCopyToITunesFunctionalityAvailableNotification(bool available)
{
    if (m_controlBar)
        m_controlBar->setTransferAvailable(available);
}

void Orvane11AppDelegate::OnCopyToMacFunctionalityAvailableNotification(bool available)
{
    if (m_controlBar)
        m_controlBar->setCopyAvailable(available);
}

void Orvane11AppDelegate::OnBackUpFunctionalityAvailableNotification(bool available)
{
    if (m_controlBar)
        m_controlBar->setBackUpAvailable(available);
}

void Orvane11AppDelegate::OnMediaPlaybackFunctionalityAvailableNotification(bool available)
{
    if (m_controlBar)
        m_controlBar->setPlaybackAvailable(available);
}

void Orvane11AppDelegate::OnSearchFunctionalityAvailableNotification(bool available)
{
    if (m_controlBar)
        m_controlBar->setSearchAvailable(available);
}

void Orvane11AppDelegate::OnSearchPlaceholderTextNotification(const QString& placeholder)
{
    if (m_controlBar)
        m_controlBar->setSearchPlaceholder(placeholder);
}

// --- Search ---

void Orvane11AppDelegate::controlTextDidChange()
{
    if (m_controlBar)
        m_controlBar->searchTextChanged();
}

void Orvane11AppDelegate::_searchTimerExpired()
{
    // Asks the bar to search now rather than after its delay; _searchTimerExpired is also called
    // directly by the Esc shortcut.
    if (m_controlBar)
        m_controlBar->searchNow();
}

// --- HUD ---

void Orvane11AppDelegate::setHUDInformation(const QString& top, const QString& bottom)
{
    if (m_controlBar)
        m_controlBar->setInformation(top, bottom);
}

void Orvane11AppDelegate::clearHUD()
{
    if (m_controlBar)
        m_controlBar->clearInformation();
}

void Orvane11AppDelegate::OnProgressEventCurrentValueMaximumValue(const QString& text,
                                                                  double current, double maximum)
{
    // Three cases: an empty text with 0 of 0 clears the panel; a text with 0 of 0 shows progress
    // of unknown length; anything else shows a count. For example, ("Copying", 3.7, 10) shows 3 of
    // 10, and a non-empty maximum with an empty text still shows a count.
    if (!m_hudView)
        return;
    if (text.isEmpty() && current == 0 && maximum == 0) {
        m_hudView->clearHUD();
    } else if (current == 0 && maximum == 0) {
        m_hudView->setHUDProgressIntermittentWithText(text);
    } else {
        // Truncated toward zero; numbers outside the integer range are held at its ends.
        auto truncated = [](double v) {
            // NaN is the only value not equal to itself, and converting NaN to int has no defined
            // result, so it becomes 0. Otherwise 1e12 becomes INT_MAX and -2.9 becomes -2.
            if (!(v == v))
                return 0;
            return int(std::clamp(v, double(std::numeric_limits<int>::min()),
                                  double(std::numeric_limits<int>::max())));
        };
        m_hudView->setHUDProgressToOfMaximumWithText(truncated(current), truncated(maximum), text);
    }
}

void Orvane11AppDelegate::OnInformationStatusEventBottomLine(const QString& topLine,
                                                             const QString& bottomLine)
{
    setHUDInformation(topLine, bottomLine);
}

void Orvane11AppDelegate::OnCopyEndedInFolder(const QString& topLine, const QString& bottomLine,
                                              const QString& folder)
{
    if (m_hudView)
        m_hudView->setHUDInformationWithFolder(topLine, bottomLine, folder);
}

void Orvane11AppDelegate::OnShowFolderRequest(const QString& folder)
{
    // An empty folder opens nothing; openUrl also drops an invalid URL.
    if (!folder.isEmpty())
        openUrl(QUrl::fromLocalFile(folder));
}

void Orvane11AppDelegate::OnBackupStatusNotification(const QString& text)
{
    // m_backupStatusText keeps the last backup text. For example, backup sends "Backing up", a
    // copy then writes "Copying", and backup sends "": the panel stays, because its top line no
    // longer matches.
    if (!m_hudView)
        return;
    if (!text.isEmpty()) {
        setHUDInformation(text, QString());
    } else if (!m_backupStatusText.isEmpty()
               && m_hudView->informationTopLine()->text() == m_backupStatusText) {
        // Only the backup's own text goes; what came since (a copy) stays.
        clearHUD();
    }
    // Stored even when empty, so a second empty text never clears anything.
    m_backupStatusText = text;
}

void Orvane11AppDelegate::OnCategorySwitchNotification()
{
    if (m_hudView)
        m_hudView->clearCategoryReports();
}

void Orvane11AppDelegate::OnCopyProgressEventWithTitleDescriptionCurrentValueAndMaximumValue(
    const QString& title, const QString& description, int current, int maximum)
{
    // Progress without byte counts is sent on as 0 of 0 bytes.
    OnCopyProgressEventWithBytes(title, description, current, maximum, 0, 0);
}

void Orvane11AppDelegate::OnCopyProgressEventWithBytes(const QString& title,
                                                       const QString& description, int current,
                                                       int maximum, quint64 bytesCopied,
                                                       quint64 byteCount)
{
    // A new copy: the end of the last one is no longer kept, nor what the
    // device it runs on was told at its page.
    m_keptCopyEnd.reset();
    m_keptNotes.seenOn(connectedDevice());
    if (m_hudView)
        m_hudView->setCopyProgressWithBytes(title, description, current, maximum, bytesCopied,
                                            byteCount);
}

void Orvane11AppDelegate::OnCopyBytesProgressEvent(const QString& title, const QString& description,
                                                   int current, int maximum, quint64 bytesCopied,
                                                   quint64 byteCount)
{
    OnCopyProgressEventWithBytes(title, description, current, maximum, bytesCopied, byteCount);
}

void Orvane11AppDelegate::OnCopyStepEvent(const QString& title, const QString& description)
{
    // A copy step starts a new copy in the same way a progress event does.
    m_keptCopyEnd.reset();
    m_keptNotes.seenOn(connectedDevice());
    if (m_hudView)
        m_hudView->setCopyStep(title, description);
}

void Orvane11AppDelegate::ShowCopyProgressProgressDetail(const QStringList& progress,
                                                         const QVariantList& progressDetail)
{
    // Missing entries are filled with defaults: ["Copying"] with an empty detail list gives the
    // title "Copying", an empty description and 0 of 0, and a detail that is not a number also
    // gives 0.
    OnCopyProgressEventWithTitleDescriptionCurrentValueAndMaximumValue(
        progress.value(0), progress.value(1), progressDetail.value(0).toInt(),
        progressDetail.value(1).toInt());
}

void Orvane11AppDelegate::ClearHUD() { clearHUD(); }
void Orvane11AppDelegate::OnClear() { clearHUD(); }
// Changes of media view need no response here.
void Orvane11AppDelegate::OnMediaViewChanged() {}

void Orvane11AppDelegate::OnMediaSelectionPlayRequested()
{
    if (m_mediaPlayer)
        m_mediaPlayer->stop();
    PlayClicked();
}

void Orvane11AppDelegate::OnUserCancelCopyEvent()
{
    // Cancelling a copy cancels the bar's jobs.
    if (m_controlBar)
        m_controlBar->cancelJobs();
}

// --- Preview player ---

void Orvane11AppDelegate::OnPlaybackQueueCompleted()
{
    // At the end of the queue the panel is cleared and the button goes back to play. For a list
    // that is not local, the view's playing mark is removed.
    clearHUD();
    _setPlayPauseButtonImage();
    QELDeviceCategoryContentView* view = currentCategoryView();
    if (view && view->hasMediaListForPlayback() && !view->mediaListIsLocal())
        view->SetCurrentlyPlayingTrackDetail(std::nullopt);
}

void Orvane11AppDelegate::OnPlaybackProgress(const QELMediaPlayerProgressEventArgs& progress)
{
    if (m_hudView)
        m_hudView->setHUDPlaybackProgress(progress);
}

void Orvane11AppDelegate::OnStatusInformationEventAndSecondLine(const QString& firstLine,
                                                                const QString& secondLine)
{
    setHUDInformation(firstLine, secondLine);
    // A play that failed is said here; the button then shows play again.
    _setPlayPauseButtonImage();
}

void Orvane11AppDelegate::OnCachingStatusEvent(bool caching)
{
    if (m_hudView)
        m_hudView->setPlaybackCaching(caching);
}

void Orvane11AppDelegate::OnStartPlaybackEventWithTrackDetails(const QELMediaPlayerItem& item)
{
    // A track that starts once it has loaded (after Next, even from a pause)
    // plays: the button says so.
    _setPlayPauseButtonImage();
    // Only a list that is not local marks its playing track in the view.
    QELDeviceCategoryContentView* view = currentCategoryView();
    if (view && view->hasMediaListForPlayback() && !view->mediaListIsLocal())
        view->SetCurrentlyPlayingTrackDetail(item);
}

// --- Sheets ---

void Orvane11AppDelegate::beginSheet(QDialog* sheet)
{
    // Opening and closing sheets do nothing before buildSheets has run.
    if (m_sheets)
        m_sheets->beginSheet(sheet);
}

void Orvane11AppDelegate::endSheet(QDialog* sheet)
{
    if (m_sheets)
        m_sheets->endSheet(sheet);
}

void Orvane11AppDelegate::OnAllItemsCopiedEventWithType(int copyType)
{
    // Without a count, the copy is reported with nothing left out.
    OnAllItemsCopiedEventWithTypeNotCopied(copyType, 0);
}

void Orvane11AppDelegate::OnAllItemsCopiedEventWithTypeNotCopied(int copyType, quint32 notCopied)
{
    // With notCopied 3, the copy is incomplete: the localized count text with 3, and the
    // COPYNOTCOMPLETE heading. With 0, it is complete: an empty text and the COPYCOMPLETE heading.
    showCopyComplete(copyType, notCopied == 0,
                     notCopied > 0 ? Ln("ITEMSNOTCOPIED", notCopied) : QString(),
                     notCopied == 0 ? L("COPYCOMPLETE") : L("COPYNOTCOMPLETE"));
}

// The unnamed count is ignored; everything shown comes from the outcome. The text is built only
// for an incomplete copy: the title, then a newline and the detail when the detail is not empty.
void Orvane11AppDelegate::OnAllItemsCopiedEventWithOutcome(int copyType, quint32,
                                                           const QELCopyOutcome& outcome)
{
    const bool complete = outcome.complete();
    QString text;
    if (!complete) {
        text = QELCopyEndMessage::title(outcome, QString());
        if (const QString detail = QELCopyEndMessage::detail(outcome); !detail.isEmpty())
            text += QLatin1Char('\n') + detail;
    }
    showCopyComplete(copyType, complete, text, QELCopyEndMessage::heading(outcome),
                     QELCopyEndMessage::somethingCopied(outcome));
}

void Orvane11AppDelegate::showCopyComplete(int copyType, bool complete,
                                           const QString& notCopiedText, const QString& heading,
                                           bool somethingCopied)
{
    // The panel is cleared so the last copy progress does not stay behind the sheet.
    clearHUD();
    if (m_sheets)
        m_sheets->showCopyComplete(copyType, complete, notCopiedText, heading, somethingCopied);
}

void Orvane11AppDelegate::copyCompleteViewCloseButtonClicked()
{
    if (m_sheets)
        m_sheets->closeCopyComplete();
}

void Orvane11AppDelegate::copyCompleteViewFilesButtonClicked()
{
    // Opens the save folder set in the preferences at the time of the click. An empty setting
    // opens nothing.
    const QString folder = QELPreferences::CopyToMacSaveFolder();
    if (!folder.isEmpty())
        openUrl(QUrl::fromLocalFile(folder));
}

void Orvane11AppDelegate::confirmBackUpProceedButtonClicked()
{
    // The sheet is closed before the backup request goes to the bar.
    endSheet(confirmBackupView());
    forwardRequest(QELDeviceCategoryContentView::BackUp, "RequestBackUp");
}

void Orvane11AppDelegate::confirmBackupCancelButtonClicked() { endSheet(confirmBackupView()); }

void Orvane11AppDelegate::OnUpdateCheckReturnsWithUpdateAvailable(bool updateAvailable)
{
    // Both answers are logged, but only an available update opens the sheet.
    qCInfo(lcOrvane) << "Update check:"
                     << (updateAvailable ? "a newer version is available" : "up to date");
    if (updateAvailable && m_sheets)
        m_sheets->showUpdateAvailable();
}

void Orvane11AppDelegate::closeUpdateAvailableButtonClicked()
{
    if (m_sheets)
        m_sheets->closeUpdateAvailable();
}

void Orvane11AppDelegate::downloadUpdateButtonClicked()
{
    // The sheet is closed before the download page is handed over.
    closeUpdateAvailableButtonClicked();
    openLocalizedUrl("UPDATEURL");
}

// --- Windows and menu commands ---

void Orvane11AppDelegate::menuPreferencesClicked()
{
    // A fresh window is built on each call. Any previous one is detached from this delegate,
    // hidden and deleted once control returns to the event loop.
    if (m_preferencesWindow) {
        m_preferencesWindow->setDelegate(nullptr);
        m_preferencesWindow->hide();
        m_preferencesWindow->deleteLater();
    }
    m_preferencesWindow = new QELOrvanePreferencesWindowsController(m_window);
    m_preferencesWindow->setDelegate(this);
    // The main window waits while the preferences are open.
    m_preferencesWindow->setWindowModality(Qt::ApplicationModal);
    // The temporary text is taken back in OnPreferencesWindowClose by endTemporaryInformation.
    if (m_hudView)
        m_hudView->showTemporaryInformation(L("DISPLAYPREFERENCES"), L("CLOSEPREFERENCES"));
    // Over the main window and wholly on its screen; once more when shown, as
    // only then is its frame known.
    WindowPlacement::placeOver(m_preferencesWindow, m_window);
    m_preferencesWindow->show();
    WindowPlacement::placeOver(m_preferencesWindow, m_window);
}

void Orvane11AppDelegate::OnPreferencesWindowClose()
{
    if (m_preferencesWindow) {
        // Called from the window's own close: it goes once that has returned.
        m_preferencesWindow->setDelegate(nullptr);
        m_preferencesWindow->hide();
        m_preferencesWindow->deleteLater();
        // Cleared so a later menuPreferencesClicked finds no old window to remove.
        m_preferencesWindow = nullptr;
    }
    if (m_mediaPlayer)
        m_mediaPlayer->setPlaybackVolume(QELPreferences::PlaybackVolume());
    if (m_deviceContentView)
        m_deviceContentView->RefreshIPodContentView();
    // The panel goes back to what it said before the window opened.
    if (m_hudView)
        m_hudView->endTemporaryInformation();
}

void Orvane11AppDelegate::menuAboutOrvaneClicked()
{
    if (m_sheets)
        m_sheets->showAbout();
}

void Orvane11AppDelegate::openUrl(const QUrl& url)
{
    // An invalid URL, or an environment without an opener, opens nothing.
    if (url.isValid() && m_env.openUrl)
        HandOver::open(m_env.openUrl, url, m_window);
}

// The URL is the localized string under the key, so each language can point to its own page.
void Orvane11AppDelegate::openLocalizedUrl(const char* key) { openUrl(QUrl(L(key))); }

void Orvane11AppDelegate::aboutWindowQELHomeBackButtonClicked() { openUrl(QUrl(makerHomePage())); }
void Orvane11AppDelegate::viewTermsAndConditionsButtonClicked() { openLocalizedUrl("TERMSURL"); }
void Orvane11AppDelegate::showHelp() { openLocalizedUrl("HELPURL"); }
void Orvane11AppDelegate::menuHelpOrvaneUserGuideClicked() { openLocalizedUrl("USERGUIDEURL"); }
void Orvane11AppDelegate::menuHelpContactSupportClicked()
{
    openLocalizedUrl("CUSTOMERSUPPORTURL");
}
