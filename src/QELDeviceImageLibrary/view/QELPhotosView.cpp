// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELPhotosView.h"

#include <algorithm>
#include <climits>

#include <QAudioOutput>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMediaPlayer>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

#include "DesktopPicture.h"
#include "FolderPhotoLibraryHost.h"
#include "LocalizedStrings.h"
#include "Log.h"
#include "MediaPreviewCache.h"
#include "PhotoOriginals.h"
#include "PhotoQueue.h"
#include "QELAlbumOutlineModel.h"
#include "QELCopyEndMessage.h"
#include "QELCopyOutcome.h"
#include "QELCopyPhotos.h"
#include "QELDeviceCategoryContentViewDelegate.h"
#include "QELDeviceImageLibraryReader.h"
#include "QELDeviceInterface.h"
#include "QELNSImageView.h"
#include "QELPhotoBrowserDelegate.h"
#include "QELPhotoBrowserModel.h"
#include "QELPhotoThumbnailLoader.h"
#include "QELTransferPhotos.h"
#include "QELTransferPhotosPhotos.h"
#include "ui_QELPhotosView.h"

namespace {

} // namespace

// Builds the page stack from the generated form and wires the album outline and the photo browser
// to their models. It lays out the viewer and the video controls, and connects every button, menu
// action and shortcut. It starts on the loading page.
QELPhotosView::QELPhotosView(const QRect& frame, QWidget* parent)
    : QELDeviceCategoryContentView(frame, parent)
    , m_ui(std::make_unique<Ui::QELPhotosView>())
{
    setObjectName(QStringLiteral("QELPhotosView"));
    auto* content = new QWidget;
    m_ui->setupUi(content);
    setView(content);

    m_outline = new QELAlbumOutlineModel(this);
    m_ui->albumOutlineView->setModel(m_outline);
    // The thumbnail loader is created before the browser model, which takes it; load results later
    // give it the reader.
    m_thumbnails = new QELPhotoThumbnailLoader(this);
    m_browser = new QELPhotoBrowserModel(m_thumbnails, this);
    m_ui->imageBrowserView->setModel(m_browser);
    m_ui->imageBrowserView->setItemDelegate(new QELPhotoBrowserDelegate(this));
    m_ui->imageBrowserView->setGridSize(
        QSize(QELPhotoBrowserDelegate::kCell, QELPhotoBrowserDelegate::kCell));
    m_ui->imageBrowserView->setSpacing(0);
    // The outline pane keeps its width and the browser takes any extra space.
    m_ui->displaySplitter->setStretchFactor(0, 0);
    m_ui->displaySplitter->setStretchFactor(1, 1);
    m_ui->displaySplitter->setSizes({210, 690});

    m_ui->buttonViewPhotos->setText(L("VIEWPHOTOS"));
    m_ui->copyToMacButton->setText(L("COPYTOMAC"));
    m_ui->setDesktopBackgroundButton->setText(L("SETDESKTOPPICTURE"));
    m_ui->viewerDesktopButton->setText(L("SETDESKTOPPICTURE"));
    m_ui->fullSizeImageViewBackButton->setText(L("BACK"));
    m_ui->noPhotosTextField->setText(L("NOPHOTOSFOUND"));
    m_ui->loadingPhotoLibraryProgressTextField->setText(L("READINGMAINPHOTOLIBRARY"));
    // Enabled only while the browser has a selection (imageBrowserSelectionDidChange).
    m_ui->setDesktopBackgroundButton->setEnabled(false);

    // The viewer: the picture, the movie view over it, the loading overlay.
    auto* area = static_cast<QGridLayout*>(m_ui->viewerArea->layout());
    // The picture, the video widget and the loading overlay share grid cell (0,0) and are switched
    // by show and hide. The video controls sit on row 1.
    m_imageView = new QELNSImageView(m_ui->viewerArea);
    m_imageView->setDelegate(this);
    area->addWidget(m_imageView, 0, 0);
    m_qtViewer = new QVideoWidget(m_ui->viewerArea);
    m_qtViewer->setObjectName(QStringLiteral("qtViewer"));
    m_qtViewer->hide();
    area->addWidget(m_qtViewer, 0, 0);
    // A video's own controls under it: play and pause, and where it is.
    m_videoControls = new QWidget(m_ui->viewerArea);
    m_videoControls->setObjectName(QStringLiteral("videoControls"));
    auto* controls = new QHBoxLayout(m_videoControls);
    controls->setContentsMargins(8, 4, 8, 4);
    m_videoPlayPause = new QToolButton(m_videoControls);
    m_videoPlayPause->setObjectName(QStringLiteral("videoPlayPauseButton"));
    m_videoPlayPause->setToolTip(L("PLAYPAUSE"));
    m_videoPosition = new QSlider(Qt::Horizontal, m_videoControls);
    m_videoPosition->setObjectName(QStringLiteral("videoPositionSlider"));
    controls->addWidget(m_videoPlayPause);
    controls->addWidget(m_videoPosition, 1);
    m_videoControls->hide();
    area->addWidget(m_videoControls, 1, 0);
    m_loadingVideoView = new QWidget(m_ui->viewerArea);
    m_loadingVideoView->setObjectName(QStringLiteral("loadingVideoView"));
    auto* overlay = new QVBoxLayout(m_loadingVideoView);
    auto* spinner = new QProgressBar(m_loadingVideoView);
    spinner->setObjectName(QStringLiteral("loadingVideoProgressIndicator"));
    // A 0..0 range makes the bar a busy indicator with no value.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(200);
    overlay->addStretch(1);
    overlay->addWidget(spinner, 0, Qt::AlignHCenter);
    overlay->addStretch(1);
    m_loadingVideoView->hide();
    area->addWidget(m_loadingVideoView, 0, 0);

    m_menuSetDesktopBackground = new QAction(L("SETDESKTOPPICTURE"), this);
    m_menuSetDesktopBackground->setObjectName(QStringLiteral("menuSetDesktopBackground"));
    m_menuCopyToIPhoto = new QAction(L("COPYTOIPHOTO"), this);
    m_menuCopyToIPhoto->setObjectName(QStringLiteral("menuCopyToIPhoto"));
    m_ui->buttonCopyToIPhoto->setText(L("COPYTOIPHOTO"));
    m_ui->buttonCopyToIPhotoMain->setText(L("COPYTOIPHOTO"));
    // The library's kind decides the transfer job and the buttons' titles.
    setPhotoLibraryHost(std::make_shared<FolderPhotoLibraryHost>());
    // Hides every desktop-picture control until the portal check below answers; the menu action it
    // touches is created above.
    setDesktopPictureAvailable(false);

    connect(m_ui->albumOutlineView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &QELPhotosView::outlineViewSelectionDidChange);
    connect(m_ui->imageBrowserView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &QELPhotosView::imageBrowserSelectionDidChange);
    // A double click on a cell opens the viewer at that row.
    connect(
        m_ui->imageBrowserView, &QListView::doubleClicked, this,
        [this](const QModelIndex& index) { imageBrowserCellWasDoubleClickedAtIndex(index.row()); });
    connect(m_ui->albumOutlineView, &QWidget::customContextMenuRequested, this,
            &QELPhotosView::showAlbumMenu);
    connect(m_ui->imageBrowserView, &QWidget::customContextMenuRequested, this,
            &QELPhotosView::showBrowserMenu);
    connect(m_ui->buttonViewPhotos, &QPushButton::clicked, this,
            &QELPhotosView::buttonViewPhotosClicked);
    connect(m_ui->copyToMacButton, &QPushButton::clicked, this,
            &QELPhotosView::copyToMacButtonClicked);
    connect(m_ui->buttonCopyToIPhotoMain, &QPushButton::clicked, this,
            &QELPhotosView::copyToIPhotoButtonClicked);
    connect(m_ui->buttonCopyToIPhoto, &QPushButton::clicked, this,
            &QELPhotosView::copyToIPhotoButtonClicked);
    connect(m_menuCopyToIPhoto, &QAction::triggered, this,
            &QELPhotosView::copyToIPhotoButtonClicked);
    connect(m_ui->setDesktopBackgroundButton, &QPushButton::clicked, this,
            &QELPhotosView::setDesktopBackgroundButtonClicked);
    connect(m_ui->viewerDesktopButton, &QPushButton::clicked, this,
            &QELPhotosView::setDesktopBackgroundButtonClicked);
    connect(m_menuSetDesktopBackground, &QAction::triggered, this,
            &QELPhotosView::setDesktopBackgroundButtonClicked);
    // Space opens the viewer on the photo in focus, as a double click does.
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), m_ui->imageBrowserView);
    // It fires only while the browser itself has focus, so Space typed elsewhere is untouched.
    space->setContext(Qt::WidgetShortcut);
    connect(space, &QShortcut::activated, this, [this] {
        const QModelIndex current = m_ui->imageBrowserView->currentIndex();
        if (current.isValid())
            imageBrowserCellWasDoubleClickedAtIndex(current.row());
    });
    // The arrows page through the viewer, Esc (through the window) leaves it.
    for (const auto& [key, step] : {std::pair{Qt::Key_Left, -1}, std::pair{Qt::Key_Right, 1}}) {
        auto* arrow = new QShortcut(QKeySequence(key), m_ui->photoViewerView);
        // It is active only while focus is inside the viewer page.
        arrow->setContext(Qt::WidgetWithChildrenShortcut);
        // The init-capture copies this iteration's step into the lambda.
        connect(arrow, &QShortcut::activated, this, [this, step = step] {
            if (step < 0)
                buttonFullSizeViewPreviousClicked();
            else
                buttonFullSizeViewNextClicked();
        });
    }
    connect(m_ui->fullSizeImageViewBackButton, &QPushButton::clicked, this,
            &QELPhotosView::buttonFullSizeViewBackClicked);
    connect(m_ui->buttonFullSizeViewPrevious, &QToolButton::clicked, this,
            &QELPhotosView::buttonFullSizeViewPreviousClicked);
    connect(m_ui->buttonFullSizeViewNext, &QToolButton::clicked, this,
            &QELPhotosView::buttonFullSizeViewNextClicked);

    showPage(m_ui->loadingPhotoLibraryView);
    // Whether the session can take a desktop picture is a D-Bus question:
    // asked on a worker, the buttons stay hidden until it says yes.
    m_workers.start([this] {
        const bool available = DesktopPicture::portalAvailable();
        QMetaObject::invokeMethod(
            this, [this, available] { setDesktopPictureAvailable(available); },
            Qt::QueuedConnection);
    });
}

