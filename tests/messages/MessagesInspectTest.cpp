// SPDX-License-Identifier: GPL-3.0-or-later
// `orvane-inspect messages` run as a program over folders of copies.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "AddressBookFixture.h"
#include "MessagesPageSupport.h"
#include "MessagesTestSupport.h"
#include "Plist.h"
#include "QELSQLiteDatabase.h"
#include "QtPrinters.h"
#include "SmsDbBuilder.h"
#include "ToolRun.h"
#include "WhatsAppDbBuilder.h"

using namespace MessagesTest;

namespace {

// Runs the inspect tool at the path the build defines, with LC_ALL=C and TZ=UTC in its
// environment. Every date then prints in UTC, for example "2024-05-01T08:00:00Z", and month names
// print in English, as in "02 May 2024" in a ranged export's file name. The returned ToolRun holds
// the exit code and both output streams.
ToolRun inspect(const QStringList& arguments)
{
    // Dates and month names as the tests expect them.
    return runTool(QStringLiteral(ORVANE_INSPECT_PATH), arguments,
                   {{"LC_ALL", "C"}, {"TZ", "UTC"}});
}

// Each test gets a fresh temporary folder that stands for a device's copy; the tool is pointed at
// this folder and finds its databases in it by file name.
class InspectMessages : public ::testing::Test {
protected:
    // The assertion in SetUp stops the test before any file is written when the temporary folder
    // could not be created.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // Builds the full path of a file inside the test folder; names are ASCII literals, so Latin-1
    // conversion is enough.
    QString file(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir m_dir;
};

TEST_F(InspectMessages, PrintsEveryConversationOfBothDatabases)
{
    AddressBookFixture book;
    // Only this number is put in the address book. The conversation and sender for it therefore
    // print as the contact's name, while the second number below stays a bare address.
    book.phone(book.person(AddressBookFixture::Person::named("Ann", "Lee")), "+15550100123");
    ASSERT_TRUE(book.write(file("AddressBook.sqlitedb")));

    // As a recent system writes it: nanoseconds, texts only archived, the
    // newest message still in the "-wal".
    SmsDbBuilder sms;
    const qint64 ann = sms.handle("+15550100123", "iMessage");
    const qint64 bob = sms.handle("+15550177777");
    const qint64 chat = sms.chat({ann});
    const qint64 group = sms.chat({ann, bob});
    // Dates in this database are nanoseconds: reference seconds times 10^9. Later tests store
    // plain seconds, so both units go through the tool.
    const qint64 ns = 1000000000;
    SmsDbBuilder::ChatMessage hello;
    hello.chat = chat;
    hello.handle = ann;
    // The text is only in the archived attributed body and the plain text column stays empty. The
    // tool must decode the body to print it, emoji included.
    hello.attributedBody = SmsDbBuilder::attributedBody(QStringLiteral("Hallo \U0001F44B"));
    hello.date = referenceSeconds(utc(2024, 5, 1, 8)) * ns;
    hello.service = QStringLiteral("iMessage");
    // The attachment keeps its device path with "~". The expected output takes the last path
    // component as the name and prints the path unchanged.
    hello.attachments = {{"~/Library/SMS/Attachments/0a/IMG_1.HEIC", "image/heic", {}}};
    sms.chatMessage(hello);
    // The reply starts as a copy of the first message. It is marked as sent, its attachment list
    // is cleared and its date is 60 seconds later (60 * ns), so within the chat it sorts after the
    // received message.
    SmsDbBuilder::ChatMessage reply = hello;
    reply.attributedBody = SmsDbBuilder::attributedBody(QStringLiteral("Sent from here"));
    reply.fromMe = true;
    reply.attachments = {};
    reply.date += 60 * ns;
    sms.chatMessage(reply);
    SmsDbBuilder::ChatMessage toAll;
    toAll.chat = group;
    toAll.handle = bob;
    toAll.text = QStringLiteral("to both");
    toAll.date = referenceSeconds(utc(2024, 5, 2, 8)) * ns;
    sms.chatMessage(toAll);
    // Leaves the last chat message, the group message, in the "-wal" file beside sms.db. The
    // group's text is still expected below, so the tool has to read the write-ahead log as well.
    sms.setChatMessagesInWal(1);
    ASSERT_TRUE(sms.write(file("sms.db")));

    WhatsAppDbBuilder whatsApp;
    const qint64 carl = whatsApp.chat("Carl");
    // Fields in order: chat, not from me, date, an image message, the sender's JID, no text and a
    // media path. The sender is expected to print as the part before "@", and the media path gains
    // a leading "/".
    whatsApp.message({carl,
                      false,
                      700000000.0,
                      WhatsAppDbBuilder::Image,
                      "4915550102@s.whatsapp.net",
                      {},
                      "Media/a.jpg"});
    // A second chat with no messages. The assertions expect it to come fourth and to be a group.
    whatsApp.chat("Club", 0, 1);
    ASSERT_TRUE(whatsApp.writeChatStorage(file("ChatStorage.sqlite")));

    const ToolRun run = inspect({QStringLiteral("messages"), m_dir.path()});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonArray conversations = run.json().value("conversations").toArray();
    // Four conversations: the one-to-one and the group from sms.db, then the two chat-storage
    // chats, in that order.
    ASSERT_EQ(conversations.size(), 4) << run.out.toStdString();

    const QJsonObject first = conversations[0].toObject();
    // Ids print as strings. The one-to-one chat was the first chat row created, so its id is "1".
    EXPECT_EQ(first.value("id").toString(), "1");
    EXPECT_EQ(first.value("service").toString(), "iMessage");
    EXPECT_EQ(first.value("title").toString(), "Ann Lee");
    EXPECT_FALSE(first.value("isGroup").toBool());
    EXPECT_EQ(first.value("participants").toArray()[0].toObject().value("address").toString(),
              "+15550100123");
    const QJsonArray messages = first.value("messages").toArray();
    ASSERT_EQ(messages.size(), 2);
    const QJsonObject received = messages[0].toObject();
    EXPECT_EQ(received.value("id").toString(), "1");
    // The stored nanoseconds, converted back from reference time, print as ISO 8601 in UTC.
    EXPECT_EQ(received.value("date").toString(), "2024-05-01T08:00:00Z");
    EXPECT_EQ(received.value("text").toString(), QStringLiteral("Hallo \U0001F44B"));
    EXPECT_EQ(received.value("sender").toString(), "Ann Lee");
    EXPECT_FALSE(received.value("fromMe").toBool());
    const QJsonObject attachment = received.value("attachments").toArray()[0].toObject();
    EXPECT_EQ(attachment.value("name").toString(), "IMG_1.HEIC");
    EXPECT_EQ(attachment.value("mimeType").toString(), "image/heic");
    EXPECT_EQ(attachment.value("path").toString(), "~/Library/SMS/Attachments/0a/IMG_1.HEIC");
    // A message sent from the device has a null sender rather than the owner's name.
    EXPECT_TRUE(messages[1].toObject().value("sender").isNull());
    EXPECT_TRUE(messages[1].toObject().value("fromMe").toBool());

    const QJsonObject both = conversations[1].toObject();
    // With no stored name, the group title joins its participants' names or addresses with ", " in
    // the order the chat was given its handles.
    EXPECT_EQ(both.value("title").toString(), "Ann Lee, +15550177777");
    EXPECT_TRUE(both.value("isGroup").toBool());
    EXPECT_EQ(both.value("messages").toArray()[0].toObject().value("text").toString(), "to both");
    EXPECT_EQ(both.value("messages").toArray()[0].toObject().value("sender").toString(),
              "+15550177777");

    const QJsonObject whatsAppChat = conversations[2].toObject();
    EXPECT_EQ(whatsAppChat.value("service").toString(), "WhatsApp");
    EXPECT_EQ(whatsAppChat.value("title").toString(), "Carl");
    EXPECT_FALSE(whatsAppChat.value("isGroup").toBool());
    const QJsonObject picture = whatsAppChat.value("messages").toArray()[0].toObject();
    EXPECT_EQ(picture.value("sender").toString(), "4915550102");
    EXPECT_EQ(picture.value("attachments").toArray()[0].toObject().value("path").toString(),
              "/Media/a.jpg");
    EXPECT_TRUE(conversations[3].toObject().value("isGroup").toBool());

    // An export beside it (its messages then come from the export's read when
    // it read them all) prints the same document, byte for byte.
    const QList<QStringList> exports = {
        {"--export", "whole"},
        {"--export", "ranged", "--from", "2024-05-02", "--to", "2024-05-02"},
    };
    // The loop takes the arguments by value because the export folder name in slot 1 is replaced
    // by a path inside the test folder before the run.
    for (QStringList arguments : exports) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        arguments[1] = m_dir.filePath(arguments[1]);
        const ToolRun exported =
            inspect(QStringList{QStringLiteral("messages"), m_dir.path()} + arguments);
        ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
        // Standard output must match the run without export byte for byte, including the ranged
        // export: a range limits only the pages written, not the printed document.
        EXPECT_EQ(exported.out, run.out);
        // A non-empty export folder shows that pages were written.
        EXPECT_FALSE(QDir(arguments[1]).isEmpty());
    }
}

// More conversations than the tool prepares at once, a group among them:
// the document printed beside an export, from the export's reads, is the
// one printed without it, byte for byte.
TEST_F(InspectMessages, ManyConversationsPrintTheSameDocumentBesideAnExport)
{
    // 75 handles, each with a distinct number made from 1000 + i.
    SmsDbBuilder sms;
    QList<qint64> handles;
    for (int i = 0; i < 75; ++i)
        handles << sms.handle(QStringLiteral("+1555020%1").arg(1000 + i));
    QList<qint64> chats;
    for (int i = 0; i < 75; ++i)
        chats << (i == 40 ? sms.chat({handles[i], handles[i + 1]}) : sms.chat({handles[i]}));
    for (int i = 0; i < 400; ++i) {
        SmsDbBuilder::ChatMessage message;
        // Because 7 and 75 share no factor, (i * 7) % 75 visits every chat. The 400 messages give
        // each chat 5 or 6 messages (400 = 5 × 75 + 25); for example i = 11 gives 77 % 75 = 2.
        message.chat = chats[(i * 7) % 75];
        message.handle = handles[(i * 7) % 75];
        // Every third message is sent from the device. Even-numbered messages use the plain text
        // column with characters that need escaping, and odd ones use archived bodies only, so
        // both read paths are mixed in one conversation.
        message.fromMe = i % 3 == 0;
        if (i % 2 == 0)
            message.text = QStringLiteral("Message %1 <of> \"many\"").arg(i);
        else
            message.attributedBody =
                SmsDbBuilder::attributedBody(QStringLiteral("Archived %1").arg(i));
        // This date is plain seconds, not nanoseconds, and messages are 97 seconds apart, so the
        // order by date follows i.
        message.date = referenceSeconds(utc(2024, 5, 1, 8)) + i * 97;
        sms.chatMessage(message);
    }
    ASSERT_TRUE(sms.write(file("sms.db")));
    const ToolRun alone = inspect({QStringLiteral("messages"), m_dir.path()});
    ASSERT_EQ(alone.exitCode, 0) << alone.err.toStdString();
    ASSERT_EQ(alone.json().value("conversations").toArray().size(), 75);
    const ToolRun exported = inspect({QStringLiteral("messages"), m_dir.path(),
                                      QStringLiteral("--export"), m_dir.filePath("pages")});
    ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    EXPECT_EQ(exported.out, alone.out);
    // An export writes one page per conversation and nothing else here, since no message has an
    // attachment.
    EXPECT_EQ(QDir(m_dir.filePath("pages")).entryList(QDir::Files).size(), 75);
}

// One person the device wrote two ways, read in the region of the device's
// global preferences: one conversation, every message hers.
TEST_F(InspectMessages, OneNumberWrittenTwoWaysIsOneConversationInTheDevicesRegion)
{
    // Runs once per region; each case keeps one number in international form and in the form
    // dialled at home.
    for (const NumberSpellings& number : oneNumberWrittenTwoWays()) {
        SCOPED_TRACE(number.region);
        AddressBookFixture book;
        book.phone(book.person(AddressBookFixture::Person::named("Alice", "Moreau")),
                   number.international);
        ASSERT_TRUE(book.write(file("AddressBook.sqlitedb")));
        // The global preferences name the device's locale. The tool has to read the region from it
        // to match the national spelling to the international one in the address book.
        ASSERT_TRUE(Plist::writeFile(
            file(".GlobalPreferences.plist"),
            QVariantMap{{QStringLiteral("AppleLocale"), QString::fromLatin1(number.locale)}}));
        SmsDbBuilder sms;
        // Two handles and two chats exist for the one person, one per spelling.
        const QList<qint64> handles{sms.handle(number.international), sms.handle(number.national)};
        const QList<qint64> chats{sms.chat({handles[0]}), sms.chat({handles[1]})};
        // Five messages from one spelling, one from the other.
        const QStringList said{"first", "second", "third", "fourth", "fifth", "sixth"};
        for (qsizetype i = 0; i < said.size(); ++i) {
            SmsDbBuilder::ChatMessage message;
            // The first five messages come through the international handle and the sixth through
            // the national one.
            message.handle = handles[i < 5 ? 0 : 1];
            message.chat = chats[i < 5 ? 0 : 1];
            message.text = said[i];
            // Hours 8 to 13 on one day, in nanoseconds, so the merged conversation keeps the said
            // order.
            message.date = referenceSeconds(utc(2024, 5, 2, 8 + int(i))) * 1000000000;
            sms.chatMessage(message);
        }
        ASSERT_TRUE(sms.write(file("sms.db")));
        const ToolRun run = inspect({QStringLiteral("messages"), m_dir.path()});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QJsonArray conversations = run.json().value("conversations").toArray();
        // The two chats must merge into one conversation titled with the contact's name, with all
        // six messages attributed to her. The folder is reused, and each case overwrites the three
        // files.
        ASSERT_EQ(conversations.size(), 1) << run.out.toStdString();
        const QJsonObject alice = conversations[0].toObject();
        EXPECT_EQ(alice.value("title").toString(), "Alice Moreau");
        const QJsonArray messages = alice.value("messages").toArray();
        ASSERT_EQ(messages.size(), 6);
        for (const QJsonValue& message : messages)
            EXPECT_EQ(message.toObject().value("sender").toString(), "Alice Moreau");
    }
}

TEST_F(InspectMessages, RefusesAFolderWithoutReadableMessages)
{
    // A folder with no database at all fails with exit code 2.
    EXPECT_EQ(inspect({QStringLiteral("messages"), m_dir.path()}).exitCode, 2);
    QFile junk(file("sms.db"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // A thousand bytes that are not an SQLite file also fail with 2, and the error must name the
    // file.
    junk.write(QByteArray(1000, 'j'));
    junk.close();
    const ToolRun run = inspect({QStringLiteral("messages"), m_dir.path()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains("sms.db")) << run.err.toStdString();
    // A readable but empty database is an empty list, not a failure.
    ASSERT_TRUE(SmsDbBuilder().write(file("sms.db")));
    const ToolRun empty = inspect({QStringLiteral("messages"), m_dir.path()});
    EXPECT_EQ(empty.exitCode, 0) << empty.err.toStdString();
    EXPECT_TRUE(empty.json().value("conversations").toArray().isEmpty());
}

// A file that lacks a column its messages cannot be read without ends the
// run with the column named and a failing exit, never an empty list; one
// that lacks a table they can be shown without prints them with a warning.
TEST_F(InspectMessages, AReshapedDatabaseFailsNamingWhatItLacksOrWarns)
{
    // Each case holds the SQL change made after writing, the expected exit code, a text expected
    // in the error output and the expected number of conversations when the run succeeds.
    struct Case {
        const char* name;
        const char* change;
        int exitCode;
        const char* says;
        int conversations;
    };
    // Dropping the date column is fatal. Dropping the chat or handle table only warns, and the
    // single conversation still prints.
    const QList<Case> cases = {
        {"no date column", "ALTER TABLE message DROP COLUMN date", 2, "no column \"date\"", 0},
        {"no chat table", "DROP TABLE chat", 0, "warning: sms.db has no table \"chat\"", 1},
        {"no handle table", "DROP TABLE handle", 0, "warning: sms.db has no table \"handle\"", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmsDbBuilder sms;
        const qint64 bob = sms.handle("+15550177777");
        SmsDbBuilder::ChatMessage hi;
        hi.chat = sms.chat({bob});
        hi.handle = bob;
        hi.text = QStringLiteral("hi");
        hi.date = referenceSeconds(utc(2024, 5, 2, 8)) * 1000000000;
        sms.chatMessage(hi);
        ASSERT_TRUE(sms.write(file("sms.db")));
        {
            QELSQLiteDatabase db = QELSQLiteDatabase::openOrCreate(file("sms.db"));
            ASSERT_TRUE(db.execute(QString::fromLatin1(c.change)));
        }
        const ToolRun run = inspect({QStringLiteral("messages"), m_dir.path()});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String(c.says))) << run.err.toStdString();
        // A failing run prints no document, so there is nothing further to check.
        if (c.exitCode != 0)
            continue;
        const QJsonArray conversations = run.json().value("conversations").toArray();
        ASSERT_EQ(conversations.size(), c.conversations);
        // at(0) relies on the count just asserted; the one message must survive the missing table.
        EXPECT_EQ(conversations.at(0).toObject().value("messages").toArray().size(), 1);
    }
}

// The SMS preferences file is damaged in three ways. Each run still succeeds with the one
// conversation and prints a warning that names the file.
TEST_F(InspectMessages, ADamagedPreferencesFileIsNamedAndTheMessagesStillCome)
{
    SmsDbBuilder sms;
    const qint64 bob = sms.handle("+15550177777");
    SmsDbBuilder::ChatMessage hi;
    hi.chat = sms.chat({bob});
    hi.handle = bob;
    hi.text = QStringLiteral("hi");
    hi.date = referenceSeconds(utc(2024, 5, 2, 8)) * 1000000000;
    sms.chatMessage(hi);
    ASSERT_TRUE(sms.write(file("sms.db")));
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* says;
    };
    // An empty file, a cut-off start and filler bytes. None of them can be parsed.
    const QList<Case> cases = {
        {"empty", QByteArray(), "com.apple.MobileSMS.plist"},
        {"truncated", QByteArray("bplist00\xd1\x01", 10), "com.apple.MobileSMS.plist"},
        {"garbage", QByteArray(300, '\x7f'), "com.apple.MobileSMS.plist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile plist(file("com.apple.MobileSMS.plist"));
        // Truncate makes each case replace the previous case's bytes in full.
        ASSERT_TRUE(plist.open(QIODevice::WriteOnly | QIODevice::Truncate));
        plist.write(c.bytes);
        plist.close();
        const ToolRun run = inspect({QStringLiteral("messages"), m_dir.path()});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.json().value("conversations").toArray().size(), 1);
        EXPECT_TRUE(run.err.contains("orvane-inspect: warning: ")) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.says)) << run.err.toStdString();
    }
}

