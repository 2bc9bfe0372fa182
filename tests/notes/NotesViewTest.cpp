// SPDX-License-Identifier: GPL-3.0-or-later
// The notes view, headless: its load, rows, the note shown with its picture,
// the selection of headings, search, print and the export.
#include <functional>

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QWebEnginePage>

#include "CacheFaultPages.h"
#include "LocalizedStrings.h"
#include "NotesTestSupport.h"
#include "QELCopyNotes.h"
#include "QELDeviceCategoryContentViewDelegate.h"
#include "QELDeviceDataCategoryLoadingView.h"
#include "QELNoteCopyOptionsWindowController.h"
#include "QELNotesListModel.h"
#include "QELNotesView.h"
#include "QELPagedView.h"
#include "QELWebView.h"
#include "SQLiteDamage.h"
#include "ShownText.h"
#include "ViewShot.h"
#include "WaitUntil.h"
#include "WebEnginePage.h"

using namespace NotesTest;
using namespace NoteStoreFixture;

namespace {

// Test delegate that ignores most view events and keeps only status lines and copy progress as
// strings, so the tests can compare them with plain string lists.
struct RecordingPage : QELDeviceCategoryContentViewDelegate {
    void OnProgressEventCurrentValueMaximumValue(const QString&, double, double) override {}
    void OnInformationStatusEventBottomLine(const QString& top, const QString& bottom) override
    {
        // Joins both lines with a bar; the copy test expects exactly "2 of 3 items copied|1 locked
        // note stays on the device" here.
        status << top + QLatin1Char('|') + bottom;
    }
    void OnMediaViewChanged() override {}
    void OnMediaSelectionPlayRequested() override {}
    void OnCopyProgressEventWithTitleDescriptionCurrentValueAndMaximumValue(
        const QString& title, const QString& description, int current, int maximum) override
    {
        // Each copy progress event becomes one string, e.g. title T, description D, 1 of 3 gives
        // "T|D|1/3"; the copy test counts three of them.
        progress << QStringLiteral("%1|%2|%3/%4").arg(title, description).arg(current).arg(maximum);
    }
    void OnClear() override {}
    void OnAllItemsCopiedEventWithType(int) override {}
    QStringList progress;
    QStringList status;
};

// Two accounts, folders, a note with a picture, a locked note.
void writeBackup(const QString& folder)
{
    // F is put into the Lisbon text between its two lines, and the note's one attachment is passed
    // alongside it.
    const QString F = objectReplacement();
    Store store;
    store.layout = Layout::Later;
    // Notes refer to accounts and folders by these keys: account 1 and folder 20 hold most of the
    // notes.
    store.accounts = {{1, QStringLiteral("iCloud")}, {2, QStringLiteral("On My iPhone")}};
    store.folders = {{20, QStringLiteral("Notes")}, {21, QStringLiteral("Travel")}};
    // Builds a note in a single folder with fixed created and modified dates, its body made from
    // the text and any attachments.
    auto note = [](qint64 key, const char* title, qint64 account, qint64 folder,
                   const QString& text, const QList<Attachment>& attachments = {}) {
        Note n;
        n.key = key;
        n.title = QString::fromUtf8(title);
        n.account = account;
        n.folders = {folder};
        n.created = referenceSeconds(2024, 5, 1);
        n.modified = referenceSeconds(2024, 5, 2);
        n.body = noteBody(text, attachments);
        return n;
    };
    // The locked note is built like the others, then flagged as password protected; its body text
    // is never what the view shows.
    Note locked = note(13, "Bank", 1, 20, QStringLiteral("x"));
    locked.passwordProtected = 1;
    // Listed here as Groceries, Lisbon, Bank, Recipe, yet the expected rows put Bank before
    // Groceries, so the view does not keep this order.
    store.notes = {
        note(10, "Groceries", 1, 20, QStringLiteral("Groceries\nmilk & <eggs>")),
        note(11, "Lisbon", 1, 21, QStringLiteral("Lisbon\n") + F + QStringLiteral("\nTram 28"),
             {{identifier(1), QStringLiteral("public.jpeg")}}),
        locked,
        note(12, "Recipe", 2, 20, QStringLiteral("Recipe\nflour")),
    };
    // The attachment row carries identifier(1), the same one used in the Lisbon body, and points
    // to media row 31.
    store.attachments = {{30, identifier(1), QStringLiteral("public.jpeg"), 31, 0, 96, 64}};
    // The media row's identifier(2) is also the folder name in the picture's path below, so the
    // view can find the file from it.
    store.media = {{31, identifier(2), QStringLiteral("IMG_1.jpeg")}};
    // An ASSERT inside this void helper returns only from the helper; the calling test goes on,
    // and later checks fail instead.
    ASSERT_TRUE(writeNoteStore(folder + QStringLiteral("/NoteStore.sqlite"), store));
    // The picture is stored turned by -90 and tagged with EXIF orientation 6; the first test
    // expects its red edge on top once the page shows it.
    ASSERT_TRUE(writeFile(
        folder
            + QStringLiteral("/Accounts/LocalAccount/Media/%1/1_a/IMG_1.jpeg").arg(identifier(2)),
        withExifOrientation(encoded(storedPicture(-90), "jpeg"), 6)));
}

// toPlainText answers through a callback, so this waits until the callback has run; on timeout the
// EXPECT records a failure and the text stays empty.
QString pageText(QELWebView* view)
{
    QString text;
    bool done = false;
    enginePageOf(view)->toPlainText([&](const QString& t) {
        text = t;
        done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done; }));
    return text;
}

