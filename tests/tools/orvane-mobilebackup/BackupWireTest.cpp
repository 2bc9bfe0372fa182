// The backup tool backs up a device through the unmodified idevicebackup2 of
// libimobiledevice-utils, which reaches a fake device through the fake
// usbmuxd's socket: lockdownd, the backup service within its own TLS, the
// notification proxy and AFC's sync lock, as a current iPhone speaks them.
// What the device served is read back through orvane-inspect, which runs the
// program's own lookups and readers.

#include <csignal>
#include <functional>

#include <gtest/gtest.h>
#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "AddressBookFixture.h"
#include "BackupFixtures.h"
#include "BackupPasscodePrompt.h"
#include "CalendarFixture.h"
#include "FakeBackupDevice.h"
#include "FakeDevice.h"
#include "FakeUsbmuxd.h"
#include "Locations.h"
#include "Plist.h"
#include "SmsDbBuilder.h"
#include "WaitUntil.h"

namespace {

const QString kHome = QStringLiteral("HomeDomain");
const QString kSmsDb = QStringLiteral("Library/SMS/sms.db");
const QString kAddressBook = QStringLiteral("Library/AddressBook/AddressBook.sqlitedb");
const QString kCalendar = QStringLiteral("Library/Calendar/Calendar.sqlitedb");
const QString kMedia = QStringLiteral("MediaDomain");
constexpr int kPhotos = 24;

QString photoPath(int number)
{
    return QStringLiteral("Media/DCIM/100APPLE/IMG_%1.JPG").arg(number, 4, 10, QLatin1Char('0'));
}

// Some photos span several of the device's 32 KiB blocks.
QByteArray photo(int number, int generation = 0)
{
    QByteArray bytes = "\xFF\xD8\xFF\xE0 photo " + QByteArray::number(number) + " generation "
        + QByteArray::number(generation);
    bytes += QByteArray(qsizetype(number % 5) * 23000, char('a' + number % 26));
    return bytes;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file below a folder with a digest of its content.
QMap<QString, QByteArray> folderState(const QString& folder)
{
    QMap<QString, QByteArray> state;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        state.insert(QDir(folder).relativeFilePath(path),
                     QCryptographicHash::hash(fileBytes(path), QCryptographicHash::Sha1));
    }
    return state;
}

// The processes whose command line names `word` (the device's UDID).
QList<qint64> processesNaming(const QString& program, const QString& word)
{
    QList<qint64> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        const QByteArray line = fileBytes(QStringLiteral("/proc/%1/cmdline").arg(entry));
        const QList<QByteArray> arguments = line.split('\0');
        if (!arguments.isEmpty() && arguments.first().endsWith(program.toUtf8())
            && line.contains(word.toUtf8()))
            found.append(pid);
    }
    return found;
}

QStringList strings(const QJsonValue& value, const QString& key)
{
    QStringList out;
    if (value.isArray()) {
        for (const QJsonValue item : value.toArray())
            out += strings(item, key);
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.key() == key && it.value().isString())
                out.append(it.value().toString());
            else
                out += strings(it.value(), key);
        }
    }
    return out;
}

