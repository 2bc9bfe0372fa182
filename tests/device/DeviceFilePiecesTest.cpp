// SPDX-License-Identifier: GPL-3.0-or-later
// A copy off the device made of pieces: the caller reads what it needs of the
// open device file by range, the copy is its ranges and the caller's bytes in
// one pass, and a copy that cannot be made whole leaves nothing.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "DeviceEventRecorder.h"
#include "DeviceParts.h"
#include "SimulatedDeviceBuilder.h"
#include "SimulatedMobileDevice.h"

namespace {

// Opens the file read-only and returns all its bytes, or an empty array when it cannot be opened,
// so a missing file reads the same as an empty one.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// More than one block of the copy, so that a range crosses blocks.
QByteArray deviceBytes()
{
    // 31 and 255 share no factor, so the pattern runs through all 255 values with a period of
    // exactly 255, and a range taken from an offset off by anything but a multiple of 255 differs
    // at every byte.
    QByteArray bytes(4 * 1024 * 1024 + 1000, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 31 % 255);
    return bytes;
}

// Over a disk-mode volume (false) and a simulated device's file service (true).
class DeviceFilePieceCopy : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        SimulatedDeviceBuilder builder(m_dir.path() + QStringLiteral("/phone"));
        // Both files hold the same bytes, but reading bad.bin fails at 3 MiB (3145728), well
        // inside its 4195304 bytes.
        builder.afcFile(QStringLiteral("Music/song.bin"), m_bytes)
            .afcFile(QStringLiteral("Music/bad.bin"), m_bytes)
            .readError(QStringLiteral("/Music/bad.bin"), 3 * 1024 * 1024);
        const QString folder = builder.build();
        // The parameter picks the path: true attaches the built folder to the simulator and
        // connects over its file service as session 1, false uses the same files directly as a
        // volume.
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

    const QByteArray m_bytes = deviceBytes();
    QTemporaryDir m_dir;
    // Declared before m_parts, which takes it in its initializer, because members are built in
    // declaration order.
    std::shared_ptr<SimulatedMobileDevice> m_simulator = std::make_shared<SimulatedMobileDevice>();
    DeviceParts m_parts{m_simulator};
    DeviceEventRecorder m_events;
};

} // namespace

// A piece with offset -1 writes its own bytes; any other piece copies that many bytes from that
// offset of the device file. In the second case the pieces give 100 + 0 + 3145728 + 3 = 3145831
// bytes.
TEST_P(DeviceFilePieceCopy, TheCopyIsTheRangesAndBytesThePlanGives)
{
    const qint64 size = m_bytes.size();
    const struct {
        const char* name;
        DeviceFilePieces pieces;
        QByteArray expected;
    } cases[] = {
        {"a tag put in front, the audio moved",
         {{-1, 5, "NEWID"}, {10, size - 10, {}}},
         "NEWID" + m_bytes.mid(10)},
        {"a range taken out, bytes at the end, an empty piece",
         {{0, 100, {}}, {-1, 0, {}}, {200, 3 * 1024 * 1024, {}}, {-1, 3, "END"}},
         m_bytes.left(100) + m_bytes.mid(200, 3 * 1024 * 1024) + "END"},
        {"no pieces: an empty copy", {}, {}},
    };
    // Each case gets its own target, since a copy never replaces an existing file.
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = local(QStringLiteral("copy%1.bin").arg(++number));
        qint64 planned = -1;
        QByteArray head;
        QByteArray tail;
        bool pastEnd = true;
        ASSERT_TRUE(m_parts.copies.copyFileFromDeviceAtToLocalPathInPieces(
            QStringLiteral("/Music/song.bin"), target,
            [&](qint64 fileSize, const DeviceFileRangeRead& read) {
                planned = fileSize;
                head.resize(16);
                tail.resize(8);
                char one = 0;
                // Returning no pieces would copy the file as it stands, so a failed read shows up
                // as a mismatch against the expected bytes.
                if (!read(head.data(), 0, 16) || !read(tail.data(), fileSize - 8, 8))
                    return std::optional<DeviceFilePieces>();
                pastEnd = read(&one, fileSize, 1);
                return std::optional<DeviceFilePieces>(c.pieces);
            }));
        EXPECT_EQ(planned, size);
        EXPECT_EQ(head, m_bytes.left(16));
        EXPECT_EQ(tail, m_bytes.right(8));
        EXPECT_FALSE(pastEnd);
        EXPECT_EQ(readFile(target), c.expected);
    }
}

TEST_P(DeviceFilePieceCopy, WithoutPiecesTheFileIsCopiedAsItStands)
{
    const QString target = local(QStringLiteral("whole.bin"));
    ASSERT_TRUE(m_parts.copies.copyFileFromDeviceAtToLocalPathInPieces(
        QStringLiteral("/Music/song.bin"), target,
        [](qint64, const DeviceFileRangeRead&) { return std::optional<DeviceFilePieces>(); }));
    EXPECT_EQ(readFile(target), m_bytes);
    // A target that is there already is never replaced.
    EXPECT_FALSE(m_parts.copies.copyFileFromDeviceAtToLocalPathInPieces(
        QStringLiteral("/Music/song.bin"), target, nullptr));
}

// Each case reuses one target name, because each must leave nothing behind.
TEST_P(DeviceFilePieceCopy, ACopyThatCannotBeMadeWholeLeavesNothing)
{
    const qint64 size = m_bytes.size();
    // Starts set, so the copy given this flag is cancelled from the outset.
    std::atomic<bool> cancelled{true};
    const struct {
        const char* name;
        const char* file;
        DeviceFilePieces pieces;
        const std::atomic<bool>* cancel;
        bool afcOnly;
    } cases[] = {
        {"a range past the end", "/Music/song.bin", {{size - 10, 20, {}}}, nullptr, false},
        {"a missing file", "/Music/none.bin", {{0, 10, {}}}, nullptr, false},
        {"cancelled", "/Music/song.bin", {{0, size, {}}}, &cancelled, false},
        {"the device fails to read",
         "/Music/bad.bin",
         {{-1, 2, "ID"}, {0, size, {}}},
         nullptr,
         true},
    };
    for (const auto& c : cases) {
        // The read error only appears through the simulated file service, so this case runs only
        // with the AFC parameter.
        if (c.afcOnly && !GetParam())
            continue;
        SCOPED_TRACE(c.name);
        const QString target = local(QStringLiteral("failed.bin"));
        EXPECT_FALSE(m_parts.copies.copyFileFromDeviceAtToLocalPathInPieces(
            QLatin1String(c.file), target,
            [&](qint64, const DeviceFileRangeRead&) {
                return std::optional<DeviceFilePieces>(c.pieces);
            },
            c.cancel));
        EXPECT_FALSE(QFileInfo::exists(target));
        // Hidden files are listed too, so no partial or temporary copy is left in the folder.
        EXPECT_EQ(QDir(local(QString())).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
}

// Names each instantiation after its parameter.
INSTANTIATE_TEST_SUITE_P(Parts, DeviceFilePieceCopy, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "AFC" : "Volume"; });
