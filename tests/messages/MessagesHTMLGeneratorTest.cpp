// SPDX-License-Identifier: GPL-3.0-or-later
// The conversation page: its frame, its names, its escaping, its encoding,
// cancelling, and what it writes when it cannot.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include "HtmlReading.h"
#include "LocalizedStrings.h"
#include "MessagesPageSupport.h"
#include "MessagesTestSupport.h"
#include "ProductInfo.h"
#include "QELContactNameLookup.h"
#include "QELMessagesDbReader.h"
#include "QELMessagesHTMLGenerator.h"
#include "QELMessagesHTMLGeneratorDelegate.h"
#include "QtPrinters.h"
#include "ScopedTimeZone.h"
#include "SmsDbBuilder.h"

using namespace MessagesTest;

namespace {

// The address every participant and message gets unless a test sets another, so a message from it
// belongs to the conversation's one participant.
const QString kAnn = QStringLiteral("+15550100123");

// Builds a participant from a bare address and name; the region test instead passes a
// QELContactNameLookup to the constructor.
QELMessageParticipant participant(const QString& address, const QString& name)
{
    QELMessageParticipant p;
    p.setAddress(address);
    p.setName(name);
    return p;
}

// A one-person conversation at kAnn; the service-label cases show that type 0 gives SMS or
// iMessage labels and type 1 gives the WhatsApp label.
QELMessagesConversation conversation(const QString& name, quint64 type = 0)
{
    QELMessagesConversation c;
    c.setParticipants({participant(kAnn, name)});
    c.setConversationType(type);
    return c;
}

// Direction 0 gives a 'receive' bubble and 1 a 'sent' one. With iMessage as nullopt the flag is
// never set, and that message is labelled SMS. With withTextPart false the message has no parts.
QELMessageDetail message(int direction, const QDateTime& time, const QString& text,
                         std::optional<bool> iMessage = false, bool withTextPart = true)
{
    QELMessageDetail m;
    m.setDirection(direction);
    m.setTime(time);
    m.setMessage(text);
    m.setMessageAddress(kAnn);
    // Only an engaged optional calls setIsMadrid, which is how the "flag absent" case differs from
    // an explicit false.
    if (iMessage)
        m.setIsMadrid(*iMessage);
    // One text piece at index 0 carries the whole text; the WhatsApp cases leave it out.
    if (withTextPart)
        m.appendMessagePiece(QELMessagePiece(QStringLiteral("text"), 0, text));
    return m;
}

// Shown pages go under m_temporary in its message_temp folder, and exported copies go into
// m_export. A failed ASSERT in SetUp returns before the generator is set up.
class MessagesPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temporary.isValid());
        ASSERT_TRUE(m_export.isValid());
        setUpForGoldenPages(m_generator, m_temporary.path());
    }

    // Yields the single exported path, or an empty string when the generator returns no pages or
    // several. Cancelled or failed exports therefore read as empty.
    QString exportOne(const QELMessagesConversation& c, const QList<QELMessageDetail>& messages)
    {
        const QStringList pages =
            m_generator.generateHTMLForConversationWithMessagesUseDeviceBackupToFilePath(
                c, messages, nullptr, m_export.path());
        return pages.size() == 1 ? pages.first() : QString();
    }
    // Same as exportOne for the page made to be shown. It is written under the temporary folder,
    // not into m_export.
    QString showOne(const QELMessagesConversation& c, const QList<QELMessageDetail>& messages)
    {
        const QStringList pages =
            m_generator.generateHTMLForConversationWithMessagesUseDeviceBackup(c, messages,
                                                                               nullptr);
        return pages.size() == 1 ? pages.first() : QString();
    }

    QTemporaryDir m_temporary;
    QTemporaryDir m_export;
    QELMessagesHTMLGenerator m_generator;
};

