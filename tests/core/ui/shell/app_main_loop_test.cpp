#include "core/ui/shell/app_main_loop.h"

#include "core/CLI/session/CLI_interface.h"
#include "core/CLI/CLI_base.h"
#include "core/GUI/gui_defer.h"
#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_timer.h"
#include "core/OGL/OGL_recording_fixture.h"
#include "core/OGL/OGL_transform.h"
#include "core/gfx/gfx_commands.h"
#include "core/gfx/gfx_frame_latch.h"
#include "core/gfx/gfx_recording_device.h"
#include "core/platform/platform_events.h"
#include "core/thread/UTL_continuation.h"
#include "core/thread/UTL_runloop.h"
#include "core/thread/job_test_support.h"
#include "core/types/UTL_time.h"
#include "core/ui/app_ui_state.h"
#include "core/ui/cmnd_registry.h"
#include "core/ui/wmgr_render_passes.h"
#include "core/ui/key_binding_table.h"
#include "core/ui/shell/app_alert.h"
#include "core/ui/shell/app_services.h"
#include "core/ui/sklm_key_codes.h"
#include "core/ui/xtim_class.h"

#include "core/utils/option_scope.h"
#include "support/hook_fills.h"
#include "recording_root.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

namespace {

// A command-interface object that records its poll.
class polled_object final : public CLI_object {
public:
    explicit polled_object(std::vector<std::string>& calls) : m_calls(calls) {}
    void per_frame() override { m_calls.push_back("CLI_per_frame"); }

private:
    std::vector<std::string>& m_calls;
};

// Hears a held key binding continue its command: the key bindings' update.
class held_key_handler final : public cmnd_handler {
public:
    explicit held_key_handler(std::vector<std::string>& calls) : m_calls(calls) {}
    void command_begins(int) override {}
    void command_continues(int, float, float) override
    {
        if (!app_frame_timer().reset_pending)
            m_calls.push_back("xtim_class::update");
        if (app_shell_ui().cursor_kind != 0)
            m_calls.push_back("cursor kind not reset");
        m_calls.push_back("key_binding_table::update");
    }
    void command_ends(int) override {}

private:
    std::vector<std::string>& m_calls;
};

// Installs hooks that record each call of the frame, and restores the
// shell's state afterwards.
class Frame : public testing::Test {
protected:
    void SetUp() override
    {
        saved_ui = app_shell_ui();
        options.set("--testing");
        CLI_shutdown();
        polled = std::make_unique<polled_object>(calls);
        // Escape held: the frame's key-binding update continues the menu command.
        saved_bindings = key_binding_table_instance();
        cmnd_registry_instance().set_command_handler(cmnd_menu, &key_handler);
        key_binding_table_instance().load_defaults();
        app_shell_ui().app_state = app_state_running;
        app_shell_ui().modal_frame = false;
        key_binding_table_instance().handle_key(27, SKLM_VK_ESCAPE, sklm_DownFlag);
        hooks.fill(app_ui_service_hooks().gui_get_cursor, [this](float, float, int&) {
            note_drawing();
            calls.push_back("gui_get_cursor");
        });
        // The widget toolkit's own frame steps show through the root's records.
        gui_set_root_controller(&root, gui_root_mode_desktop);
        // A button held on the root shows the frame's held-button tick.
        root.hold_for_held_ticks([this] {
            calls.push_back("gui_mouse_held_tick");
            app_frame_timer().reset_pending = true; // shows whether the timer runs later in the frame
            app_shell_ui().cursor_kind = 7;
        });
        // The frame latch, set between the draw and the end of the graphics frame.
        gfx_take_frame_latch();
        // The drawing layer ends the graphics frame; a modal frame continues
        // no command: its timer shows here.
        gfx_recording_setup setup;
        setup.on_call = [this](const std::string& call) {
            if (call != "end_frame")
                return;
            if (gfx_take_frame_latch())
                calls.push_back("gfx_set_frame_latch");
            if (app_shell_ui().modal_frame && !app_frame_timer().reset_pending)
                calls.push_back("xtim_class::update");
            calls.push_back("OGL_swap_frame");
        };
        device = std::make_unique<gfx_recording_device>(setup);
        device->make_current();
        UTL_register_main_thread();
        OGL_thread_state_create();
        // The frame's command buffer, the legacy 2D programs the tree draws
        // with (as start-up makes them for the window manager's passes, none
        // here) and the window's pass, which the frame draws into.
        commands = device->create_command_buffer(gfx_queue_capability::graphics, "frame");
        commands->begin();
        device->push_command_buffer(commands.get());
        {
            auto passes = OGL_subscribe_render_passes.fill_for_test(&wmgr_subscribe_drawing_builder);
            UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
            OGL_legacy_shader_2d::queue_build(group.get());
        }
        gfx_rendering_pipeline_info info{};
        info.color_formats[0] = static_cast<std::uint8_t>(gfx_render_surface_format::rgba8);
        pass = gfx_object_handle<gfx_recording_render_pass>(new gfx_recording_render_pass(device.get(), "pass", info));
        color = gfx_object_handle<gfx_recording_image>(new gfx_recording_image(device.get(), "color", 100, 100));
        framebuffer = gfx_object_handle<gfx_recording_framebuffer>(new gfx_recording_framebuffer(device.get(), "fb"));
        framebuffer->color[0] = color.get();
        gfx_cmd_begin_render_pass(pass.get(), framebuffer.get(), gfx_render_pass_begin_desc{}, "pass");
        // What the tree drew shows before the step that follows the draw.
        root.before_step = [this] { note_drawing(); };
        // A projection and a moved modelview from before the frame.
        OGL_set_ortho(0, 2, 0, 2, -1, 1);
        OGL_thread_state& state = *OGL_current_state();
        state.modelview[12] = 5;
        if (!UTL_runloop_is_ready()) {
            UTL_runloop_init();
            made_runloop = true;
        }
    }
    void TearDown() override
    {
        root.before_step = nullptr;
        OGL_release_legacy_programs();
        OGL_thread_state_free();
        while (device->get_current_command_buffer())
            device->pop_command_buffer();
        device->clear_current();
        OGL_ui_draw_context().set_vertex_format(OGL_format_position2_texcoord2);
        drain_posted_work();
        if (made_runloop)
            UTL_runloop_shutdown();
        UTL_set_clock_source(nullptr);
        gui_set_root_controller(nullptr, gui_root_mode_desktop);
        gui_reset_mouse_state();
        gui_run_deferred_calls();
        hooks.clear();
        polled.reset();
        CLI_shutdown();
        key_binding_table_instance().release_all();
        key_binding_table_instance() = saved_bindings;
        cmnd_registry_instance().set_command_handler(cmnd_menu, nullptr);
        app_shell_ui() = saved_ui;
    }

