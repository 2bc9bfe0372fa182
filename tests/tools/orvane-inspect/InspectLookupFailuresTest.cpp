// SPDX-License-Identifier: GPL-3.0-or-later
// orvane-inspect run as a program over backups whose files could not be had:
// the computer's cache folder on a disk that fills up part-way, a companion
// of a database that fails its check. A lookup that failed is said with its
// cause and the run is not a success; no copy cut short is ever answered or
// exported, and a database is never read without the companion it has.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include "BackupFixtures.h"
#include "EncryptedBackupWriter.h"
#include "Locations.h"
#include "NoteStoreFixture.h"
#include "QELDeviceBackup.h"
#include "SmallDisk.h"
#include "SmsDbBuilder.h"
#include "ToolRun.h"
#include "VoicemailFixture.h"

namespace {

ToolRun inspect(const QStringList& arguments, const QList<std::pair<QString, QString>>& extra = {})
{
    return runTool(QStringLiteral(ORVANE_INSPECT_PATH), arguments, extra);
}

QString sha1(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

// The answer `lookups --path` gave for its one path.
QJsonObject firstPath(const ToolRun& run)
{
    return run.json().value("paths").toArray().at(0).toObject();
}

const QString kPassword = QStringLiteral("s3cret");

std::pair<QString, QString> passwordVariable()
{
    return {QStringLiteral("ORVANE_BACKUP_PASSWORD"), kPassword};
}

// Every data type's file of 16 KiB, each its own bytes.
QByteArray contentOfType(int type)
{
    QByteArray content;
    for (int i = 0; content.size() < 16384; ++i)
        content += QStringLiteral("type %1 line %2\n").arg(type).arg(i).toLatin1();
    return content.left(16384);
}

enum class Kind { Plain, Encrypted, EncryptedByTheTool };

const char* kindName(Kind kind)
{
    return kind == Kind::Plain    ? "plain"
        : kind == Kind::Encrypted ? "encrypted by the device"
                                  : "encrypted by the tool";
}

// A backup of every data type's file: plain, as an encrypting device writes
// it, or as the backup tool encrypts one (which only the tool reads).
QString writeBackupOfEveryType(Kind kind, const QString& work)
{
    const QString udid = kind == Kind::Plain ? QStringLiteral("lookups-full-plain")
        : kind == Kind::Encrypted            ? QStringLiteral("lookups-full-encrypted")
                                             : QStringLiteral("lookups-full-tool");
    const QString folder = Locations::backupRoot() + QLatin1Char('/') + udid;
    QDir(folder).removeRecursively();
    EncryptedBackupWriter encrypted(folder, kPassword);
    ManifestDbBackupBuilder plain(folder);
    SimulatedBackupDevice phone(work + QLatin1Char('/') + udid, udid);
    phone.password(kPassword);
    for (int type = 0; type <= 15; ++type) {
        const auto element = QELDeviceBackup::relativePathElementForDataType(type);
        if (!element)
            continue;
        plain.file(element->domain(), element->relativeDevicePath(), contentOfType(type));
        encrypted.file(element->domain(), element->relativeDevicePath(), contentOfType(type));
        phone.file(element->domain(), element->relativeDevicePath(), contentOfType(type));
    }
    if (kind == Kind::Plain) {
        plain.write();
    } else if (kind == Kind::Encrypted) {
        EXPECT_TRUE(encrypted.write());
    } else {
        phone.write();
        QProcessEnvironment devices;
        devices.insert(QStringLiteral("ORVANE_SIMULATED_DEVICES"), phone.folder());
        const ToolRun backup = runBackupTool({"--backup", "--target", udid}, devices);
        EXPECT_EQ(backup.exitCode, 0) << backup.output().constData();
    }
    return udid;
}

// A run of lookups whose cache folder fills up part-way: the copies made
// before are whole, the lookup that met the full disk says so, and the run
// fails; an export writes nothing cut short.
TEST(InspectLookupsOnAFullDisk, AFailedLookupIsSaidAndNoCopyIsEverCutShort)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Kind kind : {Kind::Plain, Kind::Encrypted, Kind::EncryptedByTheTool}) {
        SCOPED_TRACE(kindName(kind));
        const QString udid = writeBackupOfEveryType(kind, dir.path());
        // Rooms that leave a copy or two whole, and one that cuts the first.
        for (const qint64 room :
             {qint64(0), qint64(60 * 1024), qint64(100 * 1024), qint64(140 * 1024)}) {
            SCOPED_TRACE(room);
            const QString cache =
                dir.filePath(QStringLiteral("cache-%1-%2").arg(int(kind)).arg(room));
            SmallDisk disk(cache, 512 * 1024);
            if (!disk.mounted())
                GTEST_SKIP() << SmallDisk::kNotMounted;
            ASSERT_TRUE(disk.fillLeaving(room));
            const QString exported =
                dir.filePath(QStringLiteral("export-%1-%2").arg(int(kind)).arg(room));
            for (const bool exporting : {false, true}) {
                SCOPED_TRACE(exporting ? "export" : "listing");
                QStringList arguments{"lookups", "--backup", udid};
                if (exporting)
                    arguments << "--export" << exported;
                const ToolRun run = inspect(
                    arguments, {{QStringLiteral("XDG_CACHE_HOME"), cache}, passwordVariable()});
                EXPECT_NE(run.exitCode, 0) << run.err.constData();
                EXPECT_TRUE(run.err.contains("The disk holding ")) << run.err.constData();
                EXPECT_TRUE(run.err.contains(QFile::encodeName(cache))) << run.err.constData();
                // What was answered is whole; the lookup that failed says why
                // beside its null (none where the manifest could not be had).
                qsizetype failures = 0;
                for (const QJsonValue& row : run.json().value("dataTypes").toArray()) {
                    const QJsonObject file = row.toObject().value("file").toObject();
                    if (row.toObject().contains("failure")) {
                        ++failures;
                        EXPECT_TRUE(row.toObject().value("file").isNull());
                        EXPECT_TRUE(row.toObject().value("failure").toString().startsWith(
                            "The disk holding"));
                    }
                    if (file.isEmpty())
                        continue;
                    const int type = row.toObject().value("type").toInt();
                    EXPECT_EQ(file.value("bytes").toInteger(), 16384) << type;
                    EXPECT_EQ(file.value("sha1").toString(), sha1(contentOfType(type))) << type;
                }
                EXPECT_EQ(failures > 0, !run.out.isEmpty());
                // Nothing is exported of a run that failed, least of all a cut copy.
                if (exporting) {
                    EXPECT_TRUE(QDir(exported).entryList(QDir::Files).isEmpty())
                        << QDir(exported).entryList(QDir::Files).join(' ').toStdString();
                }
            }
        }
    }
}

