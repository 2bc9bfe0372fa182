// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELVoiceMailView.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include "FolderBackupFileSource.h"
#include "HandOver.h"
#include "Hyperlink.h"
#include "LocalizedStrings.h"
#include "Log.h"
#include "QELCopyEndMessage.h"
#include "QELCopyOutcome.h"
#include "QELCopyVoiceMails.h"
#include "QELDeviceBackup.h"
#include "QELDeviceCategoryContentViewDelegate.h"
#include "QELNothingFoundView.h"
#include "QELPagedView.h"
#include "QELVoiceMailContactListModel.h"
#include "QELVoiceMailDbReader.h"
#include "QELVoiceMailItemListModel.h"
#include "QELVoiceMailUtilities.h"

namespace {

// The link's text on the no-voicemail page. Its address is not part of this text: it comes from
// the string table (VOICEMAILPROVIDERSURL) and is read again when the link is activated.
const QString kProvidersLinkText = QStringLiteral("Click here for a list of mobile providers.");

// Gives each distinct row once, in ascending order. A table selection holds one index per selected
// cell, so one row selected across three columns yields that row only once. For example, indexes
// on rows 2, 0 and 2 give [0, 2].
QList<int> sortedRows(const QModelIndexList& indexes)
{
    QList<int> rows;
    for (const QModelIndex& index : indexes) {
        if (!rows.contains(index.row()))
            rows.append(index.row());
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

} // namespace

// What the load's worker hands to the main thread, in one piece.
struct QELVoiceMailView::LoadResult {
    // Kept by the view after the load, because selecting senders later reads their voicemails
    // through it. It is null when no reader could be made.
    std::shared_ptr<QELVoiceMailDbReader> reader;
    QList<QELVoiceMailContact> contacts;
    // Voicemail id mapped to its local audio copy. An id that is missing has no playable audio, so
    // its item's audioPath stays empty.
    QHash<qint64, QString> audioPaths;
    // The index is there but could not be read (why, for the log).
    bool failed = false;
    QString error;
    // The index could not be had at all, in the lookup's words.
    QString lookupFailure;
    // What the voicemails were read without, said on the page.
    QStringList warnings;
};

// Builds a splitter with the senders list on the left, and on the right the voicemail table above
// a row with Play and Copy. Links open on the desktop unless setUrlOpener supplies another opener.
QELVoiceMailView::QELVoiceMailView(const QRect& frame, QWidget* parent)
    : QELDeviceDataCategoryContentView(frame, parent)
    , m_openUrl(HandOver::openWithDesktop)
{
    setObjectName(QStringLiteral("QELVoiceMailView"));
    m_viewContent = new QWidget;
    m_viewContent->setObjectName(QStringLiteral("viewContent"));
    auto* layout = new QHBoxLayout(m_viewContent);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Horizontal, m_viewContent);
    layout->addWidget(splitter);

    m_contactsModel = new QELVoiceMailContactListModel(this);
    m_contactsTableView = new QListView(splitter);
    m_contactsTableView->setObjectName(QStringLiteral("contactsTableView"));
    m_contactsTableView->setModel(m_contactsModel);
    // Several senders can be selected at once, and their voicemails are listed together in the
    // order the senders were selected (see tableViewSelectionDidChange).
    m_contactsTableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_contactsTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);

