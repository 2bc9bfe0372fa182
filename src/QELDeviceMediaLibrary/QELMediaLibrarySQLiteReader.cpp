// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELMediaLibrarySQLiteReader.h"

#include <initializer_list>
#include <utility>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "DeviceTime.h"
#include "LocalizedStrings.h"
#include "Log.h"
#include "QELDeviceMediaLibrary.h"
#include "QELSQLiteDatabase.h"
#include "QELSQLiteHelper.h"
#include "QELSQLiteStatement.h"
#include "StoredGenre.h"
#include "ThreadCheck.h"

namespace {

QELSQLiteDatabase openInFolder(const QString& folder, const QString& name, QString* why)
{
    // A missing file is reported before any open is tried, with a message naming it, such as
    // "Dynamic.itdb is not there"; the database answered then is a closed one.
    const QString path = folder + QLatin1Char('/') + name;
    if (!QFileInfo(path).isFile()) {
        *why = QStringLiteral("%1 is not there").arg(name);
        return QELSQLiteDatabase();
    }
    // A copy that is not a database counts as one that does not open, so the
    // next kind of library gets its turn.
    QString error;
    // A failed open leaves the database closed, and that is all the callers test; the SQLite text
    // goes into why.
    QELSQLiteDatabase database = QELSQLiteDatabase::openCopyReadOnly(path, &error);
    if (!database.isOpen()) {
        qCWarning(lcOrvane).noquote() << "Not a readable database:" << error;
        *why = QStringLiteral("%1 is not a readable SQLite database (%2)").arg(name, error);
    }
    return database;
}

// The result columns of `pieces` (each a table, its alias and the columns
// read from it) that the tables have: only what the reader reads, as a row's
// every value is built before any is read. "NULL" when none is there.
QString columnsOf(sqlite3* db, std::initializer_list<std::pair<const char*, QStringList>> pieces)
{
    // QELSQLiteHelper::columnsPresent keeps only those of a table's wanted columns that its schema
    // has. A library without, say, is_itunes_u still gets a query that prepares, and each reader
    // then finds a column by name or gets -1.
    QStringList present;
    for (const auto& [table, columns] : pieces) {
        const QString name = QLatin1String(table);
        const QString some = QELSQLiteHelper::columnsPresent(db, name, columns, name);
        if (!some.isEmpty())
            present << some;
    }
    // "NULL" keeps the SELECT valid when none of the wanted columns exists.
    return present.isEmpty() ? QStringLiteral("NULL") : present.join(QStringLiteral(", "));
}

// The base folder with the file name as a further path component.
QString appendPathComponent(const QString& base, const QString& component)
{
    // Exactly one slash ends up between the parts. "Music/" with "/F00/a.mp3" drops one slash to
    // give "Music/F00/a.mp3"; "Music" with "F00/a.mp3" gains one. An empty side answers the other
    // side unchanged.
    if (base.isEmpty())
        return component;
    if (component.isEmpty())
        return base;
    const bool baseSlash = base.endsWith(QLatin1Char('/'));
    const bool componentSlash = component.startsWith(QLatin1Char('/'));
    if (baseSlash && componentSlash)
        return base + component.mid(1);
    if (baseSlash || componentSlash)
        return base + component;
    return base + QLatin1Char('/') + component;
}

// The item table's columns a track is read from; -1 where a library has none.
struct ItemColumns {
    // Each index is looked up once by name, and every row is then read by index; a column the
    // query lacks gives -1.
    explicit ItemColumns(const QELSQLiteStatement& items)
        : pid(items.columnIndex(QStringLiteral("pid")))
        , kind(items.columnIndex(QStringLiteral("media_kind")))
        , musicVideo(items.columnIndex(QStringLiteral("is_music_video")))
        , movie(items.columnIndex(QStringLiteral("is_movie")))
        , tvShow(items.columnIndex(QStringLiteral("is_tv_show")))
        , videoColumns(musicVideo >= 0 && movie >= 0 && tvShow >= 0)
        , voiceMemo(items.columnIndex(QStringLiteral("is_voice_memo")))
        , podcast(items.columnIndex(QStringLiteral("is_podcast")))
        , iTunesU(items.columnIndex(QStringLiteral("is_itunes_u")))
        , albumArtist(items.columnIndex(QStringLiteral("album_artist")))
        , artwork(items.columnIndex(QStringLiteral("artwork_cache_id")))
        , time(items.columnIndex(QStringLiteral("total_time_ms")))
        , trackNumber(items.columnIndex(QStringLiteral("track_number")))
        , trackCount(items.columnIndex(QStringLiteral("track_count")))
        , discNumber(items.columnIndex(QStringLiteral("disc_number")))
        , discCount(items.columnIndex(QStringLiteral("disc_count")))
        , title(items.columnIndex(QStringLiteral("title")))
        , artist(items.columnIndex(QStringLiteral("artist")))
        , album(items.columnIndex(QStringLiteral("album")))
        , genre(items.columnIndex(QStringLiteral("genre")))
        , composer(items.columnIndex(QStringLiteral("composer")))
        , year(items.columnIndex(QStringLiteral("year")))
        , descriptionLong(items.columnIndex(QStringLiteral("description_long")))
    {
    }
    int pid, kind, musicVideo, movie, tvShow;
    // True only when all three video flags exist, so hasVideo is either decided from all three or
    // left unset.
    bool videoColumns;
    int voiceMemo, podcast, iTunesU, albumArtist, artwork, time, trackNumber, trackCount,
        discNumber, discCount, title, artist, album, genre, composer, year, descriptionLong;
};

// Fills a track from its item row; answers the item's persistent id.
qint64 readItem(const QELSQLiteStatement& items, const ItemColumns& c, TrackDetail& t)
{
    // setText leaves the attribute as it was for an absent column or an SQL NULL (a null QString).
    // setNumber, by contrast, assigns whatever int64() answers whenever the column exists.
    auto setText = [&items](QString& attribute, int column) {
        if (column < 0)
            return;
        const QString value = items.text(column);
        if (!value.isNull())
            attribute = value;
    };
    auto setNumber = [&items](std::optional<qint64>& attribute, int column) {
        if (column >= 0)
            attribute = items.int64(column);
    };
    // The pid is the track's identity. Its text form is the persistentID that playlist members are
    // matched against, and the number is what the location and statistics queries bind.
    const qint64 pid = items.int64(c.pid);
    t.persistentID = QString::number(pid);
    setNumber(t.mediaKind, c.kind);
    if (c.videoColumns)
        t.hasVideo = items.int64(c.musicVideo) == 1 || items.int64(c.movie) == 1
            || items.int64(c.tvShow) == 1;
    // Voice memo and podcast are only ever set to true here; a 0 leaves what the track already
    // held.
    if (c.voiceMemo >= 0 && items.int64(c.voiceMemo) == 1)
        t.isVoiceMemo = true;
    if (c.podcast >= 0 && items.int64(c.podcast) == 1)
        t.isPodcast = true;
    // This is read after is_podcast, so an item flagged both ways ends as iTunes U only:
    // is_podcast 1 with is_itunes_u 1 gives isPodcast false and isITunesU true.
    if (c.iTunesU >= 0) {
        if (items.int64(c.iTunesU) == 1) {
            t.isITunesU = true;
            t.isPodcast = false;
        } else {
            t.isITunesU = false;
        }
    }
    setText(t.album_artist, c.albumArtist);
    setNumber(t.artworkId, c.artwork);
    if (c.time >= 0)
        t.duration = items.wholeNumber(c.time);
    setNumber(t.trackNumber, c.trackNumber);
    setNumber(t.trackCount, c.trackCount);
    setNumber(t.discNumber, c.discNumber);
    setNumber(t.discCount, c.discCount);
    setText(t.trackName, c.title);
    setText(t.artist, c.artist);
    setText(t.album, c.album);
    setText(t.genre, c.genre);
    // Runs even when no genre was read, passing the track's current value through
    // StoredGenre::name.
    t.genre = StoredGenre::name(t.genre);
    setText(t.composer, c.composer);
    setNumber(t.year, c.year);
    setText(t.descriptionLong, c.descriptionLong);
    return pid;
}

// Where a track's file is (Locations.itdb), one query per track. Device
// values are bound, never pasted into the statements.
class TrackLocations {
public:
    // One statement, prepared once, serves every track: locate() resets it and binds the item's
    // pid to ?1. When it is unprepared, readTracks skips the lookups.
    explicit TrackLocations(const QELSQLiteDatabase& locations)
        : m_location(locations.handle(),
                     QStringLiteral("SELECT %1 FROM location INNER JOIN base_location ON "
                                    "location.base_location_id=base_location.id WHERE item_pid=?1")
                         .arg(columnsOf(locations.handle(),
                                        {{"location",
                                          {QStringLiteral("path"), QStringLiteral("location"),
                                           QStringLiteral("file_size"), QStringLiteral("kind_id")}},
                                         {"base_location", {QStringLiteral("path")}}})))
        , m_path(m_location.columnIndex(QStringLiteral("path")))
        , m_file(m_location.columnIndex(QStringLiteral("location")))
        , m_size(m_location.columnIndex(QStringLiteral("file_size")))
        , m_kind(m_location.columnIndex(QStringLiteral("kind_id")))
    {
    }
    bool isPrepared() const { return m_location.isPrepared(); }
    const QELSQLiteStatement& statement() const { return m_location; }

