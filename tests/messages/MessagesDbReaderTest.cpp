// SPDX-License-Identifier: GPL-3.0-or-later
// The sms.db reader over every generation of its tables, the names of its
// people, the merging of its conversations and its damaged files.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "AddressBookFixture.h"
#include "CallHistoryFixture.h"
#include "MessagesTestSupport.h"
#include "QELMessagesDbReader.h"
#include "QELSQLiteDatabase.h"
#include "QtPrinters.h"
#include "SQLiteDamage.h"
#include "SmsDbBuilder.h"

using namespace MessagesTest;
using Chat = SmsDbBuilder::ChatMessage;

namespace {

// A chat message, its fields in the order of the struct.
Chat msg(qint64 chat, qint64 handle, const QVariant& text, const QByteArray& body = {},
         const QString& subject = {}, qint64 date = 0, qint64 read = 0, qint64 delivered = 0,
         bool fromMe = false, const QString& service = QStringLiteral("SMS"))
{
    // The defaults give an SMS received from the handle, with no subject or body and dates of 0; a
    // date of 0 is a message with no time, as the dates test shows.
    Chat message;
    message.chat = chat;
    message.handle = handle;
    message.text = text;
    message.attributedBody = body;
    message.subject = subject;
    message.date = date;
    message.dateRead = read;
    message.dateDelivered = delivered;
    message.fromMe = fromMe;
    message.service = service;
    return message;
}

// The phone number the fixture's address book gives to "Ann Lee".
const QString kAnn = QStringLiteral("+15550100123");
// kFirst and kSecond are five minutes apart, so the order of two messages can be checked.
const QDateTime kFirst = utc(2023, 3, 4, 9, 15);
const QDateTime kSecond = utc(2023, 3, 4, 9, 20);

// Each test starts with an address book naming Ann by phone and Bob by e-mail, so conversations
// with them are titled by name.
class MessagesDb : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        AddressBookFixture book;
        book.phone(book.person(AddressBookFixture::Person::named("Ann", "Lee")), kAnn);
        book.email(book.person(AddressBookFixture::Person::named("Bob", "Tanaka")),
                   QStringLiteral("bob@example.org"));
        ASSERT_TRUE(book.write(addressBook()));
    }
    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    QString addressBook() const { return path("AddressBook.sqlitedb"); }
    // Writes sms.db into the test folder. The EXPECT still returns the path on failure, and the
    // reads that follow then fail visibly.
    QString write(const SmsDbBuilder& db)
    {
        QString error;
        EXPECT_TRUE(db.write(path("sms.db"), &error)) << error.toStdString();
        return path("sms.db");
    }
    // names false passes an empty address book path, so titles fall back to addresses. The third
    // argument, a preferences plist path in other tests, is left empty. The Berlin zone is set
    // after loading and governs later day ranges.
    std::unique_ptr<QELMessagesDbReader> reader(const QString& sms, bool names = true)
    {
        auto r = std::make_unique<QELMessagesDbReader>(sms, names ? addressBook() : QString(),
                                                       QString());
        EXPECT_TRUE(r->loadMessages());
        r->setTimeZone(QTimeZone(QByteArrayLiteral("Europe/Berlin")));
        return r;
    }
    // Invalid dates, the default, ask for the whole conversation.
    QList<QELMessageDetail> messagesOf(QELMessagesDbReader& r, const QELMessagesConversation& c,
                                       const QDateTime& from = {}, const QDateTime& to = {})
    {
        return r.getMessagesFromConversationWithStartDateAndEndDate(c, from, to);
    }
    QTemporaryDir m_dir;
};

// One conversation with Ann, received then sent, as each generation keeps it.
enum class Generation {
    ChatSeconds,
    ChatNanoseconds,
    ChatAttributedBodyOnly,
    // The newest message row stays in the write-ahead log rather than the main file.
    ChatNewestInWal,
    MessageGroup,
    MessageGroupLegacy,
    MadridBinaryParticipants,
    MadridLegacyXmlParticipants,
    // Handle and message tables without chat tables, so the messages belong to no chat.
    HandleAndMessageOnly,
};

// The five chat-table layouts share one branch. They differ only in date scale, in which column
// holds the text, in whether chat tables exist, and in where the newest row lies.
SmsDbBuilder annConversation(Generation generation)
{
    SmsDbBuilder db;
    switch (generation) {
    case Generation::ChatSeconds:
    case Generation::ChatNanoseconds:
    case Generation::ChatAttributedBodyOnly:
    case Generation::ChatNewestInWal:
    case Generation::HandleAndMessageOnly: {
        // Nanosecond layouts store the same moment times 1e9, so kFirst's reference seconds s are
        // stored as s * 1000000000.
        const qint64 scale = generation == Generation::ChatNanoseconds ? 1000000000 : 1;
        const bool bodyOnly = generation == Generation::ChatAttributedBodyOnly;
        db.setChatTables(generation != Generation::HandleAndMessageOnly);
        const qint64 ann = db.handle(kAnn);
        const qint64 chat = generation == Generation::HandleAndMessageOnly ? 0 : db.chat({ann});
        Chat hello;
        hello.chat = chat;
        hello.handle = ann;
        // Body-only stores a NULL text and then an empty string; both must make the reader take
        // the text from the attributed body.
        hello.text = bodyOnly ? QVariant() : QVariant(QStringLiteral("Hello"));
        hello.attributedBody = SmsDbBuilder::attributedBody(QStringLiteral("Hello"));
        hello.date = referenceSeconds(kFirst) * scale;
        db.chatMessage(hello);
        // The reply copies hello's chat and handle, so both rows form one conversation, and then
        // becomes a message from the device's owner.
        Chat reply = hello;
        reply.text = bodyOnly ? QVariant(QString(QLatin1String(""))) : QVariant("Hi Ann");
        reply.attributedBody = SmsDbBuilder::attributedBody(QStringLiteral("Hi Ann"));
        reply.date = referenceSeconds(kSecond) * scale;
        reply.fromMe = true;
        db.chatMessage(reply);
        // Leaves the newest row, the reply, in the write-ahead log.
        if (generation == Generation::ChatNewestInWal)
            db.setChatMessagesInWal(1);
        break;
    }
    case Generation::MessageGroup:
    case Generation::MessageGroupLegacy: {
        db.setMessageGroupLegacy(generation == Generation::MessageGroupLegacy);
        const qint64 group = db.messageGroup({kAnn});
        // Message groups take seconds since the Unix epoch, not the reference seconds of the chat
        // tables.
        db.groupMessage({group, 2, QStringLiteral("Hello"), kFirst.toSecsSinceEpoch(), {}});
        db.groupMessage({group, 3, QStringLiteral("Hi Ann"), kSecond.toSecsSinceEpoch(), {}});
        break;
    }
    case Generation::MadridBinaryParticipants:
    case Generation::MadridLegacyXmlParticipants: {
        const bool legacy = generation == Generation::MadridLegacyXmlParticipants;
        db.setMadridLegacy(legacy);
        // The legacy layout stores the participant list as an XML property list, the newer one as
        // a binary one.
        db.madridChat(kAnn, {kAnn}, legacy ? Plist::Format::Xml : Plist::Format::Binary);
        db.madridMessage({kAnn, {}, QStringLiteral("Hello"), referenceSeconds(kFirst), 0, {}, {}});
        db.madridMessage(
            {kAnn, {}, QStringLiteral("Hi Ann"), referenceSeconds(kSecond), 1.0, {}, {}});
        break;
    }
    }
    return db;
}

