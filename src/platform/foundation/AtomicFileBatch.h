// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "AtomicFile.h"
#include "CopyFailure.h"

// The files one copy run writes. Each is written under a temporary name and
// renamed into place when complete, as writeFileAtomically does, but the run
// syncs the data and the folders once, at commit(), instead of once per file.
// A file that a placed one replaces is kept under a hidden name until then, so
// abandon() (or the destructor of a batch never committed) removes what the
// run placed and puts every replaced file back. The replaced file's name is
// never empty: the new file takes it by an exchange (or, where the file system
// has none, by a rename once the old file has a second name or a copy), and
// each step is recorded
// first (ExitCleanup::SetAside), so that the program's end puts back what a
// job it left behind set aside, and the next start what a killed run did.
// Not thread-safe: one batch per job, on its worker thread.
class AtomicFileBatch {
public:
    AtomicFileBatch() = default;
    ~AtomicFileBatch();
    AtomicFileBatch(const AtomicFileBatch&) = delete;
    AtomicFileBatch& operator=(const AtomicFileBatch&) = delete;

    // A valid `modified` becomes the file's modification time.
    bool write(const QString& target, const QByteArray& data, QString* error = nullptr,
               const QDateTime& modified = QDateTime());
    bool write(const QString& target, const AtomicFile::Producer& produce, QString* error = nullptr,
               const QDateTime& modified = QDateTime());

    // For a file the caller fills by other means (a copy from the device): a
    // path beside `target` that does not exist yet, removed again by abandon()
    // when it is never placed.
    QString temporaryPathFor(const QString& target);
    // Moves a complete temporary file over `target`. A folder is never
    // replaced; the temporary file is removed when the move fails.
    bool place(const QString& temporaryPath, const QString& target, QString* error = nullptr);

    // A placed file that commit() found not on the disk as it was placed.
    struct Lost {
        QString target;
        qsizetype index = 0; // its place in the order of placing (placedCount() before it)
        // MovedAway: something else moved or removed it (or its folder) after
        // it was placed. Any other: the disk refused its data at the sync; it
        // is removed and the file it replaced put back.
        CopyFailure failure = CopyFailure::Failed;
        QString error;
        // The file stays where it was placed: its data was synced, but its
        // folder could not be, so its name may not outlast a crash or the
        // disk's removal. Its item is no sure copy all the same.
        bool kept = false;
    };

    // Syncs every placed file and their folders, then drops the replaced
    // files; the batch is then empty and may take the next run. A file that
    // is no longer where it was placed, or that the disk refused, is listed
    // in lost() and every other file stays; so is each file of a folder that
    // could not be synced, kept in place (`kept`). False when a file was
    // lost (`error` tells the first).
    bool commit(QString* error = nullptr);
    // What the last commit() lost, in the order of placing.
    const std::vector<Lost>& lost() const { return m_lost; }
    // Removes the run's files and restores the ones they replaced.
    void abandon();

    // For tests: while one lives, every folder sync of a commit (and the
    // whole-disk sync that stands for them) fails with `error` (EIO), as a
    // disk that drops its writes answers. Process-wide: jobs commit on their
    // own threads. One at a time.
    class ScopedFolderSyncFailure {
    public:
        explicit ScopedFolderSyncFailure(int error);
        ~ScopedFolderSyncFailure();
        ScopedFolderSyncFailure(const ScopedFolderSyncFailure&) = delete;
        ScopedFolderSyncFailure& operator=(const ScopedFolderSyncFailure&) = delete;
    };

    // For tests: while one lives, the sync of each placed file at a commit
    // fails with `error` (EIO), as a disk that refuses a file's data answers.
    // Process-wide; one at a time.
    class ScopedFileSyncFailure {
    public:
        explicit ScopedFileSyncFailure(int error);
        ~ScopedFileSyncFailure();
        ScopedFileSyncFailure(const ScopedFileSyncFailure&) = delete;
        ScopedFileSyncFailure& operator=(const ScopedFileSyncFailure&) = delete;
    };

    // How a placed file replaces an existing one: by an exchange of the two
    // names, by a second name for the old file and a rename, or by a copy of
    // the old file and a rename, as file systems without the first (or the
    // first two) allow.
    enum class ReplaceWay { Exchange, Link, Copy };
    // For tests: while one lives, files are replaced as a file system
    // without the better ways allows. Process-wide; one at a time.
    class ScopedReplaceWay {
    public:
        explicit ScopedReplaceWay(ReplaceWay way);
        ~ScopedReplaceWay();
        ScopedReplaceWay(const ScopedReplaceWay&) = delete;
        ScopedReplaceWay& operator=(const ScopedReplaceWay&) = delete;
    };

    // The targets placed so far, in order.
    QStringList placedFiles() const;
    qsizetype placedCount() const { return qsizetype(m_placed.size()); }

private:
    // Writes `data` to a new file linked in at `target` when whole, which
    // `placed` tells; false when the disk refused the file (its data, or its
    // close, where some file systems report their errors). A file that could
    // not be made, or not linked for a name taken or a file system without
    // such links, is left to the named way.
    bool writeUnnamed(const QString& target, const QByteArray& data, QString* error,
                      const QDateTime& modified, bool* placed);
    // Puts a temporary file just written in its place.
    bool placeWritten(const QString& temporary, const QString& target, QString* error);
    // A name for the file `target` is set aside as, beside it.
    static QString asidePathFor(const QString& target);
    // Puts the complete file `from` at `to` and the file there at `aside`;
    // 0, or the errno of the step that failed (all undone then).
    int replace(const QByteArray& from, const QByteArray& aside, const QByteArray& to,
                quint64 newFile);
    // Copies the file `target` whole to the new name `aside`; 0, or the errno.
    static int copyAside(const QByteArray& target, const QByteArray& aside);
    // Syncs the placed file `index`; a file gone or refused goes to m_lost.
    bool syncPlaced(qsizetype index, QString* error);
    // Syncs the folders of the placed files not lost; the files of a folder
    // that fails go to m_lost, kept in place.
    void syncFolders(const std::vector<bool>& lost, QString* firstError);

    struct Placed {
        QString target;
        QString replaced; // the hidden name of the file it replaced, or empty
    };
    std::vector<Placed> m_placed;
    QStringList m_temporaries;
    std::vector<Lost> m_lost;
    // The number of the run of replacements in the note (0: none yet).
    quint64 m_run = 0;
};