// Same wait as pageText, but for the page's HTML, which the tests search for img tags.
QString pageHtml(QELWebView* view)
{
    QString html;
    bool done = false;
    enginePageOf(view)->toHtml([&](const QString& t) {
        html = t;
        done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done; }));
    return html;
}

// Every test gets its own temporary backup folder and its own recording delegate.
class NotesViewTest : public ::testing::Test {
protected:
    // Sets the delegate and data path before loadData, since loading reads the path and reports to
    // the delegate; the 900 by 600 size is the same for every test.
    std::unique_ptr<QELNotesView> loadedView()
    {
        auto view = std::make_unique<QELNotesView>(QRect(0, 0, 900, 600));
        view->setDelegate(&m_page);
        view->setViewDataPath(m_dir.path());
        // Calls the QWidget base resize explicitly, not any resize that QELNotesView declares
        // itself.
        view->QWidget::resize(900, 600);
        view->loadData();
        // Loading is taken as done once the loading page has been taken off its parent.
        EXPECT_TRUE(waitUntil([&] { return !view->loadingPageView()->parent(); }));
        return view;
    }
    // Gives headings and notes alike, in row order, e.g. "iCloud", "Notes", "Bank", and so on for
    // the backup above.
    QStringList rowTitles(const QELNotesView& view)
    {
        QStringList out;
        for (const auto& row : view.rows())
            out.append(row.title());
        return out;
    }

    QTemporaryDir m_dir;
    // Declared after m_dir, so it is destroyed first; the views made in a test are locals and go
    // before either of them.
    RecordingPage m_page;
};

} // namespace

