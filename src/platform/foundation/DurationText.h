// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

// Every length the program shows or writes (a track, a call, a voicemail, a
// playing preview) in one form, as players write it: "1:05", "12:34",
// "1:02:03"; nothing at all lasts "0:00". Fractions of a second are dropped.
namespace DurationText {

QString fromMilliseconds(qint64 milliseconds);
QString fromSeconds(qint64 seconds);

} // namespace DurationText
