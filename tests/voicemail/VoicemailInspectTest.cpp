// SPDX-License-Identifier: GPL-3.0-or-later
// `orvane-inspect voicemail` run as a program over a folder of copies.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "SQLiteDamage.h"
#include "ToolCacheFaults.h"
#include "ToolRun.h"
#include "VoicemailTestSupport.h"

using namespace VoicemailTest;
using Person = AddressBookFixture::Person;

namespace {

// Fixes the locale and a UTC zone for the tool, so dates in names and JSON match on every machine.
ToolRun inspect(const QStringList& arguments)
{
    // File names carry dates: one locale and zone, whatever the machine's.
    return runTool(QStringLiteral(ORVANE_INSPECT_PATH), arguments,
                   {{"LC_ALL", "en_GB.UTF-8"}, {"LANG", "en_GB.UTF-8"}, {"TZ", "UTC"}});
}

// Builds one expected JSON entry; a null date pointer becomes JSON null.
QJsonObject voicemail(const char* id, const QJsonValue& sender, const QJsonValue& name,
                      const char* date, qint64 seconds, const QJsonValue& file,
                      const QJsonValue& trashed)
{
    QJsonObject json;
    json.insert(QStringLiteral("id"), QString::fromLatin1(id));
    json.insert(QStringLiteral("sender"), sender);
    json.insert(QStringLiteral("name"), name);
    json.insert(QStringLiteral("date"),
                date ? QJsonValue(QString::fromLatin1(date)) : QJsonValue(QJsonValue::Null));
    json.insert(QStringLiteral("durationSeconds"), seconds);
    json.insert(QStringLiteral("file"), file);
    json.insert(QStringLiteral("trashed"), trashed);
    return json;
}

// The parameter says whether the fixture index has the trashed-date column.
class InspectVoicemail : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        m_folder = m_dir.filePath(QStringLiteral("copies"));
        ASSERT_TRUE(QDir().mkpath(m_folder));
    }
    QTemporaryDir m_dir;
    QString m_folder;
};

TEST_P(InspectVoicemail, PrintsEveryVoicemailAndExportsTheAudio)
{
    const bool trashedColumn = GetParam();
    VoicemailFixture::Schema schema;
    schema.trashedDate = trashedColumn;
    const qint64 may3 = unix(2023, 5, 3, 15, 56, 0);
    // Each row gives sender, date and duration, and some add more fields; the fifth field is
    // nonzero only on the second row, which is expected to be trashed. Row 3 is dated 0, and row 4
    // has no sender.
    ASSERT_TRUE(writeIndex(m_folder,
                           {
                               {QStringLiteral("+1 555 0100"), may3, 42, 1, 0},
                               {QStringLiteral("+1 555 0100"), may3 + 20, 7, 1, 7e8},
                               {QStringLiteral("O'Brien"), 0, 3},
                               {QVariant(), unix(2024, 1, 1), 9},
                               {QStringLiteral("50%"), unix(2024, 2, 1), 5},
                           },
                           schema));
    AddressBookFixture book;
    // Maps the shared phone number to a person, so the first two rows get a display name, last
    // name first.
    book.phone(book.person(Person::named("Ann", "Lee")), QStringLiteral("+1 555 0100"));
    ASSERT_TRUE(writeAddressBook(m_folder, book));
    // Found by its path, or by its name at the top of the folder.
    ASSERT_TRUE(writeAudio(m_folder, 1, 10));
    // Audio 2 is written straight at the top of the folder, not at its backup path.
    ASSERT_TRUE(VoicemailFixture::writeAmrFile(m_folder + QStringLiteral("/2.amr"), 11));
    ASSERT_TRUE(writeAudio(m_folder, 3, 12));

    const QString out = m_dir.filePath(QStringLiteral("export"));
    const ToolRun run =
        inspect({QStringLiteral("voicemail"), m_folder, QStringLiteral("--export"), out});
    // Two voicemails have no audio in the backup: the window counts them as
    // not copied, and so does the export's exit.
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    // Three of the five recordings were copied.
    EXPECT_TRUE(run.err.contains("3 of 5")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("2 items could not be copied: the file is missing"))
        << run.err.toStdString();
    // Without the column, trashed is null on every row rather than false.
    const QJsonValue no = trashedColumn ? QJsonValue(false) : QJsonValue(QJsonValue::Null);
    const QJsonValue yes = trashedColumn ? QJsonValue(true) : QJsonValue(QJsonValue::Null);
    const QJsonValue null(QJsonValue::Null);
    const QJsonArray expected{
        voicemail("1", QStringLiteral("+1 555 0100"), QStringLiteral("Lee, Ann"),
                  "2023-05-03T15:56:00Z", 42, QStringLiteral("Library/Voicemail/1.amr"), no),
        voicemail("2", QStringLiteral("+1 555 0100"), QStringLiteral("Lee, Ann"),
                  "2023-05-03T15:56:20Z", 7, QStringLiteral("Library/Voicemail/2.amr"), yes),
        // Dated 0: a date never set is unknown, not 1 January 1970.
        voicemail("3", QStringLiteral("O'Brien"), null, nullptr, 3,
                  QStringLiteral("Library/Voicemail/3.amr"), no),
        voicemail("4", null, null, "2024-01-01T12:00:00Z", 9, null, no),
        voicemail("5", QStringLiteral("50%"), null, "2024-02-01T12:00:00Z", 5, null, no),
    };
    // Rows 4 and 5 have no audio, so their file is null.
    EXPECT_EQ(run.json().value(QStringLiteral("voicemails")).toArray(), expected)
        << run.out.toStdString();

    QStringList files = QDir(out).entryList(QDir::Files);
    files.sort();
    // Both same-minute recordings are named, the second numbered; the undated one is named by
    // sender alone.
    EXPECT_EQ(files,
              (QStringList{"Lee, Ann 3 May 2023 15_56 1.amr", "Lee, Ann 3 May 2023 15_56.amr",
                           "O'Brien.amr"}));
    QFile first(out + QStringLiteral("/Lee, Ann 3 May 2023 15_56.amr"));
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    // The unnumbered name holds the first recording's audio.
    EXPECT_EQ(first.readAll(), VoicemailFixture::amrAudio(10));
}