TEST_F(NotesViewTest, ShowsHeadingsAndTheFirstNoteWithItsPicture)
{
    writeBackup(m_dir.path());
    auto view = loadedView();
    ASSERT_FALSE(view->loadFailed());
    EXPECT_EQ(rowTitles(*view),
              QStringList({"iCloud", "Notes", "Bank", "Groceries", "Travel", "Lisbon",
                           "On My iPhone", "Notes", "Recipe"}));
    // Fatal mode aborts on the first inconsistency the tester finds in the list model.
    QAbstractItemModelTester tester(view->tableView()->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QModelIndex heading = view->tableView()->model()->index(0, 0);
    // Row 0 is the account heading, 32 high; row 2 is the note "Bank", 28 high.
    EXPECT_EQ(heading.data(Qt::SizeHintRole).toSize().height(), 32);
    EXPECT_EQ(view->tableView()->model()->index(2, 0).data(Qt::SizeHintRole).toSize().height(), 28);

    // The first note row is shown: the locked note, with its short page.
    ASSERT_TRUE(waitUntil([&] { return view->notePageLoaded(); }));
    EXPECT_EQ(view->titleTextField()->text(), QStringLiteral("Bank"));
    EXPECT_TRUE(pageText(view->webView()).contains(L("LOCKEDNOTE")));
    EXPECT_TRUE(view->printButton()->isEnabled());

    // Row 5 is "Lisbon" in the list checked above.
    view->selectRows({5});
    ASSERT_TRUE(waitUntil([&] {
        return view->shownNote() && view->shownNote()->title() == QStringLiteral("Lisbon")
            && view->notePageLoaded();
    }));
    EXPECT_FALSE(view->modifiedTextField()->text().isEmpty());
    const QString html = pageHtml(view->webView());
    // Takes the first img src in the page; the URL is turned into a local file so that the image
    // can be read back.
    static const QRegularExpression kImage(QStringLiteral("<img src=\"([^\"]+)\""));
    const QRegularExpressionMatch image = kImage.match(html);
    ASSERT_TRUE(image.hasMatch()) << qPrintable(html);
    const QString file = QUrl(image.captured(1)).toLocalFile();
    // The red edge on top means the -90 stored picture with orientation 6 was turned before it
    // reached the page.
    EXPECT_EQ(redEdge(QImage(file)), QStringLiteral("top"));
    EXPECT_TRUE(pageText(view->webView()).contains(QStringLiteral("Tram 28")));
}

// A note's picture the backup lacks is said in its place, not left a blank;
// a note whose attachments cannot be read (the store lacks the column that
// links them to their files) says it could not be read, never that its
// pictures are missing.
TEST_F(NotesViewTest, APictureNotHadIsSaidInItsPlace)
{
    // Each case damages the fresh backup one way and names the text the page must show in place of
    // the picture.
    struct Case {
        const char* name;
        std::function<void(const QString& folder)> change;
        QString shown;
    };
    const QList<Case> cases{
        {"the picture is gone",
         [](const QString& folder) {
             // Removes only the picture file, so the store still links the note to a file that is
             // no longer there.
             ASSERT_TRUE(
                 QFile::remove(folder
                               + QStringLiteral("/Accounts/LocalAccount/Media/%1/1_a/IMG_1.jpeg")
                                     .arg(identifier(2))));
         },
         QStringLiteral("Picture not in the backup: IMG_1.jpeg")},
        {"the link to the pictures is gone",
         [](const QString& folder) {
             // Dropping ZMEDIA leaves the attachment rows with no way to reach their media, which
             // must read as a damaged database.
             ASSERT_TRUE(SQLiteDamage::reshape(
                 folder + QStringLiteral("/NoteStore.sqlite"),
                 QStringLiteral("ALTER TABLE ZICCLOUDSYNCINGOBJECT DROP COLUMN ZMEDIA")));
         },
         L("NOTENOTREAD").arg(QStringLiteral("the notes database is damaged"))},
    };
    for (const Case& c : cases) {
        // Names the case in any failure below, since both cases share the same checks.
        SCOPED_TRACE(c.name);
        writeBackup(m_dir.path());
        c.change(m_dir.path());
        auto view = loadedView();
        ASSERT_FALSE(view->loadFailed());
        view->selectRows({5});
        ASSERT_TRUE(waitUntil([&] {
            return view->shownNote() && view->shownNote()->title() == QStringLiteral("Lisbon")
                && view->notePageLoaded();
        }));
        const QString text = pageText(view->webView());
        EXPECT_TRUE(text.contains(c.shown)) << text.toStdString();
        // In neither case may the page hold an img tag, so no blank picture is left behind.
        EXPECT_FALSE(pageHtml(view->webView()).contains(QStringLiteral("<img")));
    }
}

TEST_F(NotesViewTest, AnAccountRowSelectsItsNotes)
{
    writeBackup(m_dir.path());
    auto view = loadedView();
    ASSERT_TRUE(waitUntil([&] { return view->notePageLoaded(); }));
    // Selecting the iCloud account heading selects its notes (Bank, Groceries, Lisbon at rows 2, 3
    // and 5) and no heading rows.
    view->selectRows({0});
    ASSERT_TRUE(waitUntil([&] { return view->selectedRows() == QList<int>({2, 3, 5}); }));
    ASSERT_TRUE(waitUntil([&] { return view->shownNote()->title() == QStringLiteral("Bank"); }));
    // The Travel folder heading at row 4 selects just its note, Lisbon at row 5.
    view->selectRows({4});
    ASSERT_TRUE(waitUntil([&] { return view->selectedRows() == QList<int>({5}); }));
    ASSERT_TRUE(waitUntil([&] { return view->shownNote()->title() == QStringLiteral("Lisbon"); }));
}

// A search that finds nothing empties the pane beside the list too: it never
// shows a note the search took out of the list.
TEST_F(NotesViewTest, SearchKeepsAFoldersNotesAndAnEmptyResultShowsNoNote)
{
    writeBackup(m_dir.path());
    auto view = loadedView();
    ASSERT_TRUE(waitUntil([&] { return view->notePageLoaded(); }));
    view->search(QStringLiteral("travel"));
    // "travel" matches the Travel folder, case aside, so that folder's note and its account
    // heading stay while every other row goes.
    EXPECT_EQ(rowTitles(*view), QStringList({"iCloud", "Travel", "Lisbon"}));
    ASSERT_TRUE(waitUntil([&] { return view->shownNote()->title() == QStringLiteral("Lisbon"); }));
    ASSERT_TRUE(waitUntil([&] { return pageText(view->webView()).contains("Tram 28"); }));
    view->search(QStringLiteral("nothing like this"));
    // With no rows left, the pane must be emptied too: no shown note, no title, printing off, and
    // the Lisbon text gone from the page.
    EXPECT_TRUE(view->rows().isEmpty());
    EXPECT_EQ(view->shownNote(), nullptr);
    EXPECT_TRUE(view->titleTextField()->text().isEmpty());
    EXPECT_FALSE(view->printButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !pageText(view->webView()).contains("Tram 28"); }));
    saveViewShot(view.get(), QStringLiteral("notes-search-without-match"));
    view->search(QString());
    // An empty search brings back all nine rows, and a note is shown again.
    EXPECT_EQ(view->rows().size(), 9);
    ASSERT_TRUE(waitUntil([&] { return view->shownNote() != nullptr; }));
}

