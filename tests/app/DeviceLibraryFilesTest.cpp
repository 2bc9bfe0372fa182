// SPDX-License-Identifier: GPL-3.0-or-later
// The first step of a device read: the music databases copied into the
// temporary folder under the names SQLite looks for, nothing left of an
// earlier device, and a read that stops when cancelled or past its deadline.
#include <atomic>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "DeviceLibraryFiles.h"
#include "IPodFramework.h"
#include "QELDeviceConnectivityArguments.h"
#include "QELDeviceConnectivityDelegate.h"
#include "QELDeviceImageLibraryReader.h"
#include "QELDeviceInterface.h"
#include "SimulatedDeviceBuilder.h"
#include "SimulatedMobileDevice.h"
#include "WaitUntil.h"

namespace {

// Notes only successful connections; the flag is atomic because the detection thread sets it while
// the test thread polls it through waitUntil.
struct Connected : QELDeviceConnectivityDelegate {
    void OnDeviceConnected(const QELDeviceConnectivityArguments& arguments) override
    {
        if (arguments.success())
            connected = true;
    }
    void OnDeviceDisconnected(const QELDeviceConnectivityArguments&) override {}
    void OnDeviceCommunicatingWithSourceFile(bool, const QString&) override {}
    std::atomic<bool> connected{false};
};

// An artwork reader whose readImageDatabase reports success outright, so a copy's artwork step
// passes without any image files.
class ArtworkStub : public QELDeviceImageLibraryReader {
public:
    using QELDeviceImageLibraryReader::QELDeviceImageLibraryReader;
    bool readImageDatabase() override { return true; }
};

class DeviceLibraryFilesTest : public ::testing::Test {
protected:
    // Each test copies into a "temporary" subfolder of its own temporary directory; an invalid
    // directory or a failed mkpath stops the test before it starts.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_folder = m_dir.filePath(QStringLiteral("temporary"));
        ASSERT_TRUE(QDir().mkpath(m_folder));
    }
    // m_device stays null when a test never called phone(), so there is nothing to shut down.
    void TearDown() override
    {
        if (m_device)
            m_device->shutdown();
    }
    // An iPhone whose files are `files` (device path, bytes).
    QELDeviceInterface& phone(const std::vector<std::pair<QString, QByteArray>>& files)
    {
        // The simulated phone's files live in a "phone" folder beside the copy folder, so copied()
        // lists only what the copy wrote.
        SimulatedDeviceBuilder builder(m_dir.filePath(QStringLiteral("phone")));
        builder.productVersion(QStringLiteral("15.0"));
        for (const auto& [path, bytes] : files)
            builder.afcFile(path, bytes);
        const QString folder = builder.build();
        EXPECT_FALSE(folder.isEmpty());
        m_device = std::make_unique<QELDeviceInterface>(
            std::make_shared<SimulatedMobileDevice>(QStringList{folder}),
            std::make_shared<IPodFramework>(IPodFramework::Options{false, false, {}}));
        m_device->setDelegate(&m_events);
        m_device->BeginDeviceConnectionDetect();
        // EXPECT rather than ASSERT because the function must return a reference; after a
        // timed-out wait the device is still returned and the later checks fail instead.
        EXPECT_TRUE(waitUntil([this] { return m_events.connected.load(); }));
        return *m_device;
    }
    DeviceLibraryFiles::Options options()
    {
        DeviceLibraryFiles::Options o;
        o.operatingSystem = 1;
        o.folder = m_folder;
        // Records each reader request as a kind prefix plus database name, e.g.
        // "ML:MediaLibrary.sqlitedb", so a test can check which database the reader was made for.
        o.makeArtwork = [this](DeviceLibraryFiles::ArtworkDatabase kind, const QString& name) {
            m_artwork << (kind == DeviceLibraryFiles::ArtworkDatabase::MediaLibrary
                              ? QStringLiteral("ML:")
                              : QStringLiteral("ArtworkDB:"))
                    + name;
            return std::make_shared<ArtworkStub>(m_folder, name, QStringLiteral("artwork.db"));
        };
        o.progress = [this] { ++m_progress; };
        return o;
    }
    QStringList copied() const
    {
        // Sorted so the comparison does not depend on directory order; the sort is case-sensitive,
        // which puts "Ringtones.plist" before "iTunesCDB".
        QStringList names = QDir(m_folder).entryList(QDir::Files);
        names.sort();
        return names;
    }
    QByteArray read(const QString& name) const
    {
        QFile file(m_folder + QLatin1Char('/') + name);
        // A file that cannot be opened reads as "missing", so an absent copy fails the comparison
        // with a readable value.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("missing");
    }

