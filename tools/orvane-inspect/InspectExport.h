// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "QELCopyOutcome.h"

class QELCopy;

// How the exports of orvane-inspect end: with the outcome the program's own
// end message is built from, so that the exit code and the window tell the
// same thing.
namespace InspectExport {

// Runs `job` (queue, folder and device set) to the end of its run and
// answers what it did. The job's delegate is replaced.
QELCopyOutcome run(QELCopy& job);

// kSucceeded when every item was written or rightly left out, each kind left
// out printed on standard error as "orvane-inspect: warning: <what>", or when
// there was nothing to export ("orvane-inspect: <what>: nothing to export"); else
// "orvane-inspect: <what> into <folder>: <counts>: <causes>" and kWriteFailed.
int ended(const QELCopyOutcome& outcome, const QString& what, const QString& folder);

} // namespace InspectExport
