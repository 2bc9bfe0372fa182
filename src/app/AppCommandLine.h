// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// The program's own command line, read before any window or display exists,
// so that --help and --version answer on a terminal without a desktop and a
// mistyped option is refused instead of silently starting the window.
class AppCommandLine {
public:
    enum class Action { Run, Help, Version, Refuse };

    struct Result {
        Action action = Action::Run;
        // What to print: the help or version text on standard output, the
        // reason and a usage line on standard error when refused.
        QString text;
        int exitCode = 0;
    };

    // `arguments` as the process got them, the program's name first.
    static Result parse(const QStringList& arguments, const QString& version);

    static QString helpText();
    static QString usageLine();
};
