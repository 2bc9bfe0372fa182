// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELMessagesWhatsAppDbReader.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include "BackupFileSource.h"
#include "DeviceTime.h"
#include "Log.h"
#include "QELMessagesDayFilter.h"
#include "QELSQLiteDatabase.h"
#include "QELSQLiteHelper.h"
#include "QELSQLiteStatement.h"
#include "QELSQLiteStepBudget.h"
#include "ThreadCheck.h"

namespace {

constexpr int kChatStorage = 13;
constexpr int kWhatsAppContacts = 14;
const QString kSharedDomain = QStringLiteral("AppDomainGroup-group.net.whatsapp.WhatsApp.shared");

enum MessageType { Text = 0, Image = 1, Video = 2, Audio = 3, Skipped = 6 };

// The part of a WhatsApp identifier ("<number>@s.whatsapp.net") before "@".
QString numberOfJid(const QString& jid)
{
    const qsizetype at = jid.indexOf(QLatin1Char('@'));
    return at < 0 ? jid : jid.left(at);
}

QString columnOrNull(sqlite3* db, const char* table, const char* column, const char* alias)
{
    return QELSQLiteHelper::columnOrNull(db, QString::fromLatin1(table),
                                         QString::fromLatin1(column), QString::fromLatin1(alias));
}

} // namespace

QELMessagesWhatsAppDbReader::QELMessagesWhatsAppDbReader(const QString& chatsDbPath,
                                                         const QString& contactsDbPath)
    : m_chatsDbPath(chatsDbPath)
    , m_contactsDbPath(contactsDbPath)
{
}

std::unique_ptr<QELMessagesWhatsAppDbReader> QELMessagesWhatsAppDbReader::create(
    const QString& chatsDbPath, const QString& contactsDbPath)
{
    // Without a chats file there is nothing to read, so no reader is made. The contacts file is
    // optional: any path that is not an existing file becomes an empty path, and conversationList
    // then never opens a contacts database.
    if (chatsDbPath.isEmpty() || !QFileInfo(chatsDbPath).isFile())
        return nullptr;
    const QString contacts = !contactsDbPath.isEmpty() && QFileInfo(contactsDbPath).isFile()
        ? contactsDbPath
        : QString();
    return std::unique_ptr<QELMessagesWhatsAppDbReader>(
        new QELMessagesWhatsAppDbReader(chatsDbPath, contacts));
}

std::unique_ptr<QELMessagesWhatsAppDbReader> QELMessagesWhatsAppDbReader::makeReader(
    BackupFileSource& source, QString* failure)
{
    // Both GetPathTo calls below may look through the backup, so this must run on a worker thread.
    assertNotOnGuiThread();
    // The data type finds the chats in the app's domain, else in the shared
    // group's container, where later versions keep their databases.
    const QString chats = source.GetPathToDataOfType(kChatStorage);
    // An empty chats path ends the lookup. The source's own reason is passed on only when the
    // caller gave somewhere to put it, and contacts are then never looked up.
    if (chats.isEmpty()) {
        if (failure)
            *failure = source.lookupFailure();
        return nullptr;
    }
    // When the contacts data type finds nothing, Contacts.sqlite is looked for by name in the
    // shared group's domain (kSharedDomain).
    QString contacts = source.GetPathToDataOfType(kWhatsAppContacts);
    if (!chats.isEmpty() && contacts.isEmpty())
        contacts = source.GetPathForDeviceFileNameInDomain(QStringLiteral("Contacts.sqlite"),
                                                           kSharedDomain);
    // create() checks both paths again, so a contacts path that names no file still yields a
    // reader that works from the chats alone.
    return create(chats, contacts);
}

// Only the chats store is tried. A contacts store that will not open is found later, as a warning
// from conversationList.
bool QELMessagesWhatsAppDbReader::canOpenDatabase(QString* error) const
{
    return QELSQLiteDatabase::openCopyReadOnly(m_chatsDbPath, error).isOpen();
}

QList<QELMessagesConversation> QELMessagesWhatsAppDbReader::getConversationList()
{
    // The public getter is the error-less form of readConversationList. It passes no error string,
    // so the caller only sees what the list holds.
    return readConversationList(nullptr);
}

QList<QELMessagesConversation> QELMessagesWhatsAppDbReader::readConversationList(QString* error)
{
    // The work runs inside QELSQLiteStepBudget::asOneRead with this reader's m_readBudget. The
    // failCurrent calls made inside conversationList happen during that read.
    return QELSQLiteStepBudget::asOneRead(
        error, [&] { return conversationList(); }, m_readBudget);
}

