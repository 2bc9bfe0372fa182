// SPDX-License-Identifier: GPL-3.0-or-later
// What every category view shares through its base: the copy folder it asks
// for and remembers, the end message with its folder, the page of a device
// with nothing of the category, counts in their plural forms, and device text
// that never turns into markup.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextLayout>
#include <QThread>
#include <QTimer>

#include "CancelWakingCopy.h"
#include "CopyFailure.h"
#include "ElidedLabel.h"
#include "LocaleTime.h"
#include "LocalizedStrings.h"
#include "PlainText.h"
#include "QELCopy.h"
#include "QELCopyDelegate.h"
#include "QELCopyEndMessage.h"
#include "QELCopyItemBeginEventArgs.h"
#include "QELCopyItemEndEventArgs.h"
#include "QELCopyOutcome.h"
#include "QELDeviceCategoryContentView.h"
#include "QELDeviceCategoryContentViewDelegate.h"
#include "QELNothingFoundView.h"
#include "RunningJobs.h"
#include "WaitUntil.h"

namespace {

class RecordingDelegate : public QELDeviceCategoryContentViewDelegate {
public:
    void OnProgressEventCurrentValueMaximumValue(const QString&, double, double) override {}
    void OnInformationStatusEventBottomLine(const QString& top, const QString& bottom) override
    {
        lines << top + QLatin1Char('|') + bottom;
    }
    void OnCopyEndedInFolder(const QString& top, const QString& bottom,
                             const QString& folder) override
    {
        lines << top + QLatin1Char('|') + bottom + QLatin1Char('|') + folder;
    }
    void OnMediaViewChanged() override {}
    void OnMediaSelectionPlayRequested() override {}
    void OnCopyProgressEventWithTitleDescriptionCurrentValueAndMaximumValue(
        const QString& title, const QString& description, int current, int maximum) override
    {
        lines << QStringLiteral("%1 %2 %3/%4").arg(title, description).arg(current).arg(maximum);
    }
    void OnClear() override {}
    void OnAllItemsCopiedEventWithType(int) override {}
    QStringList lines;
};

// Two kinds of copy, as two categories would have.
class DocumentsView : public QELDeviceCategoryContentView {
public:
    using QELDeviceCategoryContentView::chooseCopyFolder;
    using QELDeviceCategoryContentView::reportCopyEnd;
    using QELDeviceCategoryContentView::reportCopyItemBegin;

protected:
    QString copyFolderKind() const override { return QStringLiteral("DocumentsView"); }
};

class PicturesView : public QELDeviceCategoryContentView {
public:
    using QELDeviceCategoryContentView::chooseCopyFolder;
    using QELDeviceCategoryContentView::contextMenu;

protected:
    QStandardPaths::StandardLocation copyFolderLocation() const override
    {
        return QStandardPaths::PicturesLocation;
    }
    QString copyFolderKind() const override { return QStringLiteral("PicturesView"); }
};

QString made(const QString& path)
{
    QDir().mkpath(path);
    return path;
}

} // namespace

TEST(CopyFolder, StartsInTheDesktopFolderOfTheKindThenWhereTheLastCopyOfThatKindWent)
{
    const QString home = QDir::homePath();
    // No desktop folders yet: the home folder, never a folder that is not there.
    EXPECT_EQ(QELDeviceCategoryContentView::startFolderForCopy(QStringLiteral("Kind"),
                                                               QStandardPaths::PicturesLocation),
              home);
    const QString pictures = made(home + QStringLiteral("/Pictures"));
    const QString documents = made(home + QStringLiteral("/Documents"));
    EXPECT_EQ(QELDeviceCategoryContentView::startFolderForCopy(QStringLiteral("Kind"),
                                                               QStandardPaths::PicturesLocation),
              pictures);

    DocumentsView notes;
    PicturesView photos;
    const QString exports = made(home + QStringLiteral("/exports"));
    const QString album = made(home + QStringLiteral("/album"));
    notes.setFolderChooser([&](QWidget*) { return exports; });
    photos.setFolderChooser([&](QWidget*) { return album; });
    EXPECT_EQ(notes.chooseCopyFolder(), exports);
    EXPECT_EQ(photos.chooseCopyFolder(), album);
    EXPECT_EQ(notes.lastCopyFolder(), exports);

    // Each kind keeps its own, in the settings (the next run reads them).
    QSettings().sync();
    EXPECT_EQ(QELDeviceCategoryContentView::startFolderForCopy(QStringLiteral("DocumentsView"),
                                                               QStandardPaths::DocumentsLocation),
              exports);
    EXPECT_EQ(QELDeviceCategoryContentView::startFolderForCopy(QStringLiteral("PicturesView"),
                                                               QStandardPaths::PicturesLocation),
              album);

    // Cancelled: nothing is remembered, the folder of the last copy stays.
    notes.setFolderChooser([](QWidget*) { return QString(); });
    EXPECT_TRUE(notes.chooseCopyFolder().isEmpty());
    EXPECT_EQ(notes.lastCopyFolder(), exports);

    // A remembered folder that has gone: the desktop folder of the kind again.
    ASSERT_TRUE(QDir(exports).removeRecursively());
    EXPECT_EQ(QELDeviceCategoryContentView::startFolderForCopy(QStringLiteral("DocumentsView"),
                                                               QStandardPaths::DocumentsLocation),
              documents);
}