class EveryGeneration : public MessagesDb,
                        public ::testing::WithParamInterface<Generation> {};

// Every layout must give the same result: one conversation titled "Ann Lee", pointing back at its
// reader, with both messages in time order and each in the right direction.
TEST_P(EveryGeneration, ListsTheConversationByNameWithEveryMessage)
{
    const auto r = reader(write(annConversation(GetParam())));
    const QList<QELMessagesConversation> list = r->getConversationList();
    ASSERT_EQ(titles(list), QStringList{"Ann Lee"});
    EXPECT_EQ(list[0].participants().at(0).address(), kAnn);
    EXPECT_EQ(list[0].conversationDBReader(), r.get());
    const QList<QELMessageDetail> messages = messagesOf(*r, list[0]);
    ASSERT_EQ(texts(messages), (QStringList{"Hello", "Hi Ann"}));
    EXPECT_EQ(messages[0].time(), kFirst);
    EXPECT_EQ(messages[1].time(), kSecond);
    EXPECT_FALSE(messages[0].isFromMe());
    EXPECT_TRUE(messages[1].isFromMe());
}

INSTANTIATE_TEST_SUITE_P(Generations, EveryGeneration,
                         ::testing::Values(Generation::ChatSeconds, Generation::ChatNanoseconds,
                                           Generation::ChatAttributedBodyOnly,
                                           Generation::ChatNewestInWal, Generation::MessageGroup,
                                           Generation::MessageGroupLegacy,
                                           Generation::MadridBinaryParticipants,
                                           Generation::MadridLegacyXmlParticipants,
                                           Generation::HandleAndMessageOnly));

// Every text lives only in the attributed body: one with a character outside the Basic
// Multilingual Plane, one of 200 characters and one of 70000, each read back unchanged.
TEST_F(MessagesDb, TextsOnlyInAttributedBodyAreNeverLost)
{
    SmsDbBuilder db;
    const qint64 ann = db.handle(kAnn);
    const qint64 chat = db.chat({ann});
    const QList<QString> texts = {QStringLiteral("Grüße \U0001F600"), QString(200, 'x'),
                                  QString(70000, 'y')};
    for (const QString& text : texts)
        db.chatMessage(msg(chat, ann, QVariant(), SmsDbBuilder::attributedBody(text), {}, 1, 0, 0));
    QByteArray broken = SmsDbBuilder::attributedBody(QStringLiteral("lost in transit"));
    // Cutting 20 bytes off the end leaves an archive that cannot be read.
    broken.chop(20);
    db.chatMessage(msg(chat, ann, QVariant(), broken, {}, 2, 0, 0));
    db.chatMessage(msg(chat, ann, QVariant(), QByteArray("\x04\x0bstreamtyped", 13), {}, 3, 0, 0));
    const auto r = reader(write(db));
    const QList<QELMessageDetail> messages = messagesOf(*r, r->getConversationList().at(0));
    // Five messages: the two with unreadable archives are kept, not dropped.
    ASSERT_EQ(messages.size(), 5);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(messages[i].message(), texts[i]);
    // Damaged archives leave the messages, without text.
    EXPECT_TRUE(messages[3].message().isEmpty());
    EXPECT_TRUE(messages[4].message().isEmpty());
}

// A message's time is `date`, when it was sent or came to the device:
// current databases leave date_delivered 0 for received messages and set
// date_read when the user opened it, days later at times; neither is the
// message's time, for its place, its day or its range.
TEST_F(MessagesDb, ChatDatesAreWhenTheMessageWasSentOrCame)
{
    SmsDbBuilder db;
    const qint64 ann = db.handle(kAnn);
    const qint64 chat = db.chat({ann});
    // Rows mix seconds and nanoseconds in one table, and each date is read by its own size, so
    // sent * ns and sent + 60 both come out as times near kFirst.
    const qint64 sent = referenceSeconds(kFirst);
    const qint64 ns = 1000000000;
    const qint64 threeDays = 3 * 86400;
    db.chatMessage(msg(chat, ann, "received, read three days later", {}, {}, sent * ns,
                       (sent + threeDays) * ns, 0));
    db.chatMessage(msg(chat, ann, "received, delivered and read late", {}, {}, sent + 60,
                       sent + threeDays, sent + threeDays));
    db.chatMessage(msg(chat, ann, "sent", {}, {}, sent + 120, sent + threeDays, sent + 200, true));
    // A zero date leaves the message without a valid time, even though its read and delivered
    // dates are set.
    db.chatMessage(msg(chat, ann, "no time", {}, {}, 0, sent, sent));
    // 123456789 ns past kFirst comes out as kFirst plus 123 ms: milliseconds are kept and the rest
    // dropped.
    db.chatMessage(msg(chat, ann, "nanoseconds", {}, {}, sent * ns + 123456789, 0, 0));
    const auto r = reader(write(db));
    const QELMessagesConversation c = r->getConversationList().at(0);
    const QList<QELMessageDetail> messages = messagesOf(*r, c);
    ASSERT_EQ(messages.size(), 5);
    EXPECT_EQ(messages[0].time(), kFirst);
    EXPECT_EQ(messages[1].time(), kFirst.addSecs(60));
    EXPECT_EQ(messages[2].time(), kFirst.addSecs(120));
    EXPECT_FALSE(messages[3].time().isValid());
    EXPECT_EQ(messages[4].time(), kFirst.addMSecs(123));
    // The day it came holds it; the day it was read does not.
    EXPECT_EQ(messagesOf(*r, c, kFirst, kFirst).size(), 4);
    EXPECT_TRUE(messagesOf(*r, c, kFirst.addSecs(threeDays), kFirst.addSecs(threeDays)).isEmpty());
}

