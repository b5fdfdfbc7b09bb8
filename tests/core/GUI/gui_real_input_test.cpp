// The toolkit in a real window of its own X server, driven through the
// server's pointer and keyboard (XTest): the window's events pass the
// platform layer, the key translation and the key bindings as a user's do.
#include "core/GUI/gui_edit_text.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_ui_editor.h"
#include "core/GUI/gui_hooks.h"
#include "core/GUI/gui_mouse.h"
#include "core/GUI/gui_row_col.h"
#include "core/GUI/gui_text_style.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/platform/platform_events.h"
#include "core/platform/platform_x11_window.h"
#include "core/ui/app_ui_services.h"
#include "core/ui/key_binding_table.h"
#include "core/ui/key_translation.h"
#include "core/ui/skyloom_window.h"
#include "core/ui/window_mgr.h"
#include "core/ui/wmgr_fixture.h"
#include "support/hook_fills.h"
#include "support/step_until.h"
#include "support/x11_damage.h"
#include "support/x11_keys.h"
#include "support/x11_real_input.h"
#include "support/x11_selection.h"

#include "gui_real_windows.h"
#include "gui_test_support.h"
#include "gui_text_fixtures.h"
#include "test_skin_images.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace {

using gui_test::log_lines;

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

class layout_press_recorder : public gui_layout_widget_controller {
public:
    explicit layout_press_recorder(log_lines* log) : gui_layout_widget_controller("screen"), log(log) {}
    void widget_pressed(int id) override { log->push_back("widget_pressed " + std::to_string(id)); }
    void widget_released(int id) override { log->push_back("widget_released " + std::to_string(id)); }
    log_lines* log;
};

constexpr std::uint32_t keysym_tab = 0xff09, keysym_shift = 0xffe1;
constexpr int id_a = 1, id_b = 2;

class RealInput : public on_private_display<testing::Test> {
protected:
    void SetUp() override
    {
        on_private_display::SetUp();
        if (IsSkipped())
            return;
        gui_test::real_windows();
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

    // Takes the window's events until the condition holds; false when it
    // still fails after twenty seconds. Each XTest call ends with a round
    // trip, but the events it made still travel from the server (a process of
    // its own) to the window's connection, which a loaded machine may take a
    // while to let happen; other events may come first, and each pump returns
    // on any of them.
    bool pump_until(const std::function<bool()>& done)
    {
        return step_until(std::chrono::seconds(20), done, [] { platform::pump_events(1); });
    }
    bool logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }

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
    layout_press_recorder screen(&log);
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

// Two one-line boxes in a real window, typed into through the server.
class RealTyping : public RealInput {
protected:
    void SetUp() override
    {
        RealInput::SetUp();
        if (IsSkipped())
            return;
        window = wmgr_create_window(wmgr_mode_window, wmgr_usage_normal_visuals, {100, 100, 500, 400}, 0, 0, 0, 0, 0,
                                    0, 0, false, "real typing");
        ASSERT_NE(window, nullptr);
        window->get_ui_bounds(bounds);
        top = new gui_test::widget("top", nullptr);
        screen.set_root_widget(top);
        box_a = make_box(&text_a, 30);
        box_b = make_box(&text_b, 130);
        gui_set_root_controller(&screen, gui_root_mode_main_window);
        gui_layout_frame(bounds);
        gui_frame_update();
        sender = std::make_unique<x11_xtest_sender>();
        ASSERT_TRUE(sender->available());
        ASSERT_TRUE(sender->focus(static_cast<std::uint32_t>(window->platform_window()->get_native_handle())));
    }

    // A box 200 x 30 whose top is `below` pixels under the window's top edge.
    gui_edit_text* make_box(gui_text_test::logging_text_provider* provider, int below)
    {
        auto* box = new gui_edit_text(1, provider, &font, top, false, gui_edit_text::one_line, 100, 2,
                                      "fill_box_text.png", UTL_postcard());
        box->set_rect({bounds.left + 50, bounds.top - below - 30, bounds.left + 250, bounds.top - below});
        return box;
    }
    // Presses and releases the left button over the middle of the box.
    void click(gui_edit_text* box)
    {
        const gui_rect& r = box->rect();
        ASSERT_TRUE(sender->move_pointer(100 + (r.left + r.right) / 2 - bounds.left,
                                         100 + bounds.top - (r.bottom + r.top) / 2));
        ASSERT_TRUE(sender->button(1, true));
        ASSERT_TRUE(sender->button(1, false));
        ASSERT_TRUE(pump_until([&] { return box->has_focus(); }));
    }
    void key(std::uint32_t keysym, bool control = false)
    {
        if (control) {
            ASSERT_TRUE(sender->key(keysym_control, true));
        }
        ASSERT_TRUE(sender->key(keysym, true));
        ASSERT_TRUE(sender->key(keysym, false));
        if (control) {
            ASSERT_TRUE(sender->key(keysym_control, false));
        }
        ASSERT_TRUE(sender->sync());
    }

