// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELBooksView.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

#include "HandOver.h"
#include "LocalizedStrings.h"
#include "Log.h"
#include "QELBookCollectionViewItem.h"
#include "QELBookViewingCopy.h"
#include "QELBooksFilterModel.h"
#include "QELBooksListModel.h"
#include "QELBooksReader.h"
#include "QELCopyBooks.h"
#include "QELCopyEndMessage.h"
#include "QELCopyOutcome.h"
#include "QELDeviceCategoryContentViewDelegate.h"
#include "QELDeviceInterface.h"
#include "QELTransferBooks.h"
#include "SpinnerIndicator.h"

namespace {


// A page with one centred, wrapped label between two stretches; the label's object name is the
// page's name plus "Label". The constructor relies on this three-item layout when it inserts its
// button.
QWidget* messagePage(const QString& name, const QString& text, QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setObjectName(name);
    page->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(page);
    auto* label = new QLabel(text, page);
    label->setObjectName(name + QStringLiteral("Label"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addStretch(1);
    layout->addWidget(label);
    layout->addStretch(1);
    return page;
}

} // namespace

// What a load hands to the main thread, in one piece.
struct QELBooksView::LoadResult {
    // False: no books app, or no "/Books".
    bool found = false;
    // The device could not be asked whether the books app is there, and
    // "/Books" could not be read: nothing is known.
    bool notAsked = false;
    // "/Books" could not be read: nothing is known of its books.
    bool failed = false;
    // Moved into the model by _loadingBooksComplete, so it is empty afterwards.
    std::vector<QELBookDetails> books;
};

// Five pages share one vertical layout and showPage keeps exactly one visible. Books flow from the
// model through the search filter into the grid, and the view starts on the loading page until
// loadBooks is called.
QELBooksView::QELBooksView(const QRect& frame, QWidget* parent)
    : QELDeviceCategoryContentView(frame, parent)
    , m_openFile(HandOver::openWithDesktop)
{
    setObjectName(QStringLiteral("QELBooksView"));
    m_container = new QWidget;
    m_container->setObjectName(QStringLiteral("viewContainer"));
    auto* containerLayout = new QVBoxLayout(m_container);
    containerLayout->setContentsMargins(0, 0, 0, 0);

    m_loadingBooksView = new QWidget(m_container);
    m_loadingBooksView->setObjectName(QStringLiteral("loadingBooksView"));
    m_loadingBooksView->setAutoFillBackground(true);
    {
        auto* layout = new QVBoxLayout(m_loadingBooksView);
        auto* label = new QLabel(L("LOADINGBOOKS"), m_loadingBooksView);
        label->setAlignment(Qt::AlignCenter);
        m_loadingBooksProgressIndicator = new SpinnerIndicator(m_loadingBooksView);
        m_loadingBooksProgressIndicator->setObjectName(
            QStringLiteral("loadingBooksProgressIndicator"));
        layout->addStretch(1);
        layout->addWidget(m_loadingBooksProgressIndicator, 0, Qt::AlignHCenter);
        layout->addWidget(label);
        layout->addStretch(1);
    }

    m_booksContentView = new QWidget(m_container);
    m_booksContentView->setObjectName(QStringLiteral("booksContentView"));
    {
        auto* layout = new QVBoxLayout(m_booksContentView);
        auto* bar = new QHBoxLayout;
        m_viewPDFButton = new QPushButton(L("VIEWPDF"), m_booksContentView);
        m_viewPDFButton->setObjectName(QStringLiteral("viewPDFButton"));
        auto* copyToMac = new QPushButton(L("COPYTOMAC"), m_booksContentView);
        copyToMac->setObjectName(QStringLiteral("copyToMacButton"));
        auto* copyToITunes = new QPushButton(L("COPYTOITUNES"), m_booksContentView);
        copyToITunes->setObjectName(QStringLiteral("copyToITunesButton"));
        bar->addWidget(m_viewPDFButton);
        bar->addWidget(copyToMac);
        bar->addWidget(copyToITunes);
        bar->addStretch(1);
        layout->addLayout(bar);
        m_grid = new QListView(m_booksContentView);
        m_grid->setObjectName(QStringLiteral("booksCollectionView"));
        m_grid->setViewMode(QListView::IconMode);
        m_grid->setMovement(QListView::Static);
        m_grid->setResizeMode(QListView::Adjust);
        m_grid->setUniformItemSizes(true);
        m_grid->setSpacing(8);
        m_grid->setWrapping(true);
        m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
        m_grid->setItemDelegate(new QELBookCollectionViewItem(m_grid));
        layout->addWidget(m_grid, 1);
        connect(m_viewPDFButton, &QPushButton::clicked, this, [this] { viewPDFButtonClicked(); });
        connect(copyToMac, &QPushButton::clicked, this, &QELBooksView::copyToMacButtonClicked);
        connect(copyToITunes, &QPushButton::clicked, this,
                &QELBooksView::copyToITunesButtonClicked);
    }

    m_noBooksFoundView =
        messagePage(QStringLiteral("noBooksFoundView"), L("NOBOOKSFOUND"), m_container);
    m_iBooksAppNotFoundView =
        messagePage(QStringLiteral("iBooksAppNotFoundView"), L("BOOKSAPPNOTFOUND"), m_container);

    m_booksAppNotAskedView = messagePage(QStringLiteral("booksAppNotAskedView"),
                                         L("BOOKSAPPNOTASKED"), m_container);
    {
        auto* tryAgain = new QPushButton(L("TRYAGAIN"), m_booksAppNotAskedView);
        tryAgain->setObjectName(QStringLiteral("booksTryAgainButton"));
        // The cast relies on messagePage building a QVBoxLayout. Its items are stretch, label and
        // stretch (count 3), so index 2 puts the button below the label and above the bottom
        // stretch.
        auto* layout = static_cast<QVBoxLayout*>(m_booksAppNotAskedView->layout());
        layout->insertWidget(layout->count() - 1, tryAgain, 0, Qt::AlignHCenter);
        // Clicks during a running load do nothing, since loadBooks returns while m_loading is set.
        connect(tryAgain, &QPushButton::clicked, this, [this] { loadBooks(); });
    }

    for (QWidget* page : {m_loadingBooksView, m_booksContentView, m_noBooksFoundView,
                          m_iBooksAppNotFoundView, m_booksAppNotAskedView})
        containerLayout->addWidget(page);
    setView(m_container);

    // The grid's rows are filter rows; every lookup must go through mapToSource before
    // m_model->bookAt.
    m_model = new QELBooksListModel(this);
    m_filter = new QELBooksFilterModel(this);
    m_filter->setSourceModel(m_model);
    m_grid->setModel(m_filter);
    showPage(m_loadingBooksView);
}

QELBooksView::~QELBooksView()
{
    // Set first so a running readBooks stops at its next book, shortening the join below.
    m_cancelLoad = true;
    // Jobs first: their workers post to this view.
    _copyBooks.reset();
    _transferBooks.reset();
    // Joins the load and PDF workers, whose lambdas capture this.
    m_workers.stopAndJoinAll();
}

void QELBooksView::showPage(QWidget* page)
{
    // Hidden pages take no space in the layout, so the visible page fills the container. A widget
    // outside this set would hide all five.
    for (QWidget* each : {m_loadingBooksView, m_booksContentView, m_noBooksFoundView,
                          m_iBooksAppNotFoundView, m_booksAppNotAskedView})
        each->setVisible(each == page);
    if (page == m_loadingBooksView)
        m_loadingBooksProgressIndicator->startAnimation();
    else
        m_loadingBooksProgressIndicator->stopAnimation();
}

QString QELBooksView::shownPage() const
{
    // isVisibleTo(m_container) answers correctly even while the view itself is hidden; with none
    // of the four pages visible the answer is "loading".
    if (m_booksContentView->isVisibleTo(m_container))
        return QStringLiteral("books");
    if (m_noBooksFoundView->isVisibleTo(m_container))
        return QStringLiteral("noBooks");
    if (m_iBooksAppNotFoundView->isVisibleTo(m_container))
        return QStringLiteral("booksAppNotFound");
    if (m_booksAppNotAskedView->isVisibleTo(m_container))
        return QStringLiteral("booksAppNotAsked");
    return QStringLiteral("loading");
}

// --- Loading -------------------------------------------------------------

void QELBooksView::loadBooks()
{
    // m_loading is read and written only on the main thread, here and in _loadingBooksComplete, so
    // a second request during a load is dropped.
    if (m_loading)
        return;
    m_loading = true;
    showPage(m_loadingBooksView);
    QELDeviceInterface* device = deviceInterface();
    m_workers.reapFinished();
    // When no worker could be started the flag is cleared, so a later call can try again.
    if (!m_workers.start([this, device] { _loadBooksWorkerThread(device); }))
        m_loading = false;
}

void QELBooksView::_loadBooksWorkerThread(QELDeviceInterface* device)
{
    auto result = std::make_shared<LoadResult>();
    // The app check comes first, as the books app keeps the lists; the read
    // itself says "/Books not present" when the folder is missing. A device
    // that could not be asked about the app (its installation service did not
    // start) has its "/Books" read all the same: not knowing is not "no app".
    const std::optional<bool> present =
        device ? QELBooksReader::isBooksAppPresent(*device) : std::optional<bool>(false);
    // Reads when the app is present or unknown. Cases: present true gives failed equal to
    // readFailed; unknown gives notAsked when "/Books" was not found; false reads nothing and
    // leaves found false.
    if (present.value_or(true)) {
        const QELBooksReader::Result read = QELBooksReader::readBooks(*device, &m_cancelLoad);
        result->found = read.booksFolderPresent;
        // Only an unknown answer reaches here with !present true, since a false answer skips this
        // block.
        result->notAsked = !present && !read.booksFolderPresent;
        // Requires a known answer: with the app unknown, a failed read leaves booksFolderPresent
        // false and becomes notAsked instead.
        result->failed = present.has_value() && read.readFailed;
        result->books.assign(read.books.cbegin(), read.books.cend());
    }
    // Queued, so _loadingBooksComplete runs on the view's thread and the result crosses threads
    // only inside the shared pointer.
    QMetaObject::invokeMethod(
        this, [this, result] { _loadingBooksComplete(result); }, Qt::QueuedConnection);
}

void QELBooksView::_loadingBooksComplete(const std::shared_ptr<LoadResult>& result)
{
    m_loading = false;
    m_model->setBooks(std::move(result->books));
    // A read that failed is never shown as a device without books.
    if (auto* text = m_noBooksFoundView->findChild<QLabel*>())
        text->setText(result->failed ? L("CATEGORYCOULDNOTBEREAD") : L("NOBOOKSFOUND"));
    // Order matters: unknown comes before failed, and failed before not found. A found "/Books"
    // with zero books, or every book dropped by the model, shows the no-books page.
    if (result->notAsked)
        showPage(m_booksAppNotAskedView);
    else if (result->failed)
        showPage(m_noBooksFoundView);
    else if (!result->found)
        showPage(m_iBooksAppNotFoundView);
    else if (m_model->rowCount() > 0)
        showPage(m_booksContentView);
    else
        showPage(m_noBooksFoundView);
    emit booksLoaded();
}

// --- Search and selection ------------------------------------------------

void QELBooksView::search(const QString& text) { m_filter->setSearchText(text); }

const std::vector<QELBookDetails>& QELBooksView::booksList() const { return m_model->books(); }

QList<QELBookDetails> QELBooksView::shownBooks() const
{
    QList<QELBookDetails> books;
    // Rows in filter order, so the result matches what the search leaves visible; a row bookAt
    // cannot resolve is skipped.
    for (int row = 0; row < m_filter->rowCount(); ++row) {
        if (const QELBookDetails* book =
                m_model->bookAt(m_filter->mapToSource(m_filter->index(row, 0)).row()))
            books.append(*book);
    }
    return books;
}

QList<QELBookDetails> QELBooksView::selectedBooks() const
{
    QModelIndexList rows = m_grid->selectionModel()->selectedIndexes();
    // selectedIndexes follows selection order, not display order; sorting by filter row hands the
    // books over in grid order.
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QList<QELBookDetails> books;
    for (const QModelIndex& index : rows) {
        if (const QELBookDetails* book = m_model->bookAt(m_filter->mapToSource(index).row()))
            books.append(*book);
    }
    return books;
}

QList<QELBookDetails> QELBooksView::chosenBooks() const
{
    // No selection means every book the current search shows.
    QList<QELBookDetails> books = selectedBooks();
    if (books.isEmpty())
        books = shownBooks();
    // The jobs need names, paths and kinds only; the covers stay with the view.
    for (QELBookDetails& book : books)
        book.setCoverArt({});
    return books;
}

// --- View PDF ------------------------------------------------------------

bool QELBooksView::viewPDFButtonClicked()
{
    // Only the first PDF in grid order is opened; ePubs in the selection are ignored. False means
    // no PDF was selected, there is no device, or no worker started.
    const QList<QELBookDetails> selection = selectedBooks();
    const auto pdf = std::find_if(selection.cbegin(), selection.cend(),
                                  [](const QELBookDetails& book) { return book.isPDFKind(); });
    QELDeviceInterface* device = deviceInterface();
    if (pdf == selection.cend() || !device)
        return false;
    QELBookDetails book = *pdf;
    // The worker lambda captures the book, so clearing the cover keeps the image out of it.
    book.setCoverArt({});
    m_workers.reapFinished();
    return m_workers.start([this, device, book] {
        const QString file = QELBookViewingCopy::copyForViewing(*device, book);
        QMetaObject::invokeMethod(
            this, [this, file] { _pdfCopied(file); }, Qt::QueuedConnection);
    });
}

void QELBooksView::_pdfCopied(const QString& file)
{
    // An empty name means no viewing copy was made: nothing opens, but pdfReady is still emitted,
    // with the empty string.
    if (!file.isEmpty())
        HandOver::open(m_openFile, QUrl::fromLocalFile(file), this);
    emit pdfReady(file);
}

// --- Copies --------------------------------------------------------------

QELCopyBooks* QELBooksView::copyBooksJob()
{
    // Created once and reused, so the end report is registered only at creation. The device is set
    // again on every request.
    if (!_copyBooks) {
        _copyBooks = std::make_unique<QELCopyBooks>();
        reportCopyJob(_copyBooks.get(), L("COPYINGBOOK"),
                      [this, job = _copyBooks.get()](const QELCopyOutcome& outcome) {
                          _allItemsCopied(outcome, job->skippedItemCount(), lastCopyFolder());
                      });
    }
    _copyBooks->setDeviceInteface(deviceInterface());
    return _copyBooks.get();
}

QELTransferBooks* QELBooksView::transferBooksJob()
{
    if (!_transferBooks) {
        _transferBooks = std::make_unique<QELTransferBooks>();
        // A transfer's books are in the library's "Books" folder: the end shows it.
        reportCopyJob(_transferBooks.get(), L("COPYINGBOOK"),
                      [this, job = _transferBooks.get()](const QELCopyOutcome& outcome) {
                          _allItemsCopied(outcome, job->skippedItemCount(), job->lastFolder());
                      });
    }
    _transferBooks->setDeviceInteface(deviceInterface());
    return _transferBooks.get();
}

void QELBooksView::RequestCopy()
{
    // The ePub books go with the PDFs, so that the end names them as left out.
    QVariantList queue;
    // ePubs stay in the queue so the job can count each as left out.
    qint64 ePubs = 0;
    for (const QELBookDetails& book : chosenBooks()) {
        queue.append(QVariant::fromValue(book));
        if (!book.isPDFKind())
            ++ePubs;
    }
    if (queue.isEmpty())
        return;
    // When every chosen book is an ePub nothing could be copied: the user is told, for example "3
    // left out", and no folder is asked for.
    if (ePubs == queue.size()) {
        if (auto* receiver = delegate())
            receiver->OnInformationStatusEventBottomLine(L("NOTHINGCOPIED"),
                                                         Ln("EPUBBOOKSLEFTOUT", ePubs));
        return;
    }
    const QString folder = chooseCopyFolder();
    // Without a folder no job runs.
    if (folder.isEmpty())
        return;
    runCopyJob(copyBooksJob(), queue, folder);
}

void QELBooksView::RequestTransfer()
{
    QVariantList queue;
    // Both kinds go into the transfer. An empty queue still runs, and the job reports its end at
    // once.
    for (const QELBookDetails& book : chosenBooks())
        queue.append(QVariant::fromValue(book));
    QELTransferBooks* job = transferBooksJob();
    forgetCopyFolder();
    runCopyJob(job, queue);
}

void QELBooksView::RequestCancelCopy() { cancelCopyJobs(); }

void QELBooksView::_allItemsCopied(const QELCopyOutcome& outcome, quint32 skipped,
                                   const QString& folder)
{
    // The skipped line is added only when at least one book was skipped.
    reportCopyEnd(outcome, L("ALLBOOKCOPYINGCOMPLETE"), folder,
                  skipped > 0 ? Ln("BOOKSSKIPPED", skipped) : QString());
}
