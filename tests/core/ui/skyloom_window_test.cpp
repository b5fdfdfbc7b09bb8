/*
 * Tests for skyloom_window, run through the window-manager fixture that simulates monitors and
 * records platform and graphics calls. They cover construction logging, how resizing lowers the UI
 * scale, mapping mouse events to UI units, mode and monitor changes, activation notices, closing,
 * frame acquire and present, the CLI rebuild countdown, and the fatal alert when no platform
 * window can be made. Toolkit hooks are swapped in per test through m_hooks. The fixture's
 * TearDown clears them and resets the shared mouse state so that no test sees another's hooks or
 * presses.
 */
#include "core/ui/skyloom_window.h"

#include "core/debug/UTL_alert.h"
#include "core/ui/app_ui_services.h"
#include "core/ui/app_ui_state.h"
#include "core/ui/cmnd_registry.h"
#include "core/ui/key_binding_table.h"
#include "core/utils/UTL_notifiable.h"
#include "core/CLI/cli_line_runner.h"
#include "core/CLI/cli_recording_pipe.h"
#include "support/hook_fills.h"
#include "support/log_capture.h"
#include "wmgr_fixture.h"

#include <gtest/gtest.h>

namespace {

// The windows announced active (category 0, code 17), in order.
struct active_window_watcher : UTL_notifiable {
    std::vector<void*> announced;
    void notify(std::uint32_t category, std::uint32_t code, void* pointer) override
    {
        if (category == 0 && code == 17)
            announced.push_back(pointer);
    }
};

class MainWindow : public wmgr_test {
protected:
    // Hooks are cleared and the global mouse input reset before the base TearDown, because the
    // lambdas capture locals of the finished test and the press and release flags would leak into
    // the next one.
    void TearDown() override
    {
        m_hooks.clear();
        app_shell_ui().mouse = app_mouse_input{};
        wmgr_test::TearDown();
    }

