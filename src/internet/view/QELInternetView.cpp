// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELInternetView.h"

#include <algorithm>

#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "FolderBackupFileSource.h"
#include "HandOver.h"
#include "InternetPreviewPage.h"
#include "LocalizedStrings.h"
#include "Log.h"
#include "QELDeviceBackup.h"
#include "QELSafariBookmarksDbReader.h"
#include "QELWebHistoryReader.h"
#include "SafariBackupData.h"
#include "SafariShortcut.h"
#include "SafariUrlRules.h"
#include "SpinnerIndicator.h"
#include "ui_QELInternetView.h"

// What a load hands to the main thread: the readers and the lists made from
// them, read whole on the worker.
struct QELInternetView::Loaded {
    // The readers and the found, failure and error fields that _workerLoadComplete judges the load
    // by.
    SafariBackupData::Loaded data;
    // Built on the worker so the main thread only swaps it into the history model.
    QList<InternetHistoryModel::Day> days;
    // Built on the worker so the main thread only swaps it into the bookmarks model.
    InternetBookmarksModel::Tree bookmarks;
};

namespace {

// Puts a one-column, read-only tree view for model inside page, filling it through a margin-free
// layout that page owns; the returned view is what the selection handlers are wired to.
QTreeView* makeOutline(QAbstractItemModel* model, const char* name, QWidget* page)
{
    auto* outline = new QTreeView(page);
    outline->setObjectName(QString::fromLatin1(name));
    outline->setModel(model);
    outline->setHeaderHidden(true);
    outline->setUniformRowHeights(true);
    // Several entries can be saved as shortcuts at once.
    outline->setSelectionMode(QAbstractItemView::ExtendedSelection);
    outline->setEditTriggers(QAbstractItemView::NoEditTriggers);
    outline->setIconSize(QSize(16, 16));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(outline);
    return outline;
}

} // namespace

QELInternetView::QELInternetView(const QRect& frame, QWidget* parent)
    : QELDeviceDataCategoryContentView(frame, parent)
    , m_ui(std::make_unique<Ui::QELInternetView>())
{
    setObjectName(QStringLiteral("QELInternetView"));
    auto* top = new QWidget;
    m_ui->setupUi(top);
    setView(top);

    // Both models are made before makeOutline, which needs them to set on the views; parenting
    // them to this keeps them alive as long as the view.
    m_historyModel = new InternetHistoryModel(this);
    m_bookmarksModel = new InternetBookmarksModel(this);
    QWidget* container = m_ui->viewSideBarContentContainter;
    m_pageViewHistory = new QELPagedView(container);
    m_pageViewHistory->setObjectName(QStringLiteral("pageViewHistory"));
    m_pageViewHistory->setIsOpaque(true);
    m_outlineViewHistory = makeOutline(m_historyModel, "outlineViewHistory", m_pageViewHistory);
    m_pageViewBookmarks = new QELPagedView(container);
    m_pageViewBookmarks->setObjectName(QStringLiteral("pageViewBookmarks"));
    m_outlineViewBookmarks =
        makeOutline(m_bookmarksModel, "outlineViewBookmarks", m_pageViewBookmarks);
    // The history is the list first shown.
    m_pageViewHistory->addToSuperview(container);
    m_pageViewHistory->hideAllOtherSubViews();

    // Each button's id is its List value, so idClicked hands segmentedControlListSelectionClicked
    // the list to show.
    m_segments = new QButtonGroup(this);
    m_segments->setExclusive(true);
    m_segments->addButton(m_ui->historySegmentButton, HistoryList);
    m_segments->addButton(m_ui->bookmarksSegmentButton, BookmarksList);
    connect(m_segments, &QButtonGroup::idClicked, this,
            &QELInternetView::segmentedControlListSelectionClicked);

    m_page = new InternetPreviewPage(m_ui->webViewFrame);
    m_page->setObjectName(QStringLiteral("webView"));
    auto* frameLayout = new QVBoxLayout(m_ui->webViewFrame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->addWidget(m_page);

    m_imageViewWaitAnimation = new SpinnerIndicator(m_ui->busyIndicatorHolder);
    m_imageViewWaitAnimation->setObjectName(QStringLiteral("imageViewWaitAnimation"));
    auto* busyLayout = new QHBoxLayout(m_ui->busyIndicatorHolder);
    busyLayout->setContentsMargins(0, 0, 0, 0);
    busyLayout->addWidget(m_imageViewWaitAnimation);
    // Hidden until the preview starts a load.
    m_imageViewWaitAnimation->hide();
    // Shown from the start of a load until it ends, also when it fails.
    connect(m_page, &InternetPreviewPage::loadStarted, this, [this] {
        m_imageViewWaitAnimation->show();
        m_imageViewWaitAnimation->startAnimation();
    });
    connect(m_page, &InternetPreviewPage::loadFinished, this, [this](bool ok) {
        m_imageViewWaitAnimation->stopAnimation();
        m_imageViewWaitAnimation->hide();
        // A page that could not be fetched (no network, a name that is not
        // found, a refused connection) is said, never a white preview.
        if (!ok && !m_previewAddress.isEmpty())
            setStatus(L("PREVIEWCOULDNOTBELOADED").arg(m_previewAddress.toString()));
    });

    // Each view's selection model exists only after makeOutline set its model, so this wiring must
    // come later; each lambda passes its own view so the handler knows which list changed.
    for (QTreeView* outline : {m_outlineViewHistory, m_outlineViewBookmarks}) {
        connect(outline->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this, outline] { outlineViewSelectionDidChange(outline); });
    }
    connect(m_ui->viewInSafariButton, &QPushButton::clicked, this,
            &QELInternetView::viewInSafariButtonClicked);
    connect(m_ui->saveShortcutButton, &QPushButton::clicked, this,
            &QELInternetView::saveShortcutButtonClicked);
    // With nothing selected yet, both buttons start off and the control bar's Copy is withheld.
    updateButtons();
    m_ui->statusLine->hide();
}