    // False when the rows ended in an error.
    bool locate(qint64 pid, TrackDetail& t)
    {
        // The reset is needed before each rebinding, because the statement ran to its end for the
        // previous pid.
        m_location.reset();
        m_location.bindInt64(1, pid);
        // Each row overwrites the previous row's values, so when one pid has several locations the
        // last row's values are kept; with none, the track is left without a path.
        return m_location.forEachRow([&](const QELSQLiteStatement& row) {
            const QString base = row.text(m_path);
            const QString file = row.text(m_file);
            // Both parts must be non-null for a path to be set; one part alone is ignored.
            if (!base.isNull() && !file.isNull())
                t.path = appendPathComponent(base, file);
            if (m_size >= 0)
                t.fileSize = row.wholeNumber(m_size);
            if (m_kind >= 0) {
                t.kindID = row.int64(m_kind);
                // Leaving out the first letter makes the test match both "Protected" and
                // "protected".
                if (row.text(m_kind).contains(QLatin1String("rotected")))
                    t.trackProtection = 1;
            }
            return true;
        });
    }

private:
    QELSQLiteStatement m_location;
    int m_path, m_file, m_size, m_kind;
};

// A track's play statistics (Dynamic.itdb, when the library has one).
class TrackStatistics {
public:
    explicit TrackStatistics(const QELSQLiteDatabase& dynamic)
    {
        // Without Dynamic.itdb the statement stays default-made and unprepared, and readTracks
        // never calls count().
        if (dynamic.isOpen())
            m_stats = QELSQLiteStatement(
                dynamic.handle(),
                QStringLiteral("SELECT %1 FROM item_stats WHERE item_pid=?1")
                    .arg(columnsOf(
                        dynamic.handle(),
                        {{"item_stats",
                          {QStringLiteral("date_created"), QStringLiteral("date_played"),
                           QStringLiteral("user_rating"), QStringLiteral("play_count_user")}}})));
        m_created = m_stats.columnIndex(QStringLiteral("date_created"));
        m_played = m_stats.columnIndex(QStringLiteral("date_played"));
        m_rating = m_stats.columnIndex(QStringLiteral("user_rating"));
        m_plays = m_stats.columnIndex(QStringLiteral("play_count_user"));
    }
    bool isPrepared() const { return m_stats.isPrepared(); }
    const QELSQLiteStatement& statement() const { return m_stats; }