// A fake iPhone of iOS 17 with messages, contacts, calendars and a few dozen
// photos, paired with this computer and plugged in.
class BackupWire : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        const QString afc = m_folder.path() + QStringLiteral("/afc");
        ASSERT_TRUE(QDir().mkpath(afc));
        m_device = std::make_unique<FakeDevice>(afc);
        m_device->setValue(QStringLiteral("DeviceClass"), QStringLiteral("iPhone"));
        m_device->setValue(QStringLiteral("ProductType"), QStringLiteral("iPhone15,2"));
        m_device->setValue(QStringLiteral("ProductVersion"), QStringLiteral("17.2"));
        m_device->setValue(QStringLiteral("BuildVersion"), QStringLiteral("21C62"));
        m_device->setValue(QStringLiteral("DeviceName"), QStringLiteral("Anna’s iPhone"));
        m_device->setValue(QStringLiteral("SerialNumber"), QStringLiteral("F2LXK0TEST01"));
        m_backup = std::make_unique<FakeBackupDevice>(*m_device, m_mux.log());
        ASSERT_TRUE(m_mux.start());
        pairInAdvance();
        m_mux.attach(m_device.get());
        serveMessages({QStringLiteral("Lunch at noon?"), QStringLiteral("See you at the café")});
        serveContacts();
        serveCalendar();
        for (int number = 1; number <= kPhotos; ++number)
            servePhoto(number, photo(number));
    }

    void TearDown() override
    {
        m_backup->release();
        for (const qint64 pid : processesNaming(QStringLiteral("idevicebackup2"), udid()))
            ::kill(pid_t(pid), SIGKILL);
        m_mux.stop();
        EXPECT_TRUE(m_mux.failures().isEmpty())
            << m_mux.failures().join(QLatin1Char('\n')).toStdString();
    }

    QString udid() const { return m_device->udid(); }
    QString backupFolder() const { return Locations::backupRoot() + QLatin1Char('/') + udid(); }
    QString stored(const QString& domain, const QString& path) const
    {
        return backupFolder() + QLatin1Char('/') + FakeBackupDevice::storedName(domain, path);
    }

    // The device trusts this computer and usbmuxd holds the pair record (one
    // pairing per test process: every fake device has the same key).
    void pairInAdvance()
    {
        static QByteArray record;
        if (record.isEmpty()) {
            FakeDevice first(m_device->afcRoot());
            m_mux.attach(&first);
            idevice_t device = nullptr;
            ASSERT_EQ(idevice_new(&device, first.udid().toUtf8().constData()), IDEVICE_E_SUCCESS);
            lockdownd_client_t client = nullptr;
            ASSERT_EQ(lockdownd_client_new(device, &client, "orvane-test"), LOCKDOWN_E_SUCCESS);
            ASSERT_EQ(lockdownd_pair(client, nullptr), LOCKDOWN_E_SUCCESS);
            lockdownd_client_free(client);
            idevice_free(device);
            record = m_mux.pairRecord(first.udid());
            m_mux.detach(&first);
        }
        m_mux.setPairRecord(udid(), record);
        m_device->trustHost(
            Plist::parse(record).toMap().value(QStringLiteral("HostID")).toString());
    }

    void servePhoto(int number, const QByteArray& content)
    {
        m_photos.insert(number, content);
        m_backup->setFile(kMedia, photoPath(number), content);
    }
    void removePhoto(int number)
    {
        m_photos.remove(number);
        m_backup->removeFile(kMedia, photoPath(number));
    }
    void serveMessages(const QStringList& texts)
    {
        SmsDbBuilder db;
        const qint64 ann = db.handle(QStringLiteral("+15550100123"));
        const qint64 chat = db.chat({ann});
        qint64 date = 700000000;
        for (const QString& text : texts) {
            SmsDbBuilder::ChatMessage message;
            message.chat = chat;
            message.handle = ann;
            message.text = text;
            message.date = date += 60;
            db.chatMessage(message);
        }
        m_messages = texts;
        serveDatabase(kSmsDb, [&](const QString& path) { return db.write(path); });
    }
    void serveContacts()
    {
        AddressBookFixture book;
        const qint64 ada = book.person(AddressBookFixture::Person::named("Ada", "Lovelace"));
        book.phone(ada, QStringLiteral("+15550100123"));
        book.person(AddressBookFixture::Person::named("Zoë", "Øster", "Fjord AS"));
        m_contacts = {QStringLiteral("Ada"), QStringLiteral("Zoë")};
        serveDatabase(kAddressBook, [&](const QString& path) { return book.write(path); });
    }
    void serveCalendar()
    {
        CalendarFixture::Database calendar;
        calendar.layout = CalendarFixture::Layout::CalendarItem;
        CalendarFixture::Calendar home;
        home.id = 1;
        home.title = QStringLiteral("Home");
        calendar.calendars = {home};
        auto event = [](qint64 id, const QString& summary, double start, double end) {
            CalendarFixture::Event made;
            made.id = id;
            made.calendarID = 1;
            made.summary = summary;
            made.start = start;
            made.end = end;
            return made;
        };
        calendar.events = {event(1, QStringLiteral("Dentist"), CalendarFixture::at(2026, 3, 2, 9),
                                 CalendarFixture::at(2026, 3, 2, 10)),
                           event(2, QStringLiteral("Choir rehearsal"),
                                 CalendarFixture::at(2026, 3, 4, 19),
                                 CalendarFixture::at(2026, 3, 4, 21))};
        m_events = {QStringLiteral("Dentist"), QStringLiteral("Choir rehearsal")};
        serveDatabase(kCalendar,
                      [&](const QString& path) { return CalendarFixture::write(path, calendar); });
    }
    void serveDatabase(const QString& relativePath,
                       const std::function<bool(const QString&)>& write)
    {
        QTemporaryDir staging;
        const QString path = staging.path() + QStringLiteral("/db");
        ASSERT_TRUE(write(path));
        m_backup->setFile(kHome, relativePath, fileBytes(path));
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("ORVANE_SIMULATED_DEVICES"), QString());
        return extra;
    }
    ToolRun backUp() const
    {
        return runBackupTool({QStringLiteral("--backup"), QStringLiteral("--target"), udid()},
                             environment());
    }
    // A backup run that goes on while the test drives the device.
    void startBackUp(QProcess& tool, const QProcessEnvironment& extra = {}) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(environment());
        env.insert(extra);
        tool.setProcessEnvironment(env);
        tool.setProcessChannelMode(QProcess::MergedChannels);
        // The fake usbmuxd has this process ignore SIGPIPE; the tool starts
        // as a program started from a desktop does.
        tool.setChildProcessModifier([] { ::signal(SIGPIPE, SIG_DFL); });
        tool.start(backupToolPath(),
                   {QStringLiteral("--backup"), QStringLiteral("--target"), udid()});
        ASSERT_TRUE(tool.waitForStarted());
    }
    // Reads the running tool's output until it holds `text`.
    static bool waitForOutput(QProcess& tool, QByteArray* output, const QByteArray& text)
    {
        QElapsedTimer waited;
        waited.start();
        while (!output->contains(text) && waited.elapsed() < kTestWaitLimit.count()) {
            tool.waitForReadyRead(50);
            *output += tool.readAll();
            if (tool.state() == QProcess::NotRunning) {
                *output += tool.readAll();
                break;
            }
        }
        return output->contains(text);
    }
    static int finish(QProcess& tool, QByteArray* output)
    {
        EXPECT_TRUE(tool.waitForFinished(int(kTestWaitLimit.count()) * 3));
        *output += tool.readAll();
        return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    }

    QJsonValue inspect(const QString& subcommand) const
    {
        const ToolRun run = runTool(QStringLiteral(ORVANE_INSPECT_PATH),
                                    {subcommand, QStringLiteral("--backup"), udid()});
        EXPECT_EQ(run.exitCode, 0) << run.output().toStdString();
        return QJsonDocument::fromJson(run.out).isArray()
            ? QJsonValue(QJsonDocument::fromJson(run.out).array())
            : QJsonValue(QJsonDocument::fromJson(run.out).object());
    }
    void expectCategoriesReadBack() const
    {
        EXPECT_EQ(strings(inspect(QStringLiteral("messages")), QStringLiteral("text")), m_messages);
        QStringList contacts =
            strings(inspect(QStringLiteral("contacts")), QStringLiteral("firstName"));
        contacts.sort();
        EXPECT_EQ(contacts, m_contacts);
        const QStringList events =
            strings(inspect(QStringLiteral("calendars")), QStringLiteral("summary"));
        for (const QString& event : m_events)
            EXPECT_TRUE(events.contains(event)) << event.toStdString();
    }
    void expectFinishedBackupOfServedFiles() const
    {
        EXPECT_EQ(Plist::readFile(backupFolder() + QStringLiteral("/Status.plist"))
                      .toMap()
                      .value(QStringLiteral("SnapshotState"))
                      .toString(),
                  QStringLiteral("finished"));
        EXPECT_TRUE(QFileInfo(backupFolder() + QStringLiteral("/Manifest.db")).isFile());
        EXPECT_FALSE(QFileInfo::exists(backupFolder() + QStringLiteral("/Manifest.db.tmp")));
        for (auto it = m_photos.cbegin(); it != m_photos.cend(); ++it)
            EXPECT_EQ(fileBytes(stored(kMedia, photoPath(it.key()))), it.value()) << it.key();
        // Snapshots and staging folders of the tool are gone.
        EXPECT_EQ(QDir(Locations::backupRoot())
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{udid()});
    }

    FakeUsbmuxd m_mux;
    QTemporaryDir m_folder;
    std::unique_ptr<FakeDevice> m_device;
    std::unique_ptr<FakeBackupDevice> m_backup;
    QMap<int, QByteArray> m_photos;
    QStringList m_messages;
    QStringList m_contacts;
    QStringList m_events;
};

