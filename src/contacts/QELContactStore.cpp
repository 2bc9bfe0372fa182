// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELContactStore.h"

#include <algorithm>

#include "QELSQLiteStatement.h"
#include "ThreadCheck.h"

namespace {

// The store file is removed before every read, so the tables are made afresh.
const char* const kSchema[] = {
    "CREATE TABLE QELContact (id INTEGER PRIMARY KEY, uid INTEGER, givenName TEXT,"
    " additionalName TEXT, familyName TEXT, honorificPrefixes TEXT, honorificSuffixes TEXT,"
    " organisation TEXT, title TEXT, note TEXT, FN TEXT, searchReference TEXT, url TEXT,"
    " picture BLOB, birthday TEXT, role TEXT, image BLOB)",
    "CREATE TABLE QELContactAddress (id INTEGER PRIMARY KEY, owners INTEGER, streetAddress TEXT,"
    " extendedAddress TEXT, postOfficeBox TEXT, locality TEXT, region TEXT, postCode TEXT,"
    " country TEXT, countryCode TEXT, location INTEGER, deliveryTypeGeo INTEGER,"
    " deliveryTypePhysical INTEGER)",
    "CREATE TABLE QELContactEMail (id INTEGER PRIMARY KEY, owners INTEGER, emailAddress TEXT,"
    " locationType INTEGER, isPrefered INTEGER)",
    "CREATE TABLE QELContactTelephone (id INTEGER PRIMARY KEY, owners INTEGER,"
    " telephoneNumber TEXT, locationType INTEGER, isVoice INTEGER, isCell INTEGER, isFax INTEGER,"
    " isBBS INTEGER, isISDN INTEGER, isModem INTEGER, isPager INTEGER, isPCS INTEGER,"
    " isVideo INTEGER, isvoiceMailCapable INTEGER)",
    "CREATE TABLE QELContactNickName (id INTEGER PRIMARY KEY, owners INTEGER, nickName TEXT)",
};

// Binds a row's values in column order straight from the contact's fields:
// a list of variants made for every row cost more than the inserts.
class Row {
public:
    // The statement is held by reference and must outlive the Row; a fresh Row starts at column 0,
    // so the first value binds parameter 1, as SQLite counts from one.
    explicit Row(QELSQLiteStatement& statement)
        : m_statement(statement)
    {
    }
    // The column is advanced before binding, so the order of the << calls is the order of the
    // parameters.
    Row& operator<<(qint64 v)
    {
        m_statement.bindInt64(++m_column, v);
        return *this;
    }
    // The column advances whether or not a value is present, so an absent field binds NULL without
    // shifting the values after it.
    Row& operator<<(const std::optional<qint64>& v)
    {
        ++m_column;
        if (v)
            m_statement.bindInt64(m_column, *v);
        else
            m_statement.bindNull(m_column);
        return *this;
    }
    // An absent text binds NULL, so in the file an absent field and a present null text read back
    // the same.
    Row& operator<<(const std::optional<QString>& v)
    {
        ++m_column;
        if (v)
            m_statement.bindText(m_column, *v); // a null text binds NULL
        else
            m_statement.bindNull(m_column);
        return *this;
    }
    Row& operator<<(const QByteArray& v)
    {
        m_statement.bindBlob(++m_column, v); // a null array binds NULL
        return *this;
    }
    // A date is written as ISO text, for example 1980-05-17, into the TEXT birthday column; an
    // absent date binds NULL.
    Row& operator<<(const std::optional<QDate>& v)
    {
        ++m_column;
        if (v)
            m_statement.bindText(m_column, v->toString(Qt::ISODate));
        else
            m_statement.bindNull(m_column);
        return *this;
    }

private:
    QELSQLiteStatement& m_statement;
    int m_column = 0;
};

} // namespace

// The constructor is private, so the store is built with new rather than make_shared before
// opened() sets it up.
std::shared_ptr<QELContactStore> QELContactStore::open(const QString& filePath)
{
    assertNotOnGuiThread();
    return opened(std::shared_ptr<QELContactStore>(new QELContactStore()), filePath);
}

QELContactStore::~QELContactStore() { close(); }

QStringList QELContactStore::schemaStatements() const { return statementsOf(kSchema); }

QELContactPtr QELContactStore::insertContact()
{
    // The store keeps the same shared object it returns, so the caller fills the contact in place.
    m_contacts.push_back(std::make_shared<QELContact>());
    return m_contacts.back();
}

void QELContactStore::deleteContact(const QELContactPtr& contact)
{
    // Matches by pointer, not by content, and removes every occurrence; a contact not held leaves
    // the store unchanged.
    m_contacts.erase(std::remove(m_contacts.begin(), m_contacts.end(), contact), m_contacts.end());
}

