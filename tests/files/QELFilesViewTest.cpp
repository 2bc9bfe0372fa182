// SPDX-License-Identifier: GPL-3.0-or-later
// The file browser's view: its lazy model, icons, sheets and requests, on both
// kinds of device.
#include <functional>
#include <atomic>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QColumnView>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include "FileListBuilder.h"
#include "FileTypeIcons.h"
#include "FilesTestDevice.h"
#include "LocalizedStrings.h"
#include "QELCopyFiles.h"
#include "QELDeviceCategoryContentViewDelegate.h"
#include "QELFilesModel.h"
#include "QELFilesSheets.h"
#include "QELFilesView.h"
#include "QtPrinters.h"
#include "ViewShot.h"
#include "WaitUntil.h"

namespace {

// Records only what the tests check: each status report as "top | bottom" and each copy progress
// report as "title description current/maximum". Every other event is ignored.
class Reports : public QELDeviceCategoryContentViewDelegate {
public:
    void OnProgressEventCurrentValueMaximumValue(const QString&, double, double) override {}
    // The bottom part may be empty, which gives a trailing "| ", as in the copy ends checked
    // below.
    void OnInformationStatusEventBottomLine(const QString& top, const QString& bottom) override
    {
        status << top + " | " + bottom;
    }
    void OnMediaViewChanged() override {}
    void OnMediaSelectionPlayRequested() override {}
    void OnCopyProgressEventWithTitleDescriptionCurrentValueAndMaximumValue(
        const QString& title, const QString& description, int current, int maximum) override
    {
        progress << QStringLiteral("%1 %2 %3/%4").arg(title, description).arg(current).arg(maximum);
    }
    void OnClear() override {}
    void OnAllItemsCopiedEventWithType(int) override {}
    QStringList status;
    QStringList progress;
};

// Collects the display text of column 0 for every row under `parent`, in model order. It returns
// an empty list when the folder has no rows, for example before it has been listed.
QStringList namesIn(const QAbstractItemModel& model, const QModelIndex& parent)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(parent); ++row)
        names << model.index(row, 0, parent).data().toString();
    return names;
}

// The type is matched on the whole name, so "archive.tar.gz" gives the compressed-tar icon and not
// one for ".gz" alone. Names with an unknown suffix, no dot or only a leading dot get no icon
// names, and fileIcon falls back to the plain picture.
TEST(FileTypeIcons, TheTypeComesFromTheWholeNameElseOurPlainPicture)
{
    EXPECT_EQ(FileTypeIcons::iconNamesFor("report.final.pdf").value(0), "application-pdf");
    EXPECT_EQ(FileTypeIcons::iconNamesFor("archive.tar.gz").value(0),
              "application-x-compressed-tar");
    EXPECT_EQ(FileTypeIcons::iconNamesFor("IMG_0001.JPG").value(0), "image-jpeg");
    for (const char* name : {"notes.zzqq9", "no-dot", ".profile"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(FileTypeIcons::iconNamesFor(name).isEmpty());
        // Equal cache keys mean the fallback is the plain icon itself, not a copy drawn again.
        EXPECT_EQ(FileTypeIcons::fileIcon(name).cacheKey(),
                  FileTypeIcons::plainFileIcon().cacheKey());
    }
    EXPECT_FALSE(FileTypeIcons::plainFileIcon().pixmap(FileTypeIcons::kIconSize).isNull());
    EXPECT_EQ(FileTypeIcons::kIconSize, QSize(17, 18));
}

// Each test runs once per device kind. m_device is declared before m_view, so the device is built
// first and destroyed last. SetUp sets the delegate before loadDevice so the first reports reach
// m_reports, then waits until the root column has rows.
class QELFilesViewTest : public ::testing::TestWithParam<DeviceKind> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_device.connect());
        m_view.setDelegate(&m_reports);
        m_view.show();
        m_view.loadDevice(&m_device.device());
        ASSERT_TRUE(waitUntil([this] { return model().rowCount() > 0; }));
    }
    // This dereferences the view's model without a check, so it is only valid after loadDevice.
    QELFilesModel& model() { return *m_view.model(); }
    // Makes `path` current (and selected), opening each folder on the way.
    QModelIndex open(const QString& path)
    {
        QModelIndex index;
        QString sofar;
        for (const QString& name : path.split('/', Qt::SkipEmptyParts)) {
            sofar += "/" + name;
            const QModelIndex parent = index;
            // `parent` is copied before `index` moves on, so the wait tests the folder being
            // walked through and not the item just found.
            EXPECT_TRUE(waitUntil([&] {
                return !model().isListing(parent) && model().indexOfPath(sofar).isValid();
            }));
            index = model().indexOfPath(sofar);
            m_view.fileBrowser()->setCurrentIndex(index);
        }
        // For a folder, this also waits until its own children are listed, so callers can read its
        // rows right away.
        if (model().isFolder(index)) {
            EXPECT_TRUE(waitUntil(
                [&] { return !model().needsListing(index) && !model().isListing(index); }));
        }
        return index;
    }
    // Precondition: `items` is not empty, because constLast is taken. Setting the current index
    // with NoUpdate moves the cursor without selecting. The selection is then rebuilt from `items`
    // alone.
    void select(const QModelIndexList& items)
    {
        auto* selection = m_view.fileBrowser()->selectionModel();
        selection->setCurrentIndex(items.constLast(), QItemSelectionModel::NoUpdate);
        selection->clearSelection();
        for (const QModelIndex& item : items)
            selection->select(item, QItemSelectionModel::Select);
    }
    // Device paths are checked on the local folder that backs the simulated device.
    bool exists(const QString& path) const { return QFileInfo::exists(m_device.root() + path); }

    FilesTestDevice m_device{GetParam()};
    Reports m_reports;
    QELFilesView m_view{QRect(0, 0, 900, 500)};
};

