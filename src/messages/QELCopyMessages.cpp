// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELCopyMessages.h"

#include <typeinfo>

#include "AtomicFileBatch.h"
#include "BackupFileSource.h"
#include "CopyFailure.h"
#include "Log.h"
#include "QELCopyItemBeginEventArgs.h"
#include "QELMessagesDBReaderProtocol.h"
#include "QELMessagesHTMLGenerator.h"

QELCopyMessages::QELCopyMessages(QObject* parent)
    : QELCopy(parent)
{
}

// The worker runs _copyMessages on this object's members, so workers are stopped before those
// members are destroyed.
QELCopyMessages::~QELCopyMessages() { stopWorkers(); }

void QELCopyMessages::startCopy()
{
    {
        // A failure left over from an earlier run must not be reported for this one; the lock is
        // needed because attachmentFailure() may be read from any thread while the worker writes
        // it.
        std::lock_guard lock(m_mutex);
        m_attachmentFailure.clear();
    }
    QELCopy::startCopy();
    // The copy itself runs on a worker; the setters below only change what the next run snapshots.
    _startWorker([this] { _copyMessages(); });
}

QString QELCopyMessages::attachmentFailure() const
{
    // Each accessor takes the same mutex because the view sets these while a worker may be reading
    // them.
    std::lock_guard lock(m_mutex);
    return m_attachmentFailure;
}

std::shared_ptr<BackupFileSource> QELCopyMessages::deviceBackup() const
{
    std::lock_guard lock(m_mutex);
    return m_deviceBackup;
}

void QELCopyMessages::setDeviceBackup(const std::shared_ptr<BackupFileSource>& backup)
{
    std::lock_guard lock(m_mutex);
    m_deviceBackup = backup;
}

QString QELCopyMessages::viewDataPath() const
{
    std::lock_guard lock(m_mutex);
    return m_viewDataPath;
}

void QELCopyMessages::setViewDataPath(const QString& path)
{
    std::lock_guard lock(m_mutex);
    m_viewDataPath = path;
}

QDateTime QELCopyMessages::startDate() const
{
    std::lock_guard lock(m_mutex);
    return m_startDate;
}

void QELCopyMessages::setStartDate(const QDateTime& date)
{
    std::lock_guard lock(m_mutex);
    m_startDate = date;
}

QDateTime QELCopyMessages::endDate() const
{
    std::lock_guard lock(m_mutex);
    return m_endDate;
}

void QELCopyMessages::setEndDate(const QDateTime& date)
{
    std::lock_guard lock(m_mutex);
    m_endDate = date;
}

void QELCopyMessages::setReaders(const QList<std::shared_ptr<QELMessagesDBReaderProtocol>>& readers)
{
    std::lock_guard lock(m_mutex);
    m_readers = readers;
}

void QELCopyMessages::setLocale(const QLocale& locale)
{
    std::lock_guard lock(m_mutex);
    m_locale = locale;
}

void QELCopyMessages::setTimeZone(const QTimeZone& zone)
{
    std::lock_guard lock(m_mutex);
    m_timeZone = zone;
}

void QELCopyMessages::_copyMessages()
{
    // What this run uses, taken once: the view may change the job for its next run.
    std::shared_ptr<BackupFileSource> backup;
    QString viewDataPath;
    QDateTime start;
    QDateTime end;
    QList<std::shared_ptr<QELMessagesDBReaderProtocol>> readers;
    QELMessagesHTMLGenerator generator;
    {
        std::lock_guard lock(m_mutex);
        backup = m_deviceBackup;
        viewDataPath = m_viewDataPath;
        start = m_startDate;
        end = m_endDate;
        // Conversations hand out a raw reader pointer, so this copy of the shared pointers keeps
        // every reader alive until the run ends.
        readers = m_readers;
        // An unset locale or zone leaves the generator's own default.
        if (m_locale)
            generator.setLocale(*m_locale);
        if (m_timeZone)
            generator.setTimeZone(*m_timeZone);
    }
    const QString folder = baseCopyPath();
    // The delegate still fires on an empty queue or an unusable destination, so the view always
    // learns that the run ended.
    if (itemCount() == 0 || !_destinationUsable(folder)) {
        _callAllItemsCopiedDelegate();
        return;
    }
    generator.setStartDate(start);
    generator.setEndDate(end);
    // Every page file the generator writes goes into this one batch, which is committed only once
    // after the loop.
    AtomicFileBatch pages;
    generator.setFileBatch(&pages);
    while (const std::optional<QVariant> item = _getNextItemFromQueue()) {
        _itemFilesBegin(pages);
        const QELMessagesConversation conversation = item->value<QELMessagesConversation>();
        QELCopyItemBeginEventArgs args;
        args.setItemDescription(conversation.title());
        args.setSenderClass(typeid(QELCopyMessages));
        _callOnItemCopyBeginEventWith(args);
        QELMessagesDBReaderProtocol* reader = conversation.conversationDBReader();
        // A conversation without a reader cannot be read, so it is counted as not copied and the
        // loop moves on.
        if (!reader) {
            _itemCouldNotBeCopied();
            continue;
        }
        QString readError;
        const QList<QELMessageDetail> messages =
            reader->readMessages(conversation, start, end, &readError);
        // A page that lacked what the database could not give would pass
        // for the whole conversation.
        if (!readError.isEmpty()) {
            qCWarning(lcOrvane).noquote()
                << "Messages:" << conversation.title() << "was not copied:" << readError;
            _itemCouldNotBeCopied();
            continue;
        }
        // This `pages` list of written page paths shadows the batch; the batch is the one
        // committed after the loop. An empty view data path means attachments come from the
        // backup.
        const QStringList pages = viewDataPath.isEmpty()
            ? generator.generateHTMLForConversationWithMessagesUseDeviceBackupToFilePath(
                conversation, messages, backup.get(), folder)
            : generator.generateHTMLForConversationWithMessagesUseViewDataPathToFilePath(
                conversation, messages, viewDataPath, folder);
        if (const QString notHad = generator.attachmentFailure(); !notHad.isEmpty()) {
            std::lock_guard lock(m_mutex);
            // Across conversations only the first cause is kept.
            if (m_attachmentFailure.isEmpty())
                m_attachmentFailure = notHad;
        }
        // An attachment that could not be put beside the page (a full disk)
        // leaves the conversation incomplete even when its page was written.
        const CopyFailure noted = CopyFailures::last();
        // A conversation counts as failed when no page came out, or when any failure other than a
        // cancel was noted.
        if (pages.isEmpty() || (noted != CopyFailure::None && noted != CopyFailure::Cancelled)) {
            // A cancelled run does not count the conversation it stopped in, unless the disk was
            // full. For example, a cancel that leaves `pages` empty with the last failure
            // Cancelled is not counted, but a full disk during a cancel is.
            if (!_isCancelled() || CopyFailures::last() == CopyFailure::DiskFull) {
                qCWarning(lcOrvane).noquote()
                    << "Messages: a conversation could not be copied into" << folder;
                _itemCouldNotBeCopied();
            }
        }
    }
    // What was written stays, also after a cancel; it reaches the disk here.
    _commitRunFiles(pages);
    // The end is reported on every path that gets past the destination check, after the batch has
    // been committed.
    _callAllItemsCopiedDelegate();
}
