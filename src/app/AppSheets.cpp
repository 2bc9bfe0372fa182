// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppSheets.h"

#include <algorithm>

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QUrl>
#include <QVBoxLayout>

#include "AppImages.h"
#include "LocalizedStrings.h"
#include "QELPreferences.h"

namespace {

QLabel* makeSheetTitle(const QString& text, QWidget* parent)
{
    auto* title = new QLabel(text, parent);
    QFont font = title->font();
    font.setWeight(QFont::DemiBold);
    font.setPointSizeF(font.pointSizeF() * 1.15);
    title->setFont(font);
    title->setWordWrap(true);
    return title;
}

QLabel* makeSheetText(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

QLabel* makeSheetIcon(const QString& image, QWidget* parent)
{
    auto* icon = new QLabel(parent);
    icon->setFixedSize(64, 64);
    icon->setPixmap(AppImages::pixmap(image, QSize(64, 64), parent));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    return icon;
}

// A dialog shaped like a sheet: no title of its own, window-modal on the window.
QDialog* makeSheet(const QString& objectName, QWidget* window)
{
    // Qt::Sheet asks the platform to attach the dialog to `window`'s title bar where it can.
    // Window-modal blocks input only to that window, so other top-level windows stay usable while
    // a sheet is up.
    auto* sheet = new QDialog(window, Qt::Sheet);
    sheet->setObjectName(objectName);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setMinimumWidth(440);
    return sheet;
}

// The sheet's body: an icon on the left and `content` on its right, over a row of buttons.
QVBoxLayout* sheetLayout(QDialog* sheet, QLabel* icon, QVBoxLayout* content, QHBoxLayout* buttons)
{
    // The new layout is installed on the sheet and takes ownership of `row`, `content` and
    // `buttons`, so callers hand these layouts over and keep only the widgets.
    auto* outer = new QVBoxLayout(sheet);
    outer->setContentsMargins(20, 20, 20, 16);
    outer->setSpacing(14);
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addLayout(content, 1);
    outer->addLayout(row);
    outer->addLayout(buttons);
    return outer;
}

QPushButton* makeSheetButton(const QString& objectName, const QString& text, QWidget* parent)
{
    // Auto-default is off so Enter never goes to whichever button has the focus. Only the button
    // that sheetButtons marks as default answers it.
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setAutoDefault(false);
    button->setMinimumWidth(96);
    return button;
}

// The sheet's title over its explanation.
QVBoxLayout* sheetContent(const char* titleKey, const char* textKey, QWidget* sheet)
{
    // The title is always item 0 and the explanation item 1. buildCopyCompleteView names them by
    // those indexes, so adding a widget before them here would name the wrong labels.
    auto* content = new QVBoxLayout;
    content->addWidget(makeSheetTitle(L(titleKey), sheet));
    content->addWidget(makeSheetText(L(textKey), sheet));
    return content;
}

// The buttons at the right, the last one the default.
QHBoxLayout* sheetButtons(const QList<QPushButton*>& buttons)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (QPushButton* button : buttons)
        row->addWidget(button);
    // Whichever button comes last takes Enter. For the back-up and update sheets that is the
    // proceeding button, not the cancelling one. An empty list leaves the sheet with no default
    // button.
    if (!buttons.isEmpty())
        buttons.last()->setDefault(true);
    return row;
}

} // namespace

// Every sheet and the about window are children of `window`, so they are destroyed with it. They
// are built once here and only shown or hidden afterwards.
AppSheets::AppSheets(QWidget* window, const QString& homePage, QObject* parent)
    : QObject(parent)
    , m_window(window)
{
    buildCopyCompleteView();
    buildConfirmBackupView();
    buildUpdateAvailablePanel();
    buildAboutWindow(homePage);
}