    // False when the rows ended in an error.
    bool count(qint64 pid, TrackDetail& t)
    {
        m_stats.reset();
        m_stats.bindInt64(1, pid);
        // As in locate(), the last matching row wins; the rating and the play count are taken as
        // stored.
        return m_stats.forEachRow([&](const QELSQLiteStatement& row) {
            // 0 or a few seconds after 2001 is a time never set, shown blank.
            t.dateCreated = DeviceTime::knownReferenceDate(double(row.int64(m_created)));
            t.datePlayed = DeviceTime::knownReferenceDate(double(row.int64(m_played)));
            t.userRating = row.int64(m_rating);
            t.playCount = row.int64(m_plays);
            return true;
        });
    }

private:
    QELSQLiteStatement m_stats;
    int m_created = -1, m_played = -1, m_rating = -1, m_plays = -1;
};

// The tracks of a playlist in their order: by the playlist's name where the
// library keeps the original order table, else by its container id.
QString membersQuery(bool byName)
{
    // Both queries bind one value to ?1 and list item pids in physical_order. The inner join with
    // item leaves out members whose item row is gone.
    return byName
        ? QStringLiteral(
            "SELECT item_to_container_orig.item_pid, container.pid, container.name, "
            "container.smart_is_genius,"
            " container.smart_is_dynamic FROM item_to_container_orig INNER JOIN item ON"
            " item_to_container_orig.item_pid=item.pid INNER JOIN container ON"
            " item_to_container_orig.container_pid=container.pid WHERE container.name=?1 ORDER "
            "BY"
            " item_to_container_orig.physical_order")
        : QStringLiteral("SELECT item_to_container.item_pid, container.pid, container.name, "
                         "container.smart_is_genius,"
                         " container.smart_is_dynamic FROM item_to_container INNER JOIN item ON"
                         " item_to_container.item_pid=item.pid INNER JOIN container ON"
                         " item_to_container.container_pid=container.pid WHERE container.pid=?1  "
                         "ORDER BY"
                         " item_to_container.physical_order");
}

// The container table's columns a playlist is read from.
struct ContainerColumns {
    explicit ContainerColumns(const QELSQLiteStatement& containers)
        : hidden(containers.columnIndex(QStringLiteral("is_hidden")))
        , folder(containers.columnIndex(QStringLiteral("smart_is_folder")))
        , pid(containers.columnIndex(QStringLiteral("pid")))
        , name(containers.columnIndex(QStringLiteral("name")))
        , genius(containers.columnIndex(QStringLiteral("smart_is_genius")))
        , dynamic(containers.columnIndex(QStringLiteral("smart_is_dynamic")))
        , filtered(containers.columnIndex(QStringLiteral("smart_is_filtered")))
        , limited(containers.columnIndex(QStringLiteral("smart_is_limited")))
        , kind(containers.columnIndex(QStringLiteral("distinguished_kind")))
    {
    }
    int hidden, folder, pid, name, genius, dynamic, filtered, limited, kind;
};

// A playlist's kind from its container row; answers its icon's name.
QString describePlaylist(const QELSQLiteStatement& containers, const ContainerColumns& c,
                         Playlist& playlist)
{
    QString icon;
    // Genius wins over the other smart flags: a row with smart_is_genius 1 and smart_is_dynamic 1
    // gets only smartIsGenius.
    if (containers.int64(c.genius) == 1) {
        playlist.smartIsGenius = true;
        icon = QStringLiteral("cat_genius_selection");
    } else if (containers.int64(c.dynamic) == 1 || containers.int64(c.filtered) == 1
               || containers.int64(c.limited) == 1) {
        playlist.smartIsDynamic = true;
        icon = QStringLiteral("cat_smart_playlist");
    }
    // A distinguished kind of 11, 20 or 34 replaces any smart icon and marks the playlist as a
    // library type; kind 20, for instance, gets "cat_shappong_bag". Any other kind is stored but
    // changes nothing else.
    if (c.kind >= 0) {
        const qint64 kind = containers.int64(c.kind);
        playlist.distinguishedKind = kind;
        if (kind == 11 || kind == 20 || kind == 34) {
            icon = kind == 11 ? QStringLiteral("cat_podcast")
                : kind == 20  ? QStringLiteral("cat_shappong_bag")
                              : QStringLiteral("cat_itunesu");
            playlist.isLibraryType = true;
        }
    }
    // A plain playlist, with no flag and none of those kinds, gets "cat_playlist".
    return icon.isEmpty() ? QStringLiteral("cat_playlist") : icon;
}

} // namespace

