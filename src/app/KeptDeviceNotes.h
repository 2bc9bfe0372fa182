// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <utility>

#include <QList>
#include <QString>

// What the work after a copy's end could not do for a device (the copy
// history not written to it), kept until that device's next content page has
// shown it: the note is said through the device's departure, at the content
// page of every device that comes first, and when the device is back,
// whichever of the copy's end, the failed work and the departure came first.
// Main thread.
class KeptDeviceNotes {
public:
    // A note for `device` (its connectedDeviceIdentity()); a later one for the
    // same device replaces it.
    void keep(const QString& device, const QString& top, const QString& bottom);
    bool isEmpty() const { return m_notes.isEmpty(); }
    // The status panel's two lines: `top` and `bottom` (what else it shows,
    // the kept end of a copy) with every note after them as sentences of the
    // second line; with nothing else, the first note's own lines.
    std::pair<QString, QString> over(const QString& top, const QString& bottom) const;
    // The content page of `device` showed its note, or a copy on it started:
    // the user has it before him, and it is no longer kept.
    void seenOn(const QString& device);

private:
    struct Note {
        QString device;
        QString top;
        QString bottom;
    };
    QList<Note> m_notes;
};
