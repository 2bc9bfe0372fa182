// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELDeviceCategoryContentView.h"

#include <stdexcept>

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>

#include "LocalizedStrings.h"
#include "QELCopy.h"
#include "QELCopyDelegate.h"
#include "QELCopyEndMessage.h"
#include "QELCopyItemBeginEventArgs.h"
#include "QELCopyOutcome.h"
#include "QELDeviceCategoryContentViewDelegate.h"
#include "RunningJobs.h"

QELDeviceCategoryContentView::QELDeviceCategoryContentView(const QRect& frame, QWidget* parent)
    : QELPagedView(frame, parent)
{
}

QELDeviceCategoryContentView::~QELDeviceCategoryContentView() = default;

// For example, operation "search:" gives "You must override search: in a subclass of
// QELDeviceCategoryContentView".
QString QELDeviceCategoryContentView::mustOverrideText(const char* operation)
{
    return QStringLiteral("You must override %1 in a subclass of QELDeviceCategoryContentView")
        .arg(QString::fromLatin1(operation));
}

namespace {
// Throwing, not returning, makes a view that lists a request without overriding it fail at the
// first call.
[[noreturn]] void mustOverride(const char* operation)
{
    throw std::logic_error(QELDeviceCategoryContentView::mustOverrideText(operation).toStdString());
}
} // namespace

// Each base request throws; callers are to check answers() first.
void QELDeviceCategoryContentView::RequestCopy() { mustOverride("RequestCopy"); }
void QELDeviceCategoryContentView::RequestCancelCopy() { mustOverride("RequestCancelCopy"); }
void QELDeviceCategoryContentView::RequestTransfer() { mustOverride("RequestTransfer"); }
void QELDeviceCategoryContentView::RequestBackUp() { mustOverride("RequestBackUp"); }
void QELDeviceCategoryContentView::search(const QString&) { mustOverride("search:"); }

// --- Copies ---

namespace {
// One settings key per kind: kind "Photos" gives "LastCopyFolder/Photos".
QString settingsKeyOfCopyFolder(const QString& kind)
{
    return QStringLiteral("LastCopyFolder/") + kind;
}
} // namespace

QString QELDeviceCategoryContentView::startFolderForCopy(const QString& kind,
                                                         QStandardPaths::StandardLocation location)
{
    // The order is: the remembered folder if it is still a folder, then the desktop's folder for
    // the location, then home.
    const QString remembered = QSettings().value(settingsKeyOfCopyFolder(kind)).toString();
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir())
        return remembered;
    // An XDG folder that does not exist yet answers the home folder.
    const QString desktopFolder = QStandardPaths::writableLocation(location);
    if (!desktopFolder.isEmpty() && QFileInfo(desktopFolder).isDir())
        return desktopFolder;
    return QDir::homePath();
}

void QELDeviceCategoryContentView::rememberFolderForCopy(const QString& kind, const QString& folder)
{
    // An empty folder is not stored, so a cancelled choice keeps the previous one.
    if (!folder.isEmpty())
        QSettings().setValue(settingsKeyOfCopyFolder(kind), folder);
}

QString QELDeviceCategoryContentView::copyFolderKind() const
{
    // The runtime class name, so each subclass gets its own key without overriding this.
    return QString::fromLatin1(metaObject()->className());
}