TEST_P(QELFilesViewTest, ColumnsListEachFolderOnceSortedWithoutCase)
{
    // Warning mode reports model contract problems as warnings and does not abort the test.
    QAbstractItemModelTester tester(&model(),
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    // The names are sorted without regard to case: "café" comes before "DCIM", and "iPod_Control"
    // comes between "Empty" and "Notes.txt".
    QStringList root = {".profile",     "Big",       QStringLiteral("café ünï.txt"),
                        "DCIM",         "Downloads", "Empty",
                        "iPod_Control", "Notes.txt"};
    if (GetParam() == DeviceKind::IOS)
        root.removeAll("iPod_Control");
    EXPECT_EQ(namesIn(model(), {}), root);
    const QModelIndex dcim = open("/DCIM");
    EXPECT_EQ(namesIn(model(), dcim), (QStringList{"100APPLE", "Empty"}));
    // An empty folder still reports children, so its column can open.
    EXPECT_TRUE(model().hasChildren(model().indexOfPath("/DCIM/Empty")));
    EXPECT_EQ(model().index(0, 0, dcim).data(Qt::SizeHintRole).toSize().height(), 20);
    // Back and forth: nothing is listed again until a refresh.
    open("/Downloads");
    open("/DCIM");
    open("/Downloads");
    // Three listings: the root, /DCIM and /Downloads. Coming back to an already listed folder
    // starts none.
    EXPECT_EQ(model().listingsStarted(), 3);
    m_view.buttonRefreshClicked();
    // The selected column (the root) and the last one are listed afresh, the path kept.
    ASSERT_TRUE(waitUntil([&] { return model().indexOfPath("/Downloads/Sub").isValid(); }));
    // The refresh adds two listings, the root and /Downloads, which brings the count from 3 to 5.
    EXPECT_EQ(model().listingsStarted(), 5);
    EXPECT_EQ(m_view.currentFolder(), "/Downloads");
}

// A folder the device will not list says so in its column, in a row that
// cannot be chosen; a refresh lists it again.
TEST_P(QELFilesViewTest, AFolderThatCannotBeListedSaysSoInItsColumn)
{
    // This is atomic so the lister sees the flip before the refresh wherever the model runs it.
    std::atomic<bool> refuse{true};
    QELDeviceInterface* device = &m_device.device();
    // The replacement lister refuses only /DCIM and passes every other folder to the normal device
    // listing. ensureListed then lists the root again through it.
    model().setLister([device, &refuse](const QString& folder)
                          -> std::optional<QList<DeviceFileEntry>> {
        if (refuse && folder == QLatin1String("/DCIM"))
            return std::nullopt; // as the device's "permission denied" (AFC error 8)
        return FileListBuilder::listDeviceFolder(*device, folder);
    });
    model().ensureListed({});
    ASSERT_TRUE(waitUntil([&] { return model().rowCount() > 0; }));
    const QModelIndex dcim = open("/DCIM");
    EXPECT_TRUE(model().listingFailed(dcim));
    EXPECT_EQ(namesIn(model(), dcim), QStringList{"The device did not list this folder."});
    // The notice row can be neither chosen nor entered, and it is not a folder.
    const QModelIndex notice = model().index(0, 0, dcim);
    EXPECT_FALSE(model().flags(notice).testFlag(Qt::ItemIsSelectable));
    EXPECT_FALSE(model().flags(notice).testFlag(Qt::ItemIsEnabled));
    EXPECT_FALSE(model().isFolder(notice));
    // Nothing of it is offered for a copy, and no path leads through it.
    EXPECT_FALSE(model().indexOfPath("/DCIM/The device did not list this folder.").isValid());
    saveViewShot(&m_view, QStringLiteral("files-folder-not-listed"));
    refuse = false;
    m_view.buttonRefreshClicked();
    ASSERT_TRUE(waitUntil([&] { return model().indexOfPath("/DCIM/100APPLE").isValid(); }));
    EXPECT_FALSE(model().listingFailed(model().indexOfPath("/DCIM")));
    EXPECT_EQ(namesIn(model(), model().indexOfPath("/DCIM")), (QStringList{"100APPLE", "Empty"}));
}

// The key reaches the browser only once the window is active and the browser has focus, so both
// are set up before the key press.
TEST_P(QELFilesViewTest, TheDeleteKeyAsksFirstLikeTheButton)
{
    select({model().indexOfPath("/Notes.txt")});
    m_view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_view));
    m_view.fileBrowser()->setFocus();
    QTest::keyClick(m_view.fileBrowser(), Qt::Key_Delete);
    QELFilesDeleteSheet* sheet = m_view.confirmDeletePanel();
    ASSERT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->items(), QStringList{"/Notes.txt"});
    EXPECT_EQ(sheet->nameLabel()->text(), Ln("DELETECONFIRM", 1));
    // One item is "it", not "they".
    EXPECT_TRUE(sheet->detailLabel()->text().startsWith(QStringLiteral("It cannot")))
        << sheet->detailLabel()->text().toStdString();
    // Cancelling the sheet deletes nothing.
    m_view.confirmDeleteCancelButtonClicked();
    EXPECT_TRUE(QFile::exists(m_device.root() + "/Notes.txt"));
}

