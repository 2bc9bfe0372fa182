// SPDX-License-Identifier: GPL-3.0-or-later
// orvane-inspect ended in the middle of reading an encrypted backup (Ctrl+C,
// a closed terminal, a SIGTERM, an output pipe closed early), killed outright,
// or given the wrong password: no decrypted copy and no half-written file is
// left, and it says why it stopped.
#include <cerrno>
#include <csignal>
#include <functional>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "EncryptedBackupWriter.h"
#include "ExitCleanup.h"
#include "Locations.h"
#include "QtPrinters.h"
#include "SQLiteDamage.h"
#include "SmsDbBuilder.h"
#include "ToolRun.h"
#include "WaitUntil.h"

extern char** environ;

namespace {

const QString kUdid = QStringLiteral("inspect-signals");
const QString kPassword = QStringLiteral("s3cret");

// A device-encrypted backup whose sms.db holds enough messages that their
// JSON fills a pipe nobody reads several times over.
void writeEncryptedBackup(const QTemporaryDir& scratch)
{
    SmsDbBuilder sms;
    const qint64 ann = sms.handle(QStringLiteral("+15550100123"));
    const qint64 chat = sms.chat({ann});
    for (int i = 0; i < 3000; ++i) {
        SmsDbBuilder::ChatMessage message;
        message.chat = chat;
        message.handle = ann;
        message.text = QStringLiteral("message %1 of a long conversation about the trip").arg(i);
        message.date = 700000000 + i;
        sms.chatMessage(message);
    }
    const QString db = scratch.filePath(QStringLiteral("sms.db"));
    ASSERT_TRUE(sms.write(db));
    QFile file(db);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EncryptedBackupWriter writer(Locations::backupRoot() + QLatin1Char('/') + kUdid, kPassword);
    writer.file(QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"), file.readAll());
    ASSERT_TRUE(writer.write());
}

// The run folders of orvane-inspect that hold decrypted copies.
QStringList runFolders()
{
    return QDir(Locations::cacheHome() + QStringLiteral("/Orvane"))
        .entryList({QStringLiteral("inspect-*")}, QDir::Dirs | QDir::Hidden);
}

QStringList temporariesIn(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (ExitCleanup::isTemporaryName(QFile::encodeName(QFileInfo(path).fileName())))
            found << path;
    }
    return found;
}

struct Ended {
    int status = 0;
    QByteArray err;
};

// How a run is started and when it is sent its signal.
struct Start {
    // The tool starts with SIGINT ignored, as a shell without job control
    // starts a background job.
    bool sigintIgnored = false;
    // Whether the run is where the signal should find it; null: once it has
    // written into its output.
    std::function<bool()> ready;
};

// Runs orvane-inspect with its standard output on a pipe that is never read;
// once the tool has written into it (it has the decrypted copies then, and
// blocks as the pipe fills), or once `start.ready` says so, sends `signal`.
// With SIGPIPE the pipe is closed at once instead, so its first write breaks it.
Ended interrupt(const QStringList& arguments, int signal, const Start& start = {})
{
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORVANE_BACKUP_PASSWORD"), kPassword);
    QList<QByteArray> storage;
    for (const QString& line : environment.toStringList())
        storage << line.toLocal8Bit();
    std::vector<char*> envp;
    for (QByteArray& line : storage)
        envp.push_back(line.data());
    envp.push_back(nullptr);
    QList<QByteArray> args;
    // The shell sets SIGINT ignored, then becomes the tool: the same process.
    if (start.sigintIgnored)
        args << "/bin/sh"
             << "-c"
             << "trap '' INT; exec \"$0\" \"$@\"";
    args << QByteArray(ORVANE_INSPECT_PATH);
    for (const QString& argument : arguments)
        args << argument.toLocal8Bit();
    std::vector<char*> argv;
    for (QByteArray& argument : args)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t child = 0;
    const int spawned =
        ::posix_spawn(&child, argv.front(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) {
        ::close(out[0]);
        ::close(err[0]);
        return {};
    }
    if (signal == SIGPIPE) {
        ::close(out[0]);
        out[0] = -1;
    } else if (start.ready) {
        // Bounded so a run that never gets there fails the test rather than hanging it.
        waitUntil(start.ready);
        ::kill(child, signal);
    } else {
        pollfd wait{out[0], POLLIN, 0};
        // Bounded so a tool that never writes fails the test rather than hanging it.
        ::poll(&wait, 1, 120000);
        ::kill(child, signal);
    }
    Ended ended;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(err[0], buffer, sizeof buffer);
        if (got > 0) {
            ended.err.append(buffer, got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        break;
    }
    ::waitpid(child, &ended.status, 0);
    if (out[0] >= 0)
        ::close(out[0]);
    ::close(err[0]);
    return ended;
}

} // namespace

TEST(InspectSignals, AnEndedRunLeavesNoDecryptedCopyNorHalfWrittenFile)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    writeEncryptedBackup(scratch);
    const QString exported = scratch.filePath(QStringLiteral("exported"));

    const struct {
        int signal;
        const char* said; // on standard error; none for a closed terminal
    } cases[] = {
        {SIGINT, "orvane-inspect: stopped by SIGINT"},
        {SIGTERM, "orvane-inspect: stopped by SIGTERM"},
        {SIGHUP, nullptr},
        {SIGPIPE, "orvane-inspect: stopped: its output was closed"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.signal);
        const Ended ended = interrupt({QStringLiteral("messages"), QStringLiteral("--backup"),
                                       kUdid, QStringLiteral("--export"), exported},
                                      row.signal);
        // Ended by the signal itself: the shell sees 128 + its number.
        ASSERT_TRUE(WIFSIGNALED(ended.status)) << ended.status << ended.err.constData();
        EXPECT_EQ(WTERMSIG(ended.status), row.signal);
        EXPECT_EQ(runFolders(), QStringList());
        EXPECT_EQ(temporariesIn(exported), QStringList());
        if (row.said)
            EXPECT_TRUE(ended.err.contains(row.said)) << ended.err.constData();
        else
            EXPECT_FALSE(ended.err.contains("stopped")) << ended.err.constData();
    }
}

// Ctrl+C or a SIGTERM stops a read inside a damaged schema at once, with its
// line, even without a time limit, where nothing else would end it soon;
// SIGINT too when the tool was started with it ignored (a background job).
TEST(InspectSignals, AReadOfADamagedSchemaStopsAtOnce)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString folder = scratch.filePath(QStringLiteral("copies"));
    ASSERT_TRUE(QDir().mkpath(folder));
    SmsDbBuilder sms;
    sms.chat({sms.handle(QStringLiteral("+15550100123"))});
    const QString db = folder + QStringLiteral("/sms.db");
    ASSERT_TRUE(sms.write(db));
    ASSERT_TRUE(SQLiteDamage::latticeSchema(db, 2, 500));
    // The read has begun once the run's copy of the file is whole.
    const auto copied = [] {
        for (const QString& run : runFolders()) {
            QDirIterator it(Locations::cacheHome() + QStringLiteral("/Orvane/") + run,
                            {QStringLiteral("sms.db")}, QDir::Files, QDirIterator::Subdirectories);
            if (it.hasNext())
                return true;
        }
        return false;
    };
    const struct {
        int signal;
        bool sigintIgnored;
        const char* said;
    } cases[] = {
        {SIGINT, false, "orvane-inspect: stopped by SIGINT"},
        {SIGINT, true, "orvane-inspect: stopped by SIGINT"},
        {SIGTERM, false, "orvane-inspect: stopped by SIGTERM"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::Message() << row.signal << (row.sigintIgnored ? " ignored" : ""));
        const Ended ended = interrupt({QStringLiteral("messages"), QStringLiteral("--time-limit"),
                                       QStringLiteral("0"), folder},
                                      row.signal, Start{row.sigintIgnored, copied});
        ASSERT_TRUE(WIFSIGNALED(ended.status)) << ended.status << ended.err.constData();
        EXPECT_EQ(WTERMSIG(ended.status), row.signal);
        EXPECT_TRUE(ended.err.contains(row.said)) << ended.err.constData();
        EXPECT_EQ(runFolders(), QStringList());
    }
}

