// SPDX-License-Identifier: GPL-3.0-or-later
// A music list that could not be read is said to be unreadable, never shown
// as a device without music: only a list that was read and is empty is "no
// music".
#include <optional>

#include <QLabel>
#include <QToolButton>

#include "AppDelegateFixture.h"
#include "FailingCacheFolder.h"
#include "LocalizedStrings.h"
#include "QELDeviceCategoryContentView.h"
#include "QELSQLiteStepBudget.h"
#include "SQLiteDamage.h"
#include "ViewShot.h"

namespace {

enum class Device { IPhone, DiskModeIPod };

struct FailedReadCase {
    const char* name;
    Device device;
    // The device's MediaLibrary.sqlitedb (iPhone) or the files in its
    // iPod_Control/iTunes (iPod): name to bytes; an empty name: none.
    const char* file;
    QByteArray (*bytes)(const QString& dir);
    // The music page's text, whole.
    const char* said;
    // The budgets' clock runs a thousand times faster than the tests' own,
    // so that a statement that never ends runs out of its budget at once.
    bool fastClock = false;
};

void PrintTo(const FailedReadCase& c, std::ostream* os) { *os << c.name; }

class FailedMusicRead : public AppDelegateFixture,
                        public ::testing::WithParamInterface<FailedReadCase> {
protected:
    void TearDown() override
    {
        AppDelegateFixture::TearDown();
        m_volumeParent.reset();
    }

    void plugIn(const FailedReadCase& c)
    {
        if (c.device == Device::IPhone) {
            SimulatedDeviceBuilder b(m_dir.path() + QStringLiteral("/phone"));
            b.udid(QStringLiteral("phone"))
                .deviceClass(QStringLiteral("iPhone"))
                .productType(QStringLiteral("iPhone15,2"))
                .productVersion(QStringLiteral("17.2"));
            if (*c.file)
                b.afcFile(QLatin1String(c.file), c.bytes(m_dir.path()));
            m_simulator->attach(b.build());
            return;
        }
        m_volumeParent = std::make_unique<QTemporaryDir>();
        const QString volume = m_volumeParent->path() + QStringLiteral("/IPOD");
        const QString iTunes = volume + QStringLiteral("/iPod_Control/iTunes");
        ASSERT_TRUE(QDir().mkpath(iTunes));
        QFile file(iTunes + QLatin1Char('/') + QLatin1String(c.file));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes(m_dir.path()));
        file.close();
        m_iPods = std::make_shared<IPodFramework>(IPodFramework::Options{false, false, {volume}});
    }

    std::unique_ptr<QTemporaryDir> m_volumeParent;
};

QByteArray emptyLibrary(const QString& dir) { return mediaLibraryBytes(dir, 0); }
QByteArray notADatabase(const QString&) { return QByteArray(4096, 'x'); }
// The play list of a shuffle: its header and one entry, which no reader of
// the music list reads.
QByteArray shuffleList(const QString&)
{
    return QByteArray::fromHex("000001") + QByteArray(555, 0);
}

