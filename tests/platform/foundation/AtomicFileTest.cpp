#include <cerrno>
#include <optional>

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "AtomicFile.h"
#include "AtomicFileBatch.h"
#include "CopyFailure.h"
#include "PartFile.h"
#include "QtPrinters.h"

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void put(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(data), data.size());
}

// Everything in the folder, hidden files included: what a failed write must not leave.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Writes half of its data, then fails as a full disk or a lost device would.
bool failHalfway(QIODevice& out, QString* why)
{
    out.write("partial");
    *why = QStringLiteral("the device went away");
    return false;
}

class AtomicWrite : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }
    QString folder() const { return m_dir.path(); }

    QTemporaryDir m_dir;
};

TEST_F(AtomicWrite, WritesAndReplacesKeepingPermissions)
{
    QString error;
    ASSERT_TRUE(writeFileAtomically(path("a.txt"), "first", &error)) << error.toStdString();
    EXPECT_EQ(readAll(path("a.txt")), "first");
    ASSERT_TRUE(QFile::setPermissions(path("a.txt"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    ASSERT_TRUE(writeFileAtomically(path("a.txt"), "second"));
    EXPECT_EQ(readAll(path("a.txt")), "second");
    EXPECT_EQ(QFile::permissions(path("a.txt")),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser
                  | QFile::ReadGroup);
    ASSERT_TRUE(writeFileAtomically(path("empty"), QByteArray()));
    EXPECT_EQ(readAll(path("empty")), "");
    EXPECT_EQ(entries(folder()), (QStringList{"a.txt", "empty"}));
}

TEST_F(AtomicWrite, FailuresLeaveTheOldFileWholeAndNoTemporaries)
{
    put(path("keep.txt"), "old contents");
    ASSERT_TRUE(QDir().mkdir(path("folder")));
    put(path("folder/inner"), "x");
    struct Case {
        const char* why;
        QString target;
        AtomicFile::Producer produce;
    };
    const AtomicFile::Producer fine = [](QIODevice& out, QString*) {
        return out.write("new") == 3;
    };
    const std::vector<Case> cases{
        {"the producer fails", path("keep.txt"), &failHalfway},
        {"the target is a folder", path("folder"), fine},
        {"the folder does not exist", path("missing/keep.txt"), fine},
        {"no file name", folder() + "/", fine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        QString error;
        EXPECT_FALSE(writeFileAtomically(c.target, c.produce, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(readAll(path("keep.txt")), "old contents");
        EXPECT_EQ(readAll(path("folder/inner")), "x");
        EXPECT_EQ(entries(folder()), (QStringList{"folder", "keep.txt"}));
    }
}

TEST_F(AtomicWrite, AFolderThatIsNotWritableKeepsItsFile)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into any folder";
    ASSERT_TRUE(QDir().mkdir(path("locked")));
    put(path("locked/keep.txt"), "old contents");
    ASSERT_TRUE(QFile::setPermissions(path("locked"), QFile::ReadOwner | QFile::ExeOwner));
    QString error;
    EXPECT_FALSE(writeFileAtomically(path("locked/keep.txt"), "new", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readAll(path("locked/keep.txt")), "old contents");
    EXPECT_EQ(entries(path("locked")), QStringList{"keep.txt"});
    QFile::setPermissions(path("locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(AtomicWrite, ALinkIsReplacedNotWrittenThrough)
{
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath("victim");
    put(outside, "not yours");
    ASSERT_TRUE(QFile::link(outside, path("link")));
    ASSERT_TRUE(writeFileAtomically(path("link"), "mine"));
    EXPECT_EQ(readAll(outside), "not yours");
    EXPECT_FALSE(QFileInfo(path("link")).isSymLink());
    EXPECT_EQ(readAll(path("link")), "mine");
}

TEST_F(AtomicWrite, ACommittedBatchPlacesEveryFile)
{
    put(path("b.txt"), "old b");
    AtomicFileBatch batch;
    QString error;
    ASSERT_TRUE(batch.write(path("a.txt"), "new a", &error)) << error.toStdString();
    ASSERT_TRUE(batch.write(path("b.txt"), "new b"));
    // A file the caller fills itself, as a copy from the device does.
    const QString temporary = batch.temporaryPathFor(path("c.bin"));
    EXPECT_FALSE(QFileInfo::exists(temporary));
    put(temporary, "copied");
    ASSERT_TRUE(batch.place(temporary, path("c.bin")));
    EXPECT_EQ(batch.placedFiles(), (QStringList{path("a.txt"), path("b.txt"), path("c.bin")}));
    ASSERT_TRUE(batch.commit(&error)) << error.toStdString();
    EXPECT_EQ(readAll(path("a.txt")), "new a");
    EXPECT_EQ(readAll(path("b.txt")), "new b");
    EXPECT_EQ(readAll(path("c.bin")), "copied");
    EXPECT_EQ(entries(folder()), (QStringList{"a.txt", "b.txt", "c.bin"}));
    // Committed files stay when the batch goes.
    batch.abandon();
    EXPECT_EQ(entries(folder()), (QStringList{"a.txt", "b.txt", "c.bin"}));
}

// A large batch is synced by file system, not file by file: it must still
// place every file in every folder and leave nothing of the old ones.
TEST_F(AtomicWrite, ALargeBatchInTwoFoldersPlacesEveryFile)
{
    ASSERT_TRUE(QDir(folder()).mkpath(QStringLiteral("sub")));
    put(path("f4.txt"), "old");
    AtomicFileBatch batch;
    QStringList expected;
    for (int i = 0; i < 40; ++i) {
        const QString name =
            (i % 2 ? QStringLiteral("sub/f%1.txt") : QStringLiteral("f%1.txt")).arg(i);
        ASSERT_TRUE(batch.write(path(name.toUtf8().constData()), QByteArray::number(i)));
    }
    QString error;
    ASSERT_TRUE(batch.commit(&error)) << error.toStdString();
    for (int i = 0; i < 40; ++i) {
        const QString name =
            (i % 2 ? QStringLiteral("sub/f%1.txt") : QStringLiteral("f%1.txt")).arg(i);
        EXPECT_EQ(readAll(path(name.toUtf8().constData())), QByteArray::number(i)) << i;
    }
    EXPECT_EQ(entries(folder()).size(), 20 + 1); // the files and "sub"
    EXPECT_EQ(entries(folder() + QStringLiteral("/sub")).size(), 20);
}

// A file of the batch that another program moves away (or whose folder it
// removes) before the commit is lost alone: every other file stays, a few
// synced one by one as many by their file system, and the commit says which
// went. A moved copy that had replaced a file gives that file back.
TEST_F(AtomicWrite, ACommitKeepsEveryFileWhenOneWasMovedAwayOrItsFolderRemoved)
{
    struct Case {
        const char* name;
        int files;
        bool removeFolder; // the whole "sub" folder goes, not one file
    };
    for (const Case& c :
         {Case{"a few, one moved", 4, false}, Case{"many, one moved", 40, false},
          Case{"a few, folder removed", 6, true}, Case{"many, folder removed", 40, true}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("sub")));
        QTemporaryDir elsewhere;
        auto at = [&dir](int i) {
            return dir.filePath(
                (i % 2 ? QStringLiteral("sub/f%1.txt") : QStringLiteral("f%1.txt")).arg(i));
        };
        put(at(1), "old 1");
        AtomicFileBatch batch;
        for (int i = 0; i < c.files; ++i)
            ASSERT_TRUE(batch.write(at(i), QByteArray::number(i)));
        if (c.removeFolder)
            ASSERT_TRUE(QDir(dir.filePath(QStringLiteral("sub"))).removeRecursively());
        else
            ASSERT_TRUE(QFile::rename(at(3), elsewhere.filePath(QStringLiteral("f3.txt"))));
        QString error;
        EXPECT_FALSE(batch.commit(&error));
        EXPECT_TRUE(error.contains(QLatin1String("moved or removed"))) << error.toStdString();
        QList<int> lost;
        for (const AtomicFileBatch::Lost& file : batch.lost()) {
            EXPECT_EQ(file.failure, CopyFailure::MovedAway);
            EXPECT_EQ(file.target, at(int(file.index)));
            lost << int(file.index);
        }
        QList<int> expectedLost;
        for (int i = 0; i < c.files; ++i) {
            if (c.removeFolder ? i % 2 == 1 : i == 3)
                expectedLost << i;
            else
                EXPECT_EQ(readAll(at(i)), QByteArray::number(i)) << i;
        }
        EXPECT_EQ(lost, expectedLost);
        EXPECT_EQ(readAll(elsewhere.filePath(QStringLiteral("f3.txt"))),
                  c.removeFolder ? QByteArray("<missing>") : QByteArray("3"));
        // Nothing of the batch is left to undo, nor hidden files behind.
        batch.abandon();
        EXPECT_EQ(entries(dir.path()).size(), (c.files + 1) / 2 + (c.removeFolder ? 0 : 1));
        if (!c.removeFolder) {
            EXPECT_EQ(entries(dir.filePath(QStringLiteral("sub"))).size(), c.files / 2 - 1);
        }
    }
    // A moved copy that replaced a file: the file it replaced is back.
    put(path("kept.txt"), "old");
    AtomicFileBatch batch;
    ASSERT_TRUE(batch.write(path("kept.txt"), "new"));
    ASSERT_TRUE(batch.write(path("other.txt"), "other"));
    ASSERT_TRUE(QFile::remove(path("kept.txt")));
    EXPECT_FALSE(batch.commit());
    EXPECT_EQ(readAll(path("kept.txt")), "old");
    EXPECT_EQ(readAll(path("other.txt")), "other");
    EXPECT_EQ(entries(folder()), (QStringList{"kept.txt", "other.txt"}));
}

// A folder whose sync fails may lose its files' names in a crash: each file
// of it is kept where it was placed (its data is on the disk) and listed as
// lost with the cause, so its item is not told as surely copied; a file it
// replaced is not put back over it.
TEST_F(AtomicWrite, AFolderThatCouldNotBeSyncedKeepsItsFilesAndListsThem)
{
    for (const int files : {4, 40}) {
        SCOPED_TRACE(files);
        QTemporaryDir dir;
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("sub")));
        auto at = [&dir](int i) {
            return dir.filePath(
                (i % 2 ? QStringLiteral("sub/f%1.txt") : QStringLiteral("f%1.txt")).arg(i));
        };
        put(at(1), "old 1");
        AtomicFileBatch batch;
        for (int i = 0; i < files; ++i)
            ASSERT_TRUE(batch.write(at(i), QByteArray::number(i)));
        QString error;
        {
            AtomicFileBatch::ScopedFolderSyncFailure failing(EIO);
            EXPECT_FALSE(batch.commit(&error));
        }
        EXPECT_TRUE(error.contains(QLatin1String("cannot write the folder")))
            << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String("is kept"))) << error.toStdString();
        QList<int> lost;
        for (const AtomicFileBatch::Lost& file : batch.lost()) {
            EXPECT_TRUE(file.kept);
            EXPECT_EQ(file.failure, CopyFailure::Failed);
            EXPECT_EQ(file.target, at(int(file.index)));
            lost << int(file.index);
        }
        QList<int> every;
        for (int i = 0; i < files; ++i) {
            every << i;
            EXPECT_EQ(readAll(at(i)), QByteArray::number(i)) << i;
        }
        EXPECT_EQ(lost, every);
        // Nothing hidden left behind, nothing undone by a later abandon.
        batch.abandon();
        EXPECT_EQ(entries(dir.path()).size(), files / 2 + 1);
        EXPECT_EQ(entries(dir.filePath(QStringLiteral("sub"))).size(), files / 2);
    }
    // Once the disk answers again, a batch commits whole.
    AtomicFileBatch batch;
    ASSERT_TRUE(batch.write(path("after.txt"), "after"));
    EXPECT_TRUE(batch.commit());
    EXPECT_TRUE(batch.lost().empty());
}

TEST_F(AtomicWrite, AnAbandonedBatchRemovesItsFilesAndRestoresReplacedOnes)
{
    put(path("b.txt"), "old b");
    ASSERT_TRUE(QDir().mkdir(path("folder")));
    {
        AtomicFileBatch batch;
        ASSERT_TRUE(batch.write(path("a.txt"), "new a"));
        ASSERT_TRUE(batch.write(path("b.txt"), "new b"));
        ASSERT_TRUE(batch.write(path("b.txt"), "newer b"));
        EXPECT_EQ(readAll(path("b.txt")), "newer b");
        QString error;
        EXPECT_FALSE(batch.write(path("folder"), "x", &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(batch.write(path("c.txt"), &failHalfway, &error));
        EXPECT_TRUE(error.contains(QLatin1String("the device went away"))) << error.toStdString();
        const QString unplaced = batch.temporaryPathFor(path("d.bin"));
        put(unplaced, "half a copy");
        // Never committed: the batch undoes itself as it goes.
    }
    EXPECT_EQ(readAll(path("b.txt")), "old b");
    EXPECT_EQ(entries(folder()), (QStringList{"b.txt", "folder"}));
}

TEST_F(AtomicWrite, ABatchIntoAMissingFolderOrOverALinkKeepsEverythingElse)
{
    AtomicFileBatch batch;
    QString error;
    EXPECT_FALSE(batch.write(path("missing/a.txt"), "a", &error));
    EXPECT_TRUE(error.contains(QLatin1String("missing"))) << error.toStdString();
    // A link at the name is set aside, never written through.
    put(path("outside.txt"), "not yours");
    ASSERT_TRUE(QFile::link(path("outside.txt"), path("link.txt")));
    ASSERT_TRUE(batch.write(path("link.txt"), "mine", &error)) << error.toStdString();
    EXPECT_FALSE(QFileInfo(path("link.txt")).isSymLink());
    batch.abandon();
    EXPECT_TRUE(QFileInfo(path("link.txt")).isSymLink());
    EXPECT_EQ(readAll(path("outside.txt")), "not yours");
    EXPECT_EQ(entries(folder()), (QStringList{"link.txt", "outside.txt"}));
}

// A batch's file is made unnamed and linked in by its descriptor, through
// /proc (kernels before 6.10), or, where the file system has no unnamed files,
// under a name of its own renamed into place: each way writes the same file,
// keeps a file already there until the commit, and leaves nothing of a failed
// write, nor a reason of a failure it got around.
TEST_F(AtomicWrite, ABatchWritesAlikeEveryWayItsFilesAreMade)
{
    enum class Way { Descriptor, ThroughProc, NamedOnly };
    for (const Way way : {Way::Descriptor, Way::ThroughProc, Way::NamedOnly}) {
        SCOPED_TRACE(int(way));
        std::optional<PartFile::ScopedLinkThroughProc> throughProc;
        std::optional<PartFile::ScopedNamedOnly> namedOnly;
        if (way == Way::ThroughProc)
            throughProc.emplace();
        if (way == Way::NamedOnly)
            namedOnly.emplace();
        QTemporaryDir dir;
        const QString a = dir.filePath(QStringLiteral("a.txt"));
        const QString b = dir.filePath(QStringLiteral("b.txt"));
        put(b, "old b");
        const QDateTime modified = QDateTime::fromSecsSinceEpoch(1582195260);
        CopyFailures::clear();
        {
            AtomicFileBatch batch;
            QString error;
            ASSERT_TRUE(batch.write(a, "new a", &error, modified)) << error.toStdString();
            ASSERT_TRUE(batch.write(b, "new b", &error)) << error.toStdString();
            EXPECT_EQ(CopyFailures::last(), CopyFailure::None);
            EXPECT_EQ(readAll(a), "new a");
            EXPECT_EQ(readAll(b), "new b");
            EXPECT_EQ(QFileInfo(a).lastModified().toSecsSinceEpoch(), modified.toSecsSinceEpoch());
            EXPECT_EQ(QFileInfo(a).permissions() & 0x0FFF,
                      QFileInfo(b).permissions() & 0x0FFF); // 0666 less the umask, as any new file
            {
                const CopyFailures::ScopedInjectedWriteFailure full(ENOSPC);
                EXPECT_FALSE(batch.write(dir.filePath(QStringLiteral("c.txt")), "c", &error));
            }
            EXPECT_TRUE(error.contains(dir.filePath(QStringLiteral("c.txt"))))
                << error.toStdString();
            EXPECT_EQ(CopyFailures::last(), CopyFailure::DiskFull);
            // a.txt, b.txt and the old b.txt kept until the commit: nothing of c.txt.
            EXPECT_EQ(entries(dir.path()).size(), 3) << entries(dir.path()).join(' ').toStdString();
            EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("c.txt"))));
            // Never committed: undone.
        }
        EXPECT_EQ(entries(dir.path()), (QStringList{"b.txt"}));
        EXPECT_EQ(readAll(b), "old b");
    }
}

} // namespace
