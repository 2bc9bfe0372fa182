// SPDX-License-Identifier: GPL-3.0-or-later
// The command line is read before the window: what it answers for each form.
#include <gtest/gtest.h>

#include "AppCommandLine.h"

TEST(AppCommandLine, EachFormGetsItsAnswer)
{
    using Action = AppCommandLine::Action;
    struct Case {
        QStringList arguments;
        Action action;
        int exitCode;
        const char* textHolds;
    };
    // Qt's own options (-platform, -reverse, -style, in either dash form) pass through to Run with
    // code 0, while a lone "-platform" with no value is refused with code 2 like any unknown
    // option or loose argument.
    const std::vector<Case> cases = {
        {{}, Action::Run, 0, ""},
        {{"-platform", "offscreen"}, Action::Run, 0, ""},
        {{"--platform=xcb", "-reverse", "-style", "Fusion"}, Action::Run, 0, ""},
        {{"--help"}, Action::Help, 0, "usage: orvane"},
        {{"-h"}, Action::Help, 0, "--version"},
        {{"--version"}, Action::Version, 0, "orvane 9.8.7\n"},
        {{"-v"}, Action::Version, 0, "orvane 9.8.7\n"},
        {{"--bogus"}, Action::Refuse, 2, "usage: orvane"},
        {{"-x"}, Action::Refuse, 2, "usage: orvane"},
        {{"some-file"}, Action::Refuse, 2, "unexpected argument \"some-file\""},
        {{"-platform"}, Action::Refuse, 2, "usage: orvane"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        // The program name is put in front so the parser sees a whole argument list; "9.8.7" is
        // the version the Version rows must print.
        const AppCommandLine::Result result = AppCommandLine::parse(
            QStringList{QStringLiteral("orvane")} + c.arguments, QStringLiteral("9.8.7"));
        EXPECT_EQ(result.action, c.action);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_TRUE(result.text.contains(QString::fromUtf8(c.textHolds)))
            << result.text.toStdString();
        // Every refusal, whatever its first message, must end with the usage line.
        if (c.action == Action::Refuse) {
            EXPECT_TRUE(result.text.endsWith(AppCommandLine::usageLine()));
        }
    }
}
