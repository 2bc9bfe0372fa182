/*
 * Tests the preferences window controller: it opens on the copy pane, its toolbar actions swap
 * panes, and each pane reads the stored QSettings values when it is shown and writes them back
 * when it is left or when the window closes through OK or close. A fixture clears QSettings around
 * every test and gives each window a delegate that counts close reports, so tests can check that
 * closing reports exactly once. Parameterized cases trace how folder levels and name segments
 * build the example save path. Further tests drive the folder chooser, update checks against a
 * local version server, the download link through a URL handler, and the music library folder kept
 * by FolderMediaLibraryHost.
 */
#include "CopyToMacPreferences.h"
#include "FolderMediaLibraryHost.h"
#include "GeneralPreferences.h"
#include "LocalVersionServer.h"
#include "LocalizedStrings.h"
#include "QELOrvanePreferencesDelegate.h"
#include "QELOrvanePreferencesWindowsController.h"
#include "QELPreferences.h"
#include "QELUpdateChecker.h"
#include "QtPrinters.h"
#include "TestEnvironment.h"
#include "UpdatePreferences.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QStandardPaths>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <stdexcept>

// Catches the addresses the program asks the desktop to open.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    // Every address handed to the slot, in the order it was opened; it stays empty when nothing
    // was opened.
    QList<QUrl> urls;
public slots:
    // QDesktopServices::setUrlHandler calls its target by method name with a QUrl argument, so
    // this must stay a slot and keep the name "open".
    void open(const QUrl& url) { urls.append(url); }
};

namespace {

// Counts OnPreferencesWindowClose calls, so tests can tell whether closing reported zero, one or
// more times.
class ClosingDelegate : public QELOrvanePreferencesDelegate {
public:
    void OnPreferencesWindowClose() override { ++closes; }
    int closes = 0;
};

// The default save folder and music folder that the tests expect when nothing is stored: the test
// home directory plus "/Music".
QString musicFolder() { return TestEnvironment::home() + QStringLiteral("/Music"); }

class PreferencesWindow : public ::testing::Test {
protected:
    // Clearing in both SetUp and TearDown means every test starts from the defaults, and values
    // one test stores never reach the next.
    void SetUp() override { QSettings().clear(); }
    void TearDown() override { QSettings().clear(); }

    // m_delegate is a fixture member, so it outlives any window a test body creates and destroys.
    std::unique_ptr<QELOrvanePreferencesWindowsController> openWindow()
    {
        auto window = std::make_unique<QELOrvanePreferencesWindowsController>();
        window->setDelegate(&m_delegate);
        window->show();
        return window;
    }

    // Returns null and records a non-fatal failure when the current pane is not a Pane; callers
    // still ASSERT_TRUE on the result, because EXPECT alone does not stop the test.
    template <typename Pane> Pane* pane(QELOrvanePreferencesWindowsController& window)
    {
        auto* shown = qobject_cast<Pane*>(window.currentPane());
        EXPECT_TRUE(shown);
        return shown;
    }

    void click(QELOrvanePreferencesWindowsController& window, const char* identifier)
    {
        // Triggering the action acts like a toolbar click; processEvents then lets the pane switch
        // and any posted work run before the test checks the result.
        window.toolbarItem(QLatin1String(identifier))->trigger();
        QCoreApplication::processEvents();
    }

    // Gives an invalid QVariant when the key is absent, which tests use to tell that nothing has
    // been written yet.
    static QVariant stored(const QString& key) { return QSettings().value(key); }

