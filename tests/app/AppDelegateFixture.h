// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The application delegate in a main window, with a simulated device, a
// fake music host and recorded side effects (started programs, ejects,
// opened addresses).
#include <thread>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QMainWindow>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include "IPodFramework.h"
#include "Locations.h"
#include "MediaLibraryFixture.h"
#include "MediaLibraryHost.h"
#include "Orvane11AppDelegate.h"
#include "QELDeviceContentView.h"
#include "QELDeviceImageLibraryReader.h"
#include "QELDeviceInterface.h"
#include "QELDeviceMediaLibrary.h"
#include "QELITunesLibrary.h"
#include "QELLookingForDeviceView.h"
#include "QELMediaPlayer.h"
#include "QELReadingDeviceView.h"
#include "QELUpdateChecker.h"
#include "QtPrinters.h"
#include "SimulatedDeviceBuilder.h"
#include "SimulatedMobileDevice.h"
#include "WaitUntil.h"

// A music host whose application runs until asked to quit (or for ever).
class FakeHost : public MediaLibraryHost {
public:
    // A test sets `running` before launch to make the delegate show the music-application page
    // instead of looking for a device.
    bool isRunning() const override { return running; }
    // Each call counts, even a refused one; when `acceptsQuit` is false the host keeps running, so
    // the delegate's wait ends only at iTunesQuitWaitLimitMs.
    bool quit() override
    {
        ++quitRequests;
        if (!acceptsQuit)
            return false;
        running = false;
        return true;
    }
    // No databases, no locations, and every add fails.
    QStringList recentDatabases() const override { return {}; }
    QString libraryLocation() const override { return {}; }
    QString musicFolder() const override { return {}; }
    bool add(const QString&, const QString&) override { return false; }

    std::atomic<bool> running{false};
    bool acceptsQuit = true;
    int quitRequests = 0;
};

