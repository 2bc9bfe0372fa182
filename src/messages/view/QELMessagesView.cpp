// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELMessagesView.h"

#include <utility>

#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QTreeView>

#include "FolderBackupFileSource.h"
#include "HandOver.h"
#include "LocalizedStrings.h"
#include "Log.h"
#include "PrintToFile.h"
#include "QELCopyEndMessage.h"
#include "QELCopyMessages.h"
#include "QELCopyOutcome.h"
#include "QELDateSelectPanel.h"
#include "QELDeviceBackup.h"
#include "QELDeviceCategoryContentViewDelegate.h"
#include "QELDeviceInterface.h"
#include "QELMessagesConversationModel.h"
#include "QELMessagesDbReader.h"
#include "QELMessagesHTMLGenerator.h"
#include "QELMessagesWhatsAppDbReader.h"
#include "QELWebView.h"
#include "ReadNoticeBar.h"
#include "ReadProblemText.h"
#include "SafePath.h"
#include "TextMatch.h"
#include "ui_QELMessages.h"

namespace {

using MessagesListRules::Groups;

// The same two WhatsApp domains the HTML formatter uses, searched for the chat databases when the
// app lookup reports WhatsApp installed.
const QString kWhatsAppDomain = QStringLiteral("AppDomain-net.whatsapp.WhatsApp");
const QString kWhatsAppSharedDomain =
    QStringLiteral("AppDomainGroup-group.net.whatsapp.WhatsApp.shared");
// The data-type codes passed to GetPathToDataOfType when the app lookup does not report WhatsApp
// installed.
constexpr int kWhatsAppChats = 13;
constexpr int kWhatsAppContacts = 14;

// The default m_choosePrinter: true only when the dialog ran and was accepted.
bool choosePrinterWithDialog(QPrinter& printer, QWidget* parent)
{
    QPrintDialog dialog(&printer, parent);
    return QELDeviceCategoryContentView::runDialog(dialog) && dialog.result() == QDialog::Accepted;
}

// The default m_runPanel: shows the date panel modal to its window.
void runPanelAsSheet(QELDateSelectPanel& panel)
{
    panel.setWindowModality(Qt::WindowModal);
    QELDeviceCategoryContentView::runDialog(panel);
}

// The default m_appLookup. The apps service is always stopped again, even when it did not start;
// with no device, or a service that did not start, the answer is false.
bool whatsAppIsInstalled(QELDeviceInterface* device)
{
    if (!device)
        return false;
    const bool opened = device->StartAppsService();
    const bool present = opened
        && device->ApplicationIsPresent(QString::fromLatin1(QELMessagesView::kWhatsAppBundleId));
    device->StopAppsService();
    return present;
}

} // namespace

// What the load's worker hands to the main thread, in one piece.
struct QELMessagesView::LoadResult {
    QStringList headers;
    Groups groups;
    // The readers, in the order their groups were added: SMS first, then WhatsApp.
    QList<std::shared_ptr<QELMessagesDBReaderProtocol>> readers;
    // A database is there but could not be read (why, for the log).
    bool unreadable = false;
    // Each source's error is added after the other's, with a leading space before the WhatsApp
    // part; it is trimmed when logged.
    QString error;
    // What the page says of a source that could not be read, and what the
    // readers could not look up (names) though their messages were read.
    QStringList notices;
    // What the failure page names when nothing at all was read.
    QString failedSubject;
    // A database that could not be had at all, in the lookup's words.
    QString lookupFailure;
};

