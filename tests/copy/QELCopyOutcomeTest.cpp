/*
 * Tests how a QELCopy run accounts for what it did and how QELCopyEndMessage words it. WritingJob
 * and FolderJob subclass QELCopy and call its protected hooks from the work they hand to
 * _startWorker. Those hooks are _destinationUsable, _itemCouldNotBeCopied, _itemsPassedOver,
 * _itemSkipped, _partsSkipped, _madeFolder and _callAllItemsCopiedDelegate. OutcomeDelegate keeps
 * each QELCopyOutcome the run ends with, and the tests feed it to title, detail and heading and
 * compare the folder's entries. Every run is set up in the same order: delegate, base path, item
 * queue, then startCopy, and then a poll until an outcome arrives.
 */
#include <cerrno>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "AtomicFile.h"
#include "CopyFailure.h"
#include "QELCopy.h"
#include "QELCopyEndMessage.h"
#include "QELCopyOutcome.h"
#include "RecordingCopyDelegate.h"
#include "WaitUntil.h"

namespace {

// A job that writes one small file per item into its folder, as the exports
// do: "missing…" items are gone from the device, "skip…" items are left out by
// design, "locked…" items are rightly not copied, "dup…" items are written with
// two of their parts already there, and "cancel" cancels the run while it is
// copied.
class WritingJob : public QELCopy {
public:
    // Adds no state to QELCopy; the item name alone decides how each item is handled, so one queue
    // can mix every kind of outcome.
    void startCopy() override
    {
        // The base startCopy runs first, before the worker is started.
        QELCopy::startCopy();
        _startWorker([this] {
            const QString folder = baseCopyPath();
            // A folder that cannot be used ends the run without taking any item. The later test
            // shows both queued items then counted as failed, with the folder named in the reason.
            if (!_destinationUsable(folder)) {
                _callAllItemsCopiedDelegate();
                return;
            }
            // The loop ends when _getNextItemFromQueue returns no value; after a cancel no further
            // item is taken, as the cancel case's files show.
            while (const std::optional<QVariant> item = _getNextItemFromQueue()) {
                const QString name = item->toString();
                if (name.startsWith(QLatin1String("missing"))) {
                    _itemCouldNotBeCopied(CopyFailure::MissingOnDevice);
                    continue;
                }
                if (name.startsWith(QLatin1String("skip"))) {
                    // Passed-over items come with a reason text and are not failures; the end
                    // heading stays "Copy complete".
                    _itemsPassedOver(1, QStringLiteral("ePub books are not copied"));
                    continue;
                }
                if (name.startsWith(QLatin1String("locked"))) {
                    // A skip is given by key; it lowers the copied count but is not reported as a
                    // failure.
                    _itemSkipped("LOCKEDNOTESLEFTOUT");
                    continue;
                }
                if (name == QLatin1String("unsaved")) {
                    // As the notes export whose pages could not be saved at
                    // the end: those written before are lost too, each told.
                    for (const QString& written : QDir(folder).entryList(QDir::Files)) {
                        QFile::remove(folder + QLatin1Char('/') + written);
                        _itemCouldNotBeCopied();
                    }
                    _itemCouldNotBeCopied();
                    continue;
                }
                if (name.startsWith(QLatin1String("dup")))
                    _partsSkipped(2, "EVENTSALREADYINCALENDAR");
                if (name == QLatin1String("cancel")) {
                    // As a copy cut short in its middle tells it.
                    cancelCopy();
                    CopyFailures::note(CopyFailure::Cancelled);
                    continue;
                }
                // Each item is a 64-byte file, so an injected fault after 128 bytes lets exactly
                // two items through.
                if (!writeFileAtomically(folder + QLatin1Char('/') + name, QByteArray(64, 'x')))
                    _itemCouldNotBeCopied();
            }
            // The end is reported once, after the loop, on every path except an unusable folder,
            // which reports it earlier and returns.
            _callAllItemsCopiedDelegate();
        });
    }
};

class OutcomeDelegate : public RecordingCopyDelegate {
public:
    void OnAllItemsCopiedEventWithOutcome(int copyType, quint32 notCopied,
                                          const QELCopyOutcome& outcome) override
    {
        // The outcome is stored before it is passed on, and the tests poll this vector to know the
        // run has ended.
        outcomes.push_back(outcome);
        RecordingCopyDelegate::OnAllItemsCopiedEventWithOutcome(copyType, notCopied, outcome);
    }
    std::vector<QELCopyOutcome> outcomes;
};

// Turns each name into a QVariant, because the jobs read the items back with toString.
QVariantList names(const QStringList& list)
{
    QVariantList items;
    for (const QString& name : list)
        items.append(name);
    return items;
}

QStringList entries(const QString& folder)
{
    // Counts folders as well as hidden and system entries, leaving out . and .., so any temporary,
    // half-written file or empty folder left behind shows up.
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

struct RunCase {
    const char* name;
    QStringList items;
    int injectedError;       // 0 for none
    // The number of bytes written before the injected errno is raised; 0 fails the very first
    // write.
    qint64 bytesBeforeFault; // with an injected error
    QString title;
    QString detail;
    // The exact entries expected in the folder once the run has ended.
    QStringList files;
    QString heading; // of the end dialog
};

TEST(CopyOutcome, EveryRunEndsWithWhatHappened)
{
    const QString all = QStringLiteral("All items have been copied.");
    const QString complete = QStringLiteral("Copy complete");
    const QString partly = QStringLiteral("Not everything was copied");
    const QString nothing = QStringLiteral("Nothing was copied");
    const std::vector<RunCase> cases{
        {"all copied", {"a", "b", "c"}, 0, 0, all, QString(), {"a", "b", "c"}, complete},
        {"one copied", {"a"}, 0, 0, all, QString(), {"a"}, complete},
        {"one missing on the device",
         {"a", "missing", "b"},
         0,
         0,
         "2 of 3 items copied",
         "1 item could not be copied: the file is missing on the device",
         {"a", "b"},
         partly},
        {"the disk fills up after two",
         {"a", "b", "c", "d", "e"},
         ENOSPC,
         128,
         "The disk is full: 2 of 5 items copied",
         "3 items could not be copied: the disk holding %1 is full",
         {"a", "b"},
         partly},
        {"a read-only folder copies nothing",
         {"a", "b"},
         EROFS,
         0,
         "0 of 2 items copied",
         "2 items could not be copied: the folder %1 is read-only",
         {},
         nothing},
        {"cancelled after one",
         {"a", "cancel", "b"},
         0,
         0,
         "Copy cancelled: 1 of 3 copied",
         QString(),
         {"a"},
         QStringLiteral("Copy cancelled")},
        {"books passed over",
         {"a", "skip 1", "skip 2"},
         0,
         0,
         "1 of 3 items copied",
         "2 items were not copied: ePub books are not copied",
         {"a"},
         complete},
        {"locked notes left on the device",
         {"a", "locked 1", "b", "locked 2"},
         0,
         0,
         "2 of 4 items copied",
         "2 locked notes stay on the device",
         {"a", "b"},
         complete},
        {"every event already there",
         {"dup a", "dup b"},
         0,
         0,
         "2 of 2 items copied",
         "4 events were already in the calendar",
         {"dup a", "dup b"},
         complete},
        {"left out and failed",
         {"locked", "missing"},
         0,
         0,
         "0 of 2 items copied",
         "1 item could not be copied: the file is missing on the device; "
         "1 locked note stays on the device",
         {},
         nothing},
        {"the pages written before are lost, a locked note left out",
         {"a", "locked", "unsaved"},
         0,
         0,
         "0 of 3 items copied",
         "2 items could not be copied: a read or a write failed; "
         "1 locked note stays on the device",
         {},
         nothing},
    };
    // Each case gets a fresh temporary folder, job and delegate, so no outcome or file carries
    // over between cases.
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        WritingJob job;
        OutcomeDelegate delegate;
        job.setDelegate(&delegate);
        job.setBaseCopyPath(dir.path());
        job.setItemQueue(names(c.items));
        {
            // The injected fault lives in this inner block and covers the whole run, since the
            // wait is inside it too; it is gone before the checks and before the next case.
            std::unique_ptr<CopyFailures::ScopedInjectedWriteFailure> fault;
            if (c.injectedError)
                fault = std::make_unique<CopyFailures::ScopedInjectedWriteFailure>(
                    c.injectedError, c.bytesBeforeFault);
            job.startCopy();
            ASSERT_TRUE(waitUntil([&] { return !delegate.outcomes.empty(); }));
        }
        const QELCopyOutcome& outcome = delegate.outcomes.back();
        // The text passed in is the title used only when everything was copied.
        EXPECT_EQ(QELCopyEndMessage::title(outcome, all), c.title);
        // A failure to write names the folder.
        EXPECT_EQ(QELCopyEndMessage::detail(outcome),
                  c.detail.contains("%1") ? c.detail.arg(dir.path()) : c.detail);
        EXPECT_EQ(QELCopyEndMessage::heading(outcome), c.heading);
        // The copy folder is offered only when something went there.
        EXPECT_EQ(QELCopyEndMessage::somethingCopied(outcome), !c.files.isEmpty());
        // Nothing empty, partial or hidden is left beside the copies.
        EXPECT_EQ(entries(dir.path()), c.files);
    }
}

// A job that puts each item into a folder of its own, as the album and
// artist folders of the photo and music copies are made.
class FolderJob : public QELCopy {
public:
    void startCopy() override
    {
        QELCopy::startCopy();
        _startWorker([this] {
            const QString base = baseCopyPath();
            while (const std::optional<QVariant> item = _getNextItemFromQueue()) {
                const QString folder = base + QLatin1Char('/') + item->toString();
                // Only a folder this run creates is reported with _madeFolder; a folder that was
                // already there is not.
                if (!QDir().exists(folder) && QDir().mkpath(folder))
                    _madeFolder(folder);
                if (item->toString().startsWith(QLatin1String("missing")))
                    _itemCouldNotBeCopied(CopyFailure::MissingOnDevice);
                else
                    writeFileAtomically(folder + QStringLiteral("/file"), "x");
            }
            _callAllItemsCopiedDelegate();
        });
    }
};

TEST(CopyOutcome, FoldersTheRunMadeAndLeftEmptyGo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("Mine")));
    FolderJob job;
    OutcomeDelegate delegate;
    job.setDelegate(&delegate);
    job.setBaseCopyPath(dir.path());
    // "Mine" already exists; "missing 1" and "missing 2" get new folders that stay empty.
    job.setItemQueue(names({"missing 1", "Album", "missing 2", "Mine"}));
    job.startCopy();
    ASSERT_TRUE(waitUntil([&] { return delegate.outcomes.size() == 1; }));
    // A folder that was there already stays, and one with copies in it too.
    EXPECT_EQ(entries(dir.path()), (QStringList{"Album", "Mine"}));

    // A folder that went missing is told before the first item, not made.
    WritingJob writer;
    writer.setDelegate(&delegate);
    // The base path is two levels below a folder that does not exist.
    writer.setBaseCopyPath(dir.filePath("Unplugged/Stick"));
    writer.setItemQueue(names({"a", "b"}));
    writer.startCopy();
    ASSERT_TRUE(waitUntil([&] { return delegate.outcomes.size() == 2; }));
    EXPECT_EQ(QELCopyEndMessage::detail(delegate.outcomes.back()),
              "2 items could not be copied: the folder " + dir.filePath("Unplugged/Stick")
                  + " does not exist");
    EXPECT_EQ(writer.failedItemCount(), 2u);
    // The run did not create the missing folders.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("Unplugged")));
}

