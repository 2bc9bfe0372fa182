// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's sheets alone: when the end of a copy is shown and what it
// offers, and what the sheets keep in the preferences when they close.
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QSettings>

#include "AppSheets.h"
#include "LocalizedStrings.h"
#include "QELPreferences.h"

namespace {

// Checks the main window's sheets against the stored preferences. The copy test writes the
// show-after-copy preference for each row, builds a fresh window and AppSheets, calls
// showCopyComplete and compares the sheet's parts with the row, then flips the check box and
// closes, expecting the preference to follow the box. The update test does the same with the
// start-up check, then opens the about window and compares its version label with the application
// version.
TEST(AppSheets, TheEndOfACopyIsShownAsThePreferenceSaysAndAlwaysWhenItemsWereLeft)
{
    // Inputs are preference, copyType, complete and somethingCopied; shown, filesBox and icon are
    // what the sheet must show for them.
    struct Case {
        const char* name;
        bool preference; // show the sheet after every copy
        int copyType;    // 1: into the music library
        bool complete;
        bool somethingCopied;
        bool shown;
        bool filesBox;
        const char* icon;
    };
    // Row three is shown although the preference is off, because complete is false; row four shows
    // the sheet without the files box since nothing was copied; row five, copyType 1, uses
    // itunes.png and hides the files box although the copy is complete.
    const std::vector<Case> cases = {
        {"complete, shown by preference", true, 0, true, true, true, true, "copy.png"},
        {"complete, not wanted", false, 0, true, true, false, false, "copy.png"},
        {"items left, not wanted", false, 0, false, true, true, true, "copy.png"},
        {"nothing copied", true, 0, false, false, true, false, "copy.png"},
        {"into the music library", true, 1, true, true, true, false, "itunes.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written as 1 or 0 before the sheets are built, so each row starts from its own value
        // whatever the previous row's close stored.
        QSettings().setValue(QELPreferences::kShowCopyCompleteMessage, c.preference ? 1 : 0);
        QMainWindow window;
        window.resize(800, 600);
        AppSheets sheets(&window, QStringLiteral("https://example.org/"));
        const bool shown = sheets.showCopyComplete(c.copyType, c.complete,
                                                   QStringLiteral("1 item could not be copied"),
                                                   QStringLiteral("Heading"), c.somethingCopied);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(sheets.copyCompleteView()->isVisible(), c.shown);
        // A hidden sheet has no parts or close to check.
        if (!c.shown)
            continue;
        EXPECT_EQ(sheets.copyCompleteViewFilesBox()->isVisible(), c.filesBox);
        EXPECT_EQ(sheets.copyCompleteNotCopiedLabel()->isVisible(), !c.complete);
        EXPECT_EQ(sheets.copyCompleteIconImage(), QLatin1String(c.icon));
        EXPECT_EQ(sheets.checkBoxShowCopyCompleteView()->isChecked(), c.preference);
        // Closing keeps the check box's choice.
        sheets.checkBoxShowCopyCompleteView()->setChecked(!c.preference);
        sheets.closeCopyComplete();
        EXPECT_FALSE(sheets.copyCompleteView()->isVisible());
        // The stored value must be the inverse of the row's input, so closing wrote the check
        // box's state rather than keeping the old preference.
        EXPECT_EQ(QELPreferences::ShowCopyCompleteMessage(), !c.preference);
    }
}

TEST(AppSheets, TheUpdatePanelKeepsTheStartUpCheckAndTheAboutWindowShowsTheVersion)
{
    QMainWindow window;
    AppSheets sheets(&window, QStringLiteral("https://example.org/"));
    // Starts true, so a false value after closing can only come from the unchecked box.
    QELPreferences::setCheckForUpdatesOnStartUp(true);
    sheets.showUpdateAvailable();
    EXPECT_TRUE(sheets.updateAvailablePanel()->isVisible());
    EXPECT_TRUE(sheets.automaticallyCheckForUpdatesCheckBox()->isChecked());
    sheets.automaticallyCheckForUpdatesCheckBox()->setChecked(false);
    sheets.closeUpdateAvailable();
    EXPECT_FALSE(sheets.updateAvailablePanel()->isVisible());
    EXPECT_FALSE(QELPreferences::checkForUpdatesOnStartUp());

    sheets.showAbout();
    EXPECT_TRUE(sheets.aboutWindow()->isVisible());
    // Compared only when an application version is set for the run.
    if (!QCoreApplication::applicationVersion().isEmpty()) {
        EXPECT_EQ(sheets.aboutWindowVersionLabel()->text(),
                  L("VERSION").arg(QCoreApplication::applicationVersion()));
    }
    sheets.aboutWindow()->hide();
}

} // namespace
