// SPDX-License-Identifier: GPL-3.0-or-later
// The WhatsApp reader: chats with and without session types and contacts,
// groups, media and media never downloaded, dates and their order.
#include <algorithm>

#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include "MessagesTestSupport.h"
#include "QELMessagesWhatsAppDbReader.h"
#include "QELSQLiteDatabase.h"
#include "QtPrinters.h"
#include "SQLiteDamage.h"
#include "WhatsAppDbBuilder.h"

using namespace MessagesTest;
using Message = WhatsAppDbBuilder::Message;

namespace {

// Each test gets a fresh temporary folder, and reader() writes the builder's stores into it under
// fixed names. Files from an earlier reader() call in the same test stay there until the test
// removes them.
class WhatsAppDb : public ::testing::Test {
protected:
    // Asserting here stops the test before any path() points into a folder that was never made.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    // Writes ChatStorage.sqlite, and Contacts.sqlite only when contacts is true, then opens a
    // reader on both paths either way. On failure it records a non-fatal expectation and returns
    // the null pointer as it is.
    std::unique_ptr<QELMessagesWhatsAppDbReader> reader(const WhatsAppDbBuilder& db,
                                                        bool contacts = true)
    {
        EXPECT_TRUE(db.writeChatStorage(path("ChatStorage.sqlite")));
        if (contacts) {
            EXPECT_TRUE(db.writeContacts(path("Contacts.sqlite")));
        }
        auto r = QELMessagesWhatsAppDbReader::create(path("ChatStorage.sqlite"),
                                                     path("Contacts.sqlite"));
        EXPECT_TRUE(r);
        // Times and date ranges in the tests are built with utc(), so the reader is pinned to UTC
        // to compare them independently of the machine's zone.
        if (r)
            r->setTimeZone(QTimeZone::utc());
        return r;
    }
    QTemporaryDir m_dir;
};

// One chat for each naming case: a contact that names it, no contact, a group with members, a
// group with none, and a contact number that matches no contact. sessionType decides whether the
// store has the session type column.
WhatsAppDbBuilder chatsOfEveryKind(bool sessionType)
{
    WhatsAppDbBuilder db;
    db.setSessionTypeColumn(sessionType);
    db.chat("Ann", 7);  // named by Contacts.sqlite
    db.chat("Carl", 0); // no contact: its partner name
    const qint64 group = db.chat("Climbing club", 0, 1);
    db.groupMember(group, "Dee", "4915550100@s.whatsapp.net");
    db.groupMember(group, "Eli", "4915550101");
    db.chat("Quiet group", 0, 1); // no members
    db.chat("Fay", 99);           // a contact number no contact has
    db.contact(7, "Ann", "Ann Lee", 2);
    return db;
}

TEST_F(WhatsAppDb, ListsEveryChatWithItsPeople)
{
    const auto r = reader(chatsOfEveryKind(true));
    const QList<QELMessagesConversation> list = r->getConversationList();
    ASSERT_EQ(titles(list),
              (QStringList{"Ann Ann Lee", "Carl", "Climbing club", "No Participants", "Fay"}));
    EXPECT_EQ(list[0].conversationType(), 1u);
    EXPECT_EQ(list[0].participants().at(0).address(), "7");
    EXPECT_FALSE(list[0].isGroupChat());
    EXPECT_TRUE(list[2].isGroupChat());
    ASSERT_EQ(list[2].participants().size(), 2);
    EXPECT_EQ(list[2].participants().at(0).address(), "4915550100");
    EXPECT_EQ(list[2].participants().at(1).address(), "4915550101");
    EXPECT_EQ(list[2].participants().at(1).name(), "Eli");
}

// Without the session type column, the member-less group keeps its own name "Quiet group". Without
// a contacts store, Ann's chat falls back to its partner name "Ann".
TEST_F(WhatsAppDb, StoresWithoutSessionTypesOrContactsStillList)
{
    const auto older = reader(chatsOfEveryKind(false));
    EXPECT_EQ(titles(older->getConversationList()),
              (QStringList{"Ann Ann Lee", "Carl", "Climbing club", "Quiet group", "Fay"}));
    // The first reader() call left a contacts file in the shared folder, and reader(..., false)
    // does not overwrite it, so it must go first.
    QFile::remove(path("Contacts.sqlite"));
    const auto r = reader(chatsOfEveryKind(true), false);
    EXPECT_EQ(titles(r->getConversationList()),
              (QStringList{"Ann", "Carl", "Climbing club", "No Participants", "Fay"}));
}

// Parts that are equal give one name ("Ann"). Parts that differ are joined with a space ("Ann Ann
// Lee"). A null first name leaves the index alone ("Lee"), and a null index leaves the first name
// followed by a space ("Ann ").
TEST_F(WhatsAppDb, IndexNamesAreJoinedAsTheContactsKeepThem)
{
    struct Case {
        QString first;
        QString index;
        QString name;
    };
    const QList<Case> cases = {{"Ann", "Ann", "Ann"},
                               {"Ann", "Ann Lee", "Ann Ann Lee"},
                               {QString(), "Lee", "Lee"},
                               {"Ann", QString(), "Ann "}};
    // The trace names each case by its expected title, and every case builds its own store with
    // contact number 3.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        WhatsAppDbBuilder db;
        db.chat("partner", 3);
        db.contact(3, c.first, c.index);
        EXPECT_EQ(titles(reader(db)->getConversationList()), QStringList{c.name});
    }
}