// /DCIM is not empty, so the whole request is refused and even the deletable file and the empty
// folder stay. The status names only the folder that blocked it.
TEST_P(QELFilesViewTest, ADeleteListsTheItemsAndRefusesAllWhenAFolderIsNotEmpty)
{
    select({model().indexOfPath("/Notes.txt"), model().indexOfPath("/DCIM"),
            model().indexOfPath("/Empty")});
    m_view.buttonDeleteSelectionClicked();
    QELFilesDeleteSheet* sheet = m_view.confirmDeletePanel();
    ASSERT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->items(), (QStringList{"/Notes.txt", "/DCIM", "/Empty"}));
    EXPECT_EQ(sheet->nameList()->count(), 3);
    EXPECT_EQ(sheet->nameLabel()->text(), Ln("DELETECONFIRM", 3));
    EXPECT_TRUE(sheet->detailLabel()->text().startsWith(QStringLiteral("They cannot")));
    const int listings = model().listingsStarted();
    m_view.confirmDeleteOKButtonClicked();
    ASSERT_TRUE(waitUntil([&] { return m_view.pendingChanges() == 0 && !model().isListing({}); }));
    EXPECT_TRUE(exists("/Notes.txt"));
    EXPECT_TRUE(exists("/Empty"));
    ASSERT_EQ(m_reports.status.size(), 1);
    EXPECT_EQ(m_reports.status.first(), L("DELETEREFUSED") + " | /DCIM");
    // Column 0 is listed afresh.
    EXPECT_EQ(model().listingsStarted(), listings + 1);

    // In the third column: the file goes, the path down to its folder stays.
    const QModelIndex image = open("/DCIM/100APPLE/IMG_0001.JPG");
    select({image});
    m_view.buttonDeleteSelectionClicked();
    m_view.confirmDeleteOKButtonClicked();
    ASSERT_TRUE(waitUntil([&] {
        const QModelIndex folder = model().indexOfPath("/DCIM/100APPLE");
        return m_view.pendingChanges() == 0 && folder.isValid() && !model().isListing(folder);
    }));
    EXPECT_FALSE(exists("/DCIM/100APPLE/IMG_0001.JPG"));
    EXPECT_EQ(m_view.currentFolder(), "/DCIM/100APPLE");
    EXPECT_EQ(namesIn(model(), model().indexOfPath("/DCIM/100APPLE")), QStringList{"IMG_0002.JPG"});
}