TEST(CopyFolder, TheRealDialogOpensAtTheRememberedFolderAndTakesAFolder)
{
    const QString home = QDir::homePath();
    const QString album = made(home + QStringLiteral("/album"));
    const QString other = made(home + QStringLiteral("/other"));
    QELDeviceCategoryContentView::rememberFolderForCopy(QStringLiteral("PicturesView"), album);
    PicturesView photos;
    QString openedAt;
    QString title;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        openedAt = dialog->directory().absolutePath();
        title = dialog->windowTitle();
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        // The folder the user went into, taken with nothing typed.
        dialog->setDirectory(other);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    EXPECT_EQ(photos.chooseCopyFolder(), other);
    EXPECT_EQ(openedAt, album);
    EXPECT_EQ(title, L("SELECTSAVEDESTINATION"));
    EXPECT_EQ(QELDeviceCategoryContentView::startFolderForCopy(QStringLiteral("PicturesView"),
                                                               QStandardPaths::PicturesLocation),
              other);
}

TEST(CopyEvents, ProgressAndTheEndMessageWithItsFolder)
{
    RecordingDelegate delegate;
    DocumentsView view;
    view.setDelegate(&delegate);
    QELCopyItemBeginEventArgs args;
    args.setItemDescription(QStringLiteral("Note 2"));
    args.setItemNumber(2);
    args.setItemCount(5);
    view.reportCopyItemBegin(QStringLiteral("Copying"), args);
    view.reportCopyEnd(QStringLiteral("Done"), 0, QStringLiteral("/home/u/Documents"));
    view.reportCopyEnd(QStringLiteral("Done"), 1, QString(), QStringLiteral("more"));
    view.reportCopyEnd(QStringLiteral("Done"), 3);
    EXPECT_EQ(delegate.lines,
              (QStringList{
                  QStringLiteral("Copying Note 2 2/5"), QStringLiteral("Done||/home/u/Documents"),
                  QStringLiteral("Done|") + Ln("ITEMSNOTCOPIED", 1) + QStringLiteral(" more"),
                  QStringLiteral("Done|") + Ln("ITEMSNOTCOPIED", 3)}));
}

// A job over plain strings, one worker per run, as the category jobs are. An
// item named "bad" cannot be copied; with the gate shut the worker waits
// after each item until it opens.
class StringJob : public CancelWakingCopy {
public:
    void startCopy() override
    {
        QELCopy::startCopy();
        _startWorker([this] {
            while (!_isCancelled()) {
                const std::optional<QVariant> item = _getNextItemFromQueue();
                if (!item)
                    break;
                if (item->toString() == QLatin1String("bad")) {
                    _itemCouldNotBeCopied();
                    tellItemEnd(*item, false);
                    continue;
                }
                QELCopyItemBeginEventArgs args;
                args.setItemDescription(item->toString());
                // The same class for every job: nothing tells them apart by it.
                args.setSenderClass(typeid(QELCopy));
                _callOnItemCopyBeginEventWith(args);
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return m_open || _isCancelled(); });
                lock.unlock();
                tellItemEnd(*item, true);
            }
            _callAllItemsCopiedDelegate();
        });
    }
    void setGateOpen(bool open)
    {
        std::lock_guard lock(m_mutex);
        m_open = open;
        m_changed.notify_all();
    }
    ~StringJob() override { stopWorkers(); }
    // Each item's end goes to the delegate, as the music jobs tell theirs,
    // and the end carries this copy type.
    void setTellsItemEnds(int copyType)
    {
        m_tellsItemEnds = true;
        _copyType = copyType;
    }

