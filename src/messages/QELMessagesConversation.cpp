// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELMessagesConversation.h"

#include <QSet>
#include <QStringList>

#include "QELContactNameLookup.h"

QString QELMessagesConversation::title() const
{
    // An empty participant list wins over a group name: a named group without participants still
    // reads "No Participants".
    if (m_participants.isEmpty())
        return QStringLiteral("No Participants");
    if (!m_conversationGroupName.isEmpty())
        return m_conversationGroupName;
    QString title;
    for (const QELMessageParticipant& participant : m_participants) {
        // The separator is written only once something precedes it, so a first participant with
        // neither name nor address leaves no leading ", ".
        if (!title.isEmpty())
            title += QStringLiteral(", ");
        if (!participant.name().isEmpty())
            title += participant.name();
        else if (!participant.address().isEmpty())
            title += participant.address();
    }
    return title;
}

void QELMessagesConversation::setAddress(const QString& address)
{
    if (address.isNull())
        return;
    m_address = address;
    // The handle is derived here from the address just kept: "+15550104477" gives "04477".
    m_searchHandle = getSearchHandleFromAddress(address);
}

QString QELMessagesConversation::getSearchHandleFromAddress(const QString& address)
{
    if (address.isNull())
        return {};
    // A null address gives a null handle; an empty or four-character one ("abcd") comes back
    // whole; "+441234" gives "41234".
    return address.size() < 5 ? address : address.right(5);
}

void QELMessagesConversation::setConversationId(qint64 id, Source source)
{
    // The number and source are overwritten on each call, while the arrays only grow, so the same
    // id set twice is listed twice.
    m_conversationId = id;
    m_source = source;
    switch (source) {
    case Source::MessageGroup:
        m_messageGroupIdArray.append(id);
        break;
    case Source::Handle:
        m_handleIdArray.append(id);
        break;
    case Source::Madrid:
        // Its messages are found by chat identifier; the number only names it.
        break;
    case Source::Chat:
    case Source::WhatsApp:
        m_conversationIdArray.append(id);
        break;
    }
}

void QELMessagesConversation::setMadridHandle(const QString& handle)
{
    if (handle.isNull())
        return;
    m_madridHandle = handle;
    m_madridHandleArray.append(handle);
}

QString QELMessagesConversation::conversationIdArrayString() const
{
    QStringList numbers;
    for (qint64 id : m_conversationIdArray)
        numbers << QLatin1Char('\'') + QString::number(id) + QLatin1Char('\'');
    // Each number is quoted as text: ids 3 and 17 give '3','17'.
    return numbers.join(QLatin1Char(','));
}

bool QELMessagesConversation::mergeWithConversation(QELMessagesConversation& other)
{
    // A conversation with a chat identifier hands over only its identifiers; one without hands
    // over only its numbers. Participants are never copied, and the caller must drop the other
    // itself.
    if (!other.m_madridHandle.isEmpty()) {
        m_madridHandleArray.append(other.m_madridHandleArray);
    } else {
        m_conversationIdArray.append(other.m_conversationIdArray);
        m_messageGroupIdArray.append(other.m_messageGroupIdArray);
        m_handleIdArray.append(other.m_handleIdArray);
    }
    m_isIMessage = m_isIMessage || other.m_isIMessage;
    other.m_isMerged = true;
    return true;
}

bool QELMessagesConversation::sharesParticipantAddressWith(
    const QELMessagesConversation& other) const
{
    // Empty keys are left out, so participants without a key never count as shared.
    QSet<QString> mine;
    for (const QELMessageParticipant& participant : m_participants) {
        if (!participant.matchKey().isEmpty())
            mine.insert(participant.matchKey());
    }
    for (const QELMessageParticipant& participant : other.m_participants) {
        if (mine.contains(participant.matchKey()))
            return true;
    }
    return false;
}

const QELMessageParticipant* QELMessagesConversation::participantForAddress(
    const QString& address) const
{
    if (address.isEmpty())
        return nullptr;
    for (const QELMessageParticipant& participant : m_participants) {
        if (participant.address() == address)
            return &participant;
    }
    // The second pass runs only when the address has a key; an empty key answers null rather than
    // matching a participant without one.
    const QString key = QELContactNameLookup::matchKey(address, m_phoneRegion);
    if (key.isEmpty())
        return nullptr;
    for (const QELMessageParticipant& participant : m_participants) {
        if (participant.matchKey() == key)
            return &participant;
    }
    return nullptr;
}

bool QELMessagesConversation::titleLessThan(const QELMessagesConversation& a,
                                            const QELMessagesConversation& b)
{
    const QString left = a.title();
    const QString right = b.title();
    // A lone "+" is no number: it sorts by its character code on both sides,
    // so the order stays consistent for the sort.
    const bool leftUnnamed = left.size() > 1 && left.startsWith(QLatin1Char('+'));
    // Exactly one side unnamed decides alone: "Ann" before "+4477". Otherwise QString's < compares
    // UTF-16 codes with case, so "Zed" sorts before "bob".
    const bool rightUnnamed = right.size() > 1 && right.startsWith(QLatin1Char('+'));
    if (leftUnnamed != rightUnnamed)
        return rightUnnamed;
    return left < right;
}
