// SPDX-License-Identifier: GPL-3.0-or-later
// `orvane-inspect messages (FOLDER | --backup UDID)`: every conversation of
// sms.db (with the address book and the messages preferences that name its
// people) and of WhatsApp's ChatStorage.sqlite (with its Contacts.sqlite),
// with every message the readers give, as the messages view reads them;
// `--export DIR [--from yyyy-MM-dd --to yyyy-MM-dd]` writes each
// conversation's page into DIR as the view's copy does, attachments beside.
#include <mutex>
#include <optional>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

#include "BackupFileSource.h"
#include "InspectExport.h"
#include "InspectJson.h"
#include "InspectJsonRecord.h"
#include "InspectJsonStream.h"
#include "InspectSubcommand.h"
#include "ParallelFor.h"
#include "QELCopyMessages.h"
#include "QELMessagesDbReader.h"
#include "QELMessagesWhatsAppDbReader.h"

namespace {

using InspectJson::text;

QString serviceOf(const QELMessagesConversation& conversation,
                  const QList<QELMessageDetail>& messages)
{
    if (conversation.conversationType() == 1)
        return QStringLiteral("WhatsApp");
    if (conversation.isIMessage())
        return QStringLiteral("iMessage");
    for (const QELMessageDetail& message : messages) {
        if (message.isMadrid().value_or(false))
            return QStringLiteral("iMessage");
    }
    return QStringLiteral("SMS");
}

// Null for a message of the device's owner or without an address.
QString senderOf(const QELMessagesConversation& conversation, const QELMessageDetail& message)
{
    if (message.isFromMe())
        return QString();
    const QString address = message.messageAddress();
    const QELMessageParticipant* participant = conversation.participantForAddress(address);
    if (participant && !participant->name().isEmpty())
        return participant->name();
    return address.isEmpty() ? QString() : address;
}

// One message, its members in key order.
QByteArray messageJson(const QELMessagesConversation& conversation, const QELMessageDetail& message,
                       int depth)
{
    InspectJsonRecord json(depth);
    json.beginObject();
    json.beginArray("attachments");
    for (const QELMessagePiece& piece : message.messagePieces()) {
        if (piece.isText())
            continue;
        json.beginObject();
        json.text("mimeType", piece.contentType());
        json.text("name",
                  piece.contentLocation().isNull()
                      ? QString()
                      : piece.contentLocation().section(QLatin1Char('/'), -1));
        json.text("path", piece.contentLocation());
        json.end();
    }
    json.end();
    json.date("date", message.time());
    json.flag("fromMe", message.isFromMe());
    json.id("id", message.rowId());
    json.text("sender", senderOf(conversation, message));
    json.text("text", message.message());
    json.end();
    return json.bytes();
}

// Stands in for a reader during the export and keeps what the export read
// of each conversation when it read all of it, so the JSON after it prints
// those messages rather than reading every conversation a second time. A
// read over a range, or one that failed, is not kept: the JSON then reads.
class KeptReads : public QELMessagesDBReaderProtocol {
public:
    explicit KeptReads(std::shared_ptr<QELMessagesDBReaderProtocol> reader)
        : m_reader(std::move(reader))
    {
    }

    bool loadMessages() override { return m_reader->loadMessages(); }
    QList<QELMessagesConversation> getConversationList() override
    {
        return m_reader->getConversationList();
    }
    QList<QELMessageDetail> getMessagesFromConversationWithStartDateAndEndDate(
        const QELMessagesConversation& conversation, const QDateTime& startDate,
        const QDateTime& endDate) override
    {
        QString error;
        return readMessages(conversation, startDate, endDate, &error);
    }
    QList<QELMessagesConversation> readConversationList(QString* error) override
    {
        return m_reader->readConversationList(error);
    }
    QList<QELMessageDetail> readMessages(const QELMessagesConversation& conversation,
                                         const QDateTime& startDate, const QDateTime& endDate,
                                         QString* error) override
    {
        QString why;
        QELMessagesConversation own = conversation;
        own.setConversationDBReader(m_reader.get());
        QList<QELMessageDetail> messages = m_reader->readMessages(own, startDate, endDate, &why);
        if (error)
            *error = why;
        if (why.isEmpty() && !startDate.isValid() && !endDate.isValid()) {
            std::lock_guard lock(m_mutex);
            m_kept[conversation.conversationId()].append(messages);
        }
        return messages;
    }