// Chats with "@lid" identifiers point at contacts the device keeps without
// a name: such a chat is headed by the name the chat itself holds, never by
// its contact number; a contact with a name on one of its phones still names it.
TEST_F(WhatsAppDb, AContactWithoutANameLeavesTheChatItsOwnName)
{
    // Contact 5 has empty names and contact 6 has only spaces, so both chats keep their own names.
    // Contact 8 has a name, so its chat is titled "Cyrus".
    WhatsAppDbBuilder db;
    db.chat("Ann Lee", 5);
    db.contact(5, QString(), QString());
    db.chat("Bo", 6);
    db.contact(6, QStringLiteral(" "), QStringLiteral(" "));
    db.chat("Cy", 8);
    db.contact(8, QStringLiteral("Cyrus"), QStringLiteral("Cyrus"), 2);
    const QList<QELMessagesConversation> list = reader(db)->getConversationList();
    EXPECT_EQ(titles(list), (QStringList{"Ann Lee", "Bo", "Cyrus"}));
    ASSERT_EQ(list.size(), 3);
    // A chat whose contact has no name is addressed by its chat name, and a named contact's chat
    // by its number ("8").
    EXPECT_EQ(list[0].participants().at(0).address(), "Ann Lee");
    EXPECT_EQ(list[2].participants().at(0).address(), "8");
}