bool QELMediaLibrarySQLiteReader::readMediaLibrary()
{
    assertNotOnGuiThread();
    // With no folder the read fails at once and says so through the read-complete event.
    if (_libraryDirectory.isEmpty()) {
        _fireReadCompleteEventWithSuccessAndErrorInformation(
            false, QStringLiteral("_libraryDirectory parameter not specified."));
        return false;
    }
    _fireReadProgressEventWithInfo(L("OPENINGLIBRARYFILES"));
    QString openError;
    QELSQLiteDatabase library =
        openInFolder(_libraryDirectory, QStringLiteral("Library.itdb"), &openError);
    if (!library.isOpen()) {
        // An open failure records its reason for failureReason() and returns false; no
        // read-complete event is sent from here.
        noteFailure(openError);
        return false;
    }
    QELSQLiteDatabase locations =
        openInFolder(_libraryDirectory, QStringLiteral("Locations.itdb"), &openError);
    if (!locations.isOpen()) {
        noteFailure(openError);
        return false;
    }
    // Without Dynamic.itdb the tracks simply have no play statistics.
    QELSQLiteDatabase dynamic =
        openInFolder(_libraryDirectory, QStringLiteral("Dynamic.itdb"), &openError);
    // The store comes from initStore; the steps below use it directly.
    std::shared_ptr<QELMediaStore> store = managedObjectContext();

    // Each step that fails has already called failRead or noted its reason, so the first failure
    // ends the read.
    if (!readLocationKinds(library))
        return false;
    _fireReadProgressEventWithInfo(L("READINGTRACKINFORMATION"));
    if (!readTracks(library, locations, dynamic))
        return false;
    // The tracks must already be in the store, because readPlaylists looks them up by persistent
    // id for each playlist's members.
    _fireReadProgressEventWithInfo(L("READINGPLAYLISTS"));
    if (!readPlaylists(library, *store))
        return false;

    QString error;
    // The save comes before the databases are closed and the copy is removed, so a failed save
    // leaves the copied Library.itdb in the folder.
    if (!store->save(&error)) {
        qCWarning(lcOrvane) << "Library.itdb: saving the media store failed:" << error;
        noteFailure(QStringLiteral("the media store could not be saved: %1").arg(error));
        return false;
    }
    library.close();
    locations.close();
    dynamic.close();
    // Only the copied Library.itdb is deleted; the Locations.itdb and Dynamic.itdb copies stay in
    // the folder.
    const QString libraryCopy = _libraryDirectory + QStringLiteral("/Library.itdb");
    if (QFileInfo::exists(libraryCopy))
        QFile::remove(libraryCopy);
    _fireReadCompleteEventWithSuccessAndErrorInformation(true, QString());
    return true;
}

