// SPDX-License-Identifier: GPL-3.0-or-later
#include <climits>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include "AppControlBar.h"
#include "AppDelegateFixture.h"
#include "Clock.h"
#include "CopyFailure.h"
#include "LocalizedStrings.h"
#include "PlayerFixtures.h"
#include "QELCopyOutcome.h"
#include "QELDeviceCategoryContentView.h"
#include "QELDeviceContentView.h"
#include "QELHUDView.h"
#include "QELImageButton.h"
#include "QELOrvanePreferencesWindowsController.h"
#include "QELPreferences.h"
#include "RunningJobs.h"
#include "ViewShot.h"

namespace {

// A category view with scripted answers that records what reaches it.
class StubCategoryView : public QELDeviceCategoryContentView {
public:
    // Flags reported through answeredRequests; the delegate checks them before it forwards copy,
    // cancel, transfer, backup or search, so each test sets them to choose which requests may
    // reach calls.
    Requests answered;
    // Reported through hasMediaListForPlayback; while false, play starts nothing from this view
    // and only refreshes the button images.
    bool media = false;
    // Reported through mediaListIsLocal; true takes the local path, where a second play stops and
    // empties the queue and marks stays empty.
    bool local = false;
    // Answers Copy but leaves the base operation, which throws.
    bool copyThrows = false;
    // Handed out as is by mediaListForPlayback, null entries included; the delegate's playback
    // code must cope with them.
    QList<TrackDetailPtr> list;
    // Forwarded requests in the order they arrived, one entry each; a search carries its text
    // after "search:", so an emptied search shows as just "search:".
    QStringList calls;
    QStringList marks; // the track the view was told plays; "none" at the end

    Requests answeredRequests() const override { return answered; }
    // With copyThrows set, the base call throws before "copy" is appended, so a failed copy leaves
    // calls empty and the test can tell it never completed.
    void RequestCopy() override
    {
        if (copyThrows)
            QELDeviceCategoryContentView::RequestCopy();
        calls << QStringLiteral("copy");
    }
    void RequestCancelCopy() override { calls << QStringLiteral("cancel"); }
    void RequestTransfer() override { calls << QStringLiteral("transfer"); }
    void RequestBackUp() override { calls << QStringLiteral("backup"); }
    void search(const QString& text) override { calls << QStringLiteral("search:") + text; }
    // Returning true reports the key as handled; "escape" shows up only when the delegate's own
    // Esc work, such as clearing search text or cancelling a job, did not take the key first.
    bool escapePressed() override
    {
        calls << QStringLiteral("escape");
        return true;
    }
    bool hasMediaListForPlayback() const override { return media; }
    QList<TrackDetailPtr> mediaListForPlayback() override { return list; }
    bool mediaListIsLocal() const override { return local; }
    // An empty optional is logged as "none", so both the emptying of the queue and the end of
    // playback show up in marks.
    void SetCurrentlyPlayingTrackDetail(const std::optional<QELMediaPlayerItem>& track) override
    {
        marks << (track ? track->trackName : QStringLiteral("none"));
    }
};

// The path is stored as given: the music tests pass a name relative to the device folder, the
// voicemail test a full path; persistentID reuses the name, so tracks with distinct names stay
// distinct.
TrackDetailPtr track(const QString& path, const QString& name)
{
    auto t = std::make_shared<TrackDetail>();
    t->path = path;
    t->trackName = name;
    t->artist = QStringLiteral("Artist");
    t->persistentID = name;
    return t;
}

// Each test gets a disk-mode device folder under the fixture's temporary directory and a player
// factory that hands out fake backends it can inspect.
class ControlBarTest : public AppDelegateFixture {
protected:
    void SetUp() override
    {
        AppDelegateFixture::SetUp();
        // A disk-mode device: its tracks play in place from this folder.
        m_root = m_dir.path() + QStringLiteral("/ipod");
        // mkpath also creates any missing parents of the device folder.
        QDir().mkpath(m_root);
        m_source = std::make_shared<LocalFolderSource>(m_root, 0);
        // Every player the delegate builds goes through this hook: it keeps a raw pointer to the
        // newest backend and counts players; the backend is moved into the player, so m_backend is
        // valid only while that player lives.
        m_makeMediaPlayer = [this](QELDeviceInterface*, QObject* parent) {
            auto backend = std::make_unique<FakeMovieBackend>();
            m_backend = backend.get();
            ++m_playersMade;
            return new QELMediaPlayer(m_source, std::move(backend), parent);
        };
    }

    // The content page of a device, showing a stub view as its category,
    // with the control bar switched on as for music.
    StubCategoryView* showContentPageWith(std::function<void(StubCategoryView&)> setUp = {})
    {
        // Launching here lets a test call this with or without an earlier launch.
        if (!m_delegate)
            launch();
        // A device is attached only the first time; later calls reuse its content page and only
        // swap in a new stub.
        if (!m_delegate->deviceContentView()) {
            m_udid = m_simulator->attach(
                phone(QStringLiteral("cb"), QStringLiteral("iPhone7,2"), QStringLiteral("8.4"), 0));
            // Null when the content page never appears; callers guard with ASSERT_NE.
            if (!waitForContentPage())
                return nullptr;
        }
        // m_stubs holds a QPointer so TearDown can delete a stub that lost its parent and becomes
        // null when the hierarchy deletes it first.
        auto* view = new StubCategoryView;
        m_stubs << view;
        // setUp runs before the stub is installed, so its answers and media list hold from the
        // first time the delegate sees it.
        if (setUp)
            setUp(*view);
        view->addToSuperview(m_delegate->deviceContentView()->functionContentView());
        // The stub becomes the only category view shown; an earlier stub is detached from the
        // page, which is why TearDown deletes leftovers.
        view->removeAllOtherSubViews();
        // The availability notices come after the stub is shown, so the whole bar ends up on
        // whatever the category's own notices switched off before.
        m_delegate->OnCopyToITunesFunctionalityAvailableNotification(true);
        m_delegate->OnCopyToMacFunctionalityAvailableNotification(true);
        m_delegate->OnBackUpFunctionalityAvailableNotification(true);
        m_delegate->OnMediaPlaybackFunctionalityAvailableNotification(true);
        m_delegate->OnSearchFunctionalityAvailableNotification(true);
        return view;
    }

    // Writes a WAV file into the device folder and returns its full path; a failed write is only
    // an expectation, so the test goes on and fails later where playback is checked.
    QString wav(const QString& name)
    {
        const QString path = m_root + QLatin1Char('/') + name;
        EXPECT_TRUE(writeWav(path, 200));
        return path;
    }

    // A music view of these files of the device, playing the first of them;
    // null when it does not start.
    StubCategoryView* playMusic(const QStringList& names)
    {
        // Each name yields a file name.wav in the device folder and a track whose path is that
        // relative file name.
        QList<TrackDetailPtr> tracks;
        for (const QString& name : names) {
            wav(name + QStringLiteral(".wav"));
            tracks << track(name + QStringLiteral(".wav"), name);
        }
        StubCategoryView* view = showContentPageWith([&](StubCategoryView& v) {
            v.media = true;
            v.list = tracks;
        });
        if (!view)
            return nullptr;
        // Calls the slot directly; the button's click is exercised elsewhere.
        m_delegate->PlayClicked();
        // Null when the player has not started before waitUntil gives up.
        return playing() ? view : nullptr;
    }