QList<QELMessageDetail> QELMessagesWhatsAppDbReader::
    getMessagesFromConversationWithStartDateAndEndDate(const QELMessagesConversation& conversation,
                                                       const QDateTime& startDate,
                                                       const QDateTime& endDate)
{
    // The error-less form of readMessages, like getConversationList.
    return readMessages(conversation, startDate, endDate, nullptr);
}

QList<QELMessageDetail> QELMessagesWhatsAppDbReader::readMessages(
    const QELMessagesConversation& conversation, const QDateTime& startDate,
    const QDateTime& endDate, QString* error)
{
    return QELSQLiteStepBudget::asOneRead(
        error, [&] { return messagesOf(conversation, startDate, endDate); }, m_readBudget);
}

QList<QELMessagesConversation> QELMessagesWhatsAppDbReader::conversationList()
{
    assertNotOnGuiThread();
    QString error;
    // Each list read opens its own read-only copy of the chats store. Nothing stays open between
    // calls.
    const QELSQLiteDatabase chats = QELSQLiteDatabase::openCopyReadOnly(m_chatsDbPath, &error);
    if (!chats.isOpen()) {
        qCWarning(lcOrvane).noquote()
            << "Messages: ChatStorage.sqlite could not be opened:" << error;
        QELSQLiteStepBudget::Read::failCurrent(
            QStringLiteral("ChatStorage.sqlite could not be opened"), error);
        return {};
    }
    sqlite3* db = chats.handle();
    // A store with no ZWACHATSESSION.Z_PK answers an empty list. The read is marked failed only
    // when a ZWAMESSAGE table or view is present.
    if (!QELSQLiteHelper::doesDatabaseContainTableWithColumnNamed(
            db, QStringLiteral("ZWACHATSESSION"), QStringLiteral("Z_PK"))) {
        // A store without its chats holds no messages only when it holds no
        // message table either; otherwise its messages would go unsaid.
        if (QELSQLiteHelper::doesDatabaseContainTableOrView(db, QStringLiteral("ZWAMESSAGE")))
            QELSQLiteStepBudget::Read::failCurrent(
                QStringLiteral("the WhatsApp chats could not be read"),
                QStringLiteral("ChatStorage.sqlite has no table \"ZWACHATSESSION\""));
        return {};
    }
    // The warnings gathered here describe missing optional parts. They never stop the list from
    // being read.
    QStringList warnings;
    if (!QELSQLiteHelper::doesDatabaseContainTableWithColumnNamed(
            db, QStringLiteral("ZWAGROUPMEMBER"), QStringLiteral("ZCHATSESSION")))
        warnings << QStringLiteral(
            "ChatStorage.sqlite has no table \"ZWAGROUPMEMBER\", so its groups name no one");
    if (!QELSQLiteHelper::doesDatabaseContainTableWithColumnNamed(
            db, QStringLiteral("ZWAMEDIAITEM"), QStringLiteral("ZMESSAGE")))
        warnings << QStringLiteral("ChatStorage.sqlite has no table \"ZWAMEDIAITEM\", so the "
                                   "pictures, videos and sounds of its messages could not be "
                                   "found");
    QELSQLiteDatabase contacts;
    if (!m_contactsDbPath.isEmpty()) {
        QString contactsError;
        contacts = QELSQLiteDatabase::openCopyReadOnly(m_contactsDbPath, &contactsError);
        // The chats are whole without it; their people then go by the chats' names.
        if (!contacts.isOpen())
            warnings << QStringLiteral("Contacts.sqlite could not be read, so its chats go by "
                                       "their own names: %1")
                            .arg(contactsError);
    }
    for (const QString& warning : std::as_const(warnings))
        qCWarning(lcOrvane).noquote() << "Messages:" << warning;
    {
        // m_warnings is replaced, not added to, so it speaks of the latest list read only. The
        // lock is held just for the assignment.
        std::lock_guard lock(m_warningsMutex);
        m_warnings = warnings;
    }
    // contactRows stays unprepared when there is no open contacts store or it lacks
    // ZWACONTACT.ZABUSERID. One-person chats then fall back to the chat's own name.
    QELSQLiteStatement contactRows;
    if (contacts.isOpen()
        && QELSQLiteHelper::doesDatabaseContainTableWithColumnNamed(
            contacts.handle(), QStringLiteral("ZWACONTACT"), QStringLiteral("ZABUSERID"))) {
        // With ZWAPHONE present, the left join gives one row per phone of the contact. Without it,
        // one row per contact. ?1 takes the chat's ZCONTACTABID.
        const bool phones = QELSQLiteHelper::doesDatabaseContainTable(contacts.handle(),
                                                                      QStringLiteral("ZWAPHONE"));
        contactRows = QELSQLiteStatement(
            contacts.handle(),
            QStringLiteral("SELECT %1, %2 FROM ZWACONTACT contact %3 WHERE contact.ZABUSERID = ?1")
                .arg(columnOrNull(contacts.handle(), "ZWACONTACT", "ZFIRSTNAME", "contact"),
                     columnOrNull(contacts.handle(), "ZWACONTACT", "ZINDEXNAME", "contact"),
                     phones ? QStringLiteral("LEFT OUTER JOIN ZWAPHONE phone ON phone.ZCONTACT = "
                                             "contact.Z_PK")
                            : QString()));
    }
    // Without ZWAGROUPMEMBER, members stays unprepared and group chats are listed with no
    // participants.
    QELSQLiteStatement members;
    // A view in its place is read and fails there, never taken for no members.
    if (QELSQLiteHelper::doesDatabaseContainTableOrView(db, QStringLiteral("ZWAGROUPMEMBER")))
        members = QELSQLiteStatement(
            db,
            QStringLiteral("SELECT %1, %2 FROM ZWAGROUPMEMBER WHERE ZCHATSESSION = ?1 "
                           "ORDER BY Z_PK")
                .arg(columnOrNull(db, "ZWAGROUPMEMBER", "ZCONTACTNAME", ""),
                     columnOrNull(db, "ZWAGROUPMEMBER", "ZMEMBERJID", "")));

    // Stores before ZSESSIONTYPE treat every chat as one with one person.
    QELSQLiteStatement sessions(
        db,
        QStringLiteral("SELECT Z_PK, %1, %2, %3 FROM ZWACHATSESSION ORDER BY Z_PK")
            .arg(columnOrNull(db, "ZWACHATSESSION", "ZCONTACTABID", ""),
                 columnOrNull(db, "ZWACHATSESSION", "ZPARTNERNAME", ""),
                 columnOrNull(db, "ZWACHATSESSION", "ZSESSIONTYPE", "")));
    QList<QELMessagesConversation> list;
    // Pages of a damaged file that point back at one another answer the
    // same chats again; each is listed once.
    QSet<qint64> listed;
    // forEachRow answers false when stepping fails. Chats appended before that stay in the list,
    // which is returned together with the failure.
    const bool read = sessions.forEachRow([&](const QELSQLiteStatement& row) {
        if (listed.contains(row.int64(0)))
            return true;
        // Keyed by Z_PK. A row whose key was already listed is skipped before anything is built
        // from it.
        listed.insert(row.int64(0));
        QELMessagesConversation conversation;
        conversation.setConversationDBReader(this);
        conversation.setConversationType(1);
        conversation.setConversationId(row.int64(0), QELMessagesConversation::Source::WhatsApp);
        const qint64 contactId = row.int64(1);
        const QString partnerName = row.text(2);
        // A nonzero ZSESSIONTYPE makes a group chat, whose name is ZPARTNERNAME.
        if (row.int64(3) != 0) {
            conversation.setIsGroupChat(true);
            conversation.setConversationGroupName(partnerName);
            if (members.isPrepared()) {
                // The one prepared members statement is reused for every group, so it is reset
                // before its key is bound again.
                members.reset();
                members.bindInt64(1, row.int64(0));
                members.forEachRow([&](const QELSQLiteStatement& member) {
                    QELMessageParticipant participant;
                    // Members come in Z_PK order. The address is the number before "@" of
                    // ZMEMBERJID, and the name is ZCONTACTNAME.
                    participant.setAddress(numberOfJid(member.text(1)));
                    participant.setName(member.text(0));
                    conversation.appendParticipant(participant);
                    return true;
                });
            }
        } else {
            QELMessageParticipant participant;
            bool named = false;
            // A ZCONTACTABID of 0 (or a NULL read as 0) means no contact to look up.
            if (contactId != 0 && contactRows.isPrepared()) {
                contactRows.reset();
                contactRows.bindInt64(1, contactId);
                // One row per phone of the contact: the last one with a name
                // names it. A contact the device keeps without a name (a chat
                // with an "@lid" identifier has one) names nothing: the
                // chat's own name, not its contact number, heads it then.
                contactRows.forEachRow([&](const QELSQLiteStatement& contact) {
                    // Example: first "Jo" and index "Lee" give "Jo Lee". First "Jo" and index "Jo"
                    // give "Jo". First empty and index "Lee" give "Lee".
                    const QString first = contact.text(0);
                    const QString index = contact.text(1);
                    QString name = first;
                    if (index != first)
                        name = first.isEmpty() ? index : first + QLatin1Char(' ') + index;
                    // A blank name is skipped, so a nameless phone row never undoes a name found
                    // on an earlier row.
                    if (name.trimmed().isEmpty())
                        return true;
                    // The address is the contact id written as a number, not a phone number.
                    participant.setAddress(QString::number(contactId));
                    participant.setName(name);
                    named = true;
                    return true;
                });
            }
            // No contact (or no contacts database): the chat's own name.
            if (!named) {
                // Address and name are both the chat's own name.
                participant.setAddress(partnerName);
                participant.setName(partnerName);
            }
            conversation.appendParticipant(participant);
        }
        list.append(conversation);
        return true;
    });
    // The chats read before the failure are still returned.
    if (!read) {
        qCWarning(lcOrvane).noquote()
            << "Messages: the WhatsApp chats could not be read:" << sessions.errorMessage();
        QELSQLiteStepBudget::Read::failCurrent(
            QStringLiteral("the WhatsApp chats could not be read"), sessions.errorMessage());
    }
    return list;
}

