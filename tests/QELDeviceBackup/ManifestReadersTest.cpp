/*
 * Builds backup manifests in the mbdb/mbdx format with MbdbBuilder, writes them into a temporary
 * folder and reads them back through a BackupManifestCache. ReadMBDBForBackUpSetAtPath answers a
 * table of domain to path to identifier, and ReadMBDBWithMBDXForBackUpSetAtPath answers records
 * keyed by file name, or nullopt. Static helpers of QELDeviceBackupBrowser are checked for
 * identifiers and for field reads from one handle. A parameterized suite feeds damaged manifests
 * and indexes and expects the paths read before the damage. The last two tests check the error
 * text and damaged flag that BackupManifest reports for a Manifest.db it cannot load.
 */
#include <gtest/gtest.h>

#include <functional>

#include <QTemporaryDir>

#include "BackupFixtures.h"
#include "BackupManifest.h"
#include "BackupManifestCache.h"
#include "QELBinaryFileHandle.h"
#include "QELDeviceBackupBrowser.h"
#include "Plist.h"
#include "QELSQLiteStepBudget.h"
#include "SQLiteDamage.h"
#include "SQLiteFixtureWriter.h"

namespace {

// gtest builds a new fixture for each TEST_F, so each test has its own folder and its own cache
// and no test sees what another cached.
class ManifestReaders : public ::testing::Test {
protected:
    // A folder that could not be made stops the test here, before any fixture file is written.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString folder() const { return m_dir.path(); }
    // Writes Manifest.mbdb always and Manifest.mbdx only when an index is given; an engaged but
    // empty QByteArray still writes an empty index file.
    void write(const QByteArray& manifest,
               const std::optional<QByteArray>& index = std::nullopt) const
    {
        ASSERT_TRUE(writeFixtureFile(folder() + QStringLiteral("/Manifest.mbdb"), manifest));
        if (index) {
            ASSERT_TRUE(writeFixtureFile(folder() + QStringLiteral("/Manifest.mbdx"), *index));
        }
    }
    QTemporaryDir m_dir;
    // The readers' cache of this test alone.
    BackupManifestCache m_manifests;
};

// The first two expectations tie the helpers together: fileIdentifier(domain, path) is the
// lowercase form of _hashString over domain, a hyphen and path.
TEST_F(ManifestReaders, FileIdentifierOfTheMessageDatabase)
{
    EXPECT_EQ(QELDeviceBackupBrowser::_hashString(QStringLiteral("HomeDomain-Library/SMS/sms.db")),
              QStringLiteral("3D0D7E5FB2CE288813306E4D4636395E047A3D28"));
    EXPECT_EQ(QELDeviceBackupBrowser::fileIdentifier(QStringLiteral("HomeDomain"),
                                                     QStringLiteral("Library/SMS/sms.db")),
              QStringLiteral("3d0d7e5fb2ce288813306e4d4636395e047a3d28"));
    EXPECT_EQ(QELDeviceBackupBrowser::fileIdentifier(
                  QStringLiteral("HomeDomain"),
                  QStringLiteral("Library/AddressBook/AddressBook.sqlitedb")),
              QStringLiteral("31bb7ba8914766d4ba40d6dfb6113c8b614be442"));

    // A manifest with one record is then read through the index, and its record must carry that
    // lowercase identifier as backupPath.
    MbdbBuilder builder;
    builder.record(QByteArrayLiteral("HomeDomain"), QByteArrayLiteral("Library/SMS/sms.db"));
    write(builder.manifest(), builder.index());
    const auto records = m_manifests.ReadMBDBWithMBDXForBackUpSetAtPath(folder());
    ASSERT_TRUE(records.has_value());
    // The index keys records by file name alone, so the lookup is "sms.db" and not the full
    // relative path.
    ASSERT_TRUE(records->contains(QStringLiteral("sms.db")));
    const QELBackupFileRecord record = records->value(QStringLiteral("sms.db"));
    EXPECT_EQ(record.backupPath(), QStringLiteral("3d0d7e5fb2ce288813306e4d4636395e047a3d28"));
    EXPECT_EQ(record.domain(), QStringLiteral("HomeDomain"));
    EXPECT_EQ(record.sourcePath(), QStringLiteral("Library/SMS/sms.db"));
    // The only record is expected at offset 0 and with mode 0x81A4.
    EXPECT_EQ(record.offset(), 0);
    EXPECT_EQ(record.mode(), 0x81A4);
}

// The five records cover the cases the path table decides on: an empty path is kept under an empty
// key, while a record without a path or without a domain adds nothing.
TEST_F(ManifestReaders, ManifestKeepsEmptyPathsAndSkipsAbsentOnes)
{
    const QByteArray longName(200, 'n');
    MbdbBuilder builder;
    builder.record(QByteArrayLiteral("HomeDomain"), QByteArray(""), 0x41ED)
        .record(QByteArrayLiteral("HomeDomain"), std::nullopt)
        .record(std::nullopt, QByteArrayLiteral("Library/x"))
        .record(QByteArrayLiteral("MediaDomain"), "Library/" + longName, 0x81A4, 10, 2)
        .record(QByteArrayLiteral("HomeDomain"), QByteArrayLiteral("Library/SMS/sms.db"));
    write(builder.manifest());
    const auto table = m_manifests.ReadMBDBForBackUpSetAtPath(folder());
    // Two domains result: HomeDomain with the empty path and sms.db, and MediaDomain with the long
    // path. The two records with a missing field are gone.
    ASSERT_EQ(table.size(), 2);
    EXPECT_EQ(table.value(QStringLiteral("HomeDomain")).size(), 2);
    EXPECT_TRUE(table.value(QStringLiteral("HomeDomain")).contains(QString()));
    // The path table maps a path to the uppercase identifier, unlike the lowercase backupPath of
    // the index records.
    EXPECT_EQ(table.value(QStringLiteral("HomeDomain")).value(QStringLiteral("Library/SMS/sms.db")),
              QStringLiteral("3D0D7E5FB2CE288813306E4D4636395E047A3D28"));
    // The 200-byte string and the properties after it are read whole.
    EXPECT_TRUE(table.value(QStringLiteral("MediaDomain"))
                    .contains(QStringLiteral("Library/") + QString::fromLatin1(longName)));
}

// Of the two Contacts.sqlite records, the first one read (HomeDomain) wins. The record built with
// mode 0x41ED and the absolute path are left out, and a name without a slash is kept, so two
// records remain.
TEST_F(ManifestReaders, IndexKeepsTheFirstRegularFileOfEachName)
{
    MbdbBuilder builder;
    builder.record(QByteArrayLiteral("HomeDomain"), QByteArrayLiteral("Library/A/Contacts.sqlite"))
        .record(QByteArrayLiteral("AppDomain-x"), QByteArrayLiteral("Documents/Contacts.sqlite"))
        .record(QByteArrayLiteral("HomeDomain"), QByteArrayLiteral("Library/Folder"), 0x41ED)
        .record(QByteArrayLiteral("HomeDomain"), QByteArrayLiteral("/var/absolute.db"))
        .record(QByteArrayLiteral("HomeDomain"), QByteArrayLiteral("plain.db"));
    write(builder.manifest(), builder.index());
    const auto records = m_manifests.ReadMBDBWithMBDXForBackUpSetAtPath(folder());
    ASSERT_TRUE(records.has_value());
    EXPECT_EQ(records->size(), 2);
    EXPECT_EQ(records->value(QStringLiteral("Contacts.sqlite")).domain(),
              QStringLiteral("HomeDomain"));
    EXPECT_FALSE(records->contains(QStringLiteral("Folder")));
    EXPECT_FALSE(records->contains(QStringLiteral("absolute.db")));
    EXPECT_TRUE(records->contains(QStringLiteral("plain.db")));
}

// The index built by builder.index(1) makes the first read answer nullopt. A second read on the
// same cache answers an empty map instead.
TEST_F(ManifestReaders, MalformedIndexAnswersNothingThenEmpty)
{
    MbdbBuilder builder;
    builder.record(QByteArrayLiteral("HomeDomain"), QByteArrayLiteral("Library/SMS/sms.db"));
    write(builder.manifest(), builder.index(1));
    EXPECT_FALSE(m_manifests.ReadMBDBWithMBDXForBackUpSetAtPath(folder()).has_value());
    const auto again = m_manifests.ReadMBDBWithMBDXForBackUpSetAtPath(folder());
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->isEmpty());
    // What one cache keeps never reaches another: a new one reads for itself.
    BackupManifestCache fresh;
    EXPECT_FALSE(fresh.ReadMBDBWithMBDXForBackUpSetAtPath(folder()).has_value());
}

