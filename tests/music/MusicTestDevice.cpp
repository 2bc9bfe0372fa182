// SPDX-License-Identifier: GPL-3.0-or-later
#include "MusicTestDevice.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include "IPodFramework.h"
#include "QELDeviceConnectivityArguments.h"
#include "QELDeviceInterface.h"
#include "SimulatedDeviceBuilder.h"
#include "SimulatedMobileDevice.h"
#include "WaitUntil.h"

// A disk-mode iPod is a plain IPOD folder given to IPodFramework. The other kind is a simulated
// phone built by SimulatedDeviceBuilder. Both end by creating the interface.
MusicTestDevice::MusicTestDevice(Kind kind, const Configure& configure)
    : m_kind(kind)
{
    m_simulator = std::make_shared<SimulatedMobileDevice>();
    // Disk mode returns early, so configure is never called and m_folder stays empty for it.
    if (kind == Kind::DiskModeIPod) {
        m_afcRoot = m_dir.path() + QStringLiteral("/IPOD");
        QDir().mkpath(m_afcRoot + QStringLiteral("/iPod_Control/iTunes"));
        m_iPods =
            std::make_shared<IPodFramework>(IPodFramework::Options{false, false, {m_afcRoot}});
        makeInterface();
        return;
    }
    SimulatedDeviceBuilder builder(m_dir.path() + QStringLiteral("/phone"));
    // The music folder is added before configure, so the callback can add more to the phone.
    builder.afcFolder(QStringLiteral("iTunes_Control/Music/F00"));
    if (configure)
        configure(builder);
    // The root is read from the builder before build().
    m_afcRoot = builder.afcRoot();
    m_folder = builder.build();
    m_iPods = std::make_shared<IPodFramework>(IPodFramework::Options{false, false, {}});
    makeInterface();
}

MusicTestDevice::~MusicTestDevice()
{
    // Shuts down before clearing the delegate, so callbacks during shutdown still reach this
    // object, which is still whole here.
    m_interface->shutdown();
    m_interface->setDelegate(nullptr);
}

void MusicTestDevice::makeInterface()
{
    m_interface = std::make_unique<QELDeviceInterface>(m_simulator, m_iPods);
    m_interface->setDelegate(this);
}

bool MusicTestDevice::putFile(const QString& devicePath, const QByteArray& bytes)
{
    const QString path = m_afcRoot + QLatin1Char('/') + devicePath;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size();
}

bool MusicTestDevice::connect()
{
    m_interface->BeginDeviceConnectionDetect();
    // For a phone, connect attaches the built folder only if no device is attached, so calling
    // connect again does not attach a second one.
    if (m_kind == Kind::IPhone && m_simulator->attachedDevices().isEmpty())
        m_simulator->attach(m_folder);
    // m_connected is set by OnDeviceConnected; this returns whether that happened within
    // waitUntil's limit.
    return waitUntil([this] { return m_connected.load(); });
}

bool MusicTestDevice::reconnect()
{
    // A disk-mode volume removed by unplug is renamed back. The existing interface is kept and
    // only the connect event is awaited.
    if (m_volumeGone) {
        if (!QDir().rename(m_afcRoot + QStringLiteral(".gone"), m_afcRoot))
            return false;
        m_volumeGone = false;
        return waitUntil([this] { return m_connected.load(); });
    }
    m_interface->shutdown();
    m_interface->setDelegate(nullptr);
    for (const QString& device : m_simulator->attachedDevices())
        m_simulator->detach(device);
    // Cleared before connect so a true value left from the old interface cannot end the wait at
    // once.
    m_connected = false;
    // A fresh simulator and interface, so nothing from the old session carries over.
    m_simulator = std::make_shared<SimulatedMobileDevice>();
    makeInterface();
    return connect();
}

bool MusicTestDevice::switchTo(const QString& otherDeviceFolder)
{
    for (const QString& device : m_simulator->attachedDevices())
        m_simulator->detach(device);
    // Waits for the disconnect first; otherwise the later connected check could pass on the old
    // device's state.
    if (!waitUntil([this] { return !m_connected.load(); }))
        return false;
    m_simulator->attach(otherDeviceFolder);
    return waitUntil([this] { return m_connected.load(); });
}

bool MusicTestDevice::unplug()
{
    if (m_kind == Kind::DiskModeIPod) {
        // Unplugging a disk-mode iPod renames its folder to ".gone", and reconnect renames it
        // back.
        if (!QDir().rename(m_afcRoot, m_afcRoot + QStringLiteral(".gone")))
            return false;
        m_volumeGone = true;
        return waitUntil([this] { return !m_connected.load(); });
    }
    for (const QString& device : m_simulator->attachedDevices())
        m_simulator->detach(device);
    return waitUntil([this] { return !m_connected.load(); });
}

// Makes a per-device scratch folder if needed and returns its path; calling it again with the same
// name returns the same folder.
QString MusicTestDevice::scratch(const QString& name) const
{
    const QString path = m_dir.path() + QStringLiteral("/scratch/") + name;
    QDir().mkpath(path);
    return path;
}

void MusicTestDevice::OnDeviceConnected(const QELDeviceConnectivityArguments& arguments)
{
    // A failed connection leaves m_connected as it was.
    if (arguments.success())
        m_connected = true;
}

void MusicTestDevice::setOnCommunicating(std::function<void(const QString&)> hook)
{
    // The hook is guarded by a mutex because it is replaced here while the device callback below
    // reads it.
    std::lock_guard lock(m_hookMutex);
    m_onCommunicating = std::move(hook);
}

void MusicTestDevice::OnDeviceCommunicatingWithSourceFile(bool communicating,
                                                          const QString& devicePath)
{
    // Copies the hook under the lock and calls it after the lock is released, so a hook that calls
    // setOnCommunicating does not wait on the lock it is running under.
    std::function<void(const QString&)> hook;
    {
        std::lock_guard lock(m_hookMutex);
        hook = m_onCommunicating;
    }
    // Only the start of communication is reported; the end (false) is ignored.
    if (communicating && hook)
        hook(devicePath);
}

void MusicTestDevice::OnDeviceDisconnected(const QELDeviceConnectivityArguments&)
{
    m_connected = false;
}

// Fills only the fields a test names; every other TrackDetail field keeps its default.
TrackDetailPtr makeTrack(const QString& persistentID, const QString& title, const QString& artist,
                         const QString& album, std::optional<qint64> trackNumber,
                         const QString& devicePath)
{
    auto track = std::make_shared<TrackDetail>();
    track->persistentID = persistentID;
    track->trackName = title;
    track->artist = artist;
    track->album = album;
    track->trackNumber = trackNumber;
    track->path = devicePath;
    return track;
}

QByteArray readLocal(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty array, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList filesBelow(const QString& root)
{
    QStringList files;
    // Hidden and system files are included so stray files on the device side are also listed.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    // Relative paths sorted, so lists from different runs can be compared directly.
    files.sort();
    return files;
}