// iOS 16 keeps a message its sender took back, its text gone: marked by
// date_retracted, or only by the retracted parts of its summary.
TEST_F(MessagesDb, UnsentMessagesAreMarked)
{
    // retracted is marked by date_retracted. summaryOnly has no such date, only the unsent
    // summary. edited has only an edit date and keeps its text.
    SmsDbBuilder db;
    db.setIOS16Columns(true);
    const qint64 ann = db.handle(kAnn, QStringLiteral("iMessage"));
    const qint64 chat = db.chat({ann});
    const qint64 sent = referenceSeconds(kFirst);
    Chat retracted = msg(chat, ann, QVariant(), {}, {}, sent, 0, 0, false, "iMessage");
    retracted.dateRetracted = sent + 30;
    retracted.dateEdited = sent + 30;
    db.chatMessage(retracted);
    Chat summaryOnly = msg(chat, ann, QVariant(), {}, {}, sent + 60, 0, 0, true, "iMessage");
    summaryOnly.dateEdited = sent + 90;
    summaryOnly.summaryInfo = SmsDbBuilder::unsentSummary();
    db.chatMessage(summaryOnly);
    Chat edited = msg(chat, ann, "edited, still there", {}, {}, sent + 120, 0, 0, true, "iMessage");
    edited.dateEdited = sent + 150;
    db.chatMessage(edited);
    const auto r = reader(write(db));
    const QList<QELMessageDetail> messages = messagesOf(*r, r->getConversationList().at(0));
    ASSERT_EQ(messages.size(), 3);
    EXPECT_TRUE(messages[0].isUnsent());
    EXPECT_TRUE(messages[1].isUnsent());
    EXPECT_FALSE(messages[2].isUnsent());
    EXPECT_EQ(messages[2].message(), QStringLiteral("edited, still there"));
}

TEST_F(MessagesDb, TheRangeCountsWholeDaysOfTheLocalZone)
{
    // 23:59 and 00:00 in Berlin (UTC+1 in January).
    SmsDbBuilder db;
    const qint64 ann = db.handle(kAnn);
    const qint64 chat = db.chat({ann});
    // 23:00 UTC on 9 January is 00:00 on 10 January in Berlin; 22:59 UTC on the 10th is 23:59
    // there; 23:00 UTC on the 10th is already the 11th.
    db.chatMessage(msg(chat, ann, "first day", {}, {}, referenceSeconds(utc(2024, 1, 9, 23, 0))));
    db.chatMessage(
        msg(chat, ann, "last minute", {}, {}, referenceSeconds(utc(2024, 1, 10, 22, 59))));
    db.chatMessage(msg(chat, ann, "next day", {}, {}, referenceSeconds(utc(2024, 1, 10, 23, 0))));
    const auto r = reader(write(db));
    const auto conversation = r->getConversationList().at(0);
    // The range 08:00 to 09:00 UTC on 10 January is widened to the whole Berlin day, which takes
    // the first two messages and leaves out the third.
    EXPECT_EQ(texts(messagesOf(*r, conversation, utc(2024, 1, 10, 8), utc(2024, 1, 10, 9))),
              (QStringList{"first day", "last minute"}));
}

TEST_F(MessagesDb, ChatAttachmentsComeWithTheirMessages)
{
    SmsDbBuilder db;
    const qint64 ann = db.handle(kAnn);
    const qint64 chat = db.chat({ann});
    Chat photo = msg(chat, ann, "look", {}, {}, 5);
    // The first attachment has a file name of its own; the second has none.
    photo.attachments = {
        {"~/Library/SMS/Attachments/ab/IMG_0001.HEIC", "image/heic", "IMG_0001.HEIC"},
        {"~/Library/SMS/Attachments/cd/clip.mov", "video/quicktime", {}}};
    db.chatMessage(photo);
    db.chatMessage(msg(chat, ann, "plain", {}, {}, 6));
    const auto r = reader(write(db));
    const QList<QELMessageDetail> messages = messagesOf(*r, r->getConversationList().at(0));
    ASSERT_EQ(messages.size(), 2);
    const QList<QELMessagePiece>& pieces = messages[0].messagePieces();
    // Three pieces: the text first, as type "text" with the text as its location, then the
    // attachments in the order they were added.
    ASSERT_EQ(pieces.size(), 3);
    EXPECT_EQ(pieces[0].contentType(), "text");
    EXPECT_EQ(pieces[0].contentLocation(), "look");
    EXPECT_EQ(pieces[1].contentType(), "image/heic");
    EXPECT_EQ(pieces[1].contentLocation(), "~/Library/SMS/Attachments/ab/IMG_0001.HEIC");
    EXPECT_EQ(pieces[1].name(), "IMG_0001.HEIC");
    EXPECT_EQ(pieces[2].contentType(), "video/quicktime");
    // A message without attachments still has its one text piece.
    EXPECT_EQ(messages[1].messagePieces().size(), 1);
}

TEST_F(MessagesDb, AChatOfThreeHandlesIsOneConversationOfThree)
{
    SmsDbBuilder db;
    const qint64 a = db.handle(kAnn);
    const qint64 b = db.handle("bob@example.org", "iMessage");
    const qint64 c = db.handle("+15550177777");
    const qint64 chat = db.chat({a, b, c});
    db.chatMessage(msg(chat, b, "hi all", {}, {}, 5, 0, 0, false, "iMessage"));
    const auto r = reader(write(db));
    const QList<QELMessagesConversation> list = r->getConversationList();
    // One chat of three handles: the title joins the two contact names and the unknown number, in
    // handle order.
    ASSERT_EQ(titles(list), QStringList{"Ann Lee, Bob Tanaka, +15550177777"});
    // The conversation is marked iMessage; Bob's handle and message are its only iMessage ones.
    EXPECT_TRUE(list[0].isIMessage());
    const QList<QELMessageDetail> messages = messagesOf(*r, list[0]);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].isMadrid(), true);
    // The message's address is its sender's handle.
    EXPECT_EQ(messages[0].messageAddress(), "bob@example.org");
}

TEST_F(MessagesDb, OnePersonsChatAndOldIMessagesBecomeOneConversation)
{
    SmsDbBuilder db;
    const qint64 ann = db.handle(kAnn);
    const qint64 chat = db.chat({ann});
    db.chatMessage(msg(chat, ann, "new", {}, {}, referenceSeconds(kSecond)));
    db.setMadridLegacy(true);
    // The legacy iMessage table stores the same number with spaces.
    db.madridChat("+1 555 010 0123", {"+1 555 010 0123"});
    db.madridMessage({"+1 555 010 0123", {}, "old", referenceSeconds(kFirst), 0, {}, {}});
    const auto r = reader(write(db));
    const QList<QELMessagesConversation> list = r->getConversationList();
    ASSERT_EQ(titles(list), QStringList{"Ann Lee"});
    // Once merged, messages come in time order: "old" at kFirst before "new" at kSecond, though
    // they were written the other way round.
    EXPECT_EQ(texts(messagesOf(*r, list[0])), (QStringList{"old", "new"}));
}

