// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QPointer>
#include <QStandardPaths>
#include <QVariantList>

#include "QELDeviceContentViewMediaPlaybackDelegate.h"
#include "QELPagedView.h"

struct QELCopyOutcome;

class QDialog;
class QELCopy;
class QELCopyItemBeginEventArgs;
class QELCopyItemEndEventArgs;
class QELDeviceCategoryContentViewDelegate;
class QELDeviceInterface;
class QMenu;

// The base of every category view: the control bar reaches the shown category
// through these requests, and the view reports to its delegate (the device
// content page). Main thread only.
//
// A subclass overrides the requests it answers and lists them in
// answeredRequests(); callers send a request only when the view answers it,
// so a view that has no cancel (or no back-up) is never asked for one. The
// base operations throw std::logic_error naming the operation, which flags a
// view that lists a request without overriding it.
class QELDeviceCategoryContentView : public QELPagedView,
                                     public QELDeviceContentViewMediaPlaybackDelegate {
    Q_OBJECT
public:
    enum Request {
        Copy = 0x1,
        CancelCopy = 0x2,
        Transfer = 0x4,
        BackUp = 0x8,
        Search = 0x10,
    };
    Q_DECLARE_FLAGS(Requests, Request)

    explicit QELDeviceCategoryContentView(const QRect& frame = QRect(), QWidget* parent = nullptr);
    ~QELDeviceCategoryContentView() override;

    // The requests this view answers; none in the base.
    virtual Requests answeredRequests() const { return {}; }
    // Whether the view answers `request` now: one it answers but has held
    // back (a copy of data that could not be read) is not answered.
    bool answers(Request request) const
    {
        return answeredRequests().testFlag(request) && !m_withheld.testFlag(request);
    }

    // Copy the selection to the computer.
    virtual void RequestCopy();
    // Cancel the running copy.
    virtual void RequestCancelCopy();
    // Transfer the selection into the computer's media library.
    virtual void RequestTransfer();
    // Back the whole library up into the computer's media library.
    virtual void RequestBackUp();
    // Filter the view by `text`; the empty text clears the filter.
    virtual void search(const QString& text);

    // Esc with nothing to clear in the search field: a view closes what it
    // has open over its list. Answers whether it closed anything.
    virtual bool escapePressed() { return false; }

    // The content page leaves this view for another category's. What the
    // view showed of that moment goes, as the status panel's last message
    // does (the music view's cover of its selection); the view shows it anew
    // when it is chosen again.
    virtual void categoryWillBeLeft() {}

    // Not owned: the content page, which outlives its views.
    QELDeviceCategoryContentViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(QELDeviceCategoryContentViewDelegate* delegate) { m_delegate = delegate; }
    // Not owned: the application's one device interface.
    QELDeviceInterface* deviceInterface() const { return m_deviceInterface; }
    void setDeviceInterface(QELDeviceInterface* deviceInterface)
    {
        m_deviceInterface = deviceInterface;
    }

    // The text every base operation throws: "You must override <operation> in
    // a subclass of QELDeviceCategoryContentView".
    static QString mustOverrideText(const char* operation);

    // Asks for the destination folder of a copy; empty: the user cancelled.
    using FolderChooser = std::function<QString(QWidget* parent)>;
    // Replaces the folder dialog (tests).
    void setFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }
    // The folder of this view's running or last copy; empty before the first
    // and after a transfer that goes into no folder (forgetCopyFolder()).
    QString lastCopyFolder() const { return m_copyFolder; }

    // Where the folder dialog of a kind of copy opens: the folder last chosen
    // for that kind when it still exists, else the desktop's folder of the
    // kind (Music, Pictures, Documents). Kept in the settings between runs.
    static QString startFolderForCopy(const QString& kind,
                                      QStandardPaths::StandardLocation location);
    static void rememberFolderForCopy(const QString& kind, const QString& folder);
    // The device left: every run of the jobs that report here stops and ends
    // as a copy cut short by the departure ends, and so do the view's own
    // jobs (ownJobsDeviceDeparted). True when one was going.
    bool deviceDeparted();
    // Whether a run of a job that reports here, or a job of the view's own,
    // has not ended yet.
    bool copiesRunning() const;
    // Whether the work a copy's end started (the music copy's history,
    // written to the device) has not ended yet: a retired view stays until
    // it has, since the end of that work is told through it. A view whose
    // answer changes to false calls deleteWhenIdle().
    virtual bool copyEndWorkRunning() const { return false; }

    // The view leaves the window for good (its device left, or a newer view
    // takes its place): the dialogs and menus it has open close as
    // cancelled, and it is deleted once none of its dialogs runs any more and
    // its copies have ended. A view is never deleted under a dialog's loop,
    // which would run on in a view that is gone.
    void retire();
    // Whether the view was retired: a caller back from a dialog returns at once.
    bool retired() const { return m_retired; }

    // Runs `dialog` modally. Over a category view (its parent or one of the
    // parent's ancestors) the view's retirement closes the dialog and waits
    // for its return; false then, whatever the user answered. Every modal
    // dialog of a view runs through here.
    static bool runDialog(QDialog& dialog);
    // Held while a loop of a view's own runs (a dialog, a drag) over
    // `inside`, a widget of the view: the view is not deleted before the
    // guard goes. A widget of no view holds nothing.
    class LoopGuard {
    public:
        explicit LoopGuard(QWidget* inside);
        ~LoopGuard();
        LoopGuard(const LoopGuard&) = delete;
        LoopGuard& operator=(const LoopGuard&) = delete;
        // Whether the view was retired before or while the loop ran.
        bool viewRetired() const { return m_overView && (!m_view || m_view->m_retired); }

    private:
        QPointer<QELDeviceCategoryContentView> m_view;
        bool m_overView = false;
    };

