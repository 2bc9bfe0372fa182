/*
 * Checks the DataExtensions zlib and base64 helpers against zlib itself. Streams are compressed
 * directly with zlib in zlib, raw-deflate or gzip framing, then fed to zlibInflate or
 * gzipOrZlibInflate. Valid data must come back byte for byte. Truncated, corrupted or wrongly
 * framed streams, and output past a size limit, must give an empty optional. zlibDeflate output is
 * checked by inflating it again, and base64 text is compared with fixed expected strings.
 */
#include <functional>

#include <gtest/gtest.h>
#include <zlib.h>

#include <QRandomGenerator>

#include "DataExtensions.h"

namespace {

using DataExtensions::zlibDeflate;
using DataExtensions::zlibInflate;

// A megabyte that compresses, but not trivially: words with random noise between.
QByteArray sampleMegabyte()
{
    // The fixed seed makes the noise, and so every compressed stream built from it, the same on
    // each run.
    QRandomGenerator random(42);
    QByteArray bytes;
    bytes.reserve(1 << 20);
    // Each pass adds 19 bytes (an 18-character phrase plus one noise byte). 1,048,576 is not a
    // multiple of 19, so the loop overshoots and the truncate below trims to exactly 1 << 20.
    while (bytes.size() < (1 << 20)) {
        bytes += "mhit track record ";
        bytes += char(random.bounded(256));
    }
    bytes.truncate(1 << 20);
    return bytes;
}

// Compresses with zlib directly, in the stream format given by windowBits
// (15 zlib, -15 raw deflate, 31 gzip).
QByteArray compressWith(const QByteArray& input, int windowBits)
{
    // Zero-initialising leaves zalloc, zfree and opaque null, which tells zlib to use its default
    // allocator.
    z_stream stream{};
    EXPECT_EQ(
        deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY),
        Z_OK);
    // deflateBound is zlib's worst-case output size for one complete deflate call. The extra 64
    // bytes of slack lets the single Z_FINISH below finish without a second call.
    QByteArray out(
        static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(input.size()))) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    // Z_STREAM_END comes back only when all input was consumed and the whole stream fit in the
    // buffer.
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // total_out counts the bytes actually written, so the unused tail of the oversized buffer is
    // dropped.
    out.truncate(static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
    return out;
}

TEST(ZlibInflate, RoundTripsAMegabyte)
{
    const QByteArray original = sampleMegabyte();
    // windowBits 15 gives a zlib header and an Adler-32 trailer.
    const QByteArray stream = compressWith(original, 15);
    const auto inflated = zlibInflate(stream);
    ASSERT_TRUE(inflated.has_value());
    EXPECT_EQ(*inflated, original);
}

TEST(ZlibInflate, GrowsFarBeyondTheInputSize)
{
    // 8 MiB of zeros compress to a few kilobytes: the buffer must grow many times.
    const QByteArray original(8 << 20, '\0');
    const QByteArray stream = compressWith(original, 15);
    // Keeping the stream under 64 KiB means the 8 MiB output is more than 128 times the input, so
    // output sized from the input alone cannot hold it.
    ASSERT_LT(stream.size(), 64 * 1024);
    const auto inflated = zlibInflate(stream);
    ASSERT_TRUE(inflated.has_value());
    EXPECT_EQ(inflated->size(), original.size());
    EXPECT_EQ(*inflated, original);
}

TEST(ZlibDeflate, DeflateThenInflateGivesTheSameBytes)
{
    for (const QByteArray& original :
         {QByteArray("x"), QByteArray("Hello, Hello, Hello"), sampleMegabyte()}) {
        SCOPED_TRACE(original.size());
        const auto deflated = zlibDeflate(original);
        ASSERT_TRUE(deflated.has_value());
        // The low nibble of the first (CMF) byte is the compression method, and 8 is deflate. This
        // also shows the output carries a zlib header rather than being raw deflate.
        EXPECT_EQ(static_cast<unsigned char>(deflated->at(0)) & 0x0f,
                  8); // zlib header: deflate method
        const auto inflated = zlibInflate(*deflated);
        ASSERT_TRUE(inflated.has_value());
        EXPECT_EQ(*inflated, original);
    }
}

TEST(ZlibExtensions, EmptyInGivesEmptyOut)
{
    // Empty input succeeds with empty output in both directions, so an empty result cannot be read
    // as failure.
    const auto inflated = zlibInflate(QByteArray());
    ASSERT_TRUE(inflated.has_value());
    EXPECT_TRUE(inflated->isEmpty());
    const auto deflated = zlibDeflate(QByteArray());
    ASSERT_TRUE(deflated.has_value());
    EXPECT_TRUE(deflated->isEmpty());
}

