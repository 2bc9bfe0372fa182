// SPDX-License-Identifier: GPL-3.0-or-later
#include "SqliteWalCheck.h"

#include <array>
#include <cstdint>
#include <vector>

#include <QFile>

namespace SqliteWalCheck {

namespace {

constexpr qint64 kHeaderSize = 32;
constexpr qint64 kFrameHeaderSize = 24;
constexpr uint32_t kMagic = 0x377f0682; // the low bit says the checksums' byte order
constexpr uint32_t kVersion = 3007000;

uint32_t bigEndian(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint32_t littleEndian(const unsigned char* p)
{
    return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[0]);
}

struct Checksum {
    uint32_t s0 = 0;
    uint32_t s1 = 0;
    bool operator==(const Checksum&) const = default;
};

// SQLite's running checksum over `size` bytes (a multiple of 8), continued
// from `sum`.
Checksum checksum(bool bigEndianWords, const unsigned char* data, size_t size, Checksum sum)
{
    const auto word = bigEndianWords ? bigEndian : littleEndian;
    for (size_t i = 0; i + 8 <= size; i += 8) {
        sum.s0 += word(data + i) + sum.s1;
        sum.s1 += word(data + i + 4) + sum.s0;
    }
    return sum;
}

Verdict said(Verdict verdict, QString* detail, const QString& why)
{
    if (detail)
        *detail = why;
    return verdict;
}

} // namespace

Verdict check(const QString& path, QString* detail)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return said(Verdict::Unreadable, detail, file.errorString());
    const qint64 size = file.size();
    // SQLite replays nothing of a file shorter than its header: nor did it
    // write any frame there.
    if (size < kHeaderSize)
        return Verdict::Whole;
    std::array<unsigned char, kHeaderSize> header{};
    if (file.read(reinterpret_cast<char*>(header.data()), kHeaderSize) != kHeaderSize)
        return said(Verdict::Unreadable, detail, file.errorString());
    const uint32_t magic = bigEndian(header.data());
    const uint32_t pageSize = bigEndian(header.data() + 8);
    const bool bigEndianWords = (magic & 1) != 0;
    const bool pageSizeValid =
        pageSize >= 512 && pageSize <= 65536 && (pageSize & (pageSize - 1)) == 0;
    const Checksum headerSum{bigEndian(header.data() + 24), bigEndian(header.data() + 28)};
    const bool headerValid = (magic & ~1u) == kMagic && bigEndian(header.data() + 4) == kVersion
        && pageSizeValid && checksum(bigEndianWords, header.data(), 24, {}) == headerSum;
    // A header that fails makes SQLite ignore every frame after it.
    if (!headerValid) {
        if (size == kHeaderSize)
            return Verdict::Whole;
        return said(Verdict::LosesCommits, detail,
                    QStringLiteral("its header fails its check, and frames follow it"));
    }
    const uint32_t salt1 = bigEndian(header.data() + 16);
    const uint32_t salt2 = bigEndian(header.data() + 20);
    const qint64 frameSize = kFrameHeaderSize + pageSize;
    std::vector<unsigned char> frame(static_cast<size_t>(frameSize));
    Checksum running = headerSum;
    // Where SQLite stopped replaying (the first frame that fails its check),
    // or -1 while every frame has passed.
    qint64 stoppedAt = -1;
    for (qint64 index = 0;; ++index) {
        const qint64 got = file.read(reinterpret_cast<char*>(frame.data()), frameSize);
        if (got < 0)
            return said(Verdict::Unreadable, detail, file.errorString());
        if (got < frameSize)
            break; // a frame cut short: the torn end SQLite drops
        const unsigned char* p = frame.data();
        // Frames with other salts are left over from an earlier cycle: SQLite
        // stops there, and only frames of this cycle after them (one whose
        // salt was damaged) are lost.
        if (bigEndian(p + 8) != salt1 || bigEndian(p + 12) != salt2) {
            if (stoppedAt < 0)
                stoppedAt = index;
            continue;
        }
        const bool commits = bigEndian(p + 4) != 0;
        if (stoppedAt >= 0) {
            if (commits)
                return said(Verdict::LosesCommits, detail,
                            QStringLiteral("frame %1 fails its check, and a committed "
                                           "transaction follows it in frame %2")
                                .arg(stoppedAt)
                                .arg(index));
            continue;
        }
        Checksum sum = checksum(bigEndianWords, p, 8, running);
        sum = checksum(bigEndianWords, p + kFrameHeaderSize, pageSize, sum);
        if (bigEndian(p) == 0 || sum != Checksum{bigEndian(p + 16), bigEndian(p + 20)}) {
            stoppedAt = index;
            continue;
        }
        running = sum;
    }
    return Verdict::Whole;
}

} // namespace SqliteWalCheck
