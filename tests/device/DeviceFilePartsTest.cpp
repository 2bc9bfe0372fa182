#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "CopyFailure.h"
#include "DeviceEventRecorder.h"
#include "DeviceParts.h"
#include "PartFile.h"
#include "SimulatedDeviceBuilder.h"
#include "SimulatedMobileDevice.h"

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The same device files reached both ways the parts reach a device: as a
// disk-mode volume and over a simulated device's file service.
class DeviceFileParts : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        SimulatedDeviceBuilder builder(m_dir.path() + QStringLiteral("/phone"));
        builder.afcFile(QStringLiteral("Docs/a.txt"), "alpha")
            .afcFile(QStringLiteral("Docs/Sub/b.txt"), "beta")
            .afcFolder(QStringLiteral("Empty"));
        const QString folder = builder.build();
        if (GetParam()) {
            const QString udid = m_simulator->attach(folder);
            ASSERT_TRUE(m_parts.connectIOS(udid, 1));
        } else {
            m_parts.connectVolume(builder.afcRoot());
        }
        m_parts.state.delegate.store(&m_events);
    }

    QString local(const QString& name) const
    {
        return m_dir.path() + QStringLiteral("/local/") + name;
    }

    QTemporaryDir m_dir;
    std::shared_ptr<SimulatedMobileDevice> m_simulator = std::make_shared<SimulatedMobileDevice>();
    DeviceParts m_parts{m_simulator};
    DeviceEventRecorder m_events;
};

TEST_P(DeviceFileParts, AccessAnswersByPathAndNeverLeavesTheRoot)
{
    DeviceFileAccess& files = m_parts.files;
    EXPECT_TRUE(files.fileExistsAtPath(QStringLiteral("/Docs/a.txt")));
    EXPECT_TRUE(files.fileExistsAtPath(QStringLiteral("Docs/./Sub/../a.txt")));
    EXPECT_TRUE(files.fileExistsAtPath(QStringLiteral("../../Docs/a.txt")));
    EXPECT_FALSE(files.fileExistsAtPath(QStringLiteral("/Docs/missing")));
    EXPECT_TRUE(files.isDirectoryAtPath(QStringLiteral("/Docs/Sub")));
    EXPECT_FALSE(files.isDirectoryAtPath(QStringLiteral("/Docs/a.txt")));
    EXPECT_EQ(files.fileSizeAtPath(QStringLiteral("/Docs/a.txt")), std::optional<qint64>(5));
    EXPECT_EQ(files.fileSizeAtPath(QStringLiteral("/Docs")), std::nullopt);
    EXPECT_EQ(
        files.directoryContents(QStringLiteral("/Docs")),
        std::optional<QStringList>(QStringList{QStringLiteral("Sub"), QStringLiteral("a.txt")}));
    EXPECT_EQ(files.getDataContentsAtPathStartingAtPostisionForLength(QStringLiteral("/Docs/a.txt"),
                                                                      1, 3),
              std::optional<QByteArray>("lph"));

    EXPECT_TRUE(files.makeDir(QStringLiteral("/New")));
    EXPECT_TRUE(files.renamePath(QStringLiteral("/Docs/a.txt"), QStringLiteral("/New/a.txt")));
    EXPECT_FALSE(files.fileExistsAtPath(QStringLiteral("/Docs/a.txt")));
    // A folder goes only when it is empty; the root never.
    EXPECT_FALSE(files.deletePath(QStringLiteral("/New")));
    EXPECT_TRUE(files.deletePath(QStringLiteral("/New/a.txt")));
    EXPECT_TRUE(files.deletePath(QStringLiteral("/New")));
    EXPECT_FALSE(files.deletePath(QStringLiteral("/")));
}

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

    ASSERT_TRUE(copies.copyDirectoryFromDeviceAtToLocalPath(QStringLiteral("/Docs"),
                                                            local(QStringLiteral("tree"))));
    EXPECT_EQ(readFile(local(QStringLiteral("tree/Sub/b.txt"))), QByteArray("beta"));

    ASSERT_TRUE(writeFile(local(QStringLiteral("up.txt")), "upload"));
    ASSERT_TRUE(copies.copyLocalFileAtToDevicePath(local(QStringLiteral("up.txt")),
                                                   QStringLiteral("/Empty/up.txt")));
    EXPECT_EQ(m_parts.files.getDataContentsAtPathStartingAtPostisionForLength(
                  QStringLiteral("/Empty/up.txt"), 0, 6),
              std::optional<QByteArray>("upload"));
    // The target must not exist yet.
    EXPECT_FALSE(copies.copyLocalFileAtToDevicePath(local(QStringLiteral("up.txt")),
                                                    QStringLiteral("/Docs/a.txt")));
    EXPECT_EQ(m_parts.files.directoryContents(QStringLiteral("/Empty")),
              std::optional<QStringList>(QStringList{QStringLiteral("up.txt")}));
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
    const std::atomic<bool> cancel{true};
    CopyFailures::clear();
    EXPECT_FALSE(m_parts.copies.copyFileFromDeviceAtToLocalPath(
        QStringLiteral("/Docs/a.txt"), local(QStringLiteral("a.txt")), &cancel));
    EXPECT_EQ(CopyFailures::last(), CopyFailure::Cancelled);
    EXPECT_EQ(
        QDir(local(QString())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList());

    ASSERT_TRUE(writeFile(local(QStringLiteral("up.txt")), "upload"));
    EXPECT_FALSE(m_parts.copies.copyLocalFileAtToDevicePath(
        local(QStringLiteral("up.txt")), QStringLiteral("/Empty/up.txt"), &cancel));
    EXPECT_EQ(m_parts.files.directoryContents(QStringLiteral("/Empty")),
              std::optional<QStringList>(QStringList()));
}

