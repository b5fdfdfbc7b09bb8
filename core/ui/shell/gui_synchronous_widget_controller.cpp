#include "core/ui/shell/gui_synchronous_widget_controller.h"

#include "core/CLI/session/CLI_interface.h"
#include "core/GUI/gui_defer.h"
#include "core/GUI/gui_frame.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/ui/app_ui_state.h"
#include "core/ui/skyloom_window.h"
#include "core/ui/shell/app_alert.h"
#include "core/ui/window_mgr.h"

namespace {

// The main window, when the caller is inside its frame: a modal frame opens
// the main window's frame itself, so the caller's must be closed first.
skyloom_window* open_main_window_frame()
{
    gfx_logical_device* device = gfx_get_current_device();
    if (!device || !device->get_current_command_buffer())
        return nullptr;
    skyloom_window* main_window = wmgr_main_window();
    // Only the main window's own frame is closed and later reopened; a
    // command buffer of other work is left alone.
    return main_window && wmgr_window_being_drawn() == main_window ? main_window : nullptr;
}

} // namespace

void gui_synchronous_widget_controller::run_modal()
{
    if (is_done())
        return;
    skyloom_window* interrupted = open_main_window_frame();
    if (interrupted)
        skyloom_window::end_frame(interrupted);

    const int saved_state = app_shell_ui().app_state;
    gui_widget_controller* saved_root = gui_get_root_controller();
    gui_set_root_controller(this, gui_root_mode_main_window);
    while (!is_done()) {
        app_modal_loop_frame(1);
        // The main-loop turn leaves the command interface alone in a modal frame.
        if (CLI_allowed())
            CLI_per_frame();
        gui_run_deferred_calls();
    }
    app_end_modal(saved_state, saved_root);

    if (interrupted)
        skyloom_window::begin_frame(interrupted);
}