TEST_F(NotesViewTest, PrintIsOfferedOnlyWithANoteShown)
{
    // A view that never loaded has no note, so printing is off and a click must not reach the
    // chooser.
    auto view = std::make_unique<QELNotesView>(QRect(0, 0, 900, 600));
    EXPECT_FALSE(view->printButton()->isEnabled());
    int asked = 0;
    // The chooser returns false, so only the call is counted and nothing is printed.
    view->setPrinterChooser([&](QPrinter&, QWidget*) {
        ++asked;
        return false;
    });
    view->buttonPrintClicked();
    EXPECT_EQ(asked, 0);

    writeBackup(m_dir.path());
    // The first view is destroyed here; the new view needs its own chooser, and the count goes on
    // from zero.
    view = loadedView();
    view->setPrinterChooser([&](QPrinter&, QWidget*) {
        ++asked;
        return false;
    });
    ASSERT_TRUE(waitUntil([&] { return view->printButton()->isEnabled(); }));
    view->buttonPrintClicked();
    // One click with a note shown asks exactly once.
    EXPECT_EQ(asked, 1);
}

TEST_F(NotesViewTest, NoNotesShowTheNoNotesPage)
{
    // An empty store is not a failure: the view shows its no-notes page instead.
    ASSERT_TRUE(writeNoteStore(m_dir.filePath(QStringLiteral("NoteStore.sqlite")), Store()));
    auto view = loadedView();
    EXPECT_FALSE(view->loadFailed());
    ASSERT_TRUE(view->noNotesFoundView());
    EXPECT_TRUE(view->noNotesFoundView()->isVisibleTo(view.get()));
}