// Two folders are read through one cache, and each must answer its own content in both readers.
TEST_F(ManifestReaders, CachesAreKeptPerFolderAndFollowANewBackup)
{
    QTemporaryDir other;
    MbdbBuilder first;
    first.record(QByteArrayLiteral("HomeDomain"), QByteArrayLiteral("first.db"));
    write(first.manifest(), first.index());
    MbdbBuilder second;
    second.record(QByteArrayLiteral("HomeDomain"), QByteArrayLiteral("second.db"));
    ASSERT_TRUE(
        writeFixtureFile(other.path() + QStringLiteral("/Manifest.mbdb"), second.manifest()));
    ASSERT_TRUE(writeFixtureFile(other.path() + QStringLiteral("/Manifest.mbdx"), second.index()));

    EXPECT_TRUE(m_manifests.ReadMBDBForBackUpSetAtPath(folder())
                    .value(QStringLiteral("HomeDomain"))
                    .contains(QStringLiteral("first.db")));
    EXPECT_TRUE(m_manifests.ReadMBDBForBackUpSetAtPath(other.path())
                    .value(QStringLiteral("HomeDomain"))
                    .contains(QStringLiteral("second.db")));
    EXPECT_TRUE(m_manifests.ReadMBDBWithMBDXForBackUpSetAtPath(other.path())
                    ->contains(QStringLiteral("second.db")));
    EXPECT_TRUE(m_manifests.ReadMBDBWithMBDXForBackUpSetAtPath(folder())->contains(
        QStringLiteral("first.db")));

    // A new backup in the same folder replaces the manifest: it is read again.
    QFile::remove(folder() + QStringLiteral("/Manifest.mbdb"));
    // Once Manifest.mbdb is removed and new files are written, both readers must answer
    // replaced.db and not the first.db they answered before.
    MbdbBuilder replaced;
    replaced.record(QByteArrayLiteral("HomeDomain"), QByteArrayLiteral("replaced.db"));
    write(replaced.manifest(), replaced.index());
    EXPECT_TRUE(m_manifests.ReadMBDBForBackUpSetAtPath(folder())
                    .value(QStringLiteral("HomeDomain"))
                    .contains(QStringLiteral("replaced.db")));
    EXPECT_TRUE(m_manifests.ReadMBDBWithMBDXForBackUpSetAtPath(folder())->contains(
        QStringLiteral("replaced.db")));
}

