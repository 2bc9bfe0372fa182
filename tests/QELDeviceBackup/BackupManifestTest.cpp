// SPDX-License-Identifier: GPL-3.0-or-later
// The manifest as it is held: packed, it must give back every field of every
// entry as it was read, in the order it was listed, and find each by its
// domain and path; past its limits it is refused as too large.
#include <functional>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QTemporaryDir>

#include "BackupFixtures.h"
#include "BackupManifest.h"
#include "MbdbWriter.h"
#include "Plist.h"
#include "QELDeviceBackupBrowser.h"
#include "SQLiteDamage.h"

namespace {

using Kind = BackupManifestEntry::Kind;

// Every helper below opens the fixture's database file by this path.
QString manifestDb(const QString& folder) { return folder + QStringLiteral("/Manifest.db"); }

// Runs SQL on a fixture's Manifest.db.
void exec(const QString& folder, const char* sql)
{
    sqlite3* db = nullptr;
    // When the open fails, the ASSERT ends this helper early. On failure, SQLite's message is
    // printed next to the failed expectation and is then freed.
    ASSERT_EQ(sqlite3_open(QFile::encodeName(manifestDb(folder)).constData(), &db), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK) << message;
    sqlite3_free(message);
    sqlite3_close(db);
}

// (domain, path) of every row as SQLite orders them.
QList<QPair<QString, QString>> sqliteOrder(const QString& folder)
{
    QList<QPair<QString, QString>> rows;
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(manifestDb(folder)).constData(), &db);
    sqlite3_stmt* statement = nullptr;
    // Sorts with SQLite's default collation, which compares stored bytes. The manifest's listing
    // must match this order exactly.
    sqlite3_prepare_v2(db, "SELECT domain, relativePath FROM Files ORDER BY domain, relativePath",
                       -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        auto text = [&](int column) {
            // The byte length divided by 2 gives the number of UTF-16 code units, so non-ASCII and
            // surrogate-pair characters come through whole.
            return QString::fromUtf16(
                static_cast<const char16_t*>(sqlite3_column_text16(statement, column)),
                sqlite3_column_bytes16(statement, column) / 2);
        };
        rows.append({text(0), text(1)});
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

TEST(BackupManifest, AnMbdbEntryGivesBackEveryFieldInTheFilesOrder)
{
    QTemporaryDir dir;
    MbdbWriter writer;
    MbdbWriter::Record link;
    link.domain = "HomeDomain";
    // The path mixes accented letters with an emoji outside the basic plane, so the name must
    // survive the packing unchanged.
    link.path = "Library/Ünïcødé/🎵 link";
    link.linkTarget = "../Åim/target";
    link.mode = 0xA1ED;
    link.userID = 501;
    link.groupID = 20;
    link.modified = 1700000001;
    link.accessed = 1700000002;
    link.created = 1700000003;
    link.protectionClass = 4;
    MbdbWriter::Record file;
    file.domain = "AppDomain-com.example.app";
    file.path = "Documents/z.bin";
    file.dataHash = QByteArray(20, '\x7f');
    // The length is given explicitly because the key starts with zero bytes. Without it the array
    // would end at the first one. The four leading bytes plus "wrapped-key-bytes" make 21.
    file.encryptionKey = QByteArray("\x03\x00\x00\x00wrapped-key-bytes", 21);
    file.mode = 0x81A4;
    // This size does not fit in 32 bits, so the entry must keep a 64-bit size.
    file.size = 5'000'000'000;
    MbdbWriter::Record folder;
    folder.domain = "HomeDomain";
    folder.path = "Library/Ünïcødé";
    folder.mode = 0x41ED;
    // The same domain and path again: the first is the one found.
    MbdbWriter::Record again = file;
    again.size = 7;
    for (const MbdbWriter::Record& record : {link, file, folder, again})
        ASSERT_TRUE(writer.add(record));
    ASSERT_TRUE(writeFixtureFile(dir.filePath(QStringLiteral("Manifest.mbdb")), writer.manifest()));

    QString error;
    const std::optional<BackupManifest> manifest = BackupManifest::load(dir.path(), &error);
    ASSERT_TRUE(manifest) << error.toStdString();
    ASSERT_EQ(manifest->entries().size(), 4u);
    const BackupManifestEntry first = manifest->entries()[0];
    EXPECT_EQ(first.domain, QStringLiteral("HomeDomain"));
    EXPECT_EQ(first.relativePath, QStringLiteral("Library/Ünïcødé/🎵 link"));
    EXPECT_EQ(first.kind, Kind::SymbolicLink);
    EXPECT_EQ(first.linkTarget, QStringLiteral("../Åim/target"));
    EXPECT_EQ(first.mode, 0xA1ED);
    EXPECT_EQ(first.userID, 501u);
    EXPECT_EQ(first.groupID, 20u);
    EXPECT_EQ(first.modified, 1700000001);
    EXPECT_EQ(first.accessed, 1700000002);
    EXPECT_EQ(first.created, 1700000003);
    EXPECT_EQ(first.protectionClass, 4);
    EXPECT_EQ(first.fileID,
              QELDeviceBackupBrowser::fileIdentifier(first.domain, first.relativePath));
    EXPECT_EQ(first.backupFile, first.fileID);
    const BackupManifestEntry second = manifest->entries()[1];
    EXPECT_EQ(second.kind, Kind::File);
    EXPECT_EQ(second.size, 5'000'000'000);
    EXPECT_EQ(second.dataHash, QByteArray(20, '\x7f'));
    EXPECT_EQ(second.encryptionKey, file.encryptionKey.value());
    EXPECT_TRUE(second.linkTarget.isEmpty());
    EXPECT_EQ(manifest->entries()[2].kind, Kind::Directory);

    int listed = 0;
    for (const BackupManifestEntry& entry : manifest->entries()) {
        const std::optional<BackupManifestEntry> found =
            manifest->find(entry.domain, entry.relativePath);
        ASSERT_TRUE(found) << entry.relativePath.toStdString();
        EXPECT_EQ(found->fileID, entry.fileID);
        ++listed;
    }
    EXPECT_EQ(listed, 4);
    EXPECT_EQ(
        manifest
            ->find(QStringLiteral("AppDomain-com.example.app"), QStringLiteral("Documents/z.bin"))
            ->size,
        5'000'000'000);
    // Lookup needs both parts to match. The right path in the wrong domain, an unknown domain, or
    // a path differing only in letter case all find nothing.
    EXPECT_FALSE(manifest->find(QStringLiteral("HomeDomain"), QStringLiteral("Documents/z.bin")));
    EXPECT_FALSE(manifest->find(QStringLiteral("NoDomain"), QStringLiteral("Documents/z.bin")));
    EXPECT_FALSE(manifest->find(QStringLiteral("HomeDomain"), QStringLiteral("library/ünïcødé")));
}

TEST(BackupManifest, ManifestDbRowsAreListedAsSQLiteSortsThemAndFoundByName)
{
    QTemporaryDir dir;
    ManifestDbBackupBuilder builder(dir.path());
    // Out of order on purpose: case, prefixes, non-ASCII and a second domain.
    const QList<QPair<QString, QString>> files{
        {"MediaDomain", "Library/SMS/Attachments/b.jpg"},
        {"HomeDomain", "Library/SMS/sms.db-wal"},
        {"HomeDomain", "library/lower"},
        {"HomeDomain", "Library/SMS/sms.db"},
        {"HomeDomain", "Library/Ü"},
        {"HomeDomain", "Library/Z"},
        {"HomeDomain", "Library/SMS"},
        {"AppDomain-z", "a"},
        {"MediaDomain", "Library/SMS/Attachments/a.jpg"},
    };
    for (const auto& [domain, path] : files)
        builder.file(domain, path, path.toUtf8());
    builder.directory(QStringLiteral("HomeDomain"), QStringLiteral("Library/Folder"));
    builder.write();
    // Bytes that are no UTF-8 (an encoded U+D800): SQLite reads them as U+FFFD.
    exec(dir.path(),
         "INSERT INTO Files VALUES ('0123456789abcdef0123456789abcdef01234567', "
         "'HomeDomain', CAST(X'4C6962726172792FEDA080' AS TEXT), 1, NULL)");

    QString error;
    const std::optional<BackupManifest> manifest = BackupManifest::load(dir.path(), &error);
    ASSERT_TRUE(manifest) << error.toStdString();
    QList<QPair<QString, QString>> listed;
    for (const BackupManifestEntry& entry : manifest->entries())
        listed.append({entry.domain, entry.relativePath});
    EXPECT_EQ(listed, sqliteOrder(dir.path()));
    // The nine listed files, the directory and the row inserted by hand make eleven.
    ASSERT_EQ(listed.size(), files.size() + 2);

    for (const auto& [domain, path] : std::as_const(listed)) {
        SCOPED_TRACE(path.toStdString());
        const std::optional<BackupManifestEntry> found = manifest->find(domain, path);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->relativePath, path);
        // A Manifest.db entry's backup file sits in a folder named after the first two characters
        // of its fileID. For example, "0123…" is stored as "01/0123…".
        EXPECT_EQ(found->backupFile, found->fileID.left(2) + QLatin1Char('/') + found->fileID);
        // The row inserted by hand has no contents written for it, so its size is not checked.
        if (found->kind == Kind::File
            && found->fileID != "0123456789abcdef0123456789abcdef01234567") {
            EXPECT_EQ(found->size, path.toUtf8().size());
        }
    }
    const std::optional<BackupManifestEntry> folder =
        manifest->find(QStringLiteral("HomeDomain"), QStringLiteral("Library/Folder"));
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->kind, Kind::Directory);
    // The undecodable row can be found under its replacement-character name.
    EXPECT_TRUE(manifest->find(QStringLiteral("HomeDomain"), QStringLiteral("Library/\uFFFD")));
    // A name UTF-8 cannot say is another name, not the one it would be turned into.
    EXPECT_FALSE(
        manifest->find(QStringLiteral("HomeDomain"), QStringLiteral("Library/") + QChar(0xD800)));

    // Within a domain, the files come in listing order, so a.jpg comes before b.jpg even though it
    // was added after it.
    std::vector<QString> media;
    for (const BackupManifestEntry& entry : manifest->filesInDomain(QStringLiteral("MediaDomain")))
        media.push_back(entry.relativePath);
    EXPECT_EQ(
        media,
        (std::vector<QString>{"Library/SMS/Attachments/a.jpg", "Library/SMS/Attachments/b.jpg"}));
    EXPECT_EQ(manifest->filesInDomain(QStringLiteral("HomeDomain")).size(), 7u);
    EXPECT_TRUE(manifest->filesInDomain(QStringLiteral("NoDomain")).empty());
}

// A manifest past the stated size is refused with a reason, in both
// generations, instead of being held until memory runs out.
TEST(BackupManifest, AManifestPastItsLimitsIsRefusedAsTooLarge)
{
    constexpr int kFiles = 30;
    QTemporaryDir mbdbFolder;
    MbdbBuilder mbdb;
    QTemporaryDir databaseFolder;
    ManifestDbBackupBuilder database(databaseFolder.path());
    for (int i = 0; i < kFiles; ++i) {
        const QString path = QStringLiteral("Library/file-%1").arg(i);
        mbdb.record(QByteArrayLiteral("HomeDomain"), path.toUtf8());
        database.file(QStringLiteral("HomeDomain"), path, "x");
    }
    ASSERT_TRUE(
        writeFixtureFile(mbdbFolder.filePath(QStringLiteral("Manifest.mbdb")), mbdb.manifest()));
    database.write();

    struct Case {
        const char* name;
        BackupManifest::Limits limits;
        const char* says; // empty: read
    };
    // The limits include the boundary: exactly 30 files are read, and a limit of 29 refuses them.
    // For the name bytes, "Library/file-" is 13 characters, so the names take 10×14 + 20×15 = 440
    // bytes, more than the 200 allowed.
    const Case cases[] = {
        {"at the limit", {kFiles, 1 << 20}, ""},
        {"one file past it", {kFiles - 1, 1 << 20}, "lists more than 29 files"},
        {"names past their bytes", {kFiles, 200}, "take more than"},
    };
    // The same three cases run against both manifest forms: the mbdb file and the Manifest.db
    // database.
    for (const QString& folder : {mbdbFolder.path(), databaseFolder.path()}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(folder.toStdString());
            QString error;
            bool tooLarge = false;
            const std::optional<BackupManifest> manifest =
                BackupManifest::load(folder, &error, c.limits, &tooLarge);
            // tooLarge is set exactly when the case expects a refusal, and it stays false when the
            // manifest is read.
            EXPECT_EQ(tooLarge, *c.says != '\0');
            if (*c.says == '\0') {
                ASSERT_TRUE(manifest) << error.toStdString();
                EXPECT_EQ(manifest->entryCount(), size_t(kFiles));
            } else {
                EXPECT_FALSE(manifest);
                EXPECT_TRUE(error.contains(QLatin1String(c.says))) << error.toStdString();
                EXPECT_TRUE(error.contains(QLatin1String("too large"))) << error.toStdString();
            }
        }
    }
}

// What a large manifest holds per file is its packed form, not an entry
// of strings and its index.
TEST(BackupManifest, AManifestOfManyFilesIsHeldPacked)
{
    // 20000 rows make the average per-entry cost stand out above any fixed overhead of the
    // manifest.
    constexpr int kFiles = 20000;
    QTemporaryDir dir;
    ManifestDbBackupBuilder builder(dir.path());
    for (int i = 0; i < kFiles; ++i)
        builder.row(QELDeviceBackupBrowser::fileIdentifier(
                        QStringLiteral("CameraRollDomain"),
                        QStringLiteral("Media/DCIM/100APPLE/IMG_%1.HEIC").arg(i)),
                    QStringLiteral("CameraRollDomain"),
                    QStringLiteral("Media/DCIM/100APPLE/IMG_%1.HEIC").arg(i), 1);
    builder.write();
    QString error;
    const std::optional<BackupManifest> manifest = BackupManifest::load(dir.path(), &error);
    ASSERT_TRUE(manifest) << error.toStdString();
    ASSERT_EQ(manifest->entryCount(), size_t(kFiles));
    // 48 bytes of fixed fields, the path and a few bytes of numbers, four
    // index slots at most.
    EXPECT_LT(manifest->heldBytes() / kFiles, 130);
    // A lookup still works in the packed form, even deep in the list.
    EXPECT_TRUE(manifest->find(QStringLiteral("CameraRollDomain"),
                               QStringLiteral("Media/DCIM/100APPLE/IMG_12345.HEIC")));
}

} // namespace

