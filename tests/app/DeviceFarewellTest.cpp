// SPDX-License-Identifier: GPL-3.0-or-later
// The shutdown's farewell to the device on a thread of its own: waited for
// with a limit, finished also when it throws.
#include <atomic>
#include <stdexcept>

#include <gtest/gtest.h>

#include "DeviceFarewell.h"
#include "Gate.h"

namespace {

TEST(DeviceFarewell, AWaitWithALimitEndsWhileTheDeviceHangsAndTheWholeWaitEndsWithIt)
{
    auto gate = std::make_shared<Gate>();
    std::atomic<int> said{0};
    DeviceFarewell farewell([gate, &said] {
        gate->waitOpen();
        ++said;
    });
    EXPECT_FALSE(farewell.finished());
    EXPECT_FALSE(farewell.waitFor(std::chrono::milliseconds(20)));
    gate->open();
    farewell.wait();
    EXPECT_TRUE(farewell.finished());
    EXPECT_TRUE(farewell.waitFor(std::chrono::milliseconds(0)));
    EXPECT_EQ(said.load(), 1);
}

// A device call that throws on the farewell's thread neither ends the
// program nor leaves the shutdown waiting for a thread that died.
TEST(DeviceFarewell, AFarewellThatThrowsStillFinishes)
{
    DeviceFarewell farewell([] { throw std::runtime_error("the device went away"); });
    farewell.wait();
    EXPECT_TRUE(farewell.finished());
}

} // namespace