QString QELDeviceCategoryContentView::chooseCopyFolder(const QString& title,
                                                       const QString& acceptLabel)
{
    const QString kind = copyFolderKind();
    QString folder;
    // A test chooser replaces the dialog entirely; no start folder is offered to it.
    if (m_chooseFolder) {
        folder = m_chooseFolder(this);
    } else {
        QFileDialog panel(this, title.isEmpty() ? L("SELECTSAVEDESTINATION") : title,
                          startFolderForCopy(kind, copyFolderLocation()));
        panel.setFileMode(QFileDialog::Directory);
        panel.setOption(QFileDialog::ShowDirsOnly);
        panel.setAcceptMode(QFileDialog::AcceptOpen);
        panel.setLabelText(QFileDialog::Accept,
                           acceptLabel.isEmpty() ? L("SELECTDESTINATION") : acceptLabel);
        // runDialog() answers false when the view was retired during the dialog; then no folder is
        // taken, even if the user accepted.
        if (runDialog(panel) && panel.result() == QDialog::Accepted
            && !panel.selectedFiles().isEmpty())
            folder = panel.selectedFiles().constFirst();
    }
    // A view retired while the chooser ran answers empty, as on a cancel, and neither remembers
    // the folder nor sets m_copyFolder.
    if (folder.isEmpty() || m_retired)
        return {};
    rememberFolderForCopy(kind, folder);
    m_copyFolder = folder;
    return folder;
}

void QELDeviceCategoryContentView::reportCopyItemBegin(const QString& title,
                                                       const QELCopyItemBeginEventArgs& args)
{
    // Without a delegate the progress is dropped.
    if (!m_delegate)
        return;
    // A step within the same item and the start of a new item go to different delegate calls. Item
    // number and count are narrowed to int.
    if (args.isProgressStep())
        m_delegate->OnCopyBytesProgressEvent(title, args.itemDescription(), int(args.itemNumber()),
                                             int(args.itemCount()), args.bytesCopied(),
                                             args.byteCount());
    else
        m_delegate->OnCopyProgressEventWithBytes(title, args.itemDescription(),
                                                 int(args.itemNumber()), int(args.itemCount()),
                                                 args.bytesCopied(), args.byteCount());
}

void QELDeviceCategoryContentView::reportCopyEnd(const QELCopyOutcome& outcome,
                                                 const QString& doneText, const QString& folder,
                                                 const QString& moreText)
{
    if (!m_delegate)
        return;
    QStringList lines;
    if (const QString detail = QELCopyEndMessage::detail(outcome); !detail.isEmpty())
        lines << detail;
    if (!moreText.isEmpty())
        lines << moreText;
    // True only when the job had items and none was copied; then no folder is offered. An outcome
    // with zero items still passes the folder.
    const bool nothing = !QELCopyEndMessage::somethingCopied(outcome) && outcome.itemCount > 0;
    const QString title = QELCopyEndMessage::topLine(outcome, doneText);
    // The detail and moreText share the second line, joined by a space; it is empty when both are
    // empty.
    const QString bottom = lines.join(QLatin1Char(' '));
    m_delegate->OnCopyEnded(title, bottom, nothing ? QString() : folder);
}

void QELDeviceCategoryContentView::reportCopyEnd(const QString& doneText, quint32 notCopied,
                                                 const QString& folder, const QString& moreText)
{
    if (!m_delegate)
        return;
    QStringList lines;
    // The count picks the plural form of the text.
    if (notCopied)
        lines << Ln("ITEMSNOTCOPIED", notCopied);
    if (!moreText.isEmpty())
        lines << moreText;
    const QString bottom = lines.join(QLatin1Char(' '));
    // Unlike the outcome variant, this one passes the folder even when nothing was copied.
    m_delegate->OnCopyEnded(doneText, bottom, folder);
}

// --- The view's copy jobs ---