// Two messages on the first day and one on the next: the day stamp appears only before the third
// message, never before the first.
TEST_F(MessagesPage, ThreeMessagesOnTwoDaysGiveTheirLinesBubblesAndOneDayStamp)
{
    const QDateTime first = utc(2014, 3, 1, 9, 5);
    const QDateTime second = utc(2014, 3, 1, 9, 7);
    const QDateTime third = utc(2014, 3, 2, 10, 0);
    const QString path = showOne(conversation(QStringLiteral("Ann Lee")),
                                 {message(0, first, QStringLiteral("Hi")),
                                  message(1, second, QStringLiteral("Line1\nLine2"), true),
                                  message(1, third, QStringLiteral("Bye"), false)});
    ASSERT_FALSE(path.isEmpty());
    // The page is named after the participant's name.
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("Ann Lee.html"));
    EXPECT_EQ(QFileInfo(path).path(), m_temporary.path() + QStringLiteral("/message_temp"));
    // The body is compared exactly, including layout. A received header and bubble each end their
    // opening line with \r\n; a sent one has no break between header and bubble. The two-line text
    // becomes Line1<br/>Line2.
    const QString expected = QStringLiteral("<div class='messageinfo receive'>\r\n")
        + L("RECEIVELABEL") + QStringLiteral(" - Ann Lee - ") + messageTimeText(first)
        + QStringLiteral(" -  (SMS)</div>\r\n<div class='message receive'>\r\nHi\r\n</div>\r\n")
        + QStringLiteral("<div class='messageinfo sent'>Me - ") + messageTimeText(second)
        + QStringLiteral(" -  (iMessage)</div><div class='message sent imessage'>Line1<br/>Line2"
                         "\r\n</div>\r\n")
        + QStringLiteral("<center><div class=\"dateStamp\">3/2/14</div></center>")
        + QStringLiteral("<div class='messageinfo sent'>Me - ") + messageTimeText(third)
        + QStringLiteral(" -  (SMS)</div><div class='message sent'>Bye\r\n</div>\r\n");
    // bodyOf cuts the part between the heading rule and the closing rule. The frame is then
    // checked separately: a UTF-16 charset declaration, the title with the message count, and the
    // closing rule.
    const QString page = readPage(path);
    EXPECT_EQ(bodyOf(page), expected);
    EXPECT_TRUE(page.startsWith(
        QStringLiteral("<HTML>\r\n<HEAD>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html; "
                       "charset=utf-16\" /><STYLE type='text/css'>\r\nbody {\r\n")));
    EXPECT_TRUE(page.contains(QStringLiteral("</STYLE>\r\n</HEAD>\r\n<BODY>\r\n<H1>")
                              + L("CONVERSATIONWITH").arg(QStringLiteral("Ann Lee"))
                              + QStringLiteral("</H1>\r\n") + L("CONTAINSXMESSAGES").arg(3)
                              + QStringLiteral("\r\n<hr size=1 noshade/>")));
    EXPECT_TRUE(page.endsWith(QStringLiteral("<hr size=1 noshade/>\r\n</BODY>\r\n</HTML>")));
}

