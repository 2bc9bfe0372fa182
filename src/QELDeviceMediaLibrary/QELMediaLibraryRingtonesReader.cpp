// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELMediaLibraryRingtonesReader.h"

#include <mutex>

#include <QFileInfo>
#include <QVariantMap>

#include "Log.h"
#include "Plist.h"
#include "QELDeviceInterface.h"
#include "QELMediaLibraryReader.h"
#include "ThreadCheck.h"

namespace {

// Both start and end with a slash, so folder + file name forms a whole device path.
const QString kRingtonesFolder = QStringLiteral("/iTunes_Control/Ringtones/");
const QString kPurchasesFolder = QStringLiteral("/Purchases/");

} // namespace

QString QELMediaLibraryRingtonesReader::BasePath::value() const
{
    // The mutex lets value() and set() be called at the same time.
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_value;
}

void QELMediaLibraryRingtonesReader::BasePath::set(const QString& path)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_value = path;
}

// A null basePath binds the reader to the program-wide one, which every reader made without its
// own shares.
QELMediaLibraryRingtonesReader::QELMediaLibraryRingtonesReader(BasePath* basePath)
    : m_basePath(basePath ? basePath : &programBasePath())
{
}

QELMediaLibraryRingtonesReader::BasePath& QELMediaLibraryRingtonesReader::programBasePath()
{
    // Created on first use; after that it is one object for the whole program.
    static BasePath path;
    return path;
}

QString QELMediaLibraryRingtonesReader::ringtoneBasePath() { return programBasePath().value(); }

void QELMediaLibraryRingtonesReader::setRingToneBasePath(const QString& path)
{
    programBasePath().set(path);
}

