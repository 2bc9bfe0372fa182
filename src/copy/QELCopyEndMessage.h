// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QString>

#include "CopyFailure.h"

struct QELCopyOutcome;

// The end message of every copy, export and transfer: the title says how much
// was copied, the detail what was not and why. "All … copied" only when it is
// true. Counted texts go through Qt's plural forms.
class QELCopyEndMessage {
    Q_DECLARE_TR_FUNCTIONS(QELCopyEndMessage)
public:
    // `allCopied` is the category's own text for a run that copied everything
    // ("All photos have been copied.").
    static QString title(const QELCopyOutcome& outcome, const QString& allCopied);
    // The heading of the end dialog: "Copy complete" only when every item was
    // copied or rightly left out, "Nothing was copied" when nothing was.
    static QString heading(const QELCopyOutcome& outcome);
    // The first line of the status panel: the title, or "Nothing was copied"
    // when a run failed before copying any of its items (the detail says why).
    static QString topLine(const QELCopyOutcome& outcome, const QString& allCopied);
    // Whether the copies can be shown: something was copied.
    static bool somethingCopied(const QELCopyOutcome& outcome);
    static QString detail(const QELCopyOutcome& outcome);
    // "the folder is read-only", "the disk is full", …; with the folder
    // named when it is given ("the folder /media/usb/Photos is read-only").
    static QString reasonText(CopyFailure failure, const QString& folder = QString());
};