// Receives one job's events for its view: the job tells no other receiver
// apart by the class that sent an event.
class QELDeviceCategoryContentView::CopyJobEvents : public QELCopyDelegate {
public:
    // The view owns this object in m_copyJobEvents, so the raw view pointer does not outlive the
    // view.
    CopyJobEvents(QELDeviceCategoryContentView* view, QString title, CopyEndedWithType ended,
                  CopyItemEnded itemEnded)
        : m_view(view)
        , m_title(std::move(title))
        , m_ended(std::move(ended))
        , m_itemEnded(std::move(itemEnded))
    {
    }
    void OnItemCopyBeginEvent(const QELCopyItemBeginEventArgs& args) override
    {
        // The subclass hook runs before the progress is shown, so it can clear what it had put on
        // the panel first.
        m_view->copyProgressWillShow();
        m_view->reportCopyItemBegin(m_title, args);
    }
    // On the job's worker; the callback is set once, before any run.
    void OnItemCopyEndEvent(const QELCopyItemEndEventArgs& args) override
    {
        if (m_itemEnded)
            m_itemEnded(args);
    }
    void OnAllItemsCopiedEventWithType(int copyType) override
    {
        // An end told by type alone carries no outcome: zero items not copied and a default
        // outcome.
        m_ended(copyType, 0, QELCopyOutcome());
    }
    void OnAllItemsCopiedEventWithOutcome(int copyType, quint32 notCopied,
                                          const QELCopyOutcome& outcome) override
    {
        m_ended(copyType, notCopied, outcome);
    }

private:
    QELDeviceCategoryContentView* m_view;
    QString m_title;
    CopyEndedWithType m_ended;
    CopyItemEnded m_itemEnded;
};

void QELDeviceCategoryContentView::reportCopyJob(QELCopy* job, const QString& title,
                                                 const QString& doneText)
{
    // lastCopyFolder() is read when the end arrives, so it names the view's folder at that moment.
    reportCopyJob(job, title, [this, doneText](const QELCopyOutcome& outcome) {
        reportCopyEnd(outcome, doneText, lastCopyFolder());
    });
}

void QELDeviceCategoryContentView::reportCopyJob(QELCopy* job, const QString& title,
                                                 CopyEnded ended)
{
    // This adapter drops the copy type and the count of items not copied, and asks for no per-item
    // callback.
    reportCopyJob(
        job, title,
        [ended = std::move(ended)](int, quint32, const QELCopyOutcome& outcome) { ended(outcome); },
        CopyItemEnded());
}

void QELDeviceCategoryContentView::reportCopyJob(QELCopy* job, const QString& title,
                                                 CopyEndedWithType ended, CopyItemEnded itemEnded)
{
    // A null job is ignored.
    if (!job)
        return;
    // Each job's receiver is held through a unique_ptr, so when the vector grows only the pointers
    // move. The raw pointer handed to the job stays valid as long as the view lives.
    m_copyJobEvents.push_back(
        std::make_unique<CopyJobEvents>(this, title, std::move(ended), std::move(itemEnded)));
    job->setDelegate(m_copyJobEvents.back().get());
    // Jobs are held by QPointer, so a job deleted elsewhere turns null and is skipped by the loops
    // below.
    m_copyJobs.emplace_back(job);
}

void QELDeviceCategoryContentView::runCopyJob(QELCopy* job, const QVariantList& items,
                                              const QString& folder)
{
    // Without a folder, the job keeps whatever base path it had before.
    job->cancelCopy();
    if (!folder.isEmpty())
        job->setBaseCopyPath(folder);
    job->setItemQueue(items);
    job->startCopy();
}

bool QELDeviceCategoryContentView::deviceDeparted()
{
    bool running = false;
    // Every running job is told, not only the first; a job counts as running only while
    // RunningJobs lists it.
    for (const QPointer<QELCopy>& job : m_copyJobs)
        if (job && RunningJobs::instance().isRunning(job.data())) {
            job->deviceDeparted();
            running = true;
        }
    // Told whether or not a copy runs.
    return ownJobsDeviceDeparted() || running;
}

bool QELDeviceCategoryContentView::copiesRunning() const
{
    // Copy jobs are checked first, then the view's own jobs.
    for (const QPointer<QELCopy>& job : m_copyJobs)
        if (job && RunningJobs::instance().isRunning(job.data()))
            return true;
    return ownJobsRunning();
}

// --- Leaving the window ---