// The copy jobs are cancelled and the workers joined first, so no worker lambda that holds this
// still runs while members are torn down.
QELPhotosView::~QELPhotosView()
{
    if (m_copyPhotos)
        m_copyPhotos->cancelCopy();
    if (m_transferPhotos)
        m_transferPhotos->cancelCopy();
    m_workers.stopAndJoinAll();
    // The player goes before the video widget it draws into.
    if (m_player) {
        m_player->stop();
        // The source is released while the player still exists, so removeVideoPreview can delete
        // the file.
        m_player->setVideoOutput(nullptr);
        removeVideoPreview();
        delete m_player;
        m_player = nullptr;
    }
    // Without a player, this still removes a preview file left behind; otherwise m_videoPath is
    // already empty.
    removeVideoPreview();
    // The workers are joined, so the list no longer changes; these are copies that never reached
    // _loadMovieWorkerComplete.
    std::lock_guard lock(m_previewMutex);
    for (const QString& path : std::as_const(m_pendingPreviews))
        QFile::remove(path);
}

// --- Pages ---

void QELPhotosView::showPage(QWidget* page) { m_ui->photosViewContainer->setCurrentWidget(page); }

// A short name for the current page, compared by escapePressed, desktopPictureImage, queueForJob
// and the copy paths. Any other page counts as "loading".
QString QELPhotosView::shownPage() const
{
    QWidget* page = m_ui->photosViewContainer->currentWidget();
    if (page == m_ui->photosDisplayView)
        return QStringLiteral("display");
    if (page == m_ui->noPhotosAvailableView)
        return QStringLiteral("noPhotos");
    if (page == m_ui->photoViewerView)
        return QStringLiteral("viewer");
    return QStringLiteral("loading");
}