INSTANTIATE_TEST_SUITE_P(Parts, DeviceFileParts, ::testing::Values(false, true),
                         [](const auto& info) {
                             return std::string(info.param ? "FileService" : "DiskModeVolume");
                         });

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
    EXPECT_EQ(error.operation, QStringLiteral("fileRefOpen"));
    EXPECT_EQ(error.path, QStringLiteral("/missing"));
    parts.files.clearLastAfcError();
    EXPECT_EQ(parts.files.lastAfcError().code, 0);
}

TEST(DeviceFileAccess, AVolumePathThatLeadsOffTheVolumeIsRefused)
{
    QTemporaryDir dir;
    const QString volume = dir.path() + QStringLiteral("/volume");
    ASSERT_TRUE(QDir().mkpath(volume));
    ASSERT_TRUE(writeFile(dir.path() + QStringLiteral("/secret"), "secret"));
    ASSERT_TRUE(QFile::link(dir.path(), volume + QStringLiteral("/out")));
    DeviceParts parts;
    parts.connectVolume(volume);
    EXPECT_TRUE(
        parts.files.fullStandardDevicePathWithPath(QStringLiteral("/out/secret")).isEmpty());
    EXPECT_FALSE(parts.files.getDataContentsAtPathStartingAtPostisionForLength(
        QStringLiteral("/out/secret"), 0, 6));
    EXPECT_EQ(parts.files.fullStandardDevicePathWithPath(QStringLiteral("/../x")),
              volume + QStringLiteral("/x"));
}

// --- The file a copy writes ---

TEST(PartFile, GetsItsNameOnlyWhenCommittedAndNeverTakesATakenOne)
{
    QTemporaryDir dir;
    const QString target = dir.path() + QStringLiteral("/file");
    const auto names = [&] {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    };
    {
        PartFile abandoned(target);
        ASSERT_TRUE(abandoned.isOpen());
        ASSERT_EQ(::write(abandoned.descriptor(), "half", 4), 4);
    }
    EXPECT_EQ(names(), QStringList());

    const QDateTime modified = QDateTime::fromSecsSinceEpoch(1'600'000'000, Qt::UTC);
    {
        PartFile part(target);
        ASSERT_EQ(::write(part.descriptor(), "whole", 5), 5);
        part.setModified(modified);
        ASSERT_TRUE(part.commit());
    }
    EXPECT_EQ(readFile(target), QByteArray("whole"));
    EXPECT_EQ(QFileInfo(target).lastModified().toUTC(), modified);

    {
        PartFile late(target);
        ASSERT_EQ(::write(late.descriptor(), "other", 5), 5);
        EXPECT_FALSE(late.commit());
    }
    EXPECT_EQ(readFile(target), QByteArray("whole"));
    EXPECT_EQ(names(), QStringList{QStringLiteral("file")});
}

} // namespace