    // The messages the export read of this conversation, handed over once
    // (conversations that share an id in the order they were read); none
    // when it did not read all of them.
    std::optional<QList<QELMessageDetail>> take(const QELMessagesConversation& conversation)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_kept.find(conversation.conversationId());
        if (it == m_kept.end() || it->isEmpty())
            return std::nullopt;
        return it->takeFirst();
    }

private:
    std::shared_ptr<QELMessagesDBReaderProtocol> m_reader;
    std::mutex m_mutex;
    QHash<qint64, QList<QList<QELMessageDetail>>> m_kept;
};

// What the export read of a conversation, with each message's record
// already written at `depth`; no messages when the export did not read
// them all.
struct Prepared {
    std::optional<QList<QELMessageDetail>> messages;
    QList<QByteArray> records;
    int depth = -1;
};

// The records of a few conversations at a time are written on a few
// threads (each is its message's alone), then printed in order: the
// document is the same, and it is never held whole.
constexpr qsizetype kPreparedConversations = 32;
constexpr int kRecordThreads = 4;

void prepare(std::vector<Prepared>& prepared, const QList<QELMessagesConversation>& conversations,
             qsizetype first, int depth)
{
    parallelFor(prepared.size(), kRecordThreads, [&](size_t i) {
        Prepared& one = prepared[i];
        if (!one.messages)
            return true;
        const QELMessagesConversation& conversation = conversations.at(first + qsizetype(i));
        one.records.reserve(one.messages->size());
        for (const QELMessageDetail& message : std::as_const(*one.messages))
            one.records.append(messageJson(conversation, message, depth));
        one.depth = depth;
        return true;
    });
}

// Writes one conversation with its messages, message by message; false
// (and `error` says why) when its messages could not be read.
bool printConversation(InspectJsonStream& out, QELMessagesDBReaderProtocol& reader,
                       Prepared prepared, const QELMessagesConversation& conversation,
                       QString* error)
{
    std::optional<QList<QELMessageDetail>> read = std::move(prepared.messages);
    if (!read) {
        read = reader.readMessages(conversation, {}, {}, error);
        if (!error->isEmpty())
            return false;
    }
    const QList<QELMessageDetail> messages = std::move(*read);
    QJsonArray participants;
    for (const QELMessageParticipant& participant : conversation.participants()) {
        QJsonObject json;
        json.insert(QStringLiteral("address"), text(participant.address()));
        json.insert(QStringLiteral("name"), text(participant.name()));
        participants.append(json);
    }
    out.beginObject();
    out.member(QStringLiteral("id"), InspectJson::id(conversation.conversationId()));
    out.member(QStringLiteral("isGroup"),
               conversation.conversationType() == 1 ? conversation.isGroupChat()
                                                    : conversation.participants().size() > 1);
    out.beginArray(QStringLiteral("messages"));
    if (prepared.depth == out.depth() && prepared.records.size() == messages.size()) {
        for (const QByteArray& record : std::as_const(prepared.records))
            out.valueText(record);
    } else {
        for (const QELMessageDetail& message : messages)
            out.valueText(messageJson(conversation, message, out.depth()));
    }
    out.end();
    out.member(QStringLiteral("participants"), participants);
    out.member(QStringLiteral("service"), serviceOf(conversation, messages));
    out.member(QStringLiteral("title"), text(conversation.title()));
    out.end();
    return true;
}

QString fromOption() { return QStringLiteral("from"); }
QString toOption() { return QStringLiteral("to"); }

