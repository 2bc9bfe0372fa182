#pragma once

#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <QList>
#include <QString>
#include <QStringList>

#include "QELDeviceBackupListingItem.h"

// Where a reader asks for the device files it reads: a database by backup data
// type, any other file by its path in a backup domain, or every file of a
// domain. A device's backup answers them (QELDeviceBackup), and so does a
// folder of copied files (FolderBackupFileSource), so a reader, a view and
// orvane-inspect read the same files the same way.
//
// A path answered is a private local copy in the program's temporary folder,
// the caller's to open, change or remove, with its "-wal" and "-shm"
// companions beside it where the source has them; a null string when the
// source does not hold the file. Blocking: worker threads only (tools call
// from their main thread).
// One file asked for by its path relative to a domain (null: "HomeDomain").
struct BackupFileRequest {
    QString path;
    QString domain;
};

class BackupFileSource {
public:
    virtual ~BackupFileSource() = default;

    // A copy of a data type's file (0-15, the backup data types).
    virtual QString GetPathToDataOfType(int type) = 0;
    // A copy of a file by its path relative to a domain (null: "HomeDomain").
    virtual QString GetPathForDeviceFileNameInDomain(const QString& path,
                                                     const QString& domain) = 0;
    // Copies of several files, in the order asked for, each as
    // GetPathForDeviceFileNameInDomain answers it; a source may fetch them
    // side by side (a view that shows hundreds of attachments).
    virtual QStringList GetPathsForDeviceFiles(const QList<BackupFileRequest>& files)
    {
        QStringList paths;
        paths.reserve(files.size());
        for (const BackupFileRequest& file : files)
            paths.append(GetPathForDeviceFileNameInDomain(file.path, file.domain));
        return paths;
    }
    // The files of a domain (null: "HomeDomain"); empty when there are none.
    virtual QList<QELDeviceBackupListingItem> GetAllFilesInDomain(const QString& domain) = 0;

    // The files asked for that the source refused to hand out, each once, in
    // the order met: "sms.db was left out of the backup: its entry leads
    // outside the backup folder". A reader that wanted one says so with what
    // it read; a reader that read nothing is no longer the only word. Past
    // kMostRefusalsTold files, one line counts the others. Any thread.
    QStringList refusals() const;
    // How many refusals() has; a caller notes it before its lookups and
    // takes the ones after it (refusalsSince) as its own.
    qsizetype refusalCount() const;
    QStringList refusalsSince(qsizetype count) const;
    static constexpr qsizetype kMostRefusalsTold = 50;

    // Why the last lookup this thread made of this source answered nothing
    // although the source may well hold the file: the computer could not
    // make or write its copy ("The disk holding <folder> is full"), or the
    // backup's file could not be copied out, decrypted, or failed its check.
    // The user's words; null after a lookup that found its file, or whose
    // source does not hold it. A reader that got no path asks this before it
    // takes the file for absent: a failure is never "the device has none".
    QString lookupFailure() const;

protected:
    // Each lookup of a source that can fail so ends with this (null: none),
    // for the thread that made it.
    void setLookupFailure(const QString& failure) const;

    BackupFileSource() = default;
    BackupFileSource(const BackupFileSource&) = default;
    BackupFileSource& operator=(const BackupFileSource&) = default;
    // Notes that `name` was not handed out, and why ("its stored file is a link").
    void noteRefusal(const QString& name, const QString& where, const QString& why) const;

private:
    struct Refusals {
        mutable std::mutex mutex;
        QStringList told;
        qsizetype others = 0;
    };
    std::shared_ptr<Refusals> m_refusals = std::make_shared<Refusals>();
    struct Failures {
        mutable std::mutex mutex;
        std::unordered_map<std::thread::id, QString> byThread;
    };
    std::shared_ptr<Failures> m_failures = std::make_shared<Failures>();
};