private:
    void tellItemEnd(const QVariant& item, bool ok)
    {
        if (!m_tellsItemEnds || !delegate())
            return;
        QELCopyItemEndEventArgs end;
        end.setItemId(item.toString());
        end.setStatusOK(ok);
        delegate()->OnItemCopyEndEvent(end);
    }
    bool m_tellsItemEnds = false;
    bool m_open = true;
};

class TwoJobsView : public DocumentsView {
public:
    TwoJobsView()
    {
        reportCopyJob(&exportJob, QStringLiteral("Exporting"), QStringLiteral("All exported"));
        reportCopyJob(&transferJob, QStringLiteral("Adding"),
                      [this](const QELCopyOutcome& outcome) { transferEnds.push_back(outcome); });
    }
    using QELDeviceCategoryContentView::cancelCopyJobs;
    using QELDeviceCategoryContentView::runCopyJob;
    // Members of the view: they go before the base that receives their events.
    StringJob exportJob;
    StringJob transferJob;
    std::vector<QELCopyOutcome> transferEnds;
};

// Each job of a view reports its own items under its own title and its own
// end, the default end naming the folder of the copy.
TEST(CopyJobs, EachJobOfAViewTellsItsItemsAndItsEnd)
{
    QTemporaryDir home;
    RecordingDelegate delegate;
    TwoJobsView view;
    view.setDelegate(&delegate);
    view.setFolderChooser([&](QWidget*) { return home.path(); });
    const QString folder = view.chooseCopyFolder();
    TwoJobsView::runCopyJob(&view.exportJob, {QStringLiteral("a"), QStringLiteral("bad")}, folder);
    ASSERT_TRUE(waitUntil([&] { return delegate.lines.size() == 2; }));
    const QELCopyOutcome exported = view.exportJob.outcome();
    EXPECT_EQ(delegate.lines,
              (QStringList{QStringLiteral("Exporting a 1/2"),
                           QELCopyEndMessage::topLine(exported, QStringLiteral("All exported"))
                               + QLatin1Char('|') + QELCopyEndMessage::detail(exported)
                               + QLatin1Char('|') + folder}));
    EXPECT_NE(delegate.lines.last().left(12), QStringLiteral("All exported"))
        << "one item could not be copied";
    EXPECT_EQ(view.exportJob.baseCopyPath(), folder);

    delegate.lines.clear();
    TwoJobsView::runCopyJob(&view.transferJob, {QStringLiteral("b")});
    ASSERT_TRUE(waitUntil([&] { return view.transferEnds.size() == 1; }));
    EXPECT_EQ(delegate.lines, QStringList{QStringLiteral("Adding b 1/1")});
    EXPECT_EQ(view.transferEnds.front().copied, 1u);
}

