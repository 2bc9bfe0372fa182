// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELDeviceImagePhotosDbReader.h"

#include <limits>

#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include "AfcFileInfo.h"
#include "DeviceTime.h"
#include "LocalizedStrings.h"
#include "Log.h"
#include "PhotoVideoRule.h"
#include "QELDeviceInterface.h"
#include "QELImageStore.h"
#include "QELSQLiteDatabase.h"
#include "QELSQLiteHelper.h"
#include "QELSQLiteStatement.h"
#include "QELSQLiteStepBudget.h"
#include "ThreadCheck.h"

namespace {

const QString kAttributes = QStringLiteral("ZADDITIONALASSETATTRIBUTES");

// Asks the device about each folder once: whether a file exists is answered
// from the folder's listing, so a library of 50,000 photos in a few DCIM
// folders costs a few listings, not 50,000 questions.
class DeviceFolders {
public:
    DeviceFolders(QELDeviceInterface* device, qint64* calls)
        : m_device(device)
        , m_calls(calls)
    {
    }

    // The names of a folder's entries in the device's order; none when it is
    // not a readable folder.
    const std::optional<QStringList>& listing(const QString& folder)
    {
        const QString key = normalized(folder);
        auto it = m_listings.find(key);
        if (it == m_listings.end()) {
            Listing entry;
            if (m_device) {
                ++*m_calls;
                entry.names =
                    m_device->directoryContents(key.isEmpty() ? QStringLiteral("/") : key);
                if (entry.names)
                    entry.set = QSet<QString>(entry.names->cbegin(), entry.names->cend());
            }
            it = m_listings.insert(key, entry);
        }
        return it->names;
    }
    bool folderExists(const QString& folder) { return listing(folder).has_value(); }
    bool fileExists(const QString& path)
    {
        const QString key = normalized(path);
        const qsizetype slash = key.lastIndexOf(QLatin1Char('/'));
        const QString folder = slash < 0 ? QString() : key.left(slash);
        const QString name = key.mid(slash + 1);
        if (name.isEmpty() || !listing(folder))
            return false;
        return m_listings.value(normalized(folder)).set.contains(name);
    }
    qint64 fileSize(const QString& path)
    {
        if (!m_device)
            return 0;
        ++*m_calls;
        const std::optional<QVariantMap> info = m_device->getFileInfo(path);
        if (!info)
            return 0;
        return AfcFileInfo::fromMap(*info).size.value_or(0);
    }

private:
    struct Listing {
        std::optional<QStringList> names;
        QSet<QString> set;
    };
    static QString normalized(const QString& path)
    {
        QString p = path;
        while (p.startsWith(QLatin1Char('/')))
            p.remove(0, 1);
        while (p.endsWith(QLatin1Char('/')))
            p.chop(1);
        return p;
    }
    QELDeviceInterface* m_device;
    qint64* m_calls;
    QHash<QString, Listing> m_listings;
};

// ZDIRECTORY and ZFILENAME joined as path components.
QString joinPath(QString directory, const QString& name)
{
    while (directory.endsWith(QLatin1Char('/')))
        directory.chop(1);
    if (directory.isEmpty())
        return name;
    if (name.isEmpty())
        return directory;
    return directory + QLatin1Char('/') + name;
}

QString extensionOf(const QString& path)
{
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? QString() : name.mid(dot + 1);
}

QString withoutExtension(const QString& path)
{
    const QString extension = extensionOf(path);
    return extension.isEmpty() ? path : path.left(path.size() - extension.size() - 1);
}

QString directoryOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

QString nameOf(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

// The asset statement's columns; -1 where the library has none.
struct AssetColumns {
    AssetColumns(const QELSQLiteStatement& s, bool hasKind, bool hasHidden)
    {
        const auto col = [&s](const char* name) {
            return QELSQLiteHelper::indexOfColumnNamedWithinStatment(QLatin1String(name),
                                                                     s.handle());
        };
        fileName = col("ZFILENAME");
        date = col("ZDATECREATED");
        directory = col("ZDIRECTORY");
        index = col("ZTHUMBNAILINDEX");
        embHeight = col("ZEMBEDDEDTHUMBNAILHEIGHT");
        embWidth = col("ZEMBEDDEDTHUMBNAILWIDTH");
        embOffset = col("ZEMBEDDEDTHUMBNAILOFFSET");
        embLength = col("ZEMBEDDEDTHUMBNAILLENGTH");
        pk = col("Z_PK");
        orientation = col("ZORIENTATION");
        sortToken = col("ZSORTTOKEN");
        savedType = col("ZSAVEDASSETTYPE");
        height = col("ZHEIGHT");
        width = col("ZWIDTH");
        favorite = col("ZFAVORITE");
        hdr = col("ZHIGHDYNAMICRANGETYPE");
        trashed = col("ZTRASHEDDATE");
        subtype = col("ZKINDSUBTYPE");
        capture = col("ZCAMERACAPTUREDEVICE");
        reverse = col("ZREVERSELOCATIONDATAISVALID");
        kind = hasKind ? col("ZKIND") : -1;
        hidden = hasHidden ? col("ZHIDDEN") : -1;
    }
    int fileName, date, directory, index, embHeight, embWidth, embOffset, embLength, pk,
        orientation, sortToken, savedType, height, width, favorite, hdr, trashed, subtype, capture,
        reverse, kind, hidden;
};

// A 32-bit column as the device wrote it.
qint64 int32(const QELSQLiteStatement& s, int column) { return qint64(qint32(s.int64(column))); }

// The photos edited on the device, read once, not per photo.
struct AssetEdits {
    // False where the library keeps no edits.
    bool known = false;
    QSet<qint64> adjusted;
    QHash<qint64, qint64> unmanaged;

    bool edited(qint64 id) const { return adjusted.contains(id) || unmanaged.value(id) > 0; }
};

// The file of raw thumbnails every photo's record lies in; no side: none.
struct ThumbnailFile {
    QString path;
    int side = 0;
    qint64 recordSize = 0;
};

// 1-4: where the photo's raw thumbnail lies.
void placeThumbnail(ImageDetail& d, const ThumbnailFile& file, const QELSQLiteStatement& s,
                    const AssetColumns& c)
{
    if (file.side != 0) {
        d.thumbnailPath = file.path;
        d.height = file.side;
        d.width = file.side;
        d.dataSize = file.recordSize;
    }
    if (c.sortToken >= 0 && !s.isNull(c.sortToken))
        d.sortToken = double(float(s.real(c.sortToken)));
    const qint64 index = c.index >= 0 ? int32(s, c.index) : 0;
    // 64 bits: a record 4 GiB into the file keeps its place.
    d.thumbnailOffset = index * d.dataSize.value_or(0);
    if (index < 0) {
        d.thumbnailPath.clear();
        d.thumbnailOffset = 0;
    }
    d.imageFormat = 1;
}

// 5-11: the title, the kind and the dates.
void describeAsset(ImageDetail& d, const QELSQLiteStatement& s, const AssetColumns& c,
                   const QDateTime& recentSince)
{
    // The title is cut for display; the whole name stays for copies.
    d.fileName = c.fileName >= 0 ? QELSQLiteHelper::stringValueForColumnFromStatment(c.fileName, s)
                                 : QString();
    d.title = d.fileName;
    if (PhotoVideoRule::isVideo(d.fileName,
                                c.kind >= 0 && !s.isNull(c.kind)
                                    ? std::optional<qint64>(int32(s, c.kind))
                                    : std::nullopt))
        d.isVideo = true;
    if (d.title.size() > 16)
        d.title.truncate(16);
    d.isRecentlyAdded = false;
    d.isTrashed = false;
    if (c.date >= 0) {
        d.dateCreated = QELDeviceImagePhotosDbReader::_getDateTime(s.real(c.date));
        d.isRecentlyAdded = d.dateCreated.isValid() && d.dateCreated > recentSince;
    }
    if (c.trashed >= 0 && s.real(c.trashed) != 0) {
        d.dateTrashed = QELDeviceImagePhotosDbReader::_getDateTime(s.real(c.trashed));
        d.isTrashed = true;
    }
    d.isHidden = c.hidden >= 0 && s.int64(c.hidden) != 0;
    // A selfie.
    if (c.capture >= 0 && c.reverse >= 0 && int32(s, c.capture) == 1 && int32(s, c.reverse) == 1)
        d.isSelfie = true;
}

// 12-20: the file a copy takes, the JPEG thumbnail inside it, identity and flags.
void locateAsset(ImageDetail& d, const QELSQLiteStatement& s, const AssetColumns& c)
{
    const QString directory = c.directory >= 0
        ? QELSQLiteHelper::stringValueForColumnFromStatment(c.directory, s)
        : QString();
    d.fullImagePath = joinPath(directory, d.fileName);
    d.isFromCamera = d.fullImagePath.startsWith(QLatin1String("DCIM"));
    if (c.embLength >= 0 && s.int64(c.embLength) != 0) {
        EmbeddedThumbnail t;
        t.length = s.int64(c.embLength);
        if (c.embHeight >= 0)
            t.height = int32(s, c.embHeight);
        if (c.embOffset >= 0)
            t.offset = s.int64(c.embOffset);
        if (c.embWidth >= 0)
            t.width = int32(s, c.embWidth);
        d.embeddedThumbnail = t;
    }
    if (c.pk >= 0)
        d.imageID = s.int64(c.pk);
    if (c.orientation >= 0)
        d.orientation = int32(s, c.orientation);
    if (c.savedType >= 0)
        d.isFromStream = int32(s, c.savedType) == 2;
    if (c.height >= 0)
        d.originalHeight = int32(s, c.height);
    if (c.width >= 0)
        d.originalWidth = int32(s, c.width);
    if (c.favorite >= 0)
        d.isFavorite = int32(s, c.favorite) > 0;
    if (c.hdr >= 0)
        d.isPanoramic = int32(s, c.hdr) == 6;
    if (c.subtype >= 0) {
        const qint64 subtype = int32(s, c.subtype);
        if (subtype == 10)
            d.isScreenshot = true;
        else if (subtype == 1)
            d.isPanoramic = true;
    }
}

} // namespace

struct QELDeviceImagePhotosDbReader::Read {
    QELSQLiteDatabase db;
    QELImageStore* store = nullptr;
    DeviceFolders* device = nullptr;
    // The asset table of this generation; empty when there is none.
    QString assetTable;
    // The record side of the thumbnail files; 0: none.
    int side = 0;
    QDateTime recentSince;