QTreeView* QELPhotosView::albumOutlineView() const { return m_ui->albumOutlineView; }
QListView* QELPhotosView::imageBrowserView() const { return m_ui->imageBrowserView; }
QLabel* QELPhotosView::photoCountTextField() const { return m_ui->photoCountTextField; }
QLabel* QELPhotosView::fullSizeImageViewCounterTextField() const
{
    return m_ui->fullSizeImageViewCounterTextField;
}
QToolButton* QELPhotosView::buttonFullSizeViewPrevious() const
{
    return m_ui->buttonFullSizeViewPrevious;
}
QToolButton* QELPhotosView::buttonFullSizeViewNext() const { return m_ui->buttonFullSizeViewNext; }
QPushButton* QELPhotosView::fullSizeImageViewBackButton() const
{
    return m_ui->fullSizeImageViewBackButton;
}
QPushButton* QELPhotosView::setDesktopBackgroundButton() const
{
    return m_ui->setDesktopBackgroundButton;
}
QPushButton* QELPhotosView::buttonCopyToIPhoto() const { return m_ui->buttonCopyToIPhoto; }
QPushButton* QELPhotosView::buttonCopyToIPhotoMain() const { return m_ui->buttonCopyToIPhotoMain; }
QLabel* QELPhotosView::noPhotosTextField() const { return m_ui->noPhotosTextField; }

// It tracks the overlay's visibility, which _showFullSizeImageForImageAt and
// _loadMovieWorkerComplete set.
bool QELPhotosView::isLoadingVideo() const { return m_loadingVideoView->isVisible(); }

QString QELPhotosView::countText(qint64 count) { return Ln("XPHOTOS", count); }

// For example, (3, 0) gives only the photo count, (0, 2) only the video count, and (3, 2) both
// joined by ", ". (0, 0) gives the photo form with 0.
QString QELPhotosView::countText(qint64 photos, qint64 videos)
{
    if (videos == 0)
        return Ln("XPHOTOS", photos);
    if (photos == 0)
        return Ln("XVIDEOS", videos);
    return Ln("XPHOTOS", photos) + QStringLiteral(", ") + Ln("XVIDEOS", videos);
}

// --- Load ---

void QELPhotosView::loadPhotos()
{
    showPage(m_ui->loadingPhotoLibraryView);
    m_ui->loadingPhotoLibraryProgressTextField->setText(L("READINGMAINPHOTOLIBRARY"));
    m_ui->loadingPhotoLibraryProgressIndicator->setRange(0, 0);
    // Each load takes a new generation. Results and progress reports from an older load compare
    // unequal and are dropped.
    const quint64 generation = ++m_loadGeneration;
    QELDeviceInterface* device = deviceInterface();
    // The factory is copied here, so the worker never reads the member while the GUI thread may
    // change it.
    PhotoLibraryLoad::BinaryReaderFactory binary = m_binaryReader;
    m_workers.start([this, generation, device, binary] {
        // The result is held in a shared_ptr so the queued lambda can carry it across threads.
        auto result = std::make_shared<PhotoLibraryLoad::Result>(
            PhotoLibraryLoad::load(device, this, binary));
        QMetaObject::invokeMethod(
            this, [this, generation, result] { _workerLibraryLoaded(generation, result); },
            Qt::QueuedConnection);
    });
}