void QELDeviceCategoryContentView::retire()
{
    // Only the first call sets the flag, closes the dialogs and connects; later calls only retry
    // the deletion.
    if (!m_retired) {
        m_retired = true;
        closeDialogs();
        // A copy cut short by the departure still tells its end through this
        // view. Queued: a job leaves the running jobs just before its end
        // reaches the view, which may start the work of that end then.
        connect(
            &RunningJobs::instance(), &RunningJobs::countChanged, this,
            [this] { deleteWhenIdle(); }, Qt::QueuedConnection);
    }
    // Deleted at once here if nothing holds the view.
    deleteWhenIdle();
}

void QELDeviceCategoryContentView::deleteWhenIdle()
{
    // Any of these defers the deletion; a later countChanged, a LoopGuard's end, or a subclass's
    // call retries it. m_deleting keeps deleteLater() from being posted twice.
    if (!m_retired || m_deleting || m_dialogLoops > 0 || copiesRunning() || copyEndWorkRunning())
        return;
    m_deleting = true;
    // Posted from the caller of the dialog's return at the earliest: the
    // deletion runs once that caller is back in the event loop.
    deleteLater();
}

void QELDeviceCategoryContentView::closeDialogs()
{
    // Innermost first: a dialog's own message box before the dialog.
    const QList<QWidget*> widgets = findChildren<QWidget*>();
    // QPointer, because closing one window may delete another (a box with WA_DeleteOnClose).
    QList<QPointer<QWidget>> windows;
    for (QWidget* widget : widgets) {
        if (widget->isWindow() && widget->isVisible())
            windows.prepend(widget);
    }
    for (const QPointer<QWidget>& window : std::as_const(windows)) {
        // Skipped when it was deleted or hidden by an earlier close.
        if (!window || !window->isVisible())
            continue;
        // reject() makes a running exec() return Rejected; other windows, such as menus, are
        // closed.
        if (auto* dialog = qobject_cast<QDialog*>(window.data()))
            dialog->reject();
        else
            window->close();
    }
}

QELDeviceCategoryContentView::LoopGuard::LoopGuard(QWidget* inside)
{
    // The walk goes up from `inside` and stops at the nearest category view.
    for (QWidget* above = inside; above && !m_view; above = above->parentWidget())
        m_view = qobject_cast<QELDeviceCategoryContentView*>(above);
    // Remembered so that viewRetired() can tell a deleted view (null QPointer) from no view at
    // all.
    m_overView = !m_view.isNull();
    if (m_view)
        ++m_view->m_dialogLoops;
}

QELDeviceCategoryContentView::LoopGuard::~LoopGuard()
{
    if (!m_view)
        return;
    // The loop's end may be the last thing holding the view, so the deletion is retried here.
    --m_view->m_dialogLoops;
    m_view->deleteWhenIdle();
}

bool QELDeviceCategoryContentView::runDialog(QDialog& dialog)
{
    // The guard counts this dialog's loop on the view, so the view is not deleted during exec().
    const LoopGuard guard(dialog.parentWidget());
    // A view that goes opens nothing more.
    if (guard.viewRetired())
        return false;
    dialog.exec();
    // A view retired during exec() answers false even if the user accepted.
    return !guard.viewRetired();
}

QMenu* QELDeviceCategoryContentView::contextMenu()
{
    // Created once, as a child of the view, so it is deleted with the view; the QPointer turns
    // null if it goes earlier.
    if (!m_contextMenu)
        m_contextMenu = new QMenu(this);
    // Cleared on each call, so actions from the previous use do not pile up.
    m_contextMenu->clear();
    return m_contextMenu;
}

void QELDeviceCategoryContentView::cancelCopyJobs()
{
    // Every job is cancelled, whether it runs or not.
    for (const QPointer<QELCopy>& job : m_copyJobs)
        if (job)
            job->cancelCopy();
}

void QELDeviceCategoryContentView::setRequestsWithheld(Requests requests)
{
    // An unchanged set tells no one.
    if (requests == m_withheld)
        return;
    m_withheld = requests;
    // The delegate hears of the change, so the control bar asks answers() again.
    if (m_delegate)
        m_delegate->OnAnsweredRequestsChanged();
}
