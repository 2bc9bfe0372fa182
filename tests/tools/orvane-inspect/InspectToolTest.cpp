// SPDX-License-Identifier: GPL-3.0-or-later
// orvane-inspect run as a program: its subcommand table, and the two ways of
// naming its input (a folder of copies, or --backup UDID) reading the same files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "BackupFixtures.h"
#include "EncryptedBackupWriter.h"
#include "FailingCacheFolder.h"
#include "Locations.h"
#include "MediaLibraryFixture.h"
#include "QtPrinters.h"
#include "SQLiteDamage.h"
#include "SmsDbBuilder.h"
#include "ToolRun.h"
#include "WhatsAppDbBuilder.h"

namespace {

// Runs the tool built at the path fixed at compile time, with the given arguments and any extra
// environment variables; every test in this file starts the tool through it, apart from the one
// backup-tool run.
ToolRun inspect(const QStringList& arguments, const QProcessEnvironment& extra = {})
{
    return runTool(QStringLiteral(ORVANE_INSPECT_PATH), arguments, extra);
}

// Hashes with SHA-1 and gives the lowercase hex digits that QByteArray::toHex yields, so the
// result can be compared as text with the "sha1" strings the tool prints.
QString sha1(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

// Lists hidden and system entries as well, so dot-named temporaries are counted too; sorting by
// name makes two listings equal only when they hold the same names.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// Picks the row of "dataTypes" whose "type" matches; toInt(-1) keeps a row without a type from
// matching type 0, and no match gives an empty object, whose lookups come back undefined.
QJsonObject dataTypeRow(const QJsonObject& json, int type)
{
    for (const QJsonValue& row : json.value("dataTypes").toArray()) {
        if (row.toObject().value("type").toInt(-1) == type)
            return row.toObject();
    }
    return {};
}

// The domain the tool must report for data type 4, the notes row checked below.
const QString kNotesDomain = QStringLiteral("AppDomainGroup-group.com.apple.notes");
// Used both as the --path of the lookups and as the one file the MediaDomain listing must hold.
const QString kPicture = QStringLiteral("Library/SMS/Attachments/aa/IMG_0001.JPG");

// The device files every backup of these tests holds.
const QList<SimulatedBackupDevice::File> kFiles = {
    {QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"), QByteArray("messages")},
    {QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db-wal"),
     QByteArray("wal of messages")},
    {kNotesDomain, QStringLiteral("NoteStore.sqlite"), QByteArray("notes")},
    {QStringLiteral("MediaDomain"), kPicture, QByteArray("picture")},
};

// The three ways each parameterized test gets its backup; only ByTheToolFromAnEncryptedDevice
// needs a password to be read, as passwordFor reflects.
enum class Made { ByTheToolFromADevice, ByTheToolFromAnEncryptedDevice, AsAManifestDb };

// Each test gets a fresh scratch folder that holds the simulated devices and the exports; the
// backups themselves go under Locations::backupRoot().
class InspectBackup : public ::testing::TestWithParam<Made> {
protected:
    // Every later path is built under m_dir, so a folder that could not be made stops the test
    // here.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Backs a device holding kFiles up into the backup folder; answers its UDID.
    QString makeBackup(Made made)
    {
        // Each kind uses its own UDID, so the three backups never overwrite one another under the
        // shared backup root.
        const QString udid = made == Made::AsAManifestDb ? QStringLiteral("inspect-manifest-db")
            : made == Made::ByTheToolFromADevice         ? QStringLiteral("inspect-plain")
                                                         : QStringLiteral("inspect-encrypted");
        // This kind writes the backup folder straight into the backup root and never runs the
        // backup tool.
        if (made == Made::AsAManifestDb) {
            ManifestDbBackupBuilder builder(Locations::backupRoot() + QLatin1Char('/') + udid);
            for (const auto& file : kFiles)
                builder.file(file.domain, file.relativePath, file.content);
            builder.write();
            return udid;
        }
        // The device lives in the scratch folder; the backup tool finds it through
        // ORVANE_SIMULATED_DEVICES and writes its backup under the UDID.
        SimulatedBackupDevice phone(m_dir.path() + QLatin1Char('/') + udid, udid);
        for (const auto& file : kFiles)
            phone.file(file.domain, file.relativePath, file.content);
        // Giving the device a password is what makes the backup tool's copy encrypted.
        if (made == Made::ByTheToolFromAnEncryptedDevice)
            phone.password(QStringLiteral("s3cret"));
        phone.write();
        QProcessEnvironment devices;
        devices.insert(QStringLiteral("ORVANE_SIMULATED_DEVICES"), phone.folder());
        // EXPECT rather than ASSERT: gtest's ASSERT_* macros only work in functions that return
        // void, so a failed backup is marked here and the later checks fail as well.
        const ToolRun backup = runBackupTool({"--backup", "--target", udid}, devices);
        EXPECT_EQ(backup.exitCode, 0) << backup.output().constData();
        return udid;
    }

    // Only the encrypted kind gets ORVANE_BACKUP_PASSWORD; for the other two the environment stays
    // empty and the tool runs with no extra variables.
    QProcessEnvironment passwordFor(Made made) const
    {
        QProcessEnvironment environment;
        if (made == Made::ByTheToolFromAnEncryptedDevice)
            environment.insert(QStringLiteral("ORVANE_BACKUP_PASSWORD"), QStringLiteral("s3cret"));
        return environment;
    }

    QTemporaryDir m_dir;
};

// One run both answers the lookups and exports the files, and the export is then read back as a
// folder; the same checks run for each of the three kinds of backup.
TEST_P(InspectBackup, ABackupAnswersTheViewsLookupsAndItsExportReadsBackTheSame)
{
    const Made made = GetParam();
    const QString udid = makeBackup(made);
    const QString exported = m_dir.path() + QStringLiteral("/exported");
    const QStringList lookups{"--domain", "MediaDomain", "--path", kPicture};
    // Taken before the run, so the comparison below proves the tool's private copies of the
    // answers were removed, not just that the folder started empty.
    const QStringList temporaryBefore = entries(Locations::temporaryFolder());

    const ToolRun fromBackup =
        inspect(QStringList{"lookups", "--backup", udid, "--export", exported} + lookups,
                passwordFor(made));
    ASSERT_EQ(fromBackup.exitCode, 0) << fromBackup.err.constData();
    const QJsonObject json = fromBackup.json();

    // The data types: the messages with their companion, the notes, nothing else.
    const QJsonObject messages = dataTypeRow(json, 5).value("file").toObject();
    // Type 5 is the row that carries sms.db; its "bytes" of 8 is the length of the content
    // "messages".
    EXPECT_EQ(messages.value("name").toString(), "sms.db");
    EXPECT_EQ(messages.value("bytes").toInt(), 8);
    EXPECT_EQ(messages.value("sha1").toString(), sha1("messages"));
    // The companion is named by its suffix: sms.db-wal is in kFiles, so "-wal" is the only entry.
    EXPECT_EQ(messages.value("companions").toArray(), QJsonArray{"-wal"});
    const QJsonObject notes = dataTypeRow(json, 4).value("file").toObject();
    EXPECT_EQ(notes.value("name").toString(), "NoteStore.sqlite");
    EXPECT_EQ(notes.value("sha1").toString(), sha1("notes"));
    EXPECT_EQ(dataTypeRow(json, 4).value("domain").toString(), kNotesDomain);
    // The 15 rows are types 4 and 5 plus the thirteen in the loop below; a missing looped type
    // would give an empty row and fail its isNull check.
    EXPECT_EQ(json.value("dataTypes").toArray().size(), 15);
    for (int type : {0, 1, 2, 3, 6, 8, 9, 10, 11, 12, 13, 14, 15}) {
        // A type with no file in this backup still names the relative path where its file would be
        // found.
        EXPECT_TRUE(dataTypeRow(json, type).value("file").isNull()) << type;
        EXPECT_FALSE(dataTypeRow(json, type).value("relativePath").toString().isEmpty()) << type;
    }

    // The file by its path, and the domain's listing naming each file's backup file.
    const QJsonArray paths = json.value("paths").toArray();
    // Exactly one entry, because exactly one --path was asked for.
    ASSERT_EQ(paths.size(), 1);
    EXPECT_EQ(paths.at(0).toObject().value("file").toObject().value("sha1").toString(),
              sha1("picture"));
    // MediaDomain holds only the picture among kFiles, so its listing has one row.
    const QJsonArray listing = json.value("domainFiles").toArray();
    ASSERT_EQ(listing.size(), 1);
    EXPECT_EQ(listing.at(0).toObject().value("relativePath").toString(), kPicture);
    EXPECT_EQ(listing.at(0).toObject().value("domain").toString(), "MediaDomain");
    // The backup file is checked against the identifier backupFileIdentifier derives from the
    // domain and path, not against a fixed name.
    EXPECT_TRUE(listing.at(0)
                    .toObject()
                    .value("backupFile")
                    .toString()
                    .endsWith(backupFileIdentifier("MediaDomain", kPicture)));

    // The answers were private copies, and they are gone with the tool.
    EXPECT_EQ(entries(Locations::temporaryFolder()), temporaryBefore);

    // The export is a folder of copies that reads back as the same files.
    EXPECT_EQ(entries(exported),
              (QStringList{"IMG_0001.JPG", "NoteStore.sqlite", "sms.db", "sms.db-wal"}));
    // The companion file is exported next to its database, with its own content.
    EXPECT_EQ(readFixtureFile(exported + QStringLiteral("/sms.db-wal")),
              QByteArray("wal of messages"));
    // Read as a plain folder: no --backup and no password, even for the encrypted kind, because
    // the exported copies are plain files.
    const ToolRun fromFolder = inspect(QStringList{"lookups", exported} + lookups);
    ASSERT_EQ(fromFolder.exitCode, 0) << fromFolder.err.constData();
    // Only dataTypes and paths are compared; the domain listing of the backup run is not asked of
    // the folder run.
    EXPECT_EQ(fromFolder.json().value("dataTypes"), json.value("dataTypes"));
    EXPECT_EQ(fromFolder.json().value("paths"), json.value("paths"));

    // A second export into the same folder replaces nothing.
    ASSERT_TRUE(writeFixtureFile(exported + QStringLiteral("/sms.db"), "the user's edit"));
    // The existing sms.db holds an edit, so this export must fail with exit code 1 and leave the
    // edited file untouched.
    const ToolRun again =
        inspect(QStringList{"lookups", "--backup", udid, "--export", exported} + lookups,
                passwordFor(made));
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.err.contains("nothing was exported")) << again.err.constData();
    EXPECT_EQ(readFixtureFile(exported + QStringLiteral("/sms.db")), QByteArray("the user's edit"));
}

// A manifest that cannot be read is a damaged backup, not one without files:
// every subcommand that reads the backup says so instead of answering nothing.
TEST(InspectLookups, ADamagedManifestIsReportedAsDamage)
{
    // The manifest is built whole first, then overwritten in turn with each kind of damage.
    const QString udid = QStringLiteral("inspect-damaged-manifest");
    const QString folder = Locations::backupRoot() + QLatin1Char('/') + udid;
    ManifestDbBackupBuilder builder(folder);
    builder.file(QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"), "messages");
    builder.write();
    const QByteArray whole = readFixtureFile(folder + QStringLiteral("/Manifest.db"));
    // Makes the cut-short case (half the file) hold a sizeable part of a real manifest, clearly
    // different from the empty case.
    ASSERT_GT(whole.size(), 1024);
    const struct {
        const char* name;
        QByteArray bytes;
    } damage[] = {
        {"empty", QByteArray()},
        {"garbage", QByteArray(4096, 'x')},
        {"cut short", whole.left(whole.size() / 2)},
    };
    // Each damage replaces Manifest.db, and all three subcommands must exit 2, name the damage and
    // print nothing on standard output.
    for (const auto& d : damage) {
        SCOPED_TRACE(d.name);
        ASSERT_TRUE(writeFixtureFile(folder + QStringLiteral("/Manifest.db"), d.bytes));
        for (const char* subcommand : {"lookups", "calendars", "messages"}) {
            SCOPED_TRACE(subcommand);
            const ToolRun run = inspect({subcommand, "--backup", udid});
            EXPECT_EQ(run.exitCode, 2) << run.output().constData();
            EXPECT_TRUE(run.err.contains("is damaged")) << run.err.constData();
            EXPECT_TRUE(run.out.isEmpty()) << run.out.constData();
        }
    }
}

// Only Manifest.plist says that a backup is encrypted: one that is there but
// cannot be read is said on standard error, while the manifest's answers
// still come.
TEST(InspectLookups, ADamagedManifestPlistIsSaid)
{
    // Only Manifest.plist is damaged here; Manifest.db stays whole, so the answers can still be
    // read.
    const QString udid = QStringLiteral("inspect-damaged-manifest-plist");
    const QString folder = Locations::backupRoot() + QLatin1Char('/') + udid;
    ManifestDbBackupBuilder builder(folder);
    builder.file(QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"), "messages");
    builder.write();
    const QByteArray whole = readFixtureFile(folder + QStringLiteral("/Manifest.plist"));
    const struct {
        const char* name;
        QByteArray bytes;
    } damage[] = {
        {"empty", QByteArray()},
        {"random", QByteArray(300, '\x9c')},
        {"cut short", whole.isEmpty() ? QByteArray("bplist00") : whole.left(whole.size() / 2)},
    };
    for (const auto& d : damage) {
        SCOPED_TRACE(d.name);
        ASSERT_TRUE(writeFixtureFile(folder + QStringLiteral("/Manifest.plist"), d.bytes));
        // Exit 0 with the file still listed, yet standard error carries the warning about the
        // plist.
        const ToolRun run = inspect({"lookups", "--backup", udid, "--domain", "HomeDomain"});
        EXPECT_EQ(run.exitCode, 0) << run.output().constData();
        EXPECT_TRUE(run.err.contains("warning: ")) << run.err.constData();
        EXPECT_TRUE(run.err.contains("Manifest.plist cannot be read")) << run.err.constData();
        EXPECT_TRUE(run.out.contains("sms.db")) << run.out.constData();
    }
}

// A backup names its files as the device did; an export names them as every
// copy is named, so no control character or blank name reaches the folder.
TEST(InspectLookups, AnExportNamesHostileFilesSafely)
{
    QTemporaryDir dir;
    const QString udid = QStringLiteral("inspect-hostile-names");
    ManifestDbBackupBuilder builder(Locations::backupRoot() + QLatin1Char('/') + udid);
    // The relative path holds an escape control character inside the file name.
    const QString escape = QStringLiteral("Library/odd\x1b[31mname.txt");
    // A file name made only of spaces.
    const QString blank = QStringLiteral("Library/   ");
    builder.file(QStringLiteral("HomeDomain"), escape, "escape");
    builder.file(QStringLiteral("HomeDomain"), blank, "blank");
    builder.write();
    const QString exported = dir.filePath(QStringLiteral("exported"));
    const ToolRun run = inspect(
        {"lookups", "--backup", udid, "--export", exported, "--path", escape, "--path", blank});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    // The control character becomes "_" and the rest of the name stays; the all-spaces name
    // becomes "unnamed". Each still holds its own content.
    EXPECT_EQ(entries(exported), (QStringList{"odd_[31mname.txt", "unnamed"}));
    EXPECT_EQ(readFixtureFile(exported + QStringLiteral("/odd_[31mname.txt")),
              QByteArray("escape"));
    EXPECT_EQ(readFixtureFile(exported + QStringLiteral("/unnamed")), QByteArray("blank"));
}

// The lambda names each instance after its kind; the final "unknown" lets the lambda return a name
// for any value outside the three listed.
INSTANTIATE_TEST_SUITE_P(Backups, InspectBackup,
                         ::testing::Values(Made::ByTheToolFromADevice,
                                           Made::ByTheToolFromAnEncryptedDevice,
                                           Made::AsAManifestDb),
                         [](const auto& info) {
                             switch (info.param) {
                             case Made::ByTheToolFromADevice:
                                 return "MadeByTheTool";
                             case Made::ByTheToolFromAnEncryptedDevice:
                                 return "MadeByTheToolEncrypted";
                             case Made::AsAManifestDb:
                                 return "ManifestDb";
                             }
                             return "unknown";
                         });

// A TEST_F on the parameterized fixture: it uses only makeBackup and m_dir and never reads
// GetParam.
TEST_F(InspectBackup, AnEncryptedBackupWithoutItsPasswordIsRefused)
{
    const QString udid = makeBackup(Made::ByTheToolFromAnEncryptedDevice);
    // No ORVANE_BACKUP_PASSWORD is passed, so the encrypted backup must be refused with exit 2 and
    // nothing on standard output.
    const ToolRun run = inspect({"lookups", "--backup", udid});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains("encrypted")) << run.err.constData();
    EXPECT_TRUE(run.out.isEmpty());
}

// A backup the backup tool encrypted lists its files without the password:
// a wrong or empty one is said as the tool says it, never read as a backup
// holding none of the files.
TEST_F(InspectBackup, AWrongPasswordOfABackupTheToolEncryptedIsSaid)
{
    // Both "wrong" and an empty password must give exit 3 for both subcommands; the last run
    // proves the right password still opens the same backup.
    const QString udid = makeBackup(Made::ByTheToolFromAnEncryptedDevice);
    for (const QString& password : {QStringLiteral("wrong"), QString("")}) {
        SCOPED_TRACE(password.toStdString());
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("ORVANE_BACKUP_PASSWORD"), password);
        for (const char* subcommand : {"lookups", "messages"}) {
            const ToolRun run = inspect({subcommand, "--backup", udid}, environment);
            EXPECT_EQ(run.exitCode, 3) << subcommand;
            EXPECT_TRUE(run.err.contains("The backup password is not correct"))
                << run.err.constData();
            EXPECT_TRUE(run.out.isEmpty());
        }
    }
    const ToolRun right =
        inspect({"lookups", "--backup", udid}, passwordFor(Made::ByTheToolFromAnEncryptedDevice));
    EXPECT_EQ(right.exitCode, 0) << right.err.constData();
}

// A file of an encrypted backup that fails its check, and a file that could
// not be copied into a full or read-only temporary folder, are failures said
// in the window's words with a non-zero exit: never "no sms.db", never a
// listing of what else was read, never a wrong password.
TEST_F(InspectBackup, AFileThatCouldNotBeHadIsAFailureWithItsCause)
{
    // The stored sms.db of an encrypted backup is damaged by flipping one bit of its encrypted
    // bytes in place.
    const QString udid = makeBackup(Made::ByTheToolFromAnEncryptedDevice);
    QFile stored(
        Locations::backupRoot() + QLatin1Char('/') + udid + QLatin1Char('/')
        + backupFileIdentifier(QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db")));
    ASSERT_TRUE(stored.open(QIODevice::ReadWrite));
    QByteArray bytes = stored.readAll();
    // Needs more than 30 bytes, so the middle byte is well inside the stored file.
    ASSERT_GT(bytes.size(), 30);
    // XOR with 0x01 flips the lowest bit of the middle byte: for a 100-byte file that is byte 50.
    bytes[bytes.size() / 2] = char(bytes.at(bytes.size() / 2) ^ 0x01);
    ASSERT_TRUE(stored.seek(0));
    ASSERT_EQ(stored.write(bytes), bytes.size());
    stored.close();
    const ToolRun damaged =
        inspect({"messages", "--backup", udid}, passwordFor(Made::ByTheToolFromAnEncryptedDevice));
    // Exit 2 with the messages database named as damaged, not a wrong password and not an empty
    // answer.
    EXPECT_EQ(damaged.exitCode, 2);
    EXPECT_TRUE(damaged.err.contains("orvane-inspect: sms.db: The messages database of this "
                                     "backup is damaged and could not be decrypted"))
        << damaged.err.constData();
    EXPECT_TRUE(damaged.out.isEmpty());

    // A folder of copies read with the cache on a full or read-only disk.
    const QString copies = m_dir.path() + QStringLiteral("/copies");
    ASSERT_TRUE(QDir().mkpath(copies));
    // A folder of copies with a contacts and a messages database, each readable until it must be
    // copied into the cache.
    ASSERT_TRUE(writeFixtureFile(copies + QStringLiteral("/AddressBook.sqlitedb"), "book"));
    ASSERT_TRUE(writeFixtureFile(copies + QStringLiteral("/sms.db"), "messages"));
    {
        // Never read: its copy is what fails.
        QFile library(copies + QStringLiteral("/MediaLibrary.sqlitedb"));
        ASSERT_TRUE(library.open(QIODevice::WriteOnly));
        ASSERT_EQ(library.write(QByteArray(4096, 'x')), 4096);
    }
    struct Case {
        const char* name;
        FailingCacheFolder::Fault fault;
        const char* words;
    };
    // Each fault gets its own cache folder, given to the tool through XDG_CACHE_HOME, with the
    // words its message must carry.
    for (const Case& c :
         {Case{"full", FailingCacheFolder::Fault::Full, "The disk holding "},
          Case{"read-only", FailingCacheFolder::Fault::ReadOnly, "cannot be written"}}) {
        SCOPED_TRACE(c.name);
        const QString cache = m_dir.path() + QStringLiteral("/cache-") + QLatin1String(c.name);
        FailingCacheFolder failing(cache, c.fault);
        // GTEST_SKIP ends the whole test here, so the remaining fault is not tried either.
        if (!failing.ready())
            GTEST_SKIP() << FailingCacheFolder::kNotReady;
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
        // Every subcommand must exit 1, name the cause and the cache folder, and print nothing on
        // standard output.
        for (const char* subcommand : {"contacts", "messages", "media"}) {
            SCOPED_TRACE(subcommand);
            const ToolRun run = inspect({subcommand, copies}, environment);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_TRUE(run.err.contains(c.words)) << run.err.constData();
            EXPECT_TRUE(run.err.contains(QFile::encodeName(cache))) << run.err.constData();
            // A message containing "no " would read like a missing database, as in "no sms.db",
            // rather than the copy that failed.
            EXPECT_FALSE(run.err.contains("no ")) << run.err.constData();
            EXPECT_TRUE(run.out.isEmpty());
        }
    }
}

// A backup its device encrypted opens with its password, an empty one too;
// only the key bag's check says a password is wrong, and then the tool says so.
TEST(InspectDeviceEncryptedBackup, OpensWithAnyPasswordItHasAndSaysWhenOneIsWrong)
{
    // An empty password and one with non-ASCII characters; both iterations share one UDID, so the
    // folder is removed first.
    for (const QString& password : {QString(""), QStringLiteral("pässwörd 🔑")}) {
        SCOPED_TRACE(password.toStdString());
        const QString udid = QStringLiteral("inspect-device-encrypted");
        const QString folder = Locations::backupRoot() + QLatin1Char('/') + udid;
        QDir(folder).removeRecursively();
        EncryptedBackupWriter writer(folder, password);
        for (const auto& file : kFiles)
            writer.file(file.domain, file.relativePath, file.content);
        ASSERT_TRUE(writer.write());
        const QStringList arguments{"lookups",     "--backup", udid,    "--domain",
                                    "MediaDomain", "--path",   kPicture};
        QProcessEnvironment given;
        given.insert(QStringLiteral("ORVANE_BACKUP_PASSWORD"), password);

        const ToolRun run = inspect(arguments, given);
        ASSERT_EQ(run.exitCode, 0) << run.err.constData();
        const QJsonObject json = run.json();
        const QJsonObject messages = dataTypeRow(json, 5).value("file").toObject();
        EXPECT_EQ(messages.value("sha1").toString(), sha1("messages"));
        EXPECT_EQ(messages.value("companions").toArray(), QJsonArray{"-wal"});
        EXPECT_EQ(
            json.value("paths").toArray().at(0).toObject().value("file").toObject().value("sha1"),
            sha1("picture"));
        const QJsonArray listing = json.value("domainFiles").toArray();
        ASSERT_EQ(listing.size(), 1);
        EXPECT_EQ(listing.at(0).toObject().value("relativePath").toString(), kPicture);

        QProcessEnvironment wrong;
        // Appending "x" makes each password wrong: "x" for the empty one.
        wrong.insert(QStringLiteral("ORVANE_BACKUP_PASSWORD"), password + QStringLiteral("x"));
        const ToolRun refused = inspect(arguments, wrong);
        EXPECT_EQ(refused.exitCode, 3);
        EXPECT_TRUE(refused.err.contains("The backup password is not correct"))
            << refused.err.constData();
        EXPECT_TRUE(refused.err.contains("does not open the backup")) << refused.err.constData();
        EXPECT_TRUE(refused.out.isEmpty());

        // No password at all is a usage failure, exit 2, rather than a wrong password, exit 3.
        const ToolRun none = inspect(arguments);
        EXPECT_EQ(none.exitCode, 2);
        EXPECT_TRUE(none.err.contains("give its password")) << none.err.constData();
    }
}

// Each row must exit 2 with nothing on standard output and every listed phrase on standard error.
TEST(InspectTool, CommandLinesItCannotUseSayWhyAndExitTwo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeFixtureFile(dir.filePath("copies/sms.db"), "messages"));
    const QString copies = dir.filePath("copies");
    struct Case {
        const char* name;
        QStringList arguments;
        QStringList saying; // each must be in the message
        bool oneLine;
    };
    // Rows marked oneLine must say everything in exactly one line; the unknown subcommand and the
    // empty command line print longer text.
    const Case cases[] = {
        {"unknown device",
         {"lookups", "--backup", "no-such-phone"},
         {"no backup of device no-such-phone", Locations::backupRoot()},
         true},
        {"hostile device", {"lookups", "--backup", "../Backup"}, {"not a device identifier"}, true},
        {"no input", {"lookups"}, {"give a FOLDER or --backup UDID"}, true},
        {"missing folder", {"lookups", dir.filePath("missing")}, {"not a folder"}, true},
        {"unknown subcommand",
         {"photographs", copies},
         // Every subcommand is named; a category that adds one does not change this row.
         {"unknown subcommand \"photographs\"", "known: ", "lookups, media"},
         false},
        {"media from a backup",
         {"media", "--backup", "some-phone"},
         {"media reads a folder of device files"},
         true},
        {"media export without tracks",
         {"media", copies, "--export", dir.filePath("out")},
         {"holds no tracks to copy"},
         true},
        {"extra argument", {"lookups", copies, "more"}, {"unexpected argument \"more\""}, true},
        {"unknown option", {"lookups", copies, "--colour"}, {"colour"}, true},
        {"nothing at all", {}, {"usage: orvane-inspect SUBCOMMAND", "lookups", "media"}, false},
        {"negative time limit",
         {"lookups", copies, "--time-limit", "-1"},
         {"--time-limit takes a number of seconds from 0 (no limit) to 3600, not \"-1\""},
         true},
        {"time limit past an hour",
         {"lookups", copies, "--time-limit", "3601"},
         {"from 0 (no limit) to 3600, not \"3601\""},
         true},
        {"time limit in words",
         {"lookups", copies, "--time-limit", "soon"},
         {"from 0 (no limit) to 3600, not \"soon\""},
         true},
        {"time limit not a number",
         {"lookups", copies, "--time-limit", "nan"},
         {"not \"nan\""},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = inspect(c.arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.out.isEmpty()) << run.out.constData();
        for (const QString& text : c.saying)
            EXPECT_TRUE(QString::fromLocal8Bit(run.err).contains(text)) << run.err.constData();
        if (c.oneLine) {
            EXPECT_EQ(run.err.count('\n'), 1) << run.err.constData();
        }
    }
    // The rejected media export must not even create its target folder.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("out")));
}

// --time-limit gives every read of a device database the limit it names,
// longer than the connections' own 30 s as well as shorter, and none at all
// for 0; an honest read ends as without it.
TEST(InspectTool, TheTimeLimitIsTheOneGiven)
{
    // A small healthy sms.db, so every limit, including none, lets the read finish.
    QTemporaryDir dir;
    const QString copies = dir.filePath(QStringLiteral("copies"));
    ASSERT_TRUE(QDir().mkpath(copies));
    SmsDbBuilder sms;
    sms.chat({sms.handle(QStringLiteral("+15550100123"))});
    ASSERT_TRUE(sms.write(copies + QStringLiteral("/sms.db")));
    const struct {
        const char* seconds;
        const char* said;
    } cases[] = {
        {"0", "A step of a device database has no time limit"},
        {"0.5", "A step of a device database gives up after 500 ms"},
        {"45", "A step of a device database gives up after 45000 ms"},
        {"3600", "A step of a device database gives up after 3600000 ms"},
    };
    QProcessEnvironment logging;
    // Turns on the info messages of the orvane.device category, where the tool says the limit it
    // set.
    logging.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("orvane.device.info=true"));
    // Seconds are turned into milliseconds: 0.5 gives 500 ms, 45 gives 45000 ms, 3600 gives
    // 3600000 ms, and 0 means no limit.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        const ToolRun run = inspect({"messages", "--time-limit", c.seconds, copies}, logging);
        EXPECT_EQ(run.exitCode, 0) << run.output().constData();
        EXPECT_TRUE(run.err.contains(c.said)) << run.err.constData();
        EXPECT_TRUE(run.out.contains("+15550100123")) << run.out.constData();
    }
}

// The JSON is printed record by record in blocks; a document of many blocks
// is still byte for byte the one QJsonDocument writes of it.
TEST(InspectTool, ADocumentOfManyBlocksIsTheOneQJsonDocumentWrites)
{
    QTemporaryDir dir;
    MediaLibraryFixture library;
    // The ids pass 2^32 (5000000000 and up), and titles hold a quote, an accented letter and a
    // tab, so large numbers and escaping are written as QJsonDocument writes them.
    for (int i = 0; i < 1500; ++i) {
        MediaLibraryFixture::Item item;
        item.pid = 5000000000LL + i;
        item.title = QStringLiteral("Track \"%1\" \u00e9\t").arg(i);
        item.location = QStringLiteral("T%1.m4a").arg(i);
        item.durationMs = 1000 * i;
        library.items << item;
    }
    for (int p = 0; p < 15; ++p) {
        MediaLibraryFixture::Container playlist;
        playlist.pid = 900 + p;
        playlist.name = QStringLiteral("List %1").arg(p);
        // Items are spread over the library by index: playlist 1, entry 2 takes (31 + 14) % 1500 =
        // 45.
        for (int k = 0; k < 40; ++k)
            playlist.items << library.items[(p * 31 + k * 7) % 1500].pid;
        library.containers << playlist;
    }
    ASSERT_TRUE(QDir().mkpath(dir.filePath("media")) && QDir().mkpath(dir.filePath("sms")));
    QString error;
    ASSERT_TRUE(library.write(dir.filePath("media/MediaLibrary.sqlitedb"), &error))
        << error.toStdString();
    SmsDbBuilder sms;
    for (int c = 0; c < 3; ++c) {
        const qint64 handle = sms.handle(QStringLiteral("+1555010%1").arg(c));
        const qint64 chat = sms.chat({handle});
        // Three chats of 600 messages each with an emoji, every third message sent by the owner.
        for (int i = 0; i < 600; ++i) {
            SmsDbBuilder::ChatMessage message;
            message.chat = chat;
            message.handle = handle;
            message.text = QStringLiteral("message %1 of chat %2 \U0001F600").arg(i).arg(c);
            message.date = 700000000 + i;
            message.fromMe = i % 3 == 0;
            sms.chatMessage(message);
        }
    }
    ASSERT_TRUE(sms.write(dir.filePath("sms/sms.db"), &error)) << error.toStdString();

    for (const char* subcommand : {"media", "messages"}) {
        SCOPED_TRACE(subcommand);
        const QString folder =
            dir.filePath(QString::fromLatin1(subcommand) == "media" ? "media" : "sms");
        const ToolRun run = inspect({subcommand, folder});
        ASSERT_EQ(run.exitCode, 0) << run.err.constData();
        // More than 256 KiB of output, so the document is printed in several blocks.
        EXPECT_GT(run.out.size(), 4 * 64 * 1024);
        QJsonParseError parsed{};
        const QJsonDocument document = QJsonDocument::fromJson(run.out, &parsed);
        ASSERT_EQ(parsed.error, QJsonParseError::NoError) << parsed.errorString().toStdString();
        // Byte-for-byte equal to the indented text QJsonDocument writes of the parsed document.
        EXPECT_TRUE(run.out == document.toJson(QJsonDocument::Indented));
    }
}

// A database damaged part-way is found only while its messages are printed:
// the run fails with the reason, and what it printed is never taken for a
// whole document.
TEST(InspectTool, AReadThatFailsWhilePrintingLeavesNoWholeDocument)
{
    QTemporaryDir dir;
    SmsDbBuilder sms;
    for (int c = 0; c < 3; ++c) {
        const qint64 handle = sms.handle(QStringLiteral("+1555020%1").arg(c));
        const qint64 chat = sms.chat({handle});
        for (int i = 0; i < 600; ++i) {
            SmsDbBuilder::ChatMessage message;
            message.chat = chat;
            message.handle = handle;
            message.text =
                QStringLiteral("message %1 of chat %2, long enough to fill pages").arg(i).arg(c);
            message.date = 700000000 + c * 1000 + i;
            // Every message has an attachment, so the attachment table spans many pages to damage.
            message.attachments = {
                {QStringLiteral("~/Library/SMS/Attachments/%1-%2.jpg").arg(c).arg(i),
                 QStringLiteral("image/jpeg"),
                 {}}};
            sms.chatMessage(message);
        }
    }
    const QString database = dir.filePath("sms/sms.db");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("sms")));
    QString error;
    ASSERT_TRUE(sms.write(database, &error)) << error.toStdString();
    // The attachments are read conversation by conversation, after the list.
    ASSERT_TRUE(SQLiteDamage::damageMiddleOf(database, "attachment"));