const QString kNotesDomain = QStringLiteral("AppDomainGroup-group.com.apple.notes");

// Writes into `folder` an sms.db whose last message ("Beautiful! See you
// soon") and a NoteStore.sqlite whose last note ("Pancakes") live only in
// their "-wal" companions, as a device that has not checkpointed them.
void writeDatabasesWithCompanions(const QString& folder)
{
    SmsDbBuilder sms;
    const qint64 alice = sms.handle("+33612345678");
    const qint64 chat = sms.chat({alice});
    for (const char* text : {"Are you home?", "Beautiful! See you soon"}) {
        SmsDbBuilder::ChatMessage message;
        message.chat = chat;
        message.handle = alice;
        message.text = QString::fromUtf8(text);
        message.date = 700000000;
        sms.chatMessage(message);
    }
    sms.setChatMessagesInWal(1);
    ASSERT_TRUE(sms.write(folder + QStringLiteral("/sms.db")));

    using namespace NoteStoreFixture;
    Store store;
    store.layout = Layout::Later;
    store.accounts = {{1, QStringLiteral("iCloud")}};
    store.folders = {{20, QStringLiteral("Notes")}};
    for (const auto& [key, title] : {std::pair<qint64, const char*>{30, "Groceries"},
                                     std::pair<qint64, const char*>{31, "Pancakes"}}) {
        Note note;
        note.key = key;
        note.title = QString::fromUtf8(title);
        note.created = 700000000;
        note.modified = 700000100;
        note.account = 1;
        note.folders = {20};
        note.body = noteBody(note.title + QStringLiteral("\nflour"));
        store.notes.append(note);
    }
    store.notesInWal = 1;
    ASSERT_TRUE(writeNoteStore(folder + QStringLiteral("/NoteStore.sqlite"), store));
}

