// SPDX-License-Identifier: GPL-3.0-or-later
// The internet view over a folder of Safari's files: the lists after a load,
// which selection gives an address, the preview and the browser for web
// addresses only, and the shortcut saved. No page is ever loaded: the
// preview's navigations go to a hook that refuses them.
#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTreeView>

#include "CacheFaultPages.h"
#include "FailingLookupSource.h"
#include "FolderBackupFileSource.h"
#include "InternetImages.h"
#include "InternetPreviewPage.h"
#include "Plist.h"
#include "QELDeviceCategoryContentViewDelegate.h"
#include "QELDeviceDataCategoryCouldNotBeReadView.h"
#include "QELInternetView.h"
#include "QtPrinters.h"
#include "SQLiteDamage.h"
#include "SafariFixture.h"
#include "SmallDisk.h"
#include "ThreadCheck.h"
#include "ViewShot.h"
#include "WaitUntil.h"

namespace {

// Opening with WriteOnly truncates any file already at `path`, so a second put replaces its
// content. A failed ASSERT_TRUE here returns only from this helper, and the calling test goes on.
void put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Every index below `parent` that has children, in depth-first order.
QModelIndexList parents(const QAbstractItemModel* model, const QModelIndex& parent = {})
{
    QModelIndexList list;
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex child = model->index(row, 0, parent);
        if (model->rowCount(child) > 0)
            list << child << parents(model, child);
    }
    return list;
}

// This is a depth-first, pre-order search on column 0 for an exact match of the display text. With
// duplicate titles, the first met wins; with no match the index is invalid, so callers check
// isValid.
QModelIndex find(const QAbstractItemModel* model, const QString& text,
                 const QModelIndex& parent = {})
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex child = model->index(row, 0, parent);
        if (child.data().toString() == text)
            return child;
        const QModelIndex below = find(model, text, child);
        if (below.isValid())
            return below;
    }
    return {};
}

// This delegate keeps only two things: each status report, joined as "top|bottom", and how often
// the answered requests changed. Every other callback is ignored. A save that reports "Saved
// News.desktop" with an empty bottom line is stored as "Saved News.desktop|".
struct RecordingPage : QELDeviceCategoryContentViewDelegate {
    void OnProgressEventCurrentValueMaximumValue(const QString&, double, double) override {}
    void OnInformationStatusEventBottomLine(const QString& top, const QString& bottom) override
    {
        status << top + QLatin1Char('|') + bottom;
    }
    void OnMediaViewChanged() override {}
    void OnMediaSelectionPlayRequested() override {}
    void OnCopyProgressEventWithTitleDescriptionCurrentValueAndMaximumValue(const QString&,
                                                                            const QString&, int,
                                                                            int) override
    {
    }
    void OnClear() override {}
    void OnAllItemsCopiedEventWithType(int) override {}
    void OnAnsweredRequestsChanged() override { ++requestChanges; }
    // Holds one entry per status report, in arrival order, so a test can demand exactly one end
    // report.
    QStringList status;
    // Counts OnAnsweredRequestsChanged calls. Tests compare it with an earlier snapshot rather
    // than an exact number.
    int requestChanges = 0;
};

class InternetView : public ::testing::Test {
protected:
    // Both Safari files are written before the view exists, so any load sees them. Every outward
    // action of the view goes to a lambda that records it instead of acting.
    void SetUp() override
    {
        put(m_files.filePath(QStringLiteral("Bookmarks.db")),
            SafariFixture::bookmarksDbBytes(SafariFixture::edgeCaseBookmarks()));
        put(m_files.filePath(QStringLiteral("History.db")),
            SafariFixture::historyDbBytes(SafariFixture::edgeCaseDbVisits()));
        m_view = std::make_unique<QELInternetView>(QRect(0, 0, 900, 600));
        // A fixed offset of two hours east of UTC decides which day each visit falls on. The day
        // rows asserted later (2 and 1 January 2024) depend on it, not on the machine's own zone.
        m_view->setTimeZone(QTimeZone(2 * 3600));
        m_view->setDelegate(&m_page);
        // Each navigation the preview would make is only recorded, so the preview never fetches a
        // page.
        m_view->setPreviewNavigationHook([this](const QUrl& url) { m_loaded << url; });
        // Each address the view hands over is recorded. The answer is m_openerAnswers, so setting
        // it false makes the view report that no program opens web pages.
        m_view->setUrlOpener([this](const QUrl& url) {
            m_opened << url;
            return m_openerAnswers;
        });
        // Each folder request counts as one panel. An empty m_chosenFolder acts as a cancelled
        // panel, and nothing gets written.
        m_view->setFolderChooser([this](QWidget*) {
            ++m_panels;
            return m_chosenFolder;
        });
        // The view is shown so that the isVisible checks can ever be true; isVisible needs the
        // widget and its ancestors shown.
        m_view->show();
    }