// The readers take fields from one handle one after another, so each expectation depends on every
// read before it.
TEST_F(ManifestReaders, FieldReadersOfTheManifest)
{
    // The explicit length of 15 keeps the embedded zero bytes, where the constructor without a
    // length would stop at the first one.
    ASSERT_TRUE(writeFixtureFile(folder() + QStringLiteral("/fields"),
                                 QByteArray("\xFF\xFF\x00\x00\x00\x03"
                                            "abc"
                                            "\x00\x02"
                                            "zz"
                                            "\xFF\xFF",
                                            15)));
    QELBinaryFileHandle file(folder() + QStringLiteral("/fields"));
    // The expected order is a null string, then an empty string that is not null, then "abc".
    // After those, the data hash reader must give an empty string and _getStringFromFileHandle
    // must give "n/a".
    EXPECT_TRUE(QELDeviceBackupBrowser::_readStringFromFileHandle(file).isNull());
    const QString empty = QELDeviceBackupBrowser::_readStringFromFileHandle(file);
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(QELDeviceBackupBrowser::_readStringFromFileHandle(file), QStringLiteral("abc"));
    EXPECT_EQ(QELDeviceBackupBrowser::_readDataHashFromFileHandle(file), QString(""));
    EXPECT_EQ(QELDeviceBackupBrowser::_getStringFromFileHandle(file), QStringLiteral("n/a"));
}

// Damaged files: each ends the reading cleanly with what came before.
struct DamageCase {
    const char* name;
    QByteArray manifest;
    // nullopt leaves the folder without Manifest.mbdx, which is not the same as an empty index
    // file.
    std::optional<QByteArray> index;
    int manifestPaths; // paths that ReadMBDBForBackUpSetAtPath keeps
};

