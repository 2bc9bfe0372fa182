// SPDX-License-Identifier: GPL-3.0-or-later
// The copy history kept on the device: records, the commit that replaces the
// device file only once the upload is whole, a reconnect, erase, and device
// files the history cannot use.
#include <atomic>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "ClockScale.h"
#include "CopyFailure.h"
#include "Gate.h"
#include "Locations.h"
#include "MusicTestDevice.h"
#include "QELCopyHistory.h"
#include "QELDeviceInterface.h"
#include "QELSQLiteDatabase.h"
#include "QELSQLiteStatement.h"
#include "RunningJobs.h"
#include "SimulatedDeviceBuilder.h"
#include "WaitUntil.h"

namespace {

const QString kName = QStringLiteral("ovipodchm.db");

class CopyHistoryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_device.connect()); }

    QString deviceFile() const { return m_device.afcRoot() + QLatin1Char('/') + kName; }

    std::unique_ptr<QELCopyHistory> open()
    {
        QString why;
        auto history = QELCopyHistory::create(&m_device.device(), kName, &why);
        EXPECT_TRUE(history) << why.toStdString();
        return history;
    }

    // A history with item "1" committed to the device.
    std::unique_ptr<QELCopyHistory> openWithOneCommitted()
    {
        auto history = open();
        if (!history)
            return nullptr;
        history->RecordCopyHistoryForItemWithSucess(QStringLiteral("1"), true);
        if (!history->CommitHistoryToDevice()) {
            ADD_FAILURE() << "the first commit failed";
            return nullptr;
        }
        return history;
    }

    MusicTestDevice m_device;
};

} // namespace

TEST_F(CopyHistoryTest, RecordsOneEntryPerItemWithItsLatestResult)
{
    auto history = open();
    ASSERT_TRUE(history);
    EXPECT_EQ(history->GetCopyHistoryResultForItemWithID(QStringLiteral("1")), 0);
    history->RecordCopyHistoryForItemWithSucess(QStringLiteral("1"), false);
    EXPECT_EQ(history->GetCopyHistoryResultForItemWithID(QStringLiteral("1")), 1);
    history->RecordCopyHistoryForItemWithSucess(QStringLiteral("1"), true);
    history->RecordCopyHistoryForItemWithSucess(QStringLiteral("2"), false);
    history->RecordCopyHistoryForItemWithSucess(QStringLiteral("3"), true);
    EXPECT_EQ(history->GetCopyHistoryResultForItemWithID(QStringLiteral("1")), 2);
    EXPECT_EQ(history->GetCopyHistoryResultForItemWithID(QStringLiteral("2")), 1);
    EXPECT_EQ(history->GetItemIDSetForCopiedItems(), (QStringList{"1", "3"}));

    // The file holds one row per item, the two flags a pair.
    QELSQLiteDatabase db = QELSQLiteDatabase::openReadOnly(history->historyLocalCopy());
    QELSQLiteStatement rows(db.handle(),
                            QStringLiteral("SELECT itemId, statusOK, statusFAIL FROM "
                                           "CopyHistoryEntry ORDER BY itemId"));
    QStringList seen;
    rows.forEachRow([&](const QELSQLiteStatement& row) {
        seen << QStringLiteral("%1:%2:%3").arg(row.text(0)).arg(row.int64(1)).arg(row.int64(2));
        return true;
    });
    EXPECT_EQ(seen, (QStringList{"1:1:0", "2:0:1", "3:1:0"}));
}

TEST_F(CopyHistoryTest, CommitCreatesAndReplacesTheDeviceFileAndSurvivesAReconnect)
{
    auto history = open();
    ASSERT_TRUE(history);
    EXPECT_FALSE(QFileInfo::exists(deviceFile()));
    history->RecordCopyHistoryForItemWithSucess(QStringLiteral("-42"), true);
    ASSERT_TRUE(history->CommitHistoryToDevice());
    ASSERT_TRUE(QFileInfo::exists(deviceFile()));
    history->RecordCopyHistoryForItemWithSucess(QStringLiteral("77"), false);
    ASSERT_TRUE(history->CommitHistoryToDevice());
    // No upload left under its temporary name.
    EXPECT_EQ(QDir(m_device.afcRoot()).entryList(QDir::Files | QDir::Hidden), QStringList{kName});
    history.reset();

    ASSERT_TRUE(m_device.reconnect());
    // The device's file is what counts.
    auto again = open();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->GetCopyHistoryResultForItemWithID(QStringLiteral("-42")), 2);
    EXPECT_EQ(again->GetCopyHistoryResultForItemWithID(QStringLiteral("77")), 1);
    EXPECT_EQ(again->GetItemIDSetForCopiedItems(), QStringList{"-42"});
}

namespace {

// The file this computer keeps a device's unwritten marks in (the one device
// of the tests); empty when there is none.
QString keptMarksFile()
{
    const QDir folder(Locations::cacheHome() + QStringLiteral("/Orvane"));
    const QStringList kept = folder.entryList({QStringLiteral("copy-history-*.unwritten")},
                                              QDir::Files | QDir::Hidden | QDir::System);
    return kept.size() == 1 ? folder.filePath(kept.first()) : QString();
}

} // namespace