    static constexpr std::uint32_t keysym_control = 0xffe3, keysym_return = 0xff0d, keysym_backspace = 0xff08;

    skyloom_window* window = nullptr;
    wmgr_ui_rect bounds;
    OGL_font& font = *gui_get_font(5);
    gui_text_test::logging_text_provider text_a, text_b;
    gui_test::controller screen{"screen", nullptr};
    gui_test::widget* top = nullptr;
    gui_edit_text* box_a = nullptr;
    gui_edit_text* box_b = nullptr;
    std::unique_ptr<x11_xtest_sender> sender;
};

TEST_F(RealTyping, TypedTextIsCopiedAndPastedBetweenBoxes)
{
    ASSERT_NO_FATAL_FAILURE(click(box_a));
    for (std::uint32_t c : {'a', 'b', 'c'})
        ASSERT_NO_FATAL_FAILURE(key(c));
    EXPECT_TRUE(pump_until([&] { return box_a->get_text() == "abc"; }));
    ASSERT_NO_FATAL_FAILURE(key('a', true));
    ASSERT_NO_FATAL_FAILURE(key('c', true));
    EXPECT_TRUE(pump_until([&] { return x11_read_selection("UTF8_STRING", std::chrono::milliseconds(200)) == "abc"; }));
    ASSERT_NO_FATAL_FAILURE(click(box_b));
    EXPECT_EQ(text_a.log, (gui_test::log_lines{"set abc"})) << "committed once, when the focus left";
    ASSERT_NO_FATAL_FAILURE(key('v', true));
    ASSERT_NO_FATAL_FAILURE(key(keysym_return));
    EXPECT_TRUE(pump_until([&] { return !text_b.log.empty(); }));
    EXPECT_EQ(text_b.text, "abc");
    EXPECT_FALSE(box_b->has_focus()) << "Enter releases a one-line box";
    EXPECT_EQ(text_a.text, "abc");
    EXPECT_EQ(x11_read_selection("UTF8_STRING"), "abc");
}

TEST_F(RealTyping, PastesWhatOtherClientsOfferAndTypesOnlyAscii)
{
    const std::string privet = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82,\n\xD0\xBC\xD0\xB8\xD1\x80";
    {
        x11_selection_owner owner(privet, {"UTF8_STRING"});
        ASSERT_TRUE(owner.owning());
        ASSERT_NO_FATAL_FAILURE(click(box_a));
        ASSERT_NO_FATAL_FAILURE(key('v', true));
        ASSERT_NO_FATAL_FAILURE(key(keysym_backspace));
        ASSERT_NO_FATAL_FAILURE(key(keysym_return));
        EXPECT_TRUE(pump_until([&] { return !text_a.log.empty(); }));
        EXPECT_EQ(text_a.text, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8");
    }
    {
        // Latin-1 bytes from an owner that offers only STRING.
        x11_selection_owner owner("caf\xE9", {"STRING"});
        ASSERT_TRUE(owner.owning());
        text_a.log.clear();
        ASSERT_NO_FATAL_FAILURE(click(box_a));
        ASSERT_NO_FATAL_FAILURE(key('a', true));
        ASSERT_NO_FATAL_FAILURE(key('v', true));
        ASSERT_NO_FATAL_FAILURE(key(keysym_return));
        EXPECT_TRUE(pump_until([&] { return !text_a.log.empty(); }));
        EXPECT_EQ(text_a.text, "caf\xC3\xA9");
    }

    // A key that the keyboard maps to a Cyrillic letter types nothing; the
    // key after it still arrives.
    platform::x11_client client;
    ASSERT_TRUE(client.is_open());
    xcb_connection_t* c = client.conn();
    const xcb_setup_t* setup = xcb_get_setup(c);
    platform::x11_keyboard_map current(c);
    xcb_keycode_t spare = 0;
    for (int code = setup->max_keycode; code >= setup->min_keycode && !spare; --code)
        if (current.column(static_cast<xcb_keycode_t>(code), 0) == 0 &&
            current.column(static_cast<xcb_keycode_t>(code), 1) == 0)
            spare = static_cast<xcb_keycode_t>(code);
    ASSERT_NE(spare, 0) << "no free key to map";
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> mapping(
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, spare, 1), nullptr), &std::free);
    ASSERT_TRUE(mapping);
    constexpr std::uint32_t cyrillic_zhe = 0x6d6;
    std::vector<xcb_keysym_t> keysyms(mapping->keysyms_per_keycode, 0);
    keysyms[0] = keysyms[1] = cyrillic_zhe;
    xcb_change_keyboard_mapping(c, 1, spare, mapping->keysyms_per_keycode, keysyms.data());
    xcb_flush(c);
    sender = std::make_unique<x11_xtest_sender>();
    ASSERT_TRUE(sender->available());

