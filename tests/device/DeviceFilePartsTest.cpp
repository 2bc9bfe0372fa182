/*
 * Tests the device file parts: looking up, reading, renaming, deleting and copying files between a
 * device and the local disk, and the part file a copy writes before it takes its name. The
 * parameterised fixture runs the same checks twice, once against a plain folder connected as a
 * disk-mode volume and once against a simulated device reached over its file service.
 * DeviceFileCopyTest swaps the live connection for CountingAfc to count how many questions a copy
 * puts to the device. Copy failures are read through CopyFailures::last(), so each check clears it
 * first and reads it right after the single call under test.
 */
#include <functional>
#include <optional>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include "AfcConnection.h"
#include "CopyFailure.h"
#include "DeviceEventRecorder.h"
#include "DeviceParts.h"
#include "PartFile.h"
#include "SimulatedDeviceBuilder.h"
#include "SimulatedMobileDevice.h"

namespace {

// A file that cannot be opened reads as empty, so a missing file and an empty one compare equal;
// the folder-copy cases rely on this when they expect no content.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the parent folders first, so a case can seed a file deep in a target that does not exist
// yet; true only when every byte was written.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Hidden entries are listed too, so any leftover with a dot name would still show up. Sorting is
// by name with case counting, which puts capitals first: "A.txt", "Sub", "a.txt".
QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                  QDir::Name);
}

// A file connection that counts the questions put to the device it passes them to.
class CountingAfc : public AfcConnection {
public:
    // Shares ownership of the connection it forwards to, so the wrapped connection lives as long
    // as this wrapper.
    explicit CountingAfc(std::shared_ptr<AfcConnection> device)
        : m_device(std::move(device))
    {
    }
    // Atomic so the counts stay exact if the parts call in from another thread; tests reset a
    // count by assigning zero before the calls they measure.
    std::atomic<int> infos{0};
    std::atomic<int> listings{0};
    std::atomic<int> opens{0};

    bool broken() const override { return m_device->broken(); }
    int fileInfo(const QString& path, KeyValues* info) override
    {
        // Counted before forwarding, so a failed lookup still counts as a question.
        ++infos;
        return m_device->fileInfo(path, info);
    }
    int fileRefOpen(const QString& path, AfcFileMode mode, uint64_t* ref) override
    {
        // Every read of a device file starts with an open, so this count is the number of file
        // reads.
        ++opens;
        return m_device->fileRefOpen(path, mode, ref);
    }
    // Reads, writes, seeks, closes and descriptor copies are forwarded without counting.
    int fileRefRead(uint64_t ref, char* data, uint32_t length, uint32_t* read) override
    {
        return m_device->fileRefRead(ref, data, length, read);
    }
    int fileRefWrite(uint64_t ref, const char* data, uint32_t length, uint32_t* written) override
    {
        return m_device->fileRefWrite(ref, data, length, written);
    }
    int fileRefSeek(uint64_t ref, uint64_t offset) override
    {
        return m_device->fileRefSeek(ref, offset);
    }
    int fileRefClose(uint64_t ref) override { return m_device->fileRefClose(ref); }
    int fileRefCopyToDescriptor(uint64_t ref, int descriptor, uint32_t length,
                                uint32_t* copied) override
    {
        return m_device->fileRefCopyToDescriptor(ref, descriptor, length, copied);
    }
    int directoryRead(const QString& path, QStringList* entries) override
    {
        // One listing per folder read; duplicated names inside a single listing do not add to it.
        ++listings;
        return m_device->directoryRead(path, entries);
    }
    int directoryCreate(const QString& path) override { return m_device->directoryCreate(path); }
    int removePath(const QString& path) override { return m_device->removePath(path); }
    int renamePath(const QString& from, const QString& to) override
    {
        return m_device->renamePath(from, to);
    }

private:
    std::shared_ptr<AfcConnection> m_device;
};

// The same device files reached both ways the parts reach a device: as a
// disk-mode volume and over a simulated device's file service.
class DeviceFileParts : public ::testing::TestWithParam<bool> {
protected:
    // Builds a device holding Docs/a.txt, Docs/Sub/b.txt and an empty folder, then connects it
    // according to the test parameter.
    void SetUp() override
    {
        // An ASSERT inside SetUp only ends SetUp, but gtest then skips the test body.
        ASSERT_TRUE(m_dir.isValid());
        SimulatedDeviceBuilder builder(m_dir.path() + QStringLiteral("/phone"));
        builder.afcFile(QStringLiteral("Docs/a.txt"), "alpha")
            .afcFile(QStringLiteral("Docs/Sub/b.txt"), "beta")
            .afcFolder(QStringLiteral("Empty"));
        const QString folder = builder.build();
        // True reaches the files through the simulator's file service, false reaches the same AFC
        // folder directly as a mounted volume.
        if (GetParam()) {
            m_udid = m_simulator->attach(folder);
            ASSERT_TRUE(m_parts.connectIOS(m_udid, 1));
        } else {
            m_parts.connectVolume(builder.afcRoot());
        }
        // Kept so deviceLeaves can empty the volume folder in the disk-mode case.
        m_root = builder.afcRoot();
        // Installed only after connecting, so whatever the recorder holds comes from the test
        // body; the copy test relies on this when it reads the first two busy events.
        m_parts.state.delegate.store(&m_events);
    }

