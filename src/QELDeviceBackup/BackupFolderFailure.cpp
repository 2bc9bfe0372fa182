// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackupFolderFailure.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QList>

#include "ExitCleanup.h"

namespace BackupFolderFailure {

namespace {

// The fixed opening that line() writes and find() looks for; sizeof minus 1 is its length without
// the closing NUL.
constexpr char kStart[] = "Backup failed: cannot write in the backup folder ";

QString systemWords(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

} // namespace

QString line(const QString& folder, const QString& cause)
{
    return QString::fromLatin1(kStart) + folder + QStringLiteral(": ") + cause + QLatin1Char('.');
}

std::optional<Found> find(const QByteArray& output)
{
    const QList<QByteArray> lines = output.split('\n');
    // Lines are scanned from the end, so the last matching line in the output wins.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QByteArray text = it->trimmed();
        // Only a line that starts with the fixed opening and ends with the period line() adds is
        // taken.
        if (!text.startsWith(kStart) || !text.endsWith('.'))
            continue;
        // Drops the opening and the final period. Example: "…folder /a: b: Permission denied."
        // leaves "/a: b: Permission denied", which the split below cuts into "/a: b" and
        // "Permission denied".
        const QString rest = QString::fromUtf8(text.mid(qsizetype(sizeof kStart - 1)).chopped(1));
        // The system's words hold no ": "; a folder may.
        const qsizetype split = rest.lastIndexOf(QStringLiteral(": "));
        // A split at 0 would give an empty folder name; -1 means no cause: either way the line is
        // skipped.
        if (split <= 0)
            continue;
        return Found{rest.left(split), rest.mid(split + 2)};
    }
    return std::nullopt;
}

QString whyNotWritable(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    // mkpath answers no reason: each missing level is made here, so that the
    // first one refused gives its own.
    if (::access(path.constData(), F_OK) != 0) {
        // Each missing level is made parent-first by recursion; at the root cleanPath gives back
        // the same path and the recursion stops.
        const QString parent = QDir::cleanPath(folder + QStringLiteral("/.."));
        if (parent != folder) {
            // The first reason met on the way up is answered, so the level that refused names its
            // own cause.
            const QString why = whyNotWritable(parent);
            if (!why.isNull())
                return why;
        }
        // EEXIST counts as made: the folder may have appeared since the access() check.
        if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
            return systemWords(errno);
    }
    const QByteArray trial =
        path + '/' + ExitCleanup::temporaryPrefix() + QByteArrayLiteral("probe.tmp");
    // Writability is tested by creating a real file, so the answer is what a write in the folder
    // meets (a read-only disk, a missing permission).
    const int fd = ::open(trial.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return systemWords(errno);
    ::close(fd);
    ::unlink(trial.constData());
    // A null string means a file could be made.
    return {};
}

QString lineIfNotWritable(const QString& folder)
{
    const QString why = whyNotWritable(folder);
    // A null reason passes through as a null line.
    return why.isNull() ? QString() : line(folder, why);
}

} // namespace BackupFolderFailure