TEST_F(BackupWire, AFirstBackupHoldsWhatTheDeviceServedAndItsCategoriesReadBack)
{
    const ToolRun run = backUp();
    ASSERT_EQ(run.exitCode, 0) << run.output().toStdString();
    EXPECT_TRUE(run.out.contains("Backup Successful")) << run.output().toStdString();

    const FakeBackupDevice::Run served = m_backup->lastRun();
    EXPECT_EQ(served.requests, (QStringList{"Hello", "Backup"}));
    EXPECT_TRUE(served.completed);
    // Every file of the device, Status.plist twice, Manifest.db and Manifest.plist.
    EXPECT_EQ(served.uploaded.size(), kPhotos + 3 + 4);
    EXPECT_EQ(served.moved.value(udid() + QStringLiteral("/Manifest.db.tmp")),
              udid() + QStringLiteral("/Manifest.db"));
    for (const char* request :
         {"DLMessageGetFreeDiskSpace", "DLContentsOfDirectory", "DLMessageCreateDirectory",
          "DLMessageUploadFiles", "DLMessageMoveItems"})
        EXPECT_TRUE(served.received.contains(QLatin1String(request))) << request;
    // The sync lock on the device was taken and given back, and said so.
    EXPECT_EQ(m_backup->notifications().posted(),
              (QStringList{"com.apple.itunes-mobdev.syncWillStart",
                           "com.apple.itunes-mobdev.syncLockRequest",
                           "com.apple.itunes-mobdev.syncDidStart",
                           "com.apple.itunes-mobdev.syncDidFinish"}));

    expectFinishedBackupOfServedFiles();
    EXPECT_TRUE(QFileInfo(backupFolder() + QStringLiteral("/Info.plist")).isFile());
    expectCategoriesReadBack();
}