// The sheet opens with the default name. Each refused name (empty, ".", "..", or one with a slash)
// keeps the sheet open with the problem text. A valid name closes it.
TEST_P(QELFilesViewTest, ANewFolderNameIsCheckedOnTheSheet)
{
    open("/DCIM");
    m_view.buttonCreateFolderClicked();
    QELFilesNewFolderSheet* sheet = m_view.newFolderNamePanel();
    ASSERT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->nameField()->text(), L("NEWFOLDERNAME"));
    for (const char* refused : {"", ".", "..", "a/b", "../up"}) {
        SCOPED_TRACE(refused);
        sheet->nameField()->setText(refused);
        m_view.newFolderNameOKButtonClicked();
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->problem(), L("NEWFOLDERINVALID"));
    }
    sheet->nameField()->setText("Trip");
    m_view.newFolderNameOKButtonClicked();
    EXPECT_FALSE(sheet->isVisible());
    ASSERT_TRUE(waitUntil([&] { return model().indexOfPath("/DCIM/Trip").isValid(); }));
    EXPECT_TRUE(QFileInfo(m_device.root() + "/DCIM/Trip").isDir());
    // Again: the folder is there, which is reported.
    m_view.fileBrowser()->setCurrentIndex(model().indexOfPath("/DCIM"));
    // Making the same folder again is reported as failed on the status panel.
    m_view.buttonCreateFolderClicked();
    m_view.newFolderNameOKButtonClicked();
    ASSERT_TRUE(
        waitUntil([&] { return m_view.pendingChanges() == 0 && !m_reports.status.isEmpty(); }));
    EXPECT_EQ(m_reports.status.constLast(),
              L("NEWFOLDERFAILED") + " | " + L("NEWFOLDEREXISTS").arg("Trip"));
    // With a file current nothing opens.
    open("/Notes.txt");
    m_view.buttonCreateFolderClicked();
    EXPECT_FALSE(sheet->isVisible());
}

// Every delete and new folder puts its own end on the panel, over what the
// last one said: what was done, or what failed and why.
TEST_P(QELFilesViewTest, EachDeleteAndNewFolderTellsItsOwnEnd)
{
    // Runs `act`, waits until no change is pending and a new status line has come, then returns
    // the last line, or an empty string if none came.
    const auto lastStatusAfter = [&](const std::function<void()>& act) {
        const qsizetype before = m_reports.status.size();
        act();
        EXPECT_TRUE(waitUntil(
            [&] { return m_view.pendingChanges() == 0 && m_reports.status.size() > before; }));
        return m_reports.status.isEmpty() ? QString() : m_reports.status.constLast();
    };
    const auto deleteItems = [&](const QStringList& paths) {
        QModelIndexList items;
        for (const QString& path : paths)
            items << model().indexOfPath(path);
        select(items);
        m_view.buttonDeleteSelectionClicked();
        m_view.confirmDeleteOKButtonClicked();
    };
    // Clearing the current index and the selection makes the new folder in the root, as the check
    // on "/tree" below confirms.
    const auto newFolder = [&](const QString& name) {
        m_view.fileBrowser()->setCurrentIndex(QModelIndex());
        m_view.fileBrowser()->clearSelection();
        m_view.buttonCreateFolderClicked();
        m_view.newFolderNamePanel()->nameField()->setText(name);
        m_view.newFolderNameOKButtonClicked();
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        QString shown;
    };
    // The order matters. The refused delete leaves /Notes.txt for the second step, and the fourth
    // step repeats the third step's name.
    const Step steps[] = {
        {"a refused delete", [&] { deleteItems({"/Notes.txt", "/DCIM"}); },
         L("DELETEREFUSED") + " | /DCIM"},
        {"a delete that works after it", [&] { deleteItems({"/Notes.txt", "/Empty"}); },
         Ln("ITEMSDELETED", 2) + " | "},
        {"a new folder", [&] { newFolder("tree"); }, L("NEWFOLDERMADE") + " | tree"},
        {"the same folder again", [&] { newFolder("tree"); },
         L("NEWFOLDERFAILED") + " | " + L("NEWFOLDEREXISTS").arg("tree")},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(lastStatusAfter(step.act), step.shown);
        // The next step looks items up by path, so it waits until the root's fresh listing is
        // done.
        ASSERT_TRUE(waitUntil([&] { return !model().isListing({}); }));
    }
    EXPECT_FALSE(exists("/Notes.txt"));
    EXPECT_FALSE(exists("/Empty"));
    EXPECT_TRUE(QFileInfo(m_device.root() + "/tree").isDir());
    // A file's name is taken for a folder too.
    ASSERT_TRUE(writeLocalFile(m_device.root() + "/taken.txt", "x"));
    EXPECT_EQ(lastStatusAfter([&] { newFolder("taken.txt"); }),
              L("NEWFOLDERFAILED") + " | " + L("NEWFOLDERFILEEXISTS").arg("taken.txt"));
}

