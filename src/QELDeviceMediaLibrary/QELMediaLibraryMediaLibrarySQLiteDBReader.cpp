// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELMediaLibraryMediaLibrarySQLiteDBReader.h"

#include <algorithm>

#include <sqlite3.h>

#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QtEndian>

#include "DeviceTime.h"
#include "LocalizedStrings.h"
#include "Log.h"
#include "QELDeviceMediaLibrary.h"
#include "QELSQLiteDatabase.h"
#include "QELSQLiteHelper.h"
#include "QELSQLiteStatement.h"
#include "QELSQLiteStepBudget.h"
#include "StoredGenre.h"
#include "ThreadCheck.h"

namespace {

// Wraps the helper so the schema checks below can pass plain C string literals for the table and
// column names.
bool hasColumn(sqlite3* db, const char* table, const char* column)
{
    return QELSQLiteHelper::doesDatabaseContainTableWithColumnNamed(db, QString::fromLatin1(table),
                                                                    QString::fromLatin1(column));
}

// Chooses the artwork and video joins and the playlist warnings below; a true result only says
// that the name exists in the schema.
bool hasTable(sqlite3* db, const char* table)
{
    // A view a hostile file put in a table's place is read, and refused there.
    return QELSQLiteHelper::doesDatabaseContainTableOrView(db, QString::fromLatin1(table));
}

// Returns the text after the last dot of the file name. For example, "F12/ABCD.m4v" gives "m4v".
// Used only to mark videos by their extension.
QString suffixOf(const QString& path) { return QFileInfo(path).suffix(); }

// No real field comes near this: a longer text (a hostile or damaged row) is
// cut, with a mark, so one record cannot bring megabytes.
constexpr qsizetype kMaxFieldChars = 64 * 1024;

// Every text field of an item row goes through here. Under the cap the text comes back exactly as
// text() gave it, so a NULL column that text() returns as a null QString stays null for the isNull
// checks further down.
QString cappedText(const QELSQLiteStatement& row, int column)
{
    QString text = row.text(column);
    // For example, a 70,000-character field keeps its first 65,536 characters plus the one mark
    // character, 65,537 in all.
    if (text.size() > kMaxFieldChars) {
        text.truncate(kMaxFieldChars);
        text.append(QChar(0x2026));
    }
    return text;
}

// This is the item query for the fullest layout. itemQueryForDatabase edits it by exact text
// replacement, so fragments such as " ie.is_podcast,", " ie.year," and " FROM" must keep their
// spacing here, or the replace matches nothing and the column goes unchanged. Columns are later
// looked up by name, so their order is free. base_location and item_stats are inner joins.
const QString kBaseItemQuery = QStringLiteral(
    "SELECT i.item_pid, ie.title, ia.item_artist, a.album, g.genre, aa.album_artist, "
    "c.composer,i.track_number,"
    " ie.track_count, ie.is_compilation, ie.is_podcast, ie.is_itunes_u, ie.year, "
    "ie.total_time_ms,ie.media_kind,"
    "i.disc_number, ie.disc_count, ie.file_size, ie.bit_rate, ie.date_created, ie.description,"
    " ie.description_long, bl.path, ie.location, ie.artwork_cache_id, ist.date_played, "
    "ist.play_count_user,"
    " ist.user_rating FROM item i JOIN item_extra ie ON i.item_pid=ie.item_pid  LEFT OUTER JOIN "
    "album_artist aa"
    " ON aa.album_artist_pid=i.album_artist_pid LEFT OUTER JOIN item_artist ia ON"
    " ia.item_artist_pid=i.item_artist_pid LEFT OUTER JOIN album a ON i.album_pid=a.album_pid LEFT "
    "OUTER JOIN"
    " genre g ON i.genre_id=g.genre_id LEFT OUTER JOIN composer c ON c.composer_pid=i.composer_pid "
    "JOIN"
    " base_location bl ON i.base_location_id=bl.base_location_id JOIN item_stats ist ON "
    "ist.item_pid=i.item_pid ");

// The positions in the store of the tracks of each item_pid, from tracks
// whose persistentID is the decimal text of their item_pid.
class TracksByPid {
public:
    // Links positions into one chain per pid. m_first holds a pid's lowest position and m_next[i]
    // holds the next position with the same pid, or -1. For example, pids [5, 7, 5] walked from
    // the end give first[5]=2, then first[7]=1, then at i=0 next[0]=2 and first[5]=0, so the chain
    // for 5 is 0→2. Tracks whose persistentID does not parse as a number join no chain.
    explicit TracksByPid(const std::vector<TrackDetailPtr>& tracks)
        : m_next(tracks.size(), -1)
    {
        m_first.reserve(static_cast<qsizetype>(tracks.size()));
        // Backwards, so that each chain runs in store order from the first.
        for (size_t i = tracks.size(); i-- > 0;) {
            bool ok = false;
            const qint64 pid = tracks[i]->persistentID.toLongLong(&ok);
            if (!ok)
                continue;
            const int position = static_cast<int>(i);
            auto it = m_first.find(pid);
            if (it == m_first.end()) {
                m_first.insert(pid, position);
            } else {
                m_next[i] = *it;
                *it = position;
            }
        }
    }
    // The first track with this pid, or -1.
    int first(qint64 pid) const { return m_first.value(pid, -1); }
    // Appends `first` and every later track with the same pid.
    void appendAll(int first, std::vector<int>& positions) const
    {
        // The walk ends at the -1 that every chain ends with.
        for (int p = first; p >= 0; p = m_next[static_cast<size_t>(p)])
            positions.push_back(p);
    }

private:
    // Maps each pid to the lowest store position that carries it.
    QHash<qint64, int> m_first;
    // Has one entry per track, in store order. It holds the next position with the same pid, or
    // -1.
    std::vector<int> m_next;
};

} // namespace

