// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the seed corpus of every harness, one folder each under the folder
// given, with the tests' own fixture writers: sound files of each format, so
// the fuzzers start from inputs that reach deep into the readers.
#include <cstdio>
#include <functional>

#include <sqlite3.h>
#include <zlib.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include "AddressBookFixture.h"
#include "ArtworkDBWriter.h"
#include "BackupFixtures.h"
#include "BinaryPlistBuilder.h"
#include "BooksFixture.h"
#include "CalendarFixture.h"
#include "CallHistoryFixture.h"
#include "ITunesDBWriter.h"
#include "LibraryItdbFixture.h"
#include "MediaLibraryFixture.h"
#include "NoteStoreFixture.h"
#include "PhotosDbFixture.h"
#include "Plist.h"
#include "SQLiteDamage.h"
#include "SafariFixture.h"
#include "SimulatedDeviceBuilder.h"
#include "SmsDbBuilder.h"
#include "VoicemailFixture.h"
#include "WhatsAppDbBuilder.h"

namespace {

// Returns an empty array when the file cannot be opened. Callers pass that on, and main treats any
// empty seed as a failure, so a missing file is reported rather than written as a zero-length
// seed.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A file a fixture writer made in a scratch folder, as bytes.
QByteArray written(const std::function<bool(const QString&)>& write)
{
    // The scratch folder is removed when this object goes out of scope. The bytes must therefore
    // be read before returning, and no path into it may be kept.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("seed"));
    // A writer that returns false yields an empty array, and main reports that seed as not made.
    // The writer is called once and at once, so lambdas passed in may capture locals by reference.
    return write(path) ? readAll(path) : QByteArray();
}

// Decompresses a whole gzip stream held in memory and returns its contents. It returns an empty
// array on any zlib error or when the input ends before the stream does.
QByteArray gunzip(const QByteArray& gz)
{
    z_stream stream{};
    // Adding 16 to MAX_WBITS makes zlib expect a gzip header and trailer rather than a zlib one.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return {};
    QByteArray out;
    char buffer[16384];
    // zlib's next_in is not a const pointer, but inflate only reads through it, so dropping const
    // here leaves the source bytes unchanged.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.constData()));
    stream.avail_in = static_cast<uInt>(gz.size());
    int status = Z_OK;
    // inflate keeps returning Z_OK while it makes progress. The loop ends on Z_STREAM_END at the
    // trailer, or on an error such as Z_BUF_ERROR when the input is cut short.
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        // Each pass keeps only what it produced: the buffer size minus the space left. For
        // example, 16384 - 16000 = 384 bytes on a pass that stops short.
        out.append(buffer, static_cast<qsizetype>(sizeof buffer - stream.avail_out));
    }
    inflateEnd(&stream);
    // Partial output from a failed stream is discarded, so only a complete, checked stream becomes
    // a seed.
    return status == Z_STREAM_END ? out : QByteArray();
}

// Produces zlib-wrapped data (zlib header and Adler-32 trailer, not gzip), used as the inflate
// harness's seed.
QByteArray zlibCompress(const QByteArray& bytes)
{
    // compressBound gives the worst-case output size for this input length. A buffer of that size
    // means compress never runs out of room.
    uLongf length = compressBound(static_cast<uLong>(bytes.size()));
    QByteArray out(static_cast<qsizetype>(length), '\0');
    if (compress(reinterpret_cast<Bytef*>(out.data()), &length,
                 reinterpret_cast<const Bytef*>(bytes.constData()),
                 static_cast<uLong>(bytes.size()))
        != Z_OK)
        return {};
    // compress has replaced length with the bytes it actually wrote, so the unused tail of the
    // worst-case buffer is cut off.
    out.resize(static_cast<qsizetype>(length));
    return out;
}

// Builds a small database with two tracks and two playlists. The same writer feeds three harnesses
// in main, and earlyIPodITunesDB alters it further.
ITunesDBWriter sampleITunesDB()
{
    ITunesDBWriter db;
    ITunesDBWriter::Track track;
    track.id = 1;
    track.title = QStringLiteral("Grüße");
    track.path = QStringLiteral(":iPod_Control:Music:F00:ABCD.mp3");
    track.album = QStringLiteral("Album");
    track.artist = QStringLiteral("Artist");
    track.genre = QStringLiteral("Genre");
    track.durationMs = 215000;
    track.extraTypes = {7, 16};
    db.tracks = {track};
    // The second track is a copy of the first with only id and headerLength changed. The seed thus
    // holds the same record under two header lengths.
    ITunesDBWriter::Track old = track;
    old.id = 2;
    old.headerLength = 244;
    db.tracks.append(old);
    ITunesDBWriter::Playlist master;
    master.title = QStringLiteral("iPod");
    master.master = true;
    // Playlist items are triples whose fields ITunesDBWriter defines. Items 1 and 2 name the two
    // track ids set above.
    master.items = {{1, 1, 0}, {2, 0, 0}};
    ITunesDBWriter::Playlist smart;
    smart.title = QStringLiteral("Smart");
    smart.dataObjects = 5;
    smart.items = {{2, 1, 256}};
    db.playlists = {master, smart};
    return db;
}