TEST_F(InspectMessages, ExportWritesTheCopysPagesWithTheirAttachments)
{
    SmsDbBuilder sms;
    const qint64 ann = sms.handle("+15550100123");
    const qint64 chat = sms.chat({ann});
    SmsDbBuilder::ChatMessage first;
    first.chat = chat;
    first.handle = ann;
    first.text = QStringLiteral("first <day>");
    first.date = referenceSeconds(utc(2024, 5, 1, 8));
    first.attachments = {{"~/Library/SMS/Attachments/ab/IMG_1.JPG", "image/jpeg", {}}};
    sms.chatMessage(first);
    SmsDbBuilder::ChatMessage second = first;
    second.text = QStringLiteral("second day");
    second.date = referenceSeconds(utc(2024, 5, 2, 8));
    second.attachments = {};
    sms.chatMessage(second);
    ASSERT_TRUE(sms.write(file("sms.db")));
    // Attachments by their device path below the folder.
    ASSERT_TRUE(QDir().mkpath(file("Library/SMS/Attachments/ab")));
    QFile picture(file("Library/SMS/Attachments/ab/IMG_1.JPG"));
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    picture.write("not really a picture");
    picture.close();

    QTemporaryDir out;
    const ToolRun run =
        inspect({QStringLiteral("messages"), m_dir.path(), QStringLiteral("--export"), out.path()});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.json().value("conversations").toArray().size(), 1);
    // Without an address book the page is named by the number. The attachment is copied flat
    // beside it, keeping only its file name.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files, QDir::Name),
              (QStringList{"+15550100123.html", "IMG_1.JPG"}));
    const QString page = readPage(out.filePath(QStringLiteral("+15550100123.html")));
    // The message text is HTML-escaped on the page.
    EXPECT_TRUE(page.contains(QStringLiteral("first &lt;day&gt;")));
    // The copied picture is referenced by its bare file name, relative to the page.
    EXPECT_TRUE(page.contains(QStringLiteral("<img src='IMG_1.JPG'")));
    EXPECT_TRUE(page.contains(QStringLiteral("<small>")));

    QTemporaryDir ranged;
    const ToolRun day =
        inspect({QStringLiteral("messages"), m_dir.path(), QStringLiteral("--export"),
                 ranged.path(), QStringLiteral("--from"), QStringLiteral("2024-05-02"),
                 QStringLiteral("--to"), QStringLiteral("2024-05-02")});
    ASSERT_EQ(day.exitCode, 0) << day.err.toStdString();
    // A ranged export names its page after the address plus "(dd MMM yyyy - dd MMM yyyy)". The
    // English month comes from LC_ALL=C.
    const QString dated =
        ranged.filePath(QStringLiteral("+15550100123 (02 May 2024 - 02 May 2024).html"));
    ASSERT_TRUE(QFileInfo::exists(dated))
        << QDir(ranged.path()).entryList().join(',').toStdString();
    EXPECT_TRUE(readPage(dated).contains(QStringLiteral("second day")));
    // Only the second day's message falls in the range, so the first day's text is absent.
    EXPECT_FALSE(readPage(dated).contains(QStringLiteral("first")));
}

TEST_F(InspectMessages, ExportRefusesARangeItCannotUse)
{
    ASSERT_TRUE(SmsDbBuilder().write(file("sms.db")));
    QTemporaryDir out;
    const QString folder = m_dir.path();
    // A --from without --to, a month of 13, a From after the To, and a range without --export.
    const QList<QStringList> refused = {
        {"messages", folder, "--export", out.path(), "--from", "2024-05-02"},
        {"messages", folder, "--export", out.path(), "--from", "2024-13-02", "--to", "2024-05-02"},
        {"messages", folder, "--export", out.path(), "--from", "2024-05-03", "--to", "2024-05-02"},
        {"messages", folder, "--from", "2024-05-02", "--to", "2024-05-02"},
    };
    for (const QStringList& arguments : refused) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const ToolRun run = inspect(arguments);
        EXPECT_EQ(run.exitCode, 2);
        // Each refusal exits with 2 and prints nothing to standard output, not even part of a
        // document.
        EXPECT_TRUE(run.out.isEmpty());
    }
}

} // namespace