    // Until the player has started a file.
    bool playing()
    {
        // All three must hold: a player exists, it reports playing, and the fake backend plays;
        // the order keeps m_backend from being read before any player was made, while it is still
        // null.
        return waitUntil([&] {
            return m_delegate->mediaPlayer() && m_delegate->mediaPlayer()->IsPlaying()
                && m_backend->playing();
        });
    }

    // The base TearDown runs first, so stubs the view tree deleted are null in their QPointers by
    // the loop below, and deleting a null pointer does nothing.
    void TearDown() override
    {
        AppDelegateFixture::TearDown();
        // A stub that a later one took the place of has no parent left to
        // delete it.
        for (const QPointer<StubCategoryView>& stub : std::as_const(m_stubs))
            delete stub.data();
    }

    // Every stub ever shown, in order; entries turn null once Qt deletes the stub.
    QList<QPointer<StubCategoryView>> m_stubs;
    QString m_root;
    QString m_udid;
    std::shared_ptr<LocalFolderSource> m_source;
    // Backend of the newest player; not owned here.
    FakeMovieBackend* m_backend = nullptr;
    // How many players the delegate asked for; a resume must not raise it.
    int m_playersMade = 0;
};

// Fixed order: play, next, copy into the library, copy to the computer, back up, search field; the
// tests compare against six-entry lists in this order.
QList<bool> enabledStates(Orvane11AppDelegate& d)
{
    return {d.playButton()->isEnabled(),         d.nextButton()->isEnabled(),
            d.copyToITunesButton()->isEnabled(), d.copyToMacButton()->isEnabled(),
            d.backUpButton()->isEnabled(),       d.searchTextField()->isEnabled()};
}

} // namespace

TEST_F(ControlBarTest, TheBarIsOffUntilAContentPageAndSwitchesWithTheShownCategory)
{
    // Before any device the bar is fully off and the play button shows its play images.
    launch();
    // Six entries, one per control in enabledStates.
    const QList<bool> off(6, false), on(6, true);
    EXPECT_EQ(enabledStates(*m_delegate), off);
    EXPECT_EQ(m_delegate->playButton()->image(), QStringLiteral("play.png"));
    EXPECT_EQ(m_delegate->playButton()->alternateImage(), QStringLiteral("play_over.png"));

    m_udid = m_simulator->attach(
        phone(QStringLiteral("cb"), QStringLiteral("iPhone7,2"), QStringLiteral("8.4"), 0));
    ASSERT_NE(waitForContentPage(), nullptr);
    // The whole bar went on, then the shown category switched off what it lacks.
    const Orvane11AppDelegate::Availability a = m_delegate->availability();
    // Play and next both follow playback; the search field stays enabled and is instead hidden
    // when the category has no search.
    EXPECT_EQ(enabledStates(*m_delegate),
              (QList<bool>{a.playback, a.playback, a.transfer, a.copy, a.backUp, true}));
    EXPECT_EQ(m_delegate->searchTextField()->isHidden(), !a.search);
    ASSERT_NE(showContentPageWith(), nullptr);
    // After showContentPageWith every notice was switched on, so all six controls are enabled.
    EXPECT_EQ(enabledStates(*m_delegate), on);

    // Turning off four notices disables the first five controls; the search field is untouched by
    // them.
    m_delegate->OnCopyToITunesFunctionalityAvailableNotification(false);
    m_delegate->OnBackUpFunctionalityAvailableNotification(false);
    m_delegate->OnMediaPlaybackFunctionalityAvailableNotification(false);
    m_delegate->OnCopyToMacFunctionalityAvailableNotification(false);
    EXPECT_EQ(enabledStates(*m_delegate), (QList<bool>{false, false, false, false, false, true}));

    QLineEdit* field = m_delegate->searchTextField();
    field->setText(QStringLiteral("old"));
    // Switching search off empties the field and hides it; switching it on again empties it too,
    // so no old text survives either way.
    m_delegate->OnSearchFunctionalityAvailableNotification(false);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(field->isHidden());
    field->setText(QStringLiteral("old"));
    m_delegate->OnSearchFunctionalityAvailableNotification(true);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_FALSE(field->isHidden());
    // The placeholder is set by a notice of its own, separate from the availability one.
    m_delegate->OnSearchPlaceholderTextNotification(QStringLiteral("Search apps"));
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Search apps"));

    // A real category switch sends the page's notices: files offer none of these.
    ASSERT_TRUE(m_delegate->deviceContentView()->selectCategory(10));
    EXPECT_FALSE(m_delegate->copyToITunesButton()->isEnabled());
    EXPECT_FALSE(m_delegate->playButton()->isEnabled());
    EXPECT_TRUE(field->isHidden());
    // A copy to the computer is on exactly when the shown page answers it.
    const QELDeviceCategoryContentView* files =
        m_delegate->deviceContentView()->GetCurrentCategoryContentView();
    // Compared with what the current category reports rather than a fixed value, so the check
    // holds whichever view the switch shows.
    EXPECT_EQ(m_delegate->copyToMacButton()->isEnabled(),
              files && files->answers(QELDeviceCategoryContentView::Copy));

    // Detaching returns to the page that looks for a device, and the whole bar goes off again.
    m_simulator->detach(m_udid);
    ASSERT_TRUE(waitUntil([&] { return shownPage() == m_delegate->lookingForDeviceView(); }));
    EXPECT_EQ(enabledStates(*m_delegate), off);
}

TEST_F(ControlBarTest, EmptyingTheSearchFieldForANewCategoryCancelsTheTypedSearch)
{
    StubCategoryView* view = showContentPageWith(
        [](StubCategoryView& v) { v.answered = QELDeviceCategoryContentView::Search; });
    ASSERT_NE(view, nullptr);
    // Typing arms the search timer; no search is sent yet.
    QTest::keyClicks(m_delegate->searchTextField(), QStringLiteral("ab"));
    ASSERT_TRUE(m_delegate->searchTimer()->isActive());
    // A new placeholder marks a new category: the field is emptied and the armed timer stopped, so
    // the typed "ab" is never sent.
    m_delegate->OnSearchPlaceholderTextNotification(QStringLiteral("Search notes"));
    EXPECT_FALSE(m_delegate->searchTimer()->isActive());
    // Runs the event loop for 100 ms with a condition that never holds, to give a stray timer the
    // chance to fire.
    waitUntil([] { return false; }, 100);
    EXPECT_TRUE(view->calls.isEmpty());
}