// An early iPod's database: track headers too short for a kind, and an
// untitled master playlist in the type 2 section.
QByteArray earlyIPodITunesDB()
{
    ITunesDBWriter db = sampleITunesDB();
    for (ITunesDBWriter::Track& track : db.tracks)
        track.headerLength = 160;
    // first() is the master playlist, because sampleITunesDB lists it before the smart one.
    db.playlists.first().untitled = true;
    db.playlistSectionTypes = {2};
    return db.build();
}

// Frames an XML plist as a 4-byte big-endian length followed by the body. For a 300-byte body the
// prefix is 00 00 01 2C.
QByteArray lockdownMessage(const QVariant& value)
{
    const QByteArray body = Plist::serialize(value, Plist::Format::Xml);
    QByteArray framed(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(body.size()), framed.data());
    return framed + body;
}

using Seeds = QList<QPair<QString, QByteArray>>;

Seeds plistSeeds()
{
    Seeds seeds;
    // Every plist from validBinaryPlists becomes a seed named after it, with the .bplist suffix
    // added.
    for (const ValidBinaryPlist& plist : validBinaryPlists())
        seeds.append({QString::fromStdString(plist.name) + QStringLiteral(".bplist"), plist.bytes});
    // One map holding a value of each plist type. The text contains markup characters that XML
    // output must escape, and the integer is negative.
    const QVariantMap everyType{
        {"text", QStringLiteral("Grüße & <tags>")},
        {"negative", qint64(-42)},
        {"real", 2.5},
        {"flag", true},
        {"data", QByteArray("\x00\x01\xff", 3)},
        {"date", QDateTime(QDate(2020, 5, 17), QTime(10, 30, 15), Qt::UTC)},
        {"list", QVariantList{1, QStringLiteral("two"), QVariantMap{{"k", 3}}}},
    };
    // The same map is written in both formats, so the binary and XML readers see identical
    // content.
    seeds.append(
        {QStringLiteral("everyType.bplist"), Plist::serialize(everyType, Plist::Format::Binary)});
    seeds.append(
        {QStringLiteral("everyType.xml"), Plist::serialize(everyType, Plist::Format::Xml)});
    return seeds;
}

Seeds mediaLibrarySeeds()
{
    MediaLibraryFixture library;
    MediaLibraryFixture::Item item;
    item.pid = 11;
    item.title = QStringLiteral("Title");
    item.artist = QStringLiteral("Artist");
    item.album = QStringLiteral("Album");
    item.location = QStringLiteral("ABCD.mp3");
    item.durationMs = 1000;
    library.items = {item};
    MediaLibraryFixture::Container list;
    list.pid = 21;
    list.name = QStringLiteral("List");
    // The container lists item pid 11 and is itself pid 21, the primary container, so every
    // reference in the library resolves.
    list.items = {11};
    library.containers = {list};
    library.primaryContainer = 21;
    Seeds seeds{
        {QStringLiteral("plain"), written([&](const QString& p) { return library.write(p); })}};
    library.schema.itemArtwork = true;
    library.schema.podcastInItem = true;
    library.schema.podcastInItemExtra = false;
    seeds.append(
        {QStringLiteral("artwork"), written([&](const QString& p) { return library.write(p); })});
    return seeds;
}

Seeds libraryItdbSeeds()
{
    LibraryItdbFixture library;
    LibraryItdbFixture::Item item;
    item.pid = 5;
    item.title = QStringLiteral("Title");
    item.location = QStringLiteral("ABCD.mp3");
    item.totalTimeMs = 1000;
    library.items = {item};
    LibraryItdbFixture::Container list;
    list.pid = 7;
    list.name = QStringLiteral("List");
    // The container's item 5 and its pid 7 match the item and primaryContainer, as in
    // mediaLibrarySeeds.
    list.items = {5};
    library.containers = {list};
    library.primaryContainer = 7;
    QTemporaryDir dir;
    // write takes a folder and creates Library.itdb inside it. On failure an empty list is
    // returned, so main writes no seed for this harness and counts no failure; it only prints 0
    // seeds.
    if (!library.write(dir.path()))
        return {};
    return {{QStringLiteral("library"), readAll(dir.filePath(QStringLiteral("Library.itdb")))}};
}

Seeds mbdbSeeds()
{
    MbdbBuilder builder;
    // Mode 0x81A4 is a regular file (octal 100644) and 0x41ED is a directory (octal 40755). The
    // third record is given std::nullopt where the others have a path.
    builder.record(QByteArray("HomeDomain"), QByteArray("Library/SMS/sms.db"), 0x81A4, 4096, 2)
        .record(QByteArray("CameraRollDomain"), QByteArray("Media/DCIM"), 0x41ED)
        .record(QByteArray("AppDomain-com.example"), std::nullopt);
    return {{QStringLiteral("manifest"), builder.manifest()}};
}

Seeds mbdxSeeds()
{
    MbdbBuilder builder;
    builder.record(QByteArray("HomeDomain"), QByteArray("Library/SMS/sms.db"), 0x81A4, 4096, 2)
        .record(QByteArray("CameraRollDomain"), QByteArray("Media/DCIM"), 0x41ED);
    // The same two records are written as an index of version 2 and of version 1.
    return {{QStringLiteral("index-2"), builder.index(2)},
            {QStringLiteral("index-1"), builder.index(1)}};
}