// Each message is headed by who wrote it: "Me" for the user's own, also in a
// group where its handle is another participant's; the other person of a
// one-to-one WhatsApp chat, whose messages carry no address; an unsent
// message says so in place of an empty bubble; long words wrap.
TEST_F(MessagesPage, EachMessageIsHeadedByItsRealSender)
{
    QELMessagesConversation group;
    group.setParticipants({participant(kAnn, QStringLiteral("Ann Lee")),
                           participant(QStringLiteral("+15550100999"), QStringLiteral("Bo Ek"))});
    QELMessageDetail own = message(1, utc(2020, 1, 1, 10), QStringLiteral("mine"), true);
    QELMessageDetail bos = message(0, utc(2020, 1, 1, 11), QStringLiteral("hers"), true);
    bos.setMessageAddress(QStringLiteral("+15550100999"));
    // An unsent message has empty text; it shows the unsent notice instead of an empty bubble.
    QELMessageDetail unsent = message(0, utc(2020, 1, 1, 12), QString(), true);
    unsent.setIsUnsent(true);
    const QString page = readPage(exportOne(group, {own, bos, unsent}));
    EXPECT_TRUE(page.contains(QStringLiteral("<div class='messageinfo sent'>Me - ")));
    EXPECT_FALSE(page.contains(QStringLiteral("sent'>Ann Lee")));
    EXPECT_TRUE(page.contains(L("RECEIVELABEL") + QStringLiteral(" - Bo Ek - ")));
    EXPECT_TRUE(page.contains(QStringLiteral("This message was unsent.")));
    // The wrapping style must be present somewhere on the page, whatever element carries it.
    EXPECT_TRUE(page.contains(QStringLiteral("overflow-wrap:anywhere")));

    // Type 1 with a received message that has no address: the header falls back to the chat's only
    // participant.
    QELMessagesConversation chat = conversation(QStringLiteral("Cleo Park"), 1);
    QELMessageDetail received = message(0, utc(2020, 1, 1, 10), QStringLiteral("hello"), false);
    received.setMessageAddress(QString());
    const QString whatsApp = readPage(exportOne(chat, {received}));
    EXPECT_TRUE(whatsApp.contains(L("RECEIVELABEL") + QStringLiteral(" - Cleo Park - ")))
        << qPrintable(bodyOf(whatsApp));
}

// A person the device wrote two ways: her messages from the number as
// dialled at home are headed by her name, in every region.
TEST_F(MessagesPage, MessagesFromAnotherSpellingOfANumberAreHeadedByItsPerson)
{
    // Each region gives one number spelled internationally and nationally. The participant holds
    // the international form, and the message carries the national form.
    for (const NumberSpellings& number : oneNumberWrittenTwoWays()) {
        SCOPED_TRACE(number.region);
        const QString region = QString::fromLatin1(number.region);
        // A lookup with no contact sources, only a region, so the name can come only from the
        // participant itself.
        const QELContactNameLookup noContacts(QString(), QString(), region);
        QELMessageParticipant alice(&noContacts);
        alice.setAddress(number.international);
        alice.setName(QStringLiteral("Alice Moreau"));
        QELMessagesConversation chat;
        chat.setParticipants({alice});
        chat.setPhoneRegion(region);
        QELMessageDetail received = message(0, utc(2020, 1, 1, 10), QStringLiteral("hi"));
        received.setMessageAddress(number.national);
        const QString page = readPage(exportOne(chat, {received}));
        EXPECT_TRUE(page.contains(L("RECEIVELABEL") + QStringLiteral(" - Alice Moreau - ")))
            << qPrintable(bodyOf(page));
    }
}