    ClosingDelegate m_delegate;
};

// With empty settings the example path traces as follows: level one index 1 gives Artist, level
// two index 2 gives Album, level three index 0 adds nothing; segment one index 1 gives Track
// Number, segment two index 0 adds nothing, and the fixed segment three at index 5 gives Track
// Name.
TEST_F(PreferencesWindow, OpensOnTheCopyPaneWithTheDefaults)
{
    auto window = openWindow();
    auto* copy = pane<CopyToMacPreferences>(*window);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(window->toolbarItem(QLatin1String(QELOrvanePreferencesWindowsController::kCopyToMacToolbarButton))->isChecked());
    EXPECT_EQ(copy->textFieldSaveLocation()->text(), musicFolder());
    EXPECT_FALSE(copy->checkBoxOverwriteExistingFiles()->isChecked());
    EXPECT_TRUE(copy->checkBoxShowCopyCompleteMessage()->isChecked());
    EXPECT_TRUE(copy->checkBoxShowSetCopyLocation()->isChecked());
    EXPECT_EQ(copy->folderLevelOne()->currentIndex(), 1);
    EXPECT_EQ(copy->folderLevelTwo()->currentIndex(), 2);
    EXPECT_EQ(copy->folderLevelThree()->currentIndex(), 0);
    EXPECT_EQ(copy->fileNameSegmentOne()->currentIndex(), 1);
    EXPECT_EQ(copy->fileNameSegmentTwo()->currentIndex(), 0);
    EXPECT_EQ(copy->fileNameSegmentThree()->currentIndex(), 5);
    EXPECT_FALSE(copy->fileNameSegmentThree()->isEnabled());
    EXPECT_EQ(copy->textFieldExampleSavePath()->text(), musicFolder() + QStringLiteral("/Artist/Album/Track Number-Track Name"));
}

TEST_F(PreferencesWindow, ToolbarHasItsThreeItems)
{
    auto window = openWindow();
    // Each toolbar identifier is paired with the string-table key for its label, so the label can
    // be checked against L().
    const std::pair<const char*, const char*> items[] = {
        {QELOrvanePreferencesWindowsController::kCopyToMacToolbarButton, "COPYTOMAC"},
        {QELOrvanePreferencesWindowsController::kGeneralToolbarButton, "GENERAL"},
        {QELOrvanePreferencesWindowsController::kUpdateToolbarButton, "UPDATES"}};
    for (const auto& [identifier, label] : items) {
        SCOPED_TRACE(identifier);
        QAction* item = window->toolbarItem(QLatin1String(identifier));
        ASSERT_TRUE(item);
        EXPECT_EQ(item->text(), L(label));
        EXPECT_NE(item->text(), QLatin1String(label));   // the string table has it
        EXPECT_FALSE(item->icon().isNull());
        EXPECT_TRUE(window->toolbar()->actions().contains(item));
    }
    // Picking General must uncheck the copy item, so only one toolbar item is checked at a time.
    click(*window, QELOrvanePreferencesWindowsController::kGeneralToolbarButton);
    EXPECT_TRUE(pane<GeneralPreferences>(*window));
    EXPECT_FALSE(window->toolbarItem(QLatin1String(QELOrvanePreferencesWindowsController::kCopyToMacToolbarButton))->isChecked());
    click(*window, QELOrvanePreferencesWindowsController::kUpdateToolbarButton);
    EXPECT_TRUE(pane<UpdatePreferences>(*window));
}

// The example path for stored folder and name choices.
struct ExampleCase {
    const char* name;
    const char* saveFolder;   // "" keeps the default
    // Current indices for the three folder-level lists.
    int levels[3];
    // Current indices for the first two name segments; the third is fixed to the track name.
    int segments[2];
    const char* expected;     // after the save folder
};

// Inherits the fixture, so each case also starts from cleared settings.
class ExamplePath : public PreferencesWindow, public ::testing::WithParamInterface<ExampleCase> {};

TEST_P(ExamplePath, FollowsTheFolderAndNameRules)
{
    const ExampleCase& c = GetParam();
    QSettings settings;
    // An empty saveFolder skips the key, so the pane falls back to musicFolder().
    if (*c.saveFolder)
        settings.setValue(QELPreferences::kCopyToMacSaveFolder, QString::fromUtf8(c.saveFolder));
    settings.setValue(QELPreferences::kCopyToMacFolderLevelOne, c.levels[0]);
    settings.setValue(QELPreferences::kCopyToMacFolderLevelTwo, c.levels[1]);
    settings.setValue(QELPreferences::kCopyToMacFolderLevelThree, c.levels[2]);
    settings.setValue(QELPreferences::kCopyToMacFileNameSegmentOne, c.segments[0]);
    settings.setValue(QELPreferences::kCopyToMacFileNameSegmentTwo, c.segments[1]);
    // Flushes the pending writes before the window reads them.
    settings.sync();

    auto window = openWindow();
    auto* copy = pane<CopyToMacPreferences>(*window);
    ASSERT_TRUE(copy);
    // The expected text is appended to the folder as given. For folderEndingInASlash,
    // "/srv/Music/" plus "Artist/Album-Track Name" gives a single slash between them.
    const QString folder = *c.saveFolder ? QString::fromUtf8(c.saveFolder) : musicFolder();
    EXPECT_EQ(copy->textFieldExampleSavePath()->text(), folder + QString::fromUtf8(c.expected));
}

// Worked cases: allThreeLevels {3,1,2} gives Genre/Artist/Album, and segments {8,6} give
// Genre-Artist before Track Name. In gapInTheLevels the empty level one is skipped, so Album comes
// first. levelOutOfRangeIsLeftOut shows that index 9 and index -1 drop their parts. The final
// lambda names each case after its name field.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExamplePath,
    ::testing::Values(
        ExampleCase{"defaults", "", {1, 2, 0}, {1, 0}, "/Artist/Album/Track Number-Track Name"},
        ExampleCase{"noFoldersOnlyTheName", "", {0, 0, 0}, {0, 0}, "/Track Name"},
        ExampleCase{"allThreeLevels", "/srv/Music", {3, 1, 2}, {8, 6}, "/Genre/Artist/Album/Genre-Artist-Track Name"},
        ExampleCase{"gapInTheLevels", "/srv/Music", {0, 2, 0}, {0, 3}, "/Album/Disc Number-Track Name"},
        ExampleCase{"countsAndDiscs", "/srv/Music", {1, 0, 3}, {4, 2}, "/Artist/Genre/Disc Count-Track Count-Track Name"},
        ExampleCase{"folderEndingInASlash", "/srv/Music/", {1, 0, 0}, {0, 7}, "Artist/Album-Track Name"},
        ExampleCase{"levelOutOfRangeIsLeftOut", "/srv/Music", {9, 2, 0}, {-1, 0}, "/Album/Track Name"},
        ExampleCase{"nonAsciiFolder", "/home/zoë/Müsik", {2, 0, 0}, {1, 0}, "/Album/Track Number-Track Name"}),
    [](const auto& info) { return std::string(info.param.name); });

