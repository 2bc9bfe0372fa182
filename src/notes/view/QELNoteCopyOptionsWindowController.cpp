// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELNoteCopyOptionsWindowController.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "LocalizedStrings.h"
#include "QELCopyNotes.h"

// Builds the export options dialog from two groups: the format (HTML or plain text, with the
// plain-text warning under it) and the file naming (title, creation date or modification date).
// Each group has its own QButtonGroup, so a choice excludes only the others in its group.
QELNoteCopyOptionsWindowController::QELNoteCopyOptionsWindowController(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("QELNoteCopyOptionsWindowController"));
    setWindowTitle(L("NOTECOPYOPTIONS"));
    auto* layout = new QVBoxLayout(this);

    auto* format = new QGroupBox(L("NOTEEXPORTFORMAT"), this);
    auto* formatLayout = new QVBoxLayout(format);
    m_html = new QRadioButton(L("NOTEFORMATHTML"), format);
    m_html->setObjectName(QStringLiteral("htmlButtonCell"));
    m_txt = new QRadioButton(L("NOTEFORMATTEXT"), format);
    m_txt->setObjectName(QStringLiteral("txtButtonCell"));
    formatLayout->addWidget(m_html);
    formatLayout->addWidget(m_txt);
    m_warning = new QLabel(L("NOTETEXTWARNING"), format);
    m_warning->setObjectName(QStringLiteral("warningTextField"));
    m_warning->setWordWrap(true);
    QPalette warningPalette = m_warning->palette();
    // The colour is set for both the active and the inactive state, so the warning keeps it when
    // the dialog is not the active window.
    warningPalette.setColor(QPalette::Active, QPalette::WindowText, QColor(170, 60, 0));
    warningPalette.setColor(QPalette::Inactive, QPalette::WindowText, QColor(170, 60, 0));
    m_warning->setPalette(warningPalette);
    // Always there, greyed while HTML is chosen: hidden, it left an empty band
    // under "Plain text" (or, shown later, would not fit the laid-out sheet).
    formatLayout->addWidget(m_warning);
    auto* formats = new QButtonGroup(this);
    formats->addButton(m_html);
    formats->addButton(m_txt);
    layout->addWidget(format);

    auto* naming = new QGroupBox(L("NOTEFILENAMES"), this);
    auto* namingLayout = new QVBoxLayout(naming);
    m_title = new QRadioButton(L("NOTENAMETITLE"), naming);
    m_title->setObjectName(QStringLiteral("titleButtonCell"));
    m_created = new QRadioButton(L("NOTENAMECREATED"), naming);
    m_created->setObjectName(QStringLiteral("createdDateButtonCell"));
    m_modified = new QRadioButton(L("NOTENAMEMODIFIED"), naming);
    m_modified->setObjectName(QStringLiteral("modifiedDateButtonCell"));
    auto* names = new QButtonGroup(this);
    for (QRadioButton* button : {m_title, m_created, m_modified}) {
        names->addButton(button);
        namingLayout->addWidget(button);
    }
    layout->addWidget(naming);

    auto* buttons = new QDialogButtonBox(this);
    // Accept role: accepted() ends the dialog with QDialog::Accepted, which the view checks before
    // it reads selectedOptions().
    QPushButton* copy = buttons->addButton(L("COPYTOMAC"), QDialogButtonBox::AcceptRole);
    copy->setObjectName(QStringLiteral("copyButton"));
    copy->setDefault(true);
    buttons->addButton(L("CANCEL"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("cancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // The defaults are set before the toggled handlers are connected, so no handler runs for them;
    // that is why the warning is disabled by hand just below.
    m_html->setChecked(true);
    m_title->setChecked(true);
    m_warning->setEnabled(false);
    // Only the button being turned on acts. A toggle also reports the other button turning off,
    // and that report is ignored.
    connect(m_html, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            htmlButtonStateChanged();
    });
    connect(m_txt, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            txtButtonStateChanged();
    });
}

void QELNoteCopyOptionsWindowController::htmlButtonStateChanged() { m_warning->setEnabled(false); }

void QELNoteCopyOptionsWindowController::txtButtonStateChanged() { m_warning->setEnabled(true); }

// Builds the option bits. Plain text adds no bit and neither does naming by title, so 0 means
// plain text named by title. Example: HTML named by modification date gives kHTML | kModifiedDate.
int QELNoteCopyOptionsWindowController::selectedOptions() const
{
    int options = 0;
    if (m_html->isChecked())
        options |= QELCopyNotes::kHTML;
    if (m_created->isChecked())
        options |= QELCopyNotes::kCreationDate;
    if (m_modified->isChecked())
        options |= QELCopyNotes::kModifiedDate;
    return options;
}
