// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELDeviceDataCategoryContentView.h"

#include <algorithm>
#include <exception>

#include <QEvent>
#include <QLabel>

#include "Log.h"
#include "QELDeviceBackup.h"
#include "QELDeviceDataCategoryCouldNotBeReadView.h"
#include "QELDeviceDataCategoryLoadingView.h"
#include "ReadProblemText.h"

// Only hands the frame and parent to the base view; the loading page, the failure page and the
// warning line are all made later, on demand.
QELDeviceDataCategoryContentView::QELDeviceDataCategoryContentView(const QRect& frame,
                                                                   QWidget* parent)
    : QELDeviceCategoryContentView(frame, parent)
{
}

QELDeviceDataCategoryContentView::~QELDeviceDataCategoryContentView()
{
    // Sets the cancel flag and waits for every worker load before anything else goes, so no load
    // still running reads this view's members. A load that ends in failure posts its call with
    // this view as the context, so Qt drops that call once the view is gone.
    joinWorkerLoads();
    // A closed loading page has no parent any more.
    if (m_loadingPageView && m_loadingPageView->parent() != this)
        delete m_loadingPageView.data();
}

// The earlier pages are removed with deleteLater(), not delete, because this can run from the
// failure page's own Try Again.
void QELDeviceDataCategoryContentView::loadData()
{
    // The page is a child of this view, so it goes with it; an earlier one is
    // replaced.
    if (m_loadingPageView)
        m_loadingPageView->deleteLater();
    // A new load tries again: the page of an earlier failure goes.
    if (m_couldNotBeReadPageView)
        m_couldNotBeReadPageView->deleteLater();
    m_loadFailed = false;
    setRequestsWithheld({});
    m_refusalWarnings.clear();
    // Notes how many refusals the backup holds now, so that takeRefusals() asks only for those
    // counted from here; with no backup it is 0.
    m_refusalsBeforeLoad = m_deviceBackup ? m_deviceBackup->refusalCount() : 0;
    // The refusal list was just emptied, so this clears the reader's warnings too and hides the
    // foot line.
    showReadWarnings({});
    m_loadingPageView = new QELDeviceDataCategoryLoadingView(rect(), this);
    m_loadingPageView->setIsOpaque(true);
    m_loadingPageView->startProgressIndicatorAnimation();
    m_loadingPageView->addToSuperview(this);
    // Called after the page is added, so the loading page is what shows while the load runs.
    hideAllOtherSubViews();
    m_loadingPageView->resize();
}

void QELDeviceDataCategoryContentView::loadDataComplete()
{
    // The QPointer is null if the page is already gone, so a second call is harmless.
    if (m_loadingPageView)
        m_loadingPageView->close();
    // Runs on both ways out of a load, because loadDataFailed() calls this method too.
    takeRefusals();
}

void QELDeviceDataCategoryContentView::takeRefusals()
{
    if (!m_deviceBackup)
        return;
    // Duplicates are skipped, so a file refused twice in one load shows once.
    for (const QString& refusal : m_deviceBackup->refusalsSince(m_refusalsBeforeLoad)) {
        if (!m_refusalWarnings.contains(refusal))
            m_refusalWarnings.append(refusal);
    }
    // Moves the mark forward, so a later call in the same load sees only refusals that are newer.
    m_refusalsBeforeLoad = m_deviceBackup->refusalCount();
    updateReadWarning();
}

void QELDeviceDataCategoryContentView::loadDataFailedBecause(const QString& cause)
{
    // Passes the cause as the detail with no subject, so it is logged and the page first gets the
    // generic text, which setLocalCause() then replaces.
    loadDataFailed(cause);
    if (m_couldNotBeReadPageView)
        m_couldNotBeReadPageView->setLocalCause(cause);
}