Seeds manifestDbSeeds()
{
    QTemporaryDir dir;
    // Besides a file and a directory, a raw row whose first field is the relative path ../x goes
    // in as well.
    ManifestDbBackupBuilder(dir.path())
        .file(QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"), "sms")
        .directory(QStringLiteral("CameraRollDomain"), QStringLiteral("Media/DCIM"))
        .row(QStringLiteral("../x"), QStringLiteral("HomeDomain"), QStringLiteral("a"), 1)
        .write();
    // The builder writes Manifest.db into the scratch folder, and only that file becomes the seed.
    return {{QStringLiteral("manifest"), readAll(dir.filePath(QStringLiteral("Manifest.db")))}};
}

Seeds cpioSeeds()
{
    // The archive holds a directory-like empty entry, a file inside it, and an entry whose name
    // climbs out of the folder with ../.
    const QByteArray archive = makeCpioGzArchive({
        {QStringLiteral("Library"), QByteArray()},
        {QStringLiteral("Library/file.txt"), QByteArray("content")},
        {QStringLiteral("../escape"), QByteArray("x")},
    });
    // The plain seed is the gzip archive unpacked by gunzip. If unpacking fails, that seed is
    // empty and main counts it as not made.
    return {{QStringLiteral("plain"), gunzip(archive)}, {QStringLiteral("gzip"), archive}};
}

Seeds lockdownSeeds()
{
    const QByteArray one =
        lockdownMessage(QVariantMap{{"Request", QStringLiteral("GetValue")},
                                    {"Value", QVariantList{1, 2.5, QByteArray("ab")}}});
    const QByteArray two =
        lockdownMessage(QVariantList{QStringLiteral("DLMessageProcessMessage"), QVariantMap{}});
    // Each seed starts with one byte, 0 or 3, ahead of the framed messages. The second seed places
    // two framed messages back to back.
    return {{QStringLiteral("whole"), QByteArray(1, '\0') + one},
            {QStringLiteral("pieces"), QByteArray(1, '\3') + one + two}};
}

Seeds callHistorySeeds()
{
    using namespace CallHistoryFixture;
    Seeds seeds;
    // The older call table gets two rows. The second has a null address (an invalid QVariant) and
    // zero duration.
    seeds.append({QStringLiteral("old"), written([](const QString& p) {
                      return writeCallHistoryDb(
                          p,
                          {{QStringLiteral("+15551234567"), 1600000000, 60, 5},
                           {QVariant(), 1600000100, 0, 4}});
                  })});
    StoreSchema schema;
    schema.callType = true;
    schema.serviceProvider = true;
    StoreCall call;
    call.address = QStringLiteral("+15551234567");
    call.date = 600000000;
    call.duration = 12.5;
    call.callType = 1;
    call.serviceProvider = QStringLiteral("com.apple.Telephony");
    // Captures schema and call by reference; written runs the lambda before either goes out of
    // scope.
    seeds.append({QStringLiteral("store"), written([&](const QString& p) {
                      return writeCallHistoryStore(p, schema, {call});
                  })});
    AddressBookFixture book;
    const qint64 person = book.person(
        AddressBookFixture::Person::named(QStringLiteral("Ann"), QStringLiteral("Lee")));
    // The number is stored with spaces and punctuation, under a label in the _$!<...>!$_ form.
    book.phone(person, QStringLiteral("+1 (555) 123-4567"), QStringLiteral("_$!<Mobile>!$_"));
    seeds.append(
        {QStringLiteral("addressbook"), written([&](const QString& p) { return book.write(p); })});
    return seeds;
}

Seeds safariSeeds()
{
    using namespace SafariFixture;
    // The same visits are written as both binary and XML plists, next to the SQLite history and
    // bookmark databases.
    return {
        {QStringLiteral("history.bplist"),
         historyPlist(edgeCasePlistVisits(), Plist::Format::Binary)},
        {QStringLiteral("history.xml"), historyPlist(edgeCasePlistVisits(), Plist::Format::Xml)},
        {QStringLiteral("history.db"), historyDbBytes(edgeCaseDbVisits())},
        {QStringLiteral("bookmarks.db"), bookmarksDbBytes(edgeCaseBookmarks())},
    };
}

Seeds calendarSeeds()
{
    using namespace CalendarFixture;
    Seeds seeds;
    const QList<QPair<QString, Database>> databases{
        {QStringLiteral("event"), edgeCases(Layout::Event)},
        {QStringLiteral("calendaritem"), edgeCases(Layout::CalendarItem)},
        {QStringLiteral("colours"), colourComponents()},
    };
    // named is a reference to the current element, and written calls the lambda inside the same
    // iteration, so the capture never outlives the element.
    for (const auto& named : databases)
        seeds.append(
            {named.first, written([&](const QString& p) { return write(p, named.second); })});
    return seeds;
}

Seeds booksListSeeds()
{
    using BooksFixture::Entry;
    // Fields follow BooksFixture::Entry's order. The entries differ in which fields are empty. One
    // holds a qint64 in a QVariant where others have strings. The titles include a slash and "..",
    // and one entry has ../x in the field where others hold a file name.
    const QList<Entry> entries{
        {QStringLiteral("Report"),
         QStringLiteral("A1"),
         {},
         QStringLiteral("Ann"),
         QStringLiteral("Report.pdf"),
         QStringLiteral("pdf"),
         {}},
        {QStringLiteral("a/b"),
         {},
         QVariant(qint64(4242)),
         {},
         QStringLiteral("B2.epub"),
         QStringLiteral("epub"),
         {}},
        {QStringLiteral(".."), QStringLiteral("C3"), {}, {}, QStringLiteral("../x"), {}, {}},
        {QStringLiteral("No path"), QStringLiteral("D4"), {}, {}, {}, QStringLiteral("epub"), {}},
    };
    // The same entries feed all three lists, so the main list's two formats and the purchases list
    // describe identical books.
    return {
        {QStringLiteral("books.xml"), BooksFixture::mainList(entries, Plist::Format::Xml)},
        {QStringLiteral("books.bplist"), BooksFixture::mainList(entries, Plist::Format::Binary)},
        {QStringLiteral("purchases.bplist"),
         BooksFixture::purchasesList(entries, Plist::Format::Binary)},
    };
}

// Note bodies compressed both ways, with every attachment kind, and the
// inflated messages the walker reads; a table attachment's data too.
Seeds noteBodySeeds()
{
    using namespace NoteStoreFixture;
    // U+FFFC is the object replacement character. The text below holds four of them, one for each
    // of the four attachments listed.
    const QString f(QChar(0xFFFC));
    const QString text = QStringLiteral("Trip\n") + f + QStringLiteral("\nand\n") + f
        + QStringLiteral("\n") + f + QStringLiteral("\n") + f;
    const QList<Attachment> attachments{
        {QStringLiteral("00000000-0000-4000-8000-000000000001"), QStringLiteral("public.jpeg")},
        {QStringLiteral("00000000-0000-4000-8000-000000000002"),
         QStringLiteral("com.apple.notes.table")},
        {QStringLiteral("00000000-0000-4000-8000-000000000003"),
         QStringLiteral("com.apple.drawing.2")},
        {QStringLiteral("00000000-0000-4000-8000-000000000004"),
         QStringLiteral("com.apple.quicktime-movie")},
    };
    // One message is shared by the gzip, zlib and uncompressed seeds, so they differ only in
    // wrapping.
    const QByteArray message = noteBodyMessage(text, attachments);
    return {
        {QStringLiteral("gzip"), compress(message, Wrapper::Gzip)},
        {QStringLiteral("zlib"), compress(message, Wrapper::Zlib)},
        {QStringLiteral("inflated"), message},
        {QStringLiteral("text-only"), noteBody(QStringLiteral("Shopping\nmilk\n\teggs"))},
        {QStringLiteral("table"),
         tableMergeableData({{QStringLiteral("Item"), QStringLiteral("Cost")},
                             {QStringLiteral("Ferry"), QStringLiteral("84")}})},
        {QStringLiteral("table-cycle"),
         tableMergeableData({{QStringLiteral("a"), QStringLiteral("b")}},
                            TableFault::CellsNameThemselves)},
    };
}

// Binary image databases with every kind of record: raw sizes of both pixel
// formats, image files, ids of no known format, other data objects, names off
// 4-byte alignment, albums of each type with an extra object among their
// items, and a data set of a later kind.
ArtworkDBWriter imageDatabase()
{
    ArtworkDBWriter db;
    // Each image gets one picture per pair: a correlation id and a container type.
    const std::pair<quint32, quint32> sizes[] = {{1093, 2}, {3005, 2}, {4005, 2}, {1027, 5}};
    for (quint32 id = 1; id <= 4; ++id) {
        ArtworkDBWriter::Image image;
        image.id = 100 + id;
        // The id goes into both 32-bit halves. For id 2 the value is 0x0000000200000002, so a
        // reader that drops the high half gets a visibly wrong number.
        image.songID = 0x100000000ULL * id + id;
        // Values of 3600000001 to 3600000004 exceed 2^31, so they only round-trip as unsigned
        // 32-bit numbers.
        image.date = 3600000000u + id;
        if (id == 2)
            image.otherObjectTypes = {3, 0x10002};
        for (const auto& [correlation, container] : sizes) {
            ArtworkDBWriter::Picture p;
            p.correlationID = correlation;
            p.containerType = container;
            p.name = QStringLiteral(":F%1_1.ithmb").arg(correlation);
            // Widths and heights run 41 to 44 across the images, and the padding alternates 1, 0,
            // 1, 0.
            p.width = p.height = quint16(40 + id);
            p.horizontalPadding = quint16(id % 2);
            // Every picture has the same size, 2 * 42 * 41 = 3444 bytes. Offsets step by that
            // amount: 0, 3444, 6888 and 10332 for images 1 to 4.
            p.size = 2u * 42 * 41;
            p.offset = p.size * (id - 1);
            // Header lengths 76 to 79. Only image 1's length is a multiple of 4.
            p.locationHeaderLength = 76 + (id - 1);
            image.pictures << p;
        }
        db.images << image;
    }
    ArtworkDBWriter::Album library{QStringLiteral("Library"), 1, {101, 102, 103, 104}};
    // Trip lists 999, which matches no image id (101 to 104), and objectBeforeItem places an extra
    // object among its items.
    ArtworkDBWriter::Album trip{QStringLiteral("Trip"), 2, {101, 999}};
    trip.objectBeforeItem = 1;
    db.albums = {
        library, trip, {QStringLiteral("Event"), 12, {102}}, {QStringLiteral("Face"), 15, {103}}};
    // Only the first two correlation ids get a file entry, each of one picture's size, so the
    // other two formats have none.
    db.files = {{1093, 2 * 42 * 41}, {3005, 2 * 42 * 41}};
    return db;
}

Seeds imageDatabaseSeeds()
{
    // The three seeds come from one writer changed step by step, so their order matters.
    // images-only needs the albums cleared first, and each build sees every change made before it.
    ArtworkDBWriter db = imageDatabase();
    Seeds seeds{{QStringLiteral("sample"), db.build()}};
    db.dataSets = {1, 9, 2, 3};
    seeds.append({QStringLiteral("later-data-set"), db.build()});
    db.albums.clear();
    db.dataSets = {1, 3};
    seeds.append({QStringLiteral("images-only"), db.build()});
    return seeds;
}

// One database holding the tables of several, for the harnesses that read
// the same bytes as two files (a reader and the database that names its
// people): the first database with every table of the others copied in.
QByteArray mergedDatabases(const QList<QByteArray>& databases)
{
    // Everything happens in a scratch folder that is removed on return. Only the merged file's
    // bytes leave the function, and an empty array means some step failed.
    QTemporaryDir dir;
    const auto save = [&dir](const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    const QString path = dir.filePath(QStringLiteral("merged"));
    // An empty list, or a first database that cannot be saved, yields an empty array before SQLite
    // is opened.
    if (databases.isEmpty() || !save(QStringLiteral("merged"), databases.first()))
        return {};
    sqlite3* db = nullptr;
    // db is closed below even if opening failed, because sqlite3_open can hand back a handle in
    // that case too.
    bool ok = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK;
    const auto run = [&db](const QString& sql) {
        return sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    };
    for (qsizetype i = 1; ok && i < databases.size(); ++i) {
        // The folder is ours, so its path needs no quoting beyond the quotes.
        ok = save(QStringLiteral("other"), databases.at(i))
            && run(QStringLiteral("ATTACH DATABASE '%1' AS other")
                       .arg(dir.filePath(QStringLiteral("other"))));
        QList<QPair<QString, QString>> tables;
        sqlite3_stmt* list = nullptr;
        // Only tables are listed, not indexes, views or triggers. Names starting with sqlite_ are
        // SQLite's own tables, which main already manages, so they are skipped.
        if (ok
            && sqlite3_prepare_v2(db,
                                  "SELECT name, sql FROM other.sqlite_master WHERE type = 'table' "
                                  "AND name NOT LIKE 'sqlite_%'",
                                  -1, &list, nullptr)
                == SQLITE_OK) {
            const auto column = [&list](int i) {
                return QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(list, i)));
            };
            while (sqlite3_step(list) == SQLITE_ROW)
                tables.append({column(0), column(1)});
        }
        // sqlite3_finalize accepts a null statement, so this runs whether or not prepare
        // succeeded.
        sqlite3_finalize(list);
        // Each table is created in main from its own CREATE statement and then filled with SELECT
        // *. Column order therefore matches. A name already present in main makes CREATE fail, and
        // the whole merge returns empty.
        for (const auto& [name, sql] : tables)
            ok =
                ok && run(sql)
                && run(
                    QStringLiteral("INSERT INTO main.\"%1\" SELECT * FROM other.\"%1\"").arg(name));
        // Detaching is required before the next pass can replace and reattach the "other" file.
        ok = ok && run(QStringLiteral("DETACH DATABASE other"));
    }
    sqlite3_close(db);
    // Only a merge in which every step succeeded is read back. The file is read after
    // sqlite3_close, so every change is on disk.
    return ok ? readAll(path) : QByteArray();
}

