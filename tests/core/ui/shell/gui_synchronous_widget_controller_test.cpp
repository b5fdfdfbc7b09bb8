// A synchronous dialog run modally over the real widget toolkit, the main
// window's frame (on the recording graphics device) and the main loop's turn,
// with the program clock driven by the test.
#include "core/ui/shell/gui_synchronous_widget_controller.h"

#include "core/CLI/session/CLI_interface.h"
#include "core/GUI/gui_defer.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_widget.h"
#include "core/thread/UTL_runloop.h"
#include "core/thread/job_test_support.h"
#include "core/types/UTL_time.h"
#include "core/ui/app_ui_state.h"
#include "core/ui/shell/app_alert.h"
#include "core/ui/shell/app_services.h"
#include "core/ui/wmgr_fixture.h"
#include "core/utils/option_scope.h"
#include "recording_root.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A dialog that records its frame steps and runs an action at each update,
// where a user would answer it.
class recording_dialog final : public gui_synchronous_widget_controller {
public:
    explicit recording_dialog(std::vector<std::string>* calls) : gui_synchronous_widget_controller("dialog"), m_calls(calls)
    {
        set_root_widget(new gui_widget(nullptr, 0));
    }

    void prepare() override { m_calls->push_back("dialog prepare"); }
    void update() override
    {
        ++updates;
        m_calls->push_back("dialog update");
        if (on_update)
            on_update(updates);
    }
    void answer() { set_done(); }

    int updates = 0;
    std::function<void(int update)> on_update;

private:
    std::vector<std::string>* m_calls;
};

// A command-interface object that records its poll.
class cli_poll_recorder final : public CLI_object {
public:
    explicit cli_poll_recorder(std::vector<std::string>* calls) : m_calls(calls) {}
    void per_frame() override { m_calls->push_back("CLI poll"); }

private:
    std::vector<std::string>* m_calls;
};

// Each reading of the program clock is 20 ms after the last: the frame timer
// sees the test's frames, never the wall clock.
std::uint64_t test_clock_usec = 1000000;

class SynchronousDialog : public wmgr_test {
protected:
    void SetUp() override
    {
        wmgr_test::SetUp();
        saved_ui = app_shell_ui();
        UTL_set_clock_source([] { return test_clock_usec += 20000; });
        if (!UTL_runloop_is_ready()) {
            UTL_runloop_init();
            made_runloop = true;
        }
        CLI_shutdown();
        app_shell_ui().app_state = app_state_running;
        main_window = window(800, 600);
        gui_set_root_controller(&previous, gui_root_mode_desktop);
    }
    void TearDown() override
    {
        if (wmgr_window_being_drawn())
            skyloom_window::end_frame(wmgr_window_being_drawn());
        gui_set_root_controller(nullptr, gui_root_mode_desktop);
        gui_run_deferred_calls();
        polled.reset();
        CLI_shutdown();
        while (UTL_runloop_size() > 0)
            UTL_runloop_run_one();
        if (made_runloop)
            UTL_runloop_shutdown();
        UTL_set_clock_source(nullptr);
        app_shell_ui() = saved_ui;
        wmgr_test::TearDown();
    }

    // Main-thread work posted by another thread; it records itself when a turn runs it.
    void post_task()
    {
        task = std::make_unique<job_test::function_item>([this] { calls.push_back("main-thread task"); });
        UTL_runloop_post(task.get());
    }

    // The caller's frame, open as it is while the installer's page updates run.
    gfx_object_handle<gfx_command_buffer> open_caller_frame()
    {
        skyloom_window::begin_frame(main_window);
        gfx_object_handle<gfx_command_buffer> buffer(wmgr_test_device().get_current_command_buffer());
        gfx_object::retain(buffer.get());
        return buffer;
    }

    app_ui_state saved_ui;
    std::vector<std::string> calls;
    recording_root previous{"previous", &calls};
    skyloom_window* main_window = nullptr;
    std::unique_ptr<cli_poll_recorder> polled;
    std::unique_ptr<job_test::function_item> task;
    option_scope options;
    bool made_runloop = false;
};

} // namespace

TEST_F(SynchronousDialog, DialogAlreadyDoneReturnsWithoutAFrame)
{
    options.set("--testing");
    polled = std::make_unique<cli_poll_recorder>(&calls);
    gfx_object_handle<gfx_command_buffer> caller_buffer = open_caller_frame();
    post_task();
    new gui_deferred_call([this] { calls.push_back("deferred call"); });
    recording_dialog dialog(&calls);
    dialog.answer();

    dialog.run_modal();

    EXPECT_TRUE(calls.empty()) << "no frame, poll, task or deferred call: " << testing::PrintToString(calls);
    EXPECT_EQ(gui_get_root_controller(), &previous);
    EXPECT_EQ(gui_get_root_mode(), gui_root_mode_desktop);
    EXPECT_EQ(wmgr_window_being_drawn(), main_window);
    EXPECT_EQ(wmgr_test_device().get_current_command_buffer(), caller_buffer.get()) << "the caller's frame stays open";
    EXPECT_NE(caller_buffer->get_recording_state(), gfx_recording_state::submitted);
}

