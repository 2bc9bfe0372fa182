// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELCallLogReader.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QFileInfo>
#include <QSet>

#include "BackupFileSource.h"
#include "DeviceTime.h"
#include "Log.h"
#include "QELCallLogDbReader.h"
#include "QELCallLogStoreDataReader.h"
#include "QELContactNameLookup.h"
#include "QELSQLiteDatabase.h"
#include "QELSQLiteStepBudget.h"
#include "ThreadCheck.h"

namespace {

// Backup data types.
constexpr int kAddressBook = 0;
// Only these four type codes are asked of the source. makeReader looks for kCallHistoryStore first
// and tries kCallHistoryDb only when no store file is there.
constexpr int kCallHistoryDb = 9;
constexpr int kMobileSMSPlist = 12;
constexpr int kCallHistoryStore = 15;

// About 3 million years: well past what QDateTime holds, far below where a
// double stops holding whole seconds.
constexpr double kLargestSeconds = 1e14;

} // namespace

// The constructor only stores the paths. No file is touched until loadCallLog(), so constructing a
// reader cannot fail.
QELCallLogReader::QELCallLogReader(const QString& callLogDbPath, const QString& contactsDbPath,
                                   const QString& mobileSMSPlistPath)
    : m_callLogDbPath(callLogDbPath)
    , m_contactsDbPath(contactsDbPath)
    , m_mobileSMSPlistPath(mobileSMSPlistPath)
{
}

QELCallLogReader::~QELCallLogReader() = default;

// Each lookup's failure text is taken from the source straight after that lookup, before the next
// one is made. So the text kept for the address book and for the messages preferences is the one
// reported for that lookup.
std::unique_ptr<QELCallLogReader> QELCallLogReader::makeReader(BackupFileSource& source,
                                                               QString* failure)
{
    assertNotOnGuiThread();
    const QString addressBook = source.GetPathToDataOfType(kAddressBook);
    const QString addressBookFailure = addressBook.isEmpty() ? source.lookupFailure() : QString();
    const QString mobileSMS = source.GetPathToDataOfType(kMobileSMSPlist);
    const QString mobileSMSFailure = mobileSMS.isEmpty() ? source.lookupFailure() : QString();
    // The call history is read with or without an address book: without one
    // the participants are named by their addresses.
    std::unique_ptr<QELCallLogReader> reader;
    const QString store = source.GetPathToDataOfType(kCallHistoryStore);
    // A call history that could not be had is no "no calls", nor a reason to
    // read an older file in its place.
    const auto failed = [&] {
        if (failure)
            *failure = source.lookupFailure();
        return !source.lookupFailure().isEmpty();
    };
    // An empty store path with a failure means a store may exist but could not be had, so the
    // older database is not tried. An empty path with no failure falls through to the older file.
    if (store.isEmpty() && failed())
        return nullptr;
    // A store path whose file is absent on disk is treated like no store, and the older database
    // is tried.
    if (!store.isEmpty() && QFileInfo::exists(store)) {
        reader = std::make_unique<QELCallLogStoreDataReader>(store, addressBook, mobileSMS);
    } else {
        const QString older = source.GetPathToDataOfType(kCallHistoryDb);
        // The failure text is refreshed only when this lookup came back empty. A path to a missing
        // file returns null and leaves `failure` as the store lookup set it.
        if (older.isEmpty())
            failed();
        if (older.isEmpty() || !QFileInfo::exists(older))
            return nullptr;
        reader = std::make_unique<QELCallLogDbReader>(older, addressBook, mobileSMS);
    }
    // The problems are kept on the reader rather than reported here; loadCallLog() copies them
    // into the warnings at each load.
    if (!addressBookFailure.isEmpty())
        reader->m_addressBookProblem = QELContactNameLookup::addressBookNotHad(addressBookFailure);
    if (!mobileSMSFailure.isEmpty())
        reader->m_messagesPreferencesProblem =
            QELContactNameLookup::messagesPreferencesNotHad(mobileSMSFailure);
    const QString preferences = source.GetPathForDeviceFileNameInDomain(
        QELContactNameLookup::globalPreferencesPath(), QStringLiteral("HomeDomain"));
    const QString preferencesFailure = preferences.isEmpty() ? source.lookupFailure() : QString();
    reader->setPhoneRegion(
        QELContactNameLookup::regionFromGlobalPreferences(preferences, &reader->m_regionProblem));
    // When the preferences path itself could not be had, the lookup's failure text overwrites
    // whatever regionFromGlobalPreferences wrote into m_regionProblem just above.
    if (!preferencesFailure.isEmpty())
        reader->m_regionProblem = QELContactNameLookup::globalPreferencesNotHad(preferencesFailure);
    return reader;
}

