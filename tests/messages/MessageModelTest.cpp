// SPDX-License-Identifier: GPL-3.0-or-later
// The message model's own rules: titles, the order of the list, merging,
// search handles and the message search.
#include <algorithm>

#include <gtest/gtest.h>

#include "MessagesTestSupport.h"
#include "QELContactNameLookup.h"
#include "QtPrinters.h"

using namespace MessagesTest;

namespace {

// Builds a participant from an address and a name, either of which may be empty.
QELMessageParticipant participant(const QString& address, const QString& name)
{
    QELMessageParticipant p;
    p.setAddress(address);
    p.setName(name);
    return p;
}

// A conversation with only its participants and group name set, the two inputs title() depends on
// here.
QELMessagesConversation conversationOf(const QList<QELMessageParticipant>& participants,
                                       const QString& groupName = QString())
{
    QELMessagesConversation c;
    c.setParticipants(participants);
    c.setConversationGroupName(groupName);
    return c;
}

// The cases give the order of the rules. No participants gives "No Participants" even with a group
// name; otherwise a group name wins; otherwise each participant's name, or its address where the
// name is empty, is joined with ", ". A participant with neither still adds its empty part, so Ann
// plus an empty one gives "Ann, ".
TEST(MessageModel, TitleFollowsParticipantsAndGroupName)
{
    struct Case {
        const char* name;
        QList<QELMessageParticipant> participants;
        QString groupName;
        QString title;
    };
    const QList<Case> cases = {
        {"none, even with a group name",
         {},
         QStringLiteral("Family"),
         QStringLiteral("No Participants")},
        {"group name",
         {participant("+1", "Ann")},
         QStringLiteral("Family"),
         QStringLiteral("Family")},
        {"names joined",
         {participant("+1", "Ann"), participant("+2", "Bob")},
         {},
         QStringLiteral("Ann, Bob")},
        {"address without name",
         {participant("+1", ""), participant("+2", "Bob")},
         {},
         QStringLiteral("+1, Bob")},
        {"trailing separator",
         {participant("+1", "Ann"), participant("", "")},
         {},
         QStringLiteral("Ann, ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(conversationOf(c.participants, c.groupName).title(), c.title);
    }
}

// In these cases the search handle keeps the last five characters: "0123" and "50123" stay whole,
// "+441234550123" gives "50123", and a null address gives a null handle.
TEST(MessageModel, SearchHandlesAndIdListsFollowTheAddress)
{
    EXPECT_TRUE(QELMessagesConversation::getSearchHandleFromAddress(QString()).isNull());
    EXPECT_EQ(QELMessagesConversation::getSearchHandleFromAddress("0123"), "0123");
    EXPECT_EQ(QELMessagesConversation::getSearchHandleFromAddress("50123"), "50123");
    EXPECT_EQ(QELMessagesConversation::getSearchHandleFromAddress("+441234550123"), "50123");
    QELMessagesConversation c;
    // With no ids set the string is empty.
    EXPECT_EQ(c.conversationIdArrayString(), QString());
    // Each setConversationId adds to the list; the string quotes each id and joins them with
    // commas, so 3 then 17 give "'3','17'".
    c.setConversationId(3);
    c.setConversationId(17);
    EXPECT_EQ(c.conversationIdArrayString(), "'3','17'");
    c.setAddress(QString());
    EXPECT_TRUE(c.searchHandle().isNull());
}

// A merge files the other conversation's identity by its source. A chat id joins the conversation
// ids; a Madrid conversation contributes its handle, not its number 9; a message group adds its id
// to the group ids. The merged-in conversation is marked merged, and its iMessage flag is carried
// into the one that absorbs it.
TEST(MessageModel, MergingTakesTheChatIdentifierOrTheNumberOfItsSource)
{
    QELMessagesConversation chat;
    chat.setConversationId(4, QELMessagesConversation::Source::Chat);
    QELMessagesConversation madrid;
    madrid.setConversationId(9, QELMessagesConversation::Source::Madrid);
    madrid.setMadridHandle("+15550100123");
    madrid.setIsIMessage(true);
    QELMessagesConversation group;
    group.setConversationId(4, QELMessagesConversation::Source::MessageGroup);

    EXPECT_TRUE(chat.mergeWithConversation(madrid));
    EXPECT_TRUE(chat.mergeWithConversation(group));
    EXPECT_TRUE(madrid.isMerged());
    EXPECT_EQ(chat.conversationIdArray(), QList<qint64>{4});
    EXPECT_EQ(chat.madridHandleArray(), QStringList{"+15550100123"});
    EXPECT_EQ(chat.messageGroupIdArray(), QList<qint64>{4});
    EXPECT_TRUE(chat.isIMessage());
}

// Numbers compare with their punctuation and spaces ignored, and e-mail addresses without regard
// to case; two empty conversations share nothing.
TEST(MessageModel, OnlyConversationsOfOnePersonShareAnAddress)
{
    const auto one = [](const QString& address) {
        return conversationOf({participant(address, "John")});
    };
    EXPECT_TRUE(one("+1 (555) 010-0123").sharesParticipantAddressWith(one("+15550100123")));
    EXPECT_TRUE(one("John@Example.org").sharesParticipantAddressWith(one("john@example.org")));
    EXPECT_FALSE(one("+15550100123").sharesParticipantAddressWith(one("+15550199999")));
    EXPECT_FALSE(conversationOf({}).sharesParticipantAddressWith(conversationOf({})));
    // The same digits, but one number in the US and one in Brazil.
    EXPECT_FALSE(one("(555) 010-0123").sharesParticipantAddressWith(one("+5550100123")));
}

// The addresses sms.db holds besides numbers: short codes, e-mail addresses,
// senders named by letters (with digits in some), and none at all.
TEST(MessageModel, AddressesAreComparedAsTheSenderWroteThem)
{
    struct Case {
        const char* a;
        const char* b;
        const char* region; // the device's; empty: none known
        bool same;
    };
    // Letter senders keep their letters: "DHL 1234" and "UPS 1234" differ, and "DHL1234" is not
    // "1234". With region GB, a national "020 7946 0018" matches its "+44" form, and a "tel:"
    // prefix and dashes are dropped. Blank and whitespace-only addresses never match anything.
    const Case cases[] = {
        {"22000", "22000", "GB", true},
        {"22000", "72000", "GB", false},
        {"Anna@Example.org", "anna@example.ORG", "", true},
        {"AMAZON", "AMAZON", "", true},
        {"DHL 1234", "UPS 1234", "", false},
        {"DHL1234", "1234", "US", false},
        {"Bank 123", "+1123", "", false},
        {"(555) 010-0123", "+15550100123", "", true},
        {"tel:+1-555-010-0123", "+15550100123", "US", true},
        {"020 7946 0018", "+442079460018", "GB", true},
        {"", "", "", false},
        {"  ", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b + " in " + c.region);
        const QString region = QString::fromLatin1(c.region);
        const QString a = QELContactNameLookup::matchKey(QString::fromUtf8(c.a), region);
        const QString b = QELContactNameLookup::matchKey(QString::fromUtf8(c.b), region);
        // Without the emptiness check, two empty keys would compare equal.
        EXPECT_EQ(!a.isEmpty() && a == b, c.same) << a.toStdString() << " / " << b.toStdString();
    }
    const auto one = [](const QString& address) {
        return conversationOf({participant(address, "Parcel")});
    };
    // The conversation-level test agrees with the keys: two carriers' senders with the same digits
    // are different people.
    EXPECT_FALSE(one("DHL 1234").sharesParticipantAddressWith(one("UPS 1234")));
}

TEST(MessageModel, UnnamedNumbersSortAfterNames)
{
    QList<QELMessagesConversation> list;
    // Each string is both address and name, so it is also the title.
    for (const char* name : {"+15550100123", "Zoe", "+", "Ann", "+44", "bob"})
        list.append(conversationOf({participant(QString::fromLatin1(name), name)}));
    // stable_sort keeps titles that compare equal in their order. The expected order puts names
    // before numbers with digits, puts capitals first so "Zoe" precedes "bob", and treats a lone
    // "+" as a name.
    std::stable_sort(list.begin(), list.end(), QELMessagesConversation::titleLessThan);
    EXPECT_EQ(titles(list), (QStringList{"+", "Ann", "Zoe", "bob", "+15550100123", "+44"}));
}

// contains ignores case and is false for an empty query. It looks only at text: an image piece
// naming airport.jpg does not match, while a text/plain piece does.
TEST(MessageModel, SearchIgnoresCaseAndLooksOnlyAtText)
{
    QELMessageDetail message;
    message.setMessage("See you at the Station");
    EXPECT_TRUE(message.contains("STATION"));
    EXPECT_FALSE(message.contains(QString()));
    EXPECT_FALSE(message.contains("airport"));
    QELMessageDetail parts;
    parts.appendMessagePiece(QELMessagePiece("image/jpeg", 1, "airport.jpg"));
    EXPECT_FALSE(parts.contains("airport"));
    parts.appendMessagePiece(QELMessagePiece("text/plain", 2, "At the AIRPORT"));
    EXPECT_TRUE(parts.contains("airport"));
}

} // namespace