// A table whose rows end in an error (a damaged page) was read only in part:
// the read fails rather than show a library with gaps.
bool QELMediaLibrarySQLiteReader::failRead(const char* what, const QELSQLiteStatement& statement)
{
    // lastStepCode is the code the rows ended with; it is logged and also sent as a number in the
    // event's text.
    const int code = statement.lastStepCode();
    qCWarning(lcOrvane).noquote() << QStringLiteral(
                                         "Library.itdb: the %1 rows ended with code %2: %3")
                                         .arg(QLatin1String(what))
                                         .arg(code)
                                         .arg(statement.errorMessage());
    noteFailure(QStringLiteral("the %1 rows could not be read: %2")
                    .arg(QLatin1String(what), statement.errorMessage()));
    _fireReadCompleteEventWithSuccessAndErrorInformation(
        false, QStringLiteral("SQLiteDBRead return code error : %1").arg(code));
    // Always false, so callers can end with return failRead(...).
    return false;
}

bool QELMediaLibrarySQLiteReader::readLocationKinds(const QELSQLiteDatabase& library)
{
    // A library without location_kind_map reads on, with _kinds left as it was.
    if (!QELSQLiteHelper::doesDatabaseContainTable(library.handle(),
                                                   QStringLiteral("location_kind_map")))
        return true;
    _kinds.clear();
    QELSQLiteStatement kinds(library.handle(),
                             QStringLiteral("SELECT kind from location_kind_map"));
    const bool read = kinds.forEachRow([this](const QELSQLiteStatement& row) {
        // A NULL kind is kept as the text "(null)" rather than as a null string.
        _kinds.insert(row.text(0).isNull() ? QStringLiteral("(null)") : row.text(0));
        return true;
    });
    // failRead runs only when the rows ended in an error.
    return read || failRead("location kind", kinds);
}

