// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// What a failed read of a device file says to the user: its cause in plain
// words, from the reader's English error.
namespace ReadProblemText {

// `subject` names what was read as the sentence does ("the messages
// database"); `detail` is the reader's error. "the messages database is
// damaged", "the backup does not hold the call history", or, for a cause
// this cannot name, "the call history could not be read (<detail>)".
QString cause(const QString& subject, const QString& detail);

} // namespace ReadProblemText
