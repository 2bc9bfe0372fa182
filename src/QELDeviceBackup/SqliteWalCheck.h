// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace SqliteWalCheck {

enum class Verdict {
    // SQLite replays every committed transaction the file holds (a torn last
    // transaction and frames of an earlier cycle are dropped as SQLite does).
    Whole,
    // SQLite would stop replaying before a committed transaction: the
    // database would read as an older state without a word.
    LosesCommits,
    // The file could not be read.
    Unreadable,
};

// Checks the "-wal" file at `path` frame by frame as SQLite recovers it,
// never holding more than one frame in memory. `detail` (when given) says
// what failed, for the log.
Verdict check(const QString& path, QString* detail = nullptr);

} // namespace SqliteWalCheck
