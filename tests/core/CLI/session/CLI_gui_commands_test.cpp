// The toolkit's "gui" commands as a command client meets them: lines queued
// on a session and run by the command interface's poll, with real frames of
// the widget toolkit between them. The tree goes to the process's standard
// output, never to the client's pipe, and an address that names no live
// widget opens nothing.
#include "core/CLI/session/CLI_session.h"

#include "core/CLI/cli_recording_pipe.h"
#include "core/CLI/session/cli_session_fixture.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_ui_editor.h"
#include "core/GUI/gui_widget.h"
#include "core/ui/window_mgr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

namespace {

class screen_controller : public gui_layout_widget_controller {
public:
    screen_controller() : gui_layout_widget_controller("main screen") {}
};

class GuiCommands : public cli_session_fixture {
protected:
    void SetUp() override
    {
        cli_session_fixture::SetUp();
        CLI_init();
        session.emplace(&pipe);
        desktop = wmgr_create_offscreen_target(400, 300, "test desktop");
        gui_set_root_controller(&windows, gui_root_mode_desktop);
        auto* content = new gui_widget(nullptr, 0);
        content->set_rect({20, 20, 220, 220});
        button = new gui_widget(content, 0);
        button->set_rect({40, 40, 100, 60});
        screen.set_root_widget(content);
        windows.add_window(&screen, 1, 0, true);
        frame();
    }
    void TearDown() override
    {
        for (gui_floating_window_controller* w : std::vector<gui_floating_window_controller*>(
                     windows.desktop()->windows().begin(), windows.desktop()->windows().end()))
            windows.remove_window(w->wrapped(), w->wrapped() != &screen);
        frame();
        frame();
        gui_set_root_controller(nullptr, gui_root_mode_desktop);
        wmgr_destroy_offscreen_target(desktop);
        session.reset();
        cli_session_fixture::TearDown();
    }

    // One frame of the program: the command interface's poll, then the
    // toolkit's layout and update; answers what went to standard output.
    std::string frame()
    {
        testing::internal::CaptureStdout();
        CLI_per_frame();
        gui_layout_frame({0, 0, 400, 300});
        gui_frame_update();
        return testing::internal::GetCapturedStdout();
    }
    std::string run(const std::string& line)
    {
        EXPECT_TRUE(session->queue_line(line, nullptr, 0)) << line;
        return frame();
    }
    int editors()
    {
        int count = 0;
        for (gui_floating_window_controller* w : windows.desktop()->windows())
            count += w->title() == "GUI editor" ? 1 : 0;
        return count;
    }
    static std::string address_of(const void* p)
    {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%p", p);
        return buffer;
    }

    cli_recording_pipe pipe;
    std::optional<CLI_session> session;
    gui_floating_window_mgr& windows = gui_window_mgr();
    wmgr_offscreen_target* desktop = nullptr;
    screen_controller screen;
    gui_widget* button = nullptr;
};

TEST_F(GuiCommands, TheTreeGoesToStandardOutputAndABadAddressOpensNothing)
{
    const std::string tree = run("gui show hierarchy");
    ASSERT_EQ(tree.rfind("Widget ", 0), 0u) << tree;
    EXPECT_NE(tree.find("(" + address_of(windows.desktop()) + ";"), std::string::npos) << "from the desktop";
    EXPECT_NE(tree.find("(" + address_of(screen.root_widget()) + ";"), std::string::npos) << "to the screen";
    EXPECT_NE(tree.find("(" + address_of(button) + ";"), std::string::npos);
    EXPECT_EQ(pipe.take().find("Widget "), std::string::npos) << "the client gets none of it";

    EXPECT_EQ(run("gui widget edit 0x1"), "");
    frame();
    EXPECT_EQ(editors(), 0);
    EXPECT_EQ(pipe.take().find("Widget "), std::string::npos);

    const std::string again = run("gui show hierarchy");
    EXPECT_EQ(again.rfind("Widget ", 0), 0u) << "the program lives on and prints again";

    // An address the tree printed opens one editor on that widget.
    run("gui widget edit " + address_of(button));
    frame();
    ASSERT_EQ(editors(), 1);
    gui_widget_controller* editor = nullptr;
    for (gui_floating_window_controller* w : windows.desktop()->windows())
        if (w->title() == "GUI editor")
            editor = w->wrapped();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(static_cast<gui_ui_editor*>(editor)->inspected_root(), button);
}

} // namespace
