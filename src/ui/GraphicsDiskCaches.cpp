// SPDX-License-Identifier: GPL-3.0-or-later
#include "GraphicsDiskCaches.h"

#include <cerrno>
#include <cstring>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Locations.h"
#include "Log.h"

namespace GraphicsDiskCaches {

namespace {

bool isSet(const char* variable) { return !qEnvironmentVariableIsEmpty(variable); }

// The library's reading of a yes-or-no variable.
bool readsAsTrue(const QByteArray& value)
{
    const QByteArray v = value.trimmed().toLower();
    return v == "1" || v == "true" || v == "yes" || v == "y";
}

// The home folder the OpenGL library uses: the password database's, not $HOME.
QString accountHome()
{
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir)
        return QFile::decodeName(entry->pw_dir);
    return QDir::homePath();
}

QString mesaFolder()
{
    for (const char* variable : {"MESA_SHADER_CACHE_DIR", "MESA_GLSL_CACHE_DIR"}) {
        if (isSet(variable))
            return qEnvironmentVariable(variable);
    }
    if (isSet("XDG_CACHE_HOME"))
        return qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/mesa_shader_cache");
    return accountHome() + QStringLiteral("/.cache/mesa_shader_cache");
}

} // namespace

QStringList folders()
{
    QStringList all{QDir::cleanPath(mesaFolder()), Locations::cacheHome()};
    all.removeDuplicates();
    return all;
}

QString unsafeBecause(const QString& folder)
{
    // The library makes what is missing of its folder in the deepest part
    // that exists: that part's disk is the one written.
    QString existing = QDir::cleanPath(QDir(folder).absolutePath());
    struct stat info {};
    while (::stat(QFile::encodeName(existing).constData(), &info) != 0) {
        const QString parent = QFileInfo(existing).path();
        if (parent == existing)
            return QStringLiteral("%1 is not there").arg(folder);
        existing = parent;
    }
    const QByteArray path = QFile::encodeName(existing);
    struct statvfs disk {};
    if (::statvfs(path.constData(), &disk) != 0)
        return QStringLiteral("the disk of %1 cannot be asked: %2")
            .arg(existing, QString::fromLocal8Bit(std::strerror(errno)));
    if ((disk.f_flag & ST_RDONLY) != 0)
        return QStringLiteral("the disk holding %1 is read-only").arg(existing);
    if (::access(path.constData(), W_OK | X_OK) != 0)
        return QStringLiteral("%1 cannot be written").arg(existing);
    const auto free = static_cast<qint64>(disk.f_bavail) * static_cast<qint64>(disk.f_frsize);
    if (free < kLeastFreeBytes)
        return QStringLiteral("the disk holding %1 is full (%2 KiB free)")
            .arg(existing)
            .arg(free / 1024);
    return {};
}

QString turnOffWhereUnsafe()
{
    QString why;
    for (const QString& folder : folders()) {
        why = unsafeBecause(folder);
        if (!why.isEmpty())
            break;
    }
    if (why.isEmpty())
        return {};
    // Off whatever the environment says: a cache the user turned on by name
    // still ends the process on this disk, and a crash is never the better
    // choice. The library reads its older name only where the newer one is
    // not set, so the newer one decides.
    QStringList overridden;
    const auto note = [&overridden](const char* variable) {
        overridden.append(
            QStringLiteral("%1=%2").arg(QLatin1String(variable), qEnvironmentVariable(variable)));
    };
    const char* const mesaSetting = isSet("MESA_SHADER_CACHE_DISABLE") ? "MESA_SHADER_CACHE_DISABLE"
        : isSet("MESA_GLSL_CACHE_DISABLE")                             ? "MESA_GLSL_CACHE_DISABLE"
                                                                       : nullptr;
    if (mesaSetting && !readsAsTrue(qgetenv(mesaSetting)))
        note(mesaSetting);
    qputenv("MESA_SHADER_CACHE_DISABLE", "true");
    if (isSet("__GL_SHADER_DISK_CACHE") && qgetenv("__GL_SHADER_DISK_CACHE").trimmed() != "0")
        note("__GL_SHADER_DISK_CACHE");
    // The proprietary driver's own cache, written below the same folders.
    qputenv("__GL_SHADER_DISK_CACHE", "0");
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
    if (overridden.isEmpty())
        qCWarning(lcOrvane).noquote() << "The graphics caches are turned off for this run:" << why;
    else
        qCWarning(lcOrvane).noquote() << "The graphics caches are turned off for this run:" << why
                                      << QStringLiteral("(the environment's %1 overridden)")
                                             .arg(overridden.join(QStringLiteral(", ")));
    return why;
}

} // namespace GraphicsDiskCaches