// Adapts the base query to this file's tables and columns, in a fixed order of text edits. It
// reports through groupsByArtwork, which may be null, whether it appended GROUP BY i.item_pid.
// QString::replace changes every match, and the query holds exactly one " FROM" at each step, so
// each added column lands just before it.
QString QELMediaLibraryMediaLibrarySQLiteDBReader::itemQueryForDatabase(sqlite3* db,
                                                                        bool* groupsByArtwork)
{
    QString query = kBaseItemQuery;
    // If item_extra lacks the flag, it is taken from item. If neither table has it, the column is
    // replaced by a single space, which keeps its neighbours apart: " ie.is_compilation,
    // ie.is_podcast, ie.is_itunes_u," becomes " ie.is_compilation,  ie.is_itunes_u,".
    if (!hasColumn(db, "item_extra", "is_podcast"))
        query.replace(QStringLiteral(" ie.is_podcast,"),
                      hasColumn(db, "item", "is_podcast") ? QStringLiteral(" i.is_podcast,")
                                                          : QStringLiteral(" "));
    if (!hasColumn(db, "item_extra", "is_itunes_u"))
        query.replace(QStringLiteral(" ie.is_itunes_u,"),
                      hasColumn(db, "item", "is_itunes_u") ? QStringLiteral(" i.is_itunes_u,")
                                                           : QStringLiteral(" "));
    // The audiobook flag goes in right after the year. It is the one optional column that
    // readMediaLibrary checks for before reading.
    if (hasColumn(db, "item_extra", "is_audible_audio_book"))
        query.replace(QStringLiteral(" ie.year,"),
                      QStringLiteral(" ie.year, ie.is_audible_audio_book, "));
    // Bit rate is read from item_playback when that table has it. The join is left outer, so an
    // item without a playback row keeps its row with a NULL bit rate.
    if (hasColumn(db, "item_playback", "bit_rate")) {
        query.replace(QStringLiteral(" ie.bit_rate,"), QStringLiteral(" ip.bit_rate,"));
        query.append(QStringLiteral(" LEFT OUTER JOIN item_playback ip ON ip.item_pid=i.item_pid"));
    }
    // The leading comma goes with the column, because it sits in the middle of the list.
    if (!hasColumn(db, "item_extra", "artwork_cache_id"))
        query.replace(QStringLiteral(", ie.artwork_cache_id"), QString());
    // Both artwork schemes join under the alias "art" and select the same
    // column; a database that has both would not prepare, so the newer
    // artwork_token scheme is the only one used when its tables are there.
    const bool tokenArtwork = hasTable(db, "artwork_token") && hasTable(db, "best_artwork_token")
        && hasTable(db, "artwork");
    // Holds only when the token scheme is absent, so at most one of the two artwork joins is ever
    // added.
    const bool itemArtwork =
        !tokenArtwork && hasTable(db, "item_artwork") && hasTable(db, "artwork");
    if (itemArtwork) {
        // An item may have several item_artwork rows or none. The group is the
        // item's own id, and max() both skips the NULL of a missing artwork row
        // and, in SQLite, takes the other columns from the row it picks.
        query.replace(QStringLiteral(" FROM"),
                      QStringLiteral(", max(art.relative_path) AS artwork_relative_path FROM"));
        // The GROUP BY that this join needs is appended after every other join, at the end.
        query.append(QStringLiteral(
            " LEFT OUTER JOIN item_artwork iart ON iart.item_pid=i.item_pid LEFT OUTER JOIN"
            " artwork art ON art.artwork_token = iart.best_artwork_token "));
    }
    // When item_extra lacks date_created, the result column is named date_added. That is why
    // readMediaLibrary looks up both names and falls back from one to the other.
    if (!hasColumn(db, "item_extra", "is_compilation"))
        query.replace(QStringLiteral("ie.is_compilation"), QStringLiteral("i.is_compilation"));
    if (!hasColumn(db, "item_extra", "date_created"))
        query.replace(QStringLiteral("ie.date_created"), QStringLiteral("i.date_added"));
    // The protection flag and feed URL come from item_store through a left join, so items without
    // a store row stay in the result.
    if (hasColumn(db, "item_store", "is_protected")) {
        query.replace(QStringLiteral(" FROM"),
                      QStringLiteral(", store.is_protected, store.feed_url FROM "));
        query.append(
            QStringLiteral(" LEFT OUTER JOIN item_store store ON store.item_pid=i.item_pid "));
    }
    if (tokenArtwork) {
        // The best_artwork_token rows are limited to artwork_type 1. Because it is a left join,
        // items without such a row get a NULL artwork_relative_path.
        query.replace(QStringLiteral(" FROM"),
                      QStringLiteral(", art.relative_path AS artwork_relative_path FROM "));
        query.append(QStringLiteral(
            " LEFT OUTER JOIN best_artwork_token bat ON i.item_pid=bat.entity_pid AND"
            " bat.artwork_type ==1 LEFT OUTER JOIN artwork art ON"
            " bat.available_artwork_token=art.artwork_token "));
    }
    // A left join: where only videos have an item_video row, an inner join
    // would drop every other track.
    if (hasTable(db, "item_video")) {
        query.replace(QStringLiteral(" FROM"), QStringLiteral(", iv.season_number FROM "));
        query.append(QStringLiteral(" LEFT OUTER JOIN item_video iv ON iv.item_pid=i.item_pid "));
    }
    // This is appended last because SQL needs every join before GROUP BY.
    if (itemArtwork)
        query.append(QStringLiteral(" GROUP BY i.item_pid"));
    // The pointer is optional; readMediaLibrary passes none.
    if (groupsByArtwork)
        *groupsByArtwork = itemArtwork;
    return query;
}

