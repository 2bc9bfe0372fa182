// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELFilesView.h"

#include <QColumnView>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QTreeView>
#include <QVBoxLayout>

#include "FileListBuilder.h"
#include "FileOperations.h"
#include "FileTypeIcons.h"
#include "LocalizedStrings.h"
#include "QELCopyEndMessage.h"
#include "QELCopyFiles.h"
#include "QELCopyOutcome.h"
#include "QELDeviceCategoryContentViewDelegate.h"
#include "QELDeviceInterface.h"
#include "QELFilesModel.h"
#include "QELFilesSheets.h"

namespace {

// Each column draws the pictures at 17 x 18 in rows of one height, and asks
// for its folder's listing as soon as it is made.
class FilesColumnView : public QColumnView {
public:
    using QColumnView::QColumnView;

protected:
    // Each new column asks the model for its folder's listing, so opening a folder starts listing
    // it; a folder already asked for is not listed again.
    QAbstractItemView* createColumn(const QModelIndex& rootIndex) override
    {
        QAbstractItemView* column = QColumnView::createColumn(rootIndex);
        column->setIconSize(FileTypeIcons::kIconSize);
        if (auto* list = qobject_cast<QListView*>(column))
            list->setUniformItemSizes(true);
        if (auto* files = qobject_cast<QELFilesModel*>(model()))
            files->ensureListed(rootIndex);
        return column;
    }
};

// The default chooser held in `m_chooseItems`: an empty list when the dialog is not run or not
// accepted.
QStringList chooseItemsToAdd(QWidget* parent, QELFilesView::AddKind kind)
{
    std::unique_ptr<QFileDialog> dialog = QELFilesView::makeAddDialog(parent, kind);
    if (!QELDeviceCategoryContentView::runDialog(*dialog) || dialog->result() != QDialog::Accepted)
        return {};
    return dialog->selectedFiles();
}

// The given paths, in order, on one line separated by ", "; an empty list gives an empty string.
QString namesLine(const QStringList& paths)
{
    QStringList names;
    for (const QString& path : paths)
        names << path;
    return names.join(QStringLiteral(", "));
}

} // namespace

QELFilesView::QELFilesView(const QRect& frame, QWidget* parent)
    : QELDeviceCategoryContentView(frame, parent)
    , m_browser(new FilesColumnView(this))
    , m_model(new QELFilesModel(this))
    , m_copyButton(new QPushButton(L("COPYTOMAC"), this))
    , m_addButton(new QPushButton(L("ADDTODEVICE"), this))
    , m_newFolderButton(new QPushButton(L("NEWFOLDER"), this))
    , m_deleteButton(new QPushButton(L("DELETE"), this))
    , m_refreshButton(new QPushButton(L("REFRESH"), this))
    , m_newFolderSheet(new QELFilesNewFolderSheet(this))
    , m_deleteSheet(new QELFilesDeleteSheet(this))
    , m_chooseItems(chooseItemsToAdd)
{
    setObjectName(QStringLiteral("QELFilesView"));
    m_browser->setObjectName(QStringLiteral("fileBrowser"));
    // Several items in one column can be chosen; `selectedItems` keeps only those in the column of
    // the current item.
    m_browser->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_browser->setIconSize(FileTypeIcons::kIconSize);
    m_browser->setModel(m_model);
    m_deleteButton->setObjectName(QStringLiteral("deleteButton"));

    auto* top = new QWidget(this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_copyButton);
    buttons->addWidget(m_addButton);
    buttons->addWidget(m_newFolderButton);
    buttons->addWidget(m_deleteButton);
    buttons->addStretch(1);
    buttons->addWidget(m_refreshButton);
    auto* layout = new QVBoxLayout(top);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(m_browser, 1);
    layout->addLayout(buttons);
    setView(top);

    connect(m_copyButton, &QPushButton::clicked, this, [this] { buttonCopySelectionClicked(); });
    // A folder dialog refuses a file and a file dialog a folder: one entry each.
    auto* addMenu = new QMenu(m_addButton);
    addMenu->setObjectName(QStringLiteral("addToDeviceMenu"));
    QAction* addFiles = addMenu->addAction(L("ADDFILESTODEVICE"));
    addFiles->setObjectName(QStringLiteral("addFilesToDevice"));
    connect(addFiles, &QAction::triggered, this, [this] { addItemsToDevice(AddKind::Files); });
    QAction* addFolder = addMenu->addAction(L("ADDFOLDERTODEVICE"));
    addFolder->setObjectName(QStringLiteral("addFolderToDevice"));
    connect(addFolder, &QAction::triggered, this, [this] { addItemsToDevice(AddKind::Folder); });
    // With a menu set, clicking the button opens the menu.
    m_addButton->setMenu(addMenu);
    connect(m_newFolderButton, &QPushButton::clicked, this,
            [this] { buttonCreateFolderClicked(); });
    connect(m_deleteButton, &QPushButton::clicked, this,
            [this] { buttonDeleteSelectionClicked(); });
    connect(m_refreshButton, &QPushButton::clicked, this, [this] { buttonRefreshClicked(); });
    // Delete in the browser asks as the Delete button does; nothing goes unasked.
    auto* deleteKey = new QShortcut(QKeySequence::Delete, m_browser);
    deleteKey->setObjectName(QStringLiteral("deleteShortcut"));
    // Fires only while focus is in the browser or one of its columns, not elsewhere in the window.
    deleteKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(deleteKey, &QShortcut::activated, this, [this] { buttonDeleteSelectionClicked(); });
    connect(m_newFolderSheet->okButton(), &QPushButton::clicked, this,
            [this] { newFolderNameOKButtonClicked(); });
    connect(m_newFolderSheet->cancelButton(), &QPushButton::clicked, this,
            [this] { newFolderNameCancelClicked(); });
    connect(m_deleteSheet->okButton(), &QPushButton::clicked, this,
            [this] { confirmDeleteOKButtonClicked(); });
    connect(m_deleteSheet->cancelButton(), &QPushButton::clicked, this,
            [this] { confirmDeleteCancelButtonClicked(); });
}

