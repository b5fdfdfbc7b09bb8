// The toolkit in a real window of its own X server, driven through the
// server's pointer and keyboard (XTest): the window's events pass the
// platform layer, the key translation and the key bindings as a user's do.
#include "core/GUI/gui_hooks.h"
#include "core/GUI/gui_mouse.h"
#include "core/GUI/gui_row_col.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/gfx/gfx_recording_device.h"
#include "core/gfx/gfx_window.h"
#include "core/platform/platform_events.h"
#include "core/platform/platform_x11_window.h"
#include "core/ui/app_ui_services.h"
#include "core/ui/key_binding_table.h"
#include "core/ui/key_translation.h"
#include "core/ui/skyloom_window.h"
#include "core/ui/window_mgr.h"
#include "core/ui/wmgr_fixture.h"
#include "support/hook_fills.h"
#include "support/x11_real_input.h"

#include "gui_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

namespace {

using gui_test::log_lines;

// The renderer's platform window without a presentation surface.
class plain_window : public gfx_window_win32 {
public:
    using gfx_window_win32::gfx_window_win32;
    void set_vsync(int) override {}
};

// A device whose windows are real X windows (shown, borderless).
class real_window_device : public gfx_recording_device {
public:
    gfx_object_handle<gfx_window> create_window(int x, int y, int width, int height, int min_width, int min_height,
                                                int max_width, int max_height, int mode, const char* title) override
    {
        auto native = std::make_unique<platform::x11_window>(platform::x11_rect{x, y, width, height},
                                                             title ? title : "", platform::x11_window_style::popup);
        if (!native->is_open())
            return {};
        native->show();
        return gfx_object_handle<gfx_window>(
            new plain_window(this, min_width, min_height, max_width, max_height, mode, std::move(native)));
    }
};

// A widget that takes the focus and presses, and logs presses and releases.
class target : public gui_test::widget {
public:
    target(std::string name, gui_widget* parent, log_lines* log, int id) : widget(std::move(name), parent, log, 0, id)
    {
        takes_focus = true;
    }
    gui_mouse_result mouse_down(float, float, int, int) override
    {
        log->push_back(name + " down");
        return gui_handled;
    }
    void mouse_up(float, float, int) override { log->push_back(name + " up"); }
};

class pressing_controller : public gui_layout_widget_controller {
public:
    explicit pressing_controller(log_lines* log) : gui_layout_widget_controller("screen"), log(log) {}
    void widget_pressed(int id) override { log->push_back("widget_pressed " + std::to_string(id)); }
    void widget_released(int id) override { log->push_back("widget_released " + std::to_string(id)); }
    log_lines* log;
};

constexpr std::uint32_t keysym_tab = 0xff09, keysym_shift = 0xffe1;
constexpr int id_a = 1, id_b = 2;

class RealInput : public testing::Test {
protected:
    static void SetUpTestSuite() { display = new x11_private_display(); }
    static void TearDownTestSuite()
    {
        delete display;
        display = nullptr;
    }

    void SetUp() override
    {
        if (!display->running())
            GTEST_SKIP() << "no Xvfb of our own";
        static real_window_device* device = [] {
            auto* made = new real_window_device();
            gfx_init_current_device(made);
            return made;
        }();
        (void)device;
        auto monitors = std::make_unique<fake_monitor_source>();
        monitors->monitor_list = {real_monitor(0, 0, 1280, 1024, true, 1)};
        wmgr_set_monitor_source(std::move(monitors));
        win32_set_simulated_monitors(0, nullptr);
        // The toolkit's and the key translation's installations go with the test.
        installed = std::make_unique<hook_install_scope>();
        gui_install_hooks();
        win32_install_key_translator();
        saved_state = app_shell_ui().app_state;
        app_shell_ui().app_state = app_state_running;
    }
    void TearDown() override
    {
        if (!display->running())
            return;
        gui_set_root_controller(nullptr, gui_root_mode_desktop);
        gui_reset_mouse_state();
        wmgr_destroy_all();
        installed.reset();
        app_shell_ui().app_state = saved_state;
    }

    // Takes the window's events off the connection until the condition holds
    // (each wait is bounded by the pump; the server has sent them already).
    bool pump_until(const std::function<bool()>& done)
    {
        for (int i = 0; i < 50 && !done(); ++i)
            platform::pump_events(1);
        return done();
    }
    bool logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }

    static inline x11_private_display* display = nullptr;
    int saved_state = 0;
    std::unique_ptr<hook_install_scope> installed;
    log_lines log;
};

TEST_F(RealInput, PressesAndTabsReachTheToolkitThroughTheWindow)
{
    // A window of 400 x 300 at (100, 100) on the screen.
    skyloom_window* window = wmgr_create_window(wmgr_mode_window, wmgr_usage_normal_visuals, {100, 100, 500, 400}, 0,
                                                0, 0, 0, 0, 0, 0, false, "real input");
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->platform_window(), nullptr);
    wmgr_ui_rect bounds;
    window->get_ui_bounds(bounds);
    ASSERT_EQ(bounds.right - bounds.left, 400);
    ASSERT_EQ(bounds.top - bounds.bottom, 300);

    // A over the upper half, B over the lower half (UI y grows upwards).
    pressing_controller screen(&log);
    auto* column = new gui_row_col(nullptr, 1, 1, gui_row_col::align_fill, gui_row_col::align_top, "halves");
    screen.set_root_widget(column);
    auto* a = new target("A", column, &log, id_a);
    auto* b = new target("B", column, &log, id_b);
    column->set_weight(a, 1.0f);
    column->set_weight(b, 1.0f);
    gui_set_root_controller(&screen, gui_root_mode_main_window);
    gui_layout_frame(bounds);
    gui_frame_update();
    ASSERT_EQ(a->rect().bottom, bounds.bottom + 150);
    log.clear();

    x11_xtest_sender sender;
    ASSERT_TRUE(sender.available());
    std::uint32_t native = static_cast<std::uint32_t>(window->platform_window()->get_native_handle());
    ASSERT_TRUE(sender.focus(native));

    // Press and release over A: 75 pixels below the window's top edge.
    ASSERT_TRUE(sender.move_pointer(300, 175));
    ASSERT_TRUE(sender.button(1, true));
    ASSERT_TRUE(sender.button(1, false));
    EXPECT_TRUE(pump_until([&] { return logged("widget_released 1"); }));
    EXPECT_EQ(log, (log_lines{"A down", "widget_pressed 1", "A up", "widget_released 1"}));

    // Tab and Shift+Tab through the translator, the key bindings and the focus chain.
    ASSERT_TRUE(gui_commander::take_focus(a));
    ASSERT_TRUE(sender.key(keysym_tab, true));
    ASSERT_TRUE(sender.key(keysym_tab, false));
    EXPECT_TRUE(pump_until([&] { return b->has_focus(); }));
    ASSERT_TRUE(sender.key(keysym_shift, true));
    ASSERT_TRUE(sender.key(keysym_tab, true));
    ASSERT_TRUE(sender.key(keysym_tab, false));
    ASSERT_TRUE(sender.key(keysym_shift, false));
    EXPECT_TRUE(pump_until([&] { return a->has_focus(); }));
}

} // namespace