protected:
    // Asks for the folder of a copy, opening at the one last chosen for this
    // view's kind, and remembers the answer; empty: cancelled.
    QString chooseCopyFolder(const QString& title = QString(),
                             const QString& acceptLabel = QString());
    // The desktop folder a first copy of this view goes to.
    virtual QStandardPaths::StandardLocation copyFolderLocation() const
    {
        return QStandardPaths::DocumentsLocation;
    }
    // The name under which the last folder is kept: the view's class name.
    virtual QString copyFolderKind() const;

    // What every copy job's events become on the status panel: an item
    // started or more of its bytes came (its count under `title`, the bar
    // following bytes when the job knows them), and the end (`doneText`, the
    // items not copied) with the folder to show when the copy went into one.
    void reportCopyItemBegin(const QString& title, const QELCopyItemBeginEventArgs& args);
    // `moreText` follows the count of items not copied on the second line.
    void reportCopyEnd(const QString& doneText, quint32 notCopied,
                       const QString& folder = QString(), const QString& moreText = QString());
    // The end as the job tells it (QELCopyEndMessage): `doneText` only when
    // every item was copied; the folder to show only when something went there.
    void reportCopyEnd(const QELCopyOutcome& outcome, const QString& doneText,
                       const QString& folder = QString(), const QString& moreText = QString());
    // The view's context menu, emptied for the next use; shown with popup(),
    // so that no menu loop runs while the view may go.
    QMenu* contextMenu();
    // A job that goes into no folder (a transfer) starts.
    void forgetCopyFolder() { m_copyFolder.clear(); }
    // Holds back requests the view answers while they have nothing to act on
    // (a copy of a category that could not be read); the delegate hears of
    // the change, so the control bar follows.
    void setRequestsWithheld(Requests requests);

    // The copy jobs of a view report here. `reportCopyJob` is called once,
    // when the view makes the job: each item of its runs becomes progress
    // under `title`, and each end the end message, `doneText` with the
    // folder of the copy, or what `ended` makes of it. The view keeps the
    // job; it must go before this base does (a member of the view does).
    using CopyEnded = std::function<void(const QELCopyOutcome& outcome)>;
    void reportCopyJob(QELCopy* job, const QString& title, const QString& doneText);
    void reportCopyJob(QELCopy* job, const QString& title, CopyEnded ended);
    // A job whose end the view hands on whole, as the job tells it (its copy
    // type and the items not copied with the outcome), and which hears each
    // item's end: `itemEnded` runs on the thread that copied the item.
    using CopyEndedWithType =
        std::function<void(int copyType, quint32 notCopied, const QELCopyOutcome& outcome)>;
    using CopyItemEnded = std::function<void(const QELCopyItemEndEventArgs& args)>;
    void reportCopyJob(QELCopy* job, const QString& title, CopyEndedWithType ended,
                       CopyItemEnded itemEnded);
    // An item of a job that reports here is about to show on the status
    // panel, over whatever the view had put there.
    virtual void copyProgressWillShow() {}
    // Jobs of the view's own that are no copy jobs (an install of apps): a
    // view keeps them, as it keeps its copies, through its device's
    // departure, and goes only once they have ended and told their end.
    virtual bool ownJobsRunning() const { return false; }
    // The device left (on the main thread, before the view retires): the
    // view's own jobs end as cut short by the departure. True when one still runs.
    virtual bool ownJobsDeviceDeparted() { return ownJobsRunning(); }
    // Starts a run of `job` on `items`, into `folder` when one is given. A run
    // still going is cancelled first, so that it takes nothing of the new queue.
    static void runCopyJob(QELCopy* job, const QVariantList& items,
                           const QString& folder = QString());
    // Cancels the runs of every job that reports here.
    void cancelCopyJobs();
    // Deletes the retired view once nothing of it runs any more.
    void deleteWhenIdle();

private:
    // Closes, as cancelled, every dialog and menu open over the view.
    void closeDialogs();

    class CopyJobEvents;
    std::vector<std::unique_ptr<CopyJobEvents>> m_copyJobEvents;
    std::vector<QPointer<QELCopy>> m_copyJobs;
    FolderChooser m_chooseFolder;
    QString m_copyFolder;
    QPointer<QMenu> m_contextMenu;
    // The loops of the view's own (dialogs, drags) that run now.
    int m_dialogLoops = 0;
    bool m_retired = false;
    bool m_deleting = false;
    Requests m_withheld;
    QELDeviceCategoryContentViewDelegate* m_delegate = nullptr;
    QELDeviceInterface* m_deviceInterface = nullptr;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(QELDeviceCategoryContentView::Requests)
