// SPDX-License-Identifier: GPL-3.0-or-later
// The device's albums, the membership table of each generation, the smart
// albums and the iCloud album, and the store's album queries.
#include <functional>

#include <gtest/gtest.h>

#include "LocalizedStrings.h"
#include "PhotosTestSupport.h"
#include "QELImageStore.h"
#include "QELSQLiteDatabase.h"
#include "SQLiteDamage.h"

using PhotosDbFixture::AlbumRow;
using PhotosDbFixture::Asset;
using PhotosDbFixture::Schema;
using PhotosTest::Library;

namespace {

// Builds an asset whose name, age and sort token follow its pk. pk 1 is created 99 days ago and pk
// 7 93 days ago, so a higher pk is newer. sortToken defaults to pk unless a non-negative token is
// given.
Asset photo(qint64 pk, double sortToken = -1)
{
    Asset a;
    a.pk = pk;
    a.fileName = QStringLiteral("IMG_%1.JPG").arg(pk);
    a.created = PhotosDbFixture::daysAgo(100 - pk);
    a.sortToken = sortToken < 0 ? double(pk) : sortToken;
    return a;
}

// Image ids in list order, with -1 for an image that has none, so a missing id shows up in the
// comparison instead of vanishing.
QList<qint64> ids(const QList<ImageDetailPtr>& images)
{
    QList<qint64> out;
    for (const ImageDetailPtr& i : images)
        out << i->imageID.value_or(-1);
    return out;
}

// Album kinds in list order, with -1 for an album that has no kind.
QList<qint64> kinds(const QList<AlbumRecord>& albums)
{
    QList<qint64> out;
    for (const AlbumRecord& a : albums)
        out << a.kind.value_or(-1);
    return out;
}

// Searches the reader's five album lists, the library list first, and returns the first album with
// that title. Titles are compared as shown, so localized titles must be passed through L().
std::optional<AlbumRecord> albumTitled(const QELDeviceImageLibraryReader& reader,
                                       const QString& title)
{
    QList<AlbumRecord> all = reader.getPhotoLibrary() + reader.getAlbumNames()
        + reader.getEventNames() + reader.getFacesNames() + reader.getStreamNames();
    for (const AlbumRecord& a : all)
        if (a.title == title)
            return a;
    return std::nullopt;
}

// kind is the store's kind expected, and none means the row must yield no album. shownTitle is the
// title after mapping: the library kind takes the localized ALLPHOTOS title whatever its row says.
struct KindCase {
    QVariant zkind;
    QVariant title;
    std::optional<qint64> kind; // none: no album
    QString shownTitle;
};

TEST(PhotosAlbums, DeviceKindsMapToTheStoresKinds)
{
    // Device kinds 2, 1550 and -1 all become 6; 15 stays 15; 1505 becomes 24; 1551 becomes 12;
    // 1552 becomes 1. Kind 1000 and a null kind give no album.
    const std::vector<KindCase> cases = {
        {2, "Trip", 6, "Trip"},
        {1550, "Synced", 6, "Synced"},
        {-1, "Minus", 6, "Minus"},
        {15, "Ann", 15, "Ann"},
        {1505, "Shared", 24, "Shared"},
        {1551, "Event", 12, "Event"},
        {1552, "Library", 1, L("ALLPHOTOS")},
        {1000, "Odd", std::nullopt, ""},
        {QVariant(), "Null kind", std::nullopt, ""},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.title.toString().toStdString());
        Library library;
        // Album 7's only member is photo 1, so each album that is kept must carry exactly one
        // relationship.
        library.database(Schema{}, {photo(1)}, {AlbumRow{7, c.zkind, c.title, {1}}});
        ASSERT_TRUE(library.read());
        const std::vector<AlbumPtr>& albums = library.reader().store()->albums();
        std::vector<AlbumPtr> device;
        // Only the device's album 7 is compared, because the store also holds albums the reader
        // builds itself.
        for (const AlbumPtr& a : albums)
            if (a->id == 7)
                device.push_back(a);
        if (!c.kind) {
            EXPECT_TRUE(device.empty());
            continue;
        }
        ASSERT_EQ(device.size(), 1u);
        EXPECT_EQ(device[0]->kind, c.kind);
        EXPECT_EQ(device[0]->title, c.shownTitle);
        EXPECT_EQ(device[0]->relationshipAssets.size(), 1u);
    }
}

