// Every file operation of the device interface through its real backend
// (libimobiledevice's AFC client) against the fake device's AFC service.
#include <thread>

#include <QDateTime>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include "Clock.h"
#include "CopyFailure.h"
#include "DeviceLayerFixture.h"
#include "ImageDetail.h"
#include "PhotoOriginals.h"
#include "RealMobileDevice.h"
#include "UploadLeftovers.h"
#include "WaitUntil.h"

namespace {

constexpr qsizetype kBlock = 4 * 1024 * 1024;
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char& byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    return bytes;
}

QByteArray readLocal(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// --- File access through the real backend ---

class DeviceFiles : public DeviceLayer {
protected:
    void SetUp() override
    {
        DeviceLayer::SetUp();
        pairInAdvance();
        startDetection();
        m_mux.attach(m_device.get());
        ASSERT_TRUE(m_events.waitForSuccess());
        m_local = m_folder.path() + QStringLiteral("/local");
        ASSERT_TRUE(QDir().mkpath(m_local));
    }
    QString m_local;
};

TEST_F(DeviceFiles, AnswersExistenceInformationAndFolders)
{
    writeLocal(QStringLiteral("iTunes_Control/iTunes/iTunesDB"), QByteArray(1234, 'd'));
    m_device->addFileInfo(QStringLiteral("/iTunes_Control/iTunes/iTunesDB"), QStringLiteral("st_text"), QStringLiteral("12a"));
    m_device->addFileInfo(QStringLiteral("/iTunes_Control/iTunes/iTunesDB"), QStringLiteral("st_empty"), QString());
    QDir().mkpath(afcPath(QStringLiteral("Empty")));

    EXPECT_TRUE(m_interface->fileExistsAtPath(QStringLiteral("/iTunes_Control/iTunes/iTunesDB")));
    EXPECT_FALSE(m_interface->fileExistsAtPath(QStringLiteral("/iTunes_Control/none")));
    const auto info = m_interface->getFileInfo(QStringLiteral("/iTunes_Control/iTunes/iTunesDB"));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->value("st_size"), QVariant(qint64(1234)));
    EXPECT_EQ(info->value("st_text"), QVariant(QStringLiteral("12a")));
    EXPECT_EQ(info->value("st_empty"), QVariant(qint64(0)));
    EXPECT_EQ(info->value("st_ifmt"), QVariant(QStringLiteral("S_IFREG")));
    EXPECT_EQ(info->value("path"), QVariant(QStringLiteral("/iTunes_Control/iTunes/iTunesDB")));
    EXPECT_FALSE(m_interface->getFileInfo(QStringLiteral("/none")).has_value());

    EXPECT_TRUE(m_interface->isDirectoryAtPath(QStringLiteral("/iTunes_Control")));
    EXPECT_FALSE(m_interface->isDirectoryAtPath(QStringLiteral("/iTunes_Control/iTunes/iTunesDB")));
    EXPECT_EQ(m_interface->directoryContents(QStringLiteral("/iTunes_Control")), QStringList{"iTunes"});
    EXPECT_EQ(m_interface->directoryContents(QStringLiteral("/Empty")), QStringList());
    EXPECT_FALSE(m_interface->directoryContents(QStringLiteral("/iTunes_Control/iTunes/iTunesDB")).has_value());

    EXPECT_TRUE(m_interface->makeDir(QStringLiteral("/Made")));
    EXPECT_TRUE(QFileInfo(afcPath(QStringLiteral("Made"))).isDir());
}

// A size the device tells as no whole number of bytes is no size: a photo's
// original of unknown size is never taken for an earlier copy of it.
TEST_F(DeviceFiles, AnUntoldSizeIsUnknown)
{
    struct Case {
        const char* told; // an st_size after the real one; null: none
        qint64 deviceSize;
    };
    const Case cases[] = {{nullptr, 1234}, {"-5", -1}, {"12a", -1}, {"", 0}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.told ? c.told : "(the real size)");
        const QString path = QStringLiteral("/DCIM/100APPLE/IMG_%1.JPG").arg(++n);
        writeLocal(path.mid(1), QByteArray(1234, 'p'));
        if (c.told)
            m_device->addFileInfo(path, QStringLiteral("st_size"), QString::fromLatin1(c.told));
        ImageDetail detail;
        detail.fileName = path.section(QLatin1Char('/'), -1);
        detail.fullImagePath = path;
        const PhotoOriginals::Source source =
            PhotoOriginals::sourceOf(detail, m_interface.get(), PhotoOriginals::Take::Originals);
        EXPECT_EQ(source.devicePath, path);
        EXPECT_EQ(source.deviceSize, c.deviceSize);
    }
}

