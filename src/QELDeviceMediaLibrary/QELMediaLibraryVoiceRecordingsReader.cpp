// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELMediaLibraryVoiceRecordingsReader.h"

#include <QFileInfo>
#include <QLocale>

#include "DeviceTime.h"
#include "LocaleTime.h"
#include "Log.h"
#include "QELMediaLibraryReader.h"
#include "QELSQLiteDatabase.h"
#include "QELSQLiteHelper.h"
#include "QELSQLiteStatement.h"
#include "ThreadCheck.h"

bool QELMediaLibraryVoiceRecordingsReader::readRecordingsFromLocalPathIntoMediaLibrary(
    const QString& path, QELMediaLibraryReader* reader, QString* damage)
{
    assertNotOnGuiThread();
    if (damage)
        damage->clear();
    if (!QFileInfo(path).isFile() || !reader || !reader->managedObjectContext())
        return false;
    auto damaged = [damage](const QString& why) {
        qCWarning(lcOrvane).noquote() << "Voice memos:" << why;
        if (damage)
            *damage = why;
        return false;
    };
    QString error;
    QELSQLiteDatabase database = QELSQLiteDatabase::openCopyReadOnly(path, &error);
    if (!database.isOpen()) {
        // The reason without the copy's path ("Cannot read <path>: ..."),
        // which names a scratch file, not the device's.
        const QString after = path + QStringLiteral(": ");
        const qsizetype at = error.indexOf(after);
        return damaged(QStringLiteral("the voice memos could not be read: %1")
                           .arg(at >= 0 ? error.mid(at + after.size()) : error));
    }
    // A view in the table's place is read, and refused there if it must be.
    // Every layout of the file keeps its memos in this table: a file without
    // it holds memos nobody can read, which is said rather than taken for none.
    if (!QELSQLiteHelper::doesDatabaseContainTableOrView(database.handle(),
                                                         QStringLiteral("ZRECORDING")))
        return damaged(QStringLiteral("the voice memos could not be read: the file has no table "
                                      "of recordings (ZRECORDING)"));
    // Only the columns read: a row's every value is built before any is read.
    const QString columns = QELSQLiteHelper::columnsPresent(
        database.handle(), QStringLiteral("ZRECORDING"),
        {QStringLiteral("ZPATH"), QStringLiteral("ZDURATION"), QStringLiteral("ZCUSTOMLABEL"),
         QStringLiteral("ZDATE"), QStringLiteral("ZITUNESPERSISTENTID")},
        QString(), &error);
    if (!error.isEmpty())
        return damaged(QStringLiteral("the voice memos could not be read: %1").arg(error));
    QELSQLiteStatement rows(database.handle(),
                            QStringLiteral("SELECT %1 FROM ZRECORDING")
                                .arg(columns.isEmpty() ? QStringLiteral("NULL") : columns));
    if (!rows.isPrepared())
        return damaged(
            QStringLiteral("the voice memos could not be read: %1").arg(rows.errorMessage()));
    const int cPath = rows.columnIndex(QStringLiteral("ZPATH"));
    const int cDuration = rows.columnIndex(QStringLiteral("ZDURATION"));
    const int cLabel = rows.columnIndex(QStringLiteral("ZCUSTOMLABEL"));
    const int cDate = rows.columnIndex(QStringLiteral("ZDATE"));
    const int cID = rows.columnIndex(QStringLiteral("ZITUNESPERSISTENTID"));

    std::shared_ptr<QELMediaStore> store = reader->managedObjectContext();
    QList<TrackDetailPtr> memos;
    qint64 trackNumber = 1;
    qint64 substituteID = Q_INT64_C(20090500000);
    // The memos join the store only when every row was read: a damaged
    // Recordings.db adds none rather than some.
    const bool read = rows.forEachRow([&](const QELSQLiteStatement&) {
        TrackDetailPtr track = QELMediaLibraryReader::createStoreFreeTrackDetail();
        TrackDetail& t = *track;
        t.isVoiceMemo = true;
        QString file = cPath >= 0 ? rows.text(cPath) : QString();
        if (file.isNull())
            file = QLatin1String("");
        t.path = file.remove(QStringLiteral("/var/mobile/Media/"));
        t.trackNumber = trackNumber++;
        t.genre = QStringLiteral("Voice Memo");
        if (cID < 0) {
            t.persistentID = QString::number(substituteID++);
        } else {
            // All 64 bits: the id has to match the media library's own.
            const qint64 id = rows.int64(cID);
            if (id != 0)
                t.persistentID = QString::number(id);
        }
        if (cDate >= 0) {
            t.dateCreated = DeviceTime::knownReferenceDate(rows.real(cDate));
        }
        t.artist = QLatin1String("");
        t.album = QStringLiteral("Voice Memos");
        if (cLabel >= 0) {
            t.trackName = rows.text(cLabel);
            if (t.trackName.isNull())
                t.trackName = QLatin1String("");
        }
        if (t.trackName.isEmpty() && t.dateCreated.isValid()) {
            const QLocale locale;
            const QDateTime local = t.dateCreated.toLocalTime();
            QString title = locale.toString(local.date(), QLocale::ShortFormat);
            title += QLatin1Char(' ');
            title += LocaleTime::shortTime(local.time(), locale);
            t.trackName = title.replace(QLatin1Char('/'), QLatin1Char('-'));
        }
        if (cDuration >= 0)
            t.duration = rows.int64(cDuration) * 1000;
        memos.append(track);
        return true;
    });
    if (!read)
        return damaged(
            QStringLiteral("the voice memos could not be read: %1").arg(rows.errorMessage()));
    rows.finalize();
    if (memos.isEmpty())
        return false;
    store->addTracks(memos);
    for (const TrackDetailPtr& memo : memos)
        memo->trackCount = memos.size();
    PlaylistPtr playlist = store->insertPlaylist();
    playlist->playlistIconName = QStringLiteral("cat_recording");
    playlist->playlistIcon = QELMediaLibraryReader::playlistIconData(playlist->playlistIconName);
    playlist->name = QStringLiteral("Voice Memos");
    playlist->isLibraryType = true;
    playlist->setTracks(memos);
    playlist->sortName = QStringLiteral("VoiceRecording");
    return true;
}
