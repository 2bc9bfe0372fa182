// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppControlBar.h"

#include <algorithm>
#include <exception>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include "AppImages.h"
#include "Clock.h"
#include "LocalizedStrings.h"
#include "Log.h"
#include "QELDeviceCategoryContentView.h"
#include "QELHUDView.h"
#include "QELImageButton.h"
#include "RunningJobs.h"

namespace {

// Each keystroke restarts the single-shot timer, so a search runs once typing has paused this
// long, after Clock::scaledMs adjusts it.
constexpr int kSearchDelayMs = 500;

QToolButton* makeBarButton(const QString& objectName, const QString& text, const QString& image,
                           QWidget* parent)
{
    // Every bar button shares this form: a 28-pixel icon above its text, a flat look until
    // hovered, and at least 84 pixels of width, so the three read as one row.
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setText(text);
    button->setIcon(AppImages::icon(image));
    button->setIconSize(QSize(28, 28));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    button->setMinimumWidth(84);
    return button;
}

} // namespace

// The callbacks are only stored here; no widget exists until build(), and every setter checks for
// the widget, so calls made before build() change only the stored state.
AppControlBar::AppControlBar(ContentPageShown contentPageShown, CurrentView currentView,
                             QObject* parent)
    : QObject(parent)
    , m_contentPageShown(std::move(contentPageShown))
    , m_currentView(std::move(currentView))
{
}

// These accessors answer null until build() has made the widgets.
QELImageButton* AppControlBar::playButton() const { return m_playButton.data(); }
QELImageButton* AppControlBar::nextButton() const { return m_nextButton.data(); }
QToolButton* AppControlBar::copyToITunesButton() const { return m_copyToITunesButton.data(); }
QToolButton* AppControlBar::copyToMacButton() const { return m_copyToMacButton.data(); }
QToolButton* AppControlBar::backUpButton() const { return m_backUpButton.data(); }
QLineEdit* AppControlBar::searchTextField() const { return m_searchTextField.data(); }
QELHUDView* AppControlBar::hudView() const { return m_hudView.data(); }

// Builds the bar's widgets, which the parent owns. It returns the bar with every control disabled,
// so the caller enables them with setControlsEnabled() once a device is shown.
QWidget* AppControlBar::build(QWidget* parent)
{
    auto* controlBar = new QWidget(parent);
    controlBar->setObjectName(QStringLiteral("controlBar"));
    controlBar->setFixedHeight(76);
    controlBar->setAttribute(Qt::WA_StyledBackground);
    controlBar->setStyleSheet(
        QStringLiteral("#controlBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
                       " stop:0 #e9ecf1, stop:1 #cfd5de); border-bottom: 1px solid #a9b1bd; }"
                       " #controlBar QToolButton { color: #2f3640; }"
                       " #controlBar QToolButton:disabled { color: #98a0ab; }"));
    auto* bar = new QHBoxLayout(controlBar);
    bar->setContentsMargins(12, 6, 12, 6);
    bar->setSpacing(6);

    m_playButton = new QELImageButton(controlBar);
    m_playButton->setObjectName(QStringLiteral("playButton"));
    m_playButton->setFixedSize(44, 44);
    m_playButton->setToolTip(L("PLAYPAUSE"));
    m_nextButton = new QELImageButton(controlBar);
    m_nextButton->setObjectName(QStringLiteral("nextButton"));
    m_nextButton->setFixedSize(34, 34);
    m_nextButton->setImage(QStringLiteral("next.png"));
    m_nextButton->setAlternateImage(QStringLiteral("next_over.png"));
    m_nextButton->setToolTip(L("NEXTTRACK"));
    bar->addWidget(m_playButton);
    bar->addWidget(m_nextButton);
    bar->addStretch(1);

    m_hudView = new QELHUDView(QRect(0, 0, 460, 64), controlBar);
    // A message that wraps makes the panel, and so the bar, taller while it shows.
    connect(m_hudView, &QELHUDView::wantedHeightChanged, controlBar, [controlBar](int height) {
        // The bar keeps its 76 pixels and grows by whatever the panel wants beyond its 64: a panel
        // that wants 90 makes the bar 102 pixels high.
        controlBar->setFixedHeight(76 + std::max(0, height - 64));
    });
    // The panel takes most of the free width; the stretches centre it once
    // it has reached its widest.
    bar->addWidget(m_hudView, 6);
    bar->addStretch(1);

    m_copyToITunesButton = makeBarButton(QStringLiteral("copyToITunesButton"), L("COPYTOITUNES"),
                                         QStringLiteral("itunes"), controlBar);
    m_copyToMacButton = makeBarButton(QStringLiteral("copyToMacButton"), L("COPYTOMAC"),
                                      QStringLiteral("copy"), controlBar);
    m_backUpButton = makeBarButton(QStringLiteral("backUpButton"), L("BACKUP"),
                                   QStringLiteral("backup"), controlBar);
    for (QToolButton* button :
         {m_copyToITunesButton.data(), m_copyToMacButton.data(), m_backUpButton.data()})
        bar->addWidget(button);
    bar->addSpacing(8);

    m_searchTextField = new QLineEdit(controlBar);
    m_searchTextField->setObjectName(QStringLiteral("searchTextField"));
    m_searchTextField->setFixedWidth(190);
    m_searchTextField->setClearButtonEnabled(true);
    m_searchTextField->setPlaceholderText(L("SEARCH"));
    // A category without search hides the field; its place stays, so the
    // status panel and the buttons do not move between categories.
    QSizePolicy keepPlace = m_searchTextField->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    m_searchTextField->setSizePolicy(keepPlace);
    bar->addWidget(m_searchTextField, 0, Qt::AlignVCenter);

    // The timer is parented to this object, not to the bar widget, so it lives as long as the
    // controller.
    m_searchTimer = new QTimer(this);
    m_searchTimer->setSingleShot(true);
    connect(m_searchTimer, &QTimer::timeout, this, [this] { searchNow(); });

    connect(m_playButton, &QAbstractButton::clicked, this, &AppControlBar::playClicked);
    connect(m_nextButton, &QAbstractButton::clicked, this, &AppControlBar::nextClicked);
    connect(m_copyToITunesButton, &QAbstractButton::clicked, this,
            &AppControlBar::copyToITunesClicked);
    connect(m_copyToMacButton, &QAbstractButton::clicked, this, &AppControlBar::copyToMacClicked);
    connect(m_backUpButton, &QAbstractButton::clicked, this, &AppControlBar::backUpClicked);
    // Typing and the field's clear button search; emptying the field from here does not.
    connect(m_searchTextField, &QLineEdit::textChanged, this, [this] {
        if (!m_emptyingSearchField)
            searchTextChanged();
    });

    showPlaying(false);
    setControlsEnabled(false);
    return controlBar;
}