// The read's result arrives through the worker's return value in loadPhotos, not through this
// callback.
void QELPhotosView::OnDeviceImageLibraryDatabaseReadComplete(
    const QELDeviceImageLibraryDatabaseReadCompleteArguments& arguments)
{
    (void)arguments;
}

void QELPhotosView::OnDeviceImageLibraryDatabaseReadProgressWithProgressCounterOf(
    const QString& text, qint64 counter, qint64 total)
{
    // The load receives this view as its listener, so this may run on a worker. The generation
    // current now is captured, and the update is marshalled to the view's thread.
    const quint64 generation = m_loadGeneration.load();
    QMetaObject::invokeMethod(
        this,
        [this, generation, text, counter, total] {
            if (generation != m_loadGeneration.load())
                return;
            m_ui->loadingPhotoLibraryProgressTextField->setText(text);
            QProgressBar* bar = m_ui->loadingPhotoLibraryProgressIndicator;
            // For example, counter 5 of total 10 sets the range 0..10 and the value 5. A total
            // above INT_MAX is clamped, and a counter past the total is shown as full. A negative
            // counter or a total of 0 falls back to the busy indicator.
            if (counter >= 0 && total > 0) {
                bar->setRange(0, int(std::min<qint64>(total, INT_MAX)));
                bar->setValue(int(std::min(counter, total)));
            } else {
                bar->setRange(0, 0);
            }
        },
        Qt::QueuedConnection);
}

void QELPhotosView::_workerLibraryLoaded(quint64 generation,
                                         const std::shared_ptr<PhotoLibraryLoad::Result>& result)
{
    // A newer loadPhotos has started, so this result is discarded.
    if (generation != m_loadGeneration.load())
        return;
    // A failed load leaves the previous reader, albums and outline in place.
    if (result->reader) {
        m_reader = result->reader;
        m_albumImages = result->albumImages;
        m_thumbnails->setReader(m_reader);
        m_outline->setOutline(result->headings, result->children);
    }
    QTreeView* outline = m_ui->albumOutlineView;
    outline->expandAll();
    // The first album of the library.
    const QModelIndex first = m_outline->index(0, 0, m_outline->index(0, 0));
    if (first.isValid())
        outline->selectionModel()->select(first, QItemSelectionModel::Select);
    else
        outlineViewSelectionDidChange();
    // A load without a reader or without images shows the empty page. A non-empty error changes
    // its text from "none found" to "could not be read".
    if (result->reader && result->hasImages) {
        showPage(m_ui->photosDisplayView);
        return;
    }
    m_ui->noPhotosTextField->setText(result->error.isEmpty() ? L("NOPHOTOSFOUND")
                                                             : L("CATEGORYCOULDNOTBEREAD"));
    showPage(m_ui->noPhotosAvailableView);
}

// --- Browser ---

void QELPhotosView::outlineViewSelectionDidChange()
{
    // Concatenates the images of every selected album into m_assets, in outline order. m_albumOf
    // maps each image to a folder name for copies. An image in several albums keeps the first
    // album's name, and a whole-library album maps to an empty name.
    const QModelIndexList selected = m_ui->albumOutlineView->selectionModel()->selectedIndexes();
    // The rows in outline order, whatever order they were picked in.
    QList<QPair<QPair<int, int>, const AlbumRecord*>> rows;
    for (const QModelIndex& index : selected)
        if (const AlbumRecord* album = m_outline->albumAt(index))
            rows.append({{index.parent().row(), index.row()}, album});
    // The key is (group row, album row) compared lexicographically: (1,0) sorts after (0,3).
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    // No album selected shows nothing, and leaves nothing to view or copy
    // from the albums shown before.
    m_assets.clear();
    m_albumOf.clear();
    for (const auto& row : rows) {
        // Albums without an id cannot be listed, and without a reader nothing can be read.
        if (!row.second->id || !m_reader)
            continue;
        // The albums as big as the library were listed by the load's worker.
        const auto cached = m_albumImages.constFind(*row.second->id);
        // The load's precomputed list is preferred; other albums are read from the reader
        // synchronously here.
        const QList<ImageDetailPtr> images = cached != m_albumImages.constEnd()
            ? *cached
            : m_reader->getAssetsForAlbumWithId(row.second->id);
        const QString folder = PhotoLibraryLoad::isWholeLibraryAlbum(*m_reader, *row.second)
            ? QString()
            : row.second->title;
        for (const ImageDetailPtr& image : images)
            if (!m_albumOf.contains(image.get()))
                m_albumOf.insert(image.get(), folder);
        // An image that sits in two selected albums appears twice in m_assets and in the browser.
        m_assets += images;
    }
    m_browser->setImages(m_assets, m_reader);
    // Null assets are not counted as videos, so they fall into the photo count below.
    const qint64 videos =
        std::count_if(m_assets.cbegin(), m_assets.cend(), [](const ImageDetailPtr& asset) {
            return asset && PhotoOriginals::isVideo(*asset);
        });
    m_countText = countText(m_assets.size() - videos, videos);
    showCountLine();
    if (m_browser->rowCount() > 1)
        m_ui->imageBrowserView->scrollTo(m_browser->index(1));
    // The browser now shows a new list, so the button waits for imageBrowserSelectionDidChange to
    // see a selection.
    m_ui->setDesktopBackgroundButton->setEnabled(false);
}