// The device leaves before its history is written: the marks stay on this
// computer, a history read from the device at its next connection holds
// them, and its commit puts them there and lets them go here.
TEST_F(CopyHistoryTest, MarksTheDeviceDidNotTakeAreWrittenAtItsNextConnection)
{
    auto history = openWithOneCommitted();
    ASSERT_TRUE(history);
    history->RecordCopyHistoryForItemWithSucess(QStringLiteral("2"), true);
    history->RecordCopyHistoryForItemWithSucess(QStringLiteral("3"), false);
    ASSERT_TRUE(m_device.unplug());
    QString why;
    bool kept = false;
    EXPECT_FALSE(history->CommitHistoryToDevice(&why, &kept));
    EXPECT_EQ(why, QStringLiteral("the %1 was disconnected").arg(CopyFailures::deviceKind()));
    EXPECT_TRUE(kept);
    EXPECT_FALSE(keptMarksFile().isEmpty());
    history.reset();

    ASSERT_TRUE(m_device.reconnect());
    auto next = open();
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->hasRowsNotOnDevice());
    EXPECT_EQ(next->GetCopyHistoryResultForItemWithID(QStringLiteral("1")), 2);
    EXPECT_EQ(next->GetCopyHistoryResultForItemWithID(QStringLiteral("2")), 2);
    EXPECT_EQ(next->GetCopyHistoryResultForItemWithID(QStringLiteral("3")), 1);
    ASSERT_TRUE(next->CommitHistoryToDevice(&why, &kept)) << why.toStdString();
    EXPECT_FALSE(kept);
    EXPECT_FALSE(next->hasRowsNotOnDevice());
    EXPECT_TRUE(keptMarksFile().isEmpty());
    next.reset();

    // From the device alone now.
    auto again = open();
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->hasRowsNotOnDevice());
    EXPECT_EQ(again->GetItemIDSetForCopiedItems(), (QStringList{"1", "2"}));
    EXPECT_EQ(again->GetCopyHistoryResultForItemWithID(QStringLiteral("3")), 1);
}

// A file of kept marks that is not what this program writes (damaged, cut
// short, another device's, hostile values) is read as no marks: the history
// opens as the device has it, and nothing of the file is taken.
TEST_F(CopyHistoryTest, KeptMarksThatCannotBeReadAreLeftOut)
{
    // Made by a failed commit, so that its name is the device's.
    {
        auto history = openWithOneCommitted();
        ASSERT_TRUE(history);
        history->RecordCopyHistoryForItemWithSucess(QStringLiteral("2"), true);
        ASSERT_TRUE(history->keepRowsNotOnDevice());
    }
    const QString path = keptMarksFile();
    ASSERT_FALSE(path.isEmpty());
    QByteArray whole;
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        whole = file.readAll();
    }
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"empty", QByteArray()},
        {"cut short", whole.left(whole.size() / 2)},
        {"noise", QByteArray(4096, '\xff')},
        {"another device's", QByteArray(R"({"device":"someone-else","rows":[["2",true]]})")},
        {"rows of the wrong types",
         QByteArray(R"({"device":")") + whole.mid(11, whole.indexOf('"', 11) - 11)
             + QByteArray(R"(","rows":[[2,true],["",true],["2"],["2","yes"],{"a":1},null]})")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        auto history = open();
        ASSERT_TRUE(history);
        EXPECT_FALSE(history->hasRowsNotOnDevice());
        EXPECT_EQ(history->GetItemIDSetForCopiedItems(), QStringList{"1"});
    }
}

// Erasing a device's history erases what this computer kept for it too: the
// marks do not come back at its next connection.
TEST_F(CopyHistoryTest, AnEraseForgetsTheMarksKeptForTheDevice)
{
    auto history = openWithOneCommitted();
    ASSERT_TRUE(history);
    history->RecordCopyHistoryForItemWithSucess(QStringLiteral("2"), true);
    ASSERT_TRUE(history->keepRowsNotOnDevice());
    ASSERT_FALSE(keptMarksFile().isEmpty());
    ASSERT_TRUE(history->EraseCopyHistory());
    EXPECT_TRUE(keptMarksFile().isEmpty());
    history.reset();
    auto again = open();
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->hasRowsNotOnDevice());
    EXPECT_TRUE(again->GetItemIDSetForCopiedItems().isEmpty());
}

TEST_F(CopyHistoryTest, EraseForgetsEverythingUntilTheNextCommit)
{
    auto history = open();
    ASSERT_TRUE(history);
    history->RecordCopyHistoryForItemWithSucess(QStringLiteral("1"), true);
    ASSERT_TRUE(history->CommitHistoryToDevice());
    history->EraseCopyHistory();
    EXPECT_EQ(history->GetCopyHistoryResultForItemWithID(QStringLiteral("1")), 0);
    EXPECT_TRUE(history->GetItemIDSetForCopiedItems().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(deviceFile()));
    history->RecordCopyHistoryForItemWithSucess(QStringLiteral("2"), true);
    ASSERT_TRUE(history->CommitHistoryToDevice());
    history.reset();
    auto again = open();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->GetCopyHistoryResultForItemWithID(QStringLiteral("1")), 0);
    EXPECT_EQ(again->GetCopyHistoryResultForItemWithID(QStringLiteral("2")), 2);
}

