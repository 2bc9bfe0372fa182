// SPDX-License-Identifier: GPL-3.0-or-later
// `orvane-inspect safari` run as a program over folders of Safari's files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "Plist.h"
#include "QtPrinters.h"
#include "SafariFixture.h"
#include "SmallDisk.h"
#include "ToolCacheFaults.h"
#include "ToolRun.h"

namespace {

// Runs the installed tool's safari command with TZ set to UTC, and returns its exit code, output
// and error text.
ToolRun inspect(const QStringList& arguments)
{
    // The history's days are dated in this zone.
    return runTool(QStringLiteral(ORVANE_INSPECT_PATH),
                   QStringList{QStringLiteral("safari")} + arguments, {{"TZ", "UTC"}});
}

// ASSERT_TRUE in a helper returning void stops only the helper, and the test then runs on without
// the file.
void put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Builds an expected JSON row from key and value pairs; a key given twice keeps its last value.
QJsonObject row(std::initializer_list<QPair<QString, QJsonValue>> values)
{
    QJsonObject object;
    for (const auto& [key, value] : values)
        object.insert(key, value);
    return object;
}

// The expected JSON null for a bookmark outside any folder or a visit without an address or count.
const QJsonValue kNull(QJsonValue::Null);

TEST(InspectSafari, PrintsBookmarksDepthFirstAndHistoryNewestFirst)
{
    QTemporaryDir dir;
    put(dir.filePath(QStringLiteral("Bookmarks.db")),
        SafariFixture::bookmarksDbBytes(SafariFixture::edgeCaseBookmarks()));
    put(dir.filePath(QStringLiteral("History.db")),
        SafariFixture::historyDbBytes(SafariFixture::edgeCaseDbVisits()));
    // Both files are in the folder, so one run prints both lists.
    const ToolRun run = inspect({dir.path()});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Bookmarks are expected with title, url and folder only; a bookmark at the top has a null
    // folder.
    auto mark = [](const char* title, const char* url, const QJsonValue& folder) {
        return row({{"title", QString::fromUtf8(title)},
                    {"url", QString::fromUtf8(url)},
                    {"folder", folder}});
    };
    // The expected order walks each folder's contents before moving on, with the fixture's hostile
    // titles and schemes printed as they are.
    const QJsonArray bookmarks{
        mark("", "file:///etc/passwd", kNull),
        mark("..", "x-app://open", kNull),
        mark("A", "https://a.example.org/", "Favorites"),
        mark("Deep", "https://deep.example.org/", "Nested"),
        mark("a", "https://lower-a.example.org/", "Favorites"),
        mark("b", "https://b.example.org/", "Favorites"),
        mark("Umlaut", "https://example.org/ä", kNull),
        mark("a/b", "javascript:alert(1)", kNull),
    };
    EXPECT_EQ(run.json().value(QStringLiteral("bookmarks")).toArray(), bookmarks);
    const QJsonArray history = run.json().value(QStringLiteral("history")).toArray();
    // Six visits are printed: those the History.db reader keeps when load_successful is recorded.
    ASSERT_EQ(history.size(), 6);
    // In UTC the visits either side of UTC+2's midnight share a day, in the file's order.
    EXPECT_EQ(history[0].toObject(),
              row({{"url", "https://example.org/ä"},
                   {"title", "News"},
                   {"date", "2024-01-01T21:59:59Z"},
                   {"visits", 2}}));
    EXPECT_EQ(history[1].toObject().value(QStringLiteral("title")), QJsonValue("a/b"));
    EXPECT_EQ(history[1].toObject().value(QStringLiteral("visits")), QJsonValue(1));
    EXPECT_EQ(history[3].toObject().value(QStringLiteral("url")),
              QJsonValue("javascript:alert(1)"));
}

// A plist element with no visit count must print null, not zero.
TEST(InspectSafari, AHistoryPlistGivesNullForAMissingCount)
{
    QTemporaryDir dir;
    put(dir.filePath(QStringLiteral("History.plist")),
        SafariFixture::historyPlist(SafariFixture::edgeCasePlistVisits(), Plist::Format::Binary));
    const ToolRun run = inspect({dir.path()});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Without a Bookmarks.db the bookmarks array is present and empty.
    EXPECT_EQ(run.json().value(QStringLiteral("bookmarks")).toArray(), QJsonArray());
    const QJsonArray history = run.json().value(QStringLiteral("history")).toArray();
    ASSERT_EQ(history.size(), 6);
    // 21:58:00Z is 120 seconds before UTC+2's midnight, 725839200 seconds after 2001.
    EXPECT_EQ(history[0].toObject(),
              row({{"url", "https://example.org/ä"},
                   {"title", "News"},
                   {"date", "2024-01-01T21:58:00Z"},
                   {"visits", 4}}))
        << QJsonDocument(history).toJson().toStdString();
    EXPECT_EQ(history[1].toObject().value(QStringLiteral("visits")), kNull);
    // An element without an address gives an item without one.
    EXPECT_EQ(history[2].toObject().value(QStringLiteral("url")), kNull);
}

// Exit code 2 and the error names the missing Bookmarks.db.
TEST(InspectSafari, AFolderWithoutSafarisFilesIsRefused)
{
    QTemporaryDir dir;
    put(dir.filePath(QStringLiteral("notes.sqlite")), "x");
    const ToolRun run = inspect({dir.path()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains("holds no Bookmarks.db"));
}

// Every bookmark and visit with a web address becomes a .desktop file in the folder passed to
// --export.
TEST(InspectSafari, ExportWritesAShortcutForEveryBookmarkAndVisit)
{
    QTemporaryDir dir;
    QTemporaryDir out;
    put(dir.filePath(QStringLiteral("Bookmarks.db")),
        SafariFixture::bookmarksDbBytes(SafariFixture::edgeCaseBookmarks()));
    put(dir.filePath(QStringLiteral("History.db")),
        SafariFixture::historyDbBytes(SafariFixture::edgeCaseDbVisits()));
    const QString folder = out.filePath(QStringLiteral("shortcuts"));
    const ToolRun run = inspect({dir.path(), QStringLiteral("--export"), folder});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Hidden files are listed too, so a shortcut written with a leading dot is counted.
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    // The bookmarks and visits with web addresses; clashing names numbered,
    // hostile titles made safe, other schemes left out.
    EXPECT_EQ(names,
              (QStringList{"A.desktop", "Deep.desktop", "News again.desktop", "News.desktop",
                           "Umlaut.desktop", "a 1.desktop", "a_b.desktop", "b.desktop"}))
        << names.join(QLatin1Char(',')).toStdString();
    QFile news(QDir(folder).filePath(QStringLiteral("News.desktop")));
    ASSERT_TRUE(news.open(QIODevice::ReadOnly));
    // The address is written with ä percent-encoded as its UTF-8 bytes, %C3%A4.
    EXPECT_TRUE(news.readAll().contains("\nURL=https://example.org/%C3%A4\n"));
}

// An export that cannot write ends as every export does: the cause, the
// count of what is on disk, and no scratch file's name.
TEST(InspectSafari, AnExportIntoAFullOrReadOnlyDiskSaysWhyWithTheCountOnDisk)
{
    // Each case exports into a small disk that is read-only or has little room left.
    QTemporaryDir dir;
    put(dir.filePath(QStringLiteral("Bookmarks.db")),
        SafariFixture::bookmarksDbBytes(SafariFixture::edgeCaseBookmarks()));
    put(dir.filePath(QStringLiteral("History.db")),
        SafariFixture::historyDbBytes(SafariFixture::edgeCaseDbVisits()));
    // room is how many bytes fillLeaving leaves free on the disk.
    struct Case {
        const char* name;
        bool readOnly;
        qint64 room;
    };
    const QList<Case> cases = {
        {"read-only", true, 0},
        {"full at once", false, 0},
        {"full after a few", false, 3 * 4096},
    };
    // Each case mounts its disk under its own folder name.
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir out;
        // A 256 KiB disk; without the rights to mount it the test is skipped, not failed.
        SmallDisk disk(out.filePath(QString::number(index++)), 256 * 1024);
        if (!disk.mounted())
            GTEST_SKIP() << SmallDisk::kNotMounted;
        ASSERT_TRUE(c.readOnly ? disk.makeReadOnly() : disk.fillLeaving(c.room));
        const ToolRun run = inspect({dir.path(), QStringLiteral("--export"), disk.path()});
        EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
        const QString err = QString::fromUtf8(run.err);
        // No ".orvane" scratch name may reach the message.
        EXPECT_FALSE(err.contains(QStringLiteral(".orvane"))) << err.toStdString();
        // The whole failure is one line of error text.
        EXPECT_EQ(err.count(QLatin1Char('\n')), 1) << err.toStdString();
        QStringList files = QDir(disk.path()).entryList(QDir::Files | QDir::Hidden);
        // ".filler" is the file that fills the disk, not the tool's; it is removed so only
        // shortcuts are counted.
        files.removeAll(QStringLiteral(".filler"));
        // A read-only folder gets its own cause and writes nothing, so there is no count to check.
        if (c.readOnly) {
            EXPECT_TRUE(
                err.contains(QStringLiteral("could not be copied: the folder is read-only")))
                << err.toStdString();
            continue;
        }
        // The first number is what was copied, the second the total, the third what could not be
        // copied.
        const QRegularExpressionMatch match =
            QRegularExpression(
                QStringLiteral("The disk is full: (\\d+) of (\\d+) items copied: "
                               "(\\d+) items? could not be copied: the disk is full"))
                .match(err);
        ASSERT_TRUE(match.hasMatch()) << err.toStdString();
        // The count the message gives must match the files actually on the disk.
        EXPECT_EQ(match.captured(1).toInt(), files.size());
        for (const QString& file : std::as_const(files))
            EXPECT_TRUE(file.endsWith(QStringLiteral(".desktop"))) << file.toStdString();
        // The eight web addresses of the fixture; the rest are not web pages.
        EXPECT_EQ(match.captured(3).toInt(), 8 - files.size());
        // With three 4096-byte blocks free, at least one shortcut must fit before the disk fills.
        if (c.room > 0) {
            EXPECT_GT(files.size(), 0);
        }
    }
}

} // namespace

