// SPDX-License-Identifier: GPL-3.0-or-later
// The messages view, headless: its load from a scripted backup, the page of
// the selected conversation, search, the date range, links, print and copy;
// the date-range panel; and a page as the web view shows and prints it.
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPrinter>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include "LocalizedStrings.h"
#include "MessagesPageSupport.h"
#include "MessagesTestSupport.h"
#include "QELCopyMessages.h"
#include "QELDateSelectPanel.h"
#include "QELDeviceCategoryContentViewDelegate.h"
#include "QELDeviceDataCategoryLoadingView.h"
#include "QELMessagesConversationModel.h"
#include "QELMessagesHTMLGenerator.h"
#include "QELMessagesView.h"
#include "QELSQLiteDatabase.h"
#include "QELWebView.h"
#include "QtPrinters.h"
#include "ReadNoticeBar.h"
#include "SQLiteDamage.h"
#include "SmsDbBuilder.h"
#include "ViewShot.h"
#include "WaitUntil.h"
#include "WebEnginePage.h"
#include "WhatsAppDbBuilder.h"

using namespace MessagesTest;

namespace {

// The app's own domain, where the installed app keeps Documents/ChatStorage.sqlite.
const QString kWhatsAppDomain = QStringLiteral("AppDomain-net.whatsapp.WhatsApp");
// The shared group container, which also holds a ChatStorage.sqlite.
const QString kSharedDomain = QStringLiteral("AppDomainGroup-group.net.whatsapp.WhatsApp.shared");

// A view delegate that records only two things. Status lines are recorded as "top|bottom", and
// copy progress as "title|description|current/maximum". Tests wait for a status line to know a
// copy has ended; every other callback is ignored.
struct RecordingPage : QELDeviceCategoryContentViewDelegate {
    void OnProgressEventCurrentValueMaximumValue(const QString&, double, double) override {}
    void OnInformationStatusEventBottomLine(const QString& top, const QString& bottom) override
    {
        status << top + QLatin1Char('|') + bottom;
    }
    void OnMediaViewChanged() override {}
    void OnMediaSelectionPlayRequested() override {}
    void OnCopyProgressEventWithTitleDescriptionCurrentValueAndMaximumValue(
        const QString& title, const QString& description, int current, int maximum) override
    {
        progress << QStringLiteral("%1|%2|%3/%4").arg(title, description).arg(current).arg(maximum);
    }
    void OnClear() override {}
    void OnAllItemsCopiedEventWithType(int) override {}
    QStringList progress;
    QStringList status;
};

QByteArray bytesOf(const QString& path) { return fileBytes(path); }

// toPlainText answers asynchronously, so the event loop is spun until the callback has run. If the
// wait gives up first, the text returned is empty.
QString plainText(QWebEnginePage* page)
{
    QString text;
    bool done = false;
    page->toPlainText([&](const QString& t) {
        text = t;
        done = true;
    });
    waitUntil([&] { return done; });
    return text;
}

// Each test gets a temporary folder and a fake backup that writes its copies under "copies".
// m_opened collects every URL the view asked to open, and nothing is actually opened.
class MessagesViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_source = std::make_shared<FakeAttachmentSource>(m_dir.filePath(QStringLiteral("copies")));
    }

    // sms.db: Anna (two messages on two days), Bob (a message holding "ANNUAL"),
    // and +44 7700 with nothing to find.
    void writeSms()
    {
        // Registers sms.db as data type 5 and the address book as type 0, using the full-text
        // table only. One person is matched by email and one by phone; the third number is in no
        // entry and stays untitled.
        SmsDbBuilder sms;
        const qint64 anna = sms.handle("anna@example.org", "iMessage");
        const qint64 bob = sms.handle("+15550100999");
        const qint64 number = sms.handle("+447700900123");
        const qint64 annaChat = sms.chat({anna});
        const qint64 bobChat = sms.chat({bob});
        const qint64 numberChat = sms.chat({number});
        auto add = [&](qint64 chat, qint64 handle, const char* text, const QDateTime& when,
                       bool fromMe) {
            SmsDbBuilder::ChatMessage m;
            m.chat = chat;
            m.handle = handle;
            m.text = QString::fromUtf8(text);
            m.date = referenceSeconds(when);
            m.fromMe = fromMe;
            sms.chatMessage(m);
        };
        add(annaChat, anna, "Hello from Anna", utc(2024, 5, 1, 9), false);
        add(annaChat, anna, "See you <tomorrow>", utc(2024, 5, 2, 9), true);
        add(bobChat, bob, "The ANNUAL report", utc(2024, 5, 3, 9), false);
        add(numberChat, number, "Parcel waiting", utc(2024, 5, 4, 9), false);
        const QString path = m_dir.filePath(QStringLiteral("sms.db"));
        ASSERT_TRUE(sms.write(path));
        // The source keeps the bytes read now. A later change to the file on disk reaches the view
        // only when it is registered again.
        m_source->addDataType(5, bytesOf(path), QStringLiteral("sms.db"));
        ASSERT_TRUE(writeFullTextAddressBook(m_dir.filePath(QStringLiteral("AddressBook.sqlitedb")),
                                             {{"Anna", "Berg", "", "", "anna@example.org"},
                                              {"Bob", "Stone", "", "+15550100999", ""}}));
        m_source->addDataType(0, bytesOf(m_dir.filePath(QStringLiteral("AddressBook.sqlitedb"))),
                              QStringLiteral("AddressBook.sqlitedb"));
    }
    // A chat-storage file with one chat and one text message, named after the partner so files for
    // different partners don't overwrite each other. Its bytes are returned.
    QByteArray chatStorage(const QString& partner)
    {
        WhatsAppDbBuilder db;
        const qint64 chat = db.chat(partner);
        db.message({chat,
                    false,
                    737888400.0,
                    WhatsAppDbBuilder::Text,
                    "1@s.whatsapp.net",
                    "Hi there",
                    {}});
        const QString path = m_dir.filePath(QStringLiteral("ChatStorage-%1.sqlite").arg(partner));
        EXPECT_TRUE(db.writeChatStorage(path));
        return bytesOf(path);
    }

    // Wires the view to fakes: a fixed answer for whether the app is installed, and an opener that
    // records instead of opening. It then shows the view, loads it, and waits until the loading
    // page has been taken out of the view, which marks the end of the load.
    std::unique_ptr<QELMessagesView> loadedView(bool whatsAppInstalled = false)
    {
        auto view = std::make_unique<QELMessagesView>(QRect(0, 0, 900, 600));
        view->setDelegate(&m_page);
        view->setFileSource(m_source);
        view->setAppLookup([whatsAppInstalled](QELDeviceInterface*) { return whatsAppInstalled; });
        view->setFileOpener([this](const QUrl& url) {
            m_opened << url;
            return true;
        });
        view->QWidget::resize(900, 600);
        view->show();
        view->loadData();
        EXPECT_TRUE(waitUntil([&] { return !view->loadingPageView()->parent(); }));
        return view;
    }
    // Flattens the view into one list, with each header as "[header]" followed by its conversation
    // titles. One comparison then checks groups, their order and their rows.
    QStringList shownTitles(const QELMessagesView& view) const
    {
        QStringList titles;
        for (const QString& header : view.headers()) {
            titles << QStringLiteral("[%1]").arg(header);
            for (const QELMessagesConversation& c : view.shownGroups().value(header))
                titles << c.title();
        }
        return titles;
    }
    // Looks at each header and then at that header's rows. An unknown title returns an invalid
    // index, which selects nothing.
    QModelIndex rowTitled(QELMessagesView& view, const QString& title)
    {
        QAbstractItemModel* model = view.outlineViewConversations()->model();
        for (int h = 0; h < model->rowCount(); ++h) {
            const QModelIndex header = model->index(h, 0);
            if (header.data().toString() == title)
                return header;
            for (int r = 0; r < model->rowCount(header); ++r) {
                if (model->index(r, 0, header).data().toString() == title)
                    return model->index(r, 0, header);
            }
        }
        return {};
    }
    // Clears the selection first, so an empty list leaves nothing selected.
    void select(QELMessagesView& view, const QStringList& titles)
    {
        QItemSelectionModel* selection = view.outlineViewConversations()->selectionModel();
        selection->clearSelection();
        for (const QString& title : titles)
            selection->select(rowTitled(view, title), QItemSelectionModel::Select);
    }
    // Polls until a page path is set and the web page's text holds the expected text. It returns
    // the last text read, which lacks the expected text if the wait timed out.
    QString waitForPage(QELMessagesView& view, const QString& expectedText)
    {
        QString text;
        waitUntil([&] {
            if (view.shownPagePath().isEmpty())
                return false;
            text = plainText(enginePageOf(view.messageDisplayWebView()));
            return text.contains(expectedText);
        });
        return text;
    }

    QTemporaryDir m_dir;
    std::shared_ptr<FakeAttachmentSource> m_source;
    RecordingPage m_page;
    QList<QUrl> m_opened;
};

