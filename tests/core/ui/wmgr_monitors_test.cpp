/*
 * Tests monitor enumeration, display-mode lists, UI scale and start-up window placement. The
 * wmgr_test fixture installs a fake_monitor_source holding one 1920x1080 primary and clears any
 * simulated layout. Each test edits the fake's monitor and mode lists, or installs a rectangle
 * layout with simulate. It then queries through the win32_ monitor functions or
 * wmgr_create_windows, and compares against the fake's recorded switches, the window bounds or the
 * captured log text. The death tests run wmgr_display_setup in a child process, because a bad
 * argument ends the process with an error.
 */
#include "core/ui/wmgr_monitors.h"

#include "core/platform/win32_platform_services.h"
#include "core/ui/app_ui_state.h"
#include "core/ui/wmgr_window_setup.h"
#include "support/log_capture.h"
#include "wmgr_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using Monitors = wmgr_test;

std::string frame_text(int monitor)
{
    // Every output is preset to -7, so a query that writes nothing shows up as "-7" in the text.
    int x = -7, y = -7, w = -7, h = -7, bpp = -7, refresh = -7;
    win32_monitor_frame(monitor, &x, &y, &w, &h, &bpp, &refresh);
    return std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," + std::to_string(h) + "," +
           std::to_string(bpp) + "," + std::to_string(refresh);
}

TEST_F(Monitors, MonitorBoundsValues)
{
    struct {
        const char* value;
        bool accepted;
        std::vector<int> bounds;
    } const cases[] = {
        {"1", true, {0, 0, 1920, 1080}},
        {"9", true, {}},
        {"-1", true, {}},
        {"abc", true, {0, 0, 3840, 2160, 3840, 0, 1920, 1080, 5760, 0, 1440, 2560}},
        {"8", true, {0, 0, 1200, 720, 50, 720, 1024, 720}},
        {"0,0,800,600,800,0", false, {}},
        {"0,0,800,600,800,0,800,600", true, {0, 0, 800, 600, 800, 0, 800, 600}},
    };
    // Each case starts from a vector holding 99, so an accepted value is seen to replace the
    // contents, not append to them.
    for (const auto& c : cases) {
        // Six numbers are not a multiple of four and are refused, while eight describe two
        // monitors.
        std::vector<int> bounds{99};
        EXPECT_EQ(wmgr_parse_monitor_bounds(c.value, bounds), c.accepted) << c.value;
        if (c.accepted) {
            EXPECT_EQ(bounds, c.bounds) << c.value;
        }
    }
    std::vector<int> six;
    // "4" yields 24 numbers, four for each of six monitors; index 20 is the first number of the
    // sixth.
    ASSERT_TRUE(wmgr_parse_monitor_bounds("4", six));
    ASSERT_EQ(six.size(), 24u);
    EXPECT_EQ(six[20], 9600);
}

TEST_F(Monitors, ASimulatedLayoutReplacesTheRealMonitors)
{
    source->monitor_list = {real_monitor(0, 0, 2560, 1440, true, 1), real_monitor(2560, 0, 1920, 1080, false, 2)};
    EXPECT_EQ(win32_monitor_count(), 2);
    // Two real monitors are counted until simulate installs one rectangle; after that only the
    // simulated layout is reported.
    simulate({0, 0, 1920, 1080});
    EXPECT_EQ(win32_monitor_count(), 1);
    EXPECT_EQ(frame_text(0), "0,0,1920,1080,32,60");
    EXPECT_EQ(frame_text(1), "-7,-7,-7,-7,-7,-7") << "a failing query leaves the outputs alone";
    // A switch on a simulated monitor fails without reaching the source, so no switch is recorded.
    EXPECT_FALSE(win32_set_display_mode(0, 1920, 1080, 32, 60));
    EXPECT_TRUE(source->switches.empty());
    std::vector<monitor_res_struct> modes = wmgr_display_modes(0);
    // The simulated monitor still lists two entries: entry 0 as in
    // ModeListsKeepEachSizeAndRateOnce, then its own size with its rate.
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(modes[1].name, "1920\xC3\x97" "1080 (60 hz)");
    int x = 5, y = 5;
    monitor_res_struct current = win32_current_display_mode(0, &x, &y);
    EXPECT_EQ(current.width, 1920);
    EXPECT_EQ(current.refresh, 60);
}

