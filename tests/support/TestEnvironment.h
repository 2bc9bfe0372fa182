#pragma once

#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include <QString>

class QTemporaryDir;
namespace QELSQLiteStepBudget {
class ManualClock;
}

// Gives every test a world of its own: before each test HOME, the XDG folders
// and the settings point at a new, empty temporary home and the program's
// clock runs at the test speed (100 times real time); after it the home is
// removed and the environment variables the test changed get their old values
// back. TestMain installs it; a test never sees another's files.
// The step budgets of device files are measured, for the whole run, by a
// clock that advances kStepPace for every thousand instructions a step runs
// and stands still otherwise: which limit of a hostile file's step is met
// first, and whether an honest read fits a short budget, never depend on the
// machine's speed or load. A test may put a clock of its own over it.
class TestEnvironment : public ::testing::EmptyTestEventListener {
public:
    // The nominal-to-real scale every test starts with.
    static constexpr double kClockScale = 0.01;
    // A slow machine's pace: a budget of 300 ms is 3 * 10^7 instructions,
    // a third of the least a step may walk before it is stopped for it.
    static constexpr std::chrono::microseconds kStepPace{10};

    TestEnvironment();
    ~TestEnvironment() override;

    // The running test's home (outside a test: the home of the whole run,
    // which the application object is made in).
    static QString home();

    void OnTestStart(const ::testing::TestInfo& test) override;
    void OnTestEnd(const ::testing::TestInfo& test) override;

private:
    struct Saved;
    std::unique_ptr<QTemporaryDir> m_runHome;
    std::unique_ptr<QTemporaryDir> m_testHome;
    std::unique_ptr<Saved> m_saved;
    std::unique_ptr<QELSQLiteStepBudget::ManualClock> m_stepClock;
};