    hook_fills m_hooks;
};

TEST_F(MainWindow, ConstructionLogsTheMonitorsAndTakesTheClientFrame)
{
    // Two monitors side by side, each given as left, top, width, height: the second starts at x =
    // 1920.
    simulate({0, 0, 1920, 1080, 1920, 0, 1280, 1024});
    log_capture log;
    skyloom_window* main = window(800, 700);
    EXPECT_TRUE(log.contains("Monitor 0: { 0, 0, 1920, 1080 }")) << log.text();
    EXPECT_TRUE(log.contains("Monitor 1: { 1920, 0, 1280, 1024 }"));
    EXPECT_EQ(main->client_width(), 800);
    EXPECT_EQ(main->client_height(), 700);
    EXPECT_EQ(platform(main).get_callbacks()->user_data, main);

    log_capture second_log;
    window(640, 480);
    // The monitor list is logged once, when the main window is made, so a second window must add
    // no "Monitor 0:" line.
    EXPECT_FALSE(second_log.contains("Monitor 0:")) << "only the main window lists the monitors";
}

TEST_F(MainWindow, ResizingLowersTheUiScaleOnly)
{
    int reapplied = 0;
    m_hooks.fill(app_ui_service_hooks().app_reapply_state, [&] { ++reapplied; });
    skyloom_window* main = window(3840, 2160);
    // UI scale 2 on a 3840 x 2160 client gives 1920 x 1080 UI units before the reshape.
    wmgr_set_ui_scale(2.0f);
    wmgr_layout_windows();
    // Bounds are x, y, x + width, y + height, so 10, 20, 1500, 1000 gives 10,20,1510,1020. The UI
    // bounds keep only the size, because the UI scale drops to 1.
    main->on_reshape(10, 20, 1500, 1000);
    EXPECT_EQ(wmgr_get_ui_scale(), 1.0f);
    EXPECT_EQ(text_of(main->bounds()), "10,20,1510,1020");
    EXPECT_EQ(text_of(ui_bounds(main)), "0,0,1500,1000");
    EXPECT_EQ(reapplied, 1);
    // Growing back to full size does not raise the scale again, yet the UI state is still
    // reapplied.
    main->on_reshape(10, 20, 3840, 2160);
    EXPECT_EQ(wmgr_get_ui_scale(), 1.0f);
    EXPECT_EQ(reapplied, 2);

    wmgr_set_ui_scale(2.0f);
    // At 1.5 the 1200 x 1050 client divides into exactly 800 x 700 UI units.
    main->on_reshape(0, 0, 1200, 1050); // allows 1.5
    EXPECT_EQ(wmgr_get_ui_scale(), 1.5f);

    // The same size again: only the bounds move.
    main->on_reshape(30, 40, 1200, 1050);
    EXPECT_EQ(text_of(main->bounds()), "30,40,1230,1090");
    EXPECT_EQ(reapplied, 3);
}

TEST_F(MainWindow, MouseEventsReachTheToolkitInUiUnits)
{
    struct seen_event {
        std::string what;
        float x, y;
        int button;
    };
    std::vector<seen_event> seen;
    bool take_press = true;
    int focus = 0;
    app_ui_services& hooks = app_ui_service_hooks();
    // The down hook's return value says whether the toolkit took the press; take_press flips it so
    // the second press counts as outside.
    m_hooks.fill(hooks.gui_mouse_down, [&](const app_mouse_event& e, int) {
        seen.push_back({"down", e.x, e.y, e.button});
        return take_press;
    });
    m_hooks.fill(hooks.gui_mouse_up, [&](const app_mouse_event& e) {
        seen.push_back({"up", e.x, e.y, e.button});
        return false;
    });
    m_hooks.fill(hooks.gui_mouse_hover, [&](float x, float y) { seen.push_back({"hover", x, y, -1}); });
    m_hooks.fill(hooks.gui_mouse_drag,
                 [&](const app_mouse_event& e) { seen.push_back({"drag", e.x, e.y, e.button}); });
    m_hooks.fill(hooks.gui_mouse_wheel, [&](float x, float y, int clicks) {
        seen.push_back({"wheel", x, y, clicks});
        return false;
    });
    m_hooks.fill(hooks.gui_root_commander_take_focus, [&] {
        ++focus;
        return true;
    });

    skyloom_window* main = window(1000, 500);
    wmgr_set_ui_scale(2.0f);
    // At scale 2 the 1000 x 500 client gives UI bounds 500 x 250. Client y runs downward while UI
    // v runs upward, so v = 250 - y / 2.
    wmgr_layout_windows(); // UI bounds (0, 0, 500, 250)
    app_mouse_input& mouse = app_shell_ui().mouse;

    main->on_mouse_down(100, 100, 0); // u = 50, v = 250 - 50 = 200
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].x, 50.0f);
    EXPECT_EQ(seen[0].y, 200.0f);
    EXPECT_EQ(mouse.ui_x, 50.0f);
    // scaled_y is the flipped client y at full resolution: 500 - 100 = 400. ui_x is that x halved.
    EXPECT_EQ(mouse.scaled_y, 400.0f);
    EXPECT_EQ(mouse.pressed_outside[0], 0) << "a press the toolkit takes stays inside";
    EXPECT_EQ(focus, 0);

    take_press = false;
    // The toolkit refuses this press, so button 1 is marked pressed outside and the root commander
    // is asked to take focus once.
    main->on_mouse_down(101, 100, 1);
    EXPECT_EQ(mouse.pressed_outside[1], 1);
    EXPECT_EQ(mouse.scaled_x, 101.0f);
    EXPECT_EQ(focus, 1);

    seen.clear();
    // The hover hook receives 1.0 and 247.0, not 1.5 and 247.5, so the coordinates are truncated.
    // Buttons 0 and 1 are both still held, so one drag event is sent for each, in button order.
    main->on_mouse_move(3, 5); // u = 1.5, v = 247.5
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].what, "hover");
    EXPECT_EQ(seen[0].x, 1.0f);
    EXPECT_EQ(seen[0].y, 247.0f);
    EXPECT_EQ(seen[1].what + std::to_string(seen[1].button), "drag0");
    EXPECT_EQ(seen[2].what + std::to_string(seen[2].button), "drag1");

    main->on_mouse_up(0, 0, 0);
    EXPECT_EQ(mouse.released_outside[0], 1);
    // Wheel clicks add up: 3 + (-1) = 2.
    main->on_mouse_wheel(0, 0, 0, 3);
    main->on_mouse_wheel(0, 0, 0, -1);
    EXPECT_EQ(mouse.wheel_clicks, 2);

    // A zero client height maps every y to the middle of the UI bounds (a
    // mode-2 window keeps its bounds when its client area changes).
    skyloom_window* arbitrary = wmgr_create_window(wmgr_mode_arbitrary, 0, {0, 0, 1000, 500}, 0, 0, 0, 0, 0, 0, 0,
                                                   false, "");
    // A zero client height would divide by zero. Instead, every client y lands on the vertical
    // middle of the unchanged UI bounds, and the second check makes sure that middle is not
    // trivially 0 = 0.
    arbitrary->on_reshape(0, 0, 1000, 0);
    wmgr_ui_rect bounds = ui_bounds(arbitrary);
    int x = 0, y = 123;
    arbitrary->client_to_ui(x, y);
    EXPECT_EQ(y, (bounds.bottom + bounds.top) / 2);
    EXPECT_NE(bounds.bottom, bounds.top);
}

