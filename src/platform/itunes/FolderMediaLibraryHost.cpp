/*
 * Keeps a media library as a plist XML index file in the music folder, with one .m3u8 file per
 * user playlist in a playlists subfolder. The nested Library holds the parsed index in memory.
 * library() rereads it whenever the file's size or time differs from the last read or write. Edits
 * change the in-memory copy, set `dirty` and clear the cached XML of what they touched. write()
 * then names playlist files, writes the index atomically and writes the changed playlist files
 * after it. Members that touch the cached library hold one process-wide recursive mutex, so add()
 * can call the other locked members while holding it.
 */
#include "FolderMediaLibraryHost.h"

#include <chrono>
#include <map>
#include <mutex>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#include "AtomicFile.h"
#include "Log.h"
#include "M3u8Playlist.h"
#include "Plist.h"
#include "QELPreferences.h"
#include "SafePath.h"

namespace {

// One writer at a time, whatever host object it is: two jobs adding at once
// must not lose an entry.
std::recursive_mutex& libraryMutex()
{
    // One mutex for every host object in the process. It is recursive because add() holds it while
    // calling userPlaylistNamed(), createUserPlaylist(), addFile() and flush(), and each of those
    // locks it again.
    static std::recursive_mutex mutex;
    return mutex;
}

// Keys of the index plist that this file reads and writes in several places.
const QString kTracks = QStringLiteral("Tracks");
const QString kPlaylists = QStringLiteral("Playlists");
const QString kPlaylistItems = QStringLiteral("Playlist Items");
const QString kTrackId = QStringLiteral("Track ID");
const QString kPlaylistId = QStringLiteral("Playlist ID");
const QString kLocation = QStringLiteral("Location");
// The name of a user playlist's file in "Playlists", kept in its entry so
// that later writes replace their own file and never one found there.
const QString kPlaylistFile = QStringLiteral("Playlist File");

// A name this host gave: a plain .m3u8 name that stays in the folder (an
// index written by hand may hold anything).
bool isPlaylistFileName(const QString& name)
{
    // The suffix test is case-sensitive, so "Mix.M3U8" is refused, and ".m3u8" alone is refused
    // for its leading dot. A name that SafePath::fileName would alter is also refused, so a name
    // read from the index is used only when it already passes that filter.
    return name.endsWith(QLatin1String(".m3u8")) && !name.startsWith(QLatin1Char('.'))
        && SafePath::fileName(name) == name;
}

// A user playlist is anything that is not the Master library list, has no Distinguished Kind and
// is not the Podcasts list. userPlaylistNamed() and createUserPlaylist() repeat the same test
// inline.
bool isUserPlaylist(const QVariantMap& values)
{
    return !values.value(QStringLiteral("Master")).toBool()
        && !values.contains(QStringLiteral("Distinguished Kind"))
        && !values.value(QStringLiteral("Podcasts")).toBool();
}

// Either key alone marks a playlist as smart.
bool isSmartPlaylist(const QVariantMap& values)
{
    return values.contains(QStringLiteral("Smart Info"))
        || values.contains(QStringLiteral("Smart Criteria"));
}

// The XML of one value, without the document around it: each track's text
// is made once and kept, so a write of a large library only joins them.
QByteArray element(const QVariant& value)
{
    // Serializes the value as a whole plist, then cuts out what lies between the opening plist tag
    // and the last closing tag. "<plist version="1.0">\n<dict>…</dict>\n</plist>" becomes
    // "<dict>…</dict>\n". If either marker is missing, the result is empty.
    const QByteArray document = Plist::serialize(value, Plist::Format::Xml);
    const QByteArray open = "<plist version=\"1.0\">";
    const qsizetype start = document.indexOf(open);
    const qsizetype end = document.lastIndexOf("</plist>");
    if (start < 0 || end < start)
        return QByteArray();
    return document.mid(start + open.size(), end - start - open.size()).trimmed() + '\n';
}

QString persistentId()
{
    // A random 64-bit value in upper-case hex, left-padded to 16 digits; 0xab gives
    // "00000000000000AB".
    return QString::number(QRandomGenerator::global()->generate64(), 16)
        .rightJustified(16, QLatin1Char('0'))
        .toUpper();
}

QString kindOfFile(const QString& path)
{
    // The suffix is lower-cased first, so "Song.MP3" and "song.mp3" give the same kind, and an
    // unknown suffix gives "File". A folder with a suffix, such as "Novel.epub", falls through to
    // the suffix checks and also gives "Book".
    const QFileInfo info(path);
    const QString extension = info.suffix().toLower();
    // A book of several files, kept as a folder under its plain name.
    if (extension.isEmpty() && info.isDir())
        return QStringLiteral("Book");
    if (extension == QLatin1String("ipa"))
        return QStringLiteral("iOS App");
    if (extension == QLatin1String("mp3"))
        return QStringLiteral("MPEG audio file");
    if (extension == QLatin1String("m4a") || extension == QLatin1String("aac"))
        return QStringLiteral("AAC audio file");
    if (extension == QLatin1String("m4r"))
        return QStringLiteral("Ringtone");
    if (extension == QLatin1String("m4b"))
        return QStringLiteral("Audiobook");
    if (extension == QLatin1String("wav"))
        return QStringLiteral("WAV audio file");
    if (extension == QLatin1String("epub") || extension == QLatin1String("ibooks"))
        return QStringLiteral("Book");
    if (extension == QLatin1String("pdf"))
        return QStringLiteral("PDF document");
    if (extension == QLatin1String("mp4") || extension == QLatin1String("m4v")
        || extension == QLatin1String("mov"))
        return QStringLiteral("MPEG-4 video file");
    return QStringLiteral("File");
}

QString fileUrl(const QString& path)
{
    return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded);
}