TEST_P(QELFilesViewTest, CopyAndPutGoThroughTheOneJobAndReportTheirEnd)
{
    const QModelIndex apple = open("/DCIM/100APPLE");
    select({apple});
    const QString target = m_device.scratch("target");
    // The chooser returns `target`, so no dialog opens.
    m_view.setFolderChooser([target](QWidget*) { return target; });
    m_view.RequestCopy();
    ASSERT_TRUE(waitUntil([&] { return m_reports.status.size() == 1; }));
    EXPECT_EQ(m_reports.status.first(), L("ALLFILECOPYINGCOMPLETE") + " | ");
    EXPECT_EQ(readLocalFile(target + "/100APPLE/IMG_0002.JPG"), "jpeg two");
    // The first progress report is the opening event, which has no item count ("0/0"). The last
    // one is the folder's second file, numbered 2 of 2.
    EXPECT_EQ(m_reports.progress.first(),
              L("COPYINGFILES") + " " + L("COPYINGFILEFOLDER") + " 0/0");
    // The folder's two files; the folder is no item of its own.
    EXPECT_EQ(m_reports.progress.last(), L("COPYINGFILES") + " /DCIM/100APPLE/IMG_0002.JPG 2/2");
    QELCopyFiles* job = m_view.copyJob();

    // Into a selection that ends in a file: the folder that holds it.
    open("/DCIM/100APPLE/IMG_0001.JPG");
    const QString pictures = m_device.scratch("Pictures");
    ASSERT_TRUE(writeLocalFile(pictures + "/new.jpg", "new"));
    m_view.setItemsChooser([pictures](QWidget*, QELFilesView::AddKind kind) {
        return kind == QELFilesView::AddKind::Files ? QStringList{pictures + "/new.jpg"}
                                                    : QStringList();
    });
    m_view.addItemsToDevice(QELFilesView::AddKind::Files);
    ASSERT_TRUE(waitUntil([&] { return m_reports.status.size() == 2; }));
    // The put runs on the same job object as the copy.
    EXPECT_EQ(m_view.copyJob(), job);
    EXPECT_EQ(readLocalFile(m_device.root() + "/DCIM/100APPLE/new.jpg"), "new");
    ASSERT_TRUE(waitUntil([&] { return model().indexOfPath("/DCIM/100APPLE/new.jpg").isValid(); }));

    // Again: the file is there and is skipped.
    m_view.addItemsToDevice(QELFilesView::AddKind::Files);
    ASSERT_TRUE(waitUntil([&] { return m_reports.status.size() == 3; }));
    EXPECT_EQ(m_reports.status.last(), L("ALLFILECOPYINGCOMPLETE") + " | " + Ln("FILESSKIPPED", 1));

    // The transfer refusal is reported at once, with no wait.
    m_view.RequestTransfer();
    EXPECT_EQ(m_reports.status.last(), L("FILEERROR") + " | " + L("TRANSFERNOTVALID"));
    EXPECT_TRUE(m_view.answers(QELDeviceCategoryContentView::Transfer));
    EXPECT_FALSE(m_view.answers(QELDeviceCategoryContentView::Search));
}

INSTANTIATE_TEST_SUITE_P(Devices, QELFilesViewTest,
                         ::testing::Values(DeviceKind::IOS, DeviceKind::DiskMode),
                         [](const auto& info) {
                             return info.param == DeviceKind::IOS ? "iOS" : "DiskMode";
                         });

