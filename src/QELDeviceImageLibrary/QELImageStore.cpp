// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELImageStore.h"

#include <QFile>

#include "QELSQLiteStatement.h"
#include "ThreadCheck.h"

namespace {

const char* const kSchema[] = {
    "CREATE TABLE ImageDetail (row INTEGER PRIMARY KEY, imageID INTEGER, title TEXT, "
    "fileName TEXT, fullImagePath TEXT, fullImageAdjustedPath TEXT, thumbnailPath TEXT, "
    "thumbnailOffset INTEGER, dataSize INTEGER, imageFormat INTEGER, width INTEGER, "
    "height INTEGER, horizontalPadding INTEGER, verticalPadding INTEGER, originalWidth INTEGER, "
    "originalHeight INTEGER, orientation INTEGER, mhifReference INTEGER, dateCreated REAL, "
    "dateTrashed REAL, sortToken REAL, isVideo INTEGER, isFavorite INTEGER, isPanoramic "
    "INTEGER, isSelfie INTEGER, isScreenshot INTEGER, isTrashed INTEGER, isRecentlyAdded "
    "INTEGER, isFromStream INTEGER, isFromCamera INTEGER, isICloudPlaceholder INTEGER)",
    "CREATE TABLE EmbeddedThumbnail (parentImage INTEGER, offset INTEGER, length INTEGER, "
    "width INTEGER, height INTEGER)",
    "CREATE TABLE ImageList (row INTEGER PRIMARY KEY, photoID INTEGER, songID INTEGER, "
    "rating INTEGER, date REAL, sourceByteSize INTEGER)",
    "CREATE TABLE ImageListDetail (list INTEGER, image INTEGER)",
    "CREATE TABLE FileDetail (correlationID INTEGER, bytesSize INTEGER)",
    "CREATE TABLE Album (row INTEGER PRIMARY KEY, title TEXT, kind INTEGER, id INTEGER)",
    "CREATE TABLE AlbumAsset (album INTEGER, image INTEGER)",
};

// Binds a record's field to ?index: a missing value is NULL, a flag 0 or 1, a
// date its seconds since 1970.
void bind(QELSQLiteStatement& s, int index, const std::optional<qint64>& v)
{
    // An empty optional becomes NULL rather than 0, so "unknown" and zero stay distinct in the
    // table.
    v ? s.bindInt64(index, *v) : s.bindNull(index);
}
void bind(QELSQLiteStatement& s, int index, const std::optional<double>& v)
{
    v ? s.bindDouble(index, *v) : s.bindNull(index);
}
void bind(QELSQLiteStatement& s, int index, const std::optional<bool>& v)
{
    v ? s.bindInt64(index, qint64(*v)) : s.bindNull(index);
}
void bind(QELSQLiteStatement& s, int index, const QDateTime& v)
{
    // Milliseconds are divided by 1000 so sub-second precision survives in the REAL column; for
    // example, 1500 ms after the epoch is stored as 1.5. An invalid (for example,
    // default-constructed) QDateTime becomes NULL.
    v.isValid() ? s.bindDouble(index, double(v.toMSecsSinceEpoch()) / 1000.0) : s.bindNull(index);
}
void bind(QELSQLiteStatement& s, int index, qint64 v) { s.bindInt64(index, v); }
void bind(QELSQLiteStatement& s, int index, const QString& v)
{
    s.bindText(index, v);
} // null: NULL

// Binds `values` to ?1, ?2, ... in order.
template <typename... Values> void bindRow(QELSQLiteStatement& s, const Values&... values)
{
    // The pre-increment means the first value goes to ?1. The comma fold runs left to right, so
    // bindRow(s, 7, title, kind) binds 7 to ?1, title to ?2 and kind to ?3.
    int index = 0;
    (bind(s, ++index, values), ...);
}

} // namespace