// The load and save workers use this; they are joined before any member they reach is destroyed.
QELInternetView::~QELInternetView()
{
    joinWorkerLoads();
    m_saves.stopAndJoinAll();
}

QWidget* QELInternetView::viewSideBarContentContainter() const
{
    return m_ui->viewSideBarContentContainter;
}
QPushButton* QELInternetView::viewInSafariButton() const { return m_ui->viewInSafariButton; }
QPushButton* QELInternetView::saveShortcutButton() const { return m_ui->saveShortcutButton; }
QLabel* QELInternetView::statusLine() const { return m_ui->statusLine; }

void QELInternetView::setPreviewNavigationHook(std::function<void(const QUrl&)> hook)
{
    m_page->setNavigationHook(std::move(hook));
}

// A source set with setFileSource comes first, then a folder at viewDataPath(), then the device
// backup; the result may be null.
std::shared_ptr<BackupFileSource> QELInternetView::fileSource() const
{
    if (m_source)
        return m_source;
    if (!viewDataPath().isEmpty())
        return std::make_shared<FolderBackupFileSource>(viewDataPath());
    return deviceBackup();
}

// The side bar stays hidden until the new lists are in the models, so no stale list is clicked
// during the load.
void QELInternetView::loadData()
{
    m_ui->viewSideBarContentContainter->hide();
    QELDeviceDataCategoryContentView::loadData();
    // Nothing to save until the lists are there.
    setRequestsWithheld(Copy);
    // Each load gets a new number; an answer whose number is no longer current is dropped on
    // arrival.
    const quint64 generation = ++m_loadGeneration;
    std::shared_ptr<BackupFileSource> source = fileSource();
    // The source and zone are captured by value, so the worker reads no member the main thread may
    // change.
    startWorkerLoad([this, generation, source, zone = m_zone] {
        // Without a source nothing is read, but the empty result is still posted, so every load
        // gets an answer.
        auto loaded = std::make_shared<Loaded>();
        if (source) {
            loaded->data = SafariBackupData::load(*source, zone);
            loaded->days = InternetHistoryModel::rowsFrom(*loaded->data.history);
            if (loaded->data.bookmarks)
                loaded->bookmarks = InternetBookmarksModel::nodesFrom(*loaded->data.bookmarks);
        }
        // The queued call runs _workerLoadComplete on this object's thread, the only place the
        // models and widgets are touched.
        QMetaObject::invokeMethod(
            this, [this, generation, loaded] { _workerLoadComplete(generation, loaded); },
            Qt::QueuedConnection);
    });
}