TEST_F(CopyHistoryTest, ADeviceFileItCannotUseReadsAsAFreshHistoryReplacedAtCommit)
{
    QByteArray random(4096, '\0');
    QRandomGenerator generator(7);
    for (char& c : random)
        c = char(generator.bounded(256));
    QByteArray truncatedDatabase;
    {
        // Another program's layout: a table of the same name, other columns.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("other.db"));
        {
            QELSQLiteDatabase db = QELSQLiteDatabase::openOrCreate(path);
            QELSQLiteStatement(db.handle(),
                               QStringLiteral("CREATE TABLE CopyHistoryEntry "
                                              "(ZITEMID TEXT, ZOK INT)"))
                .execute();
            QELSQLiteStatement(db.handle(),
                               QStringLiteral("INSERT INTO CopyHistoryEntry VALUES ('1', 1)"))
                .execute();
        }
        truncatedDatabase = readLocal(path);
    }
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"random bytes", random},
        {"another layout", truncatedDatabase},
        {"a truncated database", truncatedDatabase.left(600)},
        {"empty", QByteArray()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_device.putFile(kName, c.bytes));
        auto history = open();
        ASSERT_TRUE(history);
        EXPECT_EQ(history->GetCopyHistoryResultForItemWithID(QStringLiteral("1")), 0);
        history->RecordCopyHistoryForItemWithSucess(QStringLiteral("5"), true);
        ASSERT_TRUE(history->CommitHistoryToDevice());
        history.reset();
        auto again = open();
        ASSERT_TRUE(again);
        EXPECT_EQ(again->GetCopyHistoryResultForItemWithID(QStringLiteral("5")), 2);
    }
}

TEST_F(CopyHistoryTest, AFailedUploadKeepsTheOldDeviceFile)
{
    auto history = open();
    ASSERT_TRUE(history);
    history->RecordCopyHistoryForItemWithSucess(QStringLiteral("1"), true);
    ASSERT_TRUE(history->CommitHistoryToDevice());
    const QByteArray committed = readLocal(deviceFile());
    ASSERT_FALSE(committed.isEmpty());

    // Something the upload cannot replace sits where it goes.
    ASSERT_TRUE(m_device.putFile(kName + QStringLiteral(".orvane-upload/keep"), "x"));
    history->RecordCopyHistoryForItemWithSucess(QStringLiteral("2"), true);
    EXPECT_FALSE(history->CommitHistoryToDevice());
    EXPECT_EQ(readLocal(deviceFile()), committed);
    // The records stay for the next commit.
    EXPECT_EQ(history->GetCopyHistoryResultForItemWithID(QStringLiteral("2")), 2);
}

TEST_F(CopyHistoryTest, NoStoreAtAllAnswersNullWithAReason)
{
    // A temporary folder that is a link is refused.
    const QString folder = Locations::temporaryFolder();
    ASSERT_FALSE(folder.isEmpty());
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(QFile::link(m_device.scratch(QStringLiteral("elsewhere")), folder));
    QString why;
    EXPECT_EQ(QELCopyHistory::create(&m_device.device(), kName, &why), nullptr);
    EXPECT_FALSE(why.isEmpty());
}

// Two iPods, one after the other or side by side: each history is read from
// its device and written back to that device alone, never one's rows onto
// the other.
TEST_F(CopyHistoryTest, EachDevicesHistoryGoesBackToThatDeviceAlone)
{
    auto big = open();
    ASSERT_TRUE(big);
    for (int i = 0; i < 20; ++i)
        big->RecordCopyHistoryForItemWithSucess(QString::number(i), true);
    ASSERT_TRUE(big->CommitHistoryToDevice());

    MusicTestDevice alice(
        [](SimulatedDeviceBuilder& builder) { builder.udid(QStringLiteral("alices-ipod")); });
    ASSERT_TRUE(alice.connect());
    QString why;
    auto small = QELCopyHistory::create(&alice.device(), kName, &why);
    ASSERT_TRUE(small) << why.toStdString();
    EXPECT_NE(small->historyLocalCopy(), big->historyLocalCopy());
    EXPECT_EQ(small->GetCopyHistoryResultForItemWithID(QStringLiteral("1")), 0);
    small->RecordCopyHistoryForItemWithSucess(QStringLiteral("alice-1"), true);
    ASSERT_TRUE(small->CommitHistoryToDevice());
    // Big iPod's history, committed again after Alice's, is still its own.
    big->RecordCopyHistoryForItemWithSucess(QStringLiteral("20"), false);
    ASSERT_TRUE(big->CommitHistoryToDevice());
    small.reset();
    big.reset();
    auto bigAgain = open();
    ASSERT_TRUE(bigAgain);
    EXPECT_EQ(bigAgain->GetItemIDSetForCopiedItems().size(), 20);
    EXPECT_EQ(bigAgain->GetCopyHistoryResultForItemWithID(QStringLiteral("alice-1")), 0);
    EXPECT_EQ(bigAgain->GetCopyHistoryResultForItemWithID(QStringLiteral("20")), 1);
    bigAgain.reset();

    // The same window's interface now reaches Alice's iPod: the history read
    // from Big iPod is neither written nor erased there.
    auto stale = open();
    ASSERT_TRUE(stale);
    const QString aliceFile = alice.afcRoot() + QLatin1Char('/') + kName;
    const QByteArray aliceBytes = readLocal(aliceFile);
    ASSERT_FALSE(aliceBytes.isEmpty());
    ASSERT_TRUE(m_device.switchTo(alice.deviceFolder()));
    EXPECT_FALSE(stale->CommitHistoryToDevice());
    stale->EraseCopyHistory();
    EXPECT_EQ(readLocal(aliceFile), aliceBytes);
    EXPECT_NE(readLocal(deviceFile()), QByteArray());
}