bool QELMediaLibraryRingtonesReader::readRingtonesLibraryFromLocalPathIntoMediaLibrary(
    const QString& path, QELMediaLibraryReader* reader, QString* damage)
{
    assertNotOnGuiThread();
    // Cleared first, so damage text from an earlier call never outlives this one.
    if (damage)
        damage->clear();
    if (!QFileInfo(path).isFile())
        return false;
    QString error;
    const QVariant root = Plist::readFile(path, &error);
    // A file Plist cannot parse, or whose root is not a dictionary, adds nothing but still answers
    // true, because the file exists; the reason goes to damage.
    if (root.typeId() != QMetaType::QVariantMap) {
        const QString why = error.isEmpty()
            ? QStringLiteral("the ringtones could not be read: the file holds no dictionary")
            : QStringLiteral("the ringtones could not be read: %1").arg(error);
        qCWarning(lcOrvane).noquote() << "Ringtones:" << why;
        if (damage)
            *damage = why;
        return true;
    }
    // Without a reader or its store there is nowhere to add ringtones; the file still counts as
    // found.
    if (!reader || !reader->managedObjectContext())
        return true;
    const QVariant list = root.toMap().value(QStringLiteral("Ringtones"));
    // A file without the list has no ringtones; a list of another shape
    // holds ringtones this reader cannot take apart, and says so.
    if (list.isValid() && list.typeId() != QMetaType::QVariantMap) {
        const QString why =
            QStringLiteral("the ringtones could not be read: their list is not a dictionary");
        qCWarning(lcOrvane).noquote() << "Ringtones:" << why;
        if (damage)
            *damage = why;
        return true;
    }
    // A missing "Ringtones" key gives an invalid variant, and its toMap() is empty. Such a file
    // returns here with no playlist and no damage.
    const QVariantMap ringtones = list.toMap();
    if (ringtones.isEmpty())
        return true;
    std::shared_ptr<QELMediaStore> store = reader->managedObjectContext();
    // The playlist is made before the entries are checked, so when every entry is left out it
    // still stays, with no tracks.
    PlaylistPtr playlist = store->insertPlaylist();
    playlist->playlistIconName = QStringLiteral("cat_ringtones");
    playlist->playlistIcon = QELMediaLibraryReader::playlistIconData(playlist->playlistIconName);
    playlist->name = QStringLiteral("Ringtones");
    playlist->isLibraryType = true;
    QList<TrackDetailPtr> tracks;
    // The GUID is the ringtone's identity (its copy history, its playlists):
    // one without it is left out, by name.
    QStringList leftOut;
    // Each key becomes the track's path. QVariantMap walks its keys in sorted order, so leftOut
    // comes out sorted too.
    for (auto it = ringtones.constBegin(); it != ringtones.constEnd(); ++it) {
        const QVariantMap entry = it.value().toMap();
        if (it.value().typeId() != QMetaType::QVariantMap || !entry.contains(QStringLiteral("GUID"))
            || entry.value(QStringLiteral("GUID")).toString().isEmpty()) {
            leftOut.append(it.key());
            continue;
        }
        TrackDetailPtr track = store->insertTrack();
        track->path = it.key();
        track->persistentID = entry.value(QStringLiteral("GUID")).toString();
        if (entry.contains(QStringLiteral("Name")))
            track->trackName = entry.value(QStringLiteral("Name")).toString();
        if (entry.contains(QStringLiteral("Artist")))
            track->artist = entry.value(QStringLiteral("Artist")).toString();
        if (entry.contains(QStringLiteral("Album")))
            track->album = entry.value(QStringLiteral("Album")).toString();
        if (entry.contains(QStringLiteral("Total Time")))
            track->duration = entry.value(QStringLiteral("Total Time")).toLongLong();
        track->isRingtone = true;
        tracks.append(track);
    }
    playlist->setTracks(tracks);
    playlist->sortName = QStringLiteral("Ringtones");
    if (!leftOut.isEmpty()) {
        // Only the first five names are spelled out. With 7 of 10 left out the text reads "7 of 10
        // ringtones could not be read (no GUID): a, b, c, d, e and 2 more".
        constexpr qsizetype kNamesSaid = 5;
        QString names = QStringList(leftOut.mid(0, kNamesSaid)).join(QStringLiteral(", "));
        if (leftOut.size() > kNamesSaid)
            names += QStringLiteral(" and %1 more").arg(leftOut.size() - kNamesSaid);
        const QString why = QStringLiteral("%1 of %2 ringtones could not be read (no GUID): %3")
                                .arg(leftOut.size())
                                .arg(ringtones.size())
                                .arg(names);
        qCWarning(lcOrvane).noquote() << "Ringtones:" << why;
        if (damage)
            *damage = why;
    }
    return true;
}

void QELMediaLibraryRingtonesReader::resolveRingtonePaths(
    const QList<TrackDetailPtr>& ringtones,
    const std::function<bool(const QString&)>& existsOnDevice)
{
    bool first = true;
    // Null entries and tracks not marked as ringtones are passed over and keep their paths.
    for (const TrackDetailPtr& track : ringtones) {
        if (!track || !isYes(track->isRingtone))
            continue;
        // The file name alone: a ringtone's path never leaves its folder.
        const QString name = QFileInfo(track->path).fileName();
        // Only the Ringtones folder is asked about; a file not found there is placed in Purchases
        // without a check. For "x.m4r" found there, the path becomes
        // "/iTunes_Control/Ringtones/x.m4r".
        const QString folder =
            existsOnDevice(kRingtonesFolder + name) ? kRingtonesFolder : kPurchasesFolder;
        // Only the first ringtone processed sets the base folder; when the list holds no ringtone,
        // the folder keeps its old value.
        if (first) {
            m_basePath->set(folder);
            first = false;
        }
        track->path = folder + name;
    }
}

void QELMediaLibraryRingtonesReader::resolveRingtonePaths(const QList<TrackDetailPtr>& ringtones,
                                                          const QELDeviceInterface& device)
{
    // The lambda refers to device and is used only during the call above.
    resolveRingtonePaths(ringtones,
                         [&device](const QString& path) { return device.fileExistsAtPath(path); });
}