// The window keeps painting while the device holds a listing back; the
// column fills when the answer comes.
TEST(QELFilesViewHeldListing, TheViewPaintsWhileAListingIsHeldBack)
{
    // While the file "hold" beside the device root exists, the root listing gets no answer.
    // Removing it lets the listing finish, as the end of this test shows.
    FilesTestDevice device(DeviceKind::IOS, {false, {{"ListingHoldFile", "hold"}}});
    ASSERT_TRUE(device.connect());
    const QString hold = QFileInfo(device.root()).dir().filePath("hold");
    ASSERT_TRUE(writeLocalFile(hold, "x"));
    QELFilesView view(QRect(0, 0, 600, 400));
    view.show();
    QElapsedTimer timer;
    timer.start();
    view.loadDevice(&device.device());
    EXPECT_TRUE(view.model()->isListing({}));
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(view.grab().isNull());
        QCoreApplication::processEvents();
    }
    // Loading and the five paints return quickly even though the listing is still held.
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_TRUE(view.model()->isListing({}));
    EXPECT_EQ(view.model()->rowCount(), 0);
    QFile::remove(hold);
    ASSERT_TRUE(waitUntil([&] { return view.model()->rowCount() > 0; }));
    EXPECT_FALSE(view.model()->isListing({}));
}

// Add to Device with the real dialogs: a file dialog that takes files, and a
// folder dialog that takes a folder; each puts what it took onto the device.
TEST_P(QELFilesViewTest, AddToDeviceOffersFilesAndFoldersThroughTheRealDialogs)
{
    // The menu and its two actions are found by object name, so those names must stay stable.
    auto* menu = m_view.findChild<QMenu*>(QStringLiteral("addToDeviceMenu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(m_view.findChild<QAction*>(QStringLiteral("addFilesToDevice")), nullptr);
    ASSERT_NE(m_view.findChild<QAction*>(QStringLiteral("addFolderToDevice")), nullptr);

    const QString local = m_device.scratch("local");
    ASSERT_TRUE(writeLocalFile(local + "/one.txt", "one"));
    ASSERT_TRUE(writeLocalFile(local + "/two.txt", "two"));
    ASSERT_TRUE(writeLocalFile(local + "/Album/three.txt", "three"));
    open("/DCIM");

    struct Case {
        const char* name;
        QELFilesView::AddKind kind;
        QStringList chosen;
        QFileDialog::FileMode mode;
        QStringList onDevice;
    };
    const std::vector<Case> cases = {
        {"two files",
         QELFilesView::AddKind::Files,
         {"one.txt", "two.txt"},
         QFileDialog::ExistingFiles,
         {"/DCIM/one.txt", "/DCIM/two.txt"}},
        {"a folder",
         QELFilesView::AddKind::Folder,
         {"Album"},
         QFileDialog::Directory,
         {"/DCIM/Album/three.txt"}},
    };
    // Counts the status lines, so each case waits for exactly one more end.
    int ends = int(m_reports.status.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFileDialog::FileMode mode = QFileDialog::AnyFile;
        bool driven = false;
        // addItemsToDevice blocks in the modal dialog, so this timer fires inside the dialog's
        // loop and drives it. An ASSERT here only leaves the lambda, which is why `driven` is
        // checked afterwards.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            mode = dialog->fileMode();
            dialog->setDirectory(local);
            QStringList quoted;
            for (const QString& name : c.chosen)
                quoted << QLatin1Char('"') + name + QLatin1Char('"');
            auto* nameField = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(nameField, nullptr);
            // A single name goes in as it is. Several names are each quoted and joined with
            // spaces, the form the file dialog's name field takes for more than one file.
            nameField->setText(c.chosen.size() == 1 ? c.chosen.constFirst() : quoted.join(' '));
            QMetaObject::invokeMethod(dialog, "accept");
            driven = true;
        });
        m_view.addItemsToDevice(c.kind);
        ASSERT_TRUE(driven);
        EXPECT_EQ(mode, c.mode);
        ASSERT_TRUE(waitUntil([&] { return m_reports.status.size() == ends + 1; }));
        ends = int(m_reports.status.size());
        for (const QString& path : c.onDevice)
            EXPECT_TRUE(QFile::exists(m_device.root() + path)) << path.toStdString();
    }
}

} // namespace
