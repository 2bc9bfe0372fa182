// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Runs the plain script a benchmark is measured against and prints the two
// side by side: the seconds of each, their ratio beside the aim, and the
// microseconds per item, whose steadiness across sizes shows the work grows
// in line with the input. Figures only: nothing here judges them.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <QDir>
#include <QList>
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

// The command line of the benches that scale: numbers (the first is the one
// size to run, the others the bench's own settings) and "--keep DIR", which
// leaves each size's files in DIR/<size> for a second look or another program.
struct ScaleArguments {
    QList<int> numbers;
    QString keep;
};

inline ScaleArguments scaleArguments(int argc, char** argv)
{
    ScaleArguments arguments;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--keep") == 0 && i + 1 < argc)
            arguments.keep = QString::fromLocal8Bit(argv[++i]);
        else
            arguments.numbers.append(std::atoi(argv[i]));
    }
    return arguments;
}

// Runs `run(folder, size)` for the size given, or else for each of `sizes`,
// each in a folder of its own under --keep's folder (kept) or under
// `scratch` (removed after it). False when any size's run was.
inline bool runScales(const ScaleArguments& arguments, const QList<int>& sizes,
                      const QString& scratch,
                      const std::function<bool(const QString& folder, int size)>& run)
{
    const QList<int> chosen =
        arguments.numbers.isEmpty() ? sizes : QList<int>{arguments.numbers.first()};
    bool fine = true;
    for (const int size : chosen) {
        const QString folder = (arguments.keep.isEmpty() ? scratch : arguments.keep)
            + QLatin1Char('/') + QString::number(size);
        fine = run(folder, size) && fine;
        if (arguments.keep.isEmpty())
            QDir(folder).removeRecursively();
    }
    return fine;
}

} // namespace PlainScript