// A track's file as the key of the location table: the same file however its
// URL was encoded.
QString locationKey(const QString& location)
{
    const QUrl url(location);
    return url.isLocalFile() ? QDir::cleanPath(url.toLocalFile()) : location;
}

} // namespace

// The parsed index. Tracks sit in a std::map, so document() writes them in ascending id order.
// Each track and playlist caches its own XML, and clearing that cache is how an edit marks the
// entry to be made again.
struct FolderMediaLibraryHost::Library {
    struct Playlist {
        QVariantMap values; // without its items
        QList<qint64> items;
        QByteArray xml; // empty: to be made again
        // Read from an index written before the index named playlist files:
        // the file that index's host wrote is the title's plain name.
        bool unnamedInOlderIndex = false;
    };
    struct Track {
        QVariantMap values;
        QByteArray xml;
        // What tracks() answers for it, made once: a transfer asks for the
        // whole library at every item.
        std::optional<MediaLibraryHost::Track> record;
    };

    QString folder;
    QString file;
    QVariantMap top; // the file's other keys, kept as they were
    std::map<qint64, Track> tracks;
    // Cleaned local path to track id. Only the first track seen at a location is entered, so
    // duplicates in the file never replace it.
    QHash<QString, qint64> byLocation;
    std::vector<Playlist> playlists;
    // The highest ids seen. New tracks and playlists take the next number, so ids are never reused
    // within one load.
    qint64 lastTrackId = 0;
    qint64 lastPlaylistId = 0;
    bool dirty = false;
    // What the file was when it was last read or written.
    QDateTime fileTime;
    // -1 until the file is read or written. A file that appears under a library made in memory
    // therefore never matches, and library() rereads it.
    qint64 fileSize = -1;
    // How long the last index write took, up to the atomic write; the playlist files written
    // afterwards are not counted.
    double lastWriteMs = 0;

