// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELCopyVoiceMails.h"

#include <typeinfo>

#include <QFile>

#include "AtomicFile.h"
#include "BackupFileSource.h"
#include "CopyFailure.h"
#include "Log.h"
#include "QELCopyItemBeginEventArgs.h"
#include "QELVoiceMailItem.h"
#include "QELVoiceMailUtilities.h"
#include "SafePath.h"

namespace {

// Besides naming the files, the extension sets aside part of the name budget in namerForRun: one
// byte for the dot plus these three characters.
const QString kExtension = QStringLiteral("amr");

// Streams the audio copy into the open temporary file of the target.
AtomicFile::Producer copyOf(const QString& source)
{
    // The lambda captures the source path by value, so the producer outlives copyOf. The audio
    // file is opened only when the producer is run, not when it is made.
    return [source](QIODevice& out, QString* error) {
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly)) {
            *error = in.errorString();
            return false;
        }
        QByteArray block;
        // Reads in blocks of 1 << 20 = 1,048,576 bytes. QIODevice::read gives an empty array both
        // at end of file and on a read error, so this loop ends either way; the check after the
        // loop tells the two apart.
        while (!(block = in.read(1 << 20)).isEmpty()) {
            // A cancel abandons the recording in hand: its partial copy goes.
            if (CopyFailures::cancelRequested()) {
                *error = QStringLiteral("cancelled");
                return false;
            }
            // A short write, fewer bytes than the block holds, counts as a failure and reports the
            // output device's error text.
            if (out.write(block) != block.size()) {
                *error = out.errorString();
                return false;
            }
        }
        // Without this check, a read error part-way through would look like a clean end of file
        // and leave a truncated file.
        if (in.error() != QFile::NoError) {
            *error = in.errorString();
            return false;
        }
        return true;
    };
}

} // namespace

QELCopyVoiceMails::QELCopyVoiceMails(QObject* parent)
    : QELCopy(parent)
{
}

QELCopyVoiceMails::~QELCopyVoiceMails() { stopWorkers(); }

std::shared_ptr<BackupFileSource> QELCopyVoiceMails::deviceBackUp() const
{
    // The caller gets its own shared_ptr, so the backup stays alive for it even if setDeviceBackUp
    // replaces it meanwhile.
    std::lock_guard guard(m_mutex);
    return m_deviceBackUp;
}

void QELCopyVoiceMails::setDeviceBackUp(std::shared_ptr<BackupFileSource> backup)
{
    std::lock_guard guard(m_mutex);
    m_deviceBackUp = std::move(backup);
}

void QELCopyVoiceMails::setLocale(const QLocale& locale)
{
    std::lock_guard guard(m_mutex);
    m_locale = locale;
}

void QELCopyVoiceMails::startCopy()
{
    QELCopy::startCopy();
    std::shared_ptr<BackupFileSource> backup;
    QLocale locale;
    {
        std::lock_guard guard(m_mutex);
        backup = m_deviceBackUp;
        locale = m_locale;
    }
    // With no backup, no worker is started and the end delegate is called straight away.
    if (!backup) {
        _callAllItemsCopiedDelegate();
        return;
    }
    _startWorker([this, backup, locale] { _copyVoiceMails(backup, locale); });
}

SafePath::UniqueNamer QELCopyVoiceMails::namerForRun(const QString& folder)
{
    SafePath::NameRules rules;
    rules.alsoReplace = QStringLiteral(":");
    // The default byte limit minus 3 + 1 = 4 bytes leaves room for ".amr" after the stem.
    rules.maxBytes = SafePath::kDefaultMaxBytes - int(kExtension.size()) - 1;
    // A recording of an earlier copy stays; the new one is numbered beside it.
    return SafePath::UniqueNamer(folder, SafePath::Numbering::Spaced, SafePath::Taken::Both, rules);
}

QELCopyVoiceMails::CopyResult QELCopyVoiceMails::copyVoiceMail(const QELVoiceMailItem& item,
                                                               BackupFileSource* backup,
                                                               SafePath::UniqueNamer& namer,
                                                               const QLocale& locale, QString* path,
                                                               QString* error)
{
    QString why;
    const QString audio =
        QELVoiceMailUtilities::getVoiceMailPathFromIdFromBackUp(item.id, backup, &why);
    if (audio.isEmpty()) {
        // Audio that could not be copied out of the backup may well be there.
        if (error)
            *error = why.isEmpty()
                ? QStringLiteral("the backup has no audio for voicemail %1").arg(item.id)
                : QStringLiteral("the audio of voicemail %1 could not be copied out of the "
                                 "backup: %2")
                      .arg(item.id)
                      .arg(why);
        CopyFailures::note(why.isEmpty() ? CopyFailure::MissingOnDevice : CopyFailure::Failed);
        return CopyResult::NoAudio;
    }
    const QString target =
        namer.claimPath(QELVoiceMailUtilities::copyNameStem(item.relationshipContact().senderName(),
                                                            item.dateRecorded, locale),
                        kExtension, QStringLiteral("Voicemail"));
    // The path is handed out before writing, so a failed write is logged with the file that was
    // tried.
    if (path)
        *path = target;
    // Clearing `why` keeps any text from the extraction step out of the write step's error.
    why.clear();
    bool written = false;
    if (target.isEmpty())
        why = QStringLiteral("no free file name");
    else if (!SafePath::isInside(namer.folder(), target))
        why = QStringLiteral("the name leads out of the folder");
    else
        written = writeFileAtomically(target, copyOf(audio), &why, item.dateRecorded);
    // The audio copy was made for this item alone.
    QFile::remove(audio);
    // Cancelled is only reported when nothing was written. A file completed before the cancel
    // still counts as Copied.
    if (!written && CopyFailures::cancelRequested()) {
        CopyFailures::note(CopyFailure::Cancelled);
        return CopyResult::Cancelled;
    }
    if (!written && error)
        *error = why;
    return written ? CopyResult::Copied : CopyResult::WriteFailed;
}

void QELCopyVoiceMails::_copyVoiceMails(std::shared_ptr<BackupFileSource> backup, QLocale locale)
{
    const QString folder = baseCopyPath();
    if (!_destinationUsable(folder)) {
        _callAllItemsCopiedDelegate();
        return;
    }
    // One namer serves the whole run, so a name already claimed by an earlier item in this run is
    // numbered.
    SafePath::UniqueNamer namer = namerForRun(folder);
    while (const std::optional<QVariant> next = _getNextItemFromQueue()) {
        const QELVoiceMailItem item = next->value<QELVoiceMailItem>();
        QELCopyItemBeginEventArgs args;
        args.setItemDescription(item.relationshipContact().senderName());
        args.setSenderClass(typeid(QELCopyVoiceMails));
        _callOnItemCopyBeginEventWith(args);

        QString path;
        QString error;
        // An empty folder makes each item WriteFailed without reading the backup.
        const CopyResult result = folder.isEmpty()
            ? CopyResult::WriteFailed
            : copyVoiceMail(item, backup.get(), namer, locale, &path, &error);
        // Items still in the queue are left unread. The loop ends and the end delegate is still
        // called.
        if (result == CopyResult::Cancelled)
            break; // abandoned, not failed: the end counts it as not copied
        if (result != CopyResult::Copied) {
            // A NoAudio item has no claimed path, so the folder is logged instead.
            qCWarning(lcOrvane).noquote() << "Voicemail" << item.id << "was not copied to"
                                          << (path.isEmpty() ? folder : path) << ":" << error;
            _itemCouldNotBeCopied();
        }
    }
    _callAllItemsCopiedDelegate();
}
