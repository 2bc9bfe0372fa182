// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELCallLogView.h"

#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QVBoxLayout>

#include "FolderBackupFileSource.h"
#include "LocalizedStrings.h"
#include "PrintToFile.h"
#include "QELCallLogHTMLGenerator.h"
#include "QELCallLogParticipantListModel.h"
#include "QELCallLogReader.h"
#include "QELCopyCallLogs.h"
#include "QELCopyEndMessage.h"
#include "QELCopyOutcome.h"
#include "QELDeviceBackup.h"
#include "QELDeviceCategoryContentViewDelegate.h"
#include "QELNothingFoundView.h"
#include "QELPagedView.h"
#include "QELWebView.h"
#include "ReadNoticeBar.h"
#include "ui_QELCallLogView.h"

namespace {

// Shows a print dialog for the printer. It answers true only when the dialog ran and was accepted,
// and it is the chooser stored in m_choosePrinter.
bool choosePrinterWithDialog(QPrinter& printer, QWidget* parent)
{
    QPrintDialog dialog(&printer, parent);
    return QELDeviceCategoryContentView::runDialog(dialog) && dialog.result() == QDialog::Accepted;
}

} // namespace

// What the load's worker hands to the main thread, in one piece.
struct QELCallLogView::LoadResult {
    // The reader is shared, so page and copy workers keep using it even after a later load
    // replaces _callLogReader.
    std::shared_ptr<QELCallLogReader> reader;
    QList<QELCallLogParticipant> participants;
    // The history is there but could not be read (why, for the log).
    bool failed = false;
    QString error;
    // What the reader could not look up (names) though the calls were read.
    QStringList warnings;
    // The history could not be had at all, in the lookup's words.
    QString lookupFailure;
};

QELCallLogView::QELCallLogView(const QRect& frame, QWidget* parent)
    : QELDeviceDataCategoryContentView(frame, parent)
    , m_ui(std::make_unique<Ui::QELCallLogView>())
    , m_choosePrinter(choosePrinterWithDialog)
{
    setObjectName(QStringLiteral("QELCallLogView"));
    // The form sits under a ReadNoticeBar, and that pair is the view's content.
    auto* form = new QWidget;
    m_ui->setupUi(form);
    m_readNotices = new ReadNoticeBar;
    m_content = ReadNoticeBar::withBarAbove(m_readNotices, form);
    setView(m_content);
    m_model = new QELCallLogParticipantListModel(this);
    m_ui->participantList->setModel(m_model);
    // The list stays hidden until a load finds participants.
    m_ui->participantList->setVisible(false);
    m_ui->buttonPrint->setText(L("PRINT"));
    m_ui->buttonPreviousPage->setText(L("CALLLOGPREVIOUSPAGE"));
    m_ui->buttonNextPage->setText(L("CALLLOGNEXTPAGE"));
    // Run once with no calls, so the page buttons and the label start hidden.
    updatePageControls();
    connect(m_ui->buttonPreviousPage, &QPushButton::clicked, this,
            [this] { showPage(m_pageIndex - 1); });
    connect(m_ui->buttonNextPage, &QPushButton::clicked, this,
            [this] { showPage(m_pageIndex + 1); });
    m_ui->splitter->setStretchFactor(0, 0);
    m_ui->splitter->setStretchFactor(1, 1);
    m_ui->splitter->setSizes({220, 580});
    // The selection change is handled by a queued call, which runs only after the current event
    // has returned.
    connect(m_ui->participantList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] {
                QMetaObject::invokeMethod(
                    this, [this] { _displayCallHistoryForSelection(); }, Qt::QueuedConnection);
            });
    connect(m_ui->buttonPrint, &QPushButton::clicked, this, &QELCallLogView::buttonPrintClicked);
    // Printing a page before it has loaded would print an empty one.
    // The page before the one asked for may finish loading while the next is
    // still being laid out: that would print the page the user left.
    connect(m_ui->webView, &QELWebView::loadFinished, this, [this] {
        if (m_shownGeneration == m_pageGeneration)
            m_ui->buttonPrint->setEnabled(true);
    });
    // The printer is released after each print, which is what lets buttonPrintClicked start
    // another one.
    connect(m_ui->webView, &QELWebView::printFinished, this, [this](bool ok) {
        if (m_printer)
            PrintToFile::ended(*m_printer, ok, m_ui->webView->printFailure(), delegate());
        m_printer.reset();
    });
}

QELCallLogView::~QELCallLogView()
{
    // The load's and the pages' workers hand their results to this view.
    joinWorkerLoads();
    // The copy gathering also runs on m_pageBuilders, so this join waits for it as well.
    m_pageBuilders.stopAndJoinAll();
}