std::shared_ptr<QELImageStore> QELImageStore::open(const QString& filePath)
{
    assertNotOnGuiThread();
    if (!filePath.isEmpty() && QFile::exists(filePath))
        QFile::remove(filePath); // a failure shows when the store is set up
    // The fallback mode is what lets the header promise an in-memory store when the file cannot be
    // used.
    return opened(std::shared_ptr<QELImageStore>(new QELImageStore()), filePath,
                  WhenFileFails::RecreateFileThenUseMemory);
}

// Closing in the destructor ties the database's lifetime to the last shared_ptr holder.
QELImageStore::~QELImageStore() { close(); }

QStringList QELImageStore::schemaStatements() const { return statementsOf(kSchema); }

void QELImageStore::addImage(const ImageDetailPtr& image)
{
    m_images.push_back(image);
    // An image without an imageID is still kept and saved but cannot be found by imagesWithID.
    // Records sharing an imageID all collect in one list, in order of addition.
    if (image->imageID)
        m_imagesByID[*image->imageID].append(image);
}

void QELImageStore::addImageList(const ImageListPtr& list)
{
    m_lists.push_back(list);
    if (list->photoID)
        m_listsByPhotoID[*list->photoID].append(list);
}

void QELImageStore::addFileDetail(const FileDetailPtr& file) { m_files.push_back(file); }

void QELImageStore::addAlbum(const AlbumPtr& album)
{
    m_albums.push_back(album);
    // Albums without an id go to a separate list, which albumsWithID(std::nullopt) returns.
    if (album->id)
        m_albumsByID[*album->id].append(album);
    else
        m_albumsWithoutID.append(album);
}

QList<ImageDetailPtr> QELImageStore::imagesWithID(qint64 imageID) const
{
    // QHash::value yields an empty list for an unknown ID, so callers never need to test for
    // presence.
    return m_imagesByID.value(imageID);
}

QList<ImageListPtr> QELImageStore::listsWithPhotoID(qint64 photoID) const
{
    return m_listsByPhotoID.value(photoID);
}

QList<AlbumPtr> QELImageStore::albumsWithID(std::optional<qint64> id) const
{
    return id ? m_albumsByID.value(*id) : m_albumsWithoutID;
}

bool QELImageStore::save(QString* error)
{
    assertNotOnGuiThread();
    // Every table in kSchema is named, with the link tables listed first and ImageDetail last;
    // writeRows then supplies the rows.
    return saveAll(
        {QStringLiteral("AlbumAsset"), QStringLiteral("Album"), QStringLiteral("FileDetail"),
         QStringLiteral("ImageListDetail"), QStringLiteral("ImageList"),
         QStringLiteral("EmbeddedThumbnail"), QStringLiteral("ImageDetail")},
        [this](QString* reason) { return writeRows(reason); }, error);
}

