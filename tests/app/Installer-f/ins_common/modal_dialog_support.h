#pragma once
// Answers the installer's synchronous dialogs as a user would: a deferred
// call, run by the dialog's own modal loop after its first frame has laid it
// out, presses buttons through the toolkit's mouse entry points. The dialog
// runs over the shell's main window on the recording graphics device.
// Test thread only.
#include "core/GUI/gui_basic_button.h"
#include "core/GUI/gui_defer.h"
#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_mouse.h"
#include "core/GUI/gui_widget.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/thread/UTL_runloop.h"
#include "core/ui/app_ui_state.h"
#include "core/ui/wmgr_fixture.h"

#include "app/Installer-f/ins_common/no_skin_images.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace modal_test {

// The button of the current root whose label is `label`, or null.
inline gui_basic_button* find_button(gui_widget* widget, const std::string& label)
{
    if (!widget)
        return nullptr;
    if (auto* button = dynamic_cast<gui_basic_button*>(widget); button && button->get_text() == label)
        return button;
    for (gui_widget* child : widget->children())
        if (gui_basic_button* found = find_button(child, label))
            return found;
    return nullptr;
}

inline gui_basic_button* root_button(const std::string& label)
{
    gui_widget_controller* root = gui_get_root_controller();
    return root ? find_button(root->root_widget(), label) : nullptr;
}

// A press and release in the middle of the button's hit rectangle, through the toolkit.
inline void click(gui_basic_button* button)
{
    const gui_rect r = button->get_hit_rect();
    app_mouse_event event;
    event.x = static_cast<float>(r.left + r.right) / 2.0f;
    event.y = static_cast<float>(r.bottom + r.top) / 2.0f;
    gui_mouse_down(event, 1);
    gui_mouse_up(event);
}

// The next modal dialog, once laid out: `before` sees its buttons, then the
// buttons named are clicked in order. A label that is not found fails the test.
inline void answer_next_dialog(std::vector<std::string> labels, std::function<void()> before = {})
{
    new gui_deferred_call([labels = std::move(labels), before = std::move(before)] {
        if (before)
            before();
        for (const std::string& label : labels) {
            gui_basic_button* button = root_button(label);
            if (!button) {
                ADD_FAILURE() << "no button \"" << label << "\" on the dialog";
                return;
            }
            click(button);
        }
    });
}


// A main window made on the recording device (then no longer current, so
// that nothing is drawn) and a run loop for the modal turns; the command
// line is put back afterwards.
class dialog_test : public wmgr_test {
protected:
    void SetUp() override
    {
        wmgr_test::SetUp();
        saved_ui = app_shell_ui();
        if (!UTL_runloop_is_ready()) {
            UTL_runloop_init();
            made_runloop = true;
        }
        app_shell_ui().app_state = app_state_running;
        // The sheets of the dialogs' buttons and check box: a button is hit
        // only within its image.
        skin.add("button_minor.png", 120, 160);
        skin.add("button_tertiary.png", 120, 160);
        skin.add("dg_checkbox.png", 24, 144);
        main_window = window(1200, 800);
        desktop.set_root_widget(new gui_widget(nullptr, 0));
        gui_set_root_controller(&desktop, gui_root_mode_desktop);
        // Laid out, never drawn: with no device current the image cache
        // makes no textures and the modal frames open no pass.
        wmgr_test_device().clear_current();
    }
    void TearDown() override
    {
        gui_set_root_controller(nullptr, gui_root_mode_desktop);
        gui_run_deferred_calls();
        while (UTL_runloop_size() > 0)
            UTL_runloop_run_one();
        if (made_runloop)
            UTL_runloop_shutdown();
        app_shell_ui() = saved_ui;
        wmgr_test_device().make_current();
        wmgr_test::TearDown();
    }

    test_skin_images skin;
    // The root under the dialogs, as the floating window manager is in the program.
    gui_layout_widget_controller desktop{"desktop"};
    app_ui_state saved_ui;
    skyloom_window* main_window = nullptr;
    bool made_runloop = false;
};

} // namespace modal_test
