// SPDX-License-Identifier: GPL-3.0-or-later
// Every reader of orvane-inspect over the demo device's databases made
// hostile: each of their tables replaced by a view that a device file's
// statements refuse, or by a view whose values are huge; every name in upper
// case; the file cut short or overwritten. The reader answers every record
// it answers for the untouched file, or fails with the reason, or says what
// it went without; never fewer records with exit 0 and no word, and never
// more than a bounded memory.
#include <functional>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "DemoDeviceCopies.h"
#include "MediaExtrasFixture.h"
#include "QtPrinters.h"
#include "SQLiteDamage.h"
#include "ToolRun.h"

namespace {

struct Reader {
    const char* subcommand;
    // The file inside the demo device (or among the extras this test writes).
    const char* file;
    // A file the reader needs beside it, copied untouched; null when none.
    const char* beside = nullptr;
    // The table of its records, made of huge values by the memory check;
    // null for a file that is no database.
    const char* recordTable = nullptr;
    // Its reader uses no text of the record table: the huge values go
    // unselected, and the file reads whole.
    bool usesNoTexts = false;
};

void PrintTo(const Reader& reader, std::ostream* os)
{
    *os << reader.subcommand << ' ' << reader.file;
}

constexpr const char* kMediaLibrary = "afc/iTunes_Control/iTunes/MediaLibrary.sqlitedb";

// One file each; the backups' own files are read elsewhere.
const Reader kReaders[] = {
    {"contacts", "backup/HomeDomain/Library/AddressBook/AddressBook.sqlitedb", nullptr, "ABPerson"},
    {"photos", "afc/PhotoData/Photos.sqlite", nullptr, "ZGENERICASSET"},
    {"calendars", "backup/HomeDomain/Library/Calendar/Calendar.sqlitedb", nullptr, "Calendar"},
    {"messages", "backup/HomeDomain/Library/SMS/sms.db", nullptr, "message"},
    {"messages", "backup/AppDomain-net.whatsapp.WhatsApp/Documents/ChatStorage.sqlite", nullptr,
     "ZWAMESSAGE"},
    {"calls", "backup/HomeDomain/Library/CallHistoryDB/CallHistory.storedata", nullptr,
     "ZCALLRECORD"},
    {"calls", "backup/WirelessDomain/Library/CallHistory/call_history.db", nullptr, "call"},
    {"voicemail", "backup/HomeDomain/Library/Voicemail/voicemail.db", nullptr, "voicemail"},
    {"notes", "backup/AppDomainGroup-group.com.apple.notes/NoteStore.sqlite", nullptr,
     "ZICCLOUDSYNCINGOBJECT"},
    {"safari", "backup/HomeDomain/Library/Safari/Bookmarks.db", nullptr, "bookmarks"},
    {"safari", "backup/HomeDomain/Library/Safari/History.db", nullptr, "history_items"},
    {"media", kMediaLibrary, nullptr, "container"},
    {"media", "extras/Recordings.db", kMediaLibrary, "ZRECORDING"},
    {"artwork", kMediaLibrary, nullptr, "artwork_info", true},
};

// The files that are no database: only cut or overwritten.
const Reader kOtherFiles[] = {
    {"media", "extras/Ringtones.plist", kMediaLibrary},
};

enum class Refusal { LoadExtension, Printf };

class InspectRefusedTables : public DemoDeviceSuite<Reader> {
protected:
    static void SetUpTestSuite()
    {
        DemoDeviceSuite::SetUpTestSuite();
        // The demo device has no voice memos or ringtones of its own.
        const QString extras = s_demo->file("extras");
        s_demoWritten =
            s_demoWritten && QDir().mkpath(extras)
            && MediaExtrasFixture::writeRecordings(
                extras + QStringLiteral("/Recordings.db"),
                {{QStringLiteral("/var/mobile/Media/Recordings/a.m4a"), 12,
                  QStringLiteral("Lecture"), 86400, 7001},
                 {QStringLiteral("/var/mobile/Media/Recordings/b.m4a"), 3, QStringLiteral("Idea"),
                  3600, 7002}})
            && MediaExtrasFixture::writeRingtones(
                extras + QStringLiteral("/Ringtones.plist"),
                {{QStringLiteral("Bell.m4r"), QStringLiteral("GUID-1"), QStringLiteral("Bell"),
                  QStringLiteral("Me"), QStringLiteral("Tones"), 3000},
                 {QStringLiteral("Chime.m4r"), QStringLiteral("GUID-2"), QStringLiteral("Chime"),
                  QStringLiteral("Me"), QStringLiteral("Tones"), 4000}});
    }