QList<QELMessageDetail> QELMessagesWhatsAppDbReader::messagesOf(
    const QELMessagesConversation& conversation, const QDateTime& startDate,
    const QDateTime& endDate)
{
    assertNotOnGuiThread();
    QString error;
    // Each message read opens its own read-only copy of the store, just as the list read does.
    const QELSQLiteDatabase chats = QELSQLiteDatabase::openCopyReadOnly(m_chatsDbPath, &error);
    if (!chats.isOpen()) {
        qCWarning(lcOrvane).noquote()
            << "Messages: ChatStorage.sqlite could not be opened:" << error;
        QELSQLiteStepBudget::Read::failCurrent(
            QStringLiteral("ChatStorage.sqlite could not be opened"), error);
        return {};
    }
    sqlite3* db = chats.handle();
    // The chat came from this store: without its messages' table or the
    // columns no message can be read without, the read fails naming them.
    for (const char* column : {"ZCHATSESSION", "ZMESSAGEDATE", "ZISFROMME", "ZTEXT"}) {
        if (!QELSQLiteHelper::doesDatabaseContainTableWithColumnNamed(
                db, QStringLiteral("ZWAMESSAGE"), QLatin1String(column))) {
            QELSQLiteStepBudget::Read::failCurrent(
                QStringLiteral("the WhatsApp messages could not be read"),
                QStringLiteral("ChatStorage.sqlite has no table \"ZWAMESSAGE\" or its column "
                               "\"%1\"")
                    .arg(QLatin1String(column)));
            return {};
        }
    }
    const bool media = QELSQLiteHelper::doesDatabaseContainTableWithColumnNamed(
        db, QStringLiteral("ZWAMEDIAITEM"), QStringLiteral("ZMESSAGE"));
    // Result columns: 0 Z_PK, 1 ZISFROMME, 2 ZMESSAGEDATE, 3 ZMESSAGETYPE, 4 ZFROMJID, 5 ZTEXT, 6
    // media path. Z_PK breaks ties in date, so the order is fixed and the rows a media join
    // repeats for one message come next to each other.
    QELSQLiteStatement rows(
        db,
        QStringLiteral("SELECT message.Z_PK, %1, %2, %3, %4, %5, %6 FROM ZWAMESSAGE message "
                       "%7 WHERE message.ZCHATSESSION = ?1 "
                       "ORDER BY message.ZMESSAGEDATE, message.Z_PK")
            .arg(columnOrNull(db, "ZWAMESSAGE", "ZISFROMME", "message"),
                 columnOrNull(db, "ZWAMESSAGE", "ZMESSAGEDATE", "message"),
                 columnOrNull(db, "ZWAMESSAGE", "ZMESSAGETYPE", "message"),
                 columnOrNull(db, "ZWAMESSAGE", "ZFROMJID", "message"),
                 columnOrNull(db, "ZWAMESSAGE", "ZTEXT", "message"),
                 media ? columnOrNull(db, "ZWAMEDIAITEM", "ZMEDIALOCALPATH", "media")
                       : QStringLiteral("NULL"),
                 media ? QStringLiteral("LEFT OUTER JOIN ZWAMEDIAITEM media ON message.Z_PK = "
                                        "media.ZMESSAGE")
                       : QString()));
    // The conversation id is the chat's Z_PK, as set by conversationList.
    rows.bindInt64(1, conversation.conversationId());
    QList<QELMessageDetail> messages;
    // Row keys of the messages already taken, so the second row of a message with two media items
    // is dropped.
    QHash<qint64, bool> seen;
    const bool read = rows.forEachRow([&](const QELSQLiteStatement& row) {
        const int type = int(row.int64(3));
        const qint64 rowId = row.int64(0);
        // A message with two media items comes twice; its first one counts.
        if (type == Skipped || seen.contains(rowId))
            return true;
        seen.insert(rowId, true);
        QELMessageDetail message;
        // Only a ZISFROMME of exactly 1 gives direction 1. Any other value gives 0.
        message.setDirection(row.int64(1) == 1 ? 1 : 0);
        message.setRowId(rowId);
        // A message with no date keeps no time rather than a made-up one.
        if (!row.isNull(2))
            message.setTime(DeviceTime::fromReferenceSeconds(row.real(2)));
        const QString from = row.text(4);
        // Only a sender that looks like an identifier (has "@") sets the address, as its number
        // part. Otherwise the address is left unset.
        if (from.contains(QLatin1Char('@')))
            message.setMessageAddress(numberOfJid(from));
        bool cut = false;
        // Text longer than kMaxTextBytes is cut and marked with cutMark(), so one huge message
        // cannot take unbounded memory.
        const QString text = row.cappedText(5, kMaxTextBytes, &cut);
        message.setMessage(cut ? text + cutMark() : text);
        // Text messages end here. Every other kind goes on to look for its file.
        if (type != Text) {
            QString path = row.text(6);
            // A document, a sticker or any other kind's file is kept as a
            // file to open, never dropped for not being a picture or a film.
            const char* kind = type == Image ? "image"
                : type == Video              ? "video"
                : type == Audio              ? "audio"
                                             : "file";
            // Without the media table, only pictures, videos and sounds get a piece marked as a
            // missing record. Other kinds get no piece at all.
            if (!media) {
                // Where the media table is gone nothing tells whether the
                // file was ever downloaded: said as not found, never as
                // not downloaded.
                if (type == Image || type == Video || type == Audio) {
                    QELMessagePiece piece(QString::fromLatin1(kind), 0, QString());
                    piece.setMissingRecord(true);
                    message.appendMessagePiece(piece);
                }
            } else if (!path.isEmpty()) {
                // Stored paths are made to start with "/": "Media/a.jpg" becomes "/Media/a.jpg". A
                // path that already starts with "/" stays as it is.
                if (!path.startsWith(QLatin1Char('/')))
                    path.prepend(QLatin1Char('/'));
                message.appendMessagePiece(QELMessagePiece(QString::fromLatin1(kind), 0, path));
            } else {
                // The media table is present but gives no path. For pictures, videos and sounds
                // the text is replaced by a notice. For any other kind the text stays as read, and
                // in every case the message is flagged as an error message.
                if (type == Image)
                    message.setMessage(QStringLiteral("Image available but not downloaded."));
                else if (type == Video)
                    message.setMessage(QStringLiteral("Video available but not downloaded."));
                else if (type == Audio)
                    message.setMessage(QStringLiteral("Audio available but not downloaded."));
                message.setMessageIsErrorMessage(true);
            }
        }
        messages.append(message);
        return true;
    });
    // As with the chats, the messages read before a failure are still kept and filtered.
    if (!read) {
        qCWarning(lcOrvane).noquote()
            << "Messages: the WhatsApp messages could not be read:" << rows.errorMessage();
        QELSQLiteStepBudget::Read::failCurrent(
            QStringLiteral("the WhatsApp messages could not be read"), rows.errorMessage());
    }
    // Filtering happens after the whole chat is read, by day in m_timeZone, and only when isRange
    // accepts the two dates. Otherwise every message read is returned.
    if (QELMessagesDayFilter::isRange(startDate, endDate))
        return QELMessagesDayFilter::_stripMessagesOutDateRange(messages, startDate, endDate,
                                                                m_timeZone);
    return messages;
}