void QELInternetView::_workerLoadComplete(quint64 generation, std::shared_ptr<Loaded> loaded)
{
    // A newer load has started: its answer counts, not this one.
    if (generation != m_loadGeneration)
        return;
    // Each reader error goes to the log as well, whatever the outcome below.
    for (const QString& error : std::as_const(loaded->data.errors))
        qCWarning(lcOrvane).noquote() << "Safari:" << error;
    const SafariBackupData::Loaded& data = loaded->data;
    // A file that could not be had may well be there, and one that could not
    // be read holds what it holds: never "no bookmarks" or "no history".
    QStringList warnings;
    if (!data.bookmarksFailure.isEmpty())
        warnings << L("SAFARIBOOKMARKSNOTREAD").arg(data.bookmarksFailure);
    else if (!data.bookmarksError.isEmpty())
        warnings << L("SAFARIBOOKMARKSNOTREAD").arg(data.bookmarksError);
    if (!data.historyFailure.isEmpty())
        warnings << L("SAFARIHISTORYNOTREAD").arg(data.historyFailure);
    else if (!data.historyError.isEmpty())
        warnings << L("SAFARIHISTORYNOTREAD").arg(data.historyError);
    // A list counts as read only when its file was found and reading it gave no error; a failure
    // means the file was not had.
    const bool bookmarksRead = data.bookmarksFound && data.bookmarksError.isEmpty();
    const bool historyRead = data.historyFound && data.historyError.isEmpty();
    // The load fails only when neither list was read and there is something to say. With neither
    // file found the failure text alone is shown, the bookmarks' first; otherwise every warning,
    // joined by ". ".
    if (!bookmarksRead && !historyRead && !warnings.isEmpty()) {
        if (!data.bookmarksFound && !data.historyFound)
            loadDataFailedBecause(data.bookmarksFailure.isEmpty() ? data.historyFailure
                                                                  : data.bookmarksFailure);
        else
            loadDataFailedBecause(warnings.join(QStringLiteral(". ")));
        return;
    }
    loadDataComplete();
    view()->show();
    // The readers are kept in members until the next load replaces them.
    _bookmarksReader = loaded->data.bookmarks;
    _historyReader = loaded->data.history;
    m_bookmarksModel->setTree(std::move(loaded->bookmarks));
    // Expanded after the reset, which leaves the new tree collapsed, so every entry shows at once.
    m_outlineViewBookmarks->expandAll();
    m_historyModel->setRows(std::move(loaded->days));
    m_outlineViewHistory->expandAll();
    m_ui->viewSideBarContentContainter->show();
    showReadWarnings(warnings);
    updateButtons();
}

// The control bar's copy takes the same path as the save button, panel and all.
void QELInternetView::RequestCopy() { saveShortcutButtonClicked(); }

void QELInternetView::search(const QString&) {}

// Checking the button here keeps the segments right when this is called other than by a click.
void QELInternetView::segmentedControlListSelectionClicked(int segment)
{
    QELPagedView* page = nullptr;
    if (segment == HistoryList)
        page = m_pageViewHistory;
    else if (segment == BookmarksList)
        page = m_pageViewBookmarks;
    else
        return;
    m_visibleList = List(segment);
    if (QAbstractButton* button = m_segments->button(segment))
        button->setChecked(true);
    page->addToSuperview(m_ui->viewSideBarContentContainter);
    page->hideAllOtherSubViews();
    // Each list keeps its own selection, so the buttons follow the list now shown.
    updateButtons();
}

// With several rows selected, only the first of selectedRows() counts.
QModelIndex QELInternetView::_getSelectedOutlineViewItem() const
{
    const QTreeView* outline =
        m_visibleList == BookmarksList ? m_outlineViewBookmarks : m_outlineViewHistory;
    const QModelIndexList selected = outline->selectionModel()->selectedRows();
    return selected.isEmpty() ? QModelIndex() : selected.constFirst();
}

QString QELInternetView::_getSelectedUrlString() const
{
    const QModelIndex index = _getSelectedOutlineViewItem();
    if (m_visibleList == BookmarksList) {
        const QELSafariBookmarkItem* item = m_bookmarksModel->itemAt(index);
        return item && !item->isFolder() ? item->url() : QString();
    }
    const QELSafariHistoryItem* visit = m_historyModel->visitAt(index);
    return visit ? visit->address() : QString();
}

// The buttons are updated first, so an emptied selection also turns them off. The preview follows
// the view that fired, whichever list is shown.
void QELInternetView::outlineViewSelectionDidChange(QTreeView* outline)
{
    updateButtons();
    const QModelIndexList selected = outline->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    QString address;
    if (outline == m_outlineViewBookmarks) {
        const QELSafariBookmarkItem* item = m_bookmarksModel->itemAt(selected.constFirst());
        if (!item || item->isFolder())
            return;
        address = item->url();
    } else {
        const QELSafariHistoryItem* visit = m_historyModel->visitAt(selected.constFirst());
        if (!visit)
            return;
        address = visit->address();
    }
    if (address.isEmpty())
        return;
    // An address webUrl does not accept comes back as an invalid QUrl and is told on the status
    // line, never loaded.
    const QUrl url = SafariUrlRules::webUrl(address);
    if (!url.isValid()) {
        setStatus(tr("Only web pages (http and https) are shown here; this address is not "
                     "one."));
        return;
    }
    setStatus(QString());
    // Remembered before the load so a failed loadFinished can name it; cleared when loadWebAddress
    // refuses the address, so that case is not reported as a failed fetch.
    m_previewAddress = url;
    if (!m_page->loadWebAddress(url))
        m_previewAddress.clear();
}