// Each row gives the expected label ending and bubble opening. Received rows add \r\n after each,
// and only a sent iMessage gets the extra imessage class. Type 1 always labels WhatsApp, whatever
// the flag.
TEST_F(MessagesPage, ServiceLabelsFollowTheConversationTypeAndTheMessagesFlag)
{
    struct Case {
        const char* name;
        quint64 type;
        int direction;
        std::optional<bool> iMessage;
        const char* label;
        const char* bubble;
    };
    const Case cases[] = {
        {"sent SMS", 0, 1, false, " -  (SMS)</div>", "<div class='message sent'>"},
        {"sent, flag absent", 0, 1, std::nullopt, " -  (SMS)</div>", "<div class='message sent'>"},
        {"sent iMessage", 0, 1, true, " -  (iMessage)</div>",
         "<div class='message sent imessage'>"},
        {"received iMessage", 0, 0, true, " -  (iMessage)</div>\r\n",
         "<div class='message receive'>\r\n"},
        {"WhatsApp whatever its flag", 1, 1, true, " - WhatsApp</div>",
         "<div class='message sent'>"},
        {"received WhatsApp", 1, 0, false, " - WhatsApp</div>\r\n",
         "<div class='message receive'>\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // c.type == 0 gives text parts only to the SMS and iMessage rows.
        const QString page = readPage(exportOne(
            conversation(QStringLiteral("T"), c.type),
            {message(c.direction, utc(2020, 1, 1), QStringLiteral("x"), c.iMessage, c.type == 0)}));
        // Label and bubble are joined, so the label must come right before its bubble.
        EXPECT_TRUE(page.contains(QString::fromLatin1(c.label) + QString::fromLatin1(c.bubble)))
            << qPrintable(bodyOf(page));
    }
}

// With both dates set, the name and the header carry the range as "01 Mar 2014 - 31 Mar 2014".
// With no messages, the body is only the notice, and no day stamp appears.
TEST_F(MessagesPage, AnEmptyRangeGivesTheNoticeAndNoDayStamp)
{
    m_generator.setStartDate(utc(2014, 3, 1));
    m_generator.setEndDate(utc(2014, 3, 31));
    const QString path = exportOne(conversation(QStringLiteral("Anna")), {});
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("Anna (01 Mar 2014 - 31 Mar 2014).html"));
    const QString page = readPage(path);
    EXPECT_EQ(bodyOf(page),
              QStringLiteral(" <div class=\"noMessagesInDateRange\">\r\n <strong>")
                  + L("NOMESSAGESINSELECTEDDATES") + QStringLiteral(" </strong> <p>\r\n")
                  + L("NOMESSAGESCLICKSELECTDATES")
                  + QStringLiteral(" </p>\r\n </div>\r\n<br/><br/>"));
    EXPECT_TRUE(
        page.contains(QStringLiteral("<br/>\r\n")
                      + L("SHOWINGMESSAGESBETWEENDATES")
                            .arg(QStringLiteral("01 Mar 2014"), QStringLiteral("31 Mar 2014"))
                      + QStringLiteral("\r\n<hr size=1 noshade/>")));
    EXPECT_FALSE(page.contains(QStringLiteral("dateStamp\">")));
}

// Only a start date: the range is left out of the name and the header. The check uses a prefix of
// the localized sentence, so it does not depend on how the dates fill it.
TEST_F(MessagesPage, WithOnlyOneDateSetNeitherNameNorHeaderMentionTheRange)
{
    m_generator.setStartDate(utc(2014, 3, 1));
    const QString path = exportOne(conversation(QStringLiteral("Anna")), {});
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("Anna.html"));
    EXPECT_FALSE(readPage(path).contains(L("SHOWINGMESSAGESBETWEENDATES").left(10)));
}

// The credit sits just before </BODY> on the exported copy. The shown page has no <small> at all
// and ends at the rule.
TEST_F(MessagesPage, TheCreditLineIsOnEveryCopiedPageAndOnNoShownOne)
{
    const QList<QELMessageDetail> messages = {message(0, utc(2020, 1, 1), QStringLiteral("x"))};
    const QString copied = readPage(exportOne(conversation(QStringLiteral("T")), messages));
    const QString shown = readPage(showOne(conversation(QStringLiteral("T")), messages));
    const QString credit = QStringLiteral("<small>") + L("PRODUCEDBY")
        + QStringLiteral(" <a href=\"") + ProductInfo::makerHomePage()
        + QStringLiteral("\">Orvane</a></small>\r\n</BODY>");
    EXPECT_TRUE(copied.contains(credit));
    EXPECT_FALSE(shown.contains(QStringLiteral("<small>")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("<hr size=1 noshade/>\r\n</BODY>\r\n</HTML>")));
}

