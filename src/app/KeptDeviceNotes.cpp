// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeptDeviceNotes.h"

#include <QStringList>

void KeptDeviceNotes::keep(const QString& device, const QString& top, const QString& bottom)
{
    // A note replaced in place keeps its place in the order used by over().
    for (Note& note : m_notes) {
        if (note.device == device) {
            note.top = top;
            note.bottom = bottom;
            return;
        }
    }
    m_notes.append({device, top, bottom});
}

std::pair<QString, QString> KeptDeviceNotes::over(const QString& top, const QString& bottom) const
{
    QString first = top;
    QStringList sentences;
    if (!bottom.isEmpty())
        sentences << bottom;
    // With empty top and bottom and the notes (X, Y) then (Z, W), first becomes "X" and the second
    // line "Y Z. W".
    for (const Note& note : m_notes) {
        if (first.isEmpty()) {
            first = note.top;
        } else if (!note.top.isEmpty()) {
            sentences << (note.top.endsWith(QLatin1Char('.')) ? note.top
                                                              : note.top + QLatin1Char('.'));
        }
        if (!note.bottom.isEmpty())
            sentences << note.bottom;
    }
    return {first, sentences.join(QLatin1Char(' '))};
}

void KeptDeviceNotes::seenOn(const QString& device)
{
    // Removes that device's note. keep() allows at most one per device.
    m_notes.removeIf([&device](const Note& note) { return note.device == device; });
}