// A run killed outright keeps nothing either once any program starts again:
// its decrypted copies and the temporary files of its export go.
TEST(InspectSignals, WhatAKilledRunLeftGoesAtTheNextStart)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    writeEncryptedBackup(scratch);
    const QString exported = scratch.filePath(QStringLiteral("exported"));
    const Ended killed = interrupt({QStringLiteral("messages"), QStringLiteral("--backup"), kUdid,
                                    QStringLiteral("--export"), exported},
                                   SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(killed.status));
    ASSERT_FALSE(runFolders().isEmpty()) << "a killed run leaves its folder until the next start";
    // Files named as ours, but of no run that noted them (a user may name a
    // file so): they stay, whatever process their name seems to tell.
    const QString leftover =
        exported + QStringLiteral("/.orvane-%1-half.tmp").arg(qint64(::getpid()));
    const QString unowned = exported + QStringLiteral("/Chats/.orvane-2147483646-half.tmp");
    QDir().mkpath(exported + QStringLiteral("/Chats"));
    for (const QString& path : {leftover, unowned}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    const ToolRun again = runTool(QStringLiteral(ORVANE_INSPECT_PATH),
                                  {QStringLiteral("messages"), QStringLiteral("--backup"), kUdid,
                                   QStringLiteral("--export"), exported},
                                  {{QStringLiteral("ORVANE_BACKUP_PASSWORD"), kPassword}});
    EXPECT_EQ(again.exitCode, 0) << again.err.constData();
    EXPECT_EQ(runFolders(), QStringList());
    // What the killed run left went; nothing else did.
    QStringList found = temporariesIn(exported);
    found.sort();
    QStringList kept{unowned, leftover};
    kept.sort();
    EXPECT_EQ(found, kept);
}

TEST(InspectSignals, AWrongOrEmptyPasswordIsSaidAsSuchWithTheToolsCode)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    writeEncryptedBackup(scratch);
    for (const QString& password : {QStringLiteral("wrong"), QString("")}) {
        SCOPED_TRACE(password.toStdString());
        const ToolRun run = runTool(QStringLiteral(ORVANE_INSPECT_PATH),
                                    {QStringLiteral("messages"), QStringLiteral("--backup"), kUdid},
                                    {{QStringLiteral("ORVANE_BACKUP_PASSWORD"), password}});
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_TRUE(run.err.contains("The backup password is not correct")) << run.err.constData();
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_EQ(runFolders(), QStringList());
    }
}