// Lets gtest name a failing case by its name instead of dumping its bytes.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class DamagedManifests : public ManifestReaders,
                         public ::testing::WithParamInterface<DamageCase> {};

// Each case checks the path table by its total count over all domains. The index reader may answer
// nullopt, but any record it returns must have a 40-character backupPath.
TEST_P(DamagedManifests, EndCleanly)
{
    const DamageCase& damage = GetParam();
    SCOPED_TRACE(damage.name);
    write(damage.manifest, damage.index);
    const auto table = m_manifests.ReadMBDBForBackUpSetAtPath(folder());
    int paths = 0;
    for (const auto& domain : table)
        paths += int(domain.size());
    EXPECT_EQ(paths, damage.manifestPaths);
    const auto records = m_manifests.ReadMBDBWithMBDXForBackUpSetAtPath(folder());
    if (records) {
        for (const QELBackupFileRecord& record : *records)
            EXPECT_EQ(record.backupPath().size(), 40);
    }
}

// A manifest with one whole record, which the cases cut short or extend.
QByteArray goodManifest()
{
    MbdbBuilder builder;
    builder.record(QByteArrayLiteral("HomeDomain"), QByteArrayLiteral("Library/SMS/sms.db"));
    return builder.manifest();
}

// The index is built from the same single record as goodManifest, so its case still expects the
// manifest's one path.
QByteArray withPastEndOffset()
{
    MbdbBuilder builder;
    builder.record(QByteArrayLiteral("HomeDomain"), QByteArrayLiteral("Library/SMS/sms.db"));
    QByteArray index = builder.index();
    index[10 + 20] = '\x7F'; // the entry's offset now points far past the manifest
    return index;
}

// Overwrites the four bytes from index 6 with all ones; its case still expects the manifest's one
// path.
QByteArray withHugeCount()
{
    MbdbBuilder builder;
    builder.record(QByteArrayLiteral("HomeDomain"), QByteArrayLiteral("Library/SMS/sms.db"));
    QByteArray index = builder.index();
    index.replace(6, 4, QByteArray("\xFF\xFF\xFF\xFF", 4));
    return index;
}

// Overwrites the four bytes from index 30, which its case names a negative offset. The manifest is
// left whole, so one path is expected.
QByteArray withNegativeOffset()
{
    MbdbBuilder builder;
    builder.record(QByteArrayLiteral("HomeDomain"), QByteArrayLiteral("Library/SMS/sms.db"));
    QByteArray index = builder.index();
    index.replace(30, 4, QByteArray("\xFF\xFF\xFF\xF0", 4));
    return index;
}

// Worked expectations: "length past the end" only appends bytes after goodManifest, so its whole
// record still counts (1). "property count past the end" changes the last byte of the only record,
// so no path counts (0). The index cases keep the manifest whole (1).
INSTANTIATE_TEST_SUITE_P(
    Manifests, DamagedManifests,
    ::testing::Values(
        DamageCase{"empty files", QByteArray(), QByteArray(), 0},
        DamageCase{"wrong magic", QByteArray("mbdz\x05\x00", 6) + goodManifest().mid(6),
                   QByteArray("mbdx\x02\x00\x00\x00\x00\x00", 10), 0},
        DamageCase{"header only", QByteArray("mbdb\x05\x00", 6), QByteArray("mbdx\x02\x00", 6), 0},
        DamageCase{"record cut in its fixed part", goodManifest().left(goodManifest().size() - 5),
                   std::nullopt, 0},
        DamageCase{"record cut in its path", goodManifest().left(20), std::nullopt, 0},
        DamageCase{"length past the end",
                   goodManifest()
                       + QByteArray("\x00\x0A"
                                    "Home",
                                    6)
                       + QByteArray("\x7F\xFF", 2),
                   std::nullopt, 1},
        DamageCase{"property count past the end",
                   goodManifest().left(goodManifest().size() - 1) + QByteArray("\xFF", 1),
                   std::nullopt, 0},
        DamageCase{
            "index entry cut", goodManifest(),
            MbdbBuilder()
                .record(QByteArrayLiteral("HomeDomain"), QByteArrayLiteral("Library/SMS/sms.db"))
                .index()
                .left(30),
            1},
        DamageCase{"index offset past the manifest", goodManifest(), withPastEndOffset(), 1},
        DamageCase{"index offset negative", goodManifest(), withNegativeOffset(), 1},
        DamageCase{"index count larger than its entries", goodManifest(), withHugeCount(), 1}));

} // namespace

