// SPDX-License-Identifier: GPL-3.0-or-later
// The voicemail view, headless: its load over a folder of copies, the sender
// list, the selection, the playback list, the copy and the empty page.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

#include "CacheFaultPages.h"
#include "CategoryRegistry.h"
#include "LocalizedStrings.h"
#include "QELCopyVoiceMails.h"
#include "QELDeviceCategoryContentViewDelegate.h"
#include "QELDeviceDataCategoryLoadingView.h"
#include "QELPagedView.h"
#include "QELVoiceMailContactListModel.h"
#include "QELVoiceMailItemDurationTransformer.h"
#include "QELVoiceMailItemListModel.h"
#include "QELVoiceMailView.h"
#include "VoicemailTestSupport.h"
#include "WaitUntil.h"

using namespace VoicemailTest;
using Person = AddressBookFixture::Person;

namespace {

// Stands in for the page: status lines are recorded as "top|bottom", copy progress as
// "title|description|current/maximum", and play requests are counted; the other callbacks are
// ignored.
struct RecordingPage : QELDeviceCategoryContentViewDelegate {
    void OnProgressEventCurrentValueMaximumValue(const QString&, double, double) override {}
    void OnInformationStatusEventBottomLine(const QString& top, const QString& bottom) override
    {
        status << top + QLatin1Char('|') + bottom;
    }
    void OnMediaViewChanged() override {}
    void OnMediaSelectionPlayRequested() override { ++playRequests; }
    void OnCopyProgressEventWithTitleDescriptionCurrentValueAndMaximumValue(
        const QString& title, const QString& description, int current, int maximum) override
    {
        // For example, the first of two voicemails copied from Ann is recorded as
        // L("COPYINGVOICEMAIL") + "|Lee, Ann|1/2".
        progress << QStringLiteral("%1|%2|%3/%4").arg(title, description).arg(current).arg(maximum);
    }
    void OnClear() override {}
    void OnAllItemsCopiedEventWithType(int) override {}
    QStringList progress;
    QStringList status;
    int playRequests = 0;
};

class VoicemailViewTest : public ::testing::Test {
protected:
    // Every test works in a "copies" subfolder of the temporary folder, which is created here
    // before anything is written to it.
    void SetUp() override
    {
        m_folder = m_dir.filePath(QStringLiteral("copies"));
        ASSERT_TRUE(QDir().mkpath(m_folder));
    }
    // Ann Lee (two voicemails, audio for the first), Bob (one, with audio),
    // a withheld number (one, no audio).
    void writeThreeSenders()
    {
        // Rows are numbered from 1 in order: Ann has voicemails 1 and 3, Bob has 2, and the
        // withheld sender has 4. Audio is written only for ids 1 and 2.
        ASSERT_TRUE(writeIndex(m_folder,
                               {
                                   {QStringLiteral("+1 555 0100"), unix(2024, 5, 1), 12},
                                   {QStringLiteral("+1 555 0199"), unix(2024, 5, 2), 30},
                                   {QStringLiteral("+1 555 0100"), unix(2024, 5, 3), 65},
                                   {QVariant(), unix(2024, 5, 4), 5},
                               }));
        AddressBookFixture book;
        book.phone(book.person(Person::named("Ann", "Lee")), QStringLiteral("+1 555 0100"));
        book.phone(book.person(Person::named("Bob", QString())), QStringLiteral("+1 555 0199"));
        ASSERT_TRUE(writeAddressBook(m_folder, book));
        ASSERT_TRUE(writeAudio(m_folder, 1));
        ASSERT_TRUE(writeAudio(m_folder, 2));
    }
    // Builds a view over the copies folder, reporting to m_page, and loads it. The loading page
    // must be showing right after loadData and is taken out of the view when the load ends, so the
    // wait ends on that page losing its parent.
    std::unique_ptr<QELVoiceMailView> loadedView()
    {
        auto view = std::make_unique<QELVoiceMailView>(QRect(0, 0, 900, 600));
        // m_page is a fixture member, so it outlives any view a test builds.
        view->setDelegate(&m_page);
        view->setViewDataPath(m_folder);
        view->QWidget::resize(900, 600);
        view->loadData();
        EXPECT_TRUE(view->loadingPageView() && view->loadingPageView()->isVisibleTo(view.get()));
        EXPECT_TRUE(waitUntil([&] { return !view->loadingPageView()->parent(); }));
        return view;
    }
    // Selects the senders of these names one after the other, as clicks with
    // the command key would.
    static void select(QELVoiceMailView& view, const QStringList& names)
    {
        // The selection is cleared first, then rows are added in the order the names are given,
        // which is the order the view is expected to list their voicemails.
        QItemSelectionModel* selection = view.contactsTableView()->selectionModel();
        selection->clearSelection();
        for (const QString& name : names) {
            for (int row = 0; row < view.contactsTableView()->model()->rowCount(); ++row) {
                const QModelIndex index = view.contactsTableView()->model()->index(row, 0);
                // A contact's row shows the number beside the name.
                const QString shown = index.data().toString();
                // Bob's row shows "Bob (+1 555 0199)", so "Bob" matches by prefix; the unknown
                // sender's row has no number and matches only exactly. An empty name matches no
                // row.
                if (shown == name || shown.startsWith(name + QStringLiteral(" (+")))
                    selection->select(index, QItemSelectionModel::Select);
            }
        }
    }
    // The ids of the voicemails the view currently lists, in its order, as strings for easy
    // comparison.
    static QStringList shownIds(const QELVoiceMailView& view)
    {
        QStringList ids;
        for (const QELVoiceMailItem& item : view.voiceMails())
            ids << QString::number(item.id);
        return ids;
    }