TEST_F(MainWindow, ModesMoveThePlatformWindow)
{
    // Two 1920 x 1080 monitors, the second starting at x = 1920.
    simulate({0, 0, 1920, 1080, 1920, 0, 1920, 1080});
    skyloom_window* main = wmgr_create_window(wmgr_mode_fullscreen, 0, {0, 0, 1920, 1080}, 0, 0, 0, 800, 600, 0, 0,
                                              false, "");
    gfx_recording_window& platform_window = platform(main);
    platform_window.calls.clear();
    // Going from full screen to window mode insets the monitor rectangle by 40 on each side:
    // 0,0,1920,1080 becomes 40,40,1880,1040. The platform window gets a mode call, then a frame
    // call.
    main->set_bounds({0, 0, 1920, 1080});
    main->set_mode(wmgr_mode_window, 0);
    EXPECT_EQ(text_of(main->bounds()), "40,40,1880,1040");
    EXPECT_EQ(platform_window.calls, (std::vector<std::string>{"set_mode 0", "set_frame 40 40 1880 1040"}));

    main->set_mode(wmgr_mode_fullscreen, 0);
    // On monitor 1 the full-screen frame follows the monitor origin at x = 1920, and the windowed
    // inset is applied there too: 1960,40,3800,1040.
    main->set_monitor(1);
    EXPECT_EQ(text_of(platform_window.frame), "1920,0,3840,1080");
    main->set_bounds({1920, 0, 3840, 1080});
    main->set_mode(wmgr_mode_window, 0);
    EXPECT_EQ(text_of(main->bounds()), "1960,40,3800,1040");

    platform_window.calls.clear();
    // The same mode with a zero force flag, plus the bounds it already has, must reach the
    // platform window with no call. Passing 1 forces both calls again.
    main->set_mode(wmgr_mode_window, 0); // unchanged and not forced
    main->set_bounds({1960, 40, 3800, 1040});
    EXPECT_TRUE(platform_window.calls.empty());
    main->set_mode(wmgr_mode_window, 1);
    EXPECT_EQ(platform_window.calls.size(), 2u);

    // Arbitrary mode takes its frame from set_arbitrary_bounds, and its UI bounds match that frame
    // one to one.
    main->set_arbitrary_bounds({5, 6, 105, 106});
    main->set_mode(wmgr_mode_arbitrary, 0);
    EXPECT_EQ(text_of(platform_window.frame), "5,6,105,106");
    EXPECT_EQ(text_of(ui_bounds(main)), "5,6,105,106");
}

