#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>

#include "AppDelegateFixture.h"
#include "LocalizedStrings.h"
#include "Orvane11AppDelegate.h"
#include "QELHUDView.h"
#include "RunningJobs.h"
#include "WaitUntil.h"

namespace {

using Choice = Orvane11AppDelegate::QuitDuringCopy;

class QuitDuringCopy : public AppDelegateFixture {
protected:
    // A job runs from its start to its end, not from its first progress.
    void startCopy()
    {
        RunningJobs::instance().started(&m_job);
        m_delegate->OnCopyProgressEventWithTitleDescriptionCurrentValueAndMaximumValue(
            QStringLiteral("Copying photos"), QStringLiteral("IMG_0001"), 1, 3);
    }
    void endCopy()
    {
        RunningJobs::instance().ended(&m_job);
        m_delegate->OnAllItemsCopiedEventWithType(0);
    }
    char m_job = 0;
};

TEST_F(QuitDuringCopy, ClosingDuringACopyAsksAndQuitsOnlyOnceTheCopyHasEnded)
{
    struct Case {
        const char* name;
        Choice choice;
        bool quitMenu; // the Quit menu rather than the window's close button
    };
    for (const Case& c : {Case{"finish, from the close button", Choice::FinishThenQuit, false},
                          Case{"cancel, from the Quit menu", Choice::CancelThenQuit, true}}) {
        SCOPED_TRACE(c.name);
        launch();
        m_quitQuestions = 0;
        startCopy();
        m_quitChoice = Choice::Stay;
        m_window->close();
        EXPECT_TRUE(m_window->isVisible());
        EXPECT_EQ(m_quitQuestions, 1);

        m_quitChoice = c.choice;
        if (c.quitMenu)
            m_delegate->menuQuitClicked();
        else
            m_window->close();
        EXPECT_EQ(m_quitQuestions, 2);
        // The job still cleans up: the window waits for the end of its run,
        // saying it is stopping when the copy was cancelled.
        QCoreApplication::processEvents();
        EXPECT_TRUE(m_window->isVisible());
        EXPECT_EQ(m_delegate->hudView()->copyProgressTopLine()->text(),
                  c.choice == Choice::CancelThenQuit ? L("PLEASEWAITSTOPPING")
                                                     : QStringLiteral("Copying photos"));
        endCopy();
        EXPECT_TRUE(waitUntil([&] { return !m_window->isVisible(); }));
        EXPECT_EQ(m_quitQuestions, 2);
        m_delegate.reset();
        m_window.reset();
    }
}

TEST_F(QuitDuringCopy, WithNoCopyRunningTheWindowClosesWithoutAQuestion)
{
    launch();
    startCopy();
    endCopy();
    m_window->close();
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_EQ(m_quitQuestions, 0);
}

// The endings shown on the status panel, not in the dialog: progress alone
// never makes a copy run.
TEST_F(QuitDuringCopy, AfterACopyThatEndedOnTheStatusPanelTheWindowClosesWithoutAQuestion)
{
    launch();
    m_delegate->OnCopyProgressEventWithBytes(QStringLiteral("Copying files"),
                                             QStringLiteral("a.txt"), 1, 2, 10, 20);
    m_delegate->OnCopyEndedInFolder(QStringLiteral("All files have been copied"), QString(),
                                    m_dir.path());
    m_window->close();
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_EQ(m_quitQuestions, 0);
}

// A copy that ends while the question is open: the answer still quits.
TEST_F(QuitDuringCopy, ACopyThatEndsWhileTheQuestionIsOpenStillQuits)
{
    launch();
    startCopy();
    m_quitChoice = Choice::FinishThenQuit;
    m_askedHook = [this] { endCopy(); };
    m_window->close();
    EXPECT_EQ(m_quitQuestions, 1);
    EXPECT_TRUE(waitUntil([&] { return !m_window->isVisible(); }));
}

// Cancel Copy and Quit while the copy's worker does not stop (inside a device
// call that does not return): the window still closes, past a short grace,
// and the program knows not to wait for that worker at its end.
TEST_F(QuitDuringCopy, CancelAndQuitClosesTheWindowWhenTheCopyDoesNotStop)
{
    launch();
    startCopy(); // cancelling it does nothing
    m_quitChoice = Choice::CancelThenQuit;
    m_window->close();
    EXPECT_EQ(m_quitQuestions, 1);
    EXPECT_TRUE(waitUntil([&] { return !m_window->isVisible(); }));
    EXPECT_FALSE(m_delegate->shutdownComplete());
    endCopy();
    EXPECT_TRUE(waitUntil([&] { return m_delegate->shutdownComplete(); }));
}

} // namespace

// The question asked while a copy runs follows the copy: when it ends while
// the question is open (here, cut short by the device's departure), the
// question says so and its Quit quits.
TEST_F(QuitDuringCopy, TheQuestionSaysTheCopyEndedWhenItEndsWhileOpen)
{
    m_window = std::make_unique<QMainWindow>();
    m_window->resize(900, 600);
    Orvane11AppDelegate::Environment env = environment();
    env.askQuitDuringCopy = nullptr; // the program's own question
    m_delegate = std::make_unique<Orvane11AppDelegate>(m_window.get(), env);
    m_window->show();
    m_delegate->applicationDidFinishLaunching();
    startCopy();
    QString before;
    QString after;
    bool cancelShownAfter = true;
    QTimer::singleShot(0, m_window.get(), [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        before = box->text();
        endCopy();
        QCoreApplication::processEvents();
        after = box->text();
        QAbstractButton* quit = nullptr;
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == L("CANCELCOPYANDQUIT"))
                cancelShownAfter = button->isVisible();
            if (button->text() == L("QUITNOW"))
                quit = button;
        }
        ASSERT_NE(quit, nullptr);
        quit->click();
    });
    m_window->close();
    EXPECT_EQ(before, L("QUITDURINGCOPY"));
    EXPECT_EQ(after, L("QUITCOPYENDED"));
    EXPECT_FALSE(cancelShownAfter);
    EXPECT_TRUE(waitUntil([&] { return !m_window->isVisible(); }));
}
