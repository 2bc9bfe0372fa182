// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QELDeviceCategoryContentViewDelegate;
class QPrinter;

// What the print dialog proposes for "Print to File": a PDF named after what
// is printed (a note's title, a conversation, a call log), in the folder the
// last print into a file went to. Main thread (the choice is kept in the
// settings between runs).
namespace PrintToFile {

// Before the dialog: the printer's document name is `what` as a safe file
// name; after a print into a file, the printer proposes that name in that
// file's folder (the dialog then offers the file again).
void prepare(QPrinter& printer, const QString& what);

// After a print that worked: a print into a file keeps its folder for the
// next; a print on paper forgets it, so the next dialog opens on the printer.
void rememberChoice(const QPrinter& printer);

// After the engine's end: a print that worked is remembered; one that did
// not tells `failure` (QELWebViewHost::printFailure) on the status panel,
// with the file it was to make.
void ended(const QPrinter& printer, bool ok, const QString& failure,
           QELDeviceCategoryContentViewDelegate* panel);

// The settings key of the folder.
inline constexpr const char* kFolderKey = "LastPrintFolder";

} // namespace PrintToFile