    // Linear search that returns the first playlist with this id, or null.
    Playlist* playlist(qint64 id)
    {
        for (Playlist& p : playlists)
            if (p.values.value(kPlaylistId).toLongLong() == id)
                return &p;
        return nullptr;
    }
    // The first playlist whose flag named `key` is true, or null.
    Playlist* special(const char* key)
    {
        for (Playlist& p : playlists)
            if (p.values.value(QLatin1String(key)).toBool())
                return &p;
        return nullptr;
    }
    // The new playlist gets the next id, a fresh persistent ID and All Items, at a position
    // clamped into range: `at` 5 with two playlists inserts at 2. The returned reference points
    // into the vector, so it stays valid only until the next insertion. Its XML is empty, which
    // makes write() count it as changed.
    Playlist& addPlaylist(QVariantMap values, qsizetype at)
    {
        values.insert(kPlaylistId, ++lastPlaylistId);
        values.insert(QStringLiteral("Playlist Persistent ID"), persistentId());
        values.insert(QStringLiteral("All Items"), true);
        at = std::clamp<qsizetype>(at, 0, qsizetype(playlists.size()));
        return *playlists.insert(playlists.begin() + at, Playlist{values, {}, {}, false});
    }
    // Gives each changed user playlist that has no file yet the name of its
    // own: its title's, numbered when a file of that name is there already
    // (the user's own list, another player's) unless overwriting is on, and
    // never one that another playlist holds.
    void claimPlaylistFiles(const QList<qint64>& changed, bool overwrite)
    {
        SafePath::UniqueNamer namer(folder + QLatin1Char('/') + QLatin1String(kPlaylistsFolderName),
                                    SafePath::Numbering::Parenthesised,
                                    overwrite ? SafePath::Taken::UsedThisRun
                                              : SafePath::Taken::Both);
        // Names already recorded by any playlist, case-folded so that "Mix.m3u8" and "mix.m3u8"
        // count as one; no two playlists are given the same file.
        QSet<QString> held;
        for (const Playlist& p : playlists) {
            const QString name = p.values.value(kPlaylistFile).toString();
            if (isPlaylistFileName(name))
                held.insert(name.toCaseFolded());
        }
        // The playlists of an older index first: their files are theirs
        // before a new playlist of the same title numbers around them.
        for (const bool olderFirst : {true, false}) {
            for (Playlist& p : playlists) {
                // Skipped when the playlist belongs to the other pass, did not change, or already
                // holds a valid file name.
                if (p.unnamedInOlderIndex != olderFirst
                    || !changed.contains(p.values.value(kPlaylistId).toLongLong())
                    || isPlaylistFileName(p.values.value(kPlaylistFile).toString()))
                    continue;
                // A name with a leading dot would make a hidden file players skip.
                QString title = p.values.value(QStringLiteral("Name")).toString().trimmed();
                // "..Road Trip" becomes "Road Trip".
                while (title.startsWith(QLatin1Char('.')))
                    title.remove(0, 1);
                QString name;
                // Its own file from before the name was kept: updated, not left
                // behind beside a numbered copy.
                if (p.unnamedInOlderIndex) {
                    // Its own old name is reused only when it passes the name rules, no other
                    // playlist holds it, and a regular file, not a symbolic link, is there.
                    const QString own = SafePath::fileName(title, QStringLiteral("Playlist"))
                        + QStringLiteral(".m3u8");
                    const QFileInfo ownFile(namer.folder() + QLatin1Char('/') + own);
                    if (isPlaylistFileName(own) && !held.contains(own.toCaseFolded())
                        && ownFile.isFile() && !ownFile.isSymLink())
                        name = own;
                }
                // A name that another playlist already holds is dropped and the namer is asked
                // again. An empty answer ends the loop.
                while (name.isEmpty()) {
                    name = namer.claim(title, QStringLiteral("m3u8"), QStringLiteral("Playlist"));
                    if (name.isEmpty() || !held.contains(name.toCaseFolded()))
                        break;
                    name.clear();
                }
                // With no name, the playlist keeps no file; writePlaylistFiles() then logs it and
                // skips it.
                if (name.isEmpty())
                    continue;
                held.insert(name.toCaseFolded());
                p.values.insert(kPlaylistFile, name);
                // Cleared so that a later write treats this playlist like any other named one.
                p.unnamedInOlderIndex = false;
            }
        }
    }
    // The library and podcasts playlists a library always has.
    void ensureSpecialPlaylists()
    {
        // A new Master goes first and lists every track in id order; Podcasts goes second. Either
        // addition sets `dirty`, so a library read without them is written back with them.
        if (!special("Master")) {
            Playlist& master = addPlaylist({{QStringLiteral("Name"), QStringLiteral("Library")},
                                            {QStringLiteral("Master"), true},
                                            {QStringLiteral("Visible"), false}},
                                           0);
            for (const auto& [id, track] : tracks)
                master.items.append(id);
            dirty = true;
        }
        if (!special("Podcasts")) {
            addPlaylist({{QStringLiteral("Name"), QStringLiteral("Podcasts")},
                         {QStringLiteral("Podcasts"), true},
                         {QStringLiteral("Distinguished Kind"), 10}},
                        1);
            dirty = true;
        }
    }
    // `ownIndex`: the program's own index, not an earlier library it starts from.
    void load(const QVariantMap& root, bool ownIndex)
    {
        // `top` keeps every other key of the root as read; the track and playlist state from any
        // earlier load is thrown away.
        top = root;
        top.remove(kTracks);
        top.remove(kPlaylists);
        tracks.clear();
        byLocation.clear();
        playlists.clear();
        lastTrackId = 0;
        lastPlaylistId = 0;
        const QVariantMap trackMap = root.value(kTracks).toMap();
        for (auto it = trackMap.cbegin(); it != trackMap.cend(); ++it) {
            const QVariantMap values = it.value().toMap();
            bool ok = false;
            // The id comes from Track ID, else from the dictionary key ("42" gives 42). An entry
            // with neither is dropped, and a later entry with the same id replaces an earlier one.
            // The QVariantMap is walked in key-string order ("10" before "9"), and that order
            // decides which track claims a shared location.
            qint64 id = values.value(kTrackId).toLongLong(&ok);
            if (!ok)
                id = it.key().toLongLong(&ok);
            if (!ok)
                continue;
            tracks[id] = Track{values, {}, {}};
            lastTrackId = std::max(lastTrackId, id);
            const QString location = values.value(kLocation).toString();
            if (!location.isEmpty() && !byLocation.contains(locationKey(location)))
                byLocation.insert(locationKey(location), id);
        }
        for (const QVariant& entry : root.value(kPlaylists).toList()) {
            QVariantMap values = entry.toMap();
            Playlist playlist;
            // An item without a Track ID becomes id 0. tracks() and writePlaylistFiles() skip it
            // unless a track 0 exists.
            for (const QVariant& item : values.value(kPlaylistItems).toList())
                playlist.items.append(item.toMap().value(kTrackId).toLongLong());
            values.remove(kPlaylistItems);
            lastPlaylistId = std::max(lastPlaylistId, values.value(kPlaylistId).toLongLong());
            // Only the program's own index marks playlists as older; playlists taken from an
            // earlier library always get fresh names.
            playlist.unnamedInOlderIndex =
                ownIndex && !values.contains(kPlaylistFile) && isUserPlaylist(values);
            playlist.values = values;
            playlists.push_back(playlist);
        }
        // Done after every playlist is read, so a missing id is numbered above the highest id in
        // the whole file and never collides with a later entry.
        for (Playlist& p : playlists)
            if (!p.values.contains(kPlaylistId)) {
                p.values.insert(kPlaylistId, ++lastPlaylistId);
                dirty = true;
            }
        // An empty or new index gets version keys 1 and 1.
        if (top.isEmpty())
            top = {{QStringLiteral("Major Version"), 1}, {QStringLiteral("Minor Version"), 1}};
        ensureSpecialPlaylists();
    }
    QByteArray document()
    {
        // The document is assembled as text so that cached track and playlist XML can be joined
        // without serializing the whole library again.
        QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC "
                          "\"-//Apple//DTD PLIST 1.0//EN\" "
                          "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                          "<plist version=\"1.0\">\n<dict>\n";
        // The remaining root keys are spliced in between the dict tags; the 6 skips the length of
        // "<dict>".
        const QByteArray topElement = element(top);
        // The other keys, without the braces of their own dictionary.
        const qsizetype open = topElement.indexOf("<dict>");
        const qsizetype close = topElement.lastIndexOf("</dict>");
        if (open >= 0 && close > open)
            text += topElement.mid(open + 6, close - open - 6).trimmed() + '\n';
        text += "<key>Tracks</key>\n<dict>\n";
        // Only tracks whose cache was cleared are serialized again.
        for (auto& [id, track] : tracks) {
            if (track.xml.isEmpty())
                track.xml = element(track.values);
            text += "<key>" + QByteArray::number(id) + "</key>\n" + track.xml;
        }
        text += "</dict>\n<key>Playlists</key>\n<array>\n";
        for (Playlist& playlist : playlists) {
            // The items array is inserted before the last </dict> of the playlist's own values. If
            // the values produce no </dict>, the playlist is left out of this document and its
            // cache stays empty.
            if (playlist.xml.isEmpty()) {
                QByteArray values = element(playlist.values);
                const qsizetype end = values.lastIndexOf("</dict>");
                if (end < 0)
                    continue;
                QByteArray items = "<key>Playlist Items</key>\n<array>\n";
                for (qint64 id : std::as_const(playlist.items))
                    items += "<dict><key>Track ID</key><integer>" + QByteArray::number(id)
                        + "</integer></dict>\n";
                items += "</array>\n";
                playlist.xml = values.left(end) + items + values.mid(end);
            }
            text += playlist.xml;
        }
        text += "</array>\n</dict>\n</plist>\n";
        return text;
    }
    // Builds the same key as load() and addFile(): the cleaned absolute path, so "Music/./a.mp3"
    // and "Music/a.mp3" find the same track.
    std::optional<qint64> trackAt(const QString& path) const
    {
        const auto it = byLocation.constFind(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
        return it == byLocation.constEnd() ? std::nullopt : std::optional<qint64>(it.value());
    }
    // Empty for an unknown track or one whose location is not a local file.
    QString pathOf(qint64 track) const
    {
        const auto it = tracks.find(track);
        if (it == tracks.end())
            return QString();
        const QUrl url(it->second.values.value(kLocation).toString());
        return url.isLocalFile() ? url.toLocalFile() : QString();
    }
};

// An empty `musicFolder` leaves the choice to musicFolder(): the settings first, then the standard
// Music location.
FolderMediaLibraryHost::FolderMediaLibraryHost(const QString& musicFolder, Services services)
    : m_musicFolder(musicFolder)
    , m_services(std::move(services))
{
}

// Unsaved edits are written when the host dies.
FolderMediaLibraryHost::~FolderMediaLibraryHost() { flush(); }

// A folder is not an application: it never runs, and there is nothing to stop.
bool FolderMediaLibraryHost::isRunning() const { return false; }

// There is nothing to stop, so quitting always succeeds.
bool FolderMediaLibraryHost::quit() { return true; }

// Read from the default QSettings on every call, so a change in the settings is seen at once.
QStringList FolderMediaLibraryHost::recentDatabases() const
{
    return QSettings().value(QLatin1String(kRecentDatabasesKey)).toStringList();
}

QString FolderMediaLibraryHost::libraryLocation() const
{
    return QSettings().value(QLatin1String(kLibraryLocationKey)).toString();
}

// A chosen folder that is not absolute is ignored, and the standard Music location is used
// instead.
QString FolderMediaLibraryHost::musicFolder() const
{
    if (!m_musicFolder.isEmpty())
        return m_musicFolder;
    const QString chosen = QSettings().value(QLatin1String(kMusicFolderKey)).toString();
    if (!chosen.isEmpty() && QDir::isAbsolutePath(chosen))
        return QDir::cleanPath(chosen);
    return QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
}

// The media, library and music folders are all one folder here.
QString FolderMediaLibraryHost::mediaFolder() const { return libraryFolder(); }

QString FolderMediaLibraryHost::libraryFolder() const { return musicFolder(); }

QString FolderMediaLibraryHost::libraryFile() const
{
    const QString folder = libraryFolder();
    // An empty folder gives an empty path, which library() treats as no library.
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + QLatin1String(kIndexFileName);
}

QString FolderMediaLibraryHost::playlistsFolder() const
{
    const QString folder = libraryFolder();
    return folder.isEmpty() ? QString()
                            : folder + QLatin1Char('/') + QLatin1String(kPlaylistsFolderName);
}

// The file to read for lookups: the program's own index if it exists, else an earlier library file
// if one is there, else the own path even though it does not exist yet.
QString FolderMediaLibraryHost::indexFile() const
{
    const QString file = libraryFile();
    if (file.isEmpty() || QFileInfo::exists(file))
        return file;
    const QString old = oldLibraryFile();
    return !old.isEmpty() && QFileInfo(old).isFile() ? old : file;
}

// The last absolute entry of the recent list wins, since each one replaces the folder found before
// it; [a/x.xml, b/y.xml] gives folder b. Failing that, the saved library location is used, then a
// subfolder of the library folder.
QString FolderMediaLibraryHost::oldLibraryFile() const
{
    QString folder;
    for (const QString& entry : recentDatabases()) {
        const QUrl url(entry);
        const QString file = url.isLocalFile() ? url.toLocalFile() : entry;
        if (!file.isEmpty() && QFileInfo(file).isAbsolute())
            folder = QFileInfo(file).path();
    }
    if (folder.isEmpty()) {
        const QString location = libraryLocation();
        if (!location.isEmpty()) {
            const QUrl url(location);
            folder = url.isLocalFile() ? url.toLocalFile() : location;
        }
    }
    if (folder.isEmpty() && !libraryFolder().isEmpty())
        folder = libraryFolder() + QStringLiteral("/iTunes");
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/iTunes Library.xml");
}

// Returns the cached library when it is for the same file and that file is gone or unchanged in
// size and time; otherwise it reads the file again. With `create` false, null means there is no
// library to read.
FolderMediaLibraryHost::Library* FolderMediaLibraryHost::library(bool create)
{
    const QString folder = libraryFolder();
    const QString file = libraryFile();
    if (folder.isEmpty())
        return nullptr;
    const QFileInfo info(file);
    if (m_library && m_library->file == file
        && (!info.exists()
            || (info.size() == m_library->fileSize && info.lastModified() == m_library->fileTime)))
        return m_library.get();
    // Reloading throws away unsaved edits; only a warning records that.
    if (m_library && m_library->dirty && m_library->file == file)
        qCWarning(lcOrvane) << "The music library file" << file
                            << "changed under us; its changes win";
    // No index yet: an earlier library, if readable, becomes its start. Without `create`, that
    // earlier library is needed for a library to exist. The new library is marked dirty, so the
    // next write creates the index file.
    if (!info.exists()) {
        // The library an earlier version kept becomes the start of the index.
        QVariantMap start;
        const QString old = oldLibraryFile();
        const bool hasOld = !old.isEmpty() && QFileInfo(old).isFile();
        if (hasOld) {
            QString error;
            const QVariant root = Plist::readFile(old, &error);
            if (root.typeId() == QMetaType::QVariantMap)
                start = root.toMap();
            else
                qCWarning(lcOrvane)
                    << "The earlier music library file" << old << "cannot be read:" << error;
        }
        if (!create && start.isEmpty())
            return nullptr;
        if (create && !QDir().mkpath(folder))
            return nullptr;
        auto fresh = std::make_unique<Library>();
        fresh->folder = folder;
        fresh->file = file;
        fresh->load(start, false);
        fresh->dirty = true;
        m_library = std::move(fresh);
        return m_library.get();
    }
    QString error;
    const QVariant root = Plist::readFile(file, &error);
    // The cache is dropped and null returned, so no write can replace a file that could not be
    // parsed.
    if (root.typeId() != QMetaType::QVariantMap) {
        // Never overwritten: it may be the user's library in a form we cannot read.
        qCWarning(lcOrvane) << "The music library file" << file << "cannot be read:" << error;
        m_library.reset();
        return nullptr;
    }
    auto read = std::make_unique<Library>();
    read->folder = folder;
    read->file = file;
    read->load(root.toMap(), true);
    // Remembered so that library() can tell when another writer has changed the file.
    read->fileSize = info.size();
    read->fileTime = info.lastModified();
    m_library = std::move(read);
    return m_library.get();
}

bool FolderMediaLibraryHost::write(Library& library)
{
    // Nothing changed since the last read or write.
    if (!library.dirty)
        return true;
    const auto start = std::chrono::steady_clock::now();
    if (!QDir().mkpath(library.folder)) {
        qCWarning(lcOrvane) << "The music folder cannot be made:" << library.folder;
        return false;
    }
    // The playlists whose text is to be made again are the ones that changed.
    QList<qint64> changed;
    // User playlists with an empty cache are the changed ones. After a load every cache is empty,
    // so the first write after reading the index rewrites every user playlist file.
    for (const Library::Playlist& p : library.playlists)
        if (p.xml.isEmpty() && isUserPlaylist(p.values))
            changed.append(p.values.value(kPlaylistId).toLongLong());
    // Names are claimed before document() builds the playlist XML, so each Playlist File key is
    // part of the index being written.
    library.claimPlaylistFiles(changed, QELPreferences::CopyToMacOverwriteFiles());
    QString error;
    // On failure `dirty` stays set, and no playlist file is written.
    if (!writeFileAtomically(library.file, library.document(), &error)) {
        qCWarning(lcOrvane) << "The music library file cannot be written:" << error;
        return false;
    }
    library.lastWriteMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const QFileInfo info(library.file);
    library.fileSize = info.size();
    library.fileTime = info.lastModified();
    library.dirty = false;
    // Failures here are only logged; the write still counts as done.
    writePlaylistFiles(library, changed);
    return true;
}

// Each changed playlist becomes an .m3u8 file whose entries are relative to the playlists folder.
// Tracks that are missing or not local files are left out.
void FolderMediaLibraryHost::writePlaylistFiles(const Library& library,
                                                const QList<qint64>& changed)
{
    if (changed.isEmpty())
        return;
    const QString folder = library.folder + QLatin1Char('/') + QLatin1String(kPlaylistsFolderName);
    if (!QDir().mkpath(folder)) {
        qCWarning(lcOrvane) << "The playlists folder cannot be made:" << folder;
        return;
    }
    const QDir base(folder);
    for (const Library::Playlist& p : library.playlists) {
        const qint64 id = p.values.value(kPlaylistId).toLongLong();
        if (!changed.contains(id))
            continue;
        const QString name = p.values.value(kPlaylistFile).toString();
        if (!isPlaylistFileName(name)) {
            qCWarning(lcOrvane) << "No free name in" << folder << "for the playlist"
                                << p.values.value(QStringLiteral("Name")).toString();
            continue;
        }
        M3u8Playlist text;
        for (qint64 trackId : p.items) {
            const auto it = library.tracks.find(trackId);
            if (it == library.tracks.end())
                continue;
            const QString path = library.pathOf(trackId);
            if (path.isEmpty())
                continue;
            const QVariantMap& values = it->second.values;
            bool known = false;
            const qint64 ms = values.value(QStringLiteral("Total Time")).toLongLong(&known);
            const QString artist = values.value(QStringLiteral("Artist")).toString();
            const QString title = values.value(QStringLiteral("Name")).toString();
            // Seconds by integer division: 215999 ms gives 215. A missing or non-positive time
            // gives -1.
            text.addTrack(base.relativeFilePath(path), known && ms > 0 ? ms / 1000 : -1, artist,
                          title);
        }
        QString error;
        if (!writeFileAtomically(base.filePath(name), text.bytes(), &error))
            qCWarning(lcOrvane) << "The playlist" << name << "cannot be written:" << error;
    }
}

// 0 until a library has been loaded or made.
double FolderMediaLibraryHost::lastWriteMilliseconds() const
{
    std::lock_guard lock(libraryMutex());
    return m_library ? m_library->lastWriteMs : 0;
}

// Returns true without writing when nothing is cached, or when the library folder has moved since
// the cache was loaded, so the old library is never written.
bool FolderMediaLibraryHost::flush()
{
    std::lock_guard lock(libraryMutex());
    if (!m_library || m_library->file != libraryFile())
        return true;
    return write(*m_library);
}

// Creates the folder and the index if needed and writes it, so the index exists on disk before any
// transfer.
bool FolderMediaLibraryHost::prepareLibrary()
{
    std::lock_guard lock(libraryMutex());
    Library* l = library(true);
    if (!l)
        return false;
    return write(*l);
}

// Reading here may load the index from disk; a failed read still counts as a source when no index
// file exists.
bool FolderMediaLibraryHost::hasLibrarySource()
{
    std::lock_guard lock(libraryMutex());
    // A library not made yet is made by the first transfer.
    return library(false) != nullptr || !QFileInfo::exists(libraryFile());
}

// The id of the Master playlist; load() adds one if the index lacks it.
std::optional<MediaLibraryHost::PlaylistId> FolderMediaLibraryHost::libraryPlaylist()
{
    std::lock_guard lock(libraryMutex());
    Library* l = library(false);
    Library::Playlist* p = l ? l->special("Master") : nullptr;
    return p ? std::optional<PlaylistId>(p->values.value(kPlaylistId).toLongLong()) : std::nullopt;
}

// The id of the Podcasts playlist; load() adds one if the index lacks it.
std::optional<MediaLibraryHost::PlaylistId> FolderMediaLibraryHost::podcastsPlaylist()
{
    std::lock_guard lock(libraryMutex());
    Library* l = library(false);
    Library::Playlist* p = l ? l->special("Podcasts") : nullptr;
    return p ? std::optional<PlaylistId>(p->values.value(kPlaylistId).toLongLong()) : std::nullopt;
}

// The first user playlist whose name matches exactly, case included.
std::optional<MediaLibraryHost::PlaylistId> FolderMediaLibraryHost::userPlaylistNamed(
    const QString& name)
{
    std::lock_guard lock(libraryMutex());
    Library* l = library(false);
    if (!l)
        return std::nullopt;
    for (const Library::Playlist& p : l->playlists) {
        if (p.values.value(QStringLiteral("Master")).toBool()
            || p.values.contains(QStringLiteral("Distinguished Kind"))
            || p.values.value(QStringLiteral("Podcasts")).toBool())
            continue;
        if (p.values.value(QStringLiteral("Name")).toString() == name)
            return p.values.value(kPlaylistId).toLongLong();
    }
    return std::nullopt;
}

// Always creates a new playlist, even when one of that name exists. It is placed before the first
// user playlist: [Library, Podcasts, Mix] puts it at 2, and a library with only its own lists
// appends it.
std::optional<MediaLibraryHost::PlaylistId> FolderMediaLibraryHost::createUserPlaylist(
    const QString& name)
{
    std::lock_guard lock(libraryMutex());
    Library* l = library(true);
    if (!l)
        return std::nullopt;
    // First of the user playlists: after the library's own ones.
    qsizetype at = 0;
    while (at < qsizetype(l->playlists.size())) {
        const QVariantMap& values = l->playlists[size_t(at)].values;
        if (!values.value(QStringLiteral("Master")).toBool()
            && !values.contains(QStringLiteral("Distinguished Kind"))
            && !values.value(QStringLiteral("Podcasts")).toBool())
            break;
        ++at;
    }
    Library::Playlist& p = l->addPlaylist({{QStringLiteral("Name"), name}}, at);
    l->dirty = true;
    return p.values.value(kPlaylistId).toLongLong();
}

// False when there is no library or no such playlist.
bool FolderMediaLibraryHost::isSmart(PlaylistId playlist)
{
    std::lock_guard lock(libraryMutex());
    Library* l = library(false);
    Library::Playlist* p = l ? l->playlist(playlist) : nullptr;
    return p && isSmartPlaylist(p->values);
}

// Tracks in playlist order, with repeats kept and missing ids skipped. Each record is built once
// and cached until setProperties() clears it.
QList<MediaLibraryHost::Track> FolderMediaLibraryHost::tracks(PlaylistId playlist)
{
    std::lock_guard lock(libraryMutex());
    Library* l = library(false);
    Library::Playlist* p = l ? l->playlist(playlist) : nullptr;
    QList<Track> result;
    if (!p)
        return result;
    result.reserve(p->items.size());
    for (qint64 id : std::as_const(p->items)) {
        const auto it = l->tracks.find(id);
        if (it == l->tracks.end())
            continue;
        if (!it->second.record) {
            const QVariantMap& values = it->second.values;
            Track track;
            track.id = id;
            // A track is a file when its Track Type is "File", or when it has no Track Type but
            // has a Location.
            track.isFileTrack =
                values.value(QStringLiteral("Track Type")).toString() == QLatin1String("File")
                || (!values.contains(QStringLiteral("Track Type")) && values.contains(kLocation));
            track.name = values.value(QStringLiteral("Name")).toString();
            track.artist = values.value(QStringLiteral("Artist")).toString();
            track.album = values.value(QStringLiteral("Album")).toString();
            track.trackNumber = values.value(QStringLiteral("Track Number")).toLongLong();
            it->second.record = track;
        }
        result.append(*it->second.record);
    }
    return result;
}

// Adds the track to the playlist once. It returns true also when the track is already there, and
// false only for an unknown playlist or track.
bool FolderMediaLibraryHost::duplicate(TrackId track, PlaylistId playlist)
{
    std::lock_guard lock(libraryMutex());
    Library* l = library(false);
    Library::Playlist* p = l ? l->playlist(playlist) : nullptr;
    if (!p || l->tracks.find(track) == l->tracks.end())
        return false;
    if (!p->items.contains(track)) {
        p->items.append(track);
        p->xml.clear();
        l->dirty = true;
    }
    return true;
}

// Adds a file, or a book kept as a folder, to the library and optionally to a playlist, and
// returns its track id.
std::optional<MediaLibraryHost::TrackId> FolderMediaLibraryHost::addFile(
    const QString& path, std::optional<PlaylistId> playlist)
{
    std::lock_guard lock(libraryMutex());
    const QFileInfo info(path);
    // A book may be a package: an ePub or a book of several files is a folder.
    const QString extension = info.suffix().toLower();
    const bool package = info.isDir()
        && (extension == QLatin1String("epub") || extension == QLatin1String("ibooks")
            || extension == QLatin1String("pdf") || extension.isEmpty());
    if (!info.isFile() && !package)
        return std::nullopt;
    Library* l = library(true);
    if (!l)
        return std::nullopt;
    // A file already indexed keeps its track and values; nothing is read from it again.
    std::optional<qint64> id = l->trackAt(path);
    if (!id) {
        id = ++l->lastTrackId;
        const QVariantMap values{
            {kTrackId, *id},
            {QStringLiteral("Persistent ID"), persistentId()},
            {QStringLiteral("Name"), info.completeBaseName()},
            {QStringLiteral("Kind"), kindOfFile(path)},
            {QStringLiteral("Size"), info.size()},
            {QStringLiteral("Date Added"), QDateTime::currentDateTimeUtc()},
            {QStringLiteral("Track Type"), QStringLiteral("File")},
            {kLocation, fileUrl(path)},
        };
        l->tracks[*id] = Library::Track{values, {}, {}};
        // The same key form as trackAt(), so adding the same path again finds this track.
        l->byLocation.insert(QDir::cleanPath(info.absoluteFilePath()), *id);
        if (Library::Playlist* master = l->special("Master")) {
            master->items.append(*id);
            master->xml.clear();
        }
        l->dirty = true;
    }
    if (playlist) {
        Library::Playlist* p = l->playlist(*playlist);
        // An unknown playlist gives no id, though a newly added track stays in the library and the
        // library stays dirty.
        if (!p)
            return std::nullopt;
        if (!p->items.contains(*id)) {
            p->items.append(*id);
            p->xml.clear();
            l->dirty = true;
        }
    }
    return id;
}

bool FolderMediaLibraryHost::setProperties(TrackId track, const TrackProperties& properties)
{
    std::lock_guard lock(libraryMutex());
    Library* l = library(false);
    // With no library, a default iterator stands in; the condition below tests `l` first, so that
    // iterator is never compared.
    const auto it = l ? l->tracks.find(track) : decltype(l->tracks.end())();
    if (!l || it == l->tracks.end())
        return false;
    QVariantMap& values = it->second.values;
    // Only the properties that are set are written; unset ones keep their stored values.
    auto setText = [&](const std::optional<QString>& value, const char* key) {
        if (value)
            values.insert(QLatin1String(key), *value);
    };
    auto setNumber = [&](const std::optional<qint64>& value, const char* key) {
        if (value)
            values.insert(QLatin1String(key), *value);
    };
    setText(properties.name, "Name");
    setText(properties.artist, "Artist");
    setText(properties.albumArtist, "Album Artist");
    setText(properties.show, "Series");
    setText(properties.album, "Album");
    setText(properties.genre, "Genre");
    setNumber(properties.discCount, "Disc Count");
    setNumber(properties.discNumber, "Disc Number");
    setNumber(properties.trackCount, "Track Count");
    setNumber(properties.trackNumber, "Track Number");
    setNumber(properties.totalTime, "Total Time");
    setNumber(properties.episodeNumber, "Episode Order");
    setNumber(properties.seasonNumber, "Season");
    setText(properties.longDescription, "Long Description");
    setText(properties.objectDescription, "Description");
    setNumber(properties.playedCount, "Play Count");
    setNumber(properties.rating, "Rating");
    // An invalid date is ignored; a valid one is stored as UTC.
    if (properties.playedDate && properties.playedDate->isValid())
        values.insert(QStringLiteral("Play Date UTC"), properties.playedDate->toUTC());
    // All four video flags are cleared first, then at most one is set. Has Video is set for every
    // kind, None included.
    if (properties.videoKind) {
        for (const char* key : {"Movie", "TV Show", "Music Video", "Has Video"})
            values.remove(QLatin1String(key));
        switch (*properties.videoKind) {
        case VideoKind::Movie:
            values.insert(QStringLiteral("Movie"), true);
            break;
        case VideoKind::TVShow:
            values.insert(QStringLiteral("TV Show"), true);
            break;
        case VideoKind::MusicVideo:
            values.insert(QStringLiteral("Music Video"), true);
            break;
        case VideoKind::None:
            break;
        }
        values.insert(QStringLiteral("Has Video"), true);
    }
    // Both caches are cleared, so the index XML and the tracks() record are made again from the
    // new values.
    it->second.xml.clear();
    it->second.record.reset();
    l->dirty = true;
    return true;
}

// False when no artwork service is given or the track has no local file.
bool FolderMediaLibraryHost::hasArtwork(TrackId track)
{
    std::lock_guard lock(libraryMutex());
    Library* l = library(false);
    const QString path = l ? l->pathOf(track) : QString();
    return !path.isEmpty() && m_services.fileHasArtwork && m_services.fileHasArtwork(path);
}

// After the image is embedded, the entry records one artwork and the file's new size.
bool FolderMediaLibraryHost::setArtwork(TrackId track, const QByteArray& image)
{
    std::lock_guard lock(libraryMutex());
    Library* l = library(false);
    const QString path = l ? l->pathOf(track) : QString();
    if (path.isEmpty() || image.isEmpty() || !m_services.embedArtwork
        || !m_services.embedArtwork(path, image))
        return false;
    auto& entry = l->tracks[track];
    entry.values.insert(QStringLiteral("Artwork Count"), 1);
    entry.values.insert(QStringLiteral("Size"), QFileInfo(path).size());
    entry.xml.clear();
    l->dirty = true;
    return true;
}

// Opens the library folder, not the playlist's file. The lock is released before calling out to
// the folder service.
bool FolderMediaLibraryHost::reveal(PlaylistId playlist)
{
    QString folder;
    {
        std::lock_guard lock(libraryMutex());
        Library* l = library(false);
        if (!l || !l->playlist(playlist))
            return false;
        folder = l->folder;
    }
    return m_services.openFolder && m_services.openFolder(folder);
}

// Finds or creates the named playlist, adds the file and writes at once. flush() runs only if the
// add succeeded.
bool FolderMediaLibraryHost::add(const QString& filePath, const QString& playlist)
{
    std::lock_guard lock(libraryMutex());
    std::optional<PlaylistId> target;
    if (!playlist.isEmpty()) {
        target = userPlaylistNamed(playlist);
        if (!target)
            target = createUserPlaylist(playlist);
        if (!target)
            return false;
    }
    return addFile(filePath, target) && flush();
}

// Reads the index file from disk, not the cache, and takes no lock, so edits not yet flushed are
// not seen.
bool FolderMediaLibraryHost::holdsBookNamed(const QString& name) const
{
    const QString file = indexFile();
    if (file.isEmpty())
        return false;
    const QVariantMap tracks =
        Plist::readFile(file).toMap().value(QStringLiteral("Tracks")).toMap();
    for (auto it = tracks.cbegin(); it != tracks.cend(); ++it) {
        const QVariantMap track = it.value().toMap();
        if (track.value(QStringLiteral("Name")).toString() != name)
            continue;
        const QString kind = track.value(QStringLiteral("Kind")).toString();
        // The test ignores case: "Audiobook" contains "Book", so an .m4b track of the same name
        // also counts.
        if (kind.contains(QLatin1String("Book"), Qt::CaseInsensitive)
            || kind.startsWith(QLatin1String("PDF"), Qt::CaseInsensitive))
            return true;
        // Otherwise the suffix of the decoded location decides.
        const QString suffix =
            QFileInfo(
                QUrl(track.value(QStringLiteral("Location")).toString()).path(QUrl::FullyDecoded))
                .suffix()
                .toLower();
        if (suffix == QLatin1String("epub") || suffix == QLatin1String("pdf")
            || suffix == QLatin1String("ibooks"))
            return true;
    }
    return false;
}