TEST_F(Monitors, ThePrimaryComesFirstThenByPosition)
{
    // Handle 2 is the primary and comes first. Handles 3 and 1 share left 0; handle 3, with bottom
    // 0, precedes handle 1, with bottom 1080.
    source->monitor_list = {real_monitor(0, 0, 1920, 1080, false, 1), real_monitor(1920, 0, 1920, 1080, true, 2),
                            real_monitor(0, -1080, 1920, 1080, false, 3)};
    EXPECT_EQ(frame_text(0), "1920,0,1920,1080,32,60");
    EXPECT_EQ(frame_text(1), "0,-1080,1920,1080,32,60") << "left ties; the smaller bottom first";
    EXPECT_EQ(frame_text(2), "0,0,1920,1080,32,60");

    // monitor_list[0] is the non-primary at the origin, which sorts to index 2.
    source->monitor_list[0].has_current = false;
    int x = 9, w = 9;
    // Null outputs are skipped, so a caller may ask for any subset of the values.
    win32_monitor_frame(2, &x, nullptr, &w, nullptr);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(w, 9) << "without a current mode only the position is reported";
    // Without a current mode, the width and bpp of the returned mode come back as -1.
    monitor_res_struct unknown = win32_current_display_mode(2, nullptr, nullptr);
    EXPECT_EQ(unknown.width, -1);
    EXPECT_EQ(unknown.bpp, -1);
}

TEST_F(Monitors, ModeListsKeepEachSizeAndRateOnce)
{
    source->monitor_list = {real_monitor(0, 0, 1920, 1080, true, 1), real_monitor(1920, 0, 1280, 700, false, 2)};
    // The first list mixes rejects into its modes: a 16-bit copy, a 59 Hz copy, an exact repeat at
    // source index 3, a 0 Hz mode and a 799x900 mode.
    source->mode_lists = {{{1920, 1080, 32, 60, ""},
                           {1920, 1080, 16, 60, ""},
                           {1920, 1080, 32, 59, ""},
                           {1920, 1080, 32, 60, ""},
                           {1280, 720, 32, 0, ""},
                           {799, 900, 32, 60, ""},
                           {1024, 768, 32, 144, ""}},
                          {{1280, 700, 32, 60, ""}}};
    std::vector<monitor_res_struct> modes = wmgr_display_modes(0);
    // Four entries remain: the default entry, 1920x1080 at 60, 1280x720 and 1024x768 at 144. The
    // 16-bit, 59 Hz, repeated and 799-wide modes are dropped, and a rate of 0 gives a name without
    // a rate.
    ASSERT_EQ(modes.size(), 4u);
    EXPECT_EQ(modes[0].name, "Default Monitor Settings");
    EXPECT_EQ(modes[0].width, -1);
    EXPECT_EQ(modes[1].name, "1920\xC3\x97" "1080 (60 hz)");
    EXPECT_EQ(modes[2].name, "1280\xC3\x97" "720");
    EXPECT_EQ(modes[3].name, "1024\xC3\x97" "768 (144 hz)");
    EXPECT_EQ(wmgr_display_modes(1).size(), 1u);

    // A switch tries every identical mode until one succeeds.
    source->switch_succeeds = false;
    // While every switch fails, both identical source indexes, 0 and 3, are tried; the 16-bit and
    // 59 Hz entries are not.
    EXPECT_FALSE(win32_set_display_mode(0, 1920, 1080, 32, 60));
    EXPECT_EQ(source->switches, (std::vector<std::string>{"1:0", "1:3"}));
    source->switch_succeeds = true;
    source->switches.clear();
    // Once a switch succeeds, no further index is tried.
    EXPECT_TRUE(win32_set_display_mode(0, 1920, 1080, 32, 60));
    EXPECT_EQ(source->switches, (std::vector<std::string>{"1:0"}));
}

