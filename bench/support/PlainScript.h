// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Runs the plain script a benchmark is measured against and prints the two
// side by side: the seconds of each, their ratio beside the aim, and the
// microseconds per item, whose steadiness across sizes shows the work grows
// in line with the input. Figures only: nothing here judges them.
#include <chrono>
#include <cstdio>

#include <QProcess>
#include <QString>
#include <QStringList>

namespace PlainScript {

// The seconds `program` took from start to exit; -1 when it could not run or
// failed (what it printed on its error output is shown).
inline double secondsOf(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    const auto start = std::chrono::steady_clock::now();
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        std::fprintf(stderr, "%s did not run: %s\n", qPrintable(program),
                     process.readAllStandardError().constData());
        return -1;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A Python script of bench/ run with python3.
inline double pythonSecondsOf(const QString& script, const QStringList& arguments)
{
    return secondsOf(QStringLiteral("python3"), QStringList{script} + arguments);
}

// One line: "<what> <items>: <ours> s, script <theirs> s, ratio <r> (aim <= <aim>), <us> us per
// item".
inline void printRow(const char* what, qint64 items, double ours, double theirs, double aim)
{
    const double ratio = theirs > 0 ? ours / theirs : 0;
    std::printf("%-28s %8lld: %8.3f s, script %8.3f s, ratio %5.2f (aim <= %.2f), "
                "%8.2f us per item\n",
                what, static_cast<long long>(items), ours, theirs, ratio, aim,
                items > 0 ? ours * 1e6 / double(items) : 0.0);
    std::fflush(stdout);
}

} // namespace PlainScript