TEST_F(BackupWire, AnIncrementalBackupSendsOnlyWhatChangedAndDropsWhatWentAway)
{
    ASSERT_EQ(backUp().exitCode, 0);
    serveMessages({QStringLiteral("Lunch at noon?"), QStringLiteral("See you at the café"),
                   QStringLiteral("Running late, sorry")});
    removePhoto(3);
    servePhoto(kPhotos + 1, photo(kPhotos + 1));

    const ToolRun run = backUp();
    ASSERT_EQ(run.exitCode, 0) << run.output().toStdString();
    const FakeBackupDevice::Run served = m_backup->lastRun();
    QStringList sent = served.uploaded;
    sent.removeAll(udid() + QStringLiteral("/Status.plist"));
    sent.removeAll(udid() + QStringLiteral("/Manifest.plist"));
    sent.removeAll(udid() + QStringLiteral("/Manifest.db.tmp"));
    sent.sort();
    QStringList changed{udid() + QLatin1Char('/') + FakeBackupDevice::storedName(kHome, kSmsDb),
                        udid() + QLatin1Char('/')
                            + FakeBackupDevice::storedName(kMedia, photoPath(kPhotos + 1))};
    changed.sort();
    EXPECT_EQ(sent, changed);
    EXPECT_EQ(served.removed,
              QStringList{udid() + QLatin1Char('/')
                          + FakeBackupDevice::storedName(kMedia, photoPath(3))});

    EXPECT_FALSE(QFileInfo::exists(stored(kMedia, photoPath(3))));
    EXPECT_EQ(fileBytes(stored(kMedia, photoPath(kPhotos + 1))), photo(kPhotos + 1));
    EXPECT_EQ(fileBytes(stored(kMedia, photoPath(4))), photo(4));
    expectCategoriesReadBack();
}

// A backup the device gives up or is kept from: the previous backup stays as
// it was, nothing of the run is left running, and the next backup works.
struct FailedRun {
    const char* name;
    FakeBackupDevice::Script script;
    // What happens to the device or the tool once the run is under way.
    enum class Then {
        Nothing,
        AnswerPasscode,
        // The passcode is entered, and the device is unplugged once its files are sent.
        EnterPasscodeThenUnplug,
        Unplug,
        // idevicebackup2 1.3.0 keeps reading a connection that is gone in the
        // middle of the files (and spins): the tool is stopped from outside.
        UnplugThenStopTheTool,
        StopTheTool,
    } then = Then::Nothing;
    // In the tool's output.
    QByteArray says;
    bool locked = false; // the program shows the locked page for it
};

void PrintTo(const FailedRun& run, std::ostream* out) { *out << run.name; }

class FailedBackup : public BackupWire,
                     public ::testing::WithParamInterface<FailedRun> {};