TEST_F(ControlBarTest, PlayPausesAndResumesAMusicTrack)
{
    // The stored volume is a percentage: 25.0 becomes 0.25 on the backend.
    QSettings().setValue(QELPreferences::kPlaybackVolume, 25.0);
    wav(QStringLiteral("one.wav"));
    wav(QStringLiteral("two.wav"));
    StubCategoryView* view = showContentPageWith([](StubCategoryView& v) {
        v.media = true;
        // A null entry sits between the two tracks.
        v.list = {track(QStringLiteral("one.wav"), QStringLiteral("One")), nullptr,
                  track(QStringLiteral("two.wav"), QStringLiteral("Two"))};
    });
    ASSERT_NE(view, nullptr);

    m_delegate->playButton()->click();
    ASSERT_TRUE(playing());
    QELMediaPlayer* player = m_delegate->mediaPlayer();
    // The stub's list is not local, so the device path is used.
    EXPECT_FALSE(player->isPlayingLocal());
    // With the first of the three entries playing, one track waits in the queue.
    EXPECT_EQ(player->queueLength(), 1);
    // The relative path is resolved against the device folder.
    EXPECT_EQ(m_backend->loadedPath(), m_root + QStringLiteral("/one.wav"));
    // The stored volume holds from the first track.
    EXPECT_FLOAT_EQ(m_backend->volume(), 0.25f);
    // The queue is emptied before the list goes in, then the first track plays.
    EXPECT_EQ(view->marks, (QStringList{QStringLiteral("none"), QStringLiteral("One")}));
    EXPECT_EQ(m_delegate->playButton()->image(), QStringLiteral("pause.png"));
    EXPECT_EQ(m_delegate->playButton()->alternateImage(), QStringLiteral("pause_over.png"));

    // A second click pauses but keeps the current track.
    m_delegate->playButton()->click();
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_FALSE(m_backend->playing());
    ASSERT_TRUE(player->currentTrackDetail());
    EXPECT_EQ(player->currentTrackDetail()->trackName, QStringLiteral("One"));
    EXPECT_EQ(m_delegate->playButton()->image(), QStringLiteral("play.png"));

    // Play again resumes the paused track rather than starting the list anew.
    m_delegate->playButton()->click();
    EXPECT_TRUE(player->IsPlaying());
    EXPECT_TRUE(m_backend->playing());
    EXPECT_EQ(player->currentTrackDetail()->trackName, QStringLiteral("One"));
    EXPECT_EQ(player->queueLength(), 1);
    // Pause and resume reused the same player: only one was made.
    EXPECT_EQ(m_playersMade, 1);

    // Next plays the second; past it the queue ends, the HUD clears and the
    // view is told nothing plays.
    m_delegate->nextButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view->marks.last() == QStringLiteral("Two"); }));
    // Simulates the end of the last track; with the queue empty, the view is told "none".
    m_backend->finish();
    ASSERT_TRUE(waitUntil([&] { return view->marks.last() == QStringLiteral("none"); }));
    EXPECT_EQ(m_delegate->hudView()->currentPage(), m_delegate->hudView()->blankView());
    EXPECT_EQ(m_delegate->playButton()->image(), QStringLiteral("play.png"));
}