// A dialog answered by a deferred call queued in its third frame: three modal
// frames, each followed by the command interface's poll when it is allowed and
// by the deferred calls; the caller's frame is closed first and opened again
// at the end; the previous root and the app state come back.
TEST_F(SynchronousDialog, DialogAnsweredByADeferredCallRunsThreeModalFrames)
{
    struct case_t {
        bool command_interface;
        bool caller_frame_open;
    } const cases[] = {{true, true}, {false, true}, {true, false}, {false, false}};
    for (const case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << "command interface " << c.command_interface << ", caller's frame open "
                                        << c.caller_frame_open);
        option_scope run_options;
        if (c.command_interface)
            run_options.set("--testing");
        else
            UTL_cmdline.options.erase("--testing");
        polled = std::make_unique<cli_poll_recorder>(&calls);
        gfx_object_handle<gfx_command_buffer> caller_buffer;
        if (c.caller_frame_open)
            caller_buffer = open_caller_frame();
        app_shell_ui().app_state = app_state_running;
        post_task();
        calls.clear();

        recording_dialog dialog(&calls);
        dialog.on_update = [&](int update) {
            EXPECT_EQ(gui_get_root_controller(), &dialog);
            EXPECT_EQ(gui_get_root_mode(), gui_root_mode_main_window);
            EXPECT_EQ(app_shell_ui().app_state, app_state_running) << "the state stays, so main-thread tasks run";
            if (caller_buffer) { // ended and presented before the first modal frame
                EXPECT_EQ(caller_buffer->get_recording_state(), gfx_recording_state::submitted);
            }
            EXPECT_EQ(wmgr_window_being_drawn(), main_window) << "each modal frame is a frame of the main window";
            if (update == 3)
                new gui_deferred_call([&] {
                    calls.push_back("deferred answer");
                    dialog.answer();
                });
        };

        dialog.run_modal();

        const std::vector<std::string> poll =
            c.command_interface ? std::vector<std::string>{"CLI poll"} : std::vector<std::string>{};
        std::vector<std::string> expected;
        for (int turn = 1; turn <= 3; ++turn) {
            expected.insert(expected.end(), {"dialog prepare", "dialog update"});
            if (turn == 1)
                expected.push_back("main-thread task");
            expected.insert(expected.end(), poll.begin(), poll.end());
        }
        expected.push_back("deferred answer");
        EXPECT_EQ(calls, expected);
        EXPECT_EQ(dialog.updates, 3);
        EXPECT_EQ(gui_get_root_controller(), &previous);
        EXPECT_EQ(gui_get_root_mode(), gui_root_mode_desktop);
        EXPECT_EQ(app_shell_ui().app_state, app_state_running);
        EXPECT_EQ(gui_suspension_count(), 0);
        EXPECT_FALSE(app_shell_ui().modal_frame);
        if (c.caller_frame_open) {
            EXPECT_EQ(wmgr_window_being_drawn(), main_window) << "the caller's frame is open again";
            gfx_command_buffer* reopened = wmgr_test_device().get_current_command_buffer();
            ASSERT_NE(reopened, nullptr);
            EXPECT_NE(reopened, caller_buffer.get());
            skyloom_window::end_frame(main_window);
        } else {
            EXPECT_EQ(wmgr_window_being_drawn(), nullptr) << "no frame is opened that the caller did not have";
            EXPECT_EQ(wmgr_test_device().get_current_command_buffer(), nullptr);
        }
        polled.reset();
    }
}

// Without a previous root the dialog does not stay the root after its run:
// the state's own root comes back (the running state's is the floating
// window manager; another state has none).
TEST_F(SynchronousDialog, NoPreviousRootLeavesTheStatesOwnRoot)
{
    struct {
        int state;
        gui_widget_controller* root;
    } const cases[] = {{app_state_running, &gui_window_mgr()}, {991, nullptr}};
    for (const auto& c : cases) {
        app_shell_ui().app_state = c.state;
        gui_set_root_controller(nullptr, gui_root_mode_desktop);
        recording_dialog dialog(&calls);
        dialog.on_update = [&](int) { dialog.answer(); };
        dialog.run_modal();
        EXPECT_EQ(dialog.updates, 1);
        EXPECT_EQ(gui_get_root_controller(), c.root) << c.state;
    }
}