void QELDeviceDataCategoryContentView::loadDataFailed(const QString& detail, const QString& subject)
{
    qCWarning(lcOrvane).noquote() << "A category could not be read:"
                                  << (detail.isEmpty() ? QStringLiteral("no detail") : detail);
    loadDataComplete();
    m_loadFailed = true;
    // A load can fail more than once before the next loadData(), so an earlier failure page is
    // replaced, not stacked.
    if (m_couldNotBeReadPageView)
        m_couldNotBeReadPageView->deleteLater();
    m_couldNotBeReadPageView = new QELDeviceDataCategoryCouldNotBeReadView(rect(), this);
    if (!subject.isEmpty())
        m_couldNotBeReadPageView->setCause(ReadProblemText::cause(subject, detail));
    // Queued: the click's page goes with the new load.
    connect(
        m_couldNotBeReadPageView, &QELDeviceDataCategoryCouldNotBeReadView::tryAgainRequested, this,
        [this] { loadData(); }, Qt::QueuedConnection);
    m_couldNotBeReadPageView->setIsOpaque(true);
    m_couldNotBeReadPageView->addToSuperview(this);
    m_couldNotBeReadPageView->hideAllOtherSubViews();
    m_couldNotBeReadPageView->resize();
    // Nothing was read, so there is nothing to copy.
    setRequestsWithheld(Copy);
    // A file the backup refused is often why.
    if (m_readWarning && !m_readWarning->isHidden())
        m_readWarning->raise();
}

void QELDeviceDataCategoryContentView::startWorkerLoad(std::function<void()> load)
{
    // Turns whatever the load throws into a queued loadDataFailed(), so the failure page is always
    // made on the main thread, not on the worker.
    m_workerLoads.start([this, load = std::move(load)] {
        try {
            load();
        } catch (const std::exception& error) {
            const QString detail = QString::fromLocal8Bit(error.what());
            QMetaObject::invokeMethod(
                this, [this, detail] { loadDataFailed(detail); }, Qt::QueuedConnection);
        } catch (...) {
            QMetaObject::invokeMethod(
                this, [this] { loadDataFailed(QStringLiteral("unknown exception")); },
                Qt::QueuedConnection);
        }
    });
}

void QELDeviceDataCategoryContentView::joinWorkerLoads()
{
    // Set before the join, so a load that checks isLoadCancelled() can stop early instead of
    // making the join wait for the whole load.
    m_loadCancelled = true;
    m_workerLoads.stopAndJoinAll();
}

void QELDeviceDataCategoryContentView::showReadWarnings(const QStringList& warnings)
{
    for (const QString& warning : warnings)
        qCWarning(lcOrvane).noquote() << "A category was read in part:" << warning;
    // Replaces the earlier reader warnings rather than adding to them.
    m_readerWarnings = warnings;
    updateReadWarning();
}

void QELDeviceDataCategoryContentView::updateReadWarning()
{
    const QStringList warnings = m_readerWarnings + m_refusalWarnings;
    // With no text the label is hidden, not deleted, so it can be shown again later.
    if (warnings.isEmpty()) {
        if (m_readWarning)
            m_readWarning->hide();
        return;
    }
    if (!m_readWarning) {
        m_readWarning = new QLabel(this);
        m_readWarning->setObjectName(QStringLiteral("readWarning"));
        m_readWarning->setTextFormat(Qt::PlainText);
        m_readWarning->setWordWrap(true);
        m_readWarning->setMargin(6);
        m_readWarning->setAutoFillBackground(true);
        m_readWarning->setStyleSheet(
            QStringLiteral("QLabel { background: #fff4c2; color: #3a3000; }"));
        // Installed only when the label is first made; the view filters its own events so that
        // every resize moves the line back to the foot.
        installEventFilter(this);
    }
    m_readWarning->setText(warnings.join(QLatin1Char('\n')));
    m_readWarning->show();
    placeReadWarning();
}

QString QELDeviceDataCategoryContentView::readWarningText() const
{
    return m_readWarning && !m_readWarning->isHidden() ? m_readWarning->text() : QString();
}

void QELDeviceDataCategoryContentView::placeReadWarning()
{
    if (!m_readWarning || m_readWarning->isHidden())
        return;
    // The label wraps its text, so its height is measured for the view's full width.
    const int height = m_readWarning->heightForWidth(width());
    // For example, a view 400 tall and a label 60 tall puts the label at y = 340; a label taller
    // than the view starts at 0.
    m_readWarning->setGeometry(0, std::max(0, this->height() - height), width(), height);
    m_readWarning->raise();
}

bool QELDeviceDataCategoryContentView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && event->type() == QEvent::Resize)
        placeReadWarning();
    // The resize is not swallowed; the base filter still sees it.
    return QELDeviceCategoryContentView::eventFilter(watched, event);
}