// The window keeps its page maker while the computer may travel: a page made
// after the zone changed shows the times of the new zone.
TEST_F(MessagesPage, APageAfterTheZoneChangedShowsItsTimes)
{
    // The zone starts as New York, and the generator is built in it. That generator, not the
    // fixture's, is the one used for the rest of the test.
    const ScopedTimeZone newYork("America/New_York");
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    QELMessagesHTMLGenerator window; // in local time, as the window shows pages
    window.setLocale(english);
    window.setTemporaryFolder(m_temporary.path());
    const QDateTime moment = utc(2023, 11, 14, 22, 13);
    // Each call makes a fresh page with the same generator, so any zone the generator kept from
    // before would show here.
    const auto pageText = [&] {
        const QStringList pages = window.generateHTMLForConversationWithMessagesUseDeviceBackup(
            conversation(QStringLiteral("T")), {message(0, moment, QStringLiteral("x"))}, nullptr);
        return pages.size() == 1 ? readPage(pages.first()) : QString();
    };
    // Computed at call time from moment.toLocalTime(), long date then short time, so after the TZ
    // change it gives Tokyo's text. For example, 22:13 UTC is 17:13 in New York and 07:13 the next
    // day in Tokyo.
    const auto localText = [&] {
        return english.toString(moment.toLocalTime(),
                                english.dateFormat(QLocale::LongFormat) + QLatin1Char(' ')
                                    + english.timeFormat(QLocale::ShortFormat));
    };
    const QString before = pageText();
    EXPECT_TRUE(before.contains(localText())) << qPrintable(bodyOf(before));
    // As when the zone file changes: nothing has told the C library yet.
    qputenv("TZ", "Asia/Tokyo");
    const QString after = pageText();
    const QString tokyo = localText();
    EXPECT_TRUE(after.contains(tokyo)) << qPrintable(bodyOf(after));
    // Shows that the two zones give different text, so the check at 275 cannot pass with the old
    // zone.
    EXPECT_FALSE(before.contains(tokyo));
}

// Three exports of the same conversation into one folder get T.html, T (1).html and T (2).html.
TEST_F(MessagesPage, TakenNamesGetANumberAndNoFileIsReplaced)
{
    const QELMessagesConversation t = conversation(QStringLiteral("T"));
    QStringList names;
    for (int i = 0; i < 3; ++i)
        names << QFileInfo(exportOne(t, {message(0, utc(2020, 1, 1), QString::number(i))}))
                     .fileName();
    EXPECT_EQ(names, (QStringList{"T.html", "T (1).html", "T (2).html"}));
    // T.html still holds message "0", so the later exports did not overwrite it.
    EXPECT_TRUE(readPage(m_export.filePath(QStringLiteral("T.html")))
                    .contains(QStringLiteral("receive'>\r\n0\r\n")));
    // With a range the numbers follow the dated name.
    m_generator.setStartDate(utc(2014, 3, 1));
    m_generator.setEndDate(utc(2014, 3, 31));
    // The first dated export takes the free dated name without a number; the second gets (1) after
    // the range.
    EXPECT_EQ(QFileInfo(exportOne(t, {})).fileName(),
              QStringLiteral("T (01 Mar 2014 - 31 Mar 2014).html"));
    EXPECT_EQ(QFileInfo(exportOne(t, {})).fileName(),
              QStringLiteral("T (01 Mar 2014 - 31 Mar 2014) (1).html"));
}