// The button shows pause exactly while a track plays, whatever led there.
TEST_F(ControlBarTest, ThePlayButtonFollowsThePlayerThroughEveryStep)
{
    // Three tracks, so two Next steps and the end of the last one fit in the table.
    StubCategoryView* view =
        playMusic({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    ASSERT_NE(view, nullptr);
    QELMediaPlayer* player = m_delegate->mediaPlayer();
    // Each step is a click on play, a click on next, or the backend's end of track.
    enum Step { Play, Next, EndOfTrack };
    const struct {
        const char* what;
        Step step;
        bool playingAfter;
    } steps[] = {
        {"pause", Play, false},
        {"skip while paused: the next track plays", Next, true},
        {"pause again", Play, false},
        {"resume", Play, true},
        {"skip while playing", Next, true},
        {"the last track ends", EndOfTrack, false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        switch (s.step) {
        case Play:
            m_delegate->playButton()->click();
            break;
        case Next:
            m_delegate->nextButton()->click();
            break;
        case EndOfTrack:
            m_backend->finish();
            break;
        }
        // Waits on the player's own state first, then, when playing, for the backend as well
        // before the image is checked.
        ASSERT_TRUE(waitUntil([&] { return player->IsPlaying() == s.playingAfter; }));
        if (s.playingAfter) {
            ASSERT_TRUE(playing());
        }
        EXPECT_EQ(m_delegate->playButton()->image(),
                  s.playingAfter ? QStringLiteral("pause.png") : QStringLiteral("play.png"));
    }
}

TEST_F(ControlBarTest, PlayWhilePlayingAVoicemailStopsAndEmptiesTheQueue)
{
    // Full paths, as a local list is not resolved against the device folder.
    const QString first = wav(QStringLiteral("vm1.wav"));
    const QString second = wav(QStringLiteral("vm2.wav"));
    StubCategoryView* view = showContentPageWith([&](StubCategoryView& v) {
        v.media = true;
        v.local = true;
        v.list = {track(first, QStringLiteral("Voicemail 1")),
                  track(second, QStringLiteral("Voicemail 2"))};
    });
    ASSERT_NE(view, nullptr);
    // The slot, not the button, starts the voicemail.
    m_delegate->PlayClicked();
    ASSERT_TRUE(playing());
    QELMediaPlayer* player = m_delegate->mediaPlayer();
    EXPECT_TRUE(player->isPlayingLocal());
    // The loaded path is the full path exactly as the track holds it.
    EXPECT_EQ(m_backend->loadedPath(), first);
    // The voicemail view is not told which track plays.
    EXPECT_TRUE(view->marks.isEmpty());

    // In the local case a second play stops and empties the queue, where music would only pause.
    m_delegate->PlayClicked();
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_FALSE(player->currentTrackDetail());
    EXPECT_EQ(player->queueLength(), 0);
    // No file stays loaded in the backend after the stop.
    EXPECT_FALSE(m_backend->hasMovie());
    EXPECT_EQ(m_delegate->playButton()->image(), QStringLiteral("play.png"));
}

TEST_F(ControlBarTest, PlayOnACategoryWithoutMediaOnlyRefreshesTheImages)
{
    // Music plays first, so the later play click meets a running preview.
    ASSERT_NE(playMusic({QStringLiteral("One")}), nullptr);

    // Another category: the preview keeps playing, the button shows pause.
    StubCategoryView* notes = showContentPageWith();
    // Forced by hand, so the test sees PlayClicked set the image back from the player's state.
    m_delegate->playButton()->setImage(QStringLiteral("play.png"));
    m_delegate->PlayClicked();
    EXPECT_TRUE(m_delegate->mediaPlayer()->IsPlaying());
    EXPECT_EQ(m_delegate->playButton()->image(), QStringLiteral("pause.png"));
    // Nothing is forwarded to the view without media.
    EXPECT_TRUE(notes->calls.isEmpty());
}

TEST_F(ControlBarTest, AnEmptyMediaListStartsNothing)
{
    // A media view whose list is empty.
    ASSERT_NE(showContentPageWith([](StubCategoryView& v) { v.media = true; }), nullptr);
    m_delegate->PlayClicked();
    // An empty list builds no player at all.
    EXPECT_EQ(m_playersMade, 0);
    EXPECT_EQ(m_delegate->mediaPlayer(), nullptr);
    EXPECT_EQ(m_delegate->playButton()->image(), QStringLiteral("play.png"));
}

TEST_F(ControlBarTest, ASelectionPlayRequestStartsTheSelectionAfresh)
{
    // The second file is written before the switch so it can be loaded right away.
    wav(QStringLiteral("Two.wav"));
    StubCategoryView* view = playMusic({QStringLiteral("One")});
    ASSERT_NE(view, nullptr);
    // The selection changes while One plays.
    view->list = {track(QStringLiteral("Two.wav"), QStringLiteral("Two"))};
    // A selection play starts the new list at once instead of resuming or queuing behind One.
    m_delegate->OnMediaSelectionPlayRequested();
    ASSERT_TRUE(waitUntil([&] { return view->marks.contains(QStringLiteral("Two")); }));
    EXPECT_EQ(m_backend->loadedPath(), m_root + QStringLiteral("/Two.wav"));
}

TEST_F(ControlBarTest, DisconnectionStopsThePreviewAndEmptiesItsQueue)
{
    // Two tracks, so a queue is left behind when the device goes.
    ASSERT_NE(playMusic({QStringLiteral("One"), QStringLiteral("Two")}), nullptr);
    m_simulator->detach(m_udid);
    ASSERT_TRUE(waitUntil([&] { return shownPage() == m_delegate->lookingForDeviceView(); }));
    QELMediaPlayer* player = m_delegate->mediaPlayer();
    // Detaching stops the player, empties its queue and unloads the file.
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_EQ(player->queueLength(), 0);
    EXPECT_FALSE(m_backend->hasMovie());
}

TEST_F(ControlBarTest, TypingSearchesOnceHalfASecondAfterTheLastKeystroke)
{
    StubCategoryView* view = showContentPageWith(
        [](StubCategoryView& v) { v.answered = QELDeviceCategoryContentView::Search; });
    ASSERT_NE(view, nullptr);
    // Slower than the suite's clock, so that the gaps stand out from the
    // event loop's own latency; still a fraction of real time.
    const double scale = Clock::scale();
    // Restored on every way out below, skip included, so later tests run at the suite's speed.
    Clock::setScale(0.5);
    // The debounce delay at this scale, in milliseconds.
    const qint64 delay = Clock::scaled(Clock::Milliseconds(500)).count();
    QElapsedTimer sinceLastKey;
    // Each key lands inside the delay after the previous one, so each must restart the timer.
    for (const char key : {'a', 'b', 'c'}) {
        QTest::keyClick(m_delegate->searchTextField(), key);
        sinceLastKey.start();
        waitUntil([] { return false; }, int(Clock::scaled(Clock::Milliseconds(200)).count()));
        // A gap the machine stretched past the delay lets the search run
        // early, rightly; that run says nothing about the restart.
        if (sinceLastKey.elapsed() >= delay * 9 / 10) {
            // GTEST_SKIP returns from the test, so the scale is restored before it.
            Clock::setScale(scale);
            GTEST_SKIP() << "the machine stretched a 200 ms gap to " << sinceLastKey.elapsed()
                         << " ms";
        }
        EXPECT_TRUE(view->calls.isEmpty()) << key;
    }
    // The first search after the last key.
    ASSERT_TRUE(waitUntil([&] { return !view->calls.isEmpty(); }));
    // Time from the last key to the search.
    const qint64 waited = sinceLastKey.elapsed();
    // A further wait at this scale that a second, unwanted search would fall in.
    waitUntil([] { return false; }, int(Clock::scaled(Clock::Milliseconds(600)).count()));
    Clock::setScale(scale);
    // Exactly one search, with the full text.
    EXPECT_EQ(view->calls, QStringList{QStringLiteral("search:abc")});
    // Timers may fire a few per cent early.
    EXPECT_GE(waited, delay * 9 / 10);
    EXPECT_FALSE(m_delegate->searchTimer()->isActive());

    // The field's clear button is an edit too: the filter goes.
    const QList<QToolButton*> buttons = m_delegate->searchTextField()->findChildren<QToolButton*>();
    ASSERT_EQ(buttons.size(), 1);
    buttons.first()->click();
    EXPECT_EQ(m_delegate->searchTextField()->text(), QString());
    // The clear button's edit sends the empty search as the second call.
    ASSERT_TRUE(waitUntil([&] { return view->calls.size() == 2; }));
    EXPECT_EQ(view->calls.last(), QStringLiteral("search:"));
}

TEST_F(ControlBarTest, ASearchBeforeAnyContentPageSendsNothing)
{
    launch();
    // The text-change handler runs with no content page yet and arms the timer.
    m_delegate->controlTextDidChange();
    ASSERT_TRUE(m_delegate->searchTimer()->isActive());
    // The timer runs out with nowhere to send the search.
    ASSERT_TRUE(waitUntil([&] { return !m_delegate->searchTimer()->isActive(); }));
    StubCategoryView* view = showContentPageWith(
        [](StubCategoryView& v) { v.answered = QELDeviceCategoryContentView::Search; });
    ASSERT_NE(view, nullptr);
    // A short wait in which a late search would show in calls.
    waitUntil([] { return false; }, 50);
    EXPECT_TRUE(view->calls.isEmpty());
}

TEST_F(ControlBarTest, ProgressReportsMapToTheHUD)
{
    enum class Shows { Nothing, Indeterminate, Bar };
    struct Case {
        const char* name;
        const char* text;
        double current, maximum;
        Shows shows;
        int value, barMaximum;
    };
    // Maximum 0 with text is the indeterminate bar and without text clears the panel; values go to
    // int by truncation toward zero and clamping, e.g. 2.9 of 10.0 gives 2 of 10, -0.9 of 5.5
    // gives 0 of 5 and 1e12 gives INT_MAX; a maximum of 0 with progress 3 becomes 1 of 1.
    const Case cases[] = {
        {"text and 0 of 0 is indeterminate", "Loading", 0, 0, Shows::Indeterminate, 0, 0},
        {"no text and 0 of 0 clears", "", 0, 0, Shows::Nothing, 0, 0},
        {"no text with a maximum of 10 is a plain bar", "", 4, 10, Shows::Bar, 4, 10},
        {"fractions are truncated", "Reading", 2.9, 10.0, Shows::Bar, 2, 10},
        {"a maximum of 0 with progress is an empty bar, not a division", "Odd", 3, 0, Shows::Bar, 1,
         1},
        {"negative values truncate toward zero and stay on the bar", "", -0.9, 5.5, Shows::Bar, 0,
         5},
        {"huge values are held at the integer range", "", 1e12, 1e12, Shows::Bar, INT_MAX, INT_MAX},
    };
    launch();
    QELHUDView* hud = m_delegate->hudView();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The panel is put on the information page first, so each case must change the page itself
        // and "Nothing" shows a real clear.
        m_delegate->OnInformationStatusEventBottomLine(QStringLiteral("before"), QString());
        m_delegate->OnProgressEventCurrentValueMaximumValue(QString::fromLatin1(c.text), c.current,
                                                            c.maximum);
        switch (c.shows) {
        case Shows::Nothing:
            EXPECT_EQ(hud->currentPage(), hud->blankView());
            break;
        case Shows::Indeterminate:
            EXPECT_EQ(hud->currentPage(), hud->progressView());
            // A maximum of 0 makes the bar indeterminate.
            EXPECT_EQ(hud->progressProgressBar()->maximum(), 0);
            EXPECT_EQ(hud->progressTopLine()->text(), QString::fromLatin1(c.text));
            break;
        case Shows::Bar:
            EXPECT_EQ(hud->currentPage(), hud->progressView());
            EXPECT_EQ(hud->progressProgressBar()->value(), c.value);
            EXPECT_EQ(hud->progressProgressBar()->maximum(), c.barMaximum);
            EXPECT_EQ(hud->progressTopLine()->text(), QString::fromLatin1(c.text));
            break;
        }
    }
}

TEST_F(ControlBarTest, CopyProgressFromTheAppsViewAndItsCancel)
{
    StubCategoryView* view = showContentPageWith(
        [](StubCategoryView& v) { v.answered = QELDeviceCategoryContentView::CancelCopy; });
    ASSERT_NE(view, nullptr);
    QELHUDView* hud = m_delegate->hudView();
    // Two lines and two numbers; the first line is the title, the second the item.
    m_delegate->ShowCopyProgressProgressDetail(
        {QStringLiteral("Copying apps"), QStringLiteral("Mail")}, {3, 7.8});
    EXPECT_EQ(hud->currentPage(), hud->copyProgressView());
    EXPECT_EQ(hud->copyProgressTopLine()->text(), QStringLiteral("Copying apps"));
    EXPECT_EQ(hud->copyProgressBottomLine()->text(), QStringLiteral("Mail"));
    // Short arrays count as empty lines and zeros.
    m_delegate->ShowCopyProgressProgressDetail({QStringLiteral("Only")}, {});
    EXPECT_EQ(hud->copyProgressBottomLine()->text(), QString());
    // The panel's cancel reaches the view because it answers CancelCopy.
    hud->imageCancelButton()->click();
    EXPECT_EQ(view->calls, QStringList{QStringLiteral("cancel")});
    // Clearing the HUD returns it to the blank page.
    m_delegate->ClearHUD();
    EXPECT_EQ(hud->currentPage(), hud->blankView());
}

TEST_F(ControlBarTest, RequestsGoOnlyToAViewThatAnswersThem)
{
    using R = QELDeviceCategoryContentView;
    // This view answers no request.
    StubCategoryView* mute = showContentPageWith();
    ASSERT_NE(mute, nullptr);
    // Presses everything in one order: copy into the library, copy to the computer, back up
    // through its confirm sheet, cancel, then the search timer's slot called directly so the
    // search goes at once.
    auto pressAll = [&] {
        m_delegate->copyToITunesButton()->click();
        m_delegate->copyToMacButton()->click();
        m_delegate->backUpButton()->click();
        EXPECT_TRUE(m_delegate->confirmBackupView()->isVisible());
        m_delegate->confirmBackupView()
            ->findChild<QPushButton*>(QStringLiteral("confirmBackUpProceedButton"))
            ->click();
        EXPECT_FALSE(m_delegate->confirmBackupView()->isVisible());
        m_delegate->OnUserCancelCopyEvent();
        m_delegate->_searchTimerExpired();
    };
    // Nothing reaches a view that answers nothing, though the backup sheet still opens and closes.
    pressAll();
    EXPECT_TRUE(mute->calls.isEmpty());

    StubCategoryView* all = showContentPageWith([](StubCategoryView& v) {
        v.answered = R::Copy | R::CancelCopy | R::Transfer | R::BackUp | R::Search;
    });
    // Gives the forced search a text to send.
    m_delegate->searchTextField()->setText(QStringLiteral("x"));
    pressAll();
    // Expected in the order pressed: the library button sends "transfer" and the computer button
    // "copy".
    EXPECT_EQ(
        all->calls,
        (QStringList{QStringLiteral("transfer"), QStringLiteral("copy"), QStringLiteral("backup"),
                     QStringLiteral("cancel"), QStringLiteral("search:x")}));

    // Cancel on the confirm sheet sends nothing.
    all->calls.clear();
    // Opens the confirm sheet, as the back-up button would.
    m_delegate->BackUpClicked();
    m_delegate->confirmBackupView()
        ->findChild<QPushButton*>(QStringLiteral("confirmBackupCancelButton"))
        ->click();
    EXPECT_FALSE(m_delegate->confirmBackupView()->isVisible());
    EXPECT_TRUE(all->calls.isEmpty());

    // A view that lists a request it does not implement fails it without
    // ending the program.
    StubCategoryView* broken = showContentPageWith([](StubCategoryView& v) {
        v.answered = R::Copy;
        v.copyThrows = true;
    });
    // The view's throw is caught inside the delegate rather than leaving the click.
    EXPECT_NO_THROW(m_delegate->CopyToMacClicked());
    // The throw came before the stub could log "copy".
    EXPECT_TRUE(broken->calls.isEmpty());
}

TEST_F(ControlBarTest, CopyCompleteSheetFollowsTheCopyTypeAndThePreference)
{
    struct Case {
        const char* name;
        // The copy type passed to OnAllItemsCopiedEventWithType; the case names tell 0 from 1.
        int type;
        bool filesBox;
        const char* icon;
    };
    const Case cases[] = {
        {"copy to a folder", 0, true, "copy.png"},
        {"transfer into the music library", 1, false, "itunes.png"},
    };
    launch();
    QDialog* sheet = m_delegate->copyCompleteView();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A status line first, so the clearing of the HUD can be seen.
        m_delegate->OnInformationStatusEventBottomLine(QStringLiteral("copying"), QString());
        // Unticked before each case, yet the sheet comes up ticked, as the preference still asks
        // for it.
        m_delegate->checkBoxShowCopyCompleteView()->setChecked(false);
        m_delegate->OnAllItemsCopiedEventWithType(c.type);
        EXPECT_EQ(m_delegate->hudView()->currentPage(), m_delegate->hudView()->blankView());
        ASSERT_TRUE(sheet->isVisible());
        // Window-modal on the main window, so it acts as a sheet of that window.
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        EXPECT_EQ(sheet->parentWidget(), m_window.get());
        EXPECT_EQ(m_delegate->copyCompleteViewFilesBox()->isVisible(), c.filesBox);
        EXPECT_TRUE(m_delegate->checkBoxShowCopyCompleteView()->isChecked());
        EXPECT_EQ(m_delegate->copyCompleteIconImage(), QString::fromLatin1(c.icon));
        sheet->findChild<QPushButton*>(QStringLiteral("copyCompleteViewCloseButton"))->click();
        EXPECT_FALSE(sheet->isVisible());
        // Closing with the box ticked stores 1.
        EXPECT_EQ(QSettings().value(QELPreferences::kShowCopyCompleteMessage).toInt(), 1);
    }

    // The files button opens the copy folder and leaves the sheet open.
    QSettings().setValue(QELPreferences::kCopyToMacSaveFolder,
                         m_dir.path() + QStringLiteral("/copies"));
    m_delegate->OnAllItemsCopiedEventWithType(0);
    // Opens the folder as a file URL; the sheet stays open.
    sheet->findChild<QPushButton*>(QStringLiteral("copyCompleteViewFilesButton"))->click();
    EXPECT_EQ(
        m_opened,
        QStringList{QUrl::fromLocalFile(m_dir.path() + QStringLiteral("/copies")).toString()});
    EXPECT_TRUE(sheet->isVisible());

    // Unticked and closed (here with Escape): later copies only clear the HUD.
    m_delegate->checkBoxShowCopyCompleteView()->setChecked(false);
    // reject is the path Escape takes; closing unticked stores 0.
    sheet->reject();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(QSettings().value(QELPreferences::kShowCopyCompleteMessage).toInt(), 0);
    m_delegate->OnInformationStatusEventBottomLine(QStringLiteral("copying"), QString());
    // With the preference at 0, the end of a copy only clears the HUD.
    m_delegate->OnAllItemsCopiedEventWithType(0);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(m_delegate->hudView()->currentPage(), m_delegate->hudView()->blankView());
}

// The sheet's heading follows the run: "Copy complete" only when every item
// was copied or rightly left out; the copy folder only when something is in it.
TEST_F(ControlBarTest, CopyCompleteSheetTellsTheOutcome)
{
    struct Case {
        const char* name;
        QELCopyOutcome outcome;
        QString heading;
        QString notCopied; // the sheet's line of what was not copied; empty: hidden
        bool filesBox;
    };
    // Builds an outcome from item, copied and failed counts plus the first failure.
    auto outcome = [](quint32 items, quint32 copied, quint32 failed, CopyFailure why) {
        QELCopyOutcome o;
        o.itemCount = items;
        o.copied = copied;
        o.failed = failed;
        o.firstFailure = why;
        return o;
    };
    // 36 items, 7 copied, stopped after the first failure: the sheet counts the other 36 - 7 = 29
    // as not copied.
    QELCopyOutcome diskFull = outcome(36, 7, 1, CopyFailure::DiskFull);
    diskFull.stopped = true;
    // 7 items, 6 copied, none failed, one left out as skipped: still "Copy complete".
    QELCopyOutcome locked = outcome(7, 6, 0, CopyFailure::None);
    locked.skippedItems = 1;
    locked.skipped = {{QStringLiteral("LOCKEDNOTESLEFTOUT"), 1}};
    // Same as the read-only case, but naming the folder puts its path into the line.
    QELCopyOutcome named = outcome(36, 0, 36, CopyFailure::ReadOnlyFolder);
    named.folder = QStringLiteral("/media/alice/USB STICK/Photos from the phone");
    // 9 items, 7 copied, 2 gone from the folder meanwhile: not complete, yet the folder has
    // copies, so its box shows.
    QELCopyOutcome gone = outcome(9, 7, 0, CopyFailure::None);
    gone.goneItems = 2;
    const Case cases[] = {
        {"all copied", outcome(36, 36, 0, CopyFailure::None), L("COPYCOMPLETE"), QString(), true},
        {"a read-only folder", outcome(36, 0, 36, CopyFailure::ReadOnlyFolder), L("NOTHINGCOPIED"),
         "0 of 36 items copied\n36 items could not be copied: the folder is read-only", false},
        {"a full disk", diskFull, L("COPYNOTCOMPLETE"),
         "The disk is full: 7 of 36 items copied\n29 items could not be copied: the disk is full",
         true},
        {"a locked note left out", locked, L("COPYCOMPLETE"),
         "6 of 7 items copied\n1 locked note stays on the device", true},
        {"a read-only folder named", named, L("NOTHINGCOPIED"),
         "0 of 36 items copied\n36 items could not be copied: the folder /media/alice/USB "
         "STICK/Photos from the phone is read-only",
         false},
        // A list that could not be read gives a run of no item: nothing was
        // copied, never "all the selected items".
        {"no item at all", outcome(0, 0, 0, CopyFailure::None), L("NOTHINGCOPIED"),
         "There was nothing to copy.", false},
        {"copies moved away meanwhile", gone, L("COPYNOTCOMPLETE"),
         "7 of 9 items copied\n2 items were moved or removed from the folder during the copy",
         true},
    };
    launch();
    QDialog* sheet = m_delegate->copyCompleteView();
    auto* title = sheet->findChild<QLabel*>(QStringLiteral("copyCompleteTitleLabel"));
    ASSERT_TRUE(title);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Ticked, so every case brings up the sheet.
        m_delegate->checkBoxShowCopyCompleteView()->setChecked(true);
        // Type 0 is the copy into a folder; the failed count is passed next to the outcome.
        m_delegate->OnAllItemsCopiedEventWithOutcome(0, c.outcome.failed, c.outcome);
        ASSERT_TRUE(sheet->isVisible());
        EXPECT_EQ(title->text(), c.heading);
        // The not-copied line is shown just when the case expects text for it.
        EXPECT_EQ(m_delegate->copyCompleteNotCopiedLabel()->isVisible(), !c.notCopied.isEmpty());
        if (!c.notCopied.isEmpty()) {
            EXPECT_EQ(m_delegate->copyCompleteNotCopiedLabel()->text(), c.notCopied);
        }
        EXPECT_EQ(m_delegate->copyCompleteViewFilesBox()->isVisible(), c.filesBox);
        // One picture of the sheet per case, named after it.
        saveViewShot(sheet, QStringLiteral("copy-complete-%1").arg(QLatin1String(c.name)));
        // Closed before the next case so each opens afresh.
        sheet->findChild<QPushButton*>(QStringLiteral("copyCompleteViewCloseButton"))->click();
    }
}