// Builds the form under a notice bar and hides the conversation tree until a load finds
// conversations. Printer choice, the date panel, the app lookup and file opening go through the
// function members set here.
QELMessagesView::QELMessagesView(const QRect& frame, QWidget* parent)
    : QELDeviceDataCategoryContentView(frame, parent)
    , m_ui(std::make_unique<Ui::QELMessages>())
    , m_choosePrinter(choosePrinterWithDialog)
    , m_runPanel(runPanelAsSheet)
    , m_appLookup(whatsAppIsInstalled)
    , m_openFile(HandOver::openWithDesktop)
{
    setObjectName(QStringLiteral("QELMessagesView"));
    auto* form = new QWidget;
    m_ui->setupUi(form);
    m_readNotices = new ReadNoticeBar;
    m_content = ReadNoticeBar::withBarAbove(m_readNotices, form);
    setView(m_content);
    m_model = new QELMessagesConversationModel(this);
    QTreeView* outline = m_ui->outlineViewConversations;
    outline->setModel(m_model);
    outline->setVisible(false);
    outline->setIconSize(QSize(18, 18));
    m_ui->buttonPrint->setText(L("PRINT"));
    m_ui->buttonPrint->setEnabled(false);
    m_ui->buttonSetDateRange->setText(L("SELECTDATES"));
    m_ui->copySelectedConversationsButton->setText(L("COPYCONVERSATIONS"));
    m_ui->labelShowingSelectedDateRange->setText(L("SHOWINGSELECTEDDATERANGE"));
    m_ui->labelShowingSelectedDateRange->setVisible(false);
    m_ui->noMessagesFoundLabel->setText(L("NOMESSAGESFOUND"));
    m_ui->splitter->setStretchFactor(0, 0);
    m_ui->splitter->setStretchFactor(1, 1);
    m_ui->splitter->setSizes({240, 560});
    outline->installEventFilter(this);
    // The handling is queued, so selectionChanged reads the selected rows only once the current
    // change, such as a ClearAndSelect, has been applied in full.
    connect(outline->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        QMetaObject::invokeMethod(
            this, [this] { selectionChanged(); }, Qt::QueuedConnection);
    });
    connect(m_ui->buttonPrint, &QPushButton::clicked, this, &QELMessagesView::buttonPrintClicked);
    connect(m_ui->buttonSetDateRange, &QPushButton::clicked, this,
            &QELMessagesView::buttonSetDateRangeClicked);
    connect(m_ui->copySelectedConversationsButton, &QPushButton::clicked, this,
            &QELMessagesView::copySelectedConversationsButtonClicked);
    QELWebView* web = m_ui->messageDisplayWebView;
    // Printing a page before it has loaded would print an empty one.
    connect(web, &QELWebView::loadFinished, this, [this](bool ok) {
        // Only the page awaited right now counts. A failed load, or the late load of a page
        // already abandoned, changes nothing, and Print stays disabled.
        if (!ok || m_loadingPage.isEmpty()
            || m_ui->messageDisplayWebView->url() != QUrl::fromLocalFile(m_loadingPage))
            return;
        // The page shown before is not needed any more: each showing writes
        // a page of its own, which would otherwise pile up until the program's
        // temporary folder is emptied.
        const QString previous = m_previousPage;
        // The removal runs on a worker so that the main thread does not wait on the file system.
        if (!previous.isEmpty() && previous != m_loadingPage)
            m_workers.start([previous] { QFile::remove(previous); });
        // The new page becomes both shown and previous, so the next finished load removes it.
        m_shownPage = m_loadingPage;
        m_previousPage = m_shownPage;
        m_ui->buttonPrint->setEnabled(true);
        emit conversationPageShown(m_shownPage);
    });
    connect(web, &QELWebView::linkClicked, this, [this](const QUrl& url) { openClickedLink(url); });
    // The printer is released after the outcome is reported, and only then does buttonPrintClicked
    // accept another print.
    connect(web, &QELWebView::printFinished, this, [this](bool ok) {
        if (m_printer)
            PrintToFile::ended(*m_printer, ok, m_ui->messageDisplayWebView->printFailure(),
                               delegate());
        m_printer.reset();
    });
    // The view starts on the loading page until the load completes.
    showPage(m_ui->loadConversationView);
}

// Raising the production number makes every queued callback and waiting worker see itself as
// stale. The search and the page generator are cancelled before the workers are joined, and the
// load worker, which captures this view, is joined last.
QELMessagesView::~QELMessagesView()
{
    ++m_production;
    if (m_searchCancel)
        *m_searchCancel = true;
    if (_htmlGenerator)
        _htmlGenerator->cancel();
    m_workers.stopAndJoinAll();
    // The load's worker hands its result to this view.
    joinWorkerLoads();
}

// The order of sources is an explicit file source, then a folder source over viewDataPath, then
// the device backup. The answer may be null.
std::shared_ptr<BackupFileSource> QELMessagesView::attachmentSource() const
{
    if (m_fileSource)
        return m_fileSource;
    if (!viewDataPath().isEmpty())
        return std::make_shared<FolderBackupFileSource>(viewDataPath());
    return deviceBackup();
}

// The iOS version is read once, while it is still 0. The worker fills a shared LoadResult, and the
// completion is queued to the main thread.
void QELMessagesView::loadData()
{
    QELDeviceDataCategoryContentView::loadData();
    if (m_iOSVersion == 0 && deviceInterface())
        m_iOSVersion =
            QELDeviceInterface::majorVersionOf(deviceInterface()->deviceInformation().iOSVersion());
    const std::shared_ptr<BackupFileSource> source = attachmentSource();
    auto result = std::make_shared<LoadResult>();
    startWorkerLoad([this, result, source, lookup = m_appLookup, device = deviceInterface()] {
        _workerLoad(result, source, lookup, device);
        QMetaObject::invokeMethod(
            this, [this, result] { _workerLoadComplete(result); }, Qt::QueuedConnection);
    });
}