void AppControlBar::setControlsEnabled(bool enable)
{
    // All six controls follow this one switch together, whatever the per-control values kept in
    // m_availability. Controls not built yet are skipped.
    m_enabled = enable;
    for (QWidget* control :
         {static_cast<QWidget*>(m_playButton.data()), static_cast<QWidget*>(m_nextButton.data()),
          static_cast<QWidget*>(m_copyToITunesButton.data()),
          static_cast<QWidget*>(m_copyToMacButton.data()),
          static_cast<QWidget*>(m_backUpButton.data()),
          static_cast<QWidget*>(m_searchTextField.data())}) {
        if (control)
            control->setEnabled(enable);
    }
}

void AppControlBar::showPlaying(bool playing)
{
    if (!m_playButton)
        return;
    // Each state swaps both the resting and the hover image, so the hover look matches the
    // button's meaning.
    m_playButton->setImage(playing ? QStringLiteral("pause.png") : QStringLiteral("play.png"));
    m_playButton->setAlternateImage(playing ? QStringLiteral("pause_over.png")
                                            : QStringLiteral("play_over.png"));
}

void AppControlBar::setTransferAvailable(bool available)
{
    // Each availability setter records the value, then applies it to its control if the control
    // exists.
    m_availability.transfer = available;
    if (m_copyToITunesButton)
        m_copyToITunesButton->setEnabled(available);
}

void AppControlBar::setCopyAvailable(bool available)
{
    m_availability.copy = available;
    if (m_copyToMacButton)
        m_copyToMacButton->setEnabled(available);
}

void AppControlBar::setBackUpAvailable(bool available)
{
    m_availability.backUp = available;
    if (m_backUpButton)
        m_backUpButton->setEnabled(available);
}

void AppControlBar::setPlaybackAvailable(bool available)
{
    m_availability.playback = available;
    if (m_playButton)
        m_playButton->setEnabled(available);
    if (m_nextButton)
        m_nextButton->setEnabled(available);
}

void AppControlBar::setSearchAvailable(bool available)
{
    m_availability.search = available;
    // The field is emptied before it is hidden, so no search from the previous category fires
    // after the switch.
    emptySearchField();
    if (m_searchTextField)
        m_searchTextField->setVisible(available);
}