TEST_F(DeviceFiles, ReadsRanges)
{
    const QByteArray content = randomBytes(kBlock + 100, 7);
    writeLocal(QStringLiteral("data.bin"), content);
    EXPECT_EQ(m_interface->getDataContentsAtPathStartingAtPostisionForLength(QStringLiteral("/data.bin"), 10, 20),
              content.mid(10, 20));
    // More than one block.
    EXPECT_EQ(m_interface->getDataContentsAtPathStartingAtPostisionForLength(QStringLiteral("/data.bin"), 50, kBlock + 40),
              content.mid(50, kBlock + 40));
    // Past the end of the file: nothing.
    EXPECT_FALSE(m_interface->getDataContentsAtPathStartingAtPostisionForLength(QStringLiteral("/data.bin"), kBlock, 200)
                     .has_value());
    EXPECT_FALSE(m_interface->getDataContentsAtPathStartingAtPostisionForLength(QStringLiteral("/none"), 0, 1).has_value());
}

struct CopyCase {
    const char* name;
    qsizetype size;
};

class DeviceFileCopy : public DeviceFiles, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(DeviceFileCopy, CopiesEveryByteBothWays)
{
    const QByteArray content = randomBytes(GetParam().size, 11);
    writeLocal(QStringLiteral("DCIM/100APPLE/IMG_0001.MOV"), content);
    const QString local = m_local + QStringLiteral("/sub/IMG_0001.MOV");
    ASSERT_TRUE(m_interface->copyFileFromDeviceAtToLocalPath(QStringLiteral("/DCIM/100APPLE/IMG_0001.MOV"), local));
    EXPECT_TRUE(readLocal(local) == content);
    // An existing local file is left alone.
    EXPECT_FALSE(m_interface->copyFileFromDeviceAtToLocalPath(QStringLiteral("/DCIM/100APPLE/IMG_0001.MOV"), local));

    EXPECT_EQ(m_events.communicating(),
              (QList<QPair<bool, QString>>{{true, "/DCIM/100APPLE/IMG_0001.MOV"}, {false, "/DCIM/100APPLE/IMG_0001.MOV"}}));

    ASSERT_TRUE(m_interface->copyLocalFileAtToDevicePath(local, QStringLiteral("/DCIM/100APPLE/copy.mov")));
    EXPECT_TRUE(readLocal(afcPath(QStringLiteral("DCIM/100APPLE/copy.mov"))) == content);
    // Nothing but the two files is left in the folder (no temporary upload).
    EXPECT_EQ(m_interface->directoryContents(QStringLiteral("/DCIM/100APPLE")),
              (QStringList{"IMG_0001.MOV", "copy.mov"}));
    // An existing device file is not overwritten; a missing device folder is not made.
    EXPECT_FALSE(m_interface->copyLocalFileAtToDevicePath(local, QStringLiteral("/DCIM/100APPLE/copy.mov")));
    EXPECT_FALSE(m_interface->copyLocalFileAtToDevicePath(local, QStringLiteral("/NoFolder/copy.mov")));
}

