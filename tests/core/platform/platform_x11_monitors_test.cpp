/*
 * Checks how a refresh rate in Hz is derived from a display mode line, then checks the monitors
 * and modes a live X display reports. Each refresh case is traced: dot clock / (htotal × vtotal),
 * rounded, with interlace doubling the rate and double scan halving it. The live checks are
 * skipped when no display is present.
 */
#include "core/platform/platform_x11_monitors.h"

#include "core/platform/platform_x11_client.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(DisplayModes, RefreshOfAModeLine)
{
    // 74250000/(2200×1125) gives 30, doubled for interlace to 60. 36000000/(1024×625) gives 56.25,
    // halved for double scan to about 28. A zero total yields 0 instead of dividing by zero.
    struct {
        std::uint32_t dot_clock, htotal, vtotal;
        bool double_scan, interlace;
        int refresh;
    } const cases[] = {
        {148500000, 2200, 1125, false, false, 60}, // 1920x1080 at 60 Hz
        {25175000, 800, 525, false, false, 60},    // 640x480 at 59.94 Hz rounds to 60
        {74250000, 2200, 1125, false, true, 60},   // interlaced: half the lines per field
        {36000000, 1024, 625, true, false, 28},    // double scan: twice the lines
        {1000, 0, 10, false, false, 0},
        {1000, 10, 0, false, false, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::x11_mode_refresh(c.dot_clock, c.htotal, c.vtotal, c.double_scan, c.interlace), c.refresh)
            << c.dot_clock;
}

TEST(DisplayModes, TheTestDisplayHasOneMonitorRunningItsOwnMode)
{
    if (!platform::x11_display_available())
        GTEST_SKIP() << "needs an X display";
    std::vector<platform::x11_monitor> monitors = platform::x11_monitors();
    ASSERT_FALSE(monitors.empty());
    const platform::x11_monitor& first = monitors.front();
    EXPECT_GT(first.width, 0);
    EXPECT_GT(first.height, 0);
    // The current mode has the monitor's own width and height.
    EXPECT_EQ(first.current.width, first.width);
    EXPECT_EQ(first.current.height, first.height);
    EXPECT_EQ(first.current.bits_per_pixel, 32) << "depth 24 is stored in 32 bits per pixel";
    EXPECT_EQ(std::count_if(monitors.begin(), monitors.end(), [](const auto& m) { return m.primary; }) <= 1, true);

    std::vector<platform::x11_display_mode> modes = platform::x11_monitor_modes(first);
    ASSERT_FALSE(modes.empty());
    // Mode equality (operator==) decides whether the current mode appears in the offered list.
    EXPECT_NE(std::find(modes.begin(), modes.end(), first.current), modes.end())
        << "the current mode is one the monitor offers";
    // The switch is tried only when crtc is nonzero. Switching to the mode already running must
    // succeed.
    if (first.crtc != 0) {
        EXPECT_TRUE(platform::x11_set_monitor_mode(first, first.current)) << "switching to the current mode";
    }
}

} // namespace