// Messages are inserted out of date order, with every kind of media and placeholder. The undated
// message sorts first, the status message at day + 180 is absent from the result, and each media
// kind becomes one piece or a placeholder text.
TEST_F(WhatsAppDb, MessagesComeInDateOrderWithMediaAndPlaceholders)
{
    WhatsAppDbBuilder db;
    const qint64 chat = db.chat("Carl");
    const qint64 other = db.chat("Other");
    // day is 2024-02-29 23:30 UTC in reference seconds, so day + 300 is 23:35 on the same day.
    const double day = referenceSeconds(utc(2024, 2, 29, 23, 30));
    db.message({chat, false, day + 60, WhatsAppDbBuilder::Image, "4915550102@s.whatsapp.net", "",
                "Media/img.jpg"});
    db.message({chat, true, day, WhatsAppDbBuilder::Text, {}, "first", {}});
    db.message({chat,
                false,
                day + 120,
                WhatsAppDbBuilder::Video,
                "4915550102@s",
                {},
                QVariant(QString())});
    db.message({chat, false, day + 180, WhatsAppDbBuilder::Status, {}, "status", {}});
    db.message({chat, false, day + 240, 4, "4915550102", "a location", {}});
    db.message({chat, false, day + 300, WhatsAppDbBuilder::Audio, {}, {}, "/abs/voice.opus"});
    db.message({chat, false, QVariant(), WhatsAppDbBuilder::Text, {}, "no date", {}});
    db.message({other, false, day, WhatsAppDbBuilder::Text, {}, "elsewhere", {}});
    // A document (type 8) is kept as a file, never left out.
    db.message({other, false, day + 60, 8, {}, "plan", "Media/plan.pdf"});
    const auto r = reader(db);
    // Conversations are listed in the order the chats were built, so index 0 is Carl and index 1
    // is Other.
    const QELMessagesConversation carl = r->getConversationList().at(0);
    const QList<QELMessageDetail> messages =
        r->getMessagesFromConversationWithStartDateAndEndDate(carl, {}, {});
    ASSERT_EQ(texts(messages),
              (QStringList{"no date", "first", "", "Video available but not downloaded.",
                           "a location", ""}));
    EXPECT_FALSE(messages[0].time().isValid());
    EXPECT_EQ(messages[1].time(), utc(2024, 2, 29, 23, 30));
    EXPECT_TRUE(messages[1].isFromMe());
    ASSERT_EQ(messages[2].messagePieces().size(), 1);
    EXPECT_EQ(messages[2].messagePieces()[0].contentType(), "image");
    // A relative media path gains a leading slash ("Media/img.jpg" becomes "/Media/img.jpg"),
    // while the absolute "/abs/voice.opus" is kept as it stands.
    EXPECT_EQ(messages[2].messagePieces()[0].contentLocation(), "/Media/img.jpg");
    EXPECT_EQ(messages[2].messageAddress(), "4915550102");
    // The video with a null media path and the location (type 4) become placeholder error
    // messages. The location placeholder carries no address even though its row has a sender.
    EXPECT_TRUE(messages[3].messageIsErrorMessage());
    EXPECT_TRUE(messages[4].messageIsErrorMessage());
    EXPECT_TRUE(messages[4].messageAddress().isEmpty());
    EXPECT_EQ(messages[5].messagePieces()[0].contentLocation(), "/abs/voice.opus");
    EXPECT_FALSE(messages[5].messageIsErrorMessage());
    // The range counts days; a message without a date is dropped by it.
    EXPECT_EQ(texts(r->getMessagesFromConversationWithStartDateAndEndDate(carl, utc(2024, 2, 29, 1),
                                                                          utc(2024, 2, 29, 2))),
              (QStringList{"first", "", "Video available but not downloaded.", "a location", ""}));
    // Every Carl message with a date falls on February 29 (23:30 to 23:35), so a range of March 1
    // alone matches none of them.
    EXPECT_EQ(r->getMessagesFromConversationWithStartDateAndEndDate(carl, utc(2024, 3, 1),
                                                                    utc(2024, 3, 1))
                  .size(),
              0);
    const QList<QELMessageDetail> elsewhere = r->getMessagesFromConversationWithStartDateAndEndDate(
        r->getConversationList().at(1), {}, {});
    ASSERT_EQ(texts(elsewhere), (QStringList{"elsewhere", "plan"}));
    ASSERT_EQ(elsewhere[1].messagePieces().size(), 1);
    EXPECT_EQ(elsewhere[1].messagePieces()[0].contentType(), "file");
    EXPECT_EQ(elsewhere[1].messagePieces()[0].contentLocation(), "/Media/plan.pdf");
}