// The example is checked after each batch of changes, so it must refresh from the combo boxes and
// the save folder text, not only when the pane opens.
TEST_F(PreferencesWindow, TheExampleFollowsEachChange)
{
    auto window = openWindow();
    auto* copy = pane<CopyToMacPreferences>(*window);
    ASSERT_TRUE(copy);
    copy->folderLevelThree()->setCurrentIndex(3);
    EXPECT_EQ(copy->textFieldExampleSavePath()->text(), musicFolder() + QStringLiteral("/Artist/Album/Genre/Track Number-Track Name"));
    // Dropping level one removes Artist; segment two index 7 puts Album between Track Number and
    // Track Name.
    copy->folderLevelOne()->setCurrentIndex(0);
    copy->fileNameSegmentTwo()->setCurrentIndex(7);
    EXPECT_EQ(copy->textFieldExampleSavePath()->text(), musicFolder() + QStringLiteral("/Album/Genre/Track Number-Album-Track Name"));
    copy->fileNameSegmentOne()->setCurrentIndex(0);
    copy->fileNameSegmentTwo()->setCurrentIndex(0);
    copy->folderLevelTwo()->setCurrentIndex(0);
    copy->folderLevelThree()->setCurrentIndex(0);
    EXPECT_EQ(copy->textFieldExampleSavePath()->text(), musicFolder() + QStringLiteral("/Track Name"));
    // Editing the save folder text also refreshes the example, with no stored value involved.
    copy->textFieldSaveLocation()->setText(QStringLiteral("/media/usb"));
    EXPECT_EQ(copy->textFieldExampleSavePath()->text(), QStringLiteral("/media/usb/Track Name"));
}