TEST_F(MessagesViewTest, LoadsTheGroupsSortedAndShowsTheFirstConversation)
{
    writeSms();
    m_source->addDataType(13, chatStorage(QStringLiteral("Carl")),
                          QStringLiteral("ChatStorage.sqlite"));
    auto view = loadedView(false);
    EXPECT_FALSE(view->loadFailed());
    // The expected order puts the named conversations before the bare number, and the SMS group
    // before the WhatsApp one.
    EXPECT_EQ(shownTitles(*view),
              (QStringList{"[SMS & iMessage]", "Anna Berg", "Bob Stone", "+447700900123",
                           "[WhatsApp]", "Carl"}));
    // The tester checks the model's contract while the test goes on; in Fatal mode any breach ends
    // the run.
    QAbstractItemModelTester tester(view->outlineViewConversations()->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_TRUE(view->outlineViewConversations()->isVisibleTo(view.get()));
    // The first conversation of the first group is selected and shown.
    const QString text = waitForPage(*view, QStringLiteral("See you <tomorrow>"));
    EXPECT_TRUE(text.contains(QStringLiteral("Hello from Anna"))) << text.toStdString();
    EXPECT_EQ(view->containerView()->currentWidget(),
              static_cast<QWidget*>(view->messageDisplayWebView()));
    EXPECT_TRUE(view->buttonPrint()->isEnabled());
    EXPECT_EQ(view->currentConversation()->title(), QStringLiteral("Anna Berg"));
    EXPECT_EQ(QFileInfo(view->shownPagePath()).fileName(), QStringLiteral("Anna Berg.html"));

    // The generator's progress, from its thread, makes the loading bar determinate.
    std::thread([&] { view->OnHTMLGeneratorProgressOf(3, 10); }).join();
    EXPECT_TRUE(waitUntil([&] {
        return view->loadConversationProgressView()->maximum() == 10
            && view->loadConversationProgressView()->value() == 3;
    }));
    // A header shows nothing new; two rows show nothing new.
    const QString shown = view->shownPagePath();
    // Selecting a header, and then two rows, leaves both the page path and the current
    // conversation unchanged.
    select(*view, {QStringLiteral("WhatsApp")});
    QCoreApplication::processEvents();
    select(*view, {QStringLiteral("Bob Stone"), QStringLiteral("Carl")});
    QCoreApplication::processEvents();
    EXPECT_EQ(view->shownPagePath(), shown);
    EXPECT_EQ(view->currentConversation()->title(), QStringLiteral("Anna Berg"));
    // Another row shows its page.
    select(*view, {QStringLiteral("Carl")});
    EXPECT_TRUE(
        waitForPage(*view, QStringLiteral("Hi there")).contains(QStringLiteral("Hi there")));
}

TEST_F(MessagesViewTest, OnlyTheNewestConversationAskedForIsShown)
{
    writeSms();
    m_source->addDataType(13, chatStorage(QStringLiteral("Carl")),
                          QStringLiteral("ChatStorage.sqlite"));
    auto view = loadedView();
    ASSERT_FALSE(waitForPage(*view, QStringLiteral("Hello from Anna")).isEmpty());
    QSignalSpy shown(view.get(), &QELMessagesView::conversationPageShown);
    // Each round asks for one conversation and then at once for another. Any page of the first
    // that is shown after the second was asked for would be stale.
    for (int round = 0; round < 5; ++round) {
        select(*view, {QStringLiteral("Bob Stone")});
        QCoreApplication::processEvents();
        const qsizetype before = shown.count();
        select(*view, {QStringLiteral("Carl")});
        ASSERT_TRUE(waitUntil([&] {
            // Waits for a new page signal whose file name starts with the second partner's name.
            return shown.count() > before
                && QFileInfo(shown.last().value(0).toString())
                       .fileName()
                       .startsWith(QStringLiteral("Carl"));
        })) << round
            << " " << view->shownPagePath().toStdString() << " " << shown.count();
        // Once Carl was asked for, Bob's page, cancelled or late, never showed.
        for (qsizetype i = before; i < shown.count(); ++i)
            EXPECT_FALSE(shown.at(i).value(0).toString().contains(QStringLiteral("Bob")));
        EXPECT_EQ(view->currentConversation()->title(), QStringLiteral("Carl"));
    }
    // The pages shown before do not pile up.
    const QString pages = QFileInfo(view->shownPagePath()).absolutePath();
    EXPECT_TRUE(waitUntil([&] {
        return QDir(pages).entryList({QStringLiteral("*.html")}, QDir::Files).size() <= 2;
    })) << QDir(pages).entryList(QDir::Files).join(',').toStdString();
}

TEST_F(MessagesViewTest, WhatsAppComesFromWhereTheInstalledAppKeepsItsDatabases)
{
    struct Case {
        const char* name;
        bool installed;
        bool appDomain; // Documents/ChatStorage.sqlite in the app's domain
        bool shared;    // ChatStorage.sqlite in the shared group container
        bool dataTypes; // data types 13 and 14
        QStringList headers;
        QString title;
    };
    // When the app is installed, its own domain wins over the shared container, and the shared
    // container is used when the domain lacks the file. When it is not installed, data types 13
    // and 14 are used. The shared container alone then gives no WhatsApp group.
    const QList<Case> cases = {
        {"installed, its own domain", true, true, true, false, {"WhatsApp"}, "Own"},
        {"installed, shared container only", true, false, true, false, {"WhatsApp"}, "Shared"},
        {"not installed, the data types", false, false, true, true, {"WhatsApp"}, "Typed"},
        {"not installed, shared container only", false, false, true, false, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh source per case keeps one case's files out of the next. It must be replaced
        // before loadedView, which hands the current pointer to the view.
        m_source = std::make_shared<FakeAttachmentSource>(m_dir.filePath(QStringLiteral("copies")));
        if (c.appDomain)
            m_source->add(kWhatsAppDomain, QStringLiteral("Documents/ChatStorage.sqlite"),
                          chatStorage(QStringLiteral("Own")));
        if (c.shared)
            m_source->add(kSharedDomain, QStringLiteral("ChatStorage.sqlite"),
                          chatStorage(QStringLiteral("Shared")));
        if (c.dataTypes)
            m_source->addDataType(13, chatStorage(QStringLiteral("Typed")),
                                  QStringLiteral("ChatStorage.sqlite"));
        auto view = loadedView(c.installed);
        EXPECT_EQ(view->headers(), c.headers);
        if (!c.headers.isEmpty()) {
            ASSERT_EQ(view->shownGroups().value(QStringLiteral("WhatsApp")).size(), 1);
            EXPECT_EQ(view->shownGroups().value(QStringLiteral("WhatsApp")).first().title(),
                      c.title);
        } else {
            // Nothing to show: the no-messages page, no list.
            EXPECT_EQ(view->containerView()->currentWidget(), view->noMessagesFoundView());
            EXPECT_FALSE(view->outlineViewConversations()->isVisibleTo(view.get()));
            EXPECT_FALSE(view->buttonPrint()->isVisibleTo(view.get()));
        }
    }
}

TEST_F(MessagesViewTest, AnUnreadableDatabaseSaysSoInsteadOfAnEmptyList)
{
    // 4096 bytes that are not a database make the whole load fail.
    m_source->addDataType(5, QByteArray(4096, 'x'), QStringLiteral("sms.db"));
    auto view = loadedView();
    EXPECT_TRUE(view->loadFailed());
}

// A damaged sms.db beside good WhatsApp chats: what was read is shown, and a
// line above it says what was not and why; a damaged address book is said
// once, whichever reader met it.
TEST_F(MessagesViewTest, ADamagedSourceIsSaidAboveWhatWasRead)
{
    struct Case {
        const char* name;
        bool damageSms;
        bool damageAddressBook;
        QStringList headers;
        QStringList notices; // each the start of a line, in order
    };
    const QString smsLine = QStringLiteral(
        "The SMS and iMessage conversations could not be read: the messages database is damaged.");
    const QString bookLine =
        QStringLiteral("The full-text index of the address book AddressBook.sqlitedb is damaged");
    // Notices are matched as line prefixes, in order. Damage to the address book yields a single
    // notice even in the case where sms.db is damaged too.
    const std::vector<Case> cases = {
        {"sms.db damaged", true, false, {"WhatsApp"}, {smsLine}},
        {"sms.db and the address book damaged", true, true, {"WhatsApp"}, {smsLine, bookLine}},
        {"the address book damaged", false, true, {"SMS & iMessage", "WhatsApp"}, {bookLine}},
        {"nothing damaged", false, false, {"SMS & iMessage", "WhatsApp"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_source = std::make_shared<FakeAttachmentSource>(m_dir.filePath(QStringLiteral("copies")));
        writeSms();
        const QString sms = m_dir.filePath(QStringLiteral("sms.db"));
        const QString book = m_dir.filePath(QStringLiteral("AddressBook.sqlitedb"));
        if (c.damageSms) {
            // Overwrites the first leaf page of the chat table. The damaged bytes must be
            // registered again, since the source still holds the bytes taken in writeSms.
            const QList<int> pages = SQLiteDamage::leafPagesOf(sms, QStringLiteral("chat"));
            ASSERT_FALSE(pages.isEmpty());
            ASSERT_TRUE(SQLiteDamage::overwritePage(sms, pages.first()));
            m_source->addDataType(5, bytesOf(sms), QStringLiteral("sms.db"));
        }
        if (c.damageAddressBook) {
            // The address book is damaged the same way, in the full-text table the contacts lookup
            // reads.
            const QList<int> pages =
                SQLiteDamage::leafPagesOf(book, QStringLiteral("ABPersonFullTextSearch_content"));
            ASSERT_FALSE(pages.isEmpty());
            ASSERT_TRUE(SQLiteDamage::overwritePage(book, pages.first()));
            m_source->addDataType(0, bytesOf(book), QStringLiteral("AddressBook.sqlitedb"));
        }
        m_source->add(kWhatsAppDomain, QStringLiteral("Documents/ChatStorage.sqlite"),
                      chatStorage(QStringLiteral("Own")));
        auto view = loadedView(true);
        EXPECT_FALSE(view->loadFailed());
        EXPECT_EQ(view->headers(), c.headers);
        const QStringList notices = view->readNotices()->notices();
        ASSERT_EQ(notices.size(), c.notices.size())
            << notices.join(QLatin1Char('\n')).toStdString();
        for (qsizetype i = 0; i < notices.size(); ++i)
            EXPECT_TRUE(notices[i].startsWith(c.notices[i])) << notices[i].toStdString();
        // The notice bar is visible exactly when there is at least one notice.
        EXPECT_EQ(view->readNotices()->isVisibleTo(view.get()), !c.notices.isEmpty());
        // The list shows what was read, its first conversation beside it.
        EXPECT_TRUE(view->outlineViewConversations()->isVisibleTo(view.get()));
        if (c.damageSms && c.damageAddressBook)
            saveViewShot(view.get(), QStringLiteral("messages-damaged-sms-and-address-book"));
    }
}

// Nothing read at all: the failure page says why and offers Try Again, and
// there is nothing to copy until a read succeeds.
TEST_F(MessagesViewTest, NothingReadSaysWhyAndTriesAgain)
{
    writeSms();
    const QString sms = m_dir.filePath(QStringLiteral("sms.db"));
    // The intact bytes are kept so the database can be restored before Try Again.
    const QByteArray good = bytesOf(sms);
    const QList<int> pages = SQLiteDamage::leafPagesOf(sms, QStringLiteral("chat"));
    ASSERT_FALSE(pages.isEmpty());
    ASSERT_TRUE(SQLiteDamage::overwritePage(sms, pages.first()));
    m_source->addDataType(5, bytesOf(sms), QStringLiteral("sms.db"));
    auto view = loadedView();
    ASSERT_TRUE(view->loadFailed());
    ASSERT_NE(view->couldNotBeReadPageView(), nullptr);
    EXPECT_EQ(view->couldNotBeReadPageView()->descriptionLabel()->text(),
              QStringLiteral("This category could not be read from the device’s backup: the "
                             "messages database is damaged."));
    // While the load has failed, the view does not answer Copy.
    EXPECT_FALSE(view->answers(QELDeviceCategoryContentView::Copy));
    saveViewShot(view.get(), QStringLiteral("messages-nothing-read"));
    // The good database is registered again, then Try Again reloads. The test waits for a
    // successful load with headers, after which Copy is answered and the notices are gone.
    m_source->addDataType(5, good, QStringLiteral("sms.db"));
    view->couldNotBeReadPageView()->tryAgainButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !view->loadFailed() && !view->headers().isEmpty(); }));
    EXPECT_TRUE(view->answers(QELDeviceCategoryContentView::Copy));
    EXPECT_TRUE(view->readNotices()->notices().isEmpty());
}

// A messages database that could not be had (a damaged file of an encrypted
// backup, a full disk on the computer) is said, never "no messages": beside
// what else was read, and in the end of a copy of it; alone, as the page's
// failure, with nothing to copy.
TEST_F(MessagesViewTest, AMessagesDatabaseThatCouldNotBeHadIsNeverNoMessages)
{
    const QString damaged = QStringLiteral(
        "The messages database of this backup is damaged and could not be decrypted");
    const QString full = QStringLiteral("The disk holding /home/ann/.cache/Orvane is full");
    // The SMS database lookup fails with a cause while WhatsApp still loads. The result is a
    // notice built from the SMSCOULDNOTBEREAD template, not a failed load.
    m_source->failDataType(5, damaged);
    m_source->add(kWhatsAppDomain, QStringLiteral("Documents/ChatStorage.sqlite"),
                  chatStorage(QStringLiteral("Own")));
    auto view = loadedView(true);
    EXPECT_FALSE(view->loadFailed());
    EXPECT_EQ(view->headers(), QStringList{"WhatsApp"});
    const QString notice = L("SMSCOULDNOTBEREAD").arg(damaged);
    EXPECT_EQ(view->readNotices()->notices(), QStringList{notice + QLatin1Char('.')});
    QTemporaryDir folder;
    view->setFolderChooser([&](QWidget*) { return folder.path(); });
    m_page.status.clear();
    // The copy's final status line carries the completion title and the same notice, and only the
    // WhatsApp page is written.
    view->RequestCopy();
    ASSERT_TRUE(waitUntil([&] { return !m_page.status.isEmpty(); }));
    EXPECT_EQ(m_page.status, QStringList{L("READMESSAGECOPYCOMPLETE") + QLatin1Char('|') + notice});
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"Own.html"});

    m_source = std::make_shared<FakeAttachmentSource>(m_dir.filePath(QStringLiteral("copies")));
    m_source->failDataType(5, full);
    // Assigning a new view destroys the first one. This load has no source at all, so it fails
    // with the cause in its description and does not show the no-messages page.
    view = loadedView(false);
    ASSERT_TRUE(view->loadFailed());
    EXPECT_EQ(view->couldNotBeReadPageView()->descriptionLabel()->text(),
              QStringLiteral("This category could not be read. ") + full + QLatin1Char('.'));
    EXPECT_FALSE(view->answers(QELDeviceCategoryContentView::Copy));
    EXPECT_NE(view->containerView()->currentWidget(), view->noMessagesFoundView());
    saveViewShot(view.get(), QStringLiteral("messages-cache-disk-full"));
}