void AppSheets::buildCopyCompleteView()
{
    m_copyCompleteView = makeSheet(QStringLiteral("copyCompleteView"), m_window);
    m_copyCompleteIconImageView = makeSheetIcon(QStringLiteral("copy"), m_copyCompleteView);
    m_copyCompleteIconImageView->setObjectName(QStringLiteral("copyCompleteIconImageView"));
    m_copyCompleteIconImage = QStringLiteral("copy.png");

    QVBoxLayout* content = sheetContent("COPYCOMPLETE", "COPYCOMPLETEDETAIL", m_copyCompleteView);
    // Naming these labels lets showCopyComplete find them again with findChild. That method
    // retitles the title and hides the detail when a copy is incomplete.
    content->itemAt(0)->widget()->setObjectName(QStringLiteral("copyCompleteTitleLabel"));
    content->itemAt(1)->widget()->setObjectName(QStringLiteral("copyCompleteDetailLabel"));
    m_copyCompleteNotCopiedLabel = makeSheetText(QString(), m_copyCompleteView);
    m_copyCompleteNotCopiedLabel->setObjectName(QStringLiteral("copyCompleteNotCopiedLabel"));
    // The not-copied text stays hidden until showCopyComplete reports an incomplete copy.
    m_copyCompleteNotCopiedLabel->hide();
    content->addWidget(m_copyCompleteNotCopiedLabel);
    auto* filesBox = new QFrame(m_copyCompleteView);
    filesBox->setObjectName(QStringLiteral("copyCompleteViewFilesBox"));
    filesBox->setFrameShape(QFrame::StyledPanel);
    auto* filesRow = new QHBoxLayout(filesBox);
    filesRow->addWidget(makeSheetText(L("COPYCOMPLETEFILES"), filesBox), 1);
    QPushButton* files =
        makeSheetButton(QStringLiteral("copyCompleteViewFilesButton"), L("SHOWFILES"), filesBox);
    filesRow->addWidget(files);
    m_copyCompleteViewFilesBox = filesBox;
    content->addWidget(filesBox);
    m_checkBoxShowCopyCompleteView =
        new QCheckBox(L("SHOWCOPYCOMPLETEMESSAGE"), m_copyCompleteView);
    m_checkBoxShowCopyCompleteView->setObjectName(QStringLiteral("checkBoxShowCopyCompleteView"));
    content->addWidget(m_checkBoxShowCopyCompleteView);

    QPushButton* close =
        makeSheetButton(QStringLiteral("copyCompleteViewCloseButton"), L("OK"), m_copyCompleteView);
    sheetLayout(m_copyCompleteView, m_copyCompleteIconImageView, content, sheetButtons({close}));

    // The buttons only emit signals; they do not hide the sheet. The receiver must call
    // closeCopyComplete (or endSheet) for the sheet to go away.
    connect(close, &QPushButton::clicked, this, &AppSheets::copyCompleteCloseClicked);
    connect(files, &QPushButton::clicked, this, &AppSheets::copyCompleteFilesClicked);
    // Escape and the window's close button count as the close button.
    connect(m_copyCompleteView, &QDialog::rejected, this, &AppSheets::copyCompleteCloseClicked);
}

void AppSheets::buildConfirmBackupView()
{
    m_confirmBackupView = makeSheet(QStringLiteral("confirmBackupView"), m_window);
    QVBoxLayout* content =
        sheetContent("CONFIRMBACKUP", "CONFIRMBACKUPDETAIL", m_confirmBackupView);
    // Cancel comes first and proceed last, so Enter starts the back-up. Escape rejects the dialog,
    // and the rejected connection below reports that as a cancel.
    QPushButton* cancel = makeSheetButton(QStringLiteral("confirmBackupCancelButton"), L("CANCEL"),
                                          m_confirmBackupView);
    QPushButton* proceed = makeSheetButton(QStringLiteral("confirmBackUpProceedButton"),
                                           L("PROCEEDBACKUP"), m_confirmBackupView);
    sheetLayout(m_confirmBackupView, makeSheetIcon(QStringLiteral("backup"), m_confirmBackupView),
                content, sheetButtons({cancel, proceed}));

    connect(proceed, &QPushButton::clicked, this, &AppSheets::backUpProceedClicked);
    connect(cancel, &QPushButton::clicked, this, &AppSheets::backUpCancelClicked);
    connect(m_confirmBackupView, &QDialog::rejected, this, &AppSheets::backUpCancelClicked);
}

void AppSheets::buildUpdateAvailablePanel()
{
    m_updateAvailablePanel = makeSheet(QStringLiteral("updateAvailablePanel"), m_window);
    QVBoxLayout* content =
        sheetContent("UPDATEAVAILABLE", "UPDATEAVAILABLEDETAIL", m_updateAvailablePanel);
    m_automaticallyCheckForUpdatesCheckBox =
        new QCheckBox(L("CHECKFORUPDATESONSTARTUP"), m_updateAvailablePanel);
    m_automaticallyCheckForUpdatesCheckBox->setObjectName(
        QStringLiteral("automaticallyCheckForUpdatesCheckBox"));
    content->addWidget(m_automaticallyCheckForUpdatesCheckBox);
    // Not now comes first and download last, so Enter chooses the download. As with the other
    // sheets, Escape counts as the dismissing button.
    QPushButton* close = makeSheetButton(QStringLiteral("closeUpdateAvailableButton"), L("NOTNOW"),
                                         m_updateAvailablePanel);
    QPushButton* download = makeSheetButton(QStringLiteral("downloadUpdateButton"),
                                            L("DOWNLOADUPDATE"), m_updateAvailablePanel);
    sheetLayout(m_updateAvailablePanel,
                makeSheetIcon(QStringLiteral("download_48"), m_updateAvailablePanel), content,
                sheetButtons({close, download}));

    connect(download, &QPushButton::clicked, this, &AppSheets::downloadUpdateClicked);
    connect(close, &QPushButton::clicked, this, &AppSheets::closeUpdateClicked);
    connect(m_updateAvailablePanel, &QDialog::rejected, this, &AppSheets::closeUpdateClicked);
}