    // Work that another thread left for the main thread; it records itself when the frame runs it.
    void post_task(const std::string& name)
    {
        posted.push_back(std::make_unique<job_test::function_item>([this, name] { calls.push_back(name); }));
        UTL_runloop_post(posted.back().get());
    }
    void drain_posted_work()
    {
        while (UTL_runloop_size() > 0)
            UTL_runloop_run_one();
        posted.clear();
    }

    // One frame with one task posted before it; posted work that the frame left is dropped afterwards.
    std::vector<std::string> run_frame(int state, bool modal)
    {
        calls.clear();
        post_task("posted task");
        app_shell_ui().app_state = state;
        app_shell_ui().modal_frame = modal;
        app_frame_timer().smoothed_frame_time = 0.05f; // no pacing pause in these tests
        runloop_frame();
        std::vector<std::string> made = calls;
        drain_posted_work();
        return made;
    }

    // Adds "drew" to the calls when the frame's command buffer recorded the
    // tree since the last look: the draw clips to the window's bounds and
    // lets the clip go at its end (with empty bounds there is nothing else
    // to draw).
    void note_drawing()
    {
        const auto& records = static_cast<gfx_recording_command_buffer&>(*commands).records;
        std::string text;
        for (; drawn_mark < records.size(); ++drawn_mark)
            if (const std::string r = OGL_test_describe(records[drawn_mark]); r == "scissor on" || r == "scissor off")
                text += " " + r;
        if (!text.empty())
            calls.push_back("drew" + text);
    }

