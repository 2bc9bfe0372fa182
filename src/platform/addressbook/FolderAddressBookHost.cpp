// SPDX-License-Identifier: GPL-3.0-or-later
#include "FolderAddressBookHost.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QUuid>

#include "AtomicFile.h"
#include "CopyFailure.h"
#include "Locations.h"
#include "Log.h"
#include "SafePath.h"
#include "VCardText.h"

namespace {

// A card larger than this is not one person: it is not looked into.
constexpr qint64 kMaxCardBytes = 16 * 1024 * 1024;

// An absent value becomes an empty string, so a card still writes the empty component in its
// place.
QString textOf(const std::optional<QString>& value) { return value.value_or(QString()); }

// The TYPE values of a label, as contact programs read them.
QStringList typesOf(AddressBookPerson::Label label)
{
    using Label = AddressBookPerson::Label;
    // HomePage and Unread give no TYPE at all; the fax labels give two values, so PhoneWorkFAX is
    // written as WORK and FAX.
    switch (label) {
    case Label::HomePage:
    case Label::Unread:
        return {};
    case Label::EmailHome:
    case Label::PhoneHome:
    case Label::AddressHome:
        return {QStringLiteral("HOME")};
    case Label::EmailWork:
    case Label::PhoneWork:
    case Label::AddressWork:
        return {QStringLiteral("WORK")};
    case Label::PhoneMobile:
        return {QStringLiteral("CELL")};
    case Label::PhonePager:
        return {QStringLiteral("PAGER")};
    case Label::PhoneHomeFAX:
        return {QStringLiteral("HOME"), QStringLiteral("FAX")};
    case Label::PhoneWorkFAX:
        return {QStringLiteral("WORK"), QStringLiteral("FAX")};
    }
    // Reached only for a value outside the listed labels.
    return {};
}

} // namespace

// An empty folder falls back to the collection named in the settings.
FolderAddressBookHost::FolderAddressBookHost(const QString& folder)
    : m_folder(folder.isEmpty() ? defaultFolder() : folder)
{
}

FolderAddressBookHost::~FolderAddressBookHost()
{
    // People saved and never committed stay: a batch left alone would take
    // them back.
    QString error;
    if (!m_files.commit(&error))
        qCWarning(lcOrvane) << "Not every card reached the address book folder:" << error;
}

QString FolderAddressBookHost::defaultFolder()
{
    // A setting of "work" gives the folder dataHome()/contacts/work; any value isPlainName refuses
    // is replaced by "default".
    QString collection = QSettings().value(QLatin1String(kCollectionSetting)).toString();
    // The setting names a folder inside the contacts folder, never a path.
    if (!SafePath::isPlainName(collection))
        collection = QStringLiteral("default");
    return Locations::dataHome() + QStringLiteral("/contacts/") + collection;
}

// Makes the folder and indexes the cards already in it by UID, so that save overwrites a returning
// person's card instead of adding another. Opening again rebuilds the index from scratch.
bool FolderAddressBookHost::open()
{
    m_open = QDir().mkpath(m_folder);
    if (!m_open) {
        qCWarning(lcOrvane) << "cannot make the address book folder" << m_folder;
        return false;
    }
    m_cardByUid.clear();
    const QFileInfoList cards =
        QDir(m_folder).entryInfoList({QStringLiteral("*.vcf")}, QDir::Files, QDir::Name);
    for (const QFileInfo& card : cards) {
        // A folder of thousands of cards is read within a cancel's time: the
        // transfer cancelled meanwhile adds no one.
        if (CopyFailures::cancelRequested())
            break;
        // An oversized or unreadable card is left out of the index, and its UID counts as unknown.
        if (card.size() > kMaxCardBytes)
            continue;
        QFile file(card.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString uid = uidOfCard(file.readAll());
        if (!uid.isEmpty() && !m_cardByUid.contains(uid))
            m_cardByUid.insert(uid, card.filePath());
    }
    return true;
}

// Nothing is written here; the person waits in memory until save. Before open has succeeded, every
// add is refused with an empty id.
QString FolderAddressBookHost::addPerson(const AddressBookPerson& person)
{
    if (!m_open)
        return {};
    // A person without a UID gets a fresh random one, so each such add becomes a new card.
    const QString uid =
        person.uid.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : person.uid;
    // Twice in one run: the later one wins, as a second run would.
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        // Replaces the waiting entry in place, keeping its position in the order of saves.
        if (m_pending[i].first == uid) {
            m_pending[i].second = person;
            return uid;
        }
    }
    m_pending.append({uid, person});
    return uid;
}