// A history the device has but that could not be copied off is no history:
// starting afresh would put an empty one over it at the next commit.
TEST(CopyHistoryRead, AHistoryThatCannotBeReadIsNotReplaced)
{
    MusicTestDevice device([](SimulatedDeviceBuilder& builder) {
        builder.afcFile(kName, QByteArray(8192, 'h')).readError(kName, 4096);
    });
    ASSERT_TRUE(device.connect());
    QString why;
    EXPECT_EQ(QELCopyHistory::create(&device.device(), kName, &why), nullptr);
    EXPECT_TRUE(why.contains(QStringLiteral("could not be read"))) << why.toStdString();
    EXPECT_EQ(readLocal(device.afcRoot() + QLatin1Char('/') + kName), QByteArray(8192, 'h'));
}

namespace {

// The rows of the history on the device, "id:statusOK" in id order.
QStringList deviceRows(const QString& file)
{
    QELSQLiteDatabase db = QELSQLiteDatabase::openReadOnly(file);
    QELSQLiteStatement rows(db.handle(),
                            QStringLiteral("SELECT itemId, statusOK FROM CopyHistoryEntry "
                                           "ORDER BY itemId"));
    QStringList seen;
    rows.forEachRow([&](const QELSQLiteStatement& row) {
        seen << QStringLiteral("%1:%2").arg(row.text(0)).arg(row.int64(1));
        return true;
    });
    return seen;
}

} // namespace

// Two windows on one iPod, each holding the history it read when it read the
// device: every commit keeps what the other window put there, each window's
// newer result wins over what it replaced, and each window then knows the
// other's copies (never offered again as not copied).
TEST_F(CopyHistoryTest, TwoWindowsOnOneDeviceKeepEachOthersRows)
{
    auto one = open();
    ASSERT_TRUE(one);
    MusicTestDevice window2;
    ASSERT_TRUE(window2.connect());
    ASSERT_TRUE(window2.switchTo(m_device.deviceFolder()));
    QString why;
    auto two = QELCopyHistory::create(&window2.device(), kName, &why);
    ASSERT_TRUE(two) << why.toStdString();
    EXPECT_NE(one->historyLocalCopy(), two->historyLocalCopy());

    one->RecordCopyHistoryForItemWithSucess(QStringLiteral("2733"), true);
    ASSERT_TRUE(one->CommitHistoryToDevice());
    two->RecordCopyHistoryForItemWithSucess(QStringLiteral("1907"), true);
    two->RecordCopyHistoryForItemWithSucess(QStringLiteral("500"), false);
    ASSERT_TRUE(two->CommitHistoryToDevice());
    EXPECT_EQ(deviceRows(deviceFile()), (QStringList{"1907:1", "2733:1", "500:0"}));
    EXPECT_EQ(two->GetCopyHistoryResultForItemWithID(QStringLiteral("2733")), 2);

    one->RecordCopyHistoryForItemWithSucess(QStringLiteral("1899"), true);
    one->RecordCopyHistoryForItemWithSucess(QStringLiteral("500"), true);
    ASSERT_TRUE(one->CommitHistoryToDevice());
    EXPECT_EQ(deviceRows(deviceFile()), (QStringList{"1899:1", "1907:1", "2733:1", "500:1"}));
    EXPECT_EQ(one->GetCopyHistoryResultForItemWithID(QStringLiteral("1907")), 2);
    EXPECT_EQ(one->GetItemIDSetForCopiedItems().size(), 4);

    // Window 2's stale failure of 500 is older than window 1's success.
    two->RecordCopyHistoryForItemWithSucess(QStringLiteral("600"), true);
    ASSERT_TRUE(two->CommitHistoryToDevice());
    EXPECT_EQ(deviceRows(deviceFile()),
              (QStringList{"1899:1", "1907:1", "2733:1", "500:1", "600:1"}));
    EXPECT_EQ(two->GetCopyHistoryResultForItemWithID(QStringLiteral("500")), 2);

    // Window 1 erases; window 2, not knowing, puts back what it held and a
    // copy of its own. Window 1's next commit keeps window 2's new row alone.
    one->EraseCopyHistory();
    EXPECT_FALSE(QFileInfo::exists(deviceFile()));
    two->RecordCopyHistoryForItemWithSucess(QStringLiteral("700"), true);
    ASSERT_TRUE(two->CommitHistoryToDevice());
    one->RecordCopyHistoryForItemWithSucess(QStringLiteral("800"), true);
    ASSERT_TRUE(one->CommitHistoryToDevice());
    EXPECT_EQ(deviceRows(deviceFile()), (QStringList{"700:1", "800:1"}));
}