TEST_F(Monitors, UiScaleForAMonitorSize)
{
    struct {
        float dpi_scale;
        int width, height;
        float scale;
    } const cases[] = {
        {1.5f, 1920, 1200, 1.5f}, {1.5f, 1920, 1080, 1.0f}, {2.0f, 1920, 1080, 1.0f},
        {2.0f, 3840, 2160, 2.0f}, {1.25f, 3840, 2160, 1.0f}, {1.0f, 3840, 2160, 1.0f},
    };
    // Rows: at DPI 1.5 a 1920x1200 monitor keeps 1.5, but 1920x1080 falls to 1.0. At 3840x2160,
    // 2.0 is kept but 1.25 falls to 1.0.
    for (const auto& c : cases) {
        source->dpi_scale = c.dpi_scale;
        EXPECT_EQ(wmgr_ui_scale_for_monitor_size(c.width, c.height), c.scale) << c.dpi_scale << " " << c.width;
    }
}

using WindowSetup = wmgr_test;

// One monitor of the size at the DPI scale: the window made, its mode and the UI scale.
struct setup_result {
    gfx_window_rect bounds;
    int mode;
    float ui_scale;
};

// Replaces the monitor list, makes the start-up windows and records the main window. It then
// destroys everything, so the next call starts with no windows.
setup_result set_up_one(fake_monitor_source& source, int width, int height, float dpi_scale)
{
    source.monitor_list = {real_monitor(0, 0, width, height, true, 1)};
    source.dpi_scale = dpi_scale;
    wmgr_create_windows();
    skyloom_window* main = wmgr_main_window();
    setup_result result{main->bounds(), main->mode(), wmgr_get_ui_scale()};
    wmgr_destroy_all();
    return result;
}

TEST_F(WindowSetup, TheDefaultWindowIsCentredAndScaledByTheMonitor)
{
    struct {
        int width, height;
        float dpi_scale;
        gfx_window_rect bounds;
        int mode;
        float ui_scale;
    } const cases[] = {
        {1920, 1080, 1.0f, {560, 190, 1360, 890}, 0, 1.0f},
        {1920, 1080, 2.0f, {560, 190, 1360, 890}, 0, 1.0f},
        {3840, 2160, 1.5f, {1320, 555, 2520, 1605}, 0, 1.5f},
        {1024, 768, 1.0f, {112, 34, 912, 734}, 0, 1.0f},
    };
    // Worked example: on 1920x1080 the 800x700 window sits at (1920-800)/2=560, (1080-700)/2=190.
    // On 3840x2160 at 1.5 it grows to 1200x1050 and sits at (3840-1200)/2=1320, (2160-1050)/2=555.
    for (const auto& c : cases) {
        setup_result r = set_up_one(*source, c.width, c.height, c.dpi_scale);
        EXPECT_EQ(text_of(r.bounds), text_of(c.bounds)) << c.width << "x" << c.height << " at " << c.dpi_scale;
        EXPECT_EQ(r.mode, c.mode);
        EXPECT_EQ(r.ui_scale, c.ui_scale);
    }
}

TEST_F(WindowSetup, TheMainWindowIsMadeWithTheSetUpsArguments)
{
    wmgr_create_windows();
    ASSERT_EQ(wmgr_test_device().windows.size(), 1u);
    ASSERT_FALSE(wmgr_test_device().calls.empty());
    // The first device call creates the main window at the centred 560,190 with its 800x700 size;
    // the rest of the text is compared verbatim.
    EXPECT_EQ(wmgr_test_device().calls.front(), "create_window 560 190 800 700 800 600 0 0 0 Weftcore");
    // The main window took the most recently issued serial.
    EXPECT_EQ(wmgr_main_window()->serial(), skyloom_window_next_serial() - 1);
    ASSERT_FALSE(platform(wmgr_main_window()).calls.empty());
    // Vsync is the first call made on the new platform window.
    EXPECT_EQ(platform(wmgr_main_window()).calls.front(), "set_vsync 1");
}