    QString local(const QString& name) const
    {
        // The local side lives apart from the phone folder, and its "local" folder is made only by
        // the first write into it.
        return m_dir.path() + QStringLiteral("/local/") + name;
    }

    // The device goes: unplugged, or its volume unmounted (its folder left empty).
    void deviceLeaves()
    {
        // Unmounting is imitated by removing the volume folder and making it again empty, so the
        // root still exists but every file on it is gone.
        if (GetParam())
            m_simulator->detach(m_udid);
        else
            ASSERT_TRUE(QDir(m_root).removeRecursively() && QDir().mkpath(m_root));
    }

    // Declaration order matters: m_simulator has to be built before m_parts, which is initialised
    // from it.
    QTemporaryDir m_dir;
    std::shared_ptr<SimulatedMobileDevice> m_simulator = std::make_shared<SimulatedMobileDevice>();
    DeviceParts m_parts{m_simulator};
    DeviceEventRecorder m_events;
    QString m_udid;
    QString m_root;
};

// A file the device no longer has and a device that has gone are told apart:
// only the second says the device was disconnected, both ways.
TEST_P(DeviceFileParts, AMissingFileAndADeviceThatLeftAreToldApart)
{
    // The upload source is written before the device leaves, so the later upload fails because of
    // the device and not because the local file is missing.
    const QString upload = local(QStringLiteral("up.txt"));
    ASSERT_TRUE(writeFile(upload, "up"));
    // Cleared before each call, so last() reports only the failure of that one call.
    CopyFailures::clear();
    EXPECT_FALSE(m_parts.copies.copyFileFromDeviceAtToLocalPath(QStringLiteral("/Docs/gone.txt"),
                                                               local(QStringLiteral("gone.txt"))));
    EXPECT_EQ(CopyFailures::last(), CopyFailure::MissingOnDevice);

    // From here on, a file that did exist must be reported as a disconnect rather than as missing.
    deviceLeaves();
    CopyFailures::clear();
    EXPECT_FALSE(m_parts.copies.copyFileFromDeviceAtToLocalPath(QStringLiteral("/Docs/a.txt"),
                                                               local(QStringLiteral("a.txt"))));
    EXPECT_EQ(CopyFailures::last(), CopyFailure::DeviceDisconnected);
    CopyFailures::clear();
    EXPECT_FALSE(m_parts.copies.copyLocalFileAtToDevicePath(upload, QStringLiteral("/Docs/up.txt")));
    EXPECT_EQ(CopyFailures::last(), CopyFailure::DeviceDisconnected);
    // The failed download must not leave a partial local file behind.
    EXPECT_FALSE(QFileInfo::exists(local(QStringLiteral("a.txt"))));
}