// The device kept one person's number twice, once with its country code and
// once as dialled at home: one conversation, whatever the device's region.
TEST_F(MessagesDb, OneNumberWrittenTwoWaysIsOnePersonsConversation)
{
    // Each entry gives one number in its international and national spellings, with the region
    // where the national one is dialled.
    for (const NumberSpellings& number : oneNumberWrittenTwoWays()) {
        SCOPED_TRACE(number.region);
        AddressBookFixture book;
        book.phone(book.person(AddressBookFixture::Person::named("Alice", "Moreau")),
                   number.international);
        ASSERT_TRUE(book.write(addressBook()));
        SmsDbBuilder db;
        const qint64 international = db.handle(number.international);
        const qint64 national = db.handle(number.national);
        const qint64 first = db.chat({international});
        const qint64 second = db.chat({national});
        db.chatMessage(msg(first, international, "one", {}, {}, 5));
        db.chatMessage(msg(second, national, "two", {}, {}, 6));
        db.chatMessage(msg(first, international, "three", {}, {}, 7));
        // The oldest iMessage tables: rows of either spelling are the chat's.
        db.setMadridLegacy(true);
        db.madridChat(number.international, {number.international});
        db.madridMessage({number.national, {}, "four", 8, 0, {}, {}});
        const auto r = reader(write(db));
        // The region is set before the list is built, so the national spelling can be matched to
        // the same person.
        r->setPhoneRegion(QString::fromLatin1(number.region));
        const QList<QELMessagesConversation> list = r->getConversationList();
        ASSERT_EQ(titles(list), QStringList{"Alice Moreau"});
        const QList<QELMessageDetail> messages = messagesOf(*r, list[0]);
        // All four messages, in date order (5, 6, 7, 8), from both chats and from the legacy
        // table.
        EXPECT_EQ(texts(messages), (QStringList{"one", "two", "three", "four"}));
        for (const QELMessageDetail& message : messages) {
            // Every sender resolves to a participant named Alice Moreau, whichever spelling its
            // message carries.
            const QELMessageParticipant* sender =
                list[0].participantForAddress(message.messageAddress());
            ASSERT_TRUE(sender) << message.messageAddress().toStdString();
            EXPECT_EQ(sender->name(), "Alice Moreau");
        }
    }
}

TEST_F(MessagesDb, DifferentPeopleOfOneTitleStayApart)
{
    // Two contacts both called John, and chats whose people are gone.
    AddressBookFixture book;
    book.phone(book.person(AddressBookFixture::Person::named("John", "")), "+15550100001");
    book.phone(book.person(AddressBookFixture::Person::named("John", "")), "+15550100002");
    ASSERT_TRUE(book.write(addressBook()));
    SmsDbBuilder db;
    const qint64 first = db.handle("+15550100001");
    const qint64 second = db.handle("+15550100002");
    db.chatMessage(msg(db.chat({first}), first, "from the first John", {}, {}, 5));
    db.chatMessage(msg(db.chat({second}), second, "from the second John", {}, {}, 6));
    // Two chats with no handles give two conversations of nobody, which must stay apart though
    // their titles match.
    db.chatMessage(msg(db.chat({}), 0, "nobody one", {}, {}, 7));
    db.chatMessage(msg(db.chat({}), 0, "nobody two", {}, {}, 8));
    // A message group of the same number as the first chat.
    db.groupMessage({db.messageGroup({"+15550188888"}), 2, "group one", 9, {}});
    const auto r = reader(write(db));
    const QList<QELMessagesConversation> list = r->getConversationList();
    // Equal titles stay separate conversations, and names sort before the number.
    ASSERT_EQ(titles(list),
              (QStringList{"John", "John", "No Participants", "No Participants", "+15550188888"}));
    QStringList all;
    for (const QELMessagesConversation& conversation : list)
        all << texts(messagesOf(*r, conversation)).join('|');
    // Each conversation returns only its own messages.
    EXPECT_EQ(all,
              (QStringList{"from the first John", "from the second John", "nobody one",
                           "nobody two", "group one"}));
}

TEST_F(MessagesDb, MessageGroupPartsNameTheirFiles)
{
    SmsDbBuilder db;
    const qint64 filler = db.messageGroup({"+15550199999"});
    // The 41 filler messages come first, so the message under test gets id 42, as the assert
    // checks.
    for (int i = 0; i < 41; ++i)
        db.groupMessage({filler, 2, QStringLiteral("filler"), 1, {}});
    const qint64 group = db.messageGroup({kAnn});
    // The parts are a SMIL part, a text part and three files, each with its part index as the last
    // field.
    const qint64 id = db.groupMessage({group,
                                       2,
                                       QString(),
                                       1300000000,
                                       {{"application/smil", "smil.xml", "<smil/>", 0},
                                        {"text/plain", "text_0.txt", "caption", 1},
                                        {"video/3gpp", "clip.3gp", {}, 2},
                                        {"image/jpeg", "a.jpg", {}, 3},
                                        {"image/png", "b.png", {}, 4}}});
    ASSERT_EQ(id, 42);
    const auto r = reader(write(db));
    const QList<QELMessagesConversation> list = r->getConversationList();
    ASSERT_EQ(titles(list), (QStringList{"Ann Lee", "+15550199999"}));
    const QList<QELMessageDetail> messages = messagesOf(*r, list[0]);
    ASSERT_EQ(messages.size(), 1);
    QStringList locations;
    for (const QELMessagePiece& piece : messages[0].messagePieces())
        locations << piece.contentLocation();
    // The SMIL part gives no piece, and the text part gives its text. clip.3gp in part 2 gives
    // "42-2.3gp" and a.jpg in part 3 gives "42-3.jpg", while the PNG in part 4 gives plain "42-4".
    EXPECT_EQ(locations, (QStringList{"caption", "42-2.3gp", "42-3.jpg", "42-4"}));
    // The group date is read as seconds since the epoch, in UTC.
    EXPECT_EQ(messages[0].time(), QDateTime::fromSecsSinceEpoch(1300000000, QTimeZone::utc()));
    // groupId is compared as an int, so the group's qint64 id is narrowed for the check.
    EXPECT_EQ(messages[0].groupId(), int(group));
}

TEST_F(MessagesDb, IMessageChatsTakeOnlyTheirOwnNumbersAndRooms)
{
    SmsDbBuilder db;
    db.madridChat(kAnn, {kAnn});
    // A room chat, named by its identifier, with Ann and Bob as members.
    db.madridChat("chat123456789", {kAnn, "bob@example.org"});
    db.madridMessage({kAnn, {}, "Ann's", 10, 1, {}, {}});
    // A number ending in the same four digits as Ann's, with no chat yet.
    db.madridMessage({"+15559990123", {}, "someone else ending in 0123", 11, 0, {}, {}});
    db.madridMessage({kAnn, "chat123456789", "in the room", 12, 0, {}, {}});
    db.madridMessage({"bob@example.org", "chat123456789", "Bob in the room", 13, 0, {}, {}});
    db.madridMessage({"+15559990123", {}, "unknown's own", 14, 0, {}, {}});
    // Its own chat is added after its messages were written.
    db.madridChat("+15559990123", {"+15559990123"});
    const auto r = reader(write(db));
    const QList<QELMessagesConversation> list = r->getConversationList();
    // The other number only ends in Ann's last four digits: it is nobody's,
    // and its conversation is titled by the number.
    ASSERT_EQ(titles(list), (QStringList{"Ann Lee", "Ann Lee, Bob Tanaka", "+15559990123"}));
    EXPECT_EQ(list[2].madridHandle(), "+15559990123");
    // Ann's row sent in the room appears both in her own conversation and in the room's.
    EXPECT_EQ(texts(messagesOf(*r, list[0])), (QStringList{"Ann's", "in the room"}));
    EXPECT_EQ(texts(messagesOf(*r, list[2])),
              (QStringList{"someone else ending in 0123", "unknown's own"}));
    EXPECT_EQ(texts(messagesOf(*r, list[1])), (QStringList{"in the room", "Bob in the room"}));
    // The fifth field, 1 for "Ann's", comes back as direction 1.
    EXPECT_EQ(messagesOf(*r, list[0])[0].direction(), 1);
}

