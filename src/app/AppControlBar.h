// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>

class QELDeviceCategoryContentView;
class QELHUDView;
class QELImageButton;
class QLineEdit;
class QTimer;
class QToolButton;
class QWidget;

// The main window's control bar: the player's buttons, the status panel, the
// copy, transfer and back-up buttons and the search field. It follows the
// shown category's availability notices, waits until typing has been quiet
// before it searches, and routes each request to the shown category view,
// which it asks only for what that view answers. Main thread.
class AppControlBar : public QObject {
    Q_OBJECT
public:
    // What the last availability notices said.
    struct Availability {
        bool transfer = false;
        bool copy = false;
        bool backUp = false;
        bool playback = false;
        bool search = false;
        QString placeholder;
    };
    // Whether a device's content page exists, and the category view it
    // shows (null: a page that is no category view).
    using ContentPageShown = std::function<bool()>;
    using CurrentView = std::function<QELDeviceCategoryContentView*()>;

    AppControlBar(ContentPageShown contentPageShown, CurrentView currentView,
                  QObject* parent = nullptr);

    // Makes the bar's widgets in `parent`; once. All its controls start disabled.
    QWidget* build(QWidget* parent);

    QELImageButton* playButton() const;
    QELImageButton* nextButton() const;
    QToolButton* copyToITunesButton() const;
    QToolButton* copyToMacButton() const;
    QToolButton* backUpButton() const;
    QLineEdit* searchTextField() const;
    QELHUDView* hudView() const;
    // The pending search; inactive when none.
    const QTimer* searchTimer() const { return m_searchTimer; }

    // Every control of the bar at once (a device's content is shown, or it left).
    void setControlsEnabled(bool enable);
    bool controlsEnabled() const { return m_enabled; }
    // The play button's picture: pause while something plays.
    void showPlaying(bool playing);

    // The shown category's notices: each switches its controls.
    void setTransferAvailable(bool available);
    void setCopyAvailable(bool available);
    void setBackUpAvailable(bool available);
    void setPlaybackAvailable(bool available);
    // A category without search hides the field; either way its text goes.
    void setSearchAvailable(bool available);
    void setSearchPlaceholder(const QString& placeholder);
    Availability availability() const { return m_availability; }

    // The user typed: the search waits until the field has been quiet for 0.5 s.
    void searchTextChanged();
    // Searches now with the field's text.
    void searchNow();
    // Empties the field without a search (its text belonged to another category).
    void emptySearchField();

    // Sends `request` (a QELDeviceCategoryContentView::Request) to the shown
    // view when it answers it; a control that reached here by mistake shows
    // "not available here" instead. Nothing before a content page exists. A request that throws is
    // logged, never passed into the event loop.
    void route(int request, const char* name);

    // The panel's cancel (its button, Esc): the shown view's jobs when it has
    // one running, else every running job, since the panel shows a job's
    // progress whatever category is shown.
    void cancelJobs();
    // Esc: presses the panel's cancel when it shows one; false when it does not.
    bool cancelShownJob();
    // Whether the focus is in a field that takes typing (and its own Esc).
    static bool textFieldHasFocus();

    // The status panel's two lines; nothing when it does not exist yet.
    void setInformation(const QString& top, const QString& bottom);
    void clearInformation();

signals:
    void playClicked();
    void nextClicked();
    void copyToITunesClicked();
    void copyToMacClicked();
    void backUpClicked();

private:
    ContentPageShown m_contentPageShown;
    CurrentView m_currentView;
    QPointer<QELImageButton> m_playButton;
    QPointer<QELImageButton> m_nextButton;
    QPointer<QToolButton> m_copyToITunesButton;
    QPointer<QToolButton> m_copyToMacButton;
    QPointer<QToolButton> m_backUpButton;
    QPointer<QLineEdit> m_searchTextField;
    QPointer<QELHUDView> m_hudView;
    QTimer* m_searchTimer = nullptr;
    bool m_emptyingSearchField = false;
    bool m_enabled = false;
    Availability m_availability;
};