// Runs the view's copy over every conversation; the exit code of the export
// (InspectExport::ended).
int exportConversations(const QVariantList& conversations,
                        const QList<std::shared_ptr<QELMessagesDBReaderProtocol>>& readers,
                        BackupFileSource& source, const QString& folder, const QDateTime& from,
                        const QDateTime& to)
{
    QELCopyMessages job;
    // The request's source outlives the job.
    job.setDeviceBackup(std::shared_ptr<BackupFileSource>(&source, [](BackupFileSource*) {}));
    job.setReaders(readers);
    job.setStartDate(from);
    job.setEndDate(to);
    job.setBaseCopyPath(QDir(folder).absolutePath());
    job.setItemQueue(conversations);
    const int ended =
        InspectExport::ended(InspectExport::run(job), QStringLiteral("the conversations"), folder);
    // Pages written without attachments the backup may well hold are no
    // finished export.
    if (ended == InspectSubcommands::kSucceeded && !job.attachmentFailure().isEmpty())
        return InspectSubcommands::failLookup(QStringLiteral("the attachments"),
                                              job.attachmentFailure());
    return ended;
}

// A day of --from or --to; invalid when the text is not yyyy-MM-dd.
QDate dayOption(const InspectRequest& request, const QString& option)
{
    return QDate::fromString(request.parser.value(option), QStringLiteral("yyyy-MM-dd"));
}

