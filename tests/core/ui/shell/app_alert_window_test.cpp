// The shell's drawn dialogs in the program's main window, with a user at an
// X server of the test's own: the alert box and the language picker run
// their modal loops on the main thread, each frame presented into the window
// on Mesa's software driver and read back from the server, while the
// server's keyboard and pointer (XTest) answer them as a user does.
#include "core/GUI/UTL_alert_wc.h"
#include "core/GUI/gui_basic_button.h"
#include "core/GUI/gui_lavapipe_fixture.h"
#include "core/debug/UTL_alert.h"
#include "core/gfx/gfx_fatal.h"
#include "core/thread/UTL_main_thread.h"
#include "core/thread/exce_class.h"
#include "core/types/UTL_time.h"
#include "core/ui/app_ui_state.h"
#include "core/ui/shell/app_alert.h"
#include "core/utils/UTL_cmdline.h"
#include "core/utils/UTL_language.h"
#include "core/utils/UTL_translation.h"
#include "recording_root.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using gui_lavapipe::colour_of;
using gui_lavapipe::near;
using gui_lavapipe::rgb;

constexpr int width = 800;
const std::string title = "The download stopped.", text2 = "The server closed the connection.",
                  text3 = "Try again later.", link = "https://example.invalid/help";
constexpr int height = 600;
constexpr std::uint32_t keysym_return = 0xff0d;
// A dialog that is never answered ends the test's wait after this long. Its
// frames follow each other without a pause, while the server's keys and
// clicks reach the window in their own time, which a loaded machine may make
// long: a count of frames would not do.
constexpr std::chrono::seconds answer_limit{30};

void walk(gui_widget* widget, const std::function<void(gui_widget*)>& visit)
{
    visit(widget);
    for (gui_widget* child : widget->children())
        walk(child, visit);
}

// The texts of the widgets a user sees: shown and not empty on the screen.
std::vector<std::string> visible_texts(gui_widget* root)
{
    std::vector<std::string> texts;
    walk(root, [&](gui_widget* w) {
        gui_rect shown;
        if (w->get_visible_rect(shown) && shown.right > shown.left && shown.top > shown.bottom)
            if (std::string text = w->get_text(); !text.empty())
                texts.push_back(text);
    });
    return texts;
}

bool holds(const std::vector<std::string>& texts, const std::string& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// A run with a user at the display and no automation option, on the
// recorded main thread, after start-up made the dialogs.
class DialogsInTheMainWindow : public gui_lavapipe::toolkit_in_real_window {
protected:
    DialogsInTheMainWindow() : toolkit_in_real_window(width, height) {}

    static void SetUpTestSuite() { set_up_window_suite(width, height); }

    void warm_up(OGL_draw_context&) override
    {
        unsigned char done = 0;
        UTL_alert_wc alert(&done);
        alert.set_texts(UTL_alert_make_record(title, text2, text3, link, 3, "", 0));
        draw_as_root(alert);
        UTL_language_wc picker(&done);
        draw_as_root(picker);
    }

    void SetUp() override
    {
        toolkit_in_real_window::SetUp();
        if (IsSkipped() || !ready())
            return;
        saved_ui = app_shell_ui();
        saved_options = UTL_cmdline.options;
        saved_language = lang_selected_index;
        UTL_cmdline.options.clear();
        unsetenv("SKYLOOM_NONINTERACTIVE");
        UTL_register_main_thread();
        gfx_mark_usable();
        // The modal loops' main-loop turns read the program clock.
        UTL_set_clock_source([]() -> std::uint64_t { return 1000000000; });
        app_create_dialogs();
        app_shell_ui().dialogs_ready = true;
        app_shell_ui().app_state = app_state_running;
        gui_set_root_controller(&previous, gui_root_mode_desktop);
        keyboard = std::make_unique<x11_xtest_sender>();
    }
    void TearDown() override
    {
        if (ready() && !IsSkipped()) {
            app_alert_state& state = app_alert_shell_state();
            if (watcher.parent_controller())
                watcher.parent_controller()->child_removed(&watcher);
            gui_set_root_controller(nullptr, gui_root_mode_desktop);
            delete state.alert_box;
            delete state.language_picker;
            state.alert_box = nullptr;
            state.language_picker = nullptr;
            UTL_set_clock_source(nullptr);
            UTL_unregister_main_thread();
            exce_queues_close();
            app_shell_ui() = saved_ui;
            UTL_cmdline.options = saved_options;
            lang_selected_index = saved_language;
            setenv("SKYLOOM_NONINTERACTIVE", "1", 1);
            gfx_mark_unusable();
        }
        toolkit_in_real_window::TearDown();
    }

    // Runs `act` at each frame of the dialog's modal loop (where a user
    // acts), through a child controller that updates with it. A fatal failure
    // in `act` ends the dialog: nothing would answer it then.
    void watch(gui_widget_controller* dialog, std::function<void(int frame)> act)
    {
        const auto deadline = std::chrono::steady_clock::now() + answer_limit;
        watcher.on_update = [act = std::move(act), deadline](int frame) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the dialog was never answered";
                app_alert_shell_state().dismissed = 1;
                return;
            }
            act(frame);
            if (testing::Test::HasFatalFailure())
                app_alert_shell_state().dismissed = 1;
        };
        dialog->add_child_controller(&watcher, true, nullptr);
    }

    // A press and release of the server's left button at a point of the UI.
    bool click(const gui_rect& r)
    {
        const int x = (r.left + r.right) / 2, y = (r.bottom + r.top) / 2;
        return keyboard->move_pointer(screen_x(static_cast<float>(x)), screen_y(static_cast<float>(y))) && keyboard->button(1, true) &&
               keyboard->button(1, false);
    }

    recording_root previous{"previous", nullptr};
    recording_root watcher{"watcher", nullptr};
    std::unique_ptr<x11_xtest_sender> keyboard;
    app_ui_state saved_ui;
    std::map<std::string, std::string> saved_options;
    int saved_language = 0;
};