// A database whose "-wal" companion fails its check is never read as the
// older state its main file alone holds: messages and notes say the damage
// (as of a damaged main file), read and export nothing of it. Whole, the
// companion's records are read.
TEST(InspectDamagedCompanion, ADatabaseIsNeverReadWithoutTheCompanionItHas)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString made = dir.filePath(QStringLiteral("made"));
    ASSERT_TRUE(QDir().mkpath(made));
    writeDatabasesWithCompanions(made);
    const struct Database {
        const char* subcommand;
        QString domain;
        QString relativePath;
        QString file;
        const char* onlyInWal;
        const char* damaged;
    } databases[] = {
        {"messages", QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"),
         QStringLiteral("sms.db"), "Beautiful! See you soon",
         "sms.db: The messages database of this backup is damaged and could not be decrypted"},
        {"notes", kNotesDomain, QStringLiteral("NoteStore.sqlite"),
         QStringLiteral("NoteStore.sqlite"), "Pancakes",
         "The notes database of this backup is damaged and could not be decrypted"},
    };
    // As a device that encrypts its backups writes it, read here; and as
    // the backup tool encrypts one, which only the tool reads.
    for (const bool byTheTool : {false, true}) {
        SCOPED_TRACE(byTheTool ? "encrypted by the tool" : "encrypted by the device");
        const QString udid = byTheTool ? QStringLiteral("damaged-companion-tool")
                                       : QStringLiteral("damaged-companion-device");
        const QString folder = Locations::backupRoot() + QLatin1Char('/') + udid;
        QDir(folder).removeRecursively();
        EncryptedBackupWriter writer(folder, kPassword);
        SimulatedBackupDevice phone(dir.filePath(udid), udid);
        phone.password(kPassword);
        for (const Database& database : databases) {
            ASSERT_TRUE(QFile::exists(made + QLatin1Char('/') + database.file + "-wal"));
            for (const QString& suffix :
                 {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
                QFile file(made + QLatin1Char('/') + database.file + suffix);
                if (!file.open(QIODevice::ReadOnly))
                    continue;
                const QByteArray content = file.readAll();
                writer.file(database.domain, database.relativePath + suffix, content);
                phone.file(database.domain, database.relativePath + suffix, content);
            }
        }
        if (byTheTool) {
            phone.write();
            QProcessEnvironment devices;
            devices.insert(QStringLiteral("ORVANE_SIMULATED_DEVICES"), phone.folder());
            const ToolRun backup = runBackupTool({"--backup", "--target", udid}, devices);
            ASSERT_EQ(backup.exitCode, 0) << backup.output().constData();
        } else {
            ASSERT_TRUE(writer.write());
        }

        for (const Database& database : databases) {
            SCOPED_TRACE(database.subcommand);
            const ToolRun whole =
                inspect({database.subcommand, "--backup", udid}, {passwordVariable()});
            ASSERT_EQ(whole.exitCode, 0) << whole.err.constData();
            EXPECT_TRUE(whole.out.contains(database.onlyInWal)) << whole.out.constData();
            // Asked for by its path (as Safari's History.db is), with its companion too.
            const ToolRun byPath = inspect({"lookups", "--backup", udid, "--domain",
                                            database.domain, "--path", database.relativePath},
                                           {passwordVariable()});
            ASSERT_EQ(byPath.exitCode, 0) << byPath.err.constData();
            EXPECT_TRUE(firstPath(byPath)
                            .value("file")
                            .toObject()
                            .value("companions")
                            .toArray()
                            .contains(QStringLiteral("-wal")))
                << byPath.out.constData();
        }
        // One byte of each stored "-wal" flipped: the one before the last
        // cipher block, whose plain byte it flips is the padding's (each
        // scheme's check then fails).
        for (const Database& database : databases) {
            const QString wal = database.relativePath + QStringLiteral("-wal");
            QFile stored(byTheTool ? folder + QLatin1Char('/')
                                 + backupFileIdentifier(database.domain, wal)
                                   : writer.storedFilePath(database.domain, wal));
            ASSERT_TRUE(stored.open(QIODevice::ReadWrite)) << stored.fileName().toStdString();
            QByteArray bytes = stored.readAll();
            ASSERT_GT(bytes.size(), 64);
            bytes[bytes.size() - 17] = char(bytes.at(bytes.size() - 17) ^ 0x01);
            ASSERT_TRUE(stored.seek(0));
            ASSERT_EQ(stored.write(bytes), bytes.size());
        }
        for (const Database& database : databases) {
            SCOPED_TRACE(database.subcommand);
            const ToolRun read =
                inspect({database.subcommand, "--backup", udid}, {passwordVariable()});
            EXPECT_EQ(read.exitCode, 2) << read.err.constData();
            EXPECT_TRUE(read.err.contains(database.damaged)) << read.err.constData();
            EXPECT_TRUE(read.out.isEmpty()) << read.out.constData();
            const QString exported =
                dir.filePath(QStringLiteral("export-") + udid + database.subcommand);
            const ToolRun copy =
                inspect({database.subcommand, "--backup", udid, "--export", exported},
                        {passwordVariable()});
            EXPECT_NE(copy.exitCode, 0) << copy.err.constData();
            EXPECT_TRUE(copy.err.contains(database.damaged)) << copy.err.constData();
            EXPECT_TRUE(QDir(exported).entryList(QDir::Files).isEmpty());
            // The lookups say it beside the null they answer.
            const ToolRun lookups = inspect({"lookups", "--backup", udid}, {passwordVariable()});
            EXPECT_EQ(lookups.exitCode, 2) << lookups.err.constData();
            bool said = false;
            for (const QJsonValue& row : lookups.json().value("dataTypes").toArray()) {
                if (row.toObject().value("relativePath").toString() == database.relativePath) {
                    EXPECT_TRUE(row.toObject().value("file").isNull());
                    said = row.toObject().value("failure").toString().contains("damaged");
                }
            }
            EXPECT_TRUE(said) << lookups.out.constData();
            const ToolRun byPath = inspect({"lookups", "--backup", udid, "--domain",
                                            database.domain, "--path", database.relativePath},
                                           {passwordVariable()});
            EXPECT_EQ(byPath.exitCode, 2) << byPath.err.constData();
            EXPECT_TRUE(firstPath(byPath).value("failure").toString().contains("damaged"))
                << byPath.out.constData();
        }
    }
}