void QELCallLogView::loadData()
{
    QELDeviceDataCategoryContentView::loadData();
    const std::shared_ptr<QELDeviceBackup> backup = deviceBackup();
    const QString folder = viewDataPath();
    // A folder path takes precedence over the device backup. With neither, the result has no
    // reader and an empty lookupFailure, which ends in the no-calls view.
    startWorkerLoad([this, backup, folder] {
        auto result = std::make_shared<LoadResult>();
        std::unique_ptr<QELCallLogReader> reader;
        if (!folder.isEmpty()) {
            FolderBackupFileSource source(folder);
            reader = QELCallLogReader::makeReader(source, &result->lookupFailure);
        } else if (backup) {
            reader = QELCallLogReader::makeReader(*backup, &result->lookupFailure);
        }
        // A reader whose load fails is reported as failed only when its file exists; otherwise the
        // load ends like an empty history.
        if (reader && reader->loadCallLog()) {
            result->participants = reader->getCallLogParticipantList();
            result->warnings = reader->warnings();
        } else if (reader && reader->callLogExists()) {
            result->failed = true;
            result->error = reader->lastError();
        }
        result->reader = std::move(reader);
        // The result is handed to the view's own thread by a queued call.
        QMetaObject::invokeMethod(
            this, [this, result] { _workerLoadComplete(result); }, Qt::QueuedConnection);
    });
}

// The previous history's pages are cleared before any outcome is shown. The checks then run in a
// fixed order: history not had, history unreadable, history empty, list shown.
void QELCallLogView::_workerLoadComplete(const std::shared_ptr<LoadResult>& result)
{
    _callLogReader = result->reader;
    ++m_pageGeneration; // a page of the last history is no longer wanted
    m_callLogs.clear();
    m_pageIndex = 0;
    updatePageControls();
    m_model->setParticipants(result->participants);
    // Only a missing reader together with a failure text counts as a history not had. No reader
    // and no text goes on to the empty-history view.
    if (!result->reader && !result->lookupFailure.isEmpty()) {
        loadDataFailedBecause(result->lookupFailure);
        return;
    }
    if (result->failed) {
        loadDataFailed(QStringLiteral("call history: ") + result->error,
                       L("READSUBJECTCALLHISTORY"));
        return;
    }
    m_readNotices->setNotices(result->warnings);
    loadDataComplete();
    if (result->participants.isEmpty()) {
        showNoCallLogsFoundView();
        return;
    }
    if (m_noCallLogsFoundView)
        m_noCallLogsFoundView->close();
    m_content->show();
    m_ui->participantList->setVisible(true);
}

void QELCallLogView::showNoCallLogsFoundView()
{
    // The no-calls view is made once and reused on later loads.
    if (!m_noCallLogsFoundView)
        m_noCallLogsFoundView = new QELNothingFoundView(
            L("NOCALLLOGSFOUND"), QStringLiteral("noCallLogsFoundLabel"), rect(), this);
    m_noCallLogsFoundView->setIsOpaque(true);
    m_noCallLogsFoundView->addToSuperview(this);
    m_noCallLogsFoundView->hideAllOtherSubViews();
    m_noCallLogsFoundView->resize();
}

void QELCallLogView::search(const QString& text) { (void)text; }

QList<QELCallLogParticipant> QELCallLogView::participants() const
{
    // Copies the model's participants into a new QList.
    return QList<QELCallLogParticipant>(m_model->participants().cbegin(),
                                        m_model->participants().cend());
}

QList<QELCallLogParticipant> QELCallLogView::selectedParticipants() const
{
    QModelIndexList rows = m_ui->participantList->selectionModel()->selectedRows();
    // Rows are sorted so participants come in list order, not in the order they were selected.
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QList<QELCallLogParticipant> selected;
    for (const QModelIndex& row : std::as_const(rows))
        selected.append(m_model->participantAt(row.row()));
    return selected;
}

// What a page's worker hands to the main thread: the selection's calls (read
// for the first page, kept for the next ones) and the page made of them.
struct QELCallLogView::PageResult {
    quint64 generation = 0;
    qsizetype index = 0;
    QList<QELCallLogEntryDetail> calls;
    QString html;
};

void QELCallLogView::_displayCallHistoryForSelection()
{
    // Print stays disabled until the new page has loaded; with nothing to show, it is enabled
    // again at once.
    m_ui->buttonPrint->setEnabled(false);
    const QList<QELCallLogParticipant> selected = selectedParticipants();
    if (selected.isEmpty() || !_callLogReader) {
        m_ui->buttonPrint->setEnabled(true);
        return;
    }
    // Tens of thousands of calls are gathered, sorted and laid out off the
    // main thread, a page at a time.
    const quint64 generation = ++m_pageGeneration;
    const std::shared_ptr<QELCallLogReader> reader = _callLogReader;
    m_pageBuilders.start([this, reader, selected, generation] {
        auto result = std::make_shared<PageResult>();
        result->generation = generation;
        result->calls = reader->getCallLogForParticipants(selected);
        // A worker that sees a newer request has started returns without laying out any HTML.
        if (generation != m_pageGeneration)
            return;
        result->html =
            QELCallLogHTMLGenerator::generateHTMLForCallLogs(result->calls.mid(0, kCallsPerPage));
        QMetaObject::invokeMethod(
            this, [this, result] { pageBuilt(result); }, Qt::QueuedConnection);
    });
}

qsizetype QELCallLogView::pageCount() const
{
    // Rounds up. For example, with 100 calls per page, 250 calls give 3 pages and 0 calls give 0.
    return (m_callLogs.size() + kCallsPerPage - 1) / kCallsPerPage;
}

