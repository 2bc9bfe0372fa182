// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "QELPagedView.h"

class QLabel;
class QPushButton;

// The page laid over a backup-derived category whose data could not be read,
// so that a failed read never looks like a device without data: why, and a
// Try Again that reads the category anew.
class QELDeviceDataCategoryCouldNotBeReadView : public QELPagedView {
    Q_OBJECT
public:
    explicit QELDeviceDataCategoryCouldNotBeReadView(const QRect& frame = QRect(),
                                                     QWidget* parent = nullptr);

    // The cause in the user's words ("the address book is damaged"); empty:
    // the page says only that the category could not be read.
    void setCause(const QString& cause);
    // A cause that is no read of the device's backup (a folder of the
    // computer, a damaged file of the backup), said as a sentence of its own.
    void setLocalCause(const QString& cause);

    QLabel* descriptionLabel() const { return m_descriptionLabel; }
    QPushButton* tryAgainButton() const { return m_tryAgainButton; }

signals:
    void tryAgainRequested();

private:
    QLabel* m_descriptionLabel = nullptr;
    QPushButton* m_tryAgainButton = nullptr;
};