int inspectMessages(const InspectRequest& request)
{
    QDateTime from;
    QDateTime to;
    const bool hasFrom = request.parser.isSet(fromOption());
    const bool hasTo = request.parser.isSet(toOption());
    if (hasFrom || hasTo) {
        if (request.exportFolder.isNull())
            return InspectSubcommands::fail(QStringLiteral("--from and --to go with --export"));
        if (hasFrom != hasTo)
            return InspectSubcommands::fail(
                QStringLiteral("give both --from and --to, or neither"));
        const QDate first = dayOption(request, fromOption());
        const QDate last = dayOption(request, toOption());
        if (!first.isValid() || !last.isValid())
            return InspectSubcommands::fail(
                QStringLiteral("--from and --to take days as yyyy-MM-dd"));
        if (first > last)
            return InspectSubcommands::fail(QStringLiteral("--from comes after --to"));
        // The readers compare calendar days in local time.
        from = first.startOfDay();
        to = last.startOfDay();
    }

    QStringList problems;
    // The exit code the readers' warnings call for (InspectSubcommands::warn).
    int warned = InspectSubcommands::kSucceeded;
    bool anyRead = false;

    // The conversation lists come first, so the export is made, and every
    // failure to open or list is told, before any JSON is printed.
    struct Source {
        std::shared_ptr<QELMessagesDBReaderProtocol> reader;
        QString name;
        QList<QELMessagesConversation> conversations;
        std::shared_ptr<KeptReads> kept;
    };
    QList<Source> sources;
    QVariantList queue;
    QList<std::shared_ptr<QELMessagesDBReaderProtocol>> readers;
    std::shared_ptr<QELMessagesDbReader> sms = QELMessagesDbReader::makeReader(request.source);
    QString error;
    // What could not be had is no "none": the listing would leave it out unsaid.
    if (!sms && !request.source.lookupFailure().isEmpty())
        return InspectSubcommands::failLookup(QStringLiteral("sms.db"),
                                              request.source.lookupFailure());
    if (!sms) {
        problems << QStringLiteral("no sms.db");
    } else if (!sms->loadMessages() || !sms->canOpenDatabase(&error)) {
        problems << QStringLiteral("sms.db could not be read: %1").arg(error);
    } else {
        anyRead = true;
        readers << sms;
        sources.append({sms, QStringLiteral("sms.db"), sms->readConversationList(&error), nullptr});
        if (!error.isEmpty())
            return InspectSubcommands::fail(QStringLiteral("sms.db: %1").arg(error));
        // The messages are whole; a file that names their people is not.
        warned = InspectSubcommands::warn(sms->warnings());
    }

    QString chatsFailure;
    std::shared_ptr<QELMessagesWhatsAppDbReader> whatsApp =
        QELMessagesWhatsAppDbReader::makeReader(request.source, &chatsFailure);
    if (!whatsApp && !chatsFailure.isEmpty())
        return InspectSubcommands::failLookup(QStringLiteral("ChatStorage.sqlite"), chatsFailure);
    error.clear();
    if (!whatsApp) {
        problems << QStringLiteral("no ChatStorage.sqlite");
    } else if (!whatsApp->loadMessages() || !whatsApp->canOpenDatabase(&error)) {
        problems << QStringLiteral("ChatStorage.sqlite could not be read: %1").arg(error);
    } else {
        anyRead = true;
        readers << whatsApp;
        sources.append({whatsApp, QStringLiteral("ChatStorage.sqlite"),
                        whatsApp->readConversationList(&error), nullptr});
        if (!error.isEmpty())
            return InspectSubcommands::fail(QStringLiteral("ChatStorage.sqlite: %1").arg(error));
        if (const int code = InspectSubcommands::warn(whatsApp->warnings());
            warned == InspectSubcommands::kSucceeded)
            warned = code;
    }

    if (!anyRead)
        return InspectSubcommands::fail(
            QStringLiteral("no messages in %1: %2")
                .arg(request.input, problems.join(QStringLiteral("; "))));
    if (!request.exportFolder.isNull()) {
        readers.clear();
        for (Source& source : sources) {
            source.kept = std::make_shared<KeptReads>(source.reader);
            readers << source.kept;
            for (QELMessagesConversation conversation : std::as_const(source.conversations)) {
                conversation.setConversationDBReader(source.kept.get());
                queue << QVariant::fromValue(conversation);
            }
        }
        if (!QDir().mkpath(request.exportFolder))
            return InspectSubcommands::fail(
                QStringLiteral("cannot make the folder %1").arg(request.exportFolder),
                InspectSubcommands::kWriteFailed);
        if (const int code =
                exportConversations(queue, readers, request.source, request.exportFolder, from, to);
            code != InspectSubcommands::kSucceeded)
            return code;
    }
    queue.clear();

    // Messages are read conversation by conversation as they are printed: a
    // read that fails part-way ends the run with its reason and the exit
    // code of a damaged input, and the document is left unfinished (see
    // InspectJsonStream), never closed as if it were whole.
    InspectJsonStream out;
    out.beginObject();
    out.beginArray(QStringLiteral("conversations"));
    // Each conversation's messages go two containers below the list.
    const int recordDepth = out.depth() + 2;
    for (const Source& source : std::as_const(sources)) {
        const QList<QELMessagesConversation>& conversations = source.conversations;
        for (qsizetype first = 0; first < conversations.size(); first += kPreparedConversations) {
            std::vector<Prepared> prepared(
                size_t(qMin(kPreparedConversations, conversations.size() - first)));
            if (source.kept) {
                // Taken in the list's order: conversations that share an id
                // get theirs in the order they were read.
                for (size_t i = 0; i < prepared.size(); ++i)
                    prepared[i].messages =
                        source.kept->take(conversations.at(first + qsizetype(i)));
                prepare(prepared, conversations, first, recordDepth);
            }
            for (size_t i = 0; i < prepared.size(); ++i) {
                error.clear();
                if (!printConversation(out, *source.reader, std::move(prepared[i]),
                                       conversations.at(first + qsizetype(i)), &error))
                    return InspectSubcommands::fail(
                        QStringLiteral("%1: %2").arg(source.name, error));
            }
        }
    }
    const int printed = out.finish();
    return printed != InspectSubcommands::kSucceeded ? printed : warned;
}

void addMessagesOptions(QCommandLineParser& parser)
{
    parser.addOption(QCommandLineOption(
        fromOption(), QStringLiteral("With --export: the first day of the range (yyyy-MM-dd)."),
        QStringLiteral("DATE")));
    parser.addOption(QCommandLineOption(
        toOption(), QStringLiteral("With --export: the last day of the range (yyyy-MM-dd)."),
        QStringLiteral("DATE")));
}

[[maybe_unused]] const bool registered = InspectSubcommands::add({
    QStringLiteral("messages"),
    QStringLiteral("the conversations and their messages (sms.db, with AddressBook.sqlitedb "
                   "and com.apple.MobileSMS.plist when present; ChatStorage.sqlite and "
                   "Contacts.sqlite of WhatsApp); --export DIR [--from DATE --to DATE] writes "
                   "the conversation pages"),
    InspectSubcommand::Input::FolderOrBackup,
    true,
    QString(),
    addMessagesOptions,
    inspectMessages,
});

} // namespace