// The read, join and write of one window's commit is never cut into by
// another window's: the second waits for the first and joins its rows.
TEST_F(CopyHistoryTest, TwoWindowsCommittingAtOnceDoNotInterleave)
{
    auto one = open();
    ASSERT_TRUE(one);
    one->RecordCopyHistoryForItemWithSucess(QStringLiteral("1"), true);
    ASSERT_TRUE(one->CommitHistoryToDevice());
    MusicTestDevice window2;
    ASSERT_TRUE(window2.connect());
    ASSERT_TRUE(window2.switchTo(m_device.deviceFolder()));
    auto two = QELCopyHistory::create(&window2.device(), kName);
    ASSERT_TRUE(two);

    one->RecordCopyHistoryForItemWithSucess(QStringLiteral("2733"), true);
    two->RecordCopyHistoryForItemWithSucess(QStringLiteral("1907"), true);
    // Window 1 is held while it reads the device's history again.
    Gate held;
    m_device.setOnCommunicating([&held](const QString&) { held.waitOpen(); });
    std::atomic<bool> oneDone{false}, twoDone{false};
    bool oneCommitted = false, twoCommitted = false;
    std::thread first([&] {
        oneCommitted = one->CommitHistoryToDevice();
        oneDone = true;
    });
    const bool oneHeld = waitUntil([&held] { return held.waiting(); });
    std::thread second([&] {
        twoCommitted = two->CommitHistoryToDevice();
        twoDone = true;
    });
    // However long it is given, window 2 does not write while window 1 is
    // between its read and its write.
    const bool twoWroteMeanwhile = waitUntil([&twoDone] { return twoDone.load(); }, 300);
    held.open();
    first.join();
    second.join();
    m_device.setOnCommunicating({});
    EXPECT_TRUE(oneHeld);
    EXPECT_FALSE(twoWroteMeanwhile);
    EXPECT_TRUE(oneCommitted);
    EXPECT_TRUE(twoCommitted);
    EXPECT_EQ(deviceRows(deviceFile()), (QStringList{"1:1", "1907:1", "2733:1"}));
}

namespace {

// The lock file of the one device the tests' histories were committed to.
QString lockFile()
{
    const QDir folder(Locations::cacheHome() + QStringLiteral("/Orvane"));
    const QStringList locks =
        folder.entryList({QStringLiteral("copy-history-*.lock")},
                         QDir::Files | QDir::Dirs | QDir::System | QDir::NoDotAndDotDot);
    return locks.size() == 1 ? folder.filePath(locks.first()) : QString();
}

// Another window that holds the device's lock and never lets go (a stuck
// upload) until the test ends it.
class LockHolder {
public:
    explicit LockHolder(const QString& path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC))
    {
        m_held = m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
    }
    ~LockHolder() { release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    bool held() const { return m_held; }
    void release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    bool m_held = false;
};

// A second window on the test's device, with its own interface.
struct SecondWindow {
    MusicTestDevice device;
    std::unique_ptr<QELCopyHistory> history;
};

std::unique_ptr<SecondWindow> secondWindow(MusicTestDevice& first)
{
    auto window = std::make_unique<SecondWindow>();
    if (!window->device.connect() || !window->device.switchTo(first.deviceFolder()))
        return nullptr;
    window->history = QELCopyHistory::create(&window->device.device(), kName);
    return window->history ? std::move(window) : nullptr;
}

struct StuckCommit {
    bool ended = false; // within the tests' wait
    bool committed = true;
};

// Commits on a thread while `stuck` holds the device's lock, waiting for the
// commit as long as the tests wait; `afterTheWait` runs before the lock is let go.
StuckCommit commitPastAStuckLock(QELCopyHistory& history, LockHolder& stuck,
                                 const std::function<void()>& afterTheWait = {})
{
    StuckCommit run;
    std::atomic<bool> done{false};
    std::thread commit([&] {
        run.committed = history.CommitHistoryToDevice();
        done = true;
    });
    run.ended = waitUntil([&done] { return done.load(); });
    if (afterTheWait)
        afterTheWait();
    stuck.release();
    commit.join();
    return run;
}

// The commit past the stuck lock left the device's file as `committed` and
// kept item "2" for the next commit, which joins it to the device's row.
void expectTheRecordKeptForALaterCommit(QELCopyHistory& history, const StuckCommit& run,
                                        const QString& deviceFile, const QByteArray& committed)
{
    EXPECT_FALSE(run.committed);
    EXPECT_EQ(readLocal(deviceFile), committed);
    EXPECT_EQ(history.GetCopyHistoryResultForItemWithID(QStringLiteral("2")), 2);
    ASSERT_TRUE(history.CommitHistoryToDevice());
    EXPECT_EQ(deviceRows(deviceFile), (QStringList{"1:1", "2:1"}));
}

} // namespace

