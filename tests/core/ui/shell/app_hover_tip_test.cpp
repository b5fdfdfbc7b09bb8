// The hover tip as a user meets it: the server's pointer (XTest, on an X
// server of the test's own) rests on a widget with help text in the main
// window; its motion reaches the toolkit through the window's events, taken
// by the shell's main-loop turns, whose frames show the tip with that text
// once the pointer has rested half a second and hide it when it moves.
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_lavapipe_fixture.h"
#include "core/GUI/gui_mouse.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/GUI/help_tip_wc.h"
#include "core/thread/UTL_main_thread.h"
#include "core/thread/UTL_runloop.h"
#include "core/types/UTL_time.h"
#include "core/ui/app_cursor.h"
#include "core/ui/app_ui_state.h"
#include "core/ui/shell/app_alert.h"
#include "core/ui/shell/app_main_loop.h"
#include "core/ui/skyloom_window.h"
#include "core/ui/window_mgr.h"
#include "core/ui/xtim_class.h"
#include "core/utils/UTL_cmdline.h"
#include "support/x11_real_input.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr char help[] = "Resting here helps";

// A widget with help text over its whole rectangle.
class helpful : public gui_widget {
public:
    explicit helpful(gui_widget* parent) : gui_widget(parent, 0) {}
    gui_mouse_result get_help_text(float, float, std::string& out) override
    {
        out = help;
        return gui_handled;
    }
};

class screen_controller : public gui_layout_widget_controller {
public:
    screen_controller() : gui_layout_widget_controller("screen") { set_root_widget(new helpful(nullptr)); }
};

std::uint64_t s_now_usec = 1000000;

constexpr int window_width = 400;
constexpr int window_height = 300;

class HoverTip : public gui_lavapipe::toolkit_in_real_window {
protected:
    HoverTip() : toolkit_in_real_window(window_width, window_height) {}

    static void SetUpTestSuite() { set_up_window_suite(window_width, window_height); }

    void warm_up(OGL_draw_context&) override
    {
        help_tip_wc tip;
        tip.set_tip_text(help);
        draw_as_root(tip);
    }

    void SetUp() override
    {
        toolkit_in_real_window::SetUp();
        if (IsSkipped() || !ready())
            return;
        saved_ui = app_shell_ui();
        saved_options = UTL_cmdline.options;
        UTL_cmdline.options.clear(); // no command interface in these frames
        UTL_set_clock_source([] { return s_now_usec; });
        UTL_register_main_thread();
        if (!UTL_runloop_is_ready()) {
            UTL_runloop_init();
            made_runloop = true;
        }
        // The running state's root is the floating window manager; the screen is a window in it.
        app_set_state(app_shell_ui(), app_state_running, 0);
        gui_window_mgr().add_window(&screen, 1, 0, true);
        gui_window_mgr().set_window_bounds(&screen, {100, 50, 300, 250});
        pointer = std::make_unique<x11_xtest_sender>();
    }
    void TearDown() override
    {
        if (ready() && !IsSkipped()) {
            if (gui_window_mgr().has_window(&screen))
                gui_window_mgr().remove_window(&screen, false);
            gui_reset_mouse_state();
            if (made_runloop)
                UTL_runloop_shutdown();
            UTL_unregister_main_thread();
            UTL_set_clock_source(nullptr);
            UTL_cmdline.options = saved_options;
            app_shell_ui() = saved_ui;
        }
        toolkit_in_real_window::TearDown();
    }

    // Main-loop turns a tenth of a second apart until the condition holds
    // (a bounded number: each turn takes what the server has sent).
    bool turns_until(const std::function<bool()>& done)
    {
        for (int i = 0; i < 100 && !done(); ++i) {
            s_now_usec += 100000;
            app_modal_turn();
        }
        return done();
    }
    // The pointer to a point of the UI (y up) in the window.
    bool move_to(int x, int y)
    {
        const app_mouse_input& mouse = app_shell_ui().mouse;
        return pointer->move_pointer(screen_x(static_cast<float>(x)), screen_y(static_cast<float>(y))) &&
               turns_until([&] {
                   return mouse.ui_x == static_cast<float>(x) && mouse.ui_y == static_cast<float>(y);
               });
    }
    static bool tip_shown()
    {
        const app_cursor_record& record = app_cursor();
        return record.tip && gui_window_mgr().has_window(record.tip) && gui_window_mgr().is_window_visible(record.tip);
    }

    app_ui_state saved_ui;
    std::map<std::string, std::string> saved_options;
    bool made_runloop = false;
    screen_controller screen;
    std::unique_ptr<x11_xtest_sender> pointer;
};

TEST_F(HoverTip, ThePointerRestingOnAWidgetShowsItsHelpTextUntilItMoves)
{
    if (!ready())
        GTEST_SKIP() << "no software Vulkan device";
    ASSERT_TRUE(pointer->available());
    // Off the widget: no tip however long the pointer rests.
    ASSERT_TRUE(move_to(20, 20));
    const double moved_at = app_frame_timer().elapsed;
    ASSERT_TRUE(turns_until([&] { return app_frame_timer().elapsed > moved_at + 1.5; }));
    EXPECT_FALSE(tip_shown());

    // On it: shown after half a second of rest, with the widget's text.
    ASSERT_TRUE(move_to(200, 150));
    const double rested_from = app_frame_timer().elapsed;
    ASSERT_TRUE(turns_until(&tip_shown));
    EXPECT_GT(app_frame_timer().elapsed - rested_from, 0.5) << "shown before the pointer rested";
    EXPECT_EQ(app_cursor().shown_tip_text, help);
    auto* tip = dynamic_cast<help_tip_wc*>(app_cursor().tip);
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->tip_text(), help);

    // Moving again hides it.
    ASSERT_TRUE(move_to(210, 150));
    EXPECT_FALSE(tip_shown());
}

} // namespace