TEST_F(ControlBarTest, UpdateSheetShowsOnlyForANewVersionAndStoresTheStartUpCheck)
{
    launch();
    QDialog* panel = m_delegate->updateAvailablePanel();
    // No update: the panel stays shut.
    m_delegate->OnUpdateCheckReturnsWithUpdateAvailable(false);
    EXPECT_FALSE(panel->isVisible());

    m_delegate->OnUpdateCheckReturnsWithUpdateAvailable(true);
    ASSERT_TRUE(panel->isVisible());
    // The box shows the stored start-up preference, on at first.
    EXPECT_TRUE(m_delegate->automaticallyCheckForUpdatesCheckBox()->isChecked());
    m_delegate->automaticallyCheckForUpdatesCheckBox()->setChecked(false);
    // Close stores the unticked box and opens nothing.
    panel->findChild<QPushButton*>(QStringLiteral("closeUpdateAvailableButton"))->click();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(QELPreferences::checkForUpdatesOnStartUp());
    EXPECT_TRUE(m_opened.isEmpty());

    m_delegate->OnUpdateCheckReturnsWithUpdateAvailable(true);
    // The box shows the value stored by the last close.
    EXPECT_FALSE(m_delegate->automaticallyCheckForUpdatesCheckBox()->isChecked());
    m_delegate->automaticallyCheckForUpdatesCheckBox()->setChecked(true);
    // Download stores the ticked box, closes the panel and opens the update address.
    panel->findChild<QPushButton*>(QStringLiteral("downloadUpdateButton"))->click();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(QELPreferences::checkForUpdatesOnStartUp());
    EXPECT_EQ(m_opened, QStringList{L("UPDATEURL")});
}