    QTemporaryDir m_dir;
    QString m_folder;
    RecordingPage m_page;
};

TEST(VoicemailLists, SendersInNameOrderAndItemsWithDateAndLength)
{
    QELVoiceMailContactListModel contacts;
    QAbstractItemModelTester contactsTester(&contacts,
                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
    QList<QELVoiceMailContact> list;
    // Each contact's sender and name are the same text, and none is named by the address book.
    for (const char* name : {"Bob", "+44 20", "alice", "123", "Émile"})
        list << QELVoiceMailContact(QString::fromUtf8(name), QString::fromUtf8(name), false);
    contacts.setContacts(list);
    QStringList shown;
    for (int row = 0; row < contacts.rowCount(); ++row)
        shown << contacts.index(row, 0).data().toString();
    // Names are sorted ignoring case, with the accented "Émile" among the letters, and names that
    // start with "+" or a digit come after all names that start with a letter.
    EXPECT_EQ(shown, (QStringList{"alice", "Bob", "Émile", "+44 20", "123"}));

    QELVoiceMailItemListModel items;
    QAbstractItemModelTester itemsTester(&items,
                                         QAbstractItemModelTester::FailureReportingMode::Fatal);
    QELVoiceMailItem item;
    item.id = 4;
    // 3725 seconds is 1 h 2 min 5 s, shown as "1:02:05".
    item.duration = 3725;
    item.dateRecorded = QDateTime::fromSecsSinceEpoch(unix(2024, 5, 1));
    items.setItems({item});
    EXPECT_EQ(items.index(0, QELVoiceMailItemListModel::DurationColumn).data().toString(),
              QStringLiteral("1:02:05"));
    // The sort role gives the raw seconds, so the column sorts by number and not by the shown
    // text.
    EXPECT_EQ(items.index(0, QELVoiceMailItemListModel::DurationColumn)
                  .data(QELVoiceMailItemListModel::SortRole),
              QVariant(qint64(3725)));
    EXPECT_FALSE(items.index(0, QELVoiceMailItemListModel::DateColumn).data().toString().isEmpty());
    // Not a number: shown as its text.
    EXPECT_EQ(QELVoiceMailItemDurationTransformer().transformedValue(QStringLiteral("n/a")),
              QStringLiteral("n/a"));
    // Under an hour there is no hour field: 65 seconds is "1:05".
    EXPECT_EQ(QELVoiceMailItemDurationTransformer().transformedValue(65), QStringLiteral("1:05"));
}

TEST_F(VoicemailViewTest, ListsSendersAndShowsTheSelectedOnesInSelectionOrder)
{
    writeThreeSenders();
    auto view = loadedView();
    QStringList names;
    for (const QELVoiceMailContact& contact : view->contacts())
        names << contact.senderName();
    EXPECT_EQ(names, (QStringList{"Bob", "Lee, Ann", L("UNKNOWNSENDER")}));
    QStringList shown;
    for (int row = 0; row < view->contactsTableView()->model()->rowCount(); ++row)
        shown << view->contactsTableView()->model()->index(row, 0).data().toString();
    // A row with a number shows it in brackets after the name; the unknown sender has no number to
    // show.
    EXPECT_EQ(shown,
              (QStringList{"Bob (+1 555 0199)", "Lee, Ann (+1 555 0100)", L("UNKNOWNSENDER")}));
    EXPECT_FALSE(view->noVoiceMailsFoundView());
    // The first sender opens selected.
    EXPECT_EQ(shownIds(*view), QStringList{"2"});

    // Ann is selected first, so her voicemails 1 and 3 come before Bob's 2; the next selection
    // reverses the order.
    select(*view, {QStringLiteral("Lee, Ann"), QStringLiteral("Bob")});
    EXPECT_EQ(shownIds(*view), (QStringList{"1", "3", "2"}));
    select(*view, {QStringLiteral("Bob"), QStringLiteral("Lee, Ann")});
    EXPECT_EQ(shownIds(*view), (QStringList{"2", "1", "3"}));
    // An empty selection leaves the list as it was.
    view->contactsTableView()->selectionModel()->clearSelection();
    EXPECT_EQ(shownIds(*view), (QStringList{"2", "1", "3"}));
}

// A voicemail whose date was never set (0 in the index) shows no date, not
// 1 January 1970; the one beside it keeps its own.
TEST_F(VoicemailViewTest, AVoicemailDatedZeroShowsNoDate)
{
    ASSERT_TRUE(writeIndex(m_folder,
                           {{QStringLiteral("+1 555 0100"), 0, 12},
                            {QStringLiteral("+1 555 0100"), unix(2024, 5, 3), 65}}));
    // Both rows are from one sender, who is the first and only contact and so opens selected.
    auto view = loadedView();
    ASSERT_EQ(shownIds(*view), (QStringList{"1", "2"}));
    const QAbstractItemModel* model = view->voiceMailItemsTableView()->model();
    QStringList dates;
    for (int row = 0; row < model->rowCount(); ++row)
        dates << model->index(row, QELVoiceMailItemListModel::DateColumn).data().toString();
    // Sorting puts the empty date first whatever the rows' order.
    dates.sort();
    ASSERT_EQ(dates.size(), 2);
    EXPECT_EQ(dates[0], QString());
    EXPECT_TRUE(dates[1].contains(QStringLiteral("2024"))) << dates[1].toStdString();
}

TEST_F(VoicemailViewTest, PlaysTheSelectedVoicemailsElseAllThatHaveAudio)
{
    writeThreeSenders();
    auto view = loadedView();
    EXPECT_TRUE(view->hasMediaListForPlayback());
    EXPECT_TRUE(view->mediaListIsLocal());
    // The empty name selects nothing, so Ann and the unknown sender give voicemails 1, 3 and 4.
    select(*view, {QStringLiteral("Lee, Ann"), QStringLiteral(""), L("UNKNOWNSENDER")});
    EXPECT_EQ(shownIds(*view), (QStringList{"1", "3", "4"}));

    // Nothing selected: all listed that have audio (3 and 4 have none).
    QList<TrackDetailPtr> tracks = view->mediaListForPlayback();
    ASSERT_EQ(tracks.size(), 1);
    EXPECT_TRUE(QFile::exists(tracks[0]->path));
    EXPECT_TRUE(tracks[0]->path.endsWith(QStringLiteral(".amr")));
    // Each track is named with the localized L("VOICEMAILFROM") and has the sender's name as its
    // artist.
    EXPECT_EQ(tracks[0]->trackName, L("VOICEMAILFROM"));
    EXPECT_EQ(tracks[0]->artist, QStringLiteral("Lee, Ann"));
    // Track durations are in milliseconds: 12 seconds is 12000.
    EXPECT_EQ(tracks[0]->duration, 12000);

    select(*view, {QStringLiteral("Bob"), QStringLiteral("Lee, Ann")});
    QTableView* table = view->voiceMailItemsTableView();
    // With Bob selected before Ann, the list is 2, 1, 3, so row 2 is voicemail 3 and row 0 is
    // Bob's voicemail 2.
    table->selectionModel()->select(table->model()->index(2, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table->selectionModel()->select(table->model()->index(0, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    tracks = view->mediaListForPlayback();
    ASSERT_EQ(tracks.size(), 1); // row 2 is voicemail 3, without audio
    EXPECT_EQ(tracks[0]->artist, QStringLiteral("Bob"));

    // The play button and a double-click on an item each ask the page once, for two requests in
    // all.
    view->buttonPlay()->click();
    emit table->doubleClicked(table->model()->index(0, 0));
    EXPECT_EQ(m_page.playRequests, 2);
}

TEST_F(VoicemailViewTest, CopiesTheListedVoicemailsAndReportsThoseWithoutAudio)
{
    writeThreeSenders();
    auto view = loadedView();
    const QString target = m_dir.filePath(QStringLiteral("chosen"));
    ASSERT_TRUE(QDir().mkpath(target));
    int asked = 0;
    // Replaces the folder panel, so the copy runs without a dialog and the test can count how
    // often a folder was asked for.
    view->setFolderChooser([&](QWidget*) {
        ++asked;
        return target;
    });
    // Ann has two voicemails, but only the first has audio.
    select(*view, {QStringLiteral("Lee, Ann")});
    view->buttonCopy()->click();
    // The copy reports its status line when it ends, so the wait ends there.
    ASSERT_TRUE(waitUntil([&] { return !m_page.status.isEmpty(); }));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(QDir(target).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(m_page.progress.size(), 2);
    EXPECT_TRUE(m_page.progress.value(0).startsWith(L("COPYINGVOICEMAIL") + "|Lee, Ann|1/2"));
    EXPECT_EQ(m_page.status,
              QStringList{"1 of 2 items copied|1 item could not be copied: the file is missing on "
                          "the device"});

    // A cancelled folder panel copies nothing.
    view->setFolderChooser([](QWidget*) { return QString(); });
    // The chooser returns an empty path as a cancelled panel would, so no copy starts and no
    // second status line is added; cancelling with nothing running adds none either.
    view->RequestCopy();
    view->RequestCancelCopy();
    EXPECT_EQ(m_page.status.size(), 1);
}

struct EmptyCase {
    const char* label;
    // False leaves no index file at all; true writes an index with no rows.
    bool writeIndex;
};

class VoicemailEmptyPage : public VoicemailViewTest,
                           public ::testing::WithParamInterface<EmptyCase> {};

TEST_P(VoicemailEmptyPage, ShowsTheProvidersLink)
{
    if (GetParam().writeIndex) {
        // Qualified because the fixture's parameter has a field of the same name.
        ASSERT_TRUE(VoicemailTest::writeIndex(m_folder, {}));
    }
    auto view = loadedView();
    ASSERT_TRUE(view->noVoiceMailsFoundView());
    EXPECT_TRUE(view->noVoiceMailsFoundView()->isVisibleTo(view.get()));
    // An empty or missing index is not a failure, and the empty page is shown in its place.
    EXPECT_FALSE(view->loadFailed());
    QLabel* link = view->textFieldNoVoicemailProviders();
    ASSERT_TRUE(link);
    EXPECT_TRUE(
        link->text().contains(QStringLiteral("Click here for a list of mobile providers.")));
    QList<QUrl> opened;
    // Replaces the browser, so activating the link records the URL instead of opening it.
    view->setUrlOpener([&](const QUrl& url) {
        opened << url;
        return true;
    });
    // Whatever the link text carries, the view opens the localized L("VOICEMAILPROVIDERSURL").
    emit link->linkActivated(QStringLiteral("https://elsewhere.example/"));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(L("VOICEMAILPROVIDERSURL"))});
}

INSTANTIATE_TEST_SUITE_P(Voicemail, VoicemailEmptyPage,
                         ::testing::Values(EmptyCase{"NoIndex", false},
                                           EmptyCase{"EmptyIndex", true}),
                         [](const ::testing::TestParamInfo<EmptyCase>& info) {
                             return std::string(info.param.label);
                         });

TEST_F(VoicemailViewTest, AnUnreadableIndexSaysSoInsteadOfAnEmptyList)
{
    QFile file(indexPath(m_folder));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x' are not a database, so the load must fail and must not fall back to the
    // empty page.
    file.write(QByteArray(4096, 'x'));
    file.close();
    auto view = loadedView();
    EXPECT_TRUE(view->loadFailed());
    EXPECT_FALSE(view->noVoiceMailsFoundView());
}

TEST(VoicemailCategory, RegistersItsRowWithPlayback)
{
    // The registry row for this category id must show the VOICEMAIL title, be derived from a
    // backup and allow playback.
    const CategoryDescriptor* row = CategoryRegistry::instance().find(8);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->titleKey, QStringLiteral("VOICEMAIL"));
    EXPECT_TRUE(row->backupDerived);
    EXPECT_TRUE(row->availability.playback);
    // The row's factory must build a voicemail view that answers the Copy command.
    std::unique_ptr<QELDeviceCategoryContentView> view(row->makeView({8, QRect(0, 0, 400, 300)}));
    ASSERT_TRUE(dynamic_cast<QELVoiceMailView*>(view.get()));
    EXPECT_TRUE(view->answers(QELDeviceCategoryContentView::Copy));
}

} // namespace

// A voicemail index that could not be copied out because the computer's
// temporary folder is full or read-only is that folder's fault, said with
// it, never "There is no voicemail on this device."; there is nothing to copy.
TEST_F(VoicemailViewTest, AnIndexThatCouldNotBeHadOnTheComputerSaysWhy)
{
    writeThreeSenders();
    // The helper loads the view when the cache folder is full or read-only and checks what is
    // reported; it may skip the test where it cannot set that up.
    expectTheCacheFolderBlamedWhenFullOrReadOnly([this] { return loadedView(); });
    if (IsSkipped())
        return;
    // A load made after the helper returns must succeed.
    auto view = loadedView();
    EXPECT_FALSE(view->loadFailed());
}
