#pragma once
// Hooks that core/ui calls, for the cursor and hover tip of each frame and
// the main window's input. core/ui sits below the widget toolkit and the
// shell, above the drawing layer.
//
// - The widget toolkit's calls (cursor kinds, help texts, the hover tip's
//   controller, floating windows, mouse input) go up a layer: they stay
//   hooks, installed at start-up by the widget toolkit, typed by its
//   controller class, declared here only by name. The cursor images' names
//   and hot spots are typed hooks of their own (below the struct).
// - The hover tip's font is the toolkit's (its text style table picks it):
//   one typed hook hands it over, and core/ui measures with the font
//   directly. The frame timer writes the colour table directly; the window
//   manager and the platform's cursors are called directly.
// Every hook does nothing while it is not installed (a result is 0, false,
// empty or null), so that the step that calls it is left out; the program's
// hook test lists those deliberately absent until their subsystem lands. The
// shell's own hooks are in core/ui/shell/app_services.h.
// Main thread only: hooks are installed before start-up and called from the
// main thread.
#include "core/platform/UTL_hook.h"

#include <string>
#include <utility>

class gui_widget_controller;
class OGL_font;

// A rectangle in UI units, y growing upwards.
struct app_rect {
    float left = 0, bottom = 0, right = 0, top = 0;
};

// A mouse event for the widget toolkit: UI position, button (0 left, 1
// right), click count, the frame timer's time, and whether it is the last
// event of its batch (the window's events always are; of the held-button
// repeats of one frame only the last one is).
struct app_mouse_event {
    float x = 0, y = 0;
    int button = 0;
    int clicks = 1;
    double time = 0;
    int last = 1;
};

struct app_ui_services {
    // Cursors and the hover tip: widget toolkit.
    UTL_hook<void(float x, float y, int& kind)> gui_get_cursor{"app_ui_services::gui_get_cursor",
                                                               UTL_hook_default::nothing};
    UTL_hook<void(float x, float y, std::string& text)> gui_get_help_text{"app_ui_services::gui_get_help_text",
                                                                          UTL_hook_default::nothing};
    // The hover tip's controller and its anchor's (help_tip_wc and
    // help_tip_anchor_wc of the toolkit), made once.
    UTL_hook<std::pair<gui_widget_controller*, gui_widget_controller*>()> help_tip_create{
        "app_ui_services::help_tip_create", UTL_hook_default::nothing};
    UTL_hook<void(gui_widget_controller* tip, const std::string& text)> help_tip_set_text{
        "app_ui_services::help_tip_set_text", UTL_hook_default::nothing};
    UTL_hook<void(gui_widget_controller* anchor, int direction)> help_tip_anchor_set_direction{
        "app_ui_services::help_tip_anchor_set_direction", UTL_hook_default::nothing};
    UTL_hook<void(gui_widget_controller* controller, int layer, int decoration, bool show)>
        gui_floating_window_mgr_add_window{"app_ui_services::gui_floating_window_mgr_add_window",
                                           UTL_hook_default::nothing};
    UTL_hook<void(gui_widget_controller* controller, bool show)>
        gui_floating_window_mgr_show_window{"app_ui_services::gui_floating_window_mgr_show_window",
                                            UTL_hook_default::nothing};
    UTL_hook<bool(gui_widget_controller* controller)> gui_floating_window_mgr_has_window{
        "app_ui_services::gui_floating_window_mgr_has_window", UTL_hook_default::nothing};
    UTL_hook<void(gui_widget_controller* controller, int flags)> gui_floating_window_mgr_set_window_flags{
        "app_ui_services::gui_floating_window_mgr_set_window_flags", UTL_hook_default::nothing};
    UTL_hook<void(gui_widget_controller* controller, int l, int b, int r, int t)>
        gui_floating_window_mgr_set_window_bounds{"app_ui_services::gui_floating_window_mgr_set_window_bounds",
                                                  UTL_hook_default::nothing};

    // The hover tip's font (the toolkit's help-tip text style); null
    // while not installed, and the tip is then measured as empty.
    UTL_hook<OGL_font*()> gui_help_tip_font{"app_ui_services::gui_help_tip_font", UTL_hook_default::nothing};

    // The main window's mouse input: widget toolkit. Each answers whether the
    // interface took the event (uninstalled: it did not).
    UTL_hook<bool(const app_mouse_event& event, int click_count)> gui_mouse_down{"app_ui_services::gui_mouse_down",
                                                                                 UTL_hook_default::nothing};
    UTL_hook<bool(const app_mouse_event& event)> gui_mouse_up{"app_ui_services::gui_mouse_up",
                                                              UTL_hook_default::nothing};
    UTL_hook<void(float x, float y)> gui_mouse_hover{"app_ui_services::gui_mouse_hover", UTL_hook_default::nothing};
    UTL_hook<void(const app_mouse_event& event)> gui_mouse_drag{"app_ui_services::gui_mouse_drag",
                                                                UTL_hook_default::nothing};
    UTL_hook<bool(float x, float y, int clicks)> gui_mouse_wheel{"app_ui_services::gui_mouse_wheel",
                                                                 UTL_hook_default::nothing};
    // The root controller's commander takes the keyboard focus; false when
    // there is no root controller.
    UTL_hook<bool()> gui_root_commander_take_focus{"app_ui_services::gui_root_commander_take_focus",
                                                   UTL_hook_default::nothing};

    // The shell: the current app state applied again (after a resize).
    UTL_hook<void()> app_reapply_state{"app_ui_services::app_reapply_state", UTL_hook_default::nothing};
};

// The hooks of the process.
app_ui_services& app_ui_service_hooks();

// The widget toolkit's names of the cursor kinds ("mc_handle" for kind 19)
// and the hot spot of each kind's image, in pixels from its top-left
// corner. Until the toolkit installs them a kind has no name (so no image
// and no cursor of its own) and its hot spot is 0, 0.
extern UTL_hook<std::string(int kind)> gui_cursor_name;
extern UTL_hook<void(int kind, int& x, int& y)> gui_cursor_hotspot;