// A window that holds the device's lock and never lets go stops this
// window's commit after a bounded wait, measured by the program's clock, and
// the records stay for a later commit; an erase deletes the device's file
// all the same, since deleting needs no re-read.
TEST_F(CopyHistoryTest, AHolderThatNeverLetsGoEndsTheWaitByTheClock)
{
    auto history = openWithOneCommitted();
    ASSERT_TRUE(history);
    const QByteArray committed = readLocal(deviceFile());
    LockHolder stuck(lockFile());
    ASSERT_TRUE(stuck.held());

    history->RecordCopyHistoryForItemWithSucess(QStringLiteral("2"), true);
    // The real wait is two minutes; the tests' clock makes it about one
    // second, well inside the limit.
    const StuckCommit run = commitPastAStuckLock(*history, stuck);
    EXPECT_TRUE(run.ended);
    ASSERT_NO_FATAL_FAILURE(
        expectTheRecordKeptForALaterCommit(*history, run, deviceFile(), committed));

    LockHolder stuckAgain(lockFile());
    ASSERT_TRUE(stuckAgain.held());
    EXPECT_TRUE(history->EraseCopyHistory());
    EXPECT_FALSE(QFileInfo::exists(deviceFile()));
    EXPECT_EQ(history->GetCopyHistoryResultForItemWithID(QStringLiteral("1")), 0);
}

// While a quit waits for the commit, another window's lock holds it a few
// seconds of the program's clock, not the two minutes a commit otherwise
// waits, and the records stay for a later commit. The clock makes the two
// minutes longer than the test waits, the few seconds a fraction of it.
TEST_F(CopyHistoryTest, AQuitWaitsOnlyBrieflyForAnotherWindowsLock)
{
    auto history = openWithOneCommitted();
    ASSERT_TRUE(history);
    const QByteArray committed = readLocal(deviceFile());
    LockHolder stuck(lockFile());
    ASSERT_TRUE(stuck.held());

    const ClockScale clock(0.6);
    ASSERT_GT(Clock::scaled(std::chrono::minutes(2)), kTestWaitLimit);
    history->RecordCopyHistoryForItemWithSucess(QStringLiteral("2"), true);
    RunningJobs::instance().setQuitWaiting(true);
    const StuckCommit run = commitPastAStuckLock(
        *history, stuck, [] { RunningJobs::instance().setQuitWaiting(false); });
    EXPECT_TRUE(run.ended) << "the quit waited for the lock as long as a commit does";
    expectTheRecordKeptForALaterCommit(*history, run, deviceFile(), committed);
}

