// SPDX-License-Identifier: GPL-3.0-or-later
// `orvane-inspect media FOLDER [--export DIR [--playlist NAME]]`: the media
// library as the application reads it, and with --export the tracks copied
// into DIR as the Copy-to-Mac job copies them, with the default layout.
//
// The media library lives on the device's media partition, which a backup
// does not hold: the subcommand takes a FOLDER, never --backup. A FOLDER that
// holds iTunes_Control or iPod_Control is a device's file system, reached
// through the device interface as a disk-mode volume; any other FOLDER holds
// the device files the read flow copies, asked for through the folder's file
// source as every subcommand asks for its files.
#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include "BackupFileSource.h"
#include "InspectExport.h"
#include "InspectJson.h"
#include "InspectJsonRecord.h"
#include "InspectJsonStream.h"
#include "InspectSubcommand.h"
#include "Locations.h"
#include "QELCopyMusic.h"
#include "QELDeviceInterface.h"
#include "QELDeviceMediaLibrary.h"

namespace {

using InspectJson::text;

QString playlistKind(const Playlist& playlist)
{
    if (isYes(playlist.isLibraryType))
        return QStringLiteral("library");
    if (isYes(playlist.smartIsGenius))
        return QStringLiteral("genius");
    if (isYes(playlist.smartIsDynamic))
        return QStringLiteral("smart");
    if (isYes(playlist.smartIsMix))
        return QStringLiteral("mix");
    if (isYes(playlist.isUserDefined))
        return QStringLiteral("user");
    return QStringLiteral("plain");
}

// The files the device read flow copies into the temporary folder.
const char* const kDeviceFiles[] = {
    "MediaLibrary.sqlitedb",
    "MediaLibrary.sqlitedb-wal",
    "MediaLibrary.sqlitedb-shm",
    "MediaLibrary.sqlitedb.bak",
    "MediaLibrary.sqlitedb-wal.bak",
    "MediaLibrary.sqlitedb-shm.bak",
    "Library.itdb",
    "Locations.itdb",
    "Dynamic.itdb",
    "iTunesDB",
    "iTunesCDB",
    "Ringtones.plist",
    "Recordings.db",
    "Recordings.db-wal",
    "Recordings.db-shm",
};

// The folder of a device's file system inside FOLDER ("iTunes_Control" of
// an iOS device, "iPod_Control" of a disk-mode iPod); empty when it holds none.
QString deviceControlFolder(const QString& folder)
{
    for (const char* name : {"iTunes_Control", "iPod_Control"})
        if (!folder.isEmpty() && QFileInfo(folder + QLatin1Char('/') + QLatin1String(name)).isDir())
            return QLatin1String(name);
    return QString();
}

// Copies the library's tracks (or one playlist's, in its order) into
// `folder`; the "export" member of the JSON, its counts those of the files
// there now. `outcome` receives what the run did.
QJsonObject exportTracks(QELDeviceMediaLibrary& library, QELDeviceInterface& device,
                         const QString& folder, const QString& playlistName, QString* why,
                         QELCopyOutcome* outcome)
{
    QList<TrackDetailPtr> tracks;
    QString playlistFile;
    if (playlistName.isEmpty()) {
        tracks = library.getAllTracks();
    } else {
        PlaylistPtr chosen;
        for (const PlaylistPtr& p : library.playlists())
            if (p->name == playlistName) {
                chosen = p;
                break;
            }
        if (!chosen) {
            *why = QStringLiteral("the library has no playlist named \"%1\"").arg(playlistName);
            return {};
        }
        tracks =
            library
                .trackDetailsForPlaylistsWithGenresAndArtistsAndAlbumsWithCriteriaIncludingICloudItems(
                    QList<PlaylistPtr>{chosen}, std::nullopt, std::nullopt, std::nullopt, QString(),
                    true);
    }
    QVariantList queue;
    for (const TrackDetailPtr& track : tracks)
        queue.append(QVariant::fromValue(track));

    QELCopyMusic job;
    job.setDeviceInteface(&device);
    job.setBaseCopyPath(folder);
    job.setCopyLayout(QELCopyMusic::CopyLayout{});
    job.setPlaylistName(playlistName);
    job.setItemQueue(queue);
    *outcome = InspectExport::run(job);

    QJsonArray files;
    const QDir base(folder);
    const QStringList copiedFiles = job.copiedFiles();
    for (const QString& file : copiedFiles)
        files.append(base.relativeFilePath(file));
    if (!job.playlistFilePath().isEmpty())
        files.append(base.relativeFilePath(job.playlistFilePath()));
    // The tracks a full disk stopped the run before are not copied either.
    const qsizetype copied = std::min(copiedFiles.size(), queue.size());
    QJsonObject result;
    result.insert(QStringLiteral("copied"), int(copied));
    result.insert(QStringLiteral("failed"), int(queue.size() - copied));
    result.insert(QStringLiteral("files"), files);
    return result;
}

// One track, its members in key order.
QByteArray trackJson(const TrackDetail& t, int depth)
{
    InspectJsonRecord track(depth);
    track.beginObject();
    track.text("album", t.album);
    track.text("albumArtist", t.album_artist);
    track.text("artist", t.artist);
    track.number("discNumber", t.discNumber);
    track.number("durationMs", t.duration);
    track.text("genre", t.genre);
    track.flag("hasVideo", t.hasVideo);
    track.flag("isPodcast", t.isPodcast);
    track.flag("isRingtone", t.isRingtone);
    track.flag("isVoiceMemo", t.isVoiceMemo);
    track.number("mediaKind", t.mediaKind);
    track.text("path", t.path);
    track.text("persistentID", t.persistentID);
    track.text("title", t.trackName);
    track.number("trackNumber", t.trackNumber);
    track.number("year", t.year);
    track.end();
    return track.bytes();
}

// Writes the library track by track and playlist by playlist, after the
// "export" member when there is one (the members in key order).
int printLibrary(QELDeviceMediaLibrary& library, const std::optional<QJsonObject>& exported)
{
    InspectJsonStream out;
    out.beginObject();
    if (exported)
        out.member(QStringLiteral("export"), *exported);
    out.beginArray(QStringLiteral("playlists"));
    for (const PlaylistPtr& p : library.playlists()) {
        const QList<TrackDetailPtr> members =
            library
                .trackDetailsForPlaylistsWithGenresAndArtistsAndAlbumsWithCriteriaIncludingICloudItems(
                    QList<PlaylistPtr>{p}, std::nullopt, std::nullopt, std::nullopt, QString(),
                    true);
        InspectJsonRecord playlist(out.depth());
        playlist.beginObject();
        playlist.text("kind", playlistKind(*p));
        playlist.text("name", p->name);
        playlist.text("persistentID", p->containerPID);
        playlist.beginArray("trackIDs");
        for (const TrackDetailPtr& t : members)
            playlist.text(nullptr, t->persistentID);
        playlist.end();
        playlist.end();
        out.valueText(playlist.bytes());
    }
    out.end();
    out.member(QStringLiteral("reader"), text(library.readerName()));
    out.beginArray(QStringLiteral("tracks"));
    if (std::shared_ptr<QELMediaStore> store = library.managedObjectContext()) {
        std::lock_guard<std::recursive_mutex> guard(store->lock());
        for (const TrackDetailPtr& t : store->tracks())
            out.valueText(trackJson(*t, out.depth()));
    }
    out.end();
    return out.finish();
}

int inspectMedia(const InspectRequest& request)
{
    const QString playlist = request.parser.value(QStringLiteral("playlist"));
    if (!playlist.isEmpty() && request.exportFolder.isNull())
        return InspectSubcommands::fail(QStringLiteral("--playlist needs --export DIR"));
    // The readers change their folder (a read Library.itdb is removed, an
    // iTunesCDB is expanded beside itself): they read copies, never the
    // folder we were given.
    const QString scratch = Locations::makeScratchFolder(QStringLiteral("inspect"));
    if (scratch.isEmpty()) {
        const QString why = Locations::temporaryFolderProblem();
        return InspectSubcommands::fail(
            why.isEmpty() ? QStringLiteral("cannot make a scratch folder in the temporary folder")
                          : why,
            InspectSubcommands::kWriteFailed);
    }
    const QString control = deviceControlFolder(request.folder);
    std::unique_ptr<QELDeviceInterface> device;
    if (!control.isEmpty()) {
        device = QELDeviceInterface::createOverFolder(request.folder);
        for (const char* name : kDeviceFiles) {
            const QString devicePath =
                QStringLiteral("/%1/iTunes/%2").arg(control, QLatin1String(name));
            // A file the device has that could not be copied (a companion
            // among them) is no file: the library would be read without it.
            if (!device->copyFileFromDeviceAtToLocalPath(
                    devicePath, scratch + QLatin1Char('/') + QLatin1String(name))
                && QFileInfo(request.folder + devicePath).isFile()) {
                QString why = Locations::folderProblem(scratch);
                if (why.isEmpty())
                    why = QStringLiteral("it could not be copied from %1").arg(request.folder);
                device.reset();
                QDir(scratch).removeRecursively();
                return InspectSubcommands::fail(QLatin1String(name) + QStringLiteral(": ") + why,
                                                InspectSubcommands::kWriteFailed);
            }
        }
    } else {
        for (const char* name : kDeviceFiles) {
            const QString copy =
                request.source.GetPathForDeviceFileNameInDomain(QLatin1String(name), QString());
            // A file that could not be had is no "no library".
            if (const QString why = request.source.lookupFailure();
                copy.isEmpty() && !why.isEmpty()) {
                QDir(scratch).removeRecursively();
                return InspectSubcommands::failLookup(QLatin1String(name), why);
            }
            // Its companions with it: the lookup brought them beside the copy.
            if (!copy.isEmpty()) {
                for (const char* suffix : {"", "-wal", "-shm"}) {
                    const QString part = copy + QLatin1String(suffix);
                    if (QFileInfo::exists(part))
                        QFile::rename(part,
                                      scratch + QLatin1Char('/') + QLatin1String(name)
                                          + QLatin1String(suffix));
                }
            }
        }
    }
    if (!request.exportFolder.isNull() && !device) {
        QDir(scratch).removeRecursively();
        return InspectSubcommands::fail(
            QStringLiteral("media cannot export from %1: it holds no tracks to copy (--export "
                           "needs a FOLDER that holds a device's file system, iTunes_Control or "
                           "iPod_Control)")
                .arg(request.input));
    }
    int code = InspectSubcommands::kSucceeded;
    {
        QELDeviceMediaLibrary library(scratch);
        if (library.readMediaLibrary()) {
            // The export runs first: a failed one prints no JSON.
            std::optional<QJsonObject> exported;
            std::optional<QELCopyOutcome> outcome;
            if (device && !request.exportFolder.isNull()) {
                QString why;
                if (!QDir().mkpath(request.exportFolder)) {
                    why = QStringLiteral("cannot make the folder %1").arg(request.exportFolder);
                } else {
                    outcome.emplace();
                    exported = exportTracks(library, *device, request.exportFolder, playlist, &why,
                                            &*outcome);
                }
                if (!why.isEmpty()) {
                    library.close();
                    QDir(scratch).removeRecursively();
                    return InspectSubcommands::fail(why);
                }
            }
            code = printLibrary(library, exported);
            // The library is whole; the voice memos or ringtones it went without are said.
            for (const QString& warning : library.readWarnings())
                InspectSubcommands::fail(QStringLiteral("warning: ") + warning);
            // The JSON tells what is there; the exit code whether that is all.
            if (code == InspectSubcommands::kSucceeded && outcome)
                code = InspectExport::ended(*outcome, QStringLiteral("the tracks"),
                                            request.exportFolder);
        } else {
            const QStringList failures = library.readFailures();
            code = InspectSubcommands::fail(
                failures.isEmpty()
                    ? QStringLiteral("no media library could be read from %1: it holds none of "
                                     "MediaLibrary.sqlitedb, Library.itdb, iTunesCDB or iTunesDB")
                          .arg(request.input)
                    : QStringLiteral("no media library could be read from %1: %2")
                          .arg(request.input, failures.join(QStringLiteral("; "))));
        }
        library.close();
    }
    QDir(scratch).removeRecursively();
    return code;
}

[[maybe_unused]] const bool registered = InspectSubcommands::add({
    QStringLiteral("media"),
    QStringLiteral("the media library: tracks and playlists (FOLDER of MediaLibrary.sqlitedb, "
                   "Library.itdb or iTunesDB/iTunesCDB files, or a device's file system); "
                   "--export DIR copies its tracks, --playlist NAME one playlist's"),
    InspectSubcommand::Input::FolderOnly,
    true,
    QString(),
    [](QCommandLineParser& parser) {
        parser.addOption(QCommandLineOption(
            QStringLiteral("playlist"),
            QStringLiteral(
                "with --export: copy this playlist's tracks and write its playlist file"),
            QStringLiteral("NAME")));
    },
    inspectMedia,
});

} // namespace
