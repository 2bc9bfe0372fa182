/*
 * Builds the Updates pane from a form and shows the check controls only where
 * QELUpdateChecker::checksAreAvailable answers true. The pane acts as delegate for a checker it
 * creates on first use. A click hides the failure note and starts a check. The answer comes back
 * through OnUpdateCheckReturnsWithUpdateAvailable or OnUpdateCheckFailed, each of which sets which
 * of the three result widgets shows. The destructor detaches the pane from the checker.
 */
#include "UpdatePreferences.h"

#include "LocalizedStrings.h"
#include "QELPreferences.h"
#include "QELUpdateChecker.h"
#include "ui_UpdatePreferences.h"

#include <QDesktopServices>
#include <QUrl>

UpdatePreferences::UpdatePreferences(const QRect& frame, QWidget* parent)
    : QELPreferencesView(frame, parent)
    , m_ui(new Ui::UpdatePreferences)
{
    auto* top = new QWidget;
    m_ui->setupUi(top);
    setView(top);

    // The three result widgets start hidden; nothing is shown until a check answers.
    m_ui->updateAvailableBox->hide();
    m_ui->noUpdateAvailableLabel->hide();
    m_ui->updateCheckFailedLabel->hide();
    m_ui->automaticallyCheckForUpdateCheckbox->setChecked(QELPreferences::checkForUpdatesOnStartUp());
    // Where no check can answer, the pane offers none: a check box that is
    // never acted on and a button that asks a host that is not there would
    // both be untrue.
    const bool available = QELUpdateChecker::checksAreAvailable();
    m_ui->automaticallyCheckForUpdateCheckbox->setVisible(available);
    m_ui->preferencesUpdateButton->setVisible(available);
    m_ui->updatesNotCheckedLabel->setText(L("UPDATESNOTCHECKED"));
    m_ui->updatesNotCheckedLabel->setVisible(!available);
    connect(m_ui->preferencesUpdateButton, &QPushButton::clicked, this,
            &UpdatePreferences::preferencesUpdateButtonClicked);
    connect(m_ui->downloadUpdateButton, &QPushButton::clicked, this, &UpdatePreferences::downloadUpdateButtonClicked);
}

UpdatePreferences::~UpdatePreferences()
{
    // The checker's answer must not reach a pane that is going away.
    if (_updateChecker)
        _updateChecker->setDelegate(nullptr);
    delete m_ui;
}

QGroupBox* UpdatePreferences::updateAvailableBox() const { return m_ui->updateAvailableBox; }
QLabel* UpdatePreferences::noUpdateAvailableLabel() const { return m_ui->noUpdateAvailableLabel; }
QLabel* UpdatePreferences::updateCheckFailedLabel() const { return m_ui->updateCheckFailedLabel; }
QLabel* UpdatePreferences::updatesNotCheckedLabel() const { return m_ui->updatesNotCheckedLabel; }
QCheckBox* UpdatePreferences::automaticallyCheckForUpdateCheckbox() const { return m_ui->automaticallyCheckForUpdateCheckbox; }
QPushButton* UpdatePreferences::preferencesUpdateButton() const { return m_ui->preferencesUpdateButton; }
QPushButton* UpdatePreferences::downloadUpdateButton() const { return m_ui->downloadUpdateButton; }

QELUpdateChecker* UpdatePreferences::updateChecker()
{
    if (!_updateChecker) {
        // Parented to the pane, so it is destroyed with it; the delegate is set once, here.
        _updateChecker = new QELUpdateChecker(this);
        _updateChecker->setDelegate(this);
    }
    return _updateChecker;
}

void UpdatePreferences::SavePreferencesInView()
{
    // isVisibleTo is false where checks are not available and the box is hidden, so the stored
    // preference is left untouched there.
    if (m_ui->automaticallyCheckForUpdateCheckbox->isVisibleTo(this))
        QELPreferences::setCheckForUpdatesOnStartUp(
            m_ui->automaticallyCheckForUpdateCheckbox->isChecked());
}

void UpdatePreferences::preferencesUpdateButtonClicked()
{
    // An earlier update or no-update result stays shown until the new answer replaces it; only the
    // failure note is cleared now.
    m_ui->updateCheckFailedLabel->hide();
    updateChecker()->startCheckingForUpdate();
}

void UpdatePreferences::OnUpdateCheckReturnsWithUpdateAvailable(bool updateAvailable)
{
    m_ui->updateCheckFailedLabel->hide();
    // Exactly one of the update box and the no-update label shows after a successful check.
    m_ui->updateAvailableBox->setVisible(updateAvailable);
    m_ui->noUpdateAvailableLabel->setVisible(!updateAvailable);
}

void UpdatePreferences::OnUpdateCheckFailed()
{
    // Tell the user the check did not work, rather than leave the button mute.
    m_ui->updateAvailableBox->hide();
    m_ui->noUpdateAvailableLabel->hide();
    m_ui->updateCheckFailedLabel->show();
}

void UpdatePreferences::downloadUpdateButtonClicked()
{
    // The download address is the string table's "UPDATEURL" entry.
    QDesktopServices::openUrl(QUrl(L("UPDATEURL")));
}
