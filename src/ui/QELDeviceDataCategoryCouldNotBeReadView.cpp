// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELDeviceDataCategoryCouldNotBeReadView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "LocalizedStrings.h"

QELDeviceDataCategoryCouldNotBeReadView::QELDeviceDataCategoryCouldNotBeReadView(const QRect& frame,
                                                                                 QWidget* parent)
    : QELPagedView(frame, parent)
{
    // The page is built as one widget with its own layout and handed to setView() at the end.
    auto* top = new QWidget;
    auto* layout = new QVBoxLayout(top);
    m_descriptionLabel = new QLabel(L("BACKUPCATEGORYCOULDNOTBEREAD"), top);
    m_descriptionLabel->setObjectName(QStringLiteral("couldNotBeReadLabel"));
    m_descriptionLabel->setAlignment(Qt::AlignCenter);
    m_descriptionLabel->setWordWrap(true);
    // The cause is the reader's and the file's words, never markup.
    m_descriptionLabel->setTextFormat(Qt::PlainText);
    m_tryAgainButton = new QPushButton(L("TRYAGAIN"), top);
    m_tryAgainButton->setObjectName(QStringLiteral("tryAgainButton"));
    // The click is forwarded as tryAgainRequested; the content view connects to it queued.
    connect(m_tryAgainButton, &QPushButton::clicked, this,
            &QELDeviceDataCategoryCouldNotBeReadView::tryAgainRequested);
    // Stretches on both sides centre the button, and the stretches above and below centre the
    // label and the button together.
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_tryAgainButton);
    buttonRow->addStretch(1);
    layout->addStretch(1);
    layout->addWidget(m_descriptionLabel);
    layout->addLayout(buttonRow);
    layout->addStretch(1);
    setView(top);
}

void QELDeviceDataCategoryCouldNotBeReadView::setCause(const QString& cause)
{
    // An empty cause restores the plain text, so the label never shows a sentence with an empty
    // cause.
    m_descriptionLabel->setText(cause.isEmpty()
                                    ? L("BACKUPCATEGORYCOULDNOTBEREAD")
                                    : L("BACKUPCATEGORYCOULDNOTBEREADBECAUSE").arg(cause));
}

void QELDeviceDataCategoryCouldNotBeReadView::setLocalCause(const QString& cause)
{
    // Always uses its own sentence with the cause in it, even when the cause is empty.
    m_descriptionLabel->setText(L("CATEGORYCOULDNOTBEREADLOCAL").arg(cause));
}