// A view that hands a job's end on whole hears the copy type and the items not
// copied with the outcome, each item's end on the job's thread, and that the
// panel is about to show each item, before the item shows.
TEST(CopyJobs, AJobHandedOnWholeTellsItsTypeItsItemEndsAndItsItemsShowing)
{
    class HistoryView : public DocumentsView {
    public:
        explicit HistoryView(RecordingDelegate& delegate)
            : m_delegate(delegate)
        {
            job.setTellsItemEnds(1);
            reportCopyJob(
                &job, QStringLiteral("Adding"),
                [this](int copyType, quint32 notCopied, const QELCopyOutcome& outcome) {
                    ends.push_back({copyType, notCopied, outcome});
                },
                [this](const QELCopyItemEndEventArgs& args) {
                    std::lock_guard lock(mutex);
                    itemEnds << args.itemId() + QLatin1Char(args.statusOK() ? '+' : '-');
                    offTheGuiThread = offTheGuiThread
                        && QThread::currentThread() != QCoreApplication::instance()->thread();
                });
        }
        using QELDeviceCategoryContentView::runCopyJob;
        struct End {
            int copyType;
            quint32 notCopied;
            QELCopyOutcome outcome;
        };
        StringJob job;
        std::vector<End> ends;
        std::mutex mutex;
        QStringList itemEnds;
        bool offTheGuiThread = true;
        // What the panel showed when the view heard an item was about to show.
        QStringList shownBefore;

    protected:
        void copyProgressWillShow() override
        {
            shownBefore << m_delegate.lines.join(QLatin1Char('/'));
        }

    private:
        RecordingDelegate& m_delegate;
    };

    RecordingDelegate delegate;
    HistoryView view(delegate);
    view.setDelegate(&delegate);
    HistoryView::runCopyJob(&view.job,
                            {QStringLiteral("a"), QStringLiteral("bad"), QStringLiteral("b")});
    ASSERT_TRUE(waitUntil([&] { return view.ends.size() == 1; }));
    EXPECT_EQ(view.ends.front().copyType, 1);
    EXPECT_EQ(view.ends.front().notCopied, 1u);
    EXPECT_EQ(view.ends.front().outcome.failed, 1u);
    EXPECT_EQ(view.ends.front().outcome.itemCount, 3u);
    {
        std::lock_guard lock(view.mutex);
        EXPECT_EQ(view.itemEnds, (QStringList{"a+", "bad-", "b+"}));
        EXPECT_TRUE(view.offTheGuiThread);
    }
    EXPECT_EQ(delegate.lines, (QStringList{"Adding a 1/3", "Adding b 3/3"}))
        << "the view makes its own end message";
    EXPECT_EQ(view.shownBefore, (QStringList{"", "Adding a 1/3"}));
}

// A new run of a job cancels the one still going, which takes nothing of the
// new queue; the view's cancel stops every job's run.
TEST(CopyJobs, ANewRunCancelsTheOldOneAndTheViewsCancelStopsEveryJob)
{
    RecordingDelegate delegate;
    TwoJobsView view;
    view.setDelegate(&delegate);
    view.exportJob.setGateOpen(false);
    view.transferJob.setGateOpen(false);
    TwoJobsView::runCopyJob(&view.exportJob, {QStringLiteral("a"), QStringLiteral("b")});
    ASSERT_TRUE(waitUntil([&] { return delegate.lines.size() == 1; }));
    TwoJobsView::runCopyJob(&view.exportJob, {QStringLiteral("c"), QStringLiteral("d")});
    TwoJobsView::runCopyJob(&view.transferJob, {QStringLiteral("e"), QStringLiteral("f")});
    ASSERT_TRUE(waitUntil([&] { return delegate.lines.size() == 3; }));
    view.cancelCopyJobs();
    ASSERT_TRUE(waitUntil([&] { return view.transferEnds.size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return delegate.lines.size() == 4; }));
    QStringList items = delegate.lines.mid(0, 3);
    items.sort();
    EXPECT_EQ(items,
              (QStringList{QStringLiteral("Adding e 1/2"), QStringLiteral("Exporting a 1/2"),
                           QStringLiteral("Exporting c 1/2")}));
    EXPECT_TRUE(view.transferEnds.front().cancelled);
    EXPECT_TRUE(view.exportJob.outcome().cancelled);
}

// The device leaves while a view's copy runs: the copy stops and ends as a
// copy cut short by the departure ends, every item it did not copy told with
// that reason, and it no longer counts as running. A view with nothing
// running has nothing to end.
TEST(CopyJobs, ADepartureEndsTheRunningCopyWithItsReason)
{
    CopyFailures::setDeviceKind(QStringLiteral("iPhone"));
    RecordingDelegate delegate;
    TwoJobsView view;
    view.setDelegate(&delegate);
    EXPECT_FALSE(view.deviceDeparted());
    view.exportJob.setGateOpen(false);
    TwoJobsView::runCopyJob(
        &view.exportJob,
        {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});
    ASSERT_TRUE(waitUntil([&] { return delegate.lines.size() == 1; }));
    EXPECT_TRUE(view.copiesRunning());
    EXPECT_TRUE(view.deviceDeparted());
    ASSERT_TRUE(waitUntil([&] { return delegate.lines.size() == 2; }));
    EXPECT_EQ(delegate.lines.last(),
              QStringLiteral("1 of 4 items copied|3 items could not be copied: the iPhone was "
                             "disconnected"));
    EXPECT_FALSE(view.copiesRunning());
    EXPECT_FALSE(RunningJobs::instance().isRunning(&view.exportJob));
    const QELCopyOutcome outcome = view.exportJob.outcome();
    EXPECT_FALSE(outcome.cancelled) << "the user did not cancel it";
    EXPECT_EQ(outcome.firstFailure, CopyFailure::DeviceDisconnected);
    CopyFailures::setDeviceKind(QString());
}

