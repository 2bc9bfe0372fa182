// SPDX-License-Identifier: GPL-3.0-or-later
// `orvane-inspect contacts (FOLDER | --backup UDID) [--export DIR]`: the
// people of AddressBook.sqlitedb (with the pictures of
// AddressBookImages.sqlitedb) as the contacts store holds them after the
// duplicates were merged; --export writes the vCard files the export job
// writes.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "BackupFileSource.h"
#include "InspectExport.h"
#include "InspectJson.h"
#include "InspectJsonStream.h"
#include "InspectSubcommand.h"
#include "QELContactsDbReader.h"
#include "QELCopyContacts.h"

namespace {

using InspectJson::id;

constexpr int kAddressBookType = 0;
constexpr int kAddressBookImagesType = 8;

// An entry's label as its vCard says it: the TYPE values ("cell,home"), not
// the device's own "_$!<Mobile>!$_"; null when the card gives none.
QJsonValue cardLabel(const QStringList& types)
{
    QStringList kept;
    for (const QString& type : types) {
        if (!type.isEmpty())
            kept.append(type.toLower());
    }
    return kept.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(kept.join(QLatin1Char(',')));
}

// A label the card has no type for (a web address's), as the device's own
// word: "_$!<HomePage>!$_" is "HomePage", a label the user typed stays as typed.
QJsonValue deviceWord(const std::optional<QString>& label)
{
    if (!label)
        return QJsonValue(QJsonValue::Null);
    QString word = *label;
    if (word.startsWith(QLatin1String("_$!<")) && word.endsWith(QLatin1String(">!$_")))
        word = word.mid(4, word.size() - 8);
    return InspectJson::text(word);
}

// A text member as text() gives it (null for none or a null text), written
// straight from the text: tens of thousands of contacts made a QJsonValue
// copy of each of their texts first.
void writeText(InspectJsonStream& out, const QString& key, const std::optional<QString>& value)
{
    if (!value || value->isNull())
        out.member(key, QJsonValue(QJsonValue::Null));
    else
        out.memberString(key, *value);
}

void writeLabelled(InspectJsonStream& out, const QJsonValue& label,
                   const std::optional<QString>& value)
{
    out.beginObject();
    out.member(QStringLiteral("label"), label);
    writeText(out, QStringLiteral("value"), value);
    out.end();
}

// One contact, member by member in the order of their keys, as a QJsonObject
// would print them: built as a QJsonObject first, the contacts cost more in
// the object than in their reading.
void writeContact(InspectJsonStream& out, const QELContact& contact)
{
    out.beginObject();
    out.beginArray(QStringLiteral("addresses"));
    for (const QELContactAddressPtr& address : contact.addresses) {
        out.beginObject();
        writeText(out, QStringLiteral("city"), address->locality);
        writeText(out, QStringLiteral("country"), address->country);
        out.member(QStringLiteral("label"), cardLabel(QELCopyContacts::addressTypes(*address)));
        writeText(out, QStringLiteral("postalCode"), address->postCode);
        writeText(out, QStringLiteral("state"), address->region);
        writeText(out, QStringLiteral("street"), address->streetAddress);
        out.end();
    }
    out.end();
    out.member(QStringLiteral("birthday"),
               contact.birthday && contact.birthday->isValid()
                   ? QJsonValue(contact.birthday->toString(Qt::ISODate))
                   : QJsonValue(QJsonValue::Null));
    out.beginArray(QStringLiteral("emails"));
    for (const QELContactEMailPtr& email : contact.emails)
        writeLabelled(out, cardLabel(QELCopyContacts::emailTypes(*email)), email->emailAddress);
    out.end();
    writeText(out, QStringLiteral("firstName"), contact.givenName);
    out.member(QStringLiteral("id"), id(contact.uid));
    out.member(QStringLiteral("imageBytes"),
               contact.picture.isEmpty() ? QJsonValue(QJsonValue::Null)
                                         : QJsonValue(qint64(contact.picture.size())));
    writeText(out, QStringLiteral("jobTitle"), contact.title);
    writeText(out, QStringLiteral("lastName"), contact.familyName);
    writeText(out, QStringLiteral("middleName"), contact.additionalName);
    QStringList nickNames;
    for (const QELContactNickNamePtr& nickName : contact.nickNames) {
        if (nickName->nickName && !nickName->nickName->isEmpty())
            nickNames.append(*nickName->nickName);
    }
    out.member(QStringLiteral("nickname"),
               nickNames.isEmpty() ? QJsonValue(QJsonValue::Null)
                                   : QJsonValue(nickNames.join(QStringLiteral(", "))));
    writeText(out, QStringLiteral("note"), contact.note);
    writeText(out, QStringLiteral("organization"), contact.organisation);
    out.beginArray(QStringLiteral("phones"));
    for (const QELContactTelephonePtr& phone : contact.telephones)
        writeLabelled(out, cardLabel(QELCopyContacts::telephoneTypes(*phone)),
                      phone->telephoneNumber);
    out.end();
    out.beginArray(QStringLiteral("urls"));
    if (contact.url)
        writeLabelled(out, deviceWord(contact.urlLabel), contact.url);
    out.end();
    out.end();
}

// Writes the files; the exit code of the export (InspectExport::ended).
int exportContacts(const QList<QELContactPtr>& contacts, const QString& folder)
{
    QVariantList items;
    for (const QELContactPtr& contact : contacts)
        items.append(QVariant::fromValue(contact));
    QELCopyContacts job;
    job.setBaseCopyPath(QDir(folder).absolutePath());
    job.setItemQueue(items);
    return InspectExport::ended(InspectExport::run(job), QStringLiteral("the vCards"), folder);
}

int inspectContacts(const InspectRequest& request)
{
    const QString path = request.source.GetPathToDataOfType(kAddressBookType);
    if (path.isEmpty() && !request.source.lookupFailure().isEmpty())
        return InspectSubcommands::failLookup(QStringLiteral("AddressBook.sqlitedb"),
                                              request.source.lookupFailure());
    if (path.isEmpty())
        return InspectSubcommands::fail(
            QStringLiteral("no AddressBook.sqlitedb in %1").arg(request.input));
    const QString pictures = request.source.GetPathToDataOfType(kAddressBookImagesType);
    // A pictures file the backup may hold but that could not be had is no
    // address book without pictures.
    const QString picturesFailure = pictures.isEmpty() ? request.source.lookupFailure() : QString();
    std::unique_ptr<QELContactsDbReader> reader =
        QELContactsDbReader::initWithContactsDbPathAndPicturesDb(path, pictures);
    if (!reader)
        return InspectSubcommands::fail(QStringLiteral("no contacts store could be made"),
                                        InspectSubcommands::kWriteFailed);
    reader->loadContacts();
    const QList<QELContactPtr> contacts = reader->getContacts();
    QFile::remove(path);
    if (!pictures.isEmpty())
        QFile::remove(pictures);
    // Damage is reported as the messages report theirs: the file, then why.
    if (reader->lastError().startsWith(QLatin1String("this database is damaged")))
        return InspectSubcommands::fail(QStringLiteral("AddressBook.sqlitedb: ")
                                        + reader->lastError());
    if (contacts.isEmpty() && !reader->lastError().isEmpty())
        return InspectSubcommands::fail(
            QStringLiteral("the AddressBook.sqlitedb of %1 cannot be read: %2")
                .arg(request.input, reader->lastError()));
    if (!request.exportFolder.isNull()) {
        if (!QDir().mkpath(request.exportFolder))
            return InspectSubcommands::fail(
                QStringLiteral("cannot make the folder %1").arg(request.exportFolder),
                InspectSubcommands::kWriteFailed);
        if (const int code = exportContacts(contacts, request.exportFolder);
            code != InspectSubcommands::kSucceeded)
            return code;
    }
    InspectJsonStream out;
    out.beginObject();
    out.beginArray(QStringLiteral("contacts"));
    for (const QELContactPtr& contact : contacts)
        writeContact(out, *contact);
    out.end();
    out.member(QStringLiteral("merged"), reader->mergedCount());
    const int printed = out.finish();
    // The people are whole; what the address book refused of them is said.
    for (const QString& warning : reader->warnings())
        InspectSubcommands::fail(QStringLiteral("warning: ") + warning);
    // The people were read, their pictures not: say which file is at fault.
    if (printed == InspectSubcommands::kSucceeded && !reader->picturesError().isEmpty())
        return InspectSubcommands::fail(QStringLiteral("%1 (%2): the contacts have no pictures")
                                            .arg(reader->picturesError(), request.input));
    if (printed == InspectSubcommands::kSucceeded && !picturesFailure.isEmpty())
        return InspectSubcommands::failLookup(
            QStringLiteral("AddressBookImages.sqlitedb"),
            picturesFailure + QStringLiteral(": the contacts have no pictures"));
    return printed;
}

[[maybe_unused]] const bool registered = InspectSubcommands::add({
    QStringLiteral("contacts"),
    QStringLiteral("the people of the address book with duplicates merged "
                   "(AddressBook.sqlitedb, AddressBookImages.sqlitedb); --export DIR writes "
                   "the vCard files"),
    InspectSubcommand::Input::FolderOrBackup,
    true,
    QString(),
    {},
    inspectContacts,
});

} // namespace