    app_ui_state saved_ui;
    std::unique_ptr<gfx_recording_device> device;
    gfx_object_handle<gfx_command_buffer> commands;
    gfx_object_handle<gfx_recording_image> color;
    gfx_object_handle<gfx_recording_framebuffer> framebuffer;
    gfx_object_handle<gfx_recording_render_pass> pass;
    std::size_t drawn_mark = 0;
    std::vector<std::string> calls;
    recording_root root{"root", &calls};
    option_scope options;
    std::unique_ptr<polled_object> polled;
    held_key_handler key_handler{calls};
    key_binding_table saved_bindings;
    bool made_runloop = false;
    std::vector<std::unique_ptr<job_test::function_item>> posted;
    hook_fills hooks;
};

// Without a main window (no display set-up in these tests) the frame lays out
// and draws in empty bounds (an orthographic projection of no extent); the
// window's own frame is tested with the window.
const std::vector<std::string> draw = {"root prepare",   "root layout 0", "drew scissor on scissor off",
                                       "gui_get_cursor", "root update",   "gfx_set_frame_latch"};

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST_F(Frame, RecordedOrderPerAppStateAndModalFrame)
{
    const std::vector<std::string> head = {"gui_mouse_held_tick", "CLI_per_frame", "xtim_class::update",
                                           "key_binding_table::update"};
    const std::vector<std::string> modal_head = {"gui_mouse_held_tick"};
    const std::vector<std::string> swap = {"OGL_swap_frame"};
    const std::vector<std::string> modal_swap = {"xtim_class::update", "OGL_swap_frame"};
    const std::vector<std::string> pump = {"posted task"};
    struct {
        int state;
        bool modal;
        std::vector<std::string> expected;
    } const cases[] = {
        {0, false, join({head, draw, swap, pump})},
        {0, true, join({modal_head, modal_swap, pump})},
        {991, false, join({head, swap, pump})},
        {991, true, join({modal_head, modal_swap, pump})},
        {1007, false, join({head, swap, pump})},
        {1008, false, join({head, draw, swap, pump})},
        {994, false, join({head, swap})},
        {994, true, join({modal_head, modal_swap})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run_frame(c.state, c.modal), c.expected) << "state " << c.state << " modal " << c.modal;
        // The projection and the modelview of before the frame are back.
        const OGL_thread_state& state = *OGL_current_state();
        EXPECT_EQ(state.proj_stack_top, 0);
        EXPECT_EQ(state.projections[0][0], 1.0);
        EXPECT_EQ(state.modelview[12], 5.0);
        EXPECT_EQ(state.current_color, (std::array<float, 4>{1, 1, 1, 1})) << "the frame's end makes it white";
    }
}

TEST_F(Frame, WithoutTheWindowsPassTheTreeIsNotDrawnAndTheFrameGoesOn)
{
    // As in a frame whose window image could not be had: drawing there
    // would be fatal.
    gfx_cmd_end_render_pass();
    EXPECT_EQ(run_frame(app_state_running, false),
              join({{"gui_mouse_held_tick", "CLI_per_frame", "xtim_class::update", "key_binding_table::update",
                     "root prepare", "root layout 0", "gui_get_cursor", "root update", "gfx_set_frame_latch",
                     "OGL_swap_frame", "posted task"}}));
}

TEST_F(Frame, CommandInterfaceIsPolledOnlyWhenAllowed)
{
    UTL_cmdline.options.erase("--testing");
    std::vector<std::string> calls_made = run_frame(0, false);
    EXPECT_EQ(std::count(calls_made.begin(), calls_made.end(), "CLI_per_frame"), 0);
}

// Each posted task takes 200 us of the program's clock.
std::uint64_t task_clock_usec = 0;

TEST_F(Frame, TaskBudgetComesFromNamedVariables)
{
    UTL_set_clock_source([] { return task_clock_usec; });
    struct {
        float tasks_per_frame;
        float time_per_frame_usec;
        int tasks_run;
    } const cases[] = {
        {15.0f, 5000.0f, 6},  // the defaults take every task
        {3.9f, 5000.0f, 3},   // the count is truncated
        {15.0f, 500.0f, 3},   // the third task passes the time budget and still finishes
        {15.0f, 400.9f, 3},   // 400 us are not more than the budget
        {15.0f, 100.0f, 1},   // the first task always runs
    };
    for (const auto& c : cases) {
        UTL_runloop_tasks_per_frame.set(c.tasks_per_frame);
        UTL_runloop_time_per_frame_usec.set(c.time_per_frame_usec);
        calls.clear();
        for (int i = 0; i < 6; ++i) {
            posted.push_back(std::make_unique<job_test::function_item>([this] {
                task_clock_usec += 200;
                calls.push_back("task");
            }));
            UTL_runloop_post(posted.back().get());
        }
        app_shell_ui().app_state = 0;
        app_shell_ui().modal_frame = true;
        runloop_frame();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "task"), c.tasks_run) << c.tasks_per_frame << " " << c.time_per_frame_usec;
        drain_posted_work();
    }
    UTL_runloop_tasks_per_frame.set(15.0f);
    UTL_runloop_time_per_frame_usec.set(5000.0f);
}

TEST_F(Frame, FrameRunsWithoutOtherServices)
{
    hooks.clear();
    app_shell_ui().app_state = 0;
    app_frame_timer().smoothed_frame_time = 0.05f;
    app_frame_timer().reset_pending = true;
    runloop_frame();
    // Without any other service the frame still advances the frame timer.
    EXPECT_FALSE(app_frame_timer().reset_pending);
}

