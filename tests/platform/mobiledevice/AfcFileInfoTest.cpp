/*
 * Tests how AfcFileInfo reads a file's attributes and how normalisedAfcPath puts device paths in
 * shape. fromKeyValues reads the file service's text pairs and always marks the result as coming
 * from the file service. fromMap reads a dictionary whose keys are either the file service's st_
 * names or the NSFile names of a disk-mode volume, and marks it as a file-service entry only when
 * st_ keys are present. Each table is looped under SCOPED_TRACE so a failure names its case. The
 * shown rules are: a number is only plain decimal digits that fit in qint64; st_mtime is
 * nanoseconds cut to milliseconds in UTC; a zero time counts as none; the first of a repeated key
 * wins.
 */
#include <limits>

#include <gtest/gtest.h>

#include <QDateTime>

#include "AfcFileInfo.h"

namespace {

using Kind = AfcFileInfo::Kind;

// size is std::nullopt where the input gives no usable size.
struct KeyValuesCase {
    const char* name;
    AfcConnection::KeyValues info;
    Kind kind;
    std::optional<qint64> size;
    qint64 modifiedMs; // -1: no time
    QString linkTarget;
};

TEST(AfcFileInfoTest, ReadsTheFileServiceTexts)
{
    const QString big = QStringLiteral("5368709120"); // 5 GiB: past 32 bits
    // In "a file", st_mtime 1600000000123456789 ns becomes 1600000000123 ms: the last six digits
    // are dropped, not rounded. Any st_ifmt other than a folder or a link, even an empty one,
    // reads as a file.
    const std::vector<KeyValuesCase> cases = {
        {"a file",
         {{"st_size", "1234"}, {"st_ifmt", "S_IFREG"}, {"st_mtime", "1600000000123456789"}},
         Kind::File,
         1234,
         1600000000123,
         {}},
        {"a folder", {{"st_ifmt", "S_IFDIR"}, {"st_size", "160"}}, Kind::Directory, 160, -1, {}},
        {"a link",
         {{"st_ifmt", "S_IFLNK"}, {"LinkTarget", "../Media/x"}},
         Kind::Link,
         std::nullopt,
         -1,
         QStringLiteral("../Media/x")},
        {"another type is a file", {{"st_ifmt", "S_IFCHR"}}, Kind::File, std::nullopt, -1, {}},
        {"an empty type is still a type", {{"st_ifmt", ""}}, Kind::File, std::nullopt, -1, {}},
        {"nothing told", {}, Kind::Unknown, std::nullopt, -1, {}},
        {"a large size", {{"st_size", big}}, Kind::Unknown, 5368709120LL, -1, {}},
        {"the largest size",
         {{"st_size", "9223372036854775807"}},
         Kind::Unknown,
         std::numeric_limits<qint64>::max(),
         -1,
         {}},
        {"leading zeros", {{"st_size", "007"}}, Kind::Unknown, 7, -1, {}},
        {"the first of a repeated key counts",
         {{"st_ifmt", "S_IFDIR"}, {"st_ifmt", "S_IFREG"}, {"st_size", "7"}, {"st_size", "9"}},
         Kind::Directory,
         7,
         -1,
         {}},
        {"a zero time is none", {{"st_mtime", "0"}}, Kind::Unknown, std::nullopt, -1, {}},
    };
    for (const KeyValuesCase& c : cases) {
        SCOPED_TRACE(c.name);
        const AfcFileInfo file = AfcFileInfo::fromKeyValues(c.info);
        // fromKeyValues marks every result as coming from the file service, even when the input is
        // empty.
        EXPECT_TRUE(file.fileService);
        EXPECT_EQ(file.kind, c.kind);
        EXPECT_EQ(file.size, c.size);
        EXPECT_EQ(file.linkTarget, c.linkTarget);
        // A negative modifiedMs means the case expects no time at all.
        if (c.modifiedMs < 0) {
            EXPECT_FALSE(file.modified.isValid());
        } else {
            EXPECT_EQ(file.modified.toMSecsSinceEpoch(), c.modifiedMs);
            // Times are read as UTC, so the same text gives the same instant on any host.
            EXPECT_EQ(file.modified.timeSpec(), Qt::UTC);
        }
    }
}

TEST(AfcFileInfoTest, HostileNumbersAreNotTold)
{
    // These are rejected for both size and time: empty text, signs, spaces, trailing letters, hex,
    // exponents and fractions. So is any value past qint64's largest; 9223372036854775808 is that
    // largest value plus one. Digits outside ASCII are rejected too.
    for (const char* text :
         {"", "-5", "+5", " 5", "5 ", "12abc", "0x10", "1e3", "1.5", "99999999999999999999",
          "9223372036854775808", "\xd9\xa3" /* an Arabic-Indic three */}) {
        SCOPED_TRACE(text);
        const QString value = QString::fromUtf8(text);
        const AfcFileInfo file =
            AfcFileInfo::fromKeyValues({{"st_size", value}, {"st_mtime", value}});
        EXPECT_EQ(file.size, std::nullopt);
        EXPECT_FALSE(file.modified.isValid());
        EXPECT_EQ(AfcFileInfo::fromMap({{"st_size", value}}).size, std::nullopt);
    }
    // fromMap refuses a size that is negative, a list, or not a whole number.
    EXPECT_EQ(AfcFileInfo::fromMap({{"NSFileSize", qint64(-1)}}).size, std::nullopt);
    EXPECT_EQ(AfcFileInfo::fromMap({{"NSFileSize", QStringList{"1"}}}).size, std::nullopt);
    EXPECT_EQ(AfcFileInfo::fromMap({{"st_size", 3.5}}).size, std::nullopt);
}

// fileService is true only when the dictionary holds file-service keys.
struct MapCase {
    const char* name;
    QVariantMap info;
    Kind kind;
    std::optional<qint64> size;
    bool fileService;
};

// The dictionary of the device interface: numbers of the file service arrive
// as numbers, a disk-mode volume's attributes in their own names.
TEST(AfcFileInfoTest, ReadsTheDeviceInterfaceDictionary)
{
    // A st_ifmt of numeric 0 stands for an empty type and still reads as a file. When st_size is
    // present but unusable, it blocks the NSFileSize fallback: the size stays unknown even though
    // NSFileSize holds 8.
    const std::vector<MapCase> cases = {
        {"a file service file",
         {{"st_size", qint64(5368709120LL)}, {"st_ifmt", "S_IFREG"}, {"path", "/a"}},
         Kind::File,
         5368709120LL,
         true},
        {"a file service folder",
         {{"st_ifmt", "S_IFDIR"}, {"st_size", qint64(96)}},
         Kind::Directory,
         96,
         true},
        {"an empty type arrives as 0", {{"st_ifmt", qint64(0)}}, Kind::File, std::nullopt, true},
        {"a disk-mode file",
         {{"NSFileSize", qint64(42)}, {"NSFileType", "NSFileTypeRegular"}},
         Kind::File,
         42,
         false},
        {"a disk-mode folder",
         {{"NSFileSize", qint64(4096)}, {"NSFileType", "NSFileTypeDirectory"}},
         Kind::Directory,
         4096,
         false},
        {"a disk-mode link",
         {{"NSFileSize", qint64(0)}, {"NSFileType", "NSFileTypeSymbolicLink"}},
         Kind::Link,
         0,
         false},
        {"the file service's size comes first",
         {{"st_size", "x"}, {"NSFileSize", qint64(8)}},
         Kind::Unknown,
         std::nullopt,
         true},
        {"nothing told", {}, Kind::Unknown, std::nullopt, false},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(c.name);
        const AfcFileInfo file = AfcFileInfo::fromMap(c.info);
        EXPECT_EQ(file.kind, c.kind);
        EXPECT_EQ(file.size, c.size);
        EXPECT_EQ(file.fileService, c.fileService);
    }
}

TEST(AfcFileInfoTest, ReadsTheTimesOfBothShapes)
{
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1600000000123, Qt::UTC);
    // The file service's nanoseconds are cut to 1600000000123 ms. The disk-mode date compares
    // equal after conversion to local time, because QDateTime compares instants.
    EXPECT_EQ(AfcFileInfo::fromMap({{"st_mtime", qint64(1600000000123456789LL)}}).modified, when);
    EXPECT_EQ(AfcFileInfo::fromMap({{"NSFileModificationDate", when.toLocalTime()}}).modified,
              when);
    // A date key that holds text rather than a date gives no time.
    EXPECT_FALSE(
        AfcFileInfo::fromMap({{"NSFileModificationDate", "yesterday"}}).modified.isValid());
    EXPECT_EQ(AfcFileInfo::fromMap({{"LinkTarget", "/var/mobile"}}).linkTarget,
              QStringLiteral("/var/mobile"));
}

// A path already in shape comes back as it is; any other is put in shape.
TEST(AfcFileInfoTest, NormalisesDevicePaths)
{
    // ".." never climbs above the root: "/../../etc/passwd" becomes "/etc/passwd". Names such as
    // "...", "..x" and "x.." are kept as ordinary names.
    const std::pair<const char*, const char*> cases[] = {
        {"/", "/"},
        {"", "/"},
        {"/a", "/a"},
        {"/a/b c/d.txt", "/a/b c/d.txt"},
        {"/a/...", "/a/..."},
        {"/.hidden/..x/x..", "/.hidden/..x/x.."},
        {"a/b", "/a/b"},
        {"/a/", "/a"},
        {"//a//b", "/a/b"},
        {"/a/./b", "/a/b"},
        {"/a/.", "/a"},
        {"/a/../b", "/b"},
        {"/a/..", "/"},
        {"/..", "/"},
        {"/../../etc/passwd", "/etc/passwd"},
        {".", "/"},
    };
    for (const auto& [path, normal] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(normalisedAfcPath(QString::fromUtf8(path)), QString::fromUtf8(normal));
    }
}

} // namespace