TEST_F(MainWindow, KeysCloseAndActivation)
{
    active_window_watcher watcher;
    skyloom_window* main = window(800, 700);
    skyloom_window* other = window(640, 480);
    main->on_activate();
    other->on_activate();
    main->on_deactivate();
    other->on_deactivate();
    // The first active window in list order is the active one.
    EXPECT_EQ(watcher.announced, (std::vector<void*>{main, other, nullptr}));

    app_shell_ui().key_activity = 0;
    // Any key press counts as key activity.
    main->on_key_down('a', 65, 8);
    EXPECT_EQ(app_shell_ui().key_activity, 1);

    // The set-up's close callback runs the quit command: its handler begins and ends once.
    struct quit_counter : cmnd_handler {
        int begins = 0, ends = 0;
        void command_begins(int) override { ++begins; }
        void command_continues(int, float, float) override {}
        void command_ends(int) override { ++ends; }
    } quit;
    // The handler lives on this stack frame, so it is unregistered right after on_close and before
    // the checks, leaving no dangling pointer for later tests.
    cmnd_registry_instance().set_command_handler(cmnd_quit, &quit);
    main->set_close_callback([](skyloom_window*, void*) { cmnd_run_quit(); }, nullptr);
    main->on_close();
    cmnd_registry_instance().set_command_handler(cmnd_quit, nullptr);
    EXPECT_EQ(quit.begins, 1);
    EXPECT_EQ(quit.ends, 1);
}

TEST_F(MainWindow, AWindowMadeActiveIsAnnounced)
{
    active_window_watcher watcher;
    wmgr_test_device().windows_active = true;
    skyloom_window* main = window(800, 700);
    skyloom_window* other = window(640, 480);
    wmgr_test_device().windows_active = false;
    EXPECT_FALSE(main->active()) << "the newer active window clears the flag of the others";
    EXPECT_TRUE(other->active());
    EXPECT_EQ(watcher.announced, (std::vector<void*>{main, other}));
    wmgr_destroy_window(other);
    EXPECT_EQ(watcher.announced, (std::vector<void*>{main, other, nullptr}));
}

TEST_F(MainWindow, TheFrameAcquiresAndPresentsThePlatformWindow)
{
    skyloom_window* main = window(800, 700);
    gfx_recording_device& device = wmgr_test_device();
    skyloom_window::begin_frame(main);
    // begin_frame marks the window as the one being drawn and opens a command buffer on the
    // device, named after the window's address.
    EXPECT_EQ(wmgr_window_being_drawn(), main);
    auto* command_buffer = static_cast<gfx_recording_command_buffer*>(device.get_current_command_buffer());
    ASSERT_NE(command_buffer, nullptr);
    // The extra retain, balanced by the handle, keeps the command buffer readable after end_frame
    // submits it and the device lets go of it.
    gfx_object_handle<gfx_command_buffer> keep(command_buffer);
    gfx_object::retain(command_buffer);
    char name[64];
    std::snprintf(name, sizeof name, "begin render window %p", static_cast<void*>(main));
    EXPECT_EQ(command_buffer->get_name(), name);
    skyloom_window::end_frame(main);
    EXPECT_EQ(device.get_current_command_buffer(), nullptr);
    EXPECT_EQ(wmgr_window_being_drawn(), nullptr);
    // A frame with nothing drawn records exactly two commands, acquire then present, both on this
    // window's platform window.
    ASSERT_EQ(command_buffer->records.size(), 2u);
    const auto* acquire = std::get_if<gfx_cmd_acquire_window_record>(&command_buffer->records[0]);
    const auto* present = std::get_if<gfx_cmd_present_window_record>(&command_buffer->records[1]);
    ASSERT_NE(acquire, nullptr);
    ASSERT_NE(present, nullptr);
    EXPECT_EQ(acquire->window, main->platform_window());
    EXPECT_EQ(present->window, main->platform_window());
    EXPECT_EQ(command_buffer->get_recording_state(), gfx_recording_state::submitted);

    // A second end_frame with no open frame, and a begin_frame on null, must both leave the device
    // without a current command buffer.
    skyloom_window::end_frame(main); // no frame open: nothing
    skyloom_window::begin_frame(nullptr);
    EXPECT_EQ(device.get_current_command_buffer(), nullptr);
}

