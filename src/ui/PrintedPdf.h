// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "CopyFailure.h"

// The PDF file a print into a file makes: the engine writes a temporary file
// in the chosen folder, which replaces the chosen file only once the engine
// says it is whole and it reads as a complete PDF. A print that fails leaves
// no temporary and the chosen file (the user's, if there was one) as it was.
// A replaced file keeps its mode, a new one gets the umask's. Blocking: a
// worker thread.
namespace PrintedPdf {

struct Begun {
    QString temporary; // the file the engine is to write; empty on failure
    unsigned mode = 0; // the mode the finished file gets
    CopyFailure failure = CopyFailure::None;
};

// Makes the temporary file for a print into `target`, with the mode the
// finished file is to have; the folder is checked first.
Begun begin(const QString& target);

// After the engine's end: when `engineOk` and the temporary holds a whole
// PDF, it becomes `target`; else it is removed. None, or why not.
CopyFailure finish(const Begun& begun, const QString& target, bool engineOk);

// Whether `path` holds a whole PDF: its header, and its end-of-file mark in
// the last kilobyte.
bool isWholePdf(const QString& path);

} // namespace PrintedPdf