// No lock can be had (its file cannot be made or opened): nobody can hold it
// either, so the commit goes on without it, still joining the other
// window's rows, rather than never writing the session's history.
TEST_F(CopyHistoryTest, ALockThatCannotBeMadeDoesNotStopTheCommit)
{
    const struct {
        const char* name;
        std::function<bool(const QString& path)> spoil;
    } cases[] = {
        {"a folder in its place",
         [](const QString& path) { return QFile::remove(path) && QDir().mkdir(path); }},
        {"a link in its place",
         [](const QString& path) {
             return QFile::remove(path) && QFile::link(path + QStringLiteral(".elsewhere"), path);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto one = open();
        ASSERT_TRUE(one);
        auto two = secondWindow(m_device);
        ASSERT_TRUE(two);
        ASSERT_TRUE(one->CommitHistoryToDevice());
        const QString lock = lockFile();
        ASSERT_FALSE(lock.isEmpty());
        ASSERT_TRUE(c.spoil(lock));

        two->history->RecordCopyHistoryForItemWithSucess(QStringLiteral("1907"), true);
        EXPECT_TRUE(two->history->CommitHistoryToDevice());
        one->RecordCopyHistoryForItemWithSucess(QStringLiteral("2733"), true);
        EXPECT_TRUE(one->CommitHistoryToDevice());
        EXPECT_EQ(deviceRows(deviceFile()), (QStringList{"1907:1", "2733:1"}));

        EXPECT_TRUE(one->EraseCopyHistory());
        EXPECT_FALSE(QFileInfo::exists(deviceFile()));
        QFile::remove(lock);
        QDir().rmdir(lock);
    }
}

// An erase that could not delete the device's file leaves the marks as they
// are: clearing them here alone would show copied tracks as new until the
// next start, when the device's file brings them back.
TEST_F(CopyHistoryTest, AnEraseTheDeviceRefusesKeepsEveryMark)
{
    auto history = open();
    ASSERT_TRUE(history);
    history->RecordCopyHistoryForItemWithSucess(QStringLiteral("1"), true);
    ASSERT_TRUE(history->CommitHistoryToDevice());
    // Something the delete cannot remove stands where the history is.
    ASSERT_TRUE(QFile::remove(deviceFile()));
    ASSERT_TRUE(m_device.putFile(kName + QStringLiteral("/keep"), "x"));
    EXPECT_FALSE(history->EraseCopyHistory());
    EXPECT_TRUE(QFileInfo(deviceFile()).isDir());
    EXPECT_EQ(history->GetCopyHistoryResultForItemWithID(QStringLiteral("1")), 2);
    EXPECT_EQ(history->GetItemIDSetForCopiedItems(), QStringList{"1"});
}

// After one window's erase, a track another window copies again is a new
// copy: it stays on the device through every later commit, while the rows
// that other window held from before the erase never come back.
TEST_F(CopyHistoryTest, AnEraseKeepsAnotherWindowsLaterCopiesAndDropsItsOlderRows)
{
    auto one = open();
    ASSERT_TRUE(one);
    auto two = secondWindow(m_device);
    ASSERT_TRUE(two);
    one->RecordCopyHistoryForItemWithSucess(QStringLiteral("2733"), true);
    one->RecordCopyHistoryForItemWithSucess(QStringLiteral("1907"), true);
    ASSERT_TRUE(one->CommitHistoryToDevice());
    two->history->RecordCopyHistoryForItemWithSucess(QStringLiteral("500"), true);
    ASSERT_TRUE(two->history->CommitHistoryToDevice());
    // Recorded before the erase, committed after it: erased too.
    two->history->RecordCopyHistoryForItemWithSucess(QStringLiteral("501"), true);

    ASSERT_TRUE(one->EraseCopyHistory());
    two->history->RecordCopyHistoryForItemWithSucess(QStringLiteral("2733"), true);
    two->history->RecordCopyHistoryForItemWithSucess(QStringLiteral("600"), false);
    ASSERT_TRUE(two->history->CommitHistoryToDevice());
    EXPECT_EQ(deviceRows(deviceFile()), (QStringList{"2733:1", "600:0"}));
    EXPECT_EQ(two->history->GetCopyHistoryResultForItemWithID(QStringLiteral("1907")), 0);
    EXPECT_EQ(two->history->GetItemIDSetForCopiedItems(), QStringList{"2733"});

    one->RecordCopyHistoryForItemWithSucess(QStringLiteral("800"), true);
    ASSERT_TRUE(one->CommitHistoryToDevice());
    EXPECT_EQ(deviceRows(deviceFile()), (QStringList{"2733:1", "600:0", "800:1"}));
    two->history->RecordCopyHistoryForItemWithSucess(QStringLiteral("900"), true);
    ASSERT_TRUE(two->history->CommitHistoryToDevice());
    one->RecordCopyHistoryForItemWithSucess(QStringLiteral("901"), true);
    ASSERT_TRUE(one->CommitHistoryToDevice());
    EXPECT_EQ(deviceRows(deviceFile()),
              (QStringList{"2733:1", "600:0", "800:1", "900:1", "901:1"}));

    // A window opened later knows the erase already and drops nothing.
    auto three = secondWindow(m_device);
    ASSERT_TRUE(three);
    three->history->RecordCopyHistoryForItemWithSucess(QStringLiteral("902"), true);
    ASSERT_TRUE(three->history->CommitHistoryToDevice());
    EXPECT_EQ(deviceRows(deviceFile()),
              (QStringList{"2733:1", "600:0", "800:1", "900:1", "901:1", "902:1"}));
}

// A record the store did not take is no newer result: the other window's
// row for that track stays at the commit.
TEST_F(CopyHistoryTest, ARecordTheStoreRefusedDoesNotDropTheDevicesRow)
{
    auto one = open();
    ASSERT_TRUE(one);
    auto two = secondWindow(m_device);
    ASSERT_TRUE(two);
    {
        // The local file refuses failures (a full disk would refuse all).
        QELSQLiteDatabase db = QELSQLiteDatabase::openOrCreate(one->historyLocalCopy());
        ASSERT_TRUE(QELSQLiteStatement(db.handle(),
                                       QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON "
                                                      "CopyHistoryEntry WHEN NEW.statusFAIL = 1 "
                                                      "BEGIN SELECT RAISE(ABORT, 'refused'); END"))
                        .execute());
    }
    one->RecordCopyHistoryForItemWithSucess(QStringLiteral("1907"), false);
    two->history->RecordCopyHistoryForItemWithSucess(QStringLiteral("1907"), true);
    ASSERT_TRUE(two->history->CommitHistoryToDevice());
    ASSERT_TRUE(one->CommitHistoryToDevice());
    EXPECT_EQ(deviceRows(deviceFile()), QStringList{"1907:1"});
    EXPECT_EQ(one->GetCopyHistoryResultForItemWithID(QStringLiteral("1907")), 2);
}

// A device history of thousands of rows joins this window's in one write,
// not one per row.
TEST_F(CopyHistoryTest, ALargeDeviceHistoryJoinsInOneWrite)
{
    auto one = open();
    ASSERT_TRUE(one);
    auto two = secondWindow(m_device);
    ASSERT_TRUE(two);
    constexpr int kRows = 3000;
    for (int i = 0; i < kRows; ++i)
        two->history->RecordCopyHistoryForItemWithSucess(QString::number(i), i % 7 != 0);
    ASSERT_TRUE(two->history->CommitHistoryToDevice());

    int commits = 0;
    sqlite3_commit_hook(
        one->handle(),
        [](void* count) {
            ++*static_cast<int*>(count);
            return 0;
        },
        &commits);
    one->RecordCopyHistoryForItemWithSucess(QStringLiteral("5"), false);
    commits = 0;
    ASSERT_TRUE(one->CommitHistoryToDevice());
    sqlite3_commit_hook(one->handle(), nullptr, nullptr);
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(deviceRows(deviceFile()).size(), kRows);
    EXPECT_EQ(one->GetCopyHistoryResultForItemWithID(QStringLiteral("5")), 1);
    EXPECT_EQ(one->GetCopyHistoryResultForItemWithID(QStringLiteral("14")), 1);
    EXPECT_EQ(one->GetCopyHistoryResultForItemWithID(QStringLiteral("2999")), 2);
}

// A disk-mode iPod's volume that goes (unmounted, pulled out) while its
// history is written: the write says the device was disconnected before any
// departure is known, not which call failed, and the marks stay kept on this
// computer for its next connection.
TEST(CopyHistoryOnAVolume, AVolumeThatWentIsToldAsTheDeviceDisconnected)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString volume = dir.path() + QStringLiteral("/IPOD");
    ASSERT_TRUE(QDir().mkpath(volume + QStringLiteral("/iPod_Control/iTunes")));
    const std::unique_ptr<QELDeviceInterface> device =
        QELDeviceInterface::createOverFolder(volume + QLatin1Char('/'));
    ASSERT_TRUE(device);
    QString why;
    auto history = QELCopyHistory::create(device.get(), kName, &why);
    ASSERT_TRUE(history) << why.toStdString();
    history->RecordCopyHistoryForItemWithSucess(QStringLiteral("1"), true);
    ASSERT_TRUE(history->CommitHistoryToDevice(&why)) << why.toStdString();
    history->RecordCopyHistoryForItemWithSucess(QStringLiteral("2"), true);
    ASSERT_TRUE(QDir().rename(volume, dir.path() + QStringLiteral("/moved")));
    bool kept = false;
    EXPECT_FALSE(history->CommitHistoryToDevice(&why, &kept));
    EXPECT_EQ(
        why.toStdString(),
        QStringLiteral("the %1 was disconnected").arg(CopyFailures::deviceKind()).toStdString());
    EXPECT_TRUE(kept);
    EXPECT_FALSE(keptMarksFile().isEmpty());
}