TEST_F(MessagesDb, IMessageAttachmentsAreFoundByTheirArchivedIdentifiers)
{
    SmsDbBuilder db;
    db.madridChat(kAnn, {kAnn});
    db.madridAttachment("at_0_AAA", "/var/mobile/Library/SMS/Attachments/a/one.jpg", "image/jpeg");
    db.madridAttachment("at_1_BBB", "/var/mobile/Library/SMS/Attachments/b/two.mov",
                        "video/quicktime");
    // A row whose identifier is SQL-like text, which no message may reach.
    db.madridAttachment("' OR 1=1 --", "/var/mobile/never.jpg", "image/jpeg");
    // Two identifiers with rows and one, "missing", without.
    db.madridMessage({kAnn, {}, "two files", 10, 0, {"at_0_AAA", "at_1_BBB", "missing"}, {}});
    db.madridMessage({kAnn, {}, "hostile", 11, 0, {"x' OR '1'='1"}, {}});
    db.madridMessage({kAnn, {}, "damaged", 12, 0, {}, QByteArray("\x04\x0bstreamtyped\x84", 14)});
    const auto r = reader(write(db));
    const QList<QELMessageDetail> messages = messagesOf(*r, r->getConversationList().at(0));
    ASSERT_EQ(messages.size(), 3);
    const QList<QELMessagePiece>& pieces = messages[0].messagePieces();
    ASSERT_EQ(pieces.size(), 4);
    // The "/var/mobile/" prefix is dropped from stored paths, leaving them from "Library" on.
    EXPECT_EQ(pieces[1].contentLocation(), "Library/SMS/Attachments/a/one.jpg");
    EXPECT_EQ(pieces[1].contentType(), "image/jpeg");
    EXPECT_EQ(pieces[2].contentLocation(), "Library/SMS/Attachments/b/two.mov");
    EXPECT_FALSE(pieces[1].isMissingRecord());
    // An identifier whose row is gone is kept as an attachment that could not be found.
    EXPECT_TRUE(pieces[3].isMissingRecord());
    EXPECT_TRUE(pieces[3].contentLocation().isEmpty());
    // The hostile identifier finds no row, not every row.
    ASSERT_EQ(messages[1].messagePieces().size(), 2);
    // The quoted identifier matches nothing, so its message gets one missing piece rather than
    // every row of the table.
    EXPECT_TRUE(messages[1].messagePieces()[1].isMissingRecord());
    // An archive that cannot be read gives no attachments, only the text piece.
    EXPECT_EQ(messages[2].messagePieces().size(), 1);
}

TEST_F(MessagesDb, HostileAddressesAreBoundNeverSpliced)
{
    // Addresses containing quotes, the LIKE wildcards % and _, SQL-like text and double quotes.
    const QStringList hostile = {"O'Brien", "100%", "a_b", "' OR 1=1 --", "\"quoted\""};
    SmsDbBuilder db;
    for (const QString& address : hostile) {
        const qint64 h = db.handle(address);
        db.chatMessage(msg(db.chat({h}), h, QStringLiteral("to ") + address, {}, {}, 5));
    }
    db.setMadridLegacy(true);
    for (const QString& address : hostile) {
        db.madridChat(address, {address});
        db.madridMessage({address, {}, QStringLiteral("old to ") + address, 4, 0, {}, {}});
    }
    // "100x" and "axb" would match "100%" and "a_b" if those were used as LIKE patterns; they must
    // stay conversations of their own.
    db.madridMessage({"100x", {}, "not 100%", 4, 0, {}, {}});
    db.madridMessage({"axb", {}, "not a_b", 4, 0, {}, {}});
    const auto r = reader(write(db));
    const QList<QELMessagesConversation> list = r->getConversationList();
    // The two that no chat finds are each listed with their own address.
    ASSERT_EQ(list.size(), hostile.size() + 2);
    const QHash<QString, QString> unlisted = {{"100x", "not 100%"}, {"axb", "not a_b"}};
    for (const QELMessagesConversation& conversation : list) {
        const QString address = conversation.participants().at(0).address();
        SCOPED_TRACE(address.toStdString());
        EXPECT_EQ(conversation.title(), address);
        if (unlisted.contains(address)) {
            EXPECT_EQ(texts(messagesOf(*r, conversation)), QStringList{unlisted.value(address)});
            continue;
        }
        EXPECT_TRUE(hostile.contains(address));
        // Each address gets its own legacy message (date 4) before its chat message (date 5), and
        // nothing from the others.
        EXPECT_EQ(
            texts(messagesOf(*r, conversation)),
            (QStringList{QStringLiteral("old to ") + address, QStringLiteral("to ") + address}));
    }
}

TEST_F(MessagesDb, NamesComeFromEveryContactSourceElseTheAddress)
{
    const QString fullText = path("FullText.sqlitedb");
    // A full-text address book: Cara with her number in two spellings in one field, and Acme known
    // only by organisation and e-mail.
    ASSERT_TRUE(writeFullTextAddressBook(fullText,
                                         {{"Cara", "", "", "+15550166666 5550166666", ""},
                                          {"", "", "Acme", "", "desk@acme.example"}}));
    SmsDbBuilder db;
    for (const char* address : {"5550166666", "DESK@acme.example", "+15550100000"}) {
        const qint64 h = db.handle(QString::fromLatin1(address));
        db.chatMessage(msg(db.chat({h}), h, "hi", {}, {}, 5));
    }
    QELMessagesDbReader r(write(db), fullText, QString());
    ASSERT_TRUE(r.loadMessages());
    EXPECT_EQ(titles(r.getConversationList()), (QStringList{"Acme", "Cara", "+15550100000"}));

    // No address book at all: the conversations stay, named by address.
    QELMessagesDbReader unnamed(path("sms.db"), path("missing.sqlitedb"), path("missing.plist"));
    ASSERT_TRUE(unnamed.loadMessages());
    EXPECT_EQ(titles(unnamed.getConversationList()),
              (QStringList{"5550166666", "DESK@acme.example", "+15550100000"}));
}

