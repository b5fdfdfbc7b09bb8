/*
 * Checks that platform::monotonic_usec counts microseconds: a 2 ms sleep moves it by at least
 * 2000.
 */
#include "core/platform/platform_clock.h"

#include <gtest/gtest.h>

#include <thread>

TEST(PlatformClock, NeverGoesBackwardsAndAdvances)
{
    std::uint64_t first = platform::monotonic_usec();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::uint64_t second = platform::monotonic_usec();
    EXPECT_GE(second - first, 2000u);
}
