// SPDX-License-Identifier: GPL-3.0-or-later
// Reads a generated sms.db of messages in 500 conversations (one in ten with
// an attachment, half with their text only archived in attributedBody), its
// participants named from an address book of 2,000 people, as the messages
// view's load and a copy of everything do: the list once, then every
// conversation's messages. Prints the seconds and messages/s. Then the copy
// job exports every conversation as an HTML page, and export_pages.py beside
// this file writes the same escaped pages from the same sms.db with Python's
// sqlite3, for a side-by-side figure. Without a count the sizes are 1,000,
// 10,000 and 100,000 messages.
//   bench_messages [MESSAGES] [--keep FOLDER]
#include <chrono>
#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>

#include "AddressBookFixture.h"
#include "PlainScript.h"
#include "QELCopyDelegate.h"
#include "QELCopyMessages.h"
#include "QELMessagesDbReader.h"
#include "SmsDbBuilder.h"

namespace {

constexpr int kConversations = 500;
constexpr int kContacts = 2000;

// Builds a phone number from an index, e.g. i = 42 gives "+15551000042"; the same index always
// yields the same string, so the handles below match address book phones.
QString number(int i) { return QStringLiteral("+1555%1").arg(1000000 + i); }

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Copy delegate that only ends the wait: when the job reports all items copied it quits the loop
// that the export step blocks on.
class Done : public QELCopyDelegate {
public:
    void OnItemCopyBeginEvent(const QELCopyItemBeginEventArgs&) override {}
    void OnItemCopyEndEvent(const QELCopyItemEndEventArgs&) override {}
    void OnAllItemsCopiedEventWithType(int) override { loop.quit(); }
    QEventLoop loop;
};

// Walks the folder and its subfolders, summing file sizes and counting the files through the
// pointer, which must not be null; a folder with no files gives 0 bytes and 0 files.
qint64 bytesBelow(const QString& folder, int* files)
{
    qint64 bytes = 0;
    *files = 0;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        bytes += it.nextFileInfo().size();
        ++*files;
    }
    return bytes;
}