TEST_F(NotesViewTest, AnUnreadableStoreSaysSo)
{
    // 3000 bytes of x are not a SQLite database, so loading must report a failure.
    ASSERT_TRUE(
        writeFile(m_dir.filePath(QStringLiteral("NoteStore.sqlite")), QByteArray(3000, 'x')));
    auto view = loadedView();
    EXPECT_TRUE(view->loadFailed());
}

TEST_F(NotesViewTest, CopyExportsTheSelectedNotesLeavingLockedOnesOut)
{
    writeBackup(m_dir.path());
    auto view = loadedView();
    ASSERT_TRUE(waitUntil([&] { return view->notePageLoaded(); }));
    QTemporaryDir out;
    // The choosers stand in for the dialogs: HTML output, written into the temporary folder.
    view->setOptionsChooser([](QWidget*) { return std::optional<int>(QELCopyNotes::kHTML); });
    view->setFolderChooser([&](QWidget*) { return out.path(); });
    view->selectRows({0});
    // The account heading selects three notes, the locked Bank among them.
    ASSERT_TRUE(waitUntil([&] { return view->selectedRows() == QList<int>({2, 3, 5}); }));
    view->RequestCopy();
    // The status arrives when the copy ends; waiting covers a copy that finishes after RequestCopy
    // returns.
    ASSERT_TRUE(waitUntil([&] { return !m_page.status.isEmpty(); }));
    EXPECT_EQ(m_page.status,
              QStringList({"2 of 3 items copied|1 locked note stays on the device"}));
    EXPECT_EQ(m_page.progress.size(), 3);
    QStringList files = QDir(out.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    files.sort();
    // The locked note writes nothing; Lisbon's picture goes into its own attachments folder as
    // 1.jpeg.
    EXPECT_EQ(files, QStringList({"Groceries.html", "Lisbon - Attachments", "Lisbon.html"}));
    EXPECT_TRUE(QFileInfo::exists(out.filePath(QStringLiteral("Lisbon - Attachments/1.jpeg"))));
}

TEST(NoteCopyOptionsTest, TheDialogsChoicesMakeTheMask)
{
    QELNoteCopyOptionsWindowController dialog;
    // HTML is the default choice, with no date added to the mask.
    EXPECT_EQ(dialog.selectedOptions(), QELCopyNotes::kHTML);
    // The plain-text warning applies only to plain text: greyed otherwise
    // (hidden, it left an empty band in the sheet).
    EXPECT_FALSE(dialog.warningTextField()->isEnabled());
    dialog.txtButtonCell()->setChecked(true);
    EXPECT_TRUE(dialog.warningTextField()->isEnabled());
    dialog.modifiedDateButtonCell()->setChecked(true);
    // Plain text adds no bit of its own, so plain text with the modified date gives kModifiedDate
    // alone.
    EXPECT_EQ(dialog.selectedOptions(), QELCopyNotes::kModifiedDate);
    dialog.htmlButtonCell()->setChecked(true);
    dialog.createdDateButtonCell()->setChecked(true);
    // Checking the created date drops the modified date from the mask, so the two date choices
    // exclude each other.
    EXPECT_EQ(dialog.selectedOptions(), QELCopyNotes::kHTML | QELCopyNotes::kCreationDate);
    EXPECT_FALSE(dialog.warningTextField()->isEnabled());
}

// The plain-text warning, shown once the sheet is up, gets every line it wraps to.
TEST(NoteCopyOptionsTest, ThePlainTextWarningIsNeverCut)
{
    QELNoteCopyOptionsWindowController dialog;
    // Showing the dialog and processing events lets its layout run before the sizes are read.
    dialog.show();
    QCoreApplication::processEvents();
    const QSize before = dialog.size();
    dialog.txtButtonCell()->setChecked(true);
    QCoreApplication::processEvents();
    QLabel* warning = dialog.warningTextField();
    ASSERT_TRUE(warning->isVisible());
    EXPECT_TRUE(warning->isEnabled());
    // The label is at least as tall as its wrapped text needs at its width, and the dialog keeps
    // its size.
    EXPECT_GE(warning->height(), warning->heightForWidth(warning->width()));
    EXPECT_EQ(dialog.size(), before);
}

// With HTML chosen the warning stands greyed where it would show: the sheet
// holds no empty band, and nothing hidden keeps room in it.
TEST(NoteCopyOptionsTest, NoEmptyBandUnderThePlainTextChoice)
{
    QELNoteCopyOptionsWindowController dialog;
    dialog.show();
    QCoreApplication::processEvents();
    QLabel* warning = dialog.warningTextField();
    EXPECT_TRUE(dialog.htmlButtonCell()->isChecked());
    EXPECT_TRUE(warning->isVisible());
    EXPECT_FALSE(warning->isEnabled());
    // No child widget may be hidden and still keep its room in the layout.
    for (QWidget* child : dialog.findChildren<QWidget*>()) {
        SCOPED_TRACE(child->objectName().toStdString());
        EXPECT_FALSE(child->isHidden() && child->sizePolicy().retainSizeWhenHidden());
    }
    dialog.txtButtonCell()->setChecked(true);
    // Going back from plain text to HTML greys the warning again.
    dialog.htmlButtonCell()->setChecked(true);
    EXPECT_FALSE(warning->isEnabled());
}

// A title that looks like markup is the note's title: the list shows it as typed.
TEST(NotesListModelTest, TitlesThatLookLikeMarkupShowAsTyped)
{
    const QStringList titles = {QStringLiteral("Gift <i>ideas</i>"),
                                QStringLiteral("<b>Work</b> &amp; play"),
                                QStringLiteral("Fish & chips")};
    // The first row is an account heading and the rest are notes, so both kinds of rows are
    // checked.
    QELNotesTable::Rows rows;
    int type = QELNoteTableObjectDefinition::kAccount;
    for (const QString& title : titles) {
        QELNoteTableObjectDefinition row;
        row.setTitle(title);
        row.setType(type);
        type = QELNoteTableObjectDefinition::kNote;
        rows.append(row);
    }
    QELNotesListModel model;
    QAbstractItemModelTester tester(&model);
    model.setRows(rows);
    for (int row = 0; row < titles.size(); ++row) {
        SCOPED_TRACE(titles.at(row).toStdString());
        // Each title must show as the same plain text, markup and ampersands included, never as
        // rich text.
        EXPECT_TRUE(showsPlainText(model.index(row, 0), titles.at(row)));
    }
}

// A database that could not be copied out because the computer's temporary
// folder is full or read-only is that folder's fault, said with it, never
// an empty page; there is nothing to copy.
TEST_F(NotesViewTest, ADatabaseThatCouldNotBeHadOnTheComputerSaysWhy)
{
    writeBackup(m_dir.path());
    // The helper loads views through this factory while the cache folder is full or read-only, and
    // it may skip the test.
    expectTheCacheFolderBlamedWhenFullOrReadOnly([this] { return loadedView(); });
    if (IsSkipped())
        return;
    // Once the helper has finished, a normal load must succeed again, so its changes to the cache
    // folder no longer apply.
    auto view = loadedView();
    EXPECT_FALSE(view->loadFailed());
}