// Does the whole read off the GUI thread. It checks the file, opens it read-only with the step
// budget, reads the location kinds, refuses an oversized library, turns each item row into a track
// while the store saves them, then reads playlists and saves the store. It returns false on any
// failure. A missing directory or file, an open failing with SQLITE_CANTOPEN, and a failed save
// return without a read-complete event; the other failures send a failed one.
bool QELMediaLibraryMediaLibrarySQLiteDBReader::readMediaLibrary()
{
    assertNotOnGuiThread();
    qCInfo(lcOrvane) << "Using QELMediaLibraryMediaLibrarySQLiteDBReader";
    _fireReadProgressEventWithInfo(L("LOADINGLIBRARIES"));
    if (_libraryDirectory.isEmpty()) {
        qCWarning(lcOrvane)
            << "QELMediaLibraryMediaLibrarySQLiteDBReader: _libraryDirectory = nill";
        return false;
    }
    _fireReadProgressEventWithInfo(L("OPENINGLIBRARYFILES"));
    // m_filePath is taken relative to the library directory.
    const QString dbPath = _libraryDirectory + QLatin1Char('/') + m_filePath;
    if (m_filePath.isEmpty() || !QFileInfo(dbPath).isFile()) {
        qCWarning(lcOrvane).noquote()
            << QStringLiteral(
                   "QELMediaLibraryMediaLibrarySQLiteDBReader : dbLibrarypath %1 not exist")
                   .arg(dbPath);
        noteFailure(QStringLiteral("the file is not there"));
        return false;
    }
    int openCode = 0;
    QString openError;
    QELSQLiteDatabase database =
        QELSQLiteDatabase::openCopyReadOnly(dbPath, &openError, &openCode, m_stepBudget);
    if (!database.isOpen()) {
        qCWarning(lcOrvane).noquote()
            << QStringLiteral(
                   "QELMediaLibraryMediaLibrarySQLiteDBReader : open Sqlite Db Fail with code %1")
                   .arg(openCode)
            << openError;
        noteFailure(QStringLiteral("not a readable SQLite database (%1)").arg(openError));
        // A file that is there but holds no readable database fails as its
        // first query would, with the read's failure sent.
        if (openCode != SQLITE_CANTOPEN)
            _fireReadCompleteEventWithSuccessAndErrorInformation(
                false, QStringLiteral("SQLiteDBRead return code error : %1").arg(openCode));
        return false;
    }
    // The raw handle is shared by the schema checks, the statements and readPlaylists. It stays
    // valid while database is open, until the close near the end.
    sqlite3* db = database.handle();
    _fireReadProgressEventWithInfo(L("READINGMEDIALIBRARY"));

    // A query that does not prepare, or rows that end in an error (a damaged
    // page), fail the read rather than show a library with gaps.
    auto failRead = [this, &database](int code, const QString& reason = QString()) {
        const QString why = reason.isEmpty() ? database.lastError() : reason;
        qCWarning(lcOrvane).noquote()
            << QStringLiteral(
                   "QELMediaLibraryMediaLibrarySQLiteDBReader : Sqlite DB read error code : %1")
                   .arg(code)
            << why;
        // "no such table: item", "no such column: …", "database disk image is malformed"
        noteFailure(why);
        _fireReadCompleteEventWithSuccessAndErrorInformation(
            false, QStringLiteral("SQLiteDBRead return code error : %1").arg(code));
        return false;
    };

    // _kinds is cleared only when the table exists; otherwise it keeps whatever it held. A NULL
    // kind is stored as the text "(null)".
    if (QELSQLiteHelper::doesDatabaseContainTable(db, QStringLiteral("location_kind_map"))) {
        _kinds.clear();
        QELSQLiteStatement kinds(db, QStringLiteral("SELECT kind from location_kind_map"));
        const bool read = kinds.forEachRow([this](const QELSQLiteStatement& row) {
            _kinds.insert(row.text(0).isNull() ? QStringLiteral("(null)") : row.text(0));
            return true;
        });
        if (!read)
            return failRead(kinds.lastStepCode(), kinds.errorMessage());
    }

    {
        // Every track becomes an object in memory: a library far beyond any
        // real one is refused with its size, not read until memory runs out.
        QString countError;
        // A negative count is taken as a failure to count. A count above m_maxTracks refuses the
        // read before any track is made.
        const qint64 items =
            QELSQLiteHelper::countRows(db, QStringLiteral("item"), m_maxTracks, &countError);
        if (items < 0) {
            const QString why =
                QStringLiteral("the items could not be counted: %1").arg(countError);
            qCWarning(lcOrvane).noquote() << "QELMediaLibraryMediaLibrarySQLiteDBReader :" << why;
            noteFailure(why);
            _fireReadCompleteEventWithSuccessAndErrorInformation(false, why);
            return false;
        }
        if (items > m_maxTracks) {
            const QString why = QStringLiteral("the library holds more than %1 items, the most "
                                               "this program reads: it is too large")
                                    .arg(m_maxTracks);
            qCWarning(lcOrvane).noquote() << "QELMediaLibraryMediaLibrarySQLiteDBReader :" << why;
            noteFailure(why);
            _fireReadCompleteEventWithSuccessAndErrorInformation(false, why);
            return false;
        }
    }
    // The query is built once. The artwork check below only warns; it never changes the query.
    const QString query = itemQueryForDatabase(db);
    {
        // The artwork tables come as a set: one there without the others is
        // a layout this reader does not know, and the artwork goes unread.
        const bool tokens = hasTable(db, "artwork_token");
        const bool itemArtwork = hasTable(db, "item_artwork");
        QStringList missing;
        if (tokens && !hasTable(db, "best_artwork_token"))
            missing << QStringLiteral("best_artwork_token");
        // For example, if artwork_token is present and both best_artwork_token and artwork are
        // absent, the warning names "best_artwork_token, artwork" and the tracks are read without
        // artwork.
        if ((tokens || itemArtwork) && !hasTable(db, "artwork"))
            missing << QStringLiteral("artwork");
        if (!missing.isEmpty())
            noteWarning(QStringLiteral("the artwork could not be read: no such table: %1")
                            .arg(missing.join(QStringLiteral(", "))));
    }
    QELSQLiteStatement items(db, query);
    // prepareCode gives the code, and failRead takes the message from the database.
    if (!items.isPrepared())
        return failRead(items.prepareCode());
    std::shared_ptr<QELMediaStore> store = managedObjectContext();
    // Decides, once for every row, between an artwork path and a numeric artwork cache id.
    const bool hasArtworkPath = items.hasColumn(QStringLiteral("artwork_relative_path"));
    // Indices are looked up by name once, because itemQueryForDatabase adds, drops and moves
    // columns for each file.
    const int cPid = items.columnIndex(QStringLiteral("item_pid"));
    const int cKind = items.columnIndex(QStringLiteral("media_kind"));
    const int cBase = items.columnIndex(QStringLiteral("path"));
    const int cLocation = items.columnIndex(QStringLiteral("location"));
    const int cAudiobook = items.columnIndex(QStringLiteral("is_audible_audio_book"));
    const int cPodcast = items.columnIndex(QStringLiteral("is_podcast"));
    const int cITunesU = items.columnIndex(QStringLiteral("is_itunes_u"));
    const int cItemArtist = items.columnIndex(QStringLiteral("item_artist"));
    const int cAlbumArtist = items.columnIndex(QStringLiteral("album_artist"));
    const int cTime = items.columnIndex(QStringLiteral("total_time_ms"));
    const int cTrackNumber = items.columnIndex(QStringLiteral("track_number"));
    const int cTrackCount = items.columnIndex(QStringLiteral("track_count"));
    const int cDiscNumber = items.columnIndex(QStringLiteral("disc_number"));
    const int cDiscCount = items.columnIndex(QStringLiteral("disc_count"));
    const int cYear = items.columnIndex(QStringLiteral("year"));
    const int cSeason = items.columnIndex(QStringLiteral("season_number"));
    const int cFileSize = items.columnIndex(QStringLiteral("file_size"));
    const int cBitRate = items.columnIndex(QStringLiteral("bit_rate"));
    const int cRating = items.columnIndex(QStringLiteral("user_rating"));
    const int cPlays = items.columnIndex(QStringLiteral("play_count_user"));
    const int cTitle = items.columnIndex(QStringLiteral("title"));
    const int cAlbum = items.columnIndex(QStringLiteral("album"));
    const int cGenre = items.columnIndex(QStringLiteral("genre"));
    const int cComposer = items.columnIndex(QStringLiteral("composer"));
    const int cDescription = items.columnIndex(QStringLiteral("description"));
    const int cDescriptionLong = items.columnIndex(QStringLiteral("description_long"));
    const int cProtected = items.columnIndex(QStringLiteral("is_protected"));
    const int cArtworkCache = items.columnIndex(QStringLiteral("artwork_cache_id"));
    const int cArtworkPath = items.columnIndex(QStringLiteral("artwork_relative_path"));
    const int cCreated = items.columnIndex(QStringLiteral("date_created"));
    const int cAdded = items.columnIndex(QStringLiteral("date_added"));
    const int cPlayed = items.columnIndex(QStringLiteral("date_played"));
    const int cFeed = items.columnIndex(QStringLiteral("feed_url"));

    // Artists, albums, genres and composers repeat across a library's items:
    // each track shares one copy of each text rather than holding its own
    // (a library of a million items otherwise holds five million of them).
    QSet<QString> sharedTexts;
    // QSet::insert returns an iterator to the element the set holds, so equal texts come back as
    // copies of one stored string. Empty and null texts skip the set, so a NULL artist stays null
    // for the fallbacks below.
    const auto shared = [&sharedTexts](const QString& text) {
        return text.isEmpty() ? text : *sharedTexts.insert(text);
    };
    qint64 itemsRead = 0;
    // The store writes the tracks on a thread of its own as they are read;
    // a read that fails stops it.
    store->startSavingTracks();
    // The unique_ptr does not own the store. Its deleter only calls stopSavingTracks, so saving
    // stops however readMediaLibrary returns, after the final save and event on success.
    const std::unique_ptr<QELMediaStore, void (*)(QELMediaStore*)> stopSaving(
        store.get(), [](QELMediaStore* s) { s->stopSavingTracks(); });
    const bool allItems = items.forEachRow([&](const QELSQLiteStatement&) {
        if (cancelRead())
            return false;
        // Every track made so far is complete.
        if (itemsRead % 4096 == 0)
            store->publishTracks();
        ++itemsRead;
        TrackDetailPtr track = _createNewTrackDetailObject();
        TrackDetail& t = *track;
        // The decimal text of item_pid is what readPlaylists' TracksByPid parses back into a
        // number to find each playlist's tracks.
        t.persistentID = QString::number(items.int64(cPid));
        const qint64 kind = items.int64(cKind);
        t.mediaKind = kind;

        const QString base = cappedText(items, cBase);
        const QString location = cappedText(items, cLocation);
        // For example, base "Media" and location "F12/ABCD.mp3" give "Media/F12/ABCD.mp3". An
        // empty base leaves only the location, with no leading slash.
        QString path = QLatin1String("");
        if (!base.isEmpty())
            path.append(base);
        if (!location.isEmpty()) {
            if (!path.isEmpty())
                path.append(QLatin1Char('/'));
            path.append(location);
        }
        // An empty location or a path containing "CloudAssets" sets isICloudStreaming. ".m4p" is
        // matched anywhere in the path, not only as the suffix.
        if (location.isEmpty())
            t.isICloudStreaming = true;
        t.path = path;
        if (path.contains(QLatin1String("CloudAssets")))
            t.isICloudStreaming = true;
        if (path.contains(QLatin1String(".m4p")))
            t.trackProtection = 1;
        // A kind of 0 keeps only the id, kind and path set so far. The row is still counted in
        // itemsRead.
        if (kind == 0)
            return true;

        const QString extension = suffixOf(path);
        // Either one of these kind values or one of the three extensions marks video.
        if (kind == 2 || kind == 6 || kind == 32 || kind == 64 || kind == 96 || kind == 1024
            || extension == QLatin1String("m4v") || extension == QLatin1String("mov")
            || extension == QLatin1String("mp4"))
            t.hasVideo = true;
        if (kind == 4 || kind == 6)
            t.isPodcast = true;
        if (kind == 64)
            t.isTVShow = true;
        if (kind == 1024)
            t.isHomeVideo = true;
        if (cAudiobook >= 0 && items.int64(cAudiobook) == 1)
            t.isAudiobook = true;
        // The item's own flag can add podcast status to what the kind gave.
        if (items.int64(cPodcast) == 1)
            t.isPodcast = true;
        // is_itunes_u wins over every podcast source above and clears isPodcast. isITunesU is set
        // on every track that reaches here, while isPodcast only gets a value here or from the
        // flags above.
        if (items.int64(cITunesU) == 1) {
            t.isITunesU = true;
            t.isPodcast = false;
        } else {
            t.isITunesU = false;
        }

        const QString itemArtist = shared(cappedText(items, cItemArtist));
        const QString albumArtist = shared(cappedText(items, cAlbumArtist));
        // Each artist field takes its own column first and the other column only when its own is
        // NULL. An empty but non-null item artist still wins over the album artist.
        if (!itemArtist.isNull())
            t.artist = itemArtist;
        else if (!albumArtist.isNull())
            t.artist = albumArtist;
        if (!albumArtist.isNull())
            t.album_artist = albumArtist;
        else if (!itemArtist.isNull())
            t.album_artist = itemArtist;

        // 64-bit: files of videos pass 2 GiB, and ids and times are 64-bit too.
        t.duration = items.int64(cTime);
        // These read through int64 whatever each column holds.
        t.trackNumber = items.int64(cTrackNumber);
        t.trackCount = items.int64(cTrackCount);
        t.discNumber = items.int64(cDiscNumber);
        t.discCount = items.int64(cDiscCount);
        t.year = items.int64(cYear);
        t.seasonNumber = items.int64(cSeason);
        t.fileSize = items.int64(cFileSize);
        t.bitRate = items.int64(cBitRate);
        t.userRating = items.int64(cRating);
        t.playCount = items.int64(cPlays);

        t.trackName = cappedText(items, cTitle);
        t.album = shared(cappedText(items, cAlbum));
        // The genre goes through StoredGenre::name before it is shared, so equal results share one
        // copy.
        t.genre = shared(StoredGenre::name(cappedText(items, cGenre)));
        t.composer = shared(cappedText(items, cComposer));
        t.descriptionShort = cappedText(items, cDescription);
        t.descriptionLong = cappedText(items, cDescriptionLong);

        // Only the value 2 sets isAppleMusic; other values and NULL leave it as created.
        if (items.int64(cProtected) == 2)
            t.isAppleMusic = true;

        // Without an artwork path column, the cache id is trimmed and parsed. A NULL or
        // non-numeric id leaves artworkId unset.
        if (!hasArtworkPath) {
            const QString cacheID = cappedText(items, cArtworkCache);
            bool ok = false;
            const qint64 artworkID = cacheID.trimmed().toLongLong(&ok);
            if (!cacheID.isNull() && ok)
                t.artworkId = artworkID;
        } else {
            // A non-null relative path gets the fixed Originals folder prefix. For example,
            // "ab/cd.jpg" ends in ".../Artwork/Originals/ab/cd.jpg".
            const QString relative = cappedText(items, cArtworkPath);
            if (!relative.isNull())
                t.artworkPath =
                    QStringLiteral("iTunes_Control/iTunes/Artwork/Originals/%1").arg(relative);
        }

        // 0 or a few seconds after 2001 is a time never set, shown blank.
        t.dateCreated = DeviceTime::knownReferenceDate(double(items.int64(cCreated)));
        // With the base query's date_created renamed to date_added, only this fallback finds the
        // date.
        if (!t.dateCreated.isValid())
            t.dateCreated = DeviceTime::knownReferenceDate(double(items.int64(cAdded)));
        t.datePlayed = DeviceTime::knownReferenceDate(double(items.int64(cPlayed)));

        // A feed is read only when isPodcast has a value: when kind or a flag set it true, or when
        // is_itunes_u cleared it to false.
        if (t.isPodcast.has_value()) {
            const QString feed = cappedText(items, cFeed);
            if (!feed.isEmpty())
                t.podcastShowURL = feed;
        }
        return true;
    });
    // The code and message come from the statement, where the row loop stopped.
    if (!allItems)
        return failRead(items.lastStepCode(), items.errorMessage());
    // The item statement is ended before the count and the playlist queries run on the same
    // handle.
    items.finalize();
    {
        // The base query joins base_location and item_stats without OUTER:
        // note when that leaves items out.
        const qint64 items = QELSQLiteHelper::countRows(db, QStringLiteral("item"), m_maxTracks);
        if (items >= 0 && items != itemsRead && !cancelRead())
            qCInfo(lcOrvane) << "MediaLibrary item query returned" << itemsRead << "of" << items
                             << "items";
    }

    // readPlaylists sends its own failed read-complete event, so this path adds none.
    if (!readPlaylists(db))
        return false;

    // The store is saved only after both tracks and playlists are read. A failed save notes the
    // failure and returns without a read-complete event.
    QString error;
    if (!store->save(&error)) {
        qCWarning(lcOrvane).noquote()
            << QStringLiteral(
                   "QELMediaLibraryMediaLibrarySQLiteDBReader : managedObjectContextSave error %1")
                   .arg(error);
        noteFailure(QStringLiteral("the media store could not be saved: %1").arg(error));
        return false;
    }
    database.close();
    _fireReadCompleteEventWithSuccessAndErrorInformation(true, QString());
    return true;
}