TEST(PhotosAlbums, WithoutAKindColumnEveryAlbumIsAUserAlbum)
{
    Schema schema;
    // Without a ZKIND column, a row with no kind is still read as a user album and listed among
    // the album names.
    schema.albumKind = false;
    Library library;
    library.database(schema, {photo(1)}, {AlbumRow{7, QVariant(), "Old", {1}}});
    ASSERT_TRUE(library.read());
    ASSERT_EQ(library.reader().getAlbumNames().size(), 1);
    EXPECT_EQ(library.reader().getAlbumNames().first().title, QStringLiteral("Old"));
}

TEST(PhotosAlbums, CameraAndStreamAlbumsTakeTheirOwnTitlesAndNoMembers)
{
    Library library;
    Asset streamed = photo(2);
    // savedType 2 is what puts photo 2 in the stream album, as the expectations below show.
    streamed.savedType = 2;
    library.database(Schema{}, {photo(1), streamed},
                     {AlbumRow{5, 1601, "whatever", {1}}, AlbumRow{6, 1602, QVariant(), {1}}});
    ASSERT_TRUE(library.read());
    QELDeviceImagePhotosDbReader& reader = library.reader();
    EXPECT_EQ(reader.cameraAlbumId(), 5);
    EXPECT_EQ(reader.photoStreamAlbumId(), 6);
    ASSERT_TRUE(albumTitled(reader, L("CAMERA")));
    ASSERT_TRUE(albumTitled(reader, QStringLiteral("Photo Stream")));
    for (const AlbumPtr& a : reader.store()->albums()) {
        if (a->id == 5 || a->id == 6) {
            EXPECT_TRUE(a->relationshipAssets.empty());
        }
    }
    // The camera and the stream list by the images' flags.
    EXPECT_EQ(ids(reader.getAssetsForAlbumWithId(5)), (QList<qint64>{2, 1}));
    EXPECT_EQ(ids(reader.getAssetsForAlbumWithId(6)), (QList<qint64>{2}));
    EXPECT_EQ(kinds(reader.getStreamNames()), (QList<qint64>{20}));
}

TEST(PhotosAlbums, AnEmptyStreamIsNotListed)
{
    Library library;
    // The stream has no member and no image has savedType 2, so only the shared album (kind 24) is
    // a stream name.
    library.database(Schema{}, {photo(1)},
                     {AlbumRow{6, 1602, "Stream", {}}, AlbumRow{8, 1505, "Shared", {1}}});
    ASSERT_TRUE(library.read());
    EXPECT_EQ(kinds(library.reader().getStreamNames()), (QList<qint64>{24}));
}

TEST(PhotosAlbums, AnAlbumWhoseMembersMatchNoImageIsDropped)
{
    Library library;
    // Both albums link only pks that no image has. The library-kind album is dropped just like the
    // user album.
    library.database(Schema{}, {photo(1)},
                     {AlbumRow{3, 2, "Ghosts", {99}}, AlbumRow{4, 1552, "Library", {98}}});
    ASSERT_TRUE(library.read());
    EXPECT_TRUE(library.reader().store()->albumsWithID(3).isEmpty());
    EXPECT_TRUE(library.reader().store()->albumsWithID(4).isEmpty());
}

struct MembershipCase {
    const char* name;
    Schema schema;
    bool members;
};

// Starts from the default Schema and applies one change, so each case differs from the default by
// that change alone.
Schema variant(const std::function<void(Schema&)>& change)
{
    Schema s;
    change(s);
    return s;
}

TEST(PhotosAlbums, EachGenerationsMembershipTableIsFound)
{
    std::vector<MembershipCase> cases;
    // Each link table must be found on its own. Every case expects the members 3 then 1, in the
    // order they were linked.
    for (const char* table :
         {"Z_16ASSETS", "Z_11ASSETS", "Z_15ASSETS", "Z_8ASSETS", "Z_6ASSETS", "Z_17ASSETS"})
        cases.push_back(
            {table, variant([table](Schema& s) { s.membershipTables = {QLatin1String(table)}; }),
             true});
    cases.push_back(
        {"Z_16 and Z_17", variant([](Schema& s) {
             s.membershipTables = {QStringLiteral("Z_16ASSETS"), QStringLiteral("Z_17ASSETS")};
         }),
         true});
    // This ZASSET layout has no Z_nASSETS table of its own and takes its members from the table
    // named by entity numbers.
    cases.push_back({"ZASSET with Z_26ASSETS", variant([](Schema& s) {
                         s.assetTable = QStringLiteral("ZASSET");
                         s.membershipTables = {};
                         s.entityMembership = true;
                     }),
                     true});
    for (const MembershipCase& c : cases) {
        SCOPED_TRACE(c.name);
        Library library;
        library.database(c.schema, {photo(1), photo(2), photo(3)},
                         {AlbumRow{9, 2, "Trip", {3, 1}}});
        ASSERT_TRUE(library.read());
        EXPECT_EQ(library.reader().readError(), QString());
        const QList<AlbumPtr> albums = library.reader().store()->albumsWithID(9);
        ASSERT_EQ(albums.size(), 1);
        EXPECT_EQ(ids(library.reader().getAssetsForAlbumWithId(9)),
                  c.members ? (QList<qint64>{3, 1}) : QList<qint64>{});
    }
}

