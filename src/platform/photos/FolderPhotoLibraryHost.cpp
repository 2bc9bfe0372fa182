// SPDX-License-Identifier: GPL-3.0-or-later
#include "FolderPhotoLibraryHost.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSettings>
#include <QStandardPaths>

#include "AtomicFile.h"
#include "CopyFailure.h"
#include "Log.h"
#include "SafePath.h"

namespace {

// The SHA-256 of a file, read in blocks; empty when it cannot be read.
QByteArray hashOf(const QString& path)
{
    // Any failure to open or read gives an empty array, which holdsCopyOf treats as no match, so
    // two unreadable files never count as identical.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return hash.result();
}

// Returns a producer for writeFileAtomically that streams `source` into whatever device it is
// handed; returning false with `error` set reports why the copy stopped.
AtomicFile::Producer copyOf(const QString& source)
{
    return [source](QIODevice& out, QString* error) {
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly)) {
            *error = in.errorString();
            return false;
        }
        QByteArray block;
        // Reads 4 MiB (4 << 20 = 4,194,304 bytes) per block; an empty block ends the loop both at
        // end of file and on a read error, which the check after the loop tells apart.
        while (!(block = in.read(4 << 20)).isEmpty()) {
            // Checking for cancel once per block lets a cancel stop the copy inside a large file,
            // not only between files.
            if (CopyFailures::cancelRequested()) {
                *error = QStringLiteral("cancelled");
                return false;
            }
            // A short write, for example on a full disk, counts as a failure.
            if (out.write(block) != block.size()) {
                *error = out.errorString();
                return false;
            }
        }
        if (in.error() != QFile::NoError) {
            *error = in.errorString();
            return false;
        }
        return true;
    };
}

// The files already in one folder of the library, by size, with their
// hashes worked out only when a new file of the same size comes.
class FolderContents {
public:
    // Hidden files are indexed, but symlinks and ".xmp" sidecars are left out, so a sidecar is
    // never taken as a duplicate of a photo.
    explicit FolderContents(const QString& folder)
    {
        const QFileInfoList entries =
            QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QFileInfo& entry : entries)
            if (!entry.isSymLink() && !entry.fileName().endsWith(QLatin1String(".xmp")))
                m_bySize[entry.size()].append(entry.absoluteFilePath());
    }

    bool holdsCopyOf(const QString& file, qint64 size)
    {
        // Size is the cheap first filter: the new file is hashed only when some file already in
        // the folder has exactly the same size.
        const QStringList candidates = m_bySize.value(size);
        if (candidates.isEmpty())
            return false;
        const QByteArray hash = hashOf(file);
        if (hash.isEmpty())
            return false;
        for (const QString& candidate : candidates) {
            // Candidate hashes are cached in m_hashes, even when empty, so within one import each
            // existing file is read at most once however many sources share its size.
            auto found = m_hashes.find(candidate);
            if (found == m_hashes.end())
                found = m_hashes.insert(candidate, hashOf(candidate));
            if (*found == hash)
                return true;
        }
        return false;
    }

    // Added without a hash; if a later source in the same batch has this size, the new file's hash
    // is worked out then, so a repeated source is caught as a duplicate.
    void add(const QString& path, qint64 size) { m_bySize[size].append(path); }

private:
    QHash<qint64, QStringList> m_bySize;
    QHash<QString, QByteArray> m_hashes;
};

} // namespace

// An empty `folder` falls back to defaultFolder(), which is itself empty without a pictures
// location; available() then reports false.
FolderPhotoLibraryHost::FolderPhotoLibraryHost(const QString& folder)
    : m_folder(folder.isEmpty() ? defaultFolder() : folder)
{
}

QString FolderPhotoLibraryHost::defaultFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (pictures.isEmpty())
        return {};
    QString name = QSettings().value(QLatin1String(kFolderNameSetting)).toString();
    // The setting names a folder inside the pictures folder, never a path.
    if (!SafePath::isPlainName(name))
        name = QString::fromLatin1(kDefaultFolderName);
    return QDir(pictures).filePath(name);
}

bool FolderPhotoLibraryHost::available() const { return !m_folder.isEmpty(); }

