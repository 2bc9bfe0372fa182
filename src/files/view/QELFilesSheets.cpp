// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELFilesSheets.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "FileTypeIcons.h"
#include "LocalizedStrings.h"
#include "PlainText.h"

// The name field starts filled in, and the problem line stays hidden until `setProblem` gets text.
// The button box's accepted and rejected signals are not connected to the dialog, so each button
// does only what the browser connects to it.
QELFilesNewFolderSheet::QELFilesNewFolderSheet(QWidget* parent)
    : QDialog(parent)
    , m_name(new QLineEdit(L("NEWFOLDERNAME"), this))
    , m_problem(new QLabel(this))
    , m_ok(new QPushButton(L("CREATEFOLDER"), this))
    , m_cancel(new QPushButton(L("CANCEL"), this))
{
    setObjectName(QStringLiteral("newFolderNamePanel"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(L("NEWFOLDER"));
    m_name->setObjectName(QStringLiteral("newFolderNameTextField"));
    m_problem->setObjectName(QStringLiteral("newFolderProblem"));
    m_problem->setWordWrap(true);
    m_problem->setStyleSheet(QStringLiteral("color: #b00020"));
    m_problem->hide();
    // OK is the default button, so Return takes the typed name.
    m_ok->setDefault(true);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(m_cancel, QDialogButtonBox::RejectRole);
    buttons->addButton(m_ok, QDialogButtonBox::AcceptRole);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(L("NEWFOLDERPROMPT"), this));
    layout->addWidget(m_name);
    layout->addWidget(m_problem);
    layout->addWidget(buttons);
    // 360 wide, and as tall as the layout needs while the problem line is hidden.
    resize(360, sizeHint().height());
}

void QELFilesNewFolderSheet::setProblem(const QString& text)
{
    // Plain text, so the problem's wording is never read as markup.
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setText(text);
    m_problem->setVisible(!text.isEmpty());
    // The sheet grows with the wrapped problem, or its lines would be cut.
    if (QLayout* lines = layout()) {
        // Activated first so the new text and visibility count before heights are read. A wrapped
        // label's height depends on the width, hence the height-for-width path. The sheet only
        // grows here and never shrinks.
        lines->activate();
        const int needed = lines->hasHeightForWidth() ? lines->totalHeightForWidth(width())
                                                      : lines->totalSizeHint().height();
        if (needed > height())
            resize(width(), needed);
    }
}

QString QELFilesNewFolderSheet::problem() const
{
    // `isVisible` also needs the sheet itself to be shown, so while the sheet is closed this gives
    // an empty string even when a problem was set.
    return m_problem->isVisible() ? m_problem->text() : QString();
}

QELFilesDeleteSheet::QELFilesDeleteSheet(QWidget* parent)
    : QDialog(parent)
    , m_label(new QLabel(this))
    , m_list(new QListWidget(this))
    , m_ok(new QPushButton(L("DELETE"), this))
    , m_cancel(new QPushButton(L("CANCEL"), this))
{
    setObjectName(QStringLiteral("confirmDeletePanel"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(L("DELETE"));
    m_label->setObjectName(QStringLiteral("confirmDeleteNameLabel"));
    m_label->setWordWrap(true);
    m_list->setObjectName(QStringLiteral("confirmDeleteNames"));
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setIconSize(FileTypeIcons::kIconSize);
    // Cancel is the default button, so Return does not delete.
    m_cancel->setDefault(true);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(m_cancel, QDialogButtonBox::RejectRole);
    buttons->addButton(m_ok, QDialogButtonBox::DestructiveRole);
    auto* layout = new QVBoxLayout(this);
    m_detail = new QLabel(this);
    m_detail->setObjectName(QStringLiteral("confirmDeleteDetailLabel"));
    m_detail->setWordWrap(true);
    layout->addWidget(m_label);
    layout->addWidget(m_list);
    layout->addWidget(m_detail);
    layout->addWidget(buttons);
    resize(420, 300);
}

// Keeps the paths for `items()`, which the browser reads back on OK. Both texts are chosen with
// the count of items, and the list is refilled with one row per path in the given order.
void QELFilesDeleteSheet::setItems(const QStringList& paths)
{
    m_items = paths;
    m_label->setText(Ln("DELETECONFIRM", paths.size()));
    m_detail->setText(Ln("DELETECONFIRMDETAIL", paths.size()));
    m_list->clear();
    for (const QString& path : paths) {
        auto* item = new QListWidgetItem(path, m_list);
        item->setToolTip(PlainText::toolTip(path));
    }
}