TEST_F(WhatsAppDb, MissingOrDamagedFilesGiveNoReaderOrEmptyLists)
{
    // A path with no file gives no reader at all.
    EXPECT_FALSE(QELMessagesWhatsAppDbReader::create(path("none.sqlite"), QString()));
    // The file exists here, so create succeeds on empty bytes, a bare header string or 2048 bytes
    // of noise. What fails is only the opening of the database, and every read then answers empty.
    for (const QByteArray& bytes :
         {QByteArray(), QByteArray("SQLite format 3"), QByteArray(2048, 'q')}) {
        QFile file(path("ChatStorage.sqlite"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        auto r = QELMessagesWhatsAppDbReader::create(path("ChatStorage.sqlite"), path("x"));
        ASSERT_TRUE(r);
        EXPECT_FALSE(r->canOpenDatabase());
        EXPECT_TRUE(r->getConversationList().isEmpty());
        // A conversation that was never listed, given WhatsApp id 1, must also read as empty
        // rather than fail.
        QELMessagesConversation ghost;
        ghost.setConversationId(1, QELMessagesConversation::Source::WhatsApp);
        EXPECT_TRUE(r->getMessagesFromConversationWithStartDateAndEndDate(ghost, {}, {}).isEmpty());
    }
}

// A store with a table taken away or renamed gives every message, each
// picture or a word for it, and says what it lacks; without its chats or
// its messages' table the read fails naming it, never "no chats".
TEST_F(WhatsAppDb, ReshapedStoresGiveEveryMessageOrSayWhy)
{
    // pictures counts image pieces and missing counts pieces flagged as missing records. warning
    // and error are quoted names the reader must report, and a null value means none is expected.
    struct Case {
        const char* name;
        const char* change;
        int pictures; // found
        int missing;  // said to be missing
        const char* warning;
        const char* error;
    };
    const QList<Case> cases = {
        {"as written", nullptr, 1, 0, nullptr, nullptr},
        {"no group members", "DROP TABLE ZWAGROUPMEMBER", 1, 0, "\"ZWAGROUPMEMBER\"", nullptr},
        {"media renamed", "ALTER TABLE ZWAMEDIAITEM RENAME TO ZWAMEDIAITEM_OLD", 0, 1,
         "\"ZWAMEDIAITEM\"", nullptr},
        {"no chats", "DROP TABLE ZWACHATSESSION", 0, 0, nullptr, "\"ZWACHATSESSION\""},
        {"messages renamed", "ALTER TABLE ZWAMESSAGE RENAME TO ZWAMESSAGE_OLD", 0, 0, nullptr,
         "\"ZWAMESSAGE\""},
        {"no text column", "ALTER TABLE ZWAMESSAGE DROP COLUMN ZTEXT", 0, 0, nullptr, "\"ZTEXT\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WhatsAppDbBuilder db;
        const qint64 carl = db.chat("Carl");
        const qint64 group = db.chat("Climbing club", 0, 1);
        db.groupMember(group, "Dee", "4915550100@s.whatsapp.net");
        db.message({carl, false, 700000000, WhatsAppDbBuilder::Text, "1@s.whatsapp.net", "hi", {}});
        db.message({carl,
                    true,
                    700000060,
                    WhatsAppDbBuilder::Image,
                    {},
                    "look",
                    QStringLiteral("Media/1@s.whatsapp.net/a.jpg")});
        db.message({group,
                    false,
                    700000120,
                    WhatsAppDbBuilder::Text,
                    "4915550100@s.whatsapp.net",
                    "up",
                    {}});
        ASSERT_TRUE(db.writeChatStorage(path("ChatStorage.sqlite")));
        // The store is written whole first and then reshaped with raw SQL, so each case differs
        // from the builder's layout by exactly one change.
        if (c.change) {
            QELSQLiteDatabase file = QELSQLiteDatabase::openOrCreate(path("ChatStorage.sqlite"));
            ASSERT_TRUE(file.execute(QString::fromLatin1(c.change)));
        }
        auto r = QELMessagesWhatsAppDbReader::create(path("ChatStorage.sqlite"), QString());
        ASSERT_TRUE(r);
        QString error;
        // The list error is kept first, and each conversation's message error fills it only while
        // it is still empty.
        const QList<QELMessagesConversation> list = r->readConversationList(&error);
        QStringList texts;
        int pictures = 0;
        int missing = 0;
        for (const QELMessagesConversation& conversation : list) {
            QString messagesError;
            for (const QELMessageDetail& message :
                 r->readMessages(conversation, {}, {}, &messagesError)) {
                texts << message.message();
                // No case may turn a message into an error placeholder, not even when the media
                // table is gone and its picture counts as missing.
                EXPECT_FALSE(message.messageIsErrorMessage()) << message.message().toStdString();
                for (const QELMessagePiece& piece : message.messagePieces()) {
                    if (piece.isMissingRecord())
                        ++missing;
                    else if (piece.contentType() == QLatin1String("image"))
                        ++pictures;
                }
            }
            if (error.isEmpty())
                error = messagesError;
        }
        // When a case expects an error, no message text may have come through, and its counts and
        // warnings are not checked.
        if (c.error) {
            EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
            EXPECT_TRUE(texts.isEmpty());
            continue;
        }
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        // Sorting removes the dependence on which chat was read first.
        texts.sort();
        EXPECT_EQ(texts, (QStringList{"hi", "look", "up"}));
        EXPECT_EQ(list.size(), 2);
        EXPECT_EQ(pictures, c.pictures);
        EXPECT_EQ(missing, c.missing);
        const QString warnings = r->warnings().join(QLatin1Char('\n'));
        if (c.warning)
            EXPECT_TRUE(warnings.contains(QLatin1String(c.warning))) << warnings.toStdString();
        else
            EXPECT_TRUE(warnings.isEmpty()) << warnings.toStdString();
    }
    // A contacts database that cannot be read leaves the chats whole, said.
    QFile junk(path("Contacts.sqlite"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(2048, 'j'));
    junk.close();
    auto r =
        QELMessagesWhatsAppDbReader::create(path("ChatStorage.sqlite"), path("Contacts.sqlite"));
    ASSERT_TRUE(r);
    QString error;
    EXPECT_EQ(r->readConversationList(&error).size(), 2) << error.toStdString();
    EXPECT_TRUE(r->warnings().join(QLatin1Char('\n')).contains(QStringLiteral("Contacts.sqlite")))
        << r->warnings().join(QLatin1Char('\n')).toStdString();
}

// Pages of the chat table that point back at one another answer the same
// chats again and again: the list ends, and says the file is damaged rather
// than passing what it read for every chat.
TEST_F(WhatsAppDb, ChatPagesThatRepeatEndTheListWithADamagedFile)
{
    // Four hundred long names spread the chat table over many pages, so repeatRows has pages to
    // point back at one another.
    WhatsAppDbBuilder db;
    for (int i = 1; i <= 400; ++i)
        db.chat(QStringLiteral("Chat %1 with a name long enough to fill pages").arg(i));
    ASSERT_TRUE(db.writeChatStorage(path("ChatStorage.sqlite")));
    ASSERT_TRUE(SQLiteDamage::repeatRows(path("ChatStorage.sqlite"), "ZWACHATSESSION", 4, 6));
    auto r = QELMessagesWhatsAppDbReader::create(path("ChatStorage.sqlite"), QString());
    ASSERT_TRUE(r);
    QString error;
    // The read gives no chats at all rather than the rows it got before noticing the loop, and the
    // error text says the file is damaged.
    EXPECT_TRUE(r->readConversationList(&error).isEmpty());
    EXPECT_TRUE(error.startsWith(QStringLiteral("this database is damaged: ")))
        << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("more rows than the file could hold")));
    // getConversationList, which has no error out parameter, answers empty for the same file.
    EXPECT_TRUE(r->getConversationList().isEmpty());
}

} // namespace