void AppSheets::buildAboutWindow(const QString& homePage)
{
    // The about window is an ordinary dialog, not a sheet. It is neither window-modal nor placed
    // by beginSheet, and it is shown with show().
    m_aboutWindow = new QDialog(m_window);
    m_aboutWindow->setObjectName(QStringLiteral("aboutWindow"));
    m_aboutWindow->setWindowTitle(L("MENUABOUT"));
    auto* layout = new QVBoxLayout(m_aboutWindow);
    layout->setContentsMargins(32, 24, 32, 20);
    layout->setSpacing(8);
    auto* icon = new QLabel(m_aboutWindow);
    icon->setPixmap(AppImages::pixmap(QStringLiteral("orvane"), QSize(96, 96), m_aboutWindow));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    QLabel* name = makeSheetTitle(L("APPNAME"), m_aboutWindow);
    name->setAlignment(Qt::AlignCenter);
    layout->addWidget(name);
    m_aboutWindowVersionLabel = new QLabel(m_aboutWindow);
    m_aboutWindowVersionLabel->setObjectName(QStringLiteral("aboutWindowVersionLabel"));
    m_aboutWindowVersionLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_aboutWindowVersionLabel);
    layout->addSpacing(10);
    // The link's text is only the host part of `homePage`, without its scheme or path. An empty or
    // unparsable URL gives the button empty text.
    auto* home = new QPushButton(QUrl(homePage).host(), m_aboutWindow);
    home->setObjectName(QStringLiteral("aboutWindowQELHomeBackButton"));
    home->setFlat(true);
    home->setCursor(Qt::PointingHandCursor);
    // The style sheet removes the button's frame and draws underlined blue text, so it reads as a
    // link while still emitting clicked.
    home->setStyleSheet(QStringLiteral(
        "QPushButton { color: #1d4ed8; text-decoration: underline; border: none; }"));
    layout->addWidget(home, 0, Qt::AlignCenter);
    auto* terms = new QPushButton(L("TERMSANDCONDITIONS"), m_aboutWindow);
    terms->setObjectName(QStringLiteral("viewTermsAndConditionsButton"));
    terms->setAutoDefault(false);
    layout->addWidget(terms, 0, Qt::AlignCenter);
    m_aboutWindow->setFixedWidth(320);

    connect(home, &QPushButton::clicked, this, &AppSheets::homePageClicked);
    connect(terms, &QPushButton::clicked, this, &AppSheets::termsClicked);
}

void AppSheets::beginSheet(QDialog* sheet)
{
    // A null sheet, or a window that has been destroyed (the QPointer is then null), shows
    // nothing.
    if (!sheet || !m_window)
        return;
    // adjustSize first gives the sheet its size hint, which assumes each wrapping label is on one
    // line; the next step corrects the height.
    sheet->adjustSize();
    // A text that wraps (what was not copied, and why, with its folder) takes
    // the lines it needs at the sheet's width, not the one line of its hint.
    if (QLayout* layout = sheet->layout(); layout && layout->hasHeightForWidth())
        sheet->resize(sheet->width(),
                      std::max(sheet->height(), layout->totalHeightForWidth(sheet->width())));
    // Like a sheet: at the top of the window, in its middle.
    const QRect frame = m_window->geometry();
    // The window's geometry is its client area. For a 900-wide window at x = 100, a 440-wide sheet
    // lands at x = 100 + (900 − 440) / 2 = 330, 24 pixels below the window's top.
    sheet->move(frame.x() + (frame.width() - sheet->width()) / 2, frame.y() + 24);
    // open() shows the sheet window-modal and returns at once. The answer arrives later through
    // the button signals, not as a return value.
    sheet->open();
}

void AppSheets::endSheet(QDialog* sheet)
{
    // hide() does not emit rejected, so closing from code never re-enters the close signals
    // connected to rejected.
    if (sheet)
        sheet->hide();
}

