// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "QELCopyDelegate.h"

// The events of a category view, received by the device content page and
// passed on to the application delegate. Main thread unless a view says
// otherwise; the content page passes them on the thread they arrive on.
// The end of a copy comes as a copy job tells it (QELCopyEndEvents).
class QELDeviceCategoryContentViewDelegate : public QELCopyEndEvents {
public:
    // Progress of a load or another long step.
    virtual void OnProgressEventCurrentValueMaximumValue(const QString& text, double current,
                                                         double maximum) = 0;
    // A two-line status message.
    virtual void OnInformationStatusEventBottomLine(const QString& topLine,
                                                    const QString& bottomLine) = 0;
    // The media list shown changed.
    virtual void OnMediaViewChanged() = 0;
    // The user asked to play the selection.
    virtual void OnMediaSelectionPlayRequested() = 0;
    // Progress of a copy: item `current` of `maximum`.
    virtual void OnCopyProgressEventWithTitleDescriptionCurrentValueAndMaximumValue(
        const QString& title, const QString& description, int current, int maximum) = 0;
    // The same with the run's bytes, `bytesCopied` of `byteCount`, for a
    // copy that knows its sizes (0: it does not, and counts items). A
    // receiver without a bar that follows bytes gets the item counts alone.
    virtual void OnCopyProgressEventWithBytes(const QString& title, const QString& description,
                                              int current, int maximum, quint64 bytesCopied,
                                              quint64 byteCount)
    {
        (void)bytesCopied;
        (void)byteCount;
        OnCopyProgressEventWithTitleDescriptionCurrentValueAndMaximumValue(title, description,
                                                                           current, maximum);
    }
    // More bytes of the item whose start came last, as they are copied (at
    // most about twenty times a second). A receiver that shows no bytes has
    // nothing new in them.
    virtual void OnCopyBytesProgressEvent(const QString& title, const QString& description,
                                          int current, int maximum, quint64 bytesCopied,
                                          quint64 byteCount)
    {
        (void)title;
        (void)description;
        (void)current;
        (void)maximum;
        (void)bytesCopied;
        (void)byteCount;
    }
    // A copy into a folder of the computer has ended: its message, and the
    // folder the status panel offers to show. A receiver without that button
    // shows the message alone.
    virtual void OnCopyEndedInFolder(const QString& topLine, const QString& bottomLine,
                                     const QString& folder)
    {
        (void)folder;
        OnInformationStatusEventBottomLine(topLine, bottomLine);
    }
    // A copy has ended: its message, and the folder of the computer it went
    // into (empty: none to show). A receiver that does not keep the end of a
    // copy apart from other messages shows it as they are shown.
    virtual void OnCopyEnded(const QString& topLine, const QString& bottomLine,
                             const QString& folder)
    {
        if (folder.isEmpty())
            OnInformationStatusEventBottomLine(topLine, bottomLine);
        else
            OnCopyEndedInFolder(topLine, bottomLine, folder);
    }
    // A step of a copy that counts no items (photos added to the photo
    // library): its two lines over a bar that moves without measure, with the
    // copy's cancel. A receiver without that page shows the two lines.
    virtual void OnCopyStepEvent(const QString& title, const QString& description)
    {
        OnInformationStatusEventBottomLine(title, description);
    }
    // The work after a copy's end could not be done (the copy history not
    // written to the device): the end of that copy, kept or shown, says so
    // too. It may come after the view that ran the copy has gone, the
    // device with it. A receiver that keeps no end of a copy shows the two
    // lines as a message.
    virtual void OnCopyEndAmended(const QString& topLine, const QString& bottomLine)
    {
        OnInformationStatusEventBottomLine(topLine, bottomLine);
    }
    // The same of a copy off `device` (its connectedDeviceIdentity()), which
    // may have left by then or be leaving: a receiver that keeps it says it
    // through the departure, at the next page of a device and when that
    // device is back.
    virtual void OnCopyEndAmendedForDevice(const QString& /*device*/, const QString& topLine,
                                           const QString& bottomLine)
    {
        OnCopyEndAmended(topLine, bottomLine);
    }
    // Clear the progress display.
    virtual void OnClear() = 0;
    // The requests the view answers changed (answers()): the controls that
    // send them follow.
    virtual void OnAnsweredRequestsChanged() {}
};