namespace {

// A Manifest.db that cannot be read says what is wrong with it, so a damaged
// backup is not taken for an encrypted one.
TEST(ManifestDatabaseErrors, SayWhatIsWrong)
{
    // Each case has a name, a maker that fills a folder, and the text the error must contain.
    struct Case {
        const char* name;
        std::function<void(const QString& folder)> make;
        const char* says;
    };
    // The outer lambda takes the SQL and returns a maker that captures it by value, so the maker
    // stays valid after the outer call ends. The maker writes Manifest.db and commits it.
    const auto database = [](const QString& sql) {
        return [sql](const QString& folder) {
            SQLiteFixtureWriter db(folder + QStringLiteral("/Manifest.db"));
            db.exec(sql);
            ASSERT_TRUE(db.commit());
        };
    };
    // Writes raw bytes as Manifest.db, and with encrypted also an XML Manifest.plist with
    // IsEncrypted true. The "encrypted" case uses the same bytes as "garbage", so only that plist
    // turns the message from damaged to encrypted.
    const auto bytes = [](const QByteArray& content, bool encrypted) {
        return [content, encrypted](const QString& folder) {
            ASSERT_TRUE(writeFixtureFile(folder + QStringLiteral("/Manifest.db"), content));
            if (encrypted) {
                ASSERT_TRUE(writeFixtureFile(folder + QStringLiteral("/Manifest.plist"),
                                             Plist::serialize(QVariantMap{{"IsEncrypted", true}},
                                                              Plist::Format::Xml)));
            }
        };
    };
    const QList<Case> cases = {
        {"garbage", bytes(QByteArray(4096, '\x5A'), false), "is not an SQLite database: the file is damaged"},
        {"empty", bytes(QByteArray(), false), "is not an SQLite database: the file is damaged"},
        {"cut after the header", bytes(QByteArray("SQLite format 3\0garbage", 23), false),
         "is not an SQLite database: the file is damaged"},
        {"encrypted", bytes(QByteArray(4096, '\x5A'), true), "is encrypted: the backup was made with a password"},
        {"no Files table", database(QStringLiteral("CREATE TABLE Other (x)")), "it has no \"Files\" table"},
        {"Files as a view", database(QStringLiteral("CREATE VIEW Files AS SELECT 1 AS fileID")),
         "it has no \"Files\" table"},
        {"a column missing",
         database(QStringLiteral("CREATE TABLE Files (fileID, domain, relativePath, file)")),
         "its \"Files\" table has no \"flags\" column"},
    };
    // Every case runs in a fresh folder, must fail to load, and must name Manifest.db in its
    // error.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        c.make(dir.path());
        QString error;
        EXPECT_FALSE(BackupManifest::load(dir.path(), &error).has_value());
        EXPECT_TRUE(error.contains(QLatin1String(c.says))) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String("Manifest.db"))) << error.toStdString();
    }
}