TEST_F(MessagesPage, HostileTextsAreEscapedAndAHostileTitleStaysInTheFolder)
{
    struct Case {
        QString text;
        QString written;
    };
    // Each text must come out in its escaped form: < > & and double quotes become entities.
    const QList<Case> cases = {
        {QStringLiteral("<script>alert(1)</script>"),
         QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt;")},
        {QStringLiteral("Fish & chips"), QStringLiteral("Fish &amp; chips")},
        {QStringLiteral("say \"hi\" <b>"), QStringLiteral("say &quot;hi&quot; &lt;b&gt;")},
    };
    QELMessagesConversation hostile;
    hostile.setParticipants({participant(kAnn, QStringLiteral("<img src=x onerror=y>"))});
    hostile.setConversationGroupName(QStringLiteral("../../x"));
    QList<QELMessageDetail> messages;
    for (const Case& c : cases) {
        messages << message(0, utc(2020, 1, 1), c.text);
        // A message without parts is written from its own text.
        messages << message(1, utc(2020, 1, 1), c.text, false, false);
        QELMessageDetail withSubject = message(0, utc(2020, 1, 1), QStringLiteral("body"));
        withSubject.setSubject(c.text);
        messages << withSubject;
    }
    // The participant's name and the group name both hold HTML or path characters.
    const QString path = exportOne(hostile, messages);
    ASSERT_FALSE(path.isEmpty());
    // The page lands directly in the export folder as its only file, so "../" in the title reaches
    // no other directory.
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(m_export.path()).absolutePath());
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("___.._x.html"));
    EXPECT_EQ(QDir(m_export.path()).entryList(QDir::Files),
              QStringList{QFileInfo(path).fileName()});
    const QString page = readPage(path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_FALSE(page.contains(c.text));
        EXPECT_EQ(page.count(c.written), 3);
        // A subject is written in bold followed by a break, escaped like the text.
        EXPECT_TRUE(page.contains(QStringLiteral("<B>") + c.written + QStringLiteral("</B><BR/>")));
    }
    EXPECT_FALSE(page.contains(QStringLiteral("<img src=x")));
    // The heading uses the group name rather than the participant's name. It has no HTML
    // characters, so it appears as written.
    EXPECT_TRUE(page.contains(QStringLiteral("<H1>")
                              + L("CONVERSATIONWITH").arg(QStringLiteral("../../x"))));
}

// The file starts with bytes FF FE followed by "<H" in two-byte little-endian units.
TEST_F(MessagesPage, IsUtf16LittleEndianWithOneByteOrderMark)
{
    const QString path = exportOne(conversation(QStringLiteral("Zoë")),
                                   {message(0, utc(2020, 1, 1), QStringLiteral("Grüße 😊"))});
    const QByteArray bytes = fileBytes(path);
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE<\0H\0"));
    const QString page = readPage(path);
    // After decoding, no U+FEFF remains in the text, so the mark is written once, at the start.
    EXPECT_FALSE(page.contains(QChar(0xFEFF)));
    // The emoji is outside the basic plane, so it survives only if its surrogate pair is written
    // intact.
    EXPECT_TRUE(page.contains(QStringLiteral("Grüße 😊")));
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("Zoë.html"));
}

// Cancels the generation at a given message, from the generating thread,
// as a new selection does from the main thread.
class CancellingDelegate : public QELMessagesHTMLGeneratorDelegate {
public:
    // Must be set before generation starts; the callback dereferences it without a check.
    QELMessagesHTMLGenerator* generator = nullptr;
    // Compared exactly with current. The counts reported are whole numbers, so 2 matches the
    // second callback, and -1 matches none.
    double cancelAt = 0;
    // Every callback is recorded, including the one that cancels.
    QList<std::pair<double, double>> progress;
    void OnHTMLGeneratorProgressOf(double current, double total) override
    {
        progress.append({current, total});
        if (current == cancelAt)
            generator->cancel();
    }
};

