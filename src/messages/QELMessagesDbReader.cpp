// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELMessagesDbReader.h"

#include <algorithm>

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include "BackupFileSource.h"
#include "DeviceTime.h"
#include "Log.h"
#include "Plist.h"
#include "QELContactNameLookup.h"
#include "QELMessagesDayFilter.h"
#include "QELSQLiteDatabase.h"
#include "QELSQLiteHelper.h"
#include "QELSQLiteStatement.h"
#include "QELSQLiteStepBudget.h"
#include "ThreadCheck.h"
#include "TypedStreamReader.h"

namespace {

// The tables of the message-group generation (iOS 5 and earlier), in the
// file as it is or in its "_legacy" copies after an upgrade.
struct GroupTables {
    // All four stay null when groupTables finds no generation; readers test `messages` alone to
    // tell whether there is one.
    const char* groups = nullptr;
    const char* members = nullptr;
    const char* messages = nullptr;
    const char* pieces = nullptr;
};

} // namespace

// Found once per reader by layout() and shared read-only; a null table name or a false `chats`
// switches that generation's reading off.
struct SmsDbLayout {
    bool chats = false; // the chat generation
    GroupTables groups;
    const char* madridMessages = nullptr;
    const char* madridAttachments = nullptr;
};

namespace {

// The kinds of file makeReader asks BackupFileSource::GetPathToDataOfType for: the address book,
// sms.db and the Messages preferences.
constexpr int kAddressBook = 0;
constexpr int kMessagesDb = 5;
constexpr int kMobileSMSPlist = 12;

using Source = QELMessagesConversation::Source;

bool hasTable(sqlite3* db, const char* table)
{
    // A view a hostile file put in a table's place is read, and fails there: taken
    // for a missing table, its conversations would go without a word.
    return QELSQLiteHelper::doesDatabaseContainTableOrView(db, QString::fromLatin1(table));
}

bool hasColumn(sqlite3* db, const char* table, const char* column)
{
    return QELSQLiteHelper::doesDatabaseContainTableWithColumnNamed(db, QString::fromLatin1(table),
                                                                    QString::fromLatin1(column));
}

// Used in SELECT lists in place of a column some versions lack; the aliased column when the table
// has it, as the queries here read it by position either way.
QString columnOrNull(sqlite3* db, const char* table, const char* column, const char* alias)
{
    return QELSQLiteHelper::columnOrNull(db, QString::fromLatin1(table),
                                         QString::fromLatin1(column), QString::fromLatin1(alias));
}

// Why a table or column the layout needs is not there, for a failure or a
// warning: `sms.db has no table "handle"`.
QString noTable(const char* table)
{
    return QStringLiteral("sms.db has no table \"%1\"").arg(QLatin1String(table));
}

QString noColumn(const char* table, const char* column)
{
    return QStringLiteral("the table \"%1\" of sms.db has no column \"%2\"")
        .arg(QLatin1String(table), QLatin1String(column));
}

// The handle table counts only with its "id" column, the address every read takes from it.
bool hasHandles(sqlite3* db) { return hasColumn(db, "handle", "id"); }

bool hasRowsWhere(sqlite3* db, const char* table, const char* condition)
{
    // Table and condition are spliced into the SQL text, so only this file's literal names and
    // conditions belong here; LIMIT 1 stops at the first match.
    QELSQLiteStatement probe(db,
                             QStringLiteral("SELECT 1 FROM %1 WHERE %2 LIMIT 1")
                                 .arg(QLatin1String(table), QLatin1String(condition)));
    return probe.step();
}

// Messages by handle: the chat generation's message table (iOS 6 and later),
// also when the tables that name its people or chats are gone.
bool isChatLayout(sqlite3* db)
{
    // Without handle_id the message table is of an older generation, whatever other tables exist.
    if (!hasColumn(db, "message", "handle_id"))
        return false;
    // ifnull counts a NULL handle as 0, so only messages with a positive handle prove the
    // generation when its three tables are all gone.
    return hasTable(db, "handle") || hasTable(db, "chat") || hasTable(db, "chat_message_join")
        || hasRowsWhere(db, "message", "ifnull(handle_id, 0) > 0");
}

// A file that lost its group tables still holds the groups' messages.
GroupTables groupTables(sqlite3* db)
{
    // The plain tables are tried before the "_legacy" copies, so a file that has both is read from
    // the plain ones.
    for (const GroupTables& tables :
         {GroupTables{"msg_group", "group_member", "message", "msg_pieces"},
          GroupTables{"msg_group_legacy", "group_member_legacy", "message_legacy",
                      "msg_pieces_legacy"}}) {
        if (!hasColumn(db, tables.messages, "group_id"))
            continue;
        if (hasTable(db, tables.groups) || hasTable(db, tables.members)
            || hasTable(db, tables.pieces)
            || hasRowsWhere(db, tables.messages, "ifnull(group_id, 0) > 0"))
            return tables;
    }
    // No generation found: every table name null.
    return {};
}

// The message table of the iMessage-chat generation (iOS 5), also when its
// chat table is gone while its messages are there.
const char* madridMessageTable(sqlite3* db)
{
    // A legacy message table is only chosen through its chat table; the last probe looks at
    // "message" alone.
    if (hasTable(db, "madrid_chat"))
        return "message";
    if (hasTable(db, "madrid_chat_legacy"))
        return "message_legacy";
    if (hasColumn(db, "message", "madrid_handle")
        && hasRowsWhere(db, "message", "madrid_handle IS NOT NULL"))
        return "message";
    return nullptr;
}

const char* madridAttachmentTable(sqlite3* db, const char* messageTable)
{
    const bool legacy = qstrcmp(messageTable, "message_legacy") == 0;
    // The attachment table of the message table's own generation comes first, the other one
    // second; for "message_legacy" that is madrid_attachment_legacy, then madrid_attachment. Both
    // columns are the ones the GUID lookup reads.
    for (const char* table : {legacy ? "madrid_attachment_legacy" : "madrid_attachment",
                              legacy ? "madrid_attachment" : "madrid_attachment_legacy"}) {
        if (hasColumn(db, table, "attachment_guid") && hasColumn(db, table, "filename"))
            return table;
    }
    return nullptr;
}

// What the file's layout needs of its tables: a column without which a
// generation's messages cannot be read fails the read with its name; a table
// without which they can still be shown, less something, is said in
// `warnings`. Tables a system version never had switch their generation off.
bool checkLayout(sqlite3* db, const SmsDbLayout& layout, QStringList& warnings)
{
    // Stops at the first missing column, ends the read through failCurrent with that column's
    // name, and answers false so checkLayout stops too.
    const auto need = [&](const char* table, std::initializer_list<const char*> columns) {
        for (const char* column : columns) {
            if (!hasColumn(db, table, column)) {
                QELSQLiteStepBudget::Read::failCurrent(
                    QStringLiteral("the messages could not be read"), noColumn(table, column));
                return false;
            }
        }
        return true;
    };
    // The tables of a generation without its messages' table (or the column
    // that ties them to it) would list conversations that read as empty.
    const auto needMessages = [&](const char* table, const char* column) {
        if (hasColumn(db, table, column))
            return true;
        // The reason names the table when it is absent, else the missing column.
        QELSQLiteStepBudget::Read::failCurrent(QStringLiteral("the messages could not be read"),
                                               hasTable(db, table) ? noColumn(table, column)
                                                                   : noTable(table));
        return false;
    };
    // A chat table or its join table implies message.handle_id; without it the read fails before
    // any chat is listed.
    if ((hasTable(db, "chat") || hasTable(db, "chat_message_join"))
        && !needMessages("message", "handle_id"))
        return false;
    if ((hasTable(db, "msg_group") || hasTable(db, "group_member"))
        && !needMessages("message", "group_id"))
        return false;
    if ((hasTable(db, "msg_group_legacy") || hasTable(db, "group_member_legacy"))
        && !needMessages("message_legacy", "group_id"))
        return false;
    if (hasTable(db, "madrid_chat") && !needMessages("message", "madrid_handle"))
        return false;
    if (hasTable(db, "madrid_chat_legacy") && !needMessages("message_legacy", "madrid_handle"))
        return false;
    // The chat generation reads text, date and is_from_me from every message row; the remaining
    // tables only lose names or attachments, so they give warnings.
    if (layout.chats) {
        if (!need("message", {"text", "date", "is_from_me"}))
            return false;
        const bool chats = hasTable(db, "chat");
        if (!hasTable(db, "handle"))
            warnings << noTable("handle") + QStringLiteral(", so no one is named");
        else if (!hasColumn(db, "handle", "id"))
            warnings << noColumn("handle", "id") + QStringLiteral(", so no one is named");
        if (!chats && hasTable(db, "chat_message_join"))
            warnings << noTable("chat")
                    + QStringLiteral(", so each message is listed with the person it was "
                                     "exchanged with");
        if (chats && !hasTable(db, "chat_message_join"))
            warnings << noTable("chat_message_join")
                    + QStringLiteral(", so each message is listed with the person it was "
                                     "exchanged with");
        if (chats && !hasTable(db, "chat_handle_join"))
            warnings << noTable("chat_handle_join") + QStringLiteral(", so its chats name no one");
        // A missing join table is said first; the attachment table's own absence is said only when
        // the join table is there.
        if (chats && !hasTable(db, "message_attachment_join"))
            warnings << noTable("message_attachment_join")
                    + QStringLiteral(", so the messages' attachments could not be found");
        else if (chats && !hasTable(db, "attachment"))
            warnings << noTable("attachment")
                    + QStringLiteral(", so the messages' attachments could not be found");
    }
    const GroupTables& groups = layout.groups;
    // The group generation needs flags as well, which gives each message its direction.
    if (groups.messages) {
        if (!need(groups.messages, {"text", "date", "flags"}))
            return false;
        if (!hasColumn(db, groups.members, "address"))
            warnings << noTable(groups.members)
                    + QStringLiteral(", so its message groups name no one");
        if (!hasColumn(db, groups.pieces, "message_id"))
            warnings << noTable(groups.pieces)
                    + QStringLiteral(", so the pictures and parts of its MMS messages could not "
                                     "be found");
    }
    if (const char* table = layout.madridMessages) {
        if (!need(table, {"date", "text"}))
            return false;
        if (!hasTable(db, "madrid_chat") && !hasTable(db, "madrid_chat_legacy"))
            warnings << noTable("madrid_chat")
                    + QStringLiteral(", so its iMessages are listed by their address");
        // The attachment warning appears only when the messages carry attachment info to look up.
        if (hasColumn(db, table, "madrid_attachmentInfo") && !layout.madridAttachments)
            warnings << noTable(qstrcmp(table, "message") == 0 ? "madrid_attachment"
                                                               : "madrid_attachment_legacy")
                    + QStringLiteral(", so the iMessages' attachments could not be found");
    }
    return true;
}

// A file the message names but whose record is gone, said in its bubble.
QELMessagePiece missingAttachment(const QString& name = QString())
{
    // No type and no location: only the missing-record mark and an optional name reach the bubble.
    QELMessagePiece piece(QString(), 0, QString());
    piece.setName(name);
    piece.setMissingRecord(true);
    return piece;
}

// "?,?,?" for `count` values.
QString placeholders(qsizetype count)
{
    // A count of 3 gives "?,?,?"; a count of 0 gives an empty string, which callers avoid by
    // returning early on empty lists.
    QStringList marks;
    for (qsizetype i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(QLatin1Char(','));
}

QVariantList asValues(const QList<qint64>& numbers)
{
    // In list order, so the values bind to the marks placeholders made for the same list.
    QVariantList values;
    for (qint64 number : numbers)
        values << QVariant(number);
    return values;
}

// A LIKE pattern that matches `text` literally (with ESCAPE '\').
QString escapedForLike(const QString& text)
{
    // Only "%", "_" and "\" are escaped: "50%_a" becomes "50\%\_a".
    QString escaped;
    for (QChar c : text) {
        if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped;
}

// The text of a message: the text column, or, when that is empty, the text
// archived in attributedBody (the only copy on later systems).
const QString kCutMark = QELMessagesDBReaderProtocol::cutMark();
const QString kRefusedMark = QStringLiteral("[this message's text is too large to be read]");

// The column is read up to kMaxTextBytes, and the cut mark is appended only when it was cut.
QString cappedText(const QELSQLiteStatement& row, int column)
{
    bool cut = false;
    const QString text = row.cappedText(column, QELMessagesDbReader::kMaxTextBytes, &cut);
    return cut ? text + kCutMark : text;
}

QString messageText(const QELSQLiteStatement& row, int textColumn, int bodyColumn)
{
    bool cut = false;
    // The steps run in order: a cut text column is returned marked without touching
    // attributedBody; a non-empty text or a NULL body is returned as it is; only an empty text
    // opens the body.
    QString text = row.cappedText(textColumn, QELMessagesDbReader::kMaxTextBytes, &cut);
    if (cut)
        return text + kCutMark;
    if (!text.isEmpty() || row.isNull(bodyColumn))
        return text;
    bool refused = false;
    const QByteArray body =
        row.cappedBlob(bodyColumn, QELMessagesDbReader::kMaxBlobBytes, &refused);
    // A body over kMaxBlobBytes is not parsed at all; the message shows kRefusedMark instead.
    if (refused)
        return kRefusedMark;
    if (const auto archived = TypedStreamReader::attributedStringText(body)) {
        // The archived text is cut to kMaxTextBytes UTF-16 units and marked; a body that does not
        // parse leaves the empty text.
        if (archived->size() > QELMessagesDbReader::kMaxTextBytes)
            return archived->left(QELMessagesDbReader::kMaxTextBytes) + kCutMark;
        return *archived;
    }
    return text;
}

// An iMessage its sender took back (iOS 16 and later): the row stays with
// its text gone; date_retracted marks it where it is set, and the summary
// archive lists the retracted parts under "rp" where it is not.
bool isUnsent(qint64 dateRetracted, const QByteArray& summaryInfo)
{
    if (dateRetracted != 0)
        return true;
    if (summaryInfo.isEmpty())
        return false;
    // A summary that does not parse as a map gives an empty map, hence no "rp" and not unsent.
    const QVariantMap summary = Plist::parse(summaryInfo).toMap();
    return !summary.value(QStringLiteral("rp")).toList().isEmpty();
}

void sortByTimeAndRow(QList<QELMessageDetail>& messages)
{
    // Stable, so rows with equal time and equal row number (the same message found twice) keep
    // their read order.
    std::stable_sort(
        messages.begin(), messages.end(), [](const QELMessageDetail& a, const QELMessageDetail& b) {
            // Messages without a time first, as the oldest.
            const qint64 left = a.time().isValid() ? a.time().toMSecsSinceEpoch() : LLONG_MIN;
            const qint64 right = b.time().isValid() ? b.time().toMSecsSinceEpoch() : LLONG_MIN;
            if (left != right)
                return left < right;
            return a.rowId() < b.rowId();
        });
}

// Builds the list while it is read: one conversation per number of a source.
class ConversationList {
public:
    // The lookup is not owned and must outlive the building of the list; each participant uses it
    // once, at setAddress.
    ConversationList(QELMessagesDBReaderProtocol* reader, const QELContactNameLookup* lookup)
        : m_reader(reader)
        , m_lookup(lookup)
    {
    }

    // The key pairs source and number, so chat 5 and message group 5 become two conversations. The
    // reference points into the list and holds only until the next conversation() or appendMadrid
    // call, which may move the elements.
    QELMessagesConversation& conversation(Source source, qint64 id)
    {
        const auto key = std::pair{int(source), id};
        if (const auto found = m_index.constFind(key); found != m_index.cend())
            return m_list[*found];
        QELMessagesConversation conversation;
        conversation.setConversationType(0);
        conversation.setConversationDBReader(m_reader);
        conversation.setConversationId(id, source);
        conversation.setPhoneRegion(region());
        // The index is taken before the append, so it is the new element's position.
        m_index.insert(key, m_list.size());
        m_list.append(conversation);
        return m_list.last();
    }

    void addParticipant(QELMessagesConversation& conversation, const QString& address)
    {
        QELMessageParticipant participant(m_lookup);
        participant.setAddress(address);
        conversation.appendParticipant(participant);
    }

    bool hasMadridHandle(const QString& handle) const { return m_madridHandles.contains(handle); }
    // Not indexed by number: callers avoid duplicates through hasMadridHandle. The region is set
    // here because these conversations are built outside conversation().
    void appendMadrid(QELMessagesConversation conversation)
    {
        m_madridHandles.insert(conversation.madridHandle());
        conversation.setPhoneRegion(region());
        m_list.append(conversation);
    }
    // The region the lookup reads numbers in; empty without a lookup.
    QString region() const { return m_lookup ? m_lookup->region() : QString(); }

    const QELContactNameLookup* lookup() const { return m_lookup; }
    QList<QELMessagesConversation>& list() { return m_list; }

private:
    QELMessagesDBReaderProtocol* m_reader;
    const QELContactNameLookup* m_lookup;
    QList<QELMessagesConversation> m_list;
    QHash<std::pair<int, qint64>, qsizetype> m_index;
    QSet<QString> m_madridHandles;
};

// Every statement of one operation shares the read's budget, and the first
// that fails ends the operation.
void warnUnread(const char* what, const QELSQLiteStatement& statement)
{
    // The failure is tagged "Messages" and carries the statement's own SQLite error text.
    QELSQLiteStepBudget::failStatement("Messages", what, statement.errorMessage());
}

void readChats(sqlite3* db, ConversationList& list)
{
    if (!hasTable(db, "chat"))
        return;
    // Both the join table and the handle "id" column are needed for the joined query; otherwise
    // each chat comes alone and nameless.
    const bool joins = hasTable(db, "chat_handle_join") && hasHandles(db);
    // Chats without handles (whose handles are gone) are listed too: their
    // messages are still there.
    const QString sql = joins
        ? QStringLiteral("SELECT c.ROWID AS chat_id, h.id, %1 FROM chat c "
                         "LEFT JOIN chat_handle_join chj ON chj.chat_id = c.ROWID "
                         "LEFT JOIN handle h ON chj.handle_id = h.ROWID "
                         "ORDER BY c.ROWID, chj.rowid")
              .arg(columnOrNull(db, "handle", "service", "h"))
        : QStringLiteral("SELECT c.ROWID AS chat_id, NULL, NULL FROM chat c ORDER BY c.ROWID");
    // The LEFT JOINs give one row per chat member in join order, and a chat without members one
    // row with NULL address, which adds no participant.
    QELSQLiteStatement rows(db, sql);
    const bool read = rows.forEachRow([&](const QELSQLiteStatement& row) {
        QELMessagesConversation& conversation = list.conversation(Source::Chat, row.int64(0));
        if (!row.isNull(1))
            list.addParticipant(conversation, row.text(1));
        // One member on the "iMessage" service marks the whole chat; with no joins the column is
        // NULL and reads as empty.
        if (row.text(2) == QLatin1String("iMessage"))
            conversation.setIsIMessage(true);
        return true;
    });
    if (!read)
        warnUnread("the chats", rows);
}

// Every group the file knows of: its group rows, its members' groups and its
// messages' groups, so that no message is left out with its group row.
void readMessageGroups(sqlite3* db, const GroupTables& tables, ConversationList& list)
{
    if (!tables.messages)
        return;
    const QString members = QString::fromLatin1(tables.members);
    const bool hasMembers = hasColumn(db, tables.members, "address");
    QStringList ids;
    // UNION removes repeated numbers, so a group named by its row, its members and its messages
    // gives one id.
    if (hasTable(db, tables.groups))
        ids << QStringLiteral("SELECT ROWID AS id FROM %1").arg(QLatin1String(tables.groups));
    if (hasMembers)
        ids << QStringLiteral("SELECT group_id AS id FROM %1").arg(members);
    ids << QStringLiteral("SELECT group_id AS id FROM %1 WHERE ifnull(group_id, 0) > 0")
               .arg(QLatin1String(tables.messages));
    // Joined to the members, a group of two members comes twice, (4, A) and (4, B), and both rows
    // land in the one conversation for group 4.
    const QString sql =
        QStringLiteral("SELECT g.id AS group_id, %1 FROM (%2) g %3 WHERE g.id IS NOT NULL "
                       "ORDER BY g.id%4")
            .arg(hasMembers ? QStringLiteral("gm.address") : QStringLiteral("NULL"),
                 ids.join(QStringLiteral(" UNION ")),
                 hasMembers ? QStringLiteral("LEFT JOIN %1 gm ON gm.group_id = g.id").arg(members)
                            : QString(),
                 hasMembers ? QStringLiteral(", gm.rowid") : QString());
    QELSQLiteStatement rows(db, sql);
    const bool read = rows.forEachRow([&](const QELSQLiteStatement& row) {
        QELMessagesConversation& conversation =
            list.conversation(Source::MessageGroup, row.int64(0));
        if (!row.isNull(1))
            list.addParticipant(conversation, row.text(1));
        return true;
    });
    if (!read)
        warnUnread("the message groups", rows);
}

// Whether an iMessage chat's read (_getMadridConversationsFromAddress)
// finds a message of `handle` in `room`: its room's messages, and those of
// its address, a number however the device wrote it.
bool madridChatFinds(const QString& chat, const QString& handle, const QString& room,
                     const QString& region)
{
    // The same tests as the row filter of _getMadridConversationsFromAddress, applied in memory: a
    // matching room is enough, else the address must match.
    if (!room.isEmpty() && room == chat)
        return true;
    if (handle.isEmpty())
        return false;
    QString digits;
    for (const QChar c : chat) {
        if (c.isDigit())
            digits += c;
    }
    const bool byNumber = !chat.contains(QLatin1Char('@')) && chat.size() > 4 && digits.size() >= 4;
    if (!byNumber) {
        // LIKE without wildcards: equal but for the case of ASCII letters.
        if (handle.size() != chat.size())
            return false;
        for (qsizetype i = 0; i < handle.size(); ++i) {
            const QChar a = handle.at(i);
            const QChar b = chat.at(i);
            if (a != b && !(a.unicode() < 128 && b.unicode() < 128 && a.toLower() == b.toLower()))
                return false;
        }
        return true;
    }
    // The SQL side finds candidates with LIKE on the last four digits, so the address must end in
    // them before the keys are compared in the device's region.
    if (!handle.endsWith(digits.right(4)))
        return false;
    return handle == chat
        || QELContactNameLookup::matchKey(handle, region)
        == QELContactNameLookup::matchKey(chat, region);
}

// The iMessages no chat of the file finds (its chat row or its chat table is
// gone), one conversation per room or address, as their chats would have
// found them.
void readMadridAddresses(sqlite3* db, const char* messageTable, const QString& region,
                         QELMessagesDBReaderProtocol* reader, ConversationList& list)
{
    // Seeded with the identifiers of the conversations already listed; only iMessage chats have
    // any.
    QStringList chats;
    for (const QELMessagesConversation& conversation : list.list())
        chats << conversation.madridHandleArray();
    const QString room = columnOrNull(db, messageTable, "madrid_roomname", "");
    // One row per room and address pair, numbered and ordered by its first message, so earlier
    // pairs are listed first.
    QELSQLiteStatement rows(db,
                            QStringLiteral("SELECT MIN(ROWID) AS first, %1, madrid_handle FROM %2 "
                                           "WHERE madrid_handle IS NOT NULL OR %1 IS NOT NULL "
                                           "GROUP BY %1, madrid_handle ORDER BY first")
                                .arg(room, QLatin1String(messageTable)));
    const bool read = rows.forEachRow([&](const QELSQLiteStatement& row) {
        const QString roomName = row.text(1);
        const QString handle = row.text(2);
        // Every row is checked against every identifier so far, including those this loop added,
        // so a later pair is dropped whenever an earlier room or address already finds it.
        for (const QString& chat : std::as_const(chats)) {
            if (madridChatFinds(chat, handle, roomName, region))
                return true;
        }
        const QString identifier = roomName.isEmpty() ? handle : roomName;
        QELMessagesConversation conversation;
        conversation.setConversationType(0);
        conversation.setConversationDBReader(reader);
        // The number is the first message's row, not a chat row; Source::Madrid keeps it out of
        // the numbers used for reading.
        conversation.setConversationId(row.int64(0), Source::Madrid);
        conversation.setIsIMessage(true);
        conversation.setMadridHandle(identifier);
        // A room gets no participant, since the row names only one sender; an address becomes its
        // one participant.
        if (roomName.isEmpty()) {
            QELMessageParticipant participant(list.lookup());
            participant.setAddress(identifier);
            conversation.appendParticipant(participant);
        }
        chats << identifier;
        list.appendMadrid(conversation);
        return true;
    });
    if (!read)
        warnUnread("the iMessages", rows);
}

void readChatRows(sqlite3* db, const char* table, QELMessagesDBReaderProtocol* reader,
                  ConversationList& list);

void readMadridChats(sqlite3* db, const SmsDbLayout& layout, const QString& region,
                     QELMessagesDBReaderProtocol* reader, ConversationList& list)
{
    // madrid_chat is preferred when both it and its legacy copy exist.
    const char* table = hasTable(db, "madrid_chat") ? "madrid_chat"
        : hasTable(db, "madrid_chat_legacy")        ? "madrid_chat_legacy"
                                                    : nullptr;
    if (!table) {
        if (layout.madridMessages)
            readMadridAddresses(db, layout.madridMessages, region, reader, list);
        return;
    }
    // The chat rows come first so the address scan compares leftover messages against their
    // identifiers.
    readChatRows(db, table, reader, list);
    if (layout.madridMessages)
        readMadridAddresses(db, layout.madridMessages, region, reader, list);
}

void readChatRows(sqlite3* db, const char* table, QELMessagesDBReaderProtocol* reader,
                  ConversationList& list)
{
    QELSQLiteStatement rows(db,
                            QStringLiteral("SELECT mc.ROWID AS chatId, %1, %2 FROM %3 mc "
                                           "ORDER BY mc.ROWID")
                                .arg(columnOrNull(db, table, "chat_identifier", "mc"),
                                     columnOrNull(db, table, "participants", "mc"),
                                     QString::fromLatin1(table)));
    const bool read = rows.forEachRow([&](const QELSQLiteStatement& row) {
        QELMessagesConversation conversation;
        conversation.setConversationType(0);
        conversation.setConversationDBReader(reader);
        conversation.setConversationId(row.int64(0), Source::Madrid);
        conversation.setIsIMessage(true);
        const QString identifier = row.text(1);
        if (identifier.isEmpty())
            return true; // nothing could find its messages
        conversation.setMadridHandle(identifier);
        // An array of addresses as a binary or XML property list.
        const QByteArray participants = row.cappedBlob(2, QELMessagesDbReader::kMaxTextBytes);
        if (!participants.isEmpty()) {
            for (const QVariant& address : Plist::parse(participants).toList()) {
                if (address.typeId() == QMetaType::QString) {
                    QELMessageParticipant participant(list.lookup());
                    participant.setAddress(address.toString());
                    conversation.appendParticipant(participant);
                }
            }
        }
        // The first chat of an identifier is kept; a later row with the same identifier is dropped
        // with its participants.
        if (!list.hasMadridHandle(identifier))
            list.appendMadrid(conversation);
        return true;
    });
    if (!read)
        warnUnread("the iMessage chats", rows);
}

// Whether the database keeps messages by handle that no chat lists: a
// database without chat tables, messages left out of every chat, or joined
// to a chat whose row is gone.
QString unjoinedMessages(sqlite3* db)
{
    QStringList conditions;
    // Joined to chat, a message whose chat row is gone counts as unjoined and is listed by its
    // handle.
    if (hasTable(db, "chat_message_join") && hasTable(db, "chat"))
        conditions << QStringLiteral("m.ROWID NOT IN (SELECT cmj.message_id FROM "
                                     "chat_message_join cmj JOIN chat c ON c.ROWID = cmj.chat_id)");
    // Rows of the older generations that share the table are theirs.
    if (hasColumn(db, "message", "group_id"))
        conditions << QStringLiteral("ifnull(m.group_id, 0) <= 0");
    if (hasColumn(db, "message", "madrid_handle"))
        conditions << QStringLiteral("m.madrid_handle IS NULL");
    // A WHERE fragment; "1" keeps every row when nothing has to be left out.
    return conditions.isEmpty() ? QStringLiteral("1") : conditions.join(QStringLiteral(" AND "));
}

// The person a message was exchanged with: its handle's row, 0 for none
// (or one whose row is gone); its handle number where the file has no
// handle table to name it.
QString handleKey(sqlite3* db)
{
    // Uses the alias "h", so it needs handleJoin in the same query; both test hasHandles and
    // therefore agree. A handle_id with no handle row becomes 0, and all such messages share
    // Handle 0.
    return hasHandles(db) ? QStringLiteral("(CASE WHEN h.ROWID IS NULL THEN 0 ELSE h.ROWID END)")
                          : QStringLiteral("ifnull(m.handle_id, 0)");
}

QString handleJoin(sqlite3* db)
{
    return hasHandles(db) ? QStringLiteral(" LEFT JOIN handle h ON h.ROWID = m.handle_id ")
                          : QString();
}

void readHandles(sqlite3* db, const SmsDbLayout& layout, ConversationList& list)
{
    if (!layout.chats)
        return;
    const bool handles = hasHandles(db);
    // Ordered by each handle's first message, so conversations appear as their first messages
    // came; handle 0 gets no participant since h.id is NULL.
    QELSQLiteStatement rows(
        db,
        QStringLiteral("SELECT %1 AS handle_key, %2, %3, MIN(m.ROWID) AS first FROM "
                       "message m %4 WHERE %5 GROUP BY handle_key ORDER BY first")
            .arg(handleKey(db), handles ? QStringLiteral("h.id") : QStringLiteral("NULL"),
                 handles ? columnOrNull(db, "handle", "service", "h") : QStringLiteral("NULL"),
                 handleJoin(db), unjoinedMessages(db)));
    const bool read = rows.forEachRow([&](const QELSQLiteStatement& row) {
        QELMessagesConversation& conversation = list.conversation(Source::Handle, row.int64(0));
        if (!row.isNull(1))
            list.addParticipant(conversation, row.text(1));
        if (row.text(2) == QLatin1String("iMessage"))
            conversation.setIsIMessage(true);
        return true;
    });
    if (!read)
        warnUnread("the messages by handle", rows);
}

// Same-titled conversations become one only when they are one person's.
QList<QELMessagesConversation> mergedByTitle(QList<QELMessagesConversation> list)
{
    QList<QELMessagesConversation> kept;
    // Title to the positions in `kept` of conversations with that title; a conversation is
    // compared only with those, in order, and merges into the first that shares an address.
    QHash<QString, QList<qsizetype>> byTitle;
    for (QELMessagesConversation& conversation : list) {
        const QString title = conversation.title();
        bool merged = false;
        for (qsizetype index : byTitle.value(title)) {
            if (kept[index].sharesParticipantAddressWith(conversation)) {
                kept[index].mergeWithConversation(conversation);
                merged = true;
                break;
            }
        }
        // A conversation merged away is left out of the result; merging adds no participants, so
        // the kept ones' titles stay as first computed.
        if (!merged) {
            byTitle[title].append(kept.size());
            kept.append(conversation);
        }
    }
    // Stable, so conversations with equal titles stay in read order.
    std::stable_sort(kept.begin(), kept.end(), QELMessagesConversation::titleLessThan);
    return kept;
}

} // namespace

QELMessagesDbReader::QELMessagesDbReader(const QString& messagesDbPath,
                                         const QString& contactsDbPath,
                                         const QString& mobileSMSPlistPath)
    : m_messagesDbPath(messagesDbPath)
    , m_contactsDbPath(contactsDbPath)
    , m_mobileSMSPlistPath(mobileSMSPlistPath)
{
}

std::unique_ptr<QELMessagesDbReader> QELMessagesDbReader::makeReader(BackupFileSource& source)
{
    assertNotOnGuiThread();
    const QString messages = source.GetPathToDataOfType(kMessagesDb);
    // No reader without an sms.db file; the other two files may be missing.
    if (messages.isEmpty() || !QFileInfo(messages).isFile())
        return nullptr;
    // The messages are read with or without the files that name their people;
    // an address book that could not be had is said, never taken for none.
    const QString addressBook = source.GetPathToDataOfType(kAddressBook);
    // The failure text is taken only when the path came back empty, right after its own lookup and
    // before the next one.
    const QString addressBookFailure = addressBook.isEmpty() ? source.lookupFailure() : QString();
    const QString mobileSMS = source.GetPathToDataOfType(kMobileSMSPlist);
    const QString mobileSMSFailure = mobileSMS.isEmpty() ? source.lookupFailure() : QString();
    auto reader = std::make_unique<QELMessagesDbReader>(messages, addressBook, mobileSMS);
    if (!addressBookFailure.isEmpty())
        reader->m_regionWarnings << QELContactNameLookup::addressBookNotHad(addressBookFailure);
    if (!mobileSMSFailure.isEmpty())
        reader->m_regionWarnings << QELContactNameLookup::messagesPreferencesNotHad(
            mobileSMSFailure);
    QString problem;
    const QString preferences = source.GetPathForDeviceFileNameInDomain(
        QELContactNameLookup::globalPreferencesPath(), QStringLiteral("HomeDomain"));
    // An empty path with no failure is left to regionFromGlobalPreferences to judge; only a failed
    // lookup is reported here.
    if (preferences.isEmpty() && !source.lookupFailure().isEmpty())
        problem = QELContactNameLookup::globalPreferencesNotHad(source.lookupFailure());
    // The problem pointer is passed only while no problem is set, so an earlier failure is not
    // overwritten.
    const QString region = QELContactNameLookup::regionFromGlobalPreferences(
        preferences, problem.isEmpty() ? &problem : nullptr);
    reader->setPhoneRegion(region);
    if (!problem.isEmpty()) {
        qCWarning(lcOrvane).noquote() << "Messages:" << problem;
        reader->m_regionWarnings << problem;
    }
    return reader;
}

QStringList QELMessagesDbReader::warnings() const
{
    std::lock_guard lock(m_poolMutex);
    // Under the pool mutex because reads on other threads replace these lists; regional warnings
    // first, then lookup and layout ones.
    return m_regionWarnings + m_lookupWarnings + m_layoutWarnings;
}

bool QELMessagesDbReader::loadMessages()
{
    if (m_messagesDbPath.isEmpty() || !QFileInfo(m_messagesDbPath).isFile())
        return false;
    // Paths of files that are not there are cleared, so the lookup is built without them; only a
    // missing sms.db answers false.
    if (!m_contactsDbPath.isEmpty() && !QFileInfo::exists(m_contactsDbPath))
        m_contactsDbPath.clear();
    if (!m_mobileSMSPlistPath.isEmpty() && !QFileInfo::exists(m_mobileSMSPlistPath))
        m_mobileSMSPlistPath.clear();
    return true;
}

bool QELMessagesDbReader::canOpenDatabase(QString* error) const
{
    // A connection of its own, dropped at once, not taken from the pool.
    return QELSQLiteDatabase::openCopyReadOnly(m_messagesDbPath, error).isOpen();
}

// A connection to sms.db for one operation: an idle one of an earlier
// operation when there is one, whose page cache still holds the pages a
// conversation's messages share with the others (they lie interleaved in
// time), else a new one. Back to the pool when the operation ends.
class QELMessagesDbReader::Connection {
public:
    Connection(QELMessagesDbReader& reader, QString* error)
        : m_reader(reader)
    {
        {
            std::lock_guard lock(reader.m_poolMutex);
            // The idle connection is taken under the lock; opening a new one happens outside it.
            if (!reader.m_idle.empty()) {
                m_database = std::move(reader.m_idle.back());
                reader.m_idle.pop_back();
                return;
            }
        }
        m_database = QELSQLiteDatabase::openCopyReadOnly(reader.m_messagesDbPath, error);
        if (m_database.isOpen())
            m_database.execute(QStringLiteral("PRAGMA cache_size=-32768"));
    }
    ~Connection()
    {
        // A connection that failed to open never enters the pool.
        if (!m_database.isOpen())
            return;
        std::lock_guard lock(m_reader.m_poolMutex);
        // At most kMostIdle connections stay; any further one is dropped with this object.
        if (m_reader.m_idle.size() < kMostIdle)
            m_reader.m_idle.push_back(std::move(m_database));
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    bool isOpen() const { return m_database.isOpen(); }
    sqlite3* handle() const { return m_database.handle(); }

private:
    static constexpr size_t kMostIdle = 2;
    QELMessagesDbReader& m_reader;
    QELSQLiteDatabase m_database;
};

QList<QELMessagesConversation> QELMessagesDbReader::getConversationList()
{
    return readConversationList(nullptr);
}

QList<QELMessagesConversation> QELMessagesDbReader::readConversationList(QString* error)
{
    // The nullptr error of the get* calls means the failure text is not handed back.
    return QELSQLiteStepBudget::asOneRead(
        error, [&] { return conversationList(); }, m_readBudget);
}

QList<QELMessageDetail> QELMessagesDbReader::getMessagesFromConversationWithStartDateAndEndDate(
    const QELMessagesConversation& conversation, const QDateTime& startDate,
    const QDateTime& endDate)
{
    return readMessages(conversation, startDate, endDate, nullptr);
}

QList<QELMessageDetail> QELMessagesDbReader::readMessages(
    const QELMessagesConversation& conversation, const QDateTime& startDate,
    const QDateTime& endDate, QString* error)
{
    return QELSQLiteStepBudget::asOneRead(
        error, [&] { return messagesOf(conversation, startDate, endDate); }, m_readBudget);
}

QList<QELMessagesConversation> QELMessagesDbReader::conversationList()
{
    assertNotOnGuiThread();
    QString error;
    // A connection of its own, not a pooled one, opened fresh for each list.
    const QELSQLiteDatabase database =
        QELSQLiteDatabase::openCopyReadOnly(m_messagesDbPath, &error);
    if (!database.isOpen()) {
        qCWarning(lcOrvane).noquote() << "Messages: sms.db could not be opened:" << error;
        QELSQLiteStepBudget::Read::failCurrent(QStringLiteral("sms.db could not be opened"), error);
        return {};
    }
    sqlite3* db = database.handle();
    // The contacts database is read once for every participant of the list.
    const QELContactNameLookup lookup(m_contactsDbPath, m_mobileSMSPlistPath, m_phoneRegion);
    if (const QStringList problems = lookup.problems(); !problems.isEmpty()) {
        for (const QString& problem : problems)
            qCWarning(lcOrvane).noquote() << "Messages:" << problem;
        std::lock_guard lock(m_poolMutex);
        // The lookup is built for each list, so its warnings replace those of the previous list
        // rather than adding to them.
        m_lookupWarnings = problems;
    } else {
        std::lock_guard lock(m_poolMutex);
        m_lookupWarnings.clear();
    }
    const std::shared_ptr<const SmsDbLayout> tables = layout(db);
    QStringList layoutWarnings;
    // checkLayout has already failed the read with its reason, so nothing more is said here.
    if (!checkLayout(db, *tables, layoutWarnings))
        return {};
    for (const QString& warning : std::as_const(layoutWarnings))
        qCWarning(lcOrvane).noquote() << "Messages:" << warning;
    {
        std::lock_guard lock(m_poolMutex);
        m_layoutWarnings = layoutWarnings;
    }
    ConversationList list(this, &lookup);
    // The order matters: the iMessage address scan compares against the conversations already
    // listed, and merging comes last, over all of them.
    readChats(db, list);
    readMessageGroups(db, tables->groups, list);
    readMadridChats(db, *tables, m_phoneRegion, this, list);
    readHandles(db, *tables, list);
    return mergedByTitle(list.list());
}

QList<QELMessageDetail> QELMessagesDbReader::messagesOf(const QELMessagesConversation& conversation,
                                                        const QDateTime& startDate,
                                                        const QDateTime& endDate)
{
    assertNotOnGuiThread();
    QString error;
    const Connection database(*this, &error);
    if (!database.isOpen()) {
        qCWarning(lcOrvane).noquote() << "Messages: sms.db could not be opened:" << error;
        QELSQLiteStepBudget::Read::failCurrent(QStringLiteral("sms.db could not be opened"), error);
        return {};
    }
    sqlite3* db = database.handle();
    // The day filter runs on each source's result separately, before the results are joined.
    const bool range = QELMessagesDayFilter::isRange(startDate, endDate);
    const auto filtered = [&](const QList<QELMessageDetail>& messages) {
        return range ? QELMessagesDayFilter::_stripMessagesOutDateRange(messages, startDate,
                                                                        endDate, m_timeZone)
                     : messages;
    };

    QList<QELMessageDetail> messages = filtered(_getConversation(db, conversation));
    const QList<QELMessageDetail> byHandle = filtered(_getHandleConversation(db, conversation));
    // Each chat read comes in row order; sorting is needed only when a second source adds rows,
    // and any message-group part counts as one.
    bool mixed = !byHandle.isEmpty() && !messages.isEmpty();
    messages.append(byHandle);
    for (qint64 group : conversation.messageGroupIdArray()) {
        const QList<QELMessageDetail> part =
            filtered(_getLegacyConversationFromConversationId(db, group));
        mixed = mixed || !part.isEmpty();
        messages.append(part);
    }
    // Two chat identifiers of one person can find the same rows.
    QSet<qint64> madridRows;
    for (const QString& handle : conversation.madridHandleArray()) {
        for (const QELMessageDetail& message :
             filtered(_getMadridConversationsFromAddress(db, handle))) {
            if (!madridRows.contains(message.rowId())) {
                madridRows.insert(message.rowId());
                messages.append(message);
            }
        }
    }
    // iMessage rows come from separate reads per identifier, so they are always sorted in.
    if (mixed || !conversation.madridHandleArray().isEmpty())
        sortByTimeAndRow(messages);
    return messages;
}

std::shared_ptr<const SmsDbLayout> QELMessagesDbReader::layout(sqlite3* db) const
{
    // The lock covers the check and the store, so threads see one layout; the shared pointer lets
    // a caller keep its copy.
    std::lock_guard lock(m_chatQueryMutex);
    if (m_layout)
        return m_layout;
    auto found = std::make_shared<SmsDbLayout>();
    found->chats = isChatLayout(db);
    found->groups = groupTables(db);
    found->madridMessages = madridMessageTable(db);
    if (found->madridMessages)
        found->madridAttachments = madridAttachmentTable(db, found->madridMessages);
    // As with the chat query: an answer a failed probe gave is not kept.
    const QELSQLiteStepBudget::Read* read = QELSQLiteStepBudget::Read::current();
    // Stored only when the current read has not failed, so a later read probes the file again.
    if (!read || !read->failed())
        m_layout = found;
    return found;
}

QELMessagesDbReader::ChatQuery QELMessagesDbReader::chatQuery(sqlite3* db) const
{
    std::lock_guard lock(m_chatQueryMutex);
    if (m_chatQuery)
        return *m_chatQuery;
    ChatQuery query;
    query.chatTables = hasTable(db, "chat") && hasTable(db, "chat_message_join");
    const bool handles = hasHandles(db);
    // The attachments come in the same pass, a row each after their
    // message's first: the conversation is read once. A join row whose
    // attachment row is gone (or a file whose attachment table is) still
    // tells that the message had one.
    const bool joined = hasColumn(db, "message_attachment_join", "attachment_id")
        && hasColumn(db, "message_attachment_join", "message_id");
    // Attachment rows are joined only with the filename column, the location of each file.
    const bool rows = joined && hasColumn(db, "attachment", "filename");
    query.attachments = joined;
    QString attachmentJoin;
    if (joined)
        attachmentJoin =
            QStringLiteral(" LEFT JOIN message_attachment_join maj ON maj.message_id = m.ROWID ");
    if (rows)
        attachmentJoin += QStringLiteral(" LEFT JOIN attachment a ON a.ROWID = maj.attachment_id ");
    query.joins = (handles ? handleJoin(db) : QString()) + attachmentJoin;
    // Where the attachments' tables are gone the message's own mark still
    // says that it had one.
    const QString hadAttachment =
        joined ? QStringLiteral("NULL") : columnOrNull(db, "message", "cache_has_attachments", "m");
    // readChatMessages reads these by position (0 row, 1 text, 2 body, 3 subject, 4 date, 5
    // retracted, 6 summary, 7 address, 8 service, 9 is_from_me, 10 join, 11 filename, 12 type, 13
    // name, 14 attachment row, 15 mark): moving one shifts every later read.
    query.columns =
        QStringList{
            QStringLiteral("m.ROWID"),
            columnOrNull(db, "message", "text", "m"),
            columnOrNull(db, "message", "attributedBody", "m"),
            columnOrNull(db, "message", "subject", "m"),
            columnOrNull(db, "message", "date", "m"),
            columnOrNull(db, "message", "date_retracted", "m"),
            columnOrNull(db, "message", "message_summary_info", "m"),
            handles ? QStringLiteral("h.id") : QStringLiteral("NULL"),
            columnOrNull(db, "message", "service", "m"),
            columnOrNull(db, "message", "is_from_me", "m"),
            joined ? QStringLiteral("maj.attachment_id") : QStringLiteral("NULL"),
            rows ? QStringLiteral("a.filename") : QStringLiteral("NULL"),
            rows ? columnOrNull(db, "attachment", "mime_type", "a") : QStringLiteral("NULL"),
            rows ? columnOrNull(db, "attachment", "transfer_name", "a") : QStringLiteral("NULL"),
            rows ? QStringLiteral("a.ROWID") : QStringLiteral("NULL"),
            hadAttachment}
            .join(QStringLiteral(", "));
    // A probe that failed ended this read; kept, it would have later reads
    // leave out what it could not see, without a word.
    const QELSQLiteStepBudget::Read* read = QELSQLiteStepBudget::Read::current();
    if (!read || !read->failed())
        m_chatQuery = query;
    return query;
}

QList<QELMessageDetail> QELMessagesDbReader::readChatMessages(sqlite3* db, const QString& fromWhere,
                                                              const QVariantList& values) const
{
    const ChatQuery query = chatQuery(db);
    const bool attachments = query.attachments;
    const QString columns = query.columns;
    // The caller's FROM and WHERE carry %1 where the joins go.
    const QString from = fromWhere.arg(query.joins);
    QELSQLiteStatement rows(
        db,
        QStringLiteral("SELECT %1 %2 ORDER BY m.ROWID%3")
            .arg(columns, from, attachments ? QStringLiteral(", maj.attachment_id") : QString()));
    rows.bindAll(values);

    QList<QELMessageDetail> messages;
    qint64 lastRow = 0;
    // The attachments of the message being read, against a second chat of
    // the conversation listing it again.
    QSet<qint64> lastAttachments;
    const bool read = rows.forEachRow([&](const QELSQLiteStatement& row) {
        const qint64 rowId = row.int64(0);
        // A new row number starts a new message; further rows of the same number only add
        // attachments.
        if (messages.isEmpty() || rowId != lastRow) {
            lastRow = rowId;
            lastAttachments.clear();
            QELMessageDetail message;
            const QString text = messageText(row, 1, 2);
            message.setMessage(text);
            // The text piece always comes first, even when empty, so attachments follow it.
            message.appendMessagePiece(QELMessagePiece(QStringLiteral("text"), 0, text));
            message.setSubject(cappedText(row, 3));
            message.setRowId(rowId);
            message.setDirection(row.int64(9) == 1 ? 1 : 0);
            // Seconds since 2001, or nanoseconds since iOS 11: 64-bit either
            // way. `date` is when the message was sent, or received on the
            // device; date_read and date_delivered are when someone got to it,
            // days later at times, and never the message's own time.
            const qint64 when = row.wholeNumber(4);
            // A date of 0 leaves the time unset, and such messages sort first as the oldest.
            if (when != 0)
                message.setTime(DeviceTime::fromReferenceTimestampInteger(when));
            // Only a message without text is checked for being taken back.
            if (text.isEmpty()
                && isUnsent(row.wholeNumber(5),
                            row.cappedBlob(6, QELMessagesDbReader::kMaxTextBytes)))
                message.setIsUnsent(true);
            if (row.text(8) == QLatin1String("iMessage"))
                message.setIsMadrid(true);
            message.setMessageAddress(row.text(7));
            // The mark is NULL when the join table exists, so this piece is added only where
            // attachments cannot be looked up.
            if (row.int64(15) != 0)
                message.appendMessagePiece(missingAttachment());
            messages.append(message);
        }
        // A chat listed twice repeats the join rows; each attachment number is added once per
        // message.
        if (!row.isNull(10) && !lastAttachments.contains(row.int64(10))) {
            lastAttachments.insert(row.int64(10));
            // A NULL attachment row means its row is gone, or its table is, so only the mark is
            // shown.
            if (row.isNull(14)) {
                messages.last().appendMessagePiece(missingAttachment());
            } else {
                // The MIME type as the piece's type, the device path as its location, the sent
                // name as its name.
                QELMessagePiece piece(row.text(12), 0, row.text(11));
                piece.setName(row.text(13));
                messages.last().appendMessagePiece(piece);
            }
        }
        return true;
    });
    if (!read)
        warnUnread("the messages of a chat", rows);
    return messages;
}

QList<QELMessageDetail> QELMessagesDbReader::_getConversation(
    sqlite3* db, const QELMessagesConversation& conversation) const
{
    const QList<qint64>& chats = conversation.conversationIdArray();
    // All numbers of the conversation, its own and those merged into it, are read in one query.
    if (chats.isEmpty() || !chatQuery(db).chatTables)
        return {};
    return readChatMessages(
        db,
        QStringLiteral("FROM message m INNER JOIN chat_message_join cmj ON cmj.message_id = "
                       "m.ROWID %1 WHERE cmj.chat_id IN (")
            + placeholders(chats.size()) + QLatin1Char(')'),
        asValues(chats));
}

QList<QELMessageDetail> QELMessagesDbReader::_getHandleConversation(
    sqlite3* db, const QELMessagesConversation& conversation) const
{
    const QList<qint64>& handles = conversation.handleIdArray();
    if (handles.isEmpty() || !layout(db)->chats)
        return {};
    // The same unjoined condition and key as readHandles, so a handle conversation reads exactly
    // the messages it was listed for, handle 0 included.
    return readChatMessages(db,
                            QStringLiteral("FROM message m %1 WHERE ") + unjoinedMessages(db)
                                + QStringLiteral(" AND ") + handleKey(db) + QStringLiteral(" IN (")
                                + placeholders(handles.size()) + QLatin1Char(')'),
                            asValues(handles));
}

QList<QELMessageDetail> QELMessagesDbReader::_getLegacyConversationFromConversationId(
    sqlite3* db, qint64 groupId) const
{
    // Group numbers of 0 or below name no group.
    if (groupId <= 0)
        return {};
    const GroupTables tables = layout(db)->groups;
    const char* messageTable = tables.messages;
    // The parts table is used only with its message_id column, the one the join needs.
    const char* piecesTable = hasColumn(db, tables.pieces, "message_id") ? tables.pieces : nullptr;
    if (!messageTable)
        return {};
    QStringList columns = {QStringLiteral("m.ROWID"), columnOrNull(db, messageTable, "flags", "m"),
                           columnOrNull(db, messageTable, "text", "m"),
                           columnOrNull(db, messageTable, "date", "m")};
    QString join;
    // A message whose parts are gone keeps its text.
    if (piecesTable) {
        columns << columnOrNull(db, piecesTable, "content_type", "p")
                << columnOrNull(db, piecesTable, "content_loc", "p")
                << columnOrNull(db, piecesTable, "message_id", "p")
                << columnOrNull(db, piecesTable, "data", "p")
                << columnOrNull(db, piecesTable, "part_id", "p");
        join = QStringLiteral(" LEFT OUTER JOIN %1 p ON m.ROWID = p.message_id")
                   .arg(QString::fromLatin1(piecesTable));
    } else {
        // Five NULLs keep the part columns at positions 4 to 8.
        columns << QStringLiteral("NULL, NULL, NULL, NULL, NULL");
    }
    // content_loc only names a part's file: a part without it is still read.
    const bool hasParts = piecesTable && hasColumn(db, piecesTable, "content_type");
    QELSQLiteStatement rows(db,
                            QStringLiteral("SELECT %1 FROM %2 m%3 WHERE m.group_id = ? "
                                           "ORDER BY m.ROWID%4")
                                .arg(columns.join(QStringLiteral(", ")),
                                     QString::fromLatin1(messageTable), join,
                                     piecesTable ? QStringLiteral(", p.rowid") : QString()));
    // Bound as ?1, the only placeholder.
    rows.bindInt64(1, groupId);
    QList<QELMessageDetail> messages;
    // Message row to its position, so each part row finds the message it belongs to.
    QHash<qint64, qsizetype> byRow;
    const bool read = rows.forEachRow([&](const QELSQLiteStatement& row) {
        const qint64 rowId = row.int64(0);
        auto found = byRow.constFind(rowId);
        if (found == byRow.cend()) {
            QELMessageDetail message;
            message.setIsMadrid(false);
            message.setRowId(rowId);
            message.setGroupId(int(groupId));
            // A flags of 2 gives direction 0, as a message not from the device gets in the chat
            // generation; any other value gives 1.
            message.setDirection(row.int64(1) == 2 ? 0 : 1);
            // This generation keeps Unix seconds, not reference timestamps.
            message.setTime(DeviceTime::fromUnixSeconds(row.wholeNumber(3)));
            message.setMessage(cappedText(row, 2));
            found = byRow.insert(rowId, messages.size());
            messages.append(message);
        }
        // A message without parts comes once with NULL part columns and keeps only its text.
        if (!hasParts || row.isNull(4))
            return true;
        QELMessageDetail& message = messages[*found];
        const QString type = row.text(4);
        const QString lower = type.toLower();
        const int part = int(row.int64(8));
        // A text part's text is in the data column; one with NULL data adds nothing. The type
        // keeps its case.
        if (lower.contains(QLatin1String("text"))) {
            if (!row.isNull(7))
                message.appendMessagePiece(QELMessagePiece(type, part, cappedText(row, 7)));
        } else if (!row.isNull(6) && !lower.contains(QLatin1String("smil"))) {
            // Pictures, films, sound clips and any other file a message
            // brought; only the presentation that lays them out is left out.
            QString location = row.text(6) + QLatin1Char('-') + QString::number(part);
            if (lower.contains(QLatin1String("jpeg")))
                location += QStringLiteral(".jpg");
            else if (lower.contains(QLatin1String("3gp")))
                location += QStringLiteral(".3gp");
            QELMessagePiece piece(type, part, location);
            // content_loc keeps the file's name as sent ("IMG_0042.jpg").
            if (!row.isNull(5))
                piece.setName(row.text(5));
            message.appendMessagePiece(piece);
        }
        return true;
    });
    if (!read)
        warnUnread("the messages of a message group", rows);
    return messages;
}

QList<QELMessageDetail> QELMessagesDbReader::_getMadridConversationsFromAddress(
    sqlite3* db, const QString& handle) const
{
    if (handle.isEmpty())
        return {};
    const std::shared_ptr<const SmsDbLayout> tables = layout(db);
    const char* messageTable = tables->madridMessages;
    if (!messageTable || !hasColumn(db, messageTable, "madrid_handle"))
        return {};
    const char* attachmentTable = tables->madridAttachments;
    // A phone number's last four digits find its rows in the index; only
    // rows of the same number (or of the chat's room), however the device
    // wrote it, are the chat's.
    QString digits;
    for (const QChar c : handle) {
        if (c.isDigit())
            digits += c;
    }
    // The same test as madridChatFinds: "+1 (555) 010-4477" is a number, with digits
    // "15550104477".
    const bool byNumber =
        !handle.contains(QLatin1Char('@')) && handle.size() > 4 && digits.size() >= 4;
    const QString pattern =
        byNumber ? QStringLiteral("%") + escapedForLike(digits.right(4)) : escapedForLike(handle);
    // Compared below with each candidate row's own key, since the four digits alone find other
    // numbers too.
    const QString number = QELContactNameLookup::matchKey(handle, m_phoneRegion);
    const QString table = QString::fromLatin1(messageTable);
    QELSQLiteStatement rows(
        db,
        QStringLiteral("SELECT ROWID, %1, %2, %3, %4, %5, madrid_handle, %6 FROM %7 "
                       "WHERE madrid_handle LIKE ?1 ESCAPE '\\' OR %6 = ?2 ORDER BY ROWID")
            .arg(QELSQLiteHelper::columnOrNull(db, table, QStringLiteral("date")),
                 QELSQLiteHelper::columnOrNull(db, table, QStringLiteral("text")),
                 QELSQLiteHelper::columnOrNull(db, table, QStringLiteral("attributedBody")),
                 QELSQLiteHelper::columnOrNull(db, table, QStringLiteral("madrid_attachmentInfo")),
                 QELSQLiteHelper::columnOrNull(db, table, QStringLiteral("madrid_date_delivered")),
                 QELSQLiteHelper::columnOrNull(db, table, QStringLiteral("madrid_roomname")),
                 table));
    // ?1 is compared with madrid_handle and ?2 with the room column; where the file has no room
    // column, NULL never equals ?2.
    rows.bindText(1, pattern);
    rows.bindText(2, handle);

    QELSQLiteStatement attachment;
    // Prepared once for the whole read and reset for each GUID.
    if (attachmentTable)
        attachment = QELSQLiteStatement(
            db,
            QStringLiteral("SELECT filename, %1 FROM %2 WHERE attachment_guid = ?1")
                .arg(columnOrNull(db, attachmentTable, "mime_type", ""),
                     QString::fromLatin1(attachmentTable)));

    QList<QELMessageDetail> messages;
    const bool read = rows.forEachRow([&](const QELSQLiteStatement& row) {
        // In number mode a row stays when its room is the identifier, its address equals it, or
        // its address has the same key.
        if (byNumber && row.text(7) != handle && row.text(6) != handle
            && QELContactNameLookup::matchKey(row.text(6), m_phoneRegion) != number)
            return true;
        QELMessageDetail message;
        message.setIsMadrid(true);
        message.setRowId(row.int64(0));
        const QString text = messageText(row, 2, 3);
        message.setMessage(text);
        message.appendMessagePiece(QELMessagePiece(QStringLiteral("text"), 0, text));
        message.setTime(DeviceTime::fromReferenceTimestampInteger(row.wholeNumber(1)));
        message.setMessageAddress(row.text(6));
        if (!row.isNull(4)) {
            // Each string of the archive is taken as one attachment GUID, one piece each, in
            // order.
            for (const QString& guid : TypedStreamReader::strings(
                     row.cappedBlob(4, QELMessagesDbReader::kMaxTextBytes))) {
                // One whose row (or table) is gone is said in its bubble.
                if (!attachment.isPrepared()) {
                    message.appendMessagePiece(missingAttachment());
                    continue;
                }
                attachment.reset();
                attachment.bindText(1, guid);
                if (!attachment.step()) {
                    message.appendMessagePiece(missingAttachment());
                    continue;
                }
                QString location = attachment.text(0);
                // "/var/mobile/" is removed wherever it occurs, leaving the path below the home
                // folder.
                location.remove(QStringLiteral("/var/mobile/"));
                message.appendMessagePiece(QELMessagePiece(attachment.text(1), 0, location));
            }
        }
        // A message with a delivery date is taken as sent from the device, direction 1.
        message.setDirection(row.real(5) != 0 ? 1 : 0);
        messages.append(message);
        return true;
    });
    if (!read)
        warnUnread("the messages of an iMessage chat", rows);
    return messages;
}