    // Exit 2, one line of error naming sms.db; what was printed is more than 64 KiB but does not
    // parse as JSON.
    const ToolRun run = inspect({"messages", dir.filePath("sms")});
    EXPECT_EQ(run.exitCode, 2) << run.out.size();
    EXPECT_TRUE(run.err.contains("sms.db")) << run.err.constData();
    EXPECT_EQ(run.err.count('\n'), 1) << run.err.constData();
    // The first conversation was whole and printed before the damage was met.
    EXPECT_GT(run.out.size(), 64 * 1024) << run.err.constData();
    QJsonParseError parsed{};
    QJsonDocument::fromJson(run.out, &parsed);
    EXPECT_NE(parsed.error, QJsonParseError::NoError);
}

// Both the general help and the help of one subcommand go to standard output with exit 0.
TEST(InspectTool, HelpListsTheSubcommandsAndTheirOptions)
{
    const ToolRun all = inspect({"--help"});
    EXPECT_EQ(all.exitCode, 0);
    EXPECT_TRUE(all.out.contains("lookups")) << all.out.constData();
    EXPECT_TRUE(all.out.contains("media"));
    const ToolRun one = inspect({"lookups", "--help"});
    EXPECT_EQ(one.exitCode, 0);
    for (const char* option : {"--backup", "--export", "--path", "--domain"})
        EXPECT_TRUE(one.out.contains(option)) << option;
}

} // namespace