struct BadStreamCase {
    const char* name;
    std::function<QByteArray()> make;
};
// Lets gtest print each case by its name instead of trying to print the std::function.
void PrintTo(const BadStreamCase& c, std::ostream* os) { *os << c.name; }

class ZlibInflateRefuses : public ::testing::TestWithParam<BadStreamCase> {};

TEST_P(ZlibInflateRefuses, GivesNothing)
{
    // The stream is built fresh by make() each time the case runs.
    EXPECT_FALSE(zlibInflate(GetParam().make()).has_value());
}

QByteArray zlibSample()
{
    // This short stream ends in zlib's four-byte Adler-32 trailer, which ChecksumWrong alters and
    // LastByteRemoved cuts into.
    return compressWith(QByteArray(4096, 'a') + QByteArray("tail of the data"), 15);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Streams, ZlibInflateRefuses, ::testing::Values(
    BadStreamCase{"LastByteRemoved", [] { QByteArray s = zlibSample(); s.chop(1); return s; }},
    BadStreamCase{"CutInHalf", [] { const QByteArray s = compressWith(sampleMegabyte(), 15); return s.left(s.size() / 2); }},
    BadStreamCase{"HeaderOnly", [] { return zlibSample().left(2); }},
    BadStreamCase{"OneByte", [] { return QByteArray("x"); }},
    BadStreamCase{"ChecksumWrong", [] { QByteArray s = zlibSample(); s[s.size() - 1] = char(s.at(s.size() - 1) ^ 0x55); return s; }},
    BadStreamCase{"BodyCorrupt", [] { QByteArray s = compressWith(sampleMegabyte(), 15); for (int i = 100; i < 200; ++i) s[i] = char(0xff); return s; }},
    BadStreamCase{"Garbage", [] { return QByteArray(1000, char(0xa5)); }},
    BadStreamCase{"RawDeflate", [] { return compressWith(QByteArray("raw deflate has no zlib header"), -15); }},
    BadStreamCase{"Gzip", [] { return compressWith(QByteArray("a gzip member is not a zlib stream"), 31); }}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

struct LimitCase {
    qsizetype limit;
    bool accepted;
};
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.limit; }

class ZlibInflateLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ZlibInflateLimit, RefusesOutputBeyondTheLimit)
{
    const qsizetype size = 1 << 20;
    const QByteArray stream = compressWith(QByteArray(size, 'z'), 15);
    const auto inflated = zlibInflate(stream, GetParam().limit);
    // The cases make the limit inclusive. A limit of exactly 1 << 20 accepts the 1 MiB output, one
    // byte less refuses it, and a limit of 0 refuses any non-empty output.
    EXPECT_EQ(inflated.has_value(), GetParam().accepted);
    if (inflated) {
        EXPECT_EQ(inflated->size(), size);
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, ZlibInflateLimit,
                         ::testing::Values(LimitCase{0, false}, LimitCase{1000, false},
                                           LimitCase{(1 << 20) - 1, false},
                                           LimitCase{1 << 20, true}, LimitCase{(1 << 20) + 1, true},
                                           LimitCase{64 << 20, true}));

TEST(ZlibInflateLimit, DefaultIsGenerousButFinite)
{
    // 512 << 20 is 512 MiB.
    EXPECT_EQ(DataExtensions::kDefaultInflateLimit, qsizetype(512) << 20);
}

// A gzip member ends in the size of its data, which the inflater takes as a
// hint for its buffer: a member stating its true size comes out whole, one
// stating another size fails its length check whatever size it states, one
// cut short gives nothing, and the limit holds.
TEST(GzipInflate, TheSizeAMemberStatesIsOnlyAHint)
{
    using DataExtensions::gzipOrZlibInflate;
    // The member's stated size (its last four bytes, little-endian) set to `size`.
    auto stating = [](QByteArray member, quint32 size) {
        // Writes the low byte first into the gzip trailer's last four bytes. For example, 3000 =
        // 0x0BB8 becomes B8 0B 00 00.
        for (int i = 0; i < 4; ++i)
            member[member.size() - 4 + i] = char((size >> (8 * i)) & 0xff);
        return member;
    };
    const QByteArray text = sampleMegabyte().left(3000);
    const QByteArray zeros(8 << 20, '\0');
    struct Case {
        const char* what;
        QByteArray data;
        QByteArray member;
        qsizetype limit;
        bool accepted;
    };
    const QByteArray textMember = compressWith(text, 31);
    const QByteArray zeroMember = compressWith(zeros, 31);
    const QByteArray emptyMember = compressWith(QByteArray(), 31);
    // The limit cases bracket the 3000-byte text: a limit of 2999 is refused and 3000 is accepted.
    // A stated size of 100 under a 2000 limit still fails, because the real data runs past the
    // limit.
    const Case cases[] = {
        {"its true size", text, textMember, DataExtensions::kDefaultInflateLimit, true},
        {"far more than its bytes could hold", text, stating(textMember, 0xFFFFFFFFu),
         DataExtensions::kDefaultInflateLimit, false},
        {"one byte less", text, stating(textMember, quint32(text.size() - 1)),
         DataExtensions::kDefaultInflateLimit, false},
        {"one byte more", text, stating(textMember, quint32(text.size() + 1)),
         DataExtensions::kDefaultInflateLimit, false},
        {"nothing", text, stating(textMember, 0), DataExtensions::kDefaultInflateLimit, false},
        {"a thousand times its size, all zeros", zeros, zeroMember,
         DataExtensions::kDefaultInflateLimit, true},
        {"no data", QByteArray(), emptyMember, DataExtensions::kDefaultInflateLimit, true},
        {"its true size, past the limit", text, textMember, text.size() - 1, false},
        {"less than the limit, with data past it", text, stating(textMember, 100), 2000, false},
        {"its true size exactly at the limit", text, textMember, text.size(), true},
        {"its true size, cut short",
         {},
         textMember.left(textMember.size() / 2),
         DataExtensions::kDefaultInflateLimit,
         false},
        {"its true size, its last byte missing",
         {},
         textMember.left(textMember.size() - 1),
         DataExtensions::kDefaultInflateLimit,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto inflated = gzipOrZlibInflate(c.member, c.limit);
        // ASSERT stops at the first case whose outcome differs, and SCOPED_TRACE names that case.
        ASSERT_EQ(inflated.has_value(), c.accepted);
        if (inflated) {
            EXPECT_EQ(*inflated, c.data);
        }
    }
}

struct Base64Case {
    QByteArray data;
    const char* text;
};
void PrintTo(const Base64Case& c, std::ostream* os) { *os << c.text; }

class Base64 : public ::testing::TestWithParam<Base64Case> {};

TEST_P(Base64, StandardAlphabetWithPadding)
{
    // The length argument is always the full size here; the separate test further down shows the
    // length does not change the text.
    EXPECT_EQ(
        StringAdditions::base64StringFromDataLength(GetParam().data, int(GetParam().data.size())),
        QString::fromLatin1(GetParam().text));
}

// The last case produces '+' and '/', which distinguishes the standard alphabet from the URL-safe
// one.
INSTANTIATE_TEST_SUITE_P(Rfc4648, Base64,
                         ::testing::Values(Base64Case{QByteArray(), ""}, Base64Case{"f", "Zg=="},
                                           Base64Case{"fo", "Zm8="}, Base64Case{"foo", "Zm9v"},
                                           Base64Case{"foob", "Zm9vYg=="},
                                           Base64Case{"fooba", "Zm9vYmE="},
                                           Base64Case{"foobar", "Zm9vYmFy"},
                                           Base64Case{QByteArray("\xfb\xff\xfe", 3), "+//+"}));

TEST(Base64, HundredBytesGiveOneLineOf136Characters)
{
    QByteArray data;
    // i * 37 wraps when narrowed to char, so the 100 bytes spread over the byte range instead of
    // repeating a short run.
    for (int i = 0; i < 100; ++i)
        data.append(char(i * 37));
    const QString text = StringAdditions::base64StringFromDataLength(data, 100);
    // 100 bytes are 33 full three-byte groups plus one leftover byte. That makes 34 four-character
    // groups, 136 characters in all, and the single leftover byte forces the "==" padding.
    EXPECT_EQ(text.size(), 136);
    EXPECT_TRUE(text.endsWith(QStringLiteral("==")));
    EXPECT_FALSE(text.contains(QLatin1Char('\n')));
    EXPECT_FALSE(text.contains(QLatin1Char('\r')));
    // The length argument does not change the text.
    EXPECT_EQ(StringAdditions::base64StringFromDataLength(data, 3), text);
    // Decoding the text back to the original bytes confirms the encoding is complete, not just the
    // right length.
    EXPECT_EQ(QByteArray::fromBase64(text.toLatin1()), data);
}

} // namespace
