// SPDX-License-Identifier: GPL-3.0-or-later
#include "EpubArchive.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUuid>

#include "AtomicFile.h"
#include "CopyFailure.h"
#include "ExitCleanup.h"
#include "Log.h"

namespace {

constexpr char kMimetype[] = "application/epub+zip";

// The files of the book's folder by their names inside it ('/' between
// folders), the root's "mimetype" left out (the archive writes its own
// first). Sorted, so the same folder always makes the same archive.
QStringList filesOf(const QString& folder)
{
    QStringList names;
    const QDir root(folder);
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString name = root.relativeFilePath(it.next());
        if (name != QLatin1String("mimetype"))
            names.append(name);
    }
    names.sort();
    return names;
}

// Notes why libzip failed, as the copy's end tells it.
void noteZipError(zip_error_t* error)
{
    if (zip_error_system_type(error) == ZIP_ET_SYS)
        CopyFailures::noteErrno(zip_error_code_system(error));
    else
        CopyFailures::note(CopyFailure::Failed);
}

int cancelRequested(zip_t*, void* state)
{
    const auto* cancel = static_cast<const std::atomic<bool>*>(state);
    return cancel && cancel->load() ? 1 : 0;
}

} // namespace

bool EpubArchive::write(const QString& folder, const QString& target,
                        const std::atomic<bool>* cancel)
{
    const QFileInfo targetInfo(target);
    // Hidden beside the target, so that the name is given by a rename in one
    // folder; libzip itself writes it under a temporary name first. Named for
    // this process, its folder noted first: what a kill leaves goes at the
    // next start.
    ExitCleanup::noteTemporariesIn(targetInfo.absolutePath());
    const QString part = targetInfo.absolutePath() + QLatin1Char('/')
        + QString::fromLatin1(ExitCleanup::temporaryPrefix())
        + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".epub-part");
    const QByteArray partName = QFile::encodeName(part);
    const auto removePart = qScopeGuard([&partName] { ::unlink(partName.constData()); });

    int code = 0;
    zip_t* archive = zip_open(partName.constData(), ZIP_CREATE | ZIP_EXCL, &code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        qCWarning(lcOrvane) << "cannot make an ePub file in" << targetInfo.absolutePath() << ":"
                            << zip_error_strerror(&error);
        noteZipError(&error);
        zip_error_fini(&error);
        return false;
    }
    bool fine = true;
    auto fail = [&](const char* what) {
        qCWarning(lcOrvane) << "cannot make an ePub file:" << what << zip_strerror(archive);
        noteZipError(zip_get_error(archive));
        fine = false;
    };

    // The mimetype first, stored: a reader knows the file by its first bytes.
    zip_source_t* mimetype = zip_source_buffer(archive, kMimetype, sizeof kMimetype - 1, 0);
    const zip_int64_t first =
        mimetype ? zip_file_add(archive, "mimetype", mimetype, ZIP_FL_ENC_UTF_8) : -1;
    if (first < 0) {
        if (mimetype)
            zip_source_free(mimetype);
        fail("mimetype");
    } else if (zip_set_file_compression(archive, zip_uint64_t(first), ZIP_CM_STORE, 0) != 0) {
        fail("mimetype");
    }
    const QStringList names = fine ? filesOf(folder) : QStringList();
    for (const QString& name : names) {
        if (cancel && *cancel) {
            fine = false;
            break;
        }
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name);
        zip_source_t* source = zip_source_file(archive, path.constData(), 0, -1);
        if (!source) {
            fail("a file of the book");
            break;
        }
        if (zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(source);
            fail("a file of the book");
            break;
        }
    }
    if (!fine) {
        zip_discard(archive);
        if (cancel && *cancel)
            CopyFailures::note(CopyFailure::Cancelled);
        return false;
    }
    // The files are read and compressed as the archive is closed: the cancel
    // is asked between its steps.
    zip_register_cancel_callback_with_state(archive, cancelRequested, nullptr,
                                            const_cast<std::atomic<bool>*>(cancel));
    if (zip_close(archive) != 0) {
        if (cancel && *cancel) {
            CopyFailures::note(CopyFailure::Cancelled);
        } else {
            qCWarning(lcOrvane) << "cannot write an ePub file:" << zip_strerror(archive);
            noteZipError(zip_get_error(archive));
        }
        zip_discard(archive);
        return false;
    }
    if (cancel && *cancel) {
        CopyFailures::note(CopyFailure::Cancelled);
        return false;
    }
    // Named only now, and never over a file that appeared meanwhile.
    if (!AtomicFile::renameNoReplace(AT_FDCWD, partName, QFile::encodeName(target))) {
        const int error = errno;
        qCWarning(lcOrvane) << "cannot name the ePub file" << target << ":" << strerror(error);
        CopyFailures::noteErrno(error);
        return false;
    }
    return true;
}