QByteArray FolderPhotoLibraryHost::favouriteSidecar()
{
    return QByteArrayLiteral(
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "  <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\""
        " xmp:Rating=\"5\"/>\n"
        " </rdf:RDF>\n"
        "</x:xmpmeta>\n"
        "<?xpacket end=\"w\"?>\n");
}

PhotoLibraryHost::ImportResult FolderPhotoLibraryHost::importFiles(
    const QStringList& files, const std::optional<QString>& album,
    const QList<int>& favouritePositions)
{
    ImportResult result;
    if (!available()) {
        result.failed = int(files.size());
        return result;
    }
    QString folder = m_folder;
    if (album) {
        const QString name = SafePath::fileName(*album, QStringLiteral("Album"));
        folder = QDir(m_folder).filePath(name);
    }
    // Folders this import makes go again when nothing went into them.
    const bool libraryMade = !QFileInfo::exists(m_folder);
    const bool folderMade = !QFileInfo::exists(folder);
    if (!QDir().mkpath(folder)) {
        qCWarning(lcOrvane) << "cannot make the photo library folder" << folder;
        result.failed = int(files.size());
        result.failure = CopyFailures::whyFolderCannotBeMade(folder);
        return result;
    }
    // Confirms that the resolved album folder lies within the library before anything is written
    // into it.
    if (!SafePath::isInside(m_folder, folder)) {
        result.failed = int(files.size());
        return result;
    }
    if (const CopyFailure unusable = CopyFailures::checkFolder(folder);
        unusable != CopyFailure::None) {
        qCWarning(lcOrvane) << "cannot add to the photo library folder" << folder;
        result.failed = int(files.size());
        result.failure = unusable;
        return result;
    }
    // Built once per import, so duplicates are judged against the folder as it was plus the files
    // this call adds.
    FolderContents contents(folder);
    SafePath::UniqueNamer namer(folder, SafePath::Numbering::Parenthesised);
    for (int i = 0; i < files.size(); ++i) {
        if (CopyFailures::cancelRequested()) {
            result.cancelled = true;
            break;
        }
        const QFileInfo source(files.at(i));
        if (!source.isFile()) {
            ++result.failed;
            continue;
        }
        if (contents.holdsCopyOf(source.absoluteFilePath(), source.size())) {
            ++result.duplicates;
            continue;
        }
        // An empty path from claimPath is handled below as a failed file, the same as a failed
        // write.
        const QString target =
            namer.claimPath(source.completeBaseName(), source.suffix(), QStringLiteral("Photo"));
        QString error;
        if (target.isEmpty() || !SafePath::isInside(folder, target)
            || !writeFileAtomically(target, copyOf(source.absoluteFilePath()), &error,
                                    source.lastModified())) {
            // A cancel inside the file left nothing of it.
            if (CopyFailures::cancelRequested()) {
                result.cancelled = true;
                break;
            }
            qCWarning(lcOrvane) << "could not import" << source.fileName() << "into" << folder
                                << ":" << error;
            ++result.failed;
            // Only the first failure's reason is kept; when CopyFailures::last() has noted
            // nothing, the generic Failed stands in.
            if (result.failure == CopyFailure::None) {
                const CopyFailure noted = CopyFailures::last();
                result.failure = noted == CopyFailure::None ? CopyFailure::Failed : noted;
            }
            continue;
        }
        // Recorded right after the write, so a later identical source in this batch is counted as
        // a duplicate.
        contents.add(target, source.size());
        result.imported.append(target);
        // Positions are 1-based, hence i + 1: position 1 marks files[0]. A sidecar that cannot be
        // written is only logged; the file stays imported.
        if (favouritePositions.contains(i + 1)
            && !writeFileAtomically(target + QStringLiteral(".xmp"), favouriteSidecar(), &error))
            qCWarning(lcOrvane) << "could not mark" << target << "as a favourite:" << error;
    }
    // The album folder goes first, because the library folder cannot be removed while the album is
    // still inside it.
    if (result.imported.isEmpty()) {
        if (folderMade)
            QDir().rmdir(folder);
        if (libraryMade)
            QDir().rmdir(m_folder);
    }
    return result;
}