TEST_F(MessagesViewTest, SearchKeepsTitlesAtOnceAndMessageMatchesOnceRead)
{
    writeSms();
    auto view = loadedView();
    QSignalSpy finished(view.get(), &QELMessagesView::searchFinished);
    // "ann" matches one conversation by its title at once. Another matches by "ANNUAL" in a
    // message, which is only found once the messages are read, so the match ignores case.
    view->search(QStringLiteral("ann"));
    // The title half is there before any message is read.
    EXPECT_EQ(shownTitles(*view), (QStringList{"[SMS & iMessage]", "Anna Berg"}));
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    EXPECT_EQ(shownTitles(*view), (QStringList{"[SMS & iMessage]", "Anna Berg", "Bob Stone"}));
    // What it found is shown at once, the first conversation's page beside the list
    // (the list's selection is handled on the next turn of the event loop).
    ASSERT_TRUE(waitUntil([&] { return view->currentConversation().has_value(); }));
    EXPECT_EQ(view->currentConversation()->title(), QStringLiteral("Anna Berg"));
    EXPECT_FALSE(waitForPage(*view, QStringLiteral("Hello from Anna")).isEmpty());
    // A newer search wins; an empty one restores every list.
    view->search(QStringLiteral("zzz"));
    view->search(QString());
    EXPECT_EQ(shownTitles(*view),
              (QStringList{"[SMS & iMessage]", "Anna Berg", "Bob Stone", "+447700900123"}));
    waitUntil([&] { return finished.count() >= 3; }, 500);
    EXPECT_EQ(shownTitles(*view).size(), 4);
    // Headers stay when their list is empty.
    view->search(QStringLiteral("nobody"));
    ASSERT_TRUE(waitUntil([&] {
        return finished.count() >= 3 && finished.last().value(0).toString() == "nobody";
    })) << finished.count()
        << " " << finished.last().value(0).toString().toStdString();
    EXPECT_EQ(shownTitles(*view), QStringList{"[SMS & iMessage]"});
}