TEST_P(DeviceFileParts, AccessAnswersByPathAndNeverLeavesTheRoot)
{
    DeviceFileAccess& files = m_parts.files;
    EXPECT_TRUE(files.fileExistsAtPath(QStringLiteral("/Docs/a.txt")));
    // Paths are normalised before use: "Docs/./Sub/../a.txt" resolves to /Docs/a.txt, and a
    // missing leading slash is allowed.
    EXPECT_TRUE(files.fileExistsAtPath(QStringLiteral("Docs/./Sub/../a.txt")));
    // Climbing above the root stops at the root, so "../../Docs/a.txt" still finds the file.
    EXPECT_TRUE(files.fileExistsAtPath(QStringLiteral("../../Docs/a.txt")));
    EXPECT_FALSE(files.fileExistsAtPath(QStringLiteral("/Docs/missing")));
    EXPECT_TRUE(files.isDirectoryAtPath(QStringLiteral("/Docs/Sub")));
    EXPECT_FALSE(files.isDirectoryAtPath(QStringLiteral("/Docs/a.txt")));
    // The size of "alpha" is 5 bytes; a folder has no size and gives nullopt.
    EXPECT_EQ(files.fileSizeAtPath(QStringLiteral("/Docs/a.txt")), std::optional<qint64>(5));
    EXPECT_EQ(files.fileSizeAtPath(QStringLiteral("/Docs")), std::nullopt);
    // The listing leaves out dot entries and comes back sorted, capitals first, as Sub then a.txt.
    EXPECT_EQ(
        files.directoryContents(QStringLiteral("/Docs")),
        std::optional<QStringList>(QStringList{QStringLiteral("Sub"), QStringLiteral("a.txt")}));
    // Offset 1 and length 3 within "alpha" give the bytes l, p, h.
    EXPECT_EQ(files.getDataContentsAtPathStartingAtPostisionForLength(QStringLiteral("/Docs/a.txt"),
                                                                      1, 3),
              std::optional<QByteArray>("lph"));

    EXPECT_TRUE(files.makeDir(QStringLiteral("/New")));
    // The rename moves the file across folders, into the /New just made.
    EXPECT_TRUE(files.renamePath(QStringLiteral("/Docs/a.txt"), QStringLiteral("/New/a.txt")));
    EXPECT_FALSE(files.fileExistsAtPath(QStringLiteral("/Docs/a.txt")));
    // A folder goes only when it is empty; the root never.
    EXPECT_FALSE(files.deletePath(QStringLiteral("/New")));
    EXPECT_TRUE(files.deletePath(QStringLiteral("/New/a.txt")));
    EXPECT_TRUE(files.deletePath(QStringLiteral("/New")));
    EXPECT_FALSE(files.deletePath(QStringLiteral("/")));
}

// Covers single files and whole folders in both directions, plus the rule that an existing target
// is never overwritten.
TEST_P(DeviceFileParts, CopiesFilesAndFoldersBothWays)
{
    DeviceFileCopy& copies = m_parts.copies;
    ASSERT_TRUE(copies.copyFileFromDeviceAtToLocalPath(QStringLiteral("/Docs/a.txt"),
                                                       local(QStringLiteral("a.txt"))));
    EXPECT_EQ(readFile(local(QStringLiteral("a.txt"))), QByteArray("alpha"));
    // An existing local file is never replaced.
    EXPECT_FALSE(copies.copyFileFromDeviceAtToLocalPath(QStringLiteral("/Docs/Sub/b.txt"),
                                                        local(QStringLiteral("a.txt"))));
    EXPECT_EQ(readFile(local(QStringLiteral("a.txt"))), QByteArray("alpha"));

    // The target tree does not exist yet; the folder copy creates it along with Sub below it.
    ASSERT_TRUE(copies.copyDirectoryFromDeviceAtToLocalPath(QStringLiteral("/Docs"),
                                                            local(QStringLiteral("tree"))));
    EXPECT_EQ(readFile(local(QStringLiteral("tree/Sub/b.txt"))), QByteArray("beta"));

    ASSERT_TRUE(writeFile(local(QStringLiteral("up.txt")), "upload"));
    // Uploads into the folder that was built empty, so the listing further down can show that
    // nothing else appeared there.
    ASSERT_TRUE(copies.copyLocalFileAtToDevicePath(local(QStringLiteral("up.txt")),
                                                   QStringLiteral("/Empty/up.txt")));
    EXPECT_EQ(m_parts.files.getDataContentsAtPathStartingAtPostisionForLength(
                  QStringLiteral("/Empty/up.txt"), 0, 6),
              std::optional<QByteArray>("upload"));
    // The target must not exist yet.
    EXPECT_FALSE(copies.copyLocalFileAtToDevicePath(local(QStringLiteral("up.txt")),
                                                    QStringLiteral("/Docs/a.txt")));
    // The refused upload onto /Docs/a.txt must not leave anything new in /Empty.
    EXPECT_EQ(m_parts.files.directoryContents(QStringLiteral("/Empty")),
              std::optional<QStringList>(QStringList{QStringLiteral("up.txt")}));
    // Only the file-service case reports busy events; the first copy in this test is the download
    // of /Docs/a.txt, so the first two events belong to it.
    if (GetParam()) {
        // A device copy tells the delegate that the device is busy, and when it is done.
        const auto busy = m_events.communicating();
        ASSERT_GE(busy.size(), 2);
        EXPECT_EQ(busy.first(), qMakePair(true, QStringLiteral("/Docs/a.txt")));
        EXPECT_EQ(busy.at(1), qMakePair(false, QStringLiteral("/Docs/a.txt")));
    }
}

