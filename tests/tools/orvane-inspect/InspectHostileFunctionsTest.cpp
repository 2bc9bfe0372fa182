// SPDX-License-Identifier: GPL-3.0-or-later
// Every reader of orvane-inspect over the demo device's databases whose
// record table is a view that computes its texts with a function no device
// file needs: one call of it would run for minutes or hours where no budget
// reaches (instr() of two texts of megabytes), or build a value of the cap at
// once (hex(zeroblob())). The read ends at once, saying which call of the file
// it refused and that the file is damaged or hostile; the reader never answers
// its records without their texts, and never runs into its time limit.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "DemoDeviceCopies.h"
#include "QtPrinters.h"
#include "SQLiteDamage.h"
#include "ToolRun.h"

namespace {

struct Reader {
    const char* subcommand;
    const char* file; // inside the demo device
    const char* table;
    // The read cannot go without the table: it fails rather than warns.
    bool fails;
};

void PrintTo(const Reader& reader, std::ostream* os)
{
    *os << reader.subcommand << ' ' << reader.table;
}

const Reader kReaders[] = {
    {"media", "afc/iTunes_Control/iTunes/MediaLibrary.sqlitedb", "album", true},
    {"contacts", "backup/HomeDomain/Library/AddressBook/AddressBook.sqlitedb", "ABPerson", true},
    {"calendars", "backup/HomeDomain/Library/Calendar/Calendar.sqlitedb", "CalendarItem", true},
    {"messages", "backup/HomeDomain/Library/SMS/sms.db", "message", true},
    {"notes", "backup/AppDomainGroup-group.com.apple.notes/NoteStore.sqlite",
     "ZICCLOUDSYNCINGOBJECT", false},
    {"calls", "backup/HomeDomain/Library/CallHistoryDB/CallHistory.storedata", "ZCALLRECORD",
     false},
    {"voicemail", "backup/HomeDomain/Library/Voicemail/voicemail.db", "voicemail", false},
    {"safari", "backup/HomeDomain/Library/Safari/Bookmarks.db", "bookmarks", false},
    {"photos", "afc/PhotoData/Photos.sqlite", "ZGENERICASSET", false},
};

struct Shape {
    const char* name;
    const char* expression; // "%1": the stored text
    const char* refused;    // the call the reason names
};

// The shapes of hostile files met in the field, at their full sizes.
const Shape kShapes[] = {
    {"hex of a zeroblob near the cap", "hex(zeroblob(16700000))", "hex()"},
    {"instr of two texts of megabytes",
     "instr(hex(zeroblob(4000000)), hex(zeroblob(2000000)) || '1')", "instr()"},
    {"replace", "replace(hex(zeroblob(4000000)), '0', '00')", "replace()"},
    {"printf of a huge width", "printf('%.*c', 30000000, 'x')", "printf()"},
    {"randomblob", "randomblob(16000000)", "randomblob()"},
    {"group_concat over a self-join",
     "(SELECT group_concat(a.sql || b.sql) FROM sqlite_master a, sqlite_master b)",
     "group_concat()"},
};

class InspectHostileFunctions : public DemoDeviceSuite<Reader> {
protected:
    // A folder holding a copy of the reader's file alone; the copy's path.
    static QString copyInto(const Reader& reader, const QString& folder)
    {
        return DemoDeviceCopies::copyInto(demoFile(reader.file), folder);
    }
};

} // namespace

TEST_P(InspectHostileFunctions, TheReadEndsAtOnceWithTheRefusedCall)
{
    ASSERT_TRUE(s_demoWritten);
    const Reader reader = GetParam();
    QTemporaryDir work;
    // The untouched file reads whole: nothing a real file holds is refused.
    const QString untouched = work.filePath(QStringLiteral("untouched"));
    ASSERT_FALSE(copyInto(reader, untouched).isEmpty());
    const ToolRun whole = inspect(reader.subcommand, untouched);
    ASSERT_EQ(whole.exitCode, 0) << whole.err.constData();
    EXPECT_FALSE(whole.err.contains("warning")) << whole.err.constData();

    int n = 0;
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        const QString folder = work.filePath(QString::number(++n));
        const QString copy = copyInto(reader, folder);
        ASSERT_FALSE(copy.isEmpty());
        ASSERT_TRUE(SQLiteDamage::computeTextsWith(copy, QLatin1String(reader.table),
                                                   QLatin1String(shape.expression)));
        const ToolRun run = inspect(reader.subcommand, folder);
        ASSERT_FALSE(run.crashed) << run.err.constData();
        if (reader.fails) {
            EXPECT_NE(run.exitCode, 0) << run.out.constData();
        } else {
            EXPECT_TRUE(run.exitCode != 0 || run.err.contains("warning"))
                << "exit " << run.exitCode << ": " << run.err.constData();
        }
        EXPECT_TRUE(
            run.err.contains(QByteArray("the file computes its values with ") + shape.refused))
            << run.err.constData();
        EXPECT_TRUE(run.err.contains("the file is damaged or hostile")) << run.err.constData();
        EXPECT_FALSE(run.err.contains("time limit")) << run.err.constData();
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, InspectHostileFunctions, ::testing::ValuesIn(kReaders),
                         [](const ::testing::TestParamInfo<Reader>& info) {
                             return std::string(info.param.subcommand) + "_" + info.param.table;
                         });