INSTANTIATE_TEST_SUITE_P(FakeDevice, DeviceFileCopy,
                         ::testing::Values(CopyCase{"Empty", 0}, CopyCase{"Small", 1000},
                                           CopyCase{"ExactBlocks", 2 * kBlock}, CopyCase{"Large", 2 * kBlock + 12345}),
                         [](const ::testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

TEST_F(DeviceFiles, CopiesAFolderWithoutLeavingTheTarget)
{
    writeLocal(QStringLiteral("Books/a.epub"), "a");
    writeLocal(QStringLiteral("Books/Sub/b.pdf"), "b");
    // What the hostile entries name on the device itself.
    writeLocal(QStringLiteral("evil"), "escaped");
    writeLocal(QStringLiteral("Books/etc/passwd"), "root:x:0:0");
    m_device->addDirectoryEntry(QStringLiteral("/Books"), QStringLiteral("../evil"));
    m_device->addDirectoryEntry(QStringLiteral("/Books"), QStringLiteral("/etc/passwd"));
    m_device->addDirectoryEntry(QStringLiteral("/Books"), QStringLiteral(".."));

    const QString target = m_local + QStringLiteral("/Books");
    m_interface->copyDirectoryFromDeviceAtToLocalPath(QStringLiteral("/Books"), target);
    EXPECT_EQ(readLocal(target + QStringLiteral("/a.epub")), QByteArray("a"));
    EXPECT_EQ(readLocal(target + QStringLiteral("/Sub/b.pdf")), QByteArray("b"));
    EXPECT_FALSE(QFileInfo::exists(m_local + QStringLiteral("/evil")));
    EXPECT_FALSE(QFileInfo::exists(m_folder.path() + QStringLiteral("/evil")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/etc/passwd")) && readLocal(QStringLiteral("/etc/passwd")) == "root:x:0:0");
}

TEST_F(DeviceFiles, DeletesAndRenames)
{
    writeLocal(QStringLiteral("a.txt"), "a");
    QDir().mkpath(afcPath(QStringLiteral("Folder")));
    writeLocal(QStringLiteral("Full/x"), "x");
    EXPECT_TRUE(m_interface->renamePath(QStringLiteral("/a.txt"), QStringLiteral("/Folder/b.txt")));
    EXPECT_TRUE(QFile::exists(afcPath(QStringLiteral("Folder/b.txt"))));
    EXPECT_TRUE(m_interface->deletePath(QStringLiteral("/Folder/b.txt")));
    EXPECT_FALSE(QFile::exists(afcPath(QStringLiteral("Folder/b.txt"))));
    EXPECT_FALSE(m_interface->deletePath(QStringLiteral("/Folder/b.txt")));
    EXPECT_TRUE(m_interface->deletePath(QStringLiteral("/Folder")));
    EXPECT_FALSE(m_interface->deletePath(QStringLiteral("/Full")));
    EXPECT_TRUE(QFile::exists(afcPath(QStringLiteral("Full/x"))));
}

TEST_F(DeviceFiles, ACancelledCopyLeavesNoFile)
{
    writeLocal(QStringLiteral("big.bin"), randomBytes(2 * kBlock, 5));
    const std::atomic<bool> cancel{true};
    const QString local = m_local + QStringLiteral("/big.bin");
    EXPECT_FALSE(m_interface->copyFileFromDeviceAtToLocalPath(QStringLiteral("/big.bin"), local, &cancel));
    EXPECT_FALSE(QFileInfo::exists(local));
    // The next copy is not cancelled.
    EXPECT_TRUE(m_interface->copyFileFromDeviceAtToLocalPath(QStringLiteral("/big.bin"), local));
}

TEST_F(DeviceFiles, AnUnpluggedDeviceLeavesNoPartialCopy)
{
    writeLocal(QStringLiteral("big.bin"), randomBytes(2 * kBlock, 3));
    m_mux.detach(m_device.get());
    const QString local = m_local + QStringLiteral("/big.bin");
    EXPECT_FALSE(m_interface->copyFileFromDeviceAtToLocalPath(QStringLiteral("/big.bin"), local));
    EXPECT_FALSE(QFileInfo::exists(local));
    EXPECT_FALSE(m_interface->copyLocalFileAtToDevicePath(m_folder.path() + QStringLiteral("/afc/big.bin"),
                                                          QStringLiteral("/again.bin")));
}

// A file-service connection whose reply did not come (dropped here; a
// stalled read ends the same way after the library's time-out) may still
// bring that late reply, which the next request would take for its own: it is
// never used again, and the next call runs over a new connection.
TEST_F(DeviceFiles, AConnectionThatLostAReplyIsReplacedForTheNextCall)
{
    writeLocal(QStringLiteral("Docs/a.bin"), randomBytes(1000, 7));
    writeLocal(QStringLiteral("Docs/b.bin"), randomBytes(2000, 8));
    const int servicesBefore =
        m_device->lockdownRequests().count(QStringLiteral("StartService com.apple.afc"));
    m_device->dropNextConnection(FakeDevice::Service::Afc, QStringLiteral("FileRead"));
    EXPECT_FALSE(m_interface->copyFileFromDeviceAtToLocalPath(QStringLiteral("/Docs/a.bin"),
                                                              m_local + QStringLiteral("/a.bin")));
    EXPECT_FALSE(QFileInfo::exists(m_local + QStringLiteral("/a.bin")));

    ASSERT_TRUE(m_interface->copyFileFromDeviceAtToLocalPath(QStringLiteral("/Docs/b.bin"),
                                                             m_local + QStringLiteral("/b.bin")));
    EXPECT_EQ(readLocal(m_local + QStringLiteral("/b.bin")), randomBytes(2000, 8));
    EXPECT_EQ(m_device->lockdownRequests().count(QStringLiteral("StartService com.apple.afc")),
              servicesBefore + 1);
    EXPECT_TRUE(m_interface->fileExistsAtPath(QStringLiteral("/Docs/a.bin")));
}


// The names below the fake device's folder that an upload left behind.
QStringList uploadLeftoversIn(const QString& root)
{
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QLatin1String(".orvane-upload-")))
            found << path;
    }
    return found;
}

// What the device answers a write with becomes the reason of the failed
// upload; nothing half-written stays, and nothing is left to sweep later.
struct RefusedWrite {
    const char* name;
    const char* request;
    quint64 status;
    CopyFailure reason;
};

class DeviceRefusesWrites : public DeviceFiles, public ::testing::WithParamInterface<RefusedWrite> {};

TEST_P(DeviceRefusesWrites, TheReasonIsTheDevicesAndNothingIsLeft)
{
    const QString local = m_local + QStringLiteral("/big.bin");
    {
        QFile file(local);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(randomBytes(kBlock + 100, 21));
    }
    QDir().mkpath(afcPath(QStringLiteral("DCIM")));
    m_device->answerAfcWith(QString::fromLatin1(GetParam().request), GetParam().status);
    CopyFailures::clear();
    EXPECT_FALSE(m_interface->copyLocalFileAtToDevicePath(local, QStringLiteral("/DCIM/big.bin")));
    EXPECT_EQ(CopyFailures::last(), GetParam().reason);
    EXPECT_FALSE(QFileInfo::exists(afcPath(QStringLiteral("DCIM/big.bin"))));
    EXPECT_EQ(uploadLeftoversIn(m_device->afcRoot()), QStringList());
    EXPECT_EQ(UploadLeftovers::recorded(m_device->udid()), QStringList());
    // The next upload, answered as usual, arrives.
    CopyFailures::clear();
    EXPECT_TRUE(m_interface->copyLocalFileAtToDevicePath(local, QStringLiteral("/DCIM/big.bin")));
    EXPECT_EQ(CopyFailures::last(), CopyFailure::None);
}

INSTANTIATE_TEST_SUITE_P(
    FakeDevice, DeviceRefusesWrites,
    ::testing::Values(RefusedWrite{"FullAtTheFirstBlock", "FileWrite", 18, CopyFailure::DeviceFull},
                      RefusedWrite{"FolderRefusedAtTheOpen", "FileOpen", 10,
                                   CopyFailure::DeviceRefusedFolder},
                      RefusedWrite{"RefusedAtTheWrite", "FileWrite", 10,
                                   CopyFailure::DeviceRefusedFolder},
                      RefusedWrite{"FullAtTheOpen", "FileOpen", 18, CopyFailure::DeviceFull}),
    [](const ::testing::TestParamInfo<RefusedWrite>& info) { return std::string(info.param.name); });

// A file put on the device keeps the date of the user's file: the set-date
// request carries it, and the device's file has it.
TEST_F(DeviceFiles, AFileAddedKeepsTheDateOfTheUsersFile)
{
    const QString local = m_local + QStringLiteral("/dated.txt");
    {
        QFile file(local);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("dated");
        ASSERT_TRUE(file.flush());
        const QDateTime date(QDate(2009, 6, 7), QTime(8, 9, 10, 250), Qt::UTC);
        ASSERT_TRUE(file.setFileTime(date, QFileDevice::FileModificationTime));
    }
    const quint64 expected = quint64(QDateTime(QDate(2009, 6, 7), QTime(8, 9, 10), Qt::UTC)
                                         .toSecsSinceEpoch())
            * 1000000000u
        + 250000000u;
    ASSERT_TRUE(m_interface->copyLocalFileAtToDevicePath(local, QStringLiteral("/dated.txt")));
    const auto times = m_device->afcFileTimes();
    ASSERT_EQ(times.size(), 1);
    EXPECT_TRUE(times.first().first.startsWith(QStringLiteral("/dated.txt.orvane-upload-")));
    EXPECT_EQ(times.first().second, expected);
    EXPECT_EQ(QFileInfo(afcPath(QStringLiteral("dated.txt"))).lastModified().toUTC(),
              QDateTime(QDate(2009, 6, 7), QTime(8, 9, 10, 250), Qt::UTC));
}

// A file whose name a folder of the device holds is not put there, and the
// reason says so.
TEST_F(DeviceFiles, AFileOverAFolderOfItsNameSaysSo)
{
    QDir().mkpath(afcPath(QStringLiteral("tree")));
    const QString local = m_local + QStringLiteral("/tree");
    {
        QFile file(local);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("a file");
    }
    CopyFailures::clear();
    EXPECT_FALSE(m_interface->copyLocalFileAtToDevicePath(local, QStringLiteral("/tree")));
    EXPECT_EQ(CopyFailures::last(), CopyFailure::NameIsFolder);
    EXPECT_TRUE(QFileInfo(afcPath(QStringLiteral("tree"))).isDir());
}

// The device is unplugged while a file is put on it: the partial file the
// device keeps is told, recorded on the computer, and removed when the device
// connects again.
TEST_F(DeviceFiles, AnUnplugMidUploadLeavesNothingOnceTheDeviceIsBack)
{
    const QString local = m_local + QStringLiteral("/big.bin");
    {
        QFile file(local);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(randomBytes(3 * kBlock, 31));
    }
    m_device->stallReplies(FakeDevice::Service::Afc, FakeDevice::kUntilReleased,
                           QStringLiteral("FileWrite"));
    std::atomic<bool> done{false};
    bool copied = true;
    CopyFailure reason = CopyFailure::None;
    std::thread upload([&] {
        CopyFailures::clear();
        copied = m_interface->copyLocalFileAtToDevicePath(local, QStringLiteral("/big.bin"));
        reason = CopyFailures::last();
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return m_device->heldReplies(FakeDevice::Service::Afc) > 0; }));
    m_mux.detach(m_device.get());
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    upload.join();
    EXPECT_FALSE(copied);
    EXPECT_EQ(reason, CopyFailure::DeviceDisconnectedPartialLeft);
    const QStringList left = uploadLeftoversIn(m_device->afcRoot());
    ASSERT_EQ(left.size(), 1);
    ASSERT_EQ(UploadLeftovers::recorded(m_device->udid()).size(), 1);
    EXPECT_TRUE(left.first().endsWith(UploadLeftovers::recorded(m_device->udid()).first()));
    EXPECT_FALSE(QFileInfo::exists(afcPath(QStringLiteral("big.bin"))));

    ASSERT_TRUE(waitUntilDisconnected());
    m_mux.attach(m_device.get());
    ASSERT_TRUE(m_events.waitFor([](const QList<QELDeviceConnectivityArguments>& connected, int) {
        return connected.size() == 2 && connected.last().success();
    }));
    EXPECT_EQ(uploadLeftoversIn(m_device->afcRoot()), QStringList());
    EXPECT_EQ(UploadLeftovers::recorded(m_device->udid()), QStringList());
}

