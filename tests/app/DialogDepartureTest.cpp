// SPDX-License-Identifier: GPL-3.0-or-later
// A device that leaves while a dialog of one of its pages is open: the
// dialog closes, the program lives on (the page is not deleted under the
// dialog's loop), the window asks for a device, and a device attached and
// waiting meanwhile is read at once.
#include <functional>

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "AppDelegateFixture.h"
#include "CategoryViews.h"
#include "QELDeviceCategoryContentView.h"
#include "RunningJobs.h"

namespace {

using View = QELDeviceCategoryContentView;

QPushButton* shownButton(View& view, const QString& name)
{
    for (QPushButton* button : view.findChildren<QPushButton*>(name)) {
        if (button->isVisibleTo(&view))
            return button;
    }
    return nullptr;
}

void triggerAction(View& view, const char* name)
{
    QAction* action = view.findChild<QAction*>(QString::fromLatin1(name));
    ASSERT_NE(action, nullptr) << name;
    action->trigger();
}

struct DialogCase {
    const char* name;
    int viewType;
    // Opens the dialog over the view; returns once the dialog has returned.
    std::function<void(View&)> open;
    // What the open dialog is.
    std::function<bool(QWidget*)> isExpected;
    // The apps must be listed (and one selected) first.
    bool needsApps = false;
};

bool isFolderChooser(QWidget* w)
{
    auto* dialog = qobject_cast<QFileDialog*>(w);
    return dialog && dialog->fileMode() == QFileDialog::Directory;
}

bool isFileChooser(QWidget* w)
{
    auto* dialog = qobject_cast<QFileDialog*>(w);
    return dialog && dialog->fileMode() == QFileDialog::ExistingFiles;
}

bool isConfirmation(QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; }

const std::vector<DialogCase>& dialogCases()
{
    using namespace CategoryViews;
    static const std::vector<DialogCase> cases = {
        {"apps: Copy to Computer's folder chooser", Apps, [](View& v) { v.RequestCopy(); },
         isFolderChooser},
        {"files: Add to Device's folder chooser", Files,
         [](View& v) { triggerAction(v, "addFolderToDevice"); }, isFolderChooser},
        {"files: Add to Device's file chooser", Files,
         [](View& v) { triggerAction(v, "addFilesToDevice"); }, isFileChooser},
        {"apps: Install's file chooser", Apps,
         [](View& v) {
             QPushButton* install = shownButton(v, QStringLiteral("buttonInstallApp"));
             ASSERT_NE(install, nullptr);
             install->click();
         },
         isFileChooser, true},
        {"apps: Uninstall's confirmation", Apps,
         [](View& v) {
             QPushButton* uninstall = shownButton(v, QStringLiteral("buttonUninstallApp"));
             ASSERT_NE(uninstall, nullptr);
             uninstall->click();
         },
         isConfirmation, true},
    };
    return cases;
}

class DialogDeparture : public AppDelegateFixture {
protected:
    QString phoneWithApps(const QString& udid)
    {
        SimulatedDeviceBuilder b(m_dir.path() + QLatin1Char('/') + udid);
        b.udid(udid)
            .deviceClass(QStringLiteral("iPhone"))
            .productType(QStringLiteral("iPhone7,2"))
            .productVersion(QStringLiteral("8.1"))
            .afcFile(QStringLiteral("iTunes_Control/iTunes/MediaLibrary.sqlitedb"),
                     mediaLibraryBytes(m_dir.path(), 2))
            .afcFile(QStringLiteral("Downloads/note.txt"), "note")
            .app(QStringLiteral("com.example.notes"),
                 {{QStringLiteral("CFBundleDisplayName"), QStringLiteral("Notes")},
                  {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.0")}});
        return b.build();
    }

    // A disk-mode iPod's volume, found by the pollers once it is added.
    QString iPodVolume(const QString& name)
    {
        const QString volume = m_dir.path() + QLatin1Char('/') + name;
        QDir().mkpath(volume + QStringLiteral("/iPod_Control/iTunes"));
        return volume;
    }

    // The kind of device the window read last: 0 a disk-mode iPod, 1 iOS.
    qint64 readKind() const
    {
        return m_delegate->deviceInterface()->deviceInformation().deviceOperatingSystemType();
    }

    // What was open while the device left.
    struct Opened {
        bool expected = false;
        bool closedByTest = false;
        QPointer<QWidget> dialog;
    };

    // Runs `open` on the view; inside the dialog's loop the device `udid`
    // is unplugged. A dialog that nothing closes is closed after a long
    // while, so that a failure ends the test instead of hanging it.
    Opened openAndDepart(View& view, const std::function<void(View&)>& open,
                         const std::function<bool(QWidget*)>& isExpected, const QString& udid)
    {
        Opened opened;
        QTimer::singleShot(0, [&] {
            opened.dialog = QApplication::activeModalWidget();
            opened.expected = opened.dialog && isExpected(opened.dialog.data());
            m_simulator->detach(udid);
        });
        QTimer safety;
        safety.setSingleShot(true);
        QObject::connect(&safety, &QTimer::timeout, [&] {
            if (QWidget* open = QApplication::activeModalWidget()) {
                opened.closedByTest = true;
                open->close();
            }
        });
        safety.start(20000);
        open(view);
        return opened;
    }
};

// Every kind of dialog a page runs, the device unplugged while it is open:
// the dialog closes as cancelled, nothing is started, the page goes only
// after the dialog has returned, the window asks for a device and reads it
// again when it is plugged back in.
TEST_F(DialogDeparture, TheDeviceLeavingClosesTheDialogAndThePageGoesAfterIt)
{
    for (const DialogCase& c : dialogCases()) {
        SCOPED_TRACE(c.name);
        launch();
        const QString folder = phoneWithApps(QStringLiteral("dlg-phone"));
        const QString udid = m_simulator->attach(folder);
        QELDeviceContentView* page = waitForContentPage();
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(page->selectCategory(c.viewType));
        QPointer<View> view = page->cachedView(c.viewType);
        ASSERT_FALSE(view.isNull());
        if (c.needsApps) {
            auto* grid = view->findChild<QAbstractItemView*>(QStringLiteral("appCollectionView"));
            ASSERT_NE(grid, nullptr);
            ASSERT_TRUE(waitUntil([&] { return grid->model() && grid->model()->rowCount() > 0; }));
            grid->selectionModel()->select(grid->model()->index(0, 0),
                                           QItemSelectionModel::ClearAndSelect);
        }
        const int jobsBefore = RunningJobs::instance().count();

        const Opened opened = openAndDepart(*view, c.open, c.isExpected, udid);
        EXPECT_TRUE(opened.expected) << "no dialog of the kind was open";
        EXPECT_FALSE(opened.closedByTest) << "the departure left the dialog open";
        // The dialog returned into a page that still stood; the page goes now.
        EXPECT_FALSE(view.isNull());
        EXPECT_TRUE(waitUntil([&] { return view.isNull(); }));
        EXPECT_TRUE(opened.dialog.isNull() || !opened.dialog->isVisible());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(RunningJobs::instance().count(), jobsBefore);
        ASSERT_TRUE(waitUntil([&] { return shownPage() == m_delegate->lookingForDeviceView(); }));
        EXPECT_EQ(page->cachedViewCount(), 0);

        // The window works on: the device plugged back in is read again.
        m_simulator->attach(folder);
        ASSERT_EQ(waitForContentPage(2), page);
        ASSERT_TRUE(page->selectCategory(c.viewType));
        EXPECT_NE(page->cachedView(c.viewType), nullptr);
        m_delegate.reset();
        m_window.reset();
        m_simulator = std::make_shared<SimulatedMobileDevice>();
    }
}

// A device attached while another one is shown waits; when the shown one
// leaves it is read at once, whichever kind is behind whichever.
TEST_F(DialogDeparture, ADeviceWaitingBehindTheShownOneIsReadWhenItLeaves)
{
    // An iPhone behind a disk-mode iPod.
    {
        SCOPED_TRACE("an iPhone behind an iPod");
        launch();
        const QString volume = iPodVolume(QStringLiteral("POD"));
        m_iPods->addExtraVolume(volume);
        ASSERT_NE(waitForContentPage(), nullptr);
        EXPECT_EQ(readKind(), 0);
        m_simulator->attach(phoneWithApps(QStringLiteral("behind-pod")));
        m_simulator->waitForNotifications();
        m_iPods->removeExtraVolume(volume);
        ASSERT_NE(waitForContentPage(2), nullptr);
        EXPECT_EQ(readKind(), 1);
        m_delegate.reset();
        m_window.reset();
    }
    // An iPod behind an iPhone, with a dialog open over the iPhone's page
    // when it leaves.
    {
        SCOPED_TRACE("an iPod behind an iPhone, a dialog open");
        m_simulator = std::make_shared<SimulatedMobileDevice>();
        launch();
        const QString udid = m_simulator->attach(phoneWithApps(QStringLiteral("before-pod")));
        QELDeviceContentView* page = waitForContentPage();
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(page->selectCategory(CategoryViews::Files));
        QPointer<View> view = page->cachedView(CategoryViews::Files);
        ASSERT_FALSE(view.isNull());
        m_iPods->addExtraVolume(iPodVolume(QStringLiteral("POD2")));
        const Opened opened = openAndDepart(
            *view, [](View& v) { triggerAction(v, "addFilesToDevice"); }, isFileChooser, udid);
        EXPECT_TRUE(opened.expected) << "no file chooser was open";
        EXPECT_FALSE(opened.closedByTest) << "the departure left the dialog open";
        EXPECT_TRUE(waitUntil([&] { return view.isNull(); }));
        ASSERT_NE(waitForContentPage(2), nullptr);
        EXPECT_EQ(readKind(), 0);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

} // namespace