// The view goes (its device left) while one of its dialogs is open: each
// kind of dialog closes as cancelled, also with a message box of its own open
// over it, the caller returns into a view that still stands, and the view is
// deleted only after that. A view that goes opens no dialog.
TEST(ViewDialogs, AViewThatGoesClosesItsDialogAndIsDeletedOnlyAfterItReturned)
{
    struct Case {
        const char* name;
        // Runs the dialog over the view; what it answers.
        std::function<QString(PicturesView&)> run;
        // A message box of the dialog's own is open over it.
        bool inner = false;
    };
    const auto password = [](PicturesView& view) {
        QDialog dialog(&view);
        auto* field = new QLineEdit(&dialog);
        field->setEchoMode(QLineEdit::Password);
        field->setText(QStringLiteral("secret"));
        const bool stands = QELDeviceCategoryContentView::runDialog(dialog);
        return stands && dialog.result() == QDialog::Accepted ? field->text() : QString();
    };
    const auto confirmation = [](PicturesView& view) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Remove?"), QStringLiteral("Sure?"),
                        QMessageBox::Cancel, &view);
        QPushButton* proceed = box.addButton(QStringLiteral("Remove"), QMessageBox::AcceptRole);
        const bool stands = QELDeviceCategoryContentView::runDialog(box);
        return stands && box.clickedButton() == proceed ? QStringLiteral("removed") : QString();
    };
    const std::vector<Case> cases = {
        {"folder chooser", [](PicturesView& view) { return view.chooseCopyFolder(); }},
        {"folder chooser with its own message box",
         [](PicturesView& view) { return view.chooseCopyFolder(); }, true},
        {"password", password},
        {"confirmation", confirmation},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* owner = new PicturesView;
        QPointer<PicturesView> view(owner);
        view->show();
        bool wasOpen = false;
        bool standsAfterReturn = false;
        QPointer<QWidget> dialog;
        QTimer::singleShot(0, [&] {
            dialog = QApplication::activeModalWidget();
            wasOpen = dialog != nullptr;
            if (c.inner && dialog) {
                auto* inner = new QMessageBox(QMessageBox::Warning, QStringLiteral("Folder"),
                                              QStringLiteral("Not there"), QMessageBox::Ok, dialog);
                inner->setAttribute(Qt::WA_DeleteOnClose);
                inner->open();
            }
            // What the departure does: the page lets the view go.
            view->retire();
            // Whatever is still posted runs inside the dialog's loop.
            QCoreApplication::processEvents();
        });
        // A dialog left open is closed after a long while: the test fails, never hangs.
        QTimer::singleShot(20000, [] {
            if (QWidget* open = QApplication::activeModalWidget())
                open->close();
        });
        const QString answer = c.run(*owner);
        standsAfterReturn = !view.isNull();
        EXPECT_TRUE(wasOpen);
        EXPECT_TRUE(answer.isEmpty()) << qPrintable(answer);
        EXPECT_TRUE(standsAfterReturn);
        EXPECT_TRUE(view.isNull() || view->retired());
        EXPECT_TRUE(waitUntil([&] { return view.isNull(); }));
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }

    // Retired, a view opens no dialog at all.
    auto* owner = new PicturesView;
    QPointer<PicturesView> view(owner);
    owner->retire();
    bool opened = false;
    QTimer::singleShot(0, [&] { opened = QApplication::activeModalWidget() != nullptr; });
    EXPECT_TRUE(owner->chooseCopyFolder().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return view.isNull(); }));
    EXPECT_FALSE(opened);
}

// A loop of the view's own (a drag out of one of its lists) keeps the view
// that goes until the loop has ended; a widget of no view holds nothing.
TEST(ViewDialogs, AViewThatGoesStaysWhileALoopOfItsOwnRuns)
{
    auto* owner = new PicturesView;
    QPointer<PicturesView> view(owner);
    auto* list = new QWidget(owner);
    {
        const QELDeviceCategoryContentView::LoopGuard guard(list);
        EXPECT_FALSE(guard.viewRetired());
        owner->retire();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        EXPECT_FALSE(view.isNull());
        EXPECT_TRUE(guard.viewRetired());
    }
    EXPECT_TRUE(waitUntil([&] { return view.isNull(); }));

    QWidget alone;
    const QELDeviceCategoryContentView::LoopGuard guard(&alone);
    EXPECT_FALSE(guard.viewRetired());
}