TEST_F(DialogsInTheMainWindow, AnAlertIsDrawnOverTheBackdropAndTheServersReturnEndsIt)
{
    if (!ready())
        GTEST_SKIP() << "no software Vulkan device";
    ASSERT_TRUE(keyboard->available());
    ASSERT_TRUE(keyboard->focus(native_window()));
    UTL_alert_wc* box = app_alert_shell_state().alert_box;
    x11_damage_counter damage(native_window());
    rgba_image picture;
    std::vector<std::string> texts;
    gui_widget_controller* root_while_up = nullptr;
    int return_sent_in = 0;
    watch(box, [&](int frame) {
        // Two frames have reached the server: the box as the user sees it.
        if (frame < 3 || return_sent_in)
            return;
        EXPECT_GE(damage.reports_reaching(2), 2) << "the first two frames reached the server";
        picture = x11_window_picture(native_window());
        texts = visible_texts(box->root_widget());
        root_while_up = gui_get_root_controller();
        EXPECT_TRUE(keyboard->key(keysym_return, true));
        EXPECT_TRUE(keyboard->key(keysym_return, false));
        return_sent_in = frame;
    });

    UTL_alert(title, text2, text3, link, 3, "alert_window_test.cpp", 1);

    EXPECT_EQ(root_while_up, box);
    EXPECT_GT(return_sent_in, 0);
    EXPECT_EQ(gui_get_root_controller(), &previous) << "the previous root is the root again";
    EXPECT_EQ(app_shell_ui().app_state, app_state_running);
    EXPECT_EQ(app_alert_shell_state().in_alert, 0);
    ASSERT_EQ(picture.width, width);
    ASSERT_EQ(picture.height, height);
    EXPECT_TRUE(png_write_rgba(golden_output_folder() + "alert.png", picture));

    // The middle row: the backdrop, the panel from 15 % to 85 % of the width.
    const int row = height / 2;
    auto pixel = [&](int x) { return gui_lavapipe::at(picture, x, row); };
    const rgb panel = colour_of(33), backdrop = colour_of(30);
    int first = -1, last = -1;
    for (int x = 0; x < width; ++x)
        if (near(pixel(x), panel)) {
            if (first < 0)
                first = x;
            last = x;
        }
    EXPECT_NEAR(first, 0.15 * width, 3) << "the panel's left edge";
    EXPECT_NEAR(last + 1, 0.85 * width, 3) << "the panel's right edge";
    for (int x : {0, first - 4, last + 4, width - 1})
        EXPECT_TRUE(near(pixel(x), backdrop)) << "the backdrop at " << x;

    for (const std::string& text : {title, text2, text3, translate_text("BE ADVISED"), translate_text("Learn More"),
                                    translate_text("Understood")})
        EXPECT_TRUE(holds(texts, text)) << text;

    // In a "--script" run the same call is printed behind the log's
    // prefix, and nothing is drawn: the window receives no frame.
    UTL_cmdline.options["--script"] = "s.txt";
    watcher.updates = 0;
    const int reports_before = damage.reports();
    testing::internal::CaptureStdout();
    UTL_alert(title, text2, text3, link, 3, "alert_window_test.cpp", 1);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string dashes = "E/SYS: +" + std::string(79, '-') + "\n";
    EXPECT_NE(out.find(dashes + "E/SYS: | The download stopped.\nE/SYS: | The server closed the connection.\n"
                                 "E/SYS: | Try again later.\nE/SYS: | https://example.invalid/help\n"
                                 "E/SYS: | alert_window_test.cpp:1\n" +
                       dashes),
              std::string::npos)
        << out;
    EXPECT_EQ(watcher.updates, 0);
    device->wait_idle();
    EXPECT_EQ(damage.reports(), reports_before) << "a frame was presented";
    EXPECT_EQ(gui_get_root_controller(), &previous);
}