// Runs one size in a fresh folder: builds the fixtures, times the reader and the export, runs the
// script on the same sms.db, and returns true only if every message was read with text, one page
// exists per conversation that has messages, and the script reported a non-negative time.
bool runSize(const QString& work, int messageCount)
{
    // Clears any earlier run's folder so that leftover pages do not enter the file and byte
    // counts.
    QDir(work).removeRecursively();
    QDir().mkpath(work);
    const QDir dir(work);
    const QString sms = dir.filePath(QStringLiteral("sms.db"));
    const QString book = dir.filePath(QStringLiteral("AddressBook.sqlitedb"));

    const auto built = std::chrono::steady_clock::now();
    AddressBookFixture contacts;
    for (int i = 0; i < kContacts; ++i) {
        const qint64 person = contacts.person(AddressBookFixture::Person::named(
            QStringLiteral("First%1").arg(i), QStringLiteral("Last%1").arg(i)));
        contacts.phone(person, number(i));
    }
    SmsDbBuilder db;
    QList<qint64> chats;
    QList<qint64> handles;
    // Conversation c has one handle, number(c * 3); its highest index is 1,497, which is below
    // kContacts, so every handle is in the address book.
    for (int c = 0; c < kConversations; ++c) {
        handles << db.handle(number(c * 3));
        chats << db.chat({handles.last()});
    }
    // Messages are dealt out round robin: message i goes to conversation i % 500, so with 1,000
    // messages each conversation holds two.
    for (int i = 0; i < messageCount; ++i) {
        SmsDbBuilder::ChatMessage message;
        message.chat = chats[i % kConversations];
        message.handle = handles[i % kConversations];
        const QString text = QStringLiteral("Message %1 of a made-up conversation").arg(i);
        // Only even messages get a text column; odd ones have just attributedBody, so the reader
        // must recover their text from it or they count as empty.
        if (i % 2 == 0)
            message.text = text;
        message.attributedBody = SmsDbBuilder::attributedBody(text);
        message.date = 700000000 + i;
        message.fromMe = i % 3 == 0;
        if (i % 10 == 0)
            message.attachments = {{QStringLiteral("~/Library/SMS/Attachments/%1.jpg").arg(i),
                                    QStringLiteral("image/jpeg")}};
        db.chatMessage(message);
    }
    QString error;
    // The || stops early, so if the address book fails to write, sms.db is not written and this
    // size fails.
    if (!contacts.write(book, &error) || !db.write(sms, &error)) {
        std::fprintf(stderr, "fixture: %s\n", qPrintable(error));
        return false;
    }
    std::printf("fixture: %d messages, %d conversations, %d contacts, built in %.2f s\n",
                messageCount, kConversations, kContacts, secondsSince(built));

    // The timing includes opening the reader and loadMessages, not only the list and the reads.
    const auto start = std::chrono::steady_clock::now();
    QELMessagesDbReader reader(sms, book, QString());
    reader.loadMessages();
    const QList<QELMessagesConversation> list = reader.getConversationList();
    const double listed = secondsSince(start);
    qsizetype read = 0;
    qsizetype empty = 0;
    for (const QELMessagesConversation& conversation : list) {
        for (const QELMessageDetail& message :
             reader.getMessagesFromConversationWithStartDateAndEndDate(conversation, {}, {})) {
            ++read;
            empty += message.message().isEmpty() ? 1 : 0;
        }
    }
    const double total = secondsSince(start);
    std::printf("list: %lld conversations in %.3f s\n", qlonglong(list.size()), listed);
    std::printf("list and read all: %lld messages (%lld without text) in %.3f s, %.0f messages/s\n",
                qlonglong(read), qlonglong(empty), total, double(read) / total);

    // The copy of every conversation as a page, as the copy job runs it.
    const QString pages = dir.filePath(QStringLiteral("pages"));
    QDir().mkpath(pages);
    // A second reader, separate from the timed one, held in a shared pointer for the copy job.
    auto shared = std::make_shared<QELMessagesDbReader>(sms, book, QString());
    shared->loadMessages();
    QVariantList items;
    for (const QELMessagesConversation& conversation : shared->getConversationList())
        items << QVariant::fromValue(conversation);
    Done delegate;
    QELCopyMessages job;
    job.setDelegate(&delegate);
    job.setReaders({shared});
    job.setBaseCopyPath(pages);
    job.setItemQueue(items);
    const auto exportStart = std::chrono::steady_clock::now();
    job.startCopy();
    // startCopy does not wait; this loop runs until Done quits it, so the time below covers the
    // whole job.
    delegate.loop.exec();
    const double exported = secondsSince(exportStart);
    int files = 0;
    const qint64 bytes = bytesBelow(pages, &files);
    std::printf("export: %d pages (%.1f MB) of %d messages in %.3f s, %.0f messages/s\n", files,
                double(bytes) / 1e6, messageCount, exported, messageCount / exported);

    // The same pages by a plain script.
    const QString script = QStringLiteral(ORVANE_BENCH_DIR "/export_pages.py");
    const QString scriptPages = dir.filePath(QStringLiteral("script-pages"));
    const double scripted = PlainScript::pythonSecondsOf(script, {sms, scriptPages});
    int scriptFiles = 0;
    const qint64 scriptBytes = bytesBelow(scriptPages, &scriptFiles);
    std::printf("script: %d pages (%.1f MB) in %.3f s\n", scriptFiles, double(scriptBytes) / 1e6,
                scripted);
    PlainScript::printRow("messages -> HTML, messages", messageCount, exported, scripted, 1.5);
    // With fewer messages than conversations only messageCount conversations have any, hence qMin;
    // e.g. 1,000 messages expect 500 pages.
    return read == messageCount && empty == 0 && files == qMin(kConversations, messageCount)
        && scripted >= 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Turns off the orvane warning category so that log lines do not mix with the printed figures.
    QLoggingCategory::setFilterRules(QStringLiteral("orvane.warning=false"));
    // Holds each size's work folders; the folder is removed when home goes out of scope at the end
    // of main.
    QTemporaryDir home;
    const bool fine = PlainScript::runScales(
        PlainScript::scaleArguments(argc, argv), {1000, 10000, 100000}, home.path(),
        [](const QString& work, int size) { return runSize(work, size); });
    // Exit code 1 if any size's checks failed.
    return fine ? 0 : 1;
}