void QELPhotosView::imageBrowserSelectionDidChange()
{
    m_ui->setDesktopBackgroundButton->setEnabled(
        !m_ui->imageBrowserView->selectionModel()->selectedIndexes().isEmpty());
    showCountLine();
}

void QELPhotosView::showCountLine()
{
    // The album's count, and how many of them a copy or the viewer would take.
    const qsizetype selected = m_ui->imageBrowserView->selectionModel()->selectedIndexes().size();
    // With nothing selected, only the album's count is shown; otherwise the selected count is
    // appended, for example to the text for 12 photos.
    m_ui->photoCountTextField->setText(
        selected > 0 ? m_countText + Ln("SELECTEDITEMCOUNT", selected) : m_countText);
}

// Fills m_selection for the viewer and the copy jobs. No browser selection means the whole album
// shown. Otherwise the selected rows are taken in ascending row order, whatever order they were
// clicked in. Rows past m_assets are skipped.
void QELPhotosView::_determineImageSelection()
{
    m_selection.clear();
    QModelIndexList selected = m_ui->imageBrowserView->selectionModel()->selectedIndexes();
    if (selected.isEmpty()) {
        m_selection = m_assets;
        return;
    }
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& index : selected)
        if (index.row() < m_assets.size())
            m_selection.append(m_assets[index.row()]);
}

// --- Viewer ---

void QELPhotosView::buttonViewPhotosClicked()
{
    _determineImageSelection();
    // An empty album opens nothing.
    if (m_selection.isEmpty())
        return;
    m_currentSelectionIndex = 0;
    _showFullSizeImageForImageAt(0);
}

void QELPhotosView::buttonFullSizeViewPreviousClicked()
{
    // The previous button is a no-op at the first image; the next one is a no-op at the last.
    if (m_currentSelectionIndex > 0)
        _showFullSizeImageForImageAt(--m_currentSelectionIndex);
}

void QELPhotosView::buttonFullSizeViewNextClicked()
{
    if (m_currentSelectionIndex + 1 < m_selection.size())
        _showFullSizeImageForImageAt(++m_currentSelectionIndex);
}

void QELPhotosView::imageBrowserCellWasDoubleClickedAtIndex(int index)
{
    if (index < 0 || index >= m_browser->rowCount())
        return;
    _determineImageSelection();
    // One photo picked (a double click selects it): the viewer pages through
    // the whole album shown, from that photo.
    if (m_ui->imageBrowserView->selectionModel()->selectedIndexes().size() <= 1) {
        m_selection = m_assets;
        // For example, a double click on row 7 of a 20-photo album opens image 8 of 20, with
        // paging over all 20.
        m_currentSelectionIndex = std::clamp<qint64>(index, 0, m_selection.size() - 1);
        _showFullSizeImageForImageAt(m_currentSelectionIndex);
        return;
    }
    const ImageDetailPtr clicked = m_assets.value(index);
    // The double-clicked cell's place in the selection: the same image may
    // be listed twice, so its row decides, not the image.
    qint64 position = 0;
    const QModelIndexList selected = m_ui->imageBrowserView->selectionModel()->selectedIndexes();
    if (selected.isEmpty()) {
        position = index;
    } else {
        for (const QModelIndex& row : selected)
            if (row.row() < index)
                ++position;
        // If the clicked cell is not selected, the first occurrence of its image in the selection
        // is used, or position 0 if it is absent.
        if (!m_ui->imageBrowserView->selectionModel()->isSelected(m_browser->index(index)))
            position = std::max<qint64>(0, m_selection.indexOf(clicked));
    }
    m_currentSelectionIndex = std::clamp<qint64>(position, 0, m_selection.size() - 1);
    _showFullSizeImageForImageAt(m_currentSelectionIndex);
}