bool QELMediaLibrarySQLiteReader::readTracks(const QELSQLiteDatabase& library,
                                             const QELSQLiteDatabase& locations,
                                             const QELSQLiteDatabase& dynamic)
{
    // The genre's name comes from genre_map, after any of the item's own.
    const QString selected = columnsOf(library.handle(),
                                       {{"item",
                                         {QStringLiteral("pid"),
                                          QStringLiteral("media_kind"),
                                          QStringLiteral("is_music_video"),
                                          QStringLiteral("is_movie"),
                                          QStringLiteral("is_tv_show"),
                                          QStringLiteral("is_voice_memo"),
                                          QStringLiteral("is_podcast"),
                                          QStringLiteral("is_itunes_u"),
                                          QStringLiteral("album_artist"),
                                          QStringLiteral("artwork_cache_id"),
                                          QStringLiteral("total_time_ms"),
                                          QStringLiteral("track_number"),
                                          QStringLiteral("track_count"),
                                          QStringLiteral("disc_number"),
                                          QStringLiteral("disc_count"),
                                          QStringLiteral("title"),
                                          QStringLiteral("artist"),
                                          QStringLiteral("album"),
                                          QStringLiteral("genre"),
                                          QStringLiteral("composer"),
                                          QStringLiteral("year"),
                                          QStringLiteral("description_long")}},
                                        {"genre_map", {QStringLiteral("genre")}}});
    // Without genre_map the genres are the items' own.
    const bool genres =
        QELSQLiteHelper::doesDatabaseContainTable(library.handle(), QStringLiteral("genre_map"));
    // With genre_map present, each item is joined to its genre row through genre_id; the outer
    // join keeps items that have no match.
    QELSQLiteStatement items(
        library.handle(),
        QStringLiteral("SELECT %1 FROM item%2")
            .arg(selected,
                 genres ? QStringLiteral(" LEFT OUTER JOIN genre_map ON item.genre_id=genre_map.id")
                        : QString()));
    // A library without an item table has no tracks, unless Locations.itdb
    // places files of items it would list; one whose tables cannot be read
    // fails.
    if (!items.isPrepared()) {
        // When preparing failed for lack of schema and Locations.itdb has no location table, the
        // library counts as empty and the read goes on. Any other failure ends the read.
        if (items.lacksSchema()
            && !QELSQLiteHelper::doesDatabaseContainTable(locations.handle(),
                                                          QStringLiteral("location")))
            return true;
        return failRead("item", items);
    }
    const ItemColumns columns(items);
    // Built once for all the items; if it fails to prepare, only a warning is added.
    TrackLocations location(locations);
    // Without them the tracks are listed with no file to copy or play.
    if (!location.isPrepared())
        noteWarning(QStringLiteral("the tracks' files could not be found (Locations.itdb): %1")
                        .arg(location.statement().errorMessage()));
    TrackStatistics stats(dynamic);
    if (dynamic.isOpen() && !stats.isPrepared())
        noteWarning(QStringLiteral("the play statistics could not be read (Dynamic.itdb): %1")
                        .arg(stats.statement().errorMessage()));

    // The statement whose rows failed inside an item's row, if any.
    const QELSQLiteStatement* failedInside = nullptr;
    // An inner lookup that fails stops the item loop by answering false, which also makes
    // itemsRead false. failedInside is tested first, so the failing inner statement, not the item
    // one, is named and its code reported.
    const char* failedWhat = nullptr;
    const bool itemsRead = items.forEachRow([&](const QELSQLiteStatement&) {
        // Each item row gets its store track before its location and statistics are read, so a
        // later failure leaves a partly filled track in the store while the read itself fails.
        TrackDetailPtr track = _createNewTrackDetailObject();
        TrackDetail& t = *track;
        const qint64 pid = readItem(items, columns, t);
        if (location.isPrepared()) {
            if (!location.locate(pid, t)) {
                failedInside = &location.statement();
                failedWhat = "location";
                return false;
            }
            // A file ending in .m4v counts as video only in a library that has the three video
            // columns and whose flags said no. QFileInfo::suffix takes the text after the last
            // dot, so "a.b.m4v" qualifies.
            if (columns.videoColumns && !isYes(t.hasVideo)
                && QFileInfo(t.path).suffix() == QLatin1String("m4v"))
                t.hasVideo = true;
        }
        if (stats.isPrepared() && !stats.count(pid, t)) {
            failedInside = &stats.statement();
            failedWhat = "play statistics";
            return false;
        }
        return true;
    });
    if (failedInside)
        return failRead(failedWhat, *failedInside);
    if (!itemsRead)
        return failRead("item", items);
    return true;
}