TEST_F(ControlBarTest, MenuCommandsOpenTheirAddresses)
{
    launch();
    const struct {
        const char* action;
        QString url;
    } cases[] = {
        {"menuHelp", L("HELPURL")},
        {"menuHelpOrvaneUserGuide", L("USERGUIDEURL")},
        {"menuHelpContactSupport", L("CUSTOMERSUPPORTURL")},
        {"menuTermsAndConditions", L("TERMSURL")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        m_opened.clear();
        // Actions are looked up by object name on the menu bar.
        auto* action = m_window->menuBar()->findChild<QAction*>(QString::fromLatin1(c.action));
        ASSERT_NE(action, nullptr);
        action->trigger();
        // Each action opens exactly its one address.
        EXPECT_EQ(m_opened, QStringList{c.url});
        EXPECT_TRUE(QUrl(c.url).isValid());
        EXPECT_TRUE(c.url.startsWith(QLatin1String("https://")));
    }

    const QString version = QCoreApplication::applicationVersion();
    // The version is set only around the trigger and restored before the check, so the label holds
    // what it read when the window opened.
    QCoreApplication::setApplicationVersion(QStringLiteral("11.2.3"));
    m_window->menuBar()->findChild<QAction*>(QStringLiteral("menuAboutOrvane"))->trigger();
    QCoreApplication::setApplicationVersion(version);
    ASSERT_TRUE(m_delegate->aboutWindow()->isVisible());
    EXPECT_EQ(m_delegate->aboutWindowVersionLabel()->text(),
              L("VERSION").arg(QStringLiteral("11.2.3")));
    m_opened.clear();
    // Home then terms, in this order in m_opened.
    m_delegate->aboutWindow()
        ->findChild<QPushButton*>(QStringLiteral("aboutWindowQELHomeBackButton"))
        ->click();
    m_delegate->aboutWindow()
        ->findChild<QPushButton*>(QStringLiteral("viewTermsAndConditionsButton"))
        ->click();
    EXPECT_EQ(m_opened, (QStringList{Orvane11AppDelegate::makerHomePage(), L("TERMSURL")}));
}

// Help (F1) with no program for web pages says so over the window, with the
// address, instead of doing nothing.
TEST_F(ControlBarTest, AHandOverNoProgramTookIsSaid)
{
    launch();
    // The fixture's opener now reports that nothing took the address; it is still recorded in
    // m_opened.
    m_openerAnswers = false;
    auto* action = m_window->menuBar()->findChild<QAction*>(QStringLiteral("menuHelp"));
    ASSERT_NE(action, nullptr);
    action->trigger();
    EXPECT_EQ(m_opened, QStringList{L("HELPURL")});
    // The message is a named child of the main window.
    auto* box = m_window->findChild<QMessageBox*>(QStringLiteral("handOverFailedMessage"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(),
              QStringLiteral("No program is set up to open web pages: ") + L("HELPURL"));
    // Deleted, so the lookup after the next trigger shows that no new message was made.
    delete box;
    m_openerAnswers = true;
    m_opened.clear();
    // With the opener answering again, the same action raises no message.
    action->trigger();
    EXPECT_EQ(m_opened, QStringList{L("HELPURL")});
    EXPECT_EQ(m_window->findChild<QMessageBox*>(QStringLiteral("handOverFailedMessage")), nullptr);
}

TEST_F(ControlBarTest, PreferencesWindowOpensAnewAndAppliesTheVolumeWhenClosed)
{
    // Music plays, so closing the preferences has a backend to apply the volume to.
    ASSERT_NE(playMusic({QStringLiteral("One")}), nullptr);

    QELHUDView* hud = m_delegate->hudView();
    // The HUD page to come back to after the window closes.
    QELPagedView* pageBefore = hud->currentPage();
    // Opening the preferences puts its hint on the information page.
    m_window->menuBar()->findChild<QAction*>(QStringLiteral("menuPreferences"))->trigger();
    QPointer<QELOrvanePreferencesWindowsController> first = m_delegate->preferencesWindow();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(hud->currentPage(), hud->informationView());
    EXPECT_EQ(hud->informationTopLine()->text(), L("DISPLAYPREFERENCES"));
    EXPECT_EQ(hud->informationBottomLine()->text(), L("CLOSEPREFERENCES"));

    // Opening it again replaces the window.
    m_delegate->menuPreferencesClicked();
    QPointer<QELOrvanePreferencesWindowsController> second = m_delegate->preferencesWindow();
    // Released with deleteLater, which this test's loop runs by hand.
    auto deleted = [](const QPointer<QELOrvanePreferencesWindowsController>& window) {
        return waitUntil([&] {
            // Deferred deletes are sent here by hand, as the wait's own event processing may not
            // carry them out.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return window.isNull();
        });
    };
    ASSERT_TRUE(deleted(first));
    ASSERT_NE(second, nullptr);

    // Set while the window is open; it reaches the backend only on close, 40.0 becoming 0.4.
    QSettings().setValue(QELPreferences::kPlaybackVolume, 40.0);
    second->close();
    ASSERT_TRUE(deleted(second));
    // The delegate forgets the closed window.
    EXPECT_EQ(m_delegate->preferencesWindow(), nullptr);
    EXPECT_FLOAT_EQ(m_backend->volume(), 0.4f);
    // The panel shows again what it showed before the window opened.
    EXPECT_EQ(hud->currentPage(), pageBefore);
}

// "All photos have been copied." must not stand over the books, files or notes.
TEST_F(ControlBarTest, ACategorySwitchClearsTheLastCategorysMessageButNotARunningCopy)
{
    ASSERT_NE(showContentPageWith(), nullptr);
    QELHUDView* hud = m_delegate->hudView();
    QELDeviceContentView* page = m_delegate->deviceContentView();
    // A message left by the last category.
    m_delegate->OnInformationStatusEventBottomLine(L("ALLPHOTOSCOPIED"), QString());
    ASSERT_EQ(hud->currentPage(), hud->informationView());
    // The category switch clears it.
    ASSERT_TRUE(page->selectCategory(10));
    EXPECT_EQ(hud->currentPage(), hud->blankView());

    // The end of a copy into a folder, with the button that shows the folder.
    m_delegate->OnCopyEndedInFolder(L("ALLPHOTOSCOPIED"), QString(), m_dir.path());
    ASSERT_TRUE(hud->showFolderButton()->isVisibleTo(hud));
    m_opened.clear();
    hud->showFolderButton()->click();
    // The button opens the folder as a file URL.
    EXPECT_EQ(m_opened, QStringList{QUrl::fromLocalFile(m_dir.path()).toString()});
    ASSERT_TRUE(page->selectCategory(8));
    // Voicemail is read from a backup, which starts now: the panel says what
    // the backup page says, and the copy's end is gone.
    EXPECT_EQ(hud->currentPage(), hud->informationView());
    EXPECT_EQ(hud->informationTopLine()->text(), L("BACKINGUPDEVICE"));
    EXPECT_FALSE(hud->showFolderButton()->isVisibleTo(hud));

    // A copy still running keeps its progress and its cancel on any category.
    m_delegate->OnCopyProgressEventWithTitleDescriptionCurrentValueAndMaximumValue(
        L("COPYINGPHOTOS"), QStringLiteral("IMG_0001.JPG"), 1, 9);
    // A switch keeps a running copy's progress page.
    ASSERT_TRUE(page->selectCategory(10));
    EXPECT_EQ(hud->currentPage(), hud->copyProgressView());
}

// The window's keys, each with what it must do. Text fields keep their own keys.
TEST_F(ControlBarTest, TheShortcutTable)
{
    StubCategoryView* view = showContentPageWith(
        [](StubCategoryView& v) { v.answered = QELDeviceCategoryContentView::Search; });
    ASSERT_NE(view, nullptr);
    m_window->activateWindow();
    // Waits until the window is active so the window's shortcuts are delivered.
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    QLineEdit* field = m_delegate->searchTextField();
    ASSERT_FALSE(field->isHidden());

    using S = Orvane11AppDelegate::Shortcut;
    // The first key bound to each shortcut; the preferences only have to include Ctrl+comma among
    // theirs.
    EXPECT_EQ(Orvane11AppDelegate::keysOf(S::Find).value(0), QKeySequence(Qt::CTRL | Qt::Key_F));
    EXPECT_EQ(Orvane11AppDelegate::keysOf(S::ClearSearch).value(0), QKeySequence(Qt::Key_Escape));
    EXPECT_TRUE(Orvane11AppDelegate::keysOf(S::Preferences)
                    .contains(QKeySequence(Qt::CTRL | Qt::Key_Comma)));
    EXPECT_EQ(Orvane11AppDelegate::keysOf(S::PlayPause).value(0), QKeySequence(Qt::Key_Space));

    // Ctrl+F: into the search field, from wherever the focus was.
    m_delegate->playButton()->setFocus();
    QTest::keyClick(m_window.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(field->hasFocus());

    // Typing a space in the field is text, not play/pause.
    QTest::keyClicks(field, QStringLiteral("a b"));
    EXPECT_EQ(field->text(), QStringLiteral("a b"));
    EXPECT_FALSE(m_delegate->mediaPlayer() && m_delegate->mediaPlayer()->IsPlaying());

    // Esc: the search is emptied and the whole list comes back at once.
    view->calls.clear();
    // Esc with text empties it and sends the empty search at once, not after the timer.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(view->calls, QStringList{QStringLiteral("search:")});
    // Esc again, nothing to clear: the category closes what it has open.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(view->calls.last(), QStringLiteral("escape"));

    // Ctrl+, opens the preferences; Esc closes them.
    QTest::keyClick(m_window.get(), Qt::Key_Comma, Qt::ControlModifier);
    QPointer<QELOrvanePreferencesWindowsController> preferences = m_delegate->preferencesWindow();
    ASSERT_NE(preferences, nullptr);
    ASSERT_TRUE(preferences->isVisible());
    preferences->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(preferences.data()));
    // Esc is sent to the preferences window itself.
    QTest::keyClick(preferences.data(), Qt::Key_Escape);
    // Closing may delete the window, so a null pointer counts as closed too.
    EXPECT_TRUE(preferences.isNull() || !preferences->isVisible());
}

TEST_F(ControlBarTest, SpacePlaysAndPausesWhenTheFocusIsNotInATextField)
{
    ASSERT_NE(playMusic({QStringLiteral("One")}), nullptr);
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    QELMediaPlayer* player = m_delegate->mediaPlayer();
    // Focus on a button, not a text field.
    m_delegate->playButton()->setFocus();
    // First space pauses, the second resumes.
    QTest::keyClick(m_window.get(), Qt::Key_Space);
    EXPECT_FALSE(player->IsPlaying());
    QTest::keyClick(m_window.get(), Qt::Key_Space);
    EXPECT_TRUE(player->IsPlaying());
}

// A running job is cancelled from the keyboard: the status panel's cancel
// button is reached by Tab and pressed by Space, and Esc presses it while no
// text field has the focus; in the search field Esc stays the field's own.
TEST_F(ControlBarTest, TheRunningJobIsCancelledByTabToTheCancelButtonOrByEsc)
{
    StubCategoryView* view = showContentPageWith([](StubCategoryView& v) {
        v.answered =
            QELDeviceCategoryContentView::CancelCopy | QELDeviceCategoryContentView::Search;
    });
    ASSERT_NE(view, nullptr);
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    QELHUDView* hud = m_delegate->hudView();
    QToolButton* cancel = hud->imageCancelButton();
    // Posts copy progress again; each cancel replaces the panel's text, so every part starts with
    // fresh progress.
    auto progress = [&] {
        m_delegate->OnCopyProgressEventWithTitleDescriptionCurrentValueAndMaximumValue(
            QStringLiteral("Copying photos"), QStringLiteral("IMG_0001"), 1, 3);
        EXPECT_TRUE(hud->offersCancel());
    };

    progress();
    m_delegate->playButton()->setFocus();
    // At most 20 tabs, so a cancel Tab never reaches ends in the assertion instead of looping
    // forever.
    for (int tabs = 0; tabs < 20 && QApplication::focusWidget() != cancel; ++tabs)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), cancel) << "Tab reaches the panel's cancel";
    // Space presses the focused cancel button.
    QTest::keyClick(cancel, Qt::Key_Space);
    EXPECT_EQ(view->calls, QStringList{QStringLiteral("cancel")});
    // After cancel the panel says it is stopping and offers cancel no more.
    EXPECT_EQ(hud->copyProgressTopLine()->text(), L("PLEASEWAITSTOPPING"));
    EXPECT_FALSE(hud->offersCancel());
    EXPECT_FALSE(AppControlBar::textFieldHasFocus()) << "the focus left no text field to take Esc";
    saveViewShot(m_window.get(), QStringLiteral("status-panel-cancel-pressed"));

    // Esc with the focus on a button: the job is cancelled.
    view->calls.clear();
    progress();
    // Focus given as by Tab only for the pictures; it then moves to the play button before Esc.
    cancel->setFocus(Qt::TabFocusReason);
    saveViewShot(m_window.get(), QStringLiteral("status-panel-cancel-focused"));
    saveViewShot(hud, QStringLiteral("status-panel-cancel-focused-panel"));
    m_delegate->playButton()->setFocus();
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    EXPECT_EQ(view->calls, QStringList{QStringLiteral("cancel")});
    EXPECT_EQ(hud->copyProgressTopLine()->text(), L("PLEASEWAITSTOPPING"));

    // Esc in the search field clears its text; the copy goes on.
    view->calls.clear();
    progress();
    QLineEdit* field = m_delegate->searchTextField();
    field->setFocus();
    // Typed text to clear; the calls it caused are dropped next.
    QTest::keyClicks(field, QStringLiteral("x"));
    view->calls.clear();
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(view->calls, QStringList{QStringLiteral("search:")});
    // Esc in the field leaves the copy going and still cancellable.
    EXPECT_TRUE(hud->offersCancel());

    // Nothing runs: Esc is what it was (the category closes what it has open).
    m_delegate->ClearHUD();
    m_delegate->playButton()->setFocus();
    view->calls.clear();
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    EXPECT_EQ(view->calls, QStringList{QStringLiteral("escape")});
}

