// SPDX-License-Identifier: GPL-3.0-or-later
// An address book whose tables are views that compute their texts with a
// function no device file needs, at the sizes met in hostile files: one call
// would run for minutes or hours where no budget reaches. The clock of the
// step budget stands still, so only the refusal can end the read.
#include <string>

#include <gtest/gtest.h>

#include "ContactsTestSupport.h"
#include "QELSQLiteStepBudget.h"
#include "QtPrinters.h"
#include "SQLiteDamage.h"
#include "TestEnvironment.h"

namespace {

AddressBookFixture threePeople()
{
    AddressBookFixture book;
    for (int i = 1; i <= 3; ++i) {
        const qint64 person = book.person(AddressBookFixture::Person::named(
            QStringLiteral("Given%1").arg(i), QStringLiteral("Family%1").arg(i)));
        book.phone(person, QStringLiteral("+1 555 010%1").arg(i), QStringLiteral("_$!<Mobile>!$_"));
    }
    return book;
}

} // namespace

// The people's table refused fails the read with the call it refused; the
// values' table refused leaves the people, and says why their numbers are
// missing. Neither waits for the time limit.
TEST(ContactsHostileFunctions, AFileThatComputesItsTextsIsRefusedWithTheCall)
{
    const QELSQLiteStepBudget::ManualClock standingClock;
    const struct {
        const char* expression;
        const char* refused;
    } shapes[] = {
        // A hundredth of the hostile file's size, so that a reader that let
        // it run would still end, in seconds rather than hours.
        {"instr(hex(zeroblob(40000)), hex(zeroblob(20000)) || '1')", "instr()"},
        {"hex(zeroblob(16700000))", "hex()"},
        {"replace(%1, 'a', hex(zeroblob(4000000)))", "replace()"},
        {"printf('%.*c', 30000000, 'x')", "printf()"},
        {"randomblob(16000000)", "randomblob()"},
        {"(SELECT group_concat(a.sql || b.sql) FROM sqlite_master a, sqlite_master b)",
         "group_concat()"},
    };
    int n = 0;
    for (const auto& shape : shapes) {
        for (const char* table : {"ABPerson", "ABMultiValue"}) {
            const bool people = QLatin1String(table) == QLatin1String("ABPerson");
            SCOPED_TRACE(std::string(shape.expression) + " in " + table);
            const QString path = TestEnvironment::home() + QStringLiteral("/%1.sqlitedb").arg(++n);
            ASSERT_TRUE(threePeople().write(path));
            ASSERT_TRUE(SQLiteDamage::computeTextsWith(path, QLatin1String(table),
                                                       QLatin1String(shape.expression)));
            auto reader = QELContactsDbReader::initWithContactsDbPathAndPicturesDb(path, QString());
            ASSERT_TRUE(reader);
            EXPECT_TRUE(reader->loadContacts());
            const QString reason = QStringLiteral("the file computes its values with %1, which no "
                                                  "file of a device needs; the file is damaged or "
                                                  "hostile")
                                       .arg(QLatin1String(shape.refused));
            if (people) {
                EXPECT_EQ(reader->lastError(),
                          QStringLiteral("this database is damaged: the people could not be read: ")
                              + reason);
                EXPECT_TRUE(reader->getContacts().isEmpty());
            } else {
                EXPECT_TRUE(reader->lastError().isEmpty()) << reader->lastError().toStdString();
                EXPECT_EQ(reader->getContacts().size(), 3);
                EXPECT_TRUE(reader->warnings().join(QLatin1Char('\n')).contains(reason))
                    << reader->warnings().join(QLatin1Char('\n')).toStdString();
            }
        }
    }
}