void QELInternetView::viewInSafariButtonClicked()
{
    const QString address = _getSelectedUrlString();
    if (address.isEmpty())
        return;
    const QUrl url = SafariUrlRules::webUrl(address);
    if (!url.isValid()) {
        setStatus(tr("Only web pages (http and https) are opened in the browser; this address "
                     "is not one."));
        return;
    }
    // A browser that is not there is said, never a click that does nothing.
    if (!HandOver::open(m_openUrl, url, this))
        setStatus(HandOver::failureText(url));
}

QList<QELInternetView::ShortcutEntry> QELInternetView::selectedShortcutEntries() const
{
    const QTreeView* outline =
        m_visibleList == BookmarksList ? m_outlineViewBookmarks : m_outlineViewHistory;
    QModelIndexList rows = outline->selectionModel()->selectedRows();
    // Rows under one parent go by row, others by their parents' rows. Example: a visit at row 0 of
    // day 1 and one at row 3 of day 0 come out with day 0's first.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) {
        return a.parent() == b.parent() ? a.row() < b.row() : a.parent().row() < b.parent().row();
    });
    QList<ShortcutEntry> entries;
    for (const QModelIndex& index : std::as_const(rows)) {
        QString address;
        if (m_visibleList == BookmarksList) {
            const QELSafariBookmarkItem* item = m_bookmarksModel->itemAt(index);
            if (item && !item->isFolder())
                address = item->url();
        } else if (const QELSafariHistoryItem* visit = m_historyModel->visitAt(index)) {
            address = visit->address();
        }
        if (!address.isEmpty())
            entries.append({index.data(Qt::DisplayRole).toString(), address});
    }
    return entries;
}

// Checked before the folder panel so it never opens for nothing, and again after it closes.
void QELInternetView::saveShortcutButtonClicked()
{
    if (selectedShortcutEntries().isEmpty())
        return;
    const QString folder = chooseCopyFolder();
    if (folder.isEmpty())
        return;
    // The panel may have changed the selection or the list: what is selected now counts.
    const QList<ShortcutEntry> entries = selectedShortcutEntries();
    if (entries.isEmpty())
        return;
    QList<SafariShortcut::Entry> shortcuts;
    for (const ShortcutEntry& entry : entries)
        shortcuts.append({entry.title, entry.address});
    setStatus(QString());
    // The files are written on a save worker; folder and entries are captured by value, so the
    // worker reads no member.
    m_saves.start([this, folder, shortcuts] {
        QStringList saved;
        const QELCopyOutcome outcome = SafariShortcut::saveAll(folder, shortcuts, &saved);
        // The result is queued back to this object's thread, where the status panel is touched.
        QMetaObject::invokeMethod(
            this,
            [this, folder, saved, outcome] {
                // Told on the status panel as every copy's end is.
                const QString done = saved.size() == 1
                    ? tr("Saved %1").arg(saved.constFirst())
                    : tr("Saved %1 shortcuts.").arg(saved.size());
                const bool folderUnusable = outcome.firstFailure == CopyFailure::ReadOnlyFolder
                    || outcome.firstFailure == CopyFailure::MissingFolder;
                // The folder goes along only when something was saved; a read-only or missing
                // folder is named in the report.
                reportCopyEnd(outcome, done, saved.isEmpty() ? QString() : folder,
                              folderUnusable
                                  ? tr("The folder: %1").arg(QDir::toNativeSeparators(folder))
                                  : QString());
            },
            Qt::QueuedConnection);
    });
}

void QELInternetView::updateButtons()
{
    // A day, a folder or no selection has no address to open or save.
    const bool hasAddress = !_getSelectedUrlString().isEmpty();
    const bool hasEntries = !selectedShortcutEntries().isEmpty();
    m_ui->viewInSafariButton->setEnabled(hasAddress);
    m_ui->saveShortcutButton->setEnabled(hasEntries);
    // The control bar's copy saves the same entries: it is off while a click
    // would save nothing, never a click without a word.
    setRequestsWithheld(hasEntries && !loadFailed() ? Requests() : Requests(Copy));
}

void QELInternetView::setStatus(const QString& text)
{
    // It names files after device titles.
    m_ui->statusLine->setTextFormat(Qt::PlainText);
    m_ui->statusLine->setText(text);
    // Without a message it takes no room: an empty line under the preview
    // showed as a stray box.
    m_ui->statusLine->setVisible(!text.isEmpty());
}