// The delegate is cleared before the job is deleted, so the job reports nothing to a view being
// destroyed. The device workers are joined afterwards.
QELFilesView::~QELFilesView()
{
    if (m_copyFiles) {
        m_copyFiles->setDelegate(nullptr);
        delete m_copyFiles;
        m_copyFiles = nullptr;
    }
    m_workers.stopAndJoinAll();
}

// With no device, the lister is cleared and the tree falls back to a bare root. With a device, the
// model's workers list folders through `FileListBuilder`, and the root is listed at once.
void QELFilesView::loadDevice(QELDeviceInterface* device)
{
    setDeviceInterface(device);
    if (!device) {
        m_model->setLister({});
        return;
    }
    m_model->setLister([device](const QString& folder) {
        return FileListBuilder::listDeviceFolder(*device, folder);
    });
    m_model->ensureListed(QModelIndex());
}

void QELFilesView::RequestCopy() { buttonCopySelectionClicked(); }

void QELFilesView::RequestCancelCopy() { cancelCopyJobs(); }

// Always refused in this view, with a message.
void QELFilesView::RequestTransfer() { report(L("FILEERROR"), L("TRANSFERNOTVALID")); }

void QELFilesView::search(const QString&) {}

// Only items in the same column as the current item count. With /a/b current and /c also selected,
// only the selected items under /a are returned, and `folder` is "/a".
QModelIndexList QELFilesView::selectedItems(QString* folder) const
{
    const QModelIndex current = m_browser->currentIndex();
    if (!current.isValid())
        return {};
    const QModelIndex parent = current.parent();
    QModelIndexList items;
    for (const QModelIndex& index : m_browser->selectionModel()->selectedIndexes()) {
        if (index.parent() == parent && index.column() == 0)
            items << index;
    }
    if (folder)
        *folder = m_model->pathOf(parent);
    return items;
}

// The current item itself when it is a folder, otherwise its folder. Nothing current gives the
// invalid index, which stands for the root.
QModelIndex QELFilesView::currentFolderIndex() const
{
    const QModelIndex current = m_browser->currentIndex();
    if (!current.isValid())
        return {};
    return m_model->isFolder(current) ? current : current.parent();
}

QString QELFilesView::currentFolder() const { return m_model->pathOf(currentFolderIndex()); }

void QELFilesView::reloadFolder(const QModelIndex& folder)
{
    // `reload` removes only the folder's children, so the persistent index still finds the folder
    // afterwards. Setting it current shows the path down to it again; for the root, which has no
    // index, nothing is set.
    const QPersistentModelIndex keep(folder);
    m_model->reload(folder);
    // The path down to the folder stays shown.
    if (keep.isValid())
        m_browser->setCurrentIndex(keep);
}

// One job is kept for the view's whole life, made on the first copy or put. Its end callback
// reports the outcome, with the skipped count when there is one, and lists the current folder
// afresh.
void QELFilesView::initiateCopyJob()
{
    if (m_copyFiles)
        return;
    m_copyFiles = new QELCopyFiles(this);
    reportCopyJob(m_copyFiles, L("COPYINGFILES"), [this](const QELCopyOutcome& outcome) {
        const quint32 skipped = m_copyFiles ? m_copyFiles->skippedItemCount() : 0;
        reportCopyEnd(outcome, L("ALLFILECOPYINGCOMPLETE"), lastCopyFolder(),
                      skipped > 0 ? Ln("FILESSKIPPED", skipped) : QString());
        // Items put onto the device appear.
        reloadFolder(currentFolderIndex());
    });
    // The device is handed to the job only here, when the job is made.
    m_copyFiles->setDeviceInteface(deviceInterface());
}