Seeds typedStreamSeeds()
{
    return {
        {QStringLiteral("text"), SmsDbBuilder::attributedBody(QStringLiteral("Grüße 👋 & <b>"))},
        {QStringLiteral("long"), SmsDbBuilder::attributedBody(QString(300, QLatin1Char('x')))},
        {QStringLiteral("strings"),
         SmsDbBuilder::archivedStrings({QStringLiteral("at_0_1234-ABCD"), QStringLiteral("b")})},
    };
}

Seeds messagesSeeds()
{
    Seeds seeds;
    // The first database uses the chat tables. Its messages are a group message, one stored only
    // as an attributed body, and one tied to no chat.
    SmsDbBuilder chats;
    const qint64 ann = chats.handle(QStringLiteral("+15550100123"));
    const qint64 bob = chats.handle(QStringLiteral("bob@example.com"), QStringLiteral("iMessage"));
    const qint64 group = chats.chat({ann, bob});
    SmsDbBuilder::ChatMessage plain;
    plain.chat = group;
    plain.handle = ann;
    plain.text = QStringLiteral("hi <there>");
    plain.date = 700000000;
    chats.chatMessage(plain);
    SmsDbBuilder::ChatMessage archived;
    archived.chat = chats.chat({bob});
    archived.handle = bob;
    archived.attributedBody = SmsDbBuilder::attributedBody(QStringLiteral("only archived"));
    // The same number scaled by 10^9, so one database holds both a small and a scaled date. 7 *
    // 10^17 stays below qint64's limit of about 9.2 * 10^18.
    archived.date = 700000000LL * 1000000000LL;
    archived.fromMe = true;
    archived.service = QStringLiteral("iMessage");
    archived.attachments = {
        {QStringLiteral("~/Library/SMS/Attachments/a.jpg"), QStringLiteral("image/jpeg"), {}}};
    chats.chatMessage(archived);
    // No chat is set on this message, so it exists only through its handle.
    SmsDbBuilder::ChatMessage lost;
    lost.handle = ann;
    lost.text = QStringLiteral("in no chat");
    lost.date = 700000100;
    chats.chatMessage(lost);
    seeds.append(
        {QStringLiteral("chat"), written([&](const QString& p) { return chats.write(p); })});

    SmsDbBuilder groups;
    // The second database uses the legacy group tables instead of chats.
    groups.setMessageGroupLegacy(true);
    SmsDbBuilder::GroupMessage message;
    message.group =
        groups.messageGroup({QStringLiteral("+15550100123"), QStringLiteral("5550199")});
    message.text = QStringLiteral("old");
    message.date = 1300000000;
    // Two parts. The second has a null (invalid QVariant) value where the first has text.
    message.parts = {{QStringLiteral("text/plain"), QStringLiteral("text_0001.txt"),
                      QStringLiteral("a part"), 0},
                     {QStringLiteral("image/jpeg"), QStringLiteral("IMG_0001.jpg"), QVariant(), 1}};
    groups.groupMessage(message);
    seeds.append(
        {QStringLiteral("groups"), written([&](const QString& p) { return groups.write(p); })});

    // The third database links a message to its chat by room name, and to an attachment by the
    // guid passed to madridAttachment.
    SmsDbBuilder madrid;
    madrid.madridChat(QStringLiteral("chat1"),
                      {QStringLiteral("+15550100123"), QStringLiteral("e@example.com")});
    SmsDbBuilder::MadridMessage im;
    im.handle = QStringLiteral("+15550100123");
    im.roomname = QStringLiteral("chat1");
    im.text = QStringLiteral("madrid");
    im.date = 300000000;
    im.attachmentGuids = {QStringLiteral("guid-1")};
    madrid.madridMessage(im);
    madrid.madridAttachment(QStringLiteral("guid-1"), QStringLiteral("/var/mobile/a.png"),
                            QStringLiteral("image/png"));
    seeds.append(
        {QStringLiteral("madrid"), written([&](const QString& p) { return madrid.write(p); })});

    SmsDbBuilder handles;
    // The fourth database has handles and messages but chat tables turned off.
    handles.setChatTables(false);
    SmsDbBuilder::ChatMessage alone;
    alone.handle = handles.handle(QStringLiteral("+15550100123"));
    alone.text = QStringLiteral("no chats");
    alone.date = 700000000;
    handles.chatMessage(alone);
    seeds.append(
        {QStringLiteral("handles"), written([&](const QString& p) { return handles.write(p); })});
    return seeds;
}

