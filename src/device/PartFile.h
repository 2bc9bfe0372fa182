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
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int descriptor() const { return m_fd; }

    // The modification time the file gets; none keeps the time of the copy.
    void setModified(const QDateTime& modified) { m_modified = modified; }

    // Gives the file its name; false (and no file) when it could not.
    bool commit();

private:
    // Opens the unnamed file (or the named one) in `directory`; false with
    // errno set when neither could be made.
    bool openIn(const QByteArray& directory);

    QByteArray m_target;
    QByteArray m_named;
    QDateTime m_modified;
    int m_fd = -1;
};
