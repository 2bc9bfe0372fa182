// SPDX-License-Identifier: GPL-3.0-or-later
// orvane-inspect run as a program over backups whose files could not be had:
// the computer's cache folder on a disk that fills up part-way, a companion
// of a database that fails its check. A lookup that failed is said with its
// cause and the run is not a success; no copy cut short is ever answered or
// exported, and a database is never read without the companion it has.
#include <gtest/gtest.h>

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

namespace {

ToolRun inspect(const QStringList& arguments, const QList<std::pair<QString, QString>>& extra = {})
{
    return runTool(QStringLiteral(ORVANE_INSPECT_PATH), arguments, extra);
}

QString sha1(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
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

enum class Kind { Plain, Encrypted };

// A backup of every data type's file, plain or as an encrypting device writes it.
QString writeBackupOfEveryType(Kind kind)
{
    const QString udid = kind == Kind::Plain ? QStringLiteral("lookups-full-plain")
                                             : QStringLiteral("lookups-full-encrypted");
    const QString folder = Locations::backupRoot() + QLatin1Char('/') + udid;
    QDir(folder).removeRecursively();
    EncryptedBackupWriter encrypted(folder, kPassword);
    ManifestDbBackupBuilder plain(folder);
    for (int type = 0; type <= 15; ++type) {
        const auto element = QELDeviceBackup::relativePathElementForDataType(type);
        if (!element)
            continue;
        if (kind == Kind::Plain)
            plain.file(element->domain(), element->relativeDevicePath(), contentOfType(type));
        else
            encrypted.file(element->domain(), element->relativeDevicePath(), contentOfType(type));
    }
    if (kind == Kind::Plain)
        plain.write();
    else
        EXPECT_TRUE(encrypted.write());
    return udid;
}

// A run of lookups whose cache folder fills up part-way: the copies made
// before are whole, the lookup that met the full disk says so, and the run
// fails; an export writes nothing cut short.
TEST(InspectLookupsOnAFullDisk, AFailedLookupIsSaidAndNoCopyIsEverCutShort)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Kind kind : {Kind::Plain, Kind::Encrypted}) {
        SCOPED_TRACE(kind == Kind::Plain ? "plain" : "encrypted");
        const QString udid = writeBackupOfEveryType(kind);
        // Rooms that leave a copy or two whole, and one that cuts the first.
        for (const qint64 room :
             {qint64(0), qint64(60 * 1024), qint64(100 * 1024), qint64(140 * 1024)}) {
            SCOPED_TRACE(room);
            const QString cache = dir.filePath(QStringLiteral("cache-%1-%2")
                                                   .arg(int(kind))
                                                   .arg(room));
            SmallDisk disk(cache, 512 * 1024);
            if (!disk.mounted())
                GTEST_SKIP() << SmallDisk::kNotMounted;
            ASSERT_TRUE(disk.fillLeaving(room));
            const QString exported = dir.filePath(QStringLiteral("export-%1-%2")
                                                      .arg(int(kind))
                                                      .arg(room));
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
                        EXPECT_TRUE(
                            row.toObject().value("failure").toString().startsWith("The disk holding"));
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

} // namespace