struct LinkOrderCase {
    const char* name;
    const char* index; // run on the library before the read; none: the table as written
    QList<qint64> trip;
};

// The link table is read once when no index leads with the album column, and
// asked album by album when one does: either way each album takes the members
// its own question answers, in that order, once each, and odd link rows
// (no album, no asset, an asset the library lacks, an album given as text or
// as a fraction) join no album.
TEST(PhotosAlbums, MembersComeInTheOrderOfTheAlbumsOwnQuestion)
{
    const std::vector<LinkOrderCase> cases = {
        {"without an index: the table's order", nullptr, {3, 1, 2}},
        {"an index on the album and asset: by asset",
         "CREATE INDEX byAlbum ON Z_16ASSETS (Z_16ALBUMS, Z_23ASSETS)",
         {1, 2, 3}},
        {"an index on the asset only: the table's order",
         "CREATE INDEX byAsset ON Z_16ASSETS (Z_23ASSETS)",
         {3, 1, 2}},
    };
    for (const LinkOrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        Library library;
        // Trip links 3, 1, 2, 1, so photo 1 must be kept only once. Home links 2, and Odd links
        // nothing of its own.
        library.database(Schema{}, {photo(1), photo(2), photo(3)},
                         {AlbumRow{9, 2, "Trip", {3, 1, 2, 1}}, AlbumRow{8, 2, "Home", {2}},
                          AlbumRow{7, 2, "Odd", {}}});
        {
            // The inner block closes this database before the read opens it.
            QString error;
            QELSQLiteDatabase db = QELSQLiteDatabase::openOrCreate(library.databasePath(), &error);
            ASSERT_TRUE(db.isOpen()) << error.toStdString();
            // Adds odd link rows: a null album, a null asset, asset 99 that no image has, a text
            // album and a fractional album. The row 8.0 is a whole number and joins Home as its
            // second member, photo 3. Album 7 gets only rows that join nothing, so it is dropped
            // as empty.
            ASSERT_TRUE(db.execute(
                QStringLiteral("INSERT INTO Z_16ASSETS (Z_16ALBUMS, Z_23ASSETS) VALUES "
                               "(NULL, 1), (7, NULL), (7, 99), ('seven', 1), (7.5, 2), (8.0, 3)")));
            // With the index led by the album column, album 9's rows come back ordered by asset,
            // giving 1, 2, 3. The index on the asset alone leaves the table's order, 3, 1, 2.
            if (c.index) {
                ASSERT_TRUE(db.execute(QLatin1String(c.index)));
            }
        }
        ASSERT_TRUE(library.read());
        // Collects the link members of every store album with this id, in the order the store
        // holds them.
        const auto members = [&](qint64 album) {
            QList<qint64> out;
            for (const AlbumPtr& a : library.reader().store()->albumsWithID(album))
                for (const ImageDetailPtr& i : a->relationshipAssets)
                    out << i->imageID.value_or(-1);
            return out;
        };
        EXPECT_EQ(members(9), c.trip);
        EXPECT_EQ(members(8), (QList<qint64>{2, 3}));
        EXPECT_TRUE(library.reader().store()->albumsWithID(7).isEmpty());
    }
}