void AppControlBar::setSearchPlaceholder(const QString& placeholder)
{
    m_availability.placeholder = placeholder;
    if (m_searchTextField)
        m_searchTextField->setPlaceholderText(placeholder);
    // A new placeholder means another category, so any typed text is dropped without a search.
    emptySearchField();
}

void AppControlBar::searchTextChanged()
{
    if (m_searchTimer)
        m_searchTimer->start(Clock::scaledMs(kSearchDelayMs));
}

void AppControlBar::searchNow()
{
    // The timer is stopped so a pending timeout does not search a second time after a direct call.
    if (m_searchTimer)
        m_searchTimer->stop();
    route(QELDeviceCategoryContentView::Search, "search");
}

void AppControlBar::emptySearchField()
{
    // The typed text belonged to the category that was shown: no search follows.
    if (m_searchTimer)
        m_searchTimer->stop();
    if (m_searchTextField) {
        m_emptyingSearchField = true;
        m_searchTextField->clear();
        m_emptyingSearchField = false;
    }
}

void AppControlBar::route(int request, const char* name)
{
    // With no content page shown, a request is dropped without a word.
    if (!m_contentPageShown || !m_contentPageShown())
        return;
    QELDeviceCategoryContentView* view = m_currentView ? m_currentView() : nullptr;
    // `request` is an int carrying a QELDeviceCategoryContentView::Request value and is cast back
    // here.
    const auto which = QELDeviceCategoryContentView::Request(request);
    // Pages that are not category views, and views without this function
    // (call logs have no copy to cancel), are never asked.
    if (!view || !view->answers(which)) {
        // A control that got here was enabled by mistake (or a key reached
        // it): say so instead of doing nothing.
        qCWarning(lcOrvane) << "The shown page does not answer" << name;
        setInformation(L("NOTAVAILABLEHERE"), L("NOTAVAILABLEHEREDETAIL"));
        return;
    }
    // Exceptions from a view are caught here and logged, so they never reach the event loop.
    try {
        switch (which) {
        case QELDeviceCategoryContentView::Copy:
            view->RequestCopy();
            break;
        case QELDeviceCategoryContentView::CancelCopy:
            view->RequestCancelCopy();
            break;
        case QELDeviceCategoryContentView::Transfer:
            view->RequestTransfer();
            break;
        case QELDeviceCategoryContentView::BackUp:
            view->RequestBackUp();
            break;
        case QELDeviceCategoryContentView::Search:
            view->search(m_searchTextField ? m_searchTextField->text() : QString());
            break;
        }
    } catch (const std::exception& e) {
        // Never into the event loop: a failed request is logged and dropped.
        qCWarning(lcOrvane).noquote() << name << "failed:" << QString::fromUtf8(e.what());
    }
}

void AppControlBar::cancelJobs()
{
    // The current view is consulted only when a content page is shown; otherwise `view` stays null
    // and every running job is cancelled.
    QELDeviceCategoryContentView* view =
        m_contentPageShown && m_contentPageShown() && m_currentView ? m_currentView() : nullptr;
    const auto cancel = QELDeviceCategoryContentView::CancelCopy;
    if (view && view->answers(cancel))
        route(cancel, "RequestCancelCopy");
    // The job whose progress the panel shows may belong to a category shown
    // before (or to no view any more): it stops too.
    if (!view || !view->copiesRunning())
        RunningJobs::instance().cancelAll();
}

bool AppControlBar::cancelShownJob()
{
    // Returns true only when the panel offered a cancel and it was pressed for it.
    if (!m_hudView || !m_hudView->offersCancel())
        return false;
    m_hudView->copyProgressCancelClicked();
    return true;
}

bool AppControlBar::textFieldHasFocus()
{
    QWidget* focus = QApplication::focusWidget();
    if (auto* line = qobject_cast<QLineEdit*>(focus))
        return !line->isReadOnly();
    if (auto* text = qobject_cast<QTextEdit*>(focus))
        return !text->isReadOnly();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(focus))
        return !plain->isReadOnly();
    // Editable text fields count as focused text; a spin box counts even when read-only.
    return qobject_cast<QAbstractSpinBox*>(focus) != nullptr;
}

void AppControlBar::setInformation(const QString& top, const QString& bottom)
{
    // Both setters do nothing before build() has made the panel.
    if (m_hudView)
        m_hudView->setHUDInformationTopStringBottomString(top, bottom);
}

void AppControlBar::clearInformation()
{
    if (m_hudView)
        m_hudView->clearHUD();
}