TEST_F(MessagesDb, TheMessagesPreferencesCacheNamesItsAddresses)
{
    AddressBookFixture book;
    const qint64 dana = book.person(AddressBookFixture::Person::named("Dana", "Ito"));
    book.phone(dana, "+81 3 5555 0100");
    ASSERT_TRUE(book.write(addressBook()));
    // The preferences plist links the e-mail address to Dana's person id. The address book holds
    // only her phone, so the name can only come through the plist.
    ASSERT_TRUE(CallHistoryFixture::writeMobileSMSPlist(path("MobileSMS.plist"),
                                                        {{"dana@example.jp", dana}}));
    SmsDbBuilder db;
    const qint64 h = db.handle("dana@example.jp");
    db.chatMessage(msg(db.chat({h}), h, "hi", {}, {}, 5));
    QELMessagesDbReader r(write(db), addressBook(), path("MobileSMS.plist"));
    ASSERT_TRUE(r.loadMessages());
    EXPECT_EQ(titles(r.getConversationList()), QStringList{"Dana Ito"});
}

TEST_F(MessagesDb, MessagesOutsideEveryChatAreListedByHandle)
{
    SmsDbBuilder db;
    const qint64 ann = db.handle(kAnn);
    db.chatMessage(msg(db.chat({ann}), ann, "in a chat", {}, {}, 5));
    // Chat 0 with Ann's handle: a message in no chat joins Ann's conversation, after the chat's
    // own message by date.
    db.chatMessage(msg(0, ann, "in no chat", {}, {}, 6));
    // With neither chat nor handle, the message gets its own "No Participants" conversation.
    db.chatMessage(msg(0, 0, "no handle either", {}, {}, 7));
    const auto r = reader(write(db));
    const QList<QELMessagesConversation> list = r->getConversationList();
    ASSERT_EQ(titles(list), (QStringList{"Ann Lee", "No Participants"}));
    EXPECT_EQ(texts(messagesOf(*r, list[0])), (QStringList{"in a chat", "in no chat"}));
    EXPECT_EQ(texts(messagesOf(*r, list[1])), QStringList{"no handle either"});
}