// A damaged Manifest.db says what is wrong with it, in the words of the
// statement that met it: never SQLite's "not an error" of a connection that
// saw nothing fail (the row bound is ours).
TEST(BackupManifest, ADamagedManifestDbSaysWhatIsWrong)
{
    const struct {
        const char* name;
        std::function<bool(const QString&)> damage;
        const char* reason;
    } cases[] = {
        {"pages that repeat",
         [](const QString& p) { return SQLiteDamage::repeatRows(p, QStringLiteral("Files"), 3, 500); },
         "more rows than the file could hold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ManifestDbBackupBuilder builder(dir.path());
        // 400 long names make the Files table span many database pages, so that the damage has
        // rows to repeat.
        for (int i = 0; i < 400; ++i)
            builder.file(QStringLiteral("HomeDomain"),
                         QStringLiteral("Library/a file with a name long enough to fill pages %1")
                             .arg(i),
                         QByteArray("x"));
        builder.write();
        ASSERT_TRUE(c.damage(dir.filePath(QStringLiteral("Manifest.db"))));
        QString error;
        EXPECT_FALSE(BackupManifest::load(dir.path(), &error));
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
        // The reason must come from the statement that failed, not from the connection's last
        // error code.
        EXPECT_FALSE(error.contains(QStringLiteral("not an error"))) << error.toStdString();
    }
}

namespace {

// A row's keyed archive as a device writes it: the object table holds the
// file's description, a dictionary of these values.
QByteArray archiveOf(const QVariantMap& description)
{
    // Index 0 of the object table holds "$null" and index 1 holds the description. A row's blob is
    // this dictionary, serialized as a binary property list.
    const QVariantMap archive{
        {QStringLiteral("$archiver"), QStringLiteral("NSKeyedArchiver")},
        {QStringLiteral("$version"), 100000},
        {QStringLiteral("$objects"), QVariantList{QStringLiteral("$null"), description}}};
    return Plist::serialize(archive, Plist::Format::Binary);
}

void insertRow(const QString& folder, const QString& path, const QByteArray& blob)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(manifestDb(folder)).constData(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO Files VALUES (?1, 'HomeDomain', ?2, 1, ?3)", -1,
                                 &statement, nullptr),
              SQLITE_OK);
    // The identifier is derived from domain and path the same way as for real rows, so these rows
    // can be found by name.
    const QByteArray id =
        backupFileIdentifier(QStringLiteral("HomeDomain"), path).toUtf8();
    const QByteArray name = path.toUtf8();
    // SQLITE_TRANSIENT makes SQLite take its own copy of each value during binding.
    sqlite3_bind_text(statement, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(statement, 3, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

// The file descriptions of a Manifest.db read as their values say, whichever
// way a description is written, and a damaged one read as far as it can be
// without reading past its bytes.
TEST(BackupManifest, EveryFormOfAFileDescriptionGivesItsValues)
{
    const QVariantMap whole{{QStringLiteral("Size"), 12345},
                            {QStringLiteral("Mode"), 0100600},
                            {QStringLiteral("UserID"), 501},
                            {QStringLiteral("GroupID"), 20},
                            {QStringLiteral("LastModified"), qint64(1700000001)},
                            {QStringLiteral("Birth"), qint64(1700000002)},
                            {QStringLiteral("LastStatusChange"), qint64(1700000003)},
                            {QStringLiteral("ProtectionClass"), 4},
                            {QStringLiteral("RelativePath"), QStringLiteral("Library/x")}};
    // The Size is stored as a floating-point number and must still read as 12345.
    QVariantMap real = whole;
    real.insert(QStringLiteral("Size"), 12345.0);
    QVariantMap keyed = whole;
    keyed.insert(QStringLiteral("EncryptionKey"), QByteArray("wrapped key"));
    QVariantMap large = whole;
    // 5 << 40 is 5,497,558,138,880 bytes, far beyond 32 bits.
    large.insert(QStringLiteral("Size"), qint64(5) << 40);
    const QByteArray archive = archiveOf(whole);

    QTemporaryDir dir;
    // One ordinary file is written so that the database and its Files table exist before the raw
    // rows are inserted.
    ManifestDbBackupBuilder(dir.path()).file(QStringLiteral("HomeDomain"), QStringLiteral("a"), "a")
        .write();
    insertRow(dir.path(), QStringLiteral("whole"), archive);
    insertRow(dir.path(), QStringLiteral("real"), archiveOf(real));
    insertRow(dir.path(), QStringLiteral("keyed"), archiveOf(keyed));
    insertRow(dir.path(), QStringLiteral("large"), archiveOf(large));
    // Cut at every length, and each byte of the trailer turned: offsets and
    // counts that point anywhere.
    for (qsizetype length = 0; length < archive.size(); ++length)
        insertRow(dir.path(), QStringLiteral("cut-%1").arg(length), archive.left(length));
    // The last 32 bytes of a binary property list are its trailer. Each of these rows changes
    // exactly one of those bytes by XOR with 0xA5, and the load must still succeed.
    for (qsizetype at = archive.size() - 32; at < archive.size(); ++at) {
        QByteArray turned = archive;
        turned[at] = char(turned.at(at) ^ 0xA5);
        insertRow(dir.path(), QStringLiteral("turned-%1").arg(at), turned);
    }

    QString error;
    const std::optional<BackupManifest> manifest = BackupManifest::load(dir.path(), &error);
    ASSERT_TRUE(manifest) << error.toStdString();
    // A name that is not found becomes a default entry, so a miss fails the value checks below
    // instead of crashing.
    const auto entry = [&](const char* path) {
        return manifest->find(QStringLiteral("HomeDomain"), QLatin1String(path)).value_or(
            BackupManifestEntry());
    };
    for (const char* path : {"whole", "real", "keyed"}) {
        SCOPED_TRACE(path);
        const BackupManifestEntry e = entry(path);
        EXPECT_EQ(e.size, 12345);
        EXPECT_EQ(e.mode, 0100600);
        EXPECT_EQ(e.userID, 501u);
        EXPECT_EQ(e.groupID, 20u);
        EXPECT_EQ(e.modified, 1700000001);
        // Birth is read as created and LastStatusChange as accessed.
        EXPECT_EQ(e.created, 1700000002);
        EXPECT_EQ(e.accessed, 1700000003);
        EXPECT_EQ(e.protectionClass, 4);
    }
    EXPECT_EQ(entry("keyed").encryptionKey, QByteArray("wrapped key"));
    EXPECT_TRUE(entry("whole").encryptionKey.isEmpty());
    EXPECT_EQ(entry("large").size, qint64(5) << 40);
    // Every damaged row is still listed: the five whole rows ("a", whole, real, keyed, large), one
    // row per cut length, and the 32 rows with a changed trailer byte.
    EXPECT_EQ(manifest->entryCount(), size_t(5 + archive.size() + 32));
}

} // namespace