struct HungCallCase {
    const char* name;
    // Given up from another thread while it waits, rather than left to its time-out.
    bool abandoned;
};

void PrintTo(const HungCallCase& c, std::ostream* os) { *os << c.name; }

class HungCall : public DeviceFiles,
                 public ::testing::WithParamInterface<HungCallCase> {};

// A call the device does not answer ends after its time-out of the program's
// clock (or at once when the connection is given up), as a lost connection,
// never as an answer; the next call runs on a new connection and is answered,
// while the device still holds the first reply back.
TEST_P(HungCall, EndsAsALostConnectionAndTheNextCallIsAnswered)
{
    const HungCallCase& c = GetParam();
    writeLocal(QStringLiteral("Docs/a.bin"), randomBytes(3000, 9));
    const int servicesBefore =
        m_device->lockdownRequests().count(QStringLiteral("StartService com.apple.afc"));
    m_device->stallReplies(FakeDevice::Service::Afc, FakeDevice::kUntilReleased,
                           QStringLiteral("FileRead"), 1);
    std::thread giveUp;
    if (c.abandoned) {
        giveUp = std::thread([this] {
            waitUntil([&] { return m_device->heldReplies(FakeDevice::Service::Afc) == 1; });
            m_interface->abandonFileConnection();
        });
    }
    QElapsedTimer took;
    took.start();
    EXPECT_FALSE(m_interface->copyFileFromDeviceAtToLocalPath(QStringLiteral("/Docs/a.bin"),
                                                              m_local + QStringLiteral("/a.bin")));
    const qint64 tookMs = took.elapsed();
    if (giveUp.joinable())
        giveUp.join();
    EXPECT_TRUE(m_interface->lastAfcError().connectionLost()) << m_interface->lastAfcError().code;
    EXPECT_FALSE(QFileInfo::exists(m_local + QStringLiteral("/a.bin")));
    if (!c.abandoned) {
        EXPECT_GE(tookMs, Clock::scaled(Clock::Milliseconds(30000)).count());
    }
    EXPECT_EQ(m_device->heldReplies(FakeDevice::Service::Afc), 1);

    ASSERT_TRUE(m_interface->copyFileFromDeviceAtToLocalPath(QStringLiteral("/Docs/a.bin"),
                                                             m_local + QStringLiteral("/a.bin")));
    EXPECT_EQ(readLocal(m_local + QStringLiteral("/a.bin")), randomBytes(3000, 9));
    EXPECT_EQ(m_device->lockdownRequests().count(QStringLiteral("StartService com.apple.afc")),
              servicesBefore + 1);
    m_device->releaseReplies();
}