bool QELCallLogReader::callLogExists() const
{
    // True only when a path was given and it names an existing regular file; a directory of that
    // name does not count.
    return !m_callLogDbPath.isEmpty() && QFileInfo(m_callLogDbPath).isFile();
}

bool QELCallLogReader::loadCallLog()
{
    assertNotOnGuiThread();
    // Every result is reset first, so a failed reload keeps no calls from an earlier load. The
    // three stored problems are added again at each load, while lines added by a participant list
    // are dropped until the list is made again.
    m_lastError.clear();
    m_addresses.clear();
    m_callsByAddress.clear();
    m_callCount = 0;
    m_warnings.clear();
    if (!m_regionProblem.isEmpty())
        m_warnings.append(m_regionProblem);
    if (!m_addressBookProblem.isEmpty())
        m_warnings.append(m_addressBookProblem);
    if (!m_messagesPreferencesProblem.isEmpty())
        m_warnings.append(m_messagesPreferencesProblem);
    if (!callLogExists()) {
        m_lastError = QStringLiteral("the backup holds no call history");
        return false;
    }
    // A contacts path that names no file is forgotten for good, so later name lookups treat the
    // address book as absent instead of trying to open it.
    if (!m_contactsDbPath.isEmpty() && !QFileInfo::exists(m_contactsDbPath))
        m_contactsDbPath.clear();

    // Every statement of the load shares one budget, and the first that fails
    // ends it: a call history read in part would look whole.
    const QELSQLiteStepBudget::Read whole(m_readBudget);
    QString error;
    const QELSQLiteDatabase db = QELSQLiteDatabase::openCopyReadOnly(m_callLogDbPath, &error);
    if (!db.isOpen()) {
        m_lastError = QStringLiteral("the call history could not be opened: ") + error;
        return false;
    }
    // The sink groups calls by address. The first call of an address appends it to m_addresses and
    // makes its empty list, so m_addresses keeps first-seen order and each list keeps table order.
    // For example, rows A, B, A give m_addresses [A, B], with two calls in A's list.
    const bool read = readCallTable(
        db,
        [this](QELCallLogEntryDetail&& call) {
            ++m_callCount;
            const QString address = call.address();
            auto calls = m_callsByAddress.find(address);
            if (calls == m_callsByAddress.end()) {
                m_addresses.append(address);
                calls = m_callsByAddress.insert(address, {});
            }
            calls->push_back(std::move(call));
        },
        &error);
    // The budget can have failed even when readCallTable answered true. Either way every partial
    // result is dropped, and the budget's own error takes precedence over the statement's.
    if (!read || whole.failed()) {
        m_lastError = whole.failed()
            ? whole.error()
            : QStringLiteral("the call history could not be read: ") + error;
        m_addresses.clear();
        m_callsByAddress.clear();
        m_callCount = 0;
        return false;
    }
    return true;
}

QList<QELCallLogParticipant> QELCallLogReader::getCallLogParticipantList()
{
    assertNotOnGuiThread();
    const QELSQLiteStepBudget::Read whole(m_readBudget);
    // A fresh name lookup is built on each call. Its problems join the warnings only when not
    // already there, so repeated calls do not pile up duplicate lines.
    const QELContactNameLookup lookup(m_contactsDbPath, m_mobileSMSPlistPath, m_phoneRegion);
    for (const QString& problem : lookup.problems()) {
        if (!m_warnings.contains(problem))
            m_warnings.append(problem);
    }
    std::vector<QELCallLogParticipant> participants;
    participants.reserve(size_t(m_addresses.size()));
    for (const QString& address : std::as_const(m_addresses)) {
        QELCallLogParticipant participant;
        // Each address starts as its own participant counting one. Equal names are merged next, so
        // two numbers under one contact name end as one participant.
        participant.setLogCount(1);
        participant.setAddress(address, lookup);
        participants.push_back(std::move(participant));
    }
    return GroupParticipantsFromDictionary(std::move(participants));
}