TEST_F(PreferencesWindow, BrowsingChangesTheSaveFolderOnlyWhenAFolderIsChosen)
{
    const QString chosen = TestEnvironment::home() + QStringLiteral("/Chosen Folder");
    ASSERT_TRUE(QDir().mkpath(chosen));
    auto window = openWindow();
    auto* copy = pane<CopyToMacPreferences>(*window);
    ASSERT_TRUE(copy);

    // The click opens a folder panel that the pane keeps while it is open.
    QTest::mouseClick(copy->buttonSaveLocationBrowse(), Qt::LeftButton);
    ASSERT_TRUE(copy->folderPanel());
    EXPECT_EQ(copy->folderPanel()->labelText(QFileDialog::Accept), L("SELECTFOLDER"));
    EXPECT_EQ(copy->folderPanel()->fileMode(), QFileDialog::Directory);
    // Cancelling must drop the panel and leave the save folder unchanged.
    copy->folderPanel()->reject();
    QCoreApplication::processEvents();
    EXPECT_FALSE(copy->folderPanel());
    EXPECT_EQ(copy->textFieldSaveLocation()->text(), musicFolder());

    QTest::mouseClick(copy->buttonSaveLocationBrowse(), Qt::LeftButton);
    ASSERT_TRUE(copy->folderPanel());
    // Picks the folder by opening its parent directory and selecting the folder inside it.
    copy->folderPanel()->setDirectory(QFileInfo(chosen).path());
    copy->folderPanel()->selectFile(chosen);
    static_cast<QDialog*>(copy->folderPanel())->accept();   // as the Select button does
    // Lets the pane handle the finished dialog before the text is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(copy->textFieldSaveLocation()->text(), chosen);
    EXPECT_EQ(copy->textFieldExampleSavePath()->text(), chosen + QStringLiteral("/Artist/Album/Track Number-Track Name"));
}

