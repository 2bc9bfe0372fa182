// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The file a copy writes: unnamed (O_TMPFILE) in the target's folder, so a
// copy cut short, even by a kill, leaves nothing behind, and given its name
// only once the whole file is there; a named temporary beside the target where
// the file system has no unnamed files. The name is never taken from a file
// that appeared meanwhile.
class PartFile {
public:
    // Whether the target's folder may be missing: then it is made (with the
    // folders above it) when the file cannot be made for want of it.
    enum class Folder { Exists, MakeIfMissing };

    explicit PartFile(const QString& target, Folder folder = Folder::Exists);
    // The file `name` (a plain name) in the folder `folder` refers to, which
    // the caller keeps open while this file is: a folder's files are made
    // without walking the folder's path for each of them.
    PartFile(int folder, const QByteArray& name);
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int descriptor() const { return m_fd; }

    // The modification time the file gets; none keeps the time of the copy.
    void setModified(const QDateTime& modified) { m_modified = modified; }

    // Gives the file its name; false (and no file) when it could not.
    bool commit();
    // The errno of the failure to make or to name the file; 0 when none.
    // EEXIST from commit(): the name was taken meanwhile.
    int error() const { return m_error; }

    // While one lives, files are made as on a file system without unnamed
    // files: with a name of their own, renamed once whole.
    class ScopedNamedOnly {
    public:
        ScopedNamedOnly();
        ~ScopedNamedOnly();
        ScopedNamedOnly(const ScopedNamedOnly&) = delete;
        ScopedNamedOnly& operator=(const ScopedNamedOnly&) = delete;
    };
    // While one lives, an unnamed file is linked through /proc, as a kernel
    // before 6.10 requires of a caller without CAP_DAC_READ_SEARCH.
    class ScopedLinkThroughProc {
    public:
        ScopedLinkThroughProc();
        ~ScopedLinkThroughProc();
        ScopedLinkThroughProc(const ScopedLinkThroughProc&) = delete;
        ScopedLinkThroughProc& operator=(const ScopedLinkThroughProc&) = delete;
    };

private:
    // Opens the unnamed file (or the named one) in m_directory; false with
    // errno set when neither could be made.
    bool open();
    // Links the unnamed file under its name; false with errno set.
    bool link() const;

    // The folder m_directory and m_target are relative to (AT_FDCWD: none).
    int m_folder;
    QByteArray m_directory;
    QByteArray m_target;
    QByteArray m_named;
    QDateTime m_modified;
    int m_fd = -1;
    int m_error = 0;
};