// Reads sms.db, then WhatsApp's databases, into the result. With a null source the result stays
// empty, and the completion shows the no-messages page.
void QELMessagesView::_workerLoad(const std::shared_ptr<LoadResult>& result,
                                  const std::shared_ptr<BackupFileSource>& source,
                                  const AppLookup& lookup, QELDeviceInterface* device)
{
    if (!source)
        return;
    // A null reader means either no sms.db in the backup or a lookup that failed, which
    // lookupFailure tells apart.
    std::shared_ptr<QELMessagesDbReader> sms = QELMessagesDbReader::makeReader(*source);
    if (!sms) {
        // No sms.db is no messages only when the backup does not hold it.
        const QString failure = source->lookupFailure();
        // An empty reason means the backup lacks sms.db: no notice, and the load is not marked
        // unreadable.
        if (!failure.isEmpty()) {
            result->unreadable = true;
            result->error = QStringLiteral("sms.db: ") + failure;
            result->lookupFailure = failure;
            result->notices << L("SMSCOULDNOTBEREAD").arg(failure);
        }
    }
    if (sms && sms->loadMessages()) {
        QString error;
        QList<QELMessagesConversation> conversations;
        // The list is read only once the database opens; a failure at either step fills the error.
        if (sms->canOpenDatabase(&error))
            conversations = sms->readConversationList(&error);
        // The SMS group is added only when the whole list was read. Otherwise the failure is noted
        // with its cause.
        if (error.isEmpty()) {
            result->headers << MessagesListRules::kSmsGroup;
            result->groups.insert(MessagesListRules::kSmsGroup,
                                  MessagesListRules::sortedByTitle(conversations));
            result->readers << sms;
        } else {
            result->unreadable = true;
            result->error = QStringLiteral("sms.db: ") + error;
            result->failedSubject = L("READSUBJECTMESSAGES");
            result->notices << L("SMSCOULDNOTBEREAD")
                                   .arg(ReadProblemText::cause(L("READSUBJECTMESSAGES"), error));
        }
        // The names its address book could not give, its region, and what
        // else the reader left out, said whether or not the messages were read.
        result->notices << sms->warnings();
    }
    // A cancelled load stops between the two sources and keeps what SMS gave.
    if (isLoadCancelled())
        return;
    // An exception from the WhatsApp part is logged and dropped, so the SMS result is still
    // delivered.
    try {
        QString chats;
        QString contacts;
        // A chats database that could not be had is said, never taken for none.
        QString failure;
        // With WhatsApp installed, the older location under Documents in the app domain is tried
        // first, then the root of the shared domain.
        if (lookup && lookup(device)) {
            chats = source->GetPathForDeviceFileNameInDomain(
                QStringLiteral("Documents/ChatStorage.sqlite"), kWhatsAppDomain);
            failure = source->lookupFailure();
            if (!chats.isEmpty()) {
                contacts = source->GetPathForDeviceFileNameInDomain(
                    QStringLiteral("Documents/Contacts.sqlite"), kWhatsAppDomain);
            } else {
                // Where newer versions keep their databases.
                chats = source->GetPathForDeviceFileNameInDomain(
                    QStringLiteral("ChatStorage.sqlite"), kWhatsAppSharedDomain);
                // The shared domain's reason is kept only when the first lookup gave none.
                if (failure.isEmpty())
                    failure = source->lookupFailure();
                // Contacts are looked up in the shared domain even when its chats database is
                // missing; create answers null in that case anyway.
                contacts = source->GetPathForDeviceFileNameInDomain(
                    QStringLiteral("Contacts.sqlite"), kWhatsAppSharedDomain);
            }
        } else {
            chats = source->GetPathToDataOfType(kWhatsAppChats);
            failure = source->lookupFailure();
            contacts = source->GetPathToDataOfType(kWhatsAppContacts);
        }
        // A missing chats path with a reason counts as unreadable. A missing path without one
        // means there is no WhatsApp, and no notice is given.
        if (chats.isEmpty() && !failure.isEmpty()) {
            result->unreadable = true;
            result->error += QStringLiteral(" ChatStorage.sqlite: ") + failure;
            // The first lookup reason is kept, so one from sms.db takes precedence.
            if (result->lookupFailure.isEmpty())
                result->lookupFailure = failure;
            result->notices << L("WHATSAPPCOULDNOTBEREAD").arg(failure);
        }
        // Null unless a chat database exists at the chats path, so an empty path adds no WhatsApp
        // group.
        std::shared_ptr<QELMessagesWhatsAppDbReader> whatsApp =
            QELMessagesWhatsAppDbReader::create(chats, contacts);
        if (whatsApp && whatsApp->loadMessages()) {
            QString error;
            QList<QELMessagesConversation> list;
            // A list that could not be read whole is said, never shown as none.
            if (whatsApp->canOpenDatabase(&error))
                list = whatsApp->readConversationList(&error);
            // The WhatsApp group follows the SMS group, and its reader's warnings become notices.
            if (error.isEmpty()) {
                result->groups.insert(MessagesListRules::kWhatsAppGroup,
                                      MessagesListRules::sortedByTitle(list));
                result->headers << MessagesListRules::kWhatsAppGroup;
                result->readers << whatsApp;
                result->notices << whatsApp->warnings();
            } else {
                result->unreadable = true;
                result->error += QStringLiteral(" ChatStorage.sqlite: ") + error;
                // The failure page's subject stays SMS when SMS already failed.
                if (result->failedSubject.isEmpty())
                    result->failedSubject = L("READSUBJECTWHATSAPP");
                result->notices << L("WHATSAPPCOULDNOTBEREAD")
                                       .arg(
                                           ReadProblemText::cause(L("READSUBJECTWHATSAPP"), error));
            }
        }
    } catch (const std::exception& error) {
        qCWarning(lcOrvane).noquote() << "Error reading Whats App :" << error.what();
    }
}