Seeds whatsAppSeeds()
{
    WhatsAppDbBuilder db;
    // The 7 given to Ann's chat is also the first argument of the contact added below.
    db.chat(QStringLiteral("Ann"), 7);
    const qint64 carl = db.chat(QStringLiteral("Carl"));
    const qint64 group = db.chat(QStringLiteral("Club"), 0, 1);
    db.groupMember(group, QStringLiteral("Dee"), QStringLiteral("4915550100@s.whatsapp.net"));
    // A fractional date, a message of ours with media, and one with a null date and an empty media
    // path.
    db.message({.chat = carl, .date = 600000000.5, .text = QStringLiteral("hello")});
    db.message({.chat = group,
                .fromMe = true,
                .date = 600000100,
                .type = WhatsAppDbBuilder::Image,
                .mediaPath = QStringLiteral("Media/a.jpg")});
    db.message({.chat = group,
                .date = QVariant(),
                .type = WhatsAppDbBuilder::Video,
                .fromJid = QStringLiteral("4915550100@s.whatsapp.net"),
                .mediaPath = QString()});
    db.contact(7, QStringLiteral("Ann"), QStringLiteral("Ann Lee"), 2);
    // Both files are written from the same builder before setSessionTypeColumn below changes it.
    // Moving that call earlier would change these seeds as well.
    const QByteArray chats = written([&](const QString& p) { return db.writeChatStorage(p); });
    const QByteArray contacts = written([&](const QString& p) { return db.writeContacts(p); });
    // Chat pages that point back at one another, which once answered chats
    // without end until the reader ran out of memory: two leaves that a
    // scan meets 1,600 times each are rows past what the file could hold,
    // in a file small enough that its mutations are read quickly.
    WhatsAppDbBuilder many;
    for (int i = 1; i <= 80; ++i)
        many.chat(QStringLiteral("Chat %1 with a name long enough to fill pages").arg(i));
    const QByteArray repeating = written([&](const QString& p) {
        // repeatRows damages the written file after it is made. A failure in either step empties
        // the seed.
        return many.writeChatStorage(p)
            && SQLiteDamage::repeatRows(p, QStringLiteral("ZWACHATSESSION"), 2, 40);
    });
    // Only the no-session-type seed, written later in the return list, sees this setting.
    db.setSessionTypeColumn(false);
    return {
        {QStringLiteral("chats"), chats},
        {QStringLiteral("repeating-pages"), repeating},
        {QStringLiteral("chats-and-contacts"), mergedDatabases({chats, contacts})},
        {QStringLiteral("no-session-type"),
         written([&](const QString& p) { return db.writeChatStorage(p); })},
    };
}