TEST_F(PreferencesWindow, WritesEveryKeyWhenThePaneIsLeftAndTheWindowCloses)
{
    // An update host of the user's own: the Updates pane offers its check box.
    QSettings().setValue(QLatin1String(QELUpdateChecker::kUpdateHostKey),
                         QStringLiteral("localhost"));
    auto window = openWindow();
    auto* copy = pane<CopyToMacPreferences>(*window);
    ASSERT_TRUE(copy);
    copy->textFieldSaveLocation()->setText(QStringLiteral("/srv/copies"));
    copy->checkBoxOverwriteExistingFiles()->setChecked(true);
    copy->checkBoxShowCopyCompleteMessage()->setChecked(false);
    copy->checkBoxShowSetCopyLocation()->setChecked(false);
    copy->folderLevelOne()->setCurrentIndex(3);
    copy->folderLevelTwo()->setCurrentIndex(0);
    copy->folderLevelThree()->setCurrentIndex(1);
    copy->fileNameSegmentOne()->setCurrentIndex(7);
    copy->fileNameSegmentTwo()->setCurrentIndex(2);
    EXPECT_FALSE(stored(QELPreferences::kCopyToMacSaveFolder).isValid());   // nothing before leaving the pane

    // A QPointer becomes null once its object is deleted, which shows whether the left pane was
    // destroyed.
    const QPointer<CopyToMacPreferences> left = copy;
    click(*window, QELOrvanePreferencesWindowsController::kGeneralToolbarButton);
    // A deleteLater only takes effect when deferred-delete events are processed; without this
    // flush the old pane would still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(left);   // a replaced pane goes
    EXPECT_EQ(stored(QELPreferences::kCopyToMacSaveFolder).toString(), QStringLiteral("/srv/copies"));
    // Check boxes are stored as 1 or 0, not as booleans.
    EXPECT_EQ(stored(QELPreferences::kCopyToMacOverwriteFiles).toInt(), 1);
    EXPECT_EQ(stored(QELPreferences::kShowCopyCompleteMessage).toInt(), 0);
    EXPECT_EQ(stored(QELPreferences::kCopyToMacFolderLevelOne).toInt(), 3);
    EXPECT_EQ(stored(QELPreferences::kCopyToMacFolderLevelTwo).toInt(), 0);
    EXPECT_EQ(stored(QELPreferences::kCopyToMacFolderLevelThree).toInt(), 1);
    EXPECT_EQ(stored(QELPreferences::kCopyToMacFileNameSegmentOne).toInt(), 7);
    EXPECT_EQ(stored(QELPreferences::kCopyToMacFileNameSegmentTwo).toInt(), 2);
    // Segment three was never touched, yet leaving the pane still writes its fixed index 5.
    EXPECT_EQ(stored(QELPreferences::kCopyToMacFileNameSegmentThree).toInt(), 5);
    EXPECT_FALSE(QELPreferences::ShowSetCopyLocationBeforeCopy());
    EXPECT_TRUE(QELPreferences::CopyToMacOverwriteFiles());
    EXPECT_FALSE(QELPreferences::ShowCopyCompleteMessage());

    auto* general = pane<GeneralPreferences>(*window);
    ASSERT_TRUE(general);
    // General pane defaults with empty settings: volume 60 and every check box on.
    EXPECT_EQ(general->playbackVolumeSlider()->value(), 60);
    EXPECT_TRUE(general->showICloudItemsButton()->isChecked());
    EXPECT_TRUE(general->ejectOnExitButton()->isChecked());
    EXPECT_TRUE(general->showArtworkButton()->isChecked());
    general->playbackVolumeSlider()->setValue(35);
    general->showICloudItemsButton()->setChecked(false);
    general->ejectOnExitButton()->setChecked(false);
    general->showArtworkButton()->setChecked(false);

    // Leaving General saves it at once, before the window closes.
    click(*window, QELOrvanePreferencesWindowsController::kUpdateToolbarButton);
    // Volume is stored as a floating-point value.
    EXPECT_DOUBLE_EQ(stored(QELPreferences::kPlaybackVolume).toDouble(), 35.0);
    EXPECT_DOUBLE_EQ(QELPreferences::PlaybackVolume(), 35.0);
    EXPECT_EQ(stored(QELPreferences::kShowItemInICloud).toInt(), 0);
    EXPECT_EQ(stored(QELPreferences::kEjectIPodOnExit).toInt(), 0);
    EXPECT_FALSE(QELPreferences::ShowArtwork());
    EXPECT_FALSE(QELPreferences::showItemsInICloud());
    EXPECT_FALSE(QELPreferences::ejectIPodOnExit());
    // Switching panes saves but never reports a close to the delegate.
    EXPECT_EQ(m_delegate.closes, 0);

    auto* updates = pane<UpdatePreferences>(*window);
    ASSERT_TRUE(updates);
    EXPECT_TRUE(updates->automaticallyCheckForUpdateCheckbox()->isChecked());
    updates->automaticallyCheckForUpdateCheckbox()->setChecked(false);
    // The OK button is found by its object name; clicking it saves the current pane and reports
    // the close once.
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("buttonOK")), Qt::LeftButton);
    EXPECT_EQ(stored(QELPreferences::kCheckForUpdateOnStart).toInt(), 0);
    EXPECT_FALSE(QELPreferences::checkForUpdatesOnStartUp());
    EXPECT_EQ(m_delegate.closes, 1);

    // The delegate closes the window; that does not save or report again.
    updates->automaticallyCheckForUpdateCheckbox()->setChecked(true);
    window->close();
    EXPECT_EQ(m_delegate.closes, 1);
    EXPECT_FALSE(QELPreferences::checkForUpdatesOnStartUp());
}