void QELContactStore::deleteContacts(const std::unordered_set<const QELContact*>& contacts)
{
    // An empty set returns before the pass over the store.
    if (contacts.empty())
        return;
    m_contacts.erase(std::remove_if(m_contacts.begin(), m_contacts.end(),
                                    [&contacts](const QELContactPtr& contact) {
                                        // Matching raw pointers lets a caller gather contacts
                                        // without holding their shared pointers.
                                        return contacts.count(contact.get()) != 0;
                                    }),
                     m_contacts.end());
}

bool QELContactStore::save(QString* error)
{
    assertNotOnGuiThread();
    // Saving again replaces what an earlier save wrote.
    return saveAll(
        {QStringLiteral("QELContact"), QStringLiteral("QELContactAddress"),
         QStringLiteral("QELContactEMail"), QStringLiteral("QELContactTelephone"),
         QStringLiteral("QELContactNickName")},
        [this](QString* reason) { return writeRows(reason); }, error);
}

bool QELContactStore::writeRows(QString* reason)
{
    // The seventeen placeholders follow the QELContact columns in schema order, id first; the Row
    // below must bind in that same order.
    QELSQLiteStatement contacts =
        prepare(QStringLiteral("INSERT INTO QELContact VALUES "
                               "(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17)"));
    QELSQLiteStatement addresses = prepare(QStringLiteral(
        "INSERT INTO QELContactAddress VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13)"));
    QELSQLiteStatement emails =
        prepare(QStringLiteral("INSERT INTO QELContactEMail VALUES (?1,?2,?3,?4,?5)"));
    QELSQLiteStatement phones = prepare(QStringLiteral(
        "INSERT INTO QELContactTelephone VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14)"));
    QELSQLiteStatement nickNames =
        prepare(QStringLiteral("INSERT INTO QELContactNickName VALUES (?1,?2,?3)"));
    // If any insert cannot be prepared, no row is written and the database's last error becomes
    // the reason.
    if (!contacts.isPrepared() || !addresses.isPrepared() || !emails.isPrepared()
        || !phones.isPrepared() || !nickNames.isPrepared())
        return failed(reason, lastError());
    // contactRow numbers the contacts 1, 2, 3 in store order and becomes each detail's owners
    // value; detailRow is one counter shared by all four detail tables. For example, a first
    // contact with one address and two phones gets address id 1 and phone ids 2 and 3.
    qint64 contactRow = 0;
    qint64 detailRow = 0;
    for (const QELContactPtr& c : m_contacts) {
        // The first value is the row id; the rest match the remaining sixteen columns, picture and
        // image bound as blobs.
        Row(contacts) << ++contactRow << c->uid << c->givenName << c->additionalName
                      << c->familyName << c->honorificPrefixes << c->honorificSuffixes
                      << c->organisation << c->title << c->note << c->FN << c->searchReference
                      << c->url << c->picture << c->birthday << c->role << c->image;
        // The first insert that fails ends the write with that statement's own message.
        if (!contacts.execute())
            return failed(reason, contacts.errorMessage());
        for (const QELContactAddressPtr& a : c->addresses) {
            // The owners column takes contactRow, tying the address to the contact row just
            // inserted.
            Row(addresses) << ++detailRow << contactRow << a->streetAddress
                           << a->extendedAddress << a->postOfficeBox << a->locality << a->region
                           << a->postCode << a->country << a->countryCode << a->location
                           << a->deliveryTypeGeo << a->deliveryTypePhysical;
            if (!addresses.execute())
                return failed(reason, addresses.errorMessage());
        }
        for (const QELContactEMailPtr& e : c->emails) {
            Row(emails) << ++detailRow << contactRow << e->emailAddress << e->locationType
                        << e->isPrefered;
            if (!emails.execute())
                return failed(reason, emails.errorMessage());
        }
        for (const QELContactTelephonePtr& t : c->telephones) {
            Row(phones) << ++detailRow << contactRow << t->telephoneNumber << t->locationType
                        << t->isVoice << t->isCell << t->isFax << t->isBBS << t->isISDN
                        << t->isModem << t->isPager << t->isPCS << t->isVideo
                        << t->isvoiceMailCapable;
            if (!phones.execute())
                return failed(reason, phones.errorMessage());
        }
        for (const QELContactNickNamePtr& n : c->nickNames) {
            Row(nickNames) << ++detailRow << contactRow << n->nickName;
            if (!nickNames.execute())
                return failed(reason, nickNames.errorMessage());
        }
    }
    // Reached only when every contact and every detail was inserted.
    return true;
}
