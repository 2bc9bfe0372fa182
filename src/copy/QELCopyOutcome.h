// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <utility>

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "CopyFailure.h"

// What a run of a copy job did, as its end tells it: how many of its items
// were copied, how many could not be and why, what was rightly left out
// (already there, or not copied by design) and why, whether it was cancelled
// or stopped at a full disk.
struct QELCopyOutcome {
    quint32 itemCount = 0;    // the items the run was given
    quint32 copied = 0;       // copied whole (an item left as it was counts too)
    quint32 failed = 0;       // items that could not be copied
    quint32 passedOver = 0;   // items the job does not copy by design
    QString passedOverReason; // why, as the user is told it
    // Whole items rightly not copied (a locked note, an ePub book), each also
    // counted in `skipped`.
    quint32 skippedItems = 0;
    // What was rightly not copied, by kind: the key of its counted text in
    // the string table ("LOCKEDNOTESLEFTOUT") and how many. Items, or parts of
    // items (the events of a calendar that were there already).
    QList<std::pair<QString, quint32>> skipped;
    // Parts of copied items the device no longer has, each told as it stands
    // ("1 picture of 'Lisbon trip' is missing on the device").
    QStringList missingParts;
    // Items copied whole that something else then moved or removed from the
    // folder (they or the folder) before the run ended: not copied, since
    // they are not there, and told apart from the failures.
    quint32 goneItems = 0;
    CopyFailure firstFailure = CopyFailure::None;
    // The folder on the computer a failure of writing there is in (the chosen
    // one, or the folder a job writes into), named by the end; empty when
    // not known.
    QString folder;
    bool cancelled = false; // the user cancelled the run
    bool stopped = false;   // the run stopped by itself (a full disk, a folder it cannot use)

    // Every item copied, nothing skipped, cancelled or stopped. A run given
    // no item copied nothing: it is not "all copied".
    bool complete() const
    {
        return itemCount > 0 && !cancelled && !stopped && failed == 0 && goneItems == 0
            && passedOver == 0 && skipped.isEmpty() && missingParts.isEmpty()
            && copied >= itemCount;
    }
    // Every item copied or rightly left out: nothing failed, nothing cut short.
    bool finishedRightly() const
    {
        return itemCount > 0 && !cancelled && !stopped && failed == 0 && goneItems == 0
            && quint64(copied) + passedOver + skippedItems >= itemCount;
    }
};