// A library large enough that its item table spans many pages, damaged by
// `damage` after it was written.
QByteArray damagedLibrary(const QString& dir, bool (*damage)(const QString& path))
{
    mediaLibraryBytes(dir, 3000);
    const QString path = dir + QStringLiteral("/ml.sqlitedb");
    EXPECT_TRUE(damage(path));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// A view in the item table's place that calls a function no device file
// may run.
QByteArray refusedFunction(const QString& dir)
{
    return damagedLibrary(dir, [](const QString& path) {
        return SQLiteDamage::callUnsafeFunction(path, QStringLiteral("item"));
    });
}

// A page in the middle of the items overwritten with garbage.
QByteArray damagedTable(const QString& dir)
{
    return damagedLibrary(dir, [](const QString& path) {
        return SQLiteDamage::damageMiddleOf(path, QStringLiteral("item"));
    });
}

// The item pages a lattice: a count meets the same rows over and over.
QByteArray latticeTable(const QString& dir)
{
    return damagedLibrary(dir, [](const QString& path) {
        return SQLiteDamage::repeatRows(path, QStringLiteral("item"), 3, 500);
    });
}

// A view in the item table's place whose rows never come.
QByteArray endlessView(const QString& dir)
{
    return damagedLibrary(dir, [](const QString& path) {
        return SQLiteDamage::slowDown(path, QStringLiteral("item"), 1'000'000'000'000);
    });
}

// An iTunesDB whose header promises sections that are garbage.
QByteArray damagedITunesDB(const QString&)
{
    QByteArray header("mhbd");
    for (quint32 word : {quint32(104), quint32(104 + 4096), quint32(0), quint32(0x19), quint32(3)})
        header += QByteArray::fromRawData(reinterpret_cast<const char*>(&word), 4);
    header.resize(104, '\0');
    return header + QByteArray(4096, 'x');
}

TEST_P(FailedMusicRead, TheMusicPageSaysWhatTheReadFound)
{
    const FailedReadCase& c = GetParam();
    std::optional<QELSQLiteStepBudget::ManualClock> fastClock;
    if (c.fastClock)
        fastClock.emplace(std::chrono::microseconds(1000));
    if (c.device == Device::DiskModeIPod)
        plugIn(c);
    launch();
    if (c.device == Device::IPhone)
        plugIn(c);
    QELDeviceContentView* page = waitForContentPage();
    ASSERT_NE(page, nullptr);
    QLabel* text = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        text = page->findChild<QLabel*>(QStringLiteral("noMusicFoundText"));
        return text && text->isVisible();
    }));
    EXPECT_EQ(text->text().toStdString(), std::string(c.said));
    // The causes quote the device's file and the computer's folders: their
    // names are never taken for markup.
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    const bool read = text->text() == L("NOMUSICFOUND");
    // A list not read offers nothing to copy, transfer or back up: those
    // would end "copied" over nothing.
    if (!read) {
        EXPECT_TRUE(waitUntil([&] {
            return !m_delegate->copyToMacButton()->isEnabled()
                && !m_delegate->copyToITunesButton()->isEnabled()
                && !m_delegate->backUpButton()->isEnabled();
        })) << m_delegate->copyToMacButton()->isEnabled()
            << m_delegate->copyToITunesButton()->isEnabled()
            << m_delegate->backUpButton()->isEnabled();
    }
    saveViewShot(page->window(), QStringLiteral("music-%1").arg(QLatin1String(c.name)));
}

// A file the device holds and the read refused is refused again however
// often the device is plugged in: the page names why, and sends nobody to
// the cable. The advice stays where nothing was refused.
INSTANTIATE_TEST_SUITE_P(
    Reads, FailedMusicRead,
    ::testing::Values(
        FailedReadCase{"AnIPhoneWithAnEmptyLibrary", Device::IPhone,
                       "iTunes_Control/iTunes/MediaLibrary.sqlitedb", emptyLibrary,
                       "There is no music on this device to show."},
        FailedReadCase{"AnIPhoneWithoutALibrary", Device::IPhone, "", nullptr,
                       "This iPhone's music list could not be read. Unplug it and plug it in "
                       "again to read it anew."},
        FailedReadCase{"AShuffleHoldingOnlyItsITunesSD", Device::DiskModeIPod, "iTunesSD",
                       shuffleList,
                       "This iPod's music list could not be read. Unplug it and plug it in again "
                       "to read it anew."},
        FailedReadCase{"AnIPhoneWhoseLibraryIsNotADatabase", Device::IPhone,
                       "iTunes_Control/iTunes/MediaLibrary.sqlitedb", notADatabase,
                       "This iPhone's music list could not be read: the music database is "
                       "damaged."},
        FailedReadCase{"AnIPhoneWhoseLibraryCallsARefusedFunction", Device::IPhone,
                       "iTunes_Control/iTunes/MediaLibrary.sqlitedb", refusedFunction,
                       "This iPhone's music list could not be read: the music database is "
                       "damaged."},
        FailedReadCase{"AnIPhoneWhoseLibraryHasADamagedTable", Device::IPhone,
                       "iTunes_Control/iTunes/MediaLibrary.sqlitedb", damagedTable,
                       "This iPhone's music list could not be read: the music database is "
                       "damaged."},
        FailedReadCase{"AnIPhoneWhoseLibraryIsALattice", Device::IPhone,
                       "iTunes_Control/iTunes/MediaLibrary.sqlitedb", latticeTable,
                       "This iPhone's music list could not be read: the music database is "
                       "damaged."},
        FailedReadCase{"AnIPhoneWhoseLibraryRunsPastItsTimeLimit", Device::IPhone,
                       "iTunes_Control/iTunes/MediaLibrary.sqlitedb", endlessView,
                       "This iPhone's music list could not be read: the music database is "
                       "damaged.",
                       true},
        FailedReadCase{"AnIPodWhoseITunesDBIsDamaged", Device::DiskModeIPod, "iTunesDB",
                       damagedITunesDB,
                       "This iPod's music list could not be read: the music database is "
                       "damaged."}),
    [](const ::testing::TestParamInfo<FailedReadCase>& info) {
        return std::string(info.param.name);
    });