void QELPhotosView::_showFullSizeImageForImageAt(qint64 index)
{
    const qint64 count = m_selection.size();
    // The counter is 1-based: index 0 of 5 shows 1 and 5. Previous is disabled at 0 and next at
    // count - 1.
    m_ui->fullSizeImageViewCounterTextField->setText(
        L("XOFY").arg(quint64(index + 1)).arg(quint64(count)));
    m_ui->buttonFullSizeViewPrevious->setEnabled(index != 0);
    m_ui->buttonFullSizeViewNext->setEnabled(index < count - 1);
    // An index past the selection gives a null detail, so only the counter and buttons change.
    const ImageDetailPtr detail = m_selection.value(index);
    if (!detail)
        return;
    // The back button takes the title of the first selected album, in selection-model order.
    for (const QModelIndex& row : m_ui->albumOutlineView->selectionModel()->selectedIndexes()) {
        if (const AlbumRecord* album = m_outline->albumAt(row)) {
            // A button takes "&" for a shortcut mark: an album "Tom & Jerry" keeps it.
            m_ui->fullSizeImageViewBackButton->setText(
                QString(album->title).replace(QLatin1Char('&'), QStringLiteral("&&")));
            break;
        }
    }
    showPage(m_ui->photoViewerView);
    // Any video still playing is stopped, and the picture view is restored before the new item
    // decides what is shown.
    if (m_player)
        m_player->stop();
    m_qtViewer->hide();
    m_videoControls->hide();
    m_imageView->show();
    // Bumping the generation makes full images and movie copies still in flight for the previous
    // item drop their results.
    const quint64 generation = ++m_viewerGeneration;
    if (PhotoOriginals::isVideo(*detail)) {
        m_loadingVideoView->show();
        m_loadingVideoView->raise();
        _loadMovie(detail);
        return;
    }
    m_loadingVideoView->hide();
    // The thumbnail stands in until the picture has been read.
    const QImage thumbnail = m_thumbnails->thumbnail(detail);
    if (!thumbnail.isNull())
        m_imageView->setImage(thumbnail);
    // The reader is copied so the worker keeps it alive even if a new load replaces m_reader.
    std::shared_ptr<QELDeviceImageLibraryReader> reader = m_reader;
    m_workers.start([this, generation, detail, reader] {
        QImage picture = reader ? reader->getFullImageFromDetail(detail.get()) : QImage();
        QMetaObject::invokeMethod(
            this,
            [this, generation, picture = std::move(picture)] {
                // A result is shown only if the viewer still shows the same item and the read
                // succeeded; otherwise the thumbnail stays.
                if (generation == m_viewerGeneration && !picture.isNull())
                    m_imageView->setImage(picture);
            },
            Qt::QueuedConnection);
    });
}

// Copies the video from the device to a local cache file on a worker, then hands the path to
// _loadMovieWorkerComplete. It reuses the generation that _showFullSizeImageForImageAt just set
// instead of taking a new one.
void QELPhotosView::_loadMovie(const ImageDetailPtr& detail)
{
    const quint64 generation = m_viewerGeneration;
    QELDeviceInterface* device = deviceInterface();
    const QString devicePath = detail->fullImagePath;
    m_workers.start([this, generation, device, devicePath] {
        QString path = mediaPreviewCachePath(devicePath, QStringLiteral("cameracache"));
        if (!path.isEmpty()) {
            // A file left at this cache path from earlier is removed before the copy.
            QFile::remove(path);
            // Known before it exists: a view that goes before the copy is
            // handed over still removes it.
            std::lock_guard lock(m_previewMutex);
            m_pendingPreviews.append(path);
        }
        // A missing device or a failed copy clears the path, which the completion handler reads as
        // "nothing to play". The entry in m_pendingPreviews stays until the completion removes it.
        if (!path.isEmpty()
            && (!device || !device->copyFileFromDeviceAtToLocalPath(devicePath, path)))
            path.clear();
        QMetaObject::invokeMethod(
            this, [this, generation, path] { _loadMovieWorkerComplete(generation, path); },
            Qt::QueuedConnection);
    });
}

void QELPhotosView::_loadMovieWorkerComplete(quint64 generation, const QString& path)
{
    {
        std::lock_guard lock(m_previewMutex);
        // Once the path has arrived on the view's thread, it is owned by m_videoPath or deleted
        // below, so it leaves the pending list.
        m_pendingPreviews.removeAll(path);
    }
    if (generation != m_viewerGeneration) {
        // The viewer moved on while the copy ran.
        if (!path.isEmpty())
            QFile::remove(path);
        return;
    }
    // Any earlier preview file is released and deleted before a new one is taken or the copy is
    // found to have failed.
    m_loadingVideoView->hide();
    removeVideoPreview();
    if (path.isEmpty())
        return;
    m_videoPath = path;
    // The player and its signal connections are created once, so repeated videos do not stack
    // duplicate handlers.
    if (!m_player) {
        m_player = new QMediaPlayer(this);
        m_player->setAudioOutput(new QAudioOutput(m_player));
        m_player->setVideoOutput(m_qtViewer);
        connect(m_videoPlayPause, &QToolButton::clicked, this, [this] {
            if (m_player->playbackState() == QMediaPlayer::PlayingState)
                m_player->pause();
            else
                m_player->play();
        });
        connect(m_player, &QMediaPlayer::playbackStateChanged, this,
                [this](QMediaPlayer::PlaybackState state) {
                    m_videoPlayPause->setIcon(style()->standardIcon(
                        state == QMediaPlayer::PlayingState ? QStyle::SP_MediaPause
                                                            : QStyle::SP_MediaPlay));
                });
        connect(m_player, &QMediaPlayer::durationChanged, this, [this](qint64 ms) {
            // Durations are in milliseconds and are clamped to the slider's int range.
            m_videoPosition->setRange(0, int(std::min<qint64>(ms, INT_MAX)));
        });
        connect(m_player, &QMediaPlayer::positionChanged, this, [this](qint64 ms) {
            // While the user drags the slider, playback does not pull it back.
            if (!m_videoPosition->isSliderDown())
                m_videoPosition->setValue(int(std::min<qint64>(ms, INT_MAX)));
        });
        connect(m_videoPosition, &QSlider::sliderMoved, this,
                [this](int ms) { m_player->setPosition(ms); });
    }
    m_player->setSource(QUrl::fromLocalFile(path));
    m_imageView->hide();
    m_qtViewer->show();
    m_videoPosition->setValue(0);
    // The pause icon is shown up front because play() follows at once.
    m_videoPlayPause->setIcon(style()->standardIcon(QStyle::SP_MediaPause));
    m_videoControls->show();
    m_player->play();
}