bool AppSheets::showCopyComplete(int copyType, bool complete, const QString& notCopiedText,
                                 const QString& heading, bool somethingCopied)
{
    // This is read on every call, so a change saved by closeCopyComplete applies to the next copy.
    const bool showAlways = QELPreferences::ShowCopyCompleteMessage();
    // Items that could not be copied are always told, whatever the preference.
    if ((!showAlways && complete) || !m_copyCompleteView)
        return false;
    // A complete copy clears the old not-copied text so it cannot reappear on a later incomplete
    // one.
    m_copyCompleteNotCopiedLabel->setText(complete ? QString() : notCopiedText);
    m_copyCompleteNotCopiedLabel->setVisible(!complete);
    // "All the selected items have been copied" would not be true.
    if (auto* detail =
            m_copyCompleteView->findChild<QLabel*>(QStringLiteral("copyCompleteDetailLabel")))
        detail->setVisible(complete);
    if (auto* title =
            m_copyCompleteView->findChild<QLabel*>(QStringLiteral("copyCompleteTitleLabel")))
        title->setText(heading.isEmpty() ? L("COPYCOMPLETE") : heading);
    // A transfer into the music library has no folder to show, nor has a
    // copy that put nothing there.
    m_copyCompleteViewFilesBox->setVisible(copyType != 1 && somethingCopied);
    // The check box is reset from the stored preference each time, discarding any unsaved toggle
    // from a sheet that was hidden without closeCopyComplete.
    m_checkBoxShowCopyCompleteView->setChecked(showAlways);
    // Only copyType 0 keeps the copy picture; every other type shows the other icon, and the file
    // name is kept for copyCompleteIconImage().
    m_copyCompleteIconImage =
        copyType != 0 ? QStringLiteral("itunes.png") : QStringLiteral("copy.png");
    m_copyCompleteIconImageView->setPixmap(
        AppImages::pixmap(AppImages::nameOfImageFile(m_copyCompleteIconImage), QSize(64, 64),
                          m_copyCompleteIconImageView));
    beginSheet(m_copyCompleteView);
    return true;
}

void AppSheets::closeCopyComplete()
{
    if (!m_copyCompleteView)
        return;
    // The choice is stored as 1 or 0 under the application's default QSettings, where
    // ShowCopyCompleteMessage reads it on the next call to showCopyComplete.
    QSettings().setValue(QELPreferences::kShowCopyCompleteMessage,
                         m_checkBoxShowCopyCompleteView->isChecked() ? 1 : 0);
    endSheet(m_copyCompleteView);
}

void AppSheets::showUpdateAvailable()
{
    if (!m_updateAvailablePanel)
        return;
    // The check box mirrors the current start-up preference on each show; closeUpdateAvailable
    // writes it back.
    m_automaticallyCheckForUpdatesCheckBox->setChecked(QELPreferences::checkForUpdatesOnStartUp());
    beginSheet(m_updateAvailablePanel);
}

void AppSheets::closeUpdateAvailable()
{
    if (!m_updateAvailablePanel)
        return;
    QELPreferences::setCheckForUpdatesOnStartUp(
        m_automaticallyCheckForUpdatesCheckBox->isChecked());
    endSheet(m_updateAvailablePanel);
}

void AppSheets::showAbout()
{
    if (!m_aboutWindow)
        return;
    // With no application version set, the label keeps whatever it showed before, which is empty
    // text on the first show.
    const QString version = QCoreApplication::applicationVersion();
    if (!version.isEmpty())
        m_aboutWindowVersionLabel->setText(L("VERSION").arg(version));
    // raise and activateWindow bring an about window that is already open to the front instead of
    // opening a second one.
    m_aboutWindow->show();
    m_aboutWindow->raise();
    m_aboutWindow->activateWindow();
}

void AppSheets::addWindowAction(QAction* action)
{
    // The action is added to each dialog so its shortcut still works while that dialog has the
    // keyboard focus. A null action or a missing dialog is skipped.
    for (QDialog* sheet :
         {m_copyCompleteView, m_confirmBackupView, m_updateAvailablePanel, m_aboutWindow}) {
        if (sheet && action)
            sheet->addAction(action);
    }
}

void AppSheets::closeOpenSheets()
{
    // The copy-complete and update sheets are closed through their close methods so their check
    // boxes reach the preferences. The other two only hide, and none of them emits its signals.
    if (m_copyCompleteView && m_copyCompleteView->isVisible())
        closeCopyComplete();
    if (m_updateAvailablePanel && m_updateAvailablePanel->isVisible())
        closeUpdateAvailable();
    for (QDialog* other : {m_confirmBackupView, m_aboutWindow}) {
        if (other && other->isVisible())
            other->hide();
    }
}
