// SPDX-License-Identifier: GPL-3.0-or-later
// Every reader of orvane-inspect over the demo device's databases with each
// of their tables replaced by a view that a device file's statements refuse:
// the reader answers every record it answers for the untouched file, or
// fails with the reason, or says what it went without. Never fewer records
// with exit 0 and no word.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "QtPrinters.h"
#include "SQLiteDamage.h"
#include "ToolRun.h"

namespace {

struct Reader {
    const char* subcommand;
    // The database inside the demo device.
    const char* file;
};

// One file each; the media library and the backups' own files are read elsewhere.
const Reader kReaders[] = {
    {"contacts", "backup/HomeDomain/Library/AddressBook/AddressBook.sqlitedb"},
    {"photos", "afc/PhotoData/Photos.sqlite"},
    {"calendars", "backup/HomeDomain/Library/Calendar/Calendar.sqlitedb"},
    {"messages", "backup/HomeDomain/Library/SMS/sms.db"},
    {"messages", "backup/AppDomain-net.whatsapp.WhatsApp/Documents/ChatStorage.sqlite"},
    {"calls", "backup/HomeDomain/Library/CallHistoryDB/CallHistory.storedata"},
    {"calls", "backup/WirelessDomain/Library/CallHistory/call_history.db"},
    {"voicemail", "backup/HomeDomain/Library/Voicemail/voicemail.db"},
    {"notes", "backup/AppDomainGroup-group.com.apple.notes/NoteStore.sqlite"},
    {"safari", "backup/HomeDomain/Library/Safari/Bookmarks.db"},
    {"safari", "backup/HomeDomain/Library/Safari/History.db"},
};

enum class Refusal { LoadExtension, Printf };

class InspectRefusedTables : public ::testing::TestWithParam<Reader> {
protected:
    static void SetUpTestSuite()
    {
        s_demo = new QTemporaryDir;
        QProcess tool;
        tool.start(QStringLiteral(ORVANE_DEMO_DEVICE_TOOL),
                   {s_demo->path() + QStringLiteral("/demo")});
        s_demoWritten = tool.waitForFinished(120000) && tool.exitStatus() == QProcess::NormalExit
            && tool.exitCode() == 0;
    }
    static void TearDownTestSuite()
    {
        delete s_demo;
        s_demo = nullptr;
    }

    // A folder holding a copy of the reader's file alone, with its companions.
    static QString folderWith(const QString& source, const QString& folder)
    {
        const QString target = folder + QLatin1Char('/') + QFileInfo(source).fileName();
        if (!QDir().mkpath(folder) || !QFile::copy(source, target))
            return QString();
        for (const char* companion : {"-wal", "-shm"}) {
            if (QFileInfo::exists(source + QLatin1String(companion)))
                QFile::copy(source + QLatin1String(companion), target + QLatin1String(companion));
        }
        return target;
    }

    static ToolRun inspect(const char* subcommand, const QString& folder)
    {
        return runTool(QStringLiteral(ORVANE_INSPECT_PATH),
                       {QLatin1String(subcommand), folder}, QProcessEnvironment(), 60000);
    }

    static QTemporaryDir* s_demo;
    static bool s_demoWritten;
};

QTemporaryDir* InspectRefusedTables::s_demo = nullptr;
bool InspectRefusedTables::s_demoWritten = false;

TEST_P(InspectRefusedTables, AReaderAnswersEveryRecordOrSaysWhatItLost)
{
    ASSERT_TRUE(s_demoWritten);
    const Reader reader = GetParam();
    const QString source = s_demo->path() + QStringLiteral("/demo/") + QLatin1String(reader.file);
    ASSERT_TRUE(QFileInfo(source).isFile()) << source.toStdString();
    QTemporaryDir work;
    const QString untouchedFolder = work.filePath(QStringLiteral("untouched"));
    ASSERT_FALSE(folderWith(source, untouchedFolder).isEmpty());
    const ToolRun untouched = inspect(reader.subcommand, untouchedFolder);
    ASSERT_EQ(untouched.exitCode, 0) << untouched.err.constData();
    ASSERT_FALSE(untouched.err.contains("warning")) << untouched.err.constData();
    const QStringList tables = SQLiteDamage::tablesOf(source);
    ASSERT_FALSE(tables.isEmpty());

    int refused = 0;
    for (const QString& table : tables) {
        for (const Refusal refusal : {Refusal::LoadExtension, Refusal::Printf}) {
            const bool printf = refusal == Refusal::Printf;
            SCOPED_TRACE(table.toStdString() + (printf ? " (printf)" : " (load_extension)"));
            const QString folder =
                work.filePath(table + (printf ? QStringLiteral("-printf") : QStringLiteral("-ext")));
            const QString copy = folderWith(source, folder);
            ASSERT_FALSE(copy.isEmpty());
            const bool made = printf ? SQLiteDamage::computeTextsWithPrintf(copy, table)
                                     : SQLiteDamage::callUnsafeFunction(copy, table);
            if (!made)
                continue;
            const ToolRun run = inspect(reader.subcommand, folder);
            ASSERT_FALSE(run.crashed) << run.err.constData();
            const QByteArray reason = printf ? QByteArray("printf") : QByteArray("load_extension");
            if (run.exitCode != 0) {
                // A failure names the damage, SQLite's reason with it.
                EXPECT_TRUE(run.err.contains(reason)) << run.err.constData();
                ++refused;
            } else if (run.err.contains("warning")) {
                // A read that went on without the table says so, and why.
                EXPECT_TRUE(run.err.contains(reason)) << run.err.constData();
                ++refused;
            } else {
                // Exit 0 without a word: every record of the untouched file.
                EXPECT_EQ(run.out, untouched.out) << run.err.constData();
            }
        }
    }
    // Each file has tables its reader cannot do without.
    EXPECT_GT(refused, 0);
}

std::string readerName(const ::testing::TestParamInfo<Reader>& info)
{
    QString name = QLatin1String(info.param.subcommand) + QLatin1Char('_')
        + QFileInfo(QLatin1String(info.param.file)).completeBaseName();
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_]")), QStringLiteral("_"));
    return name.toStdString();
}

INSTANTIATE_TEST_SUITE_P(EachReader, InspectRefusedTables, ::testing::ValuesIn(kReaders),
                         readerName);

} // namespace