// A conversation whose messages could not be read is no conversation without
// the text: it stays in the search's list, where its page says why.
TEST_F(MessagesViewTest, SearchKeepsConversationsWhoseMessagesCouldNotBeRead)
{
    writeSms();
    const QString path = m_dir.filePath(QStringLiteral("sms.db"));
    // Changes the database via SQLiteDamage, naming the attachment table, after which the
    // conversations' messages cannot be read. The search must still keep all three conversations.
    ASSERT_TRUE(SQLiteDamage::callUnsafeFunction(path, QStringLiteral("attachment")));
    m_source->addDataType(5, bytesOf(path), QStringLiteral("sms.db"));
    auto view = loadedView();
    QSignalSpy finished(view.get(), &QELMessagesView::searchFinished);
    view->search(QStringLiteral("nowhere"));
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    EXPECT_EQ(shownTitles(*view),
              (QStringList{"[SMS & iMessage]", "Anna Berg", "Bob Stone", "+447700900123"}));
}

TEST_F(MessagesViewTest, ADateRangeLimitsThePageAndItsLabelFollowsTheRange)
{
    writeSms();
    auto view = loadedView();
    ASSERT_FALSE(waitForPage(*view, QStringLiteral("Hello from Anna")).isEmpty());
    EXPECT_FALSE(view->labelShowingSelectedDateRange()->isVisibleTo(view.get()));
    QDate from(2024, 6, 1);
    QDate to(2024, 6, 11);
    // The runner drives the panel instead of letting the user work it. It captures the dates by
    // reference, so reassigning them changes what the next click uses.
    view->setPanelRunner([&](QELDateSelectPanel& panel) {
        panel.radioButtonShowSelectedDates()->click();
        panel.startDatePicker()->setDate(from);
        panel.endDatePicker()->setDate(to);
        panel.buttonOKClicked();
    });
    view->buttonSetDateRangeClicked();
    EXPECT_TRUE(view->labelShowingSelectedDateRange()->isVisibleTo(view.get()));
    EXPECT_EQ(view->startDateRange().date(), from);
    // June 2024 holds none of the May messages, so the page says there are none in the selected
    // dates.
    QString text = waitForPage(*view, L("NOMESSAGESINSELECTEDDATES"));
    EXPECT_FALSE(text.contains(QStringLiteral("Hello from Anna")));
    // A range holding the first day shows only its message.
    from = to = QDate(2024, 5, 1);
    view->buttonSetDateRangeClicked();
    text = waitForPage(*view, QStringLiteral("Hello from Anna"));
    EXPECT_FALSE(text.contains(QStringLiteral("tomorrow")));
    // Both dates cleared: the label goes and every message is back.
    view->setPanelRunner([](QELDateSelectPanel& panel) {
        panel.radioButtonShowAll()->click();
        panel.buttonOKClicked();
    });
    view->buttonSetDateRangeClicked();
    EXPECT_FALSE(view->labelShowingSelectedDateRange()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->startDateRange().isValid());
    EXPECT_TRUE(waitForPage(*view, QStringLiteral("tomorrow")).contains(QStringLiteral("Hello")));
}