namespace {

// The name a device's files beside the lock carry.
QString deviceFileKey(const QString& identity)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
}

// Whether a thread of this process waits for an flock the kernel lists.
bool waitingForAnFlock()
{
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    const QByteArray pid = QByteArray::number(::getpid());
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 5 && fields.at(1) == "->" && fields.at(2) == "FLOCK"
            && fields.at(5) == pid)
            return true;
    }
    return false;
}

} // namespace

// Another running copy of the program keeps marks for the same device (its
// copy ended while the device was away) while this window saves its own:
// the two change the kept file in turn, so the other program's marks are not
// written over and go to the device at its next connection.
TEST_F(CopyHistoryTest, AnotherProgramsKeptMarksAreNotWrittenOver)
{
    auto history = openWithOneCommitted();
    ASSERT_TRUE(history);
    const QString identity = history->deviceIdentity();
    const QString folder = Locations::cacheHome() + QStringLiteral("/Orvane/");
    const QString key = deviceFileKey(identity);
    const QString keptFile = folder + QStringLiteral("copy-history-%1.unwritten").arg(key);
    const QString lock = folder + QStringLiteral("copy-marks-%1.lock").arg(key);
    ASSERT_TRUE(QFile(lock).open(QIODevice::WriteOnly | QIODevice::Append));
    LockHolder otherProgram(lock);
    ASSERT_TRUE(otherProgram.held());

    history->RecordCopyHistoryForItemWithSucess(QStringLiteral("2"), true);
    std::atomic<bool> done{false};
    bool committed = false;
    std::thread commit([&] {
        committed = history->CommitHistoryToDevice();
        done = true;
    });
    // The commit waits for the other program's lock before it keeps anything.
    const bool waited =
        waitUntil([&done] { return done.load() || waitingForAnFlock(); }) && !done.load();
    // The other program saves its marks while it holds the lock.
    const QJsonObject others{
        {QStringLiteral("device"), identity},
        {QStringLiteral("rows"), QJsonArray{QJsonArray{QStringLiteral("7"), true}}}};
    {
        QFile file(keptFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(others).toJson(QJsonDocument::Compact));
    }
    otherProgram.release();
    commit.join();
    EXPECT_TRUE(waited);
    EXPECT_TRUE(committed);
    EXPECT_EQ(deviceRows(deviceFile()), (QStringList{"1:1", "2:1"}));
    // Only this window's marks, now on the device, left the kept file.
    EXPECT_EQ(QJsonDocument::fromJson(readLocal(keptFile)).object(), others);
    history.reset();

    ASSERT_TRUE(m_device.reconnect());
    auto next = open();
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->hasRowsNotOnDevice());
    EXPECT_EQ(next->GetCopyHistoryResultForItemWithID(QStringLiteral("7")), 2);
}
