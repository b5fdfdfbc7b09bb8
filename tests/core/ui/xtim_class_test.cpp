/*
 * Tests the frame timer xtim_class against a manual microsecond clock. Each test points the
 * program clock source at a lambda reading fake_usec, advances it by whole microseconds and calls
 * update. It then checks the clamped, raw, smoothed and simulated frame times, the once-a-second
 * tick, mouse activity stamps, the pulsing highlight entries of the colour table and the writes of
 * the environment constants. The FrameTimer fixture runs one reset update in SetUp, so each of its
 * tests starts at elapsed 0. TearDown restores the real clock and the default palette, both
 * process-wide state that update changes.
 */
#include "core/ui/xtim_class.h"

#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/environment.h"
#include "core/gfx/gfx_recording_device.h"
#include "core/utils/UTL_named_var.h"
#include "core/types/UTL_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>

namespace {

// Read by the clock-source lambdas; being a global lets those lambdas use it without capturing
// anything.
std::uint64_t fake_usec = 0;

// The program's clock counts seconds from its first reading, which another
// test of the process may have made on the real clock. Starting the manual
// clock at that origin gives the timer the same small, exactly representable
// times whatever ran before.
std::uint64_t program_clock_origin_usec()
{
    UTL_set_clock_source([] { return std::uint64_t{0}; });
    // With the source pinned at 0 usec the clock reads minus its origin, so negating and scaling
    // gives the origin in microseconds; e.g. an origin of 3.5 s reads -3.5 and yields 3,500,000.
    return static_cast<std::uint64_t>(std::llround(-time_now_seconds() * 1e6));
}

// Drives a frame timer of its own from a manual clock.
class FrameTimer : public testing::Test {
protected:
    void SetUp() override
    {
        // Starting the manual clock at the origin makes the reset update below happen at program
        // time 0.
        fake_usec = program_clock_origin_usec();
        UTL_set_clock_source([] { return fake_usec; });
        timer.update(0.0, ui); // the reset frame
    }
    void TearDown() override
    {
        // Both the clock source and the colour table are shared by the whole process, so each test
        // must leave them as it found them.
        UTL_set_clock_source(nullptr);
        OGL_palette_init_defaults();
    }
    void frame(double seconds)
    {
        // Steps are rounded to whole microseconds, so 0.0001 s becomes exactly 100 usec and
        // elapsed sums stay exact.
        fake_usec += static_cast<std::uint64_t>(std::llround(seconds * 1e6));
        timer.update(0.0, ui);
    }