// A library whose photos are there but which lacks a table or column of
// its layout (another program reshaped it, or a later system renamed it) is
// a failure that names what is missing: never a library shown without its
// albums, with albums shown empty, or with no photos at all. What earlier
// systems lacked (ZKIND of the albums, the edits, iCloud) is no failure.
TEST(PhotosAlbums, AReshapedLibraryFailsWithTheMissingPart)
{
    struct Case {
        const char* name;
        std::function<void(Schema&)> change;
        const char* sql;     // run on the written file; none: nothing
        const char* failure; // empty: read whole
    };
    const std::vector<Case> cases = {
        {"no asset table", [](Schema& s) { s.assetTable.clear(); }, nullptr,
         "assets could not be read: it has no table of photos"},
        {"asset table renamed", [](Schema&) {}, "ALTER TABLE ZGENERICASSET RENAME TO ZPHOTO",
         "assets could not be read: it has no table of photos"},
        {"no album table", [](Schema& s) { s.albumTable = false; }, nullptr,
         "albums could not be read: it has no ZGENERICALBUM table"},
        {"album table renamed", [](Schema&) {}, "ALTER TABLE ZGENERICALBUM RENAME TO ZALBUMS",
         "albums could not be read: it has no ZGENERICALBUM table"},
        {"album title renamed", [](Schema&) {},
         "ALTER TABLE ZGENERICALBUM RENAME COLUMN ZTITLE TO ZNAME",
         "albums could not be read: ZGENERICALBUM has no ZTITLE column"},
        {"no membership table", [](Schema& s) { s.membershipTables = {}; }, nullptr,
         "album members could not be read: it has no table that links"},
        {"ZASSET without its membership table",
         [](Schema& s) {
             s.assetTable = QStringLiteral("ZASSET");
             s.membershipTables = {};
         },
         nullptr, "album members could not be read: it has no table that links"},
        {"file name renamed", [](Schema&) {},
         "ALTER TABLE ZGENERICASSET RENAME COLUMN ZFILENAME TO ZNAME", "assets could not be read"},
        {"iCloud placeholder kind renamed", [](Schema& s) { s.cloudMasterTable = true; },
         "ALTER TABLE ZGENERICASSET RENAME COLUMN ZCLOUDPLACEHOLDERKIND TO ZPLACEHOLDER",
         "iCloud photos could not be read"},
        {"no iCloud table (earlier systems)", [](Schema& s) { s.cloudMasterTable = false; },
         "ALTER TABLE ZGENERICASSET DROP COLUMN ZCLOUDPLACEHOLDERKIND", ""},
        {"no album kind (earlier systems)", [](Schema& s) { s.albumKind = false; }, nullptr, ""},
        {"no edits table (earlier systems)", [](Schema& s) { s.adjustmentTable = false; }, nullptr,
         ""},
        {"ZASSET with the entities' membership table",
         [](Schema& s) {
             s.assetTable = QStringLiteral("ZASSET");
             s.membershipTables = {};
             s.entityMembership = true;
             s.genericEntities = true;
         },
         nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Schema schema;
        // Each case changes the default schema and may also reshape the written file with one SQL
        // statement.
        c.change(schema);
        Library library;
        Asset favourite = photo(2);
        favourite.favorite = 1;
        library.database(schema, {photo(1), favourite}, {AlbumRow{9, 2, "Trip", {2, 1}}});
        if (c.sql) {
            ASSERT_TRUE(SQLiteDamage::reshape(library.databasePath(), QLatin1String(c.sql)));
        }
        // read() still succeeds when a part is missing. The failure is reported through readError,
        // whose text names the missing part after "the photo library's ".
        ASSERT_TRUE(library.read());
        const QString error = library.reader().readError();
        if (*c.failure == 0) {
            EXPECT_EQ(error, QString());
            // A whole read must list Trip's members as linked: 2, then 1.
            EXPECT_EQ(ids(library.reader().getAssetsForAlbumWithId(9)), (QList<qint64>{2, 1}));
            continue;
        }
        EXPECT_TRUE(
            error.contains(QStringLiteral("the photo library's ") + QLatin1String(c.failure)))
            << error.toStdString();
    }
}

TEST(PhotosAlbums, ProgressCountsEveryAlbumRowWithOneTotal)
{
    Library library;
    // Three album rows: one is kept, one of kind 1000 yields no album, and one links only a
    // missing image. All three still advance the counter.
    library.database(
        Schema{}, {photo(1)},
        {AlbumRow{1, 2, "A", {1}}, AlbumRow{2, 1000, "Dropped", {}}, AlbumRow{3, 2, "C", {99}}});
    ASSERT_TRUE(library.read());
    QList<qint64> counters;
    // Events with a negative counter belong to other stages and are skipped. Each album event must
    // carry the same total, 3.
    for (const PhotosTest::Progress& p : library.delegate().events())
        if (p.counter >= 0) {
            counters << p.counter;
            EXPECT_EQ(p.total, 3);
        }
    EXPECT_EQ(counters, (QList<qint64>{1, 2, 3}));
}

TEST(PhotosAlbums, SmartAlbumsFollowTheFlags)
{
    Library library;
    Asset trashedFavourite = photo(1);
    trashedFavourite.favorite = 1;
    trashedFavourite.trashed = PhotosDbFixture::daysAgo(1);
    Asset screenshot = photo(2);
    screenshot.kindSubtype = 10;
    Asset selfie = photo(3);
    selfie.captureDevice = 1;
    selfie.reverseLocation = 1;
    Asset panorama = photo(4);
    panorama.hdr = 6;
    Asset video = photo(5);
    video.fileName = QStringLiteral("IMG_0005.MOV");
    Asset recentTrashed = photo(6);
    recentTrashed.created = PhotosDbFixture::daysAgo(2);
    recentTrashed.trashed = PhotosDbFixture::daysAgo(1);
    recentTrashed.kindSubtype = 10;
    Asset recent = photo(7);
    recent.created = PhotosDbFixture::daysAgo(3);
    library.database(
        Schema{}, {trashedFavourite, screenshot, selfie, panorama, video, recentTrashed, recent});
    ASSERT_TRUE(library.read());
    QELDeviceImagePhotosDbReader& reader = library.reader();
    // The library album comes first, then the smart albums in this fixed kind order.
    EXPECT_EQ(kinds(reader.getPhotoLibrary()),
              (QList<qint64>{1, 504, 501, 502, 506, 507, 503, 505}));
    // Returns the members of the first store album with this id, or an empty list when there is
    // none.
    const auto members = [&](qint64 id) {
        for (const AlbumPtr& a : reader.store()->albumsWithID(id)) {
            QList<qint64> out;
            for (const ImageDetailPtr& i : a->relationshipAssets)
                out << *i->imageID;
            return out;
        }
        return QList<qint64>{};
    };
    // Photo 1 is a favourite and trashed. It stays a member of the favourite album, yet that
    // album's query further down lists it empty.
    EXPECT_EQ(members(1000), (QList<qint64>{1}));    // favourite, trashed too
    // Photo 6 is a trashed screenshot, so it appears here but not under 1007. It also misses 1004,
    // though it was created two days ago.
    EXPECT_EQ(members(1003), (QList<qint64>{1, 6})); // recently deleted
    EXPECT_EQ(members(1007), (QList<qint64>{2}));    // screenshots, not trashed
    EXPECT_EQ(members(1006), (QList<qint64>{3}));
    EXPECT_EQ(members(1001), (QList<qint64>{4}));
    EXPECT_EQ(members(1002), (QList<qint64>{5}));
    // Only photo 7, created three days ago and not trashed, counts as recent. The other photos
    // that are not trashed were created 95 days ago or more.
    EXPECT_EQ(members(1004), (QList<qint64>{7}));
    EXPECT_EQ(reader.trashedAlbumId(), 1003);
    EXPECT_EQ(reader.recentAlbumId(), 1004);
    // The favourite album lists without the trashed image; Recently Deleted with it.
    EXPECT_TRUE(reader.getAssetsForAlbumWithId(1000).isEmpty());
    // The query orders newest first, so photo 6, created two days ago, comes before photo 1.
    EXPECT_EQ(ids(reader.getAssetsForAlbumWithId(1003)), (QList<qint64>{6, 1}));
}

TEST(PhotosAlbums, NoTrashedImageLeavesTheTrashIdAlone)
{
    Library library;
    library.database(Schema{}, {photo(1)});
    ASSERT_TRUE(library.read());
    // With no trashed image the trash id stays -1, while the recent id is 0: the two ids have
    // different unset values.
    EXPECT_EQ(library.reader().trashedAlbumId(), -1);
    EXPECT_EQ(library.reader().recentAlbumId(), 0);
}

struct CloudCase {
    const char* name;
    Schema schema;
    QList<qint64> members;
};

TEST(PhotosAlbums, TheICloudAlbumInEachVariant)
{
    // Works like variant, except that every case starts with the ZCLOUDMASTER table present.
    const auto cloud = [](const std::function<void(Schema&)>& change) {
        Schema s;
        s.cloudMasterTable = true;
        change(s);
        return s;
    };
    const std::vector<CloudCase> cases = {
        {"plain", cloud([](Schema&) {}), {2, 4}},
        {"no ZCLOUDMASTER table", variant([](Schema&) {}), {}},
        {"asset GUIDs", cloud([](Schema& s) { s.cloudAssetGuid = true; }), {2}},
        {"attribute masters", cloud([](Schema& s) { s.attributesCloudMaster = true; }), {4}},
        {"attribute keys apart", cloud([](Schema& s) { s.attributeKeysDiffer = true; }), {2, 4}},
        {"ZASSET", cloud([](Schema& s) { s.assetTable = QStringLiteral("ZASSET"); }), {2, 4}},
    };
    for (const CloudCase& c : cases) {
        SCOPED_TRACE(c.name);
        Library library;
        Asset camera = photo(1);
        Asset placeholder = photo(2);
        placeholder.directory = QStringLiteral("PhotoData/CPLAssets");
        placeholder.cloudPlaceholderKind = 3;
        placeholder.originalFileName = QStringLiteral("A very long original name.HEIC");
        placeholder.cloudGuid = QStringLiteral("guid-2");
        Asset trashed = photo(3);
        trashed.directory = QStringLiteral("PhotoData/CPLAssets");
        trashed.trashed = PhotosDbFixture::daysAgo(1);
        Asset cloudOnly = photo(4);
        cloudOnly.directory = QStringLiteral("PhotoData/CPLAssets");
        cloudOnly.originalFileName = QStringLiteral("four.jpg");
        cloudOnly.cloudMaster = 1;
        library.database(c.schema, {camera, placeholder, trashed, cloudOnly});
        ASSERT_TRUE(library.read());
        // The iCloud album has no id, so it is looked up by nullopt. It must be the only such
        // album, and of kind 500.
        const QList<AlbumPtr> albums = library.reader().store()->albumsWithID(std::nullopt);
        if (c.members.isEmpty()) {
            EXPECT_TRUE(albums.isEmpty());
            continue;
        }
        ASSERT_EQ(albums.size(), 1);
        EXPECT_EQ(albums[0]->kind, 500);
        QList<qint64> members;
        for (const ImageDetailPtr& i : albums[0]->relationshipAssets)
            members << *i->imageID;
        EXPECT_EQ(members, c.members);
        if (c.members.contains(2)) {
            // A placeholder takes its original file name as its title, not IMG_2.JPG.
            EXPECT_EQ(library.image(2)->title, QStringLiteral("A very long original name.HEIC"));
            EXPECT_EQ(library.image(2)->isICloudPlaceholder, true);
        }
        // Querying the album must list as many images as the album links.
        EXPECT_EQ(ids(library.reader().getAssetsForAlbumWithId(std::nullopt)).size(),
                  c.members.size());
    }
}

// The iCloud album's statement is the read's like every other: one that
// cannot be read (here a value past SQLite's cap, which only that statement
// fetches) fails the read with its reason, never a library that looks whole
// without its iCloud album.
TEST(PhotosAlbums, AnICloudAlbumThatCannotBeReadFailsTheRead)
{
    Schema schema;
    schema.cloudMasterTable = true;
    Library library;
    Asset placeholder = photo(2);
    placeholder.directory = QStringLiteral("PhotoData/CPLAssets");
    placeholder.cloudPlaceholderKind = 3;
    library.database(schema, {photo(1), placeholder});
    {
        QString error;
        QELSQLiteDatabase db = QELSQLiteDatabase::openOrCreate(library.databasePath(), &error);
        ASSERT_TRUE(db.isOpen()) << error.toStdString();
        // Renames the table, drops its placeholder column and brings the column back through a
        // view that yields a 40,000,000-byte text. Every other statement reads the view like the
        // old table, and only the iCloud statement fetches that column.
        ASSERT_TRUE(db.execute(
            QStringLiteral("ALTER TABLE ZGENERICASSET RENAME TO kept;"
                           "ALTER TABLE kept DROP COLUMN ZCLOUDPLACEHOLDERKIND;"
                           "CREATE VIEW ZGENERICASSET AS SELECT *, "
                           "CAST(zeroblob(40000000) AS TEXT) AS ZCLOUDPLACEHOLDERKIND FROM kept"),
            &error))
            << error.toStdString();
    }
    // Without the album's statement the view reads as the table did.
    EXPECT_TRUE(library.read());
    // read() returns true, yet the error reports damage and names the iCloud part.
    EXPECT_TRUE(library.reader().readError().startsWith(
        QStringLiteral("this database is damaged: the photo library's iCloud photos could not "
                       "be read")))
        << library.reader().readError().toStdString();
}

TEST(AlbumQueries, TheLibraryAscendsWithTrashAndOtherAlbumsDescendWithout)
{
    Library library;
    Asset trashed = photo(2);
    trashed.trashed = PhotosDbFixture::daysAgo(1);
    // Sort tokens: photo 1 has 5, photo 2 its default 2, and photo 3 has 1.
    library.database(Schema{}, {photo(1, 5), trashed, photo(3, 1)},
                     {AlbumRow{10, 1552, "Library", {1, 2, 3}}, AlbumRow{11, 2, "Trip", {1, 2, 3}},
                      AlbumRow{12, 2, "Other", {3}}});
    ASSERT_TRUE(library.read());
    QELDeviceImagePhotosDbReader& reader = library.reader();
    // The library album ascends by sort token, 3 (1), 2 (2), 1 (5), and keeps the trashed photo 2.
    EXPECT_EQ(ids(reader.getAssetsForAlbumWithId(10)), (QList<qint64>{3, 2, 1}));
    // A user album descends, 1 (5) then 3 (1), and leaves out the trashed photo 2.
    EXPECT_EQ(ids(reader.getAssetsForAlbumWithId(11)), (QList<qint64>{1, 3}));
    // Each album query stamps its images with that album's title, so the latest query wins: Trip
    // at first, then Other once album 12 is asked.
    EXPECT_EQ(library.image(3)->singleInstanceAlbumName(), QStringLiteral("Trip"));
    reader.getAssetsForAlbumWithId(12);
    EXPECT_EQ(library.image(3)->singleInstanceAlbumName(), QStringLiteral("Other"));
    // A title answers its album's kind, and an unknown title answers 0.
    EXPECT_EQ(reader.getAlbumKindFromTitle(QStringLiteral("Trip")), 6);
    EXPECT_EQ(reader.getAlbumKindFromTitle(QStringLiteral("None")), 0);
    // Album names are sorted by title, so Other comes before Trip.
    EXPECT_EQ(reader.getAlbumNames().first().title, QStringLiteral("Other")); // by title
    EXPECT_FALSE(reader.isLibraryEmpty());
}

TEST(AlbumQueries, ImagesOfAnotherFormatAreInNoList)
{
    Library library;
    library.database(Schema{}, {photo(1), photo(2)}, {AlbumRow{11, 2, "Trip", {1, 2}}});
    ASSERT_TRUE(library.read());
    // The format is changed after the read, so it is checked when a list is asked for, in album
    // lists and in the list of all assets alike.
    library.image(2)->imageFormat = 0;
    EXPECT_EQ(ids(library.reader().getAssetsForAlbumWithId(11)), (QList<qint64>{1}));
    EXPECT_EQ(ids(library.reader()._getAllAssets()), (QList<qint64>{1}));
}

TEST(AlbumQueries, AnArtworkIdAnswersTheTallestOfTheFirstListWithImages)
{
    Library library;
    library.database(Schema{}, {});
    ASSERT_TRUE(library.read());
    QELImageStore& store = *library.reader().store();
    // Two lists share photo id 77. The first has no images and is passed over; from the second,
    // the tallest image is answered: 200 out of 60, 200 and 120. An unknown id or nullopt answers
    // nothing.
    auto empty = std::make_shared<ImageList>();
    empty->photoID = 77;
    auto full = std::make_shared<ImageList>();
    full->photoID = 77;
    for (int h : {60, 200, 120}) {
        auto d = std::make_shared<ImageDetail>();
        d->height = h;
        full->imageDetails.push_back(d);
    }
    store.addImageList(empty);
    store.addImageList(full);
    ASSERT_TRUE(library.reader().getImageDetailForId(77));
    EXPECT_EQ(library.reader().getImageDetailForId(77)->height, 200);
    EXPECT_FALSE(library.reader().getImageDetailForId(78));
    EXPECT_FALSE(library.reader().getImageDetailForId(std::nullopt));
}

} // namespace