    auto* right = new QWidget(splitter);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    m_itemsModel = new QELVoiceMailItemListModel(this);
    m_voiceMailItemsTableView = new QTableView(right);
    m_voiceMailItemsTableView->setObjectName(QStringLiteral("voiceMailItemsTableView"));
    m_voiceMailItemsTableView->setModel(m_itemsModel);
    m_voiceMailItemsTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_voiceMailItemsTableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_voiceMailItemsTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_voiceMailItemsTableView->verticalHeader()->hide();
    m_voiceMailItemsTableView->horizontalHeader()->setStretchLastSection(false);
    // Only the sender column takes spare width; the date and length columns fit their contents.
    m_voiceMailItemsTableView->horizontalHeader()->setSectionResizeMode(
        QELVoiceMailItemListModel::SenderColumn, QHeaderView::Stretch);
    m_voiceMailItemsTableView->horizontalHeader()->setSectionResizeMode(
        QELVoiceMailItemListModel::DateColumn, QHeaderView::ResizeToContents);
    m_voiceMailItemsTableView->horizontalHeader()->setSectionResizeMode(
        QELVoiceMailItemListModel::DurationColumn, QHeaderView::ResizeToContents);
    rightLayout->addWidget(m_voiceMailItemsTableView, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_buttonPlay = new QPushButton(L("PLAYVOICEMAIL"), right);
    m_buttonPlay->setObjectName(QStringLiteral("buttonPlayVoiceMail"));
    m_buttonCopy = new QPushButton(L("COPYVOICEMAIL"), right);
    m_buttonCopy->setObjectName(QStringLiteral("buttonCopyVoiceMail"));
    buttons->addWidget(m_buttonPlay);
    buttons->addWidget(m_buttonCopy);
    rightLayout->addLayout(buttons);

    // The senders list keeps its width when the window grows, and the voicemails get all the extra
    // space. The starting widths are 220 and 580.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({220, 580});
    setView(m_viewContent);

    // A view's selection model is replaced by setModel, so this connection must come after
    // setModel above, or it would listen to a model the view no longer uses.
    connect(m_contactsTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &QELVoiceMailView::tableViewSelectionDidChange);
    connect(m_voiceMailItemsTableView, &QAbstractItemView::doubleClicked, this,
            [this] { _voiceMailItemTableViewRowDoubleClicked(); });
    connect(m_buttonPlay, &QPushButton::clicked, this,
            &QELVoiceMailView::buttonPlayVoiceMailClicked);
    connect(m_buttonCopy, &QPushButton::clicked, this,
            &QELVoiceMailView::buttonCopyVoiceMailClicked);
}

QELVoiceMailView::~QELVoiceMailView()
{
    // The load's worker hands its result to this view; the copy job reports to it.
    joinWorkerLoads();
    // Resetting here, in the body, ends the copy job before any other member or the base class is
    // destroyed.
    m_copyVoiceMails.reset();
}

void QELVoiceMailView::loadData()
{
    // The content stays hidden until _workerLoadComplete decides between the list, the
    // no-voicemail page and a failure.
    m_viewContent->hide();
    QELDeviceDataCategoryContentView::loadData();
    // A folder set as the view's data path takes precedence over the device backup. The source is
    // also kept in m_source for the copy job, and the worker captures its own shared pointer so
    // the source stays alive while the worker runs.
    std::shared_ptr<BackupFileSource> source;
    if (!viewDataPath().isEmpty())
        source = std::make_shared<FolderBackupFileSource>(viewDataPath());
    else
        source = deviceBackup();
    m_source = source;
    startWorkerLoad([this, source] {
        auto result = std::make_shared<LoadResult>();
        if (source) {
            QString error;
            std::shared_ptr<QELVoiceMailDbReader> reader =
                QELVoiceMailDbReader::makeReader(*source, &error, &result->lookupFailure);
            // When there is no source at all, nothing here runs and the result stays empty and not
            // failed, so the empty page is shown.
            if (!reader) {
                // An index that could not be had is said as such (lookupFailure).
                result->failed = result->lookupFailure.isEmpty();
                result->error = QStringLiteral("no store: ") + error;
            } else if (reader->loadVoiceMail()) {
                // Contacts and warnings are filled only after loadVoiceMail succeeds. When it
                // fails, the contacts stay empty.
                result->contacts = reader->getContacts();
                result->warnings = reader->warnings();
                // Audio that could not be copied out is never taken for none.
                int audioNotHad = 0;
                QString audioFailure;
                // The player plays local files in place: the audio is copied now,
                // off the main thread.
                for (const QELVoiceMailContact& contact : std::as_const(result->contacts)) {
                    for (const QELVoiceMailItem& item :
                         reader->getVoiceMailsForSenderId(contact.sender())) {
                        // Cancelling stops the audio copying, but the partial result is still
                        // handed over below.
                        if (isLoadCancelled())
                            break;
                        QString why;
                        const QString audio =
                            QELVoiceMailUtilities::getVoiceMailPathFromIdFromBackUp(
                                item.id, source.get(), &why);
                        // A voicemail whose backup simply has no audio comes back with an empty
                        // path and an empty reason, and it is not counted. Only copies that failed
                        // for a reason are counted. For example, three such failures add one
                        // warning carrying the count 3 and the first reason met.
                        if (!audio.isEmpty()) {
                            result->audioPaths.insert(item.id, audio);
                        } else if (!why.isEmpty()) {
                            ++audioNotHad;
                            if (audioFailure.isEmpty())
                                audioFailure = why;
                        }
                    }
                }
                if (audioNotHad > 0)
                    result->warnings
                        << L("VOICEMAILAUDIONOTHAD").arg(audioNotHad).arg(audioFailure);
            } else if (reader->voiceMailExists()) {
                // The reader could not load, yet the voicemail index exists, so this is a read
                // failure. With no index at all the load counts as empty: there are no contacts
                // and no failure, so the no-voicemail page is shown.
                result->failed = true;
                result->error = reader->lastError();
            }
            result->reader = std::move(reader);
        }
        // The result goes to the main thread as a queued call. The lambda captures this, which is
        // why the destructor joins the worker first.
        QMetaObject::invokeMethod(
            this, [this, result] { _workerLoadComplete(result); }, Qt::QueuedConnection);
    });
}

// Replaces the reader and the audio paths, and clears the selected senders and the listed
// voicemails, before the new contacts arrive. This keeps voicemails from a previous load from
// staying on screen. The checks run in a fixed order: lookup failure first, then read failure,
// then success.
void QELVoiceMailView::_workerLoadComplete(const std::shared_ptr<LoadResult>& result)
{
    _voiceMailDbReader = result->reader;
    m_audioPaths = result->audioPaths;
    m_selectedSenders.clear();
    m_itemsModel->setItems({});
    m_contactsModel->setContacts(result->contacts);
    // This branch applies only when no reader was made and the lookup gave a reason. A reader that
    // failed to load is handled by failed below.
    if (!result->reader && !result->lookupFailure.isEmpty()) {
        loadDataFailedBecause(result->lookupFailure);
        return;
    }
    if (result->failed) {
        loadDataFailed(QStringLiteral("voicemail: ") + result->error, L("READSUBJECTVOICEMAIL"));
        return;
    }
    loadDataComplete();
    showReadWarnings(result->warnings);
    m_viewContent->show();
    // An empty result after a successful load shows the no-voicemail page over the content.
    if (result->contacts.isEmpty()) {
        showNoVoiceMailsFoundView();
        return;
    }
    // When a reload finds voicemails, the empty page shown by an earlier load is taken away.
    if (m_noVoiceMailsFoundView)
        m_noVoiceMailsFoundView->close();
    // As the list opens: the first sender's voicemails are shown.
    m_contactsTableView->selectionModel()->select(m_contactsModel->index(0, 0),
                                                  QItemSelectionModel::ClearAndSelect);
    // The selection made above fires selectionChanged, which runs tableViewSelectionDidChange and
    // fills the voicemail table with the first sender's items.
    m_contactsTableView->setCurrentIndex(m_contactsModel->index(0, 0));
}

void QELVoiceMailView::showNoVoiceMailsFoundView()
{
    // The page and its link are built only once. Later calls just show the existing page again.
    if (!m_noVoiceMailsFoundView) {
        auto* page = new QELNothingFoundView(
            L("NOVOICEMAILSFOUND"), QStringLiteral("noVoiceMailsFoundLabel"), rect(), this);
        m_providersLink = new QLabel;
        m_providersLink->setObjectName(QStringLiteral("textFieldNoVoicemailProviders"));
        m_providersLink->setAlignment(Qt::AlignCenter);
        m_providersLink->setTextFormat(Qt::RichText);
        m_providersLink->setTextInteractionFlags(Qt::LinksAccessibleByMouse
                                                 | Qt::LinksAccessibleByKeyboard);
        // Activation is not handled by Qt's own link opening. It goes through linkActivated to
        // openProvidersLink, which checks the address first.
        m_providersLink->setOpenExternalLinks(false);
        m_providersLink->setText(Hyperlink::hyperlinkFromStringWithURL(
                                     kProvidersLinkText, QUrl(L("VOICEMAILPROVIDERSURL")))
                                     .toHtml());
        page->addBelow(m_providersLink);
        m_noVoiceMailsFoundView = page;
        // The href passed by the signal is ignored. openProvidersLink reads the address from the
        // string table again.
        connect(m_providersLink, &QLabel::linkActivated, this, [this] { openProvidersLink(); });
    }
    m_noVoiceMailsFoundView->setIsOpaque(true);
    m_noVoiceMailsFoundView->addToSuperview(this);
    m_noVoiceMailsFoundView->hideAllOtherSubViews();
    m_noVoiceMailsFoundView->resize();
}

void QELVoiceMailView::openProvidersLink()
{
    // Only the address of our own string table, and only a web page.
    const QUrl url(L("VOICEMAILPROVIDERSURL"));
    // For example, an address with the scheme "file" or "mailto", or one that does not parse,
    // opens nothing.
    if (!url.isValid()
        || (url.scheme() != QStringLiteral("https") && url.scheme() != QStringLiteral("http")))
        return;
    HandOver::open(m_openUrl, url, this);
}

void QELVoiceMailView::search(const QString& text) { (void)text; }

void QELVoiceMailView::tableViewSelectionDidChange(const QItemSelection& selected,
                                                   const QItemSelection& deselected)
{
    // Deselected senders are removed first, then newly selected ones are appended in row order,
    // skipping any already listed. So selecting B and then adding A gives [B, A], and B's
    // voicemails come first. Contacts that share the same sender text count as one sender.
    for (const int row : sortedRows(deselected.indexes()))
        m_selectedSenders.removeAll(m_contactsModel->contactAt(row).sender());
    for (const int row : sortedRows(selected.indexes())) {
        const QString sender = m_contactsModel->contactAt(row).sender();
        if (!m_selectedSenders.contains(sender))
            m_selectedSenders.append(sender);
    }
    // An empty selection leaves the voicemails shown.
    if (m_selectedSenders.isEmpty() || !_voiceMailDbReader)
        return;
    // The list is rebuilt from the reader on every change. Each item's audioPath is filled in from
    // the load's copies, and an item without a copy gets an empty path.
    QList<QELVoiceMailItem> shown;
    for (const QString& sender : std::as_const(m_selectedSenders)) {
        for (QELVoiceMailItem item : _voiceMailDbReader->getVoiceMailsForSenderId(sender)) {
            item.audioPath = m_audioPaths.value(item.id);
            shown.append(item);
        }
    }
    m_itemsModel->setItems(shown);
}

QList<QELVoiceMailContact> QELVoiceMailView::contacts() const
{
    // Copies the model's contacts into a QList, in list order.
    return QList<QELVoiceMailContact>(m_contactsModel->contacts().cbegin(),
                                      m_contactsModel->contacts().cend());
}

QList<QELVoiceMailItem> QELVoiceMailView::voiceMails() const
{
    return QList<QELVoiceMailItem>(m_itemsModel->items().cbegin(), m_itemsModel->items().cend());
}

QList<QELVoiceMailItem> QELVoiceMailView::selectedVoiceMails() const
{
    QList<QELVoiceMailItem> selected;
    // Selected rows are taken in table order, not in the order they were clicked. When nothing is
    // selected, every listed voicemail is used, and an empty table gives an empty list.
    for (const int row : sortedRows(m_voiceMailItemsTableView->selectionModel()->selectedRows()))
        selected.append(m_itemsModel->itemAt(row));
    return selected.isEmpty() ? voiceMails() : selected;
}

QList<TrackDetailPtr> QELVoiceMailView::mediaListForPlayback()
{
    QList<TrackDetailPtr> tracks;
    for (const QELVoiceMailItem& item : selectedVoiceMails()) {
        // Voicemails whose audio was not copied during the load are left out of playback.
        if (item.audioPath.isEmpty())
            continue;
        auto track = std::make_shared<TrackDetail>();
        track->path = item.audioPath;
        track->trackName = L("VOICEMAILFROM");
        track->artist = item.relationshipContact().senderName();
        // The stored duration is in seconds and is converted to milliseconds, so 65 becomes 65000.
        // Without a duration, the track keeps its default.
        if (item.duration)
            track->duration = *item.duration * 1000;
        tracks.append(track);
    }
    return tracks;
}

void QELVoiceMailView::buttonPlayVoiceMailClicked()
{
    // Without a delegate, Play and double-click do nothing.
    if (delegate())
        delegate()->OnMediaSelectionPlayRequested();
}

void QELVoiceMailView::_voiceMailItemTableViewRowDoubleClicked() { buttonPlayVoiceMailClicked(); }

void QELVoiceMailView::RequestCopy()
{
    // The job is created and registered for progress reporting only once. Later requests reuse it.
    if (!m_copyVoiceMails) {
        m_copyVoiceMails = std::make_unique<QELCopyVoiceMails>();
        m_copyVoiceMails->setDeviceInteface(deviceInterface());
        reportCopyJob(m_copyVoiceMails.get(), L("COPYINGVOICEMAIL"), L("ALLVOICEMAILCOPIED"));
    }
    // The source is updated on every request, so a copy always reads from the latest load's
    // backup, even when the job was created for an earlier one.
    m_copyVoiceMails->setDeviceBackUp(m_source);
    const QString folder = chooseCopyFolder();
    // An empty folder means no folder was chosen, and nothing is copied.
    if (folder.isEmpty())
        return;
    QVariantList items;
    for (const QELVoiceMailItem& item : selectedVoiceMails())
        items.append(QVariant::fromValue(item));
    runCopyJob(m_copyVoiceMails.get(), items, folder);
}

// Cancels the copy jobs through the base class. That includes this view's voicemail job, which was
// registered through reportCopyJob.
void QELVoiceMailView::RequestCancelCopy() { cancelCopyJobs(); }