// Shared by the contacts and voicemail seeds, so both harnesses see the same people.
AddressBookFixture seedAddressBook()
{
    AddressBookFixture book;
    AddressBookFixture::Person ann = AddressBookFixture::Person::named(
        QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("Acme"));
    // The note holds a line break, a semicolon and commas, and the birthday is given as a string
    // of digits.
    ann.note = QStringLiteral("line one\nline two; with, commas");
    ann.birthday = QStringLiteral("339163200");
    const qint64 first = book.person(ann);
    book.phone(first, QStringLiteral("+1 (555) 010-0123"), QStringLiteral("_$!<Mobile>!$_"));
    book.email(first, QStringLiteral("ann@example.com"), QStringLiteral("custom label"));
    book.address(first,
                 {{QStringLiteral("Street"), QStringLiteral("1 Main St")},
                  {QStringLiteral("City"), QStringLiteral("Springfield")},
                  {QStringLiteral("CountryCode"), QStringLiteral("us")}},
                 QStringLiteral("_$!<Home>!$_"));
    book.url(first, QStringLiteral("https://example.com"));
    // A second person whose names differ from the first only by case and a trailing space, with a
    // phone number in bare local form.
    const qint64 again = book.person(
        AddressBookFixture::Person::named(QStringLiteral("ann"), QStringLiteral("Lee ")));
    book.phone(again, QStringLiteral("5550199"));
    // A person with no fields set, and a label row marked deleted.
    book.person(AddressBookFixture::Person());
    book.setHasDeletedLabelRow(true);
    return book;
}