// Runs on the main thread and installs the readers and lists. The old notices and unread parts are
// cleared before any new ones are set.
void QELMessagesView::_workerLoadComplete(const std::shared_ptr<LoadResult>& result)
{
    m_readers = result->readers;
    _outlineViewHeaders = result->headers;
    _originalOutlineViewChildrenForHeaders = result->groups;
    m_readNotices->setNotices({});
    m_unreadParts.clear();
    // Nothing was read and something failed. A lookup failure alone (for example, sms.db could not
    // be had and there is no WhatsApp) uses the lookup's wording; any read failure names its
    // subject.
    if (result->headers.isEmpty() && result->unreadable) {
        if (result->failedSubject.isEmpty() && !result->lookupFailure.isEmpty()) {
            loadDataFailedBecause(result->lookupFailure);
            return;
        }
        loadDataFailed(QStringLiteral("messages: ") + result->error.trimmed(),
                       result->failedSubject);
        return;
    }
    // A copy of what was read says what was not.
    if (result->unreadable) {
        for (const QString& notice : result->notices) {
            // section(...,0,0) takes the localized text before "%1", so only the two
            // could-not-be-read notices are kept for the copy's end report.
            if (notice.startsWith(L("SMSCOULDNOTBEREAD").section(QStringLiteral("%1"), 0, 0))
                || notice.startsWith(
                    L("WHATSAPPCOULDNOTBEREAD").section(QStringLiteral("%1"), 0, 0)))
                m_unreadParts << notice;
        }
    }
    // What was read is shown, with a line for what was not.
    if (result->unreadable)
        qCWarning(lcOrvane).noquote() << "Messages: read in part:" << result->error.trimmed();
    m_readNotices->setNotices(result->notices);
    loadDataComplete();
    m_content->show();
    showGroups(result->groups);
    // Without conversations there is nothing to date, print or copy.
    const bool any = !result->headers.isEmpty();
    m_ui->buttonSetDateRange->setVisible(any);
    m_ui->buttonPrint->setVisible(any);
    m_ui->copySelectedConversationsButton->setVisible(any);
    m_ui->outlineViewConversations->setVisible(any);
    if (!any) {
        m_ui->noMessagesFoundLabel->setText(L("NOMESSAGESFOUND"));
        showPage(m_ui->noMessagesFoundView);
        return;
    }
    showPage(m_ui->messageDisplayWebView);
    // Selecting the first conversation of the first non-empty group displays it through
    // selectionChanged.
    for (int header = 0; header < m_model->rowCount(); ++header) {
        const QModelIndex group = m_model->index(header, 0);
        if (m_model->rowCount(group) > 0) {
            m_ui->outlineViewConversations->selectionModel()->select(
                m_model->index(0, 0, group), QItemSelectionModel::ClearAndSelect);
            break;
        }
    }
}

// While a search filters the list, the shown groups differ from the original ones kept in
// _originalOutlineViewChildrenForHeaders.
void QELMessagesView::showGroups(const Groups& groups)
{
    _outlineViewChildrenForheaders = groups;
    m_model->setGroups(_outlineViewHeaders, groups);
    m_ui->outlineViewConversations->expandAll();
}