// Works in two passes. The first maps each name to the index of its first holder and merges each
// later entry of that name into it. The second keeps only the entries not flagged isMerged(). With
// names X, Y, X, index 2 merges into index 0; the reserve size is the count of distinct names.
QList<QELCallLogParticipant> QELCallLogReader::GroupParticipantsFromDictionary(
    std::vector<QELCallLogParticipant> participants)
{
    QHash<QString, size_t> holderOfName;
    for (size_t i = 0; i < participants.size(); ++i) {
        const auto holder = holderOfName.constFind(participants[i].name());
        if (holder == holderOfName.cend())
            holderOfName.insert(participants[i].name(), i);
        else
            participants[*holder].mergeWith(participants[i]);
    }
    QList<QELCallLogParticipant> result;
    result.reserve(holderOfName.size());
    for (QELCallLogParticipant& participant : participants) {
        if (!participant.isMerged())
            result.append(std::move(participant));
    }
    // Names are unique here; the view sorts again by its own name order.
    std::sort(result.begin(), result.end(),
              [](const QELCallLogParticipant& a, const QELCallLogParticipant& b) {
                  return a.name() < b.name();
              });
    return result;
}

// Collects pointers into m_callsByAddress rather than copies, sorts them, and copies each call
// once at the end. An address held by two of the given participants is taken only for the first of
// them, so its calls bear that participant's name.
QList<QELCallLogEntryDetail> QELCallLogReader::getCallLogForParticipants(
    const QList<QELCallLogParticipant>& participants) const
{
    struct Sorted {
        qint64 key;
        const QELCallLogEntryDetail* call;
        QString name;
    };
    std::vector<Sorted> sorted;
    QSet<QString> seen;
    for (const QELCallLogParticipant& participant : participants) {
        for (const QString& address : participant.addresses()) {
            if (seen.contains(address))
                continue;
            seen.insert(address);
            const auto calls = m_callsByAddress.constFind(address);
            if (calls == m_callsByAddress.cend())
                continue;
            for (const QELCallLogEntryDetail& call : *calls) {
                // A call without a valid date gets the smallest key, so it sorts after every dated
                // call.
                const qint64 key = call.date().isValid() ? call.date().toMSecsSinceEpoch()
                                                         : std::numeric_limits<qint64>::min();
                sorted.push_back({key, &call, participant.name()});
            }
        }
    }
    // Newest first; one date's calls by address, each address's in table order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Sorted& a, const Sorted& b) {
        if (a.key != b.key)
            return a.key > b.key;
        return a.call->address() < b.call->address();
    });
    QList<QELCallLogEntryDetail> result;
    result.reserve(qsizetype(sorted.size()));
    for (const Sorted& entry : sorted) {
        QELCallLogEntryDetail call = *entry.call;
        // The call carries the participant's grouped name, not a per-address one.
        call.setName(entry.name);
        result.append(std::move(call));
    }
    return result;
}

QDateTime QELCallLogReader::dateFromSeconds(double seconds, qint64 epochUnixSeconds)
{
    // NaN, infinities and magnitudes above kLargestSeconds are refused before the cast, which
    // keeps the conversion to qint64 in range. Truncation is toward zero: 100.9 gives epoch + 100,
    // and -1.5 gives epoch - 1.
    if (!std::isfinite(seconds) || std::fabs(seconds) > kLargestSeconds)
        return {};
    return DeviceTime::fromUnixSeconds(epochUnixSeconds + qint64(std::trunc(seconds)));
}

qint64 QELCallLogReader::wholeSeconds(double seconds)
{
    // Zero also gives 0; 59.99 gives 59.
    if (!std::isfinite(seconds) || seconds <= 0 || seconds > kLargestSeconds)
        return 0;
    return qint64(std::trunc(seconds));
}