Seeds contactsSeeds()
{
    const AddressBookFixture book = seedAddressBook();
    const QByteArray people = written([&](const QString& p) { return book.write(p); });
    AddressBookImagesFixture images({AddressBookImagesFixture::Table::ABImage,
                                     AddressBookImagesFixture::Table::ABThumbnailImage});
    // Image 1 is only the 8-byte PNG signature; image 2 is plain text, stored in the thumbnail
    // table.
    images.image(1, QByteArray("\x89PNG\r\n\x1a\n", 8));
    images.image(2, QByteArray("thumbnail"), AddressBookImagesFixture::Table::ABThumbnailImage);
    const QByteArray pictures = written([&](const QString& p) { return images.write(p); });
    // People pages that point back at one another, which once made every
    // repeat a duplicate to merge.
    AddressBookFixture many;
    for (int i = 1; i <= 400; ++i)
        many.person(AddressBookFixture::Person::named(
            QStringLiteral("Given%1 with a long enough name").arg(i), QStringLiteral("Family")));
    const QByteArray repeating = written([&](const QString& p) {
        // Four hundred people fill enough pages for repeatRows to have rows to repeat. The seed is
        // empty if writing or damaging fails.
        return many.write(p) && SQLiteDamage::repeatRows(p, QStringLiteral("ABPerson"), 4, 6);
    });
    // The merged seed puts the people tables and both image tables into one file.
    return {
        {QStringLiteral("repeating-pages"), repeating},
        {QStringLiteral("book"), people},
        {QStringLiteral("demo"),
         written([](const QString& p) { return AddressBookFixture::demo().write(p); })},
        {QStringLiteral("book-and-pictures"), mergedDatabases({people, pictures})},
    };
}

Seeds voicemailSeeds()
{
    using namespace VoicemailFixture;
    // Callers cover a phone number, a null sender, an email address and an empty string. This
    // keeps null and empty apart.
    const QList<Voicemail> voicemails{
        {QStringLiteral("+15550100123"), 1600000000, 12, 1, 0},
        {QVariant(), 1600000100, 3, 0, 600000000},
        {QStringLiteral("ann@example.com"), 1600000200, 40, 1, 0},
        {QStringLiteral(""), 1600000300, 1, 1, 0},
    };
    const QByteArray index =
        written([&](const QString& p) { return writeVoicemailDb(p, voicemails); });
    const AddressBookFixture book = seedAddressBook();
    // The voicemail index is merged with an address book that also carries its full-text search
    // data.
    const QByteArray named =
        written([&](const QString& p) { return book.write(p) && addFullTextSearch(p, book); });
    Schema older;
    // The older schema lacks the trashed-date column but stores the same rows.
    older.trashedDate = false;
    return {
        {QStringLiteral("index"), index},
        {QStringLiteral("older"),
         written([&](const QString& p) { return writeVoicemailDb(p, voicemails, older); })},
        {QStringLiteral("index-and-book"), mergedDatabases({index, named})},
    };
}