// The sheet opens on the days of the whole conversation, refuses a From after
// the To, and its Cancel (like Esc) leaves the range shown as it was.
TEST_F(MessagesViewTest, TheDateRangeSheetStartsAtTheConversationAndCancelChangesNothing)
{
    writeSms();
    auto view = loadedView();
    select(*view, {QStringLiteral("Anna Berg")});
    ASSERT_FALSE(waitForPage(*view, QStringLiteral("tomorrow")).isEmpty());
    QDate shownFrom, shownTo;
    bool okRefused = false;
    view->setPanelRunner([&](QELDateSelectPanel& panel) {
        panel.radioButtonShowSelectedDates()->click();
        shownFrom = panel.startDatePicker()->date();
        shownTo = panel.endDatePicker()->date();
        // An empty range: OK is off and says why; pressing it takes nothing.
        panel.startDatePicker()->setDate(shownTo.addDays(5));
        okRefused = !panel.buttonOK()->isEnabled() && panel.emptyRangeLabel()->isVisibleTo(&panel);
        panel.buttonOKClicked();
        if (panel.result() == QDialog::Accepted)
            return;
        panel.buttonCancel()->click();
    });
    view->buttonSetDateRangeClicked();
    // The pickers open on the local dates of the conversation's first and last message, here 09:00
    // UTC on 1 and 2 May.
    EXPECT_EQ(shownFrom, utc(2024, 5, 1, 9).toLocalTime().date());
    EXPECT_EQ(shownTo, utc(2024, 5, 2, 9).toLocalTime().date());
    EXPECT_TRUE(okRefused);
    EXPECT_FALSE(view->startDateRange().isValid());
    EXPECT_FALSE(view->endDateRange().isValid());
    EXPECT_FALSE(view->labelShowingSelectedDateRange()->isVisibleTo(view.get()));
}

