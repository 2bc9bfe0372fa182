// SPDX-License-Identifier: GPL-3.0-or-later
// A SIGTERM while a copy writes into the user's folder: the program quits as
// its Quit does (the copy cancelled, the window closed, exit 0), and no
// temporary file of the copy is left in the folder, whether the copy stopped
// and took its file with it or never stopped at all. The program runs as a
// child process (this binary, the child case below), sent a real signal.
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>

#include "AppDelegateFixture.h"
#include "AtomicFile.h"
#include "CancelWakingCopy.h"
#include "ExitCleanup.h"
#include "QELCopy.h"
#include "QuitAfterCopies.h"
#include "RunningJobs.h"

namespace {

constexpr char kChildFolder[] = "ORVANE_SIGNAL_CHILD_FOLDER";
constexpr char kChildStuck[] = "ORVANE_SIGNAL_CHILD_STUCK";

// A copy of one large file: it writes the file's first block under its
// temporary name beside the target, as a photo copy does, says so, and then
// holds until cancelled, removing its partial file, or, `stuck`, holds for
// good (a worker inside a device call that does not return).
class HeldCopy : public CancelWakingCopy {
public:
    HeldCopy(QString folder, bool stuck)
        : m_folder(std::move(folder))
        , m_stuck(stuck)
    {
    }
    void startCopy() override
    {
        QELCopy::startCopy();
        _startWorker([this] {
            const QString temporary =
                AtomicFile::temporaryPathFor(m_folder + QStringLiteral("/IMG_0001.MOV"));
            QFile file(temporary);
            if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                std::printf("the copy could not start\n");
            file.write(QByteArray(1 << 20, 'v'));
            file.flush();
            std::printf("copy held: %s\n", qPrintable(temporary));
            std::fflush(stdout);
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return !m_stuck && _isCancelled(); });
            lock.unlock();
            file.close();
            file.remove();
            _callAllItemsCopiedDelegate();
        });
    }

private:
    QString m_folder;
    bool m_stuck;
};

class SignalQuitChild : public AppDelegateFixture {};

// The program's side: skipped unless the test below starts it.
TEST_F(SignalQuitChild, HoldsACopyUntilItIsToldToEnd)
{
    const QString folder = qEnvironmentVariable(kChildFolder);
    if (folder.isEmpty())
        GTEST_SKIP() << "run by SignalQuit as its program";
    ExitCleanup::install("orvane", ExitCleanup::Signals::Terminal);
    ExitCleanup::removeAbandonedRunFolders();
    m_window = std::make_unique<QMainWindow>();
    m_window->resize(900, 600);
    const bool stuck = qEnvironmentVariableIsSet(kChildStuck);
    // A copy that never stops is left behind once the quit's own grace has
    // passed; one that stops on the cancel is waited for however long the
    // machine takes.
    if (stuck)
        m_cancelGraceMs = QuitAfterCopies::kCancelGraceMs;
    Orvane11AppDelegate::Environment env = environment();
    env.askQuitDuringCopy = nullptr; // nobody is there to answer
    env.endEventLoop = [] { QCoreApplication::exit(0); };
    m_delegate = std::make_unique<Orvane11AppDelegate>(m_window.get(), std::move(env));
    // As the program's main does.
    m_delegate->quitOnTerminalSignals();
    m_window->show();
    m_delegate->applicationDidFinishLaunching();

    auto* job = new HeldCopy(folder, stuck);
    job->setItemQueue({QStringLiteral("IMG_0001.MOV")});
    job->startCopy();
    const int code = QCoreApplication::exec();
    // As the program's main does once its loop has ended.
    const bool complete = m_delegate->shutdownComplete();
    ExitCleanup::removeOwnTemporaries(complete);
    std::printf("the loop ended with %d; %s\n", code,
                complete ? "every job ended" : "a job was left running");
    std::fflush(nullptr);
    // A job left running is not waited for, as the program does not.
    std::_Exit(code);
}

// Waits for `text` in what `program` says; false when it ended or the limit
// passed first.
bool waitForOutput(QProcess& program, QByteArray* output, const QByteArray& text)
{
    QElapsedTimer limit;
    limit.start();
    while (!output->contains(text)) {
        if (program.state() == QProcess::NotRunning || limit.elapsed() > 120000)
            return false;
        program.waitForReadyRead(50);
        *output += program.readAll();
    }
    return true;
}

QStringList temporariesIn(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString name = QFileInfo(it.next()).fileName();
        if (ExitCleanup::isTemporaryName(QFile::encodeName(name)))
            found << name;
    }
    return found;
}

TEST(SignalQuit, ASignalDuringACopyQuitsAsQuitDoesAndLeavesNoTemporaryFile)
{
    struct Case {
        const char* name;
        bool stuck;
        const char* ending;
    };
    const Case cases[] = {
        {"a copy that stops", false, "every job ended"},
        {"a copy that never stops", true, "a job was left running"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString folder = dir.filePath(QStringLiteral("Pictures"));
        ASSERT_TRUE(QDir().mkpath(folder));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString home = dir.filePath(QStringLiteral("home"));
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QString::fromLatin1(kChildFolder), folder);
        if (c.stuck)
            environment.insert(QString::fromLatin1(kChildStuck), QStringLiteral("1"));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_filter=SignalQuitChild.*")});
        ASSERT_TRUE(program.waitForStarted());
        QByteArray output;
        ASSERT_TRUE(waitForOutput(program, &output, "copy held: ")) << output.toStdString();
        ASSERT_EQ(temporariesIn(folder).size(), 1) << output.toStdString();

        ::kill(pid_t(program.processId()), SIGTERM);
        const bool ended =
            waitForOutput(program, &output, "the loop ended") && program.waitForFinished(60000);
        if (!ended) {
            program.kill();
            program.waitForFinished();
        }
        output += program.readAll();
        EXPECT_TRUE(ended) << output.toStdString();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(program.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("SIGTERM asks the program to quit")) << output.toStdString();
        EXPECT_TRUE(output.contains("The window closes")) << output.toStdString();
        EXPECT_TRUE(output.contains(c.ending)) << output.toStdString();
        EXPECT_EQ(temporariesIn(folder), QStringList()) << output.toStdString();
    }
}

} // namespace