Seeds photosDbSeeds()
{
    using namespace PhotosDbFixture;
    QList<Asset> assets;
    // With pk 1 to 3 the names come out as IMG_0001.JPG to IMG_0003.JPG.
    for (qint64 pk = 1; pk <= 3; ++pk) {
        Asset asset;
        asset.pk = pk;
        asset.fileName = QStringLiteral("IMG_000%1.JPG").arg(pk);
        asset.created = 700000000 + double(pk);
        asset.sortToken = double(pk);
        asset.thumbnailIndex = int(pk);
        assets.append(asset);
    }
    // assets[1] is pk 2, turned into a favourite movie. assets[2] is pk 3, trashed, adjusted and
    // given a cloud guid.
    assets[1].fileName = QStringLiteral("IMG_0002.MOV");
    assets[1].kind = 1;
    assets[1].favorite = 1;
    assets[2].trashed = 700000500.0;
    assets[2].adjusted = true;
    assets[2].cloudGuid = QStringLiteral("cloud-guid");
    // The third album has null values in both fields where others have a number and a name. The
    // fourth has an empty name.
    const QList<AlbumRow> albums{{1, 2, QStringLiteral("Holidays"), {1, 2}},
                                 {2, 1505, QStringLiteral("Stream"), {3}},
                                 {3, QVariant(), QVariant(), {}},
                                 {4, 1602, QString(), {1}}};
    Schema older;
    // older keeps Schema's defaults. newer switches on every alternative layout used here, and
    // both seeds are written from the same rows.
    Schema newer;
    newer.assetTable = QStringLiteral("ZASSET");
    newer.assetKind = true;
    newer.hdr = Schema::Hdr::Asset;
    newer.membershipTables = {};
    newer.entityMembership = true;
    newer.cloudMasterTable = true;
    newer.cloudAssetGuid = true;
    newer.attributesCloudMaster = true;
    newer.attributeKeysDiffer = true;
    newer.unmanagedAdjustment = true;
    return {
        {QStringLiteral("generic-asset"),
         written([&](const QString& p) { return write(p, older, assets, albums); })},
        {QStringLiteral("asset"),
         written([&](const QString& p) { return write(p, newer, assets, albums); })},
    };
}

} // namespace

int main(int argc, char** argv)
{
    // Exit code 2 means the usage was wrong; 1 means a folder or seed failed.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    // Built once and reused for three harnesses: as is, converted by toCDB, and zlib-compressed
    // for the inflate harness.
    const QByteArray iTunesDB = sampleITunesDB().build();
    // imageDatabaseSeeds is called twice, so two harnesses each get their own copy of the same
    // three seeds.
    const QList<QPair<QString, Seeds>> targets{
        {QStringLiteral("fuzz_plist"), plistSeeds()},
        {QStringLiteral("fuzz_itunesdb"),
         {{QStringLiteral("sample"), iTunesDB},
          {QStringLiteral("early-ipod"), earlyIPodITunesDB()}}},
        {QStringLiteral("fuzz_itunescdb"),
         {{QStringLiteral("sample"), ITunesDBWriter::toCDB(iTunesDB)}}},
        {QStringLiteral("fuzz_inflate"), {{QStringLiteral("sample"), zlibCompress(iTunesDB)}}},
        {QStringLiteral("fuzz_library_itdb"), libraryItdbSeeds()},
        {QStringLiteral("fuzz_medialibrary_sqlitedb"), mediaLibrarySeeds()},
        {QStringLiteral("fuzz_mbdb"), mbdbSeeds()},
        {QStringLiteral("fuzz_mbdx"), mbdxSeeds()},
        {QStringLiteral("fuzz_manifest_db"), manifestDbSeeds()},
        {QStringLiteral("fuzz_cpio"), cpioSeeds()},
        {QStringLiteral("fuzz_lockdown_message"), lockdownSeeds()},
        {QStringLiteral("fuzz_call_history"), callHistorySeeds()},
        {QStringLiteral("fuzz_safari"), safariSeeds()},
        {QStringLiteral("fuzz_calendar"), calendarSeeds()},
        {QStringLiteral("fuzz_books_list"), booksListSeeds()},
        {QStringLiteral("fuzz_note_body"), noteBodySeeds()},
        {QStringLiteral("fuzz_artworkdb"), imageDatabaseSeeds()},
        {QStringLiteral("fuzz_photo_database"), imageDatabaseSeeds()},
        {QStringLiteral("fuzz_typedstream"), typedStreamSeeds()},
        {QStringLiteral("fuzz_messages"), messagesSeeds()},
        {QStringLiteral("fuzz_whatsapp"), whatsAppSeeds()},
        {QStringLiteral("fuzz_contacts"), contactsSeeds()},
        {QStringLiteral("fuzz_voicemail"), voicemailSeeds()},
        {QStringLiteral("fuzz_photos_db"), photosDbSeeds()},
    };
    const QDir root(QString::fromLocal8Bit(argv[1]));
    int failures = 0;
    for (const auto& entry : targets) {
        const QString& target = entry.first;
        const Seeds& seeds = entry.second;
        QDir dir(root.filePath(target));
        // mkpath creates the harness folder and any missing parents. A failure here stops the
        // whole run at once, unlike a failed seed.
        if (!dir.mkpath(QStringLiteral("."))) {
            std::fprintf(stderr, "%s: the folder could not be made\n", qPrintable(dir.path()));
            return 1;
        }
        // This counter hides the written helper for the rest of the loop body.
        int written = 0;
        for (const auto& [name, bytes] : seeds) {
            QFile file(dir.filePath(name));
            // An empty seed counts as a failure and is never written. Opening with WriteOnly
            // truncates any seed of the same name left by an earlier run.
            if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly)
                || file.write(bytes) != bytes.size()) {
                std::fprintf(stderr, "%s: seed %s could not be made\n", qPrintable(target),
                             qPrintable(name));
                ++failures;
                // A failed seed does not stop the others; the failure only changes the exit code.
                continue;
            }
            ++written;
        }
        // The harness name is padded to 28 columns, so the counts line up.
        std::printf("%-28s %d seeds\n", qPrintable(target), written);
    }
    return failures == 0 ? 0 : 1;
}