// The user's own hidden files that are named like the program's temporaries
// (days old, in the copy folder and below it) are never taken for leftovers:
// whatever the copy's end, each stays byte for byte.
TEST(CopyOutcome, TheUsersFilesNamedLikeOursStayWhateverTheEnd)
{
    // Five files, some in subfolders, whose hidden names follow the pattern the program uses for
    // its own temporary files.
    const QStringList own{".orvane-notes.txt", "sub/.orvane-notes.txt", ".orvane-settings.conf",
                          ".orvane-backup.db", "sub/deeper/.orvane-123-abc.tmp"};
    const struct {
        const char* name;
        QStringList items;
    } rows[] = {
        {"all copied", {"a", "b"}},
        {"nothing copied", {"missing"}},
        {"cancelled", {"a", "cancel", "b"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        ASSERT_TRUE(QDir().mkpath(dir.filePath("sub/deeper")));
        // Three days back, old enough that age alone cannot keep these files from being taken for
        // leftovers.
        const qint64 threeDaysAgo = QDateTime::currentSecsSinceEpoch() - 3 * 24 * 60 * 60;
        for (const QString& name : own) {
            QFile file(dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // "mine: " is 6 bytes, and the names are ASCII, so the UTF-8 length equals
            // name.size().
            ASSERT_EQ(file.write("mine: " + name.toUtf8()), 6 + name.size());
            file.close();
            // Sets both the access and the modification time, so the later check sees whether the
            // run touched the file.
            const timespec times[2] = {{time_t(threeDaysAgo), 0}, {time_t(threeDaysAgo), 0}};
            ASSERT_EQ(
                ::utimensat(AT_FDCWD, QFile::encodeName(file.fileName()).constData(), times, 0), 0);
        }
        WritingJob job;
        OutcomeDelegate delegate;
        job.setDelegate(&delegate);
        job.setBaseCopyPath(dir.path());
        job.setItemQueue(names(row.items));
        job.startCopy();
        ASSERT_TRUE(waitUntil([&] { return !delegate.outcomes.empty(); }));
        for (const QString& name : own) {
            QFile file(dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
            EXPECT_EQ(file.readAll(), "mine: " + name.toUtf8());
            // The modification time is unchanged, to the second.
            EXPECT_EQ(QFileInfo(file).lastModified().toSecsSinceEpoch(), threeDaysAgo);
        }
    }
}

TEST(CopyEndMessage, CountedTextsUseTheirPluralForms)
{
    QELCopyOutcome one;
    one.itemCount = 1;
    one.failed = 1;
    one.firstFailure = CopyFailure::ReadOnlyFolder;
    // A count of 1 takes the singular "item".
    EXPECT_EQ(QELCopyEndMessage::title(one, "All"), "0 of 1 item copied");
    EXPECT_EQ(QELCopyEndMessage::detail(one),
              "1 item could not be copied: the folder is read-only");
    QELCopyOutcome many = one;
    many.itemCount = 12;
    many.copied = 10;
    many.failed = 2;
    many.firstFailure = CopyFailure::Failed;
    EXPECT_EQ(QELCopyEndMessage::title(many, "All"), "10 of 12 items copied");
    EXPECT_EQ(QELCopyEndMessage::detail(many),
              "2 items could not be copied: a read or a write failed");
    QELCopyOutcome done;
    done.itemCount = 3;
    done.copied = 3;
    // Complete means copied equals itemCount with nothing failed or cancelled.
    EXPECT_TRUE(done.complete());
    EXPECT_EQ(QELCopyEndMessage::title(done, "All"), "All");
    EXPECT_EQ(QELCopyEndMessage::detail(done), QString());
    QELCopyOutcome cancelled = done;
    cancelled.copied = 0;
    cancelled.cancelled = true;
    // A cancelled run is never complete; its title gives how many were copied out of all the
    // items.
    EXPECT_FALSE(cancelled.complete());
    EXPECT_EQ(QELCopyEndMessage::title(cancelled, "All"), "Copy cancelled: 0 of 3 copied");
}

// A run that copied nothing never says it copied everything: not one given no
// item (a list that could not be read), nor one whose copies went away. A
// failure on the computer's side names its folder.
TEST(CopyEndMessage, NothingCopiedIsNeverAllCopied)
{
    QELCopyOutcome empty;
    // A default outcome has no items and is neither complete nor finished rightly.
    EXPECT_FALSE(empty.complete());
    EXPECT_FALSE(empty.finishedRightly());
    EXPECT_EQ(QELCopyEndMessage::title(empty, "All"), "There was nothing to copy.");
    EXPECT_EQ(QELCopyEndMessage::heading(empty), "Nothing was copied");
    // The top line must not fall back to the "all copied" text when nothing was copied.
    EXPECT_NE(QELCopyEndMessage::topLine(empty, "All"), "All");

    QELCopyOutcome gone;
    gone.itemCount = 9;
    gone.copied = 7;
    // Two of the seven copies went away during the run, so the run is not complete even though
    // copied was counted at 7.
    gone.goneItems = 2;
    EXPECT_FALSE(gone.complete());
    EXPECT_FALSE(gone.finishedRightly());
    EXPECT_EQ(QELCopyEndMessage::title(gone, "All"), "7 of 9 items copied");
    EXPECT_EQ(QELCopyEndMessage::heading(gone), "Not everything was copied");
    EXPECT_EQ(QELCopyEndMessage::detail(gone),
              "2 items were moved or removed from the folder during the copy");

    struct Case {
        CopyFailure failure;
        QString text;
    };
    // Each failure on the computer's side puts the folder's path into its own wording.
    for (const Case& c :
         {Case{CopyFailure::ReadOnlyFolder, "the folder /media/card/Book is read-only"},
          Case{CopyFailure::DiskFull, "the disk holding /media/card/Book is full"},
          Case{CopyFailure::MissingFolder, "the folder /media/card/Book does not exist"},
          Case{CopyFailure::NotAFolder, "/media/card/Book is a file, not a folder"}}) {
        QELCopyOutcome failed;
        failed.itemCount = 25;
        failed.failed = 25;
        failed.firstFailure = c.failure;
        failed.folder = "/media/card/Book";
        EXPECT_EQ(QELCopyEndMessage::detail(failed), "25 items could not be copied: " + c.text);
    }
}

} // namespace