// Ctrl+A selects the conversations, not their group headers, and a copy
// writes each conversation once even when a header and its rows are selected.
TEST_F(MessagesViewTest, SelectAllThenCopyWritesEachConversationOnce)
{
    writeSms();
    auto view = loadedView();
    QTreeView* outline = view->outlineViewConversations();
    outline->setFocus();
    // Ctrl+A selects the three conversation rows; each has a valid parent, so no header is among
    // them.
    QTest::keyClick(outline, Qt::Key_A, Qt::ControlModifier);
    const QModelIndexList rows = outline->selectionModel()->selectedRows();
    EXPECT_EQ(rows.size(), 3);
    for (const QModelIndex& row : rows)
        EXPECT_TRUE(row.parent().isValid()) << row.data().toString().toStdString();

    // A header selected with its rows, as a mouse sweep leaves it.
    const QModelIndex header = outline->model()->index(0, 0);
    outline->selectionModel()->select(header,
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTemporaryDir folder;
    view->setFolderChooser([&](QWidget*) { return folder.path(); });
    m_page.status.clear();
    m_page.progress.clear();
    view->RequestCopy();
    ASSERT_TRUE(waitUntil([&] { return !m_page.status.isEmpty(); }));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files, QDir::Name),
              (QStringList{"+447700900123.html", "Anna Berg.html", "Bob Stone.html"}));
    ASSERT_FALSE(m_page.progress.isEmpty());
    EXPECT_TRUE(m_page.progress.last().endsWith(QStringLiteral("3/3")));
}

TEST_F(MessagesViewTest, CopyQueuesTheSelectionOrEverythingIntoTheChosenFolder)
{
    writeSms();
    m_source->addDataType(13, chatStorage(QStringLiteral("Carl")),
                          QStringLiteral("ChatStorage.sqlite"));
    auto view = loadedView();
    struct Case {
        const char* name;
        QStringList selected;
        QStringList files;
    };
    // Selecting a header copies its whole group, two rows copy those two, and an empty selection
    // copies everything. The listings are sorted by name.
    const QList<Case> cases = {
        {"the WhatsApp header", {"WhatsApp"}, {"Carl.html"}},
        {"two rows", {"Bob Stone", "Anna Berg"}, {"Anna Berg.html", "Bob Stone.html"}},
        {"nothing selected",
         {},
         {"+447700900123.html", "Anna Berg.html", "Bob Stone.html", "Carl.html"}},
    };
    int runs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        view->setFolderChooser([&](QWidget*) { return folder.path(); });
        select(*view, c.selected);
        m_page.status.clear();
        view->RequestCopy();
        ASSERT_TRUE(waitUntil([&] { return !m_page.status.isEmpty(); }));
        ++runs;
        EXPECT_EQ(m_page.status, QStringList{L("ALLMESSAGECOPYCOMPLETE") + QLatin1Char('|')});
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files, QDir::Name), c.files);
    }
    // The header case reports its one page as "COPYINGMESSAGES|<partner>|1/1".
    EXPECT_TRUE(m_page.progress.contains(L("COPYINGMESSAGES") + QStringLiteral("|Carl|1/1")));
    // A cancelled folder choice copies nothing.
    view->setFolderChooser([](QWidget*) { return QString(); });
    m_page.status.clear();
    view->RequestCopy();
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_page.status.isEmpty());
}

TEST_F(MessagesViewTest, AClickedLinkOpensOnlyAFileOfThePagesFolder)
{
    writeSms();
    auto view = loadedView();
    ASSERT_FALSE(waitForPage(*view, QStringLiteral("Hello from Anna")).isEmpty());
    const QString folder = QFileInfo(view->shownPagePath()).absolutePath();
    QDir().mkpath(folder + QStringLiteral("/files"));
    QFile inside(folder + QStringLiteral("/files/clip.aac"));
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    inside.close();
    QFile outside(m_dir.filePath(QStringLiteral("secret.txt")));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.close();
    // Only a file inside the page's folder is opened. A file beside it, a path whose ".." leads
    // out of the folder and a web URL are all refused, so m_opened holds only the one file.
    EXPECT_TRUE(view->openClickedLink(QUrl::fromLocalFile(inside.fileName())));
    EXPECT_FALSE(view->openClickedLink(QUrl::fromLocalFile(outside.fileName())));
    EXPECT_FALSE(view->openClickedLink(
        QUrl::fromLocalFile(folder + QStringLiteral("/files/../../secret.txt"))));
    EXPECT_FALSE(view->openClickedLink(QUrl(QStringLiteral("https://example.org/"))));
    EXPECT_EQ(m_opened, QList<QUrl>{QUrl::fromLocalFile(inside.fileName())});
}

TEST(DateSelectPanel, OpensOnTheStoredRangeOrOffersTheLastMonth)
{
    QELDateSelectPanel panel;
    // With no stored range, the panel opens on Show All with its date box hidden. Choosing
    // selected dates offers the last month up to today.
    panel.setDatesEndDate({}, {});
    panel.show();
    EXPECT_TRUE(panel.radioButtonShowAll()->isChecked());
    EXPECT_FALSE(panel.boxSelectDates()->isVisible());
    EXPECT_FALSE(panel.getStartDate().isValid());
    EXPECT_FALSE(panel.getEndDate().isValid());
    panel.radioButtonShowSelectedDates()->click();
    EXPECT_TRUE(panel.boxSelectDates()->isVisible());
    const QDate today = QDate::currentDate();
    EXPECT_EQ(panel.endDatePicker()->date(), today);
    EXPECT_EQ(panel.startDatePicker()->date(), today.addMonths(-1));
    EXPECT_EQ(panel.getEndDate(), today.startOfDay());
    panel.radioButtonShowAll()->click();
    EXPECT_FALSE(panel.boxSelectDates()->isVisible());

    const QDateTime start = QDate(2014, 3, 1).startOfDay();
    const QDateTime end = QDate(2014, 3, 31).startOfDay();
    panel.setDatesEndDate(start, end);
    EXPECT_TRUE(panel.radioButtonShowSelectedDates()->isChecked());
    EXPECT_TRUE(panel.boxSelectDates()->isVisible());
    EXPECT_EQ(panel.getStartDate(), start);
    EXPECT_EQ(panel.getEndDate(), end);
    // Closed by its window's close control, it keeps what it shows.
    panel.close();
    EXPECT_EQ(panel.getStartDate(), start);
}