// Five messages, cancelled at the second: no page is returned and no file is left in the folder,
// hidden ones included. Exactly two progress calls happen, so none come after the cancel.
TEST_F(MessagesPage, CancellingWritesNothingAndLeavesLaterPagesWhole)
{
    CancellingDelegate delegate;
    delegate.generator = &m_generator;
    delegate.cancelAt = 2;
    m_generator.setDelegate(&delegate);
    QList<QELMessageDetail> messages;
    for (int i = 0; i < 5; ++i)
        messages << message(0, utc(2020, 1, 1, 10, i), QString::number(i));
    EXPECT_TRUE(exportOne(conversation(QStringLiteral("T")), messages).isEmpty());
    EXPECT_TRUE(QDir(m_export.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(delegate.progress.size(), 2);
    // The next generation is not affected by the cancel before it.
    delegate.progress.clear();
    delegate.cancelAt = -1;
    // The name is T.html rather than T (1).html, which confirms the cancelled run left no file.
    // Progress runs to (5, 5).
    const QString path = exportOne(conversation(QStringLiteral("T")), messages);
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("T.html"));
    EXPECT_EQ(delegate.progress.size(), 5);
    EXPECT_EQ(delegate.progress.last(), std::make_pair(5.0, 5.0));
}

TEST_F(MessagesPage, AFolderThatCannotBeMadeGivesNoPage)
{
    // A plain file where a directory is needed, so the folder "file/sub" cannot be created.
    const QString blocker = m_export.filePath(QStringLiteral("file"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(
        m_generator
            .generateHTMLForConversationWithMessagesUseDeviceBackupToFilePath(
                conversation(QStringLiteral("T")), {}, nullptr, blocker + QStringLiteral("/sub"))
            .isEmpty());
    // After the failure, baseURL still points to the temporary message_temp folder, with its
    // trailing slash.
    EXPECT_EQ(m_generator.baseURL(),
              QUrl::fromLocalFile(m_temporary.path() + QStringLiteral("/message_temp/")));
}

TEST_F(MessagesPage, ThePageIndexLinksNumberedPages)
{
    // For two pages, page 1 links to the bare name and page 2 to name_2. The space becomes %20,
    // and each link is followed by &nbsp;.
    EXPECT_EQ(QELMessagesHTMLGenerator::_generatePageIndexWithNumberOfPagesConversationName(
                  2, QStringLiteral("Ann Lee")),
              QStringLiteral("<div class='pageIndex'>") + L("PAGES")
                  + QStringLiteral(" : \r\n<a href='Ann%20Lee.html'>1</a>&nbsp;\r\n"
                                   "<a href='Ann%20Lee_2.html'>2</a>&nbsp;\r\n</div>\r\n"));
}

} // namespace

// What a browser makes of an exported page: the encoding it declares, the
// words as written, every element closed.
TEST_F(MessagesPage, AnExportedPageDeclaresItsEncodingAndIsWellFormed)
{
    // Both the SMS and the WhatsApp conversation types must give the same well-formed page.
    for (quint64 type : {quint64(0), quint64(1)}) {
        SCOPED_TRACE(type);
        // The name and the text hold markup and non-ASCII characters. Parsed back, they must read
        // exactly as written, so the escaping is undone, not lost.
        const QString path = exportOne(
            conversation(QStringLiteral("Zoë <b>"), type),
            {message(0, utc(2020, 1, 1), QStringLiteral("Pastéis € 3,50\nnext <i>line</i>")),
             message(1, utc(2020, 1, 2), QStringLiteral("ok"))});
        const HtmlReading page = readHtmlFile(path);
        ASSERT_TRUE(page.error.isEmpty()) << page.error.toStdString();
        EXPECT_TRUE(page.declared);
        EXPECT_TRUE(page.hasHead);
        // unbalanced lists elements left open or closed without opening; it must be empty.
        EXPECT_EQ(page.unbalanced, QStringList()) << page.unbalanced.join(", ").toStdString();
        EXPECT_TRUE(page.text.contains(QStringLiteral("Pastéis € 3,50")))
            << page.text.toStdString();
        EXPECT_TRUE(page.text.contains(QStringLiteral("next <i>line</i>")));
        EXPECT_TRUE(page.text.contains(QStringLiteral("Zoë <b>")));
    }
}

// A message names pictures the backup does not hold (kept in the cloud, or
// its attachment folder gone): the bubble and the exported page say so by the
// file's name, for an iOS 13 chat's attachments and an iOS 5 MMS part alike.
TEST_F(MessagesPage, AttachmentsTheBackupLacksAreNamedInTheBubbleAndTheExport)
{
    // Holds each case's database and the folder given to the fake attachment source. Nothing is
    // ever copied into that folder.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* name;
        SmsDbBuilder db;
        QStringList said;
    };
    QList<Case> cases;
    {
        SmsDbBuilder db;
        const qint64 ann = db.handle(kAnn);
        const qint64 chat = db.chat({ann});
        SmsDbBuilder::ChatMessage photos;
        photos.chat = chat;
        photos.handle = ann;
        // Chat dates are written as referenceSeconds times one billion.
        photos.date = referenceSeconds(utc(2020, 5, 1, 9)) * 1000000000;
        // Each entry is a device path, a MIME type and a transfer name. When the transfer name is
        // empty, the expected text takes the name from the end of the path, as for Quarterly.pdf.
        photos.attachments = {
            {"~/Library/SMS/Attachments/4a/10/8B7C-41D2/IMG_0066.HEIC", "image/heic",
             "IMG_0066.HEIC"},
            {"~/Library/SMS/Attachments/4b/11/9C8D-52E3/IMG_0067.jpg", "image/jpeg",
             "IMG_0067.jpg"},
            {"~/Library/SMS/Attachments/4c/12/A1B2/Quarterly.pdf", "application/pdf", {}},
            // Never downloaded: no file name on the device, only the sender's.
            {{}, "image/jpeg", "beach.jpg"}};
        db.chatMessage(photos);
        // A copy of the photos message with text and one image, so a caption and a missing picture
        // appear in one bubble.
        SmsDbBuilder::ChatMessage caption = photos;
        caption.text = QStringLiteral("Look what I found");
        caption.attachments = {{"~/Library/SMS/Attachments/5d/13/C3D4/found.png", "image/png", {}}};
        db.chatMessage(caption);
        // Images are named "Picture", and other types are named "Attachment", in the order the
        // texts must appear.
        cases.append(
            {"iOS 13 chat",
             db,
             {"Picture not in the backup: IMG_0066.HEIC", "Picture not in the backup: IMG_0067.jpg",
              "Picture not in the backup: beach.jpg", "Attachment not in the backup: Quarterly.pdf",
              "Look what I found", "Picture not in the backup: found.png"}});
    }
    {
        SmsDbBuilder db;
        const qint64 group = db.messageGroup({kAnn});
        // The image part has no content, so only its file name can be shown.
        db.groupMessage({group,
                         2,
                         QString(),
                         1320000000,
                         {{"application/smil", "smil.xml", "<smil/>", 0},
                          {"text/plain", "text_0.txt", "At the lake", 1},
                          {"image/jpeg", "IMG_0042.jpg", {}, 2}}});
        cases.append({"iOS 5 MMS", db, {"At the lake", "Picture not in the backup: IMG_0042.jpg"}});
    }
    // Asked for any attachment, this source has none to give, so every attachment is missing.
    FakeAttachmentSource empty(dir.filePath(QStringLiteral("backup-copies")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString sms = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".db"));
        QString error;
        ASSERT_TRUE(c.db.write(sms, &error)) << error.toStdString();
        QELMessagesDbReader reader(sms, QString(), QString());
        ASSERT_TRUE(reader.loadMessages());
        const QList<QELMessagesConversation> list = reader.getConversationList();
        ASSERT_EQ(list.size(), 1);
        // No start or end date is given, so the whole conversation is read.
        const QList<QELMessageDetail> messages =
            reader.getMessagesFromConversationWithStartDateAndEndDate(list[0], {}, {});
        ASSERT_FALSE(messages.isEmpty());
        // The same messages and source produce both a shown page and an exported page.
        const QStringList shown =
            m_generator.generateHTMLForConversationWithMessagesUseDeviceBackup(list[0], messages,
                                                                               &empty);
        const QStringList exported =
            m_generator.generateHTMLForConversationWithMessagesUseDeviceBackupToFilePath(
                list[0], messages, &empty, m_export.path());
        ASSERT_EQ(shown.size(), 1);
        ASSERT_EQ(exported.size(), 1);
        for (const QString& page : {readPage(shown[0]), readPage(exported[0])}) {
            // Each search starts where the previous text was found, so the texts must appear in
            // order. After a miss, at is left where it was, and later texts are still checked.
            qsizetype at = 0;
            for (const QString& text : c.said) {
                const qsizetype found = page.indexOf(text, at);
                EXPECT_GE(found, 0) << text.toStdString() << "\n" << bodyOf(page).toStdString();
                at = found < 0 ? at : found;
            }
        }
    }
}