TEST_F(Frame, FirstIdleTurnLeavesTheStartUpState)
{
    app_ui_state& ui = app_shell_ui();
    ui.app_state = app_state_starting;
    ui.ui_ready = false;
    ui.mouse.pressed_outside[1] = ui.mouse.released_outside[0] = ui.mouse.held[0] = 1;
    ui.mouse.wheel_clicks = 4;
    ui.key_activity = 1;
    EXPECT_EQ(runloop_idle(), 1);
    EXPECT_EQ(ui.app_state, 0);
    EXPECT_TRUE(ui.ui_ready);
    EXPECT_EQ(ui.mouse.pressed_outside[1] + ui.mouse.released_outside[0] + ui.mouse.held[0] + ui.key_activity, 0);
    EXPECT_EQ(ui.mouse.wheel_clicks, 0);

    // Later turns keep the state and the held flags.
    ui.mouse.held[1] = 1;
    runloop_idle();
    EXPECT_EQ(ui.mouse.held[1], 1);
    EXPECT_EQ(gui_get_root_controller(), &root) << "the idle turns leave the root alone";
}

TEST_F(Frame, SetStateChoosesTheRootAndClearsMouseEvents)
{
    recording_root dialog("dialog", &calls);
    app_ui_state ui;
    struct row {
        int state;
        bool root_kept;
    };
    for (const row& r : {row{0, false}, row{994, true}, row{991, false}, row{-1, false}}) {
        gui_set_root_controller(&dialog, gui_root_mode_main_window);
        ui.mouse.held[0] = ui.mouse.pressed_outside[0] = ui.mouse.released_outside[1] = 1;
        ui.mouse.wheel_clicks = 2;
        app_set_state(ui, r.state, 1);
        EXPECT_EQ(ui.app_state, r.state);
        EXPECT_TRUE(ui.ui_ready);
        EXPECT_EQ(ui.mouse.held[0] + ui.mouse.pressed_outside[0] + ui.mouse.wheel_clicks, 0);
        EXPECT_EQ(ui.mouse.released_outside[1], 1);
        // The running state's root, the floating window manager, comes with
        // floating windows: until then only the alert state keeps a root.
        EXPECT_EQ(gui_get_root_controller(), r.root_kept ? &dialog : nullptr) << r.state;
    }
}

TEST_F(Frame, ModalFramesRunNoTimerAndNoDeferredCallUntilTheLoopEnds)
{
    app_shell_ui().app_state = app_state_running;
    app_frame_timer().reset_pending = true; // a modal frame does not advance the frame timer
    gui_schedule_call([this] { calls.push_back("timer"); }, 0.0f);
    new gui_deferred_call([this] { calls.push_back("deferred call"); });

    for (int frame = 0; frame < 2; ++frame) {
        calls.clear();
        app_modal_loop_frame(0);
        EXPECT_EQ(calls, (std::vector<std::string>{"root prepare", "root layout 0",
                                                   "drew scissor on scissor off", "root update",
                                                   "OGL_swap_frame"}))
            << "modal frame " << frame;
    }
    // The loop has ended: the next main-loop frame fires the timer and runs the call.
    std::vector<std::string> after = run_frame(app_state_running, false);
    EXPECT_EQ(std::count(after.begin(), after.end(), "timer"), 1);
    EXPECT_EQ(std::count(after.begin(), after.end(), "deferred call"), 1);
    EXPECT_LT(std::find(after.begin(), after.end(), "timer"), std::find(after.begin(), after.end(), "root prepare"));
    EXPECT_GT(std::find(after.begin(), after.end(), "deferred call"), std::find(after.begin(), after.end(), "root update"));
}

TEST(FramePacing, SleepsUntilAbout30FramesASecond)
{
    struct {
        float smoothed;
        int ms;
    } const cases[] = {{0.0f, 33}, {0.020f, 13}, {0.029f, 4}, {0.0295f, 3}, {0.030f, 3}, {0.0301f, 0}, {0.2f, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(app_frame_pacing_ms(c.smoothed), c.ms) << c.smoothed;
}

TEST(MainLoopDeathTest, EndsAfterTheFrameInWhichQuitWasRequested)
{
    EXPECT_EXIT(
        {
            platform::install_quit_signals();
            int frames = 0;
            win32_run_main_loop(
                [] { return 1; },
                [&] {
                    if (++frames == 2)
                        std::raise(SIGTERM);
                });
            // The signal's request is seen before another turn begins.
            std::_Exit(frames == 2 && app_quit_requested() ? 0 : 10 + frames);
        },
        testing::ExitedWithCode(0), "");
}

TEST(MainLoopDeathTest, LoopDoesNotStartOnceQuitIsSet)
{
    EXPECT_EXIT(
        {
            app_request_quit();
            int frames = 0;
            win32_run_main_loop([] { return 1; }, [&] { ++frames; });
            std::_Exit(frames);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