TEST_P(DeviceFileParts, ACancelledCopyLeavesNothing)
{
    // The flag is set before the call, so the copy must stop and clean up instead of finishing.
    const std::atomic<bool> cancel{true};
    CopyFailures::clear();
    EXPECT_FALSE(m_parts.copies.copyFileFromDeviceAtToLocalPath(
        QStringLiteral("/Docs/a.txt"), local(QStringLiteral("a.txt")), &cancel));
    EXPECT_EQ(CopyFailures::last(), CopyFailure::Cancelled);
    // local(QString()) names the "local" folder itself; listing a folder that was never made also
    // gives an empty list, so either outcome passes.
    EXPECT_EQ(
        QDir(local(QString())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList());

    ASSERT_TRUE(writeFile(local(QStringLiteral("up.txt")), "upload"));
    EXPECT_FALSE(m_parts.copies.copyLocalFileAtToDevicePath(
        local(QStringLiteral("up.txt")), QStringLiteral("/Empty/up.txt"), &cancel));
    // The cancelled upload leaves /Empty with no entries, not even a partial file.
    EXPECT_EQ(m_parts.files.directoryContents(QStringLiteral("/Empty")),
              std::optional<QStringList>(QStringList()));
}

// What is at the target already stays, whether the copy of a folder meets it
// at the top or further down; everything the copy makes has the device's date.
TEST_P(DeviceFileParts, AFolderCopyKeepsWhatIsThereAndDatesWhatItMakes)
{
    // The builder keeps the device files under phone/afc; the modification times are changed
    // directly on that folder.
    const QString afc = m_dir.path() + QStringLiteral("/phone/afc");
    const QDateTime dated = QDateTime::fromSecsSinceEpoch(1'500'000'000, Qt::UTC);
    for (const QString& file : {QStringLiteral("Docs/a.txt"), QStringLiteral("Docs/Sub/b.txt")}) {
        QFile device(afc + QLatin1Char('/') + file);
        ASSERT_TRUE(device.open(QIODevice::ReadWrite));
        // Opening ReadWrite keeps the existing content and is needed so setFileTime can change the
        // time on the open file.
        ASSERT_TRUE(device.setFileTime(dated, QFileDevice::FileModificationTime));
    }
    // Each case may seed one file in the target, then states whether the copy must report success
    // and what a.txt and Sub/b.txt hold afterwards.
    struct Case {
        const char* name;
        const char* before; // a file made in the target first
        QByteArray beforeBytes;
        bool whole;
        QByteArray a; // what the target's a.txt holds after
        QByteArray b; // and its Sub/b.txt
    };
    // In the last case "Sub" is a plain file where the copy needs a folder, so the copy is not
    // whole and b.txt cannot be made; an empty b marks that case.
    const Case cases[] = {
        {"into a new folder", nullptr, {}, true, "alpha", "beta"},
        {"below folders still missing", nullptr, {}, true, "alpha", "beta"},
        {"beside a file of the same name", "a.txt", "mine", true, "mine", "beta"},
        {"into a folder holding one of the files", "Sub/b.txt", "mine", true, "alpha", "mine"},
        {"onto a file where a folder goes", "Sub", "mine", false, "alpha", {}},
    };
    // As on a drive whose file system has unnamed files, and on one without.
    for (const bool named : {false, true}) {
        // The named-only mode lasts for one pass of the outer loop, because the optional is
        // destroyed at the end of each pass.
        std::optional<PartFile::ScopedNamedOnly> namedOnly;
        if (named)
            namedOnly.emplace();
        int n = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(named ? "named files" : "unnamed files");
            // Every case and mode gets its own target, for example "named-tree2" for the second
            // case in named mode, so no case sees what an earlier one left.
            QString target = local(QStringLiteral("%1tree%2").arg(named ? "named-" : "").arg(++n));
            // The second case sends the copy two folders below a target that does not exist at
            // all.
            if (n == 2)
                target += QStringLiteral("/deeper/still");
            if (c.before) {
                ASSERT_TRUE(
                    writeFile(target + QLatin1Char('/') + QLatin1String(c.before), c.beforeBytes));
            }
            EXPECT_EQ(m_parts.copies.copyDirectoryFromDeviceAtToLocalPath(QStringLiteral("/Docs"),
                                                                          target),
                      c.whole);
            EXPECT_EQ(readFile(target + QStringLiteral("/a.txt")), c.a);
            if (c.b.isEmpty()) {
                // Sub is the user's file here, and it must still hold exactly what was written
                // into it.
                EXPECT_EQ(readFile(target + QStringLiteral("/Sub")), c.beforeBytes);
            } else {
                EXPECT_EQ(readFile(target + QStringLiteral("/Sub/b.txt")), c.b);
                EXPECT_EQ(namesIn(target + QStringLiteral("/Sub")), QStringList{"b.txt"});
            }
            // Exactly two entries at the top of the target, so no part files or stray copies were
            // left behind.
            EXPECT_EQ(namesIn(target), (QStringList{"Sub", "a.txt"}));
            for (const char* name : {"a.txt", "Sub/b.txt"}) {
                const QString copy = target + QLatin1Char('/') + QLatin1String(name);
                // Files still holding the seeded bytes belong to the user and keep their own date;
                // every other file was made by the copy and must carry the device's date.
                if (QFileInfo(copy).isFile() && readFile(copy) != c.beforeBytes) {
                    EXPECT_EQ(QFileInfo(copy).lastModified().toUTC(), dated) << name;
                }
            }
        }
    }
}

// The single copy makes the folders it needs, and leaves nothing where it
// cannot make them.
TEST_P(DeviceFileParts, ACopyMakesTheFoldersItNeeds)
{
    // Neither one nor two exists yet; the single-file copy must make both folders.
    const QString deep = local(QStringLiteral("one/two/a.txt"));
    ASSERT_TRUE(
        m_parts.copies.copyFileFromDeviceAtToLocalPath(QStringLiteral("/Docs/a.txt"), deep));
    EXPECT_EQ(readFile(deep), QByteArray("alpha"));

    // A file called "blocked" stands where a folder is needed, so blocked/a.txt cannot be made.
    ASSERT_TRUE(writeFile(local(QStringLiteral("blocked")), "mine"));
    CopyFailures::clear();
    EXPECT_FALSE(m_parts.copies.copyFileFromDeviceAtToLocalPath(
        QStringLiteral("/Docs/a.txt"), local(QStringLiteral("blocked/a.txt"))));
    // Any recorded failure passes; the kind is not pinned down here.
    EXPECT_NE(CopyFailures::last(), CopyFailure::None);
    EXPECT_EQ(readFile(local(QStringLiteral("blocked"))), QByteArray("mine"));
    // Only the two entries made above exist, so the failed copy added no folder and no partial
    // file.
    EXPECT_EQ(namesIn(local(QString())), (QStringList{"blocked", "one"}));

    // Nothing is made for a device file that is not there.
    EXPECT_FALSE(m_parts.copies.copyFileFromDeviceAtToLocalPath(
        QStringLiteral("/Docs/missing"), local(QStringLiteral("none/missing"))));
    // The folder "none" is not made, because the missing source is found before any folder is
    // created.
    EXPECT_EQ(namesIn(local(QString())), (QStringList{"blocked", "one"}));
}

// False runs the disk-mode case and true the file-service case; the generated names label each
// run.
INSTANTIATE_TEST_SUITE_P(Parts, DeviceFileParts, ::testing::Values(false, true),
                         [](const auto& info) {
                             return std::string(info.param ? "FileService" : "DiskModeVolume");
                         });

// A lookup that finds nothing leaves the error at code 0, while a read that fails keeps the code,
// the failing call and the path until it is cleared.
TEST(DeviceFileAccess, AFailedCallKeepsItsErrorAndALookupDoesNot)
{
    QTemporaryDir dir;
    auto simulator = std::make_shared<SimulatedMobileDevice>();
    const QString udid =
        simulator->attach(SimulatedDeviceBuilder(dir.path() + QStringLiteral("/phone")).build());
    DeviceParts parts(simulator);
    ASSERT_TRUE(parts.connectIOS(udid, 1));
    EXPECT_FALSE(parts.files.fileExistsAtPath(QStringLiteral("/missing")));
    EXPECT_EQ(parts.files.lastAfcError().code, 0);
    EXPECT_FALSE(parts.files.getDataContentsAtPathStartingAtPostisionForLength(
        QStringLiteral("/missing"), 0, 1));
    const AfcCallError error = parts.files.lastAfcError();
    EXPECT_NE(error.code, 0);
    // The read fails at the open of the file, so that is the call recorded.
    EXPECT_EQ(error.operation, QStringLiteral("fileRefOpen"));
    EXPECT_EQ(error.path, QStringLiteral("/missing"));
    parts.files.clearLastAfcError();
    EXPECT_EQ(parts.files.lastAfcError().code, 0);
}

// A volume path is refused when it resolves outside the volume through a symlink, while a path
// climbing above the volume with ".." is held at the volume root.
TEST(DeviceFileAccess, AVolumePathThatLeadsOffTheVolumeIsRefused)
{
    QTemporaryDir dir;
    const QString volume = dir.path() + QStringLiteral("/volume");
    ASSERT_TRUE(QDir().mkpath(volume));
    ASSERT_TRUE(writeFile(dir.path() + QStringLiteral("/secret"), "secret"));
    // "out" inside the volume links back to the folder above, so /out/secret would reach a file
    // outside the volume.
    ASSERT_TRUE(QFile::link(dir.path(), volume + QStringLiteral("/out")));
    DeviceParts parts;
    parts.connectVolume(volume);
    EXPECT_TRUE(
        parts.files.fullStandardDevicePathWithPath(QStringLiteral("/out/secret")).isEmpty());
    EXPECT_FALSE(parts.files.getDataContentsAtPathStartingAtPostisionForLength(
        QStringLiteral("/out/secret"), 0, 6));
    // "/../x" stays inside the volume and resolves to volume/x.
    EXPECT_EQ(parts.files.fullStandardDevicePathWithPath(QStringLiteral("/../x")),
              volume + QStringLiteral("/x"));
}

// A copy puts no question to the device that an earlier answer holds: one
// question about each entry of a folder (its type and date), none about a file
// whose date the caller has.
// A simulated iOS device holding Docs/a.txt and Docs/Sub/b.txt, connected.
class DeviceFileCopyTest : public ::testing::Test {
protected:
    // `more` adds to the device before it is made.
    void connect(const std::function<void(SimulatedDeviceBuilder&)>& more = {})
    {
        // The device gets the two standard files first; `more` can add to them before the folder
        // is built.
        SimulatedDeviceBuilder builder(m_dir.path() + QStringLiteral("/phone"));
        builder.afcFile(QStringLiteral("Docs/a.txt"), "alpha")
            .afcFile(QStringLiteral("Docs/Sub/b.txt"), "beta");
        if (more)
            more(builder);
        // Attaches the built folder to the simulator and connects to the udid that attach returns.
        ASSERT_TRUE(parts.connectIOS(m_simulator->attach(builder.build()), 1));
    }

    // m_simulator is declared before parts, so it exists when parts is initialised from it.
    QTemporaryDir m_dir;
    std::shared_ptr<SimulatedMobileDevice> m_simulator = std::make_shared<SimulatedMobileDevice>();
    DeviceParts parts{m_simulator};
};

TEST_F(DeviceFileCopyTest, AsksTheDeviceOnceAboutEachEntry)
{
    connect([](SimulatedDeviceBuilder& device) {
        device.afcFile(QStringLiteral("Docs/Sub/Deeper/c.txt"), "gamma");
    });
    const QTemporaryDir& dir = m_dir;
    // The counter wraps the live connection, and putting it in place makes every later call of the
    // parts go through it.
    auto counting = std::make_shared<CountingAfc>(parts.state.afc());
    parts.state.afcConnection = counting;

    ASSERT_TRUE(parts.copies.copyDirectoryFromDeviceAtToLocalPath(
        QStringLiteral("/Docs"), dir.path() + QStringLiteral("/tree")));
    EXPECT_EQ(readFile(dir.path() + QStringLiteral("/tree/Sub/Deeper/c.txt")), "gamma");
    // The top folder, then a.txt, Sub, b.txt, Deeper and c.txt.
    EXPECT_EQ(counting->infos.load(), 6);
    // Three folders are listed: Docs, Sub and Deeper.
    EXPECT_EQ(counting->listings.load(), 3);
    // Three files are read: a.txt, b.txt and c.txt, each opened once.
    EXPECT_EQ(counting->opens.load(), 3);

    // Only the info count is reset; the two single-file copies below are checked against it alone.
    counting->infos = 0;
    const QDateTime dated = QDateTime::fromSecsSinceEpoch(1'400'000'000, Qt::UTC);
    const QString known = dir.path() + QStringLiteral("/known.txt");
    // When the caller passes the date, no info question is asked, and the local file still gets
    // that date.
    ASSERT_TRUE(parts.copies.copyFileFromDeviceAtToLocalPath(QStringLiteral("/Docs/a.txt"), known,
                                                             nullptr, dated));
    EXPECT_EQ(counting->infos.load(), 0);
    EXPECT_EQ(QFileInfo(known).lastModified().toUTC(), dated);
    const QString unknown = dir.path() + QStringLiteral("/unknown.txt");
    // Without a date, one info question is asked, even for a path like "Docs//./a.txt" that still
    // needs normalising.
    ASSERT_TRUE(
        parts.copies.copyFileFromDeviceAtToLocalPath(QStringLiteral("Docs//./a.txt"), unknown));
    EXPECT_EQ(counting->infos.load(), 1);
    EXPECT_EQ(QFileInfo(unknown).lastModified(),
              QFileInfo(dir.path() + QStringLiteral("/phone/afc/Docs/a.txt")).lastModified());
}

// A device that lists a name twice gets it copied once, read from the device
// once, and the copy is whole.
TEST_F(DeviceFileCopyTest, ANameListedTwiceIsCopiedOnce)
{
    connect([](SimulatedDeviceBuilder& device) {
        // The listing of /Docs names a.txt and Sub a second time.
        device.extraDirectoryEntries(QStringLiteral("/Docs"),
                                     {QStringLiteral("a.txt"), QStringLiteral("Sub")});
    });
    auto counting = std::make_shared<CountingAfc>(parts.state.afc());
    parts.state.afcConnection = counting;
    const QString target = m_dir.path() + QStringLiteral("/tree");
    EXPECT_TRUE(parts.copies.copyDirectoryFromDeviceAtToLocalPath(QStringLiteral("/Docs"), target));
    // Only two files are opened despite the repeated names, so neither a.txt nor Sub was copied
    // twice.
    EXPECT_EQ(counting->opens.load(), 2); // a.txt and Sub/b.txt
    EXPECT_EQ(readFile(target + QStringLiteral("/a.txt")), "alpha");
    EXPECT_EQ(readFile(target + QStringLiteral("/Sub/b.txt")), "beta");
    EXPECT_EQ(namesIn(target), (QStringList{"Sub", "a.txt"}));
    EXPECT_EQ(namesIn(target + QStringLiteral("/Sub")), QStringList{"b.txt"});
}

// Names that differ only in case are two files on the device. Copied beside
// a file of the other name that is there already (as on a drive that ignores
// case, where the first copy is that file), the second is not counted as
// copied; a name listed twice is still one file, copied once.
TEST_F(DeviceFileCopyTest, NamesThatDifferOnlyInCaseAreNeverTakenForOneAnother)
{
    connect([](SimulatedDeviceBuilder& device) {
        // Adds A.txt beside a.txt and lists A.txt twice in /Docs.
        device.afcFile(QStringLiteral("Docs/A.txt"), "ALPHA")
            .extraDirectoryEntries(QStringLiteral("/Docs"), {QStringLiteral("A.txt")});
    });
    auto counting = std::make_shared<CountingAfc>(parts.state.afc());
    parts.state.afcConnection = counting;
    // The second case seeds A.txt and the third seeds a.txt, each holding "mine", before the copy
    // runs.
    const struct {
        const char* name;
        const char* before; // a file of the user's in the target first
        bool whole;
        QByteArray upper; // what the target's A.txt holds after
        QByteArray lower; // and its a.txt
    } cases[] = {
        {"into a new folder", nullptr, true, "ALPHA", "alpha"},
        {"beside the user's file of the first name", "A.txt", true, "mine", "alpha"},
        {"beside the user's file of the second name", "a.txt", false, "ALPHA", "mine"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = m_dir.path() + QStringLiteral("/case%1").arg(++n);
        if (c.before) {
            ASSERT_TRUE(writeFile(target + QLatin1Char('/') + QLatin1String(c.before), "mine"));
        }
        // Reset for each case, so the count below covers only that case's copy.
        counting->opens = 0;
        EXPECT_EQ(
            parts.copies.copyDirectoryFromDeviceAtToLocalPath(QStringLiteral("/Docs"), target),
            c.whole);
        EXPECT_EQ(readFile(target + QStringLiteral("/A.txt")), c.upper);
        EXPECT_EQ(readFile(target + QStringLiteral("/a.txt")), c.lower);
        // Both case variants and Sub sit side by side, so on this file system the names are kept
        // apart.
        EXPECT_EQ(namesIn(target), (QStringList{"A.txt", "Sub", "a.txt"}));
        // A.txt, listed twice, and a.txt and Sub/b.txt, each read once.
        EXPECT_EQ(counting->opens.load(), 3 - (c.before ? 1 : 0));
    }
}

// A file of a folder that cannot be read whole fails the folder's copy and
// leaves nothing of itself, the unnamed file or the named one; the others are
// copied whole.
TEST_F(DeviceFileCopyTest, AFileThatFailsInAFolderLeavesNothingOfItself)
{
    connect([](SimulatedDeviceBuilder& device) {
        // A 100,000-byte file with a read error set at 50,000 in the simulator, so it cannot be
        // read whole.
        device.afcFile(QStringLiteral("Docs/broken.bin"), QByteArray(100'000, 'x'))
            .readError(QStringLiteral("/Docs/broken.bin"), 50'000);
    });
    // Runs the check once without and once with named-only part files.
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named files" : "unnamed files");
        std::optional<PartFile::ScopedNamedOnly> namedOnly;
        if (named)
            namedOnly.emplace();
        const QString target =
            m_dir.path() + (named ? QStringLiteral("/named") : QStringLiteral("/unnamed"));
        CopyFailures::clear();
        EXPECT_FALSE(
            parts.copies.copyDirectoryFromDeviceAtToLocalPath(QStringLiteral("/Docs"), target));
        EXPECT_NE(CopyFailures::last(), CopyFailure::None);
        // broken.bin is absent from the target, so nothing of the failed file is left, while the
        // other files arrive whole.
        EXPECT_EQ(namesIn(target), (QStringList{"Sub", "a.txt"}));
        EXPECT_EQ(readFile(target + QStringLiteral("/a.txt")), "alpha");
        EXPECT_EQ(readFile(target + QStringLiteral("/Sub/b.txt")), "beta");
    }
}

// --- The file a copy writes ---

// Whether the file system has unnamed files or not, and whether the file is
// made by its path or by its name in a folder held open: nothing of an
// abandoned file stays, a committed one is whole under its name with its date
// and the mode cp gives, and a name taken meanwhile is never taken over.
TEST(PartFile, GetsItsNameOnlyWhenCommittedAndNeverTakesATakenOne)
{
    // With mask 027 a new file asking for 0666 ends up as 0640, which is the mode the committed
    // file is checked against below.
    const mode_t mask = ::umask(027);
    // Restores the process mask whatever way the test ends, so later tests are not affected.
    const auto restoreMask = qScopeGuard([mask] { ::umask(mask); });
    const struct {
        const char* name;
        bool named;
        bool byFolder;
        bool throughProc = false;
    } cases[] = {
        {"unnamed, by path", false, false},
        {"unnamed, in a folder held open", false, true},
        {"unnamed, by path, linked through /proc", false, false, true},
        {"unnamed, in a folder held open, linked through /proc", false, true, true},
        {"named, by path", true, false},
        {"named, in a folder held open", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        // An O_PATH handle on the folder, used by the cases that make the file by name inside a
        // folder held open.
        const int folder =
            ::open(QFile::encodeName(dir.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0);
        const auto closeFolder = qScopeGuard([folder] { ::close(folder); });
        const QString target = dir.path() + QStringLiteral("/file");
        std::optional<PartFile::ScopedNamedOnly> namedOnly;
        if (c.named)
            namedOnly.emplace();
        std::optional<PartFile::ScopedLinkThroughProc> throughProc;
        if (c.throughProc)
            throughProc.emplace();
        // Makes the part file by the open folder and the name "file", or by the full target path;
        // both lead to the same target.
        const auto make = [&](std::optional<PartFile>& part) {
            if (c.byFolder)
                part.emplace(folder, QByteArray("file"));
            else
                part.emplace(target);
        };
        const auto names = [&] { return namesIn(dir.path()); };
        {
            std::optional<PartFile> abandoned;
            make(abandoned);
            ASSERT_TRUE(abandoned->isOpen());
            ASSERT_EQ(::write(abandoned->descriptor(), "half", 4), 4);
            // While the part is open, a named-only part file shows up as one entry; an unnamed one
            // shows none.
            EXPECT_EQ(names().size(), c.named ? 1 : 0);
        }
        // Dropping an uncommitted part removes every trace of it in both modes.
        EXPECT_EQ(names(), QStringList());

        const QDateTime modified = QDateTime::fromSecsSinceEpoch(1'600'000'000, Qt::UTC);
        {
            std::optional<PartFile> part;
            make(part);
            ASSERT_EQ(::write(part->descriptor(), "whole", 5), 5);
            // The date is set before commit, and the committed file must keep it.
            part->setModified(modified);
            ASSERT_TRUE(part->commit());
        }
        EXPECT_EQ(readFile(target), QByteArray("whole"));
        EXPECT_EQ(QFileInfo(target).lastModified().toUTC(), modified);
        struct stat made {};
        ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &made), 0);
        // Only the permission bits are compared, for the 0640 result of the mask set above.
        EXPECT_EQ(made.st_mode & 0777, 0640u);

        {
            std::optional<PartFile> late;
            make(late);
            ASSERT_EQ(::write(late->descriptor(), "other", 5), 5);
            CopyFailures::clear();
            // The target now exists, so this commit must fail rather than replace it, and must
            // record the failure.
            EXPECT_FALSE(late->commit());
            EXPECT_NE(CopyFailures::last(), CopyFailure::None);
        }
        EXPECT_EQ(readFile(target), QByteArray("whole"));
        // After the refused commit only "file" remains, still holding "whole", with no part file
        // beside it.
        EXPECT_EQ(names(), QStringList{QStringLiteral("file")});
    }
}

} // namespace