// A view's context menu runs no loop of its own and closes when the view goes.
TEST(ViewDialogs, TheContextMenuClosesWhenTheViewGoes)
{
    auto* owner = new PicturesView;
    QPointer<PicturesView> view(owner);
    owner->show();
    QMenu* menu = owner->contextMenu();
    menu->addAction(QStringLiteral("Copy"));
    menu->popup(QPoint(10, 10));
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    // The next use starts empty.
    EXPECT_EQ(owner->contextMenu(), menu);
    EXPECT_TRUE(menu->actions().isEmpty());
    owner->retire();
    EXPECT_FALSE(menu->isVisible());
    EXPECT_TRUE(waitUntil([&] { return view.isNull(); }));
}

// A view that goes while its copy runs stays until the copy has ended.
TEST(ViewDialogs, AViewThatGoesWhileItsCopyRunsIsDeletedAtTheCopysEnd)
{
    RecordingDelegate delegate;
    auto* owner = new TwoJobsView;
    QPointer<TwoJobsView> view(owner);
    owner->setDelegate(&delegate);
    owner->exportJob.setGateOpen(false);
    TwoJobsView::runCopyJob(&owner->exportJob, {QStringLiteral("a"), QStringLiteral("b")});
    ASSERT_TRUE(waitUntil([&] { return delegate.lines.size() == 1; }));
    ASSERT_TRUE(owner->deviceDeparted());
    owner->retire();
    EXPECT_TRUE(waitUntil([&] { return view.isNull(); }));
    EXPECT_EQ(delegate.lines.size(), 2) << "the copy's end was told before the view went";
}

