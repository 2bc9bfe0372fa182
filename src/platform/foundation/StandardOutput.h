// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

// The standard output of a command-line tool, checked as the tool ends.
//
// A listing written to a full disk, to /dev/full or to a pipe whose reader
// has gone is lost, and a script that reads it must learn so: the tool says
// on standard error which output failed and why, and ends non-zero. A tool
// started with its standard output closed must not have a file it opens
// later take descriptor 1, where its output would then go.
namespace StandardOutput {

// Keeps descriptors 0, 1 and 2 taken (by /dev/null, opened so that writes
// to a closed standard output fail with "Bad file descriptor"). Call first
// thing in main(), before any file is opened and any thread starts.
void guard();

// Writes bytes to stdout; false, noting the cause for finish(), when they
// could not all be written. Writing other ways is checked as well (at finish).
bool write(const char* bytes, std::size_t size);
// Notes errno as the cause of a failed write to stdout made elsewhere.
void noteFailure();
// Whether a write to stdout has failed so far.
bool failed();

// Flushes and closes stdout (as coreutils' close_stdout). When anything
// written could not be written, says "<program>: cannot write the output:
// <cause>" on standard error and answers 1 (or `status` when that is
// already a failure); otherwise answers `status`.
int finish(const char* program, int status);

} // namespace StandardOutput