TEST_P(FailedBackup, KeepsThePreviousBackupAndLeavesNothingRunning)
{
    const FailedRun& scenario = GetParam();
    ASSERT_EQ(backUp().exitCode, 0);
    const QMap<QString, QByteArray> previous = folderState(backupFolder());
    serveMessages({QStringLiteral("Not yet backed up")});
    servePhoto(1, photo(1, 1));
    m_backup->setScript(scenario.script);

    QProcess tool;
    startBackUp(tool);
    QByteArray output;
    QElapsedTimer sinceUnplug;
    QElapsedTimer sinceStop;
    switch (scenario.then) {
    case FailedRun::Then::Nothing:
        break;
    case FailedRun::Then::AnswerPasscode:
        ASSERT_TRUE(m_backup->waitForPasscodePrompt());
        // The tool tells the program while the device shows its prompt.
        ASSERT_TRUE(waitForOutput(tool, &output, BackupPasscodePrompt::kShownLine))
            << output.toStdString();
        m_backup->answerPasscodePrompt(false);
        break;
    case FailedRun::Then::EnterPasscodeThenUnplug:
        ASSERT_TRUE(m_backup->waitForPasscodePrompt());
        ASSERT_TRUE(waitForOutput(tool, &output, BackupPasscodePrompt::kShownLine))
            << output.toStdString();
        m_backup->answerPasscodePrompt(true);
        ASSERT_TRUE(m_backup->waitForHold());
        m_mux.detach(m_device.get());
        sinceUnplug.start();
        m_backup->release();
        break;
    case FailedRun::Then::Unplug:
    case FailedRun::Then::UnplugThenStopTheTool:
        ASSERT_TRUE(m_backup->waitForHold());
        m_mux.detach(m_device.get());
        sinceUnplug.start();
        m_backup->release();
        if (scenario.then == FailedRun::Then::UnplugThenStopTheTool) {
            ASSERT_TRUE(m_backup->waitForRunEnd());
            tool.terminate();
        }
        break;
    case FailedRun::Then::StopTheTool:
        // As the program does when it stops waiting or quits: SIGTERM.
        if (scenario.script.holdAfterFiles >= 0) {
            ASSERT_TRUE(m_backup->waitForHold());
        } else {
            // Status.plist and the files before the stall are through.
            ASSERT_TRUE(waitUntil([&] {
                return m_backup->lastRun().uploaded.size() >= scenario.script.stallAfterFiles + 1;
            }));
        }
        tool.terminate();
        sinceStop.start();
        break;
    }
    const int exitCode = finish(tool, &output);
    // The window that stops the tool as it closes waits for it 2 s at most:
    // the tool has ended idevicebackup2 and put the previous backup back by then.
    if (sinceStop.isValid()) {
        EXPECT_LT(sinceStop.elapsed(), 2000);
    }
    // A device that leaves ends its backup within 5 s, whatever idevicebackup2 does.
    if (sinceUnplug.isValid()) {
        EXPECT_LT(sinceUnplug.elapsed(), 5000);
    }
    m_backup->release();
    EXPECT_NE(exitCode, 0) << output.toStdString();
    EXPECT_TRUE(output.contains(scenario.says)) << output.toStdString();
    EXPECT_EQ(BackupPasscodePrompt::saysLocked(output), scenario.locked) << output.toStdString();
    EXPECT_TRUE(processesNaming(QStringLiteral("idevicebackup2"), udid()).isEmpty());
    EXPECT_EQ(folderState(backupFolder()), previous);
    EXPECT_EQ(QDir(Locations::backupRoot())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{udid()});

    // The device (plugged in again) backs up as before: no lock is left taken.
    m_backup->setScript({});
    m_mux.attach(m_device.get());
    const ToolRun next = backUp();
    ASSERT_EQ(next.exitCode, 0) << next.output().toStdString();
    expectFinishedBackupOfServedFiles();
    EXPECT_EQ(strings(inspect(QStringLiteral("messages")), QStringLiteral("text")),
              QStringList{"Not yet backed up"});
}

FakeBackupDevice::Script script(int errorCode, const char* description)
{
    FakeBackupDevice::Script made;
    made.errorCode = errorCode;
    made.errorDescription = QString::fromLatin1(description);
    return made;
}
FakeBackupDevice::Script asking(FakeBackupDevice::Passcode passcode)
{
    FakeBackupDevice::Script made;
    made.passcode = passcode;
    return made;
}
FakeBackupDevice::Script holding(int afterFiles, bool beforeManifest = false)
{
    FakeBackupDevice::Script made;
    made.holdAfterFiles = afterFiles;
    made.holdBeforeManifest = beforeManifest;
    return made;
}
// The device asks for its passcode, and holds once its files are sent.
FakeBackupDevice::Script askingThenHolding()
{
    FakeBackupDevice::Script made = holding(-1, true);
    made.passcode = FakeBackupDevice::Passcode::Asked;
    return made;
}
FakeBackupDevice::Script stalling(int afterFiles)
{
    FakeBackupDevice::Script made;
    made.stallAfterFiles = afterFiles;
    return made;
}