TEST_F(DialogsInTheMainWindow, ThePickerShowsElevenLanguagesInTwoColumnsAndTheServersClicksPickAndConfirm)
{
    if (!ready())
        GTEST_SKIP() << "no software Vulkan device";
    ASSERT_TRUE(keyboard->available());
    UTL_language_wc* picker = app_alert_shell_state().language_picker;
    lang_selected_index = 0;
    x11_damage_counter damage(native_window());
    constexpr int chosen = 7;
    rgba_image picture;
    std::vector<gui_radio_button*> radios;
    gui_basic_button* set_language = nullptr;
    int picked_in = 0, stored_while_up = -1, confirmed_in = 0;
    watch(picker, [&](int frame) {
        if (frame == 3) {
            EXPECT_GE(damage.reports_reaching(2), 2) << "the first two frames reached the server";
            picture = x11_window_picture(native_window());
            walk(picker->root_widget(), [&](gui_widget* w) {
                if (auto* radio = dynamic_cast<gui_radio_button*>(w))
                    radios.push_back(radio);
                else if (auto* button = dynamic_cast<gui_basic_button*>(w);
                         button && button->get_text() == translate_text("Set Language"))
                    set_language = button;
            });
            ASSERT_EQ(radios.size(), static_cast<std::size_t>(lang_count));
            ASSERT_NE(set_language, nullptr);
            for (gui_radio_button* radio : radios) {
                if (radio->id() == chosen) {
                    EXPECT_TRUE(click(radio->rect()));
                }
            }
            picked_in = frame;
        } else if (picked_in && !confirmed_in && lang_selected_index == chosen) {
            // Stored at once, while the picker is still up.
            stored_while_up = gui_get_root_controller() == picker ? lang_selected_index : -1;
            EXPECT_TRUE(click(set_language->rect()));
            confirmed_in = frame;
        }
    });

    app_shell_ui().app_state = app_state_starting;
    app_pick_language();

    EXPECT_GT(picked_in, 0);
    EXPECT_EQ(stored_while_up, chosen);
    EXPECT_GT(confirmed_in, picked_in);
    EXPECT_EQ(lang_selected_index, chosen);
    EXPECT_EQ(gui_get_root_controller(), &previous);
    EXPECT_EQ(app_shell_ui().app_state, app_state_starting);
    ASSERT_EQ(picture.width, width);
    EXPECT_TRUE(png_write_rgba(golden_output_folder() + "language_picker.png", picture));

    // Labelled by the languages' menu texts; six share one left edge, five another to the right.
    std::map<int, int> lefts;
    std::set<int> languages;
    for (gui_radio_button* radio : radios) {
        EXPECT_EQ(radio->get_text(), lang_menu_text(radio->id())) << radio->id();
        languages.insert(radio->id());
        ++lefts[radio->rect().left];
    }
    EXPECT_EQ(languages.size(), static_cast<std::size_t>(lang_count)) << "one button a language";
    ASSERT_EQ(lefts.size(), 2u);
    EXPECT_EQ(lefts.begin()->second, 6);
    EXPECT_EQ(lefts.rbegin()->second, 5);
}

} // namespace