// Voicemail and notes read from an encrypted backup with the cache folder's
// disk full, or with only a little room left: each run reads whole or fails
// naming the full disk, never calling the backup's whole database damaged
// or a disk I/O error.
TEST(InspectReadersOnAFullDisk, AFullDiskIsNamedNeverTakenForDamage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString made = dir.filePath(QStringLiteral("made"));
    ASSERT_TRUE(QDir().mkpath(made));
    writeDatabasesWithCompanions(made);
    QList<VoicemailFixture::Voicemail> voicemails;
    for (int i = 0; i < 40; ++i)
        voicemails.append({QStringLiteral("+3361234%1").arg(1000 + i), 1600000000 + i * 60, 12});
    ASSERT_TRUE(
        VoicemailFixture::writeVoicemailDb(made + QStringLiteral("/voicemail.db"), voicemails));
    {
        // The newest voicemail only in the "-wal", as the device left it.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(made + "/voicemail.db").constData(), &db),
                  SQLITE_OK);
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        for (const char* sql :
             {"PRAGMA journal_mode=WAL", "PRAGMA wal_autocheckpoint=0",
              "INSERT INTO voicemail (ROWID, remote_uid, date, sender, duration, flags) "
              "VALUES (41, 141, 1600009999, '+33699999999', 20, 1)"})
            EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
        sqlite3_close(db);
        ASSERT_TRUE(QFile::exists(made + "/voicemail.db-wal"));
    }
    const QString udid = QStringLiteral("readers-full-disk");
    const QString folder = Locations::backupRoot() + QLatin1Char('/') + udid;
    QDir(folder).removeRecursively();
    EncryptedBackupWriter writer(folder, kPassword);
    const struct {
        QString domain;
        QString relativePath;
        QString file;
    } files[] = {
        {QStringLiteral("HomeDomain"), QStringLiteral("Library/Voicemail/voicemail.db"),
         QStringLiteral("voicemail.db")},
        {kNotesDomain, QStringLiteral("NoteStore.sqlite"), QStringLiteral("NoteStore.sqlite")},
    };
    for (const auto& file : files) {
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            QFile content(made + QLatin1Char('/') + file.file + suffix);
            if (content.open(QIODevice::ReadOnly))
                writer.file(file.domain, file.relativePath + suffix, content.readAll());
        }
    }
    ASSERT_TRUE(writer.write());
    for (const char* subcommand : {"voicemail", "notes"}) {
        SCOPED_TRACE(subcommand);
        const ToolRun whole = inspect({subcommand, "--backup", udid}, {passwordVariable()});
        ASSERT_EQ(whole.exitCode, 0) << whole.err.constData();
        EXPECT_TRUE(
            whole.out.contains(qstrcmp(subcommand, "notes") == 0 ? "Pancakes" : "+33699999999"));
        for (qint64 room = 0; room <= 160 * 1024; room += 8 * 1024) {
            SCOPED_TRACE(room);
            const QString cache =
                dir.filePath(QStringLiteral("cache-%1-%2").arg(subcommand).arg(room));
            SmallDisk disk(cache, 1024 * 1024);
            if (!disk.mounted())
                GTEST_SKIP() << SmallDisk::kNotMounted;
            ASSERT_TRUE(disk.fillLeaving(room));
            const ToolRun run =
                inspect({subcommand, "--backup", udid},
                        {{QStringLiteral("XDG_CACHE_HOME"), cache}, passwordVariable()});
            if (run.exitCode == 0) {
                EXPECT_EQ(run.out, whole.out);
                continue;
            }
            EXPECT_EQ(run.exitCode, 1) << run.err.constData();
            EXPECT_TRUE(run.err.contains("The disk holding ")) << run.err.constData();
            EXPECT_FALSE(run.err.contains("malformed")) << run.err.constData();
            EXPECT_FALSE(run.err.contains("I/O error")) << run.err.constData();
            EXPECT_TRUE(run.out.isEmpty());
        }
    }
}