TEST_F(WindowSetup, FullAllMakesOneWindowPerMonitor)
{
    // An empty value is enough to turn the option on here.
    UTL_cmdline.options["--full_all"] = "";
    source->monitor_list = {real_monitor(0, 0, 1920, 1080, true, 1), real_monitor(1920, 0, 1920, 1080, false, 2)};
    wmgr_create_windows();
    ASSERT_EQ(wmgr_window_count(), 2);
    // Window 1 is on monitor 1 (left 1920), yet its frame is the same rect as on monitor 0, while
    // its UI bounds are offset by 800, the first window's UI width.
    skyloom_window* second = wmgr_window_at(1);
    EXPECT_EQ(second->monitor(), 1);
    EXPECT_EQ(text_of(second->bounds()), "560,190,1360,890") << "centred relative to the desktop origin";
    EXPECT_EQ(text_of(ui_bounds(second)), "800,0,1600,700") << "moved right of the first in UI space";
}

TEST_F(WindowSetup, AWindowOffItsMonitorMovesOnIt)
{
    source->monitor_list = {real_monitor(100, 50, 1920, 1080, true, 1)};
    skyloom_window_prefs record;
    record.m_window_bounds = {0, 0, 800, 700};
    wmgr_fit_window_setup(record);
    // The monitor spans 100 to 2020 across and 50 to 1130 down. The record is moved to 120,70, 20
    // pixels inside the monitor's corner, and keeps its 800x700 size.
    EXPECT_EQ(text_of(record.m_window_bounds), "120,70,920,770");
    EXPECT_EQ(record.m_is_fullscreen, 0);

    record.m_is_fullscreen = 1; // full-screen records are left alone
    record.m_window_bounds = {-5000, 0, 0, 10};
    wmgr_fit_window_setup(record);
    EXPECT_EQ(text_of(record.m_window_bounds), "-5000,0,0,10");
}