    // Loading ends asynchronously. The sidebar container turning visible is the sign a load
    // finished, and every test waits on it before reading the models.
    void load(const QString& folder)
    {
        m_view->setFileSource(std::make_shared<FolderBackupFileSource>(folder));
        m_view->loadData();
        ASSERT_TRUE(waitUntil([&] { return m_view->viewSideBarContentContainter()->isVisible(); }));
    }

    // ClearAndSelect with Rows replaces the whole selection with the matching row. A title missing
    // from the model fails with the title printed.
    void select(QTreeView* outline, const QString& text)
    {
        const QModelIndex index = find(outline->model(), text);
        ASSERT_TRUE(index.isValid()) << text.toStdString();
        outline->selectionModel()->select(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    void selectVisit(const QString& title) { select(m_view->outlineViewHistory(), title); }
    void selectBookmark(const QString& title) { select(m_view->outlineViewBookmarks(), title); }

    // Declared before m_view, so the view is destroyed before the temporary folder is removed.
    QTemporaryDir m_files;
    std::unique_ptr<QELInternetView> m_view;
    QList<QUrl> m_loaded;
    QList<QUrl> m_opened;
    bool m_openerAnswers = true;
    // An empty string here means the folder panel was cancelled.
    QString m_chosenFolder;
    // The number of times the view asked for a folder; tests use it to prove when no panel was
    // opened.
    int m_panels = 0;
    RecordingPage m_page;
};

TEST_F(InternetView, ALoadShowsTheHistoryFirstAndBothListsFullyExpanded)
{
    load(m_files.path());
    EXPECT_EQ(m_view->visibleList(), QELInternetView::HistoryList);
    EXPECT_TRUE(m_view->pageViewHistory()->isVisible());
    EXPECT_FALSE(m_view->pageViewBookmarks()->isVisible());
    EXPECT_FALSE(m_view->loadFailed());
    // No message yet: no empty line under the preview.
    EXPECT_FALSE(m_view->statusLine()->isVisibleTo(m_view.get()));
    const QAbstractItemModel* history = m_view->historyModel();
    ASSERT_EQ(history->rowCount(), 3);
    const QLocale locale;
    // Day rows come newest first and are labelled in the default locale's short date format, so
    // the expected text is built with the same QLocale.
    EXPECT_EQ(history->index(0, 0).data().toString(),
              locale.toString(QDate(2024, 1, 2), QLocale::ShortFormat));
    EXPECT_EQ(history->index(1, 0).data().toString(),
              locale.toString(QDate(2024, 1, 1), QLocale::ShortFormat));
    // Every row with children in both outlines must start expanded. The non-empty check keeps the
    // loop from passing with nothing to check.
    for (QTreeView* outline : {m_view->outlineViewHistory(), m_view->outlineViewBookmarks()}) {
        const QModelIndexList expandable = parents(outline->model());
        EXPECT_FALSE(expandable.isEmpty());
        for (const QModelIndex& index : expandable) {
            SCOPED_TRACE(index.data().toString().toStdString());
            EXPECT_TRUE(outline->isExpanded(index));
        }
    }
    // The folder picture only for a row that holds something.
    const QImage folderImage = InternetImages::folder().pixmap(16).toImage();
    const QImage bookmarkImage = InternetImages::bookmark().pixmap(16).toImage();
    ASSERT_NE(folderImage, bookmarkImage);
    auto image = [](const QModelIndex& index) {
        return index.data(Qt::DecorationRole).value<QIcon>().pixmap(16).toImage();
    };
    const QAbstractItemModel* bookmarks = m_view->bookmarksModel();
    EXPECT_EQ(image(find(bookmarks, QStringLiteral("Favorites"))), folderImage);
    // "Empty" has no rows, so it shows the bookmark picture. The picture follows whether a row
    // holds something, as the next line confirms with a row count of 0.
    EXPECT_EQ(image(find(bookmarks, QStringLiteral("Empty"))), bookmarkImage);
    EXPECT_EQ(bookmarks->rowCount(find(bookmarks, QStringLiteral("Empty"))), 0);
    EXPECT_EQ(image(find(bookmarks, QStringLiteral("Deep"))), bookmarkImage);
    // A day row with visits shows the folder picture, and its first visit shows the bookmark
    // picture.
    EXPECT_EQ(image(history->index(0, 0)), folderImage);
    EXPECT_EQ(image(history->index(0, 0, history->index(0, 0))), bookmarkImage);
    // Hidden rows are nowhere.
    EXPECT_FALSE(find(bookmarks, QStringLiteral("Secret")).isValid());
    EXPECT_FALSE(find(bookmarks, QStringLiteral("Inside hidden")).isValid());
}

TEST_F(InternetView, TheModelsAreSoundTrees)
{
    load(m_files.path());
    // Each tester checks the model's consistency through its signals while it lives. The reload
    // below therefore exercises the reset signals of both models.
    QAbstractItemModelTester history(m_view->historyModel(),
                                     QAbstractItemModelTester::FailureReportingMode::Warning);
    QAbstractItemModelTester bookmarks(m_view->bookmarksModel(),
                                       QAbstractItemModelTester::FailureReportingMode::Warning);
    // A second load resets both models under the testers.
    load(m_files.path());
    EXPECT_EQ(m_view->bookmarksModel()->rowCount(), 5);
}

TEST_F(InternetView, TheVisibleListsSelectionDecidesTheAddress)
{
    load(m_files.path());
    QPushButton* open = m_view->viewInSafariButton();
    QPushButton* save = m_view->saveShortcutButton();
    // With nothing selected the address is a null string, not merely an empty one.
    EXPECT_TRUE(m_view->_getSelectedUrlString().isNull());
    EXPECT_FALSE(open->isEnabled());

    // A day row has no address.
    m_view->outlineViewHistory()->selectionModel()->select(m_view->historyModel()->index(0, 0),
                                                           QItemSelectionModel::ClearAndSelect
                                                               | QItemSelectionModel::Rows);
    EXPECT_TRUE(m_view->_getSelectedUrlString().isNull());
    EXPECT_FALSE(open->isEnabled());
    EXPECT_FALSE(save->isEnabled());

    selectVisit(QStringLiteral("News"));
    // The selected address comes back unencoded; the saved shortcut later holds the
    // percent-encoded form.
    EXPECT_EQ(m_view->_getSelectedUrlString(), QStringLiteral("https://example.org/ä"));
    EXPECT_TRUE(open->isEnabled());
    EXPECT_TRUE(save->isEnabled());

    // The bookmarks list shown: its selection counts, though the history still has one.
    m_view->segmentedControlListSelectionClicked(1);
    EXPECT_TRUE(m_view->pageViewBookmarks()->isVisible());
    EXPECT_FALSE(m_view->pageViewHistory()->isVisible());
    EXPECT_TRUE(m_view->_getSelectedUrlString().isNull());
    EXPECT_FALSE(open->isEnabled());
    // A folder gives no address whether or not it holds anything.
    for (const char* folder : {"Favorites", "Empty"}) {
        SCOPED_TRACE(folder);
        selectBookmark(QString::fromLatin1(folder));
        EXPECT_TRUE(m_view->_getSelectedUrlString().isNull());
        EXPECT_FALSE(save->isEnabled());
    }
    selectBookmark(QStringLiteral("Deep"));
    EXPECT_EQ(m_view->_getSelectedUrlString(), QStringLiteral("https://deep.example.org/"));
    EXPECT_TRUE(save->isEnabled());
    // Any other segment changes nothing.
    m_view->segmentedControlListSelectionClicked(2);
    EXPECT_EQ(m_view->visibleList(), QELInternetView::BookmarksList);
    // Going back to the history, its kept selection of News gives that visit's address again.
    m_view->segmentedControlListSelectionClicked(0);
    EXPECT_EQ(m_view->_getSelectedUrlString(), QStringLiteral("https://example.org/ä"));
}

// The control bar's Copy to Computer saves the selected entries: with none
// (no selection, a day, a folder) it is off, and the control bar is told.
TEST_F(InternetView, TheCopyRequestIsOffWhileNothingWouldBeSaved)
{
    using R = QELDeviceCategoryContentView;
    load(m_files.path());
    EXPECT_FALSE(m_view->answers(R::Copy));
    // A click that comes anyway opens no panel.
    m_view->RequestCopy();
    EXPECT_EQ(m_panels, 0);

    // The snapshot counts only changes caused by the selection below. GT is used because the
    // number of notifications is not fixed.
    const int before = m_page.requestChanges;
    selectVisit(QStringLiteral("News"));
    EXPECT_TRUE(m_view->answers(R::Copy));
    EXPECT_GT(m_page.requestChanges, before);

    m_view->outlineViewHistory()->selectionModel()->select(m_view->historyModel()->index(0, 0),
                                                           QItemSelectionModel::ClearAndSelect
                                                               | QItemSelectionModel::Rows);
    EXPECT_FALSE(m_view->answers(R::Copy));
    m_view->outlineViewHistory()->clearSelection();
    EXPECT_FALSE(m_view->answers(R::Copy));

    // The bookmarks list: a folder has nothing to save, a bookmark has.
    m_view->segmentedControlListSelectionClicked(1);
    EXPECT_FALSE(m_view->answers(R::Copy));
    selectBookmark(QStringLiteral("Favorites"));
    EXPECT_FALSE(m_view->answers(R::Copy));
    selectBookmark(QStringLiteral("Deep"));
    EXPECT_TRUE(m_view->answers(R::Copy));
    // Back to the history, whose selection is empty.
    m_view->segmentedControlListSelectionClicked(0);
    EXPECT_FALSE(m_view->answers(R::Copy));

    // A new load has nothing to save until a visit is chosen again.
    selectVisit(QStringLiteral("News"));
    ASSERT_TRUE(m_view->answers(R::Copy));
    // Copy turns off at once when a load starts, before it ends. The wait afterwards lets that
    // load finish before the test ends.
    m_view->loadData();
    EXPECT_FALSE(m_view->answers(R::Copy));
    ASSERT_TRUE(waitUntil([&] { return m_view->viewSideBarContentContainter()->isVisible(); }));
}

TEST_F(InternetView, OnlyWebAddressesArePreviewedAndOpened)
{
    load(m_files.path());
    m_view->segmentedControlListSelectionClicked(1);
    struct Case {
        const char* title;
        const char* address; // null: not a web page
    };
    // Only http and https addresses count as web pages; every other scheme is refused, whatever
    // the title looks like.
    const Case cases[] = {
        {"Umlaut", "https://example.org/ä"},
        {"a/b", nullptr}, // javascript:
        {"", nullptr},    // file:
        {"..", nullptr},  // an application's scheme
        {"Deep", "https://deep.example.org/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Both recorders and the status line are reset so that each case starts with nothing said
        // or loaded.
        m_loaded.clear();
        m_opened.clear();
        m_view->statusLine()->clear();
        selectBookmark(QString::fromUtf8(c.title));
        // One click both previews the page and hands it to the opener. A web address reaches each
        // hook exactly once; any other address reaches neither and leaves a message mentioning
        // http.
        m_view->viewInSafariButtonClicked();
        if (c.address) {
            const QList<QUrl> want{QUrl(QString::fromUtf8(c.address))};
            EXPECT_EQ(m_loaded, want);
            EXPECT_EQ(m_opened, want);
            EXPECT_TRUE(m_view->statusLine()->text().isEmpty());
        } else {
            EXPECT_TRUE(m_loaded.isEmpty());
            EXPECT_TRUE(m_opened.isEmpty());
            EXPECT_TRUE(m_view->statusLine()->text().contains(QStringLiteral("http")));
            // A message takes its line under the preview; no message, no line.
            EXPECT_TRUE(m_view->statusLine()->isVisibleTo(m_view.get()));
        }
    }
    // Folders and day rows load nothing.
    m_loaded.clear();
    m_opened.clear();
    // Favorites is left selected in the bookmarks before switching, so neither the folder nor the
    // day row selected next may yield an address.
    selectBookmark(QStringLiteral("Favorites"));
    m_view->segmentedControlListSelectionClicked(0);
    m_view->outlineViewHistory()->selectionModel()->select(m_view->historyModel()->index(1, 0),
                                                           QItemSelectionModel::ClearAndSelect
                                                               | QItemSelectionModel::Rows);
    m_view->viewInSafariButtonClicked();
    EXPECT_TRUE(m_loaded.isEmpty());
    EXPECT_TRUE(m_opened.isEmpty());
}

// No browser to hand a page to, or a page the preview could not fetch: the
// view says so with the address, never a click or a white pane that does nothing.
TEST_F(InternetView, APageThatCouldNotBeOpenedOrLoadedIsSaid)
{
    load(m_files.path());
    m_view->segmentedControlListSelectionClicked(1);
    selectBookmark(QStringLiteral("Deep"));
    // The opener now answers false, yet it is still called, and the view must report the failure
    // with the address.
    m_openerAnswers = false;
    m_view->viewInSafariButtonClicked();
    EXPECT_EQ(m_opened, QList<QUrl>{QUrl(QStringLiteral("https://deep.example.org/"))});
    const QString said =
        QStringLiteral("No program is set up to open web pages: https://deep.example.org/");
    EXPECT_EQ(m_view->statusLine()->text(), said);
    EXPECT_TRUE(m_view->statusLine()->isVisibleTo(m_view.get()));
    // The message box is found by object name. It is closed so it does not linger over the steps
    // that follow.
    auto* box = m_view->findChild<QMessageBox*>(QStringLiteral("handOverFailedMessage"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), said);
    box->close();

    // The preview's fetch fails (no network, no such host).
    auto* preview = m_view->findChild<InternetPreviewPage*>(QStringLiteral("webView"));
    ASSERT_NE(preview, nullptr);
    m_view->statusLine()->clear();
    // The preview's navigations only reach the recording hook, so a finished fetch is signalled by
    // hand. false stands for a failed fetch, which must be said with the address.
    emit preview->loadFinished(false);
    EXPECT_EQ(m_view->statusLine()->text(),
              QStringLiteral("This page could not be loaded: https://deep.example.org/"));
    saveViewShot(m_view.get(), QStringLiteral("internet-page-not-loaded"));
    // One that loads says nothing.
    m_view->statusLine()->clear();
    emit preview->loadFinished(true);
    EXPECT_TRUE(m_view->statusLine()->text().isEmpty());
}

// An unreadable or missing file gives an empty array, so a caller's startsWith check fails instead
// of erroring.
QByteArray fileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(InternetView, SavingAVisitWritesItsShortcutAndNumbersItTheNextTime)
{
    load(m_files.path());
    QTemporaryDir out;
    m_chosenFolder = out.path();
    const QString path = out.filePath(QStringLiteral("News.desktop"));
    selectVisit(QStringLiteral("News"));
    m_view->saveShortcutButtonClicked();
    // Saving is asynchronous. Waiting for both the file and zero pending saves means the writing
    // ended, not merely that the file appeared.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(path) && m_view->pendingSaves() == 0; }));
    const QByteArray text = fileText(path);
    // Each key is checked with the newlines around it, so it must stand on its own line.
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("\nType=Link\n"));
    EXPECT_TRUE(text.contains("\nName=News\n"));
    EXPECT_TRUE(text.contains("\nURL=https://example.org/%C3%A4\n"));
    // Told on the status panel, as every copy's end is.
    ASSERT_TRUE(waitUntil([&] { return !m_page.status.isEmpty(); }));
    // A successful save is reported once on the status panel with an empty bottom line. The status
    // line under the preview stays hidden.
    EXPECT_EQ(m_page.status, QStringList("Saved News.desktop|"));
    EXPECT_FALSE(m_view->statusLine()->isVisibleTo(m_view.get()));
    // The control bar's copy saves too, beside the older file, never over it.
    QFile::remove(path);
    // A file already named News.desktop makes the next save pick "News 1.desktop" and leave
    // "older" in place.
    put(path, "older");
    m_view->RequestCopy();
    const QString numbered = out.filePath(QStringLiteral("News 1.desktop"));
    ASSERT_TRUE(waitUntil([&] { return fileText(numbered).startsWith("[Desktop Entry]"); }));
    EXPECT_EQ(fileText(path), QByteArray("older"));
    // Hidden files are listed too, so a leftover hidden file would break the exact list.
    QStringList saved = QDir(out.path()).entryList(QDir::Files | QDir::Hidden);
    saved.sort();
    EXPECT_EQ(saved, (QStringList{"News 1.desktop", "News.desktop"}));
    // Two panels: the button and the control bar's copy each ask for a folder.
    EXPECT_EQ(m_panels, 2);

    // A hostile title stays in the folder.
    selectVisit(QStringLiteral("a/b"));
    m_view->RequestCopy();
    ASSERT_TRUE(
        waitUntil([&] { return QFile::exists(out.filePath(QStringLiteral("a_b.desktop"))); }));

    // A cancelled panel writes nothing; a day row asks for no folder at all.
    m_chosenFolder.clear();
    selectVisit(QStringLiteral("Passwd"));
    m_view->saveShortcutButtonClicked();
    EXPECT_EQ(m_panels, 4);
    m_view->outlineViewHistory()->selectionModel()->select(m_view->historyModel()->index(0, 0),
                                                           QItemSelectionModel::ClearAndSelect
                                                               | QItemSelectionModel::Rows);
    m_view->RequestCopy();
    EXPECT_EQ(m_panels, 4);
    ASSERT_TRUE(waitUntil([&] { return m_view->pendingSaves() == 0; }));
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

TEST_F(InternetView, SeveralSelectedEntriesAreSavedAtOnceAndOtherSchemesRefused)
{
    load(m_files.path());
    QTemporaryDir out;
    m_chosenFolder = out.path();
    QTreeView* outline = m_view->outlineViewHistory();
    // Select adds to the selection, so all three visits are saved in one request.
    for (const char* title : {"News", "a/b", "Passwd"})
        outline->selectionModel()->select(find(outline->model(), QString::fromUtf8(title)),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    m_view->saveShortcutButtonClicked();
    ASSERT_TRUE(waitUntil([&] { return !m_page.status.isEmpty(); }));
    EXPECT_EQ(m_panels, 1) << "one folder for all of them";
    // Sorting by name is case-sensitive, so "News.desktop" ('N') comes before "a_b.desktop" ('a').
    QStringList files = QDir(out.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    EXPECT_EQ(files, (QStringList{"News.desktop", "a_b.desktop"}));
    EXPECT_EQ(m_page.status,
              QStringList("2 of 3 items copied|1 item was not copied: not a web page (http or "
                          "https)"));
}

// Saving shortcuts ends on the status panel as every copy does, whatever
// stops it: the cause named (the folder with it when it cannot be used), the
// count of what is on disk, no temporary file left and no scratch name shown.
TEST_F(InternetView, SavingShortcutsEndsTrueOnAReadOnlyOrFullDisk)
{
    load(m_files.path());
    enum class Disk { ReadOnly, Full };
    struct Case {
        const char* name;
        Disk disk;
        qint64 room;
    };
    const QList<Case> cases = {
        {"read-only folder", Disk::ReadOnly, 0},
        {"full before the first", Disk::Full, 0},
        {"full after two", Disk::Full, 2 * 4096},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir out;
        // Each case mounts a small disk of 256 KiB at its own numbered subfolder. GTEST_SKIP ends
        // the whole test, not just the case.
        SmallDisk disk(out.filePath(QString::number(index++)), 256 * 1024);
        if (!disk.mounted())
            GTEST_SKIP() << SmallDisk::kNotMounted;
        // For "full after two", the disk is filled leaving 8192 bytes, two blocks of 4096 bytes.
        ASSERT_TRUE(c.disk == Disk::ReadOnly ? disk.makeReadOnly() : disk.fillLeaving(c.room));
        m_chosenFolder = disk.path();
        QTreeView* outline = m_view->outlineViewHistory();
        outline->selectionModel()->clearSelection();
        for (const char* title : {"News", "a/b", "Passwd", "Failed", "News again"})
            outline->selectionModel()->select(find(outline->model(), QString::fromUtf8(title)),
                                              QItemSelectionModel::Select
                                                  | QItemSelectionModel::Rows);
        m_page.status.clear();
        m_view->saveShortcutButtonClicked();
        ASSERT_TRUE(waitUntil([&] { return !m_page.status.isEmpty(); }));
        ASSERT_TRUE(waitUntil([&] { return m_view->pendingSaves() == 0; }));
        // However the save stops, it ends with exactly one status report.
        ASSERT_EQ(m_page.status.size(), 1);
        const QString status = m_page.status.constFirst();
        EXPECT_FALSE(status.contains(QStringLiteral(".orvane"))) << status.toStdString();
        QStringList files = QDir(disk.path()).entryList(QDir::Files | QDir::Hidden);
        // The .filler file is left out of the listing, so only what the save wrote is counted.
        files.removeAll(QStringLiteral(".filler"));
        // Every remaining file must be a finished shortcut; no partial or temporary file may be
        // left.
        for (const QString& file : std::as_const(files))
            EXPECT_TRUE(file.endsWith(QStringLiteral(".desktop"))) << file.toStdString();
        const QString refused =
            QStringLiteral("1 item was not copied: not a web page (http or https)");
        if (c.disk == Disk::ReadOnly) {
            // A read-only folder copies nothing. The report gives the count, the cause, the
            // refused item and, last, the folder's path.
            EXPECT_EQ(status,
                      QStringLiteral("Nothing was copied|3 items could not be copied: the "
                                     "folder is read-only; ")
                          + refused + QStringLiteral(" The folder: ") + disk.path());
            EXPECT_TRUE(files.isEmpty());
            continue;
        }
        // The top line is either a partial count out of 4 or "Nothing was copied". When it is the
        // latter, capture 2 is empty and toInt gives 0, so copied is 0. If 2 were copied, the
        // bottom line would have to say 1 item.
        const QRegularExpression counts(
            QStringLiteral(
                "^(The disk is full: (\\d) of 4 items copied|Nothing was copied)\\|(\\d) "
                "items? could not be copied: the disk is full; ")
            + QRegularExpression::escape(refused) + QLatin1Char('$'));
        const QRegularExpressionMatch match = counts.match(status);
        ASSERT_TRUE(match.hasMatch()) << status.toStdString();
        const int copied = match.captured(2).toInt();
        EXPECT_EQ(files.size(), copied);
        EXPECT_EQ(match.captured(3).toInt(), 3 - copied);
        // With no room left, nothing is copied; with two blocks left, at least one shortcut must
        // land.
        if (c.room == 0) {
            EXPECT_TRUE(status.startsWith(QStringLiteral("Nothing was copied|3 items")));
        } else {
            EXPECT_GT(copied, 0);
        }
    }
}

TEST_F(InternetView, LoadingSelectingAndSavingReadNothingOnTheGuiThread)
{
    // An atomic counter, since the handler may be called from any thread that reads.
    std::atomic<int> violations{0};
    ThreadCheck::setViolationHandler([&](const char*) { ++violations; });
    ThreadCheck::setEnabled(true);
    load(m_files.path());
    QTemporaryDir out;
    m_chosenFolder = out.path();
    m_view->segmentedControlListSelectionClicked(1);
    selectBookmark(QStringLiteral("Deep"));
    m_view->saveShortcutButtonClicked();
    // The result is kept rather than asserted, so the check is switched off and the handler
    // dropped even on a timeout. An ASSERT here would return with the check still on and the
    // handler holding a reference to this local counter.
    const bool saved = waitUntil([&] {
        return m_view->pendingSaves() == 0
            && QFile::exists(out.filePath(QStringLiteral("Deep.desktop")));
    });
    ThreadCheck::setEnabled(false);
    ThreadCheck::setViolationHandler({});
    EXPECT_TRUE(saved);
    EXPECT_EQ(violations.load(), 0);
}

} // namespace

// Safari's files that could not be copied out because the computer's
// temporary folder is full or read-only are that folder's fault, said with
// it, never an empty history and no bookmarks; there is nothing to save.
TEST_F(InternetView, FilesThatCouldNotBeHadOnTheComputerSayWhy)
{
    // The helper gets a factory for a fresh view on the same folder. Each view waits until its
    // load either failed or finished.
    expectTheCacheFolderBlamedWhenFullOrReadOnly([this] {
        auto view = std::make_unique<QELInternetView>(QRect(0, 0, 900, 600));
        view->setFileSource(std::make_shared<FolderBackupFileSource>(m_files.path()));
        view->loadData();
        EXPECT_TRUE(waitUntil([&] {
            return view->loadFailed() || view->viewSideBarContentContainter()->isVisible();
        }));
        return view;
    });
    if (IsSkipped())
        return;
    // After the helper, the test's own view still loads the same folder without failure.
    load(m_files.path());
    EXPECT_FALSE(m_view->loadFailed());
}

// Bookmarks that could not be had while the history was read: the history is
// shown, and a line says why the bookmarks are not, never an empty list alone.
TEST_F(InternetView, BookmarksThatCouldNotBeHadAreSaidBesideTheHistory)
{
    const QString damaged = QStringLiteral(
        "The Safari bookmarks of this backup are damaged and could not be decrypted");
    // Only the lookup of Bookmarks.db fails, with the damaged message, while the history reads
    // normally.
    m_view->setFileSource(std::make_shared<FailingLookupSource>(
        m_files.path(), QSet<int>{10}, damaged, QSet<QString>{QStringLiteral("Bookmarks.db")}));
    m_view->loadData();
    // The sidebar still appears, because a bookmarks failure alone does not fail the load.
    ASSERT_TRUE(waitUntil([&] { return m_view->viewSideBarContentContainter()->isVisible(); }));
    EXPECT_FALSE(m_view->loadFailed());
    EXPECT_GT(m_view->outlineViewHistory()->model()->rowCount(), 0);
    EXPECT_TRUE(m_view->readWarningText().contains(damaged))
        << m_view->readWarningText().toStdString();
    EXPECT_TRUE(m_view->readWarningText().contains(QStringLiteral("bookmarks")));
    saveViewShot(m_view.get(), QStringLiteral("internet-bookmarks-not-had"));
}

// Bookmarks that are there but could not be read (their table lacks a column
// every system's has) are said beside the history with the cause, never an
// empty list alone; with the history unreadable too, nothing can be shown and
// the page says why.
TEST_F(InternetView, FilesThatCouldNotBeReadAreSaidWithTheirCause)
{
    const QString bookmarks = m_files.filePath(QStringLiteral("Bookmarks.db"));
    // Renaming the hidden column leaves Bookmarks.db present but unreadable to the view, with the
    // missing column named as the cause.
    ASSERT_TRUE(SQLiteDamage::reshape(bookmarks,
                                      "ALTER TABLE bookmarks RENAME COLUMN hidden TO invisible"));
    load(m_files.path());
    EXPECT_FALSE(m_view->loadFailed());
    EXPECT_GT(m_view->outlineViewHistory()->model()->rowCount(), 0);
    EXPECT_EQ(m_view->outlineViewBookmarks()->model()->rowCount(), 0);
    EXPECT_TRUE(m_view->readWarningText().contains(
        "Safari's bookmarks could not be read: the table \"bookmarks\" has no column hidden"))
        << m_view->readWarningText().toStdString();

    const QString history = m_files.filePath(QStringLiteral("History.db"));
    ASSERT_TRUE(SQLiteDamage::reshape(history, "ALTER TABLE history_visits RENAME TO visits"));
    // loadData is called directly because, with both files unreadable, the sidebar never appears;
    // the wait is on loadFailed instead.
    m_view->loadData();
    ASSERT_TRUE(waitUntil([&] { return m_view->loadFailed(); }));
    // The page shown for a failed load gives both causes, and Copy stays unanswered since nothing
    // was read.
    const QString said = m_view->couldNotBeReadPageView()->descriptionLabel()->text();
    EXPECT_TRUE(said.contains("the table \"bookmarks\" has no column hidden"))
        << said.toStdString();
    EXPECT_TRUE(said.contains("has no history table history_visits")) << said.toStdString();
    EXPECT_FALSE(m_view->answers(QELDeviceCategoryContentView::Copy));
}
