// The loading screen's texts and values, as the shell's start-up progress
// feeds it (laid out, not drawn; the drawn frame is checked on the software
// driver by the application's tests).
#include "app/Installer-f/ins_common/ui_screen_loading.h"

#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_text.h"

#include "app/Installer-f/ins_common/no_skin_images.h"
#include "core/GUI/gui_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

class LoadingScreen : public gui_test::toolkit_test {
protected:
    static std::string text_of(gui_widget_controller& c, int id)
    {
        // A text that get_text cannot return tells an id it leaves untouched apart from one whose
        // text is empty.
        std::string out = "untouched";
        c.get_text(id, out);
        return out;
    }
    // The texts the screen's text widgets show, top to bottom.
    static std::vector<std::string> shown_texts(gui_widget* root)
    {
        std::vector<std::string> out;
        std::function<void(gui_widget*)> walk = [&](gui_widget* w) {
            // Collects the text widgets' texts in tree order, each parent before its children.
            if (auto* text = dynamic_cast<gui_text*>(w))
                out.push_back(text->get_text());
            for (gui_widget* child : w->children())
                walk(child);
        };
        walk(root);
        return out;
    }
    no_skin_images skin;
};

TEST_F(LoadingScreen, ShowsTheNameTheProgressLineAndTheBarButNotTheMessagesOrTips)
{
    ui_screen_loading screen;
    // The screen is the root in main-window mode, laid out in the 800 by 700 frame.
    gui_set_root_controller(&screen, gui_root_mode_main_window);
    frame({0, 0, 800, 700});
    EXPECT_EQ(screen.debug_name(), "Loading screen");
    ASSERT_NE(screen.find_widget(ui_loading_layers_id), nullptr);
    EXPECT_EQ(text_of(screen, ui_loading_name_id), "Skyloom Installer 5.2.1-r1");
    EXPECT_EQ(shown_texts(screen.root_widget()), (std::vector<std::string>{"Skyloom Installer 5.2.1-r1", ""}))
        << "an empty progress line before the first report";
    EXPECT_EQ(screen.fraction(), 0.0f);

    // The message and tip ids 15 to 18 answer with empty text, while 14 and 19 are left untouched.
    for (int id = 15; id <= 18; ++id)
        EXPECT_EQ(text_of(screen, id), "") << id;
    EXPECT_EQ(text_of(screen, 14), "untouched");
    EXPECT_EQ(text_of(screen, 19), "untouched");

    // The lines can be read back through ids 15 and 16, yet the frame below shows neither them nor
    // the tips.
    screen.set_message_lines({"first", "second"});
    screen.set_tip({"a", "b", "c", "d"});
    EXPECT_EQ(text_of(screen, 15), "first");
    EXPECT_EQ(text_of(screen, 16), "second");
    EXPECT_EQ(text_of(screen, 17), "");
    screen.set_progress("Will initialize plugins.", 0.02f);
    // A new frame lays out the progress text that has just been set.
    frame({0, 0, 800, 700});
    EXPECT_EQ(shown_texts(screen.root_widget()),
              (std::vector<std::string>{"Skyloom Installer 5.2.1-r1", "Will initialize plugins."}))
        << "message lines and tips are not shown";
    EXPECT_FLOAT_EQ(screen.fraction(), 0.02f);
    // The root is cleared before the screen goes out of scope.
    gui_set_root_controller(nullptr, gui_root_mode_desktop);
}

} // namespace