// The subcommands that read a folder's database through a private copy copy
// its "-wal" too: one the disk has no room for fails the run naming the
// full disk, never leaving the database to be read without it.
TEST(InspectFolderCopiesOnAFullDisk, ACompanionThatCannotBeCopiedFailsTheRun)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        const char* subcommand;
        const char* database;
    } cases[] = {
        {"photos", "PhotoData/Photos.sqlite"},
        {"artwork", "iTunes_Control/iTunes/MediaLibrary.sqlitedb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subcommand);
        const QString copies = dir.filePath(QStringLiteral("copies-") + c.subcommand);
        const QString database = copies + QLatin1Char('/') + QLatin1String(c.database);
        ASSERT_TRUE(writeFixtureFile(database, QByteArray(4096, 'd')));
        ASSERT_TRUE(
            writeFixtureFile(database + QStringLiteral("-wal"), QByteArray(256 * 1024, 'w')));
        const QString cache = dir.filePath(QStringLiteral("cache-") + c.subcommand);
        SmallDisk disk(cache, 1024 * 1024);
        if (!disk.mounted())
            GTEST_SKIP() << SmallDisk::kNotMounted;
        ASSERT_TRUE(disk.fillLeaving(64 * 1024));
        const ToolRun run =
            inspect({c.subcommand, copies}, {{QStringLiteral("XDG_CACHE_HOME"), cache}});
        EXPECT_EQ(run.exitCode, 1) << run.err.constData();
        EXPECT_TRUE(run.err.contains("The disk holding " + QFile::encodeName(cache)))
            << run.err.constData();
        EXPECT_TRUE(run.out.isEmpty());
    }
}

} // namespace