// Closing the window without OK still saves the shown pane and reports once.
TEST_F(PreferencesWindow, ClosingTheWindowSavesAsOKDoes)
{
    auto window = openWindow();
    auto* copy = pane<CopyToMacPreferences>(*window);
    ASSERT_TRUE(copy);
    copy->checkBoxOverwriteExistingFiles()->setChecked(true);
    window->close();
    EXPECT_TRUE(QELPreferences::CopyToMacOverwriteFiles());
    EXPECT_EQ(m_delegate.closes, 1);
}

TEST_F(PreferencesWindow, EachPaneReadsTheStoredValuesAfresh)
{
    auto window = openWindow();
    click(*window, QELOrvanePreferencesWindowsController::kGeneralToolbarButton);
    QSettings().setValue(QELPreferences::kCopyToMacFolderLevelOne, 2);
    // The General pane is showing, so leaving it on the next click writes its own slider value
    // over this 80.
    QSettings().setValue(QELPreferences::kPlaybackVolume, 80.0);
    // A fresh copy pane is built on each switch, so it picks up the 2 stored while it was hidden.
    click(*window, QELOrvanePreferencesWindowsController::kCopyToMacToolbarButton);
    auto* copy = pane<CopyToMacPreferences>(*window);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->folderLevelOne()->currentIndex(), 2);
    click(*window, QELOrvanePreferencesWindowsController::kUpdateToolbarButton);
    click(*window, QELOrvanePreferencesWindowsController::kGeneralToolbarButton);
    // Saved by the General pane that was left before the value was stored.
    EXPECT_EQ(pane<GeneralPreferences>(*window)->playbackVolumeSlider()->value(), 60);
}

// A stored segment three of 2 is ignored: the list is forced to index 5 and disabled, and closing
// stores 5.
TEST_F(PreferencesWindow, TheLastNamePartIsAlwaysTheTrackName)
{
    QSettings().setValue(QELPreferences::kCopyToMacFileNameSegmentThree, 2);
    auto window = openWindow();
    auto* copy = pane<CopyToMacPreferences>(*window);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->fileNameSegmentThree()->currentIndex(), 5);
    EXPECT_FALSE(copy->fileNameSegmentThree()->isEnabled());
    window->close();
    EXPECT_EQ(QELPreferences::CopyToMacFileNameSegmentThree(), 5);
}

// Stored values outside a list's range leave it with no selection (index -1), and saving skips
// such lists, so 9 and -3 stay stored; level one had a selection and reads back its default 1.
TEST_F(PreferencesWindow, AListWithoutASelectionLeavesItsKey)
{
    QSettings().setValue(QELPreferences::kCopyToMacFolderLevelTwo, 9);
    QSettings().setValue(QELPreferences::kCopyToMacFileNameSegmentOne, -3);
    auto window = openWindow();
    auto* copy = pane<CopyToMacPreferences>(*window);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->folderLevelTwo()->currentIndex(), -1);
    EXPECT_EQ(copy->fileNameSegmentOne()->currentIndex(), -1);
    window->close();
    EXPECT_EQ(QELPreferences::CopyToMacFolderLevelTwo(), 9);
    EXPECT_EQ(QELPreferences::CopyToMacFileNameSegmentOne(), -3);
    EXPECT_EQ(QELPreferences::CopyToMacFolderLevelOne(), 1);
}

// Text of only spaces is not written, so the previously stored folder remains.
TEST_F(PreferencesWindow, AnEmptiedSaveFolderIsNotStored)
{
    QSettings().setValue(QELPreferences::kCopyToMacSaveFolder, QStringLiteral("/srv/keep"));
    auto window = openWindow();
    auto* copy = pane<CopyToMacPreferences>(*window);
    ASSERT_TRUE(copy);
    copy->textFieldSaveLocation()->setText(QStringLiteral("  "));
    window->close();
    EXPECT_EQ(QELPreferences::CopyToMacSaveFolder(), QStringLiteral("/srv/keep"));
}