// The player drops the file before it is deleted, and the path is cleared so a second call does
// nothing.
void QELPhotosView::removeVideoPreview()
{
    if (m_videoPath.isEmpty())
        return;
    if (m_player)
        m_player->setSource(QUrl());
    QFile::remove(m_videoPath);
    m_videoPath.clear();
}

void QELPhotosView::buttonFullSizeViewBackClicked()
{
    // The generation is bumped so pending image reads and movie copies are dropped when they
    // finish.
    ++m_viewerGeneration;
    showPage(m_ui->photosDisplayView);
    m_loadingVideoView->hide();
    if (m_player)
        m_player->stop();
    removeVideoPreview();
    m_qtViewer->hide();
    m_videoControls->hide();
    m_imageView->show();
    // With the viewer's selection cleared, a later copy recomputes it from the browser.
    m_selection.clear();
}

void QELPhotosView::OnImageViewDoubleClicked() { buttonFullSizeViewBackClicked(); }

// Returns true when Esc was used to leave the viewer, and false on every other page so the caller
// can handle the key.
bool QELPhotosView::escapePressed()
{
    if (shownPage() != QLatin1String("viewer"))
        return false;
    buttonFullSizeViewBackClicked();
    return true;
}

// --- Desktop picture ---

void QELPhotosView::setDesktopPictureAvailable(bool available)
{
    // m_desktopAvailable also gates setDesktopBackgroundButtonClicked, so a hidden control cannot
    // act.
    m_desktopAvailable = available;
    m_ui->setDesktopBackgroundButton->setVisible(available);
    m_ui->viewerDesktopButton->setVisible(available);
    m_menuSetDesktopBackground->setVisible(available);
}

// In the viewer, the image on screen. Otherwise, the lowest selected browser row, or null when
// nothing is selected.
ImageDetailPtr QELPhotosView::desktopPictureImage() const
{
    if (shownPage() == QLatin1String("viewer"))
        return m_selection.value(m_currentSelectionIndex);
    QModelIndexList selected = m_ui->imageBrowserView->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return nullptr;
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    return m_assets.value(selected.first().row());
}

void QELPhotosView::setDesktopBackgroundButtonClicked()
{
    const ImageDetailPtr detail = desktopPictureImage();
    if (!detail || !m_reader || !m_desktopAvailable)
        return;
    std::shared_ptr<QELDeviceImageLibraryReader> reader = m_reader;
    // The worker captures only the detail and the reader, not the view, so it reads nothing that
    // the view's teardown touches. A picture without an imageID is written with 0.
    m_workers.start([detail, reader] {
        QString error;
        const QString path = DesktopPicture::writePicture(
            reader->getFullImageFromDetail(detail.get()), detail->imageID.value_or(0), &error);
        // An empty path from writePicture or a failed setWallpaper is only logged; the user sees
        // no message.
        if (path.isEmpty() || !DesktopPicture::setWallpaper(path, &error))
            qCWarning(lcOrvane) << "the desktop picture was not set:" << error;
    });
}

// --- Copy and transfer ---

QList<ImageDetailPtr> QELPhotosView::queueForJob() const
{
    // In the viewer, a job takes just the image on screen, or nothing if the index is out of
    // range.
    if (shownPage() == QLatin1String("viewer")) {
        const ImageDetailPtr shown = m_selection.value(m_currentSelectionIndex);
        return shown ? QList<ImageDetailPtr>{shown} : QList<ImageDetailPtr>{};
    }
    return m_selection;
}

void QELPhotosView::RequestCopy()
{
    // The copy job and its progress reporting are set up once and reused by later copies.
    if (!m_copyPhotos) {
        m_copyPhotos = std::make_unique<QELCopyPhotos>();
        reportCopyJob(m_copyPhotos.get(), L("COPYINGPHOTOS"), L("ALLPHOTOSCOPIED"));
        m_copyPhotos->setDeviceInteface(deviceInterface());
    }
    // The reader is set on every call because a new load may have replaced it.
    m_copyPhotos->setImageLibraryReader(m_reader);
    const QString folder = chooseCopyFolder();
    // In the viewer the selection is the viewer's own.
    if (shownPage() != QLatin1String("viewer"))
        _determineImageSelection();
    // An empty folder means no destination was chosen, and nothing is copied.
    if (folder.isEmpty())
        return;
    // Each queued image takes its album folder name from m_albumOf.
    runCopyJob(m_copyPhotos.get(), PhotoQueue::itemsOf(queueForJob(), m_albumOf), folder);
}

void QELPhotosView::RequestCancelCopy() { cancelCopyJobs(); }