// The panel's cancel stops the job whose progress it shows, also when the
// category shown now is another one (its view has nothing running), and also
// during a step of it that counts no items.
TEST_F(ControlBarTest, ThePanelsCancelStopsAJobOfACategoryNoLongerShown)
{
    StubCategoryView* view = showContentPageWith(
        [](StubCategoryView& v) { v.answered = QELDeviceCategoryContentView::Search; });
    ASSERT_NE(view, nullptr);
    // Only the address of this local serves, as the key of the job.
    char job = 0;
    bool cancelled = false;
    // Registers a job whose cancel callback sets the flag; the stub answers no CancelCopy, so the
    // flag can be set only by the registry.
    RunningJobs::instance().started(&job, [&] { cancelled = true; });
    // The photos' import into the library: a step that counts no items.
    m_delegate->OnCopyStepEvent(L("PLEASEWAIT"), L("IMPORTINGPHOTOS"));
    EXPECT_TRUE(m_delegate->hudView()->offersCancel());
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    m_delegate->playButton()->setFocus();
    // Esc with focus on a button cancels through the job registry.
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(m_delegate->hudView()->copyProgressTopLine()->text(), L("PLEASEWAITSTOPPING"))
        << "never \"not available here\"";
    // Unregisters the job before its locals, captured by reference, go out of scope.
    RunningJobs::instance().ended(&job);
}

// Quit's keys work while the end of a copy is shown: the sheet closes and the
// program quits.
TEST_F(ControlBarTest, CtrlQClosesTheEndOfACopyAndQuits)
{
    launch();
    // The end of a copy shown directly, with a not-copied line and a heading.
    m_delegate->showCopyComplete(0, false, QStringLiteral("1 item could not be copied"),
                                 L("COPYNOTCOMPLETE"), true);
    QDialog* sheet = m_delegate->copyCompleteView();
    ASSERT_TRUE(sheet->isVisible());
    sheet->activateWindow();
    // The sheet must be active for the key to reach it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    // Quit's key pressed on the sheet rather than on the main window.
    QTest::keyClick(sheet, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(sheet->isVisible());
    // The program quits, so the main window goes away.
    EXPECT_TRUE(waitUntil([&] { return !m_window->isVisible(); }));
}