TEST_F(MainWindow, ForcedRebuildCommandCountsDownOnEveryWindowOneFrameAtATime)
{
    skyloom_window* main = window(800, 700);
    skyloom_window* other = window(640, 480);
    // The registry is rebuilt from scratch so the command is registered exactly once. It is
    // cleared again at the end so nothing leaks into other tests.
    CLI_clear_registry();
    CLI_register_argument_handlers();
    CLI_register_static_commands();
    cli_recording_pipe pipe;
    cli_line_runner runner(&pipe);
    ASSERT_TRUE(runner.queue_line("wmgr force rebuild 3"));
    runner.frame();
    EXPECT_TRUE(runner.idle());
    EXPECT_EQ(pipe.take(), "Rebuilding 3\n");
    // Each pass draws one frame on both windows and takes one off each countdown: 3, 2, 1, 0. The
    // fourth pass shows that 0 does not go negative.
    for (int left = 3; left >= 0; --left) {
        EXPECT_EQ(main->rebuild_countdown(), left);
        EXPECT_EQ(other->rebuild_countdown(), left);
        for (skyloom_window* w : {main, other}) {
            skyloom_window::begin_frame(w);
            skyloom_window::end_frame(w);
        }
    }
    EXPECT_EQ(main->rebuild_countdown(), 0) << "the countdown stops at 0";

    // Three tokens only (the command made by hand): nothing happens.
    const CLI_registry_entry* entry = nullptr;
    for (const CLI_registry_entry& e : CLI_registry())
        if (e.tokens == std::vector<std::string>{"wmgr", "force", "rebuild", "<int>"})
            entry = &e;
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->help, "Re-build window resources for consecutive frames");
    CLI_command_list commands;
    // Building the command from only three tokens, with no count, gives a command whose per_frame
    // prints nothing and leaves the countdown at 0.
    entry->factory->create(commands, &pipe, {"wmgr", "force", "rebuild"});
    ASSERT_FALSE(commands.empty());
    commands.front()->per_frame();
    EXPECT_TRUE(pipe.take().empty());
    EXPECT_EQ(main->rebuild_countdown(), 0);
    CLI_clear_registry();
}

using MainWindowDeathTest = MainWindow;

TEST_F(MainWindowDeathTest, NoPlatformWindowIsTheFatalAlert)
{
    // The alert handler prints its level, source and line, then the four message texts, to stderr,
    // and exits with code 0 at once. The death test then matches exit code 0 plus this text, with
    // the brackets escaped for the regex.
    EXPECT_EXIT(
        {
            fill_hook_for_process(UTL_alert_handler, [](const std::string& t1, const std::string& t2,
                                                        const std::string& t3, const std::string& t4, int level,
                                                        const char* source, int line) -> bool {
                std::fprintf(stderr, "[%d %s:%d]\n%s\n%s\n%s\n%s\n", level, source, line, t1.c_str(), t2.c_str(),
                             t3.c_str(), t4.c_str());
                std::_Exit(0);
            });
            wmgr_test_device().refuse_windows = true;
            window(800, 700);
        },
        ::testing::ExitedWithCode(0),
        "\\[4 core/ui/window_mgr:1633\\]\n"
        "Skyloom could not set up the graphics system. This could be because your monitor resolution is not at "
        "least 1280x768.\n"
        "Or, it could be that your computer doesn't meet the system requirements, or you do not have OpenGL "
        "drivers, or you entered a bad resolution in Skyloom.\n"
        "You need at least 1GB of RAM, 256MB of VRAM, and OpenGL drivers for your video card.\n"
        "You can try launching Skyloom again, since it has now been set to default resolution.\n");
}

} // namespace