TEST_F(MessagesDb, DamagedFilesGiveEmptyAnswers)
{
    SmsDbBuilder good = annConversation(Generation::ChatSeconds);
    // 400 more messages of 200 characters make the file span many pages, so the damage can land in
    // its middle.
    for (int i = 0; i < 400; ++i)
        good.chatMessage(msg(1, 1, QString(200, 'z'), {}, {}, i + 1));
    const QString sms = write(good);
    // An intact copy, restored before each case, so every kind of damage starts from the same
    // file.
    QFile::copy(sms, path("whole.db"));

    struct Case {
        const char* name;
        std::function<bool()> damage;
    };
    const QList<Case> cases = {
        {"empty", [&] { return SQLiteDamage::truncateTo(sms, 0); }},
        {"truncated header", [&] { return SQLiteDamage::truncateTo(sms, 50); }},
        {"truncated pages", [&] { return SQLiteDamage::truncateTo(sms, 8192); }},
        {"damaged message page", [&] { return SQLiteDamage::damageMiddleOf(sms, "message"); }},
        {"not a database",
         [&] {
             QFile file(sms);
             return file.open(QIODevice::WriteOnly) && file.write(QByteArray(4096, 'x')) == 4096;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(sms);
        ASSERT_TRUE(QFile::copy(path("whole.db"), sms));
        ASSERT_TRUE(c.damage());
        // No loadMessages call here: every read must return, on a file that may not open, without
        // crashing.
        QELMessagesDbReader r(sms, addressBook(), QString());
        const QList<QELMessagesConversation> list = r.getConversationList();
        for (const QELMessagesConversation& conversation : list)
            messagesOf(r, conversation);
        // A conversation made by hand, not taken from the list, read directly against the damaged
        // file.
        QELMessagesConversation ghost;
        ghost.setConversationId(1);
        ghost.setMadridHandle(kAnn);
        // At most the 402 messages the intact file held: the 2 of the base conversation plus the
        // 400 added.
        EXPECT_LE(messagesOf(r, ghost).size(), 402);
    }
    // A missing file and an empty path both fail the load.
    EXPECT_FALSE(QELMessagesDbReader(path("absent.db"), {}, {}).loadMessages());
    EXPECT_FALSE(QELMessagesDbReader(QString(), {}, {}).loadMessages());
}

// A read that meets a statement that fails or runs out of the read's one
// time budget ends there: no list that looks whole while it is not, and a
// reason that says the file is damaged (never "not an error").
TEST_F(MessagesDb, AReadThatCannotFinishSaysTheDatabaseIsDamaged)
{
    struct Case {
        const char* name;
        const char* view; // replaces the message table
        const char* reason;
    };
    // The first view folds a recursive count to 10^10 into one row that cannot finish within the
    // budget, so its reason must mention the time limit. The second yields rows without end; its
    // reason is empty, so for it only the prefix and the length are checked.
    const std::vector<Case> cases = {
        {"a view that never finishes a row",
         "CREATE VIEW message AS WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r "
         "WHERE x < 10000000000) SELECT max(x) AS ROWID, 'x' AS text, NULL AS attributedBody, "
         "NULL AS subject, 0 AS date, 0 AS handle_id, 'SMS' AS service, 0 AS is_from_me FROM r",
         "time limit"},
        {"a view of endless rows",
         "CREATE VIEW message AS WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r) "
         "SELECT x AS ROWID, 'x' AS text, NULL AS attributedBody, NULL AS subject, 0 AS date, "
         "0 AS handle_id, 'SMS' AS service, 0 AS is_from_me FROM r",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString sms = write(annConversation(Generation::ChatSeconds));
        QELMessagesDbReader r(sms, QString(), QString());
        ASSERT_TRUE(r.loadMessages());
        QString error;
        // The list is read before the table is swapped, so the conversation exists when its
        // messages are asked for.
        const QList<QELMessagesConversation> list = r.readConversationList(&error);
        ASSERT_EQ(list.size(), 1) << error.toStdString();
        {
            QELSQLiteDatabase db = QELSQLiteDatabase::openOrCreate(sms);
            ASSERT_TRUE(db.execute(QStringLiteral("DROP TABLE message")));
            ASSERT_TRUE(db.execute(QString::fromLatin1(c.view)));
        }
        // Set after the list is read, so only the message read runs under the 300 ms budget.
        r.setReadBudget(std::chrono::milliseconds(300));
        const QList<QELMessageDetail> messages = r.readMessages(list.first(), {}, {}, &error);
        // No partial list: every message is dropped when the read stops.
        EXPECT_TRUE(messages.isEmpty());
        EXPECT_TRUE(error.startsWith(QStringLiteral("this database is damaged: ")))
            << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
        // The reason must say more than the prefix, with at least eleven characters after it.
        EXPECT_GT(error.size(), int(qstrlen("this database is damaged: ")) + 10);
        EXPECT_FALSE(error.contains(QStringLiteral("not an error")));
        // The protocol's plain answer is as empty.
        EXPECT_TRUE(messagesOf(r, list.first()).isEmpty());
    }
}

// The file's answer about its attachment table is kept for later reads only
// when it could be read: a table whose columns cannot be worked out fails
// every read of a conversation, not just the first, where a later one would
// come without its attachments and without a word.
TEST_F(MessagesDb, AnAttachmentTableThatCannotBeReadFailsEveryRead)
{
    SmsDbBuilder db;
    const qint64 ann = db.handle(kAnn);
    const qint64 chat = db.chat({ann});
    Chat photo = msg(chat, ann, "look", {}, {}, 5);
    photo.attachments = {{"~/Library/SMS/Attachments/ab/IMG_0001.HEIC", "image/heic", {}}};
    db.chatMessage(photo);
    const QString sms = write(db);
    // Leaves the attachment table in a state whose columns the reader cannot work out.
    ASSERT_TRUE(SQLiteDamage::callUnsafeFunction(sms, QStringLiteral("attachment")));
    QELMessagesDbReader r(sms, QString(), QString());
    ASSERT_TRUE(r.loadMessages());
    QString error;
    const QList<QELMessagesConversation> list = r.readConversationList(&error);
    ASSERT_EQ(list.size(), 1) << error.toStdString();
    // Read twice: the second read must fail like the first, not come back without attachments.
    for (int read = 0; read < 2; ++read) {
        SCOPED_TRACE(read);
        error.clear();
        const QList<QELMessageDetail> messages = r.readMessages(list.first(), {}, {}, &error);
        EXPECT_TRUE(messages.isEmpty());
        EXPECT_TRUE(error.startsWith(QStringLiteral("this database is damaged: ")))
            << error.toStdString();
    }
}

// Everything a reader gives of a file: every message's text (sorted), its
// attachments found and those said to be missing, what it warns of, and
// the error that ended the read.
struct WholeRead {
    QStringList texts;
    int attachments = 0;
    int missing = 0;
    QStringList warnings;
    QString error;
};

// Reads the list, then every conversation. The first error met, from the list or from any
// conversation, is the one kept.
WholeRead readEverything(QELMessagesDbReader& r)
{
    WholeRead whole;
    const QList<QELMessagesConversation> list = r.readConversationList(&whole.error);
    // Warnings are taken right after the list is read.
    whole.warnings = r.warnings();
    for (const QELMessagesConversation& conversation : list) {
        QString error;
        for (const QELMessageDetail& message : r.readMessages(conversation, {}, {}, &error)) {
            whole.texts << message.message();
            for (const QELMessagePiece& piece : message.messagePieces()) {
                // A piece said to be missing counts only as missing; any other piece that is not
                // text counts as a found attachment.
                if (piece.isMissingRecord())
                    ++whole.missing;
                else if (!piece.isText())
                    ++whole.attachments;
            }
        }
        if (whole.error.isEmpty())
            whole.error = error;
    }
    // Sorted, so the order of conversations and merges does not matter.
    whole.texts.sort();
    return whole;
}

// A file of each real layout with a table or column taken away, renamed or
// left dangling gives every message, each attachment or a word for it, and
// says what it lacks; a column no message can be read without fails the
// read with its name. A table a system version never had is no warning.
TEST_F(MessagesDb, ReshapedFilesGiveEveryMessageOrSayWhy)
{
    enum class Layout { iOS10, iOS17, iOS5 };
    // The iOS5 layout holds message groups and legacy iMessage tables. The others hold chat
    // tables; iOS17 adds nanosecond dates, the newer columns and its two newest rows left in the
    // write-ahead log.
    const auto build = [&](Layout layout) {
        SmsDbBuilder db;
        if (layout == Layout::iOS5) {
            const qint64 ann = db.messageGroup({kAnn});
            const qint64 two = db.messageGroup({kAnn, QStringLiteral("bob@example.org")});
            db.groupMessage({ann, 2, QStringLiteral("g1"), 1300000000, {}});
            db.groupMessage(
                {ann,
                 3,
                 QStringLiteral("g2"),
                 1300000060,
                 {{"image/jpeg", "IMG_1.jpg", {}, 1}, {"text/plain", "t.txt", "g2", 2}}});
            db.groupMessage({two, 2, QStringLiteral("g3"), 1300000120, {}});
            db.madridChat(kAnn, {kAnn});
            db.madridAttachment("at_0", "/var/mobile/Library/SMS/Attachments/a/one.jpg",
                                "image/jpeg");
            // One legacy iMessage attachment plus the group's image: two attachments in the iOS5
            // layout, matching c2's two in the others.
            db.madridMessage({kAnn, {}, QStringLiteral("i1"), 400000000, 0, {"at_0"}, {}});
            db.madridMessage({kAnn, {}, QStringLiteral("i2"), 400000060, 1.0, {}, {}});
            return db;
        }
        const qint64 scale = layout == Layout::iOS17 ? 1000000000 : 1;
        db.setIOS16Columns(layout == Layout::iOS17);
        const qint64 ann = db.handle(kAnn);
        const qint64 bob = db.handle(QStringLiteral("bob@example.org"), QStringLiteral("iMessage"));
        const qint64 one = db.chat({ann});
        const qint64 both = db.chat({ann, bob});
        db.chatMessage(msg(one, ann, "c1", {}, {}, 700000000 * scale));
        // c2 is from the owner, with handle 0 and two attachments; c5 belongs to no chat.
        Chat photos = msg(one, 0, "c2", {}, {}, 700000060 * scale, 0, 0, true);
        photos.attachments = {{"~/Library/SMS/Attachments/ab/IMG_1.HEIC", "image/heic", {}},
                              {"~/Library/SMS/Attachments/cd/IMG_2.JPG", "image/jpeg", {}}};
        db.chatMessage(photos);
        db.chatMessage(msg(both, bob, "c3", {}, {}, 700000120 * scale, 0, 0, false, "iMessage"));
        db.chatMessage(msg(both, 0, "c4", {}, {}, 700000180 * scale, 0, 0, true, "iMessage"));
        db.chatMessage(msg(0, ann, "c5", {}, {}, 700000240 * scale));
        // The newest rows still in the "-wal", as a recent system leaves them.
        if (layout == Layout::iOS17)
            db.setChatMessagesInWal(2);
        return db;
    };
    // Every readable case must give exactly these texts, with none lost and none repeated.
    const QStringList chatTexts = {"c1", "c2", "c3", "c4", "c5"};
    const QStringList oldTexts = {"g1", "g2", "g3", "i1", "i2"};

    struct Case {
        const char* name;
        QList<Layout> layouts;
        QStringList change;  // statements run on the written file
        int attachments;     // found
        int missing;         // said to be missing
        const char* warning; // in a warning; null: none
        const char* error;   // in the read's error; null: it reads
    };
    const QList<Layout> chats = {Layout::iOS10, Layout::iOS17};
    // Renaming attachment turns c2's two files into 0 found and 2 missing, and deleting one
    // attachment row gives 1 and 1. Without the join table, c2's cache_has_attachments mark gives
    // one missing word for the message. In iOS5, dropping msg_pieces leaves only the iMessage
    // attachment, and renaming madrid_attachment leaves the group image found and at_0 missing.
    // Dropping date, is_from_me or flags, or renaming message, fails the read with that name.
    const QList<Case> cases = {
        {"as written", {Layout::iOS10, Layout::iOS17, Layout::iOS5}, {}, 2, 0, nullptr, nullptr},
        {"no chat table", chats, {"DROP TABLE chat"}, 2, 0, "no table \"chat\"", nullptr},
        {"a chat row gone", chats, {"DELETE FROM chat WHERE ROWID = 2"}, 2, 0, nullptr, nullptr},
        {"no chat_message_join",
         chats,
         {"DROP TABLE chat_message_join"},
         2,
         0,
         "no table \"chat_message_join\"",
         nullptr},
        {"no handle table", chats, {"DROP TABLE handle"}, 2, 0, "no table \"handle\"", nullptr},
        {"no chat_handle_join",
         chats,
         {"DROP TABLE chat_handle_join"},
         2,
         0,
         "no table \"chat_handle_join\"",
         nullptr},
        {"attachment renamed",
         chats,
         {"ALTER TABLE attachment RENAME TO attachment_old"},
         0,
         2,
         "no table \"attachment\"",
         nullptr},
        {"an attachment row gone",
         chats,
         {"DELETE FROM attachment WHERE ROWID = 1"},
         1,
         1,
         nullptr,
         nullptr},
        {"no message_attachment_join, the message's own mark",
         chats,
         {"ALTER TABLE message ADD COLUMN cache_has_attachments INTEGER DEFAULT 0",
          "UPDATE message SET cache_has_attachments = 1 WHERE text = 'c2'",
          "DROP TABLE message_attachment_join"},
         0,
         1,
         "no table \"message_attachment_join\"",
         nullptr},
        {"no date column",
         chats,
         {"ALTER TABLE message DROP COLUMN date"},
         0,
         0,
         nullptr,
         "no column \"date\""},
        {"no is_from_me column",
         chats,
         {"ALTER TABLE message DROP COLUMN is_from_me"},
         0,
         0,
         nullptr,
         "no column \"is_from_me\""},
        {"message renamed",
         {Layout::iOS10, Layout::iOS17, Layout::iOS5},
         {"ALTER TABLE message RENAME TO message_old"},
         0,
         0,
         nullptr,
         "no table \"message\""},
        {"no msg_group", {Layout::iOS5}, {"DROP TABLE msg_group"}, 2, 0, nullptr, nullptr},
        {"parts without their file names",
         {Layout::iOS5},
         {"ALTER TABLE msg_pieces DROP COLUMN content_loc"},
         2,
         0,
         nullptr,
         nullptr},
        {"no group_member",
         {Layout::iOS5},
         {"DROP TABLE group_member"},
         2,
         0,
         "no table \"group_member\"",
         nullptr},
        {"no msg_pieces",
         {Layout::iOS5},
         {"DROP TABLE msg_pieces"},
         1,
         0,
         "no table \"msg_pieces\"",
         nullptr},
        {"a madrid_chat row gone",
         {Layout::iOS5},
         {"DELETE FROM madrid_chat"},
         2,
         0,
         nullptr,
         nullptr},
        {"no madrid_chat",
         {Layout::iOS5},
         {"DROP TABLE madrid_chat"},
         2,
         0,
         "no table \"madrid_chat\"",
         nullptr},
        {"madrid_attachment renamed",
         {Layout::iOS5},
         {"ALTER TABLE madrid_attachment RENAME TO madrid_attachment_old"},
         1,
         1,
         "no table \"madrid_attachment\"",
         nullptr},
        {"no flags column",
         {Layout::iOS5},
         {"ALTER TABLE message DROP COLUMN flags"},
         0,
         0,
         nullptr,
         "no column \"flags\""},
    };
    for (const Case& c : cases) {
        for (Layout layout : c.layouts) {
            SCOPED_TRACE(std::string(c.name) + " in layout " + std::to_string(int(layout)));
            // Each layout of each case starts from a freshly written file.
            const QString sms = write(build(layout));
            {
                // The block closes this handle before the reader opens the changed file.
                QELSQLiteDatabase db = QELSQLiteDatabase::openOrCreate(sms);
                for (const QString& statement : c.change)
                    ASSERT_TRUE(db.execute(statement)) << statement.toStdString();
            }
            const auto r = reader(sms);
            const WholeRead whole = readEverything(*r);
            if (c.error) {
                EXPECT_TRUE(whole.error.contains(QLatin1String(c.error)))
                    << whole.error.toStdString();
                // A failed read gives no texts at all, never a list that looks whole.
                EXPECT_TRUE(whole.texts.isEmpty());
                continue;
            }
            EXPECT_TRUE(whole.error.isEmpty()) << whole.error.toStdString();
            EXPECT_EQ(whole.texts, layout == Layout::iOS5 ? oldTexts : chatTexts);
            EXPECT_EQ(whole.attachments, c.attachments);
            EXPECT_EQ(whole.missing, c.missing);
            if (c.warning)
                EXPECT_TRUE(
                    whole.warnings.join(QLatin1Char('\n')).contains(QLatin1String(c.warning)))
                    << whole.warnings.join(QLatin1Char('\n')).toStdString();
            else
                EXPECT_TRUE(whole.warnings.isEmpty())
                    << whole.warnings.join(QLatin1Char('\n')).toStdString();
        }
    }
}

// One record of a hostile file brings at most a megabyte of text, cut with
// a mark; the rest of the conversation comes whole.
TEST_F(MessagesDb, AHugeTextIsCutWithAMark)
{
    SmsDbBuilder db;
    const qint64 ann = db.handle(kAnn);
    const qint64 chat = db.chat({ann});
    // 3 MiB of 'a' with "END" after it, far past the limit, so the cut drops the end.
    const QString huge = QString(3 * 1024 * 1024, QLatin1Char('a')) + QStringLiteral("END");
    db.chatMessage(msg(chat, ann, huge, {}, {}, 700000000));
    // A cut inside a character of several bytes keeps the characters whole.
    db.chatMessage(msg(chat, ann, QString(1024 * 1024, QChar(0x00E9)), {}, {}, 700000001));
    db.chatMessage(msg(chat, ann, "after", {}, {}, 700000002));
    const auto r = reader(write(db));
    const QList<QELMessageDetail> messages = messagesOf(*r, r->getConversationList().at(0));
    ASSERT_EQ(messages.size(), 3);
    EXPECT_TRUE(messages[0].message().endsWith(QELMessagesDBReaderProtocol::cutMark()));
    // size() counts UTF-16 units, which for this all-ASCII text equal its bytes. The cut text plus
    // its mark must stay within the byte limit plus 100.
    EXPECT_LE(messages[0].message().size(), QELMessagesDBReaderProtocol::kMaxTextBytes + 100);
    EXPECT_FALSE(messages[0].message().contains(QStringLiteral("END")));
    EXPECT_TRUE(messages[1].message().endsWith(QELMessagesDBReaderProtocol::cutMark()));
    // No U+FFFD replacement character: the cut did not split an "é".
    EXPECT_FALSE(messages[1].message().contains(QChar(0xFFFD)));
    // The cuts in the two messages before it leave this one whole.
    EXPECT_EQ(messages[2].message(), QStringLiteral("after"));
}

} // namespace