bool QELImageStore::writeRows(QString* reason)
{
    // One prepared statement per table, its values bound in place.
    auto runAll = [&](const QString& sql, const auto& rows, const auto& bindItem) {
        // The statement is prepared once per table and executed per item. The first failing
        // prepare or execute stops that table and returns false, leaving lastError() to describe
        // it.
        QELSQLiteStatement s = prepare(sql);
        if (!s.isPrepared())
            return false;
        qint64 row = 0;
        for (const auto& item : rows) {
            // Incrementing before binding makes the first item row 1, matching the row numbering
            // described for kSchema.
            ++row;
            bindItem(s, row, item);
            if (!s.execute())
                return false;
        }
        return true;
    };
    // Each image is keyed by its record pointer, so two records with the same imageID still map to
    // distinct rows. Later tables use this map to refer to ImageDetail rows. An image the store
    // does not hold yields 0.
    QHash<const ImageDetail*, qint64> rowOfImage;
    rowOfImage.reserve(qsizetype(m_images.size()));
    bool ok = runAll(
        QStringLiteral("INSERT INTO ImageDetail VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,"
                       "?14,?15,?16,?17,?18,?19,?20,?21,?22,?23,?24,?25,?26,?27,?28,?29,?30,?31)"),
        m_images, [&](QELSQLiteStatement& s, qint64 row, const ImageDetailPtr& i) {
            // The map is filled while ImageDetail is written, so every table written after it can
            // look up rows.
            rowOfImage.insert(i.get(), row);
            bindRow(s, row, i->imageID, i->title, i->fileName, i->fullImagePath,
                    i->fullImageAdjustedPath, i->thumbnailPath, i->thumbnailOffset, i->dataSize,
                    i->imageFormat, i->width, i->height, i->horizontalPadding, i->verticalPadding,
                    i->originalWidth, i->originalHeight, i->orientation, i->mhifReference,
                    i->dateCreated, i->dateTrashed, i->sortToken, i->isVideo, i->isFavorite,
                    i->isPanoramic, i->isSelfie, i->isScreenshot, i->isTrashed, i->isRecentlyAdded,
                    i->isFromStream, i->isFromCamera, i->isICloudPlaceholder);
        });
    if (ok) {
        // Only images that have an embedded thumbnail get a row. The runAll row counter is
        // ignored, and parentImage is the image's own ImageDetail row.
        std::vector<ImageDetailPtr> withThumbnail;
        for (const ImageDetailPtr& i : m_images)
            if (i->embeddedThumbnail)
                withThumbnail.push_back(i);
        ok =
            runAll(QStringLiteral("INSERT INTO EmbeddedThumbnail VALUES (?1,?2,?3,?4,?5)"),
                   withThumbnail, [&](QELSQLiteStatement& s, qint64, const ImageDetailPtr& i) {
                       const EmbeddedThumbnail& t = *i->embeddedThumbnail;
                       bindRow(s, rowOfImage.value(i.get()), t.offset, t.length, t.width, t.height);
                   });
    }
    // Each pair is (owner row, image row). The pairs are gathered while ImageList is bound, so
    // ImageListDetail must be written after ImageList.
    std::vector<std::pair<qint64, qint64>> links;
    if (ok) {
        ok = runAll(QStringLiteral("INSERT INTO ImageList VALUES (?1,?2,?3,?4,?5,?6)"), m_lists,
                    [&](QELSQLiteStatement& s, qint64 row, const ImageListPtr& l) {
                        for (const ImageDetailPtr& i : l->imageDetails)
                            links.emplace_back(row, rowOfImage.value(i.get()));
                        bindRow(s, row, l->photoID, l->songID, l->rating, l->date,
                                l->sourceByteSize);
                    });
    }
    // Link rows have no row column of their own, so the counter is not used.
    auto linkRow = [](QELSQLiteStatement& s, qint64, const std::pair<qint64, qint64>& link) {
        bindRow(s, link.first, link.second);
    };
    if (ok)
        ok = runAll(QStringLiteral("INSERT INTO ImageListDetail VALUES (?1,?2)"), links, linkRow);
    if (ok)
        ok = runAll(QStringLiteral("INSERT INTO FileDetail VALUES (?1,?2)"), m_files,
                    [](QELSQLiteStatement& s, qint64, const FileDetailPtr& f) {
                        // FileDetail has no row column; only its two values are bound.
                        bindRow(s, f->correlationID, f->bytesSize);
                    });
    // The vector is emptied after the list links are written, so it can collect album links
    // without carrying over list pairs.
    links.clear();
    if (ok)
        ok = runAll(QStringLiteral("INSERT INTO Album VALUES (?1,?2,?3,?4)"), m_albums,
                    [&](QELSQLiteStatement& s, qint64 row, const AlbumPtr& a) {
                        // Album links are gathered as Album rows are bound, which is why
                        // AlbumAsset follows Album.
                        for (const ImageDetailPtr& i : a->relationshipAssets)
                            links.emplace_back(row, rowOfImage.value(i.get()));
                        bindRow(s, row, a->title, a->kind, a->id);
                    });
    if (ok)
        ok = runAll(QStringLiteral("INSERT INTO AlbumAsset VALUES (?1,?2)"), links, linkRow);
    // On success this returns true. Otherwise the last SQLite error is handed to failed() with the
    // caller's reason pointer, and failed()'s result is returned.
    return ok || failed(reason, lastError());
}