void QELMessagesView::showFirstFoundConversation()
{
    // A search that finds something shows it: the pane beside the list would
    // otherwise stay blank until a click.
    for (int group = 0; group < m_model->rowCount(); ++group) {
        const QModelIndex header = m_model->index(group, 0);
        if (m_model->rowCount(header) > 0) {
            m_ui->outlineViewConversations->selectionModel()->setCurrentIndex(
                m_model->index(0, 0, header),
                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            return;
        }
    }
}

void QELMessagesView::showPage(QWidget* page) { m_ui->containerView->setCurrentWidget(page); }

QStringList QELMessagesView::headers() const { return _outlineViewHeaders; }
Groups QELMessagesView::shownGroups() const { return _outlineViewChildrenForheaders; }

// Only a single selected row displays a conversation. A multi-row selection, made for copying,
// leaves the page as it is, and a header row gives no conversation.
void QELMessagesView::selectionChanged()
{
    const QModelIndexList rows = m_ui->outlineViewConversations->selectionModel()->selectedRows();
    if (rows.size() != 1)
        return;
    if (const QELMessagesConversation* conversation = m_model->conversationAt(rows.first()))
        _displayConversation(*conversation);
}

// Generates the page on a worker. The production number drops the results of earlier requests, and
// the producing mutex lets only one page be built at a time.
void QELMessagesView::_displayConversation(const QELMessagesConversation& conversation)
{
    _currentConversation = conversation;
    if (!_htmlGenerator) {
        _htmlGenerator = std::make_shared<QELMessagesHTMLGenerator>();
        _htmlGenerator->setDelegate(this);
        _htmlGenerator->setIOSVersion(m_iOSVersion);
    }
    // The page in the making is not wanted any more.
    _htmlGenerator->cancel();
    // Each request takes a new number. Any worker or callback whose number no longer equals
    // m_production gives up.
    const quint64 production = ++m_production;
    // A range of 0 to 0 shows a busy bar until the generator reports progress.
    m_ui->loadConversationProgressView->setRange(0, 0);
    m_ui->loadConversationProgressView->setValue(0);
    showPage(m_ui->loadConversationView);
    m_ui->buttonPrint->setEnabled(false);
    _abandonLoadingPage();

    // Copies are captured so that the worker never reads members the main thread may change.
    const QList<std::shared_ptr<QELMessagesDBReaderProtocol>> readers = m_readers;
    const std::shared_ptr<QELMessagesHTMLGenerator> generator = _htmlGenerator;
    const std::shared_ptr<std::mutex> producing = m_producing;
    const std::shared_ptr<BackupFileSource> source = attachmentSource();
    const QString folder = viewDataPath();
    const QDateTime start = _startDateRange;
    const QDateTime end = _endDateRange;
    m_workers.start([this, production, conversation, readers, generator, producing, source, folder,
                     start, end] {
        // A worker that waited for the mutex checks its number again and quits when a newer
        // request came in meanwhile.
        std::lock_guard lock(*producing);
        if (production != m_production.load())
            return;
        // A conversation without a reader reads no messages and gets no page, which shows as no
        // messages.
        QELMessagesDBReaderProtocol* reader = conversation.conversationDBReader();
        QString error;
        const QList<QELMessageDetail> messages = reader
            ? reader->readMessages(conversation, start, end, &error)
            : QList<QELMessageDetail>();
        if (production != m_production.load())
            return;
        if (!error.isEmpty()) {
            // Part of a conversation would pass for the whole of it.
            QMetaObject::invokeMethod(
                this,
                [this, production, error] {
                    if (production != m_production.load())
                        return;
                    m_ui->noMessagesFoundLabel->setText(error);
                    showPage(m_ui->noMessagesFoundView);
                    m_ui->buttonPrint->setEnabled(false);
                },
                Qt::QueuedConnection);
            return;
        }
        generator->setStartDate(start);
        generator->setEndDate(end);
        // A non-empty viewDataPath means the page is built from that folder, otherwise from the
        // backup source; only the first page path is used.
        const QStringList pages = !reader ? QStringList()
            : folder.isEmpty() ? generator->generateHTMLForConversationWithMessagesUseDeviceBackup(
                  conversation, messages, source.get())
                               : generator->generateHTMLForConversationWithMessagesUseViewDatapath(
                                   conversation, messages, folder);
        const QString path = pages.value(0);
        // The days the whole conversation spans start the date-range sheet.
        QDateTime first, last;
        // The bounds are taken only when no range is set, so they cover the whole conversation.
        // For messages at times 5, 2 and 9, first becomes 2 and last becomes 9; invalid times are
        // skipped.
        if (!start.isValid() && !end.isValid()) {
            for (const QELMessageDetail& message : messages) {
                const QDateTime at = message.time();
                if (!at.isValid())
                    continue;
                if (!first.isValid() || at < first)
                    first = at;
                if (!last.isValid() || at > last)
                    last = at;
            }
        }
        QMetaObject::invokeMethod(
            this,
            [this, production, path, first, last] {
                // The bounds change only for a current request that found a valid time; otherwise
                // the earlier bounds stay.
                if (production == m_production.load() && first.isValid()) {
                    m_conversationFirst = first;
                    m_conversationLast = last;
                }
                _produceConversationComplete(production, path);
            },
            Qt::QueuedConnection);
    });
}

void QELMessagesView::_produceConversationComplete(quint64 production, const QString& path)
{
    if (production != m_production.load()) {
        // A page finished after a newer one was asked for is never shown.
        if (!path.isEmpty())
            m_workers.start([path] { QFile::remove(path); });
        return;
    }
    // An empty path shows "no messages" and leaves Print disabled.
    if (path.isEmpty()) {
        m_ui->noMessagesFoundLabel->setText(L("NOMESSAGESFOUND"));
        showPage(m_ui->noMessagesFoundView);
        m_ui->buttonPrint->setEnabled(false);
        return;
    }
    // A different page still loading is abandoned before the new one takes its place.
    if (m_loadingPage != path)
        _abandonLoadingPage();
    m_loadingPage = path;
    // Clearing the shown page blocks printing and link opening until loadFinished accepts the new
    // page.
    m_shownPage.clear();
    m_ui->messageDisplayWebView->loadFile(path);
    showPage(m_ui->messageDisplayWebView);
}

void QELMessagesView::_abandonLoadingPage()
{
    // A page that was still loading when another was asked for is never
    // shown: it goes, as a shown page goes when the next one has loaded.
    const QString abandoned = std::exchange(m_loadingPage, QString());
    // The previous and shown pages are left alone, because loadFinished removes them in turn.
    if (!abandoned.isEmpty() && abandoned != m_previousPage && abandoned != m_shownPage)
        m_workers.start([abandoned] { QFile::remove(abandoned); });
}

// The progress values are atomics, since this may be called off the main thread. The pending flag
// coalesces a burst of calls into one queued update.
void QELMessagesView::OnHTMLGeneratorProgressOf(double current, double total)
{
    m_progressCurrent = current;
    m_progressTotal = total;
    // A burst of messages makes one update of the bar.
    if (!m_progressPending.exchange(true))
        QMetaObject::invokeMethod(
            this, [this] { _updateLoadHTMLProgressbar(); }, Qt::QueuedConnection);
}

void QELMessagesView::_updateLoadHTMLProgressbar()
{
    // The flag is reset first, so progress arriving later schedules another update; the values
    // read here are the latest ones.
    m_progressPending = false;
    QProgressBar* bar = m_ui->loadConversationProgressView;
    bar->setRange(0, int(m_progressTotal.load()));
    bar->setValue(int(m_progressCurrent.load()));
}

// Opens only a local file that exists inside the shown page's folder. With the page at
// /tmp/x/page.html, /tmp/x/att/a.jpg opens, but /etc/hosts is refused. The answer is true once the
// file is handed over.
bool QELMessagesView::openClickedLink(const QUrl& url)
{
    if (!url.isLocalFile() || m_shownPage.isEmpty())
        return false;
    const QString path = url.toLocalFile();
    if (!SafePath::isInside(QFileInfo(m_shownPage).absolutePath(), path)
        || !QFileInfo(path).isFile())
        return false;
    HandOver::open(m_openFile, QUrl::fromLocalFile(path), this);
    return true;
}

// Filters by title at once, then searches message texts on a worker. The search counter and the
// cancel flag drop any older search.
void QELMessagesView::search(const QString& text)
{
    const quint64 search = ++m_search;
    if (m_searchCancel)
        *m_searchCancel = true;
    m_searchCancel.reset();
    // An empty text restores the full list without changing the selection.
    if (text.isEmpty()) {
        showGroups(_originalOutlineViewChildrenForHeaders);
        emit searchFinished(text);
        return;
    }
    // The page is cleared, since the conversation shown may drop out of the filtered list.
    m_ui->messageDisplayWebView->setHtml(QString());
    m_shownPage.clear();
    _abandonLoadingPage();
    m_ui->buttonPrint->setEnabled(false);
    const QString folded = TextMatch::fold(text);
    Groups byTitle;
    struct Candidate {
        QString header;
        int index;
        QELMessagesConversation conversation;
    };
    QList<Candidate> candidates;
    // Conversations whose titles do not match but that have a reader become candidates, keyed by
    // their header and their index in the original group.
    for (const QString& header : std::as_const(_outlineViewHeaders)) {
        const QList<QELMessagesConversation> all =
            _originalOutlineViewChildrenForHeaders.value(header);
        QList<QELMessagesConversation>& kept = byTitle[header];
        for (int i = 0; i < all.size(); ++i) {
            if (MessagesListRules::titleMatches(all.at(i), folded))
                kept.append(all.at(i));
            else if (all.at(i).conversationDBReader())
                candidates.append({header, i, all.at(i)});
        }
    }
    // Titles at once; message texts once they are read.
    showGroups(byTitle);
    if (candidates.isEmpty()) {
        showFirstFoundConversation();
        emit searchFinished(text);
        return;
    }
    // The cancel flag is shared with the worker and is set by the next search or by the
    // destructor.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_searchCancel = cancel;
    const QList<std::shared_ptr<QELMessagesDBReaderProtocol>> readers = m_readers;
    const QDateTime start = _startDateRange;
    const QDateTime end = _endDateRange;
    m_workers.start([this, search, text, candidates, readers, cancel, start, end] {
        QSet<QString> found;
        for (const Candidate& candidate : candidates) {
            if (cancel->load())
                return;
            QString error;
            const QList<QELMessageDetail> messages =
                candidate.conversation.conversationDBReader()->readMessages(candidate.conversation,
                                                                            start, end, &error);
            // One whose messages could not be read may hold the text: it
            // stays in the list, where its page says why it cannot be shown.
            if (!error.isEmpty()) {
                // The key is the header, a newline and the index in the original group: index 3
                // gives the header followed by "\n3".
                found.insert(candidate.header + QLatin1Char('\n')
                             + QString::number(candidate.index));
                continue;
            }
            for (const QELMessageDetail& message : messages) {
                // The raw text is passed here; how it is compared is up to
                // QELMessageDetail::contains.
                if (message.contains(text)) {
                    found.insert(candidate.header + QLatin1Char('\n')
                                 + QString::number(candidate.index));
                    break;
                }
            }
        }
        if (cancel->load())
            return;
        QMetaObject::invokeMethod(
            this,
            [this, search, text, found] {
                // A newer search has taken over, so this result is dropped.
                if (search != m_search)
                    return;
                const QString folded = TextMatch::fold(text);
                Groups shown;
                // The list is rebuilt from the originals in their original order, so content
                // matches appear in place among the title matches.
                for (const QString& header : std::as_const(_outlineViewHeaders)) {
                    const QList<QELMessagesConversation> all =
                        _originalOutlineViewChildrenForHeaders.value(header);
                    QList<QELMessagesConversation>& kept = shown[header];
                    for (int i = 0; i < all.size(); ++i) {
                        if (MessagesListRules::titleMatches(all.at(i), folded)
                            || found.contains(header + QLatin1Char('\n') + QString::number(i)))
                            kept.append(all.at(i));
                    }
                }
                showGroups(shown);
                showFirstFoundConversation();
                emit searchFinished(text);
            },
            Qt::QueuedConnection);
    });
}

// The panel is created once, parented to this view. It is seeded with the conversation's bounds
// and the current range, and its result is preset to Rejected, so closing it without choosing
// counts as a cancel.
void QELMessagesView::buttonSetDateRangeClicked()
{
    if (!_panelSetDates)
        _panelSetDates = new QELDateSelectPanel(this);
    _panelSetDates->setConversationRange(m_conversationFirst, m_conversationLast);
    _panelSetDates->setDatesEndDate(_startDateRange, _endDateRange);
    _panelSetDates->setResult(QDialog::Rejected);
    m_runPanel(*_panelSetDates);
    // When retired() answers true once the panel returns, nothing more is touched.
    if (retired())
        return;
    _panelSetDates->hide();
    // Cancel, Esc and the window's close keep the range shown.
    if (_panelSetDates->result() != QDialog::Accepted)
        return;
    _startDateRange = _panelSetDates->getStartDate();
    _endDateRange = _panelSetDates->getEndDate();
    // The label is shown when either end of the range is set.
    m_ui->labelShowingSelectedDateRange->setVisible(_startDateRange.isValid()
                                                    || _endDateRange.isValid());
    // The current conversation is shown again with the new range.
    if (_currentConversation)
        _displayConversation(*_currentConversation);
}

void QELMessagesView::buttonPrintClicked()
{
    if (m_printer || m_shownPage.isEmpty())
        return; // the engine is still printing, or nothing is shown
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    PrintToFile::prepare(*printer,
                         _currentConversation ? _currentConversation->title() : QString());
    if (!m_choosePrinter(*printer, this))
        return;
    // m_printer keeps the printer alive until printFinished releases it.
    m_printer = std::move(printer);
    m_ui->messageDisplayWebView->print(m_printer.get());
}

void QELMessagesView::selectAllConversations()
{
    // The conversations only: a group header is a heading, not an item.
    QTreeView* outline = m_ui->outlineViewConversations;
    QItemSelection all;
    for (int group = 0; group < m_model->rowCount(); ++group) {
        const QModelIndex header = m_model->index(group, 0);
        const int children = m_model->rowCount(header);
        // One range per group, from its first child to its last; empty groups add nothing.
        if (children > 0)
            all.select(m_model->index(0, 0, header), m_model->index(children - 1, 0, header));
    }
    outline->selectionModel()->select(
        all, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

bool QELMessagesView::eventFilter(QObject* watched, QEvent* event)
{
    // Intercepts the select-all key on the tree, so that header rows stay unselected; every other
    // event goes to the base class.
    if (watched == m_ui->outlineViewConversations && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->matches(QKeySequence::SelectAll)) {
        selectAllConversations();
        return true;
    }
    return QELDeviceDataCategoryContentView::eventFilter(watched, event);
}

void QELMessagesView::RequestCopy()
{
    // The copy job and its end report are set up once. The report lists unread sources and
    // attachment failures, and the end text depends on which of the two occurred.
    if (!_copyMessages) {
        _copyMessages = std::make_unique<QELCopyMessages>();
        reportCopyJob(
            _copyMessages.get(), L("COPYINGMESSAGES"), [this](const QELCopyOutcome& outcome) {
                // What could not be read was not copied either: never "all".
                QStringList more = m_unreadParts;
                const QString notHad = _copyMessages->attachmentFailure();
                if (!notHad.isEmpty())
                    more << notHad;
                // Nothing missing gives "all". Only attachment failures give the attachments
                // message. Any unread source gives the read-messages message.
                if (more.isEmpty())
                    reportCopyEnd(outcome, L("ALLMESSAGECOPYCOMPLETE"), lastCopyFolder());
                else
                    reportCopyEnd(outcome,
                                  m_unreadParts.isEmpty() ? L("ATTACHMENTSMESSAGECOPYCOMPLETE")
                                                          : L("READMESSAGECOPYCOMPLETE"),
                                  lastCopyFolder(), more.join(QLatin1Char('\n')));
            });
    }
    QList<MessagesListRules::SelectedRow> rows;
    const QModelIndexList selected =
        m_ui->outlineViewConversations->selectionModel()->selectedRows();
    QSet<int> wholeGroups;
    for (const QModelIndex& index : selected) {
        const MessagesListRules::SelectedRow row = m_model->rowOf(index);
        // A row with a negative child index is a group header.
        if (row.child < 0)
            wholeGroups.insert(row.header);
    }
    // A conversation whose group header is selected too is queued with its
    // group, once.
    for (const QModelIndex& index : selected) {
        const MessagesListRules::SelectedRow row = m_model->rowOf(index);
        if (row.child < 0 || !wholeGroups.contains(row.header))
            rows.append(row);
    }
    QVariantList items;
    // copyQueue turns the selected rows into conversations from the groups currently shown, so a
    // filtered list copies only what is shown.
    for (const QELMessagesConversation& conversation :
         MessagesListRules::copyQueue(_outlineViewHeaders, _outlineViewChildrenForheaders, rows))
        items.append(QVariant::fromValue(conversation));
    // When no folder is chosen, nothing is done, and a running copy goes on untouched.
    const QString folder = chooseCopyFolder();
    if (folder.isEmpty())
        return;
    // Cancelled first: a run still going reads none of the new settings.
    _copyMessages->cancelCopy();
    _copyMessages->setDeviceBackup(attachmentSource());
    _copyMessages->setViewDataPath(viewDataPath());
    _copyMessages->setReaders(m_readers);
    _copyMessages->setStartDate(_startDateRange);
    _copyMessages->setEndDate(_endDateRange);
    runCopyJob(_copyMessages.get(), items, folder);
}

void QELMessagesView::RequestCancelCopy() { cancelCopyJobs(); }

// Accessors for the form's widgets.
QTreeView* QELMessagesView::outlineViewConversations() const
{
    return m_ui->outlineViewConversations;
}
QELWebView* QELMessagesView::messageDisplayWebView() const { return m_ui->messageDisplayWebView; }
QStackedWidget* QELMessagesView::containerView() const { return m_ui->containerView; }
QWidget* QELMessagesView::loadConversationView() const { return m_ui->loadConversationView; }
QProgressBar* QELMessagesView::loadConversationProgressView() const
{
    return m_ui->loadConversationProgressView;
}
QWidget* QELMessagesView::noMessagesFoundView() const { return m_ui->noMessagesFoundView; }
QPushButton* QELMessagesView::buttonPrint() const { return m_ui->buttonPrint; }
QLabel* QELMessagesView::labelShowingSelectedDateRange() const
{
    return m_ui->labelShowingSelectedDateRange;
}