// Libraries since iOS 8 have no album of the kinds 1552/1601: photos that are
// in no album of their own are still reachable through the library album,
// while hidden photos stand only in "Hidden" and trashed ones only in the
// trash; user albums take their members through the link table that the
// entity numbers name, in both asset generations, with rows of the "-wal".
struct GenerationCase {
    // The case name, the asset table, and the two entity numbers that the link table and its
    // columns are named from.
    const char* name;
    QString assetTable;
    int albumEntity;
    int assetEntity;
};

TEST(PhotosAlbums, EveryShownPhotoIsInTheLibraryAndHiddenOnesOnlyInHidden)
{
    const std::vector<GenerationCase> cases = {
        {"iOS 13, ZGENERICASSET, Z_26ASSETS with Z_34ASSETS", QStringLiteral("ZGENERICASSET"), 26,
         34},
        {"iOS 12, ZGENERICASSET, Z_34ASSETS with Z_21ASSETS", QStringLiteral("ZGENERICASSET"), 34,
         21},
        {"iOS 16, ZASSET, Z_28ASSETS with Z_3ASSETS", QStringLiteral("ZASSET"), 28, 3},
    };
    for (const GenerationCase& c : cases) {
        SCOPED_TRACE(c.name);
        Schema schema;
        schema.assetTable = c.assetTable;
        schema.membershipTables = {};
        schema.entityMembership = true;
        schema.genericEntities = true;
        schema.albumEntity = c.albumEntity;
        schema.assetEntity = c.assetEntity;
        // Puts rows in the -wal file, photo 6 among them, so the read must take in what the -wal
        // holds.
        schema.assetsInWal = 1;
        schema.albumsInWal = 1;
        Asset hidden = photo(3);
        hidden.hidden = 1;
        Asset trashed = photo(4);
        trashed.trashed = PhotosDbFixture::daysAgo(2);
        Asset favouriteHidden = photo(5);
        favouriteHidden.hidden = 1;
        favouriteHidden.favorite = 1;
        // 1 and 6 are in no album; 6 lives only in the "-wal".
        Library library;
        library.database(
            schema, {photo(1), photo(2), hidden, trashed, favouriteHidden, photo(6)},
            {AlbumRow{7, 2, "Family", {2, 3}}, AlbumRow{8, 2, "Summer at the Lake", {6, 2}}});
        ASSERT_TRUE(library.read());
        QELDeviceImagePhotosDbReader& reader = library.reader();
        const std::optional<AlbumRecord> all = albumTitled(reader, L("ALLPHOTOS"));
        ASSERT_TRUE(all.has_value());
        EXPECT_EQ(all->kind, 1);
        EXPECT_EQ(reader.getPhotoLibrary().first().title, L("ALLPHOTOS"));
        // The library album holds every photo that is neither hidden nor trashed, ascending. It
        // includes 1 and 6, though no album links them.
        EXPECT_EQ(ids(reader.getAssetsForAlbumWithId(all->id)), (QList<qint64>{1, 2, 6}));
        // User albums keep their members, hidden ones left out.
        EXPECT_EQ(ids(reader.getAssetsForAlbumWithId(7)), (QList<qint64>{2}));
        // Album 8 keeps its link order, 6 before 2.
        EXPECT_EQ(ids(reader.getAssetsForAlbumWithId(8)), (QList<qint64>{6, 2}));
        const std::optional<AlbumRecord> hiddenAlbum =
            albumTitled(reader, QStringLiteral("Hidden"));
        ASSERT_TRUE(hiddenAlbum.has_value());
        // Hidden lists newest first, 5 then 3.
        EXPECT_EQ(ids(reader.getAssetsForAlbumWithId(hiddenAlbum->id)), (QList<qint64>{5, 3}));
        // Photo 5 is a favourite but hidden, so no favourite album is made.
        EXPECT_FALSE(albumTitled(reader, QStringLiteral("Favorite")).has_value());
        // The trashed photo 4 appears only in the trash.
        EXPECT_EQ(ids(reader.getAssetsForAlbumWithId(reader.trashedAlbumId())), (QList<qint64>{4}));
    }
}

TEST(PhotosAlbums, AnOldLibraryAlbumKeepsItsPlaceAndNoSecondIsMade)
{
    Library library;
    library.database(Schema{}, {photo(1), photo(2)},
                     {AlbumRow{10, 1552, "Library", {1}}, AlbumRow{11, 2, "Trip", {2}}});
    ASSERT_TRUE(library.read());
    // There is exactly one library album, and it keeps the old row's id, 10.
    EXPECT_EQ(kinds(library.reader().getPhotoLibrary()), (QList<qint64>{1}));
    EXPECT_EQ(library.reader().getPhotoLibrary().first().id, 10);
}

TEST(PhotosAlbums, AnEmptyLibraryHasNoLibraryAlbum)
{
    Library library;
    library.database(Schema{}, {}, {});
    ASSERT_TRUE(library.read());
    // With no photos there is no library album at all.
    EXPECT_TRUE(library.reader().getPhotoLibrary().isEmpty());
}