TEST_F(PreferencesWindow, TheUpdatesPaneShowsTheAnswerOfACheck)
{
    // The local version is compared with each answer the server gives.
    QCoreApplication::setApplicationVersion(QStringLiteral("1.9"));
    VersionServer server;
    QSettings().setValue(QLatin1String(QELUpdateChecker::kUpdateHostKey),
                         QStringLiteral("localhost"));
    auto window = openWindow();
    click(*window, QELOrvanePreferencesWindowsController::kUpdateToolbarButton);
    auto* updates = pane<UpdatePreferences>(*window);
    ASSERT_TRUE(updates);
    EXPECT_TRUE(updates->updateAvailableBox()->isHidden());
    EXPECT_TRUE(updates->noUpdateAvailableLabel()->isHidden());
    // Points the checker at the local server; the long timeout leaves the ten-second waits as the
    // only limit.
    updates->updateChecker()->setVersionFileUrl(server.url());
    updates->updateChecker()->setTimeout(std::chrono::seconds(1000));

    struct Step {
        QByteArray answer;
        bool boxShown, labelShown, failedShown;
    };
    // "1.10" counts as newer than "1.9", so versions are compared part by part rather than as
    // text. A non-text content type counts as a failed check, and "3" counts as newer.
    const Step steps[] = {
        {VersionServer::answer("200 OK", "text/plain", "1.10"), true, false, false},
        {VersionServer::answer("200 OK", "text/plain", "1.9"), false, true, false},
        {VersionServer::answer("200 OK", "image/png", "2.0"), false, false, true},
        {VersionServer::answer("200 OK", "text/plain", "3"), true, false, false},
    };
    // Counting requests ensures each click really reached the server before the labels are
    // checked, so a label left over from the previous step cannot pass.
    int expectedRequests = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.answer.constData());
        server.response = step.answer;
        QTest::mouseClick(updates->preferencesUpdateButton(), Qt::LeftButton);
        ++expectedRequests;
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests == expectedRequests; }, 10000));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return updates->updateAvailableBox()->isHidden() == !step.boxShown
                         && updates->noUpdateAvailableLabel()->isHidden() == !step.labelShown
                         && updates->updateCheckFailedLabel()->isHidden() == !step.failedShown; },
            10000));
    }
    // Resets the version so later tests do not see 1.9.
    QCoreApplication::setApplicationVersion(QString());
}

// On Linux the maker's version file is not for this program: without an
// update host of the user's own the pane offers no check that cannot answer,
// says so, and leaves the stored choice as it was.
TEST_F(PreferencesWindow, WithoutAnUpdateHostTheUpdatesPaneSaysNoCheckIsMade)
{
#ifndef Q_OS_LINUX
    // Elsewhere the pane offers a check, so this behaviour only applies on Linux.
    GTEST_SKIP() << "checks answer on this system";
#endif
    // A stored 1 shows that the hidden check box cannot change the choice.
    QSettings().setValue(QELPreferences::kCheckForUpdateOnStart, 1);
    auto window = openWindow();
    window->show();
    click(*window, QELOrvanePreferencesWindowsController::kUpdateToolbarButton);
    auto* updates = pane<UpdatePreferences>(*window);
    ASSERT_TRUE(updates);
    EXPECT_FALSE(updates->automaticallyCheckForUpdateCheckbox()->isVisible());
    EXPECT_FALSE(updates->preferencesUpdateButton()->isVisible());
    EXPECT_TRUE(updates->updatesNotCheckedLabel()->isVisible());
    EXPECT_EQ(updates->updatesNotCheckedLabel()->text(), L("UPDATESNOTCHECKED"));
    EXPECT_FALSE(updates->updateAvailableBox()->isVisible());
    // Unchecking the hidden box must not reach the stored value on close.
    updates->automaticallyCheckForUpdateCheckbox()->setChecked(false);
    window->close();
    EXPECT_EQ(stored(QELPreferences::kCheckForUpdateOnStart).toInt(), 1);
}