bool QELMediaLibrarySQLiteReader::readPlaylists(const QELSQLiteDatabase& library,
                                                QELMediaStore& store)
{
    // Only the first db_info row is read. Without db_info (lack of schema) primaryContainer stays
    // null, and no container is skipped as the primary one.
    QString primaryContainer;
    {
        QELSQLiteStatement info(library.handle(),
                                QStringLiteral("SELECT primary_container_pid FROM db_info"));
        if (info.step() && info.hasColumn(QStringLiteral("primary_container_pid")))
            primaryContainer = info.text(QStringLiteral("primary_container_pid"));
        // Unread, the master playlist would list as one of the user's.
        if (info.failed() || (!info.isPrepared() && !info.lacksSchema()))
            return failRead("library information", info);
    }

    // item_to_container_orig is asked for as a column of container; whether it is present decides
    // below if members are matched by playlist name or by pid.
    QELSQLiteStatement containers(
        library.handle(),
        QStringLiteral("SELECT %1 FROM container")
            .arg(columnsOf(
                library.handle(),
                {{"container",
                  {QStringLiteral("item_to_container_orig"), QStringLiteral("is_hidden"),
                   QStringLiteral("smart_is_folder"), QStringLiteral("pid"), QStringLiteral("name"),
                   QStringLiteral("smart_is_genius"), QStringLiteral("smart_is_dynamic"),
                   QStringLiteral("smart_is_filtered"), QStringLiteral("smart_is_limited"),
                   QStringLiteral("distinguished_kind")}}})));
    // A statement that failed for lack of schema gives no playlists; any other failure to prepare
    // ends the read.
    if (!containers.isPrepared() && !containers.lacksSchema())
        return failRead("playlist", containers);
    // Members without their playlists: the playlists are there but unread.
    if (!containers.isPrepared()
        && (QELSQLiteHelper::doesDatabaseContainTable(library.handle(),
                                                      QStringLiteral("item_to_container"))
            || QELSQLiteHelper::doesDatabaseContainTable(library.handle(),
                                                         QStringLiteral("item_to_container_orig"))))
        noteWarning(
            QStringLiteral("the playlists could not be read: %1").arg(containers.errorMessage()));
    // A cancel before this point skips the playlists and still returns true.
    if (containers.isPrepared() && !cancelRead()) {
        const bool byName = containers.hasColumn(QStringLiteral("item_to_container_orig"));
        // One members statement is reset and rebound for each container. If it does not prepare,
        // the playlists are still listed, without tracks.
        QELSQLiteStatement members(library.handle(), membersQuery(byName));
        if (!members.isPrepared())
            noteWarning(QStringLiteral("the playlists' tracks could not be read: %1")
                            .arg(members.errorMessage()));
        const ContainerColumns columns(containers);
        bool membersRead = true;
        const bool containersRead = containers.forEachRow([&](const QELSQLiteStatement&) {
            // Answering false stops the container rows here; containersRead is then false, and the
            // read ends through failRead below.
            if (cancelRead())
                return false;
            // Hidden containers and folders are left out, and the loop goes on.
            if (containers.int64(columns.hidden) == 1 || containers.int64(columns.folder) == 1)
                return true;
            const QString containerPID = containers.text(columns.pid);
            // A row with no pid is passed over, and so is the master playlist, but only when
            // db_info named it.
            if (containerPID.isNull()
                || (!primaryContainer.isNull() && containerPID == primaryContainer))
                return true;
            PlaylistPtr playlist = _createNewPlaylistObject();
            const QString name = containers.text(columns.name);
            playlist->name = name;
            // The name goes to the delegate before the members are read; an absent or NULL name is
            // sent as empty text.
            _firePlaylistName(columns.name >= 0 && !name.isNull() ? name : QStringLiteral(""));
            playlist->containerPID = containerPID;
            // describePlaylist sets the smart flags and library type on the playlist and answers
            // the icon name that is set here.
            setPlaylistIcon(*playlist, describePlaylist(containers, columns, *playlist));

            if (!members.isPrepared() || cancelRead())
                return true;
            members.reset();
            // Matching by name binds the container's name as text; the other query binds its
            // numeric pid.
            if (byName)
                members.bindText(1, name);
            else
                members.bindInt64(1, containers.int64(columns.pid));
            // A members failure also stops the container loop. membersRead is tested first below,
            // so the member statement's error is the one reported.
            membersRead = readPlaylistMembers(members, *playlist, store);
            return membersRead;
        });
        if (!membersRead) {
            // An empty name is sent on every way out of the function, after the last playlist
            // name.
            _firePlaylistName(QStringLiteral(""));
            return failRead("playlist member", members);
        }
        if (!containersRead) {
            _firePlaylistName(QStringLiteral(""));
            return failRead("playlist", containers);
        }
    }
    _firePlaylistName(QStringLiteral(""));
    return true;
}

