// SPDX-License-Identifier: GPL-3.0-or-later
// The watch over a device read's progress: a read that notes no step for the
// stall time counts as stalled, and the check runs only while it watches.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "Clock.h"
#include "ReadStallWatch.h"
#include "WaitUntil.h"

namespace {

TEST(ReadStallWatch, AReadWithoutProgressStallsAndAStepMakesItLiveAgain)
{
    // A stall of 200 ms: room enough between two steps of the test on a busy
    // machine (the clock goes back for the next test).
    Clock::setScale(0.04);
    int checks = 0;
    ReadStallWatch watch([&] { ++checks; });
    EXPECT_FALSE(watch.watching());
    watch.start();
    EXPECT_TRUE(watch.watching());
    EXPECT_FALSE(watch.stalled());
    ASSERT_TRUE(waitUntil([&] { return watch.stalled(); }));
    EXPECT_GT(checks, 0) << "checked while it watched";
    watch.noteProgress();
    EXPECT_FALSE(watch.stalled());

    watch.stop();
    EXPECT_FALSE(watch.watching());
    const int checked = checks;
    ASSERT_TRUE(waitUntil([&] { return watch.stalled(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(checks, checked) << "no check once stopped";

    // A new read starts live.
    watch.start();
    EXPECT_FALSE(watch.stalled());
    watch.stop();
}

} // namespace
