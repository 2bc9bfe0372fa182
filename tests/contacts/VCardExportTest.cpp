// SPDX-License-Identifier: GPL-3.0-or-later
// The vCard export: the text of a contact line by line, what a full vCard
// parser reads back from hostile values, and the files a run writes.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "ContactsTestSupport.h"
#include "QELCopyContacts.h"
#include "QtPrinters.h"
#include "RecordingCopyDelegate.h"
#include "TestEnvironment.h"

namespace {

// Splits the exported bytes with unfoldedLines, so the expectations below can list whole logical
// lines however the exporter folded them.
QStringList vCardLines(const QELContact& contact)
{
    return unfoldedLines(QELCopyContacts::_vCardFromContact(contact));
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty array instead of stopping the test, so the
    // caller's own comparison reports the mismatch.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QDir::Hidden counts dot-files too, so a hidden leftover in the folder changes the counts the
// tests check; folders are not listed, and entries come sorted by name.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Runs an export of `contacts` into `folder` and waits for its end.
void runExport(QELCopyContacts& job, RecordingCopyDelegate& delegate, const QString& folder,
               const QList<QELContactPtr>& contacts, size_t runs = 1)
{
    // The queue takes a QVariantList, so each shared contact pointer is wrapped in a QVariant.
    QVariantList items;
    for (const QELContactPtr& contact : contacts)
        items.append(QVariant::fromValue(contact));
    // Delegate, base path and queue are all set before startCopy, so the run sees them from its
    // first step.
    job.setDelegate(&delegate);
    job.setBaseCopyPath(folder);
    job.setItemQueue(items);
    job.startCopy();
    // An ASSERT in a void helper returns only from this helper, not from the calling test, which
    // then goes on to its own checks.
    ASSERT_TRUE(delegate.waitForAllItemsCopied(runs));
}

TEST(VCardText, AMinimalContactHasTheFixedLines)
{
    QELContact contact;
    contact.givenName = "Ann";
    // With FN emptied, the FN line has to come from the given name alone.
    contact.FN = "";
    // The N value keeps the five vCard 3.0 slots in their fixed order
    // (family;given;additional;prefixes;suffixes), so "Ann" sits in the second slot: "N:;Ann;;;".
    EXPECT_EQ(vCardLines(contact),
              (QStringList{"BEGIN:VCARD", "VERSION:3.0", "PRODID:-//Halvern Ltd.//Orvane 11//EN",
                           "N:;Ann;;;", "FN:Ann", "END:VCARD"}));
    // Setting a uid adds exactly one UID line, which takes the count from six to seven.
    contact.uid = 42;
    EXPECT_EQ(withPrefix(vCardLines(contact), "UID"), QStringList{"UID:42"});
    EXPECT_EQ(vCardLines(contact).size(), 7);
    const QByteArray text = QELCopyContacts::_vCardFromContact(contact);
    // Every line, the last one included, ends in CRLF.
    EXPECT_TRUE(text.endsWith("END:VCARD\r\n"));
    // The text starts directly with BEGIN, with no UTF-8 byte order mark in front of it.
    EXPECT_FALSE(text.startsWith("\xEF\xBB\xBF"));
}

TEST(VCardText, FullNameFallsBackToTheOrganisation)
{
    QELContact company;
    company.organisation = "Acme";
    // With no name parts and an empty FN, the FN line takes the organisation, which is also
    // written as ORG.
    company.FN = "";
    EXPECT_EQ(withPrefix(vCardLines(company), "FN"), QStringList{"FN:Acme"});
    EXPECT_EQ(withPrefix(vCardLines(company), "ORG"), QStringList{"ORG:Acme"});
    QELContact named;
    named.FN = "Lee, Ann";
    named.organisation = "Acme";
    // With no name parts, the stored FN is written as it stands, and its comma is escaped as "\,".
    EXPECT_EQ(withPrefix(vCardLines(named), "FN"), QStringList{"FN:Lee\\, Ann"});
    // A card's FN is the name in the order people write it, not the list key.
    QELContact dana;
    dana.givenName = "Dana";
    dana.familyName = "Whitfield";
    dana.FN = "Whitfield, Dana";
    // Given and family names override the stored FN and are joined given-first: "Dana Whitfield".
    EXPECT_EQ(withPrefix(vCardLines(dana), "FN"), QStringList{"FN:Dana Whitfield"});
    // The additional name is trimmed and placed between the other two, giving "Dana Jo Whitfield".
    dana.additionalName = " Jo ";
    EXPECT_EQ(withPrefix(vCardLines(dana), "FN"), QStringList{"FN:Dana Jo Whitfield"});
}

TEST(VCardText, TypesAreWrittenOnlyWhenAValueFollows)
{
    // Each case fills a contact, names the prefix of the lines to keep, and lists those lines
    // exactly.
    struct Case {
        const char* name;
        std::function<void(QELContact&)> fill;
        QString prefix;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"cell voice work",
         [](QELContact& c) {
             auto t = std::make_shared<QELContactTelephone>();
             t->telephoneNumber = "+1 555 0100";
             t->isCell = 1;
             t->isVoice = 1;
             // locationType 2 is written as WORK in upper case, after the lower-case flag types.
             t->locationType = 2;
             t->isFax = 0;
             c.telephones.push_back(t);
         },
         "TEL",
         {"TEL;TYPE=cell,voice,WORK:+1 555 0100"}},
        {"number without flags",
         [](QELContact& c) {
             auto t = std::make_shared<QELContactTelephone>();
             t->telephoneNumber = "+1 555 0100";
             // A number with no flag set and no location is written with no TYPE parameter at all.
             t->isFax = 0;
             c.telephones.push_back(t);
         },
         "TEL",
         {"TEL:+1 555 0100"}},
        {"every flag",
         [](QELContact& c) {
             auto t = std::make_shared<QELContactTelephone>();
             t->telephoneNumber = "1";
             // The flag types come out in one fixed order, and isvoiceMailCapable is written as
             // msg; isPager and isPCS have no type of their own in the expected line.
             t->isBBS = t->isCell = t->isFax = t->isISDN = t->isModem = t->isVideo = t->isVoice =
                 t->isvoiceMailCapable = t->isPager = t->isPCS = 1;
             // locationType 1 is written as HOME after all the flags.
             t->locationType = 1;
             c.telephones.push_back(t);
         },
         "TEL",
         {"TEL;TYPE=bbs,cell,fax,isdn,modem,video,voice,msg,HOME:1"}},
        {"preferred home e-mail",
         [](QELContact& c) {
             auto e = std::make_shared<QELContactEMail>();
             e->emailAddress = "ann@example.com";
             e->locationType = 1;
             // Preference is written as a second, separate TYPE=pref parameter after the location.
             e->isPrefered = 1;
             c.emails.push_back(e);
         },
         "EMAIL",
         {"EMAIL;TYPE=HOME;TYPE=pref:ann@example.com"}},
        {"work e-mail",
         [](QELContact& c) {
             auto e = std::make_shared<QELContactEMail>();
             e->emailAddress = "ann@example.com";
             e->locationType = 2;
             c.emails.push_back(e);
         },
         "EMAIL",
         {"EMAIL;TYPE=WORK:ann@example.com"}},
        {"e-mail of another location",
         [](QELContact& c) {
             auto e = std::make_shared<QELContactEMail>();
             e->emailAddress = "ann@example.com";
             // A location that is neither 1 nor 2 gives no TYPE parameter.
             e->locationType = 7;
             c.emails.push_back(e);
         },
         "EMAIL",
         {"EMAIL:ann@example.com"}},
        {"home address",
         [](QELContact& c) {
             auto a = std::make_shared<QELContactAddress>();
             a->location = 1;
             a->streetAddress = "1 Main St";
             a->locality = "Springfield";
             // The carriage return inside the extended address is dropped ("Apt 4"), and
             // countryCode does not fill the country slot, which stays empty.
             a->extendedAddress = "Apt\r 4";
             a->countryCode = "us";
             c.addresses.push_back(a);
         },
         "ADR",
         {"ADR;TYPE=HOME:;Apt 4;1 Main St;Springfield;;;"}},
        {"address without type",
         [](QELContact& c) {
             auto a = std::make_shared<QELContactAddress>();
             a->postCode = "97477";
             // An address with no location has no TYPE; the post code lands in the sixth of the
             // seven ADR slots.
             a->deliveryTypeGeo = 0;
             c.addresses.push_back(a);
         },
         "ADR",
         {"ADR:;;;;;97477;"}},
        {"nicknames",
         [](QELContact& c) {
             for (const char* name : {"Bo", "Bobby", "B, the second"}) {
                 auto n = std::make_shared<QELContactNickName>();
                 n->nickName = QString::fromLatin1(name);
                 c.nickNames.push_back(n);
             }
             // The empty nickname writes no line, and each of the others gets a line of its own.
             c.nickNames.push_back(std::make_shared<QELContactNickName>());
         },
         "NICKNAME",
         {"NICKNAME:Bo", "NICKNAME:Bobby", "NICKNAME:B\\, the second"}},
        {"texts without charset",
         [](QELContact& c) {
             c.title = "Chemist";
             c.role = "Lead";
             c.note = "a; b\nc";
             // The newline in the note becomes "\n", and semicolons and commas are escaped, the
             // comma in the URL included; none of these lines carries a CHARSET parameter.
             c.url = "https://x.example/?a=1,2";
         },
         "",
         {"TITLE:Chemist", "ROLE:Lead", "NOTE:a\\; b\\nc", "URL:https://x.example/?a=1\\,2"}},
        {"birthday",
         [](QELContact& c) { c.birthday = QDate(1984, 2, 29); },
         "BDAY",
         {"BDAY:1984-02-29"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QELContact contact;
        contact.FN = "Ann";
        c.fill(contact);
        QStringList lines = vCardLines(contact);
        // An empty prefix keeps only the lines between the five fixed header lines (BEGIN,
        // VERSION, PRODID, N, FN) and END. For the text case, 10 lines give mid(5, 4), which is
        // TITLE through URL.
        if (c.prefix.isEmpty())
            lines = lines.mid(5, lines.size() - 6);
        else
            lines = withPrefix(lines, c.prefix + (c.prefix == "N" ? ":" : ""));
        EXPECT_EQ(lines, c.expected);
    }
}

TEST(VCardText, LongLinesAreFoldedBetweenCharacters)
{
    QELContact contact;
    contact.FN = "Ann";
    // 100 é take 200 bytes in UTF-8, so the note needs several folds, and those folds fall among
    // two-byte characters.
    contact.note = QString(100, QChar(0x00E9)) + QString(40, QLatin1Char('x'));
    const QByteArray text = QELCopyContacts::_vCardFromContact(contact);
    for (const QByteArray& line : text.split('\n')) {
        // Splitting on '\n' leaves the '\r' on each line, so 76 here means at most 75 bytes of
        // content per physical line.
        EXPECT_LE(line.size(), 76) << line.constData();
        // A UTF-8 round trip gives back the same bytes only if no multi-byte sequence was split
        // across a fold.
        EXPECT_TRUE(QString::fromUtf8(line).toUtf8() == line) << "a UTF-8 sequence was cut";
    }
    // Once unfolded, the note reads back exactly as it was set.
    EXPECT_EQ(withPrefix(unfoldedLines(text), "NOTE"), QStringList{"NOTE:" + *contact.note});
}

// Hostile names and values, as a device may hold them.
std::vector<QELContactPtr> hostileContacts()
{
    // Each name puts one kind of trouble into a file name: a path step, a slash, nothing at all, a
    // lone dot, vCard separators, a line break, 300 characters, non-ASCII letters, and a
    // backslash.
    const std::vector<QString> names = {
        "../x",
        "a/b",
        "",
        ".",
        "A, B; C:",
        "line\nbreak",
        QString(300, QLatin1Char('n')),
        "Zoë Ørsted 李",
        "back\\slash",
    };
    std::vector<QELContactPtr> contacts;
    qint64 uid = 0;
    for (const QString& name : names) {
        auto c = std::make_shared<QELContact>();
        // Uids run from 1 to 9, one for each name.
        c->uid = ++uid;
        c->givenName = name;
        c->familyName = "Lee; \"x\", y\\z";
        c->additionalName = "M\nN";
        c->honorificPrefixes = "Dr.,";
        c->FN = name;
        c->searchReference = name;
        c->organisation = "Acme; Inc, \\ Co\nLtd";
        c->title = "Head: of, things;";
        // The 120 ü at the end force this note to be folded.
        c->note = "Line one\nLine two; three, four\\ five\n" + QString(120, QChar(0x00FC));
        c->url = "https://example.com/a,b;c";
        auto a = std::make_shared<QELContactAddress>();
        a->location = 2;
        a->streetAddress = "1 Main St, Apt 4; rear";
        a->locality = "Saint-Étienne";
        a->region = "Loire\\42";
        a->postCode = "42000";
        a->country = "France";
        c->addresses.push_back(a);
        auto t = std::make_shared<QELContactTelephone>();
        t->telephoneNumber = "+33 1,2;3";
        // Only the cell flag is set, so the reader later has to see TYPE exactly ["cell"].
        t->isCell = 1;
        c->telephones.push_back(t);
        auto e = std::make_shared<QELContactEMail>();
        e->emailAddress = "o'brien@example.com";
        e->locationType = 1;
        c->emails.push_back(e);
        contacts.push_back(c);
    }
    return contacts;
}

TEST(VCardExport, HostileNamesStayInTheFolderAndRepeatedNamesAreNumbered)
{
    const QString folder = TestEnvironment::home() + "/out";
    ASSERT_TRUE(QDir().mkpath(folder));
    QList<QELContactPtr> contacts;
    for (const QELContactPtr& c : hostileContacts())
        contacts.append(c);
    // Two contacts with the same name, and a third that differs only in case. The expected files
    // show numbering that ignores case, so "lee, ann" gets 2.
    contacts.append(makeContact(20, "Ann", "Lee"));
    contacts.append(makeContact(21, "Ann", "Lee"));
    contacts.append(makeContact(22, "ann", "lee"));
    QELCopyContacts job;
    RecordingCopyDelegate delegate;
    runExport(job, delegate, folder, contacts);
    EXPECT_EQ(job.failedItemCount(), 0u);
    const QStringList files = filesIn(folder);
    EXPECT_EQ(files.size(), contacts.size());
    // Each of '.', '.', '/' in "../x" becomes '_', so the file stays inside the folder.
    EXPECT_TRUE(files.contains("___x.vcf")) << files.join(" | ").toStdString();
    EXPECT_TRUE(files.contains("a_b.vcf"));
    // Both the empty name and "." fall back to "Contact"; whichever comes second is numbered 1.
    EXPECT_TRUE(files.contains("Contact.vcf"));
    EXPECT_TRUE(files.contains("Contact 1.vcf"));
    // Commas, semicolons and colons are kept in file names; only the line break is replaced.
    EXPECT_TRUE(files.contains("A, B; C:.vcf"));
    EXPECT_TRUE(files.contains("line_break.vcf"));
    EXPECT_TRUE(files.contains("Lee, Ann.vcf"));
    EXPECT_TRUE(files.contains("Lee, Ann 1.vcf"));
    EXPECT_TRUE(files.contains("lee, ann 2.vcf"));
    // The 300-character name has to be shortened to fit within 255 bytes of UTF-8.
    for (const QString& file : files)
        EXPECT_LE(file.toUtf8().size(), 255);
    // Nothing was written into the folder's parent, not even through "../x".
    EXPECT_TRUE(QDir(TestEnvironment::home()).entryList({"*.vcf"}, QDir::Files).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(TestEnvironment::home() + "/x.vcf"));

    std::vector<RecordingCopyDelegate::Call> begins = delegate.begins();
    // With 12 items, all under a hundred, every item's begin is reported.
    ASSERT_EQ(begins.size(), size_t(contacts.size()));
    for (size_t i = 0; i < begins.size(); ++i) {
        // Item numbers start at 1 and follow the queue's order.
        EXPECT_EQ(begins[i].itemNumber, i + 1);
        EXPECT_EQ(begins[i].itemCount, quint32(contacts.size()));
        EXPECT_EQ(begins[i].senderClass, std::type_index(typeid(QELCopyContacts)));
        EXPECT_TRUE(begins[i].onMainThread);
    }
    // The run reported a single copy type, 0.
    EXPECT_EQ(delegate.copyTypes(), std::vector<int>{0});
}

TEST(VCardExport, AFullParserReadsBackEveryValueUnchanged)
{
    const QString folder = TestEnvironment::home() + "/vobject";
    ASSERT_TRUE(QDir().mkpath(folder));
    const std::vector<QELContactPtr> contacts = hostileContacts();
    QStringList paths;
    for (size_t i = 0; i < contacts.size(); ++i) {
        // The cards are written directly from _vCardFromContact with no job, named by index so
        // each card maps back to its contact.
        const QString path = QStringLiteral("%1/%2.vcf").arg(folder).arg(i);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QELCopyContacts::_vCardFromContact(*contacts[i]));
        paths << path;
    }
    QString error;
    // vobjectReading returns an empty array and sets error when the reader itself could not run.
    const QByteArray json = vobjectReading(paths, &error);
    ASSERT_FALSE(json.isEmpty()) << error.toStdString();
    const QJsonArray cards = QJsonDocument::fromJson(json).array();
    ASSERT_EQ(cards.size(), paths.size());
    // Takes the value of the first instance of a property; structured values come back as arrays
    // of components.
    auto first = [](const QJsonObject& props, const char* name) {
        return props.value(QLatin1String(name)).toArray().at(0).toObject().value("value");
    };
    auto strings = [](const QJsonValue& value) {
        QStringList list;
        for (const QJsonValue& v : value.toArray())
            list << v.toString();
        return list;
    };
    for (qsizetype i = 0; i < cards.size(); ++i) {
        const QELContact& c = *contacts[size_t(i)];
        SCOPED_TRACE(c.givenName->left(40).toStdString());
        const QJsonObject card = cards.at(i).toObject();
        ASSERT_FALSE(card.contains("error")) << card.value("error").toString().toStdString();
        const QJsonObject props = card.value("props").toObject();
        // N keeps all four name parts separate despite their escaped separators; the fifth slot,
        // the suffixes, is empty.
        EXPECT_EQ(strings(first(props, "N")),
                  (QStringList{*c.familyName, *c.givenName, *c.additionalName, *c.honorificPrefixes,
                               ""}));
        // The name as people write it.
        QStringList parts;
        // Rebuilds the expected FN the way the exporter does: trimmed given, additional and family
        // names joined by spaces. familyName is set on every contact here, so the fallback on the
        // next lines is not reached.
        for (const QString& part : {*c.givenName, *c.additionalName, *c.familyName})
            if (!part.trimmed().isEmpty())
                parts << part.trimmed();
        QString fn = parts.join(' ');
        if (fn.isEmpty())
            fn = c.FN->trimmed();
        EXPECT_EQ(first(props, "FN").toString(), fn);
        // The escaped semicolon keeps the whole organisation as a single ORG component.
        EXPECT_EQ(strings(first(props, "ORG")), QStringList{*c.organisation});
        EXPECT_EQ(first(props, "TITLE").toString(), *c.title);
        EXPECT_EQ(first(props, "NOTE").toString(), *c.note);
        EXPECT_EQ(first(props, "URL").toString(), *c.url);
        EXPECT_EQ(first(props, "TEL").toString(), *c.telephones[0]->telephoneNumber);
        EXPECT_EQ(first(props, "EMAIL").toString(), *c.emails[0]->emailAddress);
        const QELContactAddress& a = *c.addresses[0];
        // The post-office box and extended slots are empty; the other five components come back
        // unchanged.
        EXPECT_EQ(strings(first(props, "ADR")),
                  (QStringList{"", "", *a.streetAddress, *a.locality, *a.region, *a.postCode,
                               *a.country}));
        EXPECT_EQ(
            props.value("TEL").toArray().at(0).toObject().value("params").toObject().value("TYPE"),
            QJsonArray{"cell"});
        // No property named CHARSET appears among the parsed properties.
        EXPECT_FALSE(props.contains("CHARSET"));
    }
}

TEST(VCardExport, AnEarlierRunsFileStaysAndTheNewOneIsNumbered)
{
    const QString folder = TestEnvironment::home() + "/again";
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        QFile old(folder + "/Lee, Ann.vcf");
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // 10,000 bytes of 'x' stand in for a file that an earlier run left in the folder.
        old.write(QByteArray(10000, 'x'));
    }
    QELCopyContacts job;
    RecordingCopyDelegate delegate;
    runExport(job, delegate, folder, {makeContact(1, "Ann", "Lee")});
    QStringList files = filesIn(folder);
    files.sort();
    // The existing name is kept, and the new card goes to the next free number.
    EXPECT_EQ(files, (QStringList{"Lee, Ann 1.vcf", "Lee, Ann.vcf"}));
    const QByteArray text = readFile(folder + "/Lee, Ann 1.vcf");
    EXPECT_TRUE(text.startsWith("BEGIN:VCARD\r\n"));
    // The new file holds only the card, with none of the old file's bytes in it.
    EXPECT_FALSE(text.contains("xxx"));
    // The earlier file is not touched.
    EXPECT_EQ(readFile(folder + "/Lee, Ann.vcf"), QByteArray(10000, 'x'));
}

TEST(VCardExport, RunsWithoutWorkOrWithFailuresStillEnd)
{
    struct Case {
        const char* name;
        QString folder;
        QList<QELContactPtr> contacts;
        size_t begins;
        quint32 failed;
    };
    const QString home = TestEnvironment::home();
    const QString readOnly = home + "/readonly";
    ASSERT_TRUE(QDir().mkpath(readOnly));
    // Owner read and execute only, so files cannot be created in the folder.
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const bool canWriteAnyway = QFileInfo(readOnly).isWritable(); // root ignores modes
    const std::vector<Case> cases = {
        // A folder that cannot be used is told before the first item.
        {"no folder", QString(), {makeContact(1, "Ann", "Lee")}, 0, 1},
        {"empty queue", home, {}, 0, 0},
        {"missing folder", home + "/missing", {makeContact(1, "Ann", "Lee")}, 0, 1},
        {"null item", home, {QELContactPtr()}, 1, 1},
        {"unwritable folder",
         canWriteAnyway ? home + "/missing-too" : readOnly,
         {makeContact(1, "Ann", "Lee"), makeContact(2, "Bo", "Ray")},
         0,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QELCopyContacts job;
        RecordingCopyDelegate delegate;
        runExport(job, delegate, c.folder, c.contacts);
        // A folder that cannot be used fails every queued item without any begin: one item gives
        // 1, two give 2. A null item is begun and then fails.
        EXPECT_EQ(delegate.begins().size(), c.begins);
        // Every case ends exactly once, the empty queue included.
        EXPECT_EQ(delegate.allItemsCopied().size(), 1u);
        EXPECT_EQ(job.failedItemCount(), c.failed);
    }
}

// A large export tells the panel its contacts at a bounded rate: each of the
// first hundred, then at most one an interval, and always the last, so that
// the bar reaches its end.
TEST(VCardExport, ALargeExportTellsItsProgressAtABoundedRate)
{
    const QString folder = TestEnvironment::home() + "/many";
    ASSERT_TRUE(QDir().mkpath(folder));
    // 3000 items are enough that the rate limit, not the item count, decides how many begins are
    // reported.
    constexpr int kContacts = 3000;
    QList<QELContactPtr> contacts;
    for (int i = 0; i < kContacts; ++i)
        contacts.append(makeContact(i + 1, QStringLiteral("Person %1").arg(i), "Lee"));
    QELCopyContacts job;
    RecordingCopyDelegate delegate;
    QElapsedTimer timer;
    timer.start();
    runExport(job, delegate, folder, contacts);
    const qint64 elapsedMs = timer.elapsed();
    EXPECT_EQ(job.failedItemCount(), 0u);
    EXPECT_EQ(filesIn(folder).size(), kContacts);

    const std::vector<RecordingCopyDelegate::Call> begins = delegate.begins();
    // At least the first hundred plus the last.
    ASSERT_GE(begins.size(), 101u);
    for (size_t i = 0; i < 100; ++i)
        EXPECT_EQ(begins[i].itemNumber, i + 1);
    // Begins only move forward; the ones the limit holds back are skipped, never reported late.
    for (size_t i = 1; i < begins.size(); ++i)
        EXPECT_GT(begins[i].itemNumber, begins[i - 1].itemNumber);
    EXPECT_EQ(begins.back().itemNumber, quint32(kContacts));
    EXPECT_EQ(begins.back().itemCount, quint32(kContacts));
    // However long the run took here, no more than one start an interval
    // after the first hundred (and the last).
    EXPECT_LE(qint64(begins.size()), 100 + 2 + elapsedMs / 50) << elapsedMs << " ms";
}

TEST(VCardExport, ACancelledRunKeepsWhatItWroteAndStillEnds)
{
    const QString folder = TestEnvironment::home() + "/cancel";
    ASSERT_TRUE(QDir().mkpath(folder));
    QList<QELContactPtr> contacts;
    for (int i = 0; i < 2000; ++i)
        contacts.append(makeContact(i + 1, QStringLiteral("Person %1").arg(i), "Lee"));
    QVariantList items;
    for (const QELContactPtr& contact : contacts)
        items.append(QVariant::fromValue(contact));
    QELCopyContacts job;
    RecordingCopyDelegate delegate;
    job.setDelegate(&delegate);
    job.setBaseCopyPath(folder);
    job.setItemQueue(items);
    job.startCopy();
    // Cancelled right after the start, so the worker may already have written some files.
    job.cancelCopy();
    ASSERT_TRUE(delegate.waitForAllItemsCopied());
    const QStringList files = filesIn(folder);
    // The cancel took effect before every contact was written.
    EXPECT_LT(files.size(), contacts.size());
    // The panel hears only some of the items begun (the first hundred, then
    // one every 50 ms): what was written is what the end counts as copied.
    ASSERT_EQ(delegate.allItemsCopied().size(), 1u);
    EXPECT_EQ(quint32(files.size()), delegate.allItemsCopied().front().outcome.copied);
    for (const QString& file : files)
        EXPECT_TRUE(readFile(folder + "/" + file).endsWith("END:VCARD\r\n"));
}

} // namespace
