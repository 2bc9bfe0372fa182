// SPDX-License-Identifier: GPL-3.0-or-later
// orvane-inspect over files whose b-trees are damaged into a lattice: interior
// pages whose every cell leads to the same next page, so that no path repeats
// a page and SQLite never sees the damage, while a walk meets a few leaves
// billions of times. count(*) of such a table runs inside one instruction,
// and the schema table damaged so is read as the first statement is
// prepared: no progress handler runs in either. The read still ends soon
// after its time limit, saying so, and the run fails.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "BackupFixtures.h"
#include "DemoDeviceCopies.h"
#include "Locations.h"
#include "QtPrinters.h"
#include "SQLiteDamage.h"
#include "ToolRun.h"

namespace {

enum class Shape {
    CountOfLattice, // a view of the record table whose texts count a lattice table
    LatticeSchema,  // the schema table itself a lattice
};

const char* shapeName(Shape shape)
{
    return shape == Shape::CountOfLattice ? "count of a lattice" : "lattice schema";
}

// Hours of work either way, in files a few kilobytes larger than the fixture.
bool damage(Shape shape, const QString& path, const QString& table)
{
    if (shape == Shape::LatticeSchema)
        return SQLiteDamage::latticeSchema(path, 2, 500);
    return SQLiteDamage::addLatticeTable(path, QStringLiteral("lattice"), 4, 500)
        && SQLiteDamage::computeTextsWith(path, table,
                                          QStringLiteral("(SELECT count(*) FROM lattice)"));
}

struct Case {
    const char* subcommand;
    const char* file; // inside the demo device; null: the backup's Manifest.db
    const char* table;
    Shape shape;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.subcommand << ' ' << c.table << ' ' << shapeName(c.shape);
}

const Case kCases[] = {
    {"contacts", "backup/HomeDomain/Library/AddressBook/AddressBook.sqlitedb", "ABPerson",
     Shape::CountOfLattice},
    {"contacts", "backup/HomeDomain/Library/AddressBook/AddressBook.sqlitedb", "ABPerson",
     Shape::LatticeSchema},
    {"calendars", "backup/HomeDomain/Library/Calendar/Calendar.sqlitedb", "CalendarItem",
     Shape::CountOfLattice},
    {"calendars", "backup/HomeDomain/Library/Calendar/Calendar.sqlitedb", "CalendarItem",
     Shape::LatticeSchema},
    {"messages", "backup/HomeDomain/Library/SMS/sms.db", "message", Shape::CountOfLattice},
    {"messages", "backup/HomeDomain/Library/SMS/sms.db", "message", Shape::LatticeSchema},
    // A manifest takes no view in its table's place: only its schema can hold
    // a lattice that is read.
    {"messages", nullptr, "Files", Shape::LatticeSchema},
};

// A time limit far below a hostile file's hours, and a wait for the tool far
// above the limit: the run must end, however loaded the machine.
constexpr const char* kTimeLimitSeconds = "1";
constexpr int kHangLimitMs = 90000;

class InspectLattice : public DemoDeviceSuite<Case> {};

} // namespace

TEST_P(InspectLattice, TheReadEndsWithItsTimeLimit)
{
    ASSERT_TRUE(s_demoWritten);
    const Case c = GetParam();
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    QStringList arguments{QLatin1String(c.subcommand), QStringLiteral("--time-limit"),
                          QLatin1String(kTimeLimitSeconds)};
    if (c.file) {
        const QString folder = work.filePath(QStringLiteral("copies"));
        const QString copy = DemoDeviceCopies::copyInto(demoFile(c.file), folder);
        ASSERT_FALSE(copy.isEmpty());
        ASSERT_TRUE(damage(c.shape, copy, QLatin1String(c.table)));
        arguments << folder;
    } else {
        const QString udid = QStringLiteral("lattice-manifest-%1").arg(int(c.shape));
        const QString folder = Locations::backupRoot() + QLatin1Char('/') + udid;
        QDir(folder).removeRecursively();
        ManifestDbBackupBuilder backup(folder);
        backup.file(QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"),
                    readFixtureFile(demoFile("backup/HomeDomain/Library/SMS/sms.db")));
        backup.write();
        ASSERT_TRUE(
            damage(c.shape, folder + QStringLiteral("/Manifest.db"), QLatin1String(c.table)));
        arguments << QStringLiteral("--backup") << udid;
    }
    const ToolRun run = runTool(QStringLiteral(ORVANE_INSPECT_PATH), arguments,
                                QProcessEnvironment(), kHangLimitMs);
    ASSERT_FALSE(run.crashed) << "the read did not end: " << run.err.constData();
    EXPECT_NE(run.exitCode, 0) << run.out.constData();
    // A count is stopped by the time limit or, counted row by row, for
    // walking far more rows than the file holds, whichever the machine
    // reaches first; both are the file's fault and said as such.
    EXPECT_TRUE(run.err.contains("ran past its time limit")
                || run.err.contains("walked far more rows than the file could hold"))
        << run.err.constData();
    EXPECT_TRUE(run.err.contains("damaged or hostile")) << run.err.constData();
}

INSTANTIATE_TEST_SUITE_P(Readers, InspectLattice, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.subcommand) + "_" + info.param.table
                                 + (info.param.shape == Shape::CountOfLattice ? "_count"
                                                                              : "_schema");
                         });