namespace {

// A file the backup will not hand out (an entry leading outside the backup,
// a stored link or special file) is said by the reader that wanted it, in
// orvane-inspect as in the window, not left out of an answer that looks whole.
TEST(InspectRefusedEntries, AReaderSaysWhichFileTheBackupLeftOutAndWhy)
{
    // A normal sms.db and a WhatsApp store holding a chat named Carl are built once and reused by
    // every case.
    QTemporaryDir scratch;
    SmsDbBuilder sms;
    const qint64 handle = sms.handle(QStringLiteral("+15550100"));
    SmsDbBuilder::ChatMessage message;
    message.chat = sms.chat({handle});
    message.handle = handle;
    message.text = QStringLiteral("hello");
    message.date = 700000000;
    sms.chatMessage(message);
    QString error;
    ASSERT_TRUE(sms.write(scratch.filePath("sms.db"), &error)) << error.toStdString();
    WhatsAppDbBuilder whatsApp;
    whatsApp.chat(QStringLiteral("Carl"));
    ASSERT_TRUE(whatsApp.writeChatStorage(scratch.filePath("ChatStorage.sqlite")));
    const QByteArray smsBytes = readFixtureFile(scratch.filePath("sms.db"));
    const QString home = QStringLiteral("HomeDomain");
    const QString smsPath = QStringLiteral("Library/SMS/sms.db");
    const QString storedSms = backupFileIdentifier(home, smsPath);

    // Two kinds change the manifest row; three replace the stored file after the backup is
    // written.
    enum class Kind { IdentifierOutside, StoredLink, StoredFifo, StoredFolder, EntryIsALink };
    const struct {
        const char* name;
        Kind kind;
        const char* said;
    } cases[] = {
        {"an identifier leading outside", Kind::IdentifierOutside,
         "sms.db was left out of the backup: its entry leads outside the backup folder"},
        {"a stored link", Kind::StoredLink,
         "sms.db was left out of the backup: its stored file is a link"},
        {"a stored FIFO", Kind::StoredFifo,
         "sms.db was left out of the backup: its stored file is not a plain file"},
        {"a stored folder", Kind::StoredFolder,
         "sms.db was left out of the backup: its stored file is a folder"},
        {"an entry that is a link", Kind::EntryIsALink,
         "sms.db was left out of the backup: its entry is a link"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own UDID, "refused-1" and upward, so no backup carries over from the
        // previous case.
        const QString udid = QStringLiteral("refused-%1").arg(++n);
        const QString folder = Locations::backupRoot() + QLatin1Char('/') + udid;
        ManifestDbBackupBuilder builder(folder);
        // The WhatsApp store is always a plain file, so "Carl" shows the other readers still
        // answer.
        builder.file(QStringLiteral("AppDomainGroup-group.net.whatsapp.WhatsApp.shared"),
                     QStringLiteral("ChatStorage.sqlite"),
                     readFixtureFile(scratch.filePath("ChatStorage.sqlite")));
        // These two kinds add a hand-made manifest row for sms.db instead of a stored file.
        if (c.kind == Kind::IdentifierOutside)
            builder.row(QStringLiteral("../../../../tmp/sms.db"), home, smsPath, 1);
        else if (c.kind == Kind::EntryIsALink)
            builder.row(storedSms, home, smsPath, 4);
        else
            builder.file(home, smsPath, smsBytes);
        builder.write();
        // The stored file sits in a subfolder named by the first two characters of its identifier.
        const QString stored =
            folder + QLatin1Char('/') + storedSms.left(2) + QLatin1Char('/') + storedSms;
        // The written file is removed and its folder kept, so the link, FIFO or folder can take
        // its place.
        if (c.kind == Kind::StoredLink || c.kind == Kind::StoredFifo
            || c.kind == Kind::StoredFolder) {
            QFile::remove(stored);
            ASSERT_TRUE(QDir().mkpath(QFileInfo(stored).path()));
        }
        if (c.kind == Kind::StoredLink) {
            const QString outside = scratch.filePath("outside.db");
            ASSERT_TRUE(writeFixtureFile(outside, smsBytes));
            // The link points at a real copy of sms.db outside the backup, so a reader that
            // followed it would print "hello".
            ASSERT_TRUE(QFile::link(outside, stored));
        } else if (c.kind == Kind::StoredFifo) {
            // A FIFO with mode 0600, which would block a reader that opened it.
            ASSERT_EQ(::mkfifo(QFile::encodeName(stored).constData(), 0600), 0);
        } else if (c.kind == Kind::StoredFolder) {
            ASSERT_TRUE(QDir().mkpath(stored));
        }

        const ToolRun run = inspect({"messages", "--backup", udid});
        // Beyond not crashing, the run must print the WhatsApp chat, warn why sms.db was left out,
        // and never print its message.
        EXPECT_FALSE(run.crashed);
        // The chats WhatsApp holds are there; sms.db's absence is said, and why.
        EXPECT_TRUE(run.out.contains("Carl")) << run.err.constData();
        EXPECT_TRUE(run.err.contains(QByteArray("orvane-inspect: warning: ") + c.said))
            << run.err.constData();
        EXPECT_FALSE(run.out.contains("hello"));
    }
}

} // namespace