void QELFilesView::buttonCopySelectionClicked()
{
    QString folder;
    const QModelIndexList items = selectedItems(&folder);
    // Needs a selection and a device; an empty `destination` from `chooseCopyFolder` means no
    // folder was chosen.
    if (items.isEmpty() || !deviceInterface())
        return;
    const QString destination = chooseCopyFolder();
    if (destination.isEmpty())
        return;
    initiateCopyJob();
    QStringList paths;
    for (const QModelIndex& index : items)
        paths << m_model->pathOf(index);
    // Any run still going is asked to stop before its selection and folders are replaced.
    m_copyFiles->cancelCopy();
    m_copyFiles->setSelection(paths);
    m_copyFiles->setDeviceSourceDirectory(folder);
    m_copyFiles->setBaseCopyPath(destination);
    m_copyFiles->startCopy();
}

// The dialog starts in the folder last remembered under "AddToDevice", falling back to the home
// folder. Folder mode shows folders only and selects one, file mode selects one or more existing
// files, and both are read-only.
std::unique_ptr<QFileDialog> QELFilesView::makeAddDialog(QWidget* parent, AddKind kind)
{
    const bool folder = kind == AddKind::Folder;
    auto dialog = std::make_unique<QFileDialog>(
        parent, folder ? L("CHOOSEFOLDERTOADD") : L("CHOOSEFILESTOADD"),
        startFolderForCopy(QStringLiteral("AddToDevice"), QStandardPaths::HomeLocation));
    dialog->setObjectName(QStringLiteral("addToDeviceDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(folder ? QFileDialog::Directory : QFileDialog::ExistingFiles);
    dialog->setOption(QFileDialog::ShowDirsOnly, folder);
    dialog->setOption(QFileDialog::ReadOnly, true);
    dialog->setLabelText(QFileDialog::Accept, L("SELECT"));
    return dialog;
}

void QELFilesView::addItemToDeviceButtonClicked() { m_addButton->showMenu(); }

void QELFilesView::addItemsToDevice(AddKind kind)
{
    if (!deviceInterface())
        return;
    const QStringList chosen = m_chooseItems ? m_chooseItems(this, kind) : QStringList();
    // The end message has no folder of the computer to show.
    forgetCopyFolder();
    // The folder of the first chosen item is where the next add dialog starts.
    if (!chosen.isEmpty())
        rememberFolderForCopy(QStringLiteral("AddToDevice"),
                              QFileInfo(chosen.constFirst()).absolutePath());
    if (chosen.isEmpty())
        return;
    initiateCopyJob();
    QStringList paths;
    // Made absolute and cleaned, so that the folder holding the first path can serve as the base
    // that each item's path below it is measured from.
    for (const QString& path : chosen)
        paths << QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    m_copyFiles->cancelCopy();
    m_copyFiles->setSelection(paths);
    m_copyFiles->setBaseCopyPath(QFileInfo(paths.constFirst()).absolutePath());
    // Into the folder of the browser's path: when it ends in a file, the
    // folder that holds the file.
    m_copyFiles->startPutToDeviceAtPath(currentFolder());
}

// Needs a device, and the current item must be a folder or nothing, which means the root. The old
// problem is cleared and the name selected so that typing replaces it; `open` shows the sheet
// without blocking.
void QELFilesView::buttonCreateFolderClicked()
{
    const QModelIndex current = m_browser->currentIndex();
    if (!deviceInterface() || (current.isValid() && !m_model->isFolder(current)))
        return;
    m_newFolderSheet->setProblem(QString());
    m_newFolderSheet->nameField()->selectAll();
    m_newFolderSheet->open();
}

// A refused name keeps the sheet open with its problem. Otherwise the folder is taken from the
// current item at this moment, and if that is a file nothing is made.
void QELFilesView::newFolderNameOKButtonClicked()
{
    const QString name = m_newFolderSheet->nameField()->text();
    if (!FileOperations::isAcceptableFolderName(name)) {
        m_newFolderSheet->setProblem(L("NEWFOLDERINVALID"));
        return;
    }
    m_newFolderSheet->hide();
    const QModelIndex current = m_browser->currentIndex();
    if (current.isValid() && !m_model->isFolder(current))
        return;
    const QPersistentModelIndex folder(current);
    const QString path = m_model->pathOf(current);
    // The folder is made on a worker thread; the report and the reload run on the main thread
    // afterwards. If the parent folder's row is gone by then, the persistent index is invalid and
    // `reloadFolder` lists the root instead.
    runOnDevice([this, folder, path, name](QELDeviceInterface& device) -> std::function<void()> {
        QString why;
        const bool made = FileOperations::makeFolder(device, path, name, &why);
        return [this, folder, made, name, why] {
            // The panel tells this folder's end, whatever it said before.
            if (made)
                report(L("NEWFOLDERMADE"), name);
            else
                report(L("NEWFOLDERFAILED"), why.isEmpty() ? name : why);
            reloadFolder(folder);
        };
    });
}

void QELFilesView::newFolderNameCancelClicked() { m_newFolderSheet->hide(); }

void QELFilesView::buttonRefreshClicked()
{
    // With nothing current, the root column is listed afresh.
    const QModelIndex current = m_browser->currentIndex();
    if (!current.isValid()) {
        m_model->reload(QModelIndex());
        return;
    }
    // The selected column and then the last one: the path down to the
    // current item is found again once its column is listed afresh.
    const QString path = m_model->pathOf(current);
    const QString parentPath = m_model->pathOf(current.parent());
    // The connection is held in a shared pointer so the slot can disconnect itself. It ignores
    // other folders' answers and acts once, on the parent's answer, whether that listing succeeded
    // or failed.
    auto restore = std::make_shared<QMetaObject::Connection>();
    *restore = connect(m_model, &QELFilesModel::folderListed, this,
                       [this, restore, path, parentPath](const QString& listed, bool) {
                           if (listed != parentPath)
                               return;
                           disconnect(*restore);
                           // For current /a/b the parent /a is relisted and /a/b is looked up
                           // again. If it is gone, the current item stays at /a, where
                           // `reloadFolder` put it.
                           const QModelIndex again = m_model->indexOfPath(path);
                           if (again.isValid())
                               m_browser->setCurrentIndex(again);
                       });
    reloadFolder(current.parent());
}

void QELFilesView::buttonDeleteSelectionClicked()
{
    QString folder;
    const QModelIndexList items = selectedItems(&folder);
    if (items.isEmpty() || !deviceInterface())
        return;
    QStringList paths;
    for (const QModelIndex& index : items)
        paths << m_model->pathOf(index);
    // Remembered for the reload after the delete; the sheet holds the paths themselves.
    m_deleteFolder = folder;
    m_deleteSheet->setItems(paths);
    m_deleteSheet->open();
}

void QELFilesView::confirmDeleteOKButtonClicked()
{
    // The paths are read back from the sheet, so they are exactly the ones it showed.
    m_deleteSheet->hide();
    const QStringList paths = m_deleteSheet->items();
    if (paths.isEmpty())
        return;
    const QString folder = m_deleteFolder;
    runOnDevice([this, paths, folder](QELDeviceInterface& device) -> std::function<void()> {
        const FileOperations::DeleteOutcome outcome = FileOperations::deleteItems(device, paths);
        return [this, outcome, folder] {
            // The panel tells this delete's end, whatever it said before.
            if (!outcome.refused.isEmpty()) {
                report(L("DELETEREFUSED"), namesLine(outcome.refused));
            } else if (!outcome.failed.isEmpty()) {
                QStringList lines;
                if (!outcome.deleted.isEmpty())
                    lines << Ln("ITEMSDELETED", outcome.deleted.size()) + QLatin1Char('.');
                lines << (outcome.failureReason.isEmpty() ? namesLine(outcome.failed)
                                                          : namesLine(outcome.failed)
                                  + QStringLiteral(": ") + outcome.failureReason);
                report(Ln("DELETEFAILED", outcome.failed.size()), lines.join(QLatin1Char(' ')));
            } else {
                report(Ln("ITEMSDELETED", outcome.deleted.size()), QString());
            }
            // Always: the folder's column is listed afresh, the path to it kept.
            reloadFolder(m_model->indexOfPath(folder));
        };
    });
}

void QELFilesView::confirmDeleteCancelButtonClicked() { m_deleteSheet->hide(); }

// `work` runs on a worker thread with the device and returns a closure that then runs on the main
// thread. `m_pendingChanges` counts the calls whose closure has not run yet, and
// `deviceChangeFinished` follows each closure. With no device nothing runs and nothing is counted.
void QELFilesView::runOnDevice(std::function<std::function<void()>(QELDeviceInterface&)> work)
{
    QELDeviceInterface* device = deviceInterface();
    if (!device)
        return;
    ++m_pendingChanges;
    m_workers.start([this, device, work = std::move(work)] {
        std::function<void()> finish = work(*device);
        // Queued to this object, so `finish` runs on the main thread.
        QMetaObject::invokeMethod(
            this,
            [this, finish = std::move(finish)] {
                --m_pendingChanges;
                finish();
                emit deviceChangeFinished();
            },
            Qt::QueuedConnection);
    });
}

void QELFilesView::report(const QString& top, const QString& bottom)
{
    // With no delegate the report goes nowhere.
    if (QELDeviceCategoryContentViewDelegate* d = delegate())
        d->OnInformationStatusEventBottomLine(top, bottom);
}
