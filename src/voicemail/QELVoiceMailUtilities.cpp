// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELVoiceMailUtilities.h"

#include <cerrno>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "BackupFileSource.h"
#include "Locations.h"
#include "Log.h"
#include "QELCallLogHTMLGenerator.h"
#include "SafePath.h"
#include "ThreadCheck.h"

QString QELVoiceMailUtilities::relativeAudioPath(qint64 id)
{
    return QStringLiteral("Library/Voicemail/%1.amr").arg(id);
}

QString QELVoiceMailUtilities::getVoiceMailPathFromIdFromBackUp(qint64 id, BackupFileSource* backup,
                                                                QString* failure)
{
    assertNotOnGuiThread();
    if (failure)
        failure->clear();
    if (!backup)
        return {};
    const QString answer = backup->GetPathForDeviceFileNameInDomain(relativeAudioPath(id),
                                                                    QStringLiteral("HomeDomain"));
    if (answer.isEmpty() && failure)
        *failure = backup->lookupFailure();
    if (answer.isEmpty() || !QFileInfo(answer).isFile())
        return {};
    // From here the backup has the audio: what fails is the computer's side,
    // never told as audio the device lacks.
    // The folder is named, not the private one made in it, which is gone by
    // then; a write's own errno tells even once the disk has room again.
    const auto notKept = [failure](const QString& folder, int error) {
        if (!failure)
            return QString();
        const bool writing = error == ENOSPC || error == EDQUOT || error == EROFS || error == EACCES
            || error == EPERM;
        if (folder.isEmpty()) {
            *failure = Locations::temporaryFolderProblem();
            if (failure->isEmpty())
                *failure = Locations::folderProblemText(Locations::cacheHome(), error);
            return QString();
        }
        *failure = writing ? Locations::folderProblemText(folder, error)
                           : Locations::folderProblem(folder);
        if (failure->isEmpty())
            *failure = Locations::folderProblemText(folder, error);
        return QString();
    };
    const QFileInfo info(answer);
    const QString temporary = Locations::temporaryFolder();
    const bool ours = !temporary.isEmpty() && SafePath::isInside(temporary, answer);
    if (ours && info.suffix().compare(QStringLiteral("amr"), Qt::CaseInsensitive) == 0)
        return answer;

    // Named after the answer, in its folder when it is ours, else in a
    // private folder of our own.
    QString folder = info.absolutePath();
    if (!ours) {
        errno = 0;
        folder = Locations::makeScratchFolder(QStringLiteral("voicemail"));
        if (folder.isEmpty())
            return notKept(QString(), errno != 0 ? errno : EIO);
    }
    SafePath::UniqueNamer namer(folder, SafePath::Numbering::Spaced, SafePath::Taken::InFolder);
    const QString target =
        namer.claimPath(info.fileName(), QStringLiteral("amr"), QString::number(id));
    // A private folder made for this copy alone goes with a copy that failed.
    const auto dropScratch = [&] {
        if (!ours)
            QDir(folder).removeRecursively();
        return ours ? folder : QFileInfo(folder).path();
    };
    if (target.isEmpty())
        return notKept(dropScratch(), EEXIST);
    errno = 0;
    const bool done = ours ? QFile::rename(answer, target) : QFile::copy(answer, target);
    if (!done) {
        const int error = errno != 0 ? errno : EIO;
        qCWarning(lcOrvane).noquote() << "Voicemail: the audio copy could not be named" << target;
        QFile::remove(target);
        return notKept(dropScratch(), error);
    }
    return target;
}

QString QELVoiceMailUtilities::copyNameStem(const QString& senderName,
                                            const QDateTime& dateRecorded, const QLocale& locale)
{
    const QString date = QELCallLogHTMLGenerator::formattedDate(dateRecorded, locale, std::nullopt);
    return date.isEmpty() ? senderName : senderName + QLatin1Char(' ') + date;
}
