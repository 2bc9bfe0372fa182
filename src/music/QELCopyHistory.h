// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <mutex>

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include "QELSQLiteStore.h"

class QELDeviceInterface;

// Which tracks were copied off a device, and with what result, kept on the
// device itself as one small database ("ovipodchm.db" at the root of its file
// area) so the marks follow the device from computer to computer. The program
// works on a local copy in its temporary folder and puts it back on the
// device with CommitHistoryToDevice().
//
// Layout: CopyHistoryEntry(itemId TEXT PRIMARY KEY, statusOK INTEGER,
// statusFAIL INTEGER). A device file that is no database of that layout
// reads as an empty history and is replaced at the next commit.
//
// Every record is written through to the file at once, and an in-memory
// mirror answers the per-row questions of the music view without touching
// the file. Thread-safe; the calls that reach the device or the file block
// (worker threads), the questions never do.
class QELCopyHistory : public QELSQLiteStore {
public:
    // The device's history (or a fresh one when it has none). Null, with the
    // reason in `why`, when no store can be kept in the temporary folder or
    // the device's history is there but could not be read.
    static std::unique_ptr<QELCopyHistory> create(QELDeviceInterface* deviceInterface,
                                                  const QString& databaseName,
                                                  QString* why = nullptr);
    ~QELCopyHistory() override;

    // The result of the item's latest copy; one entry per item. Written to the
    // file at once: a worker thread.
    void RecordCopyHistoryForItemWithSucess(const QString& itemId, bool success);
    // 0 never recorded, 1 failed, 2 copied. Any thread, never waits for a write.
    qint64 GetCopyHistoryResultForItemWithID(const QString& itemId) const;
    // The items whose latest copy succeeded, in the order they were first recorded.
    QStringList GetItemIDSetForCopiedItems() const;
    // Puts the history on the device. Another window on the same device may
    // have written the device's file since this one read it: under a lock on
    // this computer, keyed by the device, the file is read again and its rows
    // joined to these (this window's results since its last commit win; a
    // row another window erased since this one read it stays erased), then
    // written. The upload goes to a temporary name that replaces the
    // device's file only once it is complete, so a failed upload leaves the
    // last good history there. True when the device has it. A device other
    // than the one the history was read from is refused (false), and so is
    // a device file that is there but cannot be read (it is never written
    // over unread), and a lock another window keeps past a long wait; a lock
    // that cannot be had at all (no file for it) is done without. Not
    // written, `why` says what stood in the way ("the iPod was disconnected").
    //
    // Before the write, the results recorded since the last commit are kept
    // on this computer for the device (beside the lock); a history read from
    // the device later, in this run or the next, takes them in, and they go
    // once a commit has put them on the device. `keptHere`, when not
    // written: whether they are kept so.
    bool CommitHistoryToDevice(QString* why = nullptr, bool* keptHere = nullptr);
    // Whether results are held that the device does not have yet (recorded
    // since the last commit, or kept on this computer from an earlier
    // connection): a commit puts them there.
    bool hasRowsNotOnDevice() const;
    // Keeps those results on this computer for the device now; false when
    // they cannot be kept. A worker thread.
    bool keepRowsNotOnDevice();
    // Forgets every record, here and on the device (what another window had
    // put there by then as well; each other window drops the rows it held
    // then at its next commit, and keeps what it records after). False, with
    // every record kept, when the device's file could not be deleted or the
    // device is another one.
    bool EraseCopyHistory();

    QString deviceDBPath() const { return m_deviceDBPath; }
    // The device the history was read from (its connectedDeviceIdentity()).
    QString deviceIdentity() const { return m_deviceIdentity; }
    QString historyLocalCopy() const { return m_historyLocalCopy; }

protected:
    QStringList schemaStatements() const override;

private:
    QELCopyHistory() = default;
    bool openLocalStore(QString* why);
    void loadMirror();
    // Takes the results kept on this computer for the device into the store,
    // as recorded since the last commit.
    void takeKeptRows();
    // Drops the kept rows a commit has put on the device.
    void forgetKeptRows(const QHash<QString, bool>& written);
    // Joins the rows of the device's file into the local store; false when
    // the device has a file that could not be read. Under the device lock.
    bool mergeDeviceHistory();
    // Drops what this window held before another window's erase; false when
    // the store could not drop it. Under the device lock.
    bool dropRowsErasedElsewhere();
    // Whether the interface still reaches the device the history was read
    // from (said in the log when not).
    bool isSameDevice() const;
    // Why the device could not take the history, once a call to it failed:
    // gone, another one in its place, or `failure` as the call said.
    QString deviceFailure(const QString& failure) const;

    QELDeviceInterface* _deviceInterface = nullptr;
    QString m_deviceDBPath;
    QString m_deviceIdentity; // the device the history was read from
    QString m_historyLocalCopy;
    // Under lock(): the items recorded since the last commit (their result
    // here is newer than the device's), with the monotonic time of the
    // record; and the last erase of the device's history this window knows.
    QHash<QString, qint64> m_recordedSinceCommit;
    QString m_eraseMarkSeen;
    // Whether the rows recorded since the last commit are kept on this
    // computer as they stand (under lock()).
    bool m_keptUpToDate = false;
    // The rows this window put among those kept on this computer (or took
    // from them), with their results: a commit that dealt with them lets
    // them go there.
    QHash<QString, bool> m_keptRows;

    mutable std::mutex m_mirrorMutex; // guards the two members below
    QHash<QString, bool> m_mirror;    // itemId -> statusOK
    QStringList m_order;
};