// Names the two instances by whether the column is present.
INSTANTIATE_TEST_SUITE_P(Voicemail, InspectVoicemail, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "WithTrashedDate"
                                                           : "WithoutTrashedDate");
                         });

TEST(InspectVoicemailInput, ExitsTwoWithoutAnIndexAndSaysWhyForABadOne)
{
    QTemporaryDir dir;
    ToolRun run = inspect({QStringLiteral("voicemail"), dir.path()});
    // A folder with no index exits with 2 and names the missing file.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains("voicemail.db")) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());

    QFile bad(indexPath(dir.path()));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // 300 bytes of 'x' are not a database, so reading the index fails with a message.
    bad.write(QByteArray(300, 'x'));
    bad.close();
    run = inspect({QStringLiteral("voicemail"), dir.path()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains("could not be read")) << run.err.toStdString();

    // Damaged mid-table: the messages' shape of damage, nothing printed.
    QList<VoicemailFixture::Voicemail> many;
    // Enough rows that damage in the middle of the table lies past its start.
    for (int i = 0; i < 2000; ++i)
        many.append({QStringLiteral("+1 555 %1").arg(i, 4, 10, QLatin1Char('0')), 1000 + i, i});
    ASSERT_TRUE(QFile::remove(indexPath(dir.path())));
    ASSERT_TRUE(writeIndex(dir.path(), many));
    ASSERT_TRUE(SQLiteDamage::damageMiddleOf(indexPath(dir.path()), QStringLiteral("voicemail")));
    run = inspect({QStringLiteral("voicemail"), dir.path()});
    EXPECT_EQ(run.exitCode, 2);
    // Nothing goes to standard output, even for rows before the damage.
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.startsWith("orvane-inspect: voicemail.db: this database is damaged: "))
        << run.err.toStdString();
}

} // namespace

// Read with the computer's cache folder on a full or read-only disk, the
// index cannot be copied out: a failure naming the folder, never "no
// voicemail index", and nothing printed as if read.
TEST(InspectVoicemailInput, AnIndexThatCouldNotBeHadOnTheComputerIsAFailureWithTheCause)
{
    QTemporaryDir dir;
    const QString copies = dir.filePath(QStringLiteral("copies"));
    ASSERT_TRUE(QDir().mkpath(copies));
    ASSERT_TRUE(writeIndex(copies, {{QStringLiteral("+1 555 0100"), 5, 5}}));
    ASSERT_TRUE(writeAudio(copies, 1));
    // The helper runs the tool under each cache fault and expects a failure without the text "no
    // voicemail"; a false result means the faults could not be set up.
    if (!expectCacheFaultsFailTheTool(dir.path(), QStringLiteral(ORVANE_INSPECT_PATH),
                                      {QStringLiteral("voicemail"), copies}, "no voicemail"))
        GTEST_SKIP() << FailingCacheFolder::kNotReady;
}