// A manifest whose bytes are no manifest is told as damaged, so that its
// reader ends every lookup with that instead of asking another reader of the
// same file; noise is never taken for encryption where it cannot be (the
// decrypted copy, a manifest the backup tool's own scheme keeps in the
// clear), while a missing, unknown or really encrypted one is no damage.
TEST(ManifestDatabaseErrors, DamageIsToldFromWhatIsNotDamage)
{
    // The walk over pages that repeat ends soon, on any machine.
    const QELSQLiteStepBudget::InstructionBound least(1'000'000);
    const QByteArray noise(4096, '\x5A');
    // Returns a maker that writes Manifest.plist from the given values.
    const auto plist = [](const QVariantMap& values) {
        return [values](const QString& folder) {
            ASSERT_TRUE(writeFixtureFile(folder + QStringLiteral("/Manifest.plist"),
                                         Plist::serialize(values, Plist::Format::Xml)));
        };
    };
    // Writes a one-file backup and returns the path of its Manifest.db so that a case can damage
    // it.
    const auto manifestDb = [](const QString& folder) {
        ManifestDbBackupBuilder builder(folder);
        builder.file(QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"), "sms");
        builder.write();
        return folder + QStringLiteral("/Manifest.db");
    };
    struct Case {
        const char* name;
        std::function<void(const QString& folder)> make;
        bool decrypted; // read as the decrypted copy of the folder's Manifest.db
        // The flag the loader is expected to report through its last argument.
        bool damaged;
        const char* says;
    };
    // The same noise appears in four cases. It is damaged when read as the decrypted copy, when
    // the plist carries the tool's own scheme key, or when the backup is not encrypted. It is no
    // damage, but an encrypted backup, when IsEncrypted is the plist's only key.
    const QList<Case> cases = {
        {"pages that repeat",
         [&](const QString& folder) {
             ASSERT_TRUE(SQLiteDamage::latticeSchema(manifestDb(folder), 2, 500));
         },
         false, true, "Manifest.db"},
        {"rows that repeat",
         [](const QString& folder) {
             ManifestDbBackupBuilder builder(folder);
             for (int i = 0; i < 600; ++i)
                 builder.file(QStringLiteral("CameraRollDomain"),
                              QStringLiteral("Media/DCIM/100APPLE/IMG_%1.JPG").arg(i), "photo");
             builder.write();
             ASSERT_TRUE(SQLiteDamage::repeatRows(folder + QStringLiteral("/Manifest.db"),
                                                  QStringLiteral("Files"), 3, 40));
         },
         false, true, "Manifest.db"},
        {"noise decrypted",
         [&](const QString& folder) {
             plist({{"IsEncrypted", true}})(folder);
             ASSERT_TRUE(writeFixtureFile(folder + QStringLiteral("/Manifest.db"), noise));
         },
         true, true, "Manifest.db is damaged: it does not decrypt to an SQLite database"},
        {"noise in the tool's clear manifest",
         [&](const QString& folder) {
             plist({{"IsEncrypted", true}, {"OrvaneEncryption", QVariantMap()}})(folder);
             ASSERT_TRUE(writeFixtureFile(folder + QStringLiteral("/Manifest.db"), noise));
         },
         false, true, "is not an SQLite database: the file is damaged"},
        {"noise of an unencrypted backup",
         [&](const QString& folder) {
             plist({{"IsEncrypted", false}})(folder);
             ASSERT_TRUE(writeFixtureFile(folder + QStringLiteral("/Manifest.db"), noise));
         },
         false, true, "is not an SQLite database: the file is damaged"},
        {"encrypted",
         [&](const QString& folder) {
             plist({{"IsEncrypted", true}})(folder);
             ASSERT_TRUE(writeFixtureFile(folder + QStringLiteral("/Manifest.db"), noise));
         },
         false, false, "is encrypted: the backup was made with a password"},
        {"mbdb cut short",
         [](const QString& folder) {
             // Three bytes short of the whole record, so the error must say the record runs past
             // the end of the file.
             const QByteArray whole = MbdbBuilder()
                                          .record(QByteArrayLiteral("HomeDomain"),
                                                  QByteArrayLiteral("Library/SMS/sms.db"))
                                          .manifest();
             ASSERT_TRUE(writeFixtureFile(folder + QStringLiteral("/Manifest.mbdb"),
                                          whole.left(whole.size() - 3)));
         },
         false, true, "runs past the end of the file"},
        {"no manifest", [](const QString&) {}, false, false, "holds no backup manifest"},
        {"no Files table",
         [](const QString& folder) {
             SQLiteFixtureWriter db(folder + QStringLiteral("/Manifest.db"));
             db.exec(QStringLiteral("CREATE TABLE Other (x)"));
             ASSERT_TRUE(db.commit());
         },
         false, false, "no \"Files\" table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        c.make(dir.path());
        QString error;
        // The flag starts opposite to the expected value, so the check fails unless the loader
        // sets it.
        bool damaged = !c.damaged;
        // Cases marked decrypted go through loadDatabase with the folder's own Manifest.db as the
        // decrypted copy; all others go through load.
        const std::optional<BackupManifest> manifest = c.decrypted
            ? BackupManifest::loadDatabase(dir.path(), dir.path() + QStringLiteral("/Manifest.db"),
                                           &error, BackupManifest::Limits(), nullptr, &damaged)
            : BackupManifest::load(dir.path(), &error, BackupManifest::Limits(), nullptr, &damaged);
        EXPECT_FALSE(manifest.has_value());
        EXPECT_EQ(damaged, c.damaged) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.says))) << error.toStdString();
    }
}

} // namespace