    QTemporaryDir m_dir;
    QString m_folder;
    Connected m_events;
    // Declared after m_events, so it is destroyed first and never outlives the delegate it was
    // handed.
    std::unique_ptr<QELDeviceInterface> m_device;
    QStringList m_artwork;
    int m_progress = 0;
};

const QString kITunes = QStringLiteral("iTunes_Control/iTunes/");

TEST_F(DeviceLibraryFilesTest, CopiesTheDatabasesWithTheirCompanionsUnderSQLitesNames)
{
    QELDeviceInterface& device =
        phone({{kITunes + QStringLiteral("MediaLibrary.sqlitedb"), "main"},
               {kITunes + QStringLiteral("MediaLibrary.sqlitedb-wal"), "wal"},
               {kITunes + QStringLiteral("MediaLibrary.sqlitedb.bak"), "bak"},
               {kITunes + QStringLiteral("MediaLibrary.sqlitedb-wal.bak"), "bak wal"},
               {kITunes + QStringLiteral("iTunesCDB"), "cdb"},
               {QStringLiteral("Purchases/Ringtones.plist"), "tones"}});
    // What an earlier device left: its companion must not be read with this database.
    for (const char* stale : {"MediaLibrary.sqlitedb-shm", "Ringtones.plist"}) {
        // The stale -shm file has no counterpart on the device and must be gone after the copy;
        // the stale Ringtones.plist must be overwritten with the device's bytes.
        QFile file(m_folder + QLatin1Char('/') + QLatin1String(stale));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    const DeviceLibraryFiles::Result result = DeviceLibraryFiles::copy(device, options());
    EXPECT_FALSE(result.gaveUp);
    ASSERT_NE(result.artwork, nullptr);
    // The reader is made for the database the media library prefers.
    EXPECT_EQ(m_artwork, QStringList{QStringLiteral("ML:MediaLibrary.sqlitedb")});
    // The device's "-wal.bak" file arrives as ".bak-wal", its companion suffix moved after the
    // database name it belongs to.
    EXPECT_EQ(copied(),
              (QStringList{QStringLiteral("MediaLibrary.sqlitedb"),
                           QStringLiteral("MediaLibrary.sqlitedb-wal"),
                           QStringLiteral("MediaLibrary.sqlitedb.bak"),
                           QStringLiteral("MediaLibrary.sqlitedb.bak-wal"),
                           QStringLiteral("Ringtones.plist"), QStringLiteral("iTunesCDB")}));
    EXPECT_EQ(read(QStringLiteral("MediaLibrary.sqlitedb.bak-wal")), "bak wal");
    EXPECT_EQ(read(QStringLiteral("Ringtones.plist")), "tones");
    EXPECT_GT(m_progress, 0);
}

TEST_F(DeviceLibraryFilesTest, ACancelOrAPassedDeadlineStopsTheCopies)
{
    struct Case {
        const char* name;
        bool cancelled;
        bool deadlinePassed;
        bool gaveUp;
        // An upper bound on the files left in the folder once the copy returns.
        int filesAtMost;
    };
    const std::vector<Case> cases = {
        {"cancelled", true, false, false, 0},
        // The call that found the deadline passed is the last one.
        {"past the deadline", false, true, true, 0},
    };
    QELDeviceInterface& device = phone({{kITunes + QStringLiteral("MediaLibrary.sqlitedb"), "main"},
                                        {kITunes + QStringLiteral("iTunesDB"), "db"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is emptied before each case so files from the previous one are not counted.
        for (const QString& name : copied())
            QFile::remove(m_folder + QLatin1Char('/') + name);
        std::atomic<bool> cancel{c.cancelled};
        DeviceLibraryFiles::Options o = options();
        o.cancel = &cancel;
        // A deadline a second in the past, so the very first check finds it passed.
        if (c.deadlinePassed)
            o.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
        const DeviceLibraryFiles::Result result = DeviceLibraryFiles::copy(device, o);
        // Only a passed deadline sets gaveUp; a cancel stops the copies without it.
        EXPECT_EQ(result.gaveUp, c.gaveUp);
        EXPECT_LE(copied().size(), c.filesAtMost);
    }
}

} // namespace