TEST(DateSelectPanel, RefusesAnEmptyRangeOffersCancelAndStartsAtTheConversation)
{
    QELDateSelectPanel panel;
    // The conversation's first and last days become the pickers' starting dates.
    panel.setConversationRange(QDate(2019, 2, 3).startOfDay(), QDate(2023, 8, 9).startOfDay());
    panel.setDatesEndDate({}, {});
    panel.show();
    ASSERT_NE(panel.buttonCancel(), nullptr);
    EXPECT_EQ(panel.buttonCancel()->text(), L("CANCEL"));
    panel.radioButtonShowSelectedDates()->click();
    EXPECT_EQ(panel.startDatePicker()->date(), QDate(2019, 2, 3));
    EXPECT_EQ(panel.endDatePicker()->date(), QDate(2023, 8, 9));
    EXPECT_TRUE(panel.buttonOK()->isEnabled());
    EXPECT_FALSE(panel.emptyRangeLabel()->isVisible());

    struct Case {
        QDate from, to;
        bool accepted;
    };
    // A From after the To is refused, a single day is accepted and a year is accepted.
    const std::vector<Case> cases = {
        {QDate(2020, 1, 2), QDate(2020, 1, 1), false},
        {QDate(2020, 1, 1), QDate(2020, 1, 1), true},
        {QDate(2020, 1, 1), QDate(2021, 1, 1), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from.toString(Qt::ISODate).toStdString());
        // The result is reset before each OK click, so it reflects only that click. The panel is
        // shown again because an accept closes it.
        panel.setResult(QDialog::Rejected);
        panel.startDatePicker()->setDate(c.from);
        panel.endDatePicker()->setDate(c.to);
        EXPECT_EQ(panel.buttonOK()->isEnabled(), c.accepted);
        EXPECT_EQ(panel.emptyRangeLabel()->isVisible(), !c.accepted);
        panel.buttonOKClicked();
        EXPECT_EQ(panel.result() == QDialog::Accepted, c.accepted);
        panel.show();
    }
    // Show all is never an empty range.
    panel.startDatePicker()->setDate(QDate(2022, 1, 2));
    panel.endDatePicker()->setDate(QDate(2022, 1, 1));
    panel.radioButtonShowAll()->click();
    EXPECT_TRUE(panel.buttonOK()->isEnabled());
    panel.buttonCancel()->click();
    EXPECT_EQ(panel.result(), QDialog::Rejected);
}

TEST(MessagesPageInTheWebView, LoadsFromItsFileAndPrintsItsTextToPdf)
{
    QTemporaryDir dir;
    QELMessagesHTMLGenerator generator;
    setUpForGoldenPages(generator, dir.path());
    QELMessagesConversation c;
    QELMessageParticipant p;
    p.setAddress(QStringLiteral("+1555"));
    p.setName(QStringLiteral("Ann Lee"));
    c.setParticipants({p});
    // Large enough that the engine would refuse it inline (over 2 MB).
    QList<QELMessageDetail> messages;
    // 6000 messages of about 172 characters each come to about a million characters of text, and
    // the assertion below checks that the page file is over 2 MiB.
    for (int i = 0; i < 6000; ++i) {
        QELMessageDetail m;
        m.setTime(utc(2024, 5, 1, 9).addSecs(i * 60));
        m.setMessage(QStringLiteral("Message number %1 with some text to fill the page <b>").arg(i)
                     + QString(120, QLatin1Char('x')));
        messages << m;
    }
    const QStringList pages =
        generator.generateHTMLForConversationWithMessagesUseDeviceBackup(c, messages, nullptr);
    ASSERT_EQ(pages.size(), 1);
    ASSERT_GT(QFileInfo(pages.first()).size(), 2 * 1024 * 1024);
    QELWebView view;
    view.resize(800, 600);
    // Shown, as the window shows its page: the engine holds back the work of
    // a page no one sees, which on a busy machine takes it many times as long.
    view.show();
    QSignalSpy loaded(&view, &QELWebView::loadFinished);
    view.loadFile(pages.first());
    // A hang guard only: the wait ends with the load, which ends failed with
    // its cause when the engine's page process dies.
    ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }, 120000));
    ASSERT_TRUE(loaded.first().value(0).toBool()) << view.pageFailure().toStdString();
    const QString text = plainText(enginePageOf(&view));
    EXPECT_TRUE(
        text.contains(QStringLiteral("Message number 5999 with some text to fill the page <b>")));
    EXPECT_TRUE(text.contains(L("CONVERSATIONWITH").arg(QStringLiteral("Ann Lee"))));
    // Its text cannot be selected, as an inline page's cannot.
    QVariant userSelect;
    bool asked = false;
    // The script runs in the application's isolated world; the page's computed style is expected
    // to be "none".
    enginePageOf(&view)->runJavaScript(
        QStringLiteral("getComputedStyle(document.body).webkitUserSelect"),
        QWebEngineScript::ApplicationWorld, [&](const QVariant& v) {
            userSelect = v;
            asked = true;
        });
    ASSERT_TRUE(waitUntil([&] { return asked; }));
    EXPECT_EQ(userSelect.toString(), QStringLiteral("none"));

    // A short page prints to a PDF that holds its text.
    const QStringList shortPages = generator.generateHTMLForConversationWithMessagesUseDeviceBackup(
        c, messages.mid(0, 3), nullptr);
    ASSERT_EQ(shortPages.size(), 1);
    loaded.clear();
    view.loadFile(shortPages.first());
    ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }, 120000));
    ASSERT_TRUE(loaded.first().value(0).toBool()) << view.pageFailure().toStdString();
    const QString pdf = dir.filePath(QStringLiteral("page.pdf"));
    QSignalSpy printed(&view, &QELWebView::pdfPrintingFinished);
    view.printToPdf(pdf);
    ASSERT_TRUE(waitUntil([&] { return printed.count() > 0; }, 60000));
    // The second argument of pdfPrintingFinished is the success flag. pdftotext then checks that
    // the PDF holds text rather than only pictures.
    EXPECT_TRUE(printed.first().value(1).toBool());
    QProcess toText;
    toText.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(toText.waitForFinished(30000)) << "pdftotext (poppler-utils) is needed";
    const QString pdfText = QString::fromUtf8(toText.readAllStandardOutput());
    EXPECT_TRUE(pdfText.contains(QStringLiteral("Message number 2 with some text")))
        << pdfText.toStdString();
    EXPECT_TRUE(pdfText.contains(QStringLiteral("Ann Lee")));

    // The print dialog's "Print to File" gives the page's own PDF: its text
    // can be found and copied, and no page is a picture; a heading (a note's
    // title and date) stands above the page on paper only.
    const auto printedText = [&](const std::function<void(QPrinter*)>& print) {
        const QString file = dir.filePath(QStringLiteral("printed.pdf"));
        QFile::remove(file);
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        QSignalSpy finished(&view, &QELWebView::printFinished);
        print(&printer);
        EXPECT_TRUE(waitUntil([&] { return finished.count() > 0; }, 60000));
        EXPECT_TRUE(finished.value(0).value(0).toBool());
        QProcess images;
        images.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), file});
        EXPECT_TRUE(images.waitForFinished(30000));
        // The header lines only: no picture in the file.
        EXPECT_LE(QString::fromUtf8(images.readAllStandardOutput()).trimmed().count('\n'), 1);
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
        EXPECT_TRUE(text.waitForFinished(30000));
        return QString::fromUtf8(text.readAllStandardOutput());
    };
    const QString printedPage = printedText([&](QPrinter* p) { view.print(p); });
    EXPECT_TRUE(printedPage.contains(QStringLiteral("Message number 1 with some text")))
        << printedPage.toStdString();
    const QString headed = printedText([&](QPrinter* p) {
        // A title and date given to print stand at the top of the printed text, taken literally,
        // angle brackets included. The page shown in the view does not start with them.
        view.print(p, QStringLiteral("Shopping <list>"), QStringLiteral("12 May 2024"));
    });
    EXPECT_TRUE(headed.contains(QStringLiteral("Shopping <list>"))) << headed.toStdString();
    EXPECT_TRUE(headed.contains(QStringLiteral("12 May 2024")));
    EXPECT_TRUE(headed.contains(QStringLiteral("Message number 1 with some text")));
    EXPECT_FALSE(plainText(enginePageOf(&view)).startsWith(QStringLiteral("Shopping")));
}

} // namespace