INSTANTIATE_TEST_SUITE_P(Calls, HungCall,
                         ::testing::Values(HungCallCase{"LeftToItsTimeOut", false},
                                           HungCallCase{"GivenUp", true}),
                         [](const ::testing::TestParamInfo<HungCallCase>& info) {
                             return std::string(info.param.name);
                         });

// The device library reports some replies that never came as missing or
// unreadable ones; after its whole wait such a failure is a time-out, and
// is said so.
TEST(LockdownErrors, AReplyThatNeverCameIsATimeOut)
{
    struct Case {
        int error;
        int tookMs;
        int expected;
    };
    const int plistError = -3, unknown = -256, timeout = -7, denied = -18;
    for (const Case& c : {Case{plistError, 30000, timeout}, Case{unknown, 30050, timeout},
                          Case{plistError, 40, plistError}, Case{denied, 30000, denied},
                          Case{timeout, 30000, timeout}, Case{0, 30000, 0}}) {
        SCOPED_TRACE(testing::Message() << c.error << " after " << c.tookMs << " ms");
        EXPECT_EQ(RealMobileDevice::timeOutWhenLate(c.error, std::chrono::milliseconds(c.tookMs)),
                  c.expected);
    }
    EXPECT_EQ(RealMobileDevice::fromLockdown(timeout), MobileDeviceResult::kTimedOut);
}

} // namespace