TEST_F(PreferencesWindow, DownloadOpensTheUpdatePage)
{
    OpenedUrls opened;
    // While the handler is registered, https addresses that the program opens go to opened.open
    // instead of the desktop.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &opened, "open");
    auto window = openWindow();
    click(*window, QELOrvanePreferencesWindowsController::kUpdateToolbarButton);
    auto* updates = pane<UpdatePreferences>(*window);
    ASSERT_TRUE(updates);
    // Simulates a check that found an update, so the download button has something to act on.
    updates->OnUpdateCheckReturnsWithUpdateAvailable(true);
    QTest::mouseClick(updates->downloadUpdateButton(), Qt::LeftButton);
    // Unregistered before any ASSERT can return early, so the handler never outlives the local
    // receiver.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls.first(), QUrl(L("UPDATEURL")));
    EXPECT_EQ(opened.urls.first().scheme(), QStringLiteral("https"));
}

// The base view's save throws std::logic_error with this exact message instead of silently doing
// nothing.
TEST(PreferencesPane, TheBaseSaveMustBeOverridden)
{
    QELPreferencesView pane;
    try {
        pane.SavePreferencesInView();
        FAIL() << "no exception";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "You must override SavePreferencesInView in a subclass of QELPreferencesView");
    }
}

// The music folder row: the desktop's folder is shown and never pinned; a
// folder chosen through the chooser is where the music library host goes.
TEST_F(PreferencesWindow, TheMusicFolderRowChoosesTheLibraryFolder)
{
    const QString desktopMusic = TestEnvironment::home() + QStringLiteral("/Music");
    const QString chosen = TestEnvironment::home() + QStringLiteral("/Songs");
    ASSERT_TRUE(QDir().mkpath(chosen));
    {
        auto window = openWindow();
        auto* copy = pane<CopyToMacPreferences>(*window);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->textFieldMusicLibraryFolder()->text(), desktopMusic);
        QTest::mouseClick(copy->buttonMusicLibraryBrowse(), Qt::LeftButton);
        ASSERT_TRUE(copy->folderPanel());
        copy->folderPanel()->setDirectory(QFileInfo(chosen).path());
        copy->folderPanel()->selectFile(chosen);
        static_cast<QDialog*>(copy->folderPanel())->accept();
        QCoreApplication::processEvents();
        EXPECT_EQ(copy->textFieldMusicLibraryFolder()->text(), chosen);
        // Choosing a music folder leaves the copy save location at its default.
        EXPECT_EQ(copy->textFieldSaveLocation()->text(), musicFolder());
        window->close();
    }
    // The chosen folder serves as both the music folder and the media folder.
    EXPECT_EQ(FolderMediaLibraryHost().musicFolder(), chosen);
    EXPECT_EQ(FolderMediaLibraryHost().mediaFolder(), chosen);

    const struct {
        const char* typed;
        bool stored;
    } cases[] = {{"", false}, {"relative/music", false}, {"/srv/tunes/", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto window = openWindow();
        auto* copy = pane<CopyToMacPreferences>(*window);
        ASSERT_TRUE(copy);
        copy->textFieldMusicLibraryFolder()->setText(QString::fromUtf8(c.typed));
        window->close();
        EXPECT_EQ(QSettings().contains(QLatin1String(FolderMediaLibraryHost::kMusicFolderKey)),
                  c.stored);
        EXPECT_EQ(FolderMediaLibraryHost().musicFolder(),
                  c.stored ? QStringLiteral("/srv/tunes") : desktopMusic);
    }
    // Choosing the desktop's own folder again leaves nothing pinned.
    auto window = openWindow();
    auto* copy = pane<CopyToMacPreferences>(*window);
    ASSERT_TRUE(copy);
    copy->textFieldMusicLibraryFolder()->setText(desktopMusic);
    window->close();
    EXPECT_FALSE(QSettings().contains(QLatin1String(FolderMediaLibraryHost::kMusicFolderKey)));
}

} // namespace

#include "QELPreferencesWindowTest.moc"
