// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELDeviceImageMediaLibraryArtworkDBReader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include "Log.h"
#include "QELImageStore.h"
#include "QELSQLiteDatabase.h"
#include "QELSQLiteHelper.h"
#include "QELSQLiteStatement.h"
#include "QELSQLiteStepBudget.h"
#include "ThreadCheck.h"

namespace {

const QString kArtworkData = QStringLiteral("/iTunes_Control/iTunes/MediaLibrary-artwork.data");

// The renditions the database lists, each with its track, largest first. A
// statement that fails is noted by the current read, which then discards
// what was answered: a damaged file never stands for a whole list.
std::vector<ImageDetailPtr> artworkRows(const QELSQLiteDatabase& db)
{
    std::vector<ImageDetailPtr> details;
    QELSQLiteStatement rows(
        db.handle(),
        QStringLiteral("SELECT ai.cache_id, ie.item_pid, ai.length, ai.offset, "
                       "ai.format_id FROM artwork_info ai INNER JOIN item_extra ie ON "
                       "ie.artwork_cache_id = ai.cache_id WHERE format_id != 286261520 "
                       "ORDER BY ai.length DESC"));
    if (!rows.isPrepared()) {
        // Only a file without these tables gets here; damage failed the read.
        qCInfo(lcOrvane).noquote() << "The media library lists no artwork:" << rows.errorMessage();
        return details;
    }
    // By position: the names of the result columns are the file's own, in
    // whatever case it wrote them.
    rows.forEachRow([&](const QELSQLiteStatement& row) {
        auto detail = std::make_shared<ImageDetail>();
        detail->thumbnailPath = kArtworkData;
        detail->mhifReference = row.int64(1);
        // Offsets are kept whole: the packed file of a large library grows
        // past what 32 bits hold.
        detail->dataSize = row.int64(2);
        detail->thumbnailOffset = row.int64(3);
        detail->fullImagePath = QELDeviceImageMediaLibraryArtworkDBReader::artworkPathForCacheID(
            row.storedText(0), row.int64(4));
        details.push_back(std::move(detail));
        return true;
    });
    return details;
}

} // namespace

QELDeviceImageMediaLibraryArtworkDBReader::QELDeviceImageMediaLibraryArtworkDBReader(
    const QString& directoryContent, const QString& databaseFileName, const QString& storeName)
    : QELDeviceImageLibraryReader(directoryContent, databaseFileName, storeName)
{
}

std::unique_ptr<QELDeviceImageMediaLibraryArtworkDBReader>
QELDeviceImageMediaLibraryArtworkDBReader::create(const QString& directoryContent,
                                                  const QString& databaseFileName,
                                                  const QString& storeName)
{
    std::unique_ptr<QELDeviceImageMediaLibraryArtworkDBReader> reader(
        new QELDeviceImageMediaLibraryArtworkDBReader(directoryContent, databaseFileName,
                                                      storeName));
    if (!reader->store())
        return nullptr;
    return reader;
}

QString QELDeviceImageMediaLibraryArtworkDBReader::_hashString(const QString& text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex().toUpper());
}

QString QELDeviceImageMediaLibraryArtworkDBReader::_removeLeadingZeroCharacterIn(
    const QString& text)
{
    return text.startsWith(QLatin1Char('0')) ? text.mid(1) : text;
}

QString QELDeviceImageMediaLibraryArtworkDBReader::artworkPathForCacheID(const QString& cacheID,
                                                                         qint64 formatID)
{
    const QString hash = _hashString(cacheID).toLower();
    return QStringLiteral("/iTunes_Control/iTunes/Artwork/%1/%2_%3.jpg")
        .arg(_removeLeadingZeroCharacterIn(hash.left(2)), hash.mid(2, 16))
        .arg(formatID);
}

bool QELDeviceImageMediaLibraryArtworkDBReader::readImageDatabase()
{
    assertNotOnGuiThread();
    m_newerSchema = false;
    m_failureReason.clear();
    bool result = false;
    const std::shared_ptr<QELImageStore> store = this->store();
    // The name the creator gives: the ".bak" copy only when it is the one
    // the device has.
    const QString path = QDir(directoryContent()).filePath(databaseFileName());
    if (!store) {
        m_failureReason = QStringLiteral("the image store could not be set up");
    } else if (directoryContent().isEmpty() || !QFileInfo(path).isFile()) {
        m_failureReason = QStringLiteral("%1 does not exist").arg(path);
    } else {
        QString error;
        // Opened for this read only: no later query needs the connection.
        QELSQLiteDatabase db = QELSQLiteDatabase::openCopyReadOnly(path, &error);
        // One read: a lookup or statement the file refuses (a view that calls
        // an unsafe function, a damaged page) fails it, never an artwork list
        // that looks whole without the tracks it lost.
        QELSQLiteStepBudget::Read read;
        if (!db.isOpen()) {
            m_failureReason = QStringLiteral("%1 does not open: %2").arg(path, error);
        } else if (QELSQLiteHelper::doesDatabaseContainTableWithColumnNamed(
                       db.handle(), QStringLiteral("item_artwork"),
                       QStringLiteral("best_artwork_token"))
                   || QELSQLiteHelper::doesDatabaseContainTableWithColumnNamed(
                       db.handle(), QStringLiteral("artwork_token"),
                       QStringLiteral("entity_pid"))) {
            m_newerSchema = true;
            m_failureReason = QStringLiteral("the database has the newer artwork schema, whose "
                                             "artwork the tracks name themselves");
        } else if (!read.failed()) {
            const std::vector<ImageDetailPtr> details = artworkRows(db);
            if (!read.failed()) {
                result = true;
                for (const ImageDetailPtr& detail : details) {
                    auto list = std::make_shared<ImageList>();
                    list->photoID = detail->mhifReference;
                    list->imageDetails.push_back(detail);
                    store->addImage(detail);
                    store->addImageList(list);
                }
            }
        }
        if (read.failed()) {
            m_newerSchema = false;
            m_failureReason = read.error();
            qCWarning(lcOrvane).noquote()
                << "The artwork of" << path << "could not be read:" << m_failureReason;
        }
    }
    if (store) {
        QString error;
        if (!store->save(&error)) {
            qCWarning(lcOrvane) << "Error comitting";
            qCWarning(lcOrvane).noquote() << error;
        }
    }
    if (!result)
        qCInfo(lcOrvane).noquote() << "No artwork from the media library:" << m_failureReason;
    if (QELDeviceImageLibraryEventProtocol* d = delegate())
        d->OnDeviceImageLibraryDatabaseReadComplete(
            QELDeviceImageLibraryDatabaseReadCompleteArguments(result, QString()));
    return result;
}
