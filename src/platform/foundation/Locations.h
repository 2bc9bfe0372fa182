#pragma once

#include <QString>
#include <QStringList>

// Where the program keeps its files. Every location honours the XDG variables
// (read at each call), so tests can point them at a temporary home.
namespace Locations {

QString dataHome();  // $XDG_DATA_HOME or ~/.local/share
QString cacheHome(); // $XDG_CACHE_HOME or ~/.cache

// The process's private temporary folder, "<cacheHome>/Orvane/orvane-<pid>", created with mode
// 0700. A symlink in its place, or a folder owned by another user, is refused
// (decrypted device databases are kept there): the answer is then empty.
QString temporaryFolder();

// Empties the temporary folder, leaving the entries named in `keep` (top-level
// names) and those registered with keepInTemporaryFolder(). Symlinks inside
// are removed, never followed. Answers false when something could not be removed.
bool emptyTemporaryFolder(const QStringList& keep = {});
void keepInTemporaryFolder(const QString& name);
void forgetKeptInTemporaryFolder(const QString& name);

// A new, uniquely named, private (0700) folder inside the temporary folder.
QString makeScratchFolder(const QString& prefix);

// Why the program cannot keep files in `folder` (make it, or write into it), in
// the user's words: "The disk holding <folder> is full", "<folder> cannot be
// written", "<folder> could not be made: <cause>"; null when it can. It tries
// (a folder made and removed, a small file written and removed), so a full
// disk that still lets a folder be made is told too.
QString folderProblem(const QString& folder);
// The words for a file call in `folder` that failed with `error` (an errno).
QString folderProblemText(const QString& folder, int error);
// Why temporaryFolder() or makeScratchFolder() answered nothing, or why files
// cannot be written there: folderProblem() of where they are kept; null when
// nothing is wrong.
QString temporaryFolderProblem();

// "<dataHome>/Orvane/MobileSync/Backup": the device backups.
QString backupRoot();

// "<dataHome>/Orvane/saved-preferences/<udid>": the saved original of a
// device's iTunes preferences; never emptied with the temporary folder.
QString savedPreferencesFolder(const QString& udid);

} // namespace Locations
