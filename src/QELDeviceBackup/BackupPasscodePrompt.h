#pragma once

#include <QByteArray>

// A device of iOS 16.1 or later asks for its passcode on its own screen before
// it sends a backup. The backup tool watches for that prompt and says so on its
// output, one line each time it shows and goes; the program reads these lines
// while the tool runs and once it has failed.
namespace BackupPasscodePrompt {

inline constexpr char kShownLine[] = "The device asks for its passcode to allow the backup.";
inline constexpr char kDismissedLine[] = "The device no longer asks for its passcode.";
// A backup that failed after the device asked for its passcode.
inline constexpr char kFailedLine[] =
    "Backup failed: the device waited for its passcode and sent no backup.";

// Whether the output of a failed backup says that the device was locked
// ("MBErrorDomain/208" in any letter case) or waited for its passcode.
bool saysLocked(const QByteArray& output);

} // namespace BackupPasscodePrompt