// The reasons of a copy that name the device name it as its owner calls it.
TEST(CopyEvents, TheReasonsThatNameTheDevice)
{
    struct Case {
        const char* model;
        CopyFailure failure;
        const char* text;
    };
    const Case cases[] = {
        {"iPhone 6S", CopyFailure::DeviceFull, "the iPhone is full"},
        {"iPad mini", CopyFailure::DeviceDisconnected, "the iPad was disconnected"},
        {"iPod Touch", CopyFailure::DeviceRefusedFolder,
         "the iPod touch does not let files be written into the folder"},
        {"iPod Nano", CopyFailure::DeviceDisconnectedPartialLeft,
         "the iPod was disconnected; the partial file left on it will be removed when it is "
         "connected again"},
        {"", CopyFailure::DeviceFull, "the device is full"},
        {"iPhone", CopyFailure::NameIsFolder, "a folder of the same name is there"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const QString kind = CopyFailures::deviceKindOfModel(QString::fromLatin1(c.model));
        CopyFailures::setDeviceKind(kind == QLatin1String("device") ? QString() : kind);
        EXPECT_EQ(QELCopyEndMessage::reasonText(c.failure), QString::fromLatin1(c.text));
    }
    // A run the departure stopped before it had its items still says why.
    CopyFailures::setDeviceKind(QStringLiteral("iPhone"));
    QELCopyOutcome listing;
    listing.stopped = true;
    listing.firstFailure = CopyFailure::DeviceDisconnected;
    EXPECT_EQ(QELCopyEndMessage::topLine(listing, QStringLiteral("All copied")),
              L("NOTHINGCOPIED"));
    EXPECT_EQ(QELCopyEndMessage::detail(listing), QStringLiteral("The iPhone was disconnected"));
    CopyFailures::setDeviceKind(QString());
}

// A copy that knows its sizes hands its bytes on with the counts; a receiver
// that shows no bytes still gets the counts of each start, and nothing of the
// steps inside an item, which tell it nothing new.
TEST(CopyEvents, TheBytesOfACopyGoOnWithItsCounts)
{
    class BytesDelegate : public RecordingDelegate {
    public:
        void OnCopyProgressEventWithBytes(const QString& title, const QString& description,
                                          int current, int maximum, quint64 bytesCopied,
                                          quint64 byteCount) override
        {
            lines << QStringLiteral("%1 %2 %3/%4 %5/%6")
                         .arg(title, description)
                         .arg(current)
                         .arg(maximum)
                         .arg(bytesCopied)
                         .arg(byteCount);
        }
        void OnCopyBytesProgressEvent(const QString& title, const QString& description, int current,
                                      int maximum, quint64 bytesCopied, quint64 byteCount) override
        {
            lines << QStringLiteral("step %1 %2 %3/%4 %5/%6")
                         .arg(title, description)
                         .arg(current)
                         .arg(maximum)
                         .arg(bytesCopied)
                         .arg(byteCount);
        }
    };
    QELCopyItemBeginEventArgs args;
    args.setItemDescription(QStringLiteral("movie.mov"));
    args.setItemNumber(2);
    args.setItemCount(10);
    args.setBytesCopied(3000000000ull);
    args.setByteCount(4000000000ull);
    DocumentsView view;

    BytesDelegate bytes;
    view.setDelegate(&bytes);
    QELCopyItemBeginEventArgs step = args;
    step.setProgressStep(true);
    step.setBytesCopied(3500000000ull);
    view.reportCopyItemBegin(QStringLiteral("Copying"), args);
    view.reportCopyItemBegin(QStringLiteral("Copying"), step);
    EXPECT_EQ(bytes.lines,
              (QStringList{QStringLiteral("Copying movie.mov 2/10 3000000000/4000000000"),
                           QStringLiteral("step Copying movie.mov 2/10 3500000000/4000000000")}));

    RecordingDelegate counts;
    view.setDelegate(&counts);
    view.reportCopyItemBegin(QStringLiteral("Copying"), args);
    view.reportCopyItemBegin(QStringLiteral("Copying"), step);
    EXPECT_EQ(counts.lines, QStringList{QStringLiteral("Copying movie.mov 2/10")});
}

TEST(PluralTexts, EveryCountUsesItsForm)
{
    struct Case {
        const char* key;
        qint64 n;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"ITEMSNOTCOPIED", 1, "1 item could not be copied."},
        {"ITEMSNOTCOPIED", 2, "2 items could not be copied."},
        {"ITEMSNOTCOPIED", 0, "0 items could not be copied."},
        {"DELETECONFIRM", 1, "Delete this item from the device?"},
        {"DELETECONFIRM", 4, "Delete these 4 items from the device?"},
        {"XPHOTOS", 1, "1 photo"},
        {"XPHOTOS", 12, "12 photos"},
        {"XVIDEOS", 1, "1 video"},
        {"XAPPS", 1, "1 app"},
        {"XAPPS", 3, "3 apps"},
        {"CONTAINSXMESSAGES", 1, "1 message"},
        {"FILESSKIPPED", 1, "1 item was there already and was left as it was."},
        {"BOOKSSKIPPED", 2, "2 books were there already and were left as they were."},
        {"APPSINSTALLEDALL", 1, "The app has been installed."},
        {"APPSINSTALLEDNONE", 2, "None of the 2 apps could be installed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(Ln(c.key, c.n), QString::fromUtf8(c.text));
    }
    // A singular without its number leaves the other placeholders to the caller.
    EXPECT_EQ(Ln("TRIEDAGAINAT", 1).arg(QStringLiteral("9:41")),
              QStringLiteral("Tried again at 9:41: the device gave the same answer."));
    EXPECT_EQ(
        Ln("TRIEDAGAINAT", 3).arg(QStringLiteral("9:41")),
        QStringLiteral("Tried again 3 times, last at 9:41: the device gave the same answer."));
    // No "1 items" anywhere in the table: each such text has its singular.
    for (const char* key : {"ITEMSNOTCOPIED", "DELETEFAILED", "FILESSKIPPED", "XPHOTOS"})
        EXPECT_FALSE(Ln(key, 1).contains(QStringLiteral("1 items"))) << key;
}

TEST(PlainText, DeviceTextInAToolTipNeverBecomesMarkup)
{
    struct Case {
        const char* text;
        bool wrapped;
    };
    const std::vector<Case> cases = {
        {"Dana Whitfield", false},
        {"<b>Party</b>", true},
        {"<img src=\"https://tracker.example/x.png\">", true},
        {"Tom & Jerry", false},
        {"a < b", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        const QString tip = PlainText::toolTip(text);
        if (!c.wrapped) {
            EXPECT_EQ(tip, text);
            continue;
        }
        // Drawn as the text itself: the markup Qt sees is only our wrapper.
        QLabel shown;
        shown.setText(tip);
        EXPECT_FALSE(tip.contains(QStringLiteral("<b>")));
        EXPECT_FALSE(tip.contains(QStringLiteral("<img")));
        QTextDocument doc;
        doc.setHtml(tip);
        EXPECT_EQ(doc.toPlainText(), text);
    }
}

// A folder named in a message that wraps stays whole on its line: the
// message breaks before it, never at a slash, hyphen or space inside it; and
// what the label holds and shows is the real path, no character added.
TEST(PlainText, APathInAWrappedMessageIsNeverBrokenInsideAndStaysTheRealPath)
{
    const QString path = QStringLiteral("/home/ann-marie/My Files/.local/share/contacts/default");
    const QString message = QStringLiteral("The people are in the address book folder %1.");
    ElidedLabel label;
    label.setMaximumLineCount(8);
    label.setText(message.arg(PlainText::unbrokenPath(path)));
    EXPECT_EQ(label.text(), message.arg(path));
    const int pathWidth = label.fontMetrics().horizontalAdvance(path);
    for (int width : {pathWidth + 8, pathWidth + 60, 2 * pathWidth, 4 * pathWidth}) {
        SCOPED_TRACE(width);
        label.resize(width + label.contentsMargins().left() + label.contentsMargins().right(), 400);
        const QStringList lines = label.shownLines();
        EXPECT_EQ(std::count_if(lines.cbegin(), lines.cend(),
                                [&](const QString& line) { return line.contains(path); }),
                  1)
            << lines.join(QLatin1Char('|')).toStdString();
        for (const QString& line : lines) {
            for (const QChar foreign : {QChar(0x2060), QChar(0x00A0), QChar(0x2068), QChar(0x2069)})
                EXPECT_FALSE(line.contains(foreign)) << line.toStdString();
        }
    }
    // The same message without the marks breaks inside the path somewhere:
    // the marks are what keeps it whole.
    ElidedLabel plain;
    plain.setMaximumLineCount(8);
    plain.setText(message.arg(path));
    bool brokenSomewhere = false;
    for (int width = pathWidth + 8; width < 2 * pathWidth && !brokenSomewhere; width += 7) {
        plain.resize(width + plain.contentsMargins().left() + plain.contentsMargins().right(), 400);
        const QStringList lines = plain.shownLines();
        brokenSomewhere = std::none_of(lines.cbegin(), lines.cend(),
                                       [&](const QString& line) { return line.contains(path); });
    }
    EXPECT_TRUE(brokenSomewhere);
}

// Times to the minute in the locale's own way: 12-hour locales keep AM/PM,
// and C.UTF-8, whose short format has seconds, shows none.
TEST(LocaleTimes, TheShortFormatWithoutSeconds)
{
    struct Case {
        QLocale locale;
        const char* shown;
    };
    const std::vector<Case> cases = {
        {QLocale::c(), "15:05"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "3:05 PM"},
        {QLocale(QLocale::German, QLocale::Germany), "15:05"},
        {QLocale(QLocale::Finnish, QLocale::Finland), "15.05"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        const QString shown = LocaleTime::shortTime(QTime(15, 5, 42), c.locale);
        EXPECT_FALSE(shown.contains(QStringLiteral("42")));
        // Locale data differ in the space before AM/PM; the digits and the day half count.
        QString simplified = shown;
        simplified.replace(QChar(0x202f), QLatin1Char(' ')).replace(QChar(0xa0), QLatin1Char(' '));
        EXPECT_EQ(simplified, QString::fromUtf8(c.shown));
    }
}

TEST(NothingFoundPage, OneCentredPlainLineAndWhatGoesBelow)
{
    QELNothingFoundView page(QStringLiteral("<b>No notes</b>"), QStringLiteral("noNotesFoundLabel"),
                             QRect(0, 0, 400, 300));
    QLabel* label = page.findChild<QLabel*>(QStringLiteral("noNotesFoundLabel"));
    ASSERT_EQ(label, page.label());
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_TRUE(label->wordWrap());
    auto* link = new QLabel(QStringLiteral("link"));
    page.addBelow(link);
    EXPECT_EQ(link->parentWidget(), label->parentWidget());
    page.QWidget::resize(400, 300);
    page.show();
    EXPECT_GT(link->geometry().top(), label->geometry().top());
}