TEST_F(WindowSetup, ASmallMonitorGetsAFullScreenWindowAndTheFailedSwitchIsLogged)
{
    // 800x600 is shorter than the 800x700 window, so the main window becomes full screen at the
    // monitor's frame.
    source->monitor_list = {real_monitor(0, 0, 800, 600, true, 1)};
    source->mode_lists = {{{800, 600, 32, 60, ""}, {1024, 768, 32, 60, ""}, {1280, 720, 32, 60, ""}}};
    log_capture log;
    wmgr_create_windows();
    skyloom_window* main = wmgr_main_window();
    EXPECT_EQ(main->mode(), wmgr_mode_fullscreen);
    EXPECT_EQ(text_of(platform(main).frame), "0,0,800,600");
    ASSERT_FALSE(wmgr_test_device().calls.empty());
    // The window is now created at the monitor's own origin and size, 0,0,800,600.
    EXPECT_EQ(wmgr_test_device().calls.front(), "create_window 0 0 800 600 800 600 0 0 2 Weftcore");
    // None of the offered modes is 800x700, so no switch is attempted and the log explains why.
    EXPECT_TRUE(source->switches.empty());
    std::string text = log.text();
    EXPECT_NE(text.find("Failed to restore custom screen resolution. Monitor 0 does not appear to support a "
                        "resolution of 800x700."),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Known modes are:"), std::string::npos);
    // The printed list also holds an all -1 entry, matching the default entry's fields.
    EXPECT_NE(text.find("\t-1x-1 @ -1 Hz, -1-bit"), std::string::npos);
    EXPECT_NE(text.find("\t1280x720 @ 60 Hz, 32-bit"), std::string::npos);
    EXPECT_EQ(text.find("No known monitor modes!"), std::string::npos);
}

TEST_F(WindowSetup, ASimulatedSmallMonitorKnowsNoModes)
{
    // A simulated 640x480 monitor is also too small for 800x700; here the log reports no known
    // modes and prints no list.
    simulate({0, 0, 640, 480});
    log_capture log;
    wmgr_create_windows();
    EXPECT_EQ(wmgr_main_window()->mode(), wmgr_mode_fullscreen);
    EXPECT_TRUE(log.contains("does not appear to support a resolution of 800x700."));
    EXPECT_TRUE(log.contains("No known monitor modes!"));
    EXPECT_FALSE(log.contains("Known modes are:"));
}

TEST_F(WindowSetup, AnOfferedFullScreenResolutionIsSwitchedTo)
{
    source->monitor_list = {real_monitor(0, 0, 1920, 1080, true, 1)};
    // Two modes of the same size: 75 Hz at index 0 and 60 Hz at index 1.
    source->mode_lists = {{{1280, 800, 32, 75, ""}, {1280, 800, 32, 60, ""}}};
    skyloom_window_prefs record;
    record.m_is_fullscreen = 1;
    record.m_x_res_full = 1280;
    record.m_y_res_full = 800;
    record.m_refresh_rate = 60;
    attempt_restore_custom_screen_res(record, 0);
    EXPECT_EQ(source->switches, (std::vector<std::string>{"1:1"})) << "the exact rate first";
    // 50 Hz matches neither rate, so index 0, the first mode of that size, is used.
    record.m_refresh_rate = 50;
    source->switches.clear();
    attempt_restore_custom_screen_res(record, 0);
    EXPECT_EQ(source->switches, (std::vector<std::string>{"1:0"})) << "else the first of the size";
    record.m_is_fullscreen = 0;
    source->switches.clear();
    // A windowed record switches nothing.
    attempt_restore_custom_screen_res(record, 0);
    EXPECT_TRUE(source->switches.empty());
}

using DisplaySetupDeathTest = wmgr_test;

TEST_F(DisplaySetupDeathTest, MonitorBoundsNeedFourNumbersPerMonitor)
{
    // Six numbers break the four-per-monitor rule; the anchored pattern requires this error line
    // and nothing else on stderr.
    EXPECT_EXIT(
        {
            UTL_cmdline.options["--monitor_bounds"] = "0,0,800,600,800,0";
            wmgr_display_setup(1);
        },
        ::testing::ExitedWithCode(1), "^Error: --monitor_bounds needs to define 4 arguments per monitor.\n$");
}

// The display set-up: the simulated layout first, then the graphics start-up
// (no backend here: the test's device is already current), the device-change
// listener, then the windows on the simulated monitors.
// The child's run: exits 0 when every step held.
[[noreturn]] void set_up_simulated_display()
{
    // The "8" layout from MonitorBoundsValues: 1200x720 at the origin and 1024x720 at 50,720.
    UTL_cmdline.options["--monitor_bounds"] = "8";
    wmgr_display_setup(0); // shut-down's call does nothing
    // The argument-0 call leaves the fixture's single monitor and makes no windows. Each failing
    // step exits with its own code, 2 to 5, so the reported code names the step.
    if (win32_monitor_count() != 1 || wmgr_window_count() != 0)
        std::_Exit(2);
    // Only this call applies the simulated layout and makes the windows.
    wmgr_display_setup(1);
    int width = 0;
    win32_monitor_frame(1, nullptr, nullptr, &width, nullptr);
    skyloom_window* main = wmgr_main_window();
    if (win32_monitor_count() != 2 || width != 1024 || !main)
        std::_Exit(3);
    // 1200 x 720: the centred 800 x 700 window fits monitor 0.
    const gfx_window_rect centred{200, 10, 1000, 710};
    // (1200-800)/2=200 and (720-700)/2=10, giving 200,10,1000,710 in window mode.
    if (main->bounds() != centred || main->mode() != wmgr_mode_window)
        std::_Exit(4);
    // A volume arrival flagged as media is fed to the filter; the child exits 0 only if the app UI
    // state then counts exactly one arrival.
    win32_device_header disc;
    disc.device_type = win32_dbt_devtyp_volume;
    disc.flags = win32_dbtf_media;
    const win32_window_message arrival{0, win32_wm_devicechange, win32_dbt_devicearrival, &disc};
    win32_device_change_filter(arrival);
    std::_Exit(app_shell_ui().media_arrived == 1 ? 0 : 5);
}

TEST_F(DisplaySetupDeathTest, SimulatedMonitorsThenGraphicsThenTheWindows)
{
    // The empty pattern means stderr is not checked; only the exit code decides.
    EXPECT_EXIT(set_up_simulated_display(), ::testing::ExitedWithCode(0), "");
}

} // namespace