// Reads the containers into playlists after the tracks exist. It skips hidden, ignored, folder,
// some dynamic and primary containers. Each playlist gets its icon, its tracks from the pid blob,
// and, when sorted, one order entry per blob entry. It fails the read on unreadable tables or row
// errors, but returns true when there are no playlist tables or the read is cancelled before the
// rows.
bool QELMediaLibraryMediaLibrarySQLiteDBReader::readPlaylists(sqlite3* db)
{
    std::shared_ptr<QELMediaStore> store = managedObjectContext();
    _fireReadProgressEventWithInfo(L("Reading playlists"));

    QString primaryContainer;
    {
        // The primary container pid is kept as text, to compare with each container_pid read as
        // text. If db_info has no row, it stays null and no container is skipped as primary.
        QELSQLiteStatement info(db, QStringLiteral("SELECT primary_container_pid FROM db_info"));
        if (info.step() && info.hasColumn(QStringLiteral("primary_container_pid")))
            primaryContainer = info.text(QStringLiteral("primary_container_pid"));
        // Unread, the master playlist would list as one of the user's. A
        // library without the table has no master playlist to leave out.
        if (info.lacksSchema() && hasTable(db, "container"))
            noteWarning(QStringLiteral("the library's own playlist could not be told from the "
                                       "others, and is listed with them: %1")
                            .arg(info.errorMessage()));
        // A missing db_info only warns. A step error, or a prepare error other than a missing
        // schema, fails the read.
        if (info.failed() || (!info.isPrepared() && !info.lacksSchema())) {
            qCWarning(lcOrvane).noquote()
                << QStringLiteral(
                       "QELMediaLibraryMediaLibrarySQLiteDBReader : db_info read error code : %1")
                       .arg(info.lastStepCode())
                << info.errorMessage();
            noteFailure(
                QStringLiteral("the db_info table could not be read: %1").arg(info.errorMessage()));
            _fireReadCompleteEventWithSuccessAndErrorInformation(
                false,
                QStringLiteral("SQLiteDBRead return code error : %1").arg(info.lastStepCode()));
            return false;
        }
    }

    // The query is built from its end. Optional columns are prepended before c.name, and "SELECT "
    // last. With every option present it begins "SELECT a.relative_path AS artwork_relative_path,
    // c.play_order, c.contained_media_type, c.name". The inner join leaves out containers without
    // a container_items row.
    QString query = QStringLiteral(
        "c.name, c.container_pid, c.is_hidden, c.smart_is_genius, c.smart_is_dynamic, "
        "c.smart_is_folder,"
        " c.smart_is_limited, c.smart_limit_value, c.is_ignored_syncing, c.distinguished_kind,"
        " length(ci.item_pid_data) AS data_length, ci.item_pid_data FROM container c INNER JOIN "
        "container_items ci"
        " ON c.container_pid=ci.container_pid");
    if (hasColumn(db, "container", "contained_media_type"))
        query.prepend(QStringLiteral("c.contained_media_type, "));
    if (hasColumn(db, "container", "play_order"))
        query.prepend(QStringLiteral("c.play_order, "));
    // This join needs only artwork_token and artwork, unlike the item query's token scheme.
    if (hasTable(db, "artwork_token") && hasTable(db, "artwork")) {
        query.prepend(QStringLiteral("a.relative_path AS artwork_relative_path, "));
        query.append(QStringLiteral(
            " LEFT JOIN artwork_token at ON c.container_pid=at.entity_pid LEFT JOIN artwork a"
            " ON at.artwork_token=a.artwork_token"));
    }
    query.prepend(QStringLiteral("SELECT "));

    QELSQLiteStatement containers(db, query);
    // A library without playlist tables has no playlists; one whose tables
    // cannot be read (a view of a function the file may not run) fails the
    // read rather than show the library without its playlists.
    if (!containers.isPrepared() && !containers.lacksSchema()) {
        qCWarning(lcOrvane).noquote()
            << "MediaLibrary: the playlists could not be read:" << containers.errorMessage();
        noteFailure(
            QStringLiteral("the playlists could not be read: %1").arg(containers.errorMessage()));
        // An empty playlist name is sent before returning, as at the normal end.
        _firePlaylistName(QStringLiteral(""));
        _fireReadCompleteEventWithSuccessAndErrorInformation(
            false,
            QStringLiteral("SQLiteDBRead return code error : %1").arg(containers.prepareCode()));
        return false;
    }
    // Older libraries have no playlist tables; one that has either table but
    // cannot be read (a table or column gone or renamed) holds playlists.
    if (!containers.isPrepared() && (hasTable(db, "container") || hasTable(db, "container_items")))
        noteWarning(
            QStringLiteral("the playlists could not be read: %1").arg(containers.errorMessage()));
    // A read cancelled by now skips the playlists and still returns true, so readMediaLibrary goes
    // on to save.
    if (containers.isPrepared() && !cancelRead()) {
        const bool hasMediaType = containers.hasColumn(QStringLiteral("contained_media_type"));
        const bool hasPlayOrder = containers.hasColumn(QStringLiteral("play_order"));
        const bool hasArtwork = containers.hasColumn(QStringLiteral("artwork_relative_path"));
        // The artwork join can repeat a container's row: each container is
        // made once, by its id. Playlists that merely share a name all stay.
        QSet<QString> seenContainers;
        // Every track of the store came from this read's item rows, its
        // persistentID the text of its item_pid: playlists look their items
        // up by the number, without making and hashing its text.
        const std::vector<TrackDetailPtr>& tracks = store->tracks();
        // Built once, from the store's tracks as this point, and shared by every container row.
        const TracksByPid tracksByPid(tracks);
        // Reused across rows so its capacity carries over; it is cleared for each playlist.
        std::vector<int> members;
        const bool read = containers.forEachRow([&](const QELSQLiteStatement&) {
            if (cancelRead())
                return false;
            // Ignored, hidden and folder containers make no playlist.
            if (containers.int64(QStringLiteral("is_ignored_syncing")) == 1
                || containers.int64(QStringLiteral("is_hidden")) == 1
                || containers.int64(QStringLiteral("smart_is_folder")) == 1)
                return true;
            // Without the media type column, every dynamic smart container is skipped. With it,
            // only those whose type has a bit of 0x2044 set are skipped.
            if (containers.int64(QStringLiteral("smart_is_dynamic")) == 1
                && (!hasMediaType
                    || (containers.int64(QStringLiteral("contained_media_type")) & 0x2044) != 0))
                return true;
            const QString containerPID = containers.text(QStringLiteral("container_pid"));
            // A null primary pid, from a missing or empty db_info, matches nothing.
            if (!primaryContainer.isNull() && containerPID == primaryContainer)
                return true;
            if (seenContainers.contains(containerPID)) {
                qCDebug(lcOrvane) << "Container" << containerPID << "listed again; first row kept";
                return true;
            }
            seenContainers.insert(containerPID);

            PlaylistPtr playlist = _createNewPlaylistObject();
            playlist->containerPID = containerPID;
            playlist->name = containers.text(QStringLiteral("name"));
            _firePlaylistName(playlist->name.isNull() ? QStringLiteral("") : playlist->name);

            // Later assignments win. The default is cat_playlist, then genius, then dynamic, then
            // the distinguished kind. For example, a dynamic container with distinguished_kind 11
            // gets cat_podcast.
            QString icon;
            if (containers.int64(QStringLiteral("smart_is_genius")) == 1) {
                playlist->smartIsGenius = true;
                icon = QStringLiteral("cat_genius_selection");
            }
            if (containers.int64(QStringLiteral("smart_is_dynamic")) == 1) {
                playlist->smartIsDynamic = true;
                icon = QStringLiteral("cat_smart_playlist");
            }
            // This holds only when the play_order column exists and its value is 7, for a dynamic,
            // genius or mix playlist.
            if ((isYes(playlist->smartIsDynamic) || isYes(playlist->smartIsGenius)
                 || isYes(playlist->smartIsMix))
                && hasPlayOrder && containers.int64(QStringLiteral("play_order")) == 7)
                playlist->doesSmartRequireSorting = true;
            const qint64 distinguished = containers.int64(QStringLiteral("distinguished_kind"));
            playlist->distinguishedKind = distinguished;
            if (distinguished == 34) {
                icon = QStringLiteral("cat_itunesu");
            } else if (distinguished == 20) {
                icon = QStringLiteral("cat_shopping_bag");
                playlist->isLibraryType = true;
                playlist->sortName = QStringLiteral("Purchased");
            } else if (distinguished == 11) {
                icon = QStringLiteral("cat_podcast");
                playlist->isLibraryType = true;
                playlist->sortName = QStringLiteral("Podcast");
            }
            if (icon.isEmpty())
                icon = QStringLiteral("cat_playlist");
            setPlaylistIcon(*playlist, icon);

            // The blob is read as 8-byte little-endian pids, capped at kMaxTracks. Trailing bytes
            // short of 8 are dropped: 20 bytes give 2 pids.
            const qint64 dataLength = containers.int64(QStringLiteral("data_length"));
            if (dataLength > 0) {
                const QByteArray data =
                    containers.blob(containers.columnIndex(QStringLiteral("item_pid_data")));
                const qsizetype count = std::min<qsizetype>(data.size() / 8, qsizetype(kMaxTracks));
                // A sorted playlist gets one order entry per blob entry, with index i, even for a
                // pid with no track. Members, by contrast, collect every track that shares a
                // listed pid.
                const bool ordered = QELDeviceMediaLibrary::isPlaylistsToBeSorted(*playlist);
                members.clear();
                for (qsizetype i = 0; i < count; ++i) {
                    const qint64 pid = qFromLittleEndian<qint64>(data.constData() + 8 * i);
                    const int first = tracksByPid.first(pid);
                    if (first >= 0)
                        tracksByPid.appendAll(first, members);
                    if (ordered) {
                        PlaylistOrderPtr order = _createNewPlaylistOrderObject();
                        order->index = i;
                        order->containerPID = playlist->containerPID;
                        if (first >= 0) {
                            // The track's id is this number's text: one copy serves both.
                            order->relationshipTrack = tracks[static_cast<size_t>(first)];
                            order->persistentID = order->relationshipTrack->persistentID;
                        } else {
                            // No track has this pid, so the order keeps only the number's text,
                            // with no track linked.
                            order->persistentID = QString::number(pid);
                        }
                    }
                }
                // In store order, each track once, as the playlist's set of tracks.
                std::sort(members.begin(), members.end());
                members.erase(std::unique(members.begin(), members.end()), members.end());
                QList<TrackDetailPtr> memberTracks;
                memberTracks.reserve(static_cast<qsizetype>(members.size()));
                for (int position : members)
                    memberTracks.append(tracks[static_cast<size_t>(position)]);
                playlist->addTracks(memberTracks);
            }
            if (hasArtwork)
                playlist->playlistImageRelativePath =
                    containers.text(QStringLiteral("artwork_relative_path"));
            // A playlist left with no tracks, whether from an empty blob or no known pids, is
            // passed to store->deletePlaylist.
            if (playlist->tracks().isEmpty())
                store->deletePlaylist(playlist);
            return true;
        });
        if (!read) {
            qCWarning(lcOrvane).noquote()
                << QStringLiteral("QELMediaLibraryMediaLibrarySQLiteDBReader : playlist rows ended "
                                  "with code %1")
                       .arg(containers.lastStepCode())
                << containers.errorMessage();
            // A cancelled read skips the failure note but still sends the failed read-complete
            // event and returns false.
            if (!cancelRead())
                noteFailure(QStringLiteral("the playlists could not be read: %1")
                                .arg(containers.errorMessage()));
            _firePlaylistName(QStringLiteral(""));
            _fireReadCompleteEventWithSuccessAndErrorInformation(
                false,
                QStringLiteral("SQLiteDBRead return code error : %1")
                    .arg(containers.lastStepCode()));
            return false;
        }
    }
    // The empty name is sent to end the progress display of playlist names.
    _firePlaylistName(QStringLiteral(""));
    return true;
}
