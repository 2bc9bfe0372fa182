// SPDX-License-Identifier: GPL-3.0-or-later
// The window programs answer --help and --version, and refuse a command line
// they do not understand, on a terminal without any display: before a
// display is asked for.
#include <gtest/gtest.h>

#include <QProcess>

namespace {

// Each entry pairs the name that --help must mention and --version must begin with, and the path
// of the program to run.
struct ToolCase {
    const char* name;
    const char* program;
};

const ToolCase kTools[] = {
    {"orvane-screenshots", ORVANE_SCREENSHOTS_TOOL},
    {"orvane-app-screenshots", ORVANE_APP_SCREENSHOTS_TOOL},
    {"orvane", ORVANE_PROGRAM},
};

// The defaults (exit code -1, crashed) stand whenever the program does not start or does not
// finish, so such a run fails every check below.
struct ToolRun {
    int exitCode = -1;
    bool crashed = true;
    QByteArray out;
    QByteArray err;
};

ToolRun runWithoutDisplay(const char* program, const QStringList& arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With no display variable and no platform chosen, a program that asks for a display before
    // handling its command line cannot get one, so the checks show that these options are answered
    // first.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QString::fromLocal8Bit(program), arguments);
    ToolRun run;
    // A program that does not end within 60 s is killed and waited for, so no child outlives the
    // test.
    if (!process.waitForStarted() || !process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.crashed = process.exitStatus() != QProcess::NormalExit;
    run.exitCode = process.exitCode();
    // Standard output and error stay separate channels here, so the tests can require help on out
    // with err empty, and the usage of a refusal on err only.
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

TEST(ToolsWithoutDisplay, AnswerHelpAndVersionAndRefuseAnUnknownOption)
{
    for (const ToolCase& tool : kTools) {
        SCOPED_TRACE(tool.name);
        const QByteArray name(tool.name);

        const ToolRun help = runWithoutDisplay(tool.program, {QStringLiteral("--help")});
        EXPECT_FALSE(help.crashed) << help.err.toStdString();
        EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
        EXPECT_TRUE(help.out.contains(name)) << help.out.toStdString();
        EXPECT_TRUE(help.err.isEmpty()) << help.err.toStdString();

        const ToolRun version = runWithoutDisplay(tool.program, {QStringLiteral("--version")});
        EXPECT_FALSE(version.crashed) << version.err.toStdString();
        EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
        EXPECT_TRUE(version.out.startsWith(name + ' ')) << version.out.toStdString();
        EXPECT_TRUE(version.out.endsWith('\n'));

        // A mistyped option is refused with the usage, never taken for a folder.
        const ToolRun refused = runWithoutDisplay(tool.program, {QStringLiteral("--hlep")});
        EXPECT_FALSE(refused.crashed) << refused.err.toStdString();
        // A refused command line exits with 2, apart from the 0 of --help and --version.
        EXPECT_EQ(refused.exitCode, 2) << refused.err.toStdString();
        EXPECT_TRUE(refused.err.contains("usage")) << refused.err.toStdString();
        EXPECT_TRUE(refused.out.isEmpty()) << refused.out.toStdString();
    }
}

} // namespace