    bool hasTable(const QString& table) const
    {
        // A view in a table's place is read, and its step budget ends it: taken
        // for a missing table, the albums would go without a word.
        return QELSQLiteHelper::doesDatabaseContainTableOrView(db.handle(), table);
    }
    bool hasColumn(const QString& table, const QString& column) const
    {
        return !table.isEmpty()
            && QELSQLiteHelper::doesDatabaseContainTableWithColumnNamed(db.handle(), table, column);
    }
    // Statements name the table of the earlier systems; since iOS 14 the same
    // columns sit in ZASSET.
    QString forAssetTable(QString sql) const
    {
        if (!assetTable.isEmpty() && assetTable != QLatin1String("ZGENERICASSET"))
            sql.replace(QLatin1String("ZGENERICASSET"), assetTable);
        return sql;
    }

    // The asset statement for the columns this library has.
    QString assetQuery(bool* hasKind, bool* hasHidden) const;
    AssetEdits assetEdits() const;
    ThumbnailFile thumbnailFile(bool askDevice) const;
    // 21: the file an edited photo, or one whose file is gone, takes
    // instead; empty when there is none.
    QString fileInsteadOf(const QString& fullImagePath) const;
};

QELDeviceImagePhotosDbReader::QELDeviceImagePhotosDbReader(const QString& directoryContent,
                                                           const QString& databaseFileName,
                                                           const QString& storeName)
    : QELDeviceImageLibraryReader(directoryContent, databaseFileName, storeName)
{
}

std::unique_ptr<QELDeviceImagePhotosDbReader> QELDeviceImagePhotosDbReader::create(
    const QString& directoryContent, const QString& databaseFileName, const QString& storeName)
{
    std::unique_ptr<QELDeviceImagePhotosDbReader> reader(
        new QELDeviceImagePhotosDbReader(directoryContent, databaseFileName, storeName));
    if (!reader->store())
        return nullptr;
    return reader;
}

QDateTime QELDeviceImagePhotosDbReader::_getDateTime(double seconds)
{
    return DeviceTime::fromReferenceSeconds(seconds);
}

bool QELDeviceImagePhotosDbReader::readImageDatabase()
{
    assertNotOnGuiThread();
    m_databaseOpened = false;
    m_deviceCalls = 0;
    m_readError.clear();
    const std::shared_ptr<QELImageStore> store = this->store();
    if (!store)
        return false;
    const QString path = QDir(directoryContent()).filePath(QStringLiteral("Photos.sqlite"));
    if (!QFileInfo(path).isFile())
        return true;

    DeviceFolders folders(deviceInterface(), &m_deviceCalls);
    Read read;
    read.store = store.get();
    read.device = &folders;
    const QDateTime now =
        m_referenceTime.isValid() ? m_referenceTime : QDateTime::currentDateTimeUtc();
    read.recentSince = now.addDays(-30);
    if (deviceInterface()) {
        if (folders.fileExists(QStringLiteral("/PhotoData/Thumbnails/240x240.ithmb")))
            read.side = 240;
        else if (folders.fileExists(QStringLiteral("/PhotoData/Thumbnails/120x120.ithmb")))
            read.side = 120;
    }
    QString error;
    read.db = QELSQLiteDatabase::openCopyReadOnly(path, &error);
    if (!read.db.isOpen()) {
        qCWarning(lcOrvane) << "the photo library did not open:" << error;
        return true;
    }
    m_databaseOpened = true;
    // The whole library is one read: one time budget for all its statements,
    // and a statement that fails makes the read a failure, never a library
    // that looks whole without some of its photos.
    QELSQLiteStepBudget::Read wholeRead;
    if (read.hasTable(QStringLiteral("ZGENERICASSET")))
        read.assetTable = QStringLiteral("ZGENERICASSET");
    else if (read.hasTable(QStringLiteral("ZASSET")))
        read.assetTable = QStringLiteral("ZASSET");

    if (!read.assetTable.isEmpty()) {
        sendProgress(L("READINGMAINPHOTOLIBRARY"), std::nullopt, std::nullopt);
        readAssets(read);
    } else {
        // Every library a device writes keeps its photos in one of the two:
        // a file without either is no library without photos.
        QELSQLiteStepBudget::Read::failCurrent(
            QStringLiteral("the photo library's assets could not be read"),
            QStringLiteral("it has no table of photos (ZASSET or ZGENERICASSET)"));
    }
    if (!wholeRead.failed())
        readAlbums(read);
    // The iCloud album is read with the smart albums: a statement of it that
    // fails fails the read too, never a library without its iCloud photos.
    if (!wholeRead.failed())
        makeSmartAlbums(read);
    if (wholeRead.failed()) {
        m_readError = wholeRead.error();
        qCWarning(lcOrvane).noquote() << "the photo library:" << m_readError;
        read.db.close();
        return true;
    }
    sendProgress(L("FINALIZING"), std::nullopt, std::nullopt);
    if (!store->save(&error)) {
        qCWarning(lcOrvane) << "Error comitting";
        qCWarning(lcOrvane).noquote() << error;
        return false;
    }
    read.db.close();
    return true;
}

QString QELDeviceImagePhotosDbReader::Read::assetQuery(bool* hasKind, bool* hasHidden) const
{
    const QString& A = assetTable;
    QString sql = QStringLiteral(
        "SELECT asset.ZFILENAME, asset.ZDIRECTORY, asset.ZORIENTATION, "
        "asset.ZDATECREATED,asset.ZTHUMBNAILINDEX, asset.ZSAVEDASSETTYPE, asset.Z_PK, "
        "asset.ZHEIGHT, asset.ZWIDTH, asset.ZSORTTOKEN, asset.ZFAVORITE, "
        "attr.ZHIGHDYNAMICRANGETYPE, attr.ZEMBEDDEDTHUMBNAILHEIGHT, "
        "attr.ZEMBEDDEDTHUMBNAILWIDTH, attr.ZEMBEDDEDTHUMBNAILOFFSET, "
        "attr.ZEMBEDDEDTHUMBNAILLENGTH, attr.ZDURATION FROM ZGENERICASSET asset INNER JOIN "
        "ZADDITIONALASSETATTRIBUTES attr ON attr.ZASSET = asset.Z_PK WHERE asset.ZWIDTH != 0");
    const auto edit = [&sql](const char* from, const char* to) {
        sql.replace(QLatin1String(from), QLatin1String(to));
    };
    if (!hasColumn(kAttributes, QStringLiteral("ZDURATION")))
        edit(", attr.ZDURATION", "");
    if (!hasColumn(A, QStringLiteral("ZFAVORITE")))
        edit(", asset.ZFAVORITE", "");
    if (hasColumn(A, QStringLiteral("ZAVALANCHEUUID")))
        edit("asset.ZFILENAME,", "asset.ZFILENAME, asset.ZAVALANCHEUUID,");
    if (!hasColumn(kAttributes, QStringLiteral("ZHIGHDYNAMICRANGETYPE"))) {
        if (hasColumn(A, QStringLiteral("ZHIGHDYNAMICRANGETYPE")))
            edit("attr.ZHIGHDYNAMICRANGETYPE,", "asset.ZHIGHDYNAMICRANGETYPE,");
        else
            edit("attr.ZHIGHDYNAMICRANGETYPE,", "");
    }
    if (hasColumn(A, QStringLiteral("ZKINDSUBTYPE")))
        edit("SELECT", "SELECT asset.ZKINDSUBTYPE,");
    if (hasColumn(A, QStringLiteral("ZTRASHEDDATE")))
        edit("asset.ZFILENAME", "asset.ZFILENAME, asset.ZTRASHEDDATE");
    if (hasColumn(kAttributes, QStringLiteral("ZCAMERACAPTUREDEVICE"))) {
        edit("SELECT ", "SELECT attr.ZCAMERACAPTUREDEVICE,");
        if (hasColumn(kAttributes, QStringLiteral("ZREVERSELOCATIONDATAISVALID")))
            edit("SELECT ", "SELECT attr.ZREVERSELOCATIONDATAISVALID,");
    }
    // The asset's kind (1: video) for the one video rule.
    *hasKind = hasColumn(A, QStringLiteral("ZKIND"));
    if (*hasKind)
        edit(" FROM ", ", asset.ZKIND FROM ");
    *hasHidden = hasColumn(A, QStringLiteral("ZHIDDEN"));
    if (*hasHidden)
        edit(" FROM ", ", asset.ZHIDDEN FROM ");
    // Columns the earlier systems always had may be gone from a later one;
    // such a column reads as NULL rather than losing every photo.
    const struct {
        const QString& table;
        const char* column;
    } optionalColumns[] = {
        {A, "ZORIENTATION"},
        {A, "ZDATECREATED"},
        {A, "ZTHUMBNAILINDEX"},
        {A, "ZSAVEDASSETTYPE"},
        {A, "ZHEIGHT"},
        {A, "ZSORTTOKEN"},
        {kAttributes, "ZEMBEDDEDTHUMBNAILHEIGHT"},
        {kAttributes, "ZEMBEDDEDTHUMBNAILWIDTH"},
        {kAttributes, "ZEMBEDDEDTHUMBNAILOFFSET"},
        {kAttributes, "ZEMBEDDEDTHUMBNAILLENGTH"},
    };
    for (const auto& c : optionalColumns) {
        const QString column = QLatin1String(c.column);
        if (!hasColumn(c.table, column))
            sql.replace((&c.table == &A ? QStringLiteral("asset.") : QStringLiteral("attr."))
                            + column,
                        QStringLiteral("NULL AS ") + column);
    }
    return forAssetTable(sql);
}

AssetEdits QELDeviceImagePhotosDbReader::Read::assetEdits() const
{
    AssetEdits edits;
    edits.known = hasTable(QStringLiteral("ZADJUSTMENT"));
    if (!edits.known)
        return edits;
    const QString lost = QStringLiteral("the photo library's edits could not be read");
    QELSQLiteStatement adjustments(db.handle(), QStringLiteral("SELECT ZASSET FROM ZADJUSTMENT"));
    if (!adjustments.forEachRow([&](const QELSQLiteStatement& row) {
            if (!row.isNull(0))
                edits.adjusted.insert(row.int64(0));
            return true;
        })
        && !adjustments.lacksSchema())
        QELSQLiteStepBudget::Read::failCurrent(lost, adjustments.errorMessage());
    if (hasTable(QStringLiteral("ZUNMANAGEDADJUSTMENT"))) {
        QELSQLiteStatement s(db.handle(),
                             QStringLiteral("SELECT ZASSET, ZUNMANAGEDADJUSTMENT FROM "
                                            "ZADDITIONALASSETATTRIBUTES ORDER BY rowid"));
        if (!s.forEachRow([&](const QELSQLiteStatement& row) {
                edits.unmanaged.insert(row.int64(0), row.int64(1)); // the last row decides
                return true;
            })
            && !s.lacksSchema())
            QELSQLiteStepBudget::Read::failCurrent(lost, s.errorMessage());
    }
    return edits;
}

ThumbnailFile QELDeviceImagePhotosDbReader::Read::thumbnailFile(bool askDevice) const
{
    ThumbnailFile file;
    if (side != 0) {
        file.path = QStringLiteral("/PhotoData/Thumbnails/%1x%2.ithmb").arg(side).arg(side);
        file.side = side;
        file.recordSize = qint64(side) * side * 2 + 28;
        return file;
    }
    // The fallback files, when there is no side, asked for once.
    if (!askDevice)
        return file;
    if (device->fileExists(QStringLiteral("PhotoData/Thumbnails/4031.ithmb")))
        return {QStringLiteral("PhotoData/Thumbnails/4031.ithmb"), 120, 28828};
    if (device->fileExists(QStringLiteral("PhotoData/Thumbnails/3309.ithmb")))
        return {QStringLiteral("PhotoData/Thumbnails/3309.ithmb"), 64, 8220};
    return file;
}

QString QELDeviceImagePhotosDbReader::Read::fileInsteadOf(const QString& fullImagePath) const
{
    const QString mutations =
        QStringLiteral("/PhotoData/Mutations/%1/Adjustments").arg(withoutExtension(fullImagePath));
    if (device->folderExists(mutations)) {
        const QString candidate =
            mutations + QStringLiteral("/FullSizeRender.") + extensionOf(fullImagePath).toLower();
        if (device->fileExists(candidate))
            return candidate;
    }
    const QString metadata =
        QStringLiteral("/PhotoData/Metadata/%1").arg(directoryOf(fullImagePath));
    const std::optional<QStringList>& names = device->listing(metadata);
    if (names && !names->isEmpty()) {
        QString candidate;
        if (names->contains(nameOf(fullImagePath))) {
            candidate = metadata + QLatin1Char('/') + nameOf(fullImagePath);
        } else {
            qint64 best = 0;
            for (const QString& name : *names) {
                const qint64 size = device->fileSize(metadata + QLatin1Char('/') + name);
                if (size > best) {
                    best = size;
                    candidate = metadata + QLatin1Char('/') + name;
                }
            }
        }
        if (!candidate.isEmpty() && device->fileExists(candidate))
            return candidate;
    }
    const QString preview = QStringLiteral("/PhotoData/Thumbnails/V2/%1").arg(fullImagePath);
    if (device->folderExists(preview) && device->fileExists(preview + QStringLiteral("/5003.jpg")))
        return preview + QStringLiteral("/5003.jpg");
    return {};
}

void QELDeviceImagePhotosDbReader::readAssets(Read& read)
{
    bool hasKind = false, hasHidden = false;
    const QString sql = read.assetQuery(&hasKind, &hasHidden);
    const AssetEdits edits = read.assetEdits();
    const ThumbnailFile thumbnails = read.thumbnailFile(deviceInterface() != nullptr);

    QELSQLiteStatement s(read.db.handle(), sql);
    if (!s.isPrepared()) {
        QELSQLiteStepBudget::Read::failCurrent(
            QStringLiteral("the photo library's assets could not be read"), s.errorMessage());
        return;
    }
    const AssetColumns columns(s, hasKind, hasHidden);
    const bool ok = s.forEachRow([&](const QELSQLiteStatement&) {
        auto image = std::make_shared<ImageDetail>();
        ImageDetail& d = *image;
        placeThumbnail(d, thumbnails, s, columns);
        describeAsset(d, s, columns, read.recentSince);
        locateAsset(d, s, columns);
        if (edits.known && d.imageID
            && (edits.edited(*d.imageID) || !read.device->fileExists(d.fullImagePath))) {
            const QString found = read.fileInsteadOf(d.fullImagePath);
            if (!found.isEmpty()) {
                d.fullImagePath = found;
                d.embeddedThumbnail.reset();
            }
        }
        read.store->addImage(image);
        return true;
    });
    if (!ok)
        QELSQLiteStepBudget::Read::failCurrent(
            QStringLiteral("the photo library's assets could not be read"), s.errorMessage());
}

namespace {

struct Membership {
    QString table;
    QString albumColumn;
    QString assetColumn;
};

// The columns of a table, in upper case.
QSet<QString> columnsOf(sqlite3* db, const QString& table)
{
    QSet<QString> columns;
    QELSQLiteStatement s(db, QStringLiteral("SELECT name FROM pragma_table_info(?1)"));
    s.bindText(1, table);
    s.forEachRow([&](const QELSQLiteStatement& row) {
        columns.insert(row.text(0).toUpper());
        return true;
    });
    return columns;
}

// The link Core Data keeps for the albums' many-to-many relationship with
// the assets, named after the entity numbers of Z_PRIMARYKEY: a table
// Z_<album entity>ASSETS with the columns Z_<album entity>ALBUMS and
// Z_<asset entity>ASSETS. The numbers move with every generation of the
// library (Z_26ASSETS with Z_34ASSETS, Z_28ASSETS with Z_3ASSETS, ...), and
// the relationship belongs to the album entity that declares it
// ("GenericAlbum" where there is one, "Album" before), so every album and
// asset entity the file names is tried. Names are built from integers only.
std::optional<Membership> membershipFromEntities(sqlite3* h)
{
    if (!QELSQLiteHelper::doesDatabaseContainTableOrView(h, QStringLiteral("Z_PRIMARYKEY")))
        return std::nullopt;
    QList<qint64> albums;
    QList<qint64> assets;
    QELSQLiteStatement s(h,
                         QStringLiteral("SELECT Z_ENT, Z_NAME FROM Z_PRIMARYKEY ORDER BY Z_ENT"));
    const bool allEntities = s.forEachRow([&](const QELSQLiteStatement& row) {
        if (row.columnType(0) != SQLITE_INTEGER || row.int64(0) <= 0)
            return true;
        const QString name = row.text(1);
        if (name.endsWith(QLatin1String("Album")))
            albums.append(row.int64(0));
        else if (name.endsWith(QLatin1String("Asset")))
            assets.append(row.int64(0));
        return true;
    });
    if (!allEntities && !s.lacksSchema()) {
        QELSQLiteStepBudget::Read::failCurrent(
            QStringLiteral("the photo library's album members could not be read"),
            s.errorMessage());
        return std::nullopt;
    }
    for (const qint64 album : std::as_const(albums)) {
        const QString table = QStringLiteral("Z_%1ASSETS").arg(album);
        if (!QELSQLiteHelper::doesDatabaseContainTableOrView(h, table))
            continue;
        const QSet<QString> columns = columnsOf(h, table);
        const QString albumColumn = QStringLiteral("Z_%1ALBUMS").arg(album);
        if (!columns.contains(albumColumn))
            continue;
        for (const qint64 asset : std::as_const(assets)) {
            const QString assetColumn = QStringLiteral("Z_%1ASSETS").arg(asset);
            if (columns.contains(assetColumn))
                return Membership{table, albumColumn, assetColumn};
        }
    }
    return std::nullopt;
}

// The table that links albums and assets: the one the entity numbers name,
// else one of the names the earlier systems used.
std::optional<Membership> membershipTable(const QELSQLiteDatabase& db)
{
    sqlite3* h = db.handle();
    if (std::optional<Membership> m = membershipFromEntities(h))
        return m;
    const auto make = [](qint64 album, qint64 asset) {
        return Membership{QStringLiteral("Z_%1ASSETS").arg(album),
                          QStringLiteral("Z_%1ALBUMS").arg(album),
                          QStringLiteral("Z_%1ASSETS").arg(asset)};
    };
    for (const auto& [album, asset] : {std::pair{16, 23}, {11, 17}, {15, 22}, {8, 14}, {6, 11}}) {
        const Membership m = make(album, asset);
        if (QELSQLiteHelper::doesDatabaseContainTableOrView(h, m.table))
            return m;
    }
    if (QELSQLiteHelper::doesDatabaseContainTableOrView(h, QStringLiteral("Z_17ASSETS")))
        return make(17, 24);
    return std::nullopt;
}

// Whether an index of `table` leads with `column`, so that the rows of one
// value are found without reading the whole table.
bool leadsAnIndex(sqlite3* db, const QString& table, const QString& column)
{
    QELSQLiteStatement s(db,
                         QStringLiteral("SELECT 1 FROM pragma_index_list(?1) AS list, "
                                        "pragma_index_info(list.name) AS info "
                                        "WHERE list.partial = 0 AND info.seqno = 0 "
                                        "AND info.name = ?2 COLLATE NOCASE"));
    s.bindText(1, table);
    s.bindText(2, column);
    return s.isPrepared() && s.step();
}

// The album a link row names, as "= ?1" with the album's integer key would
// match it; none for NULL, text or a fraction.
std::optional<qint64> albumKeyOf(const QELSQLiteStatement& row, int column)
{
    switch (row.columnType(column)) {
    case SQLITE_INTEGER:
        return row.int64(column);
    case SQLITE_FLOAT: {
        const double value = row.real(column);
        if (value >= -9.2e18 && value <= 9.2e18 && value == double(qint64(value)))
            return qint64(value);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// The images of each album, through the table that links albums and assets.
class AlbumMembers {
public:
    AlbumMembers(const QELSQLiteDatabase& db, const QString& assetTable)
    {
        const std::optional<Membership> m = membershipTable(db);
        if (!m)
            return;
        m_found = true;
        // Without an asset table the join fails and albums stay without members.
        const QString assets = assetTable.isEmpty() ? QStringLiteral("ZGENERICASSET") : assetTable;
        if (leadsAnIndex(db.handle(), m->table, m->albumColumn)) {
            m_members = QELSQLiteStatement(
                db.handle(),
                QStringLiteral("SELECT assetlink.%1 FROM %2 assetlink INNER JOIN %3 assets ON "
                               "assets.Z_PK==assetlink.%1 WHERE assetlink.%4 = ?1")
                    .arg(m->assetColumn, m->table, assets, m->albumColumn));
            return;
        }
        // Without an index on the album column each album's question reads the
        // whole link table (500 albums over 50,000 links: 25 million rows), so
        // the links are read once, in the table's order, which is the order
        // that question answers one album's members in. CROSS JOIN keeps the
        // link table the outer loop, in its order.
        m_members = QELSQLiteStatement(
            db.handle(),
            QStringLiteral("SELECT assetlink.%1, assetlink.%2 FROM %3 assetlink CROSS JOIN "
                           "%4 assets ON assets.Z_PK==assetlink.%1")
                .arg(m->assetColumn, m->albumColumn, m->table, assets));
        if (!m_members.isPrepared())
            return;
        m_readOnce = true;
        const bool allMembers = m_members.forEachRow([&](const QELSQLiteStatement& row) {
            if (row.isNull(0))
                return true;
            if (const std::optional<qint64> album = albumKeyOf(row, 1))
                m_ofAlbum[*album].push_back(row.int64(0));
            return true;
        });
        if (!allMembers)
            failed();
    }

    bool isPrepared() const { return m_members.isPrepared(); }
    // Why the members cannot be read: no table links albums and photos, or
    // its statement did not prepare.
    QString whyNotPrepared() const
    {
        return m_found ? m_members.errorMessage()
                       : QStringLiteral("it has no table that links the albums to their photos");
    }

    // Adds the images of the album with key `pk`, each once, in the link
    // table's order.
    void addTo(Album& album, qint64 pk, const QELImageStore& store)
    {
        QSet<ImageDetail*> seen;
        const auto add = [&](qint64 asset) {
            for (const ImageDetailPtr& image : store.imagesWithID(asset))
                if (!seen.contains(image.get())) {
                    seen.insert(image.get());
                    album.relationshipAssets.push_back(image);
                }
        };
        if (m_readOnce) {
            const auto it = m_ofAlbum.constFind(pk);
            if (it != m_ofAlbum.constEnd())
                for (const qint64 asset : *it)
                    add(asset);
            return;
        }
        m_members.reset();
        m_members.bindInt64(1, pk);
        if (!m_members.forEachRow([&](const QELSQLiteStatement& row) {
                if (!row.isNull(0))
                    add(row.int64(0));
                return true;
            }))
            failed();
    }

private:
    void failed() const
    {
        QELSQLiteStepBudget::Read::failCurrent(
            QStringLiteral("the photo library's album members could not be read"),
            m_members.errorMessage());
    }

    QELSQLiteStatement m_members;
    bool m_found = false;
    bool m_readOnce = false;
    QHash<qint64, std::vector<qint64>> m_ofAlbum;
};

} // namespace

void QELDeviceImagePhotosDbReader::readAlbums(Read& read)
{
    const QString lost = QStringLiteral("the photo library's albums could not be read");
    // Every library since the first keeps its albums here, beside its
    // photos: without it the device's albums would go without a word.
    if (!read.hasTable(QStringLiteral("ZGENERICALBUM"))) {
        QELSQLiteStepBudget::Read::failCurrent(lost,
                                               QStringLiteral("it has no ZGENERICALBUM table"));
        return;
    }
    // The count is a bounded subquery, stepped row by row: SQLite's own
    // count of a whole table runs inside one step, beyond the step budget,
    // and pages of a damaged file that repeat kept it going for minutes.
    // Only the columns used: every value of a row is built before any is
    // read, and a hostile view of many huge columns would take gigabytes.
    QString columnsError;
    const QString columns = QELSQLiteHelper::columnsPresent(
        read.db.handle(), QStringLiteral("ZGENERICALBUM"),
        {QStringLiteral("ZTITLE"), QStringLiteral("ZKIND"), QStringLiteral("Z_PK")}, QString(),
        &columnsError);
    if (!columnsError.isEmpty())
        QELSQLiteStepBudget::Read::failCurrent(
            QStringLiteral("the photo library's albums could not be read"), columnsError);
    if (!columnsError.isEmpty())
        return;
    // An album is its title and its key (which its members name); ZKIND came
    // later, and an album without one is an album of the user's.
    for (const char* needed : {"ZTITLE", "Z_PK"}) {
        if (!columns.contains(QLatin1String(needed))) {
            QELSQLiteStepBudget::Read::failCurrent(
                lost, QStringLiteral("ZGENERICALBUM has no %1 column").arg(QLatin1String(needed)));
            return;
        }
    }
    QELSQLiteStatement s(
        read.db.handle(),
        QStringLiteral("SELECT (SELECT count(*) FROM (SELECT 1 FROM ZGENERICALBUM LIMIT ?1)) "
                       "AS rowCount, %1 FROM ZGENERICALBUM")
            .arg(columns));
    if (!s.isPrepared()) {
        QELSQLiteStepBudget::Read::failCurrent(
            QStringLiteral("the photo library's albums could not be read"), s.errorMessage());
        return;
    }
    const qint64 rowBound = QELSQLiteStatement::rowBoundOf(read.db.handle());
    s.bindInt64(1, rowBound < std::numeric_limits<qint64>::max() ? rowBound + 1 : rowBound);
    const auto col = [&s](const char* name) {
        return QELSQLiteHelper::indexOfColumnNamedWithinStatment(QLatin1String(name), s.handle());
    };
    const int cTitle = col("ZTITLE"), cKind = col("ZKIND"), cPk = col("Z_PK"),
              cCount = col("rowCount");

    AlbumMembers members(read.db, read.assetTable);

    qint64 counter = 0;
    std::optional<qint64> total;
    const bool allAlbums = s.forEachRow([&](const QELSQLiteStatement&) {
        if (cTitle < 0)
            return true;
        if (!total)
            total = cCount >= 0 ? s.int64(cCount) : 0;
        auto album = std::make_shared<Album>();
        const QString title = QELSQLiteHelper::stringValueForColumnFromStatment(cTitle, s);
        album->title = title;
        const qint64 kind = cKind >= 0 ? qint64(qint32(s.int64(cKind))) : -1;
        sendProgress(L("ANALYZINGALBUM").arg(title), ++counter, total);
        const qint64 pk = cPk >= 0 ? s.int64(cPk) : 0;
        if (cPk >= 0)
            album->id = pk;
        bool lookUp = true;
        switch (kind) {
        case -1:
        case 2:
        case 1550:
            album->kind = 6;
            break;
        case 15:
            album->kind = 15;
            break;
        case 1505:
            album->kind = 24;
            break;
        case 1551:
            album->kind = 12;
            break;
        case 1552:
            album->kind = 1;
            album->title = L("ALLPHOTOS");
            break;
        case 1601:
            album->kind = 22;
            album->title = L("CAMERA");
            m_cameraAlbumId = pk;
            lookUp = false;
            break;
        case 1602:
            album->kind = 20;
            if (title.isEmpty())
                album->title = QStringLiteral("Photo Stream");
            m_photoStreamAlbumId = pk;
            lookUp = false;
            break;
        default:
            return true; // not an album the program shows
        }
        if (lookUp && !members.isPrepared()) {
            // An album shown empty would say it holds no photos.
            QELSQLiteStepBudget::Read::failCurrent(
                QStringLiteral("the photo library's album members could not be read"),
                members.whyNotPrepared());
            return false;
        }
        if (lookUp) {
            members.addTo(*album, pk, *read.store);
            if (album->relationshipAssets.empty())
                return true; // an album whose members match no image is dropped
        }
        read.store->addAlbum(album);
        return true;
    });
    if (!allAlbums)
        QELSQLiteStepBudget::Read::failCurrent(
            QStringLiteral("the photo library's albums could not be read"), s.errorMessage());
}

void QELDeviceImagePhotosDbReader::makeSmartAlbums(Read& read)
{
    const auto make = [&read](const char* title, qint64 kind, std::optional<qint64> id,
                              const std::function<bool(const ImageDetail&)>& matches) {
        auto album = std::make_shared<Album>();
        album->title = QLatin1String(title);
        album->kind = kind;
        album->id = id;
        for (const ImageDetailPtr& image : read.store->images())
            if (matches(*image))
                album->relationshipAssets.push_back(image);
        if (album->relationshipAssets.empty())
            return false;
        read.store->addAlbum(album);
        return true;
    };
    using D = const ImageDetail&;
    const auto yes = [](const std::optional<bool>& f) { return ImageDetail::isYes(f); };
    const auto no = [](const std::optional<bool>& f) { return f.has_value() && !*f; };
    // Libraries since iOS 8 have no album of the whole library (the kinds
    // 1552 and 1601 are gone): without one, photos in no album of their own
    // could be neither seen nor copied.
    bool hasLibraryAlbum = false;
    for (const AlbumPtr& album : read.store->albums())
        hasLibraryAlbum = hasLibraryAlbum || album->kind == 1 || album->kind == 22;
    if (!hasLibraryAlbum) {
        auto album = std::make_shared<Album>();
        album->title = L("ALLPHOTOS");
        album->kind = 1;
        album->id = kLibraryAlbumId;
        if (!read.store->images().empty())
            read.store->addAlbum(album);
    }
    // A hidden photo stands on the device only in the Hidden album.
    const auto shown = [&](D d) { return !yes(d.isHidden); };
    make("Favorite", 501, 1000, [&](D d) { return yes(d.isFavorite) && shown(d); });
    make("Panoramic", 502, 1001, [&](D d) { return yes(d.isPanoramic) && shown(d); });
    make("Selfie", 506, 1006, [&](D d) { return yes(d.isSelfie) && no(d.isTrashed) && shown(d); });
    make("Screenshots", 507, 1007,
         [&](D d) { return yes(d.isScreenshot) && no(d.isTrashed) && shown(d); });
    make("Videos", 504, 1002, [&](D d) { return yes(d.isVideo) && no(d.isTrashed) && shown(d); });
    makeICloudAlbum(read);
    if (make("Recently Deleted", 503, 1003, [](D d) { return d.dateTrashed.isValid(); }))
        m_trashedAlbumId = 1003;
    if (make("Recently Added", 505, 1004,
             [&](D d) { return yes(d.isRecentlyAdded) && no(d.isTrashed) && shown(d); }))
        m_recentAlbumId = 1004;
    if (make("Hidden", kHiddenAlbumKind, kHiddenAlbumId,
             [&](D d) { return yes(d.isHidden) && !yes(d.isTrashed); }))
        m_hiddenAlbumId = kHiddenAlbumId;
}

void QELDeviceImagePhotosDbReader::makeICloudAlbum(Read& read)
{
    if (!read.hasTable(QStringLiteral("ZCLOUDMASTER")) || read.assetTable.isEmpty())
        return;
    // The attribute rows belong to assets through ZASSET; their own keys need
    // not match the assets' keys.
    const QString join = read.hasColumn(kAttributes, QStringLiteral("ZASSET"))
        ? QStringLiteral("attributes.ZASSET = asset.Z_PK")
        : QStringLiteral("attributes.Z_PK = asset.Z_PK");
    const QString base = QStringLiteral(
        "SELECT asset.Z_PK as ASSETID, asset.ZCLOUDPLACEHOLDERKIND, attributes.ZORIGINALFILENAME "
        "FROM ZGENERICASSET asset INNER JOIN ZADDITIONALASSETATTRIBUTES attributes ON ");
    QString sql = base + join;
    if (read.hasColumn(read.assetTable, QStringLiteral("ZCLOUDASSETGUID"))) {
        sql.replace(QLatin1String("SELECT "), QLatin1String("SELECT asset.ZCLOUDASSETGUID, "));
        sql += QStringLiteral(" WHERE ZCLOUDASSETGUID IS NOT NULL");
    }
    if (read.hasColumn(kAttributes, QStringLiteral("ZCLOUDMASTER")))
        sql = base + join + QStringLiteral(" where attributes.ZCLOUDMASTER != 0");
    QELSQLiteStatement s(read.db.handle(), read.forAssetTable(sql));
    const QString lost = QStringLiteral("the photo library's iCloud photos could not be read");
    // A library with the iCloud table has these columns since they came
    // together: one without them lost its iCloud photos, it has not none.
    if (!s.isPrepared()) {
        QELSQLiteStepBudget::Read::failCurrent(lost, s.errorMessage());
        return;
    }
    const int cId = s.columnIndex(QStringLiteral("ASSETID"));
    const int cKind = s.columnIndex(QStringLiteral("ZCLOUDPLACEHOLDERKIND"));
    const int cName = s.columnIndex(QStringLiteral("ZORIGINALFILENAME"));
    if (cId < 0 || cKind < 0 || cName < 0)
        return;
    auto album = std::make_shared<Album>();
    album->title = QStringLiteral("iCloud Photo Library");
    album->kind = 500;
    QSet<ImageDetail*> seen;
    const bool allRows = s.forEachRow([&](const QELSQLiteStatement& row) {
        for (const ImageDetailPtr& image : read.store->imagesWithID(row.int64(cId))) {
            if (image->isFromCamera != false || image->isTrashed != false)
                continue;
            image->title = QELSQLiteHelper::stringValueForColumnFromStatment(cName, s);
            image->isICloudPlaceholder = qint32(row.int64(cKind)) == 3;
            if (!seen.contains(image.get())) {
                seen.insert(image.get());
                album->relationshipAssets.push_back(image);
            }
            break;
        }
        return true;
    });
    if (!allRows) {
        QELSQLiteStepBudget::Read::failCurrent(lost, s.errorMessage());
        return;
    }
    if (!album->relationshipAssets.empty())
        read.store->addAlbum(album);
}
