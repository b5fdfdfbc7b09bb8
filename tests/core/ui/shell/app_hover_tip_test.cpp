// The hover tip as a user meets it: the server's pointer (XTest, on an X
// server of the test's own) rests on a widget with help text in the main
// window; its motion reaches the toolkit through the window's events, taken
// by the shell's main-loop turns, whose frames show the tip with that text
// once the pointer has rested half a second and hide it when it moves; on
// the GUI editor's property pane, the tip of a property's name is that
// property's description, drawn beside the name.
#include "core/GUI/dynamic_table.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_lavapipe_fixture.h"
#include "core/GUI/gui_mouse.h"
#include "core/GUI/gui_packer.h"
#include "core/GUI/gui_test_support.h"
#include "core/GUI/gui_ui_editor.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/GUI/gui_widget_editor.h"
#include "core/GUI/gui_widget_hierarchy_inspector.h"
#include "core/GUI/help_tip_wc.h"
#include "core/GUI/scrolling_table.h"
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
#include "support/golden_image.h"
#include "support/step_until.h"
#include "support/x11_damage.h"
#include "support/x11_real_input.h"

#include <gtest/gtest.h>

#include <chrono>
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

    // Main-loop turns a tenth of a second apart on the program's clock until
    // the condition holds; false when it still fails after twenty seconds of
    // real time. Each turn takes what the server has sent, but the pointer's
    // motion travels from the server (a process of its own) to the window's
    // connection in its own time, which a loaded machine may make long.
    bool turns_until(const std::function<bool()>& done)
    {
        return step_until(std::chrono::seconds(20), done, [&] {
            s_now_usec += 100000;
            app_modal_turn();
        });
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

// The GUI editor filling the window, on a hidden window's widget whose
// width is fixed: its property pane lists that widget's properties.
struct editor_on_screen {
    editor_on_screen()
    {
        auto* inspected = new gui_packer(std::string(), gui_bkgnd_flood, nullptr, "form");
        inspected->set_rect({0, 0, 60, 40});
        child = new gui_packer(std::string(), gui_bkgnd_flood, inspected, "child");
        child->set_rect({4, 4, 34, 24});
        child->set_float(gui_width, 30.0f);
        form.set_root_widget(inspected);
        gui_window_mgr().add_window(&form, 1, 0, false);
        editor = std::make_unique<gui_ui_editor>(inspected);
        editor->set_value(3, 130.0f);
        editor->hierarchy()->model().select(gui_editor_widget_type, child);
        gui_window_mgr().add_window(editor.get(), 1, 0, true);
        gui_window_mgr().set_window_bounds(editor.get(), {0, 0, window_width, window_height});
    }
    ~editor_on_screen()
    {
        gui_window_mgr().remove_window(editor.get(), false);
        editor.reset();
        gui_window_mgr().remove_window(&form, false);
    }

    // Where the pane shows the name of the property: its key cell (column
    // 1); empty while the pane does not list it.
    gui_rect name_cell(int id) const
    {
        gui_widget_editor* pane = editor->property_pane();
        if (!pane || !pane->table() || !pane->table()->table())
            return {};
        dynamic_table* table = pane->table()->table();
        property_content& content = pane->content();
        for (int row = 0; row < content.row_count(); ++row) {
            pnl_cell_content cell;
            content.get_cell(1, row, cell);
            const std::vector<std::string> keys = pnl_choice_options(cell.text, cell.separator);
            if (cell.kind == pnl_cell_choice && keys[static_cast<std::size_t>(cell.value)] == gui_property_name(id))
                return table->cell_rect(row, 1, table->rect());
        }
        return {};
    }

    gui_test::controller form{"inspected", nullptr};
    gui_packer* child = nullptr;
    std::unique_ptr<gui_ui_editor> editor;
};

TEST_F(HoverTip, ThePropertyPaneShowsAPropertysDescriptionBesideItsName)
{
    if (!ready())
        GTEST_SKIP() << "no software Vulkan device";
    ASSERT_TRUE(pointer->available());
    gui_window_mgr().remove_window(&screen, false);
    editor_on_screen scene;
    // Frames until the pane's layout holds still.
    gui_rect name;
    ASSERT_TRUE(turns_until([&] {
        const gui_rect now = scene.name_cell(gui_width);
        const bool settled = !gui_rect_is_empty(now) && now == name;
        name = now;
        return settled;
    }));

    // The pointer rests on the name of the fixed width.
    const int x = (name.left + name.right) / 2, y = (name.bottom + name.top) / 2;
    ASSERT_TRUE(move_to(x, y));
    ASSERT_TRUE(turns_until(&tip_shown));
    EXPECT_EQ(app_cursor().shown_tip_text, "override: fixed width");

    // The tip as the window shows it, from a frame that holds it.
    x11_damage_counter damage(native_window());
    s_now_usec += 100000;
    app_modal_turn();
    ASSERT_TRUE(tip_shown());
    device->wait_idle();
    ASSERT_GT(damage.reports_reaching(1), 0);
    const rgba_image picture = x11_window_picture(native_window());
    EXPECT_TRUE(golden_matches("GUI/property_description_tip", picture));

    // Beside the name: the box starts just above the pointer, within the
    // window, its arrow over the name cell, pointing down at the pointer in
    // the box's colour.
    gui_rect tip, anchor;
    gui_window_mgr().get_window_bounds(app_cursor().tip, tip);
    gui_window_mgr().get_window_bounds(app_cursor().tip_anchor, anchor);
    EXPECT_GT(tip.bottom, y) << "the tip covers the pointer";
    EXPECT_LE(tip.bottom, name.top + 8) << "the tip is far from the name";
    EXPECT_LE(tip.right, window_width);
    EXPECT_GE(anchor.left, name.left);
    EXPECT_LE(anchor.right, name.right);
    const gui_lavapipe::rgb box = gui_lavapipe::colour_of(51);
    EXPECT_TRUE(gui_lavapipe::near(gui_lavapipe::at(picture, (anchor.left + anchor.right) / 2, anchor.top - 1), box, 8))
        << "the arrow";
    EXPECT_FALSE(gui_lavapipe::near(gui_lavapipe::at(picture, anchor.left - 2, anchor.top - 1), box, 8))
        << "the name cell beside the arrow";
}

} // namespace