void QELCallLogView::showPage(qsizetype index)
{
    // Out-of-range and same-page requests do nothing, so the buttons can pass m_pageIndex ± 1
    // without checking.
    if (index < 0 || index >= pageCount() || index == m_pageIndex)
        return;
    m_ui->buttonPrint->setEnabled(false);
    const quint64 generation = ++m_pageGeneration;
    const QList<QELCallLogEntryDetail> calls = m_callLogs; // shared, not copied
    m_pageBuilders.start([this, calls, index, generation] {
        auto result = std::make_shared<PageResult>();
        result->generation = generation;
        result->index = index;
        result->calls = calls;
        result->html = QELCallLogHTMLGenerator::generateHTMLForCallLogs(
            calls.mid(index * kCallsPerPage, kCallsPerPage));
        QMetaObject::invokeMethod(
            this, [this, result] { pageBuilt(result); }, Qt::QueuedConnection);
    });
}

void QELCallLogView::pageBuilt(const std::shared_ptr<PageResult>& result)
{
    // Only the newest request's result is applied. m_shownGeneration lets loadFinished enable
    // printing for this page only.
    if (result->generation != m_pageGeneration)
        return; // a later selection or page is on its way
    m_shownGeneration = result->generation;
    // The calls and the page index are replaced before the controls are refreshed, so the label
    // counts the new list.
    m_callLogs = std::move(result->calls);
    m_pageIndex = result->index;
    updatePageControls();
    m_ui->webView->setHtml(result->html);
}

void QELCallLogView::updatePageControls()
{
    const qsizetype pages = pageCount();
    const bool paged = pages > 1;
    m_ui->buttonPreviousPage->setVisible(paged);
    m_ui->buttonNextPage->setVisible(paged);
    m_ui->pageLabel->setVisible(paged);
    m_ui->buttonPreviousPage->setEnabled(m_pageIndex > 0);
    m_ui->buttonNextPage->setEnabled(m_pageIndex + 1 < pages);
    const qsizetype first = m_pageIndex * kCallsPerPage;
    // For example, at page index 1 with 250 calls and 100 per page, the label is given 101, 200
    // and 250.
    m_ui->pageLabel->setText(
        L("CALLLOGPAGE")
            .arg(QLocale().toString(first + 1),
                 QLocale().toString(qMin(first + kCallsPerPage, m_callLogs.size())),
                 QLocale().toString(m_callLogs.size())));
}

void QELCallLogView::buttonPrintClicked()
{
    // Only one print at a time: m_printer is held until printFinished releases it, and a cancelled
    // dialog drops the new printer unused.
    if (m_printer)
        return; // the engine is still printing the last page
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // Named as the saved page of these calls is ("Ann Lee", "Call Logs").
    PrintToFile::prepare(
        *printer, QFileInfo(QELCopyCallLogs::fileNameForCalls(m_callLogs)).completeBaseName());
    if (!m_choosePrinter(*printer, this))
        return;
    m_printer = std::move(printer);
    m_ui->webView->print(m_printer.get());
}

void QELCallLogView::copyCallLogButtonClicked()
{
    // The copy job is made and registered once, before any other check, so it exists even before a
    // history has loaded.
    if (!m_copyCallLogs) {
        m_copyCallLogs = std::make_unique<QELCopyCallLogs>();
        reportCopyJob(m_copyCallLogs.get(), L("COPYINGCALLLOG"), L("ALLCALLLOGCOPYCOMPLETE"));
    }
    if (!_callLogReader)
        return;
    QList<QELCallLogParticipant> chosen = selectedParticipants();
    // With no selection, the calls of every participant are copied.
    if (chosen.isEmpty())
        chosen = participants();
    const QString folder = chooseCopyFolder();
    if (folder.isEmpty())
        return;
    // The calls of a whole history are gathered off the main thread too.
    const std::shared_ptr<QELCallLogReader> reader = _callLogReader;
    // The gathered calls are wrapped as QVariants here, off the main thread, and handed to
    // runCopyJob on the view's thread.
    m_pageBuilders.start([this, reader, chosen, folder] {
        QVariantList items;
        for (const QELCallLogEntryDetail& call : reader->getCallLogForParticipants(chosen))
            items.append(QVariant::fromValue(call));
        QMetaObject::invokeMethod(
            this, [this, items, folder] { runCopyJob(m_copyCallLogs.get(), items, folder); },
            Qt::QueuedConnection);
    });
}

QListView* QELCallLogView::participantList() const { return m_ui->participantList; }
QELWebView* QELCallLogView::webView() const { return m_ui->webView; }
QPushButton* QELCallLogView::buttonPrint() const { return m_ui->buttonPrint; }
QPushButton* QELCallLogView::buttonPreviousPage() const { return m_ui->buttonPreviousPage; }
QPushButton* QELCallLogView::buttonNextPage() const { return m_ui->buttonNextPage; }
QLabel* QELCallLogView::pageLabel() const { return m_ui->pageLabel; }
QWidget* QELCallLogView::clipViewContactsList() const { return m_ui->participantList; }