bool QELMediaLibrarySQLiteReader::readPlaylistMembers(QELSQLiteStatement& members,
                                                      Playlist& playlist, QELMediaStore& store)
{
    // A members statement without item_pid adds no tracks and still counts as read.
    const int mPid = members.columnIndex(QStringLiteral("item_pid"));
    if (mPid < 0)
        return true;
    // PlaylistOrder objects are made only for playlists that isPlaylistsToBeSorted picks, one per
    // member row.
    const bool ordered = QELDeviceMediaLibrary::isPlaylistsToBeSorted(playlist);
    QStringList ids;
    qint64 index = 0;
    const bool read = members.forEachRow([&](const QELSQLiteStatement& row) {
        const QString id = QString::number(row.int64(mPid));
        ids.append(id);
        if (ordered) {
            PlaylistOrderPtr order = _createNewPlaylistOrderObject();
            order->containerPID = playlist.containerPID;
            order->persistentID = id;
            // The index follows physical_order from 0: members 7, 3, 9 give order 0 for "7", 1 for
            // "3" and 2 for "9".
            order->index = index++;
            order->relationshipTrack = store.firstTrackWithPersistentID(id);
        }
        return true;
    });
    // Rows that ended in an error add no tracks to the playlist, while any PlaylistOrder objects
    // already made stay in the store.
    if (!read)
        return false;
    // All member tracks are looked up in one call after the rows, by the persistent ids collected.
    playlist.addTracks(store.tracksWithPersistentIDs(ids));
    return true;
}