    xtim_class timer;
    app_ui_state ui;
};

TEST_F(FrameTimer, FrameTimeIsClampedWhileSmoothingTakesTheRawTime)
{
    float smoothed_before = timer.smoothed_frame_time;
    frame(0.2);
    // The 0.2 s frame is clamped for frame_time, while raw_frame_time keeps the full 0.2.
    EXPECT_FLOAT_EQ(timer.frame_time, 0.05025126f);
    EXPECT_DOUBLE_EQ(timer.raw_frame_time, 0.2);
    // Smoothing takes one eighth of the new raw time, not of the clamped one.
    EXPECT_FLOAT_EQ(timer.smoothed_frame_time, 0.875f * smoothed_before + 0.125f * 0.2f);
    frame(0.0001);
    EXPECT_FLOAT_EQ(timer.frame_time, 0.0010001f);
    // elapsed sums raw times, 0.2 + 0.0001, not the clamped frame times.
    EXPECT_DOUBLE_EQ(timer.elapsed, 0.2001);
    EXPECT_DOUBLE_EQ(timer.elapsed_for_readers(), timer.elapsed);
}

TEST_F(FrameTimer, SmoothedTimeApproachesSteadyFrames)
{
    // Each frame closes one eighth of the gap to 0.016; the gap 0.015 shrinks by 0.875 per frame,
    // and 0.875^12 ≈ 0.2014 leaves 0.016 - 0.00302 ≈ 0.01298.
    timer.smoothed_frame_time = 0.0010001f;
    for (int i = 0; i < 12; ++i)
        frame(0.016);
    EXPECT_NEAR(timer.smoothed_frame_time, 0.016 - 0.015 * std::pow(0.875, 12), 2e-5);
    EXPECT_NEAR(timer.smoothed_frame_time, 0.01298, 1e-4);
}

TEST_F(FrameTimer, OneSecondTickEveryFourthFrameOfPoint3Seconds)
{
    std::vector<int> ticks;
    for (int i = 0; i < 12; ++i) {
        frame(0.3);
        ticks.push_back(timer.one_second_tick);
    }
    // elapsed runs 0.3, 0.6, 0.9, 1.2, and the tick is 1 only on the frame that crosses a whole
    // second: 1.2, 2.4 and 3.6.
    EXPECT_EQ(ticks, (std::vector<int>{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

TEST_F(FrameTimer, SimulatedTimeFollowsTheRatio)
{
    frame(0.02);
    // The reset frame had no wall time yet added min_frame_time to simulated time; the 0.02 frame
    // then adds 0.02 at the default ratio.
    EXPECT_NEAR(timer.simulated_elapsed, xtim_class::min_frame_time + 0.02, 1e-12);
    timer.time_ratio = 0;
    frame(0.02);
    // Ratio 0 freezes simulated time.
    EXPECT_NEAR(timer.simulated_elapsed, xtim_class::min_frame_time + 0.02, 1e-12);
    timer.time_ratio = 100;
    frame(0.02);
    // Ratio 100 would add 2 s, but the step is capped at max_frame_time.
    EXPECT_NEAR(timer.simulated_elapsed, xtim_class::min_frame_time + 0.02 + xtim_class::max_frame_time, 1e-12);
}

TEST_F(FrameTimer, WaitTimeIsResetEveryFrame)
{
    timer.wait_time = 0.25;
    frame(0.02);
    EXPECT_EQ(timer.wait_time, 0.0);
}

TEST_F(FrameTimer, MouseButtonsAndMovementKeepTheActivityTime)
{
    frame(1.0);
    // Pressed and released outside the interface in the same frame.
    ui.mouse.pressed_outside[0] = 1;
    ui.mouse.released_outside[0] = 1;
    ui.mouse.pressed_outside[1] = 1;
    frame(1.0);
    // A press and release in the same frame leave button 0 not held, a press alone holds button 1,
    // and the presses stamp activity with elapsed 2.
    EXPECT_EQ(ui.mouse.held[0], 0);
    EXPECT_EQ(ui.mouse.held[1], 1);
    EXPECT_FLOAT_EQ(ui.mouse.last_activity_time, 2.0f);

    ui.mouse.pressed_outside[0] = ui.mouse.pressed_outside[1] = ui.mouse.released_outside[0] = 0;
    ui.mouse.released_outside[1] = 1;
    frame(1.0);
    EXPECT_EQ(ui.mouse.held[1], 0);
    // A release alone is not activity, so the stamp stays 2 although elapsed is now 3.
    EXPECT_FLOAT_EQ(ui.mouse.last_activity_time, 2.0f);

    ui.mouse.released_outside[1] = 0;
    ui.mouse.scaled_x += 0.4f; // small moves are no activity
    frame(1.0);
    EXPECT_FLOAT_EQ(ui.mouse.last_activity_time, 2.0f);
    ui.mouse.scaled_y += 0.6f;
    frame(1.0);
    // The 0.6 move on y counts, stamping elapsed 5.
    EXPECT_FLOAT_EQ(ui.mouse.last_activity_time, 5.0f);
}

TEST(FrameTimerFirstUpdate, MouseAwayFromTheStartPositionCountsAsActivity)
{
    struct {
        float x, y;
        bool activity;
    } const cases[] = {{0, 0, true}, {999.0f, 999.0f, false}, {999.4f, 998.6f, false}, {999.0f, 999.6f, true}};
    fake_usec = 5000000;
    UTL_set_clock_source([] { return fake_usec; });
    for (const auto& c : cases) {
        xtim_class timer;
        app_ui_state ui;
        ui.mouse.scaled_x = c.x;
        ui.mouse.scaled_y = c.y;
        ui.mouse.last_activity_time = -1;
        timer.update(0.0, ui);
        EXPECT_EQ(ui.mouse.last_activity_time == 0.0f, c.activity) << c.x << "," << c.y;
    }
    UTL_set_clock_source(nullptr);
}

TEST_F(FrameTimer, HighlightColoursPulseAroundPoint9)
{
    // The colour table's entries 82 to 87, the only ones the frame timer writes.
    const OGL_palette before = OGL_palette_table();
    auto entry = [](int index) { return OGL_palette_table().entries[static_cast<std::size_t>(index)]; };
    xtim_class fresh;
    fresh.update(0.0, ui); // elapsed 0
    EXPECT_FLOAT_EQ(entry(82)[0], 0.9f);
    EXPECT_FLOAT_EQ(entry(82)[2], 0.9f);
    EXPECT_FLOAT_EQ(entry(83)[0], 0.9f);
    EXPECT_FLOAT_EQ(entry(83)[1], 0.45f);
    EXPECT_FLOAT_EQ(entry(83)[2], 0.0f);
    EXPECT_FLOAT_EQ(entry(86)[1], 0.72f);
    for (int index = 0; index < OGL_palette_size; ++index) {
        if (index < 82 || index > 87) {
            EXPECT_EQ(entry(index), before.entries[static_cast<std::size_t>(index)]) << index;
        }
    }

    // A quarter period later the value is at its top.
    fake_usec += static_cast<std::uint64_t>(std::llround(M_PI / 20.0 * 1e6));
    // A quarter period of π/20 s means the pulse repeats every π/5 s.
    fresh.update(0.0, ui);
    EXPECT_NEAR(entry(82)[0], 1.0f, 1e-5);
    EXPECT_NEAR(entry(87)[1], 0.7f, 1e-5);
}

TEST_F(FrameTimer, EveryFrameWritesTheEnvironmentConstants)
{
    gfx_recording_device device;
    device.make_current();
    environment_ubo_init_once();
    // The recording device and the one-time init must be in place before frames run, or there is
    // no write counter to read.
    const UTL_named_var& writes = *UTL_named_var_find("ubo/num_write/environment");
    const float before = writes.get_float();
    frame(0.016);
    frame(0.016);
    // Each frame writes the environment constants exactly once.
    EXPECT_EQ(writes.get_float(), before + 2.0f);
    environment_ubo_release();
    device.clear_current();
}

} // namespace