std::shared_ptr<PhotoLibraryHost> QELPhotosView::photoLibraryHost()
{
    // Without a host, the default folder host is installed, which also updates the buttons.
    if (!m_host)
        setPhotoLibraryHost(std::make_shared<FolderPhotoLibraryHost>());
    return m_host;
}

void QELPhotosView::setPhotoLibraryHost(std::shared_ptr<PhotoLibraryHost> host)
{
    m_host = std::move(host);
    // Only a host of the KeepsOriginals kind switches the titles and the transfer job to the
    // Photos variant; a null host counts as not.
    m_isUsingPhotosApp = m_host && m_host->kind() == PhotoLibraryHost::Kind::KeepsOriginals;
    updateTransferTitles();
}

void QELPhotosView::updateTransferTitles()
{
    const QString title = m_isUsingPhotosApp ? L("COPYTOPHOTOS") : L("COPYTOIPHOTO");
    m_ui->buttonCopyToIPhoto->setText(title);
    m_ui->buttonCopyToIPhotoMain->setText(title);
    m_menuCopyToIPhoto->setText(title);
    // A null or unavailable host hides both transfer buttons and the menu action.
    const bool available = m_host && m_host->available();
    m_ui->buttonCopyToIPhoto->setVisible(available);
    m_ui->buttonCopyToIPhotoMain->setVisible(available);
    m_menuCopyToIPhoto->setVisible(available);
}

void QELPhotosView::copyToIPhotoButtonClicked()
{
    if (!m_transferPhotos) {
        std::shared_ptr<PhotoLibraryHost> host = photoLibraryHost();
        // The kind of job is fixed for the life of the view.
        if (m_isUsingPhotosApp)
            m_transferPhotos = std::make_unique<QELTransferPhotosPhotos>();
        else
            m_transferPhotos = std::make_unique<QELTransferPhotos>();
        // The host, device and delegate are set only when the job is created; later host changes
        // do not reach an existing job.
        m_transferPhotos->setPhotoLibraryHost(host);
        m_transferPhotos->setDeviceInteface(deviceInterface());
        m_transferPhotos->setPhotoTransferDelegate(this);
        reportCopyJob(m_transferPhotos.get(), L("COPYINGPHOTOS"), L("ALLPHOTOSCOPIED"));
    }
    // The reader is set on every call because a new load may have replaced it.
    m_transferPhotos->setImageLibraryReader(m_reader);
    if (shownPage() != QLatin1String("viewer"))
        _determineImageSelection();
    forgetCopyFolder();
    runCopyJob(m_transferPhotos.get(), PhotoQueue::itemsOf(queueForJob(), m_albumOf));
}

void QELPhotosView::menuViewCollectionClicked()
{
    // With the browser selection cleared, _determineImageSelection takes the whole album shown.
    m_ui->imageBrowserView->clearSelection();
    buttonViewPhotosClicked();
}

void QELPhotosView::menuCopyCollectionClicked()
{
    m_ui->imageBrowserView->clearSelection();
    RequestCopy();
}

void QELPhotosView::menuTransferCollectionClicked()
{
    m_ui->imageBrowserView->clearSelection();
    copyToIPhotoButtonClicked();
}

void QELPhotosView::showAlbumMenu(const QPoint& at)
{
    // Only album rows get a menu; group headings and empty space get none.
    if (!m_outline->albumAt(m_ui->albumOutlineView->indexAt(at)))
        return;
    QMenu* menu = contextMenu();
    menu->addAction(L("VIEWCOLLECTION"), this, &QELPhotosView::menuViewCollectionClicked);
    menu->addAction(L("COPYCOLLECTION"), this, &QELPhotosView::menuCopyCollectionClicked);
    // The transfer entry appears only while the host reports that it is available.
    if (m_host && m_host->available())
        menu->addAction(L("TRANSFERCOLLECTION"), this,
                        &QELPhotosView::menuTransferCollectionClicked);
    menu->popup(m_ui->albumOutlineView->viewport()->mapToGlobal(at));
}

void QELPhotosView::showBrowserMenu(const QPoint& at)
{
    QMenu* menu = contextMenu();
    // Setting the desktop picture needs a selected photo, while the other entries work on the
    // whole album when nothing is selected.
    m_menuSetDesktopBackground->setEnabled(
        !m_ui->imageBrowserView->selectionModel()->selectedIndexes().isEmpty());
    menu->addAction(m_menuSetDesktopBackground);
    menu->addAction(m_menuCopyToIPhoto);
    menu->addAction(L("COPYTOMAC"), this, &QELPhotosView::copyToMacButtonClicked);
    menu->popup(m_ui->imageBrowserView->viewport()->mapToGlobal(at));
}

// --- Job events ---

void QELPhotosView::OnImportingToIPhotosStarted()
{
    // The job may report from another thread, so the message is posted to the view's thread and
    // sent only if a delegate is set then.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The import takes a while and reads the copy's cancel: the
            // panel keeps offering it.
            if (delegate())
                delegate()->OnCopyStepEvent(L("PLEASEWAIT"), L("IMPORTINGPHOTOS"));
        },
        Qt::QueuedConnection);
}