// Writes a media library with tracks "Track 1" to "Track N" by "Artist" on "Album", plus a
// "Favourites" playlist holding track 1, to dir/ml.sqlitedb, and returns its bytes for a simulated
// device file. Every call writes the same path. Failures are only recorded with EXPECT, so the
// test goes on with whatever was read.
inline QByteArray mediaLibraryBytes(const QString& dir, int tracks)
{
    MediaLibraryFixture f;
    for (int i = 1; i <= tracks; ++i) {
        MediaLibraryFixture::Item item;
        item.pid = i;
        item.title = QStringLiteral("Track %1").arg(i);
        item.artist = QStringLiteral("Artist");
        item.album = QStringLiteral("Album");
        item.location = QStringLiteral("T%1.mp3").arg(i);
        f.items << item;
    }
    MediaLibraryFixture::Container list;
    list.pid = 50;
    list.name = QStringLiteral("Favourites");
    list.items = {1};
    f.containers << list;
    const QString path = dir + QStringLiteral("/ml.sqlitedb");
    EXPECT_TRUE(f.write(path));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// An artwork reader that records what it was made for and reads nothing.
class FakeArtworkReader : public QELDeviceImageLibraryReader {
public:
    using QELDeviceImageLibraryReader::QELDeviceImageLibraryReader;
    // Counts the read and at once reports success with no images to the delegate, if there is one,
    // so the device read goes on without touching any artwork file.
    bool readImageDatabase() override
    {
        ++reads;
        if (auto* d = delegate())
            d->OnDeviceImageLibraryDatabaseReadComplete(
                QELDeviceImageLibraryDatabaseReadCompleteArguments(true, {}));
        return true;
    }
    // Checked after a departure to see that the delegate closed the reader.
    void close() override { closed = true; }
    std::atomic<int> reads{0};
    std::atomic<bool> closed{false};
};

class AppDelegateFixture : public ::testing::Test {
protected:
    // Each test starts with a fresh simulator, iPod framework and host; QSettings is cleared so no
    // stored choice from an earlier test changes the launch.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_simulator = std::make_shared<SimulatedMobileDevice>();
        m_iPods = std::make_shared<IPodFramework>(IPodFramework::Options{false, false, m_volumes});
        m_host = std::make_shared<FakeHost>();
        QSettings().clear();
    }

    // The delegate goes first, while the window it was given still exists.
    void TearDown() override
    {
        m_delegate.reset();
        m_window.reset();
    }

    // A fresh environment on each call; its lambdas capture `this` and read the m_ fields when
    // they are called, so a test may change those fields after launch and the delegate sees the
    // new values.
    Orvane11AppDelegate::Environment environment()
    {
        Orvane11AppDelegate::Environment env;
        env.mediaLibraryHost = m_host;
        // Counts interfaces made: one after a plain launch, none while the music-application page
        // is shown.
        env.makeDeviceInterface = [this] {
            ++m_interfacesMade;
            return std::make_unique<QELDeviceInterface>(m_simulator, m_iPods);
        };
        // Records "program arguments" instead of running anything, and notes "killall" in
        // `m_order` for each start.
        env.startDetached = [this](const QString& program, const QStringList& arguments) {
            m_started << program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
            m_order << QStringLiteral("killall");
        };
        // Records the kind and name, for example "ML:MediaLibrary.sqlitedb" or
        // "ArtworkDB:ArtworkDB", and keeps the last reader so a test can check it was closed.
        env.makeArtworkReader = [this](Orvane11AppDelegate::ArtworkDatabase kind,
                                       const QString& folder, const QString& name) {
            auto reader =
                std::make_shared<FakeArtworkReader>(folder, name, QStringLiteral("artwork.db"));
            m_artworkMade << (kind == Orvane11AppDelegate::ArtworkDatabase::ArtworkDB
                                  ? QStringLiteral("ArtworkDB:")
                                  : QStringLiteral("ML:"))
                    + name;
            m_lastArtwork = reader;
            return reader;
        };
        env.checkForUpdatesOnStartUp = [this] { return m_checkUpdates; };
        env.deviceServiceRunning = [this] { return m_deviceServiceRunning; };
        env.ejectIPodOnExit = [] { return true; };
        // The checker is parented to `parent`, so the object tree that owns `parent` deletes it.
        env.makeUpdateChecker = [this](QObject* parent) {
            auto* checker = new QELUpdateChecker(parent);
            // Nothing listens there: the check fails at once, off the network.
            checker->setVersionFileUrl(QUrl(QStringLiteral("http://127.0.0.1:9/version.txt")));
            ++m_checkersMade;
            return checker;
        };
        // Ejects are only recorded; an iOS device should leave this list empty.
        env.ejectVolume = [this](const QString& path) { m_ejected << path; };
        env.iTunesQuitWaitLimitMs = 3000;
        // Cancel Copy and Quit's grace is real time racing the jobs' workers:
        // a test that does not try the grace itself never lets it decide.
        env.cancelGraceMs = m_cancelGraceMs;
        // Counts each question, runs `m_askedHook` as if during the open dialog, and answers
        // `m_quitChoice`.
        env.askQuitDuringCopy = [this] {
            ++m_quitQuestions;
            // What happens while the question is open.
            if (m_askedHook)
                m_askedHook();
            return m_quitChoice;
        };
        env.openUrl = [this](const QUrl& url) {
            m_opened << url.toString();
            return m_openerAnswers;
        };
        // Without a factory set, no media player is made.
        env.makeMediaPlayer = [this](QELDeviceInterface* device, QObject* parent) {
            return m_makeMediaPlayer ? m_makeMediaPlayer(device, parent) : nullptr;
        };
        return env;
    }

    void launch() { launch(environment()); }
    // The window is shown before applicationDidFinishLaunching, so the launch work runs in a
    // visible window.
    void launch(const Orvane11AppDelegate::Environment& env)
    {
        m_window = std::make_unique<QMainWindow>();
        m_window->resize(900, 600);
        m_delegate = std::make_unique<Orvane11AppDelegate>(m_window.get(), env);
        m_window->show();
        m_delegate->applicationDidFinishLaunching();
    }

    // Builds a device folder named by udid under the temporary dir. The class comes from the
    // product type's prefix: "iPod7,1" gives iPod, "iPad…" gives iPad, anything else iPhone. With
    // `tracks` at 0 there is no media library file.
    QString phone(const QString& udid, const QString& productType, const QString& version,
                  int tracks = 3)
    {
        SimulatedDeviceBuilder b(m_dir.path() + QLatin1Char('/') + udid);
        const QString deviceClass = productType.startsWith(QLatin1String("iPod"))
            ? QStringLiteral("iPod")
            : productType.startsWith(QLatin1String("iPad")) ? QStringLiteral("iPad")
                                                            : QStringLiteral("iPhone");
        b.udid(udid).deviceClass(deviceClass).productType(productType).productVersion(version);
        if (tracks > 0)
            b.afcFile(QStringLiteral("iTunes_Control/iTunes/MediaLibrary.sqlitedb"),
                      mediaLibraryBytes(m_dir.path(), tracks));
        return b.build();
    }

    // Waits until the content page has been shown at least `count` times in all (replug tests pass
    // 2 or 3); on a timeout it records a failure but still returns the view, which may be null.
    QELDeviceContentView* waitForContentPage(int count = 1)
    {
        const bool shown = waitUntil([&] { return m_delegate->contentPageShowCount() >= count; });
        EXPECT_TRUE(shown);
        return m_delegate->deviceContentView();
    }

    // The single shown page, or nullptr when there are none or several, so that a comparison fails
    // instead of picking one.
    QWidget* shownPage() const
    {
        const QList<QWidget*> pages = QELPagedView::subviewsOf(m_delegate->mainContentView());
        return pages.size() == 1 ? pages.constFirst() : nullptr;
    }

    QTemporaryDir m_dir;
    QStringList m_volumes;
    std::shared_ptr<SimulatedMobileDevice> m_simulator;
    std::shared_ptr<IPodFramework> m_iPods;
    std::shared_ptr<FakeHost> m_host;
    std::unique_ptr<QMainWindow> m_window;
    std::unique_ptr<Orvane11AppDelegate> m_delegate;
    QStringList m_started, m_order, m_ejected, m_artworkMade;
    std::shared_ptr<FakeArtworkReader> m_lastArtwork;
    QStringList m_opened;
    bool m_openerAnswers = true;
    std::function<QELMediaPlayer*(QELDeviceInterface*, QObject*)> m_makeMediaPlayer;
    int m_interfacesMade = 0;
    int m_checkersMade = 0;
    bool m_checkUpdates = false;
    bool m_deviceServiceRunning = true;
    int m_quitQuestions = 0;
    // A day of the program's clock: longer than any test waits.
    static constexpr int kGraceNeverReached = 24 * 3600 * 1000;
    int m_cancelGraceMs = kGraceNeverReached;
    std::function<void()> m_askedHook;
    // By default the user chooses to stay when asked about quitting during a copy.
    Orvane11AppDelegate::QuitDuringCopy m_quitChoice = Orvane11AppDelegate::QuitDuringCopy::Stay;
};