const QByteArray kUnplugged =
    "Backup failed: the device was unplugged during the backup; the previous backup is kept.";

INSTANTIATE_TEST_SUITE_P(
    Scenarios, FailedBackup,
    ::testing::Values(FailedRun{"NoRoomOnTheComputer",
                                script(105, "Insufficient free disk space on drive to back up"),
                                FailedRun::Then::Nothing, "ErrorCode 105", false},
                      FailedRun{"DeviceLocked", script(208, "Device locked (MBErrorDomain/208)"),
                                FailedRun::Then::Nothing, "ErrorCode 208", true},
                      FailedRun{"PasscodeNeverEntered", asking(FakeBackupDevice::Passcode::Asked),
                                FailedRun::Then::AnswerPasscode, BackupPasscodePrompt::kFailedLine,
                                true},
                      FailedRun{"PasscodeWaitThenConnectionLost",
                                asking(FakeBackupDevice::Passcode::AskedThenConnectionLost),
                                FailedRun::Then::AnswerPasscode, BackupPasscodePrompt::kFailedLine,
                                true},
                      // Not a passcode wait: the device had its passcode and sent its files.
                      FailedRun{"UnpluggedAfterThePasscodeWasEntered", askingThenHolding(),
                                FailedRun::Then::EnterPasscodeThenUnplug, kUnplugged, false},
                      FailedRun{"UnpluggedMidBackup", holding(-1, true), FailedRun::Then::Unplug,
                                kUnplugged, false},
                      // idevicebackup2 1.3.0 keeps reading the connection that is gone
                      // (and spins): the tool ends it on usbmuxd's word that the device left.
                      FailedRun{"UnpluggedWhileFilesAreSent", holding(1), FailedRun::Then::Unplug,
                                kUnplugged, false},
                      // Stopped from outside after the unplug: either end says the truth.
                      FailedRun{"UnpluggedThenTheToolIsStopped", holding(1),
                                FailedRun::Then::UnplugThenStopTheTool, "previous backup", false},
                      FailedRun{"DeviceStallsMidBackup", stalling(1), FailedRun::Then::StopTheTool,
                                "stopped before idevicebackup2 had finished", false},
                      FailedRun{"ToolKilledMidBackup", holding(1), FailedRun::Then::StopTheTool,
                                "stopped before idevicebackup2 had finished", false}),
    [](const ::testing::TestParamInfo<FailedRun>& info) { return std::string(info.param.name); });

TEST_F(BackupWire, APasscodeEnteredOnTheDeviceLetsTheBackupThroughAndIsToldWhileItWaits)
{
    m_backup->setScript(asking(FakeBackupDevice::Passcode::Asked));
    QProcess tool;
    startBackUp(tool);
    QByteArray output;
    ASSERT_TRUE(m_backup->waitForPasscodePrompt());
    ASSERT_TRUE(waitForOutput(tool, &output, BackupPasscodePrompt::kShownLine))
        << output.toStdString();
    EXPECT_FALSE(output.contains(BackupPasscodePrompt::kDismissedLine));
    m_backup->answerPasscodePrompt(true);
    ASSERT_EQ(finish(tool, &output), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(BackupPasscodePrompt::kDismissedLine)) << output.toStdString();
    EXPECT_FALSE(BackupPasscodePrompt::saysLocked(output));
    expectFinishedBackupOfServedFiles();
    expectCategoriesReadBack();
}

// A second backup of the device while the first one runs is refused at
// once: the first one still waits for its device when the second has ended.
TEST_F(BackupWire, ASecondBackupOfTheDeviceIsRefusedWhileTheFirstRuns)
{
    ASSERT_EQ(backUp().exitCode, 0);
    m_backup->setScript(holding(-1, true));
    QProcess first;
    startBackUp(first);
    ASSERT_TRUE(m_backup->waitForHold());
    const ToolRun second = backUp();
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(second.exitCode, 1) << second.output().toStdString();
    EXPECT_TRUE(second.out.contains("a backup of " + udid().toUtf8() + " is already running"))
        << second.output().toStdString();
    m_backup->release();
    QByteArray output;
    EXPECT_EQ(finish(first, &output), 0) << output.toStdString();
    expectFinishedBackupOfServedFiles();
}