    // A folder holding a copy of the reader's file and of the file it needs
    // beside it; the copy's path.
    static QString folderFor(const Reader& reader, const QString& folder)
    {
        if (reader.beside && DemoDeviceCopies::copyInto(demoFile(reader.beside), folder).isEmpty())
            return QString();
        return DemoDeviceCopies::copyInto(demoFile(reader.file), folder);
    }
};

TEST_P(InspectRefusedTables, AReaderAnswersEveryRecordOrSaysWhatItLost)
{
    ASSERT_TRUE(s_demoWritten);
    const Reader reader = GetParam();
    const QString source = demoFile(reader.file);
    ASSERT_TRUE(QFileInfo(source).isFile()) << source.toStdString();
    QTemporaryDir work;
    const QString untouchedFolder = work.filePath(QStringLiteral("untouched"));
    ASSERT_FALSE(folderFor(reader, untouchedFolder).isEmpty());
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
            const QString folder = work.filePath(
                table + (printf ? QStringLiteral("-printf") : QStringLiteral("-ext")));
            const QString copy = folderFor(reader, folder);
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

// What the rule allows a reader of a damaged or hostile file: a failure or a
// warning that says so, or exit 0 with every record of the untouched file.
void expectWholeOrSaid(const ToolRun& run, const ToolRun& untouched)
{
    ASSERT_FALSE(run.crashed) << run.err.constData();
    if (run.exitCode != 0 || run.err.contains("warning")) {
        EXPECT_FALSE(run.err.trimmed().isEmpty());
        return;
    }
    EXPECT_EQ(run.out, untouched.out) << run.err.constData();
}

// SQLite takes table and column names without regard to case: a file whose
// names are all in upper case is the same valid file, and reads whole.
TEST_P(InspectRefusedTables, UpperCasedNamesReadWhole)
{
    ASSERT_TRUE(s_demoWritten);
    const Reader reader = GetParam();
    QTemporaryDir work;
    const QString untouchedFolder = work.filePath(QStringLiteral("untouched"));
    ASSERT_FALSE(folderFor(reader, untouchedFolder).isEmpty());
    const ToolRun untouched = inspect(reader.subcommand, untouchedFolder);
    ASSERT_EQ(untouched.exitCode, 0) << untouched.err.constData();

    const QString folder = work.filePath(QStringLiteral("upper"));
    const QString copy = folderFor(reader, folder);
    ASSERT_FALSE(copy.isEmpty());
    ASSERT_TRUE(SQLiteDamage::upperCaseNames(copy));
    const ToolRun run = inspect(reader.subcommand, folder);
    ASSERT_FALSE(run.crashed) << run.err.constData();
    EXPECT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_FALSE(run.err.contains("warning")) << run.err.constData();
    EXPECT_EQ(run.out, untouched.out) << run.err.constData();
}

// A sanitized build reserves terabytes of address space for its shadow
// memory, and keeps freed memory in quarantine: its peak is measured against
// a looser bound, without a limit on the address space.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// What one run of a program took at its peak, and how it ended.
struct Measured {
    int exitCode = -1;
    bool signalled = false;
    long maxResidentKb = 0;
    QByteArray err;
};

// Runs orvane-inspect in a child of its own with its address space limited
// to `addressSpace` bytes, and measures the most memory it held.
Measured runMeasured(const char* subcommand, const QString& folder, rlim_t addressSpace)
{
    Measured measured;
    QTemporaryDir dir;
    const QByteArray errPath = QFile::encodeName(dir.filePath(QStringLiteral("err")));
    const QByteArray program = QByteArrayLiteral(ORVANE_INSPECT_PATH);
    const QByteArray sub(subcommand);
    const QByteArray where = QFile::encodeName(folder);
    char* const argv[] = {const_cast<char*>(program.constData()),
                          const_cast<char*>(sub.constData()), const_cast<char*>(where.constData()),
                          nullptr};
    const int errFd = ::open(errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int nullFd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (errFd < 0 || nullFd < 0)
        return measured;
    const pid_t child = ::fork();
    if (child == 0) {
        // Only calls that are safe between fork and exec.
        if (addressSpace != RLIM_INFINITY) {
            const rlimit limit{addressSpace, addressSpace};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        ::dup2(nullFd, STDIN_FILENO);
        ::dup2(nullFd, STDOUT_FILENO);
        ::dup2(errFd, STDERR_FILENO);
        ::execv(argv[0], argv);
        ::_exit(127);
    }
    ::close(errFd);
    ::close(nullFd);
    if (child < 0)
        return measured;
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child)
        return measured;
    measured.signalled = WIFSIGNALED(status);
    measured.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    measured.maxResidentKb = usage.ru_maxrss;
    QFile err(dir.filePath(QStringLiteral("err")));
    if (err.open(QIODevice::ReadOnly))
        measured.err = err.readAll();
    return measured;
}

// A file of kilobytes whose record table is a view of a few hundred columns
// of texts just under SQLite's value cap: read whole, a row would take
// gigabytes. The reader refuses the file and stays well under one gigabyte.
TEST_P(InspectRefusedTables, HugeValuesAreRefusedWithinABoundedMemory)
{
    ASSERT_TRUE(s_demoWritten);
    const Reader reader = GetParam();
    ASSERT_TRUE(reader.recordTable);
    QTemporaryDir work;
    const QString folder = work.filePath(QStringLiteral("huge"));
    const QString copy = folderFor(reader, folder);
    ASSERT_FALSE(copy.isEmpty());
    constexpr qint64 kJustUnderTheCap = 32 * 1024 * 1024 - 4096;
    ASSERT_TRUE(SQLiteDamage::inflateEveryColumn(copy, QLatin1String(reader.recordTable), 200,
                                                 kJustUnderTheCap));
    ASSERT_LT(QFileInfo(copy).size(), 2 * 1024 * 1024);
    // Room enough for an honest read; a reader that builds whole rows runs
    // out of it (and of the gigabyte the check allows) long before the end.
    constexpr rlim_t kAddressSpace = kSanitized ? RLIM_INFINITY : rlim_t(1536) * 1024 * 1024;
    constexpr long kMaxResidentKb = (kSanitized ? 2L : 1L) * 1024L * 1024L;
    const Measured run = runMeasured(reader.subcommand, folder, kAddressSpace);
    EXPECT_FALSE(run.signalled) << run.err.constData();
    EXPECT_LT(run.maxResidentKb, kMaxResidentKb) << run.err.constData();
    if (reader.usesNoTexts) {
        const QString untouchedFolder = work.filePath(QStringLiteral("untouched"));
        ASSERT_FALSE(folderFor(reader, untouchedFolder).isEmpty());
        const ToolRun untouched = inspect(reader.subcommand, untouchedFolder);
        const ToolRun whole = inspect(reader.subcommand, folder);
        EXPECT_EQ(whole.exitCode, 0) << whole.err.constData();
        EXPECT_EQ(whole.out, untouched.out) << whole.err.constData();
        return;
    }
    EXPECT_TRUE(run.exitCode != 0 || run.err.contains("warning"))
        << "exit " << run.exitCode << ": " << run.err.constData();
    EXPECT_FALSE(run.err.trimmed().isEmpty());
}

class InspectUnusedColumns : public InspectRefusedTables {};

// Tables whose reader uses some of their columns, with a few hundred more
// columns of huge texts beside them: a reader that selects only what it
// uses answers every record, within the same bounded memory; one that
// selects every column is refused the file.
const Reader kWideTables[] = {
    {"photos", "afc/PhotoData/Photos.sqlite", nullptr, "ZGENERICALBUM"},
    {"photos", "afc/PhotoData/Photos.sqlite", nullptr, "ZADDITIONALASSETATTRIBUTES"},
    {"artwork", kMediaLibrary, nullptr, "item_extra"},
};

TEST_P(InspectUnusedColumns, HugeColumnsAReaderDoesNotUseReadWhole)
{
    ASSERT_TRUE(s_demoWritten);
    const Reader reader = GetParam();
    QTemporaryDir work;
    const QString untouchedFolder = work.filePath(QStringLiteral("untouched"));
    ASSERT_FALSE(folderFor(reader, untouchedFolder).isEmpty());
    const ToolRun untouched = inspect(reader.subcommand, untouchedFolder);
    ASSERT_EQ(untouched.exitCode, 0) << untouched.err.constData();

    const QString folder = work.filePath(QStringLiteral("wide"));
    const QString copy = folderFor(reader, folder);
    ASSERT_FALSE(copy.isEmpty());
    constexpr qint64 kJustUnderTheCap = 32 * 1024 * 1024 - 4096;
    ASSERT_TRUE(SQLiteDamage::addHugeColumns(copy, QLatin1String(reader.recordTable), 200,
                                             kJustUnderTheCap));
    constexpr rlim_t kAddressSpace = kSanitized ? RLIM_INFINITY : rlim_t(1536) * 1024 * 1024;
    constexpr long kMaxResidentKb = (kSanitized ? 2L : 1L) * 1024L * 1024L;
    const Measured measured = runMeasured(reader.subcommand, folder, kAddressSpace);
    EXPECT_FALSE(measured.signalled) << measured.err.constData();
    EXPECT_LT(measured.maxResidentKb, kMaxResidentKb) << measured.err.constData();
    const ToolRun run = inspect(reader.subcommand, folder);
    ASSERT_FALSE(run.crashed) << run.err.constData();
    EXPECT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_FALSE(run.err.contains("warning")) << run.err.constData();
    EXPECT_EQ(run.out, untouched.out) << run.err.constData();
}

class InspectDamagedFiles : public InspectRefusedTables {};

// A file cut short, cut to its header, or overwritten with noise is said
// where its records would show.
TEST_P(InspectDamagedFiles, ACutOrOverwrittenFileIsSaid)
{
    ASSERT_TRUE(s_demoWritten);
    const Reader reader = GetParam();
    QTemporaryDir work;
    const QString untouchedFolder = work.filePath(QStringLiteral("untouched"));
    ASSERT_FALSE(folderFor(reader, untouchedFolder).isEmpty());
    const ToolRun untouched = inspect(reader.subcommand, untouchedFolder);
    ASSERT_EQ(untouched.exitCode, 0) << untouched.err.constData();
    ASSERT_FALSE(untouched.err.contains("warning")) << untouched.err.constData();

    const qint64 size = QFileInfo(demoFile(reader.file)).size();
    struct Damage {
        const char* what;
        std::function<bool(const QString& path)> make;
    };
    const Damage damages[] = {
        {"cut in half",
         [size](const QString& path) { return SQLiteDamage::truncateTo(path, size / 2); }},
        {"cut to 100 bytes",
         [](const QString& path) { return SQLiteDamage::truncateTo(path, 100); }},
        {"overwritten with noise",
         [size](const QString& path) {
             QFile file(path);
             if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                 return false;
             QByteArray noise(size, Qt::Uninitialized);
             QRandomGenerator generator(83);
             for (char& byte : noise)
                 byte = static_cast<char>(generator.bounded(256));
             return file.write(noise) == size;
         }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        const QString folder = work.filePath(
            QString::fromLatin1(damage.what).replace(QLatin1Char(' '), QLatin1Char('-')));
        const QString copy = folderFor(reader, folder);
        ASSERT_FALSE(copy.isEmpty());
        // The companions would give back what the cut took.
        for (const char* companion : {"-wal", "-shm"})
            QFile::remove(copy + QLatin1String(companion));
        ASSERT_TRUE(damage.make(copy));
        const ToolRun run = inspect(reader.subcommand, folder);
        expectWholeOrSaid(run, untouched);
    }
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

INSTANTIATE_TEST_SUITE_P(EachReader, InspectDamagedFiles, ::testing::ValuesIn(kReaders),
                         readerName);

std::string tableName(const ::testing::TestParamInfo<Reader>& info)
{
    return readerName(info) + '_' + info.param.recordTable;
}

INSTANTIATE_TEST_SUITE_P(WideTables, InspectUnusedColumns, ::testing::ValuesIn(kWideTables),
                         tableName);
INSTANTIATE_TEST_SUITE_P(OtherFiles, InspectDamagedFiles, ::testing::ValuesIn(kOtherFiles),
                         readerName);

} // namespace