// Pictures the backup may well hold but that could not be copied out of it
// (the computer's temporary folder full) are not said absent: the shown page
// and the copy say they could not be copied out with the cause once, and the
// copy never ends "All conversations have been copied.".
TEST_F(MessagesViewTest, AttachmentsThatCouldNotBeHadAreNeverNotInTheBackup)
{
    SmsDbBuilder sms;
    const qint64 anna = sms.handle("anna@example.org", "iMessage");
    SmsDbBuilder::ChatMessage photos;
    photos.chat = sms.chat({anna});
    photos.handle = anna;
    photos.text = QStringLiteral("Look what I found");
    photos.date = referenceSeconds(utc(2024, 5, 1, 9));
    // The third field is the attachment's own name, given for the picture and left empty for the
    // document. The expected notices name both attachments.
    photos.attachments = {
        {"~/Library/SMS/Attachments/4a/10/8B7C/IMG_0066.HEIC", "image/heic", "IMG_0066.HEIC"},
        {"~/Library/SMS/Attachments/4c/12/A1B2/Quarterly.pdf", "application/pdf", {}}};
    sms.chatMessage(photos);
    const QString path = m_dir.filePath(QStringLiteral("sms.db"));
    ASSERT_TRUE(sms.write(path));
    m_source->addDataType(5, bytesOf(path), QStringLiteral("sms.db"));
    const QString cause = QStringLiteral("The disk holding /home/ann/.cache/Orvane is full");
    // Every file looked up by path now fails with this cause, so no attachment can be copied out.
    m_source->failFiles(cause);

    auto view = loadedView();
    const QString shown = waitForPage(*view, QStringLiteral("Look what I found"));
    ASSERT_FALSE(shown.isEmpty());
    QTemporaryDir folder;
    view->setFolderChooser([&](QWidget*) { return folder.path(); });
    m_page.status.clear();
    view->RequestCopy();
    ASSERT_TRUE(waitUntil([&] { return !m_page.status.isEmpty(); }));
    const QStringList pages = QDir(folder.path()).entryList(QDir::Files);
    ASSERT_EQ(pages.size(), 1);
    // Checks the shown page and the copied page, decoded from UTF-16. In each, the cause appears
    // once even though two attachments failed.
    for (const QString& page : {shown, readPage(folder.filePath(pages[0]))}) {
        EXPECT_TRUE(page.contains(
            QStringLiteral("Picture could not be copied out of the backup: IMG_0066.HEIC")))
            << page.toStdString();
        EXPECT_TRUE(page.contains(
            QStringLiteral("Attachment could not be copied out of the backup: Quarterly.pdf")));
        EXPECT_FALSE(page.contains(QStringLiteral("not in the backup")));
        EXPECT_EQ(page.count(cause), 1);
    }
    // The copy ends with exactly one status line, which carries the cause and is not the
    // completion title.
    ASSERT_EQ(m_page.status.size(), 1);
    EXPECT_FALSE(m_page.status[0].startsWith(L("ALLMESSAGECOPYCOMPLETE")));
    EXPECT_TRUE(m_page.status[0].contains(cause)) << m_page.status[0].toStdString();
}

// An address book that could not be had leaves the people unnamed, and the
// page says why instead of taking the backup for one without an address book.
// An sms.db without the table that names its people shows every
// conversation, with a line above the list saying what it lacks.
TEST_F(MessagesViewTest, AMissingTableIsANoticeAboveEveryConversation)
{
    writeSms();
    const QString path = m_dir.filePath(QStringLiteral("sms.db"));
    {
        QELSQLiteDatabase db = QELSQLiteDatabase::openOrCreate(path);
        // The handle table is dropped and the database closed before its bytes are registered.
        ASSERT_TRUE(db.execute(QStringLiteral("DROP TABLE handle")));
    }
    m_source->addDataType(5, bytesOf(path), QStringLiteral("sms.db"));
    auto view = loadedView();
    ASSERT_FALSE(view->loadFailed());
    const QStringList notices = view->readNotices()->notices();
    ASSERT_EQ(notices.size(), 1) << notices.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(notices[0].contains(QStringLiteral("has no table \"handle\"")))
        << notices[0].toStdString();
    // Unnamed, each chat still stands with its messages.
    EXPECT_EQ(shownTitles(*view).size(), 4)
        << shownTitles(*view).join(QLatin1Char('|')).toStdString();
}

TEST_F(MessagesViewTest, AnAddressBookThatCouldNotBeHadIsANoticeWithItsCause)
{
    writeSms();
    const QString damaged =
        QStringLiteral("The address book of this backup is damaged and could not be decrypted");
    // The address book's data type fails with a cause. The load still succeeds, with one notice
    // carrying that cause.
    m_source->failDataType(0, damaged);
    auto view = loadedView();
    ASSERT_FALSE(view->loadFailed());
    const QStringList notices = view->readNotices()->notices();
    ASSERT_EQ(notices.size(), 1) << notices.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(notices[0].contains(damaged)) << notices[0].toStdString();
}