// Answers the value of the first UID line, trimmed: "UID:abc" and "uid;VALUE=text:abc" both give
// "abc". "UIDX:abc" is not a UID line and is skipped. An empty answer means the card has none.
QString FolderAddressBookHost::uidOfCard(const QByteArray& text)
{
    // Unfolded, as a folded UID would be written by another program.
    const QString unfolded = QString::fromUtf8(text)
                                 .replace(QStringLiteral("\r\n "), QString())
                                 .replace(QStringLiteral("\n "), QString());
    for (const QStringView line : QStringView(unfolded).split(QLatin1Char('\n'))) {
        // Trimming also drops the carriage return that splitting on newlines leaves on CRLF lines.
        const QStringView trimmed = line.trimmed();
        if (!trimmed.startsWith(QLatin1String("UID"), Qt::CaseInsensitive))
            continue;
        const qsizetype colon = trimmed.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QStringView name = trimmed.left(colon);
        if (name.compare(QLatin1String("UID"), Qt::CaseInsensitive) != 0
            && !name.startsWith(QLatin1String("UID;"), Qt::CaseInsensitive))
            continue;
        return trimmed.mid(colon + 1).trimmed().toString();
    }
    return {};
}

// Each pending person goes to its indexed card when it has one, which counts towards m_replaced.
// Otherwise it goes to a new file named after its UID. A UID that cannot be a plain file name gets
// a random file name instead.
bool FolderAddressBookHost::save()
{
    bool allWritten = true;
    m_replaced = 0;
    for (const auto& [uid, person] : m_pending) {
        QString error;
        QString path = m_cardByUid.value(uid);
        if (!path.isEmpty())
            ++m_replaced;
        else if (SafePath::isPlainName(uid + QStringLiteral(".vcf")))
            path = m_folder + QLatin1Char('/') + uid + QStringLiteral(".vcf");
        else
            path = m_folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces)
                + QStringLiteral(".vcf");
        // Indexing the path at once makes a later save in the same run overwrite this same file.
        m_cardByUid.insert(uid, path);
        // A failed write is noted against the folder, and the loop goes on with the others. The
        // file stays in the batch until it is committed.
        if (!m_files.write(path, vCardOf(person, uid), &error)) {
            qCWarning(lcOrvane) << "cannot save a person in" << m_folder << error;
            CopyFailures::noteFolderFault(m_folder);
            allWritten = false;
        }
    }
    // Cleared even after a failure, so a person that could not be written is not tried again.
    m_pending.clear();
    return allWritten;
}

// Builds a vCard 3.0 card. N holds last, first, middle, prefix and suffix in that order.
QByteArray FolderAddressBookHost::vCardOf(const AddressBookPerson& person, const QString& uid)
{
    VCardText card;
    card.addRaw(QStringLiteral("BEGIN"), QStringLiteral("VCARD"));
    card.addRaw(QStringLiteral("VERSION"), QStringLiteral("3.0"));
    card.addRaw(QStringLiteral("PRODID"), QLatin1String(VCardText::kProductId));
    card.addText(QStringLiteral("UID"), uid);
    card.addStructured(QStringLiteral("N"),
                       {textOf(person.lastName), textOf(person.firstName),
                        textOf(person.middleName), textOf(person.title), textOf(person.suffix)});
    QString fullName = VCardText::displayName(textOf(person.firstName), textOf(person.middleName),
                                              textOf(person.lastName));
    // A company, or a person with no name, takes the trimmed organization as FN: a company named "
    // Acme " with first name "Ann" gets FN "Acme".
    if (person.isCompany || fullName.isEmpty())
        fullName = textOf(person.organization).trimmed();
    card.addText(QStringLiteral("FN"), fullName);
    // ORG only when present: absent and empty differ.
    if (person.organization)
        card.addStructured(QStringLiteral("ORG"), {*person.organization});
    if (person.jobTitle)
        card.addText(QStringLiteral("TITLE"), *person.jobTitle);
    if (person.isCompany)
        card.addRaw(QStringLiteral("X-ABShowAs"), QStringLiteral("COMPANY"));
    for (const AddressBookPerson::Value& email : person.emails)
        card.addText(QStringLiteral("EMAIL"), email.value, typesOf(email.label));
    for (const AddressBookPerson::Value& phone : person.phones)
        card.addText(QStringLiteral("TEL"), phone.value, typesOf(phone.label));
    for (const AddressBookPerson::Address& address : person.addresses) {
        // ADR's first two components, PO box and extended address, stay empty; countryCode is not
        // written.
        card.addStructured(QStringLiteral("ADR"),
                           {QString(), QString(), textOf(address.street), textOf(address.city),
                            textOf(address.state), textOf(address.zip), textOf(address.country)},
                           typesOf(address.label));
    }
    for (const AddressBookPerson::Value& url : person.urls)
        card.addText(QStringLiteral("URL"), url.value, typesOf(url.label));
    if (person.note)
        card.addText(QStringLiteral("NOTE"), *person.note);
    // One line each: vCard readers in use take only the first of a list.
    for (const QString& nickName : person.nickNames)
        card.addText(QStringLiteral("NICKNAME"), nickName);
    // Limiting the year to 1 through 9999 keeps the yyyy-MM-dd form exactly four year digits.
    if (person.birthday && person.birthday->isValid() && person.birthday->year() >= 1
        && person.birthday->year() <= 9999)
        card.addRaw(QStringLiteral("BDAY"),
                    person.birthday->toString(QStringLiteral("yyyy-MM-dd")));
    card.addPhoto(person.photo, person.photoType);
    card.addRaw(QStringLiteral("END"), QStringLiteral("VCARD"));
    return card.bytes();
}