// Moments after the device has sent the whole backup at which the tool is
// killed (SIGKILL): the new backup is the backup from then on.
struct KillAfterTheEnd {
    const char* name;
    const char* killPoint; // the tool kills itself there; null: the test kills it
};

void PrintTo(const KillAfterTheEnd& moment, std::ostream* out) { *out << moment.name; }

class KilledAfterTheEnd : public BackupWire,
                          public ::testing::WithParamInterface<KillAfterTheEnd> {};

TEST_P(KilledAfterTheEnd, NoLaterStartPutsTheOlderBackupBack)
{
    ASSERT_EQ(backUp().exitCode, 0);
    const QStringList newer{QStringLiteral("Newest message")};
    serveMessages(newer);
    servePhoto(1, photo(1, 1));
    m_backup->setScript({});

    QProcessEnvironment extra;
    if (GetParam().killPoint)
        extra.insert(QStringLiteral("ORVANE_BACKUP_KILL_AT"),
                     QString::fromLatin1(GetParam().killPoint));
    QProcess tool;
    startBackUp(tool, extra);
    if (!GetParam().killPoint) {
        // As soon as the device has sent its final answer.
        ASSERT_TRUE(m_backup->waitForRunEnd());
        ::kill(pid_t(tool.processId()), SIGKILL);
    }
    QByteArray output;
    finish(tool, &output);
    EXPECT_TRUE(m_backup->lastRun().completed);
    EXPECT_TRUE(waitUntil([&] {
        return processesNaming(QStringLiteral("idevicebackup2"), udid()).isEmpty();
    })) << "idevicebackup2 outlived the tool";
    // idevicebackup2 killed with the tool may be cut off in the middle of
    // its last words to the device (the sync lock's notice): not a fault.
    if (!GetParam().killPoint)
        m_mux.log().clear();

    // A plain listing tidies up: it keeps the new backup.
    const ToolRun listing = runBackupTool({QStringLiteral("--list"), QStringLiteral("--source"),
                                           udid(), QStringLiteral("--target"), udid()},
                                          environment());
    EXPECT_EQ(listing.exitCode, 0) << listing.output().toStdString();
    EXPECT_FALSE(listing.output().contains("Put back the previous backup"))
        << listing.output().toStdString();
    expectFinishedBackupOfServedFiles();
    EXPECT_EQ(strings(inspect(QStringLiteral("messages")), QStringLiteral("text")), newer);

    // So does the next backup, which the device makes from what it sent last.
    const ToolRun next = backUp();
    ASSERT_EQ(next.exitCode, 0) << next.output().toStdString();
    expectFinishedBackupOfServedFiles();
    EXPECT_EQ(strings(inspect(QStringLiteral("messages")), QStringLiteral("text")), newer);
}

INSTANTIATE_TEST_SUITE_P(Moments, KilledAfterTheEnd,
                         ::testing::Values(KillAfterTheEnd{"WhenTheDeviceHasSentItsEnd", nullptr},
                                           KillAfterTheEnd{"OnceIdevicebackup2HasEnded", "ended"},
                                           KillAfterTheEnd{"OnceTheFinishIsRecorded", "finished"}),
                         [](const ::testing::TestParamInfo<KillAfterTheEnd>& info) {
                             return std::string(info.param.name);
                         });

// Moments after the device has sent its final answer at which it is
// unplugged: idevicebackup2 has said "Backup Successful." or is about to,
// and the device's folder holds the finished backup, which stays.
enum class UnplugMoment { AtTheDevicesEnd, OnceSuccessfulIsSaid };
class UnpluggedAfterTheEnd : public BackupWire,
                             public ::testing::WithParamInterface<UnplugMoment> {};