// A byte flipped in the sms.db's "-wal" where neither decryption nor copying
// notices: SQLite would stop replaying it at that frame and read the older
// messages as all there are. The run fails saying the damage instead, as the
// device encrypts a backup, as the tool does, and in a plain one.
TEST(InspectDamagedCompanion, AWalThatWouldLoseCommittedMessagesFailsTheRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString made = dir.filePath(QStringLiteral("made"));
    ASSERT_TRUE(QDir().mkpath(made));
    writeDatabasesWithCompanions(made);
    QFile madeWal(made + QStringLiteral("/sms.db-wal"));
    ASSERT_TRUE(madeWal.open(QIODevice::ReadOnly));
    QByteArray wal = madeWal.readAll();
    ASSERT_GT(wal.size(), 32);
    const qsizetype pageSize = (qsizetype(quint8(wal.at(10))) << 8) | quint8(wal.at(11));
    // In the first frame's page: every transaction of the "-wal" after it is lost.
    const qsizetype flipped = 32 + 24 + pageSize / 2;
    ASSERT_GT(wal.size(), flipped);
    wal[flipped] = char(wal.at(flipped) ^ 0x01);
    {
        // SQLite itself reads the damaged copy without a word, short of the last message.
        const QString copy = dir.filePath(QStringLiteral("sqlite-reads"));
        ASSERT_TRUE(QDir().mkpath(copy));
        ASSERT_TRUE(
            QFile::copy(made + QStringLiteral("/sms.db"), copy + QStringLiteral("/sms.db")));
        QFile damaged(copy + QStringLiteral("/sms.db-wal"));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        ASSERT_EQ(damaged.write(wal), wal.size());
        damaged.close();
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(copy + "/sms.db").constData(), &db), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db,
                                     "SELECT count(*) FROM message WHERE text LIKE 'Beautiful%'",
                                     -1, &statement, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(statement, 0), 0);
        sqlite3_finalize(statement);
        sqlite3_close_v2(db);
    }
    QFile madeDatabase(made + QStringLiteral("/sms.db"));
    ASSERT_TRUE(madeDatabase.open(QIODevice::ReadOnly));
    const QByteArray database = madeDatabase.readAll();
    const QString sms = QStringLiteral("Library/SMS/sms.db");
    const QString home = QStringLiteral("HomeDomain");

    for (const Kind kind : {Kind::Encrypted, Kind::EncryptedByTheTool, Kind::Plain}) {
        SCOPED_TRACE(kindName(kind));
        const QString udid = kind == Kind::Plain ? QStringLiteral("damaged-wal-plain")
            : kind == Kind::Encrypted            ? QStringLiteral("damaged-wal-device")
                                                 : QStringLiteral("damaged-wal-tool");
        const QString folder = Locations::backupRoot() + QLatin1Char('/') + udid;
        QDir(folder).removeRecursively();
        if (kind == Kind::Encrypted) {
            EncryptedBackupWriter writer(folder, kPassword);
            writer.file(home, sms, database);
            writer.file(home, sms + QStringLiteral("-wal"), wal);
            ASSERT_TRUE(writer.write());
        } else if (kind == Kind::Plain) {
            ManifestDbBackupBuilder plain(folder);
            plain.file(home, sms, database);
            plain.file(home, sms + QStringLiteral("-wal"), wal);
            plain.write();
        } else {
            SimulatedBackupDevice phone(dir.filePath(udid), udid);
            phone.password(kPassword);
            phone.file(home, sms, database);
            phone.file(home, sms + QStringLiteral("-wal"), wal);
            phone.write();
            QProcessEnvironment devices;
            devices.insert(QStringLiteral("ORVANE_SIMULATED_DEVICES"), phone.folder());
            const ToolRun backup = runBackupTool({"--backup", "--target", udid}, devices);
            ASSERT_EQ(backup.exitCode, 0) << backup.output().constData();
        }
        const char* said = kind == Kind::Plain
            ? "sms.db-wal is damaged"
            : "sms.db: The messages database of this backup is damaged and could not be decrypted";
        const ToolRun read = inspect({"messages", "--backup", udid}, {passwordVariable()});
        EXPECT_EQ(read.exitCode, 2) << read.err.constData();
        EXPECT_TRUE(read.err.contains(said)) << read.err.constData();
        EXPECT_TRUE(read.out.isEmpty()) << read.out.constData();
        const ToolRun byPath = inspect(
            {"lookups", "--backup", udid, "--domain", home, "--path", sms}, {passwordVariable()});
        EXPECT_EQ(byPath.exitCode, 2) << byPath.err.constData();
        EXPECT_TRUE(firstPath(byPath).value("failure").toString().contains("damaged"))
            << byPath.out.constData();
    }
}