    text_a.log.clear();
    ASSERT_NO_FATAL_FAILURE(click(box_a));
    ASSERT_NO_FATAL_FAILURE(key(0xff57)); // End
    ASSERT_NO_FATAL_FAILURE(key(cyrillic_zhe));
    ASSERT_NO_FATAL_FAILURE(key('x'));
    ASSERT_NO_FATAL_FAILURE(key(keysym_return));
    EXPECT_TRUE(pump_until([&] { return !text_a.log.empty(); }));
    EXPECT_EQ(text_a.text, "caf\xC3\xA9x");
}

// "gui pick window" and a click through the server on the program's window:
// the GUI editor opens as a top-level X window of its own on that window's
// content, and the window system's close takes it and its overlay away.
TEST_F(RealInput, PickingAWindowOpensTheGuiEditorAsATopLevelWindowThatTheWindowSystemCloses)
{
    // The editor's buttons and check boxes need no textures here.
    test_skin_images images;
    skyloom_window* window = wmgr_create_window(wmgr_mode_window, wmgr_usage_normal_visuals, {50, 50, 1050, 750}, 0,
                                                0, 0, 0, 0, 0, 0, false, "main");
    ASSERT_NE(window, nullptr);
    wmgr_ui_rect bounds;
    window->get_ui_bounds(bounds);
    gui_floating_window_mgr& windows = gui_window_mgr();
    gui_set_root_controller(&windows, gui_root_mode_desktop);
    layout_press_recorder screen(&log);
    auto* content = new target("content", nullptr, &log, id_a);
    screen.set_root_widget(content);
    windows.add_window(&screen, 1, 0, true);
    windows.set_window_bounds(&screen, {bounds.left + 100, bounds.bottom + 100, bounds.left + 400,
                                        bounds.bottom + 300});
    auto frame = [&] {
        gui_layout_frame(bounds);
        gui_frame_update();
    };
    frame();
    auto editor = [&]() -> gui_ui_editor* {
        for (gui_floating_window_controller* w : windows.desktop()->windows())
            if (auto* e = dynamic_cast<gui_ui_editor*>(w->wrapped()))
                return e;
        return nullptr;
    };
    auto layer_6 = [&] {
        int count = 0;
        for (gui_floating_window_controller* w : windows.desktop()->windows())
            count += w->layer() == 6 ? 1 : 0;
        return count;
    };
    const std::vector<std::uint32_t> before = x11_windows_of_process(static_cast<int>(getpid()));

    gui_pick_window_command({"gui", "pick", "window"});
    frame();
    ASSERT_EQ(layer_6(), 1) << "the click catcher";
    x11_xtest_sender sender;
    ASSERT_TRUE(sender.available());
    ASSERT_TRUE(sender.focus(static_cast<std::uint32_t>(window->platform_window()->get_native_handle())));
    // The point 200 units right of and above the main window's bottom left
    // corner, on the screen (y grows downwards there).
    ASSERT_TRUE(sender.move_pointer(50 + 200, 50 + (bounds.top - bounds.bottom) - 200));
    ASSERT_TRUE(sender.button(1, true));
    ASSERT_TRUE(sender.button(1, false));
    ASSERT_TRUE(pump_until([&] {
        gui_frame_update();
        return editor() != nullptr;
    }));
    frame();
    EXPECT_FALSE(logged("content down")) << "the click went to the catcher, not the screen";
    gui_ui_editor* opened = editor();
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->inspected_root(), content);
    ASSERT_FALSE(opened->hierarchy()->model().rows().empty());
    EXPECT_EQ(opened->hierarchy()->model().rows().back().item, content) << "the hierarchy shows the window's root";

    std::vector<std::uint32_t> after = x11_windows_of_process(static_cast<int>(getpid()));
    std::vector<std::uint32_t> added;
    for (std::uint32_t w : after)
        if (std::find(before.begin(), before.end(), w) == before.end())
            added.push_back(w);
    ASSERT_EQ(added.size(), 1u) << "one new top-level window";
    EXPECT_EQ(x11_window_title(added[0]), "GUI editor");
    EXPECT_EQ(layer_6(), 2) << "the editor and its overlay";

    ASSERT_TRUE(x11_key_sender().request_close(added[0]));
    EXPECT_TRUE(pump_until([&] {
        frame();
        return editor() == nullptr;
    }));
    frame();
    EXPECT_EQ(layer_6(), 0) << "the overlay went with the editor";
    windows.remove_window(&screen, false);
    frame();
}

} // namespace