TEST_P(UnpluggedAfterTheEnd, KeepsTheNewBackupAndSaysItWasMade)
{
    ASSERT_EQ(backUp().exitCode, 0);
    const QStringList before = strings(inspect(QStringLiteral("messages")), QStringLiteral("text"));
    const QStringList newer{QStringLiteral("Newest message")};
    serveMessages(newer);
    servePhoto(1, photo(1, 1));
    m_backup->setScript({});

    QProcess tool;
    startBackUp(tool);
    ASSERT_TRUE(m_backup->waitForRunEnd());
    QByteArray output;
    // The unplug lands as the device's last answer goes out, or once
    // idevicebackup2's "Backup Successful." has come through the tool: the
    // moments a user pulls the cable as the progress reaches its end.
    if (GetParam() == UnplugMoment::OnceSuccessfulIsSaid) {
        ASSERT_TRUE(waitForOutput(tool, &output, "Backup Successful.")) << output.toStdString();
    }
    m_mux.detach(m_device.get());
    const int exitCode = finish(tool, &output);
    // idevicebackup2 cut off in its last words to the device (the sync
    // lock's notice) is not a fault of the run.
    m_mux.log().clear();
    EXPECT_TRUE(m_backup->lastRun().completed);
    if (GetParam() == UnplugMoment::AtTheDevicesEnd && output.contains(kUnplugged)) {
        // The device's last answer was still on its way through usbmuxd when
        // the cable went (a busy machine relays it late): idevicebackup2 never
        // heard that the backup was finished, so the run failed, and the
        // previous backup is the one kept, whole, as the tool says.
        EXPECT_NE(exitCode, 0) << output.toStdString();
        EXPECT_FALSE(output.contains("Backup Successful.")) << output.toStdString();
        EXPECT_TRUE(processesNaming(QStringLiteral("idevicebackup2"), udid()).isEmpty());
        const ToolRun listing = runBackupTool({QStringLiteral("--list"), QStringLiteral("--source"),
                                               udid(), QStringLiteral("--target"), udid()},
                                              environment());
        EXPECT_EQ(listing.exitCode, 0) << listing.output().toStdString();
        EXPECT_EQ(strings(inspect(QStringLiteral("messages")), QStringLiteral("text")), before);
        return;
    }
    EXPECT_EQ(exitCode, 0) << output.toStdString();
    EXPECT_FALSE(output.contains("Backup failed")) << output.toStdString();
    EXPECT_FALSE(output.contains("previous backup")) << output.toStdString();
    EXPECT_TRUE(output.contains("Backup Successful.")) << output.toStdString();
    EXPECT_TRUE(processesNaming(QStringLiteral("idevicebackup2"), udid()).isEmpty());

    const ToolRun listing = runBackupTool({QStringLiteral("--list"), QStringLiteral("--source"),
                                           udid(), QStringLiteral("--target"), udid()},
                                          environment());
    EXPECT_EQ(listing.exitCode, 0) << listing.output().toStdString();
    expectFinishedBackupOfServedFiles();
    EXPECT_EQ(strings(inspect(QStringLiteral("messages")), QStringLiteral("text")), newer);
}

INSTANTIATE_TEST_SUITE_P(Moments, UnpluggedAfterTheEnd,
                         ::testing::Values(UnplugMoment::AtTheDevicesEnd,
                                           UnplugMoment::OnceSuccessfulIsSaid),
                         [](const ::testing::TestParamInfo<UnplugMoment>& info) {
                             return info.param == UnplugMoment::AtTheDevicesEnd
                                 ? std::string("AtTheDevicesEnd")
                                 : std::string("OnceSuccessfulIsSaid");
                         });

// Stopped (as Ctrl+C or the closing window stops it) once idevicebackup2 has
// said the backup is finished: the tool says so and keeps the new backup.
TEST_F(BackupWire, AStopAfterTheBackupWasFinishedKeepsItAndSaysSo)
{
    ASSERT_EQ(backUp().exitCode, 0);
    const QStringList newer{QStringLiteral("Newest message")};
    serveMessages(newer);
    m_backup->setScript({});
    QProcess tool;
    QProcessEnvironment extra;
    // The signal comes as the tool reads idevicebackup2's "Backup Successful.".
    extra.insert(QStringLiteral("ORVANE_BACKUP_SIGNAL_AT"),
                 QStringLiteral("successful:%1").arg(SIGINT));
    startBackUp(tool, extra);
    QByteArray output;
    const int exitCode = finish(tool, &output);
    m_mux.log().clear();
    EXPECT_EQ(exitCode, 128 + SIGINT) << output.toStdString();
    EXPECT_TRUE(output.contains("Backup made: stopped after idevicebackup2 had finished the "
                                "backup; the new backup is kept."))
        << output.toStdString();
    EXPECT_FALSE(output.contains("Backup failed")) << output.toStdString();
    EXPECT_FALSE(output.contains("previous backup of")) << output.toStdString();
    EXPECT_TRUE(processesNaming(QStringLiteral("idevicebackup2"), udid()).isEmpty());
    expectFinishedBackupOfServedFiles();
    EXPECT_EQ(strings(inspect(QStringLiteral("messages")), QStringLiteral("text")), newer);
}

} // namespace
