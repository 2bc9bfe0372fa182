#pragma once

#include <sys/types.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

// The running processes, from /proc.

// One process of the system's process table.
struct BSDProcessRecord {
    pid_t processID = 0;
    QString command;  // the short command name the system keeps (at most 15 characters on Linux)
    uid_t userID = 0; // the real user identifier
    pid_t processGroupID = 0;
    char state = '?'; // the kernel's state letter: 'R', 'S', 'D', 'Z' (ended), 'T' (stopped)...
};

// Reads the process table into `list`, which must be empty. Answers 0, or the
// system's error number when the table cannot be read (the list stays empty).
// A process that ends while the table is read is left out.
int GetBSDProcessList(QList<BSDProcessRecord>* list);

// One dictionary per running process: "processID" (number), "processName"
// (the short command name), and "userID" with "userName" when the user
// identifier belongs to an account, "processGroupID" (number) and "processState"
// (the kernel's state letter). Empty when the table cannot be read.
QVariantList GetProcessInfoList();

// The command line of a process (empty when it has ended or is not readable).
QStringList GetProcessArguments(pid_t processID);

// The folder an idevicebackup2 run of `arguments` backs up into: its first
// argument after "backup" that is no option, made absolute against the
// process's working folder. Empty when there is none or it cannot be told.
QString GetIdevicebackup2Folder(pid_t processID, const QStringList& arguments);

// The backup root the program's backup tool of that process uses, from its
// environment as Locations::backupRoot() takes it from ours (XDG_DATA_HOME,
// else HOME). Empty when its environment cannot be read.
QString GetToolBackupRoot(pid_t processID);

// Whether two paths name one folder (links resolved where they exist).
bool IsSameFolder(const QString& a, const QString& b);

// Whether a state letter is that of a process still at work: not one that has
// ended (a zombie, 'Z' or 'X') nor one stopped by a signal or a debugger.
bool isWorkingProcessState(char state);
