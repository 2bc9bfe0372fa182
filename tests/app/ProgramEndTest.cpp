// SPDX-License-Identifier: GPL-3.0-or-later
// The window program ends once its window has closed, even while a reader's
// worker is inside a call that never returns, whether the worker's owner is
// torn down with the window or is a static object destroyed after main.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>

namespace {

TEST(ProgramEnd, TheProgramEndsAfterItsWindowClosedWhileAReaderIsStuck)
{
    for (const char* owner : {"teardown", "static"}) {
        SCOPED_TRACE(owner);
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(ORVANE_STUCK_READER_PROGRAM), {QString::fromLatin1(owner)});
        ASSERT_TRUE(program.waitForStarted());
        // A generous limit for a loaded machine: only a hang fails.
        const bool ended = program.waitForFinished(60000);
        const QByteArray output = program.readAll();
        if (!ended) {
            program.kill();
            program.waitForFinished();
        }
        ASSERT_TRUE(ended) << "still running a minute after the start\n" << output.toStdString();
        EXPECT_TRUE(output.contains("the window closed")) << output.toStdString();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(program.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("the program ends without waiting for it"))
            << output.toStdString();
    }
}

} // namespace
