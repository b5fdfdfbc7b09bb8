// Start-up progress: one frame of the loading screen per step, with the root
// controller and the app state as they were before.
#include "core/ui/shell/hl_progress.h"

#include "core/GUI/gui_frame.h"
#include "core/gfx/gfx_recording_device.h"
#include "core/ui/app_ui_state.h"
#include "core/ui/shell/app_alert.h"
#include "core/ui/shell/app_services.h"
#include "support/hook_fills.h"
#include "recording_root.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Progress : public testing::Test {
protected:
    void SetUp() override
    {
        m_saved_ui = app_shell_ui();
        app_alert_hooks& h = app_alert_service_hooks();
        m_hooks
            .fill(h.create_loading_screen,
                  [](int full_layout) -> gui_widget_controller* {
                      ++screens_made;
                      layout = full_layout;
                      return screen;
                  })
            .fill(h.loading_screen_set_progress,
                  [this](gui_widget_controller* s, const std::string& text, float fraction) {
                      EXPECT_EQ(s, screen);
                      shown.push_back(text + " " + std::to_string(fraction));
                  });
        screen->on_update = [this](int) {
            ++frames;
            // A main-loop frame after this one would show in its held-button tick.
            screen->hold_for_held_ticks([this] { ++main_loop_frames; });
            EXPECT_EQ(gui_get_root_controller(), screen) << "the loading screen is the root";
            EXPECT_TRUE(app_shell_ui().modal_frame);
            if (nested_text) {
                const char* text = nested_text;
                nested_text = nullptr;
                hl_show_progress(text, 0.5f);
            }
        };
        // The graphics frames the drawing layer ends.
        device.make_current();
    }
    void TearDown() override
    {
        screen->on_update = nullptr;
        gui_set_root_controller(nullptr, gui_root_mode_desktop);
        device.clear_current();
        gui_reset_mouse_state();
        m_hooks.clear();
        app_shell_ui() = m_saved_ui;
    }

    // The loading screen lives as long as the process, and so does its record.
    static inline recording_root* screen = new recording_root("loading screen", nullptr);
    static inline int screens_made = 0;
    static inline int layout = -1;
    std::vector<std::string> shown;
    int frames = 0, main_loop_frames = 0;
    int swaps = 0;
    gfx_recording_device device{[this] {
        gfx_recording_setup setup;
        setup.on_call = [this](const std::string& call) {
            if (call == "end_frame")
                ++swaps;
        };
        return setup;
    }()};
    const char* nested_text = nullptr;

private:
    app_ui_state m_saved_ui;
    hook_fills m_hooks;
};

} // namespace

// The loading screen is made once per process, so one test walks through
// the start-up steps in order (and finds the screen made when it runs again).
TEST_F(Progress, EachStepDrawsOneFrameAndRestoresRootAndState)
{
    app_shell_ui().app_state = app_state_starting;
    hl_show_progress("Will initialize plugins.", 0.02f);
    EXPECT_EQ(screens_made, 1);
    EXPECT_EQ(layout, 0) << "compact layout";
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(swaps, 1);
    EXPECT_EQ(main_loop_frames, 0) << "no main-loop frame and no message pump";
    EXPECT_EQ(gui_get_root_controller(), nullptr);
    EXPECT_EQ(app_shell_ui().app_state, app_state_starting);
    EXPECT_FALSE(app_shell_ui().modal_frame);

    hl_show_progress("Starting application.", 1.0f / 18.0f);
    EXPECT_EQ(screens_made, 1) << "made once";
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(shown, (std::vector<std::string>{"Will initialize plugins. 0.020000", "Starting application. 0.055556"}));
    EXPECT_EQ(gui_get_root_controller(), nullptr);
    EXPECT_EQ(app_shell_ui().app_state, app_state_starting);

    // A step reported while a step is drawn: one saved pair, restored once.
    recording_root other_root("other root", nullptr);
    gui_set_root_controller(&other_root, gui_root_mode_desktop);
    app_shell_ui().app_state = app_state_running;
    nested_text = "Nested.";
    hl_show_progress("Outer.", 0.25f);
    EXPECT_EQ(frames, 4);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), "Nested. 0.500000");
    EXPECT_EQ(gui_get_root_controller(), &other_root);
    EXPECT_EQ(app_shell_ui().app_state, app_state_running);
    EXPECT_EQ(hl_progress_depth(), 0);
}