// A music list that could not be copied to the computer (its temporary
// folder on a full or read-only disk) is the computer's fault: the page
// names the folder and why, never the device, and offers no copy.
class LocalMusicCopy : public AppDelegateFixture,
                       public ::testing::WithParamInterface<FailingCacheFolder::Fault> {};

TEST_P(LocalMusicCopy, TheMusicPageNamesTheComputersFolder)
{
    const bool full = GetParam() == FailingCacheFolder::Fault::Full;
    const QString cache = m_dir.path() + QStringLiteral("/cache");
    FailingCacheFolder failing(cache, GetParam());
    if (!failing.ready())
        GTEST_SKIP() << FailingCacheFolder::kNotReady;
    launch();
    SimulatedDeviceBuilder b(m_dir.path() + QStringLiteral("/phone"));
    b.udid(QStringLiteral("phone"))
        .deviceClass(QStringLiteral("iPhone"))
        .productType(QStringLiteral("iPhone15,2"))
        .productVersion(QStringLiteral("17.2"))
        .afcFile(QStringLiteral("iTunes_Control/iTunes/MediaLibrary.sqlitedb"),
                 mediaLibraryBytes(m_dir.path(), 3));
    m_simulator->attach(b.build());
    QELDeviceContentView* page = waitForContentPage();
    ASSERT_NE(page, nullptr);
    QLabel* text = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        text = page->findChild<QLabel*>(QStringLiteral("noMusicFoundText"));
        return text && text->isVisible();
    }));
    const QString said = text->text();
    EXPECT_TRUE(said.startsWith(
        QStringLiteral("The music list could not be copied to this computer to be read. ")))
        << said.toStdString();
    EXPECT_TRUE(said.contains(cache)) << said.toStdString();
    EXPECT_TRUE(
        said.endsWith(full ? QStringLiteral(" is full.") : QStringLiteral(" cannot be written.")))
        << said.toStdString();
    EXPECT_FALSE(said.contains(QLatin1String("iPhone"))) << said.toStdString();
    QELDeviceCategoryContentView* music = page->GetCurrentCategoryContentView();
    ASSERT_NE(music, nullptr);
    EXPECT_FALSE(music->answers(QELDeviceCategoryContentView::Copy));
    EXPECT_FALSE(music->answers(QELDeviceCategoryContentView::Transfer));
}

INSTANTIATE_TEST_SUITE_P(Disks, LocalMusicCopy,
                         ::testing::Values(FailingCacheFolder::Fault::Full,
                                           FailingCacheFolder::Fault::ReadOnly),
                         [](const ::testing::TestParamInfo<FailingCacheFolder::Fault>& info) {
                             return info.param == FailingCacheFolder::Fault::Full
                                 ? std::string("Full")
                                 : std::string("ReadOnly");
                         });

} // namespace