// Read with the computer's cache folder on a full or read-only disk, Safari's
// files cannot be copied out: a failure naming the folder, never "holds no
// Bookmarks.db", and nothing printed as if read.
TEST(InspectSafari, FilesThatCouldNotBeHadOnTheComputerAreAFailureWithTheCause)
{
    // Safari's files sit in a "files" folder below the temporary folder, which the helper is also
    // given.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString files = dir.filePath(QStringLiteral("files"));
    ASSERT_TRUE(QDir().mkpath(files));
    put(files + QStringLiteral("/Bookmarks.db"),
        SafariFixture::bookmarksDbBytes(SafariFixture::edgeCaseBookmarks()));
    put(files + QStringLiteral("/History.db"),
        SafariFixture::historyDbBytes(SafariFixture::edgeCaseDbVisits()));
    // The helper runs the tool with the cache folder made to fail and checks the failure against
    // "holds no"; false means that folder could not be prepared, so the test is skipped.
    if (!expectCacheFaultsFailTheTool(dir.path(), QStringLiteral(ORVANE_INSPECT_PATH),
                                      {QStringLiteral("safari"), files}, "holds no",
                                      {{QStringLiteral("TZ"), QStringLiteral("UTC")}}))
        GTEST_SKIP() << FailingCacheFolder::kNotReady;
}
